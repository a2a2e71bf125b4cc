// The effects catalogue (four categories of nine), the effect and adjustment dispatch and
// the transparency test of the shadow, glow and bevel effects.
#include <algorithm>
#include <array>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NullReference.h"
#include "neb/menu/NEBSwitchBar.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"

namespace editor::app {

namespace {

// One entry of the effects panel. The selector, not the id, decides what a tap does: the entry
// "rippple" sends "ripple", which adjustmentMessage takes, because that selector stands in
// kAdjustments and not in kEffects.
struct FXItem {
    const char* id;
    const char* selector;
    const char* titleKey;
    const char* imageID;
};

// An index into kFXCatalogue counted from 0, so this is the fourth category, the one beginning
// with "oldSepia".
constexpr int kDefaultFXCategory = 3;
// The preference under which fxMessage stores the chosen category and storedFXCategory finds it
// again.
constexpr const char* kFXCategoryKey = "fxCategory";

// The outer index is the category and equals the part of the switch bar; the inner order is the
// order in the panel. As the index is what the preferences store, moving a category changes what a
// stored number opens. Each category must list nine entries: a shorter list still compiles and
// leaves null pointers, which addFXItems would pass on.
const std::array<std::array<FXItem, 9>, 4> kFXCatalogue = {{
    {{{"blur", "blur", "$$$/QKModel/Gaussian Blur=Gaussian Blur", "fxGaussianBlurPreviewImage"},
      {"dropShadow", "dropShadow", "$$$/QKModel/Drop Shadow=Drop Shadow", "fxDropshadowPreviewImage"},
      {"edges", "edges", "$$$/QKModel/Edges=Edges", "fxEdgesImage"},
      {"directBlur", "directBlur", "$$$/QKModel/Directional Blur=Directional Blur", "fxDirectionalBlurPreviewImage"},
      {"glow", "glow", "$$$/QKModel/Glow=Glow", "fxGlowPreviewImage"},
      {"tint", "tint", "$$$/QKModel/Tint=Tint", "fxTintImage"},
      {"sharpen", "sharpen", "$$$/QKModel/Sharpen=Sharpen", "fxSharpenPreviewImage"},
      {"bevel", "bevel", "$$$/QKModel/Bevel=Bevel", "fxBevelPreviewImage"},
      {"lighting", "lighting", "$$$/QKModel/Lighting=Lighting", "fxLightingImage"}}},
    {{{"multiGradientMap", "multiGradientMap", "$$$/QKModel/Gradient Map=Gradient Map", "fxMultiGradientMapImage"},
      {"glass", "glass", "$$$/QKModel/Glass=Glass", "fxGlassImage"},
      {"stamp", "stamp", "$$$/QKModel/Stamp Pattern=Stamp Pattern", "fxStampImage"},
      {"halftonePattern", "halftonePattern", "$$$/QKModel/Halftone Pattern=Halftone Pattern", "fxHalftoneImage"},
      {"posterize", "posterize", "$$$/QKModel/Posterize Color=Posterize Color", "fxPosterizeColorImage"},
      {"colorize", "colorize", "$$$/QKModel/Colorize=Colorize", "fxColorizeImage"},
      {"threshold", "threshold", "$$$/QKModel/Threshold=Threshold", "fxThresholdImage"},
      {"oldPhotoCopy", "oldPhotoCopy", "$$$/QKModel/Old Photocopy=Old Photocopy", "fxOldPhotoImage"},
      {"rippple", "ripple", "$$$/QKModel/Ripple=Ripple", "fxRippleImage"}}},
    {{{"graphicPen", "graphicPen", "$$$/QKModel/Graphic Pen=Graphic Pen", "fxGraphicPenImage"},
      {"comic", "comic", "$$$/QKModel/Comic=Comic", "fxComicImage"},
      {"aquarell", "aquarell", "$$$/QKModel/Watercolor=Watercolor", "fxWatercolorImage"},
      {"charcoal", "charcoal", "$$$/QKModel/Chalk & Charcoal=Chalk & Charcoal", "fxCharcoalImage"},
      {"drops", "drops", "$$$/QKModel/Color Drops=Color Drops", "fxDropsImage"},
      {"acrylic", "acrylic", "$$$/QKModel/Acrylic Paint=Acrylic Paint", "fxAcrylicImage"},
      {"pencil", "pencil", "$$$/QKModel/Pencil=Pencil", "fxPencilImage"},
      {"scratches", "scratches", "$$$/QKModel/Scratches=Scratches", "fxScratchesImage"},
      {"collage", "collage", "$$$/QKModel/Shred=Shred", "fxShredImage"}}},
    {{{"oldSepia", "oldSepia", "$$$/QKModel/Old Sepia=Old Sepia", "fxOldSepiaImage"},
      {"monitor", "monitor", "$$$/QKModel/TV Monitor=TV Monitor", "fxMonitorImage"},
      {"hdrLook", "hdrLook", "$$$/QKModel/HDR Look=HDR Look", "fxHDRImage"},
      {"hollow", "hollow", "$$$/QKModel/Sleepy Hollow=Sleepy Hollow", "fxHollowImage"},
      {"grainyNight", "grainyNight", "$$$/QKModel/Grainy Night=Grainy Night", "fxGrainyNightImage"},
      {"softLight", "softLight", "$$$/QKModel/Soft Light=Soft Light", "fxSoftlightImage"},
      {"sunnyAfternoon", "sunnyAfternoon", "$$$/QKModel/Sunny Afternoon=Sunny Afternoon", "fxSunnyImage"},
      {"moonlight", "moonlight", "$$$/QKModel/Moonlight=Moonlight", "fxMoonlightImage"},
      {"softSkin", "softSkin", "$$$/QKModel/Soft Skin=Soft Skin", "fxSkinImage"}}},
}};

// One effect that fxMessage can start. Many share the class QKShaderProcessor, so the id makes the
// difference, and it need not resemble the selector: "acrylic" starts "oilPaintProcessor". The
// array's size has to match its rows, because an unfilled row would have a null selector, and the
// search compares each selector it passes with a string.
struct Effect {
    const char* selector;
    const char* processorID;
    const char* processorClass;
    const char* page;
};

// In the order they are tested; the last three need transparent pixels.
const std::array<Effect, 35> kEffects = {{
    {"tint", "tintProcessor", "QKShaderProcessor", "Effects: Tint"},
    {"edges", "edgesProcessor", "QKEdgeProcessor", "Effects: Edges"},
    {"lighting", "lightingProcessor", "QKLightingProcessor", "Effects: Lighting"},
    {"multiGradientMap", "multiGradientMapProcessor", "QKShaderProcessor", "Effects: Gradient Map"},
    {"halftonePattern", "halftoneProcessor", "QKShaderProcessor", "Effects: Halftone Pattern"},
    {"stamp", "stampProcessor", "QKShaderProcessor", "Effects: Stamp Pattern"},
    {"threshold", "thresholdProcessor", "QKShaderProcessor", "Effects: Threshold"},
    {"posterize", "posterizeProcessor", "QKShaderProcessor", "Effects: Posterize Color"},
    {"glass", "glassProcessor", "QKShaderProcessor", "Effects: Glass"},
    {"oldSepia", "oldSepiaProcessor", "QKShaderProcessor", "Effects: Old Sepia"},
    {"hollow", "sleepyHollowProcessor", "QKShaderProcessor", "Effects: Sleepy Hollow"},
    {"monitor", "monitorProcessor", "QKShaderProcessor", "Effects: TV Monitor"},
    {"hdrLook", "hdrLookProcessor", "QKShaderProcessor", "Effects: HDR Look"},
    {"softLight", "softLightProcessor", "QKShaderProcessor", "Effects: Soft Light"},
    {"softSkin", "softSkinProcessor", "QKShaderProcessor", "Effects: Soft Skin"},
    {"sunnyAfternoon", "sunnyAfternoonProcessor", "QKShaderProcessor", "Effects: Sunny Afternoon"},
    {"moonlight", "moonlightProcessor", "QKShaderProcessor", "Effects: Moonlight"},
    {"grainyNight", "grainyNightProcessor", "QKShaderProcessor", "Effects: Grainy Night"},
    {"graphicPen", "graphicPenProcessor", "QKShaderProcessor", "Effects: Graphic Pen"},
    {"charcoal", "charcoalProcessor", "QKShaderProcessor", "Effects: Chalk & Charcoal"},
    {"comic", "comicProcessor", "QKShaderProcessor", "Effects: Comic"},
    {"pencil", "pencilProcessor", "QKShaderProcessor", "Effects: Pencil"},
    {"oldPhotoCopy", "oldPhotoCopyProcessor", "QKShaderProcessor", "Effects: Old Photocopy"},
    {"scratches", "scratchesProcessor", "QKScratchesProcessor", "Effects: Scratches"},
    {"blur", "blurProcessor", "QKDropShadowGlowBevelProcessor", "Effects: Gaussian Blur"},
    {"sharpen", "sharpenProcessor", "QKShaderProcessor", "Effects: Sharpen"},
    {"directBlur", "directionalBlurProcessor", "QKShaderProcessor", "Effects: Directional Blur"},
    {"drops", "dropsProcessor", "QKDropsProcessor", "Effects: Drops"},
    {"acrylic", "oilPaintProcessor", "QKOilPaintProcessor", "Effects: Acrylic Painting"},
    {"collage", "collageProcessor", "QKCollageProcessor", "Effects: Shred"},
    {"colorize", "colorizeProcessor", "QKShaderProcessor", "Effects: Colorize"},
    {"aquarell", "aquarellProcessor", "QKAquarellProcessor", "Effects: Aquarell Painting"},
    {"dropShadow", "dropShadowProcessor", "QKDropShadowGlowBevelProcessor", "Effects: Drop Shadow"},
    {"glow", "glowProcessor", "QKDropShadowGlowBevelProcessor", "Effects: Glow"},
    {"bevel", "bevelProcessor", "QKDropShadowGlowBevelProcessor", "Effects: Bevel"},
}};

// The effects with a GPU-assembly form beside their shader: in GPU mode the compositor
// draws them.
struct GPUForm {
    // Must also be a selector of kEffects, as fxMessage looks there first and turns to this table
    // only for an effect it has found.
    const char* selector;
    const char* processorID;
};
const std::array<GPUForm, 1> kGPUForms = {{{"tint", "tintGSAProcessor"}}};

// One adjustment. The direct flag decides how parameterOrClass is read: "invert" applies
// basicColorProcessor with the parameter "invert", while "denoise" opens medianProcessor of the
// class QKShaderProcessor.
struct Adjustment {
    const char* selector;
    bool direct;  // applied at once, without a panel
    const char* processorID;
    const char* parameterOrClass;  // the one parameter when direct (empty: none), else the class
    const char* page;
};

// An adjustment without a parameter has an empty string and not a null pointer, because
// adjustmentMessage reads the first character to find out.
const std::array<Adjustment, 13> kAdjustments = {{
    {"blackNWhite", true, "basicColorProcessor", "blackNWhite", "Adjustment: Black And White"},
    {"invert", true, "basicColorProcessor", "invert", "Adjustment: Invert"},
    {"autoFix", true, "autoFixProcessor", "", "Adjustment: Auto Fix"},
    {"denoise", false, "medianProcessor", "QKShaderProcessor", "Adjustment: Denoise"},
    {"editSaturation", false, "saturationProcessor", "QKShaderProcessor", "Adjustment: Saturation"},
    {"editTemperature", false, "temperatureProcessor", "QKShaderProcessor", "Adjustment: Temperature"},
    {"editContrast", false, "contrastBrightnessProcessor", "QKShaderProcessor", "Adjustment: Contrast/Brightness"},
    {"shadowHilite", false, "toneCurveProcessor", "QKShaderProcessor", "Adjustment: Shadow/Hilite"},
    {"editColorBalance", false, "colorBalanceProcessor", "QKShaderProcessor", "Adjustment: Color Balance"},
    {"replaceColor", false, "replaceColorProcessor", "QKShaderProcessor", "Adjustment: Replace Color"},
    {"editLevels", false, "levelsProcessor", "QKLevelsProcessor", "Adjustment: Levels"},
    {"editCurves", false, "curvesProcessor", "QKCurvesProcessor", "Adjustment: Curves"},
    {"ripple", false, "rippleProcessor", "QKRippleProcessor", "Adjustment: Ripple"},
}};

// Gives the category last chosen, or the default if there are no preferences or none was stored.
// The number is not checked against the catalogue; addFXItems does that.
int storedFXCategory() {
    aeris::Value value;
    try {
        value = neb::NEBPrefs::prefs().get(kFXCategoryKey);
    } catch (const aeris::Error&) {
        return kDefaultFXCategory;  // no preferences (no framework running)
    }
    if (value.isNullOrUndefined()) return kDefaultFXCategory;
    return static_cast<int>(value.asNumber());
}

}  // namespace

// Reads the category once for both the bar and the grid, so the two agree. A panel without a
// switch bar still gets its items.
void QKModel::setupFXPanel(QKMenuPanel& panel) {
    const int category = storedFXCategory();
    if (auto bar = std::dynamic_pointer_cast<neb::NEBSwitchBar>(panel.reference("switchBar")))
        bar->switchToPart(static_cast<std::int32_t>(category));
    addFXItems(panel, category);
}

// Replaces the panel's items by those of one category. Each item gets the model as its target
// along with its selector. Laying the panel out again is the caller's part: fxMessage calls
// setupView afterwards.
void QKModel::addFXItems(QKMenuPanel& panel, int category) {
    panel.removeAllItems();
    // The test comes before the cast, which would turn -1 into a huge index. Categories 0 to 3
    // pass; for any other number the panel stays empty.
    if (category >= 0 && category < static_cast<int>(kFXCatalogue.size())) {
        for (const FXItem& item : kFXCatalogue[static_cast<std::size_t>(category)])
            panel.addItem(item.id, neb::NEBLocale::getStringForKey(item.titleKey), item.imageID, item.selector,
                          sharedAs<neb::NEBObject>(), false);
    }
    panel.setDelegate(sharedAs<neb::NEBObject>());
}

namespace {

// The grid the category switch bar belongs to: through the reference dispatcher that
// forwarded the message, else the module the panel put in the data.
neb::NEBObjectPtr fxPanelOf(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const aeris::Value data = message->get_data();
    const aeris::Value dispatcherValue = data.get("referenceDispatcher");
    if (dispatcherValue.isObject()) {
        // A dispatcher without a "module" reference is no failure: the search goes on with the
        // message's own "qkModule".
        if (auto dispatcher = dispatcherValue.asObject<neb::NEBReferenceDispatcher>())
            if (auto module = dispatcher->getReference(aeris::Value("module"))) return module;
    }
    const aeris::Value module = data.get("qkModule");
    return module.asObject<neb::NEBObject>();
}

}  // namespace

// Handles two things: a change of category in the effects panel, and the start of an effect.
// controlMessage asks adjustmentMessage first, so a selector listed in both tables would be taken
// as an adjustment.
bool QKModel::fxMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto services = QKModelServices::instance();
    if (selector == "fxCategoryChange") {
        // Answered before the sender and the data are looked at, so a test message needs neither a
        // bar nor a panel.
        if (message->get_isTestMessage()) return true;
        auto bar = std::dynamic_pointer_cast<neb::NEBSwitchBar>(message->get_sender());
        auto panel = services->menuPanel(fxPanelOf(message));
        // Both pointers are dereferenced below, so this call has to end the method by throwing.
        // Nothing has been changed or stored at that point.
        if (!bar || !panel) neb::throwNullReference("effects panel of the category change");
        const int category = bar->get_selectedPartIdx();
        addFXItems(*panel, category);
        aeris::Value prefs = neb::NEBPrefs::prefs();
        // Stored with every change, so storedFXCategory finds it the next time the panel is set
        // up.
        prefs.set(kFXCategoryKey, aeris::Value(category));
        neb::NEBPrefs::savePrefs();
        // Comes after addFXItems, so that the layout is made from the new items.
        panel->setupView();
        return true;
    }
    auto effect = std::find_if(kEffects.begin(), kEffects.end(),
                               [&](const Effect& e) { return selector == e.selector; });
    // False lets controlMessage go on to the panels and the command table; true would swallow
    // commands such as "undo".
    if (effect == kEffects.end()) return false;
    // Placed ahead of the checks below, so that asking about an effect cannot bring up the
    // transparency alert.
    if (message->get_isTestMessage()) return true;
    // A refused effect still counts as handled, which keeps the message from reaching the later
    // handlers.
    if (!checkLayerVisible()) return true;
    // Only these three need alphaState, and the test below calls it for no other effect, which
    // spares the rest a scan of the layer's pixels. A wholly opaque layer is refused, and so is a
    // wholly empty one.
    const bool needsTransparency = selector == "dropShadow" || selector == "glow" || selector == "bevel";
    if (needsTransparency && alphaState() != ALPHA_STATE_PARTIAL) {
        services->showAlert(*this,
                            neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/filterHasNoEffect=Filter has no effect."),
                            neb::NEBLocale::getStringForKey(
                                "$$$/QKImageProcessor/filterNeedsTransparency=This filter needs transparent pixels."),
                            "", "OK_TITLE");
        return true;
    }
    auto gpuForm = std::find_if(kGPUForms.begin(), kGPUForms.end(),
                                [&](const GPUForm& f) { return selector == f.selector; });
    // The GPU form is fetched only when the effect has one and the view is in GPU mode. "tint"
    // then becomes "tintGSAProcessor"; otherwise, or if no such processor is returned, the
    // ordinary "tintProcessor" is started.
    auto gsa = gpuForm != kGPUForms.end() && iEditorView && iEditorView->gpuMode
                   ? services->getProcessorForID(gpuForm->processorID, "QKGSAShaderProcessor")
                   : nullptr;
    if (gsa) {
        services->startGPUUIFilter(*this, gsa);
    } else {
        services->startUIFilter(*this, services->getProcessorForID(effect->processorID, effect->processorClass));
    }
    // Reached only when a processor was started, so effects refused above are not counted.
    services->trackAppSpecific(effect->page);
    return true;
}

// Either applies the adjustment at once or opens its processor, as the row says. Like fxMessage it
// returns false only for a selector it does not know; a hidden layer ends the work but the message
// counts as handled.
bool QKModel::adjustmentMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto adjustment = std::find_if(kAdjustments.begin(), kAdjustments.end(),
                                   [&](const Adjustment& a) { return selector == a.selector; });
    if (adjustment == kAdjustments.end()) return false;
    if (message->get_isTestMessage()) return true;
    if (!checkLayerVisible()) return true;
    auto services = QKModelServices::instance();
    if (adjustment->direct) {
        std::vector<std::string> parameters;
        // "invert" gives a list with that one name, and "autoFix" an empty list.
        if (*adjustment->parameterOrClass) parameters.emplace_back(adjustment->parameterOrClass);
        services->applyFilterDirect(*this, adjustment->processorID, parameters, true);
        // A direct adjustment has no panel of its own to follow, so the open ones are closed here.
        // The other branch leaves them to startUIFilter.
        services->forceCloseChildren(*this);
    } else {
        services->startUIFilter(*this,
                                services->getProcessorForID(adjustment->processorID, adjustment->parameterOrClass));
    }
    services->trackAppSpecific(adjustment->page);
    return true;
}

// Sorts the current layer by two scans of its alpha: is any pixel not fully transparent, and is
// any pixel not fully opaque? Only if both are true is the state partial. Without a layer or a
// bitmap the answer is the same as for an empty layer, so the effects that need transparency are
// refused.
int QKModel::alphaState() {
    QKLayerPtr layer = iLayerManager ? iLayerManager->currentLayer() : nullptr;
    if (!layer || !layer->bitmapData()) return ALPHA_STATE_NONE;
    const auto& bitmap = layer->bitmapData();
    // The mask keeps the alpha byte alone, and the false asks for the bounds of the pixels that
    // differ from the given value, here from alpha 0. An empty rectangle means that there is
    // nothing to see on the layer.
    const aeris::Rectangle opaque = bitmap->getColorBoundsRect(0xFF000000, 0, false);
    if (opaque.width <= 0 || opaque.height <= 0) return ALPHA_STATE_NONE;
    // The same search against alpha 255. An empty rectangle now means that each pixel is opaque.
    const aeris::Rectangle transparent = bitmap->getColorBoundsRect(0xFF000000, 0xFF000000, false);
    if (transparent.width <= 0 || transparent.height <= 0) return ALPHA_STATE_FULL;
    // Clear and opaque pixels need not both occur: a layer with alpha 128 throughout passes both
    // scans and is partial too.
    return ALPHA_STATE_PARTIAL;
}

// The second half of cmdLiveCamera, called once the orientation lock is granted and the document
// was found still open. The working rectangle is set here and not before the wait, so it follows
// the selection as it is when the camera starts.
void QKModel::onCameraFillOrientationOk() {
    setWorkingRectFromSelection();
    auto services = QKModelServices::instance();
    services->startUIFilter(*this, services->getProcessorForID("cameraProcessor", "QKCameraProcessor"));
}

}  // namespace editor::app
