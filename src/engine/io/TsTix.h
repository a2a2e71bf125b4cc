#pragma once

// The readable record text (Tix): blocks "<Name>" ... "</Name>" of lines "key = value",
// where a value is a word (number, Yes/No) or a quoted string with the escapes \n, \\,
// \" and \<decimal>; (bytes outside 0x20-0x7F). Tokens are separated by space, LF or
// CR; a word holds at most 128 bytes, a string at most 4,094 decoded bytes. String
// values are never written to the trace: records carry passwords.

#include "engine/base/CVelString.h"
#include "engine/io/GInStream.h"
#include "engine/io/GOutStream.h"

namespace ts {

bool PutTixInt(GOutStream& s, const char* szKey, int nLevel, int nValue, CVelString& sErr);
// No line feed: the caller writes it.
bool PutTixBool(GOutStream& s, const char* szKey, int nLevel, bool bValue, CVelString& sErr);
// Writers refuse, writing nothing, what the reader could not read back: a key that is
// empty, longer than 128 bytes, starts with a quote or holds white space, and a string
// value above 4,094 bytes (up to its first zero byte).
// Without a key only the quoted value (and the line feed) is written.
bool PutTixStringA(GOutStream& s, const char* szKey, int nLevel, const CVelStringA& sValue, CVelString& sErr);
bool PutTixString(GOutStream& s, const char* szKey, int nLevel, const CVelString& sValue, CVelString& sErr);

bool TsGetToken(GInStream& s, CVelStringA& sToken, bool* pbIsString, CVelString& sErr);
bool GetTixBlockStart(GInStream& s, const char* szName, CVelString& sErr);
// Each reads "=" and the value after a key the caller has read.
bool GetTixInt(GInStream& s, int* pnValue, CVelString& sErr);
bool GetTixBool(GInStream& s, const char* szKey, bool* pbValue, CVelString& sErr);
bool GetTixCString(GInStream& s, CVelStringA& sValue, CVelString& sErr);
bool GetTixString(GInStream& s, CVelString& sValue, CVelString& sErr);
// Skips the value of a key the reader does not know, a whole nested block included.
bool GetTixSkip(GInStream& s, const CVelStringA& sKey, CVelString& sErr);

}  // namespace ts
