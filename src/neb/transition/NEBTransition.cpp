/*
 * Turns clock time into eased progress for one animated change and reports that progress in
 * messages. startTransition delivers step 0, continueTransition the steps between, and
 * stopTransition step 1 with the end messages. All of them go through myNextTick, which calls the
 * overridable nextTick and then sends the state message. The caller has to call stopTransition
 * when continueTransition answers false, because that answer neither delivers the last step nor
 * clears the running flag.
 */
#include "neb/transition/NEBTransition.h"

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBStateMessage.h"

namespace neb {

NEBTransition::NEBTransition() = default;
NEBTransition::~NEBTransition() = default;

void NEBTransition::readXML() {
    NEBMessageHandler::readXML();
    const aeris::XML& xml = iXML;
    // An absent attribute leaves the member as it was, so defaults set by a subclass survive. For
    // the two flags below, any text other than "true" reads as false.
    if (xml.hasAttribute("duration")) iDuration = aeris::toInt32(aeris::toNumber(xml.attribute("duration")));
    if (xml.hasAttribute("group")) iGroup = xml.attribute("group");
    if (xml.hasAttribute("easeIn")) iEaseInValue = aeris::toNumber(xml.attribute("easeIn"));
    if (xml.hasAttribute("easeOut")) iEaseOutValue = aeris::toNumber(xml.attribute("easeOut"));
    if (xml.hasAttribute("doMessageTarget")) iDoMessageTarget = xml.attribute("doMessageTarget") == "true";
    if (xml.hasAttribute("canSkip")) iCanSkip = xml.attribute("canSkip") == "true";
}

std::shared_ptr<NEBTransition> NEBTransition::clone() {
    const NEBClass* cls = NEBClasses::classForObject(*this);
    auto copy = std::dynamic_pointer_cast<NEBTransition>(cls->construct(aeris::XML()));
    if (!copy) throw aeris::TypeError("Cannot clone " + toString() + " as a transition.");
    return copy;
}

// clone gives an object with its class defaults, so a subclass with settings of its own must
// extend this for copyTransition to carry them over.
void NEBTransition::copyTo(const std::shared_ptr<NEBTransition>& target) {
    target->set_group(iGroup);
    target->set_duration(iDuration);
    target->set_canSkip(iCanSkip);
    target->set_easeIn(iEaseInValue);
    target->set_easeOut(iEaseOutValue);
    target->set_doMessageTarget(iDoMessageTarget);
}

std::shared_ptr<NEBTransition> NEBTransition::copyTransition() {
    auto copy = clone();
    copyTo(copy);
    return copy;
}

double NEBTransition::filterTime(double p) {
    const double e1 = iEaseInValue;
    const double e2 = iEaseOutValue;
    // The negated tests also count NaN as no easing.
    if (!(e1 > 0) && !(e2 > 0)) return p;
    const double c1 = (1 - e1) * 0.3334;
    const double c2 = 1 - (1 - e2) * 0.3334;
    const double p2 = p * p;
    const double p3 = p2 * p;
    // A cubic Bezier from 0 to 1 with c1 and c2 as its inner control values. With easeIn 1 and
    // easeOut 0, c1 is 0 and c2 is 0.6666, so p = 0.5 gives about 0.375: a slower start than
    // linear.
    return c1 * (3 * p3 - 6 * p2 + 3 * p) + c2 * (3 * p2 - 3 * p3) + p3;
}

void NEBTransition::startTransition(std::int32_t time) {
    iIsRunning = true;
    iStartTime = time;
    iCountCalls = 0;
    myNextTick(0);
    ++iCountCalls;
}

bool NEBTransition::continueTransition(double time) {
    // Without a positive duration the transition is over at its first step: dividing by
    // it would give no progress at all (0 / 0) or one running backwards.
    if (iDuration <= 0) return false;
    // Started at 1000 with a duration of 400, time 1100 gives 0.25 and time 1400 gives 1, which
    // ends it.
    double p = (time - iStartTime) / iDuration;
    if (p >= 1) return false;
    p = filterTime(p);
    myNextTick(p);
    ++iCountCalls;
    return true;
}

void NEBTransition::stopTransition() {
    myNextTick(1);
    ++iCountCalls;
    // Cleared before the end messages, so a handler that adds a transition of the same group does
    // not stop this one again.
    iIsRunning = false;
    auto self = sharedAs<NEBObject>();
    if (iStateMsg) {
        iStateMsg->set_sender(self);
        iStateMsg->set_state(TRANSITION_END_MESSAGE);
        iStateMsg->send();
    }
    if (iDoMessageTarget) {
        auto message =
            std::make_shared<NEBStateMessage>(TRANSITION_MESSAGE, get_messageTarget(), TRANSITION_END_MESSAGE);
        message->set_sender(self);
        message->send();
    }
}

void NEBTransition::myNextTick(double progress) {
    // The step comes first, so receivers of the tick message see its result. The call count rises
    // only after this method returns and is still 0 during step 0.
    nextTick(progress);
    if (iStateMsg) {
        iStateMsg->set_sender(sharedAs<NEBObject>());
        iStateMsg->set_state(TRANSITION_TICK_MESSAGE);
        iData.set("t", progress);
        iStateMsg->send();
    }
}

void NEBTransition::nextTick(double) {}

}  // namespace neb
