// The test servers' start: a server counts as up only once the program started for it
// listens on its port. Another test's server may take a port between FreePort and the
// program's bind; taken for ours, it made TLS requests fail while plain ones passed.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"

namespace ts::test {
namespace {

constexpr const char* kListen =
    "import socket, sys, time\n"
    "s = socket.socket()\n"
    "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
    "s.listen()\n"
    "time.sleep(120)\n";

TEST(TestServersTest, APortCountsOnlyWhenTheStartedProgramListensThere) {
  RawServer other([](int, int) {});
  const int free = FreePort();
  const std::string freePort = std::to_string(free);
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int port;
    bool up;
  } cases[] = {
      {"a program that ended, another server on its port", {"/bin/true"}, other.port, false},
      {"a program listening", {"/usr/bin/python3", "-c", kListen, freePort}, free, true},
      {"a program whose child listens",
       {"/bin/sh", "-c", "/usr/bin/python3 -c \"$0\" \"$1\"; true", kListen, freePort},
       free,
       true},
  };
  lumora::test::TempDir dir;
  for (const auto& c : cases) {
    ChildProcess program;
    ASSERT_TRUE(program.Start(c.argv, dir.path() / "log")) << c.what;
    EXPECT_EQ(WaitForPort(program, c.port), c.up) << c.what << ": " << dir.read("log");
    // Its whole group: a child left behind would keep the port.
    if (program.Running()) ::kill(-program.Pid(), SIGTERM);
  }
}

}  // namespace
}  // namespace ts::test
