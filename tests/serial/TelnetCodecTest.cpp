// Telnet framing of a network serial port: the decoder against a table of
// received streams, each fed whole, byte by byte and cut at every point; the
// encoder's 0xFF doubling; option negotiation answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "serial/TelnetCodec.h"
#include "serial/TelnetOptions.h"

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;

// What a decoder gave: all data bytes, and each command with the count of
// data bytes before it ("@2 WILL 44", "@0 SB 44: 6a 10", "@1 CMD 241").
struct Decoded {
    Bytes data;
    std::vector<std::string> commands;
    // Read after the last Feed: true when the stream stops after a lone 0xFF or before a
    // subnegotiation's closing FF F0.
    bool insideCommand = false;
    // Counts subnegotiations broken off by another command; such a block leaves no entry in
    // `commands`.
    uint32_t abandoned = 0;
};

// Writes straight into the caller's Decoded through a reference, so that object must outlive the
// sink.
class RecordingSink final : public TelnetSink {
public:
    explicit RecordingSink(Decoded& out) : out_(out) {}
    void OnData(const uint8_t* bytes, size_t count) override
    {
        // An empty run would leave `data` unchanged and go unnoticed by the comparisons at the
        // end, so it has to be caught here.
        EXPECT_GT(count, 0u);
        out_.data.insert(out_.data.end(), bytes, bytes + count);
    }
    void OnCommand(const TelnetCommand& command) override
    {
        // The position is the data size at this moment, so it comes out right only if the decoder
        // hands over pending data before it reports the command: 01 FF FB 2C 02 must give
        // OnData(01) first, or the text would read "@0 WILL 44".
        std::string text = "@" + std::to_string(out_.data.size()) + " ";
        switch (command.kind) {
        case TelnetCommand::Kind::Option: {
            // Indexed by distance from kWill, so the order must follow the codes 0xFB to 0xFE: DO
            // is 0xFD, index 2.
            const char* verbs[] = {"WILL", "WONT", "DO", "DONT"};
            text += std::string(verbs[command.verb - telnet::kWill]) + " " + std::to_string(command.option);
            break;
        }
        case TelnetCommand::Kind::Subnegotiation:
            text += "SB " + std::to_string(command.option) + ":";
            for (uint8_t i = 0; i < command.payloadBytes; ++i) {
                // Room for a space, two hex digits and the terminating null.
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", command.payload[i]);
                text += hex;
            }
            if (command.truncated) text += " (cut)";
            break;
        case TelnetCommand::Kind::Other:
            text += "CMD " + std::to_string(command.verb);
            break;
        }
        out_.commands.push_back(text);
    }

private:
    Decoded& out_;
};

// Feeds `stream` in the pieces that `cuts` (ascending positions) make.
Decoded DecodeInPieces(const Bytes& stream, const std::vector<size_t>& cuts)
{
    Decoded out;
    RecordingSink sink(out);
    // One decoder takes all the pieces, so whatever state it holds at the end of one Feed must
    // carry into the next.
    TelnetDecoder decoder;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    // The stream's end closes the last piece: 5 bytes cut at {2} are fed as [0,2) and [2,5), and
    // an empty cut list means one Feed of everything.
    ends.push_back(stream.size());
    for (size_t end : ends) {
        decoder.Feed(stream.data() + from, end - from, sink);
        from = end;
    }
    out.insideCommand = decoder.InsideCommand();
    out.abandoned = decoder.AbandonedSubnegotiations();
    return out;
}

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct DecodeCase {
    const char* name;
    Bytes stream;
    Bytes data;
    std::vector<std::string> commands;
    bool endsInsideCommand = false;
    uint32_t abandoned = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a failure would dump the object's raw bytes instead of its name.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Must match the sink's format exactly: SbText(2) is "@0 SB 44: 07 07".
std::string SbText(size_t count)
{
    std::string text = "@0 SB 44:";
    for (size_t i = 0; i < count; ++i) text += " 07";
    return text;
}

// Names become test names, so they must be unique and free of spaces and punctuation. To read a
// row, take LineStateNotificationInsideAReply: 03 is data, FF FA 2C opens a block for option 44,
// 6A 10 is its payload, FF F0 closes it, and 0C F1 is data again, F1 being a command only behind
// an FF. In the overlong row the payload bytes past the limit are dropped, not passed on as data,
// and decoding resumes after FF F0 with 0A.
const DecodeCase kDecodeCases[] = {
    {"PlainData", {0x03, 0x0C, 0xF1}, {0x03, 0x0C, 0xF1}, {}},
    {"IacIacIsOneFF", {0x03, 0xFF, 0xFF, 0x10}, {0x03, 0xFF, 0x10}, {}},
    {"RunOfDoubledFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {}},
    {"OptionBetweenDataBytes", {0x01, 0xFF, 0xFB, 0x2C, 0x02}, {0x01, 0x02}, {"@1 WILL 44"}},
    {"ServerGreeting",
     {0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00,
      0xFF, 0xFD, 0x2C},
     {},
     {"@0 WILL 3", "@0 DO 3", "@0 WILL 1", "@0 DONT 1", "@0 DO 0", "@0 WILL 0", "@0 DO 44"}},
    {"LineStateNotificationInsideAReply",
     {0x03, 0xFF, 0xFA, 0x2C, 0x6A, 0x10, 0xFF, 0xF0, 0x0C, 0xF1},
     {0x03, 0x0C, 0xF1},
     {"@1 SB 44: 6a 10"}},
    {"ModemStateThenDoubledFFInReply",
     {0xFF, 0xFA, 0x2C, 0x6B, 0x00, 0xFF, 0xF0, 0x04, 0xFF, 0xFF, 0x0C},
     {0x04, 0xFF, 0x0C},
     {"@0 SB 44: 6b 00"}},
    {"BaudAnswerWithDoubledFFInPayload",
     {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xF0},
     {},
     {"@0 SB 44: 65 00 01 ff"}},
    {"EmptySubnegotiation", {0xFF, 0xFA, 0x2C, 0xFF, 0xF0, 0x05}, {0x05}, {"@0 SB 44:"}},
    {"OtherCommandsCarryNoData", {0xFF, 0xF1, 0x05, 0xFF, 0xF9, 0xFF, 0xF2}, {0x05}, {"@0 CMD 241", "@1 CMD 249", "@1 CMD 242"}},
    {"StraySeIsDropped", {0xFF, 0xF0, 0x07}, {0x07}, {}},
    {"CommandCutsASubnegotiationOff",
     {0xFF, 0xFA, 0x2C, 0x01, 0x02, 0xFF, 0xFB, 0x01, 0x09},
     {0x09},
     {"@0 WILL 1"},
     false,
     1},
    {"OverlongSubnegotiationIsCutShort",
     Join({{0xFF, 0xFA, 0x2C}, Repeat(0x07, 70), {0xFF, 0xF0, 0x0A}}),
     {0x0A},
     {SbText(TelnetCommand::kMaxPayloadBytes) + " (cut)"}},
    {"StreamEndsAfterIac", {0x01, 0xFF}, {0x01}, {}, true},
    {"StreamEndsInsideSubnegotiation", {0x01, 0xFF, 0xFA, 0x2C, 0x65, 0x00}, {0x01}, {}, true},
};

class TelnetDecoderTable : public ::testing::TestWithParam<DecodeCase> {};

// A stream of n bytes is decoded n + 1 times: whole, with one cut at each of the n - 1 inner
// positions, and byte by byte. Each decoding must give the same result.
TEST_P(TelnetDecoderTable, GivesTheSameDataAndCommandsHoweverTheStreamIsCut)
{
    const DecodeCase& c = GetParam();
    // Starts with one empty cut list, which stands for the whole stream in a single Feed.
    std::vector<std::vector<size_t>> cuttings = {{}};
    std::vector<size_t> everyByte;
    // Positions 0 and size() are left out because they would produce an empty piece.
    for (size_t i = 1; i < c.stream.size(); ++i) {
        everyByte.push_back(i);
        cuttings.push_back({i});  // one cut at each point
    }
    cuttings.push_back(everyByte);
    for (const auto& cuts : cuttings) {
        SCOPED_TRACE(::testing::Message() << cuts.size() << " cuts, first at " << (cuts.empty() ? 0 : cuts[0]));
        const Decoded out = DecodeInPieces(c.stream, cuts);
        EXPECT_EQ(out.data, c.data);
        EXPECT_EQ(out.commands, c.commands);
        EXPECT_EQ(out.insideCommand, c.endsInsideCommand);
        EXPECT_EQ(out.abandoned, c.abandoned);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, TelnetDecoderTable, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetEncoder, DoublesEvery0xFFAndNothingElse)
{
    // F0 and FA have a meaning only behind an FF, and 0D 00 is a carriage return with a null; all
    // must pass unchanged.
    const Bytes data = {0x00, 0xFF, 0x0D, 0x00, 0xFF, 0xFF, 0xF0, 0xFA};
    Bytes out = {0x42};  // appends behind what is there
    AppendTelnetData(out, data.data(), data.size());
    // One byte already there, 8 data bytes and 3 extra FFs make 12.
    EXPECT_EQ(out, (Bytes{0x42, 0x00, 0xFF, 0xFF, 0x0D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFA}));

    Bytes sb;
    const Bytes payload = {0x01, 0x00, 0x01, 0xFF, 0x00};
    AppendTelnetSubnegotiation(sb, 44, payload.data(), payload.size());
    // The payload's FF is doubled, or FF 00 would read as a command; the FFs that open and close
    // the block stay single.
    EXPECT_EQ(sb, (Bytes{0xFF, 0xFA, 44, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0xF0}));
}

// A firmware block is mostly 0xFF: whatever the bytes and however the
// encoded stream arrives, decoding gives the bytes back.
TEST(TelnetEncoder, RoundTripsAnyBytesThroughAnyCutting)
{
    // A fixed seed, used without distribution classes, gives the same bytes and cuts on every
    // platform.
    std::mt19937 random(2217);
    Bytes data(6000);
    // About a third of the bytes are forced to 0xFF, so long runs occur and cuts often fall
    // between the two halves of a doubled pair.
    for (uint8_t& byte : data) byte = random() % 3 == 0 ? 0xFF : static_cast<uint8_t>(random());
    Bytes stream;
    AppendTelnetData(stream, data.data(), data.size());
    for (int round = 0; round < 20; ++round) {
        std::vector<size_t> cuts;
        // Each step is at least 1, which keeps the cuts ascending and the pieces non-empty, as
        // DecodeInPieces needs.
        for (size_t at = 1 + random() % 7; at < stream.size(); at += 1 + random() % 600) cuts.push_back(at);
        const Decoded out = DecodeInPieces(stream, cuts);
        ASSERT_EQ(out.data, data) << "round " << round;
        EXPECT_TRUE(out.commands.empty());
    }
}

// Option negotiation: what the client answers to each peer request.
struct OptionCase {
    const char* name;
    bool requestFirst;  // the client has sent its own requests first
    std::vector<std::pair<uint8_t, uint8_t>> peer;  // verb, option
    // Everything the client sends back over the whole `peer` sequence, joined; its own opening
    // requests are not included.
    Bytes answers;
    bool comPortEnabled;
    bool comPortRefused;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

constexpr uint8_t kWill = telnet::kWill, kWont = telnet::kWont, kDo = telnet::kDo, kDont = telnet::kDont;
constexpr uint8_t kComPort = telnet::kOptionComPort, kEcho = 1;

// WILL is answered with DO or DONT, and DO with WILL or WONT. The two directions are remembered
// separately: five requests for option 99 get two answers, one for DO and one for WILL. Refused
// means a DONT that meets the client's own open request; an option agreed first and then turned
// off ends up neither enabled nor refused.
const OptionCase kOptionCases[] = {
    {"AgreementToTheRequestNeedsNoAnswer", true, {{kDo, kComPort}}, {}, true, false},
    {"RefusalOfTheRequest", true, {{kDont, kComPort}}, {}, false, true},
    {"UnaskedRequestForAWantedOptionIsAgreed", false, {{kDo, kComPort}}, {0xFF, kWill, kComPort}, true, false},
    {"RepeatedRequestIsAnsweredOnce", false, {{kDo, kComPort}, {kDo, kComPort}}, {0xFF, kWill, kComPort}, true, false},
    {"UnwantedOptionsAreRefused", true, {{kWill, kEcho}, {kDo, 24}}, {0xFF, kDont, kEcho, 0xFF, kWont, 24}, false, false},
    {"AnUnwantedOptionAskedForAgainAndAgainIsRefusedOnce", true,
     {{kDo, 99}, {kDo, 99}, {kWill, 99}, {kDo, 99}, {kWill, 99}},
     {0xFF, kWont, 99, 0xFF, kDont, 99}, false, false},
    {"TurningOffAnOptionThatIsOffChangesNothing", true, {{kDont, kEcho}, {kWont, kEcho}}, {}, false, false},
    {"TurningOffAnAgreedOptionIsConfirmed", true, {{kDo, kComPort}, {kDont, kComPort}}, {0xFF, kWont, kComPort}, false, false},
};

class TelnetOptionsTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(TelnetOptionsTable, AnswersOnlyWhatChangesState)
{
    const OptionCase& c = GetParam();
    // The first list holds options the client offers for itself (WILL), the second those it wants
    // from the peer (DO).
    TelnetOptions options({kComPort, telnet::kOptionBinary}, {telnet::kOptionBinary});
    Bytes requests;
    if (c.requestFirst) {
        options.AppendRequests(requests);
        // Requests come out by ascending option number, 0 before 44, although the list above names
        // them the other way round.
        EXPECT_EQ(requests, (Bytes{0xFF, kWill, 0, 0xFF, kWill, kComPort, 0xFF, kDo, 0}));
        Bytes again;
        options.AppendRequests(again);
        EXPECT_TRUE(again.empty()) << "asked twice";
    }
    Bytes answers;
    // One buffer collects the answers to all the peer's messages, so a repeated answer shows up as
    // extra bytes.
    for (const auto& [verb, option] : c.peer) options.OnOption(verb, option, answers);
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(options.LocalEnabled(kComPort), c.comPortEnabled);
    EXPECT_EQ(options.LocalRefused(kComPort), c.comPortRefused);
}

INSTANTIATE_TEST_SUITE_P(Negotiation, TelnetOptionsTable, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
