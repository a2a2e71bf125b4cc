/*
 * These tests build a text field in code, let the theme attach its clip, and read the parts inside
 * that clip by dotted paths. The clip holds two complete looks, "hilite" for an enabled field and
 * "disabled" for a disabled one, each with its own text field and background. A refresh copies the
 * control's state into the clip, so a test sets properties first, refreshes, and then looks.
 */
#include <gtest/gtest.h>

#include "ClipThemeWorld.h"

#include <memory>
#include <string>

#include "aeris/text/TextField.h"
#include "neb/controls/NEBTextField.h"
#include "neb/theme/default/NEBDefaultTextFieldTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"

namespace neb {
namespace {

// Text fields made in code on the "textField" clip of the application's artwork.
class DefaultTextFieldThemeTest : public test::ClipThemeWorld {
protected:
    DefaultTextFieldThemeTest() : ClipThemeWorld({"textField"}) {
        theme = NEBObject::create<NEBDefaultTextFieldTheme>();
    }

    std::shared_ptr<NEBTextField> control(double width, double height) {
        auto made = NEBObject::create<NEBTextField>();
        made->set_width(width);
        made->set_height(height);
        made->refreshGraphics();
        return made;
    }
    static std::shared_ptr<aeris::TextField> field(const std::shared_ptr<NEBTextField>& view, const char* path) {
        return std::dynamic_pointer_cast<aeris::TextField>(part(view, path));
    }

    std::shared_ptr<NEBDefaultTextFieldTheme> theme;
};

TEST_F(DefaultTextFieldThemeTest, BothLooksTakeTextFlagsAndSizes) {
    auto f = control(100, 22);
    f->set_text("abc");
    f->set_displayAsPassword(true);
    f->set_multiline(true);
    f->refreshGraphics();
    // Both looks are checked although one of them is hidden, since a later switch of the enabled
    // state must find its text and flags in place.
    for (const char* path : {"hilite.textField", "disabled.textField"}) {
        SCOPED_TRACE(path);
        auto t = field(f, path);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text(), "abc");
        EXPECT_TRUE(t->displayAsPassword());
        EXPECT_TRUE(t->multiline());
        // The inner field is 4 narrower than the control, 100 - 4 = 96, while its height is the
        // control's full 22.
        EXPECT_EQ(t->width(), 96);
        EXPECT_EQ(t->height(), 22);
    }
    for (const char* path : {"hilite.back", "disabled.back"}) {
        EXPECT_EQ(part(f, path)->width(), 100) << path;
        EXPECT_EQ(part(f, path)->height(), 22) << path;
    }
    EXPECT_EQ(theme->getTextField(f), field(f, "hilite.textField"));
}

TEST_F(DefaultTextFieldThemeTest, DisablingSwitchesTheLookAndTheField) {
    auto f = control(100, 22);
    f->set_enabled(false);
    f->refreshGraphics();
    EXPECT_FALSE(part(f, "hilite")->visible());
    EXPECT_TRUE(part(f, "disabled")->visible());
    // The field the theme hands out changes with the enabled state, so a caller must not keep the
    // pointer across a switch.
    EXPECT_EQ(theme->getTextField(f), field(f, "disabled.textField"));
}

TEST_F(DefaultTextFieldThemeTest, DeletingLeavesNoThemeData) {
    auto f = control(100, 22);
    f->deleteGraphics();
    EXPECT_TRUE(f->get_themeData().isNull());
    EXPECT_EQ(f->get_drawContainer()->numChildren(), 0);
}

}  // namespace
}  // namespace neb
