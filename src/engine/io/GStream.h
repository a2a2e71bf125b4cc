#pragma once

// Character streams: one 8-bit character at a time, in or out, with one character of
// push-back on the input side. They carry the Tic and Tix texts (TsTic.h, TsTix.h).

#include "engine/base/CVelString.h"

namespace ts {

class GStream {
 public:
  GStream() = default;
  virtual ~GStream() = default;
  GStream(const GStream&) = delete;
  GStream& operator=(const GStream&) = delete;

  virtual bool Open(const CVelString& sName, bool bRead, CVelString& sErr) = 0;
  // With bForce a failure to write out pending data still closes the stream.
  virtual bool Close(bool bForce, CVelString& sErr) = 0;
  virtual bool IsOpen() = 0;
};

}  // namespace ts
