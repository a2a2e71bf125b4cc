/*
 * Reads and writes gzip files one character at a time, with a 64 KiB buffer between the caller and
 * zlib. Open fixes the direction: reading refills the block that characters are taken from, while
 * writing gathers bytes in the same buffer and passes them to zlib when it is full, flushed or
 * closed. Written data goes through the atomic writer and is committed only by a close that finds
 * no failed write. A failed write therefore sets a flag that lasts until the next Open.
 */
#include "engine/io/TsZipFileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/base/VelTrace.h"
#include "engine/io/TsPath.h"

namespace ts {

TsZipFileStream::~TsZipFileStream() {
  CVelString sErr;
  Close(true, sErr);
}

bool TsZipFileStream::Open(const CVelString& sName, bool bRead, CVelString& sErr) {
  if (m_gz) {
    sErr = u"File already open.";
    return false;
  }
  m_bRead = bRead;
  m_bWriteFailed = false;
  m_buf.clear();
  SetBlock(nullptr, nullptr, nullptr);
  m_nPos = m_nLine = 0;
  CVelStringA sNative = TsToNativePath(sName);
  VelTrace(u"TsZipFileStream::Open: szName=%S bRead=%d\n", sNative.GetString(), bRead ? 1 : 0);
  int nErrno = 0;
  if (bRead) {
    m_gz = gzopen(sNative.GetString(), "rb5");
    nErrno = errno;
  } else {
    VelTErr eErr;
    CVelString sOpenErr;
    if (m_out.Begin(sName, 0640, eErr, sOpenErr)) {
      // zlib gets its own descriptor; the original stays for the final flush and rename.
      int fd = ::fcntl(m_out.Handle().Get(), F_DUPFD_CLOEXEC, 0);
      nErrno = errno;
      if (fd >= 0) {
        m_gz = gzdopen(fd, "wb5");
        nErrno = errno;
        // gzdopen takes over the descriptor only on success, so after a failure it is closed here;
        // errno is saved before that, as close may change it.
        if (!m_gz) ::close(fd);
      }
      if (!m_gz) m_out.Abandon();
    } else {
      nErrno = errno;
    }
  }
  if (!m_gz) {
    sErr.Format(u"Cannot open ZIP file '%s' for %s: error %d", sName.GetString(), bRead ? u"read" : u"write", nErrno);
    return false;
  }
  m_szName = sName;
  return true;
}

// zlib knows the end only once a read has asked for more than was left. With 100 bytes of text the
// first read sees the end; with exactly 65,536 it does not, and IsEof stays false until the next
// TakeChar fails.
bool TsZipFileStream::IsEof() { return m_gz && m_pNext == m_pEnd && gzeof(m_gz) != 0; }

bool TsZipFileStream::TakeChar(char* pc, CVelString& sErr) {
  if (!m_gz || !m_bRead) {
    sErr = u"cannot get from ZIP file";
    return false;
  }
  constexpr size_t kBlock = 64 * 1024;
  if (m_buf.size() < kBlock) m_buf.resize(kBlock);
  const int n = gzread(m_gz, m_buf.data(), static_cast<unsigned>(kBlock));
  if (n <= 0) {
    *pc = static_cast<char>(0xFF);
    if (n == 0 && gzeof(m_gz)) {
      sErr = u"end of file";
      VelTrace(u"TsZipFileStream::GetChar: ret EOF: err=%s\n", sErr.GetString());
    } else {
      sErr = u"cannot get from ZIP file";
      VelTrace(u"TsZipFileStream::GetChar: ret err=%s\n", sErr.GetString());
    }
    return false;
  }
  SetBlock(m_buf.data(), m_buf.data(), m_buf.data() + n);
  return GetChar(pc, sErr);
}

bool TsZipFileStream::PutBackChar(char c, CVelString& sErr) {
  // Only the character just read goes back, and it is still in the block.
  if (!m_gz || !m_bRead || m_pNext == m_pBlock) {
    sErr = u"cannot unget char";
    return false;
  }
  // After three characters m_pNext is at offset 3, so i is 2: c is stored there and is the next
  // one read.
  const size_t i = static_cast<size_t>(m_pNext - m_pBlock) - 1;
  m_buf[i] = c;
  SetBlock(m_buf.data(), m_buf.data() + i, m_pEnd);
  --m_nPos;
  if (c == '\n') --m_nLine;
  return true;
}

bool TsZipFileStream::PutChar(char c, CVelString& sErr) {
  constexpr size_t kBlock = 64 * 1024;
  if (!m_gz || m_bRead) {
    sErr = u"cannot write to ZIP file";
    return false;
  }
  m_buf.push_back(c);
  // True may mean only that the byte is buffered; a write error can surface at a later PutChar,
  // Flush or Close.
  return m_buf.size() < kBlock || WritePending(sErr);
}

bool TsZipFileStream::WritePending(CVelString& sErr) {
  const bool ok = m_buf.empty() ||
                  gzwrite(m_gz, m_buf.data(), static_cast<unsigned>(m_buf.size())) == static_cast<int>(m_buf.size());
  m_buf.clear();
  if (ok) return true;
  m_bWriteFailed = true;
  sErr = u"cannot write to ZIP file";
  return false;
}

bool TsZipFileStream::Flush(CVelString& sErr) {
  if (!m_gz || m_bRead) {
    sErr = u"nothing to flush here";
    return false;
  }
  if (!WritePending(sErr)) return false;
  if (gzflush(m_gz, Z_FULL_FLUSH) != Z_OK) {
    m_bWriteFailed = true;
    sErr = u"cannot flush file";
    return false;
  }
  return true;
}

bool TsZipFileStream::Close(bool, CVelString& sErr) { return CloseStream(nullptr, nullptr, sErr); }

bool TsZipFileStream::CloseInto(TsDeferredCommits& commits, TsDeferredCommits::Done done, CVelString& sErr) {
  return CloseStream(&commits, std::move(done), sErr);
}

bool TsZipFileStream::CloseStream(TsDeferredCommits* pCommits, TsDeferredCommits::Done done, CVelString& sErr) {
  // A second plain Close succeeds and does nothing, which the destructor relies on, but a deferred
  // commit needs an open stream.
  if (!m_gz && pCommits) {
    sErr = u"nothing to commit";
    return false;
  }
  if (!m_gz) return true;
  VelTrace(u"TsZipFileStream::Close: sName=%s bRead=%d\n", m_szName.GetString(), m_bRead ? 1 : 0);
  CVelString sIgnored;
  if (!m_bRead) WritePending(sIgnored);
  // gzclose writes the last compressed data and the trailer, so it must come before the commit. A
  // failure of WritePending above is not lost: it has set m_bWriteFailed.
  int rc = gzclose(m_gz);
  m_gz = nullptr;
  SetBlock(nullptr, nullptr, nullptr);
  if (m_bRead) {
    // Z_BUF_ERROR means the last read stopped inside the gzip stream, which is accepted on
    // closing.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      sErr = u"cannot close ZIP file";
      return false;
    }
    return true;
  }
  if (rc != Z_OK || m_bWriteFailed) {
    // The compressed text is incomplete: the old file stays.
    m_out.Abandon();
    sErr = u"cannot close ZIP file";
    return false;
  }
  VelTErr eErr;
  return pCommits ? m_out.CommitInto(*pCommits, std::move(done), eErr, sErr) : m_out.Commit(eErr, sErr);
}

}  // namespace ts
