/*
 * Presents an S3 object store as a file system, mapping folder paths to a bucket and a key and
 * signing each request with HMAC-SHA1. ConnectFS comes first: it fills in the root, the base host
 * and the keys that the other calls rely on. Requests go through S3Request, which signs, changes
 * host, retries and reads error documents; S3RequestXml adds a check for an error inside a
 * successful answer. Uploads, copies and listings leave records of paths, sizes, digests and tags,
 * and later calls use these to prove that a name holds the bytes sent.
 */
#include "engine/fs/S3FileSys.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/S3XmlParser.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsLocalFile.h"
#include "engine/io/TsPath.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/CVelUrl.h"
#include "engine/net/VelSocketProxyHttp.h"

namespace ts {

namespace {

// Guards the two strings below, which the whole process shares. The getters build their return
// value while the lock is still held, so a reader does not see a string half replaced.
std::mutex g_endpointMutex;
CVelStringA g_sS3HostA;
CVelStringA g_sS3DomainA;

// Error kinds set by this class itself: the first for an empty key ID or secret, the second for an
// answer from the store that cannot be used.
constexpr int kS3ErrKindAuth = 2;
constexpr int kS3ErrKindServer = 7;

CVelStringA Narrow(const CVelString& s) {
  CVelStringA out;
  RfUnicodeToNarrow(out, s);
  return out;
}

// An empty ending matches every string, so with no domain set ConnectFS treats any host as
// canonic.
bool EndsWithNoCase(const CVelStringA& s, const CVelStringA& sEnd) {
  return s.GetLength() >= sEnd.GetLength() && s.Right(sEnd.GetLength()).EqualsNoCase(sEnd);
}

bool IsSlash(char16_t c) { return c == u'/' || c == u'\\'; }

// The key escaped for a URI that carries a query (browser mode leaves it as it is).
CVelString EscapedKey(const CVelString& sKey) {
  CVelStringA s;
  VelEncodeAndEscapePath(s, sKey);
  return CVelString(s.GetString());
}

bool ParseUInt64(const CVelStringA& s, int64_t& n) {
  CVelString sErr;
  return !s.IsEmpty() && VelParseInt64A(s.GetString(), &n, sErr);
}

// The announced length of a response (a HEAD's body is not read).
// 32 hex digits into 16 bytes; false at any other character.
bool Md5OfHex(const CVelStringA& sHex, uint8_t digest[16]) {
  // Maps 'c' to 'c' - 'a' + 10 = 12. Valid digits give 0 to 15, so -1 cannot be mistaken for one.
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Reads characters 0 to 31 without looking at the length, so the caller must have checked for 32
  // first, as Md5OfETag does. "d4" gives 13 * 16 + 4 = 212. A bad character leaves the digest
  // partly filled, so it may be used only after true.
  for (int i = 0; i < 16; ++i) {
    const int hi = nibble(sHex[2 * i]), lo = nibble(sHex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    digest[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

// An entity tag without what a header or an XML answer (once read by the XML parser)
// writes around it: quotes, white space, a weak mark. Compared without case: a store that
// writes one tag two ways must not fail every upload.
CVelStringA BareETag(CVelStringA sTag) {
  // Two trims are needed because the weak mark stands outside the quotes: W/"abc" first loses its
  // last quote, then the mark, and only then is the opening quote at the front to be trimmed,
  // leaving abc.
  sTag.Trim(" \t\r\n\"");
  if (sTag.GetLength() >= 2 && (sTag[0] == 'W' || sTag[0] == 'w') && sTag[1] == '/') sTag = sTag.Mid(2);
  return sTag.Trim(" \t\r\n\"");
}

// An object sent in one piece has the MD5 of its bytes for its ETag; one sent in parts
// has a digest of its parts' digests, with "-" and their count, which tells nothing here.
bool Md5OfETag(const CVelStringA& sTagA, uint8_t digest[16]) {
  const CVelStringA sTag = BareETag(sTagA);
  // The length test both protects Md5OfHex from reading past the end and turns away the tags of
  // objects sent in parts: 32 digits and "-2" make 34 characters.
  return sTag.GetLength() == 32 && Md5OfHex(sTag, digest);
}
bool Md5OfETag(const VelHttpTxn& txn, uint8_t digest[16]) { return Md5OfETag(txn.GetRespHeader("etag"), digest); }

// The tag an XML answer (a commit's, a copy's, a part copy's) names, bare; empty where it
// names none or cannot be read.
CVelStringA AnswerETag(const VelHttpTxn& txn, ICopyProgress* pProgress) {
  if (!txn.m_RecvBody.IsInMemory()) return CVelStringA();
  // The same parser reads listings and single answers. The list and the empty strings are there
  // for its signature; what counts here is the tag it leaves in m_sETag.
  CS3XmlParser parser(pProgress);
  CVelList<TsFileInfo> none;
  CVelString sErr;
  if (!parser.ParseListing(txn.m_RecvBody.m_sInBodyA, none, CVelString(), CVelString(), CVelString(), sErr))
    return CVelStringA();
  return BareETag(parser.m_sETag);
}

// The tag a store derives for an object sent in parts from its parts' tags: the digest of
// their digests, "-" and their count. Empty where a part's tag is no digest of its bytes.
CVelStringA TagOfParts(const CVelList<CVelStringA>& etags) {
  // Collects the 16 raw bytes of each part's digest, not their hex text, in list order, which must
  // be the order of the parts. Three parts give 48 bytes to digest and a tag that ends in "-3".
  std::string digests;
  int nParts = 0;
  for (VelPosition pos = etags.GetHeadPosition(); pos;) {
    uint8_t digest[16];
    if (!Md5OfETag(etags.GetNext(pos), digest)) return CVelStringA();
    digests.append(reinterpret_cast<const char*>(digest), sizeof digest);
    ++nParts;
  }
  CVelStringA sTagA = VelMd5HexA(digests.data(), digests.size());
  sTagA.AppendFormat("-%d", nParts);
  return sTagA;
}

// Builds the key of m_listed: bucket b and object /d/f give "b", a line feed and "/d/f".
// ListObjects and GetListedFileCrc must both build it here, or a look-up would miss what was
// stored.
std::u16string ListedKey(const CVelString& sBucket, const CVelString& sKey) {
  const CVelString s = sBucket + u"\n" + sKey;
  return std::u16string(s.GetString(), size_t(s.GetLength()));
}

// Prefers the header, since a HEAD tells the length there and brings no body. Otherwise the
// received length counts, with the marks for unknown and chunked turned into 0; a result of 0 can
// therefore mean an empty object or an untold length.
int64_t ResponseLength(const VelHttpTxn& txn) {
  int64_t n = 0;
  if (ParseUInt64(txn.GetRespHeader("content-length"), n)) return n;
  const int64_t nLen = txn.m_RecvBody.m_n64Len;
  return nLen == kVelHttpLenUnknown || nLen == kVelHttpLenChunked || nLen < 0 ? 0 : nLen;
}

// The engine's state folder in every synchronised folder.
constexpr const char16_t* kStateFolderName = u"_tsdata_";

// A listed name comes from the server: it must name one item inside the listed folder,
// never a path into another folder or the engine's own state.
bool CheckListedName(const TsFileInfo& fi, CVelString& sWhy) {
  // Only the verdict matters here; the joined path is dropped.
  CVelString sContained;
  VelTErr eName;
  if (!TsMakeContainedPath(u"/", fi.m_sName, sContained, eName, sWhy)) return false;
  // A name such as a/b stays below the listed folder yet names an item of a deeper one, so both
  // kinds of slash are refused separately.
  if (fi.m_sName.Find(u'/') >= 0 || fi.m_sName.Find(u'\\') >= 0) {
    sWhy = u"it names a path in another folder: " + RfEscapeForDisplay(fi.m_sName);
    return false;
  }
  // A folder of this name passes, since that is what the engine keeps there; a file of that name
  // is refused, in upper or lower case alike.
  if (fi.m_sName.EqualsNoCase(kStateFolderName) && !fi.IsFolder()) {
    sWhy = u"a file in place of the engine's state folder: " + RfEscapeForDisplay(fi.m_sName);
    return false;
  }
  return true;
}

}  // namespace

// Reaches later connects only: a file system already connected goes on using the host it keeps in
// m_sBaseHostA.
void TsSetS3Endpoint(const CVelStringA& sHostA, const CVelStringA& sDomainA) {
  std::lock_guard<std::mutex> lock(g_endpointMutex);
  g_sS3HostA = sHostA;
  g_sS3DomainA = sDomainA;
}

CVelStringA TsGetS3EndpointHost() {
  std::lock_guard<std::mutex> lock(g_endpointMutex);
  return g_sS3HostA;
}

CVelStringA TsGetS3EndpointDomain() {
  std::lock_guard<std::mutex> lock(g_endpointMutex);
  return g_sS3DomainA;
}

// The day and month names come from fixed English tables, so the process's locale cannot change a
// text that is both sent and signed. 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
CVelStringA S3DateText(int64_t tUnix) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(tUnix);
  struct tm parts = {};
  // gmtime_r fills this call's own struct, where gmtime would use one shared between threads.
  gmtime_r(&t, &parts);
  CVelStringA s;
  s.Format("%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[parts.tm_wday], parts.tm_mday, kMonths[parts.tm_mon],
           parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return s;
}

// Numbers the parts from 1 in list order, so the tags must have been added in the order the parts
// were sent. Tags go in as they stand, with the quotes that UploadFile takes over from the header
// and CopyObjectOnServer puts on itself.
CVelStringA S3CommitDocument(const CVelList<CVelStringA>& etags) {
  CVelStringA s = "<CompleteMultipartUpload>";
  int n = 0;
  for (VelPosition pos = etags.GetHeadPosition(); pos;)
    s.AppendFormat("<Part>\t<PartNumber>%d</PartNumber>\t<ETag>%s</ETag></Part>", ++n, etags.GetNext(pos).GetString());
  s += "</CompleteMultipartUpload>";
  return s;
}

S3FileSysVelSock::S3FileSysVelSock() { Init(); }

S3FileSysVelSock::~S3FileSysVelSock() { Init(); }

std::unique_ptr<TsFileSys> S3FileSysVelSock::NewInstance() { return std::make_unique<S3FileSysVelSock>(); }

// Answers for the listed properties and says false to the rest, without asking the base class.
bool S3FileSysVelSock::GetBool(int nProp) {
  switch (nProp) {
    case 28:
    case 31:
    case 100:
    case 107:
    case 109:
    case 110:
    case 111:
    case 112:
    case 113:
    case 116:
    case 117:
    case 118:
    case 119:
    case 122:
    case 124:
    case 130:
    case 135:
    case 136:
    case kTsPropStoreDigest: return true;
    default: return false;
  }
}

// A property not named here gives an empty text, not an error.
CVelString S3FileSysVelSock::GetText(int nProp) {
  switch (nProp) {
    case kTsTextDisplayName: return u"Amazon S3";
    case kTsTextUrlPrefix: return u"s3://";
    case kTsTextBadNameChars: return u"*<>:|\\/";
    case kTsTextStatus: return IsConnected() ? u"Amazon S3" : u"Disconnected";
    case 133: return u"AWS Access Key ID";
    case 134: return u"AWS Secret Access Key";
    default: return CVelString();
  }
}

// Runs from the constructor and the destructor and at the start of ConnectFS, so a second connect
// does not inherit the host or the addressing mode of the first.
void S3FileSysVelSock::Init() {
  m_sBaseHostA.Empty();
  m_bHostBasedAddr = false;
  TsInetFileSys::Init();
}

// Offers one entry, the configured endpoint, without any request, so it cannot fail. The name is
// empty while no endpoint has been set.
bool S3FileSysVelSock::ListServers(const TsConnectInfo&, CVelList<TsServerInfo>& servers, ICopyProgress*, CVelString&) {
  TsServerInfo info;
  info.m_sServerName = CVelString(TsGetS3EndpointHost().GetString());
  servers.AddTail(info);
  return true;
}

// Joins the root and the path, then cuts off the first component as the bucket. Root "/bkt/base/"
// with "/a\b/" becomes "/bkt/base/a/b", so the bucket is "bkt" and the folder path "/base/a/b".
// The folder path starts with a slash and has none at its end; it is empty for the bucket itself.
bool S3FileSysVelSock::GetS3Path(const CVelString& sPath, CVelString& sBucket, CVelString& sFolderPath,
                                 CVelString& sErr, bool bAllowNoBucket) {
  sBucket.Empty();
  sFolderPath.Empty();
  if (!sPath.IsEmpty() && !IsSlash(sPath[0])) {
    sErr = u"relative paths deprecated: " + sPath;
    return false;
  }
  CVelString sFull = m_sRootDir;
  // Without this trim, a root that ends in a slash would give a double slash where the path is
  // joined to it.
  sFull.TrimRight(u"/\\");
  sFull += sPath;
  sFull.TrimRight(u"/\\");
  sFull.Replace(u'\\', u'/');
  VelTErr eComponents;
  // Checked after joining and after the backslashes are turned, so the check sees the same
  // components that go to the server.
  if (!TsCheckPathComponents(sFull, eComponents, sErr)) return false;
  // The server's top level, above all buckets: both results stay empty. Callers that cannot work
  // without a bucket pass false and get the error below.
  if (sFull.IsEmpty() && bAllowNoBucket) return true;
  if (sFull.GetLength() <= 1 || sFull[0] != u'/') {
    sErr = u"S3 path must contain bucket name: " + sFull;
    return false;
  }
  int iSlash = sFull.Find(u'/', 1);
  if (iSlash < 0) {
    sBucket = sFull.Mid(1);
  } else {
    // For "/bkt/a" the slash is found at 4, so 3 characters are taken; the rest keeps its leading
    // slash.
    sBucket = sFull.Mid(1, iSlash - 1);
    sFolderPath = sFull.Mid(iSlash);
  }
  // In host-based addressing the bucket is part of the host name, where case does not count.
  // CheckNewPath has to switch this off to see the case the user wrote.
  if (m_bHostBasedAddr) sBucket.MakeLower();
  return true;
}

bool S3FileSysVelSock::ConnectSocket(VelTErr& eErr, CVelString& sErr) {
  // The secret signs requests; the client's own authentication never gets it.
  VelHttpConnParams params = m_params;
  params.m_sUserID.Empty();
  params.m_sPassword.Empty();
  // The URL is emptied too, as it can carry the password; ConnectFS masks it for the same reason
  // when tracing.
  params.m_sUrl.Empty();
  params.m_bSendCookies = false;
  return m_sock.Connect(params, m_pProgress, eErr, sErr);
}

// Works in a fixed order: read the URL, settle the host, check the keys, open the socket, then
// send one signed request to learn whether the store accepts them. The object counts as connected
// only after that answer.
bool S3FileSysVelSock::ConnectFS(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"S3FileSysVelSock::ConnectFS: sUrl=%s\n", TsMaskUrlPassword(conn.m_sUrl).GetString());
  // Must stay ahead of the assignments below, since Init clears the addressing mode and the base
  // host.
  Init();
  m_conn = conn;
  SetProgress(pProgress);
  m_bHostBasedAddr = conn.m_bHostBasedAddr;
  CVelString sRoot;
  if (!TsExtractUseridPasswordFromUrl(this, conn, "s3", 80, "s3s", 443, false, sRoot, sErr)) {
    eErr = VelTErr_General;
    return false;
  }
  m_sRootDir = sRoot;
  CVelString sBucket, sProbe;
  // Maps a made-up child to find the bucket in the root. Root "/bkt" gives bucket bkt and probe
  // "/x"; with no root, x itself becomes the bucket and the probe is empty, which the request
  // below turns into "/".
  if (!GetS3Path(u"/x", sBucket, sProbe, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  // Kept without the bucket, because S3Request puts the bucket of each request in front of it.
  m_sBaseHostA = m_params.m_sHostNameA;
  const CVelStringA sEndpointA = TsGetS3EndpointHost();
  const CVelStringA sDomainA = TsGetS3EndpointDomain();
  auto log = [this](const CVelString& s) {
    VelTrace(u"%s\n", s.GetString());
    if (m_pProgress) m_pProgress->cbFsLog(2, s);
  };
  // Three cases: a host outside the domain is used as given; a host inside it is kept in path
  // addressing, or when it is the endpoint or no endpoint is set; in host-based addressing any
  // other one gives way to the endpoint.
  if (!EndsWithNoCase(m_sBaseHostA, sDomainA)) {
    CVelString s;
    s.Format(u"Non-canonic Amazon S3 host %S, we expect canonic URL in this format: s3://%S/bucket/folder-path",
             m_sBaseHostA.GetString(), sEndpointA.GetString());
    log(s);
    m_sServer = GetHostPort();
  } else if (!m_bHostBasedAddr || sEndpointA.IsEmpty() || m_sBaseHostA.EqualsNoCase(sEndpointA)) {
    m_sServer = GetSchemeName() + CVelString(m_sBaseHostA.GetString());
  } else {
    CVelString s;
    s.Format(u"Non-canonic Amazon S3 host %S is ignored in host-based addressing, effective hostname is %s.%S",
             m_sBaseHostA.GetString(), sBucket.GetString(), sEndpointA.GetString());
    log(s);
    m_sServer = GetSchemeName() + CVelString(m_sBaseHostA.GetString());
    m_sBaseHostA = sEndpointA;
    m_params.m_sHostNameA = sEndpointA;
  }
  // Bucket b and base host h give the host b.h. S3Request builds the name the same way, so the
  // first request finds the socket already on its host and does not reconnect.
  if (m_bHostBasedAddr && !sBucket.IsEmpty()) {
    CVelStringA sHost = RfUnicodeToUtf8(sBucket);
    sHost += '.';
    sHost += m_params.m_sHostNameA;
    m_params.m_sHostNameA = sHost;
  } else {
    m_params.m_sHostNameA = m_sBaseHostA;
  }
  VelTrace(u"S3FileSysVelSock::ConnectFS: host-based=%d base-host=%S\n", m_bHostBasedAddr ? 1 : 0,
           m_sBaseHostA.GetString());
  // Both keys are checked before a socket is opened, so a missing one is reported as such and not
  // as a rejection by the store.
  if (m_params.m_sUserID.IsEmpty()) {
    eErr = kS3ErrKindAuth;
    sErr = u"Empty Access Key ID (UserID)";
    return false;
  }
  if (m_params.m_sPassword.IsEmpty()) {
    eErr = kS3ErrKindAuth;
    sErr = u"Empty Secret Access Key (Password)";
    return false;
  }
  if (!ConnectSocket(eErr, sErr)) return false;
  m_sHomeFolder.Empty();
  VelHttpTxn txn;
  bool bOk = S3Request(txn, "GET", sBucket, sProbe.IsEmpty() ? CVelString(u"/") : sProbe, false, CVelStringA(),
                       CVelStringA(), eErr, sErr);
  if (!bOk && txn.m_nStatus == 403) {
    sErr = u"S3 rejects your Access Key ID (UserID) or Secret Access Key (Password): " + sErr;
    return false;
  }
  // 404 counts as success: the name asked for is made up, and the answer shows that the store was
  // reached and did not reject the signature.
  if (!bOk && txn.m_nStatus != 404) return false;
  // S3Request waits and tries again after a connection error only when this is set, so while it is
  // unset a failed probe is reported at once.
  m_bWasConnected = true;
  m_bConnected = true;
  VelTrace(u"S3FileSysVelSock::ConnectFS: connected server=%s home=%s info=%s\n", m_sServer.GetString(),
           m_sHomeFolder.GetString(), m_sServerInfo.GetString());
  return true;
}

// Builds the text to sign from the verb, an empty line where a Content-MD5 would stand, the
// content type, the date, the extra headers and the resource. The store builds the same text from
// what it receives, so S3Request must send exactly the strings it passes here. The result is a
// whole header line without its line end.
bool S3FileSysVelSock::MakeAuthHeader(const CVelStringA& sVerbA, const CVelString& sBucket, const CVelString& sResource,
                                      const CVelStringA& sContentTypeA, const CVelStringA& sDateA,
                                      const CVelStringA& sAmzA, CVelStringA& sAuthLineA, CVelString&) {
  CVelStringA sToSign = sVerbA;
  sToSign += "\n\n";
  sToSign += sContentTypeA;
  sToSign += '\n';
  sToSign += sDateA;
  sToSign += '\n';
  // Each "name: value" line as "name:value": the spaces around the value go, those
  // inside it stay.
  for (int i = 0; i < sAmzA.GetLength();) {
    int iEnd = sAmzA.Find("\r\n", i);
    if (iEnd < 0) iEnd = sAmzA.GetLength();
    CVelStringA sLine = sAmzA.Mid(i, iEnd - i);
    i = iEnd + 2;
    if (sLine.IsEmpty()) continue;
    // Cut at the first colon, so later colons stay part of the value.
    int iColon = sLine.Find(':');
    CVelStringA sName = iColon < 0 ? sLine : sLine.Left(iColon);
    CVelStringA sValue = iColon < 0 ? CVelStringA() : sLine.Mid(iColon + 1);
    sName.Trim(' ');
    sName.MakeLower();
    sValue.Trim(' ');
    sToSign += sName;
    sToSign += ':';
    sToSign += sValue;
    sToSign += '\n';
  }
  // With host-based addressing the request's path lacks the bucket, which is in the host name, so
  // it is put back for signing. With path addressing the resource already starts with it.
  CVelString sCanon = m_bHostBasedAddr ? u"/" + sBucket + sResource : sResource;
  int iQuery = sCanon.Find(u'?');
  if (iQuery >= 0) {
    const CVelString sQuery = sCanon.Mid(iQuery + 1);
    // Only the multipart queries belong to the signed resource: "/b/k?uploads" stays whole, while
    // "/b/?delimiter=/&prefix=a/" is signed as "/b/". Another query that the store counts as part
    // of the resource would have to be added here.
    if (!RfStartsWith(sQuery, u"uploads") && !RfStartsWith(sQuery, u"partNumber") && !RfStartsWith(sQuery, u"uploadId"))
      sCanon.Truncate(iQuery);
  }
  // Leaves exactly one slash in front: a request without a bucket in host-based mode would
  // otherwise sign "//".
  sCanon.TrimLeft(u'/');
  sCanon.Insert(0, u'/');
  sToSign += Narrow(sCanon);

  const CVelStringA sKeyA = Narrow(m_params.m_sPassword);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int nDigest = 0;
  // SHA-1 gives 20 bytes, far below the buffer's size, and their Base64 text has 28 characters.
  HMAC(EVP_sha1(), sKeyA.GetString(), sKeyA.GetLength(), reinterpret_cast<const unsigned char*>(sToSign.GetString()),
       static_cast<size_t>(sToSign.GetLength()), digest, &nDigest);
  sAuthLineA.Format("Authorization: AWS %s:%s", Narrow(m_params.m_sUserID).GetString(),
                    VelBase64EncodeBinary(digest, static_cast<int>(nDigest)).GetString());
  return true;
}

// Sends one signed request and returns true only for an answer the HTTP client accepts; after
// false, the caller can still read the status in txn. The lines in sExtraA must each end in CR LF,
// as they are joined to the headers unchanged.
bool S3FileSysVelSock::S3Request(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sBucket,
                                 const CVelString& sURI, bool bEscapeBrowserMode, const CVelStringA& sExtraA,
                                 const CVelStringA& sContentTypeA, VelTErr& eErr, CVelString& sErr) {
  const CVelString sPath = m_bHostBasedAddr || sBucket.IsEmpty() ? sURI : u"/" + sBucket + sURI;
  CVelStringA sUriA;
  // Browser mode is for a URI that carries a query and whose key was escaped beforehand; the other
  // mode escapes a plain key here. Using the wrong one would escape a key twice or turn its query
  // into part of the name.
  VelAtlEscapeUrlA(RfUnicodeToUtf8(sPath), sUriA, bEscapeBrowserMode ? kVelEscapeBrowserMode : kVelEscapePercent);
  if (sUriA.IsEmpty()) sUriA = "/";
  const CVelStringA sDateA = S3DateText(static_cast<int64_t>(std::time(nullptr)));
  CVelStringA sAuthA;
  // Signs the escaped URI, since that is the form sent, and the same date text that goes into the
  // Date header below.
  MakeAuthHeader(sVerbA, sBucket, CVelString(sUriA.GetString()), sContentTypeA, sDateA, sExtraA, sAuthA, sErr);
  // Appended, not assigned: DownloadFile has already put its Range line into these headers.
  txn.m_sReqHeadersA.AppendFormat("Date: %s\r\n", sDateA.GetString());
  if (!sContentTypeA.IsEmpty()) txn.m_sReqHeadersA.AppendFormat("Content-Type: %s\r\n", sContentTypeA.GetString());
  txn.m_sReqHeadersA += sAuthA;
  txn.m_sReqHeadersA += "\r\n";
  txn.m_sReqHeadersA += sExtraA;

  CVelStringA sHostA = m_sBaseHostA;
  if (m_bHostBasedAddr && !sBucket.IsEmpty()) {
    sHostA = RfUnicodeToUtf8(sBucket);
    sHostA += '.';
    sHostA += m_sBaseHostA;
  }
  // There is one socket, on one host at a time. In host-based mode a request for another bucket
  // goes to another host, so the connection is closed and opened again.
  if (!sHostA.EqualsNoCase(m_sock.m_sHostNameA)) {
    VelTrace(u"S3Request: CONNECT NEW HOST: old-host=%S new-host=%S\n", m_sock.m_sHostNameA.GetString(),
             sHostA.GetString());
    m_sock.Disconnect();
    // Must be set before ConnectSocket, which takes the host from a copy of m_params.
    m_params.m_sHostNameA = sHostA;
    if (!ConnectSocket(eErr, sErr)) return false;
  }
  // A failed answer takes the body into memory (to read its error document); a retry
  // writes into the caller's file again.
  const CVelString sBodyPath = txn.m_RecvBody.m_sPath;
  int nAttempts = 0;
  // Each request costs the user on a real store: traced, they can be counted.
  VelTrace(u"S3Request: %S %S\n", sVerbA.GetString(), sUriA.GetString());
  for (;;) {
    txn.m_RecvBody.m_sPath = sBodyPath;
    if (txn.SendReceiveTxn(m_sock, sVerbA, sUriA, eErr, sErr)) return true;
    // Before the first successful connect, such an error skips this branch and is returned by the
    // checks below. Afterwards TsNotifyAndWait decides between another attempt and giving up;
    // giving up also ends the session.
    if (m_bWasConnected && VelIsConnectionError(eErr)) {
      m_sock.Disconnect();
      if (TsNotifyAndWait(m_pProgress, 30, 8, &nAttempts, eErr, sErr)) continue;
      m_bConnected = false;
      // sErr and eErr are the caller's variables; the copies keep the cause of the failure
      // whatever Disconnect does.
      CVelString sKeep = sErr;
      VelTErr eKeep = eErr;
      Disconnect();
      sErr = sKeep;
      eErr = eKeep;
      return false;
    }
    // With no error document in memory, as after a HEAD, the client's own error text is all there
    // is to report.
    if (!txn.m_RecvBody.IsInMemory() || txn.m_RecvBody.m_sInBodyA.IsEmpty()) return false;
    CS3XmlParser parser(m_pProgress);
    CVelList<TsFileInfo> none;
    CVelString sParseErr;
    if (!parser.ParseListing(txn.m_RecvBody.m_sInBodyA, none, CVelString(), CVelString(), CVelString(), sParseErr) ||
        !parser.HasError())
      return false;
    const CVelString sCode = parser.GetErrorCode();
    // The count rises only for these two codes: from 0, the first such answer is tried again and
    // the second is reported. The waits after connection errors are given the same counter.
    if ((sCode == u"RequestTimeout" || sCode == u"InternalError") && ++nAttempts <= 1) {
      VelTrace(u"S3Request: internal error, reconnect\n");
      m_sock.Disconnect();
      continue;
    }
    sErr += u"; S3 says: " + parser.GetErrorMessage();
    if (sCode == u"PermanentRedirect")
      sErr += u"\nHow to Fix: Specify correct S3 host name for this bucket or Turn On Host-Based addressing option.";
    return false;
  }
}

// For requests where the store can answer with a success status and still put an error document in
// the body, as it does for copies and commits. An empty body, or one that cannot be parsed, passes
// as success; only a parsed error fails the call.
bool S3FileSysVelSock::S3RequestXml(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sBucket,
                                    const CVelString& sURI, bool bEscapeBrowserMode, const CVelStringA& sExtraA,
                                    const CVelStringA& sContentTypeA, VelTErr& eErr, CVelString& sErr) {
  if (!S3Request(txn, sVerbA, sBucket, sURI, bEscapeBrowserMode, sExtraA, sContentTypeA, eErr, sErr)) return false;
  if (txn.m_RecvBody.m_n64Len <= 0 || !txn.m_RecvBody.IsInMemory()) return true;
  CS3XmlParser parser(m_pProgress);
  CVelList<TsFileInfo> none;
  CVelString sParseErr;
  if (parser.ParseListing(txn.m_RecvBody.m_sInBodyA, none, CVelString(), CVelString(), CVelString(), sParseErr) &&
      parser.HasError()) {
    eErr = kS3ErrKindServer;
    sErr += u"; Server said: " + parser.GetErrorMessage();
    return false;
  }
  return true;
}

// Split by two flags because the headers are signed in name order: a copy has to put
// x-amz-copy-source and x-amz-metadata-directive between the access policy and the encryption and
// storage class lines.
CVelStringA S3FileSysVelSock::OptionHeaders(bool bAcl, bool bRest) const {
  CVelStringA s;
  if (bAcl && !m_conn.m_sAccessPolicy.IsEmpty())
    s.AppendFormat("x-amz-acl: %s\r\n", Narrow(m_conn.m_sAccessPolicy).GetString());
  if (bRest && m_conn.m_bServerSideEncryption) s += "x-amz-server-side-encryption: AES256\r\n";
  if (bRest && m_conn.m_bReducedRedundancy) s += "x-amz-storage-class: REDUCED_REDUNDANCY\r\n";
  return s;
}

// The top level lists the buckets; below it, one level of one bucket.
bool S3FileSysVelSock::ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) {
  list.RemoveAll();
  CVelString sBucket, sInside;
  if (!GetS3Path(sPath, sBucket, sInside, sErr, true)) {
    eErr = VelTErr_General;
    return false;
  }
  if (!ListObjects(sPath, sBucket, sInside, list, eErr, sErr)) return false;
  // Objects stores answer a prefix nobody uses with an empty list, so the folder's marker object
  // has to tell an empty folder from a missing one. For a bucket's own root the request asks for
  // "/".
  if (list.IsEmpty() && !sBucket.IsEmpty()) {
    // A missing folder is an error, not an empty listing.
    VelHttpTxn head;
    if (!S3Request(head, "HEAD", sBucket, sInside + u"/", false, CVelStringA(), CVelStringA(), eErr, sErr))
      return false;
  }
  // At the top level each entry is a bucket and gets the same bit that GetInfo sets for one.
  if (sBucket.IsEmpty())
    for (VelPosition pos = list.GetHeadPosition(); pos;) list.GetNext(pos).m_dwAb |= 8;
  return true;
}

// Adds all pages of one level to the list and records the MD5 digests they carry in m_listed for
// GetListedFileCrc. It does not ask whether the folder exists: an empty result is a success here.
bool S3FileSysVelSock::ListObjects(const CVelString& sPath, const CVelString& sBucket, const CVelString& sInside,
                                   CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) {
  const CVelString sServerPath = GetServerPath(sPath);
  CVelString sReq = u"/";
  if (!sBucket.IsEmpty()) {
    // The delimiter makes the store group everything behind the next slash, so one level comes
    // back and not the whole tree.
    sReq = u"/?delimiter=/";
    if (!sInside.IsEmpty()) {
      CVelStringA sPrefixA;
      // Keys in the store have no leading slash, so it is dropped, and the slash added at the end
      // keeps out neighbours: "/a/b" asks for "a/b/", which does not match "a/bc".
      VelEncodeAndEscapePath(sPrefixA, sInside.Mid(1));
      sReq += u"&prefix=" + CVelString(sPrefixA.GetString()) + u"/";
    }
  }
  VelHttpTxn txn;
  if (!S3RequestXml(txn, "GET", sBucket, sReq, true, CVelStringA(), CVelStringA(), eErr, sErr)) return false;
  int64_t nRead = txn.m_RecvBody.m_n64Len;
  CS3XmlParser parser(m_pProgress);
  if (!parser.ParseListing(txn.m_RecvBody.m_sInBodyA, list, sBucket, sServerPath, sPath, sErr)) {
    eErr = kS3ErrKindServer;
    return false;
  }
  while (parser.IsTruncated()) {
    // Asked between pages, so the user can stop a long listing.
    if (m_pProgress && !ProgressCombo(m_pProgress, false, nRead, eErr, sErr)) return false;
    if (parser.m_sNextMarker.IsEmpty() || parser.m_sNextMarker == parser.m_sMarker) {
      // A page that promises more without a new place to go on from would loop forever.
      eErr = kS3ErrKindServer;
      sErr = u"S3 listing is truncated but gives no next marker: " + sPath;
      return false;
    }
    VelHttpTxn page;
    CVelString sPage = sReq + u"&marker=" + CVelString(TsEscapeURI(parser.m_sNextMarker).GetString());
    if (!S3RequestXml(page, "GET", sBucket, sPage, true, CVelStringA(), CVelStringA(), eErr, sErr)) return false;
    nRead += page.m_RecvBody.m_n64Len;
    // The old marker is kept for comparison and the new one emptied before parsing, so a page that
    // names no next marker, or the same one, is caught by the check above.
    parser.m_sMarker = parser.m_sNextMarker;
    parser.m_sNextMarker.Empty();
    if (!parser.ParseListing(page.m_RecvBody.m_sInBodyA, list, sBucket, sServerPath, sPath, sErr)) {
      eErr = kS3ErrKindServer;
      return false;
    }
  }
  // All names are checked before any digest is recorded, and one bad name discards the whole
  // listing, so the caller does not work on a part of it.
  for (VelPosition pos = list.GetHeadPosition(); pos;) {
    CVelString sWhy;
    if (!CheckListedName(list.GetNext(pos), sWhy)) {
      list.RemoveAll();
      eErr = kS3ErrKindServer;
      sErr = u"S3 listing of " + sPath + u" holds an unusable name: " + sWhy;
      return false;
    }
  }
  for (VelPosition pos = list.GetHeadPosition(); pos;) {
    const TsFileInfo& fi = list.GetNext(pos);
    const auto found =
        parser.m_listedETags.find(std::u16string(fi.m_sName.GetString(), size_t(fi.m_sName.GetLength())));
    ListedObject obj{fi.m_n64Size, fi.m_nModTime, {}};
    // The same form GetS3Path gives a key: folder "/a" with name f is "/a/f", and in the bucket's
    // root it is "/f".
    const std::u16string sObject = ListedKey(sBucket, sInside + u"/" + fi.m_sName);
    // An entry without an MD5 tag, such as a folder or an object sent in parts, loses its old
    // record, so a digest from an earlier listing does not stand for what is there now.
    if (!fi.IsFolder() && found != parser.m_listedETags.end() && Md5OfETag(found->second, obj.digest))
      m_listed[sObject] = obj;
    else
      m_listed.erase(sObject);
  }
  return true;
}

// Answers in three ways: 1 for an object that is there, 0 for a 404, -1 for a failure. Callers
// must not read -1 as absence, or a broken connection would look like a missing file.
int S3FileSysVelSock::HeadObject(const CVelString& sBucket, const CVelString& sKey, VelHttpTxn& txn, VelTErr& eErr,
                                 CVelString& sErr) {
  if (S3Request(txn, "HEAD", sBucket, sKey, false, CVelStringA(), CVelStringA(), eErr, sErr)) {
    if (txn.m_nStatus == 200) return 1;
    sErr.Format(u"Unexpected status code %d received", txn.m_nStatus);
    return -1;
  }
  if (txn.m_nStatus == 301) {
    sErr += u"\nTo fix, click Browse and turn On Host-Based Addressing option";
    eErr = kS3ErrKindServer;
    return -1;
  }
  if (txn.m_nStatus != 404) {
    eErr = kS3ErrKindServer;
    return -1;
  }
  // Absence is an answer here, so the error S3Request left for the 404 is cleared.
  eErr = VelTErr_None;
  sErr.Empty();
  return 0;
}

// Only an object is a file: a name without one needs no look for a folder's marker or
// content (GetInfo's two requests more).
bool S3FileSysVelSock::IsFile(const CVelString& sPath, bool& bIsFile, VelTErr& eErr, CVelString& sErr) {
  bIsFile = false;
  CVelString sBucket, sKey;
  if (!GetS3Path(sPath, sBucket, sKey, sErr, true)) {
    eErr = VelTErr_General;
    return false;
  }
  // The top level and a bucket have no key, so they are no files and need no request.
  if (sKey.IsEmpty()) return true;
  VelHttpTxn txn;
  const int nObject = HeadObject(sBucket, sKey, txn, eErr, sErr);
  bIsFile = nObject > 0;
  return nObject >= 0;
}

// Looks in order for the top level, a bucket, an object, a folder marker and at last any content
// below the name, so an object wins over a folder of the same name. A missing item returns true
// with bNotFound set; false means the question could not be answered. The last step can write to
// the store.
bool S3FileSysVelSock::GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr,
                               CVelString& sErr) {
  info.Clear();
  bNotFound = false;
  CVelString sBucket, sKey;
  if (!GetS3Path(sPath, sBucket, sKey, sErr, true)) {
    eErr = VelTErr_General;
    return false;
  }
  if (sBucket.IsEmpty() && sKey.IsEmpty()) {
    info.m_dwAttr = VelAttr_Directory;
    info.m_dwAb = 1;
    return true;
  }
  if (sKey.IsEmpty()) {
    VelHttpTxn txn;
    if (!S3Request(txn, "GET", sBucket, u"/", false, CVelStringA(), CVelStringA(), eErr, sErr)) {
      if (txn.m_nStatus == 404) {
        bNotFound = true;
        return true;
      }
      return false;
    }
    if (txn.m_nStatus != 200) {
      eErr = kS3ErrKindServer;
      sErr.Format(u"Unexpected bucket status code %d received", txn.m_nStatus);
      return false;
    }
    info.m_dwAttr = VelAttr_Directory;
    info.m_dwAb |= 8;
    return true;
  }
  VelHttpTxn txn;
  const int nObject = HeadObject(sBucket, sKey, txn, eErr, sErr);
  if (nObject < 0) return false;
  if (nObject > 0) {
    int64_t nLen = ResponseLength(txn);
    info.m_dwAttr = VelAttr_Normal;
    info.m_n64Size = nLen;
    // Without a readable time the entry could not be compared with a listing, so the call fails
    // instead of leaving the time at its cleared value.
    if (!TsInetTimeToUnixTime(txn.GetRespHeader("last-modified"), &info.m_nModTime, sErr)) {
      eErr = kS3ErrKindServer;
      return false;
    }
    // The answer names one time, so it serves for both.
    info.m_nCreTime = info.m_nModTime;
    return true;
  }
  VelHttpTxn marker;
  // A folder is marked by an object whose key ends in a slash, so the name is looked up once more
  // in that form.
  if (S3Request(marker, "HEAD", sBucket, sKey + u"/", false, CVelStringA(), CVelStringA(), eErr, sErr)) {
    if (marker.m_nStatus != 200) {
      sErr.Format(u"Unexpected folder status code %d received", marker.m_nStatus);
      return false;
    }
    info.m_dwAttr = VelAttr_Directory;
    return true;
  }
  if (marker.m_nStatus != 404) return false;
  // The marker's absence is known: the listing alone tells a folder of content from nothing
  // (ListDir looked for the marker again, a request more for every name not there).
  CVelList<TsFileInfo> content;
  VelTErr eList;
  CVelString sListErr;
  if (!ListObjects(sPath, sBucket, sKey, content, eList, sListErr) || content.IsEmpty()) {
    bNotFound = true;
    return true;
  }
  // A folder with content but no marker.
  if (!m_conn.m_bReadOnlySide && !MakeFolder(sPath, eErr, sErr)) {
    sErr = u"Cannot create folder marker: " + sErr;
    return false;
  }
  info.m_dwAttr = VelAttr_Directory;
  return true;
}

// Leaves the status to the caller: a 404 makes this return false, and a successful status may
// still be other than 200.
bool S3FileSysVelSock::HeadObject(const CVelString& sPath, VelHttpTxn& txn, VelTErr& eErr, CVelString& sErr) {
  CVelString sBucket, sKey;
  if (!GetS3Path(sPath, sBucket, sKey, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  return S3Request(txn, "HEAD", sBucket, sKey, false, CVelStringA(), CVelStringA(), eErr, sErr);
}

// Takes the digest from the object's ETag, so nothing is downloaded. The length stays 0 until the
// digest is known to be good.
bool S3FileSysVelSock::GetFileCrc(const CVelString& sPath, uint8_t digest[16], int64_t& nLength, VelTErr& eErr,
                                  CVelString& sErr) {
  nLength = 0;
  VelHttpTxn txn;
  if (!HeadObject(sPath, txn, eErr, sErr)) return false;
  if (txn.m_nStatus != 200) {
    eErr = kS3ErrKindServer;
    sErr.Format(u"Unexpected status code %d received", txn.m_nStatus);
    return false;
  }
  if (!Md5OfETag(txn, digest)) {
    eErr = VelTErr_General;
    sErr = u"the object has no MD5 digest (sent in parts)";
    return false;
  }
  nLength = ResponseLength(txn);
  return true;
}

// Unlike GetFileCrc, accepts any tag, also one of an object sent in parts: it serves to compare
// versions, not to check bytes.
bool S3FileSysVelSock::GetStoreTag(const CVelString& sPath, CVelStringA& sTag, VelTErr& eErr, CVelString& sErr) {
  sTag.Empty();
  VelHttpTxn txn;
  if (!HeadObject(sPath, txn, eErr, sErr)) return false;
  if (txn.m_nStatus == 200) sTag = BareETag(txn.GetRespHeader("etag"));
  if (!sTag.IsEmpty()) return true;
  eErr = kS3ErrKindServer;
  sErr.Format(u"No tag of the object at %s (status %d)", sPath.GetString(), txn.m_nStatus);
  return false;
}

// Answers from the last listing without a request. Size and time must match the entry the caller
// holds; a difference means the name was listed again since then with another object.
bool S3FileSysVelSock::GetListedFileCrc(const CVelString& sPath, const TsFileInfo& listed, uint8_t digest[16],
                                        VelTErr& eErr, CVelString& sErr) {
  CVelString sBucket, sKey;
  if (!GetS3Path(sPath, sBucket, sKey, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  // An object's time is the second it arrived, so a HEAD now could answer for another
  // object of that size sent in that second: only the listing's own ETag is the listed one.
  const auto found = m_listed.find(ListedKey(sBucket, sKey));
  if (found == m_listed.end() || found->second.nSize != listed.m_n64Size ||
      found->second.nModTime != listed.m_nModTime) {
    eErr = VelTErr_General;
    sErr = u"no MD5 digest listed for this object (sent in parts, or not listed so): " + sPath;
    return false;
  }
  std::memcpy(digest, found->second.digest, sizeof found->second.digest);
  return true;
}

// Copies the digest the store reports in its answer; it is not computed from local bytes. Without
// an MD5 tag nothing is recorded, and since the callers empty m_sTransferPath beforehand, no older
// digest passes for this transfer.
void S3FileSysVelSock::KeepTransferDigest(const CVelString& sPath, const VelHttpTxn& txn, int64_t nSize) {
  if (!Md5OfETag(txn, m_transferDigest)) return;
  m_sTransferPath = sPath;
  m_nTransferSize = nSize;
}

// A store may answer an upload before the object can be read whole: copied then, a short
// or empty object would take the name, under the upload's digest on a store that keeps it
// apart. The source's look before its copy must show the bytes sent.
bool S3FileSysVelSock::HoldsSentBytes(const CVelString& sSrc, const VelHttpTxn& head, VelTErr& eErr,
                                      CVelString& sErr) const {
  // Vouches for the last upload alone; any other path passes unchecked.
  if (m_sSentPath.IsEmpty() || m_sSentPath != sSrc) return true;
  // A file sent in parts has no digest of its whole bytes: its size and its tag must do.
  const bool bDigestKnown = SentTo(sSrc);
  uint8_t digest[16];
  const bool bDigest = Md5OfETag(head, digest);
  const bool bSameDigest = bDigest && std::memcmp(digest, m_transferDigest, sizeof digest) == 0;
  // A failed look gives -1, which cannot equal the size of a file, so it does not pass as proof.
  const int64_t nHeld = head.m_nStatus == 200 ? ResponseLength(head) : -1;
  // With no tag known for the upload, this part counts as met and the size decides.
  const bool bSameCommit =
      m_sSentEtagA.IsEmpty() || BareETag(head.GetRespHeader("etag")).EqualsNoCase(m_sSentEtagA.GetString());
  // The size must match in every case. Then a known digest must be the same, or, where none is
  // known, the tag must be: 10 bytes sent and 10 held with another digest is still a failure.
  if (nHeld == m_nSentSize && (bSameDigest || (!bDigestKnown && bSameCommit))) return true;
  eErr = kS3ErrKindServer;
  sErr.Format(u"S3 does not hold the bytes uploaded to %s yet (status %d, %lld of %lld bytes, %s)", sSrc.GetString(),
              head.m_nStatus, static_cast<long long>(nHeld), static_cast<long long>(m_nSentSize),
              !bDigestKnown ? (bSameCommit ? u"sent in parts" : u"sent in parts, another tag")
              : bSameDigest ? u"their digest"
              : bDigest     ? u"another digest"
                            : u"no digest");
  return false;
}

// Compares the path's text exactly, so the caller must ask with the spelling used for the transfer
// or for the copy that followed it.
bool S3FileSysVelSock::DigestOfLastTransfer(const CVelString& sPath, uint8_t digest[16]) {
  if (m_sTransferPath.IsEmpty() || m_sTransferPath != sPath) return false;
  std::memcpy(digest, m_transferDigest, sizeof m_transferDigest);
  return true;
}

// nSize comes in as the listed size and goes out as the bytes received. Small or unknown sizes are
// fetched in one request; from kMultipartFrom on, the object is fetched in ranges, each checked
// before it is written.
bool S3FileSysVelSock::DownloadFile(const CVelString& sPath, const CVelString& sLocalDst, int64_t& nSize, VelTErr& eErr,
                                    CVelString& sErr) {
  // A failed download leaves nothing behind: a partial file in the state folder would
  // hold its space until some later run.
  bool bWritten = false;
  auto fail = [&]() {
    if (bWritten) TsDeleteFileDontCare(sLocalDst);
    return false;
  };
  CVelString sBucket, sKey;
  if (!GetS3Path(sPath, sBucket, sKey, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  // The listed size bounds what the server may send. The engine's own state files are
  // fetched with 0 or -1 for "not known": those go unbounded.
  const int64_t nListed = nSize;
  // A download in ranges sets no new digest, so the old one must go before either way is taken.
  m_sTransferPath.Empty();
  if (nSize < kMultipartFrom) {
    VelHttpTxn txn;
    txn.m_RecvBody.m_sPath = sLocalDst;
    txn.m_n64RecvMax = nListed > 0 ? nListed : -1;
    // The HTTP client writes the file only for a successful answer; a file that was there
    // before is removed only when that answer has already cut it.
    const bool bExisted = TsPathExists(sLocalDst);
    if (!S3Request(txn, "GET", sBucket, sKey, false, CVelStringA(), CVelStringA(), eErr, sErr)) {
      bWritten = !bExisted || (txn.m_nStatus >= 200 && txn.m_nStatus < 300);
      return fail();
    }
    nSize = txn.m_RecvBody.m_n64Len;
    // -1 stands where an upload gives its size: these bytes were received, not sent.
    KeepTransferDigest(sPath, txn, -1);
    return true;
  }
  CVelHandle h;
  // If opening fails, bWritten is still false and no file is deleted.
  if (!TsOpenLocalFileForWriteShared(sLocalDst, h, false, eErr, sErr)) return false;
  bWritten = true;
  int64_t nOffset = 0;
  while (nOffset < nSize) {
    // With a part size of 8 and 20 bytes, the ranges are 0-7, 8-15 and 16-19; both ends are
    // included, hence the -1 below.
    const int64_t nLen = std::min<int64_t>(kPartSize, nSize - nOffset);
    VelHttpTxn txn;
    txn.m_sReqHeadersA.Format("Range: bytes=%lld-%lld\r\n", static_cast<long long>(nOffset),
                              static_cast<long long>(nOffset + nLen - 1));
    txn.m_n64RecvMax = nLen;
    if (!S3Request(txn, "GET", sBucket, sKey, false, CVelStringA(), CVelStringA(), eErr, sErr)) {
      nSize = nOffset;
      return fail();
    }
    // Only the asked range may be written: a whole object or another range would put
    // bytes at the wrong place.
    const CVelStringA sRange = txn.GetRespHeader("content-range");
    CVelStringA sExpectA;
    // The slash at the end belongs to the comparison: without it "bytes 0-9" would also match an
    // answer for "bytes 0-99".
    sExpectA.Format("bytes %lld-%lld/", static_cast<long long>(nOffset), static_cast<long long>(nOffset + nLen - 1));
    if (txn.m_nStatus != 206 || sRange.Left(sExpectA.GetLength()) != sExpectA || txn.m_RecvBody.m_n64Len != nLen ||
        !txn.m_RecvBody.IsInMemory()) {
      eErr = kS3ErrKindServer;
      sErr.Format(u"S3 answered another range than bytes %lld-%lld (status %d, range '%S')",
                  static_cast<long long>(nOffset), static_cast<long long>(nOffset + nLen - 1), txn.m_nStatus,
                  RfEscapeForDisplayA(sRange).GetString());
      nSize = nOffset;
      return fail();
    }
    // The object is held to the size it was listed with: a larger total would let the
    // server write without end.
    uint64_t nTotal = 0;
    VelStrToUInt64A(&nTotal, sRange.Mid(sExpectA.GetLength()));
    if (nTotal > static_cast<uint64_t>(nListed)) {
      eErr = kS3ErrKindServer;
      sErr.Format(u"S3 reports a size of %llu bytes for an object listed with %lld",
                  static_cast<unsigned long long>(nTotal), static_cast<long long>(nListed));
      nSize = nOffset;
      return fail();
    }
    if (!TsWriteStringToLocalFile(h, txn.m_RecvBody.m_sInBodyA, eErr, sErr)) {
      nSize = nOffset;
      return fail();
    }
    // The total may be smaller than the listed size; the loop then ends at the object's real end.
    // Listed with 20 and reported as 18, the last range asks for 2 bytes.
    nSize = static_cast<int64_t>(nTotal);
    nOffset += nLen;
    if (m_pProgress && !ProgressCombo(m_pProgress, false, nOffset, eErr, sErr)) {
      nSize = nOffset;
      return fail();
    }
  }
  // Some write errors show only when the file is closed, so a failed close counts as a failed
  // download.
  if (!h.Close(eErr, sErr)) return fail();
  nSize = nOffset;
  return true;
}

// The access policy, encryption, storage class and content type belong to the whole object and are
// given here; the parts carry none of them.
bool S3FileSysVelSock::InitiateMultipart(const CVelString& sBucket, const CVelString& sKey, const CVelStringA& sExtraA,
                                         const CVelStringA& sContentTypeA, CVelStringA& sUploadId, VelTErr& eErr,
                                         CVelString& sErr) {
  VelHttpTxn txn;
  // The key is escaped first and the query added afterwards, so a question mark inside a name is
  // not taken for the start of the query.
  if (!S3Request(txn, "POST", sBucket, EscapedKey(sKey) + u"?uploads", true, sExtraA, sContentTypeA, eErr, sErr))
    return false;
  CS3XmlParser parser(m_pProgress);
  CVelList<TsFileInfo> none;
  if (!parser.ParseListing(txn.m_RecvBody.m_sInBodyA, none, CVelString(), CVelString(), CVelString(), sErr)) {
    eErr = kS3ErrKindServer;
    return false;
  }
  // Without the id, parts could be neither sent nor committed nor given up.
  if (parser.m_sUploadId.IsEmpty()) {
    eErr = kS3ErrKindServer;
    sErr = u"S3 started a multipart upload without an upload id";
    return false;
  }
  sUploadId = parser.m_sUploadId;
  return true;
}

// On failure it gives up the upload itself, so callers just return and must not abort again. The
// tag it hands back is empty where the answer names none.
bool S3FileSysVelSock::CommitMultipart(const CVelString& sBucket, const CVelString& sKey, const CVelStringA& sUploadId,
                                       const CVelList<CVelStringA>& etags, const CVelStringA& sContentTypeA,
                                       VelTErr& eErr, CVelString& sErr, CVelStringA* pEtagA) {
  VelHttpTxn txn;
  txn.m_sSendBodyA = S3CommitDocument(etags);
  VelTrace(u"S3FileSysVelSock: commit %S\n", txn.m_sSendBodyA.GetString());
  if (S3RequestXml(txn, "POST", sBucket, EscapedKey(sKey) + u"?uploadId=" + CVelString(sUploadId.GetString()), true,
                   CVelStringA(), sContentTypeA, eErr, sErr)) {
    if (pEtagA) *pEtagA = AnswerETag(txn, m_pProgress);
    return true;
  }
  sErr = u"Commit failed: " + sErr;
  AbortMultipartUpload(sKey, sBucket, sUploadId);
  return false;
}

void S3FileSysVelSock::AbortMultipartUpload(const CVelString& sKey, const CVelString& sBucket,
                                            const CVelStringA& sUploadId) {
  // A stop by the user is one way to get here, and it would stop this request as well, leaving the
  // parts in the store. The errors stay local, so the caller's own cause is not overwritten.
  if (m_pProgress) m_pProgress->SetIgnoreStop(true);
  VelHttpTxn txn;
  VelTErr eErr;
  CVelString sErr;
  S3Request(txn, "DELETE", sBucket, EscapedKey(sKey) + u"?uploadId=" + CVelString(sUploadId.GetString()), true,
            CVelStringA(), CVelStringA(), eErr, sErr);
  if (m_pProgress) m_pProgress->SetIgnoreStop(false);
}

// Sends a small file in one request and a large one in parts with a commit, then records what was
// sent for the checks made by a later copy. During the upload in parts it also computes the
// digests that such a copy can be compared with.
bool S3FileSysVelSock::UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  CVelString sBucket, sKey;
  if (!GetS3Path(sDst, sBucket, sKey, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  const CVelStringA sExtraA = OptionHeaders(true, true);
  const CVelStringA sTypeA = "application/octet-stream";
  // The records of the last upload are dropped before anything is sent, so a failed upload leaves
  // no claim about the bytes at this path.
  m_sTransferPath.Empty();
  m_sSentPath.Empty();
  m_sSentEtagA.Empty();
  m_sSentMd5A.Empty();
  m_sentRangeMd5s.clear();
  if (m_sCopiedPath == sDst) m_sCopiedPath.Empty();
  if (!src.OpenFile(eErr, sErr)) return false;
  const int64_t nSize = src.GetFileSize();
  // Path and size are set together, and only once the store has accepted the whole object.
  const auto sent = [&] {
    m_sSentPath = sDst;
    m_nSentSize = nSize;
    return true;
  };
  if (nSize < kMultipartFrom) {
    VelHttpTxn txn;
    txn.m_pSendFile = &src;
    if (!S3Request(txn, "PUT", sBucket, sKey, false, sExtraA, sTypeA, eErr, sErr)) return false;
    KeepTransferDigest(sDst, txn, nSize);
    sent();
    m_sSentEtagA = BareETag(txn.GetRespHeader("etag"));
    return true;
  }
  CVelStringA sUploadId;
  if (!InitiateMultipart(sBucket, sKey, sExtraA, sTypeA, sUploadId, eErr, sErr)) return false;
  if (m_pProgress) m_pProgress->SetCombo(nSize, 0, nSize, 0);
  // For failures between the start and the commit: the parts already sent are given up and the
  // progress display is reset.
  auto fail = [&]() {
    AbortMultipartUpload(sKey, sBucket, sUploadId);
    if (m_pProgress) m_pProgress->SetComboTotal(0);
    return false;
  };
  CVelList<CVelStringA> etags;
  int64_t nOffset = 0;
  int nPart = 0;
  std::string buffer(static_cast<size_t>(kPartSize), '\0');
  VelMd5Stream whole, range;
  std::vector<CVelStringA> rangeMd5s;
  // Feeds the digest of the whole file and one digest per range of kCopyPartFrom bytes, the ranges
  // CopyObjectOnServer uses. With ranges of 10, reads of 4 and a file of 12 bytes, the third read
  // is split: 2 bytes close the first range and the other 2, at the file's end, close the second.
  // It relies on bytes coming in order and without gaps.
  const auto digest = [&](const char* p, int64_t nFrom, int64_t nLen) {
    whole.Add(p, static_cast<size_t>(nLen));
    while (nLen > 0) {
      const int64_t nTake = std::min(nLen, kCopyPartFrom - nFrom % kCopyPartFrom);
      range.Add(p, static_cast<size_t>(nTake));
      p += nTake;
      nFrom += nTake;
      nLen -= nTake;
      if (nFrom % kCopyPartFrom == 0 || nFrom == nSize) rangeMd5s.push_back(range.TakeHexA());
    }
  };
  while (nOffset < nSize) {
    // The position is set for every part, so a read does not depend on where the handle was left.
    if (!TsSetFilePosn(src.m_hFile, nOffset, eErr, sErr)) return fail();
    uint32_t nRead = 0;
    if (!TsReadLocalFile(src.m_hFile, buffer.data(),
                         static_cast<uint32_t>(std::min<int64_t>(kPartSize, nSize - nOffset)), &nRead, eErr, sErr))
      return fail();
    if (nRead == 0) {
      // The file shrank while it was sent.
      eErr = VelTErr_General;
      sErr.Format(u"The file became shorter while it was uploaded (%lld of %lld bytes)",
                  static_cast<long long>(nOffset), static_cast<long long>(nSize));
      return fail();
    }
    VelHttpTxn txn;
    txn.m_sSendBodyA.SetString(buffer.data(), static_cast<int>(nRead));
    digest(buffer.data(), nOffset, nRead);
    if (m_pProgress) m_pProgress->SetComboOffset(nOffset);
    // Moves on by what was really read, so a short read makes a smaller part and loses nothing.
    nOffset += nRead;
    ++nPart;
    CVelString sUri;
    sUri.Format(u"%s?partNumber=%d&uploadId=%S", EscapedKey(sKey).GetString(), nPart, sUploadId.GetString());
    if (!S3Request(txn, "PUT", sBucket, sUri, true, CVelStringA(), CVelStringA(), eErr, sErr)) return fail();
    // Kept with its quotes, as the commit document repeats it.
    etags.AddTail(txn.GetRespHeader("etag"));
  }
  if (m_pProgress) m_pProgress->SetComboTotal(0);
  if (etags.IsEmpty()) return true;
  CVelStringA sEtagA;
  if (!CommitMultipart(sBucket, sKey, sUploadId, etags, sTypeA, eErr, sErr, &sEtagA)) return false;
  sent();
  // A commit answered without the object's tag: left at its size, a late upload of that
  // size would pass the look before the copy as this one.
  m_sSentEtagA = !sEtagA.IsEmpty() ? sEtagA : TagOfParts(etags);
  // The store's tag for an object in parts is no MD5 of its bytes, so KeepTransferDigest is not
  // used here and DigestOfLastTransfer answers false. These locally computed digests serve the
  // copy's checks instead.
  m_sSentMd5A = whole.TakeHexA();
  m_sentRangeMd5s = std::move(rangeMd5s);
  return true;
}

// An upload to a temporary object and its copy to its name leave the uploaded bytes there;
// a copy of an object onto itself (to give it its type) could copy another writer's save,
// so the upload's digest stays. A copy between two other objects (the old version kept
// aside before the upload takes its name) leaves it too: forgotten, the run's look after
// the upload took another writer's save there for its own version.
bool S3FileSysVelSock::CopyObject(const CVelString& sSrc, const CVelString& sDst, const CVelStringA& sContentTypeA,
                                  VelTErr& eErr, CVelString& sErr) {
  const bool bOnItself = sSrc == sDst;
  // Read before the copy, since the lines below and the copy itself can change the records.
  const bool bCarry = !m_sTransferPath.IsEmpty() && m_sTransferPath == sSrc;
  // The copy replaces what stands at the destination, so records about it are dropped beforehand
  // and do not survive a copy that fails halfway.
  if (!bOnItself && m_sTransferPath == sDst) m_sTransferPath.Empty();
  if (!bOnItself && m_sSentPath == sDst) m_sSentPath.Empty();
  if (!CopyObjectOnServer(sSrc, sDst, sContentTypeA, eErr, sErr)) {
    if (m_sTransferPath == sDst) m_sTransferPath.Empty();
    return false;
  }
  // The digest moves to the new name: DigestOfLastTransfer answers for the destination from now on
  // and no longer for the source.
  if (bCarry) m_sTransferPath = sDst;
  return true;
}

// Looks at the source, copies it in one request or in ranges, then proves the result. The proof is
// asked for only when the source is the last upload; other copies end with the store's own
// success. A copy that cannot be proved is reported as an error.
bool S3FileSysVelSock::CopyObjectOnServer(const CVelString& sSrc, const CVelString& sDst,
                                          const CVelStringA& sContentTypeA, VelTErr& eErr, CVelString& sErr) {
  CVelString sSrcBucket, sSrcKey, sDstBucket, sDstKey;
  if (!GetS3Path(sSrc, sSrcBucket, sSrcKey, sErr, false) || !GetS3Path(sDst, sDstBucket, sDstKey, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  if (sSrcBucket != sDstBucket) {
    eErr = VelTErr_General;
    sErr = u"source and destination buckets are not the same";
    return false;
  }
  m_sCopiedPath.Empty();
  m_sCopiedTagA.Empty();
  int64_t nSize = 0;
  // The tag the look showed for the bytes just sent there, bare: bytes landing on the
  // upload between that look and the copy must not reach the name, so the store copies
  // that tag alone, and its answer must show it (a store may read past the condition).
  CVelStringA sLookedA;
  {
    VelHttpTxn head;
    VelTErr eHead;
    CVelString sHead;
    // The size chooses between the two ways of copying. If this look fails, the size stays 0 and a
    // single copy is tried, unless the source is the last upload, which HoldsSentBytes then
    // refuses.
    const bool bHead = S3Request(head, "HEAD", sSrcBucket, sSrcKey, false, CVelStringA(), CVelStringA(), eHead, sHead);
    if (bHead && head.m_nStatus == 200) nSize = ResponseLength(head);
    if (!HoldsSentBytes(sSrc, head, eErr, sErr)) {
      if (!bHead) sErr += u": " + sHead;
      return false;
    }
    // Stays empty for any other source, which switches off the condition and the checks below.
    if (!m_sSentPath.IsEmpty() && m_sSentPath == sSrc) sLookedA = BareETag(head.GetRespHeader("etag"));
  }
  CVelStringA sSourceA;
  VelEncodeAndEscapePath(sSourceA, sSrcKey);
  CVelStringA sCopySourceA;
  sCopySourceA.Format("x-amz-copy-source: /%s%s\r\n", RfUnicodeToUtf8(sSrcBucket).GetString(), sSourceA.GetString());
  if (!sLookedA.IsEmpty()) sCopySourceA.AppendFormat("x-amz-copy-source-if-match: \"%s\"\r\n", sLookedA.GetString());
  if (nSize < kCopyPartFrom) {
    // Added in the order of their names, as MakeAuthHeader signs them: policy, copy source,
    // metadata directive, encryption, storage class.
    CVelStringA sExtraA = OptionHeaders(true, false);
    sExtraA += sCopySourceA;
    // A copy keeps the source's metadata by default, and the new content type would be ignored
    // without this.
    if (!sContentTypeA.IsEmpty()) sExtraA += "x-amz-metadata-directive: REPLACE\r\n";
    sExtraA += OptionHeaders(false, true);
    VelHttpTxn txn;
    if (!S3RequestXml(txn, "PUT", sDstBucket, sDstKey, false, sExtraA, sContentTypeA, eErr, sErr)) return false;
    CVelStringA sCopiedA = AnswerETag(txn, m_pProgress);
    // Remembers whether the copy's own answer named the tag. A tag found by a later look at the
    // name may belong to somebody else's save, so it is not recorded as this copy's.
    const bool bCopyTold = !sCopiedA.IsEmpty();
    if (bCopyTold) {
      m_sCopiedPath = sDst;
      m_sCopiedTagA = sCopiedA;
    }
    if (sLookedA.IsEmpty()) return true;
    if (!bCopyTold) {
      // An answer without the tag: a look at the name shows what stands there now, a
      // second look where the first fails (unseen, the name holds nothing proved).
      for (int nLook = 0; nLook < 2 && sCopiedA.IsEmpty(); ++nLook) {
        VelHttpTxn head;
        VelTErr eHead;
        CVelString sHead;
        if (S3Request(head, "HEAD", sDstBucket, sDstKey, false, CVelStringA(), CVelStringA(), eHead, sHead) &&
            head.m_nStatus == 200)
          sCopiedA = BareETag(head.GetRespHeader("etag"));
      }
    }
    if (ShowsSentBytes(sLookedA, sCopiedA)) return true;
    eErr = kS3ErrKindServer;
    sErr = u"S3 copied other bytes than those uploaded to " + sSrc + u" onto " + sDst;
    if (!bCopyTold) {
      // Another tag at the name may be another program's save made just after the copy:
      // only where the upload now shows that tag too did the copy put it there.
      VelHttpTxn src;
      VelTErr eSrc;
      CVelString sSrcErr;
      if (sCopiedA.IsEmpty() ||
          !S3Request(src, "HEAD", sSrcBucket, sSrcKey, false, CVelStringA(), CVelStringA(), eSrc, sSrcErr) ||
          src.m_nStatus != 200 || !BareETag(src.GetRespHeader("etag")).EqualsNoCase(sCopiedA.GetString())) {
        sErr += u" (or another program saved it just after; left there)";
        return false;
      }
    }
    // The copy's own bytes would pass for the save: the name is left free, as the old
    // version went aside before, for it to come back.
    m_sCopiedPath.Empty();
    DeleteCopied(sDstBucket, sDstKey, sCopiedA);
    return false;
  }
  CVelStringA sUploadId;
  // From here on, any way out before the commit must give up this upload.
  if (!InitiateMultipart(sDstBucket, sDstKey, OptionHeaders(true, true), sContentTypeA, sUploadId, eErr, sErr))
    return false;
  CVelList<CVelStringA> etags;
  int nPart = 0;
  // Each part's answer naming the MD5 of that range of the bytes sent proves the copy.
  bool bPartsShowSent = !m_sentRangeMd5s.empty();
  // With ranges of 10 and 25 bytes, the parts are 0-9, 10-19 and 20-24.
  for (int64_t nOffset = 0; nOffset < nSize; nOffset += kCopyPartFrom) {
    ++nPart;
    const int64_t nLen = std::min<int64_t>(kCopyPartFrom, nSize - nOffset);
    CVelStringA sExtraA = sCopySourceA;
    sExtraA.AppendFormat("x-amz-copy-source-range:bytes=%lld-%lld\r\n", static_cast<long long>(nOffset),
                         static_cast<long long>(nOffset + nLen - 1));
    CVelString sUri;
    sUri.Format(u"%s?partNumber=%d&uploadId=%S", EscapedKey(sDstKey).GetString(), nPart, sUploadId.GetString());
    VelHttpTxn txn;
    if (!S3Request(txn, "PUT", sDstBucket, sUri, true, sExtraA, CVelStringA(), eErr, sErr)) {
      AbortMultipartUpload(sDstKey, sDstBucket, sUploadId);
      return false;
    }
    const CVelStringA sPartTagA = AnswerETag(txn, m_pProgress);
    if (sPartTagA.IsEmpty()) {
      // Left open, the parts copied so far stay in the store, at the user's cost.
      AbortMultipartUpload(sDstKey, sDstBucket, sUploadId);
      eErr = kS3ErrKindServer;
      sErr.Format(u"S3 answered the copy of part %d onto %s without its tag", nPart, sDst.GetString());
      return false;
    }
    // AnswerETag strips the quotes, and the commit document needs them again.
    etags.AddTail("\"" + sPartTagA + "\"");
    const size_t nRange = static_cast<size_t>(nPart - 1);
    // Part n here covers the same bytes as digest n from the upload, since both are cut at
    // kCopyPartFrom. One difference makes this false for good, and the source is then looked at
    // once more before the commit.
    bPartsShowSent = bPartsShowSent && nRange < m_sentRangeMd5s.size() &&
                     sPartTagA.EqualsNoCase(m_sentRangeMd5s[nRange].GetString());
  }
  if (!sLookedA.IsEmpty() && !bPartsShowSent) {
    // Parts answered with tags of their own: the upload must still show the tag looked at,
    // else bytes landing there during the copy went into the parts. Given up before the
    // commit, nothing reaches the name.
    VelHttpTxn head;
    VelTErr eHead;
    CVelString sHead;
    if (!S3Request(head, "HEAD", sSrcBucket, sSrcKey, false, CVelStringA(), CVelStringA(), eHead, sHead) ||
        head.m_nStatus != 200 || !BareETag(head.GetRespHeader("etag")).EqualsNoCase(sLookedA.GetString())) {
      AbortMultipartUpload(sDstKey, sDstBucket, sUploadId);
      eErr = kS3ErrKindServer;
      sErr = u"S3 changed the bytes uploaded to " + sSrc + u" while they were copied onto " + sDst;
      return false;
    }
  }
  CVelStringA sCommittedA;
  if (!CommitMultipart(sDstBucket, sDstKey, sUploadId, etags, sContentTypeA, eErr, sErr, &sCommittedA)) return false;
  // Without a tag the record stays empty, and TagOfLastCopy says false instead of giving an empty
  // tag.
  if (!sCommittedA.IsEmpty()) {
    m_sCopiedPath = sDst;
    m_sCopiedTagA = sCommittedA;
  }
  return true;
}

// Remembers one copy; a later copy, or an upload to or deletion of this path, ends the record.
bool S3FileSysVelSock::TagOfLastCopy(const CVelString& sDst, CVelStringA& sTag) {
  sTag.Empty();
  if (m_sCopiedPath.IsEmpty() || m_sCopiedPath != sDst) return false;
  sTag = m_sCopiedTagA;
  return true;
}

// A whole copy may give an object sent in parts its bytes' digest instead of the tag looked at.
bool S3FileSysVelSock::ShowsSentBytes(const CVelStringA& sLookedA, const CVelStringA& sTagA) const {
  // A missing tag proves nothing, so it must not pass as equal.
  if (sTagA.IsEmpty()) return false;
  if (sTagA.EqualsNoCase(sLookedA.GetString())) return true;
  return sLookedA.Find('-') >= 0 && !m_sSentMd5A.IsEmpty() && sTagA.EqualsNoCase(m_sSentMd5A.GetString());
}

// On the copy's tag alone: a store that keeps the condition leaves a later save there.
void S3FileSysVelSock::DeleteCopied(const CVelString& sBucket, const CVelString& sKey, const CVelStringA& sTagA) {
  VelHttpTxn txn;
  VelTErr eErr;
  CVelString sErr;
  CVelStringA sIfA;
  sIfA.Format("If-Match: \"%s\"\r\n", sTagA.GetString());
  // The outcome is dropped, as the caller is already returning the error of the copy.
  S3Request(txn, "DELETE", sBucket, sKey, false, sIfA, CVelStringA(), eErr, sErr);
}

bool S3FileSysVelSock::CopyFileFs(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  // The empty content type makes the copy keep the source's metadata.
  return CopyObject(sSrc, sDst, CVelStringA(), eErr, sErr);
}

// Asks the store once whether the last upload can be read back whole. Any other path passes
// without a request.
bool S3FileSysVelSock::HoldsWhatWasWritten(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  if (m_sSentPath.IsEmpty() || m_sSentPath != sPath) return true;
  CVelString sBucket, sKey;
  if (!GetS3Path(sPath, sBucket, sKey, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  VelHttpTxn head;
  VelTErr eHead;
  CVelString sHead;
  const bool bHead = S3Request(head, "HEAD", sBucket, sKey, false, CVelStringA(), CVelStringA(), eHead, sHead);
  if (HoldsSentBytes(sPath, head, eErr, sErr)) return true;
  if (!bHead) sErr += u": " + sHead;
  return false;
}

// A move is a copy and a delete, in that order, so a failed copy leaves the source in place. If
// the delete fails, both objects exist and the call reports failure.
bool S3FileSysVelSock::MoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) {
  if (!CopyObject(sSrc, sDst, CVelStringA(), eErr, sErr)) {
    sErr = u"copy when moving: " + sErr;
    return false;
  }
  if (!DeleteObject(true, sSrc, eErr, sErr)) {
    sErr = u"delete when moving: " + sErr;
    return false;
  }
  return true;
}

bool S3FileSysVelSock::DeleteObject(bool bFile, const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  CVelString sBucket, sKey;
  if (!GetS3Path(sPath, sBucket, sKey, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  // GetS3Path takes slashes off the end, and a folder's marker is found only under a key that ends
  // in one.
  if (!bFile && (sKey.IsEmpty() || !IsSlash(sKey[sKey.GetLength() - 1]))) sKey += u"/";
  if (sKey.IsEmpty()) sKey = u"/";
  // The records go before the request, so they do not speak for an object that may be gone even
  // when the answer is lost.
  if (bFile && m_sTransferPath == sPath) m_sTransferPath.Empty();
  if (bFile && m_sSentPath == sPath) m_sSentPath.Empty();
  if (bFile && m_sCopiedPath == sPath) m_sCopiedPath.Empty();
  VelHttpTxn txn;
  if (!S3Request(txn, "DELETE", sBucket, sKey, false, CVelStringA(), CVelStringA(), eErr, sErr)) return false;
  // S3 answers a successful delete with 204; any other success status is reported as a failure.
  if (txn.m_nStatus != 204) {
    sErr.Format(u"Unexpected DELETE status %d", txn.m_nStatus);
    return false;
  }
  return true;
}

bool S3FileSysVelSock::DeleteFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  return DeleteObject(true, sPath, eErr, sErr);
}

bool S3FileSysVelSock::DeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  CVelString sBucket, sKey;
  if (!GetS3Path(sPath, sBucket, sKey, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  if (sKey.IsEmpty()) {
    // A bucket holds everything under it; deleting a folder never takes it away.
    eErr = VelTErr_General;
    sErr = u"A bucket is not deleted as a folder: " + sBucket;
    return false;
  }
  // Removes the marker object alone. Objects below the folder stay, and while there are any,
  // GetInfo still finds the folder.
  return DeleteObject(false, sPath, eErr, sErr);
}

// Creates an empty object whose key ends in a slash, the marker that GetInfo and ListDir look for.
// With a bucket and no key, the same request on "/" creates the bucket.
bool S3FileSysVelSock::MakeFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  CVelString sBucket, sKey;
  if (!GetS3Path(sPath, sBucket, sKey, sErr, false)) {
    eErr = VelTErr_General;
    return false;
  }
  if (sKey.IsEmpty() || !IsSlash(sKey[sKey.GetLength() - 1])) sKey += u"/";
  VelHttpTxn txn;
  return S3Request(txn, "PUT", sBucket, sKey, false, CVelStringA(), CVelStringA(), eErr, sErr);
}

bool S3FileSysVelSock::CheckNewPath(const CVelString& sPath, bool bFolder, CVelString& sErr) {
  const bool bHostBased = m_bHostBasedAddr;
  // Host-based mode would turn the bucket to lower case inside GetS3Path and hide the capitals
  // this check is looking for. The flag is put back before any return.
  m_bHostBasedAddr = false;
  CVelString sBucket, sKey;
  const bool bMapped = GetS3Path(sPath, sBucket, sKey, sErr, false);
  m_bHostBasedAddr = bHostBased;
  if (!bMapped) return false;
  // Anything below a bucket is accepted; the rules that follow concern new buckets.
  if (!sKey.IsEmpty()) return true;
  if (!bFolder) {
    sErr = u"Files cannot be created at the top level of S3 server, only the buckets can";
    return false;
  }
  CVelString sLower = sBucket;
  sLower.MakeLower();
  if (sLower != sBucket) {
    sErr = u"Only buckets can be created at the top level and their names must be lower-case, not " + sBucket;
    return false;
  }
  return true;
}

// UploadFile sends every object as application/octet-stream, so the real type is set afterwards by
// copying the object onto itself. "/d/a.txt" is judged by "a.txt"; a name with no known type, or
// with that default one, needs no request.
bool S3FileSysVelSock::AfterFileCopy(const CVelString& sPath, TsFileSys*, int, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sTypeA;
  CVelString sTypeErr;
  int iSlash = sPath.ReverseFind(u'/');
  const CVelString sName = iSlash < 0 ? sPath : sPath.Mid(iSlash + 1);
  if (!VelConvertExtensionToMimeType(sName, sTypeA, sTypeErr) || sTypeA.IsEmpty() ||
      sTypeA == "application/octet-stream")
    return true;
  return CopyObject(sPath, sPath, sTypeA, eErr, sErr);
}

}  // namespace ts
