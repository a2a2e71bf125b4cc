#pragma once

// TsInetFileSys: the base of the drivers that reach their files over HTTP (peer
// transfer, S3, the cloud drive). It adds the connection parameters, the kept-alive
// proxy-aware connection, the secure scheme name, the server address text and the
// turning of a connection record into connection parameters. User name and password
// written into the URL win over the record's and never reach the parameters' URL; no
// password reaches a trace.

#include <cstdint>

#include "engine/fs/TsFileSys.h"
#include "engine/net/VelHttpMessage.h"
#include "engine/net/VelSocketProxyHttp.h"

namespace ts {

class TsInetFileSys : public TsFileSys {
 public:
  TsInetFileSys() = default;
  ~TsInetFileSys() override;

  // Drops the connection and resets the parameters, then the base state.
  void Init() override;
  // The connection gets the interface too (its stop polling).
  ICopyProgress* SetProgress(ICopyProgress* pProgress) override;
  // Text 1, with "s://" for a secure connection when the secure form is a prefix.
  CVelString GetSchemeName() override;
  virtual int GetDefaultPort() = 0;
  // Whether the user id is itself a credential (an access token) and stays out of traces.
  virtual bool UserIdIsSecret() { return false; }
  // Scheme and host, with ":port" when the port is not the default one.
  CVelString GetHostPort();

  VelHttpConnParams m_params;
  VelSocketProxyHttp m_sock;
  bool m_bWasConnected = false;
};

// Fills pFs->m_params from the record: host, port, TLS by scheme, user id and password
// (from the URL when it has them, else the record's, decrypted); sPath gets the URL's
// path and extra information without trailing slashes ("x://" kept with
// bUrlStyleTrimming). The driver's ConnectFS sets the error kind.
bool TsExtractUseridPasswordFromUrl(TsInetFileSys* pFs, const TsConnectInfo& conn, const char* szPlainScheme,
                                    int nPlainPort, const char* szSecureScheme, int nSecurePort, bool bUrlStyleTrimming,
                                    CVelString& sPath, CVelString& sErr);

}  // namespace ts
