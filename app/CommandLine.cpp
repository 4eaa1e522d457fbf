/*
 * Turns start-up arguments into window actions: each argument is folded to upper case, matched
 * whole against the known options, and then either selects a device model in the window logic or
 * shows the help. Matching keeps no state, so the order of arguments alone decides the outcome.
 */
#include "app/CommandLine.h"

#include "app/TZKxUpdater.h"
#include "firmware/DeviceModels.h"

namespace norvane {

const char* const kHelpText =
    "Short Help:\r\nUse this application to change ZKS-310 or ZKM-420 device firmware to "
    "Norvane Controller firmware for use with Kestrine device(s).\r\n\r\nThe device type can be "
    "pre-selected with command line options '/ZKS-310' and '/ZKM-420'. Use '/HELP' to see this "
    "message again.\r\n\r\nIf no device type is selected by command-line, then the user is "
    "presented with device type selection in the GUI";

std::string UpperCaseAscii(std::string text)
{
    for (char& c : text) {
        // Plain range tests keep the result independent of the locale and pass over UTF-8 bytes
        // above 127; 'k' (107) becomes 107 - 97 + 65 = 75, 'K'.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

CommandLineOption ParseCommandLineOption(const std::string& argument)
{
    const std::string option = UpperCaseAscii(argument);
    if (option == "/ZKS-310") {
        return CommandLineOption::SelectZKS310;
    }
    if (option == "/ZKM-420") {
        return CommandLineOption::SelectZKM420;
    }
    if (option == "/HELP") {
        return CommandLineOption::Help;
    }
    return CommandLineOption::None;
}

void ApplyCommandLine(const std::vector<std::string>& arguments, TZKxUpdater& window,
                      const std::function<void()>& showHelp)
{
    // With an empty list the loop body never runs.
    for (size_t i = 1; i < arguments.size(); ++i) {
        switch (ParseCommandLineOption(arguments[i])) {
        case CommandLineOption::SelectZKS310:
            window.SelectDevice(ModelNameForIndex(kDeviceIndexZKS310), kDeviceIndexZKS310);
            // Leaves the loop too, so "/ZKS-310 /HELP" shows no help, while "/HELP /ZKS-310" does
            // both.
            return;
        case CommandLineOption::SelectZKM420:
            window.SelectDevice(ModelNameForIndex(kDeviceIndexZKM420), kDeviceIndexZKM420);
            return;
        case CommandLineOption::Help:
            showHelp();
            // Leaves only the switch, so a repeated "/HELP" shows the help again.
            break;
        case CommandLineOption::None:
            break;
        }
    }
}

}  // namespace norvane
