#include "protocol/KT_Comm.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "common/Exception.h"
#include "protocol/CommandFrame.h"
#include "protocol/FlashDataBlock.h"
#include "protocol/RamWriteFrame.h"
#include "serial/USerIO.h"

namespace norvane {

namespace {

constexpr const char* kNoLineMemoryMessage = "Could not create serial communications object";
constexpr const char* kWriteErrorMessage = "RS-Port write error - Check cabling";
constexpr const char* kDebugOnFailedMessage = "Debug On command failed";
constexpr const char* kResetFailedMessage = "Reset command failed";
constexpr const char* kRamWriteFailedFormat = "RamWrite failed at RAM Segment %i, Write Offset $%x";
constexpr const char* kRunCodeFailedMessage = "RunCode command failed";
constexpr const char* kEraseFailedMessage = "Erase command failed";
constexpr const char* kFlashWriteFailedFormat = "FlashWrite failed at Segment %i, Write Offset $%x";
constexpr const char* kOutOfStepMessage = "Replies out of step with the commands - the last block is not confirmed";

// Bounds the drop before a command, so a device that never stops talking
// cannot hold the send: a ring's worth of bytes, and rounds of waiting for
// the rest of a reply.
constexpr uint32_t kMaxDroppedBytes = 8192;
constexpr uint32_t kMaxDropRounds = 64;

// 8N1: a start bit, eight data bits, a stop bit.
constexpr uint64_t kBitsPerByte = 10;
// The earliest answer is reckoned with the line 5 % fast and a millisecond
// off the clock, so a real answer is never taken for a repeat.
constexpr uint64_t kRateTolerancePercent = 5;
constexpr uint64_t kClockSlackMs = 1;

}  // namespace

KT_Comm::KT_Comm(const std::string& devicePath, Clock& clock, const std::atomic<bool>* openCancel)
    : devicePath_(devicePath), clock_(clock), resolution_(clock)
{
    // resolution_ is already constructed here, so it is released again if
    // anything below throws.
    try {
        auto port = std::make_unique<USerIO>(devicePath_, clock_, nullptr, openCancel);
        port_ = port.get();
        line_ = std::move(port);
    } catch (const std::bad_alloc&) {
        throw Exception(kNoLineMemoryMessage);
    }
}

KT_Comm::KT_Comm(std::unique_ptr<SerialLine> line, Clock& clock)
    : clock_(clock), resolution_(clock), line_(std::move(line))
{
    if (!line_) {
        throw Exception(kNoLineMemoryMessage);
    }
}

KT_Comm::~KT_Comm() = default;

SerialLine& KT_Comm::Line() { return *line_; }

USerIO* KT_Comm::Port() { return port_; }

void KT_Comm::SetCancelFlag(const std::atomic<bool>* flag, uint32_t sliceMs)
{
    cancelFlag_ = flag;
    cancelSliceMs_ = sliceMs > 0 ? sliceMs : 1;
}

void KT_Comm::ProgramDevice(const SBF_Wrapper& flashImage, const SBF_Wrapper& loaderImage,
                            std::function<void(uint32_t)> onResult)
{
    if (state_ != CommState::Idle) {
        if (onResult) {
            onResult(kResultBusy);
        }
        return;
    }
    flashImage_ = &flashImage;
    loaderImage_ = &loaderImage;
    bytesSent_ = 0;
    refusedAfterAccept_ = CommState::Idle;
    lastFlashExchangeMs_ = 0;
    previousFlashExchangeMs_ = 0;
    linePaced_ = false;
    pacingKnown_ = false;
    pacingPending_ = false;
    repeatSeen_ = false;
    // Busy from here on, so a ProgramDevice called from inside OnProgressTotal
    // is answered with 5 like one from any other callback.
    state_ = CommState::SendDebugOn;
    if (OnProgressTotal) {
        OnProgressTotal(loaderImage.TotalSize() + flashImage.TotalSize());
    }
    onResult_ = std::move(onResult);
    while (state_ != CommState::Idle) {
        RunSequence();
        WaitForReply();
    }
}

// ---- Reply wait -----------------------------------------------------------

void KT_Comm::NoteHolds(DeviceHolds holds)
{
    if (holds <= holds_) {
        return;
    }
    holds_ = holds;
    if (OnDeviceHolds) {
        OnDeviceHolds(holds_);
    }
}

void KT_Comm::SendFrame(const uint8_t* bytes, uint32_t count)
{
    NoteHolds(DeviceHolds::Reset);
    if (!awaitingReply_ || bytesOnWire_ == 0) {
        // The first frame of a command (a flash block is two).
        writeStartMs_ = clock_.NowMs();
        bytesOnWire_ = 0;
    }
    bytesOnWire_ += count;
    const int32_t written = line_->Write(bytes, static_cast<int32_t>(count));
    if (written == static_cast<int32_t>(count)) {
        awaitingReply_ = true;
        sendTime_ = clock_.NowMs();
        return;
    }
    // Handled as a time-out on the next pass; the reply wait stays as it was.
    SetMessage(kWriteErrorMessage);
    if (OnMessage) {
        OnMessage(message_);
    }
    timedOut_ = true;
}

void KT_Comm::HandleReply(const uint8_t* payload, CommState accepted, CommState refused)
{
    // An answer ends the wait: a reply that came in time must not be turned
    // into a time-out by the next pass's TestTimeout.
    if (payload[0] == kReplyAccepted || payload[0] == kReplyRefused) {
        NoteLinePacing();
    }
    if (payload[0] == kReplyAccepted) {
        lastAnswerMs_ = clock_.NowMs();
        if (state_ == CommState::AwaitFlashBlock) {
            previousFlashExchangeMs_ = lastFlashExchangeMs_;
            lastFlashExchangeMs_ = ElapsedSince(sendTime_);
        }
        refusedAfterAccept_ = refused;
        state_ = accepted;
        awaitingReply_ = false;
    } else if (payload[0] == kReplyRefused) {
        state_ = refused;
        awaitingReply_ = false;
    }
    // Any other code answers nothing we asked: keep waiting on the same limit.
}

void KT_Comm::SetTimeout(uint32_t limit100Ms, CommState onTimeout)
{
    timeout_ = limit100Ms;
    timeoutState_ = onTimeout;
    timedOut_ = false;
}

void KT_Comm::ClearWaitFlags()
{
    awaitingReply_ = false;
    timedOut_ = false;
}

uint32_t KT_Comm::ElapsedSince(uint32_t earlierMs)
{
    return clock_.NowMs() - earlierMs;  // modulo 2^32: a clock wrap in between counts right
}

void KT_Comm::TestTimeout()
{
    // A line the system says is gone gives no reply: that ends the wait now,
    // as its limit would.
    if (awaitingReply_ &&
        (static_cast<uint64_t>(ElapsedSince(sendTime_)) > static_cast<uint64_t>(timeout_) * kTimeoutUnitMs ||
         line_->LineLost())) {
        timedOut_ = true;
        awaitingReply_ = false;
    }
}

void KT_Comm::PollReply(CommState accepted, CommState refused)
{
    uint32_t bytesMissing = 0;
    const uint32_t count = ReadReply(*line_, reply_, bytesMissing);
    replyBytesMissing_ = count == 0 ? bytesMissing : 0;
    if (count != 0 && SetAsideEarlyReply(count)) {
        return;
    }
    if (ExtractPayload(reply_, count) != 0) {
        HandleReply(reply_, accepted, refused);
    }
}

KT_Comm::DropResult KT_Comm::DropUnreadInput()
{
    // Without sequence numbers a reply can only be matched to its command by
    // order: anything still unread now answers an earlier command (a late or
    // repeated reply) and would be taken for the answer to the next one.
    // Every read runs the receive pump, which may bring in more (the rest of
    // a repeated reply), so this goes on until the line reports nothing
    // unread. A reply whose first bytes are here is waited for, briefly, so
    // it goes whole and is seen for what it is: a torn one would leave its
    // tail in front of the next answer, and a refusal must not pass unseen.
    DropResult dropped;
    const uint32_t startMs = clock_.NowMs();
    for (uint32_t round = 0; round < kMaxDropRounds && dropped.bytes < kMaxDroppedBytes; ++round) {
        const uint32_t unread = line_->Available();
        if (unread == 0) {
            break;
        }
        const UnreadScan scan = ScanUnread(*line_, unread);
        dropped.refusal = dropped.refusal || scan.refusal;
        const uint32_t elapsedMs = ElapsedSince(startMs);
        const bool awaitRest = scan.bytesMissing > 0 && elapsedMs < kDropSettleLimitMs;
        if (!DropBytes(awaitRest ? scan.wholeBytes : unread, dropped)) {
            break;  // a closed line keeps its bytes; the send fails on its own
        }
        if (awaitRest) {
            line_->WaitForInput(kDropSettleLimitMs - elapsedMs, scan.bytesMissing);
        }
    }
    return dropped;
}

bool KT_Comm::DropBytes(uint32_t count, DropResult& dropped)
{
    uint8_t chunk[64];
    while (count > 0) {
        const uint32_t n = count < sizeof chunk ? count : static_cast<uint32_t>(sizeof chunk);
        if (line_->Read(chunk, n) != static_cast<int32_t>(n)) {
            return false;
        }
        if (OnDroppedInput) {
            OnDroppedInput(chunk, n);
        }
        dropped.bytes += n;
        count -= n;
    }
    return true;
}

bool KT_Comm::LineClearForSend()
{
    // A refusal still in the line answers the command before: the accepting
    // reply taken for it was a repeated one. The run fails as that command's
    // refusal; nothing more is sent to a device that refused.
    const DropResult dropped = DropUnreadInput();
    if (dropped.bytes > 0 && state_ == CommState::SendFlashBlock) {
        repeatSeen_ = true;
    }
    if (pacingPending_) {
        // The block's answer tells the line's pace only if it was its own:
        // a reply left over after it means the one taken may have been a
        // late repeat of the block before. Then a later block tells.
        pacingPending_ = false;
        pacingKnown_ = dropped.bytes == 0;
        linePaced_ = pacingKnown_ && pendingPaced_;
    }
    if (dropped.refusal && refusedAfterAccept_ != CommState::Idle) {
        state_ = refusedAfterAccept_;
        return false;
    }
    return true;
}

uint32_t KT_Comm::EarliestAnswerMs() const
{
    // The device answers after the last byte of the command has reached it,
    // and its answer takes its own time on the wire.
    const uint64_t bitsPerSecond = line_->BitsPerSecond();
    if (bitsPerSecond == 0) {
        return 0;
    }
    const uint64_t bits = (uint64_t{bytesOnWire_} + kAnswerFrameBytes) * kBitsPerByte;
    const uint64_t fastRate = bitsPerSecond + bitsPerSecond * kRateTolerancePercent / 100;
    const uint64_t ms = bits * 1000 / fastRate;
    return ms > kClockSlackMs ? static_cast<uint32_t>(ms - kClockSlackMs) : 0;
}

void KT_Comm::NoteLinePacing()
{
    // The RAM blocks go out after the pause that follows Reset, with the
    // line cleared: the first one's answer is its own, and a later one's, if
    // replies got out of step since, only comes sooner. The first long
    // enough to tell decides: answered sooner than the wire allows, it shows
    // a line that does not keep its rate (a pseudo-terminal, a USB device
    // without a UART), where timing proves nothing.
    if (pacingKnown_ || pacingPending_ || state_ != CommState::AwaitRamBlock) {
        return;
    }
    const uint32_t earliestMs = EarliestAnswerMs();
    if (earliestMs < kMinPacingProofMs) {
        return;
    }
    pacingPending_ = true;
    pendingPaced_ = ElapsedSince(writeStartMs_) >= earliestMs;
}

bool KT_Comm::SetAsideEarlyReply(uint32_t count)
{
    if (!linePaced_ || !awaitingReply_ || ElapsedSince(writeStartMs_) >= EarliestAnswerMs()) {
        return false;
    }
    // Not this command's answer: a repeat, or a late answer to the command
    // before. Taken for this one's, it would put every answer after it one
    // command behind.
    if (OnDroppedInput) {
        OnDroppedInput(reply_, count);
    }
    if (state_ == CommState::AwaitFlashBlock || state_ == CommState::AwaitErase) {
        repeatSeen_ = true;
    }
    if (count >= kAnswerFrameBytes && reply_[1] == kReplyRefused && refusedAfterAccept_ != CommState::Idle) {
        // The command before was refused: name its block, not this one.
        blockSegment_ = previousBlockSegment_;
        blockOffset_ = previousBlockOffset_;
        state_ = refusedAfterAccept_;
        awaitingReply_ = false;
    }
    return true;
}

bool KT_Comm::IsLastFlashBlock() const
{
    const auto index = static_cast<int32_t>(segmentIndex_);
    if (index + 1 < flashImage_->SegmentCount()) {
        return false;
    }
    const uint32_t size = flashImage_->SegmentSize(index);
    return size <= segmentOffset_ || size - segmentOffset_ <= kMaxFlashBlockDataBytes;
}

bool KT_Comm::HoldOffLastBlock()
{
    // A repeat of the answer before, due a few ms after it, would otherwise
    // come while the last block is on its way and be taken for its answer;
    // nothing after the last block would show the shift. Held back, the
    // block goes out with the repeat dropped. Only on a real line: an
    // in-memory one has no such timing.
    if (line_->BitsPerSecond() == 0) {
        return false;
    }
    DropResult dropped;
    for (;;) {
        CheckCancel();
        const DropResult more = DropUnreadInput();
        dropped.bytes += more.bytes;
        dropped.refusal = dropped.refusal || more.refusal;
        const uint32_t elapsedMs = ElapsedSince(lastAnswerMs_);
        if (elapsedMs >= kRepeatReachMs) {
            break;
        }
        const uint32_t leftMs = kRepeatReachMs - elapsedMs;
        clock_.SleepMs(leftMs < 2 ? leftMs : 2);
    }
    if (dropped.bytes > 0) {
        repeatSeen_ = true;
    }
    if (dropped.refusal && refusedAfterAccept_ != CommState::Idle) {
        state_ = refusedAfterAccept_;
        return true;
    }
    return false;
}

void KT_Comm::WaitForReply()
{
    const bool awaiting = state_ == CommState::AwaitDebugOn || state_ == CommState::AwaitReset ||
                          state_ == CommState::AwaitRamBlock || state_ == CommState::AwaitRunCode ||
                          state_ == CommState::AwaitErase || state_ == CommState::AwaitFlashBlock;
    if (!awaiting || !awaitingReply_ || timedOut_ || replyBytesMissing_ == 0) {
        return;
    }
    // Woken by the first byte of a reply, the pump would take that byte alone
    // and the rest would wait for the next tick; the line waits for the
    // bytes that complete the frame instead, as long as they take to come.
    WaitOnLineUntil(static_cast<uint64_t>(timeout_) * kTimeoutUnitMs, replyBytesMissing_);
}

bool KT_Comm::WaitOnLineUntil(uint64_t limitMs, uint32_t bytesWanted)
{
    // One tick past the limit, so the next look sees it run out at the same
    // millisecond a polling loop would.
    const uint64_t elapsedMs = ElapsedSince(sendTime_);
    if (elapsedMs > limitMs || line_->LineLost()) {
        return false;
    }
    uint64_t waitMs = limitMs - elapsedMs + 1;
    if (cancelFlag_ != nullptr && waitMs > cancelSliceMs_) {
        waitMs = cancelSliceMs_;
    }
    line_->WaitForInput(static_cast<uint32_t>(waitMs < UINT32_MAX ? waitMs : UINT32_MAX), bytesWanted);
    return true;
}

// ---- The sequence ---------------------------------------------------------

void KT_Comm::RunSequence()
{
    replyBytesMissing_ = 0;
    CheckCancel();
    TestTimeout();
    if (timedOut_) {
        resultCode_ = kResultTimeout;
        state_ = timeoutState_;
        timeoutState_ = CommState::Idle;
    }
    while (CarryOutState()) {
    }
}

bool KT_Comm::CarryOutState()
{
    switch (state_) {
    case CommState::Idle:
        return false;
    case CommState::SendDebugOn:
        return SendCommand(kDebugOnPayload, sizeof kDebugOnPayload, CommState::AwaitDebugOn,
                           CommState::SendReset, CommState::DebugOnFailed);
    case CommState::AwaitDebugOn:
        PollReply(CommState::SendReset, CommState::DebugOnFailed);
        return false;
    case CommState::SendReset:
        ClearWaitFlags();
        return SendCommand(kResetPayload, sizeof kResetPayload, CommState::AwaitReset,
                           CommState::StartRamWrite, CommState::ResetFailed);
    case CommState::AwaitReset:
        PollReply(CommState::StartRamWrite, CommState::ResetFailed);
        return false;
    case CommState::StartRamWrite:
        ClearWaitFlags();
        Pause(kPauseAfterResetMs);
        segmentIndex_ = 0;
        segmentOffset_ = 0;
        stateAfterBlock_ = CommState::SendRamBlock;
        state_ = CommState::SendRamBlock;
        return true;
    case CommState::SendRamBlock:
        return SendRamBlock();
    case CommState::AwaitRamBlock:
        PollReply(stateAfterBlock_, CommState::RamWriteFailed);
        return false;
    case CommState::SendRunCode:
        ClearWaitFlags();
        return SendCommand(kRunCodePayload, sizeof kRunCodePayload, CommState::AwaitRunCode,
                           CommState::SendErase, CommState::RunCodeFailed);
    case CommState::AwaitRunCode:
        PollReply(CommState::SendErase, CommState::RunCodeFailed);
        return false;
    case CommState::SendErase:
        ClearWaitFlags();
        Pause(kPauseBeforeEraseMs);
        return SendCommand(kErasePayload, sizeof kErasePayload, CommState::AwaitErase,
                           CommState::StartFlashWrite, CommState::EraseFailed);
    case CommState::AwaitErase:
        PollReply(CommState::StartFlashWrite, CommState::EraseFailed);
        return false;
    case CommState::StartFlashWrite:
        stateAfterBlock_ = CommState::SendFlashBlock;
        segmentIndex_ = 0;
        segmentOffset_ = 0;
        state_ = CommState::SendFlashBlock;
        return true;
    case CommState::SendFlashBlock:
        return SendFlashBlock();
    case CommState::AwaitFlashBlock:
        PollReply(stateAfterBlock_, CommState::FlashWriteFailed);
        return false;
    case CommState::Succeeded:
        return ConfirmLastBlock();
    case CommState::Done:
        FinishRun();
        return false;
    case CommState::DebugOnFailed:
        Fail(kDebugOnFailedMessage, CommState::Done);
        return true;
    case CommState::ResetFailed:
        Fail(kResetFailedMessage, CommState::Done);
        return true;
    case CommState::RamWriteFailed:
        FailAtBlock(kRamWriteFailedFormat);
        return true;
    case CommState::RunCodeFailed:
        Fail(kRunCodeFailedMessage, CommState::Done);
        return true;
    case CommState::EraseFailed:
        Fail(kEraseFailedMessage, CommState::Done);
        return true;
    case CommState::FlashWriteFailed:
        FailAtBlock(kFlashWriteFailedFormat);
        return true;
    }
    // A state number outside the table.
    state_ = CommState::Idle;
    resultCode_ = kResultInternalError;
    ClearWaitFlags();
    auto onResult = std::move(onResult_);
    onResult_ = nullptr;
    if (onResult) {
        onResult(kResultInternalError);
    }
    return false;
}

bool KT_Comm::SendCommand(const uint8_t* payload, uint32_t n, CommState awaitState,
                          CommState accepted, CommState refused)
{
    if (!LineClearForSend()) {
        return true;
    }
    SetTimeout(kCommandTimeout100Ms, CommState::Done);
    const uint32_t length = BuildCommandFrame(payload, n, frame_);
    if (awaitState == CommState::AwaitErase) {
        NoteHolds(DeviceHolds::FlashTouched);
    }
    SendFrame(frame_, length);
    state_ = awaitState;
    PollReply(accepted, refused);
    return false;
}

uint32_t KT_Comm::PrepareBlock(const SBF_Wrapper& image, uint32_t maxBytes, CommState afterLast)
{
    ClearWaitFlags();
    const auto index = static_cast<int32_t>(segmentIndex_);
    previousBlockSegment_ = blockSegment_;
    previousBlockOffset_ = blockOffset_;
    blockSegment_ = segmentIndex_;
    blockOffset_ = segmentOffset_;
    const uint32_t segmentSize = image.SegmentSize(index);
    uint32_t length = segmentSize > segmentOffset_ ? segmentSize - segmentOffset_ : 0;
    if (length > maxBytes) {
        length = maxBytes;
    }
    blockLength_ = static_cast<int32_t>(length);
    blockAddress_ = static_cast<int32_t>(image.SegmentAddress(index) + segmentOffset_);
    for (uint32_t i = 0; i < length; ++i) {
        blockData_[i] = image.SegmentByte(index, segmentOffset_ + i);
    }
    segmentOffset_ += length;
    if (segmentOffset_ >= segmentSize) {
        ++segmentIndex_;
        segmentOffset_ = 0;
        if (static_cast<int32_t>(segmentIndex_) >= image.SegmentCount()) {
            stateAfterBlock_ = afterLast;
        }
    }
    bytesSent_ += length;
    if (OnProgress) {
        OnProgress(bytesSent_);
    }
    return length;
}

bool KT_Comm::SendRamBlock()
{
    // Before the block is prepared: a failure names the block before it.
    if (!LineClearForSend()) {
        return true;
    }
    const uint32_t length = PrepareBlock(*loaderImage_, kMaxRamBlockDataBytes, CommState::SendRunCode);
    const uint32_t frameLength =
        BuildRamWriteFrame(static_cast<uint32_t>(blockAddress_), blockData_, length, frame_);
    SetTimeout(kCommandTimeout100Ms, CommState::Done);
    SendFrame(frame_, frameLength);
    state_ = CommState::AwaitRamBlock;
    PollReply(stateAfterBlock_, CommState::RamWriteFailed);
    return false;
}

bool KT_Comm::SendFlashBlock()
{
    if (IsLastFlashBlock() && HoldOffLastBlock()) {
        return true;
    }
    if (!LineClearForSend()) {
        return true;
    }
    const uint32_t length = PrepareBlock(*flashImage_, kMaxFlashBlockDataBytes, CommState::Succeeded);
    const uint32_t blockBytes =
        BuildFlashDataBlock(static_cast<uint32_t>(blockAddress_), blockData_, length, frame_);
    uint8_t command[sizeof kFlashWritePayload + 2];
    const uint32_t commandLength = BuildCommandFrame(kFlashWritePayload, sizeof kFlashWritePayload, command);
    SetTimeout(kFlashBlockTimeout100Ms, CommState::Done);
    NoteHolds(DeviceHolds::FlashTouched);
    // Two writes: the device reads the command frame before the block.
    SendFrame(command, commandLength);
    SendFrame(frame_, blockBytes);
    state_ = CommState::AwaitFlashBlock;
    PollReply(stateAfterBlock_, CommState::FlashWriteFailed);
    return false;
}

bool KT_Comm::ConfirmLastBlock()
{
    // Replies are matched to commands by order alone. Had a repeated or late
    // reply been taken for an answer somewhere, every answer after it would
    // belong to the command before, and the last block's own answer would
    // still be on its way now, due about one exchange after the block's
    // write. With two blocks in flight each exchange looks half as long as
    // it is, hence twice the longer of the last two (the last two, so that
    // one slow block early in the run does not hold every run's end).
    const uint32_t longerMs =
        lastFlashExchangeMs_ > previousFlashExchangeMs_ ? lastFlashExchangeMs_ : previousFlashExchangeMs_;
    uint64_t quietMs = 2ULL * longerMs + kQuietMarginMs;
    const uint64_t limitMs = static_cast<uint64_t>(kFlashBlockTimeout100Ms) * kTimeoutUnitMs;
    // A repeat seen means one may also have been taken for an answer unseen:
    // then the last block's own answer may still come, as late as its limit.
    quietMs = quietMs < limitMs && !repeatSeen_ ? quietMs : limitMs;
    for (;;) {
        CheckCancel();
        const DropResult late = DropUnreadInput();
        if (late.refusal) {
            state_ = CommState::FlashWriteFailed;  // the last block's own answer
            return true;
        }
        if (late.bytes > 0) {
            ClearWaitFlags();
            SetMessage(kOutOfStepMessage);
            if (OnMessage) {
                OnMessage(message_);
            }
            resultCode_ = kResultTimeout;
            state_ = CommState::Done;
            return true;
        }
        if (!WaitOnLineUntil(quietMs, 1)) {
            break;
        }
    }
    resultCode_ = kResultSuccess;
    state_ = CommState::Done;
    return true;
}

void KT_Comm::Fail(const char* text, CommState next)
{
    ClearWaitFlags();
    SetMessage(text);
    if (OnMessage) {
        OnMessage(message_);
    }
    resultCode_ = kResultRefused;
    state_ = next;
}

void KT_Comm::FailAtBlock(const char* format)
{
    char text[kMessageBytes];
    std::snprintf(text, sizeof text, format, static_cast<int>(blockSegment_), static_cast<unsigned>(blockOffset_));
    Fail(text, CommState::Done);
}

void KT_Comm::FinishRun()
{
    state_ = CommState::Idle;
    ClearWaitFlags();
    // Moved out first: the callback may start the next run, which sets a new one.
    auto onResult = std::move(onResult_);
    onResult_ = nullptr;
    if (onResult) {
        onResult(resultCode_);
    }
}

void KT_Comm::SetMessage(const char* text)
{
    std::snprintf(message_, sizeof message_, "%s", text);
}

void KT_Comm::Pause(uint32_t ms)
{
    // Measured against the clock: a sleep that overshoots (or ends early)
    // moves the end of the pause by nothing. Sliced when a cancel may come,
    // so it is seen within a slice.
    const uint32_t start = clock_.NowMs();
    for (;;) {
        CheckCancel();
        const uint32_t elapsed = ElapsedSince(start);
        if (elapsed >= ms) {
            return;
        }
        const uint32_t left = ms - elapsed;
        clock_.SleepMs(cancelFlag_ != nullptr && left > cancelSliceMs_ ? cancelSliceMs_ : left);
    }
}

void KT_Comm::CheckCancel() const
{
    if (cancelFlag_ != nullptr && cancelFlag_->load(std::memory_order_relaxed)) {
        throw Exception(kInterruptedMessage);
    }
}

}  // namespace norvane
