/*
 * Words a lot's count of good units for display; a count past the expected one, such as 11 of 10,
 * also reads as complete.
 */
#include "cli/report/LotProgress.h"

#include "cli/output/PrintableText.h"

namespace norvane {

std::string LotProgressText(const std::string& lot, uint64_t good, uint64_t expected)
{
    std::string text = "Lot " + PrintableText(lot) + ": " + std::to_string(good) + " of " + std::to_string(expected) +
                       " good units";
    if (good >= expected) text += " - the lot is complete";
    return text;
}

}  // namespace norvane
