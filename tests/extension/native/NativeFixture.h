/*
 * Lets a test call the natives of the extension's "utils" context by name and compare their
 * results as plain data. Setup makes the context, call() hands its arguments on to it, and the
 * static helpers turn numbers and vectors into runtime objects and back, so that pixels and bytes
 * can be stated as literals.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Value.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/NativeGeometry.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/LumoraExtension.h"
#include "support/PixelWords.h"

namespace extension::native::test {

// The "utils" context of the real extension over real runtime bitmaps.
class UtilsContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        registerLumoraExtension();
        utils_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "utils");
        // A fatal failure in SetUp makes gtest skip the test body, so call() never runs on a null
        // context.
        ASSERT_TRUE(utils_);
    }

    template <class... A>
    aeris::Value call(const std::string& name, A&&... args) {
        return utils_->call(name, std::forward<A>(args)...);
    }

    // As the facade hands them over: the runtime's geometry objects.
    static aeris::Value rect(double x, double y, double w, double h) {
        return aeris::Value(std::make_shared<aeris::RectangleObject>(aeris::Rectangle(x, y, w, h)));
    }
    static aeris::Value point(double x, double y) {
        return aeris::Value(std::make_shared<aeris::PointObject>(aeris::Point(x, y)));
    }

    static std::shared_ptr<aeris::BitmapData> bitmap(int w, int h, const std::vector<std::uint32_t>& words = {}) {
        return lumora::test::bitmapOfWords(w, h, words);
    }
    static std::vector<std::uint32_t> words(const aeris::BitmapData& b) { return lumora::test::wordsOf(b); }
    static std::shared_ptr<aeris::ByteArray> bytes(const std::vector<std::uint8_t>& content) {
        auto a = std::make_shared<aeris::ByteArray>();
        for (auto b : content) a->writeByte(b);
        // Writing left the position at the end. Natives that read from the position, such as
        // setPixelsEx, must find it at the first byte.
        a->setPosition(0);
        return a;
    }
    static std::vector<std::uint8_t> content(const aeris::ByteArray& a) {
        return std::vector<std::uint8_t>(a.data(), a.data() + a.length());
    }

    static std::vector<std::uint32_t> everyValidWord() { return lumora::test::everyValidWord(); }

    // Declared before the context: members are destroyed in reverse order, so the context goes
    // while the loop's scope still stands.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    std::shared_ptr<aeris::ExtensionContext> utils_;
};

}  // namespace extension::native::test
