// libFuzzer target for the whole protocol engine: KT_Comm over the real USerIO
// ring, a fake port backend playing the device, and a clock that moves one
// millisecond every few readings (the input picks how many, 1 to 4096). The
// input picks two small images, then, for every
// command the device receives, its answer: a stream of accepts, refusals,
// other frames, raw bytes, fill zeros and bad frames, cut into pieces that
// arrive after fuzzed delays (some past the time limit), or an unplugged cable.
//
// The device checks every run against what the plain reader in
// tests/support/ReferenceReader.h makes of each answer: the commands arrive in order with
// the image's blocks; a command is sent only after the one before it was
// accepted in time; the run ends with exactly one result, 1 only when the
// last block was accepted, 7 on a refusal, 6 on silence, a late answer or an
// unplugged cable. Bytes after an answer's decisive frame may end the run too:
// a refusal among them (dropped before the next command, or coming after the
// last block) as 7, anything after the last block's acceptance as 6 (replies
// out of step). An answer within kEitherWayMs of its limit may go either
// way; so may one that came in time but whose bytes the engine was still
// working through when the limit passed (the clock's busy milliseconds, which
// on a real clock are microseconds). The port can wait: a wait sleeps the
// clock on to the next piece of the answer or to its end. A wait must not turn
// into a spin: the clock readings per command are bounded.
//
// Each answer is read on its own, as the engine drops whatever is unread
// before it sends a command (a duplicate or trailing bytes that came in time).
// What the device has not yet sent when the next command arrives is never
// sent: a late duplicate cannot be told from the next command's answer, since
// frames carry no sequence number.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "firmware/SBF_Wrapper.h"
#include "fuzz/FakePortBackend.h"
#include "fuzz/FuzzCheck.h"
#include "tests/support/ReferenceReader.h"
#include "protocol/CommState.h"
#include "protocol/KT_Comm.h"
#include "protocol/ProtocolConstants.h"
#include "serial/USerIO.h"

using namespace norvane;
using namespace norvane::fuzz;
using namespace norvane::test;

namespace {

constexpr uint32_t kEitherWayMs = 50;
constexpr uint32_t kMaxFirstDelayMs = 5600;
constexpr uint32_t kMaxLaterDelayMs = 3000;
constexpr uint8_t kUnplugOp = 0xFF;
// The line the engine is told it has: no answer can come before the command
// has left on it and the answer's own frame has come back (10 bits a byte).
constexpr uint32_t kLineBitsPerSecond = 115200;
constexpr uint32_t kAnswerFrameBytes = 3;
// Far more than working through the longest answer takes, far less than
// polling out a 2 s limit once the clock moves only every few readings.
constexpr uint64_t kMaxReadingsPerCommand = 400000;

// An image whose segments hold a recognisable pattern; owns its bytes.
class Image {
public:
    Image(FuzzedDataProvider& input, uint32_t baseAddress, uint32_t maxSegmentBytes)
    {
        const int count = input.ConsumeIntegralInRange<int>(1, 2);
        SegmentList list;
        uint32_t address = baseAddress;
        for (int s = 0; s < count; ++s) {
            const uint32_t size = input.ConsumeIntegralInRange<uint32_t>(1, maxSegmentBytes);
            auto& bytes = data_.emplace_back(size);
            for (uint32_t i = 0; i < size; ++i) {
                bytes[i] = static_cast<uint8_t>(s * 37 + i * 11 + 5);
            }
            auto record = std::make_unique<SBF_Segment>();
            record->size = size;
            record->address = address;
            record->data = bytes.data();
            list.push_back(std::move(record));
            address += size + 0x100;
        }
        wrapper_ = std::make_unique<SBF_Wrapper>(std::move(list));
    }

    const SBF_Wrapper& Wrapper() const { return *wrapper_; }

private:
    std::vector<std::vector<uint8_t>> data_;
    std::unique_ptr<SBF_Wrapper> wrapper_;
};

struct ExpectedCommand {
    uint8_t code = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;
    uint32_t limitMs = kCommandTimeout100Ms * kTimeoutUnitMs;
};

std::vector<ExpectedCommand> ExpectedSequence(const SBF_Wrapper& loader, const SBF_Wrapper& flash)
{
    auto command = [](uint8_t code) {
        ExpectedCommand c;
        c.code = code;
        return c;
    };
    std::vector<ExpectedCommand> sequence{command(kCmdDebugOn), command(kCmdReset)};
    auto blocks = [&sequence](const SBF_Wrapper& image, uint8_t code, uint32_t step, uint32_t limitMs) {
        for (int32_t s = 0; s < image.SegmentCount(); ++s) {
            for (uint32_t offset = 0; offset < image.SegmentSize(s); offset += step) {
                ExpectedCommand command{code, image.SegmentAddress(s) + offset, {}, limitMs};
                for (uint32_t i = offset; i < image.SegmentSize(s) && i < offset + step; ++i) {
                    command.data.push_back(image.SegmentByte(s, i));
                }
                sequence.push_back(command);
            }
        }
    };
    blocks(loader, kCmdRamWrite, kMaxRamBlockDataBytes, kCommandTimeout100Ms * kTimeoutUnitMs);
    sequence.push_back(command(kCmdRunCode));
    sequence.push_back(command(kCmdErase));
    blocks(flash, kCmdFlashWrite, kMaxFlashBlockDataBytes, kFlashBlockTimeout100Ms * kTimeoutUnitMs);
    return sequence;
}

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool FrameSumIsZero(const std::vector<uint8_t>& frame)
{
    unsigned sum = 0;
    for (uint8_t b : frame) {
        sum += b;
    }
    return !frame.empty() && frame[0] == frame.size() && sum % 256 == 0;
}

// The device: checks what the engine sends and answers as the input says.
class Device {
public:
    Device(FuzzedDataProvider& input, SteppingClock& clock, FakePortBackend& backend,
           std::vector<ExpectedCommand> expected)
        : input_(input), clock_(clock), backend_(backend), expected_(std::move(expected))
    {
    }

    int32_t OnWrite(const uint8_t* bytes, int32_t length)
    {
        const std::vector<uint8_t> frame(bytes, bytes + length);
        const uint32_t now = clock_.Peek();
        if (verbose_) {
            std::fprintf(stderr, "%6u ms  write %d bytes: %02X %02X ...\n", now, length, frame[0],
                         length > 1 ? frame[1] : 0);
        }
        Check(clock_.Readings() - readingsAtWrite_ <= kMaxReadingsPerCommand);
        readingsAtWrite_ = clock_.Readings();
        if (!flashCommand_) {
            // A new command: the one before it must have been accepted in time,
            // and its answer must be out already.
            if (!commands_.empty()) {
                const Answer& previous = commands_.back();
                Check(!previous.unplugged);
                Check(previous.decisiveCode == kReplyAccepted);
                Check(previous.decisiveAtMs <= now);
                Check(previous.decisiveDelayMs <= previous.limitMs + kEitherWayMs);
            }
            Check(commands_.size() < expected_.size());
        }
        // What the last answer still held back is never sent (see the top).
        pending_.clear();
        if (unplugged_) {
            return 0;
        }
        if (flashCommand_) {
            const uint32_t headerBytes = static_cast<uint32_t>(flashCommand_->size());
            flashCommand_.reset();
            CheckFlashBlock(frame);
            PlanAnswer(now, headerBytes + static_cast<uint32_t>(length));
            return length;
        }
        const ExpectedCommand& want = expected_[commands_.size()];
        Check(FrameSumIsZero(frame) && frame.size() >= 2);
        Check(frame[1] == want.code);
        if (want.code == kCmdFlashWrite) {
            Check(frame.size() == 3);
            flashCommand_ = frame;  // answered after its data block
            return length;
        }
        if (want.code == kCmdRamWrite) {
            Check(frame.size() == want.data.size() + 5);
            Check(frame[2] == ((want.address >> 8) & 0xFF) && frame[3] == (want.address & 0xFF));
            Check(std::equal(want.data.begin(), want.data.end(), frame.begin() + 4));
        }
        PlanAnswer(now, static_cast<uint32_t>(length));
        return length;
    }

    // Hands over the pieces whose time has come.
    void Deliver()
    {
        const uint32_t now = clock_.Peek();
        while (!pending_.empty() && pending_.front().atMs <= now) {
            backend_.incoming.insert(backend_.incoming.end(), pending_.front().bytes.begin(),
                                     pending_.front().bytes.end());
            if (pending_.front().decisive) {
                commands_.back().decisiveDelivered = true;
                commands_.back().busyAtDecisiveMs = clock_.BusyMs();
            }
            pending_.erase(pending_.begin());
        }
    }

    // The port's readiness wait: sleeps on to the next piece, or to the end.
    // What the engine says it wants must be a byte at least and no more than
    // a frame.
    PortReadiness WaitReadable(uint32_t timeoutMs, uint32_t bytesWanted)
    {
        Check(bytesWanted >= 1 && bytesWanted <= 255);
        Deliver();
        if (backend_.incoming.empty() && !pending_.empty()) {
            const uint32_t untilNext = pending_.front().atMs - clock_.Peek();
            if (untilNext <= timeoutMs) {
                clock_.SleepMs(untilNext);
                Deliver();
                return PortReadiness::Readable;
            }
        }
        if (!backend_.incoming.empty()) {
            return PortReadiness::Readable;
        }
        clock_.SleepMs(timeoutMs);
        return PortReadiness::TimedOut;
    }

    void CheckResult(const std::vector<uint32_t>& results) const
    {
        if (verbose_) {
            for (uint32_t result : results) {
                std::fprintf(stderr, "%6u ms  result %u\n", clock_.Peek(), result);
            }
        }
        Check(results.size() == 1);
        Check(!commands_.empty());
        Check(clock_.Readings() - readingsAtWrite_ <= kMaxReadingsPerCommand);
        const Answer& last = commands_.back();
        const bool inTime = last.decisiveDelayMs <= last.limitMs + kEitherWayMs;
        const uint32_t busyMs =
            clock_.BusyMs() - (last.decisiveDelivered ? last.busyAtDecisiveMs : last.busyAtWriteMs);
        const bool late = last.decisiveDelayMs + kEitherWayMs + busyMs >= last.limitMs;
        switch (results[0]) {
        case kResultSuccess:
            Check(commands_.size() == expected_.size() && !flashCommand_);
            Check(!last.unplugged && last.decisiveCode == kReplyAccepted && inTime);
            break;
        case kResultRefused:
            Check(!last.unplugged && inTime &&
                  (last.decisiveCode == kReplyRefused ||
                   (last.decisiveCode == kReplyAccepted && last.refusalAfterDecisive)));
            break;
        case kResultTimeout:
            Check(last.unplugged || last.decisiveCode == 0 || late ||
                  (commands_.size() == expected_.size() && !flashCommand_ &&
                   last.decisiveCode == kReplyAccepted && last.bytesAfterDecisive));
            break;
        default:
            Check(false);
        }
    }

private:
    struct Piece {
        uint32_t atMs;
        std::vector<uint8_t> bytes;
        bool decisive = false;  // completes the answer's first accept or refusal
    };
    struct Answer {
        uint32_t limitMs = 0;
        bool unplugged = false;
        uint8_t decisiveCode = 0;  // 0: the answer holds no accept or refusal
        uint32_t decisiveAtMs = 0;
        uint32_t decisiveDelayMs = 0;
        uint32_t busyAtWriteMs = 0;
        bool decisiveDelivered = false;
        uint32_t busyAtDecisiveMs = 0;
        bool bytesAfterDecisive = false;    // the answer goes on after its decisive frame
        bool refusalAfterDecisive = false;  // ... with a whole refusal frame somewhere in it
    };

    // A valid refusal frame at any offset: the engine may meet these bytes
    // in pieces and frame them from any point.
    static bool HoldsRefusal(const std::vector<uint8_t>& bytes, size_t from)
    {
        for (size_t start = from; start + 3 <= bytes.size(); ++start) {
            const size_t length = bytes[start];
            if (length < 3 || start + length > bytes.size() || bytes[start + 1] != kReplyRefused) {
                continue;
            }
            unsigned sum = 0;
            for (size_t i = start; i < start + length; ++i) {
                sum += bytes[i];
            }
            if (sum % 256 == 0) {
                return true;
            }
        }
        return false;
    }

    void CheckFlashBlock(const std::vector<uint8_t>& block) const
    {
        const ExpectedCommand& want = expected_[commands_.size()];
        Check(block.size() == want.data.size() + kFlashBlockHeaderBytes + kFlashBlockCrcBytes);
        Check(BigEndian32(block.data()) == want.address);
        Check(BigEndian32(block.data() + 4) == want.data.size());
        Check(std::equal(want.data.begin(), want.data.end(), block.begin() + kFlashBlockHeaderBytes));
    }

    std::vector<uint8_t> Item()
    {
        switch (input_.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            return MakeFrame({kReplyAccepted});
        case 1:
            return MakeFrame({kReplyRefused});
        case 2:
            return MakeFrame(input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange<size_t>(0, 8)));
        case 3:
            return input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange<size_t>(1, 64));
        case 4:
            return std::vector<uint8_t>(input_.ConsumeIntegralInRange<size_t>(1, 16), 0);
        case 5:
            return {0x03, kReplyAccepted, 0xF0};  // checksum off by one
        default:
            return {};
        }
    }

    // `commandBytes`: what the command put on the line, all its frames.
    void PlanAnswer(uint32_t now, uint32_t commandBytes)
    {
        Answer answer;
        answer.limitMs = expected_[commands_.size()].limitMs;
        answer.busyAtWriteMs = clock_.BusyMs();
        const uint8_t op = input_.ConsumeIntegral<uint8_t>();
        if (op == kUnplugOp) {
            if (verbose_) {
                std::fprintf(stderr, "          answer: unplugged\n");
            }
            unplugged_ = true;
            backend_.unplugged = true;
            answer.unplugged = true;
            commands_.push_back(answer);
            return;
        }
        std::vector<uint8_t> stream;
        const int items = op % 5;
        if (items == 0) {
            stream = MakeFrame({kReplyAccepted});  // also what an input that has run out gives
        }
        for (int i = 0; i < items; ++i) {
            const auto item = Item();
            stream.insert(stream.end(), item.begin(), item.end());
        }
        // Cut into pieces, each later than the one before.
        std::vector<size_t> cuts{0};
        const int extraCuts = items == 0 ? 0 : input_.ConsumeIntegralInRange<int>(0, 3);
        for (int c = 0; c < extraCuts && !stream.empty(); ++c) {
            cuts.push_back(input_.ConsumeIntegralInRange<size_t>(cuts.back(), stream.size()));
        }
        cuts.push_back(stream.size());
        uint32_t delay = items == 0 ? 0 : input_.ConsumeIntegralInRange<uint32_t>(0, kMaxFirstDelayMs);
        // A real line: the answer begins once the command is out and its own
        // frame is back, never sooner (the engine sets a sooner one aside).
        const uint32_t wireMs =
            static_cast<uint32_t>((uint64_t{commandBytes + kAnswerFrameBytes} * 10 * 1000 + kLineBitsPerSecond - 1) /
                                  kLineBitsPerSecond);
        delay = delay < wireMs ? wireMs : delay;
        std::vector<uint32_t> pieceDelay;
        for (size_t p = 0; p + 1 < cuts.size(); ++p) {
            if (p > 0) {
                delay += input_.ConsumeIntegralInRange<uint32_t>(0, kMaxLaterDelayMs);
            }
            pieceDelay.push_back(delay);
            pending_.push_back({now + delay, {stream.begin() + static_cast<std::ptrdiff_t>(cuts[p]),
                                              stream.begin() + static_cast<std::ptrdiff_t>(cuts[p + 1])}});
        }
        for (const StreamFrame& frame : ReferenceFrames(stream)) {
            if (frame.bytes.size() >= 3 &&
                (frame.bytes[1] == kReplyAccepted || frame.bytes[1] == kReplyRefused)) {
                size_t piece = 0;
                while (cuts[piece + 1] <= frame.lastByteIndex) {
                    ++piece;
                }
                answer.decisiveCode = frame.bytes[1];
                answer.decisiveDelayMs = pieceDelay[piece];
                answer.decisiveAtMs = now + pieceDelay[piece];
                answer.bytesAfterDecisive = frame.lastByteIndex + 1 < stream.size();
                answer.refusalAfterDecisive = HoldsRefusal(stream, frame.lastByteIndex + 1);
                pending_[piece].decisive = true;
                break;
            }
        }
        if (verbose_) {
            std::fprintf(stderr, "          answer:");
            for (size_t p = 0; p + 1 < cuts.size(); ++p) {
                std::fprintf(stderr, " [+%u ms]", pieceDelay[p]);
                for (size_t i = cuts[p]; i < cuts[p + 1]; ++i) {
                    std::fprintf(stderr, " %02X", stream[i]);
                }
            }
            std::fprintf(stderr, "; decides: %02X after %u ms (limit %u)\n", answer.decisiveCode,
                         answer.decisiveDelayMs, answer.limitMs);
        }
        commands_.push_back(answer);
    }

    // FUZZ_ENGINE_VERBOSE=1: what was sent and answered, for reading a finding.
    const bool verbose_ = std::getenv("FUZZ_ENGINE_VERBOSE") != nullptr;
    FuzzedDataProvider& input_;
    SteppingClock& clock_;
    FakePortBackend& backend_;
    const std::vector<ExpectedCommand> expected_;
    std::vector<Answer> commands_;
    std::vector<Piece> pending_;
    std::optional<std::vector<uint8_t>> flashCommand_;
    bool unplugged_ = false;
    uint64_t readingsAtWrite_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const Image loader(input, kRunCodeAddress, 2 * kMaxRamBlockDataBytes + 20);
    const Image flash(input, 0x80000, 2 * kMaxFlashBlockDataBytes + 20);

    SteppingClock clock(1u << input.ConsumeIntegralInRange<uint32_t>(0, 12));
    auto backendOwner = std::make_unique<FakePortBackend>();
    FakePortBackend& backend = *backendOwner;
    Device device(input, clock, backend, ExpectedSequence(loader.Wrapper(), flash.Wrapper()));
    backend.onWrite = [&device](const uint8_t* bytes, int32_t length) { return device.OnWrite(bytes, length); };
    backend.onEmptyRead = [&device] { device.Deliver(); };
    backend.onWaitReadable = [&device](uint32_t timeoutMs, uint32_t bytesWanted) {
        return device.WaitReadable(timeoutMs, bytesWanted);
    };

    KT_Comm engine(std::make_unique<USerIO>("fuzz", clock, std::move(backendOwner)), clock);
    std::vector<uint32_t> results;
    engine.ProgramDevice(flash.Wrapper(), loader.Wrapper(),
                         [&results](uint32_t result) { results.push_back(result); });
    device.CheckResult(results);
    return 0;
}
