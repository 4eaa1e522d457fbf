/*
 * Converts between raw Telnet bytes and their meaning, in both directions. Feed runs a state
 * machine over each received chunk, handing plain data and finished commands to the sink in stream
 * order, while AfterIac decides what the byte after an IAC begins. The Append functions build
 * outgoing bytes at the end of a caller's buffer and keep no state.
 */
#include "serial/TelnetCodec.h"

namespace norvane {

void TelnetDecoder::Feed(const uint8_t* bytes, size_t count, TelnetSink& sink)
{
    size_t runStart = 0;  // first byte of the current run of plain data
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (state_) {
        case State::Data:
            if (byte != telnet::kIac) {
                continue;  // plain data stays in the run
            }
            if (i > runStart) {
                sink.OnData(bytes + runStart, i - runStart);
            }
            state_ = State::Iac;
            break;
        case State::Iac:
            AfterIac(byte, sink);
            break;
        case State::OptionByte:
            pending_.option = byte;
            sink.OnCommand(pending_);
            state_ = State::Data;
            break;
        case State::SbOption:
            pending_.option = byte;
            state_ = State::SbData;
            break;
        case State::SbData:
            if (byte == telnet::kIac) {
                state_ = State::SbIac;
            } else if (pending_.payloadBytes < TelnetCommand::kMaxPayloadBytes) {
                pending_.payload[pending_.payloadBytes++] = byte;
            } else {
                // Surplus bytes are dropped but still parsed, so the closing IAC SE is found and
                // the stream stays in step.
                pending_.truncated = true;
            }
            break;
        case State::SbIac:
            if (byte == telnet::kIac) {
                if (pending_.payloadBytes < TelnetCommand::kMaxPayloadBytes) {
                    pending_.payload[pending_.payloadBytes++] = byte;
                } else {
                    pending_.truncated = true;
                }
                state_ = State::SbData;
            } else if (byte == telnet::kSe) {
                sink.OnCommand(pending_);
                state_ = State::Data;
            } else {
                // A command inside a subnegotiation: the subnegotiation is
                // broken off and the command counts as itself.
                ++abandoned_;
                // AfterIac resets pending_, so the unfinished payload never reaches the sink. In
                // IAC SB 44 1 IAC WILL 0, only the WILL for option 0 is delivered.
                AfterIac(byte, sink);
            }
            break;
        }
        // Reached only for framing bytes, since plain data continues past it. For 'A' 0xFF 0xFF
        // 'B' the sink gets 'A', then one 0xFF from AfterIac, then 'B'.
        runStart = i + 1;
    }
    // The rest of the run goes out now, because the decoder keeps no data bytes between calls.
    if (state_ == State::Data && count > runStart) {
        sink.OnData(bytes + runStart, count - runStart);
    }
}

void TelnetDecoder::AfterIac(uint8_t byte, TelnetSink& sink)
{
    // Starts from a blank command so no payload or truncation mark carries over from the previous
    // one.
    pending_ = TelnetCommand{};
    pending_.verb = byte;
    switch (byte) {
    case telnet::kIac: {
        const uint8_t data = telnet::kIac;
        sink.OnData(&data, 1);
        state_ = State::Data;
        return;
    }
    case telnet::kWill:
    case telnet::kWont:
    case telnet::kDo:
    case telnet::kDont:
        pending_.kind = TelnetCommand::Kind::Option;
        state_ = State::OptionByte;
        return;
    case telnet::kSb:
        pending_.kind = TelnetCommand::Kind::Subnegotiation;
        state_ = State::SbOption;
        return;
    case telnet::kSe:
        state_ = State::Data;  // an SE outside a subnegotiation means nothing
        return;
    default:
        pending_.kind = TelnetCommand::Kind::Other;
        sink.OnCommand(pending_);
        state_ = State::Data;
        return;
    }
}

void AppendTelnetData(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == telnet::kIac) {
            out.push_back(telnet::kIac);
        }
    }
}

void AppendTelnetOption(std::vector<uint8_t>& out, uint8_t verb, uint8_t option)
{
    out.push_back(telnet::kIac);
    out.push_back(verb);
    out.push_back(option);
}

void AppendTelnetSubnegotiation(std::vector<uint8_t>& out, uint8_t option, const uint8_t* payload, size_t count)
{
    out.push_back(telnet::kIac);
    out.push_back(telnet::kSb);
    out.push_back(option);
    // Only the payload is doubled; a lone 0xFF in it would read as the start of a command and
    // break off the subnegotiation.
    AppendTelnetData(out, payload, count);
    out.push_back(telnet::kIac);
    out.push_back(telnet::kSe);
}

}  // namespace norvane
