/*
 * Manages named window layouts (worksets), offers them in a menu and stores the custom ones in the
 * preferences. A workset is a Value map of name, custom flag and layout XML; as XML it is one
 * element with the layout as its first child. readXML collects the resource ids, postCreate makes
 * the menu, and setupWorksets then loads both lists and applies a layout. Menu commands arrive in
 * controlMessage, and the answers of the dialogs it opens come back to stateMessage, which changes
 * the custom list and rebuilds the menu. Such changes stay in memory until writeWorksetPrefs runs.
 */
#include "neb/application/NEBWorksetManager.h"

#include "aeris/core/XML.h"
#include "aeris/io/Warnings.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBXMLResource.h"

namespace neb {

namespace {

// The target of the menu's items: they hold their target, and the manager holds them.
class WorksetMenuRelay : public NEBObject {
public:
    // Weak, so that manager, menu, items and relay do not form a cycle that keeps the manager
    // alive. Once it is gone, takeMessage answers false.
    std::weak_ptr<NEBObject> manager;
    bool takeMessage(const NEBMessagePtr& message) override {
        auto target = manager.lock();
        return target && target->takeMessage(message);
    }
};

}  // namespace

NEBWorksetManager::~NEBWorksetManager() = default;

void NEBWorksetManager::construct(const aeris::XML& xml) {
    // Registered before the base class constructs, so code reached from there already finds the
    // instance. In the editor none is registered here.
    if (!NEBApplication::get_isEditor()) cInstance = sharedAs<NEBWorksetManager>();
    NEBMessageHandler::construct(xml);
}

void NEBWorksetManager::readXML() {
    NEBMessageHandler::readXML();
    // Any child element counts, whatever its name. The order is kept: it is the order in the menu,
    // and the first workset that loads is the fallback layout in setupWorksets.
    for (const aeris::XML& child : iXML.elements()) iStaticWorksetIDs.push_back(child.attribute("id"));
}

void NEBWorksetManager::postCreate() {
    NEBMessageHandler::postCreate();
    // Menus come with the menu module; a program without it has no Workspace menu.
    const NEBClass* menuClass = NEBClasses::classForName("menu");
    // Otherwise iMenu stays null and updateWorksetMenu returns at once; the worksets themselves
    // work without it.
    if (menuClass && menuClass->canConstruct()) iMenu = NEBCoreUtils::createObjectTree(aeris::XML::parse("<menu />"));
}

// Builds the whole list anew each time, so it must be called after either list changes. One static
// and two custom worksets give 8 entries: three commands, a separator and one title, a separator
// and two titles.
void NEBWorksetManager::updateWorksetMenu() {
    if (!iMenu || !NEBInterfaceHooks::setMenuItems) return;
    using Entry = NEBInterfaceHooks::MenuEntry;
    // One relay serves every rebuild; the manager keeps it in iMenuTarget.
    if (!iMenuTarget) {
        auto relay = NEBObject::create<WorksetMenuRelay>();
        relay->manager = sharedAs<NEBObject>();
        iMenuTarget = relay;
    }
    const NEBObjectPtr self = iMenuTarget;
    auto command = [&](const char* key, const char* selector, bool autoEnabled) {
        return Entry{NEBLocale::getStringForKey(key), selector, self, true, autoEnabled, Value()};
    };
    std::vector<Entry> entries = {
        command("$$$/WorksetManager/Save Workspace...=Save Workspace...", MENU_SELECTOR_SAVE, false),
        command("$$$/WorksetManager/Delete Workspace...=Delete Workspace...", MENU_SELECTOR_DELETE, true),
        command("$$$/WorksetManager/Save Workspace Prefs=Save Workspace Prefs", SELECTOR_SAVE_PREFS, true),
    };
    for (const auto* list : {&iStaticWorksets, &iCustomWorksets}) {
        // An empty list adds no separator, so none is left without titles under it.
        if (list->empty()) continue;
        entries.push_back(Entry{"-", "", nullptr, false, false, Value()});
        for (const Value& workset : *list) {
            // The entry carries the workset itself, which controlMessage reads back from the
            // sender; no index has to stay valid when the lists change.
            entries.push_back(Entry{NEBLocale::getStringForKey(workset.get("name").asString()), MENU_SELECTOR_APPLY,
                                    self, true, true, Value::map({{"workset", workset}})});
        }
    }
    NEBInterfaceHooks::setMenuItems(iMenu, entries);
}

void NEBWorksetManager::runDialog(const std::string& moduleName, const std::string& selector,
                                  const std::function<void(const NEBObjectPtr& dialog)>& prepare) {
    auto module = NEBModule::createFromResource(moduleName);
    if (!module) return;
    const NEBObjectPtr dialog = module->get_mainObject();
    // The selector is how stateMessage tells the two dialogs apart. The state starts as "None",
    // and only "responseOk" makes it change a workset.
    auto answer = std::make_shared<NEBStateMessage>(selector, sharedAs<NEBObject>(), "None");
    Value data = Value::map({});
    // The answer carries module and dialog, so the module outlives this function and stateMessage
    // can read the dialog's controls and then delete the module.
    data["module"] = Value(module);
    data["dialog"] = Value(dialog);
    answer->set_data(data);
    // Runs before the dialog is shown, so its controls are already filled when it appears.
    if (dialog) prepare(dialog);
    // A module that shows no dialog would never be deleted: end it at once.
    if (!dialog || !NEBInterfaceHooks::startModal || !NEBInterfaceHooks::startModal(dialog, answer)) {
        module->deleteModule();
    }
}

Value NEBWorksetManager::createWorkset(const std::string& name, bool custom, const aeris::XML& layout) {
    // The layout is copied, so the workset does not share the caller's tree. Without a layout the
    // "xml" key is still there, holding a null Value.
    return Value::map(
        {{"name", name}, {"isCustom", custom}, {"xml", layout.isNull() ? Value() : Value(layout.copy())}});
}

Value NEBWorksetManager::createWorksetFromResource(const std::string& id) {
    aeris::XML xml = NEBXMLResource::getXML(id);
    // The null Value tells setupWorksets to leave this id out.
    if (xml.isNull()) return Value(nullptr);
    return readWorksetFromXML(xml);
}

Value NEBWorksetManager::createWorksetFromCurrent(const std::string& name, bool custom) {
    return createWorkset(name, custom, NEBApplicationInterface::requireWorkspace()->writeWindowPrefXML());
}

void NEBWorksetManager::applyWorkset(const Value& workset) {
    aeris::XML layout = workset.get("xml").asXML();
    // Checked before the workspace is touched, so a workset without a layout raises and leaves the
    // windows as they are.
    if (layout.isNull()) throwNullReference("layout of the workset");
    NEBApplicationInterface::requireWorkspace()->readWindowPrefXML(layout);
}

Value NEBWorksetManager::readWorksetFromXML(const aeris::XML& xml) {
    aeris::XML layout;
    // Only the first child element is read as the layout; with no child it stays null and so does
    // the workset's "xml".
    for (const aeris::XML& child : xml.elements()) {
        layout = child;
        break;
    }
    return createWorkset(xml.attribute("name"), xml.attribute("custom") == "true", layout);
}

aeris::XML NEBWorksetManager::writeWorksetToXML(const Value& workset) {
    aeris::XML xml = aeris::XML::element("workset");
    xml.setAttribute("name", workset.get("name").asString());
    // The type is tested before the value is read, so a missing or non-boolean flag is written as
    // "false".
    xml.setAttribute("custom", workset.get("isCustom").isBool() && workset.get("isCustom").asBool() ? "true" : "false");
    aeris::XML layout = workset.get("xml").asXML();
    // Appends a copy, so the workset keeps its own layout and can be applied or written again.
    if (!layout.isNull()) xml.appendChild(layout.copy());
    return xml;
}

void NEBWorksetManager::setupWorksets() {
    if (!iStaticWorksetIDs.empty()) {
        for (const auto& id : iStaticWorksetIDs) {
            Value workset = createWorksetFromResource(id);
            if (workset.isNull()) {
                aeris::logWarning("workset \"" + id + "\" has no resource and is left out");
                continue;
            }
            iStaticWorksets.push_back(workset);
        }
    } else {
        // Taken before any stored layout is applied further down; later, the default workset would
        // hold the last session's windows instead of the initial ones.
        iStaticWorksets.push_back(createWorksetFromCurrent(DEFAULT_WORKSET_NAME, false));
    }
    Value prefs = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS);
    // A stored workset without a layout (a damaged preferences file) could never be applied.
    const auto storedWorkset = [this](const Value& element) {
        // What is not XML is passed over without a warning; only XML that lacks a layout is
        // logged.
        if (!element.isXML() || element.asXML().isNull()) return Value(nullptr);
        Value workset = readWorksetFromXML(element.asXML());
        if (!workset.get("xml").isXML()) {
            std::string warning = "stored workset \"";
            warning += workset.get("name").asString();
            warning += "\" has no layout and is left out";
            aeris::logWarning(warning);
            return Value(nullptr);
        }
        return workset;
    };
    const Value stored = prefs.get("worksets");
    // Anything but an array here means no custom worksets.
    if (stored.isArray()) {
        for (const Value& element : stored.items()) {
            if (Value workset = storedWorkset(element); !workset.isNull()) iCustomWorksets.push_back(workset);
        }
    }
    // The layout stored by writeWorksetPrefs comes first, then the first static workset. Docking
    // is calculated only if neither exists, as when ids are configured but none has a resource.
    if (const Value current = storedWorkset(prefs.get("currentWorkset")); !current.isNull()) {
        applyWorkset(current);
    } else if (!iStaticWorksets.empty()) {
        applyWorkset(iStaticWorksets.front());
    } else {
        NEBApplicationInterface::requireWorkspace()->calculateDocking();
    }
    updateWorksetMenu();
}

void NEBWorksetManager::writeWorksetPrefs() {
    Value prefs = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS);
    Value worksets = Value::array();
    // Static worksets are not written, since setupWorksets builds them again at each start.
    for (const Value& workset : iCustomWorksets) worksets.push(Value(writeWorksetToXML(workset)));
    prefs["worksets"] = worksets;
    // The present window layout goes under its own key, outside the array, so it is restored by
    // setupWorksets without showing up as a menu entry.
    prefs["currentWorkset"] = Value(writeWorksetToXML(createWorksetFromCurrent(CURRENT_WORKSET_NAME, true)));
    NEBPrefs::savePrefs(NEBPrefs::MAIN_PREFS);
}

Value NEBWorksetManager::saveWorkset(const std::string& name) {
    // An empty name is replaced, but names are not compared: saving twice under one name adds two
    // entries. The menu is left to the caller.
    Value workset = createWorksetFromCurrent(name.empty() ? UNTITLED_WORKSET_NAME : name, true);
    iCustomWorksets.push_back(workset);
    return workset;
}

void NEBWorksetManager::deleteWorkset(std::size_t index) {
    // The index counts custom worksets only; one past the end is ignored.
    if (index < iCustomWorksets.size())
        iCustomWorksets.erase(iCustomWorksets.begin() + static_cast<std::ptrdiff_t>(index));
}

bool NEBWorksetManager::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const bool known = selector == SELECTOR_SAVE_PREFS || selector == MENU_SELECTOR_SAVE ||
                       selector == MENU_SELECTOR_DELETE || selector == MENU_SELECTOR_APPLY;
    if (!known || NEBApplication::get_isModal()) return false;
    // Comes before the test answer, so a test reports the delete command as unavailable while
    // there is nothing to delete.
    if (selector == MENU_SELECTOR_DELETE && iCustomWorksets.empty()) return false;
    // A test ends here, before anything is applied, written or opened.
    if (message->get_isTestMessage()) return true;
    if (selector == SELECTOR_SAVE_PREFS) {
        writeWorksetPrefs();
    } else if (selector == MENU_SELECTOR_APPLY) {
        auto sender = message->get_sender();
        const Value workset = sender ? sender->get_data().get("workset") : Value();
        // Without a sender or a workset map nothing is applied, yet the command still counts as
        // handled.
        if (workset.isMap()) applyWorkset(workset);
    } else if (selector == MENU_SELECTOR_SAVE) {
        runDialog(SAVE_DIALOG_MODULE, "saveWorkspaceDialog", [](const NEBObjectPtr& dialog) {
            using Hooks = NEBInterfaceHooks;
            if (Hooks::findView && Hooks::focusView) Hooks::focusView(Hooks::findView(dialog, "nameField"));
        });
    } else if (selector == MENU_SELECTOR_DELETE) {
        runDialog(DELETE_DIALOG_MODULE, "deleteWorkspaceDialog", [this](const NEBObjectPtr& dialog) {
            using Hooks = NEBInterfaceHooks;
            if (!Hooks::findView || !Hooks::setChoices) return;
            std::vector<std::string> titles;
            for (const Value& workset : iCustomWorksets)
                titles.push_back(NEBLocale::getStringForKey(workset.get("name").asString()));
            // The titles keep the order of iCustomWorksets, so the index chosen in the popup is
            // the one deleteWorkset takes.
            Hooks::setChoices(Hooks::findView(dialog, "workspacePopup"), titles, 0, titles.size() > 1);
        });
    }
    return true;
}

bool NEBWorksetManager::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector != "saveWorkspaceDialog" && selector != "deleteWorkspaceDialog") {
        return NEBMessageHandler::stateMessage(message);
    }
    using Hooks = NEBInterfaceHooks;
    Value data = message->get_data();
    const NEBObjectPtr dialog = data.get("dialog").asObject<NEBObject>();
    // Gives null without a dialog or without the findView hook.
    auto part = [&](const char* id) { return dialog && Hooks::findView ? Hooks::findView(dialog, id) : nullptr; };
    if (message->get_state() == "responseOk") {
        if (selector == "saveWorkspaceDialog") {
            // Without the getText hook the name is empty, and saveWorkset puts in the untitled
            // name.
            saveWorkset(Hooks::getText ? Hooks::getText(part("nameField")) : std::string());
        } else if (const std::int32_t chosen = Hooks::chosenIndex ? Hooks::chosenIndex(part("workspacePopup")) : -1;
                   chosen >= 0) {
            // Reached only from index 0 up; a missing chosenIndex hook yields -1 and deletes
            // nothing.
            deleteWorkset(static_cast<std::size_t>(chosen));
        }
        updateWorksetMenu();
    }
    // Runs for every state, and only after the name and the choice have been read from the
    // module's dialog.
    if (auto module = data.get("module").asObject<NEBModule>()) module->deleteModule();
    // The dialog keeps its answer, which would keep the module.
    data.set("module", Value());
    data.set("dialog", Value());
    return true;
}

}  // namespace neb
