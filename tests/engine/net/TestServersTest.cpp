// The test servers' start and stop. A server counts as up only once the program started for
// it listens on its port: another test's server may take a port between FreePort and the
// program's bind; taken for ours, it made TLS requests fail while plain ones passed. A stop
// ends the program even where it misses the signal: one that hung kept a whole test binary
// waiting until its time ran out.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <fstream>
#include <iterator>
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

// Alive: not gone and not a zombie waiting for its new parent to reap it.
bool Alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(TestServersTest, AStopEndsAProgramThatMissesTheSignal) {
  lumora::test::TempDir dir;
  // The program itself, and a child it waits on.
  for (const char* script :
       {"trap '' TERM; echo ready $$; while :; do sleep 1; done", "trap '' TERM; sleep 600 & echo ready $!; wait"}) {
    ChildProcess program;
    ASSERT_TRUE(program.Start({"/bin/sh", "-c", script}, dir.path() / "log")) << script;
    // The trap must be set before the signal comes.
    std::string log;
    while ((log = dir.read("log")).find('\n') == std::string::npos && program.Running()) ::poll(nullptr, 0, 10);
    ASSERT_EQ(log.rfind("ready ", 0), 0u) << script << ": " << log;
    const int pid = program.Pid(), waited = std::stoi(log.substr(6));
    program.Stop();
    EXPECT_FALSE(Alive(pid)) << script;
    // The group's kill takes the child once the kernel runs it next: on a loaded machine not
    // always before Stop returns.
    for (int i = 0; i < 200 && Alive(waited); ++i) ::poll(nullptr, 0, 10);
    EXPECT_FALSE(Alive(waited)) << script << ": its child is left";
  }
}

}  // namespace
}  // namespace ts::test
