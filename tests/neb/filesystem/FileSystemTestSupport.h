#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBObject.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "support/LoopPump.h"

namespace lumora::test {

// What a requester heard: one line per delivered state message.
struct FileAnswer {
    std::string selector;
    std::string state;
    neb::Value data;
};

class FileAnswerRecorder : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto state = std::dynamic_pointer_cast<neb::NEBStateMessage>(message);
        if (!state) return false;
        // A copy: the file system sends its progress in one message whose data it updates.
        answers.push_back({state->get_selector(), state->get_state(), state->get_data().clone()});
        return true;
    }
    std::vector<FileAnswer> answers;
};

// A virtual loop and fresh class state for each test.
struct FileSystemFixtureState {
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<FileAnswerRecorder> recorder = neb::NEBObject::create<FileAnswerRecorder>();

    // Replies go out on timer turns, background work answers by posts: turn the virtual
    // clock by 1 ms at a time and wait for posts in between.
    bool waitForAnswers(std::size_t count) {
        auto done = [&] { return recorder->answers.size() >= count; };
        for (;;) {
            auto seen = aeris::PostSignal::count();
            loop->runUntilIdle();
            loop->advance(1);
            if (done()) return true;
            if (!aeris::PostSignal::waitBeyond(seen, 30000)) return false;
        }
    }
};

}  // namespace lumora::test
