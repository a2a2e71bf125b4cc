/*
 * Runs an effect that a fragment shader draws in the shared compositor, with its parameters edited
 * in a panel. The parameter values live in the shader's record, and both the panel controls and
 * the shader registers are filled from there. A control message changes the record and marks the
 * compositor's texture dirty; the registers are written when the compositor's init and set-params
 * selectors arrive. For those to arrive the processor must be the compositor's delegate, which it
 * becomes in setupPanel and gives up on Apply or Cancel.
 */
#include "editor/processor/QKGSAShaderProcessor.h"

#include <algorithm>

#include "aeris/core/Conversions.h"
#include "editor/app/QKBaseTumulusHandler.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderProcessor.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKAngleControl.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKNumberField.h"
#include "ui/QKPanelMessageRoute.h"

namespace editor::processor {

namespace {

std::shared_ptr<app::QKBaseTumulusHandler> compositor() { return app::QKBaseTumulusHandler::get_instance(); }

// Finds a panel control by its reference name, or gives null without a module or dispatcher.
// Callers cast the result, so a control of another type counts as absent too.
std::shared_ptr<neb::NEBObject> control(const std::shared_ptr<::ui::QKBasePanelModule>& module,
                                        const std::string& name) {
    auto dispatcher = module ? module->get_refDispatcher() : nullptr;
    return dispatcher ? dispatcher->getReference(aeris::Value(name)) : nullptr;
}

// Text in display units: a value of 0.5 with numFactor 100 and numPrecision 0 is shown as 50. A
// negative precision is raised to 0 before the unsigned cast, which it would not survive.
std::string format(const QKShaderParam& p, double v) {
    return neb::NEBLocale::formatFloat(v * p.numFactor, std::uint32_t(std::max(0.0, p.numPrecision)), false);
}

// The inverse of format: "50" with numFactor 100 gives 0.5. A factor of 0 counts as 1, so there is
// no division by zero.
double parse(const QKShaderParam& p, const std::string& text) {
    return neb::NEBLocale::parseFloat(text) / (p.numFactor == 0 ? 1 : p.numFactor);
}

}  // namespace

QKGSAShaderProcessor::QKGSAShaderProcessor() { iWantsTouch = true; }

QKGSAShaderProcessor::~QKGSAShaderProcessor() = default;

void QKGSAShaderProcessor::readXML() {
    QKPanelImageProcessor::readXML();
    // An attribute that is absent leaves the member as it was.
    if (auto v = iXML.attributeIfPresent("shaderID")) iShaderID = *v;
    if (auto v = iXML.attributeIfPresent("previewImage")) iPreviewImageID = *v;
    if (auto v = iXML.attributeIfPresent("moduleID")) iModuleID = *v;
}

// Looked up on each use and null when there is no shader manager, so every caller checks it.
// Edited values are stored in the record's parameters, not in this object.
QKShaderRecordPtr QKGSAShaderProcessor::record() const {
    auto shaders = QKShaderManager::instance();
    return shaders ? shaders->getShaderObjectForName(iShaderID) : nullptr;
}

// Turns one parameter into the four numbers of one register. A number or angle fills the first and
// leaves the rest 0; colours are split into channels from 0 to 1, so 0xFF8000 becomes {1, 0.502,
// 0, 0}. A missing value counts as 0.
std::vector<double> QKGSAShaderProcessor::registerValues(const QKShaderParam& p) {
    const double v = p.value.value_or(0);
    if (p.type == QKShaderManager::PROP_TYPE_NUMBER || p.type == QKShaderManager::PROP_TYPE_ANGLE) return {v, 0, 0, 0};
    const std::uint32_t c = aeris::toUint32(v);
    const double r = ((c >> 16) & 255) / 255.0, g = ((c >> 8) & 255) / 255.0, b = (c & 255) / 255.0;
    if (p.type == QKShaderManager::PROP_TYPE_COLOR) return {r, g, b, 0};
    if (p.type == QKShaderManager::PROP_TYPE_COLORALPHA) {
        const double a = (c >> 24) / 255.0;
        // Each channel is capped at the alpha, not multiplied by it: 0x80FF4000 has alpha 0.502,
        // so red drops from 1 to 0.502 while green stays at 0.251.
        return {std::min(r, a), std::min(g, a), std::min(b, a), a};
    }
    // An unknown type gives no numbers, and writeParams then leaves its register alone.
    return {};
}

void QKGSAShaderProcessor::setConstantsToShader(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    auto r = record();
    if (!r) return;
    for (const auto& constant : r->constants) {
        std::vector<double> values;
        for (const auto& text : constant.values) values.push_back(aeris::toNumber(text));
        // Each constant names its own register, whereas parameters are placed by their position.
        compositor()->setGPUParam(values, int(constant.offset));
    }
}

void QKGSAShaderProcessor::writeParams(std::size_t count) {
    auto r = record();
    if (!r) return;
    // Parameters follow the constants: with two constants the third parameter goes to register 2 +
    // 2 = 4. This relies on the constants filling registers 0 to n-1; one with a higher offset
    // would share a register with a parameter.
    const int first = int(r->constants.size());
    // A count above the number of parameters is cut down. A skipped parameter still uses up its
    // index, so those after it keep their registers.
    for (std::size_t i = 0; i < std::min(count, r->params.size()); ++i) {
        const auto values = registerValues(*r->params[i]);
        if (!values.empty()) compositor()->setGPUParam(values, first + int(i));
    }
}

void QKGSAShaderProcessor::setParamsToShader(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    if (auto r = record()) writeParams(r->params.size());
}

void QKGSAShaderProcessor::setArrayParamsToShader(std::size_t count) {
    if (count > 0) writeParams(count);
}

// The record is reset first because the controls are filled from it. Without a module the controls
// are skipped but the redraw is still requested.
void QKGSAShaderProcessor::resetShaderParams(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (auto r = record())
        for (const auto& p : r->params) p->value = p->defaultValue;
    setParamsToUI(module);
    previewShader(module);
}

// Only requests a redraw. The new values reach the registers through setParamsToShader, when the
// set-params selector comes in.
void QKGSAShaderProcessor::previewShader(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    compositor()->set_renderTextureDirty(true);
}

// Fills the controls from the record, finding them by name: varname for the slider, dial or colour
// well, and varname plus "Text" for the number field. A parameter whose main control is missing is
// skipped, its field included.
void QKGSAShaderProcessor::setParamsToUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto r = record();
    auto model = iModel.lock();
    if (!r || !module) return;
    QKShaderProcessor::showParamItems(module);
    auto container = model ? std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()) : nullptr;
    for (const auto& p : r->params) {
        const double v = p->value.value_or(0);
        const double f = p->numFactor;
        auto field = std::dynamic_pointer_cast<::ui::QKNumberField>(control(module, p->varname + "Text"));
        auto fillField = [&](double minValue, double maxValue) {
            if (!field) return;
            field->set_containerView(container);
            field->set_text(format(*p, v));
            // With factor 1 the number is shown unscaled and its unit is cleared; with another
            // factor the field keeps the unit it has.
            if (f == 1) field->set_unitString("");
            // The limits are scaled like the text: a range of 0 to 1 with factor 100 becomes 0 to
            // 100. They must be set before clamp, which would otherwise use the old ones.
            field->set_minValue(minValue * f);
            field->set_maxValue(maxValue * f);
            field->set_clampDigits(int(p->numPrecision));
            field->clamp();
            field->refreshGraphics();
        };
        if (p->type == QKShaderManager::PROP_TYPE_NUMBER) {
            auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(control(module, p->varname));
            if (!slider) continue;
            slider->set_minValue(p->minValue.value_or(0));
            slider->set_maxValue(p->maxValue.value_or(0));
            slider->set_sliderValue(v);
            slider->refreshGraphics();
            // The field takes its limits back from the slider, so both cover the same range.
            fillField(slider->get_minValue(), slider->get_maxValue());
        } else if (p->type == QKShaderManager::PROP_TYPE_ANGLE) {
            auto dial = std::dynamic_pointer_cast<::ui::QKAngleControl>(control(module, p->varname));
            if (!dial) continue;
            dial->set_angle(v);
            dial->refreshGraphics();
            if (field) {
                field->set_containerView(container);
                field->set_text(format(*p, v));
                // An angle's range comes from the dial itself; the parameter's own minimum and
                // maximum are not used.
                field->set_minValue(dial->get_minAngle() * f);
                field->set_maxValue(dial->get_maxAngle() * f);
                field->set_clampDigits(int(p->numPrecision));
                field->clamp();
                field->refreshGraphics();
            }
        } else if (p->type == QKShaderManager::PROP_TYPE_COLOR || p->type == QKShaderManager::PROP_TYPE_COLORALPHA) {
            auto well = std::dynamic_pointer_cast<neb::NEBColorField>(control(module, p->varname));
            if (!well) continue;
            const std::uint32_t c = aeris::toUint32(v);
            // The top byte is alpha and goes to the well separately: 0x80FF4000 gives colour
            // 0xFF4000 and alpha 128 / 255 = 0.502.
            well->set_colorValue(std::int32_t(c & 0xFFFFFF));
            if (p->type == QKShaderManager::PROP_TYPE_COLORALPHA) well->set_alphaValue((c >> 24) / 255.0);
            well->refreshGraphics();
        }
    }
}

// Takes a control's message into the record and tells whether it belonged to a parameter; on
// false, controlMessage goes on to its other selectors. The ending of the selector tells the
// source: none or "Live" for the main control, "Text" for the number field.
bool QKGSAShaderProcessor::setParamFromMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto r = record();
    if (!r) return false;
    const std::string& s = message->get_selector();
    auto module = get_module();
    for (const auto& p : r->params) {
        const bool plain = s == p->varname, typed = s == p->varname + "Text", live = s == p->varname + "Live";
        if (!plain && !typed && !live) continue;
        auto field = std::dynamic_pointer_cast<::ui::QKNumberField>(control(module, p->varname + "Text"));
        auto showText = [&] {
            if (!field) return;
            field->set_text(format(*p, p->value.value_or(0)));
            field->refreshGraphics();
        };
        if (p->type == QKShaderManager::PROP_TYPE_NUMBER) {
            auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(control(module, p->varname));
            if (typed) {
                // Typed text is in display units and is converted back here. If there is no field,
                // the stored value stays and is shown again on the slider.
                if (field) p->value = parse(*p, field->get_text());
                if (slider) {
                    slider->set_sliderValue(p->value.value_or(0));
                    slider->refreshGraphics();
                }
                previewShader(module);
            } else {
                // A bar item instead of a slider sends its value along.
                p->value = slider ? slider->get_sliderValue() : message->get_data().get("value").asNumber();
                showText();
                // The plain selector stores the value and updates the text; a redraw is requested
                // only for "Live".
                if (live) previewShader(module);
            }
        } else if (p->type == QKShaderManager::PROP_TYPE_ANGLE) {
            auto dial = std::dynamic_pointer_cast<::ui::QKAngleControl>(control(module, p->varname));
            if (typed) {
                if (field) p->value = parse(*p, field->get_text());
                if (dial) {
                    dial->set_angle(p->value.value_or(0));
                    dial->refreshGraphics();
                }
                previewShader(module);
            } else {
                p->value = dial ? dial->get_angle() : message->get_data().get("value").asNumber();
                showText();
                // Besides "Live", the plain selector redraws as well when its message is marked as
                // a commit.
                if (live || message->get_controlState() == "controlStateCommit") previewShader(module);
            }
        } else if (plain && p->type == QKShaderManager::PROP_TYPE_COLOR) {
            auto well = std::dynamic_pointer_cast<neb::NEBColorField>(control(module, p->varname));
            const double colour = well ? double(well->get_colorValue()) : message->get_data().get("color").asNumber();
            // Keeps the low 24 bits, so the stored colour has no alpha.
            p->value = double(aeris::toUint32(colour) & 0xFFFFFF);
            previewShader(module);
        } else if (plain && p->type == QKShaderManager::PROP_TYPE_COLORALPHA) {
            auto well = std::dynamic_pointer_cast<neb::NEBColorField>(control(module, p->varname));
            const aeris::Value data = message->get_data();
            const double colour = well ? double(well->get_colorValue()) : data.get("color").asNumber();
            const double alphaValue = well ? well->get_alphaValue() : data.get("alphaValue").asNumber();
            // Cuts the fraction off: an alpha of 0.5 gives 127.5, hence 127 or 0x7F. The shift
            // below binds tighter than the OR, so with colour 0xFF4000 the result is 0x7FFF4000.
            const std::uint32_t alpha = std::uint32_t(std::int64_t(alphaValue * 255)) & 0xFF;
            p->value = double((aeris::toUint32(colour) & 0xFFFFFF) | alpha << 24);
            previewShader(module);
        }
        // A matched selector counts as handled even if no branch above used it, such as "Live" for
        // a colour.
        return true;
    }
    return false;
}

void QKGSAShaderProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                   const std::shared_ptr<::ui::QKBasePanelModule>&) {
    // Kept even when no panel opens; setupPanel, closePanel and controlMessage all read the model
    // from here.
    iModel = model;
    if (!iModuleID.empty())
        panelkit::openBottomPanel(model, iModuleID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                                  "shaderProcessorModule", true);
}

void QKGSAShaderProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto handler = compositor();
    // Becoming the delegate comes before setting the source, so that the compositor's requests for
    // constants and parameters find this processor.
    handler->set_delegate(sharedAs<neb::NEBMessageHandler>());
    // A panel with the shader effects' bar gets one item per parameter there.
    if (auto r = record()) QKShaderProcessor::addParamItems(module, *r);
    // After the bar items have been added, so that they exist when the values are filled in.
    setParamsToUI(module);
    iModule = module;
    if (auto dispatcher = module ? module->get_refDispatcher() : nullptr)
        dispatcher->set_delegate(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    auto r = record();
    // Without a record the source is empty, the same state that releaseCompositor leaves behind.
    handler->setShaderSource(r ? r->fragmentSource : std::string());
    // Matched by exitModal in closePanel.
    if (auto model = iModel.lock()) model->startModal(false, "none");
}

void QKGSAShaderProcessor::releaseCompositor() {
    // A later GPU mode of the canvas must not show this effect's filter.
    auto handler = compositor();
    // If another delegate has taken over the compositor, its shader is left in place. A second
    // call after a release also ends here.
    if (handler->get_delegate() != sharedAs<neb::NEBMessageHandler>()) return;
    handler->setShaderSource("");
    handler->set_delegate(nullptr);
}

void QKGSAShaderProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    if (auto model = iModel.lock()) model->exitModal(true);
}

bool QKGSAShaderProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>&,
                                   const std::shared_ptr<aeris::BitmapData>&, const std::optional<aeris::Rectangle>&,
                                   const std::vector<aeris::Value>&) {
    // Does no work on the bitmaps: the result is made on the GPU, through applyGPUFilter when
    // Apply comes in.
    return false;
}

std::string QKGSAShaderProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply=Apply") + " " +
           neb::NEBLocale::getStringForKey(iLabel);
}

bool QKGSAShaderProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Parameters come first, so one whose name equals a selector below would receive that message
    // instead.
    if (setParamFromMessage(message)) return true;
    const std::string& selector = message->get_selector();
    auto model = iModel.lock();
    auto self = sharedAs<QKGSAShaderProcessor>();
    if (selector == app::QKBaseTumulusHandler::GSA_SHADER_SETPARAMS_SELECTOR) {
        setParamsToShader(get_module());
        return true;
    }
    if (selector == app::QKBaseTumulusHandler::GSA_SHADER_INIT_SELECTOR) {
        setConstantsToShader(get_module());
        return true;
    }
    if (::ui::routePanelMessage(
            message, [&](const auto& module) { setupPanel(module); }, [&](const auto& module) { closePanel(module); }))
        return true;
    if (selector == SELECTOR_APPLY || selector == "ApplyFilter") {
        // The manager must run before the release, which empties the shader source that the effect
        // is drawn with. Without a manager or model nothing is applied, but the panel still
        // closes.
        if (auto manager = iProcessorManager.lock(); manager && model) manager->applyGPUFilter(model, self);
        releaseCompositor();
        QKPanelImageProcessor::endUI();
        return true;
    }
    if (selector == SELECTOR_CANCEL || selector == "CancelFilter") {
        // Same order as for Apply: the manager cancels while this processor still holds the
        // compositor.
        if (auto manager = iProcessorManager.lock(); manager && model) manager->cancelGPUFilter(*model, self);
        releaseCompositor();
        QKPanelImageProcessor::endUI();
        return true;
    }
    if (selector == "ResetFilter") {
        resetShaderParams(get_module());
        return true;
    }
    return QKPanelImageProcessor::controlMessage(message);
}

}  // namespace editor::processor
