#pragma once

// A byte stream over memory: reads bytes it is given (in place) or that were written to
// it; writes append to its own growable array.

#include <vector>

#include "engine/io/CVelStream.h"

namespace ts {

class CVelMemoryStream : public CVelStream {
 public:
  CVelMemoryStream() = default;

  // With pData the stream reads those bytes in place (they must outlive the reading);
  // without, it reads back what was written. Read mode from the start.
  void SetReadBuffer(const void* pData, int nLen);
  // Write mode, appending to what was written before.
  void SetWriteMode() { m_bWrite = true; }
  const std::vector<uint8_t>& GetWritten() const { return m_aData; }

  bool Read(void* pBuf, unsigned nLen, int* pnRead, CVelString& sErr) override;
  bool Write(const void* pBuf, unsigned nLen, CVelString& sErr) override;
  bool Seek(int nOffset, int nOrigin) override;
  int64_t GetLength() override;
  int64_t GetPosition() override;
  bool EndOfFile() override;
  bool Flush() override { return true; }
  CVelString GetFilePath() override { return CVelString(u"<memory>"); }

 private:
  bool m_bWrite = false;
  const uint8_t* m_begin = nullptr;
  const uint8_t* m_read = nullptr;
  const uint8_t* m_end = nullptr;
  std::vector<uint8_t> m_aData;
};

}  // namespace ts
