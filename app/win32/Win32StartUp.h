#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace norvane::win32 {

// The process's arguments, the program itself first, split by the system's
// rules and in UTF-8.
std::vector<std::string> CommandLineArguments();

// Shows the help box (information icon, one OK button) and waits until it is closed.
void ShowHelpBox();

// Runs `body` inside the two-level guard: an exception with a message is
// shown in an error box captioned with the application title, any other
// exception with an empty text. Returns 0 in every case.
int RunGuarded(const std::function<void()>& body);

// The program: window, command line, event loop. Returns 0 in every case.
int RunApplication(HINSTANCE instance, int showCommand);

}  // namespace norvane::win32
