/*
 * Keeps iText in step with a platform text field owned by the theme, and reports edits to the
 * target under different selectors. User edits, paste, undo and the mobile keyboard all meet in
 * textFieldChanged, which copies the field's text, sends the change message and updates the scroll
 * bars. Edits then go to recordEdit, which uses the undo manager if there is one and a single
 * local undo step otherwise. iLastUndoMessage is the open typing step, and clearing it makes the
 * next edit start a new one. In touch cursor mode the field itself takes no input and the text
 * comes from the mobile keyboard.
 */
#include "neb/controls/NEBTextField.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Event.h"
#include "aeris/core/Utf16.h"
#include "aeris/display/FocusEvent.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldType.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBMenuItemInterface.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBTextFieldTheme.h"
#include "neb/view/NEBMobileKeyboardInterface.h"

namespace neb {

namespace {

const char* const kTypingTitle = "$$$/TextField/Typing=Typing";
const char* const kUndoTextEditTitle = "$$$/NEBTextField/Undo Text Edit=Undo Text Edit";
const char* const kRedoTextEditTitle = "$$$/NEBTextField/Redo Text Edit=Redo Text Edit";

// Every CR becomes an LF, so a CR LF pair stays one line end.
std::string pastedLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Skips the LF of a pair, so "a\r\nb\rc" becomes "a\nb\nc". The bound check covers a
            // CR that ends the text.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

void NEBTextField::construct(const aeris::XML& xml) {
    NEBControl::construct(xml);
    iCanHaveFocus = true;
}

namespace {
// The selector under which controlMessage accepts text entered on the mobile keyboard.
constexpr const char* kKeyboardTextChanged = "NEBMobileKeyboardTextChange";
}  // namespace

// Setup, cleanup, focus, window activation and the end of a press all branch on this, because in
// this mode the platform field only displays text.
bool NEBTextField::touchCursorMode() {
    return NEBFramework::get_touchCursorMode() == NEBFramework::TOUCH_CURSOR_MODE_FORCE;
}

// Starts a new history: the text becomes the state that local undo returns to, and the open typing
// step is closed. It neither writes to the platform field nor sends a message, so callers redraw,
// as controlMessage does for "showValue".
void NEBTextField::set_text(const std::string& text) {
    iText = text;
    iDirty = false;
    iUndoOldText = iDisplayAsPassword ? std::string() : text;
    iUndoNewText.clear();
    iUndoCanUndo = false;
    iUndoCanRedo = false;
    iLastUndoMessage = nullptr;
}

void NEBTextField::set_displayAsPassword(bool password) {
    iDisplayAsPassword = password;
    if (password) forgetUndoTexts();
}

// Drops each text the field holds for undo and closes the typing step, so that no password stays
// behind in these members.
void NEBTextField::forgetUndoTexts() {
    iUndoOldText.clear();
    iUndoNewText.clear();
    iUndoCanUndo = false;
    iUndoCanRedo = false;
    iLastUndoMessage = nullptr;
}

void NEBTextField::readXML() {
    NEBControl::readXML();
    if (iXML.hasAttribute("text")) iText = NEBLocale::getStringForKey(iXML.attribute("text"));
    if (iXML.hasAttribute("displayAsPassword")) iDisplayAsPassword = iXML.attribute("displayAsPassword") == "true";
    if (iXML.hasAttribute("multiline")) iMultiLine = iXML.attribute("multiline") == "true";
    if (iXML.hasAttribute("wordWrap")) iWordWrap = iXML.attribute("wordWrap") == "true";
    if (iXML.hasAttribute("lostFocusSelector")) iLostFocusSelector = iXML.attribute("lostFocusSelector");
    if (iXML.hasAttribute("returnSelector")) iReturnSelector = iXML.attribute("returnSelector");
    // sendTextFieldMessage overwrites iSelector with every send, so the selector for changes is
    // kept apart here, after the base has read its attributes.
    iChangeSelector = iSelector;
}

void NEBTextField::postCreate() {
    NEBControl::postCreate();
    // readXML writes iText directly and not through set_text, so the starting point for local undo
    // is set here.
    iUndoOldText = iDisplayAsPassword ? std::string() : iText;
}

// Null without a theme, so each caller tests the result before using it.
std::shared_ptr<aeris::TextField> NEBTextField::platformField() {
    auto theme = NEBTextFieldTheme::get_instance();
    return theme ? theme->getTextField(sharedAs<NEBTextField>()) : nullptr;
}

void NEBTextField::initGraphics() {
    requireTheme<NEBTextFieldTheme>("text field")->initGraphics(sharedAs<NEBTextField>());
}

void NEBTextField::deleteGraphics() {
    if (auto theme = NEBTextFieldTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBTextField>());
}

void NEBTextField::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBTextFieldTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBTextField>(), kind);
}

void NEBTextField::setupTextField(const std::shared_ptr<aeris::TextField>& field) {
    if (!field) return;
    // In touch cursor mode no listeners are added; clearTextField makes the same test and has none
    // to remove.
    if (touchCursorMode()) {
        field->setSelectable(false);
        field->setMouseEnabled(false);
        field->setType(aeris::TextFieldType::DYNAMIC);
        return;
    }
    // These four listeners must match the ones removed in clearTextField.
    field->addEventListener(aeris::Event::CHANGE, this, &NEBTextField::onTextChanged);
    field->addEventListener(aeris::FocusEvent::FOCUS_OUT, this, &NEBTextField::onLostFocus);
    field->addEventListener(aeris::Event::SCROLL, this, &NEBTextField::onScroll);
    field->addEventListener(aeris::KeyboardEvent::KEY_DOWN, this, &NEBTextField::onFieldKeyDown);
    field->setTabEnabled(false);
}

void NEBTextField::clearTextField(const std::shared_ptr<aeris::TextField>& field) {
    if (!field || touchCursorMode()) return;
    field->removeEventListener(aeris::Event::CHANGE, this, &NEBTextField::onTextChanged);
    field->removeEventListener(aeris::FocusEvent::FOCUS_OUT, this, &NEBTextField::onLostFocus);
    field->removeEventListener(aeris::Event::SCROLL, this, &NEBTextField::onScroll);
    field->removeEventListener(aeris::KeyboardEvent::KEY_DOWN, this, &NEBTextField::onFieldKeyDown);
    field->setTabEnabled(false);
}

void NEBTextField::setupMessage(const ControlMessagePtr& message) {
    NEBControl::setupMessage(message);
    Value data = message->get_data();
    data.set("value", Value(iText));
}

// Leaves iSelector at the given selector, so it names the last message sent and not a fixed
// setting. The result tells whether the message was answered, and callers derive iDirty from it.
bool NEBTextField::sendTextFieldMessage(const std::string& selector) {
    iSelector = selector;
    return internalSendMessage(false, "controlStateCommit");
}

void NEBTextField::textFieldChanged() {
    // iText has to be current before the send, because setupMessage puts it into the message.
    if (auto field = platformField()) iText = field->text();
    // An unanswered change leaves the field dirty, and onLostFocus then reports the text again
    // under its own selector.
    iDirty = !sendTextFieldMessage(iChangeSelector);
    updateScrollBars();
}

// Runs after textFieldChanged, since it takes iText as the new text and only the old one is passed
// in.
void NEBTextField::recordEdit(const std::string& oldText) {
    if (iDisplayAsPassword) {
        // A password never goes into undo data, in either mode.
        forgetUndoTexts();
        return;
    }
    if (get_undoManager()) {
        undoTextChanged(oldText);
        return;
    }
    // iUndoOldText is left alone, so local undo goes back to the last text that was set and not by
    // one keystroke. After set_text("a") and typing up to "abc", undo gives "a" and redo gives
    // "abc".
    iUndoNewText = iText;
    iUndoCanUndo = true;
    iUndoCanRedo = false;
}

void NEBTextField::onTextChanged(const std::shared_ptr<aeris::Event>&) {
    // Taken first, because textFieldChanged overwrites iText and undo would lose the previous
    // text.
    const std::string oldText = iText;
    textFieldChanged();
    recordEdit(oldText);
}

void NEBTextField::onFieldKeyDown(const std::shared_ptr<aeris::KeyboardEvent>& event) {
    // Without Ctrl or Command the key is ordinary typing and is left to the field.
    if (!event->ctrlKey && !event->commandKey) return;
    const char* selector = event->keyCode == aeris::Keyboard::X   ? NEBControlMessage::SELECTOR_CUT
                           : event->keyCode == aeris::Keyboard::C ? NEBControlMessage::SELECTOR_COPY
                           : event->keyCode == aeris::Keyboard::V ? NEBControlMessage::SELECTOR_PASTE
                                                                  : nullptr;
    if (!selector) return;
    // The field's own shortcuts would bypass line-end mending, password rules and undo.
    event->preventDefault();
    // Sent to the field itself as a real command, not a test, so a shortcut goes the same way as a
    // cut, copy or paste from elsewhere.
    takeMessage(std::make_shared<NEBControlMessage>(selector, sharedAs<NEBTextField>(), false));
}

void NEBTextField::onLostFocus(const std::shared_ptr<aeris::Event>&) {
    // The flag is cleared only when the message is answered; otherwise the next loss of focus
    // tries again.
    if (iDirty && !iLostFocusSelector.empty() && sendTextFieldMessage(iLostFocusSelector)) iDirty = false;
}

// Height of the first line, or 12 when there is no field or no usable measure. The result is never
// 0, which scrollContent relies on when it divides by it.
double NEBTextField::lineHeight() {
    auto field = platformField();
    if (!field || field->numLines() < 1) return 12;
    const double height = field->getLineMetrics(0).height;
    return height > 0 ? height : 12;
}

void NEBTextField::onScroll(const std::shared_ptr<aeris::Event>& event) {
    if (iIgnoreScroll) return;
    auto field = std::dynamic_pointer_cast<aeris::TextField>(event->target());
    if (!field) return;
    iScrollOffset.x = field->scrollH();
    iScrollOffset.y = lineHeight() * (field->scrollV() - 1);
    updateScrollBars();
}

void NEBTextField::getContentSize(Value& size) {
    auto field = platformField();
    if (!field) return NEBControl::getContentSize(size);
    size.set("width", Value(field->maxScrollH() + iWidth));
    size.set("height", Value(lineHeight() * (field->maxScrollV() - 1) + iHeight));
}

void NEBTextField::scrollContent() {
    auto field = platformField();
    if (!field) return;
    field->setScrollH(static_cast<int>(std::floor(iScrollOffset.x)));
    const int line = static_cast<int>(std::floor(iScrollOffset.y / lineHeight()));
    if (field->scrollV() != line + 1) {
        // Keeps onScroll from answering our own change. It would replace the exact offset, say 37,
        // with that of the whole line, 30, and a slow scroll could then stick.
        iIgnoreScroll = true;
        field->setScrollV(line + 1);
        iIgnoreScroll = false;
    }
}

bool NEBTextField::keyEvent(const std::shared_ptr<NEBEventMessage>& message) {
    auto event = message->get_event();
    const bool keyDown = event && event->type() == aeris::KeyboardEvent::KEY_DOWN;
    const std::uint32_t key = message->get_keyCode();
    if (!iMultiLine && keyDown) {
        // A single-line field has no line to move to, so up and down go to the target, and its
        // answer decides whether the key counts as handled.
        if (key == NEBEventMessage::KEY_UP) return sendTextFieldMessage(KEY_UP_SELECTOR);
        if (key == NEBEventMessage::KEY_DOWN) return sendTextFieldMessage(KEY_DOWN_SELECTOR);
    }
    if (keyDown && key == NEBEventMessage::KEY_RETURN && !iReturnSelector.empty()) {
        // An unanswered Return stays unhandled and leaves iDirty as it was, so the text can still
        // be reported when the focus is lost.
        if (!sendTextFieldMessage(iReturnSelector)) return false;
        iDirty = false;
        return true;
    }
    // A single-line field without a return selector lets all keys that get this far go on to
    // others.
    if (iReturnSelector.empty() && !iMultiLine) return false;
    // Escape is no typing: it goes on to the window, where a dialog cancels.
    if (key == NEBEventMessage::KEY_ESC) return false;
    // Set before the base handles the key, so that typing in the field is not also taken as a key
    // command further up.
    message->set_stopPropagate(true);
    return NEBControl::keyEvent(message);
}

void NEBTextField::changeFocus(bool focus) {
    if (focusEnabled()) iHasFocus = focus;
    auto stage = iDisplayObject ? iDisplayObject->stage() : nullptr;
    if (stage) {
        // Null when focus is lost or in touch cursor mode, so the stage focus is then cleared
        // rather than given to the field.
        auto field = focus && !touchCursorMode() ? platformField() : nullptr;
        stage->setFocus(field);
        // A single-line field is selected whole on focus, so typing replaces its text; a multiline
        // field keeps its selection.
        if (field && !iMultiLine) field->setSelection(0, field->length());
    }
    // Typing before and after a change of focus becomes separate undo steps.
    iLastUndoMessage = nullptr;
}

void NEBTextField::windowActivationChanged(bool active) {
    NEBControl::windowActivationChanged(active);
    // A disabled field must not become editable through activation, and in touch cursor mode the
    // field stays as setupTextField left it.
    if (!iEnabled || touchCursorMode()) return;
    if (auto field = platformField()) {
        field->setType(active ? aeris::TextFieldType::INPUT : aeris::TextFieldType::DYNAMIC);
        field->setSelectable(active);
    }
}

void NEBTextField::startMouseTracking(const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {
    // A press may move the cursor, so the typing that follows starts a new undo step.
    iLastUndoMessage = nullptr;
}

void NEBTextField::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                    const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled || !touchCursorMode()) return;
    // Hands the text, this field as the receiver and the password flag to the mobile keyboard;
    // controlMessage takes the new text when it is reported.
    if (auto editText = NEBMobileKeyboardInterface::get_editText())
        editText(iText, sharedAs<NEBObject>(), iDisplayAsPassword);
}

// ---- edit commands ----

bool NEBTextField::copySelection() {
    auto field = platformField();
    if (!field) return false;
    auto clipboard = NEBClipboard::get_generalClipboard();
    clipboard->clear();
    clipboard->setTextData(NEBClipboard::FORMAT_TEXT, field->selectedText());
    return true;
}

bool NEBTextField::msgCut(const std::shared_ptr<NEBControlMessage>& message) {
    if (!iEnabled) return false;
    // A password field claims the command but does nothing, so its text never reaches the
    // clipboard. A test is answered before anything changes.
    if (message->get_isTestMessage() || iDisplayAsPassword) return true;
    if (copySelection()) replaceSelection("");
    return true;
}

bool NEBTextField::msgCopy(const std::shared_ptr<NEBControlMessage>& message) {
    if (!iEnabled) return false;
    if (message->get_isTestMessage() || iDisplayAsPassword) return true;
    copySelection();
    return true;
}

bool NEBTextField::msgPaste(const std::shared_ptr<NEBControlMessage>& message) {
    if (!iEnabled) return false;
    if (message->get_isTestMessage()) return true;
    auto clipboard = NEBClipboard::get_generalClipboard();
    auto text = clipboard ? clipboard->getTextData(NEBClipboard::FORMAT_TEXT) : std::nullopt;
    // Text another program copied since our last copy is what the user means to paste.
    const Value system = aeris::Clipboard::generalClipboard()->getData(aeris::ClipboardFormats::TEXT_FORMAT);
    // If our clipboard holds "a" and the system's holds "b", "b" is pasted; if the system has no
    // text, "a" is.
    if (system.isString() && !system.asString().empty() && (!text || system.asString() != *text)) {
        text = system.asString();
    }
    // Nothing to paste still counts as handled, and the selection stays as it is.
    if (!text) return true;
    replaceSelection(pastedLineEnds(*text));
    return true;
}

bool NEBTextField::msgSelectAll(const std::shared_ptr<NEBControlMessage>& message) {
    if (!iEnabled) return false;
    if (message->get_isTestMessage()) return true;
    if (auto field = platformField()) field->setSelection(0, field->length());
    return true;
}

bool NEBTextField::msgDelete(const std::shared_ptr<NEBControlMessage>& message) {
    if (!iEnabled) return false;
    if (message->get_isTestMessage()) return true;
    replaceSelection("");
    return true;
}

// The shared end of cut, paste and delete, where empty text removes the selection. It reports and
// records the edit itself, in the same order as onTextChanged.
void NEBTextField::replaceSelection(const std::string& text) {
    auto field = platformField();
    if (!field) return;
    // Cleared before and after, so this edit is an undo step of its own and joins neither the
    // typing before it nor the typing after it.
    iLastUndoMessage = nullptr;
    const std::string oldText = iText;
    field->replaceSelectedText(text);
    textFieldChanged();
    recordEdit(oldText);
    iLastUndoMessage = nullptr;
}

// ---- undo ----

void NEBTextField::undoTextChanged(const std::string& oldText) {
    auto manager = get_undoManager();
    if (!manager) return;
    auto field = platformField();
    const int selBegin = field ? field->selectionBeginIndex() : 0;
    const int selEnd = field ? field->selectionEndIndex() : 0;
    // Continued typing updates the open step and keeps its first old text. Typing "a", "b", "c"
    // into an empty field gives one step from "" to "abc", not three.
    if (iLastUndoMessage) {
        Value data = iLastUndoMessage->get_data();
        data.set("newText", Value(iText));
        data.set("newSelB", Value(selBegin));
        data.set("newSelE", Value(selEnd));
        return;
    }
    auto self = sharedAs<NEBTextField>();
    auto group = manager->createGroup(NEBLocale::getStringForKey(kTypingTitle), SELECTOR_UNDOTEXTCHANGED, self);
    auto message = group->createMessage(SELECTOR_UNDOTYPING, self);
    Value data = message->get_data();
    data.set("oldText", Value(oldText));
    data.set("newText", Value(iText));
    data.set("newSelB", Value(selBegin));
    data.set("newSelE", Value(selEnd));
    // The group is added only after its message holds both texts and the selection.
    manager->addGroup(group);
    iLastUndoMessage = message;
}

// Puts one of the stored texts back and reports it through textFieldChanged. recordEdit is left
// out on purpose, since the undo would otherwise be recorded as a new edit.
bool NEBTextField::undoMessage(const std::shared_ptr<NEBUndoMessage>& message) {
    const Value data = message->get_data();
    if (message->get_isUndo()) {
        if (auto field = platformField()) field->setText(data.get("oldText").asString());
        textFieldChanged();
    } else if (message->get_isRedo()) {
        if (auto field = platformField()) {
            field->setText(data.get("newText").asString());
            // The selection is set after the text because its indexes refer to the new text. Only
            // redo restores one; undo data has no old selection.
            field->setSelection(static_cast<int>(data.get("newSelB").asNumber()),
                                static_cast<int>(data.get("newSelE").asNumber()));
        }
        textFieldChanged();
    }
    iLastUndoMessage = nullptr;
    return true;
}

bool NEBTextField::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == kKeyboardTextChanged && !message->get_isTestMessage()) {
        // The sender is used if it is a keyboard itself; otherwise the shared keyboard is asked
        // for the text.
        auto* keyboard = dynamic_cast<NEBMobileKeyboardInterface*>(message->get_sender().get());
        if (!keyboard) keyboard = NEBMobileKeyboardInterface::get_instance().get();
        if (!keyboard) return false;
        if (auto field = platformField()) field->setText(keyboard->get_keyboardText());
        textFieldChanged();
        if (iReturnSelector.empty()) return true;
        // Text from the keyboard also counts as Return, so the return selector follows the change
        // message and its answer becomes the result.
        const bool answered = sendTextFieldMessage(iReturnSelector);
        if (answered) iDirty = false;
        return answered;
    }
    if (selector == SELECTOR_SHOWVALUE) {
        if (message->get_isTestMessage()) return NEBControl::controlMessage(message);
        const Value value = message->get_data().get("value");
        // Goes through set_text, so a shown value resets the undo state and is not reported back
        // to the target. A missing or null value empties the field.
        set_text(value.isUndefined() || value.isNull() ? std::string() : value.asString());
        refreshGraphics(REFRESH_ALL);
        return true;
    }
    const bool isUndo = selector == NEBUndoManager::SELECTOR_UNDO;
    const bool isRedo = selector == NEBUndoManager::SELECTOR_REDO;
    if (isUndo || isRedo) {
        // A manager takes over undo and redo completely, so the local step below serves only
        // fields without one.
        if (auto manager = get_undoManager()) return manager->takeMessage(message);
        if (iEnabled && ((isUndo && iUndoCanUndo) || (isRedo && iUndoCanRedo))) {
            message->set_stopPropagate(true);
            if (message->get_isTestMessage()) {
                // A test changes no text; if a menu item asked, it gets a title that fits the
                // command.
                if (auto* item = dynamic_cast<NEBMenuItemInterface*>(message->get_sender().get()))
                    item->set_title(NEBLocale::getStringForKey(isUndo ? kUndoTextEditTitle : kRedoTextEditTitle));
            } else {
                if (auto field = platformField()) field->setText(isUndo ? iUndoOldText : iUndoNewText);
                // There is one local step, so undo and redo simply take turns. The flags are set
                // before textFieldChanged sends its message, so a receiver that answers with
                // set_text can still clear them.
                iUndoCanUndo = !isUndo;
                iUndoCanRedo = isUndo;
                textFieldChanged();
            }
            return true;
        }
    }
    // Reached also by an undo or redo with no local step to apply, which the base may then handle.
    return NEBControl::controlMessage(message);
}

}  // namespace neb
