/*
 * Holds the option table against the report's own parser. For each table row of the report mode it
 * builds a command line with a value of the right kind, expects it to parse, and then expects an
 * error when a required value is left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/OptionTable.h"
#include "cli/report/ReportOptions.h"

namespace norvane {
namespace {

// The report reads its options itself: it knows every option the table gives
// the report mode, and takes a value exactly where the table says.
TEST(ReportOptionTableTest, ReportParserKnowsEveryReportOption)
{
    // A fixed time, so that reading the TIME option does not depend on the clock.
    const int64_t nowMs = 1799000000000;
    for (const OptionRow& option : OptionTable()) {
        // A bit test, so options shared with other modes are covered too. --report itself is
        // skipped because it already starts every command line built here.
        if ((option.modes & kModeReport) == 0 || option.name == "--report") continue;
        SCOPED_TRACE(std::string(option.name));
        std::vector<std::string> args{"--report", "runs.jsonl", std::string(option.name)};
        if (option.value == OptionValue::Choice) {
            args.emplace_back(option.argument.substr(0, option.argument.find('|')));
        } else if (option.value == OptionValue::Model) {
            args.emplace_back("ZKS-310");
        } else if (option.argument == "TIME") {
            args.emplace_back("2027-01-04");
        } else if (OptionTakesValue(option)) {
            args.emplace_back("x");
        }
        const ReportParseResult parsed = ParseReportCommandLine(args, nowMs);
        EXPECT_TRUE(parsed.ok) << parsed.error;
        if (OptionTakesValue(option)) {
            const ReportParseResult bare = ParseReportCommandLine({"--report", "runs.jsonl", std::string(option.name)}, nowMs);
            EXPECT_NE(bare.error.find("needs a value"), std::string::npos) << bare.error;
        }
    }
    // The opposite case: an option of another mode is refused by name, not ignored.
    EXPECT_NE(ParseReportCommandLine({"--report", "runs.jsonl", "--station"}, nowMs).error.find("not used with --report"),
              std::string::npos);
}

}  // namespace
}  // namespace norvane
