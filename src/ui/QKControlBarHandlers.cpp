/*
 * Turns clicks, drags and panel choices on control-bar items into new item values and control
 * messages. A handler reads an array of values into the item, builds the item's icon, and then
 * either acts on a click or opens a panel when the item is selected. The handler's iCurrentControl
 * ties the steps together: it has to be set before a panel is set up or a message is filled in,
 * because those steps read the item from it. Sliders and dials track a drag themselves and report
 * at a rest and at release, while list, colour and owner-filled panels answer through
 * controlMessage.
 */
#include "ui/QKControlBarHandlers.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColorModule.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKControlBarView.h"
#include "ui/QKDelegatePanelView.h"
#include "ui/QKPanelView.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKUtils.h"

namespace ui {

// The names beside an artwork are the children that the code below looks up with getChildByName,
// so renaming a child means changing both places. Button items bring their own icon and have no
// entry here.
AERIS_ARTWORK_USES("checkboxIcon", "normal", "select");
AERIS_ARTWORK_USES("intensityIcon", "text", "thumb");
AERIS_ARTWORK_USES("sliderHUDClip", "back", "textBack", "thumb", "text");
AERIS_ARTWORK_USES("angleIcon", "text");
AERIS_ARTWORK_USES("angleHUDClip", "back", "textBack", "thumb", "text");
AERIS_ARTWORK_USES("colorBarIcon");
AERIS_ARTWORK_USES("roundIcon");
AERIS_ARTWORK_USES("popupIcon");

namespace {

constexpr const char* PLAIN_PANEL = "plainPanelModule";
constexpr const char* LIST_PANEL = "baseListPanelModule";
// Rows of the popup and command lists are added with this selector, and controlMessage compares
// against it to recognise a chosen row.
constexpr const char* LIST_SELECT = "listSelect";

// Answers null when the image can't be loaded. The check box treats that as an error and throws,
// while the slider and the dial leave their hudClip null and check it later.
std::shared_ptr<aeris::MovieClip> barArtwork(const std::string& id) {
    auto image = neb::NEBImageResource::loadImage(id);
    return image ? image->getMovieClip() : nullptr;
}

// Answers null for a null clip, for a missing child and for a child that is not a text field, so
// callers can pass a hudClip that was not loaded and test just the result.
std::shared_ptr<aeris::TextField> textChild(const std::shared_ptr<aeris::MovieClip>& clip, const char* name = "text") {
    return clip ? std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName(name)) : nullptr;
}

// The application theme's bold face on a text child of a clip (the theme puts a styled
// copy in its place, which this answers). Without the application theme the field
// keeps the artwork's face.
std::shared_ptr<aeris::TextField> styleBold(const std::shared_ptr<aeris::MovieClip>& clip, double size,
                                            double alpha, const char* name = "text") {
    auto field = textChild(clip, name);
    if (!field) return nullptr;
    if (std::dynamic_pointer_cast<QKTheme>(neb::NEBTheme::get_instance())) {
        QKTheme::instance()->setStandardBoldFont(*field, size, alpha);
        field = textChild(clip, name);
    }
    return field;
}

// Falls back to 0.8 when no theme is installed, so text can still be styled without one.
double hiliteFontAlpha() {
    auto theme = neb::NEBTheme::get_instance();
    return theme ? theme->get_hiliteFontAlpha() : 0.8;
}

double smallFontSize() {
    auto theme = neb::NEBTheme::get_instance();
    return theme ? theme->get_smallFontSize() : 9;
}

// A missing clip or child is skipped, so artwork that lacks one of the named parts still works.
void setChildAlpha(const std::shared_ptr<aeris::MovieClip>& clip, const char* name, double alpha) {
    if (!clip) return;
    if (auto child = clip->getChildByName(name)) child->setAlpha(alpha);
}

void showChild(const std::shared_ptr<aeris::MovieClip>& clip, const char* name, bool visible) {
    if (!clip) return;
    if (auto child = clip->getChildByName(name)) child->setVisible(visible);
}

// Value arrays may stop early or hold null in the middle, and both cases give the fallback. For
// [5, null, 10] with fallback 0, index 1 gives 0, index 2 gives 10 and index 3 gives 0.
double number(const aeris::Value& values, std::size_t index, double fallback) {
    return values.size() > index && !values.at(index).isNullOrUndefined() ? values.at(index).asNumber() : fallback;
}

// The item holds its bar weakly, so the bar may be gone. A null item or a vanished bar throws
// here, which lets callers use the result without a test.
std::shared_ptr<QKControlBarView> barOf(const QKControlBarItemPtr& item) {
    auto bar = item ? item->view.lock() : nullptr;
    if (!bar) neb::throwNullReference("the bar of a control-bar item");
    return bar;
}

aeris::Point toGlobal(const QKControlBarView& bar, const aeris::Point& local) {
    return bar.get_displayObject()->localToGlobal(local);
}

// Null when the item has no living owner or the owner does not implement the panel interface. The
// panel handlers then skip the owner's part and carry on.
QKControlBarPanelOwner* panelOwner(const QKControlBarItemPtr& item) {
    return item ? dynamic_cast<QKControlBarPanelOwner*>(item->owner.lock().get()) : nullptr;
}

}  // namespace

// ---- check box ----

QKCheckboxBarHandler::QKCheckboxBarHandler() {
    iControlType = QKControlBarView::TYPE_CHECKBOX;
    // A check box acts on the click itself and opens no panel, so it has nothing to keep focus
    // for.
    iCanHaveFocus = false;
}

void QKCheckboxBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    setControlValues(item, values);
}

// The first value is the checked state and must be present. The second is the enabled state and
// counts as true when left out, so [true] gives a checked, enabled box.
void QKCheckboxBarHandler::setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->isSelected = values.at(0).asBool();
    item->isEnabled = values.size() > 1 ? values.at(1).asBool() : true;
}

void QKCheckboxBarHandler::initIcon(const QKControlBarItemPtr& item) {
    item->checkClip = barArtwork("checkboxIcon");
    if (!item->checkClip || !item->clip) neb::throwNullReference("the artwork \"checkboxIcon\"");
    placeInCell(*item, *item->checkClip, false);
    item->iconSprite = item->checkClip;
    item->clip->addChild(item->checkClip);
    // Comes last because updateControl returns at once while checkClip is null. It picks which of
    // the two states shows first.
    updateControl(item, false);
}

void QKCheckboxBarHandler::updateControl(const QKControlBarItemPtr& item, bool) {
    if (!item->checkClip) return;
    showChild(item->checkClip, "normal", !item->isSelected);
    showChild(item->checkClip, "select", item->isSelected);
    // A disabled box still shows its checked state, only dimmed to 0.3.
    item->checkClip->setAlpha(item->isEnabled ? 1 : 0.3);
}

void QKCheckboxBarHandler::clickControl(const QKControlBarItemPtr& item) {
    if (!item->isEnabled) return;
    // The flip and the assignment of iCurrentControl both come before send, because setMessageData
    // reads the new state from iCurrentControl.
    item->isSelected = !item->isSelected;
    iCurrentControl = item;
    send();
}

void QKCheckboxBarHandler::setMessageData(neb::NEBControlMessage& message) {
    message.get_data().set("selected", iCurrentControl->isSelected);
}

// ---- button ----

QKButtonBarHandler::QKButtonBarHandler() {
    iControlType = QKControlBarView::TYPE_BUTTON;
    iCanHaveFocus = false;
}

void QKButtonBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    // Clears any clip from an earlier setup, so updateControl does nothing until initIcon has put
    // the new icon in place.
    item->checkClip = nullptr;
    setControlValues(item, values);
}

// The meaning of the third value depends on the type in the first: a toggle reads it as its
// selected state and takes false when it is missing, a tristate needs it as its index. Other types
// ignore it.
void QKButtonBarHandler::setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->buttonType = values.at(0).asString();
    item->isEnabled = values.size() > 1 ? values.at(1).asBool() : true;
    if (item->buttonType == TYPE_TOGGLE) item->isSelected = values.size() > 2 ? values.at(2).asBool() : false;
    if (item->buttonType == TYPE_TRISTATE) item->selectIndex = values.at(2).asInt();
}

void QKButtonBarHandler::initIcon(const QKControlBarItemPtr& item) {
    // The picture comes from the item rather than from a fixed artwork. For a toggle it needs
    // children \"normal\" and \"select\", for a tristate \"state1\" to \"state3\"; a child that is
    // missing is skipped.
    item->checkClip = item->icon ? item->icon->getMovieClip() : nullptr;
    if (!item->checkClip || !item->clip) neb::throwNullReference("the icon of a button item");
    placeInCell(*item, *item->checkClip, false);
    item->iconSprite = item->checkClip;
    item->clip->addChild(item->checkClip);
    updateControl(item, false);
}

void QKButtonBarHandler::updateControl(const QKControlBarItemPtr& item, bool) {
    if (!item->checkClip) return;
    if (item->buttonType == TYPE_TOGGLE) {
        showChild(item->checkClip, "normal", !item->isSelected);
        showChild(item->checkClip, "select", item->isSelected);
    } else if (item->buttonType == TYPE_TRISTATE) {
        // Child names count from 1 and selectIndex from 0, so index 2 shows \"state3\". An index
        // outside 0 to 2 would hide all three.
        showChild(item->checkClip, "state1", item->selectIndex == 0);
        showChild(item->checkClip, "state2", item->selectIndex == 1);
        showChild(item->checkClip, "state3", item->selectIndex == 2);
    }
    item->checkClip->setAlpha(item->isEnabled ? 1 : 0.3);
}

void QKButtonBarHandler::clickControl(const QKControlBarItemPtr& item) {
    // Set before the enabled test, so a disabled button becomes the current item too, but its
    // state stays as it was and nothing is sent.
    iCurrentControl = item;
    if (!item->isEnabled) return;
    if (item->buttonType == TYPE_TOGGLE) item->isSelected = !item->isSelected;
    // Steps 0, 1, 2 and back to 0, since (2 + 1) % 3 is 0.
    if (item->buttonType == TYPE_TRISTATE) item->selectIndex = (item->selectIndex + 1) % 3;
    send();
}

void QKButtonBarHandler::setMessageData(neb::NEBControlMessage& message) {
    // A button that is neither toggle nor tristate adds no state of its own; the message itself is
    // the news.
    if (iCurrentControl->buttonType == TYPE_TOGGLE) message.get_data().set("selected", iCurrentControl->isSelected);
    if (iCurrentControl->buttonType == TYPE_TRISTATE)
        message.get_data().set("selectIndex", iCurrentControl->selectIndex);
}

// ---- drags with a rest ----

void QKControlBarDragHandler::closeHUD(const QKControlBarItemPtr& item) {
    // Fetched first, so a vanished bar throws before the HUD or the current item has been touched.
    auto bar = barOf(item);
    if (iCurrentControl) {
        // The clip is only taken off the panel's view. The item keeps its pointer until
        // deleteGraphics.
        if (iCurrentControl->hudClip && iCurrentControl->hudClip->parent())
            iCurrentControl->hudClip->parent()->removeChild(iCurrentControl->hudClip);
        // Cleared before the panels are closed. The closePanel methods of the slider and the dial
        // do nothing without a current item, so a close reported during closeBarPanels can't start
        // a second deselect.
        iCurrentControl = nullptr;
    }
    stopPoll();
    closeBarPanels(*bar);
}

void QKControlBarDragHandler::startPoll() {
    // Ends any earlier poll first, so at most one timer runs for a handler even if two touches
    // start without an end between them.
    stopPoll();
    iActionDirty = false;
    iActionDirtyCounter = 0;
    iTimer = std::make_shared<aeris::Timer>(POLL_MS, 0);
    // The handler owns the timer and the timer owns this listener. A strong pointer in the
    // listener would close that circle and keep the handler alive for as long as the timer runs.
    std::weak_ptr<QKControlBarDragHandler> self = sharedAs<QKControlBarDragHandler>();
    iTimerListener = iTimer->addEventListener(aeris::TimerEvent::TIMER, [self](const aeris::EventPtr&) {
        if (auto handler = self.lock()) handler->checkDirty();
    });
    iTimer->start();
}

// Also drops a move that has not been reported yet, so no rest message can follow once the poll is
// stopped. Calling it with no timer running just clears the flag.
void QKControlBarDragHandler::stopPoll() {
    iActionDirty = false;
    if (!iTimer) return;
    iTimer->stop();
    iTimer->removeEventListener(iTimerListener);
    iTimer = nullptr;
}

// Each move restarts the wait. After moves at 1000 and 1040 ms, the rest is measured from 1040.
void QKControlBarDragHandler::markMoved() {
    iActionDirty = true;
    iActionDirtyCounter = aeris::getTimer();
}

void QKControlBarDragHandler::checkDirty() {
    // Sends once per rest: the flag is cleared before sending, and later ticks stay quiet until
    // markMoved sets it again. This keeps a drag from sending a message for every small move while
    // still showing the value where the finger pauses.
    if (iActionDirty && aeris::getTimer() - iActionDirtyCounter > REST_MS) {
        iActionDirty = false;
        send(true);
    }
}

// ---- slider ----

QKSliderBarHandler::QKSliderBarHandler() {
    iControlType = QKControlBarView::TYPE_SLIDER;
    iIconName = "intensityIcon";
}

// The array is read by position, and fields missing from it return to their defaults on each call.
// An update that leaves out the step or the extension therefore removes it instead of keeping the
// old one. With [50, 0, 100] there is no step, no snap to zero, a factor of 1 and a precision of
// 2.
void QKSliderBarHandler::readValues(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->value = number(values, 0, 0);
    item->minValue = number(values, 1, 0);
    item->maxValue = number(values, 2, 0);
    item->stepSize = number(values, 3, 0);
    item->snapToZero = number(values, 4, 0) != 0;
    item->textExtension = values.size() > 5 && !values.at(5).isNullOrUndefined() ? values.at(5).asString() : "";
    item->numFactor = number(values, 6, 1);
    item->numPrecision = static_cast<int>(number(values, 7, 2));
    item->formatTextCallback = values.size() > 8 ? values.at(8).asObject<QKControlBarFormatter>() : nullptr;
    item->widthBias = number(values, 9, 0);
}

void QKSliderBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    readValues(item, values);
    // Only the first setup forgets the panel. setControlValues leaves it alone, so new values can
    // arrive while the slider is open.
    item->panel.reset();
}

void QKSliderBarHandler::setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) {
    readValues(item, values);
}

void QKSliderBarHandler::updateIcon(const QKControlBarItemPtr& item, bool clamp) {
    auto icon = std::dynamic_pointer_cast<aeris::MovieClip>(item->iconSprite);
    if (!icon) return;
    if (auto field = textChild(icon)) field->setText(formatText(*item));
    if (auto thumb = icon->getChildByName("thumb")) {
        // The small thumb travels 20 units from x = 11. For a value of 50 in 0 to 100 the fraction
        // is 0.5 and x is floor(0.5 * 20 + 11) = 21. With equal ends there is no fraction, so the
        // thumb stays where it is. Clamping keeps x between 11 and 31.
        const double range = item->maxValue - item->minValue;
        if (range != 0) {
            double f = (item->value - item->minValue) / range;
            if (clamp) f = std::clamp(f, 0.0, 1.0);
            thumb->setX(std::floor(f * 20 + 11));
        }
    }
}

void QKSliderBarHandler::initIcon(const QKControlBarItemPtr& item) {
    QKControlBarHandler::initIcon(item);
    auto icon = std::dynamic_pointer_cast<aeris::MovieClip>(item->iconSprite);
    if (auto field = styleBold(icon, smallFontSize(), 1)) field->setAlpha(0.45);
    // Runs after the styling because that may replace the text field. updateIcon looks the field
    // up again and so writes into the one on display.
    updateIcon(item, false);
}

void QKSliderBarHandler::initGraphics(const QKControlBarItemPtr& item) {
    item->hudClip = barArtwork("sliderHUDClip");
    // Going without the HUD artwork is allowed here, and the methods that move the thumb or write
    // the text test for it.
    if (!item->hudClip) return;
    for (const char* name : {"back", "textBack", "thumb"}) setChildAlpha(item->hudClip, name, 0.45);
    styleBold(item->hudClip, 20, hiliteFontAlpha());
    // The clip sits one margin inside the panel. fractionForX takes the same margin off a touch
    // point, so the two have to agree.
    item->hudClip->setX(SLIDER_MARGIN);
    item->hudClip->setY(SLIDER_MARGIN);
}

void QKSliderBarHandler::deleteGraphics(const QKControlBarItemPtr& item) { item->hudClip = nullptr; }

void QKSliderBarHandler::selectControl(const QKControlBarItemPtr& item, bool select) {
    if (!select) {
        closeHUD(item);
        return;
    }
    // openHUD and setupPanel read the item from iCurrentControl, so it must be taken before the
    // panel opens.
    takeItem(item);
    openHUD();
}

void QKSliderBarHandler::openHUD() {
    auto item = iCurrentControl;
    auto bar = barOf(item);
    // The panel is the clip's height plus a margin above and below, the same height setupPanel
    // gives the view. Starting that far above the bar's origin makes its lower edge meet the bar.
    const double h = (item->hudClip ? item->hudClip->height() : 0) + 2 * SLIDER_MARGIN;
    aeris::Point at = toGlobal(*bar, aeris::Point(0, -h));
    // Reset after the conversion, so the panel starts at the global left edge wherever the bar
    // itself begins.
    at.x = 0;
    openItemPanel(item, PLAIN_PANEL, QKBasePanelModule::POSITION_MODE_ABSOLUT, at, "sliderControl");
}

// Runs when the panel opens and again from panelSpanResized, so everything that depends on the
// container's width is worked out here. iSliderWidth has to be set before setThumb, which places
// the thumb from it.
void QKSliderBarHandler::setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    auto item = iCurrentControl;
    if (!panel || !item) return;
    panel->set_dontClose(true);
    auto view = panel->get_view();
    if (auto delegateView = std::dynamic_pointer_cast<QKDelegatePanelView>(view))
        delegateView->set_delegate(sharedAs<QKSliderBarHandler>());
    auto bar = barOf(item);
    auto container = bar->get_containerView();
    const double containerWidth = container ? container->get_width() : bar->get_width();
    // What is left of the container after both margins and the number area of SLIDER_OFFSET at the
    // left. The item's widthBias then lengthens the track, or shortens it when negative.
    iSliderWidth = containerWidth - 2 * SLIDER_MARGIN - SLIDER_OFFSET + item->widthBias;
    if (!item->hudClip) return;
    if (auto back = item->hudClip->getChildByName("back")) back->setWidth(iSliderWidth);
    if (view) {
        view->sizeTo(containerWidth, item->hudClip->height() + 2 * SLIDER_MARGIN);
        view->get_drawContainer()->addChild(item->hudClip);
    }
    setThumb(item);
    formatTextValue(textChild(item->hudClip).get(), *item);
}

void QKSliderBarHandler::panelSpanResized(const std::shared_ptr<QKBasePanelModule>& panel) {
    // Ignores panels other than the one the current item holds, so a late resize of another panel
    // can't lay out this slider.
    if (panel && iCurrentControl && iCurrentControl->panel.lock() == panel) setupPanel(panel);
}

void QKSliderBarHandler::closePanel(const std::shared_ptr<QKBasePanelModule>&) {
    if (auto item = iCurrentControl) deselectOnClose(item);
}

double QKSliderBarHandler::quantizeValue(double v) const {
    const auto& item = iCurrentControl;
    if (!item || !item->snapToZero) return v;
    // Values within a fortieth of the range on either side of zero become zero, which makes zero
    // easy to hit with a finger. For -100 to 100 the band is 5 wide each way: 4 becomes 0 and 6
    // stays 6.
    const double r = (item->maxValue - item->minValue) / 40;
    return (-r <= v && v <= r) ? 0 : v;
}

// A formatter on the item gets the raw value and decides the whole text, without factor or
// extension. Otherwise the value is scaled first: 0.5 with factor 100, precision 0 and extension
// \"%\" reads \"50%\".
std::string QKSliderBarHandler::formatText(const QKControlBarItem& item) {
    if (item.formatTextCallback && item.formatTextCallback->format) return item.formatTextCallback->format(item.value);
    // A negative precision is raised to 0 first, because the cast to unsigned would turn it into a
    // huge number of decimals.
    return neb::NEBLocale::formatFloat(item.value * item.numFactor, static_cast<std::uint32_t>(std::max(0, item.numPrecision)),
                                       false) +
           item.textExtension;
}

void QKSliderBarHandler::formatTextValue(aeris::TextField* field, const QKControlBarItem& item) {
    if (field) field->setText(formatText(item));
}

// Takes a track fraction, stores the value it stands for in the item and writes it into the HUD.
// Needs a current item. The thumb is not moved here, so callers follow with setThumb, which reads
// the stored value and so shows rounding and snapping too.
double QKSliderBarHandler::setNormValue(double t) {
    auto item = iCurrentControl;
    const double range = item->maxValue - item->minValue;
    double v = range * t + item->minValue;
    // Rounds to the nearest multiple of the step, counted from zero and not from minValue. In 0 to
    // 10 with step 3, t = 0.5 gives 5, then 3 * floor(5 / 3 + 0.5) = 6, and the returned fraction
    // is 0.6.
    if (item->stepSize != 0) v = item->stepSize * std::floor(v / item->stepSize + 0.5);
    v = quantizeValue(v);
    item->value = v;
    formatTextValue(textChild(item->hudClip).get(), *item);
    // A range with equal ends has no fraction to speak of: 0, never NaN.
    return range != 0 ? (item->value - item->minValue) / range : 0;
}

void QKSliderBarHandler::setThumb(const QKControlBarItemPtr& item) {
    const double range = item->maxValue - item->minValue;
    if (range == 0 || !item->hudClip) return;
    // A value outside the range parks the thumb at the nearer end, but the value itself is left
    // unchanged.
    const double t = std::clamp((item->value - item->minValue) / range, 0.0, 1.0);
    if (auto thumb = item->hudClip->getChildByName("thumb"))
        thumb->setX(t * (iSliderWidth - 2 * (THUMB_MARGIN + THUMB_OFFSET)) + THUMB_OFFSET + SLIDER_OFFSET);
}

// The inverse of the placement in setThumb, so both must use the same travel. A touch THUMB_MARGIN
// to the right of the thumb's x, seen in the panel, gives back the fraction the thumb was placed
// with. Points beyond the track give 0 or 1.
double QKSliderBarHandler::fractionForX(double x) const {
    const double travel = iSliderWidth - 2 * (THUMB_MARGIN + THUMB_OFFSET);
    const double t = (x - SLIDER_MARGIN - SLIDER_OFFSET - (THUMB_MARGIN + THUMB_OFFSET)) / travel;
    // A track with no travel divides by zero and yields infinity or NaN. Clamping would let NaN
    // through into the item's value, so such results become 0.
    return std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0;
}

void QKSliderBarHandler::setMessageData(neb::NEBControlMessage& message) {
    message.get_data().set("value", iCurrentControl->value);
}

// Lets the common handling go first, then takes the keypad's messages. They are consumed even when
// no item is current any more.
bool QKSliderBarHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (QKControlBarHandler::controlMessage(message)) return true;
    const std::string& selector = message->get_selector();
    const bool final = selector == QKNumberKeyboardInterface::VALUE_FINAL_CHANGED_SELECTOR;
    if (final || selector == QKNumberKeyboardInterface::VALUE_CHANGED_SELECTOR) {
        auto item = iCurrentControl;
        if (!item) return true;
        double typed = message->get_data().get("value").asNumber();
        // Typed numbers are in displayed units, so the limits are scaled by numFactor too. With a
        // range of 0 to 1 and factor 100, a final 150 is held to 100 and stored as 1. Unfinished
        // input is not clamped, since in a range of 50 to 200 the first digit of 120 would
        // otherwise jump to 50.
        if (final) typed = std::clamp(typed, item->minValue * item->numFactor, item->maxValue * item->numFactor);
        item->value = item->numFactor != 0 ? typed / item->numFactor : typed;
        updateControl(item, true);
        // Unfinished input just moves the thumb and the texts. The message goes out with the final
        // number.
        if (final) send();
        return true;
    }
    return false;
}

// Brings HUD and icon in line with the stored value. It also works while no HUD is loaded, because
// setThumb and formatTextValue both accept its absence.
void QKSliderBarHandler::updateControl(const QKControlBarItemPtr& item, bool) {
    setThumb(item);
    formatTextValue(textChild(item->hudClip).get(), *item);
    updateIcon(item, true);
}

void QKSliderBarHandler::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    QKControlBarHandler::startMouseTracking(point, msg);
    auto item = iCurrentControl;
    if (!item) return;
    auto bar = barOf(item);
    // Mode 1 is a drag along the track and mode 2 a touch on the number. The move and end methods
    // act only in mode 1, so a keypad touch can't change the value by sliding.
    iTrackMode = 1;
    // The number area opens the keypad only if the text is a plain number, without a formatter,
    // and the item has no deselect timeout. In the other cases a touch there starts a drag, which
    // begins at fraction 0.
    if (point.x < SLIDER_OFFSET && !item->formatTextCallback && item->deselectTimeout == 0) {
        iTrackMode = 2;
        auto keypad = QKNumberKeyboardInterface::get_instance();
        auto panel = item->panel.lock();
        if (keypad) {
            aeris::Point at((SLIDER_OFFSET + SLIDER_MARGIN) / 2, 20);
            // The anchor is given in the panel's coordinates and converted to global ones if the
            // panel has a view.
            if (panel && panel->get_view()) at = panel->get_view()->get_displayObject()->localToGlobal(at);
            // Value and limits are handed over in displayed units; controlMessage divides by
            // numFactor when the answer comes back.
            keypad->openNumberKeyboard(item->value * item->numFactor, sharedAs<neb::NEBObject>(), at,
                                       bar->get_containerView(), panel,
                                       aeris::Value::array({item->minValue * item->numFactor,
                                                            item->maxValue * item->numFactor, item->numPrecision}));
        }
        return;
    }
    if (auto container = bar->get_containerView()) QKBasePanelModule::closeChildren(container, item->panel.lock());
    startPoll();
    // The first touch already moves the value but does not mark a move, so a finger that stays
    // still sends nothing until it lifts.
    setNormValue(fractionForX(point.x));
    setThumb(item);
}

void QKSliderBarHandler::currentMouseTracking(const aeris::Point&, const aeris::Point& current,
                                              const aeris::Point& previous, bool,
                                              const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iTrackMode != 1 || !iCurrentControl) return;
    setNormValue(fractionForX(current.x));
    setThumb(iCurrentControl);
    // A repeated event at the same point must not restart the rest clock, or a resting finger
    // might never be reported.
    if (current.x != previous.x || current.y != previous.y) markMoved();
}

void QKSliderBarHandler::endMouseTracking(const aeris::Point& start, const aeris::Point& end,
                                          const aeris::Point& previous,
                                          const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (iTrackMode == 1 && iCurrentControl) {
        // Stops the poll before the final message, so no rest message can come after it. The icon
        // is refreshed here and not during the drag.
        stopPoll();
        updateControl(iCurrentControl, true);
        send();
    }
    QKControlBarHandler::endMouseTracking(start, end, previous, msg);
}

// ---- angle ----

QKAngleBarHandler::QKAngleBarHandler() {
    iControlType = QKControlBarView::TYPE_ANGLE;
    iIconName = "angleIcon";
}

void QKAngleBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    setControlValues(item, values);
}

// Reads value, minimum and maximum by position, with 0 for each one missing. The limits also
// decide how calculateAngle counts the upper half of the dial.
void QKAngleBarHandler::setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->value = number(values, 0, 0);
    item->minValue = number(values, 1, 0);
    item->maxValue = number(values, 2, 0);
}

std::string QKAngleBarHandler::formatAngle(double angle) { return neb::NEBLocale::formatFloat(angle, 0, false) + "\u00B0"; }

void QKAngleBarHandler::initIcon(const QKControlBarItemPtr& item) {
    QKControlBarHandler::initIcon(item);
    auto icon = item->icon ? item->icon->getMovieClip() : nullptr;
    if (auto field = styleBold(icon, 12, 1)) {
        // The label is written but kept fully transparent on the icon; updateControl goes on
        // updating its text.
        field->setAlpha(0);
        field->setText(formatAngle(item->value));
    }
    if (icon) item->iconSprite = icon;
}

void QKAngleBarHandler::initGraphics(const QKControlBarItemPtr& item) {
    item->hudClip = barArtwork("angleHUDClip");
    if (!item->hudClip) return;
    for (const char* name : {"back", "textBack", "thumb"}) setChildAlpha(item->hudClip, name, 0.45);
    styleBold(item->hudClip, 20, hiliteFontAlpha());
}

void QKAngleBarHandler::deleteGraphics(const QKControlBarItemPtr& item) { item->hudClip = nullptr; }

void QKAngleBarHandler::updateControl(const QKControlBarItemPtr& item, bool) {
    auto icon = item->icon ? item->icon->getMovieClip() : nullptr;
    if (auto field = textChild(icon)) field->setText(formatAngle(item->value));
}

void QKAngleBarHandler::selectControl(const QKControlBarItemPtr& item, bool select) {
    if (!select) {
        closeHUD(item);
        return;
    }
    takeItem(item);
    openItemPanel(item, PLAIN_PANEL, QKBasePanelModule::POSITION_MODE_CENTER, aeris::Point(0, 0), "angleControl");
}

void QKAngleBarHandler::setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    auto item = iCurrentControl;
    if (!item) return;
    auto view = panel ? std::dynamic_pointer_cast<QKDelegatePanelView>(panel->get_view()) : nullptr;
    // Unlike the slider, the dial can't go without its artwork or a delegate view: the angle is
    // measured from the clip's size and the touches reach the handler through the view.
    if (!view || !item->hudClip) neb::throwNullReference("the dial panel's delegate view");
    view->set_delegate(sharedAs<QKAngleBarHandler>());
    // The view takes the clip's size and the clip sits at its origin. Touch points in the view are
    // then also points on the dial, which calculateAngle relies on.
    view->sizeTo(item->hudClip->width(), item->hudClip->height());
    item->hudClip->setX(0);
    item->hudClip->setY(0);
    view->get_drawContainer()->addChild(item->hudClip);
    updateHUD(item->value);
}

void QKAngleBarHandler::closePanel(const std::shared_ptr<QKBasePanelModule>&) {
    if (auto item = iCurrentControl) deselectOnClose(item);
}

// Measures the angle of the touch about the middle of the dial, rounds it by distance from the
// middle, and holds it within the item's limits. Needs a current item with its dial loaded and
// throws otherwise.
double QKAngleBarHandler::calculateAngle(const aeris::Point& point) const {
    const auto& item = iCurrentControl;
    if (!item || !item->hudClip) neb::throwNullReference("the dial of the current angle item");
    const double w = item->hudClip->width(), h = item->hudClip->height();
    const aeris::Point v(point.x - w / 2, point.y - h / 2);
    double d = utils::QKUtils::pointAngle(v, aeris::Point(1, 0)) * 180 / M_PI;
    // Nearer the middle the finger is less exact, so the steps are coarser. On a dial 200 wide, a
    // touch within 60 of the middle goes to multiples of 45, one from 60 up to 80 to multiples of
    // 5, and one farther out is not rounded. So 52 degrees becomes 45 at a distance of 50, 50 at
    // 70, and stays 52 at 90.
    const double r = std::hypot(v.x, v.y);
    if (r < w * 0.3)
        d = std::floor(d / 45 + 0.5) * 45;
    else if (r < w * 0.4)
        d = std::floor(d / 5 + 0.5) * 5;
    // Above the middle the angle runs either negative or on past 180, whichever the limits can
    // hold. Straight up is 90 before this step: it becomes 270 for a range of 0 to 360 and -90 for
    // -180 to 180.
    if (v.y < 0) d = (item->minValue < 0 || !(item->maxValue > 180)) ? -d : 360 - d;
    // Applied after the sign is settled, so in a range of -45 to 45 a touch straight up gives -45
    // and not 45.
    return std::min(std::max(d, item->minValue), item->maxValue);
}

// Takes the angle in degrees and changes the dial alone. The icon's label waits for updateControl
// at the end of the drag.
void QKAngleBarHandler::updateHUD(double angle) {
    const auto& item = iCurrentControl;
    if (!item || !item->hudClip) return;
    if (auto field = textChild(item->hudClip)) field->setText(formatAngle(angle));
    if (auto thumb = item->hudClip->getChildByName("thumb")) thumb->setRotation(angle);
}

void QKAngleBarHandler::setMessageData(neb::NEBControlMessage& message) {
    message.get_data().set("value", iCurrentControl->value);
}

void QKAngleBarHandler::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    QKControlBarHandler::startMouseTracking(point, msg);
    if (!iCurrentControl) return;
    startPoll();
    iCurrentControl->value = calculateAngle(point);
    updateHUD(iCurrentControl->value);
}

void QKAngleBarHandler::currentMouseTracking(const aeris::Point&, const aeris::Point& current,
                                             const aeris::Point& previous, bool,
                                             const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iCurrentControl) return;
    iCurrentControl->value = calculateAngle(current);
    updateHUD(iCurrentControl->value);
    // Only a real change of position counts as a move, so holding still lets the rest message go
    // out.
    if (std::hypot(current.x - previous.x, current.y - previous.y) > 0) markMoved();
}

void QKAngleBarHandler::endMouseTracking(const aeris::Point& start, const aeris::Point& end,
                                         const aeris::Point& previous,
                                         const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // The timer exists from the start of a drag until stopPoll, so an end with no drag running
    // throws here.
    if (!iTimer) neb::throwNullReference("the poll timer of an angle drag");
    stopPoll();
    if (iCurrentControl) {
        updateControl(iCurrentControl, true);
        send();
    }
    QKControlBarHandler::endMouseTracking(start, end, previous, msg);
}

// ---- colour ----

QKColorBarHandler::QKColorBarHandler() { iControlType = QKControlBarView::TYPE_COLOR; }

void QKColorBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->panel.reset();
    // Made before the values are read and before initIcon, which adds this shape to the icon.
    // Later colour changes redraw the same shape instead of building a new icon.
    item->colorShape = std::make_shared<aeris::Shape>();
    setControlValues(item, values);
}

void QKColorBarHandler::setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) {
    // Set back to opaque without alpha first. The presence of a second value is what switches
    // alpha on, so [colour] and [colour, 1] look alike but differ in whether the panel offers
    // alpha and the message carries it.
    item->alphaValue = 1;
    item->supportsAlpha = false;
    item->colorValue = static_cast<std::int32_t>(values.at(0).asUInt());
    if (values.size() >= 2) {
        item->alphaValue = values.at(1).asNumber();
        item->supportsAlpha = true;
    }
}

void QKColorBarHandler::initIcon(const QKControlBarItemPtr& item) {
    auto frame = neb::NEBImageResource::loadImage("colorBarIcon");
    auto artwork = frame ? frame->get_displayObject() : nullptr;
    if (!artwork || !item->clip) neb::throwNullReference("the artwork \"colorBarIcon\"");
    auto sprite = std::make_shared<aeris::Sprite>();
    // The shape goes in first so that the artwork's frame lies over the swatch.
    sprite->addChild(item->colorShape);
    sprite->addChild(artwork);
    auto bar = item->view.lock();
    const double cellWidth = bar ? bar->get_itemWidth() : 0, cellHeight = bar ? bar->get_height() : 0;
    // Centred across the cell, with the artwork's middle a third of the way down. For a 60 by 60
    // cell and artwork 28 by 28, x is 16 and y is 20 - 14 = 6.
    sprite->setX(std::floor((cellWidth - artwork->width()) / 2));
    sprite->setY(std::floor(cellHeight / 3 - artwork->height() / 2));
    item->iconSprite = sprite;
    item->clip->addChild(sprite);
    updateControl(item, false);
}

void QKColorBarHandler::updateControl(const QKControlBarItemPtr& item, bool) {
    if (!item->colorShape) return;
    const double a = item->supportsAlpha ? item->alphaValue : 1;
    aeris::Graphics& g = item->colorShape->graphics();
    // Without this, each colour change would draw over the earlier ones, and a half-transparent
    // colour would show them through.
    g.clear();
    // The checker pattern lies under the colour so that transparency can be seen. At full alpha
    // the second fill hides it.
    utils::QKUtils::beginCheckerFill(g, 5);
    g.drawRoundRect(2, 2, 24, 24, 24, 24);
    g.endFill();
    // The stored colour is signed, so it is turned back to unsigned and cut to its low 24 bits.
    // Bits above those don't affect the fill; alpha comes from its own value.
    g.beginFill(static_cast<std::uint32_t>(item->colorValue) & 0xFFFFFF, a);
    g.drawRoundRect(2, 2, 24, 24, 24, 24);
    g.endFill();
}

void QKColorBarHandler::selectControl(const QKControlBarItemPtr& item, bool select) {
    if (closedOnDeselect(item, select)) return;
    takeItem(item);
    // The item must already be taken here, because setupPanel reads the colour from
    // iCurrentControl.
    openItemPanel(item, "colorPanelModule", QKBasePanelModule::POSITION_MODE_FLOAT_TOP_CENTER,
                  itemTopCentre(*item), "colorModule");
}

void QKColorBarHandler::setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    auto module = std::dynamic_pointer_cast<QKColorModule>(panel);
    auto item = iCurrentControl;
    if (!module || !item) return;
    // Makes this handler the module's target, and controlMessage reads the colour back from the
    // module when it reports a change.
    module->set_controlTarget(sharedAs<neb::NEBObject>());
    module->enableAlpha(item->supportsAlpha);
    if (item->supportsAlpha) module->setAlpha(item->alphaValue);
    module->setInitialColor(static_cast<std::uint32_t>(item->colorValue));
    module->setRGBCompColor(static_cast<std::uint32_t>(item->colorValue), true);
}

void QKColorBarHandler::closePanel(const std::shared_ptr<QKBasePanelModule>&) {
    auto item = iCurrentControl;
    if (!item) return;
    // Sent before the deselect, while iCurrentControl still names this item for setMessageData.
    // cDontSend suppresses this closing message.
    if (!cDontSend) send();
    deselectOnClose(item);
    item->panel.reset();
}

bool QKColorBarHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (QKControlBarHandler::controlMessage(message)) return true;
    const std::string& selector = message->get_selector();
    if (selector == QKColorModule::COLOR_CHANGED_SELECTOR || selector == QKColorModule::COLOR_CHANGED_FINAL_SELECTOR) {
        auto module = std::dynamic_pointer_cast<QKColorModule>(message->get_sender());
        // The new colour is read from the sending module, not from the message. Both selectors get
        // the same treatment, so changes are sent on while the user is still choosing. A message
        // without a fitting sender or item is consumed without effect.
        auto item = iCurrentControl;
        if (module && item) {
            item->colorValue = static_cast<std::int32_t>(module->getRGBCompColor());
            if (item->supportsAlpha) item->alphaValue = module->get_alpha();
            updateControl(item, true);
            send();
        }
        return true;
    }
    return false;
}

void QKColorBarHandler::setMessageData(neb::NEBControlMessage& message) {
    auto data = message.get_data();
    data.set("color", iCurrentControl->colorValue);
    // Receivers find alphaValue in the data only for items that were given an alpha.
    if (iCurrentControl->supportsAlpha) data.set("alphaValue", iCurrentControl->alphaValue);
}

// ---- panels ----

aeris::Point QKControlBarHandler::itemTopCentre(const QKControlBarItem& item) {
    auto bar = item.view.lock();
    if (!bar) neb::throwNullReference("the bar of a control-bar item");
    // getItemPosition wants the shared pointer the bar holds, while the caller has just a
    // reference, so the entry is found by address in the bar's list.
    QKControlBarItemPtr self;
    for (const auto& entry : bar->get_contolItemList())
        if (entry.get() == &item) self = entry;
    aeris::Point at = bar->getItemPosition(self);
    // Moves from the item's left edge to its middle, rounded down, before the conversion to global
    // coordinates.
    at.x += std::floor(bar->get_itemWidth() / 2);
    return toGlobal(*bar, at);
}

void QKPanelBarHandler::openFor(const QKControlBarItemPtr& item, const std::string& moduleID, int mode,
                                aeris::Point at, const std::string& refID) {
    // Taking the item first lets setupPanel find it, and through it the owner that fills the
    // panel.
    takeItem(item);
    openItemPanel(item, moduleID, mode, at, refID);
}

void QKPanelBarHandler::setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    if (auto owner = panelOwner(iCurrentControl)) owner->setupPanel(panel);
}

void QKPanelBarHandler::closePanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    auto item = iCurrentControl;
    // Deselecting the item can close its panel and so lead back here. iClosing turns that second
    // call away, so the owner hears of one closing once.
    if (!item || iClosing) return;
    iClosing = true;
    // The owner is told while the item still refers to its panel; the link is dropped afterwards.
    if (auto owner = panelOwner(item)) owner->closePanel(panel);
    item->panel.reset();
    // If the deselect throws, iClosing has to be cleared before the error goes on. Left set, it
    // would make later closings return at once and their items would stay selected.
    try {
        deselectOnClose(item);
    } catch (...) {
        iClosing = false;
        throw;
    }
    iClosing = false;
}

// popup

QKPopupBarHandler::QKPopupBarHandler() {
    iControlType = QKControlBarView::TYPE_POPUP;
    iIconName = "popupIcon";
}

void QKPopupBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    setControlValues(item, values);
}

void QKPopupBarHandler::setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->itemList = aeris::Value::array();
    item->panel.reset();
    // The first value is the selected index and the rest are locale keys for the rows. With [1, a,
    // b, c] the list holds three rows and the check mark goes to b, since rows count from 0 and
    // the index itself is not a row.
    item->selectedItem = values.at(0).asInt();
    for (std::size_t i = 1; i < values.size(); ++i)
        item->itemList.push(neb::NEBLocale::getStringForKey(values.at(i).asString()));
}

// Answers the global top-left corner for a list centred in the container, ending 10 above the bar.
// The bar's own x is taken off because toGlobal measures from the bar. The font popup uses this
// too, with its own height.
aeris::Point QKPopupBarHandler::listPoint(const QKControlBarView& bar, double height) {
    auto container = bar.get_containerView();
    const double containerWidth = container ? container->get_width() : 0;
    aeris::Point at(std::floor((containerWidth - POPUP_WIDTH) / 2 + 0.5) - bar.get_x(), -(height + 10));
    return toGlobal(bar, at);
}

void QKPopupBarHandler::selectControl(const QKControlBarItemPtr& item, bool select) {
    if (closedOnDeselect(item, select)) return;
    auto bar = barOf(item);
    // A row counts as 60 high, so three rows make 180 and the list starts 190 above the bar.
    const double rows = static_cast<double>(item->itemList.size());
    openFor(item, LIST_PANEL, QKBasePanelModule::POSITION_MODE_ABSOLUT, listPoint(*bar, rows * 60), "popupList");
}

void QKPopupBarHandler::addRows(const QKControlBarItemPtr& item, const std::shared_ptr<QKBaseListPanelModule>& list) {
    // Rows go in by index order, because controlMessage uses the list's selected index directly as
    // the item's. Each row names this handler as the target of its selection message.
    for (std::size_t i = 0; i < item->itemList.size(); ++i)
        list->addItem("none", item->itemList.at(i).asString(),
                      static_cast<int>(i) == item->selectedItem ? "qkCheckMarkIcon" : "", LIST_SELECT,
                      sharedAs<neb::NEBObject>(), nullptr);
}

void QKPopupBarHandler::setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    auto item = iCurrentControl;
    if (!item) return;
    auto list = std::dynamic_pointer_cast<QKBaseListPanelModule>(panel);
    // Kept on the item because controlMessage finds the list through it when a row is chosen. A
    // panel of another type leaves the link empty and throws on the next line.
    item->panel = list;
    if (!list) neb::throwNullReference("the list panel of a popup item");
    if (auto view = list->get_listView()) view->set_minWidth(POPUP_WIDTH);
    addRows(item, list);
}

void QKPopupBarHandler::closePanel(const std::shared_ptr<QKBasePanelModule>&) {
    // Forgets the panel and nothing more. Unlike the base version it tells no owner and does not
    // deselect; controlMessage deselects after a choice.
    if (iCurrentControl) iCurrentControl->panel.reset();
}

void QKPopupBarHandler::rowChosen(const QKControlBarItemPtr& item, int index) {
    item->selectedItem = index;
    send();
}

bool QKPopupBarHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != LIST_SELECT) return QKPanelBarHandler::controlMessage(message);
    auto item = iCurrentControl;
    auto list = item ? std::dynamic_pointer_cast<QKBaseListPanelModule>(item->panel.lock()) : nullptr;
    if (!list) return false;
    auto view = list->get_listView();
    const int index = view ? view->get_selectedIdx() : -1;
    // An index of -1 means no row is selected, so nothing is sent but the list still closes. The
    // choice is sent before the deselect, while the item is still current. This branch answers
    // false whether or not a row was chosen.
    if (index != -1) rowChosen(item, index);
    auto bar = barOf(item);
    bar->deselectItem(item);
    closeBarPanels(*bar);
    return false;
}

void QKPopupBarHandler::setMessageData(neb::NEBControlMessage& message) {
    message.get_data().set("selectedItem", iCurrentControl->selectedItem);
}

// command list

QKCommandListBarHandler::QKCommandListBarHandler() { iControlType = QKControlBarView::TYPE_COMMANDLIST; }

void QKCommandListBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    setControlValues(item, values);
}

void QKCommandListBarHandler::setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) {
    // Anything but an array becomes an empty list, so addRows has nothing to go wrong on.
    item->itemList = values.isArray() ? values : aeris::Value::array();
    item->panel.reset();
}

void QKCommandListBarHandler::addRows(const QKControlBarItemPtr& item,
                                      const std::shared_ptr<QKBaseListPanelModule>& list) {
    // Labels are translated each time the list is filled, whereas the popup translates its own
    // when the values are set. A command without an icon gets an empty icon name.
    for (const auto& command : item->itemList.items()) {
        const auto& icon = command.get("icon");
        list->addItem("none", neb::NEBLocale::getStringForKey(command.get("label").asString()),
                      icon.isNullOrUndefined() ? "" : icon.asString(), LIST_SELECT, sharedAs<neb::NEBObject>(), nullptr);
    }
}

void QKCommandListBarHandler::rowChosen(const QKControlBarItemPtr& item, int index) {
    item->selectedItem = index;
    // The chosen command's selector replaces the item's before sending. The index must name a real
    // row, which the caller's test for -1 takes care of; cast to unsigned, -1 would be far past
    // the end.
    item->selector = item->itemList.at(static_cast<std::size_t>(index)).get("selector").asString();
    send();
}

// base panel

QKBasePanelBarHandler::QKBasePanelBarHandler() { iControlType = QKControlBarView::TYPE_BASEPANEL; }

void QKBasePanelBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->panel.reset();
    // The item refers to its owner weakly, so someone else has to keep the owner alive. Once it is
    // gone, the panel opens without anyone to fill it.
    item->owner = values.at(0).asObject<neb::NEBObject>();
    item->moduleName = values.at(1).asString();
}

void QKBasePanelBarHandler::selectControl(const QKControlBarItemPtr& item, bool select) {
    if (closedOnDeselect(item, select)) return;
    openFor(item, item->moduleName, QKBasePanelModule::POSITION_MODE_FLOAT_TOP, itemTopCentre(*item), "panelModule");
}

// effect paint

QKEffectPaintBarHandler::QKEffectPaintBarHandler() {
    iControlType = QKControlBarView::TYPE_PAINTEFFECT;
    iIconName = "popupIcon";
}

void QKEffectPaintBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->panel.reset();
    item->owner = values.at(0).asObject<neb::NEBObject>();
    iIconName = "popupIcon";
}

void QKEffectPaintBarHandler::selectControl(const QKControlBarItemPtr& item, bool select) {
    if (closedOnDeselect(item, select)) return;
    openFor(item, "effectChooserPanelModule", QKBasePanelModule::POSITION_MODE_CENTER, aeris::Point(0, 0),
            "effectChooser");
}

bool QKEffectPaintBarHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Tests that the selector begins with the prefix: \"effectIndex_3\" is taken here, and a
    // selector with the prefix further in goes to the base class.
    if (message->get_selector().rfind("effectIndex_", 0) != 0) return QKPanelBarHandler::controlMessage(message);
    auto item = iCurrentControl;
    auto owner = item ? item->owner.lock() : nullptr;
    if (!owner) return false;
    // The panels close before the owner handles the choice. The local owner pointer keeps the
    // owner alive through the closing, even if the current item changes meanwhile.
    closeBarPanels(*barOf(item));
    return owner->takeMessage(message);
}

// brush settings

QKBrushBarHandler::QKBrushBarHandler() { iControlType = QKControlBarView::TYPE_BRUSHSETTINGS; }

void QKBrushBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->panel.reset();
    item->owner = values.at(0).asObject<neb::NEBObject>();
    item->brushSprite = values.at(1).asObject<aeris::DisplayObject>();
    // The panel module is optional and falls back to the standard brush panel when fewer than
    // three values are given.
    item->moduleName = values.size() < 3 ? "brushPanelModule" : values.at(2).asString();
}

void QKBrushBarHandler::initIcon(const QKControlBarItemPtr& item) {
    auto frameImage = neb::NEBImageResource::loadImage("roundIcon");
    auto frame = frameImage ? frameImage->get_displayObject() : nullptr;
    if (!frame || !item->clip) neb::throwNullReference("the artwork \"roundIcon\"");
    auto sprite = std::make_shared<aeris::Sprite>();
    if (item->brushSprite) {
        // The owners draw their brush about (15, 15); the ring's middle is the frame's.
        constexpr double kBrushIconCentre = 15;
        // With a frame 40 wide the brush is placed at 20 - 15 = 5, which brings its middle to the
        // ring's. The brush is added before the frame, so the ring lies over it.
        item->brushSprite->setX(std::floor(frame->width() / 2 - kBrushIconCentre));
        item->brushSprite->setY(std::floor(frame->height() / 2 - kBrushIconCentre));
        sprite->addChild(item->brushSprite);
    }
    sprite->addChild(frame);
    auto bar = item->view.lock();
    const double cellWidth = bar ? bar->get_itemWidth() : 0, cellHeight = bar ? bar->get_height() : 0;
    sprite->setX(std::floor((cellWidth - frame->width()) / 2));
    // Placed in the cell like the colour icon, so the round icons line up along the bar.
    sprite->setY(std::floor(cellHeight / 3 - frame->height() / 2));
    item->iconSprite = sprite;
    item->clip->addChild(sprite);
}

void QKBrushBarHandler::selectControl(const QKControlBarItemPtr& item, bool select) {
    if (closedOnDeselect(item, select)) return;
    openFor(item, item->moduleName, QKBasePanelModule::POSITION_MODE_FLOAT_TOP_CENTER, itemTopCentre(*item),
            "brushModule");
}

// font popup

QKFontPopupBarHandler::QKFontPopupBarHandler() {
    iControlType = QKControlBarView::TYPE_FONTPOPUP;
    iIconName = "popupIcon";
}

double QKFontPopupBarHandler::calcHeight() {
    auto application = neb::NEBApplicationInterface::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<neb::NEBView>(application->get_workspace()) : nullptr;
    if (!workspace) neb::throwNullReference("the application's workspace");
    const double h = workspace->get_height();
    // Takes 67 percent of the workspace height, cuts it to whole rows of 60 and stops at 660,
    // which is 11 rows. A height of 768 gives 514, then 480; a height of 2000 gives 1340, then
    // 1320, then 660.
    return std::min(std::floor(std::floor(h * 0.67) / 60) * 60, 660.0);
}

void QKFontPopupBarHandler::initControl(const QKControlBarItemPtr& item, const aeris::Value& values) {
    item->panel.reset();
    item->owner = values.at(0).asObject<neb::NEBObject>();
}

void QKFontPopupBarHandler::selectControl(const QKControlBarItemPtr& item, bool select) {
    if (closedOnDeselect(item, select)) return;
    auto bar = barOf(item);
    // The height comes from the workspace and not from a row count, because the owner adds the
    // fonts and the item holds no list of them.
    openFor(item, LIST_PANEL, QKBasePanelModule::POSITION_MODE_ABSOLUT, QKPopupBarHandler::listPoint(*bar, calcHeight()),
            "fontList");
}

bool QKFontPopupBarHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector().rfind("fontNameIdx_", 0) != 0) return QKPanelBarHandler::controlMessage(message);
    auto item = iCurrentControl;
    auto owner = item ? item->owner.lock() : nullptr;
    if (!owner) return false;
    // The owner gets the message while the panel is still open. Its answer is not used: the
    // message counts as handled once an owner has received it.
    owner->takeMessage(message);
    std::shared_ptr<QKBasePanelModule> panel = std::dynamic_pointer_cast<QKBasePanelModule>(message->get_sender());
    // The sender may be the panel module or a view inside it; for a view, its module is used.
    // closePanel then informs the owner and deselects the item.
    if (auto view = std::dynamic_pointer_cast<QKPanelView>(message->get_sender())) panel = view->get_module();
    closePanel(panel);
    return true;
}

}  // namespace ui
