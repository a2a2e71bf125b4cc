#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "neb/animation/NEBAnimationTiming.h"
#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBStateMessage;

// What an animation changes: a numeric property named as the object's writer is named
// ("x", "alpha", "rotationY", ...). A name the object does not have raises
// ReferenceError (UNDEFINED_PROPERTY).
class NEBAnimatable {
public:
    virtual ~NEBAnimatable() = default;
    virtual void setAnimatedProperty(const std::string& name, double value) = 0;
};

// The timing, repeat and ending machinery of every animation. Times are milliseconds of
// the runtime clock (MainLoop::getTimer).
//
// Ownership: holders count themselves with retain/release (the manager while it runs
// the animation, a group for each child, a pending ended message); the release that
// takes the count below 1 disposes the animation (subject and closures dropped). The
// object itself lives in a std::shared_ptr as long as anyone holds that.
//
// Ending: an animation that ends sends itself a state message 20 ms later (a one-shot
// timer), so its complete closure and then its owner's state message (STATE_ENDED) run
// outside the manager's frame step.
class NEBAnimation : public NEBMessageHandler {
public:
    using Closure = std::function<void(const std::shared_ptr<NEBAnimation>&)>;

    static constexpr unsigned TRANSITION_DURATION = 300;
    static constexpr int REPEAT_INIFINITE = -1;
    static constexpr const char* STATE_ENDED = "NEBAnimationStateEnded";
    static constexpr double ENDED_MESSAGE_DELAY = 20;

    bool get_ended() const { return iIsEnded; }
    const std::shared_ptr<NEBAnimatable>& get_subject() const { return iSubject; }
    virtual void set_subject(const std::shared_ptr<NEBAnimatable>& subject) { iSubject = subject; }
    unsigned get_delay() const { return iDelay; }
    void set_delay(unsigned delay) { iDelay = delay; }
    int get_repeatCount() const { return iRepeatCount; }
    void set_repeatCount(int count) { iRepeatCount = count; }
    bool get_autoReverses() const { return iAutoReverses; }
    void set_autoReverses(bool on) { iAutoReverses = on; }
    unsigned get_duration() const { return iDuration; }
    virtual void set_duration(unsigned duration) { iDuration = duration; }
    const Closure& get_completeClosure() const { return iCompleteClosure; }
    void set_completeClosure(Closure closure) { iCompleteClosure = std::move(closure); }
    const Closure& get_updateClosure() const { return iUpdateClosure; }
    void set_updateClosure(Closure closure) { iUpdateClosure = std::move(closure); }
    const std::shared_ptr<NEBStateMessage>& get_stateMsg() const { return iStateMsg; }
    void set_stateMsg(const std::shared_ptr<NEBStateMessage>& msg) { iStateMsg = msg; }
    int get_refCount() const { return iRefCount; }

    std::shared_ptr<NEBAnimation> retain();
    void release();
    // Back to "not started"; the next step starts a new run.
    virtual void reset();
    virtual void cancel() {}
    virtual void update(int time, double elapsed);
    virtual void dispose();
    void sendDelayedEndedMessage();
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;
    bool onEnded();

    std::string className() const override { return "NEBAnimation"; }

protected:
    std::shared_ptr<NEBAnimation> self();
    static int clock();

    std::shared_ptr<NEBAnimatable> iSubject;
    bool iIsEnded = false;
    unsigned iDelay = 0;
    int iRepeatCount = 0;
    bool iAutoReverses = false;
    unsigned iDuration = TRANSITION_DURATION;
    int iStartTime = 0;
    int iEndTime = 0;
    Closure iCompleteClosure;
    Closure iUpdateClosure;
    std::shared_ptr<NEBStateMessage> iStateMsg;
    int iRefCount = 0;
};

using NEBAnimationPtr = std::shared_ptr<NEBAnimation>;

// Moves one property of the subject from fromValue to toValue along timingFunc
// (easeOut unless set). The first step only records the start; the property first
// changes on the next one. Repeats happen only with autoReverses, which puts the
// property back to fromValue at the end of every run. A running step without a subject
// raises the null-reference error.
class NEBBasicAnimation : public NEBAnimation {
public:
    static std::shared_ptr<NEBBasicAnimation> animationWithProperty(const std::string& property);
    static std::shared_ptr<NEBBasicAnimation> animationWithPropertyAndValues(const std::string& property,
                                                                             double fromValue, double toValue);

    double get_fromValue() const { return iFromValue; }
    void set_fromValue(double v) { iFromValue = v; }
    double get_toValue() const { return iToValue; }
    void set_toValue(double v) { iToValue = v; }
    const std::string& get_property() const { return iProperty; }
    void set_property(const std::string& p) { iProperty = p; }
    const NEBAnimationTiming::Function& get_timingFunc() const { return iTimingFunc; }
    void set_timingFunc(NEBAnimationTiming::Function f) { iTimingFunc = std::move(f); }

    void reset() override;
    void dispose() override;
    // Ends the animation through its normal ending path (closure and message follow).
    void cancel() override;
    void update(int time, double elapsed) override;

    std::string className() const override { return "NEBBasicAnimation"; }

private:
    void setProperty(double value);

    double iFromValue = 0;
    double iToValue = 0;
    std::string iProperty;
    NEBAnimationTiming::Function iTimingFunc = &NEBAnimationTiming::easeOut;
};

// Runs its children together (parallel) or one after another (sequential). The group
// retains each child while it holds it, so a repeating group never steps a child that
// its own ending disposed; disposing the group releases them. A parallel group repeats
// repeatCount times (-1 does not repeat it), a sequential one also without end for -1.
class NEBAnimationGroup : public NEBAnimation {
public:
    static std::shared_ptr<NEBAnimationGroup> animationGroupFromArray(const std::vector<NEBAnimationPtr>& array);

    bool get_sequential() const { return iIsSequential; }
    void set_sequential(bool on) { iIsSequential = on; }
    const std::vector<NEBAnimationPtr>& animations() const { return iAnimationVec; }

    // Given to every child now held.
    void set_subject(const std::shared_ptr<NEBAnimatable>& subject) override;
    void set_duration(unsigned duration) override;
    void addAnimation(const NEBAnimationPtr& animation);
    void dispose() override;
    void cancel() override;
    void update(int time, double elapsed) override;
    void doUpdateSequentally(int time, double elapsed);
    void doUpdateParallel(int time, double elapsed);

    std::string className() const override { return "NEBAnimationGroup"; }

private:
    std::vector<NEBAnimationPtr> iAnimationVec;
    bool iIsSequential = false;
    std::size_t iCurrentAnimationIndex = 0;
};

// The one runner of animations: update() steps each running animation once per frame,
// from the last added to the first, and lets go of those that ended. Animations added
// during a step first run in the next.
class NEBCoreAnimationManager : public NEBMessageHandler {
public:
    static const std::shared_ptr<NEBCoreAnimationManager>& instance();
    static void resetForTesting();

    void addAnimation(const NEBAnimationPtr& animation);
    // Stops them without closure or message.
    void cancelAllAnimationsForSubject(const NEBAnimatable* subject);
    // Stops the running ones of the subject that carry the id, without closure or message.
    void cancelAnimationsForSubject(const NEBAnimatable* subject, const std::string& id);
    void update();

    const std::vector<NEBAnimationPtr>& animations() const { return iAnimationVec; }
    std::string className() const override { return "NEBCoreAnimationManager"; }

private:
    void cancelWhere(const std::function<bool(const NEBAnimation&)>& matches);
    std::vector<NEBAnimationPtr> iAnimationVec;
    static inline std::shared_ptr<NEBCoreAnimationManager> cInstance;
};

}  // namespace neb
