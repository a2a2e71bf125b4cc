/*
 * Ties a button to the document model through which its panel opens and closes. The model is
 * looked up by id after creation and held weakly, and it is fetched anew for each open, close or
 * tap.
 */
#include "ui/QKPanelButton.h"

#include "neb/core/NEBCoreUtils.h"
#include "ui/QKPanelModule.h"
#include "utils/QKDebugOutput.h"

namespace ui {

void QKPanelButton::postCreate() {
    QKBasePanelButton::postCreate();
    const std::string id = iXML.isNull() ? std::string() : iXML.attribute("model");
    // The lookup's result replaces any earlier model, so code that sets its own must do so after
    // this call.
    iModel = std::dynamic_pointer_cast<QKPanelModelInterface>(neb::NEBCoreUtils::getObjectForID(id));
}

std::shared_ptr<QKPanelModule> QKPanelButton::modelParent() const {
    return std::dynamic_pointer_cast<QKPanelModule>(get_parent());
}

std::shared_ptr<QKBasePanelModule> QKPanelButton::openPanel(const aeris::Point& position) {
    // openPanel takes a pointer to a mutable point; the copy keeps the caller's const position out
    // of its reach.
    aeris::Point at = position;
    return QKPanelModule::openPanel(get_model(), modelParent(), iPanelModuleID, get_target(), iPositionMode, &at, iID,
                                    iOffset);
}

void QKPanelButton::closeChildrens() { QKPanelModule::closeChildren(get_model(), modelParent()); }

void QKPanelButton::endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                                     const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (get_model() || !iEnabled) {
        QKBasePanelButton::endMouseTracking(start, end, previous, msg);
        return;
    }
    // Not the base's "basePanelButtonClick": the tap was meant to open a panel.
    iHilited = false;
    refreshGraphics(REFRESH_ALL);
    // A release outside the button only drops the highlight and writes no note.
    if (!inside(end)) return;
    std::string note = "Panel button \"";
    note += iID;
    note += "\" did nothing: no document model is set.";
    utils::QKDebugOutput::debugStr(note);
}

}  // namespace ui
