/*
 * Gives TsFileSys its general behaviour, on which the drivers build. Questions about an item go
 * through GetInfo, moves and digests are put together from simpler operations, and what has no
 * general answer either fails as "not implemented" or reports a neutral result. The connection,
 * the root folder and the progress object are shared state that Init sets back and Disconnect
 * therefore drops. At the end come the holders that tie an open descriptor or a temporary file to
 * an object.
 */
#include "engine/fs/TsFileSys.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "engine/base/ProgressCombo.h"
#include "engine/base/VelAssert.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsPath.h"

namespace ts {

constexpr uint32_t kCrcBlock = 0x8000;

// Common end of the operations without a general form; szOp is the method's own name, as in
// "MoveFile not implemented".
bool TsFileSys::NotImplemented(const char* szOp, VelTErr& eErr, CVelString& sErr) {
  eErr = VelTErr_General;
  sErr = CVelString(szOp) + u" not implemented";
  return false;
}

bool TsFileSys::IsMyUrl(const CVelString& sUrl) {
  CVelString sSecure = GetSecurePrefix();
  if (RfStartsWith(sUrl, GetText(kTsTextUrlPrefix).GetString())) return true;
  // The secure prefix may be empty, and an empty prefix would fit every URL, so it is tested
  // first. Case counts here, while BreakURL ignores it.
  return !sSecure.IsEmpty() && RfStartsWith(sUrl, sSecure.GetString());
}

CVelString TsFileSys::GetSecurePrefix() {
  // Empty means there is no secure scheme to recognise: either the driver has no secure mode or
  // the prefix does not express it.
  if (!GetBool(kTsPropHasSecure) || GetBool(kTsPropSecureNotPrefix)) return CVelString();
  CVelString sPrefix = GetText(kTsTextUrlPrefix);
  if (RfEndsWithNoCase(sPrefix, u"://")) sPrefix.Truncate(sPrefix.GetLength() - 3);
  return sPrefix + u"s://";
}

// Also drops the credentials in m_conn and the progress pointer, so a caller that reconnects after
// Disconnect has to set both again.
void TsFileSys::Init() {
  m_conn = TsConnectInfo();
  m_sServer.Empty();
  m_sRootDir.Empty();
  m_sHomeFolder.Empty();
  m_sServerInfo.Empty();
  m_bConnected = false;
  m_pProgress = nullptr;
  m_nRouteKind = kTsRouteRemote;
  m_sOwnerUserID.Empty();
  m_bLastDeleteFoundNothing = false;
  m_bCreatedAlready = false;
  m_bCanSetTimes = true;
  m_ftr_src.Reset();
}

void TsFileSys::FsLog(int nLevel, const CVelString& sText) {
  // Without a progress object the text is dropped.
  if (m_pProgress) m_pProgress->cbFsLog(nLevel, sText);
}

bool TsFileSys::BreakURL(const CVelString& sUrl, CVelString& sServer, CVelString& sPath, CVelString& sErr) {
  CVelString sPrefix = GetText(kTsTextUrlPrefix);
  CVelString sSecure = GetSecurePrefix();
  int iFrom;
  if (RfStartsWithNoCase(sUrl, sPrefix.GetString())) {
    iFrom = sPrefix.GetLength();
  } else if (!sSecure.IsEmpty() && RfStartsWithNoCase(sUrl, sSecure.GetString())) {
    iFrom = sSecure.GetLength();
  } else {
    sErr = u"not " + GetText(kTsTextDisplayName) + u" URL";
    return false;
  }
  int iSlash = sUrl.Find(u'/', iFrom);
  if (iSlash < 0) {
    sServer = sUrl;
    sPath.Empty();
  } else {
    sServer = sUrl.Left(iSlash);
    sPath = sUrl.Mid(iSlash);
  }
  return true;
}

bool TsFileSys::ListServers(const TsConnectInfo&, CVelList<TsServerInfo>&, ICopyProgress*, CVelString& sErr) {
  sErr = u"ListServers not implemented";
  return false;
}

void TsFileSys::Disconnect() {
  if (m_bConnected) VelTrace(u"Disconnect of %s: do it\n", GetText(kTsTextDisplayName).GetString());
  // Runs even when no connection was open, so the state is the initial one in either case.
  Init();
}

// Hands back the previous object so that a caller can put it back afterwards.
ICopyProgress* TsFileSys::SetProgress(ICopyProgress* pProgress) {
  ICopyProgress* pOld = m_pProgress;
  m_pProgress = pProgress;
  return pOld;
}

bool TsFileSys::SetRootDir(const CVelString& sRootDir, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsFileSys::SetRootDir: sRootDir=%s\n", sRootDir.GetString());
  CVelString sNew = sRootDir;
  TsRemoveTrailingSlash(sNew);
  // A root is either empty or starts with a slash; GetServerPath and GetURL join the parts without
  // adding one.
  if (!sNew.IsEmpty() && sNew[0] != u'/') {
    eErr = VelTErr_General;
    sErr = u"Wrong path in SetRootDir: " + sNew;
    return false;
  }
  if (RfEndsWith(m_conn.m_sUrl, m_sRootDir.GetString()))
    m_conn.m_sUrl = m_conn.m_sUrl.Left(m_conn.m_sUrl.GetLength() - m_sRootDir.GetLength()) + sNew;
  else
    VelTrace(u"TsFileSys::SetRootDir: cannot match old tail in: %s\n", TsMaskUrlPassword(m_conn.m_sUrl).GetString());
  VelTrace(u"TsFileSys::SetRootDir: old=%s new=%s\n", m_sRootDir.GetString(), sNew.GetString());
  m_sRootDir = sNew;
  return true;
}

CVelString TsFileSys::GetServerPath(const CVelString& sPath) {
  // An empty path means the root itself, returned exactly as it is kept.
  if (sPath.IsEmpty()) return m_sRootDir;
  CVelString sRoot = m_sRootDir;
  // Cutting the root's end avoids a double slash: "/a/" and "/b/" give "/a/b". The path has to
  // bring its own leading slash. Root "/" with path "/" gives an empty text.
  sRoot.TrimRight(u"/\\");
  CVelString s = sRoot + sPath;
  s.TrimRight(u"/\\");
  return s;
}

CVelString TsFileSys::GetURL(const CVelString& sPath) {
  CVelString s = GetRootUrl() + GetServerPath(sPath);
  while (!s.IsEmpty() && (s[s.GetLength() - 1] == u'/' || s[s.GetLength() - 1] == u'\\') && !RfEndsWith(s, u"://"))
    s.Truncate(s.GetLength() - 1);
  return s;
}

// A missing item is an answer, not an error: the result is true and bIsFile false. Only a failing
// GetInfo returns false.
bool TsFileSys::IsFile(const CVelString& sPath, bool& bIsFile, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsFileSys::IsFile: %s\n", sPath.GetString());
  bIsFile = false;
  TsFileInfo info;
  bool bNotFound = false;
  if (!GetInfo(sPath, info, bNotFound, eErr, sErr)) {
    VelTrace(u"TsFileSys::IsFile: err=%s\n", sErr.GetString());
    return false;
  }
  // Unknown attributes do not make a file: such an item is neither file nor folder.
  bIsFile = !bNotFound && info.IsKnown() && !info.IsFolder();
  return true;
}

bool TsFileSys::IsFolder(const CVelString& sPath, bool& bIsFolder, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsFileSys::IsFolder: %s\n", sPath.GetString());
  bIsFolder = false;
  TsFileInfo info;
  bool bNotFound = false;
  if (!GetInfo(sPath, info, bNotFound, eErr, sErr)) {
    VelTrace(u"TsFileSys::IsFolder: err=%s\n", sErr.GetString());
    return false;
  }
  // No test for unknown attributes is needed, since the record's own IsFolder makes it.
  bIsFolder = !bNotFound && info.IsFolder();
  return true;
}

bool TsFileSys::GetAttributes(const CVelString& sPath, uint32_t& nAttr, VelTErr& eErr, CVelString& sErr) {
  TsFileInfo info;
  bool bNotFound = false;
  if (!GetInfo(sPath, info, bNotFound, eErr, sErr)) return false;
  // Here a missing item is a failure, unlike in IsFile and IsFolder, and nAttr keeps the caller's
  // value.
  if (bNotFound) {
    sErr = u"file/folder not found";
    return false;
  }
  nAttr = info.m_dwAttr;
  return true;
}

bool TsFileSys::GetFileModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr, CVelString& sErr) {
  TsFileInfo info;
  bool bNotFound = false;
  if (!GetInfo(sPath, info, bNotFound, eErr, sErr)) return false;
  // Both times are set only on success; a missing item leaves them untouched.
  if (bNotFound) {
    sErr = u"file not found";
    return false;
  }
  tMod = info.m_nModTime;
  tCre = info.m_nCreTime;
  return true;
}

bool TsFileSys::GetFolderModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr,
                                 CVelString& sErr) {
  // The time comes from GetInfo without a look at the item's kind, so one path serves files and
  // folders.
  return GetFileModTime(sPath, tMod, tCre, eErr, sErr);
}

// -1 stands for an empty path, a missing item and a failed query alike, while 0 is a file without
// content. A caller that needs the reason must use GetInfo.
int64_t TsFileSys::GetFileSize(const CVelString& sPath) {
  if (sPath.IsEmpty()) return -1;
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eErr;
  CVelString sErr;
  if (!GetInfo(sPath, info, bNotFound, eErr, sErr) || bNotFound) return -1;
  return info.m_n64Size;
}

void TsFileSys::DeleteFileDontCare(const CVelString& sPath) {
  VelTErr eErr;
  CVelString sErr;
  // The outcome is dropped on purpose, so this suits only clean-up whose failure changes nothing.
  DeleteFile(sPath, eErr, sErr);
}

int TsFileSys::GetChunkSize() const {
  // Rounds down to whole blocks of 0x8000: 0x9000 gives 0x8000, and the default 0x40000 stays.
  // Small or negative values, which a stored record can hold, are raised to one block, so the
  // result is never 0.
  int n = m_conn.m_nChunkSize / 0x8000 * 0x8000;
  return n < 0x8000 ? 0x8000 : n;
}

bool TsFileSys::MoveFileNoReplace(const CVelString& sSrc, const CVelString& sDst, bool& bTaken, VelTErr& eErr,
                                  CVelString& sErr) {
  TsFileInfo info;
  bool bNotFound = false;
  if (!GetInfo(sDst, info, bNotFound, eErr, sErr)) return false;
  bTaken = !bNotFound;
  // An existing target is reported through bTaken with the result true, and nothing is moved. A
  // caller must look at bTaken before it treats the source as gone.
  return bTaken || MoveFile(sSrc, sDst, eErr, sErr);
}

bool TsFileSys::GetStoreTag(const CVelString&, CVelStringA& sTag, VelTErr&, CVelString&) {
  // Success with an empty tag means the side keeps none.
  sTag.Empty();
  return true;
}

bool TsFileSys::TagOfLastCopy(const CVelString&, CVelStringA& sTag) {
  sTag.Empty();
  return false;
}

bool TsFileSys::LinkOrCopyFile(const CVelString&, const CVelString&, bool& bTaken, bool& bUnsupported, VelTErr&,
                               CVelString&) {
  bTaken = false;
  // "Unsupported" is no error: the result is true although nothing was linked or copied, so the
  // caller has to test this flag and choose another way.
  bUnsupported = true;
  return true;
}

bool TsFileSys::ExchangeFiles(const CVelString&, const CVelString&, bool& bUnsupported, VelTErr&, CVelString&) {
  // As in LinkOrCopyFile, true together with this flag means that the files were not touched.
  bUnsupported = true;
  return true;
}

bool TsFileSys::MoveFileByCopyDelete(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsFileSys::MoveFileByCopyDelete: sSrc=%s sDst=%s\n", sSrc.GetString(), sDst.GetString());
  // The source is deleted only after the copy succeeded. If the deletion fails, the result is
  // false and both files exist.
  return CopyFileFs(sSrc, sDst, eErr, sErr) && DeleteFile(sSrc, eErr, sErr);
}

// Success with the handle untouched: no source was opened.
bool TsFileSys::OpenSourceToCopy(const CVelString&, CVelHandle&, VelTErr&, CVelString&) { return true; }

bool TsFileSys::InfoOfStat(const struct stat&, TsFileInfo&) { return false; }

void TsFileSys::HoldFolders(bool) {}

// False also means that the digest buffer was not written.
bool TsFileSys::DigestOfLastTransfer(const CVelString&, uint8_t[16]) { return false; }

// Use the digest only when the result is true: the checks after the read can fail with the buffer
// already filled.
bool TsFileSys::GetListedFileCrc(const CVelString& sPath, const TsFileInfo& listed, uint8_t digest[16], VelTErr& eErr,
                                 CVelString& sErr) {
  // A save in the listed time's second, of its size, would look the same afterwards.
  if (listed.m_nModTimeNs < 0) {
    eErr = VelTErr_General;
    sErr = u"the side keeps whole seconds: the bytes read now may be another version's: " + sPath;
    return false;
  }
  int64_t nLength = 0;
  // The length counts the bytes that were really read. With a listed size of 100 and 120 bytes
  // read, the comparison below fails even if the item's information still says 100.
  if (!GetFileCrc(sPath, digest, nLength, eErr, sErr)) return false;
  TsFileInfo now;
  bool bNotFound = false;
  if (!GetInfo(sPath, now, bNotFound, eErr, sErr)) return false;
  // The bytes read are the listed version's only if it is still there after the read.
  if (bNotFound || now.IsFolder() || !now.SameSizeAndTime(listed) || now.m_nModTimeNs != listed.m_nModTimeNs ||
      nLength != listed.m_n64Size) {
    eErr = VelTErr_General;
    sErr = u"the file changed after it was listed: " + sPath;
    return false;
  }
  return true;
}

bool TsFileSys::GetFileCrc(const CVelString& sPath, uint8_t digest[16], int64_t& nLength, VelTErr& eErr,
                           CVelString& sErr) {
  VelTrace(u"GetFileCrc: sSrcFile=%s\n", sPath.GetString());
  nLength = 0;
  // Returns between the opening and TsFsCloseFile leave descriptor 0 attached to this holder.
  TsFsDescr holder;
  if (!TsFsOpenLockedFile(this, sPath, 0, holder, eErr, sErr)) return false;
  // The smart pointer frees the digest context on every way out.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
    eErr = VelTErr_General;
    sErr = u"cannot start MD5";
    return false;
  }
  std::vector<uint8_t> buf(kCrcBlock);
  for (;;) {
    // Asked before each block, the first included, so a stop by the user ends a long read between
    // two blocks.
    if (m_pProgress && !ProgressCombo(m_pProgress, false, nLength, eErr, sErr)) {
      VelTrace(u"TsFileSys::GetFileCrc: UserStop err=%s\n", sErr.GetString());
      return false;
    }
    uint32_t nRead = 0;
    if (!ReadBuf(0, buf.data(), kCrcBlock, nRead, eErr, sErr)) return false;
    // Only a read of 0 bytes ends the loop; a short one merely adds its nRead bytes. A file of
    // 0x9000 bytes can arrive as 0x8000, 0x1000 and 0. An empty file yields the MD5 of no data,
    // which is not the all-zero digest.
    if (nRead == 0) break;
    nLength += nRead;
    EVP_DigestUpdate(ctx.get(), buf.data(), nRead);
  }
  unsigned nDigest = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &nDigest);
  // A failing close makes the whole call fail, though the digest has been computed by then.
  if (!TsFsCloseFile(this, 0, holder, eErr, sErr)) return false;
  VelTrace(u"GetFileCrc: ret OK: file_len=%lld md5_crc=%S\n", static_cast<long long>(nLength),
           TsDigestToText(digest).GetString());
  return true;
}

// Positioned forms: position first, then the plain operation.
bool TsFileSys::ReadBufPosn(int nDescr, int64_t nPosn, void* pBuf, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                            CVelString& sErr) {
  // If positioning fails, nothing is read. The descriptor's own position is moved and not put
  // back, which matters to a caller mixing this with plain ReadBuf.
  return SetFilePosn(nDescr, nPosn, eErr, sErr) && ReadBuf(nDescr, pBuf, nLen, nRead, eErr, sErr);
}

bool TsFileSys::ReadBufCrcPosn(int nDescr, int64_t nPosn, CVelStringA& sCrc, uint32_t nLen, uint32_t& nRead,
                               VelTErr& eErr, CVelString& sErr) {
  return SetFilePosn(nDescr, nPosn, eErr, sErr) && ReadBufCrc(nDescr, sCrc, nLen, nRead, eErr, sErr);
}

bool TsFileSys::WriteBufPosn(int nDescr, int64_t nPosn, const void* pBuf, uint32_t nLen, VelTErr& eErr,
                             CVelString& sErr) {
  // Nothing is written unless the position could be set.
  return SetFilePosn(nDescr, nPosn, eErr, sErr) && WriteBuf(nDescr, pBuf, nLen, eErr, sErr);
}

bool TsFileSys::DeleteLink(const CVelString& sPath, bool bFolder, VelTErr& eErr, CVelString& sErr) {
  // The caller must know which kind of link it is, as nothing is looked up here.
  return bFolder ? DeleteFolder(sPath, eErr, sErr) : DeleteFile(sPath, eErr, sErr);
}

bool TsFileSys::GetFreeDiskSpace(const CVelString&, int64_t&, int64_t&, int64_t&, VelTErr& eErr, CVelString& sErr) {
  eErr = VelTErr_General;
  sErr = u"GetFreeDiskSpace not available";
  return false;
}

bool TsFileSys::CheckNewPath(const CVelString&, bool, CVelString& sErr) {
  sErr = u"CheckNewPath not implemented";
  return false;
}

// Attributes, owner and the step after a copy are treated as optional: the call succeeds without
// doing anything, so a copy goes on where a side lacks them.
bool TsFileSys::SetAttributes(const CVelString&, uint32_t, VelTErr&, CVelString&) { return true; }
bool TsFileSys::SetFileOwner(const CVelString&, const CVelString&, VelTErr&, CVelString&) { return true; }
bool TsFileSys::AfterFileCopy(const CVelString&, TsFileSys*, int, VelTErr&, CVelString&) { return true; }

// The parameter list must name eErr and sErr, because the body uses them; the other parameters
// stay unnamed. #Op turns the method's name into the text of the error.
#define TS_NOT_IMPLEMENTED(Op, Params) \
  bool TsFileSys::Op Params { return NotImplemented(#Op, eErr, sErr); }

// MoveFileNoReplace ends in this call and so fails with its error for a free target unless a
// driver supplies MoveFile. MoveFileByCopyDelete depends on CopyFileFs in the same way.
TS_NOT_IMPLEMENTED(MoveFile, (const CVelString&, const CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(MoveFileFromLocal, (const CVelString&, const CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(MoveFolder, (const CVelString&, const CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(MakeFolder, (const CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(DeleteFolder, (const CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(CopyFolderFromLocal, (const CVelString&, const CVelString&, int, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(GetLinkInfo, (const CVelString&, CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(GetLinkTargetInfo, (const CVelString&, TsFileInfo&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(CreateLink, (const CVelString&, bool, const CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(CopyFileFs, (const CVelString&, const CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(SetItemMode, (const CVelString&, int, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(SendRecvTstpReq,
                   (VelHttpTxn&, const CVelStringA&, const CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(CopyFileFromLocal, (TsFileToRead&, const CVelString&, int64_t&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(GetShadowCopy, (const CVelString&, CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(OpenLockedFile, (const CVelString&, int, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(OpenFile, (int, const CVelString&, int, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(CloseFile, (int, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(GetFilePosn, (int, int64_t&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(SetFilePosn, (int, int64_t, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(SetFileLength, (int, int64_t, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(ReadBuf, (int, void*, uint32_t, uint32_t&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(ReadBufCrc, (int, CVelStringA&, uint32_t, uint32_t&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(WriteBuf, (int, const void*, uint32_t, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(SetFileModTime, (const CVelString&, int64_t, int64_t, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(SetFolderModTime, (const CVelString&, int64_t, int64_t, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(GetSecurityDescr, (const CVelString&, CVelStringA&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(SetSecurityDescr, (const CVelString&, const CVelStringA&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(StartMonitoring, (const CVelString&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(GetChangedItems, (CVelList<TsFileChange>&, VelTErr& eErr, CVelString& sErr))
TS_NOT_IMPLEMENTED(StopMonitoring, (VelTErr & eErr, CVelString& sErr))

#undef TS_NOT_IMPLEMENTED

// --- descriptor holders -------------------------------------------------------------------

void TsFsDescr::Attach(TsFileSys* pFS, int nDescr) {
  // A holder marked to keep its file open takes no part in attaching and detaching.
  if (m_bKeepOpen) return;
  // One holder has one descriptor at a time; it must be detached or closed before the next one is
  // attached.
  VEL_ASSERT(m_pFS == nullptr && m_nDescr < 0, "ts-fs");
  m_pFS = pFS;
  m_nDescr = nDescr;
}

void TsFsDescr::Detach() {
  if (m_bKeepOpen) return;
  m_pFS = nullptr;
  // Any negative number means "none" and satisfies the assertion in Attach.
  m_nDescr = -9;
}

void TsFsDescr::Close() {
  // With nothing attached there is nothing to close, so a second call has no effect.
  if (!m_pFS) return;
  ICopyProgress* pProgress = m_pFS->GetProgress();
  // A stop requested by the user must not keep the file from being closed, so stops are ignored
  // during the call and heeded again after it.
  if (pProgress) pProgress->SetIgnoreStop(true);
  VelTErr eErr;
  CVelString sErr;
  // The error is dropped. Where a failing close matters, TsFsCloseFile reports it.
  m_pFS->CloseFile(m_nDescr, eErr, sErr);
  if (pProgress) pProgress->SetIgnoreStop(false);
  m_pFS = nullptr;
  m_nDescr = -1;
}

bool TsFsOpenLockedFile(TsFileSys* pFS, const CVelString& sPath, int nDescr, TsFsDescr& holder, VelTErr& eErr,
                        CVelString& sErr) {
  if (!pFS->OpenLockedFile(sPath, nDescr, eErr, sErr)) return false;
  // Attached only after a successful open, so a failed one leaves the holder with nothing to
  // close.
  holder.Attach(pFS, nDescr);
  return true;
}

bool TsFsOpenFile(TsFileSys* pFS, int nDescr, const CVelString& sPath, int nMode, TsFsDescr& holder, VelTErr& eErr,
                  CVelString& sErr) {
  if (!pFS->OpenFile(nDescr, sPath, nMode, eErr, sErr)) return false;
  holder.Attach(pFS, nDescr);
  return true;
}

bool TsFsCloseFile(TsFileSys* pFS, int nDescr, TsFsDescr& holder, VelTErr& eErr, CVelString& sErr) {
  bool bOk = pFS->CloseFile(nDescr, eErr, sErr);
  // Detached even when the close failed, so that the holder does not close the same descriptor a
  // second time.
  holder.Detach();
  return bOk;
}

// --- temporary files ----------------------------------------------------------------------

VelTempFileWithCleaner::VelTempFileWithCleaner(const CVelString& sConfiguredTempFolder) {
  VelTErr eErr;
  CVelString sErr;
  // A constructor cannot return the error, so an empty m_sPath is the sign of failure, and users
  // of the object have to test it. The destructor then has nothing to delete.
  if (!TsCreateTempFolder(sConfiguredTempFolder, nullptr, m_sPath, eErr, sErr)) m_sPath.Empty();
}

VelTempFileWithCleaner::~VelTempFileWithCleaner() {
  // The handle is closed before the deletion, since some systems refuse to delete a file that is
  // still open.
  m_h.Close();
  if (m_sPath.IsEmpty()) return;
  VelTrace(u"VelTempFileWithCleaner::~VelTempFileWithCleaner: delete %s\n", m_sPath.GetString());
  TsDeleteFileDontCare(m_sPath);
  m_sPath.Empty();
}

void TsFileToReadEmptyAndWarn(TsFileToRead& ftr) {
  // The trace points to a caller that left a handle open; the reset follows in either case.
  if (ftr.IsOpen()) VelTrace(u"TsFileToRead::EmptyAndWarn: close previously opened handle!\n");
  ftr.Reset();
}

}  // namespace ts
