#pragma once

// The engine's TLS client on OpenSSL 3: one client context per trusted-roots file (the
// path is a setting, VelNetSettings::m_sCaBundlePath, read through the engine's file
// layer), client certificates from one PEM file with the certificate and its key, and the
// server check after the handshake: the chain must verify and the certificate must name
// the host (OpenSSL's host check: subjectAltName first, wildcards for one label only).
// A server that passed the checks resumes its last session at the next connection for the
// same name, port and client certificate, within one context.
// vSocket::SwitchToSecure is defined here.

#include <openssl/ssl.h>

#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/base/VelTErr.h"

namespace ts {

// Makes sure the context for the current trusted-roots file exists. A second call with
// the same file answers true with "SSL Library already initialized" in sErr. Roots that
// cannot be loaded are reported in sErr (and to the progress log) but are not fatal.
bool OpenSSL_Init(ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr);
// The system's file of trusted roots: the one SSL_CERT_FILE names when it is set, else
// the library's default (the system store's bundle).
CVelString VelSystemCaBundlePath();
// The context in use (owned by the layer; SSL objects made from it keep it alive).
SSL_CTX* VelSslContext();

// Loads every certificate and CRL of a PEM file into the store; the count loaded.
int vel_X509_load_cert_crl_file(X509_STORE* pStore, const CVelString& sFile, CVelString& sErr);
bool VelSslUseClientCert(SSL* pSsl, const CVelString& sPath, int nType, VelTErr& eErr, CVelString& sErr);
bool VelSslUseClientKey(SSL* pSsl, const CVelString& sPath, int nType, VelTErr& eErr, CVelString& sErr);
bool VelSslCheckServerCert(SSL* pSsl, const CVelStringA& sHost, CVelString* pErr);

// The oldest queued library error as text ("...[%x]"), taken off the queue.
void VelSslErrorText(CVelString* pOut, bool bWithLocation);
// Drains the queue, one line per error.
void VelSslAllErrors(CVelString* pOut, bool bWithLocation);

}  // namespace ts
