/*
 * Moves one file's content a character at a time, in the single direction chosen at Open: reading
 * goes through m_h, writing through m_out, and both share m_buffer. TakeChar returns false both at
 * the end of the file and on an error; IsEof tells the two apart. A failed write is remembered
 * until the next Open and makes Close abandon the new text instead of committing it.
 */
#include "engine/io/TsFileStream.h"

#include "engine/base/VelTrace.h"
#include "engine/io/TsLocalFile.h"

namespace ts {

TsFileStream::~TsFileStream() {
  CVelString sErr;
  Close(true, sErr);
}

bool TsFileStream::IsOpen() { return m_bRead ? m_h.IsValid() : m_out.IsActive(); }

bool TsFileStream::Open(const CVelString& sName, bool bRead, CVelString& sErr) {
  if (m_h.IsValid() || m_out.IsActive()) {
    sErr = u"File already open.";
    return false;
  }
  m_bEof = false;
  m_bRead = bRead;
  m_szName = sName;
  m_bWriteFailed = false;
  // Reading and writing use the same buffer fields, so leftovers of an earlier use would be read
  // or written as part of this file.
  m_buffer.m_nFill = m_buffer.m_nPos = 0;
  m_buffer.m_nPushedBack = -1;
  m_buffer.m_bEof = false;
  m_nPos = m_nLine = 0;
  VelTrace(u"TsFileStream::Open: sName=%s m_bRead=%d\n", sName.GetString(), bRead ? 1 : 0);
  VelTErr eErr;
  if (bRead) return TsOpenLocalFileForReadShared(sName, m_h, eErr, sErr);
  return m_out.Begin(sName, 0640, eErr, sErr);
}

bool TsFileStream::TakeChar(char* pc, CVelString& sErr) {
  bool bEof = false;
  VelTErr eErr;
  if (!m_bRead || !m_h.IsValid()) {
    sErr = u"not in read mode";
    return false;
  }
  if (!TsReadCharFromLocalFile(m_h, m_buffer, pc, &bEof, eErr, sErr)) return false;
  if (bEof) {
    *pc = static_cast<char>(0xFF);
    sErr = u"end of file";
    m_bEof = true;
    return false;
  }
  ++m_nPos;
  if (*pc == '\n') ++m_nLine;
  return true;
}

bool TsFileStream::PutBackChar(char c, CVelString& sErr) {
  if (m_buffer.m_nPushedBack >= 0) {
    sErr = u"cannot unget char";
    return false;
  }
  TsUnReadCharToLocalFile(m_h, m_buffer, c);
  // Takes back what TakeChar counted, because the next TakeChar delivers this character and counts
  // it again.
  --m_nPos;
  if (c == '\n') --m_nLine;
  return true;
}

bool TsFileStream::PutChar(char c, CVelString& sErr) {
  if (m_bRead || !m_out.IsActive()) {
    sErr = u"not in write mode";
    return false;
  }
  VelTErr eErr;
  if (!TsWriteCharToLocalFile(Handle(), m_buffer, c, eErr, sErr)) {
    // Part of the buffer may already have reached the file, so the failure sticks even if a later
    // flush succeeds.
    m_bWriteFailed = true;
    return false;
  }
  return true;
}

bool TsFileStream::Flush(CVelString& sErr) {
  if (m_bRead) {
    sErr = u"nothing to flush here";
    return false;
  }
  if (!m_out.IsActive()) return true;
  VelTErr eErr;
  if (!TsFlushLocalFileBuffer(Handle(), m_buffer, eErr, sErr)) {
    m_bWriteFailed = true;
    return false;
  }
  return true;
}

bool TsFileStream::Close(bool bForce, CVelString& sErr) {
  if (!IsOpen()) return true;
  VelTrace(u"TsFileStream::Close: m_szName=%s m_bRead=%d\n", m_szName.GetString(), m_bRead ? 1 : 0);
  m_bEof = false;
  if (m_bRead) return m_h.Close();
  CVelString sFlushErr;
  if (!Flush(sFlushErr)) {
    // Without bForce the stream stays open after a failed flush. With it, control goes on to the
    // m_bWriteFailed branch, as Flush has just set that flag.
    if (!bForce) {
      sErr = sFlushErr;
      return false;
    }
  }
  if (m_bWriteFailed) {
    // An incomplete text never replaces the old file.
    m_out.Abandon();
    if (sFlushErr.IsEmpty()) sFlushErr.Format(u"cannot write file %s: an earlier write failed", m_szName.GetString());
    sErr = sFlushErr;
    return false;
  }
  VelTErr eErr;
  return m_out.Commit(eErr, sErr);
}

}  // namespace ts
