#pragma once

#include <string>
#include <vector>

namespace norvane {

// System services known to take common USB serial adapters for themselves.
enum class SerialGrabber {
    Brltty,        // braille-display service: claims CH340/CP210x adapters when plugged in
    ModemManager,  // probes every new serial port with modem commands
};

// The grabbers present on this system, in the order above: running (a
// process of that name under `procRoot`, normally "/proc") or installed
// (its program under `fsRoot`, normally "/"). Tests pass fixture folders.
// Never throws; empty on systems without them (Windows).
std::vector<SerialGrabber> FindSerialGrabbers(const std::string& procRoot, const std::string& fsRoot);

}  // namespace norvane
