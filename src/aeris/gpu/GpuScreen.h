#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace aeris::gpu {

struct ContextCore;

// One frame of a stage put on its window by the GPU: the stage colour, the picture last
// presented (the context's front buffer) at its place, and the display list's picture
// (the stage surface, drawn over transparent) over both, blended as premultiplied
// colour, which is what painting them in that order into one surface gives.
struct ScreenFrame {
    int width = 0;  // the stage, in pixels
    int height = 0;
    uint32_t color = 0;  // the stage colour, 0xRRGGBB
    bool picture = false;
    double x = 0;
    double y = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool opaque = false;  // every pixel of the picture is known to be opaque
    // The context's count of changes to its picture (Context3D::pictureChanges): the
    // same as the last frame's, the picture is the one shown then.
    uint64_t pictureChanges = 0;
    // Rows of the display list's picture changed since the last frame, as copied from
    // the stage surface (ARGB words).
    struct Rows {
        int first = 0;
        int count = 0;
        std::vector<uint32_t> words;
    };
    std::vector<Rows> changed;
    // The rows of the display list's picture that hold anything (none when empty).
    int contentTop = 0;
    int contentBottom = 0;
};

// The byte order pixels are read from the GPU in.
enum class ReadOrder { rgba, bgra };

// Puts the stage colour `under` (0xRRGGBB) under `count` pixels read from the GPU as
// bytes in `order` (colour kept within alpha, as a read-back keeps it), giving the
// window's ARGB words; `lanes` pixels at a time (1, 4 or 8; 0: the most this processor
// does, 8 only while WideVectors is on). False, leaving the words, when it cannot do
// that many.
bool putColourUnder(uint32_t* words, size_t count, uint32_t under, int lanes = 0, ReadOrder order = ReadOrder::rgba);

// Whether attachScreen may draw into windows of that X server. Any thread.
bool canReachScreen(const ContextCore& core, const std::string& x11Display);
// GPU thread, the context current. Readies drawing into `window` of the X server
// `x11Display` (once per window): through a window surface when the context was made on
// that server, or, on a software renderer, by putting the frame into the window from
// shared memory (LUMORA_GPU_SCREEN=surface or =shm chooses). False when it cannot.
bool attachScreen(ContextCore& core, const std::string& x11Display, uint32_t window);
// Draws the frame into the attached window and shows it. Leaves the context's own state
// (blending, culling, depth, scissor, colour mask) as it found it.
void showScreenFrame(ContextCore& core, const ScreenFrame& frame);
// Returns once the window's server has what was shown so far.
void waitForScreen(ContextCore& core);
// Runs `work` with the attached window's surface as framebuffer 0, then shows it and
// waits for the server to have it; false when no window is attached.
bool runOnScreen(ContextCore& core, const std::function<void()>& work);
// Lets go of the window's surface and what was made for it.
void detachScreen(ContextCore& core);

}  // namespace aeris::gpu
