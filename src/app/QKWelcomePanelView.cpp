/*
 * Builds the welcome page from one artwork clip, sizes it to the stage and turns a press on either
 * button into a message to the gallery. readXML keeps the module's id, postCreate resolves it, and
 * setup then places the artwork and measures the button rectangles that the press and item methods
 * test. Two flags steer the rest: iButtonTapped lets one button message through, and iClosing lets
 * the end of the transition close the panels. closeWelcome starts the slide and hands it a
 * finished state message, which comes back through stateMessage to onWelcomePanelTransition.
 */
#include "app/QKWelcomePanelView.h"

#include <cmath>
#include <utility>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Warnings.h"
#include "aeris/text/TextField.h"
#include "app/QKApplication.h"
#include "gallery/QKGallery.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBTheme.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "tutorial/QKCoachMarkView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKMediaHostInterfaces.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKRuntime.h"

namespace app {
namespace {

// closeWelcome puts this selector on the message for the end of the slide and stateMessage
// recognises it by the same constant, so both ends must keep using it.
constexpr const char* kTransition = "welcomePanelTransition";
// These keys label the buttons in setup and name them again in drawnItems, so the reported names
// match the drawn ones in any language.
constexpr const char* kTutorialTitle = "$$$/WelcomePanel/Begin a Tutorial=Begin a Tutorial";
constexpr const char* kProjectTitle = "$$$/WelcomePanel/Begin a Project=Begin a Project";

// A null clip gives a null part, so setup can look up its four parts first and test them together
// afterwards.
std::shared_ptr<aeris::DisplayObject> part(const std::shared_ptr<aeris::MovieClip>& clip, const char* name) {
    return clip ? clip->getChildByName(name) : nullptr;
}

// Does nothing when the button is no container or has no text field "namefield"; the button then
// keeps the label of its artwork.
void setName(const std::shared_ptr<aeris::DisplayObject>& button, const char* key) {
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(button);
    auto field = holder ? std::dynamic_pointer_cast<aeris::TextField>(holder->getChildByName("namefield")) : nullptr;
    if (!field) return;
    if (auto theme = std::dynamic_pointer_cast<ui::QKTheme>(neb::NEBTheme::get_instance()))
        theme->setStandardFont(*field, 36, 0.95);
    // The theme puts a copy of the field in its place.
    field = std::dynamic_pointer_cast<aeris::TextField>(holder->getChildByName("namefield"));
    // The field is looked up a second time because text set through the first pointer would go to
    // the field that was replaced.
    if (field) field->setText(neb::NEBLocale::getStringForKey(key));
}

}  // namespace

// Example: a 1024 x 768 stage with 300 x 200 buttons gives scale 1, backX (1024 - 1280) / 2 =
// -128, buttonY 284, button1X floor((1024 - 620) / 2) = 202 and button2X 202 + 300 + 20 = 522.
QKWelcomeLayout QKWelcomeLayout::compute(double W, double H, double buttonWidth, double buttonHeight) {
    QKWelcomeLayout out{};
    out.backWidth = H <= 800 ? 1280 : 2560;
    out.backHeight = H <= 800 ? 800 : 1600;
    out.backX = (W - out.backWidth) / 2;
    out.buttonScale = W / 1024;
    // The button size is scaled but the gap of 20 is not: at W = 2048 a 300 wide button becomes
    // 600 and the pair takes 1220, not 1240.
    const double width = buttonWidth * out.buttonScale, height = buttonHeight * out.buttonScale;
    out.buttonY = (H - height) / 2;
    out.button1X = std::floor((W - (2 * width + 20)) / 2);
    out.button2X = out.button1X + width + 20;
    return out;
}

void QKWelcomePanelView::defineClass() {
    neb::NEBClass::define<QKWelcomePanelView, neb::NEBView>("app::QKWelcomePanelView");
}

void QKWelcomePanelView::readXML() {
    neb::NEBView::readXML();
    // Without the attribute the id is empty. It stays plain text until postCreate looks up the
    // object.
    iModuleID = get_xml().attributeIfPresent("module").value_or("");
}

void QKWelcomePanelView::postCreate() {
    neb::NEBView::postCreate();
    // The module is held weakly, so this view does not keep it alive. An unknown id or an object
    // of another type leaves it empty, which is why users of get_module test the result.
    iModule = std::dynamic_pointer_cast<ui::QKBasePanelModule>(neb::NEBCoreUtils::getObjectForID(iModuleID));
}

void QKWelcomePanelView::setup() {
    auto stage = get_displayObject()->stage();
    if (!stage) stage = utils::QKRuntime::stage();
    auto framework = neb::NEBFramework::get_instance();
    // A missing framework or a zoom of zero or less counts as 1, which keeps the divisions by z
    // below finite.
    const double z = framework && framework->get_zoomFactor() > 0 ? framework->get_zoomFactor() : 1;
    auto image = neb::NEBImageResource::loadImage("qkWelcomeClip");
    iWelcomeClip = image ? image->getMovieClip() : nullptr;
    auto titleBack = part(iWelcomeClip, "titleback"), back = part(iWelcomeClip, "back");
    auto button1 = part(iWelcomeClip, "button1"), button2 = part(iWelcomeClip, "button2");
    if (!stage || !titleBack || !back || !button1 || !button2) {
        // Without its artwork or stage the page shows nothing and takes no press.
        aeris::logWarning("the welcome panel's artwork \"qkWelcomeClip\" or the stage is missing");
        iWelcomeClip = nullptr;
        return;
    }
    const double W = stage->stageWidth(), H = stage->stageHeight();
    auto draw = get_drawContainer();
    // The container takes the inverse of the zoom, 0.5 for a zoom of 2, so that the clip can be
    // laid out in the stage's own units W and H.
    draw->setScaleX(1 / z);
    draw->setScaleY(1 / z);
    iWelcomeClip->setMouseChildren(false);
    // The labels go in before the buttons are measured, since a text field can change the bounds
    // of the button around it.
    setName(button1, kTutorialTitle);
    setName(button2, kProjectTitle);
    // This undoes the container's scale: 0.5 outside times 2 here is 1. The width set afterwards
    // then stretches the strip across the stage.
    titleBack->setScaleX(1 / draw->scaleX());
    titleBack->setScaleY(1 / draw->scaleX());
    titleBack->setWidth(W);
    // compute multiplies by the scale itself, so button1 must be measured at scale 1; a scale left
    // from before would count twice. Its size stands for both buttons.
    button1->setScaleX(1);
    button1->setScaleY(1);
    const QKWelcomeLayout layout = QKWelcomeLayout::compute(W, H, button1->width(), button1->height());
    back->setWidth(layout.backWidth);
    back->setHeight(layout.backHeight);
    back->setX(layout.backX);
    back->setY(0);
    for (const auto& button : {button1, button2}) {
        button->setScaleX(layout.buttonScale);
        button->setScaleY(layout.buttonScale);
        // The height is read after scaling, so this centres the button as it will be shown.
        button->setY((H - button->height()) / 2);
    }
    button1->setX(layout.button1X);
    button2->setX(layout.button2X);
    draw->addChild(iWelcomeClip);
    // Comes after the clip is placed and added, because getRect measures through the parents up to
    // this view, including the container's scale.
    setupTouchRects();
    if (auto module = get_module()) module->set_positionMode(12);
    // Set last, so an early return above leaves drawnItems empty and drawnItemAt at -1.
    iIsSetup = true;
}

// Sets both rectangles or, when a button is missing, leaves both as they were.
void QKWelcomePanelView::setupTouchRects() {
    auto button1 = part(iWelcomeClip, "button1"), button2 = part(iWelcomeClip, "button2");
    if (!button1 || !button2) return;
    iTutorialButtonRect = button1->getRect(get_displayObject());
    iProjectButtonRect = button2->getRect(get_displayObject());
}

namespace {

// The left and top edges belong to the rectangle, the right and bottom ones do not: x = 10 with
// width 20 takes 10 up to but not including 30. A rectangle not yet measured contains nothing.
bool inside(const std::optional<aeris::Rectangle>& r, const aeris::Point& point) {
    return r && r->x <= point.x && point.x < r->x + r->width && r->y <= point.y && point.y < r->y + r->height;
}

}  // namespace

void QKWelcomePanelView::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Must run before the goto calls: they set iButtonTapped, after which drawnItemAt answers -1
    // and the pressed button would be lost.
    iPressedItem = drawnItemAt(point);
    if (inside(iTutorialButtonRect, point)) gotoTutorials();
    if (inside(iProjectButtonRect, point)) gotoNewProject();
}

std::vector<neb::NEBView::DrawnItem> QKWelcomePanelView::drawnItems() const {
    std::vector<DrawnItem> out;
    if (!iIsSetup) return out;
    const std::pair<const char*, const std::optional<aeris::Rectangle>*> buttons[] = {
        {kTutorialTitle, &iTutorialButtonRect}, {kProjectTitle, &iProjectButtonRect}};
    // The order matches the indices of drawnItemAt: 0 for the tutorial button, 1 for the project
    // button.
    for (const auto& [key, rect] : buttons)
        if (*rect) out.push_back({neb::NEBLocale::getStringForKey(key), **rect, !iButtonTapped});
    return out;
}

int QKWelcomePanelView::drawnItemAt(const aeris::Point& point) const {
    if (!iIsSetup || iButtonTapped) return -1;
    if (inside(iTutorialButtonRect, point)) return 0;
    return inside(iProjectButtonRect, point) ? 1 : -1;
}

void QKWelcomePanelView::sendToGallery(const char* selector) {
    if (iButtonTapped) return;
    // Set before the send, so a press that arrives while the gallery handles the message is
    // already turned away.
    iButtonTapped = true;
    auto app = QKApplication::get_instance();
    auto gallery = app ? app->get_gallery() : nullptr;
    if (gallery) neb::NEBControlMessage::send(gallery, selector, sharedAs<neb::NEBObject>());
}

void QKWelcomePanelView::gotoTutorials() { sendToGallery(gallery::QKGallery::SELECTOR_GO_TO_TUTORIALS); }

void QKWelcomePanelView::gotoNewProject() { sendToGallery(gallery::QKGallery::SELECTOR_NEW_MEDIA_FROM_WELCOME); }

void QKWelcomePanelView::closeWelcome() {
    auto module = get_module();
    // Must be set before the transition can end, since onWelcomePanelTransition closes nothing
    // without it, also when it is called directly below.
    iClosing = true;
    auto done = std::make_shared<neb::NEBStateMessage>(kTransition, sharedAs<neb::NEBObject>(), "None");
    aeris::Value data = aeris::Value::map();
    if (module) data.set("panel", aeris::Value(std::static_pointer_cast<neb::NEBObject>(module)));
    done->set_data(data);
    auto& hooks = ui::QKMediaHostServices::hooks();
    auto root = hooks.galleryCanvasRoot ? hooks.galleryCanvasRoot() : nullptr;
    // A sprite needs the canvas root, the module and the hook together, so a sprite that exists
    // implies a root for addChild below.
    auto sprite = root && module && hooks.createPanelTransitionSprite ? hooks.createPanelTransitionSprite(module)
                                                                      : nullptr;
    auto transition = std::dynamic_pointer_cast<ui::QKPanelTransitionSpriteInterface>(sprite);
    tutorial::QKCoachMarkView::showCoachMarks("coachMarksGallery");
    if (!transition) {
        // Without the gallery's canvas the panel closes at once.
        onWelcomePanelTransition(done);
        return;
    }
    root->addChild(sprite);
    transition->beginTransitionAs(ui::QKPanelTransitionSpriteInterface::TRANSITION_TO_RIGHT, done);
}

bool QKWelcomePanelView::onWelcomePanelTransition(const std::shared_ptr<neb::NEBStateMessage>&) {
    // Only the slide-out closes the panels.
    if (!iClosing) return true;
    auto module = get_module();
    auto container = module ? module->get_containerView() : nullptr;
    if (container) container->closeChildren(nullptr);
    return true;
}

bool QKWelcomePanelView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "closeWelcome") {
        // A test message gets the same answer, true, but starts no closing, so a sender can ask
        // whether the selector is handled.
        if (!message->get_isTestMessage()) closeWelcome();
        return true;
    }
    if (selector == ui::QKBaseContainerView::SELECTOR_TRANSITION_ENDED) {
        // The rectangles taken in setup may date from before the slide-in, so they are measured
        // again at the final position.
        setupTouchRects();
        return true;
    }
    return neb::NEBView::controlMessage(message);
}

// Answers true for the end of the slide and false for any other selector, without asking the base
// class.
bool QKWelcomePanelView::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() == kTransition) return onWelcomePanelTransition(message);
    return false;
}

}  // namespace app
