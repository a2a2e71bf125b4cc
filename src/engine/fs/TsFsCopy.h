#pragma once

// Copying one file from any file system to any other. TsFsCopyFile picks the way from
// what both sides say of themselves (property 20 local, 26 random access, 27 block
// compare, and their route kinds): a local copy, an upload, a download, or a detour
// through a temporary file in the profile folder.
//
// No way leaves a half file under the destination's name: whole-file copies replace the
// destination only when complete, block-compare transfers write a temporary and rename
// it at the end, and the append copy writes "<dest>-<mod time>._tstmp" and renames it
// when complete. The append temporary stays after a failure so that the next attempt
// for the same source version resumes it; before resuming, the kept part is compared
// block by block (MD5) with the source, and the copy restarts at the first block that
// differs. After every copy the destination's size is compared with the bytes copied.
//
// n64FileSize: in, the source size when known (else negative); out, the bytes written.
// bUniqDstFilePath: sDstPathNew is the caller's own temporary, renamed into place only
// after the copy; a local copy writes it directly.

#include <cstdint>

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/fs/TsFileSys.h"

namespace ts {

// Sources and bases from this size on may take the block-compare and append ways.
constexpr int64_t kTsLargeFileSize = 262144;
// The append copy restarts this far before the end of what an earlier attempt left.
constexpr int64_t kTsAppendOverlap = 65536;

// What a local copy to the caller's own temporary read and wrote, as each side's GetInfo
// would give it: the source as read (unchanged from its open to its last byte) and the
// finished copy. bHave false where the way cannot tell (the caller then looks itself).
struct TsCopiedInfo {
  bool bHave = false;
  TsFileInfo read;
  TsFileInfo written;
};

bool TsFsCopyFile(TsFileSys* pSrc, const CVelString& sSrcFile, TsFileSys* pDst, bool bUniqDstFilePath,
                  const CVelString& sDstPathNew, const CVelString& sDstPathOld, int64_t& n64FileSize, VelTErr& eErr,
                  CVelString& sErr, TsCopiedInfo* pCopied = nullptr);
// n64FileSize must not be negative on entry.
bool TsUploadFileComplex(TsFileSys* pSrc, const CVelString& sSrcFsPath, TsFileSys* pDst, bool bUniqDstFilePath,
                         const CVelString& sNewDstFilePath, const CVelString& sOldDstFilePath, int64_t& n64FileSize,
                         VelTErr& eErr, CVelString& sErr);
// sDstFsPathTemp empty on entry: filled with the name chosen. Equal to sDstFsPath: no
// rename at the end.
bool TsCopyFileAppend(TsFileSys* pSrc, const CVelString& sSrcFsPath, TsFileSys* pDst, CVelString& sDstFsPathTemp,
                      const CVelString& sDstFsPath, int64_t& n64FileSize, VelTErr& eErr, CVelString& sErr);
// The offset an append copy starts at when its temporary holds nKept bytes.
int64_t TsAppendStartOffset(int64_t nKept);

}  // namespace ts
