#include "serial/Rfc2217PortBackend.h"

#include <algorithm>
#include <cctype>

namespace norvane {

namespace {

constexpr const char* kNotePrefix = "rfc2217: ";
constexpr const char* kSignature = "Norvane Controller Updater";
constexpr uint32_t kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

Rfc2217PortBackend::Rfc2217PortBackend(Clock& clock, std::unique_ptr<NetTransport> transport)
    : clock_(clock),
      transport_(transport ? std::move(transport) : MakeTcpTransport()),
      options_({telnet::kOptionComPort, telnet::kOptionBinary, telnet::kOptionSuppressGoAhead},
               {telnet::kOptionBinary, telnet::kOptionSuppressGoAhead})
{
    // Room for the most a receive can add to a queue just under its limit,
    // so a run allocates nothing.
    queue_.reserve(kMaxQueuedBytes + kReceiveChunkBytes);
}

Rfc2217PortBackend::~Rfc2217PortBackend()
{
    Close();
}

bool Rfc2217PortBackend::Fail(PortOpenFailure failure, const std::string& note)
{
    Close();
    lastFailure_ = failure;
    lastFailureText_ = failure == PortOpenFailure::Other ? note : std::string();
    Note(note);
    return false;
}

bool Rfc2217PortBackend::Open(const std::string& path, int32_t baudRate)
{
    Close();
    lastFailure_ = PortOpenFailure::None;
    std::string problem;
    if (!ParseNetworkPortAddress(path, address_, &problem)) {
        return Fail(PortOpenFailure::Other, "not a network port name: " + problem);
    }
    baudRate_ = baudRate > 0 ? static_cast<uint32_t>(baudRate) : 0;
    const std::string endpoint = NetworkPortEndpoint(address_);
    switch (transport_->Connect(address_.host, address_.port, kConnectTimeoutMs)) {
    case NetConnectResult::Connected:
        break;
    case NetConnectResult::NoSuchHost:
        return Fail(PortOpenFailure::Unreachable, "no host named " + address_.host + " is known");
    case NetConnectResult::Refused:
        return Fail(PortOpenFailure::Unreachable, endpoint + " refused the connection");
    case NetConnectResult::TimedOut:
        return Fail(PortOpenFailure::Unreachable, endpoint + " did not answer within " +
                                                      std::to_string(kConnectTimeoutMs / 1000) + " s");
    case NetConnectResult::Unreachable:
        return Fail(PortOpenFailure::Unreachable, "no route to " + endpoint);
    case NetConnectResult::Failed:
        return Fail(PortOpenFailure::Other, "could not connect to " + endpoint);
    }
    if (OpenCancelled()) {
        return FailCancelled();
    }
    stage_ = Stage::Negotiating;
    if (!AgreeOnComPort() || !SetUpLine()) {
        return false;
    }
    AwaitOptionalAnswers();
    if (droppedBeforeReady_ > 0) {
        Note("dropped " + std::to_string(droppedBeforeReady_) +
             " bytes the server sent before the line was set up");
    }
    // Data from before the purge is no answer to anything.
    queue_.clear();
    queueRead_ = 0;
    stage_ = Stage::Ready;
    open_ = true;
    return true;
}

// Offers the COM-PORT option (and binary transmission both ways) and waits
// until the server agrees to it.
bool Rfc2217PortBackend::AgreeOnComPort()
{
    options_.AppendRequests(replies_);
    SendReplies();
    const uint32_t start = clock_.NowMs();
    while (!options_.LocalEnabled(telnet::kOptionComPort)) {
        if (options_.LocalRefused(telnet::kOptionComPort)) {
            return Fail(PortOpenFailure::NotASerialPort,
                        NetworkPortEndpoint(address_) + " refused the COM-PORT option: not an RFC 2217 port");
        }
        if (lost_) {
            return FailClosedByServer();
        }
        if (OpenCancelled()) {
            return FailCancelled();
        }
        const uint32_t elapsed = ElapsedSince(start);
        if (elapsed >= kAnswerTimeoutMs) {
            return Fail(PortOpenFailure::NotASerialPort,
                        NetworkPortEndpoint(address_) +
                            (sawTelnet_ ? " did not agree to the COM-PORT option" : " does not speak Telnet") +
                            " within " + std::to_string(kAnswerTimeoutMs / 1000) + " s: not an RFC 2217 port");
        }
        AwaitAnswer(kAnswerTimeoutMs - elapsed);
    }
    if (!options_.LocalEnabled(telnet::kOptionBinary) || !options_.RemoteEnabled(telnet::kOptionBinary)) {
        Note("the server has not agreed to binary transmission both ways (yet)");
    }
    return true;
}

// Sends the line setup and waits until the server has confirmed the line
// settings; refuses anything else.
bool Rfc2217PortBackend::SetUpLine()
{
    AppendLineSetup(replies_, baudRate_);
    SendReplies();
    const uint32_t start = clock_.NowMs();
    std::string problem;
    for (;;) {
        const LineVerdict verdict = CheckLineSettings(answers_, baudRate_, problem);
        if (verdict == LineVerdict::Confirmed) {
            return true;
        }
        if (verdict == LineVerdict::Refused) {
            return Fail(PortOpenFailure::SettingsRefused, "the server set " + problem + " instead of " +
                                                              std::to_string(baudRate_) + " 8N1, no flow control");
        }
        if (lost_) {
            return FailClosedByServer();
        }
        if (OpenCancelled()) {
            return FailCancelled();
        }
        const uint32_t elapsed = ElapsedSince(start);
        if (elapsed >= kAnswerTimeoutMs) {
            return Fail(PortOpenFailure::SettingsRefused,
                        "the server did not confirm " + UnansweredLineSettings(answers_) + " within " +
                            std::to_string(kAnswerTimeoutMs / 1000) + " s");
        }
        AwaitAnswer(kAnswerTimeoutMs - elapsed);
    }
}

// Modem lines, flow control and the purge: a server whose port cannot set
// them may not answer (ser2net in front of a pseudo-terminal does not for
// DTR and RTS). Waited for briefly, noted when missing.
void Rfc2217PortBackend::AwaitOptionalAnswers()
{
    const uint32_t start = clock_.NowMs();
    while (!UnconfirmedOptionalSettings(answers_).empty() && !lost_) {
        const uint32_t elapsed = ElapsedSince(start);
        if (elapsed >= kOptionalAnswerWaitMs) {
            break;
        }
        AwaitInput(kOptionalAnswerWaitMs - elapsed);
    }
    Note("connected to " + NetworkPortEndpoint(address_) + "; the server confirmed " + std::to_string(baudRate_) +
         " baud, 8 data bits, no parity, 1 stop bit");
    const std::string missing = UnconfirmedOptionalSettings(answers_);
    if (!missing.empty()) {
        Note("the server did not confirm " + missing + " (its port may lack them); going on");
    }
}

// The server closed the connection while the line was being set up; what
// it said before tells why: ser2net names a port that another client holds
// ("Port already in use") and a device it could not open.
bool Rfc2217PortBackend::FailClosedByServer()
{
    const std::string text = Lower(serverText_);
    PortOpenFailure failure = PortOpenFailure::Other;
    if (text.find("in use") != std::string::npos || text.find("busy") != std::string::npos) {
        failure = PortOpenFailure::Busy;
    } else if (!sawTelnet_ && text.empty()) {
        failure = PortOpenFailure::NotASerialPort;
    }
    return Fail(failure, "the server closed the connection" +
                             (serverText_.empty() ? std::string() : ": \"" + serverText_ + "\""));
}

void Rfc2217PortBackend::Close()
{
    transport_->Close();
    open_ = false;
    lost_ = false;
    suspended_ = false;
    pendingIac_ = false;
    sawTelnet_ = false;
    stage_ = Stage::Closed;
    decoder_ = TelnetDecoder{};
    options_ = TelnetOptions({telnet::kOptionComPort, telnet::kOptionBinary, telnet::kOptionSuppressGoAhead},
                             {telnet::kOptionBinary, telnet::kOptionSuppressGoAhead});
    answers_ = ComPortAnswers{};
    queue_.clear();
    queueRead_ = 0;
    replies_.clear();
    serverText_.clear();
    droppedBeforeReady_ = 0;
}

void Rfc2217PortBackend::Note(std::string text)
{
    if (notes_.size() >= kMaxNotes) {
        ++notesDropped_;
        return;
    }
    notes_.push_back(kNotePrefix + std::move(text));
}

bool Rfc2217PortBackend::TakeNote(std::string& note)
{
    if (notes_.empty()) {
        if (notesDropped_ == 0) {
            return false;
        }
        note = kNotePrefix + std::to_string(notesDropped_) + " more notes left out";
        notesDropped_ = 0;
        return true;
    }
    note = std::move(notes_.front());
    notes_.pop_front();
    return true;
}

int32_t Rfc2217PortBackend::Write(const uint8_t* bytes, int32_t length, uint32_t timeoutMs)
{
    if (!open_ || bytes == nullptr || length <= 0) {
        return 0;
    }
    // A server that has closed the connection is seen before writing into it:
    // the first write after a close would still be taken by the socket.
    ReceiveAvailable();
    if (lost_) {
        return 0;
    }
    const uint32_t start = clock_.NowMs();
    while (suspended_ && !lost_) {
        const uint32_t elapsed = ElapsedSince(start);
        if (elapsed >= timeoutMs) {
            return 0;  // the server held the line for the whole write time
        }
        AwaitInput(timeoutMs - elapsed);
    }
    outgoing_.clear();
    if (pendingIac_) {
        outgoing_.push_back(telnet::kIac);
    }
    AppendTelnetData(outgoing_, bytes, static_cast<size_t>(length));
    const uint32_t elapsed = ElapsedSince(start);
    const int32_t sent = transport_->Send(outgoing_.data(), static_cast<int32_t>(outgoing_.size()),
                                          elapsed < timeoutMs ? timeoutMs - elapsed : 0);
    // Count the data bytes that went out whole; a 0xFF whose second half is
    // still to go counts as taken and is finished by the next write.
    size_t position = pendingIac_ && sent > 0 ? 1 : 0;
    pendingIac_ = pendingIac_ && sent <= 0;
    int32_t taken = 0;
    const size_t total = sent > 0 ? static_cast<size_t>(sent) : 0;
    for (int32_t i = 0; i < length && position < total; ++i) {
        const size_t width = bytes[i] == telnet::kIac ? 2 : 1;
        ++taken;
        if (position + width > total) {
            pendingIac_ = true;
            break;
        }
        position += width;
    }
    return taken;
}

int32_t Rfc2217PortBackend::ReadByte(uint8_t& byte)
{
    if (!open_) {
        return -1;
    }
    if (Queued() == 0 && !lost_) {
        ReceiveAvailable();
    }
    if (Queued() == 0) {
        return lost_ ? -1 : 0;
    }
    byte = queue_[queueRead_++];
    if (queueRead_ == queue_.size()) {
        queue_.clear();
        queueRead_ = 0;
    }
    return 1;
}

PortReadiness Rfc2217PortBackend::WaitReadable(uint32_t timeoutMs, uint32_t bytesWanted)
{
    if (!open_) {
        return PortReadiness::HungUp;
    }
    const uint32_t start = clock_.NowMs();
    // Commands alone (a notification, an option request) wake the wait but
    // are no input: it goes on until data comes.
    while (Queued() == 0) {
        if (lost_) {
            return PortReadiness::HungUp;
        }
        const uint32_t elapsed = ElapsedSince(start);
        if (elapsed >= timeoutMs) {
            return PortReadiness::TimedOut;
        }
        if (transport_->WaitReadable(timeoutMs - elapsed) == NetReadiness::TimedOut) {
            return PortReadiness::TimedOut;
        }
        ReceiveAvailable();
    }
    WaitForMoreData(bytesWanted, start, timeoutMs);
    return PortReadiness::Readable;
}

// Data is there but less than wanted: waits as long as the missing bytes
// take on the server's line, and again while each wait brings more.
void Rfc2217PortBackend::WaitForMoreData(uint32_t bytesWanted, uint32_t start, uint32_t timeoutMs)
{
    const uint32_t charactersPerSecond = baudRate_ / kBitsPerCharacter;
    while (Queued() < bytesWanted && !lost_ && charactersPerSecond > 0) {
        const uint32_t elapsed = ElapsedSince(start);
        if (elapsed >= timeoutMs) {
            return;
        }
        const uint32_t missing = bytesWanted - static_cast<uint32_t>(Queued());
        const uint32_t lineMs = (missing * 1000 + charactersPerSecond - 1) / charactersPerSecond;
        const size_t before = Queued();
        if (transport_->WaitReadable(std::min(lineMs, timeoutMs - elapsed)) == NetReadiness::TimedOut) {
            return;
        }
        ReceiveAvailable();
        if (Queued() == before) {
            return;
        }
    }
}

void Rfc2217PortBackend::AwaitAnswer(uint32_t timeoutMs)
{
    AwaitInput(openCancel_ != nullptr && timeoutMs > kOpenCancelSliceMs ? kOpenCancelSliceMs : timeoutMs);
}

bool Rfc2217PortBackend::FailCancelled()
{
    return Fail(PortOpenFailure::Other, "the open of " + NetworkPortEndpoint(address_) + " was cancelled");
}

void Rfc2217PortBackend::AwaitInput(uint32_t timeoutMs)
{
    if (transport_->WaitReadable(timeoutMs) == NetReadiness::Readable) {
        ReceiveAvailable();
    }
}

void Rfc2217PortBackend::ReceiveAvailable()
{
    for (size_t taken = 0; taken < kMaxReceiveBytesPerCall && !lost_ && Queued() < kMaxQueuedBytes;) {
        const int32_t got = transport_->Receive(chunk_.data(), static_cast<int32_t>(chunk_.size()));
        if (got < 0) {
            lost_ = true;
            if (stage_ == Stage::Ready) {
                Note("the server closed the connection");
            }
            break;
        }
        if (got == 0) {
            break;
        }
        taken += static_cast<size_t>(got);
        decoder_.Feed(chunk_.data(), static_cast<size_t>(got), *this);
    }
    SendReplies();
}

void Rfc2217PortBackend::SendReplies()
{
    if (replies_.empty() || lost_) {
        replies_.clear();
        return;
    }
    (void)transport_->Send(replies_.data(), static_cast<int32_t>(replies_.size()), kReplySendTimeoutMs);
    replies_.clear();
}

void Rfc2217PortBackend::OnData(const uint8_t* bytes, size_t count)
{
    if (stage_ == Stage::Ready) {
        queue_.insert(queue_.end(), bytes, bytes + count);
        return;
    }
    // Before the line is set up: a banner, or the reason the server is about
    // to close the connection. Kept as text for the failure, then dropped.
    droppedBeforeReady_ += count;
    for (size_t i = 0; i < count && serverText_.size() < kMaxServerTextBytes; ++i) {
        const unsigned char c = bytes[i];
        if (std::isprint(c)) {
            serverText_ += static_cast<char>(c);
        } else if ((c == '\r' || c == '\n') && !serverText_.empty() && serverText_.back() != ' ') {
            serverText_ += ' ';
        }
    }
    while (!serverText_.empty() && serverText_.back() == ' ') {
        serverText_.pop_back();
    }
}

void Rfc2217PortBackend::OnCommand(const TelnetCommand& command)
{
    sawTelnet_ = true;
    switch (command.kind) {
    case TelnetCommand::Kind::Option:
        options_.OnOption(command.verb, command.option, replies_);
        return;
    case TelnetCommand::Kind::Subnegotiation:
        if (command.option == telnet::kOptionComPort) {
            OnComPortCommand(command);
        }
        return;
    case TelnetCommand::Kind::Other:
        return;  // NOP, GA, data mark and the like carry nothing for a serial line
    }
}

void Rfc2217PortBackend::OnComPortCommand(const TelnetCommand& command)
{
    uint8_t value = 0;
    switch (TakeComPortCommand(command, answers_, value)) {
    case ComPortEvent::LineState:
        if ((value & comport::kLineStateErrors) != 0) {
            Note("the server's line reports " + DescribeLineStateErrors(value));
        }
        return;
    case ComPortEvent::Suspend:
        suspended_ = true;
        Note("the server asked to pause sending");
        return;
    case ComPortEvent::Resume:
        suspended_ = false;
        return;
    case ComPortEvent::SignatureRequest: {
        std::vector<uint8_t> payload{comport::kSignature};
        payload.insert(payload.end(), kSignature, kSignature + std::char_traits<char>::length(kSignature));
        AppendTelnetSubnegotiation(replies_, telnet::kOptionComPort, payload.data(), payload.size());
        return;
    }
    case ComPortEvent::Answer:
    case ComPortEvent::ModemState:
    case ComPortEvent::Ignored:
        return;
    }
}

}  // namespace norvane
