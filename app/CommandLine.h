#pragma once

#include <functional>
#include <string>
#include <vector>

namespace norvane {

class TZKxUpdater;
struct DeviceModel;

// The application title: caption of the exception box.
inline constexpr const char* kApplicationTitle = "KTNorvane Controller";

// The help box's text, exactly as shown.
extern const char* const kHelpText;

enum class CommandLineOption { None, SelectModel, Help };

// One argument understood: the option, and for SelectModel the model.
struct ParsedOption {
    CommandLineOption option = CommandLineOption::None;
    const DeviceModel* model = nullptr;
};

// Upper-cases the ASCII letters a-z only; every other byte stays as it is.
std::string UpperCaseAscii(std::string text);

// The option one whole argument stands for: "/" and a model's name from the
// model table in any case ("/zks-310" is "/ZKS-310"; "/ZKS310", "ZKS-310"
// and "-ZKS-310" are nothing), or "/HELP".
ParsedOption ParseCommandLineOption(const std::string& argument);

// Applies the command line to the window before it is first shown.
// `arguments` holds the program itself first, which is not scanned. Scanning
// stops at the first model option, which selects that model; "/HELP" calls
// `showHelp` (which returns when the help box is closed) and goes on; anything
// else is ignored.
void ApplyCommandLine(const std::vector<std::string>& arguments, TZKxUpdater& window,
                      const std::function<void()>& showHelp);

}  // namespace norvane
