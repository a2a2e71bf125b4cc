#pragma once

#include <string>
#include <string_view>

// Locale-aware case mapping and comparison of UTF-8 text (String.toLocaleUpperCase,
// toLocaleLowerCase and localeCompare of the script language).
//
// `locale` is a language tag such as "de", "tr-TR" or "en_US"; empty means the
// process's own locale. Full Unicode case mapping applies ("straße" upper-cases to
// "STRASSE", "Mär" to "MÄR"); Turkish and Azeri map the dotted and dotless i as their
// alphabets do. Malformed UTF-8 is taken as U+FFFD.
namespace aeris {

std::string toLocaleUpperCase(std::string_view text, std::string_view locale = {});
std::string toLocaleLowerCase(std::string_view text, std::string_view locale = {});
// Negative, zero or positive as `a` sorts before, with or after `b` in the process's
// collation order (case differences count only when the texts are otherwise equal).
int localeCompare(std::string_view a, std::string_view b);
// Letters and digits of every script, their combining marks and "_" (what a double click
// selects as one word).
bool isWordCharacter(char32_t c);

}  // namespace aeris
