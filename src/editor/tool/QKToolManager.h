#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/app/QKModelServices.h"
#include "editor/tool/QKTool.h"
#include "neb/application/NEBModule.h"

namespace ui {
class QKControlBarView;
}

namespace editor::tool {

// The picker a manager fills with its tools: the model's tool picker button
// (editor::QKToolIconButton). It sends "toolChanged" to the manager with its selected tool
// as the message's "obj".
class QKToolPicker {
public:
    virtual ~QKToolPicker() = default;
    virtual void addItem(const QKToolPtr& tool, const std::string& id, const std::string& iconID,
                         const std::string& name, const std::string& category) = 0;
    virtual void setSelectedObject(const QKToolPtr& tool) = 0;
    virtual QKToolPtr selectedObject() const = 0;
    virtual void setup() {}
};

// The tools of the open document and the current one: built from the module resource
// "toolManager" (class id "qktoolmanager"), whose `objects` are the tools in picker order.
// Brings back the last current tool ("currentToolID" in the main preferences, default
// "paintTool"), switches on "toolChanged", fills the tool-options bar for the current tool
// and hands the selection overlay on. Script thread only.
class QKToolManager : public neb::NEBModule, public app::QKModelToolManager {
public:
    static constexpr const char* CURRENT_TOOL_KEY = "currentToolID";
    static constexpr const char* DEFAULT_TOOL_ID = "paintTool";
    static constexpr const char* RESOURCE_ID = "toolManager";

    QKToolManager();

    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    std::shared_ptr<app::QKModel> get_model() const { return iModel.lock(); }
    void set_model(const std::shared_ptr<app::QKModel>& model) { iModel = model; }
    QKToolPtr get_currentTool() const { return iCurrentTool; }
    void set_currentTool(const QKToolPtr& tool) { iCurrentTool = tool; }
    std::shared_ptr<::ui::QKControlBarView> get_settingsBar() const { return iSettingsBar; }
    void set_settingsBar(const std::shared_ptr<::ui::QKControlBarView>& bar) { iSettingsBar = bar; }
    const std::vector<QKToolPtr>& get_toolList() const { return iToolList; }
    // The canvas whose current tool this manager sets; the model's "editorView" part
    // when there is one.
    std::shared_ptr<app::QKEditorView> get_editorView() const { return iEditorView.lock(); }
    void set_editorView(const std::shared_ptr<app::QKEditorView>& view) { iEditorView = view; }
    // The picker this manager fills; the model's picker button when there is one.
    std::shared_ptr<QKToolPicker> get_toolPicker() const { return iToolPicker; }
    void set_toolPicker(const std::shared_ptr<QKToolPicker>& picker) { iToolPicker = picker; }

    // app::QKModelToolManager
    std::shared_ptr<app::QKModelTool> currentTool() const override { return iCurrentTool; }
    void setupTools(const std::shared_ptr<app::QKModel>& model) override;
    void releaseTools() override;
    void modelStartsModal() override;
    void modelExitsModal() override;
    void finishPendingWork() override;

    virtual QKToolPtr getToolForID(const std::string& id) const;
    // Every tool set up, in the picker's order.
    const std::vector<QKToolPtr>& tools() const { return iToolList; }
    virtual void setCurrentTool(const std::string& id);
    virtual void showSettings(const QKToolPtr& tool);
    virtual void hideSettings(const QKToolPtr&) {}
    virtual void setTool(const QKToolPtr& tool);

    std::string className() const override { return "QKToolManager"; }

private:
    std::weak_ptr<app::QKModel> iModel;
    std::shared_ptr<::ui::QKControlBarView> iSettingsBar;
    QKToolPtr iCurrentTool;
    std::vector<QKToolPtr> iToolList;
    std::shared_ptr<QKToolPicker> iToolPicker;
    std::weak_ptr<app::QKEditorView> iEditorView;
};

}  // namespace editor::tool
