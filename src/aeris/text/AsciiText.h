#pragma once

// Small text helpers for the names and lists of style sheets, markup and font lists.

#include <string>
#include <string_view>
#include <vector>

namespace aeris {

// ASCII letters in lower case; every other byte (UTF-8 included) as it is.
std::string asciiLower(std::string s);

// `s` without the leading and trailing characters that are in `blanks`.
std::string trimmed(std::string_view s, std::string_view blanks);

// The items of a list separated by `separator`, each trimmed of `blanks`; empty items
// are left out.
std::vector<std::string> listItems(std::string_view list, char separator, std::string_view blanks);

}  // namespace aeris
