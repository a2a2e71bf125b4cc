#pragma once

// Builds a JPEG APP1 EXIF segment from a JSON description: a big-endian TIFF structure
// with the primary directory (IFD0), the EXIF sub-directory and, when given, the GPS
// directory. The writer places the
// tags, types, counts and values it is given without knowing what they mean.
//
// The description is an object whose members named "ifdtag" (IFD0), "subtag" (EXIF
// sub-directory) or "gpstag" (GPS directory) are entries {"tag": int, "format": int,
// "comps": int, "data": int or string}, kept in order. Integer data is the 4-byte value
// field itself. String data gives the value's bytes: "comps" values of the type's size
// (1 for text and bytes, 8 for a RATIONAL ...), the text's terminating zero counted when
// they include it. Up to four bytes stand in the value field, left-justified, as TIFF
// readers expect; more go to the directory's data area and the field holds their offset.
// IFD0 gets an Exif pointer (0x8769) last unless the description gave one, and, with GPS
// entries, a GPS pointer (0x8825) after it.
//
//   FF E1 | L − 2 | "Exif" 0 0 | "MM" 002A | 8 | n0 | IFD0 entries | 0 | IFD0 data
//         | n1 | sub-directory entries | 0 | sub-directory data
//         [ | n2 | GPS entries | 0 | GPS data ]
//   L = 30 + 12·n0 + 12·n1 + d0 + d1 [+ 6 + 12·n2 + d2]
//
// The description comes from imported photos and is treated as hostile: texts over
// kExifMaxDescription bytes are refused, an entry whose value is longer than its string (plus
// the terminator) is skipped instead of read past, so is integer data whose count needs
// more than the four bytes of the value field, and when the segment would not fit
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
