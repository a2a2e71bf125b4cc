#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Rectangle.h"
#include "neb/composite/NEBPickerEntries.h"
#include "neb/view/NEBView.h"

namespace aeris {
class DisplayObject;
class MovieClip;
class Sprite;
class TextField;
}  // namespace aeris

namespace neb {

class NEBMobileKeyboardView;

// The keyboard module the framework's resource "nebMobileKeyboard" makes (registered for
// "mobilekeyboard"): on top of the module's run it lays its window over the workspace
// inside the dock margins, sets up its view (attribute "view") with the text, and hides
// the touch cursor while it is open.
class NEBMobileKeyboardPanel : public NEBMobileKeyboard {
public:
    std::shared_ptr<NEBMobileKeyboardView> get_view() const { return iView.lock(); }

    void postCreate() override;
    void setup(const std::string& text, const NEBObjectPtr& target, bool password) override;
    void close() override;

    std::string className() const override { return "NEBMobileKeyboardPanel"; }

private:
    std::weak_ptr<NEBMobileKeyboardView> iView;
};

// The keys and the edited text. The layout (an XML resource, "layout" attribute, by
// default "nebMobileKeyboardLayout") holds decks of keys in a 200 x 200 unit square that
// is stretched over the lower half; the upper half shows the text with its caret or
// selection. Keys act on press, OK and Cancel on release (wherever it happens). Decks: 0
// letters, 1 numbers, 2 more; "numberToggle" shows 1, "alphaToggle" 0, "deckToggle"
// 0 -> 1 -> 2 -> 1. Shift is one-shot: typing, space, delete and "numberToggle" end it.
// Drawn from the artwork: "NEBMobileKeyboardClip" (text area "top", key area "bottom",
// the text "textfield", caret or selection "selection") and one "NEBMobileKeyboardKey"
// per key (its "back" at frame 2 while pressed, its "title", its "icon" at the frame of
// its key type).
class NEBMobileKeyboardView : public NEBView {
public:
    static constexpr const char* KEY_TYPE_ALPHA = "alpha";
    static constexpr const char* KEY_TYPE_CODE = "code";
    static constexpr const char* KEY_TYPE_OK = "ok";
    static constexpr const char* KEY_TYPE_CANCEL = "cancel";
    static constexpr const char* KEY_TYPE_DELETE = "delete";
    static constexpr const char* KEY_TYPE_SPACE = "space";
    static constexpr const char* KEY_TYPE_SHIFT = "shift";
    static constexpr const char* KEY_TYPE_NUMBERTOGGLE = "numberToggle";
    static constexpr const char* KEY_TYPE_ALPHATOGGLE = "alphaToggle";
    static constexpr const char* KEY_TYPE_DECKTOGGLE = "deckToggle";

    // The frame of a key's icon for its type (1 for letters, space and unknown types); the
    // icon's frame labelled "shiftOn" marks shift while it is on.
    static int iconFrameFor(const std::string& type);

    struct Key {
        aeris::Rectangle realRect;
        aeris::Rectangle rect;
        std::string type;
        std::string text;
        std::shared_ptr<aeris::MovieClip> clip;
        std::shared_ptr<aeris::MovieClip> back;
        std::shared_ptr<aeris::TextField> title;
        std::shared_ptr<aeris::MovieClip> icon;
        bool pressed = false;
    };
    struct Deck {
        std::shared_ptr<aeris::Sprite> sprite;
        std::vector<std::shared_ptr<Key>> keys;
    };

    std::shared_ptr<NEBMobileKeyboard> get_module() const { return iModule.lock(); }
    void set_module(const std::shared_ptr<NEBMobileKeyboard>& module) { iModule = module; }
    std::string get_text() const;
    std::int32_t get_selectionStart() const { return iSelectionStart; }
    std::int32_t get_selectionEnd() const { return iSelectionEnd; }
    std::int32_t get_currentDeck() const { return iCurrentDeck; }
    std::int32_t get_shiftState() const { return iShiftState; }
    const std::vector<Deck>& get_keyInfos() const { return iKeyInfos; }
    const std::shared_ptr<aeris::TextField>& get_textField() const { return iTextField; }
    const std::shared_ptr<aeris::DisplayObject>& get_selection() const { return iSelection; }
    const std::shared_ptr<aeris::MovieClip>& get_clip() const { return iClip; }

    void postCreate() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    virtual void setup(const std::string& text, bool password = false);
    virtual void buildKeys();
    virtual void updateKeys();
    virtual void updateSelection();
    virtual std::shared_ptr<Key> getKeyForPoint(const aeris::Point& point) const;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    virtual void processKey(const std::shared_ptr<Key>& key);
    virtual void insertKey(const std::string& text);
    virtual void deleteSelection();
    virtual void toggleShift(std::int32_t state);

    std::string className() const override { return "NEBMobileKeyboardView"; }

protected:
    void showDeck(std::int32_t deck);
    void drawKey(Key& key);
    void showText();

    std::weak_ptr<NEBMobileKeyboard> iModule;
    std::u16string iText;
    std::int32_t iSelectionStart = 0;
    std::int32_t iSelectionEnd = 0;
    std::vector<Deck> iKeyInfos;
    std::int32_t iCurrentDeck = 0;
    std::shared_ptr<Key> iTrackKey;
    std::int32_t iShiftState = 0;
    bool iPassword = false;
    std::shared_ptr<aeris::MovieClip> iClip;
    std::shared_ptr<aeris::DisplayObject> iTop;
    std::shared_ptr<aeris::DisplayObject> iBottom;
    std::shared_ptr<aeris::TextField> iTextField;
    std::shared_ptr<aeris::DisplayObject> iSelection;
};

}  // namespace neb
