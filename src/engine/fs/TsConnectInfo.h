#pragma once

// The connection record of one side of a job: URL, user id, encrypted password and the
// option flags the drivers read when they connect; its two stored forms (the readable
// Tix block "Connect" and the compact Tic record) and its trace text; and the
// normalisation of the ways a side's location can be written into engine URLs.
//
// Secrets never stand in clear anywhere but in memory: the record's password is kept
// encrypted under the records' pass phrase (TsGetConnectPassPhrase), and so, when
// stored, are the private key and a password written into the URL ("user:pw@host"),
// which the stored URL then lacks. Dump masks every password. A text that cannot be
// decrypted (damaged, or another pass phrase) is an error, never an empty password.

#include <cstdint>

#include "engine/base/CVelString.h"
#include "engine/io/GInStream.h"
#include "engine/io/GOutStream.h"

namespace ts {

constexpr int kTsDefaultChunkSize = 0x40000;

class TsConnectInfo {
 public:
  TsConnectInfo() = default;
  virtual ~TsConnectInfo() = default;
  TsConnectInfo(const TsConnectInfo&) = default;
  TsConnectInfo& operator=(const TsConnectInfo&) = default;

  // The clear password; false with the decryption's text when m_sPasswordA cannot be
  // decrypted. An empty m_sPasswordA is the empty password.
  bool GetPwd(CVelString& sPwd, CVelString& sErr) const;
  bool SetPwd(const CVelString& sPwd, CVelString& sErr);
  // Switches the scheme before the first "://" between plain and secure ("s" added or
  // removed). A URL already in the asked form stays as it is.
  void SetSecure(bool bSecure);
  // Finishes a record read from a stored form (old clear or garbled passwords become the
  // encrypted one; the URL is normalised).
  bool ConvertOldToNew(const CVelString& sUrl, const CVelString& sClear, const CVelString& sGarbled, CVelString& sErr);

  // The trace text; no password, clear or encrypted, stands in it.
  virtual CVelString Dump(bool bAll = false) const;
  virtual bool PutTic(GOutStream& s, CVelString& sErr) const;
  virtual bool GetTic(GInStream& s, CVelString& sErr);
  // Writes the keys that differ from their defaults, or all of them with bAll.
  virtual bool PutTix(GOutStream& s, bool bAll, int nLevel, CVelString& sErr) const;
  virtual bool GetTix(GInStream& s, CVelString& sErr);

  bool operator==(const TsConnectInfo& o) const;

  CVelString m_sUrl;
  CVelString m_sUserID;
  CVelStringA m_sPasswordA;  // encrypted
  bool m_bEncrypt = false;
  bool m_bDecrypt = false;
  bool m_bCompress = false;
  bool m_bUncompress = false;
  bool m_bFatLike = false;
  bool m_bLockedFiles = false;
  bool m_bCopyACL = false;
  bool m_bSSL = false;
  bool m_bBadCerts = true;  // stored only: certificates are always verified
  bool m_bUseProxy = true;
  bool m_bWinInet = false;
  bool m_bSendCookies = true;
  bool m_bUtf8 = true;
  bool m_bUseTempDestFile = false;
  bool m_bHostBasedAddr = true;
  bool m_bReducedRedundancy = false;
  bool m_bServerSideEncryption = false;
  bool m_bImportExportNativeFiles = false;
  CVelString m_sAccessPolicy;
  int32_t m_nChunkSize = kTsDefaultChunkSize;
  bool m_bImplicitMode = false;
  bool m_bActiveMode = false;
  bool m_bUseMDTM = false;
  bool m_bPingControl = false;
  CVelString m_sPrivateKey;  // clear in memory, encrypted when stored
  bool m_bReadOnlySide = false;

 private:
  bool SplitStoredUrl(CVelString& sUrl, CVelStringA& sUrlPwdEncr, CVelString& sErr) const;
  bool EncryptKey(CVelStringA& sKeyEncr, CVelString& sErr) const;
};

// The URL with the password of its user information taken out (sPassword gets it).
// False when the URL carries none.
bool TsSplitUrlPassword(const CVelString& sUrl, CVelString& sWithout, CVelString& sPassword);
// The URL with the password of its user information replaced by "...".
CVelString TsMaskUrlPassword(const CVelString& sUrl);

// The engine URL of a location written in any accepted form (drive paths, "=" and "~"
// forms, UNC paths, absolute paths, the web addresses of the three storage services).
CVelString TsNormalizeFsUrl(const CVelString& sText);
// The path form of a local URL; other URLs unchanged.
CVelString TsNormalizeUrl(const CVelString& sUrl);
// The hosts whose web addresses TsNormalizeFsUrl turns into engine URLs (settings; an
// empty host turns its rule off, which is the default).
void TsSetUrlServiceHosts(const CVelString& sS3Host, const CVelString& sStoreDriveHost,
                          const CVelString& sDocDriveHost);

}  // namespace ts
