#pragma once

// The decision passes of an analysis: each side compared with its stored state (new-
// generation requests), then both sides merged into one action per item.

#include "engine/synclib/PairTree.h"

namespace ts {

class CSyncJob;

// Same content on one side: same kind and liveness; two live files also need equal sizes
// and accurate times within 2 s.
bool TsSameFileState(const CFileState& a, const CFileState& b);

// Writes a side's current (bSt false) or stored (bSt true) state of the item at sRelPath
// below pTree into the tree under its NFC name, creating missing folders and keeping the
// side's spelling. Two items of one side on one node in a full scan (bNew): the first
// stays and the pair gets the reason (and, unless the side tolerates such names, the error
// state). A stored state already present sets *pbAlreadySet instead. Null with sErr on
// failure. pJob may be null when only stored states are written.
CPairNode* SetNodeCS(const CVelString& sRelPath, CSyncJob* pJob, int nSide, CPairNode* pTree, bool bSt, bool bNew,
                     int nFormatVersion, const CFileState& st, bool* pbAlreadySet, CVelString& sErr);

// The item's name as spelled on a side (its current m_sItemNameFs, else the tree name).
CVelString GetItemNameFs(const CPairNode* pNode, int nSide);
// The stored state's spelling, else the tree name.
CVelString GetItemNameFsOld(const CPairNode* pNode, int nSide);
// The node or an ancestor below the root is excluded.
bool IsExcludedByParent(const CPairNode* pNode);

// A side that can show its files an hour off (not a genuine local file system, rounded or
// FAT-like times).
bool TsIsShiftProneSide(CSyncJob* pJob, int nSide);

// Items known only from the stored state that the filter excludes now become excluded
// rather than deleted.
void TsFilterOutOldStateItems(CPairNode* pNode, CSyncJob* pJob, int nSide);
// Children of excluded or unreadable folders are excluded too.
void CDoPropagateExclusionsDown(CPairNode* pNode);
// Classifies every item of the side against its stored state and requests new
// generations where the side changed.
void TsNewOldMainPass(CPairNode* pNode, CSyncJob* pJob, int nSide);

// Gives every item its system action from both sides' states and histories.
void TsMergeFolderStates(CPairNode* pRoot, CSyncJob* pJob);

// Corrects the merged actions by job-wide rules, in a fixed order: one-way direction,
// deletions not propagated, vertical and parent conflicts, automatic resolution (jobs
// started automatically), folders to be deleted holding unlisted content, and the warning
// about older files replacing newer ones.
void DoPostAnalysisStep(CSyncJob* pJob);
// The same passes on any tree (the job's tree is held only while it runs).
void TsPostAnalysisPasses(CPairNode* pRoot, CSyncJob* pJob);

// One conflict decided for a side: a copy from it, a new generation there.
void TsResolveConflictNode(CSyncPairAndAction& d, int nWinningSide, bool bUserAction, CSyncJob* pJob,
                           const CVelString& sMessage);
void TsDoOneWayForcedVerified(CPairNode* pNode, CSyncJob* pJob, int nDirection, bool bVerified);
void TsDoNotPropagateDeletions(CPairNode* pNode, CSyncJob* pJob, int& nCount);
void TsDetectVerticalConflicts(CPairNode* pNode, CSyncJob* pJob);
void TsPropagateParentConflicts(CPairNode* pNode, CSyncJob* pJob);
void TsAutoResolveConflicts(CPairNode* pNode, CSyncJob* pJob);
// Folders to be deleted whose content was never listed (excluded folders) become errors:
// nothing unlisted is deleted with them.
void TsScanDeleteFolders(CPairNode* pNode, CSyncJob* pJob);
void TsWarnOlderReplacesNewer(CPairNode* pNode, CSyncJob* pJob);
// Excludes the node (unless bSkipSelf) and everything below it, with no actions.
void TsExcludeChildren(CPairNode* pNode, bool bSkipSelf);

// Filters asked with both sides' states; nCount gains the items excluded.
void TsExcludeItemsBothSides(CPairNode* pNode, CSyncJob* pJob, int& nCount);
// An included item re-includes the chain of excluded folders above it.
void TsIncludeParentsOfIncluded(CPairNode* pNode);
// Folders without any included live child are excluded (bottom up) when asked.
void TsProcessEmptyFolders(CPairNode* pNode, bool bExcludeEmpty, bool bIsRoot);

}  // namespace ts
