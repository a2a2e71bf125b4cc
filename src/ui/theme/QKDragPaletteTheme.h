#pragma once

#include <string>

#include "neb/composite2/NEBDefaultDragPaletteTheme.h"

namespace ui {

// The application's drag-palette look: the framework's container, section and tab clips
// ("dragPalette", "dragPaletteSection", "dragPaletteTab") with the same metrics, regions
// and stacking. A missing clip or child fails naming this family, the clip, the child and
// the container, and leaves the container, section or tab without themeData.
class QKDragPaletteTheme : public neb::NEBDefaultDragPaletteTheme {
public:
    static void defineClass();

    void initGraphics(const ContainerPtr& container) override;
    void createSection(const ContainerPtr& container, const SectionPtr& section) override;
    void createTab(const ContainerPtr& container, const SectionPtr& section, const TabPtr& tab) override;

    std::string className() const override { return "QKDragPaletteTheme"; }
};

}  // namespace ui
