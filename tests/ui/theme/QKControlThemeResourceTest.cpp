// The control families as the theme resource builds them: each element name of the
// class table makes its theme, which becomes its family's instance with the element's
// attributes.

#include <gtest/gtest.h>

#include <memory>

#include "QKThemeWorld.h"
#include "neb/core/NEBClasses.h"
#include "neb/theme/NEBButtonTheme.h"
#include "neb/theme/NEBPopupTheme.h"
#include "neb/theme/NEBScrollBarTheme.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/theme/NEBTheme.h"
#include "ui/theme/QKButtonTheme.h"
#include "ui/theme/QKLevelSlider.h"
#include "ui/theme/QKLevelSliderTheme.h"
#include "ui/theme/QKPopupTheme.h"
#include "ui/theme/QKScrollBarTheme.h"
#include "ui/theme/QKSliderTheme.h"

namespace ui::test {
namespace {

// Builds a theme from a small resource in memory, then asks each family's theme class for its
// current instance. A cast to the application's type shows that the element made the right class,
// and reading a margin or button size back shows that the element's attributes reached it. The
// base class gets an empty list.
class QKControlThemeResourceTest : public QKThemeWorld {
protected:
    QKControlThemeResourceTest() : QKThemeWorld({}) {}
};

TEST_F(QKControlThemeResourceTest, TheThemeResourceMakesEachFamilyItsInstance) {
    neb::NEBClasses::consolidateClasses();  // as the framework does at start-up
    neb::NEBTheme::createTheme(aeris::XML::parse(R"(<qktheme>
        <qkbuttontheme/>
        <qkslidertheme thumbMargin="6"/>
        <qklevelslidertheme thumbMargin="3" verticalThumbMargin="9"/>
        <qkpopuptheme/>
        <qkscrollbartheme buttonSize="24"/>
    </qktheme>)"));
    EXPECT_TRUE(std::dynamic_pointer_cast<QKTheme>(neb::NEBTheme::get_instance()));
    EXPECT_TRUE(std::dynamic_pointer_cast<QKButtonTheme>(neb::NEBButtonTheme::get_instance()));
    EXPECT_TRUE(std::dynamic_pointer_cast<QKPopupTheme>(neb::NEBPopupTheme::get_instance()));
    auto slider = std::dynamic_pointer_cast<QKSliderTheme>(neb::NEBSliderTheme::get_instance());
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_TRUE(slider);
    // No slider is passed, so the 6 can only come from the element's thumbMargin.
    EXPECT_EQ(slider->getThumbMargin(nullptr), 6);
    auto bar = std::dynamic_pointer_cast<QKScrollBarTheme>(neb::NEBScrollBarTheme::get_instance());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->getButtonSize(nullptr), 24);
    auto level = QKLevelSliderTheme::instance();
    ASSERT_TRUE(level);
    // At 20 by 90 the slider is taller than wide, so the level theme answers with
    // verticalThumbMargin, 9, and not with thumbMargin, 3. The 90 by 20 one below must not count
    // as vertical.
    auto upright = neb::NEBObject::createWithXML<QKLevelSlider>(aeris::XML::parse(R"(<s width="20" height="90"/>)"));
    EXPECT_EQ(level->getThumbMargin(upright), 9);
    EXPECT_EQ(neb::NEBObject::createWithXML<QKLevelSlider>(aeris::XML::parse(R"(<s width="90" height="20"/>)"))
                  ->get_isVertical(),
              false);
}

}  // namespace
}  // namespace ui::test
