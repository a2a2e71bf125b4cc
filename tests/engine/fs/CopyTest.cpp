#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "PeerStub.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/TsFsCopy.h"

namespace ts::test {
namespace {

// The detour needs the library's profile folder; one per test process.
void InitLibrary() {
  static TempFolder profile;
  CVelString sErr;
  ASSERT_TRUE(TsFileSysLibInit(Wide(profile.path.string()), sErr)) << Narrow(sErr);
}

// Trace lines while it lives.
class TraceCapture {
 public:
  TraceCapture() {
    VelSetTraceSink(&Sink, this);
    m_nOld = g_bTraceOutput.exchange(1);
  }
  ~TraceCapture() {
    g_bTraceOutput = m_nOld;
    VelSetTraceSink(nullptr, nullptr);
  }
  bool Has(const std::string& s) {
    std::lock_guard<std::mutex> lock(m);
    return text.find(s) != std::string::npos;
  }

 private:
  static void Sink(void* p, const char16_t* line) {
    auto* self = static_cast<TraceCapture*>(p);
    std::lock_guard<std::mutex> lock(self->m);
    self->text += Narrow(CVelString(line));
  }
  std::mutex m;
  std::string text;
  int m_nOld = 0;
};

struct Kind {
  bool local, random, block;
  int route;
};
const Kind kLocal{true, true, false, kTsRouteLocal};
const Kind kPeer{false, true, true, kTsRouteLan};
const Kind kNearPeer{false, true, true, kTsRouteThisComputer};
const Kind kRemote{false, false, false, kTsRouteRemote};

std::unique_ptr<TestFs> Make(const Kind& k, const fsys::path& root) {
  std::unique_ptr<TestFs> fs;
  if (k.block)
    fs = std::make_unique<PeerStub>();
  else
    fs = std::make_unique<TestFs>(k.local, k.random, k.block, k.route);
  if (k.block && k.route != kTsRouteLan) fs = std::make_unique<TestFs>(k.local, k.random, false, k.route);
  EXPECT_TRUE(fs->Connect(root));
  return fs;
}

TEST(FsCopy, RouteFollowsWhatBothSidesOffer) {
  InitLibrary();
  struct Case {
    const char* what;
    Kind src, dst;
    size_t size;
    bool bExistingDst;
    const char* srcCall;  // expected among the source's calls ("" none)
    const char* dstCall;
  };
  const Case cases[] = {
      {"local to local", kLocal, kLocal, 1000, false, "", "CopyFileFromLocal"},
      {"local to peer", kLocal, kPeer, 1000, false, "", "UploadFile"},
      {"local to remote", kLocal, kRemote, 1000, false, "", "UploadFile"},
      {"peer to local", kPeer, kLocal, 1000, false, "DownloadFile", ""},
      {"remote to local", kRemote, kLocal, 1000, false, "DownloadFile", ""},
      {"peer to peer as near", kNearPeer, kPeer, 1000, false, "", "OpenFile temp"},
      {"peer to nearer peer", kPeer, kNearPeer, 1000, false, "", "OpenFile temp"},
      {"remote to remote", kRemote, kRemote, 1000, false, "DownloadFile", "UploadFile"},
      {"local to peer, block compare", kLocal, kPeer, 300000, true, "", "UploadFileBlock-CompareCRC"},
      {"peer to local, block compare", kPeer, kLocal, 300000, true, "DownloadFileBlock", ""},
      {"peer to local, small basis", kPeer, kLocal, 300000, false, "DownloadFile", ""},
  };
  for (const Case& c : cases) {
    TempFolder a, b;
    const std::string content = Pattern(c.size, 3);
    WriteFile(a.path / "f", content);
    if (c.bExistingDst) {
      std::string old = content;
      old[100] ^= 1;
      WriteFile(b.path / "f", old);
    }
    auto src = Make(c.src, a.path);
    auto dst = Make(c.dst, b.path);
    int64_t nSize = -1;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(TsFsCopyFile(src.get(), u"/f", dst.get(), false, u"/f", u"", nSize, eErr, sErr))
        << c.what << ": " << Narrow(sErr);
    EXPECT_EQ(nSize, static_cast<int64_t>(c.size)) << c.what;
    EXPECT_TRUE(ReadFile(b.path / "f") == content) << c.what;
    auto has = [](const std::vector<std::string>& calls, const char* s) {
      return !*s || std::find(calls.begin(), calls.end(), s) != calls.end();
    };
    EXPECT_TRUE(has(src->calls, c.srcCall)) << c.what;
    EXPECT_TRUE(has(dst->calls, c.dstCall)) << c.what;
    EXPECT_TRUE(Leftovers(b.path).empty()) << c.what;
  }
}

TEST(FsCopy, ArgumentsAreCheckedFirst) {
  TempFolder a;
  auto fs = ConnectLocal(a.path);
  UnixFileSys unconnected;
  struct Case {
    TsFileSys* src;
    const char16_t* srcPath;
    TsFileSys* dst;
    const char16_t* dstPath;
    std::string text;
  };
  const std::string root = a.path.string();
  for (const Case& c :
       {Case{&unconnected, u"/f", fs.get(), u"/g", "Source file system not ready."},
        Case{fs.get(), u"/f", nullptr, u"/g", "Destination file system not ready."},
        Case{fs.get(), u"/", fs.get(), u"/g", "Invalid source path: /"},
        Case{fs.get(), u"/f", fs.get(), u"", "Invalid destination path: "},
        Case{fs.get(), u"/absent", fs.get(), u"/g", "TsFsCopyFile source file not found: " + root + "/absent"}}) {
    int64_t nSize = -1;
    VelTErr eErr;
    CVelString sErr;
    EXPECT_FALSE(TsFsCopyFile(c.src, c.srcPath, c.dst, false, c.dstPath, u"", nSize, eErr, sErr));
    EXPECT_EQ(Narrow(sErr), c.text);
    EXPECT_EQ(nSize, -1);
  }
}

// A destination whose copy reports one byte more than it wrote.
class MiscountingFs : public TestFs {
 public:
  MiscountingFs() : TestFs(true, true, false, kTsRouteLocal) {}
  bool CopyFileFromLocal(TsFileToRead& src, const CVelString& sDst, int64_t& n, VelTErr& e, CVelString& s) override {
    bool bOk = TestFs::CopyFileFromLocal(src, sDst, n, e, s);
    ++n;
    return bOk;
  }
};

TEST(FsCopy, SizeIsCheckedAfterTheCopy) {
  TempFolder a, b;
  WriteFile(a.path / "f", "12345");
  auto src = ConnectLocal(a.path);
  MiscountingFs dst;
  ASSERT_TRUE(dst.Connect(b.path));
  int64_t nSize = -1;
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(TsFsCopyFile(src.get(), u"/f", &dst, false, u"/f", u"", nSize, eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "size after copy differs: " + (b.path / "f").string() + " has 5 bytes, 6 expected");
}

TEST(FsCopy, AppendResumesAfterCheckingWhatWasKept) {
  EXPECT_EQ(TsAppendStartOffset(100000), 34464);
  EXPECT_EQ(TsAppendStartOffset(65535), 0);
  EXPECT_EQ(TsAppendStartOffset(-1), 0);
  struct Case {
    const char* what;
    size_t kept;
    int damageAt;  // -1: the kept part is intact
    const char* start;
  };
  for (const Case& c :
       {Case{"intact", 100000, -1, "start at offset 34464"}, Case{"damaged", 100000, 33000, "start at offset 32768"},
        Case{"short", 65535, -1, "start at offset 0"},
        Case{"longer than the source", 400000, -1, "start at offset 294912"}}) {
    TempFolder a, b;
    const std::string content = Pattern(300000, 7);
    WriteFile(a.path / "f", content);
    auto src = ConnectLocal(a.path);
    auto dst = ConnectLocal(b.path);
    int64_t tMod = 0, tCre = 0;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(src->GetFileModTime(u"/f", tMod, tCre, eErr, sErr));
    std::string kept = (content + Pattern(200000, 9)).substr(0, c.kept);
    if (c.damageAt >= 0) kept[c.damageAt] ^= 0x55;
    const std::string tempName = "f-" + std::to_string(tMod) + "._tstmp";
    WriteFile(b.path / tempName, kept);
    TraceCapture trace;
    CVelString sTemp;
    int64_t nSize = 0;
    ASSERT_TRUE(TsCopyFileAppend(src.get(), u"/f", dst.get(), sTemp, u"/f", nSize, eErr, sErr)) << Narrow(sErr);
    EXPECT_EQ(Narrow(sTemp), "/" + tempName);
    EXPECT_TRUE(trace.Has(c.start)) << c.what;
    EXPECT_EQ(nSize, 300000);
    EXPECT_TRUE(ReadFile(b.path / "f") == content) << c.what;
    EXPECT_TRUE(Leftovers(b.path).empty()) << c.what;
  }
}

TEST(FsCopy, StopLeavesTheOldDestinationAndNoTemporaries) {
  TempFolder a, b;
  WriteFile(a.path / "f", Pattern(1 << 20, 2));
  WriteFile(b.path / "f", "old content");
  RecordingProgress progress;
  progress.stopAfter = 3;
  auto src = ConnectLocal(a.path);
  auto dst = ConnectLocal(b.path, &progress);
  int64_t nSize = -1;
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(TsFsCopyFile(src.get(), u"/f", dst.get(), false, u"/f", u"", nSize, eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_Stopped);
  EXPECT_EQ(ReadFile(b.path / "f"), "old content");
  EXPECT_TRUE(Leftovers(b.path).empty());
}

TEST(FsCopy, FullDiskLeavesTheOldDestinationAndNoTemporaries) {
  TempFolder a, b;
  WriteFile(a.path / "f", Pattern(1 << 20, 4));
  WriteFile(b.path / "f", "old content");
  // A small file-size limit stands in for a full disk (mounting a small tmpfs needs
  // rights the tests do not have).
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {256 * 1024, 256 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto src = ConnectLocal(a.path);
    auto dst = ConnectLocal(b.path);
    int64_t nSize = -1;
    VelTErr eErr;
    CVelString sErr;
    bool bOk = TsFsCopyFile(src.get(), u"/f", dst.get(), false, u"/f", u"", nSize, eErr, sErr);
    ::_exit(bOk ? 1 : Narrow(sErr).find("cannot write file") == std::string::npos ? 2 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(b.path / "f"), "old content");
  EXPECT_TRUE(Leftovers(b.path).empty());
}

TEST(FsCopy, SparseFileKeepsItsHoles) {
  TempFolder a, b;
  {
    int fd = ::open((a.path / "sparse").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "tail", 4, (5LL << 30) - 4), 4);
    ::close(fd);
  }
  auto src = ConnectLocal(a.path);
  auto dst = ConnectLocal(b.path);
  int64_t nSize = -1;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(TsFsCopyFile(src.get(), u"/sparse", dst.get(), false, u"/sparse", u"", nSize, eErr, sErr))
      << Narrow(sErr);
  EXPECT_EQ(nSize, 5LL << 30);
  struct stat st;
  ASSERT_EQ(::stat((b.path / "sparse").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5LL << 30);
  EXPECT_LT(st.st_blocks * 512, 1LL << 20);  // the holes stayed holes
  char buf[4];
  int fd = ::open((b.path / "sparse").c_str(), O_RDONLY);
  ASSERT_EQ(::pread(fd, buf, 4, (5LL << 30) - 4), 4);
  ::close(fd);
  EXPECT_EQ(std::string(buf, 4), "tail");
}

// --- block compare --------------------------------------------------------------------

struct BlockCase {
  const char* what;
  size_t oldSize;
  std::vector<int> changedBytes;  // positions in the old version that differ
  bool endAtOnce;
  const char* noticeDown;  // "" none
  const char* noticeUp;
};

class BlockCompare : public ::testing::TestWithParam<bool> {};  // true: download

TEST_P(BlockCompare, OnlyDifferingBlocksTravelAndTheResultIsExact) {
  const bool bDownload = GetParam();
  const std::string prefix = bDownload ? "" : "Upload: ";
  for (const BlockCase& c : {BlockCase{"equal",
                                       300000,
                                       {},
                                       false,
                                       "10 out of 10 common blocks (100%) are the same. New blocks: 0",
                                       "10 out of 10 common blocks (100%) are the same. New blocks: 0"},
                             BlockCase{"one block changed",
                                       300000,
                                       {40000},
                                       false,
                                       "9 out of 10 common blocks (90%) are the same. New blocks: 0",
                                       "9 out of 10 common blocks (90%) are the same. New blocks: 0"},
                             BlockCase{"old is longer", 400000, {}, false, "", ""},
                             // The peer compares the source's last listed block with its shorter end.
                             BlockCase{"old is shorter",
                                       270000,
                                       {},
                                       false,
                                       "9 out of 9 common blocks (100%) are the same. New blocks: 1",
                                       "8 out of 9 common blocks (88%) are the same. New blocks: 1"},
                             BlockCase{"comparison ends at once", 300000, {5}, true, "", ""}}) {
    TempFolder a, b;
    const std::string content = Pattern(300000, 5);
    std::string old = (content + Pattern(200000, 6)).substr(0, c.oldSize);
    for (int p : c.changedBytes) old[p] ^= 1;
    RecordingProgress progress;
    std::unique_ptr<TestFs> local = std::make_unique<TestFs>(true, true, false, kTsRouteLocal);
    auto peer = std::make_unique<PeerStub>();
    peer->endAtOnce = c.endAtOnce;
    TestFs* src = bDownload ? static_cast<TestFs*>(peer.get()) : local.get();
    TestFs* dst = bDownload ? local.get() : static_cast<TestFs*>(peer.get());
    WriteFile(a.path / "f", content);
    WriteFile(b.path / "old", old);
    ASSERT_TRUE(src->Connect(a.path));
    ASSERT_TRUE(dst->Connect(b.path));
    src->SetProgress(&progress);
    int64_t nSize = 300000;
    VelTErr eErr;
    CVelString sErr;
    bool bOk = bDownload ? TsDownloadFileBlock(src, u"/f", dst, u"/new", u"/old", nSize, eErr, sErr)
                         : TsUploadFileBlock(src, u"/f", dst, u"/new", u"/old", nSize, eErr, sErr);
    ASSERT_TRUE(bOk) << c.what << ": " << Narrow(sErr);
    EXPECT_EQ(nSize, 300000) << c.what;
    EXPECT_TRUE(ReadFile(b.path / "new") == content) << c.what;
    EXPECT_TRUE(ReadFile(b.path / "old") == old) << c.what;
    EXPECT_TRUE(Leftovers(b.path).empty()) << c.what;
    const char* notice = bDownload ? c.noticeDown : c.noticeUp;
    if (*notice) {
      ASSERT_FALSE(progress.lines.empty()) << c.what;
      EXPECT_EQ(progress.lines.back(), "3 " + prefix + notice) << c.what;
    }
    if (!bDownload && c.endAtOnce) {
      EXPECT_EQ(std::count(peer->calls.begin(), peer->calls.end(), "UploadFileBlock-SendBlocks"), 0) << c.what;
    }
  }
}

TEST_P(BlockCompare, InPlaceRefreshKeepsTheFileUntilTheEnd) {
  const bool bDownload = GetParam();
  TempFolder a, b;
  const std::string content = Pattern(300000, 11);
  std::string old = content;
  old[70000] ^= 1;
  WriteFile(a.path / "f", content);
  WriteFile(b.path / "f", old);
  TestFs local(true, true, false, kTsRouteLocal);
  PeerStub peer;
  TestFs* src = bDownload ? static_cast<TestFs*>(&peer) : &local;
  TestFs* dst = bDownload ? &local : static_cast<TestFs*>(&peer);
  ASSERT_TRUE(src->Connect(a.path));
  ASSERT_TRUE(dst->Connect(b.path));
  int64_t nSize = 300000;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(bDownload ? TsDownloadFileBlock(src, u"/f", dst, u"/f", u"/f", nSize, eErr, sErr)
                        : TsUploadFileBlock(src, u"/f", dst, u"/f", u"/f", nSize, eErr, sErr))
      << Narrow(sErr);
  EXPECT_TRUE(ReadFile(b.path / "f") == content);
  EXPECT_TRUE(Leftovers(b.path).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, BlockCompare, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Download" : "Upload"; });

TEST(BlockCompareDownload, CorruptedBlockIsRefusedAndTheDestinationKept) {
  TempFolder a, b;
  const std::string content = Pattern(300000, 12);
  std::string old = content;
  old[100000] ^= 1;
  WriteFile(a.path / "f", content);
  WriteFile(b.path / "f", old);
  PeerStub peer;
  peer.corrupt = true;
  TestFs local(true, true, false, kTsRouteLocal);
  ASSERT_TRUE(peer.Connect(a.path));
  ASSERT_TRUE(local.Connect(b.path));
  int64_t nSize = 300000;
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(TsDownloadFileBlock(&peer, u"/f", &local, u"/f", u"/f", nSize, eErr, sErr));
  EXPECT_EQ(eErr, 7);
  EXPECT_EQ(Narrow(sErr), "corrupted block received at 18000");
  EXPECT_TRUE(ReadFile(b.path / "f") == old);
  EXPECT_TRUE(Leftovers(b.path).empty());
}

}  // namespace
}  // namespace ts::test
