/*
 * Checks the parts of the file-system library that drivers have in common: finding a driver by
 * URL, reading connection records, joining paths to a root, and the folder helpers. Most tests
 * drive real local folders that are removed at the end, while the URL and parameter tests use a
 * network driver whose transfer calls just fail, so no server is contacted. The library's setup
 * and the dummy progress object are state shared by the whole process: the first test sets the
 * profile folder for good, and the last one has to clear the stop it requests.
 */
#include <gtest/gtest.h>

#include "PeerStub.h"
#include "engine/fs/CbJobProgress.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/TsFsFolderOps.h"
#include "engine/fs/TsInetFileSys.h"
#include "engine/io/IoTestUtil.h"

namespace ts::test {
namespace {

TEST(FileSysLib, InitialisesOnceAndFindsDriversByUrl) {
  // Being static, the folder is removed at process exit, not at the end of this test, so the path
  // the library holds on to stays valid for whatever runs later.
  static TempFolder profile;  // the library keeps its first folder for the process
  CVelString sErr;
  ASSERT_TRUE(TsFileSysLibInit(Wide(profile.path.string()), sErr)) << Narrow(sErr);
  TempFolder other;
  // A second call with another folder reports success but changes nothing; callers cannot take
  // true to mean that their folder is in use.
  ASSERT_TRUE(TsFileSysLibInit(Wide(other.path.string()), sErr));
  EXPECT_FALSE(TsGetProfileFolder() == Wide(other.path.string()));
  EXPECT_TRUE(fsys::is_directory(Narrow(TsGetCookieFolder())));
  ASSERT_GE(TsGetFileSysCount(), 1);
  EXPECT_EQ(Narrow(TsGetFileSys(0)->GetText(kTsTextUrlPrefix)), "file://");
  EXPECT_NE(TsFindFileSysForUrl(u"file:///x"), nullptr);
  EXPECT_EQ(TsFindFileSysForUrl(u"FILE:///x"), nullptr);  // the prefix test counts case
  EXPECT_EQ(TsCreateFileSysForUrl(u"ftp://x"), nullptr);
  // Creating gives a separate instance that is not yet connected, unlike the lookup, which returns
  // a driver the library keeps.
  auto fs = TsCreateFileSysForUrl(u"file:///x");
  ASSERT_NE(fs, nullptr);
  EXPECT_FALSE(fs->IsConnected());
  EXPECT_EQ(Narrow(TsGetLinkFileExt(fs.get())), ".tsl");
  EXPECT_EQ(Narrow(TsGetTempFileSuffix(fs.get())), "._tstmp");
  EXPECT_FALSE(TsFindOption(u"DisableS3").IsSet());
  for (const char16_t* url : {u"s3://host/bucket", u"s3s://host/bucket"}) {
    TsFileSys* s3 = TsFindFileSysForUrl(url);
    ASSERT_NE(s3, nullptr);
    EXPECT_EQ(Narrow(s3->GetText(kTsTextUrlPrefix)), "s3://");
  }
  // The cloud drive comes last, after the peer and S3 drivers.
  TsFileSys* cloud = TsFindFileSysForUrl(u"vesk://host");
  ASSERT_NE(cloud, nullptr);
  EXPECT_EQ(Narrow(cloud->GetText(kTsTextDisplayName)), "Orvane Cloud");
  EXPECT_EQ(cloud, TsGetFileSys(TsGetFileSysCount() - 1));
  EXPECT_EQ(Narrow(cloud->GetSchemeName()), "vesk://");
}

TEST(FileSysLib, LocalFileSystemOnTheFolderOfAFile) {
  TempFolder dir;
  WriteFile(dir.path / "state.tix", "12345");
  std::unique_ptr<TsFileSys> fs;
  CVelString sRel, sErr;
  VelTErr eErr;
  // The path is split at its last slash: the parent folder becomes the root and "/state.tix" the
  // path within it, which is what later calls on this file system must be given.
  ASSERT_TRUE(TsConnectLocalFS(Wide((dir.path / "state.tix").string()), fs, sRel, nullptr, eErr, sErr));
  EXPECT_EQ(Narrow(sRel), "/state.tix");
  EXPECT_EQ(Narrow(fs->m_sRootDir), dir.path.string());
  EXPECT_EQ(fs->GetFileSize(sRel), 5);

  TsFileInfo info;
  // A name set beforehand shows that the check fills in the size and leaves the caller's name
  // alone.
  info.m_sName = u"kept";
  ASSERT_TRUE(TsCheckStateFilePath(Wide((dir.path / "state.tix").string()), info, eErr, sErr));
  EXPECT_EQ(info.m_n64Size, 5);
  EXPECT_EQ(Narrow(info.m_sName), "kept");
  EXPECT_FALSE(TsCheckStateFilePath(Wide(dir.path.string()), info, eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "state file cannot be a folder: " + dir.path.string());
  EXPECT_FALSE(TsCheckStateFilePath(Wide((dir.path / "absent").string()), info, eErr, sErr));
}

TEST(FileInfo, CopiesClearsAndComparisons) {
  TsFileInfo a;
  a.m_sName = u"n";
  a.m_dwAttr = VelAttr_Normal;
  a.m_bCopyFlag = false;
  a.m_sExtra = u"x";
  a.m_sDisplayName = u"shown";
  // Copy construction and assignment differ on purpose here: the constructor sets the copy flag
  // back to true and drops m_sExtra, while assignment carries both over. Swapping one form for the
  // other changes what a list entry holds.
  TsFileInfo copied(a);
  EXPECT_TRUE(copied.m_bCopyFlag);
  EXPECT_TRUE(copied.m_sExtra.IsEmpty());
  TsFileInfo assigned;
  assigned = a;
  EXPECT_FALSE(assigned.m_bCopyFlag);
  EXPECT_EQ(Narrow(assigned.m_sExtra), "x");
  a.Clear();
  EXPECT_EQ(Narrow(a.m_sDisplayName), "shown");
  EXPECT_EQ(a.m_dwAttr, VelAttr_Invalid);
  EXPECT_FALSE(a.IsFolder());
  // The invalid mark outranks the directory bit, so an entry whose attributes were never read does
  // not pass for a folder.
  a.m_dwAttr = VelAttr_Invalid | VelAttr_Directory;
  EXPECT_FALSE(a.IsFolder());
  uint8_t zero[16] = {};
  EXPECT_TRUE(TsIsZeroDigest(zero));
  EXPECT_EQ(std::string(TsDigestToText(zero).GetString()), "()");
}

// A network driver for the parameter extraction: plain "s3" port 80, secure "s3s" 443.
class TestInetFs : public TsInetFileSys {
 public:
  std::unique_ptr<TsFileSys> NewInstance() override { return std::make_unique<TestInetFs>(); }
  bool GetBool(int nProp) override { return nProp == kTsPropHasSecure; }
  CVelString GetText(int nProp) override { return nProp == kTsTextUrlPrefix ? u"s3://" : u"Test"; }
  // The operations from here on fail without filling in an error. MoveFile is left out, so that
  // the base class's own answer can be tested below.
  bool ConnectFS(const TsConnectInfo&, ICopyProgress*, VelTErr&, CVelString&) override { return false; }
  bool ListDir(const CVelString&, CVelList<TsFileInfo>&, VelTErr&, CVelString&) override { return false; }
  bool GetInfo(const CVelString&, TsFileInfo&, bool&, VelTErr&, CVelString&) override { return false; }
  bool DeleteFile(const CVelString&, VelTErr&, CVelString&) override { return false; }
  bool DownloadFile(const CVelString&, const CVelString&, int64_t&, VelTErr&, CVelString&) override { return false; }
  bool UploadFile(TsFileToRead&, const CVelString&, VelTErr&, CVelString&) override { return false; }
  // Depends on m_bSSL, so the answer is meaningful once the connection parameters have been
  // extracted.
  int GetDefaultPort() override { return m_params.m_bSSL ? 443 : 80; }
};

TEST(InetFileSys, ConnectionParametersFromTheRecord) {
  struct Case {
    const char16_t* url;
    const char* secure;  // the secure scheme given
    bool ok;
    const char* text;  // error, or the parameters' URL
    bool ssl;
    int port;
  };
  // Port 8080 is not the default for s3 and stays in the URL; 443 is the default for s3s and is
  // dropped from it, though the port field still holds 443. Without a port in the URL the scheme's
  // default is filled in. The last two rows fail on the scheme and on the empty host.
  for (const Case& c : {Case{u"s3://host:8080/b/", "s3s", true, "s3://host:8080/b/", false, 8080},
                        Case{u"s3s://host:443/b", "s3s", true, "s3s://host/b", true, 443},
                        Case{u"s3s://host", "s3s", true, "s3s://host", true, 443},
                        Case{u"http://host/b", "s3s", false, "URL must have s3:// or s3s:// prefix", false, 0},
                        Case{u"s3:///b", "s3s", false, "Host Name cannot be empty", false, 0}}) {
    TestInetFs fs;
    TsConnectInfo conn;
    conn.m_sUrl = c.url;
    CVelString sPath, sErr;
    ASSERT_EQ(TsExtractUseridPasswordFromUrl(&fs, conn, "s3", 80, c.secure, 443, false, sPath, sErr), c.ok)
        << Narrow(c.url) << ": " << Narrow(sErr);
    // Refused rows have just their message compared; their ssl and port values are fillers.
    if (!c.ok) {
      EXPECT_EQ(Narrow(sErr), c.text);
      continue;
    }
    EXPECT_EQ(Narrow(fs.m_params.m_sUrl), c.text);
    EXPECT_EQ(fs.m_params.m_bSSL, c.ssl);
    EXPECT_EQ(fs.m_params.m_nHostPort, c.port);
    EXPECT_EQ(fs.m_params.m_bHttpProxy, !c.ssl);
  }
  // Credentials in the URL win and never reach the parameters' URL.
  TestInetFs fs;
  TsConnectInfo conn;
  conn.m_sUrl = u"s3://anna:pw@host/b/";
  conn.m_sUserID = u"record-user";
  CVelString sPath, sErr;
  ASSERT_TRUE(conn.SetPwd(u"record-pw", sErr));
  ASSERT_TRUE(TsExtractUseridPasswordFromUrl(&fs, conn, "s3", 80, "s3s", 443, false, sPath, sErr));
  EXPECT_EQ(Narrow(fs.m_params.m_sUserID), "anna");
  EXPECT_EQ(Narrow(fs.m_params.m_sPassword), "pw");
  EXPECT_EQ(Narrow(fs.m_params.m_sUrl).find("pw"), std::string::npos);
  // The path handed back loses its trailing slash, whereas the parameters' URL keeps it, as the
  // first row of the table above shows.
  EXPECT_EQ(Narrow(sPath), "/b");
  // The same objects are used again, so this also shows that "anna" and "pw" do not linger: a URL
  // without credentials falls back to those of the record.
  conn.m_sUrl = u"s3://host/b";
  ASSERT_TRUE(TsExtractUseridPasswordFromUrl(&fs, conn, "s3", 80, "s3s", 443, false, sPath, sErr));
  EXPECT_EQ(Narrow(fs.m_params.m_sUserID), "record-user");
  EXPECT_EQ(Narrow(fs.m_params.m_sPassword), "record-pw");
  conn.m_sUrl = u"vesk://host/b";
  EXPECT_FALSE(TsExtractUseridPasswordFromUrl(&fs, conn, "", 0, "s3s", 443, false, sPath, sErr));
  EXPECT_EQ(Narrow(sErr), "URL must have :// or s3s:// prefix");
}

TEST(FileSysBase, UrlsAndRoots) {
  TestInetFs fs;
  CVelString sServer, sPath, sErr;
  // With nothing after the host the whole URL is the server part and the path is empty. BreakURL
  // takes the scheme in capitals and returns it as written, while IsMyUrl below counts case.
  ASSERT_TRUE(fs.BreakURL(u"S3S://host", sServer, sPath, sErr));
  EXPECT_EQ(Narrow(sServer), "S3S://host");
  EXPECT_TRUE(sPath.IsEmpty());
  EXPECT_FALSE(fs.IsMyUrl(u"S3://host"));
  EXPECT_TRUE(fs.IsMyUrl(u"s3s://host"));
  EXPECT_FALSE(fs.BreakURL(u"ftp://x", sServer, sPath, sErr));
  EXPECT_EQ(Narrow(sErr), "not Test URL");
  VelTErr eErr;
  EXPECT_FALSE(fs.MoveFile(u"/a", u"/b", eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "MoveFile not implemented");
  EXPECT_EQ(eErr, VelTErr_General);
  EXPECT_FALSE(fs.SetRootDir(u"rel", eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "Wrong path in SetRootDir: rel");
  // A root must start with a slash and is stored without a trailing one, so that joining is plain:
  // "/a" and "/x/" give "/a/x".
  ASSERT_TRUE(fs.SetRootDir(u"/a/", eErr, sErr));
  EXPECT_EQ(Narrow(fs.m_sRootDir), "/a");
  EXPECT_EQ(Narrow(fs.GetServerPath(u"/x/")), "/a/x");
  // Windows of whole 32 KiB blocks, so that no block is listed twice.
  for (auto [nSet, nGot] :
       {std::pair{262144, 262144}, std::pair{100000, 98304}, std::pair{1000, 32768}, std::pair{-5, 32768}}) {
    // Sizes are rounded down to a multiple of 32768, with one block as the least: 100000 holds
    // three blocks, 98304, while 1000 and -5 hold none and are raised to 32768.
    fs.m_conn.m_nChunkSize = nSet;
    EXPECT_EQ(fs.GetChunkSize(), nGot) << nSet;
  }
}

// --- folder operations ------------------------------------------------------------------

// A local file system without its own folder move, for the emulated one.
class NoFolderMoveFs : public TestFs {
 public:
  NoFolderMoveFs() : TestFs(true, true, false, kTsRouteLocal) {}
  // Denying this one property makes TsFsMoveFolder do the work itself; everything else stays as in
  // TestFs.
  bool GetBool(int nProp) override { return nProp == kTsPropMoveFolder ? false : TestFs::GetBool(nProp); }
};

TEST(FolderOps, EmulatedMoveGoesChildByChildAndKeepsTimes) {
  TempFolder dir;
  fsys::create_directories(dir.path / "src" / "inner");
  WriteFile(dir.path / "src" / "f", "f");
  WriteFile(dir.path / "src" / "inner" / "g", "g");
  // The link points to a sibling by a relative name, so it must be moved as a link, not followed
  // and turned into a second folder.
  fsys::create_symlink("inner", dir.path / "src" / "link");
  NoFolderMoveFs fs;
  ASSERT_TRUE(fs.Connect(dir.path));
  RecordingProgress progress;
  fs.SetProgress(&progress);
  VelTErr eErr;
  CVelString sErr;
  // A time far in the past, so that a file written anew during the move would show up by its
  // current time.
  ASSERT_TRUE(fs.SetFileModTime(u"/src/f", 1400000000, 0, eErr, sErr));
  ASSERT_TRUE(TsFsMoveFolder(&fs, u"/src", u"/dst", eErr, sErr)) << Narrow(sErr);
  EXPECT_FALSE(fsys::exists(dir.path / "src"));
  EXPECT_EQ(ReadFile(dir.path / "dst" / "inner" / "g"), "g");
  EXPECT_TRUE(fsys::is_symlink(dir.path / "dst" / "link"));
  int64_t tMod = 0, tCre = 0;
  ASSERT_TRUE(fs.GetFileModTime(u"/dst/f", tMod, tCre, eErr, sErr));
  EXPECT_EQ(tMod, 1400000000);
  ASSERT_FALSE(progress.lines.empty());
  // The order matters: the destination exists before the first child moves, and the source goes
  // last, once it is empty.
  EXPECT_EQ(progress.lines.front(), "2 MoveFolder created folder " + (dir.path / "dst").string());
  EXPECT_EQ(progress.lines.back(), "2 MoveFolder deleted folder " + (dir.path / "src").string());

  // "/dst" is still there from the first move, and the error names the creating step, which comes
  // before the children are touched.
  EXPECT_FALSE(TsFsMoveFolder(&fs, u"/absent", u"/dst", eErr, sErr));
  EXPECT_EQ(Narrow(sErr).rfind("MoveFolder creating folder: ", 0), 0u);
}

TEST(FolderOps, PathCreation) {
  TempFolder dir;
  auto fs = ConnectLocal(dir.path);
  VelTErr eErr;
  CVelString sErr;
  for (const char16_t* bad : {u"rel/x", u"/"}) {
    EXPECT_FALSE(TsCreateFolderPathInFS(fs.get(), bad, false, eErr, sErr));
    EXPECT_EQ(Narrow(sErr), "not absolute path specified");
  }
  // "/a" exists beforehand, so the call must accept parents that are already there and make just
  // "b" and "c".
  fsys::create_directory(dir.path / "a");
  ASSERT_TRUE(TsCreateFolderPathInFS(fs.get(), u"/a/b/c", false, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(fsys::is_directory(dir.path / "a" / "b" / "c"));
  WriteFile(dir.path / "x", "in the way");
  EXPECT_FALSE(TsCreateFolderPathInFS(fs.get(), u"/x/y", false, eErr, sErr));
  // A prefix test: the text after the last colon comes from the failed call and is left open.
  EXPECT_EQ(Narrow(sErr).rfind("Cannot create folder because its place is taken by a file with the same name: " +
                                   (dir.path / "x").string() + ": ",
                               0),
            0u)
      << Narrow(sErr);
  // With the flag set the file in the way is replaced by a folder and its content is lost, so
  // callers should pass true just where that is acceptable.
  ASSERT_TRUE(TsCreateFolderPathInFS(fs.get(), u"/x/y", true, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(fsys::is_directory(dir.path / "x" / "y"));
}

TEST(FolderOps, RecursiveDeleteNeverEntersLinksAndReportsWhatStays) {
  TempFolder dir, outside;
  WriteFile(outside.path / "keep", "k");
  fsys::create_directories(dir.path / "t" / "sub");
  WriteFile(dir.path / "t" / "f", "f");
  WriteFile(dir.path / "t" / "sub" / "g", "g");
  fsys::create_symlink(outside.path, dir.path / "t" / "out");
  auto fs = ConnectLocal(dir.path);
  RecordingProgress progress;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(TsRecursiveFolderDeleteFS(fs.get(), u"/t", &progress, eErr, sErr)) << Narrow(sErr);
  EXPECT_FALSE(fsys::exists(dir.path / "t"));
  EXPECT_EQ(ReadFile(outside.path / "keep"), "k");
  // The top folder is reported last, since a folder can go only after its children.
  EXPECT_EQ(progress.lines.back(), "2 Deleted folder: file://" + (dir.path / "t").string());
  WriteFile(dir.path / "lone", "x");
  // A plain file is deleted too, and an absent path counts as success: what the caller gets is
  // that nothing is left at the path. A null file system is an error.
  EXPECT_TRUE(TsRecursiveFolderDeleteFS(fs.get(), u"/lone", nullptr, eErr, sErr));
  EXPECT_FALSE(fsys::exists(dir.path / "lone"));
  EXPECT_TRUE(TsRecursiveFolderDeleteFS(fs.get(), u"/absent", nullptr, eErr, sErr));
  EXPECT_FALSE(TsRecursiveFolderDeleteFS(nullptr, u"/x", nullptr, eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "no file system");

  // What cannot be deleted is reported and left; the call still succeeds.
  fsys::create_directories(dir.path / "u" / "locked");
  WriteFile(dir.path / "u" / "locked" / "f", "f");
  // Run as an ordinary user because root is not held back by permission bits. Mode 0500 lets
  // "locked" be listed but not changed, so "f" stays, and with it the folder. The result tells
  // what went wrong: 1 when the call failed, 2 when a log line is missing. The mode is put back at
  // the end so that the folder can be cleaned up.
  int rc = RunAsOrdinaryUser(dir.path, [&]() -> int {
    ::chmod((dir.path / "u" / "locked").c_str(), 0500);
    auto local = ConnectLocal(dir.path);
    RecordingProgress p;
    VelTErr e;
    CVelString s;
    if (!TsRecursiveFolderDeleteFS(local.get(), u"/u", &p, e, s)) return 1;
    bool bFile = false, bFolder = false;
    for (const auto& l : p.lines) {
      bFile |= l.rfind("2 Cannot delete file: ", 0) == 0;
      bFolder |= l.rfind("2 Cannot delete folder: ", 0) == 0;
    }
    ::chmod((dir.path / "u" / "locked").c_str(), 0700);
    return bFile && bFolder ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}

TEST(DummyProgress, GoesOnButSeesARequestedStop) {
  CbDummyJobProgress& dummy = TsGetDummyJobProgress();
  VelTErr eErr;
  CVelString sErr;
  EXPECT_TRUE(dummy.cbCopyProgress(false, 123, eErr, sErr));
  EXPECT_TRUE(dummy.cbContinue());
  dummy.RequestStop(u"test");
  // The copy callback keeps returning true with a stop pending; code that runs on the dummy learns
  // of the stop through cbContinue.
  EXPECT_TRUE(dummy.cbCopyProgress(true, -1, eErr, sErr));
  EXPECT_FALSE(dummy.cbContinue());
  // The object is shared by the process, so a stop left set would reach the next code that uses
  // it.
  dummy.ClearStop();
  EXPECT_TRUE(dummy.cbContinue());
  EXPECT_EQ(&dummy, &TsGetDummyJobProgress());
}

}  // namespace
}  // namespace ts::test
