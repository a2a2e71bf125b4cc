#pragma once

// Block-compare transfers between this machine and a peer that answers property 27:
// both sides compare 32 KiB blocks by MD5 over the part they have in common, only the
// blocks that differ travel, then the rest of the source follows.
//
// Wire (request bodies and replies of SendRecvTstpReq): a block line is
// "<pos hex> <len hex> <md5>\n". "DownloadFileBlock" sends the client's lines; the reply
// has "=" or "!" + a line per block, a "!" line followed by that many raw bytes; a line
// of length 0 ends the comparison. "UploadFileBlock-CompareCRC" is the same without
// data; "UploadFileBlock-SendBlocks" (header "same-old-new") sends "=" lines as received
// and "!" lines with the bytes that differ.
//
// Unlike a write in place, the new file is built in a temporary beside the destination
// ("<new>.blk._tstmp") from the old version and the blocks received, and renamed over
// the destination only at the end: a failure or a stop leaves the destination as it
// was, and the temporary is removed. A "!" block whose bytes do not have the MD5 its
// line names is refused (kind 7).

#include <cstdint>

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/fs/TsFileSys.h"

namespace ts {

constexpr uint32_t kTsBlockSize = 32768;

// n64FileSize: in, the source size; out, the size of the new file.
bool TsDownloadFileBlock(TsFileSys* pSrc, const CVelString& sSrcFsFilePath, TsFileSys* pDst,
                         const CVelString& sNewDstFilePath, const CVelString& sOldDstFilePath, int64_t& n64FileSize,
                         VelTErr& eErr, CVelString& sErr);
bool TsUploadFileBlock(TsFileSys* pSrc, const CVelString& sSrcFsPath, TsFileSys* pDst,
                       const CVelString& sNewDstFilePath, const CVelString& sOldDstFilePath, int64_t& n64FileSize,
                       VelTErr& eErr, CVelString& sErr);
CVelString TsBlockTempName(const CVelString& sNewDstFilePath);

}  // namespace ts
