/*
 * Wraps the POSIX file calls so that interrupted calls are repeated and failures come back as an
 * error kind plus a text naming the operation. The character and line readers and the character
 * writer sit on top of TsReadLocalFile and TsWriteLocalFile and keep their state in the caller's
 * CVelByteBuffer. When reading, m_nFill and m_nPos bound the bytes not yet handed out; when
 * writing, m_nPos alone counts the bytes waiting. One buffer therefore serves one direction at a
 * time, and written bytes reach the file no later than the caller's last flush.
 */
#include "engine/io/TsLocalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/VelAssert.h"
#include "engine/base/VelEintr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsPath.h"

namespace ts {

namespace {

int OpenNoIntr(const char* szPath, int nFlags, mode_t nMode) {
  // O_CLOEXEC keeps the descriptor from leaking into programs this process starts.
  return VelRetryOnEintr([&] { return ::open(szPath, nFlags | O_CLOEXEC, nMode); });
}

}  // namespace

// The loop runs at most twice: a first EACCES leads to TsMakeReadable and one more open, and
// bRepaired ends it if access is still denied. Other errors return at once. The unnamed parameter
// is the share mode, which is ignored.
bool TsOpenLocalFileForRead(const CVelString& sLocalFilePath, int, CVelHandle& h, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sNative = TsToNativePath(sLocalFilePath);
  bool bRepaired = false;
  for (;;) {
    int fd = OpenNoIntr(sNative.GetString(), O_RDONLY, 0);
    if (fd >= 0) {
      h.Reset(fd);
      h.m_sFilePath = sLocalFilePath;
      VelTrace(u"TsOpenLocalFileForRead: h=%d sPath=%s\n", fd, sLocalFilePath.GetString());
      return true;
    }
    // Saved at once, because the calls that build the message may change errno before it is tested
    // below.
    int nErrno = errno;
    CVelString sSys = VelErrnoText(nErrno, eErr);
    sErr.Format(u"Cannot open file '%s' for read: %s", sLocalFilePath.GetString(), sSys.GetString());
    if (nErrno != EACCES || bRepaired) return false;
    VelTErr eFix;
    CVelString sFix;
    if (!TsMakeReadable(sLocalFilePath, eFix, sFix)) {
      sErr += u"; Fixing permissions: ";
      sErr += sFix;
      return false;
    }
    bRepaired = true;
  }
}

bool TsOpenLocalFileForReadShared(const CVelString& sPath, CVelHandle& h, VelTErr& eErr, CVelString& sErr) {
  return TsOpenLocalFileForRead(sPath, kTsShareAll, h, eErr, sErr);
}

bool TsOpenLocalFileForWrite(const CVelString& sLocalFilePath, CVelHandle& h, bool bAppend, int, VelTErr& eErr,
                             CVelString& sErr) {
  // Runs before the open, since O_CREAT or O_TRUNC would already have made or emptied a file under
  // a rejected path.
  if (!TsCheckPathComponents(sLocalFilePath, eErr, sErr)) return false;
  CVelStringA sNative = TsToNativePath(sLocalFilePath);
  const int nFlags = O_WRONLY | O_CREAT | (bAppend ? O_APPEND : O_TRUNC);
  bool bRepaired = false;
  for (;;) {
    int fd = OpenNoIntr(sNative.GetString(), nFlags, 0640);
    if (fd >= 0) {
      h.Reset(fd);
      h.m_sFilePath = sLocalFilePath;
      VelTrace(u"TsOpenLocalFileForWrite: h=%d sPath=%s bAppend=%d\n", fd, sLocalFilePath.GetString(), bAppend ? 1 : 0);
      return true;
    }
    int nErrno = errno;
    CVelString sSys = VelErrnoText(nErrno, eErr);
    sErr.Format(u"Cannot open file '%S' for write: %s", sNative.GetString(), sSys.GetString());
    if (nErrno != EACCES || bRepaired) return false;
    if (!TsFixFilePermissions(sLocalFilePath)) {
      sErr += u"; fixing permissions: ";
      return false;
    }
    bRepaired = true;
  }
}

bool TsOpenLocalFileForWriteShared(const CVelString& sPath, CVelHandle& h, bool bAppend, VelTErr& eErr,
                                   CVelString& sErr) {
  return TsOpenLocalFileForWrite(sPath, h, bAppend, kTsShareAll, eErr, sErr);
}

bool TsReadLocalFile(CVelHandle& h, void* pBuf, uint32_t nBufLen, uint32_t* pdwRead, VelTErr& eErr, CVelString& sErr) {
  *pdwRead = 0;
  // The count may be less than nBufLen before the end of the file; a count of 0 marks the end.
  ssize_t n = VelRetryOnEintr([&] { return ::read(h.Get(), pBuf, nBufLen); });
  if (n < 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr.Format(u"Error reading file %s: %s", h.m_sFilePath.GetString(), sSys.GetString());
    return false;
  }
  *pdwRead = static_cast<uint32_t>(n);
  return true;
}

bool TsWriteLocalFile(CVelHandle& h, const void* pBuf, uint32_t nBufLen, VelTErr& eErr, CVelString& sErr) {
  // A short write is not yet a failure: the next write tells why (a full disk, a size
  // limit), and that reason is what the user must read.
  const auto* p = static_cast<const char*>(pBuf);
  uint32_t nDone = 0;
  while (nDone < nBufLen) {
    // Each round continues after the bytes already taken: if 5,000 of 8,192 go out first, the next
    // write offers 3,192 from p + 5,000.
    ssize_t n = VelRetryOnEintr([&] { return ::write(h.Get(), p + nDone, nBufLen - nDone); });
    // A write that takes nothing sets no errno and would keep the loop turning forever, so it is
    // reported as a full disk.
    if (n == 0) {
      n = -1;
      errno = ENOSPC;
    }
    if (n < 0) {
      CVelString sSys = VelErrnoText(errno, eErr);
      sErr.Format(u"Cannot write local file '%s': %s", h.m_sFilePath.GetString(), sSys.GetString());
      return false;
    }
    nDone += static_cast<uint32_t>(n);
  }
  return true;
}

bool TsWriteStringToLocalFile(CVelHandle& h, const CVelStringA& s, VelTErr& eErr, CVelString& sErr) {
  return TsWriteLocalFile(h, s.GetString(), static_cast<uint32_t>(s.GetLength()), eErr, sErr);
}

bool TsSetFilePosn(CVelHandle& h, int64_t nPosn, VelTErr& eErr, CVelString& sErr) {
  if (::lseek(h.Get(), static_cast<off_t>(nPosn), SEEK_SET) < 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr = CVelString(u"Cannot set position of: ") + sSys;
    return false;
  }
  return true;
}

bool TsSetFilePosn(CVelHandle& h, VelTErr& eErr, CVelString& sErr) { return TsSetFilePosn(h, 0, eErr, sErr); }

bool TsGetFileSizeByHandle(CVelHandle& h, int64_t* pnSize, VelTErr& eErr, CVelString& sErr) {
  struct stat st;
  if (::fstat(h.Get(), &st) != 0) {
    CVelString sSys = VelErrnoText(errno, eErr);
    sErr = CVelString(u"cannot fstat file by handle: ") + sSys;
    return false;
  }
  *pnSize = static_cast<int64_t>(st.st_size);
  return true;
}

bool TsFixFilePermissions(const CVelString&) { return true; }

// Sources are tried in a fixed order: the pushed-back byte, the remembered end, the buffer, then a
// new read. The end of the file is a success with *pbEof set and *pc left untouched, so callers
// must test *pbEof before using the character.
bool TsReadCharFromLocalFile(CVelHandle& h, CVelByteBuffer& buf, char* pc, bool* pbEof, VelTErr& eErr,
                             CVelString& sErr) {
  *pbEof = false;
  if (buf.m_nPushedBack >= 0) {
    *pc = static_cast<char>(buf.m_nPushedBack);
    buf.m_nPushedBack = -1;
    return true;
  }
  if (buf.m_bEof) {
    *pbEof = true;
    return true;
  }
  if (buf.m_nPos >= buf.m_nFill) {
    uint32_t nRead = 0;
    if (!TsReadLocalFile(h, buf.GetData(), static_cast<uint32_t>(buf.GetSize()), &nRead, eErr, sErr)) return false;
    if (nRead == 0) {
      // Remembered, so later calls report the end without reading the file again.
      buf.m_bEof = true;
      *pbEof = true;
      return true;
    }
    buf.m_nFill = nRead;
    buf.m_nPos = 0;
  }
  *pc = static_cast<char>(buf.GetData()[buf.m_nPos++]);
  return true;
}

bool TsUnReadCharToLocalFile(CVelHandle&, CVelByteBuffer& buf, char c) {
  VEL_ASSERT_MSG(buf.m_nPushedBack < 0, "m_nPushedBack == -1", "vel-file");
  // Stored as 0 to 255, so a byte 0xFF becomes 255 and cannot be confused with -1, which means
  // nothing is pushed back.
  buf.m_nPushedBack = static_cast<unsigned char>(c);
  return true;
}

// A last line without LF comes back as true with *pbEof set and its text in sLineA, so a caller
// must use the line before it stops on *pbEof. A file that ends with LF gives one further empty
// line with *pbEof set.
bool TsReadLineFromLocalFile(CVelHandle& h, CVelByteBuffer& buf, CVelStringA& sLineA, int nExpectLineLen, bool* pbEof,
                             VelTErr& eErr, CVelString& sErr) {
  *pbEof = false;
  int nCap = nExpectLineLen > 0 ? nExpectLineLen : 1;
  char* p = sLineA.GetBuffer(nCap);
  int nCount = 0;
  int nDropped = 0;
  for (;;) {
    char c;
    if (!TsReadCharFromLocalFile(h, buf, &c, pbEof, eErr, sErr)) {
      sLineA.ReleaseBufferSetLength(nCount);
      return false;
    }
    if (*pbEof) break;
    if (c == '\r') continue;
    if (c == '\n') break;
    if (nCount >= nCap) {
      // The limit depends on the starting room. From 80 bytes the room doubles up to 655,360; the
      // next step, 1,310,720, is not below 1,000,000, so a line of 655,361 bytes is too long.
      if (nCap * 2 < kTsMaxLineLength) {
        // The length is set before the buffer grows so that the nCount bytes read so far count as
        // content and are carried over. The storage may move, which is why p is fetched again.
        sLineA.ReleaseBufferSetLength(nCount);
        nCap *= 2;
        p = sLineA.GetBuffer(nCap);
      } else {
        if (nDropped++ == 0)
          VelTrace(u"TsReadLineFromLocalFile: line too long: more than 1M chars: char=%c\n",
                   static_cast<char16_t>(static_cast<unsigned char>(c)));
        // Reading goes on to the LF without storing, so the next call starts at the following line
        // and not inside this one.
        continue;
      }
    }
    p[nCount++] = c;
  }
  sLineA.ReleaseBufferSetLength(nCount);
  if (nDropped > 0) {
    sErr.Format(u"line too long: more than %d bytes in %s", nCap, h.m_sFilePath.GetString());
    eErr = VelTErr_General;
    return false;
  }
  return true;
}

bool TsWriteCharToLocalFile(CVelHandle& h, CVelByteBuffer& buf, char c, VelTErr& eErr, CVelString& sErr) {
  // A full buffer is written when the next character arrives, not when the last place is filled.
  // If that flush fails, c is not stored.
  if (buf.m_nPos >= buf.GetSize() && !TsFlushLocalFileBuffer(h, buf, eErr, sErr)) return false;
  buf.GetData()[buf.m_nPos++] = static_cast<uint8_t>(c);
  return true;
}

bool TsFlushLocalFileBuffer(CVelHandle& h, CVelByteBuffer& buf, VelTErr& eErr, CVelString& sErr) {
  if (buf.m_nPos == 0) return true;
  if (!TsWriteLocalFile(h, buf.GetData(), static_cast<uint32_t>(buf.m_nPos), eErr, sErr)) return false;
  // Emptied only after everything was written; after a failure the bytes stay in the buffer.
  buf.m_nPos = 0;
  return true;
}

}  // namespace ts
