#pragma once

#include <memory>
#include <string>

#include "gallery/QKCommand.h"
#include "ui/QKBasePanelModule.h"

namespace neb {
class NEBStateMessage;
}

namespace ui {
class QKAPanelTransitionSprite;
}

namespace gallery {

class QKGallerySettingsDetailPanelModule;

// The settings pages, in the list's order: page id (the row's selector), row artwork, row
// label, detail title and analytics page.
struct QKSettingsPage {
    const char* id;
    const char* clip;
    const char* label;
    const char* title;
    const char* analytics;
    void (QKGallerySettingsDetailPanelModule::*show)();
};
const QKSettingsPage* settingsPages(std::size_t& count);
// Shows the named page on the detail panel (for "myAccount" the page before the title,
// else the title first) and records its analytics page; false, with nothing done, for a
// name of no page. "facebook" and "stylus" choose the social and pen pages.
bool showSettingsPage(const std::shared_ptr<QKGallerySettingsDetailPanelModule>& panel, const std::string& page);
// Opens the detail panel full screen over the container, its delegate the opener.
std::shared_ptr<QKGallerySettingsDetailPanelModule> openSettingsDetail(
    const std::shared_ptr<ui::QKBaseContainerView>& container, const std::shared_ptr<ui::QKBasePanelModule>& parent,
    const neb::NEBObjectPtr& delegate);
// A snapshot of the panel sliding on the gallery's canvas; false (nothing started) without
// a canvas.
bool slidePanel(const std::shared_ptr<ui::QKBasePanelModule>& panel, int kind,
                const std::shared_ptr<neb::NEBStateMessage>& done);

// The settings list (module "gallerySettingsListPanelModule"): the six pages in
// "categoryControl"; a row slides its page in over the list (a page shown before closes
// first), whose snapshot stays behind it until the settings end. Back slides the list
// out and closes every panel; the list's snapshot goes with it. The snapshot follows the
// list laid out again and the zoom (the window was resized).
class QKGallerySettingsListPanelModule : public ui::QKBasePanelModule {
public:
    static constexpr const char* MODULE_ID = "gallerySettingsListPanelModule";
    static constexpr const char* DETAIL_TRANSITION_SELECTOR = "settingsDetailTransition";

    static void defineClass();

    void postCreate() override;
    void setup() override;
    void close() override;
    void containerResized() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;

    virtual void showDetailPanel(const std::string& selector);
    virtual void makeBackgroundSprite();
    virtual void releaseBackgroundSprite();
    virtual bool onSettingsClose(const std::shared_ptr<neb::NEBControlMessage>& message);
    virtual bool onSettingsTransition(const std::shared_ptr<neb::NEBStateMessage>& message);
    virtual void onSettingsSwitch(const std::shared_ptr<neb::NEBControlMessage>& message);
    std::shared_ptr<ui::QKAPanelTransitionSprite> get_backgroundPanelSprite() const { return iBackgroundPanelSprite; }

    std::string className() const override { return "QKGallerySettingsListPanelModule"; }

private:
    std::shared_ptr<ui::QKAPanelTransitionSprite> iBackgroundPanelSprite;
    bool iClosing = false;
};

// The document model's settings command ("QKSettingsShow"): the detail panel with the page
// of the message's "selector" slides in over the current screen.
class QKSettingsShowCommand : public QKCommand {
public:
    void execute() override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKSettingsShowCommand"; }
};

}  // namespace gallery
