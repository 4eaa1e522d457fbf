#pragma once

#include <cstdint>

namespace norvane {

// States of the programming sequence; the numbers are part of the design
// (any other number is an internal error).
enum class CommState : uint32_t {
    Idle = 1,
    SendDebugOn = 24,
    AwaitDebugOn = 25,
    SendReset = 26,
    AwaitReset = 27,
    StartRamWrite = 28,
    SendRamBlock = 29,
    AwaitRamBlock = 30,
    SendRunCode = 31,
    AwaitRunCode = 32,
    SendErase = 33,
    AwaitErase = 34,
    StartFlashWrite = 35,
    SendFlashBlock = 36,
    AwaitFlashBlock = 37,
    Succeeded = 38,
    Done = 100,
    DebugOnFailed = 101,
    ResetFailed = 102,
    RamWriteFailed = 103,
    RunCodeFailed = 104,
    EraseFailed = 105,
    FlashWriteFailed = 106,
};

// Outcome of a programming run, as OnResult receives it. No other code exists.
inline constexpr uint32_t kResultSuccess = 1;
inline constexpr uint32_t kResultInternalError = 4;
inline constexpr uint32_t kResultBusy = 5;
inline constexpr uint32_t kResultTimeout = 6;  // also a failed write
inline constexpr uint32_t kResultRefused = 7;

}  // namespace norvane
