#include <ctime>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsFileOps.h"
#include "engine/net/CVelUrl.h"
#include "engine/net/VelMimeTable.h"
#include "engine/net/VelSocketProxyHttp.h"

namespace ts {

namespace {

constexpr uint64_t kDropConnectionAfter = 268435456;  // 256 MiB through one connection
constexpr int kMaxFileUrlBody = 32768;

CVelString FromUtf8OrBytes(const CVelStringA& s) {
  CVelString sOut, sErr;
  if (RfUtf8ToUnicode(s, sOut, sErr)) return sOut;
  CVelString sBytes(s.GetString(), s.GetLength());
  return CVelString(u"Bad UTF-8: ") + RfEscapeForDisplay(sBytes);
}

bool ReadDecimal(const CVelStringA& s, int* pn) {
  int64_t v = 0;
  int i = 0;
  for (; i < s.GetLength() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > INT32_MAX) return false;
  }
  if (i == 0 || (i < s.GetLength() && s[i] != ' ' && s[i] != '\t')) return false;
  *pn = static_cast<int>(v);
  return true;
}

}  // namespace

bool VelHttpTxn::SendReceiveTxn(VelSocketProxyHttp& sock, const CVelStringA& sMethodA, const CVelStringA& sUriA,
                                VelTErr& eErr, CVelString& sErr) {
  m_nStatus = 0;
  eErr = VelTErr_None;
  {
    VelTErr e;
    CVelString s;
    m_RecvBody.SkipBody(sock.m_sock, e, s);
  }
  sock.m_tStart = vSocket::NowMs() / 1000;
  sock.m_tLastProgress = sock.m_tStart;
  if (sock.m_sock.m_sent_bytes + sock.m_sock.m_recd_bytes >= kDropConnectionAfter) {
    VelTrace(u"VelHttpTxn::SendReceiveTxn: drop connection: m_sent_bytes=%lld m_recd_bytes=%lld\n",
             static_cast<long long>(sock.m_sock.m_sent_bytes), static_cast<long long>(sock.m_sock.m_recd_bytes));
    sock.Disconnect();
  }
  bool bOk = sock.SendReceive(sMethodA, sUriA, *this, true, eErr, sErr);
  m_sSessionA = GetRespHeader("x-vel-session");
  CVelStringA sSeq = GetRespHeader("x-vel-seqno");
  if (!sSeq.IsEmpty()) {
    if (!ReadDecimal(sSeq, &m_nSeqNo)) {
      m_nSeqNo = 0;
      if (!bOk) eErr = VelTErr_General;
    }
  }
  if (!bOk && m_nStatus != 0) {
    CVelStringA sReason = GetRespHeader("reason");
    if (!sReason.IsEmpty()) sErr = CVelString(u"server said: ") + FromUtf8OrBytes(sReason);
    CVelStringA sKind = GetRespHeader("x-vel-err");
    if (m_nStatus != 519 && !sKind.IsEmpty()) {
      int nKind = 0;
      if (!ReadDecimal(sKind, &nKind) || nKind == 1 || nKind == 3 || nKind == 4 || nKind == 5 || nKind == 10)
        nKind = VelTErr_Server;
      eErr = nKind;
    }
  }
  if (sock.m_pProgress && sock.m_pProgress->cbIsLogEnabled(3)) {
    CVelString s;
    if (bOk)
      s.Format(u"CRsp<- %S:%d %d '%S' h=[%S] b=%S", sock.m_sHostNameA.GetString(), sock.m_nHostPort, m_nStatus,
               RfEscapeForDisplayA(m_sReasonA).GetString(), VelHttpLogHeaders(m_headers).GetString(),
               m_RecvBody.Describe().GetString());
    else
      s.Format(u"CRsp<- %S:%d ERR='%s' %d '%S' h=[%S] b=%S", sock.m_sHostNameA.GetString(), sock.m_nHostPort,
               sErr.GetString(), m_nStatus, RfEscapeForDisplayA(m_sReasonA).GetString(),
               VelHttpLogHeaders(m_headers).GetString(), m_RecvBody.Describe().GetString());
    sock.m_pProgress->cbFsLog(3, s);
  }
  int64_t tNow = vSocket::NowMs() / 1000;
  m_nSecsTotal = static_cast<int>(tNow - sock.m_tStart);
  m_nSecsSinceProgress = static_cast<int>(tNow - sock.m_tLastProgress);
  if (bOk && !m_bAllowBodyInFile && m_RecvBody.m_bTempFile) {
    eErr = VelTErr_General;
    sErr.Format(u"Response body is too long for memory, %lld bytes", static_cast<long long>(m_RecvBody.m_n64Len));
    return false;
  }
  return bOk;
}

bool DoVelHttpTxnAndClose(VelHttpTxn& txn, VelHttpConnParams& params, const CVelStringA& sMethodA,
                          ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  txn.m_headers.RemoveAll();
  CVelUrl url;
  if (!url.CrackUrl(params.m_sUrl.GetString())) {
    eErr = VelTErr_General;
    sErr = CVelString(u"cannot crack URL ") + RfEscapeForDisplay(params.m_sUrl);
    return false;
  }
  int nScheme = url.GetScheme();
  if (nScheme == 2 || nScheme == 3) {
    CVelStringA sUri = RfUnicodeToUtf8(url.GetPathAndExtra());
    if (sUri.IsEmpty()) sUri = "/";
    params.m_bParsed = true;
    params.m_sHostNameA = RfUnicodeToUtf8(url.GetHostName());
    params.m_nHostPort = url.GetPortNumber();
    params.m_bSSL = nScheme == 3;
    params.m_bHttpProxy = !params.m_bSSL;
    VelSocketProxyHttp sock;
    if (!sock.Connect(params, pProgress, eErr, sErr)) return false;
    return txn.SendReceiveTxn(sock, sMethodA, sUri, eErr, sErr);
  }
  if (nScheme == 4) {
    CVelString sPath;
    if (!RfRemovePrefixNoCase(params.m_sUrl, u"file://", sPath)) {
      eErr = VelTErr_General;
      sErr = CVelString(u"Bad File URL: ") + RfEscapeForDisplay(params.m_sUrl);
      return false;
    }
    // The path is a POSIX path as it stands.
    CVelStringA sContent;
    if (!TsReadFileIntoString(sPath, kMaxFileUrlBody, sContent, eErr, sErr)) {
      sErr = CVelString(u"reading file://: ") + sErr;
      return false;
    }
    txn.m_RecvBody.SetFromText(sContent);
    return true;
  }
  eErr = VelTErr_General;
  sErr = CVelString(u"bad URL: ") + RfEscapeForDisplay(params.m_sUrl);
  return false;
}

bool TsNotifyAndWait(ICopyProgress* pProgress, int nLongWaitSec, int nShortWaitSec, int* pnAttempts, VelTErr& eErr,
                     CVelString& sErr) {
  int nMax = pProgress && pProgress->cbIsIgnoringStop() ? 1 : 2;
  if ((*pnAttempts)++ >= nMax) {
    VelTrace(u"TsNotifyAndWait: ret Max Attempts exceeded: nAttemptsMax=%d\n", nMax);
    return false;
  }
  if (!pProgress) {
    TsSleepSec(nLongWaitSec);
    return true;
  }
  pProgress->cbFsLog(2, u"Connection to the HTTP server was lost, will wait and try again");
  int nWait = pProgress->cbIsIgnoringStop() ? nShortWaitSec : nLongWaitSec;
  for (int i = 0; i < nWait; ++i) {
    if (!pProgress->cbCopyProgress(false, -1, eErr, sErr)) {
      VelTrace(u"TsNotifyAndWait: err=%s\n", sErr.GetString());
      return false;
    }
    TsSleepSec(1);
  }
  VelTrace(u"TsNotifyAndWait: ret waiting expired: nWaitSec=%d\n", nWait);
  return true;
}

bool VelConvertExtensionToMimeType(const CVelString& sFileName, CVelStringA& sMimeType, CVelString& sErr) {
  int iDot = sFileName.ReverseFind(u'.');
  if (iDot < 0 || iDot == sFileName.GetLength() - 1) {
    sErr = u"no extension in file name";
    return false;
  }
  CVelStringA sExt = RfUnicodeToUtf8(sFileName.Mid(iDot + 1));
  for (int i = 0; i < kVelMimeTableSize; ++i) {
    if (sExt == kVelMimeTable[i].szExt) {
      sMimeType = kVelMimeTable[i].szType;
      VelTraceA("VelConvertExtensionToMimeType: ext=%S sMimeType=%S\n", sExt.GetString(), sMimeType.GetString());
      return true;
    }
  }
  sErr = u"not found";
  return false;
}

}  // namespace ts
