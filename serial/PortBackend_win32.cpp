#include "serial/PortBackend_win32.h"

#include "common/WideText.h"
#include "serial/PortBackend.h"
#include "serial/WriteTimeout.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cwctype>
#include <string>

namespace norvane {

namespace {

constexpr DWORD kQueueSizeBytes = 2048;
constexpr WORD kFlowLimit = 8;
constexpr DWORD kBitsPerCharacter = 10;
constexpr uint64_t kUsPerMs = 1000;
constexpr uint64_t kUsPerSecond = 1000000;

bool IsBareComName(const std::wstring& name)
{
    if (name.size() < 4) {
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (std::towupper(name[i]) != L"COM"[i]) {
            return false;
        }
    }
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') {
            return false;
        }
    }
    return true;
}

// The system's text for `error`, without the line end it comes with.
std::string Win32ErrorText(DWORD error)
{
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length)
                                                       : "system error " + std::to_string(error);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

PortOpenFailure PortOpenFailureFromWin32Error(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return PortOpenFailure::Missing;
    // A COM port held by another program answers "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return PortOpenFailure::Busy;
    default:
        return PortOpenFailure::Other;
    }
}

std::wstring Win32DevicePath(const std::string& path)
{
    const std::wstring wide = WideFromUtf8(path);
    return IsBareComName(wide) ? L"\\\\.\\" + wide : wide;
}

DCB Win32LineSettings(int32_t baudRate)
{
    DCB settings;
    ZeroMemory(&settings, sizeof settings);
    settings.DCBlength = sizeof settings;
    settings.BaudRate = static_cast<DWORD>(baudRate);
    settings.fBinary = 1;
    // Parity, flow control, error and null handling stay 0: DTR and RTS
    // off, every byte passed on unchanged.
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    settings.XonLim = kFlowLimit;
    settings.XoffLim = kFlowLimit;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    return settings;
}

COMMTIMEOUTS Win32Timeouts(int32_t baudRate)
{
    COMMTIMEOUTS timeouts;
    ZeroMemory(&timeouts, sizeof timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = WriteTimeoutMsPerByte(baudRate);
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
    return timeouts;
}

namespace {

// Synchronous COM port with the driver enforcing both time-outs (Win32Timeouts);
// a wait for input is one read with a total time-out (WaitReadable), and reads
// outside a wait take only what the driver holds (ReadByte).
class Win32PortBackend final : public PortBackend {
public:
    ~Win32PortBackend() override { Close(); }

    bool Open(const std::string& path, int32_t baudRate) override
    {
        Close();
        lastFailure_ = PortOpenFailure::None;
        lastFailureText_.clear();
        if (path.empty()) {
            lastFailure_ = PortOpenFailure::EmptyPath;
            return false;
        }
        const std::wstring devicePath = Win32DevicePath(path);
        PortHandle = CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
        if (PortHandle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            lastFailure_ = PortOpenFailureFromWin32Error(error);
            if (lastFailure_ == PortOpenFailure::Other) lastFailureText_ = Win32ErrorText(error);
            return false;
        }
        // A file or a pipe opens like a port but is none; a character device
        // that has no line state (NUL, a console) is none either.
        DCB current;
        ZeroMemory(&current, sizeof current);
        current.DCBlength = sizeof current;
        if (GetFileType(PortHandle) != FILE_TYPE_CHAR || !GetCommState(PortHandle, &current)) {
            Close();
            lastFailure_ = PortOpenFailure::NotASerialPort;
            return false;
        }
        LineSettings = Win32LineSettings(baudRate);
        Timeouts = Win32Timeouts(baudRate);
        openTimeouts_ = Timeouts;
        byteTimeUs_ = baudRate > 0 ? kBitsPerCharacter * kUsPerSecond / static_cast<uint64_t>(baudRate) : 0;
        if (!SetupComm(PortHandle, kQueueSizeBytes, kQueueSizeBytes) || !SetCommState(PortHandle, &LineSettings) ||
            !SetCommTimeouts(PortHandle, &Timeouts)) {
            Close();
            lastFailure_ = PortOpenFailure::SettingsRefused;
            return false;
        }
        return true;
    }

    PortOpenFailure LastOpenFailure() const override { return lastFailure_; }
    std::string LastOpenFailureText() const override { return lastFailureText_; }
    bool IsOpen() const override { return PortHandle != INVALID_HANDLE_VALUE; }

    void Close() override
    {
        if (PortHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(PortHandle);
            PortHandle = INVALID_HANDLE_VALUE;
        }
        holdsByte_ = false;
        knownQueued_ = 0;
    }

    // The time-out was given to the driver at open; `timeoutMs` is the same value.
    int32_t Write(const uint8_t* bytes, int32_t length, uint32_t /*timeoutMs*/) override
    {
        if (!IsOpen() || bytes == nullptr || length <= 0) {
            return 0;
        }
        DWORD written = 0;
        if (!WriteFile(PortHandle, bytes, static_cast<DWORD>(length), &written, nullptr)) {
            return 0;
        }
        return static_cast<int32_t>(written);
    }

    // Reads only what the driver says it holds, so a read returns at once
    // whatever read time-outs the last wait left on the port. (Asking is
    // also cheaper than reading an empty port: under Wine an empty read is a
    // round trip to its server.)
    int32_t ReadByte(uint8_t& byte) override
    {
        if (!IsOpen()) {
            return -1;
        }
        if (holdsByte_) {
            byte = heldByte_;
            holdsByte_ = false;
            return 1;
        }
        if (knownQueued_ == 0 && !DriverQueue(knownQueued_)) {
            return -1;
        }
        if (knownQueued_ == 0) {
            return 0;
        }
        DWORD got = 0;
        if (!ReadFile(PortHandle, &byte, 1, &got, nullptr)) {
            knownQueued_ = 0;
            return -1;
        }
        if (got != 1) {
            // A driver that counts bytes it does not have: this read waited
            // out the last wait's time; the next ones return at once again.
            knownQueued_ = 0;
            if (SetCommTimeouts(PortHandle, &openTimeouts_)) {
                Timeouts = openTimeouts_;
            }
            return 0;
        }
        --knownQueued_;
        return 1;
    }

    // Input already queued (or held) ends the wait at once. Otherwise the
    // thread sleeps in one read with a total time-out until the first byte
    // comes, woken by the driver (under Wine, by poll() on the device); that
    // byte is held for the next ReadByte, so the pump keeps its order.
    PortReadiness WaitReadable(uint32_t timeoutMs, uint32_t bytesWanted) override
    {
        if (!IsOpen()) {
            return PortReadiness::HungUp;
        }
        const DWORD start = timeGetTime();
        DWORD queued = 0;
        if (!QueuedBytes(queued)) {
            return PortReadiness::HungUp;  // the device went away
        }
        if (queued == 0) {
            const PortReadiness first = AwaitFirstByte(timeoutMs);
            if (first != PortReadiness::Readable) {
                return first;
            }
        }
        return bytesWanted > 1 ? AwaitRestOfFrame(bytesWanted, start, timeoutMs) : PortReadiness::Readable;
    }

private:
    // The bytes in the driver's input queue; false when the port no longer answers.
    bool DriverQueue(DWORD& queued)
    {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(PortHandle, &errors, &status)) {
            return false;
        }
        queued = status.cbInQue;
        return true;
    }

    // The driver's bytes plus the one kept from a wait.
    bool QueuedBytes(DWORD& queued)
    {
        if (!DriverQueue(queued)) {
            return false;
        }
        queued += holdsByte_ ? 1 : 0;
        return true;
    }

    PortReadiness AwaitFirstByte(uint32_t timeoutMs)
    {
        if (timeoutMs == 0) {
            return PortReadiness::TimedOut;
        }
        // MAXDWORD interval and multiplier with a total below MAXDWORD: the
        // read returns as soon as one byte is there, or empty at the total.
        // Given to the driver only when the total changes (the engine's
        // cancel slices keep it the same from wait to wait).
        const DWORD totalMs = timeoutMs < MAXDWORD ? timeoutMs : MAXDWORD - 1;
        if (Timeouts.ReadTotalTimeoutMultiplier != MAXDWORD || Timeouts.ReadTotalTimeoutConstant != totalMs) {
            COMMTIMEOUTS wait = openTimeouts_;
            wait.ReadIntervalTimeout = MAXDWORD;
            wait.ReadTotalTimeoutMultiplier = MAXDWORD;
            wait.ReadTotalTimeoutConstant = totalMs;
            if (!SetCommTimeouts(PortHandle, &wait)) {
                return PortReadiness::HungUp;
            }
            Timeouts = wait;
        }
        DWORD got = 0;
        if (!ReadFile(PortHandle, &heldByte_, 1, &got, nullptr)) {
            return PortReadiness::HungUp;
        }
        if (got == 1) {
            holdsByte_ = true;
            return PortReadiness::Readable;
        }
        // Wine reads a terminal that hung up meanwhile as empty until the
        // time is up; the port's status shows it gone.
        DWORD queued = 0;
        return QueuedBytes(queued) ? PortReadiness::TimedOut : PortReadiness::HungUp;
    }

    // Input is there. While fewer than `bytesWanted` bytes are queued, sleeps
    // as long as the missing ones take on the wire (at least a tick) and
    // looks again; stops as soon as a look finds no new byte, so a shorter
    // frame costs at most that one pause.
    PortReadiness AwaitRestOfFrame(uint32_t bytesWanted, DWORD start, uint32_t timeoutMs)
    {
        DWORD lastQueued = 0;
        for (bool firstLook = true;; firstLook = false) {
            DWORD queued = 0;
            if (!QueuedBytes(queued) || queued >= bytesWanted || (!firstLook && queued <= lastQueued)) {
                return PortReadiness::Readable;
            }
            lastQueued = queued;
            const DWORD elapsedMs = timeGetTime() - start;
            if (elapsedMs >= timeoutMs) {
                return PortReadiness::Readable;
            }
            const uint64_t missingUs = static_cast<uint64_t>(bytesWanted - queued) * byteTimeUs_;
            DWORD pauseMs = static_cast<DWORD>((missingUs + kUsPerMs - 1) / kUsPerMs);
            pauseMs = pauseMs < 1 ? 1 : pauseMs;
            Sleep(pauseMs < timeoutMs - elapsedMs ? pauseMs : timeoutMs - elapsedMs);
        }
    }

    HANDLE PortHandle = INVALID_HANDLE_VALUE;
    DCB LineSettings{};
    COMMTIMEOUTS Timeouts{};       // the time-outs last given to the port
    COMMTIMEOUTS openTimeouts_{};  // those given at open: reads return at once
    PortOpenFailure lastFailure_ = PortOpenFailure::None;
    std::string lastFailureText_;
    uint64_t byteTimeUs_ = 0;  // one 8N1 byte (ten bits) at the open rate
    DWORD knownQueued_ = 0;    // bytes the driver said it holds and ReadByte has not taken
    uint8_t heldByte_ = 0;     // the byte that ended the last wait
    bool holdsByte_ = false;
};

}  // namespace

std::unique_ptr<PortBackend> MakePlatformPortBackend()
{
    return std::make_unique<Win32PortBackend>();
}

}  // namespace norvane
