/*
 * Plays a byte line and the device behind it in memory, timed by a hand-driven clock. Written
 * bytes are recorded and cut into commands; each complete one goes to the device callback, whose
 * reply is scheduled for a later time. Available, Peek and Read first call Pump, which moves bytes
 * that have come due into the unread buffer. WaitForInput delivers nothing itself: it advances the
 * clock to the next due time, and the following read-side call picks the bytes up.
 */
#include "tests/support/MemoryLine.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace norvane::test {

namespace {

constexpr uint8_t kFlashWriteCode = 0x10;
constexpr size_t kFlashHeaderBytes = 8;
constexpr size_t kFlashCrcBytes = 4;
// Larger than any block the engine sends; a bigger count is line noise.
constexpr uint32_t kMaxFlashDataBytes = 4096;

// Each byte is widened before its shift, so a high top byte cannot run into a sign bit; 00 00 01
// 00 gives 256.
uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

const std::vector<uint8_t> MemoryLine::kAccepted = {0x03, 0x0C, 0xF1};
const std::vector<uint8_t> MemoryLine::kRefused = {0x03, 0x0B, 0xF2};

MemoryLine::MemoryLine(ManualClock& clock) : clock_(clock) {}

void MemoryLine::ScheduleBytes(uint32_t atMs, std::vector<uint8_t> bytes)
{
    scheduled_.push_back({atMs, std::move(bytes)});
}

void MemoryLine::SetDevice(Device device) { device_ = std::move(device); }

void MemoryLine::AcceptEverything(uint32_t replyDelayMs)
{
    device_ = [replyDelayMs](const DeviceCommand&) -> std::optional<DeviceReply> {
        return DeviceReply{kAccepted, replyDelayMs};
    };
}

// The index counts completed commands from 0, so 2 refuses the third and accepts the rest. This
// replaces any device set before.
void MemoryLine::RefuseCommand(uint32_t commandIndex, uint32_t replyDelayMs)
{
    device_ = [commandIndex, replyDelayMs](const DeviceCommand& command) -> std::optional<DeviceReply> {
        return DeviceReply{command.index == commandIndex ? kRefused : kAccepted, replyDelayMs};
    };
}

std::vector<uint8_t> MemoryLine::WrittenBytes() const
{
    std::vector<uint8_t> all;
    for (const WriteRecord& record : writes_) {
        // Only the part the line took counts, so a short write adds just its first bytes.
        all.insert(all.end(), record.bytes.begin(), record.bytes.begin() + record.written);
    }
    return all;
}

int32_t MemoryLine::Write(const uint8_t* bytes, int32_t length)
{
    WriteRecord record;
    record.timeMs = clock_.NowMs();
    if (length > 0) {
        record.bytes.assign(bytes, bytes + length);
    }
    int32_t taken = std::max(length, 0);
    const auto callIndex = static_cast<uint32_t>(writes_.size());
    // The index is the number of earlier calls, failed ones included. A call failed here takes
    // nothing and so leaves the budget untouched.
    if (unplugged_ || (failWriteIndex_ && *failWriteIndex_ == callIndex)) {
        taken = 0;
    }
    if (writeBudget_) {
        // With a budget of 10, two 8-byte writes take 8 and then 2, and later ones take 0.
        const auto allowed = static_cast<int32_t>(std::min<uint64_t>(*writeBudget_, static_cast<uint64_t>(taken)));
        *writeBudget_ -= static_cast<uint64_t>(allowed);
        taken = allowed;
    }
    record.written = taken;
    // Must come before FeedDevice, as CompleteCommand stamps a command with the time of the last
    // record.
    writes_.push_back(std::move(record));
    FeedDevice(bytes, taken);
    return taken;
}

uint32_t MemoryLine::Available()
{
    Pump();
    return static_cast<uint32_t>(unread_.size());
}

uint8_t MemoryLine::Peek(int32_t offset)
{
    Pump();
    if (offset < 0 || static_cast<size_t>(offset) >= unread_.size()) {
        return 0;
    }
    return unread_[static_cast<size_t>(offset)];
}

int32_t MemoryLine::Read(uint8_t* dest, uint32_t length)
{
    Pump();
    // The buffer is cleared even when the read then fails.
    if (length > 0) {
        std::memset(dest, 0, length);
    }
    // All or nothing: with too few bytes waiting, none are consumed.
    if (unplugged_ || length == 0 || unread_.size() < length) {
        return 0;
    }
    std::copy_n(unread_.begin(), length, dest);
    unread_.erase(unread_.begin(), unread_.begin() + length);
    return static_cast<int32_t>(length);
}

void MemoryLine::WaitForInput(uint32_t timeoutMs, uint32_t bytesWanted)
{
    const uint32_t start = clock_.NowMs();
    // Runs before the schedule is scanned, so bytes it adds can shorten this wait.
    if (OnWait) {
        OnWait(start);
    }
    if (!waitEnabled_) {
        return;
    }
    uint32_t waitMs = timeoutMs;
    if (!unplugged_) {
        for (const Scheduled& item : scheduled_) {
            // The signed difference survives the clock's wrap: start 0xFFFFFFF0 and due 0x10 give
            // 32. Overdue items give no wait at all.
            const auto dueIn = static_cast<int32_t>(item.atMs - start);
            const uint32_t untilDue = dueIn > 0 ? static_cast<uint32_t>(dueIn) : 0;
            waitMs = std::min(waitMs, untilDue);
        }
    }
    clock_.Advance(waitMs);
    waits_.push_back({start, timeoutMs, waitMs, bytesWanted});
}

void MemoryLine::Pump()
{
    ++pumps_;
    // Time moves even when unplugged, so a polling loop can still reach its limit.
    clock_.Advance(pumpStepMs_);
    if (unplugged_) {
        return;
    }
    const uint32_t now = clock_.NowMs();
    if (OnPump) {
        OnPump(now);  // may schedule bytes due now: this pump delivers them
    }
    // Deliver what is due, earliest first; times compare modulo 2^32.
    std::stable_sort(scheduled_.begin(), scheduled_.end(), [now](const Scheduled& a, const Scheduled& b) {
        return static_cast<int32_t>(a.atMs - now) < static_cast<int32_t>(b.atMs - now);
    });
    size_t due = 0;
    while (due < scheduled_.size() && static_cast<int32_t>(now - scheduled_[due].atMs) >= 0) {
        unread_.insert(unread_.end(), scheduled_[due].bytes.begin(), scheduled_[due].bytes.end());
        ++due;
    }
    scheduled_.erase(scheduled_.begin(), scheduled_.begin() + static_cast<std::ptrdiff_t>(due));
}

// Collects bytes across writes until a command is whole. The first byte is the frame's length,
// counting itself, and the second is the code; one write may complete several commands.
void MemoryLine::FeedDevice(const uint8_t* bytes, int32_t count)
{
    if (!device_ || count <= 0) {
        return;
    }
    incoming_.insert(incoming_.end(), bytes, bytes + count);
    for (;;) {
        if (incoming_.empty()) {
            return;
        }
        const size_t frameLength = incoming_[0];
        // A frame needs at least a length and a code byte. Dropping one byte at a time finds the
        // next possible start.
        if (frameLength < 2) {
            incoming_.erase(incoming_.begin());  // not a frame start
            continue;
        }
        if (incoming_.size() < frameLength) {
            return;
        }
        if (incoming_[1] == kFlashWriteCode) {
            // A flash write carries a block after its frame, with the data count in the last four
            // header bytes. A 9-byte frame with 256 data bytes is complete at 9 + 8 + 256 + 4 =
            // 277 bytes.
            const size_t headerEnd = frameLength + kFlashHeaderBytes;
            if (incoming_.size() < headerEnd) {
                return;
            }
            const uint32_t dataBytes = std::min(BigEndian32(&incoming_[frameLength + 4]), kMaxFlashDataBytes);
            if (incoming_.size() < headerEnd + dataBytes + kFlashCrcBytes) {
                return;
            }
        }
        CompleteCommand();
    }
}

// Expects a whole command at the front of the incoming bytes and a device to be set, both checked
// by FeedDevice.
void MemoryLine::CompleteCommand()
{
    DeviceCommand command;
    command.index = static_cast<uint32_t>(commands_.size());
    command.code = incoming_[1];
    // Reusing the write's time avoids another clock reading, which could itself advance time.
    command.timeMs = writes_.empty() ? clock_.NowMs() : writes_.back().timeMs;
    const size_t frameLength = incoming_[0];
    command.frame.assign(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(frameLength));
    size_t used = frameLength;
    if (command.code == kFlashWriteCode) {
        // Must use the same cap as FeedDevice, or the cut would not match the bytes it waited for.
        const uint32_t dataBytes = std::min(BigEndian32(&incoming_[frameLength + 4]), kMaxFlashDataBytes);
        used += kFlashHeaderBytes + dataBytes + kFlashCrcBytes;
        command.block.assign(incoming_.begin() + static_cast<std::ptrdiff_t>(frameLength),
                             incoming_.begin() + static_cast<std::ptrdiff_t>(used));
    }
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(used));
    commands_.push_back(command);
    const std::optional<DeviceReply> reply = device_(commands_.back());
    // No reply, or an empty one, leaves the line silent. A command written at 100 with delay 20 is
    // answered at 120.
    if (reply && !reply->bytes.empty()) {
        ScheduleBytes(command.timeMs + reply->delayMs, reply->bytes);
    }
}

}  // namespace norvane::test
