/*
 * Runs independent codecs (libpng, libjpeg, and PIL and zlib through a Python process) so that
 * image and compression output can be compared with theirs. The decoders fill a Decoded with
 * pixels and size, or with the peer's error text. Two helpers read libjpeg's default tables out of
 * a compressor that never compresses anything, and jpegSegment cuts the matching payload from a
 * finished file. The Python routes exchange files through a TempDir that lives for one call, so
 * results and error text are read back before returning.
 */
#include "CodecPeers.h"

#include <png.h>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <cstdio>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <fstream>

#include "support/TempDir.h"

namespace lumora::test {

Decoded decodePngWithLibpng(const Bytes& file) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        out.error = image.message;
        return out;
    }
    // Set between the two reads: the first fills in the file's own format, the second converts to
    // the one requested here. PNG_IMAGE_SIZE depends on it too, so the buffer is sized afterwards,
    // at four bytes a pixel.
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        out.error = image.message;
        png_image_free(&image);
        return out;
    }
    out.ok = true;
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

namespace {

// mgr must stay the first member: libjpeg only knows a pointer to it, and jpegErrorExit casts that
// pointer back to the whole struct to reach jump and message.
struct JpegErrorJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit never return to it. The text is formatted first, while info is
// intact, then control lands in the setjmp branch of decodeJpegWithLibjpeg.
void jpegErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegErrorJump*>(info->err);
    info->err->format_message(info, err->message);
    std::longjmp(err->jump, 1);
}

// A non-empty result means the script exited with 0. Its stderr goes to peer.err in dir, which
// callers read after a failure.
std::string runPython(const std::string& script, const TempDir& dir) {
    const auto path = dir.write("peer.py", script);
    const std::string command = "/usr/bin/python3 " + path.string() + " 2>" + (dir / "peer.err").string();
    if (std::system(command.c_str()) != 0) return "";
    return "ok";
}

}  // namespace

Decoded decodeJpegWithLibjpeg(const Bytes& file) {
    Decoded out;
    jpeg_decompress_struct info{};
    JpegErrorJump err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    // Armed before jpeg_create_decompress, since any libjpeg call from there on may jump back
    // here.
    if (setjmp(err.jump)) {
        out.error = err.message;
        jpeg_destroy_decompress(&info);
        return out;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), (unsigned long)file.size());
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header picks a default output space, so the choice of RGB has to follow it and
    // precede jpeg_start_decompress.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = int(info.output_width);
    out.height = int(info.output_height);
    out.pixels.resize(std::size_t(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() + std::size_t(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.ok = true;
    return out;
}

Bytes encodeJpegWithLibjpeg(const Bytes& rgb, int width, int height, int scaleFactor) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // scaleFactor is a percentage applied to the standard tables, not a 0-100 quality: at 50 an
    // entry of 16 becomes (16 * 50 + 50) / 100 = 8. TRUE keeps entries within 1..255 for baseline
    // files.
    jpeg_set_linear_quality(&info, scaleFactor, TRUE);
    info.dct_method = JDCT_FLOAT;
    // The defaults subsample chroma; factors of 1 keep all three components at full resolution.
    // This must come after jpeg_set_defaults, which would overwrite it.
    for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + std::size_t(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // buffer and size are final only after jpeg_finish_compress. libjpeg allocated the memory and
    // leaves it to the caller, hence the copy and the free below.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

namespace {

// Runs `read` on a compressor with libjpeg's defaults for RGB input.
template <class Read>
void withDefaultCompressor(Read&& read) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    read(info);
    // Destroying the compressor releases its tables, so read must copy out whatever it wants to
    // keep.
    jpeg_destroy_compress(&info);
}

}  // namespace

// Returns 128 values, table 0 and then table 1, in libjpeg's natural row order rather than the
// zigzag order of a DQT segment.
std::vector<int> libjpegQuantTables(int scaleFactor) {
    std::vector<int> out;
    withDefaultCompressor([&](jpeg_compress_struct& info) {
        jpeg_set_linear_quality(&info, scaleFactor, TRUE);
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < 64; ++i) out.push_back(info.quant_tbl_ptrs[t]->quantval[i]);
    });
    return out;
}

Bytes libjpegStandardHuffmanPayload() {
    Bytes out;
    // Lays a table out as a DHT segment does: an id byte (high nibble 0 for DC, 1 for AC), 16
    // counts of codes by length, then the symbols. bits[0] is unused, so k starts at 1. The counts
    // add up to the number of symbols: 12 for a standard DC table, giving 1 + 16 + 12 = 29 bytes.
    auto add = [&out](int id, const JHUFF_TBL* table) {
        out.push_back(std::uint8_t(id));
        int count = 0;
        for (int k = 1; k <= 16; ++k) {
            out.push_back(table->bits[k]);
            count += table->bits[k];
        }
        out.insert(out.end(), table->huffval, table->huffval + count);
    };
    withDefaultCompressor([&](jpeg_compress_struct& info) {
        add(0x00, info.dc_huff_tbl_ptrs[0]);
        add(0x10, info.ac_huff_tbl_ptrs[0]);
        add(0x01, info.dc_huff_tbl_ptrs[1]);
        add(0x11, info.ac_huff_tbl_ptrs[1]);
    });
    return out;
}

Decoded decodeWithPil(const Bytes& file, bool rgba) {
    TempDir dir;
    dir.write("in.img", std::string(file.begin(), file.end()));
    const std::string script =
        "import struct\nfrom PIL import Image\n"
        "im = Image.open(r'" +
        (dir / "in.img").string() +
        "')\n"
        "im = im.convert('" +
        (rgba ? "RGBA" : "RGB") +
        "')\n"
        "open(r'" +
        (dir / "out.raw").string() +
        "', 'wb').write("
        "struct.pack('>II', im.width, im.height) + im.tobytes())\n";
    Decoded out;
    if (runPython(script, dir).empty()) {
        out.error = dir.read("peer.err");
        return out;
    }
    const std::string raw = dir.read("out.raw");
    if (raw.size() < 8) return out;
    // Big-endian, matching '>II' in the script. The cast to uint8_t stops bytes of 0x80 and above
    // from sign-extending; 00 00 01 02 gives 258.
    auto word = [&raw](std::size_t at) {
        return int(std::uint8_t(raw[at])) << 24 | int(std::uint8_t(raw[at + 1])) << 16 |
               int(std::uint8_t(raw[at + 2])) << 8 | int(std::uint8_t(raw[at + 3]));
    };
    out.width = word(0);
    out.height = word(4);
    out.pixels.assign(raw.begin() + 8, raw.end());
    out.ok = true;
    return out;
}

Decoded inflateWithPython(const Bytes& stream) {
    TempDir dir;
    dir.write("in.z", std::string(stream.begin(), stream.end()));
    const std::string script =
        "import zlib\n"
        "data = zlib.decompress(open(r'" +
        (dir / "in.z").string() +
        "', 'rb').read())\n"
        "open(r'" +
        (dir / "out.raw").string() + "', 'wb').write(data)\n";
    Decoded out;
    if (runPython(script, dir).empty()) {
        out.error = dir.read("peer.err");
        return out;
    }
    const std::string raw = dir.read("out.raw");
    // The inflated bytes travel in pixels; there is no image here, so width and height are not
    // set.
    out.pixels.assign(raw.begin(), raw.end());
    out.ok = true;
    return out;
}

// Returns the payload of the first segment with this marker, given in full as in 0xFFDB, or
// nothing if there is none. The walk starts at 2 to step over the start-of-image marker, which has
// no length.
Bytes jpegSegment(const Bytes& file, int marker) {
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const int m = 0xFF00 | file[at + 1];
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        // The length counts its own two bytes but not the marker. With at = 2 and length 67 the
        // payload is bytes 6 to 70, and the next marker is at 71.
        if (m == marker) return Bytes(file.begin() + at + 4, file.begin() + std::min(file.size(), at + 2 + length));
        // Entropy-coded data follows the scan header, so segment lengths can no longer be
        // followed.
        if (m == 0xFFDA) break;
        at += 2 + length;
    }
    return {};
}

double psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    // Identical data would divide by zero, so 99.0 stands for a perfect match. A mean squared
    // error of 1 gives about 48.1 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace lumora::test
