#pragma once

#include <memory>
#include <string>

namespace lumora::bench {

// A window of its own on an X server with an EGL window surface and a GLES 2 context: the
// bare swap a plain program makes, clearing its frame, swapping it and waiting until the
// server has it. Kept apart from the benches' other headers: Xlib's names clash with ours.
// Its X connection is not made for threads: make, swap and destroy it on one thread.
class BareSwapWindow {
public:
    BareSwapWindow(const std::string& display, int width, int height);
    ~BareSwapWindow();
    BareSwapWindow(const BareSwapWindow&) = delete;
    BareSwapWindow& operator=(const BareSwapWindow&) = delete;

    bool ready() const;
    // One frame cleared to black at `alpha` and swapped; the calling thread's current
    // context is made current again after it.
    void swap(double alpha);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace lumora::bench
