#pragma once

// Carrying out a decided pair tree in four passes: deletions bottom-up; folder creations,
// folder moves and letter-case renames top-down; every other item; then, bottom-up, the
// saving of each folder's state file. An item whose action fails is recorded on the item
// (state 5, skip once, reason) and counted, and the run goes on; a pass ends early only
// on a stop or an error kind that ends the whole job.

#include "engine/exec/ExecFileOps.h"

namespace ts {

// The job's execution entry (CSyncJob::m_pfnExecute).
bool TsExecuteAll(CSyncJob* pJob, VelTErr& eErr, CVelString& sErr);
// The same with the run's shared parts given (tests: limiters and progress on a clock of
// their own).
bool TsExecuteAll(CSyncJob* pJob, CExecShared& shared, VelTErr& eErr, CVelString& sErr);
// Lets the job's sync step run the passes.
inline void TsInstallExecution(CSyncJob& job) { job.m_pfnExecute = &TsExecuteAll; }

bool ExecuteDeletesLevel(CExecRun& run, CPairNode* pNode, VelTErr& eErr, CVelString& sErr);
bool TsExecuteCreateLevel(CExecRun& run, CPairNode* pNode, int& nFileOpersToRun, VelTErr& eErr, CVelString& sErr);
bool TsExecuteNode(CExecRun& run, CPairNode* pNode, VelTErr& eErr, CVelString& sErr);
// Saves each folder's state, bottom-up; with bCompleteFolders (after workers) it first
// completes the folder.
bool TsExecuteFinalizerLevel(CExecRun& run, CPairNode* pNode, bool bCompleteFolders, VelTErr& eErr, CVelString& sErr);

// One item's action. True means the job may go on, also when the item itself failed.
bool TsExecuteAction(CExecRun& run, CPairNode* pNode, const CVelString& sRelPath, VelTErr& eErr, CVelString& sErr);
// Records the other end of a move (or an item moved with its folder) as done.
void TsApplyDoneNodeOper(CExecRun& run, CPairNode* pNode);
// After the folder move of pNode (its "<" end): the moves below it were made by it, so
// both ends of each are recorded as done, or, when the folder move failed, as failed
// with "parent folder: " and the move's error. Items without a move link are left to
// their own execution.
void TsExecChildrenMoves(CExecRun& run, CPairNode* pNode, bool bTop, bool bMoved, const CVelString& sMoveErr);
// Finishes a folder after its content: its own deferred action, and in one-way jobs the
// removal of an emptied source folder (move mode) or the folder's time and attributes.
bool TsCompleteFolderSync(CExecRun& run, CPairNode* pNode, VelTErr& eErr, CVelString& sErr);
// Whether a direct child still lives on either side.
bool TsFolderHasLiveChild(const CPairNode* pNode);
// Saves the state files the folder holds; false only when a side cannot be reconnected.
bool TsSaveStuffOnSyncLevel(CExecRun& run, CPairNode* pNode, VelTErr& eErr, CVelString& sErr);
// Writes "<folder>/_tsdata_/_file_state_v4._ts" on the side: gzip, and only a complete
// file replaces the old one (locally by an atomic replace, elsewhere by an upload under a
// temporary name and a move).
bool TsSaveStateFileInFolder(CExecRun& run, CPairNode* pNode, int nSide, VelTErr& eErr, CVelString& sErr);

}  // namespace ts
