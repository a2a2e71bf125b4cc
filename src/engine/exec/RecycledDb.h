#pragma once

// The clean-up of the recycled-files database after a run (its format and loading before
// a sync are in engine/synclib/RecycledDb.h).

#include "engine/synclib/RecycledDb.h"

namespace ts {

struct CExecRun;

// After a run: the side's database is loaded, this run's saved files are entered, saved
// files older than nDays are deleted (an entry stays when its file could not be deleted),
// emptied folders inside "_saved_" are removed and the database is written back.
bool TsCleanupBackupFolder(CExecRun& run, int nSide, int nDays, VelTErr& eErr, CVelString& sErr);

}  // namespace ts
