#include "engine/synclib/FolderScan.h"

#include <algorithm>
#include <iterator>

#include "engine/synclib/Analysis.h"

#include "engine/base/VelLocalize.h"
#include "engine/base/VelSpin.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsPath.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/net/VelSocketProxyHttp.h"
#include "engine/synclib/SideConnect.h"
#include "engine/synclib/StateFile.h"
#include "engine/synclib/StateRead.h"

namespace ts {

namespace {

// Every listed item meets several of these: case folding here maps one unit to one unit,
// so a name of another length is never equal and needs no folding at all.
template <size_t N>
bool IsName(const CVelString& sName, const char16_t (&szFixed)[N]) {
  return sName.GetLength() == static_cast<int>(N - 1) && sName.CompareNoCase(szFixed) == 0;
}

bool IsLowerHex32(const CVelString& sName) {
  if (sName.GetLength() < 32) return false;
  for (int i = 0; i < 32; ++i) {
    const char16_t c = sName[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

void Exclude(CSyncJob* pJob, CSyncPairAndAction& d, bool bFolder, const CVelString& sReason) {
  d.m_bExcluded = true;
  d.m_sReason = sReason;
  ++(bFolder ? pJob->m_nExclFolders : pJob->m_nExclFiles);
}

// The item's path as spelled on the side: each component's own spelling, else its name.
CVelString SidePath(const CPairNode* pNode, int nSide) { return TsGetItemPathFs(pNode, nSide); }

void HandleLink(CSyncJob* pJob, TsFileSys* pFs, int nSide, CPairNode* pNode, const CVelString& sItemPath,
                TsFileInfo& info, bool bFolder, std::vector<CPairNode*>& folderQueue) {
  CSyncPairAndAction& d = pNode->GetData();
  CFileState& st = d.New(nSide);
  const int eOption = bFolder ? pJob->Opt().m_eFolderLinks : pJob->Opt().m_eFileLinks;
  if (bFolder) {
    st.m_bFolder = false;
    st.m_Size = CStateSize(0, 0);
    // Its time to the nanosecond, as a link to a file has it, tells it pointed at another
    // folder within the slack.
    if (info.m_nCreTime == info.m_nModTime && info.m_nModTimeNs >= 0 && info.m_nModTimeNs < 1000000000)
      st.m_nModTimeNs = static_cast<uint32_t>(info.m_nModTimeNs);
  }
  st.m_bLink = true;
  CVelString sTarget, sLinkErr;
  VelTErr eErr;
  const bool bResolved = pFs->GetLinkInfo(sItemPath, sTarget, eErr, sLinkErr);
  if (!bResolved) {
    d.m_sReason = u"Cannot resolve link: " + sLinkErr;
    sTarget = u"Unknown: " + sLinkErr;
  }
  const CVelString sShown = pFs->GetResolvedURL(sItemPath) + u" -> " + sTarget;
  if ((eOption != 1 && eOption != 2) || !pFs->GetBool(29)) {
    const CVelString sNote = VelLoadString1(bFolder ? 10520 : 10521, sShown);
    Exclude(pJob, d, bFolder, sNote);
    pJob->fwLog(3, 3420, sNote + u"\n");
    return;
  }
  if (bFolder && eOption == 2) {
    st.m_bFolder = true;
    st.m_bLinkFollowed = true;
    st.m_bLink = false;
    d.m_sReason = u"Drill down to: " + sTarget;
    if (bResolved) pJob->fwLog(3, 3421, u"Folder Link: Drill Down to: " + sShown + u"\n");
    ++pJob->m_nInclFolders;
    folderQueue.push_back(pNode);
    return;
  }
  if (bFolder) {
    if (bResolved) {
      st.m_nLinkMark = TsLinkMark(sTarget);
      d.m_sReason = u"Folder link to: " + sTarget;
    } else {
      d.m_nState = ESS_ANALYZED_ERR;
      pJob->fwLog(1, 3422, d.m_sReason + u"\n");
    }
    return;
  }
  if (eOption == 2) {
    ++pJob->m_nInclFiles;
    CVelString sInfoErr;
    if (!pFs->GetLinkTargetInfo(sItemPath, info, eErr, sInfoErr)) {
      d.m_nState = ESS_ANALYZED_ERR;
      d.m_sReason = u"Cannot get link target info: " + sInfoErr;
      pJob->fwLog(2, 3423, d.m_sReason + u"\n");
      return;
    }
    const CVelString sFs = st.m_sItemNameFs;
    st.SetFile(CStateTime(static_cast<uint32_t>(info.m_nModTime)), static_cast<uint32_t>(info.m_n64Size),
               static_cast<uint32_t>(info.m_n64Size >> 32), info.m_dwAttr);
    st.SetTimeNsAndMode(info.m_nModTimeNs, info.m_nMode);
    st.m_bLink = false;
    st.m_bLinkFollowed = true;
    st.m_sItemNameFs = sFs;
    d.m_sReason = u"Drill down to: " + sTarget;
    return;
  }
  if (!bResolved) {
    d.m_nState = ESS_ANALYZED_ERR;
    pJob->fwLog(1, 3424, d.m_sReason + u"\n");
    return;
  }
  st.m_Size = CStateSize(0, 0);
  st.m_nLinkMark = TsLinkMark(sTarget);
  d.m_sReason = u"File link to: " + sTarget;
}

bool Checksum(CSyncJob* pJob, TsFileSys* pFs, int nSide, CPairNode* pNode, const CVelString& sItemPath, VelTErr& eErr,
              CVelString& sErr) {
  if (!pJob->Opt().m_bCompareMD5crc) return true;
  CSyncPairAndAction& d = pNode->GetData();
  if (!pFs->GetBool(kTsPropRandomAccess)) {
    pJob->fwLog(2, 3425,
                u"Not computing MD5 of this remote file system, as it will be too slow. MD5 is available on local file "
                u"systems and TS server: " +
                    pJob->GetDir(nSide) + u"\n");
    pJob->Opt().m_bCompareMD5crc = false;
    return true;
  }
  if (!d.m_pMd5) d.m_pMd5 = std::make_unique<CMd5Digest[]>(2);
  int64_t nLen = 0;
  CVelString sCrcErr;
  if (!pFs->GetFileCrc(sItemPath, d.m_pMd5[nSide].bytes, nLen, eErr, sCrcErr)) {
    d.m_nState = ESS_ANALYZED_ERR;
    d.m_sReason = u"Cannot get MD5 checksum: " + sCrcErr;
    sErr = d.m_sReason;
    return false;
  }
  return true;
}

// Reads a folder's state file; an error without a kind is a job-log warning.
bool ReadFolderState(CSyncJob* pJob, const CVelString& sPath, int nSide, const CScanArgs& args, VelTErr& eErr,
                     CVelString& sErr) {
  CVelString sReadErr;
  VelTErr eRead;
  if (TsReadStateFile(sPath, pJob, nSide, args.pnStatesRead, eRead, sReadErr)) return true;
  if (eRead != VelTErr_None) {
    eErr = eRead;
    sErr = sReadErr;
    return false;
  }
  pJob->fwLog(2, 3426, sReadErr + u"\n");
  return true;
}

// How many made listings may wait to be taken: the threads stay ahead by a bounded number
// of items, not a whole tree of any size. A tree of small folders is listed well ahead
// (most of it while the scan's thread reads the state), one of large folders a few
// folders ahead.
constexpr size_t kAheadMinListed = 8;
constexpr size_t kAheadMaxListed = 4096;
constexpr size_t kAheadMaxItems = 65536;
constexpr unsigned kAheadMaxThreads = 3;
constexpr size_t kAheadMaxGuesses = 4096;  // guessed folders not yet listed

std::u16string Key(const CVelString& s) { return std::u16string(s.GetString(), static_cast<size_t>(s.GetLength())); }

// A listing in the order of the tree's children: the scan then finds most of its items'
// nodes one after another instead of by a search each (a tree of small folders is mostly
// such searches, and each one waits on memory). Sorted here, off the scan's thread.
void SortAsTree(std::unique_ptr<CVelList<TsFileInfo>>& pList) {
  if (pList->GetCount() < 2) return;
  std::vector<const TsFileInfo*> items;
  items.reserve(static_cast<size_t>(pList->GetCount()));
  for (VelPosition pos = pList->GetHeadPosition(); pos;) items.push_back(&pList->GetNext(pos));
  const CRBLexOrder order{true};
  std::sort(items.begin(), items.end(),
            [&](const TsFileInfo* a, const TsFileInfo* b) { return order(a->m_sName, b->m_sName) < 0; });
  auto pSorted = std::make_unique<CVelList<TsFileInfo>>();
  // Assigned: a copy made by the constructor leaves the driver's extra fields out.
  for (const TsFileInfo* p : items) pSorted->GetAt(pSorted->AddTail(TsFileInfo())) = *p;
  pList = std::move(pSorted);
}

}  // namespace

CListingAhead::CListingAhead(TsFileSys* pFs)
    : m_pFs(pFs),
      // A listing costs more than entering its items into the tree: one thread would hold
      // the scan back.
      m_nMaxThreads(std::clamp(std::thread::hardware_concurrency(), 2u, kAheadMaxThreads + 1) - 1) {}

CListingAhead::~CListingAhead() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_work.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void CListingAhead::Ask(const std::vector<CVelString>& paths) {
  std::vector<std::u16string> keys;
  keys.reserve(paths.size());
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) keys.push_back(Key(*it));
  size_t nAdded = 0;
  {
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    VelLockSpinning(lock);
    for (std::u16string& sKey : keys) {
      const auto [at, bNew] = m_entries.try_emplace(sKey);
      CEntry& entry = at->second;
      if (!bNew) {
        // A guess not yet listed is asked now: it goes with the asked ones.
        if (!entry.bGuess || entry.eStep != EStep::asked) continue;
        entry.bGuess = false;
        --m_nGuessesWaiting;
      }
      m_todo.push_front(std::move(sKey));
      ++nAdded;
    }
    // Most folders were guessed and listed already: a wake-up for nothing costs a small
    // folder's listing.
    WakeFor(nAdded);
  }
}

void CListingAhead::WakeFor(size_t nAdded) {
  // A thread is started only for work no waiting one takes: a run over a small tree
  // starts one, not its stack and its end for each the machine allows.
  if (m_bStop) return;
  for (size_t nUnserved = nAdded > m_nWaiting ? nAdded - m_nWaiting : 0;
       nUnserved > 0 && m_threads.size() < m_nMaxThreads; --nUnserved)
    m_threads.emplace_back([this] { Run(); });
  if (nAdded == 1)
    m_work.notify_one();
  else if (nAdded > 1)
    m_work.notify_all();
}

std::unique_ptr<CVelList<TsFileInfo>> CListingAhead::Take(const CVelString& sPath) {
  const std::u16string sKey = Key(sPath);
  std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
  VelLockSpinning(lock);
  auto it = m_entries.find(sKey);
  if (it == m_entries.end()) return nullptr;
  if (it->second.eStep == EStep::listing) {
    // The threads add entries meanwhile, which may move them all: only the element stays.
    CEntry& waited = it->second;
    lock.unlock();
    VelSpinUntil([&] { return waited.bEnded.load(std::memory_order_acquire); });
    VelLockSpinning(lock);
    m_bScanWaits = true;
    m_listed.wait(lock, [&] { return waited.eStep != EStep::listing; });
    m_bScanWaits = false;
    it = m_entries.find(sKey);
  }
  CEntry& entry = it->second;
  std::unique_ptr<CVelList<TsFileInfo>> pList;
  bool bFreed = false;
  if (entry.eStep == EStep::listed) {
    pList = std::move(entry.pList);
    size_t& nWaiting = entry.bGuess ? m_nGuessed : m_nListed;
    const bool bWasFull = !HasRoom(nWaiting);
    --nWaiting;
    m_nItemsWaiting -= static_cast<size_t>(pList->GetCount());
    bFreed = bWasFull && HasRoom(nWaiting);
  } else if (entry.eStep == EStep::asked && entry.bGuess) {
    --m_nGuessesWaiting;  // its key stays in the queue, dropped when it comes up
  }
  m_entries.erase(it);
  lock.unlock();
  if (bFreed) m_work.notify_one();
  return pList;
}

bool CListingAhead::HasRoom(size_t nWaiting) const {
  return nWaiting < kAheadMinListed || (nWaiting < kAheadMaxListed && m_nItemsWaiting < kAheadMaxItems);
}

std::vector<std::u16string> CListingAhead::Guesses(const std::u16string& sFolder, const CVelList<TsFileInfo>& list) {
  std::vector<std::u16string> folders;
  for (VelPosition pos = list.GetHeadPosition(); pos;) {
    const TsFileInfo& info = list.GetNext(pos);
    // A folder with state of its own is locked by the scan once listed: what is below it
    // is listed only after that, when the scan asks.
    if (!sFolder.empty() && (info.m_dwAttr & VelAttr_Directory) && TsIsEngineDataName(info.m_sName)) return {};
    // Hidden and engine folders are mostly left out, links are not entered.
    if (!(info.m_dwAttr & VelAttr_Directory) || (info.m_dwAttr & (VelAttr_ReparsePoint | VelAttr_Hidden)) ||
        TsIsEngineDataName(info.m_sName))
      continue;
    folders.push_back(sFolder + u"/" + Key(info.m_sName));
  }
  return folders;
}

size_t CListingAhead::Guess(std::vector<std::u16string>& folders) {
  size_t nAdded = 0;
  for (auto it = folders.rbegin(); it != folders.rend() && m_nGuessesWaiting < kAheadMaxGuesses; ++it) {
    const auto [at, bNew] = m_entries.try_emplace(std::move(*it));
    if (!bNew) continue;
    at->second.bGuess = true;
    m_guess.push_front(at->first);
    ++m_nGuessesWaiting;
    ++nAdded;
  }
  return nAdded;
}

bool CListingAhead::HasNext(std::deque<std::u16string>& queue, bool bGuesses) {
  while (!queue.empty()) {
    const auto it = m_entries.find(queue.front());
    if (it != m_entries.end() && it->second.eStep == EStep::asked && it->second.bGuess == bGuesses) return true;
    queue.pop_front();
  }
  return false;
}

void CListingAhead::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    ++m_nWaiting;
    m_work.wait(lock, [&] {
      if (m_bStop) return true;
      if (HasNext(m_todo, false)) return HasRoom(m_nListed);
      return HasNext(m_guess, true) && HasRoom(m_nGuessed);
    });
    --m_nWaiting;
    if (m_bStop) return;
    const bool bAsked = !m_todo.empty();
    std::deque<std::u16string>& queue = bAsked ? m_todo : m_guess;
    const std::u16string sKey = std::move(queue.front());
    queue.pop_front();
    // Stays in place: only Take removes it, and it waits while listing.
    CEntry& entry = m_entries.find(sKey)->second;
    entry.eStep = EStep::listing;
    if (!bAsked) --m_nGuessesWaiting;
    lock.unlock();
    auto pList = std::make_unique<CVelList<TsFileInfo>>();
    const bool ok = m_pFs->ListDirAhead(CVelString(sKey.data(), static_cast<int>(sKey.size())), *pList);
    // The paths are made before the lock is taken again: the other threads wait for it.
    std::vector<std::u16string> guesses;
    if (ok) {
      SortAsTree(pList);
      guesses = Guesses(sKey, *pList);
    }
    lock.lock();
    entry.eStep = ok ? EStep::listed : EStep::failed;
    entry.bEnded.store(true, std::memory_order_release);
    if (ok) {
      // The other threads share the folders found, or one thread lists a tree of small
      // folders alone.
      WakeFor(Guess(guesses));
      m_nItemsWaiting += static_cast<size_t>(pList->GetCount());
      entry.pList = std::move(pList);
      ++(entry.bGuess ? m_nGuessed : m_nListed);
    }
    if (m_bScanWaits) m_listed.notify_one();
  }
}

bool TsIsTempFileName(const CVelString& sName, const CVelString& sTempSuffix) {
  constexpr char16_t kUpload[] = u"_file_state_upload";
  constexpr int nUpload = static_cast<int>(std::size(kUpload)) - 1;
  if (sName.GetLength() == nUpload + sTempSuffix.GetLength() && sName.Left(nUpload) == kUpload &&
      sName.Mid(nUpload) == sTempSuffix)
    return true;
  if (!IsLowerHex32(sName)) return false;
  const CVelString sRest = sName.Mid(32);
  return sRest == u".tmp" || (!sTempSuffix.IsEmpty() && sRest == sTempSuffix);
}

bool TsIsEngineDataName(const CVelString& sName) {
  return IsName(sName, u"_tsdata_") || IsName(sName, u"_SYNCAPP") || IsName(sName, u"_tsdata_mirrors_");
}

void TsDoFullNodeInit(CPairNode* pNode, int nSide, bool bCur) {
  (bCur ? pNode->GetData().New(nSide) : pNode->GetData().Old(nSide)) = CFileState();
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsDoFullNodeInit(it.GetNode(), nSide, bCur);
}

void CCountFolders(const CPairNode* pNode, int* pnCount) {
  for (CPairIter it(const_cast<CPairNode*>(pNode)); it.HasCurrent(); it.Next()) CCountFolders(it.GetNode(), pnCount);
  const CSyncPairAndAction& d = pNode->GetData();
  if (d.HasOldFolderOnEitherSide() && d.HasOldFileOnEitherSide()) ++*pnCount;
}

bool BfsAddFolder(const CVelString& sItemPath, TsFileInfo& info, CSyncJob* pJob, int nSide, bool bReadNew,
                  bool bExcludeAll, std::vector<CPairNode*>& folderQueue, CPairNode** ppNode, VelTErr& eErr,
                  CVelString& sErr, CPairNode* pParent, VelPosition* pCursor) {
  *ppNode = nullptr;
  // The cursor is in the given parent's children, not in those of one found here.
  if (!pParent) pCursor = nullptr;
  TsFileSys* pFs = pJob->GetFs(nSide);
  const int iSlash = sItemPath.ReverseFind(u'/');
  // A listing's caller joined the path from the item's own name: that name is shared, not
  // cut out of the path again for every item.
  const CVelString& sListed = info.m_sName;
  const bool bListedName =
      sListed.GetLength() == sItemPath.GetLength() - iSlash - 1 &&
      std::equal(sListed.GetString(), sListed.GetString() + sListed.GetLength(), sItemPath.GetString() + iSlash + 1);
  const CVelString sName = bListedName ? sListed : sItemPath.Mid(iSlash + 1);
  CSyncPairsAndActions& tree = pJob->GetTreeWrite();
  CVelString sNodeErr;
  if (!pParent) {
    const CVelString sParentPath = sItemPath.Left(iSlash < 0 ? 0 : iSlash);
    pParent = sParentPath.IsEmpty() ? &tree
                                    : tree.ForceCreatePath(RfNormalizeNFC(sParentPath), true, false, nullptr, sNodeErr);
  }
  auto addFail = [&](const char16_t* szWhat) {
    sErr = szWhat;
    sErr += sItemPath;
    sErr += u": ";
    sErr += sNodeErr;
    eErr = 7;
    return false;
  };
  if (!pParent) return addFail(u"Cannot add file node: ");
  const CStateTime tMod(static_cast<uint32_t>(info.m_nModTime));

  if (info.m_dwAttr == VelAttr_Invalid) {
    CFileState st;
    st.SetFile(tMod, 0, 0, 0);
    CPairNode* pNode = SetNodeCS(sName, pJob, nSide, pParent, false, bReadNew, 0, st, nullptr, sNodeErr, pCursor);
    if (!pNode) return addFail(u"Cannot add inv-attr node: ");
    if (bReadNew) {
      pNode->GetData().m_nState = ESS_ANALYZED_ERR;
      pNode->GetData().m_sReason = u"Cannot read the item's attributes";
    }
    *ppNode = pNode;
    return true;
  }

  const CJobOptions& o = pJob->Opt();
  const bool bLink = (info.m_dwAttr & VelAttr_ReparsePoint) != 0;
  if (info.m_dwAttr & VelAttr_Directory) {
    CFileState st;
    st.SetFolderPresent(CStateTime(static_cast<uint32_t>(info.m_nCreTime)), info.m_dwAttr);
    st.SetTimeNsAndMode(-1, info.m_nMode);
    CPairNode* pNode = SetNodeCS(sName, pJob, nSide, pParent, false, bReadNew, 0, st, nullptr, sNodeErr, pCursor);
    if (!pNode) return addFail(u"Cannot add folder node: ");
    *ppNode = pNode;
    CSyncPairAndAction& d = pNode->GetData();
    if (!bLink || o.m_eFolderLinks == 2) {
      if (!bLink) folderQueue.push_back(pNode);
    }
    CVelString sMirrors;
    VelTErr eIgnored;
    CVelString sIgnored;
    TsGetMirrorStateFolderPath(true, CVelString(), false, sMirrors, eIgnored, sIgnored);
    CVelString sResolved = pFs->GetServerPath(sItemPath);
    CVelString sReason;
    if (IsName(sName, u"_tsdata_") || IsName(sName, u"_SYNCAPP")) {
      Exclude(pJob, d, true, VelLoadString(10507));
    } else if (IsName(sName, u"_tsdata_mirrors_")) {
      Exclude(pJob, d, true, u"Exclude _tsdata_ mirrors in Tandemsync profile");
    } else if (!sMirrors.IsEmpty() && pFs->GetBool(kTsPropLocal) && sResolved.Find(sMirrors.GetString()) == 0) {
      Exclude(pJob, d, true, u"Tandemsync mirror folder");
    } else if (bExcludeAll) {
      Exclude(pJob, d, true, VelLoadString(10506));
    } else if (o.m_bExcludeHidden && (info.m_dwAttr & VelAttr_Hidden)) {
      Exclude(pJob, d, true, VelLoadString(10508));
    } else if (IsName(sName, u"System Volume Information") ||
               (o.m_bExcludeSystem && (info.m_dwAttr & VelAttr_System))) {
      Exclude(pJob, d, true, VelLoadString(10509));
    } else if (pJob->EffectiveFilter().IsExcluded(RfNormalizeNFC(sItemPath), false, d.New(nSide), CFileState(),
                                                  sReason)) {
      Exclude(pJob, d, true, sReason);
    } else if (!bLink) {
      ++pJob->m_nInclFolders;
    } else {
      HandleLink(pJob, pFs, nSide, pNode, sItemPath, info, true, folderQueue);
    }
    return true;
  }

  // Every file asks: the suffix only matters to the few names that can be temporaries.
  if (!sName.IsEmpty() && (sName[0] == u'_' || IsLowerHex32(sName)) &&
      TsIsTempFileName(sName, TsGetTempFileSuffix(pFs))) {
    const int64_t cutoff = CTime::GetCurrentTime().GetTime() - (pFs->GetBool(kTsPropRandomAccess) ? 86400 : 7200);
    VelTErr eDel;
    CVelString sDelErr;
    if (info.m_nModTime < cutoff && pFs->DeleteFile(sItemPath, eDel, sDelErr))
      pJob->fwLog(3, 3427, u"Delete temp file: " + pFs->GetResolvedURL(sItemPath) + u"\n");
    return true;
  }

  CFileState st;
  st.SetFile(tMod, static_cast<uint32_t>(info.m_n64Size), static_cast<uint32_t>(info.m_n64Size >> 32), info.m_dwAttr);
  st.SetTimeNsAndMode(info.m_nModTimeNs, info.m_nMode);
  CPairNode* pNode = SetNodeCS(sName, pJob, nSide, pParent, false, bReadNew, 0, st, nullptr, sNodeErr, pCursor);
  if (!pNode) return addFail(u"Cannot add file node: ");
  *ppNode = pNode;
  CSyncPairAndAction& d = pNode->GetData();
  CVelString sReason;
  if (IsName(sName, u"_tsdata_")) {
    d.m_nState = ESS_ANALYZED_ERR;
    d.m_sReason = u"Files cannot have name _tsdata_ as it is used for Tandemsync state folder";
    pJob->fwLog(1, 3428, d.m_sReason + u"\n");
  } else if (bExcludeAll) {
    Exclude(pJob, d, false, VelLoadString(10506));
  } else if (o.m_bExcludeHidden && (info.m_dwAttr & VelAttr_Hidden)) {
    Exclude(pJob, d, false, VelLoadString(10512));
  } else if (o.m_bExcludeSystem && (info.m_dwAttr & VelAttr_System)) {
    Exclude(pJob, d, false, VelLoadString(10513));
  } else if (IsName(sName, u"license.qyo") || IsName(sName, u"license-computer.qyo")) {
    Exclude(pJob, d, false, VelLoadString(10518));
  } else if (pJob->EffectiveFilter().IsExcluded(RfNormalizeNFC(sItemPath), false, d.New(nSide), CFileState(),
                                                sReason)) {
    Exclude(pJob, d, false, sReason);
  } else if (bLink) {
    HandleLink(pJob, pFs, nSide, pNode, sItemPath, info, false, folderQueue);
  } else {
    if (!Checksum(pJob, pFs, nSide, pNode, sItemPath, eErr, sErr)) return false;
    ++pJob->m_nInclFiles;
  }
  return true;
}

bool TsBuildFileState(const CVelString& sPath, CSyncJob* pJob, int nSide, const CScanArgs& args, bool bExcludeAll,
                      int nLevel, VelTErr& eErr, CVelString& sErr) {
  eErr = VelTErr_None;
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs) {
    sErr = u"no file system mounted";
    return false;
  }
  if (!pJob->ShouldStopPause(eErr, sErr)) {
    eErr = VelTErr_None;
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - pJob->m_scanWatch >= std::chrono::seconds(1)) {
    pJob->m_scanWatch = now;
    const int nPercent =
        pJob->m_nScanExpected > 0 ? pJob->m_nScanFolders * 100 / pJob->m_nScanExpected : pJob->m_nScanFolders % 100;
    pJob->AnalyzeProgress(nPercent > 100 ? 100 : nPercent, VelLoadString1(10526, pFs->GetURLForDisplay(sPath)), true);
  }
  ++pJob->m_nScanFolders;
  if (nLevel >= kScanMaxLevels) {
    sErr = u"Folders go more than 30 levels deep, so your folder tree may have loops in it. Stopping Analyze.";
    return false;
  }
  CSyncPairsAndActions& tree = pJob->GetTreeWrite();
  const bool bReadOnly = pJob->IsReadOnlySide(nSide);
  if (sPath.IsEmpty()) {
    if (args.bReadNew) {
      if (args.bCheckLocks && !TsCheckSetLockFilesAnalyze(sPath, pJob, nSide, eErr, sErr)) return false;
      // Listed while the state is read, but never before the side is locked: a listing
      // older than the lock could miss what another job made and recorded meanwhile.
      if (args.pAhead) args.pAhead->Ask({CVelString()});
      VelTErr eRead;
      CVelString sReadErr;
      if (TsReadStateFile(sPath, pJob, nSide, args.pnStatesRead, eRead, sReadErr)) {
        if (args.pbRootStateRead) *args.pbRootStateRead = true;
        int nCount = 0;
        CCountFolders(&tree, &nCount);
        pJob->m_nScanExpected = nCount;
        CVelString sLine;
        sLine.Format(u"Expecting %d folders", nCount);
        pJob->AnalyzeProgress(0, sLine, true);
      } else if (eRead != VelTErr_None) {
        eErr = eRead;
        sErr = sReadErr;
        return false;
      } else {
        pJob->fwLog(2, 3429, sReadErr + u"\n");
      }
    }
  } else if (bReadOnly && args.bReadNew) {
    if (!ReadFolderState(pJob, sPath, nSide, args, eErr, sErr)) return false;
    CVelString sNodeErr;
    if (CPairNode* p = tree.LookupCS(RfNormalizeNFC(sPath), false, nullptr, sNodeErr))
      p->GetData().m_bEmbeddedStateHere[nSide] = 1;
  }

  std::unique_ptr<CVelList<TsFileInfo>> pAheadList = args.pAhead ? args.pAhead->Take(sPath) : nullptr;
  CVelList<TsFileInfo> ownList;
  CVelList<TsFileInfo>& list = pAheadList ? *pAheadList : ownList;
  CVelString sListErr;
  while (!pAheadList && !pFs->ListDir(sPath, list, eErr, sListErr)) {
    if (!VelIsConnectionError(eErr)) {
      sErr = sListErr;
      return false;
    }
    VelTErr eRe;
    CVelString sReErr;
    if (!TsReconnect(pJob, nSide, u"LISTDIR", sListErr, false, false, eRe, sReErr)) {
      sErr = sListErr + u", Cannot reconnect: " + sReErr;
      pJob->GetFs(nSide)->Disconnect();
      return false;
    }
    pFs = pJob->GetFs(nSide);
    list.RemoveAll();
  }

  std::vector<CPairNode*> queue;
  CVelString sNodeErr;
  CPairNode* pHere = sPath.IsEmpty() ? &tree : tree.LookupCS(RfNormalizeNFC(sPath), false, nullptr, sNodeErr);
  const CVelString sPrefix = sPath + u"/";
  VelPosition cursor = nullptr;
  for (VelPosition pos = list.GetHeadPosition(); pos;) {
    TsFileInfo& info = list.GetNext(pos);
    if (info.m_sName == u"." || info.m_sName == u"..") continue;
    if (info.m_sName.IsEmpty()) {
      pJob->fwLog(1, 3430, u"File with empty name\n");
      continue;
    }
    const CVelString sItem = sPrefix + info.m_sName;
    CPairNode* pNode = nullptr;
    // The folder's node is the same for every item of the listing.
    if (!BfsAddFolder(sItem, info, pJob, nSide, args.bReadNew, bExcludeAll, queue, &pNode, eErr, sErr, pHere, &cursor))
      return false;
    if (!sPath.IsEmpty() && !bReadOnly && (info.m_dwAttr & VelAttr_Directory) && IsName(info.m_sName, u"_tsdata_") &&
        pHere && args.bReadNew) {
      pHere->GetData().m_bEmbeddedStateHere[nSide] = 1;
      const CVelString sSidePath = SidePath(pHere, nSide);
      if (args.bCheckLocks && !TsCheckSetLockFilesAnalyze(sSidePath, pJob, nSide, eErr, sErr)) return false;
      if (!ReadFolderState(pJob, sSidePath, nSide, args, eErr, sErr)) return false;
    }
  }

  auto childPath = [&](CPairNode* pChild) { return sPath + u"/" + TsGetFileName(SidePath(pChild, nSide)); };
  if (args.pAhead) {
    std::vector<CVelString> entered;
    for (CPairNode* pChild : queue)
      if (args.bDrillIntoExcludedFolders || !pChild->GetData().m_bExcluded) entered.push_back(childPath(pChild));
    args.pAhead->Ask(entered);
  }
  for (CPairNode* pChild : queue) {
    if (!pJob->ShouldStopPause(eErr, sErr)) {
      eErr = VelTErr_None;
      return false;
    }
    CSyncPairAndAction& d = pChild->GetData();
    if (!args.bDrillIntoExcludedFolders && d.m_bExcluded) {
      d.m_bScanned = false;
      continue;
    }
    const CVelString sChild = childPath(pChild);
    VelTErr eChild;
    CVelString sChildErr;
    if (TsBuildFileState(sChild, pJob, nSide, args, d.m_bExcluded, nLevel + 1, eChild, sChildErr)) continue;
    if (VelIsNetworkErrorKind(eChild) || VelIsConnectionError(eChild)) {
      eErr = eChild;
      sErr = sChildErr;
      return false;
    }
    d.m_nState = ESS_ANALYZED_ERR;
    d.m_sReason = sChildErr;
    CVelString sLine;
    sLine.Format(u"Cannot read folder %s: %s\n", pFs->GetResolvedURL(sChild).GetString(), sChildErr.GetString());
    pJob->fwLog(1, 3431, sLine);
    if (pJob->m_bStoppedByLocks) {
      eErr = eChild;
      sErr = sChildErr;
      return false;
    }
  }
  return true;
}

}  // namespace ts
