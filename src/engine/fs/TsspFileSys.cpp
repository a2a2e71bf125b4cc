/*
 * Turns file system calls into HTTP POST exchanges with a remote server: arguments travel as
 * request headers or body, and answers come back as response headers, a record text or raw bytes.
 * ConnectFS has to succeed first, since it finds the address, opens the socket and sets the
 * session id, caller and forwarder fields that TstpRequest puts into its headers. The operations
 * fill a VelHttpTxn, pass it to TstpRequest directly or through Simple, and then check the answer
 * before handing it to the caller. TstpRequest also owns the waiting, resending and giving up when
 * the connection or the server fails. Init ends a live session and clears the shared state, and
 * runs on construction, destruction and each new connect.
 */
#include "engine/fs/TsspFileSys.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "engine/base/CVelAutoPtr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/TsPath.h"
#include "engine/io/TsStreamOpen.h"
#include "engine/io/TsTic.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/CVelUrl.h"
#include "engine/net/VelSocketProxyHttp.h"

namespace ts {

namespace {

// Set when no peer can be reached or the session is given up, while kTstpErrServer marks an answer
// that did arrive but lacks a field or does not parse.
constexpr int kTstpErrConn = 3;
constexpr int kTstpErrServer = 7;

// Shared by all instances in the process, so two sessions opened by one thread within the same
// second still get different session ids.
std::atomic<long> g_nSessionCounter{0};

// Uses the steady clock because the values are only subtracted from each other; a change of the
// wall clock must not stretch or cut the wait in TstpRequest.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CVelString TsspUtf(const CVelStringA& s) { return RfUtf8ToUnicodeStr(s); }

// The length test comes first, so a string shorter than the suffix is refused without asking for
// more characters than it has.
bool EndsWithNoCaseA(const CVelStringA& s, const char* szEnd) {
  const int n = static_cast<int>(std::strlen(szEnd));
  return s.GetLength() >= n && s.Right(n).EqualsNoCase(szEnd);
}

// Returns false in every case so that callers can write "return Fail(...)". A negative nKind
// leaves eErr as the failing call set it; callers use -1 when the cause is already in eErr and
// pass sErr itself as the text.
bool Fail(const char* szOp, VelTErr& eErr, CVelString& sErr, int nKind, const CVelString& sText) {
  if (nKind >= 0) eErr = nKind;
  sErr = sText;
  VelTrace(u"TsspFileSys::%S: err=%s\n", szOp, sErr.GetString());
  return false;
}

// A required or optional numeric answer field.
template <typename T, typename Parse>
bool RespNumber(VelHttpTxn& txn, const char* szName, bool bRequired, T* pValue, Parse parse, VelTErr& eErr,
                CVelString& sErr) {
  *pValue = 0;
  const CVelStringA s = txn.GetRespHeader(szName);
  // An absent field and an empty one are treated alike. An optional one succeeds with the 0 stored
  // above, so the caller cannot tell it from a field that was sent as 0.
  if (s.IsEmpty()) {
    if (!bRequired) return true;
    eErr = kTstpErrServer;
    sErr = u"field '" + CVelString(szName) + u"' is missing in response";
    return false;
  }
  return parse(s, pValue, eErr, sErr);
}

// The only one of the three wrappers that lets the caller make a field optional; the 64-bit ones
// below always require it.
bool RespInt(VelHttpTxn& txn, const char* szName, bool bRequired, int* p, VelTErr& eErr, CVelString& sErr) {
  return RespNumber(txn, szName, bRequired, p, VelHttpParseInt, eErr, sErr);
}
bool RespInt64(VelHttpTxn& txn, const char* szName, int64_t* p, VelTErr& eErr, CVelString& sErr) {
  return RespNumber(txn, szName, true, p, VelHttpParseInt64, eErr, sErr);
}
bool RespUInt64(VelHttpTxn& txn, const char* szName, uint64_t* p, VelTErr& eErr, CVelString& sErr) {
  return RespNumber(txn, szName, true, p, VelHttpParseUInt64, eErr, sErr);
}

// Gives the encoded form in which paths enter header lines. The uri, dest and target headers all
// use it, so source and destination reach the server in the same encoding.
CVelStringA Escaped(const CVelString& sPath) {
  CVelStringA s;
  VelEncodeAndEscapePath(s, sPath);
  return s;
}

// One file-information record. A record cut short is an error: what it would leave is
// not a file the engine may act on.
bool ReadFileInfoTic(GInStream& s, TsFileInfo& fi, CVelString& sErr, bool bKeepSize = false) {
  // A record is '[', then fields that each start with a one-letter tag, then ']'. Fields may come
  // in any order, as each case fills only its own member and the check for required fields waits
  // for the closing bracket.
  if (!GetTicPrefix(s, '[', sErr)) return false;
  bool bHaveName = false, bHaveSize = false, bHaveTime = false;
  for (;;) {
    char c;
    // Running out of input before ']' ends up here, and the reader's own message is kept behind
    // the prefix.
    if (!s.GetChar(&c, sErr)) {
      sErr = u"file record cut short: " + sErr;
      return false;
    }
    bool bOk = true;
    uint32_t n32 = 0;
    uint64_t n64 = 0;
    switch (c) {
      case ']':
        // A name field that is present but empty counts as no name.
        if (!bHaveName || fi.m_sName.IsEmpty()) {
          sErr = u"file record without a name";
          return false;
        }
        // Size and time are required, but attributes are not: without an 'a' field m_dwAttr keeps
        // the value it had on entry, which is why the next step tests for VelAttr_Invalid.
        if (!bHaveSize || !bHaveTime) {
          sErr = u"file record without size or time: " + RfEscapeForDisplay(fi.m_sName);
          return false;
        }
        // Drops the reported size when either attribute bit is set, unless the caller wants it
        // kept. With attributes 0x11 and size 4096, 0x11 & 0x410 is 0x10, so the size becomes 0;
        // with 0x20 the result is 0 and 4096 stays. The invalid value is excluded first so that
        // its bits are not read as attributes.
        if (!bKeepSize && fi.m_dwAttr != VelAttr_Invalid && (fi.m_dwAttr & (0x10 | 0x400))) fi.m_n64Size = 0;
        return true;
      case 'n': {
        CVelStringA sName;
        // The name is read as UTF-8 bytes and then converted; if either step fails, the whole
        // record fails.
        bOk = GetTicStringA(s, c, sName, sErr) && RfUtf8ToUnicode(sName, fi.m_sName, sErr);
        bHaveName = bOk;
        break;
      }
      case 'a':
        bOk = GetTicUInt32(s, c, &n32, sErr);
        fi.m_dwAttr = n32;
        break;
      case 's':
        bOk = GetTicUInt64(s, c, &n64, sErr);
        fi.m_n64Size = static_cast<int64_t>(n64);
        bHaveSize = bOk;
        break;
      case 'm':
        bOk = GetTicUInt32(s, c, &n32, sErr);
        fi.m_nModTime = n32;
        bHaveTime = bOk;
        break;
      case 'c':
        bOk = GetTicUInt32(s, c, &n32, sErr);
        fi.m_nCreTime = n32;
        break;
      case 'b':
        bOk = GetTicUInt32(s, c, &n32, sErr);
        fi.m_dwAb = n32;
        break;
      case 'd': bOk = GetTicString(s, c, fi.m_sDisplayName, sErr); break;
      case 'e': bOk = GetTicString(s, c, fi.m_sComment, sErr); break;
      // Unknown tags are skipped rather than refused, so a server can send additional fields
      // without breaking this reader.
      default: bOk = GetTicSkip(s, c, sErr); break;
    }
    if (!bOk) return false;
  }
}

// Reads the same bracketed form as ReadFileInfoTic, but requires no field: "[]" is accepted and
// leaves the change with its members as they were on entry.
bool ReadChangeTic(GInStream& s, TsFileChange& change, CVelString& sErr) {
  if (!GetTicPrefix(s, '[', sErr)) return false;
  for (;;) {
    char c;
    if (!s.GetChar(&c, sErr)) {
      sErr = u"change record cut short: " + sErr;
      return false;
    }
    bool bOk = true;
    switch (c) {
      case ']': return true;
      case 'n': {
        CVelStringA sName;
        bOk = GetTicStringA(s, c, sName, sErr) && RfUtf8ToUnicode(sName, change.m_sPath, sErr);
        break;
      }
      case 't': bOk = GetTicInt32No(s, c, '=', '|', &change.m_nKind, sErr); break;
      default: bOk = GetTicSkip(s, c, sErr); break;
    }
    if (!bOk) return false;
  }
}

// Turns hex text into 16 bytes, two characters per byte, so "0AFF..." gives 10 and 255 as the
// first two. Characters after the 32nd are not looked at, and on failure the bytes scanned so far
// are already in digest.
bool ScanHexMd5(const CVelStringA& s, uint8_t digest[16], CVelString& sErr) {
  // This text is accepted as a digest of sixteen zero bytes.
  if (s == "()") {
    std::fill(digest, digest + 16, 0);
    return true;
  }
  for (int i = 0; i < 16; ++i) {
    // The offset is held to the string's length so that short input gives an empty piece and not a
    // read past the end. With 30 characters, i = 15 gives offset 30, the piece is empty and the
    // scan fails with an error.
    const CVelStringA piece = s.Mid(std::min(2 * i, s.GetLength()), 2);
    unsigned v = 0;
    if (piece.IsEmpty() || std::sscanf(piece.GetString(), "%02X", &v) != 1) {
      sErr = u"cannot scan hex str: " + CVelString(s.GetString());
      return false;
    }
    digest[i] = static_cast<uint8_t>(v);
  }
  return true;
}

}  // namespace

// Reads a whole directory listing or nothing: records collect in a local list and join the
// caller's list only after the last one has passed, so a bad listing leaves the caller's list as
// it was. Entries already in that list are kept.
bool TsspReadListing(const CVelStringA& sBody, CVelList<TsFileInfo>& list, CVelString& sErr) {
  CVelAutoPtr<GInStream> pIn;
  TsOpenReadFromString(sBody, pIn);
  // Names are compared exactly, code unit by code unit, so "A" and "a" count as two different
  // entries.
  std::set<std::u16string> names;
  CVelList<TsFileInfo> read;
  while (!pIn->IsEof()) {
    TsFileInfo fi;
    CVelString sWhy;
    if (!ReadFileInfoTic(*pIn, fi, sWhy)) {
      sErr = u"bad listing: " + sWhy;
      return false;
    }
    CVelString sContained;
    VelTErr eName;
    // A listed name is later joined to a folder path, so it must be one plain component. The extra
    // test for '/' refuses a name like "a/b", which may stay below the root but is not an entry of
    // this folder.
    if (!TsMakeContainedPath(u"/", fi.m_sName, sContained, eName, sWhy) || fi.m_sName.Find(u'/') >= 0) {
      sErr = u"bad name in listing: " + RfEscapeForDisplay(fi.m_sName);
      return false;
    }
    // insert reports false in its second member when the name is already in the set.
    if (!names.insert(std::u16string(fi.m_sName.GetString(), static_cast<size_t>(fi.m_sName.GetLength()))).second) {
      sErr = u"name listed twice: " + RfEscapeForDisplay(fi.m_sName);
      return false;
    }
    read.AddTail(fi);
  }
  list.AddTailList(&read);
  return true;
}

// Reads a single record and ignores what follows its closing bracket. The fields go straight into
// info, so after a failure it may be partly filled; both callers in this file clear it beforehand.
bool TsspReadFileRecord(const CVelStringA& sBody, TsFileInfo& info, bool bKeepSize, CVelString& sErr) {
  CVelAutoPtr<GInStream> pIn;
  TsOpenReadFromString(sBody, pIn);
  CVelString sWhy;
  if (ReadFileInfoTic(*pIn, info, sWhy, bKeepSize)) return true;
  sErr = u"bad record: " + sWhy;
  return false;
}

// Works all-or-nothing like TsspReadListing, but keeps repeated paths and their order, since one
// item can change more than once.
bool TsspReadChanges(const CVelStringA& sBody, CVelList<TsFileChange>& changes, CVelString& sErr) {
  CVelAutoPtr<GInStream> pIn;
  TsOpenReadFromString(sBody, pIn);
  CVelList<TsFileChange> read;
  while (!pIn->IsEof()) {
    TsFileChange change;
    CVelString sWhy;
    if (!ReadChangeTic(*pIn, change, sWhy)) {
      sErr = u"bad change record: " + sWhy;
      return false;
    }
    read.AddTail(change);
  }
  changes.AddTailList(&read);
  return true;
}

TsspFileSys::TsspFileSys() { Init(); }

// May do network traffic: if the session is still open, Init sends a Disconnect request and waits
// for its outcome before the object goes away.
TsspFileSys::~TsspFileSys() { Init(); }

std::unique_ptr<TsFileSys> TsspFileSys::NewInstance() { return std::make_unique<TsspFileSys>(); }

CVelString TsspFileSys::GetText(int nProp) {
  switch (nProp) {
    case kTsTextDisplayName: return u"Tandemsync Connect";
    case kTsTextUrlPrefix: return u"tstp://";
    case kTsTextBadNameChars: return u"!*<>?\\|/";
    // The text comes from the server's g-server-info header and is refreshed by ConnectFS and
    // SetRootDir.
    case kTsTextStatus: return m_sServerInfo;
    default: return CVelString();
  }
}

// Answers in three steps: fixed values, then what the server sent, then defaults. Property 27 is
// true even if the server sent "#27=0"; property 26 is true unless the server sent "#26=0"; a
// property named in neither switch is false unless the server sent a non-zero value for it.
bool TsspFileSys::GetBool(int nProp) {
  switch (nProp) {
    case 20:
    case 21:
    case 22:
    case 34:
    case 108: return false;
    case 27:
    case 100:
    case 102:
    case 107:
    case 109:
    case 112:
    case 119:
    case 125:
    case 130:
    case kTsPropStoreDigest: return true;
    default: break;
  }
  // Filled by ReadServerProps. A property missing from the map falls through to the defaults
  // below.
  auto it = m_mapServerProps.find(nProp);
  if (it != m_mapServerProps.end()) return it->second;
  switch (nProp) {
    case 26:
    case 29:
    case 30:
    case 31:
    case 32:
    case 35:
    case 37:
    case 39: return true;
    default: return false;
  }
}

void TsspFileSys::Init() {
  // The request has to go out before the fields below are cleared, because TstpRequest still needs
  // the session id, the sequence number and the forwarder data.
  if (m_bConnected) {
    VelTrace(u"TsspFileSys::Init: do Disconnect\n");
    // Turns off the reconnect-and-wait branch of TstpRequest, so that closing a session whose
    // connection is already dead does not wait for it to return.
    m_bWasConnected = false;
    VelHttpTxn txn;
    VelTErr eErr;
    CVelString sErr;
    // The result is ignored on purpose: the local state is cleared whether or not the server could
    // be told.
    TstpRequest(txn, "Disconnect", u"/", eErr, sErr);
  }
  m_sUrlInTstpServer.Empty();
  m_sTstpHomeFolder.Empty();
  m_mapServerProps.clear();
  m_sForwarderNameA.Empty();
  m_sForwarderAddrA.Empty();
  m_nForwarderPort = 0;
  m_sUserId.Empty();
  m_sComputerId.Empty();
  m_sTicketA.Empty();
  m_sSessionIdA.Empty();
  // TstpRequest increments before use, so the first request of a new session carries number 1.
  m_nReqSeqNo = 0;
  m_sCallerName.Empty();
  m_sCallerA.Empty();
  m_sMyExtIpAddrA.Empty();
  m_nMyPortExt = m_nMyPortInt = 0;
  m_bSendClientAddr = false;
  m_sServerIdA.Empty();
  TsInetFileSys::Init();
}

// Joins the root folder and a path. The root is trimmed first so that "/data/" and "/a" do not
// join with a double slash; no separator is added, so sPath has to bring its own leading one.
CVelString TsspFileSys::GetServerPath(const CVelString& sPath) {
  CVelString s = m_sRootDir;
  TsTrimTrailingSlashesUrl(s);
  s += sPath;
  TsTrimTrailingSlashesUrl(s);
  return s;
}

bool TsspFileSys::BreakURL(const CVelString& sUrl, CVelString& sServer, CVelString& sPath, CVelString& sErr) {
  int nPrefix = 0;
  if (sUrl.Left(7).EqualsNoCase(u"tstp://"))
    nPrefix = 7;
  else if (sUrl.Left(8).EqualsNoCase(u"tstps://"))
    nPrefix = 8;
  else {
    sErr = u"not TSTP URL";
    return false;
  }
  const int iSlash = sUrl.Find(u'/', nPrefix);
  // A URL without a slash after the host is valid and has an empty path.
  if (iSlash < 0) {
    sServer = sUrl;
    sPath.Empty();
    return true;
  }
  sServer = sUrl.Left(iSlash);
  sPath = sUrl.Mid(iSlash + 1);
  if (sPath.IsEmpty() || sPath[0] == u'/') return true;
  TsFileSys* pInner = TsFindFileSysForUrl(sPath);
  if (!pInner) {
    sErr = u"BreakURL: no file system for " + sPath;
    return false;
  }
  CVelString sInnerServer, sInnerPath;
  if (!pInner->BreakURL(sPath, sInnerServer, sInnerPath, sErr)) return false;
  // The inner server becomes part of this server's name and only the inner path remains as path,
  // so two inner servers behind one host stay distinct.
  sServer += u"/" + sInnerServer;
  sPath = sInnerPath;
  return true;
}

bool TsspFileSys::ConnectSocket(VelTErr& eErr, CVelString& sErr) {
  // Works on a copy so that emptying the URL here does not change m_params, which ConnectFS and
  // TstpRequest go on using.
  VelHttpConnParams params = m_params;
  params.m_sUrl.Empty();
  // The password goes only as Digest where the connection is not encrypted.
  params.m_bRefuseBasicInClear = true;
  return m_sock.Connect(params, m_pProgress, eErr, sErr);
}

bool TsspFileSys::TstpRequest(VelHttpTxn& txn, const CVelStringA& sOpA, const CVelString& sPath, VelTErr& eErr,
                              CVelString& sErr) {
  // The host name alone is enough to pass, because ConnectFS sends its Connect request through
  // here before m_bConnected is set.
  if (!IsConnected() && m_params.m_sHostNameA.IsEmpty()) {
    eErr = kTstpErrConn;
    sErr = u"TSTP client not connected";
    return false;
  }
  // A path never leads out of the served folder, whatever the server would do with it.
  if (!sPath.IsEmpty() && !TsCheckPathComponents(sPath, eErr, sErr)) return false;
  // Built once, before the retry loop, as are all headers below. A resent request therefore
  // carries the same session id and the same sequence number as its first attempt.
  const CVelStringA sUriA = Escaped(sPath);
  txn.m_bAllowExpect100 = false;
  VelHttpAddHeaderStr(txn.m_sReqHeadersA, "caller", m_sCallerA);
  CVelStringA sTarget;
  // There are two request forms. Directly, the operation is the target, such as "/ListDir".
  // Through a forwarder the target is "/SendReq" for all operations, the name moves to the verb
  // header, and the user, computer and ticket go along.
  if (m_sForwarderAddrA.IsEmpty()) {
    VelHttpAddHeaderStr(txn.m_sReqHeadersA, "x-vel-session", m_sSessionIdA);
    txn.m_sReqHeadersA.AppendFormat("x-vel-seqno: %d\r\n", ++m_nReqSeqNo);
    VelHttpAddHeaderStr(txn.m_sReqHeadersA, "uri", sUriA);
    sTarget = "/";
    sTarget += sOpA;
  } else {
    VelHttpAddHeaderStr(txn.m_sReqHeadersA, "verb", sOpA);
    VelHttpAddHeaderStr(txn.m_sReqHeadersA, "uri", sUriA);
    VelHttpAddHeaderStr(txn.m_sReqHeadersA, "x-vel-session", m_sSessionIdA);
    txn.m_sReqHeadersA.AppendFormat("x-vel-seqno: %d\r\n", ++m_nReqSeqNo);
    VelHttpAddHeaderStr(txn.m_sReqHeadersA, "user", RfUnicodeToUtf8(m_sUserId));
    VelHttpAddHeaderStr(txn.m_sReqHeadersA, "computer", RfUnicodeToUtf8(m_sComputerId));
    VelHttpAddHeaderStr(txn.m_sReqHeadersA, "ticket", m_sTicketA);
    // The address is sent only when it is complete. ConnectFS clears the flag when the mediator's
    // entry for this computer says that it cannot be reached from outside.
    if (m_bSendClientAddr && !m_sMyExtIpAddrA.IsEmpty() && m_nMyPortExt != 0) {
      VelHttpAddHeaderStr(txn.m_sReqHeadersA, "client-ip", m_sMyExtIpAddrA);
      txn.m_sReqHeadersA.AppendFormat("client-port: %d\r\n", m_nMyPortExt);
    }
    sTarget = "/SendReq";
  }
  // Start of the whole call, not of one attempt: the limit for status 519 below counts the time
  // spent in all earlier attempts too.
  const int64_t tStart = NowMs();
  int nAttempts = 0;
  bool bRecovering = false;
  // Kept so that each attempt starts with the caller's destination, whatever the previous attempt
  // left in the transaction.
  const CVelString sBodyPath = txn.m_RecvBody.m_sPath;
  for (;;) {
    txn.m_RecvBody.m_sPath = sBodyPath;
    if (txn.SendReceiveTxn(m_sock, "POST", sTarget, eErr, sErr)) {
      if (bRecovering && m_pProgress) m_pProgress->cbFsLog(2, u"Recovered the connection, continuing operations");
      txn.m_bNoRetry = false;
      const CVelStringA sId = txn.GetRespHeader("server-id");
      // The first id a server reports is remembered for the session, and each later answer must
      // carry the same one. Once an id is known, an answer without one also counts as a mismatch
      // and fails the request.
      if (m_sServerIdA.IsEmpty()) {
        if (!sId.IsEmpty()) {
          m_sServerIdA = sId;
          if (m_pProgress) m_pProgress->cbFsLog(3, u"Server has reported Uniq ID: " + TsspUtf(sId));
        }
      } else if (sId != m_sServerIdA) {
        eErr = VelTErr_General;
        sErr = u"Server has been restarted or replaced, cannot continue: " + TsspUtf(sId) + u" != " +
               TsspUtf(m_sServerIdA);
        return false;
      }
      return true;
    }
    // Waits for a lost connection only after ConnectFS has fully succeeded once, so a first
    // connect fails without delay. Init, StartMonitoring and GetChangedItems clear m_bWasConnected
    // to stay out of this branch.
    if (m_bWasConnected && VelIsConnectionError(eErr) && txn.m_nSecsTotal < 60) {
      VelTrace(u"TsspFileSys::TstpRequest: reconnect after wait: err=%s\n", sErr.GetString());
      m_sock.Disconnect();
      bRecovering = true;
      // While this is set, the branches for status 521 and 519 below are not taken; a successful
      // exchange clears it again.
      txn.m_bNoRetry = true;
      // The attempt counter lives outside the loop, so the count carries on over repeated failures
      // and does not start anew each time.
      if (TsNotifyAndWait(m_pProgress, 30, 4, &nAttempts, eErr, sErr)) continue;
      // Cleared before Disconnect because Init sends another request to the server for as long as
      // this flag is set.
      m_bConnected = false;
      // Error code and text are put aside and restored so that the caller learns why the request
      // failed, whatever Disconnect does in between.
      const VelTErr eKeep = eErr;
      const CVelString sKeep = sErr;
      Disconnect();
      eErr = eKeep;
      sErr = sKeep;
      return false;
    }
    // Status 521 ends the session at once without waiting. The server's text is kept, but the code
    // becomes a connection error.
    if (txn.m_nStatus == 521 && !txn.m_bNoRetry) {
      VelTrace(u"TsspFileSys::TstpRequest: Connectivity\n");
      m_bConnected = false;
      const CVelString sKeep = sErr;
      Disconnect();
      eErr = kTstpErrConn;
      sErr = sKeep;
      return false;
    }
    // Status 519 means wait and send the same request again, until the limit is used up.
    if (txn.m_nStatus == 519 && !txn.m_bNoRetry) {
      VelTrace(u"VelSocketProxyHttp::SendReceive: try again on 519 server reconnect\n");
      bRecovering = true;
      // The limit is shorter when the progress object ignores stop requests, as the user could not
      // break off the wait.
      const int nLimit = m_pProgress && m_pProgress->cbIsIgnoringStop() ? 10 : 120;
      // Elapsed time is counted in units of TsGetWaitSecondMs: with a unit of 1000 ms, 20500 ms
      // count as 20. Each round below sleeps ten steps, so a limit of 120 allows about twelve
      // rounds.
      const int nElapsed = static_cast<int>((NowMs() - tStart) / TsGetWaitSecondMs());
      if (nElapsed >= nLimit) {
        m_bConnected = false;
        Disconnect();
        eErr = kTstpErrConn;
        sErr.Format(u"no reply after %d-sec timeout", nLimit);
        return false;
      }
      if (m_pProgress) {
        CVelString s;
        s.Format(u"Waiting: %d/%d sec: %S ...", nElapsed, nLimit, txn.GetRespHeader("progress").GetString());
        m_pProgress->cbFsLog(2, s);
      }
      // The pause is cut into ten short sleeps so that a stop request is noticed after one step
      // and not only at the end of the round.
      for (int i = 0; i < 10; ++i) {
        if (m_pProgress && m_pProgress->cbShouldStop(eErr, sErr)) {
          VelTrace(u"TsspFileSys::TstpRequest: stopped\n");
          const VelTErr eKeep = eErr;
          const CVelString sKeep = sErr;
          m_bConnected = false;
          Disconnect();
          eErr = eKeep;
          sErr = sKeep;
          return false;
        }
        TsSleepSec(1);
      }
      continue;
    }
    // Only a connection error ends the session here. When the server merely refused the operation,
    // the connection stays up for the next request.
    if (VelIsConnectionError(eErr)) {
      const VelTErr eKeep = eErr;
      const CVelString sKeep = sErr;
      m_bConnected = false;
      Disconnect();
      eErr = eKeep;
      sErr = sKeep;
    }
    VelTrace(u"TsspFileSys::TstpRequest: eErr=%d err=%s\n", static_cast<int>(eErr), sErr.GetString());
    return false;
  }
}

bool TsspFileSys::SendRecvTstpReq(VelHttpTxn& txn, const CVelStringA& sOp, const CVelString& sPath, VelTErr& eErr,
                                  CVelString& sErr) {
  if (TstpRequest(txn, sOp, sPath, eErr, sErr)) return true;
  VelTrace(u"TsspFileSys::SendRecvTstpReq: err=%s\n", sErr.GetString());
  return false;
}

// Reads lines of the form "#number=value", where any value but 0 means true: "#26=0" and "#27=1"
// give false for 26 and true for 27. A line of another form discards all that was collected before
// it. The body is used up in the process, and the result says whether it held any line, not
// whether one was understood.
bool TsspFileSys::ReadServerProps(VelHttpTxn& txn) {
  m_mapServerProps.clear();
  bool bWith = false;
  CVelStringA& body = txn.m_RecvBody.m_sInBodyA;
  while (!body.IsEmpty()) {
    const int iLf = body.Find('\n');
    const CVelStringA sLine = iLf < 0 ? body : body.Left(iLf);
    // Without a line feed the rest is the last line, and emptying the body ends the loop.
    body = iLf < 0 ? CVelStringA() : body.Mid(iLf + 1);
    int nProp = 0, nValue = 0;
    if (std::sscanf(sLine.GetString(), "#%d=%d", &nProp, &nValue) == 2)
      m_mapServerProps[nProp] = nValue != 0;
    else
      m_mapServerProps.clear();
    bWith = true;
  }
  return bWith;
}

// Picks an address, connects the socket, sends Connect and stores the answers. The loop runs at
// most twice: if the first pass fails with a connection error, a second one starts over from the
// original host name with bViaForwarder set. m_bConnected is set only at the very end, so the
// failure returns before that leave no session marked as open.
bool TsspFileSys::ConnectFS(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsspFileSys::ConnectFS: sUrl=%s\n", TsMaskUrlPassword(conn.m_sUrl).GetString());
  // Has to come first: it closes the previous session with the old connection data before m_conn
  // and m_params are replaced.
  Init();
  m_conn = conn;
  SetProgress(pProgress);
  auto log = [this](int nLevel, const CVelString& s) {
    VelTrace(u"%s\n", s.GetString());
    if (m_pProgress) m_pProgress->cbFsLog(nLevel, s);
  };
  if (!TsExtractUseridPasswordFromUrl(this, conn, "tstp", kDefaultPort, "tstps", kDefaultPort, false,
                                      m_sUrlInTstpServer, sErr)) {
    eErr = VelTErr_General;
    return false;
  }
  TsNormalizeComputerName(m_params.m_sUserID);
  // What follows the host must be empty or start with '/', and that one slash is removed: "/data"
  // is sent as "data".
  if (!m_sUrlInTstpServer.IsEmpty()) {
    if (m_sUrlInTstpServer[0] != u'/') {
      eErr = VelTErr_General;
      sErr = u"Wrong URL inside TSTP server: " + m_sUrlInTstpServer;
      return false;
    }
    m_sUrlInTstpServer = m_sUrlInTstpServer.Mid(1);
  }
  // The server shows its sessions by the caller's name: this computer's, unless one was given.
  if (m_sCallerName.IsEmpty()) m_sCallerName = TsGetComputerName();
  if (m_sCallerName.IsEmpty()) m_sCallerName = u"(unknown)";
  m_sCallerA = RfUnicodeToUtf8(m_sCallerName);
  m_sServer = GetSchemeName() + TsspUtf(m_params.m_sHostNameA);
  m_nMyPortExt = m_nMyPortInt = 0;
  // The loop overwrites host and port with the address it finds, so the values from the URL are
  // kept for the second pass and for messages.
  const CVelStringA sUrlHostA = m_params.m_sHostNameA;
  const int nUrlPort = m_params.m_nHostPort;
  bool bViaForwarder = false;
  const TsspSettings settings = TsspGetSettings();

  for (;;) {
    const bool bByName = EndsWithNoCaseA(m_params.m_sHostNameA, ".tandemsync");
    if (bByName) {
      // 11 is the length of ".tandemsync". The rest is split at its last dot: "a.b.team" gives
      // computer "a.b" and user "team". Without a dot the whole rest is the user and the computer
      // stays empty.
      CVelStringA sRest = m_params.m_sHostNameA.Left(m_params.m_sHostNameA.GetLength() - 11);
      m_params.m_sHostNameA.Empty();
      if (m_params.m_nHostPort != kDefaultPort) {
        eErr = VelTErr_General;
        sErr = u"you cannot specify port in .tandemsync addressing, as actual port of the server will be used";
        return false;
      }
      const int iDot = sRest.ReverseFind('.');
      CVelStringA sComputerA = iDot < 0 ? CVelStringA() : sRest.Left(iDot);
      CVelStringA sUserA = iDot < 0 ? sRest : sRest.Mid(iDot + 1);
      if (!RfUtf8ToUnicode(sComputerA, m_sComputerId, sErr) || !RfUtf8ToUnicode(sUserA, m_sUserId, sErr)) {
        eErr = VelTErr_General;
        return false;
      }
      TsNormalizeComputerName(m_sComputerId);
      TsNormalizeComputerName(m_sUserId);
      VelTrace(u"TsspFileSys::ConnectFS: sUserId=%s sComputerId=%s\n", m_sUserId.GetString(),
               m_sComputerId.GetString());
      // Assumed for now; taken back below if this computer's own entry says that it cannot be
      // reached.
      m_bSendClientAddr = true;
      CVelList<TsComputerInfo> computers;
      VelTErr eMed;
      CVelString sMed;
      if (ListServersMediated(settings.m_sMediatorHost, m_sUserId, m_params.m_sPassword, &m_sMyExtIpAddrA, computers,
                              m_pProgress, eMed, sMed)) {
        if (m_sMyExtIpAddrA.IsEmpty()) {
          eErr = kTstpErrConn;
          sErr = u"Mediator did not tell us our external IP address";
          return false;
        }
        const TsComputerInfo* pFound = nullptr;
        // Runs through the full list even after a match, because it looks for two entries: this
        // computer's, for its own ports, and the target's. For the target the first match wins.
        for (VelPosition pos = computers.GetHeadPosition(); pos;) {
          const TsComputerInfo& c = computers.GetNext(pos);
          if (c.m_sComputerNameA.EqualsNoCase(m_sCallerA)) {
            if (c.m_bTalkBack) {
              m_nMyPortExt = c.m_nPortExtActual;
              m_nMyPortInt = c.m_nPortInt;
            } else {
              VelTrace(u"this computer cannot be reached, no reverse forwarder\n");
              m_bSendClientAddr = false;
            }
          }
          if (!pFound && c.m_sComputerNameA.EqualsNoCase(sComputerA)) pFound = &c;
        }
        if (!pFound) {
          eErr = kTstpErrConn;
          sErr.Format(u"Computer %S has not registered, is offline or is turned off", sUrlHostA.GetString());
          return false;
        }
        const TsComputerInfo& c = *pFound;
        // Takes over the target's forwarder. If the forwarder shows the same external address as
        // this computer, both are on one network and the internal address is used, provided it is
        // complete. With a null text the result is not checked and the call returns true.
        auto takeForwarder = [&](const char16_t* szWhenNone) {
          m_sForwarderNameA = c.m_sFwdNameA;
          m_sForwarderAddrA = c.m_sFwdIpAddrExtA;
          m_nForwarderPort = c.m_nFwdPortExt;
          if (c.m_sFwdIpAddrExtA == m_sMyExtIpAddrA && c.m_nFwdPortInt != 0 && !c.m_sFwdIpAddrIntA.IsEmpty()) {
            m_sForwarderAddrA = c.m_sFwdIpAddrIntA;
            m_nForwarderPort = c.m_nFwdPortInt;
          }
          if (szWhenNone && (m_sForwarderAddrA.IsEmpty() || m_nForwarderPort == 0)) {
            eErr = kTstpErrConn;
            sErr = szWhenNone;
            return false;
          }
          return true;
        };
        CVelString s;
        // The target's entry can demand the forwarder, in which case no direct attempt is made
        // even on the first pass.
        if (c.m_nViaForwarder != 0) {
          takeForwarder(nullptr);
          VelTrace(u"use FORWARDER: %S (%S,%d)\n", m_sForwarderNameA.GetString(), m_sForwarderAddrA.GetString(),
                   m_nForwarderPort);
        } else if (c.m_sIpAddrExtA == m_sMyExtIpAddrA) {
          // Equal external addresses mean that both computers sit behind the same one, so the
          // target is contacted by its internal address and port.
          m_params.m_sHostNameA = c.m_sIpAddrIntA;
          m_params.m_nHostPort = c.m_nPortInt;
          // Only a hint to the user: the connection is still made, through the internal address.
          if (c.m_sComputerNameA.EqualsNoCase(m_sCallerA)) {
            m_nRouteKind = kTsRouteThisComputer;
            s.Format(
                u"%S is this computer, so to speed up transfer you should access its files via My Computer tab "
                u"of Browse dialog",
                sUrlHostA.GetString());
            log(2, s);
          } else if (!bViaForwarder) {
            m_nRouteKind = kTsRouteLan;
            s.Format(u"%S is on local network, trying direct connect at %S:%d", sUrlHostA.GetString(),
                     c.m_sIpAddrIntA.GetString(), c.m_nPortInt);
            log(2, s);
          } else {
            // Reached on the second pass, after the direct attempt on the local network has
            // failed.
            if (!takeForwarder(u"Computer on Local Net not directly reachable; No forwarder defined for this host"))
              return false;
          }
        } else {
          m_nRouteKind = kTsRouteRemote;
          // A direct attempt needs a target that can be reached from outside and has a known
          // external port, and it is made only on the first pass.
          if (!bViaForwarder && c.m_bTalkBack && c.m_nPortExtActual > 0) {
            m_params.m_sHostNameA = c.m_sIpAddrExtA;
            m_params.m_nHostPort = c.m_nPortExtActual;
            s.Format(u"%S is remote, trying direct connect at %S:%d", sUrlHostA.GetString(),
                     c.m_sIpAddrExtA.GetString(), c.m_nPortExtActual);
            log(2, s);
          } else {
            if (!takeForwarder(u"Remote Computer not directly reachable; No forwarder defined for this host"))
              return false;
          }
        }
      } else {
        // A failing mediator does not end the connect. Its message is logged, and the computer is
        // then searched for on the local network.
        log(2, sMed);
        CVelList<TsComputerInfo> local;
        if (!ListServersLocal(m_sUserId, local, m_pProgress, eErr, sErr)) {
          sErr = u"Cannot Discover Locally: " + sErr;
          return false;
        }
        const TsComputerInfo* pFound = nullptr;
        for (VelPosition pos = local.GetHeadPosition(); pos && !pFound;) {
          const TsComputerInfo& c = local.GetNext(pos);
          // Both computer and user must match here, whereas the mediator's list was matched by
          // computer name alone.
          if (c.m_sComputerNameA.EqualsNoCase(RfUnicodeToUtf8(m_sComputerId)) &&
              c.m_sUserIdA.EqualsNoCase(RfUnicodeToUtf8(m_sUserId)))
            pFound = &c;
        }
        if (!pFound) {
          eErr = kTstpErrConn;
          sErr.Format(u"Cannot find computer '%s' of user '%s' locally", m_sComputerId.GetString(),
                      m_sUserId.GetString());
          return false;
        }
        m_params.m_sHostNameA = pFound->m_sIpAddrIntA;
        m_params.m_nHostPort = pFound->m_nPortInt;
        // The forwarder fields must be empty for a direct connection, since TstpRequest chooses
        // its request form by m_sForwarderAddrA.
        m_sForwarderNameA.Empty();
        m_sForwarderAddrA.Empty();
        m_nForwarderPort = 0;
        m_nRouteKind = kTsRouteLan;
        CVelString s;
        s.Format(u"%S was discovered on local network, trying direct connect at %S:%d", sUrlHostA.GetString(),
                 pFound->m_sIpAddrIntA.GetString(), pFound->m_nPortInt);
        log(2, s);
      }
    }
    // A filled forwarder address redirects the socket to the forwarder, and it also switches
    // TstpRequest to the "/SendReq" form.
    if (!m_sForwarderAddrA.IsEmpty()) {
      m_params.m_sHostNameA = m_sForwarderAddrA;
      m_params.m_nHostPort = m_nForwarderPort;
      CVelString s;
      s.Format(u"Remote Computer has registered but is not reachable directly, trying through forwarder %S(%S:%d)",
               m_sForwarderNameA.GetString(), m_sForwarderAddrA.GetString(), m_nForwarderPort);
      log(2, s);
    }
    // Allows one more pass, and only after a connection error. It restores the host and port of
    // the URL and empties the forwarder fields so that the next pass repeats the lookup from a
    // clean start.
    auto retryViaForwarder = [&](const char16_t* szWhat) {
      if (!VelIsConnectionError(eErr) || bViaForwarder) return false;
      log(2, CVelString(szWhat) + sErr);
      bViaForwarder = true;
      m_params.m_sHostNameA = sUrlHostA;
      m_params.m_nHostPort = nUrlPort;
      m_sForwarderAddrA.Empty();
      m_sForwarderNameA.Empty();
      m_nForwarderPort = 0;
      return true;
    };
    if (!ConnectSocket(eErr, sErr)) {
      if (bByName && retryViaForwarder(u"Direct connection failed, will try via Forwarder: ")) continue;
      VelTrace(u"TsspFileSys::ConnectFS: NoConnectHttp err=%s\n", sErr.GetString());
      return false;
    }
    {
      time_t now = std::time(nullptr);
      struct tm t = {};
      localtime_r(&now, &t);
      const long nCounter = ++g_nSessionCounter;
      // Joins caller, local time, process id, thread id and counter. tm_year counts from 1900 and
      // tm_mon from 0, so 124 and 2 are printed as 24 and 03. Each pass makes a new id, so a retry
      // through the forwarder is a different session.
      m_sSessionIdA.Format("S-%s-%02d%02d%02d_%02d%02d%02d-%lx-%lx-%06ld", m_sCallerA.GetString(), t.tm_year - 100,
                           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<long>(::getpid()),
                           static_cast<long>(::syscall(SYS_gettid)), nCounter);
    }
    VelHttpTxn txn;
    txn.m_sReqHeadersA.Format("copy-locked: %d\r\n", conn.m_bLockedFiles ? 1 : 0);
    // A socket that connects does not prove that the server answers, so a connection error here
    // can lead to the second pass as well.
    if (!TstpRequest(txn, "Connect", m_sUrlInTstpServer, eErr, sErr)) {
      if (retryViaForwarder(u"Direct talk failed, will try via Forwarder: ")) continue;
      VelTrace(u"TsspFileSys::ConnectFS: NoConnect err=%s\n", sErr.GetString());
      return false;
    }
    CVelString sValue;
    // Pairs each answer header with the string that receives it; one value that cannot be decoded
    // fails the whole connect.
    struct Field {
      const char* name;
      CVelString* target;
    };
    CVelString sServerName;
    const Field fields[] = {{"g-server", &sServerName},
                            {"g-root-folder", &m_sRootDir},
                            {"g-server-info", &m_sServerInfo},
                            {"g-home-folder", &m_sTstpHomeFolder}};
    for (const Field& f : fields) {
      if (!TsDecodeAndUnescapePath(txn.GetRespHeader(f.name), *f.target, sErr)) {
        eErr = VelTErr_General;
        return false;
      }
    }
    if (!sServerName.IsEmpty()) m_sServer += u"/" + sServerName;
    // Must run while the body is still there, as reading the properties consumes it.
    const bool bWithProps = ReadServerProps(txn);
    CVelString sVersion;
    if (txn.m_peerVersion.ToString() == "0.0.0.0") {
      sVersion = u"Old ver " + CVelString(txn.m_sServerA.GetString());
    } else {
      sVersion = u"Version " + CVelString(txn.m_peerVersion.ToString().GetString());
    }
    if (bWithProps) sVersion += u", with properties";
    CVelString s;
    s.Format(u"Connected to Tandemsync Server %s on session %S", sVersion.GetString(), m_sSessionIdA.GetString());
    if (m_pProgress) m_pProgress->cbFsLog(3, s);
    // From here on TstpRequest waits and reconnects after a lost connection, and Init sends a
    // Disconnect request.
    m_bWasConnected = true;
    m_bConnected = true;
    VelTrace(u"TsspFileSys::Connect: ret OK\n");
    return true;
  }
}

// Asks the server first and changes the local root only after it has agreed, so a refused folder
// leaves this object on its old root.
bool TsspFileSys::SetRootDir(const CVelString& sRootDir, VelTErr& eErr, CVelString& sErr) {
  CVelString sRoot = sRootDir;
  TsTrimTrailingSlashesUrl(sRoot);
  VelHttpTxn txn;
  if (!TstpRequest(txn, "SetRootDir", sRoot, eErr, sErr)) return false;
  if (!m_sRootDir.IsEmpty() && m_conn.m_sUrl.GetLength() >= m_sRootDir.GetLength() &&
      m_conn.m_sUrl.Right(m_sRootDir.GetLength()) == m_sRootDir)
    m_conn.m_sUrl = m_conn.m_sUrl.Left(m_conn.m_sUrl.GetLength() - m_sRootDir.GetLength()) + sRoot;
  else
    VelTrace(u"WinFileSys::SetRootDir: cannot match old tail in: %s\n", TsMaskUrlPassword(m_conn.m_sUrl).GetString());
  m_sRootDir = sRoot;
  if (!TsDecodeAndUnescapePath(txn.GetRespHeader("g-server-info"), m_sServerInfo, sErr)) return false;
  // Replaces all earlier properties. If the answer has no body the map ends up empty and GetBool
  // uses its defaults.
  ReadServerProps(txn);
  return true;
}

// --- operations ---------------------------------------------------------------------------

bool TsspFileSys::Simple(const char* szOp, const CVelString& sPath, const CVelStringA& sHeadersA, VelTErr& eErr,
                         CVelString& sErr) {
  // Serves the operations whose answer holds nothing but success or failure. sHeadersA must be
  // empty or made of whole lines ending in "\r\n", because TstpRequest appends its own headers
  // right behind it.
  VelHttpTxn txn;
  txn.m_sReqHeadersA = sHeadersA;
  if (!TstpRequest(txn, szOp, sPath, eErr, sErr)) return Fail(szOp, eErr, sErr, -1, sErr);
  VelTrace(u"TsspFileSys::%S successful\n", szOp);
  return true;
}

// Adds to the caller's list without emptying it first. If a record is bad, nothing is added and
// the error is kTstpErrServer.
bool TsspFileSys::ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) {
  eErr = VelTErr_None;
  VelHttpTxn txn;
  txn.m_sReqHeadersA = "single-file: false\r\n";
  if (!TstpRequest(txn, "ListDir", sPath, eErr, sErr)) return Fail("ListDir", eErr, sErr, -1, sErr);
  CVelString sWhy;
  if (!TsspReadListing(txn.m_RecvBody.m_sInBodyA, list, sWhy)) return Fail("ListDir", eErr, sErr, kTstpErrServer, sWhy);
  return true;
}

bool TsspFileSys::IsFile(const CVelString& sPath, bool& bIsFile, VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  if (!TstpRequest(txn, "IsFile", sPath, eErr, sErr)) return Fail("IsFile", eErr, sErr, -1, sErr);
  const CVelStringA s = txn.GetRespHeader("is-file");
  if (s.IsEmpty()) return Fail("IsFile", eErr, sErr, -1, u"no 'is-file' header in server response");
  // Only the exact text "True" means yes and any other non-empty value means no. An absent header
  // is an error, so bIsFile is written only when the server gave an answer.
  bIsFile = s == "True";
  return true;
}

bool TsspFileSys::IsFolder(const CVelString& sPath, bool& bIsFolder, VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  if (!TstpRequest(txn, "IsFolder", sPath, eErr, sErr)) return Fail("IsFolder", eErr, sErr, -1, sErr);
  const CVelStringA s = txn.GetRespHeader("is-folder");
  if (s.IsEmpty()) return Fail("IsFolder", eErr, sErr, kTstpErrServer, u"no 'is-folder' header in server response");
  bIsFolder = s == "True";
  return true;
}

bool TsspFileSys::GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr) {
  info.Clear();
  bNotFound = false;
  VelHttpTxn txn;
  if (!TstpRequest(txn, "GetInfo", sPath, eErr, sErr)) return Fail("GetInfo", eErr, sErr, -1, sErr);
  // A missing item is a success with bNotFound set, not an error. The caller has to look at that
  // flag before using info, which is still cleared in this case.
  if (txn.GetRespHeader("not-found") == "1") {
    bNotFound = true;
    return true;
  }
  CVelString sWhy;
  if (!TsspReadFileRecord(txn.m_RecvBody.m_sInBodyA, info, false, sWhy))
    return Fail("GetInfo", eErr, sErr, kTstpErrServer, sWhy);
  return true;
}

bool TsspFileSys::GetFreeDiskSpace(const CVelString&, int64_t& nAvailable, int64_t& nFree, int64_t& nTotal,
                                   VelTErr& eErr, CVelString& sErr) {
  // Zeroed first so that a failure leaves no stale numbers. The path argument is not used: the
  // request goes out with an empty path.
  nAvailable = nFree = nTotal = 0;
  VelHttpTxn txn;
  if (!TstpRequest(txn, "GetFreeDiskSpace", CVelString(), eErr, sErr))
    return Fail("GetFreeDiskSpace", eErr, sErr, -1, sErr);
  if (!RespInt64(txn, "available", &nAvailable, eErr, sErr) || !RespInt64(txn, "free", &nFree, eErr, sErr) ||
      !RespInt64(txn, "total", &nTotal, eErr, sErr))
    return Fail("GetFreeDiskSpace", eErr, sErr, -1, sErr);
  return true;
}

bool TsspFileSys::MoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"TsspFileSys::MoveFile: %s -> %s\n", sSrc.GetString(), sDst.GetString());
  // TstpRequest checks only the path it is given, which is the source. The destination travels in
  // a header and therefore has to be checked here, as it is in MoveFolder and CopyFileFs.
  if (!TsCheckPathComponents(sDst, eErr, sErr)) return Fail("MoveFile", eErr, sErr, -1, sErr);
  CVelStringA sHeaders;
  VelHttpAddHeaderStr(sHeaders, "dest", Escaped(sDst));
  return Simple("MoveFile", sSrc, sHeaders, eErr, sErr);
}

bool TsspFileSys::MoveFolder(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  if (!TsCheckPathComponents(sDst, eErr, sErr)) return Fail("MoveFolder", eErr, sErr, -1, sErr);
  CVelStringA sHeaders;
  VelHttpAddHeaderStr(sHeaders, "dest", Escaped(sDst));
  return Simple("MoveFolder", sSrc, sHeaders, eErr, sErr);
}

bool TsspFileSys::CopyFileFs(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  if (!TsCheckPathComponents(sDst, eErr, sErr)) return Fail("CopyFileFs", eErr, sErr, -1, sErr);
  CVelStringA sHeaders;
  VelHttpAddHeaderStr(sHeaders, "dest", Escaped(sDst));
  return Simple("CopyFileFs", sSrc, sHeaders, eErr, sErr);
}

bool TsspFileSys::DeleteFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  return Simple("DeleteFile", sPath, CVelStringA(), eErr, sErr);
}

bool TsspFileSys::DeleteLink(const CVelString& sPath, bool bFolder, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sHeaders;
  sHeaders.Format("is-folder: %d\r\n", bFolder ? 1 : 0);
  return Simple("DeleteLink", sPath, sHeaders, eErr, sErr);
}

bool TsspFileSys::MakeFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  if (!TstpRequest(txn, "MakeFolder", sPath, eErr, sErr)) return Fail("MakeFolder", eErr, sErr, -1, sErr);
  // A folder that already existed is a success and is told apart only by this member. It is not
  // touched on failure, so it is meaningful only after a successful call.
  m_bCreatedAlready = txn.GetRespHeader("created-already") == "1";
  return true;
}

bool TsspFileSys::DeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  return Simple("DeleteFolder", sPath, CVelStringA(), eErr, sErr);
}

bool TsspFileSys::ReadLocked(VelHttpTxn& txn, const CVelString& sPath, const char16_t* szWhat, VelTErr& eErr,
                             CVelString& sErr) {
  // Shared by DownloadFile and OpenLockedFile. An answer without these two headers is normal:
  // m_ftr_src then stays as it is and the result is true.
  const CVelStringA sLength = txn.GetRespHeader("locked-length");
  if (!sLength.IsEmpty()) {
    m_ftr_src.m_sFilePath = GetResolvedURL(sPath);
    int64_t n = 0;
    if (!VelHttpParseInt64(sLength, &n, eErr, sErr)) return false;
    m_ftr_src.m_nFileSize = n;
  }
  const CVelStringA sTime = txn.GetRespHeader("locked-modtime");
  if (!sTime.IsEmpty()) {
    int n = 0;
    if (!VelHttpParseInt(sTime, &n, eErr, sErr)) return false;
    // Going through uint32_t keeps the upper half of the 32-bit range positive: an int of
    // -2147483648 becomes 2147483648 and not a time before 1970.
    m_ftr_src.m_time = CTime(static_cast<int64_t>(static_cast<uint32_t>(n)));
    if (m_pProgress) m_pProgress->cbFsLog(3, CVelString(szWhat) + m_ftr_src.m_sFilePath);
    // Marked only when a time was sent; a length alone fills in the path and size but does not set
    // the mark.
    m_ftr_src.m_bReserved = true;
  }
  return true;
}

bool TsspFileSys::DownloadFile(const CVelString& sPath, const CVelString& sLocalDst, int64_t& nSize, VelTErr& eErr,
                               CVelString& sErr) {
  // What an earlier locked file left behind is dropped first, because ReadLocked fills only those
  // fields whose headers are present.
  TsFileToReadEmptyAndWarn(m_ftr_src);
  VelHttpTxn txn;
  // With a path set, the body is received into this local file; TstpRequest sets the path again
  // before each resend.
  txn.m_RecvBody.m_sPath = sLocalDst;
  if (!TstpRequest(txn, "DownloadFile", sPath, eErr, sErr))
    return Fail("DownloadFile", eErr, sErr, -1, u"Downloading file: " + sErr);
  if (!ReadLocked(txn, sPath, u"Downloaded Locked file ", eErr, sErr))
    return Fail("DownloadFile", eErr, sErr, -1, sErr);
  nSize = txn.m_RecvBody.m_n64Len;
  VelTrace(u"TsspFileSys::DownloadFile: ret OK: cbTotal=%lld\n", static_cast<long long>(nSize));
  return true;
}

bool TsspFileSys::UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  // The transaction holds only a pointer to the caller's file object, and a resend inside
  // TstpRequest works on that same object.
  txn.m_pSendFile = &src;
  if (!TstpRequest(txn, "UploadFile", sDst, eErr, sErr)) return Fail("UploadFile", eErr, sErr, -1, sErr);
  return true;
}

// The server computes the digest, so no file data is transferred. The length comes in the read
// header and the digest in the crc header; nLength is already set when a bad digest makes the call
// fail.
bool TsspFileSys::GetFileCrc(const CVelString& sPath, uint8_t digest[16], int64_t& nLength, VelTErr& eErr,
                             CVelString& sErr) {
  VelHttpTxn txn;
  if (!TstpRequest(txn, "GetFileCrc", sPath, eErr, sErr)) return Fail("ReadBufCrc", eErr, sErr, -1, sErr);
  uint64_t n = 0;
  if (!RespUInt64(txn, "read", &n, eErr, sErr)) return Fail("ReadBufCrc", eErr, sErr, -1, sErr);
  nLength = static_cast<int64_t>(n);
  const CVelStringA sCrc = txn.GetRespHeader("crc");
  if (sCrc.IsEmpty()) return Fail("ReadBufCrc", eErr, sErr, -1, u"no crc header");
  if (!ScanHexMd5(sCrc, digest, sErr)) return Fail("ReadBufCrc", eErr, sErr, -1, sErr);
  return true;
}

bool TsspFileSys::OpenLockedFile(const CVelString& sPath, int nDescr, VelTErr& eErr, CVelString& sErr) {
  TsFileToReadEmptyAndWarn(m_ftr_src);
  VelHttpTxn txn;
  txn.m_sReqHeadersA.Format("dix: %d\r\n", nDescr);
  if (!TstpRequest(txn, "OpenLockedFile", sPath, eErr, sErr)) return Fail("OpenLockedFile", eErr, sErr, -1, sErr);
  if (!ReadLocked(txn, sPath, u"Opened Locked file ", eErr, sErr)) return Fail("OpenLockedFile", eErr, sErr, -1, sErr);
  return true;
}

// The caller chooses nDescr. The answer brings back no handle, so reads, writes and CloseFile must
// send the same number in their dix header to name this open file.
bool TsspFileSys::OpenFile(int nDescr, const CVelString& sPath, int nMode, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sHeaders;
  sHeaders.Format("dix: %d\r\nrw-mode: %u\r\n", nDescr, static_cast<unsigned>(nMode));
  return Simple("OpenFile", sPath, sHeaders, eErr, sErr);
}

bool TsspFileSys::CloseFile(int nDescr, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sHeaders;
  sHeaders.Format("dix: %d\r\n", nDescr);
  // The path is empty because the dix number alone names the file, as in the other calls on an
  // open file.
  return Simple("CloseFile", CVelString(), sHeaders, eErr, sErr);
}

bool TsspFileSys::GetFilePosn(int nDescr, int64_t& nPosn, VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  txn.m_sReqHeadersA.Format("dix: %d\r\n", nDescr);
  if (!TstpRequest(txn, "GetFilePosn", CVelString(), eErr, sErr)) return Fail("GetFilePosn", eErr, sErr, -1, sErr);
  uint64_t n = 0;
  if (!RespUInt64(txn, "position", &n, eErr, sErr)) return Fail("GetFilePosn", eErr, sErr, -1, sErr);
  nPosn = static_cast<int64_t>(n);
  return true;
}

bool TsspFileSys::SetFilePosn(int nDescr, int64_t nPosn, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sHeaders;
  sHeaders.Format("dix: %d\r\nposition: %lld\r\n", nDescr, static_cast<long long>(nPosn));
  return Simple("SetFilePosn", CVelString(), sHeaders, eErr, sErr);
}

bool TsspFileSys::SetFileLength(int nDescr, int64_t nLength, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sHeaders;
  sHeaders.Format("dix: %d\r\nlength: %lld\r\n", nDescr, static_cast<long long>(nLength));
  return Simple("SetFileLength", CVelString(), sHeaders, eErr, sErr);
}

namespace {

// The data answer of a read: the "read" count must name exactly the bytes that came.
bool TakeReadBody(VelHttpTxn& txn, void* pBuf, uint32_t nLen, uint32_t& nRead, int nTooLongKind, VelTErr& eErr,
                  CVelString& sErr) {
  const CVelStringA& body = txn.m_RecvBody.m_sInBodyA;
  // Checked before the copy so that an answer longer than requested cannot run past the caller's
  // buffer.
  if (static_cast<uint32_t>(body.GetLength()) > nLen) {
    if (nTooLongKind >= 0) eErr = nTooLongKind;
    sErr = u"returned buffer too long";
    return false;
  }
  int n = 0;
  if (!RespInt(txn, "read", true, &n, eErr, sErr)) return false;
  // With "read: 100" and a body of 90 bytes the call fails, so a body cut short is not taken for a
  // short read. A count of 0 with an empty body passes and gives nRead = 0.
  if (n != body.GetLength()) {
    eErr = kTstpErrServer;
    sErr.Format(u"server reported %d bytes read but sent %d", n, body.GetLength());
    return false;
  }
  std::memcpy(pBuf, body.GetString(), static_cast<size_t>(body.GetLength()));
  nRead = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

// Sends the position along with each read. ReadBuf sends none and so depends on the position the
// server holds for that dix.
bool TsspFileSys::ReadBufPosn(int nDescr, int64_t nPosn, void* pBuf, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                              CVelString& sErr) {
  // Set first so that a failed read reports no bytes.
  nRead = 0;
  VelHttpTxn txn;
  txn.m_sReqHeadersA.Format("dix: %d\r\nlength: %d\r\nposition: %lld\r\n", nDescr, static_cast<int>(nLen),
                            static_cast<long long>(nPosn));
  if (!TstpRequest(txn, "ReadBufPosn", CVelString(), eErr, sErr)) return Fail("ReadBufPosn", eErr, sErr, -1, sErr);
  if (!TakeReadBody(txn, pBuf, nLen, nRead, kTstpErrServer, eErr, sErr))
    return Fail("ReadBufPosn", eErr, sErr, -1, sErr);
  return true;
}

bool TsspFileSys::ReadBuf(int nDescr, void* pBuf, uint32_t nLen, uint32_t& nRead, VelTErr& eErr, CVelString& sErr) {
  nRead = 0;
  VelHttpTxn txn;
  txn.m_sReqHeadersA.Format("dix: %d\r\nlength: %d\r\n", nDescr, static_cast<int>(nLen));
  if (!TstpRequest(txn, "ReadBuf", CVelString(), eErr, sErr)) return Fail("ReadBuf", eErr, sErr, -1, sErr);
  if (!TakeReadBody(txn, pBuf, nLen, nRead, -1, eErr, sErr)) return Fail("ReadBuf", eErr, sErr, -1, sErr);
  return true;
}

// Takes the answer of a read that returns a checksum in place of the data. The checksum is handed
// on as the server's text and, unlike in GetFileCrc, is not turned into bytes.
bool TsspFileSys::ReadCrcAnswer(VelHttpTxn& txn, CVelStringA& sCrc, uint32_t& nRead, VelTErr& eErr, CVelString& sErr) {
  int n = 0;
  if (!RespInt(txn, "read", true, &n, eErr, sErr)) return false;
  sCrc = txn.GetRespHeader("crc");
  if (sCrc.IsEmpty()) {
    eErr = kTstpErrServer;
    sErr = u"no crc header";
    return false;
  }
  nRead = static_cast<uint32_t>(n);
  return true;
}

// nRead can be trusted only after success, as it is not reset at the start as it is in ReadBuf.
bool TsspFileSys::ReadBufCrc(int nDescr, CVelStringA& sCrc, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                             CVelString& sErr) {
  VelHttpTxn txn;
  txn.m_sReqHeadersA.Format("dix: %d\r\nlength: %d\r\n", nDescr, static_cast<int>(nLen));
  if (!TstpRequest(txn, "ReadBufCrc", CVelString(), eErr, sErr) || !ReadCrcAnswer(txn, sCrc, nRead, eErr, sErr))
    return Fail("ReadBufCrc", eErr, sErr, -1, sErr);
  return true;
}

bool TsspFileSys::ReadBufCrcPosn(int nDescr, int64_t nPosn, CVelStringA& sCrc, uint32_t nLen, uint32_t& nRead,
                                 VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  txn.m_sReqHeadersA.Format("dix: %d\r\nlength: %d\r\nposition: %lld\r\n", nDescr, static_cast<int>(nLen),
                            static_cast<long long>(nPosn));
  if (!TstpRequest(txn, "ReadBufCrcPosn", CVelString(), eErr, sErr) || !ReadCrcAnswer(txn, sCrc, nRead, eErr, sErr))
    return Fail("ReadBufCrcPosn", eErr, sErr, -1, sErr);
  return true;
}

bool TsspFileSys::WriteBufPosn(int nDescr, int64_t nPosn, const void* pBuf, uint32_t nLen, VelTErr& eErr,
                               CVelString& sErr) {
  VelHttpTxn txn;
  txn.m_sReqHeadersA.Format("dix: %d\r\nposition: %lld\r\n", nDescr, static_cast<long long>(nPosn));
  // The length is passed as an int, so nLen must not exceed the largest int. No count of written
  // bytes is read back: a successful request stands for the whole buffer.
  txn.m_sSendBodyA.SetString(static_cast<const char*>(pBuf), static_cast<int>(nLen));
  if (!TstpRequest(txn, "WriteBufPosn", CVelString(), eErr, sErr)) return Fail("WriteBufPosn", eErr, sErr, -1, sErr);
  return true;
}

bool TsspFileSys::WriteBuf(int nDescr, const void* pBuf, uint32_t nLen, VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  txn.m_sReqHeadersA.Format("dix: %d\r\n", nDescr);
  txn.m_sSendBodyA.SetString(static_cast<const char*>(pBuf), static_cast<int>(nLen));
  if (!TstpRequest(txn, "WriteBuf", CVelString(), eErr, sErr)) return Fail("WriteBuf", eErr, sErr, -1, sErr);
  return true;
}

bool TsspFileSys::GetAttributes(const CVelString& sPath, uint32_t& nAttr, VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  if (!TstpRequest(txn, "GetAttributes", sPath, eErr, sErr)) return Fail("GetAttributes", eErr, sErr, -1, sErr);
  int n = 0;
  if (!RespInt(txn, "attributes", true, &n, eErr, sErr)) return Fail("GetAttributes", eErr, sErr, -1, sErr);
  // The field is parsed as a signed number and the cast keeps its bits, so -1 becomes 0xFFFFFFFF.
  // SetAttributes sends the value as unsigned.
  nAttr = static_cast<uint32_t>(n);
  return true;
}

bool TsspFileSys::SetAttributes(const CVelString& sPath, uint32_t nAttr, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sHeaders;
  sHeaders.Format("attributes: %u\r\n", nAttr);
  return Simple("SetAttributes", sPath, sHeaders, eErr, sErr);
}

// Serves both files and folders, with szOp naming the operation. The creation time is optional,
// and a missing one is returned as 0.
bool TsspFileSys::GetModTime(const char* szOp, const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr,
                             CVelString& sErr) {
  VelHttpTxn txn;
  if (!TstpRequest(txn, szOp, sPath, eErr, sErr)) return Fail(szOp, eErr, sErr, -1, sErr);
  int nMod = 0, nCre = 0;
  if (!RespInt(txn, "mod-time", true, &nMod, eErr, sErr) || !RespInt(txn, "cre-time", false, &nCre, eErr, sErr))
    return Fail(szOp, eErr, sErr, -1, sErr);
  // The cast to uint32_t comes before the widening to 64 bits, so a parsed negative value is not
  // sign-extended into a negative time.
  tMod = static_cast<uint32_t>(nMod);
  tCre = static_cast<uint32_t>(nCre);
  return true;
}

bool TsspFileSys::SetModTime(const char* szOp, const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr,
                             CVelString& sErr) {
  CVelStringA sHeaders;
  sHeaders.Format("mod-time: %u\r\n", static_cast<uint32_t>(tMod));
  // 0 stands for "not known", matching what GetModTime returns for a missing value, so the header
  // is left out. Both times are sent as 32-bit numbers.
  if (tCre != 0) sHeaders.AppendFormat("cre-time: %u\r\n", static_cast<uint32_t>(tCre));
  return Simple(szOp, sPath, sHeaders, eErr, sErr);
}

bool TsspFileSys::GetFileModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr,
                                 CVelString& sErr) {
  return GetModTime("GetFileModTime", sPath, tMod, tCre, eErr, sErr);
}
bool TsspFileSys::SetFileModTime(const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr, CVelString& sErr) {
  return SetModTime("SetFileModTime", sPath, tMod, tCre, eErr, sErr);
}
bool TsspFileSys::GetFolderModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr,
                                   CVelString& sErr) {
  return GetModTime("GetFolderModTime", sPath, tMod, tCre, eErr, sErr);
}
bool TsspFileSys::SetFolderModTime(const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr,
                                   CVelString& sErr) {
  return SetModTime("SetFolderModTime", sPath, tMod, tCre, eErr, sErr);
}

bool TsspFileSys::GetLinkInfo(const CVelString& sPath, CVelString& sTarget, VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  if (!TstpRequest(txn, "GetLinkInfo", sPath, eErr, sErr)) return Fail("GetLinkInfo", eErr, sErr, -1, sErr);
  const CVelStringA s = txn.GetRespHeader("target-path");
  // A link without a target is an error, so sTarget is never returned empty for lack of the
  // header.
  if (s.IsEmpty()) return Fail("GetLinkInfo", eErr, sErr, -1, u"no 'target-path' header in server response");
  if (!TsDecodeAndUnescapePath(s, sTarget, sErr)) return Fail("GetLinkInfo", eErr, sErr, -1, sErr);
  return true;
}

bool TsspFileSys::GetLinkTargetInfo(const CVelString& sPath, TsFileInfo& info, VelTErr& eErr, CVelString& sErr) {
  info.Clear();
  VelHttpTxn txn;
  if (!TstpRequest(txn, "GetLinkTargetInfo", sPath, eErr, sErr)) return Fail("GetLinkTargetInfo", eErr, sErr, -1, sErr);
  CVelString sWhy;
  // Keeps the size even where the attributes would make GetInfo set it to 0, as the caller asks
  // about the target and not about the link itself.
  if (!TsspReadFileRecord(txn.m_RecvBody.m_sInBodyA, info, true, sWhy))
    return Fail("GetLinkTargetInfo", eErr, sErr, kTstpErrServer, sWhy);
  return true;
}

bool TsspFileSys::CreateLink(const CVelString& sPath, bool bFolder, const CVelString& sTarget, VelTErr& eErr,
                             CVelString& sErr) {
  // Only the target is escaped here; TstpRequest encodes the link's own path.
  CVelStringA sHeaders = "target: ";
  sHeaders += Escaped(sTarget);
  sHeaders.AppendFormat("\r\nis-folder: %d\r\n", bFolder ? 1 : 0);
  return Simple("CreateLink", sPath, sHeaders, eErr, sErr);
}

bool TsspFileSys::GetSecurityDescr(const CVelString& sPath, CVelStringA& sDescr, VelTErr& eErr, CVelString& sErr) {
  VelHttpTxn txn;
  if (!TstpRequest(txn, "GetSecurityDescr", sPath, eErr, sErr)) return Fail("GetSecurityDescr", eErr, sErr, -1, sErr);
  // A missing header is not an error and gives an empty descriptor. The text is passed on as
  // received, and SetSecurityDescr sends such text back unchanged.
  sDescr = txn.GetRespHeader("sec-descr");
  return true;
}

bool TsspFileSys::SetSecurityDescr(const CVelString& sPath, const CVelStringA& sDescr, VelTErr& eErr,
                                   CVelString& sErr) {
  CVelStringA sHeaders = "sec-descr: ";
  sHeaders += sDescr;
  sHeaders += "\r\n";
  return Simple("SetSecurityDescr", sPath, sHeaders, eErr, sErr);
}

bool TsspFileSys::StartMonitoring(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  // Refused before any request is sent, so the session stays usable for other operations.
  if (!m_sForwarderAddrA.IsEmpty()) {
    sErr = u"do not monitor when connecting via forwarder";
    return false;
  }
  // Makes a lost connection fail at once rather than wait for a reconnect. It stays that way for
  // all later requests of this object until the next ConnectFS.
  m_bWasConnected = false;
  return Simple("StartMonitoring", sPath, CVelStringA(), eErr, sErr);
}

bool TsspFileSys::StopMonitoring(VelTErr& eErr, CVelString& sErr) {
  return Simple("StopMonitoring", CVelString(), CVelStringA(), eErr, sErr);
}

bool TsspFileSys::GetChangedItems(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr) {
  // Repeated here so that polling for changes reports a lost connection without waiting, even if
  // StartMonitoring was not called on this object.
  m_bWasConnected = false;
  VelHttpTxn txn;
  if (!TstpRequest(txn, "GetChangedItems", CVelString(), eErr, sErr))
    return Fail("GetChangedItems", eErr, sErr, -1, sErr);
  CVelString sWhy;
  // New changes are added behind those already in the list, and none are added if one record is
  // bad. The count traced below therefore covers the whole list.
  if (!TsspReadChanges(txn.m_RecvBody.m_sInBodyA, changes, sWhy))
    return Fail("GetChangedItems", eErr, sErr, kTstpErrServer, sWhy);
  VelTrace(u"TsspFileSys::GetChangedItems: ret OK: lChanges=%d\n", changes.GetCount());
  return true;
}

}  // namespace ts
