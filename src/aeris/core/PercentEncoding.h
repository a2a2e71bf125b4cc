#pragma once

#include <string>
#include <string_view>

namespace aeris {

// Every byte that `keep` refuses becomes "%XX" (upper-case hex digits).
std::string percentEncode(std::string_view text, bool (*keep)(unsigned char c));

// "%XX" back to its byte; a "%" without two hex digits after it stays as it is. Form data
// also has "+" for a space; elsewhere "+" stays.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// The value of one hex digit, or -1.
int hexDigitValue(char c);

}  // namespace aeris
