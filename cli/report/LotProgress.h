#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// "Lot L-14: 7 of 10 good units", with " - the lot is complete" once there
// are as many as expected.
std::string LotProgressText(const std::string& lot, uint64_t good, uint64_t expected);

// The good units of `lot` the run log at `logPath` holds already (earlier
// starts of the bench or the station), so the count goes on across them.
// 0 when the log does not exist yet or the report is not built (Windows).
uint64_t GoodUnitsInLog(const std::string& logPath, const std::string& lot);

}  // namespace norvane
