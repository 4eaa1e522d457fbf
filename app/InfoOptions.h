#pragma once

namespace norvane {

// The name the window program goes by on the desktop: its desktop entry
// (com.norvane.updater.desktop) and its icon in the icon theme.
inline constexpr const char* kDesktopFileName = "com.norvane.updater";
// The program's own name: the window class a desktop ties to the entry.
inline constexpr const char* kProgramName = "norvane-updater";

// "--help", "-h", "--version" or "-v" anywhere on the command line: prints
// the help or the version on stdout as a Qt program does and ends the
// process with 0, before any window or display is opened. Returns when none
// is given. ("/HELP" is the window's own option and shows its box.)
void AnswerHelpOrVersion(int argc, char** argv);

}  // namespace norvane
