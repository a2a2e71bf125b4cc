/*
 * Runs a colour well from the press to the picker's reply. startMouseTracking opens the picker
 * through the installed function and sets iColorTrackMode, which lets later moves and the release
 * through to the open picker. The reply comes back through controlMessage, which updates colour
 * and mode, ends the pick, redraws and, for a new colour or no colour, messages the field's own
 * target. Drawing is left to the colour field theme.
 */
#include "neb/controls/NEBColorField.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBColorPickerInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/NEBColorFieldTheme.h"
#include "neb/theme/NEBTheme.h"

namespace neb {

namespace {
// Constructed during static initialisation, handing over the function that clears the picker's
// shared instance and open function.
const aeris::ClassState::Entry kNEBColorPickerState(&NEBColorPickerInterface::resetClassState);
}

void NEBColorField::readXML() {
    NEBControl::readXML();
    auto isTrue = [&](const char* name) { return iXML.attribute(name) == "true"; };
    if (iXML.hasAttribute("color")) iColor = NEBTheme::parseHexColor(iXML.attribute("color"));
    if (iXML.hasAttribute("supportsAlpha")) iSupportsAlpha = isTrue("supportsAlpha");
    if (iXML.hasAttribute("supportsNoColor")) iSupportsNoColor = isTrue("supportsNoColor");
    if (iXML.hasAttribute("isPreview")) iIsPreview = isTrue("isPreview");
    if (iXML.hasAttribute("mode")) iMode = iXML.attribute("mode");
    if (iXML.hasAttribute("alpha")) iAlpha = aeris::toNumber(iXML.attribute("alpha"));
    // Comes last so that it overrides the attribute: "supportsAlpha" as "false" with an "alpha" of
    // 0.5 still ends with alpha support on.
    if (iAlpha != 1) iSupportsAlpha = true;
}

// Both flags must go together: with iColorTrackMode left set, the next press would be drawn but
// would not open a picker.
void NEBColorField::endPick() {
    iDrawSelected = false;
    iColorTrackMode = false;
}

bool NEBColorField::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == NEBColorPickerInterface::NEWCOLOR) {
        auto picker = std::dynamic_pointer_cast<NEBColorPickerInterface>(message->get_sender());
        // Also leaves mode "none", in which setupMessage would report -1 instead of the picked
        // colour.
        iMode = MODE_NORMAL;
        // With a sender that is not a picker the old colour and alpha stay, but the pick still
        // ends and the target is still told.
        if (picker) {
            iColor = picker->get_colorValue();
            iAlpha = picker->get_alphaValue();
        }
        // Done before sendMessage, so the target meets a field whose pick is already over.
        endPick();
        refreshGraphics(REFRESH_ALL);
        sendMessage();
        return true;
    }
    if (selector == NEBColorPickerInterface::ENDCOLOR) {
        endPick();
        refreshGraphics(REFRESH_ALL);
        return true;
    }
    if (selector == NEBColorPickerInterface::NOCOLOR) {
        endPick();
        // iColor and iAlpha keep their old values; only the mode marks the field as empty.
        iMode = MODE_NONE;
        refreshGraphics(REFRESH_ALL);
        sendMessage();
        return true;
    }
    return NEBControl::controlMessage(message);
}

void NEBColorField::initGraphics() {
    requireTheme<NEBColorFieldTheme>("colour-field")->initGraphics(sharedAs<NEBColorField>());
}

void NEBColorField::deleteGraphics() {
    if (auto theme = NEBColorFieldTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBColorField>());
}

void NEBColorField::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBColorFieldTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBColorField>(), kind);
}

void NEBColorField::startMouseTracking(const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled || iIsPreview) return;
    iDrawSelected = true;
    refreshGraphics(REFRESH_ALL);
    // The lower left corner in the field's own coordinates, (0, 20) for a height of 20, turned
    // into the stage coordinates the picker works in.
    const aeris::Point anchor = iDisplayObject->localToGlobal(aeris::Point(0, iHeight));
    // A pick is still running, so the press only redraws and its moves go to the picker already
    // open.
    if (iColorTrackMode) return;
    auto select = NEBColorPickerInterface::get_selectColor();
    // The flag follows the result: with no function installed, or a picker already open elsewhere,
    // it stays false and this gesture is not passed on.
    if (select && select(sharedAs<NEBObject>(), anchor, iSupportsAlpha, iSupportsNoColor, iColor, iAlpha, iMode))
        iColorTrackMode = true;
}

void NEBColorField::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                         bool moved, const std::shared_ptr<NEBEventMessage>&) {
    if (!tracksPicker() || !moved) return;
    if (auto picker = NEBColorPickerInterface::get_instance())
        picker->doCurrentMouseTracking(iDisplayObject->localToGlobal(current));
}

void NEBColorField::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                     const std::shared_ptr<NEBEventMessage>&) {
    // The release does not clear iColorTrackMode; the pick lasts until the picker replies, and
    // later gestures reach it too.
    if (!tracksPicker()) return;
    mouseStateChanged(CHANGE_ENDDRAG);
    if (auto picker = NEBColorPickerInterface::get_instance())
        picker->doEndMouseTracking(iDisplayObject->localToGlobal(end));
}

void NEBColorField::mouseEnter() {
    if (iEnabled && !iIsPreview) mouseStateChanged(CHANGE_MOVEIN);
}

void NEBColorField::mouseExit() {
    if (iEnabled && !iIsPreview) mouseStateChanged(CHANGE_MOVEOUT);
}

void NEBColorField::setupMessage(const ControlMessagePtr& message) {
    Value data = message->get_data();
    const bool none = iMode == MODE_NONE;
    // A stored colour of 255 with alpha 0.5 goes out as -1 and 1 in mode "none"; in mode
    // "multiple" the stored values are sent.
    data.set("value", Value(none ? -1 : iColor));
    data.set("alphaValue", Value(none ? 1.0 : iAlpha));
}

void NEBColorField::mouseStateChanged(const std::string&) { refreshGraphics(REFRESH_ALL); }

}  // namespace neb
