#pragma once

// Numbered texts for people (status lines, log lines, messages). A table is an array of
// pointer pairs (key, text): an empty key marks a pair whose text is the number of the
// next entry; every other pair is one entry and takes the next number. Texts may hold
// "&" accelerator marks, a tab and a shortcut, and the placeholders %1 to %5.
//
// The table is loaded at job start and then read from any thread; loading takes a
// writer lock, so a late reload never tears a reader's text.

#include "engine/base/CVelString.h"

namespace ts {

void InitLocalization(const char16_t* const* pTable, int nPointers);
// Pairs (find, replacement) applied to every current text, case ignored. nSubstitutionCount
// counts pointers and must be even.
void SubstituteStrings(const char16_t* const* pPairs, int nSubstitutionCount);
// The current text; empty (and traced) for a number the table does not hold.
CVelString LookupString(int nId);
bool HasLocalizedString(int nId);

// Without parameters: "%1" removed, "%%" -> "%", accelerator marks and a tab suffix gone.
CVelString VelLoadString(int nId);
// With parameters: "%%" -> "%", then "%1".."%n" replaced in order; nothing else changes.
CVelString VelLoadString1(int nId, const CVelString& s1);
CVelString VelLoadString2(int nId, const CVelString& s1, const CVelString& s2);
CVelString VelLoadString3(int nId, const CVelString& s1, const CVelString& s2, const CVelString& s3);
CVelString VelLoadString4(int nId, const CVelString& s1, const CVelString& s2, const CVelString& s3,
                          const CVelString& s4);
CVelString VelLoadString5(int nId, const CVelString& s1, const CVelString& s2, const CVelString& s3,
                          const CVelString& s4, const CVelString& s5);

// The engine's own table and its loading (with the product-name substitution).
const char16_t* const* VelBuiltinStringTable(int* pnPointers);
void TsInitLocalization();

}  // namespace ts
