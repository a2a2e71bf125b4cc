#include "engine/net/VelHttpAuth.h"

#include <openssl/rand.h>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/VelHttpMessage.h"
#include "engine/net/VelNetErr.h"

namespace ts {

namespace {

bool Fail(VelTErr& eErr, CVelString& sErr, int nKind, const char16_t* szText) {
  eErr = nKind;
  sErr = szText;
  return false;
}

CVelStringA Lower(CVelStringA s) {
  s.Trim();
  for (int i = 0; i < s.GetLength(); ++i)
    if (s[i] >= 'A' && s[i] <= 'Z') s.SetAt(i, static_cast<char>(s[i] + 32));
  return s;
}

}  // namespace

VelAuthMethodInfo* VelAuthMethodMap::Lookup(const CVelStringA& sName) const {
  VelAuthMethodInfo* p = nullptr;
  m_map.Lookup(sName, p);
  return p;
}

VelAuthMethodInfo* VelAuthMethodMap::GetOrAdd(const CVelStringA& sName) {
  VelAuthMethodInfo*& p = m_map[sName];
  if (!p) {
    p = new VelAuthMethodInfo;
    p->m_sName = sName;
  }
  return p;
}

void VelAuthMethodMap::RemoveAll() {
  VelPosition pos = m_map.GetStartPosition();
  while (pos) delete m_map.GetNext(pos)->m_value;
  m_map.RemoveAll();
}

CVelStringA VelAuthMethodMap::Param(const char* szMethod, const char* szParam) const {
  CVelStringA s;
  if (VelAuthMethodInfo* p = Lookup(szMethod)) p->m_params.Lookup(CVelStringA(szParam), s);
  return s;
}

bool VelHttpGetAuthMethod(const CVelStringA& sHeader, VelAuthMethodMap& methods, int* pnMethod, VelTErr& eErr,
                          CVelString& sErr) {
  methods.RemoveAll();
  *pnMethod = VelAuthNone;
  if (sHeader.IsEmpty()) return Fail(eErr, sErr, VelTErr_Auth, u"no auth header");
  int nPos = 0;
  int nRollBack = -1;
  bool bEnd = false;
  CVelStringA sTok;
  for (;;) {
    // A method name.
    VelHttpGetToken(&sTok, sHeader, false, &nPos, &bEnd);
    if (bEnd) break;
    CVelStringA sName = Lower(sTok);
    if (sName == ";" || sName == ",") continue;
    VelAuthMethodInfo* pInfo = methods.GetOrAdd(sName);
    pInfo->main_val.Empty();
    CVelStringA sLast;
    if (sName == "ntlm" || sName == "negotiate" || sName == "kerberos") {
      VelHttpGetToken(&sTok, sHeader, false, &nPos, &bEnd);
      if (bEnd) break;
      if (sTok != ";") pInfo->main_val = sTok;
      sLast = sTok;
    } else {
      bool bRolledBack = false;
      for (;;) {
        VelHttpGetToken(&sTok, sHeader, true, &nPos, &bEnd);
        if (bEnd || sTok == ";") {
          sLast = sTok;
          break;
        }
        CVelStringA sParam = sTok;
        VelHttpGetToken(&sTok, sHeader, true, &nPos, &bEnd);
        if (!bEnd && sTok == "=") {
          CVelStringA sValue;
          VelHttpGetToken(&sValue, sHeader, true, &nPos, &bEnd);
          if (bEnd) return Fail(eErr, sErr, VelTErr_Server, u"bad token after name =");
          pInfo->m_params[sParam] = sValue;
          VelHttpGetToken(&sTok, sHeader, true, &nPos, &bEnd);
          if (bEnd || sTok == ";") {
            sLast = sTok;
            break;
          }
          if (sTok != ",") return Fail(eErr, sErr, VelTErr_Server, u"no , after name=value");
          nRollBack = nPos;
          continue;
        }
        if (nRollBack < 0) return Fail(eErr, sErr, VelTErr_Server, u"bad = after name");
        // The name was the next method: read it again as one.
        VelTrace(u"VelHttpGetAuthMethod: roll back to pos %d to reparse\n", nRollBack);
        nPos = nRollBack;
        nRollBack = -1;
        bRolledBack = true;
        break;
      }
      if (bRolledBack) continue;
    }
    if (sLast != ";") break;
  }
  if (methods.GetCount() == 0) return Fail(eErr, sErr, VelTErr_Auth, u"no authentication methods");
  if (methods.Lookup("digest"))
    *pnMethod = VelAuthDigest;
  else if (methods.Lookup("ntlm"))
    *pnMethod = VelAuthNtlm1;
  else if (methods.Lookup("basic"))
    *pnMethod = VelAuthBasic;
  else if (methods.Lookup("passport1.4"))
    *pnMethod = VelAuthMSPassport;
  VelTrace(u"VelHttpGetAuthMethod: ret: vel_auth_method=%d\n", *pnMethod);
  return true;
}

void VelDigestAuth::Reset() {
  m_nQop = 0;
  m_nNc = 0;
  m_bSess = false;
  m_sRealmA.Empty();
  m_sNonceA.Empty();
  m_sOpaqueA.Empty();
  m_sCnonceA.Empty();
  m_sSessKeyA.Empty();
}

bool VelDigestAuth::Parse(const VelAuthMethodMap& methods, const CVelString& sUserID, const CVelString& sPassword,
                          bool* pbStale) {
  Reset();
  m_sRealmA = methods.Param("digest", "realm");
  m_sNonceA = methods.Param("digest", "nonce");
  m_sOpaqueA = methods.Param("digest", "opaque");
  m_bSess = methods.Param("digest", "algorithm").EqualsNoCase("MD5-sess");
  VelAuthMethodInfo* pInfo = methods.Lookup("digest");
  CVelStringA sQop;
  m_nQop = pInfo && pInfo->m_params.Lookup(CVelStringA("qop"), sQop) ? 1 : 0;
  *pbStale = methods.Param("digest", "stale").EqualsNoCase("true");
  uint8_t rnd[4] = {};
  RAND_bytes(rnd, sizeof rnd);
  RfByteArrayToHexLowerA(rnd, sizeof rnd, m_sCnonceA);
  CVelStringA sA1;
  sA1.Format("%s:%s:%s", RfUnicodeToUtf8(sUserID).GetString(), m_sRealmA.GetString(),
             RfUnicodeToUtf8(sPassword).GetString());
  m_sSessKeyA = VelMd5HexA(sA1);
  if (m_bSess) {
    CVelStringA s;
    s.Format("%s:%s:%s", m_sSessKeyA.GetString(), m_sNonceA.GetString(), m_sCnonceA.GetString());
    m_sSessKeyA = VelMd5HexA(s);
  }
  return true;
}

void VelDigestAuth::GetResp(CVelStringA* pHeader, const CVelStringA& sMethod, const CVelStringA& sUri,
                            const CVelString& sUserID) {
  VEL_ASSERT_MSG(!m_sSessKeyA.IsEmpty(), "!m_sSessKeyA.IsEmpty()", "vel-http");
  CVelStringA s;
  s.Format("%s:%s", sMethod.GetString(), sUri.GetString());
  CVelStringA sHA2 = VelMd5HexA(s);
  if (m_nQop) {
    ++m_nNc;
    s.Format("%s:%s:%08x:%s:auth:%s", m_sSessKeyA.GetString(), m_sNonceA.GetString(), static_cast<unsigned>(m_nNc),
             m_sCnonceA.GetString(), sHA2.GetString());
  } else {
    s.Format("%s:%s:%s", m_sSessKeyA.GetString(), m_sNonceA.GetString(), sHA2.GetString());
  }
  CVelStringA sResponse = VelMd5HexA(s);
  CVelStringA& h = *pHeader;
  h.Format("Authorization: Digest username=\"%s\",realm=\"%s\",uri=\"%s\",algorithm=%s,nonce=\"%s\"",
           RfUnicodeToUtf8(sUserID).GetString(), m_sRealmA.GetString(), sUri.GetString(), m_bSess ? "MD5-sess" : "MD5",
           m_sNonceA.GetString());
  if (m_nQop) h.AppendFormat(",cnonce=\"%s\"", m_sCnonceA.GetString());
  if (!m_sOpaqueA.IsEmpty()) h.AppendFormat(",opaque=\"%s\"", m_sOpaqueA.GetString());
  if (m_nQop) h.AppendFormat(",qop=auth,nc=%08x", static_cast<unsigned>(m_nNc));
  VelTraceA("VelDigestAuth::GetResp: sHdrA=%S\n", h.GetString());
  h.AppendFormat(",response=\"%s\"\r\n", sResponse.GetString());
}

}  // namespace ts
