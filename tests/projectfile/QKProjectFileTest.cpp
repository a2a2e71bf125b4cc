/*
 * Writes projects with QKProjectFile and reads them back, from memory, from a file on disk and
 * through QKProjectReader, and holds the ways of reading against each other. Good input comes from
 * sampleProject through writeProject, and asRead turns what was written into what a reader must
 * return. Bad input is built chunk by chunk with handProject and putChunk, or by spoiling bytes of
 * a good file. Memory is bounded through AllocationWatch where allocations are hooked, and through
 * the resident peak in one test. The tests share no state; those that need files make their own
 * temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "aeris/core/Sanitizer.h"
#include "codec/Lz4Container.h"
#include "editor/app/ProjectFixture.h"
#include "projectfile/QKProjectFile.h"
#include "projectfile/QKProjectReader.h"
#include "support/AllocationWatch.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

using namespace projectfile;
using namespace editor::app::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// An error is recorded as a test failure but does not stop the caller, which then goes on with
// whatever bytes came back. The thread count is passed on because large layers may be compressed
// in pieces when threads are spare.
Bytes writeProject(const QKProjectData& data, unsigned threads = 1) {
    std::string error;
    Bytes bytes = QKProjectFile::writeToBytes(data, error, threads);
    EXPECT_EQ(error, "");
    return bytes;
}

// What the reader gives back for data it wrote: opacities at three decimals, a missing
// current layer as the first one.
QKProjectData asRead(QKProjectData data) {
    // The opacity takes the same way as in a file, to text and back, so 0.12345 becomes "0.123"
    // and then 0.123. Comparing with the unrounded value would fail on a correct reader.
    for (auto& layer : data.layers) layer.alpha = std::stod(QKProjectFile::formatNumber(layer.alpha));
    if (data.selectedLayerIndex == -1) data.selectedLayerIndex = 0;
    if (data.thumbnail.empty()) {
        // A project written without a thumbnail is expected back with a checkerboard of the size
        // the canvas would give its thumbnail, so the size must be set before the pixels are made
        // from it.
        QKProjectFile::thumbnailSize(data.width, data.height, data.thumbnailWidth, data.thumbnailHeight);
        data.thumbnail = QKProjectFile::checkerboard(data.thumbnailWidth, data.thumbnailHeight);
    }
    return data;
}

// Puts the highest byte first, so 0x00000104 becomes 00 00 01 04. The shift must be signed: it
// leaves the loop by going from 0 to -8.
void putWordBE(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts the payload alone, so a chunk takes 8 bytes more than its payload. The tag is
// written as given and must be four characters, or the length would be looked for in the wrong
// place.
void putChunk(Bytes& out, const std::string& tag, const Bytes& payload) {
    out.insert(out.end(), tag.begin(), tag.end());
    putWordBE(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// `bytes` with those from `at` on replaced by `put`.
Bytes withBytes(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> put) {
    // The length stays the same, so the chunk lengths around the bytes stay true. The replaced
    // range must lie within the bytes; nothing here checks it.
    std::copy(put.begin(), put.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// The buffer starts at the largest size zlib may need; compress2 then sets `size` to what it used
// and the rest is cut off. Without the cut, the chunk would carry bytes after the stream's end.
Bytes zlibBytes(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// A hand-made project: header of the version, optional thumbnail, the text, then chunks.
Bytes handProject(std::uint32_t version, const std::string& info, const std::vector<Bytes>& layrs, bool thumb = true) {
    Bytes out;
    Bytes header;
    // Apart from the version these words are the same in every hand-made file, whatever size its
    // description names. The case with no size in its description expects a width of 100, so the
    // canvas size has to come from the description and not from here.
    for (std::uint32_t w : {version, 4u, 4u, 1u}) putWordBE(header, w);
    putChunk(out, "PRVL", header);
    if (thumb) {
        // Two size words and one pixel of four bytes: a payload of 12 bytes, 20 with the chunk's
        // head.
        Bytes t;
        putWordBE(t, 1);
        putWordBE(t, 1);
        for (int i = 0; i < 4; ++i) t.push_back(0xFF);
        putChunk(out, "THMB", t);
    }
    putChunk(out, "INFO", Bytes(info.begin(), info.end()));
    for (const auto& l : layrs) putChunk(out, "LAYR", l);
    return out;
}

// The layer names no size, so it covers the canvas and its chunk must inflate to 4 * 4 * 4 = 64
// bytes. Giving it a width of 2 would make that 32.
const std::string kOneLayerInfo =
    R"(<image width="4" height="4"><layers><layer name="a"/></layers><selection/></image>)";

Bytes opaque4x4() { return Bytes(4 * 4 * 4, 0xAB); }

}  // namespace

TEST(QKProjectFile, NumbersAndThumbnailSizes) {
    struct NumberCase {
        double value;
        const char* text;
    };
    // Three decimals with rounding, and no zeros left at the end: 0.9995 goes up to "1", 0.0004
    // down to "0". A large whole number keeps its digits and never turns to an exponent.
    for (auto c : std::vector<NumberCase>{{0.5, "0.5"},
                                          {1, "1"},
                                          {0.12345, "0.123"},
                                          {0.9995, "1"},
                                          {1.0 / 3, "0.333"},
                                          {0, "0"},
                                          {0.0004, "0"},
                                          {3, "3"},
                                          {12345678, "12345678"}}) {
        EXPECT_EQ(QKProjectFile::formatNumber(c.value), c.text) << c.value;
    }
    struct SizeCase {
        int w, h, tw, th;
    };
    // The shorter side comes down to 200 and the longer one follows in proportion: 1000 x 500 is
    // scaled by 200 / 500 to 400 x 200. Nothing is enlarged, so 150 x 100 stays, and the longer
    // side has no limit of its own, so 1 x 4096 stays too.
    for (auto c : std::vector<SizeCase>{{1000, 500, 400, 200},
                                        {3000, 2000, 300, 200},
                                        {150, 100, 150, 100},
                                        {200, 200, 200, 200},
                                        {1, 4096, 1, 4096},
                                        {4096, 1, 4096, 1}}) {
        int tw = 0;
        int th = 0;
        QKProjectFile::thumbnailSize(c.w, c.h, tw, th);
        EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
    }
}

TEST(QKProjectFile, DescriptionWritesOnlyWhatDiffersFromTheDefaults) {
    QKProjectData data;
    data.width = 30;
    data.height = 20;
    data.selectedLayerIndex = 0;
    // Everything but the visibility is left at its default, yet the name and the size of 0 must be
    // written. Left out, they would read back as "Layer" and as the canvas's size.
    QKProjectLayer hidden;
    hidden.visible = false;
    data.layers.push_back(hidden);
    QKProjectLayer full;
    full.name = "a\"&<>";
    full.alpha = 0.12345;
    full.blendMode = 7;
    full.quickMask = true;
    // 2 + 28 = 30 and 3 + 17 = 20, so the rectangle ends exactly on the canvas's right and bottom
    // edges, the furthest it may reach.
    full.x = 2;
    full.y = 3;
    full.width = 28;
    full.height = 17;
    data.layers.push_back(full);
    EXPECT_EQ(QKProjectFile::infoText(data),
              "<image width=\"30\" height=\"20\" selectedLayerIndex=\"0\">\n"
              "  <layers>\n"
              "    <layer name=\"\" visible=\"false\" width=\"0\" height=\"0\"/>\n"
              "    <layer name=\"a&quot;&amp;&lt;&gt;\" alpha=\"0.123\" blendmode=\"7\" quickMask=\"true\" x=\"2\" "
              "y=\"3\" width=\"28\" height=\"17\"/>\n"
              "  </layers>\n"
              "  <selection/>\n"
              "</image>");
}

TEST(QKProjectFile, RoundTripIsExactWithOneOrSeveralCompressionThreads) {
    for (int count : {1, 3, 20}) {
        QKProjectData data = sampleProject(97, 61, count);
        // The three counts also cover a project with no current layer, which must read back as
        // index 0, and one without a selection.
        if (count == 3) data.selectedLayerIndex = -1;
        if (count == 1) data.selection.clear();
        Bytes one = writeProject(data, 1);
        Bytes four = writeProject(data, 4);
        // For layers this small, at most 97 * 61 * 4 = 23,668 bytes, the file may not depend on
        // the thread count. For layers large enough to be split, the test below compares the
        // pixels and the size, not the bytes.
        EXPECT_EQ(one, four) << count;
        for (unsigned threads : {1u, 3u}) {
            auto read = QKProjectFile::read(one, threads);
            ASSERT_TRUE(read.ok) << read.error;
            EXPECT_TRUE(read.data == asRead(data)) << count;
        }
    }
}

// Chunks found in a written file: tag and payload, in file order.
std::vector<std::pair<std::string, Bytes>> chunksOf(const Bytes& file) {
    // Meant for files the writer made: only the 8 bytes of a chunk's head are checked against the
    // file's end, so the length read from them has to fit.
    std::vector<std::pair<std::string, Bytes>> chunks;
    for (std::size_t at = 0; at + 8 <= file.size();) {
        // The top byte is widened before its shift, as an int could not hold a byte of 0x80 or
        // more moved up by 24 bits.
        const std::size_t length = (std::size_t{file[at + 4]} << 24) | (std::size_t{file[at + 5]} << 16) |
                                   (std::size_t{file[at + 6]} << 8) | file[at + 7];
        chunks.emplace_back(std::string(file.begin() + at, file.begin() + at + 4),
                            Bytes(file.begin() + at + 8, file.begin() + at + 8 + length));
        at += 8 + length;
    }
    return chunks;
}

// With threads to spare a layer is compressed in pieces at once; the chunk must still be
// one zlib stream that zlib's own inflate takes whole (sum checked) and the reader opens.
// Pieces of a photo end their blocks anywhere in a byte, those of one colour are a few
// bytes each, and noise is kept in stored blocks.
TEST(QKProjectFile, ALayerCompressedInPiecesIsOneZlibStream) {
    enum Content { PHOTO, ONE_COLOUR, NOISE };
    struct Case {
        int width, height, layers;
        unsigned threads;
        Content content = PHOTO;
    };
    // The seeds are fixed, so a failure repeats, and the layers of one project all get the same
    // pixels. For the noise the top byte of the state is taken, since the low bits of such a
    // generator repeat after a few steps.
    auto pixelsOf = [](const Case& c) {
        if (c.content == PHOTO) return photoPixels(c.width, c.height, 7);
        Bytes pixels(std::size_t(c.width) * std::size_t(c.height) * 4, 0x5A);
        std::uint32_t state = 12345;
        if (c.content == NOISE)
            for (auto& b : pixels) b = std::uint8_t((state = state * 1664525u + 1013904223u) >> 24);
        return pixels;
    };
    for (const Case c : {Case{1024, 1024, 1, 8}, Case{1000, 777, 2, 15}, Case{1024, 1024, 1, 2}, Case{2048, 2048, 1, 8},
                         Case{1024, 1024, 1, 8, ONE_COLOUR}, Case{1024, 1024, 1, 8, NOISE}}) {
        QKProjectData data = sampleProject(c.width, c.height, c.layers);
        // The sample's own layers may be small or empty. Each is made to cover the canvas, so that
        // it is large enough to be split and has a chunk of its own.
        for (auto& layer : data.layers) {
            layer.x = layer.y = 0;
            layer.width = c.width;
            layer.height = c.height;
            layer.pixels = pixelsOf(c);
        }
        const Bytes file = writeProject(data, c.threads);
        std::size_t layer = 0;
        for (const auto& [tag, payload] : chunksOf(file)) {
            if (tag != "LAYR") continue;
            // Chunks carry no layer number and are matched by their order alone. That works
            // because no layer here is empty: an empty one has no LAYR chunk and would shift those
            // after it.
            const Bytes& pixels = data.layers[layer++].pixels;
            // The spare byte lets a stream that is too long show itself as a wrong total. With an
            // exact buffer, inflate would only stop for want of room.
            Bytes out(pixels.size() + 1);
            z_stream stream{};
            ASSERT_EQ(inflateInit(&stream), Z_OK);
            stream.next_in = const_cast<Bytef*>(payload.data());
            stream.avail_in = static_cast<uInt>(payload.size());
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            // The stream's end is reported only after its Adler-32 sum was found right, so this
            // also proves that the sums of the pieces were joined correctly.
            EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << c.width << " " << c.threads << " " << layer;
            EXPECT_EQ(stream.avail_in, 0u) << "bytes after the stream's end";
            EXPECT_EQ(stream.total_out, pixels.size());
            inflateEnd(&stream);
            out.resize(stream.total_out);
            EXPECT_TRUE(out == pixels) << c.width << " " << c.threads << " " << layer;
        }
        EXPECT_EQ(layer, data.layers.size());
        auto read = QKProjectFile::read(file, 3);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_TRUE(read.data == asRead(data)) << c.width << " " << c.threads;
        // In bands of rows, one row (less than the stream's window) or many, the same pixels.
        QKMemoryProjectSource source(file);
        QKProjectReader reader(source);
        ASSERT_TRUE(reader.open());
        for (std::size_t i = 0; i < data.layers.size(); ++i) {
            // One row here is 4,000 to 8,192 bytes, well under deflate's 32 KiB window, so matches
            // reach back into rows already handed over and the reader must keep them. Bands of 300
            // do not divide the heights: 777 rows come as 300, 300 and 177.
            for (std::uint32_t band : {1u, 300u}) {
                Bytes rows;
                EXPECT_TRUE(reader.readLayerRows(i, band,
                                                 [&](std::uint32_t, std::uint32_t, std::span<std::uint8_t> b) {
                                                     rows.insert(rows.end(), b.begin(), b.end());
                                                     return true;
                                                 }))
                    << c.width << ", bands of " << band;
                EXPECT_TRUE(rows == data.layers[i].pixels) << c.width << ", bands of " << band;
            }
        }
        // Pieces cost little in size beside one stream.
        EXPECT_LE(double(file.size()), 1.03 * double(writeProject(data, 1).size())) << c.threads;
    }
}

// A layer at a time: the writer asks for each layer's pixels as it comes to it, the
// reader hands each layer over as soon as it and those before it are decoded.
TEST(QKProjectFile, LayersStreamInAndOutOneAtATime) {
    const QKProjectData data = sampleProject(97, 61, 9);
    const Bytes whole = writeProject(data, 1);
    // Sizes and names stay while the pixels go, so a writer that looked at the layers instead of
    // asking for them would find nothing to compress.
    QKProjectData bare = data;
    for (auto& layer : bare.layers) layer.pixels.clear();
    for (unsigned threads : {1u, 4u}) {
        std::vector<std::size_t> asked;
        Bytes streamed;
        std::string error;
        ASSERT_TRUE(QKProjectFile::write(
            bare,
            [&](std::size_t i) {
                // The list has no lock, so the test counts on being asked from one thread at a
                // time, in ascending order even when four threads compress.
                asked.push_back(i);
                return data.layers[i].pixels;
            },
            [&](std::span<const std::uint8_t> block) {
                streamed.insert(streamed.end(), block.begin(), block.end());
                return true;
            },
            error, threads))
            << error;
        EXPECT_EQ(streamed, whole);
        EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 4, 5, 6, 7, 8}));  // layer 3 is empty

        std::vector<std::size_t> order;
        auto read = QKProjectFile::read(
            whole,
            [&](int width, int height, std::size_t i, QKProjectLayer&& layer) {
                EXPECT_EQ(width, 97);
                EXPECT_EQ(height, 61);
                // Compared with the data as made and not with asRead, so the sample's opacities
                // must already have no more than three decimals.
                EXPECT_TRUE(layer == data.layers[i]);
                order.push_back(i);
                return true;
            },
            threads);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        // A layer given to the sink is not kept in the result too; its description stays there,
        // without pixels. The selection does not go through the sink and is found in the result.
        EXPECT_TRUE(read.data.layers[0].pixels.empty());
        EXPECT_EQ(read.data.selection, data.selection);

        // Pixels of the wrong count end the write; a sink saying no ends the read.
        EXPECT_FALSE(QKProjectFile::write(
            bare, [&](std::size_t i) { return i == 4 ? Bytes(8) : data.layers[i].pixels; },
            [](std::span<const std::uint8_t>) { return true; }, error, threads));
        EXPECT_FALSE(error.empty());
        order.clear();
        auto stopped = QKProjectFile::read(
            whole,
            [&](int, int, std::size_t i, QKProjectLayer&&) {
                order.push_back(i);
                // True for layer 0 and false for layer 1, so exactly two calls are expected. With
                // four threads later layers may be decoded by then, but they must not be handed
                // over. The result is empty although layer 0 was already delivered.
                return i < 1;
            },
            threads);
        EXPECT_FALSE(stopped.ok);
        EXPECT_TRUE(stopped.data.layers.empty());
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1}));
    }
}

// However many threads compress, the layers read in and not yet written (each with its
// output buffer of about the same size) stay within 0.6 of the document's pixel bytes.
TEST(QKProjectFile, LayersInFlightStayWithinAShareOfThePixelsOnAnyThreadCount) {
    QKProjectData data = sampleProject(64, 64, 20);
    data.selection.clear();
    QKProjectData bare = data;
    std::size_t pixelBytes = 0, layers = 0, layerBytes = 0;
    for (auto& layer : bare.layers) {
        // Empty layers are neither read nor written as chunks, so they are left out of the count
        // that `written` must reach.
        layers += layer.pixels.empty() ? 0 : 1;
        pixelBytes += layer.pixels.size();
        layerBytes = std::max(layerBytes, layer.pixels.size());
        layer.pixels.clear();
    }
    for (unsigned threads : {2u, 8u, 15u, 64u}) {
        std::size_t read = 0, written = 0, most = 0;
        std::string error;
        QKProjectFile::LayerReader reader;
        // The writer provides the buffer and its size decides how much is copied, so it must be no
        // larger than the layer's pixels. The count includes the layer being read: with 5 read
        // before and 3 written, this one makes 3 in flight. The counters are plain numbers and
        // hold only while these callbacks do not overlap.
        reader.read = [&](std::size_t i, std::span<std::uint8_t> out) {
            std::memcpy(out.data(), data.layers[i].pixels.data(), out.size());
            most = std::max(most, ++read - written);
            return true;
        };
        ASSERT_TRUE(QKProjectFile::write(
            bare, reader,
            [&](std::span<const std::uint8_t> block) {
                // Counts a layer when the block that starts its chunk arrives. This relies on the
                // chunk's head and the start of its data coming in one block; a head of 8 bytes
                // alone would not be counted.
                if (block.size() > 8 && std::memcmp(block.data(), "LAYR", 4) == 0) ++written;
                return true;
            },
            error, threads))
            << error;
        EXPECT_EQ(written, layers);
        // The factor 2 stands for the pixels and the output buffer beside them. If all 20 layers
        // were full, at 64 * 64 * 4 = 16,384 bytes, the share would be 196,608 bytes and allow 6
        // layers in flight.
        EXPECT_LE(double(most * 2 * layerBytes), 0.6 * double(pixelBytes)) << threads << " threads: " << most;
        // Without this lower limit, a writer that handled one layer after another would pass
        // whatever its thread count.
        EXPECT_GE(most, 2u) << threads << " threads";
    }
}

TEST(QKProjectFile, WriterRefusesDataThatCannotBeReadBack) {
    struct Case {
        const char* what;
        std::function<void(QKProjectData&)> spoil;
    };
    // Each entry breaks one rule of a valid 40 x 30 project of three layers: index 3 is one past
    // the last, x + 50 lies beyond the width, and the long name passes 16 MiB by itself. The data
    // is made anew for each case, so no damage carries over.
    const std::vector<Case> cases = {
        {"no layers", [](QKProjectData& d) { d.layers.clear(); }},
        {"21 layers", [](QKProjectData& d) { d.layers.resize(21); }},
        {"side 4097", [](QKProjectData& d) { d.width = 4097; }},
        {"blend 9", [](QKProjectData& d) { d.layers[0].blendMode = 9; }},
        {"alpha NaN", [](QKProjectData& d) { d.layers[0].alpha = std::nan(""); }},
        {"rect outside", [](QKProjectData& d) { d.layers[1].x += 50; }},
        {"short pixels", [](QKProjectData& d) { d.layers[1].pixels.pop_back(); }},
        {"index 3", [](QKProjectData& d) { d.selectedLayerIndex = 3; }},
        {"short selection", [](QKProjectData& d) { d.selection.resize(4); }},
        {"description over 16 MiB", [](QKProjectData& d) { d.layers[0].name.assign((16u << 20) + 1, 'n'); }},
    };
    for (const auto& c : cases) {
        QKProjectData data = sampleProject(40, 30, 3);
        c.spoil(data);
        std::string error;
        EXPECT_TRUE(QKProjectFile::writeToBytes(data, error).empty()) << c.what;
        EXPECT_NE(error, "") << c.what;
    }
    // A sink that refuses stops the write with an error.
    std::string error;
    // The first block is taken and the second refused. A count of exactly 2 shows that the sink is
    // not called again after its refusal, even with a second thread at work.
    int blocks = 0;
    EXPECT_FALSE(QKProjectFile::write(
        sampleProject(40, 30, 3), [&](std::span<const std::uint8_t>) { return ++blocks < 2; }, error, 2));
    EXPECT_EQ(blocks, 2);
    EXPECT_NE(error, "");
}

TEST(QKProjectFile, HostileFilesGiveAClearErrorAndNoData) {
    // Compressed, these 67,108,865 zeros are a small chunk, so only a limit on the output can stop
    // them. Here the canvas is 4 x 4 and 64 bytes is all that may come out.
    Bytes bomb(4096u * 4096u * 4u + 1, 0);  // one byte more than any canvas may hold
    Bytes bombZ = zlibBytes(bomb);
    Bytes good = zlibBytes(opaque4x4());
    Bytes lz4Good;
    ASSERT_TRUE(codec::writeLz4Container(opaque4x4(), lz4Good, 1));
    Bytes lz4Bad = lz4Good;
    // The exclusive or with a value other than zero is certain to change the byte.
    lz4Bad[lz4Bad.size() / 2] ^= 0x5A;
    // A 2 × 4 block followed by zeros, within the 4 × 4 canvas's bytes.
    Bytes padded(2 * 4 * 4, 0xCD);
    padded.resize(padded.size() + 8, 0);
    Bytes paddedDirty = padded;
    // One stray byte among the 8 after the block makes it a bad document, while the same length in
    // zeros is accepted.
    paddedDirty.back() = 1;
    const std::string halfInfo = R"(<image width="4" height="4"><layers><layer width="2"/></layers></image>)";
    // 68 bytes, one pixel more than the canvas holds. They are all zeros, so it is their number
    // that gets them refused and not their value.
    Bytes overlong(4 * 4 * 4 + 4, 0);
    // Attributes and layers go in as raw text without escaping, so a case can give values a writer
    // would never produce.
    auto info = [](const std::string& image, const std::string& layers) {
        return "<image " + image + "><layers>" + layers + "</layers><selection/></image>";
    };
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        const char* errorPart;
    };
    Bytes withSelection = handProject(1, kOneLayerInfo, {good});
    putChunk(withSelection, "SELE", zlibBytes(Bytes(64, 0x11)));
    // Three bytes that are no zlib stream. A damaged selection costs only the selection: the file
    // must still open, with its layers whole.
    Bytes badSelection = handProject(1, kOneLayerInfo, {good});
    putChunk(badSelection, "SELE", Bytes{1, 2, 3});
    // The zlib heads are chosen to fail for one reason each. 0x789D leaves 1 when divided by 31,
    // so the head's check fails. 0x78BB, 0x881C and 0x7918 divide evenly, so a reader that made
    // only that check would accept them: they ask for a dictionary, for a window of 2^16 bytes and
    // for method 9. The stored block has a length of 0x00FF with its right complement 0xFF00, but
    // no data follows.
    const std::vector<Case> cases = {
        {"plain", handProject(1, kOneLayerInfo, {good}), true, ""},
        {"no THMB", handProject(1, kOneLayerInfo, {good}, false), true, ""},
        {"selection", withSelection, true, ""},
        {"damaged selection is dropped", badSelection, true, ""},
        {"zeros after the block", handProject(1, halfInfo, {zlibBytes(padded)}), true, ""},
        {"more than the canvas holds", handProject(1, halfInfo, {zlibBytes(overlong)}), false, "decompress"},
        {"version 2 LZ4", handProject(2, kOneLayerInfo, {lz4Good}), true, ""},
        {"nonzero after the block", handProject(1, halfInfo, {zlibBytes(paddedDirty)}), false, "Bad document"},
        {"cut after the LAYR header",
         [&] {
             Bytes b = handProject(1, kOneLayerInfo, {good});
             // The layer's chunk is the last, so taking off its payload leaves a head that still
             // announces the full length at the very end of the file.
             b.resize(b.size() - good.size());
             return b;
         }(),
         false, "Bad document"},
        {"empty LAYR", handProject(1, kOneLayerInfo, {Bytes{}}), false, "Bad document"},
        {"no LAYR", handProject(1, kOneLayerInfo, {}), false, "Bad document"},
        {"width 10^6", handProject(1, info("width=\"1000000\" height=\"4\"", "<layer/>"), {good}), false, "4096"},
        {"width 0", handProject(1, info("width=\"0\" height=\"4\"", "<layer/>"), {good}), false, "4096"},
        {"width text", handProject(1, info("width=\"wide\" height=\"4\"", "<layer/>"), {good}), false, "4096"},
        {"rect outside", handProject(1, info("width=\"4\" height=\"4\"", "<layer x=\"2\" width=\"4\"/>"), {good}),
         false, "outside"},
        {"negative x", handProject(1, info("width=\"4\" height=\"4\"", "<layer x=\"-1\" width=\"2\"/>"), {good}), false,
         "outside"},
        {"zlib bomb", handProject(1, kOneLayerInfo, {bombZ}), false, "decompress"},
        {"truncated zlib", handProject(1, kOneLayerInfo, {Bytes(good.begin(), good.end() - 3)}), false, "decompress"},
        {"wrong Adler-32 sum",
         handProject(1, kOneLayerInfo, {withBytes(good, good.size() - 1, {std::uint8_t(good.back() ^ 1)})}), false,
         "decompress"},
        {"zlib head failing its check", handProject(1, kOneLayerInfo, {withBytes(good, 1, {0x9D})}), false,
         "decompress"},
        {"zlib head asking for a dictionary", handProject(1, kOneLayerInfo, {withBytes(good, 1, {0xBB})}), false,
         "decompress"},
        {"zlib head of a 64 KiB window", handProject(1, kOneLayerInfo, {withBytes(good, 0, {0x88, 0x1C})}), false,
         "decompress"},
        {"zlib head of another method", handProject(1, kOneLayerInfo, {withBytes(good, 0, {0x79, 0x18})}), false,
         "decompress"},
        {"stored block longer than its chunk",
         handProject(1, kOneLayerInfo, {Bytes{0x78, 0x01, 0x01, 0xFF, 0x00, 0x00, 0xFF}}), false, "decompress"},
        {"version 2 with bad LZ4", handProject(2, kOneLayerInfo, {lz4Bad}), false, "decompress"},
        {"version 2 with zlib", handProject(2, kOneLayerInfo, {good}), false, "decompress"},
        {"bad XML", handProject(1, "<image width=\"4\"><layers>", {good}), false, "XML"},
        {"other root", handProject(1, "<picture/>", {}), false, "image"},
        {"description over 16 MiB",
         handProject(1, info("width=\"4\" height=\"4\"", std::string(16u << 20, ' ') + "<layer/>"), {good}), false,
         "too large"},
        {"no layers", handProject(1, info("width=\"4\" height=\"4\"", ""), {}), false, "no layers"},
        {"21 layers",
         handProject(1,
                     info(
                         "", std::string(21 * 24, ' ') +
                                 [] {
                                     std::string s;
                                     // With a width of 0 the layers need no chunks, so the file is
                                     // refused for their number and not for missing pixels.
                                     for (int i = 0; i < 21; ++i) s += "<layer width=\"0\"/>";
                                     return s;
                                 }()),
                     {}),
         false, "20 layers"},
        {"index -1", handProject(1, info("width=\"4\" height=\"4\" selectedLayerIndex=\"-1\"", "<layer/>"), {good}),
         false, "index"},
        {"index = count", handProject(1, info("width=\"4\" height=\"4\" selectedLayerIndex=\"1\"", "<layer/>"), {good}),
         false, "index"},
        {"blend 9", handProject(1, info("width=\"4\" height=\"4\"", "<layer blendmode=\"9\"/>"), {good}), false,
         "blend"},
        {"alpha NaN", handProject(1, info("width=\"4\" height=\"4\"", "<layer alpha=\"x\"/>"), {good}), false,
         "opacity"},
        {"header length 0", Bytes{'P', 'R', 'V', 'L', 0, 0, 0, 0}, false, "header"},
        // What the export's readers refuse is no project here either.
        {"another magic",
         [&] {
             Bytes file = handProject(1, kOneLayerInfo, {good});
             file[2] = '[';
             return file;
         }(),
         false, "header"},
        {"a header of 20 bytes",
         [&] {
             Bytes file;
             putChunk(file, "PRVL", Bytes(20, 1));
             const Bytes rest = handProject(1, kOneLayerInfo, {good});
             // The first 24 bytes of a hand-made file are its header chunk, 8 of head and 16 of
             // payload. Skipping them leaves one header only, the one of 20 bytes.
             file.insert(file.end(), rest.begin() + 24, rest.end());
             return file;
         }(),
         false, "header"},
        {"empty file", Bytes{}, false, "header"},
    };
    lumora::test::TempDir dir;
    for (const auto& c : cases) {
        // The result in memory is the measure for the other ways of reading below. They must agree
        // with it in outcome and error text, also where the file is refused.
        auto result = QKProjectFile::read(c.file, 2);
        EXPECT_EQ(result.ok, c.ok) << c.what << ": " << result.error;
        // Read from a file a piece at a time, the same bytes give the same outcome.
        auto fromFile =
            QKProjectFile::readFile(dir.write("case.kldx", std::string(c.file.begin(), c.file.end())), {}, 2);
        EXPECT_EQ(fromFile.ok, result.ok) << c.what;
        EXPECT_EQ(fromFile.error, result.error) << c.what;
        EXPECT_TRUE(fromFile.data == result.data) << c.what;
        // A chunk inflated whole at once ends as one inflated a piece at a time.
        QKMemoryProjectSource source(c.file);
        QKProjectReader layers(source);
        const bool opened = layers.open();
        // A file whose head or description is refused has no layers to try. Where it opens, one
        // reader decodes the same layer again and again, so no call may depend on where the one
        // before stopped.
        for (std::size_t i = 0; opened && i < layers.head().layers.size(); ++i) {
            std::vector<std::uint8_t> pieces, whole;
            const bool piecesOk = layers.readLayer(i, pieces);
            EXPECT_EQ(layers.readLayer(i, whole, true), piecesOk) << c.what;
            // Compared after a failure too: both ways must leave the same bytes in the output, not
            // just give the same answer.
            EXPECT_EQ(whole, pieces) << c.what;
            // Decoded in bands of rows (one, a few leaving a short last band, more than the
            // layer has), the same rows in order and the same outcome.
            for (std::uint32_t band : {1u, 3u, 64u}) {
                std::vector<std::uint8_t> rows;
                std::uint32_t next = 0;
                const bool rowsOk = layers.readLayerRows(
                    i, band, [&](std::uint32_t first, std::uint32_t count, std::span<std::uint8_t> bytes) {
                        // Bands must follow on from row 0 without a gap or overlap. A layer of 4
                        // rows in bands of 3 comes as rows 0 to 2 and then row 3 alone; in bands
                        // of 64 it comes at once.
                        EXPECT_EQ(first, next) << c.what;
                        EXPECT_LE(count, band) << c.what;
                        next = first + count;
                        rows.insert(rows.end(), bytes.begin(), bytes.end());
                        return true;
                    });
                EXPECT_EQ(rowsOk, piecesOk) << c.what << ", bands of " << band;
                // Bands are handed over before the stream's end is checked, so a layer that fails
                // may already have given some rows. These are not compared.
                if (rowsOk) EXPECT_EQ(rows, pieces) << c.what << ", bands of " << band;
            }
        }
        // Its layers decoding into bands, the whole read ends as it does with their pixels.
        std::vector<std::vector<std::uint8_t>> banded(QKProjectFile::MAX_LAYERS);
        auto intoBands = [&](int, int, std::size_t index, const QKProjectLayer&) -> QKProjectFile::RowSink {
            // The index is captured by value, as the returned sink is used after this call has
            // ended and its parameters are gone. Two threads may fill two layers at once: each
            // sink adds to its own vector, and the outer one was given its full length beforehand,
            // so it never moves.
            return [&, index](std::uint32_t, std::uint32_t, std::span<std::uint8_t> bytes) {
                banded[index].insert(banded[index].end(), bytes.begin(), bytes.end());
                return true;
            };
        };
        auto taken = [](int, int, std::size_t, QKProjectLayer&&) { return true; };
        for (unsigned threads : {1u, 2u}) {
            // The rows of the run before would otherwise stay in front of the new ones.
            for (auto& bands : banded) bands.clear();
            auto intoRows = QKProjectFile::readFile((dir.path() / "case.kldx").string(), taken, threads, {}, intoBands);
            EXPECT_EQ(intoRows.ok, result.ok) << c.what;
            EXPECT_EQ(intoRows.error, result.error) << c.what;
            for (std::size_t i = 0; intoRows.ok && i < result.data.layers.size(); ++i)
                EXPECT_EQ(banded[i], result.data.layers[i].pixels) << c.what << ", layer " << i;
        }
        if (c.ok) continue;
        EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << c.what << ": " << result.error;
        // A refused file gives nothing at all, not the layers that were good before the error was
        // found.
        EXPECT_TRUE(result.data == QKProjectData{}) << c.what;
    }
    auto dropped = QKProjectFile::read(badSelection);
    EXPECT_TRUE(dropped.data.selection.empty());
    // With no size given the canvas takes its default, and a layer of width 0 needs no chunk, so
    // the file is complete without one.
    auto defaults = QKProjectFile::read(handProject(1, R"(<image><layers><layer width="0"/></layers></image>)", {}));
    ASSERT_TRUE(defaults.ok) << defaults.error;
    EXPECT_EQ(defaults.data.width, 100);
    EXPECT_EQ(defaults.data.layers[0].name, "Layer");
    // A name of control characters only cannot stand in the file: written, it reads back as
    // an empty name at once, so a project settles after one write.
    QKProjectData controls = defaults.data;
    // Two characters that XML 1.0 does not allow, not even as a reference, so no escaping could
    // keep them.
    controls.layers[0].name = "\x0e\x01";
    std::string error;
    auto rewritten = QKProjectFile::read(QKProjectFile::writeToBytes(controls, error));
    ASSERT_TRUE(rewritten.ok) << rewritten.error;
    EXPECT_EQ(rewritten.data.layers[0].name, "");
    // The value is compared by case: "TRUE" is not "true", and so the layer is hidden.
    auto caps = QKProjectFile::read(handProject(1, info("", "<layer width=\"0\" visible=\"TRUE\"/>"), {}));
    ASSERT_TRUE(caps.ok);
    EXPECT_FALSE(caps.data.layers[0].visible);
}

TEST(QKProjectFile, ADamagedFileTakesMemoryInProportionToItsSize) {
#ifndef LUMORA_ALLOCATION_HOOKS
    GTEST_SKIP() << "allocations are watched through the address sanitizer";
#else
    // A 4096 x 4096 canvas of 20 full layers whose chunks hold a few bytes each: about
    // 1.3 KB that announce 1.3 GB of pixels.
    std::string layers;
    for (int i = 0; i < QKProjectFile::MAX_LAYERS; ++i) layers += "<layer/>";
    // A valid stream of 16 bytes, far too short for a layer of 67,108,864. In version 2 files the
    // same bytes are not even the expected LZ4 format, so both decoders are tried.
    const Bytes tiny = zlibBytes(Bytes(16, 0x7F));
    std::vector<Bytes> chunks(QKProjectFile::MAX_LAYERS, tiny);
    for (std::uint32_t version : {1u, 2u}) {
        SCOPED_TRACE(version);
        const Bytes file = handProject(
            version, "<image width=\"4096\" height=\"4096\"><layers>" + layers + "</layers></image>", chunks);
        for (unsigned threads : {1u, 4u}) {
            lumora::test::AllocationWatch watch;
            ASSERT_TRUE(watch.installed());
            const auto result = QKProjectFile::read(file, threads);
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.error.find("decompress"), std::string::npos) << result.error;
            // Deflate cannot expand data more than about 1032 times, so no honest file of this
            // size needs a larger buffer. For 1.3 KB that is some 1.3 MB, where a buffer of the
            // announced size would take 64 MB.
            EXPECT_LE(watch.largest(), 1032 * file.size()) << file.size() << " bytes of file";
        }
    }
#endif
}

TEST(QKProjectFile, DamagedLayersCostLittleMoreThanTheValidOnes) {
#ifndef LUMORA_ALLOCATION_HOOKS
    GTEST_SKIP() << "allocations are watched through the address sanitizer";
#else
    // A 4096 x 4096 canvas with one small valid layer, then 19 full layers of random
    // deflate data long enough to announce their 64 MB each: 1.3 MB of file.
    constexpr int kSide = 256;
    constexpr std::size_t kValidBytes = std::size_t{kSide} * kSide * 4;
    std::string layers = "<layer width=\"" + std::to_string(kSide) + "\" height=\"" + std::to_string(kSide) + "\"/>";
    Bytes pixels(kValidBytes);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    std::vector<Bytes> chunks = {zlibBytes(pixels)};
    std::uint32_t state = 108;
    for (int i = 1; i < QKProjectFile::MAX_LAYERS; ++i) {
        layers += "<layer/>";
        // A head that passes zlib's check, so the failure comes from the data behind it. At 1032
        // times, 66,000 bytes could give 68,112,000, more than a full layer's 67,108,864, so the
        // chunk's length alone is no ground to refuse it.
        Bytes random = {0x78, 0x9C};
        while (random.size() < 66000)
            random.push_back(static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 23));
        chunks.push_back(random);
    }
    const Bytes file =
        handProject(1, "<image width=\"4096\" height=\"4096\"><layers>" + layers + "</layers></image>", chunks);
    ASSERT_GT(file.size(), 1200000u);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        lumora::test::AllocationWatch watch;
        ASSERT_TRUE(watch.installed());
        const auto result = QKProjectFile::read(file, threads);
        EXPECT_FALSE(result.ok);
        // The layers count from 0, so this is the first damaged one. With four threads a later
        // layer may fail sooner, but the error must still name the lowest, or it would change from
        // run to run.
        EXPECT_EQ(result.error, "Layer 1: Bad document data: its pixels do not decompress.");
        // The valid layer, and for each decoding thread its first output buffer and a piece
        // of input: a few megabytes, where one layer as declared is 64 MB.
        EXPECT_LE(watch.mostHeld(), static_cast<long long>(4 * kValidBytes + threads * 2 * 1024 * 1024))
            << "bytes held at most";
    }
#endif
}

// 20 layers of 4096 x 4096 whose streams hold all their pixels but end a byte short: 1.3
// MB that fail only at each stream's end. However many processors decode, the read holds
// one layer (the lowest, which always goes on) and a few times the file's bytes, in memory
// the kernel counts (any build; a sanitizer's shadow and quarantine of the freed buffers
// add up to most of another layer), where each processor decoding a layer took one each.
TEST(QKProjectFile, ALateFailingFileCostsOneLayerAndAFewTimesItsSizeOnAllCores) {
    constexpr std::size_t kLayerBytes = std::size_t{4096} * 4096 * 4;
    Bytes stream = zlibBytes(Bytes(kLayerBytes, 0));
    // This removes the last byte of the Adler-32 sum at the stream's end. All the pixels inflate
    // first, so the decoder has done its full work and filled its output before it can find the
    // fault.
    stream.pop_back();
    std::string layers;
    for (int i = 0; i < QKProjectFile::MAX_LAYERS; ++i) layers += "<layer/>";
    const Bytes file = handProject(1, "<image width=\"4096\" height=\"4096\"><layers>" + layers + "</layers></image>",
                                   std::vector<Bytes>(QKProjectFile::MAX_LAYERS, stream));
    ASSERT_GT(file.size(), 1200000u);
    lumora::test::TempDir dir;
    const std::string path = dir.write("late.kldx", std::string(file.begin(), file.end())).string();
    // This machine's cores, and a decoding thread for every layer as on a machine of many.
    const std::set<unsigned> threadCounts = {std::max(2u, std::thread::hardware_concurrency()),
                                             unsigned{QKProjectFile::MAX_LAYERS}};
    for (const unsigned threads : threadCounts) {
        for (const bool sunk : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) +
                         (sunk ? " threads, layers taken one at a time" : " threads, layers kept"));
            const auto grown = lumora::test::peakResidentGrowth([&] {
                const auto result = QKProjectFile::readFile(
                    path,
                    sunk ? QKProjectFile::LayerSink([](int, int, std::size_t, QKProjectLayer&&) { return true; })
                         : QKProjectFile::LayerSink(),
                    threads);
                // A wrong outcome ends the measured process with a failing status instead of an
                // expectation, so it reaches the test as a missing measure, and the assertion
                // below reports both.
                if (result.ok || result.error != QKProjectReader::pixelsError(0)) ::_exit(2);
            });
            ASSERT_TRUE(grown) << "no measure (or the read did not fail at layer 0)";
            // Measured in a release build: the layer and 2.5 to 4.2 times the file (each
            // other layer decoding its chunk's bytes and a small first buffer, the share of
            // the bytes decoded, the threads' stacks); with the sanitizer, besides the
            // layer's shadow (an eighth of it), 6 to 8.5 times the file.
#if defined(AERIS_ASAN)
            const std::size_t bound = kLayerBytes + kLayerBytes / 8 + 12 * file.size();
#else
            // With a file of about 1.3 MB this is some 75 MB. Two layers held at once would take
            // 134 MB, so the limit tells one from two with room for the threads' own needs.
            const std::size_t bound = kLayerBytes + 6 * file.size();
#endif
            EXPECT_LE(*grown, static_cast<long long>(bound)) << "one layer is " << kLayerBytes;
        }
    }
}

TEST(QKProjectFile, AFileIsReadAPieceAtATime) {
    // Layers whose chunks span several read pieces, and a selection after them.
    QKProjectData data = sampleProject(700, 500, 3);
    const Bytes file = writeProject(data, 2);
    lumora::test::TempDir dir;
    const auto path = dir.write("big.kldx", std::string(file.begin(), file.end()));
    for (unsigned threads : {1u, 3u}) {
        std::vector<QKProjectLayer> delivered;
        auto result = QKProjectFile::readFile(
            path,
            [&](int, int, std::size_t, QKProjectLayer&& layer) {
                // The layer is the sink's to keep, so its pixels are moved, not copied. The order
                // of arrival is the order of the file, which the comparison by index below relies
                // on.
                delivered.push_back(std::move(layer));
                return true;
            },
            threads);
        ASSERT_TRUE(result.ok) << result.error;
        const QKProjectData expected = asRead(data);
        ASSERT_EQ(delivered.size(), expected.layers.size());
        for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_TRUE(delivered[i] == expected.layers[i]) << i;
        EXPECT_EQ(result.data.selection, expected.selection);
        EXPECT_EQ(result.data.thumbnail, expected.thumbnail);
    }
    // A byte spoilt deep inside a layer's stream is found there.
    Bytes spoilt = file;
    spoilt[file.size() / 3] ^= 0xFF;
    auto bad = QKProjectFile::readFile(dir.write("spoilt.kldx", std::string(spoilt.begin(), spoilt.end())));
    EXPECT_FALSE(bad.ok);
    // Damage must read the same from a file as from memory, to the very words of the error.
    EXPECT_EQ(bad.error, QKProjectFile::read(spoilt).error);

    // Nothing to open: no file, a folder, a named pipe (which must not block the open).
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const auto& name : {"missing.kldx", "", "pipe"}) {
        // The empty name stands for the folder itself.
        auto result = QKProjectFile::readFile(name[0] ? (dir / name).string() : dir.path().string());
        EXPECT_FALSE(result.ok) << name;
        EXPECT_EQ(result.error, "The project file could not be opened.") << name;
        EXPECT_TRUE(result.data == QKProjectData{}) << name;
    }
}

TEST(QKProjectFile, AFileShortenedDuringTheReadFails) {
    // Cut after the last layer arrived: the selection's read fails, and so must the open.
    QKProjectData data = sampleProject(40, 30, 2);
    const Bytes file = writeProject(data);
    lumora::test::TempDir dir;
    const auto path = dir.write("shrinking.kldx", std::string(file.begin(), file.end()));
    std::size_t arrived = 0;
    auto result = QKProjectFile::readFile(path, [&](int, int, std::size_t, QKProjectLayer&&) {
        // The sink runs while the read is under way, which makes it the place to change the file
        // under the reader. One byte off the end cuts into the selection. A file already cut like
        // this before the read opens without its selection; one that shrinks after it was opened
        // must fail.
        if (++arrived == data.layers.size()) {
            EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(file.size() - 1)), 0);
        }
        return true;
    });
    EXPECT_EQ(arrived, data.layers.size());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "The project file could not be read.");
}

TEST(QKProjectFile, EveryPrefixAndEveryByteFlipEndsCleanly) {
    QKProjectData data = sampleProject(12, 9, 4);
    Bytes file = writeProject(data);
    const QKProjectData expected = asRead(data);
    // A prefix reads only when it holds every layer; it may lose the selection, never more.
    std::size_t lastLayrEnd = 0;
    // Walks the chunks up to the selection, so the end found last is that of the last layer. The
    // check after the loop makes sure there is a selection behind it; otherwise no prefix would be
    // expected to read.
    for (std::size_t at = 0; at + 8 <= file.size();) {
        std::size_t length =
            (std::size_t{file[at + 4]} << 24) | (file[at + 5] << 16) | (file[at + 6] << 8) | file[at + 7];
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                        file.begin() + static_cast<std::ptrdiff_t>(at) + 4) == "SELE")
            break;
        at += 8 + length;
        lastLayrEnd = at;
    }
    ASSERT_LT(lastLayrEnd, file.size());
    for (std::size_t n = 0; n < file.size(); ++n) {
        auto result = QKProjectFile::read(std::span<const std::uint8_t>(file.data(), n));
        EXPECT_EQ(result.ok, n >= lastLayrEnd) << n;
        if (result.ok) {
            // Even with a single byte missing the selection is dropped whole, never given in part.
            EXPECT_TRUE(result.data.selection.empty()) << n;
        } else {
            EXPECT_NE(result.error, "") << n;
            EXPECT_TRUE(result.data == QKProjectData{}) << n;
        }
    }
    for (std::size_t i = 0; i < file.size(); ++i) {
        // The lowest bit, the highest bit and all bits of each byte in turn. Every flip means a
        // full read and two more decodings per layer, which is why the canvas is only 12 x 9.
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes spoilt = file;
            spoilt[i] ^= flip;
            auto result = QKProjectFile::read(spoilt);
            // A layer inflated in bands of rows reads wherever it reads inflated a piece at a
            // time, to the same pixels. The bands' inflate also lets an incomplete Huffman code
            // pass that the stream never reaches (zlib refuses it): the sum still holds, so
            // what it gives is then the layer as written.
            QKMemoryProjectSource source(spoilt);
            QKProjectReader reader(source);
            const bool opened = reader.open();
            for (std::size_t layer = 0; opened && layer < reader.head().layers.size(); ++layer) {
                std::vector<std::uint8_t> pixels, rows;
                const bool ok = reader.readLayer(layer, pixels);
                const bool rowsOk =
                    reader.readLayerRows(layer, 2, [&](std::uint32_t, std::uint32_t, std::span<std::uint8_t> b) {
                        rows.insert(rows.end(), b.begin(), b.end());
                        return true;
                    });
                SCOPED_TRACE(testing::Message() << "byte " << i << " flipped by " << int(flip) << ", layer " << layer);
                // Where the reading by pieces succeeds, the bands must match it, even if the
                // damage changed what is read. Where only the bands succeed, there is nothing to
                // match, so the layer as first made is the measure. The bands failing alone is an
                // error.
                if (ok) {
                    EXPECT_TRUE(rowsOk);
                    EXPECT_EQ(rows, pixels);
                } else if (rowsOk) {
                    EXPECT_EQ(rows, expected.layers[layer].pixels);
                }
            }
            if (!result.ok) {
                EXPECT_NE(result.error, "") << i;
                EXPECT_TRUE(result.data == QKProjectData{}) << i;
                continue;
            }
            // What a damaged file may still give: a valid document within the limits.
            EXPECT_GE(result.data.width, 1);
            EXPECT_LE(result.data.layers.size(), 20u);
            for (const auto& layer : result.data.layers) {
                EXPECT_EQ(layer.pixels.size(), static_cast<std::size_t>(layer.width) * layer.height * 4) << i;
            }
        }
    }
}

TEST(QKProjectFile, AnIndependentReaderAgrees) {
    lumora::test::TempDir dir;
    QKProjectData data = sampleProject(230, 150, 9);
    Bytes file = writeProject(data, 3);
    {
        std::ofstream out(dir / "doc.kldx", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const std::string script = (lumora::test::sourceDir() / "tests/editor/app/kldx_check.py").string();
    // The script gets the project and the two paths it is to write, the thumbnail and the
    // description. Its output and its errors go to files, so the first can be compared and the
    // second shown if it fails.
    std::string command = "/usr/bin/python3 " + script + " " + (dir / "doc.kldx").string() + " " +
                          (dir / "thumb.png").string() + " " + (dir / "info.xml").string() + " >" +
                          (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("err.txt");
    std::string expected;
    for (const auto& layer : data.layers) {
        std::string first;
        static const char* hex = "0123456789abcdef";
        // The first pixel as eight hex digits, so the bytes AB 00 10 FF give "ab0010ff". A layer
        // without pixels gives no digits.
        for (std::size_t b = 0; b < 4 && b < layer.pixels.size(); ++b) {
            first += hex[layer.pixels[b] >> 4];
            first += hex[layer.pixels[b] & 15];
        }
        // An empty layer is listed as 0 by 0 whatever its height says.
        bool empty = layer.width <= 0;
        expected += layer.name + "|" + std::to_string(empty ? 0 : layer.width) + "|" +
                    std::to_string(empty ? 0 : layer.height) + "|" + first + "\n";
    }
    EXPECT_EQ(dir.read("out.txt"), expected);
    std::string lint = "xmllint --noout " + (dir / "info.xml").string() + " 2>" + (dir / "lint.txt").string();
    EXPECT_EQ(std::system(lint.c_str()), 0) << dir.read("lint.txt");
    // Shows only that the script wrote a thumbnail; its pixels are not looked at.
    FILE* png = std::fopen((dir / "thumb.png").c_str(), "rb");
    ASSERT_NE(png, nullptr);
    std::fclose(png);
}

TEST(QKProjectFile, DumpIsForDebugBuildsOnly) {
    Bytes bytes(40, 'a');
    bytes[1] = 0;
#ifdef NDEBUG
    EXPECT_EQ(QKProjectFile::dumpByteArray(bytes), "");
#else
    // A row shows 32 bytes, so 40 bytes give one full row and one of 8. The zero byte is "00" in
    // the digits and a dot in the text, and rows end with a carriage return alone.
    std::string first = "6100";
    for (int i = 0; i < 30; ++i) first += "61";
    EXPECT_EQ(QKProjectFile::dumpByteArray(bytes, 0, 0),
              first + " | a." + std::string(30, 'a') + "\r" + "6161616161616161 | aaaaaaaa\r");
    // From 38 only two of the five bytes asked for are left, and the dump stops at the end.
    // Starting at 40, just past the last byte, gives an empty text.
    EXPECT_EQ(QKProjectFile::dumpByteArray(bytes, 38, 5), "6161 | aa\r");
    EXPECT_EQ(QKProjectFile::dumpByteArray(bytes, 40), "");
#endif
}
