#pragma once

#include "engine/io/GStream.h"

namespace ts {

// The output side.
class GOutStream : public virtual GStream {
 public:
  virtual bool PutChar(char c, CVelString& sErr) = 0;
  virtual bool Flush(CVelString& sErr) = 0;
};

}  // namespace ts
