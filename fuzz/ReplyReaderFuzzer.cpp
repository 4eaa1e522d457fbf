// libFuzzer target for the reply reader: ReadReply and ExtractPayload over
// the real USerIO ring (fed through a fake port backend), checked byte for
// byte against the plain reader in tests/support/ReferenceReader.h. The input first moves
// the ring's indices (often to just before its 8192-byte wrap), then gives
// chunks of line bytes: raw bytes, good frames, frames with a bad checksum
// and fill zeros. After each chunk both readers read until neither moves.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz/FakePortBackend.h"
#include "fuzz/FuzzCheck.h"
#include "tests/support/ReferenceReader.h"
#include "protocol/ReplyReader.h"
#include "serial/USerIO.h"

using namespace norvane;
using namespace norvane::fuzz;
using namespace norvane::test;

namespace {

constexpr size_t kMaxChunks = 64;
constexpr size_t kMaxRawChunkBytes = 300;
constexpr uint32_t kNearWrapSpan = 600;

std::vector<uint8_t> MakeChunk(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, kMaxRawChunkBytes));
    case 1:
    case 2: {
        auto frame = MakeFrame(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 253)));
        if (input.ConsumeBool()) {
            frame.back() = static_cast<uint8_t>(frame.back() + input.ConsumeIntegralInRange<int>(1, 255));
        }
        return frame;
    }
    default:
        return std::vector<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 40), 0);
    }
}

// ExtractPayload of the frame ReadReply put in `buffer` (kReplyBufferBytes):
// the payload first, then two zeros, the rest of the buffer untouched.
void CheckExtract(const std::vector<uint8_t>& frame, uint8_t* buffer)
{
    std::vector<uint8_t> before(buffer, buffer + kReplyBufferBytes);
    const uint32_t payloadLength = ExtractPayload(buffer, static_cast<uint32_t>(frame.size()));
    Check(payloadLength == frame.size() - 2);
    Check(std::memcmp(buffer, frame.data() + 1, payloadLength) == 0);
    Check(buffer[frame.size() - 2] == 0 && buffer[frame.size() - 1] == 0);
    Check(std::memcmp(buffer + frame.size(), before.data() + frame.size(),
                      kReplyBufferBytes - frame.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    SteppingClock clock;  // every reading is a new tick, so every query pumps
    auto backendOwner = std::make_unique<FakePortBackend>();
    FakePortBackend& backend = *backendOwner;
    USerIO line("fuzz", clock, std::move(backendOwner));

    // Move the ring's indices: read away `offset` bytes the reference never sees.
    const uint32_t offset = input.ConsumeBool()
        ? USerIO::kRingSizeBytes - input.ConsumeIntegralInRange<uint32_t>(1, kNearWrapSpan)
        : input.ConsumeIntegralInRange<uint32_t>(0, USerIO::kRingSizeBytes - 1);
    if (offset > 0) {
        backend.incoming.assign(offset, 0xA5);
        std::vector<uint8_t> away(offset);
        Check(line.Available() == offset);
        Check(line.Read(away.data(), offset) == static_cast<int32_t>(offset));
        Check(line.RingReadIndex() == offset % USerIO::kRingSizeBytes);
    }

    std::deque<uint8_t> reference;
    backend.onByteRead = [&reference](uint8_t byte) { reference.push_back(byte); };
    // Exactly the reply buffer's size, so a read past it is caught.
    auto reply = std::make_unique<uint8_t[]>(kReplyBufferBytes);

    for (size_t chunk = 0; chunk < kMaxChunks && input.remaining_bytes() > 0; ++chunk) {
        const auto bytes = MakeChunk(input);
        backend.incoming.insert(backend.incoming.end(), bytes.begin(), bytes.end());
        for (;;) {
            std::memset(reply.get(), 0xEE, kReplyBufferBytes);
            const uint32_t got = ReadReply(line, reply.get());
            // The real reader has pumped everything there was by now.
            Check(backend.incoming.empty());
            const size_t unreadBefore = reference.size();
            // The real reader took one step; the reference takes one too.
            const auto expected = ReferenceReadFrame(reference);
            if (expected) {
                Check(got == expected->size());
                Check(std::memcmp(reply.get(), expected->data(), got) == 0);
                CheckExtract(*expected, reply.get());
            } else {
                Check(got == 0);
            }
            Check(line.Available() == reference.size());
            if (reference.size() == unreadBefore) {
                break;  // neither reader can move until more bytes come
            }
        }
        for (size_t i = 0; i < reference.size(); ++i) {
            Check(line.Peek(static_cast<int32_t>(i)) == reference[i]);
        }
    }

    // ExtractPayload on its own: whatever the buffer holds, it stays inside the
    // count; with a length byte from 2 up to the count, it gives that frame's payload.
    const auto raw = input.ConsumeRemainingBytes<uint8_t>();
    const size_t count = raw.size() < kReplyBufferBytes ? raw.size() : kReplyBufferBytes;
    auto buffer = std::make_unique<uint8_t[]>(count);  // exactly: a byte past it is caught
    if (count > 0) {
        std::memcpy(buffer.get(), raw.data(), count);
    }
    const uint32_t payloadLength = ExtractPayload(buffer.get(), static_cast<uint32_t>(count));
    if (count >= 2 && raw[0] >= 2 && raw[0] <= count) {
        Check(payloadLength == raw[0] - 2u);
        Check(std::memcmp(buffer.get(), raw.data() + 1, payloadLength) == 0);
    } else {
        Check(payloadLength == 0);
    }
    return 0;
}
