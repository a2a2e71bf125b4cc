#include "aeris/window/Mouse.h"

#include <SDL.h>

namespace aeris {

namespace {

struct MouseState {
    bool hidden = false;
    std::string cursor = MouseCursor::AUTO;
    bool pointerPresent = true;
    SDL_Cursor* current = nullptr;
};

MouseState& state() {
    static MouseState s;
    return s;
}

SDL_SystemCursor systemCursorFor(const std::string& name) {
    if (name == MouseCursor::BUTTON || name == MouseCursor::HAND) return SDL_SYSTEM_CURSOR_HAND;
    if (name == MouseCursor::IBEAM) return SDL_SYSTEM_CURSOR_IBEAM;
    return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace

bool Mouse::supportsCursor() { return state().pointerPresent; }

void Mouse::hide() {
    state().hidden = true;
    apply();
}

void Mouse::show() {
    state().hidden = false;
    apply();
}

bool Mouse::isHidden() { return state().hidden; }

std::string Mouse::cursor() { return state().cursor; }

void Mouse::setCursor(const std::string& name) {
    bool known = name == MouseCursor::ARROW || name == MouseCursor::BUTTON ||
                 name == MouseCursor::HAND || name == MouseCursor::IBEAM;
    state().cursor = known ? name : MouseCursor::AUTO;
    apply();
}

void Mouse::setPointerPresent(bool present) { state().pointerPresent = present; }

void Mouse::apply() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    MouseState& s = state();
    SDL_ShowCursor(s.hidden ? SDL_DISABLE : SDL_ENABLE);
    SDL_Cursor* c = SDL_CreateSystemCursor(systemCursorFor(s.cursor));
    if (!c) return;
    SDL_SetCursor(c);
    if (s.current) SDL_FreeCursor(s.current);
    s.current = c;
}

void Mouse::detach() {
    MouseState& s = state();
    if (s.current && SDL_WasInit(SDL_INIT_VIDEO)) SDL_FreeCursor(s.current);
    s.current = nullptr;
}

}  // namespace aeris
