/*
 * Builds SDL events by hand and passes them straight to the window, without SDL's event queue, so
 * each call has been handled when it returns. The public methods are thin wrappers over a few
 * builders for buttons, fingers, window events and drops. State is kept between calls only for the
 * last pointer position and the held modifier keys, so the order of calls affects later events.
 */
#include "aeris/window/InputInjector.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace aeris {

namespace {

// Gives 0 for a key that is not a modifier, so callers can apply the result to held_ without
// testing the key first.
uint16_t modifierBit(int32_t key) {
    switch (key) {
        case SDLK_LSHIFT: return KMOD_LSHIFT;
        case SDLK_RSHIFT: return KMOD_RSHIFT;
        case SDLK_LCTRL: return KMOD_LCTRL;
        case SDLK_RCTRL: return KMOD_RCTRL;
        case SDLK_LALT: return KMOD_LALT;
        case SDLK_RALT: return KMOD_RALT;
        case SDLK_LGUI: return KMOD_LGUI;
        case SDLK_RGUI: return KMOD_RGUI;
        default: return 0;
    }
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int rounded(double v) { return static_cast<int>(std::lround(v)); }

// Length of the UTF-8 sequence a lead byte starts (1 for anything unexpected).
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

InputInjector::InputInjector(std::shared_ptr<Window> window) : window_(std::move(window)) {}

// The extra bits count for one event only; they are not added to held_.
uint16_t InputInjector::modsWith(uint16_t extra) const { return static_cast<uint16_t>(held_ | extra); }

void InputInjector::mouseMove(double x, double y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = 0;
    e.motion.x = rounded(x);
    e.motion.y = rounded(y);
    // Relative motion comes from the unrounded positions, so lastX_ and lastY_ must be updated
    // only after it is worked out.
    e.motion.xrel = rounded(x - lastX_);
    e.motion.yrel = rounded(y - lastY_);
    lastX_ = x;
    lastY_ = y;
    window_->handleEvent(e);
}

void InputInjector::mouseDown(double x, double y, int button) { mouseButton(x, y, button, true); }

void InputInjector::mouseUp(double x, double y, int button) { mouseButton(x, y, button, false); }

// The pointer moves there first, as a real one would.
void InputInjector::mouseButton(double x, double y, int button, bool pressed) {
    // No motion is sent when the pointer is already there, so click() moves at most once. The
    // position starts at 0, 0, and a first press at that point therefore sends only the button
    // event.
    if (x != lastX_ || y != lastY_) mouseMove(x, y);
    SDL_Event e{};
    e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.which = 0;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    // Each press and release reports a single click, however quickly the calls follow each other.
    e.button.clicks = 1;
    e.button.x = rounded(x);
    e.button.y = rounded(y);
    window_->handleEvent(e);
}

void InputInjector::click(double x, double y, int button) {
    mouseDown(x, y, button);
    mouseUp(x, y, button);
}

void InputInjector::wheel(int y, int x) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.which = 0;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    window_->handleEvent(e);
}

void InputInjector::keyDown(int32_t sdlKey, uint16_t sdlMod, int32_t scancode, bool repeat) {
    // Changed before the event is built: the press of Shift already carries the Shift bit, and in
    // keyUp() its release no longer does.
    held_ |= modifierBit(sdlKey);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sdlKey;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.mod = modsWith(sdlMod);
    window_->handleEvent(e);
}

void InputInjector::keyUp(int32_t sdlKey, uint16_t sdlMod, int32_t scancode) {
    // Clears only this key's bit, so releasing left Shift leaves a held right Shift in place.
    held_ &= static_cast<uint16_t>(~modifierBit(sdlKey));
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    e.key.keysym.sym = sdlKey;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.mod = modsWith(sdlMod);
    window_->handleEvent(e);
}

void InputInjector::pressKey(int32_t sdlKey, uint16_t sdlMod) {
    keyDown(sdlKey, sdlMod);
    keyUp(sdlKey, sdlMod);
}

void InputInjector::typeText(const std::string& utf8) {
    // One byte of SDL's fixed buffer is kept for the terminating zero.
    constexpr size_t room = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
    size_t pos = 0;
    while (pos < utf8.size()) {
        // Whole characters only, as the window system cuts them.
        size_t end = pos;
        while (end < utf8.size()) {
            size_t len = sequenceLength(static_cast<unsigned char>(utf8[end]));
            // A character that would overflow the buffer starts the next event instead. With 31
            // usable bytes, 40 ASCII letters go out as 31 and 9, and 16 two-byte characters as 30
            // bytes and 2.
            if (end + len - pos > room) break;
            // A sequence cut off at the end of the string is clamped, so the copy does not read
            // past it.
            end = std::min(utf8.size(), end + len);
        }
        // Without progress the outer loop would never end.
        if (end == pos) break;
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::memcpy(e.text.text, utf8.data() + pos, end - pos);
        e.text.text[end - pos] = 0;
        window_->handleEvent(e);
        pos = end;
    }
}

void InputInjector::finger(uint32_t type, int64_t finger, double x, double y, double pressure) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = kTouchDevice;
    e.tfinger.fingerId = finger;
    // SDL gives finger positions as fractions of the window: x 200 in a window 800 points wide
    // becomes 0.25. The lower bound of 1 avoids dividing by zero.
    e.tfinger.x = static_cast<float>(x / std::max(1, window_->pointWidth()));
    e.tfinger.y = static_cast<float>(y / std::max(1, window_->pointHeight()));
    e.tfinger.pressure = static_cast<float>(pressure);
    window_->handleEvent(e);
}

void InputInjector::touchBegin(int64_t finger, double x, double y, double pressure,
                               const Window::ContactExtras& extras) {
    // Set before the contact goes down, so the extras are in place when the window handles that
    // event.
    window_->setContactExtras(kTouchDevice, finger, extras);
    // The parameter hides the method of the same name, hence the explicit this.
    this->finger(SDL_FINGERDOWN, finger, x, y, pressure);
}

void InputInjector::touchMove(int64_t finger, double x, double y, double pressure) {
    this->finger(SDL_FINGERMOTION, finger, x, y, pressure);
}

// Use the same finger number as in touchBegin(), since device and finger number together identify
// the contact.
void InputInjector::touchEnd(int64_t finger, double x, double y, double pressure) {
    this->finger(SDL_FINGERUP, finger, x, y, pressure);
}

void InputInjector::windowEvent(uint8_t which, int data1, int data2) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    e.window.data1 = data1;
    e.window.data2 = data2;
    window_->handleEvent(e);
}

void InputInjector::focus(bool gained) {
    windowEvent(gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void InputInjector::shown(bool visible) { windowEvent(visible ? SDL_WINDOWEVENT_SHOWN : SDL_WINDOWEVENT_HIDDEN); }

void InputInjector::minimized(bool minimized) {
    windowEvent(minimized ? SDL_WINDOWEVENT_MINIMIZED : SDL_WINDOWEVENT_RESTORED);
}

// Only reports a size, in window points; the injector itself makes no SDL call to resize anything.
void InputInjector::resize(int pointWidth, int pointHeight) {
    windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, pointWidth, pointHeight);
}

void InputInjector::expose() { windowEvent(SDL_WINDOWEVENT_EXPOSED); }

// Sends SDL's application-wide quit event, whereas closeWindow() sends a close event at window
// level.
void InputInjector::quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    window_->handleEvent(e);
}

void InputInjector::closeWindow() { windowEvent(SDL_WINDOWEVENT_CLOSE); }

// Begin and complete pass no data, which leaves the file pointer null. For a file or text the copy
// is made with SDL's allocator, so it has to be released with SDL_free.
void InputInjector::drop(uint32_t type, const std::string* data) {
    SDL_Event e{};
    e.type = type;
    // The window frees the data as it does the window system's.
    e.drop.file = data ? SDL_strdup(data->c_str()) : nullptr;
    window_->handleEvent(e);
}

void InputInjector::dropBegin() { drop(SDL_DROPBEGIN, nullptr); }
void InputInjector::dropFile(const std::string& path) { drop(SDL_DROPFILE, &path); }
void InputInjector::dropText(const std::string& text) { drop(SDL_DROPTEXT, &text); }
void InputInjector::dropComplete() { drop(SDL_DROPCOMPLETE, nullptr); }

}  // namespace aeris
