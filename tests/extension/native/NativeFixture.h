#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Value.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/LumoraExtension.h"

namespace extension::native::test {

// The "utils" context of the real extension over real runtime bitmaps.
class UtilsContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        registerLumoraExtension();
        utils_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "utils");
        ASSERT_TRUE(utils_);
    }

    template <class... A>
    aeris::Value call(const std::string& name, A&&... args) {
        return utils_->call(name, std::forward<A>(args)...);
    }

    static aeris::Value rect(double x, double y, double w, double h) {
        return aeris::Value::map({{"x", x}, {"y", y}, {"width", w}, {"height", h}});
    }
    static aeris::Value point(double x, double y) { return aeris::Value::map({{"x", x}, {"y", y}}); }

    // A bitmap holding these native words, row by row.
    static std::shared_ptr<aeris::BitmapData> bitmap(int w, int h, const std::vector<std::uint32_t>& words = {}) {
        auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                b->row(y)[x] = i < words.size() ? words[i] : 0;
            }
        b->markChanged();
        return b;
    }
    static std::vector<std::uint32_t> words(const aeris::BitmapData& b) {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < b.height(); ++y) out.insert(out.end(), b.row(y), b.row(y) + b.width());
        return out;
    }
    static std::shared_ptr<aeris::ByteArray> bytes(const std::vector<std::uint8_t>& content) {
        auto a = std::make_shared<aeris::ByteArray>();
        for (auto b : content) a->writeByte(b);
        a->setPosition(0);
        return a;
    }
    static std::vector<std::uint8_t> content(const aeris::ByteArray& a) {
        return std::vector<std::uint8_t>(a.data(), a.data() + a.length());
    }

    // Every valid premultiplied word shape: each (alpha, colour ≤ alpha) pair appears in
    // each channel.
    static std::vector<std::uint32_t> everyValidWord() {
        std::vector<std::uint32_t> out;
        for (std::uint32_t a = 0; a < 256; ++a)
            for (std::uint32_t c = 0; c <= a; ++c)
                out.push_back(a << 24 | c << 16 | ((a - c) << 8) | (c * 7 % (a + 1)));
        return out;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    std::shared_ptr<aeris::ExtensionContext> utils_;
};

}  // namespace extension::native::test
