/*
 * Keeps one inotify watch per folder and a map from watch descriptor to relative path, and turns
 * raw events into change records. Start watches the top folder and then its subfolders; Poll
 * drains the queue through ReadEvents, which also adds, renames and drops map entries as folders
 * come and go. Halves of moves are held in a map local to one Poll call, and what is still
 * unpaired at its end is reported as a delete. Events are looked up by descriptor, so the map has
 * to follow each folder move or later paths would be wrong.
 */
#include "engine/fs/TsInotifyMonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "engine/base/VelEintr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"

namespace ts {

namespace {

// IN_ONLYDIR makes the call fail for anything but a folder, and IN_DONT_FOLLOW keeps a link from
// being watched through its target.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

std::string Utf8(const CVelString& s) { return std::string(RfUnicodeToUtf8(s).GetString()); }

// The errno value comes in as an argument, so later calls cannot change it. The error kind is
// forced away from None, so a false return always carries one.
bool MonitorFail(int nErrno, const char16_t* szWhat, VelTErr& eErr, CVelString& sErr) {
  VelFormatErrno(sErr, nErrno, eErr);
  sErr = CVelString(szWhat) + sErr;
  if (eErr == VelTErr_None) eErr = VelTErr_General;
  return false;
}

}  // namespace

bool TsInotifyMonitor::Watch(const std::string& full, const std::string& rel, VelTErr& eErr, CVelString& sErr) {
  const int wd = ::inotify_add_watch(m_fd, full.c_str(), kFolderMask);
  if (wd < 0) return MonitorFail(errno, u"cannot watch a folder: ", eErr, sErr);
  m_wdToRel[wd] = rel;
  return true;
}

void TsInotifyMonitor::WatchTree(const std::string& full, const std::string& rel) {
  VelTErr eErr;
  CVelString sErr;
  // A folder that cannot be watched (gone, unreadable) is left out; its parent still
  // reports what happens to it.
  if (Watch(full, rel, eErr, sErr)) WatchChildren(full, rel);
}

// Subfolder names are gathered first and the directory closed before recursing, so a deep tree
// does not hold one open directory per level.
void TsInotifyMonitor::WatchChildren(const std::string& full, const std::string& rel) {
  DIR* dir = ::opendir(full.c_str());
  if (!dir) return;
  std::vector<std::string> subs;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Without AT_SYMLINK_NOFOLLOW a link to a folder would count as a folder, and a link to a
    // parent could send the recursion round in circles.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) subs.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : subs) WatchTree(full + "/" + name, rel + "/" + name);
}

bool TsInotifyMonitor::Start(const CVelString& sFolderFull, const CVelString& sRelBase, VelTErr& eErr,
                             CVelString& sErr) {
  Stop();
  m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) return MonitorFail(errno, u"cannot start change notices: ", eErr, sErr);
  m_sBaseFull = Utf8(sFolderFull);
  while (m_sBaseFull.size() > 1 && m_sBaseFull.back() == '/') m_sBaseFull.pop_back();
  m_sBaseRel = Utf8(sRelBase);
  while (!m_sBaseRel.empty() && m_sBaseRel.back() == '/') m_sBaseRel.pop_back();
  // The top folder must be watchable, otherwise Start fails; subfolders that cannot be watched are
  // passed over by WatchTree.
  if (!Watch(m_sBaseFull, m_sBaseRel, eErr, sErr)) {
    Stop();
    return false;
  }
  // Listing comes after the watch is set, so a subfolder made in between is either listed here or
  // reported as an event.
  WatchChildren(m_sBaseFull, m_sBaseRel);
  VelTrace(u"TsInotifyMonitor::Start: %s, %d folders\n", sFolderFull.GetString(), static_cast<int>(m_wdToRel.size()));
  return true;
}

void TsInotifyMonitor::Stop() {
  // Closing the descriptor makes the kernel drop all its watches, so they need no removal one by
  // one.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_wdToRel.clear();
}

// A watch follows the folder itself, so descriptors stay valid and just the paths change. For "/a"
// to "/b", "/a/x" becomes "/b/x", while "/ab" stays because its next character is not '/'.
void TsInotifyMonitor::Renamed(const std::string& fromRel, const std::string& toRel) {
  for (auto& [wd, rel] : m_wdToRel) {
    if (rel == fromRel)
      rel = toRel;
    else if (rel.size() > fromRel.size() && rel.compare(0, fromRel.size(), fromRel) == 0 && rel[fromRel.size()] == '/')
      rel = toRel + rel.substr(fromRel.size());
  }
}

void TsInotifyMonitor::Add(CVelList<TsFileChange>& changes, int32_t nKind, const std::string& rel) {
  // A file written in several calls is one change.
  if (nKind == kTsChangeModified && !changes.IsEmpty()) {
    const TsFileChange& last = changes.GetTail();
    if (last.m_nKind == kTsChangeModified && Utf8(last.m_sPath) == rel) return;
  }
  TsFileChange change;
  change.m_sPath = RfUtf8ToUnicodeStr(rel.c_str());
  change.m_nKind = nKind;
  // The time is when the event was read, in whole seconds, not when the change happened.
  change.m_time = CTime(static_cast<int64_t>(std::time(nullptr)));
  changes.AddTail(change);
}

bool TsInotifyMonitor::ReadEvents(CVelList<TsFileChange>& changes, std::map<uint32_t, Pending>& pending, VelTErr& eErr,
                                  CVelString& sErr) {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = VelRetryOnEintr([&] { return ::read(m_fd, buf, sizeof buf); });
    if (n < 0) {
      // The descriptor is non-blocking, so EAGAIN means the queue is empty and is the normal way
      // out.
      if (errno == EAGAIN) return true;
      return MonitorFail(errno, u"reading change notices: ", eErr, sErr);
    }
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      // Records vary in size: ev->len counts the name with its padding, so the offset moves by
      // header plus len.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      // An overflow event belongs to no watch, so it must be handled before the lookup would
      // discard it. Its record has an empty path.
      if (ev->mask & IN_Q_OVERFLOW) {
        Add(changes, kTsChangeOverflow, std::string());
        continue;
      }
      auto it = m_wdToRel.find(ev->wd);
      // The kernel has already removed this watch; dropping the entry keeps a stale path out of
      // the map.
      if (ev->mask & IN_IGNORED) {
        if (it != m_wdToRel.end()) m_wdToRel.erase(it);
        continue;
      }
      // Events queued before a watch was removed can still arrive and are dropped here.
      if (it == m_wdToRel.end()) continue;
      const std::string folderRel = it->second;
      if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The parent reports the folder itself; only the watched top has no parent here.
        if (folderRel == m_sBaseRel) Add(changes, kTsChangeDeleted, folderRel);
        continue;
      }
      // An event without a name concerns the watched folder itself, not something in it.
      if (ev->len == 0) continue;
      const std::string name = ev->name;
      const std::string rel = folderRel + "/" + name;
      const bool bFolder = (ev->mask & IN_ISDIR) != 0;
      if (ev->mask & IN_CREATE) {
        Add(changes, bFolder ? kTsChangeDeepFolder : kTsChangeCreated, rel);
        // The relative base is swapped for the full one: with bases "/srv/d" and "/a", "/a/x"
        // gives "/srv/d/x".
        if (bFolder) WatchTree(m_sBaseFull + rel.substr(m_sBaseRel.size()), rel);
      } else if (ev->mask & IN_DELETE) {
        Add(changes, kTsChangeDeleted, rel);
      } else if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        Add(changes, kTsChangeModified, rel);
      } else if (ev->mask & IN_ATTRIB) {
        Add(changes, kTsChangeMetadata, rel);
      } else if (ev->mask & IN_MOVED_FROM) {
        pending[ev->cookie] = Pending{ev->cookie, rel, bFolder};
      } else if (ev->mask & IN_MOVED_TO) {
        // No stored half with this cookie means the item came from outside the tree, so it is
        // treated as new.
        auto from = pending.find(ev->cookie);
        if (from != pending.end()) {
          Add(changes, kTsChangeMovedFrom, from->second.rel);
          Add(changes, kTsChangeMovedTo, rel);
          if (bFolder) Renamed(from->second.rel, rel);
          pending.erase(from);
        } else {
          Add(changes, bFolder ? kTsChangeDeepFolder : kTsChangeCreated, rel);
          if (bFolder) WatchTree(m_sBaseFull + rel.substr(m_sBaseRel.size()), rel);
        }
      } else {
        Add(changes, kTsChangeUnknown, rel);
      }
    }
  }
}

bool TsInotifyMonitor::Poll(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr) {
  if (m_fd < 0) {
    eErr = VelTErr_General;
    sErr = u"change notices are not started";
    return false;
  }
  // Lives for this call alone, so no half of a move is carried over to the next Poll.
  std::map<uint32_t, Pending> pending;
  if (!ReadEvents(changes, pending, eErr, sErr)) return false;
  if (!pending.empty()) {
    // The other half of a move comes right after its first; give it a moment.
    pollfd pfd{m_fd, POLLIN, 0};
    // Waits at most 20 ms, and just when a half is open. A timeout is no error: the half stays
    // pending and becomes a delete below.
    if (::poll(&pfd, 1, 20) > 0 && !ReadEvents(changes, pending, eErr, sErr)) return false;
  }
  for (const auto& [cookie, from] : pending) {
    // Moved out of the tree: gone from here.
    Add(changes, kTsChangeDeleted, from.rel);
    // Watches would go on reporting from the folder's new place outside the tree, so the whole
    // subtree is removed. "rel" must match exactly or continue with '/', as in Renamed.
    if (from.bFolder) {
      for (auto it = m_wdToRel.begin(); it != m_wdToRel.end();) {
        const std::string& rel = it->second;
        if (rel == from.rel || (rel.size() > from.rel.size() && rel.compare(0, from.rel.size(), from.rel) == 0 &&
                                rel[from.rel.size()] == '/')) {
          ::inotify_rm_watch(m_fd, it->first);
          it = m_wdToRel.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  return true;
}

}  // namespace ts
