/*
 * Fills a buffer from the system's preferred random generator, piece by piece, and stops with the
 * status code at the first failure.
 */
#include <windows.h>

#include <bcrypt.h>

#include <cstdio>

#include "cli/run/SystemRandom.h"

namespace norvane {

bool SystemRandomBytes(uint8_t* out, size_t count, std::string& reason)
{
    while (count > 0) {
        // The call takes a 32-bit length: 0x18000000 bytes go as 0x10000000, then 0x8000000.
        const ULONG chunk = count > 0x10000000u ? 0x10000000u : static_cast<ULONG>(count);
        const NTSTATUS status = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            char text[48];
            std::snprintf(text, sizeof text, "BCryptGenRandom failed (0x%08lx)", static_cast<unsigned long>(status));
            reason = text;
            return false;
        }
        out += chunk;
        count -= chunk;
    }
    return true;
}

}  // namespace norvane
