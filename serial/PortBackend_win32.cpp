#include "serial/DeviceGroup.h"
#include "serial/PortBackend.h"

#include <windows.h>
#include <mmsystem.h>

#include <string>

namespace norvane {

namespace {

constexpr DWORD kQueueSizeBytes = 2048;
constexpr DWORD kWriteTimeoutConstantMs = 150;
constexpr WORD kFlowLimit = 8;
constexpr DWORD kBitsPerCharacter = 10;
constexpr DWORD kMsPerSecond = 1000;

std::wstring WideFromUtf8(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

PortOpenFailure FailureFromLastError(DWORD error)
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

// Synchronous COM port with the driver enforcing both time-outs: reads
// return at once with what has arrived, writes give up after
// (1000 / characters per second + 1) ms per byte + 150 ms.
class Win32PortBackend final : public PortBackend {
public:
    ~Win32PortBackend() override { Close(); }

    bool Open(const std::string& path, int32_t baudRate) override
    {
        Close();
        lastFailure_ = PortOpenFailure::None;
        if (path.empty()) {
            lastFailure_ = PortOpenFailure::EmptyPath;
            return false;
        }
        const std::wstring widePath = WideFromUtf8(path);
        PortHandle = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
        if (PortHandle == INVALID_HANDLE_VALUE) {
            lastFailure_ = FailureFromLastError(GetLastError());
            return false;
        }
        if (!SetupComm(PortHandle, kQueueSizeBytes, kQueueSizeBytes) || !ApplyLineSettings(baudRate) ||
            !ApplyTimeouts(baudRate)) {
            Close();
            lastFailure_ = PortOpenFailure::SettingsRefused;
            return false;
        }
        return true;
    }

    PortOpenFailure LastOpenFailure() const override { return lastFailure_; }
    bool IsOpen() const override { return PortHandle != INVALID_HANDLE_VALUE; }

    void Close() override
    {
        if (PortHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(PortHandle);
            PortHandle = INVALID_HANDLE_VALUE;
        }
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

    int32_t ReadByte(uint8_t& byte) override
    {
        if (!IsOpen()) {
            return -1;
        }
        DWORD got = 0;
        if (!ReadFile(PortHandle, &byte, 1, &got, nullptr)) {
            return -1;
        }
        return got == 1 ? 1 : 0;
    }

    // A readiness check once a millisecond: the engine holds the 1 ms timer
    // resolution, so Sleep(1) is one tick and the thread is idle in between.
    // (Reads return at once by design, and an overlapped wait would need the
    // port opened for overlapped I/O.)
    PortReadiness WaitReadable(uint32_t timeoutMs) override
    {
        if (!IsOpen()) {
            return PortReadiness::HungUp;
        }
        const DWORD start = timeGetTime();
        for (;;) {
            DWORD errors = 0;
            COMSTAT status{};
            if (!ClearCommError(PortHandle, &errors, &status)) {
                return PortReadiness::HungUp;  // the device went away
            }
            if (status.cbInQue > 0) {
                return PortReadiness::Readable;
            }
            if (timeGetTime() - start >= timeoutMs) {
                return PortReadiness::TimedOut;
            }
            Sleep(1);
        }
    }

private:
    bool ApplyLineSettings(int32_t baudRate)
    {
        ZeroMemory(&LineSettings, sizeof LineSettings);
        LineSettings.DCBlength = sizeof LineSettings;
        LineSettings.BaudRate = static_cast<DWORD>(baudRate);
        LineSettings.fBinary = 1;
        // Parity, flow control, error and null handling stay 0: DTR and RTS
        // off, every byte passed on unchanged.
        LineSettings.fDtrControl = DTR_CONTROL_DISABLE;
        LineSettings.fRtsControl = RTS_CONTROL_DISABLE;
        LineSettings.XonLim = kFlowLimit;
        LineSettings.XoffLim = kFlowLimit;
        LineSettings.ByteSize = 8;
        LineSettings.Parity = NOPARITY;
        LineSettings.StopBits = ONESTOPBIT;
        return SetCommState(PortHandle, &LineSettings) != 0;
    }

    bool ApplyTimeouts(int32_t baudRate)
    {
        const DWORD charactersPerSecond = static_cast<DWORD>(baudRate) / kBitsPerCharacter;
        ZeroMemory(&Timeouts, sizeof Timeouts);
        Timeouts.ReadIntervalTimeout = MAXDWORD;
        Timeouts.ReadTotalTimeoutMultiplier = 0;
        Timeouts.ReadTotalTimeoutConstant = 0;
        Timeouts.WriteTotalTimeoutMultiplier =
            (charactersPerSecond > 0 ? kMsPerSecond / charactersPerSecond : 0) + 1;
        Timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
        return SetCommTimeouts(PortHandle, &Timeouts) != 0;
    }

    HANDLE PortHandle = INVALID_HANDLE_VALUE;
    DCB LineSettings{};
    COMMTIMEOUTS Timeouts{};
    PortOpenFailure lastFailure_ = PortOpenFailure::None;
};

}  // namespace

std::unique_ptr<PortBackend> MakePlatformPortBackend()
{
    return std::make_unique<Win32PortBackend>();
}

std::string DeviceOwningGroup(const std::string& /*path*/)
{
    return {};
}

}  // namespace norvane
