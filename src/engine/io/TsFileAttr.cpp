#include "engine/io/TsFileAttr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsPath.h"

namespace ts {

namespace {

// Step 1 of both repairs: clear read-only, hidden and system bits where there are any.
// Returns 1 done, 0 not needed, -1 failed (text in sStep).
int RepairAttributes(const CVelString& sPath, VelTErr& eErr, CVelString& sStep) {
  uint32_t nAttr = TsGetFileAttributes(sPath);
  if (nAttr == VelAttr_Invalid || (nAttr & 0x07) == 0) return 0;
  return TsSetFileAttributes(sPath, VelAttr_Normal, eErr, sStep) ? 1 : -1;
}

// Adds owner bits (within S_IRWXU) to the item itself. The item is opened as a path
// without following a link, and the bits are changed on that very inode: a link planted
// at the place, or swapped in after the check, is refused and its target never changed.
// Returns 0 or an errno (ELOOP for a link).
int AddOwnerBits(const CVelStringA& sNative, mode_t nOwnerBits) {
  int fd = ::open(sNative.GetString(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int nErrno = 0;
  if (::fstat(fd, &st) != 0) {
    nErrno = errno;
  } else if (S_ISLNK(st.st_mode)) {
    nErrno = ELOOP;
  } else if ((st.st_mode & nOwnerBits) != nOwnerBits) {
    char szProc[64];
    std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", fd);
    if (::chmod(szProc, (st.st_mode & 07777) | (nOwnerBits & S_IRWXU)) != 0) nErrno = errno;
  }
  ::close(fd);
  return nErrno;
}

bool SetTimes(const CVelStringA& sNative, const struct timespec& tAccess, const struct timespec& tMod) {
  struct timespec times[2] = {tAccess, tMod};
  return utimensat(AT_FDCWD, sNative.GetString(), times, 0) == 0;
}

}  // namespace

bool TsPathExists(const CVelString& sPath) {
  VelTrace(u"TsPathExists: sPath=%s\n", sPath.GetString());
  CVelStringA sNative = TsToNativePath(sPath);
  bool bRepaired = false;
  for (;;) {
    struct stat st;
    if (lstat(sNative.GetString(), &st) == 0) return true;
    if (errno != EACCES || bRepaired) return false;
    VelTrace(u"TsPathExists: fix permission\n");
    VelTErr eErr;
    CVelString sErr;
    if (!TsMakeReadable(sPath, eErr, sErr)) {
      CVelString sText = CVelString(u"Access Denied. Fixing permissions: ") + sErr;
      VelTrace(u"TsPathExists: err=%s\n", sText.GetString());
      return false;
    }
    bRepaired = true;
  }
}

bool TsMakeReadable(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  sErr.Empty();
  bool bAny = false;

  CVelString sStep;
  int nAttr = RepairAttributes(sPath, eErr, sStep);
  if (nAttr >= 0) {
    if (nAttr > 0) VelTrace(u"TsMakeReadable: TsSetFileAttributes: success\n");
    bAny = true;
  } else {
    VelTrace(u"TsMakeReadable: TsSetFileAttributes: err1=%s\n", sStep.GetString());
    sErr += u"; cannot set attrs (making readable): ";
    sErr += sStep;
  }

  sStep.Empty();
  if (TsMakeDirectoryListable(sPath, eErr, sStep)) {
    VelTrace(u"TsMakeReadable: TsMakeDirectoryListable: success\n");
    bAny = true;
  } else {
    VelTrace(u"TsMakeReadable: TsMakeDirectoryListable: err2=%s\n", sStep.GetString());
    sErr += u"; can not make listable (making readable: unset sticky bit and setup x bit): ";
    sErr += sStep;
  }

  CVelStringA sNative = TsToNativePath(sPath);
  struct stat st;
  if (lstat(sNative.GetString(), &st) != 0) {
    sStep = VelErrnoText(errno, eErr);
    VelTrace(u"TsMakeReadable: lstat: err=%s\n", sStep.GetString());
    sErr += u"; cannot lstat (making readable): ";
    sErr += sStep;
    return false;
  }
  // A link has no permissions of its own, and its target is not ours to change.
  if (int nErrno = S_ISLNK(st.st_mode) ? 0 : AddOwnerBits(sNative, S_IRUSR); nErrno == 0) {
    VelTrace(u"TsMakeReadable: chmod: success\n");
    bAny = true;
  } else {
    sStep = VelErrnoText(nErrno, eErr);
    VelTrace(u"TsMakeReadable: chmod: err3=%s\n", sStep.GetString());
    sErr += u"; cannot chmod (making readable): ";
    sErr += sStep;
  }

  if (!bAny) {
    eErr = VelTErr_AccessDenied;
    VelTrace(u"TsMakeReadable: ret err=%s\n", sErr.GetString());
    return false;
  }
  VelTrace(u"TsMakeReadable: ret OK\n");
  return true;
}

bool TsMakeDirectoryListable(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsMakeDirectoryListable: directory permission is broken, try to fix it\n");
  int iSlash = sPath.ReverseFind(u'/');
  if (iSlash < 0) {
    sErr = u"TsMakeDirectoryListable: wrong path format";
    eErr = VelTErr_General;
    VelTrace(u"TsMakeDirectoryListable: err=%s\n", sErr.GetString());
    return false;
  }
  CVelString sFolder = sPath.Left(iSlash);
  sErr.Empty();
  bool bAny = false;

  CVelString sStep;
  int nAttr = RepairAttributes(sFolder, eErr, sStep);
  if (nAttr > 0) {
    VelTrace(u"TsMakeDirectoryListable: TsSetFileAttributes: success\n");
    bAny = true;
  } else if (nAttr < 0) {
    VelTrace(u"TsMakeDirectoryListable: TsSetFileAttributes: err1=%s\n", sStep.GetString());
    sErr += u"; cannot set attrs (making listable): ";
    sErr += sStep;
  }

  CVelStringA sNative = TsToNativePath(sFolder);
  struct stat st;
  if (lstat(sNative.GetString(), &st) == 0) {
    // Only the owner's own access is restored: the sticky bit and the other users' bits
    // of a shared folder are left as they are, and a link in the folder's place is
    // refused (its target may be anyone's folder).
    if (int nErrno = AddOwnerBits(sNative, S_IRWXU); nErrno == 0) {
      VelTrace(u"TsMakeDirectoryListable: chmod: success\n");
      bAny = true;
    } else {
      sStep = VelErrnoText(nErrno, eErr);
      VelTrace(u"TsMakeDirectoryListable: chmod: err3=%s\n", sStep.GetString());
      sErr += u"; cannot chmod (making listable): ";
      sErr += sStep;
    }
  } else {
    sStep = VelErrnoText(errno, eErr);
    VelTrace(u"TsMakeDirectoryListable: lstat: err3=%s\n", sStep.GetString());
    sErr += u"; cannot lstat (making listable): ";
    sErr += sStep;
  }

  if (!bAny) {
    eErr = VelTErr_AccessDenied;
    VelTrace(u"TsMakeWritable: ret err=%s\n", sErr.GetString());
    return false;
  }
  VelTrace(u"TsMakeWritable: ret OK\n");
  return true;
}

uint32_t TsGetFileAttributes(const CVelString& sPath) {
  VelTrace(u"TsGetFileAttributes: sPath=%s\n", sPath.GetString());
  CVelStringA sNative = TsToNativePath(sPath);
  if (sNative.IsEmpty()) sNative = "/";
  struct stat st;
  if (lstat(sNative.GetString(), &st) != 0) return VelAttr_Invalid;
  if (S_ISDIR(st.st_mode)) return VelAttr_Directory;
  if (S_ISREG(st.st_mode)) return VelAttr_Normal;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    bool bDir = stat(sNative.GetString(), &target) == 0 && S_ISDIR(target.st_mode);
    return VelAttr_ReparsePoint | (bDir ? VelAttr_Directory : VelAttr_Normal);
  }
  return VelAttr_Invalid;
}

bool TsSetFileAttributes(const CVelString& sPath, uint32_t, VelTErr&, CVelString&) {
  VelTrace(u"TsSetFileAttributes: sPath=%s\n", sPath.GetString());
  VelTrace(u"TsSetFileAttributes: ret OK\n");
  return true;
}

bool TsListAttr(const CVelString& sPath, CVelList<CVelString>& names, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sNative = TsToNativePath(sPath);
  ssize_t nSize = llistxattr(sNative.GetString(), nullptr, 0);
  if (nSize < 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot get size of attributes list %s: %s", sPath.GetString(), sSys.GetString());
    VelTrace(u"TsListAttr: err=%s\n", sErr.GetString());
    return false;
  }
  std::vector<char> buf(static_cast<size_t>(nSize) + 1);
  if (nSize > 0) {
    nSize = llistxattr(sNative.GetString(), buf.data(), static_cast<size_t>(nSize));
    if (nSize < 0) {
      CVelString sSys = VelErrnoText(errno, eErr);
      sErr.Format(u"cannot get of attributes list %s: %s", sPath.GetString(), sSys.GetString());
      VelTrace(u"TsListAttr: err=%s\n", sErr.GetString());
      return false;
    }
  }
  buf[static_cast<size_t>(nSize)] = 0;
  for (ssize_t i = 0; i < nSize;) {
    const char* pName = buf.data() + i;
    size_t n = std::char_traits<char>::length(pName);
    CVelString sName = RfUtf8ToUnicodeStr(pName);
    VelTrace(u"TsListAttr: sPath = %s attributeName = %s", sPath.GetString(), sName.GetString());
    names.AddTail(sName);
    i += static_cast<ssize_t>(n) + 1;
  }
  VelTrace(u"TsListAttr: Ok\n");
  return true;
}

bool TsGetAttr(const CVelString& sPath, const CVelString& sName, CVelStringA& sValue, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsGetAttr: path = %s name = %s", sPath.GetString(), sName.GetString());
  CVelStringA sNative = TsToNativePath(sPath);
  CVelStringA sNameA = RfUnicodeToUtf8(sName);
  for (int nTry = 0; nTry < 3; ++nTry) {
    ssize_t nSize = lgetxattr(sNative.GetString(), sNameA.GetString(), nullptr, 0);
    if (nSize < 0) break;
    CVelStringA sRead;
    char* p = sRead.GetBuffer(static_cast<int>(nSize) + 1);
    ssize_t nGot = nSize > 0 ? lgetxattr(sNative.GetString(), sNameA.GetString(), p, static_cast<size_t>(nSize)) : 0;
    if (nGot < 0) {
      sRead.ReleaseBufferSetLength(0);
      if (errno == ERANGE) continue;  // the value grew between the two calls
      break;
    }
    sRead.ReleaseBufferSetLength(static_cast<int>(nGot));
    sValue = sRead;
    return true;
  }
  CVelString sSys = VelErrnoText(errno, eErr);
  sErr.Format(u"cannot get attribute %s: %s", sPath.GetString(), sSys.GetString());
  VelTrace(u"TsGetAttr: err=%s\n", sErr.GetString());
  return false;
}

bool TsSetAttr(const CVelString& sPath, const CVelString& sName, const CVelStringA& sValue, VelTErr& eErr,
               CVelString& sErr) {
  VelTrace(u"TsSetAttr: path = %s name = %s datalength = %i", sPath.GetString(), sName.GetString(), sValue.GetLength());
  CVelStringA sNative = TsToNativePath(sPath);
  CVelStringA sNameA = RfUnicodeToUtf8(sName);
  if (lsetxattr(sNative.GetString(), sNameA.GetString(), sValue.GetString(), static_cast<size_t>(sValue.GetLength()),
                0) != 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot set attribute %s: %s", sPath.GetString(), sSys.GetString());
    VelTrace(u"TsSetAttr: err=%s\n", sErr.GetString());
    return false;
  }
  return true;
}

bool TsCopyAttr(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sSrcNative = TsToNativePath(sSrc);
  struct stat st;
  if (lstat(sSrcNative.GetString(), &st) != 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot fstat file %s: %s", sSrc.GetString(), sSys.GetString());
    VelTrace(u"TsCopyAttr: err=%s\n", sErr.GetString());
    return false;
  }
  CVelList<CVelString> names;
  CVelString sStep;
  if (!TsListAttr(sSrc, names, eErr, sStep)) {
    sErr = CVelString(u"can not copy attribute: ") + sStep;
    return false;
  }
  for (VelPosition pos = names.GetHeadPosition(); pos;) {
    const CVelString& sName = names.GetNext(pos);
    CVelStringA sValue;
    if (!TsGetAttr(sSrc, sName, sValue, eErr, sStep) || !TsSetAttr(sDst, sName, sValue, eErr, sStep)) {
      sErr = CVelString(u"can not copy attribute: ") + sStep;
      return false;
    }
  }
  if (!S_ISLNK(st.st_mode) && ::chmod(TsToNativePath(sDst).GetString(), st.st_mode & 0777) != 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot set permissions of %s: %s", sDst.GetString(), sSys.GetString());
    return false;
  }
  if (!SetTimes(TsToNativePath(sDst), st.st_atim, st.st_mtim)) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot set mod time of file %s: %s", sDst.GetString(), sSys.GetString());
    VelTrace(u"TsCopyFile: err=%s\n", sErr.GetString());
    return false;
  }
  return true;
}

bool TsGetFileModTime(const CVelString& sPath, CTime& tMod, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsGetFileModTime: sPath=%s\n", sPath.GetString());
  tMod = 0;
  CVelStringA sNative = TsToNativePath(sPath);
  bool bRepaired = false;
  for (;;) {
    struct stat st;
    if (lstat(sNative.GetString(), &st) == 0) {
      tMod = static_cast<int64_t>(st.st_mtime);
      VelTrace(u"TsGetFileModTime: ret OK\n");
      return true;
    }
    int nErrno = errno;
    CVelString sSys = VelErrnoText(nErrno, eErr);
    sErr.Format(u"cannot get mod time of file %s: %s", sPath.GetString(), sSys.GetString());
    if (nErrno == EACCES && !bRepaired) {
      VelTrace(u"TsGetFileModTime: fix permission\n");
      CVelString sFix;
      if (!TsMakeReadable(sPath, eErr, sFix)) {
        sErr += u"; Fixing permissions: ";
        sErr += sFix;
        VelTrace(u"TsGetFileModTime: fix permission fail, %s\n", sErr.GetString());
        return false;
      }
      bRepaired = true;
      continue;
    }
    VelTrace(u"TsGetFileModTime: err=%s\n", sErr.GetString());
    return false;
  }
}

bool VelGetFileTimesEtc(const CVelString& sPath, bool& bFolder, CTime& tCreation, CTime& tAccess, CTime& tLastWrite,
                        int64_t& nSize, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"VelGetFileTimesEtc: sPath=%s\n", sPath.GetString());
  CVelStringA sNative = TsToNativePath(sPath);
  bool bRepaired = false;
  for (;;) {
    struct stat st;
    if (stat(sNative.GetString(), &st) == 0) {
      bFolder = S_ISDIR(st.st_mode);
      tCreation = static_cast<int64_t>(st.st_ctime);
      tAccess = static_cast<int64_t>(st.st_mtime);
      tLastWrite = static_cast<int64_t>(st.st_mtime);
      nSize = static_cast<int64_t>(st.st_size);
      return true;
    }
    int nErrno = errno;
    CVelString sSys = VelErrnoText(nErrno, eErr);
    sErr.Format(u"cannot stat file %s: %s", sPath.GetString(), sSys.GetString());
    if (nErrno != EACCES || bRepaired) return false;
    VelTrace(u"VelGetFileAttributes: fix permission\n");
    CVelString sFix;
    if (!TsMakeReadable(sPath, eErr, sFix)) {
      sErr += u"; Fixing permissions: ";
      sErr += sFix;
      VelTrace(u"VelGetFileAttributes: fix permission fail, %s\n", sErr.GetString());
      return false;
    }
    bRepaired = true;
  }
}

bool VelSetFileTimes(const CVelString& sPath, CTime tCreation, CTime tAccess, CTime tLastWrite, VelTErr& eErr,
                     CVelString& sErr) {
  CVelString s1 = TsTimeToStr(tCreation.GetTime());
  CVelString s2 = TsTimeToStr(tAccess.GetTime());
  CVelString s3 = TsTimeToStr(tLastWrite.GetTime());
  VelTrace(u"VelSetFileTimes: sFullPath=%s creation=%s access=%s lastwrite=%s\n", sPath.GetString(), s1.GetString(),
           s2.GetString(), s3.GetString());
  if (tLastWrite.GetTime() == 0) {
    VelTrace(u"UnixFileSys::SetFileModTime: nothing to set\n");
    return true;
  }
  struct timespec t = {static_cast<time_t>(tLastWrite.GetTime()), 0};
  if (!SetTimes(TsToNativePath(sPath), t, t)) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot set mod time of file %s: %s", sPath.GetString(), sSys.GetString());
    eErr = VelTErr_General;
    VelTrace(u"VelSetFileTimes: err=%s\n", sErr.GetString());
    return false;
  }
  VelTrace(u"VelSetFileTimes: ret OK\n");
  return true;
}

}  // namespace ts
