#include <gtest/gtest.h>

#include "FsTestUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsConnectInfo.h"
#include "engine/io/TsStrStream.h"
#include "engine/io/VelCrypt.h"

namespace ts::test {
namespace {

std::string Tix(const TsConnectInfo& c, bool bAll = false) {
  CVelStringA out;
  TsStrStream w(&out, false);
  CVelString sErr;
  EXPECT_TRUE(c.PutTix(w, bAll, 0, sErr)) << Narrow(sErr);
  return std::string(out.GetString());
}

bool FromTix(const std::string& text, TsConnectInfo& c, CVelString& sErr) {
  CVelStringA in(text.c_str());
  TsStrStream r(&in, true);
  return c.GetTix(r, sErr);
}

std::string Tic(const TsConnectInfo& c) {
  CVelStringA out;
  TsStrStream w(&out, false);
  CVelString sErr;
  EXPECT_TRUE(c.PutTic(w, sErr)) << Narrow(sErr);
  return std::string(out.GetString(), static_cast<size_t>(out.GetLength()));
}

TEST(ConnectInfo, TixWritesWhatDiffersAndReadsItBack) {
  TsConnectInfo def;
  EXPECT_EQ(Tix(def), "<Connect>\n</Connect>\n");
  TsConnectInfo c;
  c.m_sUrl = u"tstp://host/folder";
  c.m_sUserID = u"anna";
  c.m_bSendCookies = false;
  c.m_bHostBasedAddr = false;
  c.m_bFatLike = true;
  c.m_nChunkSize = 65536;
  CVelString sErr;
  ASSERT_TRUE(c.SetPwd(u"s3cret", sErr));
  const std::string text = Tix(c);
  EXPECT_NE(text.find("  SendCookies = No\n"), std::string::npos);
  EXPECT_NE(text.find("  HostBasedAddr = No\n"), std::string::npos);
  EXPECT_NE(text.find("  ChunkSize = 65536\n"), std::string::npos);
  EXPECT_EQ(text.find("BadCerts"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  TsConnectInfo back;
  ASSERT_TRUE(FromTix(text, back, sErr)) << Narrow(sErr);
  EXPECT_TRUE(back == c);
  CVelString sPwd;
  ASSERT_TRUE(back.GetPwd(sPwd, sErr));
  EXPECT_EQ(Narrow(sPwd), "s3cret");
  EXPECT_NE(Tix(def, true).find("ChunkSize = 262144"), std::string::npos);
}

TEST(ConnectInfo, OldFormsAreMigrated) {
  TsConnectInfo c;
  CVelString sErr;
  ASSERT_TRUE(
      FromTix("<Connect>\n  Url = \"/home/anna/pics\"\n  PasswordClear = \"pw\"\n  Unknown = <X>\n  Y = 1\n  </X>\n"
              "  PrivateKey = \"key\"\n</Connect>\n",
              c, sErr))
      << Narrow(sErr);
  EXPECT_EQ(Narrow(c.m_sUrl), "file:///home/anna/pics");
  CVelString sPwd;
  ASSERT_TRUE(c.GetPwd(sPwd, sErr));
  EXPECT_EQ(Narrow(sPwd), "pw");
  EXPECT_EQ(Narrow(c.m_sPrivateKey), "key");
  const std::string text = Tix(c);
  EXPECT_EQ(text.find("PasswordClear"), std::string::npos);
  EXPECT_EQ(text.find("\"pw\""), std::string::npos);
  EXPECT_EQ(text.find("\"key\""), std::string::npos);
  EXPECT_NE(text.find("PrivateKeyEncrypted"), std::string::npos);

  TsConnectInfo garbled;
  ASSERT_TRUE(FromTix("<Connect>\n  PasswordGarbled = \"" + Narrow(TsGarblePassword(u"old")) + "\"\n</Connect>\n",
                      garbled, sErr));
  ASSERT_TRUE(garbled.GetPwd(sPwd, sErr));
  EXPECT_EQ(Narrow(sPwd), "old");
  EXPECT_FALSE(FromTix("<Connect>\n  \"x\" = 1\n</Connect>\n", garbled, sErr));
  EXPECT_EQ(Narrow(sErr), "string where token expected");
}

TEST(ConnectInfo, TicHoldsEveryFieldAndRoundTrips) {
  TsConnectInfo c;
  c.m_sUrl = u"s3s://bucket.example/path";
  c.m_sAccessPolicy = u"private";
  c.m_bUseTempDestFile = true;
  c.m_sPrivateKey = u"-----KEY-----";
  const std::string text = Tic(c);
  for (const char* tag : {"r", "R", "u", "j", "a", "m", "d", "e", "c", "3", "b", "f", "h",
                          "i", "t", "w", "x", "z", "l", "4", "n", "o", "q", "Z", "F"})
    EXPECT_NE(text.find(tag), std::string::npos) << tag;
  EXPECT_EQ(text.find("KEY"), std::string::npos);
  CVelStringA in(text.c_str());
  TsStrStream r(&in, true);
  TsConnectInfo back;
  CVelString sErr;
  ASSERT_TRUE(back.GetTic(r, sErr)) << Narrow(sErr);
  EXPECT_TRUE(back == c);
}

TEST(ConnectInfo, UrlPasswordIsStoredEncryptedAndNeverTraced) {
  TsConnectInfo c;
  c.m_sUrl = u"tstp://anna:hunter2@host:4000/x";
  CVelString sErr;
  ASSERT_TRUE(c.SetPwd(u"other-secret", sErr));
  std::string traces;
  VelSetTraceSink([](void* p, const char16_t* l) { *static_cast<std::string*>(p) += Narrow(CVelString(l)); }, &traces);
  int nOld = g_bTraceOutput.exchange(1);
  const std::string dump = Narrow(c.Dump());
  const std::string tix = Tix(c), tic = Tic(c);
  TsConnectInfo back;
  ASSERT_TRUE(FromTix(tix, back, sErr));
  g_bTraceOutput = nOld;
  VelSetTraceSink(nullptr, nullptr);
  for (const std::string* s : std::vector<const std::string*>{&dump, &tix, &tic, &traces}) {
    EXPECT_EQ(s->find("hunter2"), std::string::npos) << *s;
    EXPECT_EQ(s->find("other-secret"), std::string::npos);
  }
  EXPECT_NE(dump.find("url=tstp://anna:...@host:4000/x"), std::string::npos) << dump;
  EXPECT_EQ(Narrow(back.m_sUrl), "tstp://anna:hunter2@host:4000/x");

  // Under another pass phrase the stored secrets are refused, never read as empty.
  const CVelString sSaved = TsGetConnectPassPhrase();
  TsSetConnectPassPhrase(u"another phrase");
  TsConnectInfo other;
  EXPECT_FALSE(FromTix(tix, other, sErr));
  CVelString sPwd;
  EXPECT_FALSE(c.GetPwd(sPwd, sErr));
  EXPECT_FALSE(sErr.IsEmpty());
  TsSetConnectPassPhrase(sSaved);
}

// On the cloud drive the user id is the access token.
TEST(ConnectInfo, CloudUserIdIsStoredEncryptedAndNeverShown) {
  TsConnectInfo c;
  c.m_sUrl = u"vesk://cloud.example";
  c.m_sUserID = u"token-abc123";
  CVelString sErr;
  const std::string dump = Narrow(c.Dump()), tix = Tix(c), tic = Tic(c);
  for (const std::string* s : {&dump, &tix, &tic}) EXPECT_EQ(s->find("abc123"), std::string::npos) << *s;
  TsConnectInfo fromTix, fromTic;
  ASSERT_TRUE(FromTix(tix, fromTix, sErr)) << Narrow(sErr);
  EXPECT_EQ(Narrow(fromTix.m_sUserID), "token-abc123");
  CVelStringA in(tic.c_str());
  TsStrStream r(&in, true);
  ASSERT_TRUE(fromTic.GetTic(r, sErr)) << Narrow(sErr);
  EXPECT_TRUE(fromTic == c);
  // Other schemes keep their user names readable.
  c.m_sUrl = u"tstp://host";
  EXPECT_NE(Tix(c).find("token-abc123"), std::string::npos);
}

TEST(ConnectInfo, SecureSwitch) {
  struct Case {
    const char16_t* url;
    bool secure;
    const char* result;
  };
  for (const Case& c : {Case{u"tstp://h/x", true, "tstps://h/x"}, Case{u"tstps://h/x", false, "tstp://h/x"},
                        Case{u"tstp://h/x", false, "tstp://h/x"}, Case{u"tstps://h/x", true, "tstps://h/x"},
                        Case{u"no-scheme", true, "no-scheme"}}) {
    TsConnectInfo info;
    info.m_sUrl = c.url;
    info.SetSecure(c.secure);
    EXPECT_EQ(Narrow(info.m_sUrl), c.result) << Narrow(c.url);
  }
}

TEST(ConnectInfo, LocationsNormaliseToEngineUrlsAndBack) {
  TsSetUrlServiceHosts(u"s3.storage.test", u"drive.store.test", u"docs.test");
  struct Case {
    const char16_t* text;
    const char* url;
  };
  for (const Case& c :
       {Case{u"C:\\Pics", "file:///C:\\Pics"}, Case{u"=name", "file:///=name"}, Case{u"~/pics", "file:///~/pics"},
        Case{u"\\\\=srv", "file:\\\\=srv"}, Case{u"\\\\server\\share", "smb://server\\share"},
        Case{u"wm:Phone", "wm://Phone"}, Case{u"wm:/x", "wm:/x"}, Case{u"/home/a", "file:///home/a"},
        Case{u"http://s3.storage.test/b", "s3://s3.storage.test/b"},
        Case{u"HTTPS://s3.storage.test/b", "s3s://s3.storage.test/b"},
        Case{u"https://drive.store.test/x", "acds://drive.store.test/x"},
        Case{u"https://docs.test/x", "sds://docs.test/x"}, Case{u"sd://x", "sds://x"}, Case{u"=", "="}, Case{u"~", "~"},
        Case{u"vesk://a/b", "vesk://a/b"}}) {
    EXPECT_EQ(Narrow(TsNormalizeFsUrl(c.text)), c.url) << Narrow(c.text);
  }
  TsSetUrlServiceHosts(u"", u"", u"");
  EXPECT_EQ(Narrow(TsNormalizeFsUrl(u"http://s3.storage.test/b")), "http://s3.storage.test/b");
  EXPECT_EQ(Narrow(TsNormalizeUrl(u"file:///=name")), "=name");
  EXPECT_EQ(Narrow(TsNormalizeFsUrl(TsNormalizeUrl(u"file:///=name"))), "file:///=name");
  EXPECT_EQ(Narrow(TsNormalizeUrl(u"file:///home/a")), "/home/a");
  EXPECT_EQ(Narrow(TsNormalizeUrl(u"vesk://a")), "vesk://a");
}

}  // namespace
}  // namespace ts::test
