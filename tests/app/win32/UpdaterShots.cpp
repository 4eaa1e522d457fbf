// Takes pictures of the Win32 window's three panels for the documentation:
// the real window and its logic, with a made-up port list and an update run
// that stops at 42% until the pictures are taken. Writes the client area of
// each panel as a 24-bit BMP into OUTDIR (scripts turn them into PNG).
//
//   norvane-updater-shots OUTDIR
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/ControlIds.h"
#include "app/win32/Win32UpdaterWindow.h"
#include "tests/app/FakePortDiscovery.h"
#include "tests/app/HeldSampleRun.h"
#include "tests/app/win32/FindChild.h"

namespace {

using namespace norvane;
using namespace norvane::win32;
using norvane::win32::test::FindChild;

// This limit applies to each PumpUntil call, not to the whole program, which makes several such
// waits one after another.
constexpr DWORD kSettleLimitMs = 10000;
constexpr DWORD kPollMs = 20;

// Runs the window's messages until none is waiting.
void Pump()
{
    MSG message{};
    // PeekMessageW returns at once when the queue is empty, so the caller gets back to testing its
    // condition. A blocking GetMessageW could wait here past the time limit.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The condition is tested before the clock and before any message runs, so one that already holds
// returns true at once. It runs on the window's own thread, between two rounds of messages.
bool PumpUntil(const std::function<bool()>& condition)
{
    const ULONGLONG end = GetTickCount64() + kSettleLimitMs;
    while (!condition()) {
        if (GetTickCount64() >= end) {
            return false;
        }
        Pump();
        Sleep(kPollMs);
    }
    return true;
}

std::vector<unsigned char> CaptureClient(HWND window, int& width, int& height)
{
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so its right and bottom edges are the width and height.
    width = client.right;
    height = client.bottom;
    HDC source = GetDC(window);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old one
    // goes back first. This also lets DeleteObject free the bitmap below.
    SelectObject(memory, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file keeps it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Rows of a DIB are padded to a multiple of four bytes. A width of 333 needs 999 bytes, and
    // (999 + 3) & ~3 gives 1000.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
    return pixels;
}

// Waits until the picture stops changing (the X server has drawn what the
// window painted), then writes it.
bool Shoot(HWND window, const std::string& file)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    int width = 0;
    int height = 0;
    std::vector<unsigned char> last;
    int stableRounds = 0;
    const bool settled = PumpUntil([&] {
        GdiFlush();
        std::vector<unsigned char> now = CaptureClient(window, width, height);
        // The first capture is compared with an empty vector and counts 0, so at least six
        // captures are needed for five equal rounds. Any change starts the count again.
        stableRounds = (now == last) ? stableRounds + 1 : 0;
        last = std::move(now);
        return stableRounds >= 5;
    });
    if (!settled) {
        std::fprintf(stderr, "picture of %s did not settle\n", file.c_str());
        return false;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(last.size());
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = 0x4D42;  // "BM"
    // The pixels follow the two headers directly, at offset 14 + 40 = 54. A 333x200 picture has
    // 200000 pixel bytes, so bfSize becomes 200054.
    fileHeader.bfOffBits = sizeof(fileHeader) + sizeof(header);
    fileHeader.bfSize = fileHeader.bfOffBits + header.biSizeImage;
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return false;
    }
    std::fwrite(&fileHeader, sizeof(fileHeader), 1, out);
    std::fwrite(&header, sizeof(header), 1, out);
    std::fwrite(last.data(), 1, last.size(), out);
    std::fclose(out);
    std::printf("wrote %s (%dx%d)\n", file.c_str(), width, height);
    return true;
}

// Text beyond 255 characters is cut off, and a control without text gives an empty string.
std::wstring Text(HWND control)
{
    wchar_t buffer[256] = {};
    GetWindowTextW(control, buffer, 256);
    return buffer;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: norvane-updater-shots OUTDIR\n");
        return 2;
    }
    const std::string folder = argv[1];
    auto ports = std::make_shared<std::vector<PortEntry>>(std::vector<PortEntry>{
        {"COM1", "Communications Port (COM1)"}, {"COM3", "ZKS-310 (COM3)"}});
    // The update callback and main share this object: the callback starts the run with it, and
    // main needs it later to release the same run.
    auto run = std::make_shared<norvane::test::HeldSampleRun>(
        "Completed succesfully - Please, Restart the device!");
    WindowServices services;
    services.ports = norvane::test::MakeFakePorts(ports);
    services.runUpdate = [run](const UpdateRequest& request, UpdateStatusSink& sink) {
        (*run)(request, sink);
    };
    Win32UpdaterWindow window(GetModuleHandleW(nullptr), std::move(services));
    window.Show(SW_SHOWNORMAL);
    HWND handle = window.Handle();
    bool ok = Shoot(handle, folder + "/window-win32-device.bmp");

    // SendMessageW returns only after the click has been handled, so the picture is not started
    // before the button's handler is through.
    SendMessageW(FindChild(handle, BTN_ZKS_310), BM_CLICK, 0, 0);
    ok = ok && Shoot(handle, folder + "/window-win32-port.bmp");

    SendMessageW(FindChild(handle, BTN_Program), BM_CLICK, 0, 0);
    const std::wstring heldPercent = std::to_wstring(norvane::test::HeldSampleRun::kPercent) + L"%";
    // The label must show the held percentage before the picture is taken. After an earlier
    // failure the && skips this wait and the remaining pictures, though the clicks are still sent.
    ok = ok && PumpUntil([&] { return Text(FindChild(handle, LB_Progress)) == heldPercent; });
    ok = ok && Shoot(handle, folder + "/window-win32-program.bmp");

    // The release happens after a failed picture too, so that the run is not left held. The wait
    // that follows lets messages run until the Close button is enabled, and its result does not
    // affect the exit code.
    run->Release();
    PumpUntil([&] { return IsWindowEnabled(FindChild(handle, BTN_Close)) != FALSE; });
    return ok ? 0 : 1;
}
