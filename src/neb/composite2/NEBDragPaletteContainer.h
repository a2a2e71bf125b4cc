#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/view/NEBWindow.h"

namespace neb {

class NEBDragPalette;
class NEBDragPaletteTheme;
class NEBEventMessage;

// One tab of a section: the palette it shows and the tab's rectangle relative to the
// section's top-left corner. The theme owns themeData.
struct NEBDragPaletteTab {
    std::shared_ptr<NEBDragPalette> palette;
    aeris::Rectangle titleRect;
    Value themeData;
    double oldXPos = 0;  // the tab's x when a tab move started
};

// A section of a container: its tabs left to right, its rectangle in the container, the
// index of the current tab (-1 once its last tab went), the drop hilite and the
// collapsed state (only the tab strip shows). The theme owns themeData.
struct NEBDragPaletteSection {
    std::vector<std::shared_ptr<NEBDragPaletteTab>> paletteList;
    aeris::Rectangle contentRect;
    std::int32_t currentPalette = 0;
    Value themeData;
    bool hilited = false;
    bool collapsed = false;
    double oldWidth = 0;  // the palette's size when a sizing drag started
    double oldHeight = 0;
};

// A tool window ("dragPaletteContainer") that stacks sections of drag palettes top to
// bottom; each section shows a strip of tabs and its current palette under it, or only
// the strip when collapsed. The container sizes itself to its sections after every
// change: its width is at least the widest minimum width of the current palettes, its
// height the sum of the section heights (current palette + the theme's top and bottom
// offsets; top + 5 + bottom collapsed) and the gaps between them. The user selects,
// reorders, tears off and collapses tabs, pulls sections out into new containers, drops
// containers onto others (between sections or onto a tab strip), sizes sections and the
// container, and uses the close and menu boxes. All drawing and every box comes from the
// drag-palette theme's instance, which must exist before the first container is built.
//
// Element: "section" children holding palette elements; sections without palettes are
// dropped, other children ignored. Whatever the element says, a container is a plain
// tool window on layer 3 that docks horizontally only and is not in the window menu.
// Every container built outside editor mode is in the class list (in order of
// construction) that writeContainerXML writes and readContainerXML replaces.
class NEBDragPaletteContainer : public NEBWindow {
public:
    using SectionPtr = std::shared_ptr<NEBDragPaletteSection>;
    using TabPtr = std::shared_ptr<NEBDragPaletteTab>;
    using PalettePtr = std::shared_ptr<NEBDragPalette>;
    using ContainerPtr = std::shared_ptr<NEBDragPaletteContainer>;
    using SectionList = std::vector<SectionPtr>;
    using ContainerList = std::vector<ContainerPtr>;

    static constexpr std::int32_t TRACK_NONE = 0;
    static constexpr std::int32_t TRACK_TAB_MOVE = 1;
    static constexpr std::int32_t TRACK_NEW_CONTAINER_DRAG = 2;
    static constexpr std::int32_t TRACK_CONTAINER_DRAG = 3;
    static constexpr std::int32_t TRACK_SIZE = 4;
    static constexpr std::int32_t TRACK_WIN_SIZE = 5;
    static constexpr std::int32_t TRACK_CLOSE = 6;
    static constexpr std::int32_t TRACK_MENU = 7;
    // Two presses on one tab closer than this collapse or expand its section.
    static constexpr double DOUBLE_TAP_MS = 300;
    static constexpr const char* TRANSITION_NAME = "dragpalettetransition";

    // Found by findPalette.
    struct Lookup {
        SectionPtr section;
        TabPtr paletteInfo;
    };
    // A drop target: insideSection joins the tabs to section sectionIdx; otherwise the
    // sections go before sectionIdx (the section count: after the last). -1: no target.
    struct DropTarget {
        ContainerPtr container;
        std::int32_t sectionIdx = -1;
        bool insideSection = false;
    };

    static const ContainerList& dragPaletteContainers() { return cDragPaletteContainers; }
    // The family's instance; without one a neutral theme that draws nothing and measures
    // 0, so that a container never reaches a missing theme.
    static std::shared_ptr<NEBDragPaletteTheme> dragPaletteTheme();

    virtual const SectionList& get_sectionList() const { return iSectionList; }
    virtual void set_sectionList(const SectionList& list) { iSectionList = list; }
    std::int32_t get_trackMode() const { return iTrackMode; }

    // ---- sections and palettes (each change lays out the whole container) ----
    // A new record, already drawn by the theme but in no list.
    virtual SectionPtr createSection();
    virtual TabPtr createPaletteInfo(const SectionPtr& section, const PalettePtr& palette);
    virtual void calculateSections(bool resize = true);
    virtual void calculatePalettes(const SectionPtr& section);
    virtual void refreshSectionTabs(const SectionPtr& section);
    virtual std::optional<Lookup> findPalette(const PalettePtr& palette);
    // Makes the palette its section's current tab and opens the container; the section
    // stays collapsed when it was.
    virtual void openPalette(const PalettePtr& palette);
    // Closes the whole container (when shown); the palette is not used.
    virtual void closePalette(const PalettePtr& palette);
    // Shown and the current tab of its section (collapsed or not).
    virtual bool paletteVisible(const PalettePtr& palette);
    // An index past the end appends.
    virtual void insertSection(const SectionPtr& section, std::int32_t index);
    // Moves every tab of a section of `source` (or of this container) into `target`; the
    // source section keeps its place in its list, emptied.
    virtual void mergeSection(const ContainerPtr& source, const SectionPtr& sourceSection, const SectionPtr& target);
    virtual void removeSection(const SectionPtr& section);
    virtual void addPalette(const SectionPtr& section, const TabPtr& info);
    virtual void removePalette(const SectionPtr& section, const TabPtr& info);
    // A new empty container of this one's size, in the workspace.
    virtual ContainerPtr createContainer();

    // ---- dragging (points in the container's coordinates unless global) ----
    virtual std::int32_t getSectionIndexForPoint(const aeris::Point& point);
    // The tab under the point, the current one first, then outwards; -1 for none.
    virtual std::int32_t getPaletteIndexForPoint(const aeris::Point& point, const SectionPtr& section);
    virtual void startSectionDrag(const SectionPtr& section);
    virtual void startPaletteDrag(const SectionPtr& section, const TabPtr& info, const aeris::Point& globalPoint);
    // The drop target under a stage point, without its container.
    virtual DropTarget getDragTargetSectionForGlobalPoint(const aeris::Point& globalPoint);
    virtual void updateDragTarget(const std::optional<aeris::Point>& globalPoint);
    virtual void finalizeDragTarget();

    // ---- the palette layout of the window preferences ----
    // "containers" with one "container" per listed container: visible, x, y, width,
    // height, dockState, dockIdx; its "section" children (collapsed, currentPalette) hold
    // "palette" children (id, width, height).
    static aeris::XML writeContainerXML();
    // Replaces every container by those the element describes (element names are not
    // examined) and gathers the palettes it does not place in one more shown container.
    // Each palette ends in exactly one tab: an id met again, or naming no palette, is
    // skipped; currentPalette is kept within the section's tabs. The place, size and
    // dock state read are left for the workspace in each container's data (prefX, prefY,
    // prefWidth, prefHeight, prefDockState, prefDockIdx); every container made is appended
    // to `created` when given.
    static void readContainerXML(const aeris::XML& xml, ContainerList* created = nullptr);
    // Binds the workspace's window preferences to the two operations above.
    static void installWindowPrefsHooks();

    // ---- overrides ----
    void readXML() override;
    void postCreate() override;
    void deleteView() override;
    void sizeTo(double width, double height) override;
    // The content view takes the window's content rectangle as it is: the sections lay
    // out the palettes, and palettes that are not shown set no minimum.
    void resizeView(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    bool captureMouse(const aeris::Point& point) override;
    bool wouldCaptureMouse(const aeris::Point& point) override { return captureMouse(point); }
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseMove(const aeris::Point& point) override;
    void mouseExit() override;
    std::string getCursorForPoint(const aeris::Point& point) override;
    void windowWasAdded() override;

    std::string className() const override { return "NEBDragPaletteContainer"; }

    static void resetClassState() { cDragPaletteContainers.clear(); }

protected:
    void construct(const aeris::XML& xml) override;

    ContainerPtr self() { return sharedAs<NEBDragPaletteContainer>(); }
    // The tab depth of tab j when tab c is current among n: the current one on top.
    static int tabDepth(int j, int c, int n);
    PalettePtr currentPaletteOf(const SectionPtr& section) const;
    void redrawSection(const SectionPtr& section);
    void markPrefsChanged();
    void startTabPress(const SectionPtr& section, const aeris::Point& point);
    void trackTabMove(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                      const std::shared_ptr<NEBEventMessage>& msg);
    void trackContainerDrag(bool moved, const std::shared_ptr<NEBEventMessage>& msg);
    void trackNewContainerDrag(const aeris::Point& globalStart, const aeris::Point& globalCurrent,
                               const aeris::Point& globalPrevious, bool moved,
                               const std::shared_ptr<NEBEventMessage>& msg);
    void trackSizing(const aeris::Point& start, const aeris::Point& current);
    aeris::Point globalPointer();
    void clearDropMark();
    void drawDropMark();

    SectionList iSectionList;
    std::int32_t iTrackMode = TRACK_NONE;
    SectionPtr iTrackedSection;
    std::int32_t iTrackedSectionIdx = 0;
    TabPtr iTrackedPalette;
    std::int32_t iTrackedPaletteIdx = 0;
    bool iTrackFirstMove = false;
    ContainerPtr iDragContainer;
    aeris::Point iTrackGlobalStart;
    aeris::Point iTrackGlobalCurrent;
    TabPtr iLastMovePalette;
    double iLastMovePaletteTime = 0;
    ContainerPtr iDragTargetContainer;
    std::int32_t iDragTargetSectionIndex = 0;
    bool iDragTargetInsideSection = false;

    static inline ContainerList cDragPaletteContainers;
};

}  // namespace neb
