/*
 * Presents a cloud drive's HTTP sync API as a file system, answering names, ids and times from the
 * process-wide cache g_OrvaneFileList. One loading connection fills that cache, while other
 * connections wait in ConnectFS until it is done. Calls that change something turn paths into ids
 * through the cache, send their requests through OrvaneRequest, and then enter the result in the
 * cache with a mark of their own operation. Once Reset has emptied the cache, OrvaneRequestChecked
 * refuses to send until it is filled again.
 */
#include "engine/fs/OrvaneFS.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/io/CLogFile.h"
#include "engine/io/TsFileAttr.h"
#include "engine/net/CVelUrl.h"
#include "engine/net/VelMimeTable.h"
#include "engine/net/VelNetErr.h"

namespace ts {

namespace {

std::mutex g_orvaneSettingsMutex;
OrvaneSettings g_orvaneSettings;

// Password grants' tokens by a digest of identity host, user and password: one token per
// account for every connection of the process, in memory only.
std::mutex g_orvaneTokenMutex;
// Each value is a complete Authorization line with its line break, as RequestToken builds it, so
// AuthHeader can compare and reuse it without parsing. Entries carry no expiry time; one goes when
// the service refuses it or OrvaneForgetTokens clears the map.
std::map<std::string, CVelStringA> g_orvaneTokens;

// The parts are joined with line feeds before hashing, so user "ab" with password "c" and user "a"
// with password "bc" give different input. The map then holds a 32-byte binary key instead of the
// password, and another identity host means another token.
std::string OrvaneTokenKey(const VelHttpConnParams& params) {
  CVelStringA sAll = OrvaneGetSettings().sIdentityHost;
  sAll += '\n';
  sAll += RfUnicodeToUtf8(params.m_sUserID);
  sAll += '\n';
  sAll += RfUnicodeToUtf8(params.m_sPassword);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int nDigest = 0;
  EVP_Digest(sAll.GetString(), static_cast<size_t>(sAll.GetLength()), digest, &nDigest, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), nDigest);
}

// Ids and names in replies are hostile input; an id only ever stands in a path segment.
bool OrvaneIsIdUsable(const CVelString& sId) {
  // The character set keeps '/', '?' and '%' out of the request URIs that ids are pasted into.
  // Dots are allowed, but "." and ".." alone would act as relative path segments, so they are
  // refused at the end.
  if (sId.IsEmpty() || sId.GetLength() > 256) return false;
  for (int i = 0; i < sId.GetLength(); ++i) {
    const char16_t c = sId[i];
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' ||
          c == u'.'))
      return false;
  }
  return sId != u"." && sId != u"..";
}

// Expects an absolute path: "/a/b" gives "/a", while "/a" gives an empty string. Callers read the
// empty result as the root and ask GetRootId for its id.
CVelString OrvaneParentPath(const CVelString& sPath) {
  const int i = sPath.ReverseFind(u'/');
  return i <= 0 ? CVelString() : sPath.Left(i);
}

void OrvaneProcessLog(const CVelString& sLine) {
  VelTrace(u"%s", sLine.GetString());
  g_LogFile.WriteLine(sLine);
}

// Lets a failing method set both outputs, trace and leave in one return statement. Callers may
// pass their own eErr and sErr as the new values, which keeps them and adds just the trace.
bool OrvaneFail(const char16_t* szOp, VelTErr& eErr, int nKind, CVelString& sErr, const CVelString& sText) {
  eErr = nKind;
  sErr = sText;
  VelTrace(u"OrvaneFS::%s: sErr=%s\n", szOp, sErr.GetString());
  return false;
}

struct OrvaneMimeOverride {
  const char* szExt;
  const char* szType;
};
// Rows where this drive's table differs from the shared one, and its own formats.
const OrvaneMimeOverride kOrvaneMimeRows[] = {
    {"mp4", "video/mpeg"},
    {"csv", "application/octet-stream"},
    {"ods", "application/oleobject"},
    {"kldx", "application/vnd.orvane.pictogo"},
    {"klpx", "application/vnd.orvane.pictogo-package"},
    {"klbr", "application/vnd.orvane.brush"},
};

}  // namespace

CVelString OrvaneLastSegment(const CVelString& s) {
  const int i = s.ReverseFind(u'/');
  return i < 0 ? s : s.Mid(i + 1);
}

// A missing value and a present but empty one both give an empty string; pbFound tells them apart.
// A null pObj counts as not found, so the result of a lookup can be passed in untested.
CVelString OrvaneStr(const CJSONDocument::CValue* pObj, const char16_t* szPath, bool* pbFound) {
  CVelString s;
  const bool bFound = pObj && pObj->GetStrByPath(szPath, s);
  if (pbFound) *pbFound = bFound;
  return s;
}

void OrvaneSetSettings(const OrvaneSettings& settings) {
  std::lock_guard<std::mutex> lock(g_orvaneSettingsMutex);
  g_orvaneSettings = settings;
}

OrvaneSettings OrvaneGetSettings() {
  std::lock_guard<std::mutex> lock(g_orvaneSettingsMutex);
  return g_orvaneSettings;
}

// Reads a size in KiB: "64" gives 64, and "off" gives 0, on which UploadFile leaves the reader's
// own block size alone. Text that is empty, not a number or outside 32 to 16384 gives 1024, as
// "20" and "20000" do.
unsigned CsGetReadBlockSize() {
  CVelString s = OrvaneGetSettings().sReadBlockSize;
  s.Trim();
  if (s.IsEmpty()) return 1024;
  if (s.EqualsNoCase(u"off")) return 0;
  unsigned n = 0;
  for (int i = 0; i < s.GetLength(); ++i) {
    // Testing n before the next digit keeps long numbers from overflowing: n is at most 16384 when
    // multiplied, so it can reach 163849 and no more.
    if (s[i] < u'0' || s[i] > u'9' || n > 16384) return 1024;
    n = n * 10 + static_cast<unsigned>(s[i] - u'0');
  }
  return n < 32 || n > 16384 ? 1024 : n;
}

// Allows 120 seconds per GiB up to 690, but not less than the configured timeout. With 60
// configured, 2 GiB gets 240 seconds, 100 MiB gets max(11, 60) = 60, and from 5.75 GiB on the cap
// holds.
int OrvaneUploadTimeout(int64_t nSize) {
  const int nBase = OrvaneGetSettings().nSendRecvTimeout;
  const double dSeconds = static_cast<double>(nSize) / 1073741824.0 * 120.0;
  const int n = dSeconds >= 690.0 ? 690 : static_cast<int>(dSeconds);
  return std::max(n, nBase);
}

// Encodes the UTF-8 bytes, not the UTF-16 units, and leaves just the unreserved URI characters as
// they are: a space becomes %20, and 'é', the bytes C3 A9, becomes %C3%A9.
CVelStringA OrvaneEscapeQueryValue(const CVelString& s) {
  static const char kHex[] = "0123456789ABCDEF";
  const CVelStringA sUtf8 = RfUnicodeToUtf8(s);
  CVelStringA out;
  for (int i = 0; i < sUtf8.GetLength(); ++i) {
    // Plain char may be signed; a byte such as C3 would then be negative and c >> 4 would index
    // kHex out of range.
    const unsigned char c = static_cast<unsigned char>(sUtf8[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Searches this drive's own rows before the shared table, so an own row wins where both hold the
// extension. Failure need not be an error: UploadFile falls back to application/octet-stream.
bool CsVelConvertExtensionToMimeType(const CVelString& sPath, CVelStringA& sType, CVelString& sErr) {
  const int iDot = sPath.ReverseFind(u'.');
  if (iDot < 0 || iDot + 1 >= sPath.GetLength()) {
    sErr = u"no extension in file name";
    return false;
  }
  const CVelStringA sExt = RfUnicodeToUtf8(sPath.Mid(iDot + 1));
  for (const auto& row : kOrvaneMimeRows) {
    if (std::strcmp(row.szExt, sExt.GetString()) == 0) {
      sType = row.szType;
      return true;
    }
  }
  for (int i = 0; i < kVelMimeTableSize; ++i) {
    if (kVelMimeTable[i].szExt && std::strcmp(kVelMimeTable[i].szExt, sExt.GetString()) == 0) {
      sType = kVelMimeTable[i].szType;
      return true;
    }
  }
  sErr = u"not found";
  return false;
}

OrvaneFS::OrvaneFS() { Init(); }

OrvaneFS::~OrvaneFS() { OrvaneFS::Init(); }

std::unique_ptr<TsFileSys> OrvaneFS::NewInstance() { return std::make_unique<OrvaneFS>(); }

bool OrvaneFS::GetBool(int nProp) {
  switch (nProp) {
    case 28:
    case 30:
    case 32:
    case 39:
    case 100:
    case 104:
    case 107:
    case 108:
    case 110:
    case 112:
    case 116:
    case 117:
    case 118:
    case 119:
    case 130: return true;
    default: return false;
  }
}

CVelString OrvaneFS::GetText(int nProp) {
  switch (nProp) {
    case kTsTextDisplayName: return u"Orvane Cloud";
    case kTsTextUrlPrefix: return u"vesk://";
    case kTsTextBadNameChars: return u"*<>:|\\/";
    case kTsTextStatus: return IsConnected() ? u"Orvane Cloud" : u"Disconnected";
    case 133: return u"Username";
    case 134: return u"Password";
    default: return CVelString();
  }
}

void OrvaneFS::Init() {
  m_bListRecursively = false;
  TsInetFileSys::Init();
}

bool OrvaneFS::ListServers(const TsConnectInfo&, CVelList<TsServerInfo>& servers, ICopyProgress*, CVelString&) {
  VelTrace(u"OrvaneFS::ListServers:\n");
  TsServerInfo info;
  info.m_sServerName = RfUtf8ToUnicodeStr(OrvaneGetSettings().sServiceHost);
  servers.AddTail(info);
  VelTrace(u"OrvaneFS::ListServers: ret OK\n");
  return true;
}

// Connects in one of two roles. With m_bLoadingConnection set it claims the cache through
// BeginLoading and leaves it in the loading state for its caller to fill; otherwise it waits for
// the loading to end and fails if the cache is still empty. Both roles then parse the URL and open
// the HTTP connection.
bool OrvaneFS::ConnectFS(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"OrvaneFS::ConnectFS: sUrl=%s\n", TsMaskUrlPassword(conn.m_sUrl).GetString());
  // ConnectAndLoadCache sets the flag before this call, so it is carried across Init by hand.
  const bool bLoading = m_bLoadingConnection;
  Init();
  m_bLoadingConnection = bLoading;
  SetProgress(pProgress);
  m_conn = conn;
  if (m_bLoadingConnection) {
    OrvaneProcessLog(u"OrvaneFS::ConnectFS: connecting longpoll\n");
    // This return does not call EndLoading, because the loader's role was not obtained;
    // failLoading below serves the failures that come after it was.
    if (!g_OrvaneFileList.BeginLoading(sErr)) return OrvaneFail(u"ConnectFS", eErr, VelTErr_General, sErr, sErr);
  } else {
    // Waits in steps so that a stop request is noticed between them; eErr and sErr then come from
    // cbShouldStop. Every hundredth round writes a log line, so a long wait shows in the log.
    for (int nRounds = 1; g_OrvaneFileList.IsLoading(); ++nRounds) {
      if (m_pProgress && m_pProgress->cbShouldStop(eErr, sErr)) return false;
      if (g_OrvaneFileList.WaitWhileLoading(300)) break;
      if (nRounds % 100 == 0) {
        CVelString sLine;
        sLine.Format(u"OrvaneFS::ConnectFS: still waiting for cache (%d)\n", nRounds);
        OrvaneProcessLog(sLine);
      }
    }
    // Held so that the empty test, the error kind and the error text come from one state of the
    // cache. The block ends before any network work begins.
    std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
    if (g_OrvaneFileList.IsEmpty()) {
      if (g_OrvaneFileList.m_eErr != VelTErr_None)
        return OrvaneFail(u"ConnectFS", eErr, g_OrvaneFileList.m_eErr, sErr,
                          u"Cache is empty: " + g_OrvaneFileList.m_sErr);
      return OrvaneFail(u"ConnectFS", eErr, kErrCacheEmpty, sErr, u"Cache is empty and no error set");
    }
  }
  // After a successful BeginLoading a failure must also end the loading, or the connections
  // waiting in the loop above would go on waiting. The error given to EndLoading is what they then
  // report.
  auto failLoading = [&](int nKind, const CVelString& sText) {
    if (m_bLoadingConnection) g_OrvaneFileList.EndLoading(nKind, sText);
    return OrvaneFail(u"ConnectFS", eErr, nKind, sErr, sText);
  };
  CVelString sRoot;
  if (!TsExtractUseridPasswordFromUrl(this, conn, "", 0, "vesk", 443, false, sRoot, sErr))
    return failLoading(VelTErr_General, sErr);
  if (!sRoot.IsEmpty())
    return failLoading(VelTErr_General, u"The cloud folder is the account's root; the URL must have no path");
  if (m_params.m_sUserID.IsEmpty()) return failLoading(VelTErr_General, u"Empty UserID");
  m_params.m_sUrl = u"https://" + RfUtf8ToUnicodeStr(m_params.m_sHostNameA);
  if (m_params.m_nHostPort != 443 && m_params.m_nHostPort != 0)
    m_params.m_sUrl.AppendFormat(u":%d", m_params.m_nHostPort);
  m_params.m_nSocketTimeout = OrvaneGetSettings().nSendRecvTimeout;
  VelTrace(u"send/receive timeout: %d seconds\n", m_params.m_nSocketTimeout);
  // The loading connection also serves the long poll, so its timeout is raised to at least 60
  // seconds: a configured 20 becomes 60, a configured 90 stays.
  if (m_bLoadingConnection && m_params.m_nSocketTimeout < 60) {
    m_params.m_nSocketTimeout = 60;
    VelTrace(u"Longpoll send/receive timeout: %d seconds\n", m_params.m_nSocketTimeout);
  }
  VelTrace(u"using multipart uploads: %d\n", OrvaneGetSettings().bUseMultipartUpload ? 1 : 0);
  // The HTTP client's own authentication never gets the account's secrets.
  VelHttpConnParams params = m_params;
  // Blanked in the copy only: m_params keeps the credentials, because AuthHeader builds the bearer
  // line of each request from them.
  params.m_sUserID.Empty();
  params.m_sPassword.Empty();
  params.m_bSendCookies = false;
  if (!m_sock.Connect(params, m_pProgress, eErr, sErr)) return failLoading(eErr, sErr);
  m_sServer = u"vesk://" + RfUtf8ToUnicodeStr(m_params.m_sHostNameA);
  if (m_params.m_nHostPort != 443 && m_params.m_nHostPort != 0) m_sServer.AppendFormat(u":%d", m_params.m_nHostPort);
  m_sHomeFolder.Empty();
  m_bListRecursively = OrvaneGetSettings().bListRecursively;
  m_bConnected = true;
  m_bWasConnected = true;
  return true;
}

// ConnectFS claims the loading, PopulateAccount stores the tree, and EndLoading releases the
// waiting connections with success or with the error. A failed ConnectFS has already settled the
// loading state, so the early return calls no EndLoading.
bool OrvaneFS::ConnectAndLoadCache(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr,
                                   CVelString& sErr) {
  m_bLoadingConnection = true;
  if (!ConnectFS(conn, pProgress, eErr, sErr)) return false;
  const bool bOk = PopulateAccount(eErr, sErr);
  g_OrvaneFileList.EndLoading(bOk ? VelTErr_None : eErr, bOk ? CVelString() : sErr);
  return bOk;
}

// The test for an unfinished loading reads the connection's own state, so it has to come before
// TsFileSys::Disconnect and Init. A registered poll is left out of it, because such a poll may
// have taken on the populating itself.
void OrvaneFS::Disconnect() {
  if (m_bLoadingConnection) {
    m_sock.DisconnectAbort();
    // A loader that goes without loading must not leave the others waiting for ever.
    if (IsConnected() && g_OrvaneFileList.IsLoading() && !m_poll.IsRegistered())
      g_OrvaneFileList.EndLoading(kErrCacheEmpty, u"the loading connection closed before the cache was loaded");
  }
  TsFileSys::Disconnect();
  Init();
}

// A second call on a registered poll succeeds without doing anything. The poll is asked to
// populate the cache only when this connection is the loader and the loading has not ended;
// otherwise the cache must already hold items.
bool OrvaneFS::StartMonitoring(const CVelString&, VelTErr& eErr, CVelString& sErr) {
  if (!IsConnected())
    return OrvaneFail(u"StartMonitoring", eErr, VelTErr_General, sErr, u"FS not connected, can't start monitoring");
  if (m_poll.IsRegistered()) return true;
  const bool bPopulate = m_bLoadingConnection && g_OrvaneFileList.IsLoading();
  if (!bPopulate && g_OrvaneFileList.IsEmpty())
    return OrvaneFail(u"StartMonitoring", eErr, kErrCacheEmpty, sErr, u"ERROR: cache is empty");
  return m_poll.Register(bPopulate, eErr, sErr);
}

bool OrvaneFS::GetChangedItems(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr) {
  if (!IsConnected() || !m_poll.IsRegistered())
    return OrvaneFail(u"GetChangedItems", eErr, kErrConnLost, sErr, u"Longpoll not connected");
  if (!m_poll.PollOnce(eErr, sErr)) {
    VelTrace(u"OrvaneFS::GetChangedItems:Poll sErr=%s\n", sErr.GetString());
    return false;
  }
  m_poll.TakeChanges(changes);
  return true;
}

bool OrvaneFS::StopMonitoring(VelTErr& eErr, CVelString& sErr) {
  const bool bOk = m_poll.Unregister(eErr, sErr);
  m_sock.DisconnectAbort();
  return bOk;
}

// Tests a prefix after stripping leading slashes, so "/_tsdata_/x" is a state item and
// "/docs/_tsdata_" is not. Uploads, deletions and new folders send the X-Halvane-No-Events header
// for such items, and MoveObject refuses them.
bool OrvaneFS::IsStateItem(const CVelString& sServerPath) {
  CVelString s = sServerPath;
  s.TrimLeft(u'/');
  return RfStartsWith(s, u"_tsdata_");
}

// Formats UTC, so 0 gives "1970-01-01T00:00:00+00:00". tm_year counts from 1900 and tm_mon from 0,
// hence the additions. gmtime_r fills a local struct, so threads do not share its result.
bool OrvaneFS::UnixTimeToInetTime(int64_t t, CVelStringA& sTime, CVelString& sErr) {
  const time_t tt = static_cast<time_t>(t);
  struct tm parts = {};
  if (!gmtime_r(&tt, &parts)) {
    sErr = u"bad nulll time";
    return false;
  }
  if (parts.tm_wday < 0 || parts.tm_wday > 6) {
    sErr = u"DOW out of range";
    return false;
  }
  if (parts.tm_mon < 0 || parts.tm_mon > 11) {
    sErr = u"month out of range";
    return false;
  }
  sTime.Format("%d-%02d-%02dT%02d:%02d:%02d+00:00", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
               parts.tm_hour, parts.tm_min, parts.tm_sec);
  return true;
}

// --- requests ------------------------------------------------------------------------------

bool OrvaneFS::RequestToken(bool bUseProxy, const CVelStringA& sGrantType, const CVelStringA& sExtraParams,
                            CVelStringA& sAuthHeader, VelTErr& eErr, CVelString& sErr) {
  // One copy of the settings serves the whole request, so host, client id and secret belong
  // together even if another thread changes them meanwhile.
  const OrvaneSettings settings = OrvaneGetSettings();
  if (settings.sIdentityHost.IsEmpty() || settings.sClientId.IsEmpty() || settings.sClientSecret.IsEmpty())
    return OrvaneFail(u"RequestToken", eErr, VelTErr_General, sErr,
                      u"the cloud drive's identity service is not configured");
  VelHttpConnParams params;
  params.m_sUrl = u"https://" + RfUtf8ToUnicodeStr(settings.sIdentityHost) + u"/tosk/token";
  params.m_bUseProxy = bUseProxy;
  params.m_nSocketTimeout = settings.nSendRecvTimeout;
  VelHttpTxn txn;
  txn.m_sReqHeadersA = "Content-Type: application/x-www-form-urlencoded\r\n";
  txn.m_sSendBodyA = "grant_type=";
  txn.m_sSendBodyA += sGrantType;
  txn.m_sSendBodyA += "&client_id=";
  txn.m_sSendBodyA += OrvaneEscapeQueryValue(RfUtf8ToUnicodeStr(settings.sClientId));
  txn.m_sSendBodyA += "&client_secret=";
  txn.m_sSendBodyA += OrvaneEscapeQueryValue(settings.sClientSecret);
  // Appended as it stands: the caller must start it with '&' and escape its values, as AuthHeader
  // does with user and password.
  txn.m_sSendBodyA += sExtraParams;
  txn.m_sSendBodyA += "&scope=openid,sky_vault";
  VelTrace(u"OrvaneFS::RequestToken: grant_type=%S\n", sGrantType.GetString());
  const bool bSent = DoVelHttpTxnAndClose(txn, params, "POST", m_pProgress, eErr, sErr);
  txn.m_sSendBodyA.Empty();
  CVelAutoPtr<CJSONDocument::CValue> pDoc;
  CVelString sParseErr;
  // The reply is parsed even when the request failed, because an error reply may name its reason
  // in "error". Status 0 with nothing to parse means that no reply came, and the transport's own
  // eErr and sErr are returned untouched.
  if (!JSONParseUtf8(txn.m_RecvBody.m_sInBodyA, pDoc, sParseErr) || !pDoc.Get()) {
    if (!bSent && txn.m_nStatus == 0) return false;
    return OrvaneFail(u"RequestToken", eErr, kErrRefused, sErr, u"Couldn't parse auth response: " + sParseErr);
  }
  if (!bSent) {
    CVelString sReason;
    if (pDoc->GetStrByPath(u"error", sReason)) sErr = sReason;
    VelTrace(u"OrvaneFS::RequestToken: sErr=%s\n", sErr.GetString());
    return false;
  }
  CVelString sToken;
  if (!pDoc->GetStrByPath(u"access_token", sToken) || sToken.IsEmpty())
    return OrvaneFail(u"RequestToken", eErr, kErrRefused, sErr, u"access_token not present in auth response");
  sAuthHeader = "Authorization: Bearer ";
  sAuthHeader += RfUnicodeToUtf8(sToken);
  sAuthHeader += "\r\n";
  return true;
}

void OrvaneForgetTokens() {
  std::lock_guard<std::mutex> lock(g_orvaneTokenMutex);
  g_orvaneTokens.clear();
}

// Without a password the user id itself is sent as the bearer token, and neither the map nor the
// identity service is involved. With one, the line comes from g_orvaneTokens or else from
// RequestToken. For a renewal sLineA is input too: it must still hold the line that was refused.
bool OrvaneFS::AuthHeader(bool bRenew, CVelStringA& sLineA, VelTErr& eErr, CVelString& sErr) {
  if (m_params.m_sPassword.IsEmpty()) {
    sLineA = "Authorization: Bearer ";
    sLineA += RfUnicodeToUtf8(m_params.m_sUserID);
    sLineA += "\r\n";
    return true;
  }
  const std::string sKey = OrvaneTokenKey(m_params);
  {
    std::lock_guard<std::mutex> lock(g_orvaneTokenMutex);
    auto it = g_orvaneTokens.find(sKey);
    if (it != g_orvaneTokens.end()) {
      // A renewal replaces only the token that was refused, not one another thread got.
      if (!bRenew || it->second != sLineA) {
        sLineA = it->second;
        return true;
      }
      g_orvaneTokens.erase(it);
    }
  }
  // The lock is not held during the network request, so threads with a kept token are not held up.
  // Two threads may each fetch a token for one account; both use their own, and the one stored
  // last stays in the map.
  CVelStringA sExtra = "&username=";
  sExtra += OrvaneEscapeQueryValue(m_params.m_sUserID);
  sExtra += "&password=";
  sExtra += OrvaneEscapeQueryValue(m_params.m_sPassword);
  if (!RequestToken(m_params.m_bUseProxy, "password", sExtra, sLineA, eErr, sErr)) return false;
  std::lock_guard<std::mutex> lock(g_orvaneTokenMutex);
  g_orvaneTokens[sKey] = sLineA;
  return true;
}

// Refines what SendReceiveTxn has set, using status and body. A JSON reply's "error" text is
// appended as the reason; without one, up to 512 bytes of the body are appended in escaped form.
// Status 401 becomes kErrAuth, 403 and 404 become kErrRefused, and other statuses keep the kind
// already set.
void OrvaneFS::CheckError(VelHttpTxn& txn, VelTErr& eErr, CVelString& sErr) {
  bool bReason = false;
  const CVelStringA& sBody = txn.m_RecvBody.m_sInBodyA;
  if (!sBody.IsEmpty() && txn.GetRespHeader("content-type").Find("json") >= 0) {
    CVelAutoPtr<CJSONDocument::CValue> pDoc;
    CVelString sParseErr;
    if (!JSONParseUtf8(sBody, pDoc, sParseErr)) {
      sErr = sParseErr;
    } else {
      CVelString sReason;
      if (pDoc.Get() && pDoc->GetStrByPath(u"error", sReason)) {
        sErr += u": Sync API says: " + sReason;
        bReason = true;
      }
    }
  }
  if (txn.m_nStatus == 401) eErr = kErrAuth;
  if (txn.m_nStatus == 403 || txn.m_nStatus == 404) eErr = kErrRefused;
  if (!bReason && txn.m_nStatus != 200) {
    sErr += u": " + RfUtf8ToUnicodeStr(RfEscapeForDisplayA(sBody.Left(512)));
    // A quota refusal is a 403 with exactly this body. The test must follow the general 403 rule,
    // which would otherwise overwrite kErrQuota. The status becomes 507, HTTP's insufficient
    // storage, so MoveObject does not take it for a name conflict.
    if (txn.m_nStatus == 403 && sBody == "exceeded quota") {
      txn.m_nStatus = 507;
      eErr = kErrQuota;
    }
  }
}

// Puts "/api/" before a URI that lacks it, so "sync/index" becomes "/api/sync/index", and adds the
// account's token. A 401 on the first attempt of a password connection brings a new token and one
// more attempt; other failures go through CheckError.
bool OrvaneFS::OrvaneRequest(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sURI, VelTErr& eErr,
                             CVelString& sErr, bool bNoRetry) {
  sErr.Empty();
  const CVelString sFull = sURI.Left(4).EqualsNoCase(u"/api") ? sURI : u"/api/" + sURI;
  CVelStringA sUriA;
  VelAtlEscapeUrlA(RfUnicodeToUtf8(sFull), sUriA, kVelEscapeBrowserMode);
  if (sUriA.IsEmpty()) sUriA = "/";
  // Each attempt starts again from what the caller supplied. Appending to the headers already used
  // would send two Authorization lines on the second attempt.
  const CVelStringA sCallerHeaders = txn.m_sReqHeadersA;
  const CVelString sBodyPath = txn.m_RecvBody.m_sPath;
  CVelStringA sAuthA;
  for (int nAttempt = 0;; ++nAttempt) {
    if (!AuthHeader(nAttempt > 0, sAuthA, eErr, sErr)) return false;
    txn.m_sReqHeadersA = sCallerHeaders;
    txn.m_sReqHeadersA += sAuthA;
    txn.m_sReqHeadersA += "Accept: */*\r\n";
    txn.m_bNoRetry = bNoRetry;
    txn.m_RecvBody.m_sPath = sBodyPath;
    // The first attempt may have read part or all of the file; without the rewind the second would
    // send from where that one stopped.
    if (txn.m_pSendFile && nAttempt > 0) {
      VelTErr eRewind;
      CVelString sRewind;
      if (!txn.m_pSendFile->SetFilePosn(eRewind, sRewind)) return false;
    }
    if (txn.SendReceiveTxn(m_sock, sVerbA, sUriA, eErr, sErr)) return true;
    // A kept token may have expired: one fresh token, one more try.
    if (txn.m_nStatus == 401 && !m_params.m_sPassword.IsEmpty() && nAttempt == 0) {
      VelTrace(u"OrvaneFS::OrvaneRequest: token refused, asking for a new one\n");
      txn.ClearResponse();
      continue;
    }
    CheckError(txn, eErr, sErr);
    return false;
  }
}

// With an empty cache the ids a caller holds can no longer be matched to a tree, so nothing is
// sent. The requests that begin a loading use OrvaneRequest directly, as they could not pass this
// test.
bool OrvaneFS::OrvaneRequestChecked(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sURI, VelTErr& eErr,
                                    CVelString& sErr, bool bNoRetry) {
  if (g_OrvaneFileList.IsEmpty()) {
    eErr = kErrCacheEmpty;
    sErr = u"ERROR: cache is empty";
    return false;
  }
  return OrvaneRequest(txn, sVerbA, sURI, eErr, sErr, bNoRetry);
}

// --- population ----------------------------------------------------------------------------

namespace {

constexpr const char16_t* kOrvaneCollectionType = u"application/vnd.orvane.halvane.collection";

// The children of a one-level listing: collections are fetched, other items listed as
// they stand.
bool OrvaneListChildrenByFetch(OrvaneFS* pFetch, const CVelString& sId, const CJSONDocument::CValue* pChildren,
                               VelTErr& eErr, CVelString& sErr) {
  auto fail = [&](const CVelString& sText) {
    eErr = OrvaneFS::kErrRefused;
    sErr = sText;
    OrvaneProcessLog(u"OrvaneFileList::ListNode: " + sErr + u"\n");
    return false;
  };
  // A collection is replaced by its own one-level listing, fetched here and handed to
  // OrvaneListNode, which calls back into this function for the level below. The recursion is
  // therefore as deep as the folders are, and each collection costs one request.
  for (int i = 0; i < pChildren->GetCount(); ++i) {
    const CJSONDocument::CValue* pChild = pChildren->GetAt(i);
    bool bFound = false;
    CVelString sChildId = OrvaneStr(pChild, u"id", &bFound);
    if (!bFound) return fail(u"couldn't read child id");
    // Drops leading characters of the set '/', 'a', 'p', 'i', so "/api/sync/directories/D1"
    // becomes "sync/directories/D1"; the 's' ends the loop.
    int iFrom = 0;
    while (iFrom < sChildId.GetLength() &&
           (sChildId[iFrom] == u'/' || sChildId[iFrom] == u'a' || sChildId[iFrom] == u'p' || sChildId[iFrom] == u'i'))
      ++iFrom;
    sChildId = sChildId.Mid(iFrom);
    const CVelString sType = OrvaneStr(pChild, u"type", &bFound);
    if (!bFound) return fail(u"couldn't read child type");
    if (sType != kOrvaneCollectionType) {
      if (!OrvaneListNode(sId, pChild, eErr, sErr, pFetch)) return false;
      continue;
    }
    // The id becomes a request path: only a collection of the service is fetched.
    const CVelString kPrefix = u"sync/directories/";
    if (sChildId.Left(kPrefix.GetLength()) != kPrefix || !OrvaneIsIdUsable(sChildId.Mid(kPrefix.GetLength())))
      return fail(u"unexpected child id: " + sChildId);
    VelHttpTxn txn;
    if (!pFetch->OrvaneRequestChecked(txn, "GET", sChildId, eErr, sErr, true)) {
      eErr = OrvaneFS::kErrRefused;
      return false;
    }
    CVelAutoPtr<CJSONDocument::CValue> pDoc;
    CVelString sParseErr;
    if (!JSONParseUtf8(txn.m_RecvBody.m_sInBodyA, pDoc, sParseErr)) return fail(sParseErr);
    if (!pDoc.Get() || !pDoc->IsArray() || pDoc->GetCount() < 1)
      return fail(u"couldn't get root array for child listing");
    if (!OrvaneListNode(sId, pDoc->GetAt(0), eErr, sErr, pFetch)) return false;
  }
  return true;
}

}  // namespace

// Turns one JSON node into a cache entry, links it to its parent and goes on with its children. An
// empty sParentId marks the root, which needs no name. With pFetch null the children are read as
// nested in the reply; otherwise collections are requested one by one. A failure leaves the
// entries made so far, so the populating functions answer it with Reset.
bool OrvaneListNode(const CVelString& sParentId, const CJSONDocument::CValue* pNode, VelTErr& eErr, CVelString& sErr,
                    OrvaneFS* pFetch) {
  if (!pNode || !pNode->IsObject()) {
    eErr = OrvaneFS::kErrCacheEmpty;
    sErr = u"Empty JSON response";
    return false;
  }
  bool bFound = false;
  const CVelString sIdUrl = OrvaneStr(pNode, u"id", &bFound);
  if (!bFound) {
    eErr = OrvaneFS::kErrCacheEmpty;
    sErr = u"error getting \"id\" value from JSON entry";
    return false;
  }
  OrvaneFileInfo item;
  // The item's kind follows from the path in its id, not from a type property. The lengths 21 and
  // 15 are those of the two literals.
  if (sIdUrl.Left(21).EqualsNoCase(u"/api/sync/directories")) {
    item.m_dwAttr = VelAttr_Directory;
  } else if (sIdUrl.Left(15).EqualsNoCase(u"/api/sync/files")) {
    item.m_dwAttr = VelAttr_Normal;
  } else {
    eErr = OrvaneFS::kErrCacheEmpty;
    sErr = u"unexpected id: " + sIdUrl;
    return false;
  }
  const CVelString sId = OrvaneLastSegment(sIdUrl);
  if (!OrvaneIsIdUsable(sId)) {
    eErr = OrvaneFS::kErrCacheEmpty;
    sErr = u"unexpected id: " + sIdUrl;
    return false;
  }
  CVelString sName = OrvaneStr(pNode, u"name", &bFound);
  if (!sParentId.IsEmpty()) {
    if (!bFound) {
      eErr = OrvaneFS::kErrCacheEmpty;
      sErr = u"couldn't get name from listing";
      OrvaneProcessLog(u"OrvaneFileList::ListNode: " + sErr + u" sId=" + sId + u"\n");
      return false;
    }
    // Paths in the engine use "_tsdata_", which is also what IsStateItem looks for, so the
    // service's name for the folder is translated before it is stored.
    if (sName == u"tsdata_collection") sName = u"_tsdata_";
    if (!OrvaneIsNameUsable(sName)) {
      // Outside input never becomes a path: the item and what it holds stay unlisted.
      OrvaneProcessLog(u"OrvaneFileList::ListNode: unusable name, item left out: sId=" + sId + u"\n");
      return true;
    }
    item.m_sName = sName;
  }
  const CVelStringA sModA = RfUnicodeToUtf8(OrvaneStr(pNode, u"modified", &bFound));
  if (!bFound) {
    eErr = OrvaneFS::kErrCacheEmpty;
    sErr = u"couldn't get modification time from listing";
    OrvaneProcessLog(u"OrvaneFileList::ListNode: " + sErr + u" sId=" + sId + u"\n");
    return false;
  }
  if (!TsInetTimeToUnixTime(sModA, &item.m_nModTime, sErr)) {
    eErr = OrvaneFS::kErrCacheEmpty;
    return false;
  }
  const CVelStringA sCreA = RfUnicodeToUtf8(OrvaneStr(pNode, u"created", &bFound));
  if (!bFound) {
    item.m_nCreTime = item.m_nModTime;
  } else if (!TsInetTimeToUnixTime(sCreA, &item.m_nCreTime, sErr)) {
    eErr = OrvaneFS::kErrCacheEmpty;
    return false;
  }
  if (!item.IsFolder()) {
    int64_t nSize = 0;
    if (!pNode->GetInt64ByPath(u"size", nSize) || nSize < 0) {
      nSize = 0;
      OrvaneProcessLog(u"OrvaneFileList::ListNode: no size, using 0: sId=" + sId + u"\n");
    }
    item.m_n64Size = nSize;
  }
  if (sParentId.IsEmpty()) {
    item.m_bRoot = true;
  } else {
    item.m_listParent.AddTail(sParentId);
  }
  // Held to the end of the function, children included; the mutex is recursive, so nested calls
  // can take it again. With pFetch set it also stays held during the children's requests.
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  if (!item.m_bRoot && g_OrvaneFileList.PLookup(sId)) {
    // One id listed twice would give an item two places.
    eErr = OrvaneFS::kErrCacheEmpty;
    sErr = u"id listed twice: " + sId;
    return false;
  }
  // The entry goes in before it is linked and before its children are visited, because LinkChild
  // needs the parent to be in the cache already.
  if (!g_OrvaneFileList.SetAt(sId, item, sErr)) {
    eErr = sParentId.IsEmpty() ? OrvaneFS::kErrCacheEmpty : OrvaneFS::kErrRefused;
    return false;
  }
  if (!sParentId.IsEmpty() && !g_OrvaneFileList.LinkChild(sParentId, sId)) {
    eErr = OrvaneFS::kErrRefused;
    sErr = u"parent id not found";
    return false;
  }
  const CJSONDocument::CValue* pChildren = pNode->FindValueByPath(u"children");
  if (!pChildren) return true;
  if (!item.IsFolder() || !pChildren->IsArray()) {
    eErr = OrvaneFS::kErrCacheEmpty;
    sErr = u"children of an item that is no folder";
    return false;
  }
  if (pFetch) return OrvaneListChildrenByFetch(pFetch, sId, pChildren, eErr, sErr);
  for (int i = 0; i < pChildren->GetCount(); ++i)
    if (!OrvaneListNode(sId, pChildren->GetAt(i), eErr, sErr)) return false;
  return true;
}

// Fills the cache from one reply with the whole tree: an array of two objects in either order, the
// root with its "tsdata" property and the collection named "tsdata_collection". The root is listed
// first because the collection becomes its child. Each failure empties the cache, so no partly
// filled tree stays behind.
bool OrvanePopulateFromIndex(const CVelStringA& sBody, VelTErr& eErr, CVelString& sErr) {
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  auto fail = [&](int nKind, const CVelString& sText) {
    eErr = nKind;
    if (!sText.IsEmpty()) sErr = sText;
    OrvaneProcessLog(u"OrvaneFileList::PopulateAccount(): error " + sErr + u"\n");
    g_OrvaneFileList.Reset();
    return false;
  };
  if (!g_OrvaneFileList.IsEmpty()) return fail(OrvaneFS::kErrCacheEmpty, u"the cache is not empty");
  CVelAutoPtr<CJSONDocument::CValue> pDoc;
  CVelString sParseErr;
  if (!JSONParseUtf8(sBody, pDoc, sParseErr)) return fail(OrvaneFS::kErrCacheEmpty, sParseErr);
  if (!pDoc.Get()) return fail(OrvaneFS::kErrCacheEmpty, u"JSON response is empty");
  if (!pDoc->IsArray() || pDoc->GetCount() != 2)
    return fail(OrvaneFS::kErrCacheEmpty, u"JSON response should have two root elements");
  const CJSONDocument::CValue* pRoot = nullptr;
  const CJSONDocument::CValue* pState = nullptr;
  for (int i = 0; i < 2; ++i) {
    const CJSONDocument::CValue* p = pDoc->GetAt(i);
    if (!p || !p->IsObject()) return fail(OrvaneFS::kErrCacheEmpty, u"JSON response count does not match");
    if (p->GetProp(u"tsdata")) {
      pRoot = p;
    } else if (OrvaneStr(p, u"name") == u"tsdata_collection") {
      pState = p;
    } else {
      OrvaneProcessLog(u"OrvaneFileList::PopulateAccount(): warning! extra nodes at top level: '" +
                       OrvaneStr(p, u"name") + u"'\n");
    }
  }
  // An extra node was only logged above, but with two elements in all it leaves one of these
  // pointers null, so it fails here.
  if (!pRoot || !pState) return fail(OrvaneFS::kErrCacheEmpty, u"JSON response should have both root elements");
  bool bFound = false;
  // The root names its state collection by id, and the last segment decides:
  // "/api/sync/directories/S1" gives "S1", which must equal the last segment of the other node's
  // id.
  const CVelString sTsdataId = OrvaneLastSegment(OrvaneStr(pRoot, u"tsdata", &bFound));
  if (!bFound || sTsdataId.IsEmpty())
    return fail(OrvaneFS::kErrCacheEmpty, u"JSON response contains no tsdata property");
  if (!OrvaneListNode(CVelString(), pRoot, eErr, sErr)) return fail(eErr, CVelString());
  bool bName = false;
  OrvaneStr(pState, u"name", &bName);
  if (!bName || OrvaneLastSegment(OrvaneStr(pState, u"id")) != sTsdataId)
    return fail(OrvaneFS::kErrCacheEmpty, u"JSON response contains invalid tsdata collection info");
  CVelString sRootId;
  g_OrvaneFileList.GetRootId(sRootId);
  if (!OrvaneListNode(sRootId, pState, eErr, sErr)) return fail(eErr, CVelString());
  CVelString sLine;
  sLine.Format(u"OrvaneFileList::PopulateAccount(): OK, items=%d\n", g_OrvaneFileList.GetCount());
  OrvaneProcessLog(sLine);
  return true;
}

// Chooses between one request for the whole index and the directory requests of
// PopulateAccountSyncApi. Either way the list's mutex is held across the requests, so other
// threads that need it wait until the tree is complete or emptied.
bool OrvaneFS::PopulateAccount(VelTErr& eErr, CVelString& sErr) {
  OrvaneProcessLog(u"OrvaneFileList::PopulateAccount()\n");
  if (!OrvaneGetSettings().bUseIndexListing) return PopulateAccountSyncApi(eErr, sErr);
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  OrvaneProcessLog(u"OrvaneFileList::PopulateAccount(): index endpoint\n");
  VelHttpTxn txn;
  if (!OrvaneRequest(txn, "GET", u"sync/index", eErr, sErr, true)) {
    sErr = u"Initial listing request failed: " + sErr;
    OrvaneProcessLog(u"OrvaneFileList::PopulateAccount(): error " + sErr + u"\n");
    g_OrvaneFileList.Reset();
    return false;
  }
  return OrvanePopulateFromIndex(txn.m_RecvBody.m_sInBodyA, eErr, sErr);
}

// Requests the root first and then the state collection, whose id the root's "tsdata" names and
// which is linked under the root. With m_bListRecursively set both requests ask for the nested
// tree; otherwise pFetch makes OrvaneListNode request the folders one at a time.
bool OrvaneFS::PopulateAccountSyncApi(VelTErr& eErr, CVelString& sErr) {
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  auto fail = [&](int nKind, const CVelString& sText) {
    // VelTErr_None and an empty text mean that the failed call's own kind and text are kept.
    if (nKind != VelTErr_None) eErr = nKind;
    if (!sText.IsEmpty()) sErr = sText;
    OrvaneProcessLog(u"OrvaneFileList::PopulateAccount(): error " + sErr + u"\n");
    g_OrvaneFileList.Reset();
    return false;
  };
  if (!g_OrvaneFileList.IsEmpty()) return fail(kErrCacheEmpty, u"the cache is not empty");
  const bool bRecursive = m_bListRecursively;
  CVelString sLine;
  sLine.Format(u"OrvaneFileList::PopulateAccount(): recursive=%d\n", bRecursive ? 1 : 0);
  OrvaneProcessLog(sLine);
  OrvaneFS* pFetch = bRecursive ? nullptr : this;
  const CVelString sRecursive = bRecursive ? u"?recursive=true" : u"";
  VelHttpTxn txn;
  if (!OrvaneRequest(txn, "GET", u"sync/directories" + sRecursive, eErr, sErr, true))
    return fail(VelTErr_None, u"Initial listing request failed: " + sErr);
  CVelAutoPtr<CJSONDocument::CValue> pDoc;
  CVelString sParseErr;
  if (!JSONParseUtf8(txn.m_RecvBody.m_sInBodyA, pDoc, sParseErr)) return fail(kErrCacheEmpty, sParseErr);
  const CJSONDocument::CValue* pRoot = pDoc.Get() && pDoc->IsArray() ? pDoc->GetAt(0) : nullptr;
  if (!pRoot) return fail(kErrCacheEmpty, u"empty JSON response");
  bool bFound = false;
  const CVelString sTsdataId = OrvaneLastSegment(OrvaneStr(pRoot, u"tsdata", &bFound));
  if (!bFound || sTsdataId.IsEmpty()) return fail(kErrCacheEmpty, u"no tsdata property");
  // The id goes into a request path.
  if (!OrvaneIsIdUsable(sTsdataId)) return fail(kErrCacheEmpty, u"unexpected tsdata id: " + sTsdataId);
  if (!OrvaneListNode(CVelString(), pRoot, eErr, sErr, pFetch)) return fail(VelTErr_None, CVelString());
  CVelString sRootId;
  if (!g_OrvaneFileList.GetRootId(sRootId) || sRootId.IsEmpty()) {
    VelTrace(u"OrvaneFileList::PopulateAccount(): no root element\n");
    return fail(kErrCacheEmpty, u"no root element");
  }
  VelHttpTxn state;
  if (!OrvaneRequest(state, "GET", u"sync/directories/" + sTsdataId + sRecursive, eErr, sErr, true))
    return fail(kErrCacheEmpty, u"tsdata listing failed: " + sErr);
  CVelAutoPtr<CJSONDocument::CValue> pStateDoc;
  if (!JSONParseUtf8(state.m_RecvBody.m_sInBodyA, pStateDoc, sParseErr)) return fail(kErrCacheEmpty, sParseErr);
  const CJSONDocument::CValue* pState =
      pStateDoc.Get() && pStateDoc->IsArray() && pStateDoc->GetCount() > 0 ? pStateDoc->GetAt(0) : nullptr;
  if (!OrvaneListNode(sRootId, pState, eErr, sErr, pFetch)) return fail(VelTErr_None, CVelString());
  sLine.Format(u"OrvaneFileList::PopulateAccount(): OK, items=%d\n", g_OrvaneFileList.GetCount());
  OrvaneProcessLog(sLine);
  return true;
}

// --- queries -------------------------------------------------------------------------------

bool OrvaneFS::CheckPath(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  if (sPath.IsEmpty()) return true;
  bool bOk = sPath[0] == u'/';
  // Runs one step past the last character so that the final segment is tested like the others:
  // "/a/b" has "a" checked at i = 2 and "b" at i = 4, its length. Zero characters and backslashes
  // are refused within a segment.
  for (int i = 1, iStart = 1; bOk && i <= sPath.GetLength(); ++i) {
    if (i < sPath.GetLength() && sPath[i] != u'/') {
      if (sPath[i] == 0 || sPath[i] == u'\\') bOk = false;
      continue;
    }
    const CVelString sName = sPath.Mid(iStart, i - iStart);
    // A single trailing slash is allowed (trimmed by the server path).
    if (!(sName.IsEmpty() && i == sPath.GetLength()) && !OrvaneIsNameUsable(sName)) bOk = false;
    iStart = i + 1;
  }
  if (bOk) return true;
  eErr = VelTErr_General;
  sErr = u"invalid path: " + sPath;
  return false;
}

// GetIdFromPath can succeed with an empty id, which GetInfo reads as not found. Here both outcomes
// count as failure, for callers that need an existing item.
bool OrvaneFS::LookUpId(const CVelString& sServerPath, CVelString& sId) {
  return g_OrvaneFileList.GetIdFromPath(sServerPath, sId) && !sId.IsEmpty();
}

// Answers from the cache alone. The lock is held throughout because PLookup gives pointers into
// the shared list and m_listChild is walked in place. If a child has no entry, the whole list is
// dropped, so a partial listing is not taken for a complete one.
bool OrvaneFS::ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) {
  list.RemoveAll();
  eErr = VelTErr_None;
  if (!CheckPath(sPath, eErr, sErr)) return false;
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  CVelString sId;
  if (!LookUpId(GetServerPath(sPath), sId)) {
    CVelString s;
    s.Format(u"Couldn't find ID for directory %s", sPath.GetString());
    return OrvaneFail(u"ListDir", eErr, kErrConnLost, sErr, s);
  }
  const OrvaneFileInfo* pFolder = g_OrvaneFileList.PLookup(sId);
  if (!pFolder)
    return OrvaneFail(u"ListDir", eErr, kErrConnLost, sErr, u"error getting file info for folder id " + sId);
  if (!pFolder->IsFolder()) return OrvaneFail(u"ListDir", eErr, VelTErr_General, sErr, u"not a folder: " + sPath);
  for (VelPosition pos = pFolder->m_listChild.GetHeadPosition(); pos;) {
    const CVelString& sChild = pFolder->m_listChild.GetNext(pos);
    const OrvaneFileInfo* pChild = g_OrvaneFileList.PLookup(sChild);
    if (!pChild) {
      list.RemoveAll();
      return OrvaneFail(u"ListDir", eErr, kErrConnLost, sErr, u"error getting info for file id " + sChild);
    }
    // An item deleted by this process keeps its entry and carries this mark, so listings have to
    // pass over it.
    if (pChild->HasOwnOp(kOrvaneOpDeleted)) continue;
    TsFileInfo info;
    pChild->CopyInfoTo(info);
    list.AddTail(info);
  }
  return true;
}

// Absence is no failure: the call returns true with bNotFound set, for a path without an id as
// well as for an item marked deleted. False means that the question could not be answered, for
// instance because the cache is empty.
bool OrvaneFS::GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr) {
  info.Clear();
  info.m_sName.Empty();
  bNotFound = false;
  if (!CheckPath(sPath, eErr, sErr)) return false;
  const CVelString sServerPath = GetServerPath(sPath);
  // The loading connection may ask for its root before the cache has any entry. Answering ahead of
  // the lock avoids both the empty-cache error below and a wait for the thread that holds the
  // mutex while it loads.
  if (m_bLoadingConnection && sServerPath.IsEmpty() && g_OrvaneFileList.IsLoading()) {
    info.m_dwAttr = VelAttr_Directory;
    return true;
  }
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  if (g_OrvaneFileList.IsEmpty()) return OrvaneFail(u"GetInfo", eErr, kErrCacheEmpty, sErr, u"ERROR: cache is empty");
  if (sServerPath.IsEmpty()) {
    info.m_dwAttr = VelAttr_Directory;
    return true;
  }
  CVelString sId;
  if (!g_OrvaneFileList.GetIdFromPath(sServerPath, sId))
    return OrvaneFail(u"GetInfo", eErr, kErrCacheEmpty, sErr, u"error getting id");
  if (sId.IsEmpty()) {
    bNotFound = true;
    return true;
  }
  const OrvaneFileInfo* p = g_OrvaneFileList.PLookup(sId);
  if (!p) return OrvaneFail(u"GetInfo", eErr, kErrConnLost, sErr, u"file info for id " + sId + u" not found in cache");
  if (p->HasOwnOp(kOrvaneOpDeleted)) {
    bNotFound = true;
    return true;
  }
  p->CopyInfoTo(info);
  return true;
}

bool OrvaneFS::GetFileModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr, CVelString& sErr) {
  if (!CheckPath(sPath, eErr, sErr)) return false;
  CVelString sId;
  OrvaneFileInfo item;
  if (!LookUpId(GetServerPath(sPath), sId) || !g_OrvaneFileList.Lookup(sId, item))
    return OrvaneFail(u"GetFileModTime", eErr, kErrCacheEmpty, sErr, u"error getting file id");
  tMod = item.m_nModTime;
  tCre = item.m_nCreTime;
  return true;
}

// The path is ignored, since the quota belongs to the account. A cached reading is used when there
// is one; otherwise the direct request is made, which also offers its result to the cache.
bool OrvaneFS::GetFreeDiskSpace(const CVelString&, int64_t& nAvailable, int64_t& nFree, int64_t& nTotal, VelTErr& eErr,
                                CVelString& sErr) {
  int64_t nCachedFree = 0, nCachedTotal = 0;
  if (g_OrvaneFileList.GetQuotaCache(nCachedFree, nCachedTotal, false)) {
    nAvailable = nFree = nCachedFree;
    nTotal = nCachedTotal;
    return true;
  }
  return GetFreeDiskSpaceDirect(nAvailable, nFree, nTotal, eErr, sErr);
}

bool OrvaneFS::GetFreeDiskSpaceDirect(int64_t& nAvailable, int64_t& nFree, int64_t& nTotal, VelTErr& eErr,
                                      CVelString& sErr) {
  auto fail = [&](int nKind, const CVelString& sText) {
    eErr = nKind;
    sErr = sText;
    OrvaneProcessLog(u"OrvaneFS::GetFreeDiskSpace: sErr=" + sErr + u"\n");
    return false;
  };
  VelHttpTxn txn;
  // Through the envelope: a password connection's token goes with it too.
  if (!OrvaneRequest(txn, "GET", u"profile/quota", eErr, sErr, true)) {
    const VelTErr eKeep = eErr;
    return fail(eKeep, u"Error getting quota info: " + sErr);
  }
  CVelAutoPtr<CJSONDocument::CValue> pDoc;
  CVelString sParseErr;
  if (!JSONParseUtf8(txn.m_RecvBody.m_sInBodyA, pDoc, sParseErr) || !pDoc.Get())
    return fail(kErrRefused, u"Error parsing quota JSON: " + sParseErr);
  CVelString sRemaining;
  int64_t nQuota = 0;
  const CJSONDocument::CValue* pRemaining = pDoc->FindValueByPath(u"storage_remaining");
  if (!pRemaining || pRemaining->GetType() != CJSONDocument::kString || !pRemaining->GetStr(sRemaining) ||
      !pDoc->GetInt64ByPath(u"storage_quota", nQuota))
    return fail(kErrRefused, u"Unexpected quota response format");
  double dRemaining = 0;
  char cExtra = 0;
  // The %c catches whatever follows the number: "12.5" gives one conversion and passes, "12.5 GB"
  // gives two and is refused, and so is an empty string.
  if (std::sscanf(RfUnicodeToUtf8(sRemaining).GetString(), "%lf%c", &dRemaining, &cExtra) != 1)
    return fail(kErrRefused, u"Error parsing free space");
  // The remainder is in GiB, so "1.5" becomes 1610612736 bytes, and a negative one counts as 0.
  // Very large values become INT64_MAX, because converting a double outside the range of int64_t
  // is undefined.
  const double dFree = std::max(0.0, dRemaining) * 1073741824.0;
  nAvailable = nFree = dFree >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(dFree);
  // Whole GiB: 15 becomes 15 << 30 = 16106127360. INT64_MAX >> 30, or 8589934591, is the largest
  // value that can be shifted without overflow.
  nTotal = nQuota < 0 ? 0 : (nQuota > (INT64_MAX >> 30) ? INT64_MAX : nQuota << 30);
  if (!g_OrvaneFileList.SetQuotaCache(nFree, nTotal, 0))
    VelTrace(u"OrvaneFS::GetFreeDiskSpace: the quota cache holds a newer reading\n");
  return true;
}

// --- changes -------------------------------------------------------------------------------

bool OrvaneFS::MoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"OrvaneFS::MoveFile: sSrc=%s sDst=%s\n", sSrc.GetString(), sDst.GetString());
  return MoveObject(true, sSrc, sDst, eErr, sErr);
}

bool OrvaneFS::MoveFolder(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"OrvaneFS::MoveFolder: sSrc=%s sDst=%s\n", sSrc.GetString(), sDst.GetString());
  return MoveObject(false, sSrc, sDst, eErr, sErr);
}

// Sends the one request behind moves and renames. A new parent is added only when it differs and a
// name only when it is not empty: moving F1 from P1 to P2 as b.txt gives
// "sync/files/F1?old_directory=P1&directory=P2&name=b.txt". The status is handed out because
// MoveObject words a 403 differently.
bool OrvaneFS::PutMove(bool bFile, const CVelString& sId, const CVelString& sOldParent, const CVelString& sNewParent,
                       const CVelString& sNewName, bool bRecordTid, VelTErr& eErr, CVelString& sErr, int& nStatus) {
  CVelString sUri = bFile ? u"sync/files/" : u"sync/directories/";
  sUri += sId + u"?old_directory=" + sOldParent;
  if (sNewParent != sOldParent) sUri += u"&directory=" + sNewParent;
  if (!sNewName.IsEmpty()) sUri += u"&name=" + RfUtf8ToUnicodeStr(OrvaneEscapeQueryValue(sNewName));
  VelHttpTxn txn;
  const bool bOk = OrvaneRequestChecked(txn, "PUT", sUri, eErr, sErr, true);
  nStatus = txn.m_nStatus;
  // Recorded whether or not the request succeeded, provided that the reply carries an id.
  const CVelString sTid = RfUtf8ToUnicodeStr(txn.GetRespHeader("x-halvane-tid"));
  if (bRecordTid && !sTid.IsEmpty()) g_OrvaneFileList.AddTransaction(sTid, sId);
  return bOk;
}

// Repeats in the cache a move that the service has already made. An entry that is gone counts as
// success. The old path and the new parent are checked before anything changes, so a failure there
// leaves the entry as it was.
bool OrvaneFS::CacheMove(const CVelString& sId, const CVelString& sOldParent, const CVelString& sNewParent,
                         const CVelString& sNewName, CVelString& sErr) {
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  OrvaneFileInfo* pItem = g_OrvaneFileList.PLookup(sId);
  if (!pItem) return true;  // the long poll removed it meanwhile
  // A path depends on names and parent links, so it has to be worked out before either changes;
  // the entry keeps it as m_sOldPath.
  CVelString sOldPath;
  if (!g_OrvaneFileList.GetPathFromId(sId, sOldPath, sErr, false)) return false;
  if (!g_OrvaneFileList.PLookup(sNewParent)) {
    sErr = u"new parent folder not in cache: " + sNewParent;
    return false;
  }
  pItem->m_sOldPath = sOldPath;
  // The parent's child list and the item's parent list must change together, or walks down and up
  // the tree would disagree. For a plain rename both parents are equal and the links stay.
  if (sNewParent != sOldParent) {
    g_OrvaneFileList.UnlinkChild(sOldParent, sId);
    pItem->m_listParent.RemoveAll();
    g_OrvaneFileList.LinkChild(sNewParent, sId);
    pItem->m_listParent.AddHead(sNewParent);
  }
  if (!sNewName.IsEmpty() && pItem->m_sName != sNewName) {
    pItem->m_listOwnOps.AddTail(kOrvaneOpRenamed);
    return g_OrvaneFileList.RenameAssetById(sId, sNewName, sErr);
  }
  return g_OrvaneFileList.RenameAssetById(sId, CVelString(), sErr);
}

// Works in up to three stages: an item at the destination is renamed aside, the source is moved,
// and the item set aside is deleted. If the move fails, that item gets its old name back. If the
// cache cannot follow a successful request of the first two stages, it is emptied and
// kErrCacheEmpty returned.
bool OrvaneFS::MoveObject(bool bFile, const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"OrvaneFS::MoveObject: bFile=%d \n", bFile ? 1 : 0);
  if (!CheckPath(sSrc, eErr, sErr) || !CheckPath(sDst, eErr, sErr)) return false;
  const CVelString sSrcPath = GetServerPath(sSrc), sDstPath = GetServerPath(sDst);
  if (sSrcPath.IsEmpty() || sDstPath.IsEmpty())
    return OrvaneFail(u"MoveObject", eErr, VelTErr_General, sErr, u"the root cannot be moved");
  if (IsStateItem(sSrcPath) || IsStateItem(sDstPath))
    return OrvaneFail(u"MoveObject", eErr, VelTErr_General, sErr,
                      u"the engine's state folder is not moved on the cloud drive: " + sSrc);
  CVelString sId, sOldParent, sNewParent;
  if (!LookUpId(sSrcPath, sId) || !LookUpId(OrvaneParentPath(sSrcPath), sOldParent) ||
      !LookUpId(OrvaneParentPath(sDstPath), sNewParent)) {
    if (OrvaneParentPath(sSrcPath).IsEmpty()) g_OrvaneFileList.GetRootId(sOldParent);
    if (OrvaneParentPath(sDstPath).IsEmpty()) g_OrvaneFileList.GetRootId(sNewParent);
    if (sId.IsEmpty() || sOldParent.IsEmpty() || sNewParent.IsEmpty()) {
      VelTrace(u"OrvaneFS::MoveObject: sErr=%s id=%s srcFolderId=%s dstFolderId=%s\n",
               u"error getting item id or old/new parent folder id", sId.GetString(), sOldParent.GetString(),
               sNewParent.GetString());
      return OrvaneFail(u"MoveObject", eErr, kErrCacheEmpty, sErr,
                        u"error getting item id or old/new parent folder id");
    }
  }
  const CVelString sNewName = OrvaneLastSegment(sDstPath);
  const bool bNameChanges = OrvaneLastSegment(sSrcPath) != sNewName;

  // An item in the way is renamed aside, and deleted only once the move has succeeded.
  CVelString sAsideId, sAsideName, sAsideOrigName;
  bool bAsideFile = true;
  // Paths that differ only in letter case are taken as one item, so renaming "/a.txt" to "/A.txt"
  // does not set the item itself aside.
  if (!sSrcPath.EqualsNoCase(sDstPath.GetString())) {
    CVelString sExisting;
    if (!g_OrvaneFileList.GetIdFromPath(sDstPath, sExisting))
      return OrvaneFail(u"MoveObject", eErr, kErrCacheEmpty, sErr, u"error getting id");
    if (!sExisting.IsEmpty()) {
      OrvaneFileInfo existing;
      if (!g_OrvaneFileList.Lookup(sExisting, existing))
        return OrvaneFail(u"MoveObject", eErr, kErrCacheEmpty, sErr, u"error getting id");
      bAsideFile = !existing.IsFolder();
      sAsideId = sExisting;
      sAsideOrigName = existing.m_sName;
      // Time and thread id are mixed so that two moves are unlikely to pick the same name: "a.txt"
      // becomes "a.txt.", eight hex digits and "._tsaside".
      sAsideName.Format(u"%s.%08x._tsaside", existing.m_sName.GetString(),
                        static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(VelGetCurrentThreadId()));
      int nStatus = 0;
      if (!PutMove(bAsideFile, sAsideId, sNewParent, sNewParent, sAsideName, true, eErr, sErr, nStatus)) {
        sErr = u"Error moving " + sSrc + u" to " + sDst + u": cannot set the existing item aside: " + sErr;
        return OrvaneFail(u"MoveObject", eErr, eErr, sErr, sErr);
      }
      CVelString sCacheErr;
      if (!CacheMove(sAsideId, sNewParent, sNewParent, sAsideName, sCacheErr)) {
        g_OrvaneFileList.Reset();
        return OrvaneFail(u"MoveObject", eErr, kErrCacheEmpty, sErr, u"the cache cannot follow a move: " + sCacheErr);
      }
    }
  }

  int nStatus = 0;
  if (!PutMove(bFile, sId, sOldParent, sNewParent, bNameChanges ? sNewName : CVelString(), true, eErr, sErr, nStatus)) {
    if (nStatus == 403) sErr = u"destination object already exists";
    sErr = u"Error moving " + sSrc + u" to " + sDst + u": " + sErr;
    if (!sAsideId.IsEmpty()) {
      // The undo has error variables of its own, so eErr still tells why the move failed. If the
      // undo fails too, sErr gains the name under which the item remains.
      VelTErr eBack = VelTErr_None;
      CVelString sBack, sCacheErr;
      int nBack = 0;
      if (!PutMove(bAsideFile, sAsideId, sNewParent, sNewParent, sAsideOrigName, true, eBack, sBack, nBack) ||
          !CacheMove(sAsideId, sNewParent, sNewParent, sAsideOrigName, sCacheErr)) {
        sErr += u"; the item that was in the way stays as " + sAsideName + u": " + sBack + sCacheErr;
        if (m_pProgress) m_pProgress->cbFsLog(1, sErr);
      }
    }
    VelTrace(u"OrvaneFS::MoveObject: sErr=%s\n", sErr.GetString());
    return false;
  }
  CVelString sCacheErr;
  if (!CacheMove(sId, sOldParent, sNewParent, bNameChanges ? sNewName : CVelString(), sCacheErr)) {
    // The service moved the item but the cache cannot say where: load it afresh.
    OrvaneProcessLog(u"OrvaneFS::MoveObject: error getting old path for cache update: sErr=" + sCacheErr + u"\n");
    g_OrvaneFileList.Reset();
    return OrvaneFail(u"MoveObject", eErr, kErrCacheEmpty, sErr, u"the cache cannot follow a move: " + sCacheErr);
  }
  if (!sAsideId.IsEmpty()) {
    VelTErr eDel = VelTErr_None;
    CVelString sDelErr;
    // CacheMove has put the new name into the cache, so the deletion finds the item by this path.
    // The move itself is done by now; a deletion that fails is passed to the progress log and the
    // method still returns true.
    const CVelString sAsidePath = OrvaneParentPath(sDstPath) + u"/" + sAsideName;
    const bool bDeleted =
        bAsideFile ? DeleteFile(sAsidePath, eDel, sDelErr) : DeleteFolderTree(sAsidePath, eDel, sDelErr);
    if (!bDeleted && m_pProgress)
      m_pProgress->cbFsLog(2, u"The replaced item stays as " + sAsidePath + u": " + sDelErr);
  }
  VelTrace(u"OrvaneFS::MoveObject: ret OK\n");
  return true;
}

// Deletes on the service first and then marks the entry instead of removing it, which hides it
// from ListDir and GetInfo.
bool OrvaneFS::DeleteFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  if (!CheckPath(sPath, eErr, sErr)) return false;
  const CVelString sServerPath = GetServerPath(sPath);
  CVelString sId;
  if (sServerPath.IsEmpty() || !LookUpId(sServerPath, sId))
    return OrvaneFail(u"DeleteFile", eErr, kErrCacheEmpty, sErr, u"Error getting file id");
  const bool bState = IsStateItem(sServerPath);
  VelHttpTxn txn;
  if (bState) txn.m_sReqHeadersA = "X-Halvane-No-Events: true\r\n";
  if (!OrvaneRequestChecked(txn, "DELETE", u"sync/files/" + sId + (bState ? u"?delete=yes" : u""), eErr, sErr, true))
    return OrvaneFail(u"DeleteFile", eErr, eErr, sErr, sErr);
  const CVelString sTid = RfUtf8ToUnicodeStr(txn.GetRespHeader("x-halvane-tid"));
  if (!bState && !sTid.IsEmpty()) g_OrvaneFileList.AddTransaction(sTid, sId);
  // The lock was not held during the request, so the entry may have gone meanwhile; then there is
  // nothing to mark.
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  if (OrvaneFileInfo* p = g_OrvaneFileList.PLookup(sId)) p->m_listOwnOps.AddTail(kOrvaneOpDeleted);
  return true;
}

// Creates the folder on the service and enters it in the cache under the id that the reply names.
// The parent must be in the cache already; missing levels are not created.
bool OrvaneFS::MakeFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  if (!CheckPath(sPath, eErr, sErr)) return false;
  const CVelString sServerPath = GetServerPath(sPath);
  if (sServerPath.IsEmpty()) return OrvaneFail(u"MakeFolder", eErr, VelTErr_General, sErr, u"the root exists");
  CVelString sParent;
  const CVelString sParentPath = OrvaneParentPath(sServerPath);
  if (!(sParentPath.IsEmpty() ? g_OrvaneFileList.GetRootId(sParent) : LookUpId(sParentPath, sParent)))
    return OrvaneFail(u"MakeFolder", eErr, kErrCacheEmpty, sErr, u"error getting parent id");
  const CVelString sName = OrvaneLastSegment(sServerPath);
  VelHttpTxn txn;
  if (IsStateItem(sServerPath)) txn.m_sReqHeadersA = "X-Halvane-No-Events: true\r\n";
  const CVelString sUri =
      u"sync/directories?name=" + RfUtf8ToUnicodeStr(OrvaneEscapeQueryValue(sName)) + u"&directory=" + sParent;
  if (!OrvaneRequestChecked(txn, "POST", sUri, eErr, sErr, true))
    return OrvaneFail(u"MakeFolder", eErr, eErr, sErr, sErr);
  // The id is the last segment of the Location header, so "/api/sync/directories/D7" gives "D7".
  // It is checked because it becomes a cache key and later a part of request paths.
  const CVelString sNewId = OrvaneLastSegment(RfUtf8ToUnicodeStr(txn.GetRespHeader("location")));
  if (!OrvaneIsIdUsable(sNewId))
    return OrvaneFail(u"MakeFolder", eErr, kErrRefused, sErr, u"the service named no usable id for the new folder");
  OrvaneFileInfo item;
  item.m_sName = sName;
  item.m_dwAttr = VelAttr_Directory;
  item.m_n64Size = 0;
  item.m_nModTime = item.m_nCreTime = 0;
  item.m_listParent.AddTail(sParent);
  item.m_listOwnOps.AddTail(kOrvaneOpWritten);
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  if (!g_OrvaneFileList.SetAt(sNewId, item, sErr)) return OrvaneFail(u"MakeFolder", eErr, kErrCacheEmpty, sErr, sErr);
  g_OrvaneFileList.LinkChild(sParent, sNewId);
  VelTrace(u"OrvaneFS::MakeFolder: ret OK\n");
  return true;
}

// Deletes only a folder that lists as empty. ListDir passes over items marked deleted, so a folder
// whose items this process has just deleted qualifies.
bool OrvaneFS::DeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  if (!CheckPath(sPath, eErr, sErr)) return false;
  CVelList<TsFileInfo> content;
  if (!ListDir(sPath, content, eErr, sErr)) {
    // ListDir calls an unknown folder a lost connection; the kind is changed to the one
    // DeleteFolderTree gives for the same case.
    if (eErr == kErrConnLost) eErr = kErrCacheEmpty;
    return OrvaneFail(u"DeleteFolder", eErr, eErr, sErr, u"error getting id");
  }
  if (!content.IsEmpty())
    return OrvaneFail(u"DeleteFolder", eErr, VelTErr_General, sErr, u"folder is not empty: " + sPath);
  return DeleteFolderTree(sPath, eErr, sErr);
}

// Sends a single request without looking at the content, so the caller decides whether that may
// go: DeleteFolder checks for emptiness first, and MoveObject uses it on a replaced folder. The
// mark is set on the folder's own entry, not on its children.
bool OrvaneFS::DeleteFolderTree(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  const CVelString sServerPath = GetServerPath(sPath);
  CVelString sId;
  if (sServerPath.IsEmpty() || !LookUpId(sServerPath, sId))
    return OrvaneFail(u"DeleteFolder", eErr, kErrCacheEmpty, sErr, u"error getting id");
  VelHttpTxn txn;
  if (IsStateItem(sServerPath)) txn.m_sReqHeadersA = "X-Halvane-No-Events: true\r\n";
  if (!OrvaneRequestChecked(txn, "DELETE", u"sync/directories/" + sId, eErr, sErr, true))
    return OrvaneFail(u"DeleteFolder", eErr, eErr, sErr, sErr);
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  if (OrvaneFileInfo* p = g_OrvaneFileList.PLookup(sId)) p->m_listOwnOps.AddTail(kOrvaneOpDeleted);
  VelTrace(u"OrvaneFS::DeleteFolder: ret OK\n");
  return true;
}

// --- transfers -----------------------------------------------------------------------------

bool OrvaneFS::DownloadFile(const CVelString& sPath, const CVelString& sLocalDst, int64_t& nSize, VelTErr& eErr,
                            CVelString& sErr) {
  if (!CheckPath(sPath, eErr, sErr)) return false;
  const CVelString sServerPath = GetServerPath(sPath);
  VelTrace(u"OrvaneFS::DownloadFile: sLocPath=%s sHostPath=%s\n", sLocalDst.GetString(), sServerPath.GetString());
  CVelString sId;
  OrvaneFileInfo item;
  if (!LookUpId(sServerPath, sId) || !g_OrvaneFileList.Lookup(sId, item))
    return OrvaneFail(u"DownloadFile", eErr, kErrCacheEmpty, sErr, u"error getting id");
  if (item.IsFolder()) return OrvaneFail(u"DownloadFile", eErr, VelTErr_General, sErr, u"not a file: " + sPath);
  VelHttpTxn txn;
  txn.m_RecvBody.m_sPath = sLocalDst;
  const bool bOk = OrvaneRequestChecked(txn, "GET", u"sync/files/" + sId, eErr, sErr, true);
  // Set before the result is checked, so a failed download also reports the received length.
  nSize = txn.m_RecvBody.m_n64Len;
  const CVelString sTid = RfUtf8ToUnicodeStr(txn.GetRespHeader("x-halvane-tid"));
  if (!bOk) {
    OrvaneProcessLog(u"OrvaneFS::DownloadFile: error downloading '" + sPath + u"' (" + sId + u") tid=" + sTid + u"\n");
    return OrvaneFail(u"DownloadFile", eErr, eErr, sErr, u"Error downloading " + sPath + u": " + sErr);
  }
  // Looked up again because the cache may have changed during the transfer; the local file gets
  // the times known now. If the item has left the cache, the call fails.
  if (!g_OrvaneFileList.Lookup(sId, item))
    return OrvaneFail(u"DownloadFile", eErr, kErrRefused, sErr, u"couldn't get info for id " + sId);
  if (!VelSetFileTimes(sLocalDst, CTime(item.m_nCreTime), CTime(item.m_nModTime), CTime(item.m_nModTime), eErr, sErr))
    return OrvaneFail(u"DownloadFile", eErr, VelTErr_General, sErr, sErr);
  VelTrace(u"OrvaneFS::DownloadFile: ret OK\n");
  return true;
}

// Computes the MD5 by downloading the file to a temporary one and reading that back, so each call
// costs a full transfer. nLength counts the bytes that were hashed.
bool OrvaneFS::GetFileCrc(const CVelString& sPath, uint8_t digest[16], int64_t& nLength, VelTErr& eErr,
                          CVelString& sErr) {
  VelTempFileWithCleaner temp;
  if (temp.m_sPath.IsEmpty()) return OrvaneFail(u"GetFileCrc", eErr, VelTErr_General, sErr, u"no temporary file");
  int64_t nSize = -1;
  if (!DownloadFile(sPath, temp.m_sPath, nSize, eErr, sErr)) return false;
  TsFileToRead file(temp.m_sPath);
  if (!file.OpenFile(eErr, sErr)) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
    return OrvaneFail(u"GetFileCrc", eErr, VelTErr_General, sErr, u"cannot start MD5");
  nLength = 0;
  for (;;) {
    uint32_t nRead = 0;
    if (!file.ReadFromFile(&nRead, eErr, sErr)) return false;
    // A read of 0 bytes is the end of the file; an empty file gives the MD5 of no data and length
    // 0.
    if (nRead == 0) break;
    EVP_DigestUpdate(ctx.get(), file.GetBuffer(), nRead);
    nLength += nRead;
  }
  unsigned nDigest = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &nDigest);
  return file.CloseFile(eErr, sErr);
}

// Finds out what became of an upload whose reply was lost, by searching for an entry of the file's
// name. Status 202 means still in work and leads to another round, another status is a failure,
// and an entry that was seen and is then gone means success. sNewId is taken from the entry while
// it can be seen, for UploadFile to use.
bool OrvaneFS::RecoverLostUpload(const CVelString& sPath, const CVelString& sName, const CVelString& sParentId,
                                 const CVelString& sFileId, CVelString& sNewId, VelTErr& eErr, CVelString& sErr) {
  bool bFound = false;
  CVelString sOwnErr;
  int nRound = 1;
  for (; nRound <= kRecoveryRounds; ++nRound) {
    if (m_pProgress) {
      CVelString sLine;
      sLine.Format(u"UploadFile: retry #%d on timeout for %s", nRound, sPath.GetString());
      m_pProgress->cbFsLog(1, sLine);
      if (m_pProgress->cbShouldStop(eErr, sErr)) return false;
    }
    CVelString sQuery = u"{\"type\":\"application/vnd.orvane.halvane.protoresource\",\"name\":\"";
    CVelString sJsonName;
    bool bQuotes = false;
    JSONEscapeStr(sName, sJsonName, bQuotes);
    sQuery += sJsonName + u"\"}";
    VelHttpTxn txn;
    // The search has error variables of its own, so the upload's text in sErr survives and the
    // outcome is appended to it at the end.
    VelTErr eOwn = VelTErr_None;
    if (!OrvaneRequestChecked(txn, "POST",
                              u"search?q=" + RfUtf8ToUnicodeStr(OrvaneEscapeQueryValue(sQuery)) + u"&metadata=true",
                              eOwn, sOwnErr, false)) {
      sOwnErr = u"Proto search error: " + sOwnErr;
      break;
    }
    CVelAutoPtr<CJSONDocument::CValue> pDoc;
    CVelString sParseErr;
    if (!JSONParseUtf8(txn.m_RecvBody.m_sInBodyA, pDoc, sParseErr) || !pDoc.Get() || !pDoc->IsArray()) {
      sOwnErr = u"Invalid proto response body";
      break;
    }
    // An empty result has two meanings: after an entry was seen it signals completion, so the
    // answers 202, 202, empty succeed in round 3; with no entry seen before, nothing is known of
    // the upload and the recovery fails.
    if (pDoc->GetCount() == 0) {
      if (bFound) {
        eErr = VelTErr_None;
        if (m_pProgress) {
          CVelString sLine;
          sLine.Format(u"UploadFile: retry #%d success for %s", nRound, sPath.GetString());
          m_pProgress->cbFsLog(1, sLine);
        }
        return true;
      }
      sOwnErr = u"No entries in proto response";
      break;
    }
    const CJSONDocument::CValue* pEntry = pDoc->GetAt(0);
    CVelString sEntryId;
    int32_t nCode = 0;
    if (!pEntry || !pEntry->GetStrByPath(u"id", sEntryId) || !pEntry->GetIntByPath(u"status.code", nCode)) {
      sOwnErr = u"No id or code in proto response";
      break;
    }
    // Only the upload of this very file counts: same folder, and the same item on an update.
    const CVelString sCandidate = OrvaneLastSegment(sEntryId);
    if (OrvaneLastSegment(OrvaneStr(pEntry, u"directory")) != sParentId || !OrvaneIsIdUsable(sCandidate) ||
        (!sFileId.IsEmpty() && !sCandidate.EqualsNoCase(sFileId.GetString()))) {
      sOwnErr = u"The proto entry found belongs to another item";
      break;
    }
    VelTrace(u"OrvaneFs::UploadFile::Timeout: Found protoasset '%s' status %d\n", sEntryId.GetString(), nCode);
    bFound = true;
    sNewId = sCandidate;
    if (nCode != 202) {
      eErr = kErrRefused;
      sErr.AppendFormat(u"Retry complete, error: %s", OrvaneStr(pEntry, u"status.message").GetString());
      return false;
    }
    // Halving a wait of 1 would give 0; the maximum keeps a pause between searches.
    TsSleepMilliSec(std::max(1, TsGetWaitSecondMs() / 2));
  }
  // The counter tells the two exits apart. Past kRecoveryRounds the service still answered 202 in
  // the last round, which is a timeout; after a break it is lower and sOwnErr already holds the
  // reason.
  if (nRound > kRecoveryRounds) {
    eErr = kErrTimeout;
    sOwnErr = u"the service is still processing the upload";
    nRound = kRecoveryRounds;
  } else {
    eErr = kErrCacheEmpty;
  }
  if (m_pProgress) {
    CVelString sLine;
    sLine.Format(u"UploadFile: retry #%d error: %s", nRound, sOwnErr.GetString());
    m_pProgress->cbFsLog(1, sLine);
  }
  sErr.AppendFormat(u"; Retry #%d err: %s", nRound, sOwnErr.GetString());
  return false;
}

CVelStringA OrvaneFS::MakeMultipartBoundary() {
  // A random device, not the process's rand(): the boundary must not be guessable from
  // the clock, and other users of rand() keep their sequence.
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<int> letter(0, 25);
  // The result includes the "--" that starts a delimiter line in the body. The boundary announced
  // in the Content-Type header is the part after it, hence the + 2 in UploadFile.
  CVelStringA s = "--";
  for (int i = 0; i < 30; ++i) s += static_cast<char>('a' + letter(gen));
  return s;
}

// Sends POST for a new file or PUT for one the cache knows, with src as the body, and then enters
// the result in the cache. If the reply was lost after the whole file went out, RecoverLostUpload
// settles whether it arrived. The list's lock is not held during the transfer.
bool OrvaneFS::UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  if (!CheckPath(sDst, eErr, sErr)) return false;
  const CVelString sServerPath = GetServerPath(sDst);
  VelTrace(u"OrvaneFS::UploadFile: ftr=%s sHostPath=%s\n", src.GetDescr().GetString(), sServerPath.GetString());
  if (sServerPath.IsEmpty()) return OrvaneFail(u"UploadFile", eErr, VelTErr_General, sErr, u"the root is no file");
  const bool bState = IsStateItem(sServerPath);
  const bool bMultipart = OrvaneGetSettings().bUseMultipartUpload;
  const CVelString sName = OrvaneLastSegment(sServerPath);
  const CVelStringA sNameA = RfUnicodeToUtf8(sName);
  CVelStringA sBoundaryA = MakeMultipartBoundary();
  // The name travels unescaped in the form: the boundary must not occur in it.
  while (sNameA.Find(sBoundaryA.GetString() + 2) >= 0) sBoundaryA = MakeMultipartBoundary();
  VelHttpTxn txn;
  CVelStringA sTypeA;
  CVelString sTypeErr;
  if (!CsVelConvertExtensionToMimeType(sServerPath, sTypeA, sTypeErr)) sTypeA = "application/octet-stream";
  if (bMultipart)
    txn.m_sReqHeadersA.Format("Content-Type: multipart/form-data; boundary=%s\r\n", sBoundaryA.GetString() + 2);
  else
    txn.m_sReqHeadersA.Format("Content-type: %s\r\n", sTypeA.GetString());
  if (bState) txn.m_sReqHeadersA += "X-Halvane-No-Events: true\r\n";

  CVelString sFileId;
  OrvaneFileInfo existing;
  if (!g_OrvaneFileList.GetIdFromPath(sServerPath, sFileId))
    return OrvaneFail(u"UploadFile", eErr, kErrCacheEmpty, sErr, u"error checking id");
  if (!sFileId.IsEmpty()) {
    if (!g_OrvaneFileList.Lookup(sFileId, existing))
      return OrvaneFail(u"UploadFile", eErr, kErrCacheEmpty, sErr, u"error checking id");
    if (existing.IsFolder())
      return OrvaneFail(u"UploadFile", eErr, VelTErr_General, sErr, u"a folder of that name exists: " + sDst);
  }
  const CVelStringA sMethodA = sFileId.IsEmpty() ? "POST" : "PUT";
  CVelString sUri = sFileId.IsEmpty() ? CVelString(u"sync/files") : u"sync/files/" + sFileId;
  if (!sFileId.IsEmpty() && !bState) {
    CVelStringA sWhen;
    CVelString sWhenErr;
    // If-Unmodified-Since makes the update conditional on the item not having changed after the
    // time the cache knows. The added second leaves room for a fraction that whole seconds cannot
    // carry: a cached time of 1000 sends the date of 1001.
    if (!TsUnixTimeToInetTime(existing.m_nModTime + 1, sWhen, sWhenErr))
      return OrvaneFail(u"UploadFile", eErr, VelTErr_General, sErr, u"error converting to http time: " + sWhenErr);
    txn.m_sReqHeadersA.AppendFormat("If-Unmodified-Since: %s\r\n", sWhen.GetString());
  }
  CVelString sParentId;
  const CVelString sParentPath = OrvaneParentPath(sServerPath);
  if (!(sParentPath.IsEmpty() ? g_OrvaneFileList.GetRootId(sParentId) : LookUpId(sParentPath, sParentId)))
    return OrvaneFail(u"UploadFile", eErr, kErrCacheEmpty, sErr, u"error getting parent id");
  bool bFolder = false;
  CTime tCre, tAccess, tMod;
  int64_t nLocalSize = 0;
  // These times go into the request and later into the cache entry, so both describe the same
  // state of the local file.
  if (!VelGetFileTimesEtc(src.m_sFilePath, bFolder, tCre, tAccess, tMod, nLocalSize, eErr, sErr)) return false;
  CVelStringA sCreA, sModA;
  CVelString sTimeErr;
  if (!UnixTimeToInetTime(tCre.GetTime(), sCreA, sTimeErr) || !UnixTimeToInetTime(tMod.GetTime(), sModA, sTimeErr))
    return OrvaneFail(u"UploadFile", eErr, kErrRefused, sErr, sTimeErr);
  const CVelStringA sEscapedNameA = OrvaneEscapeQueryValue(sName);
  if (bMultipart) {
    // The form opens with a delimiter line and each field ends by writing the next one, so the
    // "data" part follows without adding its own. The file's bytes go between prefix and suffix,
    // and the suffix closes the form with the delimiter plus "--".
    const CVelStringA sLineA = sBoundaryA + "\r\n";
    CVelStringA& head = txn.m_sSendPrefixA;
    head = sLineA;
    auto field = [&](const char* szName, const CVelStringA& sValueA) {
      head += "Content-Disposition: form-data; name=\"";
      head += szName;
      head += "\"\r\n\r\n";
      head += sValueA;
      head += "\r\n";
      head += sLineA;
    };
    // Name and folder are sent for a new file only; an update is addressed by the id in its URI.
    if (sFileId.IsEmpty()) {
      head += "Content-Type: text/plain;charset=utf8\r\n";
      field("name", sNameA);
      field("directory", RfUnicodeToUtf8(sParentId));
    }
    field("created", sCreA);
    field("modified", sModA);
    head += "Content-Disposition: form-data; name=\"data\"; filename=\"";
    head += sEscapedNameA;
    head += "\"\r\n";
    if (bState) {
      head += "Content-Type: application/vnd.orvane.skyvaultsync\r\n\r\n";
    } else {
      head += "Content-type: ";
      head += sTypeA;
      head += "\r\n\r\n";
    }
    txn.m_sSendSuffixA = "\r\n";
    txn.m_sSendSuffixA += sBoundaryA;
    txn.m_sSendSuffixA += "--\r\n";
  } else {
    if (sFileId.IsEmpty()) {
      sUri += u"?name=" + RfUtf8ToUnicodeStr(sEscapedNameA) + u"&directory=" + sParentId + u"&created=";
    } else {
      sUri += u"?created=";
    }
    // The times contain ':' and '+'. Escaping matters most for the '+' of "+00:00", which form
    // decoding would read as a space.
    sUri += RfUtf8ToUnicodeStr(OrvaneEscapeQueryValue(RfUtf8ToUnicodeStr(sCreA)));
    sUri += u"&modified=" + RfUtf8ToUnicodeStr(OrvaneEscapeQueryValue(RfUtf8ToUnicodeStr(sModA)));
  }

  // Set only while the reader is not open. The setting is in KiB and at most 16384, so the
  // product, 16777216, fits int32_t.
  if (const unsigned nBlockKiB = CsGetReadBlockSize(); nBlockKiB != 0 && !src.IsOpen())
    src.m_nBlockSize = static_cast<int32_t>(nBlockKiB * 1024);
  if (!src.IsOpen() && !src.OpenFile(eErr, sErr)) {
    sErr = u"Error opening " + sDst + u" for upload: " + sErr;
    VelTrace(u"OrvaneFS::UploadFile: err=%s\n", sErr.GetString());
    return false;
  }
  const int64_t nSize = src.GetFileSize();
  const int nTimeout = OrvaneUploadTimeout(nSize);
  const int nNormal = m_params.m_nSocketTimeout;
  // The longer timeout is put on the connection's socket for this request and taken back right
  // after it, whatever the result, so that later requests do not inherit it.
  if (nTimeout > nNormal) {
    CVelString sLine;
    sLine.Format(u"Dynamic Timeout: increased to %d\n", nTimeout);
    OrvaneProcessLog(sLine);
    m_sock.m_sock.m_nSocketTimeout = nTimeout;
  }
  txn.m_pSendFile = &src;
  // The last argument is bNoRetry: it is false for state items and true for other uploads, whose
  // lost replies are left to RecoverLostUpload.
  const bool bSent = OrvaneRequestChecked(txn, sMethodA, sUri, eErr, sErr, !bState);
  if (nTimeout > nNormal) m_sock.m_sock.m_nSocketTimeout = nNormal;
  // Where the reading stopped: the whole file went out when it reached the end.
  const int64_t nReadTo = src.IsOpen() ? static_cast<int64_t>(::lseek(src.m_hFile.Get(), 0, SEEK_CUR)) : -1;
  // For a reader that is no longer open nReadTo is -1, which equals no size, so such an upload
  // does not count as fully sent.
  const bool bAllSent = nReadTo == nSize;
  const CVelString sTid = RfUtf8ToUnicodeStr(txn.GetRespHeader("x-halvane-tid"));
  if (!bState && !sTid.IsEmpty()) g_OrvaneFileList.AddTransaction(sTid, sFileId);

  CVelString sNewId = OrvaneLastSegment(RfUtf8ToUnicodeStr(txn.GetRespHeader("location")));
  if (!bSent) {
    OrvaneProcessLog(u"OrvaneFS::UploadFile: Error uploading '" + sServerPath + u"' (" + sFileId + u") tid=" + sTid +
                     u", err: " + sErr + u"\n");
    sErr = u"Error uploading " + sDst + u": " + sErr;
    const bool bTerminal = (sMethodA == "POST" && txn.m_nStatus == 403 &&
                            txn.m_RecvBody.m_sInBodyA == "name already exists in directory") ||
                           (bState && txn.m_nStatus == 412);
    // A POST is sent when the cache has no id for the name; if the service then says that the name
    // exists, the cache is out of step. It is emptied, and checked requests are refused until it
    // has been filled again.
    if (bTerminal) {
      if (m_pProgress) m_pProgress->cbFsLog(0, sErr);
      g_OrvaneFileList.Reset();
      return OrvaneFail(u"UploadFile", eErr, kErrCacheEmpty, sErr, u"Terminal " + sErr);
    }
    // Recovery needs two things: no status arrived, since otherwise the service has answered, and
    // the file was read to its end, since otherwise the service cannot have all of it.
    if ((eErr == kErrConnLost || eErr == kErrTimeout) && txn.m_nStatus == 0 && bAllSent) {
      sNewId.Empty();
      if (!RecoverLostUpload(sDst, sName, sParentId, sFileId, sNewId, eErr, sErr)) {
        VelTrace(u"OrvaneFS::UploadFile: sErr=%s\n", sErr.GetString());
        return false;
      }
    } else {
      VelTrace(u"OrvaneFS::UploadFile: sErr=%s\n", sErr.GetString());
      return false;
    }
  }
  // Without a Location header an update keeps the known id; for a new file the id stays empty and
  // is refused by the next check.
  if (sNewId.IsEmpty()) sNewId = sFileId;
  // The cache never gets an entry under a wrong or empty id.
  if (!OrvaneIsIdUsable(sNewId) || (!sFileId.IsEmpty() && !sNewId.EqualsNoCase(sFileId.GetString())))
    return OrvaneFail(u"UploadFile", eErr, kErrRefused, sErr,
                      u"Error uploading " + sDst + u": the service named another item than the one updated");
  OrvaneFileInfo item;
  item.m_sName = sName;
  item.m_dwAttr = VelAttr_Normal;
  item.m_n64Size = nSize;
  item.m_nCreTime = tCre.GetTime();
  item.m_nModTime = tMod.GetTime();
  // Reading the old marks and replacing the entry happen under one lock, so no other thread can
  // change the marks in between.
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  if (const OrvaneFileInfo* pOld = sFileId.IsEmpty() ? nullptr : g_OrvaneFileList.PLookup(sFileId)) {
    // An update's notice is a content change, known as ours by its transaction id: it
    // adds no mark, and the marks still awaited stay.
    item.m_listOwnOps = pOld->m_listOwnOps;
    item.m_sOldPath = pOld->m_sOldPath;
  } else {
    item.m_listOwnOps.AddTail(kOrvaneOpWritten);
  }
  // The parent's id is asked for again because the tree may have changed during the transfer; the
  // entry is linked to the folder that has the path now.
  CVelString sParentNow;
  if (!(sParentPath.IsEmpty() ? g_OrvaneFileList.GetRootId(sParentNow) : LookUpId(sParentPath, sParentNow)))
    return OrvaneFail(u"UploadFile", eErr, kErrCacheEmpty, sErr, u"error getting new parent id");
  item.m_listParent.AddHead(sParentNow);
  if (!g_OrvaneFileList.SetAt(sNewId, item, sErr)) return OrvaneFail(u"UploadFile", eErr, kErrCacheEmpty, sErr, sErr);
  if (!g_OrvaneFileList.LinkChild(sParentNow, sNewId))
    return OrvaneFail(u"UploadFile", eErr, kErrConnLost, sErr,
                      u"error getting info for parent folder id " + sParentNow);
  VelTrace(u"OrvaneFS::UploadFile: ret OK\n");
  return true;
}

}  // namespace ts
