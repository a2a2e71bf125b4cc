#include "engine/api/SyncJobFromList.h"

#include "engine/synclib/SideCompare.h"

#include "engine/base/VelTrace.h"
#include "engine/fs/OrvaneFS.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/TsInotifyMonitor.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/synclib/FolderScan.h"

namespace ts {

namespace {

const char16_t* ChangeKindName(int32_t n) {
  static const char16_t* const kNames[] = {u"Created", u"Deleted",          u"Modified",       u"MovedFrom",
                                           u"MovedTo", u"DeepFolderChange", u"ChangeInFolder", u"Metadata",
                                           u"Unknown", u"Overflow"};
  return n >= 0 && n <= kTsChangeOverflow ? kNames[n] : u"?";
}

// Relative paths of changes always begin with "/".
CVelString RootedPath(const CVelString& s) { return s.IsEmpty() || s[0] == u'/' ? s : u"/" + s; }

void ResetNodeDecisions(CPairNode* pNode) {
  CSyncPairAndAction& d = pNode->GetData();
  d.m_nSysAction = EA_NO_COPY;
  d.m_nUserAction = EA_USESYSTEM;
  if (d.m_nState != ESS_ANALYZED_ERR) d.m_nState = ESS_ANALYZED_OK;
  d.m_bModifiedParent = d.m_bConflictResolved = d.m_bPendingDelete = d.m_bSkipOnce = false;
  d.m_sReason.Empty();
  d.m_sMoveOtherPath.Empty();
  d.m_bRequestNewGen[0] = d.m_bRequestNewGen[1] = 0;
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) ResetNodeDecisions(it.GetNode());
}

}  // namespace

CVelString TsFileChangeToStr(const TsFileChange& c) {
  CVelString s;
  s.Format(u"t=%s path=%s", ChangeKindName(c.m_nKind), c.m_sPath.GetString());
  return s;
}

// ---- the monitor thread ----

int CFileSysMonitor::Run() {
  VelTrace(u"+++ CFileSysMonitor::Run: start thread\n");
  MonitorLoop();
  VelTrace(u"--- CFileSysMonitor::Run: finish thread\n");
  return 0;
}

void CFileSysMonitor::MonitorLoop() {
  VelTrace(u"CFileSysMonitor::MonitorLoop: +++\n");
  CSyncJobFromList* pJob = m_pJob;
  VelTErr eErr = VelTErr_None;
  CVelString sErr;
  const CVelString sUrl = m_conn.m_sUrl;
  auto log = [&](const CVelString& s) { pJob->MonitorLog(s); };
  {
    std::lock_guard<std::mutex> lock(m_csFs);
    m_pFS = TsCreateFileSysForUrl(sUrl);
  }
  if (!m_pFS) {
    m_sEndReason = u"FileMonitor: no file system for " + sUrl;
    VelTrace(u"CFileSysMonitor::MonitorLoop: err=%s\n", m_sEndReason.GetString());
    m_bBusy = false;
    pJob->NotifyChange();
    return;
  }
  bool bLoop = false;
  if (!m_pFS->GetBool(kTsPropMonitor)) {
    eErr = VelTErr_General;
    sErr = u"FileMonitor: not monitoring file system: " + sUrl;
  } else {
    // A cloud side whose item cache is still empty loads it through this connection,
    // after subscribing, so that no change between the load and the watch is lost.
    if (OrvaneFS* pCloud = dynamic_cast<OrvaneFS*>(m_pFS.get())) {
      std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
      pCloud->m_bLoadingConnection = g_OrvaneFileList.IsEmpty() && !g_OrvaneFileList.IsLoading();
    }
    TsFileInfo info;
    bool bNotFound = false;
    CVelString sDriverErr;
    if (!m_pFS->ConnectFS(m_conn, pJob->GetProgress(), eErr, sDriverErr)) {
      sErr = u"FileMonitor: cannot connect " + sUrl + u": " + sDriverErr;
    } else if (!m_pFS->GetInfo(CVelString(), info, bNotFound, eErr, sDriverErr)) {
      sErr = u"FileMonitor: Folder to monitor cannot be found: " + sUrl + u": " + sDriverErr;
    } else if (bNotFound) {
      eErr = VelTErr_General;
      sErr = u"FileMonitor: Folder to monitor does not exist: " + sUrl;
    } else if (!m_pFS->StartMonitoring(CVelString(), eErr, sDriverErr)) {
      sErr = u"Cannot start file monitoring: " + sDriverErr;
    } else {
      m_bWatching = true;
      pJob->m_bMonitoringActive = true;
      pJob->m_bFullAnalysis = true;
      log(u"On File Change Monitoring started on " + sUrl + u"\n");
      bLoop = true;
    }
  }
  m_bBusy = false;
  pJob->NotifyChange();
  if (bLoop) {
    // A local side is asked every turn; a remote one every 10th (its poll is held).
    const bool bLocal = m_pFS->GetBool(kTsPropLocal);
    const bool bHeldPoll = dynamic_cast<OrvaneFS*>(m_pFS.get()) != nullptr;
    sErr = u"Was asked to stop";
    for (int nTurn = 0; !pJob->m_bStopMonitors; ++nTurn) {
      if (m_bDisconnectSignalled.exchange(false)) {
        eErr = VelTErr_General;
        sErr = u"Device signaled disconnect";
        break;
      }
      if (!bHeldPoll) pJob->WaitForChange(TsGetWaitSecondMs(), pJob->m_bStopMonitors);
      if (pJob->m_bStopMonitors) break;
      if (!bLocal && !bHeldPoll && nTurn % 10 != 0) continue;
      int nAdded = 0;
      VelTErr ePoll = VelTErr_None;
      CVelString sPoll;
      if (!pJob->AddToChangedItems(m_nSide, m_pFS.get(), nAdded, ePoll, sPoll)) {
        if (pJob->m_bStopMonitors) break;
        log(u"getting new changes: " + sPoll + u"\n");
        m_bDisconnectSignalled = true;
      }
      if (nAdded > 0) pJob->NotifyChange();
    }
  }
  if (m_bWatching) {
    log(u"File Monitoring stopped on: " + (m_pFS->IsConnected() ? m_pFS->GetResolvedURL(CVelString()) : sUrl) + u"\n");
    m_bWatching = false;
    VelTErr e;
    CVelString s;
    m_pFS->StopMonitoring(e, s);
  }
  m_pFS->Disconnect();
  {
    std::lock_guard<std::mutex> lock(m_csFs);
    m_pFS.reset();
  }
  pJob->EmptyChangedAccumulated(0);
  pJob->EmptyChangedAccumulated(1);
  pJob->m_bStopMonitors = true;
  m_sEndReason = sErr;
  VelTrace(u"CFileSysMonitor::MonitorLoop: ret err=%s\n", sErr.GetString());
  log(u"File Monitoring has stopped: " + sErr + u"\n");
  pJob->NotifyChange();
  VelTrace(u"CFileSysMonitor::MonitorLoop: ---: ret\n");
}

// ---- the job ----

CSyncJobFromList::CSyncJobFromList() {
  for (int i = 0; i < 2; ++i) {
    m_FSmonitors[i].m_pJob = this;
    m_FSmonitors[i].m_nSide = i;
  }
}

CSyncJobFromList::~CSyncJobFromList() { CSyncJobFromList::ReleaseJob(); }

void CSyncJobFromList::ReleaseJob() {
  WaitMonitorToFinish();
  CSyncJob::ReleaseJob();
}

void CSyncJobFromList::SetName(const CVelString& sName) {
  const CVelString sOld = Opt().m_sName;
  CSyncJob::SetName(sName);
  m_listeners.Fire(&ISyncJobListener::OnJobRenamed, sName, sOld);
}

bool CSyncJobFromList::ResetTree() {
  VelTrace(u"+++CSyncJobFromList::::ResetTree\n");
  EmptyChangedToAnalyze(0);
  EmptyChangedToAnalyze(1);
  m_bFullAnalysis = true;
  return CSyncJob::ResetTree();
}

bool CSyncJobFromList::FullAnalyzePre(int nSide, VelTErr&, CVelString&) {
  // A full scan sees everything the collected changes would have told; a failed analysis
  // resets the tree, which asks for a full one again.
  EmptyChangedToAnalyze(nSide);
  m_bFullAnalysis = false;
  return true;
}

void CSyncJobFromList::AnnounceStateGui(int nState, int nResult) {
  VelTrace(u"CSyncJobFromList::AnnounceStateGui: new_state=%d new_result=%d\n", nState, nResult);
  if (nState == m_nAnnouncedState && nResult == m_nAnnouncedResult) return;
  // The run may have taken the pair on already (its end); only a change is checked.
  if (nState != m_state || nResult != m_result) CheckStateChange(nState, nResult);
  m_nAnnouncedState = nState;
  m_nAnnouncedResult = nResult;
  m_state = nState;
  m_result = nResult;
  m_listeners.Fire(&ISyncJobListener::OnJobState, static_cast<CSyncJob*>(this));
}

bool CSyncJobFromList::SetProgress(CbJobProgress* pProgress) {
  CSyncJob::SetProgress(pProgress);
  // Monitor file systems belong to their threads; they take the interface at connection.
  return true;
}

void CSyncJobFromList::EmptyChangedAccumulated(int nSide) {
  std::lock_guard<std::mutex> lock(m_csChanges[nSide]);
  if (m_changesAccumulated[nSide].empty()) return;
  VelTrace(u"EmptyChangedAccumulated: job=%s [%d] nChanges=%d\n", Opt().m_sName.GetString(), nSide,
           static_cast<int>(m_changesAccumulated[nSide].size()));
  m_changesAccumulated[nSide].clear();
  m_nChangesFileMonAccd[nSide] = 0;
}

void CSyncJobFromList::EmptyChangedToAnalyze(int nSide) {
  if (m_changesToAnalyze[nSide].empty()) return;
  VelTrace(u"EmptyChangedToAnalyze: job=%s [%d] nChanges=%d\n", Opt().m_sName.GetString(), nSide,
           static_cast<int>(m_changesToAnalyze[nSide].size()));
  m_changesToAnalyze[nSide].clear();
}

bool CSyncJobFromList::IsIgnoredChange(const CVelString& sRelPath, CVelString& sWhy) const {
  int iPos = 0;
  for (CVelString sPart = sRelPath.Tokenize(u"/", iPos); !sPart.IsEmpty(); sPart = sRelPath.Tokenize(u"/", iPos)) {
    if (sPart.EqualsNoCase(u"_tsdata_")) {
      sWhy = u"_tsdata_";
      return true;
    }
    if (sPart.GetLength() >= 7 && sPart.Right(7).EqualsNoCase(u"._tstmp")) {
      sWhy = u"temp";
      return true;
    }
  }
  CFileState st;
  st.SetPresent(false);
  return Opt().m_Filter.IsExcluded(RootedPath(sRelPath), false, st, st, sWhy);
}

bool CSyncJobFromList::AddToChangedItems(int nSide, TsFileSys* pFs, int& nAdded, VelTErr& eErr, CVelString& sErr) {
  nAdded = 0;
  if (m_FSmonitors[nSide].m_bNotMonitoring) {
    VelTrace(u"CSyncJob::AddToChangedItems: not monitoring nSide=%d\n", nSide);
    return true;
  }
  if (!pFs) {
    VelTrace(u"CSyncJob::AddToChangedItems: err=%s\n", u"not monitoring Null FS");
    return true;
  }
  CVelList<TsFileChange> changes(10);
  if (!pFs->GetChangedItems(changes, eErr, sErr)) return false;
  const CVelString& sJob = Opt().m_sName;
  if (changes.GetCount() == 0)
    VelTrace(u"CSyncJob::AddToChangedItems: job=%s nSide=%d not-changed-at-all\n", sJob.GetString(), nSide);
  for (VelPosition pos = changes.GetHeadPosition(); pos;) {
    TsFileChange c = changes.GetNext(pos);
    c.m_sPath = RootedPath(c.m_sPath);
    VelTrace(u"AddToChangedItems: job=%s nSide=%d: raw change: %s\n", sJob.GetString(), nSide,
             TsFileChangeToStr(c).GetString());
    CVelString sWhy;
    // Overflow and unknown changes name no single item: they are never filtered.
    if (c.m_nKind != kTsChangeOverflow && c.m_nKind != kTsChangeUnknown && !c.m_sPath.IsEmpty() &&
        IsIgnoredChange(c.m_sPath, sWhy)) {
      VelTrace(u"AddToChangedItems: excluded (%s): sRelPath=%s\n", sWhy.GetString(), c.m_sPath.GetString());
      continue;
    }
    CVelString sLine;
    sLine.Format(u"Change detected [%d]: ", nSide);
    MonitorLog(sLine + TsFileChangeToStr(c) + u"\n");
    {
      std::lock_guard<std::mutex> lock(m_csChanges[nSide]);
      m_changesAccumulated[nSide][c.m_sPath] = c;
      ++m_nChangesFileMonAccd[nSide];
      m_lastChange[nSide] = std::chrono::steady_clock::now();
    }
    ++nAdded;
  }
  VelTrace(u"CSyncJob::AddToChangedItems: job=%s nSide=%d nChangesAdded=%d\n", sJob.GetString(), nSide, nAdded);
  return true;
}

int CSyncJobFromList::AccumulatedCount(std::chrono::steady_clock::time_point* pLast) {
  int n = 0;
  std::chrono::steady_clock::time_point last{};
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<std::mutex> lock(m_csChanges[i]);
    n += static_cast<int>(m_changesAccumulated[i].size());
    if (!m_changesAccumulated[i].empty() && m_lastChange[i] > last) last = m_lastChange[i];
  }
  if (pLast) *pLast = last;
  return n;
}

bool CSyncJobFromList::TakeChangesToAnalyze() {
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<std::mutex> lock(m_csChanges[i]);
    for (const auto& [sPath, c] : m_changesAccumulated[i]) {
      const bool bKnown = c.m_nKind >= kTsChangeCreated && c.m_nKind <= kTsChangeMetadata;
      if (!bKnown) m_bFullAnalysis = true;  // nothing tells which items changed
      m_changesToAnalyze[i][sPath] = c;
    }
    m_changesAccumulated[i].clear();
    m_nChangesFileMonAccd[i] = 0;
  }
  return !m_bFullAnalysis;
}

void CSyncJobFromList::NotifyChange() {
  {
    std::lock_guard<std::mutex> lock(m_csWake);
    ++m_nWakeCount;
  }
  m_wake.notify_all();
}

void CSyncJobFromList::WaitForChange(int nMs, const std::atomic<bool>& bStop) {
  std::unique_lock<std::mutex> lock(m_csWake);
  const uint64_t nSeen = m_nWakeCount;
  m_wake.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_nWakeCount != nSeen || bStop.load(); });
}

bool CSyncJobFromList::StartMonitors(CVelString& sErr) {
  m_bStopMonitors = false;
  bool bAny = false;
  for (int i = 0; i < 2; ++i) {
    CFileSysMonitor& m = m_FSmonitors[i];
    TsFileSys* pDriver = TsFindFileSysForUrl(GetDir(i));
    if (!pDriver || !pDriver->GetBool(kTsPropMonitor)) {
      m.m_bNotMonitoring = true;
      continue;
    }
    m.m_conn = Opt().m_Dir[i];
    m.m_bNotMonitoring = false;
    m.m_bBusy = true;
    m.m_sEndReason.Empty();
    if (!m.Start(sErr)) {
      m.m_bBusy = false;
      return false;
    }
    bAny = true;
  }
  if (!bAny) sErr = u"neither side can be watched for changes";
  return bAny;
}

bool CSyncJobFromList::WaitMonitorsStarted(const std::atomic<bool>& bStop) {
  while (!bStop && (m_FSmonitors[0].m_bBusy || m_FSmonitors[1].m_bBusy)) WaitForChange(TsGetWaitSecondMs(), bStop);
  return m_FSmonitors[0].m_bWatching || m_FSmonitors[1].m_bWatching;
}

void CSyncJobFromList::WaitMonitorToFinish() {
  m_bStopMonitors = true;
  NotifyChange();
  for (CFileSysMonitor& m : m_FSmonitors) {
    // A held poll of the cloud ends at once; asked again until the thread is gone, since
    // a poll that had not begun yet misses the first wake.
    while (m.IsRunning()) {
      {
        std::lock_guard<std::mutex> lock(m.m_csFs);
        if (OrvaneFS* pCloud = dynamic_cast<OrvaneFS*>(m.m_pFS.get())) pCloud->AbortPoll();
      }
      if (m.WaitForThread(20)) break;
    }
    m.StopAndWait();
  }
  m_bMonitoringActive = false;
  FlushMonitorLog();
}

void CSyncJobFromList::MonitorLog(const CVelString& sLine) {
  VelTrace(u"%s", sLine.GetString());
  std::lock_guard<std::mutex> lock(m_csMonitorLog);
  m_monitorLog.push_back(sLine);
}

void CSyncJobFromList::FlushMonitorLog() {
  std::vector<CVelString> lines;
  {
    std::lock_guard<std::mutex> lock(m_csMonitorLog);
    lines.swap(m_monitorLog);
  }
  for (const CVelString& s : lines) fwLog(2, -1, s);
}

void CSyncJobFromList::ResetDecisions() { ResetNodeDecisions(&GetTreeRead()); }

bool CSyncJobFromList::PrepareNextRun(bool bForceFull) {
  FlushMonitorLog();
  const bool bIncremental = TakeChangesToAnalyze() && !bForceFull;
  if (bIncremental) ResetDecisions();
  m_bIncrementalNext = bIncremental;
  return bIncremental;
}

// ---- the incremental analysis ----

bool CSyncJobFromList::IncrementalAnalyzeItems(int nSide, CPairNode* pTree, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = GetFs(nSide);
  CFileChangeTable table;
  for (const auto& [sPath, c] : m_changesToAnalyze[nSide]) {
    fwLog(2, 1395, u"Change in: " + (pFs ? pFs->GetResolvedURL(sPath) : sPath) + u"\n");
    table[sPath] = c;
  }
  const bool bOk = TsIncrementalAnalyzeChanges(this, nSide, pTree, table, eErr, sErr);
  EmptyChangedToAnalyze(nSide);
  return bOk;
}

}  // namespace ts
