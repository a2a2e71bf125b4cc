#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "neb/controls/NEBColorPickerInterface.h"
#include "neb/view/NEBView.h"

namespace aeris {
class Shape;
}  // namespace aeris

namespace neb {

class NEBButton;
class NEBColorField;
class NEBDialog;
class NEBSlider;
class NEBTextField;

// The colour picker: a grid of 21 x 12 cells (column 1 greys and six pure colours,
// columns 3-20 the 216 web-safe colours, columns 0 and 2 black) in a dialog with
// companions found by id: "alphaslider", "alphatext" and "colortext" (text fields),
// "alphalabel" (any view), "nocolorbutton", "dialog", "colorpreview". A missing companion
// is skipped, never dereferenced.
//
// Pressing, dragging or hovering over the grid previews the cell under the pointer;
// leaving the view restores the opening state. Finishing (release, end of an alpha drag,
// a typed colour, the no-colour button) reports exactly once to the delegate, with the
// view as sender: "nocolor" when no colour is chosen, "newcolor" when the colour or alpha
// differs from the opening one or a plain colour replaces an opening "none" or
// "multiple", else "endcolor"; then it stops the dialog with "responseOk". A dialog that
// ends any other way (Escape) reports nothing and frees the picker, so it opens again.
class NEBColorView : public NEBView, public NEBColorPickerInterface {
public:
    static constexpr const char* COLORVIEW_STATE = "colorviewstate";
    static constexpr const char* COLORVIEW_NEWCOLOR = "newcolor";
    static constexpr const char* COLORVIEW_ENDCOLOR = "endcolor";
    static constexpr const char* COLORVIEW_NOCOLOR = "nocolor";

    NEBColorView();
    ~NEBColorView() override;

    // A lower-case CSS colour name, or hexadecimal digits (optional sign, 0x or #); three
    // digits are the short form (F80 is 0xFF8800). Anything else gives 0.
    static std::int32_t getColorFromString(const std::string& text);
    // Six upper-case hexadecimal digits.
    static std::string getColorStringValue(std::int32_t color);
    // The name table: 142 names and their colours.
    static const std::vector<std::pair<const char*, std::int32_t>>& colorTable();
    static std::shared_ptr<NEBColorView> get_instance() { return cActiveView.lock(); }
    static void set_activeView(const std::shared_ptr<NEBColorView>& view) { cActiveView = view; }

    std::shared_ptr<NEBDialog> get_dialog() const { return iDialog.lock(); }
    std::int32_t get_colorValue() const override { return iCurrentColor; }
    double get_alphaValue() const override { return iCurrentAlpha; }
    bool get_noColorSelected() const { return iNoColorSelected; }
    bool get_multiColorSelected() const { return iMultiColorSelected; }
    std::int32_t get_colorIdx() const { return iColorIdx; }
    const std::shared_ptr<aeris::Shape>& get_foregroundShape() const { return iForegroundShape; }

    virtual void setDelegate(const std::shared_ptr<NEBMessageHandler>& delegate) { iDelegate = delegate; }
    virtual void setSupportsAlpha(bool supports);
    virtual void setSupportsNoColor(bool supports);
    virtual void setupColorArray();
    virtual void updateColorPreview();
    virtual void updateColorText();
    virtual void setColorIdx(std::int32_t index);
    void doCurrentMouseTracking(const aeris::Point& stagePoint) override;
    void doEndMouseTracking(const aeris::Point& stagePoint) override;
    // mode: "none", "multiple" or anything else for a plain colour.
    virtual void setCurrentColor(std::int32_t color, double alpha, const std::string& mode);
    virtual std::int32_t getColorForIndex(std::int32_t index) const;
    virtual std::int32_t getColorIdxForPoint(const aeris::Point& point) const;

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

    std::string className() const override { return "NEBColorView"; }

protected:
    void construct(const aeris::XML& xml) override;
    double cellSize() const;
    // Selects the cell under a view point when it is another one, then redraws.
    void preview(const aeris::Point& point);
    void refreshAll();
    void showAlpha();
    void finish();
    // Tells the delegate once; the answer by the rules above.
    void report();

    std::weak_ptr<NEBSlider> iAlphaSlider;
    std::weak_ptr<NEBView> iAlphaLabel;
    std::weak_ptr<NEBTextField> iAlphaTextField;
    std::weak_ptr<NEBTextField> iColorTextField;
    std::weak_ptr<NEBButton> iNoColorButton;
    std::weak_ptr<NEBDialog> iDialog;
    std::weak_ptr<NEBColorField> iColorPreview;
    std::weak_ptr<NEBMessageHandler> iDelegate;
    std::int32_t iHiliteIdx = -1;
    std::int32_t iColorIdx = -1;
    std::int32_t iCurrentColor = 0;
    double iCurrentAlpha = 1;
    std::int32_t iStartColor = 0;
    double iStartAlpha = 1;
    bool iStartNoColorSelected = false;
    bool iStartMultiColorSelected = false;
    std::vector<std::int32_t> iColorArray;
    std::shared_ptr<aeris::Shape> iBackgroundShape;
    std::shared_ptr<aeris::Shape> iForegroundShape;
    bool iSupportsAlpha = true;
    bool iSupportsNoColor = true;
    bool iNoColorSelected = false;
    bool iMultiColorSelected = false;
    std::int32_t iColumnCount = 21;
    std::int32_t iRowCount = 12;
    bool iReported = false;

    static inline std::weak_ptr<NEBColorView> cActiveView;
};

}  // namespace neb
