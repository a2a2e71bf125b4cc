/*
 * Lets the user edit a gradient's stops on a bar: a press finds or inserts a stop, moves change
 * the live list, and the release turns the result into one processor call. The stop list lives in
 * the processor, which is held weakly and fetched again for each action. updateStops pairs stops
 * with clips, and refreshGraphics paints the bar on the same scale. The colour and opacity panels
 * report back through controlMessage, which changes the selected stop.
 */
#include "editor/ui/QKGradientEditorView.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKGradientProcessor.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColorModule.h"
#include "ui/QKContainerView.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelArt.h"
#include "ui/QKPanelModule.h"
#include "utils/QKUtils.h"

namespace editor::ui {

using aeris::Point;
using processor::QKGradientProcessor;

namespace {

// Rounds to the nearest whole percent: 0.456 gives 45.6, plus 0.5 is 46.1, and the floor is 46. No
// percent sign is added.
std::string percentOf(double alpha) { return std::to_string(static_cast<long>(std::floor(alpha * 100 + 0.5))); }

std::shared_ptr<::ui::QKPanelModelInterface> panelModelOf(const QKGradientProcessor& processor) {
    auto model = processor.get_model();
    auto container = model ? std::dynamic_pointer_cast<::ui::QKContainerView>(model->containerView()) : nullptr;
    return container ? container->get_model() : nullptr;
}

}  // namespace

QKGradientEditorView::QKGradientEditorView()
    : iBarSprite(std::make_shared<aeris::Sprite>()), iClipSprite(std::make_shared<aeris::Sprite>()) {
    // The bar is added first so that the stop clips are drawn over it.
    iDrawContainer->addChild(iBarSprite);
    iDrawContainer->addChild(iClipSprite);
}

// The margin equals the hit radius of getStopForPos, so a stop at position 0 or 1 keeps its full
// touch range inside the view.
double QKGradientEditorView::margin() { return utils::QKUtils::touchDistance(); }

std::shared_ptr<aeris::MovieClip> QKGradientEditorView::stopClip(std::size_t i) const {
    return i < iClipOfStop.size() ? iClipOfStop[i].second : nullptr;
}

// Selects the first stop before updateStops runs, because the clips take their highlight from
// iSelectedStop. An empty list or a null processor leaves nothing selected.
void QKGradientEditorView::setup(const std::shared_ptr<QKGradientProcessor>& processor) {
    iProcessor = processor;
    iSelectedStop = processor && !processor->get_stopList().empty() ? processor->get_stopList().front() : nullptr;
    updateStops();
}

void QKGradientEditorView::setupWithProcessor(const neb::NEBObjectPtr& processor) {
    setup(std::dynamic_pointer_cast<QKGradientProcessor>(processor));
}

// Maps 0..1 onto the width between the margins. With a width of 320 and a margin of 20 the room is
// 280, so 0.5 lands at 20 + 140 = 160.
double QKGradientEditorView::stopPosToViewPos(double p) const { return margin() + (iWidth - 2 * margin()) * p; }

// The inverse of stopPosToViewPos, clamped to 0..1: with the same numbers x = 90 gives 70 / 280 =
// 0.25 and x = 5 gives 0. The room check keeps the division from a zero or negative width.
double QKGradientEditorView::viewPosToStopPos(double x) const {
    const double room = iWidth - 2 * margin();
    if (!(room > 0)) return 0;
    return std::max(0.0, std::min(1.0, (x - margin()) / room));
}

// Takes the first stop in list order that lies within the touch distance. Null means the place is
// free, which startMouseTracking answers by inserting a stop.
QKGradientEditorView::StopPtr QKGradientEditorView::getStopForPos(double x) const {
    auto processor = get_processor();
    if (!processor) return nullptr;
    for (const auto& stop : processor->get_stopList())
        if (std::abs(x - stopPosToViewPos(stop->position)) < utils::QKUtils::touchDistance()) return stop;
    return nullptr;
}

// Matches clips to stops by list index, so a clip can stand for a different stop after a sort or a
// removal. That is why position, highlight and swatch are all set again for each clip.
void QKGradientEditorView::updateStops() {
    auto processor = get_processor();
    if (!processor) return;
    auto& stops = processor->get_stopList();
    // The pool only grows and its clips are reused. If a clip cannot be loaded, the return comes
    // before anything is removed, so the clips on show stay.
    while (iStopClips.size() < stops.size()) {
        auto clip = ::ui::loadPanelClip(STOP_CLIP);
        if (!clip) return;
        clip->setCacheAsBitmap(true);
        iStopClips.push_back(clip);
    }
    iClipSprite->removeChildren();
    iClipOfStop.clear();
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const auto& stop = stops[i];
        const auto& clip = iStopClips[i];
        iClipOfStop.emplace_back(stop, clip);
        if (auto back = clip->getChildByName("back")) back->setVisible(stop != iSelectedStop);
        if (auto back = clip->getChildByName("backH")) back->setVisible(stop == iSelectedStop);
        clip->setX(stopPosToViewPos(stop->position));
        clip->setY(STOP_YPOS);
        if (auto layer = std::dynamic_pointer_cast<aeris::Sprite>(clip->getChildByName("layer"))) {
            auto& g = layer->graphics();
            g.clear();
            g.lineStyle();
            // The checker goes under the swatch so that a stop with alpha below 1 lets it show
            // through. In alpha mode the swatches share ALPHA_COLOR and differ only in alpha.
            utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
            g.drawCircle(17, 17, 11);
            g.endFill();
            g.beginFill(processor->get_isAlpha() ? QKGradientProcessor::ALPHA_COLOR : stop->color, stop->alpha);
            g.drawCircle(17, 17, 11);
            g.endFill();
        }
        iClipSprite->addChild(clip);
    }
}

// Stops are compared by pointer. If the selected one has left the list, the first takes over; an
// empty list leaves the selection as it is. Nothing is redrawn here.
void QKGradientEditorView::fixSelection() {
    auto processor = get_processor();
    if (!processor) return;
    const auto& stops = processor->get_stopList();
    if (!stops.empty() && std::find(stops.begin(), stops.end(), iSelectedStop) == stops.end())
        iSelectedStop = stops.front();
}

void QKGradientEditorView::updateStopSelection() {
    for (const auto& [stop, clip] : iClipOfStop) {
        if (auto back = clip->getChildByName("back")) back->setVisible(stop != iSelectedStop);
        if (auto back = clip->getChildByName("backH")) back->setVisible(stop == iSelectedStop);
    }
}

void QKGradientEditorView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    auto processor = get_processor();
    if (!processor) return;
    auto& g = iBarSprite->graphics();
    // Clearing comes before the room check so that a view that has become too narrow loses its old
    // bar.
    g.clear();
    const double M = margin(), room = iWidth - 2 * M;
    if (!(room > 0)) return;
    g.lineStyle();
    g.beginFill(0x000000, 0.2);
    g.drawRoundRect(M - 2, -2, room + 4, BAR_HEIGHT + 4, 4, 4);
    g.endFill();
    utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
    g.drawRoundRect(M, 0, room, BAR_HEIGHT, 3, 3);
    g.endFill();
    // The gradient rectangle spans the same M to M + room as stopPosToViewPos, so each colour
    // lines up with its stop's clip.
    processor->beginGradientRectFill(g, aeris::Rectangle(M, 0, room, BAR_HEIGHT));
    g.drawRoundRect(M, 0, room, BAR_HEIGHT, 3, 3);
    g.endFill();
}

void QKGradientEditorView::startMouseTracking(const Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    auto processor = get_processor();
    if (!processor) return;
    iTrackInsert = false;
    iTrackInside = true;
    // An existing stop may be dragged out only if at least two remain: with 3 stops it may go,
    // with 2 it stays.
    iTrackAllowRemove = processor->get_stopList().size() > 2;
    iMaxDelta = 0;
    // Kept before the selection changes, so that endMouseTracking can recognise a tap on the stop
    // that was already selected.
    iLastSelectedStop = iSelectedStop;
    iTrackedStop = getStopForPos(point.x);
    if (!iTrackedStop) {
        // A new stop goes into the live list at once so that it can be dragged like an existing
        // one. It may be dragged out again, since that just restores the count from before the
        // press.
        iTrackedStop = processor->createStopForPosition(viewPosToStopPos(point.x));
        iTrackInsert = true;
        iTrackAllowRemove = true;
        processor->insertStop(iTrackedStop);
        iSelectedStop = iTrackedStop;
        updateStops();
    } else if (iTrackedStop != iSelectedStop) {
        iSelectedStop = iTrackedStop;
        updateStops();
        showSelectedStop();
    }
    iOldStopPos = iTrackedStop->position;
}

void QKGradientEditorView::currentMouseTracking(const Point& start, const Point& current, const Point&, bool,
                                                const std::shared_ptr<neb::NEBEventMessage>&) {
    auto processor = get_processor();
    if (!processor || !iTrackedStop) return;
    iTrackedStop->position = viewPosToStopPos(current.x);
    // Above the view means y below 0. A stop that may not be removed counts as inside wherever the
    // finger is.
    const bool inside = current.y >= 0 || !iTrackAllowRemove;
    if (inside != iTrackInside) {
        if (inside)
            processor->insertStop(iTrackedStop);
        else
            processor->removeStop(iTrackedStop);
        iTrackInside = inside;
    }
    // Keeps the largest sideways distance and not the latest, so a drag that returns to its start
    // is no tap.
    iMaxDelta = std::max(std::abs(current.x - start.x), iMaxDelta);
    // The new position can carry the stop past a neighbour, so the list is sorted before
    // updateStops pairs clips with it by index.
    processor->sortStops();
    updateStops();
    refreshGraphics(REFRESH_ALL);
}

// Takes back the live edits of the drag and then hands the result to the processor in one call, so
// that this call starts from the list as it was before the press. A new stop released outside has
// already left the list and needs no call.
void QKGradientEditorView::endMouseTracking(const Point&, const Point&, const Point&,
                                            const std::shared_ptr<neb::NEBEventMessage>&) {
    auto processor = get_processor();
    if (!processor || !iTrackedStop) return;
    auto self = sharedAs<QKGradientEditorView>();
    if (iTrackInside && iTrackInsert) {
        processor->removeStop(iTrackedStop);
        processor->insertStopUser(iTrackedStop);
    } else if (iTrackInside) {
        const double newPos = iTrackedStop->position;
        iTrackedStop->position = iOldStopPos;
        // A move from 0.2 to 0.6 is put back to 0.2 and then sent with newPos = 0.6. At a travel
        // of 8 or less the old position stays and the clips are redrawn.
        if (iMaxDelta > MOVE_SLOP)
            processor->changeStop(iTrackedStop, iTrackedStop->color, iTrackedStop->alpha, newPos);
        else
            updateStops();
    } else if (iTrackInsert) {
        const auto& stops = processor->get_stopList();
        iSelectedStop = stops.empty() ? nullptr : stops.front();
        updateStops();
    } else {
        processor->insertStop(iTrackedStop);
        iTrackedStop->position = iOldStopPos;
        processor->removeStopUser(iTrackedStop);
    }
    refreshGraphics(REFRESH_ALL);
    // Only a travel under 8 counts as a tap. At exactly 8 an existing stop neither moves nor opens
    // a panel.
    if (!(iMaxDelta < MOVE_SLOP)) return;
    if (iColorModule || iOpacityModule) {
        // With a panel open, a tap on the stop selected before the press closes it. A tap that
        // selects another stop, or inserts one, keeps the panel open and shows that stop's values.
        if (iLastSelectedStop == iSelectedStop) {
            ::ui::QKPanelModule::closeChildren(panelModelOf(*processor), processor->get_module());
            iColorModule = nullptr;
            iOpacityModule = nullptr;
        } else {
            showSelectedStop();
        }
        return;
    }
    const bool alpha = processor->get_isAlpha();
    auto opened = ::ui::QKPanelModule::openPanel(
        panelModelOf(*processor), processor->get_module(), alpha ? "opacityPanelModule" : "colorPanelModule", self,
        ::ui::QKBasePanelModule::POSITION_MODE_BOTTOM, nullptr, alpha ? "opacityPanel" : "colorPanel", 0);
    if (alpha)
        iOpacityModule = opened;
    else
        iColorModule = std::dynamic_pointer_cast<::ui::QKColorModule>(opened);
}

neb::NEBObjectPtr QKGradientEditorView::opacityObject(const char* name) const {
    auto refs = iOpacityModule ? iOpacityModule->get_refDispatcher() : nullptr;
    return refs ? refs->getReference(aeris::Value(std::string(name))) : nullptr;
}

void QKGradientEditorView::showFieldText(const std::string& text) {
    auto object = opacityObject("valueField");
    if (auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(object)) field->set_text(text);
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(object)) view->refreshGraphics("text");
}

void QKGradientEditorView::showOpacity(double alpha) {
    showFieldText(percentOf(alpha));
    if (auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(opacityObject("valueSlider"))) {
        slider->set_sliderValue(alpha);
        slider->refreshGraphics();
    }
}

void QKGradientEditorView::showSelectedStop() {
    if (!iSelectedStop) return;
    if (iColorModule) {
        iColorModule->setAlpha(iSelectedStop->alpha);
        iColorModule->setRGBCompColor(iSelectedStop->color, true);
    }
    if (iOpacityModule) showOpacity(iSelectedStop->alpha);
}

// Fills the panel with the selected stop's values and makes this view the receiver of its
// messages. Without a selection the panel is left alone.
void QKGradientEditorView::setupPanel(const std::shared_ptr<::ui::QKPanelModule>& module) {
    if (!module || !iSelectedStop) return;
    if (module->get_refID() == "colorPanel") {
        if (auto color = std::dynamic_pointer_cast<::ui::QKColorModule>(module)) {
            iColorModule = color;
            color->set_controlTarget(sharedAs<neb::NEBObject>());
            color->enableAlpha(true);
            color->setAlpha(iSelectedStop->alpha);
            color->setInitialColor(iSelectedStop->color);
            color->setRGBCompColor(iSelectedStop->color, true);
        }
    }
    if (module->get_refID() == "opacityPanel") {
        // Stored before the controls are looked up, because opacityObject goes through
        // iOpacityModule.
        iOpacityModule = module;
        auto processor = get_processor();
        auto model = processor ? processor->get_model() : nullptr;
        if (auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(opacityObject("valueField"));
            field && model)
            field->set_containerView(std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()));
        if (auto refs = module->get_refDispatcher()) refs->set_delegate(sharedAs<neb::NEBObject>());
        if (auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(opacityObject("valueSlider"))) {
            // The slider holds this function, so it gets a weak pointer that does not keep the
            // view alive; once the view is gone the call draws nothing.
            std::weak_ptr<QKGradientEditorView> weak = sharedAs<QKGradientEditorView>();
            slider->set_backDrawFunction([weak](const std::shared_ptr<neb::NEBSlider>& s,
                                                const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& r) {
                if (auto self = weak.lock()) self->drawAlphaSliderBackground(s, sprite, r);
            });
        }
        showOpacity(iSelectedStop->alpha);
    }
}

void QKGradientEditorView::closePanel(const std::shared_ptr<::ui::QKPanelModule>& module) {
    if (!module) return;
    if (module->get_refID() == "colorPanel") iColorModule = nullptr;
    if (module->get_refID() == "opacityPanel") iOpacityModule = nullptr;
}

void QKGradientEditorView::drawAlphaSliderBackground(const std::shared_ptr<neb::NEBSlider>&,
                                                     const std::shared_ptr<aeris::Sprite>& sprite,
                                                     const aeris::Rectangle& rect) const {
    if (!sprite) return;
    auto& g = sprite->graphics();
    g.clear();
    g.lineStyle();
    utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
    g.drawRoundRect(rect.x, rect.y, rect.width, rect.height, 6, 6);
    g.endFill();
    aeris::Matrix box;
    box.createGradientBox(rect.width, rect.height, 0, 0, 0);
    // The same colour stands at both ends with alpha 0 and 1, so the fill goes from the bare
    // checker to solid.
    g.beginGradientFill("linear", {QKGradientProcessor::ALPHA_COLOR, QKGradientProcessor::ALPHA_COLOR}, {0, 1}, {0, 255},
                        box);
    g.drawRoundRect(rect.x, rect.y, rect.width, rect.height, 6, 6);
    g.endFill();
}

// True means the message was dealt with, even if a missing processor, panel or stop meant that
// nothing changed. Other selectors go to the base class.
bool QKGradientEditorView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto processor = get_processor();
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(std::dynamic_pointer_cast<::ui::QKPanelModule>(message->get_sender()));
        return true;
    }
    if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel(std::dynamic_pointer_cast<::ui::QKPanelModule>(message->get_sender()));
        return true;
    }
    if (selector == ::ui::QKColorModule::COLOR_CHANGED_FINAL_SELECTOR) {
        if (processor && iColorModule && iSelectedStop)
            processor->changeStop(iSelectedStop, iColorModule->getRGBCompColor(), iColorModule->get_alpha(),
                                  iSelectedStop->position);
        return true;
    }
    if (selector == "sliderChangeEnd") {
        // A test message is answered with true but must not change the stop.
        if (message->get_isTestMessage()) return true;
        auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(opacityObject("valueSlider"));
        if (!slider || !processor || !iSelectedStop) return true;
        const double v = slider->get_sliderValue();
        showFieldText(percentOf(v));
        processor->changeStop(iSelectedStop, 0xFFFFFF, v, iSelectedStop->position);
        return true;
    }
    if (selector == "alphaText") {
        auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(opacityObject("valueField"));
        if (!field || !processor || !iSelectedStop) return true;
        const double typed = neb::NEBLocale::parseFloat(field->get_text());
        // The check has to come before the clamp: std::min(1.0, NaN) returns 1.0, so a NaN would
        // turn into full opacity.
        if (!std::isfinite(typed)) {
            // No number: the field shows the stop's opacity again.
            showOpacity(iSelectedStop->alpha);
            return true;
        }
        // The field holds percent: 35 becomes 0.35, 150 is cut to 1 and -5 to 0.
        const double v = std::max(0.0, std::min(1.0, typed / 100));
        if (auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(opacityObject("valueSlider"))) {
            slider->set_sliderValue(v);
            slider->refreshGraphics();
        }
        processor->changeStop(iSelectedStop, 0xFFFFFF, v, iSelectedStop->position);
        return true;
    }
    return neb::NEBView::controlMessage(message);
}

}  // namespace editor::ui
