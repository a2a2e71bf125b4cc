/*
 * Joins a skin drawn in the view tree with a StageText that lies on the stage itself, and keeps
 * the two in step. The StageText is created once, then attached when the field becomes usable and
 * detached when it is hidden, deleted or carried through a container transition. While attached,
 * its events update the focus state, redraw the skin and send messages to the target. Since it
 * does not follow the view tree, each move, resize or redraw must recompute its rectangle in stage
 * coordinates. One static weak reference remembers the field attached last, so it can be cancelled
 * from outside.
 */
#include "ui/QKTextField.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/FocusEvent.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKRuntime.h"

namespace ui {

AERIS_ARTWORK_USES("mediaTextField", "normal", "focus", "focusGrey", "clear", "clearGrey");

namespace {
// The current field is static state that no single instance owns, so ClassState is given a
// callback that detaches it and drops the reference.
const aeris::ClassState::Entry kQKTextFieldState([] { QKTextField::cancelCurrentTextField(); });

// A null document, a missing attribute and a different value all give false. The comparison is
// exact: "True" does not match "true".
bool attributeIs(const aeris::XML& xml, const char* name, const char* value) {
    return !xml.isNull() && xml.hasAttribute(name) && xml.attribute(name) == value;
}
}  // namespace

void QKTextField::readXML() {
    NEBControl::readXML();
    // A missing attribute leaves the member as it was, while a present one overwrites it: any
    // value but "true" turns password display off.
    if (!iXML.isNull() && iXML.hasAttribute("displayAsPassword"))
        iDisplayAsPassword = iXML.attribute("displayAsPassword") == "true";
}

void QKTextField::postCreate() {
    // Must precede createStageText, which passes these options to StageText::create.
    iStageTextOptions.multiline = attributeIs(iXML, "multiline", "true");
    if (attributeIs(iXML, "canDeleteText", "false")) iCanDeleteText = false;
    // The style comes from the id: the marker may stand anywhere in it. Both flags can be set
    // together; grey then picks the ring and clear button, while blue governs the "normal" clip.
    iUseGrey = get_id().find("qkgrey") != std::string::npos;
    iUseBlue = get_id().find("qkblue") != std::string::npos;
    createStageText();
    NEBControl::postCreate();
}

void QKTextField::createStageText() {
    // Keeps an existing field, with its text, if called again.
    if (iStageText) return;
    iStageText = aeris::StageText::create(iStageTextOptions);
    iStageText->setEditable(true);
    // The StageText lies outside the zoomed view tree, so the size is multiplied by the zoom here.
    // The cast drops the fraction: 22.5 becomes 22.
    iStageText->setFontSize(static_cast<int>(get_zoomFactor() * FONT_SIZE));
    iStageText->setFontWeight("bold");
    iStageText->setColor(TEXT_COLOUR);
    iStageText->setFontFamily(FONT_FAMILY);
    iStageText->setDisplayAsPassword(iDisplayAsPassword);
}

void QKTextField::deleteStageText() {
    if (!iStageText) return;
    iStageText->dispose();
    // A null pointer is what the other methods test for; after this they skip their StageText work
    // instead of using a disposed one.
    iStageText = nullptr;
}

bool QKTextField::isIOS() const { return utils::QKRuntime::os() == neb::NEBFramework::OS_IOS; }

bool QKTextField::runningOnMobile() const {
    const std::string os = utils::QKRuntime::os();
    return os == neb::NEBFramework::OS_IOS || os == neb::NEBFramework::OS_ANDROID;
}

std::shared_ptr<aeris::Stage> QKTextField::get_stage() const { return utils::QKRuntime::stage(); }
double QKTextField::get_zoomFactor() const { return utils::QKRuntime::zoomFactor(); }

bool QKTextField::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == QKBaseContainerView::SELECTOR_TRANSITION_STARTS) {
        // Cleanup has to run before the flag is set, since it returns at once during a transition.
        // The other order would leave the text on the stage while its container moves.
        if (get_visible()) stageTextInputCleanup();
        iIsInTransition = true;
        return true;
    }
    if (selector == QKBaseContainerView::SELECTOR_TRANSITION_ENDED) {
        // The mirror case: prepare also refuses to run during a transition, so the flag is cleared
        // first.
        iIsInTransition = false;
        if (get_visible()) stageTextInputPrepare();
        return true;
    }
    return NEBView::controlMessage(message);
}

void QKTextField::set_visible(bool visible) {
    NEBView::set_visible(visible);
    if (!iStageText) return;
    if (visible)
        stageTextInputPrepare();
    else
        stageTextInputCleanup();
}

void QKTextField::deleteView() {
    // Detaching needs the StageText to remove its listeners, so it comes before the disposal.
    stageTextInputCleanup();
    deleteStageText();
    // The control's part drops the target, which may be the panel that holds this field.
    neb::NEBControl::deleteView();
}

void QKTextField::moveTo(double x, double y) {
    NEBView::moveTo(x, y);
    // A detached field needs no update here, because stageTextInputPrepare computes the rectangle
    // afresh when it attaches.
    if (isStageTextPrepared()) updateViewRect();
}

void QKTextField::sizeTo(double width, double height) {
    NEBView::sizeTo(width, height);
    if (isStageTextPrepared()) updateViewRect();
}

void QKTextField::initGraphics() {
    NEBView::initGraphics();
    iThemeData = aeris::Value::map();
    auto image = neb::NEBImageResource::loadImage(SKIN_ID);
    auto clip = image ? image->getMovieClip() : nullptr;
    if (clip) {
        // The skin's parts take no mouse input of their own; startMouseTracking tests the clear
        // button by position instead.
        clip->setMouseChildren(false);
        iThemeData.set("clip", aeris::Value(clip));
        if (auto normal = skinChild("normal")) normal->gotoAndStop(1);
        iDrawContainer->addChild(clip);
    }
    // Comes after the skin is stored, because the text rectangle leaves room according to the
    // width of the skin's clear button.
    stageTextInputPrepare();
}

void QKTextField::deleteGraphics() {
    // The clip is found through iThemeData, so it must be taken out of the container before that
    // map is dropped.
    if (auto clip = skin()) iDrawContainer->removeChild(clip);
    iThemeData = nullptr;
    NEBView::deleteGraphics();
}

std::shared_ptr<aeris::MovieClip> QKTextField::skin() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

// Null if there is no skin, no child of that name, or a child that is not a MovieClip. Callers
// check for it, so a skin may lack parts.
std::shared_ptr<aeris::MovieClip> QKTextField::skinChild(const char* name) const {
    auto clip = skin();
    return clip ? std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(name)) : nullptr;
}

// The kind is ignored and each call redraws everything. Without a skin it returns early, before
// the text rectangle is updated.
void QKTextField::refreshGraphics(const std::string&) {
    if (!skin()) return;
    auto focus = skinChild("focus"), focusGrey = skinChild("focusGrey");
    auto clear = skinChild("clear"), clearGrey = skinChild("clearGrey"), normal = skinChild("normal");
    for (const auto& ring : {focus, focusGrey}) {
        if (!ring) continue;
        ring->setWidth(iWidth);
        ring->setHeight(iHeight);
    }
    // Settles which of the two variants may show. The chosen one gets its final visibility further
    // down, from the focus state; the other stays hidden.
    if (focus) focus->setVisible(!iUseGrey);
    if (focusGrey) focusGrey->setVisible(iUseGrey);
    for (const auto& button : {clear, clearGrey}) {
        // Right-aligns the button with a gap. For a field 200 wide, a button of 20 and a border
        // of, say, 5, x is 175.
        if (button) button->setX(iWidth - (button->width() + BLACK_BORDER));
    }
    if (clear) clear->setVisible(!iUseGrey);
    if (clearGrey) clearGrey->setVisible(iUseGrey);
    if (normal) {
        normal->setWidth(iWidth);
        normal->setHeight(iHeight);
        if (iUseBlue) {
            normal->gotoAndStop(2);
            // In the blue style this clip appears with focus and vanishes without it, while the
            // ring below stays visible in both states.
            normal->setVisible(iStageFocus);
        }
    }
    auto ring = iUseGrey ? focusGrey : focus;
    if (ring) ring->setVisible(iStageFocus || !iHideBackground || iUseBlue);
    // Every ground the skin draws under the text is dark, as is the panel a field without
    // one sits on: the text is light on each.
    if (iStageText) iStageText->setColor(TEXT_COLOUR);
    auto button = iUseGrey ? clearGrey : clear;
    if (button) button->setVisible(iStageFocus && clearButtonShouldBeVisible());
    updateViewRect();
}

void QKTextField::updateViewRect() {
    if (!iStageText) return;
    const double z = get_zoomFactor();
    // Yields a local offset that centres one line, raised by 3 stage pixels. With height 40, zoom
    // 2 and font size 30: (80 - 30) / 2 - 3 = 22 stage pixels, divided by 2 gives 11 local units.
    // The font size is already zoomed, hence the division at the end. Multiline text starts at the
    // top, 3 units down.
    const double offset = iStageTextOptions.multiline ? 3 : ((iHeight * z - iStageText->fontSize()) / 2 - 3) / z;
    const aeris::Point at = iDisplayObject->localToGlobal(aeris::Point(10, offset));
    auto clear = skinChild("clear");
    const double clearWidth = clear ? clear->width() : 0;
    const double room = iCanDeleteText ? clearWidth + BLACK_BORDER : 3;
    double width = (iWidth - room) * z;
    // A single-line field on iOS never shows the skin's clear button, so most of the reserved room
    // is given back. At zoom 1 with width 200, button 20 and border 5: 200 - 25 = 175, then + 10 =
    // 185.
    if (isIOS() && !iStageTextOptions.multiline) width += (clearWidth - 10) * z;
    // Position is already global, while the sizes are local and need the zoom. A field narrower
    // than its reserved room gets width 0, not a negative one.
    iStageText->setViewPort(aeris::Rectangle(at.x, at.y, std::max(0.0, width), iHeight * z));
}

// Adds or removes the same set of listeners, so both directions stay matched; a new event belongs
// in this one place. It uses iStageText unchecked, so callers must have tested it.
void QKTextField::listen(bool on) {
    const std::pair<const char*, void (QKTextField::*)(const std::shared_ptr<aeris::Event>&)> events[] = {
        {aeris::SoftKeyboardEvent::SOFT_KEYBOARD_DEACTIVATE, &QKTextField::handleSoftKeyEvent},
        {aeris::SoftKeyboardEvent::SOFT_KEYBOARD_ACTIVATE, &QKTextField::handleSoftKeyEvent},
        {aeris::KeyboardEvent::KEY_DOWN, &QKTextField::handleKeyDown},
    };
    for (const auto& [type, method] : events) {
        if (on)
            iStageText->addEventListener(type, this, method);
        else
            iStageText->removeEventListener(type, this, method);
    }
    // Kept out of the table because handleChange takes no event and so does not fit its method
    // pointer type.
    if (on)
        iStageText->addEventListener(aeris::Event::CHANGE, this, &QKTextField::handleChange);
    else
        iStageText->removeEventListener(aeris::Event::CHANGE, this, &QKTextField::handleChange);
    // Off the device, the desktop's focus changes stand for the keyboard.
    if (runningOnMobile()) return;
    for (const char* type : {aeris::FocusEvent::FOCUS_IN, aeris::FocusEvent::FOCUS_OUT}) {
        if (on)
            iStageText->addEventListener(type, this, &QKTextField::handleSoftKeyEvent);
        else
            iStageText->removeEventListener(type, this, &QKTextField::handleSoftKeyEvent);
    }
}

void QKTextField::stageTextInputPrepare() {
    // Makes repeated calls harmless: initGraphics, set_visible and the end of a transition may
    // each ask, and listeners are added once.
    if (iIsInTransition || !iStageText || iOnStage) return;
    iStageText->setStage(get_stage());
    iOnStage = true;
    updateViewRect();
    listen(true);
    // The last field attached becomes the current one. The reference is weak and does not keep a
    // deleted field alive.
    cCurrentTextField = sharedAs<QKTextField>();
}

void QKTextField::stageTextInputCleanup() {
    if (iIsInTransition || !iStageText || !iOnStage) return;
    // Listeners go first, so that an event raised by leaving the stage does not reach the handlers
    // and the target.
    listen(false);
    iClearWasHit = false;
    iStageText->setStage(nullptr);
    iOnStage = false;
    cCurrentTextField.reset();
}

bool QKTextField::isStageTextPrepared() const { return iStageText && iOnStage; }

// Returns whether a live field was found. The reference is cleared before the cleanup, so a second
// call in a row returns false.
bool QKTextField::cancelCurrentTextField() {
    auto current = cCurrentTextField.lock();
    cCurrentTextField.reset();
    if (!current) return false;
    current->stageTextInputCleanup();
    return true;
}

void QKTextField::assignFocus() {
    if (!iStageText) return;
    iStageText->assignFocus();
    iStageText->selectRange(0, static_cast<int>(iStageText->field() ? iStageText->text().size() : 0));
    // Set directly, without waiting for a focus event, so the redraw already shows the ring. The
    // target is not told here; that is handleTextFocus's work.
    iStageFocus = true;
    refreshGraphics();
}

void QKTextField::handleSoftKeyEvent(const std::shared_ptr<aeris::Event>& event) {
    const std::string& type = event->type();
    const bool in = type == aeris::SoftKeyboardEvent::SOFT_KEYBOARD_ACTIVATE || type == aeris::FocusEvent::FOCUS_IN;
    const bool out = type == aeris::SoftKeyboardEvent::SOFT_KEYBOARD_DEACTIVATE || type == aeris::FocusEvent::FOCUS_OUT;
    if (!in && !out) return;
    // The desktop entry sends the keyboard's event right after the focus event of the
    // same change: that change is reported once.
    const bool isFocusEvent = std::dynamic_pointer_cast<aeris::FocusEvent>(event) != nullptr;
    // Suppresses the second half of a pair. FOCUS_IN stores 1 and is reported; the
    // SOFT_KEYBOARD_ACTIVATE after it finds 1, resets it to 0 and returns. A keyboard event with
    // no matching focus event before it, as on a phone, is reported normally.
    const int direction = in ? 1 : -1;
    if (!isFocusEvent && iFocusEventSeen == direction) {
        iFocusEventSeen = 0;
        return;
    }
    iFocusEventSeen = isFocusEvent ? direction : 0;
    handleTextFocus(in);
}

void QKTextField::handleTextFocus(bool focused) {
    if (!iEnabled) return;
    iStageFocus = focused;
    // Redraws before sending, so the target finds the field in its new state.
    refreshGraphics();
    neb::NEBControlMessage::send(iTarget, focused ? CHANGE_CLICKIN : CHANGE_CLICKOUT, sharedAs<QKTextField>());
}

void QKTextField::handleChange() {
    if (!iEnabled) return;
    refreshGraphics();
    if (iTarget) sendMessage();
}

void QKTextField::handleKeyDown(const std::shared_ptr<aeris::Event>& event) {
    auto key = std::dynamic_pointer_cast<aeris::KeyboardEvent>(event);
    if (key && key->keyCode == aeris::Keyboard::ENTER)
        neb::NEBControlMessage::send(iTarget, CHANGE_RETURN, sharedAs<QKTextField>());
}

bool QKTextField::clearButtonShouldBeVisible() const {
    // The rule for the button, worked out from the state: focused, not empty, deletable, and on
    // iOS multiline as well. refreshGraphics applies it.
    return iStageFocus && iStageText && !iStageText->text().empty() && iCanDeleteText &&
           (!isIOS() || iStageTextOptions.multiline);
}

// Reads what was last drawn, not what the rule says now, so a touch is judged by what the user
// sees.
bool QKTextField::clearButtonIsBeVisible() const {
    auto button = skinChild(iUseGrey ? "clearGrey" : "clear");
    return button && button->visible();
}

void QKTextField::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Both flags belong to one touch and are reset even if the field is disabled, so nothing
    // carries over from an earlier one.
    iClearWasHit = false;
    iSkipRefocus = false;
    // Only a shown clear button clears: a touch where the hidden one would be must not
    // erase the text.
    if (!iEnabled || !clearButtonIsBeVisible()) return;
    auto clear = skinChild(iUseGrey ? "clearGrey" : "clear");
    const aeris::Point at = iDisplayObject->localToGlobal(start);
    if (!clear || !clear->hitTestPoint(at.x, at.y, false)) return;
    iClearWasHit = true;
    neb::NEBControlMessage::send(iTarget, CLEAR_HIT_START, sharedAs<QKTextField>());
}

void QKTextField::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                   const std::shared_ptr<neb::NEBEventMessage>&) {
    // The flag is taken and reset before any message goes out, so one press clears once. The
    // decision was made at the start of the touch; the release point is not looked at.
    const bool hit = iClearWasHit;
    iClearWasHit = false;
    if (!iEnabled || !hit) return;
    // Sent while the old text is still in place, so the target can read it. The skip flag is read
    // afterwards, so a value set while this message is handled counts.
    neb::NEBControlMessage::send(iTarget, CLEAR_HIT_END, sharedAs<QKTextField>());
    set_text("");
    if (iSkipRefocus) {
        // set_text does not redraw, so this call hides the clear button of the now empty field.
        refreshGraphics();
        return;
    }
    assignFocus();
    // assignFocus changes the state silently; this call sends CHANGE_CLICKIN to the target.
    handleTextFocus(true);
}

void QKTextField::set_enabled(bool enabled) {
    iEnabled = enabled;
    if (iStageText) iStageText->setEditable(enabled);
}

// Without a StageText the getter gives an empty string and the setter drops its value, so text
// must be set after postCreate has made the field.
std::string QKTextField::get_text() const { return iStageText ? iStageText->text() : std::string(); }
void QKTextField::set_text(const std::string& text) {
    if (iStageText) iStageText->setText(text);
}
std::optional<std::string> QKTextField::get_restrictedChars() const {
    return iStageText ? iStageText->restrict() : std::nullopt;
}
void QKTextField::set_restrictedChars(const std::optional<std::string>& chars) {
    if (iStageText) iStageText->setRestrict(chars);
}
// Falls back to the options read from the XML, which are also what a new StageText is created
// with.
bool QKTextField::get_multiline() const { return iStageText ? iStageText->multiline() : iStageTextOptions.multiline; }
std::string QKTextField::get_returnKeyLabel() const { return iStageText ? iStageText->returnKeyLabel() : ""; }
void QKTextField::set_returnKeyLabel(const std::string& label) {
    if (iStageText) iStageText->setReturnKeyLabel(label);
}
std::string QKTextField::get_softKeyboardType() const { return iStageText ? iStageText->softKeyboardType() : ""; }
void QKTextField::set_softKeyboardType(const std::string& type) {
    if (iStageText) iStageText->setSoftKeyboardType(type);
}

void QKTextField::set_displayAsPassword(bool v) {
    // Remembered in the member as well, so a value set before the StageText exists is applied by
    // createStageText.
    iDisplayAsPassword = v;
    if (iStageText) iStageText->setDisplayAsPassword(v);
}

}  // namespace ui
