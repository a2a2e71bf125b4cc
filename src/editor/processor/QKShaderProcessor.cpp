/*
 * Runs one library shader as an image effect, with a live preview and three ways to compute
 * pixels. While the panel is open, setupPanel creates the context and filter, parameter messages
 * change the record's values, previewShader queues a run in the background and onAsyncComplete
 * copies its pixels into the working bitmap. Applying closes that session and then works through
 * startTilingProcess, processTile and endTilingProcess; process does the whole image in one
 * blocking call. The paths share the engine's one filter, so a session must have ended before
 * another path creates its own.
 */
#include "editor/processor/QKShaderProcessor.h"

#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarItem.h"
#include "ui/QKControlBarView.h"
#include "ui/QKImagePreviewInterface.h"
#include "ui/QKPanelMessageRoute.h"

namespace editor::processor {

namespace {

using extension::QKGL;

std::shared_ptr<extension::QKExtensionWrapper> facade() { return extension::QKExtensionWrapper::get_instance(); }

void logLine(const std::string& text) { QKProcessorHost::instance()->debugStr(text); }

// Parameters of a type that the library doesn't know have no value and count as 0 here.
double valueOf(const QKShaderParam& p) { return p.value.value_or(0); }

// Null as long as no shader manager has been built, so callers test it.
std::shared_ptr<QKShaderManager> library() { return QKShaderManager::instance(); }

// Looks up a part of the panel by its reference name. A missing module or dispatcher gives null,
// like an unknown name, so callers need a single test.
std::shared_ptr<neb::NEBObject> reference(const std::shared_ptr<::ui::QKBasePanelModule>& module, const char* name) {
    auto dispatcher = module ? module->get_refDispatcher() : nullptr;
    return dispatcher ? dispatcher->getReference(aeris::Value(name)) : nullptr;
}

}  // namespace

QKShaderProcessor::QKShaderProcessor() {
    iNeedsTiling = true;
    iWantsTouch = true;
    iNeedsShrinkPreview = true;
}

QKShaderProcessor::~QKShaderProcessor() = default;

void QKShaderProcessor::readXML() {
    QKPanelImageProcessor::readXML();
    // An absent attribute leaves the member as it is. An empty iModuleID makes startUI open no
    // panel, and an empty iPreviewImageID makes setupPanel load no image.
    if (auto v = iXML.attributeIfPresent("shaderID")) iShaderID = *v;
    if (auto v = iXML.attributeIfPresent("previewImage")) iPreviewImageID = *v;
    if (auto v = iXML.attributeIfPresent("moduleID")) iModuleID = *v;
}

// Looked up afresh on each call and possibly null. The record belongs to the library: processors
// with the same shader id share its parameter values, and these outlast a closed panel.
QKShaderRecordPtr QKShaderProcessor::record() const {
    auto shaders = library();
    return shaders ? shaders->getShaderObjectForName(iShaderID) : nullptr;
}

// Splits a packed colour into parts from 0 to 1, in the order red, green, blue and, if wanted,
// alpha.
std::vector<double> QKShaderProcessor::colorComponents(double value, bool withAlpha) {
    // Goes through a 64-bit integer because a colour with alpha can exceed the signed 32-bit
    // range: 0x80FF4000 is 2164211712.
    const std::uint32_t v = std::uint32_t(std::int64_t(value));
    const double r = ((v >> 16) & 0xFF) / 255.0, g = ((v >> 8) & 0xFF) / 255.0, b = (v & 0xFF) / 255.0;
    if (!withAlpha) return {r, g, b};
    const double a = (v >> 24) / 255.0;
    // No colour part may exceed the alpha. 0x80FF4000 has alpha 128 / 255 = 0.502, so red drops
    // from 1 to 0.502, while green stays at 0.251 and blue at 0.
    return {std::min(r, a), std::min(g, a), std::min(b, a), a};
}

void QKShaderProcessor::computeBlurSize(const app::QKModel& model, double scale) {
    // Doubles each side from 1 until it covers the scaled document, giving the next power of two.
    // A 1500 x 1000 document at scale 0.5 needs 750 x 500 and gets 1024 x 512. A side of exactly
    // 1024 stays 1024.
    iBlurSize = aeris::Point(1, 1);
    while (iBlurSize.x < model.width() * scale) iBlurSize.x *= 2;
    while (iBlurSize.y < model.height() * scale) iBlurSize.y *= 2;
}

// ---- parameters ----

void QKShaderProcessor::setParamsToShader(extension::QKGLCommandSequence& seq, const std::string& phase) {
    // Callers pass through here twice for a run, once per phase. The values belong to the command
    // phase, and the final phase adds nothing here.
    if (phase != kPhaseCommands) return;
    auto r = record();
    if (!r) return;
    // Set for every shader, unlike the values below. It relies on computeBlurSize having run for
    // the current scale.
    seq.setParamFloatMulti("image_blursize", {iBlurSize.x, iBlurSize.y}, 2);
    // A shader marked as pixel-local doesn't depend on where a pixel lies, so it gets neither the
    // tile offset nor the scale.
    if (!r->pixelLocal) {
        seq.setParamFloatMulti("image_pixeloffsetscale", {iEffectOffset.x, iEffectOffset.y, iEffectScale, 0}, 4);
        auto model = iModel.lock();
        // The true document size is sent when a big document is processed at full size, where the
        // texture holds just a part of it.
        if (model && model->isBigMode() && !model->bigPreviewMode())
            seq.setParamFloatMulti("qk_uniform_imagesize", {double(model->width()), double(model->height())}, 2);
    }
    // Parameters of the other types, such as "bool" or "choice", are not sent to the shader.
    for (const auto& p : r->params) {
        // A value that counts in pixels must shrink with the preview. With doesScale set, 40 is
        // sent as 20 at a preview scale of 0.5 and as 40 when tiles are processed at scale 1.
        if (p->type == QKShaderManager::PROP_TYPE_NUMBER)
            seq.setParamFloat(p->varname, valueOf(*p) * (p->doesScale ? iEffectScale : 1));
        else if (p->type == QKShaderManager::PROP_TYPE_ANGLE)
            seq.setParamFloat(p->varname, valueOf(*p));
        else if (p->type == QKShaderManager::PROP_TYPE_COLOR)
            seq.setParamFloatMulti(p->varname, colorComponents(valueOf(*p), false), 3);
        else if (p->type == QKShaderManager::PROP_TYPE_COLORALPHA)
            seq.setParamFloatMulti(p->varname, colorComponents(valueOf(*p), true), 4);
    }
}

// Sends the values straight to the engine's current filter instead of recording them in a
// sequence, so the filter must already exist. The process method uses it.
void QKShaderProcessor::setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params) {
    auto r = record();
    if (!r || params.empty()) return;
    auto gl = facade();
    const std::size_t count = std::min(params.size(), r->params.size());
    for (std::size_t i = 0; i < count; ++i) {
        const QKShaderParam& p = *r->params[i];
        const double v = valueOf(p);
        // The value goes out unscaled, whatever doesScale says.
        if (p.type == QKShaderManager::PROP_TYPE_NUMBER) {
            // Zero means success. An error is logged and the loop goes on, so one rejected
            // variable doesn't hold back the others.
            if (int e = gl->setParamFloat(p.varname, v))
                logLine("shaderProcessor.setParamFloat(): " + std::to_string(e) + " " + p.varname + " " +
                    std::to_string(v));
        } else if (p.type == QKShaderManager::PROP_TYPE_ANGLE) {
            if (int e = gl->setParamFloat(p.varname, v)) logLine("setParamAngle(): " + std::to_string(e));
        } else if (p.type == QKShaderManager::PROP_TYPE_COLOR) {
            if (int e = gl->setParamFloatMulti(p.varname, colorComponents(v, false), 3))
                logLine("setParamColor(): " + std::to_string(e));
        } else if (p.type == QKShaderManager::PROP_TYPE_COLORALPHA) {
            if (int e = gl->setParamFloatMulti(p.varname, colorComponents(v, true), 4))
                logLine("setParamColorAlpha(): " + std::to_string(e));
        }
    }
}

// Matches the message's selector against the parameters' variable names. True means that the
// message was meant for a parameter and is used up, even if its type takes no value here.
bool QKShaderProcessor::setParamFromMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto r = record();
    if (!r) return false;
    const std::string& selector = message->get_selector();
    const aeris::Value data = message->get_data();
    for (const auto& p : r->params) {
        const bool number = p->type == QKShaderManager::PROP_TYPE_NUMBER || p->type == QKShaderManager::PROP_TYPE_ANGLE;
        if (selector == p->varname) {
            if (number) {
                p->value = data.get("value").asNumber();
            } else if (p->type == QKShaderManager::PROP_TYPE_COLOR) {
                p->value = data.get("color").asNumber();
            } else if (p->type == QKShaderManager::PROP_TYPE_COLORALPHA) {
                // The alpha is truncated: 0.5 gives 127.
                const std::uint32_t color = aeris::toUint32(data.get("color").asNumber()) & 0xFFFFFF;
                const std::uint32_t alpha = std::uint32_t(std::int64_t(data.get("alphaValue").asNumber() * 255)) & 0xFF;
                // Packs alpha above the colour, the layout that colorComponents takes apart:
                // 0xFF8000 with alpha 127 becomes 0x7FFF8000.
                p->value = double(color | (alpha << 24));
            } else {
                // Other types are matched but change nothing, so no preview is started for them.
                return true;
            }
            previewShader(get_module());
            return true;
        }
        // The "Live" form of a selector carries a value for numbers and angles. For other types it
        // is swallowed without effect.
        if (selector == p->varname + "Live") {
            if (!number) return true;
            p->value = data.get("value").asNumber();
            previewShader(get_module());
            return true;
        }
    }
    return false;
}

// Restores the values first, then the controls and then the preview, since both later steps read
// them from the record.
void QKShaderProcessor::resetShaderParams(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (auto r = record())
        for (const auto& p : r->params) p->value = p->defaultValue;
    setParamsToUI(module);
    previewShader(module);
}

void QKShaderProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (auto r = record()) addParamItems(module, *r);
}

void QKShaderProcessor::setParamsToUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    showParamItems(module);
}

// Adds one control for each parameter that has one. The values come from the shared record, so a
// reopened panel starts with the last settings.
void QKShaderProcessor::addParamItems(const std::shared_ptr<::ui::QKBasePanelModule>& module,
                                      const QKShaderRecord& record) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(reference(module, "controlBarView"));
    if (!bar) return;
    for (const auto& p : record.params) {
        const double v = valueOf(*p);
        aeris::Value values;
        std::string type;
        if (p->type == QKShaderManager::PROP_TYPE_NUMBER || p->type == QKShaderManager::PROP_TYPE_ANGLE) {
            type = p->type == QKShaderManager::PROP_TYPE_NUMBER ? ::ui::QKControlBarView::TYPE_SLIDER
                                                                : ::ui::QKControlBarView::TYPE_ANGLE;
            // The order is value, lowest and highest, with 0 for a missing limit.
            values = aeris::Value::array({v, p->minValue.value_or(0), p->maxValue.value_or(0)});
        } else if (p->type == QKShaderManager::PROP_TYPE_COLOR) {
            type = ::ui::QKControlBarView::TYPE_COLOR;
            values = aeris::Value::array({v});
        } else if (p->type == QKShaderManager::PROP_TYPE_COLORALPHA) {
            type = ::ui::QKControlBarView::TYPE_COLOR;
            const std::uint32_t c = std::uint32_t(std::int64_t(v));
            // The control takes colour and alpha apart: 0x80FF0000 becomes 0xFF0000 and 128 / 255
            // = 0.502. setParamFromMessage joins them again.
            values = aeris::Value::array({double(c & 0xFFFFFF), double(c >> 24) / 255});
        } else {
            // Types without a control are skipped, so positions in the bar can differ from
            // positions in the parameter list.
            continue;
        }
        // The parameter itself travels with its control. This lets showParamItems find it from the
        // item instead of by position.
        bar->addControl(aeris::Value(std::static_pointer_cast<aeris::Object>(p)), type, p->varname, p->label, nullptr,
                        values, 0);
    }
    bar->set_containerView(module->get_containerView());
    // The items' panels (the slider's HUD, the colour well) open over the effect's panel:
    // without its module the bar's panels would close it.
    bar->set_module(module);
}

// Writes the current values into the controls that are already there, including the finer slider
// settings that addParamItems doesn't pass.
void QKShaderProcessor::showParamItems(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(reference(module, "controlBarView"));
    if (!bar) return;
    const auto& items = bar->get_contolItemList();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Items that carry no shader parameter are left alone.
        auto p = items[i] ? items[i]->refObject.asObject<QKShaderParam>() : nullptr;
        if (!p) continue;
        const double v = valueOf(*p);
        aeris::Value values;
        if (p->type == QKShaderManager::PROP_TYPE_NUMBER) {
            // A factor of 100 marks a percentage, which gets the "%" sign and no decimals whatever
            // numPrecision says.
            const bool percent = p->numFactor == 100;
            values = aeris::Value::array({v, p->minValue.value_or(0), p->maxValue.value_or(0), p->stepSize,
                                          p->snapToZero, percent ? "%" : "", p->numFactor,
                                          percent ? 0.0 : p->numPrecision});
        } else if (p->type == QKShaderManager::PROP_TYPE_ANGLE) {
            values = aeris::Value::array({v, p->minValue.value_or(0), p->maxValue.value_or(0)});
        } else if (p->type == QKShaderManager::PROP_TYPE_COLOR) {
            values = aeris::Value::array({v});
        } else if (p->type == QKShaderManager::PROP_TYPE_COLORALPHA) {
            const std::uint32_t c = std::uint32_t(std::int64_t(v));
            values = aeris::Value::array({double(c & 0xFFFFFF), double(c >> 24) / 255});
        } else {
            continue;
        }
        // The index is that of the item in the bar, not of the parameter in the record.
        bar->setControlValues(int(i), values);
    }
    // One layout pass after the loop covers all the changed values.
    bar->calcLayout();
}

// ---- panel ----

void QKShaderProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                const std::shared_ptr<::ui::QKBasePanelModule>&) {
    // The margin may be not-a-number, and converting that to an integer is undefined, so it is
    // caught and taken as 0.
    if (auto r = record()) iTilingMargin = std::isnan(r->margin) ? 0 : int(r->margin);
    // Held weakly: the later methods lock it again and must cope with a document that has gone.
    iModel = model;
    if (!model) return;
    calcInvertSelection(*model);
    // Only the panel is requested here; the engine is set up later, when the panel's message
    // brings setupPanel into play.
    if (!iModuleID.empty())
        panelkit::openBottomPanel(model, iModuleID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                                  "shaderProcessorModule", true);
}

// Opens the preview session. The order counts: the context before the filter, the filter before
// its static textures, and all of them before the first preview.
void QKShaderProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!model) return;
    auto gl = facade();
    auto layer = model->layerManager()->currentLayer();
    // An error is logged and the set-up goes on, so the panel still opens.
    if (int e = gl->createContext()) logLine("createContext(): " + std::to_string(e));
    if (auto shaders = library()) shaders->createShaderFilter(iShaderID, layer->bitmapData(), 0);
    declareStaticTextures();
    // Must be set before previewShader at the end, which does nothing without an open session. It
    // also tells endFilterSession that there is something to take down.
    iSessionOpen = true;
    // The flag keeps a repeated set-up from adding a second listener, which would handle each
    // finished run twice.
    if (gl->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_GL) && !iListening) {
        if (auto context = gl->getExtensionContext(extension::QKExtensionWrapper::EXT_MODULE_GL)) {
            // Hands over a weak pointer, so this call doesn't pass on ownership of the processor.
            std::weak_ptr<QKShaderProcessor> self = sharedAs<QKShaderProcessor>();
            iStatusListener = context->addEventListener(aeris::StatusEvent::STATUS, self,
                                                        &QKShaderProcessor::onAsyncComplete);
            iListening = true;
        }
    }
    iModule = module;
    if (module) {
        // Controls are created before they are filled, as setParamsToUI works on the items it
        // finds in the bar.
        createParamUI(module);
        setParamsToUI(module);
        if (auto dispatcher = module->get_refDispatcher())
            dispatcher->set_delegate(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
        if (auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(reference(module, "controlBarView")))
            bar->set_firstItemAtStart(true);
        if (auto preview = std::dynamic_pointer_cast<::ui::QKImagePreviewInterface>(reference(module, "imageView"));
            preview && !iPreviewImageID.empty()) {
            preview->set_title(get_label());
            preview->loadImage(iPreviewImageID);
        }
    }
    model->startModal(false, "none");
    // Shows the effect with the current values at once, before any control is touched.
    previewShader(module);
}

// Takes the session down in reverse. It can be called more than once: applying, cancelling and
// cleanupModelData all come here, and the flag lets just the first call through.
void QKShaderProcessor::endFilterSession() {
    if (!iSessionOpen) return;
    iSessionOpen = false;
    auto gl = facade();
    // Waits for the background run before its filter and context are destroyed below. The session
    // flag is already cleared, so a late completion event is ignored.
    gl->asyncJoin();
    if (iListening) {
        if (auto context = gl->getExtensionContext(extension::QKExtensionWrapper::EXT_MODULE_GL))
            context->removeEventListener(iStatusListener);
        iListening = false;
    }
    cleanupInvertSelection();
    // The filter goes before the context it was created in.
    if (auto shaders = library()) shaders->destroyShaderFilter(iShaderID);
    gl->destroyContext();
}

void QKShaderProcessor::endUI() {
    facade()->asyncInterrupt();
    QKPanelImageProcessor::endUI();
}

void QKShaderProcessor::cleanupModelData() {
    // A preview still running would finish into a released document.
    endFilterSession();
    QKPanelImageProcessor::cleanupModelData();
}

std::string QKShaderProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply=Apply") + " " +
           neb::NEBLocale::getStringForKey(iLabel);
}

// Offers each message first to the shader's parameters, then to the panel and the effect's own
// commands, and lastly to the base class.
bool QKShaderProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Because parameters come first, a shader variable must not be named like one of the selectors
    // below: it would swallow that command.
    if (setParamFromMessage(message)) return true;
    const std::string& selector = message->get_selector();
    auto model = iModel.lock();
    auto self = sharedAs<QKShaderProcessor>();
    // Arrives after the filter was applied, when the maps and the modal state are no longer
    // needed. It is used up even if the document has gone.
    if (selector == QKImageProcessorManager::FILTER_APPLY_DONE_SELECTOR) {
        if (model) {
            disposeMaps(*model);
            model->exitModal(true);
        }
        return true;
    }
    if (::ui::routePanelMessage(
            message, [&](const auto& module) { setupPanel(module); }, [&](const auto& module) { closePanel(module); }))
        return true;
    if (selector == SELECTOR_APPLY || selector == "ApplyFilter") {
        // The preview session must end before the manager starts, since startTilingProcess creates
        // its own context and filter for the same engine.
        endFilterSession();
        if (auto manager = iProcessorManager.lock()) manager->applyFilter(model, self, false, false);
        endUI();
        return true;
    }
    if (selector == SELECTOR_CANCEL || selector == "CancelFilter") {
        // As when applying, the background run is stopped first, so it can't write into the
        // working bitmap after the cancel. Without a document just the session and the panel are
        // closed.
        endFilterSession();
        if (model) {
            disposeMaps(*model);
            model->exitModal(true);
            if (auto manager = iProcessorManager.lock()) manager->cancelFilter(*model, self);
        }
        endUI();
        return true;
    }
    // Resets the values and leaves the session open, so the user can go on from the defaults.
    if (selector == "ResetFilter") {
        resetShaderParams(get_module());
        return true;
    }
    return QKPanelImageProcessor::controlMessage(message);
}

// ---- GL runs ----

void QKShaderProcessor::previewShader(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    auto model = iModel.lock();
    // Parameter messages can arrive before set-up or after the session has ended; there is no
    // filter to run then.
    if (!model || !iSessionOpen) return;
    auto gl = facade();
    // Interrupts the old run before the new commands are built, so that the wait further down is
    // short while a slider is moving.
    gl->asyncInterrupt();
    extension::QKGLCommandSequence seq;
    iEffectOffset = aeris::Point(0, 0);
    // The preview works at a reduced scale for big documents, and the scaled parameters and the
    // blur size must both follow it.
    iEffectScale = model->bigPreviewScale();
    computeBlurSize(*model, iEffectScale);
    setParamsToShader(seq, kPhaseCommands);
    seq.clear(QKGL::kECGLClearModeAll);
    seq.draw();
    // Part of the sequence, so the pixels are fetched in the background and onAsyncComplete just
    // has to collect them.
    seq.getPixels();
    // The old run must have ended before a new one is handed over.
    gl->asyncJoin();
    setParamsToShader(seq, kPhaseFinal);
    // Returns without waiting for the result, which is announced by a status event.
    gl->asyncExecuteSequence(seq.sequence());
}

void QKShaderProcessor::onAsyncComplete(const std::shared_ptr<aeris::Event>& event) {
    auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(event);
    // The context reports other things by the same event type. Only a finished run with code "0"
    // has pixels to collect.
    if (!status || status->level() != "finished" || status->code() != "0") return;
    auto model = iModel.lock();
    // The event can come in after the session was closed or the document released.
    if (!model || !iSessionOpen) return;
    auto layers = model->layerManager();
    auto working = layers ? layers->workingBitmapData() : nullptr;
    if (!working) return;
    auto gl = facade();
    // An empty selection counts as none, so the effect then covers the whole layer.
    const bool selected = model->selection() && !model->selection()->empty();
    // Nothing between lock and unlock returns early, so the bitmap can't stay locked.
    working->lock();
    if (int e = gl->asyncReadPixels(working)) logLine("asyncReadPixels(): " + std::to_string(e));
    // With a selection, the result is blended with the layer's own pixels through the selection
    // mask.
    if (selected)
        gl->alphaBlend(layers->currentLayer()->bitmapData(), working, model->selection()->bitmapData(), std::nullopt,
                       nullptr, false);
    working->unlock();
}

// Prepares the full-size run. Returning false ends the apply before the first tile.
bool QKShaderProcessor::startTilingProcess(QKTilingInfo& tile) {
    auto gl = facade();
    if (int e = gl->createContext()) logLine("createContext(): " + std::to_string(e));
    // Tiles are processed at full size, so the scale and blur size left over from the preview have
    // to be replaced.
    iEffectScale = 1.0;
    if (tile.model) computeBlurSize(*tile.model, 1.0);
    auto shaders = library();
    // Without a filter every tile would be garbage: the apply ends instead.
    if (!shaders || !shaders->createShaderFilter(iShaderID, tile.sourceBitmap, 0)) {
        // Closes the context opened above, so a failed start leaves nothing for the caller to take
        // down.
        gl->destroyContext();
        return false;
    }
    declareStaticTextures();
    return true;
}

// Runs the filter on one piece of the source and writes the result to the same place in the
// working bitmap. False means that this tile wasn't written.
bool QKShaderProcessor::processTile(QKTilingInfo& tile) {
    auto gl = facade();
    extension::QKGLCommandSequence seq;
    // Tells the shader where the tile lies in the document, so that an effect which depends on
    // position joins up across tiles.
    iEffectOffset = aeris::Point(tile.sourceRect.x, tile.sourceRect.y);
    setParamsToShader(seq, kPhaseCommands);
    seq.clear(QKGL::kECGLClearModeAll);
    seq.draw();
    setParamsToShader(seq, kPhaseFinal);
    // Loads the tile into slot 0 before the sequence is executed. The extra sources in the other
    // slots stay as startTilingProcess left them.
    gl->updateTextureFromBitmapData(0, tile.sourceBitmap, tile.sourceRect, aeris::Point(0, 0));
    if (int e = gl->executeSequence(seq.sequence())) {
        logLine("cmdSequenceFailed!: err=" + std::to_string(e));
        return false;
    }
    auto model = tile.model;
    auto working = model ? model->layerManager()->workingBitmapData() : nullptr;
    if (!working) return false;
    const int m = tile.margin;
    const aeris::Rectangle& s = tile.sourceRect;
    // The overlap is dropped on inner sides and kept at the image's edge, where no neighbour would
    // fill it. With margin 20 and a source 3000 wide, a tile from 0 to 2008 writes 0 to 1988, and
    // one from 1968 to 3000 writes 1988 to 3000, so they meet without a gap.
    const double left = s.x == 0 ? 0 : m, top = s.y == 0 ? 0 : m;
    const double right = s.x + s.width == tile.sourceBitmap->width() ? 0 : m;
    const double bottom = s.y + s.height == tile.sourceBitmap->height() ? 0 : m;
    // The tile less its overlap goes straight into its place in the working bitmap.
    const aeris::Rectangle from(left, top, s.width - left - right, s.height - top - bottom);
    // The first point of the cut-out goes to the tile's origin plus the dropped border, which
    // keeps the pixels in place.
    if (int e = gl->readPixels(working, from, aeris::Point(s.x + left, s.y + top))) {
        logLine("readPixels(): " + std::to_string(e));
        return false;
    }
    return true;
}

// Counterpart of a successful startTilingProcess: first the filter with its source bitmaps, then
// the context.
void QKShaderProcessor::endTilingProcess(QKTilingInfo&) {
    if (auto shaders = library()) shaders->destroyShaderFilter(iShaderID);
    facade()->destroyContext();
}

// Filters the whole source into the target in one go, without tiles, session or background run. It
// returns when the work is done.
bool QKShaderProcessor::process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                                const std::shared_ptr<aeris::BitmapData>& target,
                                const std::optional<aeris::Rectangle>&, const std::vector<aeris::Value>&) {
    auto gl = facade();
    auto shaders = library();
    auto r = record();
    // Leaves before the maps and the context exist, so there is nothing to release yet.
    if (!shaders || !r) return false;
    setupMaps(model);
    if (int e = gl->createContext()) logLine("createContext(): " + std::to_string(e));
    bool done = shaders->createShaderFilter(iShaderID, source, 0);
    // A failed filter skips the work but not the clean-up below, which runs for success and
    // failure alike.
    if (done) {
        declareStaticTextures();
        setArrayParamsToShader(r->params);
        const int e = gl->applyFilter(target, 1, true);
        if (e) logLine("applyFilter(): " + std::to_string(e));
        // The result reflects the filter run itself; errors from single parameters are just
        // logged.
        done = e == QKGL::kECGLResultSuccess;
    }
    disposeMaps(model);
    shaders->destroyShaderFilter(iShaderID);
    gl->destroyContext();
    return done;
}

}  // namespace editor::processor
