/*
 * Drives the local-disk driver on real temporary folders, first through the conformance suite it
 * shares with three other drivers and then through tests of what is its own: paths, links,
 * permissions, mounts and listings. The tests build files with plain system calls, ask the driver
 * about them, and check its answer, its error kind and text, and often the disk itself. State is
 * passed on through the fixture's driver and its two error fields, which keep what the last call
 * left there. Some tests fork, because the code under test might block, needs a dead process id,
 * or has to change its mount namespace.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "DriverTargets.h"
#include "FsConformance.h"
#include "FsTestUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/IoTestUtil.h"
#include "engine/io/TsAtomicWrite.h"
#include "engine/io/TsPath.h"
#include "engine/io/VelCrypt.h"

namespace ts::test {
namespace {

// Owns the folders until the process ends, so that the TempFolder behind a driver from MakeLocal
// outlives that driver. A caller gets just the driver and has nowhere to keep the folder itself.
std::vector<std::unique_ptr<TempFolder>>& Roots() {
  static std::vector<std::unique_ptr<TempFolder>> roots;
  return roots;
}

// The new folder is pushed first and then read back with back(), so two drivers made in one run
// have two different roots.
std::unique_ptr<TsFileSys> MakeLocal() {
  Roots().push_back(std::make_unique<TempFolder>());
  return ConnectLocal(Roots().back()->path);
}

// The last argument turns the target's name into the test's suffix, so a failure reads "local" or
// "s3" and not a bare index. GoogleTest wants these suffixes unique and free of characters such as
// a dash.
INSTANTIATE_TEST_SUITE_P(Drivers, FsConformance,
                         ::testing::Values(FsTarget{"local", MakeLocal}, FsTarget{"peer", MakePeerOnFreshRoot},
                                           FsTarget{"cloud", MakeOrvaneOnFreshRoot},
                                           FsTarget{"s3", MakeS3OnFreshRoot, true}),
                         [](const auto& info) { return info.param.name; });

// GoogleTest builds a new fixture for each test, so a test starts with a fresh folder and a fresh
// connection and can use fixed names such as "f" or "in" without meeting another test's files.
class LocalDriver : public ::testing::Test {
 protected:
  void SetUp() override { fs = ConnectLocal(dir.path); }
  CVelString Full(const char* rel) { return Wide((dir.path / rel).string()); }
  // Declared before fs on purpose: members are destroyed in reverse order, so the driver goes
  // first and its folder after it.
  TempFolder dir;
  std::unique_ptr<UnixFileSys> fs;
  // Kept from call to call. A test that checks the kind of an error sets this back to VelTErr_None
  // before the call, or a kind left by an earlier refusal would pass for the new one.
  VelTErr eErr;
  CVelString sErr;
};

TEST_F(LocalDriver, ConnectsToRootsAndRefusesOtherSchemes) {
  struct Case {
    const char16_t* url;
    bool ok;
    const char16_t* root;
  };
  for (const Case& c : {Case{u"file://", true, u""}, Case{u"file:///", true, u""}, Case{u"FILE:///", true, u""},
                        Case{u"file:///var/x", true, u"/var/x"}, Case{u"tstp://host/x", false, u""}}) {
    UnixFileSys local;
    TsConnectInfo conn;
    conn.m_sUrl = c.url;
    eErr = VelTErr_None;
    EXPECT_EQ(local.ConnectFS(conn, nullptr, eErr, sErr), c.ok) << Narrow(c.url);
    if (!c.ok) {
      EXPECT_EQ(Narrow(sErr), "Not Unix File System URL: " + Narrow(c.url));
      EXPECT_EQ(eErr, VelTErr_General);
      continue;
    }
    EXPECT_EQ(Narrow(local.m_sRootDir), Narrow(c.root));
    EXPECT_EQ(local.m_nRouteKind, kTsRouteLocal);
    EXPECT_EQ(Narrow(local.GetText(kTsTextDisplayName)), "This Computer");
  }
  UnixFileSys top;
  TsConnectInfo conn;
  conn.m_sUrl = u"file://";
  ASSERT_TRUE(top.ConnectFS(conn, nullptr, eErr, sErr));
  EXPECT_EQ(Narrow(top.GetURL(u"")), "file:///");
  EXPECT_EQ(Narrow(top.GetText(kTsTextStatus)), "This Computer");
  int64_t a, b, c;
  EXPECT_FALSE(top.GetFreeDiskSpace(u"", a, b, c, eErr, sErr));
  // rfind with position 0 can match at the very start only, so comparing it with 0 is a "starts
  // with" check. The same form is used below wherever the end of a message is left open.
  EXPECT_EQ(Narrow(sErr).rfind("cannot get free space: ", 0), 0u);
}

// Connecting does not check that the root exists. The absence shows up later, in two ways: GetInfo
// succeeds and sets bNotFound, while ListDir fails, since there is nothing to list.
TEST_F(LocalDriver, MissingRootConnectsAndFailsToList) {
  auto missing = ConnectLocal(dir.path / "no" / "such");
  TsFileInfo info;
  bool bNotFound = false;
  ASSERT_TRUE(missing->GetInfo(u"", info, bNotFound, eErr, sErr));
  EXPECT_TRUE(bNotFound);
  CVelList<TsFileInfo> list;
  EXPECT_FALSE(missing->ListDir(u"", list, eErr, sErr));
  EXPECT_EQ(Narrow(sErr).rfind("cannot open folder : No such file or directory", 0), 0u) << Narrow(sErr);
}

TEST_F(LocalDriver, ListsEntriesWithTheirAttributesSizesAndTimes) {
  WriteFile(dir.path / "plain", "12345");
  WriteFile(dir.path / ".hidden", "ab");
  WriteFile(dir.path / "._data", "abc");
  fsys::create_directory(dir.path / "sub");
  ::mkfifo((dir.path / "fifo").c_str(), 0644);
  fsys::create_symlink("nowhere", dir.path / "dangling");
  fsys::create_symlink("sub", dir.path / "dirlink");
  fsys::create_symlink("plain", dir.path / "filelink");
  {
    int fd = ::open((dir.path / "sparse").c_str(), O_CREAT | O_WRONLY, 0644);
    // 5 << 30 is 5368709120 bytes, more than 32 bits can hold, so a size cut short on its way
    // would show. The file is one hole and takes next to no disk space.
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
    ::close(fd);
  }
  WriteFile(dir.path / "rootfile", "r");
  // Changing owners needs privileges and the results are not checked: the attributes expected
  // below are the same whether or not the calls had an effect. lchown acts on the name itself and
  // would not follow a link.
  for (const char* n : {"plain", ".hidden", "._data", "sub", "sparse"}) ::lchown((dir.path / n).c_str(), 65534, 65534);
  ::lchown((dir.path / "rootfile").c_str(), 0, 0);
  // The times are set after the contents are written, because a write would move them again. The
  // chmod calls further down leave the modification time alone.
  struct timespec t[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
  ::utimensat(AT_FDCWD, (dir.path / "plain").c_str(), t, 0);
  // AT_SYMLINK_NOFOLLOW is needed to date the link itself. Without it the call would look for the
  // target "nowhere" and fail, and the link would keep the time of its making.
  struct timespec tLink[2] = {{1500000000, 987654321}, {1500000000, 987654321}};
  ::utimensat(AT_FDCWD, (dir.path / "dangling").c_str(), tLink, AT_SYMLINK_NOFOLLOW);
  ::chmod((dir.path / "plain").c_str(), 0640);
  ::chmod((dir.path / "sub").c_str(), 0711);

  CVelList<TsFileInfo> list;
  ASSERT_TRUE(fs->ListDir(u"", list, eErr, sErr)) << Narrow(sErr);
  // Keyed by name because a folder's entries come in no promised order.
  std::map<std::string, TsFileInfo> byName;
  for (VelPosition pos = list.GetHeadPosition(); pos;) {
    const TsFileInfo& i = list.GetNext(pos);
    byName.emplace(Narrow(i.m_sName), i);
  }
  // The attributes are sums of bits. A leading dot adds 0x02, so ".hidden" is 0x80 + 0x02 = 0x82.
  // A link adds 0x400 to the kind of its target: "dirlink" is 0x410, "filelink" 0x480, and a
  // dangling link counts as a file. A link's size is 0, even for "filelink", whose target holds 5
  // bytes.
  struct Row {
    const char* name;
    uint32_t attr;
    int64_t size;
  };
  // No owner makes an item a system item, root's own included.
  for (const Row& r : {Row{"plain", 0x80, 5}, Row{".hidden", 0x82, 2}, Row{"._data", 0x82, 3}, Row{"sub", 0x10, 0},
                       Row{"dangling", 0x480, 0}, Row{"dirlink", 0x410, 0}, Row{"filelink", 0x480, 0},
                       Row{"sparse", 0x80, 5LL << 30}, Row{"rootfile", 0x80, 1}}) {
    // Must stop the test when the name is missing: operator[] on the map would quietly add an
    // empty entry, and the count of 9 below would then be wrong as well.
    ASSERT_TRUE(byName.count(r.name)) << r.name;
    EXPECT_EQ(byName[r.name].m_dwAttr, r.attr) << r.name;
    EXPECT_EQ(byName[r.name].m_n64Size, r.size) << r.name;
  }
  // The pipe was made in the folder but is left out of the listing, so nine entries remain, one
  // for each row of the table.
  EXPECT_FALSE(byName.count("fifo"));
  EXPECT_EQ(byName.size(), 9u);
  EXPECT_EQ(byName["plain"].m_nModTime, 1600000000);
  // The whole time and the permission bits, links without bits of their own.
  EXPECT_EQ(byName["plain"].m_nModTimeNs, 123456789);
  EXPECT_EQ(byName["plain"].m_nMode, 0640);
  EXPECT_EQ(byName["sub"].m_nMode, 0711);
  EXPECT_EQ(byName["filelink"].m_nMode, -1);
  // The creation time comes out as the time set above, not as the moment the test made the file.
  EXPECT_EQ(byName["plain"].m_nCreTime, 1600000000);
  // A dangling link is still the item a run saw: its own time, as any link's.
  EXPECT_EQ(byName["dangling"].m_nModTime, 1500000000);
  EXPECT_EQ(byName["dangling"].m_nModTimeNs, 987654321);

  TsFileInfo info;
  bool bNotFound = true;
  // GetInfo on a link whose target is missing describes the link, with the same time and
  // attributes as the listing gave.
  ASSERT_TRUE(fs->GetInfo(u"/dangling", info, bNotFound, eErr, sErr));
  EXPECT_EQ(info.m_nModTime, 1500000000);
  EXPECT_EQ(info.m_dwAttr, 0x480u);
  // Asked for by name, the pipe is answered for although no listing shows it. The system bit is
  // masked out, so this check does not depend on it.
  ASSERT_TRUE(fs->GetInfo(u"/fifo", info, bNotFound, eErr, sErr));
  EXPECT_EQ(info.m_dwAttr & ~VelAttr_System, 0x40u);
}

// One visible name can be stored as two byte strings: "e" plus a combining accent, or one composed
// character. The file sizes, 10 bytes for "decomposed" and 8 for "composed", tell which file a
// call has reached.
TEST_F(LocalDriver, StoredNamesListedAndReachedThroughEitherNormalForm) {
  const std::string nfd = "cafe\xcc\x81.txt";  // e + combining acute
  const std::string nfc = "caf\xc3\xa9.txt";
  WriteFile(dir.path / nfd, "decomposed");
  CVelList<TsFileInfo> list;
  ASSERT_TRUE(fs->ListDir(u"", list, eErr, sErr));
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(Narrow(list.GetHead().m_sName), nfd);  // as stored, so that it reopens
  std::string content;
  TsFileInfo info;
  bool bNotFound = true;
  // The composed name is asked for while the disk holds just the decomposed one, so the exact name
  // misses and the stored spelling has to be found by comparing normal forms. The open below takes
  // the same way.
  ASSERT_TRUE(fs->GetInfo(u"/" + Wide(nfc), info, bNotFound, eErr, sErr));
  EXPECT_FALSE(bNotFound);
  EXPECT_EQ(info.m_n64Size, 10);
  ASSERT_TRUE(fs->OpenFile(0, u"/" + Wide(nfc), kTsOpenRead | kTsOpenExisting, eErr, sErr)) << Narrow(sErr);
  char buf[32];
  uint32_t n = 0;
  ASSERT_TRUE(fs->ReadBuf(0, buf, sizeof(buf), n, eErr, sErr));
  EXPECT_EQ(std::string(buf, n), "decomposed");
  ASSERT_TRUE(fs->CloseFile(0, eErr, sErr));

  // A second spelling beside it: both listed, the clash reported, each reached by its own name.
  RecordingProgress progress;
  // Set only now, so that the one line expected below comes from the listing with both spellings
  // in it.
  fs->SetProgress(&progress);
  WriteFile(dir.path / nfc, "composed");
  list.RemoveAll();
  ASSERT_TRUE(fs->ListDir(u"", list, eErr, sErr));
  EXPECT_EQ(list.GetCount(), 2);
  ASSERT_EQ(progress.lines.size(), 1u);
  EXPECT_NE(progress.lines[0].find("compose alike"), std::string::npos);
  // Once both spellings exist, the exact name wins over its equivalent: the composed one gives 8
  // bytes, the decomposed one still gives 10.
  ASSERT_TRUE(fs->GetInfo(u"/" + Wide(nfc), info, bNotFound, eErr, sErr));
  EXPECT_EQ(info.m_n64Size, 8);
  ASSERT_TRUE(fs->GetInfo(u"/" + Wide(nfd), info, bNotFound, eErr, sErr));
  EXPECT_EQ(info.m_n64Size, 10);
}

// Temporaries beside the files are never listed; one whose writer was killed goes with
// the listing, one of a live writer stays.
TEST_F(LocalDriver, AKilledWritersTemporaryGoesWithTheNextListing) {
  // A child that has ended and been waited for leaves a process id that belongs to nobody. The
  // wait matters: until then the ended child stays in the process table and its id still counts as
  // existing.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  char gone[32], live[32];
  // The eight hex digits after the prefix are the writer's process id, the last eight are filler.
  // Process 4660, for example, gives ".tstm-000012340000abcd", 22 characters, which fits the
  // buffer.
  std::snprintf(gone, sizeof gone, ".tstm-%08x0000abcd", static_cast<unsigned>(child));
  std::snprintf(live, sizeof live, ".tstm-%08x0000abcd", static_cast<unsigned>(::getpid()));
  // Its first eight digits read as an id would be 0x01234567 = 19088743, beyond the 4194304 that
  // Linux allows at most.
  const std::string older = ".tstm-0123456789abcdef";  // a random word: no process has that id
  for (const std::string& name : {std::string(gone), std::string(live), older, std::string("kept.txt")})
    WriteFile(dir.path / name, "x");
  CVelList<TsFileInfo> list;
  ASSERT_TRUE(fs->ListDir(u"", list, eErr, sErr)) << Narrow(sErr);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(Narrow(list.GetHead().m_sName), "kept.txt");
  EXPECT_FALSE(fsys::exists(dir.path / gone));
  EXPECT_FALSE(fsys::exists(dir.path / older));
  EXPECT_TRUE(fsys::exists(dir.path / live));
  // The names this process makes carry its id, so they are live ones.
  const std::string made = Narrow(TsMakeSiblingTempName(u"/x/target.txt"));
  // Compares 3 characters of "/x/", 6 of ".tstm-" and 8 of the id, 17 in all. The part after the
  // id differs from name to name and is left out.
  EXPECT_EQ(made.substr(0, 3 + 6 + 8), std::string("/x/") + std::string(live).substr(0, 14)) << made;
}

// The characters that compose into plain ASCII: a plain name must still find them.
TEST_F(LocalDriver, PlainNamesReachStoredCharactersThatComposeToThem) {
  // A plain ASCII name is its own normal form, so trying other spellings of the asked name finds
  // nothing here; the stored names have to be normalised instead. The literal with "b" is split
  // because a hex escape swallows all the hex digits that follow, and "\xbeb" would be one escape.
  const struct {
    const char* stored;
    const char16_t* asked;
  } kCases[] = {
      {"\xe2\x84\xaa.txt", u"/K.txt"},  // KELVIN SIGN
      {"a\xcd\xbe"
       "b",
       u"/a;b"},  // GREEK QUESTION MARK
      {"\xe1\xbf\xaf"
       "x",
       u"/`x"},  // GREEK VARIA
  };
  for (const auto& c : kCases) {
    // The file's content is its own stored name, so the size shows which file was reached: 3 bytes
    // for the KELVIN SIGN and 4 for ".txt" make 7.
    WriteFile(dir.path / c.stored, c.stored);
    TsFileInfo info;
    bool bNotFound = true;
    ASSERT_TRUE(fs->GetInfo(c.asked, info, bNotFound, eErr, sErr)) << c.stored;
    EXPECT_FALSE(bNotFound) << c.stored;
    EXPECT_EQ(info.m_n64Size, static_cast<int64_t>(std::strlen(c.stored))) << c.stored;
  }
}

// Each refusal is an operation that would read, write or point outside the root if the path were
// handed to the system as it is. "/in/../../x" goes down one level and up two, so it would end
// beside the root.
TEST_F(LocalDriver, PathsAndLinksNeverLeaveTheRoot) {
  TempFolder outside;
  WriteFile(outside.path / "secret", "s");
  fsys::create_directory(dir.path / "in");
  fsys::create_symlink(outside.path, dir.path / "out");
  fsys::create_symlink(outside.path / "secret", dir.path / "in" / "secretlink");
  struct Case {
    const char* what;
    std::function<bool()> op;
  };
  std::vector<Case> refusals = {
      {"dot-dot", [&] { return fs->MakeFolder(u"/in/../../x", eErr, sErr); }},
      {"through a link", [&] { return fs->MakeFolder(u"/out/x", eErr, sErr); }},
      {"read through a link",
       [&] {
         TsFileInfo i;
         bool b;
         return fs->GetInfo(u"/out/secret", i, b, eErr, sErr);
       }},
      {"write through a link",
       [&] { return fs->OpenFile(0, u"/in/secretlink", kTsOpenWrite | kTsOpenAlways, eErr, sErr); }},
      {"copy onto a link",
       [&] {
         TsFileToRead ftr(Wide((dir.path / "in").string()));
         // Written here as the copy's source, and used again after the loop, where "/in/l3" points
         // to it.
         WriteFile(dir.path / "src", "new");
         return fs->CopyFileFs(u"/src", u"/in/secretlink", eErr, sErr);
       }},
      {"a link as a copy's source",
       [&] {
         CVelHandle h;
         return fs->OpenSourceToCopy(u"/in/secretlink", h, eErr, sErr);
       }},
      {"absolute link target",
       [&] { return fs->CreateLink(u"/in/l1", false, Wide(outside.path.string()), eErr, sErr); }},
      {"climbing link target", [&] { return fs->CreateLink(u"/in/l2", false, u"../../etc", eErr, sErr); }},
  };
  for (const auto& c : refusals) {
    // Cleared before each case, so that a refusal which forgets to set the kind of error is
    // caught.
    eErr = VelTErr_None;
    EXPECT_FALSE(c.op()) << c.what;
    EXPECT_EQ(eErr, VelTErr_General) << c.what;
  }
  // The return values alone would not show a write that happened before the refusal, so the
  // outside folder is looked at as well.
  EXPECT_EQ(ReadFile(outside.path / "secret"), "s");
  EXPECT_FALSE(fsys::exists(outside.path / "x"));

  // A relative target may climb as long as it stays inside: from "/in", "../src" ends at the
  // root's own "src", while "../../etc" in the refusals goes one level further.
  ASSERT_TRUE(fs->CreateLink(u"/in/l3", false, u"../src", eErr, sErr)) << Narrow(sErr);
  CVelString sTarget;
  ASSERT_TRUE(fs->GetLinkInfo(u"/in/l3", sTarget, eErr, sErr));
  EXPECT_EQ(Narrow(sTarget), "../src");
  TsFileInfo info;
  // Unlike GetInfo, this follows the link, so the answer is the plain file with the 3 bytes of
  // "new".
  ASSERT_TRUE(fs->GetLinkTargetInfo(u"/in/l3", info, eErr, sErr));
  EXPECT_EQ(info.m_dwAttr, VelAttr_Normal);
  EXPECT_EQ(info.m_n64Size, 3);
}

// What a program may put where a copy's source was since the listing: the open says so at
// once, whoever holds the other end of a pipe.
TEST_F(LocalDriver, ACopysSourceThatIsNoLongerAFileIsRefusedAtOnce) {
  // A plain open of a pipe for reading waits until someone opens it for writing, and here nobody
  // does. The folder and the socket check that the other kinds are turned down too.
  const struct {
    const char* what;
    std::function<void(const fsys::path&)> put;
  } kinds[] = {{"a pipe", [](const fsys::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
               {"a folder", [](const fsys::path& p) { fsys::create_directory(p); }},
               {"a socket", [](const fsys::path& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFSOCK | 0644, 0), 0); }}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const fsys::path p = dir.path / "source";
    // The kind from the round before still stands under this name.
    fsys::remove_all(p);
    kind.put(p);
    // The open runs in a child so that one that blocks can be ended from outside and does not hang
    // the whole test run. The child leaves through _exit, which skips the destructors and with
    // them the fixture's cleanup.
    const pid_t pid = ::fork();
    if (pid == 0) {
      CVelHandle h;
      ::_exit(!fs->OpenSourceToCopy(u"/source", h, eErr, sErr) && !h.IsValid() && eErr != VelTErr_None ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    // Waits up to 500 times 10 ms, about 5 seconds. waitpid gives 0 while the child still runs;
    // once it gives the child's id, the status is filled in and the child is gone.
    for (int n = 0; n < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++n) ::usleep(10000);
    // Gives 0 only if the child is still running. If the loop has already collected it, the call
    // fails with -1 and leaves the status as it was.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the open waited";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "opened, or refused without an error";
  }
  // The counterpart: a regular file does open, and the handle reads its 5 bytes, so the refusals
  // above are not a source that fails for everything.
  WriteFile(dir.path / "plain", "bytes");
  CVelHandle h;
  ASSERT_TRUE(fs->OpenSourceToCopy(u"/plain", h, eErr, sErr)) << Narrow(sErr);
  char buf[8] = {};
  EXPECT_EQ(::read(h.Get(), buf, sizeof buf), 5);
}

// A folder checked by one call and swapped for a link before the next is refused by the
// next: no call trusts what an earlier one found. Each step runs once before the swap (it
// succeeds) and once after.
TEST_F(LocalDriver, AFolderSwappedForALinkDuringARunIsRefused) {
  TempFolder outside;
  WriteFile(outside.path / "secret", "s");
  WriteFile(dir.path / "src", "new");
  struct Step {
    const char* what;
    std::function<bool(const char16_t* folder)> op;
  };
  auto in = [](const char16_t* folder, const char16_t* name) { return CVelString(folder) + u"/" + name; };
  // The order matters, as the first pass works on what the step before left: "copied" is made,
  // opened, renamed to "renamed", moved out to "/moved", moved back in as "back" and then deleted.
  const std::vector<Step> steps = {
      {"make a folder", [&](const char16_t* f) { return fs->MakeFolder(in(f, u"made"), eErr, sErr); }},
      {"open for writing",
       [&](const char16_t* f) {
         const bool ok = fs->OpenFile(0, in(f, u"opened"), kTsOpenWrite | kTsOpenAlways, eErr, sErr);
         // Closing gets error variables of its own, so that it cannot overwrite the kind and text
         // the open has just set, which the loops below check.
         VelTErr e;
         CVelString s;
         fs->CloseFile(0, e, s);
         return ok;
       }},
      {"copy to a private temporary",
       [&](const char16_t* f) {
         TsFileToRead src(Wide((dir.path / "src").string()));
         src.m_bToPrivateTemp = true;
         int64_t n = 0;
         return fs->CopyFileFromLocal(src, in(f, u".tstm-00000000000000aa"), n, eErr, sErr);
       }},
      {"copy", [&](const char16_t* f) { return fs->CopyFileFs(u"/src", in(f, u"copied"), eErr, sErr); }},
      {"open a copy's source",
       [&](const char16_t* f) {
         CVelHandle h;
         return fs->OpenSourceToCopy(in(f, u"copied"), h, eErr, sErr) && h.IsValid();
       }},
      {"rename within",
       [&](const char16_t* f) { return fs->MoveFile(in(f, u"copied"), in(f, u"renamed"), eErr, sErr); }},
      {"move out", [&](const char16_t* f) { return fs->MoveFile(in(f, u"renamed"), u"/moved", eErr, sErr); }},
      {"move in", [&](const char16_t* f) { return fs->MoveFile(u"/moved", in(f, u"back"), eErr, sErr); }},
      {"delete", [&](const char16_t* f) { return fs->DeleteFile(in(f, u"back"), eErr, sErr); }},
      {"read",
       [&](const char16_t* f) {
         TsFileInfo info;
         bool bNotFound = true;
         // The real folder has no "secret", so the first pass succeeds with bNotFound set. Had a
         // link been followed after the swap, the file would be found and the error kind would
         // stay empty, which the second loop catches.
         return fs->GetInfo(in(f, u"secret"), info, bNotFound, eErr, sErr) && bNotFound;
       }},
  };
  fsys::create_directory(dir.path / "in");
  for (const Step& s : steps) EXPECT_TRUE(s.op(u"/in")) << s.what << ": " << Narrow(sErr);
  // Renamed behind the driver's back, with no call through fs, so the driver is not told that
  // "/in" now means something else.
  fsys::rename(dir.path / "in", dir.path / "was-in");
  fsys::create_directory_symlink(outside.path, dir.path / "in");
  // The first pass used up "/moved". It is put back so that "move in" fails because of the link
  // and not for want of a source.
  WriteFile(dir.path / "moved", "m");
  for (const Step& s : steps) {
    eErr = VelTErr_None;
    EXPECT_FALSE(s.op(u"/in")) << s.what;
    EXPECT_EQ(eErr, VelTErr_General) << s.what;
  }
  // The outside folder must hold what it held at the start: nothing added by the writing steps,
  // nothing taken by the delete.
  std::vector<std::string> names;
  for (const auto& e : fsys::directory_iterator(outside.path)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"secret"});
  EXPECT_EQ(ReadFile(outside.path / "secret"), "s");
  EXPECT_TRUE(fsys::exists(dir.path / "moved"));
}

// While a worker holds its folders, the calls after a swap go on in the folder they opened
// (the link leads nowhere they reach); released, the next call walks the path anew and is
// refused.
TEST_F(LocalDriver, AHeldFolderStaysTheRealOneWhenALinkIsSwappedIntoItsPath) {
  TempFolder outside;
  WriteFile(outside.path / "secret", "s");
  WriteFile(dir.path / "src", "new");
  fsys::create_directory(dir.path / "in");
  WriteFile(dir.path / "in" / "a", "a");
  // Must be on before the first lookup, since it is that lookup which opens "/in" and leaves it
  // held.
  fs->HoldFolders(true);
  TsFileInfo info;
  bool bNotFound = true;
  ASSERT_TRUE(fs->GetInfo(u"/in/a", info, bNotFound, eErr, sErr)) << Narrow(sErr);
  EXPECT_FALSE(bNotFound);
  fsys::rename(dir.path / "in", dir.path / "was-in");
  fsys::create_directory_symlink(outside.path, dir.path / "in");

  // The path now leads to a folder that does hold "secret". The answer "not found" therefore shows
  // that the lookup went to the folder opened earlier.
  ASSERT_TRUE(fs->GetInfo(u"/in/secret", info, bNotFound, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(bNotFound);
  ASSERT_TRUE(fs->GetInfo(u"/in/a", info, bNotFound, eErr, sErr)) << Narrow(sErr);
  EXPECT_FALSE(bNotFound);
  TsFileToRead src(Wide((dir.path / "src").string()));
  src.m_bToPrivateTemp = true;
  int64_t n = 0;
  ASSERT_TRUE(fs->CopyFileFromLocal(src, u"/in/.tstm-00000000000000aa", n, eErr, sErr)) << Narrow(sErr);
  // Starts as true, so the call itself has to report that the name was free.
  bool bTaken = true;
  ASSERT_TRUE(fs->MoveFileNoReplace(u"/in/.tstm-00000000000000aa", u"/in/copied", bTaken, eErr, sErr)) << Narrow(sErr);
  EXPECT_FALSE(bTaken);
  std::vector<std::string> names;
  for (const auto& e : fsys::directory_iterator(outside.path)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"secret"});
  // The writes made under "/in" landed in the real folder, which by now is called "was-in".
  EXPECT_EQ(ReadFile(dir.path / "was-in" / "copied"), "new");

  // Letting go ends the old view: the path is walked from the root again, meets the link, and the
  // message names the place where it stands.
  fs->HoldFolders(false);
  eErr = VelTErr_None;
  EXPECT_FALSE(fs->GetInfo(u"/in/secret", info, bNotFound, eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_General);
  EXPECT_EQ(Narrow(sErr), "path leads through a link: " + (dir.path / "in").string());
}

// A held folder that the driver itself moves or removes is held no more: the path then
// leads to what stands there now.
TEST_F(LocalDriver, AHeldFolderMovedOrRemovedByTheDriverIsLetGo) {
  struct Case {
    const char* what;
    const char16_t* held;  // a path in the folder held
    std::function<bool()> change;
  };
  const std::vector<Case> cases = {
      {"renamed", u"/in/x", [&] { return fs->MoveFile(u"/in", u"/was", eErr, sErr); }},
      {"a folder above renamed", u"/in/sub/x", [&] { return fs->MoveFolder(u"/in", u"/was", eErr, sErr); }},
      {"removed", u"/in/sub/x", [&] { return fs->DeleteFolder(u"/in/sub", eErr, sErr); }},
  };
  // Each round holds a folder by looking up a missing "x" in it, changes the folder through the
  // driver, builds a new one at the same path and puts an "x" there. A handle kept on the old
  // folder would still answer "not found".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fsys::remove_all(dir.path / "in");
    fsys::remove_all(dir.path / "was");
    fsys::create_directories(dir.path / "in" / "sub");
    fs->HoldFolders(true);
    TsFileInfo info;
    bool bNotFound = false;
    ASSERT_TRUE(fs->GetInfo(c.held, info, bNotFound, eErr, sErr)) << Narrow(sErr);
    EXPECT_TRUE(bNotFound);
    ASSERT_TRUE(c.change()) << Narrow(sErr);
    fsys::create_directories(dir.path / "in" / "sub");
    const std::string sHeld = Narrow(c.held);
    // The leading slash is cut off because joining a path with an absolute one drops the left
    // side, and the file would land in the system's root.
    WriteFile(dir.path / sHeld.substr(1), "x");
    ASSERT_TRUE(fs->GetInfo(c.held, info, bNotFound, eErr, sErr)) << Narrow(sErr);
    EXPECT_FALSE(bNotFound);
    // The next round starts by removing folders without the driver, so none of them may be held by
    // then.
    fs->HoldFolders(false);
  }
}

TEST_F(LocalDriver, DescriptorEdgeCases) {
  WriteFile(dir.path / "f", "abc");
  struct BadIndex {
    std::function<bool()> op;
    const char* text;
  };
  char buf[8];
  uint32_t n;
  int64_t pos;
  CVelStringA crc;
  // Slot numbers just outside the range, one too high and one negative, are refused before
  // anything is done with them. The text names the method that was called, so each has to check
  // for itself.
  for (const BadIndex& b : std::vector<BadIndex>{
           {[&] { return fs->OpenFile(64, u"/f", 8, eErr, sErr); }, "OpenFile bad descriptor index"},
           {[&] { return fs->OpenFile(-1, u"/f", 8, eErr, sErr); }, "OpenFile bad descriptor index"},
           {[&] { return fs->CloseFile(64, eErr, sErr); }, "CloseFile bad descriptor index"},
           {[&] { return fs->GetFilePosn(64, pos, eErr, sErr); }, "GetFilePosn bad descriptor index"},
           {[&] { return fs->SetFilePosn(-1, 0, eErr, sErr); }, "SetFilePosn bad descriptor index"},
           {[&] { return fs->SetFileLength(64, 0, eErr, sErr); }, "SetFileLength bad descriptor index"},
           {[&] { return fs->ReadBuf(64, buf, 8, n, eErr, sErr); }, "ReadBuf bad descriptor index"},
           {[&] { return fs->ReadBufCrc(64, crc, 8, n, eErr, sErr); }, "ReadBufCrc bad descriptor index"},
           {[&] { return fs->WriteBuf(64, buf, 8, eErr, sErr); }, "WriteBuf bad descriptor index"}}) {
    eErr = VelTErr_None;
    EXPECT_FALSE(b.op());
    EXPECT_EQ(Narrow(sErr), b.text);
    EXPECT_EQ(eErr, VelTErr_General);
  }
  // For closing, -1 is a valid slot: it stands for the source file that OpenLockedFile opens with
  // the same number. Closing it with nothing open there succeeds.
  EXPECT_TRUE(fs->CloseFile(-1, eErr, sErr));
  EXPECT_FALSE(fs->OpenFile(0, u"/f", kTsOpenRead | kTsOpenCreateNew, eErr, sErr));
  EXPECT_NE(Narrow(sErr).find("File exists"), std::string::npos);
  ASSERT_TRUE(fs->OpenFile(0, u"/f", kTsOpenCreateNew | kTsOpenTruncate, eErr, sErr));  // several bits: existing
  // Eight bytes are asked for and three come back, so the truncate bit in that mix of flags did
  // not empty the file.
  ASSERT_TRUE(fs->ReadBuf(0, buf, 8, n, eErr, sErr));
  EXPECT_EQ(n, 3u);

  // An open file to read is refused for upload until it is closed.
  ASSERT_TRUE(fs->OpenLockedFile(u"/f", -1, eErr, sErr));
  EXPECT_EQ(fs->m_ftr_src.m_nFileSize, 3);
  // The upload takes the source's description from m_ftr_src and refuses while its handle is open.
  // Closing slot -1 leaves the description usable, so the same call succeeds right after.
  EXPECT_FALSE(fs->UploadFile(fs->m_ftr_src, u"/g", eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "no locked files in UNIX");
  ASSERT_TRUE(fs->CloseFile(-1, eErr, sErr));
  EXPECT_TRUE(fs->UploadFile(fs->m_ftr_src, u"/g", eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(ReadFile(dir.path / "g"), "abc");
  // OpenLockedFile into a slot starts it at 0.
  ASSERT_TRUE(fs->OpenLockedFile(u"/f", 0, eErr, sErr));
  ASSERT_TRUE(fs->GetFilePosn(0, pos, eErr, sErr));
  EXPECT_EQ(pos, 0);
}

TEST_F(LocalDriver, DeletesTimesAndOwner) {
  // Deleting what is not there fails, but the flag tells this apart from a real failure. The
  // delete that succeeds below has to clear it again.
  EXPECT_FALSE(fs->DeleteFile(u"/missing", eErr, sErr));
  EXPECT_TRUE(fs->m_bLastDeleteFoundNothing);
  WriteFile(dir.path / "f", "x");
  EXPECT_TRUE(fs->DeleteFile(u"/f", eErr, sErr));
  EXPECT_FALSE(fs->m_bLastDeleteFoundNothing);

  WriteFile(dir.path / "t", "x");
  fsys::create_directory(dir.path / "d");
  ASSERT_TRUE(fs->SetFileModTime(u"/t", 1500000000, 0, eErr, sErr));
  ASSERT_TRUE(fs->SetFolderModTime(u"/d", 1500000000, 0, eErr, sErr));
  // If a time of 0 were taken as a date, both items would jump to 1970; the reads below still find
  // 1500000000.
  ASSERT_TRUE(fs->SetFileModTime(u"/t", 0, 0, eErr, sErr));  // 0: nothing to set
  ASSERT_TRUE(fs->SetFolderModTime(u"/d", 0, 0, eErr, sErr));
  int64_t tMod = 0, tCre = 0;
  ASSERT_TRUE(fs->GetFileModTime(u"/t", tMod, tCre, eErr, sErr));
  EXPECT_EQ(tMod, 1500000000);
  ASSERT_TRUE(fs->GetFolderModTime(u"/d", tMod, tCre, eErr, sErr));
  EXPECT_EQ(tMod, 1500000000);

  EXPECT_FALSE(fs->SetFileOwner(u"/t", u"", eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "empty sOwnerUserID");
  EXPECT_FALSE(fs->SetFileOwner(u"/t", u"no-such-user-here", eErr, sErr));
  EXPECT_EQ(Narrow(sErr).rfind("invalid user: ", 0), 0u);
  // Giving a file to another user takes root's rights, so this part runs under root alone.
  if (::geteuid() == 0) {
    ::chmod((dir.path / "t").c_str(), 0640);
    ASSERT_TRUE(fs->SetFileOwner(u"/t", u"nobody", eErr, sErr)) << Narrow(sErr);
    struct stat st;
    ::stat((dir.path / "t").c_str(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 0u);              // only the owner changes
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // and no permission bits
  }
  WriteFile(dir.path / "a", "copy me");
  ASSERT_TRUE(fs->CopyFileFs(u"/a", u"/b", eErr, sErr));
  EXPECT_EQ(ReadFile(dir.path / "b"), "copy me");
}

TEST_F(LocalDriver, AccessDeniedIsKindSixAndFailsTheListing) {
  fsys::create_directory(dir.path / "closed");
  fsys::create_directory(dir.path / "unsearchable");
  WriteFile(dir.path / "unsearchable" / "x", "x");
  const std::string root = dir.path.string();
  // Root passes over permission bits, so the refusals can be seen only as another user. The number
  // returned says which check failed, and 0 means none did.
  int rc = RunAsOrdinaryUser(dir.path, [&]() -> int {
    ::chmod((dir.path / "closed").c_str(), 0);
    ::chmod((dir.path / "unsearchable").c_str(), 0600);  // readable, not searchable
    // The function uses its own connection and error variables and leaves the fixture's untouched.
    auto local = ConnectLocal(dir.path);
    VelTErr e;
    CVelString s;
    CVelList<TsFileInfo> list;
    if (local->ListDir(u"/closed", list, e, s) || e != VelTErr_AccessDenied) return 1;
    // Entries whose information cannot be read fail the listing, not vanish from it.
    if (local->ListDir(u"/unsearchable", list, e, s) || e != VelTErr_AccessDenied) return 2;
    // A folder with mode 0600 gives up its names but not the information on them, so the failure
    // comes at the entry and not at the opening of the folder.
    if (Narrow(s).find("cannot lstat file") == std::string::npos) return 3;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  ::chmod((dir.path / "closed").c_str(), 0700);
  ::chmod((dir.path / "unsearchable").c_str(), 0700);
}

// Covers a table with escapes, an optional field and a line that cannot be read. "\040" stands for
// a space in it. "shared:1" appears in one line only, so the type and the device have to be found
// from the lone dash and not by counting from the start.
TEST(LocalMounts, MountInfoParsedAndMatchedByWholeComponents) {
  CVelList<TsMountEntry> mounts;
  CVelString sErr;
  ASSERT_TRUE(
      UnixFileSys::ParseMountInfo("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                  "30 22 8:2 / /mnt/data rw - vfat /dev/sdb1 rw\n"
                                  "31 22 8:3 / /mnt/my\\040disk rw shared:1 - msdos /dev/sdc1 rw\n"
                                  "40 22 8:2 /old\\040photos /mnt/bound rw - vfat /dev/sdb1 rw\n"
                                  "garbage\n",
                                  mounts, sErr));
  // Five lines went in; "garbage" is passed over without failing the rest.
  ASSERT_EQ(mounts.GetCount(), 4);
  struct Case {
    const char16_t* path;
    const char* device;
    const char* numbers;
    const char* root;
  };
  // The longest mount point that matches in whole components wins: "/mnt/data2/x" begins with the
  // text "/mnt/data" but belongs to "/". The two mounts of 8:2 share device and numbers, and just
  // the root tells the bound folder "/old photos" from the whole disk.
  for (const Case& c :
       {Case{u"/mnt/data", "/dev/sdb1", "8:2", "/"}, Case{u"/mnt/data/x", "/dev/sdb1", "8:2", "/"},
        Case{u"/mnt/data2/x", "/dev/sda1", "8:1", "/"}, Case{u"/mnt/my disk/f", "/dev/sdc1", "8:3", "/"},
        Case{u"/home", "/dev/sda1", "8:1", "/"}, Case{u"/mnt/bound/a", "/dev/sdb1", "8:2", "/old photos"}}) {
    const TsMountEntry* p = UnixFileSys::FindMount(mounts, c.path);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p->m_sDevice.GetString()), c.device) << Narrow(c.path);
    EXPECT_EQ(std::string(p->m_sNumbers.GetString()), c.numbers) << Narrow(c.path);
    EXPECT_EQ(std::string(p->m_sRoot.GetString()), c.root) << Narrow(c.path);
  }
  EXPECT_TRUE(UnixFileSys::IsFatType(u"vfat"));
  EXPECT_TRUE(UnixFileSys::IsFatType(u"msdos"));
  EXPECT_FALSE(UnixFileSys::IsFatType(u"ext4"));
  CVelList<TsMountEntry> none;
  // A text without a single entry is a failure, not an empty table.
  EXPECT_FALSE(UnixFileSys::ParseMountInfo("", none, sErr));

  // The real table holds the root.
  CVelList<TsMountEntry> real;
  ASSERT_TRUE(UnixFileSys::TsGetMTab(real, sErr)) << Narrow(sErr);
  EXPECT_NE(UnixFileSys::FindMount(real, u"/"), nullptr);
}

TEST_F(LocalDriver, FatLikeSideAnswersItsTimeProperties) {
  EXPECT_FALSE(fs->GetBool(kTsPropFatTimes));
  EXPECT_TRUE(fs->GetBool(kTsPropMoveKeepsTime));
  UnixFileSys fat;
  TsConnectInfo conn;
  conn.m_sUrl = u"file://" + Wide(dir.path.string());
  // Makes the side count as FAT by request, whatever file system the folder is really on. Both
  // properties turn round against the plain connection above, and the choice is reported to the
  // progress once.
  conn.m_bFatLike = true;
  RecordingProgress progress;
  ASSERT_TRUE(fat.ConnectFS(conn, &progress, eErr, sErr));
  EXPECT_TRUE(fat.GetBool(kTsPropFatTimes));
  EXPECT_FALSE(fat.GetBool(kTsPropMoveKeepsTime));
  ASSERT_EQ(progress.lines.size(), 1u);
  EXPECT_EQ(progress.lines[0], "2 Treat as FAT file system: " + dir.path.string());
}

// A job sets the root it has just connected to once more: the mount table is read at the
// connection only. Another root, or a new connection, is looked up again; a FAT side stays
// one through it all.
TEST_F(LocalDriver, TheMountTableIsReadOnceARoot) {
  fsys::create_directories(dir.path / "sub");
  std::string traces;
  // Reads of the mount table are counted from the trace: the sink adds each line to one string,
  // and the lambda below counts how often the opening text of a read occurs in it.
  VelSetTraceSink([](void* p, const char16_t* l) { *static_cast<std::string*>(p) += Narrow(CVelString(l)); }, &traces);
  // Tracing is a global switch, so its old value is kept and put back at the end for the tests
  // that follow.
  const int nOld = g_bTraceOutput.exchange(1);
  const auto reads = [&traces] {
    size_t n = 0;
    for (size_t i = traces.find("GetMTab: started"); i != std::string::npos; i = traces.find("GetMTab: started", i + 1))
      ++n;
    return n;
  };
  UnixFileSys fat;
  TsConnectInfo conn;
  conn.m_sUrl = u"file://" + Wide(dir.path.string());
  conn.m_bFatLike = true;
  std::vector<size_t> seen;
  // EXPECT and not ASSERT down to where the sink is taken off: leaving early would keep a sink
  // that points to a string which no longer exists.
  EXPECT_TRUE(fat.ConnectFS(conn, nullptr, eErr, sErr));
  seen.push_back(reads());
  // An empty path gives the root itself, so this sets the root that is already in place and must
  // not read the table again.
  EXPECT_TRUE(fat.SetRootDir(fat.GetServerPath(CVelString()), eErr, sErr));
  seen.push_back(reads());
  EXPECT_TRUE(fat.SetRootDir(Wide((dir.path / "sub").string()), eErr, sErr));
  seen.push_back(reads());
  EXPECT_TRUE(fat.ConnectFS(conn, nullptr, eErr, sErr));
  seen.push_back(reads());
  g_bTraceOutput = nOld;
  VelSetTraceSink(nullptr, nullptr);
  // One read at the connection, none for the same root, one for "sub", and one more for the new
  // connection.
  EXPECT_EQ(seen, (std::vector<size_t>{1, 1, 2, 3}));
  EXPECT_TRUE(fat.GetBool(kTsPropFatTimes));
}

// The table a lookup gives follows each mount and unmount, also one made just after the
// last lookup, and the namespace's that was entered since. In a child of its own, with a
// mount namespace of its own: its exit status is the first lookup that went wrong.
TEST_F(LocalDriver, MountLookupsFollowMountsAndNamespaces) {
  const fsys::path point = dir.path / "point";
  fsys::create_directories(point);
  // The file "a" is not made: a mount is looked up by the text of the path.
  const CVelString sInside = Wide((point / "a").string());
  const pid_t child = ::fork();
  if (child == 0) {
    // Reads the table anew and gives the type of the file system that holds the path. The type is
    // copied into a string before the list goes out of scope; a failed read gives "none".
    const auto type = [&] {
      CVelList<TsMountEntry> mounts;
      CVelString sErr;
      const TsMountEntry* p = UnixFileSys::TsGetMTab(mounts, sErr) ? UnixFileSys::FindMount(mounts, sInside) : nullptr;
      return p ? std::string(p->m_sFsType.GetString()) : std::string("none");
    };
    const std::string sBefore = type();
    // Opened before unshare, because afterwards "/proc/self/ns/mnt" would lead to the new
    // namespace and there would be no way back.
    const int fdOld = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    // The new namespace's mounts are made private, all the way down, so that the tmpfs below does
    // not spread to the rest of the system. Status 99 stands for a system that does not permit the
    // set-up, 1 to 5 for a lookup that was wrong.
    if (fdOld < 0 || ::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(99);
    if (type() != sBefore) ::_exit(1);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(99);
    if (type() != "tmpfs") ::_exit(2);
    if (::umount(point.c_str()) != 0) ::_exit(99);
    if (type() != sBefore) ::_exit(3);
    // The same mount a second time, right after a lookup that saw none, so a table kept from that
    // lookup would give the wrong type.
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(99);
    if (type() != "tmpfs") ::_exit(4);
    // Back in the first namespace, where the mount never was.
    if (::setns(fdOld, CLONE_NEWNS) != 0) ::_exit(99);
    ::_exit(type() == sBefore ? 0 : 5);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // A skip and not a failure, since 99 says nothing about the driver.
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "no private mount namespace with a tmpfs";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "lookup " << WEXITSTATUS(status) << " gave a table that was no longer so";
}

TEST_F(LocalDriver, ListingStopsWhenAskedWithWhatItHad) {
  for (const char* n : {"a", "b", "c"}) WriteFile(dir.path / n, n);
  RecordingProgress progress;
  // Asks for a stop while three files are waiting. The listing fails with a kind of its own,
  // VelTErr_Stopped, and keeps the two entries it had by then.
  progress.stopAfter = 1;
  fs->SetProgress(&progress);
  CVelList<TsFileInfo> list;
  EXPECT_FALSE(fs->ListDir(u"", list, eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_Stopped);
  EXPECT_EQ(list.GetCount(), 2);
}

// A folder is listed as a walk from the root finds it, on the scan's thread and ahead of it:
// a link on the way is refused, another spelling of a name is found, a root reached
// through a link and a link as the last name are followed.
TEST_F(LocalDriver, ListingsFindFoldersAsTheWalkDoes) {
  TempFolder outside;
  for (const fsys::path& p : {outside.path / "sub", dir.path / "in" / "sub", dir.path / "cafe\xcc\x81"})
    fsys::create_directories(p);
  WriteFile(outside.path / "sub" / "secret", "s");
  WriteFile(dir.path / "in" / "sub" / "a", "a");
  WriteFile(dir.path / "cafe\xcc\x81" / "b", "b");
  // Three links for three rules: "out" stands in the middle of a path and is refused, "sublink" is
  // a last name and is followed, and "rootlink" is the root of a second connection, where the rule
  // against links does not apply.
  fsys::create_symlink(outside.path, dir.path / "out");
  fsys::create_symlink(dir.path / "in" / "sub", dir.path / "in" / "sublink");
  fsys::create_symlink(dir.path, outside.path / "rootlink");
  std::unique_ptr<UnixFileSys> viaLink = ConnectLocal(outside.path / "rootlink");
  const struct {
    const char* what;
    UnixFileSys* fs;
    const char16_t* path;
    const char* listed;  // the one name listed, or nullptr for a refusal
  } kCases[] = {
      {"plain", fs.get(), u"/in/sub", "a"},
      {"a link on the way", fs.get(), u"/out/sub", nullptr},
      {"another spelling", fs.get(), u"/caf\u00e9", "b"},
      {"the root through a link", viaLink.get(), u"/in/sub", "a"},
      {"a link as the last name", fs.get(), u"/in/sublink", "a"},
  };
  for (const auto& c : kCases) {
    // Each case runs both ways, so the two listings cannot drift apart in what they accept.
    for (const bool bAhead : {false, true}) {
      CVelList<TsFileInfo> list;
      eErr = VelTErr_None;
      // ListDirAhead has no error arguments and answers just yes or no, so the message can be
      // checked for ListDir alone.
      const bool ok = bAhead ? c.fs->ListDirAhead(c.path, list) : c.fs->ListDir(c.path, list, eErr, sErr);
      const std::string what = std::string(c.what) + (bAhead ? " (ahead)" : "");
      if (!c.listed) {
        EXPECT_FALSE(ok) << what;
        if (!bAhead) EXPECT_EQ(Narrow(sErr), "path leads through a link: " + (dir.path / "out").string()) << what;
        continue;
      }
      ASSERT_TRUE(ok) << what << ": " << Narrow(sErr);
      ASSERT_EQ(list.GetCount(), 1) << what;
      EXPECT_EQ(Narrow(list.GetHead().m_sName), c.listed) << what;
    }
  }
}

// A listing on another thread lists what ListDir lists but never calls the job's progress:
// it neither stops on it nor logs; a clash to report leaves the listing to ListDir.
TEST_F(LocalDriver, ListingAheadReportsNothing) {
  for (const char* n : {"a", "b", "c"}) WriteFile(dir.path / n, n);
  ::mkdir((dir.path / "d").c_str(), 0755);
  RecordingProgress progress;
  // With this setting ListDir stops early, as the test above shows. The listing ahead must still
  // give all four entries.
  progress.stopAfter = 1;
  fs->SetProgress(&progress);
  ASSERT_TRUE(fs->CanListAhead());
  CVelList<TsFileInfo> ahead;
  ASSERT_TRUE(fs->ListDirAhead(u"", ahead));
  EXPECT_EQ(ahead.GetCount(), 4);
  std::map<std::string, int64_t> sizes;
  for (VelPosition pos = ahead.GetHeadPosition(); pos;) {
    const TsFileInfo& info = ahead.GetNext(pos);
    // A folder is entered as -1, so that the comparison checks its kind and not a size.
    sizes[Narrow(info.m_sName)] = (info.m_dwAttr & VelAttr_Directory) ? -1 : info.m_n64Size;
  }
  EXPECT_EQ(sizes, (std::map<std::string, int64_t>{{"a", 1}, {"b", 1}, {"c", 1}, {"d", -1}}));
  EXPECT_TRUE(progress.lines.empty());

  WriteFile(dir.path / "d" / "cafe\xcc\x81.txt", "decomposed");
  WriteFile(dir.path / "d" / "caf\xc3\xa9.txt", "composed");
  CVelList<TsFileInfo> clash;
  // Failing is how the listing ahead hands the folder back: ListDir then runs with the progress at
  // hand and can report the two spellings. Neither this nor a missing folder may leave a line in
  // the progress.
  EXPECT_FALSE(fs->ListDirAhead(u"/d", clash));
  EXPECT_TRUE(progress.lines.empty());
  EXPECT_FALSE(fs->ListDirAhead(u"/missing", clash));

  // A killed writer's temporary is the scan's own listing's to remove.
  const std::string older = ".tstm-0123456789abcdef";
  WriteFile(dir.path / older, "x");
  CVelList<TsFileInfo> tidy;
  // Removing the file is a change to the disk, so here too the answer is a refusal, and the file
  // must still be there afterwards.
  EXPECT_FALSE(fs->ListDirAhead(u"", tidy));
  EXPECT_TRUE(fsys::exists(dir.path / older));
}

}  // namespace
}  // namespace ts::test
