/*
 * Draws palette containers, their sections and their tabs from artwork clips, and answers the
 * metric and hit-test questions the container's layout asks. Each owner's clip sits under "clip"
 * in its themeData; the create methods write it, the delete methods clear it, and the add and
 * remove methods only move it between parents. A tab's clip is a child of its section's clip, and
 * section clips are children of the container's draw container. The refresh methods read
 * rectangles that the container has already calculated, so layout has to run before them. An owner
 * without a clip is skipped by the refresh and add methods.
 */
#include "neb/composite2/NEBDefaultDragPaletteTheme.h"

#include <cmath>
#include <optional>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/LocaleText.h"
#include "aeris/text/TextField.h"
#include "neb/composite2/NEBDragPalette.h"
#include "neb/composite2/NEBDragPaletteContainer.h"
#include "neb/menu/NEBMenu.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"

// The child names in these three declarations are repeated as plain strings in the load and piece
// calls below, so renaming a child means changing both places.
AERIS_ARTWORK_USES("dragPalette", "back");
AERIS_ARTWORK_USES("dragPaletteSection", "tabBackground", "tabBackgroundH", "paneBackground", "sizeBox", "closeBox",
                   "closeBox.hilite", "closeBox.over", "closeBox.selected", "menuBox");
AERIS_ARTWORK_USES("dragPaletteTab", "hilite.title", "hilite.shadow", "hilite.back", "disabled.title",
                   "disabled.shadow", "disabled.back");

namespace neb {

namespace {

using aeris::DisplayObject;

// Reads back what clipData stored under the same key. Null or undefined theme data gives a null
// clip, which is how owners whose clip was deleted are recognised.
std::shared_ptr<aeris::MovieClip> clipOf(const Value& themeData) {
    return themeData.isNullOrUndefined() ? nullptr : themeData.get("clip").asObject<aeris::MovieClip>();
}

Value clipData(const std::shared_ptr<aeris::MovieClip>& clip) {
    Value data = Value::map();
    data.set("clip", Value(clip));
    return data;
}

std::shared_ptr<DisplayObject> piece(const std::shared_ptr<aeris::MovieClip>& clip, const char* path) {
    return themeclips::child(clip, path);
}

void show(const std::shared_ptr<DisplayObject>& object, bool visible) {
    if (object) object->setVisible(visible);
}

// A piece stretched to nothing could never be stretched back (its scale would be 0): it
// is hidden instead until it has a size again.
void stretch(const std::shared_ptr<DisplayObject>& object, double width, std::optional<double> height = std::nullopt) {
    // Visibility is set here on every call, so a caller that wants a piece hidden for another
    // reason has to hide it after stretching. Without a height only the width decides whether the
    // piece is empty, and the height stays as it was.
    if (!object) return;
    const bool empty = width <= 0 || (height && *height <= 0);
    object->setVisible(!empty);
    if (empty) return;
    object->setWidth(width);
    if (height) object->setHeight(*height);
}

// The cast gives null when the child is not a text field, so callers test the result before using
// it.
std::shared_ptr<aeris::TextField> tabTitle(const std::shared_ptr<aeris::MovieClip>& clip, const char* face) {
    std::string path = face;
    path += ".title";
    return std::dynamic_pointer_cast<aeris::TextField>(themeclips::child(clip, path));
}

}  // namespace

void NEBDefaultDragPaletteTheme::readXML() {
    NEBDragPaletteTheme::readXML();
    const struct {
        const char* name;
        double* field;
    } metrics[] = {{"vertSectionOffset", &iVertSectionOffset},
                   {"sectionContainerTopOffset", &iSectionContainerTopOffset},
                   {"sectionContainerBottomOffset", &iSectionContainerBottomOffset},
                   {"tabExtraHorizSpace", &iTabExtraHorizSpace},
                   {"tabLeftOffset", &iTabLeftOffset},
                   {"tabExtraWidth", &iTabExtraWidth},
                   {"tabHeight", &iTabHeight},
                   {"tabVertOffset", &iTabVertOffset},
                   {"tabHorizOffset", &iTabHorizOffset}};
    for (const auto& metric : metrics) {
        // A missing attribute leaves the field's current value alone, and so does a value that
        // converts to NaN or infinity. Negative numbers are finite and are accepted.
        if (!iXML.hasAttribute(metric.name)) continue;
        const double value = aeris::toNumber(iXML.attribute(metric.name));
        if (std::isfinite(value)) *metric.field = value;
    }
}

// ---- hit regions (fixed, from the section's top-right corner) ----

bool NEBDefaultDragPaletteTheme::pointInSizeRegion(const ContainerPtr&, const SectionPtr& section,
                                                   const aeris::Point& p) {
    // x is compared with the width directly while y has the section's top taken off: the container
    // lays its sections out at x 0, one below the other. For a section at y 134, 300 wide and 100
    // high, the region starts beyond x 288 and y 222.
    const auto& r = section->contentRect;
    return p.x > r.width - 12 && p.y - r.y > r.height - 12;
}

// Pure geometry: whether this section shows its close box is not looked at, although
// refreshSection shows it on the first section alone. With a section at y 134 and 300 wide, the
// hit band is y 136 up to but not including 146, between x 288 and 300.
bool NEBDefaultDragPaletteTheme::pointInCloseRegion(const ContainerPtr&, const SectionPtr& section,
                                                    const aeris::Point& p) {
    const auto& r = section->contentRect;
    const double v = p.y - r.y;
    return p.x > r.width - 12 && p.x < r.width && v >= 2 && v < 12;
}

// The band from 18 to 28 lies below the close band, which ends at 12, so one point cannot hit
// both. As with the close box, the box's visibility is not considered.
bool NEBDefaultDragPaletteTheme::pointInMenuRegion(const ContainerPtr&, const SectionPtr& section,
                                                   const aeris::Point& p) {
    const auto& r = section->contentRect;
    const double v = p.y - r.y;
    return p.x > r.width - 26 && p.x < r.width && v >= 18 && v < 28;
}

std::optional<aeris::Point> NEBDefaultDragPaletteTheme::getGlobalMenuPos(const ContainerPtr& container,
                                                                         const SectionPtr& section,
                                                                         const std::shared_ptr<NEBMenu>&) {
    // The menu opens at the section's right edge, 13 below its top. A section at (0, 134) and 300
    // wide gives (300, 147) in the container's coordinates, which are then converted to global
    // ones.
    const auto& r = section->contentRect;
    return container->get_displayObject()->localToGlobal(aeris::Point(r.x + r.width, r.y + 13));
}

// ---- the container ----

void NEBDefaultDragPaletteTheme::initGraphics(const ContainerPtr& container) {
    auto clip = themeclips::load(CONTAINER_CLIP, {"back"}, container->toString());
    // deleteGraphics falls back on this name when the theme data has been cleared, so the name has
    // to stay the same in both places.
    clip->setName(CONTAINER_CLIP);
    container->set_themeData(clipData(clip));
    // Index 0 puts the background beneath whatever the draw container already holds.
    container->get_drawContainer()->addChildAt(clip, 0);
    // The window's own frame came after the sections' clips: they go back on top of it.
    for (const auto& section : container->get_sectionList()) addSection(container, section);
}

void NEBDefaultDragPaletteTheme::deleteGraphics(const ContainerPtr& container) {
    // The window theme, which went first, may have cleared the theme data: the clip is
    // also found by its name.
    auto drawContainer = container->get_drawContainer();
    std::shared_ptr<DisplayObject> clip = clipOf(container->get_themeData());
    if (!clip) clip = drawContainer->getChildByName(CONTAINER_CLIP);
    // The parent check keeps removeChild from being called for a clip that sits elsewhere or has
    // no parent.
    if (clip && clip->parent() == drawContainer) drawContainer->removeChild(clip);
    container->set_themeData(Value(nullptr));
}

void NEBDefaultDragPaletteTheme::refreshGraphics(const ContainerPtr& container, const std::string&) {
    auto clip = clipOf(container->get_themeData());
    if (!clip) return;
    // Hiding the whole clip is independent of the stretch below, which sets the visibility of the
    // "back" child only; a docked container therefore shows no background.
    clip->setVisible(container->get_dockState() == NEBWindow::DOCK_NONE);
    stretch(piece(clip, "back"), container->get_width(), container->get_height());
}

// ---- sections ----

void NEBDefaultDragPaletteTheme::createSection(const ContainerPtr& container, const SectionPtr& section) {
    auto clip = themeclips::load(SECTION_CLIP,
                                 {"tabBackground", "tabBackgroundH", "paneBackground", "sizeBox", "closeBox.hilite",
                                  "closeBox.over", "closeBox.selected", "menuBox"},
                                 container->toString());
    section->themeData = clipData(clip);
    container->get_drawContainer()->addChild(clip);
}

// After this the section has no clip, so later refreshes and adds for it return early. To move a
// section to another container use removeSection, which keeps the clip.
void NEBDefaultDragPaletteTheme::deleteSection(const ContainerPtr&, const SectionPtr& section) {
    if (auto clip = clipOf(section->themeData); clip && clip->parent()) clip->parent()->removeChild(clip);
    section->themeData = Value(nullptr);
}

// Removing and adding again also lifts a clip that is already in the right parent to the top;
// initGraphics relies on that to restore the order after the window frame was added.
void NEBDefaultDragPaletteTheme::addSection(const ContainerPtr& container, const SectionPtr& section) {
    auto clip = clipOf(section->themeData);
    if (!clip) return;
    if (clip->parent()) clip->parent()->removeChild(clip);
    container->get_drawContainer()->addChild(clip);
}

// Detaches the clip but leaves themeData alone, so that addSection can attach the same clip, tabs
// included, to another container.
void NEBDefaultDragPaletteTheme::removeSection(const ContainerPtr&, const SectionPtr& section) {
    if (auto clip = clipOf(section->themeData); clip && clip->parent()) clip->parent()->removeChild(clip);
}

void NEBDefaultDragPaletteTheme::refreshSection(const ContainerPtr& container, const SectionPtr& section) {
    auto clip = clipOf(section->themeData);
    if (!clip) return;
    const auto& r = section->contentRect;
    // The section clip takes the section's position, so the pieces below are placed relative to
    // the section's own corner.
    clip->setX(r.x);
    clip->setY(r.y);
    if (auto strip = piece(clip, "tabBackground")) {
        strip->setX(0);
        strip->setY(0);
        stretch(strip, r.width);
    }
    if (auto frame = piece(clip, "tabBackgroundH")) {
        frame->setX(-4);
        frame->setY(-4);
        // Four pixels on each side add 8 to both dimensions: a section of 300 by 132 gets a frame
        // of 308 by 140.
        stretch(frame, r.width + 8, r.height + 8);
        // stretch has just made the frame visible unless it was empty. Reading that result back
        // keeps an empty frame hidden even while the section is hilited.
        frame->setVisible(section->hilited && frame->visible());
    }
    if (auto pane = piece(clip, "paneBackground")) {
        pane->setX(0);
        pane->setY(iSectionContainerTopOffset);
        // The pane fills what is left below the tab strip, for instance 132 - 28 = 104. A section
        // no higher than the offset gets no pane.
        stretch(pane, r.width, r.height - iSectionContainerTopOffset);
    }
    const auto& sections = container->get_sectionList();
    // Sections are compared by identity. A lone section is both first and last, so it can carry
    // the close box and the size box together.
    const bool first = !sections.empty() && sections.front() == section;
    const bool last = !sections.empty() && sections.back() == section;
    if (auto sizeBox = piece(clip, "sizeBox")) {
        sizeBox->setVisible(!section->collapsed && container->get_dockState() == NEBWindow::DOCK_NONE && last);
        sizeBox->setX(r.width - sizeBox->width() - 2);
        sizeBox->setY(r.height - sizeBox->height() - 2);
    }
    if (auto closeBox = piece(clip, "closeBox")) {
        closeBox->setVisible(first);
        closeBox->setX(r.width - closeBox->width() - 2);
        closeBox->setY(2);
        // Exactly one face shows: selected wins over the hover state, and the plain face shows
        // when neither applies.
        const bool over = container->get_closeHilited();
        const bool held = container->get_closeSelected();
        show(piece(clip, "closeBox.hilite"), !over && !held);
        show(piece(clip, "closeBox.over"), over && !held);
        show(piece(clip, "closeBox.selected"), held);
    }
    if (auto menuBox = piece(clip, "menuBox")) {
        const auto& tabs = section->paletteList;
        // The range is tested before the index is used because currentPalette may be -1 once a
        // section has lost its last tab.
        const bool hasMenu = section->currentPalette >= 0 &&
                             static_cast<std::size_t>(section->currentPalette) < tabs.size() &&
                             tabs[static_cast<std::size_t>(section->currentPalette)]->palette->get_menu() != nullptr;
        menuBox->setVisible(hasMenu);
        menuBox->setX(r.width - menuBox->width());
    }
}

// ---- tabs ----

double NEBDefaultDragPaletteTheme::getTabHorizSpace(const ContainerPtr& container, const SectionPtr&) {
    return container->get_width() - iTabLeftOffset - iTabExtraHorizSpace;
}

double NEBDefaultDragPaletteTheme::getTabWidth(const ContainerPtr&, const SectionPtr&, const TabPtr& tab) {
    // The width is measured on the "hilite" face whether or not the tab is current, so switching
    // tabs does not change it. A text 61.4 wide with the default extra of 20 gives floor(81.4) =
    // 81; without a title field the extra width alone is returned.
    auto title = tabTitle(clipOf(tab->themeData), "hilite");
    return title ? std::floor(title->textWidth() + iTabExtraWidth) : iTabExtraWidth;
}

void NEBDefaultDragPaletteTheme::createTab(const ContainerPtr& container, const SectionPtr& section,
                                           const TabPtr& tab) {
    auto clip = themeclips::load(
        TAB_CLIP,
        {"hilite.title", "hilite.shadow", "hilite.back", "disabled.title", "disabled.shadow", "disabled.back"},
        container->toString());
    tab->themeData = clipData(clip);
    const std::string text = aeris::toLocaleUpperCase(tab->palette->get_title());
    auto theme = NEBTheme::get_instance();
    for (const char* face : {"hilite", "disabled"}) {
        if (auto title = tabTitle(clip, face); title && theme) {
            theme->setStandardFont(*title, theme->get_smallFontSize(), theme->get_hiliteFontAlpha());
        }
        // The styled field replaced the artwork's one: look it up again.
        if (auto title = tabTitle(clip, face)) {
            // This width lasts until the first refreshTab, which narrows the field to the tab's
            // titleRect.
            title->setWidth(400);
            title->setText(text);
        }
    }
    // Without a section clip the tab clip stays unattached until addTab finds one.
    if (auto sectionClip = clipOf(section->themeData)) sectionClip->addChild(clip);
}

void NEBDefaultDragPaletteTheme::deleteTab(const ContainerPtr&, const SectionPtr&, const TabPtr& tab) {
    if (auto clip = clipOf(tab->themeData); clip && clip->parent()) clip->parent()->removeChild(clip);
    tab->themeData = Value(nullptr);
}

// Both clips are needed; if either is missing, the tab clip stays where it is.
void NEBDefaultDragPaletteTheme::addTab(const ContainerPtr&, const SectionPtr& section, const TabPtr& tab) {
    auto clip = clipOf(tab->themeData);
    auto sectionClip = clipOf(section->themeData);
    if (!clip || !sectionClip) return;
    if (clip->parent()) clip->parent()->removeChild(clip);
    sectionClip->addChild(clip);
}

// Keeps themeData, so the tab can be handed to another section through addTab without building its
// clip again.
void NEBDefaultDragPaletteTheme::removeTab(const ContainerPtr&, const SectionPtr&, const TabPtr& tab) {
    if (auto clip = clipOf(tab->themeData); clip && clip->parent()) clip->parent()->removeChild(clip);
}

void NEBDefaultDragPaletteTheme::refreshTab(const ContainerPtr&, const SectionPtr& section, const TabPtr& tab,
                                            int depth) {
    auto clip = clipOf(tab->themeData);
    if (!clip) return;
    const auto& r = tab->titleRect;
    clip->setX(r.x);
    clip->setY(r.y);
    for (const char* face : {"hilite", "disabled"}) {
        for (const char* part : {"shadow", "back", "title"}) {
            std::string path = face;
            path += '.';
            path += part;
            // Both faces get the width, the hidden one too, so that either can be shown at once.
            stretch(themeclips::child(clip, path), r.width);
        }
    }
    const auto& tabs = section->paletteList;
    const bool current = section->currentPalette >= 0 &&
                         static_cast<std::size_t>(section->currentPalette) < tabs.size() &&
                         tabs[static_cast<std::size_t>(section->currentPalette)] == tab;
    // Only the two face containers are switched here; stretch has already decided the visibility
    // of the parts inside them.
    show(piece(clip, "hilite"), current);
    show(piece(clip, "disabled"), !current);
    auto sectionClip = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->parent());
    // The lower limit of the two keeps the index inside the child list when the clip holds few
    // children. Depth 3 asks for index 6, but with 6 children the clip goes to index 5.
    if (sectionClip) sectionClip->setChildIndex(clip, std::min(depth + 3, sectionClip->numChildren() - 1));
}

}  // namespace neb
