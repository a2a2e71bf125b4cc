/*
 * Turns presses on an on-screen keypad into the text of a number, for a text field and for one
 * application-wide handler that reports to a target object. Both open the same panel module and
 * get its set-up, key and will-close messages, in that order, through one shared router. The key
 * rules are stateless: old text and key in, new text out. The field reads and writes numbers by
 * locale and sends its lost-focus message on closing; the handler keeps a dot and reports edits as
 * they happen, then a final value. Text may leave the range during typing and is brought back on
 * closing.
 */
#include "ui/QKNumberField.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldType.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarItem.h"

namespace ui {

namespace {

// Names of the child clips in the field's artwork, one per look. initGraphics and refreshGraphics
// both walk this list, so a new look needs its name here and a visibility rule in refreshGraphics.
constexpr const char* kStates[] = {"hilite", "disabled", "focus"};

// The one keypad handler holds its last target; each test run starts without it.
const aeris::ClassState::Entry kQKNumberKeyboardHandlerState(&QKNumberKeyboardHandler::resetForTesting);

// Falls back to 1 without a framework, which leaves the edge and keypad sizes unscaled.
double zoom() {
    auto framework = neb::NEBFramework::get_instance();
    return framework ? framework->get_zoomFactor() : 1;
}

// The id of the pressed button is the key's name, such as "Key7" or "KeyDot". A message without a
// sender gives an empty name, which matches no key rule and so leaves the text alone.
std::string keyOf(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto sender = message->get_sender();
    return sender ? sender->get_id() : std::string();
}

// The keypad's messages to the field or handler it types into: its set-up, its closing
// and each key. False for any other message.
template <class Typed>
bool takeKeypadMessage(Typed& typed, const std::shared_ptr<neb::NEBControlMessage>& message) {
    const auto& selector = message->get_selector();
    if (selector == QKBasePanelModule::SELECTOR_SETUP) {
        typed.setupPanel(std::dynamic_pointer_cast<QKBasePanelModule>(message->get_sender()));
        return true;
    }
    if (selector == QKBasePanelModule::SELECTOR_WILL_CLOSE) {
        typed.closePanel(std::dynamic_pointer_cast<QKBasePanelModule>(message->get_sender()));
        return true;
    }
    if (selector == QKNumberKeys::SELECTOR_KEY) {
        typed.processKey(keyOf(message));
        return true;
    }
    return false;
}

}  // namespace

// ---- the key rules ----

std::string QKNumberKeys::addDigit(const std::string& text, const std::string& digit, bool firstKey) {
    // A lone zero is replaced, not extended, so "0" and 7 give "7" and not "07". The "-0" test
    // must come before the first-key test: it keeps a minus that was typed ahead of the digits.
    // Otherwise the first digit after opening replaces the old number: "12" and 5 give "5" as
    // first key, "125" later.
    if (text == "0") return digit;
    if (text == "-0") return "-" + digit;
    if (firstKey) return digit;
    return text + digit;
}

// Gives the new text, or nullopt when the key is unknown or there is nothing to delete; callers
// then leave text and target untouched. Only digits look at firstKey. A dot, a minus or a delete
// as first key edits the number already there: "12" becomes "12.", "-12" or "1".
std::optional<std::string> QKNumberKeys::apply(const std::string& text, const std::string& key,
                                               const std::string& separator, bool firstKey) {
    if (key.size() == 4 && key.compare(0, 3, "Key") == 0 && key[3] >= '0' && key[3] <= '9')
        return addDigit(text, key.substr(3), firstKey);
    // A second separator is swallowed: the same text comes back, which callers still treat as an
    // edit.
    if (key == "KeyDot") return text.find(separator) == std::string::npos ? text + separator : text;
    if (key == "KeyClear") return std::string("0");
    if (key == "KeyMinus") return !text.empty() && text[0] == '-' ? text.substr(1) : "-" + text;
    if (key == "KeyDel") {
        if (text.empty()) return std::nullopt;
        // Deleting does not leave an empty text or a bare minus. "5" becomes "0", and "-5"
        // shortens to "-" and becomes "-0", so that a following 7 gives "-7".
        std::string shorter = text.substr(0, text.size() - 1);
        if (shorter.empty()) return std::string("0");
        if (shorter == "-") return std::string("-0");
        return shorter;
    }
    return std::nullopt;
}

// A NaN bound means no limit on that side, and bounds given in the wrong order are exchanged: 5
// within 10 and 0 stays 5. A NaN value becomes the lower bound, or the upper one if there is no
// lower; with neither, the result is NaN and the caller must handle it.
double QKNumberKeys::clampValue(double value, double lo, double hi) {
    if (!std::isnan(lo) && !std::isnan(hi) && hi < lo) std::swap(lo, hi);
    if (std::isnan(value)) return std::isnan(lo) ? hi : lo;
    if (!std::isnan(lo) && value < lo) value = lo;
    if (!std::isnan(hi) && hi < value) value = hi;
    return value;
}

std::string QKNumberKeys::plain(double value) {
    if (std::isnan(value)) return "";
    char buffer[64];
    // to_chars without a precision writes the shortest text that reads back as the same double,
    // with a dot in any locale; 64 bytes is ample for that.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Reads a sign, digits, a dot and more digits from the front and ignores the rest: "-12.5 mm"
// gives -12.5, "12." gives 12 and ".5" gives 0.5. At least one digit is needed, so "-", "." and an
// empty text give NaN, which callers take as "no number typed". Leading spaces are not skipped.
double QKNumberKeys::leadingNumber(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t digitsFrom = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    bool any = i > digitsFrom;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fraction = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        any = any || i > fraction;
    }
    if (!any) return NaN;
    return std::strtod(text.substr(0, i).c_str(), nullptr);
}

void QKNumberKeys::showSeparator(const std::shared_ptr<QKBasePanelModule>& panel, const std::string& separator) {
    auto dispatcher = panel ? panel->get_refDispatcher() : nullptr;
    auto key = dispatcher ? std::dynamic_pointer_cast<neb::NEBButton>(dispatcher->getReference(aeris::Value("KeyDot")))
                          : nullptr;
    // The one keypad layout serves both the field and the handler, whose separators can differ, so
    // the key is relabelled at each set-up. It is redrawn only if its label really changes.
    if (!key || key->get_title() == separator) return;
    key->set_title(separator);
    key->refreshGraphics();
}

// ---- the number field ----

void QKNumberField::readXML() {
    NEBTextField::readXML();
    if (iXML.isNull()) return;
    // An absent attribute keeps the member's present value. For the limits, text that strtod
    // cannot read counts as 0, not as "no limit".
    if (auto v = iXML.attributeIfPresent("isBlack")) iIsBlack = *v == "true";
    if (auto v = iXML.attributeIfPresent("unitString")) iUnitString = *v;
    if (auto v = iXML.attributeIfPresent("minValue")) iMinValue = std::strtod(v->c_str(), nullptr);
    if (auto v = iXML.attributeIfPresent("maxValue")) iMaxValue = std::strtod(v->c_str(), nullptr);
    if (auto v = iXML.attributeIfPresent("clampDigits")) iClampDigits = std::atoi(v->c_str());
}

void QKNumberField::postCreate() {
    NEBTextField::postCreate();
    if (iXML.isNull()) return;
    if (auto id = iXML.attributeIfPresent("containerView"))
        iContainerView = std::dynamic_pointer_cast<QKBaseContainerView>(neb::NEBCoreUtils::getObjectForID(*id));
    if (auto id = iXML.attributeIfPresent("parentPanel"))
        iParentPanel = std::dynamic_pointer_cast<QKBasePanelModule>(neb::NEBCoreUtils::getObjectForID(*id));
}

bool QKNumberField::keyEvent(const std::shared_ptr<neb::NEBEventMessage>& message) {
    // Key code 27 is Escape. Returning false leaves the key press unhandled here; its release
    // still goes to the base class.
    if (message && message->get_isKeyDown() && message->get_keyCode() == 27) return false;  // the window's
    return NEBTextField::keyEvent(message);
}

// Null before initGraphics, after deleteGraphics and when the artwork failed to load. The drawing
// methods test for this, so they may be called at any of those times.
std::shared_ptr<aeris::MovieClip> QKNumberField::clip() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

void QKNumberField::initGraphics() {
    iThemeData = aeris::Value::map();
    auto image = neb::NEBImageResource::loadImage(iIsBlack ? "numberFieldBlack" : "numberField");
    auto c = image ? image->getMovieClip() : nullptr;
    if (!c) return;
    // Stored before the faces are set up, so deleteGraphics can find the clip again and take it
    // out of the draw container.
    iThemeData.set("clip", aeris::Value(c));
    auto theme = neb::NEBTheme::get_instance();
    for (const char* state : kStates) {
        auto face = std::dynamic_pointer_cast<aeris::MovieClip>(c->getChildByName(state));
        auto field = face ? std::dynamic_pointer_cast<aeris::TextField>(face->getChildByName("textField")) : nullptr;
        if (!field) continue;
        if (theme) {
            // The dimmed font alpha goes to the disabled face alone; the other two pass -1.
            theme->setStandardFont(*field, theme->get_largeFontSize(),
                                   std::string(state) == "disabled" ? theme->get_disabledFontAlpha() : -1);
            // The theme may put a styled copy in the field's place.
            field = std::dynamic_pointer_cast<aeris::TextField>(face->getChildByName("textField"));
            if (!field) continue;
        }
        // Must act on the field looked up after the theme ran; settings made on the earlier
        // pointer could land on a text that is no longer shown.
        setupTextField(field);
    }
    iDrawContainer->addChild(c);
}

void QKNumberField::deleteGraphics() {
    if (auto c = clip()) iDrawContainer->removeChild(c);
    // Dropping the map makes clip() null, so a later refresh does nothing until initGraphics runs
    // again.
    iThemeData = aeris::Value::null();
}

void QKNumberField::setupTextField(const std::shared_ptr<aeris::TextField>& field) {
    // The text is only a label: digits arrive as keypad messages, and the mouse is handled by the
    // field's own tracking methods.
    field->setSelectable(false);
    field->setMouseEnabled(false);
    field->setType(aeris::TextFieldType::DYNAMIC);
}

void QKNumberField::refreshGraphics(const std::string& kind) {
    auto c = clip();
    if (!c) return;
    // The unit is added for display only. iText stays a bare number, so parsing and key edits do
    // not meet the unit.
    const std::string shown = iText + iUnitString;
    const double w = get_width(), h = get_height();
    const bool open = get_panel() != nullptr;
    for (const char* state : kStates) {
        auto face = std::dynamic_pointer_cast<aeris::MovieClip>(c->getChildByName(state));
        if (!face) continue;
        auto field = std::dynamic_pointer_cast<aeris::TextField>(face->getChildByName("textField"));
        if (field && field->text() != shown) field->setText(shown);
        // A "text" refresh stops here and leaves visibility and layout as they are.
        if (kind == "text") continue;
        const std::string name = state;
        // Exactly one look applies: "focus" while the keypad is open, else "hilite" if enabled and
        // "disabled" if not. For the face named "disabled" the comparison is false == enabled,
        // which holds only when the field is off.
        face->setVisible(name == "focus" ? open : !open && (name == "hilite") == get_enabled());
        if (field) {
            field->setMultiline(iMultiLine);
            field->setWordWrap(iWordWrap);
            field->setDisplayAsPassword(iDisplayAsPassword);
            // The width has to be set before textHeight is read below, since wrapped text changes
            // its height with the width. The y then centres the text: height 40 and text height 24
            // give 8.
            if (field->width() != w - 4) field->setWidth(w - 4);
            field->setY(std::floor((h - field->textHeight()) / 2));
        }
        if (auto back = face->getChildByName("back")) {
            back->setWidth(w);
            back->setY(5);
            back->setHeight(h - 10);
        }
    }
}

void QKNumberField::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    iLastUndoMessage = nullptr;
}

// Picks the side of the field where the keypad floats. All sizes are in global coordinates, hence
// the zoom on the constants. A wide area uses left or right, any other, a square included, top or
// bottom. The field's position gives a preferred side, which is taken if the keypad and its gap
// fit there; otherwise the roomier side wins.
int QKNumberField::keypadSide(const aeris::Rectangle& field, const aeris::Rectangle& area, double zoom) {
    const bool landscape = area.width > area.height;
    if (landscape) {
        const double left = field.x - area.x, right = area.x + area.width - (field.x + field.width);
        const bool leftByEdge = field.x + field.width > LANDSCAPE_EDGE * zoom;
        const double needed = (KEYPAD_WIDTH + KEYPAD_GAP) * zoom;
        if ((leftByEdge ? left : right) >= needed)
            return leftByEdge ? QKBasePanelModule::POSITION_MODE_FLOAT_LEFT
                              : QKBasePanelModule::POSITION_MODE_FLOAT_RIGHT;
        // Say 300 is needed, the area runs from 0 to 900 and the field from 200 to 500, with left
        // preferred. Left has 200 and fails; right has 400 and is chosen. Equal room goes to the
        // right, and in the upright case below to the top.
        return right >= left ? QKBasePanelModule::POSITION_MODE_FLOAT_RIGHT
                             : QKBasePanelModule::POSITION_MODE_FLOAT_LEFT;
    }
    const double above = field.y - area.y, below = area.y + area.height - (field.y + field.height);
    const bool belowByEdge = field.y < PORTRAIT_EDGE * zoom;
    const double needed = (KEYPAD_HEIGHT + KEYPAD_GAP) * zoom;
    if ((belowByEdge ? below : above) >= needed)
        return belowByEdge ? QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM : QKBasePanelModule::POSITION_MODE_FLOAT_TOP;
    return below > above ? QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM : QKBasePanelModule::POSITION_MODE_FLOAT_TOP;
}

void QKNumberField::closeKeypad() {
    // Only asks the container to close. iPanel is cleared in closePanel, when the will-close
    // message arrives.
    if (auto container = get_containerView()) container->closeChildren(get_parentPanel());
}

void QKNumberField::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                     const std::shared_ptr<neb::NEBEventMessage>&) {
    // A release on the field while its keypad is open closes it. This comes before the enabled
    // test, so a field disabled in the meantime can still close its keypad.
    if (get_panel()) {
        closeKeypad();
        return;
    }
    auto container = get_containerView();
    if (!container || !get_enabled()) return;
    const double z = zoom(), w = get_width(), h = get_height();
    auto global = [this](double x, double y) { return iDisplayObject->localToGlobal({x, y}); };
    // Both corners are converted, and sizes taken from their difference, so that any scaling
    // between the field and the screen is included.
    const aeris::Point fieldStart = global(0, 0), fieldEnd = global(w, h);
    const aeris::Point areaStart = container->get_displayObject()->localToGlobal({0, 0});
    const aeris::Point areaEnd =
        container->get_displayObject()->localToGlobal({container->get_width(), container->get_height()});
    const int mode =
        keypadSide(aeris::Rectangle(fieldStart.x, fieldStart.y, fieldEnd.x - fieldStart.x, fieldEnd.y - fieldStart.y),
                   aeris::Rectangle(areaStart.x, areaStart.y, areaEnd.x - areaStart.x, areaEnd.y - areaStart.y), z);
    // The anchor is the middle of the edge facing the keypad; this first value serves the top. For
    // a 200 by 40 field the right side gives the local point (200, 20).
    aeris::Point point = global(w / 2, 0);
    if (mode == QKBasePanelModule::POSITION_MODE_FLOAT_RIGHT) point = global(w, h / 2);
    if (mode == QKBasePanelModule::POSITION_MODE_FLOAT_LEFT) point = global(0, h / 2);
    if (mode == QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM) point = global(w / 2, h);
    auto panel = container->openPanel(get_parentPanel(), QKNumberKeys::MODULE_ID, sharedAs<QKNumberField>(), mode,
                                      &point, false, get_id(), 0, 200);
    // setupPanel stores the panel as well, so a null result must not overwrite it.
    if (panel) iPanel = panel;
}

void QKNumberField::changeFocus(bool focus) {
    NEBTextField::changeFocus(focus);
    iLastUndoMessage = nullptr;
}

bool QKNumberField::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Keypad messages are taken first; what the router does not know goes on to the text field.
    return takeKeypadMessage(*this, message) || NEBTextField::controlMessage(message);
}

void QKNumberField::setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    iPanel = panel;
    if (panel)
        if (auto dispatcher = panel->get_refDispatcher()) dispatcher->set_delegate(sharedAs<QKNumberField>());
    QKNumberKeys::showSeparator(panel, neb::NEBLocale::getDecimalSeparator());
    // Makes the next digit replace the shown number instead of extending it.
    iIsFirstKey = true;
    const double value = neb::NEBLocale::parseFloat(iText);
    // Remembers the number to return to if the user leaves a text that cannot be parsed; clamp
    // reads it.
    if (!std::isnan(value)) iLastValue = value;
    refreshGraphics();
}

void QKNumberField::closePanel(const std::shared_ptr<QKBasePanelModule>&) {
    if (iDisplayObject) iDisplayObject->setColorTransform(aeris::ColorTransform());
    // Cleared before the refresh below, which reads get_panel() and would otherwise keep the
    // "focus" face visible.
    iPanel.reset();
    // Whatever closed the keypad, the owner gets a number within the range.
    clamp(false);
    refreshGraphics();
    // Sent after clamping, so the receiver reads the corrected text. The field stays dirty if the
    // message is not taken; with sending switched off the flag is simply dropped.
    if (cDontSend || sendTextFieldMessage(iLostFocusSelector)) iDirty = false;
}

double QKNumberField::clampValue(double value) const { return QKNumberKeys::clampValue(value, iMinValue, iMaxValue); }

std::string QKNumberField::toUIString(double value) const {
    if (std::isnan(value)) return "";
    if (!isClampDigitsValid()) return QKNumberKeys::plain(value);
    return neb::NEBLocale::formatFloat(value, static_cast<std::uint32_t>(iClampDigits), false);
}

void QKNumberField::clamp(bool redraw) {
    double parsed = neb::NEBLocale::parseFloat(iText);
    if (std::isnan(parsed)) parsed = iLastValue;  // a text that is no number keeps the last number
    // With limits 0 and 100, no fixed digits and a last number of 50, "150" becomes "100" and a
    // text that is no number becomes "50". If there is neither a last number nor a limit, the
    // result is 0.
    double limited = clampValue(parsed);
    if (std::isnan(limited)) limited = 0;
    const bool changed = std::isnan(parsed) || limited != parsed || neb::NEBLocale::parseFloat(iText) != parsed;
    // A valid text within the range is left as typed unless a digit count is set, in which case it
    // is reformatted even when its value did not change.
    if (changed || isClampDigitsValid()) iText = toUIString(limited);
    iLastValue = limited;
    if (redraw) refreshGraphics();
}

void QKNumberField::addDigit(const std::string& digit) {
    iText = QKNumberKeys::addDigit(iText, digit, iIsFirstKey);
    refreshGraphics();
}

void QKNumberField::processKey(const std::string& key) {
    if (key == QKNumberKeys::KEY_CLOSE) {
        iIsFirstKey = false;
        // Clamps and redraws before asking for the close, so the field shows a valid number even
        // if no container is there to close the keypad.
        clamp(true);
        closeKeypad();
        return;
    }
    if (auto text = QKNumberKeys::apply(iText, key, neb::NEBLocale::getDecimalSeparator(), iIsFirstKey)) {
        iText = *text;
        iDirty = true;
        refreshGraphics();
    }
    // Cleared after the rule has used it, and by any key, known or not. From "12", minus and then
    // 5 give "-125", not "5".
    iIsFirstKey = false;
}

// ---- the keypad handler ----

void QKNumberKeyboardHandler::openNumberKeyboard(double value, const neb::NEBObjectPtr& target,
                                                 const std::optional<aeris::Point>& position,
                                                 const std::shared_ptr<QKBaseContainerView>& containerView,
                                                 const std::shared_ptr<QKBasePanelModule>& parentPanel,
                                                 const std::optional<std::vector<double>>& range) {
    // Created at the first call and then reused, so one keypad session exists at a time for all
    // callers.
    if (!cInstance) cInstance = neb::NEBObject::create<QKNumberKeyboardHandler>();
    cInstance->openKeyboard(value, target, position, containerView, parentPanel, range);
}

void QKNumberKeyboardHandler::openKeyboard(double value, const neb::NEBObjectPtr& target,
                                           const std::optional<aeris::Point>& position,
                                           const std::shared_ptr<QKBaseContainerView>& containerView,
                                           const std::shared_ptr<QKBasePanelModule>& parentPanel,
                                           const std::optional<std::vector<double>>& range) {
    // A call while the keypad is open acts as a toggle: it closes the keypad and returns, and the
    // new value and target are not taken over.
    if (get_panel()) {
        if (auto container = get_containerView()) container->closeChildren(get_parentPanel());
        return;
    }
    iStartValue = std::isnan(value) ? 0 : value;
    // The starting text is kept beside the edited one; closePanel compares the two to decide
    // whether a final message is due.
    iText = iStartText = QKNumberKeys::plain(iStartValue);
    if (range && range->size() >= 3) {
        // The order is lowest value, highest value, number of decimals.
        iMinValue = (*range)[0];
        iMaxValue = (*range)[1];
        iClampDigits = static_cast<int>((*range)[2]);
    }
    iDelegate = target;
    iContainerView = containerView;
    iParentPanel = parentPanel;
    // Value, target and range are already stored by now, but without a position or a container no
    // panel opens.
    if (!position || !containerView) return;
    aeris::Point point = *position;
    const int mode = point.y < PORTRAIT_EDGE * zoom() ? QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM
                                                     : QKBasePanelModule::POSITION_MODE_FLOAT_TOP;
    auto panel = containerView->openPanel(parentPanel, QKNumberKeys::MODULE_ID, sharedAs<QKNumberKeyboardHandler>(),
                                          mode, &point, false, get_id(), 0, 200);
    if (panel) iPanel = panel;
}

double QKNumberKeyboardHandler::getValue(bool clamp) const {
    double value = QKNumberKeys::leadingNumber(iText);
    // A text without digits counts as the starting value.
    if (std::isnan(value)) value = iStartValue;
    if (clamp) {
        if (!std::isnan(iMinValue)) value = std::max(value, iMinValue);
        if (!std::isnan(iMaxValue)) value = std::min(value, iMaxValue);
    }
    return value;
}

double QKNumberKeyboardHandler::clampValue(double value) const {
    return QKNumberKeys::clampValue(value, iMinValue, iMaxValue);
}

std::string QKNumberKeyboardHandler::toUIString(double value) const {
    if (std::isnan(value)) return "";
    if (!isClampDigitsValid()) return QKNumberKeys::plain(value);
    // The keypad's text always has a dot, whatever the locale.
    const double scale = std::pow(10.0, iClampDigits);
    // Rounds halves away from zero before printing. With two decimals 0.125 scales to 12.5, rounds
    // to 13 and prints "0.13", where printf alone commonly gives "0.12". Short values are padded:
    // 2.5 prints "2.50".
    const double rounded = std::round(value * scale) / scale;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", iClampDigits, rounded);
    return buffer;
}

void QKNumberKeyboardHandler::clamp(bool notify) {
    const double parsed = QKNumberKeys::leadingNumber(iText);
    const double base = std::isnan(parsed) ? iStartValue : parsed;
    const double limited = clampValue(base);
    if (std::isnan(parsed) || limited != parsed || isClampDigitsValid()) iText = toUIString(limited);
    if (notify) valueHasChanged(false);
}

// Hardware keys are left to others; this handler is fed by keypad messages alone.
bool QKNumberKeyboardHandler::keyEvent(const std::shared_ptr<neb::NEBEventMessage>&) { return false; }

bool QKNumberKeyboardHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    return takeKeypadMessage(*this, message);
}

void QKNumberKeyboardHandler::setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    iPanel = panel;
    if (panel)
        if (auto dispatcher = panel->get_refDispatcher())
            dispatcher->set_delegate(sharedAs<QKNumberKeyboardHandler>());
    // The handler's text is read back by leadingNumber, which knows only a dot, so the key must
    // show and insert one.
    QKNumberKeys::showSeparator(panel, ".");
    iIsFirstKey = true;
}

void QKNumberKeyboardHandler::closePanel(const std::shared_ptr<QKBasePanelModule>&) {
    iPanel.reset();
    // However the keypad closed, the text holds a number within the range.
    const double parsed = QKNumberKeys::leadingNumber(iText);
    if (std::isnan(parsed) || clampValue(parsed) != parsed) iText = toUIString(clampValue(std::isnan(parsed) ? iStartValue : parsed));
    // The texts are compared, not the values: from "5", typing 5 again sends nothing, while "5."
    // sends a final 5. A starting 150 with a maximum of 100 becomes "100" above and is sent even
    // if no key was pressed.
    if (!cDontSend && iText != iStartText) valueHasChanged(true);
}

void QKNumberKeyboardHandler::addDigit(const std::string& digit) {
    iText = QKNumberKeys::addDigit(iText, digit, iIsFirstKey);
    valueHasChanged(false);
}

void QKNumberKeyboardHandler::processKey(const std::string& key) {
    if (key == QKNumberKeys::KEY_CLOSE) {
        iIsFirstKey = false;
        // No message is sent from here; correcting the text and sending the final value happen in
        // closePanel.
        if (auto container = get_containerView()) container->closeChildren(get_parentPanel());
        return;
    }
    if (auto text = QKNumberKeys::apply(iText, key, ".", iIsFirstKey)) {
        iText = *text;
        // Reports the number as typed, without limits. With a maximum of 100, the keys 1, 5, 0
        // report 1, 15 and 150, and closing then reports 100 as final. A target must therefore
        // accept passing values outside the range.
        valueHasChanged(false);
    }
    iIsFirstKey = false;
}

void QKNumberKeyboardHandler::valueHasChanged(bool final) {
    if (!iDelegate) return;
    auto message = std::make_shared<neb::NEBControlMessage>(
        final ? KEYBOARD_VALUE_FINAL_CHANGED_SELECTOR : KEYBOARD_VALUE_CHANGED_SELECTOR,
        sharedAs<QKNumberKeyboardHandler>(), false, neb::NEBControlMessage::STATE_NONE);
    // Targets that do not know the handler read the number here; the final one is in range.
    message->get_data().set("value", getValue(final));
    iDelegate->takeMessage(message);
}

namespace {

// The tool-options bar reaches the keypad through its interface; this hands its calls to
// the application's one keypad handler.
class ApplicationKeypad : public QKNumberKeyboardInterface {
public:
    void openNumberKeyboard(double value, const std::shared_ptr<neb::NEBObject>& target,
                            const aeris::Point& globalPoint, const std::shared_ptr<neb::NEBObject>& container,
                            const std::shared_ptr<QKBasePanelModule>& parent, const aeris::Value& options) override {
        std::optional<std::vector<double>> range;
        // Options count only as an array of at least three entries, in the order openKeyboard
        // expects; anything else means no range is passed on.
        if (options.isArray() && options.size() >= 3)
            range = std::vector<double>{options[0].asNumber(), options[1].asNumber(), options[2].asNumber()};
        // A container of another type becomes null in the cast, and openKeyboard then shows no
        // panel.
        QKNumberKeyboardHandler::openNumberKeyboard(value, target, globalPoint,
                                                    std::dynamic_pointer_cast<QKBaseContainerView>(container), parent,
                                                    range);
    }
};

}  // namespace

std::shared_ptr<QKNumberKeyboardInterface> QKNumberKeyboardInterface::applicationKeypad() {
    // Built at the first call and shared from then on. The adapter holds no state; the session
    // lives in the handler, so the handler's reset does not affect this pointer.
    static const auto keypad = std::make_shared<ApplicationKeypad>();
    return keypad;
}

}  // namespace ui
