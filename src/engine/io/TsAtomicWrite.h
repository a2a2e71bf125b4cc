#pragma once

// Replaces a file as a whole: the new content goes to a temporary file beside the target
// (same folder, so the final rename stays on one file system), is flushed to the disk and
// then renamed over the target. A crash at any moment leaves either the old or the new
// content. The temporary file is created exclusively (never through an existing name or
// link) and only that file is ever removed again.
//
// What the caller gets is the same as writing the file in place:
// - a target that is a symbolic link is not replaced: the write goes to the file the
//   link points to (created when missing), beside which the temporary then lives;
// - the target keeps its permission bits (or gets SetMode's);
// - in-place fallback: where a rename would lose something (the target has other hard
//   links) or cannot be done (the user may write the file but not its folder), the new
//   content is staged in a temporary file in the system's temporary folder and copied
//   over the target only at Commit. Abandoning (or failing) before Commit leaves the
//   target untouched; a crash during that final copy can leave it partly written, the
//   one case in which the write is not atomic.

#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/io/CVelHandle.h"

namespace ts {

class TsDeferredCommits;

class TsAtomicWrite {
 public:
  TsAtomicWrite() = default;
  ~TsAtomicWrite() { Abandon(); }
  TsAtomicWrite(const TsAtomicWrite&) = delete;
  TsAtomicWrite& operator=(const TsAtomicWrite&) = delete;

  // Creates the temporary file for sTarget; nNewMode is the permission of a target that
  // does not exist yet (an existing target keeps its own permission bits). The path's
  // components are checked (TsCheckPathComponents).
  bool Begin(const CVelString& sTarget, int nNewMode, VelTErr& eErr, CVelString& sErr);
  // The open temporary file; its m_sFilePath names the target for messages.
  CVelHandle& Handle() { return m_h; }
  const CVelString& GetTempPath() const { return m_sTemp; }
  // The file that is replaced: sTarget, or the file its links lead to.
  const CVelString& GetTarget() const { return m_sTarget; }
  bool IsInPlace() const { return m_hInPlace.IsValid(); }
  bool IsActive() const { return !m_sTemp.IsEmpty(); }
  // Sets the permission bits the committed file gets.
  void SetMode(int nMode) { m_nMode = nMode; }

  // Flushes, closes and renames over the target. On failure the temporary file is
  // removed and the target is untouched.
  bool Commit(VelTErr& eErr, CVelString& sErr);
  // Commit for a caller that closed the descriptor itself (after its own fsync).
  bool CommitClosed(VelTErr& eErr, CVelString& sErr);
  // Commit whose replacement waits for commits.Flush (see TsDeferredCommits); done hears
  // the outcome there. False (done not called) when the content could not be written;
  // the in-place fallback commits at once and calls done.
  bool CommitInto(TsDeferredCommits& commits, std::function<void(bool, const CVelString&)> done, VelTErr& eErr,
                  CVelString& sErr);
  // Drops the new content: closes and removes the temporary file.
  void Abandon();

 private:
  bool CopyStagedInPlace(VelTErr& eErr, CVelString& sErr);

  CVelHandle m_h;
  CVelHandle m_hInPlace;  // the target, open for writing, in the in-place fallback
  CVelString m_sTarget;
  CVelString m_sTemp;
  int m_nMode = 0640;
};

// While one lives on a thread, the disk syncs of that thread's atomic writes are gathered:
// each file's content and each folder's names are made durable at Flush (or when the
// batch ends) by one sync of each file system written and one sync per folder, instead
// of one per file. For runs that write many files and record them only afterwards: the
// caller records nothing before Flush answers true.
class TsFolderSyncBatch {
 public:
  // What a batch has yet to make durable.
  struct CUnsynced {
    std::set<std::string> folders;
    std::map<uint64_t, std::string> fileSystems;  // device -> a folder on it
    void Add(CUnsynced&& other);
  };
  TsFolderSyncBatch();
  ~TsFolderSyncBatch();
  TsFolderSyncBatch(const TsFolderSyncBatch&) = delete;
  TsFolderSyncBatch& operator=(const TsFolderSyncBatch&) = delete;
  // False when a file system could not be synced (sErr: why); the batch is empty after.
  bool Flush(CVelString* pErr = nullptr);
  size_t Pending() const { return m_unsynced.folders.size(); }
  // Hands what is pending to another batch (this one is empty after): batches of several
  // threads are then made durable by one sync of each file system. The caller records
  // nothing of it before that batch's Flush answers true.
  CUnsynced Release();
  void Adopt(CUnsynced&& unsynced) { m_unsynced.Add(std::move(unsynced)); }

 private:
  friend void TsSyncFolderOf(const CVelString& sPath);
  friend bool TsDeferDataSync(int fd, const CVelString& sPath, const struct stat* pKnown);
  TsFolderSyncBatch* m_pOuter;
  CUnsynced m_unsynced;
};

// Replacements of many small files (the state files of a run's folders) made durable
// together: each CommitInto leaves its target as it is and starts the new content to the
// disk; Flush makes every content durable with one sync of each file system, then puts
// each in its target's place (in commit order) and makes the names durable with one sync
// more. A crash before Flush ends leaves each target old or new, and whole. Each commit's
// done callback runs in Flush with its outcome: only then may the caller look at the
// target. Used on one thread.
//
// SyncFirst adds earlier writes (a released TsFolderSyncBatch: the files a run copied)
// to the first sync: they are durable before any target is replaced, and the run pays
// one sync for both.
class TsDeferredCommits {
 public:
  using Done = std::function<void(bool bOk, const CVelString& sErr)>;
  TsDeferredCommits() = default;
  ~TsDeferredCommits() { Flush(); }
  TsDeferredCommits(const TsDeferredCommits&) = delete;
  TsDeferredCommits& operator=(const TsDeferredCommits&) = delete;
  // False when a file system could not be synced (sErr: why): no target is replaced then,
  // and every done hears the failure. *pbEarlierFailed: the first sync, which SyncFirst's
  // writes needed, failed. Empty after.
  bool Flush(CVelString* pErr = nullptr, bool* pbEarlierFailed = nullptr);
  size_t Pending() const { return m_pending.size(); }
  void SyncFirst(TsFolderSyncBatch::CUnsynced&& earlier) { m_earlier.Add(std::move(earlier)); }

 private:
  friend class TsAtomicWrite;
  struct CPending {
    CVelString sTemp, sTarget;
    Done done;
  };
  std::vector<CPending> m_pending;
  std::map<uint64_t, std::string> m_fileSystems;  // device -> a folder on it
  TsFolderSyncBatch::CUnsynced m_earlier;
};

// With a batch on the thread: notes the file (open as fd, at sPath) for the batch's sync
// and answers true; without one answers false (the caller syncs now). pKnown: the file's
// fstat when the caller has it.
bool TsDeferDataSync(int fd, const CVelString& sPath, const struct stat* pKnown = nullptr);

// Makes the entry of sPath (a local path) in its folder durable: now, or with the
// thread's batch.
void TsSyncFolderOf(const CVelString& sPath);

// The name a temporary sibling of sTarget gets: ".tstm-<16 hex digits>", the writing
// process's id in the first 8 and a random part, so it can be neither guessed nor taken
// for a user's file; short, so that it fits wherever the target's own name fits.
// Listings never show these names.
CVelString TsMakeSiblingTempName(const CVelString& sTarget);
bool TsIsEngineTempName(const CVelString& sName);
// A sibling temporary whose writing process no longer runs on this machine: what a killed
// run left beside the user's files, which nobody else will finish or remove.
bool TsIsAbandonedSiblingTemp(const CVelString& sName);

// The process's file-creation mask, read once.
int TsGetUmask();

}  // namespace ts
