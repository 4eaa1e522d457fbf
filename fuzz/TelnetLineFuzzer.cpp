// libFuzzer target for a port on an RFC 2217 server: what the server sends
// goes through the network backend's Telnet decoder into the USerIO ring and
// the reply reader, checked against a plain reference. After an agreed line
// setup, the input gives chunks of the server's stream: reply frames (good
// or with a bad checksum) and fill zeros with every 0xFF doubled and Telnet
// commands (option requests, COM-PORT notifications and subnegotiations,
// other commands) put between their bytes, or raw bytes of any kind. The
// socket hands the stream over in pieces of a fuzzed size.
//
// The reference decodes the whole stream so far by looking ahead (stopping
// before a command that is not complete), a different way from the decoder's
// state machine; the reply reader must give exactly the frames the plain
// reader in tests/support/ReferenceReader.h finds in the reference's data.
// Nothing the server sends may make the client send data to the device.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FakePortBackend.h"
#include "fuzz/FuzzCheck.h"
#include "protocol/ReplyReader.h"
#include "serial/ComPortOption.h"
#include "serial/NetTransport.h"
#include "serial/Rfc2217PortBackend.h"
#include "serial/TelnetCodec.h"
#include "serial/USerIO.h"
#include "tests/support/ReferenceReader.h"

using namespace norvane;
using namespace norvane::fuzz;
using namespace norvane::test;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxChunks = 64;
constexpr size_t kMaxRawChunkBytes = 300;
constexpr size_t kMaxSubnegotiationBytes = 80;

// The server: the agreed setup first, then whatever the test appends.
class ScriptedServer final : public NetTransport {
public:
    explicit ScriptedServer(SteppingClock& clock) : clock_(clock) {}

    Bytes toClient;        // not yet received
    Bytes fromClient;      // everything the client sent
    size_t pieceBytes = 1; // the most one Receive hands over

    NetConnectResult Connect(const std::string&, uint16_t, uint32_t) override
    {
        connected_ = true;
        AppendTelnetOption(toClient, telnet::kDo, telnet::kOptionComPort);
        const Bytes answers[] = {{101, 0x00, 0x01, 0xC2, 0x00}, {102, 8}, {103, 1}, {104, 1},
                                 {105, 1}, {105, 9}, {105, 12}, {112, 3}};
        for (const Bytes& answer : answers) {
            AppendTelnetSubnegotiation(toClient, telnet::kOptionComPort, answer.data(), answer.size());
        }
        return NetConnectResult::Connected;
    }
    bool IsConnected() const override { return connected_; }
    void Close() override { connected_ = false; }
    int32_t Send(const uint8_t* bytes, int32_t count, uint32_t) override
    {
        fromClient.insert(fromClient.end(), bytes, bytes + count);
        return count;
    }
    int32_t Receive(uint8_t* dest, int32_t capacity) override
    {
        Check(dest != nullptr && capacity > 0);
        const size_t count = std::min({toClient.size(), pieceBytes, static_cast<size_t>(capacity)});
        std::memcpy(dest, toClient.data(), count);
        toClient.erase(toClient.begin(), toClient.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<int32_t>(count);
    }
    NetReadiness WaitReadable(uint32_t timeoutMs) override
    {
        if (!toClient.empty()) return NetReadiness::Readable;
        clock_.SleepMs(timeoutMs);
        return NetReadiness::TimedOut;
    }

private:
    SteppingClock& clock_;
    bool connected_ = false;
};

// A Telnet command a server may send between data bytes.
Bytes MakeCommand(FuzzedDataProvider& input)
{
    Bytes command;
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        AppendTelnetOption(command, input.ConsumeIntegralInRange<uint8_t>(telnet::kWill, telnet::kDont),
                           input.ConsumeIntegral<uint8_t>());
        break;
    case 1: {  // a COM-PORT subnegotiation: notifications, answers, flow control
        Bytes payload = {input.ConsumeIntegralInRange<uint8_t>(100, 112)};
        const Bytes value = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 6));
        payload.insert(payload.end(), value.begin(), value.end());
        AppendTelnetSubnegotiation(command, telnet::kOptionComPort, payload.data(), payload.size());
        break;
    }
    case 2: {  // any other subnegotiation, longer than the decoder keeps
        const Bytes payload =
            input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, kMaxSubnegotiationBytes));
        AppendTelnetSubnegotiation(command, input.ConsumeIntegral<uint8_t>(), payload.data(), payload.size());
        break;
    }
    default:  // NOP, data mark, GA and the like, or a stray SE
        command = {telnet::kIac, input.ConsumeIntegralInRange<uint8_t>(telnet::kSe, 249)};
        break;
    }
    return command;
}

// Line bytes with 0xFF doubled and commands between them.
Bytes EncodeWithCommands(FuzzedDataProvider& input, const Bytes& data)
{
    Bytes stream;
    for (uint8_t byte : data) {
        if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
            const Bytes command = MakeCommand(input);
            stream.insert(stream.end(), command.begin(), command.end());
        }
        AppendTelnetData(stream, &byte, 1);
    }
    return stream;
}

Bytes MakeChunk(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, kMaxRawChunkBytes));
    case 1:
    case 2: {
        Bytes frame = MakeFrame(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 253)));
        if (input.ConsumeBool()) {
            frame.back() = static_cast<uint8_t>(frame.back() + input.ConsumeIntegralInRange<int>(1, 255));
        }
        return EncodeWithCommands(input, frame);
    }
    default:
        return EncodeWithCommands(input, Bytes(input.ConsumeIntegralInRange<size_t>(1, 40), 0));
    }
}

// Decodes `stream` from `at` by looking ahead: data bytes into `data`,
// commands skipped. Returns where it stopped: the end, or the start of a
// command that is not complete yet.
size_t ReferenceDecode(const Bytes& stream, size_t at, std::deque<uint8_t>& data)
{
    const size_t n = stream.size();
    while (at < n) {
        if (stream[at] != telnet::kIac) {
            data.push_back(stream[at++]);
            continue;
        }
        if (at + 1 >= n) return at;
        const uint8_t verb = stream[at + 1];
        if (verb == telnet::kIac) {
            data.push_back(telnet::kIac);
            at += 2;
        } else if (verb >= telnet::kWill && verb <= telnet::kDont) {
            if (at + 2 >= n) return at;
            at += 3;
        } else if (verb == telnet::kSb) {
            // The payload runs to IAC SE; IAC IAC is payload; IAC and anything
            // else cuts it off, and that IAC starts the next command.
            size_t scan = at + 3;
            for (;;) {
                if (scan >= n || (stream[scan] == telnet::kIac && scan + 1 >= n)) return at;
                if (stream[scan] != telnet::kIac) {
                    ++scan;
                } else if (stream[scan + 1] == telnet::kIac) {
                    scan += 2;
                } else {
                    at = stream[scan + 1] == telnet::kSe ? scan + 2 : scan;
                    break;
                }
            }
        } else {
            at += 2;
        }
    }
    return at;
}

// The client's output must be Telnet commands only.
class DataCounter final : public TelnetSink {
public:
    size_t dataBytes = 0;
    void OnData(const uint8_t*, size_t count) override { dataBytes += count; }
    void OnCommand(const TelnetCommand&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider input(bytes, size);
    SteppingClock clock;  // every reading is a new tick, so every query pumps
    auto serverOwner = std::make_unique<ScriptedServer>(clock);
    ScriptedServer& server = *serverOwner;
    server.pieceBytes = 1 + input.ConsumeIntegralInRange<size_t>(0, 600);
    auto backend = std::make_unique<Rfc2217PortBackend>(clock, std::move(serverOwner));
    USerIO line("rfc2217://127.0.0.1:2217", clock, std::move(backend));
    const size_t setupBytes = server.fromClient.size();

    Bytes stream;
    size_t decodedUpTo = 0;
    std::deque<uint8_t> reference;
    auto reply = std::make_unique<uint8_t[]>(kReplyBufferBytes);  // exactly: a byte past it is caught
    for (size_t chunk = 0; chunk < kMaxChunks && input.remaining_bytes() > 0; ++chunk) {
        const Bytes piece = MakeChunk(input);
        stream.insert(stream.end(), piece.begin(), piece.end());
        server.toClient.insert(server.toClient.end(), piece.begin(), piece.end());
        decodedUpTo = ReferenceDecode(stream, decodedUpTo, reference);
        for (;;) {
            const uint32_t got = ReadReply(line, reply.get());
            Check(server.toClient.empty());  // the pump took everything there was
            const size_t unreadBefore = reference.size();
            const auto expected = ReferenceReadFrame(reference);
            if (expected) {
                Check(got == expected->size());
                Check(std::memcmp(reply.get(), expected->data(), got) == 0);
            } else {
                Check(got == 0);
            }
            Check(line.Available() == reference.size());
            if (reference.size() == unreadBefore) {
                break;
            }
        }
        for (size_t i = 0; i < reference.size(); ++i) {
            Check(line.Peek(static_cast<int32_t>(i)) == reference[i]);
        }
    }

    DataCounter counter;
    TelnetDecoder decoder;
    decoder.Feed(server.fromClient.data() + setupBytes, server.fromClient.size() - setupBytes, counter);
    Check(counter.dataBytes == 0);
    return 0;
}
