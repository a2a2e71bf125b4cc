#pragma once

#include <memory>
#include <string>

namespace aeris::gpu {

// One GL ES context of the process-wide EGL display (surfaceless, so it works with no
// window system). Everything a Context3D makes lives in it; destroying it frees them all.
struct ContextCore {
    ~ContextCore();

    // Raises Error with the reason when EGL or GL ES cannot be had.
    static std::shared_ptr<ContextCore> make();
    // Makes this context current; IllegalOperationError once destroyed.
    void use();
    void destroy();

    void* context = nullptr;
    bool alive = true;
    std::string version;
    std::string renderer;
    unsigned backFramebuffer = 0;
    unsigned backColor = 0;
    unsigned backDepth = 0;
};

}  // namespace aeris::gpu
