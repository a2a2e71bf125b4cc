#pragma once

// The statistics of a pair tree: per folder, the items below it as each side sees them
// and the pending changes that write to each side; per view mode (0..24), how many items
// the view shows. And the rules a change of the job's state and result must keep.

#include <array>
#include <cstdint>
#include <unordered_map>

#include "engine/synclib/PairTree.h"

namespace ts {

struct CStatsCounts {
  uint32_t nFiles = 0;
  uint32_t nFolders = 0;
  uint64_t nBytes = 0;
  // Counts the primary state, or the secondary when the primary is not filled: a folder,
  // or a file with its length when it is live. Neither filled: nothing.
  void Count(const CFileState& primary, const CFileState& secondary);
  // One folder or file of the primary (else the secondary) state; one must be filled.
  void AddState(const CFileState& primary, const CFileState& secondary);
  CStatsCounts& operator+=(const CStatsCounts& o);
  bool operator==(const CStatsCounts& o) const = default;
};

// One folder's record: every item below it (the folder's own pair counts in its parent's).
struct CStats {
  uint32_t nFiles = 0;    // a folder on neither side
  uint32_t nFolders = 0;  // a folder on either side
  CStatsCounts present[2];
  CStatsCounts changes[2];  // pending changes that write to the side

  void Clear() { *this = CStats(); }
  void CountItem(const CSyncPairAndAction& p);
  void AddPair(const CSyncPairAndAction& p);
  CStats& operator+=(const CStats& o);
  bool operator==(const CStats& o) const = default;
};

struct CViewCount {
  uint32_t nFiles = 0;
  uint32_t nFolders = 0;
  bool operator==(const CViewCount& o) const = default;
};
constexpr int kTsViewModes = 25;
using CViewCounts = std::array<CViewCount, kTsViewModes>;

// Whether view nView (0..24) shows the item; a null pair shows only in view 24.
bool TsItemInView(int nView, const CSyncPairAndAction* pPair);

// Each folder's record, kept per node.
using CTreeStats = std::unordered_map<const CPairNode*, CStats>;

// Fills the records of pNode and every folder below it (nView chooses which items enter
// them) and adds every item below pNode to counts, once per view that shows it.
const CStats& TsComputeStats(const CPairNode* pNode, CViewCounts& counts, int nView, CTreeStats& stats);
void TsAddPairToStats(CStats& s, const CSyncPairAndAction& p, CViewCounts& counts, int nView);

// The rule a change from (nState, nResult) to (nNewState, nNewResult) breaks, or null when
// the change is allowed.
const char* TsBrokenStateRule(int nState, int nResult, int nNewState, int nNewResult);

}  // namespace ts
