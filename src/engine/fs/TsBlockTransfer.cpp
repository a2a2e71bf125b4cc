/*
 * Builds a new version of a file from the blocks two sides share, the blocks that differ, and a
 * plain copy of whatever is left. On the destination, descriptor 0 reads the old version and 1
 * writes the temporary; on the source, 0 reads. Both transfers go through the common part window
 * by window: ComposeWindow lists the local blocks, the peer answers with reply lines, and nCovered
 * grows while blocks join up without a gap. The tail copy starts at nCovered, then
 * FinishDestination closes the files and renames. TempRemover is released only after that.
 */
#include "engine/fs/TsBlockTransfer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "engine/base/ProgressCombo.h"
#include "engine/base/VelTrace.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/VelHttpMessage.h"

namespace ts {

namespace {

// The width 64 in ParseReplyLine's format repeats this number, and the buffer there has one more
// place for the terminating zero; change them together.
constexpr int kMaxCrcLen = 64;

struct ReplyLine {
  char cMarker = 0;
  unsigned long long nPosn = 0;
  unsigned nLen = 0;
  CVelStringA sCrc;
};

// "!8000 6A0" followed by a checksum gives marker '!', position 32768 and length 1696. All three
// fields must be there, in a closing line of length 0 as well. The marker itself is judged by the
// callers.
bool ParseReplyLine(const CVelStringA& sLine, ReplyLine& r) {
  if (sLine.IsEmpty()) return false;
  r.cMarker = sLine[0];
  char szCrc[kMaxCrcLen + 1] = {};
  if (std::sscanf(sLine.GetString() + 1, "%llX %X %64s", &r.nPosn, &r.nLen, szCrc) != 3) return false;
  r.sCrc = szCrc;
  return true;
}

bool Error(VelTErr& eErr, CVelString& sErr, int nKind, const CVelString& sText) {
  eErr = nKind;
  sErr = sText;
  return false;
}

// The next reply line into r; bHave false at the end of the reply. A line without
// three fields is an error of kind nBadKind.
bool NextReplyLine(VelHttpInBody& body, ReplyLine& r, bool& bHave, int nBadKind, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sLine;
  bool bEnd = false;
  bHave = false;
  if (!body.GetLine(&sLine, 128, &bEnd, eErr, sErr)) return false;
  // A last line without a line end still counts: only an empty one at the end means the reply is
  // over.
  if (bEnd && sLine.IsEmpty()) return true;
  if (!ParseReplyLine(sLine, r)) return Error(eErr, sErr, nBadKind, u"bad checksum received");
  bHave = true;
  return true;
}

// Asks the progress object of each side; the first false ends the transfer.
bool Poll(TsFileSys* pSrc, TsFileSys* pDst, int64_t nPosn, VelTErr& eErr, CVelString& sErr) {
  return ProgressCombo(pSrc->GetProgress(), false, nPosn, eErr, sErr) &&
         ProgressCombo(pDst->GetProgress(), false, nPosn, eErr, sErr);
}

// Removes the temporary on every exit that did not rename it; declared before the
// descriptor holders, so it runs after they closed their files.
class TempRemover {
 public:
  TempRemover(TsFileSys* pFs, const CVelString& sPath) : m_pFs(pFs), m_sPath(sPath) {}
  // Runs as well when the source did not open and no temporary was made.
  ~TempRemover() {
    if (m_pFs) m_pFs->DeleteFileDontCare(m_sPath);
  }
  void Keep() { m_pFs = nullptr; }

 private:
  TsFileSys* m_pFs;
  CVelString m_sPath;
};

// Lists the local side's blocks of one window, starting at nStart: "P N md5\n" lines.
bool ComposeWindow(TsFileSys* pLocal, TsFileSys* pSrc, TsFileSys* pDst, int64_t nStart, int64_t nWindow,
                   CVelStringA& sBody, VelTErr& eErr, CVelString& sErr) {
  sBody.Empty();
  // For a long enough file, a window of 65536 from position 0 gives lines for "0 8000" and "8000
  // 8000". The window is not cut to the common part: a read of 0 bytes at the end of the local
  // file closes the list early.
  for (int64_t nListed = 0; nListed < nWindow;) {
    const int64_t nPosn = nStart + nListed;
    if (!Poll(pSrc, pDst, nPosn, eErr, sErr)) return false;
    CVelStringA sCrc;
    uint32_t nRead = 0;
    if (!pLocal->ReadBufCrcPosn(0, nPosn, sCrc, kTsBlockSize, nRead, eErr, sErr)) return false;
    if (nRead == 0) break;
    sBody.AppendFormat("%llX %X %s\n", static_cast<unsigned long long>(nPosn), nRead, sCrc.GetString());
    nListed += nRead;
  }
  return true;
}

// A reply line must name a block of at most 32 KiB inside the source.
bool CheckBlock(const ReplyLine& r, int64_t nSrcSize, VelTErr& eErr, CVelString& sErr) {
  // The position is checked first so that the subtraction cannot wrap, while nPosn + nLen could
  // for a huge position. In a source of 100000 bytes, a block at 98304 may have at most 1696
  // bytes. A position that passes also fits the callers' casts to int64_t.
  if (r.nLen <= kTsBlockSize && r.nPosn <= static_cast<unsigned long long>(nSrcSize) &&
      r.nLen <= static_cast<unsigned long long>(nSrcSize) - r.nPosn)
    return true;
  CVelString s;
  s.Format(u"bad block received: %llX %X", r.nPosn, r.nLen);
  return Error(eErr, sErr, 7, s);
}

void Notice(TsFileSys* pSrc, const char16_t* szPrefix, int64_t nEqual, int64_t nCompared, int64_t nNew) {
  ICopyProgress* p = pSrc->GetProgress();
  // With no block compared there is no percentage, and the division below would be by 0. Otherwise
  // 3 equal blocks of 4 give 75%.
  if (!p || nCompared == 0) return;
  CVelString s;
  s.Format(u"%s%lld out of %lld common blocks (%02d%%) are the same. New blocks: %lld", szPrefix,
           static_cast<long long>(nEqual), static_cast<long long>(nCompared),
           static_cast<int>(nEqual * 100 / nCompared), static_cast<long long>(nNew));
  p->cbFsLog(3, s);
}

bool OpenDestination(TsFileSys* pFs, const CVelString& sOld, const CVelString& sTemp, TsFsDescr& oldHolder,
                     TsFsDescr& newHolder, VelTErr& eErr, CVelString& sErr) {
  // The old version has to exist, even when it has no bytes in common with the source.
  if (!TsFsOpenFile(pFs, 0, sOld, kTsOpenRead | kTsOpenExisting, oldHolder, eErr, sErr)) {
    sErr = u"cannot open local destination-in: " + sErr;
    return false;
  }
  if (!TsFsOpenFile(pFs, 1, sTemp, kTsOpenWrite | kTsOpenCreateAlways, newHolder, eErr, sErr)) {
    sErr = u"cannot open local destination-out: " + sErr;
    return false;
  }
  return true;
}

bool FinishDestination(TsFileSys* pFs, int64_t nLength, const CVelString& sTemp, const CVelString& sNew,
                       TsFsDescr& oldHolder, TsFsDescr& newHolder, VelTErr& eErr, CVelString& sErr) {
  // The order matters: the length is set while descriptor 1 is open, and both files are closed
  // before the rename, since sNew may name the old file itself. The && chain stops at the first
  // failure, so a temporary that did not close without error is never moved over the destination.
  return pFs->SetFileLength(1, nLength, eErr, sErr) && TsFsCloseFile(pFs, 1, newHolder, eErr, sErr) &&
         TsFsCloseFile(pFs, 0, oldHolder, eErr, sErr) && pFs->MoveFile(sTemp, sNew, eErr, sErr);
}

}  // namespace

CVelString TsBlockTempName(const CVelString& sNewDstFilePath) { return sNewDstFilePath + u".blk._tstmp"; }

// Here pSrc is the peer and pDst the local side: the MD5 lines of the old file go out, and the
// reply tells for each block whether to take it from the old file or from the reply. n64FileSize
// is read once and then counts progress, so after a failure it no longer holds the source size.
bool TsDownloadFileBlock(TsFileSys* pSrc, const CVelString& sSrcFsFilePath, TsFileSys* pDst,
                         const CVelString& sNewDstFilePath, const CVelString& sOldDstFilePath, int64_t& n64FileSize,
                         VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsDownloadFileBlock: sSrcFsFilePath=%s sNewDstFilePath=%s sOldDstFilePath=%s\n",
           sSrcFsFilePath.GetString(), sNewDstFilePath.GetString(), sOldDstFilePath.GetString());
  const int64_t nSrcSize = n64FileSize;
  // Sizes 100000 and 70000 give 70000. A negative size counts as 0; then nothing is compared and
  // the whole source is copied below.
  const int64_t nCommon = std::max<int64_t>(0, std::min(nSrcSize, pDst->GetFileSize(sOldDstFilePath)));
  n64FileSize = 0;
  const CVelString sTemp = TsBlockTempName(sNewDstFilePath);
  TempRemover remover(pDst, sTemp);
  TsFsDescr srcHolder, oldHolder, newHolder;
  if (!TsFsOpenLockedFile(pSrc, sSrcFsFilePath, 0, srcHolder, eErr, sErr)) {
    VelTrace(u"TsDownloadFileBlock: err=%s\n", sErr.GetString());
    return false;
  }
  if (!OpenDestination(pDst, sOldDstFilePath, sTemp, oldHolder, newHolder, eErr, sErr)) return false;

  const int64_t nWindow = pDst->GetChunkSize();
  int64_t nEqual = 0, nCompared = 0, nNew = 0;
  // The start of the file that is in place in the new file; the rest is copied whole,
  // also when the peer ends the comparison early.
  int64_t nCovered = 0;
  std::vector<uint8_t> block(kTsBlockSize);
  bool bDone = false;
  for (int64_t nStart = 0; nStart < nCommon && !bDone; nStart += nWindow) {
    VelHttpTxn txn;
    if (!ComposeWindow(pDst, pSrc, pDst, nStart, nWindow, txn.m_sSendBodyA, eErr, sErr)) return false;
    if (!pSrc->SendRecvTstpReq(txn, "DownloadFileBlock", CVelString(), eErr, sErr)) return false;
    if (!txn.m_RecvBody.Open(eErr, sErr)) {
      VelTrace(u"TsspFileSys::DownloadFileBlock: err=%s\n", sErr.GetString());
      return false;
    }
    for (;;) {
      ReplyLine r;
      bool bHave = false;
      if (!NextReplyLine(txn.m_RecvBody, r, bHave, 7, eErr, sErr)) return false;
      if (!bHave) break;
      if (r.nLen == 0) {
        bDone = true;
        break;
      }
      if (!CheckBlock(r, nSrcSize, eErr, sErr)) return false;
      ++nCompared;
      // An equal block comes from the old file at the same position, so its bytes do not travel.
      if (r.cMarker == '=') {
        ++nEqual;
        uint32_t nRead = 0;
        if (!pDst->ReadBufPosn(0, static_cast<int64_t>(r.nPosn), block.data(), r.nLen, nRead, eErr, sErr)) return false;
        if (nRead == 0) return Error(eErr, sErr, 7, u"cannot read block from old destination file");
        if (!pDst->WriteBufPosn(1, static_cast<int64_t>(r.nPosn), block.data(), nRead, eErr, sErr)) return false;
      } else if (r.cMarker == '!') {
        CVelStringA sData;
        bool bDataEnd = false;
        // The raw bytes follow their line directly and must be read before the next GetLine, or
        // data would be taken for a line. Length and MD5 are both checked before the block is
        // written.
        if (!txn.m_RecvBody.ReadBlock(&sData, static_cast<int>(r.nLen), &bDataEnd, eErr, sErr)) return false;
        if (sData.GetLength() != static_cast<int>(r.nLen)) return Error(eErr, sErr, 7, u"reply ended inside a block");
        if (!(VelMd5HexA(sData) == r.sCrc)) {
          CVelString s;
          s.Format(u"corrupted block received at %llX", r.nPosn);
          return Error(eErr, sErr, 7, s);
        }
        if (!pDst->WriteBufPosn(1, static_cast<int64_t>(r.nPosn), sData.GetString(), r.nLen, eErr, sErr)) return false;
      } else {
        return Error(eErr, sErr, 7, u"bad format of returned chunk prefix");
      }
      // Only a block that starts where the covered part ends counts. Blocks at 0 and 32768 bring
      // nCovered to 65536; if the next one is missing, a block at 98304 is written but leaves
      // nCovered alone, and the tail copy fetches that range again.
      if (static_cast<int64_t>(r.nPosn) == nCovered) nCovered += r.nLen;
      n64FileSize += r.nLen;
    }
  }

  // From here n64FileSize is the write position: with 100000 bytes and nCovered 65536, the loop
  // fetches the last 34464.
  n64FileSize = std::min(nCovered, nSrcSize);
  std::vector<uint8_t> buf(static_cast<size_t>(nWindow));
  while (n64FileSize < nSrcSize) {
    if (!Poll(pSrc, pDst, n64FileSize, eErr, sErr)) return false;
    uint32_t nRead = 0;
    if (!pSrc->ReadBufPosn(0, n64FileSize, buf.data(), static_cast<uint32_t>(nWindow), nRead, eErr, sErr)) return false;
    if (nRead == 0) break;
    if (!pDst->WriteBufPosn(1, n64FileSize, buf.data(), nRead, eErr, sErr)) return false;
    n64FileSize += nRead;
    ++nNew;
  }
  if (!FinishDestination(pDst, n64FileSize, sTemp, sNewDstFilePath, oldHolder, newHolder, eErr, sErr)) return false;
  remover.Keep();
  // Separate variables keep a failed close of the source out of eErr and sErr: the new file is
  // already in place and the download counts as done.
  VelTErr eClose;
  CVelString sClose;
  if (!TsFsCloseFile(pSrc, 0, srcHolder, eClose, sClose))
    VelTrace(u"TsDownloadFileBlock: err=%s\n", sClose.GetString());
  Notice(pSrc, u"", nEqual, nCompared, nNew);
  VelTrace(u"TsDownloadFileBlock: ret OK\n");
  return true;
}

// Here pSrc is local and pDst the peer, and a window takes two requests: the first sends the local
// MD5 lines and learns which blocks differ, the second returns the equal lines and carries the
// bytes of the others.
bool TsUploadFileBlock(TsFileSys* pSrc, const CVelString& sSrcFsPath, TsFileSys* pDst,
                       const CVelString& sNewDstFilePath, const CVelString& sOldDstFilePath, int64_t& n64FileSize,
                       VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsUploadFileBlock: sSrcFsPath=%s sNewDstFilePath=%s sDstFsPathFinal=%s\n", sSrcFsPath.GetString(),
           sNewDstFilePath.GetString(), sOldDstFilePath.GetString());
  const CVelString sTemp = TsBlockTempName(sNewDstFilePath);
  TempRemover remover(pDst, sTemp);
  TsFsDescr srcHolder, oldHolder, newHolder;
  if (!TsFsOpenLockedFile(pSrc, sSrcFsPath, 0, srcHolder, eErr, sErr)) {
    VelTrace(u"TsUploadFileBlock: err=%s\n", sErr.GetString());
    return false;
  }
  // The size comes from the opened source; the value passed in n64FileSize is not read.
  const int64_t nSrcSize = pSrc->m_ftr_src.m_nFileSize;
  const int64_t nDstSize = pDst->GetFileSize(sOldDstFilePath);
  const int64_t nCommon = std::max<int64_t>(0, std::min(nSrcSize, nDstSize));
  VelTrace(u"TsUploadFileBlock: n64SrcFileSize=%lld n64DestFileSize=%lld n64CommonPartSize=%lld\n",
           static_cast<long long>(nSrcSize), static_cast<long long>(nDstSize), static_cast<long long>(nCommon));
  n64FileSize = 0;
  if (!OpenDestination(pDst, sOldDstFilePath, sTemp, oldHolder, newHolder, eErr, sErr)) {
    VelTrace(u"TsUploadFileBlock: err=%s\n", sErr.GetString());
    return false;
  }

  const int64_t nWindow = pSrc->GetChunkSize();
  int64_t nEqual = 0, nCompared = 0, nNew = 0;
  int64_t nCovered = 0;  // as in the download: what the peer has in place
  std::vector<uint8_t> block(kTsBlockSize);
  bool bDone = false;
  for (int64_t nStart = 0; nStart < nCommon && !bDone; nStart += nWindow) {
    // Provisional: nCovered takes this value over only after the SendBlocks request for the window
    // has succeeded.
    int64_t nWindowCovered = nCovered;
    VelHttpTxn txn;
    if (!ComposeWindow(pSrc, pSrc, pDst, nStart, nWindow, txn.m_sSendBodyA, eErr, sErr)) return false;
    if (!pDst->SendRecvTstpReq(txn, "UploadFileBlock-CompareCRC", CVelString(), eErr, sErr)) return false;
    if (!txn.m_RecvBody.Open(eErr, sErr)) return false;
    VelHttpTxn send;
    for (;;) {
      ReplyLine r;
      bool bHave = false;
      if (!NextReplyLine(txn.m_RecvBody, r, bHave, VelTErr_General, eErr, sErr)) return false;
      if (!bHave) break;
      if (r.nLen == 0) {
        bDone = true;
        break;
      }
      if (r.cMarker == '!' && r.nLen > kTsBlockSize) return Error(eErr, sErr, VelTErr_General, u"block too long");
      if (!CheckBlock(r, nSrcSize, eErr, sErr)) return false;
      ++nCompared;
      if (r.cMarker == '=') {
        ++nEqual;
        send.m_sSendBodyA.AppendFormat("=%llX %X %s\n", r.nPosn, r.nLen, r.sCrc.GetString());
      } else if (r.cMarker == '!') {
        uint32_t nRead = 0;
        if (!pSrc->ReadBufPosn(0, static_cast<int64_t>(r.nPosn), block.data(), r.nLen, nRead, eErr, sErr)) return false;
        // The source ended early: the lines gathered so far are still sent, and this block is not
        // counted as covered.
        if (nRead == 0) break;
        const CVelStringA sData(reinterpret_cast<const char*>(block.data()), static_cast<int>(nRead));
        // Length and MD5 come from the bytes just read, not from the reply, so the line fits the
        // data put after it. The data is appended by length, as it may hold zero bytes.
        send.m_sSendBodyA.AppendFormat("!%llX %X %s\n", r.nPosn, nRead, VelMd5HexA(sData).GetString());
        send.m_sSendBodyA.Append(sData.GetString(), sData.GetLength());
      } else {
        return Error(eErr, sErr, 7, u"bad format of returned chunk prefix");
      }
      if (static_cast<int64_t>(r.nPosn) == nWindowCovered) nWindowCovered += r.nLen;
      n64FileSize += r.nLen;
    }
    // The lines gathered in this window are dropped unsent. nCovered does not include them, so the
    // tail copy sends those blocks whole.
    if (bDone) break;
    // The blocks go to the temporary (descriptor 1), never into the old file itself.
    VelHttpAddHeaderStr(send.m_sReqHeadersA, "same-old-new", "0");
    if (!pDst->SendRecvTstpReq(send, "UploadFileBlock-SendBlocks", CVelString(), eErr, sErr)) return false;
    nCovered = nWindowCovered;
  }

  n64FileSize = std::min(nCovered, nSrcSize);
  while (n64FileSize < nSrcSize) {
    if (!Poll(pSrc, pDst, n64FileSize, eErr, sErr)) return false;
    uint32_t nRead = 0;
    if (!pSrc->ReadBufPosn(0, n64FileSize, block.data(), kTsBlockSize, nRead, eErr, sErr)) return false;
    if (nRead == 0) break;
    if (!pDst->WriteBufPosn(1, n64FileSize, block.data(), nRead, eErr, sErr)) return false;
    n64FileSize += nRead;
    ++nNew;
  }
  if (!FinishDestination(pDst, n64FileSize, sTemp, sNewDstFilePath, oldHolder, newHolder, eErr, sErr)) {
    VelTrace(u"TsUploadFileBlock: ServerErr err=%s\n", sErr.GetString());
    return false;
  }
  remover.Keep();
  // Unlike in the download, a failed close of the source makes the call fail, although the new
  // file already stands at the destination and stays there.
  if (!TsFsCloseFile(pSrc, 0, srcHolder, eErr, sErr)) {
    VelTrace(u"TsUploadFileBlock: LocalErr err=%s\n", sErr.GetString());
    return false;
  }
  Notice(pSrc, u"Upload: ", nEqual, nCompared, nNew);
  VelTrace(u"TsUploadFileBlock: ret OK\n");
  return true;
}

}  // namespace ts
