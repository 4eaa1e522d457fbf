#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devsim/FrameScanner.h"
#include "devsim/SeededRandom.h"
#include "devsim/SimConfig.h"
#include "devsim/SimSummary.h"

namespace norvane {

// Something the device puts on the line: bytes that may start leaving at
// readyNs, or (hangUp) the device letting go of the line at readyNs.
struct DeviceEmission {
    uint64_t readyNs = 0;
    std::vector<uint8_t> bytes;
    uint32_t faultBytes = 0;  // how many of `bytes` are fault decoration
    // Not before this long after the emission ahead of it has left the line.
    uint64_t gapAfterPreviousNs = 0;
    bool hangUp = false;
};

// The simulated device's boot monitor on a byte stream: no I/O, no threads, no
// clock of its own. Bytes come in with the time their last bit arrived; what
// the device answers comes out as emissions with the time they are ready.
//
// Command order it insists on: Debug On; Reset (after Debug On); RamWrite
// (after Reset, until RunCode); RunCode at 0x0500 (after RAM at 0x0500 was
// written); Erase (while the loader runs); FlashWrite with its data block
// (after Erase). Anything else is refused. A frame failing its checksum is not
// answered at all: the monitor cannot trust its length, so it drops one byte
// and looks for a frame at the next, as the updater's reader does.
class DeviceModel {
public:
    // A partial frame or flash block is abandoned when the line stays quiet
    // this long in the middle of it.
    static constexpr uint64_t kPartialTimeoutNs = 500'000'000;

    explicit DeviceModel(const SimConfig& config);

    // One received byte whose last bit arrived at arrivalNs (non-decreasing).
    void Receive(uint8_t byte, uint64_t arrivalNs);
    // Emissions produced since the last call, in order of readyNs.
    std::vector<DeviceEmission> TakeEmissions();
    // Forgets a half-received frame or block (the client went away).
    void AbandonPartial();

    const std::vector<uint8_t>& Flash() const { return flash_; }
    const std::vector<uint8_t>& Ram() const { return ram_; }
    // activeMs is left to the owner, which knows when bytes really left.
    SimSummary Summary() const;
    bool Unplugged() const { return summary_.unplugged; }

private:
    enum class Verdict { Accept, Refuse };

    void OnFrame(const std::vector<uint8_t>& frame, uint64_t nowNs);
    void ReceiveBlockByte(uint8_t byte, uint64_t nowNs);
    void FeedParsers(uint8_t byte, uint64_t nowNs);
    bool Intercepted(CommandKind kind, uint32_t nthOfKind, uint32_t nthOverall, uint64_t doneNs);
    void Reply(CommandKind kind, uint32_t nthOfKind, uint32_t nthOverall, uint64_t doneNs,
               Verdict verdict, uint32_t processingMs);
    void FinishFlashBlock(uint64_t doneNs);
    // Emits the reply bytes at readyNs, whole or (split) one byte per gap.
    void QueueReply(std::vector<uint8_t> bytes, uint64_t readyNs, uint32_t leadingFaultBytes,
                    uint32_t trailingFaultBytes, bool split);
    std::vector<uint8_t> DecorationBefore(CommandKind kind, uint32_t nthOfKind,
                                          uint32_t nthOverall, const std::vector<uint8_t>& reply);
    std::vector<uint8_t> SafeNoise(const std::vector<uint8_t>& following);

    Verdict ExecuteFrame(CommandKind kind, const std::vector<uint8_t>& frame, uint32_t& processingMs);
    Verdict ExecuteFlashBlock(uint32_t& processingMs);

    SimConfig config_;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> flash_;
    FrameScanner scanner_;
    SimSummary summary_;
    std::vector<DeviceEmission> emissions_;
    SeededRandom noiseRandom_;

    // Boot monitor state.
    bool debugOn_ = false;
    bool resetDone_ = false;
    bool loaderWritten_ = false;
    bool loaderRunning_ = false;
    bool erased_ = false;
    bool hung_ = false;

    // Flash data block being received after a FlashWrite frame.
    bool inBlock_ = false;
    std::vector<uint8_t> block_;
    uint32_t blockNthOfKind_ = 0;
    uint32_t blockNthOverall_ = 0;

    std::array<uint32_t, kCommandKindCount> countsByKind_{};
    uint32_t commandsAnswerable_ = 0;
    bool anyByte_ = false;
    uint64_t lastArrivalNs_ = 0;
};

}  // namespace norvane
