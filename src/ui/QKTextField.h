#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aeris/window/StageText.h"
#include "neb/controls/NEBControl.h"

namespace aeris {
class MovieClip;
class Stage;
}  // namespace aeris

namespace ui {

// The touch text entry ("qktextfield"): the frame, focus ring and clear button are the
// artwork clip "mediaTextField" on the display list, the text itself is edited in the
// runtime's native entry (aeris::StageText) floating above the stage at a view port kept
// on the frame. The entry is on the stage while the field is shown and off it while
// hidden, cancelled, or while a panel transition runs (the panel passes the container's
// transition notices on).
//
// Reports to its target (control state none): its own selector on every user edit,
// "clickIn"/"clickOut" as the entry gains and loses focus, "changeReturn" for the return
// key (also when disabled), "clearHitStart"/"clearHitEnd" around a tap on the shown clear
// button, after which the text is empty and the field takes the focus again unless the
// target set `skipRefocus`. A disabled field reports nothing else.
//
// Styles by view id: "qkgrey" uses the clips "focusGrey"/"clearGrey"; "qkblue" shows
// "normal" at frame 2 while focused and hides it otherwise. The text is light in every style.
class QKTextField : public neb::NEBControl {
public:
    static constexpr const char* RETURN_KEY_LABEL_DEFAULT = "default";
    static constexpr const char* RETURN_KEY_LABEL_DONE = "done";
    static constexpr const char* RETURN_KEY_LABEL_GO = "go";
    static constexpr const char* RETURN_KEY_LABEL_NEXT = "next";
    static constexpr const char* RETURN_KEY_LABEL_SEARCH = "search";
    static constexpr const char* SOFT_KEYBOARD_TYPE_DEFAULT = "default";
    static constexpr const char* SOFT_KEYBOARD_TYPE_CONTACT = "contact";
    static constexpr const char* SOFT_KEYBOARD_TYPE_EMAIL = "email";
    static constexpr const char* SOFT_KEYBOARD_TYPE_NUMBER = "number";
    static constexpr const char* SOFT_KEYBOARD_TYPE_PUNCTUATION = "punctuation";
    static constexpr const char* SOFT_KEYBOARD_TYPE_URL = "url";
    static constexpr const char* CHANGE_CLICKIN = "clickIn";
    static constexpr const char* CHANGE_CLICKOUT = "clickOut";
    static constexpr const char* CHANGE_RETURN = "changeReturn";
    static constexpr const char* CLEAR_HIT_START = "clearHitStart";
    static constexpr const char* CLEAR_HIT_END = "clearHitEnd";
    static constexpr int BLACK_BORDER = 1;
    static constexpr const char* SKIN_ID = "mediaTextField";
    static constexpr const char* FONT_FAMILY = "Tessary Pro, sans";
    static constexpr double FONT_SIZE = 23;
    static constexpr std::uint32_t TEXT_COLOUR = 0xFFFFFF;

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void set_visible(bool visible) override;
    void deleteView() override;
    void moveTo(double x, double y) override;
    void sizeTo(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void set_enabled(bool enabled) override;
    std::string className() const override { return "QKTextField"; }

    virtual std::string get_text() const;
    virtual void set_text(const std::string& text);
    virtual std::shared_ptr<aeris::StageText> get_stageText() const { return iStageText; }
    virtual std::optional<std::string> get_restrictedChars() const;
    virtual void set_restrictedChars(const std::optional<std::string>& chars);
    virtual bool get_multiline() const;
    virtual std::string get_returnKeyLabel() const;
    virtual void set_returnKeyLabel(const std::string& label);
    virtual std::string get_softKeyboardType() const;
    virtual void set_softKeyboardType(const std::string& type);
    virtual bool get_useGrey() const { return iUseGrey; }
    virtual void set_useGrey(bool v) { iUseGrey = v; }
    virtual bool get_hideBackground() const { return iHideBackground; }
    virtual void set_hideBackground(bool v) { iHideBackground = v; }
    virtual bool get_skipRefocus() const { return iSkipRefocus; }
    virtual void set_skipRefocus(bool v) { iSkipRefocus = v; }
    virtual bool get_displayAsPassword() const { return iDisplayAsPassword; }
    // Reaches an entry that exists already too: a password never shows in clear.
    virtual void set_displayAsPassword(bool v);

    virtual bool isStageTextPrepared() const;
    virtual bool isStageTextEditing() const { return iStageFocus; }
    virtual bool clearButtonShouldBeVisible() const;
    virtual bool clearButtonIsBeVisible() const;
    virtual std::shared_ptr<aeris::Stage> get_stage() const;
    virtual double get_zoomFactor() const;
    virtual void updateViewRect();
    virtual void handleTextFocus(bool focused);
    virtual void createStageText();
    virtual void deleteStageText();
    virtual void stageTextInputPrepare();
    virtual void stageTextInputCleanup();
    virtual void assignFocus();

    // Takes the last shown field's entry off the stage; true if there was one.
    static bool cancelCurrentTextField();
    static std::shared_ptr<QKTextField> currentTextField() { return cCurrentTextField.lock(); }

protected:
    void handleChange();
    void handleKeyDown(const std::shared_ptr<aeris::Event>& event);
    void handleSoftKeyEvent(const std::shared_ptr<aeris::Event>& event);
    std::shared_ptr<aeris::MovieClip> skin() const;
    std::shared_ptr<aeris::MovieClip> skinChild(const char* name) const;
    bool isIOS() const;
    bool runningOnMobile() const;
    void listen(bool on);

    std::shared_ptr<aeris::StageText> iStageText;
    aeris::StageTextInitOptions iStageTextOptions;
    bool iDisplayAsPassword = false;
    bool iCanDeleteText = true;
    bool iStageFocus = false;
    bool iIsInTransition = false;
    bool iUseGrey = false;
    bool iUseBlue = false;
    bool iHideBackground = true;
    bool iClearWasHit = false;
    bool iSkipRefocus = false;
    bool iOnStage = false;
    int iFocusEventSeen = 0;  // +1 / -1: a focus event in / out just handled

    static inline std::weak_ptr<QKTextField> cCurrentTextField;
};

}  // namespace ui
