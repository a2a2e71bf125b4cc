/*
 * Runs the active transitions from one shared timer and keeps the named templates they are copied
 * from. addTransition makes room, puts the newcomer at the front, starts it and makes sure the
 * timer exists; timerMethod then advances the entries until each reports its end, stops those and
 * has checkTransitions sweep them out. Stopping an entry runs handlers that may come back into
 * this object, so the walks hold their own pointer to the entry and entries are removed by
 * identity, not by a remembered index.
 */
#include "neb/transition/NEBAnimationManager.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/transition/NEBTransition.h"

namespace neb {

NEBAnimationManager::NEBAnimationManager() = default;

NEBAnimationManager::~NEBAnimationManager() {
    // Only stops the timer: dropTimer needs a shared pointer to this object, which can no longer
    // be had during destruction.
    if (iTimer) iTimer->stop();
}

std::shared_ptr<NEBAnimationManager> NEBAnimationManager::get_instance() {
    if (!cAnimManager) {
        cAnimManager = NEBObject::create<NEBAnimationManager>();
        // Runs after cAnimManager is set, so a get_instance call made while the templates are
        // built gets this manager and does not make another.
        cAnimManager->registerTransitions();
    }
    return cAnimManager;
}

bool NEBAnimationManager::get_anyRunning() {
    if (!cAnimManager) return false;
    const auto& list = cAnimManager->iTransitionList;
    return std::any_of(list.begin(), list.end(), [](const auto& entry) { return entry->get_isRunning(); });
}

const aeris::ClassState::Entry kNEBAnimationManagerState(&NEBAnimationManager::resetForTesting);

void NEBAnimationManager::resetForTesting() {
    if (cAnimManager) cAnimManager->dropTimer();
    cAnimManager = nullptr;
    cTransitionObjects.clear();
}

void NEBAnimationManager::readXML() { NEBObject::readXML(); }

void NEBAnimationManager::postCreate() {}

void NEBAnimationManager::registerTransitions() {
    const aeris::XML xml = NEBXMLResource::getXML("transitions");
    if (xml.isNull()) return;
    for (const aeris::XML& child : xml.elements()) {
        auto transition = std::dynamic_pointer_cast<NEBTransition>(NEBCoreUtils::createObjectTree(child));
        if (!transition) continue;
        // A repeated name replaces the earlier template; elements that do not build a transition
        // are passed over.
        cTransitionObjects[child.attribute("transitionName")] = transition;
    }
}

std::shared_ptr<NEBTransition> NEBAnimationManager::getTransitionObject(const std::string& name) {
    auto it = cTransitionObjects.find(name);
    return it == cTransitionObjects.end() ? nullptr : it->second;
}

void NEBAnimationManager::removeEntry(const std::shared_ptr<NEBTransition>& transition) {
    auto it = std::find(iTransitionList.begin(), iTransitionList.end(), transition);
    // Does nothing when the entry has already gone, as it may have after its end handlers ran.
    if (it != iTransitionList.end()) iTransitionList.erase(it);
}

void NEBAnimationManager::addTransition(const std::shared_ptr<NEBTransition>& transition) {
    // Oldest first. A stopped entry's end handlers may change the list, so the index is
    // checked again at every step.
    for (std::size_t i = iTransitionList.size(); i-- > 0;) {
        if (i >= iTransitionList.size()) continue;
        const auto entry = iTransitionList[i];
        if (!entry->get_isRunning()) continue;
        // Read afresh for each entry, so cutting stops once there is room. With a limit of 5 and
        // five running in other groups, a skippable newcomer stops the oldest (5 >= 5), leaves the
        // next alone (4 < 5) and brings the list back to 5.
        const bool full = static_cast<double>(iTransitionList.size()) >= iMaxTransitions;
        const bool sameGroup =
            transition->get_group() != NEBTransition::GROUP_ALL && entry->get_group() == transition->get_group();
        if ((full && transition->get_canSkip()) || sameGroup) {
            entry->stopTransition();
            removeEntry(entry);
        }
    }
    // Entered before it starts, so handlers of step 0 already find it in the list. Insertion at
    // the front is what lets the walk above meet the oldest first.
    iTransitionList.insert(iTransitionList.begin(), transition);
    try {
        transition->startTransition(aeris::getTimer());
    } catch (...) {
        removeEntry(transition);
        throw;
    }
    if (!iTimer) startTimer();
}

void NEBAnimationManager::startTimer() {
    iTimer = std::make_shared<aeris::Timer>(TIMER_DELAY, 0);
    iTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<NEBAnimationManager>(),
                             &NEBAnimationManager::timerMethod);
    iTimer->start();
}

void NEBAnimationManager::dropTimer() {
    if (!iTimer) return;
    iTimer->stop();
    iTimer->removeEventListener(aeris::TimerEvent::TIMER, sharedAs<NEBAnimationManager>(),
                                &NEBAnimationManager::timerMethod);
    iTimer = nullptr;
}

void NEBAnimationManager::checkTransitions() {
    // Walks from the back, so an erase shifts only entries that were already looked at.
    for (std::size_t i = iTransitionList.size(); i-- > 0;) {
        if (i < iTransitionList.size() && !iTransitionList[i]->get_isRunning()) {
            iTransitionList.erase(iTransitionList.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (iTransitionList.empty()) dropTimer();
}

void NEBAnimationManager::stopTransitions(const std::string& group) {
    for (std::size_t i = iTransitionList.size(); i-- > 0;) {
        if (i >= iTransitionList.size()) continue;
        const auto entry = iTransitionList[i];
        if (entry->get_group() != group) continue;
        entry->stopTransition();
        removeEntry(entry);
    }
    // An end handler may have added a new transition meanwhile; the timer then has to stay.
    if (iTimer && iTransitionList.empty()) dropTimer();
}

void NEBAnimationManager::timerMethod(const std::shared_ptr<aeris::TimerEvent>& event) {
    auto self = sharedAs<NEBAnimationManager>();  // a handler may reset the manager
    // One time for the whole walk, so all entries are measured against the same moment.
    const double now = aeris::getTimer();
    bool ended = false;
    for (std::size_t i = 0; i < iTransitionList.size(); ++i) {
        const auto entry = iTransitionList[i];
        if (entry->get_isRunning() && !entry->continueTransition(now)) {
            // continueTransition delivers no step when it answers false; the final step comes from
            // here. The entry stays listed until the walk is over, so this loop's own stops do not
            // shift the indexes.
            entry->stopTransition();
            ended = true;
        }
    }
    if (ended) checkTransitions();
    if (event && NEBFrameworkInterface::get_updateAfterEvent()) event->updateAfterEvent();
}

}  // namespace neb
