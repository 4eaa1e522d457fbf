#pragma once

#include <string>

namespace norvane {

enum class CommandLineOption { None, SelectZKS310, SelectZKM420, Help };

// Upper-cases the ASCII letters a-z only; every other byte stays as it is.
std::string UpperCaseAscii(std::string text);

// The option one whole argument stands for ("/zks-310" is "/ZKS-310";
// "/ZKS310", "ZKS-310" and "-ZKS-310" are nothing).
CommandLineOption ParseCommandLineOption(const std::string& argument);

}  // namespace norvane
