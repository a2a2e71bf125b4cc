#pragma once

// Whole-file and folder operations on local paths: copy with progress and stop, move,
// delete (also a whole tree that never leaves its root), folders, listing, temporary
// names, and small files read or written as one string. Failures fill an error kind and
// text; system errors are worded by VelFormatErrno.

#include <sys/stat.h>

#include <cstdint>

#include "engine/base/CVelList.h"
#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/base/VelTErr.h"

namespace ts {

// Every path these delete, move, create or write through is checked first
// (TsCheckPathComponents): "." and ".." components and U+0000 are refused.

// Copies content, times and permission bits (less the set-id and sticky bits; 0664
// stays 0664 whatever the process's file-creation mask). The copy goes to a temporary file beside the
// destination and replaces it only when complete: a failed or stopped copy leaves the
// destination as it was. Holes of a sparse source stay holes. A copy onto the source
// itself is refused; with bReplaceDest false an existing destination is refused too.
// bPrivateDest: sDst is a temporary file of the caller's own that nobody reads before the
// caller renames it into place; it is written directly (created anew, never through a
// link), its length checked on the open file, and removed when the copy fails. A source
// whose length or time changed while it was read (written in place) is read again, up to
// three times in all; then the copy fails with "changed while it was read".
bool TsCopyFile(const CVelString& sSrc, const CVelString& sDst, bool bReplaceDest, ICopyProgress* pProgress,
                int64_t* pnBytesCopied, VelTErr& eErr, CVelString& sErr, bool bPrivateDest = false);
// The same private copy between open files and folders: from fdSrc (open for reading, read
// from its start; its position is the caller's no more) to sDstName, a name in the open
// folder fdDstDir, created anew (never through a link). sSrc and sDst name both ends in
// messages. A driver that holds the folders open copies so without walking a path again.
// pStats, when given, hears the source as it was read (the same from the open to the last
// byte, or the copy fails) and the finished copy (its time and bits set), so that a
// caller needs no look of its own at either.
struct TsCopyStats {
  bool bHave = false;
  struct stat read {};
  struct stat written {};
};
bool TsCopyFileAt(int fdSrc, const CVelString& sSrc, int fdDstDir, const CVelStringA& sDstName, const CVelString& sDst,
                  ICopyProgress* pProgress, int64_t* pnBytesCopied, VelTErr& eErr, CVelString& sErr,
                  TsCopyStats* pStats = nullptr);
bool TsMoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr);
// As TsMoveFile, but never onto an item that stands at sDst (bTaken then, nothing moved),
// in one step: an item made there a moment before is not replaced.
bool TsMoveFileNoReplace(const CVelString& sSrc, const CVelString& sDst, bool& bTaken, VelTErr& eErr,
                         CVelString& sErr);
// The same between names in open folders (AT_FDCWD: paths), unchecked: the caller's names.
bool TsMoveFileNoReplaceAt(int fdSrcDir, const CVelStringA& sSrc, int fdDstDir, const CVelStringA& sDst, bool& bTaken,
                           VelTErr& eErr, CVelString& sErr);
// A second name sLink for the file sPath (nothing may stand there: bTaken then); where
// the file system keeps no hard links, a copy with the same content and times.
bool TsLinkOrCopyFile(const CVelString& sPath, const CVelString& sLink, bool& bTaken, VelTErr& eErr, CVelString& sErr);
// Swaps the items at the two paths in one step; bUnsupported (nothing changed) where the
// file system cannot.
bool TsExchangeFiles(const CVelString& sA, const CVelString& sB, bool& bUnsupported, VelTErr& eErr, CVelString& sErr);
bool TsDeleteFile(const CVelString& sFile, VelTErr& eErr, CVelString& sErr);
bool TsDeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);  // must be empty
// One folder, 0777 less the process's file-creation mask (callers copying a folder give it
// its source's bits afterwards).
bool TsMkDir(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
bool TsCreateFolderPath(const CVelString& sPath, bool bUnused, VelTErr& eErr, CVelString& sErr);
void TsDeleteFileDontCare(const CVelString& sFile);

// Deletes sRoot and everything below it. Links are removed, never followed, and every
// step works relative to an open folder, so nothing outside sRoot is touched even when
// the tree changes meanwhile. A stop request through pProgress ends it (kind Stopped).
bool TsDeleteFolderTree(const CVelString& sRoot, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr);

// One listed entry: the name as stored, which every operation on the entry uses, and
// its composed form, which matching across sides uses (see TsPath.h).
struct TsDirEntry {
  CVelString sName;
  CVelString sComposedName;
  bool bFolder = false;
};

// Appends the matching entries (pattern through TsMatchFileMask when not empty), in the
// order the system reads them. Links, special files and the engine's own in-flight
// temporary files (TsIsEngineTempName) are never listed.
bool TsListDirEntries(const CVelString& sFolderPath, const CVelString& sPattern, bool bTakeFiles, bool bTakeFolders,
                      CVelList<TsDirEntry>& entries, VelTErr& eErr, CVelString& sErr);
// The same, keeping only the stored names.
bool TsListDirFiles(const CVelString& sFolderPath, const CVelString& sPattern, bool bTakeFiles, bool bTakeFolders,
                    bool bUnused, CVelList<CVelString>& names, VelTErr& eErr, CVelString& sErr);

// The configured folder, else $TMPDIR, else /tmp; without a trailing separator.
bool TsGetTempFolder(const CVelString& sConfigured, CVelString& sTempFolder);
// For tests that kill a run at one step: with TANDEMSYNC_STOP_AT naming the step (or
// several, separated by commas), the process stops itself there (SIGSTOP) and waits for
// the test's SIGKILL or SIGCONT.
void TsStopPoint(const char* szStep);
// For tests of a copy that fails: with TANDEMSYNC_FAIL_COPY naming a file (its last path
// element), every copy of a file of that name fails once its driver has written it.
bool TsCopyFailPoint(const CVelString& sPath);
// Ensures the temporary folder exists and gives a fresh name in it (not created):
// "<prefix>_<n>-<16 hex digits>", prefix "tstm" by default, n counting up per process.
bool TsCreateTempFolder(const CVelString& sConfigured, const char16_t* szPrefix, CVelString& sTempPath, VelTErr& eErr,
                        CVelString& sErr);

// Reads at most nMaxLen bytes: a longer file gives its first nMaxLen bytes and true.
// Callers read small files this way and bound them by what they are willing to hold.
bool TsReadFileIntoString(const CVelString& sFilePath, int nMaxLen, CVelStringA& content, VelTErr& eErr,
                          CVelString& sErr);
// Replaces the file's content atomically (see TsAtomicWrite).
bool TsWriteFileFromString(const CVelString& sFilePath, const CVelStringA& content, VelTErr& eErr, CVelString& sErr);

bool VelGetExePath(CVelString& sPath);

}  // namespace ts
