/*
 * Holds the cloud items as a tree linked both ways: each record names its parent and its children,
 * and the two directions are written by separate calls. SetAt stores a record and derives its path
 * from the parent, so parents go in before children; LinkChild then makes it reachable from above.
 * GetIdFromPath walks down the child lists, GetPathFromId climbs the parent ids. Items with the
 * loading state, own transactions, and quota have a lock each, and no method here holds two of
 * them together. A load runs from BeginLoading to EndLoading, which wakes the threads in
 * WaitWhileLoading.
 */
#include "engine/fs/OrvaneFileList.h"

#include <chrono>

#include "engine/base/VelTrace.h"
#include "engine/io/CLogFile.h"

namespace ts {

OrvaneFileList g_OrvaneFileList;

namespace {

// The steady clock does not follow changes of the system time, so transaction ages cannot jump or
// turn negative.
int64_t OrvaneSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void OrvaneListLog(const char16_t* szFormat, const CVelString& s) {
  CVelString sLine;
  sLine.Format(szFormat, s.GetString());
  // The finished line is passed as an argument, not as the format, because a "%" in an item name
  // or id would otherwise be read as a format field.
  VelTrace(u"%s", sLine.GetString());
  g_LogFile.WriteLine(sLine);
}

}  // namespace

// The copy constructor and Lookup both rely on this list of members. A field added to the class
// needs a line here too, or copies silently lose it.
OrvaneFileInfo& OrvaneFileInfo::operator=(const OrvaneFileInfo& o) {
  if (this == &o) return *this;
  m_sName = o.m_sName;
  m_dwAttr = o.m_dwAttr;
  m_n64Size = o.m_n64Size;
  m_nModTime = o.m_nModTime;
  m_nCreTime = o.m_nCreTime;
  m_sFullPath = o.m_sFullPath;
  m_listParent = o.m_listParent;
  m_listChild = o.m_listChild;
  m_bRoot = o.m_bRoot;
  m_sOldPath = o.m_sOldPath;
  m_listOwnOps = o.m_listOwnOps;
  return *this;
}

// Takes off a single mark. If the same operation was recorded twice, HasOwnOp stays true until the
// second one is removed as well.
void OrvaneFileInfo::RemoveOwnOp(int nOp) {
  VelPosition pos = m_listOwnOps.Find(nOp);
  if (pos) m_listOwnOps.RemoveAt(pos);
}

// A name such as "a/b" would be split into two components by GetIdFromPath and never match its
// item. The loop runs over the counted length, so a NUL inside the name is found too.
bool OrvaneIsNameUsable(const CVelString& sName) {
  if (sName.IsEmpty() || sName == u"." || sName == u"..") return false;
  for (int i = 0; i < sName.GetLength(); ++i)
    if (sName[i] == u'/' || sName[i] == 0) return false;
  return true;
}

OrvaneFileList::OrvaneFileList() : m_eErr(VelTErr_None) {}

int64_t OrvaneFileList::NowMs() const { return m_pfnNowMs ? m_pfnNowMs() : OrvaneSteadyMs(); }

bool OrvaneFileList::IsEmpty() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_map.IsEmpty();
}

int OrvaneFileList::GetCount() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_map.GetCount();
}

bool OrvaneFileList::SetAt(const CVelString& sId, const OrvaneFileInfo& value, CVelString& sErr) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (sId.IsEmpty()) {
    sErr = u"empty item id";
    return false;
  }
  CVelString sPath;
  // The root is stored with an empty full path, which makes the path of its child "Docs" come out
  // as "/Docs" by the same rule as deeper levels.
  if (value.m_bRoot) {
    if (!m_map.IsEmpty() || !value.m_listParent.IsEmpty() || !value.m_sName.IsEmpty()) {
      sErr = u"a root must be the first item, without parent and name";
      return false;
    }
  } else {
    if (!OrvaneIsNameUsable(value.m_sName)) {
      sErr = u"unusable item name";
      return false;
    }
    if (value.m_listParent.GetCount() != 1) {
      sErr = u"an item needs exactly one parent";
      return false;
    }
    // The parent must already be stored, so a listing has to be entered from the top down.
    const OrvaneFileInfo* pParent = PLookup(value.m_listParent.GetHead());
    if (!pParent || !pParent->IsFolder()) {
      sErr = u"parent id not found";
      return false;
    }
    // Built before the map is changed, so pParent is no longer needed when the insertion happens.
    // With a parent at "/Docs" and the name "a.txt" this gives "/Docs/a.txt".
    sPath = pParent->m_sFullPath + u"/" + value.m_sName;
  }
  if (value.m_bRoot) m_sRootId = sId;
  const VelPosition pos = m_map.SetAt(sId, value);
  // Whatever path the caller left in the value is overwritten; only the derived one is kept.
  m_map.GetValueAt(pos).m_sFullPath = sPath;
  return true;
}

bool OrvaneFileList::Lookup(const CVelString& sId, OrvaneFileInfo& value) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const OrvaneFileInfo* p = PLookup(sId);
  if (!p) return false;
  value = *p;
  return true;
}

// Hands out the live record, so writes through the pointer change the cache at once, and the
// pointer must not be used after the item is removed. Lookup gives a copy instead, which outlives
// the lock.
OrvaneFileInfo* OrvaneFileList::PLookup(const CVelString& sId) {
  auto* pPair = m_map.Lookup(sId);
  return pPair ? &pPair->m_value : nullptr;
}

bool OrvaneFileList::GetRootId(CVelString& sId) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  sId = m_sRootId;
  return !sId.IsEmpty() && PLookup(sId);
}

// Resolves one component per round, starting at the root. Only the empty path names the root
// itself.
bool OrvaneFileList::GetIdFromPath(const CVelString& sFullPath, CVelString& sId) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  sId.Empty();
  if (m_map.IsEmpty()) return false;
  CVelString sCur;
  if (!GetRootId(sCur)) {
    VelTrace(u"OrvaneFileList::GetIdFromPath: no root\n");
    return false;
  }
  if (sFullPath.IsEmpty()) {
    sId = sCur;
    return true;
  }
  CVelString sRest = sFullPath;
  sRest.TrimLeft(u'/');
  // The added slash ends the last component like the others, so Find succeeds in each round.
  // "/ab/c" becomes "ab/c/": the slashes at 2 and 4 give "ab" and "c", and the walk stops when
  // iStart reaches 5.
  sRest += u"/";
  int iStart = 0;
  while (iStart < sRest.GetLength()) {
    const int iSlash = sRest.Find(u'/', iStart);
    const CVelString sName = sRest.Mid(iStart, iSlash - iStart);
    iStart = iSlash + 1;
    const OrvaneFileInfo* pCur = PLookup(sCur);
    if (!pCur) return false;
    CVelString sMatch;
    for (VelPosition pos = pCur->m_listChild.GetHeadPosition(); pos;) {
      const CVelString& sChild = pCur->m_listChild.GetNext(pos);
      const OrvaneFileInfo* pChild = PLookup(sChild);
      // A child id without a record means the tree is inconsistent, so the answer is "cannot tell"
      // rather than "absent". Storing an item before linking it avoids this state.
      if (!pChild) {
        VelTrace(u"OrvaneFileList::GetIdFromPath: ghost of a child %s\n", sChild.GetString());
        return false;
      }
      // Skipping items marked deleted lets a new item of the same name be found while the old
      // record is still in the list.
      if (pChild->m_sName.EqualsNoCase(sName.GetString()) && !pChild->HasOwnOp(kOrvaneOpDeleted)) {
        sMatch = sChild;
        break;
      }
    }
    // The component does not exist: the lookup itself worked, so the result is true, with sId
    // still empty from the start.
    if (sMatch.IsEmpty()) return true;
    sCur = sMatch;
  }
  sId = sCur;
  return true;
}

// Builds the path from the end towards the root, putting each name in front; the root adds
// nothing, so its path is empty. On failure sPath may hold the part built so far.
bool OrvaneFileList::GetPathFromId(const CVelString& sId, CVelString& sPath, CVelString& sErr, bool bUseOldPaths) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  sPath.Empty();
  const OrvaneFileInfo* pCur = PLookup(sId);
  if (!pCur) {
    sErr = u"couldn't retrieve file info for id " + sId;
    OrvaneListLog(u"OrvaneFileList::GetPathFromId: sErr=%s\n", sErr);
    return false;
  }
  // A parent chain that loops would never reach the root.
  for (int nDepth = 0; !pCur->m_listParent.IsEmpty(); ++nDepth) {
    // An old path stands for everything above it too, so the climb ends here. For item "x" in a
    // folder whose old path is "old", the result is "/old/x", whatever the folder is called now.
    if (bUseOldPaths && !pCur->m_sOldPath.IsEmpty()) {
      sPath = u"/" + pCur->m_sOldPath + sPath;
      return true;
    }
    sPath = u"/" + pCur->m_sName + sPath;
    const CVelString sParent = pCur->m_listParent.GetHead();
    pCur = PLookup(sParent);
    if (!pCur || nDepth > 100000) {
      sErr.Format(u"parentid %s not found, current path=%s", sParent.GetString(), sPath.GetString());
      OrvaneListLog(u"OrvaneFileList::GetPathFromId: sErr=%s\n", sErr);
      return false;
    }
  }
  return true;
}

// Removes the children first, then the item, so no record is left without its parent. A failure
// stops the work midway, and the descendants removed until then stay removed.
bool OrvaneFileList::RemoveById(const CVelString& sId, CVelString& sErr) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Works on a copy because each recursive call takes its id out of the live child list, which
  // would disturb a walk over that list.
  OrvaneFileInfo item;
  if (!Lookup(sId, item)) {
    sErr.Format(u"id %s not found", sId.GetString());
    return false;
  }
  if (item.m_bRoot) {
    sErr = u"can't remove root";
    return false;
  }
  for (VelPosition pos = item.m_listChild.GetHeadPosition(); pos;) {
    CVelString sChildErr;
    if (!RemoveById(item.m_listChild.GetNext(pos), sChildErr)) {
      sErr.Format(u"failed to remove '%s': %s", item.m_sFullPath.GetString(), sChildErr.GetString());
      return false;
    }
  }
  const CVelString sParent = item.ParentId();
  // Looked up only after the children are gone, so the pointer is not held across changes to the
  // map.
  OrvaneFileInfo* pParent = PLookup(sParent);
  VelPosition pos = pParent ? pParent->m_listChild.Find(sId) : nullptr;
  // An item that was stored but never linked ends here and stays in the map.
  if (!pos) {
    sErr.Format(u"Asset ID '%s' not found in parent ID '%s'", sId.GetString(), sParent.GetString());
    return false;
  }
  pParent->m_listChild.RemoveAt(pos);
  if (!m_map.RemoveKey(sId)) {
    sErr.Format(u"RemoveKey for '%s' failed", sId.GetString());
    return false;
  }
  return true;
}

bool OrvaneFileList::RenameAssetById(const CVelString& sId, const CVelString& sNewName, CVelString& sErr) {
  if (!sNewName.IsEmpty() && !OrvaneIsNameUsable(sNewName)) {
    sErr.Format(u"New Name '%s' is invalid", sNewName.GetString());
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return RenameLocked(sId, sNewName, sErr);
}

// Full paths are stored in each record, so a rename has to rewrite the whole subtree, parent
// before child. Renaming "/a" to "b" turns its child "/a/x" into "/b/x": the recursive call passes
// an empty name, which keeps "x" and rebuilds only its path.
bool OrvaneFileList::RenameLocked(const CVelString& sId, const CVelString& sNewName, CVelString& sErr) {
  OrvaneFileInfo* pItem = PLookup(sId);
  if (!pItem) {
    sErr.Format(u"id %s not found", sId.GetString());
    return false;
  }
  if (pItem->m_bRoot) {
    sErr = u"can't rename root";
    return false;
  }
  if (pItem->m_listParent.IsEmpty()) {
    sErr.Format(u"Cannot get parent for '%s'", sId.GetString());
    return false;
  }
  const OrvaneFileInfo* pParent = PLookup(pItem->ParentId());
  if (!pParent) {
    sErr.Format(u"Cannot get path for '%s'", pItem->ParentId().GetString());
    return false;
  }
  if (!sNewName.IsEmpty()) pItem->m_sName = sNewName;
  pItem->m_sFullPath = pParent->m_sFullPath + u"/" + pItem->m_sName;
  const CVelList<CVelString> children = pItem->m_listChild;
  const CVelString sPath = pItem->m_sFullPath;
  for (VelPosition pos = children.GetHeadPosition(); pos;) {
    CVelString sChildErr;
    if (!RenameLocked(children.GetNext(pos), CVelString(), sChildErr)) {
      sErr.Format(u"failed to rename child of '%s': %s", sPath.GetString(), sChildErr.GetString());
      return false;
    }
  }
  return true;
}

// Checks that the chain of parents reaches the root by letting GetPathFromId climb it; the path
// itself is thrown away. The item's presence in its parent's child list is not checked.
bool OrvaneFileList::CheckRelationships(const CVelString& sFileId, VelTErr& eErr, CVelString& sErr) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const OrvaneFileInfo* p = sFileId.IsEmpty() ? nullptr : PLookup(sFileId);
  if (!p) {
    eErr = 11;
    sErr = sFileId.IsEmpty() ? u"Empty ID" : u"ID not in the cache";
    OrvaneListLog(u"OrvaneFileList::CheckRelationships: sErr=%s\n", sErr);
    return false;
  }
  if (p->m_bRoot) return true;
  CVelString sPath;
  if (p->m_listParent.IsEmpty() || !GetPathFromId(p->ParentId(), sPath, sErr, false)) {
    eErr = 11;
    if (p->m_listParent.IsEmpty()) sErr = u"item without parent";
    return false;
  }
  return true;
}

// Adding an id twice has no effect. The child's own record is neither checked nor changed, so its
// parent id must be set separately.
bool OrvaneFileList::LinkChild(const CVelString& sParentId, const CVelString& sChildId) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  OrvaneFileInfo* pParent = PLookup(sParentId);
  if (!pParent) return false;
  if (!pParent->m_listChild.Find(sChildId)) pParent->m_listChild.AddTail(sChildId);
  return true;
}

// Does nothing when the parent or the link is missing. The child's record stays in the map and
// still names this parent.
void OrvaneFileList::UnlinkChild(const CVelString& sParentId, const CVelString& sChildId) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  OrvaneFileInfo* pParent = PLookup(sParentId);
  VelPosition pos = pParent ? pParent->m_listChild.Find(sChildId) : nullptr;
  if (pos) pParent->m_listChild.RemoveAt(pos);
}

void OrvaneFileList::RemoveAll() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_map.RemoveAll();
  // The root id goes together with the items, so GetRootId reports no root until SetAt stores a
  // new one. The loading flag and the quota are untouched.
  m_sRootId.Empty();
}

void OrvaneFileList::Reset() {
  // RemoveAll has released the item lock by the time the transaction lock is taken, so the two are
  // never nested here.
  RemoveAll();
  std::lock_guard<std::recursive_mutex> lock(m_csTids);
  m_myTids.RemoveAll();
  m_tLastCleanup = 0;
}

bool OrvaneFileList::AddTransaction(const CVelString& sTid, const CVelString& sAssetId) {
  if (sTid.IsEmpty()) return false;
  std::lock_guard<std::recursive_mutex> lock(m_csTids);
  TsTidInfo info;
  info.tAdded = NowMs();
  info.sId = sAssetId;
  m_myTids.SetAt(sTid, info);
  CleanupOldTids();
  return true;
}

// A match is counted but not consumed, so several notices of one transaction are all recognised
// until the entry expires. The ids are compared only when both are known.
bool OrvaneFileList::IsMyOwnTransaction(const CVelString& sTid, const CVelString& sAssetId) {
  std::lock_guard<std::recursive_mutex> lock(m_csTids);
  CleanupOldTids();
  auto* pPair = m_myTids.Lookup(sTid);
  if (!pPair) return false;
  // A notice about another item than the recorded one is not ours.
  if (!sAssetId.IsEmpty() && !pPair->m_value.sId.IsEmpty() && pPair->m_value.sId != sAssetId) return false;
  ++pPair->m_value.nHits;
  VelTrace(u"OrvaneFileList::IsMyOwnTransaction: tid=%s delay=%lld ms\n", sTid.GetString(),
           static_cast<long long>(NowMs() - pPair->m_value.tAdded));
  return true;
}

int OrvaneFileList::GetTransactionCount() {
  std::lock_guard<std::recursive_mutex> lock(m_csTids);
  return m_myTids.GetCount();
}

void OrvaneFileList::CleanupOldTids() {
  const int64_t tNow = NowMs();
  // Sweeps are at least 900000 ms apart, so an entry can live almost twice that long. After a
  // sweep at 1000000, an entry added at 1000001 is 899999 old at 1900000 and stays; the next sweep
  // comes at 2800000 or later.
  if (tNow - m_tLastCleanup < kTidMaxAgeMs) return;
  m_tLastCleanup = tNow;
  CVelList<CVelString> old;
  for (VelPosition pos = m_myTids.GetStartPosition(); pos;) {
    auto* pPair = m_myTids.GetNext(pos);
    const int64_t nAge = tNow - pPair->m_value.tAdded;
    if (nAge <= kTidMaxAgeMs) continue;
    // No hit in the whole lifetime means the notice never arrived or was not recognised, which is
    // worth a log line.
    if (pPair->m_value.nHits == 0) {
      CVelString sLine;
      sLine.Format(u"Warning: No notification for tid=%s in %lld ms\n", pPair->m_key.GetString(),
                   static_cast<long long>(nAge));
      g_LogFile.WriteLine(sLine);
    }
    // Keys are collected first and removed after the walk, because removing an entry could
    // invalidate the position being walked.
    old.AddTail(pPair->m_key);
  }
  for (VelPosition pos = old.GetHeadPosition(); pos;) m_myTids.RemoveKey(old.GetNext(pos));
}

bool OrvaneFileList::SetQuotaCache(int64_t ulFree, int64_t ulTotal, int64_t ulTimestamp) {
  std::lock_guard<std::mutex> lock(m_csQuota);
  VelTrace(u"OrvaneFileList::SetQuotaCache: free=%lld total=%lld timestamp=%lld\n", static_cast<long long>(ulFree),
           static_cast<long long>(ulTotal), static_cast<long long>(ulTimestamp));
  // An equal timestamp is accepted, so a second reading with the same stamp replaces the first.
  if (ulTimestamp < m_ulQuotaTimestamp) return false;
  if (ulFree != m_ulQuotaFree || ulTotal != m_ulQuotaTotal) {
    CVelString sLine;
    sLine.Format(u"Quota Updated: ulFree=%lld ulTotal=%lld ulTimestamp=%lld\n", static_cast<long long>(ulFree),
                 static_cast<long long>(ulTotal), static_cast<long long>(ulTimestamp));
    g_LogFile.WriteLine(sLine);
  }
  m_ulQuotaFree = ulFree;
  m_ulQuotaTotal = ulTotal;
  m_ulQuotaTimestamp = ulTimestamp;
  return true;
}

bool OrvaneFileList::GetQuotaCache(int64_t& ulFree, int64_t& ulTotal, bool bAnyway) {
  std::lock_guard<std::mutex> lock(m_csQuota);
  // With bAnyway the last figures are returned even after an invalidation; before the first
  // reading they are both -1.
  if (m_ulQuotaTimestamp < 0 && !bAnyway) return false;
  ulFree = m_ulQuotaFree;
  ulTotal = m_ulQuotaTotal;
  return true;
}

void OrvaneFileList::InvalidateQuotaCache() {
  std::lock_guard<std::mutex> lock(m_csQuota);
  // Only the timestamp is reset. The figures remain for bAnyway, and the next reading with a
  // timestamp of 0 or more is accepted, even one older than the reading dropped here.
  m_ulQuotaTimestamp = -1;
}

// Test and set happen under one lock, so of two connections starting together just one becomes the
// loader. Each success must be followed by EndLoading; otherwise later calls are refused and
// waiters run into their time-out.
bool OrvaneFileList::BeginLoading(CVelString& sErr) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_bCacheLoading || !m_map.IsEmpty()) {
    sErr = m_bCacheLoading ? u"the cloud cache is being loaded already" : u"the cloud cache is loaded already";
    return false;
  }
  m_sErr.Empty();
  m_eErr = VelTErr_None;
  m_bCacheLoading = true;
  return true;
}

void OrvaneFileList::EndLoading(VelTErr eErr, const CVelString& sErr) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The reason is stored before the flag is cleared, within the same lock, so a waiter that sees
    // loading ended also sees its result.
    m_eErr = eErr;
    m_sErr = sErr;
    m_bCacheLoading = false;
  }
  // Notified after the lock is released, so a woken thread can take the mutex straight away.
  m_loaded.notify_all();
}

bool OrvaneFileList::IsLoading() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_bCacheLoading;
}

// True says only that no load is running, not that it succeeded; m_eErr and m_sErr tell that. The
// caller must not already hold the mutex: the wait releases one level of it, so EndLoading could
// not get in and the wait would last the full nMs.
bool OrvaneFileList::WaitWhileLoading(int nMs) {
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  return m_loaded.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return !m_bCacheLoading; });
}

}  // namespace ts
