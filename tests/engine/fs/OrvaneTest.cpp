// The cloud drive against a loopback stand-in for its service
// (tests/engine/fs/orvane_server.py, written from the service's interface), and its item
// cache and account listing on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "DriverTargets.h"
#include "FsTestUtil.h"
#include "OrvaneServer.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/OrvaneFS.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/TsFileAttr.h"
#include "engine/net/VelNetSettings.h"
#include "support/engine/NetTestServers.h"

namespace ts::test {
namespace {

// Empties the account and the cache, loads the cache and connects a working connection.
bool LoadAndConnect(const OrvaneServer& server, OrvaneFS& fs, const std::string& user, const std::string& password,
                    ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  // A load fills only an empty cache, so what an earlier test left there has to go first.
  ForgetCache();
  // The loader is needed just for this call: the items it fetches live in the global cache, which
  // fs then finds filled when it connects. The && keeps the loader's error in eErr and sErr when
  // the load fails.
  OrvaneFS loader;
  return loader.ConnectAndLoadCache(Conn(server, user, password), pProgress, eErr, sErr) &&
         fs.ConnectFS(Conn(server, user, password), pProgress, eErr, sErr);
}

}  // namespace

// The conformance suite's cloud side: each target starts from an emptied account. The
// account always holds the engine's state collection at its root, which the other
// drivers' fresh roots lack: this target's root listing leaves it out.
std::unique_ptr<TsFileSys> MakeOrvaneOnFreshRoot() {
  class ConformanceOrvane : public OrvaneFS {
   public:
    bool ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) override {
      if (!OrvaneFS::ListDir(sPath, list, eErr, sErr)) return false;
      if (sPath.IsEmpty())
        for (VelPosition pos = list.GetHeadPosition(); pos;) {
          // GetNext moves pos on before the node is removed, so the loop never continues from a
          // removed position.
          VelPosition cur = pos;
          if (list.GetNext(pos).m_sName == u"_tsdata_") list.RemoveAt(cur);
        }
      return true;
    }
  };
  // One server process serves all calls, and the wipe below is what makes the root fresh for each
  // target.
  static OrvaneServer server;
  if (!server.ok) return nullptr;
  UseTestResolverAndRoots();
  server.UseAsService();
  server.Control("{\"wipe\": 1}");
  auto fs = std::make_unique<ConformanceOrvane>();
  VelTErr eErr;
  CVelString sErr;
  if (!LoadAndConnect(server, *fs, kUser, kPassword, nullptr, eErr, sErr)) return nullptr;
  return fs;
}

namespace {

// The tests share one server process, so isolation comes from SetUp: it wipes the account, reloads
// the cache and connects fs. The request log is cleared last, which lets a test compare the log
// with its own requests alone.
class OrvaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestResolverAndRoots();
    // Shortens the waiting "second" to 2 ms. One test goes through a hundred retry rounds, which
    // would take far too long at full length. TearDown sets 1000 again because the value is
    // global.
    TsSetWaitSecondMs(2);
    ASSERT_TRUE(server.ok) << server.ServerLog();
    server.UseAsService();
    server.Control("{\"wipe\": 1}");
    ASSERT_TRUE(LoadAndConnect(server, fs, kUser, kPassword, &progress, eErr, sErr)) << Narrow(sErr);
    server.ClearLog();
  }
  void TearDown() override {
    TsSetWaitSecondMs(1000);
    ForgetCache();
  }
  // Uploads through a scratch file, because the driver takes the times and the content from a
  // local file. The modification time is fixed by default so that the time in the request can be
  // predicted.
  bool Put(const std::string& path, const std::string& content, int64_t tMod = 1700000000) {
    const fsys::path local = scratch.path / "up";
    WriteFile(local, content);
    VelTErr e;
    CVelString s;
    EXPECT_TRUE(VelSetFileTimes(Wide(local.string()), CTime(tMod), CTime(tMod), CTime(tMod), e, s));
    TsFileToRead ftr(Wide(local.string()));
    return fs.UploadFile(ftr, Wide(path), eErr, sErr);
  }
  // Folds the outcomes into one string, "error ...", "none", "folder" or "file <size>", so that a
  // single comparison tells a missing item from a failed call.
  std::string Info(const std::string& path) {
    TsFileInfo info;
    bool bNotFound = false;
    if (!fs.GetInfo(Wide(path), info, bNotFound, eErr, sErr)) return "error " + Narrow(sErr);
    if (bNotFound) return "none";
    return info.IsFolder() ? "folder" : "file " + std::to_string(info.m_n64Size);
  }
  // Reads the id from the cache and not from the service; it is empty when the path isn't cached.
  std::string Id(const std::string& path) {
    CVelString sId;
    g_OrvaneFileList.GetIdFromPath(Wide(path), sId);
    return Narrow(sId);
  }
  bool Logged(const std::string& part) const {
    for (const auto& l : progress.lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  static OrvaneServer server;
  OrvaneFS fs;
  RecordingProgress progress;
  TempFolder scratch;
  VelTErr eErr;
  CVelString sErr;
};
// Built during static initialization, where a failed start can't be reported. SetUp therefore
// checks ok first and prints the server's log.
OrvaneServer OrvaneTest::server;

// Runs the kinds of change one after the other and then checks three places: the requests the
// service received, the cache as it stands before any poll, and the marks and transactions kept
// for the notices still to come.
TEST_F(OrvaneTest, ChangesReachTheServiceAsItsRequestsAndTheCacheAtOnce) {
  const std::string root = Id("");
  ASSERT_TRUE(fs.MakeFolder(u"/x", eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(fs.MakeFolder(u"/y", eErr, sErr));
  ASSERT_TRUE(Put("/x/a b#.png", "pic")) << Narrow(sErr);
  const std::string x = Id("/x"), y = Id("/y"), a = Id("/x/a b#.png");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(ReadFile(server.tree() / "x" / "a b#.png"), "pic");
  ASSERT_TRUE(Put("/x/a b#.png", "picture")) << Narrow(sErr);
  // Lookups ignore case, so the target name finds the very file being renamed. This must still be
  // a plain rename and not the replacement of another item; the log shows a single PUT with the
  // new name.
  ASSERT_TRUE(fs.MoveFile(u"/x/a b#.png", u"/x/A B#.png", eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(fs.MoveFile(u"/x/A B#.png", u"/y/A B#.png", eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(fs.DeleteFile(u"/y/A B#.png", eErr, sErr)) << Narrow(sErr);
  // The cache dropped the path with the first deletion, so the second call fails on the missing id
  // without waiting for a notice.
  EXPECT_FALSE(fs.DeleteFile(u"/y/A B#.png", eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "Error getting file id");
  // Changes below the state folder are asked for without events, and their deletion carries
  // delete=yes. The last checks of the log look for both.
  ASSERT_TRUE(fs.MakeFolder(u"/_tsdata_/s", eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(Put("/_tsdata_/s/state", "st")) << Narrow(sErr);
  const std::string state = Id("/_tsdata_/s/state");
  ASSERT_TRUE(fs.DeleteFile(u"/_tsdata_/s/state", eErr, sErr));

  // The escaped form of 1700000000, the modification time Put gives its files.
  const std::string t = "2023-11-14T22%3A13%3A20%2B00%3A00";
  // The update sends 22:13:21 as its condition, one second after the cached time of 22:13:20. Both
  // moves name the old folder, but the rename sends just a name and the change of folder just a
  // directory.
  const std::vector<std::string> expected = {
      "POST /api/sync/directories?name=x&directory=" + root + "|noevents=0|ius=-|type=-",
      "POST /api/sync/directories?name=y&directory=" + root + "|noevents=0|ius=-|type=-",
      "POST /api/sync/files?name=a%20b%23.png&directory=" + x + "&created=" + t + "&modified=" + t +
          "|noevents=0|ius=-|type=image/png",
      "PUT /api/sync/files/" + a + "?created=" + t + "&modified=" + t +
          "|noevents=0|ius=Tue, 14 Nov 2023 22:13:21 GMT|type=image/png",
      "PUT /api/sync/files/" + a + "?old_directory=" + x + "&name=A%20B%23.png|noevents=0|ius=-|type=-",
      "PUT /api/sync/files/" + a + "?old_directory=" + x + "&directory=" + y + "|noevents=0|ius=-|type=-",
      "DELETE /api/sync/files/" + a + "|noevents=0|ius=-|type=-",
  };
  // The creation time sent is the local file's status-change time: now.
  auto log = server.Log();
  // Replaces the value after "created=", which is 8 characters long, up to the next "&". The
  // modification time stays as logged and is really compared.
  for (auto& l : log) {
    const size_t i = l.find("created=");
    if (i != std::string::npos) l.replace(i + 8, l.find('&', i) - i - 8, t);
  }
  // Seven expected lines plus three for the state folder: its subfolder, the upload and the
  // deletion. Stopping here keeps the indexes below within the log.
  ASSERT_GE(log.size(), expected.size() + 3);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i], expected[i]);
  EXPECT_EQ(log[expected.size()].substr(0, 28), "POST /api/sync/directories?n");
  EXPECT_NE(log[expected.size()].find("noevents=1"), std::string::npos);
  EXPECT_NE(log[expected.size() + 1].find("noevents=1|ius=-|type=application/octet-stream"), std::string::npos);
  EXPECT_EQ(log.back().substr(0, log.back().find('|')), "DELETE /api/sync/files/" + state + "?delete=yes");
  EXPECT_NE(log.back().find("noevents=1"), std::string::npos);

  // The marks and own transactions the long poll will meet.
  OrvaneFileInfo item;
  // The deleted file is still found by its id though no longer by its path, because the notice of
  // the deletion has yet to be matched with it.
  ASSERT_TRUE(g_OrvaneFileList.Lookup(Wide(a), item));
  EXPECT_EQ(Narrow(item.m_sFullPath), "/y/A B#.png");
  EXPECT_EQ(Narrow(item.m_sOldPath), "/x/A B#.png");
  std::vector<int> marks;
  for (VelPosition pos = item.m_listOwnOps.GetHeadPosition(); pos;) marks.push_back(item.m_listOwnOps.GetNext(pos));
  // The two uploads left one written mark and the two moves one renamed mark. The marks stand in
  // the order of the operations.
  EXPECT_EQ(marks, (std::vector<int>{kOrvaneOpWritten, kOrvaneOpRenamed, kOrvaneOpDeleted}));
  EXPECT_EQ(g_OrvaneFileList.GetTransactionCount(), 5) << "uploads, moves and the deletion outside the state folder";
  CVelList<TsFileInfo> list;
  // The listing must pass over the deleted item even though the cache still holds its entry.
  ASSERT_TRUE(fs.ListDir(u"/y", list, eErr, sErr));
  EXPECT_TRUE(list.IsEmpty());
}

// Replacing takes several requests: the old item is set aside, the new one is moved, and the old
// one is deleted at the end. The test breaks the middle step and checks that both files are as
// before, on the service and in the cache.
TEST_F(OrvaneTest, AMoveOntoAnExistingItemLosesNothingWhenThePutFails) {
  ASSERT_TRUE(Put("/a.txt", "new"));
  ASSERT_TRUE(Put("/b.txt", "old"));
  server.Control("{\"fail_move_of\": \"a.txt\"}");
  server.ClearLog();
  // The move itself fails after the old file was set aside: it is put back.
  EXPECT_FALSE(fs.MoveFile(u"/a.txt", u"/b.txt", eErr, sErr));
  EXPECT_EQ(Narrow(sErr).rfind("Error moving /a.txt to /b.txt: ", 0), 0u) << Narrow(sErr);
  EXPECT_EQ(ReadFile(server.tree() / "b.txt"), "old");
  EXPECT_EQ(ReadFile(server.tree() / "a.txt"), "new");
  EXPECT_EQ(Info("/b.txt"), "file 3");
  // A fourth request would mean a retry or a deletion after the failure.
  EXPECT_EQ(server.Requests().size(), 3u) << "aside, the failed move, back";

  // The same call without the failure now completes, which also shows that the failed attempt left
  // the cache usable.
  ASSERT_TRUE(fs.MoveFile(u"/a.txt", u"/b.txt", eErr, sErr)) << Narrow(sErr);
  // Both files are 3 bytes long, so the size in the cache can't tell them apart; the content on
  // the service can.
  EXPECT_EQ(ReadFile(server.tree() / "b.txt"), "new");
  EXPECT_FALSE(fsys::exists(server.tree() / "a.txt"));
  std::vector<std::string> names;
  for (auto& e : fsys::directory_iterator(server.tree())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The listing of the whole tree would also show a file left under the name used for setting
  // aside.
  EXPECT_EQ(names, (std::vector<std::string>{"_tsdata_", "b.txt"}))
      << "the replaced file is deleted at the end" << ::testing::PrintToString(progress.lines);
  EXPECT_EQ(Info("/a.txt"), "none");
  EXPECT_EQ(Info("/b.txt"), "file 3");

  // Folders move whole, and a folder in the way is replaced the same way.
  ASSERT_TRUE(fs.MakeFolder(u"/f", eErr, sErr));
  ASSERT_TRUE(Put("/f/in", "1"));
  ASSERT_TRUE(fs.MakeFolder(u"/g", eErr, sErr));
  ASSERT_TRUE(fs.MoveFolder(u"/f", u"/g", eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(ReadFile(server.tree() / "g" / "in"), "1");
  EXPECT_EQ(Info("/g/in"), "file 1");
  EXPECT_EQ(Info("/f/in"), "none");

  // A 403 of the service.
  ASSERT_TRUE(Put("/c.txt", "c"));
  server.Control("{\"answer\": [403, \"{\\\"error\\\": \\\"nope\\\"}\", \"application/json\"]}");
  EXPECT_FALSE(fs.MoveFile(u"/c.txt", u"/d.txt", eErr, sErr));
  // The text shows the driver's own reading of a 403 to a move. The kind 7 below is an ordinary
  // failure, which leaves the cache in use.
  EXPECT_EQ(Narrow(sErr).rfind("Error moving /c.txt to /d.txt: destination object already exists", 0), 0u)
      << Narrow(sErr);
  EXPECT_EQ(static_cast<int>(eErr), 7);
  // The state folder never moves on this drive.
  EXPECT_FALSE(fs.MoveFolder(u"/_tsdata_", u"/other", eErr, sErr));
}

// Saves of one size within one second, as a busy user makes them, each sent on: the
// service keeps whole seconds, and the update's condition must still let the next one in,
// for a new file as for one the service held before.
TEST_F(OrvaneTest, SavesOfOneSizeInOneSecondEachReachTheService) {
  for (const bool bReplaces : {false, true}) {
    SCOPED_TRACE(bReplaces ? "over a version of before" : "a new file");
    const std::string sName = bReplaces ? "replaced.txt" : "new.txt";
    // The version of before carries the default time of 1700000000, so it is much older than the
    // saves that follow.
    if (bReplaces) ASSERT_TRUE(Put("/" + sName, "v0")) << Narrow(sErr);
    // Taken once, so that the three versions carry the same modification second even when the
    // clock moves on during the loop.
    const int64_t tNow = ::time(nullptr);
    for (const char* szVersion : {"v1", "v2", "v3"}) {
      ASSERT_TRUE(Put("/" + sName, szVersion, tNow)) << Narrow(sErr);
      // The versions have the same size and time, so the content alone proves that an upload
      // arrived and was not taken for unchanged. The condition one second past the cached time is
      // what lets the next save through.
      EXPECT_EQ(ReadFile(server.tree() / sName), szVersion);
    }
  }
}

TEST_F(OrvaneTest, ConditionalUpdatesAndTerminalFailures) {
  ASSERT_TRUE(Put("/a.txt", "1"));
  // Another client changed the file: the service refuses with 412 (an ordinary failure).
  server.Control("{\"touch\": \"/a.txt\"}");
  // The refusal changes nothing on the service, and the checks below show that the cache is kept:
  // one lost race is no reason to reload the account.
  EXPECT_FALSE(Put("/a.txt", "2"));
  EXPECT_NE(Narrow(sErr).find("Sync API says: changed since"), std::string::npos) << Narrow(sErr);
  EXPECT_FALSE(g_OrvaneFileList.IsEmpty());
  EXPECT_EQ(ReadFile(server.tree() / "a.txt"), "1");

  // A create the service says exists already: the cache cannot be trusted any more.
  server.Control("{\"answer\": [403, \"name already exists in directory\", \"text/plain\"]}");
  EXPECT_FALSE(Put("/b.txt", "2"));
  // Kind 11 is the terminal one. The service knows an item that the cache lacks, so the cache is
  // emptied instead of being used with a wrong picture of the account.
  EXPECT_EQ(static_cast<int>(eErr), 11);
  EXPECT_EQ(Narrow(sErr).rfind("Terminal Error uploading /b.txt: ", 0), 0u) << Narrow(sErr);
  EXPECT_TRUE(g_OrvaneFileList.IsEmpty());
  // Until a new load even the root has no id, so the next change stops at its parent.
  EXPECT_FALSE(fs.MakeFolder(u"/c", eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "error getting parent id");
}

// The upload arrives but its reply is lost, so the driver doesn't know the id of the new file. It
// searches for the entry the service keeps about the upload and accepts it only when it belongs to
// this file.
TEST_F(OrvaneTest, ALostUploadReplyIsRecoveredOnlyForThisVeryFile) {
  struct Case {
    const char* what;
    const char* control;
    bool ok;
    int kind;
    const char* tail;  // of the error text
  };
  // search202 is the number of searches answered with "still processing". With 2 the third search
  // brings the result; with 100 the rounds run out before it does.
  const std::vector<Case> cases = {
      {"processing twice, then done", "{\"lose_upload\": 1, \"search202\": 2}", true, 0, ""},
      {"rejected by the service", "{\"lose_upload\": 1, \"proto_status\": 500}", false, 7,
       "Retry complete, error: the upload was rejected"},
      {"an entry in another folder", "{\"lose_upload\": 1, \"search202\": 1, \"proto_other_dir\": 1}", false, 11,
       "; Retry #1 err: The proto entry found belongs to another item"},
      {"still processing after every round", "{\"lose_upload\": 1, \"search202\": 100}", false, 4,
       "; Retry #100 err: the service is still processing the upload"},
  };
  // Numbers the files f1.bin to f4.bin, so that no case meets the upload of the one before.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/f" + std::to_string(++n) + ".bin";
    server.Control(c.control);
    server.ClearLog();
    eErr = VelTErr_None;
    EXPECT_EQ(Put(path, "content"), c.ok) << Narrow(sErr);
    if (c.ok) {
      EXPECT_EQ(Info(path), "file 7");
      // One upload and three searches: two still processing, and the third, which the log calls
      // retry #3, successful.
      EXPECT_EQ(server.Requests().size(), 4u);
      EXPECT_TRUE(Logged("1 UploadFile: retry #3 success for " + path));
    } else {
      EXPECT_EQ(static_cast<int>(eErr), c.kind);
      const std::string s = Narrow(sErr);
      // Compares just the end of the text. The minimum keeps the start position from wrapping
      // below zero when the text is shorter than the expected tail.
      EXPECT_EQ(s.substr(s.size() - std::min(s.size(), strlen(c.tail))), c.tail) << s;
      EXPECT_EQ(Info(path), "none") << "nothing is cached under an id not proven";
    }
    // Clears what the case left over, such as the remaining "still processing" answers.
    server.Control("{}");
  }
  // The search asks for the protoresource by its name.
  EXPECT_EQ(server.Requests()[1].rfind("POST /api/search?q=%7B%22type%22%3A%22application%2Fvnd.orvane.halvane."
                                       "protoresource%22%2C%22name%22%3A%22f4.bin%22%7D&metadata=true",
                                       0),
            0u)
      << server.Requests()[1];
}

TEST_F(OrvaneTest, DownloadsCarryTheCloudTimesAndUploadsTheirMediaTypes) {
  ASSERT_TRUE(Put("/p.JPG", "jpeg?", 1600000000));
  ASSERT_TRUE(Put("/movie.mp4", "m", 1600000000));
  ASSERT_TRUE(Put("/noext", "n", 1600000000));
  ASSERT_TRUE(Put("/pic.kldx", "k", 1600000000));
  std::vector<std::string> types;
  // Skips the 5 characters of "type=". Log() has already cut the authorization, so the search for
  // "|auth" gives npos; the length stays huge and takes the rest of the line.
  for (const auto& l : server.Log())
    types.push_back(l.substr(l.find("type=") + 5, l.find("|auth") - l.find("type=") - 5));
  // An extension that isn't in the table, and that includes JPG in capitals, is sent as
  // application/octet-stream.
  EXPECT_EQ(types, (std::vector<std::string>{"application/octet-stream", "video/mpeg", "application/octet-stream",
                                             "application/vnd.orvane.pictogo"}));
  const fsys::path local = scratch.path / "down";
  int64_t nSize = -1;
  ASSERT_TRUE(fs.DownloadFile(u"/p.JPG", Wide(local.string()), nSize, eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(nSize, 5);
  EXPECT_EQ(ReadFile(local), "jpeg?");
  CTime tMod;
  ASSERT_TRUE(TsGetFileModTime(Wide(local.string()), tMod, eErr, sErr));
  // The local copy gets the modification time of the cloud item and not the time of the download.
  EXPECT_EQ(tMod.GetTime(), 1600000000);
  EXPECT_FALSE(fs.DownloadFile(u"/absent", Wide(local.string()), nSize, eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "error getting id");

  // A deletion answered 204 is a success like 200.
  server.Control("{\"delete_status\": 204}");
  // The local result is checked as well, since a 204 taken for a failure would leave the item in
  // the cache.
  EXPECT_TRUE(fs.DeleteFile(u"/noext", eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(Info("/noext"), "none");
}

TEST_F(OrvaneTest, EnvelopeErrorsAndQuota) {
  struct Case {
    int status;
    const char* body;
    const char* type;
    int kind;
    const char* text;  // the end of the error text
  };
  // A JSON body gives its "error" text after "Sync API says", and a plain body is appended as it
  // is. The quota text has to match in exact case: "exceeded quota" is kind 8, and with a capital
  // E it is the general 7. For the broken JSON just the failure itself is checked.
  const std::vector<Case> cases = {
      {403, "{\"error\": \"not yours\"}", "application/json", 7, ": Sync API says: not yours"},
      {404, "gone", "text/plain", 7, ": gone"},
      {403, "exceeded quota", "text/plain", 8, ": exceeded quota"},
      {403, "Exceeded quota", "text/plain", 7, ": Exceeded quota"},
      {401, "{\"error\": \"who\"}", "application/json", 2, ": Sync API says: who"},
      {500, "{broken", "application/json", 7, ""},
  };
  // A connection without a password uses the user id itself as its bearer token.
  OrvaneFS plain;
  ASSERT_TRUE(plain.ConnectFS(Conn(server, kPlainToken, ""), nullptr, eErr, sErr)) << Narrow(sErr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    CVelStringA sBody;
    CVelString sEscaped;
    bool bQuotes = false;
    // The body travels inside the control file's JSON, so its quotes have to be escaped once more.
    JSONEscapeStr(Wide(c.body), sEscaped, bQuotes);
    server.Control("{\"answer\": [" + std::to_string(c.status) + ", \"" + Narrow(sEscaped) + "\", \"" + c.type +
                   "\"]}");
    VelHttpTxn txn;
    // A token of its own: no renewal after the 401.
    EXPECT_FALSE(plain.OrvaneRequestChecked(txn, "GET", u"sync/index", eErr, sErr, true));
    if (c.status != 500) {
      EXPECT_EQ(static_cast<int>(eErr), c.kind);
    }
    const std::string s = Narrow(sErr);
    EXPECT_EQ(s.substr(s.size() - std::min(s.size(), strlen(c.text))), c.text) << s;
  }
  server.ClearLog();
  VelHttpTxn txn;
  // A path that begins with the API's prefix is sent as it stands, capitals included. The relative
  // one below gets "/api/" in front; its space is escaped, but the query is left alone, so %41 is
  // not escaped a second time.
  ASSERT_TRUE(fs.OrvaneRequest(txn, "GET", u"/API/sync/index", eErr, sErr, true));
  fs.OrvaneRequest(txn, "GET", u"sync/directories/x y?recursive=true&a=%41", eErr, sErr, true);
  EXPECT_EQ(server.Requests(),
            (std::vector<std::string>{"GET /API/sync/index", "GET /api/sync/directories/x%20y?recursive=true&a=%41"}));

  // Free space: asked once (with the kept token), then from the quota cache.
  server.ClearLog();
  int64_t nAvail = 0, nFree = 0, nTotal = 0;
  ASSERT_TRUE(fs.GetFreeDiskSpace(u"", nAvail, nFree, nTotal, eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(nFree, 1610612736);
  EXPECT_EQ(nTotal, 2147483648);
  ASSERT_TRUE(fs.GetFreeDiskSpace(u"", nAvail, nFree, nTotal, eErr, sErr));
  // Two calls and one request: the second answer came from the quota cache.
  EXPECT_EQ(server.Log(), (std::vector<std::string>{"GET /api/profile/quota|noevents=0|ius=-|type=-"}));
  // Without this the cached reading would answer and the changed reply would never be asked for.
  g_OrvaneFileList.InvalidateQuotaCache();
  server.Control("{\"quota\": {\"storage_remaining\": 1.5, \"storage_quota\": 2}}");
  // The remaining space is expected as a string, and here it is a number. The refused reply isn't
  // cached either, as the next call asks the service again.
  EXPECT_FALSE(fs.GetFreeDiskSpace(u"", nAvail, nFree, nTotal, eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "Unexpected quota response format");
  server.Control("{\"quota\": {\"storage_remaining\": \"-3\", \"storage_quota\": 2}}");
  ASSERT_TRUE(fs.GetFreeDiskSpace(u"", nAvail, nFree, nTotal, eErr, sErr));
  EXPECT_EQ(nFree, 0) << "more used than the quota leaves nothing free";
}

// Secrets go nowhere but to the service, and a password grant's token is asked for once.
TEST_F(OrvaneTest, TokensAreKeptRenewedAfterRefusalAndNeverTraced) {
  // Collects the trace lines in the string passed as the context pointer. That string is local to
  // the test, so the sink is taken off before the checks.
  struct Sink {
    static void Add(void* p, const char16_t* line) { static_cast<std::string*>(p)->append(Narrow(line)); }
  };
  std::string trace;
  VelSetTraceSink(&Sink::Add, &trace);
  ForgetCache();
  // Tokens are kept per account across connections and tests. Without this the first request would
  // use an earlier token and the expected grant would be missing.
  OrvaneForgetTokens();
  server.ClearLog();
  OrvaneFS loader, worker;
  ASSERT_TRUE(loader.ConnectAndLoadCache(Conn(server, kUser, kPassword), nullptr, eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(worker.ConnectFS(Conn(server, kUser, kPassword), nullptr, eErr, sErr));
  ASSERT_TRUE(worker.MakeFolder(u"/one", eErr, sErr));
  ASSERT_TRUE(worker.MakeFolder(u"/two", eErr, sErr));
  server.Control("{\"expire_tokens\": 1}");
  ASSERT_TRUE(worker.MakeFolder(u"/three", eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(worker.MakeFolder(u"/four", eErr, sErr));
  OrvaneFS wrong;
  // Connecting succeeds even with a wrong password, because the cache is already loaded and no
  // token is needed yet. The first real request brings the refusal.
  ASSERT_TRUE(wrong.ConnectFS(Conn(server, kUser, "wrong"), nullptr, eErr, sErr));
  EXPECT_FALSE(wrong.MakeFolder(u"/five", eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "wrong user name or password");
  OrvaneFS plain;
  ASSERT_TRUE(plain.ConnectFS(Conn(server, kPlainToken, ""), nullptr, eErr, sErr));
  ASSERT_TRUE(plain.MakeFolder(u"/six", eErr, sErr));
  VelSetTraceSink(nullptr, nullptr);

  // Tokens named by their order of appearance.
  std::vector<std::string> seen, tokens;
  for (const auto& l : server.Log(true)) {
    std::string last = l.substr(l.rfind('|') + 1);
    // Tokens granted by the server begin with "tok" and differ between runs, so they become T1, T2
    // and so on in the order they appear. The plain token doesn't begin like that and stays
    // readable in the list.
    if (last.rfind("auth=tok", 0) == 0) {
      const std::string tok = last.substr(5);
      if (std::find(tokens.begin(), tokens.end(), tok) == tokens.end()) tokens.push_back(tok);
      last = "auth=T" + std::to_string(std::find(tokens.begin(), tokens.end(), tok) - tokens.begin() + 1);
    }
    seen.push_back(l.substr(0, l.find(' ')) + " " + last);
  }
  // MakeFolder for /three accounts for three of these lines: the try with the expired T1, the new
  // grant, and the repeat with T2. The folder after it uses T2 without asking again.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "POST scope=openid,sky_vault",
                      "GET auth=T1",  // the loader
                      "POST auth=T1",
                      "POST auth=T1",  // the worker keeps the account's token
                      "POST auth=T1",
                      "POST scope=openid,sky_vault",
                      "POST auth=T2",  // refused once, renewed
                      "POST auth=T2",
                      "POST scope=openid,sky_vault",  // a wrong password: no request to the service
                      std::string("POST auth=") + kPlainToken,
                  }));
  // Fatal on purpose, because the loop below reads tokens[0] and tokens[1].
  ASSERT_EQ(tokens.size(), 2u);
  // "pa%20ss" is the start of the password as it looks when escaped for a request; a trace of the
  // escaped form would give it away just as well.
  for (const std::string& secret : {std::string(kPassword), std::string("pa%20ss"), std::string(kClientSecret),
                                    std::string(kPlainToken), tokens[0], tokens[1]})
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  TsConnectInfo conn = Conn(server, kPlainToken, "");
  EXPECT_EQ(Narrow(conn.Dump()).find(kPlainToken), std::string::npos) << "a cloud user id is a token";
}

TEST_F(OrvaneTest, ConnectionsWaitForTheLoaderAndFailWithItsReason) {
  ForgetCache();
  CVelString sBegin;
  // Plays the part of a loader by hand, so the test decides when the loading ends and with which
  // error.
  ASSERT_TRUE(g_OrvaneFileList.BeginLoading(sBegin));
  std::atomic<bool> bDone{false};
  bool bOk = true;
  VelTErr eWait;
  CVelString sWait;
  std::thread waiter([&] {
    OrvaneFS other;
    bOk = other.ConnectFS(Conn(server, kUser, kPassword), nullptr, eWait, sWait);
    bDone = true;
  });
  // Holds whether the thread is already waiting or has not yet started; it fails when the
  // connection returns without waiting.
  EXPECT_FALSE(bDone.load());
  g_OrvaneFileList.EndLoading(3, u"Initial listing request failed: no route");
  // bOk, eWait and sWait are plain variables written by the thread, so they are read only after
  // the join.
  waiter.join();
  EXPECT_FALSE(bOk);
  EXPECT_EQ(static_cast<int>(eWait), 3);
  EXPECT_EQ(Narrow(sWait), "Cache is empty: Initial listing request failed: no route");

  // A stop request ends the wait.
  ASSERT_TRUE(g_OrvaneFileList.BeginLoading(sBegin));
  RecordingProgress stopper;
  // Requested before the connection starts, so the wait has to notice a stop that is already
  // pending.
  stopper.RequestStop(u"stopped by the user");
  OrvaneFS other;
  EXPECT_FALSE(other.ConnectFS(Conn(server, kUser, kPassword), &stopper, eWait, sWait));
  EXPECT_EQ(static_cast<int>(eWait), VelTErr_Stopped);
  // Ends the loading begun by hand, or the connections in the following parts would wait for it.
  g_OrvaneFileList.EndLoading(VelTErr_None, CVelString());

  // A loading connection that goes without loading releases the others too.
  {
    OrvaneFS idle;
    // The mark makes ConnectFS begin the loading without fetching anything. When this connection
    // goes away without a listing, its Disconnect has to end the loading, or the others would wait
    // for a loader that no longer exists.
    idle.m_bLoadingConnection = true;
    ASSERT_TRUE(idle.ConnectFS(Conn(server, kUser, kPassword), nullptr, eWait, sWait)) << Narrow(sWait);
    EXPECT_TRUE(g_OrvaneFileList.IsLoading());
    idle.Disconnect();
    EXPECT_FALSE(g_OrvaneFileList.IsLoading());
  }

  // A loader whose listing fails leaves the flag cleared and its reason behind.
  server.Control("{\"answer\": [500, \"down\", \"text/plain\"]}");
  OrvaneFS loader;
  EXPECT_FALSE(loader.ConnectAndLoadCache(Conn(server, kUser, kPassword), nullptr, eWait, sWait));
  EXPECT_FALSE(g_OrvaneFileList.IsLoading());
  // The loading is over, so this connection doesn't wait. It fails at once with the reason the
  // loader left.
  EXPECT_TRUE(other.ConnectFS(Conn(server, kUser, kPassword), nullptr, eWait, sWait) == false);
  EXPECT_EQ(Narrow(sWait).rfind("Cache is empty: Initial listing request failed: ", 0), 0u) << Narrow(sWait);

  // Refusals of the URL.
  for (const char* url : {"/path", ""}) {
    // The pass with a path keeps a valid user, and the pass with an empty url has an empty user
    // instead, so each pass has one fault.
    TsConnectInfo conn = Conn(server, url[0] ? kUser : "", kPassword);
    conn.m_sUrl = Wide(server.Url() + url);
    // The failed loader left the cache empty. It is filled again so that the refusal comes from
    // the URL or the user and not from the empty cache.
    ASSERT_TRUE(LoadAndConnect(server, fs, kUser, kPassword, nullptr, eErr, sErr));
    OrvaneFS bad;
    EXPECT_FALSE(bad.ConnectFS(conn, nullptr, eWait, sWait));
    EXPECT_EQ(Narrow(sWait),
              url[0] ? "The cloud folder is the account's root; the URL must have no path" : "Empty UserID");
  }
  EXPECT_EQ(Narrow(fs.m_sServer), "vesk://localhost:" + std::to_string(server.port));
}

TEST_F(OrvaneTest, UnusableNamesFromTheServiceAreNotListed) {
  ASSERT_TRUE(fs.MakeFolder(u"/d", eErr, sErr));
  ASSERT_TRUE(Put("/d/inner", "x"));
  ASSERT_TRUE(Put("/ok", "x"));
  const std::string d = Id("/d");
  for (const char* name : {"..", ".", "a/b", ""}) {
    SCOPED_TRACE(name);
    // Renames the folder on the service alone, by its id, so the bad name is met when the account
    // is loaded again.
    server.Control("{\"rename_server\": [\"" + d + "\", \"" + name + "\"]}");
    OrvaneFS other;
    ASSERT_TRUE(LoadAndConnect(server, other, kUser, kPassword, nullptr, eErr, sErr)) << Narrow(sErr);
    CVelList<TsFileInfo> list;
    ASSERT_TRUE(other.ListDir(u"", list, eErr, sErr));
    std::vector<std::string> names;
    for (VelPosition pos = list.GetHeadPosition(); pos;) names.push_back(Narrow(list.GetNext(pos).m_sName));
    EXPECT_EQ(names, (std::vector<std::string>{"ok", "_tsdata_"}));
    // A dropped folder takes its content along: /d/inner has a usable name but no parent to hang
    // on, so three of the five items remain.
    EXPECT_EQ(g_OrvaneFileList.GetCount(), 3) << "root, state collection, ok";
  }
}

// A reply of the token endpoint that gives no token fails the call, and the request it
// was for never reaches the service.
TEST_F(OrvaneTest, TokenRepliesWithoutATokenStopTheRequest) {
  struct Case {
    int status;
    const char* body;
    const char* type;
    int kind;          // 0: the transport's
    const char* text;  // the start of the error text; null: the transport's
  };
  // The first two replies have status 200 but no usable token, and the driver reports them itself
  // with kind 7. For the 400 the service's own error text is passed on. For the 503 any error with
  // a text will do.
  const std::vector<Case> cases = {
      {200, "{not json", "text/plain", 7, "Couldn't parse auth response: "},
      {200, "{\"token_type\": \"bearer\"}", "application/json", 7, "access_token not present in auth response"},
      {400, "{\"error\": \"grant refused\"}", "application/json", 0, "grant refused"},
      {503, "{}", "application/json", 0, nullptr},
  };
  // Connected once for all cases. A connection asks for a token at its first request, so the bad
  // replies are met in MakeFolder.
  OrvaneFS worker;
  ASSERT_TRUE(worker.ConnectFS(Conn(server, kUser, kPassword), nullptr, eErr, sErr)) << Narrow(sErr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A token kept from before would be used without asking, and the prepared reply would never be
    // fetched.
    OrvaneForgetTokens();
    server.ClearLog();
    CVelString sEscaped;
    bool bQuotes = false;
    JSONEscapeStr(Wide(c.body), sEscaped, bQuotes);
    server.Control("{\"token_reply\": [" + std::to_string(c.status) + ", \"" + Narrow(sEscaped) + "\", \"" + c.type +
                   "\"]}");
    eErr = VelTErr_None;
    EXPECT_FALSE(worker.MakeFolder(u"/never", eErr, sErr));
    if (c.kind != 0) {
      EXPECT_EQ(static_cast<int>(eErr), c.kind);
    } else {
      EXPECT_NE(eErr, VelTErr_None);
    }
    if (c.text) {
      EXPECT_EQ(Narrow(sErr).rfind(c.text, 0), 0u) << Narrow(sErr);
    } else {
      EXPECT_FALSE(sErr.IsEmpty());
    }
    // The token request stands alone: no request for the folder was sent, not even one without
    // authorization.
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"POST /tosk/token"}));
  }
  EXPECT_EQ(Info("/never"), "none");
}

// With the multipart setting the item's name, folder and times go in a form around the
// content, and the URI carries no query.
TEST_F(OrvaneTest, MultipartUploadsSendTheFieldsAsAForm) {
  // Starts from the current settings to keep the server's host and port. The change ends with the
  // test, as the next SetUp builds its settings from the defaults.
  OrvaneSettings settings = OrvaneGetSettings();
  settings.bUseMultipartUpload = true;
  OrvaneSetSettings(settings);
  ASSERT_TRUE(fs.MakeFolder(u"/m", eErr, sErr)) << Narrow(sErr);
  server.ClearLog();
  const std::string m = Id("/m");
  struct Row {
    const char* path;
    const char* content;
    bool bCreate;
    const char* dataType;
    const char* fileName;
  };
  // The first two rows share a path, so their order matters: the first creates the file and the
  // second updates it. The third lies in the state folder and gets that folder's own media type.
  const Row rows[] = {
      {"/m/a b&c.png", "pic", true, "image/png", "a%20b%26c.png"},
      {"/m/a b&c.png", "picture", false, "image/png", "a%20b%26c.png"},
      {"/_tsdata_/st", "state", true, "application/vnd.orvane.skyvaultsync", "st"},
  };
  std::vector<std::string> boundaries;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.content);
    server.ClearLog();
    ASSERT_TRUE(Put(r.path, r.content, 1600000000)) << Narrow(sErr);
    const std::vector<std::string> log = server.Log();
    ASSERT_EQ(log.size(), 1u);
    // Read after the upload, because a created file has no id before.
    const std::string id = Id(r.path);
    const std::string line = log[0];
    EXPECT_EQ(line.substr(0, line.find('|')), r.bCreate ? "POST /api/sync/files" : "PUT /api/sync/files/" + id);
    const std::string kType = "type=multipart/form-data; boundary=";
    const size_t iType = line.find(kType);
    ASSERT_NE(iType, std::string::npos) << line;
    // The type is the last field once the authorization is cut, so the rest of the line is the
    // boundary.
    const std::string boundary = line.substr(iType + kType.size());
    EXPECT_EQ(boundary.size(), 30u);
    EXPECT_EQ(boundary.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << boundary;
    boundaries.push_back(boundary);
    const std::string form = ReadFile(server.state() / "multipart.json");
    const std::string name = std::string(r.path).substr(std::string(r.path).rfind('/') + 1);
    // A create sends the name and the folder before the times. An update is already addressed by
    // the id in its URI, so its fields begin with the creation time.
    const std::string fields = r.bCreate ? "{\"fields\": {\"name\": \"" + name + "\", \"directory\": \"" +
                                               (name == "st" ? Id("/_tsdata_") : m) + "\", \"created\": \""
                                         : std::string("{\"fields\": {\"created\": \"");
    EXPECT_EQ(form.substr(0, fields.size()), fields) << form;
    // 1600000000 in ISO form. The closing brace shows that the modification time is the last
    // field.
    EXPECT_NE(form.find("\"modified\": \"2020-09-13T12:26:40+00:00\"}"), std::string::npos) << form;
    // The file name of the content part is escaped, while the name field above holds the same name
    // unescaped.
    EXPECT_NE(form.find(std::string("\"filename\": \"") + r.fileName + "\", \"data_type\": \"" + r.dataType + "\"}"),
              std::string::npos)
        << form;
    EXPECT_EQ(Info(r.path), "file " + std::to_string(strlen(r.content)));
  }
  EXPECT_EQ(ReadFile(server.tree() / "m" / "a b&c.png"), "picture");
  // The boundary is made anew for each upload.
  EXPECT_NE(boundaries[0], boundaries[1]);
  CTime tMod;
  ASSERT_TRUE(TsGetFileModTime(Wide((server.tree() / "m" / "a b&c.png").string()), tMod, eErr, sErr));
  EXPECT_EQ(tMod.GetTime(), 1600000000) << "the service read the modification time from the form";
}

// With the index listing off the account comes from "sync/directories": whole subtrees,
// or one level per request with each sub-collection fetched by its id.
TEST_F(OrvaneTest, AccountListedByDirectoriesWholeOrLevelByLevel) {
  ASSERT_TRUE(fs.MakeFolder(u"/d", eErr, sErr));
  ASSERT_TRUE(fs.MakeFolder(u"/d/e", eErr, sErr));
  ASSERT_TRUE(Put("/d/e/f.txt", "deep"));
  ASSERT_TRUE(Put("/g.txt", "top"));
  ASSERT_TRUE(Put("/_tsdata_/st", "state"));
  // The ids are noted while the cache is full, to show later that both ways of listing rebuild the
  // same account.
  const std::string d = Id("/d"), e = Id("/d/e"), f = Id("/d/e/f.txt"), g = Id("/g.txt"), st = Id("/_tsdata_/st"),
                    ts = Id("/_tsdata_");
  for (bool bRecursive : {true, false}) {
    SCOPED_TRACE(bRecursive);
    OrvaneSettings settings = OrvaneGetSettings();
    settings.bUseIndexListing = false;
    settings.bListRecursively = bRecursive;
    OrvaneSetSettings(settings);
    ForgetCache();
    server.ClearLog();
    OrvaneFS loader;
    // The plain token needs no grant, so the log holds the listing requests and nothing else.
    ASSERT_TRUE(loader.ConnectAndLoadCache(Conn(server, kPlainToken, ""), nullptr, eErr, sErr)) << Narrow(sErr);
    // Both ways fetch the state collection last, with a request of its own. Level by level there
    // is one request for the root and one for each of the folders d and e, the deeper one after
    // its parent.
    EXPECT_EQ(server.Requests(),
              bRecursive
                  ? (std::vector<std::string>{"GET /api/sync/directories?recursive=true",
                                              "GET /api/sync/directories/" + ts + "?recursive=true"})
                  : (std::vector<std::string>{"GET /api/sync/directories", "GET /api/sync/directories/" + d,
                                              "GET /api/sync/directories/" + e, "GET /api/sync/directories/" + ts}));
    EXPECT_EQ(Id("/d"), d);
    EXPECT_EQ(Id("/d/e"), e);
    EXPECT_EQ(Id("/d/e/f.txt"), f);
    EXPECT_EQ(Id("/g.txt"), g);
    EXPECT_EQ(Id("/_tsdata_"), ts);
    EXPECT_EQ(Id("/_tsdata_/st"), st);
    EXPECT_EQ(Info("/d/e/f.txt"), "file 4");
    // The root, the state collection, d, e and the three files.
    EXPECT_EQ(g_OrvaneFileList.GetCount(), 7);
  }

  // Faults of the listing leave an empty cache.
  struct Case {
    bool bRecursive;
    const char* body;
    int kind;
    const char* text;
  };
  const std::string kTime = "\"modified\": \"2020-01-01T00:00:00Z\"";
  // The beginning of a listing whose root is sound, left open inside the children; the cases add a
  // faulty child and close it.
  const std::string root = "{\"id\": \"/api/sync/directories/r1\", \"tsdata\": \"/api/sync/directories/" + ts + "\", " +
                           kTime + ", \"children\": [";
  // An id that holds a query could change the request made from it, so such ids are refused, both
  // for the state collection and for a child. Faults found while walking level by level are kind
  // 7, those of the whole listing kind 11.
  const std::vector<std::pair<Case, std::string>> cases = {
      {{true, nullptr, 11, "empty JSON response"}, "[]"},
      {{true, nullptr, 11, "no tsdata property"}, "[{\"id\": \"/api/sync/directories/r1\", " + kTime + "}]"},
      {{true, nullptr, 11, "unexpected tsdata id: x?y"},
       "[{\"id\": \"/api/sync/directories/r1\", \"tsdata\": \"/api/sync/directories/x?y\", " + kTime + "}]"},
      {{false, nullptr, 7, "unexpected child id: sync/directories/x?recursive=true"},
       "[" + root + "{\"id\": \"/api/sync/directories/x?recursive=true\", \"name\": \"c\", " + kTime +
           ", \"type\": \"application/vnd.orvane.halvane.collection\"}]}]"},
      {{false, nullptr, 7, "couldn't read child type"},
       "[" + root + "{\"id\": \"/api/sync/directories/c1\", \"name\": \"c\", " + kTime + "}]}]"},
      {{false, nullptr, 7, "couldn't read child id"}, "[" + root + "{\"name\": \"c\", " + kTime + "}]}]"},
  };
  for (const auto& [c, body] : cases) {
    SCOPED_TRACE(body);
    // The copy still has the index listing switched off by the loop above, so these cases go
    // through "sync/directories" too.
    OrvaneSettings settings = OrvaneGetSettings();
    settings.bListRecursively = c.bRecursive;
    OrvaneSetSettings(settings);
    ForgetCache();
    server.ClearLog();
    CVelString sEscaped;
    bool bQuotes = false;
    JSONEscapeStr(Wide(body), sEscaped, bQuotes);
    server.Control("{\"answer\": [200, \"" + Narrow(sEscaped) + "\", \"application/json\"]}");
    OrvaneFS loader;
    EXPECT_FALSE(loader.ConnectAndLoadCache(Conn(server, kPlainToken, ""), nullptr, eErr, sErr));
    EXPECT_EQ(static_cast<int>(eErr), c.kind);
    EXPECT_EQ(Narrow(sErr), c.text);
    EXPECT_TRUE(g_OrvaneFileList.IsEmpty());
    // The one request is the one that got the faulty answer. No child and no state collection may
    // be asked for after it.
    EXPECT_EQ(server.Requests().size(), 1u) << "nothing is fetched for a refused listing";
  }
}

}  // namespace
}  // namespace ts::test

namespace ts::test {
namespace {

// The long-poll monitor on the loading connection, and a job connection making changes.
class OrvaneMonitorTest : public ::testing::Test {
 protected:
  // The order matters. ConnectFS on the loading connection begins the loading, and StartMonitoring
  // ends it once the cache is filled. If fs connected earlier, it would wait for a loading that
  // this same thread still has to finish.
  void SetUp() override {
    UseTestResolverAndRoots();
    TsSetWaitSecondMs(2);
    ASSERT_TRUE(server.ok) << server.ServerLog();
    server.UseAsService();
    // The server holds a poll for 0.2 seconds, which bounds the tests that expect no notices.
    server.Control("{\"wipe\": 1, \"hold\": 0.2}");
    ForgetCache();
    mon.m_bLoadingConnection = true;
    ASSERT_TRUE(mon.ConnectFS(Conn(server, kUser, kPassword), nullptr, eErr, sErr)) << Narrow(sErr);
    ASSERT_TRUE(mon.StartMonitoring(u"", eErr, sErr)) << Narrow(sErr);
    EXPECT_FALSE(g_OrvaneFileList.IsLoading());
    ASSERT_TRUE(fs.ConnectFS(Conn(server, kUser, kPassword), nullptr, eErr, sErr)) << Narrow(sErr);
  }
  void TearDown() override {
    VelTErr e = VelTErr_None;
    CVelString s;
    // Monitoring ends before the cache is emptied, so the monitor is done with the items by then.
    // Its result isn't checked, because some tests leave the poll in a failed state.
    mon.StopMonitoring(e, s);
    TsSetWaitSecondMs(1000);
    ForgetCache();
  }
  // "Kind path" per notice.
  std::vector<std::string> Changes(bool bExpectOk = true) {
    // Indexed by the kind's number, so the order of the names has to match the values of m_nKind.
    static const char* const kNames[] = {"Created",    "Deleted",        "Modified", "MovedFrom", "MovedTo",
                                         "DeepFolder", "ChangeInFolder", "Metadata", "Unknown",   "Overflow"};
    CVelList<TsFileChange> list;
    list.AddTail(TsFileChange());  // replaced, not appended to
    const bool bOk = mon.GetChangedItems(list, eErr, sErr);
    EXPECT_EQ(bOk, bExpectOk) << Narrow(sErr);
    std::vector<std::string> out;
    // A failed poll gives an empty result, just as a quiet one does. The two are told apart by
    // bExpectOk and the error text.
    if (!bOk) return out;
    for (VelPosition pos = list.GetHeadPosition(); pos;) {
      const TsFileChange& c = list.GetNext(pos);
      out.push_back(std::string(kNames[c.m_nKind]) + (c.m_sPath.IsEmpty() ? "" : " " + Narrow(c.m_sPath)));
    }
    return out;
  }
  bool Put(const std::string& path, const std::string& content) {
    const fsys::path local = scratch.path / "up";
    WriteFile(local, content);
    TsFileToRead ftr(Wide(local.string()));
    return fs.UploadFile(ftr, Wide(path), eErr, sErr);
  }
  std::string Id(const std::string& path) {
    CVelString sId;
    g_OrvaneFileList.GetIdFromPath(Wide(path), sId);
    return Narrow(sId);
  }
  using Strings = std::vector<std::string>;

  static OrvaneServer server;
  OrvaneFS mon, fs;
  TempFolder scratch;
  VelTErr eErr;
  CVelString sErr;
};
OrvaneServer OrvaneMonitorTest::server;

// The service reports these changes to the monitor like those of other clients. They have to be
// recognized by their marks and transactions, otherwise the program would react to its own work.
TEST_F(OrvaneMonitorTest, OwnChangesConsumeTheirMarksAndReportNothing) {
  ASSERT_TRUE(fs.MakeFolder(u"/d", eErr, sErr));
  ASSERT_TRUE(Put("/d/a.txt", "1"));
  ASSERT_TRUE(Put("/d/a.txt", "12"));
  ASSERT_TRUE(fs.MoveFile(u"/d/a.txt", u"/d/b.txt", eErr, sErr));
  ASSERT_TRUE(fs.MakeFolder(u"/e", eErr, sErr));
  ASSERT_TRUE(fs.MoveFolder(u"/d", u"/e/d", eErr, sErr));
  ASSERT_TRUE(Put("/c.txt", "c"));
  ASSERT_TRUE(fs.DeleteFile(u"/c.txt", eErr, sErr));
  // One poll has to use up the notices of all the changes above, including those for the file that
  // was renamed and then moved along with its folder.
  EXPECT_EQ(Changes(), Strings{});
  OrvaneFileInfo item;
  ASSERT_TRUE(g_OrvaneFileList.Lookup(Wide(Id("/e/d/b.txt")), item));
  // A mark left behind would hide a later change made by another client.
  EXPECT_TRUE(item.m_listOwnOps.IsEmpty());
  EXPECT_TRUE(item.m_sOldPath.IsEmpty());
  EXPECT_EQ(Id("/c.txt"), "");
  EXPECT_EQ(g_OrvaneFileList.GetCount(), 5) << "root, state, e, d, b.txt; the deleted file is gone";
}

TEST_F(OrvaneMonitorTest, OtherClientsChangesBecomeNoticesInOrder) {
  ASSERT_TRUE(fs.MakeFolder(u"/f", eErr, sErr));
  ASSERT_TRUE(fs.MakeFolder(u"/f/g", eErr, sErr));
  ASSERT_TRUE(Put("/f/g/deep", "1"));
  ASSERT_TRUE(Put("/f/top", "2"));
  ASSERT_TRUE(fs.MakeFolder(u"/h", eErr, sErr));
  // Uses up the notices of the preparation, so the steps below see just the other client's
  // changes.
  EXPECT_EQ(Changes(), Strings{});
  struct Step {
    const char* what;
    std::string ops;
    Strings notices;
  };
  // The steps build on one another: n.txt becomes m.txt and is deleted later, and /f moves to /h
  // before it goes to the trash. Items leave with their content first and the folder last, and
  // arrive with the folder first, so a receiver never meets a child without its parent.
  const std::vector<Step> steps = {
      {"a new file", "[[\"new\", \"/n.txt\", \"abc\"]]", {"Created /n.txt"}},
      {"a rename", "[[\"rename\", \"/n.txt\", \"m.txt\"]]", {"MovedFrom /n.txt", "MovedTo /m.txt"}},
      {"a content change", "[[\"write\", \"/m.txt\", \"abcdef\"]]", {"Modified /m.txt", "Modified /m.txt"}},
      {"a folder moved",
       "[[\"move\", \"/f\", \"/h\"]]",
       {"MovedFrom /f/g/deep", "MovedFrom /f/g", "MovedFrom /f/top", "MovedFrom /f", "MovedTo /h/f", "MovedTo /h/f/g",
        "MovedTo /h/f/g/deep", "MovedTo /h/f/top"}},
      {"a folder to the trash",
       "[[\"trash\", \"/h/f\"]]",
       {"Deleted /h/f/g/deep", "Deleted /h/f/g", "Deleted /h/f/top", "Deleted /h/f"}},
      {"two deletions",
       "[[\"delete\", \"/m.txt\"], [\"delete\", \"/h\"]]",
       {"Metadata", "Deleted /m.txt", "Deleted /h"}},
      {"quota", "[[\"quota\", \"0.5\", \"2\"]]", {"Metadata"}},
      {"a rename to a name that cannot be a path: the cache keeps the old one",
       "[[\"new\", \"/k\", \"k\"], [\"rename\", \"/k\", \"a/b\"]]",
       {"Created /k", "MovedFrom /k", "MovedTo /k"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    server.Control("{\"other\": " + s.ops + "}");
    EXPECT_EQ(Changes(), s.notices);
  }
  EXPECT_EQ(Id("/h"), "");
  int64_t nFree = 0, nTotal = 0;
  ASSERT_TRUE(g_OrvaneFileList.GetQuotaCache(nFree, nTotal, false));
  // The step reported 0.5 used of 2, so 1.5 GiB remain: 1610612736 of 2147483648 bytes. The notice
  // alone filled the quota cache.
  EXPECT_EQ(nFree, 1610612736);
  EXPECT_EQ(nTotal, 2147483648);
  // 3 used of 2 would leave a negative rest, which is raised to 0.
  server.Control("{\"other\": [[\"quota\", \"3\", \"2\"]]}");
  EXPECT_EQ(Changes(), Strings{"Metadata"});
  ASSERT_TRUE(g_OrvaneFileList.GetQuotaCache(nFree, nTotal, false));
  EXPECT_EQ(nFree, 0) << "more used than the quota leaves nothing free";
}

TEST_F(OrvaneMonitorTest, RestoredFoldersComeBackWithTheirContent) {
  ASSERT_TRUE(fs.MakeFolder(u"/r", eErr, sErr));
  ASSERT_TRUE(Put("/r/in", "1"));
  // Noted before the trashing, because afterwards no path leads to the folder and the restore
  // needs its id.
  const std::string r = Id("/r");
  EXPECT_EQ(Changes(), Strings{});
  server.Control("{\"other\": [[\"trash\", \"/r\"]]}");
  EXPECT_EQ(Changes(), (Strings{"Deleted /r/in", "Deleted /r"}));
  server.Control("{\"other\": [[\"restore\", \"" + r + "\"]]}");
  // The restored folder is reported as created and its content as moved in. Both are back in the
  // cache, though the notice named the folder alone.
  EXPECT_EQ(Changes(), (Strings{"Created /r", "MovedTo /r/in"}));
  EXPECT_NE(Id("/r/in"), "");
}

TEST_F(OrvaneMonitorTest, NothingIsLostWhenAReplyFailsOrARegistrationIsDropped) {
  // The second event names an item the cache never took (a name that is no path): it
  // fails the reply. What came before arrives, with an Overflow for the rest.
  server.Control(
      "{\"other\": [[\"new\", \"/n1\", \"a\"], [\"new\", \"/.\", \"x\"], [\"write\", \"/.\", \"y\"], "
      "[\"new\", \"/n2\", \"b\"]]}");
  // The call fails, but the work done before the bad event isn't thrown away: it is delivered by
  // the next call.
  EXPECT_EQ(Changes(false), Strings{});
  EXPECT_EQ(Narrow(sErr), "Existing file not found in cache");
  // /n2 has no notice of its own. The Overflow stands for it and tells the caller to look at
  // everything.
  EXPECT_EQ(Changes(), (Strings{"Created /n1", "Overflow"}));
  EXPECT_NE(Id("/n1"), "") << "its cache change stays";

  server.Control("{\"drop_registration\": 1}");
  // Events may have passed while there was no registration, so the loss is reported even though
  // nothing is known to have changed.
  EXPECT_EQ(Changes(), Strings{"Overflow"});
  server.Control("{\"other\": [[\"new\", \"/n3\", \"c\"]]}");
  EXPECT_EQ(Changes(), Strings{"Created /n3"}) << "the renewed registration hears again";

  server.Control("{\"lose_poll\": 1, \"other\": [[\"new\", \"/n4\", \"d\"]]}");
  // The lost reply's events were not confirmed, so the next poll has to ask from the same place
  // again.
  EXPECT_EQ(Changes(false), Strings{});
  EXPECT_EQ(Changes(), Strings{"Created /n4"}) << "the lost reply's events come again";

  // The registration id is escaped in the queries.
  const auto log = server.Log();
  // The last line is the newest poll. The id holds a space and an "&", which unescaped would break
  // the query apart.
  EXPECT_NE(log.back().find("registration_id=reg%20"), std::string::npos) << log.back();
  EXPECT_NE(log.back().find("%26x&last_notification="), std::string::npos) << log.back();
}

TEST_F(OrvaneMonitorTest, AnAbortEndsAHeldPollAtOnce) {
  // Held for longer than the 30 seconds allowed below, so the test can't pass by the poll simply
  // running out.
  server.Control("{\"hold\": 60}");
  std::atomic<bool> bDone{false};
  bool bOk = true;
  std::thread poller([&] {
    CVelList<TsFileChange> list;
    VelTErr e = VelTErr_None;
    CVelString s;
    bOk = mon.GetChangedItems(list, e, s);
    bDone = true;
  });
  const auto start = std::chrono::steady_clock::now();
  while (!bDone) {
    // Repeated until the poll has ended, since a single abort could come before the thread has
    // begun to poll.
    mon.AbortPoll();
    std::this_thread::yield();
  }
  // bOk is a plain variable of the other thread, so it is read after the join.
  poller.join();
  EXPECT_FALSE(bOk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The server is shared with the other tests, so the long hold is taken back.
  server.Control("{\"hold\": 0.2}");
}

}  // namespace
}  // namespace ts::test
