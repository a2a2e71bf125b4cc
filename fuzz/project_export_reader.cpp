// The project readers of the export (whole layers, and packed ones) on arbitrary bytes,
// run tick by tick on a virtual clock: each ends with exactly one answer within its ticks,
// a finished read holds at most 20 layers of the canvas, and a project the program's own
// reader opens is read by them too, with as many layers (but for numbers that are not
// whole, which the two kinds of reader take differently).
// fuzz-link: convert
// fuzz-cover: convert/QKProjectReaders.cpp convert/QKDataStream.cpp

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "convert/QKConverterClasses.h"
#include "convert/QKProjectReaders.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKProjectFile.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClasses.h"
#include "neb/resource/NEBLocale.h"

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

// Whether every number of the description is whole. The program's reader truncates one
// that is not (the runtime's conversion), the export's readers refuse it: files with such
// numbers are left out of the comparison.
bool numbersAreWhole(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The description is the chunk after the header and the thumbnail, if any.
    auto lengthAt = [&](std::size_t at) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length = length << 8 | data[at + 4 + i];
        return std::size_t(length);
    };
    std::size_t at = 0;
    for (int chunk = 0; chunk < 2; ++chunk) {
        if (size - at < 8 || lengthAt(at) > size - at - 8) return true;
        if (chunk == 1 && bytes.substr(at, 4) != "THMB") break;
        at += 8 + lengthAt(at);
    }
    if (size - at < 8) return true;
    aeris::XML image;
    try {
        image = aeris::XML::parse(bytes.substr(at + 8, std::min(lengthAt(at), size - at - 8)));
    } catch (const std::exception&) {
        return true;
    }
    auto whole = [](const aeris::XML& element) {
        for (const char* name : {"width", "height", "x", "y", "selectedLayerIndex", "blendmode"}) {
            if (!element.hasAttribute(name)) continue;
            const double value = aeris::Value(element.attribute(name)).asNumber();
            if (std::isfinite(value) && value != std::floor(value)) return false;
        }
        return true;
    };
    if (!whole(image)) return false;
    for (const auto& layers : image.elements("layers"))
        for (const auto& layer : layers.elements())
            if (!whole(layer)) return false;
    return true;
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
    const auto opened = editor::app::QKProjectFile::read(std::span<const std::uint8_t>(data, size));
    if (opened.ok && numbersAreWhole(data, size)) {
        const std::size_t count = opened.data.layers.size();
        if (whole != count || packed != count || unpacked != count) std::abort();
    }
    return 0;
}
