#pragma once

namespace aeris {

// Whether the user can edit a text field (INPUT) or only program code changes it.
struct TextFieldType {
    static constexpr const char* DYNAMIC = "dynamic";
    static constexpr const char* INPUT = "input";
};

}  // namespace aeris
