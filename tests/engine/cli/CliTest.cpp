// The tandemsync program run on real temporary folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/base/VelStringUtil.h"
#include "engine/cli/CliJob.h"
#include "engine/exec/ExecFileOps.h"
#include "engine/fs/CbJobProgress.h"
#include "engine/fs/S3FileSys.h"
#include "engine/io/VelCrypt.h"
#include "support/Spawn.h"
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
  // The inode of R's rel: the same one after a run took a move as a move, not a copy (0: none).
  ino_t InodeOnR(const std::string& rel) const {
    struct stat st {};
    return ::stat((Side("R") / rel).c_str(), &st) == 0 ? st.st_ino : 0;
  }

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
      const std::string rel = it->path().lexically_relative(Side(side)).string();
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
    // The user must reach both the trees and the program.
    lumora::test::handOverToUser(m_dir.path());
    lumora::test::openFoldersAbove(TANDEMSYNC_EXE);
  }

  // Starts the program with its stdout and stderr in the given descriptors.
  pid_t Start(std::vector<std::string> args, int fdOut, int fdErr, const std::vector<std::string>& env = {}) {
    HandOverToUser();
    const bool bRoot = ::geteuid() == 0 && !m_bAsRoot;
    args.insert(args.begin(), TANDEMSYNC_EXE);
    // As root, setpriv takes the ordinary user's identity and then starts the program.
    if (bRoot) args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The given entries first: the first of a name is the one a program reads.
    std::vector<std::string> envText = env;
    envText.push_back("HOME=" + (m_dir / "home").string());
    envText.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    return ::lumora::test::spawnWithOutput(argv.data(), envp.data(), fdOut, fdErr);
  }
  static int Wait(pid_t pid) {
    if (pid < 0) return -1;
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
    r.out = ::lumora::test::readWholeFile(out);
    r.err = ::lumora::test::readWholeFile(err);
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
  std::ofstream(m_dir / "a-file") << "x";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said = "";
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
      {{"s3s://key:secret@host/bucket", r}, 64},
      {{"s3s://host", r}, 64},
      {{"s3s://host/bucket", r}, 2},  // no keys
      {{"ftp://host/x", r}, 64},
      {{"--watch-delay=soon", l, r}, 64},
      {{"s3://host/bucket", r}, 2},  // no keys
      {{"--help"}, 0},
      {{(m_dir / "missing").string(), r}, 2, "no such folder: "},
      {{l, (m_dir / "a-file").string()}, 2, "a file, not a folder: "},
      {{"/dev/null", r}, 2, "not a folder: /dev/null"},
  };
  for (const auto& c : cases) {
    std::string sArgs;
    for (const std::string& s : c.args) sArgs += s + " ";
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << sArgs << "\n" << run.err;
    if (c.status == 64) {
      EXPECT_NE(run.err.find("usage: tandemsync"), std::string::npos) << sArgs;
    }
    EXPECT_NE(run.err.find(c.said), std::string::npos) << sArgs << "\n" << run.err;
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

// A one-way run makes its destination where the destination's parent stands, and a dry
// run of it lists the copies and makes nothing; a two-way run, a destination without a
// parent and a link to nowhere (dry run or not) still refuse a missing folder.
TEST_F(CliTest, AOneWayRunMakesAMissingDestination) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "a", t);
  Put("L", "sub/b.txt", "b", t);
  const std::string l = Side("L").string(), made = (m_dir / "made").string();
  const std::string dangling = (m_dir / "dangling").string();
  fsys::create_symlink(m_dir / "none" / "made", dangling);
  const struct {
    std::vector<std::string> args;
    int status;
    const char* szMade;  // the folder that must then hold L's files, or nullptr: nothing made
  } cases[] = {
      {{l, made}, 2, nullptr},
      {{"--one-way", l, (m_dir / "none" / "made").string()}, 2, nullptr},
      {{"--one-way", made, l}, 2, nullptr},  // a missing source
      {{"--one-way", l, dangling}, 2, nullptr},
      {{"--one-way", "--dry-run", l, dangling}, 2, nullptr},
      {{"--one-way", l, made}, 0, "made"},
      {{"--one-way-back", (m_dir / "back").string(), l}, 0, "back"},
  };
  for (const auto& c : cases) {
    std::string sArgs;
    for (const std::string& s : c.args) sArgs += s + " ";
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << sArgs << "\n" << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find("no such folder: "), std::string::npos) << sArgs << run.err;
      EXPECT_FALSE(fsys::exists(m_dir / "made")) << sArgs;
      EXPECT_FALSE(fsys::exists(m_dir / "none")) << sArgs;
      continue;
    }
    EXPECT_TRUE(Tree(c.szMade) == Tree("L")) << sArgs;
  }
  const CliRun dry = Run({"--one-way", "--dry-run", l, (m_dir / "dry").string()});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("copy -> /a.txt"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("copy -> /sub/b.txt"), std::string::npos) << dry.out;
  EXPECT_FALSE(fsys::exists(m_dir / "dry"));
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(m_dir / "home/.local/state/tandemsync/_tsdata_mirrors_", ec))
    EXPECT_EQ(e.path().string().find("dry-run"), std::string::npos) << e.path();
}

// A one-way destination inside its source, named as a folder there, as a missing one or
// by a link to a folder there, is refused like the nested folder it is: by the dry run as
// by the run itself, with nothing made or copied in the source.
TEST_F(CliTest, AOneWayDestinationInsideItsSourceIsRefused) {
  const time_t t = ::time(nullptr) - 86400;
  const std::string l = Side("L").string();
  fsys::create_directory_symlink(Side("L") / "sub", m_dir / "to sub");
  for (const fsys::path& dest : {Side("L") / "sub", Side("L") / "made", m_dir / "to sub"}) {
    for (const bool bDry : {true, false}) {
      fsys::remove_all(Side("L"));
      Put("L", "a.txt", "a", t);
      Put("L", "sub/b.txt", "b", t);
      const auto before = Tree("L");
      std::vector<std::string> args = {"--one-way", l, dest.string()};
      if (bDry) args.insert(args.begin(), "--dry-run");
      const CliRun run = Run(args);
      const std::string sCase = dest.string() + (bDry ? ", dry run" : "");
      EXPECT_EQ(run.status, 2) << sCase << "\n" << run.out << run.err;
      EXPECT_EQ(run.out, "") << sCase;
      EXPECT_TRUE(Tree("L") == before) << sCase;
    }
  }
}

// A one-way destination that is a folder of its source mounted again elsewhere (a bind
// mount, as a backup script or a container makes one) is inside its source as a link to it
// is: refused, dry run or not, with nothing of the source deleted or copied into it. Where
// this machine lets no mount be made, there is nothing to try.
TEST_F(CliTest, AOneWayDestinationMountedFromInsideItsSourceIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount needs root here";
  const time_t t = ::time(nullptr) - 86400;
  const std::string l = Side("L").string(), mounted = (m_dir / "mounted").string();
  for (const bool bDry : {true, false}) {
    fsys::remove_all(Side("L"));
    fsys::create_directories(m_dir / "mounted");
    Put("L", "a.txt", "a", t);
    Put("L", "sub/b.txt", "b", t);
    const auto before = Tree("L");
    HandOverToUser();
    // The mount lives in a mount namespace of the run's own, gone with it.
    const std::string sScript =
        "mount --bind \"$1\" \"$2\" || exit 99; echo bound >&2; "
        "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \"$3\" --one-way " +
        std::string(bDry ? "--dry-run " : "") + "\"$4\" \"$2\"";
    std::vector<std::string> args = {
        "/usr/bin/unshare",           "-m",    "--propagation", "private", "/bin/sh", "-c", sScript, "sh",
        (Side("L") / "sub").string(), mounted, TANDEMSYNC_EXE,  l};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string sHome = "HOME=" + (m_dir / "home").string(), sPath = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
    char* envp[] = {sHome.data(), sPath.data(), nullptr};
    const fsys::path out = m_dir / "mount.out", err = m_dir / "mount.err";
    const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int status = Wait(::lumora::test::spawnWithOutput(argv.data(), envp, fo, fe));
    ::close(fo);
    ::close(fe);
    const std::string sOut = ::lumora::test::readWholeFile(out), sErr = ::lumora::test::readWholeFile(err);
    if (sErr.find("bound") == std::string::npos) GTEST_SKIP() << "no mount can be made here: " << sErr;
    const std::string sCase = bDry ? "dry run" : "run";
    EXPECT_EQ(status, 2) << sCase << "\n" << sOut << sErr;
    EXPECT_EQ(sOut, "") << sCase;
    EXPECT_TRUE(Tree("L") == before) << sCase;
  }
}

// On this machine's folders two names that differ in letter case only are two folders:
// a run between them, or into a folder inside the other, is no run between nested folders
// and syncs, as between any two folders (a name that only begins like the other's too).
TEST_F(CliTest, FoldersNamedApartByLetterCaseOnlyAreNotNested) {
  const time_t t = ::time(nullptr) - 86400;
  fsys::create_directories(m_dir / "photos");
  fsys::create_directories(m_dir / "Photos");
  // A folder system that folds letter case holds one folder for both names: nothing to tell.
  if (fsys::equivalent(m_dir / "photos", m_dir / "Photos")) GTEST_SKIP() << "letter case is folded here";
  const struct {
    const char* szFrom;
    const char* szTo;
    bool bOneWay;
  } cases[] = {
      {"Photos", "photos2", true},        {"Photos", "photos", true},  {"Photos", "photos/backup", true},
      {"photos/backup", "Photos", false}, {"Photos", "photos", false}, {"\u00c9t\u00e9", "\u00e9t\u00e9/copie", true},
  };
  for (const auto& c : cases) {
    const std::string sCase = std::string(c.szFrom) + (c.bOneWay ? " -> " : " <-> ") + c.szTo;
    for (const char* sz : {"photos", "Photos", "photos2", "\u00c9t\u00e9", "\u00e9t\u00e9"})
      fsys::remove_all(m_dir / sz);
    fsys::create_directories(m_dir / c.szTo);
    Put(c.szFrom, "a.txt", "a", t);
    Put(c.szFrom, "sub/b.txt", "b", t);
    std::vector<std::string> args = {(m_dir / c.szFrom).string(), (m_dir / c.szTo).string()};
    if (c.bOneWay) args.insert(args.begin(), "--one-way");
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 0) << sCase << "\n" << run.out << run.err;
    EXPECT_EQ(Read(c.szTo, "a.txt"), "a") << sCase;
    EXPECT_EQ(Read(c.szTo, "sub/b.txt"), "b") << sCase;
  }
}

// A link that points outside the synced folder (climbing out, or by an absolute path) is
// left out with one notice a run, and the runs succeed; a link inside is copied.
TEST_F(CliTest, ALinkToOutsideTheFolderIsLeftOutWithANotice) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "a", t);
  fsys::create_directories(m_dir / "outside");
  fsys::create_symlink("a.txt", Side("L") / "in");
  fsys::create_symlink("../outside", Side("L") / "up");
  fsys::create_symlink((m_dir / "outside").string(), Side("R") / "abs");
  for (int nRun = 0; nRun < 2; ++nRun) {
    const CliRun run = Sync();
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"/up", "/abs"}) {
      const std::string sLine = std::string("skipped ") + name + ": a link to outside the synced folder, left out\n";
      const size_t at = run.err.find(sLine);
      EXPECT_NE(at, std::string::npos) << run.err;
      EXPECT_EQ(run.err.find(sLine, at + 1), std::string::npos) << run.err;
    }
    EXPECT_NE(run.err.find(" 0 errors, 2 skipped"), std::string::npos) << run.err;
  }
  EXPECT_EQ(fsys::read_symlink(Side("R") / "in"), "a.txt");
  EXPECT_FALSE(fsys::is_symlink(Side("R") / "up"));
  EXPECT_FALSE(fsys::is_symlink(Side("L") / "abs"));
  EXPECT_TRUE(fsys::is_symlink(Side("R") / "abs"));
}

// A link synced to both sides is pointed elsewhere on each, the two changes a moment apart
// (within a second, or seconds), under every value --conflicts takes. Links to other
// targets are two versions: the rule's winner on both sides, or, kept, a conflict listed and
// each side's own link left; links to one target are one version, whatever the rule.
TEST_F(CliTest, ALinkPointedElsewhereOnBothSidesIsSettledByTheRule) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "a", t);
  Put("L", "b.txt", "b", t);
  Put("L", "c.txt", "c", t);
  Put("L", "cc.txt", "cc", t);
  const struct {
    const char* szCase;
    const char *szLeft, *szRight;  // the new targets
    long nGapMs;                   // the right change's time after the left one's
  } cases[] = {
      {"other targets of one length, 0.3 s apart", "b.txt", "c.txt", 300},
      {"other targets of two lengths, 0.3 s apart", "b.txt", "cc.txt", 300},
      {"other targets of one length, 1.5 s apart", "b.txt", "c.txt", 1500},
      {"other targets of one length, 5 s apart", "b.txt", "c.txt", 5000},
      {"one target, 0.3 s apart", "b.txt", "b.txt", 300},
  };
  for (const auto& c : cases) {
    for (const char* szChoice : kTsCliConflictChoices) {
      const std::string sChoice = szChoice;
      SCOPED_TRACE(std::string(c.szCase) + ", --conflicts=" + sChoice);
      for (const char* side : {"L", "R"}) fsys::remove_all(Side(side) / "cur");
      fsys::remove_all(Side("L") / "_tsdata_");
      fsys::remove_all(Side("R"));
      fsys::create_directories(Side("R"));
      fsys::create_symlink("a.txt", Side("L") / "cur");
      const CliRun first = Sync();
      ASSERT_EQ(first.status, 0) << first.err;
      ASSERT_EQ(fsys::read_symlink(Side("R") / "cur"), "a.txt");
      // Each change a day back, well away from the last run and from the other's time.
      const struct timespec tLeft { t + 60, 200000000 };
      const long nRightNs = tLeft.tv_nsec + c.nGapMs * 1000000;
      const struct timespec tRight { tLeft.tv_sec + nRightNs / 1000000000, nRightNs % 1000000000 };
      for (const auto& [side, target, time] : {std::tuple{"L", c.szLeft, tLeft}, std::tuple{"R", c.szRight, tRight}}) {
        fsys::remove(Side(side) / "cur");
        fsys::create_symlink(target, Side(side) / "cur");
        const struct timespec times[2] = {time, time};
        ASSERT_EQ(::utimensat(AT_FDCWD, (Side(side) / "cur").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
      }
      const CliRun run = Sync({"--conflicts=" + sChoice});
      const std::string sLeft = fsys::read_symlink(Side("L") / "cur").string();
      const std::string sRight = fsys::read_symlink(Side("R") / "cur").string();
      const bool bOneTarget = std::string(c.szLeft) == c.szRight;
      if (bOneTarget || sChoice != "keep") {
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string sWinner = sChoice == "left" ? c.szLeft : c.szRight;  // right, or the newer
        EXPECT_EQ(sLeft, sWinner);
        EXPECT_EQ(sRight, sWinner);
      } else {
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("conflict /cur"), std::string::npos) << run.err;
        EXPECT_EQ(sLeft, c.szLeft);
        EXPECT_EQ(sRight, c.szRight);
      }
    }
  }
}

// A file against a folder of its name met through a hub (L and B each sync with R), under
// every value --conflicts takes: every run goes on (no failure), the runs settle (a rerun
// of each partner changes nothing), neither the file nor the folder's file is lost
// anywhere, and a rule that picks a winner leaves all three alike.
TEST_F(CliTest, AFileAgainstAFolderThroughAHubSettlesUnderEveryChoice) {
  for (const char* szChoice : kTsCliConflictChoices) {
    SCOPED_TRACE(szChoice);
    fsys::remove_all(m_dir.path());
    SetUp();
    fsys::create_directories(Side("B"));
    const std::string sChoice = std::string("--conflicts=") + szChoice;
    const auto sync = [&](const char* szPartner) {
      return Run({sChoice, Side(szPartner).string(), Side("R").string()});
    };
    const time_t t = ::time(nullptr) - 86400;
    Put("L", "n", "the file", t + 60);
    Put("B", "n/a.txt", "in the folder", t);
    CliRun last;
    for (int nRound = 0; nRound < 3; ++nRound)
      for (const char* szPartner : {"L", "B"}) {
        last = sync(szPartner);
        ASSERT_LE(last.status, 1) << szPartner << ": " << last.err;
      }
    for (const char* szPartner : {"L", "B"}) {
      last = sync(szPartner);
      EXPECT_NE(last.err.find(" 0 changes made"), std::string::npos) << szPartner << ": " << last.err;
    }
    for (const char* side : {"L", "B", "R"}) {
      bool bFile = false, bInFolder = false;
      for (auto it = fsys::recursive_directory_iterator(Side(side)); it != fsys::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == "_tsdata_") {
          it.disable_recursion_pending();
          continue;
        }
        if (!it->is_regular_file()) continue;
        const std::string sText = Read(side, it->path().lexically_relative(Side(side)).string());
        bFile = bFile || sText == "the file";
        bInFolder = bInFolder || sText == "in the folder";
      }
      const bool bKeep = std::string(szChoice) == "keep";
      // Kept for the user, each partner holds its own; the hub the first that came.
      EXPECT_TRUE(bFile || (bKeep && *side == 'B')) << side << " lost the file";
      EXPECT_TRUE(bInFolder || (bKeep && *side != 'B')) << side << " lost the folder's file";
    }
    if (std::string(szChoice) != "keep") {
      EXPECT_EQ(Tree("L"), Tree("R"));
      EXPECT_EQ(Tree("B"), Tree("R"));
    }
  }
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
      if (it->is_regular_file() && Read(szLoserSide, it->path().lexically_relative(Side(szLoserSide)).string()) ==
                                       (*szLoserSide == 'L' ? "left edit" : "right edit!"))
        bKept = true;
    EXPECT_TRUE(bKept);
  }
}

// A file against a folder of its name: each rule settles it in one run, the loser kept
// whole under its conflict name on both sides; without a rule both stay as they are.
TEST_F(CliTest, AFileAgainstAFolderOfItsNameIsSettledByTheRule) {
  const struct {
    const char* szRule;  // nullptr: none
    const char* szFileSide;
    bool bFileWins;
  } cases[] = {
      {"--conflicts=left", "L", true},
      {"--conflicts=left", "R", false},
      {"--conflicts=right", "R", true},
      {"--conflicts=right", "L", false},
      {"--conflicts=newer", "L", true},
      {"--conflicts=newer", "R", true},
      {nullptr, "L", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.szRule ? c.szRule : "no rule") + ", the file on " + c.szFileSide);
    fsys::remove_all(m_dir.path());
    SetUp();
    const time_t t = ::time(nullptr) - 86400;
    const char* szFolderSide = c.szFileSide[0] == 'L' ? "R" : "L";
    // The file is the newer one.
    Put(c.szFileSide, "n", "the file", t + 60);
    Put(szFolderSide, "n/a.txt", "in the folder", t);
    SetTime(szFolderSide, "n", t, 0);
    const CliRun run = Sync(c.szRule ? std::vector<std::string>{c.szRule} : std::vector<std::string>{});
    if (!c.szRule) {
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(Read(c.szFileSide, "n"), "the file");
      EXPECT_EQ(Read(szFolderSide, "n/a.txt"), "in the folder");
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    const auto tree = Tree("L");
    EXPECT_EQ(tree, Tree("R"));
    std::string sKept;
    for (const auto& [rel, e] : tree)
      if (rel.rfind("n (Conflicted copy", 0) == 0 && rel.find('/') == std::string::npos) sKept = rel;
    ASSERT_FALSE(sKept.empty()) << "no loser kept";
    if (c.bFileWins) {
      EXPECT_EQ(Read("L", "n"), "the file");
      EXPECT_EQ(Read("L", sKept + "/a.txt"), "in the folder");
    } else {
      EXPECT_EQ(Read("L", "n/a.txt"), "in the folder");
      EXPECT_EQ(Read("L", sKept), "the file");
    }
  }
}

// A folder synced to both sides is turned into a file of its name on one, while on the other
// a file in it is edited (another deleted, or one added deeper): a file against a folder,
// under every rule. The loser goes aside whole under its conflict name, less what the
// file's side deleted with the folder and the other left as it was (y.txt, u/k.txt); kept, each side
// keeps its own and the rest of the run goes on. A next run has nothing to do.
TEST_F(CliTest, AFolderTurnedIntoAFileAgainstAChangeInItIsSettledByTheRule) {
  const struct {
    const char* szCase;
    std::vector<std::pair<std::string, std::string>> changes;  // on the folder's side; empty text: deleted
    std::vector<std::pair<std::string, std::string>> kept;     // what the folder holds after
  } changes[] = {
      {"an edit", {{"x.txt", "x edited"}}, {{"x.txt", "x edited"}}},
      {"an edit and a deletion", {{"x.txt", "x edited"}, {"y.txt", ""}}, {{"x.txt", "x edited"}}},
      {"a file added deeper", {{"s/t/z.txt", "z"}}, {{"s/t/z.txt", "z"}}},
      {"an edit in a subfolder", {{"u/k.txt", "k edited"}}, {{"u/k.txt", "k edited"}}},
  };
  const struct {
    const char* szRule;  // nullptr: none (keep)
    const char* szFileSide;
    int nWinner;  // 1: the file, 0: the folder, -1: both kept
  } rules[] = {
      {nullptr, "L", -1},
      {"--conflicts=keep", "R", -1},
      {"--conflicts=left", "L", 1},
      {"--conflicts=left", "R", 0},
      {"--conflicts=right", "R", 1},
      {"--conflicts=right", "L", 0},
      {"--conflicts=newer", "L", 1},
      {"--conflicts=newer", "R", 1},
  };
  for (const auto& c : changes) {
    for (const auto& r : rules) {
      SCOPED_TRACE(std::string(c.szCase) + ", " + (r.szRule ? r.szRule : "no rule") + ", the file on " + r.szFileSide);
      fsys::remove_all(m_dir.path());
      SetUp();
      const std::vector<std::string> rule = r.szRule ? std::vector<std::string>{r.szRule} : std::vector<std::string>{};
      const time_t t = ::time(nullptr) - 86400;
      Put("L", "d/x.txt", "x", t);
      Put("L", "d/y.txt", "y", t);
      Put("L", "d/u/k.txt", "k", t);
      ASSERT_EQ(Sync().status, 0);
      const char* szFolderSide = r.szFileSide[0] == 'L' ? "R" : "L";
      fsys::remove_all(Side(r.szFileSide) / "d");
      Put(r.szFileSide, "d", "the file", t + 120);
      for (const auto& [rel, text] : c.changes)
        if (text.empty())
          fsys::remove(Side(szFolderSide) / "d" / rel);
        else
          Put(szFolderSide, "d/" + rel, text, t + 60);
      Put(szFolderSide, "other.txt", "other", t + 60);
      // The file is the newer one.
      for (const char* szFolder : {"d", "d/s", "d/s/t", "d/u"})
        if (fsys::is_directory(Side(szFolderSide) / szFolder)) SetTime(szFolderSide, szFolder, t, 0);
      const CliRun run = Sync(rule);
      EXPECT_EQ(Read(r.szFileSide, "other.txt"), "other") << "the run did not go on";
      if (r.nWinner < 0) {
        EXPECT_EQ(run.status, 1) << run.err;
        const auto fileSide = Tree(r.szFileSide), folderSide = Tree(szFolderSide);
        EXPECT_EQ(Read(r.szFileSide, "d"), "the file");
        for (const auto& [rel, text] : c.kept) EXPECT_EQ(Read(szFolderSide, "d/" + rel), text) << rel;
        const CliRun again = Sync(rule);
        EXPECT_EQ(again.status, 1) << again.err;
        EXPECT_EQ(Tree(r.szFileSide), fileSide);
        EXPECT_EQ(Tree(szFolderSide), folderSide);
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.err;
      const auto tree = Tree("L");
      EXPECT_EQ(tree, Tree("R"));
      std::string sAside;
      for (const auto& [rel, e] : tree)
        if (rel.rfind("d (", 0) == 0 && rel.find('/') == std::string::npos) sAside = rel;
      ASSERT_FALSE(sAside.empty()) << "no loser kept";
      const std::string sFolder = r.nWinner == 1 ? sAside : "d";
      EXPECT_EQ(Read("L", r.nWinner == 1 ? "d" : sAside), "the file");
      size_t nInFolder = 0;
      for (const auto& [rel, e] : tree)
        if (rel.rfind(sFolder + "/", 0) == 0 && e.first != "<dir>") ++nInFolder;
      EXPECT_EQ(nInFolder, c.kept.size()) << "what was deleted with the folder came back";
      for (const auto& [rel, text] : c.kept) EXPECT_EQ(Read("L", sFolder + "/" + rel), text) << rel;
      const CliRun again = Sync(rule);
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(Tree("L"), tree);
      EXPECT_EQ(Tree("R"), tree);
    }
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
// within one second. Two edits of one time to the nanosecond (two saves in one tick of the
// clock) name no newer: both are kept, and the run says so.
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
      {"both, one time to the nanosecond, newer", 700000000, 700000000, "--conflicts=newer", 0, "rite2", "rite2"},
      {"both, one time to the nanosecond, right", 700000000, 700000000, "--conflicts=right", 0, "rite2", "rite2"},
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
    // Only the rule that could not decide says it kept both.
    const bool bUndecided = c.szChoice && std::string(c.szChoice) == "--conflicts=newer" && c.nLeftNs == c.nRightNs;
    EXPECT_EQ(run.err.find("kept both /a.txt: the times cannot tell which is newer") != std::string::npos, bUndecided)
        << run.err;
    if (bUndecided) {
      for (const char* side : {"L", "R"}) {
        std::string sLoser;
        for (const auto& e : fsys::directory_iterator(Side(side)))
          if (e.path().filename().string().find("Conflicted copy") != std::string::npos)
            sLoser = Read(side, e.path().filename().string());
        EXPECT_EQ(sLoser, "left1") << side << ": the left edit is not kept beside the right one";
      }
    }
    // The copy keeps the whole time, so the next run finds nothing to do.
    if (c.status == 0) {
      const CliRun again = Sync();
      EXPECT_NE(again.err.find(" 0 actions, 0 conflicts, 0 errors\n"), std::string::npos) << again.err;
    }
  }
}

// A folder synced with two partners: same-size edits whose new times are whole hours from
// the old (set to midnight) reach one partner and then meet the other, which still has the
// old contents and times. Those are edits, not a clock that moved: they are copied, or
// (where the histories cannot tell the sides apart) listed as conflicts, never passed on
// as a new time over the old content.
TEST_F(CliTest, WholeHourEditsReachEveryPartnerAsEdits) {
  const time_t tMidnight = (::time(nullptr) / 86400 - 2) * 86400;
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
  for (const std::string& n : names) Put("A", n, "old " + n, tMidnight + 10 * 3600);
  fsys::create_directories(Side("B1"));
  fsys::create_directories(Side("B2"));
  const auto SyncWith = [&](const char* partner) { return Run({Side("A").string(), Side(partner).string()}); };
  ASSERT_EQ(SyncWith("B1").status, 0);
  ASSERT_EQ(SyncWith("B2").status, 0);
  for (const std::string& n : names) Put("A", n, "new " + n, tMidnight);
  CliRun run = SyncWith("B2");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("B2"), Tree("A"));

  run = SyncWith("B1");
  int nConflicts = 0;
  for (const std::string& n : names) {
    EXPECT_EQ(Read("A", n), "new " + n);
    if (run.err.find("conflict /" + n) != std::string::npos) {
      ++nConflicts;
      EXPECT_EQ(Read("B1", n), "old " + n);
    } else {
      EXPECT_EQ(Read("B1", n), "new " + n) << run.err;
    }
  }
  EXPECT_EQ(run.status, nConflicts > 0 ? 1 : 0) << run.err;
  if (nConflicts == 0) EXPECT_EQ(Tree("B1"), Tree("A"));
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
// The user edits the destination while a paced copy onto it runs: the edit stays in
// place, the copy waits beside it under the conflict name, and the run lists a conflict.
TEST_F(CliTest, AnEditDuringTheCopyStaysAndTheRunListsAConflict) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.bin", "synced", t);
  ASSERT_EQ(Sync().status, 0);
  const std::string sIncoming(192 << 10, 'n');
  Put("L", "a.bin", sIncoming, t + 60);
  HandOverToUser();
  const int fdWatch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(fdWatch, Side("R").c_str(), IN_CREATE), 0);
  StderrPipe err;
  const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid =
      Start({"--no-backup", "--speed-limit=64", Side("L").string(), Side("R").string()}, fdNull, err.write);
  err.CloseWrite();
  // The copy's sibling appearing is the moment the transfer has begun.
  pollfd pfd{fdWatch, POLLIN, 0};
  const bool bCopying = ::poll(&pfd, 1, 60000) > 0;
  ::close(fdWatch);
  ASSERT_TRUE(bCopying);
  std::ofstream(Side("R") / "a.bin", std::ios::binary | std::ios::trunc) << "user's edit";
  EXPECT_EQ(Wait(pid), 1);
  err.WaitFor("errors", 5000);
  ::close(fdNull);
  EXPECT_NE(err.all.find("conflict /a.bin: Destination file changed while it was copied"), std::string::npos)
      << err.all;
  EXPECT_NE(err.all.find(" 1 conflicts, 0 errors"), std::string::npos) << err.all;
  // (compared as a truth: a failure would print the whole incoming file)
  EXPECT_TRUE(Read("R", "a.bin") == "user's edit");
  int nCopies = 0;
  for (const auto& e : fsys::directory_iterator(Side("R"))) {
    if (e.path().filename().string().rfind("a (Conflicted copy", 0) != 0) continue;
    ++nCopies;
    EXPECT_TRUE(Read("R", e.path().filename().string()) == sIncoming);
  }
  EXPECT_EQ(nCopies, 1);
}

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

// A run killed at each step of a paced copy over older files: every name stays on the
// destination, whole, in its old or its new version (also where files cannot swap places);
// the next run finishes the work without a conflict, and with backups the old versions
// are in _tsdata_/_saved_.
TEST_F(CliTest, ARunKilledWhileReplacingFilesLeavesEachFileWholeAndTheNextRunFinishes) {
  struct Moment {
    const char* szStep;  // the engine's stop point, or nullptr: while the content is written
    bool bBackup;
    bool bNoExchange = false;
    bool bMayFinish = false;  // the run need not reach the step
  };
  const Moment moments[] = {{nullptr, true},
                            {"copy-sent", true},
                            {"copy-written", true},
                            {"old-kept", true},
                            {"new-in-place", true},
                            {nullptr, false},
                            {"copy-sent", false},
                            {"copy-written", false},
                            {"new-in-place", false},
                            {"old-kept", true, true},
                            {"new-in-place", true, true},
                            {"old-aside", true, true, true},
                            {"old-aside", false, true},
                            {"new-in-place", false, true}};
  const char* const names[] = {"a.bin", "sub/b.bin", "c.bin"};
  for (const Moment& m : moments) {
    SCOPED_TRACE(std::string(m.szStep ? m.szStep : "mid-transfer") + (m.bBackup ? " with backups" : " without") +
                 (m.bNoExchange ? ", no exchange" : ""));
    fsys::remove_all(Side("L"));
    fsys::remove_all(Side("R"));
    fsys::remove_all(m_dir / "home");
    SetUp();
    const time_t t = ::time(nullptr) - 86400;
    std::map<std::string, std::string> oldText, newText;
    for (const char* name : names) {
      oldText[name] = std::string(48 << 10, 'o') + name;
      newText[name] = std::string(96 << 10, 'n') + name;
      Put("L", name, oldText[name], t);
    }
    const std::vector<std::string> options =
        m.bBackup ? std::vector<std::string>{} : std::vector<std::string>{"--no-backup"};
    CliRun run = Sync(options);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : names) Put("L", name, newText[name], t + 60);
    HandOverToUser();
    const int fdWatch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(fdWatch, Side("R").c_str(), IN_MODIFY), 0);
    std::vector<std::string> args = options;
    args.push_back("--speed-limit=256");
    args.push_back(Side("L").string());
    args.push_back(Side("R").string());
    std::vector<std::string> env;
    if (m.szStep) env.push_back(std::string("TANDEMSYNC_STOP_AT=") + m.szStep);
    if (m.bNoExchange) env.push_back("TANDEMSYNC_NO_EXCHANGE=1");
    const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Start(args, fdNull, fdNull, env);
    ::close(fdNull);
    bool bRunning = true;
    if (m.szStep) {
      int status = 0;
      ::waitpid(pid, &status, WUNTRACED);
      bRunning = WIFSTOPPED(status);
      EXPECT_TRUE(bRunning || m.bMayFinish) << "the run did not reach the step";
    } else {
      // The content written into a copy of a.bin's first block is the moment.
      pollfd pfd{fdWatch, POLLIN, 0};
      EXPECT_GT(::poll(&pfd, 1, 60000), 0);
    }
    ::close(fdWatch);
    if (bRunning) {
      ::kill(pid, SIGKILL);
      Wait(pid);
    }
    for (const char* name : names) {
      const std::string sNow = Read("R", name);
      EXPECT_TRUE(sNow == oldText[name] || sNow == newText[name]) << name << " holds " << sNow.size() << " bytes";
    }

    run = Sync(options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ((run.out + run.err).find("Conflict"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find(" 0 conflicts, 0 errors"), std::string::npos) << run.err;
    for (const char* name : names) {
      EXPECT_TRUE(Read("R", name) == newText[name]) << name;
      if (m.bBackup) EXPECT_TRUE(Read("R", std::string("_tsdata_/_saved_/") + name) == oldText[name]) << name;
    }
    EXPECT_TRUE(Tree("L") == Tree("R"));
  }
}

// A run killed right after a copy took its name, before its state files are written:
// the source's next edit (of the same size, within the second), or its deletion, then
// reaches the other side as a change of one side only, without a conflict and without the
// deleted file coming back; also where the other side is a hub another partner (B) syncs
// with between the kill and the next run.
TEST_F(CliTest, AKilledRunsFinishedCopyIsWhereTheNextRunGoesOnFrom) {
  const struct {
    const char* szAfter;  // what the source's user does after the kill
    bool bDelete;
    bool bHub;
  } cases[] = {{"edited again", false, false},
               {"deleted", true, false},
               {"edited again, through a hub", false, true},
               {"deleted, through a hub", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szAfter);
    fsys::remove_all(m_dir.path());
    SetUp();
    fsys::create_directories(Side("B"));
    const auto syncB = [&] {
      const CliRun run = Run({Side("B").string(), Side("R").string()});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.err.find(" 0 conflicts, 0 errors"), std::string::npos) << run.err;
    };
    const time_t t = ::time(nullptr) - 86400;
    Put("L", "a.bin", "first", t);
    Put("L", "b.bin", "other", t);
    ASSERT_EQ(Sync().status, 0);
    if (c.bHub) syncB();
    PutNs("L", "a.bin", "second", t + 60, 100000000);
    const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Start({"--workers=1", Side("L").string(), Side("R").string()}, fdNull, fdNull,
                            {"TANDEMSYNC_STOP_AT=new-in-place"});
    ::close(fdNull);
    int status = 0;
    ::waitpid(pid, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the run did not reach the step";
    ::kill(pid, SIGKILL);
    Wait(pid);
    ASSERT_EQ(Read("R", "a.bin"), "second");
    if (c.bHub) syncB();
    if (c.bDelete)
      fsys::remove(Side("L") / "a.bin");
    else
      PutNs("L", "a.bin", "SECOND", t + 60, 400000000);
    const CliRun run = Sync();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(" 0 conflicts, 0 errors"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("kept /"), std::string::npos) << run.err;
    EXPECT_EQ(fsys::exists(Side("R") / "a.bin"), !c.bDelete);
    if (!c.bDelete) EXPECT_EQ(Read("R", "a.bin"), "SECOND");
    EXPECT_EQ(Tree("L"), Tree("R"));
    if (c.bHub) {
      syncB();
      EXPECT_EQ(Tree("B"), Tree("R"));
    }
  }
}

// A destination that fills up while files are replaced (a tmpfs of 256 KB in a mount
// namespace of this test's own): each name keeps a whole file, the old one where its copy
// found no room, no copy is left beside them, the run does not say it succeeded, and once
// there is room the next run finishes.
TEST_F(CliTest, ADestinationThatFillsUpKeepsEveryFileWhole) {
  std::string skipped;
  std::thread inside([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", Side("R").c_str(), "tmpfs", 0, "size=256k") != 0) {
      skipped = std::string("no private mount namespace with a tmpfs: ") + std::strerror(errno);
      return;
    }
    const time_t t = ::time(nullptr) - 86400;
    const char* const names[] = {"a.bin", "b.bin", "c.bin"};
    std::map<std::string, std::string> oldText, newText;
    for (const char* name : names) {
      oldText[name] = std::string(48 << 10, 'o') + name;
      newText[name] = std::string(96 << 10, 'n') + name;
      Put("L", name, oldText[name], t);
    }
    CliRun run = Sync();
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : names) Put("L", name, newText[name], t + 60);
    run = Sync();
    EXPECT_NE(run.status, 0) << "a run that could not copy everything said it succeeded";
    int replaced = 0;
    for (const char* name : names) {
      const std::string sNow = Read("R", name);
      EXPECT_TRUE(sNow == oldText[name] || sNow == newText[name]) << name << " holds " << sNow.size() << " bytes";
      replaced += sNow == newText[name];
    }
    EXPECT_LT(replaced, 3) << "the destination did not fill up";
    const auto tree = Tree("R");
    EXPECT_EQ(tree.size(), std::size(names)) << "something beside the files is left on the destination";

    ASSERT_EQ(::mount(nullptr, Side("R").c_str(), nullptr, MS_REMOUNT, "size=4m"), 0) << std::strerror(errno);
    run = Sync();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const char* name : names) EXPECT_TRUE(Read("R", name) == newText[name]) << name;
    EXPECT_TRUE(Tree("L") == Tree("R"));
    ::umount2(Side("R").c_str(), MNT_DETACH);
  });
  inside.join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// The user saves the destination at the last moment, after its backup (or, without one,
// its second name) is made and before the copy takes its name (the run held there): the
// user's file stays in place, written over or saved anew, and the incoming copy is kept
// beside it. Where files cannot swap places, the copy is renamed over the name in one step,
// so only a file written over is seen there.
TEST_F(CliTest, AnEditJustBeforeTheSwapStaysInPlace) {
  const struct {
    const char* szStep;
    bool bBackup;
    bool bNoExchange;
    bool bRename;
  } rows[] = {{"old-kept", true, false, false},
              {"old-kept", true, false, true},
              {"old-kept", true, true, false},
              {"old-aside", false, true, false}};
  for (const auto& row : rows) {
    const bool bRename = row.bRename;
    SCOPED_TRACE(std::string(bRename ? "saved under a new name and renamed" : "written in place") +
                 (row.bBackup ? "" : ", no backup") + (row.bNoExchange ? ", no exchange" : ""));
    fsys::remove_all(Side("L"));
    fsys::remove_all(Side("R"));
    fsys::remove_all(m_dir / "home");
    SetUp();
    const time_t t = ::time(nullptr) - 86400;
    Put("L", "a.bin", "synced", t);
    ASSERT_EQ(Sync().status, 0);
    const std::string sIncoming(64 << 10, 'n');
    Put("L", "a.bin", sIncoming, t + 60);
    StderrPipe err;
    const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> args = {Side("L").string(), Side("R").string()};
    if (!row.bBackup) args.insert(args.begin(), "--no-backup");
    std::vector<std::string> env = {std::string("TANDEMSYNC_STOP_AT=") + row.szStep};
    if (row.bNoExchange) env.push_back("TANDEMSYNC_NO_EXCHANGE=1");
    const pid_t pid = Start(args, fdNull, err.write, env);
    ::close(fdNull);
    err.CloseWrite();
    int status = 0;
    ::waitpid(pid, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status));
    if (bRename) {
      std::ofstream(Side("R") / "a.bin.new", std::ios::binary) << "user's edit";
      fsys::rename(Side("R") / "a.bin.new", Side("R") / "a.bin");
    } else {
      std::ofstream(Side("R") / "a.bin", std::ios::binary | std::ios::trunc) << "user's edit";
    }
    ::kill(pid, SIGCONT);
    EXPECT_EQ(Wait(pid), 1);
    err.WaitFor("errors", 5000);
    EXPECT_NE(err.all.find("conflict /a.bin: Destination file changed while it was copied"), std::string::npos)
        << err.all;
    EXPECT_TRUE(Read("R", "a.bin") == "user's edit");
    int nCopies = 0;
    for (const auto& e : fsys::directory_iterator(Side("R"))) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".tstm-"), std::string::npos) << name;
      if (name.rfind("a (Conflicted copy", 0) != 0) continue;
      ++nCopies;
      EXPECT_TRUE(Read("R", name) == sIncoming);
    }
    EXPECT_EQ(nCopies, 1);
  }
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

// A file that vanished and a new one of its size and second (a losing file renamed beside
// its name while another file was written): without the same time to the nanosecond, or
// the same bytes, they are a deletion and a copy, never a move of the wrong bytes.
TEST_F(CliTest, ANewFileOfAVanishedOnesSizeAndSecondIsNoRename) {
  const struct {
    const char* szHow;
    long nNsVanished, nNsNew;
  } rows[] = {{"nanoseconds apart", 100, 200}, {"on drives of whole seconds", 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.szHow);
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(Side(side));
      fsys::create_directories(Side(side));
    }
    const time_t t = ::time(nullptr) - 86400;
    PutNs("L", "s03.bin", "s03 bytes", t, row.nNsVanished);
    ASSERT_EQ(Sync().status, 0);
    fsys::remove(Side("R") / "s03.bin");
    const std::string sOther = PutNs("R", "s01 (Conflicted copy).bin", "s01 bytes", t, row.nNsNew);
    const CliRun run = Sync();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Rename"), std::string::npos) << run.err;
    EXPECT_FALSE(fsys::exists(Side("L") / "s03.bin"));
    EXPECT_EQ(Read("L", "s01 (Conflicted copy).bin"), sOther);
    EXPECT_EQ(Tree("L"), Tree("R"));
  }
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
  const ino_t nFile = InodeOnR("old name.txt"), nX = InodeOnR("photos/2026/x.jpg");
  fsys::rename(Side("L") / "old name.txt", Side("L") / "new name.txt");
  fsys::create_directories(Side("L") / "archive");
  fsys::rename(Side("L") / "photos" / "2026", Side("L") / "archive" / "2026");
  const CliRun run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R"));
  EXPECT_EQ(InodeOnR("new name.txt"), nFile);
  EXPECT_EQ(InodeOnR("archive/2026/x.jpg"), nX);
  EXPECT_FALSE(fsys::exists(Side("R") / "_tsdata_" / "_saved_" / "old name.txt"));
  EXPECT_FALSE(fsys::exists(Side("R") / "_tsdata_" / "_saved_" / "photos"));
}

// A file moved into a folder, or out of it, and the folder renamed before the next run: the
// folder and the file are both moved on the other side, none copied or brought back. The
// files are of one size and time, as a camera's are.
TEST_F(CliTest, AFileMovedIntoOrOutOfAFolderRenamedAfterIsMovedNotCopied) {
  const struct {
    const char* szName;
    const char* szFrom;
    const char* szTo;
    std::vector<std::string> moved;  // where x, y and a end
  } rows[] = {
      {"moved in", "a.jpg", "photos/a.jpg", {"trip/x.jpg", "trip/y.jpg", "trip/a.jpg"}},
      {"moved out", "photos/x.jpg", "x.jpg", {"x.jpg", "trip/y.jpg", "a.jpg"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.szName);
    for (const char* s : {"L", "R", "home"}) {
      fsys::remove_all(m_dir / s);
      fsys::create_directories(m_dir / s);
    }
    const time_t t = ::time(nullptr) - 86400;
    Put("L", "photos/x.jpg", "xx", t);
    Put("L", "photos/y.jpg", "yy", t);
    Put("L", "a.jpg", "aa", t);
    ASSERT_EQ(Sync().status, 0);
    const std::vector<ino_t> before = {InodeOnR("photos/x.jpg"), InodeOnR("photos/y.jpg"), InodeOnR("a.jpg")};
    fsys::rename(Side("L") / row.szFrom, Side("L") / row.szTo);
    fsys::rename(Side("L") / "photos", Side("L") / "trip");
    CliRun run = Sync({"--dry-run"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
      EXPECT_FALSE(line.rfind("copy -> ", 0) == 0 && line.find(".jpg") != std::string::npos) << run.out;
    run = Sync();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Tree("L"), Tree("R"));
    EXPECT_FALSE(fsys::exists(Side("R") / "photos"));
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(InodeOnR(row.moved[i]), before[i]) << row.moved[i];
    EXPECT_FALSE(fsys::exists(Side("R") / "_tsdata_" / "_saved_"));
  }
}

// Two devices with one hub: B moves a folder while A edits a file in it. Whichever reaches
// the hub first, every folder ends with the edit at the file's new place and no old folder;
// edited on B as well, the rule settles it there as any conflict (without one, both stay).
TEST_F(CliTest, AnEditFollowsItsFolderMovedOnAnotherDevice) {
  const time_t t = ::time(nullptr) - 86400;
  const struct {
    const char* szChoice;
    bool bMoverFirst;
    bool bBothEdit;  // B edits the moved file too, before A (A's edit is the newer)
  } cases[] = {
      {nullptr, true, false},
      {nullptr, false, false},
      {"--conflicts=right", true, false},
      {"--conflicts=left", false, false},
      {"--conflicts=newer", true, true},
      {nullptr, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.szChoice ? c.szChoice : "no choice") +
                 (c.bMoverFirst ? ", mover first" : ", editor first") + (c.bBothEdit ? ", edited on both" : ""));
    for (const char* side : {"L", "B", "R"}) {
      fsys::remove_all(Side(side));
      fsys::create_directories(Side(side));
    }
    Put("L", "d/x.txt", "x", t);
    Put("L", "d/y.txt", "yy", t + 10);
    int nStatus = 0;
    std::string sErr;
    const auto sync = [&](const char* partner) {
      std::vector<std::string> args = {Side(partner).string(), Side("R").string()};
      if (c.szChoice) args.insert(args.begin(), c.szChoice);
      const CliRun run = Run(args);
      nStatus = std::max(nStatus, run.status);
      sErr += run.err;
    };
    for (const char* s : {"L", "B", "L"}) sync(s);
    ASSERT_EQ(nStatus, 0) << sErr;
    const auto move = [&] {
      fsys::rename(Side("B") / "d", Side("B") / "e");
      if (c.bBothEdit) Put("B", "e/x.txt", "x by B", t + 100);
      sync("B");
    };
    const auto edit = [&] {
      Put("L", "d/x.txt", "x by A", t + 200);
      sync("L");
    };
    if (c.bMoverFirst) {
      move();
      edit();
    } else {
      edit();
      move();
    }
    for (const char* s : {"B", "L", "B"}) sync(s);
    EXPECT_FALSE(fsys::exists(Side("L") / "d"));
    if (c.bBothEdit && !c.szChoice) {
      EXPECT_EQ(nStatus, 1) << sErr;
      EXPECT_NE(sErr.find("conflict /e/x.txt"), std::string::npos) << sErr;
      EXPECT_EQ(Read("L", "e/x.txt"), "x by A");
      EXPECT_EQ(Read("R", "e/x.txt"), "x by B");
      continue;
    }
    EXPECT_EQ(nStatus, 0) << sErr;
    const auto tree = Tree("L");
    for (const char* side : {"B", "R"}) EXPECT_EQ(Tree(side), tree) << side;
    EXPECT_EQ(Read("L", "e/x.txt"), "x by A");
    EXPECT_EQ(Read("L", "e/y.txt"), "yy");
    // Nothing but the two files and, edited on both, B's version under a conflict name.
    std::vector<std::string> others;
    for (const auto& [rel, content] : tree)
      if (rel != "e" && rel != "e/x.txt" && rel != "e/y.txt") others.push_back(rel + "=" + content.first);
    EXPECT_EQ(others.size(), c.bBothEdit ? 1u : 0u) << ::testing::PrintToString(others);
    if (c.bBothEdit && others.size() == 1) {
      EXPECT_NE(others[0].find("=x by B"), std::string::npos) << others[0];
    }
  }
}

// Two folders each synced with one hub, run back to back as fast as the command goes: a
// deletion and a rename made in one reach the other through the hub, and nothing comes
// back (the second folder's copies are older than the hub's history of them).
TEST_F(CliTest, ADeletionAndARenameReachAThirdFolderThroughTheHub) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "f1.txt", "one", t);
  Put("L", "f2.txt", "two", t + 10);
  fsys::create_directories(Side("B"));
  const auto SyncWith = [&](const char* partner) { return Run({Side(partner).string(), Side("R").string()}); };
  for (const char* partner : {"L", "B"}) ASSERT_EQ(SyncWith(partner).status, 0) << partner;
  fsys::remove(Side("L") / "f1.txt");
  fsys::rename(Side("L") / "f2.txt", Side("L") / "g2.txt");
  for (const char* partner : {"L", "B", "L"}) {
    const CliRun run = SyncWith(partner);
    ASSERT_EQ(run.status, 0) << partner << "\n" << run.err;
  }
  const std::map<std::string, std::pair<std::string, int64_t>> expected = {{"g2.txt", {"two", t + 10}}};
  for (const char* side : {"L", "R", "B"}) EXPECT_EQ(Tree(side), expected) << side;
}

// A folder synced with two hubs (A with H1 and H2), each with a partner of its own (C of H1,
// B of H2): C and B save f1.txt, of one size, a moment apart (within a second, or seconds),
// and each syncs with its hub, its run a moment or seconds after the other's; A syncs with
// both. Other bytes are two versions: A's run with H2 lists the conflict (kept), or the rule's
// winner reaches every folder. The same bytes are one version, whatever the rule.
TEST_F(CliTest, SavesOfOneSizeByPartnersOfTwoHubsMeetAtTheirCommonPartner) {
  const time_t t = ::time(nullptr) - 86400;
  const struct {
    const char* szCase;
    const char *szByC, *szByB;
    long nGapMs;     // B's save after C's
    int nRunPauseS;  // B's run after C's
  } cases[] = {
      {"other bytes 0.3 s apart", "one by Carl", "one by Bert", 300, 0},
      {"other bytes 1.5 s apart", "one by Carl", "one by Bert", 1500, 0},
      {"other bytes 0.3 s apart, the runs 3 s apart", "one by Carl", "one by Bert", 300, 3},
      {"the same bytes 0.3 s apart", "one by both", "one by both", 300, 0},
  };
  const std::vector<std::pair<const char*, const char*>> pairs = {{"C", "H1"}, {"A", "H1"}, {"B", "H2"}, {"A", "H2"}};
  const auto SyncPair = [&](const std::pair<const char*, const char*>& pair, const std::string& sChoice) {
    return Run({"--conflicts=" + sChoice, Side(pair.first).string(), Side(pair.second).string()});
  };
  for (const auto& c : cases) {
    for (const char* szChoice : kTsCliConflictChoices) {
      const std::string sChoice = szChoice;
      SCOPED_TRACE(std::string(c.szCase) + ", --conflicts=" + sChoice);
      for (const char* side : {"A", "B", "C", "H1", "H2"}) {
        fsys::remove_all(Side(side));
        fsys::create_directories(Side(side));
      }
      Put("A", "f1.txt", "one", t);
      Put("A", "f2.txt", "two", t + 10);
      for (const auto& pair : {pairs[1], pairs[3], pairs[0], pairs[2]}) {
        const CliRun run = SyncPair(pair, sChoice);
        ASSERT_EQ(run.status, 0) << pair.first << " with " << pair.second << "\n" << run.err;
      }
      PutNs("C", "f1.txt", c.szByC, t + 60, 200000000);
      const long nB = 200000000 + c.nGapMs * 1000000;
      PutNs("B", "f1.txt", c.szByB, t + 60 + nB / 1000000000, nB % 1000000000);
      bool bListed = false;
      for (int nRound = 0; nRound < 3; ++nRound) {
        for (const auto& pair : pairs) {
          if (nRound == 0 && pair == pairs[2]) std::this_thread::sleep_for(std::chrono::seconds(c.nRunPauseS));
          const CliRun run = SyncPair(pair, sChoice);
          bListed = bListed || run.err.find("conflict /f1.txt") != std::string::npos;
        }
      }
      const bool bSameBytes = std::string(c.szByC) == c.szByB;
      if (bSameBytes || sChoice != "keep") {
        EXPECT_FALSE(bListed);
        const std::string sWinner = bSameBytes || sChoice != "left" ? c.szByB : c.szByC;  // H2's, or the newer
        for (const char* side : {"A", "B", "C", "H1", "H2"}) EXPECT_EQ(Read(side, "f1.txt"), sWinner) << side;
      } else {
        EXPECT_TRUE(bListed) << "no run listed the two versions as a conflict";
      }
    }
  }
}

// The same two hubs: C makes a file n, B a folder n with a file in it, 0.3 s later. Under a
// rule, the winner stands at n in every folder of both hubs and the loser beside it under a
// name of its own, and a further round changes nothing; kept, a run lists the conflict.
TEST_F(CliTest, AFileAgainstAFolderByPartnersOfTwoHubsIsSettledForEveryFolder) {
  const time_t t = ::time(nullptr) - 86400;
  const std::vector<std::pair<const char*, const char*>> pairs = {{"C", "H1"}, {"A", "H1"}, {"B", "H2"}, {"A", "H2"}};
  const char* const sides[] = {"A", "B", "C", "H1", "H2"};
  for (const char* szChoice : kTsCliConflictChoices) {
    const std::string sChoice = szChoice;
    SCOPED_TRACE("--conflicts=" + sChoice);
    for (const char* side : sides) {
      fsys::remove_all(Side(side));
      fsys::create_directories(Side(side));
    }
    Put("A", "f2.txt", "two", t);
    const auto SyncPair = [&](const std::pair<const char*, const char*>& pair) {
      return Run({"--conflicts=" + sChoice, Side(pair.first).string(), Side(pair.second).string()});
    };
    for (const auto& pair : {pairs[1], pairs[3], pairs[0], pairs[2]}) ASSERT_EQ(SyncPair(pair).status, 0);
    PutNs("C", "n", "n by Carl", t + 60, 200000000);
    PutNs("B", "n/z.txt", "z by Bert", t + 60, 500000000);
    bool bListed = false;
    for (int nRound = 0; nRound < 3; ++nRound)
      for (const auto& pair : pairs) bListed = SyncPair(pair).err.find("conflict /n") != std::string::npos || bListed;
    if (sChoice == "keep") {
      EXPECT_TRUE(bListed) << "no run listed the file against the folder";
      continue;
    }
    const auto tree = Tree("A");
    ASSERT_TRUE(tree.count("n")) << "nothing stands at n";
    const bool bFileWins = tree.at("n").first != "<dir>";
    if (sChoice != "newer") EXPECT_EQ(bFileWins, sChoice == "left");  // A, on the left, holds C's file
    // The loser, under a name of its own.
    const std::string sLoser = bFileWins ? "z by Bert" : "n by Carl";
    const auto kept = std::find_if(tree.begin(), tree.end(), [&](const auto& e) {
      return e.second.first == sLoser && e.first != "n" && e.first != "n/z.txt";
    });
    EXPECT_NE(kept, tree.end()) << "the losing " << (bFileWins ? "folder" : "file") << " is lost";
    for (const char* side : sides) EXPECT_EQ(Tree(side), tree) << side;
    for (const auto& pair : pairs) {
      const CliRun run = SyncPair(pair);
      EXPECT_EQ(run.status, 0) << pair.first << " with " << pair.second << "\n" << run.err;
      EXPECT_EQ(Tree(pair.first), tree) << pair.first << " changed at a further run";
    }
  }
}

// A file and a folder deleted on one side while the other changed them: whatever
// --conflicts says, the change is kept on both sides (with the folder it is in), the run
// says so and ends in sync.
TEST_F(CliTest, AnEditAgainstADeletionIsKeptUnderEveryChoice) {
  const time_t t = ::time(nullptr) - 86400;
  const struct {
    const char* szChoice;
    const char* szDeleter;
  } cases[] = {
      {nullptr, "R"}, {nullptr, "L"}, {"--conflicts=newer", "R"}, {"--conflicts=left", "L"}, {"--conflicts=right", "R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.szChoice ? c.szChoice : "no choice") + ", deleted in " + c.szDeleter);
    const char* szEditor = *c.szDeleter == 'L' ? "R" : "L";
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(Side(side));
      fsys::create_directories(Side(side));
    }
    Put("L", "a.txt", "base", t);
    Put("L", "d/x.txt", "x", t + 10);
    Put("L", "d/y.txt", "yy", t + 20);
    ASSERT_EQ(Sync().status, 0);
    fsys::remove(Side(c.szDeleter) / "a.txt");
    fsys::remove_all(Side(c.szDeleter) / "d");
    Put(szEditor, "a.txt", "edited", t + 100);
    Put(szEditor, "d/x.txt", "x edited", t + 110);
    const auto edited = Tree(szEditor);
    const CliRun run = Sync(c.szChoice ? std::vector<std::string>{c.szChoice} : std::vector<std::string>{});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string sWhere = std::string(": changed in ") + (*szEditor == 'L' ? "LEFT" : "RIGHT") + ", deleted in " +
                               (*szEditor == 'L' ? "RIGHT" : "LEFT") + ": the changed file is kept on both sides\n";
    for (const char* szPath : {"/a.txt", "/d/x.txt"})
      EXPECT_NE(run.err.find("kept " + std::string(szPath) + sWhere), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("kept /d/y.txt"), std::string::npos) << run.err;
    EXPECT_EQ(Tree("L"), edited);
    EXPECT_EQ(Tree("R"), edited);
    const CliRun again = Sync();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find(" 0 actions, 0 conflicts, 0 errors\n"), std::string::npos) << again.err;
  }
}

// Two devices with one hub: a file and a folder deleted on one device while the other
// edits them, then renamed, moved and deleted. B's edits outlive the deletions (the edit
// in the folder keeps it whole) and follow their renames; A's later deletion of the renamed
// file holds; nothing else comes back.
TEST_F(CliTest, AnEditThatOutlivedADeletionIsRenamedMovedAndDeleted) {
  const time_t t = ::time(nullptr) - 86400;
  const auto steps = [&](const char* a, const char* b, const std::function<void(const char*)>& sync) {
    Put(a, "f1.txt", "one", t);
    Put(a, "f2.txt", "two", t + 10);
    Put(a, "d/x.txt", "x", t + 20);
    Put(a, "d/y.txt", "yy", t + 30);
    for (const char* s : {a, b, a}) sync(s);
    fsys::remove(Side(a) / "f1.txt");
    fsys::remove_all(Side(a) / "d");
    Put(b, "f1.txt", "one by B", t + 100);
    Put(b, "d/x.txt", "x by B", t + 110);
    for (const char* s : {a, b, a}) sync(s);
    fsys::rename(Side(b) / "f1.txt", Side(b) / "r1.txt");
    fsys::rename(Side(b) / "d", Side(b) / "e");
    for (const char* s : {b, a}) sync(s);
    fsys::remove(Side(a) / "r1.txt");
    for (const char* s : {a, b}) sync(s);
  };
  const std::map<std::string, std::pair<std::string, int64_t>> expected = {
      {"f2.txt", {"two", t + 10}}, {"e", {"<dir>", 0}}, {"e/x.txt", {"x by B", t + 110}}, {"e/y.txt", {"yy", t + 30}}};
  // The command by default and with the choices the user has; A is L, B is B, the hub R.
  for (const char* szChoice : {"", "--conflicts=newer", "--conflicts=right"}) {
    SCOPED_TRACE(*szChoice ? szChoice : "no choice");
    for (const char* side : {"L", "B", "R"}) {
      fsys::remove_all(Side(side));
      fsys::create_directories(Side(side));
    }
    std::string sErr;
    steps("L", "B", [&](const char* s) {
      std::vector<std::string> args = {Side(s).string(), Side("R").string()};
      if (*szChoice) args.insert(args.begin(), szChoice);
      const CliRun run = Run(args);
      EXPECT_EQ(run.status, 0) << s << "\n" << run.err;
      sErr += run.err;
    });
    for (const char* side : {"L", "B", "R"}) EXPECT_EQ(Tree(side), expected) << side;
    // B's edits win over the deletions A synced before, and B's runs say so.
    for (const char* szLine : {"kept /f1.txt: changed in LEFT, deleted in RIGHT", "kept /d/x.txt: changed in LEFT"})
      EXPECT_NE(sErr.find(szLine), std::string::npos) << sErr;
  }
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

  // "s3s://" reaches the same place over TLS, which this plain server does not speak:
  // the run fails on the connection, never falling back to plain text.
  run = Run({"--dry-run", Side("L").string(), "s3s://" + url.substr(5)}, env);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("s3s://127.0.0.1"), std::string::npos) << run.err;

  // The bucket synced into an empty folder gives the same tree back.
  fsys::create_directories(Side("R2"));
  run = Run({"--s3-keys=" + keys.string(), url, Side("R2").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R2"));
}

// A save made now replacing a file on an S3 side, whose copy onto the name fails once the
// old version has gone aside: an earlier try of the save lands on the upload just then. The
// run says so and puts the old version back; the next run takes the save to the name,
// with no conflict and nothing kept beside it, whole or sent in parts, of the old size or
// another.
TEST_F(CliTest, AnS3CopyFailedAfterTheOldFileWentAsideLeavesTheNextRunNoConflict) {
  ASSERT_TRUE(test::TheS3TestServer().ok) << test::TheS3TestServer().Log();
  const std::string sPort = std::to_string(test::TheS3TestServer().port);
  const size_t kFrom = static_cast<size_t>(S3FileSysVelSock::kMultipartFrom);
  struct Row {
    const char* szWhat;
    size_t nOlder, nSave;
  };
  const Row rows[] = {{"sent whole, over a shorter file", 17, 25},
                      {"sent whole, of the old size", 17, 17},
                      {"sent in parts", 17, kFrom + 1000}};
  const std::vector<std::string> env = {"TANDEMSYNC_S3_ACCESS_KEY=S3RVER", "TANDEMSYNC_S3_SECRET_KEY=S3RVER"};
  static int s_n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.szWhat);
    const std::string sPlace = "/photos/cli" + std::to_string(::getpid()) + "-aside" + std::to_string(++s_n);
    const std::string url = "s3://127.0.0.1:" + sPort + sPlace;
    fsys::remove_all(Side("L"));
    fsys::remove_all(Side("R2"));
    fsys::create_directories(Side("R2"));
    const std::string sOlder(row.nOlder, 'o'), sSave(row.nSave, 's'), sEarlier(row.nSave, 'e');
    Put("L", "a.bin", sOlder, ::time(nullptr));
    CliRun run = Run({Side("L").string(), url}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    // The user saves some seconds after the sync, as users do: the store's time of the old
    // version is then apart from any it gives later.
    const time_t tSynced = ::time(nullptr);
    while (::time(nullptr) < tSynced + 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Put("L", "a.bin", sSave, ::time(nullptr));

    std::vector<std::string> stopped = env;
    stopped.push_back("TANDEMSYNC_STOP_AT=old-aside");
    const fsys::path errPath = m_out.path() / "aside.err";
    const int fdErr = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Start({Side("L").string(), url}, fdNull, fdErr, stopped);
    ::close(fdNull);
    ::close(fdErr);
    int status = 0;
    ::waitpid(pid, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status));
    {
      S3FileSysVelSock fs;
      CbJobProgress progress;
      TsConnectInfo conn;
      conn.m_sUrl = RfUtf8ToUnicodeStr(("s3://S3RVER:S3RVER@127.0.0.1:" + sPort + sPlace).c_str());
      conn.m_bHostBasedAddr = false;
      VelTErr eErr = VelTErr_None;
      CVelString sErr;
      EXPECT_TRUE(fs.ConnectFS(conn, &progress, eErr, sErr)) << RfUnicodeToUtf8(sErr).GetString();
      const fsys::path earlier = m_out.path() / "earlier";
      std::ofstream(earlier, std::ios::binary | std::ios::trunc) << sEarlier;
      TsFileToRead src(RfUtf8ToUnicodeStr(earlier.c_str()));
      const CVelString sTemp =
          u"/_tsdata_/" + CVelString(VelMd5HexA(CVelStringA("/a.bin")).GetString()) + CVelString(kTsTempSuffix);
      EXPECT_TRUE(fs.UploadFile(src, sTemp, eErr, sErr)) << RfUnicodeToUtf8(sErr).GetString();
    }
    ::kill(pid, SIGCONT);
    EXPECT_EQ(Wait(pid), 1);
    std::ifstream in(errPath);
    const std::string sFailed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(sFailed.find("error /a.bin: "), std::string::npos) << sFailed;

    run = Run({Side("L").string(), url}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("conflict /a.bin"), std::string::npos) << run.err;
    run = Run({url, Side("R2").string()}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* side : {"L", "R2"}) {
      const auto tree = Tree(side);
      std::string sHeld;
      for (const auto& [rel, item] : tree)
        sHeld += " " + rel + " (" +
                 (item.first == sSave    ? "the save"
                  : item.first == sOlder ? "the older version"
                                         : "other bytes") +
                 ")";
      EXPECT_TRUE(tree.size() == 1 && tree.count("a.bin") && tree.at("a.bin").first == sSave)
          << side << " holds" << sHeld;
    }
  }
}

// An s3s:// side is checked against the system's trusted roots or the file SSL_CERT_FILE
// names: the loopback server's certificate passes with its own root named there, and is
// refused by the system's roots and by another root.
TEST_F(CliTest, AnS3sSideTrustsTheRootsSslCertFileNames) {
  static test::S3TestServer server("good");
  ASSERT_TRUE(server.ok) << server.Log();
  const std::string url = "s3s://127.0.0.1:" + std::to_string(server.port) + "/photos/tls" + std::to_string(::getpid());
  const std::vector<std::string> keys = {"TANDEMSYNC_S3_ACCESS_KEY=S3RVER", "TANDEMSYNC_S3_SECRET_KEY=S3RVER"};
  // Copies the program can read when it runs as an ordinary user.
  fsys::copy_file(test::Pki().caPem, m_dir / "home" / "root.pem");
  fsys::copy_file(test::Pki().dir / "other-ca.pem", m_dir / "home" / "other-root.pem");
  auto with = [&](const std::string& sRoots) {
    std::vector<std::string> env = keys;
    if (!sRoots.empty()) env.push_back("SSL_CERT_FILE=" + (m_dir / "home" / sRoots).string());
    return env;
  };
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "over TLS", t);
  CliRun run = Run({Side("L").string(), url}, with("root.pem"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1 changes made"), std::string::npos) << run.err;
  for (const char* roots : {"", "other-root.pem"}) {
    SCOPED_TRACE(roots);
    run = Run({"--dry-run", Side("L").string(), url}, with(roots));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("certificate"), std::string::npos) << run.err;
  }
  // What went up comes back down.
  fsys::create_directories(Side("R2"));
  run = Run({url, Side("R2").string()}, with("root.pem"));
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

// --include and --exclude leave items out in both directions, files and whole folders.
TEST_F(CliTest, FiltersLeaveItemsOutInBothDirections) {
  const time_t t = ::time(nullptr) - 86400;
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> crossed;  // arrive on the other side
    std::vector<std::string> kept;     // stay on their own side only
  } cases[] = {
      {{"--exclude=*.tmp"}, {"a.txt", "b.txt", "cache/x.txt", "docs/d.txt"}, {"a.tmp", "b.tmp"}},
      {{"--exclude=cache"}, {"a.txt", "b.txt", "a.tmp", "docs/d.txt"}, {"cache/x.txt", "cache/y.txt"}},
      {{"--include=*.txt"}, {"a.txt", "b.txt", "cache/x.txt", "docs/d.txt"}, {"a.tmp", "b.tmp"}},
      {{"--include=/docs"}, {"docs/d.txt"}, {"a.txt", "b.txt", "a.tmp", "cache/x.txt"}},
      {{"--include=*.txt", "--exclude=/cache"}, {"a.txt", "b.txt", "docs/d.txt"}, {"a.tmp", "cache/x.txt"}},
  };
  auto sideOf = [](const std::string& rel) {
    return rel == "b.txt" || rel == "b.tmp" || rel == "cache/y.txt" ? "R" : "L";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(Side(side));
      fsys::create_directories(Side(side));
    }
    for (const char* rel : {"a.txt", "a.tmp", "cache/x.txt", "docs/d.txt"}) Put("L", rel, rel, t);
    for (const char* rel : {"b.txt", "b.tmp", "cache/y.txt"}) Put("R", rel, rel, t);
    CliRun run = Sync(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& rel : c.crossed) {
      const char* other = *sideOf(rel) == 'L' ? "R" : "L";
      EXPECT_EQ(Read(other, rel), rel) << rel;
    }
    for (const std::string& rel : c.kept) {
      const char* other = *sideOf(rel) == 'L' ? "R" : "L";
      EXPECT_TRUE(fsys::exists(Side(sideOf(rel)) / rel)) << rel;
      EXPECT_FALSE(fsys::exists(Side(other) / rel)) << rel;
    }
    // Left out, they are no work for the next run either.
    run = Sync(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(" 0 actions, 0 conflicts, 0 errors"), std::string::npos) << run.err;
  }
}

// A side whose files vanished while its "_tsdata_" stayed: the deletions it would pass on
// are held back above --max-changes (50 % by default), the dry run says so as well and
// lists them as deletions; --max-changes=100 lets them through; a few always go.
TEST_F(CliTest, AnEmptiedSideDeletesNothingOnTheOtherUnlessAllowed) {
  const time_t t = ::time(nullptr) - 86400;
  const struct {
    int nDeleted;  // of 20 files
    const char* szLimit;
    int status;
  } cases[] = {
      {20, nullptr, 2}, {11, nullptr, 2}, {10, nullptr, 0}, {6, "--max-changes=0", 0}, {20, "--max-changes=100", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nDeleted) + " " + (c.szLimit ? c.szLimit : ""));
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(Side(side));
      fsys::create_directories(Side(side));
    }
    char name[32];
    for (int i = 0; i < 20; ++i) {
      std::snprintf(name, sizeof name, "sub/f%02d.txt", i);
      Put("L", name, name, t);
    }
    ASSERT_EQ(Sync().status, 0);
    for (int i = 0; i < c.nDeleted; ++i) {
      std::snprintf(name, sizeof name, "sub/f%02d.txt", i);
      fsys::remove(Side("L") / name);
    }
    if (c.nDeleted == 20) fsys::remove(Side("L") / "sub");
    std::vector<std::string> args = {"--dry-run"};
    if (c.szLimit) args.push_back(c.szLimit);
    CliRun run = Sync(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find("delete -> /sub/f00.txt"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("copy"), std::string::npos) << run.out;
    args.erase(args.begin());
    run = Sync(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 2) {
      EXPECT_NE(run.err.find("would delete " + std::to_string(c.nDeleted) + " of the 20 files"), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("--max-changes=50"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("--max-changes=100"), std::string::npos) << run.err;
      EXPECT_EQ(Read("R", "sub/f00.txt"), "sub/f00.txt");
      EXPECT_EQ(Tree("R").size(), 21u);
    } else {
      EXPECT_EQ(Tree("L"), Tree("R"));
      EXPECT_EQ(Read("R", "_tsdata_/_saved_/sub/f00.txt"), "sub/f00.txt");
    }
  }
}

// A run killed outright leaves its lock behind; the next run of this installation sees
// that the process is gone and goes on, without --override-locks, and removes the killed
// run's temporary folder and its temporaries in _tsdata_ (a state file half written). A
// lock or a temporary of a run still alive stays.
TEST_F(CliTest, AKilledRunsLockDoesNotRefuseTheNextRun) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "small.txt", "small", t);
  {
    std::ofstream big(Side("L") / "big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 64; ++i) {
      for (size_t k = 0; k < block.size(); k += 4096) block[k] = static_cast<char>(i + k);
      big << block;
    }
  }
  fsys::create_directories(m_dir / "tmp");
  const std::vector<std::string> env = {"TMPDIR=" + (m_dir / "tmp").string()};
  HandOverToUser();
  const int fdWatch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(fdWatch, (Side("L") / "big.bin").c_str(), IN_ACCESS), 0);
  const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Start({Side("L").string(), Side("R").string()}, fdNull, fdNull, env);
  pollfd pfd{fdWatch, POLLIN, 0};
  const bool bCopying = ::poll(&pfd, 1, 60000) > 0;
  ::close(fdWatch);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(Wait(pid), 128 + SIGKILL);
  ::close(fdNull);
  ASSERT_TRUE(bCopying);
  const std::string sLock = Read("R", "_tsdata_/lock.tsl");
  ASSERT_NE(sLock.find(" (process " + std::to_string(pid)), std::string::npos) << sLock;
  EXPECT_EQ(sLock.find('%'), std::string::npos) << sLock;
  auto tempEntries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fsys::directory_iterator(m_dir / "tmp")) names.push_back(e.path().filename().string());
    return names;
  };
  const std::vector<std::string> left = tempEntries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("tandemsync-", 0), 0u) << left[0];
  // A temporary is named by its process: the killed run's, a live one's (this process),
  // and a name of the user's that only looks alike.
  auto temporary = [](pid_t owner) {
    char name[32];
    std::snprintf(name, sizeof name, ".tstm-%08x5eed1080", static_cast<unsigned>(owner));
    return std::string(name);
  };
  const std::string sKilledTemp = temporary(pid), sLiveTemp = temporary(::getpid());
  for (const std::string& name : {sKilledTemp, sLiveTemp, std::string(".tstm-notes.txt")})
    std::ofstream(Side("R") / "_tsdata_" / name) << Read("R", "_tsdata_/lock.tsl").substr(0, 40);
  // Beside the killed run's folder, what only looks like one stays: a file of that name, a
  // link to a folder with an unheld lock, a folder without a lock, and a live run's.
  fsys::create_directories(m_dir / "elsewhere");
  std::ofstream(m_dir / "elsewhere" / "run.lock");
  std::ofstream(m_dir / "tmp" / "tandemsync-notes.txt") << "notes";
  fsys::create_directory_symlink(m_dir / "elsewhere", m_dir / "tmp" / "tandemsync-link");
  fsys::create_directories(m_dir / "tmp" / "tandemsync-unlocked");
  fsys::create_directories(m_dir / "tmp" / "tandemsync-live");
  std::ofstream(m_dir / "tmp" / "tandemsync-live" / "run.lock");
  const int fdLive = ::open((m_dir / "tmp" / "tandemsync-live" / "run.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fdLive, LOCK_EX), 0);

  // The same lock held by a process that lives (this one) still refuses.
  std::string sLive = sLock.substr(0, sLock.find(" (process ")) + " (process " + std::to_string(::getpid()) +
                      ", run 1)" + sLock.substr(sLock.find('\n'));
  std::ofstream(Side("R") / "_tsdata_" / "lock.tsl", std::ios::trunc) << sLive;
  CliRun run = Run({Side("L").string(), Side("R").string()}, env);
  EXPECT_EQ(run.status, 4) << run.err;

  std::ofstream(Side("R") / "_tsdata_" / "lock.tsl", std::ios::trunc) << sLock;
  run = Run({Side("L").string(), Side("R").string()}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R"));
  EXPECT_FALSE(fsys::exists(Side("R") / "_tsdata_" / "lock.tsl"));
  std::vector<std::string> kept = tempEntries();
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"tandemsync-link", "tandemsync-live", "tandemsync-notes.txt",
                                            "tandemsync-unlocked"}));
  EXPECT_TRUE(fsys::exists(m_dir / "elsewhere" / "run.lock"));
  ::close(fdLive);
  EXPECT_FALSE(fsys::exists(Side("R") / "_tsdata_" / sKilledTemp));
  EXPECT_TRUE(fsys::exists(Side("R") / "_tsdata_" / sLiveTemp));
  EXPECT_TRUE(fsys::exists(Side("R") / "_tsdata_" / ".tstm-notes.txt"));
}

// A one-way run only reads its source: a folder the user cannot write to can be one; its
// state is kept in the command's state folder. A two-way run cannot use it and says how.
TEST_F(CliTest, AOneWayRunReadsAReadOnlySourceOnly) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "a", t);
  Put("L", "sub/b.txt", "b", t);
  HandOverToUser();
  auto setWritable = [&](bool b) {
    for (const fsys::path& p : {Side("L") / "sub", Side("L")}) ::chmod(p.c_str(), b ? 0755 : 0555);
  };
  setWritable(false);
  CliRun run = Sync({"--one-way"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R"));
  EXPECT_FALSE(fsys::exists(Side("L") / "_tsdata_"));

  // The kept state: an added file is the only work of the next run.
  setWritable(true);
  Put("L", "sub/c.txt", "c", t);
  if (::geteuid() == 0) ::lchown((Side("L") / "sub" / "c.txt").c_str(), 65534, 65534);
  setWritable(false);
  run = Sync({"--one-way"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(" 1 changes made"), std::string::npos) << run.err;
  EXPECT_EQ(Read("R", "sub/c.txt"), "c");

  run = Sync();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("--one-way"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Job -> Options"), std::string::npos) << run.err;
  setWritable(true);
}

// Files of one size and time (written together) still move: a moved folder as a whole,
// renamed files by their content.
TEST_F(CliTest, FilesOfOneSizeAndTimeAreMovedNotCopied) {
  const time_t t = ::time(nullptr) - 86400;
  char name[32], text[32];
  for (int i = 0; i < 25; ++i) {
    std::snprintf(name, sizeof name, "photos/p%02d.jpg", i);
    std::snprintf(text, sizeof text, "photo %02d", i);
    Put("L", name, text, t);
    std::snprintf(name, sizeof name, "n%02d.txt", i);
    std::snprintf(text, sizeof text, "note %02d", 24 - i);
    Put("L", name, text, t);
  }
  ASSERT_EQ(Sync().status, 0);
  const ino_t nPhoto = InodeOnR("photos/p07.jpg"), nNote = InodeOnR("n03.txt");
  fsys::create_directories(Side("L") / "archive");
  fsys::rename(Side("L") / "photos", Side("L") / "archive" / "photos");
  // Renamed so that each note takes the name of another one.
  for (int i = 0; i < 25; ++i) {
    std::snprintf(name, sizeof name, "n%02d.txt", i);
    std::snprintf(text, sizeof text, "m%02d.txt", 24 - i);
    fsys::rename(Side("L") / name, Side("L") / text);
  }
  CliRun run = Sync({"--dry-run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("move -> /archive/photos (from /photos)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("move -> /m21.txt (from /n03.txt)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("delete"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("copy -> /archive/photos/"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("copy -> /m"), std::string::npos) << run.out;
  run = Sync();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree("L"), Tree("R"));
  EXPECT_EQ(InodeOnR("archive/photos/p07.jpg"), nPhoto);
  EXPECT_EQ(InodeOnR("m21.txt"), nNote);
  EXPECT_FALSE(fsys::exists(Side("R") / "_tsdata_" / "_saved_"));
}

// The command's own state goes to $XDG_STATE_HOME when set, else below the home folder;
// with neither usable the run says which variable to set, once.
TEST_F(CliTest, WithoutAWritableHomeTheStateGoesToXdgStateHome) {
  const time_t t = ::time(nullptr) - 86400;
  Put("L", "a.txt", "a", t);
  const std::string l = Side("L").string(), r = Side("R").string();
  CliRun run = Run({l, r}, {"HOME=/proc/tandemsync-no-home"});
  EXPECT_EQ(run.status, 2) << run.err;
  const size_t iVar = run.err.find("set XDG_STATE_HOME");
  EXPECT_NE(iVar, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("XDG_STATE_HOME", iVar + 5), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("tandemsync-no-home"), run.err.rfind("tandemsync-no-home")) << run.err;
  EXPECT_FALSE(fsys::exists(Side("R") / "a.txt"));

  fsys::create_directories(m_dir / "state");
  run = Run({l, r}, {"HOME=/proc/tandemsync-no-home", "XDG_STATE_HOME=" + (m_dir / "state").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read("R", "a.txt"), "a");
  EXPECT_TRUE(fsys::exists(m_dir / "state" / "tandemsync" / "installation-id"));
}

// A writer on one side of a busy pair: it writes and deletes its names while runs go on,
// most versions written beside the tree and renamed in, some in place in two halves, and
// each version's bytes tell its name, side and number, so any file can be told.
// Two versions written within one tick of the file system's clock carry one time, and
// newer leaves such a pair a conflict: the two writers end their shared names' versions
// one at a time (stampLock), each once the clock has passed the time the last one got.
class BusyWriter {
 public:
  struct Version {
    std::string name;
    char side = 0;
    int n = 0;
  };
  // The last thing done to a name: -1 deleted, else the version written.
  struct Last {
    int n = 0;
    uint64_t seq = 0;  // when, among both writers
  };

  BusyWriter(fsys::path root, fsys::path tmp, char side, std::vector<std::string> names, unsigned seed,
             std::atomic<uint64_t>& seq, std::mutex& stampLock)
      : m_root(std::move(root)),
        m_tmp(std::move(tmp)),
        m_side(side),
        m_names(std::move(names)),
        m_rng(seed),
        m_seq(seq),
        m_stampLock(stampLock) {}

  static std::string Bytes(const std::string& name, char side, int n, size_t size) {
    const std::string head = name + "|" + side + "|" + std::to_string(n) + "|" + std::to_string(size) + "\n";
    std::string s;
    s.reserve(size + head.size());
    while (s.size() < size) s += head;
    s.resize(size);
    return s;
  }
  // The version these bytes are, whole; false for anything else.
  static bool Parse(const std::string& bytes, Version& v) {
    const size_t end = bytes.find('\n');
    if (end == std::string::npos) return false;
    std::istringstream head(bytes.substr(0, end));
    std::string side, n, size;
    if (!std::getline(head, v.name, '|') || !std::getline(head, side, '|') || !std::getline(head, n, '|') ||
        !std::getline(head, size) || side.size() != 1)
      return false;
    v.side = side[0];
    v.n = std::atoi(n.c_str());
    return Bytes(v.name, v.side, v.n, std::strtoul(size.c_str(), nullptr, 10)) == bytes;
  }

  void Start() {
    m_thread = std::thread([this] { Loop(); });
  }
  void Stop() {
    m_stop = true;
    m_thread.join();
  }
  const std::map<std::string, Last>& last() const { return m_last; }
  bool Wrote(const Version& v) const {
    return v.side == m_side && m_count.count(v.name) && v.n >= 1 && v.n <= m_count.at(v.name);
  }

 private:
  void Loop() {
    // As root the files are the ordinary user's, as the program's own are (this thread's alone).
    if (::geteuid() == 0) {
      ::setfsgid(65534);
      ::setfsuid(65534);
    }
    while (!m_stop) {
      const std::string& name = m_names[m_rng() % m_names.size()];
      const unsigned op = m_rng() % 100;
      const fsys::path at = m_root / name;
      if (op < 5) {
        if (::unlink(at.c_str()) == 0) m_last[name] = {-1, ++m_seq};
      } else {
        const int n = ++m_count[name];
        const std::string bytes = Bytes(name, m_side, n, 4096 + m_rng() % (192 << 10));
        const bool bShared = name[0] == 's';
        if (op < 85) {
          const fsys::path tmp = m_tmp / name;
          WriteAll(tmp, bytes, 0, bShared);
          ::rename(tmp.c_str(), at.c_str());
        } else {
          WriteAll(at, bytes, 10, bShared);
        }
        m_last[name] = {n, ++m_seq};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(m_rng() % 25));
    }
  }
  // In two halves, nPauseMs apart; the write that gives a shared name's version its time
  // under stampLock.
  void WriteAll(const fsys::path& p, const std::string& bytes, int nPauseMs, bool bShared) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const size_t first = nPauseMs ? bytes.size() / 2 : 0;
    if (nPauseMs) {
      EXPECT_EQ(::write(fd, bytes.data(), first), static_cast<ssize_t>(first));
      std::this_thread::sleep_for(std::chrono::milliseconds(nPauseMs));
    }
    std::unique_lock<std::mutex> lock(m_stampLock, std::defer_lock);
    if (bShared) lock.lock();
    EXPECT_EQ(::write(fd, bytes.data() + first, bytes.size() - first), static_cast<ssize_t>(bytes.size() - first));
    struct stat st {};
    if (bShared && ::fstat(fd, &st) == 0) {
      // A later write takes its time from this clock, or a finer one.
      timespec now{};
      while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
             (now.tv_sec < st.st_mtim.tv_sec || (now.tv_sec == st.st_mtim.tv_sec && now.tv_nsec <= st.st_mtim.tv_nsec)))
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::close(fd);
  }

  fsys::path m_root, m_tmp;
  char m_side;
  std::vector<std::string> m_names;
  std::mt19937 m_rng;
  std::atomic<uint64_t>& m_seq;
  std::mutex& m_stampLock;
  std::atomic<bool> m_stop{false};
  std::map<std::string, int> m_count;
  std::map<std::string, Last> m_last;
  std::thread m_thread;
};

// The name a file stands for: its own, or the one its conflict name was made from.
std::string NamedAfter(const std::string& name, bool& bCopy) {
  const size_t at = name.find(" (Conflicted copy from ");
  bCopy = at != std::string::npos;
  if (!bCopy) return name;
  const size_t dot = name.rfind('.');
  return name.substr(0, at) + (dot != std::string::npos && dot > at ? name.substr(dot) : std::string());
}

// Two-way runs, paced or killed at seeded moments, while a writer on each side writes
// names both write and names of its own. Once the writers stop, a run that exits 0 leaves
// both sides alike, every file holds a whole version of the name it stands for, a conflict
// copy only of a name both write, each writer's last version of its own names at its name
// (a deletion not undone), and the last version written of a shared name still there.
// LUMORA_SYNC_BUSY_SECONDS lengthens each row (bench/SyncKillBench runs it so).
TEST_F(CliTest, BusyWritersOnBothSidesKeepEveryNamesOwnBytes) {
  struct Row {
    unsigned seed;
    int nKillPercent;  // of the runs, killed at a moment of the seed's
    const char* szRule;
  };
  const Row rows[] = {{11, 0, "--conflicts=newer"},
                      {12, 100, "--conflicts=newer"},
                      {13, 50, "--conflicts=left"},
                      {14, 0, "--conflicts=right"}};
  const char* szSeconds = std::getenv("LUMORA_SYNC_BUSY_SECONDS");
  const double seconds = szSeconds ? std::atof(szSeconds) : 4.0;
  for (const Row& row : rows) {
    SCOPED_TRACE("seed " + std::to_string(row.seed) + ", " + std::to_string(row.nKillPercent) + " % killed, " +
                 row.szRule);
    fsys::remove_all(m_dir.path());
    SetUp();
    fsys::create_directories(m_dir / "tmpL");
    fsys::create_directories(m_dir / "tmpR");
    HandOverToUser();
    std::vector<std::string> shared, ownL, ownR;
    for (int i = 0; i < 6; ++i) {
      shared.push_back("s0" + std::to_string(i) + ".bin");
      ownL.push_back("l0" + std::to_string(i) + ".bin");
      ownR.push_back("r0" + std::to_string(i) + ".bin");
    }
    std::vector<std::string> namesL = shared, namesR = shared;
    namesL.insert(namesL.end(), ownL.begin(), ownL.end());
    namesR.insert(namesR.end(), ownR.begin(), ownR.end());
    std::atomic<uint64_t> seq{0};
    std::mutex stampLock;
    BusyWriter wl(Side("L"), m_dir / "tmpL", 'L', namesL, row.seed * 2, seq, stampLock);
    BusyWriter wr(Side("R"), m_dir / "tmpR", 'R', namesR, row.seed * 2 + 1, seq, stampLock);
    std::mt19937 rng(row.seed);
    const std::vector<std::string> args = {row.szRule, "--speed-limit=4096", Side("L").string(), Side("R").string()};
    std::string log;
    wl.Start();
    wr.Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int nRun = 0; std::chrono::steady_clock::now() < until; ++nRun) {
      const fsys::path out = m_out.path() / "run";
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      const pid_t pid = Start(args, fd, fd);
      ::close(fd);
      if (static_cast<int>(rng() % 100) < row.nKillPercent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 400));
        ::kill(pid, SIGKILL);
      }
      const int status = Wait(pid);
      log += "run " + std::to_string(nRun) + ": " + std::to_string(status) + "\n" + ::lumora::test::readWholeFile(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 200));
    }
    wl.Stop();
    wr.Stop();
    CliRun settle;
    for (int n = 0; n < 3; ++n) {
      settle = Sync({row.szRule});
      log += "settling run: " + std::to_string(settle.status) + "\n" + settle.out + settle.err;
      if (settle.status == 0) break;
    }
    EXPECT_EQ(settle.status, 0);
    const auto treeL = Tree("L"), treeR = Tree("R");
    std::map<std::string, std::string> bytesL, bytesR;
    for (const auto& [rel, e] : treeL) bytesL[rel] = e.first;
    for (const auto& [rel, e] : treeR) bytesR[rel] = e.first;
    std::string sApart;
    for (const auto& [a, b] : {std::make_pair(&bytesL, &bytesR), std::make_pair(&bytesR, &bytesL)})
      for (const auto& [rel, bytes] : *a)
        if (!b->count(rel) || b->at(rel) != bytes) sApart += " " + rel;
    EXPECT_TRUE(settle.status != 0 || sApart.empty()) << "the run exited 0 with the sides apart:" << sApart;
    std::set<std::string> present;
    for (const auto* tree : {&bytesL, &bytesR}) {
      for (const auto& [rel, bytes] : *tree) {
        if (rel.rfind(".tstm-", 0) == 0) continue;
        bool bCopy = false;
        const std::string sName = NamedAfter(rel, bCopy);
        BusyWriter::Version v;
        EXPECT_TRUE(BusyWriter::Parse(bytes, v) && v.name == sName)
            << rel << " holds other bytes (" << bytes.size() << "): " << bytes.substr(0, 40);
        EXPECT_TRUE(wl.Wrote(v) || wr.Wrote(v)) << rel << " is no version written";
        EXPECT_FALSE(bCopy && sName[0] != 's') << rel << ": a conflict of a name one side writes";
        present.insert(bytes);
      }
    }
    for (const auto* w : {&wl, &wr}) {
      for (const auto& [name, last] : w->last()) {
        if (name[0] == 's') continue;
        for (const char* side : {"L", "R"}) {
          const auto& tree = side[0] == 'L' ? bytesL : bytesR;
          if (last.n < 0) {
            EXPECT_FALSE(tree.count(name)) << side << "/" << name << ": its deletion undone";
            continue;
          }
          BusyWriter::Version v;
          EXPECT_TRUE(tree.count(name) && BusyWriter::Parse(tree.at(name), v) && v.n == last.n)
              << side << "/" << name << " lacks its last version " << last.n;
        }
      }
    }
    for (const std::string& name : shared) {
      const auto l = wl.last().find(name), r = wr.last().find(name);
      const BusyWriter::Last* pLast = nullptr;
      char side = 'L';
      if (l != wl.last().end()) pLast = &l->second;
      if (r != wr.last().end() && (!pLast || r->second.seq > pLast->seq)) {
        pLast = &r->second;
        side = 'R';
      }
      if (!pLast || pLast->n < 0) continue;
      bool bFound = false;
      for (const std::string& bytes : present) {
        BusyWriter::Version v;
        bFound = bFound || (BusyWriter::Parse(bytes, v) && v.name == name && v.side == side && v.n == pLast->n);
      }
      EXPECT_TRUE(bFound) << name << ": the last version written (" << side << " " << pLast->n << ") is lost";
    }
    if (HasFailure()) {
      ADD_FAILURE() << log.substr(log.size() > 60000 ? log.size() - 60000 : 0);
      return;
    }
  }
}

}  // namespace
}  // namespace ts
