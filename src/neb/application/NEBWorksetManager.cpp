#include "neb/application/NEBWorksetManager.h"

#include "aeris/core/XML.h"
#include "aeris/io/Warnings.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBXMLResource.h"

namespace neb {

NEBWorksetManager::~NEBWorksetManager() = default;

void NEBWorksetManager::construct(const aeris::XML& xml) {
    if (!NEBApplication::get_isEditor()) cInstance = sharedAs<NEBWorksetManager>();
    NEBMessageHandler::construct(xml);
}

void NEBWorksetManager::readXML() {
    NEBMessageHandler::readXML();
    for (const aeris::XML& child : iXML.elements()) iStaticWorksetIDs.push_back(child.attribute("id"));
}

Value NEBWorksetManager::createWorkset(const std::string& name, bool custom, const aeris::XML& layout) {
    return Value::map(
        {{"name", name}, {"isCustom", custom}, {"xml", layout.isNull() ? Value() : Value(layout.copy())}});
}

Value NEBWorksetManager::createWorksetFromResource(const std::string& id) {
    aeris::XML xml = NEBXMLResource::getXML(id);
    if (xml.isNull()) return Value(nullptr);
    return readWorksetFromXML(xml);
}

Value NEBWorksetManager::createWorksetFromCurrent(const std::string& name, bool custom) {
    return createWorkset(name, custom, NEBApplicationInterface::requireWorkspace()->writeWindowPrefXML());
}

void NEBWorksetManager::applyWorkset(const Value& workset) {
    aeris::XML layout = workset.get("xml").asXML();
    if (layout.isNull()) throwNullReference("layout of the workset");
    NEBApplicationInterface::requireWorkspace()->readWindowPrefXML(layout);
}

Value NEBWorksetManager::readWorksetFromXML(const aeris::XML& xml) {
    aeris::XML layout;
    for (const aeris::XML& child : xml.elements()) {
        layout = child;
        break;
    }
    return createWorkset(xml.attribute("name"), xml.attribute("custom") == "true", layout);
}

aeris::XML NEBWorksetManager::writeWorksetToXML(const Value& workset) {
    aeris::XML xml = aeris::XML::element("workset");
    xml.setAttribute("name", workset.get("name").asString());
    xml.setAttribute("custom", workset.get("isCustom").isBool() && workset.get("isCustom").asBool() ? "true" : "false");
    aeris::XML layout = workset.get("xml").asXML();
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
        iStaticWorksets.push_back(createWorksetFromCurrent(DEFAULT_WORKSET_NAME, false));
    }
    Value prefs = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS);
    const Value stored = prefs.get("worksets");
    if (stored.isArray()) {
        for (const Value& element : stored.items()) {
            if (element.isXML()) iCustomWorksets.push_back(readWorksetFromXML(element.asXML()));
        }
    }
    const Value current = prefs.get("currentWorkset");
    if (current.isXML() && !current.asXML().isNull()) {
        applyWorkset(readWorksetFromXML(current.asXML()));
    } else if (!iStaticWorksets.empty()) {
        applyWorkset(iStaticWorksets.front());
    } else {
        NEBApplicationInterface::requireWorkspace()->calculateDocking();
    }
}

void NEBWorksetManager::writeWorksetPrefs() {
    Value prefs = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS);
    Value worksets = Value::array();
    for (const Value& workset : iCustomWorksets) worksets.push(Value(writeWorksetToXML(workset)));
    prefs["worksets"] = worksets;
    prefs["currentWorkset"] = Value(writeWorksetToXML(createWorksetFromCurrent(CURRENT_WORKSET_NAME, true)));
    NEBPrefs::savePrefs(NEBPrefs::MAIN_PREFS);
}

Value NEBWorksetManager::saveWorkset(const std::string& name) {
    Value workset = createWorksetFromCurrent(name.empty() ? UNTITLED_WORKSET_NAME : name, true);
    iCustomWorksets.push_back(workset);
    return workset;
}

void NEBWorksetManager::deleteWorkset(std::size_t index) {
    if (index < iCustomWorksets.size())
        iCustomWorksets.erase(iCustomWorksets.begin() + static_cast<std::ptrdiff_t>(index));
}

bool NEBWorksetManager::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const bool known = selector == SELECTOR_SAVE_PREFS || selector == MENU_SELECTOR_SAVE ||
                       selector == MENU_SELECTOR_DELETE || selector == MENU_SELECTOR_APPLY;
    if (!known || NEBApplication::get_isModal()) return false;
    if (selector == MENU_SELECTOR_DELETE && iCustomWorksets.empty()) return false;
    if (message->get_isTestMessage()) return true;
    if (selector == SELECTOR_SAVE_PREFS) {
        writeWorksetPrefs();
    } else if (selector == MENU_SELECTOR_APPLY) {
        auto sender = message->get_sender();
        const Value workset = sender ? sender->get_data().get("workset") : Value();
        if (workset.isMap()) applyWorkset(workset);
    }
    // Save and delete open their dialogs, which come with the framework's dialogs.
    return true;
}

}  // namespace neb
