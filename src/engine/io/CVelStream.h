#pragma once

// A byte stream (engine/io/CVelMemoryStream.h is the one over memory).

#include <cstdint>

#include "engine/base/CVelString.h"

namespace ts {

class CVelStream {
 public:
  CVelStream() = default;
  virtual ~CVelStream() = default;
  CVelStream(const CVelStream&) = delete;
  CVelStream& operator=(const CVelStream&) = delete;

  virtual bool Read(void* pBuf, unsigned nLen, int* pnRead, CVelString& sErr) = 0;
  virtual bool Write(const void* pBuf, unsigned nLen, CVelString& sErr) = 0;
  // Origin 0 from the start, 1 from the current position, 2 back from the end.
  virtual bool Seek(int nOffset, int nOrigin) = 0;
  virtual int64_t GetLength() = 0;
  virtual int64_t GetPosition() = 0;
  virtual bool EndOfFile() = 0;
  virtual bool Flush() = 0;
  virtual CVelString GetFilePath() = 0;  // a name for messages
};

}  // namespace ts
