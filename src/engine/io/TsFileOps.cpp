#include "engine/io/TsFileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/VelEintr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/CVelHandle.h"
#include "engine/io/TsAtomicWrite.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsLocalFile.h"
#include "engine/io/TsPath.h"

namespace ts {

namespace {

bool IsSep(char16_t c) { return c == u'/' || c == u'\\'; }

// One system call with the single retry after access denied (the repair itself has
// nothing to change on this platform).
template <typename Call>
bool WithRetry(Call call, bool bAlsoEperm, int& nErrno) {
  for (int nTry = 0; nTry < 2; ++nTry) {
    if (call() == 0) return true;
    nErrno = errno;
    bool bRetry = nErrno == EACCES || (bAlsoEperm && nErrno == EPERM);
    if (!bRetry) return false;
  }
  return false;
}

constexpr uint32_t kCopyBlock = 0x8000;
constexpr int kMaxTreeDepth = 4096;

}  // namespace

namespace {

// Where a copy reads and writes beyond its paths: a source already open (read from its
// start) and a private destination named in an open folder.
struct CopyAt {
  int fdSrc = -1;     // -1: the source is opened at its path
  int fdDstDir = -1;  // -1: the destination is its path
  const char* szDstName = nullptr;
  TsCopyStats* pStats = nullptr;
};

// One read of the source. bSourceChanged: its length or time changed while it was read
// (written in place meanwhile); the copy is then thrown away.
bool CopyFileOnce(const CVelString& sSrc, const CVelString& sDst, bool bReplaceDest, ICopyProgress* pProgress,
                  int64_t* pnBytesCopied, VelTErr& eErr, CVelString& sErr, bool bPrivateDest, bool& bSourceChanged,
                  const CopyAt& at = CopyAt()) {
  bSourceChanged = false;
  VelTrace(u"TsCopyFile: sSrc=%s sDst=%s bReplaceDest=%d pProgress=%x\n", sSrc.GetString(), sDst.GetString(),
           bReplaceDest ? 1 : 0, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pProgress)));
  int64_t nDummy = 0;
  if (!pnBytesCopied) pnBytesCopied = &nDummy;
  *pnBytesCopied = 0;
  if (!TsCheckPathComponents(sDst, eErr, sErr)) return false;

  auto fail = [&](const CVelString& sText) {
    sErr = sText;
    VelTrace(u"TsCopyFile: err=%s\n", sErr.GetString());
    return false;
  };
  auto failSys = [&](const char16_t* szFormat, const CVelString& sPath) {
    CVelString sSys = VelErrnoText(errno, eErr);
    CVelString s;
    s.Format(szFormat, sPath.GetString(), sSys.GetString());
    return fail(s);
  };

  CVelHandle hOwnSrc;
  if (at.fdSrc < 0) {
    int fd = ::open(TsToNativePath(sSrc).GetString(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failSys(u"cannot open file %s for read: %s", sSrc);
    hOwnSrc.Reset(fd);
    hOwnSrc.m_sFilePath = sSrc;
  }
  const int fdSrc = at.fdSrc >= 0 ? at.fdSrc : hOwnSrc.Get();
  struct stat stSrc;
  if (::fstat(fdSrc, &stSrc) != 0) return failSys(u"cannot fstat file %s: %s", sSrc);

  const CVelStringA sNativeDst = TsToNativePath(sDst);
  // The name the destination is created, and removed, by.
  const int fdDstDir = at.fdDstDir >= 0 ? at.fdDstDir : AT_FDCWD;
  const char* szDstAt = at.fdDstDir >= 0 ? at.szDstName : sNativeDst.GetString();
  struct stat stDst;
  // A private destination is only ever replaced, whatever stands there (below).
  const bool bDstExists = !bPrivateDest && ::stat(sNativeDst.GetString(), &stDst) == 0;
  if (bDstExists) {
    if (stDst.st_dev == stSrc.st_dev && stDst.st_ino == stSrc.st_ino) {
      eErr = VelTErr_General;
      CVelString s;
      s.Format(u"cannot copy file %s onto itself", sSrc.GetString());
      return fail(s);
    }
    if (!bReplaceDest) {
      eErr = VelTErr_General;
      CVelString s;
      s.Format(u"cannot copy file %s: %s exists", sSrc.GetString(), sDst.GetString());
      return fail(s);
    }
  }

  TsAtomicWrite out;
  CVelHandle hPrivate;
  // A private destination that fails is removed rather than left half-written.
  struct PrivateGuard {
    CVelHandle& h;
    int fdDir;
    const char* szName;
    bool bDone = false;
    ~PrivateGuard() {
      if (!h.IsValid() || bDone) return;
      h.Close();
      ::unlinkat(fdDir, szName, 0);
    }
  } privateGuard{hPrivate, fdDstDir, szDstAt};
  // A private file is created with the source's bits where the creation mask leaves them
  // whole (no later change needed), else with none for anyone else until done.
  const int nSrcMode = static_cast<int>(stSrc.st_mode & 0777);
  const int nCreateMode = (nSrcMode & TsGetUmask()) == 0 ? nSrcMode : 0600;
  if (bPrivateDest) {
    // Created anew, never through a link or another name of some file: what stands there
    // (a leftover of a stopped run) goes first.
    auto create = [&] {
      return VelRetryOnEintr([&] {
        return ::openat(fdDstDir, szDstAt, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(nCreateMode));
      });
    };
    int fd = create();
    if (fd < 0 && errno == EEXIST && ::unlinkat(fdDstDir, szDstAt, 0) == 0) fd = create();
    if (fd < 0) return failSys(u"cannot create file %s: %s", sDst);
    hPrivate.Reset(fd);
    hPrivate.m_sFilePath = sDst;
  } else {
    CVelString sOpenErr;
    if (!out.Begin(sDst, 0600, eErr, sOpenErr)) return fail(sOpenErr);
  }
  const int fdOut = bPrivateDest ? hPrivate.Get() : out.Handle().Get();

  // The kernel copies between the files where it can (sharing blocks where the file
  // system allows); otherwise through a buffer.
  bool bKernelCopy = true;
  std::vector<uint8_t> block;
  int64_t nPos = 0;
  auto copyChunk = [&](ssize_t& nDone) {
    if (bKernelCopy) {
      nDone = VelRetryOnEintr([&] { return ::copy_file_range(fdSrc, nullptr, fdOut, nullptr, kCopyBlock, 0); });
      if (nDone > 0) return true;
      if (nDone == 0 && nPos >= static_cast<int64_t>(stSrc.st_size)) return true;
      if (nDone < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
          errno != EBADF)
        return failSys(u"cannot write file %s: %s", sDst);
      // No kernel copy here, or it stopped short: the buffer reads on to the real end.
      bKernelCopy = false;
    }
    if (block.empty()) block.resize(kCopyBlock);
    nDone = VelRetryOnEintr([&] { return ::read(fdSrc, block.data(), kCopyBlock); });
    if (nDone < 0) return failSys(u"cannot read file %s: %s", sSrc);
    if (nDone == 0) return true;
    ssize_t nWritten = VelRetryOnEintr([&] { return ::write(fdOut, block.data(), static_cast<size_t>(nDone)); });
    if (nWritten != nDone) {
      if (nWritten >= 0) errno = ENOSPC;
      return failSys(u"cannot write file %s: %s", sDst);
    }
    return true;
  };

  // Only a file with fewer blocks than its length can have holes worth looking for.
  const bool bMaySparse = static_cast<int64_t>(stSrc.st_blocks) * 512 < static_cast<int64_t>(stSrc.st_size);
  bool bTrailingHole = false;
  // An empty file needs no read: its length at the open is copied, as below.
  for (bool bMore = bMaySparse || stSrc.st_size > 0; bMore;) {
    if (bMaySparse) {
      // Holes of a sparse source stay holes: skip to the next data; the final length
      // covers a hole at the end. Where the system cannot tell, every byte is read.
      off_t nData = ::lseek(fdSrc, nPos, SEEK_DATA);
      if (nData < 0 && errno == ENXIO) {
        off_t nEnd = ::lseek(fdSrc, 0, SEEK_END);
        if (nEnd < 0) return failSys(u"cannot read file %s: %s", sSrc);
        *pnBytesCopied += nEnd - nPos;
        bTrailingHole = nEnd > nPos;
        nPos = nEnd;
        break;
      }
      if (nData > nPos) {
        if (::lseek(fdOut, nData, SEEK_SET) < 0) return failSys(u"cannot write file %s: %s", sDst);
        *pnBytesCopied += nData - nPos;
        nPos = nData;
      }
    }
    ssize_t nDone = 0;
    if (!copyChunk(nDone)) return false;
    if (nDone == 0) break;
    *pnBytesCopied += nDone;
    nPos += nDone;
    if (pProgress && !pProgress->cbCopyProgress(false, *pnBytesCopied, eErr, sErr)) {
      VelTrace(u"TsCopyFile: err=%s\n", sErr.GetString());
      return false;
    }
    // The length the file had when opened is copied; no call more just to meet its end.
    // (It carries that moment's time too, so a file still growing is copied again later.)
    bMore = bMaySparse || nPos < static_cast<int64_t>(stSrc.st_size);
  }

  if (bTrailingHole && ::ftruncate(fdOut, nPos) != 0) return failSys(u"cannot write file %s: %s", sDst);
  struct stat stAfter;
  if (::fstat(fdSrc, &stAfter) != 0) return failSys(u"cannot fstat file %s: %s", sSrc);
  // The change time too: a program that restores times leaves size and time as they were.
  if (stAfter.st_size != stSrc.st_size || stAfter.st_mtim.tv_sec != stSrc.st_mtim.tv_sec ||
      stAfter.st_mtim.tv_nsec != stSrc.st_mtim.tv_nsec || stAfter.st_ctim.tv_sec != stSrc.st_ctim.tv_sec ||
      stAfter.st_ctim.tv_nsec != stSrc.st_ctim.tv_nsec) {
    bSourceChanged = true;
    eErr = VelTErr_General;
    CVelString s;
    s.Format(u"file %s changed while it was read", sSrc.GetString());
    return fail(s);
  }
  VelTErr eClose;
  CVelString sClose;
  if (hOwnSrc.IsValid() && !hOwnSrc.Close(eClose, sClose))
    VelTrace(u"TsCopyFile: close source file error: %s (ignored)\n", sClose.GetString());

  // Exact times: the engine compares local sides to the nanosecond.
  struct timespec times[2] = {stSrc.st_atim, stSrc.st_mtim};
  if (::futimens(fdOut, times) != 0) return failSys(u"cannot set mod time of file %s: %s", sDst);
  const int nMode = static_cast<int>(stSrc.st_mode & 0777);
  if (bPrivateDest) {
    // The caller takes the length from here rather than asking the file again.
    struct stat stOut;
    // The bits are compared as made: the creation mask may have changed since it was read.
    if (::fstat(fdOut, &stOut) != 0 ||
        (static_cast<int>(stOut.st_mode & 0777) != nMode && ::fchmod(fdOut, static_cast<mode_t>(nMode)) != 0) ||
        (!TsDeferDataSync(fdOut, sDst, &stOut) && ::fsync(fdOut) != 0))
      return failSys(u"cannot write file %s: %s", sDst);
    stOut.st_mode = (stOut.st_mode & ~static_cast<mode_t>(0777)) | static_cast<mode_t>(nMode);
    if (static_cast<int64_t>(stOut.st_size) != nPos) {
      eErr = VelTErr_General;
      CVelString s;
      s.Format(u"size after copy differs: %s has %lld bytes, %lld expected", sDst.GetString(),
               static_cast<long long>(stOut.st_size), static_cast<long long>(nPos));
      return fail(s);
    }
    if (!hPrivate.Close(eErr, sErr)) return fail(sErr);
    privateGuard.bDone = true;
    if (at.pStats) {
      at.pStats->bHave = true;
      at.pStats->read = stSrc;
      at.pStats->written = stOut;
    }
  } else {
    out.SetMode(nMode);
    CVelString sCommit;
    if (!out.Commit(eErr, sCommit)) return fail(sCommit);
  }
  VelTrace(u"TsCopyFile: ret OK\n");
  return true;
}

// A file written in place all the time is given up after this many reads.
constexpr int kSourceReads = 3;

}  // namespace

namespace {

bool CopyWithRereads(const CVelString& sSrc, const CVelString& sDst, bool bReplaceDest, ICopyProgress* pProgress,
                     int64_t* pnBytesCopied, VelTErr& eErr, CVelString& sErr, bool bPrivateDest, const CopyAt& at) {
  for (int nRead = 1;; ++nRead) {
    bool bSourceChanged = false;
    if (CopyFileOnce(sSrc, sDst, bReplaceDest, pProgress, pnBytesCopied, eErr, sErr, bPrivateDest, bSourceChanged, at))
      return true;
    if (!bSourceChanged) return false;
    if (nRead == kSourceReads) {
      sErr.Format(u"file %s changed while it was read, %d times: not copied", sSrc.GetString(), kSourceReads);
      return false;
    }
    // An open source is read again from its start.
    if (at.fdSrc >= 0 && ::lseek(at.fdSrc, 0, SEEK_SET) != 0) {
      sErr.Format(u"cannot read file %s again: %s", sSrc.GetString(), VelErrnoText(errno, eErr).GetString());
      return false;
    }
  }
}

}  // namespace

bool TsCopyFile(const CVelString& sSrc, const CVelString& sDst, bool bReplaceDest, ICopyProgress* pProgress,
                int64_t* pnBytesCopied, VelTErr& eErr, CVelString& sErr, bool bPrivateDest) {
  return CopyWithRereads(sSrc, sDst, bReplaceDest, pProgress, pnBytesCopied, eErr, sErr, bPrivateDest, CopyAt());
}

bool TsCopyFileAt(int fdSrc, const CVelString& sSrc, int fdDstDir, const CVelStringA& sDstName, const CVelString& sDst,
                  ICopyProgress* pProgress, int64_t* pnBytesCopied, VelTErr& eErr, CVelString& sErr,
                  TsCopyStats* pStats) {
  if (sDstName.IsEmpty() || sDstName.Find('/') >= 0) {
    eErr = VelTErr_General;
    sErr = u"bad name of a copy: " + sDst;
    return false;
  }
  CopyAt at;
  at.fdSrc = fdSrc;
  at.fdDstDir = fdDstDir;
  at.szDstName = sDstName.GetString();
  at.pStats = pStats;
  return CopyWithRereads(sSrc, sDst, true, pProgress, pnBytesCopied, eErr, sErr, true, at);
}

bool TsMoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsMoveFile: sSrc=%s sDst=%s\n", sSrc.GetString(), sDst.GetString());
  if (!TsCheckPathComponents(sSrc, eErr, sErr) || !TsCheckPathComponents(sDst, eErr, sErr)) return false;
  CVelStringA a = TsToNativePath(sSrc), b = TsToNativePath(sDst);
  int nErrno = 0;
  if (WithRetry([&] { return ::rename(a.GetString(), b.GetString()); }, true, nErrno)) {
    VelTrace(u"TsMoveFile: ret OK\n");
    return true;
  }
  sErr = CVelString(u"cannot move file: ") + VelErrnoText(nErrno, eErr);
  VelTrace(u"TsMoveFile: err=%s\n", sErr.GetString());
  return false;
}

bool TsMoveFileNoReplace(const CVelString& sSrc, const CVelString& sDst, bool& bTaken, VelTErr& eErr,
                         CVelString& sErr) {
  bTaken = false;
  if (!TsCheckPathComponents(sSrc, eErr, sErr) || !TsCheckPathComponents(sDst, eErr, sErr)) return false;
  return TsMoveFileNoReplaceAt(AT_FDCWD, TsToNativePath(sSrc), AT_FDCWD, TsToNativePath(sDst), bTaken, eErr, sErr);
}

bool TsMoveFileNoReplaceAt(int fdSrcDir, const CVelStringA& sSrc, int fdDstDir, const CVelStringA& sDst, bool& bTaken,
                           VelTErr& eErr, CVelString& sErr) {
  bTaken = false;
  const char *a = sSrc.GetString(), *b = sDst.GetString();
  int nErrno = 0;
  bool ok = WithRetry([&] { return ::renameat2(fdSrcDir, a, fdDstDir, b, RENAME_NOREPLACE); }, true, nErrno);
  // A file system without the flag: a hard link is refused where a name is taken too.
  if (!ok && nErrno == EINVAL) {
    ok = WithRetry([&] { return ::linkat(fdSrcDir, a, fdDstDir, b, 0); }, true, nErrno);
    if (ok) ::unlinkat(fdSrcDir, a, 0);
  }
  if (ok) return true;
  if (nErrno == EEXIST) {
    bTaken = true;
    return true;
  }
  sErr = CVelString(u"cannot move file: ") + VelErrnoText(nErrno, eErr);
  return false;
}

bool TsLinkOrCopyFile(const CVelString& sPath, const CVelString& sLink, bool& bTaken, VelTErr& eErr, CVelString& sErr) {
  bTaken = false;
  if (!TsCheckPathComponents(sPath, eErr, sErr) || !TsCheckPathComponents(sLink, eErr, sErr)) return false;
  CVelStringA a = TsToNativePath(sPath), b = TsToNativePath(sLink);
  int nErrno = 0;
  if (WithRetry([&] { return ::link(a.GetString(), b.GetString()); }, false, nErrno)) return true;
  if (nErrno == EEXIST) {
    bTaken = true;
    return true;
  }
  if (nErrno != EPERM && nErrno != EOPNOTSUPP && nErrno != EMLINK && nErrno != EXDEV) {
    sErr = CVelString(u"cannot link file: ") + VelErrnoText(nErrno, eErr);
    return false;
  }
  struct stat st;
  if (::lstat(b.GetString(), &st) == 0) {
    bTaken = true;
    return true;
  }
  return TsCopyFile(sPath, sLink, false, nullptr, nullptr, eErr, sErr);
}

bool TsExchangeFiles(const CVelString& sA, const CVelString& sB, bool& bUnsupported, VelTErr& eErr, CVelString& sErr) {
  bUnsupported = false;
  if (!TsCheckPathComponents(sA, eErr, sErr) || !TsCheckPathComponents(sB, eErr, sErr)) return false;
  CVelStringA a = TsToNativePath(sA), b = TsToNativePath(sB);
  int nErrno = 0;
  if (WithRetry([&] { return ::renameat2(AT_FDCWD, a.GetString(), AT_FDCWD, b.GetString(), RENAME_EXCHANGE); }, true,
                nErrno))
    return true;
  if (nErrno == EINVAL || nErrno == ENOSYS || nErrno == EOPNOTSUPP) {
    bUnsupported = true;
    return true;
  }
  sErr = CVelString(u"cannot exchange files: ") + VelErrnoText(nErrno, eErr);
  return false;
}

bool TsDeleteFile(const CVelString& sFile, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsDeleteFile: sFile=%s\n", sFile.GetString());
  if (!TsCheckPathComponents(sFile, eErr, sErr)) return false;
  CVelStringA a = TsToNativePath(sFile);
  int nErrno = 0;
  if (WithRetry([&] { return ::unlink(a.GetString()); }, false, nErrno)) {
    VelTrace(u"TsDeleteFile: ret OK\n");
    return true;
  }
  CVelString sSys = VelErrnoText(nErrno, eErr);
  sErr.Format(u"cannot delete file %s: %s", sFile.GetString(), sSys.GetString());
  VelTrace(u"TsDeleteFile: err=%s\n", sErr.GetString());
  return false;
}

bool TsDeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsDeleteFolder: sPath=%s\n", sPath.GetString());
  if (!TsCheckPathComponents(sPath, eErr, sErr)) return false;
  CVelStringA a = TsToNativePath(sPath);
  int nErrno = 0;
  if (WithRetry([&] { return ::rmdir(a.GetString()); }, false, nErrno)) {
    VelTrace(u"TsDeleteFolder: ret OK\n");
    return true;
  }
  CVelString sSys = VelErrnoText(nErrno, eErr);
  sErr.Format(u"cannot delete folder %s: %s", sPath.GetString(), sSys.GetString());
  VelTrace(u"TsDeleteFolder: err=%s\n", sErr.GetString());
  return false;
}

bool TsMkDir(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsMkDir: sPath=%s\n", sPath.GetString());
  if (!TsCheckPathComponents(sPath, eErr, sErr)) return false;
  CVelStringA a = TsToNativePath(sPath);
  int nErrno = 0;
  if (WithRetry([&] { return ::mkdir(a.GetString(), 0777); }, false, nErrno)) {
    VelTrace(u"TsMkDir: ret OK\n");
    return true;
  }
  CVelString sSys = VelErrnoText(nErrno, eErr);
  sErr.Format(u"cannot make folder %s: %s", sPath.GetString(), sSys.GetString());
  VelTrace(u"TsMkDir: err=%s\n", sErr.GetString());
  return false;
}

bool TsCreateFolderPath(const CVelString& sPath, bool, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsCreateFolderPath: sPath=%s\n", sPath.GetString());
  if (!TsCheckPathComponents(sPath, eErr, sErr)) return false;
  CVelString sPrefix(sPath);
  while (!sPrefix.IsEmpty() && TsGetFileAttributes(sPrefix) == VelAttr_Invalid) {
    int i = sPrefix.GetLength() - 1;
    while (i >= 0 && !IsSep(sPrefix[i])) --i;
    sPrefix = i >= 0 ? sPrefix.Left(i) : CVelString();
  }
  const int nLen = sPath.GetLength();
  int n = sPrefix.GetLength();
  int iStart = (n == 0 && nLen > 0 && !IsSep(sPath[0])) ? 0 : n + 1;
  CVelString sExisting = sPrefix;
  for (;;) {
    if (iStart >= nLen) return true;
    int iEnd = iStart;
    while (iEnd < nLen && !IsSep(sPath[iEnd])) ++iEnd;
    if (iEnd == iStart) return true;
    CVelString sFolder = sPath.Left(iEnd);
    CVelString sMkErr;
    if (TsMkDir(sFolder, eErr, sMkErr)) {
      VelTrace(u"TsCreateFolderPath: created %s\n", sFolder.GetString());
    } else {
      uint32_t nAttr = TsGetFileAttributes(sFolder);
      if (nAttr != VelAttr_Invalid && (nAttr & VelAttr_Directory)) {
        // Made by someone else in the meantime: as good as made here.
      } else {
        uint32_t nParent = sExisting.IsEmpty() ? VelAttr_Directory : TsGetFileAttributes(sExisting);
        if (nAttr != VelAttr_Invalid) {
          sErr = CVelString(u"Cannot create folder because its place is taken by a file with the same name: ") +
                 sFolder + u": " + sMkErr;
        } else if (nParent != VelAttr_Invalid && !(nParent & VelAttr_Directory)) {
          sErr = CVelString(u"Cannot create folder because its place is taken by a file with the same name: ") +
                 sExisting + u": " + sMkErr;
        } else {
          sErr = CVelString(u"Can not create folder ") + sFolder + u": " + sMkErr;
        }
        VelTrace(u"TsCreateFolderPath: err=%s\n", sErr.GetString());
        return false;
      }
    }
    sExisting = sFolder;
    iStart = iEnd + 1;
  }
}

void TsDeleteFileDontCare(const CVelString& sFile) {
  VelTErr eErr;
  CVelString sErr;
  bool bOk = TsDeleteFile(sFile, eErr, sErr);
  VelTrace(u"TsDeleteFileDontCare: rc=%d sFile=%s\n", bOk ? 1 : 0, sFile.GetString());
}

namespace {

struct TreeDeleter {
  ICopyProgress* pProgress;
  VelTErr& eErr;
  CVelString& sErr;

  bool Stopped() { return pProgress && pProgress->cbShouldStop(eErr, sErr); }

  bool FailAt(const CVelString& sPath) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot delete %s: %s", sPath.GetString(), sSys.GetString());
    return false;
  }

  // Empties the open folder fd (named sPath for messages); takes ownership of fd.
  bool EmptyFolder(int fd, const CVelString& sPath, int nDepth) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return FailAt(sPath);
    }
    std::vector<std::pair<CVelStringA, bool>> entries;
    for (;;) {
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (!e) break;
      if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
      bool bDir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        bDir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      entries.emplace_back(CVelStringA(e->d_name), bDir);
    }
    if (errno != 0) {
      int nErrno = errno;
      ::closedir(d);
      errno = nErrno;
      return FailAt(sPath);
    }
    const int dfd = ::dirfd(d);
    bool bOk = true;
    for (const auto& [sName, bDir] : entries) {
      if (Stopped()) {
        bOk = false;
        break;
      }
      CVelString sChild = sPath + u"/" + TsFromNativePath(sName);
      if (bDir) {
        if (nDepth >= kMaxTreeDepth) {
          eErr = VelTErr_General;
          sErr.Format(u"cannot delete %s: folders nested too deep", sChild.GetString());
          bOk = false;
          break;
        }
        int cfd = ::openat(dfd, sName.GetString(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (cfd < 0) {
          // Replaced by a link or a file since the listing: remove that, never enter it.
          if (errno == ELOOP || errno == ENOTDIR) {
            if (::unlinkat(dfd, sName.GetString(), 0) == 0) continue;
          }
          bOk = FailAt(sChild);
          break;
        }
        if (!EmptyFolder(cfd, sChild, nDepth + 1)) {
          bOk = false;
          break;
        }
        if (::unlinkat(dfd, sName.GetString(), AT_REMOVEDIR) != 0) {
          bOk = FailAt(sChild);
          break;
        }
      } else if (::unlinkat(dfd, sName.GetString(), 0) != 0) {
        bOk = FailAt(sChild);
        break;
      }
    }
    ::closedir(d);
    return bOk;
  }
};

}  // namespace

bool TsDeleteFolderTree(const CVelString& sRoot, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsDeleteFolderTree: sRoot=%s\n", sRoot.GetString());
  if (!TsCheckPathComponents(sRoot, eErr, sErr)) return false;
  CVelString sPath(sRoot);
  while (sPath.GetLength() > 1 && sPath[sPath.GetLength() - 1] == u'/') sPath.Truncate(sPath.GetLength() - 1);
  if (sPath.IsEmpty() || sPath == u"/") {
    eErr = VelTErr_General;
    sErr.Format(u"cannot delete folder tree '%s'", sRoot.GetString());
    VelTrace(u"TsDeleteFolderTree: err=%s\n", sErr.GetString());
    return false;
  }
  CVelStringA sNative = TsToNativePath(sPath);
  int fd = ::open(sNative.GetString(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot delete folder %s: %s", sPath.GetString(), sSys.GetString());
    VelTrace(u"TsDeleteFolderTree: err=%s\n", sErr.GetString());
    return false;
  }
  TreeDeleter deleter{pProgress, eErr, sErr};
  if (!deleter.EmptyFolder(fd, sPath, 0)) {
    VelTrace(u"TsDeleteFolderTree: err=%s\n", sErr.GetString());
    return false;
  }
  if (::rmdir(sNative.GetString()) != 0) {
    deleter.FailAt(sPath);
    VelTrace(u"TsDeleteFolderTree: err=%s\n", sErr.GetString());
    return false;
  }
  VelTrace(u"TsDeleteFolderTree: ret OK\n");
  return true;
}

bool TsListDirEntries(const CVelString& sFolderPath, const CVelString& sPattern, bool bTakeFiles, bool bTakeFolders,
                      CVelList<TsDirEntry>& entries, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsListDirFiles: sFolderPath=%s sPattern=%s bTakeFiles=%d bTakeFolders=%d\n", sFolderPath.GetString(),
           sPattern.GetString(), bTakeFiles ? 1 : 0, bTakeFolders ? 1 : 0);
  DIR* d = ::opendir(TsToNativePath(sFolderPath).GetString());
  if (!d) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot list folder %s: %s", sFolderPath.GetString(), sSys.GetString());
    VelTrace(u"TsListDirFiles: err=%s\n", sErr.GetString());
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      int nErrno = errno;
      ::closedir(d);
      if (nErrno != 0) {
        CVelString sSys = VelErrnoText(nErrno, eErr);
        sErr.Format(u"cannot read folder %s: %s", sFolderPath.GetString(), sSys.GetString());
        VelTrace(u"TsListDirFiles: err=%s\n", sErr.GetString());
        return false;
      }
      return true;
    }
    TsDirEntry entry;
    entry.sName = TsFromNativePath(e->d_name);
    if (entry.sName == u"." || entry.sName == u".." || TsIsEngineTempName(entry.sName)) continue;
    entry.sComposedName = TsComposeName(entry.sName);
    if (!sPattern.IsEmpty() && !TsMatchFileMask(entry.sComposedName, sPattern)) continue;
    unsigned char nType = e->d_type;
    if (nType == DT_UNKNOWN) {
      // Some file systems do not say; ask, so that no entry silently goes missing.
      struct stat st;
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        nType = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    entry.bFolder = nType == DT_DIR;
    if ((bTakeFolders && nType == DT_DIR) || (bTakeFiles && nType == DT_REG)) entries.AddTail(entry);
  }
}

bool TsListDirFiles(const CVelString& sFolderPath, const CVelString& sPattern, bool bTakeFiles, bool bTakeFolders, bool,
                    CVelList<CVelString>& names, VelTErr& eErr, CVelString& sErr) {
  CVelList<TsDirEntry> entries;
  bool bOk = TsListDirEntries(sFolderPath, sPattern, bTakeFiles, bTakeFolders, entries, eErr, sErr);
  // A failed listing keeps what was read before the failure.
  for (auto pos = entries.GetHeadPosition(); pos;) names.AddTail(entries.GetNext(pos).sName);
  return bOk;
}

void TsStopPoint(const char* szStep) {
  // Read each time: a test's forked run names its step after the process started.
  const char* szWanted = std::getenv("TANDEMSYNC_STOP_AT");
  const size_t nStep = std::strlen(szStep);
  while (szWanted && *szWanted) {
    const char* const szEnd = std::strchr(szWanted, ',');
    const size_t n = szEnd ? static_cast<size_t>(szEnd - szWanted) : std::strlen(szWanted);
    if (n == nStep && std::strncmp(szWanted, szStep, n) == 0) {
      ::raise(SIGSTOP);
      return;
    }
    szWanted = szEnd ? szEnd + 1 : nullptr;
  }
}

bool TsCopyFailPoint(const CVelString& sPath) {
  const char* szName = std::getenv("TANDEMSYNC_FAIL_COPY");
  if (!szName || !*szName) return false;
  const int nSlash = sPath.ReverseFind(u'/');
  return sPath.Mid(nSlash + 1) == RfUtf8ToUnicodeStr(szName);
}

bool TsGetTempFolder(const CVelString& sConfigured, CVelString& sTempFolder) {
  if (!sConfigured.IsEmpty()) {
    sTempFolder = sConfigured;
  } else {
    const char* pEnv = std::getenv("TMPDIR");
    sTempFolder = (pEnv && *pEnv) ? TsFromNativePath(pEnv) : CVelString(u"/tmp/");
  }
  TsTrimTrailingSlashes(sTempFolder);
  return true;
}

bool TsCreateTempFolder(const CVelString& sConfigured, const char16_t* szPrefix, CVelString& sTempPath, VelTErr& eErr,
                        CVelString& sErr) {
  static std::atomic<int> s_nCounter{0};
  CVelString sFolder;
  TsGetTempFolder(sConfigured, sFolder);
  int n = ++s_nCounter;
  // The random part keeps the name from being guessed (and taken first) by anyone else
  // who can write to a shared temporary folder.
  CVelString sProbe = TsMakeSiblingTempName(CVelString(u"x"));
  CVelString sRandom = sProbe.Right(16);
  CVelString sName;
  sName.Format(u"%s_%d-%s", szPrefix ? szPrefix : u"tstm", n, sRandom.GetString());
  sTempPath = sFolder + u"/" + sName;
  CVelString sStep;
  if (!TsCreateFolderPath(sFolder, false, eErr, sStep)) {
    sErr = CVelString(u"cannot create temp folder: ") + sStep;
    return false;
  }
  return true;
}

bool TsReadFileIntoString(const CVelString& sFilePath, int nMaxLen, CVelStringA& content, VelTErr& eErr,
                          CVelString& sErr) {
  CVelHandle h;
  CVelString sStep;
  if (!TsOpenLocalFileForReadShared(sFilePath, h, eErr, sStep)) {
    sErr = CVelString(u"cannot open file to read: ") + sStep;
    return false;
  }
  if (nMaxLen < 0) nMaxLen = 0;
  // The buffer grows with what is read: a bound far above the usual size (files of /proc,
  // whose size reads as 0, get a generous one) costs nothing until the data reaches it.
  uint32_t nRoom = std::min<uint32_t>(static_cast<uint32_t>(nMaxLen), 64 * 1024);
  char* p = content.GetBuffer(static_cast<int>(nRoom) + 1);
  uint32_t nTotal = 0;
  while (nTotal < static_cast<uint32_t>(nMaxLen)) {
    if (nTotal == nRoom) {
      content.ReleaseBufferSetLength(static_cast<int>(nTotal));
      nRoom = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(nMaxLen), uint64_t{nRoom} * 2));
      p = content.GetBuffer(static_cast<int>(nRoom) + 1);
    }
    uint32_t nRead = 0;
    if (!TsReadLocalFile(h, p + nTotal, nRoom - nTotal, &nRead, eErr, sStep)) {
      content.ReleaseBufferSetLength(0);
      sErr = CVelString(u"cannot read file: ") + sStep;
      return false;
    }
    if (nRead == 0) break;
    nTotal += nRead;
  }
  p[nTotal] = 0;
  content.ReleaseBufferSetLength(static_cast<int>(nTotal));
  return true;
}

bool TsWriteFileFromString(const CVelString& sFilePath, const CVelStringA& content, VelTErr& eErr, CVelString& sErr) {
  TsAtomicWrite out;
  if (!out.Begin(sFilePath, 0640, eErr, sErr)) return false;
  if (!TsWriteStringToLocalFile(out.Handle(), content, eErr, sErr)) return false;
  return out.Commit(eErr, sErr);
}

bool VelGetExePath(CVelString& sPath) {
  std::vector<char> buf(1024);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      sPath = TsFromNativePath(CVelStringA(buf.data(), static_cast<int>(n)));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace ts
