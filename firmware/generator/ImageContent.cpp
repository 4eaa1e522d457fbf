/*
 * Builds synthetic SBF0 images whose segments hold either Thumb-like flash content or x86-like
 * loader code. The constructor writes the header, the segment table and then the segment bytes in
 * table order, and records which 16-byte chunks of the larger segments may be overwritten. Build
 * copies that base image and replaces a chosen number of bytes in those chunks with random ones,
 * so the length, the table and the small segments stay the same. The constructor's content draws
 * share one generator, so adding, dropping or reordering a draw changes the content generated
 * after it.
 */
#include "ImageContent.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "Prng.h"

namespace norvane::generator {

namespace {

constexpr uint32_t kOverlayChunkBytes = 16;
// Magic plus segment count, then a size and an address per segment: the layout that ParseSegments
// reads back.
constexpr uint32_t kImageHeaderBytes = 8;
constexpr uint32_t kTableEntryBytes = 8;

void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, so 0x12345678 is stored as 78 56 34 12.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// ---- Flash content: Thumb-like code, tables, texts, fills ------------------

struct ThumbTemplate {
    uint16_t opcode;
    uint16_t fieldMask;  // bits filled with register numbers and immediates
};

// An instruction is the opcode ORed with a masked random field: 0x2000 with field 0x15 gives
// 0x2015. The last entry has no field bits and is emitted unchanged.
constexpr std::array<ThumbTemplate, 26> kThumbTemplates = {{
    {0x2000, 0x07FF}, {0x2800, 0x07FF}, {0x3000, 0x07FF}, {0x3800, 0x07FF},
    {0x6800, 0x07FF}, {0x6000, 0x07FF}, {0x7800, 0x07FF}, {0x7000, 0x07FF},
    {0x8800, 0x07FF}, {0x8000, 0x07FF}, {0x4800, 0x07FF}, {0x1C00, 0x01FF},
    {0x1E00, 0x01FF}, {0x4600, 0x00FF}, {0x4280, 0x003F}, {0x4008, 0x003F},
    {0x4318, 0x003F}, {0x0000, 0x07FF}, {0x0800, 0x07FF}, {0xD000, 0x00FF},
    {0xD100, 0x00FF}, {0xE000, 0x03FF}, {0x9800, 0x07FF}, {0x9000, 0x07FF},
    {0xB080, 0x001F}, {0x4770, 0x0000},
}};

constexpr std::array<std::string_view, 40> kWords = {
    "sensor", "channel", "calibration", "timeout", "error", "flash", "write",
    "read", "buffer", "overflow", "invalid", "config", "mode", "sink",
    "source", "controller", "norvane", "version", "boot", "checksum",
    "address", "segment", "erase", "ready", "busy", "failed", "ok",
    "input", "output", "level", "gain", "offset", "limit", "range",
    "status", "reset", "watchdog", "clock", "uart", "adc"};

// Mostly small register numbers and immediates, the way compiled code looks.
uint16_t ThumbField(Prng& prng, uint16_t mask) {
    // Returns before any draw, so a template without fields does not advance the generator.
    if (mask == 0) return 0;
    // The common case combines a value of 0 to 7 with one of 0 to 3 shifted by three, giving 0 to
    // 31: 5 and 2 make 5 | 16 = 21. The other case can set any of the eleven low bits, the widest
    // mask in the table.
    const uint32_t raw = prng.Chance(85) ? prng.Below(8) | (prng.Below(4) << 3) : prng.Below(0x800);
    return static_cast<uint16_t>(raw & mask);
}

class FlashWriter {
public:
    explicit FlashWriter(Prng& prng) : prng_(prng) {
        // The idioms are drawn once per writer and reused by its functions, so the same halfword
        // runs recur across the segments it fills.
        for (auto& idiom : idioms_) {
            const uint32_t length = prng_.Between(2, 7);
            for (uint32_t i = 0; i < length; ++i) {
                const auto& t = kThumbTemplates[prng_.Below(kThumbTemplates.size())];
                idiom.push_back(static_cast<uint16_t>(t.opcode | ThumbField(prng_, t.fieldMask)));
            }
        }
    }

    void Fill(std::vector<uint8_t>& out, uint32_t size, uint32_t address) {
        // Must be set before the loop, because literals and pointer tables are built from this
        // segment's address.
        address_ = address;
        const size_t start = out.size();
        while (out.size() - start < size) {
            // The limits are cumulative: 62 functions, 12 pointer tables, 8 lookup tables, 10
            // texts and 8 fills per hundred picks. Moving one limit changes the shares on both
            // sides of it.
            const uint32_t kind = prng_.Below(100);
            if (kind < 62) Function(out);
            else if (kind < 74) PointerTable(out);
            else if (kind < 82) LookupTable(out);
            else if (kind < 92) Text(out);
            else ErasedFill(out);
        }
        // The last item usually runs past the end; cutting it here gives exactly the size promised
        // in the segment table.
        out.resize(start + size);
    }

private:
    void Function(std::vector<uint8_t>& out) {
        const uint32_t base = static_cast<uint32_t>(out.size());
        PutLe16(out, prng_.Chance(50) ? 0xB5F0 : 0xB510);  // push {.., lr}
        // Counts picks, not halfwords: one idiom pick adds two to seven of them.
        const uint32_t body = prng_.Between(6, 60);
        for (uint32_t i = 0; i < body; ++i) {
            const uint32_t pick = prng_.Below(100);
            if (pick < 80) {
                for (uint16_t op : idioms_[prng_.Below(idioms_.size())]) PutLe16(out, op);
            } else if (pick < 88) {
                // BL to one of a few hundred routines: a 32-bit pair.
                const int32_t offset =
                    static_cast<int32_t>(prng_.Below(128) * 64) - static_cast<int32_t>(out.size() - base);
                // Targets are multiples of 64 from the function start, and the offset is taken
                // from the current position. Target 128 at position 20 gives 108, stored as F000
                // F836; target 0 there gives -20, stored as F7FF FFF6.
                PutLe16(out, 0xF000 | ((static_cast<uint32_t>(offset) >> 12) & 0x7FF));
                PutLe16(out, 0xF800 | ((static_cast<uint32_t>(offset) >> 1) & 0x7FF));
            } else {
                const auto& t = kThumbTemplates[prng_.Below(kThumbTemplates.size())];
                PutLe16(out, t.opcode | ThumbField(prng_, t.fieldMask));
            }
        }
        PutLe16(out, prng_.Chance(50) ? 0xBDF0 : 0xBD10);  // pop {.., pc}
        const uint32_t literals = prng_.Below(4);
        for (uint32_t i = 0; i < literals; ++i) {
            PutLe32(out, prng_.Chance(60) ? address_ + prng_.Below(0x4000) * 4
                                          : 0x40000000 + prng_.Below(64) * 0x400);
        }
    }

    void PointerTable(std::vector<uint8_t>& out) {
        uint32_t pointer = address_ + prng_.Below(0x1000) * 16;
        const uint32_t entries = prng_.Between(4, 48);
        const uint32_t stride = 4u << prng_.Below(4);
        for (uint32_t i = 0; i < entries; ++i) {
            // Bit 0 marks Thumb code in an ARM code pointer. The stride is 4, 8, 16 or 32, so the
            // running pointer itself keeps its low bits.
            PutLe32(out, pointer | 1);
            pointer += stride;
        }
    }

    void LookupTable(std::vector<uint8_t>& out) {
        const uint32_t entries = prng_.Between(16, 128);
        // The ramp starts below 4096 and climbs by at most 40 per entry, so it stays well within
        // 16 bits.
        uint32_t value = prng_.Below(0x1000);
        const uint32_t step = prng_.Between(1, 40);
        for (uint32_t i = 0; i < entries; ++i) {
            PutLe16(out, value & 0xFFFF);
            value += step;
        }
    }

    void Text(std::vector<uint8_t>& out) {
        const uint32_t words = prng_.Between(2, 7);
        for (uint32_t i = 0; i < words; ++i) {
            if (i) out.push_back(' ');
            const std::string_view word = kWords[prng_.Below(kWords.size())];
            out.insert(out.end(), word.begin(), word.end());
        }
        if (prng_.Chance(30)) {
            const std::string_view format = ": %d\r\n";
            out.insert(out.end(), format.begin(), format.end());
        }
        // Writes the terminator first and then pads, so a text ending on a multiple of four gets
        // four zeros. Alignment is counted over the whole image, not from the segment start.
        do out.push_back(0);
        while (out.size() % 4 != 0);
    }

    void ErasedFill(std::vector<uint8_t>& out) {
        // 0xFF is what erased NOR flash reads as.
        const uint8_t value = prng_.Chance(70) ? 0xFF : 0x00;
        out.insert(out.end(), prng_.Between(16, 400), value);
    }

    Prng& prng_;
    uint32_t address_ = 0;
    std::array<std::vector<uint16_t>, 48> idioms_;
};

// ---- Loader content: x86-like code dense in calls and jumps -----------------

class LoaderWriter {
public:
    // `imageOffset` is where the segment's bytes begin in the image: calls are
    // relative to their own position there, the way the x86 converter sees them.
    LoaderWriter(Prng& prng, uint32_t imageOffset, uint32_t size)
        : prng_(prng), imageOffset_(imageOffset) {
        // Targets lie inside the segment being filled, as image positions. The size must not be
        // zero; the caller creates this writer only for segments of 64 bytes or more.
        for (auto& entry : routines_) entry = imageOffset + prng_.Below(size);
    }

    void Fill(std::vector<uint8_t>& out, uint32_t size) {
        const size_t start = out.size();
        // Here() measures from this mark, so it must be set before the first instruction is
        // written.
        start_ = start;
        while (out.size() - start < size) Instruction(out);
        out.resize(start + size);
    }

private:
    uint32_t Here(const std::vector<uint8_t>& out) const {
        return imageOffset_ + static_cast<uint32_t>(out.size() - start_);
    }

    void Branch(std::vector<uint8_t>& out, uint8_t opcode) {
        // x86 branches count from the end of their five bytes. A call at 0x100 to 0x80 stores 0x80
        // - 0x105 = 0xFFFFFF7B; the unsigned subtraction wraps to the correct negative value.
        const uint32_t from = Here(out) + 5;
        const uint32_t target = routines_[prng_.Below(routines_.size())];
        out.push_back(opcode);
        PutLe32(out, target - from);
    }

    void Instruction(std::vector<uint8_t>& out) {
        const uint32_t pick = prng_.Below(100);
        if (pick < 28) return Branch(out, 0xE8);
        if (pick < 38) return Branch(out, 0xE9);
        static constexpr std::array<std::array<uint8_t, 4>, 12> kShort = {{
            {0x55, 0x89, 0xE5, 0}, {0xC9, 0xC3, 0, 0}, {0x31, 0xC0, 0, 0}, {0x85, 0xC0, 0, 0},
            {0x8B, 0x45, 0x08, 0}, {0x89, 0x45, 0xFC, 0}, {0x8B, 0x55, 0x0C, 0},
            {0xEE, 0, 0, 0},       {0xEC, 0, 0, 0},       {0x5D, 0xC3, 0, 0},
            {0x0F, 0xB6, 0x45, 0x08}, {0x90, 0, 0, 0},
        }};
        // True lengths of the rows above, which are padded with zeros to four bytes. Both arrays
        // must keep the same order.
        static constexpr std::array<uint8_t, 12> kShortBytes = {3, 2, 2, 2, 3, 3, 3, 1, 1, 2, 4, 1};
        if (pick < 70) {
            const uint32_t which = prng_.Below(kShort.size());
            out.insert(out.end(), kShort[which].begin(), kShort[which].begin() + kShortBytes[which]);
            return;
        }
        if (pick < 80) {
            out.push_back(prng_.Chance(50) ? 0x74 : 0x75);  // short conditional jump
            out.push_back(static_cast<uint8_t>(prng_.Between(2, 40)));
            return;
        }
        if (pick < 88) {
            out.push_back(0xBA);  // mov edx, port
            PutLe32(out, 0x3F8 + prng_.Below(8));
            return;
        }
        if (pick < 94) {
            out.push_back(0x83);  // sub esp / cmp with an 8-bit immediate
            out.push_back(prng_.Chance(50) ? 0xEC : 0xF8);
            out.push_back(static_cast<uint8_t>(prng_.Below(64)));
            return;
        }
        out.push_back(0xB8);  // mov eax, imm32
        PutLe32(out, prng_.Below(0x10000));
    }

    Prng& prng_;
    uint32_t imageOffset_;
    size_t start_ = 0;
    std::array<uint32_t, 24> routines_{};
};

// The small segments after the loader code: a call and a jump back, then the
// image ends with a call whose operand spans the last four bytes (converted)
// and E8/E9 bytes inside those last four (left alone).
void LoaderTail(std::vector<uint8_t>& out, uint32_t segmentSize, uint32_t imageOffset,
                uint32_t imageLength) {
    // Five bytes of call, five of jump and one opcode make the 11. The image offset cancels out,
    // so the operands are always -0x45 and -0x20A.
    if (segmentSize == 11) {
        const uint32_t callFrom = imageOffset + 5;
        out.push_back(0xE8);
        PutLe32(out, (imageOffset - 0x40) - callFrom);
        out.push_back(0xE9);
        PutLe32(out, (imageOffset - 0x200) - (callFrom + 5));
        out.push_back(0xE8);  // its operand is the four bytes of the last two segments
        return;
    }
    // Two bytes are written whatever segmentSize says, so these segments must be two bytes long.
    // Together they form the operand E8 E9 E9 00, whose zero top byte passes the converter's
    // sign-byte check.
    if (imageOffset + segmentSize == imageLength) {
        out.push_back(0xE9);
        out.push_back(0x00);
    } else {
        out.push_back(0xE8);
        out.push_back(0xE9);
    }
}

}  // namespace

ImageContent::ImageContent(std::vector<SegmentPlan> layout, ContentKind kind, uint64_t seed)
    : layout_(std::move(layout)) {
    Prng prng(seed);
    const auto count = static_cast<uint32_t>(layout_.size());
    // Summed before any content is written, because LoaderTail must recognise the last segment
    // while the image is still growing.
    uint32_t imageLength = kImageHeaderBytes + kTableEntryBytes * count;
    for (const auto& s : layout_) imageLength += s.size;

    base_ = {'S', 'B', 'F', '0'};
    PutLe32(base_, count);
    for (const auto& s : layout_) {
        PutLe32(base_, s.size);
        PutLe32(base_, s.address);
    }

    // Built for loader images too, where its draws still advance the generator; moving it into the
    // flash branch would change loader content. One writer serves all flash segments.
    FlashWriter flash(prng);
    for (uint32_t i = 0; i < count; ++i) {
        const SegmentPlan& s = layout_[i];
        // The loader finds segment data by adding up sizes, so each branch below must append
        // exactly s.size bytes. The fixed first segments write five bytes, which the layout has to
        // match.
        const auto offset = static_cast<uint32_t>(base_.size());
        const bool bulk = s.size >= 64;  // small segments keep their fixed content
        if (kind == ContentKind::kFlash) {
            if (i == 0) {
                // Boot header: a signature and the format revision.
                base_.insert(base_.end(), {0x5A, 0xA5, 0x4E, 0x56, 0x01});
            } else if (!bulk) {
                for (uint32_t k = 0; k < s.size; ++k) {
                    // The last small segment starts with 0x10 to 0x17 and continues with 0xFF; the
                    // other small ones are 0xFF throughout.
                    base_.push_back(i + 1 == count && k < 8 ? static_cast<uint8_t>(0x10 + k) : 0xFF);
                }
            } else {
                flash.Fill(base_, s.size, s.address);
            }
        } else if (bulk) {
            LoaderWriter(prng, offset, s.size).Fill(base_, s.size);
        } else if (i == 0) {
            base_.push_back(0xE9);  // entry: jump into the main code
            // Counted from the end of this five-byte jump, so it lands 0x30 bytes into the next
            // segment's image bytes.
            PutLe32(base_, 0x30);
        } else {
            LoaderTail(base_, s.size, offset, imageLength);
        }
        if (bulk) {
            // Whole chunks only: a 100-byte segment gives six, and its last four bytes are never
            // overlaid. No chunk crosses into another segment.
            for (uint32_t c = 0; c + kOverlayChunkBytes <= s.size; c += kOverlayChunkBytes) {
                overlayChunks_.push_back(offset + c);
            }
        }
    }
}

uint32_t ImageContent::OverlayCapacity() const {
    return static_cast<uint32_t>(overlayChunks_.size()) * kOverlayChunkBytes;
}

std::vector<uint8_t> ImageContent::Build(uint32_t randomBytes, uint64_t shuffleSeed) const {
    std::vector<uint32_t> order = overlayChunks_;
    Prng shuffle(shuffleSeed);
    // Fisher-Yates shuffle: each step swaps the last open slot with one at or below it, so every
    // chunk stays in the list exactly once.
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[shuffle.Below(i)]);

    std::vector<uint8_t> image = base_;
    // Without this limit the loop below would index past the end of the chunk order.
    randomBytes = std::min(randomBytes, OverlayCapacity());
    for (uint32_t done = 0, chunk = 0; done < randomBytes; ++chunk) {
        // Seeding by chunk position makes a chunk's bytes independent of how many are requested.
        // With the same shuffle seed, a larger request keeps the smaller one's replacements and
        // adds more; 20 bytes fill one chunk and four bytes of the next.
        Prng bytes(shuffleSeed * 0x100000001B3ull + order[chunk]);
        for (uint32_t k = 0; k < kOverlayChunkBytes && done < randomBytes; ++k, ++done) {
            image[order[chunk] + k] = bytes.Byte();
        }
    }
    return image;
}

}  // namespace norvane::generator
