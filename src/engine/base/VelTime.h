#pragma once

// Time texts for traces and logs, Internet times (RFC 1123 and ISO 8601 UTC), file-time
// conversions and the time ranges of file filters. Times are 64-bit seconds since 1970.

#include <cstdint>

#include "engine/base/CTime.h"
#include "engine/base/CVelString.h"

namespace ts {

// "(null-time)" for 0, "(bad-null-time)" when it cannot be broken down, "(bad-time)"
// when the text is empty or longer than 127 units.
void TsFormatTime(CVelString& out, const int64_t* pTime, const CVelString& sFormat, bool bLocal);
CVelString TsTimeToStr(int64_t t);     // local "%Y-%m-%d %H:%M:%S"
CVelString TsTimeToStrGmt(int64_t t);  // the same in GMT
CVelString TsTimeToStrOrEmpty(CTime t);
// Local time through a strftime format; empty on failure or for a null format.
CVelString TsFormatLocalTime(int64_t t, const char16_t* szFormat);

// 100 ns ticks since 1601 to seconds since 1970; 0 stays 0.
int64_t FileTimeToUnixTime(const uint64_t* pFileTime);
uint64_t UnixTimeToFileTime(int64_t t);
// Daylight-saving corrections for file systems that store local time.
int64_t UnixTimeToFileTimeAdj(int64_t t);
int64_t FileTimeToUnixTimeAdj(int64_t t);

bool TsInetTimeToUnixTime(const CVelStringA& sTime, int64_t* pTime, CVelString& sErr);
bool TsUnixTimeToInetTime(int64_t t, CVelStringA& sTime, CVelString& sErr);

// Plausible stored times: 0 (unset) or from 1980-01-02 up to (not including) 3000-01-01 UTC.
bool TsCheckTimeRange(int64_t t, CVelString& sErr);

// "-Nd"/"+Nd" (days from now) or "Y/M/D" (local midnight); ranges are "a,b".
bool RfParseTime(const CVelString& s, int64_t* pTime);
bool RfParseTimeRange(const CVelString& s, int64_t* pFrom, int64_t* pTo, CVelString& sErr);
inline bool TsParseTime(const CVelString& s, int64_t* pTime) { return RfParseTime(s, pTime); }
inline bool TsParseTimeRange(const CVelString& s, int64_t* pFrom, int64_t* pTo, CVelString& sErr) {
  return RfParseTimeRange(s, pFrom, pTo, sErr);
}

// Now minus nDays days, or minus two hours for nDays <= 0.
int64_t TsGetRetainCutoffTime(int nDays);

}  // namespace ts
