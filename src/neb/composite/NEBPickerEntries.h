#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "neb/application/NEBModule.h"
#include "neb/controls/NEBColorPickerInterface.h"
#include "neb/view/NEBMobileKeyboardInterface.h"
#include "neb/view/NEBView.h"

namespace neb {

class NEBDialog;
class NEBStateMessage;

// The colour picker's view ("colorview"), the main object of the module "nebColorView",
// and the entry points through which controls open it. This class holds the picker's
// state and its run; the grid's look (refreshGraphics, the colour text and preview) is
// the drawn picker's, which extends it.
//
// selectColor opens one picker at a time next to a point; while the opening finger is
// down doCurrentMouseTracking and doEndMouseTracking follow it over the grid, and lifting
// it on a cell ends the run with OK. Every end of a run, OK or not (Escape, the close box,
// a cancel button), tells the delegate once ("newcolor", "endcolor" or "nocolor"; any end
// but OK answers "endcolor" with the start colour), clears the open picker and deletes
// the module, so a picker opens again afterwards.
class NEBColorView : public NEBView, public NEBColorPickerInterface {
public:
    static constexpr const char* MODULE_NAME = "nebColorView";
    static constexpr const char* COLORVIEW_STATE = "colorviewstate";
    static constexpr const char* COLORVIEW_NEWCOLOR = "newcolor";
    static constexpr const char* COLORVIEW_ENDCOLOR = "endcolor";
    static constexpr const char* COLORVIEW_NOCOLOR = "nocolor";

    // The open picker; null when none is.
    static std::shared_ptr<NEBColorView> instance() { return cActiveView; }
    // False, doing nothing, while a picker is open. The point is in stage coordinates.
    // The null-reference error when the module or its colour view or dialog is missing.
    static bool selectColor(const NEBObjectPtr& delegate, const aeris::Point& point, bool supportsAlpha,
                            bool supportsNoColor, std::int32_t color, double alpha, const std::string& mode);
    static void resetClassState() { cActiveView = nullptr; }
    // Lets colour fields open this picker (NEBColorPickerInterface's selectColor).
    static void installEntryPoint();

    virtual std::shared_ptr<NEBDialog> dialog() const { return iDialog; }
    virtual void set_dialog(const std::shared_ptr<NEBDialog>& dialog) { iDialog = dialog; }
    virtual NEBObjectPtr get_delegate() const { return iDelegate; }
    virtual void set_delegate(const NEBObjectPtr& delegate) { iDelegate = delegate; }
    virtual const std::vector<std::int32_t>& get_colorArray() const { return iColorArray; }
    virtual void set_colorArray(const std::vector<std::int32_t>& colors) { iColorArray = colors; }
    virtual std::int32_t get_columns() const { return iColumns; }
    virtual std::int32_t get_colorIdx() const { return iColorIdx; }
    virtual std::int32_t get_hiliteIdx() const { return iHiliteIdx; }
    virtual bool get_noColorSelected() const { return iNoColorSelected; }
    virtual bool get_multiColorSelected() const { return iMultiColorSelected; }

    // Current and start colour alike; "none" and "multiple" set their flags; selects the
    // palette's cell of the colour, or none.
    virtual void setCurrentColor(std::int32_t color, double alpha, const std::string& mode);
    virtual void setSupportsAlpha(bool supports) { iSupportsAlpha = supports; }
    virtual void setSupportsNoColor(bool supports) { iSupportsNoColor = supports; }
    // The cell under a point of the draw container: cells are floor(width / columns)
    // square, row by row; -1 outside the grid or beyond the palette.
    virtual std::int32_t getColorIdxForPoint(const aeris::Point& point);
    virtual void updateColorText() {}
    virtual void updateColorPreview() {}

    std::int32_t get_colorValue() const override { return iCurrentColor; }
    double get_alphaValue() const override { return iCurrentAlpha; }
    void doCurrentMouseTracking(const aeris::Point& stagePoint) override;
    void doEndMouseTracking(const aeris::Point& stagePoint) override;

    // "columns", "colors" (comma-separated hexadecimal).
    void readXML() override;
    // The answer of the picker's run ("colorviewstate"), whatever its state.
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    std::string className() const override { return "NEBColorView"; }

protected:
    // Follows the point; with `always` the update runs even on the same cell.
    void trackPoint(const aeris::Point& stagePoint, bool always);
    void tellDelegate(const std::string& selector);

    std::int32_t iHiliteIdx = -1;
    std::int32_t iColorIdx = -1;
    std::int32_t iCurrentColor = 0;
    std::int32_t iStartColor = 0;
    double iCurrentAlpha = 1;
    double iStartAlpha = 1;
    bool iNoColorSelected = false;
    bool iStartNoColorSelected = false;
    bool iMultiColorSelected = false;
    bool iStartMultiColorSelected = false;
    bool iSupportsAlpha = false;
    bool iSupportsNoColor = false;
    std::int32_t iColumns = 8;
    std::vector<std::int32_t> iColorArray;
    NEBObjectPtr iDelegate;
    std::shared_ptr<NEBDialog> iDialog;

private:
    static inline std::shared_ptr<NEBColorView> cActiveView;
};

// The on-screen keyboard's module ("mobilekeyboard"), made from the module resource
// "nebMobileKeyboard" for one text. editText opens it; when the user is done (done) it
// sends its target the control message "NEBMobileKeyboardTextChange" with itself as
// sender, then closes: windows hidden, instance cleared, module deleted. A password
// text is flagged so that the keyboard's view masks it and keeps no copy of it.
class NEBMobileKeyboard : public NEBModule, public NEBMobileKeyboardInterface {
public:
    static constexpr const char* MODULE_NAME = "nebMobileKeyboard";
    static constexpr const char* SELECTOR_TEXT_CHANGED = "NEBMobileKeyboardTextChange";

    static bool active() { return NEBMobileKeyboardInterface::get_active(); }
    static std::shared_ptr<NEBMobileKeyboard> instance();
    // Opens a keyboard for the text; it does not look at active. The null-reference error
    // when the module is missing or is no keyboard.
    static void editText(const std::string& text, const NEBObjectPtr& target, bool password = false);

    virtual const std::string& get_text() const { return iText; }
    virtual void set_text(const std::string& text) { iText = text; }
    std::string get_keyboardText() const override { return iText; }
    virtual bool get_password() const { return iPassword; }
    virtual NEBObjectPtr get_target() const { return iTarget; }
    // Becomes the instance, remembers the target and shows its windows.
    virtual void setup(const std::string& text, const NEBObjectPtr& target, bool password);
    // Gives the target the text, then closes.
    virtual void done();
    virtual void close();

    std::shared_ptr<NEBWindow> getKeyboardWindow() override;

    std::string className() const override { return "NEBMobileKeyboard"; }

protected:
    std::string iText;
    bool iPassword = false;
    NEBObjectPtr iTarget;
};

}  // namespace neb
