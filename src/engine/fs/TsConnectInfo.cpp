/*
 * Turns a connection record into its two stored forms and back, and rewrites typed locations into
 * engine URLs. Both writers first take the secrets out of the record and encrypt them, then emit
 * the fields. Both readers collect fields in whatever order they come and finish the record at the
 * closing mark, through ConvertOldToNew and then InsertUrlPassword. One flag table serves the
 * writers, the readers and the comparison. The service hosts are module-wide state, so
 * TsSetUrlServiceHosts has to run before TsNormalizeFsUrl can recognise a web address.
 */
#include "engine/fs/TsConnectInfo.h"

#include <cstring>
#include <initializer_list>

#include "engine/base/VelStringUtil.h"
#include "engine/io/TsTic.h"
#include "engine/io/TsTix.h"
#include "engine/io/VelCrypt.h"

namespace ts {

namespace {

// One row ties a flag's member to its key, tag and default. GetTix, GetTic and operator== pick up
// a new row by themselves, but the writers do not: the key must also go into one of PutTix's lists
// and the tag into kTicFlagOrder (FatLike's 'F' is written apart, at the end of PutTic). A tag
// must be unique and must not be a letter that GetTic's switch handles itself, since those cases
// are reached first.
struct FlagField {
  const char* szKey;  // Tix key
  char cTag;          // Tic tag
  bool TsConnectInfo::*pField;
  // Must equal the member's initialiser in the class: PutTix leaves out a flag that has this
  // value, and the reader then relies on a fresh record holding it.
  bool bDefault;
};

// In the order of the Tix block.
const FlagField kTixFlags[] = {
    {"ActiveMode", 'a', &TsConnectInfo::m_bActiveMode, false},
    {"UseMDTM", 'm', &TsConnectInfo::m_bUseMDTM, false},
    {"FatLike", 'F', &TsConnectInfo::m_bFatLike, false},
    {"Decrypt", 'd', &TsConnectInfo::m_bDecrypt, false},
    {"Encrypt", 'e', &TsConnectInfo::m_bEncrypt, false},
    {"Compress", 'h', &TsConnectInfo::m_bCompress, false},
    {"Uncompress", 'i', &TsConnectInfo::m_bUncompress, false},
    {"Utf8", 'c', &TsConnectInfo::m_bUtf8, true},
    {"BadCerts", 'b', &TsConnectInfo::m_bBadCerts, true},
    {"SendCookies", 'f', &TsConnectInfo::m_bSendCookies, true},
    {"ImplicitMode", 't', &TsConnectInfo::m_bImplicitMode, false},
    {"HostBasedAddr", 'w', &TsConnectInfo::m_bHostBasedAddr, true},
    {"PingControl", 'x', &TsConnectInfo::m_bPingControl, false},
    {"UseProxy", 'z', &TsConnectInfo::m_bUseProxy, true},
    {"WinInet", 'l', &TsConnectInfo::m_bWinInet, false},
    {"UseTempDestFile", '4', &TsConnectInfo::m_bUseTempDestFile, false},
    {"ReducedRedundancy", 'n', &TsConnectInfo::m_bReducedRedundancy, false},
    {"ServerSideEncryption", 'o', &TsConnectInfo::m_bServerSideEncryption, false},
    {"ShowNativeFiles", 'q', &TsConnectInfo::m_bImportExportNativeFiles, false},
};

// In the order of the Tic record (after the texts).
const char kTicFlagOrder[] = "amdecbfhitwxzl4noq";

// Null for a tag without a row, which GetTic takes as a field to skip. PutTic uses the result
// untested, so each character of kTicFlagOrder needs a row.
const FlagField* FlagByTag(char c) {
  for (const auto& f : kTixFlags)
    if (f.cTag == c) return &f;
  return nullptr;
}

// Read at each normalisation, so a change affects later calls only; URLs already converted keep
// the host they were given.
CVelString g_sS3Host, g_sStoreHost, g_sDocHost;

// [iStart, iEnd) of the authority of a URL ("scheme://authority/..."); false without "://".
bool FindAuthority(const CVelString& sUrl, int& iStart, int& iEnd) {
  int i = sUrl.Find(u"://");
  if (i < 0) return false;
  iStart = i + 3;
  iEnd = sUrl.Find(u'/', iStart);
  if (iEnd < 0) iEnd = sUrl.GetLength();
  return true;
}

// Position of the ':' before a password in the user information, and of its '@'.
bool FindUrlPassword(const CVelString& sUrl, int& iColon, int& iAt) {
  int iStart, iEnd;
  if (!FindAuthority(sUrl, iStart, iEnd)) return false;
  iAt = -1;
  // The last '@' counts, so a password may itself contain one: in "bob:a@b@host" it is "a@b".
  for (int i = iStart; i < iEnd; ++i)
    if (sUrl[i] == u'@') iAt = i;
  if (iAt < 0) return false;
  // The first ':' counts, so further colons belong to the password. In "bob@host:21" the colon
  // follows the '@' and starts a port, so there is no password.
  iColon = sUrl.Find(u':', iStart);
  return iColon >= 0 && iColon < iAt;
}

CVelString InsertUrlPassword(const CVelString& sUrl, const CVelString& sPwd) {
  int iStart, iEnd;
  if (sPwd.IsEmpty() || !FindAuthority(sUrl, iStart, iEnd)) return sUrl;
  int iAt = -1;
  for (int i = iStart; i < iEnd; ++i)
    if (sUrl[i] == u'@') iAt = i;
  CVelString s = sUrl;
  if (iAt >= 0)
    s.Insert(iAt, (u":" + sPwd).GetString());
  else
    s.Insert(iStart, (u":" + sPwd + u"@").GetString());
  return s;
}

bool PutLine(GOutStream& s, CVelString& sErr) { return s.PutChar('\n', sErr); }

}  // namespace

bool TsSplitUrlPassword(const CVelString& sUrl, CVelString& sWithout, CVelString& sPassword) {
  int iColon, iAt;
  // Both outputs are set on this path too, so SplitStoredUrl can use sWithout whatever the result
  // is.
  if (!FindUrlPassword(sUrl, iColon, iAt)) {
    sWithout = sUrl;
    sPassword.Empty();
    return false;
  }
  sPassword = sUrl.Mid(iColon + 1, iAt - iColon - 1);
  sWithout = sUrl.Left(iColon) + sUrl.Mid(iAt);
  return true;
}

CVelString TsMaskUrlPassword(const CVelString& sUrl) {
  int iColon, iAt;
  if (!FindUrlPassword(sUrl, iColon, iAt)) return sUrl;
  // The colon stays, so the text still shows that a password was there, while the fixed dots do
  // not tell its length.
  return sUrl.Left(iColon + 1) + u"..." + sUrl.Mid(iAt);
}

void TsSetUrlServiceHosts(const CVelString& sS3Host, const CVelString& sStoreDriveHost,
                          const CVelString& sDocDriveHost) {
  g_sS3Host = sS3Host;
  g_sStoreHost = sStoreDriveHost;
  g_sDocHost = sDocDriveHost;
}

bool TsConnectInfo::GetPwd(CVelString& sPwd, CVelString& sErr) const {
  sPwd.Empty();
  if (m_sPasswordA.IsEmpty()) return true;
  return TsDecryptString(m_sPasswordA, TsGetConnectPassPhrase(), sPwd, sErr);
}

bool TsConnectInfo::SetPwd(const CVelString& sPwd, CVelString& sErr) {
  // An empty password is kept as no text at all, not as an encrypted empty string; GetPwd tests
  // for exactly that.
  if (sPwd.IsEmpty()) {
    m_sPasswordA.Empty();
    return true;
  }
  return TsEncryptString(sPwd, TsGetConnectPassPhrase(), m_sPasswordA, sErr);
}

void TsConnectInfo::SetSecure(bool bSecure) {
  int i = m_sUrl.Find(u"://");
  if (i <= 0) return;
  bool bIsSecure = m_sUrl[i - 1] == u's';
  if (bSecure && !bIsSecure)
    m_sUrl.Insert(i, u's');
  else if (!bSecure && bIsSecure)
    m_sUrl.Delete(i - 1, 1);
}

bool TsConnectInfo::ConvertOldToNew(const CVelString& sUrl, const CVelString& sClear, const CVelString& sGarbled,
                                    CVelString& sErr) {
  if (!sClear.IsEmpty() && !SetPwd(sClear, sErr)) return false;
  if (!sGarbled.IsEmpty()) {
    CVelString sPlain, sIgnored;
    bool bOk = TsUngarblePassword(sGarbled, sPlain, sIgnored);
    // A text that does not ungarble is tried as one encrypted under the pass phrase. Encrypted
    // text is narrow, so only a Latin-1 text qualifies. The errors of these attempts go to
    // sIgnored and do not reach the caller.
    if (!bOk && RfIsLatin1(sGarbled)) {
      CVelStringA sNarrow;
      RfUnicodeToNarrow(sNarrow, sGarbled);
      bOk = TsDecryptString(sNarrow, TsGetConnectPassPhrase(), sPlain, sIgnored);
    }
    // Runs after the clear password was set, so a decoded garbled one replaces it. With both old
    // forms empty, an m_sPasswordA that was read directly stays as it is.
    if (bOk && !SetPwd(sPlain, sErr)) return false;
  }
  // Replaces m_sUrl outright, which is why the readers insert the URL's password after this call
  // and not before.
  m_sUrl = TsNormalizeFsUrl(sUrl);
  return true;
}

CVelString TsConnectInfo::Dump(bool) const {
  CVelString s;
  // On the cloud drive a user id without password is the access token itself.
  const bool bUserIsToken = RfStartsWithNoCase(m_sUrl, u"vesk://");
  // The password shows as the same dots whether one is set or not.
  s.Format(u"url=%s userid=%s pass=%S ssl=%d utf8=%d bc=%d proxy=%d wi=%d cook=%d temp=%d chunk=%d",
           TsMaskUrlPassword(m_sUrl).GetString(), bUserIsToken ? u"..." : m_sUserID.GetString(), "...", m_bSSL, m_bUtf8,
           m_bBadCerts, m_bUseProxy, m_bWinInet, m_bSendCookies, m_bUseTempDestFile, m_nChunkSize);
  if (RfStartsWithNoCase(m_sUrl, u"file://"))
    s.AppendFormat(u" LockedFiles=%d CopyACL=%d FatLike=%d Encrypted=%d Decrypted=%d Compressed=%d Uncompressed=%d",
                   m_bLockedFiles, m_bCopyACL, m_bFatLike, m_bEncrypt, m_bDecrypt, m_bCompress, m_bUncompress);
  else if (RfStartsWithNoCase(m_sUrl, u"ftp"))
    s.AppendFormat(u" Implicit=%d Active=%d MDTM=%d Ping=%d", m_bImplicitMode, m_bActiveMode, m_bUseMDTM,
                   m_bPingControl);
  else if (RfStartsWithNoCase(m_sUrl, u"s3"))
    s.AppendFormat(u" HostBased=%d AccessPolicy=%s ReducedRedundancy=%d ServerSideEncryption=%d", m_bHostBasedAddr,
                   m_sAccessPolicy.GetString(), m_bReducedRedundancy, m_bServerSideEncryption);
  else if (RfStartsWithNoCase(m_sUrl, u"gdoc"))
    s.AppendFormat(u" m_bImportExportNativeFiles=%d", m_bImportExportNativeFiles);
  return s;
}

bool TsConnectInfo::SplitStoredUrl(CVelString& sUrl, CVelStringA& sUrlPwdEncr, CVelString& sErr) const {
  CVelString sPwd;
  sUrlPwdEncr.Empty();
  // sUrl is filled by the split even when it finds nothing. For "bob:@host" the password is empty:
  // the stored URL becomes "bob@host" and no encrypted text is made.
  if (!TsSplitUrlPassword(m_sUrl, sUrl, sPwd) || sPwd.IsEmpty()) return true;
  return TsEncryptString(sPwd, TsGetConnectPassPhrase(), sUrlPwdEncr, sErr);
}

bool TsConnectInfo::EncryptKey(CVelStringA& sKeyEncr, CVelString& sErr) const {
  sKeyEncr.Empty();
  // A missing key becomes an empty text, which the readers pass over instead of decrypting.
  if (m_sPrivateKey.IsEmpty()) return true;
  return TsEncryptString(m_sPrivateKey, TsGetConnectPassPhrase(), sKeyEncr, sErr);
}

namespace {

// On the cloud drive a user id without password is an access token: it is stored
// encrypted like a password, never in clear.
bool TsStoredUserId(const TsConnectInfo& conn, CVelString& sClear, CVelStringA& sEncrypted, CVelString& sErr) {
  sClear.Empty();
  sEncrypted.Empty();
  // A non-empty user id ends up in just one of the two outputs; the other stays empty.
  if (!RfStartsWithNoCase(conn.m_sUrl, u"vesk://") || conn.m_sUserID.IsEmpty()) {
    sClear = conn.m_sUserID;
    return true;
  }
  return TsEncryptString(conn.m_sUserID, TsGetConnectPassPhrase(), sEncrypted, sErr);
}

}  // namespace

bool TsConnectInfo::PutTix(GOutStream& s, bool bAll, int nLevel, CVelString& sErr) const {
  CVelString sUrl, sUser;
  CVelStringA sUrlPwd, sKey, sUserEncr;
  // The encryption is done before the first character goes out, so a failure here leaves nothing
  // half written in the stream.
  if (!SplitStoredUrl(sUrl, sUrlPwd, sErr) || !EncryptKey(sKey, sErr) || !TsStoredUserId(*this, sUser, sUserEncr, sErr))
    return false;
  auto text = [&](const char* szKey, const CVelString& v) {
    // A key left out counts as success, so the chains of calls below go on to the next one.
    return (!bAll && v.IsEmpty()) || PutTixString(s, szKey, nLevel + 1, v, sErr);
  };
  auto textA = [&](const char* szKey, const CVelStringA& v) {
    return (!bAll && v.IsEmpty()) || PutTixStringA(s, szKey, nLevel + 1, v, sErr);
  };
  auto flag = [&](const char* szKey) {
    for (const auto& f : kTixFlags) {
      if (std::strcmp(f.szKey, szKey) != 0) continue;
      bool b = this->*f.pField;
      // Utf8 has the default true, so without bAll it is written only when false. A flag's line
      // end is added here, unlike for the text keys.
      return (!bAll && b == f.bDefault) || (PutTixBool(s, szKey, nLevel + 1, b, sErr) && PutLine(s, sErr));
    }
    // A key without a table row makes the whole write fail, so the lists below and the table must
    // agree.
    return false;
  };
  // Level 2 puts the Connect tags behind 4 spaces and hands level 3 to the keys inside.
  CVelStringA sIndent(' ', nLevel * 2);
  if (nLevel == 0) sIndent.Empty();
  if (!PutTicStrA(s, (sIndent + "<Connect>\n").GetString(), sErr)) return false;
  if (!text("Url", sUrl) || !text("UserID", sUser) || !textA("UserIDEncrypted", sUserEncr) ||
      !textA("PasswordEncrypted", m_sPasswordA) || !textA("UrlPasswordEncrypted", sUrlPwd) ||
      !textA("PrivateKeyEncrypted", sKey))
    return false;
  // The flags come in groups because AccessPolicy and ChunkSize have their places between them.
  for (const char* szKey : {"ActiveMode", "UseMDTM", "FatLike", "Decrypt", "Encrypt", "Compress", "Uncompress", "Utf8"})
    if (!flag(szKey)) return false;
  if (!text("AccessPolicy", m_sAccessPolicy)) return false;
  for (const char* szKey :
       {"BadCerts", "SendCookies", "ImplicitMode", "HostBasedAddr", "PingControl", "UseProxy", "WinInet"})
    if (!flag(szKey)) return false;
  if ((bAll || m_nChunkSize != kTsDefaultChunkSize) && !PutTixInt(s, "ChunkSize", nLevel + 1, m_nChunkSize, sErr))
    return false;
  for (const char* szKey : {"UseTempDestFile", "ReducedRedundancy", "ServerSideEncryption", "ShowNativeFiles"})
    if (!flag(szKey)) return false;
  return PutTicStrA(s, (sIndent + "</Connect>\n").GetString(), sErr);
}

bool TsConnectInfo::GetTix(GInStream& s, CVelString& sErr) {
  // Nothing is reset first: a key missing from the block leaves its member as it was. As PutTix
  // omits defaults, the record should be a fresh one.
  if (!GetTixBlockStart(s, "Connect", sErr)) return false;
  CVelString sUrl, sGarbled, sClear, sKeyClear;
  CVelStringA sUrlPwd, sKeyEncr, sUserEncr;
  bool bKeyClear = false;
  for (;;) {
    CVelStringA sToken;
    bool bString = false;
    if (!TsGetToken(s, sToken, &bString, sErr)) return false;
    // A quoted string where a key belongs means the block is malformed, so reading stops instead
    // of taking the text for a key.
    if (bString) {
      sErr = u"string where token expected";
      return false;
    }
    bool bOk = true;
    if (sToken == "</Connect>") break;
    if (sToken == "Url") {
      bOk = GetTixString(s, sUrl, sErr);
    } else if (sToken == "PasswordGarbled") {
      bOk = GetTixString(s, sGarbled, sErr);
    } else if (sToken == "PasswordClear") {
      bOk = GetTixString(s, sClear, sErr);
    } else if (sToken == "UserID") {
      bOk = GetTixString(s, m_sUserID, sErr);
    } else if (sToken == "UserIDEncrypted") {
      bOk = GetTixCString(s, sUserEncr, sErr);
    } else if (sToken == "PrivateKey") {
      bOk = GetTixString(s, sKeyClear, sErr);
      // Remembers that the key was present, so that an empty "PrivateKey" still clears the member.
      bKeyClear = true;
    } else if (sToken == "PrivateKeyEncrypted") {
      bOk = GetTixCString(s, sKeyEncr, sErr);
    } else if (sToken == "UrlPasswordEncrypted") {
      bOk = GetTixCString(s, sUrlPwd, sErr);
    } else if (sToken == "AccessPolicy") {
      bOk = GetTixString(s, m_sAccessPolicy, sErr);
    } else if (sToken == "PasswordEncrypted") {
      // Taken over still encrypted; a text that cannot be decrypted shows up in GetPwd, not here.
      bOk = GetTixCString(s, m_sPasswordA, sErr);
    } else if (sToken == "ChunkSize") {
      bOk = GetTixInt(s, &m_nChunkSize, sErr);
    } else {
      const FlagField* pFlag = nullptr;
      for (const auto& f : kTixFlags)
        if (sToken == f.szKey) pFlag = &f;
      if (pFlag) {
        bOk = GetTixBool(s, pFlag->szKey, &(this->*pFlag->pField), sErr);
      } else {
        // An unknown key is skipped together with its value, so a block with additional keys still
        // loads.
        bOk = GetTixSkip(s, sToken, sErr);
      }
    }
    if (!bOk) return false;
  }
  // The clear key goes in first and the encrypted one second, so the encrypted one wins where a
  // block has both, whatever their order in the text.
  if (bKeyClear) m_sPrivateKey = sKeyClear;
  if (!sUserEncr.IsEmpty() && !TsDecryptString(sUserEncr, TsGetConnectPassPhrase(), m_sUserID, sErr)) return false;
  if (!sKeyEncr.IsEmpty() && !TsDecryptString(sKeyEncr, TsGetConnectPassPhrase(), m_sPrivateKey, sErr)) return false;
  CVelString sUrlPwdClear;
  if (!sUrlPwd.IsEmpty() && !TsDecryptString(sUrlPwd, TsGetConnectPassPhrase(), sUrlPwdClear, sErr)) return false;
  if (!ConvertOldToNew(sUrl, sClear, sGarbled, sErr)) return false;
  // Needs the normalised URL: the insertion looks for "://", which a plain path lacks.
  m_sUrl = InsertUrlPassword(m_sUrl, sUrlPwdClear);
  return true;
}

bool TsConnectInfo::PutTic(GOutStream& s, CVelString& sErr) const {
  CVelString sUrl, sUser;
  CVelStringA sUrlPwd, sKey, sUserEncr;
  if (!SplitStoredUrl(sUrl, sUrlPwd, sErr) || !EncryptKey(sKey, sErr) || !TsStoredUserId(*this, sUser, sUserEncr, sErr))
    return false;
  auto text = [&](char cTag, const CVelString& v) { return s.PutChar(cTag, sErr) && PutTicString(s, v, sErr); };
  auto textA = [&](char cTag, const CVelStringA& v) { return s.PutChar(cTag, sErr) && PutTicStringA(s, v, sErr); };
  if (!s.PutChar('[', sErr) || !text('r', TsNormalizeUrl(sUrl)) || !text('R', sUrl) || !text('u', sUser) ||
      (!sUserEncr.IsEmpty() && !textA('U', sUserEncr)) || !textA('j', m_sPasswordA) || !textA('y', sUrlPwd) ||
      !textA('K', sKey))
    return false;
  for (const char* p = kTicFlagOrder; *p; ++p) {
    // The access policy has no place in the order string; it goes in just before 'b'.
    if (*p == 'b' && !text('3', m_sAccessPolicy)) return false;
    if (!PutTicBool(s, *p, this->*FlagByTag(*p)->pField, sErr)) return false;
  }
  return PutTicInt32(s, 'Z', m_nChunkSize, sErr) && PutTicBool(s, 'F', m_bFatLike, sErr) && s.PutChar(']', sErr);
}

bool TsConnectInfo::GetTic(GInStream& s, CVelString& sErr) {
  if (!GetTicPrefix(s, '[', sErr)) return false;
  CVelString sPathForm, sGarbled, sClear;
  CVelStringA sUrlPwd, sKeyEncr, sUserEncr;
  for (;;) {
    char c;
    if (!s.GetChar(&c, sErr)) return false;
    bool bOk = true;
    switch (c) {
      case ']': {
        // The encrypted key and user id are applied only at the closing bracket, so they win over
        // 'k' and 'u' wherever those stood in the record.
        if (!sKeyEncr.IsEmpty() && !TsDecryptString(sKeyEncr, TsGetConnectPassPhrase(), m_sPrivateKey, sErr))
          return false;
        if (!sUserEncr.IsEmpty() && !TsDecryptString(sUserEncr, TsGetConnectPassPhrase(), m_sUserID, sErr))
          return false;
        CVelString sUrlPwdClear;
        if (!sUrlPwd.IsEmpty() && !TsDecryptString(sUrlPwd, TsGetConnectPassPhrase(), sUrlPwdClear, sErr)) return false;
        // Records always carry both forms; one with only "R" keeps it.
        if (!ConvertOldToNew(sPathForm.IsEmpty() ? m_sUrl : sPathForm, sClear, sGarbled, sErr)) return false;
        m_sUrl = InsertUrlPassword(m_sUrl, sUrlPwdClear);
        return true;
      }
      case 'r': bOk = GetTicString(s, c, sPathForm, sErr); break;
      case 'R': bOk = GetTicString(s, c, m_sUrl, sErr); break;
      case 'u': bOk = GetTicString(s, c, m_sUserID, sErr); break;
      case 'U': bOk = GetTicStringA(s, c, sUserEncr, sErr); break;
      case 'j': bOk = GetTicStringA(s, c, m_sPasswordA, sErr); break;
      case 'y': bOk = GetTicStringA(s, c, sUrlPwd, sErr); break;
      case 'K': bOk = GetTicStringA(s, c, sKeyEncr, sErr); break;
      case 'k': bOk = GetTicString(s, c, m_sPrivateKey, sErr); break;
      case '3': bOk = GetTicString(s, c, m_sAccessPolicy, sErr); break;
      case 'g': bOk = GetTicString(s, c, sGarbled, sErr); break;
      case 'p': bOk = GetTicString(s, c, sClear, sErr); break;
      case 'Z': bOk = GetTicInt32No(s, c, '=', '|', &m_nChunkSize, sErr); break;
      default: {
        // Flags need no case of their own; a tag that has no row either is skipped with its value.
        const FlagField* pFlag = FlagByTag(c);
        bOk = pFlag ? GetTicBool(s, c, &(this->*pFlag->pField), sErr) : GetTicSkip(s, c, sErr);
      }
    }
    if (!bOk) return false;
  }
}

bool TsConnectInfo::operator==(const TsConnectInfo& o) const {
  for (const auto& f : kTixFlags)
    if (this->*f.pField != o.*f.pField) return false;
  // Passwords are compared as encrypted texts, so equal clear passwords count as equal only if
  // those texts match. The last four flags stand outside the table, and neither stored form
  // carries them.
  return m_sUrl == o.m_sUrl && m_sUserID == o.m_sUserID && m_sPasswordA == o.m_sPasswordA &&
         m_sAccessPolicy == o.m_sAccessPolicy && m_nChunkSize == o.m_nChunkSize && m_sPrivateKey == o.m_sPrivateKey &&
         m_bLockedFiles == o.m_bLockedFiles && m_bCopyACL == o.m_bCopyACL && m_bSSL == o.m_bSSL &&
         m_bReadOnlySide == o.m_bReadOnlySide;
}

namespace {

// "http://" or "https://" followed by the host (case ignored): the rest after the host.
bool ServiceUrl(const CVelString& sText, const CVelString& sHost, bool& bSecure, CVelString& sRest) {
  // An empty host would fit as a prefix of every web address, so it is ruled out first.
  if (sHost.IsEmpty()) return false;
  CVelString sAfter;
  if (RfRemovePrefixNoCase(sText, u"http://", sAfter))
    bSecure = false;
  else if (RfRemovePrefixNoCase(sText, u"https://", sAfter))
    bSecure = true;
  else
    return false;
  return RfRemovePrefixNoCase(sAfter, sHost.GetString(), sRest);
}

}  // namespace

CVelString TsNormalizeFsUrl(const CVelString& sText) {
  const int n = sText.GetLength();
  if (n >= 2 && (sText[1] == u':' || sText[0] == u'=' || sText[0] == u'~')) return u"file:///" + sText;
  if (RfStartsWithNoCase(sText, u"\\\\=")) return u"file:" + sText;
  if (RfStartsWith(sText, u"\\\\")) return u"smb://" + sText.Mid(2);
  if (RfStartsWithNoCase(sText, u"wm:") && (n < 4 || (sText[3] != u'/' && sText[3] != u'\\')))
    return u"wm://" + sText.Mid(3);
  if (RfStartsWith(sText, u"/")) return u"file://" + sText;
  bool bSecure = false;
  CVelString sRest;
  // The host is written as it was configured, not as typed, so different upper and lower case
  // yields one URL. "https" selects the scheme with "s".
  if (ServiceUrl(sText, g_sS3Host, bSecure, sRest)) return (bSecure ? u"s3s://" : u"s3://") + g_sS3Host + sRest;
  if (ServiceUrl(sText, g_sStoreHost, bSecure, sRest)) return (bSecure ? u"acds://" : u"acd://") + g_sStoreHost + sRest;
  if (ServiceUrl(sText, g_sDocHost, bSecure, sRest) && bSecure) return u"sds://" + g_sDocHost + sRest;
  if (RfRemovePrefixNoCase(sText, u"sd://", sRest)) return u"sds://" + sRest;
  return sText;
}

CVelString TsNormalizeUrl(const CVelString& sUrl) {
  CVelString sRest;
  if (RfRemovePrefixNoCase(sUrl, u"file:///=", sRest)) return u"=" + sRest;
  if (RfRemovePrefixNoCase(sUrl, u"file://=", sRest)) return u"//=" + sRest;
  if (RfRemovePrefixNoCase(sUrl, u"file://", sRest)) return sRest;
  return sUrl;
}

}  // namespace ts
