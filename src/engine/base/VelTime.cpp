#include "engine/base/VelTime.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "engine/base/VelAssert.h"
#include "engine/base/VelPrintf.h"
#include "engine/base/VelTrace.h"
#include "engine/base/VelWide.h"

namespace ts {

namespace {

constexpr int64_t kEpochDiff100ns = 116444736000000000LL;
const char* const kMonthsRead[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kDaysWrite[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthsWrite[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDstAt(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm parts;
  return GetLocalTm(&tt, &parts) && parts.tm_isdst > 0;
}

}  // namespace

void TsFormatTime(CVelString& out, const int64_t* pTime, const CVelString& sFormat, bool bLocal) {
  if (*pTime == 0) {
    out = u"(null-time)";
    return;
  }
  time_t tt = static_cast<time_t>(*pTime);
  struct tm parts;
  if (!(bLocal ? GetLocalTm(&tt, &parts) : GetGmtTm(&tt, &parts))) {
    out = u"(bad-null-time)";
    return;
  }
  char16_t sz[128];
  int n = vel_wcsftime(sz, 128, sFormat.GetString(), &parts);
  if (n <= 0)
    out = u"(bad-time)";
  else
    out = CVelString(sz, n);
}

CVelString TsTimeToStr(int64_t t) {
  CVelString s;
  TsFormatTime(s, &t, CVelString(u"%Y-%m-%d %H:%M:%S"), true);
  return s;
}

CVelString TsTimeToStrGmt(int64_t t) {
  CVelString s;
  TsFormatTime(s, &t, CVelString(u"%Y-%m-%d %H:%M:%S"), false);
  return s;
}

CVelString TsTimeToStrOrEmpty(CTime t) { return t.GetTime() == 0 ? CVelString() : TsTimeToStr(t.GetTime()); }

CVelString TsFormatLocalTime(int64_t t, const char16_t* szFormat) { return CTime(t).Format(szFormat); }

int64_t FileTimeToUnixTime(const uint64_t* pFileTime) {
  if (*pFileTime == 0) return 0;
  VEL_ASSERT_MSG(*pFileTime >= static_cast<uint64_t>(kEpochDiff100ns), "*pFileTime >= 116444736000000000", "vel-time");
  return static_cast<int64_t>((*pFileTime - static_cast<uint64_t>(kEpochDiff100ns)) / 10000000ULL);
}

uint64_t UnixTimeToFileTime(int64_t t) {
  if (t == 0) return 0;
  return static_cast<uint64_t>(t) * 10000000ULL + static_cast<uint64_t>(kEpochDiff100ns);
}

int64_t UnixTimeToFileTimeAdj(int64_t t) {
  VelTrace(u"UnixTimeToFileTimeAdj: before: %s\n", TsTimeToStr(t).GetString());
  if (IsDstAt(CTime::GetCurrentTime().GetTime())) {
    t -= 3600;
    VelTrace(u"UnixTimeToFileTimeAdj: after-: %s\n", TsTimeToStr(t).GetString());
  }
  if (IsDstAt(t)) {
    t += 3600;
    VelTrace(u"UnixTimeToFileTimeAdj: after+: %s\n", TsTimeToStr(t).GetString());
  }
  return t;
}

int64_t FileTimeToUnixTimeAdj(int64_t t) {
  VelTrace(u"FileTimeToUnixTimeAdj: before: %s\n", TsTimeToStr(t).GetString());
  if (IsDstAt(CTime::GetCurrentTime().GetTime())) {
    t += 3600;
    VelTrace(u"FileTimeToUnixTimeAdj: after+: %s\n", TsTimeToStr(t).GetString());
  }
  if (IsDstAt(t)) {
    t -= 3600;
    VelTrace(u"FileTimeToUnixTimeAdj: after-: %s\n", TsTimeToStr(t).GetString());
  }
  return t;
}

bool TsInetTimeToUnixTime(const CVelStringA& sTime, int64_t* pTime, CVelString& sErr) {
  struct tm parts = {};
  char szDay[4] = {}, szMonth[4] = {}, szZone[10] = {};
  const char* psz = sTime.GetString();
  bool bOk = false;
  int64_t nResult = -1;
  int n = std::sscanf(psz, "%3s, %02d %3s %04d %02d:%02d:%02d %9s", szDay, &parts.tm_mday, szMonth, &parts.tm_year,
                      &parts.tm_hour, &parts.tm_min, &parts.tm_sec, szZone);
  if (n == 8) {
    int iMonth = -1;
    for (int i = 0; i < 12; ++i)
      if (strcasecmp(szMonth, kMonthsRead[i]) == 0) iMonth = i;
    int nOffsetHours = 0;
    bool bZone = strcasecmp(szZone, "gmt") == 0 || strcasecmp(szZone, "utc") == 0;
    if (!bZone && (szZone[0] == '+' || szZone[0] == '-') && std::strlen(szZone) == 5 && vel_isdigit(szZone[1]) &&
        vel_isdigit(szZone[2]) && szZone[3] == '0' && szZone[4] == '0') {
      bZone = true;
      nOffsetHours = (szZone[1] - '0') * 10 + (szZone[2] - '0');
      if (szZone[0] == '-') nOffsetHours = -nOffsetHours;
    }
    if (iMonth < 0) {
      sErr = CVelString(u"bad month in date: ") + CVelString(psz);
    } else if (!bZone) {
      sErr = CVelString(u"bad time zone in date: ") + CVelString(psz);
    } else {
      parts.tm_mon = iMonth;
      parts.tm_year -= 1900;
      time_t r = timegm(&parts);
      if (r == -1) {
        sErr = CVelString(u"cannot convert inet time: ") + CVelString(psz);
      } else {
        nResult = static_cast<int64_t>(r) - nOffsetHours * 3600LL;
        bOk = true;
      }
    }
  } else {
    parts = {};
    n = std::sscanf(psz, "%04d-%02d-%02dT%02d:%02d:%02dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec);
    if (n != 6) {
      sErr = CVelString(u"cannot parse inet time: ") + CVelString(psz);
    } else {
      parts.tm_year -= 1900;
      parts.tm_mon -= 1;
      time_t r = timegm(&parts);
      if (r == -1) {
        sErr = CVelString(u"cannot convert inet time: ") + CVelString(psz);
      } else {
        nResult = static_cast<int64_t>(r);
        bOk = true;
      }
    }
  }
  if (!bOk) {
    VelTrace(u"TsInetTimeToUnixTime: err=%s\n", sErr.GetString());
    return false;
  }
  *pTime = nResult;
  VelTrace(u"TsInetTimeToUnixTime: %S -> Loc: %s Gmt: %s\n", psz, TsTimeToStr(nResult).GetString(),
           TsTimeToStrGmt(nResult).GetString());
  return true;
}

bool TsUnixTimeToInetTime(int64_t t, CVelStringA& sTime, CVelString& sErr) {
  time_t tt = static_cast<time_t>(t);
  struct tm parts;
  if (!GetGmtTm(&tt, &parts)) {
    sErr = u"bad null time";
    return false;
  }
  if (parts.tm_wday < 0 || parts.tm_wday >= 7) {
    sErr = u"DOW out of range";
    return false;
  }
  if (parts.tm_mon < 0 || parts.tm_mon >= 12) {
    sErr = u"month out of range";
    return false;
  }
  char sz[48];
  int n = vel_snwprintfA(sz, sizeof sz, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDaysWrite[parts.tm_wday], parts.tm_mday,
                         kMonthsWrite[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  if (n < 0 || n >= static_cast<int>(sizeof sz)) {
    sErr = u"bad null time";
    return false;
  }
  sTime = CVelStringA(sz, n);
  VelTrace(u"TsUnixTimeToInetTime: %s -> %S\n", TsTimeToStr(t).GetString(), sTime.GetString());
  return true;
}

bool TsCheckTimeRange(int64_t t, CVelString& sErr) {
  if (t == 0) return true;
  static const int64_t nLow = CTime(true, 1980, 1, 2, 0, 0, 0, 0).GetTime();
  static const int64_t nHigh = CTime(true, 3000, 1, 1, 0, 0, 0, 0).GetTime();
  if (t < nLow || t >= nHigh) {
    sErr = CVelString(u"time is out of range [1980-3000]: ") + TsTimeToStr(t);
    return false;
  }
  return true;
}

bool RfParseTime(const CVelString& s, int64_t* pTime) {
  if (s.IsEmpty()) return false;
  if (s[0] == u'-' || s[0] == u'+') {
    CTime now = CTime::GetCurrentTime();
    int nDays = 0;
    CVelString sRest = s.Mid(1);
    if (vel_swscanf(sRest.GetString(), u"%dd", &nDays) != 1) return false;
    CTimeSpan span(nDays, 0, 0, 0);
    *pTime = (s[0] == u'-' ? now - span : now + span).GetTime();
    return true;
  }
  int nYear = 0, nMonth = 0, nDay = 0;
  if (vel_swscanf(s.GetString(), u"%d/%d/%d", &nYear, &nMonth, &nDay) != 3) return false;
  if (nYear < 1970 || nYear > 3000 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31) return false;
  *pTime = CTime(false, nYear, nMonth, nDay, 0, 0, 0, -1).GetTime();
  return true;
}

bool RfParseTimeRange(const CVelString& s, int64_t* pFrom, int64_t* pTo, CVelString& sErr) {
  int iComma = s.Find(u',');
  if (iComma < 0) {
    sErr = CVelString(u"no comma in time range: ") + s;
    return false;
  }
  CVelString sFirst = s.Left(iComma), sSecond = s.Mid(iComma + 1);
  if (sSecond.Find(u',') >= 0) {
    sErr = CVelString(u"more than one comma in time range: ") + s;
    return false;
  }
  if (!RfParseTime(sFirst, pFrom)) {
    sErr = CVelString(u"first time bad in range: ") + sFirst;
    return false;
  }
  if (!RfParseTime(sSecond, pTo)) {
    sErr = CVelString(u"second time bad in range: ") + sSecond;
    return false;
  }
  return true;
}

int64_t TsGetRetainCutoffTime(int nDays) {
  int64_t now = CTime::GetCurrentTime().GetTime();
  return nDays <= 0 ? now - 7200 : now - static_cast<int64_t>(nDays) * 86400;
}

}  // namespace ts
