// A photo imported into a new document: a 6000 x 4000 JPEG tagged 6 (larger than a bitmap
// may be) becomes the upright 1365 x 2048 picture of the document, the document commands'
// way: the library import's loader (scaled decode, EXIF read), then the turn and the import
// limit. Beside it, in the same run: libjpeg-turbo's scaled decode of the file at the
// smallest eighth that still gives 2048 pixels, plus one resample (OpenCV's area filter).
// Goal: at most 1.5 x the reference.
//
// The same photo through the photo library's road, beside the same reference: the source
// of the media browser asks the library's context for it (its reader decodes at the scale
// its limit allows and turns it upright) and limits it to the import size.

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on
#include <opencv2/imgproc.hpp>

#include "BenchSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "gallery/QKDocumentCommands.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/QKCameraRoll.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/native/LumoraExtension.h"
#include "media/device/QKCameraRollMediaHandler.h"
#include "media/device/QKInnerExifLoader.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/resource/DisplayLoaderInfo.h"

namespace {

namespace fs = std::filesystem;

// Times two ways of importing one generated JPEG against the same libjpeg-turbo reference. The
// first benchmark hands the bytes to ours(), which loads, turns and limits the picture; the second
// places the file in a pictures folder, walks the media source down to it and waits for the
// message that Receiver records. Both work under a virtual main loop, which they have to turn
// themselves for answers to arrive. The photo is made on first use and shared, and each iteration
// checks the size of the result before the next one starts. This constant bounds the longer side,
// which is the height once the photo is upright.
constexpr int kImportWidth = 2048;

// Owns a temporary folder with the generated photo and a copy of the file's bytes in memory. The
// process id in the folder name keeps simultaneous runs apart, and the destructor removes the
// folder with everything that was added to it later.
struct Photo {
    fs::path dir;
    std::vector<std::uint8_t> bytes;
    Photo() {
        dir = fs::temp_directory_path() / ("lumora-importbench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        const std::string file = (dir / "photo.jpg").string();
        // Two gradients and a blurred noise channel give the JPEG encoder both smooth areas and
        // detail. Tag 0x0112 is the EXIF orientation, and 6 means a quarter turn clockwise for
        // display, so the upright picture is 4000 x 6000; limited to 2048 high it is 4000 * 2048 /
        // 6000 = 1365 wide.
        const std::string script =
            "import sys\nfrom PIL import Image, ImageFilter\n"
            "g = Image.linear_gradient('L').resize((6000, 4000))\n"
            "n = Image.effect_noise((6000, 4000), 40).filter(ImageFilter.GaussianBlur(2))\n"
            "img = Image.merge('RGB', (g, n, g.transpose(Image.FLIP_LEFT_RIGHT)))\n"
            "ex = Image.Exif(); ex[0x0112] = 6\n"
            "img.save(sys.argv[1], quality=90, exif=ex.tobytes())\n";
        // The temporary stream is closed at the end of this statement, so the script is fully
        // written before Python starts.
        std::ofstream(dir / "make.py") << script;
        if (std::system(("/usr/bin/python3 " + (dir / "make.py").string() + " " + file).c_str()) != 0)
            throw std::runtime_error("the photos could not be made");
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~Photo() { fs::remove_all(dir); }
};

// The first call runs Python and is slow, so both benchmarks call this before their timed loops.
const Photo& photo() {
    static Photo p;
    return p;
}

std::shared_ptr<aeris::BitmapData> ours(aeris::MainLoop& loop, const std::vector<std::uint8_t>& data) {
    auto bytes = std::make_shared<aeris::ByteArray>();
    bytes->writeBytes(std::span<const std::uint8_t>(data.data(), data.size()));
    // Writing leaves the position at the end of the data; it goes back to 0 so that the loader
    // reads from the start.
    bytes->setPosition(0);
    auto loader = media::QKInnerExifLoader::create();
    // Set before loadBytes so that the decode can already use it to choose its scale.
    loader->setWantedLongerSide(kImportWidth);
    bool done = false;
    // The listener refers to a local variable, which works because the loop is run to idle before
    // this function returns.
    loader->contentLoaderInfo()->addEventListener(aeris::Event::COMPLETE, [&done](const aeris::EventPtr&) { done = true; });
    loader->loadBytes(bytes);
    loop.runUntilIdle();
    // A load that fails or does not finish gives null, which the caller reports as an error.
    if (!done) return nullptr;
    return gallery::QKDocumentCommand::limitImportSize(gallery::QKDocumentCommand::uprightPicture(loader));
}

// base has to stay the first member: the error handler receives a pointer to it and casts that to
// the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

cv::Mat reference(const std::vector<std::uint8_t>& data) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.base);
    // libjpeg's default handler ends the process. This one jumps back to the setjmp below, which
    // frees the decoder and returns an empty matrix for the caller to test.
    error.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), data.size());
    jpeg_read_header(&cinfo, TRUE);
    const unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
    // Goes down while the next smaller eighth, rounded up, still reaches 2048. For 6000 pixels 3/8
    // gives 2250 and 2/8 would give 1500, so n ends at 3 and the decode is 2250 x 1500.
    unsigned n = 8;
    while (n > 1 && (longer * (n - 1) + 7) / 8 >= unsigned(kImportWidth)) --n;
    cinfo.scale_num = n;
    cinfo.scale_denom = 8;
    // Four bytes per pixel, matching the CV_8UC4 rows that the scanlines are written into
    // directly.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    // The output size is known once decompression has started, as it depends on the scale set
    // above.
    cv::Mat decoded(int(cinfo.output_height), int(cinfo.output_width), CV_8UC4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = decoded.ptr(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // 2048 / 2250 is about 0.91, which makes 2250 x 1500 into 2048 x 1365. The reference is not
    // turned, so the callers test it for being empty and not for its size.
    const double factor = double(kImportWidth) / std::max(decoded.cols, decoded.rows);
    cv::Mat resized;
    cv::resize(decoded, resized, cv::Size(), factor, factor, cv::INTER_AREA);
    return resized;
}

void BM_PhotoImport6000x4000(benchmark::State& state) {
    aeris::MainLoop::Scope scope(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope classes;
    const auto& data = photo().bytes;
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        std::shared_ptr<aeris::BitmapData> picture;
        cv::Mat expected;
        ratio.measure([&] { picture = ours(*scope.loop(), data); }, [&] { expected = reference(data); });
        if (!picture || picture->width() != 1365 || picture->height() != kImportWidth || expected.empty()) {
            state.SkipWithError("the import did not give the upright 1365 x 2048 picture");
            break;
        }
        benchmark::DoNotOptimize(picture);
        benchmark::DoNotOptimize(expected.data);
    }
    ratio.report("vs_libjpeg_turbo_scaled_resample");
}
BENCHMARK(BM_PhotoImport6000x4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Counts the pictures the source hands over and keeps the last.
class Receiver : public neb::NEBMessageHandler {
public:
    // Failures count too, so a wait for the next answer also ends when the load goes wrong.
    int pictures = 0;
    std::shared_ptr<aeris::BitmapData> last;
    std::string error;
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (message->get_selector() == media::QKMediaHandler::IMAGE_ERROR) {
            error = message->get_data().get("error").asString();
            ++pictures;
            // Drops the picture of an earlier load, so that it cannot pass for the result of the
            // failed one.
            last = nullptr;
            return true;
        }
        if (message->get_selector() != media::QKMediaHandler::IMAGE_LOADED) return true;
        ++pictures;
        last = message->get_data().get("bitmapData").asObject<aeris::BitmapData>();
        return true;
    }
};

// Turns of the loop until `done`, the library's threads posting their answers.
bool pump(aeris::MainLoop& loop, const std::function<bool()>& done) {
    // The limit on turns ends the wait with false when an answer does not come.
    for (long spins = 0; spins < 400000000; ++spins) {
        loop.runUntilIdle();
        if (done()) return true;
        std::this_thread::yield();
    }
    return false;
}

void BM_PhotoLibraryImport6000x4000(benchmark::State& state) {
    aeris::MainLoop::Scope scope(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope classes;
    auto& loop = *scope.loop();
    const auto& data = photo().bytes;
    const fs::path pictures = photo().dir / "Pictures";
    fs::create_directories(pictures / "Trip");
    // The benchmark function can be run more than once in a process, so a copy from an earlier run
    // is replaced.
    fs::copy_file(photo().dir / "photo.jpg", pictures / "Trip" / "photo.jpg", fs::copy_options::overwrite_existing);
    // Set before the extension is registered and the source is set up, so that they find this
    // folder and not the user's own.
    setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    extension::QKCameraRoll::resetForTesting();
    auto device = extension::QKDeviceExtensionWrapper::create();
    extension::QKExtensionWrapper::InstanceScope facade(device);
    auto receiver = neb::NEBObject::create<Receiver>();
    auto source = neb::NEBObject::create<media::QKCameraRollMediaHandler>();
    source->set_target(receiver);
    source->setup(nullptr);
    // Selects the child node with this title. It returns false while there is none, so pump can
    // call it again until the listing has arrived.
    auto into = [&](const std::string& title) {
        const auto nodes = source->getChildNodes();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].get("title").asString() == title) {
                source->trackCellIndex(static_cast<int>(i));
                return true;
            }
        return false;
    };
    // Each step needs the listing that the one before it opened, and && stops at the first that
    // times out. The last step waits for the album's single photo.
    const bool opened = pump(loop, [&] { return into("Albums"); }) && pump(loop, [&] { return into("Trip"); }) &&
                        pump(loop, [&] { return source->getChildNodes().size() == 1; });
    if (!opened) {
        state.SkipWithError("the library did not list the album");
        return;
    }
    source->trackCellIndex(0);
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        cv::Mat expected;
        // The count before the load tells a new answer from the earlier ones, since last may still
        // hold the previous iteration's picture.
        const int before = receiver->pictures;
        bool arrived = false;
        ratio.measure(
            [&] {
                source->loadData();
                arrived = pump(loop, [&] { return receiver->pictures > before; });
            },
            [&] { expected = reference(data); });
        auto picture = receiver->last;
        if (!arrived || !picture || picture->width() != 1365 || picture->height() != kImportWidth || expected.empty()) {
            // The message names the first cause that applies: the library's own error, no answer,
            // a wrong size or no picture.
            const std::string got = !receiver->error.empty() ? receiver->error
                                    : !arrived                 ? "nothing"
                                    : picture ? std::to_string(picture->width()) + " x " + std::to_string(picture->height())
                                              : "no picture";
            state.SkipWithError(("the library did not give the upright 1365 x 2048 picture: " + got).c_str());
            break;
        }
        benchmark::DoNotOptimize(expected.data);
    }
    ratio.report("vs_libjpeg_turbo_scaled_resample");
    source->close();
    // Clears the camera roll's state again, so that later code in the process does not start with
    // this folder's.
    extension::QKCameraRoll::resetForTesting();
}
BENCHMARK(BM_PhotoLibraryImport6000x4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
