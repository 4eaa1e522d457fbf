/*
 * Makes the ids and the version text that records carry. Random bytes become a UUID by fixing six
 * bits and printing the rest as they came.
 */
#include "cli/run/RecordIds.h"

#include <cstdio>

#include "cli/run/SystemRandom.h"
#include "common/Exception.h"

#ifndef NORVANE_VERSION
#define NORVANE_VERSION "0.0.0"
#endif

namespace norvane {

std::string UuidV4FromBytes(std::array<uint8_t, 16> bytes)
{
    // The low four bits stay random: 0xAB becomes 0x4B.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0Fu) | 0x40u);  // version 4: random
    // The low six bits stay random: 0xFF becomes 0xBF.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3Fu) | 0x80u);  // variant: RFC 4122
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        // Two digits and the terminating null.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
    }
    return text;
}

std::string NewUuidV4()
{
    std::array<uint8_t, 16> bytes{};
    std::string reason;
    if (!SystemRandomBytes(bytes.data(), bytes.size(), reason)) {
        throw Exception("no random bytes for a record id: " + reason);
    }
    return UuidV4FromBytes(bytes);
}

const std::string& StartRunId()
{
    // Initialised once even when threads race here; if NewUuidV4 throws, the next call tries
    // again.
    static const std::string id = NewUuidV4();
    return id;
}

const char* ToolVersion()
{
    return NORVANE_VERSION;
}

}  // namespace norvane
