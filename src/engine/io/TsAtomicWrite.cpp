/*
 * Replaces a file by writing a temporary beside it and renaming that over the target. Begin
 * follows links and opens the temporary, the caller writes through m_h, and Commit, CommitClosed
 * or CommitInto finishes; Abandon drops the temporary. A target with several hard links, or in a
 * folder that refuses new files, is instead staged in the temporary folder and copied over in
 * place. Disk syncs run at once, are gathered per thread by TsFolderSyncBatch, or wait with the
 * renames in TsDeferredCommits, whose Flush syncs contents before it renames.
 */
#include "engine/io/TsAtomicWrite.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/VelEintr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsPath.h"

namespace ts {

namespace {

uint64_t RandomWord() {
  // The kernel's words are fetched a batch at a time: a run names one temporary per file.
  // (A forked child may draw words its parent draws too: the names differ by process id.)
  constexpr int kBatch = 32;
  thread_local uint64_t t_words[kBatch];
  thread_local int t_nLeft = 0;
  // 32 words of 8 bytes are 256 bytes, a size getrandom delivers whole once its pool is ready. A
  // short or failed read leaves t_nLeft at 0, so a partly filled batch is not used.
  if (t_nLeft == 0 && getrandom(t_words, sizeof t_words, 0) == static_cast<ssize_t>(sizeof t_words)) t_nLeft = kBatch;
  if (t_nLeft > 0) {
    const uint64_t v = t_words[--t_nLeft];
    // Words are handed out from the end of the batch, and each is cleared so that a used one does
    // not linger in memory.
    t_words[t_nLeft] = 0;
    return v;
  }
  // Without the kernel's generator the names stay unique, only less hard to guess.
  static std::atomic<uint64_t> s_nCounter{0};
  return (static_cast<uint64_t>(getpid()) << 40) ^ (static_cast<uint64_t>(time(nullptr)) << 16) ^ ++s_nCounter;
}

// Shared by the code that makes names and the code that recognises them; after a change,
// temporaries left under the old prefix would no longer be found.
constexpr char16_t kSiblingPrefix[] = u".tstm-";
constexpr int kMaxLinkHops = 40;

// True when exactly 16 lower-case hex digits follow from iStart to the end, the shape "%016llx"
// prints. Upper-case digits are refused.
bool IsHex16(const CVelString& s, int iStart) {
  if (s.GetLength() - iStart != 16) return false;
  for (int i = iStart; i < s.GetLength(); ++i) {
    char16_t c = s[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

// The innermost batch of this thread, or null when syncs are done at once. Writes on other threads
// do not see it.
thread_local TsFolderSyncBatch* t_pFolderSyncBatch = nullptr;

std::string NativeFolderOf(const CVelString& sPath) {
  CVelString sFolder = TsGetParentPath(sPath);
  // A path without a parent stands for the current folder, and an empty native path for the root,
  // so open gets a usable name in both cases.
  CVelStringA sNative = TsToNativePath(sFolder.IsEmpty() ? CVelString(u".") : sFolder);
  return sNative.IsEmpty() ? std::string("/") : std::string(sNative.GetString());
}

// Best effort: a folder that cannot be opened or synced is passed over without a report.
void FsyncNativeFolder(const std::string& sFolder) {
  int fd = ::open(sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void FsyncFolderOf(const CVelString& sPath) { TsSyncFolderOf(sPath); }

// One sync of each file system; false with the first failure's text in sErr (each is
// still tried).
bool SyncFileSystems(const std::map<uint64_t, std::string>& fileSystems, CVelString& sErr) {
  bool ok = true;
  for (const auto& [dev, sFolder] : fileSystems) {
    int fd = ::open(sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool bSynced = fd >= 0 && ::syncfs(fd) == 0;
    // Saved before close, which may overwrite errno. If open failed, this is open's error.
    const int nErrno = errno;
    if (fd >= 0) ::close(fd);
    if (!bSynced && ok) {
      VelTErr eIgnored;
      sErr.Format(u"cannot write files to the disk of %s: %s", RfUtf8ToUnicodeStr(sFolder.c_str()).GetString(),
                  VelErrnoText(nErrno, eIgnored).GetString());
    }
    ok = ok && bSynced;
  }
  return ok;
}

// The entries of folders on file systems that bSynced did not cover, one folder at a time.
void SyncFoldersOutside(const std::set<std::string>& folders, const std::map<uint64_t, std::string>& fileSystems,
                        bool bSynced) {
  for (const std::string& sFolder : folders) {
    struct stat st;
    // A folder is skipped only when the whole sync succeeded and its device was part of it. After
    // a failed sync, or if stat fails, the folder gets its own fsync.
    if (bSynced && ::stat(sFolder.c_str(), &st) == 0 && fileSystems.count(static_cast<uint64_t>(st.st_dev))) continue;
    FsyncNativeFolder(sFolder);
  }
}

}  // namespace

// Batches nest as a stack through m_pOuter, so they must end on the thread that made them and in
// reverse order.
TsFolderSyncBatch::TsFolderSyncBatch() : m_pOuter(t_pFolderSyncBatch) { t_pFolderSyncBatch = this; }

TsFolderSyncBatch::~TsFolderSyncBatch() {
  // The result is dropped here; a caller that needs to know of a failure calls Flush itself before
  // the batch ends.
  Flush();
  t_pFolderSyncBatch = m_pOuter;
}

void TsFolderSyncBatch::CUnsynced::Add(CUnsynced&& other) {
  folders.merge(other.folders);
  fileSystems.merge(other.fileSystems);
  // merge leaves behind the entries whose key is already present, so the rest is cleared by hand.
  // For a device known to both, the folder already held here stays.
  other.folders.clear();
  other.fileSystems.clear();
}

TsFolderSyncBatch::CUnsynced TsFolderSyncBatch::Release() {
  CUnsynced out;
  std::swap(out, m_unsynced);
  return out;
}

// The gathered work is taken out first, so a second Flush with nothing added in between has
// nothing to sync and returns true.
bool TsFolderSyncBatch::Flush(CVelString* pErr) {
  const CUnsynced unsynced = Release();
  CVelString sErr;
  const bool ok = SyncFileSystems(unsynced.fileSystems, sErr);
  if (!ok && pErr) *pErr = sErr;
  // A synced file system has its folders' entries on the disk too.
  SyncFoldersOutside(unsynced.folders, unsynced.fileSystems, ok);
  return ok;
}

// True means the batch has taken over the data sync; on false the caller has to fsync the
// descriptor itself, as Commit does. pKnown spares the fstat when the caller already has the
// file's status.
bool TsDeferDataSync(int fd, const CVelString& sPath, const struct stat* pKnown) {
  if (!t_pFolderSyncBatch) return false;
  struct stat st;
  if (pKnown)
    st = *pKnown;
  else if (::fstat(fd, &st) != 0)
    return false;
  const uint64_t dev = static_cast<uint64_t>(st.st_dev);
  auto& fileSystems = t_pFolderSyncBatch->m_unsynced.fileSystems;
  // One folder per device is enough, since syncfs needs just some descriptor on the file system.
  if (!fileSystems.count(dev)) fileSystems[dev] = NativeFolderOf(sPath);
  // No writing is started here: the batch's sync writes everything in one go, as the
  // kernel would, and a copy never waits for a disk that others keep busy.
  return true;
}

void TsSyncFolderOf(const CVelString& sPath) {
  const std::string sFolder = NativeFolderOf(sPath);
  // The set keeps one entry per folder, so a hundred files replaced in one folder cost one sync of
  // it.
  if (t_pFolderSyncBatch)
    t_pFolderSyncBatch->m_unsynced.folders.insert(sFolder);
  else
    FsyncNativeFolder(sFolder);
}

namespace {

// The process's id, asked once (a run names a temporary per file) and again in a forked
// child, whose names must carry its own.
std::atomic<pid_t> g_nPid{0};

pid_t OwnPid() {
  pid_t n = g_nPid.load(std::memory_order_relaxed);
  if (n != 0) return n;
  static std::once_flag once;
  // The child handler sets the id back to 0, the mark for "not known", so the first call after a
  // fork asks again. It is registered before an id is stored; threads that race here store the
  // same value.
  std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, [] { g_nPid.store(0); }); });
  n = ::getpid();
  g_nPid.store(n, std::memory_order_relaxed);
  return n;
}

}  // namespace

CVelString TsMakeSiblingTempName(const CVelString& sTarget) {
  CVelString sName;
  // The upper eight digits are the process id, the lower eight are random: process 4660 (0x1234)
  // gives ".tstm-00001234" and eight more digits. TsIsAbandonedSiblingTemp reads the id back, so
  // both must keep this layout.
  const uint64_t nWord = (static_cast<uint64_t>(static_cast<uint32_t>(OwnPid())) << 32) | (RandomWord() >> 32);
  sName.Format(u"%s%016llx", kSiblingPrefix, static_cast<unsigned long long>(nWord));
  CVelString sParent = TsGetParentPath(sTarget);
  if (sTarget.Find(u'/') < 0) return sName;
  // The same folder as the target keeps both on one file system, which rename needs.
  return sParent + u"/" + sName;
}

bool TsIsEngineTempName(const CVelString& sName) {
  // Sibling form: ".tstm-<hex16>".
  const int nPrefix = static_cast<int>(std::size(kSiblingPrefix)) - 1;
  if (sName.Left(nPrefix) == kSiblingPrefix && IsHex16(sName, nPrefix)) return true;
  // Temporary-folder form: "<prefix>_<n>-<hex16>".
  int iDash = sName.ReverseFind(u'-');
  if (iDash <= 0 || !IsHex16(sName, iDash + 1)) return false;
  int iUnderscore = sName.Left(iDash).ReverseFind(u'_');
  // Text before the underscore and at least one digit after it are required. In "ab_12-<hex16>"
  // the underscore is at 2 and the dash at 5, so 3 and 4 are checked as digits; "ab_-<hex16>" is
  // refused.
  if (iUnderscore <= 0 || iUnderscore + 1 >= iDash) return false;
  for (int i = iUnderscore + 1; i < iDash; ++i)
    if (sName[i] < u'0' || sName[i] > u'9') return false;
  return true;
}

bool TsIsAbandonedSiblingTemp(const CVelString& sName) {
  const int nPrefix = static_cast<int>(std::size(kSiblingPrefix)) - 1;
  if (sName.Left(nPrefix) != kSiblingPrefix || !IsHex16(sName, nPrefix)) return false;
  // Rebuilds the process id from the first eight digits: "0000001f" gives 31. An id of 0 or above
  // INT32_MAX is judged abandoned before kill is reached, because kill takes 0 and negative
  // numbers as process groups. If the id has since gone to another process, the temporary counts
  // as still in use.
  uint64_t nPid = 0;
  for (int i = nPrefix; i < nPrefix + 8; ++i) {
    const char16_t c = sName[i];
    nPid = nPid << 4 | static_cast<uint64_t>(c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
  }
  // A process that exists but is not ours to signal still runs: only "no such process"
  // means gone.
  return nPid == 0 || nPid > static_cast<uint64_t>(INT32_MAX) ||
         (::kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH);
}

// The mask is read once per process, so a later umask call is not noticed. Without a readable
// "Umask:" line the result is 022.
int TsGetUmask() {
  static int s_nMask = -1;
  static std::once_flag once;
  std::call_once(once, [] {
    // Read without changing it: umask() itself would race with other threads' creates.
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        unsigned m;
        // The value is octal, so "0022" is read as 18, and the blank in the format also matches a
        // tab.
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

namespace {

// The file a write to sNative lands in: links are followed to their final target, which
// need not exist yet. False with ELOOP for a chain that does not end.
bool ResolveWriteTarget(const CVelStringA& sNative, std::string& sResolved, int& nErrno) {
  std::string sPath(sNative.GetString(), static_cast<size_t>(sNative.GetLength()));
  for (int nHops = 0;; ++nHops) {
    struct stat st;
    // A path that lstat cannot find ends the walk with success, which lets a dangling link name a
    // file to be created. Other lstat errors also pass here and are left to the later open.
    if (::lstat(sPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      sResolved = sPath;
      return true;
    }
    // readlink cuts long text without an error, so the buffer is larger than the reported length
    // and a completely filled one counts as a failure. A reported size of 0 falls back to 255.
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    ssize_t n = ::readlink(sPath.c_str(), buf.data(), buf.size());
    if (nHops >= kMaxLinkHops || n < 0 || static_cast<size_t>(n) >= buf.size()) {
      nErrno = n < 0 ? errno : ELOOP;
      return false;
    }
    std::string sLink(buf.data(), static_cast<size_t>(n));
    size_t iSlash = sPath.rfind('/');
    // A relative link is read from the folder holding it: "/a/b/l" pointing to "../c" becomes
    // "/a/b/../c". An absolute one replaces the whole path.
    if (sLink.empty() || sLink[0] == '/' || iSlash == std::string::npos)
      sPath = sLink;
    else
      sPath = sPath.substr(0, iSlash + 1) + sLink;
  }
}

// O_EXCL makes an existing name fail with EEXIST instead of opening someone else's file. Mode 0600
// keeps the content private until the commit sets the final bits.
int OpenExclusive(const CVelStringA& sNative, int nFlags) {
  return VelRetryOnEintr(
      [&] { return ::open(sNative.GetString(), nFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
}

}  // namespace

bool TsAtomicWrite::Begin(const CVelString& sTarget, int nNewMode, VelTErr& eErr, CVelString& sErr) {
  // A write still open from an earlier Begin is dropped, so one object serves one target at a
  // time.
  Abandon();
  if (!TsCheckPathComponents(sTarget, eErr, sErr)) return false;
  CVelStringA sTargetNative = TsToNativePath(sTarget);
  auto failSys = [&](int nErrno) {
    CVelString sSys = VelErrnoText(nErrno, eErr);
    sErr.Format(u"Cannot open file '%S' for write: %s", sTargetNative.GetString(), sSys.GetString());
    Abandon();
    return false;
  };
  std::string sResolved;
  int nErrno = 0;
  if (!ResolveWriteTarget(sTargetNative, sResolved, nErrno)) return failSys(nErrno);
  const CVelStringA sFileNative(sResolved.data(), static_cast<int>(sResolved.size()));
  const CVelString sFile = TsFromNativePath(sFileNative);

  struct stat st;
  const bool bExists = ::stat(sFileNative.GetString(), &st) == 0 && S_ISREG(st.st_mode);
  // An existing file keeps its permission bits and a new one takes nNewMode. The commit sets them
  // with chmod calls, which ignore the umask, so nNewMode counts as given.
  m_nMode = bExists ? static_cast<int>(st.st_mode & 0777) : (nNewMode & 0777);
  m_sTarget = sFile;

  // A rename would cut the other names of a hard-linked file loose.
  bool bInPlace = bExists && st.st_nlink > 1;
  for (int nTry = 0; !bInPlace && nTry < 8; ++nTry) {
    CVelString sTemp = TsMakeSiblingTempName(sFile);
    int fd = OpenExclusive(TsToNativePath(sTemp), O_WRONLY);
    if (fd >= 0) {
      m_h.Reset(fd);
      m_h.m_sFilePath = sTarget;
      // Recorded only once the file has been created here, so Abandon cannot unlink a name that
      // belongs to another writer.
      m_sTemp = sTemp;
      return true;
    }
    if (errno == EEXIST) continue;
    // A file its user may write in a folder he may not: written in place instead.
    if (bExists && (errno == EACCES || errno == EPERM)) {
      bInPlace = true;
      break;
    }
    return failSys(errno);
  }
  if (!bInPlace) {
    eErr = VelTErr_General;
    sErr.Format(u"Cannot open file '%S' for write: no free temporary name", sTargetNative.GetString());
    Abandon();
    return false;
  }

  // Opened before anything is staged, so a target that may not be written fails in Begin. Without
  // O_TRUNC the old content stays until the copy, and O_NOFOLLOW refuses a link put there since
  // the path was resolved.
  const int fdTarget =
      VelRetryOnEintr([&] { return ::open(sFileNative.GetString(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC); });
  if (fdTarget < 0) return failSys(errno);
  m_hInPlace.Reset(fdTarget);
  if (::fstat(fdTarget, &st) != 0 || !S_ISREG(st.st_mode)) return failSys(errno ? errno : EINVAL);

  CVelString sTempFolder;
  TsGetTempFolder(CVelString(), sTempFolder);
  for (int nTry = 0; nTry < 8; ++nTry) {
    // The "x" is a dummy: just the folder part of the path goes into the new name.
    CVelString sStage = TsMakeSiblingTempName(sTempFolder + u"/x");
    // Readable as well, because CopyStagedInPlace reads the content back through this descriptor.
    int fd = OpenExclusive(TsToNativePath(sStage), O_RDWR);
    if (fd >= 0) {
      m_h.Reset(fd);
      m_h.m_sFilePath = sTarget;
      m_sTemp = sStage;
      VelTrace(u"TsAtomicWrite: %s is written in place, staged in %s\n", sFile.GetString(), sStage.GetString());
      return true;
    }
    if (errno != EEXIST) return failSys(errno);
  }
  return failSys(EEXIST);
}

bool TsAtomicWrite::CopyStagedInPlace(VelTErr& eErr, CVelString& sErr) {
  auto failSys = [&](const char16_t* szFormat) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(szFormat, m_sTarget.GetString(), sSys.GetString());
    Abandon();
    return false;
  };
  if (!m_h.IsValid()) {  // CommitClosed: the staged file is reopened by its name
    int fd = ::open(TsToNativePath(m_sTemp).GetString(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failSys(u"cannot write file %s: %s");
    m_h.Reset(fd);
  }
  CVelHandle& hStage = m_h;
  // The caller's writes left the offset behind the content; without the rewind the copy would
  // start there.
  if (::lseek(hStage.Get(), 0, SEEK_SET) != 0) return failSys(u"cannot write file %s: %s");
  std::vector<char> block(0x8000);
  off_t nOffset = 0;
  for (;;) {
    ssize_t nRead = ::read(hStage.Get(), block.data(), block.size());
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead < 0) return failSys(u"cannot write file %s: %s");
    if (nRead == 0) break;
    // pwrite may take less than it is given: if 20000 of 32768 bytes go out, the next round writes
    // the other 12768 from nOffset, which has moved on by 20000.
    for (ssize_t nDone = 0; nDone < nRead;) {
      ssize_t n = ::pwrite(m_hInPlace.Get(), block.data() + nDone, static_cast<size_t>(nRead - nDone), nOffset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of 0 bytes sets no errno, so one is supplied for the message.
        if (n == 0) errno = ENOSPC;
        return failSys(u"cannot write file %s: %s");
      }
      nDone += n;
      nOffset += n;
    }
  }
  // Cuts off what remains of a longer old file: 60 new bytes over 100 old ones leave 60.
  if (::ftruncate(m_hInPlace.Get(), nOffset) != 0) return failSys(u"cannot write file %s: %s");
  // The staged file's times are what a rename would have brought (a copy sets them).
  struct stat st;
  if (::fstat(hStage.Get(), &st) == 0) {
    // Set after the last write and the truncation, since those would move the modification time
    // again, and before the fsync, which then covers the times too.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(m_hInPlace.Get(), times) != 0) return failSys(u"cannot set mod time of file %s: %s");
  }
  if (::fsync(m_hInPlace.Get()) != 0) return failSys(u"cannot write file %s: %s");
  // The bits are the file's own; another owner's file keeps them.
  if (::fstat(m_hInPlace.Get(), &st) == 0 && static_cast<int>(st.st_mode & 0777) != m_nMode &&
      ::fchmod(m_hInPlace.Get(), static_cast<mode_t>(m_nMode)) != 0)
    VelTrace(u"TsAtomicWrite: cannot set the mode of %s (kept)\n", m_sTarget.GetString());
  if (!m_hInPlace.Close(eErr, sErr)) {
    Abandon();
    return false;
  }
  hStage.Close();
  ::unlink(TsToNativePath(m_sTemp).GetString());
  VelTrace(u"TsAtomicWrite: rewrote %s in place\n", m_sTarget.GetString());
  m_sTemp.Empty();
  m_sTarget.Empty();
  return true;
}

bool TsAtomicWrite::Commit(VelTErr& eErr, CVelString& sErr) {
  if (!IsActive()) {
    eErr = VelTErr_General;
    sErr = u"nothing to commit";
    return false;
  }
  if (IsInPlace()) return CopyStagedInPlace(eErr, sErr);
  // The mode is set before the sync so that it reaches the disk with the content. With a batch on
  // this thread TsDeferDataSync takes the sync over and fsync is not called.
  if (::fchmod(m_h.Get(), static_cast<mode_t>(m_nMode)) != 0 ||
      (!TsDeferDataSync(m_h.Get(), m_sTarget) && ::fsync(m_h.Get()) != 0)) {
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

// Finishes a write whose descriptor may already be closed. For a rename the content is not synced
// here; Commit sees to that before it calls this.
bool TsAtomicWrite::CommitClosed(VelTErr& eErr, CVelString& sErr) {
  if (!IsActive()) {
    eErr = VelTErr_General;
    sErr = u"nothing to commit";
    return false;
  }
  if (IsInPlace()) return CopyStagedInPlace(eErr, sErr);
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
  // The rename changes the folder, not the file, so the folder needs its own sync; inside a batch
  // it is only noted.
  FsyncFolderOf(m_sTarget);
  VelTrace(u"TsAtomicWrite: replaced %s\n", m_sTarget.GetString());
  m_sTemp.Empty();
  m_sTarget.Empty();
  return true;
}

bool TsAtomicWrite::CommitInto(TsDeferredCommits& commits, TsDeferredCommits::Done done, VelTErr& eErr,
                               CVelString& sErr) {
  // These cases finish at once and done runs before the return. Otherwise done is kept and runs in
  // the Flush of commits.
  if (!IsActive() || IsInPlace()) {
    const bool ok = Commit(eErr, sErr);
    done(ok, sErr);
    return ok;
  }
  struct stat st;
  if (::fchmod(m_h.Get(), static_cast<mode_t>(m_nMode)) != 0 || ::fstat(m_h.Get(), &st) != 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"cannot write file %s: %s", m_sTarget.GetString(), sSys.GetString());
    Abandon();
    return false;
  }
  ::sync_file_range(m_h.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!m_h.Close(eErr, sErr)) {
    Abandon();
    return false;
  }
  // The device was read while the descriptor was open; Flush needs it to know which file systems
  // to sync, and a queued write holds no descriptor.
  const uint64_t dev = static_cast<uint64_t>(st.st_dev);
  if (!commits.m_fileSystems.count(dev)) commits.m_fileSystems[dev] = NativeFolderOf(m_sTarget);
  commits.m_pending.push_back({m_sTemp, m_sTarget, std::move(done)});
  // The temporary now belongs to the queue. Clearing the names keeps a later Begin or Abandon on
  // this object from unlinking it.
  m_sTemp.Empty();
  m_sTarget.Empty();
  return true;
}

bool TsDeferredCommits::Flush(CVelString* pErr, bool* pbEarlierFailed) {
  if (pbEarlierFailed) *pbEarlierFailed = false;
  TsFolderSyncBatch::CUnsynced earlier;
  std::swap(earlier, m_earlier);
  if (m_pending.empty() && earlier.fileSystems.empty() && earlier.folders.empty()) return true;
  std::vector<CPending> pending;
  // The queue is moved into locals, so a done callback that queues another write does not disturb
  // the loops below; that write waits for the next Flush.
  pending.swap(m_pending);
  std::map<uint64_t, std::string> fileSystems;
  fileSystems.swap(m_fileSystems);
  // Every content on the disk, the earlier writes' too, before any name leads to it.
  std::map<uint64_t, std::string> first = fileSystems;
  first.insert(earlier.fileSystems.begin(), earlier.fileSystems.end());
  CVelString sErr;
  const bool bFirst = SyncFileSystems(first, sErr);
  SyncFoldersOutside(earlier.folders, first, bFirst);
  // Nothing has been renamed yet, so the targets keep their old content; the temporaries go and
  // each callback hears the error.
  if (!bFirst) {
    for (CPending& p : pending) {
      ::unlink(TsToNativePath(p.sTemp).GetString());
      p.done(false, sErr);
    }
    if (pErr) *pErr = sErr;
    if (pbEarlierFailed) *pbEarlierFailed = !earlier.fileSystems.empty();
    return false;
  }
  if (pending.empty()) return true;
  for (CPending& p : pending) {
    if (::rename(TsToNativePath(p.sTemp).GetString(), TsToNativePath(p.sTarget).GetString()) != 0) {
      VelTErr eIgnored;
      CVelString s;
      s.Format(u"cannot replace file %s: %s", p.sTarget.GetString(), VelErrnoText(errno, eIgnored).GetString());
      ::unlink(TsToNativePath(p.sTemp).GetString());
      p.done(false, s);
      // Marks the entry as answered so that the last loop does not call it again. One failed
      // rename does not stop the others, and it is told to its own callback, while the return
      // value speaks for the syncs.
      p.done = nullptr;
      continue;
    }
    VelTrace(u"TsAtomicWrite: replaced %s\n", p.sTarget.GetString());
  }
  // The new names on the disk too before anyone hears of them.
  CVelString sNamesErr;
  // If this sync fails the renames stand all the same, but the callbacks get false because the
  // names may not be on the disk.
  const bool bNames = SyncFileSystems(fileSystems, sNamesErr);
  for (CPending& p : pending)
    if (p.done) p.done(bNames, sNamesErr);
  if (!bNames && pErr) *pErr = sNamesErr;
  return bNames;
}

// Can be called at any time, also with nothing begun. An in-place target is closed but not
// unlinked. The calls here may change errno, so the failure paths build their message first.
void TsAtomicWrite::Abandon() {
  m_h.Close();
  m_hInPlace.Close();
  if (!m_sTemp.IsEmpty()) {
    ::unlink(TsToNativePath(m_sTemp).GetString());
    VelTrace(u"TsAtomicWrite: dropped %s\n", m_sTemp.GetString());
    m_sTemp.Empty();
  }
  m_sTarget.Empty();
}

}  // namespace ts
