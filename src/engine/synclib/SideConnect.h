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

// "By: <job>.<user>@<computer>", made once per job.
CVelString TsMakeLockIdentity(const CSyncJob* pJob);
// The lock file of a folder: "<folder>/_tsdata_/lock" and the driver's link extension.
CVelString TsLockFilePath(TsFileSys* pFs, const CVelString& sFolder);
// 1 no lock, 2 unreadable or this job's abandoned lock (deleted), 0 another job holds
// the folder (sErr then holds the lock text), negative on failure.
int TsFindLockFile(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sIdentity, VelTErr& eErr,
                   CVelString& sErr);
// Writes this job's lock ("<identity> at: <time>" and the folder) into the folder.
bool TsWriteLockFile(const CVelString& sFolder, TsFileSys* pFs, const CVelString& sIdentity, VelTErr& eErr,
                     CVelString& sErr);
bool TsDeleteLockFile(const CVelString& sFolder, TsFileSys* pFs, VelTErr& eErr, CVelString& sErr);
// Takes the synchronisation lock of a folder: refuses a foreign lock, writes this job's
// lock file and records it in the job's lock list.
bool TsSetLockFileSync(const CVelString& sFolder, CSyncJob* pJob, int nSide, VelTErr& eErr, CVelString& sErr);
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
