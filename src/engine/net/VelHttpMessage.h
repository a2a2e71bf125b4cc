#pragma once

// The message layer of the engine's HTTP/1.1 client: reading a response head and its
// body from a vSocket, the body holder (memory or a local file), the transaction record
// every exchange fills, connection parameters, and small parsers for header values.
//
// Everything read here is hostile input: a head may hold at most kVelHttpMaxHeaderLines
// lines of at most 8190 bytes each and must arrive whole within the socket's time-out;
// chunk sizes that do not fit 63 bits are errors; chunked and read-till-close bodies
// held in memory stop at kVelHttpMaxMemBody (the exchange engine spills them to a file
// instead), bodies of a known length at kVelHttpMaxKnownBody.

#include <cstdint>

#include "engine/base/CVelByteBuffer.h"
#include "engine/base/CVelMap.h"
#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/base/VelIpV4.h"
#include "engine/base/VelTErr.h"
#include "engine/io/CVelHandle.h"

namespace ts {

class vSocket;
class TsFileToRead;
class VelSocketProxyHttp;

constexpr int64_t kVelHttpLenUnknown = INT64_MAX;
constexpr int64_t kVelHttpLenChunked = INT64_MAX - 1;
constexpr int kVelHttpMaxLine = 8190;
constexpr int kVelHttpMaxHeaderLines = 256;
constexpr int64_t kVelHttpMaxKnownBody = 134217728;  // 128 MiB, known length in memory
constexpr int64_t kVelHttpMaxMemBody = 33554432;     // 32 MiB, other bodies in memory
constexpr int64_t kVelHttpFileBodyFrom = 33554432;   // known lengths from here go to a file

CVelStringA VelHttpLengthText(int64_t nLen);

// Response headers by lower-case name. A repeated name is joined with "; ", except
// set-cookie, whose lines stay apart joined by "\n" (a byte no header value holds).
using VelHttpHeaderMap = CVelMap<CVelStringA, CVelStringA>;
void vHttpAddRespHeader(const CVelStringA& sName, const CVelStringA& sValue, VelHttpHeaderMap& headers);

// A message body in memory (m_sPath empty) or in a local file.
class VelHttpInBody {
 public:
  VelHttpInBody() : m_readBuf(8192) {}
  ~VelHttpInBody() { Reset(true); }
  VelHttpInBody(const VelHttpInBody&) = delete;
  VelHttpInBody& operator=(const VelHttpInBody&) = delete;

  bool Open(VelTErr& eErr, CVelString& sErr);
  bool ReadChar(char* pc, bool* pbEnd, VelTErr& eErr, CVelString& sErr);
  // Up to nCount bytes; at the end of the body fewer (never bytes past it), *pbEnd set.
  bool ReadBlock(CVelStringA* pOut, int nCount, bool* pbEnd, VelTErr& eErr, CVelString& sErr);
  // A line without CR and LF; bytes after the last LF are not a line.
  bool GetLine(CVelStringA* pLine, int nExpectLineLen, bool* pbEnd, VelTErr& eErr, CVelString& sErr);
  // Reads and drops a body that nobody consumed (from the socket it came on).
  bool SkipBody(vSocket& sock, VelTErr& eErr, CVelString& sErr);
  void Reset(bool bDeleteTempFile);
  void SetFromText(const CVelStringA& s);
  CVelStringA Describe() const;
  bool IsInMemory() const { return m_sPath.IsEmpty(); }

  int64_t m_n64Len = 0;
  CVelStringA m_sInBodyA;
  CVelString m_sPath;
  bool m_bComplete = false;
  bool m_bTempFile = false;
  int m_nPos = 0;
  CVelHandle m_file;
  CVelByteBuffer m_readBuf;
  int64_t m_nFileRead = 0;  // bytes handed out of the file
};

class VelHttpTxn {
 public:
  VelHttpTxn() { Reset(); }
  VelHttpTxn(const VelHttpTxn&) = delete;
  VelHttpTxn& operator=(const VelHttpTxn&) = delete;

  void Reset();
  void ClearResponse();
  // One exchange on a connection that stays open for the next one (VelSocketProxyHttp),
  // then the session ("x-vel-session", "x-vel-seqno") and error ("reason", "x-vel-err")
  // headers into this record. A body that went to a temporary file is an error unless
  // m_bAllowBodyInFile is set.
  bool SendReceiveTxn(VelSocketProxyHttp& sock, const CVelStringA& sMethodA, const CVelStringA& sUriA, VelTErr& eErr,
                      CVelString& sErr);
  CVelStringA GetRespHeader(const char* szLowerName) const;

  CVelStringA m_sReqHeadersA;
  CVelStringA m_sSendBodyA;
  TsFileToRead* m_pSendFile = nullptr;  // not owned
  int64_t m_n64SendBodyLen = 0;
  CVelStringA m_sSendPrefixA;
  CVelStringA m_sSendSuffixA;
  bool m_bAllowExpect100 = false;
  bool m_bNoRetry = false;
  int m_nSecsTotal = 0;
  int m_nSecsSinceProgress = 0;
  int m_nStatus = 0;
  CVelStringA m_sReasonA;
  CVelStringA m_sServerA;
  VelIpV4 m_peerVersion;
  VelHttpHeaderMap m_headers;
  VelHttpInBody m_RecvBody;
  bool m_bAllowBodyInFile = false;
  // The most bytes a 2xx body may bring (-1: no bound): a body announced or found longer
  // is an error before it can fill the disk.
  int64_t m_n64RecvMax = -1;
  CVelStringA m_sSessionA;
  int m_nSeqNo = 0;
};

struct VelHttpConnParams {
  CVelString m_sUrl;
  CVelString m_sUserID;
  CVelString m_sPassword;
  bool m_bSendCookies = false;
  bool m_bSaveCookies = false;
  bool m_bWinInet = false;  // asks for a platform HTTP stack: refused on this system
  bool m_bUseProxy = true;
  bool m_bHttpProxy = true;
  int m_nConnectTimeout = 0;
  int m_nSocketTimeout = 90;
  bool m_bParsed = false;
  CVelStringA m_sHostNameA;
  int m_nHostPort = 0;
  bool m_bSSL = false;
  CVelString m_sClientCertPath;
  // A Basic challenge over a connection without TLS is refused instead of answered.
  bool m_bRefuseBasicInClear = false;
};

// --- receiving ---------------------------------------------------------------------------
bool vHttpRecvHeader(vSocket& sock, int64_t* pnLen, VelHttpHeaderMap& headers, CVelStringA* pFirstLine,
                     bool* pbMustClose, VelTErr& eErr, CVelString& sErr);
bool vHttpRecvResponse(vSocket& sock, int64_t* pnLen, VelHttpHeaderMap& headers, int* pnStatus, CVelStringA* pReason,
                       bool* pbMustClose, VelTErr& eErr, CVelString& sErr);
// Into memory; see the limits above. On failure the socket is closed.
bool vHttpReceiveBody(vSocket& sock, bool bReadTillClose, int64_t nLen, CVelStringA* pBody, VelTErr& eErr,
                      CVelString& sErr);
// One chunk; an empty chunk is the last one (its trailer lines are read and dropped).
bool vHttpReceiveChunk(vSocket& sock, CVelStringA* pChunk, VelTErr& eErr, CVelString& sErr);
// Hex digits, then the end, a blank, a tab or ";" with extensions (ignored).
bool TsGetChunkLength(const CVelStringA& sLine, int64_t* pnLen, VelTErr& eErr, CVelString& sErr);
bool vHttpGetChunkByLength(vSocket& sock, int64_t nLen, CVelStringA* pOut, VelTErr& eErr, CVelString& sErr);

// Where received body bytes go: memory (bounded; past the bound a temporary file when
// spilling is allowed, else an error) or a local file.
class VelHttpBodyWriter {
 public:
  // Memory up to nMemLimit bytes; past it a temporary file (owned by body) when bSpill.
  VelHttpBodyWriter(VelHttpInBody& body, int64_t nMemLimit, bool bSpill);
  ~VelHttpBodyWriter();
  VelHttpBodyWriter(const VelHttpBodyWriter&) = delete;
  VelHttpBodyWriter& operator=(const VelHttpBodyWriter&) = delete;

  // Into the file at sPath (created or truncated); a path ending "._tstmp" is hidden.
  bool OpenFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
  bool Write(const char* p, int n, VelTErr& eErr, CVelString& sErr);
  bool Finish(VelTErr& eErr, CVelString& sErr);
  int64_t Written() const { return m_nWritten; }
  bool InFile() const { return m_file.IsValid(); }

  // The most bytes the body may bring (-1: no bound); one more is an error.
  int64_t m_nMaxTotal = -1;
  // Progress of file writes (ProgressCombo, download direction) once per buffer.
  ICopyProgress* m_pProgress = nullptr;
  int64_t* m_ptLastProgress = nullptr;

 private:
  bool FlushBuf(VelTErr& eErr, CVelString& sErr);
  bool SpillToFile(VelTErr& eErr, CVelString& sErr);

  VelHttpInBody& m_body;
  int64_t m_nMemLimit;
  bool m_bSpill;
  CVelHandle m_file;
  CVelByteBuffer m_buf;
  int64_t m_nWritten = 0;
};

// Receives a body of nLen (a length or a marker) into the writer. bEarlyEnd tells a
// close before the end of a known length or inside a chunked body from other failures.
bool VelHttpReceiveBodyInto(vSocket& sock, int64_t nLen, bool bReadTillClose, VelHttpBodyWriter& writer,
                            bool* pbEarlyEnd, VelTErr& eErr, CVelString& sErr);

// --- composing and parsing ---------------------------------------------------------------
void VelHttpAddHeaderStr(CVelStringA& sHeaders, const char* szName, const CVelStringA& sValue);
bool VelHttpParseInt(const CVelStringA& s, int* pn, VelTErr& eErr, CVelString& sErr);
bool VelHttpParseInt64(const CVelStringA& s, int64_t* pn, VelTErr& eErr, CVelString& sErr);
bool VelHttpParseUInt64(const CVelStringA& s, uint64_t* pn, VelTErr& eErr, CVelString& sErr);
// The leading decimal digits (0 when none); saturates instead of wrapping.
void VelStrToUInt64A(uint64_t* pn, const CVelStringA& s);
// The next token of a header value: blanks skipped; "," ";" (and "=" when bEqualsIsToken)
// are tokens of their own; a quoted string without its quotes.
void VelHttpGetToken(CVelStringA* pToken, const CVelStringA& s, bool bEqualsIsToken, int* pnPos, bool* pbEnd);

}  // namespace ts
