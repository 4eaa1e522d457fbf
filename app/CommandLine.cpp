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

ParsedOption ParseCommandLineOption(const std::string& argument)
{
    const std::string option = UpperCaseAscii(argument);
    for (const DeviceModel& model : kDeviceModels) {
        if (option == "/" + UpperCaseAscii(model.name)) {
            return {CommandLineOption::SelectModel, &model};
        }
    }
    if (option == "/HELP") {
        return {CommandLineOption::Help, nullptr};
    }
    return {};
}

void ApplyCommandLine(const std::vector<std::string>& arguments, TZKxUpdater& window,
                      const std::function<void()>& showHelp)
{
    for (size_t i = 1; i < arguments.size(); ++i) {
        const ParsedOption parsed = ParseCommandLineOption(arguments[i]);
        switch (parsed.option) {
        case CommandLineOption::SelectModel:
            window.SelectDevice(parsed.model->name, parsed.model->index);
            return;
        case CommandLineOption::Help:
            showHelp();
            break;
        case CommandLineOption::None:
            break;
        }
    }
}

}  // namespace norvane
