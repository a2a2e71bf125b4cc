#include "engine/synclib/StateRead.h"

#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsPath.h"
#include "engine/io/TsZipFileStream.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/synclib/StateFile.h"

namespace ts {

namespace {

constexpr int64_t kMirrorMaxAge = 3 * 3600;
// A state file this large (some thousands of items) is read on a thread of its own while
// its records enter the tree.
constexpr int64_t kReadAheadMinBytes = 64 << 10;

CVelString Label(int nSide) { return VelLoadString(nSide == 0 ? 10493 : 10494); }

bool LocalExists(const CVelString& sPath) {
  TsFileInfo info;
  VelTErr e;
  CVelString s;
  return TsCheckStateFilePath(sPath, info, e, s);
}

// Ends the read as the run's error, never as the soft "no state" a first run gets.
bool LookFailed(VelTErr& eErr, CVelString& sErr, const CVelString& sDrvErr) {
  if (eErr == VelTErr_None) eErr = VelTErr_General;
  sErr = u"Cannot determine state file status: " + sDrvErr;
  return false;
}

}  // namespace

CVelString TsStateInfoPath(const CVelString& sMirrorFile) {
  const int iDot = sMirrorFile.ReverseFind(u'.');
  const int iSlash = sMirrorFile.ReverseFind(u'/');
  CVelString s = iDot > iSlash ? sMirrorFile.Left(iDot) : sMirrorFile;
  s += u".tsi";
  return s;
}

bool TsIsTempStateFileGoodContinuation(const CVelString& sStateFile, const CVelString& sStateFileDisplay,
                                       const CVelString& sMirrorFile, CSyncJob* pJob, int nSide,
                                       const CVelString& sRootPath, bool* pbUseMirror, CVelString& sErr) {
  *pbUseMirror = false;
  TsFileSys* pFs = pJob->GetFs(nSide);
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eErr;
  if (!pFs->GetInfo(sStateFile, info, bNotFound, eErr, sErr)) return false;
  if (!bNotFound) {
    CVelString sNodeErr;
    CPairNode* pNode = sRootPath.IsEmpty()
                           ? &pJob->GetTreeWrite()
                           : pJob->GetTreeWrite().LookupCS(RfNormalizeNFC(sRootPath), false, nullptr, sNodeErr);
    if (pNode) pNode->GetData().m_bEmbeddedStateHere[nSide] = 2;
  } else {
    info = TsFileInfo();
  }
  const CVelString sNow = info.Dump();
  CVelStringA cached;
  CVelString sReadErr;
  const bool bRead = TsReadFileIntoString(TsStateInfoPath(sMirrorFile), 512, cached, eErr, sReadErr);
  if (!bRead || RfUtf8ToUnicodeStr(cached) != sNow) {
    CVelString sLine;
    sLine.Format(
        u"Not using cached state file, because remote state file has changed since last Sync:\nState file: "
        u"%s\n%s != \n%s",
        sStateFileDisplay.GetString(), sNow.GetString(), RfUtf8ToUnicodeStr(cached).GetString());
    pJob->fwLog(2, 3410, sLine + u"\n");
    pJob->fwLog(2, 3411, u"Deleting old mirror state file (left by unfinished sync): " + sMirrorFile + u"\n");
    TsDeleteFileDontCare(sMirrorFile);
    TsDeleteFileDontCare(TsStateInfoPath(sMirrorFile));
    return true;
  }
  TsFileInfo mirror;
  if (!TsCheckStateFilePath(sMirrorFile, mirror, eErr, sErr)) return false;
  const int64_t age = CTime::GetCurrentTime().GetTime() - mirror.m_nModTime;
  if (age >= 0 && age < kMirrorMaxAge) {
    *pbUseMirror = true;
    pJob->fwLog(2, 3412,
                u"Found mirror state file (left by unfinished sync), use it instead of remote state file: " +
                    sMirrorFile + u"\n");
  }
  return true;
}

bool TsReadStateFile(const CVelString& sRootPath, CSyncJob* pJob, int nSide, int* pnStatesRead, VelTErr& eErr,
                     CVelString& sErr) {
  eErr = VelTErr_None;
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs) {
    sErr = u"file system not connected";
    eErr = VelTErr_General;
    return false;
  }
  const CVelString sLabel = Label(nSide);
  CVelString sMirrorFolder;
  if (!TsGetMirrorStateFolderPath(false, pFs->GetResolvedURL(sRootPath), false, sMirrorFolder, eErr, sErr))
    return false;

  CVelString sLocal;       // the copy parsed
  CVelString sDownloaded;  // a temporary download to delete afterwards
  bool bMirrorCopy = false;
  bool bV4 = true;
  TsFileInfo remoteInfo;
  bool bRemoteExisted = false;
  CVelString sStateFile;

  if (pJob->IsReadOnlySide(nSide)) {
    sLocal = sMirrorFolder + u"/" + kStateFileName;
    if (!LocalExists(sLocal)) {
      sLocal = sMirrorFolder + u"/" + kStateFileNameOld;
      bV4 = false;
    }
    if (!LocalExists(sLocal)) {
      if (!sRootPath.IsEmpty()) return true;
      sErr = sLabel + u": State file does not exist in mirror: " + sMirrorFolder + u"/" + kStateFileName;
      return false;
    }
    bMirrorCopy = true;
    pJob->fwLog(3, 3413, sLabel + u": Read state from mirror (read-only or no-tsdata side) " + sLocal + u"\n");
  } else {
    sStateFile = sRootPath + u"/_tsdata_/" + kStateFileName;
    CVelString sDrvErr;
    // A look that failed is no answer: taken for "no state", the run would set every file
    // against an empty history and end changes as conflicts and deletions as copies back.
    // The one look at the current name serves as its information too.
    bool bNotFound = false;
    if (!pFs->GetInfo(sStateFile, remoteInfo, bNotFound, eErr, sDrvErr)) return LookFailed(eErr, sErr, sDrvErr);
    if (bNotFound || !remoteInfo.IsKnown() || remoteInfo.IsFolder()) {
      sStateFile = sRootPath + u"/_tsdata_/" + kStateFileNameOld;
      bV4 = false;
      bNotFound = false;
      remoteInfo.Clear();
      if (!pFs->GetInfo(sStateFile, remoteInfo, bNotFound, eErr, sDrvErr)) return LookFailed(eErr, sErr, sDrvErr);
    }
    const CVelString sText = sRootPath.IsEmpty() ? VelLoadString1(10527, pFs->GetResolvedURL(sStateFile))
                                                 : VelLoadString1(10528, pFs->GetResolvedURL(sRootPath));
    pJob->AnalyzeProgress(0, sText, true);
    pJob->fwLog(3, 3414, sLabel + u": " + sText + u"\n");
    bRemoteExisted = !bNotFound;
    const CVelString sMirrorFile = sMirrorFolder + u"/" + TsGetFileName(sStateFile);
    bool bUseMirror = false;
    if (bRemoteExisted && pFs->GetBool(kTsPropLocal)) {
      sLocal = pFs->GetServerPath(sStateFile);
    } else {
      if (LocalExists(sMirrorFile) &&
          !TsIsTempStateFileGoodContinuation(sStateFile, pFs->GetResolvedURL(sStateFile), sMirrorFile, pJob, nSide,
                                             sRootPath, &bUseMirror, sErr))
        return false;
      if (bUseMirror) {
        sLocal = sMirrorFile;
        bMirrorCopy = true;
      } else if (bRemoteExisted) {
        if (!TsCreateTempFolder(CVelString(), u"tsst", sDownloaded, eErr, sErr)) return false;
        int64_t nSize = 0;
        if (!pFs->DownloadFile(sStateFile, sDownloaded, nSize, eErr, sDrvErr)) {
          TsDeleteFileDontCare(sDownloaded);
          sErr = u"Cannot download state file: " + sDrvErr;
          return false;
        }
        sLocal = sDownloaded;
      } else {
        sErr = sLabel + u": State file does not exist: " + pFs->GetResolvedURL(sStateFile);
        eErr = VelTErr_None;
        return false;
      }
    }
  }

  auto cleanup = [&](bool bParsedBad) {
    if (!sDownloaded.IsEmpty()) TsDeleteFileDontCare(sDownloaded);
    if (bParsedBad && bMirrorCopy && !pJob->IsReadOnlySide(nSide)) TsDeleteFileDontCare(sLocal);
  };

  CPairNode* pNode = &pJob->GetTreeWrite();
  if (!sRootPath.IsEmpty()) {
    CVelString sNodeErr;
    pNode = pJob->GetTreeWrite().LookupCS(RfNormalizeNFC(sRootPath), false, nullptr, sNodeErr);
    if (!pNode) {
      cleanup(false);
      sErr = u"no tree node for " + sRootPath;
      eErr = VelTErr_None;
      return false;
    }
  }

  TsZipFileStream in;
  CVelString sOpenErr;
  if (!in.Open(sLocal, true, sOpenErr)) {
    cleanup(false);
    // A state there but closed to this run is no first run either.
    sErr = sLabel + u": Cannot open state file: " + sLocal;
    eErr = VelTErr_General;
    return false;
  }
  CStateReadContext ctx;
  ctx.nSide = nSide;
  ctx.nMaxGenAge =
      pJob->Opt().m_bCleanupOldGenerations ? static_cast<uint32_t>(pJob->Opt().m_nSaveMonths_OldGens) * 2678400u : 0;
  ctx.bNoAccuFix = !(pFs->GetBool(kTsPropSetModTime) && !pFs->GetBool(38));
  ctx.nFlatVersionGuess = bV4 ? 4 : 0;
  ctx.nLevel = static_cast<uint32_t>(pNode->GetDepthBelow(nullptr));
  TsFileInfo localInfo;
  VelTErr eSize;
  CVelString sSizeErr;
  ctx.bReadAhead =
      TsCheckStateFilePath(sLocal, localInfo, eSize, sSizeErr) && localInfo.m_n64Size >= kReadAheadMinBytes;
  ctx.shouldStop = [pJob](VelTErr& e, CVelString& s) { return pJob->CallShouldStop(e, s); };
  ctx.log = [pJob](int nLevel, const CVelString& s) { pJob->fwLog(nLevel, 3415, s); };
  bool bTooNew = false;
  CVelString sParseErr;
  VelTErr eParse;
  const bool bParsed = TsGetStateTic(in, ctx, pNode, &bTooNew, eParse, sParseErr);
  CVelString sIgnored;
  in.Close(true, sIgnored);

  if (!pJob->IsReadOnlySide(nSide) && bRemoteExisted) {
    TsFileInfo now;
    bool bNotFound = false;
    VelTErr e2;
    if (pFs->GetInfo(sStateFile, now, bNotFound, e2, sIgnored) && !bNotFound && !now.SameSizeAndTime(remoteInfo)) {
      CVelString sLine;
      sLine.Format(u"State file has changed after the 1st reading:\nState file: %s\n[%s] != \n[%s]",
                   pFs->GetResolvedURL(sStateFile).GetString(), now.ToShortString().GetString(),
                   remoteInfo.ToShortString().GetString());
      pJob->fwLog(2, 3416, sLine + u"\n");
      remoteInfo = now;
    }
    pJob->StateFileInfo(nSide)[sRootPath] = remoteInfo;
  } else if (pJob->IsReadOnlySide(nSide)) {
    // The mirror copy is this side's state file: an incremental analysis compares it.
    TsFileInfo mirror;
    VelTErr eMirror;
    if (TsCheckStateFilePath(sLocal, mirror, eMirror, sIgnored)) pJob->StateFileInfo(nSide)[sRootPath] = mirror;
  }

  if (!bParsed) {
    if (bTooNew) {
      if (!sDownloaded.IsEmpty()) TsDeleteFileDontCare(sDownloaded);
      sErr = sParseErr;
      eErr = VelTErr_General;
      return false;
    }
    if (!sDownloaded.IsEmpty()) TsDeleteFileDontCare(sDownloaded);
    if (bMirrorCopy && !pJob->IsReadOnlySide(nSide)) TsDeleteFileDontCare(sLocal);
    sErr = u"cannot parse state file: " + sParseErr;
    eErr = VelTErr_None;
    return false;
  }
  cleanup(false);
  if (!pJob->ShouldStopPause(eErr, sErr)) return false;
  if (pnStatesRead) ++*pnStatesRead;
  return true;
}

}  // namespace ts
