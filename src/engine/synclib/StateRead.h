#pragma once

// Reading the state of the last sync of one folder of a side: from "_tsdata_" in place
// (local sides), a download, the mirror copy an unfinished sync left on the device (while
// the remote file is unchanged and the copy under 3 hours old), or the mirror state of a
// side that cannot hold "_tsdata_".

#include "engine/synclib/SyncJob.h"

namespace ts {

// On failure eErr set means the caller stops; unset means the job goes on without this
// stored state (sErr is then a warning for the job log).
bool TsReadStateFile(const CVelString& sRootPath, CSyncJob* pJob, int nSide, int* pnStatesRead, VelTErr& eErr,
                     CVelString& sErr);
// Whether the mirror copy sMirrorFile replaces the remote state file sStateFile.
bool TsIsTempStateFileGoodContinuation(const CVelString& sStateFile, const CVelString& sStateFileDisplay,
                                       const CVelString& sMirrorFile, CSyncJob* pJob, int nSide,
                                       const CVelString& sRootPath, bool* pbUseMirror, CVelString& sErr);
// The ".tsi" file beside a mirror copy.
CVelString TsStateInfoPath(const CVelString& sMirrorFile);

}  // namespace ts
