/*
 * Checks the engine's file operations on real files: copying, atomic replacement, commits and
 * folder syncs put off to a later flush, temporary names, creating, moving, deleting and listing,
 * and reading whole files. The usual pattern is to set up a temporary folder, run one operation,
 * then compare contents, modes, times and the complete set of names left, so that a forgotten
 * temporary shows up as an extra name. Progress callbacks are used both to observe a copy and to
 * disturb it, by stopping it or by rewriting its source between two blocks. Failures are checked
 * through the returned bool, the error code and the start of the message. Settings that belong to
 * the whole process, such as the umask, the file size limit and a signal handler, are put back
 * before the test that changed them ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "IoTestUtil.h"
#include "engine/io/CVelHandle.h"
#include "engine/io/TsAtomicWrite.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsLocalFile.h"
#include "engine/io/TsPath.h"
#include "support/TempDir.h"

namespace ts {
namespace {

using test::W;

// Records the byte count of each progress call and can end the copy at a chosen call by filling in
// the error and returning false. The count is stored before the comparison, so nStopAt = 1 stops
// at the first call with that call recorded. The default of -1 matches no count and lets the copy
// run to its end.
class RecordingProgress : public ICopyProgress {
 public:
  explicit RecordingProgress(int nStopAt = -1) : nStopAt_(nStopAt) {}
  bool cbCopyProgress(bool, int64_t nBytes, VelTErr& eErr, CVelString& sErr) override {
    calls.push_back(nBytes);
    if (static_cast<int>(calls.size()) == nStopAt_) {
      eErr = VelTErr_Stopped;
      sErr = u"stopped by the user";
      return false;
    }
    return true;
  }
  void cbFsLog(int, const CVelString&) override {}
  std::vector<int64_t> calls;

 private:
  int nStopAt_;
};

// Lists names starting with a dot too, so hidden leftovers are caught. The set makes comparisons
// independent of the order in which the system returns the entries.
std::set<std::string> Names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(CopyFile, ContentTimesAndModeWithProgressPerBlock) {
  lumora::test::TempDir dir;
  struct Case {
    size_t size;
    // The callback gets the running total after each block of 32768 bytes: 70000 bytes give 32768,
    // 65536 and 70000, the last block holding 4464. An empty file gives no call, and a file of
    // exactly one block gives one, with no extra call for the end.
    std::vector<int64_t> calls;
    mode_t mode;  // kept as it is, whatever the file-creation mask
  } const cases[] = {
      {0, {}, 0664},
      {70000, {32768, 65536, 70000}, 0754},
      {32768, {32768}, 0606},
  };
  // With this mask a plain create would turn 0664 into 0644 and 0606 into 0604, so the modes
  // survive only if they are set explicitly. The mask belongs to the process and is restored after
  // the loop.
  const mode_t oldMask = ::umask(022);
  // All cases share one folder, so the second and third replace the dst left by the case before.
  // The third puts 32768 bytes over 70000, which would show a tail that was not cut off.
  for (const auto& c : cases) {
    std::string data(c.size, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    dir.write("src", data);
    ::chmod((dir / "src").c_str(), c.mode);
    struct timeval tv[2] = {{1400000000, 0}, {1400000000, 0}};
    ::utimes((dir / "src").c_str(), tv);
    RecordingProgress progress;
    // Starts at -1 so that the 0 expected for the empty file must come from the copy.
    int64_t nCopied = -1;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(TsCopyFile(W(dir / "src"), W(dir / "dst"), true, &progress, &nCopied, eErr, sErr)) << test::U8(sErr);
    EXPECT_EQ(dir.read("dst"), data);
    EXPECT_EQ(nCopied, static_cast<int64_t>(c.size));
    EXPECT_EQ(progress.calls, c.calls);
    EXPECT_EQ(test::ModeOf(dir / "dst"), c.mode);
    CTime tMod;
    ASSERT_TRUE(TsGetFileModTime(W(dir / "dst"), tMod, eErr, sErr));
    EXPECT_EQ(tMod.GetTime(), 1400000000);
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"src", "dst"}));  // no temporary left
  }
  ::umask(oldMask);
}

// Writing through a temporary must give the caller what writing the file itself gives.
TEST(AtomicWrite, ReplacesWhatTheCallerNamed) {
  struct Case {
    const char* name;
    std::function<void(lumora::test::TempDir&)> setUp;
    // The 250-byte name comes close to the usual Linux limit of 255 bytes for one name. A
    // temporary named after its target plus a longer suffix could not be created beside it.
    std::string written;          // the name written to
    std::string landsIn;          // where the content must arrive
    std::set<std::string> names;  // the folder afterwards
    std::function<void(lumora::test::TempDir&)> check;
  } const cases[] = {
      {"name of 250 bytes",
       [](auto& d) { d.write(std::string(250, 'n'), "old"); },
       std::string(250, 'n'),
       std::string(250, 'n'),
       {std::string(250, 'n')},
       nullptr},
      {"link to a file",
       [](auto& d) {
         // Writing to the link must reach this file and leave both the link and the file's mode
         // 0604 as they are. Renaming a temporary over the link's own name would turn the link
         // into a plain file and leave "old" here.
         d.write("real", "old");
         ::chmod((d / "real").c_str(), 0604);
         std::filesystem::create_symlink("real", d / "target");
       },
       "target",
       "real",
       {"real", "target"},
       [](auto& d) {
         EXPECT_TRUE(std::filesystem::is_symlink(d / "target"));
         EXPECT_EQ(test::ModeOf(d / "real"), 0604u);
       }},
      {"link to a missing file",
       [](auto& d) { std::filesystem::create_symlink("sub/../missing", d / "target"); },
       "target",
       "missing",
       {"missing", "target"},
       [](auto& d) { EXPECT_TRUE(std::filesystem::is_symlink(d / "target")); }},
      {"hard link",
       [](auto& d) {
         d.write("target", "old");
         // Two names share one file here, and a rename over target would separate them: other
         // would keep "old" and the link count would drop to 1. The case therefore reads the
         // content through other and expects a count of 2.
         std::filesystem::create_hard_link(d / "target", d / "other");
       },
       "target",
       "other",
       {"other", "target"},
       [](auto& d) { EXPECT_EQ(std::filesystem::hard_link_count(d / "target"), 2u); }},
  };
  for (const auto& c : cases) {
    lumora::test::TempDir dir;
    // The dangling link leads to sub/../missing, which the system can resolve only while sub
    // exists. The folder is made for every case and so joins every expected set of names below.
    std::filesystem::create_directory(dir / "sub");
    c.setUp(dir);
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(TsWriteFileFromString(W(dir / c.written), CVelStringA("new"), eErr, sErr))
        << c.name << ": " << test::U8(sErr);
    EXPECT_EQ(dir.read(c.landsIn), "new") << c.name;
    auto names = c.names;
    names.insert("sub");
    EXPECT_EQ(Names(dir.path()), names) << c.name;
    if (c.check) c.check(dir);
  }
}

// A file its owner may write, in a folder he may not: written in place, staged in the
// temporary folder, and untouched when the write is abandoned.
TEST(AtomicWrite, WritableFileInAFolderTheUserCannotWrite) {
  lumora::test::TempDir dir;
  dir.write("box/file", "old");
  dir.write("src", "copied");
  std::filesystem::create_directory(dir / "stage");
  // A second name for the same file, outside the closed folder. If it shows the new content later,
  // the file was written in place and not swapped for another one.
  std::filesystem::create_hard_link(dir / "box" / "file", dir / "stage-link");
  ::chmod((dir / "src").c_str(), 0604);
  const CVelString file = W(dir / "box" / "file");
  // Root could write in a folder of mode 0555, so the steps run as an ordinary user. The numbers
  // returned tell the steps apart when one fails.
  int rc = test::RunAsOrdinaryUser(dir.path(), [&] {
    ::setenv("TMPDIR", (dir / "stage").c_str(), 1);
    if (::chmod((dir / "box").c_str(), 0555) != 0) return 10;
    VelTErr eErr;
    CVelString sErr;
    {
      // The target is not touched while the bytes are written: leaving this scope without a commit
      // drops them, and the file must still read "old", although the write was announced as in
      // place.
      TsAtomicWrite out;
      if (!out.Begin(file, 0640, eErr, sErr) || !out.IsInPlace()) return 1;
      ::write(out.Handle().Get(), "partial", 7);
    }  // abandoned
    if (dir.read("box/file") != "old") return 2;
    if (!TsWriteFileFromString(file, CVelStringA("new"), eErr, sErr)) return 3;
    if (dir.read("box/file") != "new" || dir.read("stage-link") != "new") return 4;
    int64_t n = 0;
    if (!TsCopyFile(W(dir / "src"), file, true, nullptr, &n, eErr, sErr)) return 5;
    // The copy gives the file its source's mode 0604 even when it is written in place.
    if (dir.read("box/file") != "copied" || test::ModeOf(dir / "box" / "file") != 0604) return 6;
    // Neither folder may keep a staging file, whether the write was abandoned, finished or done by
    // a copy.
    if (Names(dir / "box") != std::set<std::string>{"file"} || !Names(dir / "stage").empty()) return 7;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  ::chmod((dir / "box").c_str(), 0755);
}

// A write in flight never shows in the engine's listings.
TEST(AtomicWrite, InFlightTemporariesAreNotListed) {
  lumora::test::TempDir dir;
  dir.write("kept", "k");
  // Declared after dir and therefore destroyed before it, while the folder still exists. It stays
  // uncommitted throughout, which keeps the temporary in place for the checks below.
  TsAtomicWrite out;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(out.Begin(W(dir / "fresh"), 0640, eErr, sErr));
  // The plain directory iterator sees two entries, "kept" and the temporary, since "fresh" itself
  // does not exist yet. The engine's own listing below must return one.
  EXPECT_EQ(Names(dir.path()).size(), 2u);  // the temporary is there
  CVelList<CVelString> names;
  ASSERT_TRUE(TsListDirFiles(W(dir.path()), CVelString(), true, true, false, names, eErr, sErr));
  ASSERT_EQ(names.GetCount(), 1);
  EXPECT_EQ(test::U8(names.GetHead()), "kept");
  EXPECT_LE(TsGetFileName(out.GetTempPath()).GetLength(), 22);
}

TEST(CopyFile, StoppedOrFailedCopyLeavesTheDestinationAsItWas) {
  lumora::test::TempDir dir;
  dir.write("src", std::string(100000, 's'));
  dir.write("dst", "precious old content");
  RecordingProgress stopAtFirst(1);
  int64_t nCopied = 0;
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(TsCopyFile(W(dir / "src"), W(dir / "dst"), true, &stopAtFirst, &nCopied, eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_Stopped);
  EXPECT_EQ(test::U8(sErr), "stopped by the user");
  // The count tells what had been read when the stop came, one block of 32768 out of 100000. It
  // does not mean that any of it reached dst.
  EXPECT_EQ(nCopied, 32768);
  EXPECT_EQ(dir.read("dst"), "precious old content");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"src", "dst"}));

  // Onto itself, through another name for the same file.
  std::filesystem::create_symlink(dir / "src", dir / "alias");
  // Here source and destination are one file, so truncating the destination for writing would wipe
  // out the data still to be read. The call has to refuse and leave all 100000 bytes.
  EXPECT_FALSE(TsCopyFile(W(dir / "src"), W(dir / "alias"), true, nullptr, &nCopied, eErr, sErr));
  EXPECT_EQ(dir.read("src"), std::string(100000, 's'));
  // Without permission to replace.
  EXPECT_FALSE(TsCopyFile(W(dir / "src"), W(dir / "dst"), false, nullptr, &nCopied, eErr, sErr));
  EXPECT_EQ(dir.read("dst"), "precious old content");
  EXPECT_FALSE(TsCopyFile(W(dir / "missing"), W(dir / "dst"), true, nullptr, &nCopied, eErr, sErr));
  // rfind with position 0 matches at the start only, so this compares the beginning of the message
  // and leaves the reason after it open. Most message checks in these tests work this way.
  EXPECT_EQ(test::U8(sErr).rfind("cannot open file " + (dir / "missing").string() + " for read: ", 0), 0u);
}

// The source written in place while it is read (its first part rewritten, its length
// cut, or its length kept and its time set back by a program that restores times): the
// copy is made again from what the file then holds; a file that keeps changing is given
// up after three reads, the destination as it was.
// A private copy by its paths, or (bAt) as the local driver makes it: from the source
// opened beforehand into a name of the destination's folder, opened too.
bool PrivateCopy(bool bAt, const std::filesystem::path& src, const std::filesystem::path& dst, ICopyProgress* pProgress,
                 int64_t* pnCopied, VelTErr& eErr, CVelString& sErr) {
  // The final true marks the destination as private to the caller.
  if (!bAt) return TsCopyFile(W(src), W(dst), true, pProgress, pnCopied, eErr, sErr, true);
  CVelHandle hSrc(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  // O_PATH yields a handle that can serve as the starting point for a name but cannot read the
  // folder. The copy receives that handle with the bare file name, and the full paths besides, as
  // error messages name the source by its path.
  CVelHandle hDir(::open(dst.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return TsCopyFileAt(hSrc.Get(), W(src), hDir.Get(), CVelStringA(dst.filename().c_str()), W(dst), pProgress, pnCopied,
                      eErr, sErr);
}

TEST(CopyFile, ASourceWrittenWhileItIsReadIsReadAgain) {
  lumora::test::TempDir dir;
  class Rewriter : public ICopyProgress {
   public:
    Rewriter(const std::filesystem::path& p, int nTimes, bool bKeeps)
        : path(p), nLeft(nTimes), bKeepsSizeAndTime(bKeeps) {}
    bool cbCopyProgress(bool, int64_t nBytes, VelTErr&, CVelString&) override {
      // Acts only when the running total is one block, so each reading of the source is disturbed
      // once at most, with part of the data already read. nLeft counts the disturbances still to
      // come.
      if (nBytes != 32768 || nLeft == 0) return true;
      --nLeft;
      if (!bKeepsSizeAndTime) {
        // The length differs each time: three rewrites give 40002, 40001 and 40000 bytes. All are
        // longer than one block, so the next reading reports 32768 again and can be disturbed in
        // turn.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(40000 + nLeft, 'w');
        return true;
      }
      // Size and times are taken before the write, because the write itself moves the modification
      // time.
      struct stat st {};
      ::stat(path.c_str(), &st);
      // Opening for both input and output keeps the file's length. The letter changes with nLeft,
      // y, x, then w over three rewrites, so each rewrite really alters the content. The stream is
      // a temporary object that closes at the end of this statement, which gets the data out
      // before the times are set back.
      std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << std::string(st.st_size, "wxy"[nLeft % 3]);
      // After this, size and modification time look as they did before the write. The system's
      // change time cannot be set this way, so it still moves.
      const timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
      return true;
    }
    void cbFsLog(int, const CVelString&) override {}
    std::filesystem::path path;
    int nLeft;
    bool bKeepsSizeAndTime;
  };
  struct Case {
    int nWrites;
    bool bCopied;
  } const cases[] = {{1, true}, {2, true}, {3, false}};
  // Replaced by its paths, private by its paths, private from an open source.
  for (const int nWay : {0, 1, 2})
    for (const bool bKeeps : {false, true}) {
      const bool bPrivate = nWay > 0;
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nWrites) +
                     (nWay == 0   ? " replaced"
                      : nWay == 1 ? " private"
                                  : " open source") +
                     (bKeeps ? ", size and time kept" : ""));
        // Both files are made anew for each case, since the one before may have rewritten src and
        // have replaced or removed dst.
        dir.write("src", std::string(100000, 's'));
        dir.write("dst", "precious old content");
        Rewriter rewriter(dir / "src", c.nWrites, bKeeps);
        int64_t nCopied = 0;
        VelTErr eErr;
        CVelString sErr;
        const bool ok = bPrivate ? PrivateCopy(nWay == 2, dir / "src", dir / "dst", &rewriter, &nCopied, eErr, sErr)
                                 : TsCopyFile(W(dir / "src"), W(dir / "dst"), true, &rewriter, &nCopied, eErr, sErr);
        ASSERT_EQ(ok, c.bCopied) << test::U8(sErr);
        if (c.bCopied) {
          EXPECT_TRUE(dir.read("dst") == dir.read("src"));
          // Only the reading that succeeded counts. After one shortening rewrite this is 40000,
          // with nothing added for the 32768 bytes read before it.
          EXPECT_EQ(nCopied, static_cast<int64_t>(dir.read("src").size()));
        } else {
          EXPECT_EQ(test::U8(sErr),
                    "file " + (dir / "src").string() + " changed while it was read, 3 times: not copied");
          if (!bPrivate) EXPECT_EQ(dir.read("dst"), "precious old content");
          // A replaced destination survives a failed copy, but a private one is removed, and with
          // it the old content that stood under that name.
          const std::set<std::string> left =
              bPrivate ? std::set<std::string>{"src"} : std::set<std::string>{"src", "dst"};
          EXPECT_EQ(Names(dir.path()), left);
        }
      }
    }
}

// A destination the caller keeps private (its own temporary) is written directly; what
// stood there before is replaced, never written through, and a failed copy leaves nothing.
TEST(CopyFile, PrivateDestinationIsWrittenDirectlyAndNeverThroughAnotherName) {
  struct Case {
    const char* name;
    // The leftover of 200000 bytes would keep its tail if the 70000 new bytes were written over it
    // without a cut. The two links would carry the new bytes into victim if tmp were opened as it
    // stands, so victim is read back after each case.
    std::function<void(lumora::test::TempDir&)> setUp;
  } const cases[] = {
      {"nothing there", [](auto&) {}},
      {"a longer leftover", [](auto& d) { d.write("tmp", std::string(200000, 'x')); }},
      {"a link to another file", [](auto& d) { std::filesystem::create_symlink(d / "victim", d / "tmp"); }},
      {"another name of another file", [](auto& d) { std::filesystem::create_hard_link(d / "victim", d / "tmp"); }},
  };
  for (const bool bAt : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(bAt ? "from an open source into an open folder" : "by paths");
      lumora::test::TempDir dir;
      const std::string data(70000, 'd');
      dir.write("src", data);
      ::chmod((dir / "src").c_str(), 0640);
      struct timeval tv[2] = {{1500000000, 0}, {1500000000, 0}};
      ::utimes((dir / "src").c_str(), tv);
      dir.write("victim", "victim");
      c.setUp(dir);
      RecordingProgress progress;
      int64_t nCopied = -1;
      VelTErr eErr;
      CVelString sErr;
      ASSERT_TRUE(PrivateCopy(bAt, dir / "src", dir / "tmp", &progress, &nCopied, eErr, sErr)) << c.name;
      EXPECT_EQ(dir.read("tmp"), data) << c.name;
      EXPECT_EQ(nCopied, 70000) << c.name;
      EXPECT_EQ(progress.calls, (std::vector<int64_t>{32768, 65536, 70000})) << c.name;
      EXPECT_EQ(test::ModeOf(dir / "tmp"), 0640u) << c.name;
      CTime tMod;
      ASSERT_TRUE(TsGetFileModTime(W(dir / "tmp"), tMod, eErr, sErr));
      EXPECT_EQ(tMod.GetTime(), 1500000000) << c.name;
      EXPECT_EQ(dir.read("victim"), "victim") << c.name;
      EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"src", "tmp", "victim"})) << c.name;
    }

  lumora::test::TempDir dir;
  dir.write("src", std::string(100000, 's'));
  int64_t nCopied = 0;
  VelTErr eErr;
  CVelString sErr;
  for (const bool bAt : {false, true}) {
    RecordingProgress stopAtFirst(1);
    // The copy stops after its first block, when the destination may already hold part of the
    // data. The name must be gone afterwards, and both ways of copying have to clean up alike.
    EXPECT_FALSE(PrivateCopy(bAt, dir / "src", dir / "tmp", &stopAtFirst, &nCopied, eErr, sErr));
    EXPECT_EQ(eErr, VelTErr_Stopped);
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"src"}));  // no half file left
  }
}

// A private copy ends with its source's bits, those the file-creation mask would take away
// included, and read-only ones too.
TEST(AtomicWrite, PrivateCopyKeepsTheSourceBits) {
  // This mask takes away the group's write bit and everything for others, so 0666 would come out
  // as 0640 and 0777 as 0750 unless the mode is set after creation. Modes without an owner write
  // bit, such as 0400, must not stop the copy from writing its data.
  const mode_t oldMask = ::umask(027);
  for (mode_t mode : {0640, 0644, 0666, 0400, 0777, 0000}) {
    lumora::test::TempDir dir;
    dir.write("src", "data");
    ::chmod((dir / "src").c_str(), mode);
    int64_t nCopied = 0;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(TsCopyFile(W(dir / "src"), W(dir / "tmp"), true, nullptr, &nCopied, eErr, sErr, true))
        << test::U8(sErr);
    EXPECT_EQ(test::ModeOf(dir / "tmp"), mode) << std::oct << mode;
    EXPECT_EQ(nCopied, 4);
  }
  ::umask(oldMask);
}

// Holes of a sparse source stay holes, in the middle and at the end, either way of writing.
TEST(CopyFile, SparseSourceKeepsItsHoles) {
  lumora::test::TempDir dir;
  // 8 MiB. The writes below put 4 bytes at the start and 6 bytes at 4 MiB, and ftruncate extends
  // the file to its full size, which leaves one hole between the two pieces of data and another at
  // the end.
  const off_t kSize = 8 << 20;
  {
    int fd = ::open((dir / "src").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "middle", 6, 4 << 20), 6);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
  }
  struct stat st;
  ASSERT_EQ(::stat((dir / "src").c_str(), &st), 0);
  // st_blocks counts units of 512 bytes whatever the block size of the file system. If the source
  // already takes up its full size on disk, there are no holes to preserve.
  if (st.st_blocks * 512 >= kSize) GTEST_SKIP() << "this file system keeps no holes";
  for (bool bPrivate : {false, true}) {
    int64_t nCopied = 0;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(TsCopyFile(W(dir / "src"), W(dir / "dst"), true, nullptr, &nCopied, eErr, sErr, bPrivate));
    // Holes count as copied bytes, so the total is the full 8 MiB even though ten bytes of data
    // were written to the source.
    EXPECT_EQ(nCopied, kSize);
    EXPECT_EQ(dir.read("dst"), dir.read("src"));
    ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
    // Equal content alone would not show a lost hole, since holes read as zeros. The space taken
    // must stay below 2 MiB, and the file has just two small pieces of data to store.
    EXPECT_LT(st.st_blocks * 512, kSize / 4) << bPrivate;
  }
}

TEST(AtomicWrite, FailureMidWriteKeepsTheOldFile) {
  lumora::test::TempDir dir;
  dir.write("state", "old state");
  ::chmod((dir / "state").c_str(), 0604);
  // The system refuses to grow any file past 4 KiB, so the write fails half way.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // By default this signal ends the process when a write passes the limit. Once it is ignored, the
  // write fails with an error that the engine can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. Keeping the hard limit lets the old value be restored without
  // special rights.
  struct rlimit lim = {4096, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  VelTErr eErr;
  CVelString sErr;
  // The result is kept and checked only after the limit and the handler are restored, so that the
  // checks and the writes that follow do not run under the 4 KiB limit.
  bool bOk = TsWriteFileFromString(W(dir / "state"), CVelStringA(std::string(100000, 'n').c_str()), eErr, sErr);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(bOk);
  EXPECT_EQ(dir.read("state"), "old state");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"state"});

  ASSERT_TRUE(TsWriteFileFromString(W(dir / "state"), CVelStringA("new state"), eErr, sErr)) << test::U8(sErr);
  EXPECT_EQ(dir.read("state"), "new state");
  EXPECT_EQ(test::ModeOf(dir / "state"), 0604u);  // the old file's permission stays
  // There is no old file to take a mode from, so the new one gets 0640, unlike "state", which kept
  // its 0604.
  ASSERT_TRUE(TsWriteFileFromString(W(dir / "fresh"), CVelStringA("x"), eErr, sErr));
  EXPECT_EQ(test::ModeOf(dir / "fresh"), 0640u);
}

// Deferred commits leave every target as it was until Flush, then put each in place and
// tell its outcome; a target that can no longer be reached fails alone, and no temporary
// stays behind.
TEST(AtomicWrite, DeferredCommitsReplaceTheirTargetsOnlyAtFlush) {
  lumora::test::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "gone");
  dir.write("a/state", "old a");
  ::chmod((dir / "a" / "state").c_str(), 0604);
  // Lives outside the scope of the commits because their callbacks write into it during Flush.
  std::map<std::string, std::string> outcomes;
  {
    TsDeferredCommits commits;
    for (const char* szName : {"a/state", "gone/state", "a/fresh"}) {
      // Each writer is gone at the end of its turn. Its temporary has to outlive it, because
      // CommitInto hands the rest of the work to commits.
      TsAtomicWrite out;
      VelTErr eErr;
      CVelString sErr;
      ASSERT_TRUE(out.Begin(W(dir / szName), 0640, eErr, sErr)) << test::U8(sErr);
      const std::string text = std::string("new ") + szName;
      ASSERT_EQ(::write(out.Handle().Get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
      // The callback runs at Flush, after this loop has ended, so it holds its own copy of szName.
      // The string literals it points to last for the whole program.
      ASSERT_TRUE(out.CommitInto(
          commits,
          [&outcomes, szName](bool bOk, const CVelString& sWhy) { outcomes[szName] = bOk ? "ok" : test::U8(sWhy); },
          eErr, sErr))
          << test::U8(sErr);
    }
    EXPECT_EQ(commits.Pending(), 3u);
    EXPECT_EQ(dir.read("a/state"), "old a");
    EXPECT_FALSE(std::filesystem::exists(dir / "a" / "fresh"));
    EXPECT_TRUE(outcomes.empty());
    // Takes away the target's folder together with the temporary waiting in it, so this one commit
    // can no longer succeed.
    std::filesystem::remove_all(dir / "gone");
    CVelString sFlushErr;
    // Still true although gone/state cannot be replaced: a failure of a single target is reported
    // through that target's own callback, and the other two go through.
    EXPECT_TRUE(commits.Flush(&sFlushErr)) << test::U8(sFlushErr);
    EXPECT_EQ(commits.Pending(), 0u);
  }
  EXPECT_EQ(dir.read("a/state"), "new a/state");
  EXPECT_EQ(test::ModeOf(dir / "a" / "state"), 0604u);
  EXPECT_EQ(dir.read("a/fresh"), "new a/fresh");
  EXPECT_EQ(Names(dir / "a"), (std::set<std::string>{"fresh", "state"}));
  EXPECT_EQ(outcomes["a/state"], "ok");
  EXPECT_EQ(outcomes["a/fresh"], "ok");
  EXPECT_EQ(outcomes["gone/state"].rfind("cannot replace file ", 0), 0u) << outcomes["gone/state"];
}

// Writes handed over from a batch (the files a run copied) join the commits' first sync:
// when it fails, no target is replaced, every commit hears why and the caller learns that
// the handed-over writes are not durable either. A batch whose writes were released has
// nothing left to sync.
TEST(AtomicWrite, DeferredCommitsWaitForEarlierWrites) {
  lumora::test::TempDir dir;
  dir.write("state", "old");
  VelTErr eErr;
  CVelString sErr;
  TsFolderSyncBatch::CUnsynced earlier;
  {
    TsFolderSyncBatch batch;
    ASSERT_TRUE(TsWriteFileFromString(W(dir / "copied"), CVelStringA("x"), eErr, sErr)) << test::U8(sErr);
    // Release hands the waiting syncs to the caller and leaves the batch empty, so nothing is
    // synced when the batch goes out of scope.
    earlier = batch.Release();
    EXPECT_EQ(batch.Pending(), 0u);
  }
  EXPECT_EQ(earlier.folders.size(), 1u);
  ASSERT_EQ(earlier.fileSystems.size(), 1u);
  struct Case {
    const char* szName;
    bool bSyncable;
  };
  for (const Case& c : {Case{"syncable", true}, Case{"unsyncable", false}}) {
    SCOPED_TRACE(c.szName);
    // A copy for each case, because SyncFirst takes its argument by move and earlier is needed
    // again.
    TsFolderSyncBatch::CUnsynced handed = earlier;
    // Adds a second file system entry whose path does not exist, so the sync before the commits
    // cannot succeed.
    if (!c.bSyncable) handed.fileSystems[~uint64_t{0}] = (dir / "gone").string();
    TsDeferredCommits commits;
    commits.SyncFirst(std::move(handed));
    TsAtomicWrite out;
    ASSERT_TRUE(out.Begin(W(dir / "state"), 0640, eErr, sErr)) << test::U8(sErr);
    ASSERT_EQ(::write(out.Handle().Get(), "new", 3), 3);
    std::string outcome;
    ASSERT_TRUE(out.CommitInto(
        commits, [&](bool bOk, const CVelString& sWhy) { outcome = bOk ? "ok" : test::U8(sWhy); }, eErr, sErr));
    CVelString sFlushErr;
    // Starts as true so that the syncable case shows Flush clearing it. The last part of this test
    // starts from false to show it being set.
    bool bEarlierFailed = true;
    EXPECT_EQ(commits.Flush(&sFlushErr, &bEarlierFailed), c.bSyncable);
    EXPECT_EQ(bEarlierFailed, !c.bSyncable);
    if (c.bSyncable) {
      EXPECT_EQ(outcome, "ok");
      EXPECT_EQ(dir.read("state"), "new");
    } else {
      EXPECT_EQ(outcome.rfind("cannot write files to the disk of ", 0), 0u) << outcome;
      // A failed first sync concerns every commit, so the caller and the commit's own callback get
      // the same text. Here Flush does return false, unlike when one target alone fails.
      EXPECT_EQ(test::U8(sFlushErr), outcome);
      EXPECT_EQ(dir.read("state"), "old");
    }
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"copied", "state"}));
    dir.write("state", "old");
  }
  // Only earlier writes, no commit: they are still synced.
  TsDeferredCommits alone;
  TsFolderSyncBatch::CUnsynced unsyncable;
  unsyncable.fileSystems[~uint64_t{0}] = (dir / "gone").string();
  alone.SyncFirst(std::move(unsyncable));
  bool bEarlierFailed = false;
  // The error text is optional, and the failure must be reported even though there is no commit
  // whose callback could tell of it.
  EXPECT_FALSE(alone.Flush(nullptr, &bEarlierFailed));
  EXPECT_TRUE(bEarlierFailed);
}

TEST(AtomicWrite, ProcessDyingMidWriteLeavesTheOldFile) {
  lumora::test::TempDir dir;
  dir.write("state", "old state");
  // The child leaves through _exit, which runs no destructors. Otherwise TsAtomicWrite would tidy
  // up its unfinished write and TempDir could remove the folder that the parent still needs.
  pid_t pid = ::fork();
  if (pid == 0) {
    TsAtomicWrite out;
    VelTErr eErr;
    CVelString sErr;
    if (!out.Begin(W(dir / "state"), 0640, eErr, sErr)) ::_exit(2);
    ::write(out.Handle().Get(), "half of the new", 15);
    ::_exit(0);  // no commit: as if the power went
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Status 2 would mean that Begin had failed in the child, and the checks below would then prove
  // nothing about a write cut short.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.read("state"), "old state");
  // What the dead process left is recognisably the engine's, never a user's file.
  for (const auto& name : Names(dir.path()))
    if (name != "state") {
      EXPECT_TRUE(TsIsEngineTempName(W(name))) << name;
    }
}

TEST(TempNames, UniqueUnguessableAndRecognised) {
  lumora::test::TempDir dir;
  const auto folder = dir / "tmp" / "deeper";
  VelTErr eErr;
  CVelString sErr;
  CVelString a, b;
  // The first path ends in a slash and the second does not, and neither tmp nor deeper exists yet.
  // The folder is created on the way, but the path returned is just a fresh name under it: nothing
  // exists there until the caller creates it.
  ASSERT_TRUE(TsCreateTempFolder(W(folder.string() + "/"), nullptr, a, eErr, sErr));
  ASSERT_TRUE(TsCreateTempFolder(W(folder), nullptr, b, eErr, sErr));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(test::U8(a)));
  EXPECT_NE(test::U8(a), test::U8(b));
  // The prefix holds exactly one slash after the folder, so the slash at the end of the given path
  // was not doubled.
  EXPECT_EQ(test::U8(a).rfind(folder.string() + "/tstm_", 0), 0u);
  EXPECT_TRUE(TsIsEngineTempName(TsGetFileName(a)));
  // Near misses that a user's file could have: the right prefix with too little after it, the
  // prefix in the wrong place, or a long tail ending in g, which is no hexadecimal digit. Taking
  // one of them for a temporary would hide a user's file from listings.
  for (const char16_t* name : {u"tstm_1", u"notes.txt", u"x_12-abc", u".x.tstm-123", u"report_2-0123456789abcdeg"})
    EXPECT_FALSE(TsIsEngineTempName(CVelString(name))) << test::U8(CVelString(name));

  CVelString sTemp;
  TsGetTempFolder(CVelString(u"/x/tmp/"), sTemp);
  EXPECT_EQ(test::U8(sTemp), "/x/tmp");
}

TEST(FolderOps, CreatePathDeleteMoveAndErrors) {
  lumora::test::TempDir dir;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(TsCreateFolderPath(W(dir / "a" / "b" / "c"), false, eErr, sErr)) << test::U8(sErr);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
  // Creating a path accepts folders that are already there, while TsMkDir further down treats an
  // existing folder as an error.
  EXPECT_TRUE(TsCreateFolderPath(W(dir / "a" / "b"), false, eErr, sErr));  // exists already
  ASSERT_TRUE(TsCreateFolderPath(W((dir / "t" / "u").string() + "/"), false, eErr, sErr));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "t" / "u"));
  dir.write("a/file", "x");
  EXPECT_FALSE(TsCreateFolderPath(W(dir / "a" / "file" / "c"), false, eErr, sErr));
  EXPECT_EQ(test::U8(sErr).rfind("Cannot create folder because its place is taken by a file with the same name: ", 0),
            0u)
      << test::U8(sErr);

  EXPECT_FALSE(TsMkDir(W(dir / "a"), eErr, sErr));
  EXPECT_EQ(test::U8(sErr).rfind("cannot make folder ", 0), 0u);
  // A new folder gets 0777 less the bits of the process's mask, for example 0755 under a mask of
  // 022.
  EXPECT_EQ(test::ModeOf(dir / "t") & 0777, 0777u & ~static_cast<mode_t>(TsGetUmask()));
  EXPECT_FALSE(TsDeleteFolder(W(dir / "a"), eErr, sErr));  // not empty
  ASSERT_TRUE(TsMoveFile(W(dir / "a" / "file"), W(dir / "moved"), eErr, sErr));
  EXPECT_EQ(dir.read("moved"), "x");
  EXPECT_FALSE(TsMoveFile(W(dir / "a" / "file"), W(dir / "moved2"), eErr, sErr));
  EXPECT_EQ(test::U8(sErr).rfind("cannot move file: ", 0), 0u);
  ASSERT_TRUE(TsDeleteFile(W(dir / "moved"), eErr, sErr));
  EXPECT_FALSE(TsDeleteFile(W(dir / "moved"), eErr, sErr));
  // This variant takes no error arguments. The file is already gone, so the call has to get along
  // with a missing file.
  TsDeleteFileDontCare(W(dir / "moved"));
}

TEST(FolderOps, TreeDeleteNeverLeavesItsRoot) {
  lumora::test::TempDir dir;
  dir.write("outside/keep.txt", "keep");
  dir.write("root/a/b/c.txt", "c");
  dir.write("root/top.txt", "t");
  // Both links lie inside the tree and lead out of it. The delete must remove the links
  // themselves; descending through this one would delete keep.txt.
  std::filesystem::create_directory_symlink(dir / "outside", dir / "root" / "a" / "link-to-outside");
  std::filesystem::create_symlink(dir / "outside" / "keep.txt", dir / "root" / "file-link");
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(TsDeleteFolderTree(W(dir / "root"), nullptr, eErr, sErr)) << test::U8(sErr);
  EXPECT_FALSE(std::filesystem::exists(dir / "root"));
  EXPECT_EQ(dir.read("outside/keep.txt"), "keep");

  // A root that is itself a link is refused, not followed.
  std::filesystem::create_directory_symlink(dir / "outside", dir / "rootlink");
  EXPECT_FALSE(TsDeleteFolderTree(W(dir / "rootlink"), nullptr, eErr, sErr));
  EXPECT_EQ(dir.read("outside/keep.txt"), "keep");
  EXPECT_FALSE(TsDeleteFolderTree(CVelString(u"/"), nullptr, eErr, sErr));
  EXPECT_FALSE(TsDeleteFolderTree(CVelString(), nullptr, eErr, sErr));

  // A stop request ends it early.
  dir.write("stopme/x", "1");
  dir.write("stopme/y", "2");
  RecordingProgress progress;
  // The stop is requested before the delete starts, so it must be noticed without waiting for
  // progress, and the error code must tell it from a real failure.
  progress.RequestStop(CVelString(u"test"));
  EXPECT_FALSE(TsDeleteFolderTree(W(dir / "stopme"), &progress, eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_Stopped);
  EXPECT_TRUE(std::filesystem::exists(dir / "stopme"));
}

// Every name and content below the test folder, to show that nothing changed.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> all;
  // By default this iterator does not descend into links to folders, so the snapshot stays within
  // root.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // Folders are recorded as well, under a fixed marker, so that an empty folder created by
    // mistake changes the snapshot.
    std::string sContent = "<folder>";
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      sContent.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    all[std::filesystem::relative(e.path(), root).string()] = sContent;
  }
  return all;
}

// "dt/a/.." is dt itself and "dt/." is dt: an operation given such a path, or one cut
// short by a zero character, is refused before it touches anything.
TEST(FolderOps, DotComponentsAndZerosAreRefused) {
  lumora::test::TempDir dir;
  dir.write("dt/keep.txt", "keep");
  dir.write("dt/a/inner.txt", "inner");
  const std::string dt = (dir / "dt").string();
  // The length 3 keeps the zero that begins the literal. A system call would stop reading at that
  // zero and act on keep.txt, so the whole path has to be checked beforehand.
  const CVelString withZero = W(dt + "/keep.txt") + CVelString(u"\0/x", 3);
  struct Case {
    const char* name;
    std::function<bool(VelTErr&, CVelString&)> op;
  } const cases[] = {
      {"tree a/..", [&](auto& e, auto& s) { return TsDeleteFolderTree(W(dt + "/a/.."), nullptr, e, s); }},
      {"tree /.", [&](auto& e, auto& s) { return TsDeleteFolderTree(W(dt + "/."), nullptr, e, s); }},
      {"tree ../dt", [&](auto& e, auto& s) { return TsDeleteFolderTree(W(dt + "/a/../../dt"), nullptr, e, s); }},
      {"file a/../", [&](auto& e, auto& s) { return TsDeleteFile(W(dt + "/a/../keep.txt"), e, s); }},
      {"file zero", [&](auto& e, auto& s) { return TsDeleteFile(withZero, e, s); }},
      {"folder a/..", [&](auto& e, auto& s) { return TsDeleteFolder(W(dt + "/a/../a"), e, s); }},
      {"move to ..", [&](auto& e, auto& s) { return TsMoveFile(W(dt + "/keep.txt"), W(dt + "/a/../moved"), e, s); }},
      {"move from ..", [&](auto& e, auto& s) { return TsMoveFile(W(dt + "/a/../keep.txt"), W(dt + "/m"), e, s); }},
      {"copy to ..",
       [&](auto& e, auto& s) {
         return TsCopyFile(W(dt + "/keep.txt"), W(dt + "/a/../c"), true, nullptr, nullptr, e, s);
       }},
      {"mkdir ..", [&](auto& e, auto& s) { return TsMkDir(W(dt + "/a/../new"), e, s); }},
      {"mkdir -p .", [&](auto& e, auto& s) { return TsCreateFolderPath(W(dt + "/./new/x"), false, e, s); }},
      {"write ..",
       [&](auto& e, auto& s) { return TsWriteFileFromString(W(dt + "/a/../keep.txt"), CVelStringA("lost"), e, s); }},
      {"write zero", [&](auto& e, auto& s) { return TsWriteFileFromString(withZero, CVelStringA("lost"), e, s); }},
      {"open for write ..",
       [&](auto& e, auto& s) {
         CVelHandle h;
         return TsOpenLocalFileForWrite(W(dt + "/a/../keep.txt"), h, false, kTsShareAll, e, s);
       }},
  };
  // Taken once for all cases: each operation must leave the tree exactly like this, so the order
  // of the cases does not matter.
  const auto before = Snapshot(dir.path());
  for (const auto& c : cases) {
    // Reset for each case, so that the code expected below must come from this operation and not
    // from the one before.
    VelTErr eErr = VelTErr_None;
    CVelString sErr;
    EXPECT_FALSE(c.op(eErr, sErr)) << c.name;
    EXPECT_EQ(eErr, VelTErr_General) << c.name;
    EXPECT_EQ(test::U8(sErr).rfind("bad path ", 0), 0u) << c.name << ": " << test::U8(sErr);
    EXPECT_EQ(Snapshot(dir.path()), before) << c.name;
  }
}

// A listed name reopens: names are kept as stored (the system compares bytes), with
// bytes that are not UTF-8 escaped reversibly; only matching uses the composed form.
TEST(FolderOps, ListedNamesReopenAsStored) {
  lumora::test::TempDir dir;
  const std::string stored[] = {
      "cafe\xcc\x81",        // decomposed
      "caf\xc3\xa9",         // composed: another file on this system
      "bad\xff\xfe name",    // not UTF-8
      "cut\xe2\x82",         // a sequence cut short
      "\xc3(\xed\xa0\x80)",  // a broken pair and an encoded surrogate
      "plain.txt",
  };
  // Each file contains its own name, so opening the wrong one of two similar spellings shows up in
  // the content.
  for (const auto& name : stored) dir.write(name, "content of " + name);
  CVelList<TsDirEntry> entries;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(TsListDirEntries(W(dir.path()), CVelString(), true, false, entries, eErr, sErr)) << test::U8(sErr);
  ASSERT_EQ(entries.GetCount(), static_cast<int>(std::size(stored)));
  std::set<std::string> seen;
  for (auto pos = entries.GetHeadPosition(); pos;) {
    const TsDirEntry& e = entries.GetNext(pos);
    // The path is built from the listed name alone, without going back to the stored bytes, just
    // as a caller of the listing would do it.
    const CVelString sPath = W(dir.path()) + u"/" + e.sName;
    const std::string native = test::A(TsToNativePath(e.sName));
    seen.insert(native);
    EXPECT_TRUE(TsPathExists(sPath)) << native;
    EXPECT_EQ(TsGetFileAttributes(sPath), static_cast<uint32_t>(VelAttr_Normal)) << native;
    CVelStringA content;
    ASSERT_TRUE(TsReadFileIntoString(sPath, 100, content, eErr, sErr)) << test::U8(sErr);
    EXPECT_EQ(test::A(content), "content of " + native);
    // The entries were all gathered before the loop, so deleting files here does not disturb the
    // walk. An empty folder at the end shows that every listed name led back to its own file.
    EXPECT_TRUE(TsDeleteFile(sPath, eErr, sErr)) << test::U8(sErr);
  }
  EXPECT_EQ(seen, std::set<std::string>(std::begin(stored), std::end(stored)));
  EXPECT_TRUE(Names(dir.path()).empty());

  // Across sides the two spellings of one name are one name.
  EXPECT_EQ(TsComposeName(TsFromNativePath("cafe\xcc\x81")), TsComposeName(TsFromNativePath("caf\xc3\xa9")));
  // The decomposed form, e followed by a combining accent, becomes the single character u00e9 when
  // composed.
  EXPECT_EQ(TsComposeName(TsFromNativePath("cafe\xcc\x81")), CVelString(u"caf\u00e9"));
  EXPECT_TRUE(TsMatchFileMask(TsFromNativePath("cafe\xcc\x81.txt"), CVelString(u"caf\u00e9.*")));
  dir.write("cafe\xcc\x81.txt", "x");
  CVelList<CVelString> names;
  // The mask is composed and the name on disk is decomposed, yet they match. The name returned
  // still has the stored bytes, since the composed form would name a different file.
  ASSERT_TRUE(TsListDirFiles(W(dir.path()), CVelString(u"caf\u00e9*"), true, false, false, names, eErr, sErr));
  ASSERT_EQ(names.GetCount(), 1);
  EXPECT_EQ(test::A(TsToNativePath(names.GetHead())), "cafe\xcc\x81.txt");
}

TEST(FolderOps, ListingByKindAndMask) {
  lumora::test::TempDir dir;
  dir.write("a.log", "");
  dir.write(".hidden.log", "");
  dir.write("b.txt", "");
  std::filesystem::create_directory(dir / "sub.log");
  std::filesystem::create_symlink(dir / "a.log", dir / "link.log");
  struct Case {
    const char16_t* mask;
    bool files, folders;
    // The empty mask lists hidden files too, but *.log does not match .hidden.log. The link
    // appears in none of the results, although its name fits the mask and it leads to a file.
    std::set<std::string> names;
  } const cases[] = {
      {u"", true, false, {"a.log", ".hidden.log", "b.txt"}},
      {u"*.log", true, false, {"a.log"}},
      {u"*.log", true, true, {"a.log", "sub.log"}},
      {u"", false, true, {"sub.log"}},
  };
  for (const auto& c : cases) {
    CVelList<CVelString> names;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(TsListDirFiles(W(dir.path()), CVelString(c.mask), c.files, c.folders, false, names, eErr, sErr));
    std::set<std::string> got;
    for (VelPosition pos = names.GetHeadPosition(); pos;) got.insert(test::U8(names.GetNext(pos)));
    EXPECT_EQ(got, c.names);
  }
  CVelList<CVelString> names;
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(TsListDirFiles(W(dir / "none"), CVelString(), true, true, false, names, eErr, sErr));
  EXPECT_EQ(test::U8(sErr).rfind("cannot list folder ", 0), 0u);
}

TEST(WholeFiles, ReadIntoStringCutsAtTheLimit) {
  lumora::test::TempDir dir;
  dir.write("512", std::string(512, 'q'));
  VelTErr eErr;
  CVelString sErr;
  CVelStringA content;
  ASSERT_TRUE(TsReadFileIntoString(W(dir / "512"), 512, content, eErr, sErr));
  EXPECT_EQ(content.GetLength(), 512);
  // 601 bytes in two letters: a cut at 512 leaves the h part alone. Reaching the limit counts as
  // success, so a caller cannot tell a cut text from a complete one by the result.
  dir.write("601", std::string(512, 'h') + std::string(89, 't'));
  ASSERT_TRUE(TsReadFileIntoString(W(dir / "601"), 512, content, eErr, sErr));
  EXPECT_EQ(test::A(content), std::string(512, 'h'));
  // A limit of 0 succeeds as well and must clear the 512 characters left in content by the
  // previous read.
  ASSERT_TRUE(TsReadFileIntoString(W(dir / "601"), 0, content, eErr, sErr));
  EXPECT_EQ(content.GetLength(), 0);
  EXPECT_FALSE(TsReadFileIntoString(W(dir / "none"), 512, content, eErr, sErr));
  EXPECT_EQ(test::U8(sErr).rfind("cannot open file to read: ", 0), 0u);
  // Larger than the first buffer: the text is whole across its growth, and cut at a bound
  // that falls between two growths; a file whose size reads as 0 is read whole too.
  std::string big(300000, 'a');
  // 7 and 26 have no common factor, so the letters run through the whole alphabet before they
  // repeat. A piece lost or doubled while the buffer grows then shifts the text, unless its length
  // is a multiple of 26.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i * 7 % 26);
  dir.write("big", big);
  ASSERT_TRUE(TsReadFileIntoString(W(dir / "big"), 16 << 20, content, eErr, sErr));
  EXPECT_EQ(test::A(content), big);
  ASSERT_TRUE(TsReadFileIntoString(W(dir / "big"), 200001, content, eErr, sErr));
  EXPECT_EQ(test::A(content), big.substr(0, 200001));
  // The system makes up this file while it is read and reports its size as 0, so a reader that
  // trusted the size would return nothing.
  ASSERT_TRUE(TsReadFileIntoString(u"/proc/self/mountinfo", 16 << 20, content, eErr, sErr));
  EXPECT_NE(test::A(content).find(" / "), std::string::npos);
}

TEST(Process, ExecutablePath) {
  CVelString sPath;
  ASSERT_TRUE(VelGetExePath(sPath));
  // Ties the test to the name of the program it is built into; renaming that program means
  // changing this string.
  EXPECT_EQ(test::U8(TsGetFileName(sPath)), "engine_io_tests");
}

// Within a batch, the folder syncs of many replaced files wait for the batch's end and
// are done once per folder; the files themselves are complete at once.
TEST(AtomicWrite, FolderSyncsGatherInABatch) {
  lumora::test::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  VelTErr eErr;
  CVelString sErr;
  {
    TsFolderSyncBatch batch;
    for (const char* name : {"a/1", "a/2", "a/3", "b/1"})
      ASSERT_TRUE(TsWriteFileFromString(W(dir / name), CVelStringA("x"), eErr, sErr)) << test::U8(sErr);
    EXPECT_EQ(dir.read("a/2"), "x");
    // Four files were written but in two folders, a and b, and each folder waits once.
    EXPECT_EQ(batch.Pending(), 2u);
    {
      TsFolderSyncBatch inner;
      // The argument is a file path whose folder is to be synced, here the test folder itself; "c"
      // does not have to exist. The innermost batch takes the sync, so the outer count stays at 2.
      TsSyncFolderOf(W(dir / "c"));
      EXPECT_EQ(inner.Pending(), 1u);
      EXPECT_EQ(batch.Pending(), 2u);
    }
    EXPECT_TRUE(batch.Flush());
    EXPECT_EQ(batch.Pending(), 0u);
    // A flushed batch goes on gathering, and a folder it has already synced is taken up again when
    // it is named anew.
    TsSyncFolderOf(W(dir / "a" / "4"));
    EXPECT_EQ(batch.Pending(), 1u);
  }
  // Without a batch the sync is done at once: nothing is kept for later.
  ASSERT_TRUE(TsWriteFileFromString(W(dir / "a" / "1"), CVelStringA("y"), eErr, sErr));
  EXPECT_EQ(dir.read("a/1"), "y");
}

}  // namespace
}  // namespace ts
