/*
 * Runs the timed view transitions from one list shared by all container views. transitionView
 * drops a running record of the same view and kind, announces the start, then either applies the
 * end state at once or stores the start and end values and lists the record. A frame listener on
 * the stage calls animationLoop, which steps the listed records; the step that passes the end sets
 * the record's stop flag, and the next pass finalises it. Finalising undoes the bitmap caching and
 * filter set for the run, unlists the record and only then sends the end messages, so a handler
 * can start the next transition.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKOrientationLock.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace ui {

namespace {

// Relies on the four wipe constants being numbered without a gap from right to bottom; another
// kind numbered between them would be treated as a wipe.
bool isWipe(int type) {
    return type >= QKBaseContainerView::TRANSITION_WIPE_RIGHT && type <= QKBaseContainerView::TRANSITION_WIPE_BOTTOM;
}

bool isMoveKind(int type) {
    return type == QKBaseContainerView::TRANSITION_MOVE || type == QKBaseContainerView::TRANSITION_FULLSCREENMOVE;
}

// A value that holds no bool counts as a wipe out, which is why transitionView checks the value
// type of the other kinds but not of wipes.
bool wipeShows(const QKTransitionValue& value) {
    const bool* flag = std::get_if<bool>(&value);
    return flag && *flag;
}

// The content offset of a wiped-out view (the start of a wipe in, the end of a wipe out).
aeris::Point wipedOutOffset(int type, const neb::NEBView& view) {
    // The default covers the wipe to the right: a view 300 wide has its content at x = -300 when
    // wiped out, and a wipe in moves it right to 0.
    switch (type) {
        case QKBaseContainerView::TRANSITION_WIPE_LEFT: return {view.get_width(), 0};
        case QKBaseContainerView::TRANSITION_WIPE_TOP: return {0, view.get_height()};
        case QKBaseContainerView::TRANSITION_WIPE_BOTTOM: return {0, -view.get_height()};
        default: return {-view.get_width(), 0};
    }
}

void placeContent(neb::NEBView& view, const aeris::Point& offset) {
    // Drawing and child views share one offset so that they stay aligned; the position of the view
    // itself is not touched.
    for (const auto& sprite : {view.get_drawContainer(), view.get_viewContainer()}) {
        sprite->setX(offset.x);
        sprite->setY(offset.y);
    }
}

void markWiped(neb::NEBView& view, int type) {
    view.set_hasMask(true);
    // Data that is not a map cannot hold the key, so an empty map takes its place on the view and
    // the earlier value is dropped.
    auto data = view.get_data();
    if (!data.isMap()) {
        data = aeris::Value::map();
        view.set_data(data);
    }
    data.set("transition", type);
    view.updateMask();
}

std::shared_ptr<neb::NEBControlMessage> engineMessage(const std::string& selector) {
    return std::make_shared<neb::NEBControlMessage>(selector, nullptr, false);
}

void tellSubtree(const neb::NEBViewPtr& view, const char* selector) {
    utils::QKUtils::sendMessageToViewHierachy(view, engineMessage(selector));
}

// Throws without an application or when the workspace is no NEBView; the cast turns both cases
// into null, so one check is enough.
aeris::DisplayObjectPtr slideSource() {
    auto application = neb::NEBApplicationInterface::get_instance();
    auto workspace = std::dynamic_pointer_cast<neb::NEBView>(application ? application->get_workspace() : nullptr);
    if (!workspace) neb::throwNullReference("workspace");
    return workspace->get_displayObject();
}

// The target comes first: mix(200, 100, 0.25) is 200 * 0.25 + 100 * 0.75 = 125.
double mix(double to, double from, double p) { return to * p + from * (1 - p); }

}  // namespace

// Both argument checks come before any change, so a rejected call leaves the list and the view as
// they were. The returned record is still running when it was listed; on the instant path it is
// already over and its end messages have gone out.
QKTransitionRecordPtr QKBaseContainerView::transitionView(const std::string& id, const neb::NEBViewPtr& view,
                                                          const neb::NEBObjectPtr& target, int type,
                                                          const QKTransitionValue& value, const aeris::Value& refObject,
                                                          int duration, bool instantIfLarge) {
    if (!view) throw aeris::ArgumentError("A transition needs a view.", aeris::errorIds::NULL_PARAMETER);
    const bool wantsPoint = isMoveKind(type) || type == TRANSITION_SIZE;
    if ((wantsPoint && !std::holds_alternative<aeris::Point>(value)) ||
        (type == TRANSITION_ALPHA && !std::holds_alternative<double>(value)))
        throw aeris::TypeError("The transition value does not fit its kind.", aeris::errorIds::PARAMETER_WRONG_TYPE);

    // The new transition takes over from where the running one of the same kind stands.
    std::erase_if(cTransitionList, [&](const QKTransitionRecordPtr& r) { return r->view == view && r->type == type; });
    // Goes out before prepareTransition reads the start values. A record just replaced above sends
    // no end message of its own.
    tellSubtree(view, SELECTOR_TRANSITION_STARTS);

    auto record = std::make_shared<QKTransitionRecord>();
    record->id = id;
    record->view = view;
    record->target = target;
    record->type = type;
    record->refObject = refObject;
    record->duration = duration;

    // Moves take the animated path whatever the size of the view; the shortcut is for sizes, fades
    // and wipes.
    if (!isMoveKind(type) && instantIfLarge) {
        const double zoom = utils::QKRuntime::zoomFactor();
        // The zoom counts on both sides: a view of 1000 by 800 at zoom 2 has 2000 * 1600 = 3200000
        // pixels. An area that is not finite counts as 0, so such a view is animated.
        const double area = view->get_width() * zoom * view->get_height() * zoom;
        const double pixels = std::isfinite(area) ? std::trunc(area) : 0;
        if (pixels > LARGE_VIEW_PIXELS) {
            applyAtOnce(*record, value);
            sendEndMessages(record);
            return record;
        }
    }
    // Preparing comes before listing, so an exception here leaves no half-filled record for the
    // loop. The result is not used: a kind without preparation still runs out its duration,
    // changes nothing on the view and sends its end messages.
    prepareTransition(*record, value);
    cTransitionList.push_back(record);
    startAnimationLoop();
    return record;
}

// Sets the end state without caching or filters, so there is nothing for finaliseRecord to undo
// and the caller sends the end messages directly. Moves have no branch because they never come
// here.
void QKBaseContainerView::applyAtOnce(QKTransitionRecord& record, const QKTransitionValue& value) {
    auto& view = *record.view;
    if (record.type == TRANSITION_SIZE) {
        const auto& size = std::get<aeris::Point>(value);
        view.sizeTo(size.x, size.y);
    } else if (record.type == TRANSITION_ALPHA) {
        view.set_alpha(std::get<double>(value));
    } else if (isWipe(record.type)) {
        placeContent(view, wipeShows(value) ? aeris::Point() : wipedOutOffset(record.type, view));
        markWiped(view, record.type);
    }
}

// Reads the start state from the view as it stands now and turns on what finaliseRecord later
// turns off; the two must be changed together. Returns false for a kind it does not know.
bool QKBaseContainerView::prepareTransition(QKTransitionRecord& record, const QKTransitionValue& value) {
    auto& view = *record.view;
    const auto sprite = view.get_displayObject();
    switch (record.type) {
        case TRANSITION_FULLSCREENMOVE: {
            record.newPos = std::get<aeris::Point>(value);
            record.oldPos = aeris::Point(view.get_x(), view.get_y());
            // An equal x counts as a move to the left, so a purely vertical move runs that way
            // too.
            const bool toTheRight = record.oldPos.x < record.newPos.x;
            const std::string mode = toTheRight ? "wipeleft" : "wipeRight";
            // stepRecord computes the slide position as p * scale + offset. To the right that is p
            // - 1, from -1 to 0, with -0.75 at p = 0.25; to the left it is 1 - p, from 1 to 0.
            record.directionOffset = toTheRight ? -1 : 1;
            record.directionScale = toTheRight ? 1 : -1;
            setupFSTransitionView(slideSource(), sprite, mode);
            get_slidePos().x = toTheRight ? -1 : 1;
            return true;
        }
        case TRANSITION_MOVE:
            record.newPos = std::get<aeris::Point>(value);
            record.oldPos = aeris::Point(view.get_x(), view.get_y());
            sprite->setCacheAsBitmap(true);
            return true;
        case TRANSITION_SIZE:
            record.newSize = std::get<aeris::Point>(value);
            record.oldSize = aeris::Point(view.get_width(), view.get_height());
            return true;
        case TRANSITION_ALPHA:
            record.newAlpha = std::get<double>(value);
            record.oldAlpha = view.get_alpha();
            // Holds the number of filters, not a flag. Zero tells finaliseRecord that the filter
            // on the sprite came from here and may be cleared; the view's own filters stay.
            record.hasFilters = static_cast<int>(sprite->filterList().size());
            // A fade of a view without filters fades its cached picture as a whole.
            if (record.hasFilters == 0) sprite->setFilters({std::make_shared<aeris::ColorMatrixFilter>()});
            sprite->setCacheAsBitmap(true);
            return true;
        default:
            if (!isWipe(record.type)) return false;
            {
                const bool show = wipeShows(value);
                const aeris::Point out = wipedOutOffset(record.type, view);
                record.startPos = show ? out : aeris::Point();
                record.endPos = show ? aeris::Point() : out;
                // The content goes to its start place now, not at the first step, so a wipe in
                // does not show the finished view for a frame.
                placeContent(view, record.startPos);
                markWiped(view, record.type);
                view.get_viewContainer()->setCacheAsBitmap(true);
            }
            return true;
    }
}

// Draws one record at the share p of its time: started at 1000 with a duration of 400, it stands
// at p = 0.25 when now is 1100.
void QKBaseContainerView::stepRecord(QKTransitionRecord& record, double now) {
    const double span = record.endTime - record.startTime;
    // A transition without length reaches its end at its first step.
    double p = span > 0 ? (now - record.startTime) / span : 2;
    // A slide drawn past the hold when it was set runs on: held, it would jump back there
    // and hold an earlier tap's slide in place of the next one's.
    record.held = record.holdable && cSlideHold >= 0 && cSlideHold < 1 && p >= cSlideHold &&
                  (record.held || record.drawnShare <= cSlideHold);
    // The hold share is below 1, so a held record cannot set stop below and stays listed until the
    // hold changes.
    if (record.held) p = cSlideHold;
    // Tested before p is cut to 1. The end state is therefore drawn in this step, and the clean-up
    // waits for the next pass.
    record.stop = p > 1;
    p = std::min(1.0, p);
    record.drawnShare = p;
    auto& view = *record.view;
    switch (record.type) {
        case TRANSITION_FULLSCREENMOVE:
            // A full screen move shifts the slide and then, by falling through, the view itself.
            get_slidePos().x = p * record.directionScale + record.directionOffset;
            [[fallthrough]];
        case TRANSITION_MOVE:
            // floor keeps whole positions and rounds down, not towards zero: halfway from 0 to
            // -101 gives -51.
            view.moveTo(std::floor(mix(record.newPos.x, record.oldPos.x, p)),
                        std::floor(mix(record.newPos.y, record.oldPos.y, p)));
            break;
        case TRANSITION_SIZE:
            view.sizeTo(std::floor(mix(record.newSize.x, record.oldSize.x, p)),
                        std::floor(mix(record.newSize.y, record.oldSize.y, p)));
            break;
        case TRANSITION_ALPHA: view.set_alpha(mix(record.newAlpha, record.oldAlpha, p)); break;
        default:
            if (isWipe(record.type))
                placeContent(view, aeris::Point(std::floor(mix(record.endPos.x, record.startPos.x, p)),
                                                std::floor(mix(record.endPos.y, record.startPos.y, p))));
            break;
    }
    // The callback is taken out of the record before it runs, so it runs once even if a later step
    // draws p = 1 again. It comes before the clean-up and the end messages.
    if (p >= 1 && record.reachedEnd) std::exchange(record.reachedEnd, nullptr)();
}

// Expects a pointer that is not itself an element of cTransitionList, since the erase would pull
// it away before the messages are sent; the callers pass elements of their own copy.
void QKBaseContainerView::finaliseRecord(const QKTransitionRecordPtr& record) {
    const auto sprite = record->view->get_displayObject();
    if (record->type == TRANSITION_FULLSCREENMOVE) {
        stopFSTransition();
    } else if (record->type == TRANSITION_MOVE) {
        sprite->setCacheAsBitmap(false);
    } else if (record->type == TRANSITION_ALPHA) {
        if (record->hasFilters == 0) sprite->setFilters({});
        sprite->setCacheAsBitmap(false);
    } else if (isWipe(record->type)) {
        record->view->get_viewContainer()->setCacheAsBitmap(false);
    }
    std::erase(cTransitionList, record);
    sendEndMessages(record);
}

// The view's subtree hears of the end first, then the target, under the record's id as selector
// and with the record itself as "info". Without a target only the subtree is told.
void QKBaseContainerView::sendEndMessages(const QKTransitionRecordPtr& record) {
    tellSubtree(record->view, SELECTOR_TRANSITION_ENDED);
    if (!record->target) return;
    auto message = engineMessage(record->id);
    message->get_data().set("info", aeris::Value(record));
    record->target->takeMessage(message);
}

void QKBaseContainerView::animationLoop() {
    const double now = aeris::getTimer();
    // Records started by a handler during this step wait for the next one; records a
    // handler replaced are gone from the list and are skipped.
    const auto records = cTransitionList;
    // Newest first; the search in the live list costs little and catches what a handler removed
    // meanwhile.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const auto& record = *it;
        if (std::find(cTransitionList.begin(), cTransitionList.end(), record) == cTransitionList.end()) continue;
        // The clock starts at the first pass, not when the record was listed, so work done between
        // the two does not eat into the duration.
        if (!record->started) {
            record->started = true;
            record->startTime = aeris::getTimer();
            record->endTime = record->startTime + record->duration;
        }
        // Checked before stepping, so a record stopped by killAllTransitions ends where it was
        // last drawn.
        if (record->stop) {
            finaliseRecord(record);
            continue;
        }
        stepRecord(*record, now);
    }
    if (cTransitionList.empty()) stopAnimationLoop();
}

// A share from 0 to below 1 is where holdable slides wait; a negative one lifts the hold. The
// waiting work is moved out first, so a piece of work can call afterHold or holdSlides without
// disturbing the loop.
void QKBaseContainerView::holdSlides(double share) {
    cSlideHold = share;
    if (share >= 0) return;
    for (auto& work : std::exchange(cHeldBack, {})) work();
}

bool QKBaseContainerView::slideHeld() {
    return !cHeldBack.empty() || std::any_of(cTransitionList.begin(), cTransitionList.end(),
                                             [](const QKTransitionRecordPtr& r) { return r->held; });
}

// Runs the work at once when no hold is set, otherwise keeps it, in order of arrival, until
// holdSlides gets a negative share.
void QKBaseContainerView::afterHold(std::function<void()> work) {
    if (cSlideHold < 0)
        work();
    else
        cHeldBack.push_back(std::move(work));
}

// Ends the listed records without another step: the views stay short of their targets and
// reachedEnd is not called, but the end messages are sent. Records started by those messages keep
// running.
void QKBaseContainerView::killAllTransitions() {
    for (const auto& record : cTransitionList) record->stop = true;
    animationLoop();
}

void QKBaseContainerView::finishAllTransitions() {
    // Ended in the order they run; an end message may start another, which ends too.
    for (int round = 0; round < 8 && !cTransitionList.empty(); ++round) {
        const auto records = cTransitionList;
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            const auto& record = *it;
            if (std::find(cTransitionList.begin(), cTransitionList.end(), record) == cTransitionList.end()) continue;
            record->started = true;
            // An infinite time puts the share past 1 for a span of any positive length.
            stepRecord(*record, std::numeric_limits<double>::infinity());
            finaliseRecord(record);
        }
    }
    if (cTransitionList.empty()) stopAnimationLoop();
}

// Compares the view itself; a transition on a parent or child does not count.
bool QKBaseContainerView::transitionRunsOn(const neb::NEBView& view) {
    return std::any_of(cTransitionList.begin(), cTransitionList.end(),
                       [&](const QKTransitionRecordPtr& r) { return r->view.get() == &view; });
}

void QKBaseContainerView::enterFrameEvent(const std::shared_ptr<aeris::Event>&) { animationLoop(); }

void QKBaseContainerView::startAnimationLoop() {
    // One run takes one orientation lock, one frame rate change and one listener, however many
    // records join, and stopAnimationLoop gives each back once.
    if (cTransitionRunning) return;
    cTransitionRunning = true;
    cLoopLock = utils::QKOrientationLock::instance()->acquire(utils::QKOrientationLock::LOCK_ASPECT_RATIO_CURRENT);
    utils::QKUtils::setFrameRate(60);
    auto stage = utils::QKRuntime::stage();
    cLoopStage = stage;
    if (stage) cEnterFrameListener = stage->addEventListener(aeris::Event::ENTER_FRAME, &enterFrameEvent);
}

void QKBaseContainerView::stopAnimationLoop() {
    if (!cTransitionRunning) return;
    cTransitionRunning = false;
    utils::QKUtils::resetFrameRate();
    // The listener comes off the stage it was added to, if that still exists, not off whatever
    // stage is current now.
    if (auto stage = cLoopStage.lock()) stage->removeEventListener(cEnterFrameListener);
    cLoopStage.reset();
    cEnterFrameListener = {};
    // Our own lock, whatever panels locked since.
    const auto token = std::exchange(cLoopLock, 0);
    if (token) utils::QKOrientationLock::instance()->release(nullptr, token);
}

}  // namespace ui
