#pragma once

#include <string>
#include <vector>

#include "support/engine/NetTestServers.h"
#include "engine/base/ICopyProgress.h"
#include "engine/io/VelProxyInfo.h"
#include "engine/net/VelNetSettings.h"
#include "engine/net/VelSocketProxyHttp.h"

namespace ts::test {

// Collects the user-log lines of an exchange; never stops it.
class LogProgress : public ICopyProgress {
 public:
  bool cbCopyProgress(bool, int64_t, VelTErr&, CVelString&) override { return true; }
  void cbFsLog(int, const CVelString& s) override { lines.push_back(U8(s)); }
  bool Logged(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::vector<std::string> lines;
};

// Net settings, proxy settings and proxy variables as a test sets them, restored after.
class NetScope {
 public:
  NetScope() : m_proxy(g_VelProxyInfo) {
    UseTestResolverAndRoots();
    g_VelProxyInfo = VelProxyInfo();
    g_VelProxyInfo.m_bUseProxy_Auto = false;
  }
  ~NetScope() { g_VelProxyInfo = m_proxy; }

 private:
  VelNetSettingsScope m_settings;
  VelProxyInfo m_proxy;
};

struct Result {
  bool ok = false;
  int status = 0;
  std::string body;
  std::string error;
  int kind = 0;
};

inline Result Exchange(VelSocketProxyHttp& conn, const std::string& method, const std::string& uri, VelHttpTxn& txn) {
  Result r;
  VelTErr eErr;
  CVelString sErr;
  r.ok = txn.SendReceiveTxn(conn, A8(method), A8(uri), eErr, sErr);
  r.status = txn.m_nStatus;
  r.body = S(txn.m_RecvBody.m_sInBodyA);
  r.error = U8(sErr);
  r.kind = eErr;
  return r;
}

inline Result Exchange(VelSocketProxyHttp& conn, const std::string& method, const std::string& uri) {
  VelHttpTxn txn;
  return Exchange(conn, method, uri, txn);
}

// A connection to url (scheme, host and port are taken from it).
inline bool Open(VelSocketProxyHttp& conn, const std::string& url, ICopyProgress* pProgress = nullptr,
                 const std::string& user = "", const std::string& password = "", bool bCookies = false,
                 int nSocketTimeout = 30) {
  VelHttpConnParams params;
  bool bSecure = url.rfind("https://", 0) == 0;
  std::string rest = url.substr(bSecure ? 8 : 7);
  size_t colon = rest.find(':');
  params.m_sHostNameA = A8(rest.substr(0, colon));
  params.m_nHostPort = std::stoi(rest.substr(colon + 1));
  params.m_bSSL = bSecure;
  params.m_bHttpProxy = !bSecure;
  params.m_sUserID = W(user);
  params.m_sPassword = W(password);
  params.m_bSendCookies = params.m_bSaveCookies = bCookies;
  params.m_nSocketTimeout = nSocketTimeout;
  VelTErr eErr;
  CVelString sErr;
  return conn.Connect(params, pProgress, eErr, sErr);
}

}  // namespace ts::test
