/*
 * Registers the gallery's bars, list panel and scroll view with the class system, tying each
 * lower-case id to a C++ class and its base.
 */
#include "gallery/ui/QKGalleryUIClasses.h"

#include "gallery/ui/QKGalleryBars.h"
#include "gallery/ui/QKGalleryListPanel.h"
#include "gallery/ui/QKGalleryScrollView.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"

namespace ui {

void QKGalleryUIClasses::define() {
    // The initializer of a local static runs once, on the first call, so define may be called
    // repeatedly without registering anything twice.
    static const bool defined = [] {
        using neb::NEBClass;
        using neb::NEBClasses;
        // The shared bar base gets no id of its own; it is defined ahead of the top and bottom
        // bars, which name it as their base.
        NEBClass::define<QKGalleryBarView, neb::NEBView>("ui::QKGalleryBarView");
        NEBClasses::registerClass("qkgallerytopbarview",
                                  NEBClass::define<QKGalleryTopBarView, QKGalleryBarView>("ui::QKGalleryTopBarView"));
        NEBClasses::registerClass(
            "qkgallerybottombarview",
            NEBClass::define<QKGalleryBottomBarView, QKGalleryBarView>("ui::QKGalleryBottomBarView"));
        NEBClasses::registerClass(
            "qkgallerylistpanelmodule",
            NEBClass::define<QKGalleryListPanelModule, QKBasePanelModule>("ui::QKGalleryListPanelModule"));
        NEBClasses::registerClass(
            "qkgallerylistpanelview",
            NEBClass::define<QKGalleryListPanelView, QKPanelView>("ui::QKGalleryListPanelView"));
        NEBClasses::registerClass("qkgalleryscrollview",
                                  NEBClass::define<QKGalleryScrollView, QKAView>("ui::QKGalleryScrollView"));
        return true;
    }();
    (void)defined;
}

}  // namespace ui
