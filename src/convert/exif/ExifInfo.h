#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "convert/exif/IFD.h"

namespace aeris {
class ByteArray;
}

namespace convert::exif {

class ExifCursor;

// The TIFF header at the start of the Exif block; every offset of the block counts from
// its position.
class TIFFHeader {
public:
    static constexpr std::uint16_t INTEL_ENDIAN = 0x4949;
    static constexpr std::uint16_t MARK = 42;
    static constexpr std::uint32_t OFFSET = 8;

    explicit TIFFHeader(ExifCursor& data);
    bool littleEndian() const { return iLittleEndian; }
    std::size_t position() const { return iPosition; }
    // The 0th directory's offset as the header gives it.
    std::uint32_t firstIFDOffset() const { return iFirstIFDOffset; }

private:
    bool iLittleEndian = false;
    std::size_t iPosition = 0;
    std::uint32_t iFirstIFDOffset = OFFSET;
};

struct IFDSet {
    std::shared_ptr<IFD> primary;
    std::shared_ptr<IFD> exif;
    std::shared_ptr<IFD> gps;
    std::shared_ptr<IFD> thumbnail;
    std::shared_ptr<IFD> interoperability;
};

// The EXIF block of a JPEG held in memory. The Exif APP1 segment is looked for among the
// segments before the image data, so one after JFIF's APP0 is found. Reads never leave the
// data: a block cut short or pointing outside itself keeps what could be read
// (`damaged()` tells), and no value takes more memory than the block holds. Each
// directory is reached by one fixed step, so links in a circle cannot loop.
class ExifInfo {
public:
    static constexpr std::uint8_t SOI_MAKER[] = {0xFF, 0xD8};
    static constexpr std::uint8_t APP1_MAKER[] = {0xFF, 0xE1};
    static constexpr std::uint8_t EXIF_HEADER[] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};

    explicit ExifInfo(std::span<const std::uint8_t> data);
    // From the array's read position.
    explicit ExifInfo(const aeris::ByteArray& data);

    // Null when the data holds no Exif block.
    const std::shared_ptr<TIFFHeader>& tiffHeader() const { return iTiffHeader; }
    const std::shared_ptr<IFDSet>& ifds() const { return iIfds; }
    // The thumbnail's JPEG bytes, null when there is none.
    const std::shared_ptr<aeris::ByteArray>& thumbnailData() const { return iThumbnailData; }
    bool damaged() const { return iDamaged; }

    static bool compareStreamBytes(ExifCursor& data, std::initializer_list<std::uint8_t> bytes);

private:
    bool validate(ExifCursor& data);
    void readIFDs(ExifCursor& data);
    void readThumbnail(ExifCursor& data);
    std::shared_ptr<IFD> readIFDAt(ExifCursor& data, std::uint64_t offset, const char* level);

    std::shared_ptr<TIFFHeader> iTiffHeader;
    std::shared_ptr<IFDSet> iIfds;
    std::shared_ptr<aeris::ByteArray> iThumbnailData;
    bool iDamaged = false;
};

}  // namespace convert::exif
