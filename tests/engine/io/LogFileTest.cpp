/*
 * Runs the log file class and the log clean-up in a temporary folder, under a clock that stands
 * still until a test moves it. The fixture hooks the process-wide clock, trace sink and log level
 * before a test and resets them after it. A typical test sets a folder and a name or prefix,
 * writes, closes the log and reads the file back; what the log reports about its own state is
 * looked up in the collected trace lines.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "IoTestUtil.h"
#include "engine/base/CTime.h"
#include "engine/base/VelTrace.h"
#include "engine/io/CLogFile.h"
#include "support/TempDir.h"

namespace ts {
namespace {

using test::W;

// Current time in seconds for the clock callback, which captures nothing and so reads it from a
// global.
std::atomic<int64_t> g_now{0};

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two minutes before midnight, so adding 60 stays on 6 May and adding 3600 more gives 00:59 on
    // 7 May.
    g_now = CTime(false, 2024, 5, 6, 23, 58, 0).GetTime();
    CTime::SetClock([] { return g_now.load(); });
    VelSetTraceSink(&LogFileTest::Sink, this);
    g_nLogLevel = 3;
  }
  void TearDown() override {
    // The sink was given this, so it must be unhooked before the fixture is destroyed.
    VelSetTraceSink(nullptr, nullptr);
    CTime::SetClock(nullptr);
    g_nLogLevel = 3;
  }
  static void Sink(void* p, const char16_t* line) {
    static_cast<LogFileTest*>(p)->traces.push_back(test::U8(CVelString(line)));
  }
  bool Traced(const std::string& text) const {
    for (const auto& t : traces)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
  }
  lumora::test::TempDir dir;
  std::vector<std::string> traces;
};

TEST_F(LogFileTest, LinesGetATimeAndCrLf) {
  CLogFile log;
  log.SetLogFolder(W(dir.path()));
  log.SetLogName(CVelString(u"side.log"));
  // The time goes in once per call, not per line, so "second" gets none. A lone line feed becomes
  // CR LF, while an existing pair is not doubled.
  log.WriteLine(CVelString(u"first\r\nsecond\n"));
  log.Printf(u"n=%d caf\u00e9\n", 5);
  log.Close(true);
  EXPECT_EQ(dir.read("side.log"), "2024-05-06 23:58:00 first\r\nsecond\r\n2024-05-06 23:58:00 n=5 caf\xc3\xa9\r\n");
  EXPECT_EQ(test::ModeOf(dir / "side.log"), 0640u);
}

// Whatever someone planted at the log's name is refused: the log goes quiet instead of
// writing into another file, creating one elsewhere or hanging on a pipe.
TEST_F(LogFileTest, PlantedNamesAreNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& log, const std::filesystem::path& victim)> plant;
  } const cases[] = {
      {"link to a file", [](auto& log, auto& victim) { std::filesystem::create_symlink(victim, log); }},
      {"link to a missing file",
       [](auto& log, auto& victim) {
         // Opening with create through a dangling link would make the victim anew, outside the log
         // folder.
         std::filesystem::remove(victim);
         std::filesystem::create_symlink(victim, log);
       }},
      {"hard link", [](auto& log, auto& victim) { std::filesystem::create_hard_link(victim, log); }},
      {"pipe", [](auto& log, auto&) { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }},
      {"folder", [](auto& log, auto&) { std::filesystem::create_directory(log); }},
  };
  for (const auto& c : cases) {
    lumora::test::TempDir other;
    const auto victim = other / "victim";
    other.write("victim", "precious");
    std::filesystem::remove_all(dir / "side.log");
    c.plant(dir / "side.log", victim);
    CLogFile log;
    log.SetLogFolder(W(dir.path()));
    log.SetLogName(CVelString(u"side.log"));
    log.WriteLine(CVelString(u"secret line\n"));
    log.Close(true);
    // If the log had created the missing victim through the link, the file would exist here with
    // other content than "precious" and the check would fail.
    if (std::filesystem::exists(victim)) {
      EXPECT_EQ(other.read("victim"), "precious") << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(victim))) << c.name;
    }
    EXPECT_TRUE(Traced("not a plain file") || Traced("Too many levels of symbolic links") || Traced("Cannot open file"))
        << c.name;
  }
}

// The name takes the minute of the first write on a day, not midnight: the write at 23:59 stays in
// the 2358 file, and the one at 00:59 starts the 0059 file.
TEST_F(LogFileTest, DailyNamesFromThePrefix) {
  CLogFile log;
  log.SetLogFolder(W(dir.path()));
  log.SetLogPrefix(CVelString(u"Tandemsync"), false);
  log.WriteLine(CVelString(u"a\n"));
  g_now += 60;  // same day, later minute: same file
  log.WriteLine(CVelString(u"b\n"));
  g_now += 3600;  // past midnight
  log.WriteLine(CVelString(u"c\n"));
  // The same prefix again on that day keeps appending to that day's file.
  log.SetLogPrefix(CVelString(u"Tandemsync"), false);
  log.WriteLine(CVelString(u"d\n"));
  log.Close(true);
  EXPECT_EQ(Files(), (std::set<std::string>{"Tandemsync-2024-0506-2358.log", "Tandemsync-2024-0507-0059.log"}));
  // Two equally long lines must be there; reopening with truncation would leave just "d".
  EXPECT_EQ(dir.read("Tandemsync-2024-0507-0059.log").size(), 2 * std::string("2024-05-07 00:59:00 c\r\n").size());

  CLogFile withPid;
  withPid.SetLogFolder(W(dir.path()));
  withPid.SetLogPrefix(CVelString(u"job"), true);
  withPid.WriteLine(CVelString(u"x\n"));
  EXPECT_EQ(test::U8(withPid.GetLogName()), "job-2024-0507-0059-" + std::to_string(VelGetProcessId()) + ".log");
}

// At this level Printf is dropped even from the trace, while WriteLine still reaches it with "Log:
// " in front. No file is created either.
TEST_F(LogFileTest, LevelNineWritesNothingButStillEchoes) {
  CLogFile log;
  log.SetLogFolder(W(dir.path()));
  log.SetLogName(CVelString(u"x.log"));
  g_nLogLevel = 9;
  log.Printf(u"printf text");
  log.WriteLine(CVelString(u"line text"));
  EXPECT_FALSE(Traced("printf text"));
  EXPECT_TRUE(Traced("Log: line text"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.log"));
}

TEST_F(LogFileTest, UnopenableLogGoesQuietUntilReenabled) {
  CLogFile log;
  log.WriteLine(CVelString(u"nowhere\n"));
  EXPECT_TRUE(Traced("CLogFile::WriteString: no log file"));
  EXPECT_TRUE(test::U8(log.GetPath()).empty());

  // A failed open marks the log inaccessible, and later writes stop at that mark until the folder
  // is set again. Lines written in between are lost, not kept back, so the file ends up with
  // "three" alone.
  log.SetLogFolder(W(dir / "missing-folder"));
  log.SetLogName(CVelString(u"x.log"));
  log.WriteLine(CVelString(u"one\n"));
  EXPECT_TRUE(Traced("Log: cannot open file"));
  EXPECT_FALSE(log.IsAccessible());
  traces.clear();
  log.WriteLine(CVelString(u"two\n"));
  EXPECT_TRUE(Traced("CLogFile::WriteString: inacessible"));
  log.SetLogFolder(W(dir.path()));
  log.WriteLine(CVelString(u"three\n"));
  log.Close(true);
  EXPECT_EQ(dir.read("x.log"), "2024-05-06 23:58:00 three\r\n");
}

TEST_F(LogFileTest, CleanUpRemovesOnlyOldLogsOfTheEngine) {
  const int64_t now = g_now.load();
  struct File {
    std::string name;
    int64_t age;
    bool removed;
  } const files[] = {
      {"Tandemsync-2024-0420-1000.log", 8 * 86400, true},
      {"Tandemsync-2024-0420-1000-77.log", 8 * 86400, true},
      {"2024-0420-100000-job-side.LOG", 8 * 86400, true},
      {"Tandemsync-2024-0429-2358.log", 7 * 86400, false},  // exactly at the cut-off
      {"Tandemsync-2024-0506-1000.log", 3600, false},
      {"notes.log", 30 * 86400, false},  // the user's, not the engine's
      {"old.txt", 30 * 86400, false},
  };
  for (const auto& f : files) {
    dir.write(f.name, "x");
    // Access and modification time both get the age, measured from the frozen clock, so one file
    // can lie exactly on the cut-off of seven days, where it is still kept.
    struct timeval tv[2] = {{static_cast<time_t>(now - f.age), 0}, {static_cast<time_t>(now - f.age), 0}};
    ASSERT_EQ(::utimes((dir / f.name).c_str(), tv), 0);
  }
  int nItems = 0;
  CVelList<CVelString> deleted;
  TsCleanUpLogs(W(dir.path()), 7, false, &nItems, &deleted);
  std::set<std::string> left = Files();
  for (const auto& f : files) EXPECT_EQ(left.count(f.name) == 0, f.removed) << f.name;
  EXPECT_EQ(nItems, 4);
  EXPECT_EQ(deleted.GetCount(), 3);

  // Zero days keeps two hours.
  TsCleanUpLogs(W(dir.path()), 0, false, &nItems, nullptr);
  // The file named 1000 is almost 14 hours old by its name but one hour by its file time. It
  // stays, so the file time decides the age.
  EXPECT_EQ(Files(), (std::set<std::string>{"Tandemsync-2024-0506-1000.log", "notes.log", "old.txt"}));
  TsCleanUpLogs(W(dir / "missing"), 0, false, &nItems, nullptr);
  // A missing folder gives 65000, not 0, so it cannot be taken for an empty one.
  EXPECT_EQ(nItems, 65000);
}

TEST(ProcessInfo, ExecutableAndSystem) {
  CVelString sErr;
  ASSERT_TRUE(RfGetModulePath(sErr));
  // These two checks depend on the name of the test program and break when it is renamed.
  EXPECT_EQ(test::U8(g_sExeName), "engine_io_tests");
  EXPECT_EQ(test::U8(g_sExeDir) + "/engine_io_tests", test::U8(g_sExePath));
  EXPECT_NE(test::U8(g_sOSversion).find(' '), std::string::npos);
  EXPECT_FALSE(TsIsPortableEdition());
}

}  // namespace
}  // namespace ts
