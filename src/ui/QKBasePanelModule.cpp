/*
 * Drives a panel's life cycle and passes its messages on. A life-cycle step goes through tell(),
 * which messages the target and then the delegate, and the step's hook, where it has one, runs
 * last. Target, delegate and container are held weakly and locked when used, so a step skips a
 * receiver that has died. The static helpers leave opening and closing to the container; the
 * QKPanelModule ones first look it up through a document model.
 */
#include "ui/QKBasePanelModule.h"

#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"
#include "utils/QKDebugOutput.h"

namespace ui {

QKBasePanelModule::QKBasePanelModule() = default;
QKBasePanelModule::~QKBasePanelModule() = default;

// Both lookups end in a cast that gives null for an object of another type, so view and dispatcher
// may stay null after this.
void QKBasePanelModule::postCreate() {
    NEBModule::postCreate();
    auto attribute = [this](const char* name) { return iXML.isNull() ? std::string() : iXML.attribute(name); };
    iView = std::dynamic_pointer_cast<QKPanelView>(neb::NEBCoreUtils::getObjectForID(attribute("view")));
    iRefDispatcher = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(
        neb::NEBCoreUtils::getObjectForID(attribute("refdispatcher")));
    // shared_from_this() needs a shared_ptr that already owns the module, so this link back from
    // the view could not be made in the constructor.
    if (iView) iView->set_module(std::static_pointer_cast<QKBasePanelModule>(shared_from_this()));
}

bool QKBasePanelModule::sendMessage(const std::string& selector, bool test, const std::string& state) {
    auto target = get_target();
    if (!target) return false;
    auto self = std::static_pointer_cast<neb::NEBObject>(shared_from_this());
    return test ? neb::NEBControlMessage::test(target, selector, self, state)
                : neb::NEBControlMessage::send(target, selector, self, state);
}

void QKBasePanelModule::tell(const char* selector) {
    // Holding self keeps the module alive through both sends, even if a handler drops the last
    // outside reference.
    auto self = std::static_pointer_cast<neb::NEBObject>(shared_from_this());
    // The delegate is read after the target had its say: the target may set it.
    if (auto target = get_target()) neb::NEBControlMessage::send(target, selector, self);
    if (auto delegate = get_delegate()) neb::NEBControlMessage::send(delegate, selector, self);
}

void QKBasePanelModule::openPanelModule(const std::shared_ptr<QKBaseContainerView>& container,
                                        const neb::NEBObjectPtr& target) {
    // Both fields are filled before the first message: tell() reads iTarget, and a handler or
    // setup() may ask for the container. Sending first would leave the new target without its
    // setup message.
    iContainerView = container;
    iTarget = target;
    tell(SELECTOR_SETUP);
    setup();
}

void QKBasePanelModule::didSetupPanelModule() {
    tell(SELECTOR_DID_SETUP);
    didSetup();
}

void QKBasePanelModule::willClosePanelModule() {
    tell(SELECTOR_WILL_CLOSE);
    willClose();
}

void QKBasePanelModule::spanResizedPanelModule() { tell(SELECTOR_SPAN_RESIZED); }

void QKBasePanelModule::closePanelModule() {
    tell(SELECTOR_CLOSE);
    close();
}

bool QKBasePanelModule::requestClose() {
    auto self = std::static_pointer_cast<QKBasePanelModule>(shared_from_this());
    // The plain case goes through the container instead of calling closePanelModule() here. True
    // means that the close was handed over.
    if (!iDontClose) {
        auto container = get_containerView();
        if (!container) return false;
        container->closePanel(self);
        return true;
    }
    // The chain stops at the first receiver that answers true, so a module that handles its own
    // request keeps target and delegate from hearing of it.
    if (neb::NEBControlMessage::send(self, SELECTOR_REQUEST_CLOSE, self)) return true;
    if (auto target = get_target()) {
        if (neb::NEBControlMessage::send(target, SELECTOR_REQUEST_CLOSE, self)) return true;
    }
    if (auto delegate = get_delegate()) return neb::NEBControlMessage::send(delegate, SELECTOR_REQUEST_CLOSE, self);
    return false;
}

bool QKBasePanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto data = message->get_data();
    // "qkModule" needs a map to go into, so data of another kind is replaced by an empty map and
    // does not reach the target.
    if (!data.isMap()) {
        data = aeris::Value::map();
        message->set_data(data);
    }
    data.set("qkModule", aeris::Value(std::static_pointer_cast<neb::NEBObject>(shared_from_this())));
    auto target = get_target();
    return target ? target->takeMessage(message) : false;
}

QKBasePanelModulePtr QKBasePanelModule::openPanel(const std::shared_ptr<QKBaseContainerView>& container,
                                                  const QKBasePanelModulePtr& parent, const std::string& moduleID,
                                                  const neb::NEBObjectPtr& target, int positionMode,
                                                  aeris::Point* position, bool dontClose, const std::string& refID,
                                                  double offset) {
    // The container is used unchecked here and in the two helpers below, so callers must pass one
    // that is not null.
    return container->openPanel(parent, moduleID, target, positionMode, position, dontClose, refID, offset, 200);
}

void QKBasePanelModule::closeChildren(const std::shared_ptr<QKBaseContainerView>& container,
                                      const QKBasePanelModulePtr& panel) {
    container->closeChildren(panel);
}

void QKBasePanelModule::forceCloseChildren(const std::shared_ptr<QKBaseContainerView>& container,
                                           const QKBasePanelModulePtr& panel) {
    container->forceCloseChildren(panel);
}

namespace {

// The container of a document model, or null with a note that starts with `what`.
std::shared_ptr<QKBaseContainerView> modelContainer(const std::shared_ptr<QKPanelModelInterface>& model,
                                                    std::string what) {
    // Null covers both a missing model and a model without a container, and the note says which.
    // With no model, 'Panel "x" not opened' becomes 'Panel "x" not opened: no document model is
    // set.'
    auto container = model ? model->get_containerView() : nullptr;
    if (container) return container;
    what += model ? ": its document model has no container view." : ": no document model is set.";
    utils::QKDebugOutput::debugStr(what);
    return nullptr;
}

// before "id" after
std::string aboutPanel(const char* before, const std::string& id, const char* after) {
    std::string out = before;
    out += '"';
    out += id;
    out += '"';
    out += after;
    return out;
}

}  // namespace

void QKPanelModule::openPanelModuleWithModel(const std::shared_ptr<QKPanelModelInterface>& model,
                                             const neb::NEBObjectPtr& target) {
    // Without a model's container the panel stays unattached, and the opener drops it.
    auto container = modelContainer(model, aboutPanel("Panel ", iID, " not opened"));
    if (!container) return;
    // The model is stored before the life cycle starts, so that setup() and the handlers of the
    // setup message can already read it.
    iModel = model;
    openPanelModule(container, target);
}

std::shared_ptr<QKPanelModule> QKPanelModule::openPanel(const std::shared_ptr<QKPanelModelInterface>& model,
                                                        const QKBasePanelModulePtr& parent, const std::string& moduleID,
                                                        const neb::NEBObjectPtr& target, int positionMode,
                                                        aeris::Point* position, const std::string& refID,
                                                        double offset) {
    auto container = modelContainer(model, aboutPanel("Panel ", moduleID, " not opened"));
    if (!container) return nullptr;
    auto opened = container->openPanel(parent, moduleID, target, positionMode, position, false, refID, offset, 200);
    // An opened module that is no QKPanelModule casts to null, so a null result does not prove
    // that nothing was opened.
    auto panel = std::dynamic_pointer_cast<QKPanelModule>(opened);
    if (panel) panel->set_model(model);
    return panel;
}

void QKPanelModule::closeChildren(const std::shared_ptr<QKPanelModelInterface>& model,
                                  const QKBasePanelModulePtr& panel) {
    // A null panel is allowed and goes on to the container; the test keeps get_id() from being
    // called on it.
    const std::string what = panel ? aboutPanel("Panels above ", panel->get_id(), " not closed") : "Panels not closed";
    if (auto container = modelContainer(model, what)) container->closeChildren(panel);
}

void QKPanelModule::forceCloseChildren(const std::shared_ptr<QKPanelModelInterface>& model,
                                       const QKBasePanelModulePtr& panel) {
    // Unlike closeChildren, a missing model or container is passed over without a note.
    if (auto container = model ? model->get_containerView() : nullptr) container->forceCloseChildren(panel);
}

}  // namespace ui
