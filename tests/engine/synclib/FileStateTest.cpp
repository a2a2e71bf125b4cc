#include <gtest/gtest.h>

#include "engine/synclib/FileState.h"

namespace ts {
namespace {

TEST(FileState, Placeholder) { EXPECT_TRUE(CFileState().ToString() == u"[unfilled]"); }

}  // namespace
}  // namespace ts
