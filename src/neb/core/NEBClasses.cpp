#include "neb/core/NEBClasses.h"

#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "neb/core/NEBObject.h"

namespace neb {

namespace {

struct Row {
    const char* xmlName;
    const char* className;
    const char* superClass;
};

// The framework's own classes, in registry order.
constexpr Row kFrameworkRows[] = {
    {"object", "NEBObject", ""},
    {"messageHandler", "NEBMessageHandler", "object"},
    {"container", "NEBContainer", "messageHandler"},
    {"application", "NEBApplication", "container"},
    {"document", "NEBDocument", "container"},
    {"module", "NEBModule", "container"},
    {"image", "NEBImage", "messageHandler"},
    {"resource", "NEBResource", "object"},
    {"resourceItem", "NEBResourceItem", "object"},
    {"imageResource", "NEBImageResource", "resourceItem"},
    {"fontResource", "NEBFontResource", "resourceItem"},
    {"textResource", "NEBTextResource", "resourceItem"},
    {"stringTableResource", "NEBStringTableResource", "resourceItem"},
    {"xmlResource", "NEBXMLResource", "resourceItem"},
    {"moduleResource", "NEBModuleResource", "xmlResource"},
    {"documentResource", "NEBDocumentResource", "xmlResource"},
    {"binaryResource", "NEBBinaryResource", "resourceItem"},
    {"prefs", "NEBPrefs", "xmlResource"},
    {"layout", "NEBLayoutManager", "messageHandler"},
    {"layoutConstraint", "NEBLayoutConstraint", "object"},
    {"layoutColumn", "NEBLayoutColumn", "layoutConstraint"},
    {"layoutRow", "NEBLayoutRow", "layoutConstraint"},
    {"view", "NEBView", "messageHandler"},
    {"window", "NEBWindow", "view"},
    {"workspace", "NEBWorkspace", "window"},
    {"dialog", "NEBDialog", "window"},
    {"label", "NEBLabel", "view"},
    {"text", "NEBText", "view"},
    {"viewStack", "NEBViewStack", "view"},
    {"accordion", "NEBAccordionView", "view"},
    {"accordionPanel", "NEBAccordionPanel", "view"},
    {"decor", "NEBDecorView", "view"},
    {"splitView", "NEBSplitView", "view"},
    {"scrollView", "NEBScrollView", "view"},
    {"dragPalette", "NEBDragPalette", "view"},
    {"dragPaletteContainer", "NEBDragPaletteContainer", "window"},
    {"imageView", "NEBImageView", "view"},
    {"alert", "NEBAlert", "dialog"},
    {"colorview", "NEBColorView", "view"},
    {"debugHandler", "NEBDebugHandler", "messageHandler"},
    {"console", "NEBConsole", "view"},
    {"control", "NEBControl", "view"},
    {"buttonBase", "NEBButtonBase", "control"},
    {"button", "NEBButton", "buttonBase"},
    {"menuButton", "NEBMenuButton", "buttonBase"},
    {"hoverButton", "NEBHoverButton", "button"},
    {"popup", "NEBPopup", "control"},
    {"scrollBar", "NEBScrollBar", "control"},
    {"slider", "NEBSlider", "control"},
    {"colorfield", "NEBColorField", "control"},
    {"switchBar", "NEBSwitchBar", "control"},
    {"textField", "NEBTextField", "control"},
    {"listControl", "NEBListControl", "control"},
    {"listControlRow", "NEBListControlRow", "object"},
    {"listControlColumn", "NEBListControlColumn", "object"},
    {"listControlItem", "NEBListControlItem", "object"},
    {"listControlBar", "NEBListControlBar", "view"},
    {"timeBar", "NEBTimeBar", "control"},
    {"radioGroup", "NEBRadioGroup", "messageHandler"},
    {"referenceDispatcher", "NEBReferenceDispatcher", "messageHandler"},
    {"worksetManager", "NEBWorksetManager", "messageHandler"},
    {"menuBar", "NEBMenuBar", "view"},
    {"menu", "NEBMenu", "window"},
    {"menuItem", "NEBMenuItem", "messageHandler"},
    {"windowMenu", "NEBWindowMenu", "menu"},
    {"transition", "NEBTransition", "messageHandler"},
    {"viewVisibleTransition", "NEBViewVisibleTransition", "transition"},
    {"alphaViewTransition", "NEBViewAlphaTransition", "viewVisibleTransition"},
    {"wipeViewTransition", "NEBViewWipeTransition", "viewVisibleTransition"},
    {"blurViewTransition", "NEBViewBlurTransition", "viewVisibleTransition"},
    {"viewRectTransition", "NEBViewRectTransition", "transition"},
    {"multiMoveTransition", "NEBViewMultiMoveTransition", "transition"},
    {"theme", "NEBTheme", "messageHandler"},
    {"windowTheme", "NEBWindowTheme", "messageHandler"},
    {"menuTheme", "NEBMenuTheme", "messageHandler"},
    {"buttonTheme", "NEBButtonTheme", "messageHandler"},
    {"popupTheme", "NEBPopupTheme", "messageHandler"},
    {"scrollBarTheme", "NEBScrollBarTheme", "messageHandler"},
    {"sliderTheme", "NEBSliderTheme", "messageHandler"},
    {"colorfieldTheme", "NEBColorFieldTheme", "messageHandler"},
    {"switchBarTheme", "NEBSwitchBarTheme", "messageHandler"},
    {"splitViewTheme", "NEBSplitViewTheme", "messageHandler"},
    {"decorViewTheme", "NEBDecorViewTheme", "messageHandler"},
    {"textFieldTheme", "NEBTextFieldTheme", "messageHandler"},
    {"listControlTheme", "NEBListControlTheme", "messageHandler"},
    {"decorTheme", "NEBDecorViewTheme", "messageHandler"},
    {"dragPaletteTheme", "NEBDragPaletteTheme", "messageHandler"},
    {"menuButtonTheme", "NEBMenuButtonTheme", "messageHandler"},
    {"timeBarTheme", "NEBTimeBarTheme", "messageHandler"},
    {"accordionPanelTheme", "NEBAccordionPanelTheme", "messageHandler"},
    {"themeDefault", "NEBDefaultTheme", "theme"},
    {"windowThemeDefault", "NEBDefaultWindowTheme", "windowTheme"},
    {"menuThemeDefault", "NEBDefaultMenuTheme", "menuTheme"},
    {"buttonThemeDefault", "NEBDefaultButtonTheme", "buttonTheme"},
    {"popupThemeDefault", "NEBDefaultPopupTheme", "popupTheme"},
    {"scrollBarThemeDefault", "NEBDefaultScrollBarTheme", "scrollBarTheme"},
    {"switchBarThemeDefault", "NEBDefaultSwitchBarTheme", "switchBarTheme"},
    {"decorViewThemeDefault", "NEBDefaultDecorViewTheme", "decorViewTheme"},
    {"sliderThemeDefault", "NEBDefaultSliderTheme", "sliderTheme"},
    {"colorfieldThemeDefault", "NEBDefaultColorFieldTheme", "colorfieldTheme"},
    {"splitViewThemeDefault", "NEBDefaultSplitViewTheme", "splitViewTheme"},
    {"textFieldThemeDefault", "NEBDefaultTextFieldTheme", "textFieldTheme"},
    {"decorThemeDefault", "NEBDefaultDecorTheme", "decorTheme"},
    {"listControlThemeDefault", "NEBDefaultListControlTheme", "listControlTheme"},
    {"dragPaletteThemeDefault", "NEBDefaultDragPaletteTheme", "dragPaletteTheme"},
    {"menuButtonThemeDefault", "NEBDefaultMenuButtonTheme", "menuButtonTheme"},
    {"timeBarThemeDefault", "NEBDefaultTimeBarTheme", "timeBarTheme"},
    {"accordionPanelThemeDefault", "NEBDefaultAccordionPanelTheme", "accordionPanelTheme"},
    {"fileSystem", "NEBFileSystem", "messageHandler"},
    {"borealisFileSystem", "NEBBorealisFileSystem", "fileSystem"},
    {"kxFileSystem", "NEBKxFileSystem", "fileSystem"},
    {"ftpFileSystem", "NEBFtpFileSystem", "fileSystem"},
    {"borealisAccount", "NEBBorealisAccount", "messageHandler"},
    {"fileDialogHandler", "NEBFileDialogHandler", "messageHandler"},
    {"smallEdit", "NEBSmallEdit", ""},
    {"inplaceEdit", "NEBInplaceEdit", "dialog"},
    {"authDialog", "NEBAuthDialog", "dialog"},
    {"mobilecursor", "NEBMobileCursor", "object"},
    {"mobilekeyboard", "NEBMobileKeyboard", "module"},
    {"mobilekeyboardview", "NEBMobileKeyboardView", "view"},
};

struct Registry {
    std::deque<std::pair<std::string, const NEBClass*>> cClassRegisterList;
    std::unordered_map<std::string, NEBClasses::InfoPtr> cClassInfoNameCache;
    std::unordered_set<std::string> cNoClassCache;
    std::vector<NEBClasses::InfoPtr> cClassInfoList;

    Registry() {
        std::unordered_map<std::string, const NEBClass*> classOfElement;
        for (const Row& row : kFrameworkRows) {
            const NEBClass* base = nullptr;
            if (auto it = classOfElement.find(row.superClass); it != classOfElement.end()) base = it->second;
            const NEBClass* cls = NEBClass::declare(std::string("neb::") + row.className, base);
            classOfElement.emplace(row.xmlName, cls);
            cClassInfoList.push_back(std::make_shared<NEBClassInfo>(NEBClassInfo{row.xmlName, cls, row.superClass}));
        }
    }

    static Registry& get() {
        // Never destroyed: objects that outlive main may still ask for their class.
        static Registry* registry = new Registry;
        return *registry;
    }
};

}  // namespace

const std::vector<NEBClasses::InfoPtr>& NEBClasses::get_infoList() { return Registry::get().cClassInfoList; }

NEBClasses::InfoPtr NEBClasses::classInfoForName(const std::string& xmlName) {
    if (xmlName.empty()) return nullptr;
    auto& registry = Registry::get();
    if (registry.cNoClassCache.count(xmlName)) return nullptr;
    if (auto it = registry.cClassInfoNameCache.find(xmlName); it != registry.cClassInfoNameCache.end()) {
        return it->second;
    }
    for (const auto& info : registry.cClassInfoList) {
        if (info && info->xmlName == xmlName) {
            registry.cClassInfoNameCache.emplace(xmlName, info);
            return info;
        }
    }
    registry.cNoClassCache.insert(xmlName);
    return nullptr;
}

const NEBClass* NEBClasses::classForName(const std::string& xmlName) {
    auto info = classInfoForName(xmlName);
    return info ? info->classObj : nullptr;
}

bool NEBClasses::xmlNameIsClass(const std::string& xmlName, const NEBClass* cls) {
    // Bounded by the number of records, in case the base names form a loop.
    std::size_t steps = get_infoList().size() + 1;
    for (auto info = classInfoForName(xmlName); info && steps > 0; info = classInfoForName(info->superClass), --steps) {
        // A base with no element name of its own (the GPU buttons' wrapper) breaks the chain
        // of names: the class's own bases still count.
        if (info->classObj == cls || (info->classObj && cls && info->classObj->isSubclassOf(cls))) return true;
    }
    return false;
}

const NEBClass* NEBClasses::classForObject(const NEBObject& object) { return NEBClass::of(object); }

std::string NEBClasses::nameForObject(const NEBObject& object, bool qualified) {
    const NEBClass* cls = classForObject(object);
    return qualified ? cls->qualifiedName() : cls->name();
}

NEBClasses::InfoPtr NEBClasses::classInfoForObject(const NEBObject& object) {
    const NEBClass* cls = classForObject(object);
    if (cls->nebMetaInfo()) return cls->nebMetaInfo();
    for (const auto& info : get_infoList()) {
        if (info && info->classObj == cls) {
            cls->setNebMetaInfo(info);
            return info;
        }
    }
    return nullptr;
}

void NEBClasses::addClass(const std::string& xmlName, const NEBClass* classObj, const std::string& superClass) {
    auto& registry = Registry::get();
    auto info = std::make_shared<NEBClassInfo>(NEBClassInfo{xmlName, classObj, superClass});
    registry.cClassInfoNameCache.insert_or_assign(xmlName, info);
    // A name asked for before it was registered becomes known now.
    registry.cNoClassCache.erase(xmlName);
    if (classObj) classObj->setNebMetaInfo(info);
    registry.cClassInfoList.push_back(info);
}

void NEBClasses::registerClass(const std::string& xmlName, const NEBClass* classObj) {
    Registry::get().cClassRegisterList.emplace_back(xmlName, classObj);
}

void NEBClasses::consolidateClasses() {
    auto& registry = Registry::get();
    while (!registry.cClassRegisterList.empty()) {
        auto [xmlName, cls] = registry.cClassRegisterList.front();
        registry.cClassRegisterList.pop_front();
        const NEBClass* base = cls ? cls->base() : nullptr;
        std::string superClass;
        bool found = false;
        if (base) {
            for (const auto& pending : registry.cClassRegisterList) {
                if (pending.second == base) {
                    superClass = pending.first;
                    found = true;
                    break;
                }
            }
            if (!found) {
                for (const auto& info : registry.cClassInfoList) {
                    if (info && info->classObj == base) {
                        superClass = info->xmlName;
                        break;
                    }
                }
            }
        }
        addClass(xmlName, cls, superClass);
    }
}

}  // namespace neb
