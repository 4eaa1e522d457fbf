#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "firmware/SBF_Wrapper.h"
#include "protocol/CommState.h"
#include "protocol/DeviceHolds.h"
#include "protocol/ProtocolConstants.h"
#include "protocol/ReplyReader.h"
#include "serial/Clock.h"
#include "serial/SerialLine.h"

namespace norvane {

// The message of the exception that ends a cancelled run (see SetCancelFlag).
inline constexpr const char* kInterruptedMessage = "Interrupted";

class USerIO;

// The protocol engine: owns the line to one device and drives a whole
// programming run (Debug On, Reset, loader into RAM, RunCode, Erase, firmware
// into flash) as a state machine on the caller's thread. Between passes that
// find no complete reply it waits on the line (until input comes, the reply
// time limit is one tick past, or a cancel check is due) rather than spinning;
// on a line that cannot wait it polls. Before each command it drops whatever
// is still unread (OnDroppedInput shows it); a refusal among those bytes
// fails the run as a refusal of the command before. On a line that keeps its
// rate (found out from the first RAM block's answer) a reply that comes before
// its command can have left on the wire and been answered is set aside as a
// repeat of an earlier one (a refusal fails the run as the command before's).
// The last flash block goes out only once the previous answer is
// kRepeatReachMs old, so a late repeat of it is dropped rather than taken for
// the last block's answer. The last block's acceptance counts only once the
// line has stayed quiet for twice the longer of the last two block exchanges,
// or for the block's whole limit when a repeat was seen in the flash phase: a
// reply that still comes means replies and commands were out of step (result
// 6), or, when it is a refusal, that the last block was refused (7). Not
// thread-safe; every callback
// runs on the thread that called ProgramDevice. Holds a one-millisecond timer
// resolution (through the clock) from construction to destruction.
class KT_Comm {
public:
    // Opens a USerIO on `devicePath`. PortOpenError ("Could not open port")
    // passes through unchanged; running out of memory throws Exception "Could
    // not create serial communications object". The resolution request is
    // released again on every failing path. `openCancel`, once set, ends an
    // open that waits on a port server (the open then fails).
    explicit KT_Comm(const std::string& devicePath, Clock& clock = SystemClock(),
                     const std::atomic<bool>* openCancel = nullptr);
    // Runs on any line (tests: an in-memory one). Port() is then nullptr.
    KT_Comm(std::unique_ptr<SerialLine> line, Clock& clock);
    ~KT_Comm();

    KT_Comm(const KT_Comm&) = delete;
    KT_Comm& operator=(const KT_Comm&) = delete;

    // Set by the owner before ProgramDevice; an unset callback is not called.
    std::function<void(uint32_t)> OnProgressTotal;  // both images' total bytes, once
    std::function<void(uint32_t)> OnProgress;       // running byte count, per block
    std::function<void(const char*)> OnMessage;     // failure text, valid during the call
    // Unread bytes dropped before a command went out (a late or repeated reply
    // to an earlier one), for the trace; valid during the call.
    std::function<void(const uint8_t*, uint32_t)> OnDroppedInput;
    // What the device holds changed: the first frame of a run is about to go
    // out (Reset), then Erase or the first flash block (FlashTouched). Said
    // before the write, since a write that fails may still have reached it.
    std::function<void(DeviceHolds)> OnDeviceHolds;

    // Runs one whole sequence and returns when it is over; the outcome reaches
    // `onResult` (1, 4, 6 or 7), exactly once. Called while a run is in
    // progress (also from inside a callback) it gives `onResult` 5 and changes
    // nothing. An exception from a segment image, the line or the cancel flag
    // leaves here without a result and leaves the engine in its state, so any
    // later call gets 5. Both images must outlive the call.
    void ProgramDevice(const SBF_Wrapper& flashImage, const SBF_Wrapper& loaderImage,
                       std::function<void(uint32_t)> onResult);

    SerialLine& Line();
    // The USerIO when built on a device path (for trace hooks), else nullptr.
    USerIO* Port();
    // What the device holds after this engine's sending so far.
    DeviceHolds Holds() const { return holds_; }
    // When the flag becomes true the run throws Exception "Interrupted": it is
    // checked at the start of every pass, and waits and the fixed pauses are
    // cut into slices of at most `sliceMs` (1 or more) so it is seen within
    // about that long. Each slice is a wake-up: where a wait on the port
    // costs more (a trip to the system's server), a caller may take longer
    // slices. The flag must outlive the engine's runs; nullptr switches the
    // check off.
    static constexpr uint32_t kDefaultCancelSliceMs = 10;
    void SetCancelFlag(const std::atomic<bool>* flag, uint32_t sliceMs = kDefaultCancelSliceMs);

private:
    friend struct KT_CommTestAccess;

    static constexpr uint32_t kMessageBytes = 96;
    // A reply begun in the bytes dropped before a command is waited for this
    // long at most, so it is dropped whole and seen for what it is.
    static constexpr uint32_t kDropSettleLimitMs = 20;
    // Added to the quiet time after the last block, for the pump's tick and
    // a USB adapter's latency.
    static constexpr uint32_t kQuietMarginMs = 5;
    // How late a repeated reply may come after its first copy and still be
    // kept from the last block's answer: the last block waits this long after
    // the answer before it.
    static constexpr uint32_t kRepeatReachMs = 40;
    // The first RAM block whose frame and answer take at least this long on
    // the wire tells whether the line keeps its rate.
    static constexpr uint32_t kMinPacingProofMs = 5;

    struct DropResult {
        uint32_t bytes = 0;    // how many were dropped
        bool refusal = false;  // a whole refusal frame was among them
    };
    // The largest frame sent is a full flash block; command and RAM write frames are shorter.
    static_assert(kMaxFlashBlockBytes >= kMaxFrameBytes);

    // Reply wait (the line-level operations).
    void SendFrame(const uint8_t* bytes, uint32_t count);
    void NoteHolds(DeviceHolds holds);
    void HandleReply(const uint8_t* payload, CommState accepted, CommState refused);
    void SetTimeout(uint32_t limit100Ms, CommState onTimeout);
    void ClearWaitFlags();
    uint32_t ElapsedSince(uint32_t earlierMs);
    void TestTimeout();
    void PollReply(CommState accepted, CommState refused);
    DropResult DropUnreadInput();
    bool DropBytes(uint32_t count, DropResult& dropped);
    bool LineClearForSend();
    void WaitForReply();
    // Waits on the line for input, at most until one tick past `limitMs`
    // after the last write, cut to the cancel slice; false (and no wait)
    // when that is past already.
    bool WaitOnLineUntil(uint64_t limitMs, uint32_t bytesWanted);
    bool ConfirmLastBlock();
    // When the answer to the frame being sent can come at the earliest, in ms
    // after its first byte was written; 0 when the line's rate is unknown.
    uint32_t EarliestAnswerMs() const;
    // A whole reply frame `count` bytes long in reply_ that came too early to
    // answer the command: true when it was set aside (or failed the run).
    bool SetAsideEarlyReply(uint32_t count);
    void NoteLinePacing();
    bool IsLastFlashBlock() const;
    // Waits until the answer before is kRepeatReachMs old, dropping what
    // comes; true when a refusal among it failed the run.
    bool HoldOffLastBlock();

    // The sequence.
    void RunSequence();
    bool CarryOutState();  // true when the state ran on into the next one
    // The Send steps return true when they ran into a failure state instead.
    bool SendCommand(const uint8_t* payload, uint32_t n, CommState awaitState,
                     CommState accepted, CommState refused);
    uint32_t PrepareBlock(const SBF_Wrapper& image, uint32_t maxBytes, CommState afterLast);
    bool SendRamBlock();
    bool SendFlashBlock();
    void Fail(const char* text, CommState next);
    void FailAtBlock(const char* format);
    void FinishRun();
    void SetMessage(const char* text);
    void Pause(uint32_t ms);
    void CheckCancel() const;

    char message_[kMessageBytes] = {};
    std::string devicePath_;
    Clock& clock_;
    TimerResolution resolution_;
    std::unique_ptr<SerialLine> line_;
    USerIO* port_ = nullptr;
    const SBF_Wrapper* loaderImage_ = nullptr;
    const SBF_Wrapper* flashImage_ = nullptr;
    uint32_t resultCode_ = 0;
    uint32_t timeout_ = 0;
    uint32_t bytesSent_ = 0;
    uint32_t segmentOffset_ = 0;
    uint32_t blockOffset_ = 0;
    int32_t blockLength_ = 0;
    int32_t blockAddress_ = 0;
    uint32_t segmentIndex_ = 0;
    uint32_t blockSegment_ = 0;
    uint32_t previousBlockSegment_ = 0;
    uint32_t previousBlockOffset_ = 0;
    bool timedOut_ = false;
    bool awaitingReply_ = false;
    uint32_t replyBytesMissing_ = 0;  // the last poll found no whole frame: what it lacks
    uint32_t sendTime_ = 0;
    // The command on its way: when its first byte was written, and how many.
    uint32_t writeStartMs_ = 0;
    uint32_t bytesOnWire_ = 0;
    uint32_t lastAnswerMs_ = 0;  // when the last accepting reply was taken
    bool linePaced_ = false;     // this run's line keeps its rate (see NoteLinePacing)
    bool pacingKnown_ = false;
    bool pacingPending_ = false;  // a block's answer told the pace; kept once nothing follows it
    bool pendingPaced_ = false;
    bool repeatSeen_ = false;    // a reply was repeated in the flash phase
    CommState timeoutState_ = CommState::Idle;
    CommState state_ = CommState::Idle;
    DeviceHolds holds_ = DeviceHolds::Untouched;
    CommState stateAfterBlock_ = CommState::Idle;
    // Where a refusal of the last accepted command leads (Idle before the first).
    CommState refusedAfterAccept_ = CommState::Idle;
    // The last two flash blocks' exchanges: block write to the accepting reply.
    uint32_t lastFlashExchangeMs_ = 0;
    uint32_t previousFlashExchangeMs_ = 0;
    std::function<void(uint32_t)> onResult_;
    const std::atomic<bool>* cancelFlag_ = nullptr;
    uint32_t cancelSliceMs_ = kDefaultCancelSliceMs;

    // Fixed buffers of a run: nothing is allocated per block.
    uint8_t reply_[kReplyBufferBytes] = {};
    uint8_t blockData_[kMaxFlashBlockDataBytes] = {};
    uint8_t frame_[kMaxFlashBlockBytes] = {};
};

}  // namespace norvane
