#pragma once

#include <cstdint>

#include "protocol/ProtocolConstants.h"

namespace norvane {

// The one frame builder behind every command: length byte n + 2, the n
// payload bytes, then a checksum that makes all bytes of the frame add up to
// 0 modulo 256. `dest` must hold n + 2 bytes; `payload` may already lie at
// dest + 1. Returns the frame length, or 0 (and writes nothing) when n is
// above 253, which no length byte could express.
uint32_t BuildCommandFrame(const uint8_t* payload, uint32_t n, uint8_t* dest);

// The negated 8-bit sum of `count` bytes: the checksum of a frame whose other
// bytes they are.
uint8_t FrameChecksum(const uint8_t* bytes, uint32_t count);

// Payloads of the commands whose frames never change.
inline constexpr uint8_t kDebugOnPayload[] = {kCmdDebugOn};
inline constexpr uint8_t kResetPayload[] = {kCmdReset, 0x00};
inline constexpr uint8_t kRunCodePayload[] = {kCmdRunCode, kRunCodeAddress >> 8, kRunCodeAddress & 0xFF};
inline constexpr uint8_t kErasePayload[] = {kCmdErase, 0xFF, 0xFF};
inline constexpr uint8_t kFlashWritePayload[] = {kCmdFlashWrite};

}  // namespace norvane
