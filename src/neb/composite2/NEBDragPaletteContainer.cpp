/*
 * Stacks palette sections vertically in a tool window, lays out the tabs of each, and moves
 * sections and tabs between containers. Sections and tabs are read from XML, where the theme
 * creates their clips, and their palettes join the content view in postCreate. Each structural
 * change edits the lists, moves the palette views, tells the theme to move the matching clips, and
 * ends in calculateSections. That pass sets the rectangles first and has the theme refresh from
 * them, then fits the window to the total height. Tabs are addressed by currentPalette, an index
 * into the section's list that may point at nothing.
 */
#include "neb/composite2/NEBDragPaletteContainer.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/ClassState.h"
#include "neb/application/NEBApplication.h"
#include "neb/composite2/NEBDragPalette.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/theme/NEBDragPaletteTheme.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransition.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

const aeris::ClassState::Entry kNEBDragPaletteContainerState(&NEBDragPaletteContainer::resetClassState);

// Stands in for a missing family without becoming its instance.
class NeutralDragPaletteTheme : public NEBDragPaletteTheme {
protected:
    // Goes straight to the message handler's construct and so skips the one of
    // NEBDragPaletteTheme.
    void construct(const aeris::XML& xml) override { NEBMessageHandler::construct(xml); }
};

template <class List, class Item>
void eraseItem(List& list, const Item& item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

}  // namespace

// The instance is looked up on each call, so a theme that appears later replaces the neutral one.
// The neutral theme is created once, on first need, and then kept.
std::shared_ptr<NEBDragPaletteTheme> NEBDragPaletteContainer::dragPaletteTheme() {
    if (auto theme = NEBDragPaletteTheme::get_instance()) return theme;
    static const auto neutral = NEBObject::create<NeutralDragPaletteTheme>();
    return neutral;
}

// ---- construction ----

void NEBDragPaletteContainer::construct(const aeris::XML& xml) {
    if (!NEBApplication::get_isEditor()) cDragPaletteContainers.push_back(self());
    iSectionList.clear();
    NEBWindow::construct(xml);
    // These settings follow the base construct, so they override whatever it assigned to the same
    // fields.
    iType = TYPE_TOOL;
    iStyle = STYLE_PLAIN;
    iLayer = LAYER_TOOL;
    iCanDockHoriz = true;
    iCanDockVert = false;
    iWantsOverEvents = true;
    iAddToWindowMenu = false;
    // The sections decide the height; a collapsed section is only a tab strip high.
    iDefMinHeight = iMinHeight = 0;
}

void NEBDragPaletteContainer::readXML() {
    // The sections are read here; the window base must not turn them into content views.
    const aeris::XMLList children = iXML.isNull() ? aeris::XMLList() : iXML.elements();
    if (!iXML.isNull()) iXML.removeChildren();
    NEBWindow::readXML();
    const NEBClass* paletteClass = NEBClass::of<NEBDragPalette>();
    for (const aeris::XML& element : children) {
        // Elements other than sections are dropped, since they have already been removed from iXML
        // and the base does not see them.
        if (element.localName() != "section") continue;
        auto section = createSection();
        for (const aeris::XML& child : element.elements()) {
            if (!NEBClasses::xmlNameIsClass(child.localName(), paletteClass)) continue;
            auto palette = std::dynamic_pointer_cast<NEBDragPalette>(NEBCoreUtils::createObjectFromXML(child));
            // The palette has to exist before its tab record, because the theme reads its title
            // when it builds the tab clip.
            if (palette) section->paletteList.push_back(createPaletteInfo(section, palette));
        }
        // A section in which no palette could be created is left out of the list and takes no part
        // in the layout.
        if (!section->paletteList.empty()) iSectionList.push_back(section);
    }
}

void NEBDragPaletteContainer::postCreate() {
    NEBWindow::postCreate();
    auto content = requireContentView("postCreate");
    content->set_hasMask(false);
    for (const auto& section : iSectionList)
        for (const auto& info : section->paletteList) content->addSubview(info->palette);
}

void NEBDragPaletteContainer::deleteView() {
    NEBView::deleteView();
    if (!NEBApplication::get_isEditor()) eraseItem(cDragPaletteContainers, self());
}

void NEBDragPaletteContainer::windowWasAdded() {
    NEBWindow::windowWasAdded();
    // The first complete layout as a workspace window, which also fits the window to its sections.
    calculateSections(true);
}

void NEBDragPaletteContainer::sizeTo(double width, double height) {
    NEBWindow::sizeTo(width, height);
    // The height asked for does not last: the layout replaces it with the height of the stacked
    // sections. The width is kept unless a current palette needs more.
    calculateSections(true);
}

void NEBDragPaletteContainer::resizeView(double width, double height) {
    // Only the size fields and the content view are updated here; the sections are not laid out
    // again.
    iWidth = width;
    iHeight = height;
    auto content = requireContentView("resizeView");
    const aeris::Rectangle r = getContentViewRect(false);
    content->moveTo(r.x, r.y);
    content->set_width(r.width);
    content->set_height(r.height);
}

// ---- drawing ----

void NEBDragPaletteContainer::initGraphics() {
    NEBWindow::initGraphics();
    // The base comes first because the theme then lifts the section clips above the frame the base
    // has drawn.
    dragPaletteTheme()->initGraphics(self());
}

void NEBDragPaletteContainer::deleteGraphics() {
    NEBWindow::deleteGraphics();
    dragPaletteTheme()->deleteGraphics(self());
}

void NEBDragPaletteContainer::refreshGraphics(const std::string& kind) {
    NEBWindow::refreshGraphics(kind);
    auto theme = dragPaletteTheme();
    theme->refreshGraphics(self(), kind);
    // Redraws from the rectangles as they stand, without a new layout. The section comes before
    // its tabs, as in the stacking of their clips.
    for (const auto& section : iSectionList) {
        theme->refreshSection(self(), section);
        refreshSectionTabs(section);
    }
}

void NEBDragPaletteContainer::redrawSection(const SectionPtr& section) {
    if (section) dragPaletteTheme()->refreshSection(self(), section);
}

// ---- records ----

NEBDragPaletteContainer::SectionPtr NEBDragPaletteContainer::createSection() {
    // The theme attaches its clip to the record, so the section can be passed to createTab
    // afterwards.
    auto section = std::make_shared<NEBDragPaletteSection>();
    dragPaletteTheme()->createSection(self(), section);
    return section;
}

NEBDragPaletteContainer::TabPtr NEBDragPaletteContainer::createPaletteInfo(const SectionPtr& section,
                                                                           const PalettePtr& palette) {
    auto info = std::make_shared<NEBDragPaletteTab>();
    info->palette = palette;
    dragPaletteTheme()->createTab(self(), section, info);
    return info;
}

NEBDragPaletteContainer::PalettePtr NEBDragPaletteContainer::currentPaletteOf(const SectionPtr& section) const {
    const auto& tabs = section->paletteList;
    // An index of -1, or one past the end, means no current palette and gives null; callers have
    // to test for it.
    if (section->currentPalette < 0 || static_cast<std::size_t>(section->currentPalette) >= tabs.size()) return nullptr;
    return tabs[static_cast<std::size_t>(section->currentPalette)]->palette;
}

// ---- layout ----

void NEBDragPaletteContainer::calculateSections(bool resize) {
    auto theme = dragPaletteTheme();
    const double gap = theme->getVertSectionOffset();
    const double top = theme->getSectionContainerTopOffset();
    const double bottom = theme->getSectionContainerBottomOffset();
    double minWidth = 0;
    // Only the current palette of each section counts, collapsed or not, so switching tabs can
    // change the minimum width.
    for (const auto& section : iSectionList)
        if (auto palette = currentPaletteOf(section)) minWidth = std::max(minWidth, palette->get_minWidth());
    const double width = std::max(minWidth, iWidth);
    double y = 0;
    for (std::size_t i = 0; i < iSectionList.size(); ++i) {
        const auto& section = iSectionList[i];
        auto palette = currentPaletteOf(section);
        if (palette) {
            // With the default metrics a collapsed section is 28 + 5 + 4 = 37 high, an open one
            // with a palette of 100 is 132, and one without a current palette is 32. An open
            // section above a collapsed one gives 132 + 2 + 37 = 171.
            double height = top + 5 + bottom;
            if (!section->collapsed) {
                height = palette->get_height() + top + bottom;
                palette->moveTo(0, y + top);
                palette->sizeTo(width, palette->get_height());
            }
            section->contentRect = aeris::Rectangle(0, y, width, height);
        } else {
            section->contentRect = aeris::Rectangle(0, y, width, top + bottom);
        }
        calculatePalettes(section);
        theme->refreshSection(self(), section);
        y += section->contentRect.height;
        // The gap goes between sections only, so the last one ends flush with the window.
        if (i + 1 < iSectionList.size()) y += gap;
    }
    iMinWidth = minWidth;
    if (resize) {
        // The call names the base on purpose: the sizeTo of this class runs
        // calculateSections(true) and would recurse without end.
        NEBWindow::sizeTo(width, y);
    } else {
        iWidth = width;
        iHeight = y;
    }
}

// Gives the stacking order of tab j when c of n tabs is current: rising towards the current tab
// from the left, falling away to the right, with the current one on top. For four tabs with c = 2
// the depths are 0, 1, 3, 0.
int NEBDragPaletteContainer::tabDepth(int j, int c, int n) {
    if (j < c) return j;
    if (j > c) return n - 1 - j;
    return n - 1;
}

void NEBDragPaletteContainer::calculatePalettes(const SectionPtr& section) {
    auto theme = dragPaletteTheme();
    auto container = self();
    const auto& tabs = section->paletteList;
    double sum = 0;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto& info = tabs[i];
        info->titleRect = aeris::Rectangle(0, theme->getTabVertOffset(), theme->getTabWidth(container, section, info),
                                           theme->getTabHeight());
        // A collapsed section hides its palettes, the current one included.
        const bool visible = !section->collapsed && static_cast<std::int32_t>(i) == section->currentPalette;
        // This is tested before set_visible below, so the fade runs only when a palette changes
        // from hidden to shown and not on each layout.
        if (visible && !info->palette->get_visible()) {
            auto manager = NEBAnimationManager::get_instance();
            if (auto fade = manager ? manager->getTransitionObject(TRANSITION_NAME) : nullptr) {
                // Mode, group and trigger are set on a copy, which leaves the named transition as
                // it was for its next use.
                auto copy = fade->copyTransition();
                copy->set_mode("fadein");
                copy->set_group("NEBDragPalette");
                copy->set_trigger(info->palette);
                manager->addTransition(copy);
            }
        }
        info->palette->set_visible(visible);
        sum += info->titleRect.width;
    }
    // The step is the gap between neighbours and turns negative when they overlap. Three tabs of
    // 90 in a space of 254 give (254 - 270) / 2 = -8, so they start at 6, 88 and 170 and the last
    // ends at 260, which is 6 + 254. A single tab skips the division, whose divisor would be 0.
    double step = theme->getTabHorizOffset();
    if (tabs.size() > 1) {
        // Spaced by the offset while they fit; overlapping evenly when they do not.
        step =
            std::min(step, (theme->getTabHorizSpace(container, section) - sum) / static_cast<double>(tabs.size() - 1));
    }
    double x = theme->getTabLeftOffset();
    const int n = static_cast<int>(tabs.size());
    for (int i = 0; i < n; ++i) {
        const auto& info = tabs[static_cast<std::size_t>(i)];
        // Only the stored position is rounded down; x itself keeps its fraction, so rounding
        // errors do not add up along the row.
        info->titleRect.x = std::floor(x);
        x += info->titleRect.width + step;
        theme->refreshTab(container, section, info, tabDepth(i, section->currentPalette, n));
    }
}

void NEBDragPaletteContainer::refreshSectionTabs(const SectionPtr& section) {
    auto theme = dragPaletteTheme();
    const int n = static_cast<int>(section->paletteList.size());
    for (int i = 0; i < n; ++i) {
        // Passes the same depths as calculatePalettes but leaves titleRect and the palettes'
        // visibility unchanged.
        theme->refreshTab(self(), section, section->paletteList[static_cast<std::size_t>(i)],
                          tabDepth(i, section->currentPalette, n));
    }
}

// ---- sections and palettes ----

std::optional<NEBDragPaletteContainer::Lookup> NEBDragPaletteContainer::findPalette(const PalettePtr& palette) {
    // Matches by identity and returns the section together with the tab record, since callers need
    // the section to read or set its current index.
    for (const auto& section : iSectionList)
        for (const auto& info : section->paletteList)
            if (info->palette == palette) return Lookup{section, info};
    return std::nullopt;
}

void NEBDragPaletteContainer::openPalette(const PalettePtr& palette) {
    if (auto found = findPalette(palette)) {
        const auto& tabs = found->section->paletteList;
        // The index is set before the window opens and before the layout, which decides from it
        // which palette to show. A palette that is not in this container changes no tab, yet the
        // window still opens.
        found->section->currentPalette =
            static_cast<std::int32_t>(std::find(tabs.begin(), tabs.end(), found->paletteInfo) - tabs.begin());
    }
    if (!get_visible()) requireWorkspace()->openWindow(sharedAs<NEBWindow>());
    calculateSections(true);
}

void NEBDragPaletteContainer::closePalette(const PalettePtr&) {
    // The argument is not used: closing one palette closes the whole window with its other
    // sections.
    if (get_visible()) windowShouldClose();
}

bool NEBDragPaletteContainer::paletteVisible(const PalettePtr& palette) {
    if (!get_visible()) return false;
    auto found = findPalette(palette);
    // True for the current tab of its section only; a palette behind another tab does not count as
    // visible, and the section's collapsed state is not considered.
    return found && currentPaletteOf(found->section) == palette;
}

void NEBDragPaletteContainer::insertSection(const SectionPtr& section, std::int32_t index) {
    // The index is clamped: with two sections, -1 inserts at the front and 5 appends.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(std::max(index, 0)), iSectionList.size());
    iSectionList.insert(iSectionList.begin() + static_cast<std::ptrdiff_t>(at), section);
    auto content = requireContentView("insertSection");
    // The palettes join this window's content view before the layout, which moves and sizes them.
    for (const auto& info : section->paletteList) content->addSubview(info->palette);
    dragPaletteTheme()->addSection(self(), section);
    calculateSections(true);
}

void NEBDragPaletteContainer::mergeSection(const ContainerPtr& source, const SectionPtr& sourceSection,
                                           const SectionPtr& target) {
    auto theme = dragPaletteTheme();
    auto content = requireContentView("mergeSection");
    // A copy of the list, so the loop does not depend on changes to the source section.
    const auto tabs = sourceSection->paletteList;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto& info = tabs[i];
        info->palette->removeFromSuperview();
        content->addSubview(info->palette);
        target->paletteList.push_back(info);
        theme->removeTab(source, sourceSection, info);
        theme->addTab(self(), target, info);
        // The source's current tab becomes current in the target. With two tabs in the target and
        // the second of three moving in as current, the list has 4 entries at that moment, so the
        // index becomes 3.
        if (static_cast<std::int32_t>(i) == sourceSection->currentPalette) {
            target->currentPalette = static_cast<std::int32_t>(target->paletteList.size()) - 1;
        }
    }
    // Comes after the loop because the tab clips were children of this section's clip and had to
    // be moved out first. The source container's own section list is not changed here.
    theme->deleteSection(source, sourceSection);
    sourceSection->paletteList.clear();
    // Opens the target so that the palette just merged in can be seen.
    target->collapsed = false;
    calculateSections(true);
}

void NEBDragPaletteContainer::removeSection(const SectionPtr& removed) {
    const SectionPtr section = removed;  // the argument may be the list's own entry
    eraseItem(iSectionList, section);
    for (const auto& info : section->paletteList) info->palette->removeFromSuperview();
    // The section record and its clip survive, so the section can be passed to insertSection of
    // another container.
    dragPaletteTheme()->removeSection(self(), section);
    calculateSections(true);
}

void NEBDragPaletteContainer::addPalette(const SectionPtr& section, const TabPtr& info) {
    section->paletteList.push_back(info);
    requireContentView("addPalette")->addSubview(info->palette);
    dragPaletteTheme()->addTab(self(), section, info);
    // The added tab is last in the list and becomes the current one.
    section->currentPalette = static_cast<std::int32_t>(section->paletteList.size()) - 1;
    calculateSections(true);
}

void NEBDragPaletteContainer::removePalette(const SectionPtr& section, const TabPtr& removed) {
    const TabPtr info = removed;  // the argument may be the list's own entry
    eraseItem(section->paletteList, info);
    info->palette->removeFromSuperview();
    dragPaletteTheme()->removeTab(self(), section, info);
    const auto count = static_cast<std::int32_t>(section->paletteList.size());
    // Keeps the index inside the shortened list: if the last of three tabs was current, 2 becomes
    // 1. When no tab is left it becomes -1, which currentPaletteOf reads as none.
    if (section->currentPalette >= count) section->currentPalette = count - 1;
    calculateSections(true);
}

NEBDragPaletteContainer::ContainerPtr NEBDragPaletteContainer::createContainer() {
    auto container = std::dynamic_pointer_cast<NEBDragPaletteContainer>(
        NEBCoreUtils::createObjectTree(aeris::XML::parse("<dragPaletteContainer />")));
    if (!container) throwNullReference("class of the element \"dragPaletteContainer\"");
    // The new window joins the workspace before it is sized. It has no sections yet, so sizeTo
    // keeps this container's width while its height comes out as 0 until a section is inserted.
    requireWorkspace()->addWindow(std::static_pointer_cast<NEBWindow>(container));
    container->sizeTo(iWidth, iHeight);
    return container;
}

}  // namespace neb
