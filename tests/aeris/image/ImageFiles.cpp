/*
 * Turns a Picture, or palette indices for GIF, into the bytes of a complete image file held in
 * memory. PNG, JPEG and GIF go through libpng, libjpeg and giflib, whose output is gathered in a
 * byte vector by callbacks or a memory destination; BMP is laid out field by field. The writers
 * share only small helpers that split a pixel into channels and store little-endian numbers. Each
 * call sets up and releases its own encoder, and the steps follow the order the library needs:
 * settings, header, rows, finish, release.
 */
#include "ImageFiles.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <stdexcept>

namespace aeris::test {

namespace {

// libpng hands back the pointer given to png_set_write_fn, here the output vector, and each block
// is appended to it.
void pngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Nothing is buffered, so there is nothing to do, but the function must exist: given null, libpng
// falls back to a flush that treats the pointer as a FILE.
void pngFlush(png_structp) {}

// Shift 24 gives alpha, 16 red, 8 green and 0 blue: ch(0x80804020, 8) is 0x40.
std::uint32_t ch(std::uint32_t p, int shift) { return (p >> shift) & 0xFF; }

// Low byte first, into bytes that must already exist; the vector is not grown.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

}  // namespace

Bytes writePng(const Picture& p, int colorType, int bitDepth, bool interlaced) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng jumps here on an error. A test picture that cannot be
    // written ends the run.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, std::uint32_t(p.width), std::uint32_t(p.height), bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<std::uint32_t> palette;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // Distinct colours in order of first appearance. Alpha is part of the comparison, so one
        // RGB value with two alphas takes two entries.
        for (std::uint32_t c : p.pixels)
            if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
        std::vector<png_color> colours;
        std::vector<png_byte> alphas;
        for (std::uint32_t c : palette) {
            colours.push_back(png_color{png_byte(ch(c, 16)), png_byte(ch(c, 8)), png_byte(ch(c, 0))});
            alphas.push_back(png_byte(ch(c, 24)));
        }
        // PLTE holds RGB only, so the alphas go into tRNS, one for each entry. Both must be set
        // before png_write_info, which writes them out.
        png_set_PLTE(png, info, colours.data(), int(colours.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    int channels = colorType == 6 ? 4 : colorType == 2 ? 3 : colorType == 4 ? 2 : 1;
    int bytes = bitDepth / 8;
    std::vector<std::vector<png_byte>> rows(std::size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        auto& r = rows[y];
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t c = p.at(x, y);
            // The pixel's samples in the order PNG stores them, alpha last. Grey takes the red
            // byte; a palette picture stores the position of the colour, which is there because
            // the palette was built from these same pixels.
            std::vector<std::uint32_t> values;
            switch (colorType) {
                case 6: values = {ch(c, 16), ch(c, 8), ch(c, 0), ch(c, 24)}; break;
                case 2: values = {ch(c, 16), ch(c, 8), ch(c, 0)}; break;
                case 4: values = {ch(c, 16), ch(c, 24)}; break;
                case 0: values = {ch(c, 16)}; break;
                default: values = {std::uint32_t(std::find(palette.begin(), palette.end(), c) - palette.begin())};
            }
            for (std::uint32_t v : values) {
                // 0x80 becomes 0x8080, which is 0x80 × 257, so both dropping the low byte and
                // scaling the range down give 0x80 again.
                if (bytes == 2) r.push_back(png_byte(v));  // 16 bits: the byte repeated
                r.push_back(png_byte(v));
            }
        }
        (void)channels;
    }
    // Pointers are taken once all rows are filled, as push_back may move a row's storage.
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // Takes the whole picture at once, which lets libpng make the seven passes of an interlaced
    // file itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes writeJpeg(const Picture& p, JpegKind kind, int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from null, libjpeg allocates the buffer, and the caller has to free it.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    // Component count and colour space go in before jpeg_set_defaults, which derives its settings
    // from the colour space.
    c.input_components = kind == JpegKind::Grey ? 1 : kind == JpegKind::Cmyk ? 4 : 3;
    c.in_color_space = kind == JpegKind::Grey ? JCS_GRAYSCALE : kind == JpegKind::Cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (kind == JpegKind::Cmyk) {
        // Stores the four channels without converting them. The marker flag is set afterwards
        // because this call changes it too.
        jpeg_set_colorspace(&c, JCS_CMYK);
        c.write_Adobe_marker = TRUE;
    }
    // The scan script depends on the components and colour space, so it comes after they are
    // settled.
    if (kind == JpegKind::Progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Room for four samples per pixel, the widest case; the other kinds fill only the front.
    std::vector<JSAMPLE> row(std::size_t(p.width) * 4);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t v = p.at(x, y);
            std::uint32_t r = ch(v, 16), g = ch(v, 8), b = ch(v, 0);
            switch (kind) {
                case JpegKind::Grey: row[x] = JSAMPLE(r); break;
                case JpegKind::Cmyk: {
                    // Inverted CMYK (the APP14 marker says so) with no black: stored C' = R, M' = G,
                    // Y' = B, K' = 255.
                    row[4 * x] = JSAMPLE(r), row[4 * x + 1] = JSAMPLE(g), row[4 * x + 2] = JSAMPLE(b);
                    // Colour 0x3366CC is stored as 33 66 CC FF; a decoder multiplying by K'/255
                    // gets the same RGB back.
                    row[4 * x + 3] = 255;
                    break;
                }
                default: row[3 * x] = JSAMPLE(r), row[3 * x + 1] = JSAMPLE(g), row[3 * x + 2] = JSAMPLE(b);
            }
        }
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&c, &rp, 1);
    }
    jpeg_finish_compress(&c);
    // Pointer and size are final only after jpeg_finish_compress. The bytes are copied before the
    // buffer is freed, which jpeg_destroy_compress does not do.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

namespace {
// Must return the number of bytes taken; giflib treats a different count as a failed write.
int gifWrite(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}
}  // namespace

Bytes writeGif(int screenW, int screenH, int left, int top, int w, int h, const std::vector<std::uint8_t>& indices,
               const std::vector<std::uint32_t>& colours, int transparentIndex, bool interlaced) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif) throw std::runtime_error("EGifOpen");
    // A GIF colour table has a power of two entries, at least 2: five colours get a table of 8,
    // filled up with black.
    int size = 2;
    while (size < int(colours.size())) size *= 2;
    std::vector<GifColorType> table(std::size_t(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i)
        table[i] = GifColorType{GifByteType(ch(colours[i], 16)), GifByteType(ch(colours[i], 8)),
                                GifByteType(ch(colours[i], 0))};
    ColorMapObject* map = GifMakeMapObject(size, table.data());
    // Graphics control extensions belong to GIF89, and the version goes out with the screen
    // descriptor, so it is chosen first.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenW, screenH, 8, 0, map);
    // The extension applies to the frame after it, so it precedes the image descriptor. A negative
    // index writes none.
    if (transparentIndex >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = transparentIndex;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(gif, left, top, w, h, interlaced, nullptr);
    // Interlaced frames are written in pass order.
    std::vector<int> order;
    if (interlaced) {
        // The four passes start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2. A frame 4 rows
        // high is written as 0, 2, 1, 3.
        for (int start : {0, 4, 2, 1})
            for (int y = start; y < h; y += start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2) order.push_back(y);
    } else {
        for (int y = 0; y < h; ++y) order.push_back(y);
    }
    for (int y : order) {
        // EGifPutLine wants a writable line, so the row is copied out of the const indices.
        std::vector<GifPixelType> line(indices.begin() + y * w, indices.begin() + (y + 1) * w);
        EGifPutLine(gif, line.data(), w);
    }
    // Closing writes the trailer into the vector, so it must happen before the return.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes writeBmp(const Picture& p, int bits, bool topDown, bool withAlpha, const std::vector<std::uint32_t>& palette) {
    const bool fields = bits == 16 || (bits == 32 && withAlpha);
    // 40 bytes is the plain header; 56 adds room for four channel masks.
    const std::size_t header = fields ? 56 : 40;
    const std::size_t paletteBytes = bits <= 8 ? palette.size() * 4 : 0;
    const std::size_t offset = 14 + header + paletteBytes;
    // Rows are rounded up to 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
    // 12 bytes.
    const std::size_t stride = (std::size_t(p.width) * bits + 31) / 32 * 4;
    // Zero filling matters: padding and unset fields rely on it, and the 1-bit and 4-bit rows are
    // built with OR.
    Bytes b(offset + stride * std::size_t(p.height), 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 2, std::uint32_t(b.size()));
    put32(b, 10, std::uint32_t(offset));
    put32(b, 14, std::uint32_t(header));
    put32(b, 18, std::uint32_t(p.width));
    // A negative height marks rows stored from the top down.
    put32(b, 22, std::uint32_t(topDown ? -p.height : p.height));
    put16(b, 26, 1);
    put16(b, 28, std::uint32_t(bits));
    // 3 says that channel masks follow, 0 plain uncompressed pixels.
    put32(b, 30, fields ? 3 : 0);
    put32(b, 46, std::uint32_t(bits <= 8 ? palette.size() : 0));
    if (bits == 16) {
        put32(b, 54, 0xF800), put32(b, 58, 0x07E0), put32(b, 62, 0x001F);
    } else if (fields) {
        put32(b, 54, 0x00FF0000), put32(b, 58, 0x0000FF00), put32(b, 62, 0x000000FF), put32(b, 66, 0xFF000000);
    }
    for (std::size_t i = 0; i < palette.size() && bits <= 8; ++i) {
        std::size_t at = 14 + header + 4 * i;
        b[at] = std::uint8_t(ch(palette[i], 0)), b[at + 1] = std::uint8_t(ch(palette[i], 8));
        b[at + 2] = std::uint8_t(ch(palette[i], 16));
    }
    for (int y = 0; y < p.height; ++y) {
        // Bottom-up files hold the last row first, so in a picture 2 high, row 0 goes to position
        // 1.
        std::uint8_t* row = &b[offset + stride * std::size_t(topDown ? y : p.height - 1 - y)];
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t c = p.at(x, y);
            std::uint32_t index = 0;
            // The palette has to contain every colour of the picture; a missing one would give an
            // index one past its end.
            if (bits <= 8) index = std::uint32_t(std::find(palette.begin(), palette.end(), c) - palette.begin());
            switch (bits) {
                // The leftmost pixel sits in the highest bit: x = 8 goes to bit 7 of the second
                // byte.
                case 1: row[x >> 3] |= std::uint8_t(index << (7 - (x & 7))); break;
                // Even x takes the high half of the byte, odd x the low half.
                case 4: row[x >> 1] |= std::uint8_t(index << (x & 1 ? 0 : 4)); break;
                case 8: row[x] = std::uint8_t(index); break;
                case 16: {
                    // 0xF8FC00 gives 31, 63 and 0, packed as 0xFFE0 and stored as E0 FF.
                    std::uint32_t v = (ch(c, 16) >> 3) << 11 | (ch(c, 8) >> 2) << 5 | ch(c, 0) >> 3;
                    row[2 * x] = std::uint8_t(v), row[2 * x + 1] = std::uint8_t(v >> 8);
                    break;
                }
                case 24:
                    row[3 * x] = std::uint8_t(ch(c, 0)), row[3 * x + 1] = std::uint8_t(ch(c, 8)),
                            row[3 * x + 2] = std::uint8_t(ch(c, 16));
                    break;
                default:
                    row[4 * x] = std::uint8_t(ch(c, 0)), row[4 * x + 1] = std::uint8_t(ch(c, 8));
                    row[4 * x + 2] = std::uint8_t(ch(c, 16)), row[4 * x + 3] = withAlpha ? std::uint8_t(ch(c, 24)) : 0;
            }
        }
    }
    return b;
}

}  // namespace aeris::test
