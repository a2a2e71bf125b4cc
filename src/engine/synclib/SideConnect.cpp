#include "engine/synclib/SideConnect.h"

#include <mutex>

#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/TsFsFolderOps.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsPath.h"
#include "engine/synclib/StateFile.h"

namespace ts {

namespace {

CVelString SideLabel(int nSide) {
  CVelString s = VelLoadString(nSide == 0 ? 10493 : 10494);
  s += u": ";
  return s;
}

bool ConnectFail(const CVelString& sText, VelTErr& eErr, CVelString& sErr) {
  sErr = sText;
  if (eErr == VelTErr_None) eErr = VelTErr_General;
  VelTrace(u"CSyncJob::ConnectAndSetRoot: err=%s", sErr.GetString());
  return false;
}

CVelString Joined(const char16_t* a, const CVelString& b, const char16_t* c = nullptr, const CVelString& d = {}) {
  CVelString s(a);
  s += b;
  if (c) {
    s += c;
    s += d;
  }
  return s;
}

}  // namespace

bool TsConnectAndSetRoot(CSyncJob* pJob, int nSide, bool bQuick, VelTErr& eErr, CVelString& sErr) {
  eErr = VelTErr_None;
  CVelString sUrl = pJob->GetDir(nSide);
  if (sUrl.IsEmpty()) return ConnectFail(SideLabel(nSide) + VelLoadString(10564), eErr, sErr);
  if (sUrl.Find(u'%') >= 0) {
    CVelString sExpanded = sUrl;
    TsExpandPath(sExpanded);
    if (sExpanded != sUrl) {
      sExpanded = TsNormalizeFsUrl(sExpanded);
      CVelString sLine;
      sLine.Format(u"Expanded '%s' to '%s'\n", sUrl.GetString(), sExpanded.GetString());
      pJob->LogWG(2, sLine);
      sUrl = sExpanded;
    }
  }
  if (!bQuick) pJob->AnalyzeProgress(0, u"** " + VelLoadString1(10525, sUrl), false);

  TsConnectInfo conn = pJob->Opt().m_Dir[nSide];
  std::unique_ptr<TsFileSys>& slot = pJob->FsSlot(nSide);
  if (slot) {
    slot->Disconnect();
  } else {
    slot = TsCreateFileSysForUrl(sUrl);
    if (!slot) return ConnectFail(SideLabel(nSide) + Joined(u"Do not have file system for ", sUrl), eErr, sErr);
  }
  TsFileSys* pFs = slot.get();
  conn.m_bLockedFiles = pJob->Opt().m_bCopyLocked;
  conn.m_bCopyACL = pJob->Opt().m_bCopyACL;
  conn.m_sUrl = sUrl;
  VelTrace(u"Connecting side %d to %s\n", nSide, sUrl.GetString());
  CVelString sDrvErr;
  if (!pFs->ConnectFS(conn, pJob->GetProgress(), eErr, sDrvErr))
    return ConnectFail(VelLoadString(10570) + sUrl + u": " + sDrvErr, eErr, sErr);
  const CVelString sRoot = pFs->GetServerPath(CVelString());
  if (!pFs->SetRootDir(sRoot, eErr, sDrvErr))
    return ConnectFail(Joined(u"Cannot set root dir: ", sUrl, u": ", sDrvErr), eErr, sErr);
  if (!TsGetMirrorStateFolderPath(false, pFs->GetResolvedURL(CVelString()), false, pJob->m_sMirrorStateFolder[nSide],
                                  eErr, sDrvErr))
    return ConnectFail(sDrvErr, eErr, sErr);
  if (bQuick) return true;

  if (!(pJob->Opt().m_bFastPreAnalyze && !pFs->GetBool(kTsPropLocal))) {
    TsFileInfo info;
    bool bNotFound = false;
    if (!pFs->GetInfo(CVelString(), info, bNotFound, eErr, sDrvErr))
      return ConnectFail(Joined(u"Checking root folder: ", sDrvErr), eErr, sErr);
    if (!bNotFound && (info.m_dwAb & 2))
      return ConnectFail(pFs->GetURL(CVelString()) + u" cannot be sync folder, because folders cannot be created here",
                         eErr, sErr);
    if (!bNotFound && (info.m_dwAb & 1))
      return ConnectFail(pFs->GetURL(CVelString()) + u" cannot be sync folder, because files cannot be created here",
                         eErr, sErr);
    if (bNotFound) {
      if (!TsJobRunInfo().bCreateMissingRoot)
        return ConnectFail(Joined(u"Root folder does not exist: ", sUrl), eErr, sErr);
      const CVelString sResolved = pFs->GetResolvedURL(CVelString());
      if (!pFs->SetRootDir(CVelString(), eErr, sDrvErr))
        return ConnectFail(Joined(u"Cannot set root dir: ", sUrl, u": ", sDrvErr), eErr, sErr);
      pJob->LogWG(2, VelLoadString1(10568, sResolved) + u"\n");
      if (!TsCreateFolderPathInFS(pFs, sRoot, false, eErr, sDrvErr))
        return ConnectFail(Joined(u"Cannot create root folder: ", sUrl, u": ", sDrvErr), eErr, sErr);
      pJob->LogWG(2, VelLoadString1(10569, sResolved) + u"\n");
      if (!pFs->SetRootDir(sRoot, eErr, sDrvErr))
        return ConnectFail(Joined(u"Cannot set root dir after creating folder: ", sUrl, u": ", sDrvErr), eErr, sErr);
    } else if (!info.IsFolder()) {
      // A file where the root should be can hold no sync.
      return ConnectFail(Joined(u"Root folder does not exist: ", sUrl), eErr, sErr);
    }
  }

  {
    TsAutoLock lock(pJob->m_cs);
    const CJobOptions& o = pJob->Opt();
    bool bReadOnly = pFs->GetBool(kTsPropReadOnly);
    if (!bReadOnly)
      bReadOnly =
          o.m_bReadOnlySrc && ((o.m_eJobDirection == 1 && nSide == 0) || (o.m_eJobDirection == 2 && nSide == 1));
    pJob->Opt().m_Dir[nSide].m_bReadOnlySide = bReadOnly;
    if (!TsCreateFolderPath(pJob->m_sMirrorStateFolder[nSide], false, eErr, sDrvErr))
      return ConnectFail(Joined(u"Cannot create mirror state folder: ", sDrvErr), eErr, sErr);
  }
  if (pFs->GetBool(kTsPropLocal) && !pFs->GetBool(kTsPropSetModTime)) {
    pJob->LogWG(2,
                u"Detected WebDAV server mounted as Windows file system. This is not real Windows FS, so problems "
                u"may occur.\n");
  }
  VelTrace(u"CSyncJob::ConnectAndSetRoot: ret OK");
  eErr = VelTErr_None;
  return true;
}

bool TsReconnect(CSyncJob* pJob, int nSide, const CVelString& sOperation, const CVelString& sFirstErr, bool bShortWait,
                 bool bQuick, VelTErr& eErr, CVelString& sErr) {
  if (!pJob->Opt().m_bReconnect) {
    sErr = u"Reconnect not requested by option";
    eErr = 3;
    VelTrace(u"CSyncJob::Reconnect: %s\n", sErr.GetString());
    return false;
  }
  CVelString sLast = sFirstErr;
  for (int n = 0;;) {
    TsFileSys* pFs = pJob->GetFs(nSide);
    if (n >= pJob->Opt().m_nReconnectTries) {
      sErr = u"Too Many Reconnects";
      VelTrace(u"CSyncJob::Reconnect: %s\n", sErr.GetString());
      if (pFs) pFs->Disconnect();
      eErr = 3;
      return false;
    }
    ++n;
    const int nWait = bShortWait ? 1 : 30;
    const CVelString sUrl = pFs && pFs->IsConnected() ? pFs->GetResolvedURL(CVelString()) : pJob->GetDir(nSide);
    CVelString sMsg;
    sMsg.Format(u"Disconnected %s doing %s, try to reconnect in %d sec: %s", sUrl.GetString(), sOperation.GetString(),
                nWait, sLast.GetString());
    pJob->fwLog(2, 3403, sMsg + u"\n");
    if (!bQuick) pJob->AnalyzeProgress(0, u"** " + sMsg, false);
    if (pFs) pFs->Disconnect();
    if (!pJob->SleepChecked(nWait, eErr, sErr)) return false;
    VelTErr eConn;
    CVelString sConn;
    if (!TsConnectAndSetRoot(pJob, nSide, bQuick, eConn, sConn)) {
      sLast = sConn;
      continue;
    }
    CVelString sLine;
    sLine.Format(u"Reconnected %s after %s disconnect\n", pJob->GetFs(nSide)->GetResolvedURL(CVelString()).GetString(),
                 sOperation.GetString());
    pJob->fwLog(2, 3404, sLine);
    if (!bQuick) pJob->AnalyzeProgress(0, u"** " + sLine, false);
    eErr = VelTErr_None;
    return true;
  }
}

bool CreateStateFolder(CSyncJob* pJob, int nSide, bool& bCreated, VelTErr& eErr, CVelString& sErr) {
  bCreated = false;
  if (pJob->IsReadOnlySide(nSide)) return true;
  TsFileSys* pFs = pJob->GetFs(nSide);
  const CVelString sFolder(u"/_tsdata_");
  bool bIsFolder = false;
  CVelString sDrvErr;
  if (!pFs->IsFolder(sFolder, bIsFolder, eErr, sDrvErr)) {
    sErr = Joined(u"Cannot determine whether _tsdata_ is folder: ", pFs->GetResolvedURL(sFolder), u": ", sDrvErr);
    return false;
  }
  if (bIsFolder) return true;
  if (!pFs->MakeFolder(sFolder, eErr, sDrvErr)) {
    sErr = VelLoadString2(10573, VelLoadString(nSide == 0 ? 10493 : 10494), sDrvErr);
    if (eErr == VelTErr_None) eErr = VelTErr_General;
    return false;
  }
  bCreated = true;
  if (pFs->GetBool(kTsPropSetAttributes)) {
    uint32_t nAttr = 0xFFFFFFFFu;
    VelTErr e2;
    if (pFs->GetAttributes(sFolder, nAttr, e2, sDrvErr) && nAttr != 0xFFFFFFFFu && !(nAttr & 0x2) &&
        !pFs->SetAttributes(sFolder, nAttr | 0x2, e2, sDrvErr)) {
      CVelString sLine;
      sLine.Format(u"Cannot make folder %s hidden: %s\n", sFolder.GetString(), sDrvErr.GetString());
      pJob->LogWG(2, sLine);
    }
  }
  return true;
}

namespace {

struct ResolveCache {
  std::mutex mutex;
  std::map<CVelString, CVelString> resolved;
};

ResolveCache& TheResolveCache() {
  static ResolveCache cache;
  return cache;
}

CVelString ResolveSide(const TsConnectInfo& conn, CSyncJob* pJob, int nSide) {
  CVelString sUrl = conn.m_sUrl;
  TsExpandPath(sUrl);
  ResolveCache& cache = TheResolveCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  CVelString sPath;
  auto it = cache.resolved.find(sUrl);
  if (it != cache.resolved.end()) {
    sPath = it->second;
  } else {
    std::unique_ptr<TsFileSys> temp;
    TsFileSys* pFs = pJob ? pJob->GetFs(nSide) : nullptr;
    if (!pFs) {
      temp = TsCreateFileSysForUrl(sUrl);
      pFs = temp.get();
    }
    if (!pFs) return CVelString();
    sPath = sUrl;
    if (pFs->GetBool(kTsPropResolvesUrl)) {
      bool bConnected = pFs->IsConnected();
      if (!bConnected) {
        TsConnectInfo c;
        c.m_sUrl = sUrl;
        VelTErr eErr;
        CVelString sErr;
        bConnected = pFs->ConnectFS(c, &TsGetDummyJobProgress(), eErr, sErr);
      }
      if (!bConnected) return CVelString();
      const CVelString sResolved = pFs->GetText(kTsTextResolvedUrl);
      if (!sResolved.IsEmpty() && sResolved != sUrl) {
        VelTrace(u"TsIsDependent: %s -> %s", sUrl.GetString(), sResolved.GetString());
        sPath = sResolved;
      }
    }
    cache.resolved[sUrl] = sPath;
  }
  sPath.Replace(u'\\', u'/');
  if (sPath.IsEmpty() || sPath[sPath.GetLength() - 1] != u'/') sPath += u"/";
  return sPath;
}

}  // namespace

bool TsIsDependent(const TsConnectInfo& left, const TsConnectInfo& right, CVelString& sPath1, CVelString& sPath2,
                   CSyncJob* pJob) {
  const CVelString a = ResolveSide(left, pJob, 0);
  const CVelString b = ResolveSide(right, pJob, 1);
  if (a.IsEmpty() || b.IsEmpty()) return false;
  if (left.m_sUserID.CompareNoCase(right.m_sUserID.GetString()) != 0) return false;
  const int n = a.GetLength() < b.GetLength() ? a.GetLength() : b.GetLength();
  if (vel_wcsnicmp(a.GetString(), b.GetString(), n) != 0) return false;
  if (left.m_bReadOnlySide && right.m_bReadOnlySide) {
    VelTrace(u"TsIsDependent: both sides read only, so return not dependent");
    return false;
  }
  sPath1 = a.Left(a.GetLength() - 1);
  sPath2 = b.Left(b.GetLength() - 1);
  VelTrace(u"TsIsDependent: ret MATCH: sResolvedPath1=%s sResolvedPath2=%s", sPath1.GetString(), sPath2.GetString());
  return true;
}

// ---- locks

CVelString TsMakeLockIdentity(const CSyncJob* pJob) {
  CVelString s(u"By: ");
  s += pJob->Opt().m_sName;
  CVelString sUser(u"%USERNAME%");
  TsExpandPath(sUser);
  s += u".";
  s += sUser;
  s += u"@";
  s += TsGetComputerName();
  return s;
}

CVelString TsLockFilePath(TsFileSys* pFs, const CVelString& sFolder) {
  CVelString s = sFolder;
  s += u"/_tsdata_/lock";
  s += TsGetLinkFileExt(pFs);
  return s;
}

namespace {

// Downloads a small remote file into memory through a local temporary file.
bool FetchSmallFile(TsFileSys* pFs, const CVelString& sPath, int nMax, CVelStringA& content, VelTErr& eErr,
                    CVelString& sErr) {
  CVelString sTemp;
  if (!TsCreateTempFolder(CVelString(), u"tslk", sTemp, eErr, sErr)) return false;
  int64_t nSize = 0;
  bool ok = pFs->DownloadFile(sPath, sTemp, nSize, eErr, sErr);
  if (ok) ok = TsReadFileIntoString(sTemp, nMax, content, eErr, sErr);
  TsDeleteFileDontCare(sTemp);
  return ok;
}

CVelString DecodeLockText(const CVelStringA& bytes) {
  const int n = bytes.GetLength();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.GetString());
  // UTF-16 little-endian with its byte-order mark is accepted as well.
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    CVelString s;
    for (int i = 2; i + 1 < n; i += 2) s += static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    return s;
  }
  return RfUtf8ToUnicodeStr(bytes);
}

}  // namespace

int TsFindLockFile(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sIdentity, VelTErr& eErr,
                   CVelString& sErr) {
  const CVelString sLock = TsLockFilePath(pFs, sFolder);
  bool bIsFile = false;
  CVelString sDrvErr;
  if (!pFs->IsFile(sLock, bIsFile, eErr, sDrvErr)) {
    sErr = Joined(u"checking for lock file: ", sDrvErr);
    return -1;
  }
  if (!bIsFile) return 1;
  CVelStringA bytes;
  if (!FetchSmallFile(pFs, sLock, 512, bytes, eErr, sDrvErr)) {
    sErr = Joined(u"downloading lock file: ", sDrvErr);
    return -1;
  }
  CVelString sText = DecodeLockText(bytes);
  const int iLine = sText.FindOneOf(u"\r\n");
  const CVelString sFirst = iLine < 0 ? sText : sText.Left(iLine);
  const int iAt = sFirst.Find(u" at: ");
  const bool bOwn = iAt >= 0 && sFirst.Left(iAt) == sIdentity;
  if (iAt >= 0 && !bOwn) {
    sErr = sFirst;
    return 0;
  }
  pFs->FsLog(2, Joined(u"Delete abandoned lock file ", pFs->GetResolvedURL(sLock)));
  if (!pFs->DeleteFile(sLock, eErr, sDrvErr)) {
    sErr = Joined(u"cannot delete lock file: ", sDrvErr);
    return -1;
  }
  return 2;
}

bool TsWriteLockFile(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sIdentity, VelTErr& eErr,
                     CVelString& sErr) {
  CVelString sText = sIdentity;
  sText += u" at: ";
  sText += TsFormatLocalTime(CTime::GetCurrentTime().GetTime(), u"%Y.%m.%d %H:%M:%S %z");
  sText += u"\n";
  sText += pFs->GetResolvedURL(sFolder);
  sText += u"\n";
  CVelString sTemp;
  if (!TsCreateTempFolder(CVelString(), u"tslk", sTemp, eErr, sErr)) return false;
  bool ok = TsWriteFileFromString(sTemp, RfUnicodeToUtf8(sText), eErr, sErr);
  if (ok) {
    TsFileToRead src(sTemp);
    ok = pFs->UploadFile(src, TsLockFilePath(pFs, sFolder), eErr, sErr);
  }
  TsDeleteFileDontCare(sTemp);
  return ok;
}

bool TsDeleteLockFile(const CVelString& sFolder, TsFileSys* pFs, VelTErr& eErr, CVelString& sErr) {
  return pFs->DeleteFile(TsLockFilePath(pFs, sFolder), eErr, sErr);
}

bool TsSetLockFileSync(const CVelString& sFolder, CSyncJob* pJob, int nSide, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (pJob->IsReadOnlySide(nSide)) {
    sErr = u"cannot set-lock folder that cannot have _tsdata_: " + sFolder;
    eErr = VelTErr_General;
    return false;
  }
  if (pJob->m_sLockIdentity.IsEmpty()) pJob->m_sLockIdentity = TsMakeLockIdentity(pJob);
  CVelString sLockText;
  const int n = TsFindLockFile(sFolder, pFs, pJob->m_sLockIdentity, eErr, sLockText);
  if (n < 0) {
    sErr = u"Error locking folder: " + sLockText;
    return false;
  }
  if (n == 0 && pJob->m_bOverrideLocks) {
    // Only a host that asked takes over another job's lock.
    pJob->fwLog(2, 3403, u"Overriding the lock of another job on " + pFs->GetResolvedURL(sFolder) + u": " + sLockText +
                             u"\n");
  } else if (n == 0) {
    sErr = VelLoadString2(10639, pFs->GetResolvedURL(sFolder), sLockText);
    eErr = VelTErr_General;
    pJob->m_bStoppedByLocks = true;
    return false;
  }
  CVelString sWriteErr;
  if (!TsWriteLockFile(sFolder, pFs, pJob->m_sLockIdentity, eErr, sWriteErr)) {
    sErr.Format(u"Cannot Lock folder at %s: %s\n", pFs->GetResolvedURL(sFolder).GetString(), sWriteErr.GetString());
    if (eErr == VelTErr_None) eErr = VelTErr_General;
    return false;
  }
  pJob->m_lock_list.push_back(CSyncJob::CLockEntry{sFolder, nSide});
  pJob->m_bLocked = true;
  return true;
}

bool TsCheckSetLockFilesAnalyze(const CVelString& sFolder, CSyncJob* pJob, int nSide, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  const CVelString sUrl = pFs->GetResolvedURL(sFolder);
  if (pJob->IsReadOnlySide(nSide)) {
    pJob->fwLog(2, 3401, Joined(u"Do not check-lock folder that cannot have _tsdata_: ", sUrl) + u"\n");
    return true;
  }
  if (pJob->m_nAutoStartKind == 2) return TsSetLockFileSync(sFolder, pJob, nSide, eErr, sErr);
  if (pJob->m_sLockIdentity.IsEmpty()) pJob->m_sLockIdentity = TsMakeLockIdentity(pJob);
  // Elapsed time counts the engine's seconds slept here, so tests can shorten it.
  int nSlept = 0, nLastMinute = -1;
  for (;;) {
    CVelString sLockText;
    const int n = TsFindLockFile(sFolder, pFs, pJob->m_sLockIdentity, eErr, sLockText);
    if (n < 0) {
      sErr = sLockText;
      return false;
    }
    if (n > 0) {
      VelTrace(u"TsCheckSetLockFilesAnalyze: ret OK");
      return true;
    }
    const CJobOptions& o = pJob->Opt();
    const int nLimit = o.m_nWaitForLocksMinutes == 0 ? 20 : o.m_nWaitForLocksMinutes;
    const int nMinutes = nSlept / 60;
    if (o.m_bWaitForLocks && pJob->m_nAutoStartKind != 0 && nMinutes < nLimit) {
      if (nMinutes != nLastMinute) {
        nLastMinute = nMinutes;
        CVelString sLine;
        sLine.Format(u"** Folder Locked, waiting for %d min already, Folder='%s' Locked %s\n", nMinutes,
                     sUrl.GetString(), sLockText.GetString());
        pJob->fwLog(2, 3402, sLine);
      }
      if (!pJob->SleepChecked(15, eErr, sErr)) return false;
      nSlept += 15;
      continue;
    }
    sErr = VelLoadString2(10639, sUrl, sLockText);
    eErr = VelTErr_General;
    pJob->m_bStoppedByLocks = true;
    return false;
  }
}

}  // namespace ts
