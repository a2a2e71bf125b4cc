/*
 * Finds the Exif segment in a JPEG's bytes and reads its directories and thumbnail. One cursor
 * passes through fixed stages: validate() leaves it on the TIFF header and narrows its limit to
 * the segment, TIFFHeader sets the byte order, then readIFDs() and readThumbnail() jump by offsets
 * counted from the header's position. The thumbnail stage needs the directories read before it.
 * Failure in the first two stages leaves no header and no directories; later trouble sets iDamaged
 * and keeps the rest.
 */
#include "convert/exif/ExifInfo.h"

#include "aeris/core/ByteArray.h"
#include "convert/exif/ExifCursor.h"

namespace convert::exif {

namespace {

constexpr std::uint8_t kMarkerEOI = 0xD9;
constexpr std::uint8_t kMarkerSOS = 0xDA;
constexpr std::uint8_t kMarkerAPP1 = 0xE1;

// A pointer entry's value as an offset, or none when it is no single number above 0 that a
// TIFF offset (32 bits) can hold: a hostile rational or float can be any size.
bool offsetOf(const IFD& ifd, const char* name, std::uint64_t& offset) {
    const aeris::Value value = ifd.value(name);
    if (!value.isNumber()) return false;
    const double number = value.asNumber();
    // Written as negations so that NaN, for which both comparisons are false, is refused too.
    // 4294967295 passes, 4294967296 does not.
    if (!(number > 0) || !(number < 4294967296.0)) return false;
    offset = static_cast<std::uint64_t>(number);
    return true;
}

}  // namespace

TIFFHeader::TIFFHeader(ExifCursor& data) {
    iPosition = data.position();
    auto mark = data.take(2);
    iLittleEndian = mark[0] == 0x49 && mark[1] == 0x49;
    // The order must be set before the first number is read: the bytes 08 00 00 00 are 8 in
    // little-endian order but 0x08000000 in big-endian.
    data.setLittleEndian(iLittleEndian);
    data.u16();
    iFirstIFDOffset = data.u32();
}

// The position is capped at the length because subspan() past the end is undefined; such an array
// gives an empty span.
ExifInfo::ExifInfo(const aeris::ByteArray& data)
    : ExifInfo(data.bytes().subspan(std::min(data.position(), data.length()))) {}

ExifInfo::ExifInfo(std::span<const std::uint8_t> bytes) {
    ExifCursor data(bytes);
    try {
        if (!validate(data)) return;
        iTiffHeader = std::make_shared<TIFFHeader>(data);
    } catch (const ExifTruncated&) {
        iTiffHeader.reset();
        return;
    }
    // These stages run outside the try, so their reads are tested with holds() first.
    readIFDs(data);
    readThumbnail(data);
}

bool ExifInfo::compareStreamBytes(ExifCursor& data, std::initializer_list<std::uint8_t> bytes) {
    // Consumes bytes up to and including the first mismatch, so a caller that wants to go on must
    // restore the position itself.
    for (std::uint8_t byte : bytes)
        if (data.u8() != byte) return false;
    return true;
}

bool ExifInfo::validate(ExifCursor& data) {
    if (!compareStreamBytes(data, {SOI_MAKER[0], SOI_MAKER[1]})) return false;
    // The segments before the image data, each skipped by its length, until an Exif APP1.
    for (;;) {
        if (data.u8() != 0xFF) return false;
        std::uint8_t marker = data.u8();
        while (marker == 0xFF) marker = data.u8();
        if (marker == kMarkerEOI || marker == kMarkerSOS) return false;
        // Restart markers and TEM stand alone, with no length field to skip by.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        const std::uint16_t length = data.u16();
        if (length < 2) return false;
        // The length counts its own two bytes, already read here: with the cursor at 6 and a
        // length of 16, the segment ends at 20.
        const std::uint64_t end = std::uint64_t{data.position()} + length - 2;
        if (marker == kMarkerAPP1 && data.holds(data.position(), sizeof EXIF_HEADER)) {
            const std::size_t start = data.position();
            if (compareStreamBytes(data, {EXIF_HEADER[0], EXIF_HEADER[1], EXIF_HEADER[2], EXIF_HEADER[3],
                                          EXIF_HEADER[4], EXIF_HEADER[5]})) {
                // Offsets never reach past the segment.
                data.setLimit(static_cast<std::size_t>(std::min<std::uint64_t>(end, data.limit())));
                return true;
            }
            data.seek(start);
        }
        data.seek(end);
    }
}

std::shared_ptr<IFD> ExifInfo::readIFDAt(ExifCursor& data, std::uint64_t offset, const char* level) {
    const std::uint64_t at = iTiffHeader->position() + offset;
    if (!data.holds(at, 2)) {
        iDamaged = true;
        return nullptr;
    }
    data.seek(at);
    auto ifd = std::make_shared<IFD>(data, Tags::getSet(level), iTiffHeader->position());
    if (ifd->damaged()) iDamaged = true;
    return ifd;
}

void ExifInfo::readIFDs(ExifCursor& data) {
    iIfds = std::make_shared<IFDSet>();
    iIfds->primary = readIFDAt(data, iTiffHeader->firstIFDOffset(), Tags::PRIMARY);
    auto& primary = iIfds->primary;
    if (!primary) return;
    // Each directory by one fixed step from the 0th: no link is followed twice.
    if (primary->nextLink() != 0) iIfds->thumbnail = readIFDAt(data, primary->nextLink(), Tags::THUMBNAIL);
    std::uint64_t offset = 0;
    if (offsetOf(*primary, "ExifIFDPointer", offset)) {
        iIfds->exif = readIFDAt(data, offset, Tags::EXIF);
        // The pointer goes even when its directory could not be read; only the named value is
        // erased, and the entry stays in entries().
        primary->removeValue("ExifIFDPointer");
    }
    if (offsetOf(*primary, "GPSInfoIFDPointer", offset)) {
        iIfds->gps = readIFDAt(data, offset, Tags::GPS);
        primary->removeValue("GPSInfoIFDPointer");
    }
    if (iIfds->exif && offsetOf(*iIfds->exif, "InteroperabilityIFDPointer", offset)) {
        iIfds->interoperability = readIFDAt(data, offset, Tags::INTEROPERABILITY);
        iIfds->exif->removeValue("InteroperabilityIFDPointer");
    }
}

void ExifInfo::readThumbnail(ExifCursor& data) {
    const auto& thumbnail = iIfds ? iIfds->thumbnail : nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (!thumbnail || !offsetOf(*thumbnail, "JPEGInterchangeFormat", offset) ||
        !offsetOf(*thumbnail, "JPEGInterchangeFormatLength", length))
        return;
    const std::uint64_t at = iTiffHeader->position() + offset;
    // A thumbnail that does not fit whole is left out, not shortened.
    if (!data.holds(at, length)) {
        iDamaged = true;
        return;
    }
    data.seek(at);
    iThumbnailData = std::make_shared<aeris::ByteArray>(data.take(length));
}

}  // namespace convert::exif
