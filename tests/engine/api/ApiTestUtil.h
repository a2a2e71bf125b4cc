#pragma once

// Shared by the job interface's tests.

#include <gtest/gtest.h>
#include <unistd.h>

namespace ts::test {

// Files made by root with group root count as system items, which two-way jobs leave
// out: as root, the test's files and the engine's copies get another group meanwhile.
class NotSystemGroupScope {
 public:
  NotSystemGroupScope() : m_bRoot(::geteuid() == 0) {
    if (m_bRoot) {
      EXPECT_EQ(::setegid(65534), 0);
    }
  }
  ~NotSystemGroupScope() {
    if (m_bRoot) {
      EXPECT_EQ(::setegid(0), 0);
    }
  }
  NotSystemGroupScope(const NotSystemGroupScope&) = delete;
  NotSystemGroupScope& operator=(const NotSystemGroupScope&) = delete;

 private:
  bool m_bRoot;
};

}  // namespace ts::test
