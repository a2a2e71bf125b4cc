/*
 * Keeps one process-wide list of file system drivers and hands out file system objects by URL.
 * Drivers and disable options are gathered first; TsFileSysLibInit then builds the list once, so
 * additions or options set after it succeeds no longer change which drivers exist. The listed
 * objects serve as prototypes: a URL is matched against them in order, and NewInstance of the
 * first match gives the caller an object of its own to connect.
 */
#include "engine/fs/TsFileSysLib.h"

#include <algorithm>
#include <vector>

#include "engine/base/VelAssert.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/OrvaneFS.h"
#include "engine/fs/S3FileSys.h"
#include "engine/fs/TsspFileSys.h"
#include "engine/fs/UnixFileSys.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/net/VelNetSettings.h"
#include "engine/net/vSocket.h"

namespace ts {

namespace {

struct PendingDriver {
  int nOrder;
  CVelString sDisableOption;
  TsFileSysFactory pfnMake;
};

struct Library {
  std::vector<PendingDriver> pending;
  std::vector<std::unique_ptr<TsFileSys>> registry;
  bool bInitialised = false;
  CVelString sProfileFolder;
  CVelString sCookieFolder;
  std::vector<TsFileSysOption> options;
};

// Built on the first call, so a driver may register itself even from another file's static
// initialiser.
Library& Lib() {
  static Library lib;
  return lib;
}

}  // namespace

void TsAddFileSysDriver(int nOrder, const char16_t* szDisableOption, TsFileSysFactory pfnMake) {
  Lib().pending.push_back({nOrder, CVelString(szDisableOption), pfnMake});
}

// Both steps that can fail come before the registry is touched and bInitialised is set, so a
// failed call can be repeated without listing a driver twice.
bool TsFileSysLibInit(const CVelString& sProfileFolder, CVelString& sErr) {
  Library& lib = Lib();
  if (lib.bInitialised) return true;
  CVelString sCookies = sProfileFolder + u"/cookies";
  VelTErr eErr;
  if (!TsPathExists(sCookies)) {
    CVelString sMkErr;
    if (!TsMkDir(sCookies, eErr, sMkErr)) {
      sErr = u"cookies dir: " + sMkErr;
      return false;
    }
  }
  if (!VelSocketStartUp(eErr, sErr)) return false;
  lib.sProfileFolder = sProfileFolder;
  lib.sCookieFolder = sCookies;
  // Read, changed in one field and written back, so the other network settings keep their values.
  VelNetSettings settings = VelGetNetSettings();
  settings.m_sCookieFolder = sCookies;
  VelSetNetSettings(settings);

  // The local driver goes in ahead of the sort and has no disable option, so it is asked first
  // about every URL.
  lib.registry.push_back(std::make_unique<UnixFileSys>());
  std::vector<PendingDriver> pending = lib.pending;
  pending.push_back({1, CVelString(u"DisableTstp"), [] { return std::unique_ptr<TsFileSys>(new TsspFileSys()); }});
  pending.push_back({2, CVelString(u"DisableS3"), [] { return std::unique_ptr<TsFileSys>(new S3FileSysVelSock()); }});
  pending.push_back({3, CVelString(u"DisableOrvane"), [] { return std::unique_ptr<TsFileSys>(new OrvaneFS()); }});
  // Stable, so equal numbers keep their insertion order: an added driver with order 2 comes before
  // the built-in S3 driver and gets first claim on a URL both accept.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const PendingDriver& a, const PendingDriver& b) { return a.nOrder < b.nOrder; });
  for (const auto& d : pending) {
    if (d.nOrder == 1 && !TsAlwaysTrue()) continue;
    if (TsFindOption(d.sDisableOption).IsSet()) continue;
    lib.registry.push_back(d.pfnMake());
  }
  lib.bInitialised = true;
  return true;
}

CVelString TsGetProfileFolder() { return Lib().sProfileFolder; }
CVelString TsGetCookieFolder() { return Lib().sCookieFolder; }
int TsGetFileSysCount() { return static_cast<int>(Lib().registry.size()); }
// The registry keeps ownership; an index out of range, negative included, throws from at().
TsFileSys* TsGetFileSys(int i) { return Lib().registry.at(static_cast<size_t>(i)).get(); }

TsFileSys* TsFindFileSysForUrl(const CVelString& sUrl) {
  for (auto& p : Lib().registry)
    if (p->IsMyUrl(sUrl)) return p.get();
  return nullptr;
}

std::unique_ptr<TsFileSys> TsCreateFileSysForUrl(const CVelString& sUrl) {
  TsFileSys* p = TsFindFileSysForUrl(sUrl);
  return p ? p->NewInstance() : nullptr;
}

bool TsConnectLocalFS(const CVelString& sLocalPath, std::unique_ptr<TsFileSys>& pFs, CVelString& sRelPath,
                      ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  const CVelString sUrl = TsNormalizeFsUrl(sLocalPath);
  // A normalised "/data/a.txt" gives the folder "/data" to connect to and the relative path
  // "/a.txt". Without a slash the folder is empty and the whole text becomes the relative path.
  int iSlash = sUrl.ReverseFind(u'/');
  CVelString sFolderUrl = iSlash < 0 ? CVelString() : sUrl.Left(iSlash);
  sRelPath = iSlash < 0 ? sUrl : u"/" + sUrl.Mid(iSlash + 1);
  // The caller passes an empty pFs. After a failed connect it still holds the unconnected object,
  // so it must be reset before another call.
  VEL_ASSERT(!pFs, "ts-fs");
  pFs = TsCreateFileSysForUrl(sFolderUrl);
  if (!pFs) {
    eErr = VelTErr_General;
    sErr = u"TsConnectLocalFS: Cannot create Local FS instance";
    return false;
  }
  TsConnectInfo conn;
  conn.m_sUrl = sFolderUrl;
  if (!pFs->ConnectFS(conn, pProgress, eErr, sErr)) {
    sErr = u"TsConnectLocalFS: Cannot Connect Local FS: " + sErr;
    return false;
  }
  return true;
}

// Fills only the times and size of info, and only on success.
bool TsCheckStateFilePath(const CVelString& sLocalPath, TsFileInfo& info, VelTErr& eErr, CVelString& sErr) {
  bool bFolder = false;
  CTime tCre, tAccess, tMod;
  int64_t nSize = 0;
  if (!VelGetFileTimesEtc(sLocalPath, bFolder, tCre, tAccess, tMod, nSize, eErr, sErr)) return false;
  if (bFolder) {
    eErr = VelTErr_General;
    sErr = u"state file cannot be a folder: " + sLocalPath;
    return false;
  }
  info.m_nModTime = tMod.GetTime();
  info.m_nCreTime = tCre.GetTime();
  info.m_n64Size = nSize;
  return true;
}

CVelString TsGetLinkFileExt(TsFileSys* pFs) { return TsGetLinkFileExt(pFs, u".tsl"); }

CVelString TsGetLinkFileExt(TsFileSys* pFs, const CVelString& sDefault) {
  CVelString s = pFs->GetText(kTsTextLinkExt);
  return s.IsEmpty() ? sDefault : s;
}

CVelString TsGetTempFileSuffix(TsFileSys* pFs) { return TsGetLinkFileExt(pFs, u"._tstmp"); }

bool TsAlwaysTrue() { return true; }
bool TsIgnoreAccessDenied() { return false; }

// An unknown name gives a shared empty option, so callers need no null test. Don't keep the
// reference across TsSetFileSysOption, which may reallocate the list.
const TsFileSysOption& TsFindOption(const CVelString& sName) {
  for (const auto& o : Lib().options)
    if (o.m_sName == sName) return o;
  static const TsFileSysOption kEmpty;
  return kEmpty;
}

void TsSetFileSysOption(const CVelString& sName, bool bFlag) {
  for (auto& o : Lib().options)
    if (o.m_sName == sName) {
      o.m_bFlag = bFlag;
      return;
    }
  TsFileSysOption o;
  o.m_sName = sName;
  o.m_bFlag = bFlag;
  Lib().options.push_back(o);
}

}  // namespace ts
