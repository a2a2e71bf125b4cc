#pragma once

// Builds a JPEG APP1 EXIF segment from a JSON description: a big-endian TIFF structure
// with the primary directory (IFD0) and the EXIF sub-directory. The writer places the
// tags, types, counts and values it is given without knowing what they mean.
//
// The description is an object whose members named "ifdtag" (IFD0) or "subtag" (EXIF
// sub-directory) are entries {"tag": int, "format": int, "comps": int, "data": int or
// string}, kept in order. Integer data is the 4-byte value field itself. String data is
// "comps" bytes (its terminating zero counted when "comps" includes it): up to four stand
// in the value field, left-justified, as TIFF readers expect; longer ones go to the
// directory's data area and the field holds their offset. IFD0 gets an Exif pointer
// (0x8769) last unless the description gave one.
//
//   FF E1 | L − 2 | "Exif" 0 0 | "MM" 002A | 8 | n0 | IFD0 entries | 0 | IFD0 data
//         | n1 | sub-directory entries | 0 | sub-directory data
//   L = 30 + 12·n0 + 12·n1 + d0 + d1
//
// The description comes from imported photos and is treated as hostile: texts over
// kExifMaxDescription bytes are refused, an entry whose "comps" exceeds its string (plus
// the terminator) is skipped instead of read past, and when the segment would not fit
// its 16-bit length the largest entries are dropped (reported in `dropped`).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace extension::native {

inline constexpr std::size_t kExifMaxDescription = 1 << 20;
inline constexpr std::size_t kExifMaxSegment = 65535 + 2;  // the marker is not counted

class ECExifWriter {
public:
    virtual ~ECExifWriter() = default;

    // The segment of L bytes, or empty when the text is not valid JSON or too long.
    // `dropped` (optional) receives the tags left out to keep the segment in bounds.
    std::vector<std::uint8_t> Build(std::string_view json, std::vector<std::uint16_t>* dropped = nullptr);
};

}  // namespace extension::native
