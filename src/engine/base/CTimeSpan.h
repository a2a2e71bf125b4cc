#pragma once

#include <compare>
#include <cstdint>

namespace ts {

// A signed number of seconds (64-bit).
class CTimeSpan {
 public:
  constexpr CTimeSpan() = default;
  constexpr CTimeSpan(int64_t nSeconds) : m_timeSpan(nSeconds) {}
  constexpr CTimeSpan(int64_t nDays, int nHours, int nMins, int nSecs)
      : m_timeSpan(((nDays * 24 + nHours) * 60 + nMins) * 60 + nSecs) {}

  constexpr int64_t GetTimeSpan() const { return m_timeSpan; }
  constexpr int64_t GetTotalHours() const { return m_timeSpan / 3600; }
  constexpr int64_t GetTotalMinutes() const { return m_timeSpan / 60; }
  constexpr int64_t GetTotalSeconds() const { return m_timeSpan; }
  constexpr int64_t GetDays() const { return m_timeSpan / 86400; }
  constexpr int GetHours() const { return static_cast<int>(GetTotalHours() - GetDays() * 24); }
  constexpr int GetMinutes() const { return static_cast<int>(GetTotalMinutes() - GetTotalHours() * 60); }
  constexpr int GetSeconds() const { return static_cast<int>(GetTotalSeconds() - GetTotalMinutes() * 60); }

  constexpr auto operator<=>(const CTimeSpan&) const = default;

 private:
  int64_t m_timeSpan = 0;
};

}  // namespace ts
