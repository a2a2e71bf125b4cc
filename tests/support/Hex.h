#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace lumora::test {

// A pixel or word as eight hex digits, so that a failed comparison shows its channels.
inline std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

}  // namespace lumora::test
