// The tandemsync program run on real temporary folders.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"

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
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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

  // As root the program runs as an ordinary user owning the folders, since the two-way
  // defaults leave root-owned items out as system items.
  void HandOverToUser() {
    if (::geteuid() != 0 || m_bAsRoot) return;
    for (auto it = fsys::recursive_directory_iterator(m_dir.path()); it != fsys::recursive_directory_iterator(); ++it)
      ::lchown(it->path().c_str(), 65534, 65534);
    ::lchown(m_dir.path().c_str(), 65534, 65534);
    // The user must reach both the trees and the program (a checkout may sit in a
    // private temporary folder).
    for (const fsys::path& start : {fsys::path(m_dir.path()), fsys::path(TANDEMSYNC_EXE)}) {
      for (fsys::path p = start; p.has_parent_path() && p != p.parent_path(); p = p.parent_path()) {
        struct stat st {};
        ::stat(p.parent_path().c_str(), &st);
        ::chmod(p.parent_path().c_str(), (st.st_mode & 07777) | 0111);
      }
    }
  }

  // Starts the program with its stdout and stderr in the given descriptors.
  pid_t Start(std::vector<std::string> args, int fdOut, int fdErr, const std::vector<std::string>& env = {}) {
    HandOverToUser();
    const bool bRoot = ::geteuid() == 0 && !m_bAsRoot;
    args.insert(args.begin(), TANDEMSYNC_EXE);
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = {"HOME=" + (m_dir / "home").string(), "PATH=/usr/bin:/bin"};
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fdOut, 1);
      ::dup2(fdErr, 2);
      if (bRoot && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(98);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  CliRun Run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    const fsys::path out = m_out.path() / "out", err = m_out.path() / "err";
    const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    CliRun r;
    r.status = Wait(Start(std::move(args), fo, fe, env));
    ::close(fo);
    ::close(fe);
    std::ifstream io(out), ie(err);
    r.out.assign(std::istreambuf_iterator<char>(io), {});
    r.err.assign(std::istreambuf_iterator<char>(ie), {});
    return r;
  }
  CliRun Sync(std::vector<std::string> extra = {}) {
    extra.push_back(Side("L").string());
    extra.push_back(Side("R").string());
    return Run(extra);
  }

  // Sets a file's modification time to the nanosecond.
  void SetTime(const char* side, const std::string& rel, time_t t, long nNs) {
    const struct timespec times[2] = {{t, nNs}, {t, nNs}};
    ::utimensat(AT_FDCWD, (Side(side) / rel).c_str(), times, 0);
  }
  std::string PutNs(const char* side, const std::string& rel, const std::string& text, time_t t, long nNs) {
    Put(side, rel, text, t);
    SetTime(side, rel, t, nNs);
    return text;
  }
  static unsigned ModeOf(const fsys::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  lumora::test::TempDir m_dir;
  lumora::test::TempDir m_out;
  bool m_bAsRoot = false;  // as root, run the program as root on root's own trees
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

// A same-size edit made right after a sync, on one side or both, within the second or a
// second later: each is seen, two are a conflict, and "newer" picks the later edit even
// within one second.
TEST_F(CliTest, EditsRightAfterASyncAreSeenAndConflictsPickTheNewer) {
  const time_t t = ::time(nullptr) - 86400;
  const long kBase = 123456789;  // the synced file's nanoseconds
  const struct {
    const char* szCase;
    long nLeftNs, nRightNs;  // edit times after the synced second; -1: no edit
    const char* szChoice;
    int status;
    const char* szLeft;
    const char* szRight;  // the contents after the run
  } cases[] = {
      {"left, 1 s later", 1000000000 + kBase, -1, nullptr, 0, "left1", "left1"},
      {"left, within the second", 600000000, -1, nullptr, 0, "left1", "left1"},
      {"both, 1 and 2 s later", 1000000000 + kBase, 2000000000 + kBase, nullptr, 1, "left1", "rite2"},
      {"both, within one second, newer", 900000000, 500000000, "--conflicts=newer", 0, "left1", "left1"},
      {"both, right a second later, newer", 1000000000 + kBase, 2000000000 + kBase, "--conflicts=newer", 0, "rite2",
       "rite2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szCase);
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(Side(side));
      fsys::create_directories(Side(side));
    }
    PutNs("L", "a.txt", "base0", t, kBase);
    ASSERT_EQ(Sync().status, 0);
    ASSERT_EQ(Read("R", "a.txt"), "base0");
    if (c.nLeftNs >= 0) PutNs("L", "a.txt", "left1", t + c.nLeftNs / 1000000000, c.nLeftNs % 1000000000);
    if (c.nRightNs >= 0) PutNs("R", "a.txt", "rite2", t + c.nRightNs / 1000000000, c.nRightNs % 1000000000);
    const CliRun run = Sync(c.szChoice ? std::vector<std::string>{c.szChoice} : std::vector<std::string>{});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(Read("L", "a.txt"), c.szLeft);
    EXPECT_EQ(Read("R", "a.txt"), c.szRight);
    if (c.status == 1) EXPECT_NE(run.err.find("conflict /a.txt"), std::string::npos) << run.err;
    // The copy keeps the whole time, so the next run finds nothing to do.
    if (c.status == 0) {
      const CliRun again = Sync();
      EXPECT_NE(again.err.find(" 0 actions, 0 conflicts, 0 errors\n"), std::string::npos) << again.err;
    }
  }
}

// Folders are made with their source's permission bits, and a change of the bits alone
// (a file's or a folder's) is passed on.
TEST_F(CliTest, PermissionBitsArePassedOnAndChangesOfThemSynced) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "private/p.txt", "p", t);
  Put("L", "shared/s.txt", "s", t);
  ::chmod((Side("L") / "private").c_str(), 0700);
  ::chmod((Side("L") / "private" / "p.txt").c_str(), 0600);
  ::chmod((Side("L") / "shared").c_str(), 0755);
  ::chmod((Side("L") / "shared" / "s.txt").c_str(), 0644);
  CliRun run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  const struct {
    const char* szPath;
    unsigned nMode;
  } first[] = {{"private", 0700}, {"private/p.txt", 0600}, {"shared", 0755}, {"shared/s.txt", 0644}};
  for (const auto& e : first) EXPECT_EQ(ModeOf(Side("R") / e.szPath), e.nMode) << e.szPath;

  ::chmod((Side("L") / "shared" / "s.txt").c_str(), 0600);
  ::chmod((Side("R") / "private").c_str(), 0750);
  run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ModeOf(Side("R") / "shared" / "s.txt"), 0600u);
  EXPECT_EQ(ModeOf(Side("L") / "private"), 0750u);
  EXPECT_EQ(Read("R", "shared/s.txt"), "s");
  run = Sync();
  EXPECT_NE(run.err.find(" 0 actions, 0 conflicts, 0 errors\n"), std::string::npos) << run.err;
}

// Two local folders both tell letter case apart: "readme" and "README" are two files.
TEST_F(CliTest, NamesDifferingInCaseAreTwoFilesBetweenLocalFolders) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "readme", "lower", t);
  Put("L", "README", "upper", t);
  Put("L", "Docs/x.txt", "x", t);
  Put("R", "docs/y.txt", "y", t);
  const CliRun run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read("R", "readme"), "lower");
  EXPECT_EQ(Read("R", "README"), "upper");
  EXPECT_EQ(Read("L", "docs/y.txt"), "y");
  EXPECT_EQ(Read("R", "Docs/x.txt"), "x");
  EXPECT_EQ(Tree("L"), Tree("R"));
}

// As root on root's own trees (as CI runs): nothing is a system item, so everything is
// synced, deletions included. A hidden file stays out of the two-way run for every
// action: listed as skipped, and its folder, deleted on the other side, stays with it.
TEST_F(CliTest, ARootOwnedTreeSyncsAsRootAndWhatIsLeftOutIsListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  m_bAsRoot = true;
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "a", t);
  Put("L", "gone/x.txt", "x", t);
  Put("L", "home/notes.txt", "n", t);
  Put("L", "home/.profile", "hidden", t);
  CliRun run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read("R", "a.txt"), "a");
  EXPECT_EQ(Read("R", "gone/x.txt"), "x");
  EXPECT_FALSE(fsys::exists(Side("R") / "home" / ".profile"));
  EXPECT_NE(run.err.find("skipped /home/.profile: excluded: Hidden file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(", 1 skipped\n"), std::string::npos) << run.err;

  fsys::remove_all(Side("L") / "gone");
  Put("R", "a.txt", "A", t + 10);
  fsys::remove_all(Side("R") / "home");
  run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fsys::exists(Side("R") / "gone"));
  EXPECT_EQ(Read("L", "a.txt"), "A");
  EXPECT_FALSE(fsys::exists(Side("L") / "home" / "notes.txt"));
  EXPECT_EQ(Read("L", "home/.profile"), "hidden");
  EXPECT_NE(run.err.find("skipped /home: kept: it holds excluded items"), std::string::npos) << run.err;
}

// The program's stderr read as it comes, through a pipe.
class StderrPipe {
 public:
  StderrPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    m_read = fds[0];
    write = fds[1];
  }
  ~StderrPipe() {
    CloseWrite();
    ::close(m_read);
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  // Reads until the text has appeared after the last match (true) or the program's end or
  // the bound passed (false). Waits on the pipe, never on a timer alone.
  bool WaitFor(const std::string& needle, int nBoundMs = 60000) {
    for (;;) {
      const size_t i = all.find(needle, m_nMatched);
      if (i != std::string::npos) {
        m_nMatched = i + needle.size();
        return true;
      }
      pollfd pfd{m_read, POLLIN, 0};
      if (::poll(&pfd, 1, nBoundMs) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(m_read, buf, sizeof buf);
      if (n <= 0) return false;
      all.append(buf, static_cast<size_t>(n));
    }
  }
  int write = -1;
  std::string all;

 private:
  int m_read = -1;
  size_t m_nMatched = 0;
};

// Ctrl-C while a large file is being copied: exit 3, no partial file anywhere, and the
// next run finishes the work.
TEST_F(CliTest, CtrlCMidCopyStopsWithStatus3AndLeavesNoPartialFile) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "small.txt", "small", t);
  {
    std::ofstream big(Side("L") / "big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 128; ++i) {
      for (size_t k = 0; k < block.size(); k += 4096) block[k] = static_cast<char>(i + k);
      big << block;
    }
  }
  HandOverToUser();
  const int fdWatch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(fdWatch, (Side("L") / "big.bin").c_str(), IN_ACCESS), 0);
  StderrPipe err;
  const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Start({Side("L").string(), Side("R").string()}, fdNull, err.write);
  err.CloseWrite();
  // Only the copy reads the file's content: its first read is the moment to stop.
  pollfd pfd{fdWatch, POLLIN, 0};
  const bool bCopying = ::poll(&pfd, 1, 60000) > 0;
  ::close(fdWatch);
  ASSERT_TRUE(bCopying);
  ::kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid), 3);
  err.WaitFor("\n", 1000);
  ::close(fdNull);
  EXPECT_NE(err.all.find("tandemsync: stopped"), std::string::npos) << err.all;
  for (auto it = fsys::recursive_directory_iterator(Side("R")); it != fsys::recursive_directory_iterator(); ++it)
    EXPECT_EQ(it->path().string().find("._tstmp"), std::string::npos) << it->path();
  if (fsys::exists(Side("R") / "big.bin")) {
    EXPECT_EQ(fsys::file_size(Side("R") / "big.bin"), 128u << 20);
  }

  const CliRun run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R"));
}

TEST_F(CliTest, AFolderLockedByAnotherJobIsRefusedUnlessOverridden) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "a", t);
  ASSERT_EQ(Sync().status, 0);
  Put("L", "b.txt", "b", t);
  std::ofstream(Side("R") / "_tsdata_" / "lock.tsl") << "By: nightly.backup@elsewhere at: 2026.12.01 03:00:00 +0000\n"
                                                     << Side("R").string() << "\n";
  CliRun run = Sync();
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_NE(run.err.find("nightly.backup@elsewhere"), std::string::npos) << run.err;
  EXPECT_FALSE(fsys::exists(Side("R") / "b.txt"));
  EXPECT_TRUE(fsys::exists(Side("R") / "_tsdata_" / "lock.tsl"));

  run = Sync({"--override-locks"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read("R", "b.txt"), "b");
  EXPECT_FALSE(fsys::exists(Side("R") / "_tsdata_" / "lock.tsl"));
}

// A renamed file and a moved folder arrive on the other side as moves: the same files,
// nothing deleted into "_saved_".
TEST_F(CliTest, RenamesAndFolderMovesAreMovedNotCopied) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "old name.txt", "renamed", t);
  // Sizes differ: two vanished files of one size and time could not be told apart.
  Put("L", "photos/2026/x.jpg", "x", t);
  Put("L", "photos/2026/y.jpg", "yy", t);
  ASSERT_EQ(Sync().status, 0);
  auto inode = [&](const std::string& rel) {
    struct stat st {};
    return ::stat((Side("R") / rel).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const ino_t nFile = inode("old name.txt"), nX = inode("photos/2026/x.jpg");
  fsys::rename(Side("L") / "old name.txt", Side("L") / "new name.txt");
  fsys::create_directories(Side("L") / "archive");
  fsys::rename(Side("L") / "photos" / "2026", Side("L") / "archive" / "2026");
  const CliRun run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R"));
  EXPECT_EQ(inode("new name.txt"), nFile);
  EXPECT_EQ(inode("archive/2026/x.jpg"), nX);
  EXPECT_FALSE(fsys::exists(Side("R") / "_tsdata_" / "_saved_" / "old name.txt"));
  EXPECT_FALSE(fsys::exists(Side("R") / "_tsdata_" / "_saved_" / "photos"));
}

// An s3:// side on the loopback S3 server, with the keys from the environment or a
// private file; a file others may read is refused, and no key is ever printed.
TEST_F(CliTest, AnS3SideTakesItsKeysFromTheEnvironmentOrAPrivateFile) {
  ASSERT_TRUE(test::TheS3TestServer().ok) << test::TheS3TestServer().Log();
  static int s_n = 0;
  const std::string url = "s3://127.0.0.1:" + std::to_string(test::TheS3TestServer().port) + "/photos/cli" +
                          std::to_string(::getpid()) + "-" + std::to_string(++s_n);
  const std::vector<std::string> env = {"TANDEMSYNC_S3_ACCESS_KEY=S3RVER", "TANDEMSYNC_S3_SECRET_KEY=S3RVER"};
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "to the bucket", t);
  Put("L", "sub/b.txt", "b", t);
  CliRun run = Run({Side("L").string(), url}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("3 changes made"), std::string::npos) << run.err;

  // The keys from a file: refused while others may read it.
  const fsys::path keys = m_dir / "home" / "keys";
  std::ofstream(keys) << "S3RVER\nS3RVER\n";
  ::chmod(keys.c_str(), 0644);
  run = Run({"--s3-keys=" + keys.string(), "--dry-run", Side("L").string(), url});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("chmod 600"), std::string::npos) << run.err;
  ::chmod(keys.c_str(), 0600);
  run = Run({"--s3-keys=" + keys.string(), "--dry-run", Side("L").string(), url});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(" 0 actions"), std::string::npos) << run.err;
  EXPECT_EQ((run.out + run.err).find("S3RVER"), std::string::npos);

  // A change goes up; a second run has nothing to do.
  Put("L", "a.txt", "edited", t + 100);
  run = Run({Side("L").string(), url}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1 changes made"), std::string::npos) << run.err;
  run = Run({Side("L").string(), url}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(" 0 changes made"), std::string::npos) << run.err;

  // The bucket synced into an empty folder gives the same tree back.
  fsys::create_directories(Side("R2"));
  run = Run({"--s3-keys=" + keys.string(), url, Side("R2").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R2"));
}

// --watch: a file that appears on the left reaches the right by an incremental run;
// Ctrl-C ends the watch with the last run's status.
TEST_F(CliTest, WatchCarriesAChangeByAnIncrementalRun) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "a", t);
  StderrPipe err;
  const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Start({"--watch", "--watch-delay=1", Side("L").string(), Side("R").string()}, fdNull, err.write);
  err.CloseWrite();
  ASSERT_TRUE(err.WaitFor("full run: 1 changes made")) << err.all;
  ASSERT_TRUE(err.WaitFor("watching for changes")) << err.all;
  // Made whole beside the folder, owned by the user, then moved in.
  Put("home", "new.txt", "new on the left", t + 10);
  if (::geteuid() == 0) ::lchown((Side("home") / "new.txt").c_str(), 65534, 65534);
  fsys::rename(Side("home") / "new.txt", Side("L") / "new.txt");
  ASSERT_TRUE(err.WaitFor("incremental run: 1 changes made")) << err.all;
  EXPECT_EQ(Read("R", "new.txt"), "new on the left");
  ASSERT_TRUE(err.WaitFor("watching for changes")) << err.all;
  ::kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid), 0) << err.all;
  ::close(fdNull);
  EXPECT_EQ(err.all.find("full run", err.all.find("incremental run")), std::string::npos) << err.all;
}

}  // namespace
}  // namespace ts
