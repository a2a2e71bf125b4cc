/*
 * Fills the NEBClass registry at start-up so that classes can be found by a short string id. A
 * constant table pairs ids with qualified class names, and one registration pass, guarded to run
 * once, first binds the C++ types to their qualified names and then walks the table. For a row not
 * left to its own module, the pass looks up the class by qualified name, declares the name if
 * nothing is bound to it, and hands id and class to NEBClasses. The binding calls therefore have
 * to come before the walk. The two halves meet only through the name strings, which must match
 * character for character.
 */
#include "app/QKClasses.h"

#include "app/QKApplication.h"
#include "app/QKModelUIServices.h"
#include "app/QKWelcomePanelView.h"
#include "convert/QKConverterClasses.h"
#include "editor/app/QKBaseTumulusHandler.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/app/QKTumulusHandler.h"
#include "editor/brush/QKBrushPanelButton.h"
#include "editor/brush/QKBrushView.h"
#include "editor/brush/QKEdgeAwareBrushTool.h"
#include "editor/brush/QKSimpleBrushPanelModule.h"
#include "editor/brush/QKToolClasses.h"
#include "editor/processor/QKProcessorClasses.h"
#include "editor/text/QKFontClasses.h"
#include "editor/tool/selection/QKCheckerDisplayHandler.h"
#include "editor/ui/QKEditorPanelClasses.h"
#include "editor/ui/QKResizeDocumentPanelModule.h"
#include "extension/QKExtensionWrapper.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryEditTextPanelModule.h"
#include "gallery/QKGalleryHttpdPanelModule.h"
#include "gallery/QKGallerySettingsDetailPanelModule.h"
#include "gallery/QKGallerySettingsListPanelModule.h"
#include "gallery/QKGallerySyncPanelModule.h"
#include "gallery/ui/QKGalleryUIClasses.h"
#include "media/QKMediaClasses.h"
#include "media/bor/QKBorClient.h"
#include "media/bor/QKBorMediaHandler.h"
#include "media/device/QKCameraMediaHandler.h"
#include "media/device/QKCameraRollMediaHandler.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "media/dropbox/QKDropboxMediaHandler.h"
#include "media/facebook/QKCommentDetailMediaHandler.h"
#include "media/facebook/QKCommentFacebookMediaHandler.h"
#include "media/facebook/QKCommentFacebookPanelModule.h"
#include "media/facebook/QKCommentFacebookTable.h"
#include "media/facebook/QKCommentTextEditPanelModule.h"
#include "media/facebook/QKFacebookClient.h"
#include "media/facebook/QKFacebookMediaHandler.h"
#include "media/flickr/QKFlickrMediaHandler.h"
#include "media/google/QKGoogleMediaHandler.h"
#include "media/google/QKGoogleSearchClient.h"
#include "media/publish/QKMediaPublishManager.h"
#include "media/publish/QKPublishTarget.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/view/NEBViewClasses.h"
#include "tutorial/QKCoachMarkView.h"
#include "tutorial/QKTutorial.h"
#include "tutorial/QKTutorialInfo.h"
#include "tutorial/QKTutorialView.h"
#include "ui/QKUIClasses.h"
#include "ui/QKWorkspace.h"
#include "ui/theme/QKThemeClasses.h"
#include "utils/QKDefaultNavigationHandler.h"

namespace app {

namespace {

// Holds an id, a qualified name and the byModule flag in each row. With the flag true, the
// registration loop passes the row over and leaves its id to the module that owns the class; with
// false, the loop registers it. The namespace does not decide this: ui::QKPopup is true while
// ui::QKWorkspace is false. Ids are written out and not computed from the class name, as
// shaderSource for editor::QKShaderSource shows, so a new class needs its own row. Rows are
// constant expressions, so the table can be read before any start-up code has run.
constexpr QKClassRow kRows[] = {
    // App extension, script side.
    {"qkextensionwrapper", "extension::QKExtensionWrapper", false},
    // Panel system.
    {"qkaboutscrollview", "ui::QKAboutScrollView", true},
    {"qkalertpanelmodule", "ui::QKAlertPanelModule", true},
    {"qkdelegatepanelview", "ui::QKDelegatePanelView", true},
    {"qkmediapublishmanagerpanelmodule", "ui::QKMediaPublishManagerPanelModule", true},
    {"qkmediamanagerpanelmodule", "ui::QKMediaManagerPanelModule", true},
    {"qkhtmlview", "ui::QKHTMLView", true},
    {"qkhtmlpanelview", "ui::QKHTMLPanelView", true},
    {"qkbasecontainerview", "ui::QKBaseContainerView", true},
    {"qkitemview", "ui::QKItemView", true},
    {"qkbasepanelmodule", "ui::QKBasePanelModule", true},
    {"qkbasepanelbutton", "ui::QKBasePanelButton", true},
    {"qkbaselistpanelmodule", "ui::QKBaseListPanelModule", true},
    {"qkbaselistpanelview", "ui::QKBaseListPanelView", true},
    {"qkcolumnlistpanelmodule", "ui::QKColumnListPanelModule", true},
    {"qkcolumnlistpanelview", "ui::QKColumnListPanelView", true},
    {"qkcontainerview", "ui::QKContainerView", true},
    {"qkpanelview", "ui::QKPanelView", true},
    {"qkpanelmodule", "ui::QKPanelModule", true},
    {"qkpanelbutton", "ui::QKPanelButton", true},
    {"qksliderpanelmodule", "ui::QKSliderPanelModule", true},
    {"qkpopup", "ui::QKPopup", true},
    // Application utilities.
    {"qkdefaultnavigationhandler", "utils::QKDefaultNavigationHandler", false},
    // Application shell and start-up.
    {"qkapplication", "app::QKApplication", false},
    {"qkworkspace", "ui::QKWorkspace", false},
    // Document model and editor controller.
    {"qkmodel", "editor::app::QKModel", false},
    {"qkselection", "editor::app::QKSelection", false},
    // Layers, pixel storage and project file.
    {"qklayer", "editor::app::QKLayer", false},
    {"qklayermanager", "editor::app::QKLayerManager", false},
    // Editor view and GPU canvas.
    {"qkeditorview", "editor::app::QKEditorView", false},
    {"qkbasetumulushandler", "editor::app::QKBaseTumulusHandler", false},
    // Control bar and colour picker.
    {"qkcontrolbarview", "ui::QKControlBarView", true},
    {"qkcontrolbarhandler", "ui::QKControlBarHandler", true},
    {"qksliderbarhandler", "ui::QKSliderBarHandler", true},
    {"qkpopupbarhandler", "ui::QKPopupBarHandler", true},
    {"qkcommandlistbarhandler", "ui::QKCommandListBarHandler", true},
    {"qkbasepanelbarhandler", "ui::QKBasePanelBarHandler", true},
    {"qkcolorbarhandler", "ui::QKColorBarHandler", true},
    {"qkanglebarhandler", "ui::QKAngleBarHandler", true},
    {"qkcheckboxbarhandler", "ui::QKCheckboxBarHandler", true},
    {"qkbrushbarhandler", "ui::QKBrushBarHandler", true},
    {"qkbuttonbarhandler", "ui::QKButtonBarHandler", true},
    {"qkfontpopupbarhandler", "ui::QKFontPopupBarHandler", true},
    {"qkeffectpaintbarhandler", "ui::QKEffectPaintBarHandler", true},
    {"qkcolorfield", "ui::QKColorField", true},
    {"qkcolorpickview", "ui::QKColorPickView", true},
    {"qkswatchview", "ui::QKSwatchView", true},
    {"qkcolormodule", "ui::QKColorModule", true},
    {"qklevelslider", "ui::QKLevelSlider", true},
    // Tool framework and painting tools.
    {"qktoolmanager", "editor::QKToolManager", false},
    {"qktool", "editor::QKTool", false},
    {"qkbrushtool", "editor::QKBrushTool", false},
    {"qkedgebrushtool", "editor::QKEdgeBrushTool", false},
    {"qkpainttool", "editor::QKPaintTool", false},
    {"qkeffectpainttool", "editor::QKEffectPaintTool", false},
    {"qkclonetool", "editor::QKCloneTool", false},
    {"qkhealingtool", "editor::QKHealingTool", false},
    {"qkfiltertool", "editor::QKFilterTool", false},
    {"qkblurtool", "editor::QKBlurTool", false},
    {"qksmudgetool", "editor::QKSmudgeTool", false},
    {"qkpixeldrawtool", "editor::QKPixelDrawTool", false},
    {"qkbrushpanelmodule", "editor::QKBrushPanelModule", false},
    {"qksimplebrushpanelmodule", "editor::QKSimpleBrushPanelModule", false},
    // Image-processor framework and shader effects.
    {"shaderSource", "editor::QKShaderSource", false},
    {"shaderManager", "editor::QKShaderManager", false},
    {"qkimageprocessormanager", "editor::QKImageProcessorManager", false},
    {"qkimageprocessor", "editor::QKImageProcessor", false},
    {"qkpanelimageprocessor", "editor::QKPanelImageProcessor", false},
    {"qklevelsprocessor", "editor::QKLevelsProcessor", false},
    {"qkcurvesprocessor", "editor::QKCurvesProcessor", false},
    {"qkautofixprocessor", "editor::QKAutoFixProcessor", false},
    {"qkbasiccolorprocessor", "editor::QKBasicColorProcessor", false},
    {"qkdodgeburnprocessor", "editor::QKDodgeBurnProcessor", false},
    {"qkmatchcolorprocessor", "editor::QKMatchColorProcessor", false},
    {"qkscratchesprocessor", "editor::QKScratchesProcessor", false},
    {"qkaquarellprocessor", "editor::QKAquarellProcessor", false},
    {"qklightingprocessor", "editor::QKLightingProcessor", false},
    {"qkrippleprocessor", "editor::QKRippleProcessor", false},
    {"qkshaderprocessor", "editor::QKShaderProcessor", false},
    {"qkgsashaderprocessor", "editor::QKGSAShaderProcessor", false},
    // Selection tools and refinement.
    {"qkselectiontool", "editor::QKSelectionTool", false},
    {"qkshapeselectiontool", "editor::QKShapeSelectionTool", false},
    {"qkmarqueeselectiontool", "editor::QKMarqueeSelectionTool", false},
    {"qklassoselectiontool", "editor::QKLassoSelectionTool", false},
    {"qkpolylassoselectiontool", "editor::QKPolyLassoSelectionTool", false},
    {"qkscribbleselectiontool", "editor::QKScribbleSelectionTool", false},
    {"qkmagicwandtool", "editor::QKMagicWandTool", false},
    {"qkbrushselectiontool", "editor::QKBrushSelectionTool", false},
    {"qkeasyselectiontool", "editor::QKEasySelectionTool", false},
    {"qkrefineedgeprocessor", "editor::QKRefineEdgeProcessor", false},
    {"qkfeatherselectionprocessor", "editor::QKFeatherSelectionProcessor", false},
    {"qkselectiontransformprocessor", "editor::QKSelectionTransformProcessor", false},
    {"qksizeselectionprocessor", "editor::QKSizeSelectionProcessor", false},
    // Transform, crop and warp.
    {"qktransformprocessor", "editor::QKTransformProcessor", false},
    {"qkcropprocessor", "editor::QKCropProcessor", false},
    {"qkwarpprocessor", "editor::QKWarpProcessor", false},
    // Fill generators.
    {"qkgradientprocessor", "editor::QKGradientProcessor", false},
    {"qklensflareprocessor", "editor::QKLensFlareProcessor", false},
    {"qkcameraprocessor", "editor::QKCameraProcessor", false},
    {"qkrenderprocessor", "editor::QKRenderProcessor", false},
    // Stylize effects.
    {"qkdropsprocessor", "editor::QKDropsProcessor", false},
    {"qkedgeprocessor", "editor::QKEdgeProcessor", false},
    {"qkoilpaintprocessor", "editor::QKOilPaintProcessor", false},
    {"qkcollageprocessor", "editor::QKCollageProcessor", false},
    {"qkdropshadowglowbevelprocessor", "editor::QKDropShadowGlowBevelProcessor", false},
    // Editor panels.
    {"qkbarview", "editor::QKBarView", false},
    {"qkbarbutton", "editor::QKBarButton", false},
    {"qkplainbutton", "editor::QKPlainButton", false},
    {"qkwheeliconbutton", "editor::QKWheelIconButton", false},
    {"qkwheeliconview", "editor::QKWheelIconView", false},
    {"qktooliconbutton", "editor::QKToolIconButton", false},
    {"qktooliconview", "editor::QKToolIconView", false},
    {"qktoolsubiconview", "editor::QKToolSubIconView", false},
    {"qkliveslider", "editor::QKLiveSlider", false},
    {"qklayerview", "editor::QKLayerView", false},
    {"qkimagepreviewview", "editor::QKImagePreviewView", false},
    {"qkslidecheckbox", "ui::QKSlideCheckBox", false},
    // Adjustment editors.
    {"qkbrushpanelbutton", "editor::QKBrushPanelButton", false},
    {"qkbrushview", "editor::QKBrushView", false},
    {"qkgradienteditorview", "editor::QKGradientEditorView", false},
    {"qkgradientlistview", "editor::QKGradientListView", false},
    {"qkgradientpreview", "editor::QKGradientPreview", false},
    {"qkcolorgradationsview", "editor::QKColorGradationsView", false},
    {"qklevelview", "editor::QKLevelView", false},
    // Common touch controls.
    {"qktextfield", "ui::QKTextField", true},
    {"qkcolorbutton", "ui::QKColorButton", true},
    {"qkimageview", "ui::QKImageView", true},
    {"qknumberedbutton", "ui::QKNumberedButton", true},
    {"qkcoloredview", "ui::QKColoredView", true},
    {"qktablecontrol", "ui::QKTableControl", true},
    {"qktablecontrolscrollbar", "ui::QKTableControlScrollBar", true},
    {"qkprogressview", "ui::QKProgressView", true},
    {"qknumberfield", "ui::QKNumberField", true},
    {"qknumberkeyboardhandler", "ui::QKNumberKeyboardHandler", true},
    {"qkanglecontrol", "ui::QKAngleControl", true},
    {"qkswipeview", "ui::QKSwipeView", true},
    {"qktext", "ui::QKText", true},
    {"qkactiontext", "ui::QKActionText", true},
    {"qkimagebutton", "ui::QKImageButton", true},
    // GPU views and navigation stack.
    {"qkacanvasview", "ui::QKACanvasView", true},
    {"qkaview", "ui::QKAView", true},
    {"qkaslideoutview", "ui::QKASlideOutView", true},
    {"qkafillview", "ui::QKAFillView", true},
    {"qkacontrol", "ui::QKAControl", true},
    {"qkatablecontrol", "ui::QKATableControl", true},
    {"qkatext", "ui::QKAText", true},
    {"qkabutton", "ui::QKAButton", true},
    {"qkanavigationbar", "ui::QKANavigationBar", true},
    {"qkaplainbutton", "ui::QKAPlainButton", true},
    {"qkaimageview", "ui::QKAImageView", true},
    {"qkabasepanelbutton", "ui::QKABasePanelButton", true},
    {"qknavigationcontroller", "ui::QKNavigationController", true},
    {"qknavigationview", "ui::QKNavigationView", true},
    {"qkviewstack", "ui::QKViewStack", true},
    // Conversion pipeline and file formats.
    {"qkconvertermanager", "convert::QKConverterManager", true},
    {"qkconverter", "convert::QKConverter", true},
    {"qkconverterbytearray", "convert::QKConverterByteArray", true},
    {"qkconvertermodel", "convert::QKConverterModel", true},
    {"qkconverterpackedmodel", "convert::QKConverterPackedModel", true},
    {"qkconverterbitmapdata", "convert::QKConverterBitmapData", true},
    {"qkconverterjpeg", "convert::QKConverterJPEG", true},
    {"qkconverterpng", "convert::QKConverterPNG", true},
    {"qkconverterpsd", "convert::QKConverterPSD", true},
    {"qkconverterthumbnail", "convert::QKConverterThumbnail", true},
    // Cloud client and sync glue.
    {"qkskyvaultmediahandler", "app::QKSkyvaultMediaHandler", false},
    {"qkskyvaultfilesystem", "app::QKSkyvaultFilesystem", false},
    // Gallery browser and project store.
    {"qkgallery", "app::QKGallery", false},
    {"qkgalleryresourcehandler", "app::QKGalleryResourceHandler", false},
    {"qkwelcomeresourcehandler", "app::QKWelcomeResourceHandler", false},
    {"qksyncresourcehandler", "app::QKSyncResourceHandler", false},
    {"qkgalleryfoldermanagementpanelmodule", "app::QKGalleryFolderManagementPanelModule", false},
    // Gallery panels and commands.
    {"qkgalleryscrollview", "ui::QKGalleryScrollView", true},
    {"qkgallerytopbarview", "ui::QKGalleryTopBarView", true},
    {"qkgallerybottombarview", "ui::QKGalleryBottomBarView", true},
    {"qkgallerylistpanelmodule", "ui::QKGalleryListPanelModule", true},
    {"qkgallerylistpanelview", "ui::QKGalleryListPanelView", true},
    {"qkgallerypathcontrol", "ui::QKGalleryPathControl", true},
    {"qkgalleryedittextpanelmodule", "app::QKGalleryEditTextPanelModule", false},
    {"qkgallerysyncpanelmodule", "app::QKGallerySyncPanelModule", false},
    {"qkgalleryhttpdpanelmodule", "app::QKGalleryHttpdPanelModule", false},
    {"qkgallerysettingslistpanelmodule", "app::QKGallerySettingsListPanelModule", false},
    {"qkgallerysettingsdetailpanelmodule", "app::QKGallerySettingsDetailPanelModule", false},
    // Media import framework and device sources.
    {"qkmedianavigationcontroller", "media::QKMediaNavigationController", true},
    {"qkserviceclientmanager", "app::QKServiceClientManager", false},
    {"qkserviceclient", "app::QKServiceClient", false},
    {"qkmediacurtaincontrol", "media::QKMediaCurtainControl", true},
    {"qkdelegateimageview", "media::QKDelegateImageView", true},
    {"qkmedialistcontrol", "media::QKMediaListControl", true},
    {"qkmediamanager", "media::QKMediaManager", true},
    {"qkmediahandler", "media::QKMediaHandler", true},
    {"qkcamerarollmediahandler", "media::QKCameraRollMediaHandler", false},
    {"qkcameramediahandler", "media::QKCameraMediaHandler", false},
    {"qkmediatabbarcontrol", "media::QKMediaTabBarControl", true},
    {"qkmediacollector", "media::QKMediaCollector", true},
    {"qkmediacollectorview", "media::QKMediaCollectorView", true},
    // Publish targets.
    {"qkmediapublishmanager", "media::publish::QKMediaPublishManager", false},
    {"qkpublishtarget", "app::QKPublishTarget", false},
    {"qkpublishtargetobject", "app::QKPublishTargetObject", false},
    {"qkpublishfacebooktarget", "app::QKPublishFacebookTarget", false},
    {"qkpublishfacebooktargetobject", "app::QKPublishFacebookTargetObject", false},
    {"qkpublishcamerarolltarget", "app::QKPublishCameraRollTarget", false},
    {"qkpublishcamerarolltargetobject", "app::QKPublishCameraRollTargetObject", false},
    {"qkpublishpictorixtarget", "app::QKPublishPictorixTarget", false},
    {"qkpublishpictorixtargetobject", "app::QKPublishPictorixTargetObject", false},
    {"qkpublishskyvaulttarget", "app::QKPublishSkyvaultTarget", false},
    {"qkpublishskyvaulttargetobject", "app::QKPublishSkyvaultTargetObject", false},
    {"qkpublishmailtarget", "app::QKPublishMailTarget", false},
    {"qkpublishmailtargetobject", "app::QKPublishMailTargetObject", false},
    {"qkpublishprintertarget", "app::QKPublishPrinterTarget", false},
    {"qkpublishprintertargetobject", "app::QKPublishPrinterTargetObject", false},
    {"qkpublishitunestarget", "app::QKPublishITunesTarget", false},
    {"qkpublishitunestargetobject", "app::QKPublishITunesTargetObject", false},
    {"qkpublishsharingtarget", "app::QKPublishSharingTarget", false},
    {"qkpublishiossharingtargetobject", "app::QKPublishIOSSharingTargetObject", false},
    {"qkpublishopenintarget", "app::QKPublishOpenInTarget", false},
    // Text tool, fonts and glyph drawing.
    {"qkfontmanager", "editor::text::QKFontManager", false},
    {"qkbinaryresource", "editor::text::QKBinaryResource", false},
    {"qkfontpopup", "editor::text::QKFontPopup", false},
    {"qktextprocessor", "editor::QKTextProcessor", false},
    {"qkwebtextprocessor", "editor::QKWebTextProcessor", false},
    // Application theme.
    {"qktheme", "ui::QKTheme", true},
    {"qkaccordionpaneltheme", "ui::QKAccordionPanelTheme", true},
    {"qkbuttontheme", "ui::QKButtonTheme", true},
    {"qkcolorfieldtheme", "ui::QKColorFieldTheme", true},
    {"qkdecortheme", "ui::QKDecorTheme", true},
    {"qkdecorviewtheme", "ui::QKDecorViewTheme", true},
    {"qkdragpalettetheme", "ui::QKDragPaletteTheme", true},
    {"qklistcontroltheme", "ui::QKListControlTheme", true},
    {"qkmenubuttontheme", "ui::QKMenuButtonTheme", true},
    {"qkmenutheme", "ui::QKMenuTheme", true},
    {"qkpopuptheme", "ui::QKPopupTheme", true},
    {"qkscrollbartheme", "ui::QKScrollBarTheme", true},
    {"qkslidertheme", "ui::QKSliderTheme", true},
    {"qksplitviewtheme", "ui::QKSplitViewTheme", true},
    {"qkswitchbartheme", "ui::QKSwitchBarTheme", true},
    {"qktextfieldtheme", "ui::QKTextFieldTheme", true},
    {"qktimebartheme", "ui::QKTimeBarTheme", true},
    {"qkwindowtheme", "ui::QKWindowTheme", true},
    {"qklevelslidertheme", "ui::QKLevelSliderTheme", true},
    // Online photo and social services.
    {"qkcommentfacebookmediahandler", "media::QKCommentFacebookMediaHandler", false},
    {"qkcommentdetailmediahandler", "media::QKCommentDetailMediaHandler", false},
    {"qkcommentfacebookpanelmodule", "media::QKCommentFacebookPanelModule", false},
    {"qkcommentfacebooktable", "media::QKCommentFacebookTable", false},
    {"qkcommenttexteditpanelmodule", "media::QKCommentTextEditPanelModule", false},
    {"qkfacebookclient", "media::QKFacebookClient", false},
    {"qkfacebookmediahandler", "media::QKFacebookMediaHandler", false},
    {"qkflickrmediahandler", "media::QKFlickrMediaHandler", false},
    {"qkdropboxmediahandler", "media::QKDropboxMediaHandler", false},
    {"qkdropboxfilesystem", "media::QKDropboxFilesystem", false},
    {"qkgooglesearchclient", "media::QKGoogleSearchClient", false},
    {"qkgooglemediahandler", "media::QKGoogleMediaHandler", false},
    {"qkborclient", "media::QKBorClient", false},
    {"qkbormediahandler", "media::QKBorMediaHandler", false},
    // Tutorials, coach marks and welcome.
    {"qktutorial", "app::QKTutorial", false},
    {"qktutorialinfo", "app::QKTutorialInfo", false},
    {"qktutorialview", "app::QKTutorialView", false},
    {"qkcoachmarkview", "app::QKCoachMarkView", false},
    {"qkwelcomepanelview", "app::QKWelcomePanelView", false},
};

// Binds the built classes of other modules that register no ids of their own.
void defineBuiltClasses() {
    using neb::NEBClass;
    // The framework and view classes go first because the calls below name NEBMessageHandler,
    // NEBModule and NEBView as base classes. Keep these two calls ahead of the application's own
    // definitions.
    neb::NEBFramework::defineClasses();
    neb::NEBViewClasses::define();
    // The template arguments give the C++ type and its base, and the string gives the name the
    // class is bound under. The registration loop later searches by that string, so it has to
    // equal the qualifiedName of the row: this one is picked up by the row with id
    // qkextensionwrapper. A spelling that differs still compiles, but the lookup then misses and
    // the loop takes its declare path instead.
    NEBClass::define<extension::QKExtensionWrapper, neb::NEBMessageHandler>("extension::QKExtensionWrapper");
    NEBClass::define<utils::QKDefaultNavigationHandler, neb::NEBMessageHandler>("utils::QKDefaultNavigationHandler");
    NEBClass::define<editor::app::QKModel, neb::NEBModule>("editor::app::QKModel");
    // Runs right after the model class is bound and before the gallery, converter and selection
    // classes. Unlike its neighbours it is an install call and not a class definition, so it has
    // no row of its own in the table.
    QKModelUIServices::install();
    gallery::QKGallery::defineClass();
    convert::QKConverterClasses::define();
    NEBClass::define<editor::app::QKSelection, neb::NEBMessageHandler>("editor::app::QKSelection");
    // Bound under editor::tool::QKCheckerDisplayHandler, although the C++ type sits one namespace
    // deeper, in selection. The table has no row with this name, so the loop gives the class no
    // short id; it is known here by its qualified name and through the factory registered next.
    NEBClass::define<editor::tool::selection::QKCheckerDisplayHandler, neb::NEBMessageHandler>(
        "editor::tool::QKCheckerDisplayHandler");
    // Follows the definition of the same class directly, so the class is already bound when its
    // factory is registered. Move the two lines together if the order here changes.
    editor::tool::selection::QKCheckerDisplayHandler::registerFactory();
    // The bound name leaves out the brush namespace of the C++ type, because the table row spells
    // it editor::QKBrushView. Traced through: this call binds editor::QKBrushView, the row with id
    // qkbrushview has byModule false, find is called with the same string, and the class found is
    // registered as qkbrushview. Using the full C++ path here would break that match.
    NEBClass::define<editor::brush::QKBrushView, neb::NEBView>("editor::QKBrushView");
    NEBClass::define<editor::app::QKLayer, neb::NEBMessageHandler>("editor::app::QKLayer");
    NEBClass::define<editor::app::QKLayerManager, neb::NEBMessageHandler>("editor::app::QKLayerManager");
    NEBClass::define<editor::app::QKEditorView, neb::NEBView>("editor::app::QKEditorView");
    // The base handler is bound before the handler derived from it on the next line. Only the base
    // has a table row, with id qkbasetumulushandler; the derived class gets a qualified name but
    // no short id from the loop.
    NEBClass::define<editor::app::QKBaseTumulusHandler, neb::NEBMessageHandler>("editor::app::QKBaseTumulusHandler");
    NEBClass::define<editor::app::QKTumulusHandler, editor::app::QKBaseTumulusHandler>("editor::app::QKTumulusHandler");
    editor::processor::QKProcessorClasses::define();
    QKApplication::defineClass();
    // The manager's base is NEBModule, as with QKModel above, and not NEBMessageHandler as with
    // most of the direct definitions in this function. Its name keeps the full media::publish path
    // because its table row does, while the rows for the publish targets use the app prefix.
    NEBClass::define<media::publish::QKMediaPublishManager, neb::NEBModule>("media::publish::QKMediaPublishManager");
    media::publish::definePublishClasses();
    QKWelcomePanelView::defineClass();
    tutorial::QKCoachMarkView::defineClass();
    tutorial::QKTutorialInfo::defineClass();
    tutorial::QKTutorial::defineClass();
    tutorial::QKTutorialView::defineClass();
    // Comes after the application, coach mark and tutorial classes have been defined, so the hooks
    // are installed when those classes are already bound. Keep it below these calls when adding or
    // moving definitions.
    QKApplication::installCoachMarkHooks();
    editor::brush::QKToolClasses::define();
    editor::ui::QKEditorPanelClasses::define();
}

}  // namespace

// Gives a view of the whole table, including the rows with byModule true that the registration
// loop skips. The span does not own the rows, but they have static storage, so it stays valid for
// the life of the program. Calling this does not start registration: a row being listed here does
// not mean that its id is registered yet.
std::span<const QKClassRow> QKClasses::table() { return kRows; }

// Can be called repeatedly: the work sits in the initialiser of a function-level static, so the
// first call does it and later calls return at once. The language makes other threads that arrive
// during the first call wait until it has finished. None of the functions called from the
// initialiser may call back into this one, since re-entering the initialisation of the same static
// on one thread is undefined behaviour.
void QKClasses::registerQKClasses() {
    // The lambda exists only to run the statements as an initialiser. If an exception leaves it,
    // the static counts as not initialised, and the next call starts again from
    // defineBuiltClasses, repeating definitions that had already been made.
    static const bool registered = [] {
        // Binds the framework, model, layer, editor and tool classes before the panel, media and
        // theme modules get their turn. Nothing is given an id from the table yet; that waits for
        // the loop at the end.
        defineBuiltClasses();
        // The panel system registers its rows itself (and binds QKWorkspace).
        ui::QKUIClasses::define();
        // This panel has no row in the table, so the loop below does not deal with it. Whatever it
        // needs to be found by has to come from its own defineClass.
        editor::ui::QKResizeDocumentPanelModule::defineClass();
        // Goes ahead of the camera, Facebook, Dropbox, Google, Flickr and Bor handlers below,
        // which name media::QKMediaHandler as their base. The row of that base has byModule true,
        // so its id is left to the module and not set by the loop.
        media::QKMediaClasses::define();
        ui::QKGalleryUIClasses::define();
        gallery::QKGallerySettingsDetailPanelModule::defineClass();
        gallery::QKGallerySettingsListPanelModule::defineClass();
        gallery::QKGallerySyncPanelModule::defineClass();
        gallery::QKGalleryEditTextPanelModule::defineClass();
        // From here on, media classes are bound one by one in this function. Their rows have
        // byModule false although they share the media prefix with rows that are true, so both
        // parts are needed here: the definition in this block for the C++ type, and the loop for
        // the short id.
        neb::NEBClass::define<media::QKCameraMediaHandler, media::QKMediaHandler>("media::QKCameraMediaHandler");
        neb::NEBClass::define<media::QKCameraRollMediaHandler, media::QKMediaHandler>(
            "media::QKCameraRollMediaHandler");
        neb::NEBClass::define<media::QKFacebookClient, neb::NEBMessageHandler>("media::QKFacebookClient");
        neb::NEBClass::define<media::QKFacebookMediaHandler, media::QKMediaHandler>("media::QKFacebookMediaHandler");
        neb::NEBClass::define<media::QKCommentFacebookMediaHandler, media::QKMediaHandler>(
            "media::QKCommentFacebookMediaHandler");
        // Derives from a touch control of the panel system, not from a media handler.
        // ui::QKTableControl belongs to the rows with byModule true, and the panel system's define
        // call at the top of this lambda comes before this line.
        neb::NEBClass::define<media::QKCommentFacebookTable, ui::QKTableControl>("media::QKCommentFacebookTable");
        neb::NEBClass::define<media::QKCommentDetailMediaHandler, media::QKMediaHandler>(
            "media::QKCommentDetailMediaHandler");
        // Starts a chain of three that is bound from the base down: NEBFileSystem, then
        // QKFilesystem, then QKDropboxFilesystem. Only the last has a table row, with id
        // qkdropboxfilesystem, so the loop gives the two bases no short id. Another file system
        // built on QKFilesystem would go after the second of these lines and need a row of its
        // own.
        neb::NEBClass::define<neb::NEBFileSystem, neb::NEBMessageHandler>("neb::NEBFileSystem");
        neb::NEBClass::define<media::QKFilesystem, neb::NEBFileSystem>("media::QKFilesystem");
        neb::NEBClass::define<media::QKDropboxFilesystem, media::QKFilesystem>("media::QKDropboxFilesystem");
        neb::NEBClass::define<media::QKDropboxMediaHandler, media::QKMediaHandler>("media::QKDropboxMediaHandler");
        neb::NEBClass::define<media::QKGoogleSearchClient, neb::NEBMessageHandler>("media::QKGoogleSearchClient");
        neb::NEBClass::define<media::QKGoogleMediaHandler, media::QKMediaHandler>("media::QKGoogleMediaHandler");
        neb::NEBClass::define<media::QKFlickrMediaHandler, media::QKMediaHandler>("media::QKFlickrMediaHandler");
        neb::NEBClass::define<media::QKBorClient, neb::NEBMessageHandler>("media::QKBorClient");
        neb::NEBClass::define<media::QKBorMediaHandler, media::QKMediaHandler>("media::QKBorMediaHandler");
        media::QKCommentFacebookPanelModule::defineClass();
        media::QKCommentTextEditPanelModule::defineClass();
        ui::QKThemeClasses::define();
        // The brush panels derive from the panel system's module.
        neb::NEBClass::define<editor::brush::QKBrushPanelModule, ui::QKPanelModule>("editor::QKBrushPanelModule");
        // Names the brush panel module bound just above as its base, so it stays second. As with
        // the brush view, the bound name drops the brush namespace to match the row
        // editor::QKSimpleBrushPanelModule.
        neb::NEBClass::define<editor::brush::QKSimpleBrushPanelModule, editor::brush::QKBrushPanelModule>(
            "editor::QKSimpleBrushPanelModule");
        neb::NEBClass::define<editor::brush::QKBrushPanelButton, ui::QKBasePanelButton>("editor::QKBrushPanelButton");
        editor::text::QKFontClasses::define();
        gallery::QKGalleryHttpdPanelModule::defineClass();
        // Has to stay behind all the definitions above. A class bound only after this loop would
        // not be found by name here, and its id would be registered with the result of declare
        // instead. The loop does not check for repeated ids: two rows with the same id would each
        // reach registerClass, so keep ids unique in the table.
        for (const QKClassRow& row : kRows) {
            // Skips before the lookup, so a row such as qkpopup is neither searched for, declared
            // nor registered here. Setting the flag to true for a class whose module does not
            // register the id would leave that id out of this pass without any message.
            if (row.byModule) continue;
            // Searches by qualified name, not by id. For the id qkcameramediahandler this finds
            // the class bound above as media::QKCameraMediaHandler. A null result means that no
            // class is known under that exact name at this point.
            const neb::NEBClass* cls = neb::NEBClass::find(row.qualifiedName);
            // Keeps the id usable when no C++ type has been bound to the name: the name is
            // declared with a null second argument and the loop goes on, so a row may be listed
            // before its class is built. The same path hides a misspelt name, because nothing is
            // reported; check the spelling in both places when a class turns up declared but not
            // bound.
            if (!cls) cls = neb::NEBClass::declare(row.qualifiedName, nullptr);
            // Reached with either the class that was found or the one just declared, so every row
            // with byModule false gets its id registered, whether or not its class is bound.
            neb::NEBClasses::registerClass(row.id, cls);
        }
        // The value carries no result and is not a success flag. The static needs something to be
        // initialised with, and the cast after the lambda only marks the variable as used.
        return true;
    }();
    (void)registered;
}

}  // namespace app
