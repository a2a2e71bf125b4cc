#pragma once

// The decision passes of an analysis: each side compared with its stored state (new-
// generation requests), then both sides merged into one action per item.

#include <map>

#include "engine/fs/TsFileInfo.h"
#include "engine/synclib/PairTree.h"

namespace ts {

class CSyncJob;
class TsFileSys;

// The accurate times agree: within 2 s, or (bExact) the same second and the same
// sub-second part at the precision both show.
bool TsSameModTime(const CFileState& a, const CFileState& b, bool bExact);
// Same content by the states: same kind and liveness; two live files also need equal
// sizes and times (TsSameModTime). Permission bits are not looked at.
bool TsSameFileState(const CFileState& a, const CFileState& b, bool bExact);
// Whether info, a found item, is of the kind st records. A link is of its own kind whatever
// it points at, told by the link bit as the scan tells it: a link to a folder carries the
// folder bit too, but its state is no folder.
bool TsOfStateKind(const TsFileInfo& info, const CFileState& st);
// Whether st records a link: a record read back from a state or a log keeps it in its
// attributes only.
bool TsRecordIsLink(const CFileState& st);
// nSide's stored record of a live item made a deletion's, its stored digest dropped: what
// stands there now is new to the next comparison.
void TsRecordGone(CSyncPairAndAction& d, int nSide);
// Both states know their permission bits and they differ.
bool TsModesDiffer(const CFileState& a, const CFileState& b);
// A side's record as the listing it came from gave it: size and time, nanoseconds where known.
TsFileInfo TsListedInfo(const CFileState& st);
// The side's driver keeps times finer than a second (TsFileSys::GetTimeResolutionNs).
bool TsIsPreciseTimeSide(CSyncJob* pJob, int nSide);

// Writes a side's current (bSt false) or stored (bSt true) state of the item at sRelPath
// below pTree into the tree under its NFC name, creating missing folders and keeping the
// side's spelling. Two items of one side on one node in a full scan (bNew): the first
// stays and the pair gets the reason (and, unless the side tolerates such names, the error
// state). A stored state already present sets *pbAlreadySet instead. Null with sErr on
// failure. pJob may be null when only stored states are written. pCursor, for a bare name:
// the caller's cursor in pTree's children (FSTree::FindChildAfter).
CPairNode* SetNodeCS(const CVelString& sRelPath, CSyncJob* pJob, int nSide, CPairNode* pTree, bool bSt, bool bNew,
                     int nFormatVersion, const CFileState& st, bool* pbAlreadySet, CVelString& sErr,
                     VelPosition* pCursor = nullptr);

// The item's name as spelled on a side (its current m_sItemNameFs, else the tree name).
const CVelString& GetItemNameFs(const CPairNode* pNode, int nSide);
// The stored state's spelling, else the tree name.
const CVelString& GetItemNameFsOld(const CPairNode* pNode, int nSide);
// Whether two spellings are one name once composed (NFC).
bool TsComposeAlike(const CVelString& a, const CVelString& b);
// The node or an ancestor below the root is excluded.
bool IsExcludedByParent(const CPairNode* pNode);

// A side that can show its files an hour off (not a genuine local file system, rounded or
// FAT-like times).
bool TsIsShiftProneSide(CSyncJob* pJob, int nSide);

// Time-shift codes: hours in bits 2..15, kind in bits 0..1 (0 exact hours; 1, 2 one time
// rounded down to the minute; 3 rounded down to the day). 0 is none; 8,000 hours or more
// gives none.
int16_t TsCodeHoursAndType(int nKind, int nHours);
// Non-zero whole hours apart within 2 s (3,598 to 3,602 s is one hour).
bool TsIsWholeHourDiff(CStateTime t1, CStateTime t2, int& nHours);
using CTimeShiftCounters = std::map<int16_t, uint32_t>;
// The pair's four candidate codes (slot k for kind k), kept in its scratch count.
int16_t TsGetShiftSlot(const CSyncPairAndAction& d, int k);
void TsSetShiftSlot(CSyncPairAndAction& d, int k, int16_t nCode);
// Counts each shift between t1 and t2 (exact; with bRounding also the rounded kinds) and
// records it in the pair's slots. The node names the item in the trace (none: a bare pair).
void CheckForTimeShifts(const CPairNode* pNode, const char16_t* szLabel, CStateTime t1, CStateTime t2, bool bRounding,
                        CSyncPairAndAction& d, CTimeShiftCounters& counters);
// One side's accurate times settled and its whole-hour shifts against the stored state
// counted, then kept or dropped by how many files share them.
void TsNewOldTimeShifts(CPairNode* pRoot, CSyncJob* pJob, int nSide, CTimeShiftCounters& counters);
// A confirmed candidate code of the pair (count above 0), or 0.
int16_t TsConfirmedShift(const CSyncPairAndAction& d, const CTimeShiftCounters& counters);

// Items known only from the stored state that the filter excludes now become excluded
// rather than deleted.
void TsFilterOutOldStateItems(CPairNode* pNode, CSyncJob* pJob, int nSide);
// Children of excluded or unreadable folders are excluded too.
void CDoPropagateExclusionsDown(CPairNode* pNode);
// Classifies every item of the side against its stored state and requests new
// generations where the side changed; counters are the side's confirmed time shifts.
void TsNewOldMainPass(CPairNode* pNode, CSyncJob* pJob, int nSide, const CTimeShiftCounters& counters);
// The time-shift pass and the main pass for one side.
void DiffBetweenFolderStates(CPairNode* pRoot, CSyncJob* pJob, int nSide);

// Gives every item its system action from both sides' states and histories.
void TsMergeFolderStates(CPairNode* pRoot, CSyncJob* pJob);
// Whether two live files of one size whose times differ by whole hours may be taken for
// one content under shifted times.
bool TsWholeHourShiftHolds(CPairNode* pNode, CSyncJob* pJob);
// 1 when both files' digests agree, -1 when they differ, 0 when one cannot be had cheaply
// (a side that is not read cheaply, a link, a read that failed).
int TsCompareContentCheaply(CPairNode* pNode, CSyncJob* pJob);
// Two files of one size that both sides hold are shown to be one version only by a digest
// each side gives of the very version it listed (a read with the file as listed after it,
// an S3 object's ETag from the listing itself): sizes and times say nothing where a
// side's times are whole seconds or the second the bytes arrived. A digest held from
// before may be of another version, and is not asked. A run killed after its copy and
// before its record leaves such pairs, with times apart where the destination stamps
// its own.
bool TsShownToBeOneVersion(CPairNode* pNode, CSyncJob* pJob);
// nSide's digest in the pair's digests, read from pFs once; false, none kept, where it cannot be.
bool TsSideDigest(CPairNode* pNode, TsFileSys* pFs, int nSide);
// Whether a file of nSize bytes on pFs is read for its digest to tell the same bytes written
// again: on a side that gives digests cheaply, up to a bound.
bool TsDigestForSameBytes(TsFileSys* pFs, uint64_t nSize);
// A side whose times can move by whole hours: shift-prone, or without a driver to tell.
bool TsTimesCanShift(CSyncJob* pJob, int nSide);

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
// Above 0 where the left item is the newer by the newer rule, below 0 where the right one
// is, 0 where the times cannot tell them apart (the rule then keeps both).
int32_t TsNewerByRule(CPairNode* pNode);
// A file edited on one side in a folder the other side moved elsewhere, found by the
// folder's other files at the new place: the edit goes to the file's new name (copied on
// from there, or a conflict there when the mover changed it too), the edited item moves
// with its folder. A file added there goes to the folder's new place the same way. The
// rename pass confirms it with the folder's move or puts it back.
void TsWaitEditsForFolderMoves(CPairNode* pRoot, CSyncJob* pJob);
// The item is such an edit or its new place.
bool TsWaitsForFolderMove(const CSyncJob* pJob, const CPairNode* pNode);
// Pairs of a new and a vanished item of one direction (same kind, whole size, time and,
// with MD5 comparison, digest) become one move; folders whose items all moved into one
// other folder move as a whole. Ends with the letter-case changes.
void TsDetectFileFolderRenamesAndMoves(CPairNode* pRoot, CSyncJob* pJob);
// A copy whose only effect is the letter case (or composition) of the name becomes a
// rename on the destination.
void TsDetectCaseChanges(CPairNode* pNode, CSyncJob* pJob);

// The number of items below and at the node with something to do; subtrees with nothing
// to do forget their embedded state folders (the root's mark stays).
long ResetEmbeddedForNonNullActions(CPairNode* pNode);
// Sets each item's byte count (file data moved, at least 512 for any operation) and adds
// to the totals that drive the progress display.
constexpr uint64_t MIN_OPER_FILE_BYTES = 512;
void TsDoCountBytesOpers(CPairNode* pNode, uint64_t& nBytes, uint32_t& nOperations);

// A folder to be deleted that holds excluded items on the side it would be deleted from
// is kept (no action, reason kTsKeptForExcludedReason); excluded items are never deleted,
// and the rest of its content goes by its own actions.
void TsScanDeleteFolders(CPairNode* pNode, CSyncJob* pJob);
inline constexpr const char16_t* kTsKeptForExcludedReason = u"kept: it holds excluded items";
// The engine's own folder names ("_tsdata_", "_SYNCAPP", "_tsdata_mirrors_"), any case.
bool TsIsEngineDataName(const CVelString& sName);
void TsWarnOlderReplacesNewer(CPairNode* pNode, CSyncJob* pJob);
// Excludes the node (unless bSkipSelf) and everything below it, with no actions.
void TsExcludeChildren(CPairNode* pNode, bool bSkipSelf);

// Filters asked with both sides' states; nCount gains the items excluded. A link whose
// target lies outside its tree is left out too, with this reason.
inline constexpr const char16_t* kTsLinkLeavesTreeReason = u"a link to outside the synced folder, left out";
void TsExcludeItemsBothSides(CPairNode* pNode, CSyncJob* pJob, int& nCount);
// An included item re-includes the chain of excluded folders above it.
void TsIncludeParentsOfIncluded(CPairNode* pNode);
// Folders without any included live child are excluded (bottom up) when asked.
void TsProcessEmptyFolders(CPairNode* pNode, bool bExcludeEmpty, bool bIsRoot);

}  // namespace ts
