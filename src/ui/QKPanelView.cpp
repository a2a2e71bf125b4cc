/*
 * Draws the background of a panel or bar and aims the panel's arrow at the point it was opened
 * from. The id and XML attributes settle the bar type, which picks the clip in initGraphics and
 * the way placeBackground stretches it on each refresh. The clip lives in the theme data, where
 * the other methods find it, and the weakly held module supplies the position mode and point.
 * Transition notices pass through the view to that module, and the HTML variant holds back the one
 * for the end.
 */
#include "ui/QKPanelView.h"

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/view/NEBLayoutManager.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKHTMLView.h"

namespace ui {

// The names listed after a clip are the children that placeBackground and arrow() fetch with
// getChildByName, so a renamed child must change in both places. The bar clips are stretched whole
// and need none.
AERIS_ARTWORK_USES("panelBackground", "core", "arrow");
AERIS_ARTWORK_USES("panelBackgroundW", "core", "arrow");
AERIS_ARTWORK_USES("viewBarBackground");
AERIS_ARTWORK_USES("viewBarTopBackground");

namespace {

using Module = QKBasePanelModule;

bool idHas(const std::string& id, const char* mark) { return id.find(mark) != std::string::npos; }

bool isTransitionNotice(const std::string& selector) {
    return selector == QKBaseContainerView::SELECTOR_TRANSITION_STARTS ||
           selector == QKBaseContainerView::SELECTOR_TRANSITION_ENDED;
}

std::shared_ptr<neb::NEBObject> objectNamedBy(const aeris::XML& xml, const char* attribute) {
    return xml.isNull() ? nullptr : neb::NEBCoreUtils::getObjectForID(xml.attribute(attribute));
}

}  // namespace

void QKPanelView::readXML() {
    NEBView::readXML();
    // The marks may stand anywhere in the id and their order does not matter: "qkbottombar" does
    // not contain "qkbar".
    if (idHas(iID, "qkbar")) {
        iBarType = BAR_TYPE_FULL;
    } else if (idHas(iID, "qkbottombar")) {
        iBarType = BAR_TYPE_BOTTOM;
    } else if (idHas(iID, "qktopbar")) {
        iBarType = BAR_TYPE_TOP;
    }
    // Read after the id, so an explicit attribute wins over the type the id suggests.
    if (iXML.hasAttribute("barType")) iBarType = aeris::toInt32(aeris::toNumber(iXML.attribute("barType")));
    // Exactly "true" selects the white background; another value turns it off, and a missing
    // attribute leaves the field as it was.
    if (iXML.hasAttribute("whiteBackground")) iWhiteBackground = iXML.attribute("whiteBackground") == "true";
}

void QKPanelView::postCreate() {
    NEBView::postCreate();
    // The module binds itself too; an element without the attribute keeps that binding.
    if (iXML.isNull() || !iXML.hasAttribute("module")) return;
    iModule = std::dynamic_pointer_cast<QKBasePanelModule>(objectNamedBy(iXML, "module"));
}

void QKPanelView::set_barType(int type) {
    if (type == iBarType) return;
    iBarType = type;
    // Without theme data no graphics exist yet, and a later initGraphics will use the new type.
    // Otherwise they are rebuilt, since each bar type may need a different clip.
    if (!iThemeData.isMap()) return;
    deleteGraphics();
    initGraphics();
    refreshGraphics(REFRESH_ALL);
}

void QKPanelView::initGraphics() {
    NEBView::initGraphics();
    iThemeData = aeris::Value::map();
    const char* id = CLIP_PANEL;
    if (iBarType == BAR_TYPE_FULL || iBarType == BAR_TYPE_BOTTOM) {
        id = CLIP_BAR;
    } else if (iBarType == BAR_TYPE_TOP) {
        id = CLIP_TOP_BAR;
    } else if (iWhiteBackground) {
        id = CLIP_PANEL_WHITE;
    }
    auto image = neb::NEBImageResource::loadImage(id);
    auto clip = image ? image->getMovieClip() : nullptr;
    // The theme data stays a map without a clip; refreshGraphics and arrow() then find null and
    // stop.
    if (!clip) return;
    iThemeData.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
    // Hidden until updateArrow has a point to aim at.
    if (auto pointer = arrow()) pointer->setVisible(false);
}

void QKPanelView::deleteGraphics() {
    // The clip must leave the display list before the theme data is dropped, because
    // backgroundClip() reads it from there.
    if (auto clip = backgroundClip()) iDrawContainer->removeChild(clip);
    if (iThemeData.isMap()) iThemeData.set("clip", nullptr);
    iThemeData = nullptr;
    NEBView::deleteGraphics();
}

std::shared_ptr<aeris::MovieClip> QKPanelView::backgroundClip() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

std::shared_ptr<aeris::MovieClip> QKPanelView::arrow() const {
    auto clip = backgroundClip();
    return clip ? std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName("arrow")) : nullptr;
}

double QKPanelView::calculateMinSize(const std::string& direction) {
    auto module = iModule.lock();
    // A view without a module counts as absolutely positioned and takes the base calculation.
    const int mode = module ? module->get_positionMode() : Module::POSITION_MODE_ABSOLUT;
    if (mode != Module::POSITION_MODE_FULLSCREEN && mode != Module::POSITION_MODE_FULLSCREEN_MOVE_LEFT &&
        mode != Module::POSITION_MODE_FULLSCREEN_MOVE_RIGHT)
        return NEBView::calculateMinSize(direction);
    const bool horizontal = direction == neb::NEBLayoutManager::LAYOUT_HORIZONTAL;
    // A reference, so the default minimum is stored in the view's own field as well as returned.
    double& least = horizontal ? iMinWidth : iMinHeight;
    least = horizontal ? get_defMinWidth() : get_defMinHeight();
    return least;
}

void QKPanelView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    auto clip = backgroundClip();
    if (!clip) return;
    if (auto module = iModule.lock()) clip->setVisible(module->get_positionMode() != Module::POSITION_MODE_PLAIN);
    // The id marks come after the module's mode and can therefore hide a clip that the mode has
    // just shown.
    if (idHas(iID, "qkplain")) clip->setVisible(false);
    if (idHas(iID, "qknoborder")) {
        clip->setVisible(false);
        auto& g = iDrawContainer->graphics();
        // Cleared first, or each refresh would add another rectangle and keep those of older
        // sizes.
        g.clear();
        g.beginFill(NO_BORDER_COLOR, 1);
        g.drawRect(0, 0, iWidth, iHeight);
        g.endFill();
    }
    placeBackground(*clip);
}

void QKPanelView::placeBackground(aeris::MovieClip& clip) {
    const double w = iWidth, h = iHeight;
    switch (iBarType) {
        case BAR_TYPE_NONE:
            if (auto core = clip.getChildByName("core")) {
                // Only the core is stretched, reaching BORDER beyond the view on all four sides:
                // for a width of 200 it runs from -BORDER to 200 + BORDER. The arrow is a separate
                // child and keeps its size.
                core->setX(-BORDER);
                core->setY(-BORDER);
                core->setWidth(w + 2 * BORDER);
                core->setHeight(h + 2 * BORDER);
            }
            updateArrow();
            break;
        case BAR_TYPE_FULL:
            // Sizes are set unturned: a turned clip would take them along its turned axes.
            // A bar that was turned for a tall view lies flat again for a wide one.
            if (w > h && clip.rotation() != 0) clip.setX(0);
            // The check above needs the old rotation, so it precedes this reset; it undoes the x
            // of -2 that the tall layout leaves behind.
            clip.setRotation(0);
            if (w > h) {
                clip.setWidth(w);
                clip.setHeight(h + 2);
                clip.setY(-2);
                break;
            }
            // Width and height swap because of the quarter turn, and a square view counts as tall.
            // A 60 by 800 view gives a clip 800 wide and 62 high; turned by -90 about its origin
            // and moved to (-2, 800), it covers x from -2 to 60 and y from 0 to 800.
            clip.setHeight(w + 2);
            clip.setWidth(h);
            clip.setRotation(-90);
            clip.setY(h);
            clip.setX(-2);
            break;
        case BAR_TYPE_BOTTOM:
            clip.setWidth(w);
            clip.setHeight(BOTTOM_BAR_HEIGHT);
            clip.setY(h - BOTTOM_BAR_HEIGHT);
            break;
        case BAR_TYPE_TOP:
            clip.setWidth(w);
            // The height never falls below 82: a view 50 high gets 82, one 80 high also 82, and
            // one 100 high gets 102. The 2 extra units make up for the start at y -2.
            clip.setHeight(h < 80 ? 82 : h + 2);
            clip.setY(-2);
            break;
        default: break;
    }
}

void QKPanelView::refreshMask() {
    const aeris::Value kind = iData.isMap() ? iData.get("transition") : aeris::Value();
    const double w = iWidth, h = iHeight, b = BORDER;
    aeris::Rectangle r;
    // The base mask serves when no numeric transition is set or it is none of these four. A wipe's
    // mask takes in the border on three sides and stops at the view's edge on the fourth: for
    // TRANSITION_WIPE_TOP it runs from -b to h, leaving out the bottom border.
    switch (kind.isNumber() ? static_cast<int>(kind.asNumber()) : -1) {
        case QKBaseContainerView::TRANSITION_WIPE_RIGHT: r = aeris::Rectangle(0, -b, w + b, h + 2 * b); break;
        case QKBaseContainerView::TRANSITION_WIPE_LEFT: r = aeris::Rectangle(-b, -b, w + b, h + 2 * b); break;
        case QKBaseContainerView::TRANSITION_WIPE_TOP: r = aeris::Rectangle(-b, -b, w + 2 * b, h + b); break;
        case QKBaseContainerView::TRANSITION_WIPE_BOTTOM: r = aeris::Rectangle(-b, 0, w + 2 * b, h + b); break;
        default: NEBView::refreshMask(); return;
    }
    if (!iMask) return;
    auto& g = iMask->graphics();
    g.clear();
    g.lineStyle();
    g.beginFill(0xFFFFFF, 1);
    g.drawRect(r.x, r.y, r.width, r.height);
    g.endFill();
}

bool QKPanelView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (!isTransitionNotice(message->get_selector())) return NEBView::controlMessage(message);
    if (auto module = iModule.lock()) module->takeMessage(message);
    // Counts as handled even when the module is gone, so a transition notice never reaches the
    // base class.
    return true;
}

void QKPanelView::setup() { updateArrow(); }

void QKPanelView::updateArrow() {
    auto module = iModule.lock();
    if (iBarType != BAR_TYPE_NONE || !module || !module->get_position()) return;
    // The module's position is in stage coordinates, while the arrow is placed in the view's own.
    const aeris::Point p = iDisplayObject->globalToLocal(*module->get_position());
    const int mode = module->get_positionMode();
    // Done before the arrow is looked up, so it also works for a clip without one.
    if (mode == Module::POSITION_MODE_PLAIN) iDisplayObject->setFilters({});
    auto pointer = arrow();
    if (!pointer) return;
    const double a = ARROW_SIZE;
    auto place = [&](int frame, double x, double y) {
        pointer->gotoAndStop(frame);
        pointer->setVisible(true);
        pointer->setX(x);
        pointer->setY(y);
    };
    // The arrow sits on the edge facing the point: a panel floating on top has it at its bottom
    // edge, one floating left at its right edge. Along that edge it is shifted back by ARROW_SIZE,
    // so a local x of 120 places it at 120 - ARROW_SIZE. Other modes hide it, which also clears an
    // arrow left from an earlier mode.
    switch (mode) {
        case Module::POSITION_MODE_FLOAT_TOP:
        case Module::POSITION_MODE_FLOAT_TOP_CENTER: place(4, p.x - a, iHeight); break;
        case Module::POSITION_MODE_FLOAT_BOTTOM:
        case Module::POSITION_MODE_FLOAT_BOTTOM_CENTER: place(3, p.x - a, -a); break;
        case Module::POSITION_MODE_FLOAT_LEFT:
        case Module::POSITION_MODE_FLOAT_UPLEFT:
        case Module::POSITION_MODE_FLOAT_DOWNLEFT: place(2, iWidth, p.y - a); break;
        case Module::POSITION_MODE_FLOAT_RIGHT:
        case Module::POSITION_MODE_FLOAT_UPRIGHT:
        case Module::POSITION_MODE_FLOAT_DOWNRIGHT: place(1, -a, p.y - a); break;
        default:
            pointer->gotoAndStop(1);
            pointer->setVisible(false);
            break;
    }
}

void QKHTMLPanelView::postCreate() {
    QKPanelView::postCreate();
    iHTMLView = std::dynamic_pointer_cast<QKHTMLView>(objectNamedBy(iXML, "htmlView"));
}

bool QKHTMLPanelView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Swallowed here, so this view does not pass the end of a transition to its module; the start
    // still goes through the base class.
    if (message->get_selector() == QKBaseContainerView::SELECTOR_TRANSITION_ENDED) return true;
    return QKPanelView::controlMessage(message);
}

}  // namespace ui
