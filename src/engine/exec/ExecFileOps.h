#pragma once

// The file-system work of one item of a decided pair tree: copies that land in a
// temporary file and replace the destination only when complete, deletions that keep
// the old file in the side's backup folder "_tsdata_/_saved_", moves, folder creation,
// time copies, and the read-back that records the item's new state on both sides.
//
// A replaced file is never left empty or partial: the new content is written whole
// before the old file is touched. On a local side the old file's backup is a second name
// of it, and the new file then takes the name in one step, so a killed run leaves the old
// or the new file there, never neither. A new file may be written in place only when the
// side does not use temporary files. A transfer shorter than the source fails the item
// and nothing is recorded for it.

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/exec/BandwidthLimiter.h"
#include "engine/exec/RunProgress.h"
#include "engine/fs/TsFileInfo.h"
#include "engine/synclib/ProgressLog.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

constexpr const char16_t* kTsHistoryFolder = u"/_tsdata_/_history_";
constexpr const char16_t* kTsTempSuffix = u"._tstmp";

// The error kind of an item whose destination the user changed before its copy could
// replace it: the user's file stays in place, a finished copy is kept beside it under the
// conflict name (in a two-way job the source's version settled there), and the run counts
// the item as a conflict, not as a failure.
constexpr int kTsErrChangedMeanwhile = 12;

// The steps of a file's copy where a run can be held (TANDEMSYNC_STOP_AT); a copy is held
// at no other. Every copy passes Sent.
enum class TsCopyStep { Snapshot, Logged, Again, Sent, Written, NewInPlace, OldAside, OldKept, Recorded };
inline constexpr const char* kTsCopySteps[] = {"snapshot",  "copy-logged",  "copy-again",
                                               "copy-sent", "copy-written", "new-in-place",
                                               "old-aside", "old-kept",     "copy-recorded"};

// The steps of a file's move on this machine's folders where a run can be held: before
// its look at the file, after it, and once the file has its new name (before the second
// look).
enum class TsMoveStep { Ready, Checked, Made };
inline constexpr const char* kTsMoveSteps[] = {"move-ready", "move-checked", "move-made"};

// Whether a program holds the local file at sNative open for writing.
bool TsOpenForWriting(const CVelStringA& sNative);

class CbExecProgress;
class CExecWorkers;
class TsDeferredCommits;

// What every thread of one run of TsExecuteAll shares.
struct CExecShared {
  CExecShared() : clock([] { return std::chrono::steady_clock::now(); }) {}
  // For tests: the limiters and the progress on a clock of their own.
  CExecShared(const TsBandwidthLimiter::Clock& c, const TsBandwidthLimiter::Sleep& sleep)
      : limiter{TsBandwidthLimiter(c, sleep), TsBandwidthLimiter(c, sleep)}, clock(c) {}
  // Guards the created backup and temporary folders and the recycled entries.
  std::mutex backupLock;
  std::set<CVelString> createdBackupFolders[2];
  std::set<CVelString> createdTempFolders[2];
  // Relative path on the side -> time it went to "_saved_".
  std::map<CVelString, int64_t> recycled[2];
  // Guards the job's result counters and nChanges.
  std::mutex countLock;
  int nChanges[2] = {0, 0};
  // Downloads (and local copies), uploads; set from the job's speed limits.
  TsBandwidthLimiter limiter[2];
  TsBandwidthLimiter::Clock clock;
  // Guards the calls into the job's progress interface that copies make, and the two
  // below.
  std::mutex progressLock;
  TsRunProgress runProgress;
  // The main pass's transfers run on workers (no item of the job thread to show).
  bool bWorkersRunning = false;
  // Where each finished item is logged for a next run, should this one not finish.
  CProgressLog* pProgressLog = nullptr;
};

// One thread's view of a run: the job thread's uses the job's file systems, a worker's
// its own connections and progress object.
struct CExecRun {
  explicit CExecRun(CSyncJob* p) : pJob(p), m_own(std::make_unique<CExecShared>()), shared(*m_own) {}
  CExecRun(CSyncJob* p, CExecShared& s) : pJob(p), shared(s) {}
  CExecRun(const CExecRun& main, TsFileSys* pLeft, TsFileSys* pRight, CbExecProgress* pProgress)
      : pJob(main.pJob), shared(main.shared), m_fs{pLeft, pRight}, pExecProgress(pProgress) {}
  CSyncJob* pJob;

 private:
  std::unique_ptr<CExecShared> m_own;

 public:
  CExecShared& shared;
  TsFileSys* Fs(int nSide) const { return m_fs[nSide] ? m_fs[nSide] : pJob->GetFs(nSide); }
  bool IsWorker() const { return m_fs[0] != nullptr; }
  // Adds one to a job counter under the run's counter lock.
  void Bump(int& nCounter) {
    std::lock_guard<std::mutex> lock(shared.countLock);
    ++nCounter;
  }
  TsFileSys* m_fs[2] = {nullptr, nullptr};
  // The progress object the sides of this thread report to (null: the job's own).
  CbExecProgress* pExecProgress = nullptr;
  // Main pass of the job thread only: the workers that take its transfers; folders are
  // then completed by the post pass.
  CExecWorkers* pWorkers = nullptr;
  // The post pass's local state files, made durable and put in place together.
  TsDeferredCommits* pStateCommits = nullptr;
  // What this thread's last copy put under the item's name on nSide, as the copy saw it:
  // the read-back of that item (TsGetNewItemInfo) needs no look of its own.
  struct CWritten {
    const CPairNode* pNode = nullptr;
    int nSide = -1;
    TsFileInfo info;
    // The progress log's entry for the copy, made ahead of its rename, is already what
    // the read-back would record: nothing changed the file after.
    bool bLoggedAsIs = false;
    // info is what the scan saw before the file was saved over: the bytes there now are
    // no digest of the version recorded.
    bool bAsScanned = false;
  } written;
  // The digest of the bytes this thread's last copy moved under the item's name on nSide,
  // read on its temporary: a look at the name after the move could already see another
  // writer's save there.
  struct CMovedDigest {
    const CPairNode* pNode = nullptr;
    int nSide = -1;
    bool bTimeAfterMove = false;  // the run set the name's time once the bytes were there
    uint8_t bytes[16] = {};
  } moved;
};

// Whether writes on the side go through a temporary destination file.
bool TsUseTempDestFile(CSyncJob* pJob, int nSide);
// The temporary name of a copy to sDstPath: in the side's state folder when it keeps
// one, else beside the destination; always the same for the same destination path.
CVelString TsTempDestPath(CSyncJob* pJob, int nSide, const CVelString& sDstPath);
// Makes the folder sFolder on the side once a run (its temporary files, its state file).
bool TsTempFolderReady(CExecRun& run, int nSide, const CVelString& sFolder, VelTErr& eErr, CVelString& sErr);

// The digest of the file a deletion or a move is about to take from nSide's name, where
// that is a small read of a local side: recorded with the name's end, it tells the same bytes written
// again elsewhere since for no version after it.
void TsDigestOfTakenFile(CExecRun& run, CPairNode* pNode, int nSide);
// Copies, creates or deletes the item on nDst after its state on nSrc. nMsg: 3 deletion,
// 4 creation or copy.
bool TsDoFileOper(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, int& nMsg, CVelString& sDesc, VelTErr& eErr,
                  CVelString& sErr);
// Logs a file's move on side nSide, from sSrc to pNamed's name sDst, ahead of it: the
// record the move will leave there for moved, the version the analysis saw. The next run,
// finding the move made, takes that record, so that a save the second look of a killed
// run did not reach is this side's edit of the moved file. Logged again once the move is
// made, so that the moved file's deletion before the next run is this side's, and ahead of
// a changed file's way back (CProgressLog::RecordMove). A folder's move the same, ahead of
// it and once made.
void TsLogMoveAhead(CExecRun& run, const CPairNode* pNamed, int nSide, const CVelString& sSrc, const CVelString& sDst,
                    const CFileState& moved, CProgressLog::Move eStep = CProgressLog::Move::Ahead);
// A move or rename of a file or folder within side nSide. pMoved: the file to move as the
// analysis saw it; on a local side another version found there is not moved
// (kTsErrChangedMeanwhile). pNamed: the item of the new name, whose record the move is
// logged with ahead of it (TsLogMoveAhead).
bool DoFileFolderMove(CExecRun& run, CPairNode* pNode, const CVelString& sSrc, const CVelString& sDst, int nSide,
                      CVelString& sDesc, VelTErr& eErr, CVelString& sErr, const CFileState* pMoved = nullptr,
                      const CPairNode* pNamed = nullptr);
// After a folder moved on side nSide by a driver whose moves give the files new times
// (a copy on the server): the files below it are recorded with the times the side shows
// now, one listing per folder. A record of a file the analysis found unchanged there
// takes the new time too, so the next analysis does not take the move for an edit.
bool TsRecordMovedFolderTimes(CExecRun& run, CPairNode* pFolder, int nSide, VelTErr& eErr, CVelString& sErr);
// Before a file its folder's move took along on this machine is recorded: where the
// program that writes it saved or deleted it since the scan (size, or time to the
// nanosecond), the record is what the scan saw at the old name, so that the next run
// sends the save; taken for the version moved, it would be no change to any run.
void TsKeepScanOfMovedChild(CExecRun& run, CPairNode* pArrived, const CSyncPairAndAction& left);
// Modification (and creation) time of the item from nSrc to nDst. bChecked: sDst holds the
// bytes of the source's analysed version (checked after the copy), which keep that
// version's time however the source was saved over or deleted since.
bool TsDoCopyTime(CExecRun& run, CPairNode* pNode, const CVelString& sSrc, const CVelString& sDst, int nSrc, int nDst,
                  VelTErr& eErr, CVelString& sErr, bool bChecked = false);
// Held around each call into the host's item callbacks: workers run items at once.
std::mutex& ExecItemCallbackMutex();
// Removes the old destination item. The loser of a conflict (m_bConflictResolved) is
// renamed with m_bRenamesLosingFile, else saved. A file goes to the backup area when the
// job keeps previous versions there, else it is deleted (with bNoFileDelete it stays, for the rename
// that replaces it). A folder is removed only when empty apart from its state folder.
bool TsDeleteDest(CExecRun& run, CPairNode* pNode, const CVelString& sPath, int nSide, uint32_t nAttr,
                  bool bNoFileDelete, CVelString& sBackupPath, VelTErr& eErr, CVelString& sErr);
// Moves a file into "_saved_" (or "_history_" with a time stamp); what stands at the
// backup path is deleted only there.
bool TsMoveFileToBackupFolder(CExecRun& run, const CVelString& sPath, int nSide, CVelString& sBackupPath, VelTErr& eErr,
                              CVelString& sErr);
// Reads the destination back and records both sides as in step (old states and
// generations from the source). bBoth: a state merge, nothing is read.
bool TsGetNewItemInfo(CExecRun& run, CPairNode* pNode, int nSrc, int nDst, bool bBoth, VelTErr& eErr, CVelString& sErr);

}  // namespace ts
