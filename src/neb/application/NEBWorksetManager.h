#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

// Named layouts of the workspace ("worksets"): the static ones the application brings
// as XML resources (the ids of the manager's children) and the custom ones the user
// saved. A workset record is {name, isCustom, xml: a window-prefs element}; its XML
// form is <workset name=".." custom="true|false"> with the layout as only child.
// "mainPrefs" keeps the custom worksets ("worksets") and the layout in use
// ("currentWorkset"); they are written by "Save Workspace Prefs" and at termination.
//
// The UI XML declares at most one manager ("worksetManager"); the workspace sets the
// worksets up at its start when one exists. The manager fills the Workspace menu (the
// window menu's "Workspace" submenu): Save Workspace..., Delete Workspace..., Save
// Workspace Prefs, then the static and the custom worksets, each section after a
// separator. Save and delete ask through the modules "nebSaveWorkspaceDialog" (its
// text field "nameField") and "nebDeleteWorkspaceDialog" (its popup "workspacePopup");
// menus and dialogs are reached through NEBInterfaceHooks. Saving a workset leaves the
// user's clipboard alone.
class NEBWorksetManager : public NEBMessageHandler {
public:
    static constexpr const char* MENU_SELECTOR_SAVE = "NEBWorksetMgrSave";
    static constexpr const char* MENU_SELECTOR_DELETE = "NEBWorksetMgrDelete";
    static constexpr const char* MENU_SELECTOR_APPLY = "NEBWorksetMgrApply";
    static constexpr const char* SELECTOR_SAVE_PREFS = "NEBSaveWorkspacePrefs";
    static constexpr const char* DEFAULT_WORKSET_NAME = "$$$/WorksetManager/Default Workspace=Default Workspace";
    static constexpr const char* UNTITLED_WORKSET_NAME = "$$$/WorksetManager/Untitled Workspace=Untitled Workspace";
    static constexpr const char* CURRENT_WORKSET_NAME = "currentSet";
    static constexpr const char* SAVE_DIALOG_MODULE = "nebSaveWorkspaceDialog";
    static constexpr const char* DELETE_DIALOG_MODULE = "nebDeleteWorkspaceDialog";

    ~NEBWorksetManager() override;

    // The manager in use; null without one (or in editor mode).
    static std::shared_ptr<NEBWorksetManager> get_instance() { return cInstance.lock(); }

    virtual const std::vector<std::string>& get_staticWorksetIDs() const { return iStaticWorksetIDs; }
    virtual const std::vector<Value>& get_staticWorksets() const { return iStaticWorksets; }
    virtual const std::vector<Value>& get_customWorksets() const { return iCustomWorksets; }
    // The Workspace menu; null where there are no menus.
    virtual NEBObjectPtr get_menu() const { return iMenu; }
    // Rebuilds the Workspace menu from the lists.
    virtual void updateWorksetMenu();

    virtual Value createWorkset(const std::string& name, bool custom, const aeris::XML& layout);
    // Null without such an XML resource.
    virtual Value createWorksetFromResource(const std::string& id);
    virtual Value createWorksetFromCurrent(const std::string& name, bool custom);
    virtual void applyWorkset(const Value& workset);
    virtual Value readWorksetFromXML(const aeris::XML& xml);
    virtual aeris::XML writeWorksetToXML(const Value& workset);
    // The static worksets (ids without a resource are left out and logged), the stored
    // custom ones, then the stored layout, else the first static workset, else the
    // workspace's docking.
    virtual void setupWorksets();
    virtual void writeWorksetPrefs();
    // A custom workset of the current layout; an empty name is "Untitled Workspace".
    virtual Value saveWorkset(const std::string& name);
    // Removes the custom workset at the index, when there is one.
    virtual void deleteWorkset(std::size_t index);

    void readXML() override;
    void postCreate() override;
    // Save prefs, save, delete (refused without custom worksets) and apply (the
    // sender's data "workset"); every command is refused while a dialog is modal.
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    // The answers of the save and delete dialogs; either deletes its dialog's module.
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    std::string className() const override { return "NEBWorksetManager"; }

protected:
    void construct(const aeris::XML& xml) override;
    // Builds the module's dialog and runs it modally, answering `selector`; `prepare`
    // fills the dialog first. Nothing happens without the module or its dialog.
    void runDialog(const std::string& moduleName, const std::string& selector,
                   const std::function<void(const NEBObjectPtr& dialog)>& prepare);

    std::vector<std::string> iStaticWorksetIDs;
    std::vector<Value> iStaticWorksets;
    std::vector<Value> iCustomWorksets;
    NEBObjectPtr iMenu;
    // What the items send to: it reaches the manager without keeping it alive.
    NEBObjectPtr iMenuTarget;

private:
    // Held weakly: the manager belongs to the object tree that declared it.
    static inline std::weak_ptr<NEBWorksetManager> cInstance;
};

}  // namespace neb
