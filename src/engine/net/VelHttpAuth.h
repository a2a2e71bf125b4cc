#pragma once

// HTTP authentication: splitting a WWW-Authenticate / Proxy-Authenticate value into the
// offered methods (VelHttpGetAuthMethod) and the Digest state of a connection
// (VelDigestAuth: MD5 and MD5-sess, qop=auth). The exchange engine answers servers with
// Basic or Digest and proxies with Basic only.

#include "engine/base/CVelMap.h"
#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"

namespace ts {

enum vel_auth_method : int {
  VelAuthNone = 0,
  VelAuthBasic = 1,
  VelAuthDigest = 2,
  VelAuthNtlm1 = 3,
  VelAuthMSPassport = 6,
};

struct VelAuthMethodInfo {
  CVelStringA m_sName;
  CVelStringA main_val;
  CVelMap<CVelStringA, CVelStringA> m_params;
};

// Method name (lower case) -> its record; records are owned by the map's holder.
class VelAuthMethodMap {
 public:
  VelAuthMethodMap() = default;
  ~VelAuthMethodMap() { RemoveAll(); }
  VelAuthMethodMap(const VelAuthMethodMap&) = delete;
  VelAuthMethodMap& operator=(const VelAuthMethodMap&) = delete;

  VelAuthMethodInfo* Lookup(const CVelStringA& sName) const;
  VelAuthMethodInfo* GetOrAdd(const CVelStringA& sName);
  void RemoveAll();
  int GetCount() const { return m_map.GetCount(); }
  // The parameter of a method, empty when either is absent.
  CVelStringA Param(const char* szMethod, const char* szParam) const;

 private:
  CVelMap<CVelStringA, VelAuthMethodInfo*> m_map;
};

bool VelHttpGetAuthMethod(const CVelStringA& sHeader, VelAuthMethodMap& methods, int* pnMethod, VelTErr& eErr,
                          CVelString& sErr);

class VelDigestAuth {
 public:
  VelDigestAuth() { Reset(); }
  void Reset();
  // Takes the "digest" challenge apart and derives the session key; always true.
  bool Parse(const VelAuthMethodMap& methods, const CVelString& sUserID, const CVelString& sPassword, bool* pbStale);
  // The "Authorization: Digest ..." line with its CR LF, for one request.
  void GetResp(CVelStringA* pHeader, const CVelStringA& sMethod, const CVelStringA& sUri, const CVelString& sUserID);
  // For tests: a fixed client nonce (after Parse; the MD5-sess key keeps the drawn one).
  void SetCnonceForTest(const CVelStringA& s) { m_sCnonceA = s; }
  bool IsReady() const { return !m_sSessKeyA.IsEmpty(); }

  int m_nQop = 0;
  bool m_bSess = false;
  CVelStringA m_sRealmA;
  CVelStringA m_sNonceA;
  CVelStringA m_sOpaqueA;
  int m_nNc = 0;
  CVelStringA m_sCnonceA;
  CVelStringA m_sSessKeyA;
};

}  // namespace ts
