#pragma once

#include <windows.h>

#include <string>

#include "serial/PortBackend.h"

namespace norvane {

// The pieces of the Windows COM port backend that decide something, kept
// apart from the handle so they can be checked without a port.

// The reason an open step failed, from GetLastError().
PortOpenFailure PortOpenFailureFromWin32Error(DWORD error);

// The name CreateFileW is given for `path`: a bare "COMn" gets the "\\.\"
// device prefix, which COM10 and above need and the others accept; any other
// path is passed on as it is.
std::wstring Win32DevicePath(const std::string& path);

// 8N1 at `baudRate`, no flow control of any kind, DTR and RTS off, every
// byte passed on unchanged.
DCB Win32LineSettings(int32_t baudRate);

// Reads return at once with what has arrived; writes give up after
// (1000 / characters per second + 1) ms per byte + 150 ms.
COMMTIMEOUTS Win32Timeouts(int32_t baudRate);

}  // namespace norvane
