/*
 * Turns a timed stream of received bytes into the replies of a simulated boot monitor. Receive
 * hands each byte to the frame scanner, or to the flash block collector while a block is open. A
 * completed command passes the fault checks, is executed against RAM, flash and the state flags,
 * and ends as a reply in emissions_, which the caller collects with TakeEmissions. The fault
 * checks come before execution, so a command that a fault leaves unanswered or refuses does not
 * touch RAM or flash.
 */
#include "devsim/DeviceModel.h"

#include <algorithm>

#include "devsim/DeviceChecksums.h"

namespace norvane {

namespace {

constexpr uint8_t kCodeDebugOn = 0x09;
constexpr uint8_t kCodeReset = 0x20;
constexpr uint8_t kCodeRamWrite = 0x13;
constexpr uint8_t kCodeRunCode = 0x1D;
constexpr uint8_t kCodeErase = 0x19;
constexpr uint8_t kCodeFlashWrite = 0x10;
constexpr uint8_t kReplyAccepted = 0x0C;
constexpr uint8_t kReplyRefused = 0x0B;

// A flash block is a 4-byte address, a 4-byte count, the data and a 4-byte CRC field, all numbers
// big-endian.
constexpr size_t kBlockHeaderBytes = 8;
constexpr size_t kBlockCrcFieldBytes = 4;
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr int kNoiseAttempts = 32;
// Mixed into the seed so that noise does not repeat the old flash content.
constexpr uint64_t kNoiseSeedSalt = 0x6E6F697365ull;

// Each byte is widened to unsigned 32 bits first; as a promoted int, a byte with its top bit set
// would run into the sign when shifted by 24.
uint32_t BigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

// The leading 03 counts the whole frame, itself and the checksum included: accepted is 03 0C F1,
// refused 03 0B F2.
std::vector<uint8_t> ReplyFrame(uint8_t code) {
    std::vector<uint8_t> frame = {0x03, code};
    frame.push_back(DeviceFrameChecksum(frame.data(), frame.size()));
    return frame;
}

CommandKind KindOfCode(uint8_t code) {
    switch (code) {
        case kCodeDebugOn: return CommandKind::DebugOn;
        case kCodeReset: return CommandKind::Reset;
        case kCodeRamWrite: return CommandKind::RamWrite;
        case kCodeRunCode: return CommandKind::RunCode;
        case kCodeErase: return CommandKind::Erase;
        case kCodeFlashWrite: return CommandKind::FlashWrite;
        default: return CommandKind::Unknown;
    }
}

std::vector<uint8_t> RandomBytes(SeededRandom& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes) byte = random.NextByte();
    return bytes;
}

}  // namespace

DeviceModel::DeviceModel(const SimConfig& config)
    : config_(config), noiseRandom_(config.seed ^ kNoiseSeedSalt) {
    // Power-on RAM and the previous firmware in flash: whatever was there, so a
    // run that skips Erase or misses a block leaves visible garbage.
    SeededRandom contentRandom(config.seed);
    // Both come from one generator, RAM first, so a seed gives the same contents each run only
    // while this order and the sizes stay.
    ram_ = RandomBytes(contentRandom, kSimRamSizeBytes);
    flash_ = RandomBytes(contentRandom, kSimFlashSizeBytes);
    summary_.model = config.model;
    summary_.seed = config.seed;
    summary_.lineRate = config.lineRate;
}

void DeviceModel::Receive(uint8_t byte, uint64_t arrivalNs) {
    ++summary_.bytesReceived;
    // The timeout is noticed only when the next byte arrives, and must be tested before
    // lastArrivalNs_ is overwritten. A gap of exactly 500 ms still continues the partial.
    if (anyByte_ && (inBlock_ || scanner_.HasPending()) &&
        arrivalNs - lastArrivalNs_ > kPartialTimeoutNs) {
        AbandonPartial();
    }
    lastArrivalNs_ = arrivalNs;
    anyByte_ = true;
    FeedParsers(byte, arrivalNs);
}

void DeviceModel::FeedParsers(uint8_t byte, uint64_t nowNs) {
    if (inBlock_) {
        ReceiveBlockByte(byte, nowNs);
        return;
    }
    scanner_.Push(byte);
    // Draining stops as soon as a FlashWrite frame opens a block, since what follows is raw data
    // that the scanner would take for frames.
    while (!inBlock_) {
        auto frame = scanner_.Next();
        if (!frame) break;
        OnFrame(*frame, nowNs);
    }
    // They go back through FeedParsers because the block may end within them, and the remainder
    // then has to reach the scanner again.
    if (inBlock_ && scanner_.HasPending()) {
        // Bytes that came after the FlashWrite frame belong to its block.
        for (uint8_t rest : scanner_.TakePending()) FeedParsers(rest, nowNs);
    }
}

void DeviceModel::AbandonPartial() {
    // Counted only if something was really half received, so a call between commands leaves the
    // count alone.
    if (inBlock_ || scanner_.HasPending()) ++summary_.partialsAbandoned;
    inBlock_ = false;
    block_.clear();
    scanner_.Clear();
}

std::vector<DeviceEmission> DeviceModel::TakeEmissions() {
    std::vector<DeviceEmission> taken;
    taken.swap(emissions_);
    return taken;
}

SimSummary DeviceModel::Summary() const {
    SimSummary summary = summary_;
    for (int i = 0; i < kCommandKindCount; ++i) summary.framesByKind[i] = countsByKind_[i];
    summary.checksumErrors = scanner_.ChecksumErrors();
    summary.fillBytesDropped = scanner_.FillBytesDropped();
    return summary;
}

void DeviceModel::OnFrame(const std::vector<uint8_t>& frame, uint64_t nowNs) {
    if (frame.size() <= 2) {
        // A valid frame without a command: nothing to answer.
        ++countsByKind_[static_cast<int>(CommandKind::Empty)];
        return;
    }
    const CommandKind kind = KindOfCode(frame[1]);
    // Both numbers start at 1 and are what the fault selectors match. Unknown commands take a
    // number too, while empty frames advance only their own kind's count.
    const uint32_t nthOfKind = ++countsByKind_[static_cast<int>(kind)];
    const uint32_t nthOverall = ++commandsAnswerable_;
    if (kind == CommandKind::FlashWrite && frame.size() == 3) {
        // The pair of frame and data block gets one answer, after the block.
        inBlock_ = true;
        block_.clear();
        // The frame took its numbers on arrival; they are kept so that faults are judged by them
        // once the block is complete.
        blockNthOfKind_ = nthOfKind;
        blockNthOverall_ = nthOverall;
        return;
    }
    if (Intercepted(kind, nthOfKind, nthOverall, nowNs)) return;
    if (config_.faults.refuse && config_.faults.refuse->Matches(kind, nthOfKind, nthOverall)) {
        Reply(kind, nthOfKind, nthOverall, nowNs, Verdict::Refuse, config_.commandMs);
        return;
    }
    uint32_t processingMs = config_.commandMs;
    // ExecuteFrame replaces processingMs only when it accepts a RAM write or an erase; otherwise
    // the plain command time stands.
    const Verdict verdict = ExecuteFrame(kind, frame, processingMs);
    Reply(kind, nthOfKind, nthOverall, nowNs, verdict, processingMs);
}

void DeviceModel::ReceiveBlockByte(uint8_t byte, uint64_t nowNs) {
    block_.push_back(byte);
    if (block_.size() < kBlockHeaderBytes) return;
    const uint32_t count = BigEndian32(block_.data() + 4);
    if (count > kSimMaxFlashBlockBytes) {
        // The length cannot be trusted, so neither can the end of the block:
        // refuse now and look for frames again.
        FinishFlashBlock(nowNs);
        return;
    }
    // With a count of 16 the block ends at byte 8 + 16 + 4 = 28; the count is read again for each
    // byte after the header.
    if (block_.size() == kBlockHeaderBytes + count + kBlockCrcFieldBytes) FinishFlashBlock(nowNs);
}

void DeviceModel::FinishFlashBlock(uint64_t doneNs) {
    inBlock_ = false;
    const CommandKind kind = CommandKind::FlashWrite;
    if (!Intercepted(kind, blockNthOfKind_, blockNthOverall_, doneNs)) {
        Verdict verdict = Verdict::Refuse;
        uint32_t processingMs = config_.commandMs;
        if (!(config_.faults.refuse &&
              config_.faults.refuse->Matches(kind, blockNthOfKind_, blockNthOverall_))) {
            verdict = ExecuteFlashBlock(processingMs);
        }
        Reply(kind, blockNthOfKind_, blockNthOverall_, doneNs, verdict, processingMs);
    }
    block_.clear();
}

// Checks a command against the boot monitor's state and changes that state only on acceptance; the
// refusals return first.
DeviceModel::Verdict DeviceModel::ExecuteFrame(CommandKind kind, const std::vector<uint8_t>& frame,
                                               uint32_t& processingMs) {
    // Payload without length byte and checksum.
    const std::vector<uint8_t> payload(frame.begin() + 1, frame.end() - 1);
    switch (kind) {
        case CommandKind::DebugOn:
            if (payload.size() != 1) return Verdict::Refuse;
            debugOn_ = true;
            return Verdict::Accept;
        case CommandKind::Reset:
            if (payload != std::vector<uint8_t>{kCodeReset, 0x00} || !debugOn_) return Verdict::Refuse;
            // Reset rewinds the later steps but leaves debugOn_ set: the loader has to be written
            // and started and the flash erased again before blocks are accepted.
            resetDone_ = true;
            loaderWritten_ = false;
            loaderRunning_ = false;
            erased_ = false;
            return Verdict::Accept;
        case CommandKind::RamWrite: {
            if (payload.size() < 3 || !resetDone_ || loaderRunning_) return Verdict::Refuse;
            const uint32_t address = (uint32_t{payload[1]} << 8) | payload[2];
            const uint32_t count = static_cast<uint32_t>(payload.size() - 3);
            if (address + count > kSimRamSizeBytes) return Verdict::Refuse;
            std::copy(payload.begin() + 3, payload.end(), ram_.begin() + address);
            // A block starting below the loader address counts only if it reaches past it: 32
            // bytes at 0x04F0 end at 0x0510 and do, 16 bytes end at 0x0500 and do not.
            if (address == kSimLoaderStartAddress ||
                (address < kSimLoaderStartAddress && address + count > kSimLoaderStartAddress)) {
                loaderWritten_ = true;
            }
            summary_.ramBytesWritten += count;
            processingMs = config_.ramWriteMs;
            return Verdict::Accept;
        }
        case CommandKind::RunCode: {
            // While the loader runs a second RunCode is refused, like RAM writes; only a Reset
            // clears loaderRunning_.
            if (payload.size() != 3 || !loaderWritten_ || loaderRunning_) return Verdict::Refuse;
            const uint32_t address = (uint32_t{payload[1]} << 8) | payload[2];
            if (address != kSimLoaderStartAddress) return Verdict::Refuse;
            loaderRunning_ = true;
            return Verdict::Accept;
        }
        case CommandKind::Erase:
            if (payload != std::vector<uint8_t>{kCodeErase, 0xFF, 0xFF} || !loaderRunning_) {
                return Verdict::Refuse;
            }
            std::fill(flash_.begin(), flash_.end(), uint8_t{0xFF});
            // Stays set until the next Reset, so any number of flash blocks may follow one erase.
            erased_ = true;
            ++summary_.erases;
            processingMs = config_.eraseMs;
            return Verdict::Accept;
        default:
            // Unknown codes, and a FlashWrite frame carrying parameters.
            return Verdict::Refuse;
    }
}

DeviceModel::Verdict DeviceModel::ExecuteFlashBlock(uint32_t& processingMs) {
    const uint64_t address = BigEndian32(block_.data());
    const uint64_t count = BigEndian32(block_.data() + 4);
    // The size test must come first: an oversized block arrives here with its header alone, and
    // the data and CRC reads below rely on a complete one.
    if (count > kSimMaxFlashBlockBytes || !erased_ || !loaderRunning_) return Verdict::Refuse;
    // Address and count are 64-bit, so a sum past 0xFFFFFFFF cannot wrap round and pass the upper
    // limit.
    if (address < kSimFlashBaseAddress ||
        address + count > uint64_t{kSimFlashBaseAddress} + kSimFlashSizeBytes) {
        return Verdict::Refuse;
    }
    const uint8_t* data = block_.data() + kBlockHeaderBytes;
    const uint32_t crcField = BigEndian32(data + count);
    // The CRC fills the low half of its 4-byte field and covers the data alone, not address or
    // count; a nonzero high half is refused.
    if ((crcField >> 16) != 0 || (crcField & 0xFFFF) != DeviceCrc16(data, count)) {
        return Verdict::Refuse;
    }
    // Programming flash can only clear bits; only Erase sets them again.
    uint8_t* target = flash_.data() + (address - kSimFlashBaseAddress);
    // Old 0xF0 with new 0x3C leaves 0x30; after an erase to 0xFF the data arrives unchanged.
    for (size_t i = 0; i < count; ++i) target[i] &= data[i];
    summary_.flashBytesWritten += count;
    ++summary_.flashBlocksWritten;
    processingMs = config_.flashBlockMs;
    return Verdict::Accept;
}

// Decides whether the device stays quiet for this command. hung_ is not cleared anywhere, so once
// a fault strikes, each later command goes unanswered too.
bool DeviceModel::Intercepted(CommandKind kind, uint32_t nthOfKind, uint32_t nthOverall,
                              uint64_t doneNs) {
    const FaultPlan& faults = config_.faults;
    if (!hung_) {
        // A silentAfterCommands of 5 lets five commands be answered and falls silent at the sixth.
        if ((faults.silentAfterCommands && nthOverall > *faults.silentAfterCommands) ||
            (faults.silentFrom && faults.silentFrom->Matches(kind, nthOfKind, nthOverall))) {
            hung_ = true;
            summary_.silent = true;
        } else if (faults.unplugAt && faults.unplugAt->Matches(kind, nthOfKind, nthOverall)) {
            hung_ = true;
            summary_.unplugged = true;
            DeviceEmission hangUp;
            hangUp.readyNs = doneNs;
            hangUp.hangUp = true;
            emissions_.push_back(std::move(hangUp));
        }
    }
    if (hung_) ++summary_.unanswered;
    return hung_;
}

void DeviceModel::Reply(CommandKind kind, uint32_t nthOfKind, uint32_t nthOverall,
                        uint64_t doneNs, Verdict verdict, uint32_t processingMs) {
    const FaultPlan& faults = config_.faults;
    std::vector<uint8_t> reply;
    if (verdict == Verdict::Accept) {
        ++summary_.accepted;
        reply = ReplyFrame(kReplyAccepted);
    } else {
        ++summary_.refusals;
        reply = ReplyFrame(kReplyRefused);
    }
    // Without lineRate processing takes no time and adds nothing to the summary; a delayReply
    // fault below still applies.
    if (!config_.lineRate) processingMs = 0;
    summary_.processingMs += processingMs;
    uint64_t readyNs = doneNs + processingMs * kNsPerMs;
    if (faults.delayReply && faults.delayReply->when.Matches(kind, nthOfKind, nthOverall)) {
        readyNs += uint64_t{faults.delayReply->delayMs} * kNsPerMs;
    }

    // What goes out is decoration, reply, then the optional repeat; faultBytes and repeatBytes
    // tell QueueReply where the genuine reply lies.
    std::vector<uint8_t> bytes = DecorationBefore(kind, nthOfKind, nthOverall, reply);
    const auto faultBytes = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    uint32_t repeatBytes = 0;
    if (faults.replyTwice && faults.replyTwice->Matches(kind, nthOfKind, nthOverall)) {
        bytes.insert(bytes.end(), reply.begin(), reply.end());
        repeatBytes = static_cast<uint32_t>(reply.size());
    }
    summary_.bytesSent += bytes.size();
    summary_.faultBytesSent += faultBytes + repeatBytes;
    QueueReply(std::move(bytes), readyNs, faultBytes, repeatBytes,
               faults.splitReplies && faults.splitReplies->when.Matches(kind, nthOfKind, nthOverall));

    if (faults.lateDuplicate && faults.lateDuplicate->when.Matches(kind, nthOfKind, nthOverall)) {
        DeviceEmission repeat;
        repeat.bytes = reply;
        repeat.faultBytes = static_cast<uint32_t>(reply.size());
        // readyNs stays 0 here, so the timing of the repeat rests on the gap after the emission
        // ahead of it.
        repeat.gapAfterPreviousNs = uint64_t{faults.lateDuplicate->delayMs} * kNsPerMs;
        summary_.bytesSent += reply.size();
        summary_.faultBytesSent += reply.size();
        emissions_.push_back(std::move(repeat));
    }
}

void DeviceModel::QueueReply(std::vector<uint8_t> bytes, uint64_t readyNs, uint32_t leadingFaultBytes,
                             uint32_t trailingFaultBytes, bool split) {
    if (split) {
        const uint64_t gapNs = uint64_t{config_.faults.splitReplies->gapMs} * kNsPerMs;
        for (size_t i = 0; i < bytes.size(); ++i) {
            DeviceEmission single;
            single.readyNs = readyNs + i * gapNs;
            single.bytes = {bytes[i]};
            // With 2 leading and 3 trailing fault bytes in 8, indexes 0, 1, 5, 6 and 7 count as
            // fault bytes and 2 to 4 as reply.
            single.faultBytes = i < leadingFaultBytes || i + trailingFaultBytes >= bytes.size() ? 1 : 0;
            emissions_.push_back(std::move(single));
        }
        return;
    }
    DeviceEmission emission;
    emission.readyNs = readyNs;
    emission.faultBytes = leadingFaultBytes + trailingFaultBytes;
    emission.bytes = std::move(bytes);
    emissions_.push_back(std::move(emission));
}

std::vector<uint8_t> DeviceModel::DecorationBefore(CommandKind kind, uint32_t nthOfKind,
                                                   uint32_t nthOverall,
                                                   const std::vector<uint8_t>& reply) {
    const FaultPlan& faults = config_.faults;
    auto applies = [&](const CommandSelector& when) {
        return when.Matches(kind, nthOfKind, nthOverall);
    };
    std::vector<uint8_t> bytes;
    if (faults.zeroFill && applies(faults.zeroFill->when)) {
        bytes.insert(bytes.end(), faults.zeroFill->count, uint8_t{0});
    }
    if (faults.badChecksumFirst && applies(*faults.badChecksumFirst)) {
        // 03 0C 00: the reader drops the 03, takes 0C as a length of twelve and
        // fails again once twelve bytes are there; the zeros after it make sure
        // they are, and are dropped as fill.
        const uint8_t corrupt[] = {0x03, kReplyAccepted, 0x00};
        bytes.insert(bytes.end(), std::begin(corrupt), std::end(corrupt));
        bytes.insert(bytes.end(), 12, uint8_t{0});
    }
    if (faults.emptyReplyFirst && applies(*faults.emptyReplyFirst)) {
        bytes.push_back(0x02);
        bytes.push_back(0xFE);
    }
    if (faults.unexpectedCodeFirst && applies(faults.unexpectedCodeFirst->when)) {
        const auto unexpected = ReplyFrame(faults.unexpectedCodeFirst->code);
        bytes.insert(bytes.end(), unexpected.begin(), unexpected.end());
    }
    // Noise is made last because it has to be tried against everything that follows it, yet it
    // goes in front.
    if (faults.noise) {
        std::vector<uint8_t> following = bytes;
        following.insert(following.end(), reply.begin(), reply.end());
        std::vector<uint8_t> noise = SafeNoise(following);
        bytes.insert(bytes.begin(), noise.begin(), noise.end());
    }
    return bytes;
}

// Looks for random bytes that leave the frames after them readable: a candidate is kept only if
// the scan finds the same frames as without it and nothing is left incomplete. After
// kNoiseAttempts failures the reply goes out without noise.
std::vector<uint8_t> DeviceModel::SafeNoise(const std::vector<uint8_t>& following) {
    const uint32_t maxBytes = std::max<uint32_t>(config_.faults.noise->maxBytes, 1);
    const ScannedStream expected = ScanFrames(following);
    for (int attempt = 0; attempt < kNoiseAttempts; ++attempt) {
        const size_t count = 1 + noiseRandom_.Below(maxBytes);
        std::vector<uint8_t> candidate(count);
        for (size_t i = 0; i < count; ++i) {
            // A length byte must not ask for more bytes than will follow it.
            const uint32_t remaining = static_cast<uint32_t>(count - i + following.size());
            uint32_t value = noiseRandom_.NextByte();
            // With 6 bytes remaining, a value of 200 becomes 200 % 7 = 4; values of 0 to 6 stay as
            // drawn.
            if (value > remaining) value %= remaining + 1;
            candidate[i] = static_cast<uint8_t>(value);
        }
        std::vector<uint8_t> stream = candidate;
        stream.insert(stream.end(), following.begin(), following.end());
        const ScannedStream seen = ScanFrames(stream);
        if (!seen.incompleteAtEnd && seen.frames == expected.frames) return candidate;
    }
    return {};
}

}  // namespace norvane
