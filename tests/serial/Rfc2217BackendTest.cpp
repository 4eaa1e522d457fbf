// The RFC 2217 port backend against a scripted port server on a hand-driven
// clock: what it asks for when opening, which answers it refuses, how the
// line's data is framed both ways, and how it waits.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FakeServerTransport.h"
#include "serial/PortOpenError.h"
#include "serial/Rfc2217PortBackend.h"
#include "serial/USerIO.h"
#include "tests/support/ManualClock.h"

namespace norvane {
namespace {

using test::FakeServerTransport;
using Bytes = std::vector<uint8_t>;
using Behaviour = FakeServerTransport::Behaviour;

// No socket is opened: the fake transport answers for this address, which shows up again in the
// expected notes.
constexpr const char* kPort = "rfc2217://127.0.0.1:2217";
// Tests measure elapsed time as a difference from this start, not as an absolute clock value.
constexpr uint32_t kStartMs = 5000;

// Notes the backend left for the trace, in order.
std::vector<std::string> TakeNotes(PortBackend& backend)
{
    // Taking a note removes it from the backend, so a test that checks several notes must call
    // this once and keep the result.
    std::vector<std::string> notes;
    std::string note;
    while (backend.TakeNote(note)) notes.push_back(note);
    return notes;
}

bool HasNote(const std::vector<std::string>& notes, const std::string& part)
{
    for (const std::string& note : notes) {
        if (note.find(part) != std::string::npos) return true;
    }
    return false;
}

// Wraps a command code and its value for the COM-PORT option (44): {108} travels as FF FA 2C 6C FF
// F0.
Bytes ComPort(std::initializer_list<uint8_t> payload)
{
    Bytes frame;
    const Bytes bytes(payload);
    AppendTelnetSubnegotiation(frame, 44, bytes.data(), bytes.size());
    return frame;
}

// One backend over one scripted server.
struct Bench {
    explicit Bench(Behaviour behaviour = {})
    {
        auto transport = std::make_unique<FakeServerTransport>(clock, behaviour);
        // The backend takes ownership of the transport below, so the plain pointer is fetched
        // before the move and is valid only while `backend` lives.
        server = transport.get();
        backend = std::make_unique<Rfc2217PortBackend>(clock, std::move(transport));
    }
    // Declared first so that it outlives the backend and the transport, which both work with a
    // reference to it.
    ManualClock clock{kStartMs};
    FakeServerTransport* server = nullptr;
    std::unique_ptr<Rfc2217PortBackend> backend;
};

TEST(Rfc2217Open, SetsUpTheLineAndGoesOnWithoutModemLineAnswers)
{
    Behaviour behaviour;
    behaviour.greetingText = "\r\nser2net port 2217 device /dev/pts/3\r\n";  // a banner
    Bench bench(behaviour);
    ASSERT_TRUE(bench.backend->Open(kPort, 115200));
    EXPECT_TRUE(bench.backend->IsOpen());

    // The option and binary transmission both ways, asked for once.
    const std::vector<std::pair<uint8_t, uint8_t>> options = {
        {telnet::kWill, 0}, {telnet::kWill, 3}, {telnet::kWill, 44}, {telnet::kDo, 0}, {telnet::kDo, 3},
        {telnet::kDont, 1}};  // the server's WILL ECHO refused
    // The server's greeting asks for several of the same options. The client's own requests count
    // as its answers, so none appears twice; answering each request afresh could keep both sides
    // replying forever.
    EXPECT_EQ(bench.server->optionsFromClient, options);
    // The rate is sent high byte first: 00 01 C2 00 is 115200. {5, 9} and {5, 12} ask for DTR off
    // and RTS off, the two commands this server leaves unanswered.
    const std::vector<Bytes> setup = {
        {1, 0x00, 0x01, 0xC2, 0x00}, {2, 8}, {3, 1}, {4, 1}, {5, 1}, {5, 9}, {5, 12}, {10, 0x9E}, {11, 0}, {12, 3}};
    EXPECT_EQ(bench.server->comPortCommands, setup);
    EXPECT_TRUE(bench.server->deviceReceived.empty()) << "no data before the run";

    // DTR and RTS stay unanswered: a short wait for them, then a note.
    EXPECT_EQ(bench.clock.NowMs() - kStartMs, Rfc2217PortBackend::kOptionalAnswerWaitMs);
    const auto notes = TakeNotes(*bench.backend);
    EXPECT_TRUE(HasNote(notes, "rfc2217: connected to 127.0.0.1:2217; the server confirmed 115200 baud, 8 data "
                               "bits, no parity, 1 stop bit"));
    EXPECT_TRUE(HasNote(notes, "did not confirm DTR off, RTS off (its port may lack them); going on"));
    EXPECT_TRUE(HasNote(notes, "dropped 39 bytes the server sent before the line was set up"));
    // The banner is no input of the line.
    uint8_t byte = 0;
    // 0 means the connection is up but has no data, as opposed to the -1 of a lost one.
    EXPECT_EQ(bench.backend->ReadByte(byte), 0);
}

TEST(Rfc2217Open, NeedsNoWaitWhenEveryAnswerComes)
{
    Behaviour behaviour;
    behaviour.answersModemLines = true;
    Bench bench(behaviour);
    ASSERT_TRUE(bench.backend->Open(kPort, 115200));
    // The fake schedules its answers for the current time, so the clock moves only if the backend
    // waits with nothing due.
    EXPECT_EQ(bench.clock.NowMs(), kStartMs);
    EXPECT_FALSE(HasNote(TakeNotes(*bench.backend), "did not confirm"));
}

// An `elapsedMs` of 0 means the backend gives up as soon as the deciding answer arrives; the cases
// that turn on silence take the whole answer timeout.
struct OpenFailureCase {
    const char* name;
    std::string port;
    Behaviour behaviour;
    PortOpenFailure failure;
    std::string note;
    uint32_t elapsedMs;  // on the hand-driven clock
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

// Lets a table entry change single fields and keep the defaults for the rest. Only lambdas without
// captures convert to this function pointer.
Behaviour With(void (*change)(Behaviour&))
{
    Behaviour behaviour;
    change(behaviour);
    return behaviour;
}

// The failure shows how far the open got: no connection is Unreachable, a server without Telnet or
// the COM-PORT option is NotASerialPort, and a wrong or absent line setting is SettingsRefused. If
// the server sends text and hangs up, that text decides between Busy and Other and is quoted in
// the note.
const OpenFailureCase kOpenFailures[] = {
    {"ConnectionRefused", kPort, With([](Behaviour& b) { b.connect = NetConnectResult::Refused; }),
     PortOpenFailure::Unreachable, "127.0.0.1:2217 refused the connection", 0},
    {"NoAnswerToConnect", kPort, With([](Behaviour& b) { b.connect = NetConnectResult::TimedOut; }),
     PortOpenFailure::Unreachable, "127.0.0.1:2217 did not answer within 5 s", 0},
    {"UnknownHost", "rfc2217://bench-pc.invalid:2000", With([](Behaviour& b) { b.connect = NetConnectResult::NoSuchHost; }),
     PortOpenFailure::Unreachable, "no host named bench-pc.invalid is known", 0},
    {"ComPortOptionRefused", kPort, With([](Behaviour& b) { b.agreesToComPort = false; }),
     PortOpenFailure::NotASerialPort, "refused the COM-PORT option", 0},
    {"PlainTcpListener", kPort, With([](Behaviour& b) { b.speaksTelnet = false; }), PortOpenFailure::NotASerialPort,
     "127.0.0.1:2217 does not speak Telnet within 3 s", Rfc2217PortBackend::kAnswerTimeoutMs},
    {"ListenerThatTalksSomethingElse", kPort,
     With([](Behaviour& b) { b.speaksTelnet = false; b.greetingText = "SSH-2.0-OpenSSH_9.2\r\n"; }),
     PortOpenFailure::NotASerialPort, "does not speak Telnet", Rfc2217PortBackend::kAnswerTimeoutMs},
    {"OtherBaudRate", kPort, With([](Behaviour& b) { b.baudAnswer = 9600; }), PortOpenFailure::SettingsRefused,
     "the server set 9600 baud instead of 115200 8N1", 0},
    {"EvenParity", kPort, With([](Behaviour& b) { b.parityAnswer = 3; }), PortOpenFailure::SettingsRefused,
     "the server set even parity instead", 0},
    {"HardwareFlowControl", kPort, With([](Behaviour& b) { b.flowAnswer = 3; }), PortOpenFailure::SettingsRefused,
     "the server set hardware flow control instead", 0},
    {"LineSettingsUnanswered", kPort, With([](Behaviour& b) { b.answersLineSettings = false; }),
     PortOpenFailure::SettingsRefused,
     "the server did not confirm the baud rate, 8 data bits, no parity, 1 stop bit within 3 s",
     Rfc2217PortBackend::kAnswerTimeoutMs},
    {"PortHeldByAnotherClient", kPort,
     With([](Behaviour& b) { b.greetingText = "Port already in use\r\n"; b.closesAfterGreeting = true; }),
     PortOpenFailure::Busy, "the server closed the connection: \"Port already in use\"", 0},
    {"ServerDeviceMissing", kPort,
     With([](Behaviour& b) {
         // The server hangs up just as in the case above, so only the text tells the two apart.
         // The note quotes it without its line ending.
         b.greetingText = "Device open failure: Value or file not found\r\n";
         b.closesAfterGreeting = true;
     }),
     PortOpenFailure::Other, "\"Device open failure: Value or file not found\"", 0},
    {"NoPortNumber", "rfc2217://127.0.0.1", {}, PortOpenFailure::Other, "the port number is missing", 0},
};

class Rfc2217OpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(Rfc2217OpenFailure, SaysWhyAndLeavesNothingOpen)
{
    const OpenFailureCase& c = GetParam();
    Bench bench(c.behaviour);
    EXPECT_FALSE(bench.backend->Open(c.port, 115200));
    EXPECT_EQ(bench.backend->LastOpenFailure(), c.failure);
    EXPECT_FALSE(bench.backend->IsOpen());
    // The fake stays connected after the server's side closes until the client calls Close(), so
    // this proves the backend let go of the connection itself.
    EXPECT_FALSE(bench.server->IsConnected());
    EXPECT_EQ(bench.clock.NowMs() - kStartMs, c.elapsedMs);
    const auto notes = TakeNotes(*bench.backend);
    EXPECT_TRUE(HasNote(notes, c.note)) << (notes.empty() ? "no note" : notes.back());
}

// The case's name becomes the test's name, so `name` has to be unique and may hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Servers, Rfc2217OpenFailure, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The serial line over the backend, as the engine sees it.
struct LineBench {
    explicit LineBench(Behaviour behaviour = {})
    {
        auto transport = std::make_unique<FakeServerTransport>(clock, behaviour);
        server = transport.get();
        auto backendOwner = std::make_unique<Rfc2217PortBackend>(clock, std::move(transport));
        backend = backendOwner.get();
        // The constructor opens the port, so the whole negotiation is over once this returns. The
        // line owns the backend and the backend owns the transport; `server` and `backend` only
        // point into them.
        line = std::make_unique<USerIO>(kPort, clock, std::move(backendOwner));
        line->TraceEnabled = true;
        // The callback holds `this`, so a LineBench must stay where it was built.
        line->OnTrace = [this](const char* text) { trace.emplace_back(text); };
        // Drops what opening sent, so that the tests see only their own traffic and waits.
        // `comPortCommands` is not cleared and still starts with the setup commands.
        server->rawFromClient.clear();
        server->waits = 0;
    }
    Bytes ReadAll()
    {
        clock.Advance(1);  // the pump runs once per tick
        Bytes bytes(line->Available());
        if (!bytes.empty()) {
            // Available() promised this many bytes, so a shorter read is an error.
            EXPECT_EQ(line->Read(bytes.data(), static_cast<uint32_t>(bytes.size())),
                      static_cast<int32_t>(bytes.size()));
        }
        return bytes;
    }
    ManualClock clock{kStartMs};
    FakeServerTransport* server = nullptr;
    Rfc2217PortBackend* backend = nullptr;
    std::unique_ptr<USerIO> line;
    std::vector<std::string> trace;
};

TEST(Rfc2217Line, DoublesEvery0xFFOnTheWayOut)
{
    LineBench bench;
    const Bytes block = {0x05, 0xFF, 0xFF, 0x00, 0x0D, 0xFF};
    // The six data bytes become nine on the wire, but the caller is told six: the count leaves out
    // the doubling.
    EXPECT_EQ(bench.line->Write(block.data(), 6), 6);
    EXPECT_EQ(bench.server->rawFromClient, (Bytes{0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0D, 0xFF, 0xFF}));
    EXPECT_EQ(bench.server->deviceReceived, block);
}

// A write the connection takes only in part: the count says how many data
// bytes went, and a 0xFF cut between its two halves is finished first thing
// in the next write, so the server's stream stays whole.
TEST(Rfc2217Line, ShortWriteCountsDataBytesAndKeepsTheStreamWhole)
{
    LineBench bench;
    const Bytes block = {0x01, 0xFF, 0x02};
    // The wire form is 01 FF FF 02, and the connection takes 01 FF. The limit holds for a single
    // Send, so the next write goes through whole.
    bench.server->sendLimit = 2;  // 01 FF | FF 02
    // The 0xFF counts as sent although its second half is still owed. 0x02 does not count and is
    // not kept either: sending it again is up to the caller.
    EXPECT_EQ(bench.line->Write(block.data(), 3), 2);
    const Bytes next = {0x03};
    // FF 03 goes out, but the owed half was counted in the write before, so this one reports 1.
    EXPECT_EQ(bench.line->Write(next.data(), 1), 1);
    EXPECT_EQ(bench.server->rawFromClient, (Bytes{0x01, 0xFF, 0xFF, 0x03}));
    EXPECT_EQ(bench.server->deviceReceived, (Bytes{0x01, 0xFF, 0x03}));
}

// A reply with 0xFF in it, a line-state notification between its bytes, an
// option request and a subnegotiation cut across two arrivals: the ring gets
// the reply bytes and nothing else, the server gets its answer.
TEST(Rfc2217Line, OnlyDataReachesTheRing)
{
    LineBench bench;
    const uint32_t now = bench.clock.NowMs();
    // Data 04, then FF FF for one data byte FF, then the start of a notification whose end comes
    // with the next arrival.
    bench.server->ServerSends({0x04, 0xFF, 0xFF, 0xFF, 0xFA, 0x2C, 0x6A}, now);
    // Ends the first notification, asks for option 0x18, brings data 0C and opens a second
    // notification that is cut off again.
    bench.server->ServerSends({0x60, 0xFF, 0xF0, 0xFF, 0xFD, 0x18, 0x0C, 0xFF, 0xFA, 0x2C, 0x6A}, now + 1);
    // Completes the second notification with the value 02, the one that is traced as an overrun
    // error, and ends with one more doubled FF.
    bench.server->ServerSends({0x02, 0xFF, 0xF0, 0xFF, 0xFF}, now + 2);
    // Each call moves the clock by 1 ms: the first finds two arrivals due, the second the last
    // one, and the third shows that nothing is left over.
    Bytes got = bench.ReadAll();
    Bytes more = bench.ReadAll();
    got.insert(got.end(), more.begin(), more.end());
    more = bench.ReadAll();
    got.insert(got.end(), more.begin(), more.end());
    EXPECT_EQ(got, (Bytes{0x04, 0xFF, 0x0C, 0xFF}));
    EXPECT_EQ(bench.server->rawFromClient, (Bytes{0xFF, telnet::kWont, 0x18}));  // DO TERMINAL-TYPE refused
    EXPECT_TRUE(HasNote(bench.trace, "rfc2217: the server's line reports overrun error"));
}

TEST(Rfc2217Line, WaitGoesOnThroughCommandsUntilDataComes)
{
    LineBench bench;
    const uint32_t start = bench.clock.NowMs();
    // This wakes the transport after 10 ms without bringing data, so the backend has to go back to
    // waiting for the time that remains.
    bench.server->ServerSends(ComPort({107, 0x10}), start + 10);  // a modem-state change
    bench.server->ServerSends({0x03, 0x0C, 0xF1}, start + 40);
    bench.line->WaitForInput(500, 3);
    EXPECT_EQ(bench.clock.NowMs() - start, 40u);
    EXPECT_EQ(bench.ReadAll(), (Bytes{0x03, 0x0C, 0xF1}));

    // Commands alone are no input: the wait takes its whole time.
    const uint32_t second = bench.clock.NowMs();
    bench.server->ServerSends(ComPort({107, 0x00}), second + 5);
    bench.line->WaitForInput(300, 3);
    EXPECT_EQ(bench.clock.NowMs() - second, 300u);
    // Counts the transport waits of both calls above; a loop that polled in small steps would
    // reach the same clock times but go far past this bound.
    EXPECT_LE(bench.server->waits, 6u) << "a wait that spins";
}

// A reply whose first byte comes alone: the wait stays for the rest as long
// as it takes on the server's line, so one pump reads the whole reply.
TEST(Rfc2217Line, WaitStaysForTheRestOfAReply)
{
    LineBench bench;
    const uint32_t start = bench.clock.NowMs();
    bench.server->ServerSends({0x03}, start + 10);
    bench.server->ServerSends({0x0C, 0xF1}, start + 11);
    EXPECT_EQ(bench.backend->WaitReadable(500, 3), PortReadiness::Readable);
    // Not 10, which would mean returning with the first byte alone, and not 500, which would mean
    // sitting out the timeout after the reply was complete.
    EXPECT_EQ(bench.clock.NowMs() - start, 11u);
    EXPECT_EQ(bench.ReadAll(), (Bytes{0x03, 0x0C, 0xF1}));
}

TEST(Rfc2217Line, LostConnectionIsAHungUpLineAndFailsWrites)
{
    LineBench bench;
    const uint32_t start = bench.clock.NowMs();
    bench.server->ServerSends({0x03}, start + 20);
    // Due at the same time as the byte. The fake keeps equal times in the order scheduled, so the
    // byte still comes first.
    bench.server->ServerCloses(start + 20);
    // Pending data goes before the hang-up: the first wait reports the byte, and only the next
    // one, with nothing left to read, reports HungUp.
    EXPECT_EQ(bench.backend->WaitReadable(2000, 3), PortReadiness::Readable);
    EXPECT_EQ(bench.ReadAll(), (Bytes{0x03}));  // what came before the close is kept
    EXPECT_EQ(bench.backend->WaitReadable(2000, 3), PortReadiness::HungUp);
    uint8_t byte = 0;
    EXPECT_EQ(bench.backend->ReadByte(byte), -1);
    const Bytes frame = {0x03, 0x09, 0xF4};
    // A write on a lost connection reports 0 bytes and does not throw.
    EXPECT_EQ(bench.line->Write(frame.data(), 3), 0);
    EXPECT_TRUE(bench.backend->ConnectionLost());
    // Run for the trace and not for its bytes, since the line has nothing more to give.
    bench.ReadAll();
    EXPECT_TRUE(HasNote(bench.trace, "rfc2217: the server closed the connection"));
}

TEST(Rfc2217Line, WritesWaitWhileTheServerPausesThem)
{
    LineBench bench;
    const uint32_t start = bench.clock.NowMs();
    bench.server->ServerSendsNow(ComPort({108}));      // FLOWCONTROL-SUSPEND
    bench.server->ServerSends(ComPort({109}), start + 30);  // FLOWCONTROL-RESUME
    // Lets the backend take in the pause before the write; the resume is not due yet.
    bench.ReadAll();
    const Bytes frame = {0x03, 0x09, 0xF4};
    EXPECT_EQ(bench.line->Write(frame.data(), 3), 3);
    // ReadAll() used the first millisecond, so the write itself waited 29 ms and went out as soon
    // as the resume arrived.
    EXPECT_EQ(bench.clock.NowMs() - start, 30u);
    EXPECT_EQ(bench.server->deviceReceived, frame);

    bench.server->ServerSendsNow(ComPort({108}));  // paused for good: the write times out
    bench.ReadAll();
    const uint32_t paused = bench.clock.NowMs();
    EXPECT_EQ(bench.line->Write(frame.data(), 3), 0);
    // With no resume coming, the write gives up exactly at the line's own timeout for three bytes,
    // not sooner and not after a second round of waiting.
    EXPECT_EQ(bench.clock.NowMs() - paused, bench.line->WriteTimeoutMs(3));
}

TEST(Rfc2217Line, AnswersTheServersSignatureRequest)
{
    LineBench bench;
    // Without a value, code 100 is a request for the client's signature.
    bench.server->ServerSendsNow(ComPort({100}));
    bench.ReadAll();
    ASSERT_FALSE(bench.server->comPortCommands.empty());
    // The setup commands come earlier in the list, so the answer is the last entry: the code 0,
    // then the text without a terminator.
    const Bytes& last = bench.server->comPortCommands.back();
    EXPECT_EQ(std::string(last.begin() + 1, last.end()), "Norvane Controller Updater");
    EXPECT_EQ(last[0], 0);
}

TEST(Rfc2217Line, PortOpenErrorCarriesTheBackendsReason)
{
    ManualClock clock{kStartMs};
    Behaviour behaviour;
    behaviour.connect = NetConnectResult::Refused;
    // Built by hand because the open fails inside the line's constructor, so a LineBench could not
    // be constructed.
    auto backend = std::make_unique<Rfc2217PortBackend>(clock, std::make_unique<FakeServerTransport>(clock, behaviour));
    try {
        USerIO line(kPort, clock, std::move(backend));
        FAIL() << "opened";
    } catch (const PortOpenError& error) {
        // The message stays the same for all reasons, so callers have to use Reason() to tell them
        // apart.
        EXPECT_STREQ(error.what(), "Could not open port");
        EXPECT_EQ(error.Reason(), PortOpenFailure::Unreachable);
    }
}

}  // namespace
}  // namespace norvane
