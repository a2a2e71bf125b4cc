#pragma once

#include "engine/base/CVelString.h"
#include "engine/base/VelTrace.h"

namespace ts {

// Traces a failed step of a copy or folder operation and answers false, so that a
// failure path can end with `return TsFsTraceFailure(u"Where", sErr);`.
inline bool TsFsTraceFailure(const char16_t* szWhere, const CVelString& sErr) {
  VelTrace(u"%s: err=%s\n", szWhere, sErr.GetString());
  return false;
}

}  // namespace ts
