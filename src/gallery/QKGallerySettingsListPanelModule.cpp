#include "gallery/QKGallerySettingsListPanelModule.h"

#include "gallery/QKGallerySettingsDetailPanelModule.h"
#include "gallery/QKGallerySettingsServices.h"
#include "gallery/QKSubject.h"
#include "media/QKMediaListControl.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKAPanelTransitionSprite.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPanelView.h"
#include "utils/QKMetrionWrapper.h"

namespace gallery {

namespace {

using Detail = QKGallerySettingsDetailPanelModule;

const QKSettingsPage kSettingsPages[] = {
    {"myAccount", "gallerySettingsMyAccountClip", "$$$/QKGallerySettingsPanelModule/My Account=My Account",
     "$$$/qkgallerysettingspanelmodule/text/text/My Account=My Account", "Settings: My Account", &Detail::showMyAccount},
    {"preferences", "gallerySettingsPreferencesClip", "$$$/QKGallerySettingsPanelModule/General=General",
     "$$$/qkgallerysettingspanelmodule/text/text/General=General", "Settings: General Preferences",
     &Detail::showGeneralPreferences},
    {"importPreferences", "gallerySettingsImageClip", "$$$/QKGallerySettingsPanelModule/Image Import=Image Import",
     "$$$/qkgallerysettingspanelmodule/text/text/Image Import=Image Import", "Settings: Import Preferences",
     &Detail::showImportPreferences},
    {"privacy", "gallerySettingsPrivacyClip", "$$$/QKGallerySettingsPanelModule/Privacy Policy=Privacy Policy",
     "$$$/qkgallerysettingspanelmodule/text/text/Privacy Policy=Privacy Policy", "Settings: Privacy",
     &Detail::showPrivacy},
    {"help", "gallerySettingsHelpClip", "$$$/QKGallerySettingsPanelModule/Help=Help",
     "$$$/qkgallerysettingspanelmodule/text/text/Help=Help", "Settings: Help", &Detail::showHelp},
    {"about", "gallerySettingsAboutClip", "$$$/QKGallerySettingsPanelModule/About=About",
     "$$$/qkgallerysettingspanelmodule/text/text/About=About", "Settings: About", &Detail::showAbout},
};

// Pages no row lists; the detail panel has them for whoever names them.
const QKSettingsPage kOtherPages[] = {
    {"facebook", "", "", "$$$/QKGallerySettingsPanelModule/Facebook=Facebook", "Settings: Facebook",
     &Detail::showFacebook},
    {"stylus", "", "", "$$$/QKGallerySettingsPanelModule/Stylus=Stylus", "Settings: Stylus", &Detail::showStylus},
};

const QKSettingsPage* findPage(const std::string& id) {
    for (const auto& page : kSettingsPages)
        if (id == page.id) return &page;
    for (const auto& page : kOtherPages)
        if (id == page.id) return &page;
    return nullptr;
}

std::shared_ptr<neb::NEBDisplayObject3D> canvasRoot() {
    auto& root = QKGallerySettingsServices::hooks().galleryCanvasRoot;
    return root ? root() : nullptr;
}

void endSettings(const std::shared_ptr<ui::QKBaseContainerView>& container) {
    if (container) container->closeChildren(nullptr);
    if (auto& closed = QKGallerySettingsServices::hooks().settingsClosed) closed();
}

aeris::Value panelData(const std::shared_ptr<ui::QKBasePanelModule>& panel) {
    return aeris::Value::map({{"panel", aeris::Value(std::static_pointer_cast<neb::NEBObject>(panel))}});
}

void showPanelOf(const std::shared_ptr<neb::NEBStateMessage>& message) {
    auto panel = message->get_data().isMap() ? message->get_data().get("panel").asObject<ui::QKBasePanelModule>() : nullptr;
    if (panel && panel->get_view()) panel->get_view()->set_visible(true);
}

}  // namespace

const QKSettingsPage* settingsPages(std::size_t& count) {
    count = std::size(kSettingsPages);
    return kSettingsPages;
}

bool showSettingsPage(const std::shared_ptr<QKGallerySettingsDetailPanelModule>& panel, const std::string& id) {
    const QKSettingsPage* page = findPage(id);
    if (!panel || !page) return false;
    const std::string title = neb::NEBLocale::getStringForKey(page->title);
    if (id == "myAccount") {
        ((*panel).*(page->show))();
        panel->setTitle(title);
    } else {
        panel->setTitle(title);
        ((*panel).*(page->show))();
    }
    utils::QKMetrionWrapper::instance()->trackAppSpecific(page->analytics);
    return true;
}

std::shared_ptr<QKGallerySettingsDetailPanelModule> openSettingsDetail(
    const std::shared_ptr<ui::QKBaseContainerView>& container, const std::shared_ptr<ui::QKBasePanelModule>& parent,
    const neb::NEBObjectPtr& delegate) {
    if (!container) return nullptr;
    aeris::Point origin(0, 0);
    auto panel = std::dynamic_pointer_cast<QKGallerySettingsDetailPanelModule>(
        container->openPanel(parent, QKGallerySettingsDetailPanelModule::MODULE_ID, nullptr,
                             ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN, &origin, true, "", 0, 200));
    if (panel) panel->set_delegate(delegate);
    return panel;
}

bool slidePanel(const std::shared_ptr<ui::QKBasePanelModule>& panel, int kind,
                const std::shared_ptr<neb::NEBStateMessage>& done) {
    auto root = canvasRoot();
    if (!root || !panel) return false;
    auto sprite = neb::NEBObject::create<ui::QKAPanelTransitionSprite>(panel);
    root->addChild(sprite);
    sprite->beginTransitionAs(kind, done);
    return true;
}

// The list.

void QKGallerySettingsListPanelModule::defineClass() {
    neb::NEBClass::define<QKGallerySettingsListPanelModule, ui::QKBasePanelModule>(
        "app::QKGallerySettingsListPanelModule");
}

void QKGallerySettingsListPanelModule::postCreate() {
    QKBasePanelModule::postCreate();
    if (auto refs = get_refDispatcher()) refs->set_delegate(sharedAs<neb::NEBObject>());
}

void QKGallerySettingsListPanelModule::setup() {
    auto refs = get_refDispatcher();
    auto list = refs ? refs->get_objects().get("categoryControl").asObject<media::QKMediaListControl>() : nullptr;
    if (!list) return;
    list->set_target(sharedAs<neb::NEBObject>());
    list->removeAllItems();
    for (const auto& page : kSettingsPages)
        // The rows name no target of their own: the list's target (this panel, held weakly)
        // takes their selectors, and a row holding the panel would keep it alive.
        list->addItem(page.id, neb::NEBLocale::getStringForKey(page.label), page.clip, page.id, nullptr, nullptr,
                      false);
    list->set_selectedIdx(-1);
    list->setupView();
    list->refreshGraphics("");
}

void QKGallerySettingsListPanelModule::close() {
    // The snapshot behind the pages must not outlive the settings (a texture each).
    releaseBackgroundSprite();
    if (auto& show = QKGallerySettingsServices::hooks().showCoachMarks) show("coachMarksGallery");
}

bool QKGallerySettingsListPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // A page's controls keep reporting to the page: taking them over here would leave its
    // choices unstored.
    if (selector == SELECTOR_SETUP) return true;
    if (selector == "back" || selector == "closeSettings" || selector == SELECTOR_REQUEST_CLOSE)
        return onSettingsClose(message);
    if (findPage(selector)) {
        showDetailPanel(selector);
        return true;
    }
    return QKBasePanelModule::controlMessage(message);
}

bool QKGallerySettingsListPanelModule::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == QKGallerySettingsDetailPanelModule::TRANSITION_SELECTOR) return onSettingsTransition(message);
    if (selector == DETAIL_TRANSITION_SELECTOR) {
        showPanelOf(message);
        return true;
    }
    return false;
}

void QKGallerySettingsListPanelModule::onSettingsSwitch(const std::shared_ptr<neb::NEBControlMessage>&) {
    if (auto container = get_containerView()) container->closeChildren(sharedAs<ui::QKBasePanelModule>());
}

void QKGallerySettingsListPanelModule::showDetailPanel(const std::string& selector) {
    onSettingsSwitch(nullptr);
    auto self = sharedAs<ui::QKBasePanelModule>();
    auto panel = openSettingsDetail(get_containerView(), self, sharedAs<neb::NEBObject>());
    if (!panel) return;
    showSettingsPage(panel, selector);
    if (!canvasRoot()) return;  // no GPU canvas: the page shows at once
    makeBackgroundSprite();
    auto done = std::make_shared<neb::NEBStateMessage>(DETAIL_TRANSITION_SELECTOR, sharedAs<neb::NEBObject>());
    done->set_data(panelData(panel));
    slidePanel(panel, ui::QKPanelTransitionSpriteInterface::TRANSITION_FROM_RIGHT, done);
    if (panel->get_view()) panel->get_view()->set_visible(false);
    if (get_view()) get_view()->set_visible(false);
}

void QKGallerySettingsListPanelModule::releaseBackgroundSprite() {
    if (!iBackgroundPanelSprite) return;
    iBackgroundPanelSprite->release();
    iBackgroundPanelSprite = nullptr;
}

void QKGallerySettingsListPanelModule::makeBackgroundSprite() {
    releaseBackgroundSprite();
    auto root = canvasRoot();
    auto view = get_view();
    if (!root || !view) return;
    iBackgroundPanelSprite = neb::NEBObject::create<ui::QKAPanelTransitionSprite>(sharedAs<ui::QKBasePanelModule>());
    root->addChild(iBackgroundPanelSprite);
    iBackgroundPanelSprite->takeSnapshot();
}

void QKGallerySettingsListPanelModule::containerResized() {
    // The hidden list was laid out again: the snapshot behind the page shows it so.
    if (iBackgroundPanelSprite) iBackgroundPanelSprite->takeSnapshot();
}

bool QKGallerySettingsListPanelModule::onSettingsClose(const std::shared_ptr<neb::NEBControlMessage>&) {
    if (iClosing) return true;
    iClosing = true;
    auto done = std::make_shared<neb::NEBStateMessage>(QKGallerySettingsDetailPanelModule::TRANSITION_SELECTOR,
                                                       sharedAs<neb::NEBObject>());
    if (!slidePanel(sharedAs<ui::QKBasePanelModule>(), ui::QKPanelTransitionSpriteInterface::TRANSITION_TO_RIGHT, done))
        return onSettingsTransition(done);
    if (get_view()) get_view()->set_visible(false);
    return true;
}

bool QKGallerySettingsListPanelModule::onSettingsTransition(const std::shared_ptr<neb::NEBStateMessage>&) {
    auto self = sharedAs<QKGallerySettingsListPanelModule>();
    endSettings(get_containerView());
    return true;
}

// The command.

void QKSettingsShowCommand::execute() {
    const aeris::Value selector = iCommandMessage ? iCommandMessage->getValue("selector") : aeris::Value();
    auto& current = QKGallerySettingsServices::hooks().currentContainerView;
    auto panel = openSettingsDetail(current ? current() : nullptr, nullptr, sharedAs<neb::NEBObject>());
    if (!panel) {
        finished();
        return;
    }
    showSettingsPage(panel, selector.stringOr());
    auto done = std::make_shared<neb::NEBStateMessage>(QKGallerySettingsDetailPanelModule::TRANSITION_SELECTOR,
                                                       sharedAs<neb::NEBObject>());
    done->set_data(panelData(panel));
    const bool sliding = slidePanel(panel, ui::QKPanelTransitionSpriteInterface::TRANSITION_FROM_RIGHT, done);
    if (sliding && panel->get_view()) panel->get_view()->set_visible(false);
    utils::QKMetrionWrapper::instance()->trackAppSpecific("Gallery Toolbar: Settings");
    if (!sliding) finished();
}

bool QKSettingsShowCommand::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() != QKGallerySettingsDetailPanelModule::TRANSITION_SELECTOR) return false;
    showPanelOf(message);
    finished();
    return true;
}

}  // namespace gallery
