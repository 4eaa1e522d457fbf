#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devsim/SimConfig.h"

namespace norvane {

// Command line of norvane-devsim.
struct SimOptions {
    SimConfig config;
    std::string serveDevice;  // serve this serial device instead of a new pseudo-terminal
    std::string linkPath;     // symlink to the slave side, replaced if present, removed at exit
    std::string flashOut;     // files written at exit
    std::string ramOut;
    std::string summaryOut;
    bool once = false;        // end when the client closes the line after having opened it
    bool help = false;
};

// Parses the arguments after the program name. On error returns nullopt and
// sets `error` to a one-line reason naming the option.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error);

// The --help text.
std::string SimOptionsUsage();

}  // namespace norvane
