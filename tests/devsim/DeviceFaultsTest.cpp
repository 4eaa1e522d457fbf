#include <gtest/gtest.h>

#include <functional>

#include "devsim/FrameScanner.h"
#include "tests/devsim/SessionProbe.h"

namespace norvane::devsim_test {
namespace {

CommandSelector Select(const char* text) {
    auto selector = ParseCommandSelector(text);
    EXPECT_TRUE(selector.has_value()) << text;
    return selector.value_or(CommandSelector{});
}

// ---------------------------------------------------------------------------
// Faults that change what comes before the reply: the exact bytes on Debug On,
// and the reply itself must still be what a reader following the framing rules
// finds in them.

struct DecorationCase {
    const char* name;
    std::function<void(FaultPlan&)> arrange;
    Bytes expectedBeforeReply;
};

class DeviceFaultDecoration : public ::testing::TestWithParam<DecorationCase> {};

TEST_P(DeviceFaultDecoration, PrecedesTheSelectedReplyOnly) {
    SimConfig config = FastConfig();
    GetParam().arrange(config.faults);
    SessionProbe device(config);

    const Bytes sent = device.Send(kDebugOn);
    EXPECT_EQ(sent, Concat(GetParam().expectedBeforeReply, kAccepted)) << Hex(sent);
    const ScannedStream seen = ScanFrames(sent);
    ASSERT_FALSE(seen.frames.empty());
    EXPECT_EQ(seen.frames.back(), kAccepted);
    EXPECT_FALSE(seen.incompleteAtEnd);
    // Reset is not selected: a plain reply.
    EXPECT_EQ(device.Send(kReset), kAccepted);
    EXPECT_EQ(device.Summary().faultBytesSent, GetParam().expectedBeforeReply.size());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceFaultDecoration,
    ::testing::Values(
        DecorationCase{"ZeroFill",
                       [](FaultPlan& f) { f.zeroFill = FaultPlan::ZeroFill{Select("debug-on"), 3}; },
                       {0x00, 0x00, 0x00}},
        DecorationCase{"BadChecksumFirst",
                       [](FaultPlan& f) { f.badChecksumFirst = Select("debug-on:1"); },
                       Concat({0x03, 0x0C, 0x00}, Bytes(12, 0x00))},
        DecorationCase{"EmptyReplyFirst", [](FaultPlan& f) { f.emptyReplyFirst = Select("#1"); },
                       {0x02, 0xFE}},
        DecorationCase{"UnexpectedCodeFirst",
                       [](FaultPlan& f) {
                           f.unexpectedCodeFirst = FaultPlan::UnexpectedCode{Select("debug-on"), 0x0D};
                       },
                       {0x03, 0x0D, 0xF0}},
        DecorationCase{"AllTogetherInOrder",
                       [](FaultPlan& f) {
                           f.zeroFill = FaultPlan::ZeroFill{Select("debug-on"), 1};
                           f.emptyReplyFirst = Select("debug-on");
                           f.unexpectedCodeFirst = FaultPlan::UnexpectedCode{Select("debug-on"), 0x0D};
                       },
                       {0x00, 0x02, 0xFE, 0x03, 0x0D, 0xF0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Faults that change whether and when a reply comes.

TEST(DeviceFaults, ReplyTwiceRepeatsTheVerdictOfTheSelectedCommandOnlyInOneWrite) {
    SimConfig config = FastConfig();
    config.faults.replyTwice = Select("reset");
    config.faults.refuse = Select("reset:2");
    config.faults.zeroFill = FaultPlan::ZeroFill{Select("reset"), 2};
    SessionProbe device(config);
    EXPECT_EQ(device.Send(kDebugOn), kAccepted);
    // Decoration once, in front; the bare reply twice.
    EXPECT_EQ(device.Send(kReset), Concat(Bytes{0x00, 0x00}, Concat(kAccepted, kAccepted)));
    EXPECT_EQ(device.Send(kReset), Concat(Bytes{0x00, 0x00}, Concat(kRefused, kRefused)));
    EXPECT_EQ(device.Send(kDebugOn), kAccepted);
    EXPECT_EQ(device.Summary().faultBytesSent, 2u * (2u + kAccepted.size()));
}

TEST(DeviceFaults, RefusesTheNthBlockOfAPhaseAndWritesNothingForIt) {
    SimConfig config = FastConfig();
    config.faults.refuse = Select("ram-block:2");
    SessionProbe device(config);
    ASSERT_EQ(device.Send(kDebugOn), kAccepted);
    ASSERT_EQ(device.Send(kReset), kAccepted);
    EXPECT_EQ(device.Send(RamWriteFrame(0x0500, {0xAA})), kAccepted);
    EXPECT_EQ(device.Send(RamWriteFrame(0x0501, {0xBB})), kRefused);
    EXPECT_EQ(device.Send(RamWriteFrame(0x0502, {0xCC})), kAccepted);
    EXPECT_EQ(device.Model().Ram()[0x0500], 0xAA);
    EXPECT_NE(device.Model().Ram()[0x0501], 0xBB);
    EXPECT_EQ(device.Model().Ram()[0x0502], 0xCC);
}

TEST(DeviceFaults, RefusesTheNthFlashBlock) {
    SimConfig config = FastConfig();
    config.faults.refuse = Select("flash-block:2");
    SessionProbe device(config);
    for (const Bytes& frame : PreludeToFlash()) ASSERT_EQ(device.Send(frame), kAccepted);
    EXPECT_EQ(device.Send(FlashPair(0x80000, {0x01})), kAccepted);
    EXPECT_EQ(device.Send(FlashPair(0x80001, {0x02})), kRefused);
    EXPECT_EQ(device.Model().Flash()[1], 0xFF);
}

TEST(DeviceFaults, RefusesACommandKind) {
    SimConfig config = FastConfig();
    config.faults.refuse = Select("erase");
    SessionProbe device(config);
    const auto flashBefore = device.Model().Flash();
    for (const Bytes& frame : {kDebugOn, kReset, kRamWriteEmpty0500, kRunCode}) {
        ASSERT_EQ(device.Send(frame), kAccepted);
    }
    EXPECT_EQ(device.Send(kErase), kRefused);
    EXPECT_EQ(device.Model().Flash(), flashBefore);
}

TEST(DeviceFaults, SilentAfterNCommandsHangsForGood) {
    SimConfig config = FastConfig();
    config.faults.silentAfterCommands = 2;
    SessionProbe device(config);
    EXPECT_EQ(device.Send(kDebugOn), kAccepted);
    EXPECT_EQ(device.Send(kReset), kAccepted);
    EXPECT_EQ(device.Send(kRamWriteEmpty0500), Bytes{});
    EXPECT_EQ(device.Send(kDebugOn), Bytes{});
    EXPECT_TRUE(device.Summary().silent);
    EXPECT_EQ(device.Summary().unanswered, 2u);
}

TEST(DeviceFaults, SilentFromAPhaseDoesNotCarryItOut) {
    SimConfig config = FastConfig();
    config.faults.silentFrom = Select("erase");
    SessionProbe device(config);
    const auto flashBefore = device.Model().Flash();
    for (const Bytes& frame : {kDebugOn, kReset, kRamWriteEmpty0500, kRunCode}) {
        ASSERT_EQ(device.Send(frame), kAccepted);
    }
    EXPECT_EQ(device.Send(kErase), Bytes{});
    EXPECT_EQ(device.Model().Flash(), flashBefore);
}

TEST(DeviceFaults, UnplugsWhenTheSelectedCommandHasArrived) {
    SimConfig config = FastConfig();
    config.faults.unplugAt = Select("ram-write:2");
    SessionProbe device(config);
    ASSERT_EQ(device.Send(kDebugOn), kAccepted);
    ASSERT_EQ(device.Send(kReset), kAccepted);
    ASSERT_EQ(device.Send(kRamWriteEmpty0500), kAccepted);
    EXPECT_FALSE(device.HungUp());
    EXPECT_EQ(device.Send(RamWriteFrame(0x0600, {1})), Bytes{});
    EXPECT_TRUE(device.HungUp());
    EXPECT_TRUE(device.Summary().unplugged);
}

TEST(DeviceFaults, DelaysTheSelectedReplyOnly) {
    SimConfig config = FastConfig();
    config.faults.delayReply = FaultPlan::Delay{Select("reset"), 1500};
    SessionProbe device(config);
    const auto first = device.SendAt(kDebugOn, 10 * kMs);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].dueNs, 10 * kMs);
    const auto second = device.SendAt(kReset, 20 * kMs);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].dueNs, 1520 * kMs);
}

TEST(DeviceFaults, SplitsRepliesIntoSingleBytesWithGaps) {
    SimConfig config = FastConfig();
    config.faults.splitReplies = FaultPlan::Split{Select("all"), 7};
    config.faults.emptyReplyFirst = Select("all");
    SessionProbe device(config);
    const auto reply = device.SendAt(kDebugOn, 100 * kMs);
    ASSERT_EQ(reply.size(), 5u);
    const Bytes expected = {0x02, 0xFE, 0x03, 0x0C, 0xF1};
    for (size_t i = 0; i < reply.size(); ++i) {
        EXPECT_EQ(reply[i].value, expected[i]);
        EXPECT_EQ(reply[i].dueNs, 100 * kMs + i * 7 * kMs);
    }
}

TEST(DeviceFaults, SplitBytesStillKeepTheLineRate) {
    SimConfig config;
    config.commandMs = 0;
    config.faults.splitReplies = FaultPlan::Split{Select("all"), 0};
    SessionProbe device(config);
    const auto reply = device.SendAt(kDebugOn, 0);
    ASSERT_EQ(reply.size(), 3u);
    EXPECT_EQ(reply[2].dueNs - reply[1].dueNs, kSimLineByteTimeNs);
}

Bytes NoiseRun(uint64_t seed, std::vector<Bytes>* repliesOut = nullptr) {
    SimConfig config = FastConfig();
    config.seed = seed;
    config.faults.noise = FaultPlan::Noise{16};
    config.faults.badChecksumFirst = Select("reset");
    SessionProbe device(config);
    Bytes all;
    std::vector<Bytes> frames = PreludeToFlash();
    for (uint32_t i = 0; i < 40; ++i) frames.push_back(FlashPair(0x80000 + i, {static_cast<uint8_t>(i)}));
    for (const Bytes& frame : frames) {
        const Bytes sent = device.Send(frame);
        if (repliesOut) repliesOut->push_back(sent);
        all = Concat(all, sent);
    }
    return all;
}

TEST(DeviceFaults, NoiseIsGarbageThatAReaderSkipsToReachEachReply) {
    std::vector<Bytes> replies;
    const Bytes all = NoiseRun(7, &replies);
    size_t noisy = 0;
    for (const Bytes& sent : replies) {
        const ScannedStream seen = ScanFrames(sent);
        ASSERT_EQ(seen.frames.size(), 1u) << Hex(sent);
        EXPECT_EQ(seen.frames.back(), kAccepted) << Hex(sent);
        EXPECT_FALSE(seen.incompleteAtEnd) << Hex(sent);
        if (sent.size() > 3) ++noisy;
    }
    EXPECT_GT(noisy, replies.size() / 2);
    // Replayable from the seed, different for another seed.
    EXPECT_EQ(NoiseRun(7), all);
    EXPECT_NE(NoiseRun(8), all);
}

// ---------------------------------------------------------------------------

TEST(CommandSelector, ParsesWhatTheOptionsAccept) {
    struct Case {
        const char* text;
        bool valid;
        const char* normalised;
    };
    const Case cases[] = {
        {"all", true, "all"},           {"erase", true, "erase"},
        {"flash-block:3", true, "flash-write:3"}, {"ram-block", true, "ram-write"},
        {"#7", true, "#7"},             {"erase:0", false, ""},
        {"#", false, ""},               {"flash", false, ""},
        {"run-code:x", false, ""},      {"", false, ""},
    };
    for (const Case& c : cases) {
        auto selector = ParseCommandSelector(c.text);
        EXPECT_EQ(selector.has_value(), c.valid) << c.text;
        if (selector && c.valid) {
            EXPECT_EQ(selector->ToString(), c.normalised);
        }
    }
}

TEST(CommandSelector, MatchesByKindCountOrOverallPosition) {
    EXPECT_TRUE(Select("erase").Matches(CommandKind::Erase, 2, 9));
    EXPECT_FALSE(Select("erase").Matches(CommandKind::Reset, 1, 1));
    EXPECT_TRUE(Select("flash-write:2").Matches(CommandKind::FlashWrite, 2, 30));
    EXPECT_FALSE(Select("flash-write:2").Matches(CommandKind::FlashWrite, 3, 31));
    EXPECT_TRUE(Select("#4").Matches(CommandKind::RunCode, 1, 4));
    EXPECT_FALSE(Select("#4").Matches(CommandKind::RunCode, 4, 5));
    EXPECT_TRUE(Select("all").Matches(CommandKind::Unknown, 5, 5));
}

}  // namespace
}  // namespace norvane::devsim_test
