#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBMenuTheme.h"

namespace aeris {
class DisplayObject;
class MovieClip;
class TextField;
}  // namespace aeris

namespace neb {

class NEBTheme;

// The framework's menu look, from the artwork clips "menuBarBackground", "menuBarItem"
// (faces hilite, disabled, selected with a textField each, and back) and "menuItem"
// (divider, the three faces each with textField, submenu, check and image, and back).
// Bar titles are their text width + titleWidthSpace wide; items text width +
// itemWidthSpace + the image container's width, itemHeight high (dividerItemHeight for
// a separator). A scrolled menu lays out only the rows in view; an item image is shown
// at most 12 high. Each entry keeps its clip in themeData ("clip"), the bar its
// background ("backClip"); a missing clip or child fails naming it before anything is
// made.
//
// Attributes: "barLeftOffset", "itemLeftOffset", "titleWidthSpace", "menuVertOffset",
// "itemWidthSpace", "itemHeight", "dividerItemHeight".
//
// A look of its own keeps this drawing and changes where the fonts come from
// (fontTheme), the font a face gets (setFaceFont) and what a row shows beyond it
// (placeItemFace).
class NEBDefaultMenuTheme : public NEBMenuTheme {
public:
    void readXML() override;

    double menuBarGetLeftOffset(const BarPtr& bar) override;
    double menuBarGetMenuTitleWidth(const BarPtr& bar, const BarEntryPtr& entry) override;
    void menuBarCreateItem(const BarPtr& bar, const BarEntryPtr& entry) override;
    void menuBarDeleteItem(const BarPtr& bar, const BarEntryPtr& entry) override;
    void menuBarInitGraphics(const BarPtr& bar) override;
    void menuBarDeleteGraphics(const BarPtr& bar) override;
    void menuBarRefreshGraphics(const BarPtr& bar, const std::string& reason) override;
    double menuGetVertOffset(const MenuPtr& menu) override;
    double menuGetItemHeight(const MenuPtr& menu, const EntryPtr& entry) override;
    double menuGetItemWidth(const MenuPtr& menu, const EntryPtr& entry) override;
    double menuGetItemLeftOffset(const MenuPtr& menu, const EntryPtr& entry) override;
    void menuCreateItem(const MenuPtr& menu, const EntryPtr& entry) override;
    void menuDeleteItem(const MenuPtr& menu, const EntryPtr& entry) override;
    void menuDeleteGraphics(const MenuPtr& menu) override;
    void menuRefreshGraphics(const MenuPtr& menu, const std::string& reason) override;

    std::string className() const override { return "NEBDefaultMenuTheme"; }

protected:
    // The theme whose fonts the faces get; none leaves the artwork's font.
    virtual std::shared_ptr<NEBTheme> fontTheme() const;
    // The font of one face's text field of a bar title (itemRow false) or a menu row: the
    // standard font.
    virtual void setFaceFont(NEBTheme& theme, aeris::TextField& field, double size, double alpha, bool itemRow);
    // Called for every row laid out, last: `face` is the face that shows the row, null for
    // a separator. Nothing here.
    virtual void placeItemFace(const EntryPtr& entry, const std::shared_ptr<aeris::MovieClip>& clip,
                               const std::shared_ptr<aeris::DisplayObject>& face);
    // Gives the three faces' text fields their fonts through fontTheme and setFaceFont.
    void setFaceFonts(const std::shared_ptr<aeris::MovieClip>& clip, bool itemRow);
    // Who a missing clip or child is reported for: the view and this look.
    std::string clipOwner(const NEBObject& view) const;

    double iLeftOffset = 10;
    double iLeftItemOffset = 20;
    double iTitleWidthSpace = 20;
    double iMenuVertOffset = 5;
    double iItemWidthSpace = 60;
    double iItemHeight = 18;
    double iDividerItemHeight = 8;
};

}  // namespace neb
