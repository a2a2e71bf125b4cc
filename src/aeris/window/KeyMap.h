#pragma once

#include <cstdint>

namespace aeris {

// A key as the runtime reports it: its key code (65 for A whatever the case, 37..40 for
// the arrows, 46 delete ...), the character it types (0 for none) and where it sits.
struct RuntimeKey {
    uint32_t keyCode = 0;
    uint32_t charCode = 0;
    uint32_t keyLocation = 0;  // 0 standard, 1 left, 2 right, 3 numeric pad
};

// Translates the window system's keys (SDL key and scan codes, modifier bits) into the
// runtime's. Letters and digits follow the keyboard layout (the key that types "a" is
// 65); keys the layout gives no ASCII character fall back to the key's position.
class KeyMap {
public:
    static RuntimeKey fromSDL(int32_t sdlKey, int32_t scancode, uint16_t sdlMod);
};

}  // namespace aeris
