/*
 * Lets the user choose a colour in two ways, told apart by how far the pointer moves while
 * pressed. A click opens the colour panel, or closes it if it is open; the panel then sends
 * control messages back, from which the field takes colour and alpha. A longer drag shows a strip
 * of five recent colours on the workspace, and the release picks one. The recent colours are class
 * state, not kept per field, and both ways end in report(), which tells the field's own target.
 */
#include "ui/QKColorField.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColorModule.h"
#include "ui/QKPanelModule.h"
#include "utils/QKDebugOutput.h"

namespace ui {

AERIS_ARTWORK_USES("colorSwatches", "swatch", "frame", "swatchSelect", "swatchContent");

namespace {

const aeris::ClassState::Entry kQKColorFieldState(&QKColorField::resetClassState);

std::shared_ptr<neb::NEBView> workspaceView() {
    auto application = neb::NEBApplicationInterface::get_instance();
    return application ? std::dynamic_pointer_cast<neb::NEBView>(application->get_workspace()) : nullptr;
}

}  // namespace

void QKColorField::defineClass() {
    neb::NEBClasses::registerClass("qkcolorfield",
                                   neb::NEBClass::define<QKColorField, neb::NEBColorField>("ui::QKColorField"));
}

// Filled on first use and again after resetClassState(). The length stays five, since later
// changes replace or swap entries, and the strip's height of 5 * h relies on that.
std::vector<std::int32_t>& QKColorField::get_swatchArray() {
    if (cSwatchArray.empty()) cSwatchArray = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    return cSwatchArray;
}

void QKColorField::resetClassState() { cSwatchArray.clear(); }

QKColorField::QKColorField() { get_swatchArray(); }

void QKColorField::recordColor(std::int32_t color) {
    auto& list = get_swatchArray();
    // A known colour keeps its place, which also keeps the list free of duplicates. A new one goes
    // to the front and the last drops out: recording 0x123456 in the default list pushes out
    // 0x0000FF.
    if (std::find(list.begin(), list.end(), color) != list.end()) return;
    list.pop_back();
    list.insert(list.begin(), color);
}

// Neither redraws nor updates an open panel; setColor does both.
void QKColorField::set_colorValue(std::int32_t color) {
    iColor = color;
    recordColor(color);
}

void QKColorField::postCreate() {
    NEBColorField::postCreate();
    if (iXML.hasAttribute("module"))
        iModule = std::dynamic_pointer_cast<QKPanelModule>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("module")));
}

void QKColorField::setColor(std::uint32_t color, double alpha) {
    iColor = static_cast<std::int32_t>(color);
    iAlpha = alpha;
    recordColor(iColor);
    if (auto panel = get_colorModule()) {
        // Alpha is stored even when the field does not support it, but the panel gets it only when
        // it does.
        if (iSupportsAlpha) panel->setAlpha(alpha);
        panel->setRGBCompColor(color, true);
    }
    refreshGraphics();
}

void QKColorField::setupPanel(const std::shared_ptr<QKColorModule>& panel) {
    if (!panel) return;
    iColorModule = panel;
    // Makes the field the receiver of the panel's control messages, which controlMessage hands to
    // takePanelColor.
    panel->set_controlTarget(sharedAs<neb::NEBObject>());
    panel->enableAlpha(iSupportsAlpha);
    if (iSupportsAlpha) panel->setAlpha(iAlpha);
    panel->setInitialColor(static_cast<std::uint32_t>(iColor));
    panel->setRGBCompColor(static_cast<std::uint32_t>(iColor), true);
    iDrawSelected = true;
    refreshGraphics();
}

void QKColorField::closePanel(const std::shared_ptr<QKColorModule>&) {
    iColorModule.reset();
    iDrawSelected = false;
    // The panel may close when the field has no theme data; the state is still reset then, but
    // nothing is redrawn.
    if (!get_themeData().isNullOrUndefined()) refreshGraphics();
}

void QKColorField::report() { sendMessage(false, neb::NEBControlMessage::STATE_NONE); }

// Colour and alpha are stored before report(), so a target that reads the field in its handler
// finds the new values.
void QKColorField::takePanelColor(const std::shared_ptr<QKColorModule>& panel) {
    iColor = static_cast<std::int32_t>(panel->getRGBCompColor());
    recordColor(iColor);
    if (iSupportsAlpha) iAlpha = panel->get_alpha();
    iColorTrackMode = false;
    refreshGraphics();
    report();
}

bool QKColorField::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto panel = std::dynamic_pointer_cast<QKColorModule>(message->get_sender());
    if (selector == QKBasePanelModule::SELECTOR_SETUP) {
        if (panel) setupPanel(panel);
        return true;
    }
    if (selector == QKBasePanelModule::SELECTOR_CLOSE) {
        // The panel may be null here if the sender is of another class; closePanel ignores its
        // argument and resets the field anyway.
        closePanel(panel);
        return true;
    }
    if (selector == QKColorModule::COLOR_CHANGED_SELECTOR || selector == QKColorModule::COLOR_CHANGED_FINAL_SELECTOR) {
        if (panel) takePanelColor(panel);
        return true;
    }
    return NEBColorField::controlMessage(message);
}

void QKColorField::drawSwatches(const std::shared_ptr<aeris::MovieClip>& clip, const aeris::Rectangle& rect) {
    aeris::Graphics& g = clip->graphics();
    g.clear();
    // The rectangle is the first cell, and later cells follow one rect.height lower. Circles are
    // inset by 7: a 24 by 24 cell at y 0 gives circles of 10 at y 7, 31, 55, 79 and 103.
    double y = rect.y + 7;
    const double side = rect.width - 14;
    for (std::int32_t colour : get_swatchArray()) {
        g.beginFill(static_cast<std::uint32_t>(colour) & 0xFFFFFF, 1);
        g.drawEllipse(rect.x + 7, y, side, side);
        g.endFill();
        // The outline is drawn as a second ellipse after endFill(), and the bare lineStyle()
        // switches it off so that the next fill has no border.
        g.lineStyle(1, 0x666666, 1, false, "normal", "", "", 3);
        g.drawEllipse(rect.x + 7, y, side, side);
        g.lineStyle();
        y += rect.height;
    }
}

// Works in the field's own coordinates and looks at y alone, so moving sideways keeps the
// selection. With height 20 and the strip opened upward, top is -80 and bottom 20; y = -30 gives
// floor(50 / 20) = 2. Outside the strip the answer is -1.
int QKColorField::getSwatchIndex(const aeris::Point& point) const {
    const double top = iSwatchRect.y;
    const double bottom = iSwatchRect.y + iSwatchRect.height;
    if (point.y < top || !(point.y < bottom)) return -1;
    const int last = static_cast<int>(get_swatchArray().size()) - 1;
    return std::max(0, std::min(last, static_cast<int>(std::floor((point.y - top) / iHeight))));
}

void QKColorField::showSwatches() {
    auto workspace = workspaceView();
    if (!iSwatchClip || !workspace || !workspace->get_displayObject()) {
        utils::QKDebugOutput::debugStr("QKColorField: no workspace to show the recent colours in");
        return;
    }
    auto host = workspace->get_displayObject();
    host->addChild(iSwatchClip);
    const double w = iWidth, h = iHeight;
    iSwatchRect = aeris::Rectangle(0, 0, w, 5 * h);
    aeris::Point p = host->globalToLocal(iDisplayObject->localToGlobal(aeris::Point(0, 0)));
    // A strip that would pass the workspace's lower edge is moved up four cells, so its last cell
    // covers the field. With h = 20, p.y = 550 and a workspace height of 600, 650 is too low: p.y
    // becomes 470 and the hit area starts at -80. Both must move together, as p is in workspace
    // coordinates and iSwatchRect in the field's.
    if (p.y + 5 * h > workspace->get_height()) {
        p.y -= 4 * h;
        iSwatchRect.y = -4 * h;
    }
    auto place = [&](const char* name, double x, double y, double width, double height) {
        if (auto child = iSwatchClip->getChildByName(name)) {
            child->setX(x);
            child->setY(y);
            child->setWidth(width);
            child->setHeight(height);
        }
    };
    place("swatch", p.x, p.y, w, 5 * w);
    place("frame", p.x - 5, p.y - 5, w + 10, 5 * w + 10);
    place("swatchSelect", p.x, p.y, w, w);
    if (auto content = std::dynamic_pointer_cast<aeris::MovieClip>(iSwatchClip->getChildByName("swatchContent")))
        drawSwatches(content, aeris::Rectangle(p.x, p.y, w, h));
}

void QKColorField::updateSwatchSelection(const aeris::Point& point) {
    if (!iSwatchClip) return;
    auto select = iSwatchClip->getChildByName("swatchSelect");
    auto swatch = iSwatchClip->getChildByName("swatch");
    if (!select || !swatch) return;
    const int i = getSwatchIndex(point);
    select->setVisible(i != -1);
    if (i == -1) return;
    select->setX(swatch->x());
    select->setY(swatch->y() + i * select->height());
}

void QKColorField::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    iSwatchMode = false;
}

void QKColorField::currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point&,
                                        bool, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled || iIsPreview) return;
    // With height 20, a move of 10 still counts as a click and 11 shows the strip. The mode then
    // holds until release, even if the pointer comes back, and an open panel keeps the strip from
    // showing.
    if (!iSwatchMode && !get_colorModule() && std::hypot(current.x - start.x, current.y - start.y) > iHeight / 2) {
        iSwatchMode = true;
        showSwatches();
    }
    if (iSwatchMode) updateSwatchSelection(current);
}

void QKColorField::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                    const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iSwatchMode) {
        if (!iEnabled || iIsPreview) return;
        auto module = iModule.lock();
        auto model = get_model();
        // The field's own model comes first; the module named in the XML is the fallback.
        if (!model && module) model = module->get_model();
        if (!model) {
            utils::QKDebugOutput::debugStr("QKColorField: no document model to open the colour panel in");
            return;
        }
        if (!get_colorModule()) {
            aeris::Point at(0, 0);
            auto opened = QKPanelModule::openPanel(model, module, PANEL_ID, sharedAs<neb::NEBObject>(),
                                                   QKBasePanelModule::POSITION_MODE_CENTER, &at, "", 0);
            // If nothing opened, or a module of another class, this stays null and the next click
            // tries to open again.
            iColorModule = std::dynamic_pointer_cast<QKColorModule>(opened);
        } else {
            QKPanelModule::closeChildren(model, module);
            iColorModule.reset();
        }
        return;
    }
    if (iSwatchClip && iSwatchClip->parent()) iSwatchClip->parent()->removeChild(iSwatchClip);
    auto& list = get_swatchArray();
    const int i = getSwatchIndex(end);
    // A release outside the strip or on the current colour changes nothing and reports nothing.
    if (i != -1 && list[static_cast<std::size_t>(i)] != iColor) {
        // The chosen colour trades places with the first: picking index 3 of A B C D E gives D B C
        // A E. recordColor would not do, as it leaves a known colour where it is.
        const std::int32_t first = list[0];
        iColor = list[static_cast<std::size_t>(i)];
        list[static_cast<std::size_t>(i)] = first;
        list[0] = iColor;
        report();
    }
    iSwatchMode = false;
    refreshGraphics();
}

void QKColorField::initGraphics() {
    NEBColorField::initGraphics();
    auto image = neb::NEBImageResource::loadImage("colorSwatches");
    iSwatchClip = image ? image->getMovieClip() : nullptr;
    if (iSwatchClip) iSwatchClip->setMouseChildren(false);
}

void QKColorField::deleteGraphics() {
    NEBColorField::deleteGraphics();
    // While shown, the strip is a child of the workspace and not of the field, so it must be taken
    // off here or it would outlive the field's graphics on screen.
    if (iSwatchClip && iSwatchClip->parent()) iSwatchClip->parent()->removeChild(iSwatchClip);
    iSwatchClip = nullptr;
}

}  // namespace ui
