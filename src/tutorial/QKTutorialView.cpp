/*
 * Draws the tutorial's step bar and turns touches on it into step changes. The XML supplies a
 * tutorial id, postCreate resolves it to a weak pointer, and refreshGraphics lays out the loaded
 * clip from that tutorial's current step. The touch methods share iTrackMode, the button the touch
 * began on, and iTrackInside, whether the touch is over it now: the start sets both, moves update
 * the second, and the end acts on them. Hit tests use the buttons' position as refreshGraphics
 * last left it.
 */
#include "tutorial/QKTutorialView.h"

#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBTheme.h"
#include "tutorial/QKTutorial.h"
#include "ui/theme/QKTheme.h"

namespace tutorial {
namespace {

// Indexed by the TRACK_MODE constants, so the order must match them; the empty first name fills
// the slot of TRACK_MODE_NONE.
const char* const kButtons[] = {"", "previous", "current", "next", "closeTutorial"};

std::shared_ptr<aeris::DisplayObjectContainer> group(const std::shared_ptr<aeris::DisplayObjectContainer>& parent,
                                                     const char* name) {
    return parent ? std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(parent->getChildByName(name)) : nullptr;
}

std::shared_ptr<aeris::DisplayObject> child(const std::shared_ptr<aeris::DisplayObjectContainer>& parent,
                                            const char* name) {
    return parent ? parent->getChildByName(name) : nullptr;
}

}  // namespace

void QKTutorialView::defineClass() { neb::NEBClass::define<QKTutorialView, neb::NEBView>("app::QKTutorialView"); }

// Between next and close lies a strip that belongs to no button: with bx = 600, next ends at 740
// and close begins at 750, so x = 745 gives false for each mode.
bool QKTutorialView::inButton(int mode, double x, double bx) {
    switch (mode) {
    case TRACK_MODE_BUTTON_PREV: return x >= bx - 5 && x <= bx + 45;
    case TRACK_MODE_BUTTON_CURRENT: return x >= bx + 45 && x <= bx + 95;
    case TRACK_MODE_BUTTON_NEXT: return x >= bx + 95 && x <= bx + 140;
    case TRACK_MODE_BUTTON_CLOSE: return x >= bx + 150 && x <= bx + 200;
    default: return false;
    }
}

bool QKTutorialView::nextActive(int index, int count, bool canClose) {
    // Past the last step next closes the tutorial, which an inactive close forbids.
    return canClose ? index < count : index < count - 1;
}

// The loop runs on after a hit, which is how a later button takes a shared edge, but only if it is
// active. At x = bx + 95 next replaces current; on the last step with canClose false next is
// inactive, and current keeps the touch.
int QKTutorialView::buttonAt(double x, double bx, int index, int count, bool canClose) {
    const bool active[] = {false, index > 0, true, nextActive(index, count, canClose), canClose};
    int mode = TRACK_MODE_NONE;
    for (int m = TRACK_MODE_BUTTON_PREV; m <= TRACK_MODE_BUTTON_CLOSE; ++m)
        if (active[m] && inButton(m, x, bx)) mode = m;
    return mode;
}

void QKTutorialView::readXML() {
    neb::NEBView::readXML();
    iTutorialID = get_xml().attributeIfPresent("tutorial").value_or("");
}

void QKTutorialView::postCreate() {
    neb::NEBView::postCreate();
    // An unknown id or an object of another type leaves the pointer empty; the bar then draws no
    // step and starts no tracking.
    iTutorial = std::dynamic_pointer_cast<QKTutorial>(neb::NEBCoreUtils::getObjectForID(iTutorialID));
}

void QKTutorialView::initGraphics() {
    auto image = neb::NEBImageResource::loadImage("qkTutorialClip");
    iClip = image ? image->getMovieClip() : nullptr;
    if (!iClip) return;
    auto theme = std::dynamic_pointer_cast<ui::QKTheme>(neb::NEBTheme::get_instance());
    auto text = std::dynamic_pointer_cast<aeris::TextField>(iClip->getChildByName("text"));
    auto stepText = std::dynamic_pointer_cast<aeris::TextField>(iClip->getChildByName("stepText"));
    if (theme && text) theme->setStandardFont(*text, 14, 0.9);
    if (theme && stepText) theme->setStandardBoldFont(*stepText, 24, 0.9);
    // The bar's own width, taken before any scaling: a bar scaled to nothing has none.
    if (auto progress = iClip->getChildByName("progress")) iProgressWidth = progress->width();
    get_drawContainer()->addChild(iClip);
}

void QKTutorialView::deleteGraphics() {
    if (iClip && iClip->parent()) get_drawContainer()->removeChild(iClip);
    // With the clip gone, refreshGraphics returns early and highlight finds no parts, so a touch
    // still in progress draws nothing.
    iClip = nullptr;
}

double QKTutorialView::buttonsX() const {
    auto buttons = iClip ? iClip->getChildByName("buttons") : nullptr;
    return buttons ? buttons->x() : 0;
}

void QKTutorialView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    if (!iClip) return;
    const double W = get_width(), H = get_height();
    auto buttons = group(iClip, "buttons");
    auto back = child(iClip, "back");
    auto text = std::dynamic_pointer_cast<aeris::TextField>(child(iClip, "text"));
    auto stepText = std::dynamic_pointer_cast<aeris::TextField>(child(iClip, "stepText"));
    auto progress = child(iClip, "progress");
    // All five parts are needed: if one is missing, nothing is laid out.
    if (!buttons || !back || !text || !stepText || !progress) return;
    const double bw = buttons->width();
    buttons->setX(W - (bw + 5));
    back->setWidth(W);
    back->setHeight(H);
    stepText->setWidth(140);
    text->setX(150);
    // Leaves 20 units before the buttons: with W = 800 and bw = 200 the text spans 150 to 575 and
    // the buttons start at 595.
    text->setWidth(W - (170 + bw + 5));
    auto tutorial = get_tutorial();
    const QKTutorialStep* step = tutorial ? tutorial->currentStep() : nullptr;
    double opacity[5] = {0, 0.3, 0.3, 0.3, 0.3};
    if (!step) {
        stepText->setText("");
        text->setText("");
        progress->setScaleX(0);
    } else {
        const int i = step->index, n = static_cast<int>(tutorial->steps().size());
        stepText->setText(neb::NEBLocale::getStringForKey("$$$/QKTutorialSteps/Step =Step ") + std::to_string(i + 1));
        text->setText(step->text);
        // Measured after the text and its width are set, since the height depends on both. H = 60
        // and a text height of 20 give y = 15.5.
        text->setY((H - 5 - text->textHeight()) / 2 - 2);
        // The scale is relative to the unscaled width: index 1 of 4 steps at W = 800 needs 400, so
        // a bar 200 wide gets scale 2. The test keeps a bar of zero width from causing a division
        // by zero.
        if (iProgressWidth > 0) progress->setScaleX(progressWidth(i, n, W) / iProgressWidth);
        opacity[1] = i > 0 ? 1 : 0.3;
        opacity[2] = tutorial->canShowTip() ? 1 : 0.3;
        opacity[3] = nextActive(i, n, iCanClose) ? 1 : 0.3;
        opacity[4] = iCanClose ? 1 : 0.3;
    }
    for (int m = TRACK_MODE_BUTTON_PREV; m <= TRACK_MODE_BUTTON_CLOSE; ++m) {
        auto button = group(buttons, kButtons[m]);
        if (auto icon = child(button, "icon")) icon->setAlpha(opacity[m]);
        // Through this call each full refresh also drops the pressed look, which endMouseTracking
        // relies on.
        highlight(m, false);
    }
}

void QKTutorialView::highlight(int mode, bool inside) {
    auto button = group(group(iClip, "buttons"), kButtons[mode]);
    if (auto normal = child(button, "normal")) normal->setVisible(!inside);
    if (auto hilite = child(button, "hilite")) hilite->setVisible(inside);
}

void QKTutorialView::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    auto tutorial = get_tutorial();
    const QKTutorialStep* step = tutorial ? tutorial->currentStep() : nullptr;
    // Cleared before the step test, so a touch that finds no step cannot act on the state of the
    // touch before it.
    iTrackMode = TRACK_MODE_NONE;
    iTrackInside = false;
    if (!step) return;
    iTrackMode = buttonAt(point.x, buttonsX(), step->index, static_cast<int>(tutorial->steps().size()), iCanClose);
    if (iTrackMode == TRACK_MODE_NONE) return;
    highlight(iTrackMode, true);
    iTrackInside = true;
}

void QKTutorialView::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&, bool,
                                          const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iTrackMode == TRACK_MODE_NONE) return;
    // Tests only the button the touch began on: sliding to a neighbour takes the highlight off the
    // first and never switches to the second.
    const bool inside = inButton(iTrackMode, current.x, buttonsX());
    if (inside == iTrackInside) return;
    iTrackInside = inside;
    highlight(iTrackMode, inside);
}

void QKTutorialView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                      const std::shared_ptr<neb::NEBEventMessage>&) {
    auto tutorial = get_tutorial();
    // The end point is not tested again; the last start or move decided iTrackInside.
    if (!iTrackInside || !tutorial) return;
    iTrackInside = false;
    switch (iTrackMode) {
    case TRACK_MODE_BUTTON_PREV:
        // Here, and for next and close, the refresh runs before the call, so it clears the pressed
        // look with the old step still current. The current button refreshes after its call.
        refreshGraphics();
        tutorial->doPreviousStep();
        break;
    case TRACK_MODE_BUTTON_CURRENT:
        tutorial->doCurrentStep();
        refreshGraphics();
        break;
    case TRACK_MODE_BUTTON_NEXT:
        refreshGraphics();
        tutorial->doNextStep();
        break;
    case TRACK_MODE_BUTTON_CLOSE:
        refreshGraphics();
        QKTutorial::closeTutorial(tutorial);
        break;
    default: break;
    }
}

}  // namespace tutorial
