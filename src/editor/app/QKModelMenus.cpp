// The editor's menus: list and grid panels filled by their reference id, laid out for
// the shape of the container, with the edit grid's items enabled by the selection and
// the clipboard.
#include <algorithm>
#include <map>

#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"

namespace editor::app {

namespace {

// One tile or row of a menu panel. The id names it inside the panel, and refreshPanel uses it to
// switch it on and off; the selector travels with the model object as the action. The two often
// match but need not: "edit" goes with "topBarEditItem" and "levels" with "editLevels", so neither
// can stand in for the other. The members are bare pointers to string literals, which live as long
// as the program; text from a temporary string would dangle here.
struct MenuItem {
    const char* id;
    const char* titleKey;
    const char* imageID;
    const char* selector;
};

// A vector, because setupPanel adds the entries in this order whatever the shape of the container.
const std::vector<MenuItem> kTopBarItems = {
    {"transform", "$$$/QKModel/Transform=Transform", "qkPanelIconTransform", "transform"},
    {"edit", "$$$/QKModel/Edit=Edit", "panelIconAction", "topBarEditItem"},
    {"selecttion", "$$$/QKModel/Selection=Selection", "settingsModify", "topBarSelectionItem"},
    {"adjustments", "$$$/QKModel/Adjustments=Adjustments", "panelIconAdjustments", "topBarAdjustmentItem"},
    {"fx", "$$$/QKModel/Effects=Effects", "qkFxIcon", "topBarFxItem"},
    {"more", "$$$/QKModel/And More=And More...", "qkWrenchIcon", "topBarMoreItem"},
};

// Kept in the order shown, in portrait and landscape alike.
const std::vector<MenuItem> kImportItems = {
    {"newFromCameraRoll", "$$$/QKGallery/Local Photos=Local Photos", "mediaPhotosClip", "newFromCameraRoll"},
    {"newFromCloud", "$$$/QKGallery/Sky Vault=Sky Vault", "mediaSkyvaultClip", "newFromCloud"},
    {"newFromGoogle", "$$$/QKGallery/Google=Google", "googleIcon", "newFromGoogle"},
    {"newFromCamera", "$$$/QKGallery/Camera=Camera", "mediaCameraClip", "newFromCamera"},
    {"newFromFacebook", "$$$/QKGallery/Facebook=Facebook", "facebookPublishIcon", "newFromFacebook"},
};

// These repeat several ids and selectors of kEditItems, sometimes with another image, as for
// "selectAll". They are not greyed out by an empty selection: refreshPanel leaves every panel but
// "editSelectionListPanel" alone.
const std::vector<MenuItem> kSelectionItems = {
    {"selectAll", "$$$/QKModel/Select All=Select All", "settingsModeNew", "selectAll"},
    {"clearSelection", "$$$/QKModel/Deselect=Deselect", "qkDeselectIcon", "clearSelection"},
    {"selectAlpha", "$$$/QKModel/Select Pixels=Select Pixels", "qkPanelIconSelectAlpha", "selectAlpha"},
    {"invertSelection", "$$$/QKModel/Inverse=Inverse", "settingsInvert", "invertSelection"},
    {"featherSelection", "$$$/QKModel/Feather=Feather", "settingsFeather", "featherSelection"},
    // Growing and shrinking has no other way in.
    {"sizeSelection", "$$$/QKModel/Grow or Shrink=Grow / Shrink", "settingsSize", "sizeSelection"},
    {"transformSelection", "$$$/QKModel/Transform=Transform", "settingsSize", "transformSelection"},
    {"refineEdge", "$$$/QKModel/Refine Edge=Refine Edge", "settingsRefine", "refineEdge"},
};

// Looked up by id; the two lists below decide the order of the tiles. Each id in those lists needs
// an entry here, since setupPanel reads the map with at(), which throws for an unknown key. The
// exceptions are "pad", which has no item, and "camera", which setupPanel turns into "liveCamera"
// first.
const std::map<std::string, MenuItem> kOtherItems = {
    {"crop", {"crop", "$$$/QKModel/Crop=Crop Image", "qkPanelIconCrop", "crop"}},
    {"editWebText", {"editWebText", "$$$/QKModel/Text=Text", "qkPanelIconText", "editWebText"}},
    // The text tool of the installed fonts in every language.
    {"editText", {"editText", "$$$/QKModel/System Text=System Text", "qkPanelIconText", "editText"}},
    {"render", {"render", "$$$/QKModel/ & Stroke=Fill & Stroke", "qkPaintbucketIcon", "render"}},
    {"lensflare", {"lensflare", "$$$/QKModel/Lens Flare=Lens Flare", "qkLensFlareIcon", "lensflare"}},
    {"resize", {"resize", "$$$/QKModel/Image Size=Image Size", "qkPanelIconSizeImage", "resize"}},
    {"transform", {"transform", "$$$/QKModel/Transform=Transform", "qkPanelIconTransform", "transform"}},
    {"gradient", {"gradient", "$$$/QKModel/Gradient=Gradient", "panelIconGradient", "gradient"}},
    {"liveCamera", {"liveCamera", "$$$/QKModel/Camera Fill=Camera Fill", "qkCameraFillIcon", "liveCamera"}},
    {"rotate", {"rotate", "$$$/QKModel/Rotate=Rotate", "qkRotateSwitcherIcon", "rotate"}},
    {"warp", {"warp", "$$$/QKModel/Warp=Warp", "qkWarpIcon", "warp"}},
    {"alphaMask", {"alphaMask", "$$$/QKModel/Fade=Fade", "panelIconGradientMask", "alphaMask"}},
    // The canvas drawn by the GPU compositor (GPU filters preview in it); nothing else
    // switches it.
    {"toggleGPUMode", {"toggleGPUMode", "$$$/QKModel/GPU View=GPU View", "qkGPUViewIcon", "toggleGPUMode"}},
    // A picture from the media browser as a new layer.
    {"addImage", {"addImage", "$$$/QKModel/Add Image=Add Image", "cameraRollIcon", "addImage"}},
    // The document as one picture, on any volume of the save dialog.
    {"savePicture", {"savePicture", "$$$/QKModel/Save As Picture=Save As Picture", "saveAs", "savePicture"}},
};
// Fifteen cells, which at the three columns set for portrait come to five rows. "camera" is a slot
// and not a key of kOtherItems: it becomes the "liveCamera" tile or an empty one.
const std::vector<std::string> kOtherPortrait = {"crop",     "editWebText", "editText", "render", "lensflare",
                                                 "resize",   "transform",   "gradient", "camera",
                                                 "rotate",   "warp",        "alphaMask", "toggleGPUMode",
                                                 "addImage", "savePicture"};
// The same fifteen cells as in portrait in another order; at four columns they take four rows, the
// last with three cells. An item added to one list has to go into the other too, or it disappears
// when the container has the other shape.
const std::vector<std::string> kOtherLandscape = {"crop",   "editWebText", "editText", "render",    "resize",
                                                  "transform", "gradient", "rotate",    "warp",
                                                  "alphaMask", "lensflare", "camera", "toggleGPUMode",
                                                  "addImage", "savePicture"};

// "showCursor" has an empty title key because its title depends on iShowCursor; setupPanel picks
// it when it adds the tile and must not send this entry through the ordinary path.
const std::map<std::string, MenuItem> kEditItems = {
    {"actionCut", {"actionCut", "$$$/QKModel/Cut=Cut", "panelIconCut", "actionCut"}},
    {"actionPaste", {"actionPaste", "$$$/QKModel/Paste=Paste", "panelIconPaste", "actionPaste"}},
    {"selectAlpha", {"selectAlpha", "$$$/QKModel/Select Pixels=Select Pixels", "qkPanelIconSelectAlpha", "selectAlpha"}},
    {"featherSelection", {"featherSelection", "$$$/QKModel/Feather=Feather", "settingsFeather", "featherSelection"}},
    {"showCursor", {"showCursor", "", "panelIconCursor", "showCursor"}},
    {"actionCopy", {"actionCopy", "$$$/QKModel/Copy=Copy", "panelIconCopy", "actionCopy"}},
    {"actionClear", {"actionClear", "$$$/QKModel/Clear=Clear", "qkPanelIconDeleteLg", "actionClear"}},
    {"clearSelection", {"clearSelection", "$$$/QKModel/Deselect=Deselect", "qkDeselectIcon", "clearSelection"}},
    {"transformSelection", {"transformSelection", "$$$/QKModel/Transform=Transform", "settingsSize", "transformSelection"}},
    {"actionExtract", {"actionExtract", "$$$/QKModel/Extract=Extract", "panelIconExtract", "actionExtract"}},
    {"actionCopyMerged", {"actionCopyMerged", "$$$/QKModel/Copy Merged=Copy Merged", "qkpanelIconCopyMerged", "actionCopyMerged"}},
    {"selectAll", {"selectAll", "$$$/QKModel/Select All=Select All", "qkPanelIconSelectAll", "selectAll"}},
    {"invertSelection", {"invertSelection", "$$$/QKModel/Inverse=Inverse", "settingsInvert", "invertSelection"}},
    {"refineEdge", {"refineEdge", "$$$/QKModel/Refine Edge=Refine Edge", "settingsRefine", "refineEdge"}},
};
// Fourteen items and one "pad" make fifteen cells, which fill the grid exactly: five rows of three
// here, three rows of five in landscape. Adding an item means giving up the pad or starting a new
// row.
const std::vector<std::string> kEditPortrait = {
    "actionCut",      "actionPaste",        "selectAlpha",   "featherSelection", "showCursor",
    "actionCopy",     "actionClear",        "clearSelection", "transformSelection", "actionExtract",
    "actionCopyMerged", "selectAll",        "invertSelection", "refineEdge",     "pad"};
// The same cells as kEditPortrait, ordered for five columns.
const std::vector<std::string> kEditLandscape = {
    "actionCut",       "actionPaste",        "selectAlpha", "actionCopy",   "actionClear",
    "clearSelection",  "actionCopyMerged",   "selectAll",   "invertSelection", "featherSelection",
    "transformSelection", "refineEdge",      "showCursor",  "actionExtract", "pad"};
// Enabled always, or disabled by an empty selection.
const std::vector<std::string> kEditAlwaysEnabled = {"actionCut",   "actionCopy", "actionCopyMerged",
                                                     "actionClear", "selectAll",  "selectAlpha"};
// "actionPaste" is in neither list because it follows the clipboard and not the selection.
// "showCursor" is in neither as well, so refreshPanel leaves it in the enabled state it was added
// with; a new edit item missing from both lists would likewise keep its first state.
const std::vector<std::string> kEditNeedSelection = {"actionExtract",    "clearSelection",     "invertSelection",
                                                     "featherSelection", "transformSelection", "refineEdge"};

// The key and the id are the same here, but the selector can differ: "levels" sends "editLevels"
// and "curves" sends "editCurves". The order lists below use the key.
const std::map<std::string, MenuItem> kAdjustmentItems = {
    {"blackNWhite", {"blackNWhite", "$$$/QKModel/Black & White=Black & White", "blackNWhitePreviewImage", "blackNWhite"}},
    {"editContrast", {"editContrast", "$$$/QKModel/ContrastBrightness=Brightness/Contrast", "brightnessPreviewImage", "editContrast"}},
    {"shadowHilite", {"shadowHilite", "$$$/QKModel/ShadowHilite=Shadows/Highlights", "shadowHilitePreviewImage", "shadowHilite"}},
    {"invert", {"invert", "$$$/QKModel/Invert=Invert", "invertPreviewImage", "invert"}},
    {"editSaturation", {"editSaturation", "$$$/QKModel/Saturation=Saturation", "saturationPreviewImage", "editSaturation"}},
    {"editTemperature", {"editTemperature", "$$$/QKModel/Temperature=Temperature", "temperaturePreviewImage", "editTemperature"}},
    {"editColorBalance", {"editColorBalance", "$$$/QKModel/Color Balance=Color Balance", "colorBalancePreviewImage", "editColorBalance"}},
    {"levels", {"levels", "$$$/QKModel/Levels=Levels", "levelPreviewImage", "editLevels"}},
    {"autoFix", {"autoFix", "$$$/QKModel/Auto Fix=Auto Fix", "autofixPreviewImage", "autoFix"}},
    {"replaceColor", {"replaceColor", "$$$/QKModel/Replace Color=Replace Color", "replaceColorPreviewImage", "replaceColor"}},
    {"denoise", {"denoise", "$$$/QKModel/Reduce Noise=Reduce Noise", "denoisePreviewImage", "denoise"}},
    {"curves", {"curves", "$$$/QKModel/Curves=Curves", "curvePreviewImage", "editCurves"}},
};
// Twelve cells fill both grids without a pad: four rows of three in portrait, three rows of four
// in landscape.
const std::vector<std::string> kAdjustmentPortrait = {"blackNWhite",    "editContrast",    "shadowHilite",
                                                      "invert",         "editSaturation",  "editTemperature",
                                                      "editColorBalance", "levels",        "autoFix",
                                                      "replaceColor",   "denoise",         "curves"};
const std::vector<std::string> kAdjustmentLandscape = {"invert",          "levels",          "curves",
                                                       "blackNWhite",     "editContrast",    "shadowHilite",
                                                       "editSaturation",  "editTemperature", "editColorBalance",
                                                       "autoFix",         "replaceColor",    "denoise"};

// A linear search, enough for the six ids each list holds.
bool contains(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// Gives pairs of selector and title key; the title is not translated, so the caller has to look it
// up. The order is that of the map's keys ("addImage", "alphaMask", "crop" and so on), not that of
// the panel, and "liveCamera" is included whether or not there is a camera.
std::vector<std::pair<std::string, std::string>> QKModel::otherMenuItems() {
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& [id, item] : kOtherItems) items.emplace_back(item.selector, item.titleKey);
    return items;
}

// Fills a panel according to its reference id, then remembers it and brings its items up to date.
// If the object yields no menu panel the id stays empty, no branch matches and nothing is added;
// that is what keeps the uses of `panel` in the branches from meeting a null pointer. An unknown
// id also adds nothing, but the object is still remembered.
void QKModel::setupPanel(const neb::NEBObjectPtr& panelObject) {
    auto services = QKModelServices::instance();
    auto panel = services->menuPanel(panelObject);
    const std::string refID = panel ? panel->refID() : std::string();
    // A square container counts as landscape, and so does a missing one: 600 by 600 fails the
    // strict comparison.
    const bool portrait = iContainerView && iContainerView->get_height() > iContainerView->get_width();
    auto self = sharedAs<neb::NEBObject>();
    // Translates the title at the moment the panel is filled and pairs the selector with this
    // model. It captures locals by reference, so it must not outlive this call.
    auto add = [&](const MenuItem& item, bool disabled = false) {
        panel->addItem(item.id, neb::NEBLocale::getStringForKey(item.titleKey), item.imageID, item.selector, self,
                       disabled);
    };
    if (refID == "topBarPanel") {
        for (const auto& item : kTopBarItems) add(item);
    } else if (refID == "otherListPanel") {
        panel->setImageSize(100, 70);
        // Asked once before the loop, as the answer decides a single cell.
        const bool camera = services->isCameraAvailable(services->getProcessorForID("cameraProcessor", "QKCameraProcessor"));
        panel->setColumnCount(portrait ? 3 : 4);
        for (const auto& cell : portrait ? kOtherPortrait : kOtherLandscape) {
            // Without a camera the cell is padded and not skipped, so the tiles after it keep
            // their places: in portrait "camera" is the ninth cell and "rotate" stays the tenth.
            if (cell == "pad" || (cell == "camera" && !camera)) {
                panel->addPadItem();
            } else if (cell == "toggleGPUMode" && iEditorView && iEditorView->gpuMode) {
                // The GPU's picture looks the same as the other: the tile tells which is on.
                const auto& item = kOtherItems.at(cell);
                // Same id, image and selector as the ordinary tile; only the title changes. With
                // the mode off, or without an editor view, the cell falls through to the plain
                // "GPU View" title below.
                panel->addItem(item.id, neb::NEBLocale::getStringForKey("$$$/QKModel/GPU View On=GPU View: On"),
                               item.imageID, item.selector, self, false);
            } else {
                // The order lists say "camera" while the map's key is "liveCamera"; looking up the
                // cell's own name would throw.
                add(kOtherItems.at(cell == "camera" ? "liveCamera" : cell));
            }
        }
        services->trackAppSpecific("Editor Toolbar: Others");
    } else if (refID == "importListPanelModule") {
        for (const auto& item : kImportItems) add(item);
    } else if (refID == "editSelectionListPanel") {
        panel->setImageSize(100, 70);
        panel->setColumnCount(portrait ? 3 : 5);
        const bool emptySelection = iSelection->empty();
        for (const auto& cell : portrait ? kEditPortrait : kEditLandscape) {
            if (cell == "pad") {
                panel->addPadItem();
            } else if (cell == "showCursor") {
                const auto& item = kEditItems.at(cell);
                // The title names what a tap will do, not the present state: while the pointer is
                // shown it reads "Hide Pointer".
                panel->addItem(item.id,
                               neb::NEBLocale::getStringForKey(iShowCursor ? "$$$/QKModel/Hide Pointer=Hide Pointer"
                                                                           : "$$$/QKModel/Show Pointer=Show Pointer"),
                               item.imageID, item.selector, self, false);
            } else {
                // Only "actionExtract" gets its disabled state here. The others that need a
                // selection are added enabled and corrected by refreshPanel at the end of this
                // call, so with an empty selection "clearSelection" is switched off before
                // setupPanel returns.
                add(kEditItems.at(cell), cell == "actionExtract" && emptySelection);
            }
        }
        services->trackAppSpecific("Editor Toolbar: Actions");
    } else if (refID == "adjustmentListPanel") {
        panel->setTitleOffset(portrait ? 40 : 15);
        panel->setColumnCount(portrait ? 3 : 4);
        for (const auto& cell : portrait ? kAdjustmentPortrait : kAdjustmentLandscape) add(kAdjustmentItems.at(cell));
        // Of the branches here, this one also makes the model the panel's delegate.
        panel->setDelegate(self);
        services->trackAppSpecific("Editor Toolbar: Adjustments");
    } else if (refID == "fxListPanel") {
        panel->setTitleOffset(portrait ? 40 : 15);
        // The effects panel is filled entirely by this call; no column count is set here.
        setupFXPanel(*panel);
        services->trackAppSpecific("Editor Toolbar: Effects");
    } else if (refID == "selectionListPanel") {
        for (const auto& item : kSelectionItems) add(item);
        services->trackAppSpecific("Editor Toolbar: Selection");
    } else if (refID == "resizePanel") {
        // Hands over the object as it came, not the menu panel found for it; closePanel later
        // passes null to let go of it.
        setupResizePanel(panelObject);
    }
    // There is one slot, so the panel set up last replaces the one before. The refresh has to come
    // after the items are added, since it goes through the ids the panel already holds.
    iMenuPanelModule = panelObject;
    refreshPanel(panelObject);
}

// Sets the enabled state of the edit grid's items from the clipboard and the selection; other
// panels are left untouched, so it may be called with any of them. With an empty selection and
// something to paste, "actionCut" and "actionPaste" are on while "invertSelection" and the other
// five that need a selection are off.
void QKModel::refreshPanel(const neb::NEBObjectPtr& panelObject) {
    auto panel = QKModelServices::instance()->menuPanel(panelObject);
    if (!panel || panel->refID() != "editSelectionListPanel") return;
    const bool canPaste = canPasteFromClipboard();
    const bool emptySelection = iSelection->empty();
    // Goes by the ids the panel really holds, so it does not depend on which of the two layouts
    // filled it.
    for (const std::string& id : panel->itemIDs()) {
        if (contains(kEditAlwaysEnabled, id)) {
            panel->setItemDisabled(id, false);
        } else if (id == "actionPaste") {
            panel->setItemDisabled(id, !canPaste);
        } else if (contains(kEditNeedSelection, id)) {
            panel->setItemDisabled(id, emptySelection);
        }
    }
    // Redraws once, after all the states are set.
    panel->refreshGraphics();
}

// Lets go of the remembered panel without comparing it with the one passed in. The resize panel is
// held in a second place, by setupResizePanel, and has to be released there as well.
void QKModel::closePanel(const neb::NEBObjectPtr& panelObject) {
    iMenuPanelModule = nullptr;
    auto panel = QKModelServices::instance()->menuPanel(panelObject);
    if (panel && panel->refID() == "resizePanel") setupResizePanel(nullptr);
}

}  // namespace editor::app
