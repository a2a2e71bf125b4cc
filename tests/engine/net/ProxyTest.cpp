#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "HttpTestUtil.h"
#include "engine/net/VelSystemProxy.h"

namespace ts::test {
namespace {

// Sets or clears proxy variables for one test and puts the old values back.
class EnvScope {
 public:
  ~EnvScope() {
    for (auto& [name, value] : m_saved) {
      if (value.first)
        ::setenv(name.c_str(), value.second.c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const char* value) {
    if (!m_saved.count(name)) {
      const char* old = std::getenv(name.c_str());
      m_saved[name] = {old != nullptr, old ? old : ""};
    }
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::pair<bool, std::string>> m_saved;
};

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SharedNginx().ok) << SharedNginx().Log();
    for (const char* name : kProxyVariables) m_env.Set(name, nullptr);
  }
  void UseManualProxy(int port, const std::string& user = "", const std::string& password = "") {
    g_VelProxyInfo.m_bUseProxy_Manual = true;
    g_VelProxyInfo.m_sHost = "127.0.0.1";
    g_VelProxyInfo.m_nPort = port;
    g_VelProxyInfo.m_sUserId = A8(user);
    g_VelProxyInfo.m_sPasswd = A8(password);
  }
  std::string Http() const { return "http://localhost:" + std::to_string(SharedNginx().httpPort); }
  std::string Https(const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(SharedNginx().tlsPort);
  }
  NetScope m_scope;
  EnvScope m_env;
};

TEST_F(ProxyTest, HttpStyleProxyGetsTheAbsoluteForm) {
  TinyProxy proxy;
  ASSERT_TRUE(proxy.ok) << proxy.Log();
  UseManualProxy(proxy.port);
  LogProgress progress;
  VelSocketProxyHttp conn;
  ASSERT_TRUE(Open(conn, Http(), &progress));
  Result r = Exchange(conn, "GET", "/echo-head");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body.rfind("GET /echo-head host=localhost", 0), 0u) << r.body;
  EXPECT_TRUE(progress.Logged("Using proxy 127.0.0.1:" + std::to_string(proxy.port) + " http-style=1"));
  EXPECT_NE(proxy.Log().find("GET http://localhost:" + std::to_string(SharedNginx().httpPort) + "/echo-head"),
            std::string::npos)
      << proxy.Log();
}

TEST_F(ProxyTest, TunnelCarriesTlsCheckedEndToEnd) {
  TinyProxy proxy;
  ASSERT_TRUE(proxy.ok) << proxy.Log();
  UseManualProxy(proxy.port);
  {
    LogProgress progress;
    VelSocketProxyHttp conn;
    ASSERT_TRUE(Open(conn, Https(), &progress));
    Result r = Exchange(conn, "GET", "/small.txt");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "small body\n");
    EXPECT_TRUE(progress.Logged("Using proxy 127.0.0.1:" + std::to_string(proxy.port) + " http-style=0"));
  }
  // Through the tunnel the server's certificate must still name the host.
  VelSocketProxyHttp conn;
  VelHttpConnParams params;
  params.m_sHostNameA = "127.0.0.1";
  params.m_nHostPort = SharedNginx().tlsPort;
  params.m_bSSL = true;
  params.m_bHttpProxy = false;
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(conn.Connect(params, nullptr, eErr, sErr));
  EXPECT_EQ(U8(sErr), "Name in certificate 'other.test' doesn't match server name '127.0.0.1'");
  EXPECT_EQ(int(eErr), 2);
}

TEST_F(ProxyTest, ProxyCredentialsAreSentWhenAskedAndRefusalIsAnError) {
  TinyProxy proxy("puser", "ppass");
  ASSERT_TRUE(proxy.ok) << proxy.Log();
  struct Case {
    std::string url;
    std::string password;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {Http(), "ppass", true, ""},
      {Https(), "ppass", true, ""},
      // This proxy refuses wrong credentials with a 401, which through an http-style
      // proxy cannot be told from the server's own.
      {Http(), "wrong", false, "Server requests authentication 1, but you have not provided even UserID"},
      {Https(), "wrong", false, "Connect to Proxy: Incorrect Proxy Basic Authentication Credentials"},
  };
  for (const Case& c : cases) {
    UseManualProxy(proxy.port, "puser", c.password);
    VelSocketProxyHttp conn;
    VelHttpConnParams params;
    params.m_sUrl = W(c.url + "/small.txt");
    VelHttpTxn txn;
    VelTErr eErr;
    CVelString sErr;
    bool ok = DoVelHttpTxnAndClose(txn, params, "GET", nullptr, eErr, sErr);
    EXPECT_EQ(ok, c.ok) << c.url << " " << U8(sErr);
    if (ok) {
      EXPECT_EQ(S(txn.m_RecvBody.m_sInBodyA), "small body\n");
    } else {
      EXPECT_EQ(U8(sErr), c.error);
      EXPECT_EQ(int(eErr), c.url == Http() ? 2 : 1);
    }
  }
}

TEST_F(ProxyTest, AnUnreachableProxyFallsBackToDirect) {
  UseManualProxy(FreePort());
  LogProgress progress;
  VelSocketProxyHttp conn;
  ASSERT_TRUE(Open(conn, Https(), &progress));
  EXPECT_EQ(Exchange(conn, "GET", "/small.txt").body, "small body\n");
  EXPECT_TRUE(progress.Logged("CONNECT proxy error, try direct connection: [connecting 127.0.0.1:"));
}

TEST_F(ProxyTest, EnvironmentProxyAndItsExceptions) {
  TinyProxy proxy;
  ASSERT_TRUE(proxy.ok) << proxy.Log();
  g_VelProxyInfo.m_bUseProxy_Auto = true;
  std::string url = "http://127.0.0.1:" + std::to_string(proxy.port);
  m_env.Set("http_proxy", url.c_str());
  for (const char* noProxy : {static_cast<const char*>(nullptr), "example.org, .localhost, localhost"}) {
    m_env.Set("no_proxy", noProxy);
    LogProgress progress;
    VelSocketProxyHttp conn;
    ASSERT_TRUE(Open(conn, Http(), &progress));
    EXPECT_EQ(Exchange(conn, "GET", "/hello").body, "hello");
    EXPECT_EQ(progress.Logged("Using proxy 127.0.0.1:"), noProxy == nullptr);
  }
}

TEST(SystemProxyTest, EnvironmentValues) {
  EnvScope env;
  for (const char* name : kProxyVariables) env.Set(name, nullptr);
  struct Case {
    const char* httpsProxy;
    const char* noProxy;
    std::string host;
    bool ok;
    std::string proxy;  // "host:port user pass", or "" for none
  };
  const Case cases[] = {
      {"http://u%40x:p%3Aw@proxy.test:3128/", nullptr, "srv.test", true, "proxy.test:3128 u@x p:w"},
      {"proxy.test:8080", nullptr, "srv.test", true, "proxy.test:8080  "},
      {"http://proxy.test:3128", "*", "srv.test", true, ""},
      {"http://proxy.test:3128", "test", "a.srv.test", true, ""},
      {"http://proxy.test:3128", "srv.test", "notsrv.test", true, "proxy.test:3128  "},
      {"socks5://proxy.test:1080", nullptr, "srv.test", false, ""},
      {nullptr, nullptr, "srv.test", true, ""},
  };
  for (const Case& c : cases) {
    env.Set("https_proxy", c.httpsProxy);
    env.Set("no_proxy", c.noProxy);
    CVelStringA host, user, pass;
    int port = 0;
    VelTErr eErr;
    CVelString sErr;
    bool ok = VelGetSystemProxySettings(A8(c.host), 443, A8("https://" + c.host + "/"), &host, &port, &user, &pass,
                                        eErr, sErr);
    EXPECT_EQ(ok, c.ok) << c.httpsProxy;
    std::string got = host.IsEmpty() ? "" : S(host) + ":" + std::to_string(port) + " " + S(user) + " " + S(pass);
    EXPECT_EQ(got, c.proxy) << (c.httpsProxy ? c.httpsProxy : "none");
  }
}

}  // namespace
}  // namespace ts::test
