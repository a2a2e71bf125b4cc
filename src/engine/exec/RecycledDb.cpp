#include "engine/exec/RecycledDb.h"

#include <ctime>

#include "engine/base/VelTrace.h"
#include "engine/exec/ExecFileOps.h"
#include "engine/io/TsFileToRead.h"
#include "engine/io/TsZipFileStream.h"

namespace ts {

namespace {

// Loads the side's stored database into map; a missing file leaves it empty.
bool LoadSideDb(CExecRun& run, int nSide, CRecycledMap& map, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = run.Fs(nSide);
  bool bIsFile = false;
  if (!pFs->IsFile(kTsRecycledDbPath, bIsFile, eErr, sErr)) return false;
  if (!bIsFile) return true;
  VelTempFileWithCleaner temp;
  if (temp.m_sPath.IsEmpty()) {
    sErr = u"cannot make a temporary file for the recycled-files database";
    return false;
  }
  int64_t nSize = -1;
  if (!pFs->DownloadFile(kTsRecycledDbPath, temp.m_sPath, nSize, eErr, sErr)) return false;
  CVelString sDropped;
  const bool ok = TsLoadJobs(map, temp.m_sPath, sDropped, sErr);
  if (!sDropped.IsEmpty()) run.pJob->fwLog(1, 12009, u"Recycled DB entries dropped: " + sDropped + u"\n");
  return ok;
}

bool StoreSideDb(CExecRun& run, int nSide, const CRecycledMap& map, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = run.Fs(nSide);
  if (pFs->GetBool(kTsPropLocal)) return TsSaveJobs(map, pFs->GetResolvedURL(kTsRecycledDbPath), sErr);
  VelTempFileWithCleaner temp;
  if (temp.m_sPath.IsEmpty()) {
    sErr = u"cannot make a temporary file for the recycled-files database";
    return false;
  }
  if (!TsSaveJobs(map, temp.m_sPath, sErr)) return false;
  CVelString sUpload = kTsRecycledDbPath;
  sUpload += kTsTempSuffix;
  TsFileToRead src(temp.m_sPath);
  return pFs->UploadFile(src, sUpload, eErr, sErr) && pFs->MoveFile(sUpload, kTsRecycledDbPath, eErr, sErr);
}

// Removes the folder below "_saved_" and its parents while they are empty.
void RemoveEmptySavedFolders(CExecRun& run, int nSide, CVelString sFolder) {
  TsFileSys* pFs = run.Fs(nSide);
  while (!sFolder.IsEmpty()) {
    const CVelString sPath = kTsSavedFolder + sFolder;
    CVelList<TsFileInfo> list;
    VelTErr eErr;
    CVelString sErr;
    if (!pFs->ListDir(sPath, list, eErr, sErr) || !list.IsEmpty()) return;
    if (!pFs->DeleteFolder(sPath, eErr, sErr)) {
      run.pJob->fwLog(1, 12010, u"Deleting Recycled Folder: " + sFolder + u": " + sErr + u"\n");
      return;
    }
    sFolder = sFolder.Left(sFolder.ReverseFind(u'/') < 0 ? 0 : sFolder.ReverseFind(u'/'));
  }
}

}  // namespace

bool TsCleanupBackupFolder(CExecRun& run, int nSide, int nDays, VelTErr& eErr, CVelString& sErr) {
  CRecycledMap map;
  if (!LoadSideDb(run, nSide, map, eErr, sErr)) return false;
  bool bChanged = false;
  // Entries started before the sync (tracking of an untracked "_saved_") are kept too.
  for (const auto& [sPath, item] : run.pJob->RecycledMap(nSide))
    if (item.m_bAdded && map.emplace(sPath, item).second) bChanged = true;
  {
    std::lock_guard<std::mutex> lock(run.shared.backupLock);
    for (const auto& [sPath, t] : run.shared.recycled[nSide]) {
      CJobListItem& item = map[sPath];
      item.m_sPath = sPath;
      item.m_dwTimeRecycled = static_cast<uint32_t>(t);
      item.m_bAdded = true;
      bChanged = true;
    }
  }
  if (map.empty()) return true;
  const int64_t cutoff = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(nDays) * 86400;
  TsFileSys* pFs = run.Fs(nSide);
  for (auto& [sPath, item] : map) {
    if (static_cast<int64_t>(item.m_dwTimeRecycled) >= cutoff) continue;
    VelTErr eDel;
    CVelString sDel;
    const CVelString sFull = kTsSavedFolder + sPath;
    if (!pFs->DeleteFile(sFull, eDel, sDel) && !pFs->m_bLastDeleteFoundNothing) {
      run.pJob->fwLog(1, 12011, u"Deleting Recycled File: " + sFull + u": " + sDel + u"\n");
      continue;
    }
    item.m_bDeleted = true;
    bChanged = true;
    RemoveEmptySavedFolders(run, nSide, sPath.Left(sPath.ReverseFind(u'/')));
  }
  return !bChanged || StoreSideDb(run, nSide, map, eErr, sErr);
}

}  // namespace ts
