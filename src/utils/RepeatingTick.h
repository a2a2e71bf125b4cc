#pragma once

#include <memory>

#include "aeris/core/Event.h"
#include "aeris/core/ListenerId.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"

namespace utils {

// The repeating timer of a time-sliced job: each tick runs a member function of the
// owner, which the running timer keeps alive. Starting again ends the run before, so two
// runs never step the same job; stop() may be called from inside a tick. Main thread.
class RepeatingTick {
public:
    template <class T>
    void start(double delayMs, const std::shared_ptr<T>& owner, void (T::*tick)(const std::shared_ptr<aeris::Event>&)) {
        stop();
        auto timer = std::make_shared<aeris::Timer>(delayMs, 0);
        listener_ = timer->addEventListener(aeris::TimerEvent::TIMER,
                                            [owner, tick](const std::shared_ptr<aeris::Event>& event) {
                                                // Locals: stopping the timer destroys this closure.
                                                auto keep = owner;
                                                auto run = tick;
                                                ((*keep).*run)(event);
                                            });
        timer->start();
        timer_ = timer;
    }

    void stop() {
        if (auto timer = timer_.lock()) {
            timer->stop();
            timer->removeEventListener(listener_);
        }
        timer_.reset();
    }

    bool running() const {
        auto timer = timer_.lock();
        return timer && timer->running();
    }

private:
    std::weak_ptr<aeris::Timer> timer_;
    aeris::ListenerId listener_{};
};

}  // namespace utils
