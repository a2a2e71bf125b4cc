// The engine's numbered texts. Numbering restarts at each marker (empty key), so only
// the texts the engine asks for need to be listed.
#include "engine/base/VelLocalize.h"

namespace ts {

namespace {

// Texts come in pairs, key first and text second. A pair with an empty key is a marker whose
// second string is a decimal number. Since numbering runs on from a marker, the order inside a run
// matters: a text put in the middle shifts the numbers of those behind it up to the next marker. A
// run also has to fit below the next marker, as the seven texts after 10624 do before 10632. To
// list a text from a gap, give it a marker of its own and keep the markers rising.
const char16_t* const kTable[] = {
    u"", u"10000",
    u"RFS_CODEPAGE", u"1252",
    u"", u"10003",
    u"Cmd_JobNew", u"&New\tAlt+N",
    u"", u"10024",
    u"Cmd_JobDeleteBackup", u"Delete Recycled && History Folders",
    u"", u"10493",
    u"Str_Left", u"L",
    u"Str_Right", u"R",
    u"", u"10499",
    u"Str_NotSeenBefore", u"not seen before",
    u"", u"10506",
    u"Str_ExcludedByFolderAbove", u"excluded by folder above",
    u"Str_ExcludedTandemsyncDataFolder", u"excluded: Tandemsync data folder",
    u"Str_ExcludedHiddenFolder", u"excluded: Hidden folder",
    u"Str_ExcludedSystemFolder", u"excluded: System folder",
    u"", u"10512",
    u"Str_ExcludedHiddenFile", u"excluded: Hidden file",
    u"Str_ExcludedSystemFile", u"excluded: System file",
    u"Str_ExcludedMatch", u"excluded: match ",
    u"Str_NotIncludedNoMatch", u"not included: no match ",
    u"Str_ExcludedEmptyFolder", u"excluded: empty folder",
    u"Str_ExcludedChildOfExcluded", u"excluded: child of excluded",
    u"Str_ExcludedQuillaryLicenseFile", u"excluded: Quillary license file",
    u"Str_ExcludedDoNotPropagateDeletions", u"excluded: do not propagate deletions",
    u"Str_SkipFolderLink", u"Skip Folder Link %1",
    u"Str_SkipFileLink", u"Skip File Link %1",
    u"", u"10525",
    u"Str_Status_ConnectingToFolder", u"Connecting to folder %1",
    u"Str_Scanning", u"Scanning %1",
    u"Str_ReadingStateFile", u"Reading State File %1",
    u"Str_ReadingStateFileAndMerge", u"Reading State File %1 and merge it with the root state",
    u"Str_NoStateFileFoundNew", u"%1: No State File found, New State will be built",
    u"Str_Status_SaveStateFile", u"Save State File %1",
    u"Str_PostProcessing", u"PostProcessing",
    u"Str_ComputeSavedFileSizes", u"Compute _saved_ file sizes",
    u"Str_Comparing", u"Comparing %1",
    u"Str_ComparingLeftToRight", u"Comparing Left to Right",
    u"", u"10552",
    u"Str_FreeTotal", u"Free: %1, Total: %2",
    u"Str_Required", u"Required: %1",
    u"", u"10564",
    u"Str_FolderIsNotSpecified", u"Folder is not specified",
    u"Str_CannotOpenFolderProbablyBecause", u"Cannot open folder (probably because it is not absolute): %1",
    u"Str_LeftAndRightFoldersAre", u"Left and right folders are the same.",
    u"Str_FolderIsASubFolder", u"Folder '%1' is a sub-folder of folder '%2' or vice versa. Cannot Analyze nested folders.",
    u"Str_FolderNotFoundSoWe", u"Folder '%1' not found, so we will try to create it",
    u"Str_CreatedFolderSuccessfully", u"Created folder '%1' successfully",
    u"Str_CannotConnectTo", u"Cannot connect to ",
    u"", u"10573",
    u"Str_CannotCreateTandemsyncStateFolder", u"Cannot create Tandemsync State Folder _tsdata_ on %1: %2\nIf this is a read-only folder then set this job to 1-way Forced ReadOnlySource in Job -> Options",
    u"", u"10580",
    u"Str_ExcludeHidden", u"Exclude Hidden",
    u"Str_ExcludeSystem", u"Exclude System",
    u"Str_ExcludeEmptyFolders", u"Exclude Empty Folders",
    u"Str_Include", u"Include",
    u"Str_Exclude", u"Exclude",
    u"Str_WarningOlderFileToReplace", u"Warning: Older file to replace Newer file",
    u"Str_ConflictFileModifiedOnBoth", u"Conflict: File Modified on Both Sides",
    u"Str_ConflictNewFilesThatDiffer", u"Conflict: New files that differ",
    u"Str_RightToLeftSyncInLeftToRight1", u"RightToLeft sync in LeftToRight 1-Way job",
    u"Str_LeftToRightSyncInRightToLeft1", u"LeftToRight sync in RightToLeft 1-Way job",
    u"", u"10591",
    u"Str_Status_AnalysisStarted", u"-- %2: ANALYSIS started by %3 on '%4' (Tandemsync %5)",
    u"Str_FilesExcludedFoldersExcluded", u"%1: Files: %2 (excluded %3). Folders: %4 (excluded %5).",
    u"Str_Status_AnalysisSummary", u"Changes: %1, Conflicts: %2, CopyTime: %3, CopyState: %4, Errors: %5",
    u"Str_AnalysisCompletedTimeSpeedFiles", u"-- Analysis Completed. Time %2, Speed: %3 files/s",
    u"Str_AnalysisStoppedByUser", u"Analysis Stopped by User",
    u"Str_AnalyzedNoChangesDetected", u"Analyzed, no changes detected",
    u"Str_AnalyzedClickSyncToSynchronize", u"Analyzed, click Sync to synchronize",
    u"Str_AnalyzeHasFinishedWithConflicts", u"Analyze has finished with Conflicts. Resolve Conflicts by selecting the correct sync direction, then click Sync",
    u"Str_AnalyzeHasFinishedWithErrors", u"Analyze has finished with Errors. Click Errors button to see all error items",
    u"", u"10603",
    u"Str_SYNCStartedByOn", u"== %2: SYNC started by %3 on '%4'",
    u"", u"10605",
    u"Str_ItemsSyncedOKErrors", u"Items Synced OK: %1, Errors: %2",
    u"Str_SyncFinishedWithErrorsClick", u"Sync finished with %1 errors. Click Errors button to see sync errors",
    u"Str_SyncFinishedWithUnresolvedConflicts", u"Sync finished with %1 unresolved conflicts. Click Conflicts button to see unresolved conflicts",
    u"Str_SyncCompletedTimeSpeed", u"== Sync Completed. Time: %2, Speed: %3",
    u"Str_Status_Remaining_Speed", u"Remaining %1, Speed %2",
    u"Str_ERROR", u"ERROR",
    u"", u"10612",
    u"Str_Status_SyncDisconnected", u"Folder Disconnected",
    u"Str_SyncCompletedSuccessfully", u"Sync completed successfully",
    u"", u"10621",
    u"Str_DeleteFolder", u"Delete Folder",
    u"Str_DeleteFile", u"Delete File",
    u"", u"10624",
    u"Str_CreateFolder", u"Create Folder",
    u"Str_CopyOver", u"Copy Over",
    u"Str_CopyNew", u"Copy New",
    u"Str_CopyModTimeOfTo", u"Copy Mod Time of %1 to %2",
    u"Str_MoveFile", u"Move File %1 -> %2",
    u"Str_MoveFileAlreadyDone", u"Move File %1 <-> %2: already done",
    u"Str_MoveFolder", u"Move Folder %1 -> %2",
    u"", u"10632",
    u"Str_Msg_AndMoreSimilarLogLines", u"... and %1 more similar log lines are skipped here (select Job -> Open Left/Right Log to view the entire log)",
    u"Str_OldNewTimeShiftOf", u"%1: Old-New Time Shift of %2 hours detected for %3 of files. Decided: No Change on this side",
    u"Str_OldNewRoundingTimeShift", u"%1: Old-New Rounding Time Shift of %2 hours (type %3) detected for %4 files. Decided: No Change on this side",
    u"Str_LeftRightTimeShiftOf", u"Left-Right Time Shift of %1 hours (type %2) detected for %3 files: Decided: Change Copy File operations to Copy Time",
    u"", u"10639",
    u"Str_Msg_FolderLocked", u"Another job is Syncing in folder %1,\nit was started by: %2.\nPlease try again later or Override locks if you are *sure* the other job has ended.",
    u"Str_FilesHaveChangedMoreThan", u"%1 files have changed, more than a threshold of %2. So the job will not synchronize automatically.",
    u"Str_NotEnoughFreeSpaceOn", u"Not enough free space on disk %1 need %2, have %3",
    u"Str_OnDiskSpaceRequiredFor", u"On disk %1 space required for sync is %2, you have %3",
    nullptr,
};

// One pair of strings, handed to SubstituteStrings by TsInitLocalization. The length is not taken
// from the array there but written as a literal 2, so a change in the number of entries needs a
// change in that call too.
const char16_t* const kSubstitutions[] = {u"Tandemsync", u"Tandemsync"};

}  // namespace

// Hands out the table together with its length. The length counts single pointers, not pairs, and
// includes the closing nullptr: a table of one marker and one text would give 2 + 2 + 1 = 5. An
// odd count is therefore normal, and an even one means that a key or a text was left out
// somewhere. pnPointers is written without a check, so it must point to an int.
const char16_t* const* VelBuiltinStringTable(int* pnPointers) {
  *pnPointers = static_cast<int>(sizeof kTable / sizeof kTable[0]);
  // The table has static storage, so the pointer stays valid for the whole run and the caller must
  // not free it. The sizeof division above works because kTable is still an array in this scope;
  // on the returned pointer it would give a wrong count.
  return kTable;
}

// Sets up the texts in two steps: the built-in table goes to InitLocalization first, and the
// substitution pair follows. Keep this order, so that the substitution call comes when the table
// has already been handed over.
void TsInitLocalization() {
  int nPointers = 0;
  // The table is fetched through the accessor rather than by naming kTable, so the pointer and the
  // count come from one place and adding texts needs no change here.
  const char16_t* const* pTable = VelBuiltinStringTable(&nPointers);
  InitLocalization(pTable, nPointers);
  // The 2 is the number of pointers in kSubstitutions, counted like nPointers above in single
  // strings and not in pairs.
  SubstituteStrings(kSubstitutions, 2);
}

}  // namespace ts
