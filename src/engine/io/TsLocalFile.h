#pragma once

// Open, read, write and position local files through CVelHandle, with one permission
// repair and retry after access denied, and byte- and line-wise buffered reading and
// buffered writing through a CVelByteBuffer. Every failing call fills an error kind and
// text; a system error's text comes from VelFormatErrno.

#include <cstdint>

#include "engine/base/CVelByteBuffer.h"
#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/io/CVelHandle.h"

namespace ts {

// Share modes have no effect on this platform.
constexpr int kTsShareAll = 7;

bool TsOpenLocalFileForRead(const CVelString& sLocalFilePath, int nShareMode, CVelHandle& h, VelTErr& eErr,
                            CVelString& sErr);
bool TsOpenLocalFileForReadShared(const CVelString& sPath, CVelHandle& h, VelTErr& eErr, CVelString& sErr);
// Creates a missing file with the bits 0640; without bAppend truncates it.
bool TsOpenLocalFileForWrite(const CVelString& sLocalFilePath, CVelHandle& h, bool bAppend, int nShareMode,
                             VelTErr& eErr, CVelString& sErr);
bool TsOpenLocalFileForWriteShared(const CVelString& sPath, CVelHandle& h, bool bAppend, VelTErr& eErr,
                                   CVelString& sErr);

// One read; *pdwRead 0 at the end of the file.
bool TsReadLocalFile(CVelHandle& h, void* pBuf, uint32_t nBufLen, uint32_t* pdwRead, VelTErr& eErr, CVelString& sErr);
// One write; a short write is an error of kind VelTErr_General.
bool TsWriteLocalFile(CVelHandle& h, const void* pBuf, uint32_t nBufLen, VelTErr& eErr, CVelString& sErr);
bool TsWriteStringToLocalFile(CVelHandle& h, const CVelStringA& s, VelTErr& eErr, CVelString& sErr);
bool TsSetFilePosn(CVelHandle& h, int64_t nPosn, VelTErr& eErr, CVelString& sErr);
bool TsSetFilePosn(CVelHandle& h, VelTErr& eErr, CVelString& sErr);  // to the start
bool TsGetFileSizeByHandle(CVelHandle& h, int64_t* pnSize, VelTErr& eErr, CVelString& sErr);
// Nothing to repair on this platform: true.
bool TsFixFilePermissions(const CVelString& sPath);

// Buffered reading. A pushed-back byte comes first, also after the end of the file.
bool TsReadCharFromLocalFile(CVelHandle& h, CVelByteBuffer& buf, char* pc, bool* pbEof, VelTErr& eErr,
                             CVelString& sErr);
// One byte of push-back; a second before it was read again is a programming error.
bool TsUnReadCharToLocalFile(CVelHandle& h, CVelByteBuffer& buf, char c);

// Lines end at LF; CR is dropped anywhere in the line. The line's room starts at
// nExpectLineLen bytes and doubles while the doubled room stays below kTsMaxLineLength;
// a longer line is read to its end and reported as an error ("line too long"), so no
// line is ever handed out cut short.
constexpr int kTsMaxLineLength = 1000000;
bool TsReadLineFromLocalFile(CVelHandle& h, CVelByteBuffer& buf, CVelStringA& sLineA, int nExpectLineLen, bool* pbEof,
                             VelTErr& eErr, CVelString& sErr);

// Buffered writing: the buffer is written out when full, or by the flush.
bool TsWriteCharToLocalFile(CVelHandle& h, CVelByteBuffer& buf, char c, VelTErr& eErr, CVelString& sErr);
bool TsFlushLocalFileBuffer(CVelHandle& h, CVelByteBuffer& buf, VelTErr& eErr, CVelString& sErr);

}  // namespace ts
