#pragma once

#include <functional>
#include <memory>

namespace aeris {

class MainLoop;

// Carries the results of worker jobs back to the main thread: made on the main thread
// (it remembers that thread's loop), called from any thread. Goes through PostSignal, so
// a test waiting for worker news blocks there instead of sleeping.
class Delivery {
public:
    Delivery();
    void operator()(std::function<void()> task) const;

private:
    std::weak_ptr<MainLoop> loop_;
};

}  // namespace aeris
