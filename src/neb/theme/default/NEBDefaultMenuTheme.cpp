#include "neb/theme/default/NEBDefaultMenuTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBMenuBar.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("menuBarBackground");
AERIS_ARTWORK_USES("menuBarItem", "hilite.textField", "disabled.textField", "selected.textField", "back");
AERIS_ARTWORK_USES("menuItem", "divider", "back", "hilite.textField", "hilite.submenu", "hilite.check", "hilite.image",
                   "disabled.textField", "disabled.submenu", "disabled.check", "disabled.image", "selected.textField",
                   "selected.submenu", "selected.check", "selected.image");

namespace neb {

namespace {

using MenuDisplayPtr = std::shared_ptr<aeris::DisplayObject>;
constexpr const char* kMenuFaces[] = {"hilite", "disabled", "selected"};

std::shared_ptr<aeris::MovieClip> entryClip(const Value& themeData) {
    return themeData.isMap() ? themeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

MenuDisplayPtr menuPart(const std::shared_ptr<aeris::MovieClip>& clip, const std::string& path) {
    return clip ? themeclips::child(clip, path) : nullptr;
}

std::shared_ptr<aeris::TextField> faceText(const std::shared_ptr<aeris::MovieClip>& clip, const char* face) {
    return std::dynamic_pointer_cast<aeris::TextField>(menuPart(clip, std::string(face) + ".textField"));
}

void setMenuPartVisible(const std::shared_ptr<aeris::MovieClip>& clip, const std::string& path, bool visible) {
    if (auto part = menuPart(clip, path)) part->setVisible(visible);
}

void removeFrom(const std::shared_ptr<aeris::Sprite>& container, const MenuDisplayPtr& clip) {
    if (container && clip && clip->parent() == container) container->removeChild(clip);
}

std::shared_ptr<aeris::Sprite> itemContainer(const NEBMenuTheme::MenuPtr& menu) {
    const auto& subviews = menu->get_subviews();
    return subviews.empty() ? nullptr : subviews.front()->get_drawContainer();
}

}  // namespace

std::shared_ptr<NEBTheme> NEBDefaultMenuTheme::fontTheme() const { return NEBTheme::get_instance(); }

void NEBDefaultMenuTheme::setFaceFont(NEBTheme& theme, aeris::TextField& field, double size, double alpha, bool) {
    theme.setStandardFont(field, size, alpha);
}

// The three faces' fonts at the normal size, each at its alpha.
void NEBDefaultMenuTheme::setFaceFonts(const std::shared_ptr<aeris::MovieClip>& clip, bool itemRow) {
    auto theme = fontTheme();
    if (!theme) return;
    const double alphas[] = {theme->get_hiliteFontAlpha(), theme->get_disabledFontAlpha(),
                             theme->get_selectedFontAlpha()};
    for (int i = 0; i < 3; ++i) {
        if (auto text = faceText(clip, kMenuFaces[i])) {
            setFaceFont(*theme, *text, theme->get_normalFontSize(), alphas[i], itemRow);
        }
    }
}

void NEBDefaultMenuTheme::placeItemFace(const EntryPtr&, const std::shared_ptr<aeris::MovieClip>&,
                                        const std::shared_ptr<aeris::DisplayObject>&) {}

std::string NEBDefaultMenuTheme::clipOwner(const NEBObject& view) const {
    return view.toString() + " (" + className() + ")";
}

void NEBDefaultMenuTheme::readXML() {
    NEBMenuTheme::readXML();
    auto number = [&](const char* name, double& field) {
        if (iXML.hasAttribute(name)) field = aeris::toNumber(iXML.attribute(name));
    };
    number("barLeftOffset", iLeftOffset);
    number("itemLeftOffset", iLeftItemOffset);
    number("titleWidthSpace", iTitleWidthSpace);
    number("menuVertOffset", iMenuVertOffset);
    number("itemWidthSpace", iItemWidthSpace);
    number("itemHeight", iItemHeight);
    number("dividerItemHeight", iDividerItemHeight);
}

// ---- menu bar ----

double NEBDefaultMenuTheme::menuBarGetLeftOffset(const BarPtr&) { return iLeftOffset; }

double NEBDefaultMenuTheme::menuBarGetMenuTitleWidth(const BarPtr&, const BarEntryPtr& entry) {
    auto text = faceText(entryClip(entry->themeData), "hilite");
    return text ? std::floor(text->textWidth() + iTitleWidthSpace) : 0;
}

void NEBDefaultMenuTheme::menuBarCreateItem(const BarPtr& bar, const BarEntryPtr& entry) {
    auto clip = themeclips::load(
        "menuBarItem", {"hilite.textField", "disabled.textField", "selected.textField", "back"}, clipOwner(*bar));
    setFaceFonts(clip, false);
    const std::string title = entry->menu ? entry->menu->get_title() : std::string();
    for (const char* face : kMenuFaces) {
        auto text = faceText(clip, face);
        text->setWidth(400);
        text->setText(title);
    }
    Value data = Value::map();
    data.set("clip", Value(clip));
    entry->themeData = data;
    bar->get_drawContainer()->addChild(clip);
}

void NEBDefaultMenuTheme::menuBarDeleteItem(const BarPtr& bar, const BarEntryPtr& entry) {
    removeFrom(bar->get_drawContainer(), entryClip(entry->themeData));
    entry->themeData = Value(nullptr);
}

void NEBDefaultMenuTheme::menuBarInitGraphics(const BarPtr& bar) {
    auto back = themeclips::load("menuBarBackground", {}, clipOwner(*bar));
    Value data = Value::map();
    data.set("backClip", Value(back));
    bar->set_themeData(data);
    bar->get_drawContainer()->addChildAt(back, 0);
}

void NEBDefaultMenuTheme::menuBarDeleteGraphics(const BarPtr& bar) {
    const auto entries = bar->get_menuList();
    for (const auto& entry : entries) menuBarDeleteItem(bar, entry);
    const Value data = bar->get_themeData();
    if (data.isMap()) removeFrom(bar->get_drawContainer(), data.get("backClip").asObject<aeris::MovieClip>());
    bar->set_themeData(Value(nullptr));
}

void NEBDefaultMenuTheme::menuBarRefreshGraphics(const BarPtr& bar, const std::string&) {
    const Value data = bar->get_themeData();
    if (auto back = data.isMap() ? data.get("backClip").asObject<aeris::MovieClip>() : nullptr) {
        back->setWidth(bar->get_width());
        back->setHeight(bar->get_height());
    }
    for (const auto& entry : bar->get_menuList()) {
        auto clip = entryClip(entry->themeData);
        if (!entry->menu || !clip) continue;
        for (const char* face : kMenuFaces) {
            auto text = faceText(clip, face);
            text->setText(entry->menu->get_title());
            text->setWidth(entry->rect.width);
        }
        setMenuPartVisible(clip, "hilite", !entry->selected && !entry->disabled);
        setMenuPartVisible(clip, "disabled", entry->disabled);
        setMenuPartVisible(clip, "selected", entry->selected);
        setMenuPartVisible(clip, "back", entry->selected);
        clip->setX(entry->rect.x);
        clip->setY(entry->rect.y);
        if (auto back = menuPart(clip, "back")) {
            back->setWidth(entry->rect.width);
            back->setHeight(entry->rect.height);
        }
    }
}

// ---- menus ----

double NEBDefaultMenuTheme::menuGetVertOffset(const MenuPtr&) { return iMenuVertOffset; }

double NEBDefaultMenuTheme::menuGetItemHeight(const MenuPtr&, const EntryPtr& entry) {
    return entry->menuItem->get_isSeparator() ? iDividerItemHeight : iItemHeight;
}

double NEBDefaultMenuTheme::menuGetItemWidth(const MenuPtr&, const EntryPtr& entry) {
    auto clip = entryClip(entry->themeData);
    auto text = faceText(clip, "hilite");
    if (!text) return 0;
    text->setWidth(400);
    text->setText(entry->menuItem->get_title());
    auto image = menuPart(clip, "hilite.image");
    const double width = std::floor(text->textWidth() + iItemWidthSpace + (image ? image->width() : 0));
    text->setWidth(width);
    return width;
}

double NEBDefaultMenuTheme::menuGetItemLeftOffset(const MenuPtr&, const EntryPtr&) { return iLeftItemOffset; }

void NEBDefaultMenuTheme::menuCreateItem(const MenuPtr& menu, const EntryPtr& entry) {
    auto clip =
        themeclips::load("menuItem",
                         {"divider", "back", "hilite.textField", "hilite.submenu", "hilite.check", "hilite.image",
                          "disabled.textField", "disabled.submenu", "disabled.check", "disabled.image",
                          "selected.textField", "selected.submenu", "selected.check", "selected.image"},
                         clipOwner(*menu));
    setFaceFonts(clip, true);
    for (const char* face : kMenuFaces) faceText(clip, face)->setText(entry->menuItem->get_title());
    Value data = Value::map();
    data.set("clip", Value(clip));
    entry->themeData = data;
    if (auto container = itemContainer(menu)) container->addChild(clip);
}

void NEBDefaultMenuTheme::menuDeleteItem(const MenuPtr& menu, const EntryPtr& entry) {
    removeFrom(itemContainer(menu), entryClip(entry->themeData));
    entry->themeData = Value(nullptr);
}

void NEBDefaultMenuTheme::menuDeleteGraphics(const MenuPtr& menu) {
    const auto entries = menu->get_itemList();
    for (const auto& entry : entries) menuDeleteItem(menu, entry);
}

void NEBDefaultMenuTheme::menuRefreshGraphics(const MenuPtr& menu, const std::string&) {
    const double yOffset = menu->get_yOffset();
    for (const auto& entry : menu->get_itemList()) {
        auto clip = entryClip(entry->themeData);
        if (!clip) continue;
        const aeris::Rectangle& rect = entry->rect;
        if (rect.y + rect.height < yOffset || !(rect.y - yOffset < menu->get_height())) {
            clip->setVisible(false);
            continue;
        }
        clip->setVisible(true);
        const auto& item = entry->menuItem;
        const bool separator = item->get_isSeparator();
        const bool enabled = item->get_enabled();
        MenuDisplayPtr shownFace;
        if (separator) {
            auto divider = menuPart(clip, "divider");
            divider->setWidth(rect.width);
            divider->setVisible(true);
            for (const char* face : kMenuFaces) setMenuPartVisible(clip, face, false);
        } else {
            setMenuPartVisible(clip, "divider", false);
            setMenuPartVisible(clip, "hilite", !entry->selected && enabled);
            setMenuPartVisible(clip, "disabled", !enabled);
            setMenuPartVisible(clip, "selected", entry->selected);
            const std::string face = entry->selected ? "selected" : enabled ? "hilite" : "disabled";
            shownFace = menuPart(clip, face);
            auto text = faceText(clip, face.c_str());
            text->setText(item->get_title());
            text->setWidth(menu->get_width());
            auto arrow = menuPart(clip, face + ".submenu");
            arrow->setVisible(item->get_submenu() != nullptr);
            if (item->get_submenu()) arrow->setX(rect.width - arrow->width() - 10);
            setMenuPartVisible(clip, face + ".check", item->get_checked());
            auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(menuPart(clip, face + ".image"));
            auto image = item->get_image();
            auto shown = image ? image->get_displayObject() : nullptr;
            themeclips::holdImage(holder, shown);
            if (holder && shown) {
                const double height = holder->height();
                if (std::trunc(height) > 12) {
                    const double width = holder->width();
                    holder->setHeight(12);
                    holder->setWidth(12 / height * width);
                }
                text->setX(holder->x() + holder->width() + 4);
            } else {
                text->setX(iLeftItemOffset + 4);
            }
        }
        setMenuPartVisible(clip, "back", entry->selected);
        clip->setX(rect.x);
        clip->setY(rect.y - yOffset);
        if (auto back = menuPart(clip, "back")) back->setWidth(rect.width);
        placeItemFace(entry, clip, shownFace);
    }
}

}  // namespace neb
