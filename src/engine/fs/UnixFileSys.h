#pragma once

// UnixFileSys: the driver of the device's own folders ("file://" + absolute path). A thin
// layer over the system's file calls with no cache; it adds the mount's status text and
// FAT detection, and 64 open-file slots for block-wise copies.
//
// Safety rules of this driver:
// - paths never leave the root: "." and ".." components and U+0000 are refused, a path
//   that leads through a link below the root is refused, a link whose target would
//   leave the root is not created, and no write goes through a link (a destination
//   whose last component is a link is refused; opened files are opened O_NOFOLLOW);
//   a look-up, a copy's source and private temporary and a rename within a folder work
//   from the folder's descriptor, opened from its parent's (Place), so that nothing
//   swapped into the path between the check and the use redirects them;
// - names keep their stored spelling (TsPath.h): a listing gives the name as stored; a
//   path spelled in another normal form (composed against decomposed) reaches the one
//   entry on disk that composes alike; two entries of one folder that compose alike are
//   both listed and reported through FsLog, never merged;
// - an entry whose information cannot be read fails the listing instead of vanishing;
//   devices, FIFOs and sockets are left out of listings (GetInfo reports them, 0x40);
// - hidden means a name beginning with "."; "._" names are ordinary files here; no item
//   is a system item (owners, root included, say nothing about that);
// - mount points match whole path components; FAT means the types "vfat" and "msdos".

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "engine/base/CVelList.h"
#include "engine/fs/TsFileSys.h"
#include "engine/fs/TsInotifyMonitor.h"
#include "engine/io/CVelHandle.h"

namespace ts {

struct TsMountEntry {
  CVelStringA m_sDevice;
  CVelStringA m_sMountPoint;
  CVelStringA m_sFsType;
  CVelStringA m_sNumbers;  // the file system's "major:minor"
  CVelStringA m_sRoot;     // the folder of that file system shown at the mount point
};

// One open file of the driver.
struct TsOpenFileSlot {
  void Reset();
  bool IsOpen() const { return m_hFile.IsValid(); }

  CVelHandle m_hFile;
  int64_t m_nPosn = 0;
  CVelString m_sPath;  // file-system path, for messages and the owner step
  int m_nMode = 0;     // access part of the open mode
};

class UnixFileSys : public TsFileSys {
 public:
  static constexpr int kSlots = 64;

  UnixFileSys() { Init(); }
  ~UnixFileSys() override { Init(); }

  std::unique_ptr<TsFileSys> NewInstance() override { return std::make_unique<UnixFileSys>(); }
  bool GetBool(int nProp) override;
  CVelString GetText(int nProp) override;
  // Nanoseconds, but FAT's two seconds on a side treated as FAT.
  int64_t GetTimeResolutionNs() override { return m_bTreatAsFat ? kTsCoarseTimeResolutionNs : 1; }
  // Only a side treated as FAT folds letter case.
  bool FoldsNameCase() override { return m_bTreatAsFat; }
  void Init() override;
  bool ListServers(const TsConnectInfo& conn, CVelList<TsServerInfo>& servers, ICopyProgress* pProgress,
                   CVelString& sErr) override;
  bool ConnectFS(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) override;
  // Moves the root without the checks of the base; descriptors stay open.
  bool SetRootDir(const CVelString& sRootDir, VelTErr& eErr, CVelString& sErr) override;
  CVelString GetURL(const CVelString& sPath) override { return u"file://" + GetServerPath(sPath); }
  CVelString GetURLForDisplay(const CVelString& sPath) override { return GetServerPath(sPath); }
  CVelString GetResolvedURL(const CVelString& sPath) override { return GetServerPath(sPath); }
  bool ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) override;
  bool ListDirAhead(const CVelString& sPath, CVelList<TsFileInfo>& list) override;
  bool CanListAhead() const override { return true; }
  bool GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr) override;
  bool GetFreeDiskSpace(const CVelString& sPath, int64_t& nAvailable, int64_t& nFree, int64_t& nTotal, VelTErr& eErr,
                        CVelString& sErr) override;
  bool MoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool MoveFileFromLocal(const CVelString& sLocalSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool MoveFileNoReplace(const CVelString& sSrc, const CVelString& sDst, bool& bTaken, VelTErr& eErr,
                         CVelString& sErr) override;
  bool LinkOrCopyFile(const CVelString& sPath, const CVelString& sLink, bool& bTaken, bool& bUnsupported, VelTErr& eErr,
                      CVelString& sErr) override;
  bool ExchangeFiles(const CVelString& sA, const CVelString& sB, bool& bUnsupported, VelTErr& eErr,
                     CVelString& sErr) override;
  bool MoveFolder(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  // Fails for a missing file too, with m_bLastDeleteFoundNothing set.
  bool DeleteFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool MakeFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool DeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  // The folder and its attributes and times, not its content.
  bool CopyFolderFromLocal(const CVelString& sLocalSrc, const CVelString& sDst, int nUnused, VelTErr& eErr,
                           CVelString& sErr) override;
  bool GetLinkInfo(const CVelString& sPath, CVelString& sTarget, VelTErr& eErr, CVelString& sErr) override;
  bool GetLinkTargetInfo(const CVelString& sPath, TsFileInfo& info, VelTErr& eErr, CVelString& sErr) override;
  // The target is stored as given; one that would lead out of the root is refused.
  bool CreateLink(const CVelString& sPath, bool bFolder, const CVelString& sTarget, VelTErr& eErr,
                  CVelString& sErr) override;
  bool DeleteLink(const CVelString& sPath, bool bFolder, VelTErr& eErr, CVelString& sErr) override;
  bool DownloadFile(const CVelString& sPath, const CVelString& sLocalDst, int64_t& nSize, VelTErr& eErr,
                    CVelString& sErr) override;
  // Refuses a file to read that is open or has a snapshot path.
  bool UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool CopyFileFs(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool CopyFileFromLocal(TsFileToRead& src, const CVelString& sDst, int64_t& nCopied, VelTErr& eErr,
                         CVelString& sErr) override;
  // Opened from its folder's descriptor; a link there is refused, never read through.
  bool OpenSourceToCopy(const CVelString& sPath, CVelHandle& h, VelTErr& eErr, CVelString& sErr) override;
  bool InfoOfStat(const struct stat& st, TsFileInfo& info) override;
  // Keeps the last few folders open (see Place); released, and at Init, they are closed.
  void HoldFolders(bool bHold) override;
  bool OpenLockedFile(const CVelString& sPath, int nDescr, VelTErr& eErr, CVelString& sErr) override;
  bool OpenFile(int nDescr, const CVelString& sPath, int nMode, VelTErr& eErr, CVelString& sErr) override;
  bool CloseFile(int nDescr, VelTErr& eErr, CVelString& sErr) override;
  bool GetFilePosn(int nDescr, int64_t& nPosn, VelTErr& eErr, CVelString& sErr) override;
  bool SetFilePosn(int nDescr, int64_t nPosn, VelTErr& eErr, CVelString& sErr) override;
  bool SetFileLength(int nDescr, int64_t nLength, VelTErr& eErr, CVelString& sErr) override;
  bool ReadBuf(int nDescr, void* pBuf, uint32_t nLen, uint32_t& nRead, VelTErr& eErr, CVelString& sErr) override;
  bool ReadBufCrc(int nDescr, CVelStringA& sCrc, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                  CVelString& sErr) override;
  bool WriteBuf(int nDescr, const void* pBuf, uint32_t nLen, VelTErr& eErr, CVelString& sErr) override;
  // Time 0 sets nothing (files and folders alike); links are not followed.
  bool SetFileModTime(const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr, CVelString& sErr) override;
  bool SetFolderModTime(const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr, CVelString& sErr) override;
  // Changes the owner only; permission bits stay as they are.
  bool SetFileOwner(const CVelString& sPath, const CVelString& sOwner, VelTErr& eErr, CVelString& sErr) override;
  bool SetItemMode(const CVelString& sPath, int nMode, VelTErr& eErr, CVelString& sErr) override;
  // The base rule; an empty result is "/".
  CVelString GetServerPath(const CVelString& sPath) override;
  // Change notices for a folder tree (TsInotifyMonitor); one watched tree at a time.
  bool StartMonitoring(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool GetChangedItems(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr) override;
  bool StopMonitoring(VelTErr& eErr, CVelString& sErr) override;

  // The mount holding sPath (whole components): device, mount point and type.
  bool GetMountPoint(const CVelString& sPath, CVelString& sDevice, CVelString& sMountPoint, CVelString& sFsType,
                     CVelString& sErr);
  // The mounts of /proc/self/mountinfo, in its order.
  static bool TsGetMTab(CVelList<TsMountEntry>& list, CVelString& sErr);
  static bool ParseMountInfo(const CVelStringA& sText, CVelList<TsMountEntry>& list, CVelString& sErr);
  // The entry whose mount point holds sPath by whole components, the longest first.
  static const TsMountEntry* FindMount(const CVelList<TsMountEntry>& mounts, const CVelString& sPath);
  static bool IsFatType(const CVelString& sFsType) { return sFsType == u"vfat" || sFsType == u"msdos"; }

  bool m_bTreatAsFat = false;

 private:
  // The root whose mount GetPropRootDir last looked up (empty: none since the connection).
  CVelString m_sMountLookedUpFor;
  // bAhead: on another thread; no progress, and false instead of a log line.
  bool ListDirOf(const CVelString& sPath, CVelList<TsFileInfo>& list, bool bAhead, VelTErr& eErr, CVelString& sErr);
  // The folder at sPath opened to read its entries, resolved as Resolve resolves it.
  bool OpenToList(const CVelString& sPath, CVelString& sFull, CVelHandle& hDir, VelTErr& eErr, CVelString& sErr);
  // Read: the operation does not follow a link in the last component, or may; Write: a
  // link there is refused; Create: the operation makes a new entry and refuses whatever
  // stands there itself (O_CREAT | O_EXCL | O_NOFOLLOW).
  enum class Use { Read, Write, Create };
  // What the walk of Resolve found at the full path (lstat), so that it is not asked twice.
  struct LastStat {
    bool bHave = false;
    int nErr = 0;
    struct stat st {};
  };
  // sPath checked and resolved to the full local path (see the rules above).
  bool Resolve(const CVelString& sPath, Use eUse, CVelString& sFull, VelTErr& eErr, CVelString& sErr,
               LastStat* pLast = nullptr);
  bool InfoOfFull(const CVelString& sFull, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr,
                  const LastStat* pLast = nullptr);
  // Both ends of a move; a rename within one folder resolves its destination from the source's.
  bool ResolveMove(const CVelString& sSrc, const CVelString& sDst, CVelString& sFullSrc, CVelString& sFullDst,
                   VelTErr& eErr, CVelString& sErr);
  // An entry's folder, opened from the root down, each folder from its parent's descriptor
  // (O_PATH | O_NOFOLLOW below the root): a link on the way is refused, and the calls that
  // go on from the descriptor reach that folder whatever is swapped into its path later.
  // The descriptor is the place's own, or, while folders are held, the driver's.
  struct Place {
    Place() = default;
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    CVelString Full() const { return sFolder == u"/" ? u"/" + sName : sFolder + u"/" + sName; }
    void SetName(const CVelString& s);

    int fd = -1;
    bool bOwned = false;
    int nMissing = 0;    // the error of a folder on the way that is not there (fd -1)
    CVelString sFolder;  // the folder's full path, for messages
    CVelString sName;
    CVelStringA sNative;  // sName as the system gets it
  };
  // sPath (checked as Resolve checks it) split into its folder, opened, and its last name.
  // False for a refused path; a missing folder on the way is nMissing, not a failure.
  bool OpenPlace(const CVelString& sPath, Place& place, VelTErr& eErr, CVelString& sErr);
  // Whether sPath can take the way of an open folder: a path to an entry below the root,
  // its last name spelt only one way.
  static bool PlaceFits(const CVelString& sPath);
  void ReleaseHeld();
  // A folder this driver moves or removes (sPath, or one below it) is held no more: a
  // later call for its path means what stands there then.
  void ForgetHeldAt(const CVelString& sPath);
  bool GetPropRootDir();
  bool CopyFileInternal(const CVelString& sSrc, const CVelString& sDst, int64_t& nCopied, VelTErr& eErr,
                        CVelString& sErr);
  bool SetTime(const CVelString& sPath, int64_t tMod, const char16_t* szErrFormat, VelTErr& eErr, CVelString& sErr);
  TsOpenFileSlot* Slot(int nDescr, const char* szOp, VelTErr& eErr, CVelString& sErr);

  struct HeldFolder {
    CVelString sRel;  // the folder's path below the root
    CVelString sFull;
    int fd = -1;
    uint64_t nLastUse = 0;
  };
  // Enough for a file's folder on each end of a move and the temporary folder.
  static constexpr size_t kHeldFolders = 4;
  std::vector<HeldFolder> m_held;
  bool m_bHoldFolders = false;
  uint64_t m_nUses = 0;
  TsOpenFileSlot m_slots[kSlots];
  std::unique_ptr<TsInotifyMonitor> m_pMonitor;
};

}  // namespace ts
