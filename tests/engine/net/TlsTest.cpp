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
    ASSERT_TRUE(SharedNginx().ok) << SharedNginx().Log();
    UseTestResolverAndRoots();
  }
  // A request over a fresh secure connection; the first line of the answer, or the error.
  std::string Get(const std::string& host, int port, const CVelString& sClientCert, VelTErr* pErr = nullptr) {
    vSocket sock;
    sock.m_sClientCertPath = sClientCert;
    VelTErr eErr;
    CVelString sErr;
    if (!sock.ConnectSock(A8(host), port, true, nullptr, eErr, sErr)) {
      if (pErr) *pErr = eErr;
      return "error: " + U8(sErr);
    }
    std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    CVelStringA body;
    if (!sock.SendString(A8(request), eErr, sErr) || !sock.Flush(eErr, sErr) ||
        !sock.RecvBufTillTheEnd(&body, eErr, sErr))
      return "error: " + U8(sErr);
    std::string s = S(body);
    return s.substr(s.rfind("\r\n\r\n") + 4);
  }
  VelNetSettingsScope m_scope;
};

TEST_F(TlsTest, ServerCertificatesAreCheckedByChainAndName) {
  int port = SharedNginx().tlsPort;
  struct Case {
    std::string host;
    std::string result;
    int kind;
  };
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

TEST_F(TlsTest, WithoutTrustedRootsEveryServerFailsVerification) {
  VelNetSettings settings = VelGetNetSettings();
  settings.m_sCaBundlePath.Empty();
  VelSetNetSettings(settings);
  VelTErr eErr;
  CVelString sErr;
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
  EXPECT_EQ(vel_X509_load_cert_crl_file(store, W(Pki().caAndCrlPem.string()), sErr), 2);
  lumora::test::TempDir dir;
  EXPECT_EQ(vel_X509_load_cert_crl_file(store, W(dir.write("junk.pem", "no certificates here\n").string()), sErr), 0);
  X509_STORE_free(store);
  ERR_clear_error();
}

TEST_F(TlsTest, AClientCertificateIsSentWhenConfigured) {
  int port = SharedNginx().clientCertPort;
  EXPECT_NE(Get("localhost", port, CVelString()).find("400"), std::string::npos);
  EXPECT_EQ(Get("localhost", port, W(Pki().clientPem.string())), "client CN=client");
  // This server's certificate names the address too.
  EXPECT_EQ(Get("127.0.0.1", port, W(Pki().clientPem.string())), "client CN=client");
  VelTErr eErr;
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
  EXPECT_FALSE(sock.RecvBufTillTheEnd(&data, eErr, sErr));
  EXPECT_EQ(U8(sErr).rfind("getting tail: SSL read error: ", 0), 0u) << U8(sErr);
  EXPECT_EQ(int(eErr), 3);
  SSL_CTX_free(ctx);
}

// A server that goes silent in the middle of a body is a time-out, over TLS as over plain
// TCP (so the exchange is not tried again on a new connection), not a cut stream.
TEST_F(TlsTest, ASilentServerInTheBodyIsATimeOut) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_file(ctx, Pki().Crt("good").c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_use_PrivateKey_file(ctx, Pki().Key("good").c_str(), SSL_FILETYPE_PEM);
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
    EXPECT_NE(U8(sErr).find("]: Time out"), std::string::npos) << U8(sErr);
    EXPECT_TRUE(sock.m_bTimedOut);
  }
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace ts::test
