/*
 * Checks how vSocket verifies servers, resumes sessions, presents a client certificate and reports
 * broken streams over TLS. The certificate and resumption tests send a request through the
 * fixture's Get to a shared nginx, which answers with a short text naming the host or client it
 * saw; the stream tests run their own small OpenSSL server, because they need it to misbehave.
 * Trusted roots are process-wide settings, set anew before each test and emptied or restored
 * inside some of them. Sessions also outlive a single connection, so the order of requests matters
 * where resumption is checked.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include "support/engine/NetTestServers.h"
#include "engine/net/VelNetSettings.h"
#include "engine/net/VelSsl.h"
#include "engine/net/vSocket.h"

namespace ts::test {
namespace {

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs against a server that
    // did not start.
    ASSERT_TRUE(SharedNginx().ok) << SharedNginx().Log();
    UseTestResolverAndRoots();
  }
  // A request over a fresh secure connection; the first line of the answer, or the error.
  // pResumed: whether the handshake resumed a session.
  std::string Get(const std::string& host, int port, const CVelString& sClientCert, VelTErr* pErr = nullptr,
                  bool* pResumed = nullptr) {
    vSocket sock;
    // Has to be set before ConnectSock, because the handshake that presents the certificate takes
    // place inside that call.
    sock.m_sClientCertPath = sClientCert;
    VelTErr eErr;
    CVelString sErr;
    const bool bConnected = sock.ConnectSock(A8(host), port, true, nullptr, eErr, sErr);
    // Read before the failure return, so that a refused connection reports its state too. Without
    // an SSL object the answer is false.
    if (pResumed) *pResumed = sock.m_pSSL && SSL_session_reused(sock.m_pSSL) == 1;
    if (!bConnected) {
      // The kind is handed out for a failed connect alone; an error while sending or receiving
      // leaves *pErr as it was.
      if (pErr) *pErr = eErr;
      return "error: " + U8(sErr);
    }
    // "Connection: close" makes the server end the stream after its answer; on a kept connection
    // RecvBufTillTheEnd would go on waiting.
    std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    CVelStringA body;
    if (!sock.SendString(A8(request), eErr, sErr) || !sock.Flush(eErr, sErr) ||
        !sock.RecvBufTillTheEnd(&body, eErr, sErr))
      return "error: " + U8(sErr);
    std::string s = S(body);
    // The received text still holds the headers. Cutting after the last blank line leaves the
    // body, such as "tls localhost", so a body must not contain a blank line itself.
    return s.substr(s.rfind("\r\n\r\n") + 4);
  }
  // Changes a copy of the current settings, so the resolver overrides stay and the test names
  // still lead to the local server.
  static void UseNoRoots() {
    VelNetSettings settings = VelGetNetSettings();
    settings.m_sCaBundlePath.Empty();
    VelSetNetSettings(settings);
  }
  // As a member it is constructed before SetUp and destroyed after the test body, so its lifetime
  // encloses the settings changes made in both.
  VelNetSettingsScope m_scope;
};

TEST_F(TlsTest, ServerCertificatesAreCheckedByChainAndName) {
  int port = SharedNginx().tlsPort;
  struct Case {
    std::string host;
    std::string result;
    int kind;
  };
  // A wildcard stands for exactly one label: '*.wild.test' covers a.wild.test but neither
  // x.a.wild.test nor wild.test itself. Letter case does not matter. Kind 0 marks a success, for
  // which Get hands out no kind to compare.
  const Case cases[] = {
      {"localhost", "tls localhost", 0},
      // No name is sent for an address: the default certificate does not name it.
      {"127.0.0.1", "error: Name in certificate 'other.test' doesn't match server name '127.0.0.1'", 2},
      {"san.test", "tls san.test", 0},  // subjectAltName only, chosen by the name sent
      {"a.wild.test", "tls a.wild.test", 0},
      {"A.WILD.TEST", "tls A.WILD.TEST", 0},
      {"x.a.wild.test", "error: Name in certificate '*.wild.test' doesn't match server name 'x.a.wild.test'", 2},
      {"wild.test", "error: Name in certificate '*.wild.test' doesn't match server name 'wild.test'", 2},
      {"other-name.test", "error: Name in certificate 'other.test' doesn't match server name 'other-name.test'", 2},
      {"expired.test", "error: No Certificate or it does not verify (error 10): certificate has expired", 2},
      {"unknown.test", "error: No Certificate or it does not verify (error 20): unable to get local issuer certificate",
       2},
  };
  for (const Case& c : cases) {
    VelTErr eErr;
    std::string got = Get(c.host, port, CVelString(), &eErr);
    EXPECT_EQ(got, c.result) << c.host;
    if (c.kind != 0) {
      EXPECT_EQ(int(eErr), c.kind) << c.host;
    }
  }
}

// A server met before resumes its session on the next connection: only one that passed
// the checks, for the name and client certificate it was made for, and not once the
// trusted roots have changed.
TEST_F(TlsTest, AServerMetBeforeResumesItsSessionOnceChecked) {
  const int port = SharedNginx().tlsPort, clientPort = SharedNginx().clientCertPort;
  const CVelString sClient = W(Pki().clientPem.string());
  const std::string sExpired = "error: No Certificate or it does not verify (error 10): certificate has expired";
  // What a step does to the trusted roots before it connects: leave them, empty them, or install
  // the test roots again.
  enum Roots { kSame, kNone, kBack };
  struct Step {
    std::string host;
    int port;
    CVelString sClientCert;
    Roots roots;
    std::string result;  // "400": an answer that holds it
    bool bResumed;
  };
  // Sessions of earlier tests are of the roots before the first step's.
  const Step steps[] = {
      {"localhost", port, CVelString(), kNone,
       "error: No Certificate or it does not verify (error 20): unable to get local issuer certificate", false},
      {"localhost", port, CVelString(), kBack, "tls localhost", false},
      {"localhost", port, CVelString(), kSame, "tls localhost", true},
      {"other-name.test", port, CVelString(), kSame,
       "error: Name in certificate 'other.test' doesn't match server name 'other-name.test'", false},
      {"expired.test", port, CVelString(), kSame, sExpired, false},
      {"expired.test", port, CVelString(), kSame, sExpired, false},
      {"localhost", clientPort, sClient, kSame, "client CN=client", false},
      {"localhost", clientPort, sClient, kSame, "client CN=client", true},
      {"localhost", clientPort, CVelString(), kSame, "400", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.host + ":" + std::to_string(step.port) + (step.sClientCert.IsEmpty() ? "" : " with a client") +
                 (step.roots == kNone   ? " without roots"
                  : step.roots == kBack ? " with the roots back"
                                        : ""));
    if (step.roots == kNone) {
      UseNoRoots();
    } else if (step.roots == kBack) {
      UseTestResolverAndRoots();
    }
    bool bResumed = false;
    const std::string got = Get(step.host, step.port, step.sClientCert, nullptr, &bResumed);
    if (step.result == "400")
      EXPECT_NE(got.find("400"), std::string::npos) << got;
    else
      EXPECT_EQ(got, step.result);
    EXPECT_EQ(bResumed, step.bResumed);
  }
}

TEST_F(TlsTest, WithoutTrustedRootsEveryServerFailsVerification) {
  UseNoRoots();
  VelTErr eErr;
  CVelString sErr;
  // Missing roots do not fail the initialization: it returns true and leaves the reason in sErr. A
  // second call with unchanged settings reports that the library is already set up. The lack of
  // roots then shows as a verification error on connecting.
  ASSERT_TRUE(OpenSSL_Init(nullptr, eErr, sErr));
  EXPECT_EQ(U8(sErr).rfind("SSL: Cannot load trusted root certificates from '': ", 0), 0u) << U8(sErr);
  CVelString sAgain;
  ASSERT_TRUE(OpenSSL_Init(nullptr, eErr, sAgain));
  EXPECT_EQ(U8(sAgain), "SSL Library already initialized");
  EXPECT_EQ(Get("localhost", SharedNginx().tlsPort, CVelString(), &eErr),
            "error: No Certificate or it does not verify (error 20): unable to get local issuer certificate");
}

TEST_F(TlsTest, TrustedRootBundlesLoadCertificatesAndCrls) {
  X509_STORE* store = X509_STORE_new();
  CVelString sErr;
  // The return value counts the entries loaded into the store: 2 for this bundle, 0 for a file
  // without any PEM block.
  EXPECT_EQ(vel_X509_load_cert_crl_file(store, W(Pki().caAndCrlPem.string()), sErr), 2);
  lumora::test::TempDir dir;
  EXPECT_EQ(vel_X509_load_cert_crl_file(store, W(dir.write("junk.pem", "no certificates here\n").string()), sErr), 0);
  X509_STORE_free(store);
  // The failed load may leave entries in this thread's OpenSSL error queue, which SSL_get_error
  // would consult in a later test on the same thread.
  ERR_clear_error();
}

TEST_F(TlsTest, AClientCertificateIsSentWhenConfigured) {
  int port = SharedNginx().clientCertPort;
  // Without a certificate the handshake still succeeds; the refusal comes as an HTTP answer with
  // status 400.
  EXPECT_NE(Get("localhost", port, CVelString()).find("400"), std::string::npos);
  EXPECT_EQ(Get("localhost", port, W(Pki().clientPem.string())), "client CN=client");
  // This server's certificate names the address too.
  EXPECT_EQ(Get("127.0.0.1", port, W(Pki().clientPem.string())), "client CN=client");
  VelTErr eErr;
  // A client file without a usable key fails the connect with kind 5, apart from the kind 2 of a
  // rejected server certificate.
  EXPECT_EQ(Get("localhost", port, W(Pki().clientNoKey.string()), &eErr), "error: Failed to parse RSA PEM key");
  EXPECT_EQ(int(eErr), 5);
}

TEST_F(TlsTest, AStreamCutWithoutCloseNoticeIsAnError) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_file(ctx, Pki().Crt("good").c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_use_PrivateKey_file(ctx, Pki().Key("good").c_str(), SSL_FILETYPE_PEM);
  RawServer server([ctx](int fd, int) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      char buf[256];
      // Waits for the request before answering, so the client has finished sending when the stream
      // is cut.
      SSL_read(ssl, buf, sizeof buf);
      const char kPart[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart";
      SSL_write(ssl, kPart, sizeof kPart - 1);
    }
    SSL_free(ssl);  // no SSL_shutdown: the TCP stream just ends
  });
  vSocket sock;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(sock.ConnectSock("localhost", server.port, true, nullptr, eErr, sErr)) << U8(sErr);
  ASSERT_TRUE(sock.SendString("GET / HTTP/1.1\r\n\r\n", eErr, sErr) && sock.Flush(eErr, sErr));
  CVelStringA data;
  // The plain end of a TCP stream could be a truncation, so TLS needs a close notice to count it
  // as complete. The four body bytes that did arrive do not turn this into a success.
  EXPECT_FALSE(sock.RecvBufTillTheEnd(&data, eErr, sErr));
  EXPECT_EQ(U8(sErr).rfind("getting tail: SSL read error: ", 0), 0u) << U8(sErr);
  EXPECT_EQ(int(eErr), 3);
  // SSL_new took its own reference on the context, so a handler that has not yet freed its SSL
  // object keeps the context alive.
  SSL_CTX_free(ctx);
}

// A server that goes silent in the middle of a body is a time-out, over TLS as over plain
// TCP (so the exchange is not tried again on a new connection), not a cut stream.
TEST_F(TlsTest, ASilentServerInTheBodyIsATimeOut) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_file(ctx, Pki().Crt("good").c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_use_PrivateKey_file(ctx, Pki().Key("good").c_str(), SSL_FILETYPE_PEM);
  // The server lives inside the loop and is gone before the next round, while both rounds share
  // the context, which is freed after the loop.
  for (const bool bTls : {false, true}) {
    SCOPED_TRACE(bTls ? "TLS" : "plain");
    RawServer server([ctx, bTls](int fd, int) {
      const char kPart[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart";
      char buf[256];
      SSL* ssl = nullptr;
      if (bTls) {
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1 && SSL_read(ssl, buf, sizeof buf) > 0) SSL_write(ssl, kPart, sizeof kPart - 1);
      } else if (::read(fd, buf, sizeof buf) > 0) {
        WriteAll(fd, kPart);
      }
      // Reads the raw descriptor even under TLS, because the content does not matter: the loop
      // holds the connection open until the client closes it.
      while (::read(fd, buf, sizeof buf) > 0) {
      }  // silent until the client gives up
      if (ssl) SSL_free(ssl);
    });
    vSocket sock;
    sock.m_nSocketTimeout = 1;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(sock.ConnectSock("localhost", server.port, bTls, nullptr, eErr, sErr)) << U8(sErr);
    ASSERT_TRUE(sock.SendString("GET / HTTP/1.1\r\n\r\n", eErr, sErr) && sock.Flush(eErr, sErr));
    CVelStringA data;
    EXPECT_FALSE(sock.RecvBufTillTheEnd(&data, eErr, sErr));
    // Both rounds must end in the same text, and m_bTimedOut must be set; the cut stream in the
    // test above reads "SSL read error" instead.
    EXPECT_NE(U8(sErr).find("]: Time out"), std::string::npos) << U8(sErr);
    EXPECT_TRUE(sock.m_bTimedOut);
  }
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace ts::test
