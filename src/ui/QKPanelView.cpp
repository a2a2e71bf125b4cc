#include "ui/QKPanelView.h"

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBasePanelModule.h"

namespace ui {

AERIS_ARTWORK_USES("panelClip", "core", "arrow");

using Module = QKBasePanelModule;

void QKPanelView::readXML() {
    NEBView::readXML();
    if (iXML.hasAttribute("barType")) iBarType = aeris::toInt32(aeris::toNumber(iXML.attribute("barType")));
    iWhiteBackground = iXML.attribute("whiteBackground") == "true";
}

void QKPanelView::initGraphics() {
    NEBView::initGraphics();
    auto image = neb::NEBImageResource::loadImage(ARTWORK_ID);
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return;
    if (!iThemeData.isMap()) iThemeData = aeris::Value::map();
    iThemeData.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
    if (auto pointer = arrow()) pointer->setVisible(false);
}

void QKPanelView::deleteGraphics() {
    if (iThemeData.isMap()) {
        if (auto clip = iThemeData.get("clip").asObject<aeris::DisplayObject>()) iDrawContainer->removeChild(clip);
        iThemeData.set("clip", nullptr);
    }
    NEBView::deleteGraphics();
}

void QKPanelView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    auto clip = iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    auto core = clip ? clip->getChildByName("core") : nullptr;
    if (!core) return;
    core->setWidth(iWidth);
    core->setHeight(iHeight);
}

std::shared_ptr<aeris::MovieClip> QKPanelView::arrow() const {
    auto clip = iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    return clip ? std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName("arrow")) : nullptr;
}

void QKPanelView::setup() { updateArrow(); }

void QKPanelView::updateArrow() {
    auto module = iModule.lock();
    if (iBarType != BAR_TYPE_NONE || !module || !module->get_position()) return;
    const aeris::Point p = iDisplayObject->globalToLocal(*module->get_position());
    const int mode = module->get_positionMode();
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

}  // namespace ui
