// The run log file when something gets in the way: a path that is no file,
// another writer, a last line left torn, a write the disk cuts short. A
// record is whole at the end of the file or not there at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "cli/run/RunLog.h"
#include "tests/cli/CliTestHelpers.h"
#include "tests/cli/SmallTmpfs.h"
#include "tests/support/PtyPair.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using devsim_test::JsonReader;
using test::TempDir;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

RunRecord Record(int slot, const std::string& detail = "FlashWrite failed at Segment 1, Write Offset $1f4")
{
    RunRecord record;
    record.slot = slot;
    record.port.path = "/dev/ttyUSB0";
    record.port.tty = "/dev/ttyUSB0";
    record.port.deviceKey = "char:188:0";
    record.port.usbId = "0403:6001";
    record.port.serialNumber = "A10K3B2Z";
    record.firmware = {"ZKS-310", "6.1.1", true, std::string(64, 'a'), std::string(64, 'b')};
    record.outcome = UpdateOutcomeKind::Refused;
    record.status = "Error: Request refused";
    record.detail = detail;
    record.eventId = "0b6a3c52-7f47-4d37-9a51-0c6f6b2a5a10";
    record.runId = "5d1f2b7e-3b7e-4e61-8d5c-2a9f0e4b7c21";
    record.toolVersion = "1.0.0";
    return record;
}

// Every line of the file is a whole JSON object.
void ExpectEveryLineParses(const std::string& text, size_t lines)
{
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    size_t count = 0;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++count) {
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(JsonReader(line).ParseDocument()) << "line " << count + 1 << ": " << line.substr(0, 200);
    }
    EXPECT_EQ(count, lines);
}

// Runs `open` on a thread so that an open that blocks shows as a failure
// instead of a hung test; `unblock` ends such an open.
RunLogOpen OpenWithin(RunLogFile& file, const std::string& path, std::string& error, const std::function<void()>& unblock)
{
    auto opening = std::async(std::launch::async, [&] { return file.Open(path, error); });
    if (opening.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        ADD_FAILURE() << "opening " << path << " blocked";
        unblock();
    }
    return opening.get();
}

// A terminal (another device's port), a FIFO nobody reads, a socket, the
// null device, and a link to the FIFO: refused as no file, without waiting.
TEST(RunLogFileTest, PathsThatAreNoRegularFileAreRefusedWithoutBlocking)
{
    TempDir dir;
    test::PtyPair otherDevice;
    const fs::path fifo = dir.Path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink(fifo, dir.Path() / "link-to-fifo");
    const fs::path socketPath = dir.Path() / "socket";
    const test::ListeningSocket listener(socketPath);
    const auto readFifo = [&fifo] { close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK)); };

    struct Case {
        std::string path;
        const char* kind;
    };
    const Case cases[] = {
        {otherDevice.SlavePath(), "a character device"},
        {fifo.string(), "a FIFO"},
        {(dir.Path() / "link-to-fifo").string(), "a FIFO"},
        {socketPath.string(), "a socket"},
        {"/dev/null", "a character device"},
    };
    for (const Case& c : cases) {
        RunLogFile file;
        std::string error;
        EXPECT_EQ(OpenWithin(file, c.path, error, readFifo), RunLogOpen::NotAFile) << c.path;
        EXPECT_NE(error.find(c.kind), std::string::npos) << error;
        EXPECT_NE(error.find("must be a regular file"), std::string::npos) << error;
        EXPECT_FALSE(file.IsOpen());
    }

    // A new file, and a file through a link, are what a log is.
    std::ofstream(dir.Path() / "existing.jsonl") << "";
    fs::create_symlink(dir.Path() / "existing.jsonl", dir.Path() / "link.jsonl");
    for (const fs::path& path : {dir.Path() / "new.jsonl", dir.Path() / "link.jsonl"}) {
        RunLogFile file;
        std::string error;
        EXPECT_EQ(file.Open(path.string(), error), RunLogOpen::Opened) << path << ": " << error;
    }
}

// A writer killed mid-record left a last line without its break: the next
// record starts a line of its own, so it still parses.
TEST(RunLogFileTest, RecordAfterATornLastLineStartsALineOfItsOwn)
{
    TempDir dir;
    const fs::path path = dir.Path() / "runs.jsonl";
    const std::string before = "{\"slot\":1}\n{\"slot\":2,\"start\":\"2026-";
    WriteAll(path, before);
    RunLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path.string(), error)) << error;
    ASSERT_TRUE(log.Write(Record(3), error)) << error;
    ASSERT_TRUE(log.Write(Record(4), error)) << error;
    EXPECT_EQ(ReadAll(path), before + "\n" + RunRecordJson(Record(3)) + "\n" + RunRecordJson(Record(4)) + "\n");
}

// Another program appending to the same log holds its lock: this record
// waits for it instead of going in between.
TEST(RunLogFileTest, RecordWaitsWhileAnotherWriterHoldsTheLock)
{
    TempDir dir;
    const fs::path path = dir.Path() / "runs.jsonl";
    RunLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path.string(), error)) << error;
    const int other = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);

    std::string writeError;
    auto writing = std::async(std::launch::async, [&] { return log.Write(Record(1), writeError); });
    EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the record went in while another writer held the lock";
    const std::string otherRecord = RunRecordJson(Record(2)) + "\n";
    ASSERT_EQ(write(other, otherRecord.data(), otherRecord.size()), static_cast<ssize_t>(otherRecord.size()));
    flock(other, LOCK_UN);
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(writing.get()) << writeError;
    close(other);
    EXPECT_EQ(ReadAll(path), otherRecord + RunRecordJson(Record(1)) + "\n");
}

// A write cut short (here by a file size limit, which binds root too): the
// program goes on, the part that went in is taken back and the error says so.
TEST(RunLogFileTest, WriteCutShortIsTakenBackWhole)
{
    TempDir dir;
    const fs::path path = dir.Path() / "runs.jsonl";
    const std::string before = RunRecordJson(Record(1)) + "\n";
    WriteAll(path, before);

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past the limit a write ends short, then fails (EFBIG); the log
        // keeps SIGXFSZ from ending the program there.
        const rlim_t limit = before.size() + 100;
        const rlimit fileSize{limit, limit};
        RunLog log;
        std::string error;
        const bool opened = log.Open(path.string(), error);
        const bool limited = setrlimit(RLIMIT_FSIZE, &fileSize) == 0;
        const bool written = opened && limited && log.Write(Record(2), error);
        const std::string text = (opened ? "" : "not opened ") + (limited ? "" : std::string("no limit ")) + error;
        (void)!write(report[1], text.data(), text.size());
        _exit(written ? 1 : 0);
    }
    close(report[1]);
    char buffer[512] = {};
    const ssize_t got = read(report[0], buffer, sizeof buffer - 1);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string error(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut-short write reported success: " << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_NE(error.find("the partial record was removed"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(path), before) << "a partial record was left behind";

    // The next record (without a limit) starts right after the last whole one.
    RunLog log;
    std::string writeError;
    ASSERT_TRUE(log.Open(path.string(), writeError)) << writeError;
    ASSERT_TRUE(log.Write(Record(3), writeError)) << writeError;
    EXPECT_EQ(ReadAll(path), before + RunRecordJson(Record(3)) + "\n");
}

// A really full disk: the record's first bytes fit in the file's last block,
// the rest does not. Nothing of it stays; once there is room, the next one
// follows the last whole record.
TEST(RunLogFileTest, FullDiskLeavesNoPartialRecord)
{
    TempDir dir;
    test::SmallTmpfs disk(dir.Path() / "disk", 16 * 1024);
    if (!disk.Available()) GTEST_SKIP() << disk.Reason();
    const fs::path path = disk.Path() / "runs.jsonl";
    // 4000 bytes: the record would start 96 bytes before a block boundary.
    std::string before = "{\"pad\":\"" + std::string(4000 - 11, 'x') + "\"}\n";
    ASSERT_EQ(before.size(), 4000u);
    WriteAll(path, before);
    RunLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path.string(), error)) << error;
    ASSERT_TRUE(disk.Fill("filler"));

    EXPECT_FALSE(log.Write(Record(1), error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_NE(error.find("the partial record was removed"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(path), before);

    fs::remove(disk.Path() / "filler");
    ASSERT_TRUE(log.Write(Record(2), error)) << error;
    EXPECT_EQ(ReadAll(path), before + RunRecordJson(Record(2)) + "\n");
}

// Two programs append records longer than the pipe limit (PIPE_BUF, the
// size POSIX promises atomic) to one log at once: every line stays whole.
TEST(RunLogFileTest, TwoProgramsAppendingLongRecordsNeverInterleave)
{
    TempDir dir;
    const fs::path path = dir.Path() / "runs.jsonl";
    constexpr int kRecordsEach = 40;
    constexpr size_t kDetailBytes = 3 * PIPE_BUF;
    std::vector<pid_t> writers;
    for (char mark : {'a', 'b'}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RunLog log;
            std::string error;
            bool ok = log.Open(path.string(), error);
            for (int i = 0; ok && i < kRecordsEach; ++i) ok = log.Write(Record(i + 1, std::string(kDetailBytes, mark)), error);
            _exit(ok ? 0 : 1);
        }
        writers.push_back(child);
    }
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = ReadAll(path);
    ExpectEveryLineParses(text, 2 * kRecordsEach);
    for (char mark : {'a', 'b'}) {
        size_t whole = 0;
        for (size_t at = 0; (at = text.find("\"detail\":\"" + std::string(kDetailBytes, mark) + "\"", at)) != std::string::npos; ++at) {
            ++whole;
        }
        EXPECT_EQ(whole, static_cast<size_t>(kRecordsEach)) << mark;
    }
}

}  // namespace
}  // namespace norvane
