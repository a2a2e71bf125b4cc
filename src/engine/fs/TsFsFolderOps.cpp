#include "engine/fs/TsFsFolderOps.h"
#include "engine/fs/TsFsTrace.h"

#include <vector>

#include "engine/base/VelTrace.h"

namespace ts {

namespace {

void Notice(ICopyProgress* p, const CVelString& s) {
  if (p) p->cbFsLog(2, s);
}

CVelString Child(const CVelString& sFolder, const CVelString& sName) { return sFolder + u"/" + sName; }

}  // namespace

bool TsFsMoveFolder(TsFileSys* pFs, const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsFsMoveFolder: sSrcRelPathFs=%s sDstRelPathFs=%s\n", sSrc.GetString(), sDst.GetString());
  if (pFs->GetBool(kTsPropMoveFolder)) return pFs->MoveFolder(sSrc, sDst, eErr, sErr);
  ICopyProgress* p = pFs->GetProgress();
  if (!pFs->MakeFolder(sDst, eErr, sErr)) {
    sErr = u"MoveFolder creating folder: " + sErr;
    return TsFsTraceFailure(u"TsFsMoveFolder", sErr);
  }
  Notice(p, u"MoveFolder created folder " + pFs->GetURLForDisplay(sDst));
  CVelList<TsFileInfo> children;
  if (!pFs->ListDir(sSrc, children, eErr, sErr)) return TsFsTraceFailure(u"TsFsMoveFolder", sErr);
  for (VelPosition pos = children.GetHeadPosition(); pos;) {
    const TsFileInfo& info = children.GetNext(pos);
    const CVelString sFrom = Child(sSrc, info.m_sName), sTo = Child(sDst, info.m_sName);
    // A link to a folder moves as the link it is, never by moving its target's content.
    if (info.IsFolder() && !(info.m_dwAttr & VelAttr_ReparsePoint)) {
      if (!TsFsMoveFolder(pFs, sFrom, sTo, eErr, sErr)) return false;
    } else if (!TsFsMoveFileWithTime(pFs, sFrom, sTo, eErr, sErr)) {
      sErr = u"MoveFolder moving file: " + sErr;
      return TsFsTraceFailure(u"TsFsMoveFolder", sErr);
    } else {
      Notice(p, u"MoveFolder moved file: " + pFs->GetURLForDisplay(sFrom) + u" -> " + pFs->GetURLForDisplay(sTo));
    }
  }
  if (!pFs->DeleteFolder(sSrc, eErr, sErr)) {
    sErr = u"MoveFolder deleting folder: " + sErr;
    return TsFsTraceFailure(u"TsFsMoveFolder", sErr);
  }
  Notice(p, u"MoveFolder deleted folder " + pFs->GetURLForDisplay(sSrc));
  return true;
}

bool TsFsMoveFileWithTime(TsFileSys* pFs, const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr,
                          CVelString& sErr, bool* pTaken) {
  const bool bCopyTime = !pFs->GetBool(kTsPropMoveKeepsTime) && pFs->GetBool(kTsPropSetModTime);
  VelTrace(u"TsFsMoveFileWithTime: bCopyModTime=%d sSrcPath=%s sDstPath=%s\n", bCopyTime ? 1 : 0, sSrc.GetString(),
           sDst.GetString());
  int64_t tMod = 0, tCre = 0;
  if (bCopyTime && !pFs->GetFileModTime(sSrc, tMod, tCre, eErr, sErr)) return false;
  if (pTaken ? !pFs->MoveFileNoReplace(sSrc, sDst, *pTaken, eErr, sErr) : !pFs->MoveFile(sSrc, sDst, eErr, sErr))
    return false;
  return (pTaken && *pTaken) || !bCopyTime || pFs->SetFileModTime(sDst, tMod, tCre, eErr, sErr);
}

bool TsCreateFolderPathInFS(TsFileSys* pFs, const CVelString& sPath, bool bDeleteBlockingFile, VelTErr& eErr,
                            CVelString& sErr) {
  VelTrace(u"TsCreateFolderPathInFS: %s\n", sPath.GetString());
  if (sPath.GetLength() < 2 || sPath[0] != u'/') {
    sErr = u"not absolute path specified";
    return TsFsTraceFailure(u"TsCreateFolderPathInFS", sErr);
  }
  CVelString sExPath = sPath;
  std::vector<CVelString> missing;  // nearest level last
  for (;;) {
    bool bFolder = false;
    if (!pFs->IsFolder(sExPath, bFolder, eErr, sErr)) {
      sErr = u"error while creating folder: " + sErr;
      return TsFsTraceFailure(u"TsCreateFolderPathInFS", sErr);
    }
    if (bFolder) {
      VelTrace(u"TsCreateFolderPathInFS: reached real folder %s\n", sExPath.GetString());
      break;
    }
    if (sExPath.IsEmpty()) {
      VelTrace(u"TsCreateFolderPathInFS: reached root\n");
      break;
    }
    int i = sExPath.ReverseFind(u'/');
    missing.push_back(sExPath.Mid(i + 1));
    sExPath = sExPath.Left(i < 0 ? 0 : i);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    sExPath += u"/" + *it;
    bool bDeleted = false;
    while (!pFs->MakeFolder(sExPath, eErr, sErr)) {
      uint32_t nAttr = 0;
      VelTErr eIgnored;
      CVelString sIgnored;
      if (!pFs->GetAttributes(sExPath, nAttr, eIgnored, sIgnored))
        return TsFsTraceFailure(u"TsCreateFolderPathInFS", sErr);
      if (nAttr & VelAttr_Directory) {
        // Made by another worker in the meantime: as good as made here.
        eErr = VelTErr_None;
        sErr.Empty();
        break;
      }
      if (bDeleteBlockingFile && !bDeleted) {
        bDeleted = true;
        pFs->DeleteFileDontCare(sExPath);
        continue;
      }
      sErr = u"Cannot create folder because its place is taken by a file with the same name: " +
             pFs->GetResolvedURL(sExPath) + u": " + sErr;
      return TsFsTraceFailure(u"TsCreateFolderPathInFS", sErr);
    }
  }
  VelTrace(u"TsCreateFolderPathInFS: ret OK\n");
  return true;
}

bool TsRecursiveFolderDeleteFS(TsFileSys* pFs, const CVelString& sFolder, ICopyProgress* pProgress, VelTErr& eErr,
                               CVelString& sErr) {
  VelTrace(u"TsRecursiveFolderDeleteFS: sFolder=%s\n", sFolder.GetString());
  if (!pFs) {
    sErr = u"no file system";
    return false;
  }
  bool bFolder = false;
  if (!pFs->IsFolder(sFolder, bFolder, eErr, sErr)) {
    sErr = u"cannot tell if it's folder: " + sErr;
    return TsFsTraceFailure(u"TsRecursiveFolderDeleteFS", sErr);
  }
  if (!bFolder) {
    pFs->DeleteFileDontCare(sFolder);
    VelTrace(u"TsRecursiveFolderDeleteFS: ret OK: as file\n");
    return true;
  }
  CVelList<TsFileInfo> children;
  if (!pFs->ListDir(sFolder, children, eErr, sErr)) {
    sErr = u"cannot list folder: " + sErr;
    return TsFsTraceFailure(u"TsRecursiveFolderDeleteFS", sErr);
  }
  std::vector<CVelString> subfolders;
  for (VelPosition pos = children.GetHeadPosition(); pos;) {
    const TsFileInfo& info = children.GetNext(pos);
    const CVelString sChild = Child(sFolder, info.m_sName);
    const bool bLink = info.m_dwAttr != VelAttr_Invalid && (info.m_dwAttr & VelAttr_ReparsePoint);
    if ((info.m_dwAttr & VelAttr_Directory) && !bLink) {
      subfolders.push_back(sChild);
      continue;
    }
    // A link goes as itself; what it points to is never entered.
    const CVelString sUrl = pFs->GetURL(sChild);
    if (bLink ? pFs->DeleteLink(sChild, false, eErr, sErr) : pFs->DeleteFile(sChild, eErr, sErr))
      Notice(pProgress, u"Deleted file: " + sUrl);
    else
      Notice(pProgress, u"Cannot delete file: " + sUrl + u": " + sErr);
  }
  for (const auto& sSub : subfolders)
    if (!TsRecursiveFolderDeleteFS(pFs, sSub, pProgress, eErr, sErr))
      return TsFsTraceFailure(u"TsRecursiveFolderDeleteFS", sErr);
  const CVelString sUrl = pFs->GetURL(sFolder);
  if (pFs->DeleteFolder(sFolder, eErr, sErr))
    Notice(pProgress, u"Deleted folder: " + sUrl);
  else
    Notice(pProgress, u"Cannot delete folder: " + sUrl + u": " + sErr);
  VelTrace(u"TsRecursiveFolderDeleteFS: ret OK\n");
  return true;
}

}  // namespace ts
