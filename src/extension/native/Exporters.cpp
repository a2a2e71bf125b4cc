/*
 * Encodes the bytes held by a worker into JPEG, PNG, an LZ4 container or a zlib stream, writing
 * into the output buffer that ECAsyncExporter keeps. The image exporters build a library codec in
 * Prepare, feed it rows in Run through runImage, and release it in Finalize or in the destructor.
 * Both libraries report errors by a long jump, so compress starts with setjmp and turns a jump
 * into kExportCodecFailed. JPEG writes straight into the buffer and enlarges it on demand; PNG
 * appends. Cancelling is noticed at progress points between rows or deflate rounds; the LZ4 run
 * has none.
 */
#include "extension/native/Exporters.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "codec/Lz4Container.h"
#include "codec/PixelFormat.h"
#include "codec/SrgbProfile.h"
#include "extension/native/ExifWriter.h"

namespace extension::native {

// ---- the image exporters' common part

ECAsyncBitmapExporter::ECAsyncBitmapExporter(std::int32_t width, std::int32_t height, bool hasAlpha, bool premultiplied,
                                             std::int32_t stride, const std::uint8_t* pixels)
    : ECAsyncExporter(pixels, std::size_t(std::max(height, 0)) * std::size_t(std::max(stride, 0)) * 4),
      width_(width),
      height_(height),
      hasAlpha_(hasAlpha),
      premultiplied_(premultiplied),
      stride_(stride) {}

void ECAsyncBitmapExporter::awaitRowsOfSource(std::function<void(std::uint32_t rows)> awaitRows) {
    if (!awaitRows) return;
    // The constructor takes a stride of zero or less, and runImage rejects it later; the 1 keeps
    // the division below from having a zero divisor.
    const std::size_t rowBytes = std::size_t(std::max(stride_, 1)) * 4;
    setSourceAwait([awaitRows = std::move(awaitRows), rowBytes](std::size_t bytes) {
        // Rounds up, since a partly needed row must be drawn whole: with a stride of 10 pixels (40
        // bytes), 40 bytes wait for 1 row and 41 bytes for 2.
        awaitRows(std::uint32_t((bytes + rowBytes - 1) / rowBytes));
    });
}

// Works in place on the worker's copy, so the caller's bitmap keeps its premultiplied colour. PNG
// stores straight alpha, and the JPEG codec ignores the fourth byte, so both need the colour
// undone first. Without alpha that byte means nothing and must not be divided by.
void ECAsyncBitmapExporter::straightenColour() {
    if (hasAlpha_ && premultiplied_)
        codec::unpremultiplyPixels(reinterpret_cast<std::uint32_t*>(input()), std::uint32_t(width_),
                                   std::uint32_t(height_), std::size_t(stride_));
}

// Below 200 rows the result is 1, which also keeps the callers' modulo from having a zero divisor.
// 250 rows give a step of 2, 1,000 rows a step of 10.
std::uint32_t ECAsyncBitmapExporter::rowsPerProgressPoint() const {
    return height_ < 200 ? 1u : std::uint32_t(height_) / 100u;
}

// Needs height_ above zero, which runImage has checked before it calls compress. The product is
// taken in 64 bits, so a tall image cannot overflow it.
bool ECAsyncBitmapExporter::rowProgress(std::uint32_t rows) {
    // Whole-number arithmetic: in single precision 530 of 1,000 rows would read as 52 %.
    return progressPoint(int(std::uint64_t(rows) * 100 / std::uint32_t(height_)));
}

// ---- JPEG

struct ECAsyncJPEGExporter::Codec {
    // The manager must stay the first member: fatal gets a pointer to it from the library and
    // casts that back to Errors to reach the jump buffer.
    struct Errors {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    jpeg_compress_struct cinfo{};
    Errors errors{};
    jpeg_destination_mgr destination{};
    ECAsyncJPEGExporter* owner = nullptr;
    // Set once jpeg_create_compress has returned, so destroy leaves a struct that was never built
    // alone.
    bool created = false;

    static Codec& of(j_compress_ptr c) { return *static_cast<Codec*>(c->client_data); }

    // The library expects error_exit not to return. The jump lands in whichever of create,
    // compress or destroy last called setjmp; each sets it anew because a jump buffer dies with
    // the frame that filled it.
    static void fatal(j_common_ptr c) {
        (*c->err->output_message)(c);
        std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1);
    }

    // Output continues behind what is already there, so EXIF bytes appended in Prepare are kept.
    // Also called by full, as a larger buffer may lie at another address.
    static void start(j_compress_ptr c) {
        ECAsyncJPEGExporter& e = *of(c).owner;
        c->dest->next_output_byte = e.outputBuffer() + e.outputSize();
        c->dest->free_in_buffer = e.outputCapacity() - e.outputSize();
    }

    // The library calls this when the buffer has no room left, and the whole buffer then counts as
    // written, whatever next_output_byte says. Returning TRUE promises fresh room; when none can
    // be had, ERREXIT leaves through fatal.
    static boolean full(j_compress_ptr c) {
        ECAsyncJPEGExporter& e = *of(c).owner;
        e.setOutputSize(e.outputCapacity());
        if (!e.reserve(1)) ERREXIT(c, JERR_OUT_OF_MEMORY);
        start(c);
        return TRUE;
    }

    // Called from jpeg_finish_compress, the one place where the final size is set. A cancelled or
    // failed run does not get here, so its output keeps the codec's SOI inside the EXIF segment.
    static void end(j_compress_ptr c) {
        ECAsyncJPEGExporter& e = *of(c).owner;
        e.setOutputSize(std::size_t(c->dest->next_output_byte - e.outputBuffer()));
        // The held-back end of the EXIF segment goes over the codec's own SOI marker.
        if (e.exifWritten_ && e.outputSize() >= e.exifLength_ + 2) {
            e.outputBuffer()[e.exifLength_] = e.heldBack_[0];
            e.outputBuffer()[e.exifLength_ + 1] = e.heldBack_[1];
        }
    }

    // No C++ object with a destructor may live in the frames a fatal error jumps over.
    bool create() {
        cinfo.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = &Codec::fatal;
        if (setjmp(errors.jump)) return false;
        // This call clears cinfo apart from err and client_data, so the destination is attached
        // after it; the error manager must be in place before it, because creation itself can
        // fail.
        jpeg_create_compress(&cinfo);
        created = true;
        cinfo.client_data = this;
        destination.init_destination = &Codec::start;
        destination.empty_output_buffer = &Codec::full;
        destination.term_destination = &Codec::end;
        cinfo.dest = &destination;
        return true;
    }

    int compress() {
        ECAsyncJPEGExporter& e = *owner;
        if (setjmp(errors.jump)) return kExportCodecFailed;
        const float quality = e.quality_;
        cinfo.image_width = JDIMENSION(e.width_);
        cinfo.image_height = JDIMENSION(e.height_);
        cinfo.input_components = 4;
        // A libjpeg-turbo colour space matching the B, G, R, A words in memory, with the fourth
        // byte skipped. It and input_components must be set before jpeg_set_defaults, which reads
        // the colour space.
        cinfo.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&cinfo);
        // The fraction is cut, not rounded, to the library's 0 to 100 scale, where 0 is treated as
        // 1. TRUE keeps the quantisation values within baseline JPEG's 8 bits.
        jpeg_set_quality(&cinfo, int(quality * 100.0f), TRUE);
        jpeg_set_colorspace(&cinfo, JCS_YCbCr);
        cinfo.dct_method = quality >= 0.96f ? JDCT_ISLOW : JDCT_IFAST;
        // The defaults would halve chroma in both directions. Here luma has at most twice the
        // chroma's horizontal rate: a row 100 pixels wide keeps 100 chroma samples at 1, 50 at 2.
        cinfo.comp_info[0].h_samp_factor = quality >= 0.5f ? 1 : 2;
        cinfo.comp_info[0].v_samp_factor = 1;
        for (int i = 1; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
        jpeg_start_compress(&cinfo, TRUE);

        const auto profile = codec::srgbProfile();
        static std::uint8_t iccMarker[14 + 4096];
        // Built once and shared by all JPEG exports; the initialisation of a static local is
        // thread-safe, so workers running side by side cannot see it half filled. The 14 bytes are
        // the zero-ended name (12) and the numbers of a single chunk, 1 of 1.
        static const bool iccReady = [&] {
            std::memcpy(iccMarker, "ICC_PROFILE\0\x01\x01", 14);
            std::memcpy(iccMarker + 14, profile.data(), profile.size());
            return true;
        }();
        (void)iccReady;
        // Must follow jpeg_start_compress, which has written SOI and the JFIF marker, and precede
        // the first scanline.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 2, iccMarker, unsigned(14 + profile.size()));

        const std::uint32_t step = e.rowsPerProgressPoint();
        const std::size_t rowBytes = std::size_t(e.stride_) * 4;
        for (std::uint32_t y = 0; y < std::uint32_t(e.height_); ++y) {
            // Row y is not yet encoded here, so y is the number of finished rows. The loop never
            // reports 100 %; runImage does that after success. Returning early leaves the codec
            // open for destroy.
            if (y > 0 && y % step == 0 && e.rowProgress(y)) return kExportCancelled;
            // Asks for the input up to the end of row y, then steps to the row's start. With a
            // stride of 10 pixels, row 2 needs 120 bytes and starts at byte 80.
            JSAMPROW row = e.inputPrefix((y + 1) * rowBytes) + y * rowBytes;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        return kExportDone;
    }

    // Finalize and the destructor both call this; clearing created makes the second call do
    // nothing. It has its own setjmp because the frame of compress is gone by now.
    void destroy() {
        if (!created) return;
        if (setjmp(errors.jump) == 0) jpeg_destroy_compress(&cinfo);
        created = false;
    }
};

ECAsyncJPEGExporter::ECAsyncJPEGExporter(std::int32_t width, std::int32_t height, bool hasAlpha, bool premultiplied,
                                         std::int32_t stride, const std::uint8_t* pixels, float quality,
                                         std::string exif)
    : ECAsyncBitmapExporter(width, height, hasAlpha, premultiplied, stride, pixels),
      quality_(std::clamp(quality, 0.0f, 1.0f)),
      exif_(std::move(exif)) {}

// The worker must have ended before anything is freed: Run is virtual and uses codec_, so the
// thread needs this object still whole.
ECAsyncJPEGExporter::~ECAsyncJPEGExporter() {
    RequestCancel();
    Wait();
    if (codec_) codec_->destroy();
    delete codec_;
}

// One byte per pixel, 2,073,600 for 1920 × 1080, cut to the low 30 bits. Falling short is no
// error, as full asks for more room.
std::size_t ECAsyncJPEGExporter::EstimatedOutputSize() const {
    return (std::size_t(std::uint32_t(width_) * std::uint32_t(height_))) & 0x3FFFFFFFu;
}

// The base goes first because the EXIF bytes are appended to the output. A description that yields
// no segment does not stop the export; the file just has no EXIF.
bool ECAsyncJPEGExporter::Prepare() {
    if (!ECAsyncExporter::Prepare()) return false;
    if (!exif_.empty()) {
        std::vector<std::uint16_t> dropped;
        const std::vector<std::uint8_t> segment = ECExifWriter().Build(exif_, &dropped);
        for (auto tag : dropped)
            std::fprintf(stderr, "jpeg export: EXIF entry 0x%04x left out, the block would pass 64 KiB\n", tag);
        if (segment.size() >= 4) {
            static const std::uint8_t soi[2] = {0xFF, 0xD8};
            // The codec will write an SOI of its own, so the last two segment bytes are held back
            // to replace it. For a 100-byte segment, SOI takes bytes 0–1 and the first 98 segment
            // bytes 2–99; the codec's SOI falls on 100–101, where end puts the missing two.
            if (!append(soi, 2) || !append(segment.data(), segment.size() - 2)) return false;
            exifLength_ = segment.size();
            heldBack_[0] = segment[segment.size() - 2];
            heldBack_[1] = segment[segment.size() - 1];
            exifWritten_ = true;
        }
    }
    codec_ = new Codec;
    codec_->owner = this;
    return codec_->create();
}

int ECAsyncJPEGExporter::Run() {
    return runImage([this] { return codec_->compress(); });
}

void ECAsyncJPEGExporter::Finalize() {
    if (codec_) codec_->destroy();
    ECAsyncBitmapExporter::Finalize();
}

// ---- PNG

struct ECAsyncPNGExporter::Codec {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ECAsyncPNGExporter* owner = nullptr;

    // Must not return to libpng; once compress runs, the jump lands in its setjmp.
    static void error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void warning(png_structp, png_const_charp) {}

    static void write(png_structp png, png_bytep data, png_size_t length) {
        auto* codec = static_cast<Codec*>(png_get_io_ptr(png));
        // The callback has no result to return, so a failed append is raised as a libpng error,
        // which ends compress.
        if (!codec->owner->append(data, length)) png_error(png, "The PNG output has no room left.");
    }
    static void flush(png_structp) {}

    int compress() {
        ECAsyncPNGExporter& e = *owner;
        if (setjmp(png_jmpbuf(png))) return kExportCodecFailed;
        png_set_write_fn(png, this, &Codec::write, &Codec::flush);
        png_set_IHDR(png, info, png_uint_32(e.width_), png_uint_32(e.height_), 8,
                     e.hasAlpha_ ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // gmtime_r: exports run side by side, and the library's own conversion uses gmtime.
        const std::time_t seconds = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        png_time now;
        png_convert_from_struct_tm(&now, &utc);
        png_set_tIME(png, info, &now);
        const auto profile = codec::srgbProfile();
        png_set_iCCP(png, info, kIccProfileName, PNG_COMPRESSION_TYPE_BASE, profile.data(),
                     png_uint_32(profile.size()));
        // The _fixed calls take values times 100,000: 45455 is 0.45455, about 1/2.2, and the
        // chromaticities run white, red, green, blue as x, y pairs, 31270 being 0.3127.
        png_set_gAMA_fixed(png, info, 45455);
        png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        // The struct's fields are not const, but png_set_text copies the strings, so the constants
        // stay untouched.
        text.key = const_cast<char*>("Software");
        text.text = const_cast<char*>(kPngSoftwareText);
        png_set_text(png, info, &text, 1);
        png_write_info(png, info);
        // Transformations come after png_write_info, which hands png the colour type that
        // png_set_filler depends on. When writing, the filler call drops the fourth byte of each
        // pixel rather than adding one.
        png_set_bgr(png);
        if (!e.hasAlpha_) png_set_filler(png, 0, PNG_FILLER_AFTER);

        const std::uint32_t step = e.rowsPerProgressPoint();
        const std::size_t rowBytes = std::size_t(e.stride_) * 4;
        for (std::uint32_t y = 0; y < std::uint32_t(e.height_); ++y) {
            if (y > 0 && y % step == 0 && e.rowProgress(y)) return kExportCancelled;
            png_write_row(png, e.inputPrefix((y + 1) * rowBytes) + y * rowBytes);
        }
        png_write_end(png, nullptr);
        return kExportDone;
    }

    void destroy() {
        // Prepare may have stopped with png made but info missing, hence the null choice. Clearing
        // both pointers lets Finalize and the destructor each call this.
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        png = nullptr;
        info = nullptr;
    }
};

ECAsyncPNGExporter::ECAsyncPNGExporter(std::int32_t width, std::int32_t height, bool hasAlpha, bool premultiplied,
                                       std::int32_t stride, const std::uint8_t* pixels)
    : ECAsyncBitmapExporter(width, height, hasAlpha, premultiplied, stride, pixels) {}

ECAsyncPNGExporter::~ECAsyncPNGExporter() {
    RequestCancel();
    Wait();
    if (codec_) codec_->destroy();
    delete codec_;
}

// Two bytes per pixel, kept to an even number below 2 GiB; append decides whether more can be
// stored.
std::size_t ECAsyncPNGExporter::EstimatedOutputSize() const {
    return (std::size_t(std::uint32_t(width_) * std::uint32_t(height_)) * 2) & 0x7FFFFFFEu;
}

// On failure the half-built codec stays in codec_, where destroy can still release it.
bool ECAsyncPNGExporter::Prepare() {
    if (!ECAsyncExporter::Prepare()) return false;
    codec_ = new Codec;
    codec_->owner = this;
    codec_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, codec_, &Codec::error, &Codec::warning);
    if (codec_->png) codec_->info = png_create_info_struct(codec_->png);
    return codec_->png && codec_->info;
}

int ECAsyncPNGExporter::Run() {
    return runImage([this] { return codec_->compress(); });
}

void ECAsyncPNGExporter::Finalize() {
    if (codec_) codec_->destroy();
    ECAsyncBitmapExporter::Finalize();
}

// ---- LZ4 and zlib

ECAsyncLz4Exporter::ECAsyncLz4Exporter(const std::uint8_t* bytes, std::size_t length)
    : ECAsyncExporter(bytes, length), processors_(codec::processorCount()) {}

ECAsyncLz4Exporter::~ECAsyncLz4Exporter() {
    RequestCancel();
    Wait();
}

std::size_t ECAsyncLz4Exporter::EstimatedOutputSize() const {
    return codec::lz4ContainerBound(inputSize(), processors_);
}

int ECAsyncLz4Exporter::Run() {
    SetProgress(0);
    std::size_t used = 0;
    // The container is written in one call that cannot enlarge the output, so the full bound must
    // be there beforehand. Empty input counts as a failure.
    if (inputSize() == 0 || outputCapacity() < EstimatedOutputSize() ||
        !codec::writeLz4Container({input(), inputSize()}, {outputBuffer(), outputCapacity()}, used, processors_))
        return kExportCompressorFailed;
    setOutputSize(used);
    SetProgress(100);
    return kExportDone;
}

ECAsyncZLibExporter::ECAsyncZLibExporter(const std::uint8_t* bytes, std::size_t length)
    : ECAsyncExporter(bytes, length) {}

ECAsyncZLibExporter::~ECAsyncZLibExporter() {
    RequestCancel();
    Wait();
}

int ECAsyncZLibExporter::Run() {
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return kExportCompressorFailed;
    const std::size_t size = inputSize();
    // Run again after each reserve, since the buffer may have moved. avail_out is a 32-bit field,
    // so one round is offered at most 1 GiB.
    auto offer = [&] {
        const std::size_t room = outputCapacity() - outputSize();
        stream.next_out = outputBuffer() + outputSize();
        stream.avail_out = uInt(std::min<std::size_t>(room, 0x40000000));
    };
    stream.next_in = input();
    stream.avail_in = uInt(size);
    if (!reserve(1)) return deflateEnd(&stream), kExportCompressorFailed;
    offer();
    int status = Z_OK;
    bool cancelled = false;
    for (;;) {
        // Share of input consumed: with 250 of 1,000 bytes left it is 75. An empty input would
        // divide by zero and counts as 0.
        const int percent = size ? int((size - stream.avail_in) * 100 / size) : 0;
        if (progressPoint(percent)) {
            cancelled = true;
            break;
        }
        const uInt before = stream.avail_out;
        // The whole input is offered at once, so Z_FINISH is right from the first round and must
        // be repeated. Z_OK then means the output ran out before the stream ended, and the loop
        // makes room and goes on.
        status = deflate(&stream, Z_FINISH);
        setOutputSize(outputSize() + (before - stream.avail_out));
        if (status != Z_OK) break;  // Z_STREAM_END, or a failure
        if (!reserve(outputCapacity() + 32768)) {
            status = Z_MEM_ERROR;
            break;
        }
        offer();
    }
    // Reached from every way out of the loop, so zlib's state is freed on success, failure and
    // cancelling alike. Cancelling is tested first because status may still be Z_OK then.
    deflateEnd(&stream);
    if (cancelled) return kExportCancelled;
    if (status != Z_STREAM_END) return kExportCompressorFailed;
    SetProgress(100);
    return kExportDone;
}

}  // namespace extension::native
