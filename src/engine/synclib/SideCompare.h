#pragma once

// One side of an analysis: its current state (a full scan, the changes a file-system
// monitor reported, or, after an accepted fast pre-analysis of a remote side, its stored
// state) brought together with its stored state, then every item classified against the
// stored state.
//
// Incremental analyses start from the tree of the previous analysis. A job that watches
// its sides collects the monitors' changes per side in a CFileChangeTable (relative path
// -> the latest change of that path) and answers CSyncJob::IncrementalAnalyzeItems with
// TsIncrementalAnalyzeChanges over the table; TsDoAnalyzeActual with bFull false then
// runs the incremental analysis.

#include "engine/base/CVelMap.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

// Change kinds of TsFileChange as the monitors report them.
enum ETsFileChangeKind {
  TsChange_Created = 0,
  TsChange_Deleted = 1,
  TsChange_Modified = 2,
  TsChange_MovedFrom = 3,
  TsChange_MovedTo = 4,
  TsChange_DeepFolderChange = 5,
  TsChange_ChangeInFolder = 6,
  TsChange_Metadata = 7,
  TsChange_Unknown = 8,
  TsChange_Overflow = 9
};
CVelString TsFileChangeKindName(int32_t nKind);

using CFileChangeTable = CVelMap<CVelString, TsFileChange>;

// bFull: scan the side (or, with the fast pre-analysis, take the stored state when the
// remote side's in-sync stamp says nothing changed); else apply the job's monitor changes
// (IncrementalAnalyzeItems) to the tree of the previous analysis, re-reading a state file
// that changed since. bCheckLocks: a foreign analysis lock on a folder whose state is
// read fails the side.
bool TsCompareCurrentAndStoredState(CSyncJob* pJob, int nSide, bool bFull, bool bCheckLocks, VelTErr& eErr,
                                    CVelString& sErr);

// Re-reads the item of each change into the tree (a folder with its content; a vanished
// item and its subtree become deleted on the side). Metadata changes do nothing; an
// Overflow, an unknown kind or a folder change naming no node fails (the caller then
// runs a full analysis). The table is left as it was.
bool TsIncrementalAnalyzeChanges(CSyncJob* pJob, int nSide, CPairNode* pRoot, const CFileChangeTable& changes,
                                 VelTErr& eErr, CVelString& sErr);
bool BrowseOneItemIncr(const CVelString& sPath, CSyncJob* pJob, int nSide, CPairNode* pRoot, VelTErr& eErr,
                       CVelString& sErr);
// The node and its subtree: absent on the side now.
void TsMarkInternalDeleted(CPairNode* pNode, int nSide);

// The current state becomes the stored one (an accepted fast pre-analysis); items the
// filter now excludes become excluded.
void TsCopyOldStateToNewState(CPairNode* pNode, CSyncJob* pJob, int nSide);

// Whether the remote side's in-sync stamp says no other job changed it since this job's
// last clean sync; sStamp gets the stamp's first line.
bool TsFastPreAnalyzeAccepts(CSyncJob* pJob, int nSide, CVelString& sStamp);

}  // namespace ts
