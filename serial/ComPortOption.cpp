/*
 * Builds the commands that set up a remote serial line and sorts what the server sends back.
 * AppendLineSetup writes the whole setup as one run of subnegotiations; TakeComPortCommand then
 * records each answer in a ComPortAnswers that the caller keeps, and CheckLineSettings and the two
 * list functions read that record. Nothing here sends, waits or keeps state between calls, so
 * answers may come in any order and the verdict can be asked for again after each one.
 */
#include "serial/ComPortOption.h"

namespace norvane {

namespace {

void AppendCommand(std::vector<uint8_t>& out, uint8_t code, std::initializer_list<uint8_t> value)
{
    std::vector<uint8_t> payload{code};
    payload.insert(payload.end(), value.begin(), value.end());
    AppendTelnetSubnegotiation(out, telnet::kOptionComPort, payload.data(), payload.size());
}

const char* ParityName(uint8_t parity)
{
    switch (parity) {
    case 1: return "no parity";
    case 2: return "odd parity";
    case 3: return "even parity";
    case 4: return "mark parity";
    case 5: return "space parity";
    default: return "an unknown parity";
    }
}

// The numbers are codes, not counts: 2 is two stop bits, but 3 is one and a half.
const char* StopSizeName(uint8_t stopSize)
{
    switch (stopSize) {
    case 1: return "1 stop bit";
    case 2: return "2 stop bits";
    case 3: return "1.5 stop bits";
    default: return "an unknown stop size";
    }
}

// Has no name for 1 (no flow control), because CheckLineSettings calls it only for other values.
const char* FlowName(uint8_t flow)
{
    switch (flow) {
    case 2: return "XON/XOFF flow control";
    case 3: return "hardware flow control";
    case 17: return "DCD flow control";
    case 18: return "DTR flow control";
    case 19: return "DSR flow control";
    default: return "an unknown flow control";
    }
}

void AddItem(std::string& list, const std::string& item)
{
    list += (list.empty() ? "" : ", ") + item;
}

}  // namespace

void AppendLineSetup(std::vector<uint8_t>& out, uint32_t baudRate)
{
    using namespace comport;
    // The rate goes out as four bytes, high byte first: 115200 is 0x0001C200 and is sent as 00 01
    // C2 00. TakeComPortCommand puts the answer together in the same order.
    AppendCommand(out, kSetBaudRate,
                  {static_cast<uint8_t>(baudRate >> 24), static_cast<uint8_t>(baudRate >> 16),
                   static_cast<uint8_t>(baudRate >> 8), static_cast<uint8_t>(baudRate)});
    AppendCommand(out, kSetDataSize, {kDataBits8});
    AppendCommand(out, kSetParity, {kParityNone});
    AppendCommand(out, kSetStopSize, {kStopBits1});
    // Flow control, DTR and RTS share one command code, so each needs a command of its own, and
    // their answers can be told apart only by value.
    AppendCommand(out, kSetControl, {kControlNoFlow});
    AppendCommand(out, kSetControl, {kControlDtrOff});
    AppendCommand(out, kSetControl, {kControlRtsOff});
    // Asks for the same five bits that DescribeLineStateErrors can name; a bit added to one
    // belongs in the other too.
    AppendCommand(out, kSetLineStateMask, {kLineStateErrors});
    AppendCommand(out, kSetModemStateMask, {0});
    AppendCommand(out, kPurgeData, {kPurgeBoth});
}

// Commands that need no value byte, and the four-byte baud rate, are settled first; the rest pass
// one common length check. `value` is written only after that check, so for Suspend, Resume, a
// signature, a purge or baud answer, or a short command it keeps what the caller had in it.
ComPortEvent TakeComPortCommand(const TelnetCommand& command, ComPortAnswers& answers, uint8_t& value)
{
    using namespace comport;
    // An empty payload has to be turned away here: below, payload[0] is read and 1 is taken from
    // the unsigned length, which would wrap at 0.
    if (command.kind != TelnetCommand::Kind::Subnegotiation || command.option != telnet::kOptionComPort ||
        command.payloadBytes == 0) {
        return ComPortEvent::Ignored;
    }
    const uint8_t code = command.payload[0];
    const uint8_t* data = command.payload.data() + 1;
    const size_t dataBytes = command.payloadBytes - 1u;
    // An empty signature command is a request for ours; one with text carries the server's own and
    // needs no reaction.
    if (code == kServerOffset + kSignature) {
        return dataBytes == 0 ? ComPortEvent::SignatureRequest : ComPortEvent::Ignored;
    }
    if (code == kServerOffset + kFlowControlSuspend) return ComPortEvent::Suspend;
    if (code == kServerOffset + kFlowControlResume) return ComPortEvent::Resume;
    // The purge counts as answered whatever value comes with it, even none.
    if (code == kServerOffset + kPurgeData) {
        answers.purgeAnswered = true;
        return ComPortEvent::Answer;
    }
    if (code == kServerOffset + kSetBaudRate) {
        // A short answer leaves baudAnswered unset, so the verdict stays Pending instead of
        // judging a half-read rate.
        if (dataBytes < 4) return ComPortEvent::Ignored;
        answers.baudAnswered = true;
        answers.baudRate = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
                           static_cast<uint32_t>(data[2]) << 8 | data[3];
        return ComPortEvent::Answer;
    }
    if (dataBytes < 1) return ComPortEvent::Ignored;
    value = data[0];
    // The subtraction is done in int, so a code below 100 turns negative and ends in the default
    // case: 3 gives -97 and is not taken for a parity answer.
    switch (code - kServerOffset) {
    case kSetDataSize:
        answers.dataSizeAnswered = true;
        answers.dataSize = value;
        return ComPortEvent::Answer;
    case kSetParity:
        answers.parityAnswered = true;
        answers.parity = value;
        return ComPortEvent::Answer;
    case kSetStopSize:
        answers.stopSizeAnswered = true;
        answers.stopSize = value;
        return ComPortEvent::Answer;
    case kSetControl:
        // The value alone decides which of the three records an answer belongs to. A later answer
        // for the same setting replaces the earlier one.
        if (value == kControlDtrOn || value == kControlDtrOff) {
            answers.dtrAnswered = true;
            answers.dtrOff = value == kControlDtrOff;
        } else if (value == kControlRtsOn || value == kControlRtsOff) {
            answers.rtsAnswered = true;
            answers.rtsOff = value == kControlRtsOff;
        } else if (value == kControlNoFlow || value == 2 || value == 3 || (value >= 17 && value <= 19)) {
            answers.flowAnswered = true;
            answers.flow = value;
        }
        return ComPortEvent::Answer;
    case kNotifyLineState:
        return ComPortEvent::LineState;
    case kNotifyModemState:
        return ComPortEvent::ModemState;
    default:
        return ComPortEvent::Ignored;
    }
}

// One wrong answer refuses the line at once, even while others are outstanding: with 115200 asked
// for and only 9600 answered, the result is Refused with "9600 baud".
LineVerdict CheckLineSettings(const ComPortAnswers& answers, uint32_t baudRate, std::string& problem)
{
    using namespace comport;
    problem.clear();
    if (answers.baudAnswered && answers.baudRate != baudRate) {
        AddItem(problem, std::to_string(answers.baudRate) + " baud");
    }
    if (answers.dataSizeAnswered && answers.dataSize != kDataBits8) {
        AddItem(problem, std::to_string(answers.dataSize) + " data bits");
    }
    if (answers.parityAnswered && answers.parity != kParityNone) {
        AddItem(problem, ParityName(answers.parity));
    }
    if (answers.stopSizeAnswered && answers.stopSize != kStopBits1) {
        AddItem(problem, StopSizeName(answers.stopSize));
    }
    // Flow control can refuse the line but not hold it up: UnansweredLineSettings leaves it out,
    // so a server silent about it can still be Confirmed.
    if (answers.flowAnswered && answers.flow != kControlNoFlow) {
        AddItem(problem, FlowName(answers.flow));
    }
    if (!problem.empty()) {
        return LineVerdict::Refused;
    }
    return UnansweredLineSettings(answers).empty() ? LineVerdict::Confirmed : LineVerdict::Pending;
}

std::string UnansweredLineSettings(const ComPortAnswers& answers)
{
    std::string list;
    if (!answers.baudAnswered) AddItem(list, "the baud rate");
    if (!answers.dataSizeAnswered) AddItem(list, "8 data bits");
    if (!answers.parityAnswered) AddItem(list, "no parity");
    if (!answers.stopSizeAnswered) AddItem(list, "1 stop bit");
    return list;
}

// DTR or RTS answered as "on" is listed just like one without an answer. A wrong flow control
// value is not listed, since CheckLineSettings already refuses it.
std::string UnconfirmedOptionalSettings(const ComPortAnswers& answers)
{
    std::string list;
    if (!answers.flowAnswered) AddItem(list, "no flow control");
    if (!answers.dtrAnswered || !answers.dtrOff) AddItem(list, "DTR off");
    if (!answers.rtsAnswered || !answers.rtsOff) AddItem(list, "RTS off");
    if (!answers.purgeAnswered) AddItem(list, "the purge of its buffers");
    return list;
}

// Bits outside the five tested are passed over, so 0x0A gives "framing error, overrun error" and
// 0x01 gives an empty string.
std::string DescribeLineStateErrors(uint8_t lineState)
{
    std::string list;
    if (lineState & 0x80) AddItem(list, "time-out error");
    if (lineState & 0x10) AddItem(list, "break");
    if (lineState & 0x08) AddItem(list, "framing error");
    if (lineState & 0x04) AddItem(list, "parity error");
    if (lineState & 0x02) AddItem(list, "overrun error");
    return list;
}

}  // namespace norvane
