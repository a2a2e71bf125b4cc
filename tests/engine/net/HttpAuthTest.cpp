/*
 * Tests how authentication challenges are parsed, how Digest answers are computed and how a
 * connection behaves when a server keeps refusing it. The first three tests need no network:
 * VelHttpGetAuthMethod fills a method map, VelDigestAuth::Parse takes its values from that map,
 * and GetResp writes the header line, in that order. The others run whole exchanges on localhost
 * against Civetweb or a scripted RawServer. They declare a NetScope first, so that it outlives the
 * servers and connections made after it.
 */
#include <gtest/gtest.h>

#include "HttpTestUtil.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/VelHttpAuth.h"

namespace ts::test {
namespace {

// The method number is 1 for Basic, 2 for Digest, 3 for NTLM and 0 for Negotiate. Digest is chosen
// over Basic whichever of them comes first in the header, and NTLM is chosen over a Basic that
// follows it.
TEST(HttpAuthTest, ChallengeHeadersAndTheChosenMethod) {
  struct Case {
    std::string header;
    bool ok;
    int method;
    std::string methods;  // the names found, in a fixed order
    std::string error;
  };
  const Case cases[] = {
      {"Basic realm=\"a\"", true, 1, "basic", ""},
      {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\", Basic realm=\"b\"", true, 2, "basic digest", ""},
      {"Basic realm=\"b\"; Digest realm=\"r\", nonce=\"n\"", true, 2, "basic digest", ""},
      {"NTLM; Basic realm=\"x\"", true, 3, "basic ntlm", ""},
      {"NTLM abc; Basic realm=\"x\"", true, 3, "ntlm", ""},
      {"Negotiate", true, 0, "negotiate", ""},
      {"", false, 0, "", "no auth header"},
      {"Digest realm", false, 0, "", "bad = after name"},
      {"Digest realm=", false, 0, "", "bad token after name ="},
      {"Digest realm=\"r\" nonce=\"n\"", false, 0, "", "no , after name=value"},
  };
  for (const Case& c : cases) {
    VelAuthMethodMap methods;
    // Starts at -1 so that the 0 expected for Negotiate has to come from the parser.
    int nMethod = -1;
    VelTErr eErr;
    CVelString sErr;
    bool ok = VelHttpGetAuthMethod(A8(c.header), methods, &nMethod, eErr, sErr);
    EXPECT_EQ(ok, c.ok) << c.header;
    // A refused header is judged by its error text alone; the number and the map are not looked
    // at.
    if (!ok) {
      EXPECT_EQ(U8(sErr), c.error) << c.header;
      continue;
    }
    EXPECT_EQ(nMethod, c.method) << c.header;
    std::string found;
    // Asking by name in a fixed order makes the result independent of the header: with Digest
    // first and Basic second the string is still "basic digest".
    for (const char* name : {"basic", "digest", "negotiate", "ntlm"})
      if (methods.Lookup(name)) found += std::string(found.empty() ? "" : " ") + name;
    EXPECT_EQ(found, c.methods) << c.header;
  }
  VelAuthMethodMap methods;
  int nMethod = 0;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(VelHttpGetAuthMethod("Basic realm=\"a\"", methods, &nMethod, eErr, sErr));
  EXPECT_EQ(S(methods.Param("basic", "realm")), "a");
}

// RFC 2617, section 3.5.
TEST(HttpAuthTest, DigestAnswerOfThePublishedExample) {
  VelAuthMethodMap methods;
  int nMethod = 0;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(VelHttpGetAuthMethod(
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
      methods, &nMethod, eErr, sErr));
  VelDigestAuth digest;
  // Starts as true, so Parse must write false when the challenge has no stale parameter.
  bool bStale = true;
  digest.Parse(methods, u"Mufasa", u"Circle Of Life", &bStale);
  EXPECT_FALSE(bStale);
  // The client nonce enters the hash, so the published response can be reproduced only with the
  // published value. It is set after Parse and before the first GetResp.
  digest.SetCnonceForTest("0a4f113b");
  CVelStringA line;
  digest.GetResp(&line, "GET", "/dir/index.html", u"Mufasa");
  EXPECT_EQ(S(line),
            "Authorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\",uri=\"/dir/index.html\","
            "algorithm=MD5,nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",cnonce=\"0a4f113b\","
            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",qop=auth,nc=00000001,"
            "response=\"6629fae49393a05397450978507c4ef1\"\r\n");
  // A second answer to the same nonce must carry the next count, which is why GetResp changes the
  // object and one object has to serve a whole series of requests.
  digest.GetResp(&line, "GET", "/dir/index.html", u"Mufasa");
  EXPECT_NE(S(line).find("nc=00000002"), std::string::npos);
}

TEST(HttpAuthTest, DigestWithoutQopAndWithSessionKeys) {
  VelAuthMethodMap methods;
  int nMethod = 0;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(VelHttpGetAuthMethod("Digest realm=\"r\", nonce=\"n\", stale=TRUE", methods, &nMethod, eErr, sErr));
  VelDigestAuth digest;
  bool bStale = false;
  digest.Parse(methods, u"u", u"p", &bStale);
  EXPECT_TRUE(bStale);
  CVelStringA line;
  digest.GetResp(&line, "GET", "/x", u"u");
  // Without qop the response is MD5(H1:nonce:H2), where H1 is the MD5 of "u:r:p" and H2 that of
  // "GET:/x". No client nonce or count takes part, and the header line below names neither.
  std::string expected = S(VelMd5HexA(VelMd5HexA("u:r:p") + ":n:" + VelMd5HexA("GET:/x")));
  EXPECT_EQ(S(line),
            "Authorization: Digest username=\"u\",realm=\"r\",uri=\"/x\",algorithm=MD5,nonce=\"n\",response=\"" +
                expected + "\"\r\n");

  // The same map and digest object now take a second challenge. The count expected below is 1
  // again, although GetResp has already run once on this object.
  ASSERT_TRUE(VelHttpGetAuthMethod("Digest realm=\"r\", nonce=\"n\", algorithm=md5-SESS, qop=\"auth-int\"", methods,
                                   &nMethod, eErr, sErr));
  digest.Parse(methods, u"u", u"p", &bStale);
  EXPECT_TRUE(digest.m_bSess);
  EXPECT_EQ(digest.m_sCnonceA.GetLength(), 8);
  // With a session algorithm the user's hash is hashed again with both nonces, so the key belongs
  // to the client nonce that the object holds after Parse.
  EXPECT_EQ(S(digest.m_sSessKeyA), S(VelMd5HexA(VelMd5HexA("u:r:p") + ":n:" + digest.m_sCnonceA)));
  digest.GetResp(&line, "PUT", "/y", u"u");
  // The challenge spells the algorithm "md5-SESS"; it is recognised whatever its case and sent
  // back in the standard spelling.
  EXPECT_NE(S(line).find("algorithm=MD5-sess"), std::string::npos);
  EXPECT_NE(S(line).find(",qop=auth,nc=00000001,"), std::string::npos);
}

TEST(HttpAuthTest, DigestAgainstCivetweb) {
  NetScope scope;
  CivetDigestServer server("alice", "s3cret", "lumora-tests");
  ASSERT_TRUE(server.ok);
  struct Case {
    std::string password;
    bool ok;
    std::string result;
  };
  const Case cases[] = {
      {"s3cret", true, "digest secret\n"},
      {"wrong", false, "Incorrect Digest auth UserID or Password: Server says: Unauthorized (status code 401)"},
  };
  for (const Case& c : cases) {
    VelSocketProxyHttp conn;
    // A new connection for each case keeps the credentials accepted in the first one out of the
    // second.
    ASSERT_TRUE(Open(conn, "http://localhost:" + std::to_string(server.port), nullptr, "alice", c.password));
    Result r = Exchange(conn, "GET", "/secret.txt");
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(c.ok ? r.body : r.error, c.result);
    if (c.ok) {
      // The next request answers the same nonce at once, with the next count.
      EXPECT_EQ(Exchange(conn, "GET", "/secret.txt").body, "digest secret\n");
    } else {
      EXPECT_EQ(r.kind, 2);
    }
  }
}

TEST(HttpAuthTest, StaleNoncesAreAnsweredUntilTheLimits) {
  NetScope scope;
  // Every answer with credentials says the nonce is stale.
  RawServer server([](int fd, int) {
    // Serves request after request on one connection until the client closes it, when ReadRequest
    // returns an empty head. The first request has no credentials and gets a plain challenge;
    // those with Digest credentials are told that the nonce is stale.
    for (;;) {
      std::string head = ReadRequest(fd);
      if (head.empty()) return;
      bool bAuth = head.find("Authorization: Digest ") != std::string::npos;
      WriteAll(fd, std::string("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n") +
                       "WWW-Authenticate: Digest realm=\"r\", nonce=\"n" + std::to_string(rand()) + "\", qop=\"auth\"" +
                       (bAuth ? ", stale=true" : "") + "\r\n\r\n");
    }
  });
  VelSocketProxyHttp conn;
  ASSERT_TRUE(Open(conn, "http://localhost:" + std::to_string(server.port), nullptr, "u", "p"));
  Result r = Exchange(conn, "GET", "/");
  // Two limits are seen in turn on the same connection object: this exchange ends at the general
  // limit on attempts, the next one at the limit on stale nonces, which is reported as an
  // authentication error of kind 2.
  EXPECT_EQ(r.error,
            "[Digest auth stale nonce]: ; Too many send-receive attempts, please report to support@tandemsync.invalid");
  r = Exchange(conn, "GET", "/");
  EXPECT_EQ(r.error, "Digest authentication failed due to everlasting nonce expiration");
  EXPECT_EQ(r.kind, 2);
}

TEST(HttpAuthTest, ChallengesTheEngineCannotAnswer) {
  NetScope scope;
  struct Case {
    std::string challenge;
    std::string error;
    int kind;
  };
  // The two header lines of the first row are joined with "; " into one list. NTLM is chosen from
  // it, so the exchange fails although Basic is offered too. Without a challenge there is nothing
  // to answer, and the plain status error of kind 7 remains.
  const Case cases[] = {
      {"WWW-Authenticate: NTLM\r\nWWW-Authenticate: Basic realm=\"x\"\r\n",
       "Auth method not supported: NTLM; Basic realm=\"x\", Error: Server says: Unauthorized (status code 401)", 2},
      {"", "Server says: Unauthorized (status code 401)", 7},
  };
  for (const Case& c : cases) {
    RawServer server([&](int fd, int) {
      if (!ReadRequest(fd).empty())
        WriteAll(fd, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n" + c.challenge + "\r\n");
    });
    VelSocketProxyHttp conn;
    ASSERT_TRUE(Open(conn, "http://localhost:" + std::to_string(server.port), nullptr, "u", "p"));
    Result r = Exchange(conn, "GET", "/");
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.kind, c.kind);
  }
}

}  // namespace
}  // namespace ts::test
