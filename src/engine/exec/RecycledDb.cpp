#include "engine/exec/RecycledDb.h"

#include <ctime>

#include "engine/base/VelTrace.h"
#include "engine/exec/ExecFileOps.h"
#include "engine/io/TsFileToRead.h"
#include "engine/io/TsTic.h"
#include "engine/io/TsZipFileStream.h"

namespace ts {

namespace {

bool PutRecycledRecord(GOutStream& s, const CJobListItem& item, CVelString& sErr) {
  return s.PutChar('\n', sErr) && s.PutChar('[', sErr) && s.PutChar('s', sErr) && PutTicString(s, item.m_sPath, sErr) &&
         PutTicUInt32(s, 't', item.m_dwTimeRecycled, sErr) && s.PutChar(']', sErr);
}

bool GetRecycledRecord(GInStream& s, CJobListItem& item, CVelString& sErr) {
  if (!GetTicPrefix(s, '[', sErr)) return false;
  for (;;) {
    char c = 0;
    if (!s.GetChar(&c, sErr)) return false;
    if (c == ']') return true;
    if (c == 't') {
      if (!GetTicUInt32(s, c, &item.m_dwTimeRecycled, sErr)) return false;
    } else if (c == 's') {
      if (!GetTicString(s, c, item.m_sPath, sErr)) return false;
    } else if (!GetTicSkip(s, c, sErr)) {
      return false;
    }
  }
}

// Loads the side's stored database into map; a missing file leaves it empty.
bool LoadSideDb(CExecRun& run, int nSide, CRecycledMap& map, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = run.Fs(nSide);
  TsFileInfo info;
  bool bNotFound = false;
  if (!pFs->GetInfo(kTsRecycledDbPath, info, bNotFound, eErr, sErr)) return false;
  if (bNotFound) return true;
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

bool TsIsSafeSavedPath(const CVelString& sPath) {
  if (sPath.GetLength() < 2 || sPath[0] != u'/') return false;
  int iStart = 1;
  for (int i = 1; i <= sPath.GetLength(); ++i) {
    const char16_t c = i < sPath.GetLength() ? sPath[i] : u'/';
    if (c == 0 || c == u'\\') return false;
    if (c != u'/') continue;
    const CVelString sPart = sPath.Mid(iStart, i - iStart);
    if (sPart.IsEmpty() || sPart == u"." || sPart == u"..") return false;
    iStart = i + 1;
  }
  return true;
}

bool TsSaveJobs(const CRecycledMap& map, const CVelString& sLocalPath, CVelString& sErr) {
  TsZipFileStream out;
  if (!out.Open(sLocalPath, false, sErr)) {
    VelTrace(u"TsSaveJobs: err2=%s\n", sErr.GetString());
    return false;
  }
  bool ok = out.PutChar('[', sErr) && out.PutChar('m', sErr) && out.PutChar('(', sErr);
  for (auto it = map.begin(); ok && it != map.end(); ++it)
    if (!it->second.m_bDeleted) ok = PutRecycledRecord(out, it->second, sErr);
  ok = ok && out.PutChar(')', sErr) && out.PutChar(']', sErr);
  CVelString sCloseErr;
  if (!ok) {
    out.Close(true, sCloseErr);
    return false;
  }
  return out.Close(false, sErr);
}

bool TsLoadJobs(CRecycledMap& map, const CVelString& sLocalPath, CVelString& sDropped, CVelString& sErr) {
  TsZipFileStream in;
  CVelString sOpenErr;
  if (!in.Open(sLocalPath, true, sOpenErr)) {
    sErr = u"Cannot open file: " + sLocalPath + u": " + sOpenErr;
    VelTrace(u"TsLoadJobs: err=%s\n", sErr.GetString());
    return false;
  }
  CVelString sIgnored;
  const auto fail = [&] {
    in.Close(true, sIgnored);
    return false;
  };
  if (!GetTicPrefix(in, '[', sErr)) return fail();
  for (;;) {
    char c = 0;
    if (!in.GetChar(&c, sErr)) return fail();
    if (c == ']') break;
    if (c != 'm') {
      if (!GetTicSkip(in, c, sErr)) return fail();
      continue;
    }
    map.clear();
    if (!GetTicPrefix(in, '(', sErr)) return fail();
    for (;;) {
      if (!in.PeekChar(&c, sErr)) return fail();
      if (c == ')') {
        in.GetChar(&c, sErr);
        break;
      }
      if (c == '\n') in.GetChar(&c, sErr);
      CJobListItem item;
      if (!GetRecycledRecord(in, item, sErr)) return fail();
      if (!TsIsSafeSavedPath(item.m_sPath)) {
        if (!sDropped.IsEmpty()) sDropped += u", ";
        sDropped += item.m_sPath;
        continue;
      }
      map[item.m_sPath] = item;
    }
  }
  in.Close(true, sIgnored);
  return true;
}

bool TsCleanupBackupFolder(CExecRun& run, int nSide, int nDays, VelTErr& eErr, CVelString& sErr) {
  CRecycledMap map;
  if (!LoadSideDb(run, nSide, map, eErr, sErr)) return false;
  bool bChanged = false;
  {
    std::lock_guard<std::mutex> lock(run.backupLock);
    for (const auto& [sPath, t] : run.recycled[nSide]) {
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
