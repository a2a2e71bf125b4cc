/*
 * Reports a byte count to the callback, rescaled if a combined range is set, and passes its
 * verdict back.
 */
#include "engine/base/ProgressCombo.h"

#include "engine/base/VelTrace.h"

namespace ts {

bool ProgressCombo(ICopyProgress* pProgress, bool bUpload, int64_t nValue, VelTErr& eErr, CVelString& sErr) {
  if (!pProgress) return true;
  int64_t nReported = nValue;
  // A poll of -1 goes through unmapped. With total 200, offset 50, span 100, base 10, value 50
  // becomes 10 + 100 * 100 / 200 = 60.
  if (pProgress->m_nTotal != 0 && nValue >= 0) {
    // In 128 bits: a large file times a large span overflows 64.
    __int128 n = static_cast<__int128>(nValue + pProgress->m_nOffset) * pProgress->m_nSpan / pProgress->m_nTotal;
    nReported = pProgress->m_nBase + static_cast<int64_t>(n);
  }
  if (pProgress->cbCopyProgress(bUpload, nReported, eErr, sErr)) return true;
  VelTrace(u"ProgressCombo: err=%s\n", sErr.GetString());
  return false;
}

}  // namespace ts
