/*
 * Sets up a document's tools and switches between them, keeping the canvas, settings bar, picker,
 * preferences and selection overlay in step. setupTools finds the interface parts, prepares the
 * tools and ends by choosing the first current tool. Later switches arrive as "toolChanged"
 * messages or through setCurrentTool, and both lead to setTool. There the overlay handler leaves
 * the old tool and is given to the new one, so its bitmaps need not be made again. Modal and
 * pending-work calls are passed to the current tool alone.
 */
#include "editor/tool/QKToolManager.h"

#include "editor/app/QKModel.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBPrefs.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKControlBarView.h"

namespace editor::tool {

using aeris::Value;
using neb::NEBPrefs;

namespace {

// The model's part named by an attribute of its element ("toolSettingsContainer",
// "toolPanelButton"), looked up among the model's objects.
neb::NEBObjectPtr modelPart(app::QKModel& model, const char* attribute) {
    // A model without XML, or an empty attribute, gives an empty id, which is answered with null
    // before the model is searched.
    std::string id = model.get_xml() ? model.get_xml().attribute(attribute) : std::string();
    return id.empty() ? nullptr : model.findObjectByID(id);
}

}  // namespace

QKToolManager::QKToolManager() = default;

void QKToolManager::postCreate() { neb::NEBModule::postCreate(); }

bool QKToolManager::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "toolChanged") {
        QKToolPtr tool;
        // The picker's own selection comes first; the message's "obj" is used when the sender is
        // no picker or has nothing selected.
        if (auto picker = std::dynamic_pointer_cast<QKToolPicker>(message->get_sender())) tool = picker->selectedObject();
        if (!tool) tool = std::dynamic_pointer_cast<QKTool>(message->get_data().get("obj").asObject<neb::NEBObject>());
        if (tool) setTool(tool);
        // Runs even when setTool returned early, so picking the current tool again still calls its
        // select hook and is tracked.
        if (iCurrentTool) {
            iCurrentTool->select();
            app::QKModelServices::instance()->trackAppSpecific("Set Tool: " + iCurrentTool->get_trackingName());
        }
        return true;
    }
    if (selector == "hideSettings") return true;
    return false;
}

// Parts already supplied through the setters are kept; only the empty ones are looked up in the
// model, first through its accessor where there is one, then by the id in its XML. A part that is
// not found stays null and its steps are skipped.
void QKToolManager::setupTools(const std::shared_ptr<app::QKModel>& model) {
    iModel = model;
    if (!iSettingsBar && model) {
        iSettingsBar = std::dynamic_pointer_cast<::ui::QKControlBarView>(model->toolSettingsContainer());
        if (!iSettingsBar)
            iSettingsBar =
                std::dynamic_pointer_cast<::ui::QKControlBarView>(modelPart(*model, "toolSettingsContainer"));
    }
    if (!get_editorView() && model) {
        iEditorView = model->canvasView();
        if (!get_editorView()) iEditorView = std::dynamic_pointer_cast<app::QKEditorView>(modelPart(*model, "editorView"));
    }
    if (!iToolPicker && model) iToolPicker = std::dynamic_pointer_cast<QKToolPicker>(modelPart(*model, "toolPanelButton"));
    if (iSettingsBar) {
        iSettingsBar->set_itemWidth(90);
        if (model)
            iSettingsBar->set_containerView(
                std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()));
    }
    // The module's objects may include other kinds, which the cast filters out.
    for (const auto& object : get_objectList()) {
        auto tool = std::dynamic_pointer_cast<QKTool>(object);
        if (!tool) continue;
        // The tools are this manager's, whether or not their "toolmanager" attribute found it.
        if (!tool->get_toolmanager()) tool->set_toolmanager(std::static_pointer_cast<QKToolManager>(shared_from_this()));
        iToolList.push_back(tool);
        // setup reads the stored options, so they are in place before the final setTool builds the
        // settings bar from them.
        tool->setup();
        if (iToolPicker)
            iToolPicker->addItem(tool, tool->get_id(), tool->get_iconID(), tool->get_name(), tool->get_category());
    }
    if (iToolList.empty()) return;
    QKToolPtr candidate = iToolList.front();
    Value stored = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS).get(CURRENT_TOOL_KEY);
    std::string wanted = stored.isUndefined() ? std::string(DEFAULT_TOOL_ID) : stored.asString();
    // A stored id that matches no tool leaves the first one as candidate. With no current tool
    // yet, the setTool below then writes that tool's id over the unmatched one.
    if (auto match = getToolForID(wanted)) candidate = match;
    if (iToolPicker) {
        iToolPicker->setSelectedObject(candidate);
        iToolPicker->setup();
    }
    setTool(candidate);
}

// Only the current tool's overlay is released, since setTool takes the handler away from a tool
// when it switches off. This happens before the tools' own release.
void QKToolManager::releaseTools() {
    if (iCurrentTool) iCurrentTool->releaseSelectionDisplayHandler();
    for (const auto& tool : iToolList) tool->release();
}

void QKToolManager::modelStartsModal() {
    if (iCurrentTool) iCurrentTool->modelStartsModal();
}

void QKToolManager::modelExitsModal() {
    if (iCurrentTool) iCurrentTool->modelExitsModal();
}

void QKToolManager::finishPendingWork() {
    if (iCurrentTool) iCurrentTool->finishPendingWork();
}

QKToolPtr QKToolManager::getToolForID(const std::string& id) const {
    for (const auto& tool : iToolList)
        if (tool->get_id() == id) return tool;
    return nullptr;
}

// An unknown id changes nothing. The picker is told here because this switch did not start from
// it.
void QKToolManager::setCurrentTool(const std::string& id) {
    auto tool = getToolForID(id);
    if (!tool) return;
    setTool(tool);
    if (iToolPicker) iToolPicker->setSelectedObject(tool);
}

// The old items go first, the target is set before the tool adds its own, and the layout is worked
// out once at the end. With a bar present, the tool must not be null.
void QKToolManager::showSettings(const QKToolPtr& tool) {
    if (!iSettingsBar) return;
    iSettingsBar->removeAllItems();
    iSettingsBar->set_target(tool);
    tool->setupSettingsBar(*iSettingsBar);
    tool->appendToSettingsBar(*iSettingsBar);
    iSettingsBar->calcLayout();
}

// Choosing the current tool again is a no-op, which also spares a preferences write. A null tool
// clears the canvas's tool but leaves the stored id, so the next start can still bring the last
// one back.
void QKToolManager::setTool(const QKToolPtr& tool) {
    if (tool == iCurrentTool) return;
    if (tool) {
        Value prefs = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS);
        prefs.set(CURRENT_TOOL_KEY, tool->get_id());
        NEBPrefs::savePrefs(NEBPrefs::MAIN_PREFS);
    }
    QKSelectionDisplayHandlerPtr handler;
    if (iCurrentTool) {
        // The overlay is hidden while the old tool still owns it, then detached, so that the old
        // tool's later calls cannot reach it.
        iCurrentTool->hideSelection();
        handler = iCurrentTool->get_selectionDisplayHandler();
        iCurrentTool->set_selectionDisplayHandler(nullptr);
        iCurrentTool->activate(false);
    }
    iCurrentTool = tool;
    if (auto view = get_editorView()) view->set_currentTool(iCurrentTool);
    if (!iCurrentTool) return;
    showSettings(iCurrentTool);
    iCurrentTool->activate(true);
    // The handler may be null here, in which case the tool makes its own. The show that follows is
    // needed because a handler taken over was hidden above.
    iCurrentTool->setupSelectionDisplayHandler(handler);
    iCurrentTool->showSelection();
    auto model = iModel.lock();
    if (model && model->editorView()) model->editorView()->updateCursor();
    if (auto view = get_editorView()) view->updateCursor();
}

}  // namespace editor::tool
