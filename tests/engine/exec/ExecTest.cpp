// The execution passes on decided pair trees over real temporary folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include "ExecTestUtil.h"
#include "engine/exec/ExecFileOps.h"
#include "engine/exec/ExecPasses.h"
#include "engine/exec/ExecWorkers.h"
#include "engine/exec/RecycledDb.h"
#include "engine/fs/TsFsCopy.h"
#include "engine/io/TsZipFileStream.h"
#include "engine/synclib/JobRun.h"
#include "engine/synclib/SideConnect.h"
#include "engine/synclib/StateFile.h"
#include "engine/synclib/StateRead.h"
#include "support/TempDir.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;
using test::U;

class ExecTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::InitDriversOnce()); }
  void SetUp() override {
    fsys::create_directories(m_dir / "L");
    fsys::create_directories(m_dir / "R");
    m_job.SetName(u"exec");
    m_job.SetProgress(&m_progress);
    m_job.ApplyDirOption(0, u"file://" + test::WideOf((m_dir / "L").string()));
    m_job.ApplyDirOption(1, u"file://" + test::WideOf((m_dir / "R").string()));
    TsInstallExecution(m_job);
  }

  void Connect() {
    for (int n = 0; n < 2; ++n) {
      VelTErr eErr;
      CVelString sErr;
      ASSERT_TRUE(TsConnectAndSetRoot(&m_job, n, false, eErr, sErr)) << test::Utf8Of(sErr);
      m_job.GetTreeRead().GetData().m_bEmbeddedStateHere[n] = 2;
    }
  }

  fsys::path Side(int n) const { return m_dir / (n == 0 ? "L" : "R"); }

  void Put(int n, const std::string& rel, const std::string& text, time_t tMod = 1500000000) {
    const fsys::path p = Side(n) / rel;
    fsys::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    struct utimbuf t {
      tMod, tMod
    };
    utime(p.c_str(), &t);
  }
  std::string Read(int n, const std::string& rel) const {
    return ::lumora::test::readWholeFile(Side(n) / rel);
  }

  CFileState StateOf(int n, const std::string& rel) {
    return test::StateFromFs(m_job.GetFs(n), test::WideOf("/" + rel));
  }
  CPairNode* Item(const std::string& rel, uint32_t nAction, const char16_t* szLink = u"") {
    CPairNode* p = test::AddDecidedItem(m_job, rel, StateOf(0, rel), StateOf(1, rel), nAction, szLink);
    EXPECT_NE(p, nullptr) << rel;
    return p;
  }

  bool Exec() {
    m_sErr.Empty();
    return TsExecuteAll(&m_job, m_eErr, m_sErr);
  }

  // The side's root state file, read back into a fresh tree.
  bool ReadState(int n, CSyncPairsAndActions& tree) {
    return test::ReadStateFile((Side(n) / "_tsdata_" / "_file_state_v4._ts").string(), n, tree);
  }

  lumora::test::TempDir m_dir;
  test::MirrorRootScope m_mirrors{(m_dir / "mirrors").string()};
  test::JobLogProgress m_progress;
  CSyncJob m_job;
  VelTErr m_eErr;
  CVelString m_sErr;
};

// Without workers and with four (the transfers and time copies then run on them, and
// folders are completed after the workers end).
class ExecActionTest : public ExecTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    m_job.Opt().m_bSetSyncWorkerThreads = GetParam() > 0;
    m_job.Opt().m_nSyncWorkerThreads = GetParam();
  }
};
INSTANTIATE_TEST_SUITE_P(Workers, ExecActionTest, ::testing::Values(0, 4));

TEST_P(ExecActionTest, EveryActionKindOnRealTrees) {
  Put(0, "new.txt", "new");
  Put(0, "over.txt", "left v2", 1500000100);
  Put(1, "over.txt", "right v1");
  Put(1, "gone.txt", "gone");
  Put(1, "gonedir/g.txt", "g");
  Put(0, "dir/in.txt", "in");
  Put(0, "fold/x.txt", "x");
  Put(1, "fold", "was a file");
  Put(0, "b.txt", "moved");
  Put(1, "a.txt", "moved");
  Put(0, "Case.txt", "case");
  Put(1, "case.txt", "case");
  Put(0, "time.txt", "same", 1500000000);
  Put(1, "time.txt", "same", 1600000000);
  for (int n = 0; n < 2; ++n) {
    Put(n, "state.txt", "s");
    Put(n, "merge.txt", "m");
    Put(n, "conflict.txt", n == 0 ? "left" : "right!");
    Put(n, "err.txt", "e");
  }
  Connect();
  Item("new.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("over.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("gone.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("gonedir", EA_COPY_LEFT_TO_RIGHT);
  Item("gonedir/g.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("dir", EA_COPY_LEFT_TO_RIGHT);
  Item("dir/in.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("fold", EA_COPY_LEFT_TO_RIGHT);
  Item("fold/x.txt", EA_COPY_LEFT_TO_RIGHT);
  CPairNode* pFrom = Item("a.txt", EA_COPY_LEFT_TO_RIGHT, u">/b.txt");
  CPairNode* pTo = Item("b.txt", EA_COPY_LEFT_TO_RIGHT, u"</a.txt");
  CPairNode* pCase = Item("case.txt", EA_NAME_CASE_LEFT_TO_RIGHT);
  pCase->GetData().New(0) = StateOf(0, "Case.txt");
  pCase->GetData().New(0).m_sItemNameFs = u"Case.txt";
  Item("time.txt", EA_COPY_TIME_LEFT_TO_RIGHT);
  Item("state.txt", EA_COPY_STATE_LEFT_TO_RIGHT);
  Item("merge.txt", EA_COPY_STATE_MERGE_GENS);
  CPairNode* pConflict = Item("conflict.txt", EA_CONFLICT);
  CPairNode* pErr = Item("err.txt", EA_ERROR);

  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(Read(1, "new.txt"), "new") << test::Utf8Of(CVelString(m_progress.log.c_str()));
  EXPECT_EQ(Read(1, "over.txt"), "left v2");
  EXPECT_EQ(Read(1, "_tsdata_/_saved_/over.txt"), "right v1");
  EXPECT_FALSE(fsys::exists(Side(1) / "gone.txt"));
  EXPECT_EQ(Read(1, "_tsdata_/_saved_/gone.txt"), "gone");
  EXPECT_FALSE(fsys::exists(Side(1) / "gonedir"));
  EXPECT_EQ(Read(1, "_tsdata_/_saved_/gonedir/g.txt"), "g");
  EXPECT_EQ(Read(1, "dir/in.txt"), "in");
  EXPECT_EQ(Read(1, "fold/x.txt"), "x");
  EXPECT_EQ(Read(1, "_tsdata_/_saved_/fold"), "was a file");
  EXPECT_EQ(Read(1, "b.txt"), "moved");
  EXPECT_FALSE(fsys::exists(Side(1) / "a.txt"));
  EXPECT_EQ(pFrom->GetData().m_nState, ESS_SYNCED_OK);
  EXPECT_EQ(pTo->GetData().m_nState, ESS_SYNCED_OK);
  std::vector<std::string> names;
  for (const auto& e : fsys::directory_iterator(Side(1))) names.push_back(e.path().filename().string());
  EXPECT_NE(std::find(names.begin(), names.end(), "Case.txt"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "case.txt"), names.end());
  EXPECT_EQ(fsys::last_write_time(Side(1) / "time.txt"), fsys::last_write_time(Side(0) / "time.txt"));
  EXPECT_EQ(Read(1, "conflict.txt"), "right!");
  EXPECT_EQ(pConflict->GetData().m_nState, ESS_ANALYZED_OK);
  EXPECT_EQ(pErr->GetData().m_nState, ESS_ANALYZED_OK);
  // No temporary file is left behind, in the state folder or beside the files.
  for (const auto& e : fsys::recursive_directory_iterator(Side(1))) {
    EXPECT_EQ(e.path().string().find("._tstmp"), std::string::npos) << e.path();
    EXPECT_EQ(e.path().filename().string().rfind(".tstm-", 0), std::string::npos) << e.path();
  }
  EXPECT_EQ(m_job.m_nSyncOk, 14);
  EXPECT_EQ(m_job.m_nChangesOk, 12);
  EXPECT_EQ(m_job.m_nSyncErr, 1);
  EXPECT_EQ(m_job.m_nSyncConflicts, 1);

  // The state files: gzip, and what they hold is what each side now has.
  for (int n = 0; n < 2; ++n) {
    const fsys::path sState = Side(n) / "_tsdata_" / "_file_state_v4._ts";
    EXPECT_EQ(std::system(("gzip -t '" + sState.string() + "'").c_str()), 0);
    CSyncPairsAndActions tree;
    ASSERT_TRUE(ReadState(n, tree)) << n;
    CVelString sErr;
    for (const char* rel : {"/new.txt", "/over.txt", "/dir/in.txt", "/fold/x.txt", "/b.txt", "/time.txt"}) {
      CPairNode* p = tree.LookupCS(test::WideOf(rel), false, nullptr, sErr);
      ASSERT_NE(p, nullptr) << n << rel;
      const CFileState& st = p->GetData().Old(n);
      const CFileState now = StateOf(n, std::string(rel).substr(1));
      EXPECT_EQ(st.m_Size, now.m_Size) << n << rel;
      EXPECT_TRUE(TsTimesNearlyEqual(st.m_ModTime_File, now.m_ModTime_File)) << n << rel;
    }
    for (const char16_t* rel : {u"/gone.txt", u"/a.txt", u"/gonedir", u"/gonedir/g.txt"})
      EXPECT_TRUE(test::RecordedAsDeleted(tree, rel, n)) << n << test::Utf8Of(rel);
  }
}

TEST_F(ExecTest, ChangedDestinationIsLeftAloneAndTheRunGoesOn) {
  Put(0, "a.txt", "new content");
  Put(1, "a.txt", "old");
  Put(0, "b.txt", "b");
  Put(1, "gonedir/kept.txt", "k");
  Put(0, "c.txt", "c");
  Connect();
  CPairNode* pA = Item("a.txt", EA_COPY_LEFT_TO_RIGHT);
  CPairNode* pB = Item("b.txt", EA_COPY_LEFT_TO_RIGHT);
  CPairNode* pDir = Item("gonedir", EA_COPY_LEFT_TO_RIGHT);
  Item("gonedir/kept.txt", EA_COPY_LEFT_TO_RIGHT);
  CPairNode* pC = Item("c.txt", EA_COPY_LEFT_TO_RIGHT);
  Put(1, "a.txt", "changed meanwhile", 1500000500);
  // A folder made meanwhile where a new file goes: the copy's temporary does not stay.
  Put(1, "c.txt/inside.txt", "i");
  // A deletion refused by its own check keeps its folder.
  Put(1, "gonedir/kept.txt", "kept, changed", 1500000500);
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(Read(1, "a.txt"), "changed meanwhile");
  EXPECT_FALSE(fsys::exists(Side(1) / "_tsdata_" / "_saved_" / "a.txt"));
  // The user's change makes it a conflict of this run: nothing was copied.
  const CSyncPairAndAction& d = pA->GetData();
  EXPECT_EQ(d.GetEffAction(), static_cast<uint32_t>(EA_CONFLICT));
  EXPECT_NE(d.m_nState, ESS_SYNCED_OK);
  EXPECT_NE(U(d.m_sReason).find(u"Destination file changed since Analyze"), std::u16string::npos)
      << test::Utf8Of(d.m_sReason);
  EXPECT_NE(m_progress.log.find(u"- CONFLICT: Destination file"), std::u16string::npos);
  EXPECT_EQ(pB->GetData().m_nState, ESS_SYNCED_OK);
  EXPECT_EQ(Read(1, "b.txt"), "b");
  EXPECT_EQ(Read(1, "gonedir/kept.txt"), "kept, changed");
  // Its own deletion, after its content, finds it not empty and leaves it.
  EXPECT_EQ(pDir->GetData().m_nState, ESS_SYNCED_ERR);
  EXPECT_NE(U(pDir->GetData().m_sReason).find(u"not empty"), std::u16string::npos);
  // The folder stays; the copy waits beside it under the conflict name.
  EXPECT_EQ(pC->GetData().GetEffAction(), static_cast<uint32_t>(EA_CONFLICT));
  EXPECT_EQ(Read(1, "c.txt/inside.txt"), "i");
  int nConflictCopies = 0;
  for (const auto& e : fsys::recursive_directory_iterator(Side(1))) {
    EXPECT_EQ(e.path().filename().string().rfind(".tstm-", 0), std::string::npos) << e.path();
    if (e.path().filename().string().rfind("c (Conflicted copy", 0) == 0) ++nConflictCopies;
  }
  EXPECT_EQ(nConflictCopies, 1);
  EXPECT_EQ(m_job.m_nSyncConflicts, 2);
  EXPECT_EQ(m_job.m_nSyncErr, 2);
  EXPECT_EQ(m_job.m_nSyncOk, 1);
  // Nothing is recorded for the failed item.
  CSyncPairsAndActions tree;
  ASSERT_TRUE(ReadState(1, tree));
  CVelString sErr;
  EXPECT_EQ(tree.LookupCS(u"/a.txt", false, nullptr, sErr), nullptr);
  EXPECT_NE(tree.LookupCS(u"/b.txt", false, nullptr, sErr), nullptr);
}

TEST_F(ExecTest, BackupVariants) {
  struct Case {
    const char* name;
    bool bPast, bNoLocal;
  };
  for (const Case& c :
       {Case{"saved", false, false}, Case{"history", true, false}, Case{"no local saves", false, true}}) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(Side(0));
    fsys::remove_all(Side(1));
    m_job.GetTreeRead().Clear();
    m_job.Opt().m_bSavePastVersions = c.bPast;
    m_job.Opt().m_bNoSavePrevVersionsLocal = c.bNoLocal;
    // Two runs replacing the same file: the saved copy is the latest one replaced.
    for (const char* version : {"v1", "v2"}) {
      Put(0, "sub/f.txt", std::string("left after ") + version, 1500000000 + (version[1] - '0') * 100);
      Put(1, "sub/f.txt", version);
      Connect();
      m_job.GetTreeRead().Clear();
      m_job.GetTreeRead().GetData().m_bEmbeddedStateHere[0] = m_job.GetTreeRead().GetData().m_bEmbeddedStateHere[1] = 2;
      Item("sub", EA_NO_COPY);
      Item("sub/f.txt", EA_COPY_LEFT_TO_RIGHT);
      ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
      EXPECT_EQ(Read(1, "sub/f.txt"), std::string("left after ") + version);
    }
    if (c.bNoLocal) {
      EXPECT_FALSE(fsys::exists(Side(1) / "_tsdata_" / "_saved_"));
    } else if (c.bPast) {
      int nStamped = 0;
      for (const auto& e : fsys::directory_iterator(Side(1) / "_tsdata_" / "_history_" / "sub")) {
        EXPECT_TRUE(std::regex_match(e.path().filename().string(), std::regex(R"(f_\d{4}-\d{4}-\d{6}\.txt)")))
            << e.path();
        ++nStamped;
      }
      EXPECT_GE(nStamped, 1);
    } else {
      EXPECT_EQ(Read(1, "_tsdata_/_saved_/sub/f.txt"), "v2");
      CRecycledMap map;
      CVelString sDropped, sErr;
      ASSERT_TRUE(TsLoadJobs(map, test::WideOf((Side(1) / "_tsdata_" / "_recycled_db._ts").string()), sDropped, sErr));
      ASSERT_EQ(map.size(), 1u);
      EXPECT_EQ(U(map.begin()->first), u"/sub/f.txt");
    }
  }
}

TEST_F(ExecTest, StopBeforeTheMainPassSavesNothing) {
  Put(0, "a.txt", "a");
  Connect();
  Item("a.txt", EA_COPY_LEFT_TO_RIGHT);
  m_progress.RequestStop(u"test");
  EXPECT_FALSE(Exec());
  EXPECT_EQ(m_eErr, VelTErr_Stopped);
  EXPECT_FALSE(fsys::exists(Side(1) / "a.txt"));
  EXPECT_FALSE(fsys::exists(Side(1) / "_tsdata_" / "_file_state_v4._ts"));
}

TEST_F(ExecTest, SavedFilesAreCleanedAfterTheirRetention) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  struct Entry {
    const char* path;
    int days;
    bool fileStays;
  };
  const Entry entries[] = {
      {"/old.txt", 31, false},
      {"/young.txt", 29, true},
      {"/sub/old2.txt", 31, false},
      {"/stuck", 31, true},  // a folder stands there: its deletion fails and the entry stays
  };
  CRecycledMap map;
  for (const Entry& e : entries) {
    if (std::string(e.path) == "/stuck")
      fsys::create_directories(Side(1) / "_tsdata_/_saved_/stuck/inner");
    else
      Put(1, std::string("_tsdata_/_saved_") + e.path, "saved");
    map[test::WideOf(e.path)] = CJobListItem{test::WideOf(e.path), now - e.days * 86400u, false, false};
  }
  // Entries that would reach outside the backup folder are dropped.
  Put(1, "_tsdata_/escape.txt", "keep me");
  for (const char* bad : {"/../escape.txt", "/a/./b", "/a\\b", "//x"})
    map[test::WideOf(bad)] = CJobListItem{test::WideOf(bad), now - 40 * 86400u, false, false};
  CVelString sErr;
  ASSERT_TRUE(TsSaveJobs(map, test::WideOf((Side(1) / "_tsdata_" / "_recycled_db._ts").string()), sErr));
  Connect();
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  for (const Entry& e : entries)
    EXPECT_EQ(fsys::exists(Side(1) / (std::string("_tsdata_/_saved_") + e.path)), e.fileStays) << e.path;
  EXPECT_FALSE(fsys::exists(Side(1) / "_tsdata_/_saved_/sub"));
  EXPECT_EQ(Read(1, "_tsdata_/escape.txt"), "keep me");
  EXPECT_NE(m_progress.log.find(u"Recycled DB entries dropped: "), std::u16string::npos);
  // The database as another reader sees it.
  const fsys::path text = m_dir / "db.txt";
  const std::string py =
      "/usr/bin/python3 -c \"import gzip,sys; open(sys.argv[2],'wb').write(gzip.open(sys.argv[1]).read())\" '" +
      (Side(1) / "_tsdata_" / "_recycled_db._ts").string() + "' '" + text.string() + "'";
  ASSERT_EQ(std::system(py.c_str()), 0);
  const std::string db = ::lumora::test::readWholeFile(text);
  EXPECT_EQ(db.rfind("[m(", 0), 0u) << db;
  EXPECT_NE(db.find("s:10:/young.txt|t="), std::string::npos) << db;
  EXPECT_NE(db.find("s:6:/stuck|"), std::string::npos) << db;
  EXPECT_EQ(db.find("old"), std::string::npos) << db;
  EXPECT_EQ(db.find("escape"), std::string::npos) << db;
}

TEST_F(ExecTest, PassRulesOnSmallTrees) {
  Put(0, "excl/in.txt", "in");
  Put(1, "excl/gone.txt", "stays");
  Put(1, "moved-away.txt", "m");
  Put(0, "len.txt", "four", 1500000000);
  Put(1, "len.txt", "five!", 1600000000);
  Put(0, "user.txt", "u");
  Connect();
  CPairNode* pExcl = Item("excl", EA_NO_COPY);
  pExcl->GetData().m_bExcluded = true;
  Item("excl/in.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("excl/gone.txt", EA_COPY_LEFT_TO_RIGHT);
  // A deletion that is one end of a move is never carried out as a plain deletion.
  CPairNode* pMove = Item("moved-away.txt", EA_COPY_LEFT_TO_RIGHT, u">/nowhere.txt");
  CPairNode* pLen = Item("len.txt", EA_COPY_TIME_LEFT_TO_RIGHT);
  CPairNode* pUser = Item("user.txt", EA_NO_COPY);
  pUser->GetData().m_nUserAction = EA_COPY_LEFT_TO_RIGHT;
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  EXPECT_FALSE(fsys::exists(Side(1) / "excl" / "in.txt"));
  EXPECT_EQ(Read(1, "excl/gone.txt"), "stays");
  EXPECT_EQ(Read(1, "moved-away.txt"), "m");
  EXPECT_EQ(pMove->GetData().m_nState, ESS_SYNCED_ERR);
  EXPECT_EQ(pLen->GetData().m_nState, ESS_SYNCED_ERR);
  EXPECT_TRUE(pLen->GetData().m_bSkipOnce);
  EXPECT_EQ(U(pLen->GetData().m_sReason), u"SetModTime: file have different length or one of them is deleted");
  EXPECT_NE(fsys::last_write_time(Side(1) / "len.txt"), fsys::last_write_time(Side(0) / "len.txt"));
  EXPECT_EQ(Read(1, "user.txt"), "u");
  EXPECT_NE(m_progress.log.find(u" (User Action)\n"), std::u16string::npos);
  EXPECT_EQ(m_job.m_nSyncErr, 2);
  EXPECT_EQ(m_job.m_nSyncOk, 1);
}

TEST_F(ExecTest, ConflictLosersAreRenamedBesideTheWinner) {
  Put(0, "a.txt", "winner");
  Put(1, "a.txt", "loser");
  Put(1, "a (lost).txt", "an earlier loser");
  Put(0, "v1.0/b", "winner b");
  Put(1, "v1.0/b", "loser b");
  Put(0, "c.txt", "winner c");
  Put(1, "c.txt", "loser c");
  m_job.Opt().m_bRenamesLosingFile = true;
  m_job.Opt().m_sConflictCopyName = u" (lost)";
  Connect();
  for (const char* rel : {"a.txt", "v1.0/b"}) Item(rel, EA_COPY_LEFT_TO_RIGHT)->GetData().m_bConflictResolved = true;
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(Read(1, "a.txt"), "winner");
  EXPECT_EQ(Read(1, "a (lost).txt"), "an earlier loser");
  EXPECT_EQ(Read(1, "a (lost) (1).txt"), "loser");
  EXPECT_EQ(Read(1, "v1.0/b"), "winner b");
  EXPECT_EQ(Read(1, "v1.0/b (lost)"), "loser b");
  // Without renaming, a loser is saved but not entered for the clean-up.
  m_job.Opt().m_bRenamesLosingFile = false;
  m_job.GetTreeRead().Clear();
  Connect();
  Item("c.txt", EA_COPY_LEFT_TO_RIGHT)->GetData().m_bConflictResolved = true;
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(Read(1, "c.txt"), "winner c");
  EXPECT_EQ(Read(1, "_tsdata_/_saved_/c.txt"), "loser c");
  EXPECT_FALSE(fsys::exists(Side(1) / "_tsdata_" / "_recycled_db._ts"));
  EXPECT_EQ(m_job.m_nSyncErr, 0);
}

TEST_P(ExecActionTest, OneWayFoldersTakeTheSourceTimeAfterTheirContent) {
  Put(0, "d/new.txt", "n");
  fsys::create_directories(Side(1) / "d");
  struct utimbuf t {
    1400000000, 1400000000
  };
  utime((Side(0) / "d").c_str(), &t);
  m_job.Opt().m_eJobDirection = 1;
  Connect();
  Item("d", EA_NO_COPY);
  Item("d/new.txt", EA_COPY_LEFT_TO_RIGHT);
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(Read(1, "d/new.txt"), "n");
  EXPECT_EQ(fsys::last_write_time(Side(1) / "d"), fsys::last_write_time(Side(0) / "d"));
  EXPECT_NE(m_progress.log.find(u"Close Modified Folder (mod-time, acl): /d\n"), std::u16string::npos);
}

// The next analysis reads the state files back and finds every item as it was recorded.
TEST_F(ExecTest, TheNextAnalysisFindsEveryItemAsRecorded) {
  Put(0, "a.txt", "a");
  Put(0, "sub/b.txt", "bb");
  Put(1, "c.txt", "c");
  Connect();
  Item("a.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("sub", EA_COPY_LEFT_TO_RIGHT);
  Item("sub/b.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("c.txt", EA_COPY_RIGHT_TO_LEFT);
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  m_job.DisconnectFolders();
  m_job.bDoAnalyze = true;
  m_job.bDoSync = false;
  m_progress.log.clear();
  VelTErr eErr;
  ASSERT_TRUE(TsRunWorker(&m_job, nullptr, eErr, m_sErr)) << test::Utf8Of(m_sErr);
  CVelString sErr;
  for (const char16_t* rel : {u"/a.txt", u"/sub", u"/sub/b.txt", u"/c.txt"}) {
    CPairNode* p = m_job.GetTreeRead().LookupCS(rel, false, nullptr, sErr);
    ASSERT_NE(p, nullptr) << test::Utf8Of(CVelString(rel));
    const CSyncPairAndAction& d = p->GetData();
    for (int n = 0; n < 2; ++n) {
      SCOPED_TRACE(test::Utf8Of(CVelString(rel)) + " side " + std::to_string(n));
      EXPECT_TRUE(d.New(n).IsLive());
      ASSERT_TRUE(d.Old(n).DoesExist());
      EXPECT_EQ(d.Old(n).IsFolder(), d.New(n).IsFolder());
      if (!d.New(n).IsFolder()) {
        EXPECT_EQ(d.Old(n).m_Size, d.New(n).m_Size);
        EXPECT_TRUE(TsTimesNearlyEqual(d.Old(n).m_ModTime_File, d.New(n).m_ModTime_File));
      }
    }
  }
}

// Files taken in the second of their time (whole seconds, as a coarse clock gives) keep
// their bytes' digest; the first run after that second reads them once and writes the
// state without, though nothing changed, so the runs after read none of them again.
TEST_F(ExecTest, DigestsOfARunsTickGoOnceTheTickIsPast) {
  const time_t tNow = ::time(nullptr);
  for (const char* rel : {"a.txt", "sub/b.txt"}) Put(0, rel, std::string("bytes of ") + rel, tNow);
  const auto run = [&](bool bSync) {
    m_progress.log.clear();
    return test::RunWholeJob(m_job, bSync, m_eErr, m_sErr);
  };
  const auto digests = [&](int n) {
    CSyncPairsAndActions tree;
    EXPECT_TRUE(ReadState(n, tree)) << n;
    int nWith = 0;
    CVelString sErr;
    for (const char16_t* rel : {u"/a.txt", u"/sub/b.txt"}) {
      CPairNode* p = tree.LookupCS(rel, false, nullptr, sErr);
      if (p && p->GetData().m_pStoredMd5 && p->GetData().m_pStoredMd5[n].bSet) ++nWith;
    }
    return nWith;
  };
  ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
  ASSERT_EQ(Read(1, "sub/b.txt"), "bytes of sub/b.txt");
  for (int n = 0; n < 2; ++n) EXPECT_EQ(digests(n), 2) << n;
  while (::time(nullptr) <= tNow + 2) ::usleep(100000);
  ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
  EXPECT_FALSE(m_job.m_bHaveChanges);
  for (int n = 0; n < 2; ++n) EXPECT_EQ(digests(n), 0) << n;
}

// A side treated as FAT keeps even seconds: a save there takes the even second at or
// before its moment, so a save up to 4 s after the version's second may be stamped within
// the slack of it. Another program saves the file again, of its size, just after a run
// that looked within that tick (near the version: its digest stays) or past it (the save's
// time then tells it); a run after that takes the save to the other side either way.
TEST_F(ExecTest, ASaveOnAFatSideStampedWithTheTickOfALookIsTaken) {
  m_job.Opt().m_Dir[1].m_bFatLike = true;
  const auto run = [&] {
    m_progress.log.clear();
    return test::RunWholeJob(m_job, true, m_eErr, m_sErr);
  };
  const auto fatSecond = [] { return ::time(nullptr) / 2 * 2; };
  for (const int nLookMs : {2050, 3500, 3900, 4500, 5050}) {
    SCOPED_TRACE("the look " + std::to_string(nLookMs) + " ms after the version's second");
    bool bInTick = false;
    for (int nTry = 0; nTry < 8 && !bInTick; ++nTry) {
      for (int n = 0; n < 2; ++n) {
        fsys::remove_all(Side(n));
        fsys::create_directories(Side(n));
      }
      m_job.ResetTree();
      const time_t tVersion = fatSecond();
      Put(1, "a.txt", "version by R", tVersion);
      ASSERT_TRUE(run()) << test::Utf8Of(m_sErr);
      ASSERT_EQ(Read(0, "a.txt"), "version by R");
      const auto tLook = std::chrono::system_clock::from_time_t(tVersion) + std::chrono::milliseconds(nLookMs);
      if (std::chrono::system_clock::now() > tLook) continue;
      std::this_thread::sleep_until(tLook);
      ASSERT_TRUE(run()) << test::Utf8Of(m_sErr);
      const time_t tSave = fatSecond();
      bInTick = tSave == tVersion + nLookMs / 2000 * 2;
      Put(1, "a.txt", "a save by P!", tSave);
    }
    ASSERT_TRUE(bInTick) << "no try saved a.txt in the tick of the look";
    ASSERT_TRUE(run()) << test::Utf8Of(m_sErr);
    EXPECT_EQ(Read(0, "a.txt"), "a save by P!") << test::Utf8Of(CVelString(m_progress.log.c_str()));
  }
}

// A folder whose name changed only in letter case on one side, with a changed and a new
// file inside: the other side takes the new spelling and the content, the content keeps
// its records, and the next analysis has nothing to do.
// On a pair where one side folds letter case (here treated as FAT) a renamed folder is
// one item under two spellings.
TEST_P(ExecActionTest, AFolderNameCaseChangeKeepsItsContentInStep) {
  m_job.Opt().m_Dir[1].m_bFatLike = true;
  auto run = [&](bool bSync) {
    m_progress.log.clear();
    return test::RunWholeJob(m_job, bSync, m_eErr, m_sErr);
  };
  for (int nFrom : {0, 1}) {
    SCOPED_TRACE(nFrom == 0 ? "renamed on the left" : "renamed on the right");
    for (int n = 0; n < 2; ++n) {
      fsys::remove_all(Side(n));
      fsys::create_directories(Side(n));
    }
    m_job.ResetTree();
    Put(nFrom, "Dir/a.txt", "a");
    Put(nFrom, "Dir/sub/b.txt", "bb");
    ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
    ASSERT_EQ(Read(1 - nFrom, "Dir/sub/b.txt"), "bb");
    fsys::rename(Side(nFrom) / "Dir", Side(nFrom) / "DIR");
    Put(nFrom, "DIR/a.txt", "a changed", 1500000100);
    Put(nFrom, "DIR/sub/c.txt", "new");
    ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
    const std::string sLog = test::Utf8Of(CVelString(m_progress.log.c_str()));
    EXPECT_EQ(m_job.m_nSyncErr, 0) << sLog;
    EXPECT_NE(sLog.find("Change Name Case: "), std::string::npos) << sLog;
    EXPECT_FALSE(fsys::exists(Side(1 - nFrom) / "Dir")) << sLog;
    EXPECT_EQ(Read(1 - nFrom, "DIR/a.txt"), "a changed");
    EXPECT_EQ(Read(1 - nFrom, "DIR/sub/b.txt"), "bb");
    EXPECT_EQ(Read(1 - nFrom, "DIR/sub/c.txt"), "new");
    // The folder was renamed, not copied again over a deleted one.
    EXPECT_FALSE(fsys::exists(Side(1 - nFrom) / "_tsdata_" / "_saved_" / "Dir" / "sub" / "b.txt"));
    ASSERT_TRUE(run(false)) << test::Utf8Of(m_sErr);
    CVelString sErr;
    for (const char16_t* rel : {u"/DIR", u"/DIR/a.txt", u"/DIR/sub", u"/DIR/sub/b.txt", u"/DIR/sub/c.txt"}) {
      SCOPED_TRACE(test::Utf8Of(CVelString(rel)));
      CPairNode* p = m_job.GetTreeRead().LookupCS(rel, false, nullptr, sErr);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->GetData().m_nSysAction, EA_NO_COPY);
      for (int n = 0; n < 2; ++n) EXPECT_TRUE(p->GetData().Old(n).DoesExist()) << n;
    }
    EXPECT_FALSE(m_job.m_bHaveChanges);
  }
}

// Ends its own process at the n-th stop question or transfer report.
TEST_F(ExecTest, KilledRunsLoseNoVersionAndTheNextRunFinishes) {
  constexpr int kFiles = 12;
  const auto content = [](const char* version, int i) {
    return std::string(version) + std::to_string(i) + std::string(150000 + 1000 * i, static_cast<char>('a' + i));
  };
  int nKilled = 0;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    const int nKillAt = std::uniform_int_distribution<int>(1, 40)(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", killed at progress call " + std::to_string(nKillAt));
    fsys::remove_all(Side(0));
    fsys::remove_all(Side(1));
    for (int i = 0; i < kFiles; ++i) {
      Put(0, "f" + std::to_string(i), content("new", i), 1500000000 + i);
      Put(1, "f" + std::to_string(i), content("old", i), 1400000000 + i);
    }
    Connect();
    m_job.GetTreeRead().Clear();
    m_job.GetTreeRead().GetData().m_bEmbeddedStateHere[0] = m_job.GetTreeRead().GetData().m_bEmbeddedStateHere[1] = 2;
    for (int i = 0; i < kFiles; ++i) Item("f" + std::to_string(i), EA_COPY_LEFT_TO_RIGHT);
    int nStatus = 0;
    ASSERT_TRUE(test::ExecuteInChild(m_job, nKillAt, m_progress, nStatus));
    if (WIFSIGNALED(nStatus)) ++nKilled;
    // Every file is whole, old or new, and the old version is on the side or saved.
    m_job.GetTreeRead().Clear();
    m_job.GetTreeRead().GetData().m_bEmbeddedStateHere[0] = m_job.GetTreeRead().GetData().m_bEmbeddedStateHere[1] = 2;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i);
      const std::string now = fsys::exists(Side(1) / name) ? Read(1, name) : "(none)";
      EXPECT_TRUE(now == content("new", i) || now == content("old", i) || now == "(none)") << name;
      if (now != content("old", i)) {
        EXPECT_EQ(Read(1, "_tsdata_/_saved_/" + name), content("old", i)) << name;
      }
      if (now != content("new", i)) Item(name, EA_COPY_LEFT_TO_RIGHT);
    }
    ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
    EXPECT_EQ(m_job.m_nSyncErr, 0) << test::Utf8Of(CVelString(m_progress.log.c_str()));
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(Read(1, "f" + std::to_string(i)), content("new", i)) << i;
    m_job.m_nSyncErr = m_job.m_nSyncOk = m_job.m_nChangesOk = 0;
  }
  EXPECT_GE(nKilled, 8);
}

// Before a sync each side's recycled-files database is loaded, or started from the files
// already in "_saved_".
TEST_F(ExecTest, RecycledDbLoadCases) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const fsys::path db = Side(1) / "_tsdata_" / "_recycled_db._ts";
  struct Case {
    const char* name;
    const char* content;  // the database's text (gzip-compressed when written); null: no file
    bool bSaved;          // files already in "_saved_"
    int nDays;
    bool bOk;
    const char* errPart;
    size_t nEntries;
    int64_t age;  // of the started entries
  };
  const Case cases[] = {
      {"neither file nor folder", nullptr, false, 30, true, "", 0, 0},
      {"empty map", "[m()]", false, 30, true, "", 0, 0},
      {"two entries", "[m(\n[s:2:/a|t=5|]\n[s:4:/b/c|t=6|])]", true, 30, true, "", 2, 0},
      {"same path twice", "[m(\n[s:2:/a|t=5|]\n[s:2:/a|t=6|])]", false, 30, false, "key already in map: /a", 0, 0},
      {"not a database", "garbage", false, 30, false, "", 0, 0},
      {"untracked saved folder, 30 days", nullptr, true, 30, true, "", 2, 15 * 86400},
      {"untracked saved folder, 1 day", nullptr, true, 1, true, "", 2, 7200},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(Side(1) / "_tsdata_");
    fsys::create_directories(Side(1) / "_tsdata_");
    if (c.bSaved) {
      Put(1, "_tsdata_/_saved_/x.txt", "x");
      Put(1, "_tsdata_/_saved_/deep/y.txt", "y");
      // A link to a folder elsewhere is not followed.
      fsys::create_directories(m_dir / "elsewhere");
      std::ofstream(m_dir / "elsewhere" / "z.txt") << "z";
      fsys::create_directory_symlink(m_dir / "elsewhere", Side(1) / "_tsdata_/_saved_/link");
    }
    if (c.content) {
      TsZipFileStream out;
      CVelString sErr;
      ASSERT_TRUE(out.Open(test::WideOf(db.string()), false, sErr));
      for (const char* p = c.content; *p; ++p) ASSERT_TRUE(out.PutChar(*p, sErr));
      ASSERT_TRUE(out.Close(false, sErr));
    }
    m_job.Opt().m_nSaveDays_PrevVersion = c.nDays;
    m_job.RecycledMap(1)[u"/stale"] = CJobListItem{u"/stale", 1, true, false};
    VelTErr eErr;
    CVelString sErr;
    EXPECT_EQ(TsLoadRecycledDB(&m_job, 1, eErr, sErr), c.bOk) << test::Utf8Of(sErr);
    EXPECT_NE(test::Utf8Of(sErr).find(c.errPart), std::string::npos) << test::Utf8Of(sErr);
    const CRecycledMap& map = m_job.RecycledMap(1);
    EXPECT_EQ(map.size(), c.nEntries);
    if (c.content && c.bOk && c.nEntries == 2) {
      EXPECT_EQ(map.at(u"/b/c").m_dwTimeRecycled, 6u);
      EXPECT_FALSE(map.at(u"/a").m_bAdded);
    }
    if (!c.content && c.bSaved) {
      for (const char16_t* path : {u"/x.txt", u"/deep/y.txt"}) {
        ASSERT_EQ(map.count(path), 1u) << test::Utf8Of(path);
        EXPECT_TRUE(map.at(path).m_bAdded);
        EXPECT_NEAR(static_cast<double>(map.at(path).m_dwTimeRecycled), static_cast<double>(now - c.age), 60.0);
      }
    }
  }
}

// Tracking started before the run is written back by the run's clean-up, and the files
// it found are deleted only once that later cut-off has passed.
TEST_F(ExecTest, StartedTrackingIsWrittenBackAfterTheRun) {
  Put(1, "_tsdata_/_saved_/old.txt", "old");
  Connect();
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(TsLoadRecycledDB(&m_job, 1, eErr, sErr)) << test::Utf8Of(sErr);
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(Read(1, "_tsdata_/_saved_/old.txt"), "old");
  CRecycledMap map;
  CVelString sDropped;
  ASSERT_TRUE(TsLoadJobs(map, test::WideOf((Side(1) / "_tsdata_" / "_recycled_db._ts").string()), sDropped, sErr));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(U(map.begin()->first), u"/old.txt");
  EXPECT_FALSE(map.begin()->second.m_bAdded);
}

// Locks of the folders that keep a state of their own, taken before a sync.
TEST_F(ExecTest, EmbeddedStateLocks) {
  struct Case {
    const char* name;
    bool bRescan;
    bool bRootHasState[2];
    bool bReadOnlyRight;
    bool bForeignLockOnA;
    bool bOk;
    // "side:path" of every lock taken, in order.
    std::vector<std::string> locks;
  };
  const Case cases[] = {
      {"marks only", false, {true, true}, false, false, true, {"0:", "1:", "0:/a"}},
      {"root without its state folder", false, {true, false}, false, false, true, {"0:", "0:/a"}},
      {"rescan finds a new state folder", true, {true, true}, false, false, true, {"0:", "1:", "0:/a", "1:/a", "1:/b"}},
      {"read-only side", true, {true, true}, true, false, true, {"0:", "0:/a"}},
      {"foreign lock", false, {true, true}, false, true, false, {"0:", "1:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(Side(0));
    fsys::remove_all(Side(1));
    for (int n = 0; n < 2; ++n) {
      fsys::create_directories(Side(n) / "_tsdata_");
      fsys::create_directories(Side(n) / "a" / "_tsdata_");
      fsys::create_directories(Side(n) / "b");
    }
    fsys::create_directories(Side(1) / "b" / "_tsdata_");
    // Neither a link to a folder nor an excluded folder is searched.
    fsys::create_directories(m_dir / "elsewhere" / "_tsdata_");
    fsys::create_directory_symlink(m_dir / "elsewhere", Side(1) / "link");
    fsys::create_directories(Side(1) / "excl" / "_tsdata_");
    m_job.ResetTree();
    m_job.m_lock_list.clear();
    m_job.m_bStoppedByLocks = false;
    Connect();
    m_job.Opt().m_Dir[1].m_bReadOnlySide = c.bReadOnlyRight;
    for (const char* rel : {"a", "b", "link", "excl"}) Item(rel, EA_NO_COPY);
    CPairNode* pA = m_job.GetTreeRead().FindChild(u"a", true);
    ASSERT_NE(pA, nullptr);
    pA->GetData().m_bEmbeddedStateHere[0] = 1;  // the right side's was forgotten: nothing to do there
    m_job.GetTreeRead().FindChild(u"excl", true)->GetData().m_bExcluded = true;
    if (c.bForeignLockOnA) {
      VelTErr eErr;
      CVelString sErr;
      ASSERT_TRUE(TsWriteLockFile(u"/a", m_job.GetFs(0), u"By: other.someone@elsewhere", eErr, sErr));
    }
    VelTErr eErr;
    CVelString sErr;
    EXPECT_EQ(CDoLockEmbeddedStates(&m_job.GetTreeRead(), &m_job, c.bRescan, c.bRootHasState, eErr, sErr), c.bOk)
        << test::Utf8Of(sErr);
    std::vector<std::string> locks;
    for (const CSyncJob::CLockEntry& e : m_job.m_lock_list) {
      locks.push_back(std::to_string(e.m_nSide) + ":" + test::Utf8Of(e.m_sLockPath));
      EXPECT_TRUE(
          fsys::exists(Side(e.m_nSide).string() + test::Utf8Of(TsLockFilePath(m_job.GetFs(e.m_nSide), e.m_sLockPath))));
    }
    EXPECT_EQ(locks, c.locks);
    EXPECT_EQ(m_job.m_bStoppedByLocks, c.bForeignLockOnA);
    EXPECT_EQ(m_job.GetTreeRead().FindChild(u"link", true)->GetData().m_bEmbeddedStateHere[1], 0);
    EXPECT_EQ(m_job.GetTreeRead().FindChild(u"excl", true)->GetData().m_bEmbeddedStateHere[1], 0);
    if (c.bRescan) {
      EXPECT_NE(m_progress.log.find(u"_TsData_ rescan detected new folder "), std::u16string::npos);
    }
  }
  m_job.m_lock_list.clear();
}

// A whole run: a folder that keeps a state of its own and has work below it is locked and
// left with its in-sync stamp; the untracked "_saved_" folder gets its database.
TEST_F(ExecTest, ASyncLocksEmbeddedStatesAndStartsTracking) {
  for (int n = 0; n < 2; ++n) fsys::create_directories(Side(n) / "busy" / "_tsdata_");
  Put(0, "busy/new.txt", "new");
  Put(1, "_tsdata_/_saved_/old.txt", "old");
  m_job.bDoAnalyze = true;
  m_job.bDoSync = true;
  VelTErr eErr;
  ASSERT_TRUE(TsRunWorker(&m_job, nullptr, eErr, m_sErr)) << test::Utf8Of(m_sErr);
  EXPECT_EQ(Read(1, "busy/new.txt"), "new");
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(fsys::exists(Side(n) / "busy/_tsdata_/_insync_v4.tsl"));
    EXPECT_TRUE(fsys::exists(Side(n) / "_tsdata_/_insync_v4.tsl"));
  }
  EXPECT_TRUE(m_job.m_lock_list.empty());
  CRecycledMap map;
  CVelString sDropped, sErr;
  ASSERT_TRUE(TsLoadJobs(map, test::WideOf((Side(1) / "_tsdata_" / "_recycled_db._ts").string()), sDropped, sErr));
  EXPECT_EQ(map.count(u"/old.txt"), 1u);
}

// Another sync that rewrites a folder's state file between this job's analysis and its
// sync: nothing is copied and no in-sync stamp claims the folder is in step.
TEST_F(ExecTest, AStateFileChangedSinceTheAnalysisStopsTheSync) {
  for (int n = 0; n < 2; ++n) fsys::create_directories(Side(n) / "busy" / "_tsdata_");
  Put(0, "busy/new.txt", "new");
  m_job.bDoAnalyze = true;
  m_job.bDoSync = true;
  VelTErr eErr;
  ASSERT_TRUE(TsRunWorker(&m_job, nullptr, eErr, m_sErr)) << test::Utf8Of(m_sErr);
  ASSERT_TRUE(fsys::exists(Side(1) / "busy/_tsdata_/_insync_v4.tsl"));

  Put(0, "busy/second.txt", "second");
  m_job.bDoSync = false;
  ASSERT_TRUE(TsRunWorker(&m_job, nullptr, eErr, m_sErr)) << test::Utf8Of(m_sErr);
  const fsys::path state = Side(1) / "busy/_tsdata_/_file_state_v4._ts";
  std::ofstream(state, std::ios::app) << "x";
  m_job.bDoAnalyze = false;
  m_job.bDoSync = true;
  EXPECT_FALSE(TsRunWorker(&m_job, nullptr, eErr, m_sErr));
  EXPECT_NE(test::Utf8Of(m_sErr).find("State file has changed since Analyze, by another Sync"), std::string::npos)
      << test::Utf8Of(m_sErr);
  EXPECT_FALSE(fsys::exists(Side(1) / "busy/second.txt"));
  EXPECT_FALSE(fsys::exists(Side(1) / "busy/_tsdata_/_insync_v4.tsl"));
  EXPECT_FALSE(fsys::exists(Side(1) / "busy/_tsdata_/lock.tsl"));
  EXPECT_TRUE(m_job.m_lock_list.empty());
}

// Every file of a side outside its state folder, with its content.
std::map<std::string, std::string> Files(const fsys::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fsys::recursive_directory_iterator(root); it != fsys::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == "_tsdata_") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    files[it->path().lexically_relative(root).string()] = ::lumora::test::readWholeFile(it->path());
  }
  return files;
}

// 2,000 files synchronised twice (new files both ways, then changes and deletions) by one
// thread and by four workers: the same trees, counters and saved files, and a following
// analysis finds nothing to do.
TEST_F(ExecTest, FourWorkersGiveOneThreadsResult) {
  struct Result {
    std::map<std::string, std::string> files[2], saved;
    int nOk = 0, nChanges = 0, nErr = 0;
    bool bChangesAfter = true;
  };
  auto run = [&](int nWorkers) {
    // In memory where there is a place for it: what counts is the result, and every copy
    // waits for its data to reach the disk.
    std::error_code ec;
    lumora::test::TempDir dir(fsys::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                                  ? fsys::path("/dev/shm")
                                  : fsys::temp_directory_path());
    CSyncJob job;
    job.SetName(u"workers");
    job.SetProgress(&m_progress);
    TsInstallExecution(job);
    const fsys::path side[2] = {dir / "L", dir / "R"};
    for (int n = 0; n < 2; ++n) {
      fsys::create_directories(side[n]);
      job.ApplyDirOption(n, u"file://" + test::WideOf(side[n].string()));
    }
    job.Opt().m_bSetSyncWorkerThreads = nWorkers > 0;
    job.Opt().m_nSyncWorkerThreads = nWorkers;
    auto put = [&](int n, const std::string& rel, const std::string& text) {
      fsys::create_directories((side[n] / rel).parent_path());
      std::ofstream(side[n] / rel, std::ios::binary) << text;
      struct utimbuf t {
        1500000000, 1500000000
      };
      utime((side[n] / rel).c_str(), &t);
    };
    for (int i = 0; i < 2000; ++i)
      put(i % 4 == 0 ? 1 : 0, "d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt",
          std::string(static_cast<size_t>(i % 97), 'x') + std::to_string(i));
    Result r;
    VelTErr eErr;
    CVelString sErr;
    job.bDoAnalyze = job.bDoSync = true;
    EXPECT_TRUE(TsRunWorker(&job, nullptr, eErr, sErr)) << test::Utf8Of(sErr);
    // Changed on the left, deleted on the right: never the same file (that is a conflict).
    for (int i = 0; i < 2000; i += 7)
      if (i % 11 != 3) put(0, "d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt", "v2");
    for (int i = 3; i < 2000; i += 11)
      fsys::remove(side[1] / ("d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt"));
    EXPECT_TRUE(TsRunWorker(&job, nullptr, eErr, sErr)) << test::Utf8Of(sErr);
    r.nOk = job.m_nSyncOk;
    r.nChanges = job.m_nChangesOk;
    r.nErr = job.m_nSyncErr;
    for (int n = 0; n < 2; ++n) r.files[n] = Files(side[n]);
    r.saved = Files(side[0] / "_tsdata_" / "_saved_");
    job.bDoSync = false;
    EXPECT_TRUE(TsRunWorker(&job, nullptr, eErr, sErr)) << test::Utf8Of(sErr);
    r.bChangesAfter = job.m_bHaveChanges;
    return r;
  };
  const Result one = run(0);
  const Result four = run(4);
  EXPECT_EQ(one.files[0].size(), 2000u - 182u);
  EXPECT_EQ(one.files[0], one.files[1]);
  EXPECT_EQ(one.saved.size(), 182u);
  EXPECT_EQ(one.nErr, 0);
  EXPECT_FALSE(one.bChangesAfter);
  for (int n = 0; n < 2; ++n) EXPECT_EQ(four.files[n], one.files[n]) << n;
  EXPECT_EQ(four.saved, one.saved);
  EXPECT_EQ(four.nOk, one.nOk);
  EXPECT_EQ(four.nChanges, one.nChanges);
  EXPECT_EQ(four.nErr, 0);
  EXPECT_FALSE(four.bChangesAfter);
}

// A worker that cannot connect fails the first item it is given, and with it the pass;
// the job thread's own items and the state files are still done.
TEST_F(ExecTest, AWorkerThatCannotConnectFailsItsItem) {
  Put(0, "a.txt", "a");
  Put(0, "b.txt", "b");
  Connect();
  CPairNode* pA = Item("a.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("b.txt", EA_COPY_LEFT_TO_RIGHT);
  m_job.Opt().m_bSetSyncWorkerThreads = true;
  m_job.Opt().m_nSyncWorkerThreads = 2;
  m_job.Opt().m_Dir[1].m_sUrl = u"nowhere://x";  // the workers' sides, not the job's
  EXPECT_FALSE(Exec());
  EXPECT_EQ(test::Utf8Of(m_sErr), "worker thread failed: Do not have file system for nowhere://x");
  EXPECT_EQ(pA->GetData().m_nState, ESS_SYNCED_ERR);
  EXPECT_EQ(test::Utf8Of(pA->GetData().m_sReason), test::Utf8Of(m_sErr));
  EXPECT_FALSE(fsys::exists(Side(1) / "a.txt"));
  EXPECT_NE(m_progress.log.find(u"worker thread failed: "), std::u16string::npos);
  EXPECT_TRUE(fsys::exists(Side(1) / "_tsdata_" / "_file_state_v4._ts"));
}

// Each copied item's transfer is reported up to its size, and its count never falls.
TEST_P(ExecActionTest, ItemProgressReachesEachSize) {
  Put(0, "one.bin", std::string(300000, '1'));
  Put(0, "two.bin", std::string(70000, '2'));
  Put(0, "sub/three.bin", "3");
  test::ItemProgressLog log;
  m_job.SetProgress(&log);
  Connect();
  for (const char* rel : {"one.bin", "two.bin", "sub", "sub/three.bin"}) Item(rel, EA_COPY_LEFT_TO_RIGHT);
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(log.items["/one.bin"], (std::pair<int64_t, int64_t>(300000, 300000)));
  EXPECT_EQ(log.items["/two.bin"], (std::pair<int64_t, int64_t>(70000, 70000)));
  EXPECT_EQ(log.items["/sub/three.bin"], (std::pair<int64_t, int64_t>(1, 1)));
  EXPECT_FALSE(log.bFell);
}

// The user changes the destination while a paced copy runs onto it: before the transfer,
// in its middle, and once the copy is complete and only waits to go in; in place (the same
// file) or by saving a new one over it; with the previous version kept and without. The
// edit always stays in place, a finished copy waits beside it under the conflict name, and
// the run counts a conflict, not an error.
TEST_F(ExecTest, ADestinationChangedDuringTheCopyStaysAndIsAConflict) {
  const std::string sIncoming(256 << 10, 'n');
  enum Moment { kBefore, kDuring, kCopied };
  struct Row {
    Moment eWhen;
    bool bReplace;  // a new file renamed over it, else rewritten in place
    bool bBackup;
    int nWorkers = 0;  // the copy on a worker's own connections
  };
  const Row rows[] = {{kBefore, false, true},  {kDuring, false, true},    {kCopied, false, true},
                      {kDuring, true, true},   {kCopied, true, true},     {kBefore, false, false},
                      {kDuring, false, false}, {kCopied, false, false},   {kCopied, true, false},
                      {kDuring, false, true, 4}, {kCopied, true, false, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.eWhen) + (r.bReplace ? " replace" : " in place") +
                 (r.bBackup ? " backup" : " no backup") + " workers " + std::to_string(r.nWorkers));
    m_job.Opt().m_bSetSyncWorkerThreads = r.nWorkers > 0;
    m_job.Opt().m_nSyncWorkerThreads = r.nWorkers;
    fsys::remove_all(Side(1));
    Put(0, "a.bin", sIncoming, 1500000100);
    Put(1, "a.bin", "synced");
    m_job.ResetTree();
    m_job.m_nSyncConflicts = m_job.m_nSyncErr = 0;
    m_job.Opt().m_bSavePrevVersion = r.bBackup;
    Connect();
    CPairNode* p = Item("a.bin", EA_COPY_LEFT_TO_RIGHT);
    const fsys::path dst = Side(1) / "a.bin";
    auto edit = [&] {
      if (!r.bReplace) {
        std::ofstream(dst, std::ios::binary | std::ios::trunc) << "user's edit";
        return;
      }
      std::ofstream(Side(1) / "edit.tmp", std::ios::binary) << "user's edit";
      fsys::rename(Side(1) / "edit.tmp", dst);
    };
    // The sibling the copy is written to, and how much of it is there.
    auto copied = [&]() -> std::uintmax_t {
      for (const auto& e : fsys::directory_iterator(Side(1)))
        if (e.path().filename().string().rfind(".tstm-", 0) == 0) return e.file_size();
      return 0;
    };
    bool bEdited = false;
    if (r.eWhen == kBefore) {
      edit();
      bEdited = true;
    }
    std::chrono::steady_clock::time_point now{};
    CExecShared shared([&] { return now; },
                       [&](std::chrono::milliseconds d) {
                         now += d;
                         const std::uintmax_t n = copied();
                         const bool bNow = r.eWhen == kDuring ? n > 0 && n < sIncoming.size() / 2
                                                              : n == sIncoming.size();
                         if (!bEdited && r.eWhen != kBefore && bNow) {
                           edit();
                           bEdited = true;
                         }
                       });
    m_job.Opt().m_nSpeedLimit = 64;  // KB/s: four seconds on the virtual clock
    ASSERT_TRUE(TsExecuteAll(&m_job, shared, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
    ASSERT_TRUE(bEdited);
    // Compared as truths: a failure would print the whole incoming file.
    EXPECT_TRUE(Read(1, "a.bin") == "user's edit");
    std::vector<std::string> kept;
    for (const auto& e : fsys::directory_iterator(Side(1)))
      if (e.path().filename() != "a.bin" && e.path().filename() != "_tsdata_")
        kept.push_back(e.path().filename().string());
    if (r.eWhen == kBefore) {
      EXPECT_TRUE(kept.empty()) << kept.front();
    } else {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_NE(kept[0].find("Conflicted copy"), std::string::npos) << kept[0];
      EXPECT_TRUE(Read(1, kept[0]) == sIncoming);
    }
    EXPECT_TRUE(Read(0, "a.bin") == sIncoming);
    const CSyncPairAndAction& d = p->GetData();
    EXPECT_EQ(d.GetEffAction(), static_cast<uint32_t>(EA_CONFLICT));
    EXPECT_NE(d.m_nState, ESS_SYNCED_OK);
    EXPECT_NE(U(d.m_sReason).find(u"Destination file changed"), std::u16string::npos) << test::Utf8Of(d.m_sReason);
    EXPECT_EQ(m_job.m_nSyncConflicts, 1);
    EXPECT_EQ(m_job.m_nSyncErr, 0);
  }
  m_job.Opt().m_nSpeedLimit = 0;
  m_job.Opt().m_bSetSyncWorkerThreads = false;
}

// A local copy feeds the run's limit once, though both of its ends report every block:
// 3 MiB at 1,024 KB/s is 3 s on the limiter's clock. A stop ends the wait.
TEST_F(ExecTest, LocalCopiesKeepToTheSpeedLimit) {
  Put(0, "big.bin", std::string(3 << 20, 'b'));
  Connect();
  test::LimiterTime t;
  CExecShared shared(t.Clock(), t.Sleep());
  shared.limiter[0].SetLimit(1 << 20);
  CbExecProgress progress(&m_job, shared);
  for (int n = 0; n < 2; ++n) m_job.GetFs(n)->SetProgress(&progress);
  progress.StartItem(u"/big.bin", 3 << 20);
  int64_t nSize = 0;
  EXPECT_TRUE(TsFsCopyFile(m_job.GetFs(0), u"/big.bin", m_job.GetFs(1), false, u"/big.bin", CVelString(), nSize, m_eErr,
                           m_sErr))
      << test::Utf8Of(m_sErr);
  EXPECT_EQ(nSize, 3 << 20);
  EXPECT_NEAR(static_cast<double>(t.slept.count()), 3000.0, 150.0);

  t.slept = std::chrono::milliseconds(0);
  shared.limiter[0].StartPhase();
  progress.StartItem(u"/big.bin", 3 << 20);
  m_progress.RequestStop(u"test");
  EXPECT_FALSE(TsFsCopyFile(m_job.GetFs(0), u"/big.bin", m_job.GetFs(1), true, u"/again.bin", CVelString(), nSize,
                            m_eErr, m_sErr));
  EXPECT_EQ(m_eErr, VelTErr_Stopped);
  EXPECT_LE(t.slept.count(), 100);
  m_progress.ClearStop();
  for (int n = 0; n < 2; ++n) m_job.GetFs(n)->SetProgress(&m_progress);
}

// The sides' log lines reach the job log with a line end; a worker's only up to level 2.
// A driver asks first and builds no line it is told is not wanted: the answer is what is kept.
TEST_F(ExecTest, SideLogLinesByThreadAndLevel) {
  CExecShared shared;
  CbExecProgress job(&m_job, shared), worker(&m_job, shared, true);
  struct Row {
    bool bWorker;
    int nLevel;
    const char16_t* szText;
    bool bLogged;
  };
  const Row rows[] = {{false, 1, u"job error", true},     {false, 3, u"job detail", true},
                      {true, 0, u"worker summary", true}, {true, 2, u"worker normal", true},
                      {true, 3, u"worker detail", false}, {true, 4, u"worker trace", false}};
  for (const Row& r : rows) {
    m_progress.log.clear();
    CbExecProgress& progress = r.bWorker ? worker : job;
    progress.cbFsLog(r.nLevel, r.szText);
    EXPECT_EQ(m_progress.log, r.bLogged ? std::u16string(r.szText) + u"\n" : std::u16string()) << r.nLevel;
    EXPECT_EQ(progress.cbIsLogEnabled(r.nLevel), r.bLogged) << r.nLevel;
  }
}

// The run reports its job-wide progress as the data moves (3 MiB at 1,024 KB/s on the
// limiters' clock), and a limit the host changes during the run holds from then on: at
// 4,096 KB/s after the first second the rest takes half a second.
TEST_F(ExecTest, JobProgressAndSpeedLimitsDuringTheRun) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) Put(0, name, std::string(1 << 20, name[0]));
  test::LimiterTime t;
  struct HostLimits : test::JobLogProgress {
    bool cbSpeedLimits(int& nDown, int& nUp) override {
      nDown = pTime->now - start >= std::chrono::seconds(1) ? nLater : 1024;
      nUp = 0;
      return true;
    }
    test::LimiterTime* pTime = nullptr;
    std::chrono::steady_clock::time_point start{};
    int nLater = 1024;
  };
  for (int nLater : {1024, 4096}) {
    SCOPED_TRACE(nLater);
    fsys::remove_all(Side(1));
    fsys::create_directories(Side(1));
    HostLimits host;
    host.pTime = &t;
    host.start = t.now;
    host.nLater = nLater;
    m_job.SetProgress(&host);
    m_job.ResetTree();
    Connect();
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) Item(name, EA_COPY_LEFT_TO_RIGHT);
    CExecShared shared(t.Clock(), t.Sleep());
    t.slept = std::chrono::milliseconds(0);
    ASSERT_TRUE(TsExecuteAll(&m_job, shared, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
    EXPECT_EQ(Read(1, "c.bin"), Read(0, "c.bin"));
    EXPECT_NEAR(static_cast<double>(t.slept.count()), nLater == 1024 ? 3000.0 : 1500.0, 150.0);
    ASSERT_GE(host.percents.size(), 4u);
    for (size_t i = 1; i < host.percents.size(); ++i) EXPECT_LE(host.percents[i - 1], host.percents[i]);
    EXPECT_EQ(host.percents.back(), 100);
    EXPECT_NE(host.last.find(u'\x01'), std::u16string::npos) << test::Utf8Of(CVelString(host.last.c_str()));
    m_job.SetProgress(&m_progress);
  }
}

// A stop while four workers copy: the run ends as stopped, no item is carried out twice,
// every file that arrived is whole, and the state is still saved.
TEST_F(ExecTest, AStopReachesEveryWorker) {
  for (int i = 0; i < 40; ++i)
    Put(0, "f" + std::to_string(i) + ".bin", std::string(20000, static_cast<char>('a' + i % 26)));
  Connect();
  for (int i = 0; i < 40; ++i) Item("f" + std::to_string(i) + ".bin", EA_COPY_LEFT_TO_RIGHT);
  m_job.Opt().m_bSetSyncWorkerThreads = true;
  m_job.Opt().m_nSyncWorkerThreads = 4;
  struct StopAfter : test::ItemProgressLog {
    void cbItemProgress(const CVelString& sRelPath, int64_t nSize, int64_t nDone) override {
      test::ItemProgressLog::cbItemProgress(sRelPath, nSize, nDone);
      std::lock_guard<std::mutex> lock(mutex);
      if (items.size() >= 6) RequestStop(u"test");
    }
  } log;
  m_job.SetProgress(&log);
  EXPECT_FALSE(Exec());
  EXPECT_EQ(m_eErr, VelTErr_Stopped) << test::Utf8Of(m_sErr);
  int nCopied = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    if (!fsys::exists(Side(1) / name)) continue;
    ++nCopied;
    EXPECT_EQ(Read(1, name), Read(0, name)) << name;
    // The copy's log line ends with its destination.
    const std::u16string sLineEnd = test::U(test::WideOf("/" + name + "'\n"));
    size_t nLines = 0;
    for (size_t at = log.log.find(sLineEnd); at != std::u16string::npos; at = log.log.find(sLineEnd, at + 1)) ++nLines;
    EXPECT_LE(nLines, 1u) << name;
  }
  EXPECT_GT(nCopied, 0);
  EXPECT_LT(nCopied, 40);
  EXPECT_TRUE(fsys::exists(Side(1) / "_tsdata_" / "_file_state_v4._ts"));
  m_job.SetProgress(&m_progress);
}

// A read-only side keeps its state in its mirror folder only, and the next analysis reads
// it from there.
TEST_F(ExecTest, AReadOnlySideKeepsItsStateInItsMirror) {
  Put(1, "from-right.txt", "r");
  Put(0, "same.txt", "s");
  Put(1, "same.txt", "s");
  Connect();
  m_job.Opt().m_Dir[1].m_bReadOnlySide = true;
  Item("from-right.txt", EA_COPY_RIGHT_TO_LEFT);
  Item("same.txt", EA_COPY_STATE_MERGE_GENS);
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(Read(0, "from-right.txt"), "r");
  EXPECT_FALSE(fsys::exists(Side(1) / "_tsdata_"));
  CVelString sMirror;
  ASSERT_TRUE(
      TsGetMirrorStateFolderPath(false, m_job.GetFs(1)->GetResolvedURL(CVelString()), false, sMirror, m_eErr, m_sErr));
  const std::string sMirrorFile = test::Utf8Of(sMirror) + "/_file_state_v4._ts";
  EXPECT_EQ(std::system(("gzip -t '" + sMirrorFile + "'").c_str()), 0);
  CSyncPairsAndActions tree;
  ASSERT_TRUE(test::ReadStateFile(sMirrorFile, 1, tree));
  CVelString sErr;
  for (const char16_t* szPath : {u"/from-right.txt", u"/same.txt"})
    EXPECT_NE(tree.LookupCS(szPath, false, nullptr, sErr), nullptr) << test::Utf8Of(szPath);
  EXPECT_FALSE(fsys::exists(test::Utf8Of(TsStateInfoPath(test::WideOf(sMirrorFile)))));
  EXPECT_TRUE(fsys::exists(Side(0) / "_tsdata_" / "_file_state_v4._ts"));
}

// A folder moved on the left is moved on the right as a whole; the moves of its content
// are recorded, not made again. When the folder move fails, its content fails with it.
TEST_F(ExecTest, AMovedFolderTakesItsContentAlong) {
  for (bool bBlocked : {false, true}) {
    SCOPED_TRACE(bBlocked ? "the folder went away meanwhile" : "moved");
    fsys::remove_all(Side(0));
    fsys::remove_all(Side(1));
    for (const char* name : {"a.txt", "deep/b.txt"}) {
      Put(0, std::string("new/") + name, name);
      Put(1, std::string("old/") + name, name);
    }
    m_job.ResetTree();
    m_job.m_nSyncErr = m_job.m_nSyncOk = 0;
    Connect();
    Item("new", EA_COPY_LEFT_TO_RIGHT, u"</old");
    Item("old", EA_COPY_LEFT_TO_RIGHT, u">/new");
    Item("new/deep", EA_COPY_LEFT_TO_RIGHT, u"</old/deep");
    Item("old/deep", EA_COPY_LEFT_TO_RIGHT, u">/new/deep");
    std::vector<CPairNode*> content;
    for (const char* name : {"a.txt", "deep/b.txt"}) {
      content.push_back(Item(std::string("new/") + name, EA_COPY_LEFT_TO_RIGHT,
                             test::U(test::WideOf(std::string("</old/") + name)).c_str()));
      content.push_back(Item(std::string("old/") + name, EA_COPY_LEFT_TO_RIGHT,
                             test::U(test::WideOf(std::string(">/new/") + name)).c_str()));
    }
    if (bBlocked) fsys::rename(Side(1) / "old", m_dir / "elsewhere");
    ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
    for (CPairNode* p : content) {
      SCOPED_TRACE(test::Utf8Of(p->GetRelPath()));
      if (bBlocked) {
        EXPECT_EQ(p->GetData().m_nState, ESS_SYNCED_ERR);
        EXPECT_EQ(test::Utf8Of(p->GetData().m_sReason).rfind("parent folder: ", 0), 0u)
            << test::Utf8Of(p->GetData().m_sReason);
      } else {
        EXPECT_EQ(p->GetData().m_nState, ESS_SYNCED_OK) << test::Utf8Of(p->GetData().m_sReason);
      }
    }
    if (bBlocked) {
      EXPECT_FALSE(fsys::exists(Side(1) / "new"));
      fsys::remove_all(m_dir / "elsewhere");
      continue;
    }
    EXPECT_EQ(m_job.m_nSyncErr, 0) << test::Utf8Of(CVelString(m_progress.log.c_str()));
    EXPECT_EQ(Read(1, "new/a.txt"), "a.txt");
    EXPECT_EQ(Read(1, "new/deep/b.txt"), "deep/b.txt");
    EXPECT_FALSE(fsys::exists(Side(1) / "old"));
    CSyncPairsAndActions tree;
    ASSERT_TRUE(ReadState(1, tree));
    CVelString sErr;
    EXPECT_NE(tree.LookupCS(u"/new/deep/b.txt", false, nullptr, sErr), nullptr);
    EXPECT_TRUE(test::RecordedAsDeleted(tree, u"/old/deep/b.txt", 1));
  }
}

// A link is copied as a link with its target as it reads; one that leads out of the
// destination's root is refused and the item fails.
TEST_F(ExecTest, LinksAreCopiedAsLinks) {
  Put(0, "target.txt", "t");
  fsys::create_symlink("target.txt", Side(0) / "ln");
  fsys::create_symlink("../../elsewhere", Side(0) / "out");
  Connect();
  Item("target.txt", EA_COPY_LEFT_TO_RIGHT);
  CPairNode* pLink = Item("ln", EA_COPY_LEFT_TO_RIGHT);
  CPairNode* pOut = Item("out", EA_COPY_LEFT_TO_RIGHT);
  for (CPairNode* p : {pLink, pOut}) {
    p->GetData().New(0).SetExists(true);
    p->GetData().New(0).m_bLink = true;
  }
  ASSERT_TRUE(Exec()) << test::Utf8Of(m_sErr);
  ASSERT_TRUE(fsys::is_symlink(Side(1) / "ln"));
  EXPECT_EQ(fsys::read_symlink(Side(1) / "ln"), "target.txt");
  EXPECT_EQ(Read(1, "ln"), "t");
  EXPECT_EQ(pLink->GetData().m_nState, ESS_SYNCED_OK) << test::Utf8Of(pLink->GetData().m_sReason);
  EXPECT_FALSE(fsys::is_symlink(Side(1) / "out"));
  EXPECT_EQ(pOut->GetData().m_nState, ESS_SYNCED_ERR);
  EXPECT_EQ(test::Utf8Of(pOut->GetData().m_sReason).rfind("cannot create link: ", 0), 0u)
      << test::Utf8Of(pOut->GetData().m_sReason);
  EXPECT_NE(m_progress.log.find(u"Copy Link '"), std::u16string::npos);
}

// A file held open for writing is told from one held for reading or not held; and a
// writer opening the file in the moment the check holds its lease must not end the
// checking process (the lease's break is told by a signal).
TEST(OpenForWritingTest, TellsAWriterAndOutlivesOneThatOpensDuringTheCheck) {
  lumora::test::TempDir dir;
  const std::string path = (dir.path() / "f.bin").string();
  std::ofstream(path) << "bytes";
  const CVelStringA native(path.c_str());
  EXPECT_FALSE(TsOpenForWriting(native));
  {
    const int reader = ::open(path.c_str(), O_RDONLY);
    EXPECT_FALSE(TsOpenForWriting(native)) << "held for reading";
    ::close(reader);
    const int writer = ::open(path.c_str(), O_WRONLY);
    EXPECT_TRUE(TsOpenForWriting(native)) << "held for writing";
    ::close(writer);
  }
  EXPECT_FALSE(TsOpenForWriting(CVelStringA((path + ".missing").c_str())));

  const pid_t opener = ::fork();
  ASSERT_GE(opener, 0);
  if (opener == 0) {
    for (int i = 0; i < 50000; ++i) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    ::_exit(0);
  }
  int checks = 0;
  for (int status = 0; ::waitpid(opener, &status, WNOHANG) == 0; ++checks) TsOpenForWriting(native);
  EXPECT_GT(checks, 0);
}

}  // namespace
}  // namespace ts
