#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvane {

// Telnet framing (RFC 854/855) as a serial port server speaks it: data bytes
// with 0xFF doubled, and commands that begin with IAC (0xFF).
namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kOptionBinary = 0;
inline constexpr uint8_t kOptionSuppressGoAhead = 3;
inline constexpr uint8_t kOptionComPort = 44;  // RFC 2217
}  // namespace telnet

// One command taken out of the received stream.
struct TelnetCommand {
    enum class Kind : uint8_t {
        Option,          // IAC WILL/WONT/DO/DONT <option>
        Subnegotiation,  // IAC SB <option> <payload> IAC SE
        Other,           // IAC <verb>: NOP, GA, DM, BRK and the like
    };
    static constexpr size_t kMaxPayloadBytes = 64;

    Kind kind = Kind::Other;
    uint8_t verb = 0;    // WILL/WONT/DO/DONT, SB, or the other command's code
    uint8_t option = 0;  // Option and Subnegotiation only
    // Subnegotiation payload with IAC IAC taken as one 0xFF; at most
    // kMaxPayloadBytes are kept, `truncated` says when more came.
    std::array<uint8_t, kMaxPayloadBytes> payload{};
    uint8_t payloadBytes = 0;
    bool truncated = false;
};

// Receives what the decoder finds. Data comes in runs of plain bytes.
class TelnetSink {
public:
    virtual ~TelnetSink() = default;
    virtual void OnData(const uint8_t* bytes, size_t count) = 0;
    virtual void OnCommand(const TelnetCommand& command) = 0;
};

// Splits a received byte stream into data and commands. The state lives on
// between calls, so a command, an IAC IAC pair or a subnegotiation may be cut
// anywhere between two reads. Never reads outside the given bytes and never
// grows: a subnegotiation longer than its payload limit is cut short.
class TelnetDecoder {
public:
    void Feed(const uint8_t* bytes, size_t count, TelnetSink& sink);
    // True while a command or subnegotiation is begun but not complete.
    bool InsideCommand() const { return state_ != State::Data; }
    // Subnegotiations that ended without IAC SE (another command cut them off).
    uint32_t AbandonedSubnegotiations() const { return abandoned_; }

private:
    enum class State : uint8_t { Data, Iac, OptionByte, SbOption, SbData, SbIac };
    void AfterIac(uint8_t byte, TelnetSink& sink);

    State state_ = State::Data;
    TelnetCommand pending_;
    uint32_t abandoned_ = 0;
};

// Appends `count` data bytes to `out` with every 0xFF doubled.
void AppendTelnetData(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count);
// IAC <verb> <option>.
void AppendTelnetOption(std::vector<uint8_t>& out, uint8_t verb, uint8_t option);
// IAC SB <option> <payload, 0xFF doubled> IAC SE.
void AppendTelnetSubnegotiation(std::vector<uint8_t>& out, uint8_t option, const uint8_t* payload, size_t count);

}  // namespace norvane
