#pragma once

// Broken preconditions in the engine are programming errors: they stop the process with
// the failed condition and the area it belongs to, never limp on with corrupt state.

namespace ts {

[[noreturn]] void VelAssertFailed(const char* szCondition, const char* szArea, const char* szFile, int nLine);

}  // namespace ts

#define VEL_ASSERT(cond, area)                                           \
  do {                                                                   \
    if (!(cond)) ::ts::VelAssertFailed(#cond, area, __FILE__, __LINE__); \
  } while (0)

// For checks whose text is not the condition itself.
#define VEL_ASSERT_MSG(cond, text, area)                                \
  do {                                                                  \
    if (!(cond)) ::ts::VelAssertFailed(text, area, __FILE__, __LINE__); \
  } while (0)
