/*
 * Runs a media browser inside a panel and relays between it, the panel's container and the panel's
 * target. postCreate finds the dispatcher through which setup reaches the content view; setup then
 * builds the browser, starts it with its canvas off and arms iManagerDoesSetup. The end of the
 * opening transition arrives in controlMessage and lets finishSetupForManager complete the start
 * once. The browser reports through stateMessage, which passes results on with reportToTarget, and
 * close drops and deletes it. A second, smaller panel does the like for a publish run whose
 * manager is handed in from outside.
 */
#include "ui/QKMediaManagerPanelModule.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKMediaHostInterfaces.h"
#include "ui/QKPanelView.h"
#include "utils/QKDebugOutput.h"

namespace ui {

using utils::QKDebugOutput;

namespace {

// Constructed during static initialisation, so the reset of the shared hooks is registered without
// an explicit call.
const aeris::ClassState::Entry kQKMediaHostServicesState(&QKMediaHostServices::resetForTesting);

void mediaPanelLog(const std::string& what) {
    std::string text = "QKMediaManagerPanelModule: ";
    text += what;
    QKDebugOutput::debugStr(text);
}

}  // namespace

QKMediaManagerPanelModule::QKMediaManagerPanelModule() = default;
QKMediaManagerPanelModule::~QKMediaManagerPanelModule() = default;

// Casts anew at each call, because the module is kept as a NEBModule for deleteModule and for use
// as message sender. setup stores a module only after the same cast succeeded, so null here means
// there is no browser.
std::shared_ptr<QKMediaManagerInterface> QKMediaManagerPanelModule::manager() const {
    return std::dynamic_pointer_cast<QKMediaManagerInterface>(iMediaManager);
}

void QKMediaManagerPanelModule::postCreate() {
    QKBasePanelModule::postCreate();
    if (iXML.isNull() || !iXML.hasAttribute("refDispatcher")) return;
    // With the attribute present the base's dispatcher is replaced even if the id resolves to
    // nothing or to another class; iRefDispatcher is then null and setup stops at the missing
    // content view.
    iRefDispatcher = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(
        neb::NEBCoreUtils::getObjectForID(iXML.attribute("refDispatcher")));
}

void QKMediaManagerPanelModule::setup() {
    // Taps outside close only what is stacked above the browser.
    iDontClose = true;
    auto content = std::dynamic_pointer_cast<neb::NEBView>(
        iRefDispatcher ? iRefDispatcher->getReference(aeris::Value(std::string("contentView"))) : nullptr);
    if (!content) {
        mediaPanelLog("the panel's layout has no view named \"contentView\"; the panel stays empty");
        return;
    }
    auto created = neb::NEBModule::createFromResource("mediaManager");
    auto browser = std::dynamic_pointer_cast<QKMediaManagerInterface>(created);
    if (!browser) {
        // A module of the wrong class is not stored, so close could not delete it later.
        if (created) created->deleteModule();
        mediaPanelLog(
            "no media browser could be made from the module resource \"mediaManager\"; the panel stays empty");
        return;
    }
    // Stored before startSetup, so a report sent while the browser starts already has its sender
    // in reportToTarget.
    iMediaManager = created;
    auto self = std::static_pointer_cast<QKBasePanelModule>(shared_from_this());
    // The browser reports back with this message; its selector is what stateMessage checks first.
    auto message = std::make_shared<neb::NEBStateMessage>(MANAGER_SELECTOR, self, "None");
    browser->set_panelModule(self);
    // A later enableDocumentMode changes this panel's own cancel and coach-mark choices but is not
    // passed on to the browser.
    browser->set_newDocumentMode(iNewDocumentMode);
    browser->set_mediaHandlerToStartWith(iStartMediaHandler);
    browser->startSetup(content, message, 0);
    // Armed after startSetup has returned: a transition end that arrives earlier is ignored by
    // finishSetupForManager.
    iManagerDoesSetup = true;
    if (auto canvas = browser->get_mainView()) canvas->enableRendering(false);
}

void QKMediaManagerPanelModule::didSetup() { sendMessage(SELECTOR_DID_SHOW_UP, false, "controlStateNone"); }

void QKMediaManagerPanelModule::showFrameArtwork(bool visible) {
    if (!iView) return;
    auto themeData = iView->get_themeData();
    if (!themeData.isMap()) return;
    if (auto clip = themeData.get("clip").asObject<aeris::DisplayObject>()) clip->setVisible(visible);
}

void QKMediaManagerPanelModule::finishSetupForManager() {
    if (!iManagerDoesSetup) return;
    // Cleared before the calls below, so a second transition end, even one raised from inside
    // them, stops at the check above.
    iManagerDoesSetup = false;
    auto browser = manager();
    if (!browser) return;
    showFrameArtwork(false);
    // The canvas renders again before finishSetup, so what the browser loads there can be drawn.
    if (auto canvas = browser->get_mainView()) canvas->enableRendering(true);
    browser->finishSetup();
    if (auto& show = QKMediaHostServices::hooks().showCoachMarks)
        show(iNewDocumentMode ? COACH_MARKS_NEW_DOCUMENT : COACH_MARKS_EDITOR);
}

void QKMediaManagerPanelModule::fitInto(const aeris::Rectangle& area) {
    auto picture = iView ? iView->get_displayObject() : nullptr;
    if (!picture || area.width <= 0 || area.height <= 0) return;
    // Drawn smaller rather than laid out smaller: its folders, list and path bar hold the
    // browser at its own size.
    const double w = iView->get_width(), h = iView->get_height();
    // The 1.0 caps the scale, so the panel is never enlarged. A view of 800 by 600 in an area of
    // 400 by 450 gives min(1, 0.5, 0.75) = 0.5, and both sides shrink alike.
    const double scale = std::min({1.0, area.width / w, area.height / h});
    if (picture->scaleX() != scale || picture->scaleY() != scale) {
        picture->setScaleX(scale);
        picture->setScaleY(scale);
    }
    // Centres the scaled size and rounds down to whole units: in the example above, with the area
    // at (10, 0), x is 10 + (400 - 400) / 2 = 10 and y is (450 - 300) / 2 = 75.
    const double x = std::floor(area.x + (area.width - w * scale) / 2);
    const double y = std::floor(area.y + (area.height - h * scale) / 2);
    if (x != iView->get_x() || y != iView->get_y()) iView->moveTo(x, y);
}

void QKMediaManagerPanelModule::close() {
    // Dropped as well: the browser keeps our report message, which holds this panel.
    auto browser = std::move(iMediaManager);
    // A transition end that arrives after closing must not try to finish the start.
    iManagerDoesSetup = false;
    if (browser) browser->deleteModule();
}

// Returns the target's own answer, or false when there is no target. The sender is the browser,
// not this panel, so it is null once close has run.
bool QKMediaManagerPanelModule::reportToTarget(const char* selector, const aeris::Value& data) {
    auto target = get_target();
    if (!target) {
        std::string text = "no target to hear \"";
        text += selector;
        text += "\"";
        mediaPanelLog(text);
        return false;
    }
    auto message =
        std::make_shared<neb::NEBControlMessage>(selector, iMediaManager, false, neb::NEBControlMessage::STATE_NONE);
    if (!data.isNullOrUndefined()) message->set_data(data);
    return target->takeMessage(message);
}

bool QKMediaManagerPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == QKBaseContainerView::SELECTOR_TRANSITION_ENDED) {
        finishSetupForManager();
        return true;
    }
    if (selector == SELECTOR_REQUEST_CLOSE) {
        // The browser gets the request first; if it refuses, or there is none, the target hears a
        // cancel and its answer becomes the result.
        if (iMediaManager && iMediaManager->takeMessage(message)) return true;
        return reportToTarget(CANCELED, nullptr);
    }
    return QKBasePanelModule::controlMessage(message);
}

void QKMediaManagerPanelModule::slideDown() {
    auto& hooks = QKMediaHostServices::hooks();
    auto root = hooks.galleryCanvasRoot ? hooks.galleryCanvasRoot() : nullptr;
    auto self = std::static_pointer_cast<QKBasePanelModule>(shared_from_this());
    // The sprite is not created when there is no canvas root to add it to.
    auto sprite = root && hooks.createPanelTransitionSprite ? hooks.createPanelTransitionSprite(self) : nullptr;
    auto transition = std::dynamic_pointer_cast<QKPanelTransitionSpriteInterface>(sprite);
    if (!transition) {
        mediaPanelLog("no gallery canvas or panel transition sprite; the panel closes without sliding");
        return;
    }
    root->addChild(sprite);
    auto done = std::make_shared<neb::NEBStateMessage>(TRANSITION_SELECTOR, self, "None");
    auto data = done->get_data();
    data.set("panel", aeris::Value(std::static_pointer_cast<neb::NEBObject>(self)));
    // Hidden after the sprite has been obtained, so each failure above leaves the panel visible.
    if (iView) iView->set_visible(false);
    transition->beginTransitionAs(QKPanelTransitionSpriteInterface::TRANSITION_TO_BOTTOM, done);
}

bool QKMediaManagerPanelModule::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    // The slide's end (TRANSITION_SELECTOR) needs nothing.
    if (message->get_selector() != MANAGER_SELECTOR) return false;
    const std::string& state = message->get_state();
    auto self = std::static_pointer_cast<QKBasePanelModule>(shared_from_this());
    if (state == MEDIA_SELECTED) {
        if (auto container = get_containerView()) container->forceCloseChildren(self);
        reportToTarget(MEDIA_SELECTED, message->get_data());
        return true;
    }
    if (state == CANCELED) {
        // The frame artwork was hidden when the start finished; it comes back before slideDown has
        // a transition sprite made from this panel.
        showFrameArtwork(true);
        if (iNewDocumentMode) slideDown();
        if (auto container = get_containerView()) container->forceCloseChildren(self);
        reportToTarget(CANCELED, nullptr);
        return true;
    }
    // Other states under the browser's selector are consumed without effect.
    return true;
}

void QKMediaPublishManagerPanelModule::close() {
    // Moved out first, so the member is already null while the manager is being deleted and a
    // repeated close finds nothing.
    auto manager = std::move(iMediaPublishManager);
    if (manager) manager->deleteModule();
}

bool QKMediaPublishManagerPanelModule::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() != MANAGER_SELECTOR) return false;
    if (message->get_state() == PUBLISHING_COMPLETE) QKPanelModule::closeChildren(get_model(), nullptr);
    return true;
}

}  // namespace ui
