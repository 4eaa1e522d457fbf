#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QString>

#include "app/CommandLine.h"
#include "app/QtUpdaterWindow.h"

namespace norvane {

// The help text as the box shows it: kHelpText with a word joiner (U+2060)
// after the slash of each option, so no option is split across two lines.
inline constexpr char16_t kWordJoiner = 0x2060;
QString HelpBoxText();

// The application's icon, as the window and the desktop show it.
QIcon ApplicationIcon();

// Shows the help box (information icon, one OK button) and waits until it is closed.
void ShowHelpBox();

// Creates the main window (not yet shown) and applies the command line;
// `arguments` holds the program itself first, which is not scanned.
// Scanning stops at the first model option; "/HELP" shows the help box and
// goes on.
std::unique_ptr<QtUpdaterWindow> CreateMainWindow(const std::vector<std::string>& arguments,
                                                  WindowServices services = {});

// Runs `body` inside the two-level guard: an exception with a message is
// shown in an error box captioned with the application title, any other
// exception as an empty message. Returns 0 in every case.
int RunGuarded(const std::function<void()>& body);

// The program: application object, window, command line, event loop.
// Returns 0 in every case.
int RunApplication(int argc, char** argv);

}  // namespace norvane
