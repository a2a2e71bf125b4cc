#pragma once

#include "engine/io/GStream.h"

namespace ts {

// The input side. GetChar fails at the end of the data like on any other error; callers
// that expect the end test IsEof.
class GInStream : public virtual GStream {
 public:
  virtual bool IsEof() = 0;
  // Readers take a state file a character at a time: a stream that reads in blocks hands
  // the block to this class, which serves it without a call per character.
  bool GetChar(char* pc, CVelString& sErr) {
    if (m_pNext == m_pEnd) return TakeChar(pc, sErr);
    const char c = *m_pNext++;
    *pc = c;
    ++m_nPos;
    if (c == '\n') ++m_nLine;
    return true;
  }
  // Pushes back the character just read; one character only.
  bool UngetChar(char c, CVelString& sErr) {
    if (m_pNext == m_pBlock || m_pNext[-1] != c) return PutBackChar(c, sErr);
    --m_pNext;
    --m_nPos;
    if (c == '\n') --m_nLine;
    return true;
  }
  bool PeekChar(char* pc, CVelString& sErr) {
    if (!GetChar(pc, sErr)) return false;
    return UngetChar(*pc, sErr);
  }

  int m_nPos = 0;   // characters delivered, less those pushed back
  int m_nLine = 0;  // line feeds delivered, less those pushed back

 protected:
  // GetChar and UngetChar where the block (if any) does not serve.
  virtual bool TakeChar(char* pc, CVelString& sErr) = 0;
  virtual bool PutBackChar(char c, CVelString& sErr) = 0;
  // The characters [pBegin, pEnd) read ahead, served from pNext on; null: none.
  void SetBlock(const char* pBegin, const char* pNext, const char* pEnd) {
    m_pBlock = pBegin;
    m_pNext = pNext;
    m_pEnd = pEnd;
  }
  const char* m_pBlock = nullptr;
  const char* m_pNext = nullptr;
  const char* m_pEnd = nullptr;
};

}  // namespace ts
