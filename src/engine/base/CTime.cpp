#include "engine/base/CTime.h"

#include <atomic>

#include "engine/base/VelAssert.h"
#include "engine/base/VelWide.h"

namespace ts {

namespace {

constexpr const char* kArea = "vel-time";

int64_t SystemClock() { return static_cast<int64_t>(std::time(nullptr)); }

std::atomic<CTime::Clock> g_pfnClock{&SystemClock};

}  // namespace

CTime::CTime(bool bGmt, int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST) {
  VEL_ASSERT(nYear >= 1900, kArea);
  VEL_ASSERT(nMonth >= 1 && nMonth <= 12, kArea);
  VEL_ASSERT(nDay >= 1 && nDay <= 31, kArea);
  VEL_ASSERT(nHour >= 0 && nHour <= 23, kArea);
  VEL_ASSERT(nMin >= 0 && nMin <= 59, kArea);
  VEL_ASSERT(nSec >= 0 && nSec <= 59, kArea);
  struct tm t = {};
  t.tm_year = nYear - 1900;
  t.tm_mon = nMonth - 1;
  t.tm_mday = nDay;
  t.tm_hour = nHour;
  t.tm_min = nMin;
  t.tm_sec = nSec;
  t.tm_isdst = nDST;
  time_t r = bGmt ? timegm(&t) : mktime(&t);
  VEL_ASSERT_MSG(r != -1, "m_time != -1", kArea);
  m_time = static_cast<int64_t>(r);
}

CTime CTime::GetCurrentTime() { return CTime(g_pfnClock.load(std::memory_order_acquire)()); }

void CTime::SetClock(Clock pfnClock) {
  g_pfnClock.store(pfnClock ? pfnClock : &SystemClock, std::memory_order_release);
}

struct tm* GetLocalTm(const time_t* pTime, struct tm* pOut) {
  VEL_ASSERT_MSG(pOut != nullptr, "ptm", kArea);
  return localtime_r(pTime, pOut);
}

struct tm* GetGmtTm(const time_t* pTime, struct tm* pOut) {
  VEL_ASSERT_MSG(pOut != nullptr, "ptm", kArea);
  return gmtime_r(pTime, pOut);
}

namespace {

int LocalPart(int64_t t, int std::tm::*pField, int nAdd, int nFail) {
  time_t tt = static_cast<time_t>(t);
  struct tm tmLocal;
  if (!GetLocalTm(&tt, &tmLocal)) return nFail;
  return tmLocal.*pField + nAdd;
}

CVelString FormatParts(int64_t t, const char16_t* szFormat, bool bGmt) {
  if (!szFormat) return CVelString();
  time_t tt = static_cast<time_t>(t);
  struct tm parts;
  if (!(bGmt ? GetGmtTm(&tt, &parts) : GetLocalTm(&tt, &parts))) return CVelString();
  char16_t sz[128];
  int n = vel_wcsftime(sz, 128, szFormat, &parts);
  if (n <= 0) return CVelString();
  return CVelString(sz, n);
}

}  // namespace

int CTime::GetYear() const { return LocalPart(m_time, &std::tm::tm_year, 1900, 0); }
int CTime::GetMonth() const { return LocalPart(m_time, &std::tm::tm_mon, 1, 0); }
int CTime::GetDay() const { return LocalPart(m_time, &std::tm::tm_mday, 0, 0); }
int CTime::GetDayOfWeek() const { return LocalPart(m_time, &std::tm::tm_wday, 1, 0); }
int CTime::GetHour() const { return LocalPart(m_time, &std::tm::tm_hour, 0, -1); }
int CTime::GetMinute() const { return LocalPart(m_time, &std::tm::tm_min, 0, -1); }
int CTime::GetSecond() const { return LocalPart(m_time, &std::tm::tm_sec, 0, -1); }

CVelString CTime::FormatGmt(const char16_t* szFormat) const { return FormatParts(m_time, szFormat, true); }

CVelString CTime::Format(const char16_t* szFormat) const { return FormatParts(m_time, szFormat, false); }

}  // namespace ts
