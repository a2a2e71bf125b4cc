#include "engine/io/TsStrStream.h"

namespace ts {

bool TsStrStream::TakeChar(char* pc, CVelString& sErr) {
  if (!m_bRead || m_nIndex < 0 || IsEof()) {
    sErr = u"Premature EOF";
    return false;
  }
  *pc = (*m_pStr)[m_nIndex++];
  ++m_nPos;
  if (*pc == '\n') ++m_nLine;
  return true;
}

bool TsStrStream::PutBackChar(char c, CVelString& sErr) {
  if (m_nIndex <= 0 || m_nIndex > m_pStr->GetLength() || (*m_pStr)[m_nIndex - 1] != c) {
    sErr = u"bad unget";
    return false;
  }
  --m_nIndex;
  --m_nPos;
  if (c == '\n') --m_nLine;
  return true;
}

bool TsStrStream::PutChar(char c, CVelString& sErr) {
  if (m_bRead) {
    sErr = u"bad mode";
    return false;
  }
  m_pStr->AppendChar(c);
  return true;
}

}  // namespace ts
