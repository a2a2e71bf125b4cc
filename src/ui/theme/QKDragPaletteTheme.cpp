/*
 * Runs the framework's setup of drag-palette containers, sections and tabs inside inFamily, which
 * adds this family's name to null-reference errors and lets other errors through unchanged.
 */
#include "ui/theme/QKDragPaletteTheme.h"

#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "ui/theme/QKFamilyFailure.h"

namespace ui {

namespace {
// Goes into the error text after " in ": a message ending in "(clip)." then ends in "(clip in
// QKDragPaletteTheme).".
constexpr const char* kDragPaletteFamily = "QKDragPaletteTheme";
}

void QKDragPaletteTheme::defineClass() {
    // The framework's look, which this one extends, bound as its composite classes bind it.
    neb::NEBClass::define<neb::NEBDragPaletteTheme, neb::NEBMessageHandler>("neb::NEBDragPaletteTheme");
    neb::NEBClass::define<neb::NEBDefaultDragPaletteTheme, neb::NEBDragPaletteTheme>("neb::NEBDefaultDragPaletteTheme");
    neb::NEBClasses::registerClass(
        "qkdragpalettetheme",
        neb::NEBClass::define<QKDragPaletteTheme, neb::NEBDefaultDragPaletteTheme>("ui::QKDragPaletteTheme"));
}

void QKDragPaletteTheme::initGraphics(const ContainerPtr& container) {
    // Capturing by reference holds because inFamily runs the operation before it returns.
    inFamily(kDragPaletteFamily, [&] { NEBDefaultDragPaletteTheme::initGraphics(container); });
}

void QKDragPaletteTheme::createSection(const ContainerPtr& container, const SectionPtr& section) {
    inFamily(kDragPaletteFamily, [&] { NEBDefaultDragPaletteTheme::createSection(container, section); });
}

void QKDragPaletteTheme::createTab(const ContainerPtr& container, const SectionPtr& section, const TabPtr& tab) {
    inFamily(kDragPaletteFamily, [&] { NEBDefaultDragPaletteTheme::createTab(container, section, tab); });
}

}  // namespace ui
