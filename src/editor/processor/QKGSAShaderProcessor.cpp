#include "editor/processor/QKGSAShaderProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "editor/app/QKBaseTumulusHandler.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKAngleControl.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKNumberField.h"

namespace editor::processor {

namespace {

app::QKBaseTumulusHandler& compositor() { return *app::QKBaseTumulusHandler::get_instance(); }

template <class T>
std::shared_ptr<T> control(const std::shared_ptr<ui::QKBasePanelModule>& module, const std::string& name) {
    auto dispatcher = module ? module->get_refDispatcher() : nullptr;
    return dispatcher ? std::dynamic_pointer_cast<T>(dispatcher->getReference(aeris::Value(name))) : nullptr;
}

std::string format(const QKShaderParam& p, double v) {
    return neb::NEBLocale::formatFloat(v * p.numFactor, static_cast<std::uint32_t>(std::max(0.0, p.numPrecision)));
}

double parse(const QKShaderParam& p, const std::string& text) {
    return neb::NEBLocale::parseFloat(text) / (p.numFactor == 0 ? 1 : p.numFactor);
}

// The number field of a slider or dial: its text, range and digits from the parameter.
void fillField(const QKShaderParam& p, ui::QKNumberField& field, const std::shared_ptr<app::QKModel>& model,
               double low, double high) {
    if (model) field.set_containerView(std::dynamic_pointer_cast<ui::QKBaseContainerView>(model->containerView()));
    field.set_text(format(p, p.value.value_or(0)));
    field.set_minValue(low * p.numFactor);
    field.set_maxValue(high * p.numFactor);
    field.set_clampDigits(static_cast<int>(p.numPrecision));
    field.clamp();
    field.refreshGraphics();
}

}  // namespace

QKGSAShaderProcessor::QKGSAShaderProcessor() { iWantsTouch = true; }

void QKGSAShaderProcessor::readXML() {
    QKPanelImageProcessor::readXML();
    if (auto v = iXML.attributeIfPresent("shaderID")) iShaderID = *v;
    if (auto v = iXML.attributeIfPresent("previewImage")) iPreviewImageID = *v;
    if (auto v = iXML.attributeIfPresent("moduleID")) iModuleID = *v;
}

QKShaderRecordPtr QKGSAShaderProcessor::record() const {
    auto shaders = QKShaderManager::instance();
    return shaders ? shaders->getShaderObjectForName(iShaderID) : nullptr;
}

std::string QKGSAShaderProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply=Apply") + " " +
           neb::NEBLocale::getStringForKey(iLabel);
}

void QKGSAShaderProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                   const std::shared_ptr<ui::QKBasePanelModule>&) {
    iModel = model;
    if (!model) return;
    auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model->containerView());
    if (container && !iModuleID.empty())
        container->openPanel(nullptr, iModuleID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                             ui::QKBasePanelModule::POSITION_MODE_BOTTOM, nullptr, true, "shaderProcessorModule", 0,
                             200);
}

std::vector<double> QKGSAShaderProcessor::registerValues(const QKShaderParam& p) {
    const double v = p.value.value_or(0);
    const auto c = static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
    const double r = ((c >> 16) & 255) / 255.0, g = ((c >> 8) & 255) / 255.0, b = (c & 255) / 255.0;
    if (p.type == "number" || p.type == "angle") return {v, 0, 0, 0};
    if (p.type == "color") return {r, g, b, 0};
    if (p.type == "coloralpha") {
        const double a = (c >> 24) / 255.0;
        return {std::min(r, a), std::min(g, a), std::min(b, a), a};
    }
    return {};
}

void QKGSAShaderProcessor::setConstantsToShader() {
    auto r = record();
    if (!r) return;
    for (const QKShaderConstant& k : r->constants) {
        std::vector<double> values;
        for (const std::string& text : k.values) values.push_back(std::strtod(text.c_str(), nullptr));
        // Whole registers: a short last one is filled with zeros.
        while (values.empty() || values.size() % 4 != 0) values.push_back(0);
        compositor().setGPUParam(values, static_cast<int>(k.offset));
    }
}

void QKGSAShaderProcessor::setArrayParamsToShader(std::size_t count) {
    auto r = record();
    if (!r) return;
    const int first = static_cast<int>(r->constants.size());
    for (std::size_t i = 0; i < std::min(count, r->params.size()); ++i) {
        std::vector<double> values = registerValues(*r->params[i]);
        if (!values.empty()) compositor().setGPUParam(values, first + static_cast<int>(i));
    }
}

void QKGSAShaderProcessor::setParamsToShader() {
    if (auto r = record()) setArrayParamsToShader(r->params.size());
}

void QKGSAShaderProcessor::previewShader() { compositor().set_renderTextureDirty(true); }

void QKGSAShaderProcessor::setParamsToUI(const std::shared_ptr<ui::QKBasePanelModule>& module) {
    auto r = record();
    if (!r) return;
    auto model = iModel.lock();
    for (const QKShaderParamPtr& param : r->params) {
        const QKShaderParam& p = *param;
        auto field = control<ui::QKNumberField>(module, p.varname + "Text");
        if (p.type == "number") {
            auto slider = control<neb::NEBSlider>(module, p.varname);
            if (!slider) continue;
            slider->set_minValue(p.minValue.value_or(0));
            slider->set_maxValue(p.maxValue.value_or(1));
            slider->set_sliderValue(p.value.value_or(0));
            slider->refreshGraphics();
            if (field) {
                if (p.numFactor == 1) field->set_unitString("");
                fillField(p, *field, model, slider->get_minValue(), slider->get_maxValue());
            }
        } else if (p.type == "angle") {
            auto dial = control<ui::QKAngleControl>(module, p.varname);
            if (!dial) continue;
            dial->set_angle(p.value.value_or(0));
            dial->refreshGraphics();
            if (field) fillField(p, *field, model, dial->get_minAngle(), dial->get_maxAngle());
        } else if (p.type == "color" || p.type == "coloralpha") {
            auto well = control<neb::NEBColorField>(module, p.varname);
            if (!well) continue;
            const auto c = static_cast<std::uint32_t>(static_cast<std::int64_t>(p.value.value_or(0)));
            well->set_colorValue(static_cast<std::int32_t>(p.type == "color" ? c : c & 0xFFFFFF));
            if (p.type == "coloralpha") well->set_alphaValue((c >> 24) / 255.0);
            well->refreshGraphics();
        }
    }
}

bool QKGSAShaderProcessor::setParamFromMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto r = record();
    if (!r) return false;
    const std::string& s = message->get_selector();
    auto module = get_module();
    for (const QKShaderParamPtr& param : r->params) {
        QKShaderParam& p = *param;
        const bool made = s == p.varname, typed = s == p.varname + "Text", live = s == p.varname + "Live";
        if (!made && !typed && !live) continue;
        auto field = control<ui::QKNumberField>(module, p.varname + "Text");
        auto showValue = [&] {
            if (!field) return;
            field->set_text(format(p, p.value.value_or(0)));
            field->refreshGraphics();
        };
        if (p.type == "number") {
            auto slider = control<neb::NEBSlider>(module, p.varname);
            if (typed && field) {
                p.value = parse(p, field->get_text());
                if (slider) {
                    slider->set_sliderValue(*p.value);
                    slider->refreshGraphics();
                }
                previewShader();
            } else if (!typed && slider) {
                p.value = slider->get_sliderValue();
                showValue();
                if (live) previewShader();
            }
        } else if (p.type == "angle") {
            auto dial = control<ui::QKAngleControl>(module, p.varname);
            if (typed && field) {
                p.value = parse(p, field->get_text());
                if (dial) {
                    dial->set_angle(*p.value);
                    dial->refreshGraphics();
                }
                previewShader();
            } else if (!typed && dial) {
                p.value = dial->get_angle();
                showValue();
                if (live || message->get_controlState() == neb::NEBControlMessage::STATE_COMMIT) previewShader();
            }
        } else if ((p.type == "color" || p.type == "coloralpha") && made) {
            if (auto well = control<neb::NEBColorField>(module, p.varname)) {
                auto c = static_cast<std::uint32_t>(well->get_colorValue());
                if (p.type == "coloralpha") c = (c & 0xFFFFFF) | static_cast<std::uint32_t>(well->get_alphaValue() * 255) << 24;
                p.value = static_cast<double>(c);
                previewShader();
            }
        }
        return true;
    }
    return false;
}

void QKGSAShaderProcessor::resetShaderParams(const std::shared_ptr<ui::QKBasePanelModule>& module) {
    if (auto r = record())
        for (const QKShaderParamPtr& p : r->params) p->value = p->defaultValue;
    setParamsToUI(module);
    previewShader();
}

void QKGSAShaderProcessor::setupPanel(const std::shared_ptr<ui::QKBasePanelModule>& module) {
    auto self = sharedAs<neb::NEBMessageHandler>();
    compositor().set_delegate(self);
    setParamsToUI(module);
    iModule = module;
    if (auto dispatcher = module ? module->get_refDispatcher() : nullptr) dispatcher->set_delegate(self);
    auto r = record();
    compositor().setShaderSource(r ? r->fragmentSource : "");
    if (auto model = iModel.lock()) model->startModal(false, "none");
}

void QKGSAShaderProcessor::closePanel() {
    if (auto model = iModel.lock()) model->exitModal(true);
}

bool QKGSAShaderProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (setParamFromMessage(message)) return true;
    const std::string& selector = message->get_selector();
    auto model = iModel.lock();
    auto self = sharedAs<QKGSAShaderProcessor>();
    if (selector == app::QKBaseTumulusHandler::GSA_SHADER_SETPARAMS_SELECTOR) {
        setParamsToShader();
        return true;
    }
    if (selector == app::QKBaseTumulusHandler::GSA_SHADER_INIT_SELECTOR) {
        setConstantsToShader();
        return true;
    }
    if (selector == ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(std::dynamic_pointer_cast<ui::QKBasePanelModule>(message->get_sender()));
        return true;
    }
    if (selector == ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel();
        return true;
    }
    if (selector == SELECTOR_APPLY || selector == "ApplyFilter") {
        if (auto manager = iProcessorManager.lock()) manager->applyGPUFilter(model, self);
        endUI();
        return true;
    }
    if (selector == SELECTOR_CANCEL || selector == "CancelFilter") {
        if (auto manager = iProcessorManager.lock(); manager && model) manager->cancelGPUFilter(*model, self);
        endUI();
        return true;
    }
    if (selector == "ResetFilter") {
        resetShaderParams(get_module());
        return true;
    }
    return QKPanelImageProcessor::controlMessage(message);
}

}  // namespace editor::processor
