/*
 * Checks how serial ports are opened on Windows, at two levels. Table-driven and plain tests first
 * cover the pure helpers, which turn error codes, port names and baud rates into the values the
 * Win32 calls work with. The fixture tests then have a real backend open things that cannot serve
 * as a port, and read the reason back from LastOpenFailure() after the failed Open(). gtest builds
 * a new fixture for each test, so no failure reason carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "serial/PortBackend.h"
#include "serial/PortBackend_win32.h"

namespace norvane {
namespace {

struct Win32ErrorCase {
    DWORD error;
    PortOpenFailure reason;
};

void PrintTo(const Win32ErrorCase& c, std::ostream* os) { *os << "Win32 error " << c.error; }

class PortOpenFailureFromWin32ErrorTest : public testing::TestWithParam<Win32ErrorCase> {};

TEST_P(PortOpenFailureFromWin32ErrorTest, MapsTheErrorToWhatTheUserCanActOn)
{
    EXPECT_EQ(PortOpenFailureFromWin32Error(GetParam().error), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PortOpenFailureFromWin32ErrorTest,
    testing::Values(Win32ErrorCase{ERROR_FILE_NOT_FOUND, PortOpenFailure::Missing},
                    Win32ErrorCase{ERROR_PATH_NOT_FOUND, PortOpenFailure::Missing},
                    Win32ErrorCase{ERROR_INVALID_NAME, PortOpenFailure::Missing},
                    // What a COM port held by another program answers.
                    Win32ErrorCase{ERROR_ACCESS_DENIED, PortOpenFailure::Busy},
                    Win32ErrorCase{ERROR_SHARING_VIOLATION, PortOpenFailure::Busy},
                    Win32ErrorCase{ERROR_GEN_FAILURE, PortOpenFailure::Other}));

struct DevicePathCase {
    const char* path;
    const wchar_t* expected;
};

void PrintTo(const DevicePathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

// The prefix goes only to "COM" in either case followed by nothing but digits. "COM1:", "COMX7"
// and plain "COM" stay as they are, and so does a path that already has the prefix, which must not
// get it twice.
class Win32DevicePathTest : public testing::TestWithParam<DevicePathCase> {};

TEST_P(Win32DevicePathTest, OnlyBareComNamesGetTheDevicePrefix)
{
    EXPECT_EQ(Win32DevicePath(GetParam().path), std::wstring(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Win32DevicePathTest,
    testing::Values(DevicePathCase{"COM3", L"\\\\.\\COM3"},
                    DevicePathCase{"COM12", L"\\\\.\\COM12"},  // fails without the prefix
                    DevicePathCase{"com256", L"\\\\.\\com256"},
                    DevicePathCase{"\\\\.\\COM12", L"\\\\.\\COM12"},
                    DevicePathCase{"COM", L"COM"},
                    DevicePathCase{"COM1:", L"COM1:"},
                    DevicePathCase{"COMX7", L"COMX7"},
                    DevicePathCase{"C:\\ports\\COM1", L"C:\\ports\\COM1"},
                    DevicePathCase{"", L""}));

TEST(Win32LineSettingsTest, EightDataBitsNoParityOneStopNoFlowControlDtrAndRtsOff)
{
    const DCB dcb = Win32LineSettings(115200);
    // Windows expects the caller to fill in the structure's size.
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    // Windows has no non-binary mode, so this flag has to be set.
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fParity, 0u);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    // No hardware or software flow control, and no byte is changed or dropped.
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    // If set, the driver would ignore bytes that arrive while DSR is low, which loses input from a
    // device that does not drive that line.
    EXPECT_EQ(dcb.fDsrSensitivity, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    // If set, received zero bytes would be discarded, which breaks binary data.
    EXPECT_EQ(dcb.fNull, 0u);
    EXPECT_EQ(dcb.fErrorChar, 0u);
    // If set, one line error would stop all further reads and writes until ClearCommError is
    // called.
    EXPECT_EQ(dcb.fAbortOnError, 0u);
}

// The write time fits a ten-bit frame (start, eight data, stop) rounded up to whole milliseconds:
// 9600 Bd needs 1.04 ms and gets 2, 1200 Bd needs 8.33 ms and gets 9. A rate of 0 must give 1 and
// not divide by zero.
struct TimeoutCase {
    int32_t baudRate;
    DWORD writeMsPerByte;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.baudRate << " Bd"; }

class Win32TimeoutsTest : public testing::TestWithParam<TimeoutCase> {};

TEST_P(Win32TimeoutsTest, ReadsReturnAtOnceAndWritesGetAByteTimePlusSlack)
{
    const COMMTIMEOUTS timeouts = Win32Timeouts(GetParam().baudRate);
    // MAXDWORD interval with zero totals: ReadFile returns at once with what is there.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, GetParam().writeMsPerByte);
    // Windows adds this to the per-byte time, so ten bytes at 9600 Bd may take 10 * 2 + 150 = 170
    // ms.
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 150u);
}

INSTANTIATE_TEST_SUITE_P(Rates, Win32TimeoutsTest,
                         testing::Values(TimeoutCase{115200, 1}, TimeoutCase{9600, 2}, TimeoutCase{1200, 9},
                                         TimeoutCase{0, 1}));

// Opens that fail without any serial hardware, on Windows and under Wine alike.
class Win32PortOpenTest : public testing::Test {
protected:
    void TearDown() override
    {
        std::error_code ignored;
        // The path stays empty in tests that make no file. The error_code overload does not throw,
        // and finding the file already deleted by the test is no problem.
        if (!file_.empty()) std::filesystem::remove(file_, ignored);
    }

    std::string MakePlainFile()
    {
        // The process id keeps test processes that run at the same time from sharing a file.
        file_ = std::filesystem::temp_directory_path() /
                ("norvane-not-a-port-" + std::to_string(GetCurrentProcessId()) + ".bin");
        // The temporary stream closes at the end of this statement, so the test's own handle
        // cannot get in the way of the open that follows.
        std::ofstream(file_) << "not a port";
        return file_.string();
    }

    std::unique_ptr<PortBackend> backend_ = MakePlatformPortBackend();
    std::filesystem::path file_;
};

TEST_F(Win32PortOpenTest, PlainFileIsReportedAsNotASerialPortAndIsLetGo)
{
    const std::string path = MakePlainFile();
    EXPECT_FALSE(backend_->Open(path, 115200));
    EXPECT_EQ(backend_->LastOpenFailure(), PortOpenFailure::NotASerialPort);
    EXPECT_FALSE(backend_->IsOpen());
    // The port was opened without sharing: only a closed handle lets the file go.
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "error " << GetLastError();
}

TEST_F(Win32PortOpenTest, CharacterDeviceWithoutLineStateIsNotASerialPort)
{
    // NUL exists everywhere and opens as a character device, so a check of the file type alone
    // would let it through; only the missing line state gives it away.
    EXPECT_FALSE(backend_->Open("NUL", 115200));
    EXPECT_EQ(backend_->LastOpenFailure(), PortOpenFailure::NotASerialPort);
    EXPECT_FALSE(backend_->IsOpen());
}

TEST_F(Win32PortOpenTest, AbsentComPortIsMissing)
{
    // Relies on the machine having no port with this high number.
    EXPECT_FALSE(backend_->Open("COM231", 115200));
    EXPECT_EQ(backend_->LastOpenFailure(), PortOpenFailure::Missing);
    EXPECT_FALSE(backend_->IsOpen());
}

TEST_F(Win32PortOpenTest, EmptyPathIsNoPortGiven)
{
    EXPECT_FALSE(backend_->Open("", 115200));
    EXPECT_EQ(backend_->LastOpenFailure(), PortOpenFailure::EmptyPath);
}

}  // namespace
}  // namespace norvane
