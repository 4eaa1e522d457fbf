/*
 * Builds small firmware images and packages for the tests and decodes them again with liblzma, as
 * a second opinion on the project's own decoder. A test usually lays out an image with MakeImage,
 * damages a field with PutLe32 and then packs it with MakePackage, which leaves the encoding to
 * the generator's encoder. The two reference functions call liblzma's raw coders directly and
 * throw std::runtime_error when liblzma reports a failure. Nothing is kept between calls.
 */
#include "PackageBuilder.h"

#include "firmware/generator/PackageEncoder.h"

#include <lzma.h>

#include <stdexcept>
#include <string>

namespace norvane::test {

namespace {

constexpr size_t kHeaderBytes = 14;

// Appends the low `bytes` bytes of the value, lowest first, and drops the rest: 0x1234 in 4 bytes
// becomes 34 12 00 00.
void AppendLe(Bytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

lzma_options_lzma Lc3Lp0Pb2(uint32_t dictionaryBytes) {
    lzma_options_lzma options{};
    // lzma_lzma_preset returns true on failure. The preset fills in the fields that are not set
    // below.
    if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("preset");
    // These three values are what the property byte 0x5D encodes: (2 * 5 + 0) * 9 + 3 = 93. The
    // raw decoder never sees that byte, so they have to match it here.
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.dict_size = dictionaryBytes;
    return options;
}

}  // namespace

void PutLe32(Bytes& bytes, size_t offset, uint32_t value) {
    // at() throws std::out_of_range for a wrong offset, so a mistyped field position stops the
    // test instead of writing past the image.
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

Bytes MakeImage(const std::vector<SegmentSpec>& segments, uint32_t trailingBytes) {
    Bytes image = {'S', 'B', 'F', '0'};
    AppendLe(image, segments.size(), 4);
    for (const auto& s : segments) {
        AppendLe(image, s.size, 4);
        AppendLe(image, s.address, 4);
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        for (uint32_t j = 0; j < segments[i].size; ++j) {
            // Segment 0 starts at 0x40, segment 1 at 0x47, and each byte is one higher than the
            // last, wrapping at 8 bits. Neighbouring segments thus start with different bytes.
            image.push_back(static_cast<uint8_t>(0x40 + i * 7 + j));
        }
    }
    image.insert(image.end(), trailingBytes, 0xEE);
    return image;
}

Bytes MakePackage(const Bytes& image, const PackageOptions& options) {
    generator::EncoderQuirks quirks;
    quirks.endMarker = options.endMarker;
    // The flag decides, not the value, so a test can also ask for a header size of 0.
    if (options.overrideUnpackedSize) quirks.headerUnpackedSize = options.unpackedSize;
    return generator::EncodePackage(image, {options.x86Filter, options.dictionaryBytes}, quirks);
}

Bytes ReferenceDecode(const Bytes& package, bool withX86Filter, size_t* consumedBytes) {
    uint64_t unpacked = 0;
    for (int i = 0; i < 8; ++i) unpacked |= static_cast<uint64_t>(package.at(6 + i)) << (8 * i);
    uint32_t dictionary = 0;
    for (int i = 0; i < 4; ++i) dictionary |= static_cast<uint32_t>(package.at(2 + i)) << (8 * i);
    lzma_options_lzma lzma = Lc3Lp0Pb2(dictionary);
    // Without the flag that allows an end marker, liblzma stops purely by the size set in the next
    // line. Packages made with endMarker are not meant for this decoder.
    lzma.ext_flags = 0;
    lzma_set_ext_size(lzma, unpacked);
    lzma_filter filters[3];
    size_t n = 0;
    // liblzma lists filters in encoding order, so x86 comes before LZMA, and the list ends with
    // LZMA_VLI_UNKNOWN. Three slots hold the longest chain used here.
    if (withX86Filter) filters[n++] = {LZMA_FILTER_X86, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA1EXT, &lzma};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};

    // The buffer is as large as the header says, so a package with a huge made-up size would fail
    // here on memory before any decoding.
    Bytes out(unpacked);
    // Reading starts behind the header, so the count handed back in `consumedBytes` includes those
    // 14 bytes.
    size_t inPos = kHeaderBytes;
    size_t outPos = 0;
    const lzma_ret ret = lzma_raw_buffer_decode(filters, nullptr, package.data(), &inPos,
                                                package.size(), out.data(), &outPos, out.size());
    if (ret != LZMA_OK) throw std::runtime_error("reference decode failed: " + std::to_string(ret));
    out.resize(outPos);
    if (consumedBytes) *consumedBytes = inPos;
    return out;
}

Bytes ReferenceX86Decode(const Bytes& data) {
    if (data.empty()) return data;  // liblzma wants room for output
    // LZMA2 alone encodes the bytes untouched; decoding them through the x86
    // filter then yields exactly the filter's decoding direction.
    lzma_options_lzma lzma{};
    if (lzma_lzma_preset(&lzma, 0)) throw std::runtime_error("preset");
    lzma.dict_size = LZMA_DICT_SIZE_MIN;  // small tables: the oracle runs hundreds of times
    const lzma_filter plain[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    // LZMA2 stores data it cannot shrink with a small overhead, so this is ample room even for a
    // single byte or for random data.
    Bytes encoded(data.size() * 2 + 1024);
    size_t encodedBytes = 0;
    if (lzma_raw_buffer_encode(plain, nullptr, data.data(), data.size(), encoded.data(),
                               &encodedBytes, encoded.size()) != LZMA_OK) {
        throw std::runtime_error("LZMA2 encode failed");
    }
    const lzma_filter withX86[] = {
        {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(data.size());
    size_t inPos = 0;
    size_t outPos = 0;
    const lzma_ret ret = lzma_raw_buffer_decode(withX86, nullptr, encoded.data(), &inPos,
                                                encodedBytes, out.data(), &outPos, out.size());
    // The filter rewrites operands in place and never changes the length, so a shorter result is a
    // failure too.
    if (ret != LZMA_OK || outPos != data.size()) throw std::runtime_error("x86 decode failed");
    return out;
}

}  // namespace norvane::test
