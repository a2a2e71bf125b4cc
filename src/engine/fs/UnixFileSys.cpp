/*
 * Carries out file operations on local folders by turning a path below one root folder into a
 * native path and making the system calls on it. ConnectFS comes first: it sets the root and, from
 * the mount table, whether times are handled the FAT way. After that a path goes one of two ways:
 * Resolve walks it and gives a full path, or OpenPlace gives an open descriptor of the parent
 * folder and the last name, and that folder may be held for later calls. Both refuse a link on the
 * way when a root is set, and both accept a folder spelt in another way that composes alike. Open
 * files live in numbered slots, and the parsed mount table is shared by the whole process under a
 * lock.
 */
#include "engine/fs/UnixFileSys.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/base/ProgressCombo.h"
#include "engine/base/VelEintr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsAtomicWrite.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsLocalFile.h"
#include "engine/io/TsPath.h"
#include "engine/io/VelCrypt.h"

namespace ts {

namespace {

// Returns false so that a caller can fail in one statement. The format needs two %s, first the
// path and then the system's text. The errno comes in by value, so the string work in here cannot
// overwrite it.
bool SysFail(CVelString& sErr, VelTErr& eErr, int nErrno, const char16_t* szFormat, const CVelString& sArg) {
  CVelString sSys;
  VelFormatErrno(sSys, nErrno, eErr);
  sErr.Format(szFormat, sArg.GetString(), sSys.GetString());
  return false;
}

// The same without a path: the system's text is put straight behind the prefix, which is not run
// through Format, so a %s in it would stay as it is.
bool SysFail(CVelString& sErr, VelTErr& eErr, int nErrno, const char16_t* szPrefix) {
  CVelString sSys;
  VelFormatErrno(sSys, nErrno, eErr);
  sErr = szPrefix + sSys;
  return false;
}

// For refusals decided here, where no system call failed and there is no errno to translate.
bool Fail(CVelString& sErr, VelTErr& eErr, const CVelString& sText) {
  eErr = VelTErr_General;
  sErr = sText;
  return false;
}

// Gives 0 or the errno itself instead of -1, so the result can be kept and tested later, after
// other calls have changed errno. On failure st holds nothing usable.
int Lstat(const CVelString& sPath, struct stat& st) {
  return ::lstat(TsToNativePath(sPath).GetString(), &st) == 0 ? 0 : errno;
}

// Whether another spelling can compose to sName: only names with a character outside
// ASCII, or with one of the three that other characters compose to (U+212A gives 'K',
// U+037E ';', U+1FEF '`'). Most names are neither, and need no look at their folder.
bool MayHaveAlike(const CVelString& sName) {
  const char16_t* p = sName.GetString();
  for (int i = 0, n = sName.GetLength(); i < n; ++i) {
    const char16_t c = p[i];
    // "readme.txt" passes the loop and gives false. "Kit" gives true for its K, and so does a name
    // with an accented letter, as that is 0x80 or above. Both halves of a surrogate pair are above
    // 0x80 too.
    if (c >= 0x80 || c == u'K' || c == u';' || c == u'`') return true;
  }
  return false;
}

// The one entry of a folder whose name composes like sName (and is not sName itself).
bool FindAlikeEntry(const CVelString& sFolder, const CVelString& sName, CVelString& sFound) {
  // The check comes first because what follows reads the whole folder and composes each name in
  // it.
  if (!MayHaveAlike(sName)) return false;
  // Without a root the walks start from an empty path, which opendir could not open, so empty
  // stands for "/".
  DIR* pDir = ::opendir(TsToNativePath(sFolder.IsEmpty() ? CVelString(u"/") : sFolder).GetString());
  if (!pDir) return false;
  const CVelString sWanted = TsComposeName(sName);
  int nFound = 0;
  while (dirent* pEntry = ::readdir(pDir)) {
    CVelString sEntry = TsFromNativePath(pEntry->d_name);
    // Asked for "K", an entry named U+212A differs as text but composes to "K" as well, so it
    // counts. The exact name itself does not.
    if (sEntry != sName && TsComposeName(sEntry) == sWanted) {
      sFound = sEntry;
      ++nFound;
    }
  }
  ::closedir(pDir);
  // With two or more candidates there is no telling which was meant, so none is taken. sFound then
  // still holds the last one, so it counts for something only when the result is true.
  return nFound == 1;
}

// Whether a link in folder sLinkDir (relative to the root, "" for the root) with the
// target sTarget stays inside the root sRoot.
bool LinkStaysInside(const CVelString& sRoot, const CVelString& sLinkDir, const CVelString& sTarget) {
  // Judged from the text alone, without a look at the disk. A zero character is refused because
  // the native string would end there, and the link made would differ from the target checked
  // here.
  if (sTarget.IsEmpty() || sTarget.Find(u'\0') >= 0) return false;
  CVelString sRel;
  if (sTarget[0] == u'/') {
    if (sRoot.IsEmpty()) return true;
    // The slash behind the root makes it a comparison of whole names: with the root /srv/a,
    // /srv/a/x passes and /srv/ab does not.
    if (sTarget != sRoot && !RfStartsWith(sTarget, (sRoot + u"/").GetString())) return false;
    // Root /srv/a and target /srv/a/x/y leave "/x/y" to be checked. A target equal to the root
    // leaves an empty path.
    sRel = sTarget.Mid(sRoot.GetLength());
  } else {
    // A relative target counts from the folder that holds the link: "/sub" and "../x" give
    // "/sub/../x", which is still inside.
    sRel = sLinkDir + u"/" + sTarget;
  }
  return TsRelPathStaysInTree(sRel);
}

// In bytes, 16777216. It bounds both ways of reading the table, and keeps the length in
// ReadWholeFd within an int.
constexpr int kMountInfoMax = 16 * 1024 * 1024;

// The mount table as last parsed, with its file kept open: the kernel marks that file
// (POLLPRI) at each mount or unmount in its namespace, so a job's connections, one for each
// worker and side, parse the table once while it stays as it was.
struct MountTableCache {
  // Guards all the fields below. TsGetMTab holds it from the namespace check until the list is
  // copied out.
  std::mutex lock;
  int fd = -1;
  // Inode of the mount namespace in which fd was opened, or 0 if it could not be read. A different
  // value means that fd shows another namespace's table.
  ino_t ns = 0;
  // True while mounts holds the result of the last successful read through fd. False forces a new
  // read whatever poll says.
  bool bParsed = false;
  CVelList<TsMountEntry> mounts;
};

MountTableCache& TheMountTable() {
  // Never destroyed: a worker may still look mounts up while the process ends.
  static MountTableCache* const p = [] {
    // A child forked while another thread reads the table would find the lock held forever.
    ::pthread_atfork([] { TheMountTable().lock.lock(); }, [] { TheMountTable().lock.unlock(); },
                     [] { TheMountTable().lock.unlock(); });
    // The handlers above run at a fork and not here, so their calls of TheMountTable do not enter
    // this initializer again.
    return new MountTableCache;
  }();
  return *p;
}

bool ReadWholeFd(int fd, CVelStringA& sText) {
  // The descriptor stays open between calls and stands at the end after the last read, so it has
  // to be rewound first.
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  std::string s;
  char buf[16384];
  for (ssize_t n; (n = VelRetryOnEintr([&] { return ::read(fd, buf, sizeof buf); })) != 0;) {
    // The sign is tested first, since a negative n cast to size_t would become huge. The bound is
    // tested before the append: 16770000 bytes held and 16384 more make 16786384, above 16777216,
    // so the read fails and sText stays untouched.
    if (n < 0 || s.size() + static_cast<size_t>(n) > kMountInfoMax) return false;
    s.append(buf, static_cast<size_t>(n));
  }
  sText = CVelStringA(s.data(), static_cast<int>(s.size()));
  return true;
}

}  // namespace

void TsOpenFileSlot::Reset() {
  m_hFile.Close();
  m_nPosn = 0;
  m_sPath.Empty();
  m_nMode = 0;
}

// Brings the object back to the unconnected state. The held descriptors are plain numbers that
// nothing else would close. The emptied m_sMountLookedUpFor can match no root, as GetServerPath
// gives at least "/", so the next root is looked up anew.
void UnixFileSys::Init() {
  ReleaseHeld();
  m_bHoldFolders = false;
  m_bTreatAsFat = false;
  m_sMountLookedUpFor.Empty();
  m_pMonitor.reset();
  for (auto& slot : m_slots) slot.Reset();
  TsFileSys::Init();
}

// The answers about times follow m_bTreatAsFat and m_bCanSetTimes, which GetPropRootDir sets, so
// they hold for the current root only after it has run. The others are fixed, and a number not
// listed gives false.
bool UnixFileSys::GetBool(int nProp) {
  switch (nProp) {
    case kTsPropLocal:
    case kTsPropRandomAccess:
    case 28:
    case 29:
    case kTsPropFreeSpace:
    case 31:
    case kTsPropMoveFolder:
    case kTsPropMonitor:
    case 100:
    case 101:
    case 102:
    case 109: return true;
    case kTsPropFatTimes: return m_bTreatAsFat;
    case kTsPropMoveKeepsTime: return m_bCanSetTimes && !m_bTreatAsFat;
    case kTsPropSetModTime:
    case kTsPropFolderTimes: return m_bCanSetTimes;
    default: return false;
  }
}

// Only the status text varies: it is what ConnectFS or GetPropRootDir last stored. A number not
// listed gives an empty text.
CVelString UnixFileSys::GetText(int nProp) {
  switch (nProp) {
    case kTsTextDisplayName: return u"This Computer";
    case kTsTextUrlPrefix: return u"file://";
    case kTsTextBadNameChars: return u"*<>:|";
    case kTsTextStatus: return m_sServerInfo;
    default: return CVelString();
  }
}

// There is one entry, this computer itself, and it is added behind whatever the list already
// holds. The connection, the progress and the error text play no part.
bool UnixFileSys::ListServers(const TsConnectInfo&, CVelList<TsServerInfo>& servers, ICopyProgress*, CVelString&) {
  TsServerInfo info;
  info.m_sDisplayName = TsGetComputerName();
  info.m_sComment = TsGetComputerName();
  servers.AddTail(info);
  VelTrace(u"UnixFileSys::ListServersLocal: ret OK: One Server\n");
  return true;
}

bool UnixFileSys::ConnectFS(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"UnixFileSys::ConnectFS: sUrl=%s\n", TsMaskUrlPassword(conn.m_sUrl).GetString());
  // Must come before the connection data is stored, so that nothing of an earlier connection, such
  // as held folders or open slots, is used with the new root.
  Init();
  m_pProgress = pProgress;
  m_conn = conn;
  CVelString sRest;
  if (!RfRemovePrefixNoCase(conn.m_sUrl, u"file://", sRest)) {
    Fail(sErr, eErr, u"Not Unix File System URL: " + TsMaskUrlPassword(conn.m_sUrl));
    VelTrace(u"--UnixFileSys::ConnectFS: err=%s\n", sErr.GetString());
    return false;
  }
  m_sServer = u"file://";
  m_nRouteKind = kTsRouteLocal;
  if (sRest.IsEmpty() || sRest == u"/") {
    m_sServerInfo = u"This Computer";
    m_bConnected = true;
    VelTrace(u"UnixFileSys::ConnectFS: connected to My Computer root: ret OK\n");
    return true;
  }
  // Whether the folder exists is not asked here: connecting succeeds, and the first operation
  // reports a missing folder.
  m_sRootDir = sRest;
  if (m_conn.m_bFatLike && !m_bTreatAsFat) {
    if (m_pProgress) m_pProgress->cbFsLog(2, u"Treat as FAT file system: " + GetServerPath(CVelString()));
    m_bTreatAsFat = true;
  }
  m_bConnected = true;
  GetPropRootDir();
  VelTrace(u"UnixFileSys::ConnectFS: ret OK\n");
  return true;
}

bool UnixFileSys::SetRootDir(const CVelString& sRootDir, VelTErr&, CVelString&) {
  // Held folders are keyed by their path below the root. Kept over the change, "/a" would lead to
  // the old root's folder of that name.
  ReleaseHeld();  // they lie below the old root
  m_sRootDir = sRootDir;
  // A job sets the root it connected to again: its mount is the one looked up then.
  if (GetServerPath(CVelString()) != m_sMountLookedUpFor) GetPropRootDir();
  VelTrace(u"UnixFileSys::SetRootDir: ret OK\n");
  return true;
}

bool UnixFileSys::GetPropRootDir() {
  CVelString sDevice, sMount, sType, sErr;
  // Noted before the lookup, so that SetRootDir with the same root does not repeat a lookup, even
  // one that failed.
  m_sMountLookedUpFor = GetServerPath(CVelString());
  // A failed lookup is only traced and the result stays true: the status text and the FAT flag
  // then keep what they had, and the connection works without them.
  if (!GetMountPoint(m_sMountLookedUpFor, sDevice, sMount, sType, sErr)) {
    VelTrace(u"UnixFileSys::GetPropRootDir: failed find mount point: err=%s\n", sErr.GetString());
  } else {
    VelTrace(u"UnixFileSys::GetPropRootDir: mount point for new root is %s\n", sMount.GetString());
    CVelString sUpper = sType;
    sUpper.MakeUpper();
    // For example "/dev/sda1" and "ext4" become "/dev/sda1 EXT4".
    m_sServerInfo = sDevice + u" " + sUpper;
    // This method raises the flag but does not lower it; Init does that at the next connect.
    if (IsFatType(sType)) m_bTreatAsFat = true;
  }
  if (m_conn.m_bFatLike) m_bTreatAsFat = true;
  m_bCanSetTimes = true;
  return true;
}

// Works on the text of the path against the mount table, so the path need not exist, and a link in
// it is not followed to the mount it leads to.
bool UnixFileSys::GetMountPoint(const CVelString& sPath, CVelString& sDevice, CVelString& sMountPoint,
                                CVelString& sFsType, CVelString& sErr) {
  if (sPath.IsEmpty()) {
    sErr = u"Path empty";
    return false;
  }
  if (sPath[0] != u'/') {
    sErr = u"Path is not absolute";
    return false;
  }
  CVelList<TsMountEntry> mounts;
  if (!TsGetMTab(mounts, sErr)) return false;
  // Points into mounts, so the texts have to be copied out before that list goes away.
  const TsMountEntry* pBest = FindMount(mounts, sPath);
  if (!pBest) {
    sErr = u"no matching mount point";
    return false;
  }
  sMountPoint = TsFromNativePath(pBest->m_sMountPoint);
  sDevice = RfUtf8ToUnicodeStr(pBest->m_sDevice);
  sFsType = RfUtf8ToUnicodeStr(pBest->m_sFsType);
  return true;
}

// Of the mounts that hold the path, the one with the longest mount point wins: for /mnt/data/x,
// "/" counts 1, "/mnt" 4 and "/mnt/data" 9. The result points into the given list and is good as
// long as that list is. Null means that none matched.
const TsMountEntry* UnixFileSys::FindMount(const CVelList<TsMountEntry>& mounts, const CVelString& sPath) {
  const TsMountEntry* pBest = nullptr;
  int nBest = -1;
  for (VelPosition pos = mounts.GetHeadPosition(); pos;) {
    const TsMountEntry& e = mounts.GetNext(pos);
    CVelString sMount = TsFromNativePath(e.m_sMountPoint);
    while (sMount.GetLength() > 1 && sMount[sMount.GetLength() - 1] == u'/') sMount.Truncate(sMount.GetLength() - 1);
    // An empty mount point would turn into the prefix "/" below and match every absolute path.
    if (sMount.IsEmpty()) continue;
    // Whole components: /mnt/data holds /mnt/data and /mnt/data/x, not /mnt/data2.
    bool bMatch = sMount == u"/" || sPath == sMount || RfStartsWith(sPath, (sMount + u"/").GetString());
    if (bMatch && sMount.GetLength() > nBest) {
      pBest = &e;
      nBest = sMount.GetLength();
    }
  }
  return pBest;
}

bool UnixFileSys::TsGetMTab(CVelList<TsMountEntry>& list, CVelString& sErr) {
  VelTrace(u"UnixFileSys::GetMTab: started\n");
  MountTableCache& c = TheMountTable();
  std::lock_guard<std::mutex> hold(c.lock);
  // A process that has moved to another mount namespace reads that one's table.
  struct stat st {};
  // Where the namespace cannot be read both sides compare as 0, and the open file goes on being
  // used.
  const ino_t ns = ::stat("/proc/self/ns/mnt", &st) == 0 ? st.st_ino : 0;
  if (c.fd >= 0 && ns != c.ns) {
    ::close(c.fd);
    c.fd = -1;
  }
  if (c.fd < 0) {
    // Freshly opened, the file has not been read yet, so bParsed goes to false with it and the
    // poll below is skipped.
    c.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    c.ns = ns;
    c.bParsed = false;
  }
  // With a timeout of 0 poll does not wait. Its result is 0 only when no mount has changed, so the
  // kept list still holds; a change or a failing poll both lead to a new read.
  pollfd changed{c.fd, POLLPRI, 0};
  if (c.bParsed && c.fd >= 0 && ::poll(&changed, 1, 0) == 0) {
    list = c.mounts;
    VelTrace(u"UnixFileSys::GetMTab: ret OK, as last read\n");
    return true;
  }
  // Cleared before the read because the poll above may already have used up the kernel's mark. If
  // the read or the parsing fails now, the next call must not take an old or half-filled list for
  // the current one.
  c.bParsed = false;
  c.mounts.RemoveAll();
  CVelStringA sText;
  if (c.fd < 0 || !ReadWholeFd(c.fd, sText)) {
    VelTErr eErr;
    // Not a regular file: its size reads as 0, so the reader is given a generous bound.
    if (!TsReadFileIntoString(u"/proc/self/mountinfo", kMountInfoMax, sText, eErr, sErr)) return false;
    // This way fills the caller's list directly and leaves bParsed false, so the next call tries
    // the kept file again.
    if (!ParseMountInfo(sText, list, sErr)) return false;
  } else {
    if (!ParseMountInfo(sText, c.mounts, sErr)) return false;
    c.bParsed = true;
    // Copied while the lock is held, so the caller's list does not change when another thread
    // refreshes the table.
    list = c.mounts;
  }
  VelTrace(u"UnixFileSys::GetMTab: ret OK\n");
  return true;
}

bool UnixFileSys::ParseMountInfo(const CVelStringA& sText, CVelList<TsMountEntry>& list, CVelString& sErr) {
  // "36 35 98:0 /root /mnt/point rw,noatime master:1 - ext3 /dev/root rw": the mount
  // point is field 5, type and source follow the "-"; blanks inside are "\040".
  auto unescape = [](const CVelStringA& s) {
    CVelStringA out;
    for (int i = 0; i < s.GetLength(); ++i) {
      // "\040" gives 0*64 + 4*8 + 0 = 32, a blank. A first digit of at most 3 keeps octal values
      // within one byte, as "\377" is 255. A backslash without three characters behind it stays as
      // it is.
      if (s[i] == '\\' && i + 3 < s.GetLength() && s[i + 1] >= '0' && s[i + 1] <= '3') {
        out.AppendChar(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
        // Skips the three digits; the loop's own step takes the backslash.
        i += 3;
      } else {
        out.AppendChar(s[i]);
      }
    }
    return out;
  };
  int iLine = 0;
  for (;;) {
    CVelStringA sLine = sText.Tokenize("\n", iLine);
    // A negative position means that no line was left, so sLine holds nothing to parse. The fields
    // below end in the same way.
    if (iLine < 0) break;
    std::vector<CVelStringA> fields;
    int iField = 0;
    for (;;) {
      CVelStringA sField = sLine.Tokenize(" ", iField);
      if (iField < 0) break;
      fields.push_back(sField);
    }
    // The first six fields are fixed, and any number of optional ones may follow before the "-".
    // In the example above "master:1" is at 6 and "-" at 7, so the type is at 8 and the source at
    // 9. Without optional fields the "-" is at 6 itself.
    size_t iDash = 6;
    while (iDash < fields.size() && !(fields[iDash] == "-")) ++iDash;
    // If no "-" is found, iDash ends at the field count and the line is skipped. One odd line does
    // not spoil the rest of the table.
    if (fields.size() < 5 || iDash + 2 >= fields.size()) continue;
    TsMountEntry e;
    e.m_sNumbers = fields[2];
    e.m_sRoot = unescape(fields[3]);
    e.m_sMountPoint = unescape(fields[4]);
    e.m_sFsType = unescape(fields[iDash + 1]);
    e.m_sDevice = unescape(fields[iDash + 2]);
    list.AddTail(e);
  }
  // New entries go behind those already in the list, so this tells an empty result only for a list
  // that came in empty.
  if (list.IsEmpty()) {
    sErr = u"failed to gather mounts information";
    return false;
  }
  return true;
}

// The root of the whole computer may come back empty from the base class. System calls need "/"
// for it, and GetMountPoint refuses an empty path.
CVelString UnixFileSys::GetServerPath(const CVelString& sPath) {
  CVelString s = TsFileSys::GetServerPath(sPath);
  return s.IsEmpty() ? CVelString(u"/") : s;
}

// Turns a path below the root into a full one, looking at each name on the way with lstat. A
// missing name is no failure: the rest is added unseen, and the caller's own operation reports it.
// With Use::Write a link as the last name is refused; the other uses leave it to the caller. If
// pLast is given, it receives the result of the last lstat made.
bool UnixFileSys::Resolve(const CVelString& sPath, Use eUse, CVelString& sFull, VelTErr& eErr, CVelString& sErr,
                          LastStat* pLast) {
  if (!TsCheckPathComponents(sPath, eErr, sErr)) return false;
  if (!sPath.IsEmpty() && sPath[0] != u'/') return Fail(sErr, eErr, u"bad path " + sPath + u": it is not absolute");
  CVelString sRoot = m_sRootDir;
  while (!sRoot.IsEmpty() && sRoot[sRoot.GetLength() - 1] == u'/') sRoot.Truncate(sRoot.GetLength() - 1);
  // Without a root nothing can be left, so links on the way are followed as the system would.
  const bool bGuardLinks = !sRoot.IsEmpty();
  std::vector<CVelString> comps;
  int iPos = 0;
  for (;;) {
    CVelString sComp = sPath.Tokenize(u"/", iPos);
    if (iPos < 0) break;
    comps.push_back(sComp);
  }
  CVelString sCur = sRoot;
  bool bWalking = true;
  for (size_t i = 0; i < comps.size(); ++i) {
    CVelString sName = comps[i];
    // Below a missing name there is nothing to look at, so the remaining names are only joined on.
    if (!bWalking) {
      sCur += u"/" + sName;
      continue;
    }
    const bool bLast = i + 1 == comps.size();
    // Only the folders on the way can lead elsewhere: the last name needs a look of its own
    // only to be refused as a link, to be found under another spelling, or to answer for
    // the whole path.
    if (bLast && eUse != Use::Write && !pLast && !MayHaveAlike(sName)) {
      sCur += u"/" + sName;
      continue;
    }
    struct stat st;
    int nErr = Lstat(sCur + u"/" + sName, st);
    CVelString sAlike;
    // The name as given comes first, and the folder is searched only if that is missing. From here
    // on the path carries the spelling found on disk.
    if (nErr == ENOENT && FindAlikeEntry(sCur, sName, sAlike)) {
      sName = sAlike;
      nErr = Lstat(sCur + u"/" + sName, st);
    }
    sCur += u"/" + sName;
    // Set again for each name, so it ends with the last name or with the first one that failed.
    // Below a plain file that is ENOTDIR, which InfoOfFull counts as not found too.
    if (pLast) {
      // A missing component answers for the whole path as its lstat would.
      pLast->bHave = true;
      pLast->nErr = nErr;
      if (nErr == 0) pLast->st = st;
    }
    if (nErr != 0) {
      bWalking = false;  // the operation itself reports what is missing
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // With the root /srv/a and the path /x/f, a link at x could lead out of /srv/a, so the whole
      // path is refused whatever the link points at.
      if (!bLast && bGuardLinks) return Fail(sErr, eErr, u"path leads through a link: " + sCur);
      if (bLast && eUse == Use::Write) return Fail(sErr, eErr, u"cannot write through a link: " + sCur);
    }
  }
  // For the root itself the loop makes no step and pLast stays untouched; InfoOfFull then makes
  // its own lstat unless bHave is set.
  sFull = sCur.IsEmpty() ? CVelString(u"/") : sCur;
  return true;
}

// Fills info from a stat result, either the one in pLast or a new lstat of sFull. An absent item
// returns true with bNotFound set, so callers have to test both. info must come in cleared, as the
// mode and the nanoseconds are set only in some cases.
bool UnixFileSys::InfoOfFull(const CVelString& sFull, TsFileInfo& info, bool& bNotFound, VelTErr& eErr,
                             CVelString& sErr, const LastStat* pLast) {
  bNotFound = false;
  struct stat st;
  int nErr = 0;
  if (pLast && pLast->bHave) {
    nErr = pLast->nErr;
    st = pLast->st;
  } else {
    nErr = Lstat(sFull, st);
  }
  if (nErr == ENOENT || nErr == ENOTDIR) {  // a file where a folder of the path would be
    bNotFound = true;
    VelTrace(u"UnixFileSys::GetInfo: ret Not Found\n");
    return true;
  }
  if (nErr != 0) return SysFail(sErr, eErr, nErr, u"cannot lstat file %s: %s", sFull);
  if (S_ISLNK(st.st_mode)) {
    struct stat stTarget;
    if (::stat(TsToNativePath(sFull).GetString(), &stTarget) == 0) {
      // A link is marked as such and takes the folder bit from what it points at, while its time
      // below is the link's own.
      info.m_dwAttr = VelAttr_ReparsePoint | (S_ISDIR(stTarget.st_mode) ? VelAttr_Directory : VelAttr_Normal);
    } else if (errno == ENOENT) {
      // Still the link the scan saw, its own time kept: a move of the folder it points at
      // leaves it dangling, and it is to be replaced as it stands.
      info.m_dwAttr = VelAttr_ReparsePoint | VelAttr_Normal;
      VelTrace(u"UnixFileSys::GetInfo: link to non-exitent: assume link to file\n");
    } else {
      return SysFail(sErr, eErr, errno, u"cannot stat link %s: %s", sFull);
    }
  } else if (S_ISDIR(st.st_mode)) {
    info.m_dwAttr = VelAttr_Directory;
  } else if (S_ISREG(st.st_mode)) {
    info.m_dwAttr = VelAttr_Normal;
  } else if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    info.m_dwAttr = VelAttr_Device;
  } else {
    // A type that is none of the above is treated as if nothing were there, so that a listing
    // passes over it instead of failing.
    bNotFound = true;
    VelTrace(u"UnixFileSys::GetInfo: return Not Found: not file or folder: type %d: %s\n",
             static_cast<int>(st.st_mode & S_IFMT), sFull.GetString());
    return true;
  }
  // This platform has no system attribute: an item's owner (root included) makes none.
  info.m_n64Size = (info.m_dwAttr & (VelAttr_ReparsePoint | VelAttr_Directory)) ? 0 : st.st_size;
  // stat gives no creation time, so the modification time serves as both.
  info.m_nModTime = info.m_nCreTime = st.st_mtime;
  // Keeps the set-id and sticky bits as well as the permissions. A link's own mode is left out.
  if (!S_ISLNK(st.st_mode)) info.m_nMode = static_cast<int32_t>(st.st_mode & 07777);
  // FAT-like times are converted and carry no nanoseconds. SetTime applies the opposite conversion
  // when it writes.
  if (m_bTreatAsFat)
    info.m_nModTime = info.m_nCreTime = FileTimeToUnixTimeAdj(info.m_nModTime);
  else
    info.m_nModTimeNs = static_cast<int32_t>(st.st_mtim.tv_nsec);
  VelTrace(u"UnixFileSys::GetInfo: ret Found\n");
  return true;
}

UnixFileSys::Place::~Place() {
  // A descriptor that was borrowed from m_held belongs to that list, and closing it here would
  // break the next use of the held folder.
  if (bOwned && fd >= 0) ::close(fd);
}

void UnixFileSys::Place::SetName(const CVelString& s) {
  sName = s;
  sNative = TsToNativePath(s);
}

// Whether OpenPlace can serve the path: it takes the last name as given and does not search for
// another spelling. "/a/notes.txt" fits; "/a/" has no last name, "notes.txt" has no slash, and
// "/a/Kit" may exist under another spelling, so these go through Resolve.
bool UnixFileSys::PlaceFits(const CVelString& sPath) {
  const int iSlash = sPath.ReverseFind(u'/');
  return iSlash >= 0 && iSlash + 1 < sPath.GetLength() && !MayHaveAlike(sPath.Mid(iSlash + 1));
}

// A Place that borrowed one of these descriptors must not be used after this call.
void UnixFileSys::ReleaseHeld() {
  for (HeldFolder& h : m_held) ::close(h.fd);
  m_held.clear();
}

// An open descriptor follows its folder through a rename and outlives its deletion, so a held
// entry would go on serving the old path. Call this before a path that may be a folder is moved or
// deleted.
void UnixFileSys::ForgetHeldAt(const CVelString& sPath) {
  if (m_held.empty()) return;
  CVelString sRel = sPath;
  while (!sRel.IsEmpty() && sRel[sRel.GetLength() - 1] == u'/') sRel.Truncate(sRel.GetLength() - 1);
  // For "/a/b" this drops "/a/b" and "/a/b/c" but keeps "/a/bc". The path "/" is trimmed to empty,
  // and then every held folder goes.
  const CVelString sBelow = sRel + u"/";
  for (auto it = m_held.begin(); it != m_held.end();) {
    if (it->sRel == sRel || RfStartsWith(it->sRel, sBelow.GetString())) {
      ::close(it->fd);
      it = m_held.erase(it);
    } else {
      ++it;
    }
  }
}

void UnixFileSys::HoldFolders(bool bHold) {
  m_bHoldFolders = bHold;
  if (!bHold) ReleaseHeld();
}

// Opens the folder that holds the last name of sPath. If a folder on the way cannot be opened the
// result is still true, with the errno in place.nMissing and no descriptor, so nMissing must be
// tested before place.fd is used. Only refused paths and an unopenable root return false.
bool UnixFileSys::OpenPlace(const CVelString& sPath, Place& place, VelTErr& eErr, CVelString& sErr) {
  if (!TsCheckPathComponents(sPath, eErr, sErr)) return false;
  if (sPath.IsEmpty() || sPath[0] != u'/') return Fail(sErr, eErr, u"bad path " + sPath + u": it is not absolute");
  const int iSlash = sPath.ReverseFind(u'/');
  // "/a/b/f" has its last slash at 4: the name is "f" and the folder "/a/b". For "/f" the folder
  // is empty, which means the root.
  place.SetName(sPath.Mid(iSlash + 1));
  const CVelString sRel = sPath.Left(iSlash);
  if (m_bHoldFolders) {
    for (HeldFolder& h : m_held) {
      if (h.sRel != sRel) continue;
      // A running count instead of a time: it gives the order of use that picks the entry to drop
      // when the list is full.
      h.nLastUse = ++m_nUses;
      // Borrowed: bOwned is left alone, so the Place does not close it. A hit skips the walk and
      // its link checks, which is why the methods that move or delete folders drop their entries
      // first.
      place.fd = h.fd;
      place.sFolder = h.sFull;
      return true;
    }
  }
  CVelString sRoot = m_sRootDir;
  while (!sRoot.IsEmpty() && sRoot[sRoot.GetLength() - 1] == u'/') sRoot.Truncate(sRoot.GetLength() - 1);
  // Without a root (the whole computer) links on the way are followed, as Resolve does.
  const int nNoFollow = sRoot.IsEmpty() ? 0 : O_NOFOLLOW;
  const CVelString sTop = sRoot.IsEmpty() ? CVelString(u"/") : sRoot;
  CVelHandle hCur;
  // O_PATH is enough as a base for the *at calls and needs no read permission on the folder. The
  // root itself is opened without O_NOFOLLOW, so it may be a link.
  hCur.Reset(::open(TsToNativePath(sTop).GetString(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!hCur.IsValid()) return SysFail(sErr, eErr, errno, u"cannot open folder %s: %s", sTop);
  CVelString sCur = sRoot;
  int iPos = 0;
  for (;;) {
    CVelString sName = sRel.Tokenize(u"/", iPos);
    if (iPos < 0) break;
    // Takes sName by reference, so the second call below tries the spelling found meanwhile.
    auto openIn = [&] {
      return ::openat(hCur.Get(), TsToNativePath(sName).GetString(), O_PATH | O_DIRECTORY | O_CLOEXEC | nNoFollow);
    };
    int fd = openIn();
    int nErr = fd < 0 ? errno : 0;
    CVelString sAlike;
    if (nErr == ENOENT && FindAlikeEntry(sCur, sName, sAlike)) {
      sName = sAlike;
      fd = openIn();
      nErr = fd < 0 ? errno : 0;
    }
    // A link opened with O_NOFOLLOW and O_DIRECTORY fails with the same ENOTDIR as a plain file.
    // The extra look tells them apart: a link is refused, a file counts as a missing folder.
    if ((nErr == ENOTDIR || nErr == ELOOP) && nNoFollow) {
      struct stat st;
      if (::fstatat(hCur.Get(), TsToNativePath(sName).GetString(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        return Fail(sErr, eErr, u"path leads through a link: " + sCur + u"/" + sName);
    }
    sCur += u"/" + sName;
    if (nErr != 0) {
      // As a walk of the path would: the operation on the entry reports what is missing.
      place.nMissing = nErr;
      // The full path as it was asked for, for messages and for Full(), since the walk did not
      // reach the end.
      place.sFolder = sRoot + sRel;
      return true;
    }
    hCur.Reset(fd);
  }
  place.sFolder = sCur.IsEmpty() ? CVelString(u"/") : sCur;
  place.fd = hCur.Get();
  // The descriptor now belongs to the Place or to m_held, so hCur must let go of it or it would be
  // closed on return.
  hCur.m_h = -1;
  if (!m_bHoldFolders) {
    place.bOwned = true;
    return true;
  }
  // Makes room by closing the folder that has gone unused longest, so the number of open
  // descriptors stays bounded.
  if (m_held.size() >= kHeldFolders) {
    auto oldest = std::min_element(m_held.begin(), m_held.end(),
                                   [](const HeldFolder& a, const HeldFolder& b) { return a.nLastUse < b.nLastUse; });
    ::close(oldest->fd);
    m_held.erase(oldest);
  }
  // The list owns the descriptor from here on, and the Place returned only borrows it.
  m_held.push_back(HeldFolder{sRel, place.sFolder, place.fd, ++m_nUses});
  return true;
}

// Both ways fill last, so that InfoOfFull needs no second look at the disk. Names that PlaceFits
// turns down go through the walk, which also finds other spellings.
bool UnixFileSys::GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr) {
  info.Clear();
  bNotFound = false;
  LastStat last;
  if (!PlaceFits(sPath)) {
    CVelString sFull;
    return Resolve(sPath, Use::Read, sFull, eErr, sErr, &last) && InfoOfFull(sFull, info, bNotFound, eErr, sErr, &last);
  }
  Place place;
  if (!OpenPlace(sPath, place, eErr, sErr)) return false;
  last.bHave = true;
  // A missing folder on the way makes the item itself not found, which is a successful answer with
  // bNotFound set.
  last.nErr = place.nMissing;
  if (!place.nMissing && ::fstatat(place.fd, place.sNative.GetString(), &last.st, AT_SYMLINK_NOFOLLOW) != 0)
    last.nErr = errno;
  return InfoOfFull(place.Full(), info, bNotFound, eErr, sErr, &last);
}

bool UnixFileSys::ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) {
  return ListDirOf(sPath, list, false, eErr, sErr);
}

// A listing without side effects: it deletes nothing, logs nothing for the user and reports no
// progress, and gives false where one of these would be needed. The reason for a false is dropped,
// so the caller has to use ListDir to learn it.
bool UnixFileSys::ListDirAhead(const CVelString& sPath, CVelList<TsFileInfo>& list) {
  VelTErr eErr;
  CVelString sErr;
  return ListDirOf(sPath, list, true, eErr, sErr);
}

bool UnixFileSys::OpenToList(const CVelString& sPath, CVelString& sFull, CVelHandle& hDir, VelTErr& eErr,
                             CVelString& sErr) {
  if (!TsCheckPathComponents(sPath, eErr, sErr)) return false;
  CVelString sRoot = m_sRootDir;
  while (!sRoot.IsEmpty() && sRoot[sRoot.GetLength() - 1] == u'/') sRoot.Truncate(sRoot.GetLength() - 1);
  constexpr int nFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC;
  // A path without its leading slash is left to Resolve, which refuses it with a proper message.
  if (!sRoot.IsEmpty() && (sPath.IsEmpty() || sPath[0] == u'/')) {
    // One call that refuses a link anywhere on the way stands for the walk of Resolve, a
    // look at every folder above this one. Where it fails (a link, a name spelt another
    // way, a kernel without it) the walk answers as it always has.
    CVelString sDirect = sRoot;
    int iPos = 0;
    for (;;) {
      const CVelString sComp = sPath.Tokenize(u"/", iPos);
      if (iPos < 0) break;
      sDirect += u"/" + sComp;
    }
    open_how how{};
    how.flags = nFlags;
    // Holds for the whole path, the root's own folders included. A root that is reached through a
    // link therefore fails here each time and takes the walk below.
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, TsToNativePath(sDirect).GetString(), &how, sizeof how);
    if (fd >= 0) {
      hDir.Reset(static_cast<int>(fd));
      sFull = sDirect;
      return true;
    }
  }
  if (!Resolve(sPath, Use::Read, sFull, eErr, sErr)) return false;
  // Resolve lets a link stand as the last name for reading, and this open follows it, so listing a
  // link to a folder lists the folder it points at.
  hDir.Reset(::open(TsToNativePath(sFull).GetString(), nFlags));
  if (!hDir.IsValid()) return SysFail(sErr, eErr, errno, u"cannot open folder %s: %s", sPath);
  return true;
}

// Adds the folder's entries to the list. On failure the list may already hold some of them, so it
// is of use only when the result is true.
bool UnixFileSys::ListDirOf(const CVelString& sPath, CVelList<TsFileInfo>& list, bool bAhead, VelTErr& eErr,
                            CVelString& sErr) {
  CVelString sFull;
  CVelHandle hDir;
  if (!OpenToList(sPath, sFull, hDir, eErr, sErr)) return false;
  VelTrace(u"UnixFileSys::ListDir: sDirA=%S\n", TsToNativePath(sFull).GetString());
  const int fdDir = hDir.Get();
  CVelString sPrefix = sPath;
  TsAddTrailingSlash(sPrefix);
  CVelString sFullPrefix = sFull == u"/" ? CVelString(u"/") : sFull + u"/";
  std::set<std::u16string> composed;
  int nCounter = 1;
  // Read straight into a buffer of our own: a folder's stream would ask for its size first.
  alignas(dirent64) char buf[32768];
  ssize_t nBuf = 0;
  ssize_t nAt = 0;
  for (;;) {
    if (nAt >= nBuf) {
      // The kernel fills the buffer with whole records, so stepping by d_reclen ends exactly at
      // nBuf. 0 means the end of the folder.
      nBuf = ::getdents64(fdDir, buf, sizeof buf);
      nAt = 0;
      if (nBuf == 0) return true;
      if (nBuf < 0) return SysFail(sErr, eErr, errno, u"cannot read folder %s: %s", sPath);
    }
    const auto* pEntry = reinterpret_cast<const dirent64*>(buf + nAt);
    nAt += pEntry->d_reclen;
    CVelString sName = TsFromNativePath(pEntry->d_name);
    // The engine's temporaries are left out of every listing, and only those found abandoned are
    // removed as well. The result of the removal is not looked at, so a failure does not stop the
    // listing.
    if (sName == u"." || sName == u".." || TsIsEngineTempName(sName)) {
      // A killed copy's temporary beside the user's files goes with the next look, the
      // scan's own: a look ahead may be of a folder the scan leaves alone.
      if (TsIsAbandonedSiblingTemp(sName)) {
        if (bAhead) return false;
        ::unlinkat(fdDir, pEntry->d_name, 0);
      }
      continue;
    }
    TsFileInfo info;
    bool bNotFound = false;
    // Looked up in the open folder, not along the whole path again for every entry.
    LastStat last;
    last.bHave = true;
    last.nErr = ::fstatat(fdDir, pEntry->d_name, &last.st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    // Plain files and folders need no path of their own here, only links and failures do.
    const bool bPlain = last.nErr == 0 && (S_ISREG(last.st.st_mode) || S_ISDIR(last.st.st_mode));
    if (!InfoOfFull(bPlain ? sFull : sFullPrefix + sName, info, bNotFound, eErr, sErr, &last)) return false;
    if (bNotFound) continue;  // gone since the folder was read
    info.m_sName = sName;
    // Pipes, sockets and device nodes are dropped from a listing, though GetInfo does report them.
    if (info.m_dwAttr & VelAttr_Device) continue;
    VelTrace(u"UnixFileSys::ListDir: AddInfo: %s\n", info.Dump().GetString());
    if (sName[0] == u'.') info.m_dwAttr |= VelAttr_Hidden;
    // A name no other spelling composes to cannot meet its like.
    CVelString sComposed = MayHaveAlike(sName) ? TsComposeName(sName) : CVelString();
    // insert says false in second when the composed name was there already. The entry is only
    // noted and still listed, so both spellings reach the caller.
    if (!sComposed.IsEmpty() && !composed.insert(std::u16string(sComposed.GetString(), sComposed.GetLength())).second) {
      if (bAhead) return false;  // the log line is the scan's thread's to write
      CVelString sNote;
      sNote.Format(u"Two names in folder %s compose alike: %s", GetURLForDisplay(sPath).GetString(),
                   RfEscapeForDisplay(sName).GetString());
      VelTrace(u"UnixFileSys::ListDir: %s\n", sNote.GetString());
      FsLog(2, sNote);
    }
    if (sFull == u"/" && sName == u"Users") {
      // Shown near the top under a name of their own, and only in the computer's root: "Users"
      // goes to the head, "Volumes" right behind the entry that is the head at that moment.
      info.m_sDisplayName = u"~Users";
      list.AddHead(info);
    } else if (sFull == u"/" && sName == u"Volumes") {
      info.m_sDisplayName = u"~Disks";
      list.InsertAfter(list.GetHeadPosition(), info);
    } else {
      list.AddTail(info);
    }
    // Called after each listed entry, so the tenth reports 10 * 64 = 640. A false from it is the
    // user's stop, and the listing ends as a failure.
    if (!bAhead && m_pProgress && !ProgressCombo(m_pProgress, false, static_cast<int64_t>(nCounter) * 64, eErr, sErr)) {
      VelTrace(u"UnixFileSys::ListDir: UserStop err=%s\n", sErr.GetString());
      return false;
    }
    ++nCounter;
  }
}

bool UnixFileSys::GetFreeDiskSpace(const CVelString&, int64_t& nAvailable, int64_t& nFree, int64_t& nTotal,
                                   VelTErr& eErr, CVelString& sErr) {
  struct statvfs st;
  if (::statvfs(TsToNativePath(m_sRootDir).GetString(), &st) != 0)
    return SysFail(sErr, eErr, errno, u"cannot get free space: ");
  // f_bavail is what ordinary users may still fill, f_bfree also counts blocks reserved for root.
  // All are counted in f_frsize units and widened to 64 bits before the multiplication: 1000 units
  // of 4096 make 4096000 bytes.
  nAvailable = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
  nFree = static_cast<int64_t>(st.f_bfree) * static_cast<int64_t>(st.f_frsize);
  nTotal = static_cast<int64_t>(st.f_blocks) * static_cast<int64_t>(st.f_frsize);
  return true;
}

// --- moves, deletions, folders, links --------------------------------------------------------

bool UnixFileSys::MoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  // Done before the rename, whatever its outcome: if it fails, the folders are merely opened again
  // at the next use.
  ForgetHeldAt(sSrc);
  ForgetHeldAt(sDst);
  CVelString sFullSrc, sFullDst;
  if (!ResolveMove(sSrc, sDst, sFullSrc, sFullDst, eErr, sErr)) return false;
  VelTrace(u"UnixFileSys::MoveFile: %s -> %s\n", sFullSrc.GetString(), sFullDst.GetString());
  return TsMoveFile(sFullSrc, sFullDst, eErr, sErr);
}

bool UnixFileSys::MoveFileNoReplace(const CVelString& sSrc, const CVelString& sDst, bool& bTaken, VelTErr& eErr,
                                    CVelString& sErr) {
  ForgetHeldAt(sSrc);
  const int iSrc = sSrc.ReverseFind(u'/'), iDst = sDst.ReverseFind(u'/');
  // A rename within one folder (a copy's temporary onto its file) in the open folder.
  if (PlaceFits(sSrc) && PlaceFits(sDst) && iSrc == iDst && sSrc.Left(iSrc) == sDst.Left(iDst)) {
    Place place;
    // OpenPlace checks only the path it is given, so the destination needs its own check.
    if (!TsCheckPathComponents(sDst, eErr, sErr) || !OpenPlace(sSrc, place, eErr, sErr)) return false;
    if (place.nMissing) return SysFail(sErr, eErr, place.nMissing, u"cannot move file: ");
    return TsMoveFileNoReplaceAt(place.fd, place.sNative, place.fd, TsToNativePath(sDst.Mid(iDst + 1)), bTaken, eErr,
                                 sErr);
  }
  CVelString sFullSrc, sFullDst;
  return ResolveMove(sSrc, sDst, sFullSrc, sFullDst, eErr, sErr) &&
         TsMoveFileNoReplace(sFullSrc, sFullDst, bTaken, eErr, sErr);
}

bool UnixFileSys::LinkOrCopyFile(const CVelString& sPath, const CVelString& sLink, bool& bTaken, bool& bUnsupported,
                                 VelTErr& eErr, CVelString& sErr) {
  // Stays false: a failure comes back as the result or in bTaken.
  bUnsupported = false;
  CVelString sFullSrc, sFullDst;
  return ResolveMove(sPath, sLink, sFullSrc, sFullDst, eErr, sErr) &&
         TsLinkOrCopyFile(sFullSrc, sFullDst, bTaken, eErr, sErr);
}

bool UnixFileSys::ExchangeFiles(const CVelString& sA, const CVelString& sB, bool& bUnsupported, VelTErr& eErr,
                                CVelString& sErr) {
  // After the exchange each path names the other item, so a folder held under either one would be
  // the wrong one.
  ForgetHeldAt(sA);
  ForgetHeldAt(sB);
  CVelString sFullA, sFullB;
  return ResolveMove(sA, sB, sFullA, sFullB, eErr, sErr) && TsExchangeFiles(sFullA, sFullB, bUnsupported, eErr, sErr);
}

// Both paths are resolved for reading, so a link as the last name is no obstacle: a rename acts on
// the link itself.
bool UnixFileSys::ResolveMove(const CVelString& sSrc, const CVelString& sDst, CVelString& sFullSrc,
                              CVelString& sFullDst, VelTErr& eErr, CVelString& sErr) {
  if (!Resolve(sSrc, Use::Read, sFullSrc, eErr, sErr)) return false;
  // A rename within one folder (a copy's temporary onto its file): the folders on the way
  // were checked for the source just now.
  const int iSrc = sSrc.ReverseFind(u'/'), iDst = sDst.ReverseFind(u'/'), iFull = sFullSrc.ReverseFind(u'/');
  const CVelString sDstName = sDst.Mid(iDst + 1);
  if (iSrc > 0 && iSrc == iDst && iFull > 0 && !sDstName.IsEmpty() && !MayHaveAlike(sDstName) &&
      sSrc.Left(iSrc) == sDst.Left(iDst)) {
    if (!TsCheckPathComponents(sDst, eErr, sErr)) return false;
    // With sFullSrc "/srv/a/t1" and the new name "f" this gives "/srv/a/f". It takes over the
    // source folder's spelling as found on disk.
    sFullDst = sFullSrc.Left(iFull + 1) + sDstName;
  } else if (!Resolve(sDst, Use::Read, sFullDst, eErr, sErr)) {
    return false;
  }
  return true;
}

bool UnixFileSys::MoveFolder(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  return MoveFile(sSrc, sDst, eErr, sErr);
}

bool UnixFileSys::MoveFileFromLocal(const CVelString& sLocalSrc, const CVelString& sDst, VelTErr& eErr,
                                    CVelString& sErr) {
  CVelString sFullDst;
  return Resolve(sDst, Use::Write, sFullDst, eErr, sErr) && TsMoveFile(sLocalSrc, sFullDst, eErr, sErr);
}

bool UnixFileSys::DeleteFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  // Tells a caller that the failure meant "nothing there". It is cleared at the start so that it
  // speaks for this call alone, even if Resolve fails.
  m_bLastDeleteFoundNothing = false;
  CVelString sFull;
  if (!Resolve(sPath, Use::Read, sFull, eErr, sErr)) return false;
  if (::unlink(TsToNativePath(sFull).GetString()) == 0) return true;
  int nErr = errno;
  if (nErr == ENOENT) {
    m_bLastDeleteFoundNothing = true;
    VelTrace(u"UnixFileSys::DeleteFile: not found\n");
  }
  return SysFail(sErr, eErr, nErr, u"cannot delete file %s: %s", sFull);
}

bool UnixFileSys::DeleteLink(const CVelString& sPath, bool, VelTErr& eErr, CVelString& sErr) {
  // Without a root, folders may have been opened and held through this link.
  ForgetHeldAt(sPath);
  CVelString sFull;
  return Resolve(sPath, Use::Read, sFull, eErr, sErr) && TsDeleteFile(sFull, eErr, sErr);
}

bool UnixFileSys::MakeFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  CVelString sFull;
  return Resolve(sPath, Use::Write, sFull, eErr, sErr) && TsMkDir(sFull, eErr, sErr);
}

bool UnixFileSys::DeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  // A folder made later at the same path would otherwise be missed, as the held descriptor still
  // means the deleted one.
  ForgetHeldAt(sPath);
  CVelString sFull;
  return Resolve(sPath, Use::Read, sFull, eErr, sErr) && TsDeleteFolder(sFull, eErr, sErr);
}

bool UnixFileSys::CopyFolderFromLocal(const CVelString& sLocalSrc, const CVelString& sDst, int, VelTErr& eErr,
                                      CVelString& sErr) {
  CVelString sFull;
  if (!Resolve(sDst, Use::Write, sFull, eErr, sErr) || !TsMkDir(sFull, eErr, sErr)) return false;
  // A folder without its attributes is not left behind: it is removed again. The errors of that
  // removal go into variables of their own, so the caller sees why the copy failed.
  if (TsCopyAttr(sLocalSrc, sFull, eErr, sErr)) return true;
  VelTErr eIgnored;
  CVelString sIgnored;
  if (!TsDeleteFolder(sFull, eIgnored, sIgnored))
    VelTrace(u"UnixFileSys::CopyFolderFromLocal: cannot remove again: %s\n", sIgnored.GetString());
  return false;
}

bool UnixFileSys::GetLinkInfo(const CVelString& sPath, CVelString& sTarget, VelTErr& eErr, CVelString& sErr) {
  CVelString sFull;
  if (!Resolve(sPath, Use::Read, sFull, eErr, sErr)) return false;
  char buf[2048];
  ssize_t n = ::readlink(TsToNativePath(sFull).GetString(), buf, sizeof(buf));
  if (n < 0) return SysFail(sErr, eErr, errno, u"cannot read link %s: %s", sFull);
  // readlink puts no zero at the end, so the length has to come from n.
  sTarget = TsFromNativePath(CVelStringA(buf, static_cast<int>(n)));
  return true;
}

bool UnixFileSys::GetLinkTargetInfo(const CVelString& sPath, TsFileInfo& info, VelTErr& eErr, CVelString& sErr) {
  info.Clear();
  CVelString sFull;
  if (!Resolve(sPath, Use::Read, sFull, eErr, sErr)) return false;
  struct stat st;
  // stat follows the link, so info describes the target. A link that points nowhere is a failure
  // here, while GetInfo reports it as a link to a file.
  if (::stat(TsToNativePath(sFull).GetString(), &st) != 0)
    return SysFail(sErr, eErr, errno, u"cannot stat link %s: %s", sFull);
  if (S_ISDIR(st.st_mode))
    info.m_dwAttr = VelAttr_Directory;
  else if (S_ISREG(st.st_mode))
    info.m_dwAttr = VelAttr_Normal;
  else
    return Fail(sErr, eErr, u"link to non-file " + sFull);
  info.m_n64Size = st.st_size;
  info.m_nModTime = info.m_nCreTime = m_bTreatAsFat ? FileTimeToUnixTimeAdj(st.st_mtime) : st.st_mtime;
  return true;
}

bool UnixFileSys::CreateLink(const CVelString& sPath, bool, const CVelString& sTarget, VelTErr& eErr,
                             CVelString& sErr) {
  CVelString sFull;
  if (!Resolve(sPath, Use::Write, sFull, eErr, sErr)) return false;
  // Trimmed because LinkStaysInside adds a slash of its own: "/srv/a/" would become "/srv/a//" and
  // match no target.
  CVelString sRoot = m_sRootDir;
  while (!sRoot.IsEmpty() && sRoot[sRoot.GetLength() - 1] == u'/') sRoot.Truncate(sRoot.GetLength() - 1);
  // The check needs the folder of the link as a path below the root: for a link "/x/l" with the
  // target "../../etc" it sees "/x/../../etc", which climbs out of the root.
  if (!LinkStaysInside(sRoot, TsGetParentPath(sPath), sTarget))
    return Fail(sErr, eErr, u"cannot create link " + sFull + u": its target leaves the folder: " + sTarget);
  if (::symlink(TsToNativePath(sTarget).GetString(), TsToNativePath(sFull).GetString()) != 0)
    return SysFail(sErr, eErr, errno, u"cannot create link %s: %s", sFull);
  return true;
}

// --- times and owner -----------------------------------------------------------------------

bool UnixFileSys::SetTime(const CVelString& sPath, int64_t tMod, const char16_t* szErrFormat, VelTErr& eErr,
                          CVelString& sErr) {
  // 0 stands for an unknown time and counts as done, so this method cannot set the very first
  // second of 1970.
  if (tMod == 0) {
    VelTrace(u"UnixFileSys::SetFileModTime: nothing to set\n");
    return true;
  }
  CVelString sFull;
  if (!Resolve(sPath, Use::Read, sFull, eErr, sErr)) return false;
  // The counterpart of the conversion in InfoOfFull, so that a time set here reads back in the
  // same terms.
  if (m_bTreatAsFat) tMod = UnixTimeToFileTimeAdj(tMod);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(tMod);
  // Whole seconds, and the access time gets the same value as the modification time.
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // A link gets the time itself, not its target. That matches InfoOfFull, which reports a link's
  // own time.
  if (::utimensat(AT_FDCWD, TsToNativePath(sFull).GetString(), times, AT_SYMLINK_NOFOLLOW) != 0)
    return SysFail(sErr, eErr, errno, szErrFormat, sFull);
  return true;
}

bool UnixFileSys::SetFileModTime(const CVelString& sPath, int64_t tMod, int64_t, VelTErr& eErr, CVelString& sErr) {
  return SetTime(sPath, tMod, u"cannot set file mod time: %s: %s", eErr, sErr);
}

bool UnixFileSys::SetFolderModTime(const CVelString& sPath, int64_t tMod, int64_t, VelTErr& eErr, CVelString& sErr) {
  return SetTime(sPath, tMod, u"cannot set folder mod time: %s: %s", eErr, sErr);
}

bool UnixFileSys::SetFileOwner(const CVelString& sPath, const CVelString& sOwner, VelTErr& eErr, CVelString& sErr) {
  if (sOwner.IsEmpty()) return Fail(sErr, eErr, u"empty sOwnerUserID");
  CVelString sFull;
  if (!Resolve(sPath, Use::Read, sFull, eErr, sErr)) return false;
  // getpwnam gives null both for an unknown user and for a failed lookup, and sets errno only for
  // the latter. Cleared here, a 0 afterwards means unknown and is reported as ENOENT.
  errno = 0;
  const passwd* pUser = ::getpwnam(RfUnicodeToUtf8(sOwner).GetString());
  if (!pUser) return SysFail(sErr, eErr, errno ? errno : ENOENT, u"invalid user: ");
  // A group of -1 leaves the group as it is, and lchown changes a link itself instead of its
  // target.
  if (::lchown(TsToNativePath(sFull).GetString(), pUser->pw_uid, static_cast<gid_t>(-1)) != 0)
    return SysFail(sErr, eErr, errno, u"cannot set owner: ");
  VelTrace(u"UnixFileSys::SetFileOwner: ret OK\n");
  return true;
}

bool UnixFileSys::SetItemMode(const CVelString& sPath, int nMode, VelTErr& eErr, CVelString& sErr) {
  CVelString sFull;
  // Resolved for writing because chmod follows links: a link as the last name is refused, so the
  // mode does not land on its target.
  if (!Resolve(sPath, Use::Write, sFull, eErr, sErr)) return false;
  // Only the plain permissions are set: 04755 becomes 0755.
  if (::chmod(TsToNativePath(sFull).GetString(), static_cast<mode_t>(nMode & 0777)) != 0)
    return SysFail(sErr, eErr, errno, u"cannot set permissions of %s: %s", sFull);
  return true;
}

// --- copies ----------------------------------------------------------------------------------

bool UnixFileSys::CopyFileInternal(const CVelString& sSrc, const CVelString& sDst, int64_t& nCopied, VelTErr& eErr,
                                   CVelString& sErr) {
  VelTrace(u"UnixFileSys::CopyFileInternal: %s -> %s\n", sSrc.GetString(), sDst.GetString());
  return TsCopyFile(sSrc, sDst, true, m_pProgress, &nCopied, eErr, sErr);
}

bool UnixFileSys::DownloadFile(const CVelString& sPath, const CVelString& sLocalDst, int64_t& nSize, VelTErr& eErr,
                               CVelString& sErr) {
  TsFileToReadEmptyAndWarn(m_ftr_src);
  CVelString sFull;
  return Resolve(sPath, Use::Read, sFull, eErr, sErr) && CopyFileInternal(sFull, sLocalDst, nSize, eErr, sErr);
}

bool UnixFileSys::UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  // The copy below opens the source by its path, so a source that is already open or has a shadow
  // path is refused.
  if (src.IsOpen() || !src.m_sShadowPath.IsEmpty()) return Fail(sErr, eErr, u"no locked files in UNIX");
  CVelString sFull;
  int64_t nCopied = 0;
  return Resolve(sDst, Use::Write, sFull, eErr, sErr) && CopyFileInternal(src.m_sFilePath, sFull, nCopied, eErr, sErr);
}

bool UnixFileSys::OpenSourceToCopy(const CVelString& sPath, CVelHandle& h, VelTErr& eErr, CVelString& sErr) {
  // True with h left as it was: the caller has to look at h and, if it is not open, read the file
  // by its path.
  if (!PlaceFits(sPath)) return true;
  Place place;
  if (!OpenPlace(sPath, place, eErr, sErr)) return false;
  if (place.nMissing) return SysFail(sErr, eErr, place.nMissing, u"cannot open file %s for read: %s", place.Full());
  // A pipe put where the file was would hold the open until someone wrote to it.
  const int fd = ::openat(place.fd, place.sNative.GetString(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SysFail(sErr, eErr, errno, u"cannot open file %s for read: %s", place.Full());
  struct stat st {};
  // Judged on the open descriptor, so it speaks of the very file that will be read. A folder gives
  // EISDIR, and a pipe, socket or device EINVAL.
  const int nErr = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
  if (nErr != 0) {
    ::close(fd);
    return SysFail(sErr, eErr, nErr, u"cannot open file %s for read: %s", place.Full());
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Until here each failure has to close fd by hand; from now on h owns it.
  h.Reset(fd);
  h.m_sFilePath = place.Full();
  return true;
}

// Makes a record from a stat the caller already has, without touching the disk. Anything but a
// regular file gives false and leaves info as it was.
bool UnixFileSys::InfoOfStat(const struct stat& st, TsFileInfo& info) {
  if (!S_ISREG(st.st_mode)) return false;
  info.Clear();
  LastStat last;
  last.bHave = true;
  last.st = st;
  bool bNotFound = false;
  VelTErr eIgnored;
  CVelString sIgnored;
  // A plain file's record needs no path.
  return InfoOfFull(CVelString(), info, bNotFound, eIgnored, sIgnored, &last) && !bNotFound;
}

bool UnixFileSys::CopyFileFromLocal(TsFileToRead& src, const CVelString& sDst, int64_t& nCopied, VelTErr& eErr,
                                    CVelString& sErr) {
  // A private temporary with a plain name is written in the open folder. With any other name it
  // goes by its full path, and a copy that is no temporary goes through CopyFileInternal.
  if (src.m_bToPrivateTemp && PlaceFits(sDst)) {
    Place place;
    if (!OpenPlace(sDst, place, eErr, sErr)) return false;
    if (place.nMissing) return SysFail(sErr, eErr, place.nMissing, u"cannot create file %s: %s", place.Full());
    VelTrace(u"UnixFileSys::CopyFileFromLocal: %s -> %s\n", src.m_sFilePath.GetString(), place.Full().GetString());
    // -1 says that the source is not open yet; its path goes along in either case.
    return TsCopyFileAt(src.m_hFile.IsValid() ? src.m_hFile.Get() : -1, src.m_sFilePath, place.fd, place.sNative,
                        place.Full(), m_pProgress, &nCopied, eErr, sErr, src.m_pCopyStats);
  }
  CVelString sFull;
  // A private temporary is made anew and never through what stands at its name.
  if (!Resolve(sDst, src.m_bToPrivateTemp ? Use::Create : Use::Write, sFull, eErr, sErr)) return false;
  if (!src.m_bToPrivateTemp) return CopyFileInternal(src.m_sFilePath, sFull, nCopied, eErr, sErr);
  VelTrace(u"UnixFileSys::CopyFileFromLocal: %s -> %s\n", src.m_sFilePath.GetString(), sFull.GetString());
  return TsCopyFile(src.m_sFilePath, sFull, true, m_pProgress, &nCopied, eErr, sErr, true);
}

bool UnixFileSys::CopyFileFs(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  CVelString sFullSrc, sFullDst;
  int64_t nCopied = 0;
  // The source may be a link, but a link at the destination is refused, since the copy would be
  // written to what it points at.
  return Resolve(sSrc, Use::Read, sFullSrc, eErr, sErr) && Resolve(sDst, Use::Write, sFullDst, eErr, sErr) &&
         CopyFileInternal(sFullSrc, sFullDst, nCopied, eErr, sErr);
}

// --- open files ------------------------------------------------------------------------------

TsOpenFileSlot* UnixFileSys::Slot(int nDescr, const char* szOp, VelTErr& eErr, CVelString& sErr) {
  // Checks the index only, not whether a file is open in the slot. The pointer leads into m_slots
  // and is not to be freed.
  if (nDescr >= 0 && nDescr < kSlots) return &m_slots[nDescr];
  Fail(sErr, eErr, CVelString(szOp) + u" bad descriptor index");
  return nullptr;
}

bool UnixFileSys::OpenLockedFile(const CVelString& sPath, int nDescr, VelTErr& eErr, CVelString& sErr) {
  CVelString sFull;
  if (!Resolve(sPath, Use::Read, sFull, eErr, sErr)) return false;
  VelTrace(u"UnixFileSys::OpenLockedFile: sLocPath=%s\n", sFull.GetString());
  TsFileToReadEmptyAndWarn(m_ftr_src);
  m_ftr_src.m_sFilePath = sFull;
  if (!TsOpenLocalFileForReadShared(sFull, m_ftr_src.m_hFile, eErr, sErr)) return false;
  if (!TsGetFileSizeByHandle(m_ftr_src.m_hFile, &m_ftr_src.m_nFileSize, eErr, sErr)) return false;
  // A number outside the slots is no error here: the file then stays open in m_ftr_src, and
  // CloseFile with a negative number closes it.
  if (nDescr >= 0 && nDescr < kSlots) {
    TsOpenFileSlot& slot = m_slots[nDescr];
    slot.Reset();
    slot.m_hFile.Attach(m_ftr_src.m_hFile.m_h);
    // The slot has taken the descriptor over. Left in m_ftr_src as well, it would be closed twice.
    m_ftr_src.m_hFile.m_h = -1;
    slot.m_hFile.m_sFilePath = sFull;
    slot.m_sPath = sPath;
    VelTrace(u"UnixFileSys::OpenLockedFile: send handle to nDescr=%d\n", nDescr);
  }
  VelTrace(u"UnixFileSys::OpenLockedFile: ret OK\n");
  return true;
}

bool UnixFileSys::OpenFile(int nDescr, const CVelString& sPath, int nMode, VelTErr& eErr, CVelString& sErr) {
  TsOpenFileSlot* pSlot = Slot(nDescr, "OpenFile", eErr, sErr);
  if (!pSlot) return false;
  // The two lowest bits say how the file is accessed, all the others what happens if it exists or
  // is missing.
  const int nAccess = nMode & 3;
  const int nDisp = nMode & ~3;
  CVelString sFull;
  if (!Resolve(sPath, nAccess == kTsOpenRead ? Use::Read : Use::Write, sFull, eErr, sErr)) return false;
  VelTrace(u"UnixFileSys::OpenFile: nDescr=%d sFullPath=%s nRWmode=%X nOpDisp=%X\n", nDescr, sFull.GetString(), nAccess,
           nDisp);
  int nFlags = nAccess == kTsOpenRead ? O_RDONLY : nAccess == kTsOpenWrite ? O_WRONLY : O_RDWR;
  if (nDisp == kTsOpenCreateNew) nFlags |= O_CREAT | O_EXCL;
  if (nDisp == kTsOpenAlways) nFlags |= O_CREAT;
  if (nDisp == kTsOpenTruncate) nFlags |= O_TRUNC;
  if (nDisp == kTsOpenCreateAlways) nFlags |= O_CREAT | O_TRUNC;
  // Resolve has refused a link for writing already; with this flag the open itself refuses one as
  // well.
  if (nAccess != kTsOpenRead) nFlags |= O_NOFOLLOW;
  nFlags |= O_CLOEXEC;
  if (pSlot->IsOpen()) {
    VelTrace(u"UnixFileSys::OpenFile: CLOSE PREV FILE!!! %s\n", pSlot->m_sPath.GetString());
    // Closed before the new open, so if that one fails the slot is left empty and not with the old
    // file.
    pSlot->Reset();
  }
  const CVelStringA sNative = TsToNativePath(sFull);
  // 0644 counts only when the call creates the file, and the process's umask is taken off it.
  int fd = ::open(sNative.GetString(), nFlags, 0644);
  // Denied access gets one attempt at repair and one more open, for plain reading or plain writing
  // but not for both at once.
  if (fd < 0 && errno == EACCES && nAccess != kTsOpenReadWrite) {
    VelTrace(u"UnixFileSys::OpenFile fixing permission\n");
    VelTErr eFix;
    CVelString sFix;
    bool bFixed = nAccess == kTsOpenRead ? TsMakeReadable(sFull, eFix, sFix) : TsFixFilePermissions(sFull);
    if (!bFixed) {
      // Names EACCES outright, as the repair may have changed errno since.
      SysFail(sErr, eErr, EACCES, u"cannot open file %s: %s", sFull);
      sErr += u"; fixing permissions: " + sFix;
      return false;
    }
    fd = ::open(sNative.GetString(), nFlags, 0644);
  }
  if (fd < 0) return SysFail(sErr, eErr, errno, u"cannot open file %s: %s", sFull);
  pSlot->m_hFile.Attach(fd);
  pSlot->m_hFile.m_sFilePath = sFull;
  pSlot->m_sPath = sPath;
  pSlot->m_nPosn = 0;
  pSlot->m_nMode = nAccess;
  VelTrace(u"UnixFileSys::OpenFile: ret OK\n");
  return true;
}

// A negative number means the file that OpenLockedFile left in m_ftr_src. A slot that is not open
// counts as closed already.
bool UnixFileSys::CloseFile(int nDescr, VelTErr& eErr, CVelString& sErr) {
  if (nDescr < 0) {
    m_ftr_src.Close();
    VelTrace(u"UnixFileSys::CloseFile: m_ftr_src: ret OK\n");
    return true;
  }
  TsOpenFileSlot* pSlot = Slot(nDescr, "CloseFile", eErr, sErr);
  if (!pSlot) return false;
  if (!pSlot->IsOpen()) return true;
  VelTrace(u"UnixFileSys::CloseFile: nDescr=%d m_hFile.m_h=%x\n", nDescr, pSlot->m_hFile.Get());
  const CVelString sPath = pSlot->m_sPath;
  const int nMode = pSlot->m_nMode;
  const int fd = pSlot->m_hFile.m_h;
  // Given up before close: Linux frees the descriptor even when close reports an error, and a
  // second close could hit a file opened in the meantime.
  pSlot->m_hFile.m_h = -1;
  pSlot->m_nPosn = 0;
  if (::close(fd) != 0) return SysFail(sErr, eErr, errno, u"cannot close file %s: %s", sPath);
  // The owner is set after the close, and only for files opened for writing. SetFileOwner resolves
  // the path itself, so it gets the path below the root.
  if (!m_sOwnerUserID.IsEmpty() && (nMode == kTsOpenWrite || nMode == kTsOpenReadWrite) &&
      !SetFileOwner(sPath, m_sOwnerUserID, eErr, sErr))
    return false;
  VelTrace(u"UnixFileSys::CloseFile: ret OK\n");
  return true;
}

bool UnixFileSys::GetFilePosn(int nDescr, int64_t& nPosn, VelTErr& eErr, CVelString& sErr) {
  TsOpenFileSlot* pSlot = Slot(nDescr, "GetFilePosn", eErr, sErr);
  if (!pSlot) return false;
  // A count kept by this class, with no system call. It follows the file as long as all access
  // goes through SetFilePosn, ReadBuf and WriteBuf.
  nPosn = pSlot->m_nPosn;
  return true;
}

bool UnixFileSys::SetFilePosn(int nDescr, int64_t nPosn, VelTErr& eErr, CVelString& sErr) {
  TsOpenFileSlot* pSlot = Slot(nDescr, "SetFilePosn", eErr, sErr);
  if (!pSlot) return false;
  if (::lseek(pSlot->m_hFile.Get(), nPosn, SEEK_SET) < 0)
    return SysFail(sErr, eErr, errno, u"Cannot set file position: ");
  // Taken over only once lseek has succeeded, so a refused position leaves the count as it was.
  pSlot->m_nPosn = nPosn;
  return true;
}

bool UnixFileSys::SetFileLength(int nDescr, int64_t nLength, VelTErr& eErr, CVelString& sErr) {
  TsOpenFileSlot* pSlot = Slot(nDescr, "SetFileLength", eErr, sErr);
  if (!pSlot) return false;
  // Does not move the position. A longer file reads as zeros in the new part.
  if (::ftruncate(pSlot->m_hFile.Get(), nLength) != 0) return SysFail(sErr, eErr, errno, u"Cannot set length of: ");
  return true;
}

bool UnixFileSys::ReadBuf(int nDescr, void* pBuf, uint32_t nLen, uint32_t& nRead, VelTErr& eErr, CVelString& sErr) {
  TsOpenFileSlot* pSlot = Slot(nDescr, "ReadBuf", eErr, sErr);
  if (!pSlot) return false;
  ssize_t n;
  do {
    // One read, repeated only if a signal broke it off. nRead may be below nLen, and 0 means the
    // end of the file.
    n = ::read(pSlot->m_hFile.Get(), pBuf, nLen);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return SysFail(sErr, eErr, errno, u"Error reading file %s: %s", pSlot->m_sPath);
  nRead = static_cast<uint32_t>(n);
  pSlot->m_nPosn += n;
  return true;
}

bool UnixFileSys::ReadBufCrc(int nDescr, CVelStringA& sCrc, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                             CVelString& sErr) {
  // Checked before the buffer is made, so a bad index does not cost an allocation of nLen bytes.
  if (!Slot(nDescr, "ReadBufCrc", eErr, sErr)) return false;
  std::vector<uint8_t> buf(nLen);
  if (!ReadBuf(nDescr, buf.data(), nLen, nRead, eErr, sErr)) return false;
  // The value is the MD5 in hex of the bytes actually read: if 4096 are asked for and 100 come, it
  // covers those 100.
  sCrc = VelMd5HexA(buf.data(), nRead);
  VelTrace(u"UnixFileSys::ReadBufCrc: sCRC=%S dwRead=%d\n", sCrc.GetString(), static_cast<int>(nRead));
  return true;
}

bool UnixFileSys::WriteBuf(int nDescr, const void* pBuf, uint32_t nLen, VelTErr& eErr, CVelString& sErr) {
  TsOpenFileSlot* pSlot = Slot(nDescr, "WriteBuf", eErr, sErr);
  if (!pSlot) return false;
  const auto* p = static_cast<const uint8_t*>(pBuf);
  uint32_t nDone = 0;
  while (nDone < nLen) {
    // write may take less than it is given: of 10000 bytes perhaps 6000, and the next round passes
    // the other 4000.
    ssize_t n = ::write(pSlot->m_hFile.Get(), p + nDone, nLen - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysFail(sErr, eErr, errno, u"Cannot write local file '%s': %s", pSlot->m_sPath);
    // A write that takes nothing would repeat forever, so it ends as a failure, with the position
    // moved by what was written before.
    if (n == 0) {
      pSlot->m_nPosn += nDone;
      eErr = VelTErr_General;
      sErr.Format(u"written less than requested for file %s: %d != %d", pSlot->m_sPath.GetString(),
                  static_cast<int>(nLen), static_cast<int>(nDone));
      return false;
    }
    nDone += static_cast<uint32_t>(n);
  }
  pSlot->m_nPosn += nLen;
  return true;
}

bool UnixFileSys::StartMonitoring(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  CVelString sFull;
  if (!Resolve(sPath, Use::Read, sFull, eErr, sErr)) return false;
  auto monitor = std::make_unique<TsInotifyMonitor>();
  CVelString sRel = sPath;
  while (!sRel.IsEmpty() && sRel[sRel.GetLength() - 1] == u'/') sRel.Truncate(sRel.GetLength() - 1);
  if (!monitor->Start(sFull, sRel, eErr, sErr)) return false;
  // The new monitor replaces the old one only after it has started, so a failed start leaves an
  // earlier watch running.
  m_pMonitor = std::move(monitor);
  return true;
}

bool UnixFileSys::GetChangedItems(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr) {
  if (!m_pMonitor) {
    eErr = VelTErr_General;
    sErr = u"no folder is being watched";
    return false;
  }
  return m_pMonitor->Poll(changes, eErr, sErr);
}

bool UnixFileSys::StopMonitoring(VelTErr&, CVelString&) {
  m_pMonitor.reset();
  return true;
}

}  // namespace ts
