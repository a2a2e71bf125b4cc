#include "engine/io/CVelStringReader.h"

#include <vector>

#include "engine/base/VelAssert.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"

namespace ts {

namespace {

void StripTrailingCr(CVelString& s) {
  int n = s.GetLength();
  while (n > 0 && s[n - 1] == u'\r') --n;
  s.Truncate(n);
}

}  // namespace

bool CVelStringReader::ReadBytes(void* p, unsigned n, int* pnRead, CVelString& sErr) {
  *pnRead = 0;
  if (m_pStream->Read(p, n, pnRead, sErr)) return true;
  if (m_pStream->EndOfFile()) {
    *pnRead = 0;
    return true;
  }
  return false;
}

bool CVelStringReader::ReadLine(CVelString& sLine, CVelString& sErr) {
  m_bLineEnded = false;
  if (m_nReadCharPos < m_sPrefetched.GetLength()) {
    CVelString sRest = m_sPrefetched.Mid(m_nReadCharPos);
    if (!sRest.IsEmpty() && sRest[sRest.GetLength() - 1] == u'\n') {
      sRest.Truncate(sRest.GetLength() - 1);
      m_bLineEnded = true;
    }
    m_sPrefetched.Empty();
    m_nReadCharPos = 0;
    sLine = sRest;
    VelTrace(u":%s, read '%s'\n", m_pStream->GetFilePath().GetString(), sLine.GetString());
    return true;
  }
  switch (m_encoding) {
    case enLatin1: return DoReadLine(sLine, 1, false, sErr);
    case enAnsi: return DoReadLineCodePage(sLine, 0, sErr);
    case enUnicode:
    case enUnicodeLE:
    case enUcs2: return DoReadLine(sLine, 2, false, sErr);
    case enUnicodeBE: return DoReadLine(sLine, 2, true, sErr);
    case enUtf8: return DoReadLineCodePage(sLine, 65001, sErr);
    case enAuto: return DetectAndReadLine(sLine, sErr);
  }
  VEL_ASSERT_MSG(false, "bad encoding", "vel-file");
}

bool CVelStringReader::DoReadLine(CVelString& sLine, int nBytes, bool bHighFirst, CVelString& sErr) {
  CVelString sOut;
  sOut.Preallocate(2048);
  bool bShort = false;
  for (;;) {
    unsigned char b[4] = {0, 0, 0, 0};
    int nRead = 0;
    if (!ReadBytes(b, static_cast<unsigned>(nBytes), &nRead, sErr)) {
      // The units read so far are counted, not quoted: a line may hold a secret.
      VelTrace(u":%s, read %d units, nRead=%d, error: %s\n", m_pStream->GetFilePath().GetString(), sOut.GetLength(),
               nRead, sErr.GetString());
      sLine = sOut;
      return false;
    }
    if (nRead < nBytes) {
      bShort = true;
      break;
    }
    uint32_t v = 0;
    for (int i = 0; i < nBytes; ++i) {
      int iShift = bHighFirst ? (nBytes - 1 - i) * 8 : i * 8;
      v |= static_cast<uint32_t>(b[i]) << iShift;
    }
    if (v == 10) {
      m_bLineEnded = true;
      break;
    }
    sOut.AppendChar(static_cast<char16_t>(v & 0xFFFF));
  }
  StripTrailingCr(sOut);
  if (m_bLineEnded) ++m_nLineCount;
  sLine = sOut;
  if (bShort && sOut.IsEmpty()) {
    sErr = u"premature end of file";
    return false;
  }
  return true;
}

bool CVelStringReader::DoReadLineCodePage(CVelString& sLine, int nCodePage, CVelString& sErr) {
  std::vector<char> bytes;
  bytes.reserve(2048);
  bool bFailed = false;
  bool bNone = false;
  for (;;) {
    char c;
    int nRead = 0;
    if (!ReadBytes(&c, 1, &nRead, sErr)) {
      bFailed = true;
      break;
    }
    if (nRead == 0) {
      bNone = true;
      break;
    }
    if (c == '\n') {
      m_bLineEnded = true;
      break;
    }
    bytes.push_back(c);
  }
  if (m_bLineEnded) ++m_nLineCount;
  if (bFailed || (bNone && bytes.empty())) {
    sLine.Empty();
    return false;
  }
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == '\r') --n;
  if (RfCodePageToUnicode(bytes.data(), static_cast<int>(n), nCodePage, sLine, sErr)) return true;
  m_bBadText = true;
  return false;
}

bool CVelStringReader::DetectAndReadLine(CVelString& sLine, CVelString& sErr) {
  VEL_ASSERT_MSG(m_encoding == enAuto, "m_encoding == enAuto", "vel-file");
  m_encoding = enLatin1;
  sLine.Empty();
  unsigned char b[3];
  int nRead = 0;
  if (!ReadBytes(&b[0], 1, &nRead, sErr) || nRead == 0) return false;
  if (b[0] == 10) {
    m_bLineEnded = true;
    return true;
  }
  if (!ReadBytes(&b[1], 1, &nRead, sErr)) return false;
  if (nRead == 0 || b[1] == 10) {
    sLine.AppendChar(b[0]);
    m_bLineEnded = nRead != 0;
    return true;
  }
  if (b[0] == 0xFF && b[1] == 0xFE) {
    m_encoding = enUnicodeLE;
    return DoReadLine(sLine, 2, false, sErr);
  }
  if (b[0] == 0xFE && b[1] == 0xFF) {
    m_encoding = enUnicodeBE;
    return DoReadLine(sLine, 2, true, sErr);
  }
  if (!ReadBytes(&b[2], 1, &nRead, sErr)) return false;
  if (nRead == 0 || b[2] == 10) {
    sLine.AppendChar(b[0]);
    sLine.AppendChar(b[1]);
    m_bLineEnded = nRead != 0;
    return true;
  }
  if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    m_encoding = enUtf8;
    return DoReadLineCodePage(sLine, 65001, sErr);
  }
  CVelString sRest;
  CVelString sIgnored;
  DoReadLine(sRest, 1, false, sIgnored);
  sLine.AppendChar(b[0]);
  sLine.AppendChar(b[1]);
  sLine.AppendChar(b[2]);
  sLine += sRest;
  return true;
}

bool CVelStringReader::ReadChar(char16_t* pc, CVelString& sErr) {
  if (m_nReadCharPos < m_sPrefetched.GetLength()) {
    *pc = m_sPrefetched[m_nReadCharPos++];
    return true;
  }
  CVelString sLine;
  m_bBadText = false;
  bool bOk = ReadLine(sLine, sErr);
  // Only the end of the data ends the text quietly; a line that cannot be decoded is an
  // error even when it is the last one.
  if (!bOk && (m_bBadText || !m_pStream->EndOfFile())) return false;
  m_sPrefetched = sLine;
  m_nReadCharPos = 0;
  if (m_bLineEnded) m_sPrefetched.AppendChar(u'\n');
  if (m_sPrefetched.IsEmpty()) return false;
  *pc = m_sPrefetched[m_nReadCharPos++];
  return true;
}

void CVelStringReader::UnreadChar() {
  VEL_ASSERT_MSG(!m_sPrefetched.IsEmpty() && m_nReadCharPos > 0, "m_nReadCharPos > 0", "vel-file");
  --m_nReadCharPos;
}

}  // namespace ts
