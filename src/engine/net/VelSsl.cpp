#include "engine/net/VelSsl.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsFileOps.h"
#include "engine/net/VelNetSettings.h"
#include "engine/net/vSocket.h"

namespace ts {

namespace {

// Certificate and key files are small; anything larger is not one.
constexpr int kMaxPemFile = 16 * 1024 * 1024;

std::mutex g_initMutex;
SSL_CTX* g_pSSL_ctx = nullptr;
CVelString g_sLoadedCaPath;
int g_nContext = 0;  // counts the contexts made; guarded by g_initMutex

// The last session each server gave, by host, port and client certificate, made in the
// context of that number: a connection to a server met before resumes it and spares both
// sides the certificate's exchange and checks. A resumed session keeps its server's
// certificate and its chain's verdict, which VelSslCheckServerCert weighs as after a full
// handshake; only the server that made the session can resume it.
struct KeptSession {
  int nContext = 0;
  SSL_SESSION* pSession = nullptr;
};
std::mutex g_sessionMutex;
// Guarded by g_sessionMutex; never destroyed, so the sessions outlive the exit's destructors
// as the context does.
std::map<std::string, KeptSession>& g_sessions = *new std::map<std::string, KeptSession>;

// What a connection's sessions are kept under, on its SSL; only once its server has
// passed the checks.
struct SessionPlace {
  std::string sKey;
  int nContext = 0;
  bool bChecked = false;
};
int g_nSessionPlaceIndex = -1;

void ForgetSessionPlace(void*, void* pPlace, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<SessionPlace*>(pPlace);
}

// The library hands over each session a server sends (TLS 1.3 sends them after the
// handshake); the newest is kept.
int KeepSession(SSL* pSsl, SSL_SESSION* pSession) {
  const auto* pPlace = static_cast<const SessionPlace*>(SSL_get_ex_data(pSsl, g_nSessionPlaceIndex));
  if (!pPlace || !pPlace->bChecked || !SSL_SESSION_is_resumable(pSession)) return 0;
  std::lock_guard<std::mutex> lock(g_sessionMutex);
  KeptSession& kept = g_sessions[pPlace->sKey];
  if (kept.pSession) SSL_SESSION_free(kept.pSession);
  kept = {pPlace->nContext, pSession};
  return 1;
}

// The server has passed the checks: its sessions are kept from now on, the one the
// handshake made at once (before TLS 1.3, which sends them later).
void KeepSessionsOfChecked(SSL* pSsl) {
  static_cast<SessionPlace*>(SSL_get_ex_data(pSsl, g_nSessionPlaceIndex))->bChecked = true;
  SSL_SESSION* pSession = SSL_get1_session(pSsl);
  if (pSession && !KeepSession(pSsl, pSession)) SSL_SESSION_free(pSession);
}

// Marks the connection's sessions to be kept under sKey, and offers the one kept there.
bool OfferKeptSession(SSL* pSsl, std::string sKey, int nContext) {
  auto* pPlace = new SessionPlace{std::move(sKey), nContext};
  if (!SSL_set_ex_data(pSsl, g_nSessionPlaceIndex, pPlace)) {
    delete pPlace;
    return false;
  }
  std::lock_guard<std::mutex> lock(g_sessionMutex);
  const auto it = g_sessions.find(pPlace->sKey);
  if (it != g_sessions.end() && it->second.nContext == nContext) SSL_set_session(pSsl, it->second.pSession);
  return true;
}

struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The file through the engine's file layer (wide paths), as a memory BIO over a copy.
bool VelBioFromFile(const CVelString& sPath, CVelStringA& sContent, BioPtr& bio, VelTErr& eErr, CVelString& sErr) {
  if (!TsReadFileIntoString(sPath, kMaxPemFile, sContent, eErr, sErr)) return false;
  bio.reset(BIO_new_mem_buf(sContent.GetString(), sContent.GetLength()));
  if (!bio) {
    eErr = VelTErr_General;
    sErr = u"memory allocation failed";
    return false;
  }
  return true;
}

int ClientCertCallback(SSL*, X509**, EVP_PKEY**) {
  VelTrace(u"OpenSSL_ClientCertCallback: client certificate was not provided\n");
  return 0;
}

CVelString Wide(const char* psz) { return RfUtf8ToUnicodeStr(psz); }

}  // namespace

void VelSslErrorText(CVelString* pOut, bool bWithLocation) {
  const char* szFile = nullptr;
  const char* szData = nullptr;
  int nLine = 0;
  int nFlags = 0;
  unsigned long nCode = ERR_get_error_all(&szFile, &nLine, nullptr, &szData, &nFlags);
  char buf[1024];
  ERR_error_string_n(nCode, buf, sizeof buf);
  pOut->Empty();
  if (bWithLocation) pOut->Format(u"%S(%d): ", szFile ? szFile : "", nLine);
  pOut->AppendFormat(u"%S[%x]", buf, static_cast<unsigned>(nCode));
  if ((nFlags & ERR_TXT_STRING) && szData) pOut->AppendFormat(u" (%S)", szData);
}

void VelSslAllErrors(CVelString* pOut, bool bWithLocation) {
  pOut->Empty();
  while (ERR_peek_error() != 0) {
    CVelString sLine;
    VelSslErrorText(&sLine, bWithLocation);
    *pOut += sLine;
    *pOut += u"\n";
  }
}

int vel_X509_load_cert_crl_file(X509_STORE* pStore, const CVelString& sFile, CVelString& sErr) {
  CVelStringA sContent;
  BioPtr bio;
  VelTErr eErr;
  if (!VelBioFromFile(sFile, sContent, bio, eErr, sErr)) {
    ERR_raise(ERR_LIB_X509, ERR_R_SYS_LIB);
    return 0;
  }
  STACK_OF(X509_INFO)* pInfos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
  if (!pInfos) return 0;
  int nCount = 0;
  for (int i = 0; i < sk_X509_INFO_num(pInfos); ++i) {
    X509_INFO* pInfo = sk_X509_INFO_value(pInfos, i);
    if (pInfo->x509) {
      X509_STORE_add_cert(pStore, pInfo->x509);
      ++nCount;
    }
    if (pInfo->crl) {
      X509_STORE_add_crl(pStore, pInfo->crl);
      ++nCount;
    }
  }
  sk_X509_INFO_pop_free(pInfos, X509_INFO_free);
  if (nCount == 0) ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  return nCount;
}

CVelString VelSystemCaBundlePath() {
  const char* szNamed = std::getenv(X509_get_default_cert_file_env());
  return RfUtf8ToUnicodeStr(szNamed && *szNamed ? szNamed : X509_get_default_cert_file());
}

SSL_CTX* VelSslContext() {
  std::lock_guard<std::mutex> lock(g_initMutex);
  return g_pSSL_ctx;
}

namespace {
// The context in use with its number.
SSL_CTX* SslContextNumbered(int& nContext) {
  std::lock_guard<std::mutex> lock(g_initMutex);
  nContext = g_nContext;
  return g_pSSL_ctx;
}
}  // namespace

bool OpenSSL_Init(ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  std::lock_guard<std::mutex> lock(g_initMutex);
  CVelString sCaPath = VelGetNetSettings().m_sCaBundlePath;
  if (g_pSSL_ctx && sCaPath == g_sLoadedCaPath) {
    sErr = u"SSL Library already initialized";
    return true;
  }
  SSL_CTX* pCtx = SSL_CTX_new(TLS_client_method());
  if (!pCtx) {
    eErr = VelTErr_TlsContext;
    sErr = u"SSL: Not enough memory for context";
    return false;
  }
  // Never SSL 2.0 or 3.0; the highest version both sides offer.
  SSL_CTX_set_min_proto_version(pCtx, TLS1_2_VERSION);
  SSL_CTX_set_client_cert_cb(pCtx, ClientCertCallback);
  // No verification mode: every handshake completes and VelSslCheckServerCert decides
  // from the recorded result before a byte is sent.
  SSL_CTX_set_verify(pCtx, SSL_VERIFY_NONE, nullptr);
  if (g_nSessionPlaceIndex < 0)
    g_nSessionPlaceIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, ForgetSessionPlace);
  SSL_CTX_set_session_cache_mode(pCtx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(pCtx, KeepSession);
  CVelString sLoadErr;
  ERR_clear_error();
  if (vel_X509_load_cert_crl_file(SSL_CTX_get_cert_store(pCtx), sCaPath, sLoadErr) == 0) {
    CVelString sAll;
    VelSslAllErrors(&sAll, false);
    if (!sLoadErr.IsEmpty()) sAll = sLoadErr + u"\n" + sAll;
    CVelStringA sPathA = RfUnicodeToUtf8(sCaPath);
    sErr.Format(u"SSL: Cannot load trusted root certificates from '%S': %s", sPathA.GetString(), sAll.GetString());
    VelTrace(u"OpenSSL_Init: %s\n", sErr.GetString());
    if (pProgress) pProgress->cbFsLog(2, sErr);
  }
  if (g_pSSL_ctx) SSL_CTX_free(g_pSSL_ctx);
  g_pSSL_ctx = pCtx;
  g_sLoadedCaPath = sCaPath;
  // Sessions checked against other roots are not offered again.
  ++g_nContext;
  std::lock_guard<std::mutex> sessionLock(g_sessionMutex);
  for (auto& [sKey, kept] : g_sessions) SSL_SESSION_free(kept.pSession);
  g_sessions.clear();
  return true;
}

bool VelSslUseClientCert(SSL* pSsl, const CVelString& sPath, int nType, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sContent;
  BioPtr bio;
  if (!VelBioFromFile(sPath, sContent, bio, eErr, sErr)) return false;
  X509* pCert = nullptr;
  if (nType == SSL_FILETYPE_ASN1)
    pCert = d2i_X509_bio(bio.get(), nullptr);
  else if (nType == SSL_FILETYPE_PEM)
    pCert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  else {
    eErr = VelTErr_General;
    sErr = u"Bad certificate file type";
    return false;
  }
  if (!pCert) {
    eErr = VelTErr_General;
    sErr = nType == SSL_FILETYPE_ASN1 ? u"Failed to parse ASN1 certificate" : u"Failed to parse PEM certificate";
    return false;
  }
  int rc = SSL_use_certificate(pSsl, pCert);
  X509_free(pCert);
  if (rc != 1) {
    eErr = VelTErr_General;
    sErr = u"SSL_use_certificate() failed";
    return false;
  }
  return true;
}

bool VelSslUseClientKey(SSL* pSsl, const CVelString& sPath, int nType, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sContent;
  BioPtr bio;
  if (!VelBioFromFile(sPath, sContent, bio, eErr, sErr)) return false;
  EVP_PKEY* pKey = nullptr;
  if (nType == SSL_FILETYPE_ASN1)
    pKey = d2i_PrivateKey_bio(bio.get(), nullptr);
  else if (nType == SSL_FILETYPE_PEM)
    // No pass phrase prompt: an encrypted key fails to parse.
    pKey = PEM_read_bio_PrivateKey(
        bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
  else {
    eErr = VelTErr_General;
    sErr = u"Bad private key file type";
    return false;
  }
  if (!pKey) {
    eErr = VelTErr_General;
    sErr = nType == SSL_FILETYPE_ASN1 ? u"Failed to parse RSA ASN1 key" : u"Failed to parse RSA PEM key";
    return false;
  }
  int rc = SSL_use_PrivateKey(pSsl, pKey);
  EVP_PKEY_free(pKey);
  if (rc != 1) {
    eErr = VelTErr_General;
    sErr = u"SSL_use_RSAPrivateKey() failed";
    return false;
  }
  return true;
}

bool VelSslCheckServerCert(SSL* pSsl, const CVelStringA& sHost, CVelString* pErr) {
  long nResult = SSL_get_verify_result(pSsl);
  if (nResult != X509_V_OK) {
    pErr->Format(u"No Certificate or it does not verify (error %d): %S", static_cast<int>(nResult),
                 X509_verify_cert_error_string(nResult));
    return false;
  }
  X509* pCert = SSL_get1_peer_certificate(pSsl);
  if (!pCert) {
    *pErr = u"Cannot get server certificate";
    return false;
  }
  int rc = 0;
  in_addr addr{};
  if (VelParseDottedIPv4(sHost.GetString(), &addr))
    rc = X509_check_ip_asc(pCert, sHost.GetString(), 0);
  else
    rc = X509_check_host(pCert, sHost.GetString(), static_cast<size_t>(sHost.GetLength()),
                         X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
  if (rc != 1) {
    // For the message: the first DNS name, else the common name.
    CVelString sName;
    if (auto* pNames = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(pCert, NID_subject_alt_name, nullptr, nullptr))) {
      for (int i = 0; i < sk_GENERAL_NAME_num(pNames) && sName.IsEmpty(); ++i) {
        const GENERAL_NAME* pName = sk_GENERAL_NAME_value(pNames, i);
        if (pName->type == GEN_DNS)
          sName = Wide(reinterpret_cast<const char*>(ASN1_STRING_get0_data(pName->d.dNSName)));
      }
      GENERAL_NAMES_free(pNames);
    }
    if (sName.IsEmpty()) {
      char buf[256] = {};
      if (X509_NAME_get_text_by_NID(X509_get_subject_name(pCert), NID_commonName, buf, sizeof buf) > 0)
        sName = Wide(buf);
    }
    pErr->Format(u"Name in certificate '%s' doesn't match server name '%S'", RfEscapeForDisplay(sName).GetString(),
                 sHost.GetString());
  }
  X509_free(pCert);
  return rc == 1;
}

bool vSocket::SwitchToSecure(const CVelStringA& sHostNameA, const CVelString& sClientCertPath, VelTErr& eErr,
                             CVelString& sErr) {
  CVelString sInitText;
  if (!OpenSSL_Init(m_pProgress, eErr, sInitText)) {
    sErr = sInitText;
    return false;
  }
  if (m_pSSL) {
    SSL_free(m_pSSL);
    m_pSSL = nullptr;
  }
  int nContext = 0;
  SSL_CTX* pCtx = SslContextNumbered(nContext);
  m_pSSL = pCtx ? SSL_new(pCtx) : nullptr;
  if (!m_pSSL) {
    eErr = VelTErr_General;
    sErr = u"cannot start SSL session";
    return false;
  }
  if (!sClientCertPath.IsEmpty()) {
    if (!VelSslUseClientCert(m_pSSL, sClientCertPath, SSL_FILETYPE_PEM, eErr, sErr) ||
        !VelSslUseClientKey(m_pSSL, sClientCertPath, SSL_FILETYPE_PEM, eErr, sErr))
      return false;
    if (SSL_check_private_key(m_pSSL) < 1) {
      eErr = VelTErr_Auth;
      sErr = u"server private key check failed";
      return false;
    }
  }
  // The name for virtual hosts (SNI); a literal address is never sent as a name.
  in_addr addr{};
  if (!VelParseDottedIPv4(sHostNameA.GetString(), &addr)) SSL_set_tlsext_host_name(m_pSSL, sHostNameA.GetString());
  const std::string sSessionKey = std::string(sHostNameA.GetString()) + ":" + std::to_string(m_nPort) + " " +
                                  RfUnicodeToUtf8(sClientCertPath).GetString();
  if (!OfferKeptSession(m_pSSL, sSessionKey, nContext)) {
    eErr = VelTErr_General;
    sErr = u"cannot start SSL session";
    return false;
  }
  BIO* pBio = BIO_new_socket(m_sd, BIO_NOCLOSE);
  if (!pBio) {
    eErr = VelTErr_General;
    sErr = u"cannot init BIO for socket";
    return false;
  }
  SSL_set_bio(m_pSSL, pBio, pBio);
  ERR_clear_error();
  int rc = SSL_connect(m_pSSL);
  if (rc < 1) {
    int nCode = SSL_get_error(m_pSSL, rc);
    if (nCode == SSL_ERROR_WANT_X509_LOOKUP) {
      eErr = VelTErr_Auth;
      sErr = u"Client certificate is required for this connection";
      return false;
    }
    CVelString sText;
    if (ERR_peek_error() != 0)
      VelSslErrorText(&sText, false);
    else
      sText = u"connection closed during handshake";
    eErr = VelTErr_Server;
    sErr.Format(u"cannot switch to SSL mode: %s (error %d)", sText.GetString(), nCode);
    return false;
  }
  if (!VelSslCheckServerCert(m_pSSL, sHostNameA, &sErr)) {
    eErr = VelTErr_Auth;
    return false;
  }
  KeepSessionsOfChecked(m_pSSL);
  m_bSSL = true;
  return true;
}

}  // namespace ts
