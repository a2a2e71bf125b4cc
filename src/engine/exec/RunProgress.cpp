#include "engine/exec/RunProgress.h"

#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/synclib/JobRun.h"

namespace ts {

void TsRunProgress::Start(int64_t nTotal, TimePoint now) {
  *this = TsRunProgress();
  m_nTotal = nTotal < 0 ? 0 : nTotal;
  m_start = now;
}

int64_t TsRunProgress::Done() const {
  const int64_t n = m_nCompleted + m_nInFlight;
  return n < 0 ? 0 : (n > m_nTotal ? m_nTotal : n);
}

bool TsRunProgress::Update(TimePoint now, int& nPercent, CVelString& sRunText) {
  if (m_nTotal <= 0) return false;
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const int64_t nDone = Done();
  nPercent = static_cast<int>(nDone * 100 / m_nTotal);
  const int64_t nElapsed = duration_cast<std::chrono::seconds>(now - m_start).count();
  if (nElapsed > 1) {
    m_nAverage = nDone / nElapsed;
    const int64_t nSince = nDone - m_nLastDone;
    const int64_t nInterval = duration_cast<milliseconds>(now - m_lastReport).count();
    if (m_nAverage > 0 && nSince > 0 && m_bReported && nInterval > 0) {
      m_nInstant = nSince * 1000 / nInterval;
      VelTrace(u"***** Instant speed: %lld bytes/sec (%lld bytes in %d ms)\n", static_cast<long long>(m_nInstant),
               static_cast<long long>(nSince), static_cast<int>(nInterval));
    }
  }
  if (m_bReported && nPercent == m_nLastPercent && now - m_lastReport < std::chrono::seconds(1)) return false;
  m_bReported = true;
  m_lastReport = now;
  m_nLastDone = nDone;
  m_nLastPercent = nPercent;
  sRunText = u"\x01";
  if (m_nAverage > 0) {
    const CVelString sLeft = TsElapsedText((m_nTotal - nDone) / m_nAverage);
    CVelString sSpeed = RfFormatCountShort(m_nAverage);
    sSpeed += u"/s (";
    sSpeed += RfFormatCountShort(m_nInstant);
    sSpeed += u"/s)";
    sRunText += VelLoadString2(10609, sLeft, sSpeed);
  } else {
    sRunText.AppendFormat(u"Computing Speed: %d", static_cast<int>(nElapsed));
  }
  return true;
}

}  // namespace ts
