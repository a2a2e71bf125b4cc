// Save As Picture to JPEG on the document a user has (20 photo-like layers of 4096 × 4096
// opened from their project file, big mode), from the chosen file to the encoded picture:
// the merged picture laid over white with the JPEG converter of the save's path started on
// it as the save command starts it (QKModel::createMergedBitmapData with its work), at the
// quality users get (100, the exact DCT), with its answer through the main loop, beside the least that work can
// be: the same flatten onto transparency plus libjpeg-turbo called directly on its pixels
// at the same settings ("vs_flatten_and_libjpeg"; the goal is at most 1.1). The file's
// write after it is the same bytes for both and left out.
//
// SavePicturePng: the same save to PNG (the merged picture keeps its transparency, the PNG
// converter of the save's path) beside the flatten plus libpng's own writer at the
// exporter's (default) level and filters on its rows ("vs_flatten_and_libpng"; at most 1.1).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>

#include "../tests/support/LoopPump.h"
#include "BenchSupport.h"
#include "BigDocument.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "convert/QKImageConverters.h"
#include "editor/app/QKLayerFlatten.h"
#include "editor/app/QKModel.h"

namespace {

using lumora::bench::BigDocument;
using lumora::bench::Ratio;

// The JPEG converter, its answer kept.
class JpegTaker : public convert::QKConverterJPEG {
public:
    void conversionComplete(const aeris::Value& result) override {
        bytes = result.asObject<aeris::ByteArray>();
        answered = true;
    }
    void conversionError(const std::string&) override { answered = true; }
    std::shared_ptr<aeris::ByteArray> bytes;
    bool answered = false;
};

// libjpeg-turbo at the exporter's settings for quality 100: 4:4:4, the exact DCT, rows
// read where they are.
std::size_t libjpegDirect(const aeris::BitmapData& picture) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(picture.width());
    c.image_height = JDIMENSION(picture.height());
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    c.dct_method = JDCT_ISLOW;
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < picture.height(); ++y) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(picture.row(y)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::free(out);
    return size;
}

class PngTaker : public convert::QKConverterPNG {
public:
    void conversionComplete(const aeris::Value& result) override {
        bytes = result.asObject<aeris::ByteArray>();
        answered = true;
    }
    void conversionError(const std::string&) override { answered = true; }
    std::shared_ptr<aeris::ByteArray> bytes;
    bool answered = false;
};

void pngAppend(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng with alpha, its rows read where they are (premultiplied as they lie: the least the
// work can be).
std::size_t libpngDirect(const aeris::BitmapData& picture) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(picture.width()) * std::size_t(picture.height()) * 2);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, &pngAppend, nullptr);
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < picture.height(); ++y) png_write_row(png, reinterpret_cast<png_const_bytep>(picture.row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

void BM_SavePictureJpeg(benchmark::State& state) {
    BigDocument document;
    auto model = document.open();
    if (!model) {
        state.SkipWithError("the document did not open in big mode");
        return;
    }
    auto loop = aeris::MainLoop::instance();
    std::size_t saved = 0, reference = 0;
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                auto taker = neb::NEBObject::create<JpegTaker>();
                auto picture = model->createMergedBitmapData(
                    0xFFFFFF,
                    [&](const std::shared_ptr<aeris::BitmapData>& flat) { taker->convert(aeris::Value(flat)); });
                if (!picture) return;
                lumora::test::pumpUntil(*loop, [&] { return taker->answered; });
                taker->postConvert();
                saved = taker->bytes ? taker->bytes->length() : 0;
            },
            [&] {
                auto flat = editor::app::flattenLayers(model->layerList(), model->width(), model->height());
                reference = flat ? libjpegDirect(*flat) : 0;
                if (flat) flat->dispose();
            });
        if (saved == 0 || reference == 0) {
            state.SkipWithError("the picture was not encoded");
            return;
        }
    }
    ratio.report("vs_flatten_and_libjpeg", 1.1);
    state.counters["jpeg_MB"] = double(saved) / 1e6;
    state.counters["ours_ms"] = ratio.oursSeconds() * 1e3;
    state.counters["peer_ms"] = ratio.referenceSeconds() * 1e3;
}

void BM_SavePicturePng(benchmark::State& state) {
    BigDocument document;
    auto model = document.open();
    if (!model) {
        state.SkipWithError("the document did not open in big mode");
        return;
    }
    auto loop = aeris::MainLoop::instance();
    std::size_t saved = 0, reference = 0;
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                auto picture = model->createMergedBitmapData();
                if (!picture) return;
                auto taker = neb::NEBObject::create<PngTaker>();
                taker->convert(aeris::Value(picture));
                lumora::test::pumpUntil(*loop, [&] { return taker->answered; });
                taker->postConvert();
                saved = taker->bytes ? taker->bytes->length() : 0;
            },
            [&] {
                auto flat = editor::app::flattenLayers(model->layerList(), model->width(), model->height());
                reference = flat ? libpngDirect(*flat) : 0;
                if (flat) flat->dispose();
            });
        if (saved == 0 || reference == 0) {
            state.SkipWithError("the picture was not encoded");
            return;
        }
    }
    ratio.report("vs_flatten_and_libpng", 1.1);
    state.counters["png_MB"] = double(saved) / 1e6;
}

}  // namespace

BENCHMARK(BM_SavePicturePng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SavePictureJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
