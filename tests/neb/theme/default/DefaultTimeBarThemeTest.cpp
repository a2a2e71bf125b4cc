/*
 * A time bar is built on its clip and the widths and visibility of its parts are read after a
 * refresh. The filled part is the value's share of the bar's width less the margin on both sides.
 * A full refresh settles which parts show, and REFRESH_BARSIZE asks for the filled width alone,
 * which matters for a disabled bar.
 */
#include <gtest/gtest.h>

#include "ClipThemeWorld.h"

#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/theme/default/NEBDefaultTimeBarTheme.h"
#include "neb/view/NEBViewClasses.h"
#include "support/TempDir.h"

namespace neb {
namespace {

// Time bars 200 wide on the "timeBar" clip, with a margin of 5.
class DefaultTimeBarThemeTest : public test::ClipThemeWorld {
protected:
    DefaultTimeBarThemeTest() : ClipThemeWorld({"timeBar"}) {
        // The returned pointer is not kept. The bars find this theme, and with it the margin of 5,
        // without being handed it.
        NEBObject::createWithXML<NEBDefaultTimeBarTheme>(
            aeris::XML::parse(R"(<timeBarThemeDefault timeBarMargin="5"/>)"));
    }

    std::shared_ptr<NEBTimeBar> bar(double value, bool enabled = true) {
        auto made = NEBObject::create<NEBTimeBar>();
        made->set_width(200);
        made->set_maxValue(100);
        made->set_timeBarValue(value);
        made->set_enabled(enabled);
        made->refreshGraphics();
        return made;
    }
};

TEST_F(DefaultTimeBarThemeTest, TheFilledWidthIsTheValuesShareOfTheInsetBar) {
    // The room inside is 200 - 2 * 5 = 190. A value of 25 out of 100 gives 47.5, cut to 47. Values
    // beyond the range are held at its ends, so 150 fills 190 and -5 gives 0.
    const struct { double value, width; } cases[] = {{25, 47}, {0, 0}, {100, 190}, {150, 190}, {-5, 0}};
    for (const auto& c : cases) {
        auto b = bar(c.value);
        EXPECT_EQ(part(b, "bar")->width(), c.width) << c.value;
        EXPECT_EQ(part(b, "back")->width(), 200);
    }
    // No range: empty, never NaN.
    auto flat = bar(25);
    flat->set_maxValue(0);
    flat->refreshGraphics(NEBTimeBar::REFRESH_BARSIZE);
    EXPECT_EQ(part(flat, "bar")->width(), 0);
    // Zero is the delicate width: no factor applied to a current width of 0 leads back to 47, so
    // the width has to be set anew from the value.
    flat->set_maxValue(100);
    flat->refreshGraphics(NEBTimeBar::REFRESH_BARSIZE);
    EXPECT_EQ(part(flat, "bar")->width(), 47) << "a bar emptied once grows again";
}

TEST_F(DefaultTimeBarThemeTest, ADisabledBarShowsOnlyItsDisabledBackground) {
    auto b = bar(25, false);
    EXPECT_TRUE(part(b, "backdisabled")->visible());
    EXPECT_FALSE(part(b, "back")->visible());
    EXPECT_FALSE(part(b, "bar")->visible());
    const double before = part(b, "bar")->width();
    b->set_timeBarValue(50);
    b->refreshGraphics();
    EXPECT_EQ(part(b, "bar")->width(), before) << "a full refresh leaves the hidden width";
    b->refreshGraphics(NEBTimeBar::REFRESH_BARSIZE);
    // Asked for by its flag, the width is worked out even while the bar is hidden: half of 190 is
    // 95.
    EXPECT_EQ(part(b, "bar")->width(), 95);
}

TEST_F(DefaultTimeBarThemeTest, AMarginThatIsNoNumberKeepsTheDefault) {
    // The new theme does not inherit the fixture's margin of 5, and "wide" is dropped in favour of
    // 0. No bar is needed to ask for the margin.
    auto theme = NEBObject::createWithXML<NEBDefaultTimeBarTheme>(
        aeris::XML::parse(R"(<timeBarThemeDefault timeBarMargin="wide"/>)"));
    EXPECT_EQ(theme->getTimeBarMargin(nullptr), 0);
}

}  // namespace
}  // namespace neb
