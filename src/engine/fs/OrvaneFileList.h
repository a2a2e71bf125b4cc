#pragma once

// OrvaneFileList: the process-wide cache of the cloud drive's items (g_OrvaneFileList),
// keyed by the service's item id, with each item's parent, children and full path, so
// that engine paths and ids translate without asking the service. Beside it: the ids of
// the transactions this process started (so their notices are known as its own) and the
// last known storage quota.
//
// The item map is guarded by a recursive mutex (every method takes it; GetMutex lets a
// caller hold it across several calls). The root is the first item stored and is never
// removed or renamed. A name the service gives is refused when it is empty, "." or "..",
// or holds "/" or NUL: outside input never becomes a path.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/base/CVelList.h"
#include "engine/base/CVelMap.h"
#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/fs/TsFileInfo.h"

namespace ts {

// Marks of own operations whose notice has not arrived yet.
enum : int { kOrvaneOpWritten = 0, kOrvaneOpDeleted = 1, kOrvaneOpRenamed = 2 };

class OrvaneFileInfo : public TsFileInfo {
 public:
  OrvaneFileInfo() = default;
  // Carries name, attributes, size, both times and the members below; no other field.
  OrvaneFileInfo(const OrvaneFileInfo& o) : TsFileInfo() { *this = o; }
  OrvaneFileInfo& operator=(const OrvaneFileInfo& o);

  // Name, attributes, size and times: what a listing hands out.
  void CopyInfoTo(TsFileInfo& info) const {
    info.m_sName = m_sName;
    info.m_dwAttr = m_dwAttr;
    info.m_n64Size = m_n64Size;
    info.m_nModTime = m_nModTime;
    info.m_nCreTime = m_nCreTime;
  }
  bool HasOwnOp(int nOp) const { return m_listOwnOps.Find(nOp) != nullptr; }
  void RemoveOwnOp(int nOp);
  CVelString ParentId() const { return m_listParent.IsEmpty() ? CVelString() : m_listParent.GetHead(); }

  CVelString m_sFullPath;
  CVelList<CVelString> m_listParent;
  CVelList<CVelString> m_listChild;
  bool m_bRoot = false;
  CVelString m_sOldPath;
  CVelList<int> m_listOwnOps;
};

struct TsTidInfo {
  int64_t tAdded = 0;  // monotonic milliseconds
  CVelString sId;
  int nHits = 0;
};

// Whether a name the service gives may stand in a path.
bool OrvaneIsNameUsable(const CVelString& sName);

class OrvaneFileList {
 public:
  static constexpr int64_t kTidMaxAgeMs = 900000;

  OrvaneFileList();
  OrvaneFileList(const OrvaneFileList&) = delete;
  OrvaneFileList& operator=(const OrvaneFileList&) = delete;

  std::recursive_mutex& GetMutex() { return m_mutex; }

  bool IsEmpty();
  int GetCount();
  // Computes the full path from the parent; false (nothing stored) when the item breaks
  // the cache's rules (empty id, a second root, a bad name, a missing or non-folder
  // parent). Does not link the item into its parent's children.
  bool SetAt(const CVelString& sId, const OrvaneFileInfo& value, CVelString& sErr);
  bool Lookup(const CVelString& sId, OrvaneFileInfo& value);
  OrvaneFileInfo* PLookup(const CVelString& sId);  // the caller holds the mutex
  bool GetRootId(CVelString& sId);
  // False when the cache cannot answer; true with an empty id when the path is absent.
  // Names match without regard to case; items marked deleted are skipped.
  bool GetIdFromPath(const CVelString& sFullPath, CVelString& sId);
  bool GetPathFromId(const CVelString& sId, CVelString& sPath, CVelString& sErr, bool bUseOldPaths);
  bool RemoveById(const CVelString& sId, CVelString& sErr);
  // An empty new name only recomputes the paths of the item and everything below it.
  bool RenameAssetById(const CVelString& sId, const CVelString& sNewName, CVelString& sErr);
  bool CheckRelationships(const CVelString& sFileId, VelTErr& eErr, CVelString& sErr);
  // Appends the child id to the parent's children unless present; false without parent.
  bool LinkChild(const CVelString& sParentId, const CVelString& sChildId);
  void UnlinkChild(const CVelString& sParentId, const CVelString& sChildId);
  void RemoveAll();
  // Items and own transactions.
  void Reset();

  bool AddTransaction(const CVelString& sTid, const CVelString& sAssetId);
  bool IsMyOwnTransaction(const CVelString& sTid, const CVelString& sAssetId);
  int GetTransactionCount();

  // Stores a reading unless the cached one is newer (ulTimestamp below the cached one).
  bool SetQuotaCache(int64_t ulFree, int64_t ulTotal, int64_t ulTimestamp);
  bool GetQuotaCache(int64_t& ulFree, int64_t& ulTotal, bool bAnyway);
  void InvalidateQuotaCache();

  // Loading: set by the loading connection, cleared by the loader, which also stores
  // the reason of a failed load. Waiting connections block in WaitWhileLoading.
  bool BeginLoading(CVelString& sErr);
  void EndLoading(VelTErr eErr, const CVelString& sErr);
  bool IsLoading();
  // Waits up to nMs; true when loading has ended.
  bool WaitWhileLoading(int nMs);
  VelTErr m_eErr;
  CVelString m_sErr;

  // The clock of the transaction ages (monotonic milliseconds); tests replace it.
  int64_t (*m_pfnNowMs)() = nullptr;

 private:
  int64_t NowMs() const;
  void CleanupOldTids();  // m_csTids held
  bool RenameLocked(const CVelString& sId, const CVelString& sNewName, CVelString& sErr);

  CVelMap<CVelString, OrvaneFileInfo> m_map;
  CVelString m_sRootId;
  CVelMap<CVelString, TsTidInfo> m_myTids;
  std::recursive_mutex m_csTids;
  int64_t m_tLastCleanup = 0;
  std::mutex m_csQuota;
  int64_t m_ulQuotaFree = -1;
  int64_t m_ulQuotaTotal = -1;
  int64_t m_ulQuotaTimestamp = -1;
  std::recursive_mutex m_mutex;
  std::condition_variable_any m_loaded;
  bool m_bCacheLoading = false;
};

extern OrvaneFileList g_OrvaneFileList;

}  // namespace ts
