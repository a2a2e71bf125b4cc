#pragma once

// The pair tree: one node per relative path that exists, or existed, on either side,
// each holding the item's states on both sides and the action decided for it. Names are
// matched without regard to case unless a lookup asks for exact case; children of a node
// are visited in name order (case-insensitive first, exact order between spellings).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/CRBLexTree.h"
#include "engine/base/CVelString.h"
#include "engine/synclib/FileState.h"

namespace ts {

enum EAction : uint32_t {
  EA_USESYSTEM = 0x00,
  EA_NO_COPY = 0x11,
  EA_COPY_STATE_MERGE_GENS = 0x12,
  EA_CONFLICT = 0x13,
  EA_ERROR = 0x14,
  EA_COPY_LEFT_TO_RIGHT = 0x41,
  EA_COPY_RIGHT_TO_LEFT = 0x21,
  EA_NAME_CASE_LEFT_TO_RIGHT = 0x42,
  EA_NAME_CASE_RIGHT_TO_LEFT = 0x22,
  EA_COPY_STATE_LEFT_TO_RIGHT = 0x44,
  EA_COPY_STATE_RIGHT_TO_LEFT = 0x24,
  EA_COPY_TIME_LEFT_TO_RIGHT = 0x43,
  EA_COPY_TIME_RIGHT_TO_LEFT = 0x23,
};

enum ESyncState : int32_t {
  ESS_NONE = 0,
  ESS_ANALYZED_OK = 1,
  ESS_ANALYZED_ERR = 2,
  ESS_SYNCING = 3,
  ESS_SYNCED_OK = 4,
  ESS_SYNCED_ERR = 5,
  _ESS_LAST_ = 6,
};

// Texts of the codes; an unknown code or state is a programming error.
CVelString GetActionStr(uint32_t nAction);
CVelString GetStateStr(int nState);

class CSyncPairAndAction {
 public:
  explicit CSyncPairAndAction(ESyncState st = ESS_ANALYZED_OK) : m_nState(st) {}
  CSyncPairAndAction(const CSyncPairAndAction& o) { *this = o; }
  // Copies the analysis part only (state, excluded flag, actions, the four side states);
  // the target's scratch count, reason and statistics are reset, its other members kept.
  CSyncPairAndAction& operator=(const CSyncPairAndAction& o);

  uint32_t GetEffAction() const { return m_nUserAction != EA_USESYSTEM ? m_nUserAction : m_nSysAction; }
  bool HasUserAction() const { return m_nUserAction != EA_USESYSTEM && m_nUserAction != m_nSysAction; }
  bool HasErrorState() const { return m_nState == ESS_ANALYZED_ERR || m_nState == ESS_SYNCED_ERR; }
  bool HasFileOnEitherSide() const { return New(0).IsLive() || New(1).IsLive(); }
  bool HasFileOnBothSides() const { return New(0).IsLive() && New(1).IsLive(); }
  bool IsFolderOnEitherSide() const { return New(0).IsFolder() || New(1).IsFolder(); }
  bool HasOldFolderOnEitherSide() const { return Old(0).IsFolder() || Old(1).IsFolder(); }
  bool HasOldFileOnEitherSide() const { return Old(0).IsLive() || Old(1).IsLive(); }
  bool HasNoFileOnEitherSide() const;
  bool IsCopyToAbsent() const;
  bool IsCopyOverExisting() const;
  bool IsDeleteByCopy() const { return IsDeleteOnLeft() || IsDeleteOnRight(); }
  bool IsCreateLtoR() const;
  bool IsCreateRtoL() const;
  bool IsDeleteOnRight() const;
  bool IsDeleteOnLeft() const;
  // The side's state once the effective action has run.
  const CFileState& StateAfter(int nSide) const;
  bool IsLiveAfter(int nSide) const { return StateAfter(nSide).IsLive(); }
  bool IsDeletedAfter(int nSide) const { return StateAfter(nSide).m_Size.IsDeleted(); }

  void RequestNewGeneration(int nSide);
  void CopyGensOldToCur(int nSide);

  CVelString ToString() const;
  CVelString SideToString(int nSide) const;

  const CFileState& New(int nSide) const { return m_states[nSide]; }
  CFileState& New(int nSide) { return m_states[nSide]; }
  const CFileState& Old(int nSide) const { return m_states[2 + nSide]; }
  CFileState& Old(int nSide) { return m_states[2 + nSide]; }

  uint32_t m_nSysAction = EA_NO_COPY;
  uint32_t m_nUserAction = EA_USESYSTEM;
  ESyncState m_nState;
  bool m_bModifiedParent : 1 = false;
  bool m_bExcluded : 1 = false;
  bool m_bScanned : 1 = true;
  bool m_bConflictResolved : 1 = false;
  bool m_bPendingDelete : 1 = false;
  bool m_bSkipOnce : 1 = false;
  // The side's change kept the bytes both sides last held (a program wrote them again):
  // its new stamp carries that version's mark, so that a save elsewhere passes it.
  bool m_bSameBytesAgain : 1 = false;
  CVelString m_sReason;
  // Bytes the operation moves; before the work count, analysis scratch (the level of the
  // state file that supplied the stored states, or time-shift slots).
  uint64_t m_nByteLen = 0;
  // New left, new right, old left, old right.
  CFileState m_states[4];
  CGenList m_gens[2];
  uint8_t m_bRequestNewGen[2] = {0, 0};
  // The side's item changed since the last sync (its comparison asked for a generation);
  // kept when a conflict takes the requests back, so that settling the conflict knows
  // whether the winner's bytes are new.
  uint8_t m_bChangedSinceSync[2] = {0, 0};
  // 0 none, 1 the folder has a state file of its own, 2 the job root.
  uint8_t m_bEmbeddedStateHere[2] = {0, 0};
  std::unique_ptr<CMd5Digest[]> m_pMd5;
  // Per side, the digest of the stored version where it was recorded within a clock tick
  // of its time; made only for such items.
  std::unique_ptr<CStoredDigest[]> m_pStoredMd5;
  CStoredDigest* StoredDigests() {
    if (!m_pStoredMd5) m_pStoredMd5 = std::make_unique<CStoredDigest[]>(2);
    return m_pStoredMd5.get();
  }
  CVelString m_sMoveOtherPath;
};

// Memory for the nodes of one tree, all of one size: a tree of a million items is built
// and dropped as a whole, and one heap block per node made building it mostly a search
// through the heap's free lists. Freed nodes are reused; the memory goes back when the
// pool ends (with the tree's root).
class CPairNodePool {
 public:
  explicit CPairNodePool(size_t nSize);
  ~CPairNodePool();
  CPairNodePool(const CPairNodePool&) = delete;
  CPairNodePool& operator=(const CPairNodePool&) = delete;
  void* Alloc();
  void Free(void* p);

 private:
  struct FreeSlot {
    FreeSlot* pNext;
  };
  const size_t m_nSize;
  std::mutex m_lock;
  std::vector<std::pair<void*, size_t>> m_blocks;  // start, bytes
  FreeSlot* m_pFree = nullptr;
  char* m_pNext = nullptr;
  size_t m_nLeft = 0;
};

// One node of the pair tree. A folder node always has a children tree (maybe empty); a
// file node has none. The node owns its children.
template <typename T>
class FSTree {
 public:
  using Children = CRBLexTree<FSTree*>;

  FSTree() = default;
  FSTree(const FSTree&) = delete;
  FSTree& operator=(const FSTree&) = delete;
  virtual ~FSTree() { DeleteChildren(); }

  T& GetData() { return m_data; }
  const T& GetData() const { return m_data; }
  FSTree* GetParent() const { return m_pParent; }
  const CVelString& GetName() const { return m_sName; }
  bool IsTreeFolder() const { return m_pParent == nullptr || m_pChildren != nullptr; }
  int GetChildCount() const { return m_pChildren ? m_pChildren->GetCount() : 0; }
  Children* GetChildren() const { return m_pChildren.get(); }
  // Parent steps up to pAncestor (or to the root when null or not an ancestor).
  int GetDepthBelow(const FSTree* pAncestor) const;
  // "/a/b/c"; the root's path is empty.
  CVelString GetRelPath() const;
  // The child named sName (first in name order without the case flag), or null. On a tree
  // whose names do not fold case every lookup is case-sensitive.
  FSTree* FindChild(const CVelString& sName, bool bCaseSensitive) const;
  // Whether names that differ only in letter case meet on one node (the default). Set on
  // an empty root; children take it from their parent.
  bool NamesFoldCase() const { return m_bFoldCase; }
  void SetNamesFoldCase(bool b) { m_bFoldCase = b; }

  FSTree* LookupCS(const CVelString& sRelPath, bool bCaseSensitive, FSTree** ppParent, CVelString& sErr);
  FSTree* AddItemCS(const CVelString& sName, bool bFolder, bool bCaseSensitive, const T* pCopy, CVelString& sErr);
  // AddItemCS for a caller whose own lookup of sName (as AddItemCS would make it) has just
  // found nothing. bLast: sName sorts after every child (FindChildInOrder said so).
  FSTree* AddAbsentItem(const CVelString& sName, bool bFolder, const T* pCopy, CVelString& sErr, bool bLast = false);
  // FindChild (without the case flag) for a caller that meets names in the children's
  // order, as a state file lists them: a name after the last child is found absent with
  // one comparison (bLast then set), not by a descent of the children.
  FSTree* FindChildInOrder(const CVelString& sName, bool& bLast) const;
  // FindChild (without the case flag) or FindChildInOrder (bInOrder) for a caller that
  // meets names mostly in the children's order: cursor (null at first) is the child found
  // before, and the child after it is tried before a descent. Children are only dropped
  // all at once, so a cursor stays valid while the children are read.
  FSTree* FindChildAfter(const CVelString& sName, bool bInOrder, bool& bLast, VelPosition& cursor) const;
  FSTree* ForceCreatePath(const CVelString& sRelPath, bool bFolder, bool bCaseSensitive, const T* pCopy,
                          CVelString& sErr);
  // Drops all children (the children tree stays, empty) and resets the data.
  void Clear();
  // A root's children and their memory stay as they are until the process ends, and the
  // root is left empty: a command about to end spends no time taking its tree apart. Only
  // for the thread that ends the process.
  void KeepToProcessEnd();

 protected:
  void MakeChildren() {
    if (!m_pChildren) m_pChildren = std::make_unique<Children>(true, 10);
  }
  void DeleteChildren();

  // The root's pool (made with its first child); every node of the tree comes from it.
  CPairNodePool& Pool();

  std::unique_ptr<CPairNodePool> m_pOwnPool;  // a root's only; outlives the children
  CPairNodePool* m_pPool = nullptr;
  T m_data;
  FSTree* m_pParent = nullptr;
  CVelString m_sName;
  std::unique_ptr<Children> m_pChildren;
  bool m_bFoldCase = true;
};

using CPairNode = FSTree<CSyncPairAndAction>;

// The job's tree: the root stands for both side roots, present folders on both sides.
class CSyncPairsAndActions : public CPairNode {
 public:
  CSyncPairsAndActions() { InitRoot(); }
  ~CSyncPairsAndActions() override = default;
  void InitRoot();
};

// The node's path as one side spells it (that side's m_sItemNameFs where set).
CVelString TsGetItemPathFs(const CPairNode* pNode, int nSide);

template <typename T>
class ITreeIterator {
 public:
  virtual ~ITreeIterator() = default;
  virtual bool First(FSTree<T>* pNode) = 0;
  virtual bool Next() = 0;
  virtual ITreeIterator* Clone() const = 0;
  virtual T* GetItem() const = 0;
  virtual FSTree<T>* GetNode() const = 0;
  virtual CVelString GetName() const = 0;
  virtual bool IsValid() const = 0;
  virtual bool HasCurrent() const = 0;
};

// The children of one node, files and folders alike, in name order; a new iterator
// already stands on the first child.
template <typename T>
class FSTreeLevelFilesAndFoldersIter : public ITreeIterator<T> {
 public:
  explicit FSTreeLevelFilesAndFoldersIter(FSTree<T>* pNode = nullptr) {
    if (pNode) First(pNode);
  }
  bool First(FSTree<T>* pNode) override {
    if (pNode) m_pNode = pNode;
    m_pTree = m_pNode ? m_pNode->GetChildren() : nullptr;
    m_pos = m_pTree ? m_pTree->GetHeadPosition() : nullptr;
    return m_pos != nullptr;
  }
  bool Next() override {
    if (!m_pos) return false;
    m_pTree->GetNext(m_pos);
    return m_pos != nullptr;
  }
  ITreeIterator<T>* Clone() const override { return new FSTreeLevelFilesAndFoldersIter(*this); }
  T* GetItem() const override { return m_pos ? &m_pTree->GetValueAt(m_pos)->GetData() : nullptr; }
  FSTree<T>* GetNode() const override { return m_pos ? m_pTree->GetValueAt(m_pos) : nullptr; }
  CVelString GetName() const override { return m_pos ? m_pTree->GetKeyAt(m_pos) : CVelString(); }
  bool IsValid() const override { return m_pos && m_pNode && m_pNode->GetChildren() == m_pTree; }
  bool HasCurrent() const override { return m_pos != nullptr; }

 private:
  FSTree<T>* m_pNode = nullptr;
  VelPosition m_pos = nullptr;
  typename FSTree<T>::Children* m_pTree = nullptr;
};

using CPairIter = FSTreeLevelFilesAndFoldersIter<CSyncPairAndAction>;

}  // namespace ts

#include "engine/synclib/PairTree.inl"
