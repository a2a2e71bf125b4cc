// The palette layout of the window preferences: every container with its place, size
// and dock state, its sections and their palettes, written and read back.

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "neb/composite2/NEBDragPalette.h"
#include "neb/composite2/NEBDragPaletteContainer.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/theme/NEBDragPaletteTheme.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// The reader compares with the exact word true, so a missing attribute or other text comes back as
// false.
const char* boolText(bool value) { return value ? "true" : "false"; }

// Missing text reads as 0; text that is no number keeps `current`.
double layoutNumber(const aeris::XML& element, const char* name, double current) {
    if (!element.hasAttribute(name)) return 0;
    const double value = aeris::toNumber(element.attribute(name));
    // Infinity is turned away along with NaN, so a palette 250 wide whose stored width is no
    // finite number stays 250 wide.
    return std::isfinite(value) ? value : current;
}

// Reading needs a workspace to put the new windows in, so a missing application, or a workspace of
// another class, is reported as a null reference. Writing is more lenient: it goes on without one
// and stores dock index -1.
std::shared_ptr<NEBWorkspace> layoutWorkspace() {
    auto application = NEBApplicationInterface::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
    if (!workspace) throwNullReference("NEBApplication.workspace (palette layout)");
    return workspace;
}

NEBDragPaletteContainer::ContainerPtr newLayoutContainer(NEBDragPaletteContainer::ContainerList* created) {
    // The bare element gives a container without sections; readContainerXML fills in the sections
    // and tabs afterwards.
    auto container = std::dynamic_pointer_cast<NEBDragPaletteContainer>(
        NEBCoreUtils::createObjectTree(aeris::XML::parse("<dragPaletteContainer />")));
    if (!container) throwNullReference("class of the element \"dragPaletteContainer\"");
    if (created) created->push_back(container);
    layoutWorkspace()->addWindow(std::static_pointer_cast<NEBWindow>(container));
    return container;
}

// Takes the palette out of the unplaced list and gives it a tab at the end of the section.
void placePalette(const NEBDragPaletteContainer::ContainerPtr& container,
                  const NEBDragPaletteContainer::SectionPtr& section, const std::shared_ptr<NEBDragPalette>& palette) {
    // The record has to be in paletteList before addTab, which is handed the list's last entry.
    // The section itself is not yet in the container's list here, as both callers append it once
    // its tabs are in place. currentPalette is not touched.
    section->paletteList.push_back(container->createPaletteInfo(section, palette));
    container->get_contentView()->addSubview(palette);
    NEBDragPaletteContainer::dragPaletteTheme()->addTab(container, section, section->paletteList.back());
}

}  // namespace

// Containers, sections and tabs are written in list order, and the reader appends in document
// order, so the order itself carries the arrangement and needs no index of its own.
aeris::XML NEBDragPaletteContainer::writeContainerXML() {
    aeris::XML root = aeris::XML::element("containers");
    auto application = NEBApplicationInterface::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
    for (const auto& container : cDragPaletteContainers) {
        aeris::XML entry = aeris::XML::element("container");
        entry.setAttribute("visible", boolText(container->get_visible()));
        entry.setAttribute("x", aeris::numberToString(container->get_x()));
        entry.setAttribute("y", aeris::numberToString(container->get_y()));
        entry.setAttribute("width", aeris::numberToString(container->get_width()));
        entry.setAttribute("height", aeris::numberToString(container->get_height()));
        entry.setAttribute("dockState", container->get_dockState());
        // The dock index comes from the workspace and not from the container, so without a
        // workspace each container gets -1.
        const std::int32_t dockIdx =
            workspace ? workspace->getWindowDockIdx(std::static_pointer_cast<NEBWindow>(container)) : -1;
        entry.setAttribute("dockIdx", std::to_string(dockIdx));
        for (const auto& section : container->get_sectionList()) {
            aeris::XML sectionXML = aeris::XML::element("section");
            sectionXML.setAttribute("collapsed", boolText(section->collapsed));
            // This is a zero-based position among the palette children that follow, or -1 for a
            // section without tabs.
            sectionXML.setAttribute("currentPalette", std::to_string(section->currentPalette));
            for (const auto& info : section->paletteList) {
                aeris::XML paletteXML = aeris::XML::element("palette");
                paletteXML.setAttribute("id", info->palette->get_id());
                paletteXML.setAttribute("width", aeris::numberToString(info->palette->get_width()));
                paletteXML.setAttribute("height", aeris::numberToString(info->palette->get_height()));
                sectionXML.appendChild(paletteXML);
            }
            entry.appendChild(sectionXML);
        }
        root.appendChild(entry);
    }
    return root;
}

void NEBDragPaletteContainer::readContainerXML(const aeris::XML& xml, ContainerList* created) {
    // Fetched before anything is taken apart, so that a missing workspace stops the call while the
    // old layout is still whole.
    auto workspace = layoutWorkspace();
    auto theme = NEBDragPaletteContainer::dragPaletteTheme();
    // Out of the tree first, so that deleting the old containers leaves them alive.
    NEBDragPalette::PaletteList unplaced = NEBDragPalette::dragPalettes();
    for (const auto& palette : unplaced) palette->removeFromSuperview();
    // The loop runs over a copy, which keeps each container alive through deleteView and stays
    // valid if the class list changes meanwhile.
    const ContainerList old = cDragPaletteContainers;
    for (const auto& container : old) {
        if (container->get_superview()) workspace->removeWindow(std::static_pointer_cast<NEBWindow>(container));
        container->deleteView();
    }
    // This has to come before the first new container, because containers enter the class list as
    // they are built and clearing later would drop them.
    cDragPaletteContainers.clear();

    // A palette is placed once: an id met again (or naming no palette) places nothing.
    auto takeUnplaced = [&](const std::string& id) -> std::shared_ptr<NEBDragPalette> {
        auto it = std::find_if(unplaced.begin(), unplaced.end(), [&](const auto& p) { return p->get_id() == id; });
        if (it == unplaced.end()) return nullptr;
        // The pointer is copied out first, since erase invalidates the iterator and destroys the
        // list's own entry.
        auto palette = *it;
        unplaced.erase(it);
        return palette;
    };

    // A null element counts as a layout without containers: the loop is skipped and the palettes
    // all land in the gathering container below.
    const aeris::XMLList entries = xml.isNull() ? aeris::XMLList() : xml.elements("container");
    for (const aeris::XML& entry : entries) {
        auto container = newLayoutContainer(created);
        container->set_visible(entry.attribute("visible") == "true");
        Value data = container->get_data();
        // The place and size are only noted here, not applied. Missing or unreadable numbers both
        // become 0, as the fallback is 0 too.
        data.set("prefX", layoutNumber(entry, "x", 0));
        data.set("prefY", layoutNumber(entry, "y", 0));
        data.set("prefWidth", layoutNumber(entry, "width", 0));
        data.set("prefHeight", layoutNumber(entry, "height", 0));
        data.set("prefDockState", entry.attribute("dockState"));
        data.set("prefDockIdx", entry.attribute("dockIdx"));
        for (const aeris::XML& sectionXML : entry.elements("section")) {
            auto section = container->createSection();
            section->collapsed = sectionXML.attribute("collapsed") == "true";
            // Read now but applied after the palettes, because the valid range depends on how many
            // of them really get a tab.
            const double current = layoutNumber(sectionXML, "currentPalette", 0);
            for (const aeris::XML& paletteXML : sectionXML.elements("palette")) {
                auto palette = takeUnplaced(paletteXML.attribute("id"));
                if (!palette) continue;
                // Here the two failures differ: a missing width passes 0 to sizeTo, while
                // unreadable text passes the palette's present width.
                palette->sizeTo(layoutNumber(paletteXML, "width", palette->get_width()),
                                layoutNumber(paletteXML, "height", palette->get_height()));
                placePalette(container, section, palette);
            }
            // Within the tabs whatever was stored: -1 only for a section left without any.
            const auto last = static_cast<std::int32_t>(section->paletteList.size()) - 1;
            // With three palettes stored and currentPalette 2, one skipped palette leaves last at
            // 1, so the index becomes 1. A stored -1 becomes 0 when there are tabs, and a fraction
            // such as 1.7 is cut to 1.
            section->currentPalette =
                last < 0 ? -1
                         : static_cast<std::int32_t>(std::clamp(std::floor(current), 0.0, static_cast<double>(last)));
            // A section whose palettes were all skipped is still added, with no tabs and index -1.
            container->iSectionList.push_back(section);
            theme->addSection(container, section);
        }
        // One layout pass is enough once the sections are complete; createSection and placePalette
        // work on records the container does not list yet.
        container->calculateSections(true);
    }

    // What is left was named by no element, for example a palette that did not exist when the
    // layout was stored. Without this step it would stay out of the view tree.
    if (unplaced.empty()) return;
    auto catchAll = newLayoutContainer(created);
    catchAll->set_visible(true);
    Value data = catchAll->get_data();
    data.set("prefX", 80);
    data.set("prefY", 80);
    data.set("prefWidth", 250);
    data.set("prefHeight", 400);
    data.set("prefDockState", DOCK_NONE);
    data.set("prefDockIdx", "-1");
    auto section = catchAll->createSection();
    // These palettes keep their present sizes and go into a single section, in the order of the
    // palette list.
    for (const auto& palette : unplaced) placePalette(catchAll, section, palette);
    catchAll->iSectionList.push_back(section);
    theme->addSection(catchAll, section);
    catchAll->calculateSections(true);
}

void NEBDragPaletteContainer::installWindowPrefsHooks() {
    NEBWorkspace::set_paletteLayoutHooks([] { return writeContainerXML(); },
                                         [](const aeris::XML& xml, NEBWorkspace::WindowList& created) {
                                             // The hook's list holds windows and readContainerXML
                                             // fills a list of containers. The two vector types do
                                             // not convert, so the entries are copied over one by
                                             // one, in order of creation.
                                             ContainerList containers;
                                             readContainerXML(xml, &containers);
                                             for (const auto& container : containers) created.push_back(container);
                                         });
}

}  // namespace neb
