#include "cmf/QKCMFSymbols.h"

#include <unordered_map>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "neb/resource/NEBClassDomain.h"

namespace cmf {

namespace {

// Framework control, window and menu skins; the children each class declares.
AERIS_ARTWORK_USES("pushButton", "disabled", "selectedF", "selected", "hiliteF", "hilite");
AERIS_ARTWORK_USES("pushButtonBlue", "disabled", "selectedF", "selected", "hiliteF", "hilite");
AERIS_ARTWORK_USES("pushBarButton", "disabled", "selectedF", "selected", "hiliteF", "hilite");
AERIS_ARTWORK_USES("pushBarButtonBlue", "disabled", "selectedF", "selected", "hiliteF", "hilite");
AERIS_ARTWORK_USES("checkBox", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("radio", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("toolButton", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("menuButton", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("popup", "disabled", "hilite");
AERIS_ARTWORK_USES("popupWhite", "disabled", "hilite");
AERIS_ARTWORK_USES("scrollBar", "horiz", "vert");
AERIS_ARTWORK_USES("slider", "thumb", "thumbdisabled", "backdisabled", "gradient", "back");
AERIS_ARTWORK_USES("timeBar", "bar", "backdisabled", "back");
AERIS_ARTWORK_USES("switchBar", "selected", "partSelected", "hilite");
// ColorField also declares "shadow", which the artwork does not draw yet.
AERIS_ARTWORK_USES("colorfield", "preview", "normal", "colornone", "disabled", "colormultiple", "selected", "content");
AERIS_ARTWORK_USES("textField", "disabled", "hilite");
AERIS_ARTWORK_USES("numberField", "disabled", "focus", "hilite");
AERIS_ARTWORK_USES("numberFieldBlack", "disabled", "focus", "hilite");
AERIS_ARTWORK_USES("label", "disabled", "hilite");
AERIS_ARTWORK_USES("labelBlack", "disabled", "hilite");
AERIS_ARTWORK_USES("textClip", "large", "small");
AERIS_ARTWORK_USES("textClipBlack", "large", "small");
AERIS_ARTWORK_USES("menuBarBackground");
AERIS_ARTWORK_USES("menuBarItem", "disabled", "selected", "hilite", "back");
AERIS_ARTWORK_USES("menuItem", "disabled", "divider", "selected", "hilite", "back");
AERIS_ARTWORK_USES("menuWindow", "background");
AERIS_ARTWORK_USES("listControl");
AERIS_ARTWORK_USES("listControlRow", "disabled", "selected");
AERIS_ARTWORK_USES("listControlItem", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("listControlCheck", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("listControlRadio", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("listControlBar", "backS", "backSH", "backH", "image", "sort", "title");
AERIS_ARTWORK_USES("listControlBarBack");
AERIS_ARTWORK_USES("documentWindow", "disabled", "hilite");
AERIS_ARTWORK_USES("toolWindow", "disabled", "hilite");
AERIS_ARTWORK_USES("plainWindow", "disabled", "back");
AERIS_ARTWORK_USES("windowTab", "disabled", "hilite");
AERIS_ARTWORK_USES("windowTabPane", "tabBackground", "paneBackground", "menuButton");
AERIS_ARTWORK_USES("toolTip", "title", "back");
AERIS_ARTWORK_USES("dragPalette", "back");
AERIS_ARTWORK_USES("dragPaletteSection", "tabBackground", "paneBackground", "closeBox", "menuBox", "sizeBox",
                   "tabBackgroundH");
AERIS_ARTWORK_USES("dragPaletteTab", "disabled", "hilite");
AERIS_ARTWORK_USES("splitView");
AERIS_ARTWORK_USES("accordionPanel", "title", "arrow", "back");
AERIS_ARTWORK_USES("swatchView", "smallWindow", "content", "window", "back");
AERIS_ARTWORK_USES("slideCheckBox", "backHilite", "thumb", "offSign", "onSign", "back");
AERIS_ARTWORK_USES("NEBMobileKeyboardClip", "selection", "top", "textfield", "bottom");
AERIS_ARTWORK_USES("NEBMobileKeyboardKey", "icon", "title", "back");

constexpr QKCMFSymbol kSymbols[] = {
    // Framework control, window and menu skins.
    {"PushButton", "pushButton", true},
    {"PushButtonBlue", "pushButtonBlue", true},
    {"PushBarButton", "pushBarButton", true},
    {"PushBarButtonBlue", "pushBarButtonBlue", true},
    {"CheckBox", "checkBox", true},
    {"Radio", "radio", true},
    {"ToolButton", "toolButton", true},
    {"MenuButton", "menuButton", true},
    {"Popup", "popup", true},
    {"PopupWhite", "popupWhite", true},
    {"ScrollBar", "scrollBar", true},
    {"Slider", "slider", true},
    {"TimeBar", "timeBar", true},
    {"SwitchBar", "switchBar", true},
    {"ColorField", "colorfield", true},
    {"TextFieldClip", "textField", true},
    {"NumberFieldClip", "numberField", true},
    {"NumberFieldClipBlack", "numberFieldBlack", true},
    {"LabelClip", "label", true},
    {"LabelClipBlack", "labelBlack", true},
    {"TextClip", "textClip", true},
    {"TextClipBlack", "textClipBlack", true},
    {"MenuBarBackground", "menuBarBackground", true},
    {"MenuBarItem", "menuBarItem", true},
    {"MenuItem", "menuItem", true},
    {"MenuWindow", "menuWindow", true},
    {"ListControl", "listControl", true},
    {"ListControlRow", "listControlRow", true},
    {"ListControlItem", "listControlItem", true},
    {"ListControlCheck", "listControlCheck", true},
    {"ListControlRadio", "listControlRadio", true},
    {"ListControlBar", "listControlBar", true},
    {"ListControlBarBack", "listControlBarBack", true},
    {"DocWindow", "documentWindow", true},
    {"ToolWindow", "toolWindow", true},
    {"PlainWindow", "plainWindow", true},
    {"WindowTab", "windowTab", true},
    {"WindowTabPane", "windowTabPane", true},
    {"ToolTip", "toolTip", true},
    {"DragPalette", "dragPalette", true},
    {"DragPaletteSection", "dragPaletteSection", true},
    {"DragPaletteTab", "dragPaletteTab", true},
    {"SplitView", "splitView", true},
    {"AccordionPanel", "accordionPanel", true},
    {"SwatchView", "swatchView", true},
    {"SlideCheckBox", "slideCheckBox", true},
    {"NEBMobileKeyboardClip", "NEBMobileKeyboardClip", true},
    {"NEBMobileKeyboardKey", "NEBMobileKeyboardKey", true},
    // Tutorial pictures: bitmaps, which no holder shows.
    {"QKTutorialAddPerson", nullptr, true},
    {"QKTutorialBlur", nullptr, true},
    {"QKTutorialCameraFill", nullptr, true},
    {"QKTutorialChangeColor", nullptr, true},
    {"QKTutorialClone", nullptr, true},
    {"QKTutorialDropShadow", nullptr, true},
    {"QKTutorialFade", nullptr, true},
    {"QKTutorialLayer", nullptr, true},
    {"QKTutorialPaintEffects", nullptr, true},
    {"QKTutorialPainting", nullptr, true},
    {"QKTutorialPencilSketch", nullptr, true},
    {"QKTutorialSepia", nullptr, true},
    {"QKTutorialStroke", nullptr, true},
    {"QKTutorialTiltShift", nullptr, true},
    {"QKTutorialTransform", nullptr, true},
};

std::int64_t gInstancesMade = 0;

std::shared_ptr<aeris::BitmapData> makeBitmap(const QKCMFSymbol&, int width, int height) {
    ++gInstancesMade;
    return std::make_shared<aeris::BitmapData>(width, height);
}

std::shared_ptr<aeris::Object> makeInstance(const QKCMFSymbol& symbol) {
    std::shared_ptr<aeris::Object> made;
    if (symbol.isBitmap()) {
        return makeBitmap(symbol, QKCMFSymbols::BITMAP_SIZE, QKCMFSymbols::BITMAP_SIZE);
    } else if (auto library = aeris::ArtworkLibrary::instance()) {
        made = library->createClip(symbol.clipId);
    }
    if (made) ++gInstancesMade;
    return made;
}

// Each class is defined when its name is first asked for, and stays defined.
neb::NEBDefinitionPtr lookUp(const std::string& name) {
    static std::unordered_map<std::string, neb::NEBDefinitionPtr> defined;
    if (auto known = defined.find(name); known != defined.end()) return known->second;
    const QKCMFSymbol* symbol = QKCMFSymbols::find(name);
    if (!symbol) return nullptr;
    auto definition = std::make_shared<neb::NEBDefinition>(name, [symbol] { return makeInstance(*symbol); });
    defined.emplace(name, definition);
    return definition;
}

}  // namespace

std::span<const QKCMFSymbol> QKCMFSymbols::table() { return kSymbols; }

std::string QKCMFSymbols::qualifiedName(const QKCMFSymbol& symbol) { return std::string(PACKAGE) + "." + symbol.name; }

const QKCMFSymbol* QKCMFSymbols::find(const std::string& qualifiedName) {
    static const auto byName = [] {
        std::unordered_map<std::string, const QKCMFSymbol*> names;
        for (const QKCMFSymbol& symbol : kSymbols) names.emplace(QKCMFSymbols::qualifiedName(symbol), &symbol);
        return names;
    }();
    auto found = byName.find(qualifiedName);
    return found == byName.end() ? nullptr : found->second;
}

std::shared_ptr<aeris::BitmapData> QKCMFSymbols::makeBitmap(const std::string& qualifiedName, int width,
                                                             int height) {
    const QKCMFSymbol* symbol = find(qualifiedName);
    if (!symbol || !symbol->isBitmap() || width < 1 || height < 1) return nullptr;
    return cmf::makeBitmap(*symbol, width, height);
}

void QKCMFSymbols::define() {
    const auto& domain = neb::NEBClassDomain::currentDomain();
    if (domain->hasDefinition(qualifiedName(kSymbols[0]))) return;
    domain->addProvider(&lookUp);
}

std::int64_t QKCMFSymbols::instancesMade() { return gInstancesMade; }

}  // namespace cmf
