/*
 * Translates an SDL key into the runtime's key code, character code and key location. fromSDL()
 * tries the named keys first, then ranges and tables for the pad, letters, digits, punctuation and
 * function keys, and turns to the physical position only when the key symbol matched none of them.
 * The lookup keeps no state: the result depends only on the arguments and the constant tables.
 */
#include "aeris/window/KeyMap.h"

#include <SDL.h>

namespace aeris {

namespace {

// Location is 1 for the left key of a pair, 2 for the right one, 3 for the numeric pad and 0
// otherwise. Both Shift keys share code 16, and the two Enter keys share 13, so only the location
// tells them apart.
struct Entry {
    SDL_Keycode sdl;
    uint32_t keyCode;
    uint32_t charCode;
    uint32_t location;
};

// Keys that type no character or a control character, and the numeric pad.
constexpr Entry kNamed[] = {
    {SDLK_BACKSPACE, 8, 8, 0},
    {SDLK_TAB, 9, 9, 0},
    {SDLK_RETURN, 13, 13, 0},
    {SDLK_ESCAPE, 27, 27, 0},
    {SDLK_SPACE, 32, 32, 0},
    {SDLK_DELETE, 46, 127, 0},
    {SDLK_PAGEUP, 33, 0, 0},
    {SDLK_PAGEDOWN, 34, 0, 0},
    {SDLK_END, 35, 0, 0},
    {SDLK_HOME, 36, 0, 0},
    {SDLK_LEFT, 37, 0, 0},
    {SDLK_UP, 38, 0, 0},
    {SDLK_RIGHT, 39, 0, 0},
    {SDLK_DOWN, 40, 0, 0},
    {SDLK_INSERT, 45, 0, 0},
    {SDLK_PAUSE, 19, 0, 0},
    {SDLK_CAPSLOCK, 20, 0, 0},
    {SDLK_NUMLOCKCLEAR, 144, 0, 0},
    {SDLK_SCROLLLOCK, 145, 0, 0},
    {SDLK_LSHIFT, 16, 0, 1},
    {SDLK_RSHIFT, 16, 0, 2},
    {SDLK_LCTRL, 17, 0, 1},
    {SDLK_RCTRL, 17, 0, 2},
    {SDLK_LALT, 18, 0, 1},
    {SDLK_RALT, 18, 0, 2},
    {SDLK_LGUI, 15, 0, 1},
    {SDLK_RGUI, 15, 0, 2},
    // The device keys keep the runtime's codes for them.
    {SDLK_AC_BACK, 16777238, 0, 0},
    {SDLK_MENU, 16777234, 0, 0},
    {SDLK_AC_SEARCH, 16777247, 0, 0},
    {SDLK_KP_MULTIPLY, 106, '*', 3},
    {SDLK_KP_PLUS, 107, '+', 3},
    {SDLK_KP_ENTER, 13, 13, 3},
    {SDLK_KP_MINUS, 109, '-', 3},
    {SDLK_KP_PERIOD, 110, '.', 3},
    {SDLK_KP_DIVIDE, 111, '/', 3},
};

// Punctuation: the runtime's code, the character and the shifted one on a US layout.
struct Punct {
    char c;
    uint32_t keyCode;
    char shifted;
};

constexpr Punct kPunct[] = {
    {';', 186, ':'}, {'=', 187, '+'}, {',', 188, '<'},  {'-', 189, '_'}, {'.', 190, '>'},  {'/', 191, '?'},
    {'`', 192, '~'}, {'[', 219, '{'}, {'\\', 220, '|'}, {']', 221, '}'}, {'\'', 222, '"'},
};

// Indexed by the digit itself, so the character for 0 comes first: index 2 gives '@'.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

// Fills in only the key code; the other fields keep their defaults, as does the whole result for a
// position outside these ranges. SDL numbers the digit row 1 to 9 and then 0, which is why 0 has
// its own branch.
RuntimeKey fromScancode(int32_t sc) {
    RuntimeKey k;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        k.keyCode = 'A' + (sc - SDL_SCANCODE_A);
    } else if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) {
        k.keyCode = '1' + (sc - SDL_SCANCODE_1);
    } else if (sc == SDL_SCANCODE_0) {
        k.keyCode = '0';
    } else if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) {
        k.keyCode = 112 + (sc - SDL_SCANCODE_F1);
    } else if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F15) {
        k.keyCode = 124 + (sc - SDL_SCANCODE_F13);
    }
    return k;
}

}  // namespace

RuntimeKey KeyMap::fromSDL(int32_t sdlKey, int32_t scancode, uint16_t mod) {
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool caps = (mod & KMOD_CAPS) != 0;
    const bool numLock = (mod & KMOD_NUM) != 0;

    for (const Entry& e : kNamed)
        if (e.sdl == sdlKey) return RuntimeKey{e.keyCode, e.charCode, e.location};

    if (sdlKey >= SDLK_KP_1 && sdlKey <= SDLK_KP_0) {
        // SDL orders the pad 1..9 then 0.
        uint32_t digit = sdlKey == SDLK_KP_0 ? 0 : static_cast<uint32_t>(sdlKey - SDLK_KP_1 + 1);
        // Pad 7 gives key code 103, with the character '7' while Num Lock is on and 0 while it is
        // off.
        return RuntimeKey{96 + digit, numLock ? '0' + digit : 0, 3};
    }
    if (sdlKey >= 'a' && sdlKey <= 'z') {
        uint32_t lower = static_cast<uint32_t>(sdlKey);
        // Shift and Caps Lock cancel each other. The key code is the capital's either way: A with
        // both active gives key code 65 and character 97.
        bool upper = shift != caps;
        return RuntimeKey{lower - 'a' + 'A', upper ? lower - 'a' + 'A' : lower, 0};
    }
    if (sdlKey >= '0' && sdlKey <= '9') {
        uint32_t d = static_cast<uint32_t>(sdlKey - '0');
        // Caps Lock plays no part for digits and punctuation; only Shift changes their character.
        return RuntimeKey{'0' + d, shift ? static_cast<uint32_t>(kShiftedDigits[d]) : '0' + d, 0};
    }
    for (const Punct& p : kPunct)
        if (sdlKey == p.c) return RuntimeKey{p.keyCode, static_cast<uint32_t>(shift ? p.shifted : p.c), 0};
    // SDL's codes for F1 to F12 and for F13 onwards are two separate runs, so each needs its own
    // base. The results still join up: F12 gives 123 and F13 gives 124.
    if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12)
        return RuntimeKey{static_cast<uint32_t>(112 + (sdlKey - SDLK_F1)), 0, 0};
    if (sdlKey >= SDLK_F13 && sdlKey <= SDLK_F15)
        return RuntimeKey{static_cast<uint32_t>(124 + (sdlKey - SDLK_F13)), 0, 0};

    // A key of another layout (an accented letter, a dead key): the key code of its
    // position; the character comes with the text input that follows.
    return fromScancode(scancode);
}

}  // namespace aeris
