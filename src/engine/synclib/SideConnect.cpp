#include "engine/synclib/SideConnect.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/TsFsFolderOps.h"
#include "engine/fs/UnixFileSys.h"
#include "engine/io/CVelHandle.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsFileToRead.h"
#include "engine/io/TsLocalFile.h"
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
  pJob->m_bStateFolderReady[nSide] = false;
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
  if (bIsFolder) {
    // A killed run's temporaries (a state file half written) are never listed in a scan:
    // a look at the folder removes those whose run has ended, never a live run's.
    CVelList<TsFileInfo> list;
    VelTErr eList = VelTErr_None;
    CVelString sListErr;
    if (!pFs->ListDir(sFolder, list, eList, sListErr)) VelTrace(u"CreateStateFolder: %s\n", sListErr.GetString());
    pJob->m_bStateFolderReady[nSide] = true;
    return true;
  }
  if (!pFs->MakeFolder(sFolder, eErr, sDrvErr)) {
    sErr = VelLoadString2(10573, VelLoadString(nSide == 0 ? 10493 : 10494), sDrvErr);
    if (eErr == VelTErr_None) eErr = VelTErr_General;
    return false;
  }
  bCreated = true;
  pJob->m_bStateFolderReady[nSide] = true;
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

// A folder of this machine as it stands after its links, and where it would be made where
// it does not stand yet: a link into the other side, or a side not made yet, is found nested.
CVelString ResolvedLocalPath(const CVelString& sUrl) {
  CVelString sPath;
  if (!RfRemovePrefixNoCase(sUrl, u"file://", sPath) || !RfStartsWith(sPath, u"/")) return CVelString();
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(RfUnicodeToUtf8(sPath).GetString(), ec);
  if (ec || resolved.empty()) return CVelString();
  CVelString sResolved = RfUtf8ToUnicodeStr(resolved.c_str());
  if (sResolved.IsEmpty() || sResolved[sResolved.GetLength() - 1] != u'/') sResolved += u"/";
  return u"file://" + sResolved;
}

CVelString ResolveSide(const TsConnectInfo& conn, CSyncJob* pJob, int nSide) {
  CVelString sUrl = conn.m_sUrl;
  TsExpandPath(sUrl);
  // Looked up each time: a link may point elsewhere by the next run.
  const CVelString sLocal = ResolvedLocalPath(sUrl);
  if (!sLocal.IsEmpty()) return sLocal;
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

// Where a folder of this machine lies in its file system, whichever mount shows it
// ("major:minor" and the path from that file system's root): a folder bound elsewhere
// (mount --bind) is still found inside the one it came from.
bool PlaceInFileSystem(const std::string& sPath, std::string& sDevice, std::string& sInside) {
  CVelList<TsMountEntry> mounts;
  CVelString sErr;
  if (!UnixFileSys::TsGetMTab(mounts, sErr)) return false;
  size_t nBest = 0;
  bool bFound = false;
  for (VelPosition pos = mounts.GetHeadPosition(); pos;) {
    const TsMountEntry& e = mounts.GetNext(pos);
    const std::string sRoot = e.m_sRoot.GetString(), sPoint = e.m_sMountPoint.GetString();
    const bool bUnder =
        sPoint == "/" || sPath == sPoint ||
        (sPath.compare(0, sPoint.size(), sPoint) == 0 && sPath.size() > sPoint.size() && sPath[sPoint.size()] == '/');
    // A later mount over the same place hides the earlier one.
    if (!bUnder || sPoint.size() < nBest) continue;
    nBest = sPoint.size();
    sDevice = e.m_sNumbers.GetString();
    const std::string sRest = sPoint == "/" ? sPath : sPath.substr(sPoint.size());
    sInside = (sRoot == "/" ? std::string() : sRoot) + sRest;
    bFound = true;
  }
  return bFound;
}

// Whether one local folder holds the other in their file system, seen through any mount.
bool NestedInFileSystem(const CVelString& sUrl1, const CVelString& sUrl2) {
  std::string sDev1, sDev2, sIn1, sIn2;
  if (!PlaceInFileSystem(RfUnicodeToUtf8(sUrl1.Mid(7)).GetString(), sDev1, sIn1) ||
      !PlaceInFileSystem(RfUnicodeToUtf8(sUrl2.Mid(7)).GetString(), sDev2, sIn2) || sDev1 != sDev2)
    return false;
  if (sIn1.empty() || sIn1.back() != '/') sIn1 += '/';
  if (sIn2.empty() || sIn2.back() != '/') sIn2 += '/';
  const size_t n = std::min(sIn1.size(), sIn2.size());
  return sIn1.compare(0, n, sIn2, 0, n) == 0;
}

bool SameLocalFolder(const CVelString& sUrl1, const CVelString& sUrl2) {
  struct stat st1, st2;
  return ::stat(RfUnicodeToUtf8(sUrl1.Mid(7)).GetString(), &st1) == 0 &&
         ::stat(RfUnicodeToUtf8(sUrl2.Mid(7)).GetString(), &st2) == 0 && st1.st_dev == st2.st_dev &&
         st1.st_ino == st2.st_ino;
}

}  // namespace

bool TsIsDependent(const TsConnectInfo& left, const TsConnectInfo& right, CVelString& sPath1, CVelString& sPath2,
                   CSyncJob* pJob) {
  const CVelString a = ResolveSide(left, pJob, 0);
  const CVelString b = ResolveSide(right, pJob, 1);
  if (a.IsEmpty() || b.IsEmpty()) return false;
  if (left.m_sUserID.CompareNoCase(right.m_sUserID.GetString()) != 0) return false;
  const int n = a.GetLength() < b.GetLength() ? a.GetLength() : b.GetLength();
  const bool bBothLocal = RfStartsWith(a, u"file://") && RfStartsWith(b, u"file://");
  if (vel_wcsnicmp(a.GetString(), b.GetString(), n) != 0 && !(bBothLocal && NestedInFileSystem(a, b))) return false;
  // Most of this machine's folders tell names apart by letter case (Photos and photos are
  // two); where the spellings differ, only a drive that folds case makes them one folder.
  if (bBothLocal && vel_wcsnicmp(a.GetString(), b.GetString(), n) == 0 &&
      std::char_traits<char16_t>::compare(a.GetString(), b.GetString(), n) != 0 &&
      !SameLocalFolder(a.Left(n), b.Left(n)))
    return false;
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

namespace {

CVelString RandomHexId() {
  std::random_device rd;
  CVelString s;
  for (int i = 0; i < 4; ++i) {
    CVelString part;
    part.Format(u"%08x", static_cast<unsigned>(rd()));
    s += part;
  }
  return s;
}

bool IsHexId(const CVelStringA& s) {
  if (s.GetLength() != 32) return false;
  for (int i = 0; i < 32; ++i)
    if (!isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Reads the profile's id, or makes it; link() publishes a complete file only when none
// exists, so two processes starting together agree on one id.
CVelString& InstallationIdFolder() {
  static CVelString s;
  return s;
}

CVelString LoadOrMakeInstallationId() {
  const CVelString sProfile = InstallationIdFolder().IsEmpty() ? TsGetProfileFolder() : InstallationIdFolder();
  if (sProfile.IsEmpty()) return RandomHexId();
  const CVelString sPath = sProfile + u"/installation-id";
  for (int nTry = 0; nTry < 2; ++nTry) {
    CVelStringA content;
    VelTErr eErr;
    CVelString sErr;
    if (TsPathExists(sPath) && TsReadFileIntoString(sPath, 64, content, eErr, sErr)) {
      content.Trim();
      if (IsHexId(content)) return RfUtf8ToUnicodeStr(content);
      VelTrace(u"TsGetInstallationId: unusable id file %s\n", sPath.GetString());
      TsDeleteFileDontCare(sPath);
    }
    const CVelString sId = RandomHexId();
    CVelString sTemp = sPath;
    sTemp += u".";
    sTemp += RandomHexId();
    if (!TsWriteFileFromString(sTemp, RfUnicodeToUtf8(sId + u"\n"), eErr, sErr)) break;
    const int rc = link(RfUnicodeToUtf8(sTemp).GetString(), RfUnicodeToUtf8(sPath).GetString());
    TsDeleteFileDontCare(sTemp);
    if (rc == 0) return sId;
  }
  VelTrace(u"TsGetInstallationId: cannot keep an id in %s\n", sProfile.GetString());
  return RandomHexId();
}

struct LiveLockTexts {
  std::mutex mutex;
  std::multiset<CVelString> texts;
};

LiveLockTexts& TheLiveLockTexts() {
  // Never destroyed: a job still unlocking on its own thread while the program exits must
  // not meet a freed set.
  static LiveLockTexts* live = new LiveLockTexts;
  return *live;
}

void HoldLockText(const CVelString& sText) {
  LiveLockTexts& live = TheLiveLockTexts();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.texts.insert(sText);
}

// The process named in a lock text, 0 when none is.
long LockProcessOf(const CVelString& sText) {
  const int at = sText.Find(u" (process ");
  if (at < 0) return 0;
  long n = 0;
  for (int i = at + 10; i < sText.GetLength() && sText[i] >= u'0' && sText[i] <= u'9'; ++i)
    n = n * 10 + (sText[i] - u'0');
  return n;
}

bool ProcessAlive(long nPid) { return nPid > 0 && (kill(static_cast<pid_t>(nPid), 0) == 0 || errno == EPERM); }

// The name of the account the process runs as, else its number.
CVelString AccountName() {
  passwd pw{};
  passwd* pResult = nullptr;
  std::vector<char> buf(4096);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &pResult) == 0 && pResult && pResult->pw_name &&
      *pResult->pw_name)
    return RfUtf8ToUnicodeStr(pResult->pw_name);
  CVelString s;
  s.Format(u"uid%u", static_cast<unsigned>(geteuid()));
  return s;
}

void EnsureLockText(CSyncJob* pJob) {
  if (!pJob->m_sLockIdentity.IsEmpty() && !pJob->m_sLockText.IsEmpty()) return;
  pJob->m_sLockIdentity = TsMakeLockIdentity(pJob);
  pJob->m_sLockText = TsMakeLockText(pJob->m_sLockIdentity);
}

}  // namespace

namespace {

std::mutex& InstallationIdMutex() {
  static std::mutex mutex;
  return mutex;
}

CVelString& InstallationId() {
  static CVelString sId;
  return sId;
}

}  // namespace

CVelString TsGetInstallationId() {
  std::lock_guard<std::mutex> lock(InstallationIdMutex());
  if (InstallationId().IsEmpty()) InstallationId() = LoadOrMakeInstallationId();
  return InstallationId();
}

void TsSetInstallationIdFolder(const CVelString& sFolder) {
  std::lock_guard<std::mutex> lock(InstallationIdMutex());
  InstallationIdFolder() = sFolder;
  InstallationId().Empty();
}

bool TsIsLiveLockTextOfProcess(const CVelString& sText) {
  LiveLockTexts& live = TheLiveLockTexts();
  std::lock_guard<std::mutex> lock(live.mutex);
  return live.texts.count(sText) > 0;
}

void TsReleaseLockText(const CVelString& sText) {
  LiveLockTexts& live = TheLiveLockTexts();
  std::lock_guard<std::mutex> lock(live.mutex);
  auto it = live.texts.find(sText);
  if (it != live.texts.end()) live.texts.erase(it);
}

CVelString TsMakeLockIdentity(const CSyncJob* pJob) {
  CVelString s(u"By: ");
  s += pJob->Opt().m_sName;
  CVelString sUser(u"%USERNAME%");
  TsExpandPath(sUser);
  // Without USER in the environment (services, cron) the account's own name serves.
  if (sUser.Find(u'%') >= 0) sUser = AccountName();
  s += u".";
  s += sUser;
  s += u"@";
  s += TsGetComputerName();
  // Equal user and computer names on two machines must not make one's live lock the
  // other's abandoned one.
  s += u" [";
  s += TsGetInstallationId();
  s += u"]";
  return s;
}

CVelString TsMakeLockText(const CVelString& sIdentity) {
  CVelString s = sIdentity;
  s += u" at: ";
  s += TsFormatLocalTime(CTime::GetCurrentTime().GetTime(), u"%Y.%m.%d %H:%M:%S %z");
  // The run number keeps two runs of one job in this process apart.
  static std::atomic<int> s_nRuns{0};
  CVelString sProcess;
  sProcess.Format(u" (process %ld, run %d)", static_cast<long>(getpid()), ++s_nRuns);
  s += sProcess;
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
  if (ok) TsStopPoint("lock-fetched");
  if (ok) ok = TsReadFileIntoString(sTemp, nMax, content, eErr, sErr);
  TsDeleteFileDontCare(sTemp);
  return ok;
}

CVelString DecodeLockText(const CVelStringA& bytes) {
  const int n = bytes.GetLength();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.GetString());
  // UTF-16 little-endian (with or without its byte-order mark) is accepted as well.
  const bool bMark = n >= 2 && p[0] == 0xFF && p[1] == 0xFE;
  if (bMark || (n > 1 && p[1] == 0)) {
    CVelString s;
    for (int i = bMark ? 2 : 0; i + 1 < n; i += 2) s += static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    return s;
  }
  return RfUtf8ToUnicodeStr(bytes);
}

// The lock's text in a new file of this run's own folder, for the driver to upload. The
// file goes right after the upload: it is not flushed to the disk, as a file that must
// outlive a crash would be (the upload makes the side's copy durable).
bool WriteLockSource(const CVelString& sTemp, const CVelStringA& text, VelTErr& eErr, CVelString& sErr) {
  CVelHandle h;
  h.Reset(::open(TsToNativePath(sTemp).GetString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!h.IsValid()) {
    VelFormatErrno(sErr, errno, eErr);
    sErr = u"cannot create " + sTemp + u": " + sErr;
    return false;
  }
  h.m_sFilePath = sTemp;
  return TsWriteStringToLocalFile(h, text, eErr, sErr) && h.Close(eErr, sErr);
}

bool WriteLockText(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sLockText, VelTErr& eErr,
                   CVelString& sErr) {
  CVelString sText = sLockText;
  sText += u"\n";
  sText += pFs->GetResolvedURL(sFolder);
  CVelString sTemp;
  if (!TsCreateTempFolder(CVelString(), u"tslk", sTemp, eErr, sErr)) return false;
  bool ok = WriteLockSource(sTemp, RfUnicodeToUtf8(sText), eErr, sErr);
  if (!ok) {
    sErr = Joined(u"writing lock file: ", sErr);
  } else {
    TsFileToRead src(sTemp);
    ok = pFs->UploadFile(src, TsLockFilePath(pFs, sFolder), eErr, sErr);
    if (!ok) sErr = Joined(u"uploading lock file: ", sErr);
    if (ok) TsStopPoint("lock-uploaded");
  }
  TsDeleteFileDontCare(sTemp);
  return ok;
}

// The process that made a copy of a lock in the temporary folder ("tslk_<n>-<hex16>", or
// the ".tstm-<hex16>" a download into one is written through): the first 8 hex digits of
// its random part; 0 when the name has neither form or no process could have made it.
long LockCopyMakerOf(const CVelString& sName) {
  if (!TsIsEngineTempName(sName)) return 0;
  if (sName.Left(6) != u".tstm-") {
    const int iDash = sName.ReverseFind(u'-');
    if (sName.Left(5) != u"tslk_" || iDash <= 5) return 0;
    for (int i = 5; i < iDash; ++i)
      if (sName[i] < u'0' || sName[i] > u'9') return 0;
  }
  long n = 0;
  for (int i = sName.GetLength() - 16; i < sName.GetLength() - 8; ++i) {
    const char16_t c = sName[i];
    n = n << 4 | (c <= u'9' ? c - u'0' : c - u'a' + 10);
  }
  return n <= INT32_MAX ? n : 0;
}

// A killed run leaves its copies of a lock's text in the temporary folder: the text it
// wrote for the upload, a lock it fetched to read (its job's or another device's, of any
// size or encoding), or that fetch's own temporary beside it. Only the process that made
// one ever opens it, so each goes once its maker is gone; only this account's files, and
// never through a link.
void RemoveAbandonedLockCopies() {
  CVelString sFolder;
  TsGetTempFolder(CVelString(), sFolder);
  // A shared temporary folder may hold thousands of entries: looked through once a process.
  static std::mutex s_mutex;
  static std::set<CVelString> s_done;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_done.insert(sFolder).second) return;
  }
  const CVelStringA sNative = TsToNativePath(sFolder.IsEmpty() ? CVelString(u"/") : sFolder);
  DIR* pDir = ::opendir(sNative.GetString());
  if (!pDir) return;
  const int fdDir = ::dirfd(pDir);
  const pid_t nOwn = getpid();
  const uid_t nUser = geteuid();
  while (const dirent* pEntry = ::readdir(pDir)) {
    const long nMaker = LockCopyMakerOf(TsFromNativePath(pEntry->d_name));
    if (nMaker <= 0 || nMaker == nOwn || ProcessAlive(nMaker)) continue;
    struct stat st {};
    if (::fstatat(fdDir, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != nUser)
      continue;
    VelTrace(u"RemoveAbandonedLockCopies: %s\n", TsFromNativePath(pEntry->d_name).GetString());
    ::unlinkat(fdDir, pEntry->d_name, 0);
  }
  ::closedir(pDir);
}

}  // namespace

int TsFindLockFile(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sIdentity, const CVelString& sOwnText,
                   VelTErr& eErr, CVelString& sErr) {
  const CVelString sLock = TsLockFilePath(pFs, sFolder);
  bool bIsFile = false;
  CVelString sDrvErr;
  if (!pFs->IsFile(sLock, bIsFile, eErr, sDrvErr)) {
    sErr = Joined(u"checking for lock file: ", sDrvErr);
    return -5;
  }
  if (!bIsFile) {
    VelTrace(u"TsFindLockFile: ret:1\n");
    return 1;
  }
  CVelStringA bytes;
  if (!FetchSmallFile(pFs, sLock, 512, bytes, eErr, sDrvErr)) {
    sErr = Joined(u"downloading lock file: ", sDrvErr);
    return -6;
  }
  CVelString sText = DecodeLockText(bytes);
  const int iLine = sText.FindOneOf(u"\r\n");
  const CVelString sFirst = iLine < 0 ? sText : sText.Left(iLine);
  const CVelString sRecordedUrl = iLine < 0 ? CVelString() : sText.Mid(iLine + 1).Trim();
  const int iAt = sFirst.Find(u" at: ");
  if (iAt >= 0) {
    CVelString sId = sFirst.Left(iAt);
    sId.Trim();
    VelTrace(u"CLockFile::FindLock: sCurrLockIdA=%s\n", sId.GetString());
    VelTrace(u"CLockFile::FindLock: sJobLockIdA =%s\n", sIdentity.GetString());
    if (sId != sIdentity) {
      sErr = sFirst;
      VelTrace(u"TsFindLockFile: ret:0=%s\n", sErr.GetString());
      return 0;
    }
    if (!sOwnText.IsEmpty() && sFirst == sOwnText) {
      eErr = VelTErr_General;
      sErr.Format(
          u"Locking the already locked folder: means syncing folder with itself or its parent.\n'%s' same as "
          u"or parent/child of '%s'",
          pFs->GetResolvedURL(sFolder).GetString(), sRecordedUrl.GetString());
      return -8;
    }
    // The same job of this installation: held while its process or its run here goes on.
    const long nPid = LockProcessOf(sFirst);
    const bool bLive = nPid == static_cast<long>(getpid()) ? TsIsLiveLockTextOfProcess(sFirst) : ProcessAlive(nPid);
    if (bLive) {
      sErr = sFirst;
      VelTrace(u"TsFindLockFile: ret:0=%s\n", sErr.GetString());
      return 0;
    }
  } else {
    VelTrace(u"CLockFile::FindLock: err=cannot parse lock file: %s\n", sFirst.GetString());
  }
  pFs->FsLog(2, Joined(u"Delete abandoned lock file ", pFs->GetResolvedURL(sLock)));
  if (!pFs->DeleteFile(sLock, eErr, sDrvErr)) {
    sErr = Joined(u"cannot delete lock file: ", sDrvErr);
    return -7;
  }
  sErr = sFirst;
  VelTrace(u"TsFindLockFile: ret:2=%s\n", sErr.GetString());
  return 2;
}

bool TsWriteLockFile(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sIdentity, VelTErr& eErr,
                     CVelString& sErr) {
  return WriteLockText(sFolder, pFs, TsMakeLockText(sIdentity), eErr, sErr);
}

bool TsDeleteLockFile(const CVelString& sFolder, TsFileSys* pFs, VelTErr& eErr, CVelString& sErr) {
  return pFs->DeleteFile(TsLockFilePath(pFs, sFolder), eErr, sErr);
}

namespace {

// Looks for a foreign lock until there is none; an automatically started job waits for it
// in 15-second sleeps up to its limit. 1 free, 0 still locked (sErr: the job-facing text),
// negative: TsFindLockFile's failure.
int WaitForForeignLock(const CVelString& sFolder, CSyncJob* pJob, TsFileSys* pFs, const CVelString& sOwnText,
                       VelTErr& eErr, CVelString& sErr) {
  const CVelString sUrl = pFs->GetResolvedURL(sFolder);
  // Elapsed time counts the engine's seconds slept here, so tests can shorten it.
  int nSlept = 0, nLastMinute = -1;
  for (;;) {
    CVelString sLockText;
    const int n = TsFindLockFile(sFolder, pFs, pJob->m_sLockIdentity, sOwnText, eErr, sLockText);
    if (n != 0) {
      if (n < 0) sErr = sLockText;
      return n < 0 ? n : 1;
    }
    if (pJob->m_bOverrideLocks) {
      // Only a host that asked takes over another job's lock.
      pJob->fwLog(2, 3403, u"Overriding the lock of another job on " + sUrl + u": " + sLockText + u"\n");
      return 1;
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
      if (!pJob->SleepChecked(15, eErr, sErr)) return -9;
      nSlept += 15;
      continue;
    }
    sErr = VelLoadString2(10639, sUrl, sLockText);
    eErr = VelTErr_General;
    pJob->m_bStoppedByLocks = true;
    return 0;
  }
}

}  // namespace

bool TsSetLockFileSync(const CVelString& sFolder, CSyncJob* pJob, int nSide, bool bCheckState, VelTErr& eErr,
                       CVelString& sErr) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs || !pFs->IsConnected()) {
    eErr = VelTErr_General;
    sErr = u"not connected";
    VelTrace(u"TsSetLockFileSync: err=%s\n", sErr.GetString());
    return false;
  }
  const CVelString sUrl = pFs->GetResolvedURL(sFolder);
  VelTrace(u"CSyncJob::SetLockFileSync: locking: sRelPathRootFs=%s nSide=%d sFolderPathFull=%s\n", sFolder.GetString(),
           nSide, sUrl.GetString());
  pJob->fwLog(3, 15024, Joined(u"Locking folder ", sUrl, u" for write\n"));
  if (pJob->IsReadOnlySide(nSide)) {
    sErr = u"cannot set-lock folder that cannot have _tsdata_: " + sUrl;
    eErr = VelTErr_General;
    return false;
  }
  // A locked folder has no in-sync stamp: a run that dies now must not leave one behind.
  {
    VelTErr eIgnored;
    CVelString sIgnored;
    pFs->DeleteFile(sFolder + u"/_tsdata_/_insync.tsl", eIgnored, sIgnored);
    pFs->DeleteFile(sFolder + u"/_tsdata_/_insync_v4.tsl", eIgnored, sIgnored);
  }
  EnsureLockText(pJob);
  pJob->m_bLocked = true;
  CVelString sFind;
  int n = WaitForForeignLock(sFolder, pJob, pFs, pJob->m_sLockText, eErr, sFind);
  if (n == 0 || n == -9) {
    sErr = sFind;
    return false;
  }
  if (n > 0) {
    // Held from before the upload, so a check by another run of this process sees it.
    HoldLockText(pJob->m_sLockText);
    if (!WriteLockText(sFolder, pFs, pJob->m_sLockText, eErr, sFind)) {
      TsReleaseLockText(pJob->m_sLockText);
      n = -6;
    }
  }
  if (n < 0) {
    if (eErr == VelTErr_None) eErr = VelTErr_General;
    if (n == -8 || !pJob->m_bReceivesNothing[nSide]) {
      sErr = u"Error locking folder: " + sFind;
      return false;
    }
    CVelString sLine;
    sLine.Format(u"Cannot Lock folder at %s: %s\n", sUrl.GetString(), sFind.GetString());
    pJob->fwLog(1, 15126, sLine);
    eErr = VelTErr_None;
    return true;
  }
  pJob->m_lock_list.push_back(CSyncJob::CLockEntry{sFolder, nSide, pJob->m_sLockText});
  RemoveAbandonedLockCopies();
  // Locked at the analysis, before any state was read: nothing to hold the state file to,
  // and the read that follows looks it up.
  if (!bCheckState) {
    VelTrace(u"TsSetLockFileSync: ret OK\n");
    eErr = VelTErr_None;
    return true;
  }

  TsFileInfo now;
  CVelString sStateFile;
  for (const char16_t* szName : {u"/_tsdata_/_file_state_v4._ts", u"/_tsdata_/_file_state._ts"}) {
    sStateFile = sFolder + szName;
    bool bNotFound = false;
    TsFileInfo info;
    if (!pFs->GetInfo(sStateFile, info, bNotFound, eErr, sErr)) return false;
    if (!bNotFound) {
      now = info;
      break;
    }
  }
  TsFileInfo recorded;
  const auto it = pJob->StateFileInfo(nSide).find(sFolder);
  if (it != pJob->StateFileInfo(nSide).end()) recorded = it->second;
  if (!now.SameSizeAndTime(recorded)) {
    sErr.Format(
        u"State file has changed since Analyze, by another Sync. Please Analyze again:\nState file: %s\nnew: "
        u"[%s] != \nold: [%s]\n",
        pFs->GetResolvedURL(sStateFile).GetString(), now.ToShortString().GetString(),
        recorded.ToShortString().GetString());
    VelTrace(u"SetLockFileSync: State file changed: %s\n", sErr.GetString());
    VelTErr eIgnored;
    CVelString sIgnored;
    TsDeleteLockFile(sFolder, pFs, eIgnored, sIgnored);
    eErr = VelTErr_General;
    return false;
  }
  VelTrace(u"TsSetLockFileSync: ret OK\n");
  eErr = VelTErr_None;
  return true;
}

bool TsCheckSetLockFilesAnalyze(const CVelString& sFolder, CSyncJob* pJob, int nSide, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  const CVelString sUrl = pFs->GetResolvedURL(sFolder);
  if (pJob->IsReadOnlySide(nSide)) {
    pJob->fwLog(2, 3401, Joined(u"Do not check-lock folder that cannot have _tsdata_: ", sUrl) + u"\n");
    return true;
  }
  // Nothing has been read yet, so there is no state to compare.
  if (pJob->m_nAutoStartKind == 2) return TsSetLockFileSync(sFolder, pJob, nSide, false, eErr, sErr);
  EnsureLockText(pJob);
  const int n = WaitForForeignLock(sFolder, pJob, pFs, CVelString(), eErr, sErr);
  if (n > 0) VelTrace(u"TsCheckSetLockFilesAnalyze: ret OK");
  return n > 0;
}

}  // namespace ts
