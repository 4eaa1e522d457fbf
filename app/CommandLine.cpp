#include "app/CommandLine.h"

namespace norvane {

std::string UpperCaseAscii(std::string text)
{
    for (char& c : text) {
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

}  // namespace norvane
