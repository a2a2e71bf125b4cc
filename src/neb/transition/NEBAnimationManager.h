#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class Timer;
class TimerEvent;
}  // namespace aeris

namespace neb {

class NEBTransition;

// The one runner of transitions: it owns the named templates read from the XML resource
// "transitions" (element names are the transition classes' UI-XML names, the attribute
// "transitionName" their name), keeps the running list (newest first) and advances every
// running transition on one 5 ms timer that exists only while something runs.
//
// A newcomer replaces running transitions of its group (unless the group is "all"); a
// skippable newcomer also cuts the oldest running ones short while the list holds
// maxTransitions or more. Stopped transitions leave the list in the timer event that
// stopped them.
//
// Step and end handlers run inside the timer event and may add or stop transitions; the
// walks read the list's current length at every index. Main thread only.
class NEBAnimationManager : public NEBMessageHandler {
public:
    using TransitionList = std::vector<std::shared_ptr<NEBTransition>>;
    using TransitionMap = std::map<std::string, std::shared_ptr<NEBTransition>>;

    static constexpr double TIMER_DELAY = 5;

    NEBAnimationManager();
    ~NEBAnimationManager() override;

    // The manager, made (and its registry filled) on first use.
    static std::shared_ptr<NEBAnimationManager> get_instance();
    static const TransitionMap& get_transitionObjects() { return cTransitionObjects; }
    // Whether a transition runs now. Never makes the manager: one made before the resources
    // load would keep an empty registry.
    static bool get_anyRunning();
    // Stops the timer and forgets the manager and the registry (tests).
    static void resetForTesting();

    virtual double get_maxTransitions() const { return iMaxTransitions; }
    virtual void set_maxTransitions(double max) { iMaxTransitions = max; }
    virtual const TransitionList& get_transitionList() const { return iTransitionList; }
    // Null while nothing runs.
    virtual std::shared_ptr<aeris::Timer> get_timer() const { return iTimer; }

    // Reads the "transitions" resource; a missing resource registers nothing.
    virtual void registerTransitions();
    // The registered template itself (shared: copy it before changing it), or null.
    virtual std::shared_ptr<NEBTransition> getTransitionObject(const std::string& name);
    // Makes room, puts the transition first, starts it (step 0 at once) and the timer.
    // A transition that fails to start is taken out again and the error passes on.
    virtual void addTransition(const std::shared_ptr<NEBTransition>& transition);
    // Drops the transitions that no longer run; the timer goes with the last one.
    virtual void checkTransitions();
    // Stops and drops every transition of the group (plain equality: "all" is a group
    // like any other here).
    virtual void stopTransitions(const std::string& group);
    virtual void timerMethod(const std::shared_ptr<aeris::TimerEvent>& event);

    void readXML() override;
    void postCreate() override;

protected:
    void startTimer();
    void dropTimer();
    void removeEntry(const std::shared_ptr<NEBTransition>& transition);

    TransitionList iTransitionList;
    double iMaxTransitions = 5;
    std::shared_ptr<aeris::Timer> iTimer;

private:
    static inline std::shared_ptr<NEBAnimationManager> cAnimManager;
    static inline TransitionMap cTransitionObjects;
};

using NEBAnimationManagerPtr = std::shared_ptr<NEBAnimationManager>;

}  // namespace neb
