#pragma once

#include <string>
#include <string_view>

#include "aeris/core/XML.h"

namespace neb {

// What value a settings entry takes, as its shipped element in NEBConfig.xml declares it:
//   kind="number" min=".." max=".."  a decimal number in [min, max]
//   kind="boolean"                   "true" or "false"
//   kind="language"                  "auto" or a language id the supportedLanguages entry lists
//   kind="name"                      a plain name (letters, digits, "_", "-"; no path);
//                                    with empty="true" also nothing
//   kind="host"                      name[:port], or empty; `placeholder` is a word the name
//                                    may hold that its reader fills in
//   kind="url"                       an http:// or https:// address without spaces, or empty
//   kind="https"                     the same, https:// only
//   kind="text" (also no kind)       up to 1024 bytes without control characters
// A value of a layer that breaks its entry's rule is refused by the reader, which keeps the
// value before it (the shipped one), and says so.
class NEBSettingRule {
public:
    static constexpr std::size_t MAX_TEXT_BYTES = 1024;

    // Empty when `entry` (a child of the shipped `config`) takes the value; else what it
    // takes, as a phrase that follows "it takes": "a number from 0.5 to 4".
    static std::string refusal(const aeris::XML& config, const aeris::XML& entry, std::string_view value);
    // The value as a problem line may show it: a secret's hidden, a long one cut, control
    // characters as "?".
    static std::string shown(const aeris::XML& entry, std::string_view value);
    // One path segment (a theme's name goes into resource paths): letters, digits, "_" and
    // "-", at most 64 bytes.
    static bool isPlainName(std::string_view name);
};

}  // namespace neb
