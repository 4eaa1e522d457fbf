#pragma once

namespace norvane {

// Numbers of the worker's two notifications to the window. On Windows they
// are the window messages posted to it (WM_USER + 1 and + 2), so the numbers
// matter there; other toolkits carry them as event types.
inline constexpr int UM_UPDATE_STATUS = 1025;
inline constexpr int UM_UPDATE_FINISHED = 1026;

}  // namespace norvane
