/*
 * Checks which parts of the "scrollBar" clip the default theme shows and where it puts them. bar()
 * makes a scroll bar of a given size, content, view and value and draws it; the tests then read
 * the parts of its horizontal or vertical half. The thumb is also compared with thumbGeometry(),
 * which the bar uses for hits, because the drawn thumb is larger than the area that can be hit.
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
#include "neb/controls/NEBScrollBar.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultScrollBarTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBViewClasses.h"
#include "support/TempDir.h"

namespace neb {
namespace {

// Scroll bars made in code on the "scrollBar" clip, with the default metrics.
class DefaultScrollBarThemeTest : public test::ClipThemeWorld {
protected:
    DefaultScrollBarThemeTest() : ClipThemeWorld({"scrollBar"}) { NEBObject::create<NEBDefaultScrollBarTheme>(); }

    // The value runs from 0 to the content less the view, so 400 and 100 give a range of 300. The
    // refresh comes last to draw all the settings together.
    std::shared_ptr<NEBScrollBar> bar(double width, double height, double content, double view, double value,
                                      bool enabled = true) {
        auto made = NEBObject::create<NEBScrollBar>();
        made->set_width(width);
        made->set_height(height);
        made->set_contentSize(content);
        made->set_viewSize(view);
        made->set_scrollValue(value);
        made->set_enabled(enabled);
        made->refreshGraphics();
        return made;
    }
};

TEST_F(DefaultScrollBarThemeTest, TheThumbIsDrawnWithItsMarginsAroundTheHitGeometry) {
    auto b = bar(200, 15, 400, 100, 150);
    EXPECT_TRUE(part(b, "horiz")->visible());
    EXPECT_FALSE(part(b, "vert")->visible());
    EXPECT_TRUE(part(b, "horiz.hilite")->visible());
    auto thumb = part(b, "horiz.hilite.thumb");
    // The track is 200 - 2 * 19 = 162 long, which leaves a thumb of 52 a travel of 110. The value
    // 150 is half of 300, so the thumb stands at 19 + 55 = 74.
    EXPECT_EQ(thumb->width(), 52);
    EXPECT_EQ(thumb->x(), 74);
    EXPECT_EQ(part(b, "horiz.hilite.back")->x(), 19);
    EXPECT_EQ(part(b, "horiz.hilite.back")->width(), 162);
    EXPECT_EQ(part(b, "horiz.hilite.backAll")->width(), 200);
    // The bar hits the thumb where it is drawn, less the margins.
    const auto geometry = b->thumbGeometry();
    // The drawn 52 less a margin of 8 at both ends; the hit area therefore starts at 74 + 8 = 82.
    EXPECT_EQ(geometry.length, 36);
    EXPECT_EQ(geometry.position, 55 + 8 + 19);
}

TEST_F(DefaultScrollBarThemeTest, FacesFollowActivity) {
    // The content just fits the view, so there is nothing to scroll: an enabled bar takes the
    // disabled face, without thumb or track.
    auto nothing = bar(15, 200, 100, 100, 0);
    EXPECT_TRUE(part(nothing, "vert")->visible()) << "as high as wide or higher: vertical";
    EXPECT_TRUE(part(nothing, "vert.disabled")->visible());
    EXPECT_FALSE(part(nothing, "vert.disabled.thumb")->visible());
    EXPECT_FALSE(part(nothing, "vert.disabled.back")->visible());
    EXPECT_TRUE(part(nothing, "vert.disabled.backAll")->visible());

    auto disabled = bar(15, 200, 400, 100, 0, false);
    EXPECT_TRUE(part(disabled, "vert.disabled")->visible());
    EXPECT_TRUE(part(disabled, "vert.disabled.thumb")->visible()) << "a disabled bar still shows its thumb";

    // Equal sides count as vertical.
    auto square = bar(20, 20, 400, 100, 0);
    EXPECT_TRUE(part(square, "vert")->visible());
}

TEST_F(DefaultScrollBarThemeTest, PressedArrowsShowAtTheEnds) {
    auto b = bar(200, 15, 400, 100, 150);
    // Nothing is pressed here, so both pressed looks stay hidden, though the second is already
    // placed at 200 - 17 = 183.
    EXPECT_FALSE(part(b, "horiz.hilite.button1")->visible());
    EXPECT_FALSE(part(b, "horiz.hilite.button2")->visible());
    EXPECT_EQ(part(b, "horiz.hilite.button2")->x(), 183);
}

}  // namespace
}  // namespace neb
