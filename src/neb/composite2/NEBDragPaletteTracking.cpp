// The user's handling of a palette container: close and menu boxes, tab presses and the
// double tap, tab moves and tear-offs, pulling sections out, dropping containers onto
// others, and sizing sections and the container.

#include <algorithm>
#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "neb/composite2/NEBDragPalette.h"
#include "neb/composite2/NEBDragPaletteContainer.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBMenuItem.h"
#include "neb/theme/NEBDragPaletteTheme.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

// Without a workspace there are no window preferences to mark, so the call does nothing.
void NEBDragPaletteContainer::markPrefsChanged() {
    if (auto workspace = applicationWorkspace()) workspace->windowPrefsChange();
}

// The point is in the container's coordinates. Gaps between sections, and the space beside or
// below them, give -1, which callers handle as a case of its own.
std::int32_t NEBDragPaletteContainer::getSectionIndexForPoint(const aeris::Point& point) {
    for (std::size_t i = 0; i < iSectionList.size(); ++i)
        if (iSectionList[i]->contentRect.containsPoint(point)) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t NEBDragPaletteContainer::getPaletteIndexForPoint(const aeris::Point& point, const SectionPtr& section) {
    // Tab rectangles are relative to their section, so the point has to be moved into the
    // section's coordinates before it is tested.
    const aeris::Point local(point.x - section->contentRect.x, point.y - section->contentRect.y);
    const auto n = static_cast<std::int32_t>(section->paletteList.size());
    const std::int32_t c = section->currentPalette;
    // Tabs can overlap, so the order of testing decides which one wins. With five tabs and tab 2
    // current the order is 2, 1, 0, 3, 4. With no current tab (-1) the leftward loop does not run
    // and the rightward one starts at 0.
    std::vector<std::int32_t> order;
    if (c >= 0 && c < n) order.push_back(c);
    for (std::int32_t i = std::min(c, n) - 1; i >= 0; --i) order.push_back(i);
    for (std::int32_t i = std::max(c, -1) + 1; i < n; ++i) order.push_back(i);
    for (std::int32_t i : order)
        if (section->paletteList[static_cast<std::size_t>(i)]->titleRect.containsPoint(local)) return i;
    return -1;
}

bool NEBDragPaletteContainer::captureMouse(const aeris::Point& point) {
    // The container claims the mouse for itself just over the size region of its last section, and
    // only while floating; a docked container has no such region to offer.
    if (iDockState != DOCK_NONE || iSectionList.empty()) return false;
    const auto& last = iSectionList.back();
    return last->contentRect.containsPoint(point) && dragPaletteTheme()->pointInSizeRegion(self(), last, point);
}

// ---- the press ----

void NEBDragPaletteContainer::startMouseTracking(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>&) {
    // The gesture state is reset here as well as on release, so that a press which matches no case
    // below leaves mode TRACK_NONE and the later move and release do nothing.
    iTrackedSection = nullptr;
    iTrackedPalette = nullptr;
    iTrackMode = TRACK_NONE;
    // Stays true until the first real move has been handled. The move handlers use it to start a
    // drag once, and endMouseTracking uses it to tell a plain click from a drag.
    iTrackFirstMove = true;
    iDragContainer = nullptr;
    iDragTargetContainer = nullptr;
    // The -1 matches an empty DropTarget, so clearing the target before one was found counts as no
    // change.
    iDragTargetSectionIndex = -1;
    iDragTargetInsideSection = false;
    auto theme = dragPaletteTheme();
    auto container = self();
    iTrackedSectionIdx = getSectionIndexForPoint(point);
    if (iTrackedSectionIdx < 0) {
        // Between sections (or beside them): the boundary of the section above.
        SectionPtr above;
        // This finds the last section that starts at or above the point. With sections at y 0, 100
        // and 200 and a press at 195 in a gap, it is the one at 100, and dragging sizes that one.
        for (const auto& section : iSectionList) {
            if (section->contentRect.y > point.y) break;
            above = section;
        }
        // The last section has no boundary with a section below it, and a collapsed one shows no
        // palette whose height could change.
        if (above && above != iSectionList.back() && !above->collapsed) {
            iTrackedSection = above;
            iTrackMode = TRACK_SIZE;
        }
        return;
    }
    const auto section = iSectionList[static_cast<std::size_t>(iTrackedSectionIdx)];
    iTrackedSection = section;
    const bool first = iTrackedSectionIdx == 0;
    const bool last = section == iSectionList.back();
    const bool floating = iDockState == DOCK_NONE;
    const double dy = point.y - section->contentRect.y;
    const double tabTop = theme->getTabVertOffset();
    const double tabBottom = tabTop + theme->getTabHeight();
    auto current = currentPaletteOf(section);
    // The order of the tests matters, as the regions overlap: the close and menu boxes come before
    // the tab strip and the borders. The close box belongs to the first section and closes the
    // whole container.
    if (first && theme->pointInCloseRegion(container, section, point)) {
        iTrackMode = TRACK_CLOSE;
        iCloseSelected = true;
        redrawSection(section);
    } else if (current && current->get_menu() && theme->pointInMenuRegion(container, section, point)) {
        iTrackMode = TRACK_MENU;
        current->get_menu()->showMenu(true, theme->getGlobalMenuPos(container, section, current->get_menu()));
    } else if (dy < tabTop) {
        // The top 4 units of a later section count as part of the boundary above it, so the
        // tracked section becomes the previous one. If that one is collapsed, the press starts
        // nothing.
        if (!first && dy < 4) {
            iTrackedSection = iSectionList[static_cast<std::size_t>(iTrackedSectionIdx - 1)];
            if (!iTrackedSection->collapsed) iTrackMode = TRACK_SIZE;
        } else {
            // Grabbing the first section above its tabs moves the whole container, while grabbing
            // a later one pulls that section out into a container of its own.
            iTrackMode = first ? TRACK_CONTAINER_DRAG : TRACK_NEW_CONTAINER_DRAG;
        }
    } else if (dy > section->contentRect.height - theme->getSectionContainerBottomOffset() && !section->collapsed &&
               (!floating || !last)) {
        // The bottom border sizes its own section. The last section of a floating container is
        // left out because its lower edge belongs to the window, which is sized through the size
        // region tested further down.
        iTrackMode = TRACK_SIZE;
    } else if (dy < theme->getSectionContainerTopOffset()) {
        startTabPress(section, point);
        // No tab was hit, so the free part of the strip acts as a handle for dragging. Below the
        // tabs but still above the palette the press starts nothing.
        if (!iTrackedPalette && dy < tabBottom) iTrackMode = first ? TRACK_CONTAINER_DRAG : TRACK_NEW_CONTAINER_DRAG;
    } else if (floating && last && !section->collapsed && theme->pointInSizeRegion(container, section, point)) {
        iTrackMode = TRACK_WIN_SIZE;
    }
}

void NEBDragPaletteContainer::startTabPress(const SectionPtr& section, const aeris::Point& point) {
    // A miss leaves iTrackedPalette null, which is how the caller knows that it may treat the
    // press as one on the empty strip.
    iTrackedPaletteIdx = getPaletteIndexForPoint(point, section);
    if (iTrackedPaletteIdx < 0) return;
    const auto info = section->paletteList[static_cast<std::size_t>(iTrackedPaletteIdx)];
    iTrackedPalette = info;
    // Choosing another tab also expands the section. The layout is redone before the drag is
    // prepared, so that the tab's x noted below is its final one.
    if (section->currentPalette != iTrackedPaletteIdx) {
        section->currentPalette = iTrackedPaletteIdx;
        section->collapsed = false;
        calculateSections(true);
    }
    const double now = aeris::getTimer();
    // Presses on one tab at 1000 and 1250 are 250 ms apart and toggle the section; at 1000 and
    // 1400 they do not. The toggling press sets no track mode, so moving the mouse afterwards
    // drags nothing.
    if (iLastMovePalette == info && now - iLastMovePaletteTime < DOUBLE_TAP_MS) {
        section->collapsed = !section->collapsed;
        calculateSections(true);
    } else if (section->paletteList.size() == 1) {
        // A lone tab has nothing to change places with, so dragging it drags its section, or the
        // whole container when that is the only section.
        iTrackMode = iSectionList.size() == 1 ? TRACK_CONTAINER_DRAG : TRACK_NEW_CONTAINER_DRAG;
    } else {
        // Later moves are measured from this x, not from the previous position, so holding the tab
        // at the strip's edge does not make it drift from the pointer.
        info->oldXPos = info->titleRect.x;
        iTrackMode = TRACK_TAB_MOVE;
    }
    // Recorded for a toggling press too, so a quick third press toggles the section once more.
    iLastMovePalette = info;
    iLastMovePaletteTime = now;
}

// ---- the moves ----

void NEBDragPaletteContainer::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                                   const aeris::Point& previous, bool moved,
                                                   const std::shared_ptr<NEBEventMessage>& msg) {
    // Events without movement are dropped before the first-move flag is touched, so a drag begins
    // with a real move.
    if (!moved) return;
    const aeris::Point globalStart = iDisplayObject->localToGlobal(start);
    const aeris::Point globalCurrent = iDisplayObject->localToGlobal(current);
    const aeris::Point globalPrevious = iDisplayObject->localToGlobal(previous);
    auto theme = dragPaletteTheme();
    switch (iTrackMode) {
        case TRACK_MENU:
            if (auto palette = currentPaletteOf(iTrackedSection); palette && palette->get_menu())
                palette->get_menu()->trackMenu(globalCurrent);
            break;
        case TRACK_CLOSE: {
            const bool inside = theme->pointInCloseRegion(self(), iSectionList.front(), current);
            // The box shows as pressed only while the pointer is over it, and the section is
            // redrawn just when that changes.
            if (inside != iCloseSelected) {
                iCloseSelected = inside;
                redrawSection(iSectionList.front());
            }
            break;
        }
        case TRACK_WIN_SIZE:
        case TRACK_SIZE: trackSizing(start, current); break;
        case TRACK_CONTAINER_DRAG:
            // The global start is kept in a field because the container itself moves: once it has,
            // the same local start point converts to a different global one. The previous point
            // begins at the start too, so the first step covers the whole distance from the press.
            if (iTrackFirstMove) {
                iDragContainer = self();
                iTrackGlobalStart = globalStart;
                iTrackGlobalCurrent = globalStart;
                requireWorkspace()->startWindowDragging(sharedAs<NEBWindow>(), globalStart, msg);
            }
            trackContainerDrag(moved, msg);
            break;
        case TRACK_NEW_CONTAINER_DRAG:
            trackNewContainerDrag(globalStart, globalCurrent, globalPrevious, moved, msg);
            break;
        case TRACK_TAB_MOVE: trackTabMove(start, current, previous, msg); break;
        default: break;
    }
    iTrackFirstMove = false;
}

void NEBDragPaletteContainer::trackSizing(const aeris::Point& start, const aeris::Point& current) {
    auto palette = iTrackedSection ? currentPaletteOf(iTrackedSection) : nullptr;
    if (!palette) return;
    // Sizes are computed from those at the press and not added up move by move, so after running
    // into the minimum the edge meets the pointer again at the same place.
    if (iTrackFirstMove) {
        iTrackedSection->oldWidth = palette->get_width();
        iTrackedSection->oldHeight = palette->get_height();
    }
    // With an old height of 200, a minimum of 50 and a press at y 300, moving to 340 gives 240,
    // while moving to 100 gives 0 and is raised to 50.
    const double height = std::max(palette->get_minHeight(), iTrackedSection->oldHeight + current.y - start.y);
    // A section boundary changes the height alone; the window's size region below changes the
    // width as well.
    if (iTrackMode == TRACK_SIZE) {
        palette->sizeTo(palette->get_width(), height);
        calculateSections(true);
        return;
    }
    const double width = std::max(palette->get_minWidth(), iTrackedSection->oldWidth + current.x - start.x);
    palette->sizeTo(width, height);
    // The sections are laid out before the window is sized, so that the iHeight passed on already
    // includes the palette's new height.
    calculateSections(true);
    sizeTo(width, iHeight);
}

aeris::Point NEBDragPaletteContainer::globalPointer() {
    auto workspace = requireWorkspace();
    const auto& display = *workspace->get_displayObject();
    // The pointer is taken through the workspace's display object, which makes it independent of
    // the container that is moving under it.
    return display.localToGlobal(NEBCoreUtils::getMousePos(display));
}

void NEBDragPaletteContainer::trackContainerDrag(bool moved, const std::shared_ptr<NEBEventMessage>& msg) {
    // One reading serves the window drag, the drop target and the next call's previous point, so
    // the three cannot disagree.
    const aeris::Point pointer = globalPointer();
    const bool overDockLine =
        requireWorkspace()->currentWindowDragging(iTrackGlobalStart, pointer, iTrackGlobalCurrent, moved, msg);
    // A dock line takes precedence over dropping onto a container: passing no point removes the
    // drop mark.
    updateDragTarget(overDockLine ? std::nullopt : std::optional<aeris::Point>(pointer));
    iTrackGlobalCurrent = pointer;
}

void NEBDragPaletteContainer::trackNewContainerDrag(const aeris::Point& globalStart, const aeris::Point& globalCurrent,
                                                    const aeris::Point& globalPrevious, bool moved,
                                                    const std::shared_ptr<NEBEventMessage>& msg) {
    auto workspace = requireWorkspace();
    if (iTrackFirstMove) {
        // This sets iDragContainer, so it has to run before the workspace is told which window is
        // dragged. This container goes on tracking the mouse even when the pull leaves it empty.
        startSectionDrag(iTrackedSection);
        workspace->startWindowDragging(std::static_pointer_cast<NEBWindow>(iDragContainer), globalStart, msg);
    }
    const bool overDockLine = workspace->currentWindowDragging(globalStart, globalCurrent, globalPrevious, moved, msg);
    updateDragTarget(overDockLine ? std::nullopt : std::optional<aeris::Point>(globalCurrent));
}

void NEBDragPaletteContainer::trackTabMove(const aeris::Point& start, const aeris::Point& current,
                                           const aeris::Point& previous, const std::shared_ptr<NEBEventMessage>& msg) {
    auto theme = dragPaletteTheme();
    const auto section = iTrackedSection;
    const auto moving = iTrackedPalette;
    double x = moving->oldXPos + current.x - start.x;
    const double top = section->contentRect.y;
    // The tab tears off 10 units past either side, at once above the section, or 10 below the
    // strip. With the section at y 100, a vertical offset of 6 and tabs 20 high, that is above 100
    // or below 136.
    if (current.x < -10 || current.x > iWidth + 10 || current.y < top ||
        current.y > top + theme->getTabVertOffset() + theme->getTabHeight() + 10) {
        // From the next move on trackNewContainerDrag takes over. currentMouseTracking clears the
        // first-move flag after this call, so that method does not pull out a second section.
        iTrackMode = TRACK_NEW_CONTAINER_DRAG;
        const aeris::Point globalStart = iDisplayObject->localToGlobal(start);
        startPaletteDrag(section, moving, globalStart);
        auto workspace = requireWorkspace();
        workspace->startWindowDragging(std::static_pointer_cast<NEBWindow>(iDragContainer), globalStart, msg);
        // The current move is passed on right away; otherwise the new container would wait at the
        // press point until the mouse moved again.
        workspace->currentWindowDragging(globalStart, iDisplayObject->localToGlobal(current),
                                         iDisplayObject->localToGlobal(previous), true, msg);
        return;
    }
    const double left = theme->getTabLeftOffset();
    // With a left offset of 5, a space of 200 and a tab 60 wide, x stays between 5 and 145. If the
    // tab is wider than the space, the outer max wins and it sits at the left offset.
    x = std::max(left, std::min(x, left + theme->getTabHorizSpace(self(), section) - moving->titleRect.width));
    moving->titleRect.x = x;
    refreshSectionTabs(section);
    auto& tabs = section->paletteList;
    const auto movingAt = std::find(tabs.begin(), tabs.end(), moving) - tabs.begin();
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(tabs.size()); ++i) {
        if (i == movingAt) continue;
        const auto& other = tabs[static_cast<std::size_t>(i)]->titleRect;
        // A move left counts once the tab's left edge reaches the other's left edge, a move right
        // once the right edges meet. The scan runs from the left, so a quick move left can pass
        // several tabs at once, while one to the right stops at the first tab reached.
        const bool reached = i < movingAt ? other.x >= x : x + moving->titleRect.width >= other.x + other.width;
        if (!reached) continue;
        // Inserting at i is right in both directions. Moving A in A, B, C to index 1 leaves B, C
        // after the erase and gives B, A, C. The local pointer keeps the tab alive in between.
        tabs.erase(tabs.begin() + movingAt);
        tabs.insert(tabs.begin() + i, moving);
        iTrackedPaletteIdx = static_cast<std::int32_t>(i);
        // The dragged tab stays the current one, so the index has to follow it to its new place.
        section->currentPalette = iTrackedPaletteIdx;
        calculateSections(true);
        break;
    }
}

// ---- pulling out and dropping ----

void NEBDragPaletteContainer::startSectionDrag(const SectionPtr& pulled) {
    const SectionPtr section = pulled;  // the argument may be the list's own entry
    removeSection(section);
    iDragContainer = createContainer();
    // The section's old rectangle is still needed for the place: a container at y 50 with the
    // section at 120 puts the new one at 170. It is read before insertSection, whose layout gives
    // the section a new rectangle.
    iDragContainer->moveTo(get_x(), get_y() + section->contentRect.y);
    iDragContainer->insertSection(section, 0);
    // The emptied container is just closed for now, because it is still tracking the mouse;
    // endMouseTracking removes and deletes it.
    if (iSectionList.empty()) requireWorkspace()->closeWindow(sharedAs<NEBWindow>());
}

void NEBDragPaletteContainer::startPaletteDrag(const SectionPtr& section, const TabPtr& info,
                                               const aeris::Point& globalPoint) {
    // With one tab the section is moved as a whole, which keeps its collapsed state and leaves no
    // empty section behind.
    if (section->paletteList.size() == 1) {
        startSectionDrag(section);
        return;
    }
    removePalette(section, info);
    iDragContainer = createContainer();
    auto fresh = iDragContainer->createSection();
    iDragContainer->insertSection(fresh, 0);
    iDragContainer->addPalette(fresh, info);
    auto theme = dragPaletteTheme();
    aeris::Point point = globalPoint;
    // moveTo works in the superview's coordinates, so the global point is converted first when
    // there is a superview.
    if (auto superview = iDragContainer->get_superview()) point = superview->get_displayObject()->globalToLocal(point);
    // The container is placed so that the middle of the tab lies under the point. At x 300, with a
    // left offset of 4 and a tab 60 wide, its x is 300 - 34 = 266. Rounding down keeps it on whole
    // units.
    iDragContainer->moveTo(std::floor(point.x - (theme->getTabLeftOffset() + info->titleRect.width / 2)),
                           std::floor(point.y - (theme->getTabVertOffset() + theme->getTabHeight() / 2)));
}

NEBDragPaletteContainer::DropTarget NEBDragPaletteContainer::getDragTargetSectionForGlobalPoint(
    const aeris::Point& globalPoint) {
    DropTarget target;
    const aeris::Point point = iDisplayObject->globalToLocal(globalPoint);
    const std::int32_t k = getSectionIndexForPoint(point);
    if (k < 0) {
        // Outside the sections the target is the place before the first section that starts below
        // the point. Past the start of the last section none qualifies and the index stays -1.
        for (std::size_t i = 0; i < iSectionList.size(); ++i) {
            if (iSectionList[i]->contentRect.y > point.y) {
                target.sectionIdx = static_cast<std::int32_t>(i);
                break;
            }
        }
        return target;
    }
    auto theme = dragPaletteTheme();
    const auto& rect = iSectionList[static_cast<std::size_t>(k)]->contentRect;
    const double dy = point.y - rect.y;
    // For a section at y 100 and 200 high, a point above 108 inserts before it and one below 280
    // after it; between these the tab strip joins the tabs and the palette area is no target. In a
    // short section the lower 20 units win over the strip.
    if (dy < 8) {
        target.sectionIdx = k;
    } else if (dy > rect.height - 20) {
        target.sectionIdx = k + 1;
    } else if (dy <= theme->getTabVertOffset() + theme->getTabHeight()) {
        target.sectionIdx = k;
        target.insideSection = true;
    }
    return target;
}

void NEBDragPaletteContainer::clearDropMark() {
    // Undoes whichever mark drawDropMark made, and so relies on the three target fields still
    // describing the old target.
    if (!iDragTargetContainer || iDragTargetSectionIndex < 0) return;
    if (iDragTargetInsideSection) {
        const auto& sections = iDragTargetContainer->get_sectionList();
        // A drop can change the target's sections after the mark was drawn, so the index is
        // checked again.
        if (static_cast<std::size_t>(iDragTargetSectionIndex) < sections.size()) {
            sections[static_cast<std::size_t>(iDragTargetSectionIndex)]->hilited = false;
        }
        iDragTargetContainer->refreshGraphics(REFRESH_ALL);
    } else if (auto workspace = applicationWorkspace(); workspace && workspace->get_topLayer()) {
        workspace->get_topLayer()->graphics().clear();
    }
}

void NEBDragPaletteContainer::drawDropMark() {
    if (!iDragTargetContainer || iDragTargetSectionIndex < 0) return;
    const auto& target = iDragTargetContainer;
    const auto& sections = target->get_sectionList();
    if (iDragTargetInsideSection) {
        sections[static_cast<std::size_t>(iDragTargetSectionIndex)]->hilited = true;
        target->refreshGraphics(REFRESH_ALL);
        return;
    }
    auto workspace = requireWorkspace();
    auto topLayer = workspace->get_topLayer();
    if (!topLayer) return;
    topLayer->graphics().clear();
    // An index equal to the section count means after the last section, and the line is drawn
    // along the container's bottom edge.
    const double y = static_cast<std::size_t>(iDragTargetSectionIndex) < sections.size()
                         ? sections[static_cast<std::size_t>(iDragTargetSectionIndex)]->contentRect.y
                         : target->get_height();
    const auto& display = *target->get_displayObject();
    // The container and the top layer have different coordinate systems, so both ends of the line
    // go through global coordinates.
    const aeris::Point from = topLayer->globalToLocal(display.localToGlobal(aeris::Point(0, y)));
    const aeris::Point to = topLayer->globalToLocal(display.localToGlobal(aeris::Point(target->get_width(), y)));
    if (auto windowTheme = NEBWindowTheme::get_instance())
        windowTheme->drawDockLine(topLayer, from.x, from.y, to.x, to.y);
}

void NEBDragPaletteContainer::updateDragTarget(const std::optional<aeris::Point>& globalPoint) {
    DropTarget next;
    if (globalPoint) {
        auto window = requireWorkspace()->findWindowForGlobalPoint(*globalPoint, iDragContainer);
        if (auto over = std::dynamic_pointer_cast<NEBDragPaletteContainer>(window)) {
            // The container under the pointer judges the point in its own coordinates. It is
            // recorded even when it reports no place, and the index of -1 then keeps the mark and
            // the drop from happening.
            next = over->getDragTargetSectionForGlobalPoint(*globalPoint);
            next.container = over;
            // Several sections can only be inserted, never merged into one.
            if (next.insideSection && iDragContainer && iDragContainer->get_sectionList().size() > 1) {
                next = DropTarget();
            }
        }
    }
    // Most moves stay over one target, and leaving here spares them the redrawing.
    if (next.container == iDragTargetContainer && next.sectionIdx == iDragTargetSectionIndex &&
        next.insideSection == iDragTargetInsideSection) {
        return;
    }
    // Clearing reads the old fields and drawing reads the new ones, so the assignments have to
    // stand between the two calls.
    clearDropMark();
    iDragTargetContainer = next.container;
    iDragTargetSectionIndex = next.sectionIdx;
    iDragTargetInsideSection = next.insideSection;
    drawDropMark();
}

void NEBDragPaletteContainer::finalizeDragTarget() {
    // Without a target the dragged container simply stays where the window drag left it.
    if (!iDragTargetContainer || iDragTargetSectionIndex < 0 || !iDragContainer) return;
    // Local pointers hold both containers through the removal and deletion below, whatever happens
    // to the fields.
    auto target = iDragTargetContainer;
    auto dragged = iDragContainer;
    if (iDragTargetInsideSection) {
        const auto& sections = target->get_sectionList();
        if (static_cast<std::size_t>(iDragTargetSectionIndex) >= sections.size() || dragged->get_sectionList().empty())
            return;
        // Taking the front section is enough, since updateDragTarget refuses to join a container
        // with several sections.
        target->mergeSection(dragged, dragged->get_sectionList().front(),
                             sections[static_cast<std::size_t>(iDragTargetSectionIndex)]);
    } else {
        // The offset keeps the dragged order: sections A and B dropped at index 1 end up at 1 and
        // 2. Without it B would land in front of A.
        std::int32_t moved = 0;
        while (!dragged->get_sectionList().empty()) {
            auto section = dragged->get_sectionList().front();
            dragged->removeSection(section);
            target->insertSection(section, iDragTargetSectionIndex + moved);
            ++moved;
        }
    }
    target->calculateSections(true);
    requireWorkspace()->removeWindow(std::static_pointer_cast<NEBWindow>(dragged));
    dragged->deleteView();
    if (iDragContainer == dragged) iDragContainer = nullptr;
}

// ---- the release ----

void NEBDragPaletteContainer::endMouseTracking(const aeris::Point& start, const aeris::Point& end,
                                               const aeris::Point& previous,
                                               const std::shared_ptr<NEBEventMessage>& msg) {
    switch (iTrackMode) {
        case TRACK_MENU: {
            auto palette = iTrackedSection ? currentPaletteOf(iTrackedSection) : nullptr;
            auto menu = palette ? palette->get_menu() : nullptr;
            if (!menu) break;
            // A first release at the very point of the press leaves the menu shown and picks
            // nothing, so a click opens the menu as well as a press and drag does.
            if (!NEBView::get_keepTracking() && end.x == start.x && end.y == start.y) {
                NEBView::set_keepTracking(true);
                break;
            }
            if (auto item = std::dynamic_pointer_cast<NEBMenuItem>(menu->getTrackedItem())) item->sendMessage(false);
            menu->showMenu(false);
            break;
        }
        case TRACK_CLOSE: {
            const bool inside =
                !iSectionList.empty() && dragPaletteTheme()->pointInCloseRegion(self(), iSectionList.front(), end);
            // The pressed look is taken back before the container closes, and also when the
            // release is outside the box, which cancels the close.
            iCloseSelected = false;
            if (!iSectionList.empty()) redrawSection(iSectionList.front());
            if (inside) requireWorkspace()->closeWindow(sharedAs<NEBWindow>());
            break;
        }
        case TRACK_SIZE:
        case TRACK_WIN_SIZE: markPrefsChanged(); break;
        case TRACK_CONTAINER_DRAG:
            // A press without a move never started a window drag, so there is none to end and
            // nothing to store.
            if (iTrackFirstMove) break;
            requireWorkspace()->endWindowDragging(iTrackGlobalStart, globalPointer(), iTrackGlobalCurrent, msg);
            // The drop has to come before the target is cleared, as it reads the same fields. The
            // second call then removes the hilite or the line, and also does so when nothing was
            // dropped.
            finalizeDragTarget();
            updateDragTarget(std::nullopt);
            markPrefsChanged();
            break;
        case TRACK_NEW_CONTAINER_DRAG: {
            if (iTrackFirstMove) break;
            auto workspace = requireWorkspace();
            workspace->endWindowDragging(iDisplayObject->localToGlobal(start), iDisplayObject->localToGlobal(end),
                                         iDisplayObject->localToGlobal(previous), msg);
            // Keeps this container alive until the drop is done.
            auto keep = self();
            // Pulling out the only section had merely closed this container. With the drag over it
            // can be removed for good.
            if (iSectionList.empty()) {
                workspace->removeWindow(sharedAs<NEBWindow>());
                deleteView();
            }
            finalizeDragTarget();
            updateDragTarget(std::nullopt);
            markPrefsChanged();
            break;
        }
        case TRACK_TAB_MOVE:
            // While dragged the tab stood wherever the pointer took it; the layout puts it back
            // into its regular place in the strip.
            calculateSections(true);
            markPrefsChanged();
            break;
        default: break;
    }
    iTrackMode = TRACK_NONE;
    // A dragged container may be this one: no record of it outlives the gesture.
    iDragContainer = nullptr;
    iDragTargetContainer = nullptr;
    iTrackedSection = nullptr;
    iTrackedPalette = nullptr;
}

// ---- hovering ----

std::string NEBDragPaletteContainer::getCursorForPoint(const aeris::Point& point) {
    auto theme = dragPaletteTheme();
    const double bottomBorder = theme->getSectionContainerBottomOffset();
    for (const auto& section : iSectionList) {
        // The same sections are left out as in startMouseTracking, so the sizing cursor appears
        // just where a press would size a section.
        if (section->collapsed || (section == iSectionList.back() && iDockState == DOCK_NONE)) continue;
        const double bottom = section->contentRect.y + section->contentRect.height;
        // The zone spans the bottom border, the gap and the first 4 units of the next section.
        // With a bottom of 200, a border of 5 and a gap of 3 it runs from 195 to 207.
        if (point.y > bottom - bottomBorder && point.y < bottom + theme->getVertSectionOffset() + 4) {
            return NEBCursor::CURSOR_SPLITSIZEV;
        }
    }
    return NEBWindow::getCursorForPoint(point);
}

void NEBDragPaletteContainer::mouseMove(const aeris::Point& point) {
    if (iSectionList.empty()) return;
    const bool over = dragPaletteTheme()->pointInCloseRegion(self(), iSectionList.front(), point);
    // Mouse moves come in quick succession, so the section is redrawn only when the pointer enters
    // or leaves the close box.
    if (over == iCloseHilited) return;
    iCloseHilited = over;
    redrawSection(iSectionList.front());
}

void NEBDragPaletteContainer::mouseExit() {
    // Leaving the window brings no further move that could reset the hilite, so it is taken back
    // here.
    if (!iCloseHilited) return;
    iCloseHilited = false;
    if (!iSectionList.empty()) redrawSection(iSectionList.front());
}

}  // namespace neb
