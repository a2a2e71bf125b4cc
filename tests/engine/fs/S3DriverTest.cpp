// The S3 driver against a real S3-compatible server on loopback, in path style and
// host-based addressing. That server leaves the Date line out of the text it signs for
// header-signed requests, so it cannot check a correct signature: it runs with signature
// checks off (the access key is still checked); S3ParserTest checks the signing on the
// published examples.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DriverTargets.h"
#include "FsTestUtil.h"
#include "engine/fs/S3FileSys.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/TsFsCopy.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/VelNetSettings.h"
#include "support/engine/NetTestServers.h"

namespace ts::test {
namespace {

const char* const kEndpoint = "s3.lumora.test";

S3TestServer& Server() { return TheS3TestServer(); }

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

// Copies between the local driver and S3 take the upload, download and detour ways;
// what arrives equals what left.
TEST_P(S3Test, CopiesBetweenLocalAndS3Sides) {
  static TempFolder profile;
  CVelString sInitErr;
  ASSERT_TRUE(TsFileSysLibInit(Wide(profile.path.string()), sInitErr)) << Narrow(sInitErr);
  auto disk = ConnectLocal(local.path);
  S3FileSysVelSock photos, other;
  ASSERT_TRUE(Connect(photos, "/photos")) << Narrow(sErr);
  ASSERT_TRUE(Connect(other, "/other")) << Narrow(sErr);
  const std::string name = GetParam() ? "/copy-hb.bin" : "/copy-ps.bin";
  const std::string content = Pattern(300000, 7);
  WriteFile(local.path / "up.bin", content);
  int64_t nSize = static_cast<int64_t>(content.size());
  ASSERT_TRUE(TsFsCopyFile(disk.get(), u"/up.bin", &photos, false, Wide(name), u"", nSize, eErr, sErr)) << Narrow(sErr);
  nSize = static_cast<int64_t>(content.size());
  ASSERT_TRUE(TsFsCopyFile(&photos, Wide(name), &other, false, Wide(name), u"", nSize, eErr, sErr)) << Narrow(sErr);
  nSize = static_cast<int64_t>(content.size());
  ASSERT_TRUE(TsFsCopyFile(&other, Wide(name), disk.get(), false, u"/down.bin", u"", nSize, eErr, sErr))
      << Narrow(sErr);
  EXPECT_TRUE(ReadFile(local.path / "down.bin") == content);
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

std::unique_ptr<TsFileSys> MakeS3OnFreshRoot() {
  static int nRoot = 0;
  if (!Server().ok) return nullptr;
  PointNamesAtLoopback();
  auto fs = std::make_unique<S3FileSysVelSock>();
  TsConnectInfo conn;
  conn.m_sUrl = Wide("s3://S3RVER:S3RVER@" + std::string(kEndpoint) + ":" + std::to_string(Server().port) +
                     "/photos/conformance-" + std::to_string(++nRoot));
  VelTErr eErr;
  CVelString sErr;
  if (!fs->ConnectFS(conn, nullptr, eErr, sErr)) return nullptr;
  return fs;
}

}  // namespace ts::test

namespace ts::test {
namespace {

std::string Answer(int status, const std::string& body = "", const std::string& headers = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         headers + "\r\n" + body;
}

std::string ErrorDoc(const std::string& code, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" + message +
         "</Message></Error>";
}

// A scripted S3 service: the handler answers each request (its head and body) with a
// whole response; the requests are kept in order.
class ScriptedS3 {
 public:
  using Handler = std::function<std::string(const std::string& head, const std::string& body)>;
  explicit ScriptedS3(Handler handler)
      : m_handler(std::move(handler)), m_server([this](int fd, int) {
          for (;;) {
            std::string body;
            std::string head = ReadRequest(fd, &body);
            if (head.find("\r\n\r\n") == std::string::npos) return;
            {
              std::lock_guard<std::mutex> lock(m_mutex);
              m_requests.push_back(head.substr(0, head.find("\r\n")));
              m_heads.push_back(head);
              m_bodies.push_back(body);
            }
            WriteAll(fd, m_handler(head, body));
          }
        }) {}
  int Port() const { return m_server.port; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heads;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bodies;
  }

 private:
  Handler m_handler;
  std::mutex m_mutex;
  std::vector<std::string> m_requests, m_heads, m_bodies;
  RawServer m_server;
};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class ScriptedS3Test : public ::testing::Test {
 protected:
  void SetUp() override { PointNamesAtLoopback(); }
  // Path style on bucket b; the probe's GET of /b/x is answered 404 by the handlers.
  bool Connect(S3FileSysVelSock& fs, ScriptedS3& server, bool bReadOnly = false) {
    TsConnectInfo conn;
    conn.m_sUrl = Wide("s3://K:S@" + std::string(kEndpoint) + ":" + std::to_string(server.Port()) + "/b");
    conn.m_bHostBasedAddr = false;
    conn.m_bReadOnlySide = bReadOnly;
    return fs.ConnectFS(conn, &progress, eErr, sErr);
  }
  static bool IsProbe(const std::string& head) { return StartsWith(head, "GET /b/x "); }
  // An earlier try of a save, nSize bytes sent to szRemote before it (and answered early).
  bool SendEarlierTry(S3FileSysVelSock& fs, size_t nSize, const char16_t* szRemote) {
    WriteFile(local.path / "earlier.bin", Pattern(nSize, 7));
    TsFileToRead earlier(Wide((local.path / "earlier.bin").string()));
    return fs.UploadFile(earlier, szRemote, eErr, sErr);
  }
  RecordingProgress progress;
  TempFolder local;
  VelTErr eErr;
  CVelString sErr;
};

TEST_F(ScriptedS3Test, ListingPagesFollowTheMarkerAndListNothingTwice) {
  ScriptedS3 server([](const std::string& head, const std::string&) {
    if (IsProbe(head)) return Answer(404);
    const std::string item = "<LastModified>2026-12-15T10:00:00.000Z</LastModified><Size>1</Size></Contents>";
    if (head.find("&marker=") == std::string::npos)
      return Answer(200,
                    "<ListBucketResult><IsTruncated>true</IsTruncated><NextMarker>d/k 1</NextMarker>"
                    "<Contents><Key>d/a</Key>" +
                        item + "<Contents><Key>d/k 1</Key>" + item + "</ListBucketResult>");
    return Answer(200, "<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>d/k 1</Key>" + item +
                           "<Contents><Key>d/z</Key>" + item + "</ListBucketResult>");
  });
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
  CVelList<TsFileInfo> list;
  ASSERT_TRUE(fs.ListDir(u"/d", list, eErr, sErr)) << Narrow(sErr);
  std::vector<std::string> names;
  for (VelPosition pos = list.GetHeadPosition(); pos;) names.push_back(Narrow(list.GetNext(pos).m_sName));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "k 1", "z"}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(StartsWith(requests[1], "GET /b/?delimiter=/&prefix=d/ ")) << requests[1];
  EXPECT_NE(requests[2].find("&marker=d"), std::string::npos) << requests[2];
  EXPECT_NE(requests[2].find("k%201"), std::string::npos) << requests[2];
}

// A name that is neither an object nor a folder marker is looked up once as each and then
// listed: nothing there is not found, content under it is a folder. No request more.
TEST_F(ScriptedS3Test, ANameNotThereCostsOneLookAsEachAndOneListing) {
  const struct {
    const char* szWhat;
    const char* szListed;  // the listing's content under d/
    bool bNotFound;
  } rows[] = {{"nothing there", "", true},
              {"content without a marker",
               "<Contents><Key>d/a</Key><LastModified>2026-12-15T10:00:00.000Z</LastModified><Size>1</Size></Contents>",
               false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.szWhat);
    const std::string listed = row.szListed;
    ScriptedS3 server([&listed](const std::string& head, const std::string&) {
      if (StartsWith(head, "GET /b/?")) return Answer(200, "<ListBucketResult>" + listed + "</ListBucketResult>");
      return Answer(404);
    });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server, true)) << Narrow(sErr);
    const size_t nBefore = server.Requests().size();
    TsFileInfo info;
    bool bNotFound = false;
    ASSERT_TRUE(fs.GetInfo(u"/d", info, bNotFound, eErr, sErr)) << Narrow(sErr);
    EXPECT_EQ(bNotFound, row.bNotFound);
    EXPECT_EQ(info.IsFolder(), !row.bNotFound);
    const auto requests = server.Requests();
    const std::vector<std::string> asked(requests.begin() + static_cast<std::ptrdiff_t>(nBefore), requests.end());
    ASSERT_EQ(asked.size(), 3u) << ::testing::PrintToString(asked);
    EXPECT_TRUE(StartsWith(asked[0], "HEAD /b/d ")) << asked[0];
    EXPECT_TRUE(StartsWith(asked[1], "HEAD /b/d/ ")) << asked[1];
    EXPECT_TRUE(StartsWith(asked[2], "GET /b/?delimiter=/&prefix=d/ ")) << asked[2];
  }
}

// Whether a name is a file is one look at it as an object, whatever else stands there; a
// refused look is a failure, not a missing file.
TEST_F(ScriptedS3Test, WhetherANameIsAFileIsOneLookAtItsObject) {
  const std::string listed =
      "<Contents><Key>d/a</Key><LastModified>2026-12-15T10:00:00.000Z</LastModified><Size>1</Size></Contents>";
  const struct {
    const char* szWhat;
    int nObject;  // the status of the name's HEAD
    int nMarker;  // of its folder marker's
    std::string sListed;
    bool bOk, bIsFile;
  } rows[] = {{"an object", 200, 404, "", true, true},
              {"an object and a folder of its name", 200, 200, listed, true, true},
              {"a folder's marker", 404, 200, "", true, false},
              {"content without a marker", 404, 404, listed, true, false},
              {"nothing there", 404, 404, "", true, false},
              {"a refused look", 403, 404, "", false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.szWhat);
    ScriptedS3 server([&row](const std::string& head, const std::string&) {
      if (StartsWith(head, "HEAD /b/d "))
        return Answer(row.nObject, "", "Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n");
      if (StartsWith(head, "HEAD /b/d/ ")) return Answer(row.nMarker);
      if (StartsWith(head, "GET /b/?")) return Answer(200, "<ListBucketResult>" + row.sListed + "</ListBucketResult>");
      return Answer(404);
    });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
    const size_t nBefore = server.Requests().size();
    bool bIsFile = !row.bIsFile;
    EXPECT_EQ(fs.IsFile(u"/d", bIsFile, eErr, sErr), row.bOk) << Narrow(sErr);
    if (row.bOk) EXPECT_EQ(bIsFile, row.bIsFile);
    const auto requests = server.Requests();
    const std::vector<std::string> asked(requests.begin() + static_cast<std::ptrdiff_t>(nBefore), requests.end());
    ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(asked);
    EXPECT_TRUE(StartsWith(asked[0], "HEAD /b/d ")) << asked[0];
  }
}

// The service's own error documents: a passing "internal error" is tried once more, a
// repeated one fails with the service's message, a wrong region says how to fix it, and
// an error in a successful answer is a failure.
TEST_F(ScriptedS3Test, ErrorDocumentsRetriesAndRedirects) {
  int nInternal = 0;
  ScriptedS3 server([&nInternal](const std::string& head, const std::string&) {
    if (IsProbe(head)) return Answer(404);
    if (StartsWith(head, "GET /b/once "))
      return ++nInternal == 1 ? Answer(500, ErrorDoc("InternalError", "try again")) : Answer(200, "data");
    if (StartsWith(head, "GET /b/always ")) return Answer(400, ErrorDoc("RequestTimeout", "too slow"));
    if (StartsWith(head, "GET /b/moved ")) return Answer(301, ErrorDoc("PermanentRedirect", "another endpoint"));
    if (StartsWith(head, "HEAD ")) return Answer(404);
    if (StartsWith(head, "PUT /b/copy ")) return Answer(200, ErrorDoc("InternalError", "copy broke midway"));
    return Answer(500);
  });
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
  const CVelString sLocal = Wide((local.path / "f").string());
  int64_t nSize = 4;
  EXPECT_TRUE(fs.DownloadFile(u"/once", sLocal, nSize, eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(ReadFile(local.path / "f"), "data");
  EXPECT_FALSE(fs.DownloadFile(u"/always", sLocal, nSize, eErr, sErr));
  EXPECT_NE(Narrow(sErr).find("; S3 says: too slow"), std::string::npos) << Narrow(sErr);
  EXPECT_FALSE(fs.DownloadFile(u"/moved", sLocal, nSize, eErr, sErr));
  EXPECT_NE(Narrow(sErr).find("; S3 says: another endpoint\nHow to Fix: Specify correct S3 host name"),
            std::string::npos)
      << Narrow(sErr);
  EXPECT_FALSE(fs.CopyFileFs(u"/src", u"/copy", eErr, sErr));
  EXPECT_EQ(static_cast<int>(eErr), 7);
  EXPECT_NE(Narrow(sErr).find("; Server said: copy broke midway"), std::string::npos) << Narrow(sErr);
  int nAlways = 0;
  for (const auto& r : server.Requests()) nAlways += StartsWith(r, "GET /b/always ") ? 1 : 0;
  EXPECT_EQ(nAlways, 2) << "one retry per request";
}

// Ranged downloads write only the range they asked for.
TEST_F(ScriptedS3Test, ARangeAnsweredWithOtherBytesIsAnError) {
  struct Case {
    const char* what;
    std::string answer;
  };
  const std::string part(5242880, 'p');
  const std::vector<Case> cases = {
      {"the whole object", Answer(200, "whole")},
      {"another range", Answer(206, part, "Content-Range: bytes 5242880-10485759/11534336\r\n")},
      {"a short range", Answer(206, "short", "Content-Range: bytes 0-5242879/11534336\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedS3 server(
        [&c](const std::string& head, const std::string&) { return IsProbe(head) ? Answer(404) : c.answer; });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
    int64_t nSize = 11534336;
    EXPECT_FALSE(fs.DownloadFile(u"/big", Wide((local.path / "big").string()), nSize, eErr, sErr));
    EXPECT_EQ(nSize, 0);
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_NE(heads[1].find("Range: bytes=0-5242879\r\n"), std::string::npos) << heads[1];
  }
}

// A source of exactly 100 MiB is copied by the server in one part; a source whose size
// cannot be read is copied in one request.
TEST_F(ScriptedS3Test, LargeCopiesGoInHundredMegabyteParts) {
  ScriptedS3 server([](const std::string& head, const std::string&) {
    if (IsProbe(head)) return Answer(404);
    if (StartsWith(head, "HEAD /b/big ")) return std::string("HTTP/1.1 200 X\r\nContent-Length: 104857600\r\n\r\n");
    if (StartsWith(head, "HEAD ")) return Answer(404);
    if (StartsWith(head, "POST /b/dst?uploads "))
      return Answer(200, "<InitiateMultipartUploadResult><UploadId>up-1</UploadId></InitiateMultipartUploadResult>");
    if (StartsWith(head, "PUT /b/dst?partNumber=1&uploadId=up-1 "))
      return Answer(200, "<CopyPartResult><ETag>\"e-1\"</ETag></CopyPartResult>");
    if (StartsWith(head, "POST /b/dst?uploadId=up-1 ")) return Answer(200, "<CompleteMultipartUploadResult/>");
    if (StartsWith(head, "PUT /b/dst ")) return Answer(200);
    return Answer(500);
  });
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
  ASSERT_TRUE(fs.CopyFileFs(u"/big", u"/dst", eErr, sErr)) << Narrow(sErr);
  auto requests = server.Requests();
  auto heads = server.Heads();
  auto bodies = server.Bodies();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_TRUE(StartsWith(requests[2], "POST /b/dst?uploads ")) << requests[2];
  EXPECT_NE(heads[3].find("x-amz-copy-source: /b/big\r\nx-amz-copy-source-range:bytes=0-104857599\r\n"),
            std::string::npos)
      << heads[3];
  EXPECT_EQ(bodies[4],
            "<CompleteMultipartUpload><Part>\t<PartNumber>1</PartNumber>\t<ETag>\"e-1\"</ETag></Part>"
            "</CompleteMultipartUpload>");

  ASSERT_TRUE(fs.CopyFileFs(u"/unknown size", u"/dst", eErr, sErr)) << Narrow(sErr);
  requests = server.Requests();
  heads = server.Heads();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_TRUE(StartsWith(requests[6], "PUT /b/dst ")) << requests[6];
  EXPECT_NE(heads[6].find("x-amz-copy-source: /b/unknown%20size\r\n"), std::string::npos) << heads[6];
}

// A source that shrinks under a multipart upload ends it with an error and an abort.
TEST_F(ScriptedS3Test, AShrinkingSourceEndsTheUploadWithAnError) {
  const fsys::path file = local.path / "shrinks";
  WriteFile(file, Pattern(11534336));
  ScriptedS3 server([&file](const std::string& head, const std::string&) {
    if (IsProbe(head)) return Answer(404);
    if (StartsWith(head, "POST /b/up?uploads ")) {
      fsys::resize_file(file, 6000000);
      return Answer(200, "<InitiateMultipartUploadResult><UploadId>u</UploadId></InitiateMultipartUploadResult>");
    }
    if (StartsWith(head, "PUT /b/up?partNumber=")) return Answer(200, "", "ETag: \"x\"\r\n");
    if (StartsWith(head, "DELETE /b/up?uploadId=u ")) return Answer(204);
    return Answer(500);
  });
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
  TsFileToRead src(Wide(file.string()));
  EXPECT_FALSE(fs.UploadFile(src, u"/up", eErr, sErr));
  EXPECT_NE(Narrow(sErr).find("became shorter"), std::string::npos) << Narrow(sErr);
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(StartsWith(requests.back(), "DELETE /b/up?uploadId=u ")) << requests.back();
}

// Listed names come from the server: each must name one item of the listed folder, never
// a path into another folder, out of the side, or into the engine's own state.
TEST_F(ScriptedS3Test, ListedNamesStayInTheirFolder) {
  const std::string item = "<LastModified>2026-12-15T10:00:00.000Z</LastModified><Size>1</Size></Contents>";
  struct Case {
    const char16_t* folder;
    std::string listing;
    bool ok;
  };
  const std::vector<Case> cases = {
      {u"/d", "<Contents><Key>d/fine</Key>" + item + "<CommonPrefixes><Prefix>d/_tsdata_/</Prefix></CommonPrefixes>",
       true},
      {u"", "<Contents><Key>_tsdata_/_recycled_db._ts</Key>" + item, false},
      {u"/d", "<Contents><Key>d/sub/planted</Key>" + item, false},
      {u"/d", "<Contents><Key>d/../escape</Key>" + item, false},
      {u"/d", "<Contents><Key>d/..</Key>" + item, false},
      {u"/d", "<Contents><Key>other/x</Key>" + item, false},
      {u"/d", "<CommonPrefixes><Prefix>d/../</Prefix></CommonPrefixes>", false},
      {u"/d", "<Contents><Key>d/_tsdata_</Key>" + item, false},
      {u"/d", "<Contents><Key>d/a\\b</Key>" + item, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    ScriptedS3 server([&c](const std::string& head, const std::string&) {
      if (IsProbe(head)) return Answer(404);
      if (StartsWith(head, "GET /b/?delimiter=/"))
        return Answer(200, "<ListBucketResult><IsTruncated>false</IsTruncated>" + c.listing + "</ListBucketResult>");
      return Answer(200);
    });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
    CVelList<TsFileInfo> list;
    EXPECT_EQ(fs.ListDir(c.folder, list, eErr, sErr), c.ok) << Narrow(sErr);
    if (c.ok) {
      EXPECT_EQ(list.GetCount(), 2);
    } else {
      EXPECT_TRUE(list.IsEmpty());
      EXPECT_NE(Narrow(sErr).find("holds an unusable name"), std::string::npos) << Narrow(sErr);
      EXPECT_EQ(static_cast<int>(eErr), 7);
    }
  }
}

// A hostile server cannot fill the disk: a download is held to the size the object was
// listed with, and a download that fails leaves no file behind.
TEST_F(ScriptedS3Test, DownloadsAreHeldToTheListedSize) {
  struct Case {
    const char* what;
    int64_t listed;
    std::string answer;
    std::string error;
  };
  const std::string part(5242880, 'p');
  const std::vector<Case> cases = {
      {"a longer length", 4, Answer(200, std::string(1000, 'x')),
       "The server announces 1000 bytes where 4 were expected"},
      {"more chunks", 4,
       "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + std::string(1000, 'x') + "\r\n0\r\n\r\n",
       "the server sends more than the 4 bytes expected"},
      {"a larger total", 11534336, Answer(206, part, "Content-Range: bytes 0-5242879/1099511627776\r\n"),
       "S3 reports a size of 1099511627776 bytes for an object listed with 11534336"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedS3 server(
        [&c](const std::string& head, const std::string&) { return IsProbe(head) ? Answer(404) : c.answer; });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
    const fsys::path dst = local.path / "part._tstmp";
    int64_t nSize = c.listed;
    EXPECT_FALSE(fs.DownloadFile(u"/f", Wide(dst.string()), nSize, eErr, sErr));
    EXPECT_NE(Narrow(sErr).find(c.error), std::string::npos) << Narrow(sErr);
    EXPECT_EQ(static_cast<int>(eErr), 7);
    EXPECT_FALSE(fsys::exists(dst)) << "the partial file is removed";
  }
}

// A redirect to another host never carries the access key and signature made for this one.
TEST_F(ScriptedS3Test, ARedirectToAnotherHostGetsNoSignature) {
  ScriptedS3 other(
      [](const std::string&, const std::string&) { return Answer(403, ErrorDoc("AccessDenied", "no signature")); });
  ScriptedS3 server([&other](const std::string& head, const std::string&) {
    if (IsProbe(head)) return Answer(404);
    return Answer(307, "", "Location: http://elsewhere.test:" + std::to_string(other.Port()) + "/b/f\r\n");
  });
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
  int64_t nSize = 4;
  EXPECT_FALSE(fs.DownloadFile(u"/f", Wide((local.path / "f").string()), nSize, eErr, sErr));
  const auto heads = server.Heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_NE(heads[1].find("Authorization: AWS K:"), std::string::npos) << heads[1];
  const auto elsewhere = other.Heads();
  ASSERT_FALSE(elsewhere.empty());
  for (const auto& h : elsewhere) {
    EXPECT_EQ(h.find("Authorization"), std::string::npos) << h;
    EXPECT_EQ(h.find("AWS K:"), std::string::npos) << h;
  }
}

TEST_F(ScriptedS3Test, AReadOnlySideGetsNoFolderMarker) {
  ScriptedS3 server([](const std::string& head, const std::string&) {
    if (IsProbe(head) || StartsWith(head, "HEAD ")) return Answer(404);
    if (StartsWith(head, "GET /b/?delimiter=/&prefix=f/ "))
      return Answer(200,
                    "<ListBucketResult><CommonPrefixes><Prefix>f/sub/</Prefix></CommonPrefixes>"
                    "</ListBucketResult>");
    return Answer(500);
  });
  S3FileSysVelSock fs;
  ASSERT_TRUE(Connect(fs, server, true)) << Narrow(sErr);
  TsFileInfo info;
  bool bNotFound = true;
  ASSERT_TRUE(fs.GetInfo(u"/f", info, bNotFound, eErr, sErr)) << Narrow(sErr);
  EXPECT_FALSE(bNotFound);
  EXPECT_TRUE(info.IsFolder());
  for (const auto& r : server.Requests()) EXPECT_FALSE(StartsWith(r, "PUT ")) << r;
}

// A store that takes uploads in parts, each object kept as its size and its entity tag
// (the MD5 of its parts' MD5 digests, with their count); a copy request makes its target
// what its source holds at that moment, or fails where its copy-source-if-match names
// another tag. Bytes of an earlier try of the same size may land on an object just as
// a copy asks for it, as a store that answered that try early does.
class TaggedStore {
 public:
  struct Object {
    int64_t nSize = -1;
    std::string sTag;      // bare
    std::string sBytesOf;  // the tag of the upload whose bytes it holds ("mixed": of several)
  };
  // How the store writes the tag in its commit's answer and in a HEAD's ETag line.
  std::function<std::string(const std::string& sTag)> commitTag = [](const std::string& t) {
    return "&quot;" + t + "&quot;";
  };
  std::function<std::string(const std::string& sTag)> headTag = [](const std::string& t) { return "\"" + t + "\""; };
  // How it writes the tag in a whole upload's answer and in a copy's answer.
  std::function<std::string(const std::string& sTag)> putTag = [](const std::string& t) { return "\"" + t + "\""; };
  std::function<std::string(const std::string& sTag)> copyTag = [](const std::string& t) {
    return "&quot;" + t + "&quot;";
  };
  bool bChunkedCommit = false;
  bool bUntaggedCommit = false;   // the commit's answer names no tag
  std::string sCommitLead;        // before the answer's document
  std::string sCommitPrefix;      // the namespace prefix of the commit answer's elements ("s3:")
  bool bHonoursCondition = true;  // false: a copy-source-if-match is read past
  std::string sLandingKey;        // an earlier try lands here at the nLandAt-th copy from it
  int nLandAt = 1;
  int nCutPartAnswer = 0;  // the part of a copy whose answer breaks off (0: none)
  Object landing;
  std::string sSavedAtLook;  // another program saves this object just before the first look (HEAD) at it
  Object saved;
  std::string sLookFails;  // the first look (HEAD) at this object is answered 503
  // Where set, a part copy's answer names this tag (a store's MD5 of the range of bytes
  // copied), not one of the store's own.
  std::function<std::string(const Object& from, int64_t nFirst, int64_t nLast)> partCopyTag;

  std::string Answer(const std::string& head, const std::string& body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string sLine = head.substr(0, head.find("\r\n"));
    const std::string sVerb = sLine.substr(0, sLine.find(' '));
    const size_t nAt = sLine.find(' ') + 1;
    const std::string sTarget = sLine.substr(nAt, sLine.find(' ', nAt) - nAt);
    const std::string sKey = sTarget.substr(0, sTarget.find('?'));
    const std::string sQuery = sTarget.find('?') == std::string::npos ? "" : sTarget.substr(sTarget.find('?') + 1);
    if (sKey == "/b/x") return ts::test::Answer(404);
    if (sVerb == "POST" && sQuery == "uploads") {
      const std::string sId = "up" + std::to_string(++m_nUploads);
      m_parts[sId].clear();
      return ts::test::Answer(
          200, "<InitiateMultipartUploadResult><UploadId>" + sId + "</UploadId></InitiateMultipartUploadResult>");
    }
    if (sVerb == "PUT" && sQuery.rfind("partNumber=", 0) == 0) {
      const std::string sId = sQuery.substr(sQuery.find("uploadId=") + 9);
      std::string sSource = HeaderOf(head, "x-amz-copy-source");
      if (!sSource.empty()) {
        const Object* pFrom = Copied(head, sSource);
        if (!pFrom) return ts::test::Answer(412, ErrorDoc("PreconditionFailed", "At least one precondition failed"));
        const std::string sRange = HeaderOf(head, "x-amz-copy-source-range");
        const int64_t nFirst = std::stoll(sRange.substr(sRange.find('=') + 1));
        const int64_t nLast = std::stoll(sRange.substr(sRange.find('-') + 1));
        const std::string sPartTag = partCopyTag ? partCopyTag(*pFrom, nFirst, nLast)
                                                 : VelMd5HexA(CVelStringA((pFrom->sTag + sRange).c_str())).GetString();
        m_parts[sId].push_back({nLast - nFirst + 1, sPartTag, pFrom->sBytesOf});
        const std::string sDoc = "<CopyPartResult><ETag>&quot;" + sPartTag + "&quot;</ETag></CopyPartResult>";
        if (static_cast<int>(m_parts[sId].size()) == nCutPartAnswer) return ts::test::Answer(200, sDoc.substr(0, 20));
        return ts::test::Answer(200, sDoc);
      }
      const std::string sPartTag = VelMd5HexA(body.data(), body.size()).GetString();
      m_parts[sId].push_back({static_cast<int64_t>(body.size()), sPartTag, ""});
      return ts::test::Answer(200, "", "ETag: \"" + sPartTag + "\"\r\n");
    }
    if (sVerb == "POST" && sQuery.rfind("uploadId=", 0) == 0) {
      const auto& parts = m_parts[sQuery.substr(9)];
      Object o{0, "", ""};
      std::string sAll;
      for (const Object& part : parts) {
        o.nSize += part.nSize;
        for (size_t i = 0; i + 1 < part.sTag.size(); i += 2)
          sAll += static_cast<char>(std::stoi(part.sTag.substr(i, 2), nullptr, 16));
        if (&part != &parts.front() && part.sBytesOf != o.sBytesOf) o.sBytesOf = "mixed";
        if (&part == &parts.front()) o.sBytesOf = part.sBytesOf;
      }
      o.sTag = std::string(VelMd5HexA(sAll.data(), sAll.size()).GetString()) + "-" + std::to_string(parts.size());
      if (o.sBytesOf.empty()) o.sBytesOf = o.sTag;
      m_objects[sKey] = o;
      const std::string& p = sCommitPrefix;
      const std::string sNs =
          p.empty() ? "" : " xmlns:" + p.substr(0, p.size() - 1) + "=\"http://s3.amazonaws.com/doc/2006-03-01/\"";
      const std::string sDoc = sCommitLead + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + p +
                               "CompleteMultipartUploadResult" + sNs + "><" + p + "Location>http://s3.lumora.test" +
                               sKey + "</" + p + "Location><" + p + "Bucket>b</" + p + "Bucket><" + p + "Key>" +
                               sKey.substr(3) + "</" + p + "Key>" +
                               (bUntaggedCommit ? "" : "<" + p + "ETag>" + commitTag(o.sTag) + "</" + p + "ETag>") +
                               "</" + p + "CompleteMultipartUploadResult>";
      if (!bChunkedCommit) return ts::test::Answer(200, sDoc);
      std::string s = "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n";
      for (size_t i = 0; i < sDoc.size(); i += 40) {
        const std::string sChunk = sDoc.substr(i, 40);
        char szLen[16];
        std::snprintf(szLen, sizeof szLen, "%zx", sChunk.size());
        s += std::string(szLen) + "\r\n" + sChunk + "\r\n";
      }
      return s + "0\r\n\r\n";
    }
    if (sVerb == "PUT") {
      const std::string sSource = HeaderOf(head, "x-amz-copy-source");
      if (sSource.empty()) {
        const std::string sMd5 = VelMd5HexA(body.data(), body.size()).GetString();
        const Object o{static_cast<int64_t>(body.size()), sMd5, sMd5};
        m_objects[sKey] = o;
        const std::string sTag = putTag(o.sTag);
        return ts::test::Answer(200, "", sTag.empty() ? "" : "ETag: " + sTag + "\r\n");
      }
      const Object* pFrom = Copied(head, sSource);
      if (!pFrom) return ts::test::Answer(412, ErrorDoc("PreconditionFailed", "At least one precondition failed"));
      m_objects[sKey] = *pFrom;
      return ts::test::Answer(200, "<CopyObjectResult><LastModified>2027-01-03T10:00:00.000Z</LastModified><ETag>" +
                                       copyTag(pFrom->sTag) + "</ETag></CopyObjectResult>");
    }
    if (sVerb == "HEAD") {
      if (sKey == sSavedAtLook) {
        m_objects[sKey] = saved;
        sSavedAtLook.clear();
      }
      if (sKey == sLookFails) {
        sLookFails.clear();
        return ts::test::Answer(503);
      }
      const auto found = m_objects.find(sKey);
      if (found == m_objects.end()) return ts::test::Answer(404);
      return "HTTP/1.1 200 X\r\nContent-Length: " + std::to_string(found->second.nSize) +
             "\r\nETag: " + headTag(found->second.sTag) + "\r\nLast-Modified: Sun, 03 Jan 2027 10:00:00 GMT\r\n\r\n";
    }
    if (sVerb == "DELETE") {
      if (sQuery.empty()) m_objects.erase(sKey);
      return ts::test::Answer(204);
    }
    return ts::test::Answer(500);
  }
  void Set(const std::string& sKey, const Object& o) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects[sKey] = o;
  }
  Object At(const std::string& sKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_objects.find(sKey);
    return found == m_objects.end() ? Object{} : found->second;
  }

 private:
  static std::string HeaderOf(const std::string& head, const std::string& sName) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t i = lower.find("\r\n" + sName + ":");
    if (i == std::string::npos) return "";
    const size_t nFrom = head.find_first_not_of(' ', i + sName.size() + 3);
    return head.substr(nFrom, head.find("\r\n", nFrom) - nFrom);
  }
  // The source of a copy as it stands now, or null where the request's condition fails.
  const Object* Copied(const std::string& head, const std::string& sSource) {
    if (sSource == sLandingKey && ++m_nCopiesFromLanding == nLandAt) {
      m_objects[sSource] = landing;
      sLandingKey.clear();
    }
    const auto found = m_objects.find(sSource);
    if (found == m_objects.end()) return nullptr;
    const std::string sIfMatch = HeaderOf(head, "x-amz-copy-source-if-match");
    if (bHonoursCondition && !sIfMatch.empty() && sIfMatch != "\"" + found->second.sTag + "\"" &&
        sIfMatch != found->second.sTag)
      return nullptr;
    return &found->second;
  }
  std::mutex m_mutex;
  int m_nUploads = 0;
  int m_nCopiesFromLanding = 0;
  std::map<std::string, std::vector<Object>> m_parts;
  std::map<std::string, Object> m_objects;
};

// An upload sent in parts is held where the store shows the tag its commit was answered
// with, in whichever form the answer and the HEAD write it, or without one in the answer,
// the tag the store derives from its parts; another upload of that size there is not held.
TEST_F(ScriptedS3Test, AnUploadInPartsIsHeldWhereTheStoreShowsItsCommitsTag) {
  const size_t nSize = static_cast<size_t>(S3FileSysVelSock::kMultipartFrom) + 1000;
  const fsys::path file = local.path / "big.bin";
  WriteFile(file, Pattern(nSize));
  using Form = std::function<std::string(const std::string&)>;
  const Form escaped = [](const std::string& t) { return "&quot;" + t + "&quot;"; };
  struct Row {
    const char* szWhat;
    Form commitTag;
    bool bChunked;
    const char* szLead;
    bool bOtherLands;           // another upload of that size is what the store holds by the look
    const char* szPrefix = "";  // of the answer's elements
    bool bUntagged = false;
  };
  const Row rows[] = {
      {"quotes escaped by name", escaped, false, "", false},
      {"quotes escaped by decimal number", [](const std::string& t) { return "&#34;" + t + "&#34;"; }, false, "",
       false},
      {"quotes escaped by hexadecimal number", [](const std::string& t) { return "&#x22;" + t + "&#x22;"; }, false, "",
       false},
      {"quotes as they are", [](const std::string& t) { return "\"" + t + "\""; }, false, "", false},
      {"no quotes", [](const std::string& t) { return t; }, false, "", false},
      {"the tag on a line of its own", [](const std::string& t) { return "\n    &quot;" + t + "&quot;\n  "; }, false,
       "", false},
      {"the tag on a line of its own, CRLF", [](const std::string& t) { return "\r\n    &quot;" + t + "&quot;\r\n  "; },
       false, "", false},
      {"the answer in chunks", escaped, true, "", false},
      {"the answer after blanks that kept the connection", escaped, false, "  \n  \n", false},
      {"another upload of that size held", escaped, false, "", true},
      {"another upload of that size held, the answer in chunks", escaped, true, "", true},
      {"quotes escaped by a decimal number with a leading zero",
       [](const std::string& t) { return "&#034;" + t + "&#034;"; }, false, "", false},
      {"quotes escaped by a hexadecimal number with leading zeros",
       [](const std::string& t) { return "&#x0022;" + t + "&#x0022;"; }, false, "", false},
      {"the tag in a character data section", [](const std::string& t) { return "<![CDATA[\"" + t + "\"]]>"; }, false,
       "", false},
      {"the answer's elements under a namespace prefix", escaped, false, "", false, "s3:"},
      {"another upload of that size held, the answer's elements under a namespace prefix", escaped, false, "", true,
       "s3:"},
      {"no tag in the answer", escaped, false, "", false, "", true},
      {"no tag in the answer, another upload of that size held", escaped, false, "", true, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.szWhat);
    TaggedStore store;
    store.commitTag = row.commitTag;
    store.bChunkedCommit = row.bChunked;
    store.sCommitLead = row.szLead;
    store.sCommitPrefix = row.szPrefix;
    store.bUntaggedCommit = row.bUntagged;
    ScriptedS3 server([&store](const std::string& head, const std::string& body) { return store.Answer(head, body); });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
    // Another try of that size, sent before and answered early, lands after the save.
    ASSERT_TRUE(SendEarlierTry(fs, nSize, u"/up")) << Narrow(sErr);
    const TaggedStore::Object earlierTry = store.At("/b/up");
    TsFileToRead src(Wide(file.string()));
    ASSERT_TRUE(fs.UploadFile(src, u"/up", eErr, sErr)) << Narrow(sErr);
    ASSERT_NE(store.At("/b/up").sTag, earlierTry.sTag);
    if (row.bOtherLands) store.Set("/b/up", earlierTry);
    sErr.Empty();
    EXPECT_EQ(fs.HoldsWhatWasWritten(u"/up", eErr, sErr), !row.bOtherLands) << Narrow(sErr);
  }
}

// An earlier try of a file's upload landing on its temporary just as the copy onto the
// name asks for it (after the copy's look at it): the name takes the bytes sent, or the
// move fails and leaves the name as it stood, whether the file went whole or in parts,
// and the copy in one request or in parts.
TEST_F(ScriptedS3Test, AMoveTakesTheBytesSentOrLeavesTheName) {
  const int64_t kFrom = S3FileSysVelSock::kMultipartFrom, kCopyParts = S3FileSysVelSock::kCopyPartFrom;
  struct Row {
    const char* szWhat;
    int64_t nSize;
    int nLandAt = 1;                // the copy request from the temporary the earlier try lands at (0: none)
    bool bHonoursCondition = true;  // false: the store reads past the copy's condition
    bool bTagless = false;          // the upload's answer (or its commit's) gives no tag
    int nCutPartAnswer = 0;         // the part of the copy whose answer breaks off
    bool bUntagged = false;         // the commit's answer names no tag
    bool bUntaggedCopy = false;     // the copy's answer names no tag
    bool bCopyTagOfBytes = false;   // the copy's answer names its bytes' digest, a new object's
    bool bLookAtNameFails = false;  // the look at the name after the copy is answered 503
  };
  const Row rows[] = {
      {"sent whole", 17},
      {"sent in parts", kFrom + 1000},
      {"sent in parts, copied in parts", kCopyParts + 1000},
      {"sent in parts, copied in parts, landing at the second part", kCopyParts + 1000, 2},
      {"sent whole, a store that reads past the condition", 17, 1, false},
      {"sent in parts, a store that reads past the condition", kFrom + 1000, 1, false},
      {"sent whole, answered without a tag", 17, 1, true, true},
      {"sent in parts, its commit answered without a tag", kFrom + 1000, 1, true, true},
      {"sent in parts, copied in parts, the answer to the second part broken off", kCopyParts + 1000, 0, true, false,
       2},
      {"sent in parts, its commit's answer naming no tag", kFrom + 1000, 1, true, false, 0, true},
      {"sent whole, a store that reads past the condition and answers the copy without a tag", 17, 1, false, false, 0,
       false, true},
      {"sent in parts, a store that reads past the condition and answers the copy without a tag", kFrom + 1000, 1,
       false, false, 0, false, true},
      {"sent in parts, a store that reads past the condition and names the copy's digest", kFrom + 1000, 1, false,
       false, 0, false, false, true},
      {"sent in parts, copied in parts, a store that reads past the condition", kCopyParts + 1000, 1, false},
      {"sent whole, the copy's answer without a tag, the look at the name failing", 17, 0, true, false, 0, false, true,
       false, true},
      {"sent whole, a store that reads past the condition, the copy's answer without a tag, the look at the name "
       "failing",
       17, 1, false, false, 0, false, true, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.szWhat);
    const size_t nSize = static_cast<size_t>(row.nSize);
    TaggedStore store;
    store.nLandAt = row.nLandAt;
    store.bHonoursCondition = row.bHonoursCondition;
    store.nCutPartAnswer = row.nCutPartAnswer;
    store.bUntaggedCommit = row.bUntagged;
    if (row.bTagless) store.putTag = store.commitTag = [](const std::string&) { return std::string(); };
    if (row.bUntaggedCopy) store.copyTag = [](const std::string&) { return std::string(); };
    if (row.bLookAtNameFails) store.sLookFails = "/b/name.bin";
    if (row.bCopyTagOfBytes)
      store.copyTag = [](const std::string& t) {
        return "&quot;" + std::string(VelMd5HexA(CVelStringA(t.c_str())).GetString()) + "&quot;";
      };
    ScriptedS3 server([&store](const std::string& head, const std::string& body) { return store.Answer(head, body); });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
    ASSERT_TRUE(SendEarlierTry(fs, nSize, u"/t.tmp")) << Narrow(sErr);
    const TaggedStore::Object earlierTry = store.At("/b/t.tmp");
    WriteFile(local.path / "save.bin", Pattern(nSize, 3));
    TsFileToRead save(Wide((local.path / "save.bin").string()));
    ASSERT_TRUE(fs.UploadFile(save, u"/t.tmp", eErr, sErr)) << Narrow(sErr);
    const TaggedStore::Object sent = store.At("/b/t.tmp");
    ASSERT_NE(sent.sTag, earlierTry.sTag);
    store.sLandingKey = "/b/t.tmp";
    store.landing = earlierTry;
    sErr.Empty();
    const bool bMoved = fs.MoveFile(u"/t.tmp", u"/name.bin", eErr, sErr);
    const TaggedStore::Object named = store.At("/b/name.bin");
    const char* szNamed = named.sBytesOf == earlierTry.sTag ? "the earlier try"
                          : named.sBytesOf.empty()          ? "nothing"
                                                            : "other bytes";
    EXPECT_TRUE(!bMoved || named.sBytesOf == sent.sTag) << "the name took " << szNamed << "; " << Narrow(sErr);
    // A move that fails leaves the name as it stood (here, free): its partners would take
    // what stands there for the hub's version.
    EXPECT_TRUE(bMoved || named.sBytesOf.empty())
        << "the failed move left " << szNamed << " at the name; " << Narrow(sErr);
    // A copy in parts begun at the name is committed or given up: an open one holds the
    // parts copied so far in the store, at the user's cost.
    int nBegun = 0, nEnded = 0;
    for (const std::string& r : server.Requests()) {
      nBegun += StartsWith(r, "POST /b/name.bin?uploads ") ? 1 : 0;
      nEnded += StartsWith(r, "POST /b/name.bin?uploadId=") || StartsWith(r, "DELETE /b/name.bin?uploadId=") ? 1 : 0;
    }
    EXPECT_EQ(nBegun, nEnded) << "a copy in parts left open at the name";
    if (!bMoved) EXPECT_EQ(store.At("/b/t.tmp").nSize, row.nSize) << "the failed move took the temporary away";
  }
}

// A save sent in parts and copied onto its name in parts on a store whose part copies name
// the MD5 of the bytes they took: those tags prove the copy, which costs no look at the
// upload; an earlier try landing on the upload as the copy starts, on a store that reads
// past the condition, names other digests and leaves the name as it stood.
TEST_F(ScriptedS3Test, ACopyInPartsIsProvedByItsPartsDigests) {
  const int64_t nSize = S3FileSysVelSock::kCopyPartFrom + 1000;
  for (const bool bLands : {false, true}) {
    SCOPED_TRACE(bLands ? "an earlier try landing" : "the save alone");
    TaggedStore store;
    store.bHonoursCondition = !bLands;
    const std::string earlierBytes = Pattern(static_cast<size_t>(nSize), 7),
                      saveBytes = Pattern(static_cast<size_t>(nSize), 3);
    ScriptedS3 server([&store](const std::string& head, const std::string& body) { return store.Answer(head, body); });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
    WriteFile(local.path / "earlier.bin", earlierBytes);
    TsFileToRead earlier(Wide((local.path / "earlier.bin").string()));
    ASSERT_TRUE(fs.UploadFile(earlier, u"/t.tmp", eErr, sErr)) << Narrow(sErr);
    const TaggedStore::Object earlierTry = store.At("/b/t.tmp");
    WriteFile(local.path / "save.bin", saveBytes);
    TsFileToRead save(Wide((local.path / "save.bin").string()));
    ASSERT_TRUE(fs.UploadFile(save, u"/t.tmp", eErr, sErr)) << Narrow(sErr);
    const TaggedStore::Object sent = store.At("/b/t.tmp");
    store.partCopyTag = [&](const TaggedStore::Object& from, int64_t nFirst, int64_t nLast) {
      const std::string& bytes = from.sBytesOf == earlierTry.sTag ? earlierBytes : saveBytes;
      return std::string(VelMd5HexA(bytes.data() + nFirst, static_cast<size_t>(nLast - nFirst + 1)).GetString());
    };
    if (bLands) {
      store.sLandingKey = "/b/t.tmp";
      store.landing = earlierTry;
    }
    const size_t nBefore = server.Requests().size();
    sErr.Empty();
    const bool bMoved = fs.MoveFile(u"/t.tmp", u"/name.bin", eErr, sErr);
    const TaggedStore::Object named = store.At("/b/name.bin");
    EXPECT_EQ(bMoved, !bLands) << Narrow(sErr);
    EXPECT_EQ(named.sBytesOf, bLands ? std::string() : sent.sTag);
    const std::vector<std::string> requests = server.Requests();
    int nLooks = 0;
    for (size_t i = nBefore; i < requests.size(); ++i) nLooks += StartsWith(requests[i], "HEAD /b/t.tmp ");
    if (!bLands) EXPECT_EQ(nLooks, 1) << "a look at the upload besides the one before the copy";
  }
}

// A save moved onto its name on a store whose copy's answer names no tag, where another
// program saves that name just after the copy, before the driver looks at it: the other
// program's save is a version of its own, which stays at the name, and the move does not
// report the save there, whether the save went whole or in parts.
TEST_F(ScriptedS3Test, ASaveMadeAtTheNameJustAfterTheCopyStays) {
  const int64_t kFrom = S3FileSysVelSock::kMultipartFrom;
  for (const int64_t nSize : {int64_t{17}, kFrom + 1000}) {
    SCOPED_TRACE(std::to_string(nSize) + " bytes");
    TaggedStore store;
    store.copyTag = [](const std::string&) { return std::string(); };
    ScriptedS3 server([&store](const std::string& head, const std::string& body) { return store.Answer(head, body); });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
    WriteFile(local.path / "save.bin", Pattern(static_cast<size_t>(nSize), 3));
    TsFileToRead save(Wide((local.path / "save.bin").string()));
    ASSERT_TRUE(fs.UploadFile(save, u"/t.tmp", eErr, sErr)) << Narrow(sErr);
    const std::string sOther = VelMd5HexA(CVelStringA("the other program's save")).GetString();
    store.sSavedAtLook = "/b/name.bin";
    store.saved = TaggedStore::Object{25, sOther, sOther};
    sErr.Empty();
    const bool bMoved = fs.MoveFile(u"/t.tmp", u"/name.bin", eErr, sErr);
    std::string sRequests;
    for (const std::string& r : server.Requests()) sRequests += "\n  " + r.substr(0, r.find("\r\n"));
    const TaggedStore::Object named = store.At("/b/name.bin");
    EXPECT_EQ(named.sBytesOf, sOther) << "the other program's save is "
                                      << (named.sBytesOf.empty() ? "gone" : "replaced")
                                      << (bMoved ? " (moved)" : " (not moved)") << "; " << Narrow(sErr) << sRequests;
    // Told moved, the run records its save at the name: the other program's bytes would
    // pass for it, and the save would reach no partner.
    EXPECT_FALSE(bMoved) << "the move reports the save at the name, which holds the other program's" << sRequests;
  }
}

// A save moved onto its name on a store that writes an object's tag its own way in each
// answer: the upload's (or, sent in parts, its commit's), the look's and the copy's. The
// store takes the condition in the form its looks show. The move takes the save there,
// whatever the forms.
TEST_F(ScriptedS3Test, AMoveTakesTheSaveInWhicheverFormTheStoreWritesItsTag) {
  const int64_t kFrom = S3FileSysVelSock::kMultipartFrom;
  using Form = std::function<std::string(const std::string&)>;
  const auto capitals = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  struct Row {
    const char* szWhat;
    int64_t nSize;
    Form put, commit, head, copy;  // empty: as the store writes it by default
  };
  const Form ownLine = [](const std::string& t) { return "\n    &quot;" + t + "&quot;\n  "; };
  const Form bare = [](const std::string& t) { return t; };
  const Form none = [](const std::string&) { return std::string(); };
  const Form weakEscaped = [](const std::string& t) { return "W/&quot;" + t + "&quot;"; };
  const Form weakQuoted = [](const std::string& t) { return "W/\"" + t + "\""; };
  const Form capsQuoted = [&](const std::string& t) { return "\"" + capitals(t) + "\""; };
  const Form capsEscaped = [&](const std::string& t) { return "&quot;" + capitals(t) + "&quot;"; };
  const Row rows[] = {
      {"sent whole", 17, {}, {}, {}, {}},
      {"sent whole, the copy's tag on a line of its own", 17, {}, {}, {}, ownLine},
      {"sent whole, the copy's tag without quotes", 17, {}, {}, {}, bare},
      {"sent whole, the copy's tag with a weak mark", 17, {}, {}, {}, weakEscaped},
      {"sent whole, the copy's answer without a tag", 17, {}, {}, {}, none},
      {"sent whole, the look's tag with a weak mark", 17, {}, {}, weakQuoted, {}},
      {"sent whole, the upload's tag in capitals", 17, capsQuoted, {}, {}, {}},
      {"sent in parts", kFrom + 1000, {}, {}, {}, {}},
      {"sent in parts, the commit's tag in capitals", kFrom + 1000, {}, capsEscaped, {}, {}},
      {"sent in parts, the copy's answer without a tag", kFrom + 1000, {}, {}, {}, none},
      {"empty", 0, {}, {}, {}, {}},
      {"empty, the copy's answer without a tag", 0, {}, {}, {}, none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.szWhat);
    TaggedStore store;
    if (row.put) store.putTag = row.put;
    if (row.commit) store.commitTag = row.commit;
    if (row.head) store.headTag = row.head;
    if (row.copy) store.copyTag = row.copy;
    ScriptedS3 server([&store](const std::string& head, const std::string& body) { return store.Answer(head, body); });
    S3FileSysVelSock fs;
    ASSERT_TRUE(Connect(fs, server)) << Narrow(sErr);
    WriteFile(local.path / "save.bin", Pattern(static_cast<size_t>(row.nSize), 3));
    TsFileToRead save(Wide((local.path / "save.bin").string()));
    ASSERT_TRUE(fs.UploadFile(save, u"/t.tmp", eErr, sErr)) << Narrow(sErr);
    const TaggedStore::Object sent = store.At("/b/t.tmp");
    sErr.Empty();
    EXPECT_TRUE(fs.MoveFile(u"/t.tmp", u"/name.bin", eErr, sErr)) << Narrow(sErr);
    EXPECT_EQ(store.At("/b/name.bin").sBytesOf, sent.sTag) << "the name does not hold the save";
  }
}

}  // namespace
}  // namespace ts::test
