#pragma once

namespace norvane {

class QtUpdaterWindow;

// Environment variables of the hidden screenshot mode, used to put pictures
// of the window into the documentation: the PNG file to write, and which
// panel to show ("device", "port" or "program"; "device" when unset).
inline constexpr const char* kScreenshotFileVariable = "NORVANE_SCREENSHOT";
inline constexpr const char* kScreenshotPanelVariable = "NORVANE_SCREENSHOT_PANEL";

// When NORVANE_SCREENSHOT is set: shows the window on the asked panel,
// writes its picture and returns true (the program then ends). False otherwise.
bool TakeScreenshotIfAsked(QtUpdaterWindow& window);

}  // namespace norvane
