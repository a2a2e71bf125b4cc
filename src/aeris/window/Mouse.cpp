/*
 * Keeps the wanted pointer visibility and shape in one shared state and pushes them to SDL on
 * demand. The setters for both record their value first and then call apply(), which does nothing
 * until attach() has run and SDL video is up, so values set earlier take effect at attach(). Names
 * resolve through one table, in setCursor() and again in apply(). detach() releases the SDL cursor
 * but leaves the wanted values for the next attach().
 */
#include "aeris/window/Mouse.h"

#include <SDL.h>

#include <string_view>

namespace aeris {

namespace {

struct MouseState {
    bool hidden = false;
    std::string cursor = MouseCursor::AUTO;
    bool pointerPresent = true;
    SDL_Cursor* current = nullptr;
    bool attached = false;
};

MouseState& state() {
    static MouseState s;
    return s;
}

struct Shape {
    const char* name;
    SDL_SystemCursor cursor;
};
constexpr Shape SHAPES[] = {
    {MouseCursor::AUTO, SDL_SYSTEM_CURSOR_ARROW},          {MouseCursor::ARROW, SDL_SYSTEM_CURSOR_ARROW},
    {MouseCursor::BUTTON, SDL_SYSTEM_CURSOR_HAND},         {MouseCursor::HAND, SDL_SYSTEM_CURSOR_HAND},
    {MouseCursor::IBEAM, SDL_SYSTEM_CURSOR_IBEAM},         {MouseCursor::BEAM, SDL_SYSTEM_CURSOR_IBEAM},
    {MouseCursor::CROSS, SDL_SYSTEM_CURSOR_CROSSHAIR},     {MouseCursor::SPLIT_SIZE_H, SDL_SYSTEM_CURSOR_SIZEWE},
    {MouseCursor::SPLIT_SIZE_V, SDL_SYSTEM_CURSOR_SIZENS}, {MouseCursor::BUSY, SDL_SYSTEM_CURSOR_WAIT},
};

// The suffix is cut only when something stands before it: "waitCursor" becomes "wait" and then
// "busy", while "Cursor" alone stays whole and matches nothing. Null for a name outside the table.
const Shape* shapeNamed(std::string_view name) {
    constexpr std::string_view suffix = "Cursor";
    if (name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
    if (name == "wait") name = MouseCursor::BUSY;  // the framework's busy id
    for (const Shape& shape : SHAPES)
        if (name == shape.name) return &shape;
    return nullptr;
}

SDL_SystemCursor systemCursorFor(const std::string& name) {
    const Shape* shape = shapeNamed(name);
    return shape ? shape->cursor : SDL_SYSTEM_CURSOR_ARROW;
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
    const Shape* shape = shapeNamed(name);
    state().cursor = shape ? shape->name : MouseCursor::AUTO;
    apply();
}

void Mouse::setPointerPresent(bool present) { state().pointerPresent = present; }

void Mouse::attach() {
    state().attached = true;
    apply();
}

void Mouse::apply() {
    MouseState& s = state();
    if (!s.attached || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_ShowCursor(s.hidden ? SDL_DISABLE : SDL_ENABLE);
    SDL_Cursor* c = SDL_CreateSystemCursor(systemCursorFor(s.cursor));
    if (!c) return;
    // The new cursor is set before the old one is freed, because SDL falls back to its default
    // cursor when the one in use is freed.
    SDL_SetCursor(c);
    if (s.current) SDL_FreeCursor(s.current);
    s.current = c;
}

void Mouse::detach() {
    MouseState& s = state();
    if (s.current && SDL_WasInit(SDL_INIT_VIDEO)) SDL_FreeCursor(s.current);
    s.current = nullptr;
    s.attached = false;
}

}  // namespace aeris
