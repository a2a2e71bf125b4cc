#pragma once

#include <cstdint>

namespace aeris {

// The runtime's key codes (KeyboardEvent::keyCode) that code acts on by name.
struct Keyboard {
    static constexpr uint32_t BACKSPACE = 8;
    static constexpr uint32_t TAB = 9;
    static constexpr uint32_t ENTER = 13;
    static constexpr uint32_t ESCAPE = 27;
    static constexpr uint32_t SPACE = 32;
    static constexpr uint32_t PAGE_UP = 33;
    static constexpr uint32_t PAGE_DOWN = 34;
    static constexpr uint32_t END = 35;
    static constexpr uint32_t HOME = 36;
    static constexpr uint32_t LEFT = 37;
    static constexpr uint32_t UP = 38;
    static constexpr uint32_t RIGHT = 39;
    static constexpr uint32_t DOWN = 40;
    static constexpr uint32_t DELETE = 46;
    static constexpr uint32_t A = 65;
    static constexpr uint32_t C = 67;
    static constexpr uint32_t V = 86;
    static constexpr uint32_t X = 88;
    // The device keys, as the window layer reports them.
    static constexpr uint32_t MENU = 16777234;
    static constexpr uint32_t BACK = 16777238;
    static constexpr uint32_t SEARCH = 16777247;
};

}  // namespace aeris
