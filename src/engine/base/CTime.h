#pragma once

// A point in time: signed 64-bit seconds since 1970-01-01 00:00:00 UTC (so nothing ends in
// 2038). 0 stands for "unset" in the formatting and checking functions. Calendar parts
// are local time unless a function says GMT.

#include <compare>
#include <cstdint>
#include <ctime>

#include "engine/base/CTimeSpan.h"
#include "engine/base/CVelString.h"

namespace ts {

class CTime {
 public:
  constexpr CTime() = default;
  constexpr CTime(int64_t t) : m_time(t) {}
  // Calendar time; bGmt reads it as UTC, else as local time with nDST (-1: system decides).
  CTime(bool bGmt, int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);

  CTime& operator=(int64_t t) {
    m_time = t;
    return *this;
  }
  constexpr int64_t GetTime() const { return m_time; }

  // Through the engine clock (see SetClock).
  static CTime GetCurrentTime();
  // Replaces the clock (null restores the system clock); lets tests fix "now".
  using Clock = int64_t (*)();
  static void SetClock(Clock pfnClock);

  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetDayOfWeek() const;  // 1 = Sunday
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;

  // GMT parts through a UTF-16 strftime format; empty when the result exceeds 127 units.
  CVelString FormatGmt(const char16_t* szFormat) const;
  CVelString Format(const char16_t* szFormat) const;  // local

  constexpr auto operator<=>(const CTime&) const = default;
  CTime& operator+=(CTimeSpan span) {
    m_time += span.GetTimeSpan();
    return *this;
  }
  CTime& operator-=(CTimeSpan span) {
    m_time -= span.GetTimeSpan();
    return *this;
  }
  friend CTime operator+(CTime t, CTimeSpan span) { return t += span; }
  friend CTime operator-(CTime t, CTimeSpan span) { return t -= span; }
  friend CTimeSpan operator-(CTime a, CTime b) { return CTimeSpan(a.m_time - b.m_time); }

 private:
  int64_t m_time = 0;
};

struct tm* GetLocalTm(const time_t* pTime, struct tm* pOut);
struct tm* GetGmtTm(const time_t* pTime, struct tm* pOut);

}  // namespace ts
