/*
 * Presents an SDL window, which it does not own, as the desktop window of a stage, and lists it
 * process-wide so that forStage() can find it. While window_ is set, calls go to SDL. detach()
 * takes a last reading of the bounds and clears the pointer; from then on the bounds come from
 * memory and the setters do nothing.
 */
#include "aeris/window/NativeWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "aeris/display/Stage.h"

namespace aeris {

namespace {

// The open native windows; a process shows one, tests may show more in turn.
std::vector<std::weak_ptr<NativeWindow>>& openNativeWindows() {
    static std::vector<std::weak_ptr<NativeWindow>> windows;
    return windows;
}

// Halves round away from zero (10.5 gives 11, -10.5 gives -11). NaN and infinity become 0, as
// lround has no usable result for them.
int whole(double v) { return std::isfinite(v) ? static_cast<int>(std::lround(v)) : 0; }

}  // namespace

std::shared_ptr<NativeWindow> NativeWindow::forStage(const std::shared_ptr<Stage>& stage) {
    auto& windows = openNativeWindows();
    // Entries leave the list only here, once their window object is destroyed; a detached one that
    // is still referenced stays and is skipped by closed().
    std::erase_if(windows, [](const std::weak_ptr<NativeWindow>& w) { return w.expired(); });
    for (const auto& weak : windows) {
        auto window = weak.lock();
        if (window && !window->closed() && window->stage_.lock() == stage) return window;
    }
    return nullptr;
}

std::shared_ptr<NativeWindow> NativeWindow::attach(SDL_Window* window, const std::shared_ptr<Stage>& stage) {
    auto native = std::make_shared<NativeWindow>(window, stage);
    // The list holds a weak reference, so the caller has to keep the returned pointer or the
    // window is no longer found.
    openNativeWindows().push_back(native);
    return native;
}

NativeWindow::NativeWindow(SDL_Window* window, const std::shared_ptr<Stage>& stage) : window_(window), stage_(stage) {
    last_ = bounds();
}

NativeWindow::~NativeWindow() = default;

void NativeWindow::detach() {
    if (!window_) return;
    // Read before window_ is cleared; afterwards bounds() would only return the older last_.
    last_ = bounds();
    window_ = nullptr;
}

Rectangle NativeWindow::bounds() const {
    if (!window_) return last_;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    return Rectangle(x, y, w, h);
}

// Each of these four reads the other three values back from the window and writes the whole
// rectangle.
void NativeWindow::setX(double x) { setBounds(Rectangle(x, y(), width(), height())); }
void NativeWindow::setY(double y) { setBounds(Rectangle(x(), y, width(), height())); }
void NativeWindow::setWidth(double width) { setBounds(Rectangle(x(), y(), width, height())); }
void NativeWindow::setHeight(double height) { setBounds(Rectangle(x(), y(), width(), height)); }

void NativeWindow::setBounds(const Rectangle& b) {
    if (!window_) return;
    SDL_SetWindowPosition(window_, whole(b.x), whole(b.y));
    // Sizes are raised to at least 1: a width of 0.4 rounds to 0 and becomes 1.
    SDL_SetWindowSize(window_, std::max(1, whole(b.width)), std::max(1, whole(b.height)));
}

std::string NativeWindow::displayState() const {
    if (!window_) return NativeWindowDisplayState::NORMAL;
    const Uint32 flags = SDL_GetWindowFlags(window_);
    // Minimized is tested first, so it wins when both flags are set.
    if (flags & SDL_WINDOW_MINIMIZED) return NativeWindowDisplayState::MINIMIZED;
    if (flags & SDL_WINDOW_MAXIMIZED) return NativeWindowDisplayState::MAXIMIZED;
    return NativeWindowDisplayState::NORMAL;
}

void NativeWindow::maximize() {
    if (window_) SDL_MaximizeWindow(window_);
}

void NativeWindow::minimize() {
    if (window_) SDL_MinimizeWindow(window_);
}

void NativeWindow::restore() {
    if (window_) SDL_RestoreWindow(window_);
}

void NativeWindow::activate() {
    if (window_) SDL_RaiseWindow(window_);
}

void NativeWindow::notifyUser(const std::string& type) {
    if (!window_) return;
    SDL_FlashWindow(window_, type == NotificationType::CRITICAL ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_BRIEFLY);
}

}  // namespace aeris
