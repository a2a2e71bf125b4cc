/*
 * Runs one of four bitmap filters, picked by the type text, with a live preview driven by a
 * control bar. Messages arrive in controlMessage: the setup message builds the panel, a control's
 * message stores its value in a field and redraws the preview, and apply or cancel goes to the
 * processor manager before the UI ends. makeFilter turns the stored fields into a filter both for
 * previewFilter, which draws into the working bitmap at the preview scale, and for process, which
 * filters at scale 1. startUI has to run first, since it stores the model that the panel and
 * preview steps look up.
 */
#include "editor/processor/QKDropShadowGlowBevelProcessor.h"

#include <algorithm>

#include "aeris/display/BevelFilter.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/DropShadowFilter.h"
#include "aeris/display/GlowFilter.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "ui/QKImagePreviewInterface.h"

namespace editor::processor {

// Named: the unity build joins this file with others that have helpers of these names.
namespace sgb {

constexpr int kHighQuality = 3;

// One row for each filter type. The type text is matched against iType; the title and image go to
// the example shown in setupPanel, and the undo key to getUndoTitle.
struct TypeText {
    const char* type;
    const char* titleKey;
    const char* image;
    const char* undoKey;
};

// Rows are found by their type text, so their order is free. The texts must equal those tested in
// makeFilter and createParamUI.
constexpr TypeText kTypes[] = {
    {"blur", "$$$/QKImageProcessor/Gaussian Blur=Gaussian Blur", "fxGaussianBlurPreviewImage",
     "$$$/QKImageProcessor/Apply Gaussian Blur=Apply Gaussian Blur"},
    {"dropshadow", "$$$/QKImageProcessor/Drop Shadow=Drop Shadow", "fxDropshadowPreviewImage",
     "$$$/QKImageProcessor/Apply Drop Shadow=Apply Drop Shadow"},
    {"glow", "$$$/QKImageProcessor/Glow=Glow", "fxGlowPreviewImage", "$$$/QKImageProcessor/Apply Glow=Apply Glow"},
    {"bevel", "$$$/QKImageProcessor/Bevel=Bevel", "fxBevelPreviewImage",
     "$$$/QKImageProcessor/Apply Bevel=Apply Bevel"},
};

// Gives null for a type that has no row, and both callers then fall back to general texts. The
// pointer is into the constant table, so it stays valid.
const TypeText* textsOf(const std::string& type) {
    for (const auto& t : kTypes)
        if (type == t.type) return &t;
    return nullptr;
}

// Gives null when the sender is not a panel module; setupPanel then skips building the controls
// but still starts the modal state and the preview.
std::shared_ptr<::ui::QKBasePanelModule> senderModule(const std::shared_ptr<neb::NEBControlMessage>& message) {
    return std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender());
}

using panelkit::either;

// Packs a slider's settings in a fixed order that is read by position: value, low, high, two
// constants, unit, factor and precision.
aeris::Value slider(double value, double low, double high, const char* unit, double factor, double precision) {
    return aeris::Value::array({value, low, high, 0.0, false, unit, factor, precision});
}

}  // namespace sgb

QKDropShadowGlowBevelProcessor::QKDropShadowGlowBevelProcessor() {
    iNeedsShrinkPreview = true;
    iWantsTouch = true;
}

// The base call comes first because the defaults below depend on the type in iType. A blur starts
// at 10 while the other types keep 8; a glow starts red, a bevel white and a shadow black.
void QKDropShadowGlowBevelProcessor::construct(const aeris::XML& xml) {
    QKPanelImageProcessor::construct(xml);
    iColor1 = 0;
    if (iType == "blur") iBlurAmount = 10;
    if (iType == "glow") iColor1 = 0xFF0000;
    if (iType == "bevel") iColor1 = 0xFFFFFF;
}

// Without the attribute iType keeps its value, which is "dropshadow" from the field's initializer.
void QKDropShadowGlowBevelProcessor::readXML() {
    QKPanelImageProcessor::readXML();
    if (auto v = iXML.attributeIfPresent("type")) iType = *v;
}

// Only lengths follow the scale; angle, colour and strength do not. At scale 0.5 a distance of 4
// becomes 2 and a blur of 8 becomes 5, because the 1 is added after scaling. That 1 also keeps the
// blur at 1 when the slider is at 0.
std::shared_ptr<aeris::BitmapFilter> QKDropShadowGlowBevelProcessor::makeFilter(double scale) const {
    const double d = iDistance * scale;
    const double b = iBlurAmount * scale + 1;
    if (iType == "blur") return std::make_shared<aeris::BlurFilter>(b, b, sgb::kHighQuality);
    if (iType == "dropshadow")
        return std::make_shared<aeris::DropShadowFilter>(d, iAngle, iColor1, 1, b, b, iIntensity, sgb::kHighQuality);
    // The glow's strength is doubled, so the slider's 0 to 1 covers 0 to 2.
    if (iType == "glow")
        return std::make_shared<aeris::GlowFilter>(iColor1, 1, b, b, iIntensity * 2, sgb::kHighQuality);
    // Only the first of the bevel's two colours can be set; the second is fixed at black.
    if (iType == "bevel")
        return std::make_shared<aeris::BevelFilter>(d, iAngle, iColor1, 1, 0x000000, 1, b, b, iIntensity,
                                                    sgb::kHighQuality);
    return nullptr;
}

void QKDropShadowGlowBevelProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                             const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
    if (!model) return;
    // Done before the panel opens, because the preview drawn during panel setup already reads
    // iInvertSelectionMap.
    calcInvertSelection(*model);
    auto container = std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView());
    if (!container) return;
    container->openPanel(nullptr, MODULE_ID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                         ::ui::QKBasePanelModule::POSITION_MODE_BOTTOM, nullptr, true, REF_ID, 0, 200);
}

// Redraws the whole preview from the layer's bitmap each time, so successive slider moves replace
// one another instead of adding up. The layer's own bitmap is only read here. Without a model,
// current layer or working bitmap it does nothing.
void QKDropShadowGlowBevelProcessor::previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    auto model = iModel.lock();
    auto layers = model ? model->layerManager() : nullptr;
    auto layer = layers ? layers->currentLayer() : nullptr;
    auto working = layers ? layers->workingBitmapData() : nullptr;
    auto source = layer ? layer->bitmapData() : nullptr;
    if (!source || !working) return;
    auto filter = makeFilter(model->bigPreviewScale());
    const aeris::Rectangle r = model->workingRect();
    const aeris::Point corner(r.x, r.y);
    // Cleared before the filter is tested, so an unknown type leaves an empty preview and not the
    // previous one.
    working->fillRect(working->rect(), 0);
    if (!filter) return;
    auto selection = model->selection();
    // With nothing selected the filter can write straight into the working bitmap. The target
    // point is the rectangle's own corner, which keeps the result in line with the layer.
    if (!selection || selection->empty()) {
        working->applyFilter(source, r, corner, *filter);
        return;
    }
    // The map goes down first over the whole bitmap; copied later, it would overwrite the filtered
    // pixels.
    if (iInvertSelectionMap)
        working->copyPixels(iInvertSelectionMap, working->rect(), aeris::Point(0, 0), nullptr, aeris::Point(0, 0),
                            false);
    // applyFilter takes no mask, so the result goes into a temporary bitmap with its origin at the
    // rectangle's corner. The size is held to at least 1 x 1 for an empty or sub-pixel rectangle.
    auto filtered = std::make_shared<aeris::BitmapData>(std::max(1, int(r.width)), std::max(1, int(r.height)), true, 0);
    filtered->applyFilter(source, r, aeris::Point(0, 0), *filter);
    // The same corner serves as target point and as the starting point in the selection's bitmap,
    // so mask and pixels stay lined up.
    working->copyPixels(filtered, filtered->rect(), corner, selection->bitmapData(), corner, true);
    // Frees the temporary's pixels at once, since a new one is made for each step of a dragged
    // slider.
    filtered->dispose();
}

// Filters at full scale, with neither the selection nor the arguments taken into account. A
// missing bitmap or an unknown type answers false and writes nothing. The rectangle's corner is
// also the target point, so the pixels keep their place.
bool QKDropShadowGlowBevelProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>& source,
                                             const std::shared_ptr<aeris::BitmapData>& destination,
                                             const std::optional<aeris::Rectangle>& rect,
                                             const std::vector<aeris::Value>&) {
    auto filter = makeFilter(1);
    if (!source || !destination || !filter) return false;
    const aeris::Rectangle r = rect ? *rect : source->rect();
    destination->applyFilter(source, r, aeris::Point(r.x, r.y), *filter);
    return true;
}

// Fills the bar with the controls the chosen type uses, starting from the current fields. The
// selector texts given here are the ones controlMessage compares, so the two must change together.
// An unknown type gets no controls.
void QKDropShadowGlowBevelProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelkit::panelObject(module, "controlBarView"));
    if (!bar) return;
    using Bar = ::ui::QKControlBarView;
    auto add = [&](const char* type, const char* selector, const std::string& key, const aeris::Value& values) {
        bar->addControl(aeris::Value(), type, selector, key, nullptr, values, 0);
    };
    // Blur is titled by the glow's texts for the blur and the glow, the shadow's for the rest.
    const std::string texts = iType == "blur" || iType == "glow" ? "glowmodule" : "dropshadowmodule";
    // For a glow, the word "Blur" gives "$$$/glowmodule/label/title/Blur=Blur".
    auto key = [&](const char* word) { return "$$$/" + texts + "/label/title/" + word + "=" + word; };
    const aeris::Value blur = sgb::slider(iBlurAmount, 0, 128, "", 1, 1);
    const aeris::Value angle = aeris::Value::array({iAngle, 0.0, 360.0});
    const aeris::Value color = aeris::Value::array({double(iColor1)});
    const aeris::Value distance = sgb::slider(iDistance, 0, 100, "", 1, 0);
    // The bevel stops at 0.01 while the shadow and glow can reach 0, the value hasNeutralSettings
    // looks for.
    const aeris::Value intensity = sgb::slider(iIntensity, iType == "bevel" ? 0.01 : 0.0, 1, "%", 100, 0);
    if (iType == "blur") {
        add(Bar::TYPE_SLIDER, "blur", key("Blur"), blur);
    } else if (iType == "dropshadow") {
        add(Bar::TYPE_ANGLE, "angle", key("Angle"), angle);
        add(Bar::TYPE_COLOR, "color1", key("Color"), color);
        add(Bar::TYPE_SLIDER, "blur", key("Blur"), blur);
        add(Bar::TYPE_SLIDER, "distance", key("Distance"), distance);
        add(Bar::TYPE_SLIDER, "intensity", key("Intensity"), intensity);
    } else if (iType == "glow") {
        add(Bar::TYPE_SLIDER, "blur", key("Blur"), blur);
        add(Bar::TYPE_COLOR, "color1", key("Color"), color);
        add(Bar::TYPE_SLIDER, "intensity", key("Intensity"), intensity);
    } else if (iType == "bevel") {
        add(Bar::TYPE_SLIDER, "blur", key("Blur"), blur);
        add(Bar::TYPE_ANGLE, "angle", key("Angle"), angle);
        add(Bar::TYPE_COLOR, "color1", key("Color"), color);
        add(Bar::TYPE_SLIDER, "distance", key("Distance"), distance);
        add(Bar::TYPE_SLIDER, "intensity", key("Intensity"), intensity);
    }
    // Makes this object the bar's target, tying the controls to the selectors handled in
    // controlMessage.
    bar->set_target(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    if (auto own = iModule.lock()) bar->set_containerView(own->get_containerView());
    // The items' own panels open over this one; without the module they would close it.
    bar->set_module(module);
}

// Stores the module before building the controls, because createParamUI locks iModule to find the
// container view. The modal state and first preview follow even when the module is null; only a
// lost model stops everything.
void QKDropShadowGlowBevelProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!model) return;
    iModule = module;
    if (module) {
        const sgb::TypeText* texts = sgb::textsOf(iType);
        panelkit::showExample(module, texts ? neb::NEBLocale::getStringForKey(texts->titleKey) : iLabel,
                              texts ? texts->image : "fxDropsImage");
        createParamUI(module);
        panelkit::layoutBarPanel(module, std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    }
    model->startModal(false, "none");
    previewFilter(module);
}

void QKDropShadowGlowBevelProcessor::endFilterSession() { cleanupInvertSelection(); }

// The session's data is released even if the model has already gone; only leaving the modal state
// needs the model.
void QKDropShadowGlowBevelProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    endFilterSession();
    if (auto model = iModel.lock()) model->exitModal(true);
}

// An unknown type gets a fixed English title that does not pass through the locale.
std::string QKDropShadowGlowBevelProcessor::getUndoTitle() {
    const sgb::TypeText* texts = sgb::textsOf(iType);
    return texts ? neb::NEBLocale::getStringForKey(texts->undoKey) : "Apply Filter";
}

// A bevel is never neutral here, which fits its slider starting at 0.01.
bool QKDropShadowGlowBevelProcessor::hasNeutralSettings() {
    // Every blur moves pixels (it is at least 1); a shadow or glow of strength 0 adds nothing.
    return (iType == "dropshadow" || iType == "glow") && iIntensity == 0;
}

// Answers true for each selector it handles and leaves the rest to the base class. The "Live" form
// of a selector takes the same path as the plain one, so both store the value and redraw.
bool QKDropShadowGlowBevelProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const aeris::Value& data = message->get_data();
    // Read only when called, since the "value" entry is wanted just by the angle and slider
    // branches; the colour comes under "color".
    auto value = [&] { return data.get("value").asNumber(); };
    auto model = iModel.lock();
    auto self = std::static_pointer_cast<QKImageProcessor>(shared_from_this());
    // Closes panels opened over this one, such as those of the bar's items. Apply and cancel both
    // do this before the manager acts and the UI ends.
    auto closeAbove = [&] {
        auto container = model ? std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()) : nullptr;
        if (container && get_module()) container->closeChildren(get_module());
    };
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(sgb::senderModule(message));
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel(sgb::senderModule(message));
    } else if (sgb::either(selector, "angle", "angleLive")) {
        iAngle = value();
        previewFilter(get_module());
    } else if (selector == "color1") {
        iColor1 = std::uint32_t(data.get("color").asNumber());
        previewFilter(get_module());
    } else if (sgb::either(selector, "distance", "distanceLive")) {
        iDistance = value();
        previewFilter(get_module());
    } else if (sgb::either(selector, "blur", "blurLive")) {
        iBlurAmount = value();
        previewFilter(get_module());
    } else if (sgb::either(selector, "intensity", "intensityLive")) {
        iIntensity = value();
        previewFilter(get_module());
    } else if (sgb::either(selector, SELECTOR_APPLY, "ApplyFilter")) {
        closeAbove();
        if (auto manager = iProcessorManager.lock()) manager->applyFilter(model, self, false, false);
        endUI();
    } else if (sgb::either(selector, SELECTOR_CANCEL, "CancelFilter")) {
        closeAbove();
        // Cancelling dereferences the model, so it needs both manager and model; endUI runs either
        // way.
        if (auto manager = iProcessorManager.lock(); manager && model) manager->cancelFilter(*model, self);
        endUI();
    } else {
        return QKPanelImageProcessor::controlMessage(message);
    }
    return true;
}

}  // namespace editor::processor
