#include "neb/theme/default/NEBDefaultMenuButtonTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/menu/NEBMenuButton.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("menuButton", "hilite.title", "hilite.arrow", "hilite.back", "hilite.image", "selected.title",
                   "selected.arrow", "selected.back", "selected.image", "disabled.title", "disabled.arrow",
                   "disabled.back", "disabled.image");

namespace neb {

namespace {

const char* currentMenuButtonFace(const NEBMenuButtonTheme::ButtonPtr& button) {
    if (!button->get_enabled()) return "disabled";
    return button->get_clickHilited() ? "selected" : "hilite";
}

std::shared_ptr<aeris::DisplayObject> menuButtonPart(const Value& data, const char* face, const char* name) {
    std::string path = face;
    path += '.';
    path += name;
    return themeclips::part(data, path.c_str());
}

}  // namespace

void NEBDefaultMenuButtonTheme::initGraphics(const ButtonPtr& button) {
    auto clip = themeclips::load(
        CLIP_ID,
        {"hilite.title", "hilite.arrow", "hilite.back", "hilite.image", "selected.title", "selected.arrow",
         "selected.back", "selected.image", "disabled.title", "disabled.arrow", "disabled.back", "disabled.image"},
        button->toString() + " (" + className() + ")");
    if (auto theme = fontTheme()) {
        const struct {
            const char* path;
            double alpha;
        } faces[] = {{"hilite.title", theme->get_hiliteFontAlpha()},
                     {"selected.title", theme->get_selectedFontAlpha()},
                     {"disabled.title", theme->get_disabledFontAlpha()}};
        for (const auto& face : faces) {
            if (auto title = std::dynamic_pointer_cast<aeris::TextField>(themeclips::child(clip, face.path))) {
                theme->setStandardFont(*title, theme->get_normalFontSize(), face.alpha);
            }
        }
    }
    Value data = Value::map();
    data.set("clip", Value(clip));
    button->set_themeData(data);
    button->get_drawContainer()->addChild(clip);
}

std::shared_ptr<NEBTheme> NEBDefaultMenuButtonTheme::fontTheme() const { return NEBTheme::get_instance(); }

void NEBDefaultMenuButtonTheme::deleteGraphics(const ButtonPtr& button) { themeclips::detach(button); }

void NEBDefaultMenuButtonTheme::refreshGraphics(const ButtonPtr& button, const std::string&) {
    const Value data = button->get_themeData();
    auto hilite = themeclips::part(data, "hilite");
    if (!hilite) return;
    const bool enabled = button->get_enabled();
    const bool pressed = button->get_clickHilited();
    hilite->setVisible(enabled && !pressed);
    themeclips::part(data, "selected")->setVisible(pressed);
    themeclips::part(data, "disabled")->setVisible(!enabled);
    const char* name = currentMenuButtonFace(button);
    auto face = themeclips::part(data, name);
    const double W = button->get_width();
    const double H = button->get_height();
    auto title = std::dynamic_pointer_cast<aeris::TextField>(menuButtonPart(data, name, "title"));
    title->setText(button->get_title());
    title->setWidth(W - 8);
    auto arrow = menuButtonPart(data, name, "arrow");
    arrow->setX(std::floor(W - 8 + 0.5));
    arrow->setY(std::floor((H - arrow->height()) / 2 + 0.5));
    face->setX(0);
    face->setY(0);
    auto back = menuButtonPart(data, name, "back");
    back->setWidth(std::floor(W));
    back->setHeight(std::floor(H));
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(menuButtonPart(data, name, "image"));
    auto image = button->get_image();
    auto shown = image ? image->get_displayObject() : nullptr;
    themeclips::holdImage(holder, shown);
    if (holder && shown) {
        holder->setX(std::floor((W - holder->width() - arrow->width()) / 2));
        holder->setY(std::floor((H - holder->height()) / 2));
    }
}

double NEBDefaultMenuButtonTheme::calcMinWidth(const ButtonPtr& button, double defMinWidth) {
    const Value data = button->get_themeData();
    auto title =
        std::dynamic_pointer_cast<aeris::TextField>(menuButtonPart(data, currentMenuButtonFace(button), "title"));
    return title ? std::ceil(title->textWidth() + 12) : defMinWidth;
}

}  // namespace neb
