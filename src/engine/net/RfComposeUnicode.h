#pragma once

// Composition of names before they are compared or used as keys: a simplified canonical
// composition after Unicode 3.2 that joins each unit with the one written just before it
// whenever a precomposed character exists for the pair, left to right, without canonical
// reordering. Units outside the Basic Multilingual Plane pass through unchanged.

#include "engine/base/CVelString.h"

namespace ts {

CVelString RfNormalizeNFC(const CVelString& s);
CVelString RfComposeUnicode(const CVelString& s);
// The composite of a pair, or 0 when the pair does not compose.
char16_t RfComposePair(char16_t first, char16_t second);
// Whether a unit may compose with the unit before it.
bool RfIsComposingMark(char16_t c);

}  // namespace ts
