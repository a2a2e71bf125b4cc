#pragma once

// Connecting a job's sides: the file system of each side, its root (created when the run
// settings allow), its mirror state folder on the device, its "_tsdata_" state folder,
// whether the two sides overlap, and the folder locks other jobs hold.

#include "engine/synclib/SyncJob.h"

namespace ts {

// Full mode also checks the root (creating a missing one when allowed), computes the
// side's read-only flag and makes its mirror state folder.
bool TsConnectAndSetRoot(CSyncJob* pJob, int nSide, bool bQuick, VelTErr& eErr, CVelString& sErr);
// After a lost connection: disconnects and connects the side again, up to the job's
// reconnect tries, waiting 30 seconds (1 with bShortWait) on the engine's second clock
// before each attempt.
bool TsReconnect(CSyncJob* pJob, int nSide, const CVelString& sOperation, const CVelString& sFirstErr, bool bShortWait,
                 bool bQuick, VelTErr& eErr, CVelString& sErr);
// True when the side has "_tsdata_" afterwards or needs none.
bool CreateStateFolder(CSyncJob* pJob, int nSide, bool& bCreated, VelTErr& eErr, CVelString& sErr);
// True when one side's folder equals or contains the other's; the outputs then hold both
// resolved paths for the message.
bool TsIsDependent(const TsConnectInfo& left, const TsConnectInfo& right, CVelString& sPath1, CVelString& sPath2,
                   CSyncJob* pJob);

// This installation's id: 32 hex digits kept in the profile folder ("installation-id"),
// made on first use. Without a profile folder the process gets one of its own.
CVelString TsGetInstallationId();
// Keeps the id in this folder instead of the profile folder: for a host whose profile
// folder lasts one run only. Set before the first lock is made.
void TsSetInstallationIdFolder(const CVelString& sFolder);
// "By: <job>.<user>@<computer> [<installation id>]".
CVelString TsMakeLockIdentity(const CSyncJob* pJob);
// "<identity> at: <local time> (process <id>)".
CVelString TsMakeLockText(const CVelString& sIdentity);
// The lock file of a folder: "<folder>/_tsdata_/lock" and the driver's link extension.
CVelString TsLockFilePath(TsFileSys* pFs, const CVelString& sFolder);
// 1 no lock; 2 unreadable, or a lock of this identity whose process has ended (deleted);
// 0 another job holds the folder (sErr then holds the lock text), also this identity in a
// live process or in a run of this process that is still going; -8 sOwnText itself (the
// folder was locked by this run already); other negatives on failure.
int TsFindLockFile(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sIdentity, const CVelString& sOwnText,
                   VelTErr& eErr, CVelString& sErr);
inline int TsFindLockFile(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sIdentity, VelTErr& eErr,
                          CVelString& sErr) {
  return TsFindLockFile(sFolder, pFs, sIdentity, CVelString(), eErr, sErr);
}
// Writes a lock of this identity made now (TsMakeLockText) into the folder.
bool TsWriteLockFile(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sIdentity, VelTErr& eErr,
                     CVelString& sErr);
bool TsDeleteLockFile(const CVelString& sFolder, TsFileSys* pFs, VelTErr& eErr, CVelString& sErr);
// Takes the synchronisation lock of a folder: removes its in-sync stamps, waits for a
// foreign lock like the analysis check does, writes the job's lock text and records it
// in the job's lock list. With bCheckState, a state file that differs from the one the
// analysis read fails the step (its lock is removed again, the entry stays). A failure
// other than a foreign lock is tolerated on a side that receives nothing in this run.
bool TsSetLockFileSync(const CVelString& sFolder, CSyncJob* pJob, int nSide, bool bCheckState, VelTErr& eErr,
                       CVelString& sErr);
// Whether a lock text belongs to a run of this process that has not unlocked yet; the
// unlocking step releases the job's text.
bool TsIsLiveLockTextOfProcess(const CVelString& sText);
void TsReleaseLockText(const CVelString& sText);
// Whether the analysis may go on in the folder: a foreign lock fails at once for a run
// the user started and is waited for (in 15-second sleeps) by an automatic one.
bool TsCheckSetLockFilesAnalyze(const CVelString& sFolder, CSyncJob* pJob, int nSide, VelTErr& eErr, CVelString& sErr);

// Locks, pre-order, every folder that keeps a state of its own (marks 1, and the root's 2
// when bRootHasState says its state folder exists); read-only sides are never locked.
// With bRescan, folders of local sides not yet marked are first checked for a state
// folder that appeared since the scan. The first lock that fails ends the walk.
bool CDoLockEmbeddedStates(CPairNode* pNode, CSyncJob* pJob, bool bRescan, const bool bRootHasState[2], VelTErr& eErr,
                           CVelString& sErr);

}  // namespace ts
