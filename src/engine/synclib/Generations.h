#pragma once

// Generation lists: the version history of an item on one side. Two lists that walk
// together are the same history; a list that goes on beyond the other is newer; lists that
// part after a common stamp, or never meet, are a conflict.

#include <cstdint>

#include "engine/synclib/PairTree.h"

namespace ts {

// Trims a list read from a state file: drops stamps beyond maxAge in the future, keeps the
// three newest older than maxAge, collapses neighbours within 2 s and sorts a disordered
// list. True when nothing recent is left.
bool TsCleanupOldGenerations(CGenList& gens, uint32_t nMaxAge);

// Merges source into target (both ascending); sets bChanged when target gained entries.
// An empty target takes the source's entries, which may leave the source empty.
bool MergeGenerationsInto(CGenList& target, CGenList& source, bool& bChanged);

// 1 left newer, -1 right newer, 0 same history, 2 unrelated (badness 1: no common stamp,
// 2: forked). A pending new generation counts as one entry beyond its list. A stamp within
// 2 s of the earlier of a common version's two stamps is that version's; a list's stamp
// without a match, within 2 s of the last one it kept. Matching stamps whose marks all
// differ (MarksFork) are two versions: the lists part there. Lists that part where one side
// came back to the common version (its last stamp after it bears that version's mark: its
// bytes written again, a link pointed elsewhere and back) are no conflict: the other side is
// newer. bBogusWins:
// the two sides are the same file, so an established list beats an empty flagged one.
int CompareGenerations(const CGenList& gl, const CGenList& gr, uint8_t& ngL, uint8_t& ngR, bool bBogusWins,
                       int& nBadness);

// After an action: merges both lists into the one chosen by nWriteTo (0 or 1). nForcedDir
// -1 none, 0 left to right, 1 right to left.
bool MergeGenerations(CGenList& gl, CGenList& gr, uint8_t& ngL, uint8_t& ngR, int nForcedDir, int nWriteTo);

// Appends a side's new generation (the job's tag for that side) to its list. A tag within
// 2 s of the list's last stamp, or before it, would read as no change (a run in the same
// seconds as the run before, a clock behind the one that wrote the last stamp): the new
// generation then goes 3 s after the last stamp instead, and nMark (TsVersionMark) keeps it
// apart from another run's version stamped so. False when nothing was added.
bool TsAddNewGeneration(CGenList& gens, CStateTime tag, uint32_t nMark);

void TsForceNewGeneration(CSyncPairAndAction& d, int nSide);
void TsResetNewGeneration(CSyncPairAndAction& d);

// Stores one state-file record's stored state and list into the pair. bNeedsMerge: the
// side's stored state was already filled by another record.
void TsSetStateGenerations(CSyncPairAndAction& d, int nSide, bool bNeedsMerge, uint32_t nLevel, const CFileState& st,
                           const CGenList& gens);
// The same for a list the caller is done with: taken over rather than copied.
void TsSetStateGenerations(CSyncPairAndAction& d, int nSide, bool bNeedsMerge, uint32_t nLevel, const CFileState& st,
                           CGenList&& gens);

}  // namespace ts
