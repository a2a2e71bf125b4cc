/*
 * Pins down the URL, text, GUID, angle, rounding and mouse helpers of NEBCoreUtils, mostly with
 * tables of input and expected result walked by one loop. Small subclasses of the framework, text
 * field and cursor interfaces give fixed answers, so the expected values can be worked out by
 * hand. The framework and cursor objects are installed through a static set_instance, which is
 * state shared by the whole test program. Each test or fixture that installs one sets it back to
 * nullptr, because other cases depend on no instance being present.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>

#include "aeris/core/Errors.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/window/Mouse.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NEBMobileCursorInterface.h"
#include "neb/core/NEBTextFieldInterface.h"

namespace neb {
namespace {

class FixedFramework : public NEBFrameworkInterface {
public:
    std::string get_language() const override { return "de_DE"; }
    std::string get_themeName() const override { return "dark"; }
};

// Installs the framework before each test and removes it afterwards. The removal matters to
// ConcatURLWithoutFrameworkTest, which expects a throw when no framework is set.
class WithFramework : public ::testing::Test {
protected:
    void SetUp() override { NEBFrameworkInterface::set_instance(std::make_shared<FixedFramework>()); }
    void TearDown() override { NEBFrameworkInterface::set_instance(nullptr); }
};

using ConcatURLTest = WithFramework;

TEST_F(ConcatURLTest, JoinsBaseAndPath) {
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"resource/", "strings_LANGUAGE.txt", "resource/strings_de_DE.txt"},
        {"resource/", "LANGUAGE/LANGUAGE.xml", "resource/de_DE/LANGUAGE.xml"},
        {"resource/", "THEME/LANGUAGE/a.xml", "resource/dark/de_DE/a.xml"},
        {"ftp://h/dir/file.xml", "img.png", "ftp://h/dir/img.png"},
        {"ftp://h/a/b/", "../c.png", "ftp://h/a/c.png"},
        {"resource/", "https://cdn.example/x.png", "https://cdn.example/x.png"},
        {"ftp://h/", "ftp://other/y", "ftp://other/y"},
        {"resource/", "HTTP://h/x", "resource/HTTP:/h/x"},
        {"a//b/", "c", "a/b/c"},
        {"", "x", "x"},
        {"dir", "x", "x"},
        {"../a/", "b", "../a/b"},
        {"a/", "../../b", "../b"},
        {"/a/", "b", "//a/b"},
        {"/x/", "../b", "//b"},
        {"/", "../b", "/b"},
        {"file:///a/", "b", "file://a/b"},
        {"a/b/", "./c", "a/b/./c"},
        {"resource/", "", "resource/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        EXPECT_EQ(NEBCoreUtils::concatURL(c.base, c.path), c.expected);
    }
}

TEST(ConcatURLWithoutFrameworkTest, PlaceholdersNeedTheFramework) {
    EXPECT_EQ(NEBCoreUtils::concatURL("res/", "plain.xml"), "res/plain.xml");
    // The path holds a placeholder, so the language has to be asked from a framework that is not
    // there. The plain path above never needs it.
    EXPECT_THROW(NEBCoreUtils::concatURL("res/", "LANGUAGE.xml"), aeris::TypeError);
}

// Every character (code point) is 10 pixels wide.
class FixedWidthField : public NEBTextFieldInterface {
public:
    explicit FixedWidthField(std::string text) : text_(std::move(text)) {}
    std::string get_text() const override { return text_; }
    // Counts writes made after construction, so a test can tell an untouched field from one that
    // was assigned the same text again.
    void set_text(const std::string& text) override {
        text_ = text;
        ++assignments;
    }
    double get_textWidth() const override {
        double width = 0;
        for (unsigned char c : text_) {
            // UTF-8 continuation bytes have the form 10xxxxxx and add no width, so the two bytes
            // C3 A4 measure 10 and not 20.
            if ((c & 0xC0) != 0x80) width += 10;
        }
        return width;
    }
    int assignments = 0;

private:
    std::string text_;
};

TEST(TruncateTextTest, ShortensToFitWithEllipsis) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* text;
        double width;
        bool changed;
        const char* expected;
    };
    // The usable room is width - 5. For 60 that is 55, enough for five characters, so two letters
    // and the three dots remain; 65 leaves 60 and fits six. At 34.9 the room is 29.9, less than
    // the 30 that "..." needs, so the text becomes empty. NaN makes every comparison false and
    // leaves the text alone, while the empty text in width 3 still reports a change, as 0 is more
    // than -2.
    const Case cases[] = {
        {"abc", 35, false, "abc"},  // measures exactly width - 5
        {"abc", 34.9, true, ""},
        {"abcdefghij", 60, true, "ab..."},
        {"abcdefghij", 65, true, "abc..."},
        {"abcdefghij", 75, true, "abcd..."},
        {"abcdef", 20, true, ""},  // not even "..." fits
        {"abc", -1, true, ""},
        {"abc", nan, false, "abc"},
        {"", 3, true, ""},
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 60, true, "\xC3\xA4\xC3\xB6..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
        FixedWidthField field(c.text);
        EXPECT_EQ(NEBCoreUtils::truncateText(field, c.width), c.changed);
        EXPECT_EQ(field.get_text(), c.expected);
        // A text that fits must not be written back at all, not even with the same value.
        if (!c.changed) {
            EXPECT_EQ(field.assignments, 0);
        }
    }
}

TEST(CreateGUIDTest, FormIsUpperHexInGroupsAndEveryDigitIsRandom) {
    std::set<std::string> seen;
    std::set<std::string> timeParts;
    for (int i = 0; i < 200; ++i) {
        std::string guid = NEBCoreUtils::createGUID();
        // An assertion that ends the test, since the index checks and the substr below rely on the
        // full length.
        ASSERT_EQ(guid.size(), 36u);
        for (std::size_t p = 0; p < guid.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                EXPECT_EQ(guid[p], '-') << guid;
            } else {
                EXPECT_TRUE((guid[p] >= '0' && guid[p] <= '9') || (guid[p] >= 'A' && guid[p] <= 'F')) << guid;
            }
        }
        seen.insert(guid);
        // Takes the first 8 of the 12 digits in the last group. If they came from a clock, GUIDs
        // made this close together would share most of them.
        timeParts.insert(guid.substr(24, 8));
    }
    EXPECT_EQ(seen.size(), 200u);
    // Made within a few milliseconds, yet the last group carries no clock reading.
    EXPECT_GT(timeParts.size(), 190u);
}

TEST(AngleTest, AngleFromPointCoversEveryQuadrant) {
    const double pi = std::numbers::pi;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y, expected;
    };
    // Results run from -pi/2 up to 3*pi/2, not from -pi to pi: for negative x, pi is added to
    // atan(y/x), so (-1, -1) gives pi/4 + pi = 5*pi/4. With x equal to 0 there is no quotient, and
    // whatever is not below zero, NaN included, yields pi/2.
    const Case cases[] = {
        {0, -1, -pi / 2}, {0, 1, pi / 2}, {0, 0, pi / 2},       {0, nan, pi / 2},    {1, 1, pi / 4},
        {1, -1, -pi / 4}, {-1, 0, pi},    {-1, -1, 5 * pi / 4}, {-1, 1, 3 * pi / 4}, {-2, 0.5, pi - std::atan(0.25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_DOUBLE_EQ(NEBCoreUtils::angleFromPoint(c.x, c.y), c.expected);
    }
    struct P {
        double x, y;
    };
    // The overload for a point takes any type with x and y members, shown here with a local
    // struct.
    EXPECT_DOUBLE_EQ(NEBCoreUtils::angleFromPoint(P{-1, -1}), 5 * pi / 4);
    EXPECT_TRUE(std::isnan(NEBCoreUtils::angleFromPoint(nan, 1)));
}

TEST(AngleTest, DegreesRadiansAndRounding) {
    const double pi = std::numbers::pi;
    EXPECT_DOUBLE_EQ(NEBCoreUtils::RAD(180), pi);
    EXPECT_DOUBLE_EQ(NEBCoreUtils::RAD(-90), -pi / 2);
    EXPECT_DOUBLE_EQ(NEBCoreUtils::DEG(pi / 2), 90);
    EXPECT_DOUBLE_EQ(NEBCoreUtils::DEG(NEBCoreUtils::RAD(37.5)), 37.5);
    struct Case {
        double value, decimals, expected;
    };
    // Halves go towards positive infinity, so -2.5 becomes -2 but -2.51 becomes -3. Negative
    // decimals round left of the point: 1234.5678 with -2 is scaled to 12.345678, rounded to 12
    // and scaled back to 1200.
    const Case cases[] = {
        {2.345, 1, 2.3}, {2.35, 1, 2.4}, {-2.5, 0, -2}, {-2.51, 0, -3}, {1234.5678, -2, 1200}, {0.125, 2, 0.13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " to " + std::to_string(c.decimals));
        EXPECT_DOUBLE_EQ(NEBCoreUtils::round(c.value, c.decimals), c.expected);
    }
}

class ParkedCursor : public NEBMobileCursorInterface {
public:
    aeris::Point get_touchCursorPos() const override { return {150, 60}; }
    void updateCursorSprite() override { ++updates; }
    int updates = 0;
};

TEST(MousePosTest, TouchCursorTipReplacesThePointerWhenOneExists) {
    auto stage = aeris::Stage::create(200, 100);
    auto target = std::make_shared<aeris::Sprite>();
    target->setX(50);
    target->setY(20);
    target->setScaleX(2);
    target->setScaleY(2);
    stage->addChild(target);
    stage->mouseMove(70, 40);
    // The stage position is brought into the target's own coordinates: (70 - 50) / 2 = 10 and (40
    // - 20) / 2 = 10.
    EXPECT_EQ(NEBCoreUtils::getMousePos(*target), aeris::Point(10, 10));

    NEBMobileCursorInterface::set_instance(std::make_shared<ParkedCursor>());
    // The pointer has not moved, but the cursor's point (150, 60) is now converted instead: (150 -
    // 50) / 2 = 50 and (60 - 20) / 2 = 20.
    EXPECT_EQ(NEBCoreUtils::getMousePos(*target), aeris::Point(50, 20));
    NEBMobileCursorInterface::set_instance(nullptr);
}

TEST(ShowMouseTest, TouchCursorDecidesItsOwnVisibility) {
    NEBCoreUtils::showMouse(false);
    EXPECT_TRUE(aeris::Mouse::isHidden());
    // Also leaves the system pointer visible, which the check after the touch cursor is installed
    // starts from.
    NEBCoreUtils::showMouse(true);
    EXPECT_FALSE(aeris::Mouse::isHidden());

    auto cursor = std::make_shared<ParkedCursor>();
    NEBMobileCursorInterface::set_instance(cursor);
    NEBCoreUtils::showMouse(false);
    EXPECT_FALSE(aeris::Mouse::isHidden()) << "the system pointer is left alone";
    EXPECT_EQ(cursor->updates, 1);
    NEBMobileCursorInterface::set_instance(nullptr);
}

}  // namespace
}  // namespace neb
