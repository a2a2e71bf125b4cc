// The gallery's Wi-Fi sharing control: the sharing panel as the workspace's modal view.

#include "gallery/QKGallery.h"
#include "gallery/QKGalleryHttpdPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPanelView.h"
#include "ui/QKWorkspace.h"

namespace gallery {

bool QKGallery::sharingMessage(const std::string& selector) {
    if (selector != QKGalleryHttpdPanelModule::SELECTOR) return false;
    openHttpdPanel();
    return true;
}

void QKGallery::openHttpdPanel() {
    auto container = get_containerView();
    if (!container) return;
    // The static initialiser runs defineClass() once per process, at the first opening that finds
    // a container, and before openPanel() names the module.
    static const bool defined = [] {
        QKGalleryHttpdPanelModule::defineClass();
        return true;
    }();
    (void)defined;
    aeris::Point centre(0, 0);
    auto panel = std::dynamic_pointer_cast<QKGalleryHttpdPanelModule>(
        container->openPanel(nullptr, QKGalleryHttpdPanelModule::MODULE_ID, QKGalleryHttpdPanelModule::instance(),
                             ui::QKBasePanelModule::POSITION_MODE_CENTER, &centre, false,
                             QKGalleryHttpdPanelModule::MODULE_ID));
    if (!panel) return;
    // The panel's callback holds the gallery weakly, so an open panel does not keep it alive, and
    // a store change after the gallery has gone does nothing.
    std::weak_ptr<QKGallery> gallery = std::static_pointer_cast<QKGallery>(shared_from_this());
    panel->set_storeChanged([gallery] {
        if (auto g = gallery.lock()) g->refresh();
    });
    // Without a workspace or a view the panel stays open but is not made modal.
    if (auto workspace = panel->getWorkspace(); workspace && panel->get_view()) workspace->set_modalView(panel->get_view());
}

}  // namespace gallery
