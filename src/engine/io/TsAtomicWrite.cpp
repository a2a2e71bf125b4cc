#include "engine/io/TsAtomicWrite.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/base/VelEintr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsPath.h"

namespace ts {

namespace {

uint64_t RandomWord() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) == static_cast<ssize_t>(sizeof v)) return v;
  // Without the kernel's generator the names stay unique, only less hard to guess.
  static std::atomic<uint64_t> s_nCounter{0};
  return (static_cast<uint64_t>(getpid()) << 40) ^ (static_cast<uint64_t>(time(nullptr)) << 16) ^ ++s_nCounter;
}

constexpr char16_t kSiblingMark[] = u".tstm-";

bool IsHex16(const CVelString& s, int iStart) {
  if (s.GetLength() - iStart != 16) return false;
  for (int i = iStart; i < s.GetLength(); ++i) {
    char16_t c = s[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

void FsyncFolderOf(const CVelString& sPath) {
  CVelString sFolder = TsGetParentPath(sPath);
  CVelStringA sNative = TsToNativePath(sFolder.IsEmpty() ? CVelString(u".") : sFolder);
  if (sNative.IsEmpty()) sNative = "/";
  int fd = ::open(sNative.GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

CVelString TsMakeSiblingTempName(const CVelString& sTarget) {
  CVelString sName;
  sName.Format(u".%s%s%016llx", TsGetFileName(sTarget).GetString(), kSiblingMark,
               static_cast<unsigned long long>(RandomWord()));
  CVelString sParent = TsGetParentPath(sTarget);
  if (sTarget.Find(u'/') < 0) return sName;
  return sParent + u"/" + sName;
}

bool TsIsEngineTempName(const CVelString& sName) {
  // Sibling form: ".<name>.tstm-<hex16>".
  int iMark = sName.Find(kSiblingMark);
  if (sName.GetLength() > 0 && sName[0] == u'.' && iMark > 0 &&
      IsHex16(sName, iMark + static_cast<int>(std::size(kSiblingMark)) - 1))
    return true;
  // Temporary-folder form: "<prefix>_<n>-<hex16>".
  int iDash = sName.ReverseFind(u'-');
  if (iDash <= 0 || !IsHex16(sName, iDash + 1)) return false;
  int iUnderscore = sName.Left(iDash).ReverseFind(u'_');
  if (iUnderscore <= 0 || iUnderscore + 1 >= iDash) return false;
  for (int i = iUnderscore + 1; i < iDash; ++i)
    if (sName[i] < u'0' || sName[i] > u'9') return false;
  return true;
}

int TsGetUmask() {
  static int s_nMask = -1;
  static std::once_flag once;
  std::call_once(once, [] {
    // Read without changing it: umask() itself would race with other threads' creates.
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        unsigned m;
        if (std::sscanf(line, "Umask: %o", &m) == 1) {
          s_nMask = static_cast<int>(m & 0777);
          break;
        }
      }
      std::fclose(f);
    }
    if (s_nMask < 0) s_nMask = 022;
  });
  return s_nMask;
}

bool TsAtomicWrite::Begin(const CVelString& sTarget, int nNewMode, VelTErr& eErr, CVelString& sErr) {
  Abandon();
  CVelStringA sTargetNative = TsToNativePath(sTarget);
  struct stat st;
  if (::stat(sTargetNative.GetString(), &st) == 0 && S_ISREG(st.st_mode))
    m_nMode = static_cast<int>(st.st_mode & 0777);
  else
    m_nMode = nNewMode & 0777;

  for (int nTry = 0; nTry < 8; ++nTry) {
    CVelString sTemp = TsMakeSiblingTempName(sTarget);
    CVelStringA sNative = TsToNativePath(sTemp);
    int fd = VelRetryOnEintr([&] {
      return ::open(sNative.GetString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd >= 0) {
      m_h.Reset(fd);
      m_h.m_sFilePath = sTarget;
      m_sTarget = sTarget;
      m_sTemp = sTemp;
      return true;
    }
    if (errno == EEXIST) continue;
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"Cannot open file '%S' for write: %s", sTargetNative.GetString(), sSys.GetString());
    return false;
  }
  eErr = VelTErr_General;
  sErr.Format(u"Cannot open file '%S' for write: no free temporary name", sTargetNative.GetString());
  return false;
}

bool TsAtomicWrite::Commit(VelTErr& eErr, CVelString& sErr) {
  if (!IsActive()) {
    eErr = VelTErr_General;
    sErr = u"nothing to commit";
    return false;
  }
  if (::fchmod(m_h.Get(), static_cast<mode_t>(m_nMode)) != 0 || ::fsync(m_h.Get()) != 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot write file %s: %s", m_sTarget.GetString(), sSys.GetString());
    Abandon();
    return false;
  }
  if (!m_h.Close(eErr, sErr)) {
    Abandon();
    return false;
  }
  return CommitClosed(eErr, sErr);
}

bool TsAtomicWrite::CommitClosed(VelTErr& eErr, CVelString& sErr) {
  if (!IsActive()) {
    eErr = VelTErr_General;
    sErr = u"nothing to commit";
    return false;
  }
  m_h.Close();
  CVelStringA sTemp = TsToNativePath(m_sTemp);
  // The mode is set by path too, for callers whose descriptor was closed by a library.
  if (::chmod(sTemp.GetString(), static_cast<mode_t>(m_nMode)) != 0 ||
      ::rename(sTemp.GetString(), TsToNativePath(m_sTarget).GetString()) != 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot replace file %s: %s", m_sTarget.GetString(), sSys.GetString());
    Abandon();
    return false;
  }
  FsyncFolderOf(m_sTarget);
  VelTrace(u"TsAtomicWrite: replaced %s\n", m_sTarget.GetString());
  m_sTemp.Empty();
  m_sTarget.Empty();
  return true;
}

void TsAtomicWrite::Abandon() {
  m_h.Close();
  if (!m_sTemp.IsEmpty()) {
    ::unlink(TsToNativePath(m_sTemp).GetString());
    VelTrace(u"TsAtomicWrite: dropped %s\n", m_sTemp.GetString());
    m_sTemp.Empty();
  }
  m_sTarget.Empty();
}

}  // namespace ts
