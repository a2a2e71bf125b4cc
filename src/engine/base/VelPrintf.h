#pragma once

// The engine's printf. The output has the width of the format; in a format "%s"/"%c"
// take an argument of the format's own width and "%S"/"%C" one of the other width ('l'
// or 'w' force UTF-16, 'h' forces 8-bit). Numbers are handed to the C library's
// formatter. Results are the units written (or counted) without the terminator, or -1
// for a bad format. When the output does not fit, the first size - 1 units and a 0 are
// written and the result equals the size.

#include <cstdarg>

namespace ts {

int vel_vsnwprintf(char16_t* dst, int nSize, const char16_t* szFormat, va_list args);
int vel_snwprintf(char16_t* dst, int nSize, const char16_t* szFormat, ...);
int vel_vsnwprintfA(char* dst, int nSize, const char* szFormat, va_list args);
int vel_snwprintfA(char* dst, int nSize, const char* szFormat, ...);

// Counting forms: exact for text, an upper bound for numbers.
int vel_vscwprintf(const char16_t* szFormat, va_list args);
int vel_vscwprintfA(const char* szFormat, va_list args);

// The engine behind all of them: pOut null counts. nFormatWidth is sizeof the format's
// unit (1 or 2).
int vel_woutput(void* pOut, int nSize, int nFormatWidth, const void* pFormat, va_list args);

}  // namespace ts
