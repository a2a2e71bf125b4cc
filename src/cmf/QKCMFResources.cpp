/*
 * Holds the ordered list of artwork symbol names and can make one instance of each on request. The
 * list stores bare names; registerCMFResources puts the package in front, asks the resource lookup
 * for the class and creates an object from it. It defines no classes itself, so the names resolve
 * only if their definitions can already be found, which is the work of QKCMFSymbols::define and
 * its provider. keptSymbols hands out the same list for reading, without making anything.
 */
#include "cmf/QKCMFResources.h"

#include <string>

#include "cmf/QKCMFSymbols.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBResource.h"

namespace cmf {

namespace {

// The symbols a start with construction makes, in this order. A name whose artwork is
// not drawn yet has no class and is passed over.
constexpr const char* kKept[] = {
    // Control skins.
    "PushButton", "PushButtonBlue", "PushBarButton", "PushBarButtonBlue", "CheckBox", "Radio", "ToolButton",
    "MenuButton", "ScrollBar", "Popup", "PopupWhite", "ColorField", "QKColorSwatches", "Slider", "TextFieldClip",
    "SwitchBar", "LinkMessageArrow", "TimeBar", "ButtonMargin", "SlideCheckBox", "NumberFieldClip",
    "NumberFieldClipBlack", "QKAngleControlClip", "QKAngleControlTicks",
    // Framework cursors, icons, list, menu, label, decor, swatch, brush, window and palette artwork.
    "WaitCursor", "SplitSizeHCursor", "SplitSizeVCursor", "CrossCursor", "DragCursor", "DragCursorCopy",
    "DragCursorNone", "DragCursorLink", "BeamCursor", "WarningIcon", "InfoIcon", "ErrorIcon", "NoColor",
    "GenericFileIcon", "GenericFolderIcon", "PelluxIcon", "ColorStripIcon", "ColorWheelIcon", "SliderIcon",
    "SwatchGridIcon", "ColorPickerSpyGlass", "ColorRGBIcon", "ColorRIcon", "ColorGIcon", "ColorBIcon", "ListControl",
    "ListControlRow", "ListControlItem", "ListControlCheck", "ListControlRadio", "ListControlBar",
    "ListControlBarBack", "MenuBarBackground", "MenuBarItem", "MenuItem", "NEBTouchCursor", "NEBMobileKeyboardClip",
    "NEBMobileKeyboardKey", "LabelClip", "LabelClipBlack", "TextClip", "TextClipBlack", "SplitView", "DecorHLine",
    "DecorVLine", "DecorBox", "DecorHLineBlack", "DecorVLineBlack", "DecorBoxBlack", "AccordionPanel", "SwatchView",
    "SwatchPreviewDecoration", "BrushViewDecoration", "BrushViewSizeDecoration", "BrushViewSoftnessDecoration",
    "Workspace", "DocWindow", "ToolWindow", "MenuWindow", "DragPalette", "DragPaletteTab", "DragPaletteSection",
    "WindowTab", "WindowTabPane", "ToolTip", "PlainWindow",
    // Application cursors and icons of bars, panels, transform, camera and tools.
    "QKCursorClip", "QKCursorClipClick", "QKCursorCross", "QKCursorPointer", "QKCursorPickColor", "QKCursorMove",
    "QKCursorRotate", "QKCursorScale", "QKHUDIconRedo", "QKIntensityIcon", "QKAngleIcon", "QKPopupIcon",
    "QKColorBarIcon", "QKRoundIcon", "QKCheckboxBarIcon", "QKScribbleStateAddIcon", "QKScribbleStateRemoveIcon",
    "QKSettingsClearRefineIcon", "QKSettingsAddRefineIcon", "QKPanelIconLayers", "QKPanelIconLayerProperties",
    "QKPanelIconAdd", "QKPanelIconDelete", "QKPanelIconExtract", "QKPanelIconPaste", "QKPanelIconCopy",
    "QKPanelIconCopyMerged", "QKPanelIconCut", "QKPanelIconSettings", "QKPanelIconAction", "QKPanelIconUndo",
    "QKPanelIconRedo", "QKPanelIconCursor", "QKPanelIconSelection", "QKPanelIconQuickMask", "QKPanelIconAdjustments",
    "QKBarButton", "QKHideBarIconLeft", "QKHideBarIconRight", "QKBackButton", "QKPanelIconAccelerometer", "QKOKIcon",
    "QKCancelIcon", "QKCheckMarkIcon", "QKCloseSmIcon", "QKResetIcon", "QKPaintbucketIcon", "QKWarpIcon",
    "QKLensFlareIcon", "QKFxIcon", "QKEffectDetails", "QKPanelIconTransform", "QKRotationIcon", "QKSkewXIcon",
    "QKSkewYIcon", "QKShowExtendedIcon", "QKHideExtendedIcon", "QKFlipXIcon", "QKFlipYIcon", "QKLockAspectRatioIcon",
    "QKFreeAspectRatioIcon", "QKAspectRatioOnIcon", "QKAspectRatioOffIcon", "QKSnapOnIcon", "QKSnapOffIcon",
    "QKPanelIconGradient", "QKPanelIconGradientMask", "QKPanelIconGradientLinear", "QKPanelIconGradientRadial",
    "QKPanelIconGradientReverse", "QKPanelIconGradientEditor", "QKPanelIconCrop", "QKPanelIconSizeImage",
    "QKPanelIconText", "QKPanelIconItalic", "QKPanelIconBold", "QKKeyboardIcon", "QKPanelIconSelectAlpha",
    "QKPanelIconRGB", "QKPanelIconHSB", "QKRotateSwitcherIcon", "QKSkewSwitcherIcon", "QKPanelIconHideAll",
    "QKPanelIconShowAll", "QKPanelIconQualityHigh", "QKPanelIconQualityMedium", "QKPanelIconQualityLow",
    "QKSmallScaleIcon", "QKSmallRotateIcon", "QKSmallRightArrowIcon", "QKSmallUpArrowIcon", "QKSpotPlainIcon",
    "QKSpotRotateIcon", "QKSpotScaleIcon", "QKSpotMoveRightIcon", "QKSpotMoveUpIcon", "QKSpotSkewXIcon",
    "QKSpotSkewYIcon", "QKSpotLightBulbIcon", "QKSpotTargetIcon", "QKWrenchIcon", "QKColorPaletteIcon",
    "QKPatternIcon", "QKBrushModeIcon", "QKFlashAutoIcon", "QKFlashOffIcon", "QKFlashOnIcon", "QKCameraRotateIcon",
    "QKCameraMinusZoomIcon", "QKCameraPlusZoomIcon", "QKCameraShotIcon", "QKCameraFillIcon", "QKZoomIcon",
    "QKCameraModeIcon", "QKCameraShootIcon", "QKPanelIconStylus", "QKWarningIcon", "QKNudgeEastIcon",
    "QKNudgeToggleIcon",
    // Panel, bar, list, layer, picker and control-bar pieces.
    "QKSliderHUDClip", "QKAngleHUDClip", "QKPanelBackground", "QKPanelBackgroundW", "QKPanelButton", "QKLayerItem",
    "QKLayerItemLight", "QKPlainButton", "QKLoadingClip", "QKProgressViewClip", "QKRoundButtonWheel",
    "QKRoundButtonWheelMain", "QKColumnListItemClip", "QKPanelListItemClip", "QKPanelListItemClipBlack",
    "QKEditorViewInfo", "QKEditorViewFrame", "QKGradientStop", "QKGradientPreviewClip", "QKColorPickerViewBackground",
    "QKColorPickerCompactDecorator", "QKColorPickerCompactEyeDropper", "QKColorPickerCompactPreviousCurrent",
    "QKSwipeScroll", "QKPanelIconDeleteLg", "QKPanelIconMergeDownDark", "QKPanelIconMergeVisibleDark",
    "QKPanelIconMatchColorDark", "QKPanelIconFlattenDark", "QKViewBarBackground", "QKControlBarItemClip",
    "QKControlBarBackground", "QKControlBarTopBackground", "QKLevelSlider",
    // Adjustment and effect previews and font previews.
    "QKAutoFixPreview", "QKBlackNWhitePreview", "QKColorbalancePreview", "QKContrastBrightnessPreview",
    "QKCurvesPreview", "QKDenoisePreview", "QKInvertPreview", "QKLevelsPreview", "QKReplaceColorPreview",
    "QKSaturationPreview", "QKShadowHilitePreview", "QKTemperaturePreview", "QKMatchColorPreview",
    "QKFXDropShadowPreview", "QKFXDodgeBurnPreview", "QKFXGlowPreview", "QKFXBevelPreview", "QKFXGaussianBlurPreview",
    "QKFXDirectionalBlurPreview", "QKFXReflectionPreview", "QKFXSharpenPreview", "QKFXMultiGradientMapPreview",
    "QKFXHalftonePreview", "QKFXStampPreview", "QKFXOldSepiaPreview", "QKFXGraphicPenPreview", "QKFXOldPhotoPreview",
    "QKFXTintPreview", "QKFXDropsPreview", "QKFXComicPreview", "QKFXScratchesPreview", "QKFXEdgesPreview",
    "QKFXAcrylPreview", "QKFXWatercolorPreview", "QKFXLightingPreview", "QKFXShredPreview", "QKFXColorizePreview",
    "QKFXSkinPreview", "QKFXSoftlightPreview", "QKFXHDRPreview", "QKFXRipplePreview", "QKFontPreview_MirellStd",
    "QKFontPreview_TessaryPro", "QKFontPreview_TessaryProBld", "QKFontPreview_TessaryProObl",
    "QKFontPreview_TessaryProBldObl", "QKFontPreview_YorlithStd", "QKFontPreview_HestrelStdXBd",
    "QKFontPreview_EbroloStd", "QKFontPreview_OlvennStd", "QKFontPreview_PelgrinStdXBd", "QKFontPreview_DravikStd",
    "QKFontPreview_KelvaroStdXBd", "QKFontPreview_VaskinStdBld", "QKFXThresholdPreview", "QKFXGlassPreview",
    "QKFXPosterizeColorPreview", "QKFXHollowPreview", "QKFXSunnyPreview", "QKFXGrainyNightPreview",
    "QKFXMoonlightPreview", "QKFXCharcoalPreview", "QKFXPencilPreview", "QKFXMonitorPreview",
    // Texture maps and the preview mask.
    "QKDirtMap", "QKScratchMap", "QKCharcoalMap", "QKDropMap", "QKAquarellMap", "QKBrushMap", "QKTornPaperMap",
    "QKScratchesMetal", "QKScratchesFloor", "QKScratchesConcrete", "QKScratchesCrumble", "QKPreviewMask",
    // Tool icons and selection settings.
    "QKToolIconBrush", "QKToolIconEffectBrush", "QKToolIconEraser", "QKToolIconPencil", "QKToolIconSpray",
    "QKToolIconSelectionMarquee", "QKToolIconSelectionRect", "QKToolIconSelectionCircle", "QKToolIconSelectionLasso",
    "QKToolIconSelectionPolyLasso", "QKToolIconMagicWand", "QKToolIconSelectionBrush", "QKToolIconSelectionFast",
    "QKToolIconScribbleSelection", "QKPanelIconSelectAll", "QKDeselectIcon", "QKSettingsModeNew", "QKSettingsModeAdd",
    "QKSettingsModeRemove", "QKSettingsTolerance", "QKSettingsClear", "QKSettingsInvert", "QKSettingsFeather",
    "QKSettingsRefine", "QKSettingsAddRefine", "QKSettingsClearRefine", "QKSettingsModify", "QKSettingsLike",
    "QKSettingsDontLike", "QKSettingsSize", "QKSettingsRestart", "QKSettingsRoundCorner", "QKSelectionSettingsMode",
    "QKSettingsSpotTarget", "QKToolIconCloneStamp", "QKToolIconHeal", "QKCloneToolTarget", "QKToolIconBlur",
    "QKToolIconSmudge", "QKSelectionLaser", "QKSelectionChecker", "QKToolIconButtonBack",
    // Gallery, settings, product tiles and sync status.
    "QKGalleryBackground", "QKGalleryTopBarBackground", "QKGalleryBottomBarBackground", "QKGalleryInfoDialogClip",
    "QKGalleryAddButton", "QKGalleryDeleteButton", "QKGalleryListItemClip", "QKGalleryOpenLibraryIcon",
    "QKGalleryBlankIcon", "QKGalleryCameraIcon", "QKGalleryExportButtonIcon", "QKGallerySettingsClip",
    "QKFacebookSettingsClip", "QKGalleryDuplicateClip", "QKGalleryPlusClip", "QKGalleryNewFromCloudClip",
    "QKGalleryNewFromExistingClip", "QKGalleryPathControlItemClip", "QKGalleryTutorialIcon",
    "QKGalleryAddFolderButton", "QKGalleryAddFolderButtonLg", "QKGalleryFolderMenuClip",
    "QKGallerySettingsMyAccountClip", "QKGallerySettingsPreferencesClip", "QKGallerySettingsImageClip",
    "QKGallerySettingsCloudClip", "QKGallerySettingsHelpClip", "QKGallerySettingsAboutClip",
    "QKGallerySettingsPrivacyClip", "QKGalleryFolderClip", "QKGalleryInvalidFileClip", "QKGalleryTextBoxDeleteIcon",
    "QKGalleryTutorialTeaserClip", "QKGalleryHelpFolderClipCore", "QKGalleryWelcomeTeaserClip",
    "QKGalleryWelcomeClipCore", "QKGalleryImageFolderClip", "QKGalleryVistelClip", "QKGalleryNotivaClip",
    "QKGalleryWirefoxClip", "QKGalleryShowcastClip", "QKGalleryChromatixClip", "QKGalleryMontagioClip",
    "QKGalleryPictogoClip", "QKGalleryOrvaneBannerClip", "QKGalleryMoveClip", "QKGallerySyncClip",
    "QKGallerySyncProgressClip", "QKGalleryNewProgressClip", "QKGalleryInfinitProgressClip", "QKSyncClip",
    "QKSyncActiveClip", "QKFacebookLoginNormal", "QKFacebookLoginHilite", "QKFacebookLogoutNormal",
    "QKFacebookLogoutHilite", "QKGalleryUploadToCloudIcon", "QKGalleryUploadToIcon", "QKGalleryShareButtonIcon",
    "QKGalleryCloudWebsiteIcon", "QKGalleryNumberedButtonClip", "QKGalleryFolderIconClip",
    "QKSyncStateInProgressClip", "QKSyncStateNormalClip", "QKSyncStateSyncedClip", "QKSyncStateWarningClip",
    "QKSyncFileStatusSyncedClip", "QKSyncFileStatusErrorClip", "QKSyncFileStatusProgressQueuedClip",
    "QKGallerySyncProcessOffClip", "QKGallerySyncProcessCompleteClip", "QKGallerySyncProcessProgressClip",
    "QKGallerySyncProcessErrorClip", "QKGallery3DProgressClip", "QKGallerySlideIcon",
    // Media import and publishing.
    "QKMultiImageClip", "QKMultiCommentClip", "QKMediaCancelClip", "QKMediaTabBarControlClip",
    "QKMediaTabBarControlBackground", "QKMediaFlickrIcon", "QKMediaFolderIconLarge", "QKMediaGenericFileIconLarge",
    "QKCameraRollIcon", "QKFacebookPublishIcon", "QKFacebookPublishIconLg", "QKFacebPublishIconOnWhite",
    "QKMediaListItemClip", "QKMediaSkyvaultClip", "QKMediaITunesClip", "QKMediaSkyvaultClipLg",
    "QKMediaBackgroundClip", "QKMediaMailClip", "QKMediaPrinterClip", "QKMediaPhotosClip", "QKMediaPhotosClipLg",
    "QKMediaCameraClip", "QKMediaCameraClipLg", "QKMediaRefreshClip", "QKGoogleIcon", "QKMediaLightBulpClip",
    "QKMediaCommentsClip", "QKMediaCommentsCounterClip", "QKMediaCurtainClip", "QKMediaLoginBackground",
    "QKMediaProgressBackground", "QKMediaTextField", "QKMediaSearchBackground", "QKPoweredByGoogle",
    "QKMediaScrollBarClip", "QKSearchColorButton", "QKSearchColorButtonDefault", "QKSearchRightsIcon",
    "QKMediaShadowClip", "QKMediaErrorBackgroundClip", "QKCloseWindowIcon", "QKCloudMarketingClip",
    "QKCloudTitleImage", "QKTableControlClip", "QKNuvroSplash", "QKScrollTextClip",
    // Tutorials; the last 15 are bitmaps.
    "QKTutorialClip", "QKTutorialTip", "QKTutorialImage", "QKTutorialBrowserItem", "QKTutorialAddPerson",
    "QKTutorialBlur", "QKTutorialCameraFill", "QKTutorialChangeColor", "QKTutorialClone", "QKTutorialDropShadow",
    "QKTutorialFade", "QKTutorialPaintEffects", "QKTutorialPainting", "QKTutorialPencilSketch", "QKTutorialSepia",
    "QKTutorialStroke", "QKTutorialTransform", "QKTutorialLayer", "QKTutorialTiltShift",
    // Coach marks and welcome.
    "QKCoachMark", "QKCoachMarkUndo", "QKCoachMarkTransform", "QKCoachMarkTools", "QKCoachMarkLayers",
    "QKCoachMarkSelection", "QKCoachMarkGallerySlide", "QKWelcomeClip",
};

}  // namespace

// Returns a view of the static array, not a copy. It stays valid for the whole run and the caller
// frees nothing. The names come without the package, so a caller who wants the class must qualify
// them as registerCMFResources does; QKCMFSymbols::find answers null for a bare name. The list can
// also hold a name that the symbol table lacks, such as QKGalleryVistelClip, so a failed lookup
// has to be expected.
std::span<const char* const> QKCMFResources::keptSymbols() { return kKept; }

// Works through the list from the first control skin to QKWelcomeClip. The effect that lasts is
// indirect: the definitions that were looked up stay cached by their provider, and the count
// behind QKCMFSymbols::instancesMade rises by one for each clip or bitmap really made. A second
// call with true makes a new set of instances and raises the count again, while the cached
// definitions are used once more.
void QKCMFResources::registerCMFResources(bool construct) {
    // Leaves before the first lookup, so a call with false creates no definitions either, and
    // instancesMade stays where it was. Anything placed above this line would also run on the
    // start-up call.
    if (!construct) return;
    // The array order is the order of creation. Nothing here removes duplicates, so a name entered
    // twice would be made twice. A new name needs a row in the table of QKCMFSymbols.cpp to have
    // any effect, with true as the row's third value; rows with false there, such as
    // QKColorPickerAddSwatch, are the ones left out of this list.
    for (const char* name : kKept) {
        // The provider's index is keyed by package, dot and name, so "PushButton" alone would find
        // nothing and the entry would be skipped without a message. The form must stay equal to
        // what QKCMFSymbols::qualifiedName builds. Starting from a std::string makes the two
        // additions join text.
        const std::string qualified = std::string(QKCMFSymbols::PACKAGE) + "." + name;
        // A null class is the normal case for a name without artwork: the loop goes on with the
        // next name and reports nothing, so a misspelt entry is passed over just as quietly. The
        // new object is not stored, so the reference returned here is gone at the end of the
        // statement. For a bitmap symbol that means a full picture is allocated, drawn and
        // released before the next name is read.
        if (auto symbolClass = neb::NEBResource::getClassForName(qualified)) symbolClass->newInstance();
    }
}

}  // namespace cmf
