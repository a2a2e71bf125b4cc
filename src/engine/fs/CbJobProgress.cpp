/*
 * Gives the progress interface defaults that let a job run on: questions about items and analysis
 * get true, log lines are dropped, and cbCopyProgress and cbContinue both come down to
 * cbShouldStop. The dummy sink overrides the log and copy calls to trace them.
 */
#include "engine/fs/CbJobProgress.h"

#include "engine/base/VelTrace.h"

namespace ts {

bool CbJobProgress::cbCopyProgress(bool, int64_t, VelTErr& eErr, CVelString& sErr) { return !cbShouldStop(eErr, sErr); }

bool CbJobProgress::cbAnalyzeDone(bool) { return true; }
bool CbJobProgress::cbItemStart(uint32_t, int, const CVelString&, VelTErr&, CVelString&) { return true; }
void CbJobProgress::cbItemProgress(const CVelString&, int64_t, int64_t) {}
void CbJobProgress::cbItemFinish(uint32_t, int, const CVelString&, bool, VelTErr, const CVelString&) {}

bool CbJobProgress::cbSpeedLimits(int&, int&) { return false; }

void CbJobProgress::cbFsLog(int, const CVelString&) {}
bool CbJobProgress::cbQuery(int) { return false; }
void CbJobProgress::cbLogWLR(int, const CVelString&) {}
void CbJobProgress::cbLogWG(int, const CVelString&) {}
void CbJobProgress::cbProgress(int, const CVelString&) {}

bool CbJobProgress::cbContinue() {
  // cbShouldStop needs somewhere to put its reason, which is dropped here; a caller that wants the
  // reason has to call cbShouldStop itself.
  VelTErr eErr;
  CVelString sErr;
  return !cbShouldStop(eErr, sErr);
}

bool CbDummyJobProgress::cbCopyProgress(bool bUpload, int64_t nBytes, VelTErr&, CVelString&) {
  VelTrace(u"CbDummyJobProgress::cbCopyProgress: bUpload=%d cbBytes=%lld\n", bUpload ? 1 : 0,
           static_cast<long long>(nBytes));
  return true;
}

void CbDummyJobProgress::cbFsLog(int nLevel, const CVelString& sMessage) {
  VelTrace(u"CbDummyJobProgress::cbFsLog: l=%d msg=%s\n", nLevel, sMessage.GetString());
}

bool CbDummyJobProgress::cbQuery(int) { return VelTraceHeard(); }

void CbDummyJobProgress::cbLogWLR(int nLevel, const CVelString& sMessage) {
  VelTrace(u"CbDummyJobProgress::cbLogWLR: l=%d msg=%s\n", nLevel, sMessage.GetString());
}

void CbDummyJobProgress::cbLogWG(int nLevel, const CVelString& sMessage) {
  VelTrace(u"CbDummyJobProgress::cbLogWG: l=%d msg=%s\n", nLevel, sMessage.GetString());
}

CbDummyJobProgress& TsGetDummyJobProgress() {
  // Built on first use, which C++ makes thread-safe. Callers share this one object, so a stop
  // requested on it shows in cbContinue for each of them.
  static CbDummyJobProgress dummy;
  return dummy;
}

}  // namespace ts
