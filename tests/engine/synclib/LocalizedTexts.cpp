// Every test of this binary sees the engine's numbered texts.
#include <gtest/gtest.h>

#include "engine/base/VelLocalize.h"

namespace {

class LocalizedTexts : public ::testing::Environment {
 public:
  void SetUp() override { ts::TsInitLocalization(); }
};

[[maybe_unused]] ::testing::Environment* const g_pLocalizedTexts =
    ::testing::AddGlobalTestEnvironment(new LocalizedTexts);

}  // namespace
