// Finding peer-transfer servers: the mediator's list of an account's computers and the
// UDP scan of the local network.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/base/CVelAutoPtr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsspFileSys.h"
#include "engine/io/TsStreamOpen.h"
#include "engine/io/TsTic.h"
#include "engine/net/VelSocketProxyHttp.h"
#include "engine/net/vUdpSocket.h"

namespace ts {

namespace {

// Separate from the scan mutex, so reading or changing settings does not wait for a running scan.
// ListServersLocal takes this one while holding g_scanMutex; taking them in the opposite order
// elsewhere could deadlock.
std::mutex g_settingsMutex;
TsspSettings g_settings;

std::mutex g_scanMutex;  // serialises scans; guards the cache
int64_t g_tLastScanMs = 0;
bool g_bScanned = false;
CVelList<TsComputerInfo> g_scanCache;

// A steady clock keeps the cache age right when the system time is changed.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CVelString DiscoUtf(const CVelStringA& s) { return RfUtf8ToUnicodeStr(s); }

// Reads one record, '[' then one-letter keys with values up to ']'. Case matters: 'p' is the
// actual external port and 'P' the internal one. Fields without a key keep their defaults, and
// input that ends before ']' gives false.
bool ReadComputerTic(GInStream& s, TsComputerInfo& c, CVelString& sErr) {
  if (!GetTicPrefix(s, '[', sErr)) return false;
  for (;;) {
    char ch;
    if (!s.GetChar(&ch, sErr)) return false;
    bool bOk = true;
    switch (ch) {
      case ']': return true;
      case 'n': bOk = GetTicStringA(s, ch, c.m_sComputerNameA, sErr); break;
      case 'e': bOk = GetTicStringA(s, ch, c.m_sIpAddrExtA, sErr); break;
      case 'q': bOk = GetTicInt32No(s, ch, '=', '|', &c.m_nPortExtClaimed, sErr); break;
      case 'p': bOk = GetTicInt32No(s, ch, '=', '|', &c.m_nPortExtActual, sErr); break;
      case 'i': bOk = GetTicStringA(s, ch, c.m_sIpAddrIntA, sErr); break;
      case 'P': bOk = GetTicInt32No(s, ch, '=', '|', &c.m_nPortInt, sErr); break;
      case 'y': bOk = GetTicInt32No(s, ch, '=', '|', &c.m_nViaForwarder, sErr); break;
      case 'd': bOk = GetTicStringA(s, ch, c.m_sFwdNameA, sErr); break;
      case 'f': bOk = GetTicStringA(s, ch, c.m_sFwdIpAddrExtA, sErr); break;
      case 'F': bOk = GetTicInt32No(s, ch, '=', '|', &c.m_nFwdPortExt, sErr); break;
      case 'g': bOk = GetTicStringA(s, ch, c.m_sFwdIpAddrIntA, sErr); break;
      case 'G': bOk = GetTicInt32No(s, ch, '=', '|', &c.m_nFwdPortInt, sErr); break;
      case 'a': bOk = GetTicBool(s, ch, &c.m_bActive, sErr); break;
      case 'r': bOk = GetTicBool(s, ch, &c.m_bTalkBack, sErr); break;
      case 't': bOk = GetTicUInt32(s, ch, &c.m_nTime, sErr); break;
      case 'T': bOk = GetTicUInt32(s, ch, &c.m_nLastSeen, sErr); break;
      case 'c': bOk = GetTicInt32No(s, ch, '=', '|', &c.m_nUp, sErr); break;
      // Skipping an unknown key with its value keeps the reader in step, so records may hold more
      // than is read here.
      default: bOk = GetTicSkip(s, ch, sErr); break;
    }
    if (!bOk) return false;
  }
}

}  // namespace

void TsspSetSettings(const TsspSettings& settings) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_settings = settings;
}

// Returns a copy, so a caller works with one consistent set even if the settings change meanwhile.
TsspSettings TsspGetSettings() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return g_settings;
}

// Waits for a running scan to finish. g_tLastScanMs can stay as it is, because g_bScanned is
// tested before it.
void TsspForgetScanCache() {
  std::lock_guard<std::mutex> lock(g_scanMutex);
  g_bScanned = false;
  g_scanCache.RemoveAll();
}

CVelStringA TsComputerInfo::ToString() const {
  CVelStringA s;
  s.Format(
      "m_sComputerNameA=%s m_sIpAddrExtA=%s m_nPortExtClaimed=%d m_nPortExtActual=%d m_sIpAddrIntA=%s m_nPortInt=%d",
      m_sComputerNameA.GetString(), m_sIpAddrExtA.GetString(), m_nPortExtClaimed, m_nPortExtActual,
      m_sIpAddrIntA.GetString(), m_nPortInt);
  return s;
}

// Computer "pc1" of user "bob" gives "pc1.bob.tandemsync". ListServers compares these names to
// merge entries, so m_sUserIdA must be filled in first.
void TsBuildServerName(CVelString* pOut, const TsComputerInfo& c) {
  *pOut = DiscoUtf(c.m_sComputerNameA) + u"." + DiscoUtf(c.m_sUserIdA) + u".tandemsync";
}

// Describes how a computer can be reached, with ports below 1 counting as unknown. The local form
// uses the internal address alone. The global form prefers a confirmed external port, then falls
// back to the claimed one.
void TsServerInfoText(CVelString* pOut, bool bGlobal, const TsComputerInfo& c) {
  CVelString& s = *pOut;
  if (!bGlobal) {
    if (c.m_nPortInt < 1)
      s = u"local not visible";
    else
      s.Format(u"local at %S:%d", c.m_sIpAddrIntA.GetString(), c.m_nPortInt);
    return;
  }
  // The actual port counts just together with talkback; otherwise the text is built from the
  // claimed port.
  if (c.m_bTalkBack && c.m_nPortExtActual >= 1) {
    CVelString sSeen = TsTimeToStr(static_cast<int64_t>(c.m_nLastSeen));
    s.Format(u"remote at %S:%d last %s up %d", c.m_sIpAddrExtA.GetString(), c.m_nPortExtActual, sSeen.GetString(),
             c.m_nUp);
  } else if (c.m_nPortExtClaimed < 1) {
    if (c.m_sIpAddrExtA.IsEmpty())
      s = u"global not visible";
    else
      s.Format(u"remote at %S no port", c.m_sIpAddrExtA.GetString());
  } else {
    s.Format(u"remote at %S:%d no talkback", c.m_sIpAddrExtA.GetString(), c.m_nPortExtClaimed);
    if (!c.m_sFwdIpAddrExtA.IsEmpty())
      s.AppendFormat(u", forwarder %S(%S:%d)[%S:%d]", c.m_sFwdNameA.GetString(), c.m_sFwdIpAddrExtA.GetString(),
                     c.m_nFwdPortExt, c.m_sFwdIpAddrIntA.GetString(), c.m_nFwdPortInt);
  }
}

// Case-sensitive. On a mismatch *pTail is left alone, so a caller can try one prefix after another
// with the same variable.
bool TsCutPrefixA(const CVelStringA& sText, const char* szPrefix, CVelStringA* pTail) {
  const int n = static_cast<int>(std::strlen(szPrefix));
  if (sText.GetLength() < n || std::memcmp(sText.GetString(), szPrefix, static_cast<size_t>(n)) != 0) return false;
  *pTail = sText.Mid(n);
  return true;
}

// Appends the active computers to the list and reports no error: records read before a broken one
// are kept. The user id is not part of a record, so the caller has to add it.
void TsspParseMediatorRecords(const CVelStringA& sBody, CVelList<TsComputerInfo>& computers) {
  CVelAutoPtr<GInStream> pIn;
  TsOpenReadFromString(sBody, pIn);
  while (!pIn->IsEof()) {
    TsComputerInfo c;
    CVelString sErr;
    if (!ReadComputerTic(*pIn, c, sErr)) break;  // a record cut off ends the list
    if (!c.m_bActive) continue;
    VelTraceA("got computer: m_sComputerNameA=%S m_bTalkBack=%d m_sIpAddrExtA=%S:%d(%d) m_sIpAddrIntA=%S:%d\n",
              c.m_sComputerNameA.GetString(), c.m_bTalkBack ? 1 : 0, c.m_sIpAddrExtA.GetString(), c.m_nPortExtActual,
              c.m_nPortExtClaimed, c.m_sIpAddrIntA.GetString(), c.m_nPortInt);
    computers.AddTail(c);
  }
}

// Asks the mediator for the account's computers over HTTP. The client address and ticket come from
// response headers and the list from the body. On failure nothing is added to computers, and
// *pClientIpA is empty.
bool TsspFileSys::ListServersMediated(const CVelString& sMediatorHost, const CVelString& sUserId,
                                      const CVelString& sPassword, CVelStringA* pClientIpA,
                                      CVelList<TsComputerInfo>& computers, ICopyProgress* pProgress, VelTErr& eErr,
                                      CVelString& sErr) {
  VelTrace(u"TsspFileSys::ListServersMediated: user=%s\n", sUserId.GetString());
  pClientIpA->Empty();
  m_nMyPortExt = m_nMyPortInt = 0;
  if (sMediatorHost.IsEmpty()) {
    eErr = 3;
    sErr = u"no mediator is set up";
    return false;
  }
  CVelString sUser = sUserId;
  TsNormalizeComputerName(sUser);
  VelHttpConnParams params;
  params.m_sUrl.Format(u"http://%s:%d/disco", sMediatorHost.GetString(), TsspGetSettings().m_nMediatorPort);
  // The login name is the normalised id in lower case, while the "user" header below carries the
  // normalised id as it is.
  params.m_sUserID = sUser;
  params.m_sUserID.MakeLower();
  params.m_sPassword = sPassword;
  params.m_bUseProxy = m_conn.m_bUseProxy;
  params.m_bWinInet = m_conn.m_bWinInet;
  params.m_bRefuseBasicInClear = true;
  VelHttpTxn txn;
  VelHttpAddHeaderStr(txn.m_sReqHeadersA, "user", RfUnicodeToUtf8(sUser));
  if (!DoVelHttpTxnAndClose(txn, params, "GET", pProgress, eErr, sErr)) {
    VelTrace(u"TsspFileSys::ListServersMediated: err=%s\n", sErr.GetString());
    return false;
  }
  *pClientIpA = txn.GetRespHeader("client-ip");
  m_sTicketA = txn.GetRespHeader("ticket");
  TsspParseMediatorRecords(txn.m_RecvBody.m_sInBodyA, computers);
  return true;
}

// Checks one datagram and turns it into a computer entry. The three addresses must share the same
// byte order, which is network order because inet_ntop prints the sender. The result is written to
// out on success alone, so the caller can try the same answer against several interfaces.
bool TsspParseScanAnswer(const CVelStringA& sData, uint32_t nFromAddr, uint32_t nIfAddr, uint32_t nIfMask,
                         const CVelString& sUserId, TsComputerInfo& out) {
  // The prefix takes 10 bytes, the port 5 and the comma 1, which leaves 60 or 20 bytes for the
  // name. The fixed lengths also guarantee that sRest[5] below exists.
  if (sData.GetLength() != 76 && sData.GetLength() != 36) return false;
  // A scan answer only proposes an address: one from outside the interface's subnet is
  // not believed.
  if ((nFromAddr & nIfMask) != (nIfAddr & nIfMask)) {
    VelTrace(u"skip msg: sender outside the interface's network\n");
    return false;
  }
  CVelStringA sRest;
  // Two answer forms exist: TSTP-NAME carries a full server name that may include the user id,
  // TSTP-COMP the computer name alone.
  const bool bOld = TsCutPrefixA(sData, "TSTP-NAME,", &sRest);
  if (!bOld && !TsCutPrefixA(sData, "TSTP-COMP,", &sRest)) return false;
  if (sRest[5] != ',') return false;
  int nPort = -1;
  const CVelStringA sPort = sRest.Left(5);
  char szExtra = 0;
  // The extra %c catches anything after the number: "08123" gives 8123 and a count of 1, while
  // "80abc" gives a count of 2 and is refused.
  if (std::sscanf(sPort.GetString(), "%d%c", &nPort, &szExtra) != 1 || nPort < 0 || nPort > 65535) {
    VelTrace(u"skip msg: bad port number\n");
    return false;
  }
  CVelStringA sName = sRest.Mid(6);
  // The name field has a fixed width, so surrounding blanks are cut before the name is compared or
  // split.
  sName.Trim();
  TsComputerInfo c;
  char szAddr[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = nFromAddr;
  inet_ntop(AF_INET, &a, szAddr, sizeof szAddr);
  c.m_sIpAddrIntA = szAddr;
  c.m_nPortInt = nPort;
  if (bOld) {
    // The suffix is 11 characters long: "pc1.bob.tandemsync" becomes "pc1.bob", then computer
    // "pc1" and user "bob". The split is at the first dot, so a user id may contain dots but a
    // computer name may not.
    if (sName.GetLength() >= 11 && sName.Right(11).EqualsNoCase(".tandemsync")) {
      sName.Truncate(sName.GetLength() - 11);
      const int iDot = sName.Find('.');
      if (iDot >= 0) {
        c.m_sComputerNameA = sName.Left(iDot);
        c.m_sUserIdA = sName.Mid(iDot + 1);
      } else {
        c.m_sComputerNameA = sName;
      }
    } else {
      c.m_sComputerNameA = sName;
    }
    // An empty sUserId accepts servers of all users. Otherwise the id must match exactly, case
    // included, and a name without a user part is refused.
    if (!sUserId.IsEmpty()) {
      CVelString sTheirs;
      CVelString sErr;
      if (!RfUtf8ToUnicode(c.m_sUserIdA, sTheirs, sErr) || sTheirs != sUserId) {
        VelTrace(u"skip server from another user\n");
        return false;
      }
    }
  } else {
    // This form brings no user id, so the one searched for is filled in to let TsBuildServerName
    // form the full name.
    c.m_sComputerNameA = sName;
    c.m_sUserIdA = RfUnicodeToUtf8(sUserId);
  }
  out = c;
  return true;
}

bool TsspFileSys::ListServersLocal(const CVelString& sUserId, CVelList<TsComputerInfo>& computers,
                                   ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  // Held for the whole scan: a second caller waits and then normally finds a fresh cache instead
  // of sending its own pings.
  std::lock_guard<std::mutex> lock(g_scanMutex);
  const TsspSettings settings = TsspGetSettings();
  const int64_t tStart = SteadyMs();
  // The limit is 90 wait seconds, so with a wait second of 1000 ms a scan is reused for 90000 ms
  // after its start.
  if (g_bScanned && tStart - g_tLastScanMs < 90 * static_cast<int64_t>(TsGetWaitSecondMs())) {
    VelTrace(u"TsspFileSys::ListServersLocal: return cached\n");
    computers.AddTailList(&g_scanCache);
    return true;
  }
  // The answer socket is bound before any ping goes out; otherwise quick answers would find no
  // listener. Its receive timeout is what ends the collecting loop on a quiet network.
  vUdpSocket listen;
  if (!listen.Create(pProgress, eErr, sErr) || !listen.SetTimeout(SO_RCVTIMEO, settings.m_nScanWaitSec, eErr, sErr) ||
      !listen.SetBoolOption(SO_REUSEADDR, true, eErr, sErr) || !listen.Bind(0, settings.m_nAnswerPort, eErr, sErr))
    return false;
  CVelList<VelNetIface> ifaces(10);
  if (!VelSocketGetNetIfaces(true, ifaces, eErr, sErr)) return false;
  // For user "bob" the datagram reads "TSTPPING-Ubob".
  CVelStringA sPing = "TSTPPING-U";
  sPing += RfUnicodeToUtf8(sUserId);
  for (VelPosition pos = ifaces.GetHeadPosition(); pos;) {
    const VelNetIface& iface = ifaces.GetNext(pos);
    // Setting all host bits gives the subnet's broadcast address.
    const uint32_t nBroadcast = iface.m_nAddr | ~iface.m_nMask;
    vUdpSocket ping;
    // Binding to the interface's own address gives the ping that address as its sender; port 0
    // lets the system choose one. An error on one interface ends the whole scan.
    if (!ping.Create(pProgress, eErr, sErr) || !ping.Bind(iface.m_nAddr, 0, eErr, sErr) ||
        !ping.SetBoolOption(SO_BROADCAST, true, eErr, sErr) ||
        !ping.SendTo(nBroadcast, settings.m_nPingPort, sPing, eErr, sErr))
      return false;
  }
  CVelList<VelNetIface> neighbours;
  CVelString sNoNeighbours;
  if (!VelSocketGetNeighbors(neighbours, sNoNeighbours)) VelTrace(u"neighbours: %s\n", sNoNeighbours.GetString());
  CVelList<TsComputerInfo> found;
  // The bound ends the scan after 200 datagrams, valid or not, so a steady stream of them cannot
  // keep it running.
  for (int i = 0; i < 200; ++i) {
    // A stop request returns before the cache is written, so an interrupted scan is not reused.
    if (pProgress && pProgress->cbShouldStop(eErr, sErr)) return false;
    CVelStringA sData;
    sockaddr_in from{};
    VelTErr eRecv;
    CVelString sRecv;
    // A failed receive, the timeout included, ends the collecting without failing the scan; its
    // error stays in the local variables.
    if (!listen.RecvFrom(80, &sData, &from, eRecv, sRecv)) break;
    TsComputerInfo c;
    bool bFromKnownNet = false;
    // The answer is tried against each interface until one fits, since the sender has to lie in
    // the subnet of one that was pinged.
    for (VelPosition pos = ifaces.GetHeadPosition(); pos && !bFromKnownNet;) {
      const VelNetIface& iface = ifaces.GetNext(pos);
      if (TsspParseScanAnswer(sData, from.sin_addr.s_addr, iface.m_nAddr, iface.m_nMask, sUserId, c))
        bFromKnownNet = true;
    }
    if (!bFromKnownNet) continue;
    bool bDup = false;
    for (VelPosition pos = found.GetHeadPosition(); pos && !bDup;) {
      const TsComputerInfo& have = found.GetNext(pos);
      // All four fields must agree, so a computer answering from two addresses is kept twice here
      // and merged by name in ListServers.
      bDup = have.m_sComputerNameA == c.m_sComputerNameA && have.m_sUserIdA == c.m_sUserIdA &&
             have.m_sIpAddrIntA == c.m_sIpAddrIntA && have.m_nPortInt == c.m_nPortInt;
    }
    if (bDup) {
      VelTrace(u"skip dup server\n");
      continue;
    }
    VelTraceA("add new server: %S\n", c.ToString().GetString());
    found.AddTail(c);
  }
  // The start time is stored, so the age of the cache includes the scan itself. A scan that found
  // nothing is cached too.
  g_tLastScanMs = tStart;
  g_bScanned = true;
  g_scanCache.RemoveAll();
  g_scanCache.AddTailList(&found);
  computers.AddTailList(&found);
  return true;
}

// Tries the mediator first and scans the local network just when that fails. The mediator's error
// is kept apart, so a successful scan still returns true, and a failed one reports both causes in
// sErr.
bool TsspFileSys::ListServers(const TsConnectInfo& conn, CVelList<TsServerInfo>& servers, ICopyProgress* pProgress,
                              CVelString& sErr) {
  const CVelString sUserId = conn.m_sUserID;
  CVelString sPassword;
  if (!conn.GetPwd(sPassword, sErr)) return false;
  CVelList<TsComputerInfo> computers;
  CVelStringA sClientIp;
  VelTErr eMed;
  CVelString sMedErr;
  if (ListServersMediated(TsspGetSettings().m_sMediatorHost, sUserId, sPassword, &sClientIp, computers, pProgress, eMed,
                          sMedErr)) {
    for (VelPosition pos = computers.GetHeadPosition(); pos;) {
      TsComputerInfo& c = computers.GetNext(pos);
      // Mediator records carry no user id, and the server name built next needs it.
      c.m_sUserIdA = RfUnicodeToUtf8(sUserId);
      TsServerInfo info;
      TsBuildServerName(&info.m_sServerName, c);
      info.m_bGlobal = true;
      TsServerInfoText(&info.m_sComment, true, c);
      servers.AddTail(info);
    }
    // An answer from the mediator is final even if it lists no computers; no local scan follows.
    return true;
  }
  if (pProgress) pProgress->cbFsLog(1, u"Cannot connect to Mediator: " + sMedErr + u"\n");
  CVelList<TsComputerInfo> local;
  VelTErr eLocal;
  CVelString sLocalErr;
  if (!ListServersLocal(sUserId, local, pProgress, eLocal, sLocalErr)) {
    if (pProgress) pProgress->cbFsLog(1, u"No local discovery: " + sLocalErr);
    sErr = sLocalErr + u"; Contacting Mediator: " + sMedErr;
    return false;
  }
  for (VelPosition pos = local.GetHeadPosition(); pos;) {
    const TsComputerInfo& c = local.GetNext(pos);
    CVelString sName, sText;
    TsBuildServerName(&sName, c);
    TsServerInfoText(&sText, false, c);
    bool bMerged = false;
    // Looks for the same name among the entries already in servers, whether the caller's or from
    // earlier rounds of this loop. A computer found at two addresses thus becomes one entry with
    // both texts, the later one first, joined by "; ".
    for (VelPosition p2 = servers.GetHeadPosition(); p2 && !bMerged;) {
      TsServerInfo& have = servers.GetNext(p2);
      if (have.m_sServerName == sName) {
        have.m_bGlobal = false;
        have.m_sComment = sText + u"; " + have.m_sComment;
        bMerged = true;
      }
    }
    if (!bMerged) {
      TsServerInfo info;
      info.m_sServerName = sName;
      info.m_bGlobal = false;
      info.m_sComment = sText;
      servers.AddTail(info);
    }
  }
  return true;
}

}  // namespace ts
