#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransition.h"
#include "neb/transition/NEBTransitionClasses.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewClasses.h"

namespace neb::test {

// What happened, in order, across all transitions and receivers of a test.
inline std::vector<std::string>& transitionLog() {
    static std::vector<std::string> log;
    return log;
}

// A transition kind that only writes down its steps.
class StepRecorder : public NEBTransition {
public:
    std::vector<double> steps;
    void nextTick(double progress) override {
        steps.push_back(progress);
        transitionLog().push_back(iID + " step " + std::to_string(progress));
    }
};

// Writes down the state messages it receives: "<receiver> <selector> <state>".
class StateRecorder : public NEBMessageHandler {
public:
    std::vector<double> tickProgress;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override {
        transitionLog().push_back(iID + " " + message->get_selector() + " " + message->get_state());
        if (message->get_state() == NEBTransition::TRANSITION_TICK_MESSAGE) {
            tickProgress.push_back(message->get_sender()->get_data().get("t").asNumber());
        }
        return true;
    }
};

// A virtual clock, the view and transition classes, a fresh manager and no resources.
class TransitionRun : public ::testing::Test {
protected:
    void SetUp() override {
        NEBResourceClasses::define();
        NEBViewClasses::define();
        NEBTransitionClasses::define();
        NEBClass::define<StepRecorder, NEBTransition>("neb::test::StepRecorder");
        transitionLog().clear();
    }

    // Registers the children of <transitions> as the "transitions" resource.
    static void loadTransitions(const std::string& children) {
        NEBResource::loadResource(aeris::XML::parse("<resource><xmlResource id=\"transitions\"><transitions>" +
                                                    children + "</transitions></xmlResource></resource>"));
    }

    std::shared_ptr<StepRecorder> recorder(const std::string& id, int duration, const std::string& group = "all") {
        auto transition = NEBObject::create<StepRecorder>();
        transition->set_id(id);
        transition->set_duration(duration);
        transition->set_group(group);
        return transition;
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
};

}  // namespace neb::test
