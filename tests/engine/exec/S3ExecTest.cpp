// The execution passes from a local folder to a side on the loopback S3 server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>

#include "ExecTestUtil.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTime.h"
#include "engine/exec/ExecPasses.h"
#include "engine/exec/ExecWorkers.h"
#include "engine/exec/RecycledDb.h"
#include "engine/fs/S3FileSys.h"
#include "engine/fs/TsFsCopy.h"
#include "engine/io/TsZipFileStream.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/VelNetSettings.h"
#include "engine/synclib/SideConnect.h"
#include "engine/synclib/StateFile.h"
#include "engine/synclib/StateRead.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;

class S3ExecTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::InitDriversOnce()); }
  void SetUp() override {
    ASSERT_TRUE(test::TheS3TestServer().ok) << test::TheS3TestServer().Log();
    VelNetSettings settings = VelGetNetSettings();
    settings.m_resolverOverrides["s3.lumora.test"] = "127.0.0.1";
    settings.m_nRetryWaitSec = 0;
    VelSetNetSettings(settings);
    TsSetS3Endpoint("s3.lumora.test", ".lumora.test");
    TsJobRunInfo().bCreateMissingRoot = true;
    fsys::create_directories(m_dir / "L");
    m_job.SetName(u"s3exec");
    m_job.SetProgress(&m_progress);
    m_job.ApplyDirOption(0, u"file://" + test::WideOf((m_dir / "L").string()));
    NewS3Root();
    TsInstallExecution(m_job);
  }
  // An empty place on the server for the right side.
  void NewS3Root() {
    static int s_n = 0;
    TsConnectInfo conn;
    conn.m_sUrl = test::WideOf("s3://S3RVER:S3RVER@s3.lumora.test:" + std::to_string(test::TheS3TestServer().port) +
                               "/photos/exec" + std::to_string(::getpid()) + "-" + std::to_string(++s_n));
    conn.m_bHostBasedAddr = false;
    m_job.SetRoot(1, conn);
  }
  void TearDown() override { TsJobRunInfo().bCreateMissingRoot = false; }

  void Connect() {
    for (int n = 0; n < 2; ++n) {
      ASSERT_TRUE(TsConnectAndSetRoot(&m_job, n, false, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
      m_job.GetTreeRead().GetData().m_bEmbeddedStateHere[n] = 2;
    }
  }
  void PutLocal(const std::string& rel, const std::string& text) {
    fsys::create_directories((m_left / rel).parent_path());
    std::ofstream(m_left / rel, std::ios::binary) << text;
  }
  // A new pair: an empty local folder and an empty place on the server.
  void NewPair(const std::string& sLeft) {
    m_left = m_dir / sLeft;
    fsys::create_directories(m_left);
    m_job.ApplyDirOption(0, u"file://" + test::WideOf(m_left.string()));
    NewS3Root();
  }
  bool Upload(const std::string& rel, const std::string& text) {
    std::ofstream(m_dir / "up", std::ios::binary) << text;
    TsFileToRead src(test::WideOf((m_dir / "up").string()));
    return m_job.GetFs(1)->UploadFile(src, test::WideOf("/" + rel), m_eErr, m_sErr);
  }
  // The object's text, or "(none)".
  std::string Download(const std::string& rel) {
    int64_t nSize = -1;
    const fsys::path p = m_dir / "down";
    fsys::remove(p);
    if (!m_job.GetFs(1)->DownloadFile(test::WideOf("/" + rel), test::WideOf(p.string()), nSize, m_eErr, m_sErr))
      return "(none)";
    return ::lumora::test::readWholeFile(p);
  }
  void ASaveOfOneSizeInTheSecondOfTheVersion(int64_t nSkew);
  CPairNode* Item(const std::string& rel, uint32_t nAction) {
    const CVelString sPath = test::WideOf("/" + rel);
    return test::AddDecidedItem(m_job, rel, test::StateFromFs(m_job.GetFs(0), sPath),
                                test::StateFromFs(m_job.GetFs(1), sPath), nAction);
  }

  lumora::test::TempDir m_dir;
  fsys::path m_left = m_dir / "L";
  test::MirrorRootScope m_mirrors{(m_dir / "mirrors").string()};
  test::JobLogProgress m_progress;
  CSyncJob m_job;
  VelTErr m_eErr;
  CVelString m_sErr;
};

TEST_F(S3ExecTest, CopiesBackupsDeletionsAndTheStateFile) {
  PutLocal("new.txt", "new");
  PutLocal("sub/over.txt", "left v2");
  Connect();
  ASSERT_TRUE(m_job.GetFs(1)->MakeFolder(u"/sub", m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  ASSERT_TRUE(Upload("sub/over.txt", "right v1")) << test::Utf8Of(m_sErr);
  ASSERT_TRUE(Upload("gone.txt", "gone")) << test::Utf8Of(m_sErr);
  Item("new.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("sub", EA_COPY_STATE_MERGE_GENS);
  Item("sub/over.txt", EA_COPY_LEFT_TO_RIGHT);
  Item("gone.txt", EA_COPY_LEFT_TO_RIGHT);
  ASSERT_TRUE(TsExecuteAll(&m_job, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  EXPECT_EQ(m_job.m_nSyncErr, 0) << test::Utf8Of(CVelString(m_progress.log.c_str()));
  EXPECT_EQ(Download("new.txt"), "new");
  EXPECT_EQ(Download("sub/over.txt"), "left v2");
  EXPECT_EQ(Download("_tsdata_/_saved_/sub/over.txt"), "right v1");
  EXPECT_EQ(Download("gone.txt"), "(none)");
  EXPECT_EQ(Download("_tsdata_/_saved_/gone.txt"), "gone");
  // The state file went up under a temporary name and was moved over: only the final
  // name is left, and it reads back.
  EXPECT_EQ(Download("_tsdata_/_file_state_v4._ts.tsi"), "(none)");
  ASSERT_NE(Download("_tsdata_/_file_state_v4._ts"), "(none)");
  // Its local mirror copy went with the finished upload.
  CVelString sMirror;
  ASSERT_TRUE(
      TsGetMirrorStateFolderPath(false, m_job.GetFs(1)->GetResolvedURL(CVelString()), false, sMirror, m_eErr, m_sErr));
  EXPECT_FALSE(fsys::exists(test::Utf8Of(sMirror) + "/_file_state_v4._ts"));
  EXPECT_FALSE(fsys::exists(test::Utf8Of(TsStateInfoPath(sMirror + u"/_file_state_v4._ts"))));
  EXPECT_TRUE(fsys::is_directory(test::Utf8Of(sMirror)));
  EXPECT_EQ(std::system(("gzip -t '" + (m_dir / "down").string() + "'").c_str()), 0);
  CSyncPairsAndActions tree;
  ASSERT_TRUE(test::ReadStateFile((m_dir / "down").string(), 1, tree));
  CVelString sErr;
  CPairNode* p = tree.LookupCS(u"/sub/over.txt", false, nullptr, sErr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetData().Old(1).m_Size.GetValue(), 7u);
  EXPECT_NE(tree.LookupCS(u"/new.txt", false, nullptr, sErr), nullptr);
  EXPECT_TRUE(test::RecordedAsDeleted(tree, u"/gone.txt", 1));
  // The saved files are entered in the side's database, uploaded like the state file.
  ASSERT_NE(Download("_tsdata_/_recycled_db._ts"), "(none)");
  CRecycledMap map;
  CVelString sDropped;
  ASSERT_TRUE(TsLoadJobs(map, test::WideOf((m_dir / "down").string()), sDropped, sErr)) << test::Utf8Of(sErr);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.count(u"/sub/over.txt"), 1u);
  EXPECT_EQ(m_progress.log.find(u"Cleaning up saved files"), std::u16string::npos);
}

// A store whose clock is off ours by nSkew seconds, as a server's may be by minutes: the
// times it gives, in headers and listings, are its own.
class SkewedS3 : public S3FileSysVelSock {
 public:
  explicit SkewedS3(int64_t nSkew) : m_nSkew(nSkew) {}
  bool S3Request(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sBucket, const CVelString& sURI,
                 bool bEscape, const CVelStringA& sExtraA, const CVelStringA& sTypeA, VelTErr& eErr,
                 CVelString& sErr) override {
    const bool ok = S3FileSysVelSock::S3Request(txn, sVerbA, sBucket, sURI, bEscape, sExtraA, sTypeA, eErr, sErr);
    int64_t t = 0;
    CVelString sIgnored;
    if (TsInetTimeToUnixTime(txn.GetRespHeader("last-modified"), &t, sIgnored))
      txn.m_headers.SetAt("last-modified", S3DateText(t + m_nSkew));
    if (!txn.m_RecvBody.IsInMemory()) return ok;
    std::string body(txn.m_RecvBody.m_sInBodyA.GetString(), txn.m_RecvBody.m_sInBodyA.GetLength());
    const std::string kTag = "<LastModified>";
    for (size_t p = body.find(kTag); p != std::string::npos; p = body.find(kTag, p + 1)) {
      std::tm parts = {};
      if (!strptime(body.c_str() + p + kTag.size(), "%Y-%m-%dT%H:%M:%S", &parts)) continue;
      const time_t shifted = timegm(&parts) + m_nSkew;
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", gmtime_r(&shifted, &parts));
      body.replace(p + kTag.size(), 19, text);
    }
    txn.m_RecvBody.m_sInBodyA.SetString(body.data(), static_cast<int>(body.size()));
    return ok;
  }

 private:
  int64_t m_nSkew;
};

// A store that notes each request's verb and path.
class CountingS3 : public S3FileSysVelSock {
 public:
  explicit CountingS3(std::vector<std::string>& asked) : m_asked(asked) {}
  bool S3Request(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sBucket, const CVelString& sURI,
                 bool bEscape, const CVelStringA& sExtraA, const CVelStringA& sTypeA, VelTErr& eErr,
                 CVelString& sErr) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_asked.push_back(std::string(sVerbA.GetString()) + " " + test::Utf8Of(sURI));
    }
    return S3FileSysVelSock::S3Request(txn, sVerbA, sBucket, sURI, bEscape, sExtraA, sTypeA, eErr, sErr);
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string>& m_asked;
};

// An unattended run asks the store only what it does not know: an upload is looked at
// once, before its copy onto its name (the store must hold the bytes sent), and the state
// file once before it is read, once after (another run may have written it) and, where
// the run writes it again, once after its upload, which the run records.
TEST_F(S3ExecTest, ARunLooksAtNothingItJustSent) {
  std::vector<std::string> asked;
  const auto run = [&] {
    asked.clear();
    m_job.DisconnectFolders();
    m_job.FsSlot(1) = std::make_unique<CountingS3>(asked);
    m_job.m_nAutoStartKind = 2;
    m_job.bDoAnalyze = true;
    m_job.bDoSync = true;
    return TsRunWorker(&m_job, nullptr, m_eErr, m_sErr);
  };
  const auto count = [&asked](const std::string& sVerb, const std::string& sEnd) {
    return std::count_if(asked.begin(), asked.end(), [&](const std::string& s) {
      return s.rfind(sVerb + " ", 0) == 0 && s.size() >= sEnd.size() &&
             s.compare(s.size() - sEnd.size(), sEnd.size(), sEnd) == 0;
    });
  };
  PutLocal("a.txt", "a");
  PutLocal("b.txt", "bb");
  ASSERT_TRUE(run()) << test::Utf8Of(m_sErr);
  ASSERT_EQ(m_job.m_nSyncErr, 0) << test::Utf8Of(CVelString(m_progress.log.c_str()));
  EXPECT_EQ(count("PUT", "/a.txt"), 1) << ::testing::PrintToString(asked);
  EXPECT_EQ(count("HEAD", "._tstmp"), 2) << ::testing::PrintToString(asked);
  EXPECT_EQ(count("HEAD", "._ts.tsi"), 1) << ::testing::PrintToString(asked);
  // The state folder, made at the analysis, is not looked at again for the temporaries.
  EXPECT_EQ(count("HEAD", "/_tsdata_/"), 1) << ::testing::PrintToString(asked);
  // The lock and the recycled-files database are files: none is looked for as a folder.
  for (const char* szOwn : {"/_tsdata_/lock.tsl/", "/_tsdata_/_recycled_db._ts/"}) {
    EXPECT_EQ(count("HEAD", szOwn), 0) << ::testing::PrintToString(asked);
    EXPECT_EQ(count("GET", szOwn), 0) << ::testing::PrintToString(asked);
  }
  ASSERT_TRUE(run()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(count("PUT", ".txt"), 0) << ::testing::PrintToString(asked);
  EXPECT_EQ(count("GET", "/_tsdata_/_file_state_v4._ts"), 1) << ::testing::PrintToString(asked);
  // Where this run writes its state again, it looks at it once more, to record it.
  const bool bStateWritten = count("PUT", "/_tsdata_/_file_state_v4._ts") > 0;
  EXPECT_EQ(count("HEAD", "/_tsdata_/_file_state_v4._ts"), bStateWritten ? 3 : 2) << ::testing::PrintToString(asked);
}

// An object sent in the second a run looks at keeps the store's digest of it (its ETag)
// in the record: another program's save of its size in that second is told by it at the
// next run, and a run after that finds nothing changed; whether the store's clock agrees
// with ours or not.
TEST_F(S3ExecTest, ASaveOfOneSizeInTheSecondOfTheVersionIsToldByTheETag) {
  for (const int64_t nSkew : {0, -30, 30}) {
    SCOPED_TRACE("store's clock off by " + std::to_string(nSkew) + " s");
    NewPair("L" + std::to_string(nSkew));
    ASaveOfOneSizeInTheSecondOfTheVersion(nSkew);
    if (HasFatalFailure()) return;
  }
}

void S3ExecTest::ASaveOfOneSizeInTheSecondOfTheVersion(int64_t nSkew) {
  const auto secondOf = [&](const std::string& rel) {
    TsFileInfo info;
    bool bNotFound = false;
    EXPECT_TRUE(m_job.GetFs(1)->GetInfo(test::WideOf("/" + rel), info, bNotFound, m_eErr, m_sErr));
    return info.m_nModTime;
  };
  // Each run leaves its sides disconnected; the store is read through them after it.
  const auto run = [&](bool bSync) {
    m_progress.log.clear();
    m_job.DisconnectFolders();
    m_job.FsSlot(1) = std::make_unique<SkewedS3>(nSkew);
    m_job.bDoAnalyze = true;
    m_job.bDoSync = bSync;
    const bool ok = TsRunWorker(&m_job, nullptr, m_eErr, m_sErr);
    Connect();
    return ok;
  };
  bool bInItsSecond = false;
  for (int n = 0; n < 5 && !bInItsSecond; ++n) {
    const std::string sVersion = "small v" + std::to_string(n);
    PutLocal("small.txt", sVersion);
    ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
    ASSERT_EQ(m_job.m_nSyncErr, 0) << test::Utf8Of(CVelString(m_progress.log.c_str()));
    ASSERT_NE(Download("_tsdata_/_file_state_v4._ts"), "(none)");
    CSyncPairsAndActions tree;
    ASSERT_TRUE(test::ReadStateFile((m_dir / "down").string(), 1, tree));
    CVelString sErr;
    const CPairNode* pSmall = tree.LookupCS(u"/small.txt", false, nullptr, sErr);
    ASSERT_NE(pSmall, nullptr);
    const CStoredDigest* pStored = pSmall->GetData().m_pStoredMd5.get();
    ASSERT_TRUE(pStored && pStored[1].bSet) << "no digest kept of the object sent in its second";
    CVelStringA sWritten = VelMd5HexA(CVelStringA(sVersion.c_str()));
    EXPECT_EQ(std::string(TsDigestToText(pStored[1].md5.bytes).GetString()), sWritten.MakeUpper().GetString());
    const int64_t tBefore = secondOf("small.txt");
    ASSERT_TRUE(Upload("small.txt", "small vX")) << test::Utf8Of(m_sErr);
    bInItsSecond = secondOf("small.txt") == tBefore;
    if (!bInItsSecond) ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
  }
  ASSERT_TRUE(bInItsSecond) << "no try saved the object again in the second of the version before";
  ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
  EXPECT_EQ(m_job.m_nSyncErr, 0) << test::Utf8Of(CVelString(m_progress.log.c_str()));
  EXPECT_EQ(::lumora::test::readWholeFile(m_left / "small.txt"), "small vX");
  ASSERT_TRUE(run(false)) << test::Utf8Of(m_sErr);
  EXPECT_FALSE(m_job.m_bHaveChanges) << test::Utf8Of(CVelString(m_progress.log.c_str()));
}

// The store as another program writes it too: right after the run's write of a key is
// answered, that program saves the key again, of its size (once per key; the engine's own
// folder, where the old object is kept, is left alone).
class SavedOverAfterUpload : public S3FileSysVelSock {
 public:
  std::map<std::u16string, std::string> saves;  // key's last part -> the other program's bytes
  bool S3Request(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sBucket, const CVelString& sURI,
                 bool bEscape, const CVelStringA& sExtraA, const CVelStringA& sTypeA, VelTErr& eErr,
                 CVelString& sErr) override {
    const bool ok = S3FileSysVelSock::S3Request(txn, sVerbA, sBucket, sURI, bEscape, sExtraA, sTypeA, eErr, sErr);
    const std::u16string sUri(sURI.GetString());
    const auto it = saves.find(sUri.substr(sUri.rfind(u'/') + 1));
    if (!ok || sVerbA != "PUT" || it == saves.end() || sUri.find(u"/_tsdata_/") != std::u16string::npos) return ok;
    VelHttpTxn other;
    other.m_sSendBodyA.SetString(it->second.data(), static_cast<int>(it->second.size()));
    saves.erase(it);
    VelTErr eOther;
    CVelString sOther;
    EXPECT_TRUE(S3FileSysVelSock::S3Request(other, "PUT", sBucket, sURI, bEscape, CVelStringA(),
                                            "application/octet-stream", eOther, sOther))
        << test::Utf8Of(sOther);
    return ok;
  }
};

// A save by another program that lands between the run's upload and its look at what it
// left there is no version the run sent, whatever the second it came in: the next run
// takes it to the left, and the run after that finds nothing changed. Whether the upload
// is a new object or replaces one, whose old version the run first keeps in its own
// folder. (A file of a known type is copied onto itself after its upload, to give it its
// type.)
TEST_F(S3ExecTest, ASaveOverTheRunsUploadBeforeItsLookReachesTheLeft) {
  const std::map<std::string, std::string> kFiles = {{"small.txt", "small"}, {"photo.jpg", "photo"}};
  const auto run = [&](bool bSync) {
    m_progress.log.clear();
    const bool ok = test::RunWholeJob(m_job, bSync, m_eErr, m_sErr);
    Connect();
    return ok;
  };
  for (const bool bReplaces : {false, true}) {
    SCOPED_TRACE(bReplaces ? "replacing an object" : "a new object");
    NewPair(bReplaces ? "LR" : "LN");
    if (bReplaces) {
      for (const auto& [rel, stem] : kFiles) PutLocal(rel, stem + " v0");
      m_job.DisconnectFolders();
      ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
      for (const auto& [rel, stem] : kFiles) ASSERT_EQ(Download(rel), stem + " v0") << rel;
    }
    auto fs = std::make_unique<SavedOverAfterUpload>();
    for (const auto& [rel, stem] : kFiles) {
      PutLocal(rel, stem + " v1");
      fs->saves[std::u16string(test::WideOf(rel).GetString())] = stem + " vP";
    }
    m_job.DisconnectFolders();
    m_job.FsSlot(1) = std::move(fs);
    m_job.bDoAnalyze = m_job.bDoSync = true;
    ASSERT_TRUE(TsRunWorker(&m_job, nullptr, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
    ASSERT_EQ(m_job.m_nSyncErr, 0) << test::Utf8Of(CVelString(m_progress.log.c_str()));
    m_job.DisconnectFolders();
    ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
    EXPECT_EQ(m_job.m_nSyncErr, 0) << test::Utf8Of(CVelString(m_progress.log.c_str()));
    for (const auto& [rel, stem] : kFiles) {
      EXPECT_EQ(::lumora::test::readWholeFile(m_left / rel), stem + " vP") << rel;
      EXPECT_EQ(Download(rel), stem + " vP") << rel;
    }
    ASSERT_TRUE(run(false)) << test::Utf8Of(m_sErr);
    EXPECT_FALSE(m_job.m_bHaveChanges) << test::Utf8Of(CVelString(m_progress.log.c_str()));
  }
}

// A folder renamed on the left, in letter case or to another name, takes its content along
// on the server, and the next analysis has nothing to do. Where the left side folds letter
// case (FAT-like) the case change is one folder move on the server, which copies each
// object and so gives it a new time; elsewhere the names are two and the files are moved
// one by one. Either way the moved files are recorded with the times the server shows
// now. The first run is made to look a minute older than it was (the local files' times
// and the server's times the analysis reads), as if the rename came a minute after it, so
// the new times differ from the recorded ones by more than a coarse side's tolerance.
TEST_F(S3ExecTest, AFolderRenameReachesTheServerAndIsRecordedWithItsNewTimes) {
  struct OlderServerTimes : test::JobLogProgress {
    CSyncJob* pJob = nullptr;
    static void Shift(CPairNode* pNode) {
      for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
        CSyncPairAndAction& d = it.GetNode()->GetData();
        for (CFileState* st : {&d.New(1), &d.Old(1)})
          if (st->IsLive() && !st->IsFolder()) st->m_ModTime_File = CStateTime(st->m_ModTime_File.GetValue() - 60);
        Shift(it.GetNode());
      }
    }
    bool cbAnalyzeDone(bool bOk) override {
      Shift(&pJob->GetTreeWrite());
      return test::JobLogProgress::cbAnalyzeDone(bOk);
    }
  };
  const struct {
    const char* szNew;
    bool bLeftFolds;
  } cases[] = {{"DIR", true}, {"DIR", false}, {"Moved", false}};
  for (const auto& c : cases) {
    const char* szNew = c.szNew;
    SCOPED_TRACE(std::string(szNew) + (c.bLeftFolds ? ", left folds case" : ""));
    m_job.Opt().m_Dir[0].m_bFatLike = c.bLeftFolds;
    auto run = [&](bool bSync) {
      m_progress.log.clear();
      return test::RunWholeJob(m_job, bSync, m_eErr, m_sErr);
    };
    m_job.DisconnectFolders();
    m_job.ResetTree();
    NewS3Root();
    fsys::remove_all(m_dir / "L");
    PutLocal("Dir/a.txt", "a");
    PutLocal("Dir/sub/b.txt", "bb");
    const time_t tOld = time(nullptr) - 60;
    const struct utimbuf times {tOld, tOld};
    for (const char* szFile : {"Dir/a.txt", "Dir/sub/b.txt"})
      ASSERT_EQ(::utime((m_dir / "L" / szFile).c_str(), &times), 0);
    ASSERT_TRUE(run(true)) << test::Utf8Of(m_sErr);
    fsys::rename(m_dir / "L" / "Dir", m_dir / "L" / szNew);
    OlderServerTimes older;
    older.pJob = &m_job;
    m_job.SetProgress(&older);
    const bool ok = test::RunWholeJob(m_job, true, m_eErr, m_sErr);
    m_job.SetProgress(&m_progress);
    ASSERT_TRUE(ok) << test::Utf8Of(m_sErr);
    const std::string sLog = test::Utf8Of(CVelString(older.log.c_str()));
    EXPECT_EQ(m_job.m_nSyncErr, 0) << sLog;
    EXPECT_EQ(sLog.find("Change Name Case: Move Folder ") != std::string::npos, c.bLeftFolds) << sLog;
    m_job.DisconnectFolders();
    Connect();
    EXPECT_EQ(Download(std::string(szNew) + "/sub/b.txt"), "bb") << sLog;
    EXPECT_EQ(Download("Dir/sub/b.txt"), "(none)") << sLog;
    ASSERT_TRUE(run(false)) << test::Utf8Of(m_sErr);
    EXPECT_FALSE(m_job.m_bHaveChanges) << sLog << "\n---\n" << test::Utf8Of(CVelString(m_progress.log.c_str()));
    m_job.DisconnectFolders();
  }
  m_job.Opt().m_Dir[0].m_bFatLike = false;
}

// The recycled-files database fetched from the S3 side before a sync, or started from the
// objects already in "_saved_".
TEST_F(S3ExecTest, RecycledDbLoadsFromTheServer) {
  Connect();
  VelTErr eErr;
  CVelString sErr;
  // No database yet: the saved objects are tracked from now on.
  ASSERT_TRUE(Upload("_tsdata_/_saved_/a.txt", "a")) << test::Utf8Of(m_sErr);
  ASSERT_TRUE(Upload("_tsdata_/_saved_/deep/b.txt", "b")) << test::Utf8Of(m_sErr);
  ASSERT_TRUE(TsLoadRecycledDB(&m_job, 1, eErr, sErr)) << test::Utf8Of(sErr);
  EXPECT_EQ(m_job.RecycledMap(1).size(), 2u);
  EXPECT_EQ(m_job.RecycledMap(1).count(u"/deep/b.txt"), 1u);
  struct Case {
    const char* content;
    bool bOk;
    size_t nEntries;
  };
  const Case cases[] = {
      {"[m(\n[s:2:/a|t=5|])]", true, 1},
      {"[m(\n[s:2:/a|t=5|]\n[s:2:/a|t=6|])]", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const fsys::path local = m_dir / "db";
    {
      TsZipFileStream out;
      ASSERT_TRUE(out.Open(test::WideOf(local.string()), false, sErr));
      for (const char* p = c.content; *p; ++p) ASSERT_TRUE(out.PutChar(*p, sErr));
      ASSERT_TRUE(out.Close(false, sErr));
    }
    ASSERT_TRUE(Upload("_tsdata_/_recycled_db._ts", ::lumora::test::readWholeFile(local)));
    sErr.Empty();
    EXPECT_EQ(TsLoadRecycledDB(&m_job, 1, eErr, sErr), c.bOk) << test::Utf8Of(sErr);
    EXPECT_EQ(m_job.RecycledMap(1).size(), c.nEntries);
    if (!c.bOk) {
      EXPECT_EQ(test::Utf8Of(sErr), "key already in map: /a");
    }
  }
}

// Uploads and downloads feed the run's limits with what they move: 2 MiB at 1,024 KB/s
// is 2 s on the limiters' clock each way.
TEST_F(S3ExecTest, TransfersKeepToTheSpeedLimits) {
  const std::string sBig(2 << 20, 'u');
  PutLocal("big.bin", sBig);
  Connect();
  test::LimiterTime t;
  CExecShared shared(t.Clock(), t.Sleep());
  shared.limiter[0].SetLimit(1 << 20);
  shared.limiter[1].SetLimit(1 << 20);
  CbExecProgress progress(&m_job, shared);
  for (int n = 0; n < 2; ++n) m_job.GetFs(n)->SetProgress(&progress);
  struct Way {
    int nSrc;
    const char16_t* szSrc;
    const char16_t* szDst;
  };
  for (const Way& w : {Way{0, u"/big.bin", u"/big.bin"}, Way{1, u"/big.bin", u"/back.bin"}}) {
    SCOPED_TRACE(w.nSrc);
    t.slept = std::chrono::milliseconds(0);
    for (auto& l : shared.limiter) l.StartPhase();
    progress.StartItem(w.szSrc, static_cast<int64_t>(sBig.size()));
    int64_t nSize = 0;
    EXPECT_TRUE(TsFsCopyFile(m_job.GetFs(w.nSrc), w.szSrc, m_job.GetFs(1 - w.nSrc), false, w.szDst, CVelString(), nSize,
                             m_eErr, m_sErr))
        << test::Utf8Of(m_sErr);
    EXPECT_NEAR(static_cast<double>(t.slept.count()), 2000.0, 200.0);
  }
  EXPECT_EQ(::lumora::test::readWholeFile(m_dir / "L" / "back.bin"), sBig);
  for (int n = 0; n < 2; ++n) m_job.GetFs(n)->SetProgress(&m_progress);
}

// Runs killed with SIGKILL at seeded points while replacing objects on the S3 side: every
// object is old or new and whole, an old version that is gone from its place is in
// "_saved_", and the next run finishes.
TEST_F(S3ExecTest, KilledRunsLoseNoVersionAndTheNextRunFinishes) {
  constexpr int kFiles = 6;
  const auto content = [](const char* version, int i) {
    return std::string(version) + std::to_string(i) + std::string(120000 + 1000 * i, static_cast<char>('a' + i));
  };
  int nKilled = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    const int nKillAt = std::uniform_int_distribution<int>(1, 30)(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", killed at progress call " + std::to_string(nKillAt));
    m_job.ResetTree();
    Connect();
    for (int i = 0; i < kFiles; ++i) {
      PutLocal("f" + std::to_string(i), content("new", i));
      ASSERT_TRUE(Upload("f" + std::to_string(i), content("old", i))) << test::Utf8Of(m_sErr);
    }
    for (int i = 0; i < kFiles; ++i) Item("f" + std::to_string(i), EA_COPY_LEFT_TO_RIGHT);
    int nStatus = 0;
    ASSERT_TRUE(test::ExecuteInChild(m_job, nKillAt, m_progress, nStatus));
    if (WIFSIGNALED(nStatus)) ++nKilled;
    // The child used the parent's connections: fresh ones for the checks.
    m_job.ResetTree();
    Connect();
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i);
      const std::string now = Download(name);
      EXPECT_TRUE(now == content("new", i) || now == content("old", i) || now == "(none)") << name;
      if (now != content("old", i)) {
        EXPECT_EQ(Download("_tsdata_/_saved_/" + name), content("old", i)) << name;
      }
      if (now != content("new", i)) Item(name, EA_COPY_LEFT_TO_RIGHT);
    }
    m_job.m_nSyncErr = 0;
    ASSERT_TRUE(TsExecuteAll(&m_job, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
    EXPECT_EQ(m_job.m_nSyncErr, 0) << test::Utf8Of(CVelString(m_progress.log.c_str()));
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(Download("f" + std::to_string(i)), content("new", i)) << i;
  }
  EXPECT_GE(nKilled, 6);
}

// A side lost during the run is connected again and the item tried again; without the
// reconnect option the item fails and the run ends.
TEST_F(S3ExecTest, ALostSideIsConnectedAgainAndTheItemRetried) {
  TsSetWaitSecondMs(0);
  for (bool bReconnect : {true, false}) {
    SCOPED_TRACE(bReconnect);
    m_job.ResetTree();
    m_job.m_nSyncErr = 0;
    m_progress.log.clear();
    m_job.Opt().m_bReconnect = bReconnect;
    PutLocal("new.txt", "new");
    Connect();
    ASSERT_EQ(Download("new.txt"), "(none)");
    CPairNode* pItem = Item("new.txt", EA_COPY_LEFT_TO_RIGHT);
    m_job.GetFs(1)->Disconnect();
    const bool ok = TsExecuteAll(&m_job, m_eErr, m_sErr);
    if (bReconnect) {
      EXPECT_TRUE(ok) << test::Utf8Of(m_sErr);
      EXPECT_EQ(pItem->GetData().m_nState, ESS_SYNCED_OK);
      EXPECT_EQ(m_job.m_nSyncErr, 0);
      EXPECT_NE(m_progress.log.find(u"Reconnected "), std::u16string::npos);
      EXPECT_EQ(Download("new.txt"), "new");
      ASSERT_TRUE(m_job.GetFs(1)->DeleteFile(u"/new.txt", m_eErr, m_sErr));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(test::Utf8Of(m_sErr), "Cannot Reconnect after SYNC disconnect: Reconnect not requested by option");
      EXPECT_EQ(pItem->GetData().m_nState, ESS_SYNCED_ERR);
      EXPECT_EQ(m_job.m_nSyncErr, 1);
    }
  }
  m_job.Opt().m_bReconnect = true;
  TsSetWaitSecondMs(1000);
}

// A worker whose own S3 connection was lost connects it again and retries its item; the
// job thread's connection is not touched. Without the option the item fails.
TEST_F(S3ExecTest, AWorkerConnectsItsOwnSideAgain) {
  TsSetWaitSecondMs(0);
  for (bool bReconnect : {true, false}) {
    SCOPED_TRACE(bReconnect);
    m_job.ResetTree();
    m_job.m_nSyncErr = m_job.m_nSyncOk = 0;
    m_progress.log.clear();
    m_job.Opt().m_bReconnect = bReconnect;
    PutLocal("w.txt", "from a worker");
    Connect();
    CPairNode* pItem = Item("w.txt", EA_COPY_LEFT_TO_RIGHT);
    CExecRun main(&m_job);
    CbExecProgress progress(&m_job, main.shared, true);
    std::unique_ptr<TsFileSys> fs[2];
    for (int n = 0; n < 2; ++n)
      ASSERT_TRUE(TsConnectWorkerSide(&m_job, n, &progress, fs[n], m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
    CExecRun worker(main, fs[0].get(), fs[1].get(), &progress);
    fs[1]->Disconnect();
    const bool ok = TsExecuteAction(worker, pItem, u"/w.txt", m_eErr, m_sErr);
    EXPECT_TRUE(m_job.GetFs(1)->IsConnected());
    if (bReconnect) {
      EXPECT_TRUE(ok) << test::Utf8Of(m_sErr);
      EXPECT_EQ(pItem->GetData().m_nState, ESS_SYNCED_OK) << test::Utf8Of(pItem->GetData().m_sReason);
      EXPECT_TRUE(fs[1]->IsConnected());
      EXPECT_EQ(Download("w.txt"), "from a worker");
      ASSERT_TRUE(m_job.GetFs(1)->DeleteFile(u"/w.txt", m_eErr, m_sErr));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(test::Utf8Of(m_sErr), "Cannot Reconnect after SYNC disconnect: Reconnect not requested by option");
      EXPECT_EQ(pItem->GetData().m_nState, ESS_SYNCED_ERR);
      EXPECT_EQ(m_job.m_nSyncErr, 1);
      EXPECT_EQ(Download("w.txt"), "(none)");
    }
  }
  m_job.Opt().m_bReconnect = true;
  TsSetWaitSecondMs(1000);
}

// The server is gone when the state is saved: the run counts the error, and the mirror
// copy with its record of the old remote file is kept for the next run.
TEST_F(S3ExecTest, AFailedStateUploadKeepsTheMirrorCopy) {
  TsSetWaitSecondMs(0);
  auto server = std::make_unique<test::S3TestServer>();
  ASSERT_TRUE(server->ok) << server->Log();
  TsConnectInfo conn;
  conn.m_sUrl = test::WideOf("s3://S3RVER:S3RVER@s3.lumora.test:" + std::to_string(server->port) + "/photos/gone");
  conn.m_bHostBasedAddr = false;
  m_job.SetRoot(1, conn);
  PutLocal("s.txt", "state");
  Connect();
  ASSERT_TRUE(Upload("s.txt", "state")) << test::Utf8Of(m_sErr);
  Item("s.txt", EA_COPY_STATE_MERGE_GENS);
  CVelString sMirror;
  ASSERT_TRUE(
      TsGetMirrorStateFolderPath(false, m_job.GetFs(1)->GetResolvedURL(CVelString()), false, sMirror, m_eErr, m_sErr));
  server.reset();
  ASSERT_TRUE(TsExecuteAll(&m_job, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  EXPECT_EQ(m_job.m_nSyncErr, 1);
  EXPECT_NE(m_progress.log.find(u"Save State File "), std::u16string::npos)
      << test::Utf8Of(CVelString(m_progress.log.c_str()));
  const std::string sMirrorFile = test::Utf8Of(sMirror) + "/_file_state_v4._ts";
  ASSERT_TRUE(fsys::exists(sMirrorFile)) << sMirrorFile;
  EXPECT_TRUE(fsys::exists(test::Utf8Of(TsStateInfoPath(test::WideOf(sMirrorFile)))));
  EXPECT_EQ(std::system(("gzip -t '" + sMirrorFile + "'").c_str()), 0);
  CSyncPairsAndActions tree;
  ASSERT_TRUE(test::ReadStateFile(sMirrorFile, 1, tree));
  CVelString sErr;
  EXPECT_NE(tree.LookupCS(u"/s.txt", false, nullptr, sErr), nullptr);
  // The local side's state was written as usual.
  EXPECT_TRUE(fsys::exists(m_dir / "L" / "_tsdata_" / "_file_state_v4._ts"));
  TsSetWaitSecondMs(1000);
}

}  // namespace
}  // namespace ts
