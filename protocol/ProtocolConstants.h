#pragma once

#include <cstdint>

namespace norvane {

// Command codes as they go on the line.
inline constexpr uint8_t kCmdDebugOn = 0x09;
inline constexpr uint8_t kCmdReset = 0x20;
inline constexpr uint8_t kCmdRamWrite = 0x13;
inline constexpr uint8_t kCmdRunCode = 0x1D;
inline constexpr uint8_t kCmdErase = 0x19;
inline constexpr uint8_t kCmdFlashWrite = 0x10;

// Reply codes; any other code is no answer to the awaited command.
inline constexpr uint8_t kReplyAccepted = 0x0C;
inline constexpr uint8_t kReplyRefused = 0x0B;

// The loader's entry point; its first segment lies there.
inline constexpr uint16_t kRunCodeAddress = 0x0500;

// Frame sizes. The length byte counts the whole frame, so a frame holds at
// most 255 bytes and its payload at most 253.
inline constexpr uint32_t kMaxFrameBytes = 255;
inline constexpr uint32_t kMaxPayloadBytes = kMaxFrameBytes - 2;
inline constexpr uint32_t kRamWriteHeaderBytes = 4;   // length, code, address high, address low
inline constexpr uint32_t kFlashBlockHeaderBytes = 8; // address, count
inline constexpr uint32_t kFlashBlockCrcBytes = 4;

// Data bytes per block of each phase.
inline constexpr uint32_t kMaxRamBlockDataBytes = 250;
inline constexpr uint32_t kMaxFlashBlockDataBytes = 500;
inline constexpr uint32_t kMaxFlashBlockBytes =
    kFlashBlockHeaderBytes + kMaxFlashBlockDataBytes + kFlashBlockCrcBytes;  // 512

// Reply time limits, in units of 100 ms.
inline constexpr uint32_t kTimeoutUnitMs = 100;
inline constexpr uint32_t kCommandTimeout100Ms = 20;     // 2 s
inline constexpr uint32_t kFlashBlockTimeout100Ms = 50;  // 5 s

// Fixed pauses: the device reboots after Reset, and the loader settles after RunCode.
inline constexpr uint32_t kPauseAfterResetMs = 600;
inline constexpr uint32_t kPauseBeforeEraseMs = 500;

}  // namespace norvane
