// The gallery's way into its settings: the Settings button, the settings list it opens,
// and what the settings panels reach of the gallery (its GPU canvas, its container).
#include "aeris/core/XML.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGallerySettingsDetailPanelModule.h"
#include "gallery/QKGallerySettingsListPanelModule.h"
#include "gallery/QKGallerySettingsServices.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKAButtons.h"
#include "ui/QKACanvasView.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKOrientationLock.h"

namespace gallery {

namespace {

constexpr const char* kSettingsSelector = "gallerySettings";
constexpr const char* kSettingsButton = "gallerySettingsButton";

void defineSettingsClasses() {
    static const bool defined = [] {
        QKGallerySettingsDetailPanelModule::defineClass();
        QKGallerySettingsListPanelModule::defineClass();
        return true;
    }();
    (void)defined;
}

}  // namespace

void QKGallery::setupSettings() {
    defineSettingsClasses();
    std::weak_ptr<QKGallery> self = sharedAs<QKGallery>();
    auto& hooks = QKGallerySettingsServices::hooks();
    hooks.galleryCanvasRoot = [self]() -> std::shared_ptr<neb::NEBDisplayObject3D> {
        auto gallery = self.lock();
        auto view = gallery ? gallery->get_containerView() : nullptr;
        auto canvas = view ? std::dynamic_pointer_cast<ui::QKACanvasView>(view->findViewByID("galleryCanvas")) : nullptr;
        return canvas && canvas->get_canvas() ? canvas->get_canvas()->get_displayObject() : nullptr;
    };
    hooks.settingsClosed = [self] {
        auto gallery = self.lock();
        if (!gallery || !gallery->iSettingsHold) return;
        // Its own hold by name: the panels' holds are theirs to give back.
        utils::QKOrientationLock::instance()->release(nullptr, gallery->iSettingsHold);
        gallery->iSettingsHold = 0;
    };
    if (!hooks.currentContainerView)
        hooks.currentContainerView = [self]() -> std::shared_ptr<ui::QKBaseContainerView> {
            auto gallery = self.lock();
            return gallery ? gallery->get_containerView() : nullptr;
        };
    auto view = get_containerView();
    auto bar = view ? std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryManageBar")) : nullptr;
    if (!bar || view->findViewByID(kSettingsButton)) return;
    // Left of Delete, clear of the bar's free corner (the screen's plain ground).
    aeris::XML xml = aeris::XML::parse("<button x=\"130\" y=\"7\" width=\"96\" height=\"26\"/>");
    xml.setAttribute("id", kSettingsButton);
    xml.setAttribute("selector", kSettingsSelector);
    xml.setAttribute("title", neb::NEBLocale::getStringForKey("$$$/QKGallery/Settings=Settings"));
    addBarButton(bar, xml);
}

bool QKGallery::settingsMessage(const std::string& selector) {
    if (selector != kSettingsSelector) return false;
    if (iTrackMode == TRACK_NONE) openSettings();
    return true;
}

void QKGallery::openSettings() {
    auto container = get_containerView();
    if (!container) return;
    defineSettingsClasses();
    // A tip of the project screen left up (the next of a set a press let through) would
    // stand over the settings, pointing at what they cover.
    if (auto& hide = QKGallerySettingsServices::hooks().hideCoachMarks) hide();
    aeris::Point origin(0, 0);
    auto list = container->openPanel(nullptr, QKGallerySettingsListPanelModule::MODULE_ID, sharedAs<neb::NEBObject>(),
                                     ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN, &origin, true);
    // Given back when the settings end (settingsClosed).
    if (list && !iSettingsHold) iSettingsHold = utils::QKOrientationLock::instance()->acquire();
}

}  // namespace gallery
