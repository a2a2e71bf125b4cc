/*
 * Drives property animations from one frame step: the manager reads the clock once and passes that
 * time to its animations, and a group passes it on to its children. A step moves the subject's
 * property and raises iIsEnded when the run is over, after which the manager drops the animation.
 * The closure and the owner's message follow later, through a delayed message the animation sends
 * to itself. Each retain() needs one matching release(), because the last release clears subject
 * and closures.
 */
#include "neb/animation/NEBAnimation.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"

namespace neb {

namespace {
constexpr const char* kEndedSelector = "ended";
}

std::shared_ptr<NEBAnimation> NEBAnimation::self() {
    return std::static_pointer_cast<NEBAnimation>(shared_from_this());
}

int NEBAnimation::clock() { return aeris::MainLoop::instance()->getTimer(); }

std::shared_ptr<NEBAnimation> NEBAnimation::retain() {
    ++iRefCount;
    return self();
}

void NEBAnimation::release() {
    --iRefCount;
    if (iRefCount < 1) dispose();
}

// Zero means "not set" for both times, and update() picks its phase from that. iRepeatCount is
// left alone, so a repeating animation keeps its remaining count.
void NEBAnimation::reset() {
    iStartTime = 0;
    iEndTime = 0;
    iIsEnded = false;
}

void NEBAnimation::update(int, double) {}

void NEBAnimation::dispose() {
    iStateMsg.reset();
    iCompleteClosure = nullptr;
    iSubject.reset();
    iUpdateClosure = nullptr;
}

// The extra count carries the animation over the delay. Under the manager it goes from 1 to 2
// here, back to 1 when the manager drops the ended animation, and to 0 in onEnded(). Without it
// the manager's release would clear the closure before the message arrived.
void NEBAnimation::sendDelayedEndedMessage() {
    retain();
    auto message = std::make_shared<NEBStateMessage>(kEndedSelector, self(), "None");
    message->sendLater(ENDED_MESSAGE_DELAY);
}

bool NEBAnimation::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    if (message->get_selector() != kEndedSelector) return false;
    onEnded();
    return true;
}

// release() comes last because it may dispose the animation, which clears iCompleteClosure and
// iStateMsg.
bool NEBAnimation::onEnded() {
    auto keep = self();
    if (iCompleteClosure) {
        Closure closure = iCompleteClosure;
        closure(keep);
    }
    if (iStateMsg) {
        auto msg = iStateMsg;
        msg->set_state(STATE_ENDED);
        msg->send();
    }
    release();
    return true;
}

// --- NEBBasicAnimation

std::shared_ptr<NEBBasicAnimation> NEBBasicAnimation::animationWithProperty(const std::string& property) {
    auto animation = NEBObject::create<NEBBasicAnimation>();
    animation->set_property(property);
    return animation;
}

std::shared_ptr<NEBBasicAnimation> NEBBasicAnimation::animationWithPropertyAndValues(const std::string& property,
                                                                                     double fromValue, double toValue) {
    auto animation = animationWithProperty(property);
    animation->set_fromValue(fromValue);
    animation->set_toValue(toValue);
    return animation;
}

void NEBBasicAnimation::setProperty(double value) {
    if (!iSubject) throwNullReference("subject");
    iSubject->setAnimatedProperty(iProperty, value);
}

void NEBBasicAnimation::reset() {
    NEBAnimation::reset();
    if (iAutoReverses) setProperty(iFromValue);
}

void NEBBasicAnimation::dispose() {
    iTimingFunc = nullptr;
    NEBAnimation::dispose();
}

void NEBBasicAnimation::cancel() {
    iIsEnded = true;
    sendDelayedEndedMessage();
    if (iAutoReverses) setProperty(iFromValue);
}

// The two times select the phase: both zero is not started, a start alone is waiting for the
// delay, an end time is running. With delay 100, duration 300 and a start at 1000, a step at 1100
// still waits, since 100 is not greater than 100; one at 1116 sets the run to 1116..1416.
void NEBBasicAnimation::update(int time, double) {
    if (iEndTime != 0) {
        double progress = double(time - iStartTime) / double(iEndTime - iStartTime);
        // Strictly greater, so a step exactly on iEndTime writes the final value and the run ends
        // on the following step.
        iIsEnded = progress > 1;
        if (!iTimingFunc) throwNullReference("timingFunc");
        // Capped at 1 so that a late step lands on the end value. From 0 to 200 with easeOut,
        // progress 0.5 eases to 0.875 and writes 175. With duration 0, 0/0 is not a number, and
        // std::min then returns its first argument, 1.
        double eased = iTimingFunc(std::min(1.0, progress));
        setProperty(iFromValue + eased * (iToValue - iFromValue));
        if (!iIsEnded && iUpdateClosure) {
            Closure closure = iUpdateClosure;
            closure(self());
        }
        if (iIsEnded) {
            // A repeat count of 2 gives three runs. reset() clears the start time too, so iDelay
            // is waited again before each repeat.
            if (iAutoReverses && (iRepeatCount > 0 || iRepeatCount == REPEAT_INIFINITE)) {
                reset();
                if (iRepeatCount != REPEAT_INIFINITE) --iRepeatCount;
            } else {
                sendDelayedEndedMessage();
                if (iAutoReverses) setProperty(iFromValue);
            }
        }
    } else if (iStartTime == 0) {
        iStartTime = clock();
        if (iDelay == 0) iEndTime = iStartTime + int(iDuration);
    } else if (time - iStartTime > int(iDelay)) {
        iStartTime = clock();
        iEndTime = iStartTime + int(iDuration);
    }
}

// --- NEBAnimationGroup

std::shared_ptr<NEBAnimationGroup> NEBAnimationGroup::animationGroupFromArray(
    const std::vector<NEBAnimationPtr>& array) {
    auto group = NEBObject::create<NEBAnimationGroup>();
    for (const auto& animation : array) group->addAnimation(animation);
    return group;
}

void NEBAnimationGroup::set_subject(const std::shared_ptr<NEBAnimatable>& subject) {
    NEBAnimation::set_subject(subject);
    for (const auto& child : iAnimationVec) child->set_subject(subject);
}

// Replaces the duration each child had; children added later keep their own.
void NEBAnimationGroup::set_duration(unsigned duration) {
    NEBAnimation::set_duration(duration);
    for (const auto& child : iAnimationVec) child->set_duration(duration);
}

void NEBAnimationGroup::addAnimation(const NEBAnimationPtr& animation) {
    if (!animation) throwNullReference("animation");
    iAnimationVec.push_back(animation->retain());
}

void NEBAnimationGroup::dispose() {
    std::vector<NEBAnimationPtr> children;
    // Emptied before the releases, so a second dispose() finds no child to release again.
    children.swap(iAnimationVec);
    for (const auto& child : children) child->release();
    NEBAnimation::dispose();
}

// Ends the children only. update() later finds them ended and then repeats or ends the group by
// its usual rules.
void NEBAnimationGroup::cancel() {
    for (const auto& child : std::vector<NEBAnimationPtr>(iAnimationVec)) child->cancel();
}

void NEBAnimationGroup::update(int time, double elapsed) {
    // The group's own repeats do not clear iStartTime, so its delay is waited once, before the
    // first run.
    if (iStartTime == 0) iStartTime = time;
    if (iDelay == 0 || time - iStartTime > int(iDelay)) {
        if (iIsSequential)
            doUpdateSequentally(time, elapsed);
        else
            doUpdateParallel(time, elapsed);
    }
}

void NEBAnimationGroup::doUpdateParallel(int time, double elapsed) {
    bool allEnded = true;
    // A copy is walked because a child's update runs closures that may change the list.
    for (const auto& child : std::vector<NEBAnimationPtr>(iAnimationVec)) {
        if (!child->get_ended()) child->update(time, elapsed);
        allEnded = allEnded && child->get_ended();
    }
    if (allEnded && iRepeatCount > 0) {
        for (const auto& child : iAnimationVec) {
            // Set before reset(), which writes the starting value back only when the child
            // auto-reverses.
            child->set_autoReverses(iAutoReverses);
            child->reset();
        }
        --iRepeatCount;
        allEnded = false;
    }
    if (allEnded) sendDelayedEndedMessage();
    iIsEnded = allEnded;
}

void NEBAnimationGroup::doUpdateSequentally(int time, double elapsed) {
    // Reached in the step after the last child ended: with two children ending in steps 5 and 9,
    // step 10 repeats or ends the group.
    if (iCurrentAnimationIndex >= iAnimationVec.size()) {
        iIsEnded = true;
        if (iRepeatCount > 0 || iRepeatCount == REPEAT_INIFINITE) {
            for (const auto& child : iAnimationVec) child->reset();
            iCurrentAnimationIndex = 0;
            if (iRepeatCount != REPEAT_INIFINITE) --iRepeatCount;
            iIsEnded = false;
        } else {
            sendDelayedEndedMessage();
        }
        return;
    }
    NEBAnimationPtr current = iAnimationVec[iCurrentAnimationIndex];
    if (!current->get_ended()) current->update(time, elapsed);
    if (current->get_ended()) ++iCurrentAnimationIndex;
}

// --- NEBCoreAnimationManager

const aeris::ClassState::Entry kNEBCoreAnimationManagerState(&NEBCoreAnimationManager::resetForTesting);

const std::shared_ptr<NEBCoreAnimationManager>& NEBCoreAnimationManager::instance() {
    if (!cInstance) cInstance = NEBObject::create<NEBCoreAnimationManager>();
    return cInstance;
}

void NEBCoreAnimationManager::resetForTesting() { cInstance.reset(); }

void NEBCoreAnimationManager::addAnimation(const NEBAnimationPtr& animation) {
    if (!animation) throwNullReference("animation");
    iAnimationVec.push_back(animation->retain());
}

// Compares addresses; for a group, its own subject counts, not those of its children. Null matches
// animations without a subject.
void NEBCoreAnimationManager::cancelAllAnimationsForSubject(const NEBAnimatable* subject) {
    cancelWhere([subject](const NEBAnimation& animation) { return animation.get_subject().get() == subject; });
}

void NEBCoreAnimationManager::cancelAnimationsForSubject(const NEBAnimatable* subject, const std::string& id) {
    cancelWhere([subject, &id](const NEBAnimation& animation) {
        return animation.get_subject().get() == subject && animation.get_id() == id;
    });
}

// Releases without calling cancel(), so no ended message is scheduled here. Walking from the back
// means an erase shifts only entries already visited.
void NEBCoreAnimationManager::cancelWhere(const std::function<bool(const NEBAnimation&)>& matches) {
    for (std::size_t i = iAnimationVec.size(); i-- > 0;) {
        if (i >= iAnimationVec.size()) continue;
        NEBAnimationPtr animation = iAnimationVec[i];
        if (!matches(*animation)) continue;
        iAnimationVec.erase(iAnimationVec.begin() + std::ptrdiff_t(i));
        animation->release();
    }
}

void NEBCoreAnimationManager::update() {
    int now = aeris::MainLoop::instance()->getTimer();
    for (std::size_t i = iAnimationVec.size(); i-- > 0;) {
        if (i >= iAnimationVec.size()) continue;
        NEBAnimationPtr animation = iAnimationVec[i];
        if (!animation->get_ended()) animation->update(now, 0);
        if (animation->get_ended()) {
            // Looked up again because the step may have changed the list, so i may no longer be
            // its place.
            auto at = std::find(iAnimationVec.begin(), iAnimationVec.end(), animation);
            if (at != iAnimationVec.end()) iAnimationVec.erase(at);
            animation->release();
        }
    }
}

}  // namespace neb
