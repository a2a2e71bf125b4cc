#pragma once

// TsFileSys: the one interface through which the engine reaches every place it
// synchronises (the device's folders, a peer-transfer server, S3, the cloud drive).
// A driver derives from it and answers a fixed table of properties (GetBool/GetText);
// every operation that can fail returns false with an error kind and text. Operations
// a driver lacks answer "<Op> not implemented" with kind 5.
//
// Paths inside a file system are relative to its root, '/'-separated, beginning with
// "/" (the root itself is ""). Times are seconds since 1970 (UTC); sizes and positions
// 64-bit. An object is used by one thread at a time; another thread reaches it only
// through the progress interface (stop requests).

#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "engine/base/CVelList.h"
#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/base/VelTErr.h"
#include "engine/fs/TsConnectInfo.h"
#include "engine/fs/TsFileInfo.h"
#include "engine/io/TsFileToRead.h"

namespace ts {

class VelHttpTxn;

// Property numbers (GetBool) the engine asks.
enum : int {
  kTsPropLocal = 20,        // on this device: copies to or from it are local copies
  kTsPropResolvesUrl = 22,  // text 23 is the side's resolved URL
  kTsPropReadOnly = 24,
  kTsPropRandomAccess = 26,  // OpenFile .. WriteBufPosn by descriptor index
  kTsPropBlockCompare = 27,  // answers block-compare requests (SendRecvTstpReq)
  kTsPropCheckSource = 28,
  kTsPropFreeSpace = 30,
  kTsPropMoveFolder = 32,  // MoveFolder moves a folder in one step
  kTsPropFatTimes = 33,
  kTsPropMoveKeepsTime = 34,
  kTsPropSetModTime = 35,
  kTsPropFolderTimes = 37,
  kTsPropRoundsTimes = 38,  // keeps times coarser than it is given them
  kTsPropMonitor = 39,
  kTsPropSetAttributes = 40,
  kTsPropTempDestOption = 104,
  kTsPropHasSecure = 107,  // a secure variant of the scheme exists
  kTsPropSecureNotPrefix = 108,
  kTsPropLateVisible = 110,
  kTsPropDeleteTree = 132,  // DeleteFolder removes a folder with its contents
  // GetFileCrc is answered by the store from the bytes it holds, without sending them
  kTsPropStoreDigest = 142,
};

constexpr int64_t kTsCoarseTimeResolutionNs = 2000000000;

// Text properties (GetText).
enum : int {
  kTsTextDisplayName = 0,
  kTsTextUrlPrefix = 1,
  kTsTextBadNameChars = 2,
  kTsTextLinkExt = 3,
  kTsTextStatus = 4,
  kTsTextResolvedUrl = 23,
};

// OpenFile modes: the low two bits are the access, the rest the disposition.
enum : int {
  kTsOpenRead = 0,
  kTsOpenWrite = 1,
  kTsOpenReadWrite = 2,
  kTsOpenCreateNew = 4,
  kTsOpenExisting = 8,
  kTsOpenAlways = 0x10,
  kTsOpenTruncate = 0x20,
  kTsOpenCreateAlways = 0x40,
};

// Route kinds (m_nRouteKind): higher is nearer to this machine.
enum : int { kTsRouteRemote = 0, kTsRouteLan = 1, kTsRouteThisComputer = 3, kTsRouteLocal = 4 };

class TsFileSys {
 public:
  TsFileSys() = default;
  virtual ~TsFileSys() = default;
  TsFileSys(const TsFileSys&) = delete;
  TsFileSys& operator=(const TsFileSys&) = delete;

  // Whether the URL begins (case counts) with text 1 or the secure prefix.
  virtual bool IsMyUrl(const CVelString& sUrl);
  // A fresh, unconnected object of the same class.
  virtual std::unique_ptr<TsFileSys> NewInstance() = 0;
  virtual bool GetBool(int nProp) = 0;
  virtual CVelString GetText(int nProp) = 0;
  // The finest step of the modification times this side keeps and gives back, in
  // nanoseconds. Below a second the engine compares times exactly; at a second or more
  // (the default: FAT-like, FTP, S3, remote sides) times up to 2 s apart count as equal.
  virtual int64_t GetTimeResolutionNs() { return kTsCoarseTimeResolutionNs; }
  // Whether two names differing only in letter case stand for one item here (the
  // default); a side that keeps them apart answers false.
  virtual bool FoldsNameCase() { return true; }
  // Back to the state after construction (drops the connection).
  virtual void Init();
  virtual void FsLog(int nLevel, const CVelString& sText);
  // Server part and path of a URL of this driver (prefixes compared without case).
  virtual bool BreakURL(const CVelString& sUrl, CVelString& sServer, CVelString& sPath, CVelString& sErr);
  virtual bool ListServers(const TsConnectInfo& conn, CVelList<TsServerInfo>& servers, ICopyProgress* pProgress,
                           CVelString& sErr);
  virtual bool ConnectFS(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) = 0;
  virtual void Disconnect();
  bool IsConnected() const { return m_bConnected; }
  // Set while an accepted fast pre-analysis stands in for a scan: housekeeping of the
  // side (such as log clean-up) is skipped.
  bool m_bDoItFaster = false;
  virtual ICopyProgress* SetProgress(ICopyProgress* pProgress);
  virtual bool SetRootDir(const CVelString& sRootDir, VelTErr& eErr, CVelString& sErr);
  virtual CVelString GetURL(const CVelString& sPath);
  virtual CVelString GetURLForDisplay(const CVelString& sPath) { return GetURL(sPath); }
  virtual CVelString GetResolvedURL(const CVelString& sPath) { return GetURL(sPath); }
  virtual CVelString GetRootUrl() { return m_sServer; }
  virtual CVelString GetSchemeName() { return GetText(kTsTextUrlPrefix); }
  virtual CVelString GetExtraInfo() { return CVelString(); }

  // Appends one record per entry; the list is not emptied first.
  virtual bool ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) = 0;
  // ListDir on another thread, beside this object's calls on its own thread: it reports no
  // progress, logs nothing and changes nothing. False where the driver cannot (connection
  // or progress state) or where the listing met something to report or to tidy: the
  // caller then lists with ListDir itself.
  virtual bool ListDirAhead(const CVelString&, CVelList<TsFileInfo>&) { return false; }
  virtual bool CanListAhead() const { return false; }
  // A missing path is a success with *pbIs false.
  virtual bool IsFile(const CVelString& sPath, bool& bIsFile, VelTErr& eErr, CVelString& sErr);
  virtual bool IsFolder(const CVelString& sPath, bool& bIsFolder, VelTErr& eErr, CVelString& sErr);
  // A missing path is a success with bNotFound set.
  virtual bool GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr) = 0;
  virtual bool GetFreeDiskSpace(const CVelString& sPath, int64_t& nAvailable, int64_t& nFree, int64_t& nTotal,
                                VelTErr& eErr, CVelString& sErr);
  virtual bool CheckNewPath(const CVelString& sPath, bool bFolder, CVelString& sErr);
  virtual bool MoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr);
  // Whether a file this side just wrote at sPath can be read back whole: a store that answers
  // a write before it holds the bytes says no (eErr, sErr), and the old file stays in place.
  virtual bool HoldsWhatWasWritten(const CVelString&, VelTErr&, CVelString&) { return true; }
  virtual bool MoveFileFromLocal(const CVelString& sLocalSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr);
  // A move that never takes the place of an item: with one at sDst, bTaken and nothing moved.
  // This default asks first (an item made between the question and the move is replaced);
  // the local driver's move is one step.
  virtual bool MoveFileNoReplace(const CVelString& sSrc, const CVelString& sDst, bool& bTaken, VelTErr& eErr,
                                 CVelString& sErr);
  // A second name sLink for the file at sPath, or a copy where the side keeps no second
  // names; with an item at sLink, bTaken and nothing made. bUnsupported: this default,
  // for sides where neither is cheap.
  virtual bool LinkOrCopyFile(const CVelString& sPath, const CVelString& sLink, bool& bTaken, bool& bUnsupported,
                              VelTErr& eErr, CVelString& sErr);
  // Swaps two files in one step; bUnsupported (nothing changed) where the side cannot.
  virtual bool ExchangeFiles(const CVelString& sA, const CVelString& sB, bool& bUnsupported, VelTErr& eErr,
                             CVelString& sErr);
  virtual bool MoveFolder(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr);
  virtual bool DeleteFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) = 0;
  virtual bool MakeFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
  virtual bool DeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
  virtual bool CopyFolderFromLocal(const CVelString& sLocalSrc, const CVelString& sDst, int nUnused, VelTErr& eErr,
                                   CVelString& sErr);
  virtual bool GetLinkInfo(const CVelString& sPath, CVelString& sTarget, VelTErr& eErr, CVelString& sErr);
  virtual bool GetLinkTargetInfo(const CVelString& sPath, TsFileInfo& info, VelTErr& eErr, CVelString& sErr);
  virtual bool CreateLink(const CVelString& sPath, bool bFolder, const CVelString& sTarget, VelTErr& eErr,
                          CVelString& sErr);
  virtual bool DeleteLink(const CVelString& sPath, bool bFolder, VelTErr& eErr, CVelString& sErr);
  // Into a local file; nSize in: the expected size (or -1), out: the bytes written.
  virtual bool DownloadFile(const CVelString& sPath, const CVelString& sLocalDst, int64_t& nSize, VelTErr& eErr,
                            CVelString& sErr) = 0;
  virtual bool UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) = 0;
  virtual bool CopyFileFs(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr);
  // One peer-transfer request (block compare and the peer's own operations).
  virtual bool SendRecvTstpReq(VelHttpTxn& txn, const CVelStringA& sOp, const CVelString& sPath, VelTErr& eErr,
                               CVelString& sErr);
  virtual bool CopyFileFromLocal(TsFileToRead& src, const CVelString& sDst, int64_t& nCopied, VelTErr& eErr,
                                 CVelString& sErr);
  virtual bool GetShadowCopy(const CVelString& sPath, CVelString& sShadow, VelTErr& eErr, CVelString& sErr);
  // MD5 of the whole file, read through descriptor 0 (polls for stops per block).
  virtual bool GetFileCrc(const CVelString& sPath, uint8_t digest[16], int64_t& nLength, VelTErr& eErr,
                          CVelString& sErr);
  // The store's digest of the bytes the last UploadFile to sPath, or DownloadFile from it,
  // carried, as the store gave it in its answer; false where it gave none. A look after
  // the transfer could already see another writer's bytes.
  virtual bool DigestOfLastTransfer(const CVelString& sPath, uint8_t digest[16]);
  // MD5 of the version a listing showed at sPath, with listed's size and times: false,
  // with the reason, where the side shows another by now or gives no digest of it. This
  // default reads the file and then looks that it is still the one listed, where times
  // carry the part below the second.
  virtual bool GetListedFileCrc(const CVelString& sPath, const TsFileInfo& listed, uint8_t digest[16], VelTErr& eErr,
                                CVelString& sErr);
  // The store's own tag of the object now at sPath (an S3 ETag, bare), which tells two
  // objects of one size and second apart; true with sTag empty where the side keeps none.
  // False where the look fails: the object is then not told.
  virtual bool GetStoreTag(const CVelString& sPath, CVelStringA& sTag, VelTErr& eErr, CVelString& sErr);
  // The store's tag of the object the last copy onto sDst made, as the copy's answer named
  // it (bare); false where it named none. A look after the copy could see another
  // writer's object there already.
  virtual bool TagOfLastCopy(const CVelString& sDst, CVelStringA& sTag);

  // The source of a local copy opened for reading, into h; true with h left closed where
  // the driver has no such way (the copy then opens the source's path itself).
  virtual bool OpenSourceToCopy(const CVelString& sPath, CVelHandle& h, VelTErr& eErr, CVelString& sErr);
  // The record of a local plain file from its fstat, as GetInfo would give it; false where
  // the driver has no local files (or st is not a plain file).
  virtual bool InfoOfStat(const struct stat& st, TsFileInfo& info);
  // While held (one thread's run of many items), a driver may keep the folders it last
  // worked in open for the next calls instead of walking their paths again: the open
  // folder pins the real one, so a link swapped into its path later changes nothing of
  // what the calls reach. Released, every call walks its path anew. Not for drivers used
  // by more than one thread at a time.
  virtual void HoldFolders(bool bHold);

  // Open files by descriptor index. A negative index in OpenLockedFile leaves the file
  // open in m_ftr_src only.
  virtual bool OpenLockedFile(const CVelString& sPath, int nDescr, VelTErr& eErr, CVelString& sErr);
  virtual bool OpenFile(int nDescr, const CVelString& sPath, int nMode, VelTErr& eErr, CVelString& sErr);
  virtual bool CloseFile(int nDescr, VelTErr& eErr, CVelString& sErr);
  virtual bool GetFilePosn(int nDescr, int64_t& nPosn, VelTErr& eErr, CVelString& sErr);
  virtual bool SetFilePosn(int nDescr, int64_t nPosn, VelTErr& eErr, CVelString& sErr);
  virtual bool SetFileLength(int nDescr, int64_t nLength, VelTErr& eErr, CVelString& sErr);
  virtual bool ReadBufPosn(int nDescr, int64_t nPosn, void* pBuf, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                           CVelString& sErr);
  virtual bool ReadBuf(int nDescr, void* pBuf, uint32_t nLen, uint32_t& nRead, VelTErr& eErr, CVelString& sErr);
  // The MD5 of the bytes read as 32 lower-case hex digits; the bytes are not handed out.
  virtual bool ReadBufCrc(int nDescr, CVelStringA& sCrc, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                          CVelString& sErr);
  virtual bool ReadBufCrcPosn(int nDescr, int64_t nPosn, CVelStringA& sCrc, uint32_t nLen, uint32_t& nRead,
                              VelTErr& eErr, CVelString& sErr);
  virtual bool WriteBufPosn(int nDescr, int64_t nPosn, const void* pBuf, uint32_t nLen, VelTErr& eErr,
                            CVelString& sErr);
  virtual bool WriteBuf(int nDescr, const void* pBuf, uint32_t nLen, VelTErr& eErr, CVelString& sErr);

  virtual bool GetAttributes(const CVelString& sPath, uint32_t& nAttr, VelTErr& eErr, CVelString& sErr);
  virtual bool SetAttributes(const CVelString& sPath, uint32_t nAttr, VelTErr& eErr, CVelString& sErr);
  virtual bool GetFileModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr, CVelString& sErr);
  virtual bool SetFileModTime(const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr, CVelString& sErr);
  virtual bool GetFolderModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr, CVelString& sErr);
  virtual bool SetFolderModTime(const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr, CVelString& sErr);
  virtual bool SetFileOwner(const CVelString& sPath, const CVelString& sOwner, VelTErr& eErr, CVelString& sErr);
  // Permission bits (0777) of a file or folder, never through a link; for sides whose
  // listings give them (TsFileInfo::m_nMode).
  virtual bool SetItemMode(const CVelString& sPath, int nMode, VelTErr& eErr, CVelString& sErr);
  virtual bool GetSecurityDescr(const CVelString& sPath, CVelStringA& sDescr, VelTErr& eErr, CVelString& sErr);
  virtual bool SetSecurityDescr(const CVelString& sPath, const CVelStringA& sDescr, VelTErr& eErr, CVelString& sErr);
  // Root, then the path, trailing separators removed.
  virtual CVelString GetServerPath(const CVelString& sPath);
  // Called on the destination after a file was copied there.
  virtual bool AfterFileCopy(const CVelString& sPath, TsFileSys* pSrcFs, int nUnused, VelTErr& eErr, CVelString& sErr);
  virtual bool StartMonitoring(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
  virtual bool GetChangedItems(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr);
  virtual bool StopMonitoring(VelTErr& eErr, CVelString& sErr);

  CVelString GetSecurePrefix();
  bool MoveFileByCopyDelete(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr);
  // -1 for an empty path, a missing item or a failed query.
  int64_t GetFileSize(const CVelString& sPath);
  const TsConnectInfo& GetConnectInfo() const { return m_conn; }
  ICopyProgress* GetProgress() const { return m_pProgress; }
  void DeleteFileDontCare(const CVelString& sPath);
  bool GetBoolPair() { return !(GetBool(kTsPropSetModTime) && !GetBool(38)); }
  // The chunk size of the connection record in whole 32 KiB blocks (at least one).
  int GetChunkSize() const;

  TsConnectInfo m_conn;
  CVelString m_sServer;
  CVelString m_sRootDir;
  CVelString m_sHomeFolder;
  CVelString m_sServerInfo;
  bool m_bConnected = false;
  ICopyProgress* m_pProgress = nullptr;  // not owned
  int m_nRouteKind = kTsRouteRemote;
  CVelString m_sOwnerUserID;
  bool m_bLastDeleteFoundNothing = false;
  bool m_bCreatedAlready = false;
  bool m_bCanSetTimes = true;
  TsFileToRead m_ftr_src;

 protected:
  // Sets kind 5 and "<szOp> not implemented"; false.
  static bool NotImplemented(const char* szOp, VelTErr& eErr, CVelString& sErr);
};

// Holds one open descriptor of a file system and closes it (with stop requests ignored)
// on every exit that did not close it explicitly.
class TsFsDescr {
 public:
  explicit TsFsDescr(bool bKeepOpen = false) : m_bKeepOpen(bKeepOpen) {}
  ~TsFsDescr() { Close(); }
  TsFsDescr(const TsFsDescr&) = delete;
  TsFsDescr& operator=(const TsFsDescr&) = delete;

  void Attach(TsFileSys* pFS, int nDescr);
  void Detach();
  void Close();
  bool IsAttached() const { return m_pFS != nullptr; }

  TsFileSys* m_pFS = nullptr;
  bool m_bKeepOpen;
  int m_nDescr = -9;
};

bool TsFsOpenLockedFile(TsFileSys* pFS, const CVelString& sPath, int nDescr, TsFsDescr& holder, VelTErr& eErr,
                        CVelString& sErr);
bool TsFsOpenFile(TsFileSys* pFS, int nDescr, const CVelString& sPath, int nMode, TsFsDescr& holder, VelTErr& eErr,
                  CVelString& sErr);
bool TsFsCloseFile(TsFileSys* pFS, int nDescr, TsFsDescr& holder, VelTErr& eErr, CVelString& sErr);

// A temporary file name in the engine's temporary folder, deleted with the object.
class VelTempFileWithCleaner {
 public:
  explicit VelTempFileWithCleaner(const CVelString& sConfiguredTempFolder = CVelString());
  ~VelTempFileWithCleaner();
  VelTempFileWithCleaner(const VelTempFileWithCleaner&) = delete;
  VelTempFileWithCleaner& operator=(const VelTempFileWithCleaner&) = delete;

  CVelString m_sPath;  // empty when no name could be made
  CVelHandle m_h;
};

// Closes an open file to read with a warning in the trace, then resets it.
void TsFileToReadEmptyAndWarn(TsFileToRead& ftr);

}  // namespace ts
