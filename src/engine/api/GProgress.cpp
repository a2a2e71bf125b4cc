/*
 * Sits between a running job and the host: the job calls the cb methods, which translate their
 * arguments and call the host's function if one is set. Requests travel the other way through
 * atomics, which the job sees when it polls cbShouldStop or makes a report that runs
 * UpdateSpeedLimits. cbJobStarted resets the state of the run, and cbAnalyzeDone switches to the
 * sync phase, which lets the item reports through.
 */
#include "engine/api/GProgress.h"

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/synclib/Analysis.h"

namespace ts {

namespace {

std::string Utf8(const CVelString& s) {
  const CVelStringA a = RfUnicodeToUtf8(s);
  return std::string(a.GetString(), static_cast<size_t>(a.GetLength()));
}

// 1 for an operation that writes the right side or has no direction, 0 towards the left.
int HostSide(uint32_t nAction) { return (nAction & 0x20) ? 0 : 1; }
// Operation codes outside 0 to 5 reach the host as 0.
int HostOp(int nOp) { return nOp >= 0 && nOp <= 5 ? nOp : 0; }
// The engine's paths begin with "/"; the host's do not.
std::string HostPath(const CVelString& s) { return Utf8(!s.IsEmpty() && s[0] == u'/' ? s.Mid(1) : s); }

}  // namespace

CGProgress::CGProgress(int nDownloadLimit, int nUploadLimit)
    : m_nDownloadLimit(nDownloadLimit), m_nUploadLimit(nUploadLimit) {
  VelTrace(u"+++ CGProgress::CGProgress(%d, %d)\n", nDownloadLimit, nUploadLimit);
  VelTrace(u"--- CGProgress::CGProgress(%d, %d)\n", nDownloadLimit, nUploadLimit);
}

void CGProgress::cbJobStarted() {
  VelTrace(u"+++ CGProgress::cbJobStarted()\n");
  // This also wipes a stop set earlier, so a caller holding an early stop has to set it again
  // after this call.
  m_bShouldStop = false;
  m_nHighestPercent = 0;
  m_bSyncPhase = false;
  // The callback is reached through a pointer, so both the pointer and its target are tested, here
  // and in the other methods.
  if (m_callbacks.cbJobStarted && *m_callbacks.cbJobStarted) (*m_callbacks.cbJobStarted)();
  UpdateSpeedLimits();
  VelTrace(u"--- CGProgress::cbJobStarted()\n");
}

void CGProgress::cbJobFinished() {
  VelTrace(u"+++ CGProgress::cbJobFinished()\n");
  if (m_pJob) m_pJob->AnnounceStateGui(m_pJob->GetStoredState(), m_pJob->GetStoredResult());
  if (m_callbacks.cbJobFinished && *m_callbacks.cbJobFinished) (*m_callbacks.cbJobFinished)();
  UpdateSpeedLimits();
  VelTrace(u"--- CGProgress::cbJobFinished()\n");
}

void CGProgress::UpdateSpeedLimits() {
  if (!m_pJob) return;
  // Progress reports come from the workers too, log lines from the job thread.
  std::lock_guard<std::mutex> lock(m_limitsLock);
  // The limits are copied anew at each call, so a change made by the host during the run reaches
  // the job's options with the next report.
  m_pJob->Opt().m_nSpeedLimit = m_nDownloadLimit;
  m_pJob->Opt().m_nUpSpeedLimit = m_nUploadLimit;
}

bool CGProgress::cbShouldStop(VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"=== CGProgress::cbShouldStop(%d)\n", m_bShouldStop ? 1 : 0);
  // A job finishing up (unlocking, saving states) is not stopped half-way.
  if (m_bIgnoreStop.load(std::memory_order_acquire)) return false;
  if (m_bShouldStop) {
    eErr = VelTErr_Stopped;
    sErr = u"stopped by the host";
    return true;
  }
  return CbJobProgress::cbShouldStop(eErr, sErr);
}

void CGProgress::cbLogWLR(int, const CVelString&) { UpdateSpeedLimits(); }
void CGProgress::cbLogWG(int, const CVelString&) { UpdateSpeedLimits(); }

void CGProgress::cbProgress(int nPercent, const CVelString& sText) {
  if (m_callbacks.cbJobProgress && *m_callbacks.cbJobProgress) {
    // Each phase fills half of the scale: 80 gives 40 in analysis and 90 in sync, and a negative
    // percentage counts as 0.
    const unsigned nValue = static_cast<unsigned>(nPercent < 0 ? 0 : nPercent) / 2 + (m_bSyncPhase ? 50 : 0);
    unsigned nHigh = m_nHighestPercent;
    // Several threads may report at once. A failed exchange reloads nHigh, and the loop ends once
    // the stored value is at least nValue, so the highest one wins and is what the host gets.
    while (nHigh < nValue && !m_nHighestPercent.compare_exchange_weak(nHigh, nValue)) {}
    (*m_callbacks.cbJobProgress)(m_nHighestPercent, Utf8(sText).c_str());
  }
  UpdateSpeedLimits();
}

void CGProgress::CreateListOfChanges(CVelString& sList, int& nCount) {
  sList.Empty();
  nCount = 0;
  if (!m_pJob) return;
  for (CPairIter it(&m_pJob->GetTreeRead()); it.HasCurrent(); it.Next()) {
    CPairNode* p = it.GetNode();
    const CSyncPairAndAction& d = p->GetData();
    const uint32_t a = d.GetEffAction();
    // Plain copies count; excluded pairs and pairs with another action are left out of both the
    // list and the count.
    if (d.m_bExcluded || (a != EA_COPY_LEFT_TO_RIGHT && a != EA_COPY_RIGHT_TO_LEFT)) continue;
    sList += GetItemNameFs(p, a == EA_COPY_LEFT_TO_RIGHT ? 0 : 1) + u"\n";
    ++nCount;
  }
}

bool CGProgress::cbAnalyzeDone(bool) {
  // The phase changes first, so that reports made from here on count from 50.
  m_bSyncPhase = true;
  if (m_pJob) m_pJob->AnnounceStateGui(state_sync_running, result_null);
  CVelString sList;
  int nCount = 0;
  CreateListOfChanges(sList, nCount);
  VelTrace(u"--- CreateListOfChanges: %d changes found\n", nCount);
  // The text is a temporary that lives until the callback returns; a host that needs it later must
  // copy it.
  if (m_callbacks.cbListChangedFiles && *m_callbacks.cbListChangedFiles)
    (*m_callbacks.cbListChangedFiles)(Utf8(sList).c_str(), nCount);
  UpdateSpeedLimits();
  return true;
}

bool CGProgress::cbItemStart(uint32_t nAction, int nOp, const CVelString& sPath, VelTErr&, CVelString&) {
  if (m_bSyncPhase && m_callbacks.cbItemStart && *m_callbacks.cbItemStart)
    (*m_callbacks.cbItemStart)(HostSide(nAction), HostOp(nOp), HostPath(sPath).c_str());
  return true;
}

void CGProgress::cbItemProgress(const CVelString& sPath, int64_t nSize, int64_t nDone) {
  // The host takes the amount done before the size, the reverse of the parameters here.
  if (m_bSyncPhase && m_callbacks.cbItemProgress && *m_callbacks.cbItemProgress)
    (*m_callbacks.cbItemProgress)(static_cast<uint64_t>(nDone), static_cast<uint64_t>(nSize), HostPath(sPath).c_str());
}

void CGProgress::cbItemFinish(uint32_t nAction, int nOp, const CVelString& sPath, bool bOk, VelTErr,
                              const CVelString& sReason) {
  // Success is passed as 0 and failure as 1.
  if (m_bSyncPhase && m_callbacks.cbItemFinish && *m_callbacks.cbItemFinish)
    (*m_callbacks.cbItemFinish)(HostSide(nAction), HostOp(nOp), HostPath(sPath).c_str(), bOk ? 0 : 1,
                                Utf8(sReason).c_str());
}

bool CGProgress::cbSpeedLimits(int& nDownloadKBps, int& nUploadKBps) {
  nDownloadKBps = m_nDownloadLimit;
  nUploadKBps = m_nUploadLimit;
  return true;
}

}  // namespace ts
