// --doctor over fixture trees: a sysfs laid out like a real FTDI adapter
// (tests/serial/fixtures), a proc tree, the udev database and a file-system
// root with or without the rule. One setup where nothing is wrong, and one
// change to it for each problem the doctor names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "cli/doctor/DoctorCommand.h"
#include "cli/run/ExitCodes.h"
#include "tests/cli/SchemaSamples.h"
#include "tests/support/FakeSystemTree.h"
#include "tests/support/SysfsFixture.h"
#include "tests/support/WithoutRoot.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using test::KeepSchemaSample;
using test::SampleKind;

// A complete fake machine on which every check passes; a test changes one thing and runs the
// doctor. The two trees own the files whose paths the request holds, so the request can be used
// only while its Bench exists.
struct Bench {
    test::FakeSystemTree system;
    test::SysfsFixture sysfs;
    std::string port;
    DoctorRequest request;

    Bench()
    {
        sysfs.Load(test::SysfsFixtureDir() + "/ftdi-ft232r-behind-hub.sysfs");
        // 1 satisfies the latency check; a later test sets 16 to make it fail.
        sysfs.SetAttribute("class/tty/ttyUSB0/device/latency_timer", "1");
        port = system.AddDevice("ttyUSB0");
        // Others get no access, so whether the user may open the port depends on the groups in the
        // request. The NoAccess case needs only to change those.
        fs::permissions(port, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write);
        // ModemManager is present on purpose: the check then passes because of the ignore flag in
        // the udev record, and dropping the flag makes it fail.
        system.AddRootEntry("usr/sbin/ModemManager");
        system.AddRootEntry("usr/lib/udev/rules.d/70-norvane-updater.rules");
        UdevData("G:uaccess\nQ:uaccess\nE:ID_MM_DEVICE_IGNORE=1\n");
        request.ports = {port};
        request.json = true;
        request.system.sysfsRoot = sysfs.Root();
        request.system.procRoot = system.ProcRoot();
        request.system.fsRoot = system.FsRoot();
        request.system.udevDataRoot = system.FsRoot() + "/run/udev/data";
        // The port is an entry in a fixture tree, so the demand for a character device is switched
        // off.
        request.system.requireCharDevice = false;
        // The file's group (the test's own) is one of the user's.
        struct stat info {};
        stat(port.c_str(), &info);
        request.system.user = {4321, {static_cast<unsigned>(info.st_gid)}};
    }

    // Replaces the port's whole udev record, so a caller must give all the lines it wants to keep.
    // udev names the record by device number: c188:0 is character device 188:0, the first USB
    // serial port.
    void UdevData(const std::string& text)
    {
        system.AddRootEntry("run/udev/data/c188:0");
        std::ofstream(system.FsRoot() + "/run/udev/data/c188:0", std::ios::trunc) << text;
    }

    // The exit code and the --json output.
    std::pair<int, std::string> Run()
    {
        std::pair<int, std::string> result = Doctor(request);
        // Each output is also kept as a sample for the schema, so a new case adds one just by
        // calling Run.
        KeepSchemaSample(SampleKind::Output, result.second);
        return result;
    }

    // Static and without the sample keeping, so that the test without root can call it with
    // nothing but a request.
    static std::pair<int, std::string> Doctor(const DoctorRequest& request)
    {
        std::FILE* out = std::tmpfile();
        const int code = RunDoctor(request, out);
        // The doctor leaves the position at the end of its output; without this the loop would
        // read nothing.
        std::rewind(out);
        std::string text;
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, got);
        std::fclose(out);
        return {code, text};
    }
};

TEST(DoctorTest, NothingWrongGivesExitZeroAndEveryCheckOk)
{
    Bench bench;
    const auto [code, text] = bench.Run();
    EXPECT_EQ(code, kExitSuccess) << text;
    // This alone would also pass if a check were missing from the output, so the loop below asks
    // for each one by name.
    EXPECT_EQ(text.find("\"ok\":false"), std::string::npos) << text;
    for (const char* check :
         {"exists", "access", "holders", "modem-manager", "udev-applies", "brltty", "latency-timer", "udev-rule"}) {
        EXPECT_NE(text.find(std::string("\"check\":\"") + check + "\",\"ok\":true"), std::string::npos) << check;
    }
    EXPECT_NE(text.find("uaccess"), std::string::npos);
}

// One way to break a working Bench. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct ProblemCase {
    const char* name;
    const char* check;      // the check that must fail
    const char* fixPart;    // a piece of the command that mends it
    std::function<void(Bench&)> spoil;
};

// Each entry starts from a fresh Bench. Small differences pick the check: a record with only the
// uaccess tag fails modem-manager, while one with only the ignore flag fails udev-applies. fixPart
// is searched for in raw JSON, so quotes within a command are written here with their backslash.
const ProblemCase kProblems[] = {
    {"PortMissing", "exists", "--list-ports", [](Bench& b) { fs::remove(b.port); }},
    {"NoAccess", "access", "usermod -aG",
     [](Bench& b) { b.request.system.user.groups = {98765}; }},
    {"HeldByAnotherProgram", "holders", "kill 4242",
     [](Bench& b) { b.system.AddProcess(4242, "minicom", {"/dev/null", b.port}); }},
    {"ModemManagerWouldProbe", "modem-manager", "systemctl stop ModemManager",
     [](Bench& b) { b.UdevData("G:uaccess\n"); }},
    {"ModemManagerFlagButNoAccessTag", "udev-applies", "71-norvane-local.rules",
     [](Bench& b) { b.UdevData("E:ID_MM_DEVICE_IGNORE=1\n"); }},
    {"RuleMatchesNotThisAdapter", "udev-applies", "ENV{ID_SERIAL_SHORT}==\\\"AB6BZJJJ\\\"",
     [](Bench& b) { b.UdevData("E:ID_VENDOR_ID=0403\nE:ID_MODEL_ID=6001\n"); }},
    {"NoUdevRecordOfThePort", "udev-applies", "udevadm trigger --action=add /sys/class/tty/ttyUSB0",
     [](Bench& b) { fs::remove(b.system.FsRoot() + "/run/udev/data/c188:0"); }},
    {"BrlttysRuleClaimsTheAdapter", "brltty", "/etc/udev/rules.d/85-brltty.rules",
     [](Bench& b) {
         b.system.AddRootEntry("usr/bin/brltty");
         b.system.AddRootEntry("usr/lib/udev/rules.d/85-brltty.rules");
         // The kernel writes PRODUCT in hexadecimal without leading zeros, so USB 0403:6001
         // appears as 403/6001 in a rule.
         std::ofstream(b.system.FsRoot() + "/usr/lib/udev/rules.d/85-brltty.rules")
             << "ENV{PRODUCT}==\"403/6001/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"ht\"\n";
     }},
    {"UdevRuleMissing", "udev-rule", "udevadm trigger",
     [](Bench& b) { fs::remove(b.system.FsRoot() + "/usr/lib/udev/rules.d/70-norvane-updater.rules"); }},
};

class DoctorProblemTest : public ::testing::TestWithParam<ProblemCase> {};

// Looks only at the named check and its fix. Other checks may fail as well, since one change can
// affect several.
TEST_P(DoctorProblemTest, NamesTheProblemWithItsFixAndExitsNonZero)
{
    const ProblemCase& c = GetParam();
    Bench bench;
    c.spoil(bench);
    const auto [code, text] = bench.Run();
    EXPECT_EQ(code, kExitDoctorFound) << text;
    EXPECT_NE(text.find(std::string("\"check\":\"") + c.check + "\",\"ok\":false"), std::string::npos) << text;
    EXPECT_NE(text.find(c.fixPart), std::string::npos) << text;
}

// Names each test after its case, as in
// EachProblem/DoctorProblemTest.NamesTheProblemWithItsFixAndExitsNonZero/PortMissing.
INSTANTIATE_TEST_SUITE_P(EachProblem, DoctorProblemTest, ::testing::ValuesIn(kProblems),
                         [](const ::testing::TestParamInfo<ProblemCase>& info) { return info.param.name; });

// brltty alone is no problem: only a rule of its own that claims the adapter
// is; removing it is offered only as the fallback.
TEST(DoctorTest, BrlttyIsAProblemOnlyThroughARuleThatClaimsTheAdapter)
{
    Bench bench;
    bench.system.AddRootEntry("usr/bin/brltty");
    // Not const, because std::tie assigns the second run's result to the same two names.
    auto [code, text] = bench.Run();
    EXPECT_EQ(code, kExitSuccess) << text;
    EXPECT_NE(text.find("brltty is present; it has no udev rules here"), std::string::npos) << text;

    bench.system.AddRootEntry("usr/lib/udev/rules.d/85-brltty.rules");
    std::ofstream(bench.system.FsRoot() + "/usr/lib/udev/rules.d/85-brltty.rules")
        << "# other displays\nENV{PRODUCT}==\"1a86/7523/*\", GOTO=\"run\"\nENV{PRODUCT}==\"403/6001/*\", GOTO=\"run\"\n";
    std::tie(code, text) = bench.Run();
    EXPECT_EQ(code, kExitDoctorFound) << text;
    EXPECT_NE(text.find("brltty's udev rule /usr/lib/udev/rules.d/85-brltty.rules:3 claims this adapter (USB 0403:6001)"),
              std::string::npos) << text;
    // The edited copy goes to /etc/udev/rules.d, where udev prefers it to the file of the same
    // name under /usr/lib.
    EXPECT_NE(text.find("sed '3s/^/# /' /usr/lib/udev/rules.d/85-brltty.rules > /etc/udev/rules.d/85-brltty.rules"),
              std::string::npos) << text;
    EXPECT_NE(text.find("only if no braille display is used here: sudo apt remove brltty"), std::string::npos) << text;
}

// Where no udev daemon runs there is no database, and nothing to apply.
TEST(DoctorTest, WithoutAUdevDatabaseNoRuleIsExpectedToApply)
{
    Bench bench;
    // This directory does not exist at all. In NoUdevRecordOfThePort the directory is there and
    // only the port's record is gone, which is a problem; here the check must pass.
    bench.request.system.udevDataRoot = bench.system.FsRoot() + "/run/no-udev";
    bench.system.AddRootEntry("usr/bin/brltty");
    const auto [code, text] = bench.Run();
    EXPECT_NE(text.find("\"check\":\"udev-applies\",\"ok\":true,\"text\":\"no udev database here"), std::string::npos) << text;
}

// Root writes read-only files: the doctor runs without root (as "nobody"),
// over fixture trees it may read.
TEST(DoctorTest, LatencyTimerThisUserCannotLowerIsAProblem)
{
    Bench bench;
    const std::string timer = bench.sysfs.Root() + "/class/tty/ttyUSB0/device/latency_timer";
    bench.sysfs.SetAttribute("class/tty/ttyUSB0/device/latency_timer", "16");
    // Made read-only after the value is written, since SetAttribute may not be able to write it
    // afterwards.
    fs::permissions(timer, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path treeBase = fs::path(bench.system.ProcRoot()).parent_path();
    for (const fs::path& dir : {fs::path(bench.sysfs.Root()), treeBase, fs::path(bench.system.ProcRoot()),
                                fs::path(bench.system.FsRoot())}) {
        // Another user needs read and search permission on these directories to reach the files.
        // The add option keeps the permissions they already have.
        fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    // The callback hands back a single string, so the exit code goes on a first line before the
    // JSON, as in "8\n{...}", and is split off again at the first newline.
    const std::optional<std::string> seen = test::RunWithoutRoot([&] {
        const auto [code, text] = Bench::Doctor(bench.request);
        return std::to_string(code) + "\n" + text;
    });
    ASSERT_TRUE(seen.has_value()) << "the doctor without root did not finish";
    const size_t lineEnd = seen->find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << *seen;
    const std::string text = seen->substr(lineEnd + 1);
    // Kept here because the callback uses Doctor directly and so skips the sample keeping in Run.
    KeepSchemaSample(SampleKind::Output, text);
    EXPECT_EQ(seen->substr(0, lineEnd), std::to_string(kExitDoctorFound)) << text;
    EXPECT_NE(text.find("\"check\":\"latency-timer\",\"ok\":false"), std::string::npos) << text;
    EXPECT_NE(text.find("echo 1 | sudo tee"), std::string::npos) << text;
}

TEST(DoctorTest, WithoutPortsTheModelsPortsAreCheckedAndNoneIsAProblem)
{
    Bench bench;
    // With no ports given, the doctor goes by the model and the listed ports. The first list holds
    // only a port with the adapter's generic description, which does not name the model, and that
    // counts as a problem.
    bench.request.ports.clear();
    bench.request.deviceIndex = 0;
    bench.request.listed = {{bench.port, "FT232R USB UART (ttyUSB0)"}};
    auto [code, text] = bench.Run();
    EXPECT_EQ(code, kExitDoctorFound);
    EXPECT_NE(text.find("no port named after the model"), std::string::npos) << text;
    // The same port, now described by the model's name, is picked up and passes its checks.
    bench.request.listed = {{bench.port, "ZKS-310 (ttyUSB0)"}};
    std::tie(code, text) = bench.Run();
    EXPECT_EQ(code, kExitSuccess) << text;
}

}  // namespace
}  // namespace norvane
