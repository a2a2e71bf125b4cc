#pragma once

// The loopback stand-in for the cloud drive's service (orvane_server.py, written from the
// service's interface), started per object on a free port and stopped with it, and the
// account the tests use.

#include <cstdlib>
#include <string>
#include <vector>

#include "FsTestUtil.h"
#include "engine/fs/OrvaneFS.h"
#include "support/ControlFile.h"
#include "support/engine/NetTestServers.h"

namespace ts::test {

inline const char* const kClientId = "lumoratestclient01";
inline const char* const kClientSecret = "5b0e8f1c-2d4a-4e6b-9c3d-7a1f0e2b4c6d";
inline const char* const kUser = "ann";
inline const char* const kPassword = "pa ss&word=1";
// Every character a bearer token may hold beside letters and digits, as the handed-out ones.
inline const char* const kPlainToken = "plain-token-1-._~+/==";
// The refresh token of a sign-in of before (the identity service takes it once).
inline const char* const kRefreshToken = "rt-signed-in-before";
// The same user's sign-in of before on a second device.
inline const char* const kOtherRefreshToken = "rt-signed-in-before-elsewhere";

class OrvaneServer {
 public:
  OrvaneServer() {
    const char* src = std::getenv("LUMORA_SOURCE_DIR");
    const std::string script = std::string(src ? src : ".") + "/tests/engine/fs/orvane_server.py";
    WriteFile(state() / "config.json", std::string("{\"client_id\": \"") + kClientId + "\", \"client_secret\": \"" +
                                           kClientSecret + "\", \"accounts\": {\"" + kUser + "\": \"" + kPassword +
                                           "\"}, \"plain_tokens\": [\"" + kPlainToken + "\"], \"refresh_tokens\": {\"" +
                                           kRefreshToken + "\": \"" + kUser + "\", \"" + kOtherRefreshToken +
                                           "\": \"" + kUser + "\"}}");
    // Another test's server may bind the free port first: ours then ends, and the next try
    // takes another.
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
      m_proc.Stop();
      port = FreePort();
      ok = m_proc.Start({"/usr/bin/python3", script, std::to_string(port), state().string(), Pki().Crt("good").string(),
                         Pki().Key("good").string()},
                        m_dir.path / "log") &&
           WaitForPort(m_proc, port);
    }
  }
  fsys::path state() const { return m_dir.path; }
  fsys::path tree() const { return m_dir.path / "tree"; }
  void Control(const std::string& json) const { lumora::test::writeControlFile(state() / "control.json", json); }
  // One line per request; the authorization's token only with bAuth.
  std::vector<std::string> Log(bool bAuth = false) const {
    std::vector<std::string> lines;
    std::string all = ReadFile(state() / "requests.log"), line;
    for (char c : all) {
      if (c == '\n') {
        const size_t iAuth = line.find("|auth=");
        lines.push_back(bAuth || iAuth == std::string::npos ? line : line.substr(0, iAuth));
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  void ClearLog() const { WriteFile(state() / "requests.log", ""); }
  // The request lines only ("METHOD URI").
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& l : Log()) out.push_back(l.substr(0, l.find('|')));
    return out;
  }
  std::string ServerLog() const { return ReadFile(m_dir.path / "log"); }
  std::string Url() const { return "vesk://localhost:" + std::to_string(port); }
  void UseAsService() const {
    OrvaneSettings settings;
    const std::string host = "localhost:" + std::to_string(port);
    settings.sServiceHost = host.c_str();
    settings.sIdentityHost = host.c_str();
    settings.sClientId = kClientId;
    settings.sClientSecret = kClientSecret;
    settings.nSendRecvTimeout = 20;
    OrvaneSetSettings(settings);
  }
  int port = 0;
  bool ok = false;

 private:
  TempFolder m_dir;
  ChildProcess m_proc;
};

inline TsConnectInfo Conn(const OrvaneServer& server, const std::string& user, const std::string& password) {
  TsConnectInfo conn;
  conn.m_sUrl = Wide(server.Url());
  conn.m_sUserID = Wide(user);
  CVelString sErr;
  if (!password.empty()) {
    EXPECT_TRUE(conn.SetPwd(Wide(password), sErr)) << Narrow(sErr);
  }
  return conn;
}

inline void ForgetCache() {
  g_OrvaneFileList.Reset();
  g_OrvaneFileList.InvalidateQuotaCache();
  if (g_OrvaneFileList.IsLoading()) g_OrvaneFileList.EndLoading(VelTErr_None, CVelString());
}

}  // namespace ts::test
