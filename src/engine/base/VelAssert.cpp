#include "engine/base/VelAssert.h"

#include <cstdio>
#include <cstdlib>

namespace ts {

void VelAssertFailed(const char* szCondition, const char* szArea, const char* szFile, int nLine) {
  std::fprintf(stderr, "ASSERT FAILED [%s]: %s (%s:%d)\n", szArea, szCondition, szFile, nLine);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ts
