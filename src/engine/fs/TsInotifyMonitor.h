#pragma once

// Change notices for a local folder tree on inotify, as TsFileChange records with paths
// relative to the file system's root. Every folder of the tree is watched (links are not
// followed); folders created or moved in are watched as they appear and reported as deep
// changes, since what they held before their watch is unknown. A move inside the tree
// gives MovedFrom then MovedTo (paired by cookie); one out of the tree is a delete, one
// into it a create. A lost queue is one Overflow record: the caller must look at
// everything again.

#include <cstdint>
#include <map>
#include <string>

#include "engine/base/CVelList.h"
#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/fs/TsFileInfo.h"

namespace ts {

enum : int32_t {
  kTsChangeCreated = 0,
  kTsChangeDeleted = 1,
  kTsChangeModified = 2,
  kTsChangeMovedFrom = 3,
  kTsChangeMovedTo = 4,
  kTsChangeDeepFolder = 5,
  kTsChangeInFolder = 6,
  kTsChangeMetadata = 7,
  kTsChangeUnknown = 8,
  kTsChangeOverflow = 9,
};

class TsInotifyMonitor {
 public:
  TsInotifyMonitor() = default;
  ~TsInotifyMonitor() { Stop(); }
  TsInotifyMonitor(const TsInotifyMonitor&) = delete;
  TsInotifyMonitor& operator=(const TsInotifyMonitor&) = delete;

  // sFolderFull: the local folder; sRelBase: its path relative to the root ("" or "/a").
  bool Start(const CVelString& sFolderFull, const CVelString& sRelBase, VelTErr& eErr, CVelString& sErr);
  // Appends what happened since the last call; never waits for new events.
  bool Poll(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr);
  void Stop();
  bool IsRunning() const { return m_fd >= 0; }

 private:
  struct Pending {
    uint32_t cookie;
    std::string rel;
    bool bFolder;
  };
  bool Watch(const std::string& full, const std::string& rel, VelTErr& eErr, CVelString& sErr);
  void WatchTree(const std::string& full, const std::string& rel);
  void WatchChildren(const std::string& full, const std::string& rel);
  void Renamed(const std::string& fromRel, const std::string& toRel);
  void Add(CVelList<TsFileChange>& changes, int32_t nKind, const std::string& rel);
  bool ReadEvents(CVelList<TsFileChange>& changes, std::map<uint32_t, Pending>& pending, VelTErr& eErr,
                  CVelString& sErr);

  int m_fd = -1;
  std::string m_sBaseFull;  // the watched folder, no trailing '/'
  std::string m_sBaseRel;   // its path relative to the root
  std::map<int, std::string> m_wdToRel;
};

}  // namespace ts
