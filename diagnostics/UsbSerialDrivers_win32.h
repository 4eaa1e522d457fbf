#pragma once

namespace norvane {

// What to do when Windows does not show or cannot open a USB serial port:
// the chips on common adapters each need a driver of their own.
inline constexpr const char* kUsbSerialDriverAdvice =
    "Open Device Manager: the adapter must be listed under Ports (COM & LPT); if it is not, or shows with a "
    "warning or under Other devices, install the driver of its chip (FTDI, Silicon Labs CP210x, WCH CH340 "
    "or Prolific PL2303) and plug it in again.";

}  // namespace norvane
