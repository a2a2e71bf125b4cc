// The project readers of the export (whole layers, and packed ones) on arbitrary bytes,
// run tick by tick on a virtual clock: each ends with exactly one answer within its ticks,
// a finished read holds at most 20 layers of the canvas, and they take exactly the files
// the program's own reader opens, with as many layers, and refuse the others (but for the
// packed read of a damaged chunk it hands on as stored, which the PSD writer refuses).
// fuzz-max-len: 1048576
// fuzz-link: convert
// fuzz-cover: convert/QKProjectReaders.cpp projectfile/QKProjectReader.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "convert/QKConverterClasses.h"
#include "convert/QKProjectReaders.h"
#include "editor/app/QKLayer.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClasses.h"
#include "neb/resource/NEBLocale.h"
#include "projectfile/QKProjectFile.h"

namespace {

// A reader that keeps its one answer instead of sending it to a manager.
template <class Reader>
class Answering : public Reader {
public:
    void conversionComplete(const aeris::Value& result) override {
        ++answers;
        result_ = result;
    }
    void conversionError(const std::string& message) override {
        ++answers;
        if (message.empty()) std::abort();
    }
    int answers = 0;
    std::optional<aeris::Value> result_;
};

// Runs the reader on the bytes; the layer count of a finished read, nullopt for a refusal.
template <class Reader>
std::optional<std::size_t> run(const std::uint8_t* data, std::size_t size, bool unpack = false) {
    auto loop = aeris::MainLoop::createVirtual();
    aeris::MainLoop::Scope scope(loop);
    auto reader = neb::NEBObject::create<Answering<Reader>>();
    if constexpr (requires { reader->setUncompressPixels(true); }) reader->setUncompressPixels(unpack);
    reader->convert(aeris::Value(std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(data, size))));
    // One layer a tick: 20 layers, the end, and room to spare.
    for (int tick = 0; tick < 30 && reader->answers == 0; ++tick) loop->advance(20);
    if (reader->answers != 1) std::abort();
    reader->postConvert();
    if (!reader->result_) return std::nullopt;
    const aeris::Value& result = *reader->result_;
    const aeris::Value layers = result.isArray() ? result : result["layerList"];
    if (!layers.isArray() || layers.size() > std::size_t(convert::QKConverterModel::MAX_LAYERS)) std::abort();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (auto layer = layers.at(i).asObject<editor::app::QKLayer>()) layer->releaseLayer();
    }
    return layers.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        aeris::BitmapData::registerNativeClass();
        neb::NEBFramework::defineClasses();
        convert::QKConverterClasses::define();
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBLocale>();
        return true;
    }();
    (void)ready;
    const auto whole = run<convert::QKConverterModel>(data, size);
    const auto packed = run<convert::QKConverterPackedModel>(data, size);
    const auto unpacked = run<convert::QKConverterPackedModel>(data, size, true);
    const auto opened = projectfile::QKProjectFile::read(std::span<const std::uint8_t>(data, size));
    const std::optional<std::size_t> count =
        opened.ok ? std::optional<std::size_t>(opened.data.layers.size()) : std::nullopt;
    if (whole != count || unpacked != count) std::abort();
    // A chunk handed on as stored is the layered writer's to inflate and check.
    const bool pixels = opened.error.find("do not decompress") != std::string::npos;
    if (packed != count && !(pixels && packed)) std::abort();
    return 0;
}
