#pragma once

// The built-in table of media types by file extension.

namespace ts {

struct VelMimeRow {
  const char* szExt;
  const char* szType;
};

extern const VelMimeRow kVelMimeTable[];
extern const int kVelMimeTableSize;

}  // namespace ts
