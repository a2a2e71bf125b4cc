// The S3 driver against a real S3-compatible server on loopback, in path style and
// host-based addressing. That server leaves the Date line out of the text it signs for
// header-signed requests, so it cannot check a correct signature: it runs with signature
// checks off (the access key is still checked); S3ParserTest checks the signing on the
// published examples.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FsTestUtil.h"
#include "engine/fs/S3FileSys.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/net/VelNetSettings.h"
#include "support/engine/NetTestServers.h"

namespace ts::test {
namespace {

const char* const kEndpoint = "s3.lumora.test";

// One server per test binary: node starts slowly.
class S3Server {
 public:
  S3Server() {
    const char* src = std::getenv("LUMORA_SOURCE_DIR");
    const std::string bin = std::string(src ? src : ".") + "/.tools/s3server/node_modules/.bin/s3rver";
    port = FreePort();
    fsys::create_directories(m_dir.path / "data");
    ok = m_proc.Start({bin, "-d", (m_dir.path / "data").string(), "-a", "127.0.0.1", "-p", std::to_string(port),
                       "--service-endpoint", "lumora.test", "--no-vhost-buckets", "--allow-mismatched-signatures",
                       "--configure-bucket", "photos", "--configure-bucket", "other"},
                      m_dir.path / "log") &&
         WaitForPort(port);
  }
  std::string Log() const { return ReadFile(m_dir.path / "log"); }
  int port = 0;
  bool ok = false;

 private:
  TempFolder m_dir;
  ChildProcess m_proc;
};

S3Server& Server() {
  static S3Server* server = new S3Server();
  return *server;
}

void PointNamesAtLoopback() {
  VelNetSettings settings = VelGetNetSettings();
  for (const char* name : {"s3.lumora.test", "photos.s3.lumora.test", "other.s3.lumora.test", "eu.s3.lumora.test",
                           "photos.eu.s3.lumora.test", "elsewhere.test", "photos.elsewhere.test", "x.s3.lumora.test"})
    settings.m_resolverOverrides[name] = "127.0.0.1";
  settings.m_nRetryWaitSec = 0;
  VelSetNetSettings(settings);
  TsSetS3Endpoint(kEndpoint, ".lumora.test");
}

class S3Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server().ok) << Server().Log();
    PointNamesAtLoopback();
  }

  // s3://key:S3RVER@host:port/path
  bool Connect(S3FileSysVelSock& fs, const std::string& path, const std::string& key = "S3RVER",
               const std::string& host = kEndpoint, CVelString* pErr = nullptr) {
    TsConnectInfo conn;
    conn.m_sUrl = Wide("s3://" + key + ":S3RVER@" + host + ":" + std::to_string(Server().port) + path);
    conn.m_bHostBasedAddr = GetParam();
    CVelString sWhy;
    bool bOk = fs.ConnectFS(conn, &progress, eErr, sWhy);
    if (pErr)
      *pErr = sWhy;
    else
      sErr = sWhy;
    return bOk;
  }

  RecordingProgress progress;
  TempFolder local;
  VelTErr eErr;
  CVelString sErr;
};

TEST_P(S3Test, ConnectsProbesAndRefusesAnUnknownKey) {
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, "/photos/nothing-here")) << Narrow(sErr);
  EXPECT_TRUE(fs.IsConnected());
  EXPECT_EQ(Narrow(fs.GetText(kTsTextStatus)), "Amazon S3");

  S3FileSysVelSock wrong;
  CVelString sWhy;
  EXPECT_FALSE(Connect(wrong, "/photos", "NOT-A-KEY", kEndpoint, &sWhy));
  EXPECT_EQ(Narrow(sWhy).rfind("S3 rejects your Access Key ID (UserID) or Secret Access Key (Password): ", 0), 0u)
      << Narrow(sWhy);
  EXPECT_EQ(Narrow(sWhy).find("S3RVER@"), std::string::npos);
}

TEST_P(S3Test, FilesFoldersAndListings) {
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, "/photos")) << Narrow(sErr);
  const std::string folder = GetParam() ? "/hb" : "/ps";
  ASSERT_TRUE(fs.MakeFolder(Wide(folder), eErr, sErr)) << Narrow(sErr);
  // Keys with blanks, "%", "?", "#" and non-ASCII travel escaped and come back whole.
  const std::vector<std::string> names = {"a b.txt", "50%.txt", "why?.txt", "no#1.txt", "caf\xC3\xA9.jpg"};
  for (size_t i = 0; i < names.size(); ++i) {
    WriteFile(local.path / "src", Pattern(100 + i, static_cast<unsigned>(i)));
    TsFileToRead src(Wide((local.path / "src").string()));
    ASSERT_TRUE(fs.UploadFile(src, Wide(folder + "/" + names[i]), eErr, sErr)) << names[i] << ": " << Narrow(sErr);
  }
  CVelList<TsFileInfo> list;
  ASSERT_TRUE(fs.ListDir(Wide(folder), list, eErr, sErr)) << Narrow(sErr);
  std::vector<std::string> listed;
  for (VelPosition pos = list.GetHeadPosition(); pos;) listed.push_back(Narrow(list.GetNext(pos).m_sName));
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  for (size_t i = 0; i < names.size(); ++i) {
    TsFileInfo info;
    bool bNotFound = true;
    ASSERT_TRUE(fs.GetInfo(Wide(folder + "/" + names[i]), info, bNotFound, eErr, sErr)) << Narrow(sErr);
    EXPECT_FALSE(bNotFound);
    EXPECT_EQ(info.m_n64Size, static_cast<int64_t>(100 + i));
    int64_t nSize = info.m_n64Size;
    ASSERT_TRUE(fs.DownloadFile(Wide(folder + "/" + names[i]), Wide((local.path / "dst").string()), nSize, eErr, sErr))
        << Narrow(sErr);
    EXPECT_EQ(ReadFile(local.path / "dst"), Pattern(100 + i, static_cast<unsigned>(i))) << names[i];
  }

  TsFileInfo info;
  bool bNotFound = false;
  ASSERT_TRUE(fs.GetInfo(Wide(folder), info, bNotFound, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(info.IsFolder());
  ASSERT_TRUE(fs.GetInfo(Wide(folder + "/missing"), info, bNotFound, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(bNotFound);

  // A copy in the bucket, a move, a delete.
  ASSERT_TRUE(fs.CopyFileFs(Wide(folder + "/a b.txt"), Wide(folder + "/copy.txt"), eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(fs.MoveFile(Wide(folder + "/copy.txt"), Wide(folder + "/moved.txt"), eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(fs.GetFileSize(Wide(folder + "/moved.txt")), 100);
  EXPECT_EQ(fs.GetFileSize(Wide(folder + "/copy.txt")), -1);
  ASSERT_TRUE(fs.DeleteFile(Wide(folder + "/moved.txt"), eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(fs.GetFileSize(Wide(folder + "/moved.txt")), -1);
  // The content type follows the name's extension after a copy.
  EXPECT_TRUE(fs.AfterFileCopy(Wide(folder + "/caf\xC3\xA9.jpg"), nullptr, 0, eErr, sErr)) << Narrow(sErr);
}

TEST_P(S3Test, FolderWithoutMarkerAndEmptyFolders) {
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, "/other")) << Narrow(sErr);
  const std::string base = GetParam() ? "/hb" : "/ps";
  WriteFile(local.path / "src", "x");
  TsFileToRead src(Wide((local.path / "src").string()));
  // Content with no marker object for its folder.
  ASSERT_TRUE(fs.UploadFile(src, Wide(base + "/nomarker/f.txt"), eErr, sErr)) << Narrow(sErr);
  TsFileInfo info;
  bool bNotFound = true;
  ASSERT_TRUE(fs.GetInfo(Wide(base + "/nomarker"), info, bNotFound, eErr, sErr)) << Narrow(sErr);
  EXPECT_FALSE(bNotFound);
  EXPECT_TRUE(info.IsFolder());
  // GetInfo made the marker, so the folder stands when emptied.
  ASSERT_TRUE(fs.DeleteFile(Wide(base + "/nomarker/f.txt"), eErr, sErr)) << Narrow(sErr);
  CVelList<TsFileInfo> list;
  EXPECT_TRUE(fs.ListDir(Wide(base + "/nomarker"), list, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_FALSE(fs.ListDir(Wide(base + "/never-made"), list, eErr, sErr));
  ASSERT_TRUE(fs.DeleteFolder(Wide(base + "/nomarker"), eErr, sErr)) << Narrow(sErr);
  EXPECT_FALSE(fs.DeleteFolder(Wide(""), eErr, sErr)) << "a bucket is never deleted as a folder";
}

TEST_P(S3Test, MultipartUploadsAndRangedDownloads) {
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, "/photos")) << Narrow(sErr);
  const std::string base = GetParam() ? "/hb-big" : "/ps-big";
  for (int64_t n : {S3FileSysVelSock::kMultipartFrom - 1, S3FileSysVelSock::kMultipartFrom, int64_t{11534336}}) {
    SCOPED_TRACE(n);
    const std::string content = Pattern(static_cast<size_t>(n), static_cast<unsigned>(n));
    WriteFile(local.path / "big", content);
    TsFileToRead src(Wide((local.path / "big").string()));
    const CVelString sPath = Wide(base + "/" + std::to_string(n) + ".bin");
    ASSERT_TRUE(fs.UploadFile(src, sPath, eErr, sErr)) << Narrow(sErr);
    src.Close();
    int64_t nSize = n;
    ASSERT_TRUE(fs.DownloadFile(sPath, Wide((local.path / "back").string()), nSize, eErr, sErr)) << Narrow(sErr);
    EXPECT_EQ(nSize, n);
    EXPECT_TRUE(ReadFile(local.path / "back") == content);
  }
}

TEST_P(S3Test, NewPathRules) {
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, "")) << Narrow(sErr);
  CVelString sWhy;
  EXPECT_FALSE(fs.CheckNewPath(u"/Bucket", true, sWhy));
  EXPECT_EQ(Narrow(sWhy),
            "Only buckets can be created at the top level and their names must be lower-case, not Bucket");
  EXPECT_FALSE(fs.CheckNewPath(u"/file", false, sWhy));
  EXPECT_EQ(Narrow(sWhy), "Files cannot be created at the top level of S3 server, only the buckets can");
  EXPECT_TRUE(fs.CheckNewPath(u"/bucket", true, sWhy));
  EXPECT_TRUE(fs.CheckNewPath(u"/Bucket/File", false, sWhy));
  EXPECT_FALSE(fs.CheckNewPath(u"relative", false, sWhy));
  EXPECT_EQ(fs.m_bHostBasedAddr, GetParam()) << "the mapping puts the addressing back";

  CVelList<TsFileInfo> buckets;
  ASSERT_TRUE(fs.ListDir(u"", buckets, eErr, sErr)) << Narrow(sErr);
  std::vector<std::string> names;
  for (VelPosition pos = buckets.GetHeadPosition(); pos;) {
    const TsFileInfo& b = buckets.GetNext(pos);
    EXPECT_TRUE(b.IsFolder());
    EXPECT_EQ(b.m_dwAb & 8, 8u);
    names.push_back(Narrow(b.m_sName));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"other", "photos"}));
}

INSTANTIATE_TEST_SUITE_P(Addressing, S3Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HostBased" : "PathStyle"; });

// Hosts outside the endpoint's domain keep their name; regional hosts give way to the
// endpoint in host-based addressing. Both warn.
TEST(S3Hosts, NonCanonicalHostsWarnAndConnect) {
  ASSERT_TRUE(Server().ok) << Server().Log();
  PointNamesAtLoopback();
  struct Case {
    const char* host;
    bool bHostBased;
    const char* warning;
  };
  const Case cases[] = {
      {"elsewhere.test", false, "Non-canonic Amazon S3 host elsewhere.test, we expect canonic URL"},
      {"eu.s3.lumora.test", true,
       "Non-canonic Amazon S3 host eu.s3.lumora.test is ignored in host-based addressing, "
       "effective hostname is photos.s3.lumora.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    RecordingProgress progress;
    S3FileSysVelSock fs;
    TsConnectInfo conn;
    conn.m_sUrl = Wide(std::string("s3://S3RVER:S3RVER@") + c.host + ":" + std::to_string(Server().port) + "/photos");
    conn.m_bHostBasedAddr = c.bHostBased;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(fs.ConnectFS(conn, &progress, eErr, sErr)) << Narrow(sErr);
    ASSERT_FALSE(progress.lines.empty());
    EXPECT_NE(progress.lines[0].find(c.warning), std::string::npos) << progress.lines[0];
  }
}

TEST(S3Hosts, MissingCredentialsAreRefusedBeforeAnyRequest) {
  for (const char* url : {"s3://s3.lumora.test/photos", "s3://KEY@s3.lumora.test/photos"}) {
    S3FileSysVelSock fs;
    TsConnectInfo conn;
    conn.m_sUrl = Wide(url);
    VelTErr eErr;
    CVelString sErr;
    EXPECT_FALSE(fs.ConnectFS(conn, nullptr, eErr, sErr));
    EXPECT_EQ(static_cast<int>(eErr), 2);
    EXPECT_TRUE(Narrow(sErr) == "Empty Access Key ID (UserID)" || Narrow(sErr) == "Empty Secret Access Key (Password)")
        << Narrow(sErr);
  }
}

}  // namespace
}  // namespace ts::test
