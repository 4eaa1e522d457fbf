/*
 * Drives a TerminalSink through the calls of an update job and checks the exact bytes it writes in
 * plain, JSON, live and quiet output. The fixture gives each sink a scratch file and a manual
 * clock, so redraw timing depends only on how far a test advances the clock. Tests post statuses
 * and progress, in most cases through to Finished, then read the file back, either whole or split
 * into lines. In live mode a carriage return starts each redraw, so counting and splitting at that
 * character recovers the single draws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/single/TerminalSink.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScratchFile.h"

namespace norvane {
namespace {

// The sink's output is compared with these texts byte for byte. The JSON test also spells out two
// of them as literals, so a changed text has to change there too.
const char kDecompressing[] = "Decompressing Firmware ...";
const char kConnecting[] = "Connecting to device ...";
const char kProgramming[] = "Programming ...";
const char kCompleted[] = "Completed succesfully - Please, Restart the device!";
// Not a multiple of the block sizes used below, so the last block is a short one: with 250 bytes
// it is number 459 and holds 89 bytes. Shown as KiB it is 114589 / 1024 = 111.9.
constexpr uint32_t kTotal = 114589;

// Captures what the sink writes, with a clock the test sets.
class TerminalSinkTest : public ::testing::Test {
protected:
    // A binary temporary file rather than a memory stream, which Windows lacks;
    // every byte the sink writes ('\r' included) comes back unchanged.
    void SetUp() override
    {
        out_ = test::OpenScratchFile();
        ASSERT_NE(out_, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp or a reopening in the test has failed, and then there is
        // no file to close.
        if (out_ != nullptr) std::fclose(out_);
    }

    TerminalSink MakeSink(OutputMode mode)
    {
        // The sink gets the file that out_ points to at this moment. A test that reopens out_ has
        // to make a new sink afterwards.
        return TerminalSink(out_, mode, clock_);
    }

    // Returns everything written so far and can be called in the middle of a run. It flushes
    // first, takes the size from the write position, and reads from the start.
    std::string Output()
    {
        std::fflush(out_);
        const long end = std::ftell(out_);
        std::string text(static_cast<size_t>(end > 0 ? end : 0), '\0');
        std::rewind(out_);
        // Shrinks the text to the bytes really read, so a short read leaves no zero bytes at the
        // end.
        text.resize(std::fread(text.data(), 1, text.size(), out_));
        // Back to the end, so that the sink's next write appends. C also requires a repositioning
        // between reading and writing on the same stream.
        std::fseek(out_, 0, SEEK_END);
        return text;
    }

    // Splits at line feeds only, so all redraws of a live progress line stay together in one
    // element, carriage returns included. A last line without its break is kept, and a final break
    // adds no empty element.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        std::string text = Output();
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        if (start < text.size()) lines.push_back(text.substr(start));
        return lines;
    }

    // The statuses and progress of a successful run, in the job's order:
    // Progress, then the "Programming ..." status with its percentage.
    void SuccessfulRun(TerminalSink& sink, uint32_t blockBytes)
    {
        sink.PostStatus(kDecompressing, 0);
        sink.PostStatus(kConnecting, 0);
        sink.PostStatus(kProgramming, 0);
        // The loop has no condition of its own; it ends once the total has been sent. Blocks of
        // 5000 give 5000, 10000, up to 110000, then 114589 instead of 115000, so 100% is reached
        // exactly once.
        for (uint32_t sent = blockBytes;; sent += blockBytes) {
            if (sent > kTotal) sent = kTotal;
            // Time passes before each block, so at 50 ms a block not every block is due for a live
            // redraw.
            clock_.Advance(50);
            sink.Progress(sent, kTotal);
            // Widened to 64 bits before the multiplication, so the product cannot overflow; the
            // division rounds down, and 100 appears only at the full total.
            sink.PostStatus(kProgramming, static_cast<int32_t>(uint64_t{sent} * 100 / kTotal));
            if (sent == kTotal) break;
        }
        sink.PostStatus(kCompleted, 100);
        sink.Finished();
    }

    std::FILE* out_ = nullptr;
    ManualClock clock_{1000};
};

TEST_F(TerminalSinkTest, PlainModePrintsEachStatusOnceAndProgressInTenPercentSteps)
{
    TerminalSink sink = MakeSink(OutputMode::Plain);
    SuccessfulRun(sink, 500);
    std::vector<std::string> expected = {kDecompressing, kConnecting};
    // One 500-byte block is less than half a percent, so no step of ten is jumped over. The 230
    // blocks shrink to 11 lines, 0% to 100%.
    for (int percent = 0; percent <= 100; percent += 10) {
        expected.push_back(std::string(kProgramming) + " " + std::to_string(percent) + "%");
    }
    expected.push_back(kCompleted);
    EXPECT_EQ(Lines(), expected);
    EXPECT_TRUE(sink.IsFinished());
}

TEST_F(TerminalSinkTest, JsonModeWritesOneObjectPerStatusChange)
{
    TerminalSink sink = MakeSink(OutputMode::Json);
    SuccessfulRun(sink, 250);
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "{\"event\":\"status\",\"status\":\"Decompressing Firmware ...\",\"percent\":0,"
                        "\"schema_version\":\"1.1\"}");
    EXPECT_EQ(lines.back(),
              "{\"event\":\"status\",\"status\":\"Completed succesfully - Please, Restart the device!\",\"percent\":100,"
              "\"schema_version\":\"1.1\"}");
    // 459 blocks, but only changes of text or percentage are written: the
    // first three statuses, at most one object per percentage (0..100), the result.
    EXPECT_LE(lines.size(), 3u + 101u + 1u);
    // Neighbouring objects must differ, which is what writing only changes means; the bound above
    // alone would let a few repeats through.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]);
    // Progress comes before the status with the same percentage, so the object for 100% already
    // carries the full byte count. The first status object, before any progress, has no byte
    // fields.
    EXPECT_NE(Output().find("\"percent\":100,\"bytesSent\":114589,\"bytesTotal\":114589,"), std::string::npos);
}

TEST_F(TerminalSinkTest, LiveModeRedrawsOneLineAndEndsItBeforeTheResult)
{
    TerminalSink sink = MakeSink(OutputMode::Live);
    SuccessfulRun(sink, 5000);
    const std::vector<std::string> lines = Lines();
    // Three status lines, one line holding all the redraws, and the result.
    ASSERT_EQ(lines.size(), 5u) << Output();
    EXPECT_EQ(lines[0], kDecompressing);
    EXPECT_EQ(lines[1], kConnecting);
    EXPECT_EQ(lines[2], kProgramming);
    const std::string& progress = lines[3];
    EXPECT_EQ(progress.front(), '\r');
    // 23 blocks at 50 ms last a little over a second, which at about ten redraws a second makes
    // roughly a dozen.
    EXPECT_GT(std::count(progress.begin(), progress.end(), '\r'), 10);
    const std::string lastDraw = progress.substr(progress.rfind('\r') + 1);
    // rfind with position 0 tests for a prefix; what follows the byte counts is left open.
    EXPECT_EQ(lastDraw.rfind("[########################] 100%   111.9 KiB / 111.9 KiB", 0), 0u) << lastDraw;
    EXPECT_EQ(lines[4], kCompleted);
}

TEST_F(TerminalSinkTest, LiveModeBlanksTheRestOfALongerPreviousLine)
{
    TerminalSink sink = MakeSink(OutputMode::Live);
    sink.PostStatus(kProgramming, 0);
    sink.Progress(1, 5000000);
    clock_.Advance(1000);
    // 1000 bytes in one second leave 4999000 bytes for 4999 s, which is 1:23:19.
    sink.Progress(1000, 5000000);     // "... 1:23:19 left"
    clock_.Advance(1000);
    sink.Progress(5000000, 5000000);  // "... 0:00 left", one column shorter
    const std::string text = Output();
    const size_t last = text.rfind('\r');
    // Searching from last - 1 keeps rfind from finding the same carriage return again. The text
    // between the two is the previous draw.
    const size_t before = text.rfind('\r', last - 1);
    ASSERT_NE(before, std::string::npos);
    const std::string previousDraw = text.substr(before + 1, last - before - 1);
    const std::string lastDraw = text.substr(last + 1);
    // A carriage return erases nothing, so the shorter draw has to be padded to the old length or
    // the tail of the old one stays on the screen.
    EXPECT_EQ(lastDraw.size(), previousDraw.size());
    EXPECT_EQ(lastDraw.back(), ' ');
    // The ten characters end in a single blank, so exactly one column was padded.
    EXPECT_EQ(lastDraw.rfind("0:00 left "), lastDraw.size() - 10);
}

// The terminal is 120 columns wide, then 60, then 40 (resized during the
// run): every draw fits the width it was drawn at, blanking included, and
// no draw leaves a new line.
TEST_F(TerminalSinkTest, LiveModeFollowsTheTerminalsWidth)
{
    TerminalSink sink = MakeSink(OutputMode::Live);
    int columns = 120;
    // The sink receives a function instead of a number, so a width changed during the run reaches
    // the next draw.
    sink.SetColumns([&columns] { return columns; });
    sink.PostStatus(kProgramming, 0);
    std::vector<int> widthAtDraw;
    size_t drawnBefore = 0;
    // Stops at 114500, short of the total, so the last draw still belongs to a running update and
    // shows a time left.
    for (uint32_t sent = 500; sent <= kTotal; sent += 500) {
        if (sent > kTotal / 3) columns = 60;
        if (sent > kTotal * 2 / 3) columns = 40;
        // 150 ms is longer than the pause between redraws, so the limit on redraws holds no block
        // back.
        clock_.Advance(150);
        sink.Progress(sent, kTotal);
        const std::string text = Output();
        const auto draws = static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
        // Notes the width only when this call added a draw, which keeps entry i in step with draw
        // i. The size check below fails if one call ever draws twice.
        if (draws > drawnBefore) widthAtDraw.push_back(columns);
        drawnBefore = draws;
    }
    const std::string text = Output();
    // The status line, then draws only: not one more line.
    ASSERT_EQ(text.rfind('\n'), std::string(kProgramming).size()) << text;
    std::vector<std::string> draws;
    // Cuts the text at each carriage return; the last draw has no successor and runs to the end of
    // the text.
    for (size_t at = text.find('\r'); at != std::string::npos;) {
        const size_t next = text.find('\r', at + 1);
        draws.push_back(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    ASSERT_EQ(draws.size(), widthAtDraw.size());
    bool sawEach[3] = {false, false, false};
    for (size_t i = 0; i < draws.size(); ++i) {
        // Strictly less: at 40 columns a draw may have 39 characters. Text that reaches the last
        // column can make a terminal wrap, and the next carriage return would then redraw the
        // wrong line.
        EXPECT_LT(draws[i].size(), static_cast<size_t>(widthAtDraw[i])) << i << ": " << draws[i];
        EXPECT_EQ(draws[i].find('\n'), std::string::npos);
        sawEach[widthAtDraw[i] == 120 ? 0 : widthAtDraw[i] == 60 ? 1 : 2] = true;
    }
    // Makes sure that draws happened at all three widths; otherwise the loop could pass without
    // having tested one of them.
    EXPECT_TRUE(sawEach[0] && sawEach[1] && sawEach[2]);
    // Wide: the whole line with a wide bar; at 40 columns: bar, percentage, time left.
    EXPECT_NE(draws.front().find(" KiB/s "), std::string::npos) << draws.front();
    EXPECT_GT(draws.front().find(']'), 30u) << draws.front();
    // Drops the blanks that only cover the previous draw, so the checks look at the text itself.
    const std::string last = draws.back().substr(0, draws.back().find_last_not_of(' ') + 1);
    EXPECT_EQ(last.find(" KiB"), std::string::npos) << last;
    EXPECT_NE(last.find(" left"), std::string::npos) << last;
}

// Quiet: the result only, however many statuses and blocks came before it.
TEST_F(TerminalSinkTest, QuietWritesOnlyTheResult)
{
    for (OutputMode mode : {OutputMode::Plain, OutputMode::Live}) {
        // Each mode gets an empty file, or the second would also read the first one's output. The
        // sink of the previous turn is gone by now, so nothing still writes to the file being
        // closed.
        std::fclose(out_);
        out_ = test::OpenScratchFile();
        ASSERT_NE(out_, nullptr);
        TerminalSink sink = MakeSink(mode);
        sink.SetQuiet(true);
        SuccessfulRun(sink, 500);
        EXPECT_EQ(Lines(), std::vector<std::string>{kCompleted});
    }
    std::fclose(out_);
    out_ = test::OpenScratchFile();
    TerminalSink failing = MakeSink(OutputMode::Plain);
    failing.SetQuiet(true);
    failing.PostStatus(kDecompressing, 0);
    failing.PostStatus(kConnecting, 0);
    // An error is a result too and must come through, although its percentage is 0 like that of
    // the silent statuses before it.
    failing.PostStatus("Error: Timeout", 0);
    failing.Finished();
    EXPECT_EQ(Lines(), std::vector<std::string>{"Error: Timeout"});
}

TEST_F(TerminalSinkTest, LiveModeRedrawsAtMostTenTimesASecondAndEndsOnTheLatestState)
{
    TerminalSink sink = MakeSink(OutputMode::Live);
    sink.PostStatus(kProgramming, 0);
    // A block every 4 ms for 3 s.
    constexpr uint32_t kBlocks = 750;
    for (uint32_t block = 1; block <= kBlocks; ++block) {
        clock_.Advance(4);
        // Scales the block number to bytes, so block 750 gives exactly the total with no rounding
        // left over.
        const uint32_t sent = static_cast<uint32_t>(uint64_t{kTotal} * block / kBlocks);
        sink.Progress(sent, kTotal);
        sink.PostStatus(kProgramming, static_cast<int32_t>(uint64_t{sent} * 100 / kTotal));
    }
    sink.Finished();
    const std::string text = Output();
    const auto redraws = std::count(text.begin(), text.end(), '\r');
    // 3000 ms at one redraw per 100 ms make 30; the two either way leave room for the first and
    // the last draw.
    EXPECT_LE(redraws, 3000 / 100 + 2);
    EXPECT_GE(redraws, 3000 / 100 - 2);
    // The last block need not fall on a redraw, so this shows that the final state is drawn even
    // when its turn had not come.
    const std::string lastDraw = text.substr(text.rfind('\r') + 1);
    EXPECT_EQ(lastDraw.rfind("[########################] 100%", 0), 0u) << lastDraw;
}

TEST_F(TerminalSinkTest, LiveModeDrawsAHeldBackStateBeforeTheNextLine)
{
    TerminalSink sink = MakeSink(OutputMode::Live);
    sink.PostStatus(kProgramming, 0);
    sink.Progress(10000, kTotal);
    clock_.Advance(20);
    // 50000 of 114589 bytes is 43%, but only 20 ms have passed since the draw at 8%. The error
    // then has to bring out the held-back state first, or the line would stay at 8%.
    sink.Progress(50000, kTotal);  // too soon to redraw
    sink.PostStatus(kProgramming, 43);
    sink.PostStatus("Error: Timeout", 0);
    sink.Finished();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << Output();
    const std::string lastDraw = lines[1].substr(lines[1].rfind('\r') + 1);
    EXPECT_NE(lastDraw.find(" 43%"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "Error: Timeout");
}

TEST_F(TerminalSinkTest, ErrorDuringProgressStartsOnItsOwnLine)
{
    TerminalSink sink = MakeSink(OutputMode::Live);
    sink.PostStatus(kProgramming, 0);
    // The first progress is drawn at once, so unlike in the test before nothing is held back here.
    // What matters is the line break between the open progress line and the error.
    sink.Progress(50000, kTotal);
    sink.PostStatus(kProgramming, 43);
    sink.PostStatus("Error: Timeout", 0);
    sink.Finished();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << Output();
    EXPECT_NE(lines[1].find(" 43%"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "Error: Timeout");
}

TEST_F(TerminalSinkTest, PortErrorRightAfterConnectingShowsNoProgress)
{
    TerminalSink sink = MakeSink(OutputMode::Plain);
    sink.PostStatus(kDecompressing, 0);
    sink.PostStatus(kConnecting, 0);
    sink.PostStatus("Error: Could not open port", 0);
    sink.Finished();
    // No percentage may appear, not even 0%, because no programming status was posted. The extra
    // parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(Lines(), (std::vector<std::string>{kDecompressing, kConnecting, "Error: Could not open port"}));
}

}  // namespace
}  // namespace norvane
