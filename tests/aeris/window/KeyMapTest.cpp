/*
 * Runs a table of SDL key events through KeyMap::fromSDL and compares the three numbers of the
 * returned RuntimeKey with the row's. The rows pin down what decides each output: the modifiers
 * change the character, while the key code stays the same with or without them. A failing check
 * prints the row's label and the loop goes on, so one run shows every row that differs.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "aeris/window/KeyMap.h"

namespace aeris {
namespace {

// Rows are filled by position: the label, the three inputs, then the three expected outputs. A
// field added in the middle shifts the values of every row.
struct KeyCase {
    const char* what;
    SDL_Keycode key;
    SDL_Scancode scancode;
    uint16_t mod;
    uint32_t keyCode;
    uint32_t charCode;
    // In the rows 1 goes with a left modifier key, 2 with a right one, 3 with the number pad and 0
    // with the rest. It is all that tells pad enter from enter, as both give 13 and 13.
    uint32_t location;
};

TEST(KeyMapTest, TranslatesWindowKeysToRuntimeCodes) {
    const KeyCase cases[] = {
        {"letter", SDLK_a, SDL_SCANCODE_A, 0, 65, 'a', 0},
        {"shifted letter", SDLK_d, SDL_SCANCODE_D, KMOD_LSHIFT, 68, 'D', 0},
        {"caps lock letter", SDLK_d, SDL_SCANCODE_D, KMOD_CAPS, 68, 'D', 0},
        {"caps lock and shift cancel", SDLK_d, SDL_SCANCODE_D, KMOD_CAPS | KMOD_RSHIFT, 68, 'd', 0},
        {"ctrl letter keeps its character", SDLK_d, SDL_SCANCODE_D, KMOD_LCTRL, 68, 'd', 0},
        {"digit", SDLK_1, SDL_SCANCODE_1, 0, 49, '1', 0},
        {"shifted digit", SDLK_1, SDL_SCANCODE_1, KMOD_LSHIFT, 49, '!', 0},
        {"punctuation", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 0, 186, ';', 0},
        {"shifted punctuation", SDLK_SLASH, SDL_SCANCODE_SLASH, KMOD_SHIFT, 191, '?', 0},
        {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 8, 8, 0},
        {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 13, 13, 0},
        {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, 27, 27, 0},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0, 32, 32, 0},
        {"delete types 127", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, 46, 127, 0},
        {"up arrow", SDLK_UP, SDL_SCANCODE_UP, 0, 38, 0, 0},
        {"down arrow", SDLK_DOWN, SDL_SCANCODE_DOWN, 0, 40, 0, 0},
        {"left arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, 37, 0, 0},
        {"home", SDLK_HOME, SDL_SCANCODE_HOME, 0, 36, 0, 0},
        {"function key", SDLK_F5, SDL_SCANCODE_F5, 0, 116, 0, 0},
        {"left shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 16, 0, 1},
        {"right control", SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, 17, 0, 2},
        {"pad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, 13, 13, 3},
        {"pad digit with num lock", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NUM, 101, '5', 3},
        {"pad digit without num lock", SDLK_KP_5, SDL_SCANCODE_KP_5, 0, 101, 0, 3},
        {"pad zero", SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NUM, 96, '0', 3},
        {"device back key", SDLK_AC_BACK, SDL_SCANCODE_AC_BACK, 0, 16777238, 0, 0},
        {"letter of another layout keeps its position", 0xE9, SDL_SCANCODE_2, 0, 50, 0, 0},
        {"unknown key", 0x40000400, SDL_SCANCODE_UNKNOWN, 0, 0, 0, 0},
    };
    for (const KeyCase& c : cases) {
        RuntimeKey k = KeyMap::fromSDL(c.key, c.scancode, c.mod);
        EXPECT_EQ(k.keyCode, c.keyCode) << c.what;
        EXPECT_EQ(k.charCode, c.charCode) << c.what;
        EXPECT_EQ(k.keyLocation, c.location) << c.what;
    }
}

}  // namespace
}  // namespace aeris
