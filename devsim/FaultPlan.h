#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "devsim/CommandKind.h"

namespace norvane {

// Picks the commands a fault applies to. `nth` counts the commands of `kind`
// received with a valid checksum, starting at 1; 0 means every one of them.
// `anyKind` counts all answerable commands together instead.
struct CommandSelector {
    bool anyKind = true;
    CommandKind kind = CommandKind::DebugOn;
    uint32_t nth = 0;

    // True for the command of `kind` that is the `nthOfKind`-th of its kind and
    // the `nthOverall`-th command of the run.
    bool Matches(CommandKind kind, uint32_t nthOfKind, uint32_t nthOverall) const;
    std::string ToString() const;  // "all", "erase", "flash-write:3", "#7"
};

// Parses "all", "KIND", "KIND:N" or "#N" (Nth command of any kind).
std::optional<CommandSelector> ParseCommandSelector(const std::string& text);

// Deliberate misbehaviour of the simulated device. Everything that looks random
// (noise) comes from the run's seed, so a plan replays byte for byte.
struct FaultPlan {
    // Answer refused (03 0B F2) instead of carrying the command out.
    std::optional<CommandSelector> refuse;
    // Hang: commands after the first N get no reply and are not carried out.
    std::optional<uint32_t> silentAfterCommands;
    // Hang from the selected command on (that one included).
    std::optional<CommandSelector> silentFrom;
    // Unplugged: when the selected command has arrived, close the device's side
    // of the line without answering it.
    std::optional<CommandSelector> unplugAt;

    struct Delay {
        CommandSelector when;
        uint32_t delayMs = 0;
    };
    // Hold the selected replies back by delayMs on top of the processing time.
    std::optional<Delay> delayReply;

    struct ZeroFill {
        CommandSelector when;
        uint32_t count = 4;
    };
    // Zero bytes in front of the selected replies (fill, dropped by the reader).
    std::optional<ZeroFill> zeroFill;

    // In front of the selected replies: an accepted reply with a wrong checksum
    // (03 0C 00) followed by twelve zero bytes, so that a reader which
    // resynchronises byte by byte reaches the real reply after it.
    std::optional<CommandSelector> badChecksumFirst;
    // In front of the selected replies: a frame without payload, 02 FE.
    std::optional<CommandSelector> emptyReplyFirst;

    struct UnexpectedCode {
        CommandSelector when;
        uint8_t code = 0x0D;
    };
    // In front of the selected replies: a valid frame with a reply code that is
    // neither accepted nor refused (03 0D F0 by default).
    std::optional<UnexpectedCode> unexpectedCodeFirst;

    struct Split {
        CommandSelector when;
        uint32_t gapMs = 5;
    };
    // Send the selected replies (with whatever goes in front) one byte at a
    // time, gapMs apart.
    std::optional<Split> splitReplies;

    // Answer the selected commands twice: the reply (with whatever goes in
    // front of it) followed at once by a second copy of the bare reply, in one
    // write, as a device that repeats itself or has leftover output does.
    std::optional<CommandSelector> replyTwice;
    // Answer the selected commands a second time, delayMs after the first
    // copy has left: a repeat that is still on its way while the updater
    // sends its next command.
    std::optional<Delay> lateDuplicate;

    struct Noise {
        uint32_t maxBytes = 8;
    };
    // Random garbage (1..maxBytes bytes, from the seed) in front of every reply.
    // The bytes are chosen so that a reader following the framing rules still
    // finds the real reply after them: no accidental valid frame, and no length
    // byte that would wait for more bytes than follow.
    std::optional<Noise> noise;

    bool Any() const;
    std::string ToString() const;  // one line per fault, for logs
};

}  // namespace norvane
