#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "serial/Clock.h"
#include "serial/ComPortOption.h"
#include "serial/NetTransport.h"
#include "serial/NetworkPortAddress.h"
#include "serial/PortBackend.h"
#include "serial/TelnetCodec.h"
#include "serial/TelnetOptions.h"

namespace norvane {

// A serial port on a port server that speaks RFC 2217 (ser2net and alike),
// named "rfc2217://HOST:PORT". Open connects, agrees on the COM-PORT option
// (and binary transmission), sets the line to `baudRate` 8N1 without flow
// control with DTR and RTS off, purges the server's buffers, and refuses to
// go on unless the server confirms baud rate, data bits, parity and stop
// bits. Data goes out with every 0xFF doubled; what comes in is split into
// data (0xFF un-doubled, queued for ReadByte) and Telnet commands, which
// never reach the data. Waits wait on the connection. A connection that
// closes reads as a hung-up line. Not thread-safe.
class Rfc2217PortBackend final : public PortBackend, private TelnetSink {
public:
    static constexpr uint32_t kConnectTimeoutMs = 5000;
    // For the server's answers while opening: the option, the line settings.
    static constexpr uint32_t kAnswerTimeoutMs = 3000;
    // How long the answers that may be missing (modem lines, purge, flow
    // control) are waited for once the line settings are confirmed.
    static constexpr uint32_t kOptionalAnswerWaitMs = 50;
    // How often an open that waits for the server looks at its cancel flag.
    static constexpr uint32_t kOpenCancelSliceMs = 20;
    static constexpr uint32_t kReplySendTimeoutMs = 200;
    static constexpr size_t kReceiveChunkBytes = 4096;
    // What one receive takes at most, in bytes: a server that sends Telnet
    // commands and no data fills no queue, and must not hold a caller past its
    // time limit or its cancel check. Counted in bytes, not reads, so a
    // connection that hands over little at a time is still emptied.
    static constexpr size_t kMaxReceiveBytesPerCall = 16 * kReceiveChunkBytes;
    // Received data held beyond the line's ring; more waits in the socket.
    static constexpr size_t kMaxQueuedBytes = 16384;
    static constexpr size_t kMaxNotes = 64;
    static constexpr size_t kMaxServerTextBytes = 200;

    // `clock` times the waits; `transport` null: the platform's TCP connection.
    explicit Rfc2217PortBackend(Clock& clock = SystemClock(), std::unique_ptr<NetTransport> transport = nullptr);
    ~Rfc2217PortBackend() override;
    Rfc2217PortBackend(const Rfc2217PortBackend&) = delete;
    Rfc2217PortBackend& operator=(const Rfc2217PortBackend&) = delete;

    bool Open(const std::string& path, int32_t baudRate) override;
    PortOpenFailure LastOpenFailure() const override { return lastFailure_; }
    std::string LastOpenFailureText() const override { return lastFailureText_; }
    bool IsOpen() const override { return open_; }
    void SetOpenCancel(const std::atomic<bool>* cancel) override { openCancel_ = cancel; }
    void Close() override;
    int32_t Write(const uint8_t* bytes, int32_t length, uint32_t timeoutMs) override;
    int32_t ReadByte(uint8_t& byte) override;
    PortReadiness WaitReadable(uint32_t timeoutMs, uint32_t bytesWanted) override;
    bool TakeNote(std::string& note) override;

    // True once the server has closed the connection (or it failed).
    bool ConnectionLost() const { return lost_; }

private:
    enum class Stage { Closed, Negotiating, Ready };

    bool Fail(PortOpenFailure failure, const std::string& note);
    bool AgreeOnComPort();
    bool SetUpLine();
    void AwaitOptionalAnswers();
    bool FailClosedByServer();

    // Waits at most `timeoutMs` for input, then takes what has come.
    void AwaitInput(uint32_t timeoutMs);
    // The same while opening: in slices when the open may be cancelled.
    void AwaitAnswer(uint32_t timeoutMs);
    bool OpenCancelled() const { return openCancel_ != nullptr && openCancel_->load(std::memory_order_relaxed); }
    bool FailCancelled();
    // Takes what the connection holds (while the queue has room) through
    // the decoder, then sends the answers that are due.
    void ReceiveAvailable();
    void SendReplies();
    void WaitForMoreData(uint32_t bytesWanted, uint32_t start, uint32_t timeoutMs);
    size_t Queued() const { return queue_.size() - queueRead_; }
    void Note(std::string text);
    uint32_t ElapsedSince(uint32_t start) { return clock_.NowMs() - start; }

    void OnData(const uint8_t* bytes, size_t count) override;
    void OnCommand(const TelnetCommand& command) override;
    void OnComPortCommand(const TelnetCommand& command);

    Clock& clock_;
    std::unique_ptr<NetTransport> transport_;
    NetworkPortAddress address_;
    uint32_t baudRate_ = 0;
    Stage stage_ = Stage::Closed;
    bool open_ = false;
    bool lost_ = false;
    bool suspended_ = false;      // the server asked to stop sending
    bool pendingIac_ = false;     // the second byte of a doubled 0xFF still to send
    bool sawTelnet_ = false;      // the server has sent any Telnet command
    PortOpenFailure lastFailure_ = PortOpenFailure::None;
    const std::atomic<bool>* openCancel_ = nullptr;
    std::string lastFailureText_;

    TelnetDecoder decoder_;
    TelnetOptions options_;
    ComPortAnswers answers_;
    std::vector<uint8_t> queue_;  // received data not yet read
    size_t queueRead_ = 0;
    std::vector<uint8_t> replies_;   // answers to the server, sent after each receive
    std::vector<uint8_t> outgoing_;  // one write, 0xFF doubled
    std::array<uint8_t, kReceiveChunkBytes> chunk_{};
    std::string serverText_;       // what the server said before the line was set up
    size_t droppedBeforeReady_ = 0;
    std::deque<std::string> notes_;
    size_t notesDropped_ = 0;
};

}  // namespace norvane
