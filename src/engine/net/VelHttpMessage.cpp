#include "engine/net/VelHttpMessage.h"

#include <algorithm>
#include <cstring>

#include "engine/base/ProgressCombo.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsLocalFile.h"
#include "engine/net/VelNetSettings.h"
#include "engine/net/vSocket.h"

namespace ts {

namespace {

bool Fail(VelTErr& eErr, CVelString& sErr, int nKind, const CVelString& sText) {
  eErr = nKind;
  sErr = sText;
  return false;
}

CVelString Widen(const CVelStringA& s) { return CVelString(s.GetString(), s.GetLength()); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Clears the socket's receive deadline when the head has been read (or not).
struct DeadlineScope {
  vSocket& sock;
  explicit DeadlineScope(vSocket& s) : sock(s) {
    int64_t nDeadline = sock.SocketTimeout() > 0 ? vSocket::NowMs() + int64_t{sock.SocketTimeout()} * 1000 : 0;
    if (sock.m_nHeadDeadlineMs > 0 && (nDeadline == 0 || sock.m_nHeadDeadlineMs < nDeadline))
      nDeadline = sock.m_nHeadDeadlineMs;
    sock.SetRecvDeadline(nDeadline);
  }
  ~DeadlineScope() { sock.SetRecvDeadline(0); }
};

// Reads one head line into buf; *pnLen bytes. *pbAny tells whether any byte arrived.
bool RecvHeadLine(vSocket& sock, char* buf, int* pnLen, bool* pbAny, bool* pbClosed, VelTErr& eErr, CVelString& sErr) {
  int n = 0;
  bool bCR = false;
  *pbClosed = false;
  for (;;) {
    char c = 0;
    bool bEOF = false;
    if (!sock.RecvByte(&c, &bEOF, eErr, sErr)) return false;
    if (bEOF) {
      *pbClosed = true;
      *pnLen = n;
      return false;
    }
    *pbAny = true;
    if (c == '\n') break;
    if (c == '\r') {
      bCR = true;
      continue;
    }
    if (bCR) return Fail(eErr, sErr, VelTErr_Server, u"No LF after CR at the end of line of HTTP header");
    if (n >= kVelHttpMaxLine) return Fail(eErr, sErr, VelTErr_Server, u"line too long");
    buf[n++] = c;
  }
  *pnLen = n;
  return true;
}

bool ParseDigits(const char* p, int n, int64_t* pnValue, int* pnUsed) {
  int64_t v = 0;
  int i = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (p[i] - '0');
  }
  *pnValue = v;
  *pnUsed = i;
  return true;
}

}  // namespace

CVelStringA VelHttpLengthText(int64_t nLen) {
  if (nLen == kVelHttpLenUnknown) return "[unknown]";
  if (nLen == kVelHttpLenChunked) return "[chunked]";
  CVelStringA s;
  s.Format("%lld", static_cast<long long>(nLen));
  return s;
}

void vHttpAddRespHeader(const CVelStringA& sName, const CVelStringA& sValue, VelHttpHeaderMap& headers) {
  bool bCookie = sName == "set-cookie";
  CVelStringA* pSlot = nullptr;
  if (auto* p = headers.Lookup(sName)) {
    pSlot = &p->m_value;
    *pSlot += bCookie ? "\n" : "; ";
    *pSlot += sValue;
  } else {
    pSlot = &headers[sName];
    *pSlot = sValue;
  }
  pSlot->TrimRight(" ;");
}

bool vHttpRecvHeader(vSocket& sock, int64_t* pnLen, VelHttpHeaderMap& headers, CVelStringA* pFirstLine,
                     bool* pbMustClose, VelTErr& eErr, CVelString& sErr) {
  *pbMustClose = false;
  *pnLen = kVelHttpLenUnknown;
  bool bFirstPending = true;
  bool bCloseRequested = false;
  bool bAny = false;
  bool bHaveLength = false;
  int nLines = 0;
  DeadlineScope deadline(sock);
  char buf[kVelHttpMaxLine + 1];
  for (;;) {
    int n = 0;
    bool bClosed = false;
    if (!RecvHeadLine(sock, buf, &n, &bAny, &bClosed, eErr, sErr)) {
      if (!bClosed && eErr == VelTErr_Server) return false;  // malformed line
      if (sock.m_pProgress && sock.m_pProgress->cbShouldStop(eErr, sErr)) return false;
      bool bNothingYet = bFirstPending && !bAny;
      if (bClosed) {
        sErr = u"socket closed while receiving HTTP header";
        eErr = bNothingYet ? VelTErr_ConnClosedEarly : VelTErr_ConnLost;
      } else {
        sErr = CVelString(u"receiving HTTP header: ") + sErr;
        if (bNothingYet) eErr = VelTErr_ConnClosedEarly;
      }
      return false;
    }
    if (n == 0) {
      if (bFirstPending) return Fail(eErr, sErr, VelTErr_Server, u"No HTTP Request-Line/Status-Line received");
      if (bCloseRequested) *pbMustClose = true;
      return true;
    }
    if (++nLines > kVelHttpMaxHeaderLines + 1) return Fail(eErr, sErr, VelTErr_Server, u"too many HTTP header lines");
    CVelStringA sLine(buf, n);
    if (bFirstPending) {
      bFirstPending = false;
      *pFirstLine = sLine;
      continue;
    }
    int iColon = sLine.Find(':');
    if (iColon < 0) {
      sErr.Format(u"Bad HTTP header line: '%S'", RfEscapeForDisplayA(sLine).GetString());
      eErr = VelTErr_Server;
      return false;
    }
    CVelStringA sName = sLine.Left(iColon);
    for (int i = 0; i < sName.GetLength(); ++i) {
      char c = sName[i];
      if (c >= 'A' && c <= 'Z') sName.SetAt(i, static_cast<char>(c + 32));
    }
    int iValue = iColon + 1;
    while (iValue < n && IsBlank(buf[iValue])) ++iValue;
    int iEnd = n;
    while (iEnd > iValue && IsBlank(buf[iEnd - 1])) --iEnd;
    CVelStringA sValue(buf + iValue, iEnd - iValue);
    if (sName == "content-length") {
      if (*pnLen == kVelHttpLenChunked) continue;
      if (bHaveLength) return Fail(eErr, sErr, VelTErr_Server, u"Duplicate Content-Length line in HTTP header");
      int64_t nValue = 0;
      int nUsed = 0;
      bool bOk = ParseDigits(sValue.GetString(), sValue.GetLength(), &nValue, &nUsed);
      for (int i = nUsed; bOk && i < sValue.GetLength(); ++i) bOk = IsBlank(sValue[i]);
      if (!bOk)
        return Fail(eErr, sErr, VelTErr_Server, CVelString(u"Bad Content-Length HTTP header: ") + Widen(sValue));
      *pnLen = nValue;
      bHaveLength = true;
    } else if (sName == "transfer-encoding") {
      // Only chunked framing can be undone here, and only as the last coding: anything
      // else would hand the caller encoded bytes as the body. Several lines make one list,
      // so a chunked coding from an earlier line comes first in this one.
      bool bChunked = *pnLen == kVelHttpLenChunked;
      int iStart = 0;
      while (iStart <= sValue.GetLength()) {
        int iComma = sValue.Find(',', iStart);
        if (iComma < 0) iComma = sValue.GetLength();
        CVelStringA sCoding = sValue.Mid(iStart, iComma - iStart);
        sCoding.Trim(" \t");
        iStart = iComma + 1;
        if (sCoding.IsEmpty() || sCoding.EqualsNoCase("identity")) continue;
        if (sCoding.EqualsNoCase("chunked") && !bChunked) {
          bChunked = true;
          continue;
        }
        bChunked = false;
        CVelString sText;
        sText.Format(u"The server sends the body with the transfer coding '%S', which cannot be decoded here",
                     RfEscapeForDisplayA(sValue).GetString());
        return Fail(eErr, sErr, VelTErr_Server, sText);
      }
      if (bChunked) *pnLen = kVelHttpLenChunked;
    } else if (sName == "connection" || sName == "proxy-connection") {
      if (sValue.EqualsNoCase("close")) bCloseRequested = true;
    } else {
      vHttpAddRespHeader(sName, sValue, headers);
    }
  }
}

bool vHttpRecvResponse(vSocket& sock, int64_t* pnLen, VelHttpHeaderMap& headers, int* pnStatus, CVelStringA* pReason,
                       bool* pbMustClose, VelTErr& eErr, CVelString& sErr) {
  *pnStatus = 0;
  pReason->Empty();
  headers.RemoveAll();
  CVelStringA sFirst;
  if (!vHttpRecvHeader(sock, pnLen, headers, &sFirst, pbMustClose, eErr, sErr)) return false;
  const char* p = sFirst.GetString();
  int n = sFirst.GetLength();
  bool bOk = n >= 9 && std::strncmp(p, "HTTP/1.", 7) == 0 && p[7] >= '0' && p[7] <= '9' && p[8] == ' ';
  int i = 9;
  int nStatus = 0;
  while (bOk && i < n && p[i] >= '0' && p[i] <= '9') {
    nStatus = nStatus * 10 + (p[i++] - '0');
    if (nStatus > 99999) bOk = false;
  }
  if (bOk && i < n && p[i] != ' ') bOk = false;
  if (!bOk) {
    sErr.Format(u"Bad HTTP header Status-Line: '%S'", RfEscapeForDisplayA(sFirst).GetString());
    eErr = VelTErr_Server;
    return false;
  }
  *pnStatus = nStatus;
  *pReason = i < n ? sFirst.Mid(i + 1) : CVelStringA();
  return true;
}

bool TsGetChunkLength(const CVelStringA& sLine, int64_t* pnLen, VelTErr& eErr, CVelString& sErr) {
  int64_t v = 0;
  int i = 0;
  int n = sLine.GetLength();
  bool bOk = true;
  for (; i < n; ++i) {
    char c = sLine[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) break;
    if (v > (INT64_MAX >> 4)) {
      bOk = false;
      break;
    }
    v = v * 16 + d;
  }
  if (i == 0) bOk = false;
  if (bOk && i < n && !IsBlank(sLine[i]) && sLine[i] != ';') bOk = false;
  if (!bOk) {
    return Fail(eErr, sErr, VelTErr_Server,
                CVelString(u"bad chunk length: ") + RfUtf8ToUnicodeStr(RfEscapeForDisplayA(sLine)));
  }
  *pnLen = v;
  return true;
}

// --- body writer ---------------------------------------------------------------------------

VelHttpBodyWriter::VelHttpBodyWriter(VelHttpInBody& body, int64_t nMemLimit, bool bSpill)
    : m_body(body), m_nMemLimit(nMemLimit), m_bSpill(bSpill), m_buf(kVelSockBufSize) {}

VelHttpBodyWriter::~VelHttpBodyWriter() {
  VelTErr eErr;
  CVelString sErr;
  if (m_file.IsValid()) m_file.Close(eErr, sErr);
}

bool VelHttpBodyWriter::OpenFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  m_file.m_sFilePath = sPath;
  if (!TsOpenLocalFileForWriteShared(sPath, m_file, false, eErr, sErr)) return false;
  if (RfEndsWithNoCase(sPath, u"._tstmp")) {
    VelTErr e;
    CVelString s;
    if (!TsSetFileAttributes(sPath, 2, e, s)) VelTrace(u"Orvane: Hide tmp file err:: %s\n", s.GetString());
  }
  return true;
}

bool VelHttpBodyWriter::SpillToFile(VelTErr& eErr, CVelString& sErr) {
  CVelString sPath;
  if (!TsCreateTempFolder(VelGetNetSettings().m_sTempFolder, nullptr, sPath, eErr, sErr)) return false;
  if (!OpenFile(sPath, eErr, sErr)) return false;
  m_body.m_sPath = sPath;
  m_body.m_bTempFile = true;
  if (!m_body.m_sInBodyA.IsEmpty() &&
      !TsWriteLocalFile(m_file, m_body.m_sInBodyA.GetString(), static_cast<uint32_t>(m_body.m_sInBodyA.GetLength()),
                        eErr, sErr))
    return false;
  m_body.m_sInBodyA.Empty();
  return true;
}

bool VelHttpBodyWriter::FlushBuf(VelTErr& eErr, CVelString& sErr) {
  if (m_buf.m_nPos == 0) return true;
  if (!TsWriteLocalFile(m_file, m_buf.GetData(), static_cast<uint32_t>(m_buf.m_nPos), eErr, sErr)) return false;
  m_buf.m_nPos = 0;
  if (m_ptLastProgress) *m_ptLastProgress = vSocket::NowMs() / 1000;
  return ProgressCombo(m_pProgress, false, m_nWritten, eErr, sErr);
}

bool VelHttpBodyWriter::Write(const char* p, int n, VelTErr& eErr, CVelString& sErr) {
  if (m_nMaxTotal >= 0 && m_nWritten + n > m_nMaxTotal) {
    eErr = VelTErr_Server;
    sErr.Format(u"the server sends more than the %lld bytes expected", static_cast<long long>(m_nMaxTotal));
    return false;
  }
  if (!m_file.IsValid()) {
    if (m_nWritten + n <= m_nMemLimit) {
      CVelStringA& s = m_body.m_sInBodyA;
      int nNeed = s.GetLength() + n;
      if (s.GetAllocLength() < nNeed) s.Preallocate(nNeed < 1024 ? 1024 : std::max(nNeed, s.GetAllocLength() * 2));
      s.Append(p, n);
      m_nWritten += n;
      return true;
    }
    if (!m_bSpill) {
      eErr = VelTErr_General;
      sErr.Format(u"body too long for memory: more than %lld bytes", static_cast<long long>(m_nMemLimit));
      return false;
    }
    if (!SpillToFile(eErr, sErr)) return false;
  }
  while (n > 0) {
    size_t nRoom = m_buf.GetSize() - m_buf.m_nPos;
    size_t nTake = static_cast<size_t>(n) < nRoom ? static_cast<size_t>(n) : nRoom;
    std::memcpy(m_buf.GetData() + m_buf.m_nPos, p, nTake);
    m_buf.m_nPos += nTake;
    m_nWritten += static_cast<int64_t>(nTake);
    p += nTake;
    n -= static_cast<int>(nTake);
    if (m_buf.m_nPos == m_buf.GetSize() && !FlushBuf(eErr, sErr)) return false;
  }
  return true;
}

bool VelHttpBodyWriter::Finish(VelTErr& eErr, CVelString& sErr) {
  if (!m_file.IsValid()) return true;
  if (!FlushBuf(eErr, sErr)) return false;
  return m_file.Close(eErr, sErr);
}

// --- body receive --------------------------------------------------------------------------

namespace {

bool ReceiveExact(vSocket& sock, int64_t nLen, VelHttpBodyWriter& writer, bool* pbEarlyEnd, VelTErr& eErr,
                  CVelString& sErr) {
  char block[kVelSockBufSize];
  while (nLen > 0) {
    int nWant = nLen < kVelSockBufSize ? static_cast<int>(nLen) : kVelSockBufSize;
    int nGot = 0;
    bool bEOF = false;
    if (!sock.RecvSome(block, nWant, &nGot, &bEOF, eErr, sErr)) {
      if (eErr != VelTErr_Stopped) sErr = CVelString(u"receiving body: ") + sErr;
      return false;
    }
    if (bEOF) {
      *pbEarlyEnd = true;
      return Fail(eErr, sErr, VelTErr_ConnLost, u"socket closed while receiving message body");
    }
    if (!writer.Write(block, nGot, eErr, sErr)) return false;
    nLen -= nGot;
  }
  return true;
}

bool RecvChunkLine(vSocket& sock, CVelStringA* pLine, bool* pbEarlyEnd, VelTErr& eErr, CVelString& sErr) {
  bool bEOF = false;
  if (!sock.RecvLine(pLine, &bEOF, eErr, sErr)) return false;
  if (bEOF) {
    *pbEarlyEnd = true;
    return Fail(eErr, sErr, VelTErr_ConnLost, u"socket closed while receiving chunked content");
  }
  return true;
}

bool ReceiveChunked(vSocket& sock, VelHttpBodyWriter* pWriter, bool* pbEarlyEnd, VelTErr& eErr, CVelString& sErr,
                    bool bOneChunk) {
  for (;;) {
    CVelStringA sLine;
    if (!RecvChunkLine(sock, &sLine, pbEarlyEnd, eErr, sErr)) return false;
    int64_t nSize = 0;
    if (!TsGetChunkLength(sLine, &nSize, eErr, sErr)) return false;
    if (nSize == 0) {
      // Trailer lines up to the empty one; their content is not used.
      for (int nTrailers = 0;; ++nTrailers) {
        if (!RecvChunkLine(sock, &sLine, pbEarlyEnd, eErr, sErr)) return false;
        if (sLine.Trim().IsEmpty()) return true;
        if (nTrailers >= kVelHttpMaxHeaderLines) return Fail(eErr, sErr, VelTErr_Server, u"too many trailer lines");
      }
    }
    if (!ReceiveExact(sock, nSize, *pWriter, pbEarlyEnd, eErr, sErr)) {
      if (*pbEarlyEnd) sErr = u"socket closed while receiving chunked content";
      return false;
    }
    if (!RecvChunkLine(sock, &sLine, pbEarlyEnd, eErr, sErr)) return false;
    if (!sLine.Trim().IsEmpty())
      return Fail(eErr, sErr, VelTErr_Server,
                  CVelString(u"bad chunk closing: ") + RfUtf8ToUnicodeStr(RfEscapeForDisplayA(sLine)));
    if (bOneChunk) return true;
  }
}

}  // namespace

bool VelHttpReceiveBodyInto(vSocket& sock, int64_t nLen, bool bReadTillClose, VelHttpBodyWriter& writer,
                            bool* pbEarlyEnd, VelTErr& eErr, CVelString& sErr) {
  *pbEarlyEnd = false;
  bool bOk = true;
  if (nLen == kVelHttpLenChunked) {
    bOk = ReceiveChunked(sock, &writer, pbEarlyEnd, eErr, sErr, false);
  } else if (nLen == kVelHttpLenUnknown) {
    if (!bReadTillClose) return true;
    char block[kVelSockBufSize];
    for (;;) {
      int nGot = 0;
      bool bEOF = false;
      if (!sock.RecvSome(block, kVelSockBufSize, &nGot, &bEOF, eErr, sErr)) {
        if (eErr != VelTErr_Stopped) sErr = CVelString(u"getting tail: ") + sErr;
        bOk = false;
        break;
      }
      if (bEOF) break;
      if (!writer.Write(block, nGot, eErr, sErr)) {
        bOk = false;
        break;
      }
    }
  } else {
    bOk = ReceiveExact(sock, nLen, writer, pbEarlyEnd, eErr, sErr);
  }
  if (bOk) bOk = writer.Finish(eErr, sErr);
  // A half-read connection is never used again.
  if (!bOk) sock.Close(true);
  return bOk;
}

bool vHttpReceiveBody(vSocket& sock, bool bReadTillClose, int64_t nLen, CVelStringA* pBody, VelTErr& eErr,
                      CVelString& sErr) {
  if (nLen != kVelHttpLenChunked && nLen != kVelHttpLenUnknown && nLen >= kVelHttpMaxKnownBody) {
    sock.Close(true);
    eErr = VelTErr_General;
    sErr.Format(u"chunk too long: %lld", static_cast<long long>(nLen));
    return false;
  }
  VelHttpInBody body;
  body.m_sInBodyA = *pBody;
  VelHttpBodyWriter writer(body, nLen == kVelHttpLenChunked || nLen == kVelHttpLenUnknown ? kVelHttpMaxMemBody : nLen,
                           false);
  bool bEarly = false;
  bool bOk = VelHttpReceiveBodyInto(sock, nLen, bReadTillClose, writer, &bEarly, eErr, sErr);
  *pBody = body.m_sInBodyA;
  return bOk;
}

bool vHttpReceiveChunk(vSocket& sock, CVelStringA* pChunk, VelTErr& eErr, CVelString& sErr) {
  pChunk->Empty();
  VelHttpInBody body;
  VelHttpBodyWriter writer(body, kVelHttpMaxKnownBody, false);
  bool bEarly = false;
  bool bOk = ReceiveChunked(sock, &writer, &bEarly, eErr, sErr, true);
  *pChunk = body.m_sInBodyA;
  return bOk;
}

bool vHttpGetChunkByLength(vSocket& sock, int64_t nLen, CVelStringA* pOut, VelTErr& eErr, CVelString& sErr) {
  pOut->Empty();
  if (nLen >= kVelHttpMaxKnownBody) {
    eErr = VelTErr_General;
    sErr.Format(u"chunk too long: %lld", static_cast<long long>(nLen));
    return false;
  }
  VelHttpInBody body;
  VelHttpBodyWriter writer(body, nLen, false);
  bool bEarly = false;
  bool bOk = ReceiveExact(sock, nLen, writer, &bEarly, eErr, sErr);
  *pOut = body.m_sInBodyA;
  return bOk;
}

// --- body holder ---------------------------------------------------------------------------

bool VelHttpInBody::Open(VelTErr& eErr, CVelString& sErr) {
  m_nPos = 0;
  m_nFileRead = 0;
  if (IsInMemory()) return true;
  m_readBuf.m_nFill = m_readBuf.m_nPos = 0;
  m_readBuf.m_nPushedBack = -1;
  m_readBuf.m_bEof = false;
  return TsOpenLocalFileForReadShared(m_sPath, m_file, eErr, sErr);
}

bool VelHttpInBody::ReadChar(char* pc, bool* pbEnd, VelTErr& eErr, CVelString& sErr) {
  *pbEnd = false;
  if (IsInMemory()) {
    if (m_nPos >= m_sInBodyA.GetLength()) {
      *pbEnd = true;
      return true;
    }
    *pc = m_sInBodyA[m_nPos++];
    return true;
  }
  if (!TsReadCharFromLocalFile(m_file, m_readBuf, pc, pbEnd, eErr, sErr)) return false;
  if (!*pbEnd) ++m_nFileRead;
  return true;
}

bool VelHttpInBody::ReadBlock(CVelStringA* pOut, int nCount, bool* pbEnd, VelTErr& eErr, CVelString& sErr) {
  pOut->Empty();
  *pbEnd = false;
  if (IsInMemory()) {
    int nLeft = m_sInBodyA.GetLength() - m_nPos;
    int nTake = nCount < nLeft ? nCount : nLeft;
    if (nTake > 0) pOut->SetString(m_sInBodyA.GetString() + m_nPos, nTake);
    m_nPos += nTake;
    *pbEnd = nTake < nCount;
    return true;
  }
  pOut->Preallocate(nCount);
  for (int i = 0; i < nCount; ++i) {
    char c = 0;
    if (!ReadChar(&c, pbEnd, eErr, sErr)) return false;
    if (*pbEnd) return true;
    pOut->AppendChar(c);
  }
  return true;
}

bool VelHttpInBody::GetLine(CVelStringA* pLine, int nExpectLineLen, bool* pbEnd, VelTErr& eErr, CVelString& sErr) {
  if (!IsInMemory()) return TsReadLineFromLocalFile(m_file, m_readBuf, *pLine, nExpectLineLen, pbEnd, eErr, sErr);
  pLine->Empty();
  *pbEnd = false;
  const int nMax = kTsMaxLineLength;
  bool bCut = false;
  while (m_nPos < m_sInBodyA.GetLength()) {
    char c = m_sInBodyA[m_nPos++];
    if (c == '\r') continue;
    if (c == '\n') return true;
    if (pLine->GetLength() >= nMax) {
      if (!bCut) VelTrace(u"line too long: more than 1M chars\n");
      bCut = true;
      continue;
    }
    pLine->AppendChar(c);
  }
  *pbEnd = true;
  pLine->Empty();
  return true;
}

bool VelHttpInBody::SkipBody(vSocket& sock, VelTErr& eErr, CVelString& sErr) {
  if (m_n64Len == 0 || m_bComplete) return true;
  m_bComplete = true;
  // A body of a marker length belongs to a failed exchange, whose socket is closed.
  if (m_n64Len == kVelHttpLenUnknown || m_n64Len == kVelHttpLenChunked) {
    sock.Close(true);
    return true;
  }
  int64_t nLeft = m_n64Len;
  while (nLeft > 0) {
    int64_t nPiece = nLeft < 131072 ? nLeft : 131072;
    if (!vHttpReceiveBody(sock, true, nPiece, &m_sInBodyA, eErr, sErr)) return false;
    m_sInBodyA.Empty();
    nLeft -= nPiece;
  }
  return true;
}

void VelHttpInBody::Reset(bool bDeleteTempFile) {
  VelTErr eErr;
  CVelString sErr;
  if (m_file.IsValid()) m_file.Close(eErr, sErr);
  if (bDeleteTempFile && m_bTempFile && !m_sPath.IsEmpty()) TsDeleteFileDontCare(m_sPath);
  if (m_bTempFile) m_sPath.Empty();
  m_bTempFile = false;
  m_n64Len = 0;
  m_sInBodyA.Empty();
  m_bComplete = false;
  m_nPos = 0;
  m_nFileRead = 0;
}

void VelHttpInBody::SetFromText(const CVelStringA& s) {
  Reset(true);
  m_sPath.Empty();
  m_sInBodyA = s;
  m_n64Len = s.GetLength();
  m_bComplete = true;
}

CVelStringA VelHttpInBody::Describe() const {
  CVelStringA s;
  if (m_n64Len == 0) return "[empty]";
  if (m_bComplete) {
    if (m_sInBodyA.GetLength() == m_n64Len)
      s.Format("complete-in-memory[%lld]", static_cast<long long>(m_n64Len));
    else if (!m_sPath.IsEmpty())
      s.Format("complete-in-file[%lld-%S]", static_cast<long long>(m_n64Len), m_sPath.GetString());
    else
      s.Format("? len=%s", VelHttpLengthText(m_n64Len).GetString());
  } else {
    s.Format("not-complete len=%s", VelHttpLengthText(m_n64Len).GetString());
  }
  return s;
}

// --- transaction -----------------------------------------------------------------------------

void VelHttpTxn::ClearResponse() {
  m_nStatus = 0;
  m_sReasonA.Empty();
  m_headers.RemoveAll();
  // A temporary file of an earlier answer is this record's alone: nobody else deletes it.
  m_RecvBody.Reset(true);
}

void VelHttpTxn::Reset() {
  m_sReqHeadersA.Empty();
  m_sSendBodyA.Empty();
  m_pSendFile = nullptr;
  m_n64SendBodyLen = 0;
  m_sSendPrefixA.Empty();
  m_sSendSuffixA.Empty();
  m_bAllowExpect100 = false;
  m_bNoRetry = false;
  m_nSecsTotal = m_nSecsSinceProgress = 0;
  m_nStatus = 0;
  m_sReasonA.Empty();
  m_headers.RemoveAll();
  m_bAllowBodyInFile = false;
  m_n64RecvMax = -1;
  m_RecvBody.Reset(true);
  m_RecvBody.m_sPath.Empty();
  m_sSessionA.Empty();
  m_nSeqNo = 0;
}

CVelStringA VelHttpTxn::GetRespHeader(const char* szLowerName) const {
  CVelStringA s;
  m_headers.Lookup(CVelStringA(szLowerName), s);
  return s;
}

// --- composing and parsing ---------------------------------------------------------------------

void VelHttpAddHeaderStr(CVelStringA& sHeaders, const char* szName, const CVelStringA& sValue) {
  if (!szName || !*szName || sValue.IsEmpty()) {
    VelTraceA("VelHttpAddHeaderStr: skip empty header %S\n", szName ? szName : "");
    return;
  }
  sHeaders.AppendFormat("%s: %s\r\n", szName, sValue.GetString());
}

namespace {
template <typename T>
bool ParseNumber(const CVelStringA& s, T* pn, T nMax, VelTErr& eErr, CVelString& sErr) {
  T v = 0;
  int i = 0;
  bool bOk = true;
  for (; i < s.GetLength() && s[i] >= '0' && s[i] <= '9'; ++i) {
    T d = static_cast<T>(s[i] - '0');
    if (v > (nMax - d) / 10) {
      bOk = false;
      break;
    }
    v = v * 10 + d;
  }
  if (bOk && i < s.GetLength() && s[i] != ' ') bOk = false;
  if (!bOk) return Fail(eErr, sErr, VelTErr_General, CVelString(u"bad number: ") + Widen(s));
  *pn = v;
  return true;
}
}  // namespace

bool VelHttpParseInt(const CVelStringA& s, int* pn, VelTErr& eErr, CVelString& sErr) {
  return ParseNumber<int>(s, pn, INT32_MAX, eErr, sErr);
}
bool VelHttpParseInt64(const CVelStringA& s, int64_t* pn, VelTErr& eErr, CVelString& sErr) {
  return ParseNumber<int64_t>(s, pn, INT64_MAX, eErr, sErr);
}
bool VelHttpParseUInt64(const CVelStringA& s, uint64_t* pn, VelTErr& eErr, CVelString& sErr) {
  return ParseNumber<uint64_t>(s, pn, UINT64_MAX, eErr, sErr);
}

void VelStrToUInt64A(uint64_t* pn, const CVelStringA& s) {
  uint64_t v = 0;
  for (int i = 0; i < s.GetLength() && s[i] >= '0' && s[i] <= '9'; ++i) {
    uint64_t d = static_cast<uint64_t>(s[i] - '0');
    v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
  }
  *pn = v;
}

void VelHttpGetToken(CVelStringA* pToken, const CVelStringA& s, bool bEqualsIsToken, int* pnPos, bool* pbEnd) {
  int n = s.GetLength();
  int i = *pnPos;
  pToken->Empty();
  *pbEnd = false;
  while (i < n && IsBlank(s[i])) ++i;
  if (i >= n) {
    *pbEnd = true;
    *pnPos = n;
    return;
  }
  char c = s[i];
  if (c == ',' || c == ';' || (bEqualsIsToken && c == '=')) {
    *pToken = CVelStringA(&c, 1);
    *pnPos = i + 1;
    return;
  }
  if (c == '"') {
    int iEnd = s.Find('"', i + 1);
    if (iEnd < 0) {
      *pToken = s.Mid(i + 1);
      *pnPos = n;
    } else {
      *pToken = s.Mid(i + 1, iEnd - i - 1);
      *pnPos = iEnd + 1;
    }
    return;
  }
  int iStart = i;
  while (i < n) {
    c = s[i];
    if (c == ',' || c == ';' || IsBlank(c) || c == '"' || (bEqualsIsToken && c == '=')) break;
    ++i;
  }
  *pToken = s.Mid(iStart, i - iStart);
  *pnPos = i;
}

}  // namespace ts
