#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "neb/composite/NEBPickerEntries.h"

namespace aeris {
class Shape;
}  // namespace aeris

namespace neb {

class NEBButton;
class NEBColorField;
class NEBSlider;
class NEBText;
class NEBTextField;

// The drawn colour picker on the picker's run (NEBColorView): a grid of 21 x 12 cells
// (column 1 greys and six pure colours, columns 3-20 the 216 web-safe colours, columns 0
// and 2 black) with companions found by id: "alphaslider", "alphatext" (a static text),
// "colortext" (a text field), "alphalabel" (any view), "nocolorbutton", "colorpreview"
// and "dialog". A missing companion is skipped, never dereferenced. Registered for
// "colorview".
//
// Pressing, dragging or hovering over the grid previews the cell under the pointer;
// leaving the view restores the opening state. A release on the grid, the end of an alpha
// drag, a typed colour or the no-colour button end the run with OK, and the run tells the
// delegate. Opening in "none" or "multiple" frames no cell, and choosing a colour from
// there answers "newcolor" even when it is the start colour's value.
class NEBColorGridView : public NEBColorView {
public:
    // A lower-case CSS colour name, or hexadecimal digits (optional sign, 0x or #); three
    // digits are the short form (F80 is 0xFF8800). Anything else gives 0.
    static std::int32_t getColorFromString(const std::string& text);
    // Six upper-case hexadecimal digits.
    static std::string getColorStringValue(std::int32_t color);
    // The name table: 142 names and their colours.
    static const std::vector<std::pair<const char*, std::int32_t>>& colorTable();

    const std::shared_ptr<aeris::Shape>& get_foregroundShape() const { return iForegroundShape; }

    void setSupportsAlpha(bool supports) override;
    void setSupportsNoColor(bool supports) override;
    virtual void setupColorArray();
    void updateColorPreview() override;
    void updateColorText() override;
    virtual void setColorIdx(std::int32_t index);
    void setCurrentColor(std::int32_t color, double alpha, const std::string& mode) override;
    virtual std::int32_t getColorForIndex(std::int32_t index) const;

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseEnter() override {}
    void mouseMove(const aeris::Point& point) override;
    void mouseExit() override;

    std::string className() const override { return "NEBColorGridView"; }

protected:
    void construct(const aeris::XML& xml) override;
    double cellSize() const;
    // Selects the cell under a view point when it is another one, then redraws.
    void preview(const aeris::Point& point);
    void refreshAll();
    void showAlpha();
    // Ends the run with OK; the run tells the delegate.
    void finish();

    std::weak_ptr<NEBSlider> iAlphaSlider;
    std::weak_ptr<NEBView> iAlphaLabel;
    std::weak_ptr<NEBText> iAlphaTextField;
    std::weak_ptr<NEBTextField> iColorTextField;
    std::weak_ptr<NEBButton> iNoColorButton;
    std::weak_ptr<NEBColorField> iColorPreview;
    std::shared_ptr<aeris::Shape> iBackgroundShape;
    std::shared_ptr<aeris::Shape> iForegroundShape;
    std::int32_t iRowCount = 12;
};

}  // namespace neb
