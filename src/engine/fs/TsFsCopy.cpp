#include "engine/fs/TsFsCopy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/base/ProgressCombo.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsBlockTransfer.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/TsFsTrace.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/VelCrypt.h"

namespace ts {

namespace {

bool Local(TsFileSys* p) { return p->GetBool(kTsPropLocal); }
bool RandomAccess(TsFileSys* p) { return p->GetBool(kTsPropRandomAccess); }
bool BlockCompare(TsFileSys* p) { return p->GetBool(kTsPropBlockCompare); }

void ClearCombo(TsFileSys* pSrc) {
  if (ICopyProgress* p = pSrc->GetProgress()) p->SetComboTotal(0);
}

// The size of what was written, compared with the bytes the way reports.
bool CheckSizeAfterCopy(TsFileSys* pDst, const CVelString& sDst, int64_t nExpected, VelTErr& eErr, CVelString& sErr) {
  if (pDst->GetBool(kTsPropLateVisible)) return true;
  int64_t nGot = pDst->GetFileSize(sDst);
  if (nGot == nExpected) return true;
  eErr = VelTErr_General;
  sErr.Format(u"size after copy differs: %s has %lld bytes, %lld expected", pDst->GetURLForDisplay(sDst).GetString(),
              static_cast<long long>(nGot), static_cast<long long>(nExpected));
  return TsFsTraceFailure(u"TsFsCopyFile", sErr);
}

bool Download(TsFileSys* pSrc, const CVelString& sSrcFile, TsFileSys* pDst, bool bUniq, const CVelString& sNew,
              const CVelString& sOld, int64_t& n64FileSize, bool& bReturnAtOnce, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsDownloadFileComplex: sSrcFile=%s bUniqDstFilePath=%d sDstPathNew=%s sDstPathOld=%s\n",
           sSrcFile.GetString(), bUniq ? 1 : 0, sNew.GetString(), sOld.GetString());
  const bool bLarge = n64FileSize >= kTsLargeFileSize;
  if (BlockCompare(pSrc) && RandomAccess(pDst) && bLarge && pDst->GetFileSize(sNew) >= kTsLargeFileSize)
    return TsDownloadFileBlock(pSrc, sSrcFile, pDst, sNew, sNew, n64FileSize, eErr, sErr);
  if (BlockCompare(pSrc) && RandomAccess(pDst) && bLarge && pDst->GetFileSize(sOld) >= kTsLargeFileSize)
    return TsDownloadFileBlock(pSrc, sSrcFile, pDst, sNew, sOld, n64FileSize, eErr, sErr);
  CVelString sTemp;
  if (bUniq && RandomAccess(pSrc) && RandomAccess(pDst) && bLarge)
    return TsCopyFileAppend(pSrc, sSrcFile, pDst, sTemp, sNew, n64FileSize, eErr, sErr);
  if (Local(pDst)) return pSrc->DownloadFile(sSrcFile, pDst->GetResolvedURL(sNew), n64FileSize, eErr, sErr);
  if (RandomAccess(pSrc) && RandomAccess(pDst)) {
    bReturnAtOnce = true;
    return TsCopyFileAppend(pSrc, sSrcFile, pDst, sTemp, sNew, n64FileSize, eErr, sErr);
  }
  sErr = u"DownloadFile does not handle non-local destinations";
  return false;
}

bool Detour(TsFileSys* pSrc, const CVelString& sSrcFile, TsFileSys* pDst, bool bUniq, const CVelString& sNew,
            const CVelString& sOld, int64_t& n64FileSize, VelTErr& eErr, CVelString& sErr) {
  int64_t tMod = 0, tCre = 0;
  if (!pSrc->GetFileModTime(sSrcFile, tMod, tCre, eErr, sErr)) return TsFsTraceFailure(u"TsFsCopyFile", sErr);
  CVelString sTempPath;
  sTempPath.Format(u"%s%c%S-%lld.%s", TsGetProfileFolder().GetString(), u'/',
                   VelMd5HexA(RfUnicodeToUtf8(pSrc->GetURL(sSrcFile))).GetString(), static_cast<long long>(tMod),
                   u"_tstmp");
  std::unique_ptr<TsFileSys> pLocal;
  CVelString sRel;
  if (!TsConnectLocalFS(sTempPath, pLocal, sRel, pSrc->GetProgress(), eErr, sErr)) {
    sErr = u"Cannot open Local Temp File: " + sErr;
    return TsFsTraceFailure(u"TsFsCopyFile", sErr);
  }
  if (RandomAccess(pSrc) && n64FileSize >= 2 * static_cast<int64_t>(pSrc->GetChunkSize())) {
    CVelString sTemp = sRel;
    if (!TsCopyFileAppend(pSrc, sSrcFile, pLocal.get(), sTemp, sRel, n64FileSize, eErr, sErr)) {
      sErr = u"Cannot get file: " + sErr;
      return TsFsTraceFailure(u"TsFsCopyFile", sErr);
    }
    if (!TsUploadFileComplex(pLocal.get(), sRel, pDst, bUniq, sNew, sOld, n64FileSize, eErr, sErr)) {
      sErr = u"Cannot put file: " + sErr;
      return TsFsTraceFailure(u"TsFsCopyFile", sErr);
    }
  } else {
    if (!pSrc->DownloadFile(sSrcFile, sTempPath, n64FileSize, eErr, sErr)) {
      TsDeleteFileDontCare(sTempPath);
      sErr = u"Cannot get file: " + sErr;
      return TsFsTraceFailure(u"TsFsCopyFile", sErr);
    }
    if (!TsUploadFileComplex(pLocal.get(), sRel, pDst, bUniq, sNew, sOld, n64FileSize, eErr, sErr)) {
      TsDeleteFileDontCare(sTempPath);
      sErr = u"Cannot put file: " + sErr;
      return TsFsTraceFailure(u"TsFsCopyFile", sErr);
    }
  }
  TsDeleteFileDontCare(sTempPath);
  return true;
}

}  // namespace

int64_t TsAppendStartOffset(int64_t nKept) { return nKept < kTsAppendOverlap ? 0 : nKept - kTsAppendOverlap; }

bool TsFsCopyFile(TsFileSys* pSrc, const CVelString& sSrcFile, TsFileSys* pDst, bool bUniqDstFilePath,
                  const CVelString& sDstPathNew, const CVelString& sDstPathOld, int64_t& n64FileSize, VelTErr& eErr,
                  CVelString& sErr, TsCopiedInfo* pCopied) {
  if (pCopied) pCopied->bHave = false;
  if (!pSrc || !pSrc->IsConnected()) {
    sErr = u"Source file system not ready.";
    return false;
  }
  if (!pDst || !pDst->IsConnected()) {
    sErr = u"Destination file system not ready.";
    return false;
  }
  if (sSrcFile.GetLength() < 2 || sSrcFile[0] != u'/') {
    sErr = u"Invalid source path: " + sSrcFile;
    return false;
  }
  if (sDstPathNew.GetLength() < 2 || sDstPathNew[0] != u'/') {
    sErr = u"Invalid destination path: " + sDstPathNew;
    return false;
  }
  if (n64FileSize < 0) {
    TsFileInfo info;
    bool bNotFound = false;
    if (!pSrc->GetInfo(sSrcFile, info, bNotFound, eErr, sErr)) return false;
    if (bNotFound) {
      sErr = u"TsFsCopyFile source file not found: " + pSrc->GetResolvedURL(sSrcFile);
      return false;
    }
    n64FileSize = info.m_n64Size;
  }
  VelTrace(u"TsFsCopyFile: src_loc=%d sSrcFile=%s dst_loc=%d sDstPathNew=%s sDstPathOld=%s\n", pSrc->m_nRouteKind,
           sSrcFile.GetString(), pDst->m_nRouteKind, sDstPathNew.GetString(), sDstPathOld.GetString());

  bool bOk;
  bool bSizeChecked = false;
  if (Local(pSrc) && Local(pDst)) {
    bSizeChecked = bUniqDstFilePath;  // on the open file (TsCopyFile)
    pSrc->m_ftr_src.Reset();
    pSrc->m_ftr_src.m_sFilePath = pSrc->GetResolvedURL(sSrcFile);
    pSrc->m_ftr_src.m_bToPrivateTemp = bUniqDstFilePath;
    TsCopyStats stats;
    if (pCopied && bUniqDstFilePath) pSrc->m_ftr_src.m_pCopyStats = &stats;
    // Opened by the source's driver, which keeps links on its side from leading the read
    // elsewhere.
    bOk = (!bUniqDstFilePath || pSrc->OpenSourceToCopy(sSrcFile, pSrc->m_ftr_src.m_hFile, eErr, sErr)) &&
          pDst->CopyFileFromLocal(pSrc->m_ftr_src, sDstPathNew, n64FileSize, eErr, sErr);
    pSrc->m_ftr_src.Reset();
    if (bOk && pCopied && stats.bHave)
      pCopied->bHave = pSrc->InfoOfStat(stats.read, pCopied->read) && pDst->InfoOfStat(stats.written, pCopied->written);
  } else if (Local(pSrc) || (RandomAccess(pSrc) && RandomAccess(pDst) && pDst->m_nRouteKind <= pSrc->m_nRouteKind)) {
    bOk =
        TsUploadFileComplex(pSrc, sSrcFile, pDst, bUniqDstFilePath, sDstPathNew, sDstPathOld, n64FileSize, eErr, sErr);
    ClearCombo(pSrc);
  } else if (Local(pDst) || (RandomAccess(pSrc) && RandomAccess(pDst))) {
    bool bReturnAtOnce = false;
    bOk = Download(pSrc, sSrcFile, pDst, bUniqDstFilePath, sDstPathNew, sDstPathOld, n64FileSize, bReturnAtOnce, eErr,
                   sErr);
    if (!bReturnAtOnce) ClearCombo(pSrc);
  } else {
    bOk = Detour(pSrc, sSrcFile, pDst, bUniqDstFilePath, sDstPathNew, sDstPathOld, n64FileSize, eErr, sErr);
  }
  if (bOk && TsCopyFailPoint(sSrcFile)) {
    eErr = VelTErr_General;
    sErr = u"copy failed at the test's request (TANDEMSYNC_FAIL_COPY)";
    return TsFsTraceFailure(u"TsFsCopyFile", sErr);
  }
  if (!bOk || (!bSizeChecked && !CheckSizeAfterCopy(pDst, sDstPathNew, n64FileSize, eErr, sErr))) return false;
  VelTrace(u"TsFsCopyFile: ret OK\n");
  return true;
}

bool TsUploadFileComplex(TsFileSys* pSrc, const CVelString& sSrcFsPath, TsFileSys* pDst, bool bUniqDstFilePath,
                         const CVelString& sNewDstFilePath, const CVelString& sOldDstFilePath, int64_t& n64FileSize,
                         VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsUploadFileComplex: sSrcFsPath=%s bUniqDstFilePath=%d sNewDstFilePath=%s sOldDstFilePath=%s\n",
           sSrcFsPath.GetString(), bUniqDstFilePath ? 1 : 0, sNewDstFilePath.GetString(), sOldDstFilePath.GetString());
  const bool bLarge = n64FileSize >= kTsLargeFileSize;
  if (RandomAccess(pSrc) && BlockCompare(pDst) && bLarge && pDst->GetFileSize(sNewDstFilePath) >= kTsLargeFileSize) {
    VelTrace(u"TsspFileSys::UploadFileComplex: resuming: sOldDstFilePath==sNewDstFilePath=%s\n",
             sNewDstFilePath.GetString());
    return TsUploadFileBlock(pSrc, sSrcFsPath, pDst, sNewDstFilePath, sNewDstFilePath, n64FileSize, eErr, sErr);
  }
  if (RandomAccess(pSrc) && BlockCompare(pDst) && bLarge && pDst->GetFileSize(sOldDstFilePath) >= kTsLargeFileSize) {
    VelTrace(u"TsspFileSys::UploadFileComplex: sOldDstFilePath=%s sNewDstFilePath=%s\n", sOldDstFilePath.GetString(),
             sNewDstFilePath.GetString());
    return TsUploadFileBlock(pSrc, sSrcFsPath, pDst, sNewDstFilePath, sOldDstFilePath, n64FileSize, eErr, sErr);
  }
  CVelString sTemp;
  if (bUniqDstFilePath && RandomAccess(pSrc) && RandomAccess(pDst) && bLarge)
    return TsCopyFileAppend(pSrc, sSrcFsPath, pDst, sTemp, sNewDstFilePath, n64FileSize, eErr, sErr);
  if (!Local(pSrc)) {
    if (RandomAccess(pSrc) && RandomAccess(pDst))
      return TsCopyFileAppend(pSrc, sSrcFsPath, pDst, sTemp, sNewDstFilePath, n64FileSize, eErr, sErr);
    eErr = VelTErr_General;
    sErr = u"TsUploadFileComplex does not handle non-local source";
    return false;
  }
  TsFsDescr holder;
  if (!TsFsOpenLockedFile(pSrc, sSrcFsPath, -1, holder, eErr, sErr)) {
    VelTrace(u"TsUploadFileComplex: locked err=%s\n", sErr.GetString());
    return false;
  }
  n64FileSize = pSrc->m_ftr_src.m_nFileSize;
  return pDst->UploadFile(pSrc->m_ftr_src, sNewDstFilePath, eErr, sErr);
}

bool TsCopyFileAppend(TsFileSys* pSrc, const CVelString& sSrcFsPath, TsFileSys* pDst, CVelString& sDstFsPathTemp,
                      const CVelString& sDstFsPath, int64_t& n64FileSize, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsCopyFileAppend: sSrcFsPath=%s sDstFsPath=%s\n", sSrcFsPath.GetString(), sDstFsPath.GetString());
  TsFsDescr srcHolder;
  if (!TsFsOpenLockedFile(pSrc, sSrcFsPath, 0, srcHolder, eErr, sErr))
    return TsFsTraceFailure(u"TsCopyFileAppend", sErr);
  // A peer's server names the length only for a file another program holds; for any
  // other the source is asked.
  if (pSrc->m_ftr_src.m_nFileSize < 0) pSrc->m_ftr_src.m_nFileSize = pSrc->GetFileSize(sSrcFsPath);
  if (pSrc->m_ftr_src.m_nFileSize < 0) {
    eErr = 7;
    sErr = u"OpenLockedFile did not return file length";
    return false;
  }
  if (sDstFsPathTemp.IsEmpty()) {
    int64_t tMod = 0, tCre = 0;
    if (!pSrc->GetFileModTime(sSrcFsPath, tMod, tCre, eErr, sErr)) return false;
    sDstFsPathTemp.Format(u"%s-%lld.%s", sDstFsPath.GetString(), static_cast<long long>(tMod), u"_tstmp");
    VelTrace(u"TsCopyFileAppend: set: sDstFsPathTemp=%s\n", sDstFsPathTemp.GetString());
  }
  int64_t nStart = TsAppendStartOffset(pDst->GetFileSize(sDstFsPathTemp));
  TsFsDescr dstHolder;
  if (!TsFsOpenFile(pDst, 0, sDstFsPathTemp, kTsOpenReadWrite | kTsOpenAlways, dstHolder, eErr, sErr))
    return TsFsTraceFailure(u"TsCopyFileAppend", sErr);
  // The kept part must still be the source's: the copy goes on after the last block
  // that matches.
  for (int64_t nPos = 0; nPos < nStart; nPos += kTsBlockSize) {
    if (!ProgressCombo(pDst->GetProgress(), false, nPos, eErr, sErr))
      return TsFsTraceFailure(u"TsCopyFileAppend: UserStop", sErr);
    const uint32_t nLen = static_cast<uint32_t>(std::min<int64_t>(kTsBlockSize, nStart - nPos));
    CVelStringA sSrcCrc, sDstCrc;
    uint32_t nSrcRead = 0, nDstRead = 0;
    if (!pSrc->ReadBufCrcPosn(0, nPos, sSrcCrc, nLen, nSrcRead, eErr, sErr) ||
        !pDst->ReadBufCrcPosn(0, nPos, sDstCrc, nLen, nDstRead, eErr, sErr))
      return TsFsTraceFailure(u"TsCopyFileAppend", sErr);
    if (nSrcRead != nLen || nDstRead != nLen || !(sSrcCrc == sDstCrc)) {
      VelTrace(u"TsCopyFileAppend: kept part differs at %lld\n", static_cast<long long>(nPos));
      nStart = nPos;
      break;
    }
  }
  VelTrace(u"TsCopyFileAppend: start at offset %lld\n", static_cast<long long>(nStart));
  if (!pSrc->SetFilePosn(0, nStart, eErr, sErr) || !pDst->SetFilePosn(0, nStart, eErr, sErr)) return false;
  n64FileSize = nStart;
  const uint32_t nChunk = static_cast<uint32_t>(pDst->GetChunkSize());
  std::vector<uint8_t> buf(nChunk);
  for (;;) {
    if (!ProgressCombo(pDst->GetProgress(), false, n64FileSize, eErr, sErr) ||
        !ProgressCombo(pSrc->GetProgress(), false, n64FileSize, eErr, sErr))
      return TsFsTraceFailure(u"TsCopyFileAppend: UserStop", sErr);
    uint32_t nRead = 0;
    if (!pSrc->ReadBuf(0, buf.data(), nChunk, nRead, eErr, sErr))
      return TsFsTraceFailure(u"TsCopyFileAppend: LocalErr", sErr);
    if (nRead == 0) {
      if (!TsFsCloseFile(pSrc, 0, srcHolder, eErr, sErr) || !pDst->SetFileLength(0, n64FileSize, eErr, sErr) ||
          !TsFsCloseFile(pDst, 0, dstHolder, eErr, sErr))
        return false;
      break;
    }
    if (!pDst->WriteBuf(0, buf.data(), nRead, eErr, sErr))
      return TsFsTraceFailure(u"TsCopyFileAppend: ServerErr", sErr);
    n64FileSize += nRead;
  }
  if (!(sDstFsPathTemp == sDstFsPath) && !pDst->MoveFile(sDstFsPathTemp, sDstFsPath, eErr, sErr)) return false;
  VelTrace(u"TsCopyFileAppend: ret OK\n");
  return true;
}

}  // namespace ts
