// Scans of real folder trees into the pair tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SyncTestUtil.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/IoTestUtil.h"
#include "engine/synclib/FolderScan.h"
#include "engine/synclib/SideConnect.h"
#include "support/TempDir.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;
using test::U;

// Every case runs twice: with the folders listed on the scan's own thread, and listed ahead
// by the threads of CListingAhead (as a full analysis of a local side does).
// The job log with the drivers' lines in it, which must come on the scan's thread.
class ScanProgress : public test::JobLogProgress {
 public:
  // Answers true without looking at the question, so no case waits for input.
  bool cbQuery(int) override { return true; }
  // Puts a driver's line into the same log that the cases search, and notes a call from a foreign
  // thread. The flag is never set back, so a single stray line is enough to show up at the end of
  // a case.
  void cbFsLog(int, const CVelString& s) override {
    log += U(s);
    if (std::this_thread::get_id() != m_scanThread) bLoggedElsewhere = true;
  }
  bool bLoggedElsewhere = false;

 private:
  // Taken when the fixture is built, which happens on the test's own thread, the one that later
  // calls Scan().
  std::thread::id m_scanThread = std::this_thread::get_id();
};

// Holds one job whose side 0 is a temporary folder. The parameter is true when the listing is done
// ahead. GoogleTest builds a new fixture for each case and parameter, so neither files nor nodes
// pass from one run to the next.
class ScanTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::InitDriversOnce()); }
  // The folder is created before the job is given its address, so a case that adds no files would
  // still have a root to connect to.
  void SetUp() override {
    m_root = m_dir / "side";
    fsys::create_directories(m_root);
    m_job.SetName(u"scan");
    m_job.SetProgress(&m_progress);
    m_job.ApplyDirOption(0, u"file://" + test::WideOf(m_root.string()));
  }

  // Creates missing parent folders and overwrites a file that is already there. The path must be
  // relative: std::filesystem drops the left side when the right side of "/" is absolute, and the
  // file would land outside the root.
  void File(const std::string& rel, const std::string& text = "x") {
    fsys::create_directories((m_root / rel).parent_path());
    std::ofstream(m_root / rel) << text;
  }
  // Runs one scan of side 0 from its root and hands back its result and error. It may be called
  // again in the same case, as the link test does.
  bool Scan(VelTErr& eErr, CVelString& sErr) {
    // The side is connected on the first call; later scans reuse the file system the job already
    // has. It must come before the listing threads are made, since they are given that file
    // system.
    if (!m_job.GetFs(0) && !TsConnectAndSetRoot(&m_job, 0, false, eErr, sErr)) return false;
    m_job.m_state = state_analyze_running;
    // The counter belongs to the fixture, so a case can read it after the scan has returned.
    m_args.pnStatesRead = &m_nStatesRead;
    std::unique_ptr<CListingAhead> pAhead;
    if (GetParam()) pAhead = std::make_unique<CListingAhead>(m_job.GetFs(0));
    m_args.pAhead = pAhead.get();
    const bool ok = TsBuildFileState(u"", &m_job, 0, m_args, false, 0, eErr, sErr);
    // m_args outlives this call but the CListingAhead does not, so the pointer is cleared before
    // the object is destroyed on return.
    m_args.pAhead = nullptr;
    return ok;
  }
  // Finds a node by its path from the root, ignoring case. The lookup's error text is dropped, so
  // a caller learns of a failure just by the null pointer.
  CPairNode* Node(const char16_t* szPath) {
    CVelString sErr;
    return m_job.GetTreeWrite().LookupCS(szPath, false, nullptr, sErr);
  }

  // Declared ahead of m_mirrors because members are initialised in this order and m_mirrors needs
  // the path. It is also destroyed after it.
  lumora::test::TempDir m_dir;
  test::MirrorRootScope m_mirrors{(m_dir / "mirrors").string()};
  fsys::path m_root;
  ScanProgress m_progress;
  CSyncJob m_job;
  CScanArgs m_args;
  int m_nStatesRead = 0;
};

TEST_P(ScanTest, TreeFoldersAndStateFolders) {
  File("a.txt", "hello");
  File("d/b.txt");
  File("d/_tsdata_", "not a folder");
  File("_tsdata_/junk.txt");
  // A small state file in plain text. The record with the empty name (N:0:) is the folder itself;
  // the one inside the angle brackets is an item "z" of 2 bytes, which has no file on disk.
  File("e/_tsdata_/_file_state_v4._ts",
       "^[1=4|]\n[f=1|N:0:|]<\n[f=0|N:1:z|l[h=0|l=2|]a=0|C[t=1400000000|]t[t=1400000000|]i:0:|z=1|]<>>");
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(Scan(eErr, sErr)) << test::Utf8Of(sErr);

  CPairNode* a = Node(u"a.txt");
  ASSERT_NE(a, nullptr);
  // "hello" is 5 bytes long.
  EXPECT_EQ(a->GetData().New(0).m_Size.GetValue(), 5u);
  EXPECT_TRUE(Node(u"d")->GetData().New(0).IsFolder());
  EXPECT_NE(Node(u"d/b.txt"), nullptr);

  // A file named _tsdata_ stays in, as an error; the root's _tsdata_ is excluded, unlisted.
  CPairNode* f = Node(u"d/_tsdata_");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetData().m_nState, ESS_ANALYZED_ERR);
  EXPECT_FALSE(f->GetData().m_bExcluded);
  CPairNode* t = Node(u"_tsdata_");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->GetData().m_bExcluded);
  // Excluded folders get a node of their own but are not read, which is why junk.txt below has
  // none.
  EXPECT_FALSE(t->GetData().m_bScanned);
  EXPECT_EQ(Node(u"_tsdata_/junk.txt"), nullptr);

  // A sub-folder's own state folder is read as its embedded state.
  EXPECT_EQ(Node(u"e")->GetData().m_bEmbeddedStateHere[0], 1);
  // Nothing on disk is called z, so this node can come just from e's state file, and its size of 2
  // is the l=2 written there.
  CPairNode* z = Node(u"e/z");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->GetData().Old(0).m_Size.GetValue(), 2u);
  // The one state read is e's. The root's _tsdata_ holds nothing but junk.txt, and d/_tsdata_ is a
  // plain file.
  EXPECT_EQ(m_nStatesRead, 1);  // the root had none: a warning, not a failure
  EXPECT_NE(m_progress.log.find(u"L: State file does not exist: "), std::u16string::npos);
  // These are a.txt and d/b.txt. The errored d/_tsdata_, the excluded folder's content and the
  // remembered z add nothing.
  EXPECT_EQ(m_job.m_nInclFiles, 2);
}

TEST_P(ScanTest, TemporaryFiles) {
  // The engine's pattern is 32 lower-case hex digits followed by .tmp or the job's own suffix
  // ._tstmp. The three names here differ in suffix and, further down, in age.
  const std::string engineOld = "0123456789abcdef0123456789abcdef.tmp";
  const std::string engineSuffix = "fedcba9876543210fedcba9876543210._tstmp";
  const std::string engineYoung = "00000000000000000000000000000000.tmp";
  for (const std::string& n : {engineOld, engineSuffix, engineYoung, std::string("x.tmp"), std::string("x._tstmp"),
                               std::string("0123456789ABCDEF0123456789abcdef.tmp")})
    File(n);
  // x.tmp and x._tstmp are aged as well, so their survival shows that age alone does not get a
  // file deleted; the name has to match too.
  for (const std::string& n : {engineOld, engineSuffix, std::string("x.tmp"), std::string("x._tstmp")}) {
    struct utimbuf tb;
    // Two days back, 2 * 86400 = 172800 seconds. engineYoung is left out and keeps the time of its
    // creation.
    tb.actime = tb.modtime = ::time(nullptr) - 2 * 86400;
    ::utime((m_root / n).c_str(), &tb);
  }
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(Scan(eErr, sErr)) << test::Utf8Of(sErr);
  EXPECT_FALSE(fsys::exists(m_root / engineOld));
  EXPECT_FALSE(fsys::exists(m_root / engineSuffix));
  EXPECT_TRUE(fsys::exists(m_root / engineYoung));  // young: left alone, not in the tree
  EXPECT_EQ(Node(test::WideOf(engineYoung)), nullptr);
  // Names that miss the pattern are ordinary files: they stay on disk and get a node, unlike the
  // young temporary file.
  for (const char16_t* kept : {u"x.tmp", u"x._tstmp", u"0123456789ABCDEF0123456789abcdef.tmp"}) {
    EXPECT_NE(Node(kept), nullptr) << test::Utf8Of(kept);
    EXPECT_TRUE(fsys::exists(m_root / test::Utf8Of(kept)));
  }
  EXPECT_NE(m_progress.log.find(u"Delete temp file: "), std::u16string::npos);

  struct Row {
    const char16_t* szName;
    bool bTemp;
  };
  // The name rule on its own, with no file behind it. A "g" among the digits, an upper-case
  // extension or anything after the extension breaks the match, while _file_state_upload._tstmp
  // matches without hex digits.
  const Row rows[] = {{u"0123456789abcdef0123456789abcdef.tmp", true},
                      {u"0123456789abcdef0123456789abcdef._tstmp", true},
                      {u"_file_state_upload._tstmp", true},
                      {u"0123456789abcdef0123456789abcdeg.tmp", false},
                      {u"0123456789abcdef0123456789abcdef.TMP", false},
                      {u"0123456789abcdef0123456789abcdef.tmp.x", false},
                      {u"report._TSTMP", false},
                      {u"x.tmp", false}};
  for (const Row& r : rows) EXPECT_EQ(TsIsTempFileName(r.szName, u"._tstmp"), r.bTemp) << test::Utf8Of(r.szName);
}

TEST_P(ScanTest, LinksUnderEachOption) {
  File("target/in.txt", "1234");
  File("file.txt", "abc");
  fsys::create_directory_symlink(m_root / "target", m_root / "dlink");
  fsys::create_symlink(m_root / "file.txt", m_root / "flink");
  // bFolderDrilled stands for three checks at once: the link counts as followed, the node is a
  // folder, and the target's in.txt appears below it.
  struct Row {
    int eFolder, eFile;
    bool bFolderExcluded, bFolderDrilled, bFileExcluded, bFileFollowed;
    uint64_t nFileSize;
  };
  // Option 0 excludes the link, 1 keeps it as an item that is not followed, 2 follows it. A
  // followed file link shows the target's size, 3 for "abc"; otherwise the size stays 0.
  const Row rows[] = {
      {0, 0, true, false, true, false, 0},
      {1, 1, false, false, false, false, 0},
      {2, 2, false, true, false, true, 3},
  };
  for (const Row& r : rows) {
    // Each option is judged on the nodes of its own scan. The connection is kept, so Scan() does
    // not connect again.
    m_job.ResetTree();
    m_job.Opt().m_eFolderLinks = r.eFolder;
    m_job.Opt().m_eFileLinks = r.eFile;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(Scan(eErr, sErr)) << test::Utf8Of(sErr);
    // Used without a null check because a link keeps its node even when it is excluded.
    const CSyncPairAndAction& d = Node(u"dlink")->GetData();
    EXPECT_EQ(d.m_bExcluded, r.bFolderExcluded) << r.eFolder;
    EXPECT_EQ(d.New(0).m_bLinkFollowed, r.bFolderDrilled) << r.eFolder;
    EXPECT_EQ(d.New(0).IsFolder(), r.bFolderDrilled) << r.eFolder;
    EXPECT_EQ(Node(u"dlink/in.txt") != nullptr, r.bFolderDrilled) << r.eFolder;
    const CSyncPairAndAction& f = Node(u"flink")->GetData();
    EXPECT_EQ(f.m_bExcluded, r.bFileExcluded) << r.eFile;
    EXPECT_EQ(f.New(0).m_bLinkFollowed, r.bFileFollowed) << r.eFile;
    EXPECT_EQ(f.New(0).m_Size.GetValue(), r.nFileSize) << r.eFile;
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix;
    // the text after it is left open.
    if (r.eFolder == 1) {
      EXPECT_EQ(U(d.m_sReason).rfind(u"Folder link to: ", 0), 0u) << test::Utf8Of(d.m_sReason);
    }
  }
}

TEST_P(ScanTest, ThirtyLevelsAndCaseTwins) {
  std::string deep;
  // Gives /l0 to /l30, 31 nested folders, one more than is needed to reach past the limit.
  for (int i = 0; i <= 30; ++i) deep += "/l" + std::to_string(i);
  // The leading slash is cut off because File() needs a relative path.
  File(deep.substr(1) + "/f.txt");
  File("a.txt");
  // Relies on a file system that tells case apart; elsewhere this would overwrite a.txt and leave
  // no twins.
  File("A.TXT");
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(Scan(eErr, sErr)) << test::Utf8Of(sErr);
  // The folder at depth 29 is listed; the one at depth 30 is not.
  std::u16string p29, p30;
  // /l0 to /l28 makes 29 names, so p29 is at depth 29, and p30 adds l29 as the thirtieth.
  for (int i = 0; i <= 28; ++i) p29 += u"/l" + U(test::WideOf(std::to_string(i)));
  p30 = p29 + u"/l29";
  CPairNode* n29 = Node(p29.c_str());
  CPairNode* n30 = Node(p30.c_str());
  ASSERT_NE(n29, nullptr);
  ASSERT_NE(n30, nullptr);
  EXPECT_EQ(n29->GetData().m_nState, ESS_ANALYZED_OK);
  EXPECT_EQ(n30->GetData().m_nState, ESS_ANALYZED_ERR);
  EXPECT_NE(U(n30->GetData().m_sReason).find(u"more than 30 levels deep"), std::u16string::npos);
  // l30 does exist on disk inside this folder; it is missing from the tree because the folder was
  // not listed.
  EXPECT_EQ(n30->GetChildCount(), 0);
  EXPECT_NE(m_progress.log.find(u"Cannot read folder "), std::u16string::npos);

  // The lookup ignores case, and both files share this one node, which carries the error for the
  // pair. Side 0 is the "Left side" of the message.
  CPairNode* twin = Node(u"a.txt");
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->GetData().m_nState, ESS_ANALYZED_ERR);
  EXPECT_NE(U(twin->GetData().m_sReason)
                .find(u"Two items on Left side are named the same after normalization and lower-casing"),
            std::u16string::npos);
}

TEST_P(ScanTest, UnreadableFolderFailsAlone) {
  File("open/a.txt");
  File("closed/b.txt");
  File("z.txt");
  ::chmod((m_root / "closed").c_str(), 0);
  // The checks run in the child that drops root, so the folder is really unreadable.
  const int rc = test::RunAsOrdinaryUser(m_dir.path(), [this]() {
    VelTErr eErr;
    CVelString sErr;
    // The child reports by exit code, as a failed expectation there would not reach this process.
    // 0 means all checks passed; 1 to 5 name the check that failed.
    if (!Scan(eErr, sErr)) return 1;
    CPairNode* closed = Node(u"closed");
    // The folder itself keeps a node, marked as an error, while its content stays out and its
    // siblings are scanned as usual.
    if (!closed || closed->GetData().m_nState != ESS_ANALYZED_ERR) return 2;
    if (Node(u"closed/b.txt")) return 3;
    if (!Node(u"open/a.txt") || !Node(u"z.txt")) return 4;
    if (m_progress.log.find(u"Cannot read folder ") == std::u16string::npos) return 5;
    return 0;
  });
  ::chmod((m_root / "closed").c_str(), 0755);
  // Checked after the mode is restored, so the temporary folder can be removed even when the child
  // reports a failure.
  EXPECT_EQ(rc, 0);
}

// A folder whose names compose alike is listed by the scan itself, which logs the clash.
TEST_P(ScanTest, NamesComposingAlikeAreListedAndLogged) {
  // An "e" followed by the combining accent U+0301, against the single character U+00E9 in the
  // next line. The bytes differ, so the disk holds two files, but both compose to the same name.
  File("set/cafe\xcc\x81.txt", "decomposed");
  File("set/caf\xc3\xa9.txt", "composed");
  File("other/a.txt");
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(Scan(eErr, sErr)) << test::Utf8Of(sErr);
  // Looked up in the composed form, which is the name both files end up under.
  CPairNode* twin = Node(u"set/caf\u00e9.txt");
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->GetData().m_nState, ESS_ANALYZED_ERR);
  EXPECT_NE(U(twin->GetData().m_sReason).find(u"named the same after normalization"), std::u16string::npos);
  EXPECT_NE(Node(u"other/a.txt"), nullptr);
  EXPECT_NE(m_progress.log.find(u"compose alike"), std::u16string::npos);
  // Matters most with listing ahead, where a worker thread could meet the clash first.
  EXPECT_FALSE(m_progress.bLoggedElsewhere);
}

// Many folders, each told apart by its own number of files: every file enters once, with
// its own size, however far the threads are ahead when the scan asks for a folder.
TEST_P(ScanTest, ManyFoldersEachListedOnce) {
  // 240 folders with d % 7 + 1 files each. For g=2, d=9 there are 3 files, and f1 among them has 2
  // + 9 + 1 + 1 = 13 bytes.
  for (int g = 0; g < 6; ++g)
    for (int d = 0; d < 40; ++d)
      for (int f = 0; f <= d % 7; ++f)
        File("g" + std::to_string(g) + "/d" + std::to_string(d) + "/f" + std::to_string(f),
             std::string(static_cast<size_t>(g + d + f + 1), 'x'));
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(Scan(eErr, sErr)) << test::Utf8Of(sErr);
  int nFiles = 0;
  for (int g = 0; g < 6; ++g)
    for (int d = 0; d < 40; ++d) {
      const std::string folder = "g" + std::to_string(g) + "/d" + std::to_string(d);
      CPairNode* pFolder = Node(test::WideOf(folder).GetString());
      ASSERT_NE(pFolder, nullptr) << folder;
      // A listing swapped with that of a neighbouring folder, or entered twice under new names,
      // would change this count.
      EXPECT_EQ(pFolder->GetChildCount(), d % 7 + 1) << folder;
      for (int f = 0; f <= d % 7; ++f, ++nFiles) {
        const std::string file = folder + "/f" + std::to_string(f);
        CPairNode* pFile = Node(test::WideOf(file).GetString());
        ASSERT_NE(pFile, nullptr) << file;
        EXPECT_EQ(pFile->GetData().New(0).m_Size.GetValue(), static_cast<uint64_t>(g + d + f + 1));
      }
    }
  // 155 files in each of the 6 groups, 930 together. The count comes from the loops above, so it
  // follows their limits if those change.
  EXPECT_EQ(m_job.m_nInclFiles, nFiles);
}

// The threads' own bookkeeping, asked and taken in the orders a scan can come to: a folder
// taken is its own listing or none (the scan then lists it itself), never another's, and
// one asked again after it was taken is listed again.
class ListingAheadTest : public ScanTest {};

// A plain TEST_F, run once: the case makes its own CListingAhead and must not call Scan(), because
// GetParam() is not available in a test without a parameter.
TEST_F(ListingAheadTest, EachTakeGivesItsOwnFolderOrNone) {
  std::vector<CVelString> folders;
  for (int d = 0; d < 60; ++d) {
    const std::string name = "d" + std::to_string(d);
    for (int f = 0; f <= d % 5; ++f) File(name + "/f" + std::to_string(f));
    File(name + "/sub/only");
    folders.push_back(u"/" + test::WideOf(name));
  }
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(TsConnectAndSetRoot(&m_job, 0, false, eErr, sErr)) << test::Utf8Of(sErr);
  // Tells from the path how many entries a right listing has. "/d7" gives 7 % 5 + 2 = 4: f0, f1,
  // f2 and sub. The "/sub" test comes first because stoi would read "7/sub" as 7 and yield the
  // parent's count.
  auto countOf = [](const CVelString& sPath) {
    const std::string s = test::Utf8Of(sPath);
    return s.ends_with("/sub") ? 1 : std::stoi(s.substr(2)) % 5 + 2;  // the files and "sub"
  };
  // run does the asking and fills the list of folders that are taken, in that order, once it
  // returns.
  struct Order {
    const char* szName;
    std::function<void(CListingAhead&, std::vector<CVelString>&)> run;
  };
  const Order orders[] = {
      {"as a scan: each folder after the one before",
       [&](CListingAhead& ahead, std::vector<CVelString>& taken) {
         ahead.Ask(folders);
         for (const CVelString& s : folders) {
           ahead.Ask({s + u"/sub"});
           taken.push_back(s);
           taken.push_back(s + u"/sub");
         }
       }},
      {"the last asked first",
       [&](CListingAhead& ahead, std::vector<CVelString>& taken) {
         // Asked from d0 to d59 but taken from d59 down, so the first takes are for folders at the
         // far end of the queue.
         ahead.Ask(folders);
         taken.assign(folders.rbegin(), folders.rend());
       }},
      {"guesses only, never asked", [&](CListingAhead&, std::vector<CVelString>& taken) { taken = folders; }},
      {"taken, asked again and taken again",
       [&](CListingAhead& ahead, std::vector<CVelString>& taken) {
         ahead.Ask(folders);
         for (const CVelString& s : folders) {
           ahead.Take(s);  // listed, or its key left behind in a queue
           ahead.Ask({s});
           taken.push_back(s);
         }
       }},
  };
  // How far the threads get before each step varies from run to run: a few rounds of each.
  for (int nRound = 0; nRound < 4; ++nRound)
    for (const Order& order : orders) {
      SCOPED_TRACE(order.szName);
      // A new object for each order, so no queued key or finished listing is carried over from the
      // one before.
      CListingAhead ahead(m_job.GetFs(0));
      ahead.Ask({CVelString()});
      std::unique_ptr<CVelList<TsFileInfo>> pRoot = ahead.Take(CVelString());
      // The root holds just the 60 folders. A null result is allowed, here and below: it means
      // that no listing was ready to hand out, and only a wrong one fails the case.
      if (pRoot) EXPECT_EQ(pRoot->GetCount(), static_cast<int>(folders.size()));
      std::vector<CVelString> taken;
      order.run(ahead, taken);
      for (const CVelString& s : taken)
        if (std::unique_ptr<CVelList<TsFileInfo>> pList = ahead.Take(s))
          EXPECT_EQ(pList->GetCount(), countOf(s)) << test::Utf8Of(s);
    }
}

// Bool() supplies false and true, and the function turns them into readable test names.
// ListingAheadTest needs no instantiation.
INSTANTIATE_TEST_SUITE_P(Listing, ScanTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ahead" : "OnTheScansThread"; });

}  // namespace
}  // namespace ts
