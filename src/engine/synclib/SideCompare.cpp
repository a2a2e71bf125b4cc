/*
 * Brings one side of a sync job to a tree of pairs in which the side's current state can be
 * compared with its stored state. A full analysis scans the side, or copies the stored state when
 * a remote side's stamp is accepted. An incremental one keeps the previous tree, re-reads a state
 * file whose size or time differs, and lets the job feed its reported changes back through
 * BrowseOneItemIncr. The tree, the job's record of state files and the file system's speed flag
 * are shared by these steps, so the order matters: locks, then stored state, then current state,
 * then comparison. Failures come back as false with eErr and sErr.
 */
#include "engine/synclib/SideCompare.h"

#include <ctime>

#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/CLogFile.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsPath.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/FolderScan.h"
#include "engine/synclib/ProgressLog.h"
#include "engine/synclib/SideConnect.h"
#include "engine/synclib/StateRead.h"

namespace ts {

namespace {

constexpr const char16_t* kStateFileV4 = u"/_tsdata_/_file_state_v4._ts";
constexpr int kStampReadLimit = 2048;

CVelString SideName(int nSide) { return VelLoadString(nSide == 0 ? 10493 : 10494); }

// Processor time of the process, not elapsed time, so waiting on a disk or a server hardly counts.
// Multiplying before dividing keeps the milliseconds: with 1000000 clocks per second, 2500000
// clocks give 2500, where dividing first would give 2000.
int64_t CpuMs(std::clock_t from) { return static_cast<int64_t>(std::clock() - from) * 1000 / CLOCKS_PER_SEC; }

// The side's file system; without one the caller fails with this error.
TsFileSys* MountedFs(CSyncJob* pJob, int nSide, VelTErr& eErr, CVelString& sErr) {
  eErr = VelTErr_None;
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs) {
    eErr = VelTErr_General;
    sErr = u"no file system mounted";
  }
  return pFs;
}

// Reads the root's state file; a failure without an error kind is a job-log warning.
bool ReadRootState(CSyncJob* pJob, int nSide, int nLogId, bool& bRead, VelTErr& eErr, CVelString& sErr) {
  VelTErr eRead;
  CVelString sReadErr;
  bRead = TsReadStateFile(CVelString(), pJob, nSide, nullptr, eRead, sReadErr);
  if (bRead) return true;
  if (eRead != VelTErr_None) {
    eErr = eRead;
    sErr = sReadErr;
    return false;
  }
  // Still returns true here: the caller has to look at bRead to tell a state that was read from
  // one that was merely not available.
  pJob->fwLog(2, nLogId, sReadErr + u"\n");
  return true;
}

// An incremental analysis starts from the previous one's tree: the side's requests and
// the decisions that both sides' comparisons feed are made afresh.
void ForgetSideDecisions(CPairNode* pNode, int nSide) {
  CSyncPairAndAction& d = pNode->GetData();
  d.m_bRequestNewGen[nSide] = d.m_bChangedSinceSync[nSide] = 0;
  d.New(nSide).SetTimeShiftCode(0);
  d.m_nSysAction = EA_NO_COPY;
  d.m_sMoveOtherPath.Empty();
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) ForgetSideDecisions(it.GetNode(), nSide);
}

// Clears just the stored half of the subtree, with its generations and digests; the current states
// stay. Without this, an item missing from the newly read state file would keep the stored state
// of the older one.
void ForgetStoredSide(CPairNode* pNode, int nSide) {
  pNode->GetData().Old(nSide) = CFileState();
  pNode->GetData().m_gens[nSide] = CGenList();
  // The digest array is optional on a node, hence the null check; when present it is indexed by
  // side.
  if (pNode->GetData().m_pStoredMd5) pNode->GetData().m_pStoredMd5[nSide] = CStoredDigest();
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) ForgetStoredSide(it.GetNode(), nSide);
}

// Size and time of the side's root state file now; bExists false when there is none.
bool StateFileNow(CSyncJob* pJob, int nSide, TsFileInfo& info, bool& bExists, CVelString& sShown, VelTErr& eErr,
                  CVelString& sErr) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  // A read-only side has its state file in the local mirror state folder, so that copy is looked
  // at and the side itself is not asked.
  if (pJob->IsReadOnlySide(nSide)) {
    sShown = pJob->m_sMirrorStateFolder[nSide] + u"/_file_state_v4._ts";
    VelTErr e;
    CVelString s;
    bExists = TsCheckStateFilePath(sShown, info, e, s);
    return true;
  }
  sShown = pFs->GetResolvedURL(kStateFileV4);
  bool bNotFound = false;
  if (!pFs->GetInfo(kStateFileV4, info, bNotFound, eErr, sErr)) return false;
  bExists = !bNotFound;
  return true;
}

bool CompareSide(CPairNode* pRoot, CSyncJob* pJob, int nSide, VelTErr& eErr, CVelString& sErr, int64_t* pnMs) {
  pJob->AnalyzeProgress(99, VelLoadString1(10533, SideName(nSide)), false);
  const std::clock_t c0 = std::clock();
  DiffBetweenFolderStates(pRoot, pJob, nSide);
  if (pnMs) *pnMs = CpuMs(c0);
  // Despite its name, ShouldStopPause returns true when the analysis may go on; false ends the
  // side with the error it filled in.
  return pJob->ShouldStopPause(eErr, sErr);
}

}  // namespace

CVelString TsFileChangeKindName(int32_t nKind) {
  static const char16_t* const kNames[] = {u"Created", u"Deleted",          u"Modified",       u"MovedFrom",
                                           u"MovedTo", u"DeepFolderChange", u"ChangeInFolder", u"Metadata",
                                           u"Unknown", u"Overflow"};
  // The names are indexed by the values of ETsFileChangeKind, so a new kind needs its name at the
  // same position and this upper bound moved. For example 7 gives "Metadata", while 10 or -1 gives
  // "Invalid".
  if (nKind < 0 || nKind > TsChange_Overflow) return u"Invalid";
  return kNames[nKind];
}

void TsCopyOldStateToNewState(CPairNode* pNode, CSyncJob* pJob, int nSide) {
  CSyncPairAndAction& d = pNode->GetData();
  // The root has no parent and is left as it is; the copying starts with its children.
  if (pNode->GetParent()) {
    d.New(nSide) = d.Old(nSide);
    CVelString sReason;
    // The filter may have changed since the state was stored, so each existing item is tested
    // again. An item already excluded keeps its first reason, and no exclusion is lifted here.
    if (d.Old(nSide).DoesExist() && !d.m_bExcluded &&
        pJob->EffectiveFilter().IsExcluded(pNode->GetRelPath(), false, d.Old(nSide), CFileState(), sReason)) {
      d.m_bExcluded = true;
      d.m_sReason = sReason;
    }
  }
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsCopyOldStateToNewState(it.GetNode(), pJob, nSide);
}

// Every failure is answered with false and its error text stays local, so a stamp that cannot be
// read costs a full scan and does not fail the analysis. sStamp is written only on acceptance.
bool TsFastPreAnalyzeAccepts(CSyncJob* pJob, int nSide, CVelString& sStamp) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  VelTErr eErr;
  CVelString sErr;
  TsFileInfo info;
  bool bNotFound = false;
  // A stamp of the older layout means an older engine synced last: its state cannot be
  // trusted without a scan.
  if (!pFs->GetInfo(u"/_tsdata_/_insync.tsl", info, bNotFound, eErr, sErr)) return false;
  if (!bNotFound && !info.IsFolder()) return false;
  const CVelString sLocal = pJob->m_sMirrorStateFolder[nSide] + u"/_insync_v4.tsl";
  int64_t nSize = 0;
  if (!pFs->DownloadFile(u"/_tsdata_/_insync_v4.tsl", sLocal, nSize, eErr, sErr)) {
    VelTrace(u"TsFastPreAnalyzeAccepts: no stamp: %s\n", sErr.GetString());
    // A failed download may have left a partial file behind.
    TsDeleteFileDontCare(sLocal);
    return false;
  }
  CVelStringA content;
  const bool bRead = TsReadFileIntoString(sLocal, kStampReadLimit, content, eErr, sErr);
  TsDeleteFileDontCare(sLocal);
  if (!bRead) return false;
  CVelString sText = RfUtf8ToUnicodeStr(content.GetString());
  const int iLf = sText.Find(u'\n');
  // Keeps the first line: "By: x at: y\nurl" becomes "By: x at: y". Without a line feed Find gives
  // -1 and the whole text stays; a leading line feed is not cut, and such text fails the prefix
  // test below.
  if (iLf > 0) sText.Truncate(iLf);
  if (sText.Find(u"By: ") != 0) return false;
  sStamp = sText;
  return true;
}

bool TsCompareCurrentAndStoredState(CSyncJob* pJob, int nSide, bool bFull, bool bCheckLocks, VelTErr& eErr,
                                    CVelString& sErr) {
  TsFileSys* pFs = MountedFs(pJob, nSide, eErr, sErr);
  if (!pFs) return false;
  CSyncPairsAndActions& tree = pJob->GetTreeWrite();
  const CVelString sSide = SideName(nSide);

  if (!bFull) {
    // Comes before the state file is looked at, so a side held by another job's lock fails or
    // waits first. For an automatic start of kind 2 this call also takes the lock.
    if (bCheckLocks && !TsCheckSetLockFilesAnalyze(CVelString(), pJob, nSide, eErr, sErr)) return false;
    TsFileInfo now;
    bool bExists = false;
    CVelString sShown;
    if (!StateFileNow(pJob, nSide, now, bExists, sShown, eErr, sErr)) return false;
    auto& known = pJob->StateFileInfo(nSide);
    const auto it = known.find(CVelString());
    // Four cases: present but unrecorded is a change, present with the recorded size and time is
    // not, absent though recorded is a change, absent and unrecorded is not.
    const bool bChanged = bExists ? (it == known.end() || !it->second.SameSizeAndTime(now)) : it != known.end();
    ForgetSideDecisions(&tree, nSide);
    if (bChanged) {
      pJob->fwLog(2, 3480, sSide + u": State File has changed, so re-read it: " + sShown + u"\n");
      ForgetStoredSide(&tree, nSide);
      // Dropped before the re-read, so that the old size and time cannot outlive the stored state
      // they belonged to.
      known.erase(CVelString());
      bool bRead = false;
      if (!ReadRootState(pJob, nSide, 3481, bRead, eErr, sErr)) return false;
    }
    if (!pJob->IncrementalAnalyzeItems(nSide, &tree, eErr, sErr)) return false;
    if (!CompareSide(&tree, pJob, nSide, eErr, sErr, nullptr)) return false;
    pJob->AnalyzeProgress(100, u" ", false);
    return true;
  }

  if (!pJob->FullAnalyzePre(nSide, eErr, sErr)) return false;
  bool bFast = false;
  // Only remote sides try the stamp. The speed flag is raised before the stamp is fetched and must
  // be lowered again whenever the side ends up being scanned: here on refusal, and below when the
  // root state is missing.
  if (pJob->Opt().m_bFastPreAnalyze && !pFs->GetBool(kTsPropLocal)) {
    pFs->m_bDoItFaster = true;
    CVelString sStamp;
    bFast = TsFastPreAnalyzeAccepts(pJob, nSide, sStamp);
    if (bFast)
      pJob->fwLog(0, 3482,
                  sSide + u": Fast Pre-Analyze detected no changes on server, so skip Full Analyze: " + sStamp + u"\n");
    else
      pFs->m_bDoItFaster = false;
  }

  pJob->m_nInclFolders = pJob->m_nInclFiles = pJob->m_nExclFolders = pJob->m_nExclFiles = 0;
  int64_t nScanMs = 0;
  // Runs at most twice. A scanning pass always leaves the loop; a fast pass leaves it only if the
  // root state was read, and otherwise clears bFast and goes round once more to scan.
  for (;;) {
    int nStatesRead = 0;
    bool bRootRead = false;
    if (!bFast) {
      // The side's values are reset throughout the tree first, because the scan writes into nodes
      // that may already exist.
      TsDoFullNodeInit(&tree, nSide, true);
      tree.InitRoot();
      pJob->m_nScanFolders = pJob->m_nScanExpected = 0;
      CScanArgs args;
      args.bReadNew = true;
      args.bCheckLocks = bCheckLocks;
      args.pnStatesRead = &nStatesRead;
      args.pbRootStateRead = &bRootRead;
      std::unique_ptr<CListingAhead> pAhead;
      if (pFs->CanListAhead()) pAhead = std::make_unique<CListingAhead>(pFs);
      // args only borrows the pointer; pAhead owns the object and has to live until
      // TsBuildFileState returns.
      args.pAhead = pAhead.get();
      const std::clock_t c0 = std::clock();
      if (!TsBuildFileState(CVelString(), pJob, nSide, args, false, 0, eErr, sErr)) return false;
      nScanMs = CpuMs(c0);
    } else {
      pJob->fwLog(2, 3483, sSide + u": Do not scan this side due to Fast Pre Analyze\n");
      // The scan is handed bCheckLocks and reports the root state through args; with no scan, both
      // steps have to be done here, the lock check first.
      if (bCheckLocks && !TsCheckSetLockFilesAnalyze(CVelString(), pJob, nSide, eErr, sErr)) return false;
      if (!ReadRootState(pJob, nSide, 3484, bRootRead, eErr, sErr)) return false;
      if (bRootRead) nStatesRead = 1;
    }
    // Tested apart from bRootRead: after a scan the count can call for filtering even where the
    // root itself had no state.
    if (nStatesRead > 0) {
      pJob->AnalyzeProgress(99, u"Filtering", false);
      if (!bFast) {
        TsFilterOutOldStateItems(&tree, pJob, nSide);
        CDoPropagateExclusionsDown(&tree);
      } else {
        TsCopyOldStateToNewState(&tree, pJob, nSide);
      }
      if (!pJob->ShouldStopPause(eErr, sErr)) return false;
    }
    if (bRootRead) break;
    if (!bFast) {
      const CVelString sLine = VelLoadString1(10529, sSide);
      pJob->fwLog(2, 3485, sLine + u"\n");
      pJob->AnalyzeProgress(99, sLine, false);
      break;
    }
    pJob->fwLog(2, 3486, sSide + u": Scan this destination side, as there is no state file\n");
    bFast = false;
    pFs->m_bDoItFaster = false;
  }

  // A side taken over by the fast pre-analysis skips this block, since its current state is a copy
  // of the stored one. A fast start that fell back to scanning has bFast cleared and does come
  // through here.
  if (!bFast) {
    TsApplyProgressLog(pJob, &tree, nSide);
    int64_t nCompareMs = 0;
    if (!CompareSide(&tree, pJob, nSide, eErr, sErr, &nCompareMs)) return false;
    auto num = [](int n) {
      CVelString s;
      s.Format(u"%d", n);
      return s;
    };
    CVelString sLine = VelLoadString5(10592, sSide, num(pJob->m_nInclFiles), num(pJob->m_nExclFiles),
                                      num(pJob->m_nInclFolders), num(pJob->m_nExclFolders));
    if (g_nLogLevel >= 3) {
      const int nItems = pJob->m_nInclFiles + pJob->m_nExclFiles + pJob->m_nInclFolders + pJob->m_nExclFolders;
      // Items per second of processor time: 500 items in 250 ms give 2000. A scan too short to
      // measure has 0 ms, and the fixed figure avoids dividing by zero.
      const int nRate = nScanMs > 0 ? static_cast<int>(static_cast<int64_t>(nItems) * 1000 / nScanMs) : 100000;
      sLine.AppendFormat(u" Times (s): Folder Scan: %.3f (%d f/s), Compare: %.3f", static_cast<double>(nScanMs) / 1000,
                         nRate, static_cast<double>(nCompareMs) / 1000);
    }
    sLine += u" ";
    sLine += pJob->m_sVolumeText[nSide];
    pJob->fwLog(2, 3487, sLine + u"\n");
  }
  pJob->AnalyzeProgress(100, u" ", false);
  return true;
}

// Gives every node of the subtree a blank current state that keeps only the folder flag. The nodes
// and their stored states remain, so the comparison still has something to set the absence
// against.
void TsMarkInternalDeleted(CPairNode* pNode, int nSide) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsMarkInternalDeleted(it.GetNode(), nSide);
  VelTrace(u"TsMarkInternalDeleted: %s\n", pNode->GetRelPath().GetString());
  CFileState st;
  st.m_bFolder = pNode->IsTreeFolder();
  pNode->GetData().New(nSide) = st;
  pNode->GetData().m_nState = ESS_ANALYZED_OK;
}

bool BrowseOneItemIncr(const CVelString& sPathIn, CSyncJob* pJob, int nSide, CPairNode* pRoot, VelTErr& eErr,
                       CVelString& sErr) {
  // Monitor paths may come without the leading slash: "a/b" becomes "/a/b". Only the empty path
  // means the root.
  const CVelString sPath = sPathIn.IsEmpty() || sPathIn[0] == u'/' ? sPathIn : u"/" + sPathIn;
  VelTrace(u"CSyncJob::BrowseOneItemIncr: nSide=%d sPath=%s\n", nSide, sPath.GetString());
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (sPath.IsEmpty()) {
    // The root itself: list it again as a whole.
    for (CPairIter it(pRoot); it.HasCurrent(); it.Next()) TsDoFullNodeInit(it.GetNode(), nSide, true);
    CScanArgs args;
    args.bReadNew = false;
    return TsBuildFileState(CVelString(), pJob, nSide, args, false, 0, eErr, sErr);
  }
  TsFileInfo info;
  bool bNotFound = false;
  CVelString sInfoErr;
  std::vector<CPairNode*> queue;
  CPairNode* pNode = nullptr;
  if (!pFs->GetInfo(sPath, info, bNotFound, eErr, sInfoErr)) {
    // The item enters the tree as unreadable, an error item of this analysis.
    info = TsFileInfo();
    info.m_sName = TsGetFileName(sPath);
    info.m_dwAttr = VelAttr_Invalid;
    if (!BfsAddFolder(sPath, info, pJob, nSide, false, false, queue, &pNode, eErr, sErr)) {
      pJob->fwLog(1, 1530, sErr + u"\n");
      return false;
    }
    if (pNode) {
      pNode->GetData().m_nState = ESS_ANALYZED_ERR;
      pNode->GetData().m_sReason = sInfoErr;
    }
    // The failure now lives on the node as its state and reason. Returning true with a cleared
    // error lets one unreadable item pass without ending the whole analysis.
    eErr = VelTErr_None;
    return true;
  }
  if (bNotFound) {
    // An item the tree never knew leaves nothing to mark.
    CVelString sNodeErr;
    // The tree is searched with the NFC form, so a name reported with a separate combining accent
    // still finds its node; the file system is asked with the path as it was reported.
    pNode = pRoot->LookupCS(RfNormalizeNFC(sPath), false, nullptr, sNodeErr);
    if (pNode) TsMarkInternalDeleted(pNode, nSide);
    return true;
  }
  info.m_sName = TsGetFileName(sPath);
  const int iSlash = sPath.ReverseFind(u'/');
  CVelString sNodeErr;
  CPairNode* pParent =
      iSlash <= 0 ? pRoot : pRoot->LookupCS(RfNormalizeNFC(sPath.Left(iSlash)), false, nullptr, sNodeErr);
  const bool bUnderExcluded = pParent && pParent != pRoot && IsExcludedByParent(pParent);
  if (!BfsAddFolder(sPath, info, pJob, nSide, false, bUnderExcluded, queue, &pNode, eErr, sErr)) {
    pJob->fwLog(1, 1563, sErr + u"\n");
    return false;
  }
  if (!pNode || !pNode->GetData().New(nSide).IsFolder()) return true;
  VelTrace(u"Change: Scan new folder: %s\n", pFs->GetResolvedURL(sPath).GetString());
  // The folder is listed again: what vanished from it must not keep its old current state.
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsDoFullNodeInit(it.GetNode(), nSide, true);
  CScanArgs args;
  args.bReadNew = false;
  // The folder's own exclusion and depth are passed on, so its content is scanned as it would be
  // when reached from above.
  return TsBuildFileState(sPath, pJob, nSide, args, pNode->GetData().m_bExcluded, pNode->GetDepthBelow(nullptr), eErr,
                          sErr);
}

bool TsIncrementalAnalyzeChanges(CSyncJob* pJob, int nSide, CPairNode* pRoot, const CFileChangeTable& changes,
                                 VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = MountedFs(pJob, nSide, eErr, sErr);
  if (!pFs) return false;
  for (VelPosition pos = changes.GetStartPosition(); pos;) {
    const auto* pPair = changes.GetNext(pos);
    const TsFileChange& c = pPair->m_value;
    VelTrace(u"IncrementalAnalyzeItems: update from monitor changes: t=%s path=%s\n",
             TsFileChangeKindName(c.m_nKind).GetString(), c.m_sPath.GetString());
    pJob->fwLog(2, 1395, u"Change in: " + pFs->GetResolvedURL(c.m_sPath) + u"\n");
    bool ok = true;
    switch (c.m_nKind) {
      case TsChange_Metadata: break;
      case TsChange_ChangeInFolder:
      case TsChange_Unknown: {
        CPairNode* pNode = pRoot;
        CVelString sNodeErr;
        if (!c.m_sPath.IsEmpty() && c.m_sPath != u"/")
          pNode = pRoot->LookupCS(RfNormalizeNFC(c.m_sPath), true, nullptr, sNodeErr);
        if (!pNode) {
          eErr = VelTErr_General;
          sErr = u"Bad change-unknown path: " + c.m_sPath;
          return false;
        }
        TsDoFullNodeInit(pNode, nSide, true);
        VelTrace(u"IncrementalAnalyzeItems: re-scan unknown change folder: %s\n", c.m_sPath.GetString());
        // BrowseOneItemIncr knows the root only as the empty path, so "/" is translated first.
        ok = BrowseOneItemIncr(c.m_sPath == u"/" ? CVelString() : c.m_sPath, pJob, nSide, pRoot, eErr, sErr);
        break;
      }
      // The kind only says that the path needs a look; what enters the tree is what the file
      // system reports now. A path reported as deleted that exists again is therefore read as
      // existing, and the order of the table's entries does not decide the result.
      case TsChange_Created:
      case TsChange_Deleted:
      case TsChange_Modified:
      case TsChange_MovedFrom:
      case TsChange_MovedTo:
      case TsChange_DeepFolderChange:
        VelTrace(u"CompareCurrentAndStoredState: scan one item: %s\n", c.m_sPath.GetString());
        ok = BrowseOneItemIncr(c.m_sPath, pJob, nSide, pRoot, eErr, sErr);
        break;
      default:
        // The monitor lost changes: only a full analysis knows the side again.
        eErr = VelTErr_General;
        sErr = u"The file monitor lost track of changes (" + TsFileChangeKindName(c.m_nKind) +
               u"), a full analysis is needed";
        return false;
    }
    // Changes handled before the failure stay applied, so after false the tree is only partly
    // updated.
    if (!ok) return false;
  }
  VelTrace(u"IncrementalAnalyzeItems: ret OK\n");
  return true;
}

}  // namespace ts
