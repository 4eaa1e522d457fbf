/*
 * Holds the option table against the code that depends on it: the command-line parser and the
 * generators of the usage text, man page sections, guide table and shell completion lists. The
 * table tests walk each row, build arguments from it and look for error texts that would show the
 * parser disagreeing. The document tests search the generated text for exact pieces, including
 * spaces and line breaks, so a change of layout or of a quoted summary has to be made here as
 * well.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/OptionTable.h"
#include "cli/docs/OptionDocs.h"
#include "cli/run/ExitCodes.h"

namespace norvane {
namespace {

// Splits at newlines. A final newline adds no empty entry, but a blank line in the middle is kept
// as an empty string.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A value the option's parser accepts on its own.
std::vector<std::string> WithValue(const OptionRow& option)
{
    std::vector<std::string> args{std::string(option.name)};
    // Tested first because this option takes two values, which no value kind below would supply.
    if (option.argument == "MODEL FILE") {
        args.insert(args.end(), {"ZKS-310", "image.bin"});
    } else if (option.value == OptionValue::Model) {
        args.push_back("ZKS-310");
    } else if (option.value == OptionValue::Number) {
        args.push_back("2");
    } else if (option.value == OptionValue::Rule) {
        args.push_back("usb:0403:6001");
    } else if (option.value == OptionValue::Choice) {
        // The first of the listed choices: "a|b|c" gives "a". Without a bar, find returns npos and
        // substr takes the whole text.
        args.emplace_back(option.argument.substr(0, option.argument.find('|')));
    } else if (option.value != OptionValue::None) {
        args.push_back("x");
    }
    return args;
}

// The parser and the table agree on which options exist and which take a
// value: an option only in the table, or read wrongly, fails here.
TEST(OptionTableTest, ParserKnowsEveryOptionAndItsValue)
{
    for (const OptionRow& option : OptionTable()) {
        SCOPED_TRACE(std::string(option.name));
        // Equality, not a bit test: only options that belong to the report and to no other mode
        // are skipped. One shared with another mode must still pass the checks below.
        if (option.modes == kModeReport) {
            // The report reads these itself (ReportOptionTableTest); here they are refused by name.
            EXPECT_NE(ParseCommandLine(WithValue(option)).error.find("only used with --report"), std::string::npos);
            continue;
        }
        const CliParseResult parsed = ParseCommandLine(WithValue(option));
        // Other errors are let through, since an option given alone may be refused for what it
        // lacks beside it. These four texts are the ones that mean parser and table disagree.
        for (const char* fault : {"unknown option", "not handled", "takes no value", "needs a value"}) {
            EXPECT_EQ(parsed.error.find(fault), std::string::npos) << parsed.error;
        }
        const std::string name(option.name);
        // An option that must have a value is tried without one, and an option with no argument
        // text is tried with "=1". A row that shows an argument but does not count as taking a
        // value gets neither check.
        if (OptionTakesValue(option)) {
            EXPECT_NE(ParseCommandLine({name}).error.find("needs a value"), std::string::npos);
        } else if (option.argument.empty()) {
            EXPECT_NE(ParseCommandLine({name + "=1"}).error.find("takes no value"), std::string::npos);
        }
        for (std::string_view alias : OptionAliases(option)) {
            // Compares addresses, so an alias must lead to this very row and not to an equal copy.
            EXPECT_EQ(FindOption(alias), &option) << alias;
        }
    }
    EXPECT_EQ(FindOption("--no-such-option"), nullptr);
    EXPECT_NE(ParseCommandLine({"--no-such-option"}).error.find("unknown option --no-such-option"),
              std::string::npos);
}

TEST(OptionTableTest, EveryRowIsComplete)
{
    std::set<std::string_view> names;
    for (const OptionRow& option : OptionTable()) {
        SCOPED_TRACE(std::string(option.name));
        // insert reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(option.name).second) << "listed twice";
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // "--" prefix.
        EXPECT_EQ(option.name.rfind("--", 0), 0u);
        EXPECT_NE(option.modes, 0u);
        EXPECT_FALSE(option.summary.empty());
        EXPECT_FALSE(option.manual.empty());
        EXPECT_EQ(option.argument.empty(), option.value == OptionValue::None);
    }
}

TEST(OptionDocsTest, UsageFitsTheTerminalAndListsEveryOption)
{
    const std::string usage = UsageText("norvane-flash");
    for (const std::string& line : Lines(usage)) EXPECT_LE(line.size(), 79u) << line;  // an 80-column terminal
    const std::string options = UsageOptionsText();
    // The summary text starts in column 23: two spaces, 13 characters of label and eight spaces of
    // padding. "--export-image MODEL FILE" ends at column 27, past that point, so its text moves
    // to a line of its own.
    EXPECT_NE(options.find("  --model MODEL        device model: ZKS-310 or ZKM-420 (any case)\n"),
              std::string::npos)
        << options;
    // A label too long for the column puts its text on the next line.
    EXPECT_NE(options.find("  --export-image MODEL FILE\n                       write"), std::string::npos);
    for (const OptionRow& option : OptionTable()) {
        EXPECT_NE(options.find("  " + std::string(option.name)), std::string::npos) << option.name;
    }
    EXPECT_NE(UsageExitCodesText().find("  0 success, 1 internal error,"), std::string::npos);
}

TEST(OptionDocsTest, ManSectionsAreRoffWithMarkup)
{
    const std::string man = ManOptionsSection();
    size_t entries = 0;
    bool tag = false;  // the line after .TP names the option and is not wrapped
    for (const std::string& line : Lines(man)) {
        if (!tag) {
            EXPECT_LE(line.size(), 78u) << line;
        }
        // Set after the length check, so the flag excuses the line that follows .TP and not .TP
        // itself.
        tag = line == ".TP";
        if (line == ".TP") {
            ++entries;
        } else {
            // roff takes a line starting with a dot as a request, and .TP is the only one expected
            // in this section. For an empty line, line[0] is the terminating null character, which
            // passes.
            EXPECT_NE(line[0], '.') << "a text line read as a request: " << line;
        }
        // Markup left over: a literal's backquote, a placeholder's '<' (a '<' before a space is text).
        EXPECT_EQ(line.find("`"), std::string::npos) << line;
        const size_t angle = line.find('<');
        // "a < b" passes; "<FILE>" fails, and so does a '<' at the end of the line.
        EXPECT_TRUE(angle == std::string::npos || (angle + 1 < line.size() && line[angle + 1] == ' ')) << line;
    }
    EXPECT_EQ(entries, OptionTable().size());
    // In roff, "\-" prints a real minus sign, so hyphens in options and model names must come out
    // escaped.
    EXPECT_NE(man.find("\\fB\\-\\-model\\fR \\fIMODEL\\fR\nThe device model: \\fBZKS\\-310\\fR or \\fBZKM\\-420\\fR"),
              std::string::npos)
        << man;
    EXPECT_NE(man.find("\\fB\\-\\-quiet\\fR, \\fB\\-q\\fR\n"), std::string::npos);
    EXPECT_NE(man.find("\\(lqat\\(rq"), std::string::npos);  // typographic quotes as roff escapes
    const std::string status = ManExitStatusSection();
    EXPECT_NE(status.find(".TP\n.B 8\n\\fB\\-\\-doctor\\fR found a problem.\n"), std::string::npos) << status;
}

TEST(OptionDocsTest, ExitCodeTableIsInOrderAndCoversEveryCode)
{
    std::vector<int> codes;
    for (const ExitCodeRow& row : ExitCodeTable()) codes.push_back(row.code);
    // One comparison of whole lists catches a missing code, a doubled one and a wrong order. A new
    // exit code has to be added here too.
    EXPECT_EQ(codes, (std::vector<int>{kExitSuccess, kExitInternal, kExitUsage, kExitPackage, kExitPort,
                                       kExitRefused, kExitTimeout, kExitSomeFailed, kExitDoctorFound,
                                       kExitInterrupted}));
    const std::string table = GuideExitCodesTable();
    EXPECT_NE(table.find("| 8 | `--doctor` found a problem. |\n"), std::string::npos) << table;
}

TEST(OptionDocsTest, CompletionListsComeFromTheTable)
{
    const std::string lines = CompletionOptionLines();
    EXPECT_NE(lines.find("    local models='ZKS-310 ZKM-420'\n"), std::string::npos) << lines;
    // No closing quote, unlike the two other lists, so further options may follow these.
    EXPECT_NE(lines.find("    local file_options='--log --slots"), std::string::npos) << lines;
    EXPECT_NE(lines.find("    local model_options='--model --export-image'\n"), std::string::npos) << lines;
}

}  // namespace
}  // namespace norvane
