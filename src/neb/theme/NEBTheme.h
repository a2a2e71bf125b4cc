#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class TextField;
}

namespace neb {

// The theme proper: dark or light, the hilite colour, the font sizes and alphas every
// family of view themes uses, and the standard font. Each family of view themes (window,
// menu, button ...) has one live object, the one constructed last; the theme is the
// family of all families and is reached through get_instance().
//
// createTheme builds the whole set from the XML resource "theme": the root element names
// the theme class, each child a family object, all through the class registry, so an
// application swaps a family by registering its own class and naming it there.
class NEBTheme : public NEBMessageHandler {
public:
    NEBTheme();

    // cInstance: the theme constructed last; null before one exists.
    static std::shared_ptr<NEBTheme> get_instance() { return cInstance; }

    // Builds the theme objects from the element (null when the resources hold no theme):
    // with an element, its tree through the class registry; without, a default theme, a
    // default window theme, the default control and decor families whose classes are
    // bound, and a plain menu theme.
    static void createTheme(const aeris::XML& element);

    // Reads "darkTheme" (true only for the text "true"), "hiliteColor" (hexadecimal,
    // optional 0x) and builds one object per child element.
    void readXML() override;

    virtual bool get_isDarkTheme() const { return iIsDarkTheme; }
    // 0xRRGGBB.
    virtual std::int32_t get_hiliteColor() const { return iHiliteColor; }
    virtual double get_smallFontSize() const { return 9; }
    virtual double get_normalFontSize() const { return 10; }
    virtual double get_largeFontSize() const { return 12; }
    virtual double get_disabledFontAlpha() const { return 0.3; }
    virtual double get_hiliteFontAlpha() const { return 0.8; }
    virtual double get_selectedFontAlpha() const { return 0.9; }
    // Draws nothing here; concrete themes frame views.
    virtual void drawViewFrame(const std::shared_ptr<NEBObject>& view);
    // Gives a text field the standard font at a size and, unless alpha is -1, an alpha.
    // Does nothing here.
    virtual void setStandardFont(aeris::TextField& textField, double size, double alpha = -1);
    virtual bool get_standardFontIsEmbedded() const { return false; }
    virtual std::string getStandardFontName() const { return "Times"; }

    // Base 16 as the theme reads colours: an optional 0x, digits up to the first other
    // character, 0 when none; the value wraps to 32 bits.
    static std::int32_t parseHexColor(const std::string& text);

    // Binds the theme base and the family interfaces to their registry rows.
    static void defineClasses();

protected:
    void construct(const aeris::XML& xml) override;

    bool iIsDarkTheme = false;
    std::int32_t iHiliteColor = 0x7780CC;

private:
    static inline std::shared_ptr<NEBTheme> cInstance;
};

using NEBThemePtr = std::shared_ptr<NEBTheme>;

}  // namespace neb
