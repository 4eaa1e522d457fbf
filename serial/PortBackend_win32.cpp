#include "serial/PortBackend_win32.h"

#include "common/WideText.h"
#include "serial/PortBackend.h"
#include "serial/WriteTimeout.h"

#include <windows.h>
#include <mmsystem.h>

#include <cwctype>
#include <string>

namespace norvane {

namespace {

constexpr DWORD kQueueSizeBytes = 2048;
constexpr WORD kFlowLimit = 8;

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

// Synchronous COM port with the driver enforcing both time-outs (Win32Timeouts).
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
        const std::wstring devicePath = Win32DevicePath(path);
        PortHandle = CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
        if (PortHandle == INVALID_HANDLE_VALUE) {
            lastFailure_ = PortOpenFailureFromWin32Error(GetLastError());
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
        if (!SetupComm(PortHandle, kQueueSizeBytes, kQueueSizeBytes) || !SetCommState(PortHandle, &LineSettings) ||
            !SetCommTimeouts(PortHandle, &Timeouts)) {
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
    // port opened for overlapped I/O.) A tick is about eleven bytes at line
    // rate, so waiting for more than the first byte would gain nothing here.
    PortReadiness WaitReadable(uint32_t timeoutMs, uint32_t /*bytesWanted*/) override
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

}  // namespace norvane
