// Which of the braille daemon's own udev rules claims an adapter, over
// fixture rule folders laid out as udev reads them (/etc wins over /usr/lib,
// a link to /dev/null masks), and what its fix leaves of the rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/BrlttyRules.h"
#include "tests/support/FakeSystemTree.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsrRule = "usr/lib/udev/rules.d/85-brltty.rules";
constexpr const char* kEtcRule = "etc/udev/rules.d/85-brltty.rules";

void WriteRule(const std::string& root, const std::string& relative, const std::string& text)
{
    fs::create_directories((fs::path(root) / relative).parent_path());
    std::ofstream(fs::path(root) / relative, std::ios::trunc) << text;
}

struct RuleCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // relative path, content ("->X": a link to X)
    const char* adapter;
    const char* file;  // the claiming file, "" when none claims it
    int line;
    int filesRead;
};

const char* kHeader = "# brltty: braille displays on USB\nACTION==\"add\", SUBSYSTEM==\"usb\", GOTO=\"brltty_start\"\n";

const RuleCase kRuleCases[] = {
    {"ProductKeyWithGlob", {{kUsrRule, "# generic FTDI\n\nENV{PRODUCT}==\"403/6001/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"ht\"\n"}},
     "0403:6001", "/usr/lib/udev/rules.d/85-brltty.rules", 3, 1},
    {"ProductKeyAlternatives", {{kUsrRule, "ENV{PRODUCT}==\"1a86/7523/*|10c4/ea60/*\", GOTO=\"run\"\n"}},
     "10c4:ea60", "/usr/lib/udev/rules.d/85-brltty.rules", 1, 1},
    {"ProductKeyExactRelease", {{kUsrRule, "ENV{PRODUCT}==\"403/6001/600\", GOTO=\"run\"\n"}},
     "0403:6001", "/usr/lib/udev/rules.d/85-brltty.rules", 1, 1},
    {"AttributesOnOneLine", {{"lib/udev/rules.d/60-brltty.rules",
                              "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"1A86\", ATTRS{idProduct}==\"7523\", RUN+=\"x\"\n"}},
     "1a86:7523", "/lib/udev/rules.d/60-brltty.rules", 1, 1},
    {"VendorAloneDoesNotClaim", {{kUsrRule, "ATTRS{idVendor}==\"0403\", GOTO=\"ftdi\"\n"}}, "0403:6001", "", 0, 1},
    {"LongerVendorDoesNotClaim", {{kUsrRule, "ENV{PRODUCT}==\"4030/6001/*\", GOTO=\"run\"\n"}}, "0403:6001", "", 0, 1},
    {"OtherAdapterOnly", {{kUsrRule, "ENV{PRODUCT}==\"1a86/7523/*\", GOTO=\"run\"\n"}}, "0403:6001", "", 0, 1},
    {"CommentedOut", {{kUsrRule, "# ENV{PRODUCT}==\"403/6001/*\", GOTO=\"run\"\n"}}, "0403:6001", "", 0, 1},
    {"LocalCopyWithoutTheLineHidesThePackagedOne",
     {{kUsrRule, "ENV{PRODUCT}==\"403/6001/*\", GOTO=\"run\"\n"}, {kEtcRule, "ENV{PRODUCT}==\"1a86/7523/*\"\n"}},
     "0403:6001", "", 0, 1},
    {"MaskedByALinkToDevNull", {{kUsrRule, "ENV{PRODUCT}==\"403/6001/*\"\n"}, {kEtcRule, "->/dev/null"}},
     "0403:6001", "", 0, 0},
    {"LocalFileClaims", {{kEtcRule, "ENV{PRODUCT}==\"403/6001/*\"\n"}}, "0403:6001", "/etc/udev/rules.d/85-brltty.rules",
     1, 1},
    {"OtherFilesAreNotBrlttys", {{"usr/lib/udev/rules.d/60-serial.rules", "ENV{PRODUCT}==\"403/6001/*\"\n"}},
     "0403:6001", "", 0, 0},
    {"NoUsbAdapter", {{kUsrRule, "ENV{PRODUCT}==\"403/6001/*\"\n"}}, "", "", 0, 0},
};

class BrlttyRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(BrlttyRuleTest, FindsTheClaimingLineAsUdevReadsTheFolders)
{
    const RuleCase& c = GetParam();
    test::FakeSystemTree tree;
    for (const auto& [relative, text] : c.files) {
        const std::string content = text;
        if (content.rfind("->", 0) == 0) {
            fs::create_directories((fs::path(tree.FsRoot()) / relative).parent_path());
            fs::create_symlink(content.substr(2), fs::path(tree.FsRoot()) / relative);
        } else {
            WriteRule(tree.FsRoot(), relative, kHeader + content);
        }
    }
    const BrlttyRuleMatch match = FindBrlttyRule(tree.FsRoot(), c.adapter);
    EXPECT_EQ(match.file, c.file);
    // The fixture's two header lines come first.
    EXPECT_EQ(match.line, c.line == 0 ? 0 : c.line + 2);
    EXPECT_EQ(match.filesRead, c.filesRead);
    EXPECT_EQ(match.local, std::string(c.file).rfind("/etc/", 0) == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrlttyRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// The fix, run over the fixture root: a local copy of the rule file without
// the claiming line, which udev reads instead; brltty keeps the other
// adapters (a braille display on one of those still starts it).
TEST(BrlttyRuleFixTest, LocalCopyReleasesOnlyThatAdapter)
{
    test::FakeSystemTree tree;
    WriteRule(tree.FsRoot(), kUsrRule,
              std::string(kHeader) + "ENV{PRODUCT}==\"403/6001/*\", GOTO=\"run\"\nENV{PRODUCT}==\"1a86/7523/*\", GOTO=\"run\"\n");
    fs::create_directories(fs::path(tree.FsRoot()) / "etc/udev/rules.d");
    const BrlttyRuleMatch match = FindBrlttyRule(tree.FsRoot(), "0403:6001");
    ASSERT_EQ(match.line, 3);
    std::string fix = BrlttyRuleOverrideFix(match);
    EXPECT_EQ(fix, "sudo sh -c \"sed '3s/^/# /' /usr/lib/udev/rules.d/85-brltty.rules > "
                   "/etc/udev/rules.d/85-brltty.rules\" && sudo udevadm control --reload");
    // Without sudo and the reload, with the paths under the fixture root.
    fix = fix.substr(std::string("sudo ").size(), fix.find(" && ") - std::string("sudo ").size());
    for (const char* dir : {" /usr/", " /etc/"}) {
        const size_t at = fix.find(dir);
        ASSERT_NE(at, std::string::npos) << fix;
        fix.replace(at, 1, " " + tree.FsRoot() + "/");
    }
    ASSERT_EQ(std::system(fix.c_str()), 0) << fix;
    EXPECT_EQ(FindBrlttyRule(tree.FsRoot(), "0403:6001").line, 0);
    const BrlttyRuleMatch other = FindBrlttyRule(tree.FsRoot(), "1a86:7523");
    EXPECT_EQ(other.file, "/etc/udev/rules.d/85-brltty.rules");
    EXPECT_EQ(other.line, 4);

    // Once the file is local, the fix edits it in place.
    const BrlttyRuleMatch local = FindBrlttyRule(tree.FsRoot(), "1a86:7523");
    EXPECT_EQ(BrlttyRuleOverrideFix(local),
              "sudo sed -i '4s/^/# /' /etc/udev/rules.d/85-brltty.rules && sudo udevadm control --reload");
}

}  // namespace
}  // namespace norvane
