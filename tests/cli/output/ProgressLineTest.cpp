/*
 * Compares the progress display with exact strings: the full line, the line fitted to a terminal
 * width, and the duration and byte-count helpers. Two tables feed parameterised tests, each row
 * pairing a sample with the line expected from it. The formatters get plain values and the tests
 * share no state, so rows can be added or reordered freely. Rounding keeps the display from
 * finishing early: a partly filled bar cell or percent is dropped, while a started second of
 * remaining time counts whole.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cli/output/ProgressLine.h"

namespace norvane {
namespace {

struct LineCase {
    const char* name;
    // Bytes done, bytes in total, elapsed milliseconds. In Half, 57295 bytes in 5000 ms make 11459
    // B/s, shown as 11.2 KiB/s, and the 57294 bytes left need just under 5 s.
    ProgressSample sample;
    const char* expected;
};

// Short names in test output instead of a byte dump.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, FormatsBarPercentBytesRateAndTimeLeft)
{
    EXPECT_EQ(FormatProgressLine(GetParam().sample), GetParam().expected);
}

// 114589 bytes is a ZKS-310 run (loader and flash image).
const LineCase kLineCases[] = {
    {"Start", {0, 114589, 0}, "[........................]   0%   0 B / 111.9 KiB   -- KiB/s   --:-- left"},
    {"Half", {57295, 114589, 5000}, "[############............]  50%   56.0 KiB / 111.9 KiB   11.2 KiB/s   0:05 left"},
    {"OneByteShortIsNot100", {114588, 114589, 12000},
     "[#######################.]  99%   111.9 KiB / 111.9 KiB   9.3 KiB/s   0:01 left"},
    {"Done", {114589, 114589, 12000}, "[########################] 100%   111.9 KiB / 111.9 KiB   9.3 KiB/s   0:00 left"},
    {"TooEarlyForARate", {4296, 114589, 499}, "[........................]   3%   4.2 KiB / 111.9 KiB   -- KiB/s   --:-- left"},
    {"ZeroTotal", {0, 0, 1000}, "[........................]   0%   0 B / 0 B   -- KiB/s   --:-- left"},
    {"MoreThanTotalIsClamped", {200, 100, 1000}, "[########################] 100%   200 B / 100 B   200 B/s   0:00 left"},
    {"SlowLinkMinutesLeft", {1024, 2097152, 1000}, "[........................]   0%   1.0 KiB / 2.0 MiB   1.0 KiB/s   34:07 left"},
};

// GoogleTest builds test names from these, so a row's name must be unique in its table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressLineWidth, StaysWithinAnEightyColumnTerminal)
{
    // One byte in 600 ms leaves about 2.4 billion seconds to go, over 666000 hours, which strains
    // the width of the time field.
    const std::string line = FormatProgressLine({1, 4000000000u, 600});
    EXPECT_LE(line.size(), 80u) << line;
}

struct FitCase {
    const char* name;
    int columns;
    ProgressSample sample;
    const char* expected;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitProgressLineTest : public ::testing::TestWithParam<FitCase> {};

// Each line leaves the terminal's last column free, so it never wraps.
TEST_P(FitProgressLineTest, FitsTheTerminalsWidth)
{
    const FitCase& c = GetParam();
    const std::string line = FitProgressLine(c.sample, c.columns);
    EXPECT_EQ(line, c.expected);
    // Zero stands for an unknown width, so the limit is then taken from the assumed one.
    const int columns = c.columns > 0 ? c.columns : kAssumedTerminalColumns;
    EXPECT_LT(line.size(), static_cast<size_t>(columns));
}

// The bar takes the room the other fields leave, up to 50 cells. Sixty gives it 17, for 59
// characters in all; at 6 columns even the percentage is cut off.
const FitCase kFitCases[] = {
    // Wide: everything, the bar at its widest.
    {"Wide120", 120, {57295, 114589, 5000},
     "[#########################.........................]  50%   56.0 KiB / 111.9 KiB   11.2 KiB/s   0:05 left"},
    // 80 columns: the line as it always was.
    {"Eighty", 80, {57295, 114589, 5000},
     "[############............]  50%   56.0 KiB / 111.9 KiB   11.2 KiB/s   0:05 left"},
    {"UnknownIsEighty", 0, {57295, 114589, 5000},
     "[############............]  50%   56.0 KiB / 111.9 KiB   11.2 KiB/s   0:05 left"},
    // Narrower: the rate goes first, then the byte counts.
    {"Sixty", 60, {57295, 114589, 5000}, "[########.........]  50%   56.0 KiB / 111.9 KiB   0:05 left"},
    {"Forty", 40, {57295, 114589, 5000}, "[##########..........]  50%   0:05 left"},
    {"FortyBeforeARate", 40, {0, 114589, 0}, "[...................]   0%   --:-- left"},
    {"Twenty", 20, {57295, 114589, 5000}, "[######......]  50%"},
    {"TinyIsCut", 6, {57295, 114589, 5000}, "[.]  "},
};

INSTANTIATE_TEST_SUITE_P(Widths, FitProgressLineTest, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Minutes are padded to two digits once hours appear: 3723 is 3600 + 2 * 60 + 3.
TEST(FormatDurationTest, MinutesAndHours)
{
    EXPECT_EQ(FormatDuration(0), "0:00");
    EXPECT_EQ(FormatDuration(59), "0:59");
    EXPECT_EQ(FormatDuration(754), "12:34");
    EXPECT_EQ(FormatDuration(3723), "1:02:03");
}

TEST(FormatByteCountTest, UnitBoundaries)
{
    EXPECT_EQ(FormatByteCount(1023), "1023 B");
    EXPECT_EQ(FormatByteCount(1024), "1.0 KiB");
    EXPECT_EQ(FormatByteCount(1048576), "1.0 MiB");
}

}  // namespace
}  // namespace norvane
