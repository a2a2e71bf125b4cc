#pragma once

// OrvaneFS: the user's folder on the maker's cloud drive as a file system, URLs
// "vesk://host[:port]" (TLS, port 443, no path). Every query is answered from the
// process-wide item cache g_OrvaneFileList (OrvaneFileList.h), which one loading
// connection fills from the service (ConnectAndLoadCache) while every other connection
// waits for it; every change the driver makes enters the cache at once. Requests go
// through the envelope OrvaneRequest (bearer authorization, "/api/" base, error
// texts). With an empty password the connection's user id is the access token itself;
// with a password the user id is the account name and the token of a password grant is
// kept in memory for the process (one per account) and asked anew only after a 401.
//
// Hosts, client id and secret are settings (OrvaneSetSettings) without built-in values.
// No token, password or client secret reaches a trace, a log or a Dump.
//
// Changes from a plain reading of the service's interface, for safety: a name from the
// service that cannot stand in a path is not listed; a path with an empty, "." or ".."
// component or a NUL is refused; a move onto an existing item renames that item aside
// and deletes it only after the move succeeded (else puts it back); DeleteFolder
// refuses a folder that still holds items (property 132 is not answered), so a failed
// child deletion never takes the folder's other content with it.

#include <cstdint>

#include "engine/fs/OrvaneFileList.h"
#include "engine/fs/OrvaneLongPoll.h"
#include "engine/fs/TsInetFileSys.h"
#include "engine/io/CJSONDocument.h"

namespace ts {

struct OrvaneSettings {
  CVelStringA sServiceHost;   // offered by ListServers
  CVelStringA sIdentityHost;  // "host[:port]" of the token endpoint
  CVelStringA sClientId;
  CVelString sClientSecret;
  int nSendRecvTimeout = 90;           // seconds
  CVelString sReadBlockSize = u"off";  // KiB an upload reads at a time, or "off"
  // Switches of the service's interface: the account in one "sync/index" request or by
  // "sync/directories"; listings with whole subtrees or one collection at a time;
  // uploads with the item's fields in the query or as a multipart form.
  bool bUseIndexListing = true;
  bool bListRecursively = true;
  bool bUseMultipartUpload = false;
};
void OrvaneSetSettings(const OrvaneSettings& settings);
OrvaneSettings OrvaneGetSettings();

// The text after the last "/" of a URI: the id it names (the whole text without "/").
CVelString OrvaneLastSegment(const CVelString& s);
// A string member of a reply by its dotted path; empty (and *pbFound false) when absent.
CVelString OrvaneStr(const CJSONDocument::CValue* pObj, const char16_t* szPath, bool* pbFound = nullptr);

// Drops the kept tokens of password grants (at sign-out).
void OrvaneForgetTokens();

// The upload's read block in KiB from the setting: 0 for "off" (any case), 1024 for an
// empty or out-of-range (below 32, above 16384) value, else the number.
unsigned CsGetReadBlockSize();

// Seconds of send/receive time-out for an upload of nSize bytes: 120 per GiB, at most
// 690, never below the setting.
int OrvaneUploadTimeout(int64_t nSize);
// The media type of a path's extension (case counts); false with the reason when none.
bool CsVelConvertExtensionToMimeType(const CVelString& sPath, CVelStringA& sType, CVelString& sErr);
// Everything but the unreserved characters as %XX of its UTF-8 bytes: safe inside a
// query value.
CVelStringA OrvaneEscapeQueryValue(const CVelString& s);

class OrvaneFS : public TsInetFileSys {
 public:
  static constexpr int kErrCacheEmpty = 11;
  static constexpr int kErrAuth = 2;
  static constexpr int kErrRefused = 7;
  static constexpr int kErrQuota = 8;
  static constexpr int kErrTimeout = 4;
  static constexpr int kErrConnLost = 3;
  static constexpr int kRecoveryRounds = 100;

  OrvaneFS();
  ~OrvaneFS() override;

  std::unique_ptr<TsFileSys> NewInstance() override;
  bool GetBool(int nProp) override;
  CVelString GetText(int nProp) override;
  void Init() override;
  int GetDefaultPort() override { return 443; }
  bool UserIdIsSecret() override { return true; }
  CVelString GetSchemeName() override { return u"vesk://"; }
  bool ListServers(const TsConnectInfo& conn, CVelList<TsServerInfo>& servers, ICopyProgress* pProgress,
                   CVelString& sErr) override;
  // Waits while another connection loads the cache; fails with the loader's reason when
  // the cache stayed empty.
  bool ConnectFS(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) override;
  // Connects as the loading connection and fills the empty cache from the service. The
  // loading flag is cleared whatever happens, and a failure's reason stays for the
  // connections that wait.
  bool ConnectAndLoadCache(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr);
  void Disconnect() override;

  bool ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) override;
  bool GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr) override;
  bool GetFileModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr, CVelString& sErr) override;
  bool GetFreeDiskSpace(const CVelString& sPath, int64_t& nAvailable, int64_t& nFree, int64_t& nTotal, VelTErr& eErr,
                        CVelString& sErr) override;
  bool GetFreeDiskSpaceDirect(int64_t& nAvailable, int64_t& nFree, int64_t& nTotal, VelTErr& eErr, CVelString& sErr);
  bool MoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool MoveFolder(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool MoveObject(bool bFile, const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr);
  bool DeleteFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool MakeFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool DeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool DownloadFile(const CVelString& sPath, const CVelString& sLocalDst, int64_t& nSize, VelTErr& eErr,
                    CVelString& sErr) override;
  bool UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  // Downloads into a temporary file (no random access here).
  bool GetFileCrc(const CVelString& sPath, uint8_t digest[16], int64_t& nLength, VelTErr& eErr,
                  CVelString& sErr) override;

  // Monitoring: the whole account is watched (the folder is not used). On the loading
  // connection StartMonitoring subscribes and then fills the cache; on another, the
  // cache must be loaded and it only subscribes.
  bool StartMonitoring(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  // One held poll; the caller's list gets the notices queued so far (it is replaced).
  bool GetChangedItems(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr) override;
  bool StopMonitoring(VelTErr& eErr, CVelString& sErr) override;
  // Ends a held poll from another thread.
  void AbortPoll() { m_sock.WakeForAbort(); }

  // The envelope: sURI below "/api/" (or beginning with "/api"), the query as written.
  // True for a final 2xx; the response stays in txn.
  bool OrvaneRequest(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sURI, VelTErr& eErr,
                     CVelString& sErr, bool bNoRetry);
  // The same, refused (kind 11) while the item cache is empty.
  bool OrvaneRequestChecked(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sURI, VelTErr& eErr,
                            CVelString& sErr, bool bNoRetry);
  static void CheckError(VelHttpTxn& txn, VelTErr& eErr, CVelString& sErr);
  // sAuthHeader gets "Authorization: Bearer <token>\r\n".
  bool RequestToken(bool bUseProxy, const CVelStringA& sGrantType, const CVelStringA& sExtraParams,
                    CVelStringA& sAuthHeader, VelTErr& eErr, CVelString& sErr);
  static bool UnixTimeToInetTime(int64_t t, CVelStringA& sTime, CVelString& sErr);
  // Whether the server path names the engine's state folder or something in it.
  static bool IsStateItem(const CVelString& sServerPath);

  // Fills the empty cache from "sync/index" or, with the index listing switched off, by
  // "sync/directories"; on failure the cache is left empty.
  bool PopulateAccount(VelTErr& eErr, CVelString& sErr);
  bool PopulateAccountSyncApi(VelTErr& eErr, CVelString& sErr);
  // "--" and 30 random lower-case letters.
  static CVelStringA MakeMultipartBoundary();

  bool m_bListRecursively = false;
  bool m_bLoadingConnection = false;
  CsLongPoll m_poll{this};

 private:
  // bRenew: sLineA holds a token the service refused; a fresh one replaces it.
  bool AuthHeader(bool bRenew, CVelStringA& sLineA, VelTErr& eErr, CVelString& sErr);
  // The DELETE of a folder, whatever it holds.
  bool DeleteFolderTree(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
  bool CheckPath(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
  bool LookUpId(const CVelString& sServerPath, CVelString& sId);
  // One PUT that moves or renames an item; the cache is not touched.
  bool PutMove(bool bFile, const CVelString& sId, const CVelString& sOldParent, const CVelString& sNewParent,
               const CVelString& sNewName, bool bRecordTid, VelTErr& eErr, CVelString& sErr, int& nStatus);
  // Enters a move the service made into the cache; false when the cache cannot follow.
  bool CacheMove(const CVelString& sId, const CVelString& sOldParent, const CVelString& sNewParent,
                 const CVelString& sNewName, CVelString& sErr);
  bool RecoverLostUpload(const CVelString& sPath, const CVelString& sName, const CVelString& sParentId,
                         const CVelString& sFileId, CVelString& sNewId, VelTErr& eErr, CVelString& sErr);
};

// Adds a listing node and its subtree below sParentId (empty for the root). A node
// whose name cannot stand in a path is left out with its subtree. With pFetch the
// listing holds one level: each child collection is fetched through pFetch (a child id
// that names no collection of the service is refused, kind 7).
bool OrvaneListNode(const CVelString& sParentId, const CJSONDocument::CValue* pNode, VelTErr& eErr, CVelString& sErr,
                    OrvaneFS* pFetch = nullptr);
// Fills the empty cache from the reply of "sync/index" (the root and the state
// collection); on failure the cache is emptied. Used by the driver and the fuzz target.
bool OrvanePopulateFromIndex(const CVelStringA& sBody, VelTErr& eErr, CVelString& sErr);

}  // namespace ts
