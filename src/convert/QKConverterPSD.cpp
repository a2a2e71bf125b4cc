/*
 * Turns a layered model into a PSD document, one small step per timer tick. convertModel picks
 * memory or a temporary file as output and writes the header; step then writes the layer records,
 * the channels of each layer in the same order, and finally the merged image. Lengths unknown in
 * advance go out as placeholders and are patched by seeking back, so the output must be seekable.
 * Visible layers are drawn in list order onto one shared bitmap, which becomes the merged image.
 * Layers stored as zlib are inflated on worker threads, within a memory budget that grows as input
 * is released.
 */
#include "convert/QKConverterPSD.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <zlib.h>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/OnThreads.h"
#include "aeris/core/Utf16.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "codec/SrgbProfile.h"
#include "editor/app/QKLayer.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/resource/NEBLocale.h"
#include "projectfile/QKProjectReader.h"
#include "utils/QKTempFileBag.h"

namespace convert {

using extension::QKExtensionWrapper;

namespace {

constexpr const char* kCanceled = "$$$/QKConverterPSD/Encoding canceled=Encoding canceled";
constexpr const char* kFailed = "$$$/QKConverterPSD/Encoding failed=Encoding failed";

// A layer's stored pixels that do not inflate to its rectangle: the run ends with the
// reason an open of the project gives for them.
struct DamagedPixels : std::runtime_error {
    explicit DamagedPixels(std::size_t layer) : std::runtime_error(projectfile::QKProjectReader::pixelsError(layer)) {}
};
// Indexed by the model's blend mode number, so the order matters. A key is exactly four
// characters, padded with a space where needed, because writeLayer copies four bytes from it.
constexpr const char* kBlendKeys[] = {"norm", "dark", "mul ", "lite", "scrn", "lddg", "over", "diff", "fsub"};

// PSD numbers are big-endian, so the high byte goes first whatever the machine's own order: 0x040F
// becomes 04 0F. Bits above the low sixteen are dropped.
void putShort(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// PackBits: runs from five equal values on (at most 128), literal packets flushed at a
// change of value once they hold more than 124 values. Written into `out`, which holds
// rowBound(width) bytes; the bytes written. Five equal values and the run's end are looked
// for eight bytes at a time.
std::size_t rowBound(std::uint32_t width) { return std::size_t(width) + width / 125 + 2; }

// Copied with memcpy because p may be unaligned; the caller makes sure that eight bytes are
// readable there.
std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Masks for finding a zero byte in a word. Multiplying kOnes by a byte value also repeats that
// value in all eight bytes: 0x41 gives 0x4141414141414141.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
// The eight-byte searches take the lowest bits of a word as the lowest address, which holds on
// little-endian machines only. Elsewhere the plain loops do the whole job with the same result.
constexpr bool kLittle = std::endian::native == std::endian::little;

// The first p from `from` on where five equal values start, else `width`.
std::uint32_t runStart(const std::uint8_t* row, std::uint32_t from, std::uint32_t width) {
    std::uint32_t p = from;
    if constexpr (kLittle) {
        // The load at p + 4 reads up to p + 11, hence the limit of p + 12. A byte of d is zero
        // exactly where a value equals its four successors.
        for (; p + 12 <= width; p += 8) {
            const std::uint64_t x = load8(row + p);
            const std::uint64_t d = (x ^ load8(row + p + 1)) | (x ^ load8(row + p + 2)) | (x ^ load8(row + p + 3)) |
                                    (x ^ load8(row + p + 4));
            // The lowest flagged byte is a zero byte of d for certain: five equal from there.
            const std::uint64_t zeros = (d - kOnes) & ~d & kHighs;
            // A flag is the top bit of its byte, so dividing by eight gives the byte's index: a
            // hit in byte 2 has 23 trailing zero bits, and 23 / 8 is 2.
            if (zeros) return p + std::uint32_t(std::countr_zero(zeros)) / 8;
        }
    }
    // Covers the last few starts that the wide loads cannot reach. A run needs five values, so
    // nothing starting later than width - 5 can count.
    for (; p + 5 <= width; ++p)
        if (row[p] == row[p + 1] && row[p] == row[p + 2] && row[p] == row[p + 3] && row[p] == row[p + 4]) return p;
    return width;
}

// Alternates between literals up to the next run and the run itself. A literal packet is its count
// minus one, then the values; a run is 257 minus its length, then one value. No packet may cover
// more than 128 values, as the control byte could not express it.
std::uint32_t packRow(const std::uint8_t* row, std::uint32_t width, std::uint8_t* const out) {
    std::uint8_t* o = out;
    std::uint32_t s = 0;
    while (s < width) {
        const std::uint32_t p = runStart(row, s, width);
        // The literal values before the run, cut at the first change once a packet holds 125.
        while (s < p) {
            std::uint32_t end = p;
            if (p - s > 125) {
                // No five equal values occur before p, so the search for a change moves on by at
                // most three values and the packet stays within 125 to 128. With 300 mixed values
                // and no repeats the packets hold 125, 125 and 50.
                std::uint32_t i = s + 125;
                while (i < p && row[i] == row[i - 1]) ++i;
                end = i;
            }
            *o++ = std::uint8_t(end - s - 1);
            std::memcpy(o, row + s, end - s);
            o += end - s;
            s = end;
        }
        if (p == width) break;
        const std::uint8_t value = row[p];
        // runStart has already proved five equal values. Five are written as control byte 252, the
        // longest run of 128 as 129.
        std::uint32_t length = 5;
        if constexpr (kLittle) {
            const std::uint64_t same = kOnes * value;
            // Steps from 5 by eights up to 125 at most, so a run cannot pass 128 here; the byte
            // loop below adds the last three. The second condition keeps the load inside the row.
            while (length + 8 <= 128 && p + length + 8 <= width) {
                const std::uint64_t differ = load8(row + p + length) ^ same;
                if (differ) {
                    // The trailing zero bits cover the bytes that still match: 24 of them mean
                    // three more equal values. The end of the run is then known and the byte loop
                    // is skipped.
                    length += std::uint32_t(std::countr_zero(differ)) / 8;
                    goto counted;
                }
                length += 8;
            }
        }
        while (length < 128 && p + length < width && row[p + length] == value) ++length;
    counted:
        *o++ = std::uint8_t(257 - length);
        *o++ = value;
        // What is left of a longer run starts a new search: 300 equal values become runs of 128,
        // 128 and 44.
        s = p + length;
    }
    return std::uint32_t(o - out);
}

void writeVector(aeris::IDataOutput& out, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    aeris::ByteArray block(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    out.writeBytes(block);
}

// Drops the fraction towards zero, so 12.9 gives 12 and -3.7 gives -3.
int intOf(const aeris::Value& v) { return int(std::trunc(v.asNumber())); }

}  // namespace

QKConverterPSD::QKConverterPSD() { iContentType = "psd"; }

// Numbers outside the table fall back to the first key, so an unknown mode is written as a normal
// layer. The upper limit must follow the length of kBlendKeys.
const char* QKConverterPSD::blendKey(int id) { return id >= 0 && id <= 8 ? kBlendKeys[id] : kBlendKeys[0]; }

// Packs one row by itself and returns its packed size. A row shorter than the given width is
// packed at its own length, so nothing is read past its end.
std::uint32_t QKConverterPSD::compressPixelRow(const std::vector<std::uint8_t>& row, std::uint32_t width,
                                               aeris::IDataOutput& out) {
    const std::uint32_t n = std::min<std::uint32_t>(width, std::uint32_t(row.size()));
    std::vector<std::uint8_t> packed(rowBound(n));
    packed.resize(packRow(row.data(), n, packed.data()));
    writeVector(out, packed);
    return std::uint32_t(packed.size());
}

// A model is recognised by the presence of its version entry alone; the value of the version is
// not looked at.
bool QKConverterPSD::canConvert(const aeris::Value& data) {
    return data.isMap() && !data["pictogoFileVersion"].isNullOrUndefined();
}

// An estimate that counts the full canvas for every layer with pixel data, not the layer's own
// rectangle: 2000 by 1000 with three such layers gives 6,000,000. It decides between memory and a
// temporary file, and negative sizes count as zero.
std::uint64_t QKConverterPSD::countModelPixels(const aeris::Value& model) {
    if (!model.isMap() || !model["layerList"].isArray()) return 0;
    const aeris::Value& layers = model["layerList"];
    std::uint64_t withPixels = 0;
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i]["bitmapArray"].asObject<aeris::ByteArray>()) ++withPixels;
    return std::uint64_t(std::max(0, intOf(model["width"]))) * std::uint64_t(std::max(0, intOf(model["height"]))) *
           withPixels;
}

// One of the two outputs is open during a run. iBytes is asked first, so it must be empty when the
// stream is meant.
aeris::IDataOutput& QKConverterPSD::out() {
    if (iBytes) return *iBytes;
    return *iStream;
}

std::uint64_t QKConverterPSD::position() const { return iBytes ? iBytes->position() : iStream->position(); }

void QKConverterPSD::setPosition(std::uint64_t position) {
    if (iBytes) {
        iBytes->setPosition(std::size_t(position));
    } else {
        iStream->setPosition(position);
    }
}

namespace {

// A failed write names its cause in the program's words ("Not enough space on the disk.").
std::string causeOf(const std::exception& error) {
    const auto* failed = dynamic_cast<const aeris::Error*>(&error);
    return failed && failed->errorID() != 0 ? aeris::fileErrors::textForId(failed->errorID()) : std::string();
}

}  // namespace

void QKConverterPSD::doConversion(const aeris::Value& data) {
    iModelObject = data;
    iTicks = 0;
    try {
        convertModel();
    } catch (const std::exception& e) {
        fail(kFailed, causeOf(e));
    }
}

// Resets the state of an earlier run, checks the model, opens the output and writes everything up
// to the layer count. The rest happens in step, driven by the timer.
void QKConverterPSD::convertModel() {
    iLayerIndex = 0;
    iMode = 0;
    iStreamedLayer = false;
    iFreedInput = 0;
    iAheadNext = 0;
    iDataOutputTempFile.reset();
    iWidth = intOf(iModelObject["width"]);
    iHeight = intOf(iModelObject["height"]);
    const aeris::Value& layers = iModelObject["layerList"];
    // The format allows at most 30000 pixels a side, and the layer count is a signed 16-bit
    // number, so 0x7FFF is the largest that can be written.
    if (iWidth < 1 || iHeight < 1 || iWidth > 30000 || iHeight > 30000 || !layers.isArray() || layers.size() > 0x7FFF)
        throw std::runtime_error("not a model");
    // The composite begins as opaque white, so places no layer covers come out white in the merged
    // image, which has no alpha channel.
    iMergeBitmap = std::make_shared<aeris::BitmapData>(iWidth, iHeight, true, 0xFFFFFFFFu);
    if (countModelPixels(iModelObject) > BYTEARRAY_PIXEL_LIMIT) {
        auto bag = utils::QKTempFileBag::get_instance();
        iDataOutputTempFile = bag ? bag->createTempFile() : nullptr;
        if (!iDataOutputTempFile) throw std::runtime_error("no temporary file");
        iStream = std::make_shared<aeris::FileStream>();
        iStream->open(*iDataOutputTempFile, aeris::FileMode::WRITE);
    } else {
        iBytes = std::make_shared<aeris::ByteArray>();
    }
    auto& o = out();
    o.writeUTFBytes("8BPS");
    // Version 1, then six reserved zero bytes, three channels, height before width, eight bits a
    // channel, colour mode 3 for RGB and an empty colour table. The three channels are those of
    // the merged image; layers carry four.
    o.writeShort(1);
    o.writeShort(0);
    o.writeInt(0);
    o.writeShort(3);
    o.writeInt(iHeight);
    o.writeInt(iWidth);
    o.writeShort(8);
    o.writeShort(3);
    o.writeInt(0);
    writeResourceBlock();
    // Remembered so that closeSection can fill in the two zero lengths that follow: that of the
    // whole section and that of the layer information inside it.
    iLayerMaskSectionOffset = position();
    o.writeInt(0);
    o.writeInt(0);
    o.writeShort(int(layers.size()));
    // One slot per layer, filled by writeLayer and read by patchChannelLength, which relies on the
    // records having been written first.
    iChannelOffsets.assign(layers.size(), 0);
    iTimer.start(20, sharedAs<QKConverterPSD>(), &QKConverterPSD::doTimer);
}

// Embeds the sRGB profile as the single image resource, under id 0x040F with an empty name.
void QKConverterPSD::writeResourceBlock() {
    const auto profile = codec::srgbProfile();
    auto& o = out();
    // The outer length counts the twelve bytes of the entry's head and the padding, while the
    // inner size is the profile alone. A profile of 501 bytes gives an inner size of 501 and an
    // outer length of 12 + 502 = 514.
    o.writeUnsignedInt(std::uint32_t(4 + 2 + 2 + 4 + profile.size() + profile.size() % 2));
    o.writeUTFBytes("8BIM");
    o.writeShort(0x040F);
    o.writeShort(0);
    o.writeUnsignedInt(std::uint32_t(profile.size()));
    std::vector<std::uint8_t> data(profile.begin(), profile.end());
    if (data.size() % 2) data.push_back(0);
    writeVector(o, data);
}

void QKConverterPSD::doTimer(const std::shared_ptr<aeris::Event>&) {
    ++iTicks;
    // Cancelling takes effect between two steps, so a step that is already running is finished
    // first.
    if (iCancelled) {
        fail(kCanceled);
        return;
    }
    try {
        step();
    } catch (const DamagedPixels& e) {
        fail(kFailed, e.what());
    } catch (const std::exception& e) {
        fail(kFailed, causeOf(e));
    }
}

// Mode 0 writes a layer record per tick, mode 1 prepares a layer's pixels, mode 2 writes them and
// returns to mode 1 for the next, and mode 3 hands over the result. Two layers take nine ticks:
// two records, one switch, four for pixels, one for the merged image and one to finish.
void QKConverterPSD::step() {
    const std::size_t count = iModelObject["layerList"].size();
    switch (iMode) {
    case 0:
        if (iLayerIndex < count) {
            writeLayer(iLayerIndex++);
        } else {
            // The format wants all records before the first channel data, and the channels in the
            // order of the records, so the layers are walked a second time from the start.
            iLayerIndex = 0;
            iMode = 1;
        }
        return;
    case 1:
        if (iLayerIndex < count) {
            uncompressLayerData(iLayerIndex);
            iMode = 2;
        } else {
            // The composite's pixels are copied to be packed: the layers' buffers go first.
            releasePackedPlanes();
            closeSection();
            writeMergedData();
            iMode = 3;
        }
        return;
    case 2:
        writeLayerData(iLayerIndex);
        // Comes after the write because layers that are not streamed are still read from this
        // array until then.
        clearLayerData(iLayerIndex);
        ++iLayerIndex;
        iMode = 1;
        return;
    default:
        iTimer.stop();
        aeris::Value result;
        if (iStream) {
            // The stream is closed before the file is handed on, so that what was written is
            // complete for whoever opens it.
            iStream->close();
            iStream.reset();
            result = iDataOutputTempFile;
        } else {
            iBytes->setPosition(0);
            result = iBytes;
        }
        conversionComplete(result);
    }
}

// Builds the record in memory and writes it in one go. It holds the rectangle, four channel
// entries, the blend settings and the name in two encodings.
void QKConverterPSD::writeLayer(std::size_t index) {
    const aeris::Value& layer = iModelObject["layerList"][index];
    const aeris::Value& rect = layer["bitmapRect"];
    const int x = intOf(rect["x"]), y = intOf(rect["y"]), w = intOf(rect["width"]), h = intOf(rect["height"]);
    std::vector<std::uint8_t> record;
    const auto putInt = [&](std::uint32_t v) {
        putShort(record, v >> 16);
        putShort(record, v & 0xFFFF);
    };
    // The rectangle is stored as top, left, bottom, right. Negative positions pass through as
    // two's complement, so a layer may begin outside the canvas.
    putInt(std::uint32_t(y));
    putInt(std::uint32_t(x));
    putInt(std::uint32_t(y + h));
    putInt(std::uint32_t(x + w));
    putShort(record, 4);
    // The output has not moved yet, so the place of the first channel entry is the current
    // position plus the bytes gathered so far.
    iChannelOffsets[index] = position() + record.size();
    // 0xFFFF is -1, the transparency channel, followed by red, green and blue. This is also the
    // byte order within a stored pixel, which lets one index stand for both. The length 2 covers
    // just the compression marker and stays right for a layer without pixels.
    for (std::uint32_t id : {0xFFFFu, 0u, 1u, 2u}) {
        putShort(record, id);
        putInt(2);
    }
    record.insert(record.end(), {'8', 'B', 'I', 'M'});
    const char* key = blendKey(layer["blendMode"].isNumber() ? intOf(layer["blendMode"]) : 0);
    record.insert(record.end(), key, key + 4);
    const double alpha = layer["alpha"].isNumber() ? layer["alpha"].asNumber() : 1.0;
    // Opacity as a byte: 0.5 gives 127.5 and is cut to 127. Values outside 0 to 1 are clamped
    // before the cast.
    record.push_back(std::uint8_t(std::clamp(std::trunc(alpha * 255), 0.0, 255.0)));
    record.push_back(0);
    // Bit 1 of the flags marks a hidden layer. Hidden layers are still written in full and are
    // merely left out of the composite.
    record.push_back(layer["visible"].asBool() ? 0 : 2);
    record.push_back(0);

    const std::u16string name = aeris::toUtf16(layer["layerName"].stringOr());
    // The old-style name is a length byte and at most 255 characters, with a question mark for
    // anything outside printable ASCII. The padding counts the length byte too: "Sky" takes four
    // bytes, "Cloud" eight.
    std::vector<std::uint8_t> pascal;
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    pascal.push_back(std::uint8_t(n));
    for (std::size_t i = 0; i < n; ++i) pascal.push_back(name[i] >= 32 && name[i] <= 126 ? std::uint8_t(name[i]) : '?');
    while (pascal.size() % 4) pascal.push_back(0);
    // The full name, as a count of UTF-16 units and then the units themselves. An odd count needs
    // two zero bytes to reach a multiple of four.
    std::vector<std::uint8_t> unicode;
    const auto putIntTo = [](std::vector<std::uint8_t>& v, std::uint32_t value) {
        putShort(v, value >> 16);
        putShort(v, value & 0xFFFF);
    };
    putIntTo(unicode, std::uint32_t(name.size()));
    for (char16_t unit : name) putShort(unicode, unit);
    while (unicode.size() % 4) unicode.push_back(0);

    // The 60 is made up of 4 for the empty mask, 4 + 40 for the blending ranges, 8 for the
    // signature and key of the Unicode name and 4 for its length.
    putInt(std::uint32_t(60 + pascal.size() + unicode.size()));
    putInt(0);
    putInt(40);
    for (int i = 0; i < 10; ++i) putInt(0xFFFF);
    record.insert(record.end(), pascal.begin(), pascal.end());
    record.insert(record.end(), {'8', 'B', 'I', 'M', 'l', 'u', 'n', 'i'});
    putInt(std::uint32_t(unicode.size()));
    record.insert(record.end(), unicode.begin(), unicode.end());
    writeVector(out(), record);
}

// Streams the layer where that is possible, which also draws it and writes its alpha channel.
// Otherwise the whole array is inflated in place and writeLayerData does the rest on the next
// tick.
void QKConverterPSD::uncompressLayerData(std::size_t index) {
    if (streamLayerData(index)) return;
    aeris::Value layer = iModelObject["layerList"][index];
    auto bytes = layer["bitmapArray"].asObject<aeris::ByteArray>();
    if (!bytes) return;
    const aeris::Value& rect = layer["bitmapRect"];
    // Four bytes a pixel, multiplied as std::size_t so that large rectangles do not overflow an
    // int.
    const std::size_t expected = std::size_t(std::max(0, intOf(rect["width"]))) * std::max(0, intOf(rect["height"])) * 4;
    const std::string compression =
        layer["bitmapArrayCompression"].isString() ? layer["bitmapArrayCompression"].asString() : COMPRESSION_NONE;
    try {
        if (compression == COMPRESSION_ZLIB) {
            bytes->uncompress(aeris::CompressionAlgorithm::ZLIB, expected);
            bytes->setPosition(0);
        } else {
            uncompressByteArray(bytes, compression);
        }
    } catch (const aeris::Error&) {
        throw DamagedPixels(index);
    }
    if (bytes->length() >= expected) return;
    // Too few bytes after inflating count as damage and carry the layer's own message; stored
    // pixels that were never compressed end with the general message.
    if (compression != COMPRESSION_NONE) throw DamagedPixels(index);
    throw std::runtime_error("pixel bytes shorter than their rectangle");
}

// A channel entry is a 2-byte id and a 4-byte length, so channel 2 has its length 14 bytes after
// the remembered offset. The position goes back to the end, since later writes append from there.
void QKConverterPSD::patchChannelLength(std::size_t layer, int channel, std::uint32_t length) {
    const std::uint64_t end = position();
    setPosition(iChannelOffsets[layer] + 2 + 6 * std::uint64_t(channel));
    out().writeUnsignedInt(length);
    setPosition(end);
}

// The packed row lengths precede the rows but are known only after packing, so the table is
// reserved as zeros, two bytes a row. Between beginRle and endRle exactly one length per reserved
// row must reach iRleTable, or the table would overlap the rows or stay incomplete. The member is
// shared, so these pairs cannot be nested.
std::uint64_t QKConverterPSD::beginRle(std::size_t rows) {
    const std::uint64_t tableAt = position();
    iRleTable.assign(rows * 2, 0);
    writeVector(out(), iRleTable);
    iRleTable.clear();
    return tableAt;
}

void QKConverterPSD::endRle(std::uint64_t tableAt) {
    auto& o = out();
    const std::uint64_t end = position();
    setPosition(tableAt);
    writeVector(o, iRleTable);
    iRleTable.clear();
    setPosition(end);
}

// One table serves all the given channels, followed by their rows channel after channel. The
// composite passes three: with 100 rows the table has 300 entries and takes 600 bytes.
void QKConverterPSD::writeRleRows(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h,
                                 std::initializer_list<int> channels, std::uint32_t stride) {
    const std::uint64_t tableAt = beginRle(std::size_t(h) * channels.size());
    for (int channel : channels) rleRows(pixels + channel, std::size_t(w) * stride, w, h, stride);
    endRle(tableAt);
}

// Packs rows on several threads but writes them from the calling thread, in row order. It appends
// to iRleTable and must run between beginRle and endRle.
void QKConverterPSD::rleRows(const std::uint8_t* first, std::size_t rowBytes, std::uint32_t w, std::uint32_t rows,
                             std::uint32_t stride) {
    // The work area of one thread, kept from round to round so that its buffers are not allocated
    // again.
    struct Piece {
        aeris::ByteArray packed;
        std::size_t used = 0;
        std::vector<std::uint8_t> row;
        std::vector<std::uint32_t> lengths;
    };
    const std::size_t bound = rowBound(w);
    const auto packInto = [&](Piece& piece, std::uint32_t from, std::uint32_t to) {
        piece.row.resize(w);
        if (piece.packed.length() < std::size_t(to - from) * bound)
            piece.packed.setLength(std::size_t(to - from) * bound);
        for (std::uint32_t r = from; r < to; ++r) {
            const std::uint8_t* values = first + std::size_t(r) * rowBytes;
            // Interleaved values are gathered into a row of their own first, because packRow needs
            // neighbours side by side. With a stride of 1 the source row is packed directly.
            if (stride != 1) {
                for (std::uint32_t c = 0; c < w; ++c) piece.row[c] = values[std::size_t(c) * stride];
                values = piece.row.data();
            }
            const std::uint32_t n = packRow(values, w, piece.packed.data() + piece.used);
            piece.used += n;
            piece.lengths.push_back(n);
        }
    };
    // A thread is worth starting for sixteen rows or more: 100 rows on eight cores use six
    // threads, and fewer than 32 rows use one.
    const unsigned threads = std::clamp(std::min(aeris::usableCores(), rows / 16), 1u, 16u);
    // Rounds of a few rows a thread: about 4 MB of rows in flight, whatever the cores.
    const std::uint32_t perThread =
        std::max<std::uint32_t>(1, std::uint32_t((std::size_t(4) << 20) / (threads * std::size_t(w))));
    std::vector<Piece> pieces(threads);
    for (std::uint32_t r0 = 0; r0 < rows; r0 += threads * perThread) {
        const auto range = [&](unsigned t) {
            // Computed in 64 bits and cut to the row count, so in the last round a thread may get
            // a short range or an empty one.
            const std::uint32_t a = std::min<std::uint64_t>(rows, r0 + std::uint64_t(t) * perThread);
            return std::pair<std::uint32_t, std::uint32_t>(a,
                                                           std::min<std::uint64_t>(rows, std::uint64_t(a) + perThread));
        };
        aeris::onThreads(threads, [&](unsigned t) { packInto(pieces[t], range(t).first, range(t).second); });
        // The pieces follow thread order, which is row order, whichever thread finished first. The
        // reset of the used size and of the lengths lets the next round start from the front.
        for (Piece& piece : pieces) {
            for (std::uint32_t n : piece.lengths) putShort(iRleTable, n);
            if (piece.used > 0) out().writeBytes(piece.packed, 0, piece.used);
            piece.used = 0;
            piece.lengths.clear();
        }
    }
}

// Draws one band of a layer onto the composite. The pixels are read from the current position of
// bytes, which the caller has to set beforehand.
void QKConverterPSD::compositeBand(const aeris::Value& layer, aeris::ByteArray& bytes, int top, int rows,
                                  std::shared_ptr<aeris::BitmapData>& band) {
    const aeris::Value& rect = layer["bitmapRect"];
    const int x = intOf(rect["x"]), y = intOf(rect["y"]), w = intOf(rect["width"]);
    // The bitmap is reused while the height fits; usually the last, shorter band needs a new one.
    // The width is not compared, so a band must not be carried over to another layer.
    if (!band || band->height() != rows) {
        if (band) band->dispose();
        band = std::make_shared<aeris::BitmapData>(w, rows, true, 0u);
    }
    band->setPixels(aeris::Rectangle(0, 0, w, rows), bytes);
    const int id = layer["blendMode"].isNumber() ? intOf(layer["blendMode"]) : 0;
    const char* mode = editor::app::QKLayer::blendModeFlarion(id);
    const double alpha = layer["alpha"].isNumber() ? layer["alpha"].asNumber() : 1.0;
    iMergeBitmap->draw(band, aeris::Matrix(1, 0, 0, 1, x, y + top), aeris::ColorTransform(1, 1, 1, alpha),
                       mode ? mode : "normal", std::nullopt, false);
}

namespace {

// About 4 MB a band: large enough for the runtime to blend it on several threads.
int bandRowsFor(int w, int h) { return std::clamp((1 << 20) / std::max(1, w), 1, std::max(1, h)); }

}  // namespace

void QKConverterPSD::compositeLayer(const aeris::Value& layer, aeris::ByteArray& bytes) {
    const aeris::Value& rect = layer["bitmapRect"];
    const int w = intOf(rect["width"]), h = intOf(rect["height"]);
    const int bandRows = bandRowsFor(w, h);
    std::shared_ptr<aeris::BitmapData> band;
    for (int top = 0; top < h; top += bandRows) {
        // setPixels continues from the array's position, so each band is addressed explicitly by
        // its first row.
        bytes.setPosition(std::size_t(top) * std::size_t(w) * 4);
        compositeBand(layer, bytes, top, std::min(bandRows, h - top), band);
    }
    if (band) band->dispose();
    bytes.setPosition(0);
}

// A zlib layer inflated band after band by a thread of its own into a ring of four
// bands: up to three bands ahead of the one being drawn and packed, so a slow band on
// either side does not hold the other up. Or, with `wholeLayer`, inflated at once into it
// (its bands are then pieces of it), which takes a third of the time. Started one step
// early, while the layer before writes its colour rows. Stopped and joined on every way
// out, before the stream goes.
struct QKConverterPSD::StreamedInflate {
    static constexpr int kBands = 4;
    std::size_t index = 0;
    int w = 0, h = 0;
    std::size_t rowBytes = 0;
    int bandRows = 1, bandCount = 0;
    std::shared_ptr<aeris::ByteArray> bytes;
    // Used by the worker while it runs, and by the consumer only where no thread was started or
    // after finish has joined it; the mutex does not cover it.
    z_stream z{};
    // Tells the destructor that z was initialised and has to be released with inflateEnd.
    bool begun = false;
    // Points into the array held by bytes, which therefore must keep its contents until the
    // inflating is done.
    const std::uint8_t* input = nullptr;
    std::size_t inputLeft = 0;
    aeris::ByteArray bands[kBands];
    std::shared_ptr<aeris::ByteArray> wholeLayer;
    // Guards inflated, released, stop, whole and failure. A band's pixels need no lock: the two
    // counters decide which side may touch a slot.
    std::mutex mutex;
    std::condition_variable changed;
    int inflated = 0;  // bands filled
    int released = 0;  // bands drawn and packed, their slots free again
    bool stop = false;
    // Becomes false when the stream did not give the expected pixels, which wakes a waiting band
    // call.
    bool whole = true;
    std::exception_ptr failure;
    std::thread thread;

    ~StreamedInflate() {
        {
            // Set under the lock so that a worker about to wait cannot miss it. A whole inflate
            // does not look at stop, so the join then lasts until it is finished.
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
        if (begun) inflateEnd(&z);
    }
    void feed() {
        // zlib counts input in uInt, so longer input is handed over in several parts.
        const std::size_t n = std::min<std::size_t>(inputLeft, std::numeric_limits<uInt>::max());
        z.next_in = const_cast<Bytef*>(input);
        z.avail_in = uInt(n);
        input += n;
        inputLeft -= n;
    }
    // Fills `length` bytes; false when the stream ends before them.
    bool inflateInto(std::uint8_t* to, std::size_t length) {
        z.next_out = to;
        z.avail_out = uInt(length);
        while (z.avail_out > 0) {
            if (z.avail_in == 0 && inputLeft > 0) feed();
            const int rc = inflate(&z, Z_NO_FLUSH);
            // An ending that falls exactly on the last wanted byte still counts as filled. Input
            // that runs out without a proper end gives another code and is treated as damage just
            // below.
            if (rc == Z_STREAM_END) return z.avail_out == 0;
            if (rc != Z_OK) throw DamagedPixels(index);
        }
        return true;
    }
    // The last band may be shorter: 100 rows in bands of 30 leave 10 for band 3.
    std::size_t bandLength(int b) const { return std::size_t(std::min(bandRows, h - b * bandRows)) * rowBytes; }
    bool inflateWhole() {
        return projectfile::QKProjectReader::inflateExactly(
            std::span<const std::uint8_t>(bytes->data(), bytes->length()),
            std::span<std::uint8_t>(wholeLayer->data(), rowBytes * std::size_t(h)));
    }
    void run() {
        if (wholeLayer) {
            const bool ok = inflateWhole();
            {
                std::lock_guard lock(mutex);
                whole = ok;
                if (ok) inflated = bandCount;
            }
            changed.notify_all();
            return;
        }
        for (int b = 0; b < bandCount; ++b) {
            {
                std::unique_lock lock(mutex);
                // Band b goes into slot b % 4, so band 4 has to wait until band 0 is released, or
                // it would overwrite pixels still in use.
                changed.wait(lock, [&] { return stop || b - released < kBands; });
                if (stop) return;
            }
            bool full = false;
            std::exception_ptr failed;
            try {
                full = inflateInto(bands[b % kBands].data(), bandLength(b));
            } catch (...) {
                // An exception must not leave the thread, as that would end the program; it is
                // kept and thrown again by band on the consumer's side.
                failed = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                failure = failed;
                whole = full;
                if (full && !failed) inflated = b + 1;
            }
            changed.notify_all();
            if (!full || failed) return;
        }
    }
    struct Band {
        aeris::ByteArray& bytes;
        std::size_t offset;
    };
    // The band `b`, once inflated (here when no thread could start).
    Band band(int b) {
        if (thread.joinable()) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return inflated > b || failure || !whole; });
            if (failure) std::rethrow_exception(failure);
            if (inflated <= b) throw DamagedPixels(index);
        } else if (wholeLayer) {
            // Without a thread the first call inflates the entire layer, and the later calls find
            // it done.
            if (inflated <= b && !inflateWhole()) throw DamagedPixels(index);
            inflated = bandCount;
        } else if (!inflateInto(bands[b % kBands].data(), bandLength(b))) {
            throw DamagedPixels(index);
        }
        if (wholeLayer) return {*wholeLayer, std::size_t(b) * std::size_t(bandRows) * rowBytes};
        return {bands[b % kBands], 0};
    }
    void release(int b) {
        {
            std::lock_guard lock(mutex);
            released = b + 1;
        }
        changed.notify_all();
    }
    // After the last band: nothing may follow the rectangle's pixels, as for a whole inflate.
    void finish() {
        // The join comes first because the check below continues with z, which the worker owns
        // until it ends.
        if (thread.joinable()) thread.join();
        // A whole inflate has seen the stream end with the rectangle.
        if (wholeLayer) return;
        std::uint8_t extra = 0;
        // Asks for one byte beyond the rectangle and expects the stream to end instead. Getting
        // that byte, or an error while reading the end, means the stored pixels do not match the
        // layer.
        if (inflateInto(&extra, 1)) throw DamagedPixels(index);
    }
};

// Returns nothing for layers that cannot be streamed: no pixel data, another compression, an empty
// rectangle, or both sides under 16, which writeLayerData stores unpacked. Otherwise it picks
// between a whole inflate and the ring, and starts the worker.
std::shared_ptr<QKConverterPSD::StreamedInflate> QKConverterPSD::startInflate(std::size_t index) {
    const aeris::Value& layer = iModelObject["layerList"][index];
    auto bytes = layer["bitmapArray"].asObject<aeris::ByteArray>();
    const aeris::Value& rect = layer["bitmapRect"];
    const int w = std::max(0, intOf(rect["width"])), h = std::max(0, intOf(rect["height"]));
    const bool zlib =
        layer["bitmapArrayCompression"].isString() && layer["bitmapArrayCompression"].asString() == COMPRESSION_ZLIB;
    // Streamed whether or not the native row compression is there: the same bytes, with the
    // inflate, the packing and the writing overlapped.
    if (!bytes || !zlib || w < 1 || h < 1 || (w < 16 && h < 16) || bytes->length() == 0) return nullptr;
    auto s = std::make_shared<StreamedInflate>();
    s->index = index;
    s->w = w;
    s->h = h;
    s->rowBytes = std::size_t(w) * 4;
    // Quarter bands: the ring of four holds what one band did.
    s->bandRows = std::max(1, bandRowsFor(w, h) / StreamedInflate::kBands);
    // Rounded up so that a short last band is counted: 1000 rows in bands of 300 make four.
    s->bandCount = (h + s->bandRows - 1) / s->bandRows;
    s->bytes = bytes;
    if (inflateInit(&s->z) != Z_OK) throw std::runtime_error("no inflater");
    s->begun = true;
    s->input = bytes->data();
    s->inputLeft = bytes->length();
    s->feed();
    // At once where the compressed layers given back so far cover its pixels' room beside
    // the rooms of the layers still being inflated or written: the export then holds no
    // more than the project did when it began. A room no layer uses is dropped where it
    // would not fit.
    const std::size_t pixelBytes = s->rowBytes * std::size_t(h);
    std::shared_ptr<aeris::ByteArray>* room = nullptr;
    std::size_t busy = 0;
    for (auto& slot : iWholeLayers) {
        // A second owner means that an inflater still holds the room, so its size counts as busy.
        // Otherwise the first free slot, filled or not, becomes the candidate.
        if (slot && slot.use_count() > 1)
            busy += slot->length();
        else if (!room)
            room = &slot;
    }
    // An old buffer larger than this layer needs is dropped if keeping it would exceed the budget,
    // so that a smaller one can take its place.
    if (room && *room && busy + std::max(pixelBytes, (*room)->length()) > iFreedInput) room->reset();
    // For the first layer nothing has been given back yet, so it goes through the ring. With 50 MB
    // returned and 20 MB busy, a layer of 24 MB is inflated whole, and another idle room of 10 MB
    // is dropped because 54 is over 50.
    if (room && busy + pixelBytes <= iFreedInput) {
        for (auto& slot : iWholeLayers) {
            if (&slot != room && slot && slot.use_count() == 1 && busy + pixelBytes + slot->length() > iFreedInput)
                slot.reset();
        }
        if (!*room) *room = std::make_shared<aeris::ByteArray>();
        if ((*room)->length() < pixelBytes) (*room)->setLength(pixelBytes);
        s->wholeLayer = *room;
    } else {
        for (auto& band : s->bands) band.setLength(std::size_t(s->bandRows) * s->rowBytes);
    }
    try {
        // A plain pointer suffices because the destructor joins the thread. A shared one would
        // keep the object alive from inside its own thread.
        s->thread = std::thread([raw = s.get()] { raw->run(); });
    } catch (const std::system_error&) {
        // No thread: each band is inflated when it is wanted.
    }
    return s;
}

// Starts inflating later layers, one fewer at most than there are rooms, which leaves one for the
// layer in hand. iAheadNext only moves forward within a run, so no layer is started here twice.
void QKConverterPSD::inflateAhead(std::size_t index) {
    const std::size_t count = iModelObject["layerList"].size();
    iAheadNext = std::max(iAheadNext, index + 1);
    while (iInflateAhead.size() + 1 < std::size(iWholeLayers) && iAheadNext < count) {
        auto next = startInflate(iAheadNext++);
        if (!next) continue;
        // A streamed one holds its thread to four bands ahead: no more start behind it.
        const bool whole = bool(next->wholeLayer);
        iInflateAhead.push_back(std::move(next));
        if (!whole) break;
    }
}

// Inflates, draws and packs a layer in a single pass. The format stores channels one after another
// with alpha first, so alpha rows go straight to the output while the colour rows are kept in
// memory for writePlanes. Returns false if the layer has to take the slower path.
bool QKConverterPSD::streamLayerData(std::size_t index) {
    while (!iInflateAhead.empty() && iInflateAhead.front()->index < index) iInflateAhead.pop_front();
    std::shared_ptr<StreamedInflate> inflater;
    if (!iInflateAhead.empty() && iInflateAhead.front()->index == index) {
        inflater = std::move(iInflateAhead.front());
        iInflateAhead.pop_front();
    } else {
        // Nothing was started in advance, as for the first layer, so it begins here.
        inflater = startInflate(index);
    }
    if (!inflater) return false;
    const aeris::Value& layer = iModelObject["layerList"][index];
    auto bytes = inflater->bytes;
    const int w = inflater->w, h = inflater->h;
    const std::size_t rowBytes = inflater->rowBytes;
    const int bandRows = inflater->bandRows;
    const int bandCount = inflater->bandCount;
    // The colour rows are appended as they come: only the bytes they take are touched.
    const std::size_t bound = rowBound(std::uint32_t(w));
    for (int k = 0; k < 3; ++k) {
        if (!iPackedPlanes[k]) iPackedPlanes[k] = std::make_shared<aeris::ByteArray>();
        iPackedPlanes[k]->reserve(std::size_t(h) * bound);
        // The buffers are shared by all streamed layers and may still be longer than this layer
        // needs; iPackedUsed says how much of them is valid.
        iPackedPlanes[k]->setPosition(0);
        iPackedUsed[k] = 0;
        iPackedTables[k].clear();
    }
    const bool visible = layer["visible"].asBool();
    std::shared_ptr<aeris::BitmapData> bandBitmap;
    auto& o = out();
    // Taken before the compression marker, because a channel's length includes the marker and the
    // row table.
    const std::uint64_t start = position();
    o.writeShort(1);
    const std::uint64_t tableAt = beginRle(std::size_t(h));
    // A band's rows are packed, all four channels of a row by one packer, while the band
    // is drawn here and the next ones inflated: the inflate alone sets the pace.
    const unsigned packers = std::clamp(aeris::usableCores() - 1, 1u, 4u);
    // Rounded up so that the packers together cover the band: 250 rows for four packers give 63
    // each, with 61 for the last.
    const int rowsPerPacker = (bandRows + int(packers) - 1) / int(packers);
    struct Packed {
        aeris::ByteArray bytes;  // four regions, one a channel
        std::size_t used[4] = {};
        std::vector<std::uint32_t> lengths[4];
        std::vector<std::uint8_t> planes;  // one row of each channel
    };
    std::vector<Packed> packed(packers);
    const std::size_t region = std::size_t(rowsPerPacker) * bound;
    for (auto& piece : packed) {
        piece.bytes.setLength(4 * region);
        piece.planes.resize(std::size_t(w) * 4);
    }
    // Splits each pixel row into its four channels and packs them at once, so the pixels are read
    // a single time. Every packer writes to its own piece, and every channel to its own region,
    // large enough for the worst case.
    const auto packRows = [&](Packed& piece, const std::uint8_t* pixels, int from, int to) {
        std::uint8_t* plane[4];
        for (int c = 0; c < 4; ++c) plane[c] = piece.planes.data() + std::size_t(c) * std::size_t(w);
        for (int r = from; r < to; ++r) {
            const std::uint8_t* p = pixels + std::size_t(r) * rowBytes;
            for (int x = 0; x < w; ++x, p += 4) {
                plane[0][x] = p[0];
                plane[1][x] = p[1];
                plane[2][x] = p[2];
                plane[3][x] = p[3];
            }
            for (int c = 0; c < 4; ++c) {
                const std::uint32_t n =
                    packRow(plane[c], std::uint32_t(w), piece.bytes.data() + std::size_t(c) * region + piece.used[c]);
                piece.used[c] += n;
                piece.lengths[c].push_back(n);
            }
        }
    };
    for (int b = 0; b < bandCount; ++b) {
        const int top = b * bandRows;
        const int rows = std::min(bandRows, h - top);
        const StreamedInflate::Band band = inflater->band(b);
        if (b == 0 && inflater->wholeLayer) {
            // All its pixels are here: the compressed bytes go, and the next layers inflate
            // while these are drawn and packed.
            iFreedInput += bytes->length();
            bytes->clear();
            inflateAhead(index);
        }
        aeris::onThreads(packers + 1, [&](unsigned t) {
            if (t == 0) {
                if (visible) {
                    // The drawing moves the array's position, while the packers read through the
                    // data pointer and are not affected by it.
                    band.bytes.setPosition(band.offset);
                    compositeBand(layer, band.bytes, top, rows, bandBitmap);
                }
                return;
            }
            const int from = std::min(rows, int(t - 1) * rowsPerPacker);
            packRows(packed[t - 1], band.bytes.data() + band.offset, from, std::min(rows, from + rowsPerPacker));
        });
        // The slot is given back once drawing and packing are both done with it. The packed copies
        // are written afterwards, while the worker already refills the slot.
        inflater->release(b);
        for (auto& piece : packed) {
            // Taking the pieces in packer order keeps the rows in order in the output, in the
            // colour buffers and in their tables alike.
            for (std::uint32_t n : piece.lengths[0]) putShort(iRleTable, n);
            if (piece.used[0] > 0) o.writeBytes(piece.bytes, 0, piece.used[0]);
            for (int c = 1; c < 4; ++c) {
                for (std::uint32_t n : piece.lengths[c]) putShort(iPackedTables[c - 1], n);
                iPackedPlanes[c - 1]->writeBytes(
                    std::span<const std::uint8_t>(piece.bytes.data() + std::size_t(c) * region, piece.used[c]));
                iPackedUsed[c - 1] += piece.used[c];
            }
            for (int c = 0; c < 4; ++c) {
                piece.used[c] = 0;
                piece.lengths[c].clear();
            }
        }
    }
    // Checks the end of the stream before the compressed bytes are cleared, as the check may still
    // have to read them.
    inflater->finish();
    if (bandBitmap) bandBitmap->dispose();
    endRle(tableAt);
    patchChannelLength(index, 0, std::uint32_t(position() - start));
    iFreedInput += bytes->length();
    bytes->clear();
    // Tells writeLayerData on the next tick that only the colour channels remain to be written.
    iStreamedLayer = true;
    return true;
}

void QKConverterPSD::writePlanes(std::size_t index) {
    // The next layer inflates while these rows go out.
    inflateAhead(index);
    for (int k = 0; k < 3; ++k) {
        const std::uint64_t s = position();
        out().writeShort(1);
        writeVector(out(), iPackedTables[k]);
        if (iPackedUsed[k] > 0) out().writeBytes(*iPackedPlanes[k], 0, iPackedUsed[k]);
        // The buffers start at red, which is channel 1 of the record, hence k + 1.
        patchChannelLength(index, k + 1, std::uint32_t(position() - s));
        iPackedTables[k].clear();
        iPackedUsed[k] = 0;
    }
    iStreamedLayer = false;
}

// Lets go of the rooms and colour buffers. An inflater that is still alive keeps its own share of
// a room.
void QKConverterPSD::releasePackedPlanes() {
    for (auto& slot : iWholeLayers) slot.reset();
    for (int k = 0; k < 3; ++k) {
        iPackedPlanes[k].reset();
        iPackedTables[k] = {};
        iPackedUsed[k] = 0;
    }
}

void QKConverterPSD::writeLayerData(std::size_t index) {
    if (iStreamedLayer) {
        writePlanes(index);
        return;
    }
    const aeris::Value& layer = iModelObject["layerList"][index];
    auto bytes = layer["bitmapArray"].asObject<aeris::ByteArray>();
    auto& o = out();
    if (!bytes) {
        // Four markers for unpacked data and nothing behind them, which matches the length 2
        // written in the record for each channel.
        for (int k = 0; k < 4; ++k) o.writeShort(0);
        return;
    }
    const aeris::Value& rect = layer["bitmapRect"];
    const std::uint32_t w = std::uint32_t(intOf(rect["width"])), h = std::uint32_t(intOf(rect["height"]));
    // Must happen while the pixels are here, as clearLayerData empties the array right after this
    // call.
    if (layer["visible"].asBool() && w > 0 && h > 0) compositeLayer(layer, *bytes);
    auto facade = QKExtensionWrapper::get_instance();
    if (!(w < 16 && h < 16) && facade->isAvailable(QKExtensionWrapper::EXT_MODULE_UTILS)) {
        auto packed = std::make_shared<aeris::ByteArray>();
        // Room for twice the pixels plus two bytes a row: 100 by 50 gives 10,100 bytes.
        packed->setLength((std::size_t(h) + std::size_t(w) * h) * 2);
        for (int k = 0; k < 4; ++k) {
            bytes->setPosition(0);
            packed->setPosition(0);
            o.writeShort(1);
            const double n = facade->compressBitmapRLE(bytes, w, h, packed, k);
            // Written as a negation so that a result that is not a number is refused along with
            // negative ones.
            if (!(n >= 0) || n > double(packed->length())) throw std::runtime_error("row compression failed");
            o.writeBytes(*packed, 0, std::size_t(n));
            // The native result does not include the marker written before it, hence the two extra
            // bytes.
            patchChannelLength(index, k, std::uint32_t(n) + 2);
        }
        packed->clear();
        return;
    }
    const std::uint8_t* pixels = bytes->data();
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t s = position();
        // Layers under 16 pixels on both sides are stored unpacked, without a row table.
        if (w < 16 && h < 16) {
            o.writeShort(0);
            std::vector<std::uint8_t> plane;
            for (std::size_t p = 0; p < std::size_t(w) * h; ++p) plane.push_back(pixels[p * 4 + std::size_t(k)]);
            writeVector(o, plane);
        } else {
            o.writeShort(1);
            writeRleRows(pixels, w, h, {k});
        }
        patchChannelLength(index, k, std::uint32_t(position() - s));
    }
}

// For a streamed layer the array is already empty, so nothing is counted twice.
void QKConverterPSD::clearLayerData(std::size_t index) {
    if (auto bytes = iModelObject["layerList"][index]["bitmapArray"].asObject<aeris::ByteArray>()) {
        iFreedInput += bytes->length();
        bytes->clear();
    }
}

// Ends the section with an empty global mask and fills in the two lengths left open by
// convertModel. With 101 bytes of layer data the section length is 4 + 101 + 4 = 109, padded to
// 112.
void QKConverterPSD::closeSection() {
    auto& o = out();
    o.writeInt(0);
    std::uint64_t length = position() - iLayerMaskSectionOffset - 4;
    while (length % 4) {
        o.writeByte(0);
        ++length;
    }
    const std::uint64_t end = position();
    setPosition(iLayerMaskSectionOffset);
    o.writeUnsignedInt(std::uint32_t(length));
    // Takes off the inner length field and the mask's field, leaving 104 in that example. The
    // padding thus belongs to the layer information; since it and the mask length are all zeros,
    // the last four bytes still read as an empty mask.
    o.writeUnsignedInt(std::uint32_t(length - 8));
    setPosition(end);
}

// One marker and one row table cover all three channels here, unlike the layers, where each
// channel has its own.
void QKConverterPSD::writeMergedData() {
    // The composite from the runtime's own bitmap: no native context needed.
    auto pixels = iMergeBitmap->getPixels(iMergeBitmap->rect());
    out().writeShort(1);
    const std::uint32_t w = std::uint32_t(iWidth), h = std::uint32_t(iHeight);
    auto facade = QKExtensionWrapper::get_instance();
    if (facade->isAvailable(QKExtensionWrapper::EXT_MODULE_UTILS)) {
        auto packed = std::make_shared<aeris::ByteArray>();
        packed->setLength((std::size_t(w) * 3 * h + std::size_t(h) * 3) * 2);
        pixels->setPosition(0);
        const double n = facade->compressBitmapRLE(pixels, w, h, packed, -1);
        pixels->clear();
        if (!(n >= 0) || n > double(packed->length())) throw std::runtime_error("row compression failed");
        out().writeBytes(*packed, 0, std::size_t(n));
        packed->clear();
        return;
    }
    // Byte 0 of a pixel is alpha, which the merged image leaves out.
    writeRleRows(pixels->data(), w, h, {1, 2, 3});
    pixels->clear();
}

// Stops the timer first so that no further step runs on a closed output, ends the workers, removes
// the partial output and reports last. A reason is added after a colon.
void QKConverterPSD::fail(const char* key, const std::string& reason) {
    iTimer.stop();
    iInflateAhead.clear();
    disposeDataOutput();
    std::string text = neb::NEBLocale::getStringForKey(key);
    if (!reason.empty()) text += ": " + reason;
    conversionError(text);
}

// Drops a partial result. The stream is closed before its file is deleted, and errors in either
// are swallowed so that they do not hide the failure being reported.
void QKConverterPSD::disposeDataOutput() {
    if (iBytes) iBytes->clear();
    iBytes.reset();
    if (iStream) {
        try {
            iStream->close();
        } catch (const std::exception&) {
        }
        iStream.reset();
    }
    if (auto file = std::move(iDataOutputTempFile)) {
        iDataOutputTempFile.reset();
        try {
            file->deleteFile();
        } catch (const std::exception&) {
        }
    }
}

// Releases the pixels of the model along with the working buffers. The inflaters go first, because
// their threads may still be reading the arrays cleared below.
void QKConverterPSD::disposeDataInput() {
    iInflateAhead.clear();
    if (iModelObject.isMap()) {
        if (auto thumb = iModelObject["thumbArray"].asObject<aeris::ByteArray>()) thumb->clear();
        const aeris::Value& layers = iModelObject["layerList"];
        for (std::size_t i = 0; i < layers.size(); ++i)
            if (auto bytes = layers[i]["bitmapArray"].asObject<aeris::ByteArray>()) bytes->clear();
    }
    iModelObject = aeris::Value();
    releasePackedPlanes();
    iStreamedLayer = false;
    if (iMergeBitmap) iMergeBitmap->dispose();
    iMergeBitmap.reset();
}

// Cleans up when the conversion is over. The temporary file is not deleted here, since it may be
// the result that was handed over, and an in-memory result lives on through its receiver's own
// reference.
void QKConverterPSD::postConvert() {
    iTimer.stop();
    disposeDataInput();
    if (iStream) {
        try {
            iStream->close();
        } catch (const std::exception&) {
        }
    }
    iStream.reset();
    iBytes.reset();
    QKConverter::postConvert();
}

}  // namespace convert
