// The tandemsync program run on real temporary folders.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fsys::create_directories(m_dir / "L");
    fsys::create_directories(m_dir / "R");
    fsys::create_directories(m_dir / "home");
  }

  fsys::path Side(const char* s) const { return m_dir / s; }

  void Put(const char* side, const std::string& rel, const std::string& text, time_t t) {
    const fsys::path p = Side(side) / rel;
    fsys::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    utimbuf tb{t, t};
    ::utime(p.c_str(), &tb);
  }
  std::string Read(const char* side, const std::string& rel) const {
    std::ifstream in(Side(side) / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every user file of a side (the engine's own folder left out) with its content and time.
  std::map<std::string, std::pair<std::string, int64_t>> Tree(const char* side) const {
    std::map<std::string, std::pair<std::string, int64_t>> m;
    for (auto it = fsys::recursive_directory_iterator(Side(side)); it != fsys::recursive_directory_iterator(); ++it) {
      const std::string rel = fsys::relative(it->path(), Side(side)).string();
      if (rel.rfind("_tsdata_", 0) == 0) {
        it.disable_recursion_pending();
        continue;
      }
      struct stat st {};
      ::lstat(it->path().c_str(), &st);
      // Folder times follow their contents and are not compared.
      m[rel] = {it->is_directory() ? "<dir>" : Read(side, rel),
                it->is_directory() ? 0 : static_cast<int64_t>(st.st_mtime)};
    }
    return m;
  }

  // Runs the program; as root it runs as an ordinary user owning the folders, since the
  // two-way defaults leave root-owned items out as system items.
  CliRun Run(std::vector<std::string> args) {
    const bool bRoot = ::geteuid() == 0;
    if (bRoot) {
      for (auto it = fsys::recursive_directory_iterator(m_dir.path()); it != fsys::recursive_directory_iterator(); ++it)
        ::lchown(it->path().c_str(), 65534, 65534);
      ::lchown(m_dir.path().c_str(), 65534, 65534);
      for (fsys::path p = m_dir.path(); p.has_parent_path() && p != p.parent_path(); p = p.parent_path()) {
        struct stat st {};
        ::stat(p.parent_path().c_str(), &st);
        ::chmod(p.parent_path().c_str(), (st.st_mode & 07777) | 0111);
      }
    }
    const fsys::path out = m_out.path() / "out", err = m_out.path() / "err";
    args.insert(args.begin(), TANDEMSYNC_EXE);
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string sHome = "HOME=" + (m_dir / "home").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ::dup2(fo, 1);
      ::dup2(fe, 2);
      if (bRoot && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
      char* env[] = {const_cast<char*>(sHome.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      ::execve(argv[0], argv.data(), env);
      ::_exit(98);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream fo(out), fe(err);
    r.out.assign(std::istreambuf_iterator<char>(fo), {});
    r.err.assign(std::istreambuf_iterator<char>(fe), {});
    return r;
  }
  CliRun Sync(std::vector<std::string> extra = {}) {
    extra.push_back(Side("L").string());
    extra.push_back(Side("R").string());
    return Run(extra);
  }

  lumora::test::TempDir m_dir;
  lumora::test::TempDir m_out;
};

TEST_F(CliTest, BadUsageAndMissingFolders) {
  const std::string l = Side("L").string(), r = Side("R").string();
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 64},
      {{l}, 64},
      {{l, r, r}, 64},
      {{"--bogus", l, r}, 64},
      {{"--conflicts=maybe", l, r}, 64},
      {{"--workers=0", l, r}, 64},
      {{"--dry-run=yes", l, r}, 64},
      {{"s3://key:secret@host/bucket", r}, 64},
      {{"s3://host", r}, 64},
      {{"ftp://host/x", r}, 64},
      {{"--watch-delay=soon", l, r}, 64},
      {{"s3://host/bucket", r}, 2},  // no keys
      {{"--help"}, 0},
      {{(m_dir / "missing").string(), r}, 2},
  };
  for (const auto& c : cases) {
    std::string sArgs;
    for (const std::string& s : c.args) sArgs += s + " ";
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << sArgs << "\n" << run.err;
    if (c.status == 64) {
      EXPECT_NE(run.err.find("usage: tandemsync"), std::string::npos) << sArgs;
    }
  }
}

TEST_F(CliTest, TwoWayRunsCarryChangesAndThenHaveNothingToDo) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "left a", t);
  Put("L", "sub/b.txt", "left b", t);
  Put("R", "c.txt", "right c", t);
  CliRun run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R"));
  EXPECT_EQ(Read("R", "sub/b.txt"), "left b");
  EXPECT_EQ(Read("L", "c.txt"), "right c");

  // Changes on both sides: an edit, a new file, a delete.
  Put("L", "a.txt", "left a, edited", t + 100);
  Put("R", "d.txt", "right d", t);
  fsys::remove(Side("L") / "c.txt");
  run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R"));
  EXPECT_EQ(Read("R", "a.txt"), "left a, edited");
  EXPECT_EQ(Read("L", "d.txt"), "right d");
  EXPECT_FALSE(fsys::exists(Side("R") / "c.txt"));
  EXPECT_EQ(Read("R", "_tsdata_/_saved_/c.txt"), "right c");
  EXPECT_EQ(Read("R", "_tsdata_/_saved_/a.txt"), "left a");

  const auto before = Tree("L");
  run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(" 0 actions, 0 conflicts, 0 errors"), std::string::npos) << run.err;
  EXPECT_EQ(Tree("L"), before);
  EXPECT_EQ(Tree("R"), before);
}

TEST_F(CliTest, DryRunListsWithoutChangingAndOneWayCopiesOnlyForward) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "new.txt", "new", t);
  Put("R", "only right.txt", "r", t);
  CliRun run = Sync({"--dry-run", "--one-way"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("copy -> /new.txt"), std::string::npos) << run.out;
  EXPECT_FALSE(fsys::exists(Side("R") / "new.txt"));
  EXPECT_FALSE(fsys::exists(Side("L") / "_tsdata_" / "_saved_"));

  run = Sync({"--one-way"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read("R", "new.txt"), "new");
  EXPECT_FALSE(fsys::exists(Side("L") / "only right.txt"));
}

TEST_F(CliTest, ConflictsAreLeftAndListedOrResolvedByChoice) {
  const time_t t = ::time(nullptr) - 86400;
  // The right edit is the newer one.
  const struct {
    const char* szChoice;
    int status;
    const char* szWinner;  // nullptr: both edits stay
  } cases[] = {
      {nullptr, 1, nullptr},
      {"--conflicts=left", 0, "left edit"},
      {"--conflicts=right", 0, "right edit!"},
      {"--conflicts=newer", 0, "right edit!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szChoice ? c.szChoice : "no choice");
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(Side(side));
      fsys::create_directories(Side(side));
    }
    Put("L", "a.txt", "base", t);
    ASSERT_EQ(Sync().status, 0);
    Put("L", "a.txt", "left edit", t + 100);
    Put("R", "a.txt", "right edit!", t + 200);
    const CliRun run = Sync(c.szChoice ? std::vector<std::string>{c.szChoice} : std::vector<std::string>{});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (!c.szWinner) {
      EXPECT_NE(run.err.find("conflict /a.txt"), std::string::npos) << run.err;
      EXPECT_EQ(Read("L", "a.txt"), "left edit");
      EXPECT_EQ(Read("R", "a.txt"), "right edit!");
      continue;
    }
    EXPECT_EQ(Read("L", "a.txt"), c.szWinner);
    EXPECT_EQ(Read("R", "a.txt"), c.szWinner);
    // The losing edit is kept.
    const char* szLoserSide = std::string(c.szWinner) == "left edit" ? "R" : "L";
    bool bKept = false;
    for (auto it = fsys::recursive_directory_iterator(Side(szLoserSide)); it != fsys::recursive_directory_iterator();
         ++it)
      if (it->is_regular_file() && Read(szLoserSide, fsys::relative(it->path(), Side(szLoserSide)).string()) ==
                                       (*szLoserSide == 'L' ? "left edit" : "right edit!"))
        bKept = true;
    EXPECT_TRUE(bKept);
  }
}

TEST_F(CliTest, AnUnreadableFileIsListedAndTheRestIsSynced) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "locked.txt", "secret", t);
  Put("L", "open.txt", "open", t);
  ::chmod((Side("L") / "locked.txt").c_str(), 0);
  const CliRun run = Sync();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("error /locked.txt"), std::string::npos) << run.err;
  EXPECT_EQ(Read("R", "open.txt"), "open");
  EXPECT_FALSE(fsys::exists(Side("R") / "locked.txt"));
}

}  // namespace
}  // namespace ts
