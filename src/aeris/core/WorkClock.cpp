/*
 * Reads time from a replaceable function and falls back to the steady clock, in milliseconds,
 * while none is installed.
 */
#include "aeris/core/WorkClock.h"

#include <chrono>
#include <utility>

#include "aeris/core/ClassState.h"

namespace aeris {

namespace {

std::function<double()>& installed() {
    static std::function<double()> clock;
    return clock;
}

const ClassState::Entry kWorkClockState([] { installed() = nullptr; });

}  // namespace

double WorkClock::now() {
    if (installed()) return installed()();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The exchange hands the replaced clock to previous_, so nested scopes must end in reverse order.
WorkClock::Scope::Scope(std::function<double()> clock) : previous_(std::exchange(installed(), std::move(clock))) {}

WorkClock::Scope::~Scope() { installed() = std::move(previous_); }

}  // namespace aeris
