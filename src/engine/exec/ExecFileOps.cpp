#include "engine/exec/ExecFileOps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <thread>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/TsFsCopy.h"
#include "engine/fs/TsFsFolderOps.h"
#include "engine/io/TsAtomicWrite.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsPath.h"
#include "engine/io/VelCrypt.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/Generations.h"
#include "engine/synclib/ProgressLog.h"
#include "engine/synclib/StateFile.h"

namespace ts {

namespace {

constexpr uint32_t kAttrUnknown = 0xFFFFFFFFu;
constexpr uint32_t kAttrProtectBits = 0x01 | 0x02 | 0x04;

CVelString ParentOfPath(const CVelString& sPath) {
  const int at = sPath.ReverseFind(u'/');
  return at <= 0 ? CVelString() : sPath.Left(at);
}

CVelString LastOfPath(const CVelString& sPath) { return sPath.Mid(sPath.ReverseFind(u'/') + 1); }

bool AttrKnown(const CFileState& st) { return st.m_nAttributes != kAttrUnknown; }

void StopPoint(TsCopyStep step) { TsStopPoint(kTsCopySteps[static_cast<int>(step)]); }

// The side's spelling of the node's name; empty when it is the node's own.
void SetSideName(CPairNode* pNode, int nSide, const CVelString& sPath) {
  const CVelString sName = LastOfPath(sPath);
  pNode->GetData().New(nSide).m_sItemNameFs = sName == pNode->GetName() ? CVelString() : sName;
}

bool Fail(VelTErr& eErr, CVelString& sErr, int nKind, const CVelString& sText) {
  eErr = nKind;
  sErr = sText;
  return false;
}

// "_2026-1217-190412" from the local time.
CVelString HistoryStamp() {
  const time_t now = time(nullptr);
  struct tm tmLocal {};
  localtime_r(&now, &tmLocal);
  char buf[32];
  strftime(buf, sizeof buf, "_%Y-%m%d-%H%M%S", &tmLocal);
  return RfUtf8ToUnicodeStr(buf);
}

// Whether info, a found item of the side, is still what the analysis saw.
bool InfoAsAnalyzed(TsFileSys* pFs, const TsFileInfo& info, const CFileState& st, bool& bChanged, VelTErr& eErr,
                    CVelString& sErr) {
  bChanged = false;
  if (!TsOfStateKind(info, st)) return Fail(eErr, sErr, 7, u"changed into folder or vice versa. Re-Analyze required");
  if (st.IsFolder()) return true;
  const CStateTime tCur(static_cast<uint32_t>(info.m_nModTime));
  // Exact where the side keeps exact times: an edit within the second is a change too.
  const bool bSameTime = pFs->GetTimeResolutionNs() < 1000000000
                             ? tCur == st.m_ModTime_File &&
                                   TsSameSubSecond(info.m_nModTimeNs >= 0 ? static_cast<uint32_t>(info.m_nModTimeNs)
                                                                          : kTsNsUnknown,
                                                   st.m_nModTimeNs)
                             : TsTimesNearlyEqual(tCur, st.m_ModTime_File);
  if (bSameTime && static_cast<uint64_t>(info.m_n64Size) == st.m_Size.GetValue()) return true;
  bChanged = true;
  return Fail(eErr, sErr, 7, u"has changed since Analyze. Re-Analyze required");
}

// Whether what stands at sPath on the side is still what the analysis saw.
bool SameAsAnalyzed(TsFileSys* pFs, const CVelString& sPath, const CFileState& st, bool& bChanged, TsFileInfo& info,
                    VelTErr& eErr, CVelString& sErr) {
  bChanged = false;
  bool bNotFound = false;
  if (!pFs->GetInfo(sPath, info, bNotFound, eErr, sErr)) {
    sErr = u"status cannot be determined. Re-Analyze required: " + sErr;
    return false;
  }
  if (bNotFound) return Fail(eErr, sErr, 7, u"has disappeared. Re-Analyze required");
  return InfoAsAnalyzed(pFs, info, st, bChanged, eErr, sErr);
}

bool SourceAsItNowIs(CExecRun& run, CPairNode* pNode, int nSrc, const CVelString& sSrc, VelTErr& eErr,
                     CVelString& sErr);

// Before a file is touched: the destination must be as analysed; a changed source is
// copied as it now is.
bool VerifySameness(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, const CVelString& sSrc, const CVelString& sDst,
                    VelTErr& eErr, CVelString& sErr) {
  CSyncPairAndAction& d = pNode->GetData();
  TsFileInfo info;
  bool bChanged = false;
  if (d.New(nDst).IsLive() && !SameAsAnalyzed(run.Fs(nDst), sDst, d.New(nDst), bChanged, info, eErr, sErr)) {
    if (bChanged) return Fail(eErr, sErr, kTsErrChangedMeanwhile, u"Destination file changed since Analyze: not copied");
    sErr = u"Destination file " + sErr;
    return false;
  }
  return SourceAsItNowIs(run, pNode, nSrc, sSrc, eErr, sErr);
}

// The source's state as it now is, for a copy of it to start: a change since the analysis
// is said, and the copy takes the file as it now stands.
bool SourceAsItNowIs(CExecRun& run, CPairNode* pNode, int nSrc, const CVelString& sSrc, VelTErr& eErr,
                     CVelString& sErr) {
  CSyncPairAndAction& d = pNode->GetData();
  TsFileInfo info;
  bool bChanged = false;
  if (SameAsAnalyzed(run.Fs(nSrc), sSrc, d.New(nSrc), bChanged, info, eErr, sErr)) return true;
  if (!bChanged) {
    sErr = u"Source file " + sErr;
    return false;
  }
  CVelString sLine;
  sLine.Format(u"Source file %s has changed since Analyze, but proceed with Sync\n",
               run.Fs(nSrc)->GetResolvedURL(sSrc).GetString());
  run.pJob->fwLog(2, 14179, sLine);
  CFileState& st = d.New(nSrc);
  const CVelString sName = st.m_sItemNameFs;
  st.SetFile(CStateTime(static_cast<uint32_t>(info.m_nModTime)), static_cast<uint32_t>(info.m_n64Size),
             static_cast<uint32_t>(info.m_n64Size >> 32), info.m_dwAttr);
  st.SetTimeNsAndMode(info.m_nModTimeNs, info.m_nMode);
  st.m_sItemNameFs = sName;
  d.m_bRequestNewGen[nSrc] = 1;
  eErr = VelTErr_None;
  sErr.Empty();
  return true;
}

// After the copy: a local source written while it was read gave bytes of no version that
// ever was (the first half of a write in two parts), which must not take a name; what was
// written (sWritten on the destination) goes. A driver of another kind serves one version
// a read. pRead: the source as the copy read it (the same from its open to its last byte),
// which stands for a look at its name: the bytes are those of the version recorded.
constexpr const char16_t* kBeingWritten = u"Source file is being written: not copied; a later run takes it once saved";

// A local source still as analysed, and written by nobody once read: a save that empties
// the file before it writes (in one clock tick, so time and size may still agree) would
// otherwise give every partner its empty or first part as a version.
// pWritten null: what was written stays (the caller reads the source again).
bool SourceKeptWhileCopied(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, const CVelString& sSrc,
                           const CVelString* pWritten, const TsFileInfo* pRead, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pSrc = run.Fs(nSrc);
  if (!pSrc->GetBool(kTsPropLocal)) return true;
  bool bChanged = false;
  TsFileInfo info;
  const CFileState& st = pNode->GetData().New(nSrc);
  const bool bKept = pRead ? InfoAsAnalyzed(pSrc, *pRead, st, bChanged, eErr, sErr)
                           : SameAsAnalyzed(pSrc, sSrc, st, bChanged, info, eErr, sErr);
  const bool bWritten = bKept && TsOpenForWriting(TsToNativePath(pSrc->GetServerPath(sSrc)));
  if (bKept && !bWritten) return true;
  VelTErr eIgnored;
  CVelString sIgnored;
  if (pWritten) run.Fs(nDst)->DeleteFile(*pWritten, eIgnored, sIgnored);
  if (bWritten) return Fail(eErr, sErr, kTsErrChangedMeanwhile, kBeingWritten);
  sErr = u"Source file changed while it was copied: not copied. Re-Analyze required";
  return false;
}

// Whether a folder on sPath's way is a link: the scan reads nothing beyond one, so an
// item under a folder turned into a link is gone as itself (the look there is refused).
bool UnderALink(TsFileSys* pFs, const CVelString& sPath) {
  CVelString s = sPath;
  for (int i = s.ReverseFind(u'/'); i > 0; i = s.ReverseFind(u'/')) {
    s.Truncate(i);
    TsFileInfo info;
    bool bNotFound = false;
    VelTErr eIgnored;
    CVelString sIgnored;
    if (pFs->GetInfo(s, info, bNotFound, eIgnored, sIgnored) && !bNotFound && info.IsKnown() &&
        (info.m_dwAttr & VelAttr_ReparsePoint) != 0)
      return true;
  }
  return false;
}

// With the re-check option, whether the source still holds (bWant) or lacks the item.
bool SourceStillAsAnalyzed(CExecRun& run, int nSrc, const CVelString& sSrc, bool bFolder, bool bWant,
                           const char16_t* szWhenWrong, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = run.Fs(nSrc);
  if (!run.pJob->Opt().m_bSameBeforeSyncAsInAnalyze || !pFs->GetBool(kTsPropCheckSource)) return true;
  bool bIs = false;
  const bool ok = bFolder ? pFs->IsFolder(sSrc, bIs, eErr, sErr) : pFs->IsFile(sSrc, bIs, eErr, sErr);
  if (!ok && !bWant && UnderALink(pFs, sSrc)) return true;
  if (!ok) {
    sErr = u"cannot determine source state: " + sErr;
    return false;
  }
  if (bIs != bWant) return Fail(eErr, sErr, 7, szWhenWrong);
  return true;
}

// A link is copied as a link (its target as it reads): only between sides that both keep
// links, and never to a target that leaves the destination's root (the driver refuses).
bool CopyLink(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, const CVelString& sSrc, const CVelString& sDstOld,
              CVelString& sDesc, VelTErr& eErr, CVelString& sErr) {
  CSyncPairAndAction& d = pNode->GetData();
  TsFileSys* pSrc = run.Fs(nSrc);
  TsFileSys* pDst = run.Fs(nDst);
  if (!pSrc->GetBool(29) || !pDst->GetBool(29)) return Fail(eErr, sErr, VelTErr_General, u"copy link not supported");
  const CFileState& src = d.New(nSrc);
  CVelString sTarget;
  if (!pSrc->GetLinkInfo(sSrc, sTarget, eErr, sErr)) {
    sErr = u"cannot get link target: " + sErr;
    return false;
  }
  if (d.New(nDst).IsLive() && AttrKnown(d.New(nDst))) {
    if (!VerifySameness(run, pNode, nSrc, nDst, sSrc, sDstOld, eErr, sErr)) return false;
    CVelString sBackup;
    if (!TsDeleteDest(run, pNode, sDstOld, nDst, d.New(nDst).m_nAttributes, false, sBackup, eErr, sErr)) return false;
  }
  if (!pDst->CreateLink(sSrc, AttrKnown(src) && (src.m_nAttributes & 0x10) != 0, sTarget, eErr, sErr)) {
    sErr = u"cannot create link: " + sErr;
    return false;
  }
  if (!TsDoCopyTime(run, pNode, sSrc, sSrc, nSrc, nDst, eErr, sErr)) return false;
  d.m_bModifiedParent = true;
  SetSideName(pNode, nDst, sSrc);
  if (run.pJob->Opt().m_eJobDirection != 0 && run.pJob->Opt().m_bMoveMode_DeleteSourceAfterCopy) {
    if (!pSrc->DeleteFile(sSrc, eErr, sErr)) {
      sErr = u"Deleting source file: " + sErr;
      return false;
    }
    sDesc += u" AND delete source file";
  }
  return true;
}

}  // namespace

// The folder of a side's temporary files, made once a run.
bool TsTempFolderReady(CExecRun& run, int nSide, const CVelString& sFolder, VelTErr& eErr, CVelString& sErr) {
  {
    std::lock_guard<std::mutex> lock(run.shared.backupLock);
    if (run.shared.createdTempFolders[nSide].count(sFolder)) return true;
  }
  if (!TsCreateFolderPathInFS(run.Fs(nSide), sFolder, false, eErr, sErr)) return false;
  std::lock_guard<std::mutex> lock(run.shared.backupLock);
  run.shared.createdTempFolders[nSide].insert(sFolder);
  return true;
}

namespace {

// Whether removing the side's old file keeps it: renamed as a conflict's loser, or in the
// backup area.
bool KeepsOldFile(CExecRun& run, CPairNode* pNode, int nSide) {
  const CJobOptions& opt = run.pJob->Opt();
  TsFileSys* pFs = run.Fs(nSide);
  if (pNode && pNode->GetData().m_bConflictResolved) return true;
  // A driver that cannot move files between its tree and the state folder (the cloud drive)
  // keeps no previous version there: the move would fail the deletion at every run.
  return (opt.m_bSavePrevVersion || opt.m_bSavePastVersions) && !pFs->GetBool(kTsPropReadOnly) &&
         !pFs->GetBool(kTsPropTempDestOption) && !run.pJob->IsReadOnlySide(nSide) &&
         !(opt.m_bNoSavePrevVersionsLocal && pFs->GetBool(kTsPropLocal));
}

bool MoveToConflictName(CExecRun& run, const CVelString& sFrom, const CVelString& sNamedAfter, int nSide,
                        CVelString& sNewPath, VelTErr& eErr, CVelString& sErr);

// The digest of a destination about to be replaced, on a store of whole seconds that
// gives it without a download: a save of its size there within their slack shows only
// in the bytes. False elsewhere, or where it gives no digest of the file.
bool DigestBeforeReplace(TsFileSys* pFs, const CVelString& sPath, const CFileState& st, CMd5Digest& m) {
  if (!st.IsLive() || st.IsFolder() || !pFs->GetBool(kTsPropStoreDigest) || pFs->GetTimeResolutionNs() < 1000000000)
    return false;
  VelTErr eIgnored;
  CVelString sIgnored;
  int64_t nLen = 0;
  return pFs->GetFileCrc(sPath, m.bytes, nLen, eIgnored, sIgnored);
}

// Whether what stands at sPath is still the destination the analysis saw; anything else
// (changed, gone, a folder now, not readable) counts as the user's change. pGone: whether
// nothing stands there. pDigest: the bytes' digest taken before the copy began
// (DigestBeforeReplace), which they must still have.
bool StillAsAnalyzed(TsFileSys* pFs, const CVelString& sPath, const CFileState& st, bool* pGone = nullptr,
                     const CMd5Digest* pDigest = nullptr) {
  bool bChanged = false;
  TsFileInfo info;
  VelTErr eIgnored;
  CVelString sIgnored;
  bool bNotFound = false;
  if (pGone) *pGone = false;
  if (!pFs->GetInfo(sPath, info, bNotFound, eIgnored, sIgnored)) return false;
  if (pGone) *pGone = bNotFound;
  if (bNotFound || !InfoAsAnalyzed(pFs, info, st, bChanged, eIgnored, sIgnored)) return false;
  CMd5Digest now;
  int64_t nLen = 0;
  return !pDigest || (pFs->GetFileCrc(sPath, now.bytes, nLen, eIgnored, sIgnored) && now == *pDigest);
}

// A local source still as analysed and written by nobody: what was read of it is a whole
// version. A driver of another kind serves one version a read.
bool SourceWholeAsCopied(CExecRun& run, CPairNode* pNode, int nSrc, const CVelString& sSrc) {
  TsFileSys* pSrc = run.Fs(nSrc);
  return !pSrc->GetBool(kTsPropLocal) || (StillAsAnalyzed(pSrc, sSrc, pNode->GetData().New(nSrc)) &&
                                          !TsOpenForWriting(TsToNativePath(pSrc->GetServerPath(sSrc))));
}

bool BackupPathReady(CExecRun& run, const CVelString& sPath, int nSide, CVelString& sBackupPath, VelTErr& eErr,
                     CVelString& sErr);
void RecordRecycled(CExecRun& run, const CVelString& sPath, int nSide);

// The backup of a local file that is about to be replaced: a second name of it in the
// backup area (a copy where the file system has none), so that the file keeps its own
// name until the new one takes it. bUnsupported: the side has neither.
bool KeepBackupLink(CExecRun& run, CPairNode* pNode, const CVelString& sPath, int nSide, CVelString& sBackupPath,
                    bool& bUnsupported, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = run.Fs(nSide);
  if (!BackupPathReady(run, sPath, nSide, sBackupPath, eErr, sErr)) return false;
  for (int nTry = 0; nTry < 2; ++nTry) {
    bool bTaken = false;
    if (!pFs->LinkOrCopyFile(sPath, sBackupPath, bTaken, bUnsupported, eErr, sErr)) {
      sErr =
          u"Cannot keep the destination file in the backup folder: " + pFs->GetResolvedURL(sBackupPath) + u": " + sErr;
      return false;
    }
    if (bUnsupported) return true;
    if (!bTaken) {
      if (!pNode->GetData().m_bConflictResolved) RecordRecycled(run, sPath, nSide);
      return true;
    }
    // Only an earlier backup can stand here: the path lies inside the backup area.
    VelTErr eIgnored;
    CVelString sIgnored;
    TsRecursiveFolderDeleteFS(pFs, sBackupPath, nullptr, eIgnored, sIgnored);
  }
  return Fail(eErr, sErr, VelTErr_General,
              u"Cannot keep the destination file in the backup folder: " + pFs->GetResolvedURL(sBackupPath));
}

// Where files cannot swap places: the old file keeps its backup's name while the copy is
// renamed over its own in one step, so the name never lacks a whole file. The old file is
// then looked at through its backup: one the user changed up to that moment goes back in
// its place, and the copy waits at sTemp again (bChanged).
bool ReplaceBesideBackup(CExecRun& run, CPairNode* pNode, int nDst, const CVelString& sDstOld, const CVelString& sTemp,
                         const CVelString& sBackup, bool& bChanged, bool& bDone, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pDst = run.Fs(nDst);
  auto forgetBackup = [&] {
    std::lock_guard<std::mutex> lock(run.shared.backupLock);
    run.shared.recycled[nDst].erase(sDstOld);
  };
  if (!pDst->MoveFile(sTemp, sDstOld, eErr, sErr)) {
    forgetBackup();
    VelTErr eIgnored;
    CVelString sIgnored;
    pDst->DeleteFile(sBackup, eIgnored, sIgnored);
    sErr = u"Cannot rename temp file to destination file: " + sErr;
    return false;
  }
  bDone = true;
  StopPoint(TsCopyStep::NewInPlace);
  if (StillAsAnalyzed(pDst, sBackup, pNode->GetData().New(nDst))) return true;
  bChanged = true;
  forgetBackup();
  // The copy takes a second name first, so that the changed file goes back in one step.
  bool bTaken = false, bUnsupported = false;
  if (pDst->LinkOrCopyFile(sDstOld, sTemp, bTaken, bUnsupported, eErr, sErr) && !bTaken && !bUnsupported
          ? pDst->MoveFile(sBackup, sDstOld, eErr, sErr)
          : pDst->MoveFile(sDstOld, sTemp, eErr, sErr) && pDst->MoveFile(sBackup, sDstOld, eErr, sErr))
    return true;
  sErr = u"Cannot put the changed destination file back: " + sErr + u": it is kept as " + pDst->GetResolvedURL(sBackup);
  return false;
}

// Without a backup, where files cannot swap places: the old file takes a second name
// beside its own for the replacement, which then goes as with a backup: the copy is
// renamed over the name in one step. bDone false: the side keeps no second names.
bool ReplaceBesideSecondName(CExecRun& run, CPairNode* pNode, int nDst, const CVelString& sDstOld,
                             const CVelString& sTemp, bool& bChanged, bool& bDone, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pDst = run.Fs(nDst);
  const CVelString sAside = TsMakeSiblingTempName(sDstOld);
  bool bTaken = false, bUnsupported = false;
  if (!pDst->LinkOrCopyFile(sDstOld, sAside, bTaken, bUnsupported, eErr, sErr)) {
    sErr = u"Cannot give the destination file a second name: " + sErr;
    return false;
  }
  if (bTaken || bUnsupported) return true;
  StopPoint(TsCopyStep::OldAside);
  if (!ReplaceBesideBackup(run, pNode, nDst, sDstOld, sTemp, sAside, bChanged, bDone, eErr, sErr)) return false;
  VelTErr eIgnored;
  CVelString sIgnored;
  if (!bChanged && !pDst->DeleteFile(sAside, eIgnored, sIgnored))
    run.pJob->fwLog(2, 12736, u"Cannot delete the replaced file: " + sIgnored + u"\n");
  return true;
}

// The local side's replacement in one step: after the old file's backup is made, the copy
// and the old file swap places, so the name never lacks a whole file, even if the run is
// killed. What came out is then looked at: a file the user changed up to that moment goes
// back in its place (bChanged), and the copy waits at sTemp. bDone false: the side cannot
// swap, nothing was changed.
bool ExchangeIntoPlace(CExecRun& run, CPairNode* pNode, int nDst, const CVelString& sDstOld, const CVelString& sTemp,
                       bool& bChanged, bool& bDone, VelTErr& eErr, CVelString& sErr) {
  bDone = false;
  TsFileSys* pDst = run.Fs(nDst);
  const CFileState& dst = pNode->GetData().New(nDst);
  VelTErr eIgnored;
  CVelString sIgnored, sBackup;
  auto dropBackup = [&] {
    if (sBackup.IsEmpty()) return;
    {
      std::lock_guard<std::mutex> lock(run.shared.backupLock);
      run.shared.recycled[nDst].erase(sDstOld);
    }
    pDst->DeleteFile(sBackup, eIgnored, sIgnored);
  };
  bool bUnsupported = false;
  if (KeepsOldFile(run, pNode, nDst)) {
    if (!KeepBackupLink(run, pNode, sDstOld, nDst, sBackup, bUnsupported, eErr, sErr)) return false;
    if (bUnsupported) return true;
    StopPoint(TsCopyStep::OldKept);
  }
  // For tests: TANDEMSYNC_NO_EXCHANGE set, the side swaps no files, as some file systems.
  static const bool bNoExchange = std::getenv("TANDEMSYNC_NO_EXCHANGE") != nullptr;
  if (bNoExchange) bUnsupported = true;
  if (bNoExchange || !pDst->ExchangeFiles(sTemp, sDstOld, bUnsupported, eErr, sErr) || bUnsupported) {
    if (bUnsupported && !sBackup.IsEmpty())
      return ReplaceBesideBackup(run, pNode, nDst, sDstOld, sTemp, sBackup, bChanged, bDone, eErr, sErr);
    // The move into the backup area that follows must not meet the file's own second name.
    dropBackup();
    if (bUnsupported) return ReplaceBesideSecondName(run, pNode, nDst, sDstOld, sTemp, bChanged, bDone, eErr, sErr);
    sErr = u"Cannot rename temp file to destination file: " + sErr;
    return false;
  }
  bDone = true;
  StopPoint(TsCopyStep::NewInPlace);
  if (!StillAsAnalyzed(pDst, sTemp, dst)) {
    bChanged = true;
    dropBackup();
    if (pDst->ExchangeFiles(sTemp, sDstOld, bUnsupported, eErr, sErr) && !bUnsupported) return true;
    // The user's file must not stay under the temporary name the run removes.
    CVelString sKept, sKeptErr;
    const bool bKept = MoveToConflictName(run, sTemp, sDstOld, nDst, sKept, eIgnored, sKeptErr);
    eErr = VelTErr_General;
    sErr = u"Cannot put the changed destination file back: " + sErr;
    if (bKept) sErr += u": it is kept as " + pDst->GetResolvedURL(sKept);
    return false;
  }
  if (!pDst->DeleteFile(sTemp, eIgnored, sIgnored))
    run.pJob->fwLog(2, 12736, u"Cannot delete the replaced file: " + sIgnored + u"\n");
  return true;
}

// The mark of nSide's new version (TsVersionMark), where its time is the one every copy of
// it keeps: a side that stamps its own times, or keeps them coarser, shows one version
// otherwise than its source, and another run that stamped it from there would mark it apart.
// The same bytes written again are no new version: their stamp takes the mark of the one
// they repeat, the last of gens. Any other change marked as that one (a save that kept the
// size and the time, a mode's change) is told from it, a version of its own. A link's mark is
// its target's, on every side: the same target is the same version.
uint32_t NewVersionMark(const CExecRun& run, const CSyncPairAndAction& d, int nSide, const CGenList& gens) {
  if (d.New(nSide).m_bLink && d.New(nSide).m_nLinkMark != kTsNoMark) return d.New(nSide).m_nLinkMark;
  const uint32_t nLast = gens.IsEmpty() ? kTsNoMark : gens.Mark(gens.GetSize() - 1);
  if (d.m_bSameBytesAgain && nLast != kTsNoMark) return nLast;
  const uint32_t nMark = run.Fs(nSide)->GetBool(kTsPropSetModTime) && TsIsPreciseTimeSide(run.pJob, nSide)
                             ? TsVersionMark(d.New(nSide))
                             : kTsNoMark;
  if (nMark == kTsNoMark || nMark != nLast) return nMark;
  return TsOtherVersionMark(nMark);
}

// The records TsGetNewItemInfo leaves once the item from nSrc stands at sDstNew on nDst
// as info shows it, with the histories it gives both sides.
void RecordsAhead(const CExecRun& run, const CPairNode* pNode, int nSrc, int nDst, const CVelString& sDstNew,
                  const TsFileInfo& info, CFileState (&st)[2], CVelString (&sFsPath)[2], CGenList (&gens)[2]) {
  const CSyncPairAndAction& d = pNode->GetData();
  gens[0] = d.m_gens[0];
  gens[1] = d.m_gens[1];
  uint8_t req[2] = {d.m_bRequestNewGen[0], d.m_bRequestNewGen[1]};
  if ((req[nSrc] || d.m_bConflictResolved) && !gens[nDst].IsEmpty())
    MergeGenerations(gens[0], gens[1], req[0], req[1], nSrc, nSrc);
  if (req[nSrc]) TsAddNewGeneration(gens[nSrc], run.pJob->m_newGenTag[nSrc], NewVersionMark(run, d, nSrc, gens[nSrc]));
  gens[nDst] = gens[nSrc];
  st[0] = d.New(0);
  st[1] = d.New(1);
  st[nDst] = d.New(nSrc);
  const CVelString sName = LastOfPath(sDstNew);
  st[nDst].m_sItemNameFs = sName == pNode->GetName() ? CVelString() : sName;
  st[nDst].m_nMode = info.m_nMode >= 0 ? static_cast<uint16_t>(info.m_nMode) : CFileState::kModeUnknown;
  st[nDst].m_ModTime_File = CStateTime(static_cast<uint32_t>(info.m_nModTime));
  st[nDst].m_nModTimeNs = info.m_nModTimeNs >= 0 ? static_cast<uint32_t>(info.m_nModTimeNs) : kTsNsUnknown;
  sFsPath[0] = TsGetItemPathFs(pNode, 0);
  sFsPath[1] = TsGetItemPathFs(pNode, 1);
  sFsPath[nDst] = sDstNew;
}

// Logs, ahead of the step that puts the copy sTemp under its name, what recording it will
// leave (as TsGetNewItemInfo does after): a run killed right after that step leaves it to
// the next run as its own. pWritten: sTemp as the copy left it, when the copy tells.
// A destination whose step gives the file a time of its own (an S3 store's copy, a
// cloud drive's upload) logs the bytes' digest instead (pDigest), and the next run takes
// the time it finds.
void LogCopyAhead(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, const CVelString& sTemp,
                  const CVelString& sDstNew, const TsFileInfo* pWritten, const uint8_t* pDigest = nullptr) {
  if (!run.shared.pProgressLog) return;
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eIgnored;
  CVelString sIgnored;
  if (pWritten)
    info = *pWritten;
  else if (pDigest)
    info.m_nModTimeNs = -1;
  else if (!run.Fs(nDst)->GetInfo(sTemp, info, bNotFound, eIgnored, sIgnored) || bNotFound)
    return;
  CFileState st[2];
  CVelString sFsPath[2];
  CGenList gens[2];
  RecordsAhead(run, pNode, nSrc, nDst, sDstNew, info, st, sFsPath, gens);
  if (pDigest)
    run.shared.pProgressLog->RecordByDigest(pNode->GetRelPath(), nDst, st, sFsPath, gens, pDigest);
  else
    run.shared.pProgressLog->Record(pNode->GetRelPath(), nDst, st, sFsPath, gens);
}

// The digest of the bytes at sPath on pFs, where the destination cannot keep a file's time
// through the step that puts it in place and gives its digest (false elsewhere). bJustSent:
// sPath is the copy this run has just sent, whose digest the answer to the upload may give.
bool DigestForLog(CExecRun& run, TsFileSys* pFs, int nDst, const CVelString& sPath, uint8_t digest[16],
                  bool bJustSent = false) {
  TsFileSys* pDst = run.Fs(nDst);
  if (!run.shared.pProgressLog || pDst->GetBool(kTsPropLocal) || pDst->GetBool(kTsPropMoveKeepsTime)) return false;
  if (bJustSent && pFs->DigestOfLastTransfer(sPath, digest)) return true;
  int64_t nLen = 0;
  VelTErr eIgnored;
  CVelString sIgnored;
  return pFs->GetFileCrc(sPath, digest, nLen, eIgnored, sIgnored);
}

// The old file set aside at sAside back at sDstOld, no longer a backup; a file another
// program put there meanwhile stays (bTaken), the old one aside. pBackTag: the store's tag
// of the object put back, as the copy's answer named it (empty where it named none).
bool PutOldBack(CExecRun& run, int nDst, const CVelString& sAside, const CVelString& sDstOld, bool& bTaken,
                VelTErr& eErr, CVelString& sErr, CVelStringA* pBackTag = nullptr) {
  {
    std::lock_guard<std::mutex> lock(run.shared.backupLock);
    run.shared.recycled[nDst].erase(sDstOld);
  }
  bTaken = false;
  if (pBackTag) pBackTag->Empty();
  if (run.Fs(nDst)->MoveFileNoReplace(sAside, sDstOld, bTaken, eErr, sErr)) {
    if (pBackTag && !bTaken) run.Fs(nDst)->TagOfLastCopy(sDstOld, *pBackTag);
    return true;
  }
  sErr = u"Cannot put the changed destination file back: " + sErr;
  return false;
}

// Logs, ahead of putting the old version at sAside back at sDstOld after the copy logged to
// go there failed, that the name may hold either: a run killed after the put-back left a
// version that a side giving it a time of its own shows, by size and second, as the copy.
// The record is the one KnowPutBackVersion leaves, where it would leave one; with sAside
// empty, none (the stored one stays): logged after the put-back, the name held an object
// the run could not tell for the old version, and the next run takes the last entry.
// sAsideTag: the store's tag of the object at sAside (empty where none is known), by which
// the next run tells the old version at the name from another program's save there.
void LogPutBackAhead(CExecRun& run, CPairNode* pNode, int nDst, const CVelString& sAside, const CVelString& sDstOld,
                     const CVelStringA& sAsideTag = CVelStringA()) {
  if (!run.shared.pProgressLog) return;
  TsFileSys* pDst = run.Fs(nDst);
  const CSyncPairAndAction& d = pNode->GetData();
  CFileState st[2] = {d.Old(0), d.Old(1)};
  CVelString sFsPath[2] = {TsGetItemPathFs(pNode, 0), TsGetItemPathFs(pNode, 1)};
  sFsPath[nDst] = sDstOld;
  const CGenList gens[2] = {d.m_gens[0], d.m_gens[1]};
  const bool bKnown = !sAside.IsEmpty() && !pDst->GetBool(kTsPropMoveKeepsTime) && st[nDst].IsLive() &&
                      !st[nDst].IsFolder() && TsSameFileState(st[nDst], d.New(nDst), false);
  if (!bKnown) st[nDst].m_Size.SetDeleted();
  uint8_t digest[16];
  const bool bDigest = bKnown && DigestForLog(run, pDst, nDst, sAside, digest);
  run.shared.pProgressLog->RecordPutBack(pNode->GetRelPath(), nDst, st, sFsPath, gens, bDigest ? digest : nullptr);
  if (bKnown) run.shared.pProgressLog->RecordPutBackTag(pNode->GetRelPath(), nDst, sDstOld, sAsideTag);
}

// What the name shows after the put-back, by the store's tags.
enum class PutBackShows { OldVersion, Another, Unknown };

// Whether the object at sPath, looked at after the put-back, is the old version: it shows
// the tag the put-back's copy was answered with (sBackTag), the one the look before showed
// aside (sAsideTag; empty where the side keeps none), or the old version's digest. A store
// without a conditional write lets another program save there just after the put-back, of
// the old version's size and in its second; a tag other than those is its object. (A
// whole copy of an object sent in parts may get a tag of its own, which only the copy's
// answer names.)
PutBackShows WhatThePutBackShows(TsFileSys* pDst, const CVelString& sPath, const CVelStringA* pAsideTag,
                                 const CVelStringA& sBackTag, const CStoredDigest* pOldDigest) {
  if (pAsideTag && pAsideTag->IsEmpty() && sBackTag.IsEmpty()) return PutBackShows::OldVersion;
  if (!pAsideTag && sBackTag.IsEmpty()) return PutBackShows::Unknown;
  CVelStringA sTag;
  VelTErr eIgnored;
  CVelString sIgnored;
  if (!pDst->GetStoreTag(sPath, sTag, eIgnored, sIgnored) || sTag.IsEmpty()) return PutBackShows::Unknown;
  CVelStringA sHex;
  if (pOldDigest) RfByteArrayToHexLowerA(pOldDigest->md5.bytes, 16, sHex);
  const bool bOld = (!sBackTag.IsEmpty() && sTag.EqualsNoCase(sBackTag.GetString())) ||
                    (pAsideTag && !pAsideTag->IsEmpty() && sTag.EqualsNoCase(pAsideTag->GetString())) ||
                    (pOldDigest && sTag.EqualsNoCase(sHex.GetString()));
  return bOld ? PutBackShows::OldVersion : PutBackShows::Another;
}

// Put back by a copy on a side whose moves give a file a time of its own, the old version
// is recorded under that time as the version it was: under the old one, the next run took
// it for changed beside the save and called a conflict, and the save never reached it.
// pAsideTag: the old version's tag as it stood aside (nullptr where it could not be
// looked at), sBackTag the put-back copy's; an object the run cannot tell for the old
// version is left unrecorded, and its logged record withdrawn: taken for it, another
// program's save there was written over by the copy's source as an unchanged file. One
// shown by its tag to be another object is this side's change: the record of the old
// version goes (the logged tags tell the next run so), for kept, it matched that object's
// size and second on a store that gives no digest of a file sent in parts.
void KnowPutBackVersion(CExecRun& run, CPairNode* pNode, int nDst, const CVelString& sPath,
                        const CVelStringA* pAsideTag, const CVelStringA& sBackTag) {
  TsFileSys* pDst = run.Fs(nDst);
  CSyncPairAndAction& d = pNode->GetData();
  CFileState& old = d.Old(nDst);
  if (pDst->GetBool(kTsPropMoveKeepsTime) || old.IsFolder() || !TsSameFileState(old, d.New(nDst), false)) return;
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eIgnored;
  CVelString sIgnored;
  CStoredDigest* pStored = d.m_pStoredMd5 ? &d.m_pStoredMd5[nDst] : nullptr;
  const bool bDigestFits = pStored && pStored->Fits(old);
  if (!pDst->GetInfo(sPath, info, bNotFound, eIgnored, sIgnored) || bNotFound || info.IsFolder() ||
      static_cast<uint64_t>(info.m_n64Size) != old.m_Size.GetValue()) {
    LogPutBackAhead(run, pNode, nDst, CVelString(), sPath);
    return;
  }
  const PutBackShows shows = WhatThePutBackShows(pDst, sPath, pAsideTag, sBackTag, bDigestFits ? pStored : nullptr);
  if (shows == PutBackShows::Unknown) {
    LogPutBackAhead(run, pNode, nDst, CVelString(), sPath);
    return;
  }
  if (shows == PutBackShows::Another) {
    TsRecordGone(d, nDst);
    return;
  }
  old.m_ModTime_File = CStateTime(static_cast<uint32_t>(info.m_nModTime));
  // A side whose times shift (one that cannot set them: S3) keeps the version's own time
  // beside the store's second (TsNewOldTimeShifts reads it back): the put-back's second,
  // seconds after it, made the partners' copies of that version differ from it, and each
  // kept its own as a conflict.
  if (!TsIsShiftProneSide(run.pJob, nDst)) old.m_ModTime_Accu = old.m_ModTime_File;
  old.m_nModTimeNs = info.m_nModTimeNs >= 0 ? static_cast<uint32_t>(info.m_nModTimeNs) : kTsNsUnknown;
  if (bDigestFits) pStored->Take(old, pStored->md5);
}

// Puts the finished copy sTemp in the destination's place unless the user changed the
// destination while the copy ran (bChanged: the user's file is in place, sTemp still
// waits). The old file is looked at again once it is out of the way: a rename keeps what
// the scan saw, so a change made up to that moment is found (only a writer that opened
// it before can still change it, in the backup). On the local side the copy then goes in
// only where nothing stands, in one step. A driver without a cheap move aside replaces
// the file after one more look, with a short window left.
bool PutCopyInPlace(CExecRun& run, CPairNode* pNode, int nDst, const CVelString& sDstOld, const CVelString& sTemp,
                    const CVelString& sDstNew, bool bCaseChange, const CMd5Digest* pDstDigest, bool& bChanged,
                    VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pDst = run.Fs(nDst);
  CSyncPairAndAction& d = pNode->GetData();
  const CFileState& dst = d.New(nDst);
  const bool bLive = dst.IsLive() && AttrKnown(dst);
  const bool bLocal = pDst->GetBool(kTsPropLocal);
  // The copy renamed to its name; a name another program took meanwhile counts as changed.
  const auto placeNew = [&] {
    bool bTaken = false;
    if (bLocal ? !pDst->MoveFileNoReplace(sTemp, sDstNew, bTaken, eErr, sErr)
               : !pDst->MoveFile(sTemp, sDstNew, eErr, sErr)) {
      sErr = u"Cannot rename temp file to destination file: " + sErr;
      return false;
    }
    bChanged = bTaken;
    StopPoint(TsCopyStep::NewInPlace);
    return true;
  };
  // A folder in the file's way is neither swapped nor backed up as a file: one that lost
  // goes aside whole under its conflict name, else it goes once its content went (what
  // came into it since keeps it there).
  if (bLive && dst.IsFolder()) {
    CVelString sAside;
    if (!TsDeleteDest(run, pNode, sDstOld, nDst, dst.m_nAttributes | 0x10u, false, sAside, eErr, sErr)) return false;
    StopPoint(TsCopyStep::OldAside);
    return placeNew();
  }
  bool bGone = false;
  bChanged = bLive && !StillAsAnalyzed(pDst, sDstOld, dst, &bGone, pDstDigest) && !bGone;
  if (bChanged) return true;
  // A name another program deleted meanwhile takes the copy as a new file: the save
  // outweighs the deletion, as the next run would rule. Kept aside as a change, the copy
  // came back beside itself under a conflict name.
  const bool bOld = bLive && !bGone;
  // A loser renamed beside itself, or a change of letter case, leaves the old name free.
  const bool bRenamesLoser = d.m_bConflictResolved && run.pJob->Opt().m_bRenamesLosingFile;
  // A link is not swapped out to the temporary's folder: a target relative to its own
  // folder points elsewhere there, and the link reads as changed at every run.
  if (bOld && bLocal && !bCaseChange && !bRenamesLoser && !dst.m_bLink) {
    bool bDone = false;
    if (!ExchangeIntoPlace(run, pNode, nDst, sDstOld, sTemp, bChanged, bDone, eErr, sErr)) return false;
    if (bDone) return true;
  }
  CVelString sAside;  // where the old file went: its backup, the loser's name, or a sibling
  bool bSibling = false;
  // Set aside and put back, the old file would come back with a time of its own on a side
  // whose moves do not keep it, and look changed: the copy must be readable first.
  if (bOld && !pDst->HoldsWhatWasWritten(sTemp, eErr, sErr)) return false;
  if (bOld) {
    if (KeepsOldFile(run, pNode, nDst)) {
      if (!TsDeleteDest(run, pNode, sDstOld, nDst, dst.m_nAttributes, false, sAside, eErr, sErr)) return false;
      StopPoint(TsCopyStep::OldKept);
    } else if (bLocal) {
      sAside = TsMakeSiblingTempName(sDstOld);
      if (!pDst->MoveFile(sDstOld, sAside, eErr, sErr)) {
        sErr = u"Cannot move the destination file aside: " + sErr;
        return false;
      }
      bSibling = true;
    } else if (!TsDeleteDest(run, pNode, sDstOld, nDst, dst.m_nAttributes, !bCaseChange, sAside, eErr, sErr)) {
      return false;
    }
    StopPoint(TsCopyStep::OldAside);
  }
  // Only where a move keeps the file's time can the moved file be compared.
  if (!sAside.IsEmpty() && pDst->GetBool(kTsPropMoveKeepsTime) && !StillAsAnalyzed(pDst, sAside, dst)) {
    bChanged = true;
    bool bTaken = false;
    if (!PutOldBack(run, nDst, sAside, sDstOld, bTaken, eErr, sErr)) return false;
    // A third version appeared meanwhile: the changed one keeps a conflict name.
    CVelString sKept;
    if (bTaken && !MoveToConflictName(run, sAside, sDstOld, nDst, sKept, eErr, sErr)) return false;
    return true;
  }
  if (!placeNew()) {
    // The old file goes back to its name: left aside, its partners took it for deleted.
    bool bTaken = false;
    VelTErr eIgnored;
    CVelString sIgnored;
    if (sAside.IsEmpty()) return false;
    // Looked at before the put-back: afterwards, the name's tag tells the old version from
    // another program's save made just after.
    CVelStringA sAsideTag, sBackTag;
    const bool bTagLooked = pDst->GetStoreTag(sAside, sAsideTag, eIgnored, sIgnored);
    LogPutBackAhead(run, pNode, nDst, sAside, sDstOld, bTagLooked ? sAsideTag : CVelStringA());
    if (!PutOldBack(run, nDst, sAside, sDstOld, bTaken, eIgnored, sIgnored, &sBackTag)) {
      run.pJob->fwLog(2, 12736, sIgnored + u"\n");
    } else if (!bTaken) {
      // A copy may give the old version a tag of its own: logged before the look, so that a
      // run killed now leaves it to the next.
      if (run.shared.pProgressLog && !sBackTag.IsEmpty() && !sBackTag.EqualsNoCase(sAsideTag.GetString()))
        run.shared.pProgressLog->RecordPutBackTag(pNode->GetRelPath(), nDst, sDstOld, sBackTag);
      KnowPutBackVersion(run, pNode, nDst, sDstOld, bTagLooked ? &sAsideTag : nullptr, sBackTag);
    }
    return false;
  }
  if (bSibling) {
    VelTErr eIgnored;
    CVelString sIgnored;
    if (!pDst->DeleteFile(sAside, eIgnored, sIgnored))
      run.pJob->fwLog(2, 12736, u"Cannot delete the replaced file: " + sIgnored + u"\n");
  }
  return true;
}

// The destination holds the bytes an earlier try sent from the source as it then was
// (sent, whose bytes had sentDigest): both sides are recorded at that version, so the other
// partners take it and the source's later change is what the next run finds. Other bytes
// there (another program's save of the same size since) stay unrecorded: taken for this
// run's, they would be written over by the source's next version as an unchanged file.
void RecordEarlierTry(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, const CFileState& sent,
                      const CMd5Digest& sentDigest) {
  CSyncPairAndAction& d = pNode->GetData();
  CMd5Digest there;
  int64_t nLen = 0;
  VelTErr eIgnored;
  CVelString sIgnored;
  if (!run.Fs(nDst)->GetFileCrc(TsGetItemPathFs(pNode, nDst), there.bytes, nLen, eIgnored, sIgnored) ||
      std::memcmp(there.bytes, sentDigest.bytes, sizeof there.bytes) != 0) {
    run.pJob->fwLog(2, 12736, u"The earlier copy is no longer what the destination holds: left unrecorded\n");
    return;
  }
  const CFileState now = d.New(nSrc);
  d.New(nSrc) = sent;
  run.written = {};
  if (!TsGetNewItemInfo(run, pNode, nSrc, nDst, false, eIgnored, sIgnored)) {
    d.New(nSrc) = now;
    run.pJob->fwLog(2, 12736, u"The earlier copy cannot be recorded: " + sIgnored + u"\n");
  }
}

// Where a source's snapshot lies: its side's temporary folder, or on a side the run only
// reads, the program's profile folder. Removed once the copy is done, whatever became of it.
struct Snapshot {
  std::unique_ptr<TsFileSys> pOwn;  // the profile folder's, where the side is only read
  TsFileSys* pFs = nullptr;         // null until its place is found
  CVelString sPlace;
  CVelString sPath;  // sPlace while a snapshot stands there
  Snapshot() = default;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() { Drop(); }
  void Drop() {
    if (!pFs || sPath.IsEmpty()) return;
    VelTErr eIgnored;
    CVelString sIgnored;
    pFs->DeleteFile(sPath, eIgnored, sIgnored);
    sPath.Empty();
  }
};

// The place of a source's snapshot, found once a copy.
bool SnapshotPlace(CExecRun& run, int nSrc, const CVelString& sSrc, Snapshot& snap, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pSrc = run.Fs(nSrc);
  if (!run.pJob->IsReadOnlySide(nSrc)) {
    // No path holds "//": the name stays apart from a copy coming to this file.
    snap.sPlace = TsTempDestPath(run.pJob, nSrc, sSrc + u"//sent");
    if (!TsTempFolderReady(run, nSrc, ParentOfPath(snap.sPlace), eErr, sErr)) return false;
    snap.pFs = pSrc;
    return true;
  }
  CVelString sFolder = TsGetProfileFolder();
  if (sFolder.IsEmpty()) TsGetTempFolder(CVelString(), sFolder);
  const CVelString sLocal =
      sFolder + u"/" + RfUtf8ToUnicodeStr(VelMd5HexA(RfUnicodeToUtf8(pSrc->GetURL(sSrc) + u"//sent")).GetString()) +
      kTsTempSuffix;
  if (!TsConnectLocalFS(sLocal, snap.pOwn, snap.sPlace, pSrc->GetProgress(), eErr, sErr)) return false;
  snap.pFs = snap.pOwn.get();
  return true;
}

// A whole copy of a local source (snap), read while nobody wrote it, and the source's
// state set to what was read. An upload written in place replaces the hub's file as it
// reads: from a file being saved it would leave there neither the old version nor the new
// one. A save under way is read again here, which is cheap, rather than sent. Having given
// up, nothing of this try was sent.
bool TakeSnapshot(CExecRun& run, CPairNode* pNode, int nSrc, const CVelString& sSrc, Snapshot& snap, VelTErr& eErr,
                  CVelString& sErr) {
  TsFileSys* pSrc = run.Fs(nSrc);
  snap.Drop();
  if (!snap.pFs && !SnapshotPlace(run, nSrc, sSrc, snap, eErr, sErr)) {
    sErr = u"Error copying file: " + sErr;
    return false;
  }
  constexpr int kTries = 6;
  for (int nTry = 1;; ++nTry) {
    StopPoint(TsCopyStep::Snapshot);
    const int64_t nSize = static_cast<int64_t>(pNode->GetData().New(nSrc).m_Size.GetValue());
    int64_t nRead = nSize;
    TsCopiedInfo copied;
    snap.sPath = snap.sPlace;
    if (!TsFsCopyFile(pSrc, sSrc, snap.pFs, true, snap.sPlace, CVelString(), nRead, eErr, sErr, &copied)) {
      snap.Drop();
      sErr = u"Copying file: " + sErr;
      return false;
    }
    const bool bKept =
        SourceKeptWhileCopied(run, pNode, nSrc, nSrc, sSrc, nullptr, copied.bHave ? &copied.read : nullptr, eErr, sErr);
    if (bKept && nRead == nSize) return true;
    snap.Drop();
    if (bKept) {
      CVelString s;
      s.Format(u"Copying file: %lld of %lld bytes read", static_cast<long long>(nRead), static_cast<long long>(nSize));
      return Fail(eErr, sErr, VelTErr_General, s);
    }
    if (nTry == kTries) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * nTry));
    if (!SourceAsItNowIs(run, pNode, nSrc, sSrc, eErr, sErr)) return false;
    eErr = VelTErr_None;
    sErr.Empty();
  }
}

bool CopyFile(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, const CVelString& sSrc, const CVelString& sDstOld,
              CVelString& sDesc, VelTErr& eErr, CVelString& sErr) {
  CSyncJob* pJob = run.pJob;
  run.written = {};
  run.moved = {};
  CSyncPairAndAction& d = pNode->GetData();
  TsFileSys* pSrc = run.Fs(nSrc);
  TsFileSys* pDst = run.Fs(nDst);
  const CVelString sDstNew = sSrc;
  const bool bDstLive = d.New(nDst).IsLive();
  const bool bCaseChange = sDstOld != sDstNew;
  // A local source is checked once copied (SourceKeptWhileCopied): the copy is its analysed version.
  const bool bSrcLocal = pSrc->GetBool(kTsPropLocal);
  sDesc.Format(u"%s '%s' -> '%s'", bDstLive ? u"Copy Over" : u"Copy New", pSrc->GetResolvedURL(sSrc).GetString(),
               pDst->GetResolvedURL(sDstNew).GetString());
  if (!VerifySameness(run, pNode, nSrc, nDst, sSrc, sDstOld, eErr, sErr)) return false;
  // Asked before the destination is touched: a copy written in place there could not
  // keep the old bytes once the source turned out to be under way.
  if (pSrc->GetBool(kTsPropLocal) && TsOpenForWriting(TsToNativePath(pSrc->GetServerPath(sSrc))))
    return Fail(eErr, sErr, kTsErrChangedMeanwhile, kBeingWritten);
  const CFileState& src = d.New(nSrc);
  int64_t nExpected = static_cast<int64_t>(src.m_Size.GetValue());
  int64_t nCopied = nExpected;
  const bool bProtected = AttrKnown(src) && (src.m_nAttributes & kAttrProtectBits) != 0;
  auto shortTransfer = [&](const CVelString& sPartial) {
    VelTErr eIgnored;
    CVelString sIgnored;
    pDst->DeleteFile(sPartial, eIgnored, sIgnored);
    CVelString s;
    s.Format(u"Error copying file: the transfer ended after %lld of %lld bytes", static_cast<long long>(nCopied),
             static_cast<long long>(nExpected));
    return Fail(eErr, sErr, VelTErr_General, s);
  };
  // A file replaced in place could be left half-written; a driver with its own choice of
  // temporary files replaces content in one step.
  const bool bBothKeep = pSrc->GetBool(kTsPropMoveKeepsTime) && pDst->GetBool(kTsPropMoveKeepsTime);
  // A local copy between two such sides already gave the file its source's time.
  const bool bTimeCopied = bBothKeep && pSrc->GetBool(kTsPropLocal) && pDst->GetBool(kTsPropLocal);
  const bool bSetTime = !bTimeCopied && ((bBothKeep && pJob->Opt().m_bCopyCreateTime) ||
                                         (!bBothKeep && pDst->GetBool(kTsPropSetModTime)));
  bool bTimeOnTemp = false;
  if (TsUseTempDestFile(pJob, nDst) || (bDstLive && !pDst->GetBool(kTsPropTempDestOption))) {
    bTimeOnTemp = bSetTime && !bBothKeep && pDst->GetBool(kTsPropMoveKeepsTime) && !bProtected;
    // Between two local folders a copy is always written anew (nothing to resume), so its
    // temporary lies beside the file: the final rename stays within one folder, and
    // parallel copies do not all queue on the state folder and on the file system's lock
    // for moves between folders. Listings never show such names.
    const bool bSibling = pSrc->GetBool(kTsPropLocal) && pDst->GetBool(kTsPropLocal) && !pJob->IsReadOnlySide(nDst);
    const CVelString sTemp = bSibling ? TsMakeSiblingTempName(sDstNew) : TsTempDestPath(pJob, nDst, sDstNew);
    const CVelString sTempFolder = ParentOfPath(sTemp);
    CMd5Digest dstDigest;
    const bool bDstDigest = DigestBeforeReplace(pDst, sDstOld, d.New(nDst), dstDigest);
    if (!bSibling && !pJob->IsReadOnlySide(nDst) && !TsTempFolderReady(run, nDst, sTempFolder, eErr, sErr)) {
      sErr = u"Error copying file: " + sErr;
      return false;
    }
    TsCopiedInfo copied;
    if (!TsFsCopyFile(pSrc, sSrc, pDst, true, sTemp, sDstNew, nCopied, eErr, sErr, &copied)) {
      // What the failed copy wrote beside the file would stay in the user's folder.
      if (bSibling) {
        VelTErr eIgnored;
        CVelString sIgnored;
        pDst->DeleteFile(sTemp, eIgnored, sIgnored);
      }
      std::lock_guard<std::mutex> lock(run.shared.backupLock);
      run.shared.createdTempFolders[nDst].erase(sTempFolder);  // looked at again by a retry
      sErr = u"Error copying file: " + sErr;
      return false;
    }
    StopPoint(TsCopyStep::Sent);
    // A sibling left behind by a failure below would stay in the user's folder.
    struct SiblingGuard {
      TsFileSys* pFs;
      const CVelString& sPath;
      bool bArmed;
      ~SiblingGuard() {
        if (!bArmed) return;
        VelTErr eIgnored;
        CVelString sIgnored;
        pFs->DeleteFile(sPath, eIgnored, sIgnored);
      }
    } siblingGuard{pDst, sTemp, bSibling};
    if (nCopied < nExpected) return shortTransfer(sTemp);
    if (nCopied != nExpected) {
      CVelString s;
      s.Format(u"Copying %s: Size mismatch: Expected %s, Transferred %lld: will correct state info\n",
               pSrc->GetResolvedURL(sSrc).GetString(), src.m_Size.ToString().GetString(),
               static_cast<long long>(nCopied));
      pJob->fwLog(3, 13875, s);
    }
    if (bProtected && !pDst->SetAttributes(sTemp, 0x80, eErr, sErr)) {
      sErr = u"Temporary file attributes cannot be changed to normal: " + sErr;
      return false;
    }
    if (!SourceKeptWhileCopied(run, pNode, nSrc, nDst, sSrc, &sTemp, copied.bHave ? &copied.read : nullptr, eErr, sErr))
      return false;
    StopPoint(TsCopyStep::Written);
    // A protected file's bits change from here on: only the copy as written is known.
    const TsFileInfo* pWritten = copied.bHave && !bProtected ? &copied.written : nullptr;
    // Where the move into place keeps the time, the copy gets its source's time first: a
    // run killed between the move and a later time step left a file that looked edited.
    if (bTimeOnTemp) {
      if (!TsDoCopyTime(run, pNode, sSrc, sTemp, nSrc, nDst, eErr, sErr, bSrcLocal)) return false;
      pWritten = nullptr;
    }
    uint8_t digest[16];
    const bool bDigest = DigestForLog(run, pDst, nDst, sTemp, digest, true);
    if (bDigest)
      LogCopyAhead(run, pNode, nSrc, nDst, sTemp, sDstNew, nullptr, digest);
    else
      LogCopyAhead(run, pNode, nSrc, nDst, sTemp, sDstNew, pWritten);
    StopPoint(TsCopyStep::Logged);
    bool bChanged = false;
    if (!PutCopyInPlace(run, pNode, nDst, sDstOld, sTemp, sDstNew, bCaseChange, bDstDigest ? &dstDigest : nullptr,
                        bChanged, eErr, sErr))
      return false;
    if (bChanged) {
      // Kept beside the user's file only as a version that was whole: a source being
      // written in place may have given its first part. The next run settles it then.
      if (!SourceWholeAsCopied(run, pNode, nSrc, sSrc)) {
        VelTErr eIgnored;
        CVelString sIgnored;
        pDst->DeleteFile(sTemp, eIgnored, sIgnored);
        return Fail(eErr, sErr, kTsErrChangedMeanwhile,
                    u"Destination file changed while it was copied, and the source was being written: not copied");
      }
      CVelString sKept;
      if (!MoveToConflictName(run, sTemp, sDstNew, nDst, sKept, eErr, sErr)) return false;
      siblingGuard.bArmed = false;
      d.m_bModifiedParent = true;
      // The source's version is settled beside the name: the next run takes the change
      // there alone. Seen as a change again, it met that one as a conflict and came beside
      // the name a second time. A one-way job would take the change for one to undo.
      if (pJob->Opt().m_eJobDirection == 0) {
        d.Old(nSrc) = d.New(nSrc);
        d.m_bRequestNewGen[nSrc] = 0;
        if (d.m_pStoredMd5) d.m_pStoredMd5[nSrc] = CStoredDigest();
      }
      return Fail(eErr, sErr, kTsErrChangedMeanwhile,
                  u"Destination file changed while it was copied: the copy is kept as " +
                      pDst->GetResolvedURL(sKept));
    }
    siblingGuard.bArmed = false;
    if (pWritten) run.written = {pNode, nDst, *pWritten};
    if (bDigest) {
      run.moved = {pNode, nDst, bSetTime && !bTimeOnTemp, {}};
      std::memcpy(run.moved.bytes, digest, sizeof digest);
    }
    // A lost rename would make the recorded file look deleted on the next run.
    if (pDst->GetBool(kTsPropLocal)) TsSyncFolderOf(pDst->GetResolvedURL(sDstNew));
  } else {
    // Written in place, the file needs its name free of a folder (see PutCopyInPlace),
    // and a conflict's losing file goes to its conflict name first: written over, it
    // would be lost.
    const CFileState& dst = d.New(nDst);
    CVelString sAside;
    if (bDstLive && dst.IsFolder() &&
        !TsDeleteDest(run, pNode, sDstOld, nDst, dst.m_nAttributes | 0x10u, false, sAside, eErr, sErr))
      return false;
    if (bDstLive && !dst.IsFolder() && d.m_bConflictResolved && pJob->Opt().m_bRenamesLosingFile &&
        !TsDeleteDest(run, pNode, sDstOld, nDst, dst.m_nAttributes, false, sAside, eErr, sErr))
      return false;
    // The copy has replaced the destination's bytes once written: a source written while
    // it was read is read and written again as it then stands. Deleted, the destination
    // would reach every partner as a deletion of the name; it goes only where nothing
    // stood before, where the source is gone, or when the source keeps changing (its bytes
    // then being no version that ever was). Left unrecorded, it would meet the source's
    // next version as a conflict.
    // A local source goes up from a snapshot (TakeSnapshot), which no save changes: each
    // try leaves the hub a whole version, and a save since is sent again while tries are
    // left, else left to the next run.
    const bool bSnapshot = bSrcLocal && !pDst->GetBool(kTsPropLocal);
    // A source moved away must be the version sent.
    const bool bMoves = pJob->Opt().m_eJobDirection != 0 && pJob->Opt().m_bMoveMode_DeleteSourceAfterCopy;
    Snapshot snap;
    constexpr int kTries = 6;
    // The source as the last whole try sent it, while that try's bytes stand at the destination.
    CFileState sent;
    CMd5Digest sentDigest;
    bool bSentStands = false;
    // Nothing more goes up: the hub keeps the last whole try, recorded, or what it had. A
    // new file sent by an earlier try goes, as nothing stood there before.
    auto keepEarlierTry = [&](int nTry) {
      if (bSentStands) {
        RecordEarlierTry(run, pNode, nSrc, nDst, sent, sentDigest);
      } else if (!bDstLive && nTry > 1) {
        VelTErr eIgnored;
        CVelString sIgnored;
        pDst->DeleteFile(sDstNew, eIgnored, sIgnored);
      }
    };
    for (int nTry = 1;; ++nTry) {
      if (bSnapshot && !TakeSnapshot(run, pNode, nSrc, sSrc, snap, eErr, sErr)) {
        keepEarlierTry(nTry);
        return false;
      }
      TsFileSys* pRead = bSnapshot ? snap.pFs : pSrc;
      const CVelString& sRead = bSnapshot ? snap.sPath : sSrc;
      // Known by its source's bytes, read where that is cheap: a source written meanwhile
      // gives other bytes, and the next run does not take them for this copy's.
      uint8_t digest[16];
      const bool bDigest = pRead->GetBool(kTsPropRandomAccess) && DigestForLog(run, pRead, nDst, sRead, digest);
      if (bDigest) LogCopyAhead(run, pNode, nSrc, nDst, CVelString(), sDstNew, nullptr, digest);
      StopPoint(TsCopyStep::Logged);
      nExpected = static_cast<int64_t>(src.m_Size.GetValue());
      nCopied = nExpected;
      if (nTry > 1) StopPoint(TsCopyStep::Again);
      if (!TsFsCopyFile(pRead, sRead, pDst, false, sDstNew, CVelString(), nCopied, eErr, sErr)) {
        sErr = u"Copying file: " + sErr;
        // The side keeps what it had through a failed upload, and that is the earlier try's
        // bytes: unrecorded, they stood at the hub as the version before them.
        if (bSentStands) RecordEarlierTry(run, pNode, nSrc, nDst, sent, sentDigest);
        return false;
      }
      StopPoint(TsCopyStep::Sent);
      const bool bDrop = nTry == kTries || !bDstLive;
      const bool bDone = bSnapshot ? SourceWholeAsCopied(run, pNode, nSrc, sSrc) || (nTry == kTries && !bMoves)
                                   : SourceKeptWhileCopied(run, pNode, nSrc, nDst, sSrc, bDrop ? &sDstNew : nullptr,
                                                           nullptr, eErr, sErr);
      if (bDone) {
        if (nCopied < nExpected) return shortTransfer(sDstNew);
        // The record left once the copy is in is known by these bytes too.
        if (bDigest) {
          run.moved = {pNode, nDst, false, {}};
          std::memcpy(run.moved.bytes, digest, sizeof digest);
        }
        break;
      }
      if (nTry == kTries && !bSnapshot) return false;
      // Known by the bytes it left, so that a later save there by another program is not
      // taken for them; where the source's were read, they must be those (a save during
      // the read gives bytes of no version).
      bSentStands = false;
      if (bDstLive && nCopied >= nExpected) {
        int64_t nLen = 0;
        VelTErr eIgnored;
        CVelString sIgnored;
        if (pDst->GetFileCrc(sDstNew, sentDigest.bytes, nLen, eIgnored, sIgnored) &&
            (!bDigest || std::memcmp(sentDigest.bytes, digest, sizeof digest) == 0)) {
          sent = src;
          bSentStands = true;
        }
      }
      if (nTry == kTries) {
        keepEarlierTry(nTry + 1);
        return Fail(eErr, sErr, kTsErrChangedMeanwhile, u"Source file changed while it was sent: not moved");
      }
      // A save under way is given a moment to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * nTry));
      if (!SourceAsItNowIs(run, pNode, nSrc, sSrc, eErr, sErr)) {
        if (bSnapshot) {
          keepEarlierTry(nTry + 1);
        } else if (!bDrop) {
          VelTErr eIgnored;
          CVelString sIgnored;
          pDst->DeleteFile(sDstNew, eIgnored, sIgnored);
        }
        return false;
      }
      eErr = VelTErr_None;
      sErr.Empty();
    }
  }
  if (bProtected && pDst->GetBool(kTsPropSetAttributes) &&
      !pDst->SetAttributes(sDstNew, src.m_nAttributes, eErr, sErr)) {
    sErr = u"Cannot set Destination file attributes: " + sErr;
    return false;
  }
  if (run.written.pNode == pNode) run.written.bLoggedAsIs = bTimeCopied && run.shared.pProgressLog;
  if (bSetTime && !bTimeOnTemp && !TsDoCopyTime(run, pNode, sSrc, sDstNew, nSrc, nDst, eErr, sErr, bSrcLocal))
    return false;
  d.m_bModifiedParent = true;
  if (pJob->Opt().m_eJobDirection != 0 && pJob->Opt().m_bMoveMode_DeleteSourceAfterCopy) {
    if (!pSrc->DeleteFile(sSrc, eErr, sErr)) {
      sErr = u"Deleting source file: " + sErr;
      return false;
    }
    sDesc += u" AND delete source file";
  }
  SetSideName(pNode, nDst, sDstNew);
  return true;
}

}  // namespace

bool TsUseTempDestFile(CSyncJob* pJob, int nSide) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (pFs && pFs->GetBool(106)) return true;
  if (!pJob->Opt().m_bUseTmpDestFile) return false;
  // A driver that offers the choice (the cloud drive cannot move files out of the state
  // folder) follows its connection's setting.
  if (pFs && pFs->GetBool(kTsPropTempDestOption)) return pJob->Opt().m_Dir[nSide].m_bUseTempDestFile;
  return true;
}

CVelString TsTempDestPath(CSyncJob* pJob, int nSide, const CVelString& sDstPath) {
  CVelString sName = RfUtf8ToUnicodeStr(VelMd5HexA(RfUnicodeToUtf8(sDstPath)).GetString());
  sName += kTsTempSuffix;
  CVelString sFolder = pJob->IsReadOnlySide(nSide) ? ParentOfPath(sDstPath) : CVelString(u"/_tsdata_");
  sFolder += u"/";
  return sFolder + sName;
}

bool TsRenameLoserQuietly(CExecRun& run, const CVelString& sPath, int nSide, CVelString& sNewPath, VelTErr& eErr,
                          CVelString& sErr);

namespace {

// The host hears of the losing file's new name as an item of its own, inside the copy that
// replaces it: it marks the copy for upload and runs again (else the copy waited, unknown,
// for some later run).
class LoserRenameReport {
 public:
  LoserRenameReport(CExecRun& run, const CVelString& sPath, int nSide)
      : m_pItems(run.pJob->GetProgress()), m_nAction(nSide == 0 ? EA_COPY_RIGHT_TO_LEFT : EA_COPY_LEFT_TO_RIGHT),
        m_sPath(sPath) {
    if (!m_pItems) return;
    std::lock_guard<std::mutex> guard(ExecItemCallbackMutex());
    VelTErr eIgnored;
    CVelString sIgnored;
    m_pItems->cbItemStart(m_nAction, kTsOpConflictRename, m_sPath, eIgnored, sIgnored);
  }
  ~LoserRenameReport() {
    if (!m_pItems) return;
    std::lock_guard<std::mutex> guard(ExecItemCallbackMutex());
    m_pItems->cbItemFinish(m_nAction, kTsOpConflictRename, m_sNewPath.IsEmpty() ? m_sPath : m_sNewPath,
                           !m_sNewPath.IsEmpty(), VelTErr_General, m_sReason);
  }
  void Renamed(const CVelString& sNewPath) { m_sNewPath = sNewPath; }
  void Failed(const CVelString& sReason) { m_sReason = sReason; }

 private:
  CbJobProgress* m_pItems;
  uint32_t m_nAction;
  CVelString m_sPath, m_sNewPath, m_sReason;
};

}  // namespace

bool TsRenameLoser(CExecRun& run, const CVelString& sPath, int nSide, CVelString& sNewPath, VelTErr& eErr,
                   CVelString& sErr) {
  LoserRenameReport report(run, sPath, nSide);
  const bool ok = TsRenameLoserQuietly(run, sPath, nSide, sNewPath, eErr, sErr);
  if (ok) report.Renamed(sNewPath);
  else report.Failed(sErr);
  return ok;
}

bool TsRenameLoserQuietly(CExecRun& run, const CVelString& sPath, int nSide, CVelString& sNewPath, VelTErr& eErr,
                          CVelString& sErr) {
  return MoveToConflictName(run, sPath, sPath, nSide, sNewPath, eErr, sErr);
}

namespace {

// A move that never takes another item's place. A folder on a side other than this
// machine's is looked for first: its move is one of many items.
bool MoveNoReplace(TsFileSys* pFs, const CVelString& sFrom, const CVelString& sTo, bool& bTaken, VelTErr& eErr,
                   CVelString& sErr) {
  bTaken = false;
  bool bFolder = false;
  if (pFs->GetBool(kTsPropLocal) || !pFs->IsFolder(sFrom, bFolder, eErr, sErr) || !bFolder)
    return pFs->MoveFileNoReplace(sFrom, sTo, bTaken, eErr, sErr);
  TsFileInfo info;
  bool bNotFound = false;
  if (!pFs->GetInfo(sTo, info, bNotFound, eErr, sErr)) return false;
  bTaken = !bNotFound;
  return bTaken || TsFsMoveFolder(pFs, sFrom, sTo, eErr, sErr);
}

// Moves sFrom to the first free conflict name made from sNamedAfter.
bool MoveToConflictName(CExecRun& run, const CVelString& sFrom, const CVelString& sNamedAfter, int nSide,
                        CVelString& sNewPath, VelTErr& eErr, CVelString& sErr) {
  const CVelString& sPath = sNamedAfter;
  TsFileSys* pFs = run.Fs(nSide);
  CVelString sTag = run.pJob->Opt().m_sConflictCopyName;
  if (!TsExpandPath(sTag) || sTag.IsEmpty()) {
    const time_t now = time(nullptr);
    struct tm tmLocal {};
    localtime_r(&now, &tmLocal);
    char buf[48];
    strftime(buf, sizeof buf, "lost-in-conflict-%Y-%m-%d-%H%M%S", &tmLocal);
    sTag = RfUtf8ToUnicodeStr(buf);
  }
  const CVelString sFolder = ParentOfPath(sPath);
  const CVelString sName = LastOfPath(sPath);
  const int dot = sName.ReverseFind(u'.');
  const CVelString sStem = dot > 0 ? sName.Left(dot) : sName;
  const CVelString sExt = dot > 0 ? sName.Mid(dot) : CVelString();
  // A taken name is never reused: a failed question or no free name fails the item.
  for (int n = 0; n <= 1000; ++n) {
    CVelString sCandidate = sFolder + u"/" + sStem + sTag;
    if (n > 0) {
      CVelString sCount;
      sCount.Format(u" (%d)", n);
      sCandidate += sCount;
    }
    sCandidate += sExt;
    bool bTaken = false;
    if (!MoveNoReplace(pFs, sFrom, sCandidate, bTaken, eErr, sErr)) {
      sErr = u"Cannot rename the losing file: " + sErr;
      return false;
    }
    if (bTaken) continue;
    sNewPath = sCandidate;
    return true;
  }
  return Fail(eErr, sErr, VelTErr_General, u"Cannot rename the losing file: no free name for " + sPath);
}

}  // namespace

namespace {

bool BackupPathReady(CExecRun& run, const CVelString& sPath, int nSide, CVelString& sBackupPath, VelTErr& eErr,
                     CVelString& sErr) {
  TsFileSys* pFs = run.Fs(nSide);
  const bool bHistory = run.pJob->Opt().m_bSavePastVersions;
  sBackupPath = bHistory ? kTsHistoryFolder : kTsSavedFolder;
  if (bHistory) {
    CVelString sName = LastOfPath(sPath);
    const int dot = sName.ReverseFind(u'.');
    if (dot < 0)
      sName += HistoryStamp();
    else
      sName.Insert(dot, HistoryStamp().GetString());
    sBackupPath += ParentOfPath(sPath) + u"/" + sName;
  } else {
    sBackupPath += sPath;
  }
  const CVelString sFolder = ParentOfPath(sBackupPath);
  std::lock_guard<std::mutex> lock(run.shared.backupLock);
  if (run.shared.createdBackupFolders[nSide].count(sFolder)) return true;
  if (!TsCreateFolderPathInFS(pFs, sFolder, true, eErr, sErr)) {
    sErr = u"Cannot create history folder: " + sErr;
    VelTrace(u"MoveFileToBackupFolder: err=%s\n", sErr.GetString());
    return false;
  }
  run.shared.createdBackupFolders[nSide].insert(sFolder);
  return true;
}

// A file saved into "_saved_" (not "_history_") enters the side's recycled items.
void RecordRecycled(CExecRun& run, const CVelString& sPath, int nSide) {
  if (run.pJob->Opt().m_bSavePastVersions) return;
  std::lock_guard<std::mutex> lock(run.shared.backupLock);
  run.shared.recycled[nSide][sPath] = time(nullptr);
}

}  // namespace

bool TsMoveFileToBackupFolder(CExecRun& run, const CVelString& sPath, int nSide, CVelString& sBackupPath, VelTErr& eErr,
                              CVelString& sErr, bool bRecord) {
  TsFileSys* pFs = run.Fs(nSide);
  if (!BackupPathReady(run, sPath, nSide, sBackupPath, eErr, sErr)) return false;
  if (!pFs->MoveFile(sPath, sBackupPath, eErr, sErr)) {
    // Only an earlier backup can stand here: the path lies inside the backup area.
    VelTErr eIgnored;
    CVelString sIgnored;
    TsRecursiveFolderDeleteFS(pFs, sBackupPath, nullptr, eIgnored, sIgnored);
    if (!pFs->MoveFile(sPath, sBackupPath, eErr, sErr)) {
      CVelString s = u"Cannot move destination file to history folder: " + pFs->GetResolvedURL(sBackupPath);
      s += u": ";
      s += sErr;
      sErr = s;
      VelTrace(u"MoveFileToBackupFolder: err=%s\n", sErr.GetString());
      return false;
    }
  }
  if (bRecord) RecordRecycled(run, sPath, nSide);
  return true;
}

bool TsDeleteDest(CExecRun& run, CPairNode* pNode, const CVelString& sPath, int nSide, uint32_t nAttr,
                  bool bNoFileDelete, CVelString& sBackupPath, VelTErr& eErr, CVelString& sErr) {
  CSyncJob* pJob = run.pJob;
  TsFileSys* pFs = run.Fs(nSide);
  VelTrace(u"CSyncJob::DeleteDest: nSide=%d sItemPathDstDelFs=%s bNoFileDelete=%d\n", nSide, sPath.GetString(),
           bNoFileDelete ? 1 : 0);
  const bool bLoser = pNode && pNode->GetData().m_bConflictResolved;
  if (nAttr & 0x400) {
    // A losing link is kept aside as any loser is: deleted, nothing would hold it.
    if (bLoser && pJob->Opt().m_bRenamesLosingFile) return TsRenameLoser(run, sPath, nSide, sBackupPath, eErr, sErr);
    if (!pFs->DeleteLink(sPath, (nAttr & 0x10) != 0, eErr, sErr)) {
      sErr = u"cannot delete destination link: " + sErr;
      return false;
    }
    return true;
  }
  if (nAttr & 0x10) {
    // A folder that lost to a file of its name goes aside whole, under a conflict name.
    const CFileState& winner = pNode ? pNode->GetData().New(1 - nSide) : CFileState();
    if (bLoser && pJob->Opt().m_bRenamesLosingFile && winner.IsLive() && !winner.IsFolder())
      return TsRenameLoser(run, sPath, nSide, sBackupPath, eErr, sErr);
    // Only the folder's own state folder may go with it: anything else that appeared
    // since the analysis keeps the folder.
    CVelList<TsFileInfo> list;
    if (!pFs->ListDir(sPath, list, eErr, sErr)) {
      sErr = u"cannot delete destination folder: " + sErr;
      return false;
    }
    bool bState = false;
    for (VelPosition pos = list.GetHeadPosition(); pos;) {
      const TsFileInfo& info = list.GetNext(pos);
      if (info.m_sName == kStateFolderName && info.IsFolder()) {
        bState = true;
        continue;
      }
      return Fail(eErr, sErr, 7, u"Folder to be deleted is not empty. Re-Analyze required.");
    }
    if (bState && !TsRecursiveFolderDeleteFS(pFs, sPath + u"/" + kStateFolderName, pJob->GetProgress(), eErr, sErr)) {
      sErr = u"cannot delete destination folder: " + sErr;
      return false;
    }
    if (!pFs->DeleteFolder(sPath, eErr, sErr)) {
      sErr = u"cannot delete destination folder: " + sErr;
      return false;
    }
    return true;
  }
  if (bLoser && pJob->Opt().m_bRenamesLosingFile) return TsRenameLoser(run, sPath, nSide, sBackupPath, eErr, sErr);
  if (KeepsOldFile(run, pNode, nSide)) return TsMoveFileToBackupFolder(run, sPath, nSide, sBackupPath, eErr, sErr, !bLoser);
  if (bNoFileDelete) return true;
  if (!pFs->DeleteFile(sPath, eErr, sErr)) {
    sErr = u"cannot delete destination file: " + sErr;
    return false;
  }
  return true;
}

// Every file a run deletes or moves would be read (or asked for) once more: only small ones on
// a local side, so that a large deletion, or one on a store a request away, costs no more.
constexpr uint64_t kMaxBytesReadAtDeletion = 1 << 20;

void TsDigestOfTakenFile(CExecRun& run, CPairNode* pNode, int nSide) {
  CSyncPairAndAction& d = pNode->GetData();
  const CFileState& st = d.New(nSide);
  TsFileSys* pFs = run.Fs(nSide);
  if (!st.IsLive() || st.IsFolder() || st.m_bLink || !pFs->GetBool(kTsPropLocal) ||
      st.m_Size.GetValue() > kMaxBytesReadAtDeletion || !TsDigestForSameBytes(pFs, st.m_Size.GetValue()))
    return;
  TsSideDigest(pNode, pFs, nSide);
}

bool TsDoFileOper(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, int& nMsg, CVelString& sDesc, VelTErr& eErr,
                  CVelString& sErr) {
  VEL_ASSERT(pNode && nSrc != nDst, "exec");
  CSyncPairAndAction& d = pNode->GetData();
  TsFileSys* pSrc = run.Fs(nSrc);
  TsFileSys* pDst = run.Fs(nDst);
  nMsg = 0;
  const CVelString sSrc = TsGetItemPathFs(pNode, nSrc);
  const CVelString sDstOld = TsGetItemPathFs(pNode, nDst);
  VelTrace(u"DoFileOp: nSrc=%d nDst=%d sItemPathSrcFs=%s sItemPathDstDelFs=%s\n", nSrc, nDst, sSrc.GetString(),
           sDstOld.GetString());
  const CFileState& src = d.New(nSrc);
  const CFileState& dst = d.New(nDst);
  CVelString sBackup;
  if (!src.IsLive()) {
    const bool bFolder = dst.IsFolder();
    sDesc.Format(u"%s '%s'", bFolder ? u"Delete Folder" : u"Delete File", pDst->GetResolvedURL(sDstOld).GetString());
    nMsg = 3;
    if (!SourceStillAsAnalyzed(run, nSrc, sSrc, bFolder, false,
                               bFolder ? u"Folder to be deleted reappeared on the source side. Re-Analyze required."
                                       : u"File to be deleted reappeared on the source side. Re-Analyze required.",
                               eErr, sErr))
      return false;
    if (dst.IsLive() && AttrKnown(dst)) {
      if (!bFolder) {
        TsFileInfo info;
        bool bChanged = false;
        if (!SameAsAnalyzed(pDst, sDstOld, dst, bChanged, info, eErr, sErr)) {
          sErr = u"File to be deleted " + sErr;
          return false;
        }
        if (!(dst.m_nAttributes & 0x400)) TsDigestOfTakenFile(run, pNode, nDst);
      }
      if (!TsDeleteDest(run, pNode, sDstOld, nDst, dst.m_nAttributes | (bFolder ? 0x10u : 0u), false, sBackup, eErr,
                        sErr))
        return false;
    }
    d.m_bModifiedParent = true;
    return true;
  }
  if (src.IsFolder()) {
    const CVelString sDstNew = sSrc;
    sDesc.Format(u"Create Folder '%s'", pDst->GetResolvedURL(sDstNew).GetString());
    nMsg = 4;
    if (!SourceStillAsAnalyzed(run, nSrc, sSrc, true, true,
                               u"Folder to be copied disappeared on the source side. Re-Analyze required.", eErr, sErr))
      return false;
    if (dst.IsLive() && AttrKnown(dst) && !dst.IsFolder() &&
        !TsDeleteDest(run, pNode, sDstOld, nDst, dst.m_nAttributes, false, sBackup, eErr, sErr))
      return false;
    const bool bMade = !dst.IsFolder() || !dst.IsLive();
    if (bMade && !pDst->MakeFolder(sDstNew, eErr, sErr)) {
      sErr = u"Cannot create folder: " + sErr;
      return false;
    }
    // The folder keeps its source's permission bits (who may list and enter it); only
    // its owner's own access stays, or the run could not fill it.
    const int nMode = src.m_nMode | 0700;
    if (src.HasMode() && (bMade || !dst.HasMode() || dst.m_nMode != nMode) && pDst->GetBool(kTsPropLocal) &&
        !pDst->SetItemMode(sDstNew, nMode, eErr, sErr)) {
      sErr = u"Cannot set folder permissions: " + sErr;
      return false;
    }
    if (pSrc->GetBool(kTsPropFolderTimes) && pDst->GetBool(kTsPropFolderTimes)) {
      int64_t tMod = 0, tCre = 0;
      if (!pSrc->GetFolderModTime(sSrc, tMod, tCre, eErr, sErr) ||
          !pDst->SetFolderModTime(sDstNew, tMod, tCre, eErr, sErr))
        return false;
    }
    SetSideName(pNode, nDst, sDstNew);
    d.m_bModifiedParent = true;
    return true;
  }
  if (src.m_bLink) {
    sDesc.Format(u"Copy Link '%s' -> '%s'", pSrc->GetResolvedURL(sSrc).GetString(),
                 pDst->GetResolvedURL(sSrc).GetString());
    nMsg = 9;
    return CopyLink(run, pNode, nSrc, nDst, sSrc, sDstOld, sDesc, eErr, sErr);
  }
  nMsg = 4;
  return CopyFile(run, pNode, nSrc, nDst, sSrc, sDstOld, sDesc, eErr, sErr);
}

namespace {

// Whether the file a move takes is still the version this side's scan saw: to the
// nanosecond where both times carry them, a scanned time of whole seconds included (a save
// within that second is another file, though a copy's check takes it for the same).
bool MovedNsAsAnalyzed(TsFileSys* pFs, const TsFileInfo& info, const CFileState& st) {
  return pFs->GetTimeResolutionNs() >= 1000000000 || info.m_nModTimeNs < 0 || st.m_nModTimeNs == kTsNsUnknown ||
         static_cast<uint32_t>(info.m_nModTimeNs) == st.m_nModTimeNs;
}

bool MovedFileAsAnalyzed(TsFileSys* pFs, const CVelString& sPath, const CFileState& st, bool& bChanged, VelTErr& eErr,
                         CVelString& sErr) {
  TsFileInfo info;
  if (!SameAsAnalyzed(pFs, sPath, st, bChanged, info, eErr, sErr)) return false;
  if (MovedNsAsAnalyzed(pFs, info, st)) return true;
  bChanged = true;
  return Fail(eErr, sErr, 7, u"has changed since Analyze. Re-Analyze required");
}

}  // namespace

bool DoFileFolderMove(CExecRun& run, CPairNode* pNode, const CVelString& sSrc, const CVelString& sDst, int nSide,
                      CVelString& sDesc, VelTErr& eErr, CVelString& sErr, const CFileState* pMoved,
                      const CPairNode* pNamed) {
  TsFileSys* pFs = run.Fs(nSide);
  VelTrace(u"DoFileFolderMove: nSide=%d sRelPathSrcFs=%s sRelPathDstFs=%s\n", nSide, sSrc.GetString(),
           sDst.GetString());
  // The item moved tells: a file moved to a folder's old name, the folder gone, keeps the
  // folder's record there.
  const bool bFolder = pMoved ? pMoved->IsFolder() : pNode->GetData().IsFolderOnEitherSide();
  sDesc.Format(bFolder ? u"Move Folder %s -> %s" : u"Move File %s -> %s", pFs->GetResolvedURL(sSrc).GetString(),
               pFs->GetResolvedURL(sDst).GetString());
  // A move never takes the place of another item; a change of letter case only renames.
  if (sSrc.CompareNoCase(sDst.GetString()) != 0) {
    TsFileInfo info;
    bool bNotFound = false;
    if (!pFs->GetInfo(sDst, info, bNotFound, eErr, sErr)) return false;
    if (!bNotFound) return Fail(eErr, sErr, 7, u"The destination of the move exists already. Re-Analyze required.");
  }
  // A folder's move is logged as a file's is: the next run after a kill takes the records of
  // what it held along to the new name.
  if (bFolder) {
    if (pNamed && pMoved) TsLogMoveAhead(run, pNamed, nSide, sSrc, sDst, *pMoved);
    TsStopPoint("folder-move-ready");
    if (!TsFsMoveFolder(pFs, sSrc, sDst, eErr, sErr)) return false;
    if (pNamed && pMoved) TsLogMoveAhead(run, pNamed, nSide, sSrc, sDst, *pMoved, CProgressLog::Move::Made);
    return true;
  }
  // The move was found for the version the analysis saw: a save to the file since (in
  // place, or a new file renamed over it) is another version, which keeps its own name.
  // Moved, it would stand under the other name as that file's bytes. Looked at on this
  // machine's folders, where the user's programs save as the run goes and a look costs no
  // request.
  if (!pMoved || !pFs->GetBool(kTsPropLocal)) return TsFsMoveFileWithTime(pFs, sSrc, sDst, eErr, sErr);
  if (pNamed) TsLogMoveAhead(run, pNamed, nSide, sSrc, sDst, *pMoved);
  TsStopPoint(kTsMoveSteps[static_cast<int>(TsMoveStep::Ready)]);
  bool bChanged = false;
  if (!MovedFileAsAnalyzed(pFs, sSrc, *pMoved, bChanged, eErr, sErr)) {
    if (bChanged) return Fail(eErr, sErr, kTsErrChangedMeanwhile, u"File changed since Analyze: not moved");
    sErr = u"File to be moved " + sErr;
    return false;
  }
  TsStopPoint(kTsMoveSteps[static_cast<int>(TsMoveStep::Checked)]);
  // A file made at the new name since the look above is another version: kept, not
  // replaced.
  bool bTakenMeanwhile = false;
  if (!TsFsMoveFileWithTime(pFs, sSrc, sDst, eErr, sErr, &bTakenMeanwhile)) return false;
  if (bTakenMeanwhile)
    return Fail(eErr, sErr, kTsErrChangedMeanwhile, u"The destination of the move was made meanwhile: not moved");
  if (pNamed) TsLogMoveAhead(run, pNamed, nSide, sSrc, sDst, *pMoved, CProgressLog::Move::Made);
  TsStopPoint(kTsMoveSteps[static_cast<int>(TsMoveStep::Made)]);
  // A rename keeps what the check saw: only a save that came between the check and the
  // move shows here, and goes back.
  VelTErr eIgnored;
  CVelString sIgnored;
  if (!pFs->GetBool(kTsPropMoveKeepsTime) || MovedFileAsAnalyzed(pFs, sDst, *pMoved, bChanged, eIgnored, sIgnored) ||
      !bChanged)
    return true;
  if (pNamed) TsLogMoveAhead(run, pNamed, nSide, sSrc, sDst, *pMoved, CProgressLog::Move::PutBack);
  bool bTaken = false;
  if (!pFs->MoveFileNoReplace(sDst, sSrc, bTaken, eErr, sErr)) {
    sErr = u"Cannot put the changed file back: " + sErr + u": it stands at " + pFs->GetResolvedURL(sDst);
    return false;
  }
  // A newer version took the name meanwhile: the changed one keeps a conflict name.
  CVelString sKept;
  if (bTaken && !MoveToConflictName(run, sDst, sSrc, nSide, sKept, eErr, sErr)) return false;
  return Fail(eErr, sErr, kTsErrChangedMeanwhile, u"File changed while it was moved: not moved");
}

void TsLogMoveAhead(CExecRun& run, const CPairNode* pNamed, int nSide, const CVelString& sSrc, const CVelString& sDst,
                    const CFileState& moved, CProgressLog::Move eStep) {
  TsFileSys* pFs = run.Fs(nSide);
  // Elsewhere a file's move gives it a time of its own, which no record logged now holds. A
  // folder's record holds no time: without its entry the next run takes the moved folder's
  // files for new ones and brings back what others deleted or saved there since.
  const bool bTimeKept = pFs->GetBool(kTsPropLocal) && pFs->GetBool(kTsPropMoveKeepsTime);
  if (!run.shared.pProgressLog || (!bTimeKept && !moved.IsFolder()) || !moved.IsLive() || moved.m_bLink) return;
  TsFileInfo info = TsListedInfo(moved);
  info.m_nMode = moved.HasMode() ? moved.m_nMode : -1;
  CFileState st[2];
  CVelString sFsPath[2];
  CGenList gens[2];
  RecordsAhead(run, pNamed, 1 - nSide, nSide, sDst, info, st, sFsPath, gens);
  run.shared.pProgressLog->RecordMove(pNamed->GetRelPath(), nSide, sSrc, st, sFsPath, gens, eStep);
}

void TsKeepScanOfMovedChild(CExecRun& run, CPairNode* pArrived, const CSyncPairAndAction& left) {
  const int nSide = pArrived->GetData().GetEffAction() == EA_COPY_LEFT_TO_RIGHT ? 1 : 0;
  TsFileSys* pFs = run.Fs(nSide);
  const CFileState& scanned = left.New(nSide);
  if (!pFs->GetBool(kTsPropLocal) || !pFs->GetBool(kTsPropMoveKeepsTime) || !scanned.IsLive() || scanned.IsFolder() ||
      scanned.m_bLink)
    return;
  TsFileInfo now;
  bool bNotFound = false;
  VelTErr eIgnored;
  CVelString sIgnored;
  // A side that cannot be read now fails the read-back as well: the item stays unrecorded.
  if (!pFs->GetInfo(TsGetItemPathFs(pArrived, nSide), now, bNotFound, eIgnored, sIgnored)) return;
  bool bChanged = bNotFound;
  // A folder now at the name fails the read-back: left to the next run.
  if (!bNotFound && InfoAsAnalyzed(pFs, now, scanned, bChanged, eIgnored, sIgnored))
    bChanged = !MovedNsAsAnalyzed(pFs, now, scanned);
  if (!bChanged) return;
  TsFileInfo seen = TsListedInfo(scanned);
  seen.m_dwAttr = VelAttr_Normal;
  seen.m_nMode = scanned.HasMode() ? scanned.m_nMode : -1;
  run.written = {pArrived, nSide, seen, false, true};
}

bool TsRecordMovedFolderTimes(CExecRun& run, CPairNode* pFolder, int nSide, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = run.Fs(nSide);
  if (pFs->GetBool(kTsPropMoveKeepsTime) || !pFolder->IsTreeFolder()) return true;
  CVelList<TsFileInfo> list;
  if (!pFs->ListDir(TsGetItemPathFs(pFolder, nSide), list, eErr, sErr)) return false;
  std::map<CVelString, const TsFileInfo*> listed;
  for (VelPosition pos = list.GetHeadPosition(); pos;) {
    const TsFileInfo& info = list.GetNext(pos);
    listed[info.m_sName] = &info;
  }
  for (CPairIter it(pFolder); it.HasCurrent(); it.Next()) {
    CPairNode* pNode = it.GetNode();
    CSyncPairAndAction& d = pNode->GetData();
    CFileState& now = d.New(nSide);
    // An excluded item was never compared: its record keeps what it had.
    if (d.m_bExcluded || !now.IsLive() || now.m_bLink) continue;
    const auto found = listed.find(GetItemNameFs(pNode, nSide));
    if (found == listed.end()) continue;
    const TsFileInfo& info = *found->second;
    if (info.IsFolder() != now.IsFolder() || (info.m_dwAttr & VelAttr_ReparsePoint)) continue;
    if (now.IsFolder()) {
      if (!TsRecordMovedFolderTimes(run, pNode, nSide, eErr, sErr)) return false;
      continue;
    }
    // A file that changed since the analysis keeps its old record: the next run sees it.
    if (static_cast<uint64_t>(info.m_n64Size) != now.m_Size.GetValue()) continue;
    const CStateTime tMoved(static_cast<uint32_t>(info.m_nModTime));
    const uint32_t nMovedNs = info.m_nModTimeNs >= 0 ? static_cast<uint32_t>(info.m_nModTimeNs) : kTsNsUnknown;
    CFileState& rec = d.Old(nSide);
    if (!d.m_bRequestNewGen[nSide] && rec.IsLive() && !rec.IsFolder() && rec.m_Size == now.m_Size) {
      rec.m_ModTime_File = tMoved;
      rec.m_nModTimeNs = nMovedNs;
    }
    now.m_ModTime_File = tMoved;
    now.m_nModTimeNs = nMovedNs;
  }
  return true;
}

bool TsDoCopyTime(CExecRun& run, CPairNode* pNode, const CVelString& sSrc, const CVelString& sDst, int nSrc, int nDst,
                  VelTErr& eErr, CVelString& sErr, bool bChecked) {
  TsFileSys* pSrc = run.Fs(nSrc);
  TsFileSys* pDst = run.Fs(nDst);
  const CFileState& src = pNode->GetData().New(nSrc);
  if (!pDst->GetBool(kTsPropSetModTime) || src.m_bLink) return true;
  int64_t tMod = 0, tCre = 0;
  if (bChecked) {
    // The source's writer may have deleted it or saved it again since the check: the
    // copy keeps its own version's time (a failure here left it in place with the
    // side's time of the move, unrecorded; the next save's time made it look newer).
    VelTErr eNow;
    CVelString sNow;
    if (!pSrc->GetFileModTime(sSrc, tMod, tCre, eNow, sNow) ||
        static_cast<uint32_t>(tMod) != src.m_ModTime_File.GetValue()) {
      tMod = src.m_ModTime_Accu.GetValue();
      tCre = 0;
    }
  } else if (pSrc->GetBool(kTsPropSetModTime)) {
    if (!pSrc->GetFileModTime(sSrc, tMod, tCre, eErr, sErr)) return false;
  } else {
    TsFileInfo info;
    bool bNotFound = false;
    if (!pSrc->GetInfo(sSrc, info, bNotFound, eErr, sErr)) return false;
    if (bNotFound) return Fail(eErr, sErr, 7, u"source file has disappeared after download");
    const bool bSame = static_cast<uint64_t>(info.m_n64Size) == src.m_Size.GetValue() &&
                       static_cast<uint32_t>(info.m_nModTime) == src.m_ModTime_File.GetValue();
    tMod = bSame ? src.m_ModTime_Accu.GetValue() : info.m_nModTime;
  }
  return pDst->SetFileModTime(sDst, tMod, tCre, eErr, sErr);
}

namespace {

// A side whose files' digests cost no transfer: read here, or given by the store (an S3
// object's ETag, the peer's own read). The cloud drive has none without a download.
bool DigestWithoutTransfer(CExecRun& run, int nSide) {
  return run.Fs(nSide)->GetBool(kTsPropLocal) || run.Fs(nSide)->GetBool(kTsPropStoreDigest);
}

// The sides with such digests whose recorded file has a time so near the run's look at it
// that a save in the same clock tick could follow unseen: bits 1 and 2. A store that gives
// what it was just sent the time of its own clock (S3) has the written side's file near by
// that clock, however far it is off ours.
unsigned SidesNearLook(CExecRun& run, const CFileState* states, int nWritten = -1) {
  unsigned n = 0;
  for (int i = 0; i < 2; ++i) {
    const CFileState& st = states[i];
    if (st.IsLive() && !st.IsFolder() && !st.m_bLink && DigestWithoutTransfer(run, i) &&
        ((i == nWritten && !run.Fs(i)->GetBool(kTsPropSetModTime)) ||
         TsTimeNearLook(st.m_ModTime_File, st.m_nModTimeNs, run.pJob->m_nLookStartNs, TsClockNowNs(),
                        run.Fs(i)->GetTimeResolutionNs() >= 1000000000)))
      n |= 1u << i;
  }
  return n;
}

// The digest a store that stamps its own second lists for the object as listed (S3's ETag
// of an object sent in one piece), with no request: kept for any such file, as a later
// object may take a second within 2 s of the recorded one.
bool ListedDigestOf(CExecRun& run, CPairNode* pNode, int nSide, uint8_t digest[16]) {
  TsFileSys* pFs = run.Fs(nSide);
  const CFileState& st = pNode->GetData().New(nSide);
  if (pFs->GetBool(kTsPropSetModTime) || !pFs->GetBool(kTsPropStoreDigest) || !st.IsLive() || st.IsFolder() ||
      st.m_bLink)
    return false;
  TsFileInfo listed;
  listed.m_n64Size = static_cast<int64_t>(st.m_Size.GetValue());
  listed.m_nModTime = st.m_ModTime_File.GetValue();
  listed.m_nModTimeNs = -1;
  VelTErr eIgnored;
  CVelString sIgnored;
  return pFs->GetListedFileCrc(TsGetItemPathFs(pNode, nSide), listed, digest, eIgnored, sIgnored);
}

// A digest stands for the version recorded with it, and goes with it: the next one, of a
// side that keeps whole seconds, may well share its size and time.
void ForgetStoredDigests(CSyncPairAndAction& d) {
  if (d.m_pStoredMd5) d.m_pStoredMd5[0] = d.m_pStoredMd5[1] = CStoredDigest();
}

// After a copy, such sides keep the digest of the bytes the copy left on the destination:
// a store's answer to the upload, or a read of the temporary before it took its name,
// names them; elsewhere they are read there (the source may have been saved over since it
// was read). A store's look after the upload could already show another writer's save,
// which would then pass for this run's version. An
// S3 object sent in parts has an ETag that is no MD5 of its bytes: the store gives no
// digest of it, and no side keeps one for it (a save over it in its second is seen once
// it changes again). A source in a store keeps the copy's digest only where the store
// gives one at all, or its next run would find it changed for want of one.
void KeepDigestOfCopy(CExecRun& run, CPairNode* pNode, int nDst, const CExecRun::CMovedDigest& moved) {
  CSyncPairAndAction& d = pNode->GetData();
  ForgetStoredDigests(d);
  const bool bMoved = moved.pNode == pNode && moved.nSide == nDst;
  // A source in a store that lists digests keeps the listed one where the bytes it sent
  // are that object's.
  CMd5Digest listed, sent;
  if (ListedDigestOf(run, pNode, 1 - nDst, listed.bytes) &&
      run.Fs(1 - nDst)->DigestOfLastTransfer(TsGetItemPathFs(pNode, 1 - nDst), sent.bytes) && listed == sent)
    d.StoredDigests()[1 - nDst].Take(d.Old(1 - nDst), listed);
  unsigned nNear = SidesNearLook(run, &d.Old(0), nDst);
  // A save there between the move and the time the run then gave the name took that time
  // too: only the bytes tell it from the run's version.
  if (bMoved && moved.bTimeAfterMove) nNear |= 1u << nDst;
  if (!nNear) return;
  CMd5Digest m;
  int64_t nLen = 0;
  VelTErr eIgnored;
  CVelString sIgnored;
  const CVelString sDst = TsGetItemPathFs(pNode, nDst);
  if (bMoved)
    std::memcpy(m.bytes, moved.bytes, sizeof m.bytes);
  else if (!run.Fs(nDst)->DigestOfLastTransfer(sDst, m.bytes) &&
           !run.Fs(nDst)->GetFileCrc(sDst, m.bytes, nLen, eIgnored, sIgnored))
    return;
  const int nSrc = 1 - nDst;
  if ((nNear & (1u << nSrc)) && !run.Fs(nSrc)->GetBool(kTsPropLocal)) {
    const CVelString sSrc = TsGetItemPathFs(pNode, nSrc);
    CMd5Digest there;
    if (!run.Fs(nSrc)->DigestOfLastTransfer(sSrc, there.bytes) &&
        !run.Fs(nSrc)->GetFileCrc(sSrc, there.bytes, nLen, eIgnored, sIgnored))
      nNear &= ~(1u << nSrc);
  }
  for (int i = 0; i < 2; ++i)
    if (nNear & (1u << i)) d.StoredDigests()[i].Take(d.Old(i), m);
}

// Two files about to be recorded as one version, one of them near the look: the digests
// the analysis compared, else those the sides give now (a step with no transfer goes
// to no other side for them), must agree, and then stand for the local sides near the
// look. False when they do not: one was saved over since the look.
bool KeepDigestOfSameBytes(CExecRun& run, CPairNode* pNode) {
  CSyncPairAndAction& d = pNode->GetData();
  const unsigned nNear = SidesNearLook(run, &d.New(0));
  const auto keepListed = [&] {
    for (int i = 0; i < 2; ++i) {
      CMd5Digest listed;
      if (!(nNear & (1u << i)) && ListedDigestOf(run, pNode, i, listed.bytes))
        d.StoredDigests()[i].Take(d.New(i), listed);
    }
  };
  if (!nNear || !d.New(0).IsLive() || !d.New(1).IsLive() || d.New(0).IsFolder() || d.New(1).IsFolder()) {
    ForgetStoredDigests(d);
    keepListed();
    return true;
  }
  const CMd5Digest zero;
  if (!d.m_pMd5) d.m_pMd5 = std::make_unique<CMd5Digest[]>(2);
  for (int i = 0; i < 2; ++i)
    if (d.m_pMd5[i] == zero && DigestWithoutTransfer(run, i)) TsSideDigest(pNode, run.Fs(i), i);
  if (!(d.m_pMd5[0] == zero) && !(d.m_pMd5[1] == zero) && !(d.m_pMd5[0] == d.m_pMd5[1])) return false;
  ForgetStoredDigests(d);
  for (int i = 0; i < 2; ++i)
    if ((nNear & (1u << i)) && !(d.m_pMd5[i] == zero)) d.StoredDigests()[i].Take(d.New(i), d.m_pMd5[i]);
  keepListed();
  return true;
}

}  // namespace

bool TsGetNewItemInfo(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, bool bBoth, VelTErr& eErr,
                      CVelString& sErr) {
  CSyncPairAndAction& d = pNode->GetData();
  // Where no bytes moved, the two files were taken for one version: neither stands for
  // the other's bytes.
  const uint32_t nAction = d.GetEffAction();
  const bool bNoBytesMoved = bBoth || nAction == EA_COPY_STATE_LEFT_TO_RIGHT ||
                             nAction == EA_COPY_STATE_RIGHT_TO_LEFT || nAction == EA_COPY_TIME_LEFT_TO_RIGHT ||
                             nAction == EA_COPY_TIME_RIGHT_TO_LEFT;
  if (bNoBytesMoved && !KeepDigestOfSameBytes(run, pNode))
    return Fail(eErr, sErr, kTsErrChangedMeanwhile,
                u"the file was saved again, of its size and in its time, while the run looked at it (the next run "
                u"takes it): " +
                    pNode->GetRelPath());
  // The generations asked for join the lists now, and both sides leave with one history:
  // otherwise the next analysis finds nothing in common and calls every change a conflict.
  // New bytes from the source take in the destination's history first, so that their
  // generation comes after both and whatever the destination held (a conflict's loser
  // included) is older history everywhere. A conflict's winner without one takes in the
  // loser's all the same: its stamps' marks then stand for the loser's version too, which
  // the loser's other holders hold (TsJoinMarks).
  if (!bBoth && (d.m_bRequestNewGen[nSrc] || d.m_bConflictResolved) && !d.m_gens[nDst].IsEmpty())
    MergeGenerations(d.m_gens[0], d.m_gens[1], d.m_bRequestNewGen[0], d.m_bRequestNewGen[1], nSrc, nSrc);
  for (int n = 0; n < 2; ++n)
    if (d.m_bRequestNewGen[n] && (bBoth || n == nSrc))
      TsAddNewGeneration(d.m_gens[n], run.pJob->m_newGenTag[n], NewVersionMark(run, d, n, d.m_gens[n]));
  if (bBoth) {
    d.Old(0) = d.New(0);
    d.Old(1) = d.New(1);
    MergeGenerations(d.m_gens[0], d.m_gens[1], d.m_bRequestNewGen[0], d.m_bRequestNewGen[1], -1, 0);
    d.m_gens[1] = d.m_gens[0];
    d.m_bRequestNewGen[0] = d.m_bRequestNewGen[1] = 0;
    if (run.shared.pProgressLog) run.shared.pProgressLog->Record(pNode, 2);
    return true;
  }
  const CFileState& src = d.New(nSrc);
  if (!src.IsLive()) {
    // A deletion (or a move's old end) stays in both sides' states with the history that
    // made it. Forgotten, it would let a third folder that syncs with this side later and
    // still holds the item bring it back as new; remembered, that folder's older history
    // loses and the item goes there too. Each side keeps the digest of the bytes its
    // deletion took, where it has one (TsDigestOfTakenFile).
    CStoredDigest kept[2];
    if (d.m_pStoredMd5 && d.m_pStoredMd5[nSrc].FitsGone(d.Old(nSrc))) kept[nSrc] = d.m_pStoredMd5[nSrc];
    const CFileState& was = d.New(nDst);
    if (d.m_pMd5 && !(d.m_pMd5[nDst] == CMd5Digest()) && was.IsLive() && !was.IsFolder() && !was.m_bLink) {
      kept[nDst].md5 = d.m_pMd5[nDst];
      kept[nDst].bSet = true;
    }
    ForgetStoredDigests(d);
    CFileState gone = src;
    if (!gone.DoesExist()) gone.SetPresent(pNode->IsTreeFolder());
    d.Old(nSrc) = d.New(nSrc) = gone;
    gone.m_sItemNameFs = d.New(nDst).m_sItemNameFs;
    d.Old(nDst) = d.New(nDst) = gone;
    for (int n = 0; n < 2; ++n)
      if (kept[n].bSet && kept[n].FitsGone(d.Old(n))) d.StoredDigests()[n].Take(d.Old(n), kept[n].md5);
    d.m_gens[nDst] = d.m_gens[nSrc];
    d.m_bRequestNewGen[0] = d.m_bRequestNewGen[1] = 0;
    if (run.shared.pProgressLog) run.shared.pProgressLog->Record(pNode, nDst);
    return true;
  }
  const CVelString sPath = TsGetItemPathFs(pNode, nDst);
  TsFileInfo info;
  bool bNotFound = false;
  const bool bLoggedAsIs = run.written.pNode == pNode && run.written.nSide == nDst && run.written.bLoggedAsIs;
  const bool bAsScanned = run.written.pNode == pNode && run.written.nSide == nDst && run.written.bAsScanned;
  if (run.written.pNode == pNode && run.written.nSide == nDst)
    info = run.written.info;
  else if (!run.Fs(nDst)->GetInfo(sPath, info, bNotFound, eErr, sErr))
    return false;
  run.written = {};
  const CExecRun::CMovedDigest moved = run.moved;
  run.moved = {};
  if (bNotFound) return Fail(eErr, sErr, 7, u"the item is not found where it was written: " + sPath);
  if (!TsOfStateKind(info, src)) return Fail(eErr, sErr, 7, u"the item written is not of the source's kind: " + sPath);
  CFileState st = src;
  st.m_sItemNameFs = d.New(nDst).m_sItemNameFs;
  // What the destination keeps (its own time step, the bits it could take) is what its
  // next scan compares with.
  st.m_nMode = info.m_nMode >= 0 ? static_cast<uint16_t>(info.m_nMode) : CFileState::kModeUnknown;
  if (!src.IsFolder()) {
    if (static_cast<uint64_t>(info.m_n64Size) != src.m_Size.GetValue())
      return Fail(eErr, sErr, VelTErr_General, u"the file written differs in length from its source: " + sPath);
    st.m_ModTime_File = CStateTime(static_cast<uint32_t>(info.m_nModTime));
    st.m_nModTimeNs = info.m_nModTimeNs >= 0 ? static_cast<uint32_t>(info.m_nModTimeNs) : kTsNsUnknown;
  }
  d.New(nDst) = st;
  d.Old(0) = d.New(0);
  d.Old(1) = d.New(1);
  d.m_gens[nDst] = d.m_gens[nSrc];
  d.m_bRequestNewGen[0] = d.m_bRequestNewGen[1] = 0;
  // A side that gave the bytes a time of its own may keep whole seconds: there another
  // partner's save of their size in their second would pass for them by size and time
  // alone, and its history be joined to theirs.
  if (run.shared.pProgressLog && !bLoggedAsIs)
    run.shared.pProgressLog->Record(pNode, nDst, moved.pNode == pNode && moved.nSide == nDst ? moved.bytes : nullptr);
  // An entry logged ahead cannot tell a copy never put in place from one the user deleted since.
  if (run.shared.pProgressLog && !bNoBytesMoved && !src.IsFolder())
    run.shared.pProgressLog->RecordStands(pNode->GetRelPath(), nDst);
  if (!bNoBytesMoved) StopPoint(TsCopyStep::Recorded);
  if (bAsScanned)
    ForgetStoredDigests(d);
  else if (!bNoBytesMoved)
    KeepDigestOfCopy(run, pNode, nDst, moved);
  return true;
}

// A read lease is refused while someone has the file open for writing. A writer that
// opens it in the moment the lease is held breaks it, and the kernel tells the holder by a
// signal, SIGIO unless set, whose default ends the process: SIGURG is ignored by default.
// A file the lease cannot tell of (another owner's, a file system without leases) counts
// as not written.
bool TsOpenForWriting(const CVelStringA& sNative) {
  const int fd = ::open(sNative.GetString(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETSIG, SIGURG);
  const bool bWritten = ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
  if (!bWritten) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  return bWritten;
}

}  // namespace ts
