#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Rectangle.h"
#include "neb/controls/NEBTextField.h"
#include "ui/QKNumberFieldInterface.h"

namespace aeris {
class MovieClip;
class TextField;
}  // namespace aeris

namespace ui {

class QKBaseContainerView;
class QKBasePanelModule;

// The text rules of the number keypad ("numberKeyboardModule"), shared by the number
// field and the keypad handler: the keys "Key0" to "Key9", "KeyDot", "KeyMinus",
// "KeyClear", "KeyDel" and the close key "KeyCloseqkblue", sent as "keyClicked".
struct QKNumberKeys {
    static constexpr const char* MODULE_ID = "numberKeyboardModule";
    static constexpr const char* SELECTOR_KEY = "keyClicked";
    static constexpr const char* KEY_CLOSE = "KeyCloseqkblue";
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    // The text after a key, or nothing when the key does not edit it (the close key,
    // unknown ids, "KeyDel" on an empty text).
    static std::optional<std::string> apply(const std::string& text, const std::string& key,
                                            const std::string& separator, bool firstKey);
    static std::string addDigit(const std::string& text, const std::string& digit, bool firstKey);
    // The bounds, swapped when given the wrong way round; NaN is no bound. A NaN value
    // gives the lower bound, else the upper one.
    static double clampValue(double value, double minValue, double maxValue);
    // The shortest plain decimal text with a dot.
    static std::string plain(double value);
    // The leading number of a text with a dot (a trailing dot ignored); NaN for none.
    static double leadingNumber(const std::string& text);
    static bool digitsValid(int digits) { return digits >= 0 && digits <= 20; }
    // The open keypad's dot key shows the separator it types.
    static void showSeparator(const std::shared_ptr<QKBasePanelModule>& panel, const std::string& separator);
};

// The text field's own get_text answers a reference; panels read the text through the
// interface by value, which this step in between gives them.
class QKNumberFieldText : public QKNumberFieldInterface {
public:
    std::string get_text() const final { return numberText(); }

protected:
    virtual std::string numberText() const = 0;
};

// The numeric field of the panels: shows its text and unit in a three-state skin and
// takes digits only from the application's number keypad, which a tap opens beside it
// (right or left in landscape, above or below in portrait). However the keypad closes,
// the text is clamped to the range and formatted before the lost-focus message goes out;
// text that is no number keeps the last number the field held.
class QKNumberField : public neb::NEBTextField, public QKNumberFieldText {
public:
    // Landscape fields whose right edge lies beyond this (times the zoom) open the keypad
    // to their left; portrait fields whose top lies above PORTRAIT_EDGE open it below.
    static constexpr double LANDSCAPE_EDGE = 240;
    static constexpr double PORTRAIT_EDGE = 340;
    // The keypad's size (resource/ui/keypad.xml) and what it keeps from the field (its arrow
    // and gap) and from the container's edge, in units.
    static constexpr double KEYPAD_WIDTH = 278, KEYPAD_HEIGHT = 230, KEYPAD_GAP = 30;
    // The side the keypad of a field at `field` opens on in `area` (both stage pixels, the
    // container's box, `zoom` pixels a unit): the side the edges above choose where the keypad
    // fits there, else the side with more room: opened where it had no room, it was pushed
    // back over the field it types into (crop's W at 1280 x 800).
    static int keypadSide(const aeris::Rectangle& field, const aeris::Rectangle& area, double zoom);

    using NEBTextField::get_text;
    void set_text(const std::string& text) override { NEBTextField::set_text(text); }
    virtual std::shared_ptr<QKBaseContainerView> get_containerView() const { return iContainerView.lock(); }
    void set_containerView(const std::shared_ptr<QKBaseContainerView>& container) override {
        iContainerView = container;
    }
    virtual std::shared_ptr<QKBasePanelModule> get_parentPanel() const { return iParentPanel.lock(); }
    virtual void set_parentPanel(const std::shared_ptr<QKBasePanelModule>& panel) { iParentPanel = panel; }
    virtual const std::string& get_unitString() const { return iUnitString; }
    void set_unitString(const std::string& unit) override { iUnitString = unit; }
    virtual double get_minValue() const { return iMinValue; }
    void set_minValue(double value) override { iMinValue = value; }
    virtual double get_maxValue() const { return iMaxValue; }
    void set_maxValue(double value) override { iMaxValue = value; }
    virtual int get_clampDigits() const { return iClampDigits; }
    void set_clampDigits(int digits) override { iClampDigits = digits; }
    std::shared_ptr<QKBasePanelModule> get_panel() const { return iPanel.lock(); }
    static bool get_dontSend() { return cDontSend; }
    static void set_dontSend(bool dontSend) { cDontSend = dontSend; }

    virtual double clampValue(double value) const;
    virtual bool isClampDigitsValid() const { return QKNumberKeys::digitsValid(iClampDigits); }
    virtual std::string toUIString(double value) const;
    void clamp() override { clamp(true); }
    virtual void clamp(bool redraw);
    virtual void setupPanel(const std::shared_ptr<QKBasePanelModule>& panel);
    virtual void closePanel(const std::shared_ptr<QKBasePanelModule>& panel);
    virtual void addDigit(const std::string& digit);
    virtual void processKey(const std::string& key);
    std::shared_ptr<aeris::MovieClip> clip() const;

    void readXML() override;
    void postCreate() override;
    bool keyEvent(const std::shared_ptr<neb::NEBEventMessage>& message) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void changeFocus(bool focus) override;
    void setupTextField(const std::shared_ptr<aeris::TextField>& field) override;
    void clearTextField(const std::shared_ptr<aeris::TextField>&) override {}
    std::string className() const override { return "QKNumberField"; }

protected:
    std::string numberText() const override { return iText; }
    void closeKeypad();

    std::weak_ptr<QKBasePanelModule> iPanel;
    std::weak_ptr<QKBasePanelModule> iParentPanel;
    std::weak_ptr<QKBaseContainerView> iContainerView;
    std::string iUnitString;
    bool iIsBlack = false;
    double iMinValue = QKNumberKeys::NaN;
    double iMaxValue = QKNumberKeys::NaN;
    int iClampDigits = -1;
    bool iIsFirstKey = false;
    // The last number the text held: what a text that is no number falls back to.
    double iLastValue = QKNumberKeys::NaN;
    static inline bool cDontSend = false;
};

// The application's one keypad for controls without a text field of their own: opened
// with a value, a target, a stage point and a range [min, max, decimals], it reports each
// edit ("QKKeyboardValueChangedSelector") and, on closing with a changed text, the result
// ("QKKeyboardValueFinalChangedSelector"). However it closes, the text is brought into
// the range first; `getValue` never answers NaN (a text that is no number gives the
// value the keypad opened with).
class QKNumberKeyboardHandler : public neb::NEBMessageHandler {
public:
    static constexpr const char* KEYBOARD_VALUE_CHANGED_SELECTOR = "QKKeyboardValueChangedSelector";
    static constexpr const char* KEYBOARD_VALUE_FINAL_CHANGED_SELECTOR = "QKKeyboardValueFinalChangedSelector";
    static constexpr double PORTRAIT_EDGE = 260;

    virtual std::shared_ptr<QKBaseContainerView> get_containerView() const { return iContainerView.lock(); }
    virtual void set_containerView(const std::shared_ptr<QKBaseContainerView>& c) { iContainerView = c; }
    virtual std::shared_ptr<QKBasePanelModule> get_parentPanel() const { return iParentPanel.lock(); }
    virtual void set_parentPanel(const std::shared_ptr<QKBasePanelModule>& p) { iParentPanel = p; }
    virtual double get_minValue() const { return iMinValue; }
    virtual void set_minValue(double v) { iMinValue = v; }
    virtual double get_maxValue() const { return iMaxValue; }
    virtual void set_maxValue(double v) { iMaxValue = v; }
    virtual int get_clampDigits() const { return iClampDigits; }
    virtual void set_clampDigits(int d) { iClampDigits = d; }
    const std::string& get_text() const { return iText; }
    std::shared_ptr<QKBasePanelModule> get_panel() const { return iPanel.lock(); }

    virtual double getValue(bool clamp = false) const;
    virtual void openKeyboard(double value, const neb::NEBObjectPtr& target, const std::optional<aeris::Point>& position,
                              const std::shared_ptr<QKBaseContainerView>& containerView,
                              const std::shared_ptr<QKBasePanelModule>& parentPanel,
                              const std::optional<std::vector<double>>& range);
    virtual double clampValue(double value) const;
    virtual bool isClampDigitsValid() const { return QKNumberKeys::digitsValid(iClampDigits); }
    virtual std::string toUIString(double value) const;
    virtual void clamp(bool notify = false);
    virtual void setupPanel(const std::shared_ptr<QKBasePanelModule>& panel);
    virtual void closePanel(const std::shared_ptr<QKBasePanelModule>& panel);
    virtual void addDigit(const std::string& digit);
    virtual void processKey(const std::string& key);
    virtual void valueHasChanged(bool final = false);

    void readXML() override { NEBObject::readXML(); }
    void postCreate() override {}
    bool keyEvent(const std::shared_ptr<neb::NEBEventMessage>& message) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string className() const override { return "QKNumberKeyboardHandler"; }

    static std::shared_ptr<QKNumberKeyboardHandler> get_instance() { return cInstance; }
    static bool get_dontSend() { return cDontSend; }
    static void set_dontSend(bool dontSend) { cDontSend = dontSend; }
    static void openNumberKeyboard(double value, const neb::NEBObjectPtr& target,
                                   const std::optional<aeris::Point>& position,
                                   const std::shared_ptr<QKBaseContainerView>& containerView,
                                   const std::shared_ptr<QKBasePanelModule>& parentPanel,
                                   const std::optional<std::vector<double>>& range = std::nullopt);
    static void resetForTesting() { cInstance = nullptr; cDontSend = false; }

protected:
    neb::NEBObjectPtr iDelegate;
    std::weak_ptr<QKBasePanelModule> iPanel;
    std::weak_ptr<QKBasePanelModule> iParentPanel;
    std::weak_ptr<QKBaseContainerView> iContainerView;
    std::string iText;
    std::string iStartText;
    double iStartValue = 0;
    double iMinValue = 0;
    double iMaxValue = 100;
    int iClampDigits = 0;
    bool iIsFirstKey = false;
    static inline bool cDontSend = false;
    static inline std::shared_ptr<QKNumberKeyboardHandler> cInstance;
};

}  // namespace ui
