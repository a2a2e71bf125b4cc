#pragma once

#include <memory>
#include <string>

#include "aeris/core/EventDispatcher.h"
#include "neb/controls/NEBControl.h"

namespace aeris {
class Event;
class KeyboardEvent;
class TextField;
}  // namespace aeris

namespace neb {

class NEBUndoManager;
class NEBUndoMessage;

// Text input. The runtime text fields its theme makes hold and edit the characters; the
// control keeps the authoritative copy in `text`, reports each edit to its target (the
// change selector is the control's selector), and answers Return, lost focus and the up
// and down arrows of a single-line field with their own selectors. Every message carries
// the text as "value".
// Escape is never kept: it goes on to the window (a dialog's cancel button).
//
// Edit commands (cut, copy, paste, select all, delete) use the general clipboard's
// "neb:text", also when typed as shortcuts into the field. Pasted carriage returns become line feeds, so a CR LF pair is one line end.
// A password field copies and cuts nothing and records no text for undo.
//
// Undo: with an undo manager each run of typing is one "Typing" group (a click, a focus
// change, set text, an undo step, cut, paste and delete close the run; the last three are
// groups of their own). Without one the field keeps a one-step local undo between the text
// last set and the text shown, and answers Undo and Redo itself.
//
// In touch-cursor mode (forced touch cursor) the runtime fields are passive.
//
// The accessors only store; callers refresh the graphics ("showValue" does both).
class NEBTextField : public NEBControl {
public:
    static constexpr const char* CHANGE_CLICKIN = "clickIn";
    static constexpr const char* CHANGE_CLICKOUT = "clickOut";
    static constexpr const char* CHANGE_MOVEIN = "enter";
    static constexpr const char* CHANGE_MOVEOUT = "exit";
    static constexpr const char* KEY_UP_SELECTOR = "NEBTextFieldKeyUp";
    static constexpr const char* KEY_DOWN_SELECTOR = "NEBTextFieldKeyDown";
    static constexpr const char* SELECTOR_SHOWVALUE = "showValue";
    static constexpr const char* SELECTOR_UNDOTYPING = "undoTyping";
    static constexpr const char* SELECTOR_UNDOTEXTCHANGED = "undoTextChanged";

    virtual const std::string& get_text() const { return iText; }
    // Resets the edit state (not dirty, nothing to undo, the typing run closed).
    virtual void set_text(const std::string& text);
    virtual bool get_displayAsPassword() const { return iDisplayAsPassword; }
    // Turning it on drops the local undo texts.
    virtual void set_displayAsPassword(bool password);
    virtual bool get_multiline() const { return iMultiLine; }
    virtual void set_multiline(bool multiline) { iMultiLine = multiline; }
    virtual bool get_wordWrap() const { return iWordWrap; }
    virtual void set_wordWrap(bool wrap) { iWordWrap = wrap; }
    virtual const std::string& get_lostFocusSelector() const { return iLostFocusSelector; }
    virtual void set_lostFocusSelector(const std::string& selector) { iLostFocusSelector = selector; }
    virtual const std::string& get_returnSelector() const { return iReturnSelector; }
    virtual void set_returnSelector(const std::string& selector) { iReturnSelector = selector; }
    // Not owned.
    virtual std::shared_ptr<NEBUndoManager> get_undoManager() const { return iUndoManager.lock(); }
    virtual void set_undoManager(const std::shared_ptr<NEBUndoManager>& manager) { iUndoManager = manager; }
    virtual bool get_dirty() const { return iDirty; }

    // "text" (a localisation key), "displayAsPassword", "multiline", "wordWrap" (each
    // true only for "true"), "lostFocusSelector", "returnSelector".
    void readXML() override;
    void postCreate() override;
    bool keyEvent(const std::shared_ptr<NEBEventMessage>& message) override;
    bool msgCut(const std::shared_ptr<NEBControlMessage>& message) override;
    bool msgCopy(const std::shared_ptr<NEBControlMessage>& message) override;
    bool msgPaste(const std::shared_ptr<NEBControlMessage>& message) override;
    bool msgSelectAll(const std::shared_ptr<NEBControlMessage>& message) override;
    bool msgDelete(const std::shared_ptr<NEBControlMessage>& message) override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    bool undoMessage(const std::shared_ptr<NEBUndoMessage>& message) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<NEBEventMessage>&) override {}
    // In touch-cursor mode an enabled field hands its text to the on-screen keyboard.
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseEnter() override {}
    void mouseExit() override {}
    void changeFocus(bool focus) override;
    void windowActivationChanged(bool active) override;
    void getContentSize(Value& size) override;
    void scrollContent() override;
    void setupMessage(const ControlMessagePtr& message) override;

    // Called by the theme for each runtime field it makes, and the reverse.
    virtual void setupTextField(const std::shared_ptr<aeris::TextField>& field);
    virtual void clearTextField(const std::shared_ptr<aeris::TextField>& field);
    // Sends a commit under the selector, which stays the control's selector.
    virtual bool sendTextFieldMessage(const std::string& selector);
    // The runtime field's text becomes the control's; the change selector is sent.
    virtual void textFieldChanged();
    // Records an edit for undo into the open typing group or a new one.
    virtual void undoTextChanged(const std::string& oldText);

    // Whether the runtime fields are passive (touch-cursor mode).
    static bool touchCursorMode();

    std::string className() const override { return "NEBTextField"; }

protected:
    void construct(const aeris::XML& xml) override;
    // The runtime field of the visible look; null while not drawn.
    std::shared_ptr<aeris::TextField> platformField();
    void onTextChanged(const std::shared_ptr<aeris::Event>& event);
    // Cut, copy and paste shortcuts typed into the field run this control's commands.
    void onFieldKeyDown(const std::shared_ptr<aeris::KeyboardEvent>& event);
    void onLostFocus(const std::shared_ptr<aeris::Event>& event);
    void onScroll(const std::shared_ptr<aeris::Event>& event);
    double lineHeight();
    // The selection to the general clipboard alone; false while not drawn.
    bool copySelection();
    // Replaces the selection, then reports and records the edit as a group of its own.
    void replaceSelection(const std::string& text);
    void recordEdit(const std::string& oldText);
    void forgetUndoTexts();

    std::string iText;
    std::string iChangeSelector;
    std::string iLostFocusSelector;
    std::string iReturnSelector;
    bool iDisplayAsPassword = false;
    bool iMultiLine = false;
    bool iWordWrap = false;
    bool iDirty = false;
    std::string iUndoOldText;
    std::string iUndoNewText;
    bool iUndoCanUndo = false;
    bool iUndoCanRedo = false;
    std::weak_ptr<NEBUndoManager> iUndoManager;
    std::shared_ptr<NEBUndoMessage> iLastUndoMessage;
    bool iIgnoreScroll = false;
};

}  // namespace neb
