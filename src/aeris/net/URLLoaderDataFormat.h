#pragma once

#include <string_view>

namespace aeris {

// How URLLoader hands over a reply: as text (UTF-8), as a ByteArray, or decoded into
// URLVariables.
struct URLLoaderDataFormat {
    static constexpr const char* TEXT = "text";
    static constexpr const char* BINARY = "binary";
    static constexpr const char* VARIABLES = "variables";

    static bool isValid(std::string_view format) { return format == TEXT || format == BINARY || format == VARIABLES; }
};

}  // namespace aeris
