/*
 * Feeds argument lists to ParseSimOptions and checks either the parsed SimOptions or the error
 * text. The tests go through Parse, which keeps the error string out of the way where success is
 * expected. One test pins the defaults of an empty command line, one sets many options at once and
 * reads them back field by field, and one walks a table of bad input. Only strings are parsed
 * here; no simulated device is started.
 */
#include <gtest/gtest.h>

#include "devsim/SimOptions.h"

namespace norvane {
namespace {

// The error text is copied out on success as well as on failure, so a caller's string never keeps
// an older message.
std::optional<SimOptions> Parse(std::vector<std::string> args, std::string* errorOut = nullptr) {
    std::string error;
    auto options = ParseSimOptions(args, error);
    if (errorOut) *errorOut = error;
    return options;
}

TEST(SimOptions, DefaultsPlayAZks310AtLineRate) {
    auto options = Parse({});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->config.model, "ZKS-310");
    EXPECT_TRUE(options->config.lineRate);
    EXPECT_FALSE(options->once);
    EXPECT_FALSE(options->config.faults.Any());
}

TEST(SimOptions, TakesEveryOptionInBothSpellings) {
    // Separate values ("--model", "ZKM-420") and joined ones ("--link=/tmp/x") are mixed in one
    // list.
    auto options = Parse({"--model", "ZKM-420", "--link=/tmp/x", "--no-line-rate", "--once",
                          "--seed", "0x10", "--erase-ms=20", "--flash-block-ms", "3",
                          "--ram-write-ms", "2", "--command-ms", "1", "--flash-out", "f.bin",
                          "--ram-out", "r.bin", "--summary-out", "s.json",
                          "--refuse", "flash-block:3", "--silent-after", "9",
                          "--silent-from", "erase", "--unplug-at", "#40",
                          "--delay-reply", "300@reset", "--zero-fill", "4",
                          "--bad-checksum-first", "all", "--empty-reply-first", "run-code",
                          "--unexpected-reply-first", "0x0D@erase:1", "--split-replies", "2@all",
                          "--noise", "6", "--reply-twice", "reset", "--serve-device", "/dev/ttyGS0"});
    ASSERT_TRUE(options);
    const SimConfig& c = options->config;
    EXPECT_EQ(c.model, "ZKM-420");
    EXPECT_EQ(options->linkPath, "/tmp/x");
    EXPECT_EQ(options->serveDevice, "/dev/ttyGS0");
    EXPECT_FALSE(c.lineRate);
    EXPECT_TRUE(options->once);
    // "0x10" is read as hexadecimal, giving 16.
    EXPECT_EQ(c.seed, 16u);
    EXPECT_EQ(c.eraseMs, 20u);
    EXPECT_EQ(c.flashBlockMs, 3u);
    EXPECT_EQ(c.ramWriteMs, 2u);
    EXPECT_EQ(c.commandMs, 1u);
    EXPECT_EQ(options->flashOut, "f.bin");
    EXPECT_EQ(options->ramOut, "r.bin");
    EXPECT_EQ(options->summaryOut, "s.json");
    ASSERT_TRUE(c.faults.refuse);
    // ToString gives one fixed name for a command, so "flash-block:3" from the command line reads
    // back as "flash-write:3".
    EXPECT_EQ(c.faults.refuse->ToString(), "flash-write:3");
    EXPECT_EQ(c.faults.silentAfterCommands, 9u);
    EXPECT_EQ(c.faults.silentFrom->ToString(), "erase");
    EXPECT_EQ(c.faults.unplugAt->ToString(), "#40");
    // "300@reset" splits at the @: 300 is the delay, "reset" the condition.
    EXPECT_EQ(c.faults.delayReply->delayMs, 300u);
    EXPECT_EQ(c.faults.delayReply->when.ToString(), "reset");
    EXPECT_EQ(c.faults.zeroFill->count, 4u);
    // "--zero-fill 4" has no @ part, and the condition then reads "all".
    EXPECT_EQ(c.faults.zeroFill->when.ToString(), "all");
    EXPECT_TRUE(c.faults.badChecksumFirst);
    EXPECT_EQ(c.faults.emptyReplyFirst->ToString(), "run-code");
    EXPECT_EQ(c.faults.unexpectedCodeFirst->code, 0x0D);
    ASSERT_TRUE(c.faults.replyTwice);
    EXPECT_EQ(c.faults.replyTwice->ToString(), "reset");
    EXPECT_EQ(c.faults.unexpectedCodeFirst->when.ToString(), "erase:1");
    EXPECT_EQ(c.faults.splitReplies->gapMs, 2u);
    EXPECT_EQ(c.faults.noise->maxBytes, 6u);
}

TEST(SimOptions, RejectsBadInputNamingTheOption) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // The table includes a missing value, a negative seed, 0x100 (256, one more than a byte
    // holds), a zero count and a value given to the plain switch --once.
    const Case cases[] = {
        {{"--model", "ZKX-999"}, "--model"},
        {{"--seed"}, "--seed"},
        {{"--seed", "-1"}, "--seed"},
        {{"--refuse", "flash"}, "--refuse"},
        {{"--delay-reply", "10@nothing"}, "--delay-reply"},
        {{"--unexpected-reply-first", "0x100"}, "--unexpected-reply-first"},
        {{"--noise", "0"}, "--noise"},
        {{"--once=yes"}, "--once"},
        {{"--frobnicate"}, "--frobnicate"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error)) << c.mentions;
        // Only the option's name must appear, so the wording of a message can change freely.
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace norvane
