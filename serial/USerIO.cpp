#include "serial/USerIO.h"

#include <cstdio>
#include <cstring>

#include "serial/PortOpenError.h"
#include "serial/WriteTimeout.h"

namespace norvane {

USerIO::USerIO(const std::string& path, Clock& clock, std::unique_ptr<PortBackend> backend,
               const std::atomic<bool>* openCancel)
    : clock_(clock), backend_(std::move(backend)), LinePath(path)
{
    static_assert((kRingSizeBytes & kRingIndexMask) == 0, "ring size must be a power of two");
    if (!backend_) {
        backend_ = MakePortBackend(path, clock_);
    }
    backend_->SetOpenCancel(openCancel);
    // Start one tick behind the clock so the first query pumps.
    LastPumpTime = clock_.NowMs() - 1;
    if (!Open()) {
        // The backend has closed whatever it opened; the object never exists.
        throw PortOpenError(backend_->LastOpenFailure(), backend_->LastOpenFailureText());
    }
}

USerIO::~USerIO()
{
    Close();
}

bool USerIO::Open()
{
    return backend_->Open(LinePath, BaudRate);
}

void USerIO::Close()
{
    if (backend_ && backend_->IsOpen()) {
        backend_->Close();
    }
}

bool USerIO::IsOpen() const
{
    return backend_ && backend_->IsOpen();
}

uint32_t USerIO::WriteTimeoutMs(int32_t length) const
{
    return norvane::WriteTimeoutMs(BaudRate, length);
}

int32_t USerIO::Write(const uint8_t* bytes, int32_t length)
{
    if (!IsOpen() || bytes == nullptr || length <= 0) {
        return 0;
    }
    int32_t written = backend_->Write(bytes, length, WriteTimeoutMs(length));
    if (written < 0) {
        written = 0;
    }
    if (written > length) {
        written = length;
    }
    if (written > 0 && OnWriteTrace) {
        OnWriteTrace(bytes, written);
    }
    if (written < length) {
        PassOnNotes();  // why the write failed (a lost connection), before the run ends on it
    }
    return written;
}

uint32_t USerIO::Available()
{
    PumpReceive();
    return RxCount;
}

uint8_t USerIO::Peek(int32_t offset)
{
    PumpReceive();
    // Unsigned wrap-around turns a negative offset into a step back.
    return RxBuffer[(RxReadIndex + static_cast<uint32_t>(offset)) & kRingIndexMask];
}

int32_t USerIO::Read(uint8_t* dest, uint32_t length)
{
    PumpReceive();
    if (dest == nullptr) {
        return 0;
    }
    if (length > 0) {
        std::memset(dest, 0, length);
    }
    if (!IsOpen() || length == 0 || RxCount < length) {
        return 0;
    }
    for (uint32_t i = 0; i < length; ++i) {
        dest[i] = RxBuffer[RxReadIndex];
        RxReadIndex = (RxReadIndex + 1) & kRingIndexMask;
    }
    RxCount -= length;
    return static_cast<int32_t>(length);
}

void USerIO::WaitForInput(uint32_t timeoutMs, uint32_t bytesWanted)
{
    if (timeoutMs == 0) {
        return;
    }
    const uint32_t start = clock_.NowMs();
    // Sleeps what is left of the wait: nothing will come that is worth waking for.
    auto sleepOut = [&] {
        const uint32_t elapsed = clock_.NowMs() - start;
        if (elapsed < timeoutMs) {
            clock_.SleepMs(timeoutMs - elapsed);
        }
    };
    if (!IsOpen()) {
        sleepOut();
        return;
    }
    const bool falseReadiness = readinessReported_ && pumpsSinceReadiness_ > 0 && bytesSinceReadiness_ == 0;
    switch (backend_->WaitReadable(timeoutMs, bytesWanted > 0 ? bytesWanted : 1)) {
    case PortReadiness::Unsupported:
    case PortReadiness::TimedOut:
        readinessReported_ = false;
        return;
    case PortReadiness::HungUp:
        lineLost_ = true;
        // The backend's note of why (a server that closed the connection)
        // reaches the trace before the engine gives up on the line.
        PassOnNotes();
        sleepOut();
        return;
    case PortReadiness::Readable:
        break;
    }
    if (readFailed_) {
        sleepOut();  // the port fails its reads: nothing will come
        return;
    }
    if (falseReadiness) {
        // Input reported again, and the pumps since the last report got
        // nothing: not believed until a byte comes. The caller then polls
        // once a tick, so a driver that keeps reporting phantom input costs
        // no spin, and a reply that does come is read at the next tick
        // instead of after the whole wait.
        clock_.SleepMs(1);
        return;
    }
    readinessReported_ = true;
    pumpsSinceReadiness_ = 0;
    bytesSinceReadiness_ = 0;
    if (clock_.NowMs() == LastPumpTime) {
        clock_.SleepMs(1);  // the pump reads once per tick
    }
}

void USerIO::PumpReceive()
{
    const uint32_t now = clock_.NowMs();
    if (now == LastPumpTime) {
        return;
    }
    LastPumpTime = now;
    if (!IsOpen()) {
        return;
    }
    PassOnNotes();
    ++pumpsSinceReadiness_;
    readFailed_ = false;
    while (RxCount < kRingSizeBytes) {
        uint8_t byte = 0;
        const int32_t got = backend_->ReadByte(byte);
        if (got != 1) {
            readFailed_ = got < 0;
            lineLost_ = lineLost_ || readFailed_;
            break;
        }
        ++bytesSinceReadiness_;
        TraceByte(byte);
        RxBuffer[RxWriteIndex] = byte;
        RxWriteIndex = (RxWriteIndex + 1) & kRingIndexMask;
        ++RxCount;
    }
    PassOnNotes();
}

// The backend's own notes (a network port's negotiation, a lost connection)
// go to the receive trace between the bytes, in the order they happened as
// near as a pump can tell; with no trace they are dropped.
void USerIO::PassOnNotes()
{
    std::string note;
    while (backend_->TakeNote(note)) {
        if (TraceEnabled && OnTrace) {
            OnTrace(note.c_str());
        }
    }
}

void USerIO::TraceByte(uint8_t byte)
{
    if (!TraceEnabled || !OnTrace) {
        return;
    }
    // "%i : " with at most 5 digits plus "xx, ": well inside the buffer.
    char line[32];
    std::snprintf(line, sizeof line, "%i : %.2x, ", static_cast<int>(RxCount),
                  static_cast<unsigned int>(byte));
    OnTrace(line);
}

}  // namespace norvane
