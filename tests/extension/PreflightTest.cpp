#include <gtest/gtest.h>

#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "extension/QKBigDataExtension.h"
#include "extension/QKPreflightResult.h"
#include "extension/native/LumoraExtension.h"

using namespace extension;
using aeris::Rectangle;

TEST(QKPreflightResult, ReadsTheNativeText) {
    QKPreflightResult r;
    EXPECT_TRUE(r.setFromString("12|3|0,0,9,9|0,0,19,19|20,0,39,19|0,0,39,19"));
    EXPECT_EQ(r.longestRunLength(), 12u);
    EXPECT_EQ(r.numRuns(), 3u);
    EXPECT_EQ(r.rectFullyOpaque(), Rectangle(0, 0, 10, 10));
    EXPECT_EQ(r.rectNotFullyOpaque(), Rectangle(0, 0, 20, 20));
    EXPECT_EQ(r.rectFullyTransparent(), Rectangle(20, 0, 20, 20));
    EXPECT_EQ(r.rectNotFullyTransparent(), Rectangle(0, 0, 40, 20));

    EXPECT_TRUE(r.setFromString("1|2|3|4|5"));
    EXPECT_EQ(r.longestRunLength(), 12u);
    EXPECT_TRUE(r.setFromString("x|7||1,1,0,0|||extra"));
    EXPECT_EQ(r.longestRunLength(), 0u);
    EXPECT_EQ(r.numRuns(), 7u);
    EXPECT_FALSE(r.rectNotFullyOpaque());
}

TEST(QKPreflightResult, RectangleTexts) {
    EXPECT_FALSE(QKPreflightResult::rectFromString("5,0,4,0"));
    EXPECT_FALSE(QKPreflightResult::rectFromString("1,2,3"));
    EXPECT_FALSE(QKPreflightResult::rectFromString("1,a,3,4"));
    EXPECT_EQ(QKPreflightResult::rectFromString("1,2,3,4,5"), Rectangle(1, 2, 3, 3));
    EXPECT_EQ(QKPreflightResult::rectToString(std::nullopt), "");
}

TEST(QKPreflightResult, TextReadsBackAsTheSameResult) {
    QKPreflightResult fresh;
    EXPECT_EQ(fresh.toString(), "0|0||||");
    QKPreflightResult r;
    r.setFromString("12|3|0,0,9,9|5,6,19,19|20,0,39,19|0,0,39,19");
    QKPreflightResult copy;
    copy.setFromString(r.toString());
    EXPECT_EQ(copy.toString(), r.toString());
    EXPECT_EQ(copy.rectNotFullyOpaque(), Rectangle(5, 6, 15, 14));
}

TEST(QKBigDataExtension, OwnsItsContextAndScansThroughIt) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    extension::native::registerLumoraExtension();
    QKPreflightResult::registerNativeClass();
    auto bitmap = std::make_shared<aeris::BitmapData>(4, 4, true, 0x00000000u);
    bitmap->setPixel32(1, 2, 0xFF0000FFu);
    auto big = QKBigDataExtension::create();
    ASSERT_TRUE(big->isValid());
    EXPECT_NE(big->context(), QKBigDataExtension::create()->context());
    const auto scan = big->preflight(bitmap);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->longestRunLength(), 9u);
    EXPECT_EQ(scan->numRuns(), 3u);
    EXPECT_EQ(scan->rectFullyOpaque(), Rectangle(1, 2, 1, 1));
    EXPECT_EQ(scan->rectNotFullyOpaque(), Rectangle(0, 0, 4, 4));
    EXPECT_EQ(scan->rectFullyTransparent(), Rectangle(0, 0, 4, 4));
    EXPECT_EQ(scan->rectNotFullyTransparent(), Rectangle(1, 2, 1, 1));
    EXPECT_FALSE(big->preflight(bitmap, Rectangle(3, 0, 2, 1)));  // reaches outside
    big->dispose();
    EXPECT_FALSE(big->isValid());
    EXPECT_FALSE(big->preflight(bitmap));

    aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
    auto missing = QKBigDataExtension::create();
    EXPECT_FALSE(missing->isValid());
    EXPECT_FALSE(missing->preflight(bitmap, Rectangle(0, 0, 1, 1)));
    extension::native::registerLumoraExtension();
}
