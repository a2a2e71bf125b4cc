/*
 * Plays a step-by-step tutorial: XML becomes a list of steps, a bar is docked at the bottom of the
 * content area, and a step can lay a text tip or a picture over the content. createTutorial builds
 * the module, showTutorial places the bar and runs setup, and the "tutorialShown" message then
 * selects the first step. Each step change goes through showStep, whose timer fades the bar's
 * texts and opens the tip if the step asks for it. Closing passes through a confirmation panel:
 * "OKAlert" leads to "closeTutorial" and then to finishClosing, which disposes of everything. The
 * step index, the tip flag and the two clips are shared by these paths.
 */
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/core/XMLList.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBTheme.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/view/NEBText.h"
#include "tutorial/QKCoachMarkView.h"
#include "tutorial/QKTutorial.h"
#include "tutorial/QKTutorialHost.h"
#include "tutorial/QKTutorialInfo.h"
#include "tutorial/QKTutorialView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/QKWorkspace.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKMetrionWrapper.h"

namespace tutorial {
namespace {

using Container = ui::QKBaseContainerView;
constexpr const char* kClosePanel = "tutorialClosePanelModule";
constexpr const char* kImageLoaded = "stepImageLoaded";

// A null clip, a missing child and a child of another type all give null, so lookups can be
// nested, as setup does for the text inside the tip's header, with one test at the end.
template <class T>
std::shared_ptr<T> part(const std::shared_ptr<aeris::DisplayObjectContainer>& clip, const char* name) {
    return clip ? std::dynamic_pointer_cast<T>(clip->getChildByName(name)) : nullptr;
}

// An unset hook and a hook that returns null look the same to callers, which test only the
// pointer.
neb::NEBViewPtr contentView() {
    auto& host = QKTutorialHost::hooks();
    return host.contentView ? host.contentView() : nullptr;
}

std::shared_ptr<Container> currentContainer() {
    auto& host = QKTutorialHost::hooks();
    return host.currentContainerView ? host.currentContainerView() : nullptr;
}

void boldFont(const std::shared_ptr<aeris::TextField>& field, double size) {
    auto theme = std::dynamic_pointer_cast<ui::QKTheme>(neb::NEBTheme::get_instance());
    if (theme && field) theme->setStandardBoldFont(*field, size, 0.95);
}

// The attribute holds a locale key, not the text to show. An absent attribute gives an empty
// string, which showTip and showImage read as no tip text and no caption.
std::string stepText(const aeris::XML& element, const char* name) {
    auto value = element.attributeIfPresent(name);
    return value ? neb::NEBLocale::getStringForKey(*value) : std::string();
}

// Takes child 0 each time because the remaining children move down after a removal. A null holder
// ends the loop at once.
void clear(const std::shared_ptr<aeris::DisplayObjectContainer>& holder) {
    while (holder && holder->numChildren() > 0) holder->removeChildAt(0);
}

void removeFromParent(const std::shared_ptr<aeris::DisplayObject>& object) {
    if (object && object->parent()) object->parent()->removeChild(object);
}

}  // namespace

// ---- the formulas ----------------------------------------------------------------

std::vector<QKTutorialStep> QKTutorial::readSteps(const aeris::XML& xml, const std::string& baseURL) {
    std::vector<QKTutorialStep> steps;
    if (xml.isNull()) return steps;
    for (const aeris::XML& element : xml.elements()) {
        QKTutorialStep step;
        // The index equals the step's position in the vector. showTip and stateMessage use it to
        // subscript iSteps, so steps must not be reordered or dropped after this.
        step.index = static_cast<int>(steps.size());
        step.text = stepText(element, "text");
        // A picture takes precedence: when "img" is present, "tipid" and "tiptext" are not read,
        // so a step carries either a picture or a text tip.
        if (auto img = element.attributeIfPresent("img")) {
            step.imageURL = baseURL + *img;
            step.imageText = stepText(element, "imgtext");
        } else {
            step.tipID = element.attributeIfPresent("tipid").value_or("");
            step.tipText = stepText(element, "tiptext");
        }
        // Only the exact text "true" turns the automatic tip on; "True" or "1" turns it off, and
        // an absent attribute keeps the struct's default.
        if (auto show = element.attributeIfPresent("showinfo")) step.defaultShowTip = *show == "true";
        steps.push_back(step);
    }
    return steps;
}

std::pair<std::string, std::string> QKTutorial::closePageNames(const std::string& id, const std::string& metrionID,
                                                               int index, int count) {
    // The index counts from 0 and the report from 1: index 0 of 5 steps gives ": at step 1 of 5".
    // A tutorial without steps has index -1 and reports "step 0 of 0".
    const std::string at = ": at step " + std::to_string(index + 1) + " of " + std::to_string(count);
    return {"Close Tutorial: " + id + at, "End Tutorial: " + metrionID + at};
}

QKTutorialImageLayout QKTutorial::layoutImage(double cw, double ch, double iw, double ih, double th) {
    // The frame is the picture plus 10 on each side, and the backing reaches 5 further, hence the
    // -5 and +10 below. A 200 x 100 picture with a 24 high caption in an 800 x 600 view gives a
    // 220 x 144 frame, so the backing stands at (285, 223) and measures 230 x 154.
    const double fw = iw + 20, fh = ih + 20;
    return {std::floor((cw - fw) / 2) - 5, std::floor((ch - (fh + th)) / 2) - 5, fw + 10, fh + th + 10};
}

QKTutorialTipBox QKTutorial::measureTip(double tw, double th, bool centred) {
    // A centred tip needs room for its header, so its margins are larger: text of 200 x 40 gives a
    // 285 x 135 box, against 230 x 70 beside a target.
    QKTutorialTipBox box{centred ? tw + 85 : tw + 30, centred ? th + 95 : th + 30, {}, {}, {}};
    // The widths are set only when the text outgrows the 300 that placeTip gives the field;
    // otherwise they stay empty and its 300 and 240 stand. A width of 303 gives 304 for the text
    // and 244 for the header, keeping the same difference of 60.
    if (tw > 300) {
        box.textWidth = tw + 1;
        box.headerWidth = tw + 1 - 60;
    }
    box.text = centred ? aeris::Point(60, 65) : aeris::Point(15, 15);
    return box;
}

// ---- the module ------------------------------------------------------------------

void QKTutorial::defineClass() { neb::NEBClass::define<QKTutorial, neb::NEBModule>("app::QKTutorial"); }

QKTutorial::QKTutorial() { setupIDMap(); }

QKTutorial::~QKTutorial() = default;

// The view is found by the id in the module's own XML. An unknown id or a view of another type
// leaves iView null, which createTutorial turns into a null result.
void QKTutorial::postCreate() {
    neb::NEBModule::postCreate();
    iViewID = get_xml().attributeIfPresent("view").value_or("");
    iView = std::dynamic_pointer_cast<QKTutorialView>(neb::NEBCoreUtils::getObjectForID(iViewID));
}

// Only stores the steps' XML; it is parsed later, in setup. cCurrentTutorial is a weak reference,
// so it does not by itself keep the tutorial alive.
std::shared_ptr<QKTutorial> QKTutorial::createTutorial(const QKTutorialInfo& info, const aeris::XML& steps) {
    auto tutorial = std::dynamic_pointer_cast<QKTutorial>(neb::NEBModule::createFromResource("tutorial"));
    if (!tutorial || !tutorial->iView) return nullptr;
    tutorial->iView->set_tutorial(tutorial);
    tutorial->iTutorialID = info.get_id();
    tutorial->iBaseURL = info.baseURL();
    tutorial->iMetrionID = info.metrionId();
    tutorial->iTutorialXML = steps;
    cCurrentTutorial = tutorial;
    return tutorial;
}

// One panel marked as not closable is enough to block closing. Without a container there is no
// panel to protect, so the answer is true.
bool QKTutorial::canClose() {
    auto container = currentContainer();
    if (!container) return true;
    for (const auto& panel : container->get_panelStack())
        if (panel->get_dontClose()) return false;
    return true;
}

void QKTutorial::showTutorial(const std::shared_ptr<QKTutorial>& tutorial) {
    auto content = contentView();
    auto bar = tutorial ? tutorial->iView : nullptr;
    if (!content || !bar) return;
    bar->removeFromSuperview();
    // Sizes are taken before the transitions change them. With an 800 x 600 content view and a bar
    // 50 high, the bar goes to y 550 and the content shrinks to 550.
    const double cw = content->get_width(), ch = content->get_height(), bh = bar->get_height();
    bar->sizeTo(cw, bh);
    bar->moveTo(0, ch - bh);
    // The bar is normally a sibling of the content view, so that shrinking the content makes room
    // for it. A content view without a parent has to hold the bar itself.
    auto holder = content->get_superview() ? content->get_superview() : content;
    holder->addSubview(bar);
    // Must come before "tutorialShown" can arrive, since its handler looks at iSteps to choose the
    // first step.
    tutorial->setup();
    Container::transitionView("none", bar, nullptr, Container::TRANSITION_WIPE_TOP, true, nullptr, 200);
    // When the bar sits inside the content view, the content keeps its size and there is no resize
    // to carry "tutorialShown", so the message is sent directly.
    if (holder != content)
        Container::transitionView("tutorialShown", content, tutorial, Container::TRANSITION_SIZE,
                                  aeris::Point(cw, ch - bh), nullptr, 200);
    else
        neb::NEBControlMessage::send(tutorial, "tutorialShown", tutorial);
}

// Only asks for confirmation. The tutorial stays open, on the same step, until the panel answers
// with "OKAlert".
void QKTutorial::closeTutorial(const std::shared_ptr<QKTutorial>& tutorial) {
    if (!tutorial) return;
    tutorial->hideTip();
    tutorial->showCloseAlert(false);
}

void QKTutorial::setup() {
    // Both clips are loaded once and reused by all steps, so placeTip and showImage have to reset
    // whatever an earlier step left in them.
    iTipClip = neb::NEBImageResource::loadClip("qkTutorialTip");
    if (auto arrow = part<aeris::MovieClip>(iTipClip, "arrow")) arrow->gotoAndStop(1);
    boldFont(part<aeris::TextField>(iTipClip, "text"), 15);
    boldFont(part<aeris::TextField>(part<aeris::DisplayObjectContainer>(iTipClip, "header"), "text"), 20);
    iImageClip = neb::NEBImageResource::loadClip("qkTutorialImage");
    boldFont(part<aeris::TextField>(iImageClip, "text"), 12);
    auto self = sharedAs<neb::NEBObject>();
    neb::NEBMessage::registerForBroadcast(Container::SELECTOR_TOUCH_STARTS, self);
    iSteps = readSteps(iTutorialXML, iBaseURL);
    // No step is current until "tutorialShown" arrives. In this state doPreviousStep does nothing
    // and doNextStep goes straight to the end panel.
    iCurrentStep = -1;
    if (iView) iView->refreshGraphics();
    neb::NEBMessage::registerForBroadcast(Container::SELECTOR_PANEL_OPENED, self);
    neb::NEBMessage::registerForBroadcast(Container::SELECTOR_PANEL_CLOSED, self);
}

void QKTutorial::dispose() {
    // Makes a second call harmless, so the broadcasts are unregistered once.
    if (iDisposed) return;
    iDisposed = true;
    auto self = sharedAs<neb::NEBObject>();
    neb::NEBMessage::unregisterForBroadcast(Container::SELECTOR_PANEL_OPENED, self);
    neb::NEBMessage::unregisterForBroadcast(Container::SELECTOR_PANEL_CLOSED, self);
    // Clears the shared reference only if it still points here, so disposing of an old tutorial
    // does not forget one created since.
    if (cCurrentTutorial.lock().get() == this) cCurrentTutorial.reset();
    // Both calls must precede the clearing of iSteps: hideTip subscripts the list with
    // iCurrentStep. hideStep also detaches the timer's listener, which was registered with a plain
    // this pointer.
    hideStep();
    hideTip();
    neb::NEBMessage::unregisterForBroadcast(Container::SELECTOR_TOUCH_STARTS, self);
    iSteps.clear();
    iCurrentStep = -1;
}

// ---- steps -----------------------------------------------------------------------

void QKTutorial::doNextStep() {
    // With three steps, indexes 0 and 1 advance, while 2, the last, ends the tutorial; so does -1,
    // when no step is current.
    if (iCurrentStep >= 0 && iCurrentStep < static_cast<int>(iSteps.size()) - 1) {
        ++iCurrentStep;
        hideTip();
        showStep();
    } else {
        endTutorial();
    }
}

void QKTutorial::doPreviousStep() {
    if (iCurrentStep <= 0) return;
    --iCurrentStep;
    hideTip();
    showStep();
}

// Works as a toggle on iTipVisible, which is also true while a picture is still loading, so a
// second call then cancels the picture.
void QKTutorial::doCurrentStep() {
    if (iTipVisible)
        hideTip();
    else if (auto step = currentStep())
        showTip(*step);
}

// Leaves iCurrentStep alone, so cancelling the panel returns the user to the last step, and the
// closing report still names it.
void QKTutorial::endTutorial() {
    hideStep();
    hideTip();
    showCloseAlert(true);
}

bool QKTutorial::canShowTip() const {
    auto step = currentStep();
    return step && (!step->imageURL.empty() || !step->tipText.empty() || !step->tipID.empty());
}

void QKTutorial::showStep() {
    // Ends a fade that is still running, so quick step changes never leave two timers driving the
    // same fields.
    hideStep();
    iStepCounterStartTime = aeris::getTimer();
    iShowText = false;
    iStepCounterTimer = std::make_shared<aeris::Timer>(10, 0);
    iStepCounterTimer->addEventListener(aeris::TimerEvent::TIMER, this, &QKTutorial::showStepTimer);
    iStepCounterTimer->start();
}

void QKTutorial::showStepTimer() {
    // Progress comes from elapsed time, not from counting ticks, so late ticks do not stretch the
    // fade. The texts fade out up to 300 ms and in up to 600: at 150 and at 450 alpha is 0.5.
    const double t = aeris::getTimer() - iStepCounterStartTime;
    auto clip = iView ? iView->clip() : nullptr;
    auto fields = {part<aeris::TextField>(clip, "text"), part<aeris::TextField>(clip, "stepText")};
    auto fade = [&](double alpha) {
        for (const auto& field : fields)
            if (field) field->setAlpha(alpha);
    };
    if (t < 300) {
        fade(1 - t / 300);
        return;
    }
    // The bar is redrawn once per step, at the turn between the two fades, so the old text is
    // nearly invisible when it changes. Testing the flag rather than the time keeps the redraw
    // even if a tick jumps from 250 to 700.
    if (!iShowText) {
        if (iView) iView->refreshGraphics();
        iShowText = true;
    }
    if (t < 600) {
        fade((t - 300) / 300);
        return;
    }
    // Stops the timer before the tip opens; otherwise the next tick would open it again.
    hideStep();
    auto step = currentStep();
    if (step && step->defaultShowTip)
        showTip(*step);
    else
        hideTip();
}

void QKTutorial::hideStep() {
    if (!iStepCounterTimer) return;
    iStepCounterTimer->stop();
    iStepCounterTimer->removeEventListener(aeris::TimerEvent::TIMER, this, &QKTutorial::showStepTimer);
    iStepCounterTimer = nullptr;
    auto clip = iView ? iView->clip() : nullptr;
    // Alpha goes back to 1 because the fade may have been cut off halfway, which would leave the
    // texts partly transparent.
    for (const char* name : {"text", "stepText"})
        if (auto field = part<aeris::TextField>(clip, name)) field->setAlpha(1);
}

// ---- tips and pictures -----------------------------------------------------------

void QKTutorial::showTip(const QKTutorialStep& step) {
    // A text tip needs both its text and its target. Anything else falls through to the picture
    // branch, which gives up without an image URL.
    if (!step.tipText.empty() && !step.tipID.empty()) {
        placeTip(step);
        return;
    }
    auto content = contentView();
    if (step.imageURL.empty() || !iImageClip || !content) return;
    // Kept hidden until the picture has loaded, since the frame cannot be laid out before its size
    // is known; showImage makes it visible.
    iImageClip->setVisible(false);
    content->get_displayObject()->addChild(iImageClip);
    // Set while still loading, so that hideTip can take the clip away and stateMessage can tell
    // that the picture is still wanted.
    iTipVisible = true;
    auto loaded = std::make_shared<neb::NEBStateMessage>(kImageLoaded, sharedAs<neb::NEBObject>(), "None");
    aeris::Value data = aeris::Value::map();
    // The step's index travels with the message, so that a picture arriving late can be matched
    // against the step then current.
    data.set("step", step.index);
    loaded->set_data(data);
    auto image = neb::NEBObject::create<neb::NEBImage>();
    // Stored before loading starts, because showImage takes the picture from the step when the
    // message arrives.
    iSteps[step.index].image = image;
    image->initFromURL(step.imageURL, loaded);
}

void QKTutorial::placeTip(const QKTutorialStep& step) {
    auto content = contentView();
    auto field = part<aeris::TextField>(iTipClip, "text");
    auto header = part<aeris::DisplayObjectContainer>(iTipClip, "header");
    auto headerText = part<aeris::TextField>(header, "text");
    auto arrow = part<aeris::MovieClip>(iTipClip, "arrow");
    auto core = iTipClip ? iTipClip->getChildByName("core") : nullptr;
    // Checked before hideTip, so when a needed part is missing the tip already on screen stays as
    // it was.
    if (!content || !field || !arrow || !core) return;
    hideTip();
    iTipVisible = true;
    const QKTipPosition target = getPositionForName(step.tipID);
    // A target that cannot be resolved is shown like a centred tip, but with the out-of-sync
    // message in place of the step's own text.
    const bool centred = target.type == POS_CENTER || target.type == POS_ERROR;
    const std::string text = target.type == POS_ERROR
                                 ? neb::NEBLocale::getStringForKey(
                                       "$$$/QKTutorial/OutOfSyncMsg=The tutorial seems to be out of sync with the "
                                       "application. Please go back to the previous step.")
                                 : step.tipText;
    clear(part<aeris::DisplayObjectContainer>(iTipClip, "layer"));
    // Back to the standard size before measuring; otherwise the width set for an earlier, wider
    // tip would affect this measurement.
    field->setWidth(300);
    field->setHeight(300);
    field->setText(text);
    if (headerText) headerText->setWidth(240);
    const double tw = std::ceil(field->textWidth() + 4);
    const aeris::TextLineMetrics line = field->getLineMetrics(0);
    // Takes the first line's height for all lines: ascent 12, descent 4 and leading 2 over three
    // lines give 54.
    const double th = std::ceil((line.ascent + line.descent + line.leading) * field->numLines());
    const QKTutorialTipBox box = measureTip(tw, th, centred);
    // The background reaches 5 beyond the box on each side: a 230 x 70 box gets a 240 x 80 core.
    core->setX(-5);
    core->setY(-5);
    core->setWidth(box.width + 10);
    core->setHeight(box.height + 10);
    if (box.textWidth) field->setWidth(*box.textWidth);
    if (box.headerWidth && headerText) headerText->setWidth(*box.headerWidth);
    field->setX(box.text.x);
    field->setY(box.text.y);
    content->get_displayObject()->addChild(iTipClip);
    if (header) header->setVisible(false);
    aeris::Point topLeft, anchor = target.position;
    if (centred) {
        // Half the box is taken off the target point: a 285 x 135 box centred on (400, 300) starts
        // at (257.5, 232.5), floored below to (257, 232).
        topLeft = {target.position.x - box.width / 2, target.position.y - box.height / 2};
        arrow->gotoAndStop(1);
        arrow->setVisible(false);
        if (header) header->setVisible(true);
        if (headerText) headerText->setText(neb::NEBLocale::getStringForKey("$$$/TutorialTipHeader/Tip=Tip"));
    } else {
        // Beside its target, as a coach mark's bubble stands, the arrow touching it.
        QKCoachMarkBox sized;
        sized.width = box.width;
        sized.height = box.height;
        const auto place = QKCoachMarkView::placeBubble(target.type, target.position,
                                                        target.viewSize.value_or(aeris::Point(0, 0)), sized, 0,
                                                        content->get_width());
        topLeft = place.box;
        anchor = place.arrow;
        arrow->gotoAndStop(place.arrowFrame);
        if (place.arrowVisible) arrow->setVisible(*place.arrowVisible);
    }
    iTipClip->setX(std::floor(topLeft.x));
    iTipClip->setY(std::floor(topLeft.y));
    // The anchor is in content coordinates but the arrow lives inside the tip, so it is converted
    // through global space. The tip must already be attached and moved, or the result would refer
    // to its old place. With an unscaled tip at (100, 50), an anchor at (130, 90) becomes (30,
    // 40).
    const aeris::Point inTip = iTipClip->globalToLocal(content->get_displayObject()->localToGlobal(anchor));
    arrow->setX(std::floor(inTip.x));
    arrow->setY(std::floor(inTip.y));
}

void QKTutorial::showImage(const QKTutorialStep& step) {
    auto content = contentView();
    auto picture = step.image ? step.image->get_displayObject() : nullptr;
    auto caption = part<aeris::TextField>(iImageClip, "text");
    auto layer = part<aeris::DisplayObjectContainer>(iImageClip, "layer");
    auto back = iImageClip ? iImageClip->getChildByName("back") : nullptr;
    if (!content || !picture || !layer || !back) return;
    const double iw = picture->width(), ih = picture->height();
    // Stays 0 without a caption, so the frame closes around the picture alone.
    double th = 0;
    if (caption && !step.imageText.empty()) {
        caption->setX(15);
        caption->setWidth(iw);
        caption->setText(step.imageText);
        // Text 14 high gives 24. Under a picture 100 high the caption runs from 120 to 144, inside
        // a backing 154 high.
        th = std::ceil(caption->textHeight()) + 10;
        caption->setHeight(th);
        caption->setY(ih + 20);
        caption->setVisible(true);
    } else if (caption) {
        caption->setVisible(false);
    }
    // The clip is reused, so the picture of an earlier step has to leave the layer before this one
    // enters.
    clear(layer);
    const QKTutorialImageLayout frame = layoutImage(content->get_width(), content->get_height(), iw, ih, th);
    iImageClip->setX(frame.x);
    iImageClip->setY(frame.y);
    back->setX(0);
    back->setY(0);
    back->setWidth(frame.backWidth);
    back->setHeight(frame.backHeight);
    layer->addChild(picture);
    picture->setX(0);
    picture->setY(0);
    iImageClip->setVisible(true);
}

void QKTutorial::hideTip() {
    if (!iTipVisible) return;
    if (iCurrentStep >= 0) iSteps[iCurrentStep].image = nullptr;
    // Both clips are taken off, since iTipVisible does not record which of them is up; removing
    // one without a parent does nothing.
    removeFromParent(iTipClip);
    removeFromParent(iImageClip);
    iTipVisible = false;
}

// ---- closing ---------------------------------------------------------------------

void QKTutorial::showCloseAlert(bool finished) {
    // Stored before the panel opens, because setupPanel reads it to choose between the completion
    // texts and the confirmation question.
    iIsEndClose = finished;
    auto container = currentContainer();
    if (!container) return;
    aeris::Point origin(0, 0);
    container->openPanel(nullptr, kClosePanel, sharedAs<neb::NEBObject>(), 7, &origin);
}

void QKTutorial::setupPanel(const std::shared_ptr<ui::QKBasePanelModule>& panel) {
    iClosePanelModule = panel;
    // closeAlertPanel undoes this when the panel goes away.
    if (auto workspace = ui::QKWorkspace::instance()) workspace->set_modalView(panel->get_view());
    auto refs = panel->get_refDispatcher();
    auto set = [&](const char* name, const char* key) {
        auto text = refs ? refs->get_objects().get(name).asObject<neb::NEBText>() : nullptr;
        if (!text) return;
        text->set_text(neb::NEBLocale::getStringForKey(key));
        text->refreshGraphics();
    };
    set("descriptionText", iIsEndClose ? "$$$/QKTutorial/Well done! You have reached the end of this tutorial.=Well "
                                         "done! You have reached the end of this tutorial."
                                       : "$$$/QKTutorial/Do you really want to close this tutorial?=Do you really "
                                         "want to close this tutorial?");
    set("titleText", iIsEndClose ? "$$$/QKTutorial/Tutorial Completed=Tutorial Completed"
                                 : "$$$/QKTutorial/Close Tutorial=Close Tutorial");
}

void QKTutorial::closeAlertPanel(const std::shared_ptr<ui::QKBasePanelModule>& panel) {
    auto refs = panel ? panel->get_refDispatcher() : nullptr;
    auto box = refs ? refs->get_objects().get("saveCheckbox").asObject<neb::NEBButton>() : nullptr;
    // Read while the panel still exists; finishClosing hands the choice to the application later.
    // A missing checkbox counts as not selected.
    iSaveOnClose = box && box->get_selected();
    auto workspace = ui::QKWorkspace::instance();
    // Releases the modal view only if it is still this panel's, so one set since then is kept.
    if (workspace && panel && workspace->get_modalView() == panel->get_view()) workspace->set_modalView(nullptr);
    iClosePanelModule = nullptr;
}

void QKTutorial::finishClosing() {
    // Built before dispose, which empties the steps and resets the index; afterwards the report
    // would read "step 0 of 0".
    const auto pages = closePageNames(iTutorialID, iMetrionID, iCurrentStep, static_cast<int>(iSteps.size()));
    if (auto metrion = utils::QKMetrionWrapper::instance()) {
        metrion->trackAppSpecific(pages.first);
        metrion->trackAppSpecific(pages.second);
    }
    auto self = sharedAs<QKTutorial>();  // alive to the end of this call
    // Comes before the view is deleted, since hideStep still reaches the bar's text fields through
    // iView.
    dispose();
    if (iView) {
        iView->removeFromSuperview();
        iView->deleteView();
    }
    deleteModule();
    // Called last, when the bar and module are already gone, so the application's callback does
    // not meet a half-closed tutorial.
    if (auto& closed = QKTutorialHost::hooks().tutorialClosed) closed(iSaveOnClose);
}

// Returns true for the selectors handled here, even when nothing had to change, and false for
// others. The sender is null in panel terms unless it is a panel module, hence the checks on it.
bool QKTutorial::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto panel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(message->get_sender());
    if (selector == ui::QKBasePanelModule::SELECTOR_SETUP) {
        if (panel) setupPanel(panel);
        return true;
    }
    if (selector == ui::QKBasePanelModule::SELECTOR_WILL_CLOSE) {
        closeAlertPanel(panel);
        return true;
    }
    if (selector == Container::SELECTOR_TOUCH_STARTS) {
        hideTip();
        return true;
    }
    if (selector == Container::SELECTOR_PANEL_OPENED || selector == Container::SELECTOR_PANEL_CLOSED) {
        const bool can = canClose();
        // Redraws the bar only when the answer changes, as panels may open and close often.
        if (iView && iView->get_canClose() != can) {
            iView->set_canClose(can);
            iView->refreshGraphics();
        }
        return true;
    }
    if (selector == "OKAlert" || selector == "CancelAlert") {
        // Both answers close the panel; only OK goes on to close the tutorial.
        if (auto container = currentContainer()) container->closeChildren(nullptr);
        if (selector == "CancelAlert") return true;
        auto content = contentView();
        // With no bar or content view there is nothing to animate, so closing finishes at once
        // instead of waiting for "closeTutorial".
        if (!iView || !content) return finishClosing(), true;
        Container::transitionView("closeTutorial", iView, sharedAs<neb::NEBObject>(), Container::TRANSITION_WIPE_TOP,
                                  false, nullptr, 200);
        // Gives back the height taken in showTutorial: 550 plus a bar of 50 makes 600 again. A
        // content view that holds the bar itself was never shrunk and is left alone.
        if (iView->get_superview() != content)
            Container::transitionView("none", content, nullptr, Container::TRANSITION_SIZE,
                                      aeris::Point(content->get_width(), content->get_height() + iView->get_height()),
                                      nullptr, 200);
        return true;
    }
    if (selector == "tutorialShown") {
        iCurrentStep = iSteps.empty() ? -1 : 0;
        showStep();
        return true;
    }
    if (selector == "closeTutorial") {
        finishClosing();
        return true;
    }
    return false;
}

bool QKTutorial::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() != kImageLoaded) return false;
    const int index = static_cast<int>(message->get_data().get("step").asNumber());
    // Drops a picture that is no longer wanted: if the user has moved from index 2 to 3 while it
    // loaded, 2 no longer matches. The iTipVisible test covers a tip closed on the same step.
    if (index == iCurrentStep && iCurrentStep >= 0 && iTipVisible) showImage(iSteps[index]);
    return true;
}

}  // namespace tutorial
