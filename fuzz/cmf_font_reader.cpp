// An OpenType CFF font in a CMF file on arbitrary bytes: a font or an error, never a
// fault; a font that reads also measures and draws. The input is nine 32-bit
// little-endian positions of the font list (otf, cff, cfflen, charStr, subr, gSubr, hhea,
// hmtx, cmap; 0xFFFFFFFF for none) and the file's uncompressed body, which this target
// compresses into a CMF file.
// fuzz-max-len: 1048576
// fuzz-link: editor_text
// fuzz-cover: editor/text/QKFontCharStrings.cpp editor/text/QKFontFiles.cpp editor/text/QKFontDrawing.cpp

#include <cstddef>
#include <cstdint>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "NullVectorTarget.h"
#include "editor/text/QKFontUtils.h"

using fuzz::NullTarget;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr std::size_t kFields = 9;
    if (size < kFields * 4) return 0;
    double values[kFields];
    for (std::size_t i = 0; i < kFields; ++i) {
        const std::uint32_t v = data[i * 4] | data[i * 4 + 1] << 8 | data[i * 4 + 2] << 16 |
                                std::uint32_t{data[i * 4 + 3]} << 24;
        values[i] = v == 0xFFFFFFFFu ? -1.0 : static_cast<double>(v);
    }
    editor::text::QKFontOffsets offsets{values[0], values[1], values[2], values[3], values[4],
                                        values[5], values[6], values[7], values[8]};
    aeris::ByteArray body{std::span<const std::uint8_t>(data + kFields * 4, size - kFields * 4)};
    body.compress();
    const std::uint32_t length = static_cast<std::uint32_t>(8 + size - kFields * 4);
    aeris::ByteArray file;
    for (std::uint8_t b : {std::uint8_t('C'), std::uint8_t('W'), std::uint8_t('S'), std::uint8_t(10)}) file.writeByte(b);
    for (int shift = 0; shift < 32; shift += 8) file.writeByte(static_cast<std::uint8_t>(length >> shift));
    file.writeBytes(body);
    try {
        auto font = editor::text::QKFontUtils::parseOTFFont(offsets, file);
        NullTarget target;
        aeris::Point pen;
        editor::text::QKFontUtils::drawString(u"AB\u00C4 x", *font, 12, pen, target, 0, 0, 1);
        editor::text::QKFontUtils::stringWidth(u"ABC", 0, 3, *font, 12);
    } catch (const aeris::Error&) {
    }
    return 0;
}
