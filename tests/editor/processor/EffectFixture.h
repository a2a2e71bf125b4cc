#pragma once

// Pictures, comparisons and the document set-up of the tests that run effects on Mesa.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShaderReference.h"
#include "ShaderTestSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/BigDataFixture.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/resource/NEBLocale.h"
#include "support/PixelWords.h"
#include "utils/QKDebugOutput.h"

namespace editor::processor::test {

// An asymmetric picture: gradients at different rates per channel and axis, a band of
// partial alpha (with fully transparent pixels) in the top rows, a hard edge at x = 700.
inline std::shared_ptr<aeris::BitmapData> fixture(int w, int h) {
    auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t a = y < h / 4 ? std::uint32_t((x * 5 + y * 17) % 256) : 255;
            std::uint32_t r = std::uint32_t((x * 3 + y * 5) % 256), g = std::uint32_t((x / 4 + y * 3) % 256);
            std::uint32_t bl = std::uint32_t(255 - (x * 7 / 3 + y) % 256);
            if (x >= 700 && x < 760) r = g = bl = (y % 8 < 4) ? 20 : 235;
            auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            b->row(y)[x] = a << 24 | pm(r) << 16 | pm(g) << 8 | pm(bl);
        }
    b->markChanged();
    return b;
}

inline Image imageOf(const aeris::BitmapData& b) { return Image{b.width(), b.height(), lumora::test::wordsOf(b)}; }

// The largest difference of any channel, with where it is.
inline std::string worst(const Image& a, const Image& b, int* most) {
    *most = 0;
    std::string where;
    for (std::size_t i = 0; i < a.words.size(); ++i)
        for (int s = 0; s < 32; s += 8) {
            const int d = std::abs(int((a.words[i] >> s) & 255) - int((b.words[i] >> s) & 255));
            if (d > *most) {
                *most = d;
                where = "at (" + std::to_string(i % std::size_t(a.width)) + ", " +
                        std::to_string(i / std::size_t(a.width)) + ")";
            }
        }
    return where;
}

// ((255 - m) below + m above) / 255 per channel, m the mask's alpha.
inline Image blend(const Image& below, const Image& above, const Image& mask) {
    Image out = below;
    for (std::size_t i = 0; i < out.words.size(); ++i) {
        const std::uint32_t m = mask.words[i] >> 24;
        std::uint32_t w = 0;
        for (int s = 0; s < 32; s += 8) {
            const std::uint32_t l = (below.words[i] >> s) & 255, e = (above.words[i] >> s) & 255;
            w |= ((l * (255 - m) + e * m) / 255) << s;
        }
        out.words[i] = w;
    }
    return out;
}

// The facade of a system without the extension.
class NoExtension : public extension::QKExtensionWrapper {
public:
    NoExtension() = default;
};

// The values of one uniform a command sequence sets; empty when it sets none.
inline std::vector<float> uniformOf(const extension::QKGLCommandSequence& seq, const std::string& wanted) {
    const auto& bytes = *seq.sequence();
    std::size_t at = 0;
    auto u32 = [&] {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    };
    std::vector<float> found;
    while (at < bytes.length()) {
        const std::uint32_t op = u32();
        if (op != 1 && op != 2) break;
        std::string name(reinterpret_cast<const char*>(bytes.data() + at));
        at += (name.size() + 4) / 4 * 4;
        std::vector<float> values;
        std::uint32_t n = 1;
        if (op == 2) {
            u32();  // components
            n = u32();
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            float v = 0;
            std::memcpy(&v, bytes.data() + at, 4);
            at += 4;
            values.push_back(v);
        }
        if (name == wanted) found = values;
    }
    return found;
}

// A feathered selection: nothing in the left eighth, rising over the next quarter, all
// beyond, so that one run shows the layer, the blend and the plain effect.
inline void featheredSelection(app::QKModel& model) {
    auto mask = model.selection()->bitmapData();
    const int w = mask->width();
    for (int y = 0; y < mask->height(); ++y)
        for (int x = 0; x < mask->width(); ++x)
            mask->row(y)[x] = std::uint32_t(std::clamp((x - w / 8) * 255 / (w / 4), 0, 255)) << 24 | 0xFFFFFF;
    mask->markChanged();
    model.selection()->update();
}

// The real extension on Mesa, the shipped shader library, a processor manager and the
// debug lines written meanwhile.
class EffectTest : public app::test::BigDataTest {
protected:
    void SetUp() override {
        BigDataTest::SetUp();
        utils::QKDebugOutput::setHook([this](const std::string& line) { log.push_back(line); });
        for (const auto& entry : std::filesystem::directory_iterator(shaderFolder())) {
            if (entry.path().extension() != ".glsl" && entry.path().extension() != ".gsa") continue;
            auto s = neb::NEBObject::createWithXML<TextSource>(aeris::XML::parse("<shaderSource/>"));
            s->setText(readFile(entry.path()));
        }
        shaders = neb::NEBObject::create<QKShaderManager>();
        shaders->postCreate();
        manager = neb::NEBObject::create<QKImageProcessorManager>();
    }
    void TearDown() override {
        utils::QKDebugOutput::setHook(nullptr);
        BigDataTest::TearDown();
    }

    // A document of one layer holding the pixels (the layer keeps them).
    std::shared_ptr<app::QKModel> document(const std::shared_ptr<aeris::BitmapData>& pixels) {
        auto model = app::QKModel::create();
        model->setSize(pixels->width(), pixels->height());
        model->setupModel();
        auto layer = app::QKLayer::createLayerWithSize(pixels->width(), pixels->height(), pixels);
        model->layerManager()->insertLayer(layer, 0);
        model->layerManager()->doSelectLayer(layer);
        return model;
    }

    // The current layer's full pixels.
    static Image layerImage(app::QKModel& model) {
        auto layer = model.layerManager()->currentLayer();
        const Image out = imageOf(*layer->lockBigBitmapData());
        layer->unlockBigBitmapData(false);
        return out;
    }

    static std::shared_ptr<aeris::BitmapData> layerCopyOf(app::QKModel& model) {
        auto layer = model.layerManager()->currentLayer();
        auto copy = layer->lockBigBitmapData()->clone();
        layer->unlockBigBitmapData(false);
        return copy;
    }

    // Frames on the virtual clock until done.
    void runFrames(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) loop_.loop()->advance(50);
    }

    aeris::ClassState::Scope classState_;
    std::shared_ptr<neb::NEBLocale> locale_ = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<QKShaderManager> shaders;
    std::shared_ptr<QKImageProcessorManager> manager;
    std::vector<std::string> log;
};

}  // namespace editor::processor::test
