#pragma once

// The process-wide part of the file-system layer: the one-time initialisation (profile
// and cookie folders, socket start-up, driver registry), the lookup of the driver for a
// URL, a local file system on the folder of a local file, and the names of the files the
// job keeps beside synchronised files. Initialise on the job thread before any job; the
// registry is only read afterwards.

#include <memory>

#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/fs/TsFileSys.h"

namespace ts {

// Drivers beyond the local one (peer transfer, S3, cloud) announce themselves before the
// initialisation: nOrder places them (1 peer, 2 S3, 3 cloud), szDisableOption names the
// option that leaves them out.
using TsFileSysFactory = std::unique_ptr<TsFileSys> (*)();
void TsAddFileSysDriver(int nOrder, const char16_t* szDisableOption, TsFileSysFactory pfnMake);

// Once per process; later calls answer true and keep the first folders. A failure
// registers nothing, so a later call tries again.
bool TsFileSysLibInit(const CVelString& sProfileFolder, CVelString& sErr);
CVelString TsGetProfileFolder();
CVelString TsGetCookieFolder();
int TsGetFileSysCount();
TsFileSys* TsGetFileSys(int i);

// The registered driver that accepts the URL (not owned), or null.
TsFileSys* TsFindFileSysForUrl(const CVelString& sUrl);
// A fresh, unconnected file system of that driver, or null.
std::unique_ptr<TsFileSys> TsCreateFileSysForUrl(const CVelString& sUrl);
// Connects the local driver to the folder of a local file; sRelPath = "/" + its name.
// pFs must be empty; it keeps a created but unconnected file system on failure.
bool TsConnectLocalFS(const CVelString& sLocalPath, std::unique_ptr<TsFileSys>& pFs, CVelString& sRelPath,
                      ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr);
// Times and size of a state file into info (its other fields untouched); a folder fails.
bool TsCheckStateFilePath(const CVelString& sLocalPath, TsFileInfo& info, VelTErr& eErr, CVelString& sErr);

CVelString TsGetLinkFileExt(TsFileSys* pFs);  // ".tsl" unless the driver names one
CVelString TsGetLinkFileExt(TsFileSys* pFs, const CVelString& sDefault);
CVelString TsGetTempFileSuffix(TsFileSys* pFs);  // "._tstmp" unless the driver names one

bool TsAlwaysTrue();
// Whether access denied counts as success after a failed repair: never.
bool TsIgnoreAccessDenied();

struct TsFileSysOption {
  bool IsSet() const { return m_bFlag; }
  CVelString m_sName;
  CVelString m_sValue;
  bool m_bFlag = false;
};
// The option of that name; an empty option (not set) when there is none.
const TsFileSysOption& TsFindOption(const CVelString& sName);
void TsSetFileSysOption(const CVelString& sName, bool bFlag);

}  // namespace ts
