#pragma once

#include <string>
#include <string_view>

// The script language's global escaping functions. Texts are UTF-8; escape and unescape
// work on UTF-16 code units as the language does (an unpaired surrogate that unescape
// produces becomes U+FFFD).
namespace aeris {

// Keeps A-Z a-z 0-9 @ * _ + - . /; other units below 256 become "%XX", the rest "%uXXXX".
std::string escape(std::string_view text);
// "%XX" and "%uXXXX" back to their units; anything else stays as it is.
std::string unescape(std::string_view text);

// The UTF-8 bytes as "%XX", keeping A-Z a-z 0-9 - _ . ! ~ * ' ( ).
std::string encodeURIComponent(std::string_view text);
// As encodeURIComponent, also keeping ; / ? : @ & = + $ , #.
std::string encodeURI(std::string_view text);
// "%XX" sequences back to UTF-8. A "%" without two hex digits, or bytes that are not
// well-formed UTF-8, raise URIError 1052 (text not valid UTF-8 also does).
std::string decodeURIComponent(std::string_view text);
// As decodeURIComponent, leaving escapes of ; / ? : @ & = + $ , # as they are.
std::string decodeURI(std::string_view text);

}  // namespace aeris
