#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <random>

#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKModel.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "support/PixelWords.h"
#include "support/TempDir.h"
#include "utils/QKTempFileBag.h"

namespace editor::app::test {

using extension::BitmapDataPtr;
using extension::ByteArrayPtr;

// A facade that fails its `failAt`-th native call (1-based; 0 fails none) without doing
// anything, as a full disk or a lost temporary area would.
template <class Base>
class FaultyFacade : public Base {
public:
    static std::shared_ptr<FaultyFacade> make(int failAt) {
        auto f = std::shared_ptr<FaultyFacade>(new FaultyFacade());
        f->failAt = failAt;
        return f;
    }
    int failAt = 0;
    int calls = 0;

    ByteArrayPtr lz4Compress(const BitmapDataPtr& b) override { return fails() ? nullptr : Base::lz4Compress(b); }
    bool lz4Uncompress(const ByteArrayPtr& a, const BitmapDataPtr& b) override {
        return !fails() && Base::lz4Uncompress(a, b);
    }
    bool bitmapFileCreateEmpty(const std::string& p, std::uint32_t w, std::uint32_t h, std::uint32_t c) override {
        return !fails() && Base::bitmapFileCreateEmpty(p, w, h, c);
    }
    bool bitmapFileCreateFromBitmapData(const std::string& p, const BitmapDataPtr& b) override {
        return !fails() && Base::bitmapFileCreateFromBitmapData(p, b);
    }
    bool bitmapFileWrite(const std::string& p, const BitmapDataPtr& b, const aeris::Rectangle& r,
                         const aeris::Point& at) override {
        return !fails() && Base::bitmapFileWrite(p, b, r, at);
    }
    bool bitmapFileRead(const std::string& p, const BitmapDataPtr& b, const aeris::Rectangle& r,
                        const aeris::Point& at) override {
        return !fails() && Base::bitmapFileRead(p, b, r, at);
    }
    bool bitmapFileResample(const std::string& p, const BitmapDataPtr& b, const aeris::Rectangle& f,
                            const aeris::Rectangle& t) override {
        return !fails() && Base::bitmapFileResample(p, b, f, t);
    }
    bool bitmapDataResample(const BitmapDataPtr& s, const BitmapDataPtr& t, const aeris::Rectangle& f,
                            const aeris::Rectangle& r) override {
        return !fails() && Base::bitmapDataResample(s, t, f, r);
    }

private:
    FaultyFacade() = default;
    bool fails() { return ++calls == failAt; }
};

// The real extension, the device or the plain facade, and a private temporary area.
class BigDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        extension::QKNEUtils::resetForTesting();
    }
    void TearDown() override { extension::QKNEUtils::resetForTesting(); }

    static std::vector<std::uint32_t> words(const aeris::BitmapData& b) { return lumora::test::wordsOf(b); }
    // Valid premultiplied words at random.
    static BitmapDataPtr pattern(int w, int h, unsigned seed) {
        std::mt19937 rng(seed);
        auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t a = rng() % 256;
                auto c = [&] { return a == 0 ? 0u : std::uint32_t(rng() % (a + 1)); };
                b->row(y)[x] = a << 24 | c() << 16 | c() << 8 | c();
            }
        b->markChanged();
        return b;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir_;
    utils::QKTempFileBag::InstanceScope bag_{utils::QKTempFileBag::create(dir_.path().string())};
    extension::QKExtensionWrapper::InstanceScope facade_{nullptr};
    std::shared_ptr<extension::QKExtensionWrapper> device_ = extension::QKDeviceExtensionWrapper::create();
};

// The layers `from` to `to` (visible ones only, unless `hiddenToo`), each locked and drawn in
// turn over a clear picture of the document's size: what a flatten of them must equal.
inline std::shared_ptr<aeris::BitmapData> layersDrawnInTurn(const QKModel& model, std::size_t from = 0,
                                                            std::size_t to = std::numeric_limits<std::size_t>::max(),
                                                            bool hiddenToo = false) {
    auto out = std::make_shared<aeris::BitmapData>(model.width(), model.height(), true, 0);
    const auto& layers = model.layerList();
    for (std::size_t i = from; i < std::min(to, layers.size()); ++i) {
        const auto& layer = layers[i];
        if (!hiddenToo && !layer->visible()) continue;
        auto p = layer->lockBigBitmapData();
        const char* blend = QKLayer::blendModeFlarion(layer->blendMode());
        out->draw(p, std::nullopt, aeris::ColorTransform(1, 1, 1, layer->alpha()), blend ? blend : "");
        layer->unlockBigBitmapData(false);
    }
    return out;
}

}  // namespace editor::app::test
