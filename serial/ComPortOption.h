#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/TelnetCodec.h"

namespace norvane {

// The Telnet COM-PORT option (RFC 2217): commands the client sends inside
// IAC SB 44 ... IAC SE, and the server's answers (the same code plus 100).
namespace comport {
inline constexpr uint8_t kSignature = 0;
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kFlowControlSuspend = 8;
inline constexpr uint8_t kFlowControlResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

inline constexpr uint8_t kDataBits8 = 8;
inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kStopBits1 = 1;
inline constexpr uint8_t kControlNoFlow = 1;  // outbound, or both directions
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRtsOn = 11;
inline constexpr uint8_t kControlRtsOff = 12;
inline constexpr uint8_t kPurgeBoth = 3;
// Line-state bits worth a note: break, framing, parity and overrun errors, time-out.
inline constexpr uint8_t kLineStateErrors = 0x80 | 0x10 | 0x08 | 0x04 | 0x02;
}  // namespace comport

// What the server has answered to the line setup so far.
struct ComPortAnswers {
    bool baudAnswered = false;
    uint32_t baudRate = 0;
    bool dataSizeAnswered = false;
    uint8_t dataSize = 0;
    bool parityAnswered = false;
    uint8_t parity = 0;
    bool stopSizeAnswered = false;
    uint8_t stopSize = 0;
    bool flowAnswered = false;
    uint8_t flow = 0;       // the outbound flow control value the server reported
    bool dtrAnswered = false;
    bool dtrOff = false;
    bool rtsAnswered = false;
    bool rtsOff = false;
    bool purgeAnswered = false;
};

// Appends the line setup for `baudRate` 8N1: no flow control, DTR and RTS
// off, line-state errors reported and modem-state changes not, both of the
// server's buffers purged.
void AppendLineSetup(std::vector<uint8_t>& out, uint32_t baudRate);

// What one COM-PORT subnegotiation from the server is.
enum class ComPortEvent {
    Answer,            // an answer to the setup, recorded in the answers
    LineState,         // NOTIFY-LINESTATE; `value` holds the state
    ModemState,        // NOTIFY-MODEMSTATE; `value` holds the state
    Suspend,           // FLOWCONTROL-SUSPEND: stop sending
    Resume,            // FLOWCONTROL-RESUME
    SignatureRequest,  // the server asks for the client's signature
    Ignored,           // anything else (a signature, a mask answer, a short or unknown command)
};

// Reads a server subnegotiation of the COM-PORT option into `answers`.
ComPortEvent TakeComPortCommand(const TelnetCommand& command, ComPortAnswers& answers, uint8_t& value);

enum class LineVerdict { Pending, Confirmed, Refused };

// Whether the answers confirm `baudRate` 8N1 (and, when answered, no flow
// control). Refused: `problem` says what the server answered instead.
LineVerdict CheckLineSettings(const ComPortAnswers& answers, uint32_t baudRate, std::string& problem);
// The line settings still without an answer ("8 data bits, no parity"); empty when none.
std::string UnansweredLineSettings(const ComPortAnswers& answers);
// The optional settings without a (matching) answer ("DTR off, RTS off"); empty when none.
std::string UnconfirmedOptionalSettings(const ComPortAnswers& answers);
// "framing error, overrun error" for the error bits of a line state.
std::string DescribeLineStateErrors(uint8_t lineState);

}  // namespace norvane
