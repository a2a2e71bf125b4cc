/*
 * Draws the parts of a switch bar, each with its own clip inside the bar's shared draw container.
 * partInitGraphics loads the clip, stores it in the part's themeData and sets the title fonts;
 * partRefreshGraphics then picks one face, fits it to the part and moves it to the part's place.
 * partDeleteGraphics takes the clip out again and empties the theme data, after which a refresh
 * does nothing.
 */
#include "neb/theme/default/NEBDefaultSwitchBarTheme.h"

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/menu/NEBSwitchBar.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"

// Names the same clip and children that partInitGraphics asks for, so a renamed child has to be
// changed in both lists.
AERIS_ARTWORK_USES("switchBar", "hilite.title", "hilite.left", "hilite.middle", "hilite.right", "selected.title",
                   "selected.left", "selected.middle", "selected.right", "partSelected.title", "partSelected.left",
                   "partSelected.middle", "partSelected.right");

namespace neb {

namespace {

// Gives null before partInitGraphics and after partDeleteGraphics, when the theme data is no map.
std::shared_ptr<aeris::MovieClip> partClip(const NEBSwitchBarTheme::PartPtr& part) {
    const Value data = part->get_themeData();
    return data.isMap() ? data.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

}  // namespace

void NEBDefaultSwitchBarTheme::partInitGraphics(const PartPtr& part) {
    auto bar = part->get_bar();
    auto clip = themeclips::load(CLIP_ID,
                                 {"hilite.title", "hilite.left", "hilite.middle", "hilite.right", "selected.title",
                                  "selected.left", "selected.middle", "selected.right", "partSelected.title",
                                  "partSelected.left", "partSelected.middle", "partSelected.right"},
                                 part->toString() + " in " + className());
    Value data = Value::map();
    data.set("clip", Value(clip));
    part->set_themeData(data);
    for (const char* face : {"hilite", "selected", "partSelected"}) {
        const std::string path = std::string(face) + ".title";
        // The title is looked up afresh for each face, since setTitleFont may put a copy in place
        // of the field it is given.
        if (auto title = std::dynamic_pointer_cast<aeris::TextField>(themeclips::child(clip, path))) {
            setTitleFont(*title, face);
        }
    }
    // A part without a bar keeps its clip in the theme data only, with no parent.
    if (bar) bar->get_drawContainer()->addChild(clip);
}

void NEBDefaultSwitchBarTheme::setTitleFont(aeris::TextField& title, const std::string& face) {
    if (auto theme = NEBTheme::get_instance()) theme->setStandardFont(title, 10, face == "hilite" ? 0.8 : 0.9);
}

void NEBDefaultSwitchBarTheme::partDeleteGraphics(const PartPtr& part) {
    auto clip = partClip(part);
    // The clip is removed only from the container it is really in; one that was never added or has
    // moved elsewhere is left there.
    if (auto bar = part->get_bar(); bar && clip && clip->parent() == bar->get_drawContainer()) {
        bar->get_drawContainer()->removeChild(clip);
    }
    part->set_themeData(Value(nullptr));
}

void NEBDefaultSwitchBarTheme::partRefreshGraphics(const PartPtr& part, const std::string&) {
    auto clip = partClip(part);
    auto bar = part->get_bar();
    if (!clip || !bar) return;
    const bool enabled = part->get_enabled() && bar->get_enabled();
    const bool pressed = part->get_clickHilited();
    const bool selected = part->get_selected();
    // Exactly one face is visible, and pressing wins over being selected: a selected part shows
    // "selected" while pressed and "partSelected" once released.
    clip->getChildByName("selected")->setVisible(pressed);
    clip->getChildByName("hilite")->setVisible(!pressed && !selected);
    clip->getChildByName("partSelected")->setVisible(selected && !pressed);
    const std::string name = pressed ? "selected" : selected ? "partSelected" : "hilite";
    auto face = clip->getChildByName(name);
    face->setAlpha(enabled ? 1 : 0.4);
    const std::string position = part->get_posInfo();
    // Stays null when the position is none of the three; then no background shows and faceLaidOut
    // is not called.
    std::shared_ptr<aeris::DisplayObject> backInUse;
    for (const char* p : {"left", "middle", "right"}) {
        std::string path = name;
        path += '.';
        path += p;
        auto back = themeclips::child(clip, path);
        const bool inUse = (position == NEBSwitchBarPart::SWITCHBARPART_POSINFO_FIRST && std::string(p) == "left") ||
                           (position == NEBSwitchBarPart::SWITCHBARPART_POSINFO_MID && std::string(p) == "middle") ||
                           (position == NEBSwitchBarPart::SWITCHBARPART_POSINFO_LAST && std::string(p) == "right");
        back->setVisible(inUse);
        if (inUse) backInUse = back;
    }
    // Fetched by name at each refresh, because the field found at creation may have been replaced
    // when its font was set.
    auto title = std::dynamic_pointer_cast<aeris::TextField>(themeclips::child(clip, name + ".title"));
    title->setText(part->get_title());
    title->setWidth(part->get_width());
    if (backInUse) backInUse->setWidth(part->get_width());
    // The face moves, not the clip, so the part's x is an offset within the clip.
    face->setX(part->get_xPos());
    face->setY(0);
    if (backInUse) faceLaidOut(part, *backInUse, *title);
}

}  // namespace neb
