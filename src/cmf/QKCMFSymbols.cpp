/*
 * Connects the class names of the artwork symbols with the clips or bitmaps that show them. define
 * adds lookUp to the current class domain; when a name is asked for, lookUp finds its row in
 * kSymbols and wraps it in a definition whose factory calls makeInstance. That makes a clip from
 * the artwork library or, for a row without a clip id, a bitmap drawn from a picture file.
 * Definitions, the name index and the picture library are made on first use and kept, and a
 * running count records the instances made. The AERIS_ARTWORK_USES lines state which named
 * children of a clip the code relies on.
 */
#include "cmf/QKCMFSymbols.h"

#include <unordered_map>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "neb/resource/NEBClassDomain.h"

namespace cmf {

namespace {

// Framework control, window and menu skins; the children each class declares.
AERIS_ARTWORK_USES("pushButton", "disabled", "selectedF", "selected", "hiliteF", "hilite");
// The four push button skins name the same five children. A state renamed in one of them has to be
// renamed in the other three to keep the set alike.
AERIS_ARTWORK_USES("pushButtonBlue", "disabled", "selectedF", "selected", "hiliteF", "hilite");
AERIS_ARTWORK_USES("pushBarButton", "disabled", "selectedF", "selected", "hiliteF", "hilite");
AERIS_ARTWORK_USES("pushBarButtonBlue", "disabled", "selectedF", "selected", "hiliteF", "hilite");
// From here to menuButton the skins have three states and no selectedF or hiliteF, so code written
// for the push buttons cannot count on those two here.
AERIS_ARTWORK_USES("checkBox", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("radio", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("toolButton", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("menuButton", "disabled", "selected", "hilite");
// The popups name no "selected" child, unlike the check box, radio and button skins above.
AERIS_ARTWORK_USES("popup", "disabled", "hilite");
AERIS_ARTWORK_USES("popupWhite", "disabled", "hilite");
// The children are two directions, not states: one clip serves both the horizontal and the
// vertical bar.
AERIS_ARTWORK_USES("scrollBar", "horiz", "vert");
// The disabled look is split over two children, thumbdisabled and backdisabled, where the button
// skins have a single "disabled".
AERIS_ARTWORK_USES("slider", "thumb", "thumbdisabled", "backdisabled", "gradient", "back");
AERIS_ARTWORK_USES("timeBar", "bar", "backdisabled", "back");
AERIS_ARTWORK_USES("switchBar", "selected", "partSelected", "hilite");
// ColorField also declares "shadow", which the artwork does not draw yet.
AERIS_ARTWORK_USES("colorfield", "preview", "normal", "colornone", "disabled", "colormultiple", "selected", "content");
// The first argument is the clip id, not the class name: class TextFieldClip has the id
// "textField". The second column of kSymbols gives the pairing, and the two spellings must agree.
AERIS_ARTWORK_USES("textField", "disabled", "hilite");
// Number fields name a "focus" child, which the text field above does not.
AERIS_ARTWORK_USES("numberField", "disabled", "focus", "hilite");
AERIS_ARTWORK_USES("numberFieldBlack", "disabled", "focus", "hilite");
AERIS_ARTWORK_USES("label", "disabled", "hilite");
AERIS_ARTWORK_USES("labelBlack", "disabled", "hilite");
// The two children are sizes, not states, so nothing here offers a disabled or hilite look.
AERIS_ARTWORK_USES("textClip", "large", "small");
AERIS_ARTWORK_USES("textClipBlack", "large", "small");
// An id with no names after it stands for a clip whose class declares no children; it is used as a
// whole.
AERIS_ARTWORK_USES("menuBarBackground");
// "back" is a child beside the states here, whereas in label or popup the listed children are
// states alone.
AERIS_ARTWORK_USES("menuBarItem", "disabled", "selected", "hilite", "back");
AERIS_ARTWORK_USES("menuItem", "disabled", "divider", "selected", "hilite", "back");
AERIS_ARTWORK_USES("menuWindow", "background");
AERIS_ARTWORK_USES("listControl");
AERIS_ARTWORK_USES("listControlRow", "disabled", "selected");
AERIS_ARTWORK_USES("listControlItem", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("listControlCheck", "disabled", "selected", "hilite");
AERIS_ARTWORK_USES("listControlRadio", "disabled", "selected", "hilite");
// This entry mixes backgrounds (backS, backSH, backH) with content (image, sort, title), so a
// change to the artwork has to keep both groups.
AERIS_ARTWORK_USES("listControlBar", "backS", "backSH", "backH", "image", "sort", "title");
AERIS_ARTWORK_USES("listControlBarBack");
// Class DocWindow uses this id; the shorter class name would not match the clip.
AERIS_ARTWORK_USES("documentWindow", "disabled", "hilite");
AERIS_ARTWORK_USES("toolWindow", "disabled", "hilite");
AERIS_ARTWORK_USES("plainWindow", "disabled", "back");
AERIS_ARTWORK_USES("windowTab", "disabled", "hilite");
AERIS_ARTWORK_USES("windowTabPane", "tabBackground", "paneBackground", "menuButton");
AERIS_ARTWORK_USES("toolTip", "title", "back");
AERIS_ARTWORK_USES("dragPalette", "back");
// The boxes closeBox, menuBox and sizeBox are children of the section, while the tabs have a clip
// of their own, dragPaletteTab, with two states.
AERIS_ARTWORK_USES("dragPaletteSection", "tabBackground", "paneBackground", "closeBox", "menuBox", "sizeBox",
                   "tabBackgroundH");
AERIS_ARTWORK_USES("dragPaletteTab", "disabled", "hilite");
AERIS_ARTWORK_USES("splitView");
AERIS_ARTWORK_USES("accordionPanel", "title", "arrow", "back");
AERIS_ARTWORK_USES("swatchView", "smallWindow", "content", "window", "back");
AERIS_ARTWORK_USES("slideCheckBox", "backHilite", "thumb", "offSign", "onSign", "back");
// This id, the next one and NEBTouchCursor are spelled exactly like their classes, capitals
// included, while the other ids in kSymbols start with a small letter.
AERIS_ARTWORK_USES("NEBMobileKeyboardClip", "selection", "top", "textfield", "bottom");
AERIS_ARTWORK_USES("NEBMobileKeyboardKey", "icon", "title", "back");

// Editor control clips and small editor icons; the children each class declares and the nested ones
// their drivers read.
AERIS_ARTWORK_USES("controlBarBackground", "leftfade", "rightfade");
AERIS_ARTWORK_USES("controlBarItemClip", "title", "select", "back");
// angleHUDClip below names the same four children, thumb, textBack, text and back, so the two
// clips can be read in the same way.
AERIS_ARTWORK_USES("sliderHUDClip", "thumb", "textBack", "text", "back");
AERIS_ARTWORK_USES("intensityIcon", "sliderback", "thumb", "text");
AERIS_ARTWORK_USES("angleHUDClip", "thumb", "textBack", "text", "back");
AERIS_ARTWORK_USES("angleIcon", "text");
// The tick marks are not a child here: they are a symbol of their own, QKAngleControlTicks, with
// the clip angleControlTicks.
AERIS_ARTWORK_USES("angleControl", "backknob", "frontknob", "indicator");
// The three picker backgrounds share addOverlay and layer. "oldnew" is missing from
// colorPickerViewBackground, and "blackwhite" exists only in the vertical one.
AERIS_ARTWORK_USES("colorPickerCompactPreviousCurrent", "oldnew", "addOverlay", "layer");
AERIS_ARTWORK_USES("colorPickerViewBackground", "addOverlay", "layer");
AERIS_ARTWORK_USES("colorPickerVerticalViewBackground", "oldnew", "blackwhite", "addOverlay", "layer");
AERIS_ARTWORK_USES("colorSwatches", "swatchContent", "swatch", "frame", "swatchSelect");
AERIS_ARTWORK_USES("searchColorButton", "selected", "color", "back");
AERIS_ARTWORK_USES("gradientStop", "backH", "layer", "back");
AERIS_ARTWORK_USES("gradientPreviewClip", "addGradient", "layer");
// Has the five children of "slider" and adds backDecor, so names that work for the plain slider
// are found here too.
AERIS_ARTWORK_USES("levelSlider", "thumb", "thumbdisabled", "backDecor", "backdisabled", "gradient", "back");
// Both panel backgrounds keep the arrow apart from the core, so the two parts can be reached
// separately by name.
AERIS_ARTWORK_USES("panelBackground", "core", "arrow");
AERIS_ARTWORK_USES("panelBackgroundW", "core", "arrow");
// There are two sets of backgrounds: back, backSelect and backHilite, and the same three with the
// prefix "settings". A new state therefore needs a child in both sets.
AERIS_ARTWORK_USES("panelButton", "settingsBack", "backSelect", "backHilite", "settingsBackSelect",
                   "settingsBackHilite", "layer", "back");
// A dot leads into a child: "hilite.back" is the child "back" inside "hilite". The three states
// carry their own back, title and image, so a new title has to reach each of them. Only hilite
// also has backSelected.
AERIS_ARTWORK_USES("plainButton", "disabled", "selected", "hilite", "hilite.back", "hilite.backSelected",
                   "hilite.title", "hilite.image", "selected.back", "selected.title", "selected.image", "disabled.back",
                   "disabled.title", "disabled.image");
AERIS_ARTWORK_USES("barButton", "back");
// The parts sit one level down in subClip, so a lookup of "title" on the clip itself is not what
// this entry describes. The black variant lists the same names.
AERIS_ARTWORK_USES("panelListItemClip", "subClip", "subClip.title", "subClip.back", "subClip.imageLayer");
AERIS_ARTWORK_USES("panelListItemClipBlack", "subClip", "subClip.title", "subClip.back", "subClip.imageLayer");
// Differs from the panel list items: subClip has select and textBack here but no "back".
AERIS_ARTWORK_USES("columnListItemClip", "subClip", "subClip.title", "subClip.imageLayer", "subClip.select",
                   "subClip.textBack");
// The dots are numbered from 1 to 4 and each brings its own select and back. A fifth dot would
// need three more names: dot5, dot5.select and dot5.back.
AERIS_ARTWORK_USES("swipeScrollClip", "dot1", "dot2", "dot3", "dot4", "upArrow", "downArrow", "back", "dot1.select",
                   "dot1.back", "dot2.select", "dot2.back", "dot3.select", "dot3.back", "dot4.select", "dot4.back");
// This id keeps a "qk" in front while its neighbours drop it: QKSwipeScroll becomes
// swipeScrollClip. An id therefore cannot be derived from the class name; take it from kSymbols.
AERIS_ARTWORK_USES("qkScrollTextClip", "leftText", "rightText");
AERIS_ARTWORK_USES("tableControlClip", "selection", "stroke", "folderClip", "selectionIcon", "itemText", "back");
// This clip and pickerControlItem have rows with false in kSymbols: they can be made by name but
// are not in the keep-list.
AERIS_ARTWORK_USES("pickerControlClip", "core");
AERIS_ARTWORK_USES("pickerControlItem", "title");
// Only "layerItem" is listed; the row QKLayerItemLight has its own clip, layerItemLight, with no
// entry in these lists.
AERIS_ARTWORK_USES("layerItem", "showButton", "thumbnail", "backSelect", "back");
// "info" is itself a container, so its text and back are listed a second level down, next to the
// wheel parts at the top level.
AERIS_ARTWORK_USES("roundButtonWheel", "mainButton", "innerWheel", "wheel", "info", "select", "info.text", "info.back");
AERIS_ARTWORK_USES("editorViewInfo", "text", "back");
// Cursors, decorations, icons and the colour loupe; the children their drivers read.
AERIS_ARTWORK_USES("NEBTouchCursor", "core", "arrow");
// The paths go three levels deep: core holds lineAll, which holds line and erase. Each step has to
// exist under exactly this name for the inner parts to be reached.
AERIS_ARTWORK_USES("linkMessageArrow", "core", "cursor", "core.start", "core.end", "core.rect", "core.lineAll",
                   "core.lineAll.line", "core.lineAll.erase");
AERIS_ARTWORK_USES("qkCursorClip", "thumb", "layer");
AERIS_ARTWORK_USES("colorPickerSpyGlass", "layer");
// This icon, the two scribble icons, the two refine icons and settingsSpotTarget share one pair of
// children, normal and select. The class behind this id is QKCheckboxBarIcon.
AERIS_ARTWORK_USES("checkboxIcon", "normal", "select");
AERIS_ARTWORK_USES("scribbleStateAddIcon", "normal", "select");
AERIS_ARTWORK_USES("scribbleStateRemoveIcon", "normal", "select");
// Not to be confused with QKSettingsAddRefine, whose clip is qkSettingsAddRefine; the names with
// "Icon" at the end are separate symbols with a normal and a select child.
AERIS_ARTWORK_USES("settingsAddRefineIcon", "normal", "select");
AERIS_ARTWORK_USES("settingsClearRefineIcon", "normal", "select");
AERIS_ARTWORK_USES("settingsSpotTarget", "normal", "select");
// The id reverses the words of its class, QKSelectionSettingsMode. Its three children are numbered
// from 1, not from 0.
AERIS_ARTWORK_USES("settingsSelectionMode", "state1", "state2", "state3");
// The child's name looks like a class name, but kSymbols has no such row: it can be reached inside
// this clip and not made on its own.
AERIS_ARTWORK_USES("settingsFeather", "QKSettingsFeatherCore");

// A row holds the class name without package, the clip id and whether the symbol is in the
// keep-list of QKCMFResources. Bitmap rows have nullptr as id; the other rows need an id that the
// artwork library knows. Names must be unique, because the index in find keeps the first of two
// equal ones. The first row also serves define as its test for an earlier registration. The array
// lives as long as the program, so pointers to its rows can be stored.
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
    // Not in the keep-list: no driver reads it.
    {"ToolWindowBackH", "toolWindowBackH", false},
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
    // Editor control clips and small editor icons.
    {"QKControlBarBackground", "controlBarBackground", true},
    {"QKControlBarTopBackground", "controlBarTopBackground", true},
    {"QKControlBarItemClip", "controlBarItemClip", true},
    {"QKSliderHUDClip", "sliderHUDClip", true},
    {"QKIntensityIcon", "intensityIcon", true},
    {"QKAngleHUDClip", "angleHUDClip", true},
    {"QKAngleIcon", "angleIcon", true},
    {"QKAngleControlClip", "angleControl", true},
    {"QKAngleControlTicks", "angleControlTicks", true},
    {"QKColorPickerCompactDecorator", "colorPickerCompactDecorator", true},
    {"QKColorPickerCompactPreviousCurrent", "colorPickerCompactPreviousCurrent", true},
    {"QKColorPickerCompactEyeDropper", "colorPickerCompactEyeDropper", true},
    {"QKColorPickerAddSwatch", "colorPickerAddSwatch", false},
    {"QKColorPickerViewBackground", "colorPickerViewBackground", true},
    {"QKColorPickerVerticalViewBackground", "colorPickerVerticalViewBackground", false},
    {"QKColorSwatches", "colorSwatches", true},
    {"QKColorBarIcon", "colorBarIcon", true},
    {"QKSearchColorButton", "searchColorButton", true},
    {"QKSearchColorButtonDefault", "searchColorButtonDefault", true},
    {"QKColorPaletteIcon", "qkColorPaletteIcon", true},
    {"QKGradientStop", "gradientStop", true},
    {"QKGradientPreviewClip", "gradientPreviewClip", true},
    {"QKLevelSlider", "levelSlider", true},
    {"QKPanelBackground", "panelBackground", true},
    {"QKPanelBackgroundW", "panelBackgroundW", true},
    {"QKViewBarBackground", "viewBarBackground", true},
    {"QKPanelButton", "panelButton", true},
    {"QKPlainButton", "plainButton", true},
    {"QKBarButton", "barButton", true},
    {"QKBackButton", "backButton", true},
    {"QKPanelListItemClip", "panelListItemClip", true},
    {"QKPanelListItemClipBlack", "panelListItemClipBlack", true},
    {"QKColumnListItemClip", "columnListItemClip", true},
    {"QKSwipeScroll", "swipeScrollClip", true},
    {"QKScrollTextClip", "qkScrollTextClip", true},
    {"QKTableControlClip", "tableControlClip", true},
    {"QKTableControlScrollBarClip", "tableControlScrollBarClip", false},
    {"QKPickerControlClip", "pickerControlClip", false},
    {"QKPickerControlItem", "pickerControlItem", false},
    {"QKLayerItem", "layerItem", true},
    {"QKLayerItemLight", "layerItemLight", true},
    {"QKRoundButtonWheel", "roundButtonWheel", true},
    {"QKRoundButtonWheelMain", "roundButtonWheelMain", true},
    {"QKEditorViewInfo", "editorViewInfo", true},
    {"QKEditorViewFrame", "editorViewFrame", true},
    {"QKSelectionChecker", "selectionChecker", true},
    {"QKSelectionLaser", "selectionLaser", true},
    {"QKCloneToolTarget", "cloneToolTarget", true},
    {"QKCheckMarkIcon", "qkCheckMarkIcon", true},
    {"QKPopupIcon", "popupIcon", true},
    {"QKWrenchIcon", "qkWrenchIcon", true},
    {"QKFxIcon", "qkFxIcon", true},
    {"QKDeselectIcon", "qkDeselectIcon", true},
    {"QKShowExtendedIcon", "qkShowExtendedIcon", true},
    {"QKHideExtendedIcon", "qkHideExtendedIcon", true},
    {"QKRoundIcon", "roundIcon", true},
    {"QKHUDIconRedo", "hudIconRedo", true},
    {"QKHideBarIconLeft", "hideBarIconLeft", true},
    {"QKHideBarIconRight", "hideBarIconRight", true},
    {"QKResetIcon", "qkResetIcon", true},
    {"QKCancelIcon", "qkCancelIcon", true},
    {"QKOKIcon", "qkOKIcon", true},
    {"QKCloseSmIcon", "qkCloseSmIcon", true},
    {"QKCloseWindowIcon", "qkCloseWindowIcon", true},
    {"QKWarningIcon", "qkWarningIcon", true},
    {"QKKeyboardIcon", "qkKeyboardIcon", true},
    // Effect, adjustment and font previews, the preview mask and effect textures.
    {"QKFXLightingPreview", "fxLightingImage", true},
    {"QKFXBevelPreview", "fxBevelPreviewImage", true},
    {"QKFXSharpenPreview", "fxSharpenPreviewImage", true},
    {"QKFXTintPreview", "fxTintImage", true},
    {"QKFXGlowPreview", "fxGlowPreviewImage", true},
    {"QKFXDirectionalBlurPreview", "fxDirectionalBlurPreviewImage", true},
    {"QKFXEdgesPreview", "fxEdgesImage", true},
    {"QKFXDropShadowPreview", "fxDropshadowPreviewImage", true},
    {"QKFXGaussianBlurPreview", "fxGaussianBlurPreviewImage", true},
    {"QKFXRipplePreview", "fxRippleImage", true},
    {"QKFXOldPhotoPreview", "fxOldPhotoImage", true},
    {"QKFXThresholdPreview", "fxThresholdImage", true},
    {"QKFXColorizePreview", "fxColorizeImage", true},
    {"QKFXPosterizeColorPreview", "fxPosterizeColorImage", true},
    {"QKFXHalftonePreview", "fxHalftoneImage", true},
    {"QKFXStampPreview", "fxStampImage", true},
    {"QKFXGlassPreview", "fxGlassImage", true},
    {"QKFXMultiGradientMapPreview", "fxMultiGradientMapImage", true},
    {"QKFXShredPreview", "fxShredImage", true},
    {"QKFXScratchesPreview", "fxScratchesImage", true},
    {"QKFXPencilPreview", "fxPencilImage", true},
    {"QKFXAcrylPreview", "fxAcrylicImage", true},
    {"QKFXDropsPreview", "fxDropsImage", true},
    {"QKFXCharcoalPreview", "fxCharcoalImage", true},
    {"QKFXWatercolorPreview", "fxWatercolorImage", true},
    {"QKFXComicPreview", "fxComicImage", true},
    {"QKFXGraphicPenPreview", "fxGraphicPenImage", true},
    {"QKFXSkinPreview", "fxSkinImage", true},
    {"QKFXMoonlightPreview", "fxMoonlightImage", true},
    {"QKFXSunnyPreview", "fxSunnyImage", true},
    {"QKFXSoftlightPreview", "fxSoftlightImage", true},
    {"QKFXGrainyNightPreview", "fxGrainyNightImage", true},
    {"QKFXHollowPreview", "fxHollowImage", true},
    {"QKFXHDRPreview", "fxHDRImage", true},
    {"QKFXMonitorPreview", "fxMonitorImage", true},
    {"QKFXOldSepiaPreview", "fxOldSepiaImage", true},
    {"QKFXDodgeBurnPreview", "fxDodgeBurnImage", true},
    {"QKFXReflectionPreview", "fxReflectionImage", true},
    {"QKCurvesPreview", "curvePreviewImage", true},
    {"QKDenoisePreview", "denoisePreviewImage", true},
    {"QKReplaceColorPreview", "replaceColorPreviewImage", true},
    {"QKAutoFixPreview", "autofixPreviewImage", true},
    {"QKLevelsPreview", "levelPreviewImage", true},
    {"QKColorbalancePreview", "colorBalancePreviewImage", true},
    {"QKTemperaturePreview", "temperaturePreviewImage", true},
    {"QKSaturationPreview", "saturationPreviewImage", true},
    {"QKInvertPreview", "invertPreviewImage", true},
    {"QKShadowHilitePreview", "shadowHilitePreviewImage", true},
    {"QKContrastBrightnessPreview", "brightnessPreviewImage", true},
    {"QKBlackNWhitePreview", "blackNWhitePreviewImage", true},
    {"QKMatchColorPreview", "matchColorPreviewImage", true},
    {"QKFontPreview_MirellStd", "qkFontPreview_MirellStd", true},
    {"QKFontPreview_TessaryPro", "qkFontPreview_TessaryPro", true},
    {"QKFontPreview_TessaryProBld", "qkFontPreview_TessaryProBld", true},
    {"QKFontPreview_TessaryProObl", "qkFontPreview_TessaryProObl", true},
    {"QKFontPreview_TessaryProBldObl", "qkFontPreview_TessaryProBldObl", true},
    {"QKFontPreview_YorlithStd", "qkFontPreview_YorlithStd", true},
    {"QKFontPreview_HestrelStdXBd", "qkFontPreview_HestrelStdXBd", true},
    {"QKFontPreview_EbroloStd", "qkFontPreview_EbroloStd", true},
    {"QKFontPreview_OlvennStd", "qkFontPreview_OlvennStd", true},
    {"QKFontPreview_PelgrinStdXBd", "qkFontPreview_PelgrinStdXBd", true},
    {"QKFontPreview_DravikStd", "qkFontPreview_DravikStd", true},
    {"QKFontPreview_KelvaroStdXBd", "qkFontPreview_KelvaroStdXBd", true},
    {"QKFontPreview_VaskinStdBld", "qkFontPreview_VaskinStdBld", true},
    {"QKTornPaperMap", "tornPaperMap", true},
    {"QKBrushMap", "brushMap", true},
    {"QKDropMap", "dropMap", true},
    {"QKScratchesMetal", "scratchMap1", true},
    {"QKScratchesFloor", "scratchMap2", true},
    {"QKScratchesConcrete", "scratchMap3", true},
    {"QKScratchesCrumble", "scratchMap4", true},
    {"QKScratchMap", "qkScratchMap", true},
    {"QKDirtMap", "qkDirtMap", true},
    {"QKAquarellMap", "qkAquarellMap", true},
    {"QKCharcoalMap", "qkCharcoalMap", true},
    {"QKPreviewMask", "previewMask", true},
    {"QKEffectDetails", "qkEffectDetails", true},
    // Cursors, decorations and framework icons.
    {"WaitCursor", "waitCursor", true},
    {"SplitSizeHCursor", "splitSizeHCursor", true},
    {"SplitSizeVCursor", "splitSizeVCursor", true},
    {"CrossCursor", "crossCursor", true},
    {"BeamCursor", "beamCursor", true},
    {"DragCursor", "dragCursor", true},
    {"DragCursorNone", "dragCursorNone", true},
    {"DragCursorCopy", "dragCursorCopy", true},
    {"DragCursorLink", "dragCursorLink", true},
    {"NEBTouchCursor", "NEBTouchCursor", true},
    {"LinkMessageArrow", "linkMessageArrow", true},
    {"QKCursorClip", "qkCursorClip", true},
    {"QKCursorClipClick", "qkCursorClipClick", true},
    {"QKCursorPointer", "qkCursorPointer", true},
    {"QKCursorCross", "qkCursorCross", true},
    {"QKCursorPickColor", "qkCursorPickColor", true},
    {"QKCursorMove", "qkCursorMove", true},
    {"QKCursorRotate", "qkCursorRotate", true},
    {"QKCursorScale", "qkCursorScale", true},
    {"DecorBox", "decorBox", true},
    {"DecorHLine", "decorHLine", true},
    {"DecorVLine", "decorVLine", true},
    {"DecorBoxBlack", "decorBoxBlack", true},
    {"DecorHLineBlack", "decorHLineBlack", true},
    {"DecorVLineBlack", "decorVLineBlack", true},
    {"BrushViewDecoration", "brushViewDecoration", true},
    {"BrushViewSizeDecoration", "brushViewSizeDecoration", true},
    {"BrushViewSoftnessDecoration", "brushViewSoftnessDecoration", true},
    {"SwatchPreviewDecoration", "swatchPreviewDecoration", true},
    {"ErrorIcon", "errorIcon", true},
    {"InfoIcon", "infoIcon", true},
    {"WarningIcon", "warningIcon", true},
    {"GenericFileIcon", "genericFileIcon", true},
    {"GenericFolderIcon", "genericFolderIcon", true},
    {"PelluxIcon", "nebPelluxIcon", true},
    {"OkIcon", "okIcon", false},
    {"Close", "close", false},
    {"Document", "document", false},
    {"New", "new", false},
    {"Open", "open", false},
    {"Picture", "picture", false},
    {"Revert", "revert", false},
    {"Save", "save", false},
    {"SaveAs", "saveAs", false},
    {"SaveIcon", "saveIcon", false},
    {"Textdocument", "textdocument", false},
    {"ColorPickerSpyGlass", "colorPickerSpyGlass", true},
    {"ColorStripIcon", "colorStripIcon", true},
    {"SwatchGridIcon", "swatchGridIcon", true},
    {"ColorWheelIcon", "colorWheelIcon", true},
    {"ColorRIcon", "colorRIcon", true},
    {"ColorGIcon", "colorGIcon", true},
    {"ColorBIcon", "colorBIcon", true},
    {"ColorRGBIcon", "colorRGBIcon", true},
    {"SliderIcon", "sliderIcon", true},
    {"NoColor", "noColor", true},
    {"ButtonMargin", "buttonMargin", true},
    {"Workspace", "workspace", true},
    // Tool, camera and transform icons.
    {"QKToolIconButtonBack", "toolIconButtonBack", true},
    {"QKToolIconBrush", "toolIconBrush", true},
    {"QKToolIconEffectBrush", "toolIconEffectBrush", true},
    {"QKToolIconEraser", "toolIconEraser", true},
    {"QKToolIconPencil", "toolIconPencil", true},
    {"QKToolIconSpray", "toolIconSpray", true},
    {"QKToolIconCloneStamp", "toolIconCloneStamp", true},
    {"QKToolIconHeal", "toolIconHeal", true},
    {"QKToolIconBlur", "toolIconBlur", true},
    {"QKToolIconSmudge", "toolIconSmudge", true},
    {"QKToolIconSelectionMarquee", "toolIconSelectionMarquee", true},
    {"QKToolIconSelectionRect", "toolIconSelectionRect", true},
    {"QKToolIconSelectionCircle", "toolIconSelectionCircle", true},
    {"QKToolIconSelectionLasso", "toolIconSelectionLasso", true},
    {"QKToolIconSelectionPolyLasso", "toolIconSelectionPolyLasso", true},
    {"QKToolIconMagicWand", "toolIconMagicWand", true},
    {"QKToolIconSelectionBrush", "toolIconSelectionBrush", true},
    {"QKToolIconSelectionFast", "toolIconSelectionFast", true},
    {"QKToolIconScribbleSelection", "toolIconScribbleSelection", true},
    {"QKFlashOffIcon", "qkFlashOffIcon", true},
    {"QKFlashOnIcon", "qkFlashOnIcon", true},
    {"QKFlashAutoIcon", "qkFlashAutoIcon", true},
    {"QKCameraRotateIcon", "qkCameraRotateIcon", true},
    {"QKZoomIcon", "qkZoomIcon", true},
    {"QKCameraFillIcon", "qkCameraFillIcon", true},
    {"QKCameraRollIcon", "cameraRollIcon", true},
    {"QKCameraModeIcon", "qkCameraModeIcon", true},
    {"QKCameraShootIcon", "qkCameraShootIcon", true},
    {"QKCameraShotIcon", "qkCameraShotIcon", true},
    {"QKCameraPlusZoomIcon", "qkCameraPlusZoomIcon", true},
    {"QKCameraMinusZoomIcon", "qkCameraMinusZoomIcon", true},
    {"QKSpotPlainIcon", "qkSpotPlainIcon", true},
    {"QKSpotRotateIcon", "qkSpotRotateIcon", true},
    {"QKSpotScaleIcon", "qkSpotScaleIcon", true},
    {"QKSpotMoveRightIcon", "qkSpotMoveRightIcon", true},
    {"QKSpotMoveUpIcon", "qkSpotMoveUpIcon", true},
    {"QKSpotSkewXIcon", "qkSpotSkewXIcon", true},
    {"QKSpotSkewYIcon", "qkSpotSkewYIcon", true},
    {"QKSpotLightBulbIcon", "qkSpotLightBulbIcon", true},
    {"QKSpotTargetIcon", "qkSpotTargetIcon", true},
    {"QKFlipXIcon", "qkFlipXIcon", true},
    {"QKFlipYIcon", "qkFlipYIcon", true},
    {"QKNudgeToggleIcon", "qkNudgeToggleIcon", true},
    {"QKAspectRatioOnIcon", "qkAspectRatioOnIcon", true},
    {"QKAspectRatioOffIcon", "qkAspectRatioOffIcon", true},
    {"QKSnapOnIcon", "qkSnapOnIcon", true},
    {"QKSnapOffIcon", "qkSnapOffIcon", true},
    {"QKLockAspectRatioIcon", "qkLockAspectRatioIcon", true},
    {"QKFreeAspectRatioIcon", "qkFreeAspectRatioIcon", true},
    {"QKRotateSwitcherIcon", "qkRotateSwitcherIcon", true},
    {"QKWarpIcon", "qkWarpIcon", true},
    {"QKGPUViewIcon", "qkGPUViewIcon", false},
    {"QKPaintbucketIcon", "qkPaintbucketIcon", true},
    {"QKLensFlareIcon", "qkLensFlareIcon", true},
    {"QKNudgeEastIcon", "qkNudgeEastIcon", true},
    {"QKSkewSwitcherIcon", "qkSkewSwitcherIcon", true},
    {"QKRotationIcon", "qkRotationIcon", true},
    {"QKSkewXIcon", "qkSkewXIcon", true},
    {"QKSkewYIcon", "qkSkewYIcon", true},
    {"QKSmallScaleIcon", "qkSmallScaleIcon", true},
    {"QKSmallRotateIcon", "qkSmallRotateIcon", true},
    {"QKSmallRightArrowIcon", "qkSmallRightArrowIcon", true},
    {"QKSmallUpArrowIcon", "qkSmallUpArrowIcon", true},
    {"QKPatternIcon", "qkPatternIcon", true},
    {"QKBrushModeIcon", "qkBrushModeIcon", true},
    // Panel command and selection-settings icons.
    {"QKPanelIconTransform", "qkPanelIconTransform", true},
    {"QKPanelIconAction", "panelIconAction", true},
    {"QKSettingsModify", "settingsModify", true},
    {"QKPanelIconAdjustments", "panelIconAdjustments", true},
    {"QKPanelIconGradient", "panelIconGradient", true},
    {"QKPanelIconSizeImage", "qkPanelIconSizeImage", true},
    {"QKPanelIconText", "qkPanelIconText", true},
    {"QKPanelIconCrop", "qkPanelIconCrop", true},
    {"QKPanelIconGradientMask", "panelIconGradientMask", true},
    {"QKPanelIconCut", "panelIconCut", true},
    {"QKPanelIconPaste", "panelIconPaste", true},
    {"QKPanelIconCopy", "panelIconCopy", true},
    {"QKPanelIconCopyMerged", "qkpanelIconCopyMerged", true},
    {"QKPanelIconDeleteLg", "qkPanelIconDeleteLg", true},
    {"QKPanelIconExtract", "panelIconExtract", true},
    {"QKPanelIconCursor", "panelIconCursor", true},
    {"QKPanelIconSelectAll", "qkPanelIconSelectAll", true},
    {"QKPanelIconSelectAlpha", "qkPanelIconSelectAlpha", true},
    {"QKSettingsFeather", "settingsFeather", true},
    {"QKSettingsInvert", "settingsInvert", true},
    {"QKSettingsSize", "settingsSize", true},
    {"QKSettingsRefine", "settingsRefine", true},
    {"QKSettingsModeNew", "settingsModeNew", true},
    {"QKPanelIconGradientLinear", "panelIconGradientLinear", true},
    {"QKPanelIconGradientRadial", "panelIconGradientRadial", true},
    {"QKPanelIconGradientReverse", "panelIconGradientReverse", true},
    {"QKSelectionSettingsMode", "settingsSelectionMode", true},
    {"QKScribbleStateAddIcon", "scribbleStateAddIcon", true},
    {"QKScribbleStateRemoveIcon", "scribbleStateRemoveIcon", true},
    {"QKSettingsAddRefineIcon", "settingsAddRefineIcon", true},
    {"QKSettingsClearRefineIcon", "settingsClearRefineIcon", true},
    {"QKSettingsSpotTarget", "settingsSpotTarget", true},
    {"QKSettingsRoundCorner", "settingsRoundCorner", true},
    {"QKPanelIconStylus", "qkPanelIconStylus", true},
    {"QKCheckboxBarIcon", "checkboxIcon", true},
    {"QKPanelIconAccelerometer", "qkPanelIconAccelerometer", true},
    {"QKPanelIconAdd", "qkPanelIconAdd", true},
    {"QKPanelIconBold", "qkPanelIconBold", true},
    {"QKPanelIconDelete", "qkPanelIconDelete", true},
    {"QKPanelIconFlattenDark", "qkPanelIconFlattenDark", true},
    {"QKPanelIconGradientEditor", "qkPanelIconGradientEditor", true},
    {"QKPanelIconHSB", "qkPanelIconHSB", true},
    {"QKPanelIconHideAll", "qkPanelIconHideAll", true},
    {"QKPanelIconItalic", "qkPanelIconItalic", true},
    {"QKPanelIconLayerProperties", "qkPanelIconLayerProperties", true},
    {"QKPanelIconLayers", "qkPanelIconLayers", true},
    {"QKPanelIconMatchColorDark", "qkPanelIconMatchColorDark", true},
    {"QKPanelIconMergeDownDark", "qkPanelIconMergeDownDark", true},
    {"QKPanelIconMergeVisibleDark", "qkPanelIconMergeVisibleDark", true},
    {"QKPanelIconQualityHigh", "qkPanelIconQualityHigh", true},
    {"QKPanelIconQualityMedium", "qkPanelIconQualityMedium", true},
    {"QKPanelIconQualityLow", "qkPanelIconQualityLow", true},
    {"QKPanelIconQuickMask", "qkPanelIconQuickMask", true},
    {"QKPanelIconRGB", "qkPanelIconRGB", true},
    {"QKPanelIconUndo", "qkPanelIconUndo", true},
    {"QKPanelIconRedo", "qkPanelIconRedo", true},
    {"QKPanelIconSelection", "qkPanelIconSelection", true},
    {"QKPanelIconSettings", "qkPanelIconSettings", true},
    {"QKPanelIconShowAll", "qkPanelIconShowAll", true},
    {"QKSettingsAddRefine", "qkSettingsAddRefine", true},
    {"QKSettingsClear", "qkSettingsClear", true},
    {"QKSettingsClearRefine", "qkSettingsClearRefine", true},
    {"QKSettingsDontLike", "qkSettingsDontLike", true},
    {"QKSettingsLike", "qkSettingsLike", true},
    {"QKSettingsModeAdd", "qkSettingsModeAdd", true},
    {"QKSettingsModeRemove", "qkSettingsModeRemove", true},
    {"QKSettingsPaste", "qkSettingsPaste", false},
    {"QKSettingsRestart", "qkSettingsRestart", true},
    {"QKSettingsTolerance", "qkSettingsTolerance", true},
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
    // Gallery, sync and cloud artwork.
    {"QKSyncStateNormalClip", "syncStateNormalClip", true},
    {"QKSyncStateSyncedClip", "syncStateSyncedClip", true},
    {"QKSyncStateInProgressClip", "syncStateInProgressClip", true},
    {"QKSyncStateWarningClip", "syncStateWarningClip", true},
    {"QKSyncFileStatusSyncedClip", "syncFileStatusSyncedClip", true},
    {"QKSyncFileStatusErrorClip", "syncFileStatusErrorClip", true},
    {"QKSyncFileStatusProgressQueuedClip", "syncFileStatusProgressQueuedClip", true},
    {"QKGallerySyncProcessOffClip", "gallerySyncProcessOffClip", true},
    {"QKGallerySyncProcessCompleteClip", "gallerySyncProcessCompleteClip", true},
    {"QKGallerySyncProcessProgressClip", "gallerySyncProcessProgressClip", true},
    {"QKGallerySyncProcessErrorClip", "gallerySyncProcessErrorClip", true},
    {"QKGallery3DProgressClip", "gallery3DProgressClip", true},
    {"QKGalleryTopBarBackground", "galleryTopBarBackground", true},
    {"QKGalleryBottomBarBackground", "galleryBottomBarBackground", true},
    {"QKGalleryListItemClip", "galleryListItemClip", true},
    {"QKGalleryPathControlItemClip", "galleryPathControlItemClip", true},
    {"QKGalleryNumberedButtonClip", "galleryNumberedButtonClip", true},
    {"QKGalleryInvalidFileClip", "galleryInvalidFileClip", true},
    {"QKGalleryDeleteButton", "galleryDeleteButton", true},
    {"QKGalleryDuplicateClip", "galleryDuplicateClip", true},
    {"QKGalleryMoveClip", "galleryMoveClip", true},
    {"QKGalleryAddFolderButton", "galleryAddFolderButton", true},
    {"QKGalleryUploadToCloudIcon", "galleryUploadToCloudIcon", true},
    {"QKGalleryExportButtonIcon", "galleryExportButtonIcon", true},
    {"QKGallerySettingsAboutClip", "gallerySettingsAboutClip", true},
    {"QKGallerySettingsHelpClip", "gallerySettingsHelpClip", true},
    {"QKGallerySettingsPrivacyClip", "gallerySettingsPrivacyClip", true},
    {"QKGallerySettingsImageClip", "gallerySettingsImageClip", true},
    {"QKGallerySettingsPreferencesClip", "gallerySettingsPreferencesClip", true},
    {"QKGallerySettingsMyAccountClip", "gallerySettingsMyAccountClip", true},
    {"QKGallerySyncClip", "gallerySyncClip", true},
    {"QKGalleryWelcomeTeaserClip", "galleryWelcomeTeaserClip", true},
    {"QKGalleryItem", "galleryItem", false},
    {"QKGallerySyncProgressClip", "gallerySyncProgressClip", true},
    {"QKGalleryInfinitProgressClip", "galleryInfinitProgressClip", true},
    {"QKGalleryTextBoxDeleteIcon", "galleryTextBoxDeleteIcon", true},
    {"QKGallerySlideIcon", "gallerySlideIcon", true},
    {"QKGalleryFolderMenuClip", "galleryFolderMenuClip", true},
    {"QKGallerySettingsClip", "gallerySettingsClip", true},
    {"QKGalleryFolderIconClip", "galleryFolderIconClip", true},
    {"QKGalleryTutorialIcon", "galleryTutorialIcon", true},
    {"QKGalleryAddButton", "galleryAddButton", true},
    {"QKGalleryAddFolderButtonLg", "galleryAddFolderButtonLg", true},
    {"QKGalleryPlusClip", "galleryPlusClip", true},
    {"QKGalleryNewBlankIcon", "galleryNewBlankIcon", false},
    {"QKGalleryBlankIcon", "galleryBlankIcon", true},
    {"QKGalleryCameraIcon", "galleryCameraIcon", true},
    {"QKGalleryOpenLibraryIcon", "galleryOpenLibraryIcon", true},
    {"QKGalleryNewFromExistingClip", "galleryNewFromExistingClip", true},
    {"QKGalleryNewFromCloudClip", "galleryNewFromCloudClip", true},
    {"QKGalleryNewInfoButton", "galleryNewInfoButton", false},
    {"QKGalleryShareButtonIcon", "galleryShareButtonIcon", true},
    {"QKGalleryUploadToIcon", "galleryUploadToIcon", true},
    {"QKGalleryCloudWebsiteIcon", "galleryCloudWebsiteIcon", true},
    {"QKGallerySettingsCloudClip", "gallerySettingsCloudClip", true},
    {"QKGalleryNewProgressClip", "galleryNewProgressClip", true},
    {"QKSyncActiveClip", "syncActiveClip", true},
    {"QKSyncClip", "syncClip", true},
    {"QKGalleryBackground", "galleryBackground", true},
    {"QKGalleryInfoDialogClip", "galleryInfoDialogClip", true},
    {"QKGalleryFolderClip", "galleryFolderClip", true},
    {"QKGalleryImageFolderClip", "galleryImageFolderClip", true},
    {"QKGalleryHelpFolderClipCore", "galleryHelpFolderClipCore", true},
    {"QKGalleryWelcomeClipCore", "galleryWelcomeClipCore", true},
    {"QKGalleryTutorialTeaserClip", "galleryTutorialTeaserClip", true},
    {"QKCloudMarketingClip", "cloudMarketingClip", true},
    {"QKCloudTitleImage", "cloudTitleImage", true},
    {"QKGalleryChromatixClip", "galleryChromatixClip", true},
    {"QKGalleryNotivaClip", "galleryNotivaClip", true},
    {"QKGalleryShowcastClip", "galleryShowcastClip", true},
    {"QKGalleryWirefoxClip", "galleryWirefoxClip", true},
    {"QKGalleryMontagioClip", "galleryMontagioClip", true},
    {"QKGalleryPictogoClip", "galleryPictogoClip", true},
    {"QKGalleryZendryClip", "galleryZendryClip", false},
    {"QKGalleryOrvaneBannerClip", "galleryOrvaneBannerClip", true},
    // Media sources, publishing, tutorials, coach marks, welcome, splash and busy clips.
    {"QKMediaCameraClip", "mediaCameraClip", true},
    {"QKMediaCameraClipLg", "mediaCameraClipLg", true},
    {"QKMediaPhotosClip", "mediaPhotosClip", true},
    {"QKMediaPhotosClipLg", "mediaPhotosClipLg", true},
    {"QKMediaSkyvaultClip", "mediaSkyvaultClip", true},
    {"QKMediaSkyvaultClipLg", "mediaSkyvaultClipLg", true},
    {"QKFacebookPublishIcon", "facebookPublishIcon", true},
    {"QKFacebookPublishIconLg", "facebookPublishIconLg", true},
    {"QKMediaMailClip", "mediaMailClip", true},
    {"QKMediaPrinterClip", "mediaPrinterClip", true},
    {"QKMediaITunesClip", "mediaITunesClip", true},
    {"QKMediaCommentsClip", "mediaCommentsClip", true},
    {"QKFacebPublishIconOnWhite", "facebPublishIconOnWhite", true},
    {"QKGoogleIcon", "googleIcon", true},
    {"QKMediaFlickrIcon", "mediaFlickrIcon", true},
    {"QKMediaTextField", "mediaTextField", true},
    {"QKMediaTabBarControlClip", "mediaTabBarControlClip", true},
    {"QKMediaTabBarControlBackground", "mediaTabBarControlBackground", true},
    {"QKMediaListItemClip", "mediaListItemClip", true},
    {"QKMediaCurtainClip", "mediaCurtainClip", true},
    {"QKMultiImageClip", "multiImageClip", true},
    {"QKMultiCommentClip", "multiCommentClip", true},
    {"QKMediaCommentsCounterClip", "mediaCommentsCounterClip", true},
    {"QKMultiImageFolderClip", "multiImageFolderClip", false},
    {"QKMediaBackgroundClip", "mediaBackgroundClip", true},
    {"QKMediaShadowClip", "mediaShadowClip", true},
    {"QKMediaScrollBarClip", "mediaScrollBarClip", true},
    {"QKMediaErrorBackgroundClip", "mediaErrorBackgroundClip", true},
    {"QKMediaProgressBackground", "mediaProgressBackground", true},
    {"QKMediaSearchBackground", "mediaSearchBackground", true},
    {"QKMediaLoginBackground", "mediaLoginBackground", true},
    {"QKMediaSTAppClip", "mediaSTAppClip", false},
    {"QKPoweredByGoogle", "poweredByGoogle", true},
    {"QKMediaGenericFileIconLarge", "mediaGenericFileIconLarge", true},
    {"QKMediaFolderIconLarge", "mediaFolderIconLarge", true},
    {"QKMediaLightBulpClip", "mediaLightBulpClip", true},
    {"QKMediaRefreshClip", "mediaRefreshClip", true},
    {"QKMediaCancelClip", "mediaCancelClip", true},
    {"QKSearchRightsIcon", "searchRightsIcon", true},
    {"QKFacebookLoginNormal", "facebookLoginNormal", true},
    {"QKFacebookLoginHilite", "facebookLoginHilite", true},
    {"QKFacebookLogoutNormal", "facebookLogoutNormal", true},
    {"QKFacebookLogoutHilite", "facebookLogoutHilite", true},
    {"QKFacebookSettingsClip", "facebookSettingsClip", true},
    {"QKCoachMark", "qkCoachMark", true},
    {"QKCoachMarkUndo", "qkCoachMarkUndo", true},
    {"QKCoachMarkLayers", "qkCoachMarkLayers", true},
    {"QKCoachMarkSelection", "qkCoachMarkSelection", true},
    {"QKCoachMarkTools", "qkCoachMarkTools", true},
    {"QKCoachMarkTransform", "qkCoachMarkTransform", true},
    {"QKCoachMarkGallerySlide", "qkCoachMarkGallerySlide", true},
    {"QKTutorialClip", "qkTutorialClip", true},
    {"QKTutorialTip", "qkTutorialTip", true},
    {"QKTutorialImage", "qkTutorialImage", true},
    {"QKTutorialBrowserItem", "qkTutorialBrowserItem", true},
    {"QKWelcomeClip", "qkWelcomeClip", true},
    {"QKNuvroSplash", "qkNuvroSplash", true},
    {"QKLoadingClip", "loadingClip", true},
    {"QKProgressViewClip", "progressViewClip", true},
};

// Gallery, sync and cloud; media sources, publishing, tutorials, coach marks and start-up:
// the children each class declares and the nested ones their drivers read.
AERIS_ARTWORK_USES("syncFileStatusProgressQueuedClip", "back");
// The names are the same as in mediaListItemClip and the panel list items: a subClip holding back,
// title and imageLayer.
AERIS_ARTWORK_USES("galleryListItemClip", "subClip", "subClip.back", "subClip.title", "subClip.imageLayer");
// Only the text is listed, so code that follows this entry sets the label and leaves the rest of
// the drawing alone.
AERIS_ARTWORK_USES("galleryPathControlItemClip", "itemText");
AERIS_ARTWORK_USES("galleryNumberedButtonClip", "itemText");
// The row of this clip has false in kSymbols, so a start with construction does not make it,
// although lookUp still finds it by name.
AERIS_ARTWORK_USES("galleryItem", "core", "itemText");
// The infinite variant below lists only "back" and no "progress", so the two clips cannot be
// driven by the same child names.
AERIS_ARTWORK_USES("gallerySyncProgressClip", "progress", "back");
AERIS_ARTWORK_USES("galleryInfinitProgressClip", "back");
// Clear and focus exist in two versions, plain and grey, beside a single normal look; a change to
// one version needs its partner checked too.
AERIS_ARTWORK_USES("mediaTextField", "normal", "clearGrey", "clear", "focus", "focusGrey");
AERIS_ARTWORK_USES("mediaTabBarControlClip", "itemText", "back");
AERIS_ARTWORK_USES("mediaListItemClip", "subClip", "subClip.back", "subClip.title", "subClip.imageLayer");
// A different set from multiCommentClip below: both have selectionBorder, layer, itemText,
// layerMask and back, but folderClip, selectionIcon and drawContainer are found here alone of the
// two.
AERIS_ARTWORK_USES("multiImageClip", "folderClip", "selectionIcon", "drawContainer", "selectionBorder", "layer",
                   "itemText", "layerMask", "back");
// photoBack and msgText take the place of the folder and selection icon parts of multiImageClip;
// the five shared names keep the same spelling.
AERIS_ARTWORK_USES("multiCommentClip", "photoBack", "msgText", "selectionBorder", "layer", "itemText", "layerMask",
                   "back");
AERIS_ARTWORK_USES("mediaCommentsCounterClip", "itemText");
// A clip apart from multiImageClip, with two children and a row marked false in kSymbols.
AERIS_ARTWORK_USES("multiImageFolderClip", "itemText", "back");
// This entry covers the general coach mark alone. The marks for undo, layers, selection, tools,
// transform and the gallery slide have rows and clips of their own but no children listed here.
AERIS_ARTWORK_USES("qkCoachMark", "core", "layer", "text", "arrow");
// The four buttons previous, current, next and closeTutorial sit inside "buttons", each with
// normal, hilite and icon. The outer "text" and "stepText" are separate fields, so a step's words
// and its number can change independently.
AERIS_ARTWORK_USES("qkTutorialClip", "buttons", "progress", "stepText", "text", "back", "buttons.previous.normal",
                   "buttons.previous.hilite", "buttons.previous.icon", "buttons.current.normal",
                   "buttons.current.hilite", "buttons.current.icon", "buttons.next.normal", "buttons.next.hilite",
                   "buttons.next.icon", "buttons.closeTutorial.normal", "buttons.closeTutorial.hilite",
                   "buttons.closeTutorial.icon");
// There are two fields called text, one inside header and one at the top level. A lookup has to go
// through header to reach the first.
AERIS_ARTWORK_USES("qkTutorialTip", "header", "header.text", "core", "layer", "text", "arrow");
AERIS_ARTWORK_USES("qkTutorialImage", "text", "layer", "back");
// The title and the description are separate children beside layer, and no "back" is listed,
// unlike qkTutorialImage above.
AERIS_ARTWORK_USES("qkTutorialBrowserItem", "desc", "title", "layer");
// QKWelcomePanelView reads these names. If titleback, back, button1 or button2 is missing, its
// setup shows nothing at all; if only a namefield is missing, the page still appears and that
// button keeps its drawn label.
AERIS_ARTWORK_USES("qkWelcomeClip", "titleback", "button1", "button1.namefield", "button2", "button2.namefield",
                   "back");
AERIS_ARTWORK_USES("qkNuvroSplash", "logo", "text", "back");
// The bar lies inside progress, so code that wants the moving part has to take two steps:
// progress, then bar.
AERIS_ARTWORK_USES("loadingClip", "progress", "progress.bar");
// Here progress has no listed bar, unlike loadingClip, and there is a "state" child beside it.
AERIS_ARTWORK_USES("progressViewClip", "progress", "state", "back");

// Counts clips and bitmaps as they are made and never goes down when one is released, so it tells
// how many were made so far, not how many exist now.
std::int64_t gInstancesMade = 0;

// The pictures of the bitmap symbols: bitmaps/<name with "qk">.svg beside the clips, drawn
// at 200 x 200. A library of their own keeps them out of the clip ids.
std::shared_ptr<aeris::MovieClip> pictureOf(const QKCMFSymbol& symbol) {
    // The main library gives only the folder here. Without one there is no place to look, and the
    // caller is left with an empty bitmap.
    auto library = aeris::ArtworkLibrary::instance();
    if (!library) return nullptr;
    static std::shared_ptr<aeris::ArtworkLibrary> pictures;
    const auto folder = library->folder() / "bitmaps";
    // The picture library is kept between calls and made anew when the main library has moved to
    // another folder; otherwise pictures of the old artwork would go on being used.
    if (!pictures || pictures->folder() != folder) pictures = std::make_shared<aeris::ArtworkLibrary>(folder);
    std::string id = symbol.name;
    // The test matches at the start of the name only. "QKTutorialBlur" becomes "qkTutorialBlur",
    // while a "QK" further inside a name stays as it is.
    if (id.rfind("QK", 0) == 0) id.replace(0, 2, "qk");
    // The result may be null when no picture can be made for the id; makeBitmap tests for that.
    return pictures->createClip(id);
}

// Returns a bitmap of the wanted size in any case: with a missing picture it is merely left
// transparent, so callers cannot tell a missing picture from the result being null. The size must
// be at least 1 x 1, which the public makeBitmap checks and makeInstance meets with its fixed
// size.
std::shared_ptr<aeris::BitmapData> makeBitmap(const QKCMFSymbol& symbol, int width, int height) {
    // Counted here and not in makeInstance, because the public makeBitmap reaches this function
    // without passing through there.
    ++gInstancesMade;
    // The bitmap has an alpha channel and starts fully transparent, so whatever the picture does
    // not cover stays see-through.
    auto bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0x00000000);
    if (auto picture = pictureOf(symbol)) {
        // The pictures are drawn for a square of BITMAP_SIZE, 200 units wide. A width of 400 gives
        // sx = 2 and a height of 100 gives sy = 0.5, so an unequal size stretches the picture. The
        // cast is needed: with whole numbers 100 / 200 would become 0 and the picture would
        // vanish.
        const double sx = static_cast<double>(width) / QKCMFSymbols::BITMAP_SIZE;
        const double sy = static_cast<double>(height) / QKCMFSymbols::BITMAP_SIZE;
        // The matrix only scales, with sx and sy on its diagonal; the zeros mean no slant and no
        // shift, so the picture starts at the top left corner.
        bitmap->draw(picture, aeris::Matrix(sx, 0, 0, sy, 0, 0), std::nullopt, "", std::nullopt, true);
    }
    return bitmap;
}

// The factory behind each definition. It can return null for a clip when there is no artwork
// library or the library cannot make the id, so code that creates symbols has to expect null.
std::shared_ptr<aeris::Object> makeInstance(const QKCMFSymbol& symbol) {
    std::shared_ptr<aeris::Object> made;
    if (symbol.isBitmap()) {
        // Returns directly because makeBitmap has already counted the instance; running on to the
        // count below would add it twice.
        return makeBitmap(symbol, QKCMFSymbols::BITMAP_SIZE, QKCMFSymbols::BITMAP_SIZE);
    } else if (auto library = aeris::ArtworkLibrary::instance()) {
        // The library is asked for at each creation and not stored, so a clip comes from the
        // library that is current when it is made, not from the one present when its class was
        // defined.
        made = library->createClip(symbol.clipId);
    }
    // A clip that could not be made is not counted, unlike a bitmap, which counts even without its
    // picture.
    if (made) ++gInstancesMade;
    return made;
}

// Symbols of the top-level package, found by their bare names.
constexpr QKCMFSymbol kTopLevel[] = {
    {"MultiImageBack", "multiImageBack", false},
};

// Each class is defined when its name is first asked for, and stays defined.
neb::NEBDefinitionPtr lookUp(const std::string& name) {
    // Keeps one definition per name, so repeated lookups return the same object and a class stays
    // identical to itself wherever it is compared.
    static std::unordered_map<std::string, neb::NEBDefinitionPtr> defined;
    // Only names that were found are stored. An unknown name goes through the whole search again
    // on every call, and the map does not grow with it.
    if (auto known = defined.find(name); known != defined.end()) return known->second;
    // Expects the full name with package. For a bare name this is null, and the loop below gets
    // its chance.
    const QKCMFSymbol* symbol = QKCMFSymbols::find(name);
    for (const QKCMFSymbol& topLevel : kTopLevel) {
        // The loop variable is a reference, so this takes the address of the array element itself.
        // With a copy the pointer would be dead after the loop, and the definition below would
        // hold on to it.
        if (name == topLevel.name) symbol = &topLevel;
    }
    // Null says that this provider does not know the name; the answer is not an error and is not
    // logged.
    if (!symbol) return nullptr;
    // The lambda copies the pointer, not the row. That holds up because both tables are static and
    // outlive any definition. Nothing is drawn yet: the artwork is first touched when the
    // definition makes an instance.
    auto definition = std::make_shared<neb::NEBDefinition>(name, [symbol] { return makeInstance(*symbol); });
    defined.emplace(name, definition);
    return definition;
}

}  // namespace

// A view of the static rows in table order, including those outside the keep-list and the bitmaps.
// The rows of kTopLevel are not part of it, so MultiImageBack can be looked up through the domain
// but does not show up here.
std::span<const QKCMFSymbol> QKCMFSymbols::table() { return kSymbols; }

// The one form in which find knows a symbol: package, a dot, then the row's name.
// registerCMFResources builds the same text by hand, so a change here must be made there as well.
std::string QKCMFSymbols::qualifiedName(const QKCMFSymbol& symbol) { return std::string(PACKAGE) + "." + symbol.name; }

// Answers null for unknown names, for bare names and for the top-level symbols, which only lookUp
// knows. The pointer leads into the static table and must not be freed.
const QKCMFSymbol* QKCMFSymbols::find(const std::string& qualifiedName) {
    // The index is built once, on the first call, by a lambda that runs at once. Later calls cost
    // one hash lookup instead of a walk through the whole table.
    static const auto byName = [] {
        std::unordered_map<std::string, const QKCMFSymbol*> names;
        // Taking the row by reference makes the stored address point into kSymbols. emplace leaves
        // an existing entry alone, so of two rows with one name the later would never be found.
        for (const QKCMFSymbol& symbol : kSymbols) names.emplace(QKCMFSymbols::qualifiedName(symbol), &symbol);
        return names;
    }();
    auto found = byName.find(qualifiedName);
    return found == byName.end() ? nullptr : found->second;
}

// The way to get a picture symbol at a size of the caller's choosing, whereas an instance made
// through its class has the fixed BITMAP_SIZE.
std::shared_ptr<aeris::BitmapData> QKCMFSymbols::makeBitmap(const std::string& qualifiedName, int width, int height) {
    const QKCMFSymbol* symbol = find(qualifiedName);
    // A clip symbol, an unknown name or a side below 1 gives null before anything is counted or
    // allocated. A size of 1 x 1 is the smallest accepted.
    if (!symbol || !symbol->isBitmap() || width < 1 || height < 1) return nullptr;
    // The prefix is needed: inside this method plain makeBitmap means the class's own function,
    // which takes a name, and would hide the one in the namespace that takes a row.
    return cmf::makeBitmap(*symbol, width, height);
}

// Has to run before the symbols are asked for by name, for instance before
// registerCMFResources(true), which would otherwise skip the names it cannot resolve.
void QKCMFSymbols::define() {
    const auto& domain = neb::NEBClassDomain::currentDomain();
    // Looks for the first row, PushButton, as a sign that the symbols are already known in this
    // domain, so that a repeated call does not add the provider again. One row is enough, since a
    // single provider answers for the whole table.
    if (domain->hasDefinition(qualifiedName(kSymbols[0]))) return;
    // Registers the lookup function, not the classes: a definition comes into being when its name
    // is first asked for, so this call stays cheap however long the table grows.
    domain->addProvider(&lookUp);
}

// Useful as a difference: read it before and after a step to learn how many symbols the step made.
// A step that makes two clips and one bitmap raises it by 3, even if all three are already
// released.
std::int64_t QKCMFSymbols::instancesMade() { return gInstancesMade; }

}  // namespace cmf
