/*
 * Checks JSON text at two levels: a table of byte strings run through JsonQuote, and objects built
 * with chained Add calls and read back through Text. Each table row becomes a named test of its
 * own, and results are compared whole, so a change in escaping, spacing or member order fails
 * here.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cli/output/JsonWriter.h"

namespace norvane {
namespace {

struct QuoteCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Short names in test output instead of a byte dump.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class JsonQuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(JsonQuoteTest, EscapesToValidJson)
{
    EXPECT_EQ(JsonQuote(GetParam().input), GetParam().expected);
}

const QuoteCase kQuoteCases[] = {
    {"Plain", "Programming ...", "\"Programming ...\""},
    {"Empty", "", "\"\""},
    {"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"ShortEscapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
    {"OtherControls", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
    {"NulInside", std::string("a\0b", 3), "\"a\\u0000b\""},
    {"ValidUtf8Kept", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    {"LoneContinuationByte", "a\x80z", "\"a\\udc80z\""},
    {"TruncatedSequence", "a\xC3", "\"a\\udcc3\""},
    {"OverlongSlash", "\xC0\xAF", "\"\\udcc0\\udcaf\""},
    {"Surrogate", "\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},
    {"SolidusNotEscaped", "/dev/ttyUSB0", "\"/dev/ttyUSB0\""},
};

INSTANTIATE_TEST_SUITE_P(Cases, JsonQuoteTest, ::testing::ValuesIn(kQuoteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonObjectTest, MembersInOrderWithTypes)
{
    // A string literal converts to bool more readily than to std::string, so the quoted "status"
    // also shows that literals are not taken for true.
    JsonObject object;
    object.Add("event", "status").Add("percent", 42).Add("total", 114589u).Add("big", int64_t{-5})
        .Add("ok", true).Add("text", "say \"hi\"");
    EXPECT_EQ(object.Text(),
              "{\"event\":\"status\",\"percent\":42,\"total\":114589,\"big\":-5,\"ok\":true,"
              "\"text\":\"say \\\"hi\\\"\"}");
}

TEST(JsonObjectTest, EmptyObject)
{
    EXPECT_EQ(JsonObject().Text(), "{}");
}

}  // namespace
}  // namespace norvane
