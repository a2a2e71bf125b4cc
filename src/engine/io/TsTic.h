#pragma once

// The compact record text (Tic). A value starts with its type character:
//   =<digits>|            number or boolean ("-1"/"-2" stand for the top unsigned values)
//   :<count>:<bytes>|     string, count = bytes of its UTF-8 form
//   [<tag><value>...]     record; fields in any order, a reader skips unknown tags
//   {=<n>|<value>|...}    array of n values
//   <[LF]<value>...>      list
// Readers treat their input as hostile: numbers that do not fit their type, negative or
// oversized string counts and nesting deeper than kTicMaxDepth are errors, not crashes.

#include <cstdint>

#include "engine/base/CVelString.h"
#include "engine/io/GInStream.h"
#include "engine/io/GOutStream.h"

namespace ts {

constexpr int kTicMaxDepth = 200;
// The largest string a reader accepts; changeable for callers with bigger records.
extern int g_nTicMaxStringBytes;

bool PutTicStrA(GOutStream& s, const char* szText, CVelString& sErr);
bool PutTicInt32(GOutStream& s, char cTag, int nValue, CVelString& sErr);
bool PutTicUInt32(GOutStream& s, char cTag, uint32_t nValue, CVelString& sErr);
bool PutTicUInt16(GOutStream& s, char cTag, uint16_t nValue, CVelString& sErr);
bool PutTicUInt64(GOutStream& s, char cTag, uint64_t nValue, CVelString& sErr);
bool PutTicBool(GOutStream& s, char cTag, bool bValue, CVelString& sErr);
// No tag: the caller writes it first.
bool PutTicStringA(GOutStream& s, const CVelStringA& sValue, CVelString& sErr);
bool PutTicString(GOutStream& s, const CVelString& sValue, CVelString& sErr);

bool GetTicPrefix(GInStream& s, char cExpected, CVelString& sErr);
bool GetTicInt32No(GInStream& s, char cTag, char cPrefix, char cTerminator, int* pnValue, CVelString& sErr);
bool GetTicUInt32(GInStream& s, char cTag, uint32_t* pnValue, CVelString& sErr);
bool GetTicUInt16(GInStream& s, char cTag, uint16_t* pnValue, CVelString& sErr);
bool GetTicUInt64(GInStream& s, char cTag, uint64_t* pnValue, CVelString& sErr);
bool GetTicBool(GInStream& s, char cTag, bool* pbValue, CVelString& sErr);
bool GetTicStringA(GInStream& s, char cTag, CVelStringA& sValue, CVelString& sErr);
bool GetTicString(GInStream& s, char cTag, CVelString& sValue, CVelString& sErr);
// Consumes the value after a tag the reader does not know.
bool GetTicSkip(GInStream& s, char cTag, CVelString& sErr);

}  // namespace ts
