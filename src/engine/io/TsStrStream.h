#pragma once

// A narrow string in memory as a character stream. The string belongs to the caller and
// must outlive the stream; reading never changes it, writing appends to it. Positions
// and lines are counted as the file streams count them, for the readers' messages.

#include "engine/io/GInStream.h"
#include "engine/io/GOutStream.h"

namespace ts {

class TsStrStream : public GInStream, public GOutStream {
 public:
  TsStrStream(CVelStringA* pStr, bool bRead) : m_pStr(pStr), m_bRead(bRead), m_nIndex(bRead ? 0 : -1) {}

  bool Open(const CVelString&, bool bRead, CVelString&) override {
    m_bRead = bRead;
    return true;
  }
  bool Close(bool, CVelString&) override {
    m_nIndex = -1;
    return true;
  }
  bool IsOpen() override { return true; }
  bool IsEof() override { return m_bRead && m_nIndex >= m_pStr->GetLength(); }
  bool PutChar(char c, CVelString& sErr) override;
  bool Flush(CVelString&) override { return true; }

 protected:
  bool TakeChar(char* pc, CVelString& sErr) override;
  bool PutBackChar(char c, CVelString& sErr) override;

 private:
  CVelStringA* m_pStr;
  bool m_bRead;
  int m_nIndex;
};

}  // namespace ts
