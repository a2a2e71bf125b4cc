/*
 * Carries clipboard text to and from SDL, copying SDL's buffer into a string before freeing it.
 */
#include "aeris/window/SystemClipboardText.h"

#include <SDL.h>

namespace aeris {

std::optional<std::string> SystemClipboardText::text() {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* raw = SDL_GetClipboardText();
    if (!raw) return std::nullopt;
    std::string out(raw);
    SDL_free(raw);
    return out;
}

void SystemClipboardText::setText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

// SDL counts empty text as none, so text() then gives nullopt.
void SystemClipboardText::clear() { SDL_SetClipboardText(""); }

}  // namespace aeris
