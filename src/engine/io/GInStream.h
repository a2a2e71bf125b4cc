#pragma once

#include "engine/io/GStream.h"

namespace ts {

// The input side. GetChar fails at the end of the data like on any other error; callers
// that expect the end test IsEof.
class GInStream : public virtual GStream {
 public:
  virtual bool IsEof() = 0;
  virtual bool GetChar(char* pc, CVelString& sErr) = 0;
  // Pushes back the character just read; one character only.
  virtual bool UngetChar(char c, CVelString& sErr) = 0;
  bool PeekChar(char* pc, CVelString& sErr) {
    if (!GetChar(pc, sErr)) return false;
    return UngetChar(*pc, sErr);
  }

  int m_nPos = 0;   // characters delivered, less those pushed back
  int m_nLine = 0;  // line feeds delivered, less those pushed back
};

}  // namespace ts
