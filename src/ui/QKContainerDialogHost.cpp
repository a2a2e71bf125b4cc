/*
 * Tracks the dialogs opened in one container through a map from module id to the panel, the parent
 * it was opened over and its target. openDialog adds the entry, closeDialog takes it out, and the
 * other calls find their panel through it, so they have an effect only in between. The entry
 * shares ownership of the panel but holds parent and target weakly, so either may be gone by the
 * time it is used.
 */
#include "ui/QKContainerDialogHost.h"

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/QKWorkspace.h"

namespace ui {

namespace {

void showModal(const neb::NEBViewPtr& view) {
    if (auto workspace = QKWorkspace::instance()) workspace->set_modalView(view);
}

constexpr int kDialogOpeningMs = 200;

}  // namespace

QKContainerDialogHost::QKContainerDialogHost(const std::shared_ptr<QKBaseContainerView>& container, double offset)
    : iContainer(container), iOffset(offset) {}

QKContainerDialogHost::~QKContainerDialogHost() = default;

void QKContainerDialogHost::openDialog(const std::string& moduleId,
                                       const std::shared_ptr<neb::NEBMessageHandler>& target) {
    auto container = iContainer.lock();
    // A second open under the same id is ignored, so the dialog keeps the target it was first
    // opened with.
    if (!container || iOpen.count(moduleId)) return;
    const auto& stack = container->get_panelStack();
    auto parent = stack.empty() ? nullptr : stack.back();
    aeris::Point origin(0, 0);
    auto module = container->openPanel(parent, moduleId, target, QKBasePanelModule::POSITION_MODE_CENTER, &origin, true,
                                       moduleId, iOffset, kDialogOpeningMs);
    if (!module) return;
    // The id is entered only after openPanel returns, so calls for this dialog made while it is
    // still opening find nothing. A failed open leaves no entry and can be tried again.
    iOpen[moduleId] = OpenDialog{module, parent, target};
    showModal(module->get_view());
}

void QKContainerDialogHost::closeDialog(const std::string& moduleId) {
    auto found = iOpen.find(moduleId);
    if (found == iOpen.end()) return;
    const OpenDialog open = std::move(found->second);
    // The entry is moved out and erased before the panels close, so a call that comes back here
    // during the close finds the id no longer open and cannot disturb the data in use.
    iOpen.erase(found);
    if (auto container = iContainer.lock()) container->closeChildren(open.parent.lock());
    showModal(nullptr);
}

void QKContainerDialogHost::growDialog(const std::string& moduleId, double extraHeight, double durationMs,
                                       const std::string& selectorAtEnd) {
    auto found = iOpen.find(moduleId);
    if (found == iOpen.end()) return;
    auto view = std::dynamic_pointer_cast<neb::NEBView>(object(moduleId, "panelView"));
    if (!view) view = found->second.module->get_view();
    if (!view) return;
    // The end size is taken from the view's present height: a view 300 high with extraHeight 80
    // goes to 380 at the same width. Calls therefore add up, and the fraction of durationMs is cut
    // off.
    QKBaseContainerView::transitionView(selectorAtEnd, view, found->second.target.lock(),
                                        QKBaseContainerView::TRANSITION_SIZE,
                                        aeris::Point(view->get_width(), view->get_height() + extraHeight), nullptr,
                                        static_cast<int>(durationMs), false);
}

void QKContainerDialogHost::setObjectText(const std::string& moduleId, const std::string& name,
                                          const std::string& text) {
    const auto found = object(moduleId, name);
    if (auto button = std::dynamic_pointer_cast<neb::NEBButton>(found)) {
        button->set_title(text);
        button->refreshGraphics(neb::NEBView::REFRESH_ALL);
    } else if (auto shown = std::dynamic_pointer_cast<neb::NEBText>(found)) {
        shown->set_text(text);
        shown->refreshGraphics(neb::NEBView::REFRESH_ALL);
    }
}

void QKContainerDialogHost::setObjectVisible(const std::string& moduleId, const std::string& name, bool visible) {
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(object(moduleId, name))) view->set_visible(visible);
}

std::shared_ptr<QKBasePanelModule> QKContainerDialogHost::dialog(const std::string& moduleId) const {
    auto found = iOpen.find(moduleId);
    return found == iOpen.end() ? nullptr : found->second.module;
}

std::shared_ptr<neb::NEBObject> QKContainerDialogHost::object(const std::string& moduleId,
                                                              const std::string& name) const {
    // A closed dialog, a panel without a dispatcher and an unknown name all end in null, which the
    // callers' casts pass on.
    auto module = dialog(moduleId);
    auto references = module ? module->get_refDispatcher() : nullptr;
    return references ? references->getReference(aeris::Value(name)) : nullptr;
}

}  // namespace ui
