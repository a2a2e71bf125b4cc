/*
 * Turns pointer tracking and hover calls into pressed looks, selection flips and control messages,
 * and leaves measuring and drawing to the button theme. A gesture runs through startMouseTracking,
 * currentMouseTracking and endMouseTracking, which share iTracking, iTrackInView and
 * iClickHilited. A completed click ends in buttonClicked, which goes to the radio group if there
 * is one and otherwise to the control's target. The derived buttons settle type and images in
 * construct, after the base has run.
 */
#include "neb/controls/NEBButton.h"

#include <algorithm>

#include "neb/controls/NEBRadioGroup.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBButtonTheme.h"

namespace neb {

namespace {

bool buttonAttributeIsTrue(const aeris::XML& xml, const char* name) { return xml.attribute(name) == "true"; }

}  // namespace

// ---- NEBButtonBase ----

void NEBButtonBase::readXML() {
    NEBControl::readXML();
    if (iXML.hasAttribute("selected")) iSelected = buttonAttributeIsTrue(iXML, "selected");
    if (iXML.hasAttribute("toggles")) iToggles = buttonAttributeIsTrue(iXML, "toggles");
    if (iXML.hasAttribute("continues")) iContinues = buttonAttributeIsTrue(iXML, "continues");
}

void NEBButtonBase::postCreate() {
    NEBControl::postCreate();
    const std::string groupID = iXML.isNull() ? std::string() : iXML.attribute("radioGroup");
    // The cast gives null when the ID names an object that is not a radio group; the button then
    // stands alone and sends its own messages.
    iRadioGroup = std::dynamic_pointer_cast<NEBRadioGroup>(NEBCoreUtils::getObjectForID(groupID));
    if (iRadioGroup) {
        iRadioGroup->insertButton(sharedAs<NEBButtonBase>(), 0);
        // The group's state wins over an "enabled" attribute that the base readXML stored.
        iEnabled = iRadioGroup->get_enabled();
    }
}

void NEBButtonBase::trackPoint(const aeris::Point& point) {
    // The right and bottom edges are outside: with a width of 80, x = 79.5 is inside and x = 80 is
    // not.
    const bool inside = point.x >= 0 && point.x < iWidth && point.y >= 0 && point.y < iHeight;
    // Only a crossing of the edge goes on, so moves that stay on one side cause no redraw.
    if (inside == iTrackInView) return;
    iTrackInView = inside;
    iClickHilited = inside;
    mouseStateChanged(inside ? CHANGE_CLICKIN : CHANGE_CLICKOUT);
}

void NEBButtonBase::startMouseTracking(const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {
    // Leaves iTracking false, so the rest of this gesture is ignored even if the button is enabled
    // before the release.
    if (!iEnabled) return;
    iTracking = true;
    iClickHilited = true;
    iTrackInView = true;
    mouseStateChanged(CHANGE_CLICKIN);
}

void NEBButtonBase::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                         bool moved, const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled || !iTracking) return;
    if (moved) {
        trackPoint(current);
        return;
    }
    // A call without movement matters only to a button that repeats; each one that finds the
    // pointer inside sends a message.
    if (!iContinues) return;
    trackPoint(current);
    if (iTrackInView) buttonContinueClicked();
}

void NEBButtonBase::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                     const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled || !iTracking) return;
    iTracking = false;
    // The release point is not tested; the last trackPoint result decides. After a drag out,
    // neither the selection nor the target is touched.
    if (!iTrackInView) {
        iClickHilited = false;
        mouseStateChanged(CHANGE_CLICKOUT);
        return;
    }
    // Flipped before buttonClicked, so the message built there carries the new state: an
    // unselected toggle button reports "value" true.
    if (iToggles) iSelected = !iSelected;
    iClickHilited = false;
    mouseStateChanged(CHANGE_CLICKOUT);
    // A repeating button has sent its messages while held, so the release adds none.
    if (!iContinues) buttonClicked();
}

void NEBButtonBase::mouseEnter() {
    if (iEnabled) mouseStateChanged(CHANGE_MOVEIN);
}

void NEBButtonBase::mouseExit() {
    if (iEnabled) mouseStateChanged(CHANGE_MOVEOUT);
}

// Replaces the base version without calling it, so "value" is a boolean here instead of the base's
// 0.
void NEBButtonBase::setupMessage(const ControlMessagePtr& message) {
    message->get_data().set("value", Value(iSelected));
}

void NEBButtonBase::mouseStateChanged(const std::string&) { refreshGraphics(REFRESH_ALL); }

void NEBButtonBase::buttonContinueClicked() { sendMessage(false, NEBControlMessage::STATE_NONE); }

void NEBButtonBase::buttonClicked() {
    if (iRadioGroup) {
        iRadioGroup->buttonClicked(sharedAs<NEBButtonBase>());
        return;
    }
    sendMessage(false, NEBControlMessage::STATE_NONE);
}

// ---- NEBButton ----

void NEBButton::construct(const aeris::XML& xml) {
    NEBButtonBase::construct(xml);
    if (iType == TYPE_TOOL) {
        iWantsOverEvents = true;
    } else if (iType == TYPE_CHECKBOX || iType == TYPE_RADIO) {
        // Set after the base construct, so a check box whose markup has "toggles" as "false" still
        // toggles.
        iToggles = true;
    }
    if (!iImageID.empty()) iImage = NEBImageResource::loadImage(iImageID);
}

void NEBButton::readXML() {
    NEBButtonBase::readXML();
    if (iXML.hasAttribute("type")) iType = iXML.attribute("type");
    if (iXML.hasAttribute("title")) iTitle = NEBLocale::getStringForKey(iXML.attribute("title"));
    if (iXML.hasAttribute("image")) iImageID = iXML.attribute("image");
    if (iXML.hasAttribute("returnKeyFocus")) iReturnKeyFocus = buttonAttributeIsTrue(iXML, "returnKeyFocus");
}

// Leaves iToggles and iWantsOverEvents as they are; construct is where the type decides them.
void NEBButton::set_type(const std::string& type) {
    iType = type;
    setMinSizeDirty();
}

void NEBButton::set_title(const std::string& title) {
    iTitle = title;
    setMinSizeDirty();
}

void NEBButton::set_image(const std::shared_ptr<NEBImage>& image) {
    iImage = image;
    setMinSizeDirty();
}

double NEBButton::calcMinWidth() {
    const double themeWidth = requireTheme<NEBButtonTheme>("button")->calcMinWidth(sharedAs<NEBButton>(), iMinWidth);
    // The default is a floor under the theme's answer: a theme width of 60 with a default of 80
    // gives 80.
    return std::max(themeWidth, iDefMinWidth);
}

void NEBButton::initGraphics() { requireTheme<NEBButtonTheme>("button")->initGraphics(sharedAs<NEBButton>()); }

void NEBButton::deleteGraphics() {
    // Deleting must not fail after the theme went.
    if (auto theme = NEBButtonTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBButton>());
}

// Does nothing without a theme, so state changes are harmless to a button that cannot be drawn.
void NEBButton::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBButtonTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBButton>(), kind);
}

void NEBButton::mouseStateChanged(const std::string&) { refreshGraphics(REFRESH_ALL); }

void NEBButton::buttonClicked() {
    // Cleared before the click is reported, so a target or group that asks the button while
    // handling it no longer finds the mixed state.
    iMultiState = false;
    NEBButtonBase::buttonClicked();
}

// ---- NEBHoverButton ----

void NEBHoverButton::construct(const aeris::XML& xml) {
    // Must run before iType is overwritten below: it sees the element's own type, so "checkBox"
    // still switches iToggles on.
    NEBButton::construct(xml);
    iWantsOverEvents = true;
    iType = TYPE_TOOL;
}

void NEBHoverButton::readXML() {
    NEBButton::readXML();
    if (iXML.hasAttribute("hover")) iHoverImage = NEBImageResource::loadImage(iXML.attribute("hover"));
}

void NEBHoverButton::set_hoverImage(const std::shared_ptr<NEBImage>& image) {
    iHoverImage = image;
    setMinSizeDirty();
}

void NEBHoverButton::mouseEnter() {
    NEBButtonBase::mouseEnter();
    // The base call redraws only an enabled button; this redraws a disabled one too.
    refreshGraphics(REFRESH_ALL);
}

void NEBHoverButton::mouseExit() {
    NEBButtonBase::mouseExit();
    refreshGraphics(REFRESH_ALL);
}

std::shared_ptr<NEBImage> NEBHoverButton::get_currentImage() const {
    // Without a hover image the plain one stays, even while selected or hovered.
    return iHoverImage && get_wantsFrame() ? iHoverImage : iImage;
}

// Selection counts even when the button is disabled; hovering does not.
bool NEBHoverButton::get_wantsFrame() const { return iSelected || (iMouseOver && iEnabled); }

}  // namespace neb
