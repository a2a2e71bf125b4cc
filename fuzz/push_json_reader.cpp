// The push and sync libraries' JSON decoder on arbitrary bytes, both modes: it must never crash, and
// what it accepts must encode to text that decodes, strictly, to the same encoding.
// fuzz-max-len: 1048576
// fuzz-link: push
// fuzz-cover: push/JSON.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "push/JSON.h"

namespace JSON = sv::push::JSON;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool strict : {true, false}) {
        aeris::Value v;
        try {
            v = JSON::decode(text, strict);
        } catch (const sv::push::JSONParseError&) {
            continue;
        }
        const std::string once = JSON::encode(v);
        std::string twice;
        try {
            twice = JSON::encode(JSON::decode(once));
        } catch (const sv::push::JSONParseError&) {
            std::abort();
        }
        if (once != twice) std::abort();
    }
    return 0;
}
