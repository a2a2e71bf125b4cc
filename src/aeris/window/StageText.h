#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/core/EventDispatcher.h"
#include "aeris/core/ListenerId.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

class Stage;
class TextField;

// The on-screen keyboard coming up or going away. On the desktop the keyboard is always
// there (its input method included), so StageText sends these when its field gains and
// loses the keyboard focus.
class SoftKeyboardEvent : public Event {
public:
    static constexpr const char* SOFT_KEYBOARD_ACTIVATE = "softKeyboardActivate";
    static constexpr const char* SOFT_KEYBOARD_ACTIVATING = "softKeyboardActivating";
    static constexpr const char* SOFT_KEYBOARD_DEACTIVATE = "softKeyboardDeactivate";

    explicit SoftKeyboardEvent(std::string type, std::string triggerType = "userTriggered")
        : Event(std::move(type), true, false), triggerType(std::move(triggerType)) {}
    std::string triggerType;

    std::shared_ptr<Event> clone() const override { return std::make_shared<SoftKeyboardEvent>(*this); }
    std::string className() const override { return "SoftKeyboardEvent"; }
};

struct StageTextInitOptions {
    bool multiline = false;
};

// A native text entry that floats above everything the stage shows, at a rectangle in
// stage pixels (viewPort). It edits with the runtime's input TextField (Pango layout,
// caret, selection, the keys and the clipboard of an input field; typed text and the
// input method's commits arrive as the window's text input), kept as the stage's topmost
// child while the entry has a stage. Nothing of it is drawn without a stage, while
// hidden or with an empty view port.
//
// Events, with this object as target: Event.CHANGE after every user edit (never for
// text set by code); KeyboardEvent KEY_DOWN / KEY_UP before the entry acts on the key
// (preventDefault keeps the entry from acting); FocusEvent FOCUS_IN / FOCUS_OUT and, with
// them, SoftKeyboardEvent ACTIVATE / DEACTIVATE as the entry gains and loses the keyboard
// focus (a press in it, assignFocus, Escape, another object taking the focus, losing
// the stage).
//
// displayAsPassword draws bullets and keeps the text off the clipboard; it applies at
// once, also to an entry already shown. restrict limits what the user enters, as for a
// TextField. returnKeyLabel, softKeyboardType, autoCapitalize and autoCorrect are kept for
// callers; the desktop keyboard has no use for them.
//
// Main thread only; held by std::shared_ptr. After dispose() the entry is off the stage
// and ignores setStage.
class StageText : public EventDispatcher {
public:
    static std::shared_ptr<StageText> create(const StageTextInitOptions& options = {});
    explicit StageText(const StageTextInitOptions& options);
    ~StageText() override;

    std::string className() const override { return "StageText"; }

    std::shared_ptr<Stage> stage() const { return stage_.lock(); }
    void setStage(const std::shared_ptr<Stage>& stage);
    const Rectangle& viewPort() const { return viewPort_; }
    // A view port of negative size is RangeError 2006.
    void setViewPort(const Rectangle& r);
    bool visible() const { return visible_; }
    void setVisible(bool v);

    std::string text() const;
    void setText(const std::string& text);
    bool editable() const { return editable_; }
    void setEditable(bool v);
    bool multiline() const { return multiline_; }
    bool displayAsPassword() const;
    void setDisplayAsPassword(bool v);
    const std::optional<std::string>& restrict() const;
    void setRestrict(const std::optional<std::string>& r);
    int maxChars() const;
    void setMaxChars(int n);

    const std::string& fontFamily() const { return fontFamily_; }
    void setFontFamily(const std::string& f);
    int fontSize() const { return fontSize_; }
    void setFontSize(int size);
    // "normal" or "bold".
    const std::string& fontWeight() const { return fontWeight_; }
    void setFontWeight(const std::string& w);
    uint32_t color() const { return color_; }
    void setColor(uint32_t rgb);

    const std::string& returnKeyLabel() const { return returnKeyLabel_; }
    void setReturnKeyLabel(const std::string& v) { returnKeyLabel_ = v; }
    const std::string& softKeyboardType() const { return softKeyboardType_; }
    void setSoftKeyboardType(const std::string& v) { softKeyboardType_ = v; }
    const std::string& autoCapitalize() const { return autoCapitalize_; }
    void setAutoCapitalize(const std::string& v) { autoCapitalize_ = v; }
    bool autoCorrect() const { return autoCorrect_; }
    void setAutoCorrect(bool v) { autoCorrect_ = v; }

    // Gives the entry the keyboard focus (nothing without a stage).
    void assignFocus();
    bool hasFocus() const;
    // Selects [begin, end), clamped to the text; the caret goes to end.
    void selectRange(int beginIndex, int endIndex);
    int selectionAnchorIndex() const;
    int selectionActiveIndex() const;
    void dispose();
    bool isDisposed() const { return disposed_; }

    // The field that shows and edits the text (tests look at it).
    const std::shared_ptr<TextField>& field() const { return field_; }

private:
    void applyFormat();
    void place();
    void attach(const std::shared_ptr<Stage>& stage);
    void detach();
    void keepOnTop();
    void onFieldChange();
    void onFieldKey(const std::shared_ptr<Event>& e);
    void onFieldFocus(const std::shared_ptr<Event>& e);

    std::shared_ptr<TextField> field_;
    std::weak_ptr<Stage> stage_;
    ListenerId addedListener_{};
    Rectangle viewPort_;
    bool visible_ = true;
    bool editable_ = true;
    bool multiline_ = false;
    bool disposed_ = false;
    bool listening_ = false;
    std::string fontFamily_ = "sans";
    int fontSize_ = 12;
    std::string fontWeight_ = "normal";
    uint32_t color_ = 0x000000;
    std::string returnKeyLabel_ = "default";
    std::string softKeyboardType_ = "default";
    std::string autoCapitalize_ = "none";
    bool autoCorrect_ = false;
};

}  // namespace aeris
