#pragma once

// A port server behind the NetTransport seam, on a hand-driven clock: it
// answers the client's Telnet negotiation and line setup the way the test
// chooses (by default like ser2net in front of a pseudo-terminal: everything
// but DTR and RTS confirmed), keeps the data the client sent (un-doubled) as
// the bytes its device received, and sends what the test schedules. A wait
// with nothing due moves the clock to the next scheduled arrival or to the
// end of the wait.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "serial/ComPortOption.h"
#include "serial/NetTransport.h"
#include "serial/TelnetCodec.h"
#include "tests/support/ManualClock.h"

namespace norvane::test {

class FakeServerTransport final : public NetTransport, private TelnetSink {
public:
    using Bytes = std::vector<uint8_t>;

    struct Behaviour {
        NetConnectResult connect = NetConnectResult::Connected;
        bool speaksTelnet = true;          // false: a plain TCP listener
        bool agreesToComPort = true;       // false: DONT COM-PORT
        bool answersLineSettings = true;
        bool answersModemLines = false;    // ser2net on a pty leaves DTR and RTS unanswered
        uint32_t baudAnswer = 0;           // 0: the rate asked for
        uint8_t parityAnswer = 0;          // 0: the parity asked for
        uint8_t flowAnswer = 0;            // 0: the flow control asked for
        std::string greetingText;          // sent after the greeting (a banner, a refusal)
        bool closesAfterGreeting = false;  // ser2net's "Port already in use"
    };

    FakeServerTransport(ManualClock& clock, Behaviour behaviour) : clock_(clock), behaviour_(behaviour) {}

    // What the test looks at.
    Bytes deviceReceived;                  // data the client sent, 0xFF un-doubled
    Bytes rawFromClient;                   // everything the client sent
    std::vector<Bytes> comPortCommands;    // each IAC SB 44 payload the client sent
    std::vector<std::pair<uint8_t, uint8_t>> optionsFromClient;  // verb, option
    int32_t sendLimit = -1;                // >= 0: Send takes at most this many bytes, once
    bool closed = false;                   // the client closed the connection
    uint32_t connectAttempts = 0;

    // Schedules `bytes` to reach the client at clock time `atMs`.
    void ServerSends(Bytes bytes, uint32_t atMs) { Schedule({atMs, std::move(bytes), false}); }
    void ServerSendsNow(Bytes bytes) { ServerSends(std::move(bytes), clock_.NowMs()); }
    // The server closes the connection at `atMs`, after what it sent before.
    void ServerCloses(uint32_t atMs) { Schedule({atMs, {}, true}); }

    NetConnectResult Connect(const std::string& host, uint16_t port, uint32_t) override
    {
        ++connectAttempts;
        host_ = host;
        port_ = port;
        if (behaviour_.connect != NetConnectResult::Connected) return behaviour_.connect;
        connected_ = true;
        closed = false;
        if (behaviour_.speaksTelnet) {
            // ser2net's greeting: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT.
            ServerSendsNow({0xFF, 0xFB, 3, 0xFF, 0xFD, 3, 0xFF, 0xFB, 1, 0xFF, 0xFE, 1, 0xFF, 0xFD, 0, 0xFF, 0xFB, 0,
                            0xFF, static_cast<uint8_t>(behaviour_.agreesToComPort ? 0xFD : 0xFE), 44});
        }
        if (!behaviour_.greetingText.empty()) {
            ServerSendsNow(Bytes(behaviour_.greetingText.begin(), behaviour_.greetingText.end()));
        }
        if (behaviour_.closesAfterGreeting) ServerCloses(clock_.NowMs());
        return NetConnectResult::Connected;
    }
    bool IsConnected() const override { return connected_; }
    void Close() override
    {
        if (connected_) closed = true;
        connected_ = false;
    }

    int32_t Send(const uint8_t* bytes, int32_t count, uint32_t) override
    {
        if (!connected_ || peerClosed_) return 0;
        int32_t taken = count;
        if (sendLimit >= 0) {
            taken = std::min(count, sendLimit);
            sendLimit = -1;
        }
        rawFromClient.insert(rawFromClient.end(), bytes, bytes + taken);
        decoder_.Feed(bytes, static_cast<size_t>(taken), *this);
        return taken;
    }

    int32_t Receive(uint8_t* dest, int32_t capacity) override
    {
        if (!connected_) return -1;
        Deliver();
        if (ready_.empty()) return peerClosed_ ? -1 : 0;
        int32_t got = 0;
        while (got < capacity && !ready_.empty()) {
            dest[got++] = ready_.front();
            ready_.pop_front();
        }
        return got;
    }

    NetReadiness WaitReadable(uint32_t timeoutMs) override
    {
        ++waits;
        Deliver();
        if (!ready_.empty() || peerClosed_ || !connected_) return NetReadiness::Readable;
        const uint32_t now = clock_.NowMs();
        uint32_t next = now + timeoutMs;
        for (const Arrival& arrival : scheduled_) {
            if (arrival.atMs - now < next - now) next = arrival.atMs;
        }
        clock_.Set(next);
        Deliver();
        return !ready_.empty() || peerClosed_ ? NetReadiness::Readable : NetReadiness::TimedOut;
    }

    uint32_t waits = 0;

private:
    struct Arrival {
        uint32_t atMs;
        Bytes bytes;
        bool close;
    };

    // Keeps arrivals in time order; equal times in the order scheduled.
    void Schedule(Arrival arrival)
    {
        auto at = scheduled_.begin();
        while (at != scheduled_.end() && static_cast<int32_t>(at->atMs - arrival.atMs) <= 0) ++at;
        scheduled_.insert(at, std::move(arrival));
    }

    // Moves what is due by now to the client's side, in scheduled order.
    void Deliver()
    {
        const uint32_t now = clock_.NowMs();
        while (!scheduled_.empty() && static_cast<int32_t>(now - scheduled_.front().atMs) >= 0) {
            Arrival arrival = std::move(scheduled_.front());
            scheduled_.pop_front();
            ready_.insert(ready_.end(), arrival.bytes.begin(), arrival.bytes.end());
            if (arrival.close) peerClosed_ = true;
        }
    }

    void OnData(const uint8_t* bytes, size_t count) override
    {
        deviceReceived.insert(deviceReceived.end(), bytes, bytes + count);
    }

    void OnCommand(const TelnetCommand& command) override
    {
        if (command.kind == TelnetCommand::Kind::Option) {
            optionsFromClient.emplace_back(command.verb, command.option);
            return;
        }
        if (command.kind != TelnetCommand::Kind::Subnegotiation || command.option != 44) return;
        comPortCommands.emplace_back(command.payload.begin(), command.payload.begin() + command.payloadBytes);
        if (command.payloadBytes == 0 || !behaviour_.speaksTelnet) return;
        Answer(command.payload[0], Bytes(command.payload.begin() + 1, command.payload.begin() + command.payloadBytes));
    }

    void Answer(uint8_t code, Bytes value)
    {
        const bool lineSetting = code >= comport::kSetBaudRate && code <= comport::kSetStopSize;
        if (lineSetting && !behaviour_.answersLineSettings) return;
        if (code == comport::kSetBaudRate && behaviour_.baudAnswer != 0) {
            const uint32_t rate = behaviour_.baudAnswer;
            value = {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
                     static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)};
        }
        if (code == comport::kSetParity && behaviour_.parityAnswer != 0) value = {behaviour_.parityAnswer};
        if (code == comport::kSetControl && !value.empty()) {
            const bool modemLine = value[0] >= comport::kControlDtrOn && value[0] <= comport::kControlRtsOff;
            if (modemLine && !behaviour_.answersModemLines) return;
            if (value[0] == comport::kControlNoFlow && behaviour_.flowAnswer != 0) value = {behaviour_.flowAnswer};
        }
        Bytes payload{static_cast<uint8_t>(code + comport::kServerOffset)};
        payload.insert(payload.end(), value.begin(), value.end());
        Bytes frame;
        AppendTelnetSubnegotiation(frame, 44, payload.data(), payload.size());
        ServerSendsNow(std::move(frame));
    }

    ManualClock& clock_;
    Behaviour behaviour_;
    TelnetDecoder decoder_;
    std::deque<Arrival> scheduled_;
    std::deque<uint8_t> ready_;
    bool connected_ = false;
    bool peerClosed_ = false;
    std::string host_;
    uint16_t port_ = 0;
};

}  // namespace norvane::test
