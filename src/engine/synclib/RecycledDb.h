#pragma once

// The recycled-files database of a side, "_tsdata_/_recycled_db._ts": when each file in
// "_tsdata_/_saved_" arrived there, so that the clean-up after a run can delete saved
// files older than the retention period. gzip-compressed records:
//   [m(\n[s<path>t<time>]...)]
// Paths come from a file on the synchronised side and are checked: one with an empty,
// "." or ".." part, a backslash or a NUL is dropped (and named in the job log), so an
// entry never reaches outside the backup folder. A path given twice makes the file bad.

#include <cstdint>
#include <map>

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"

namespace ts {

class CSyncJob;

constexpr const char16_t* kTsSavedFolder = u"/_tsdata_/_saved_";
constexpr const char16_t* kTsRecycledDbPath = u"/_tsdata_/_recycled_db._ts";

struct CJobListItem {
  CVelString m_sPath;
  uint32_t m_dwTimeRecycled = 0;
  // Entered in this run (to be written back); deleted by the clean-up (not written).
  bool m_bAdded = false;
  bool m_bDeleted = false;
};
using CRecycledMap = std::map<CVelString, CJobListItem>;

// Whether a path below "_saved_" is safe to use ("/a/b", no empty, "." or ".." part,
// no backslash, no NUL).
bool TsIsSafeSavedPath(const CVelString& sPath);
bool TsSaveJobs(const CRecycledMap& map, const CVelString& sLocalPath, CVelString& sErr);
// Replaces the map's content; unsafe paths are dropped and listed in sDropped.
bool TsLoadJobs(CRecycledMap& map, const CVelString& sLocalPath, CVelString& sDropped, CVelString& sErr);

// Before a sync: the job's map of the side filled from its stored database. Without a
// database, files already in "_saved_" are entered as saved half the retention ago (new
// entries, written back after the run's clean-up); a failure to list them is only a
// warning. False when the database cannot be fetched or read.
bool TsLoadRecycledDB(CSyncJob* pJob, int nSide, VelTErr& eErr, CVelString& sErr);

}  // namespace ts
