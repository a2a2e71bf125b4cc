#pragma once

// S3FileSysVelSock: the buckets and objects of an S3 object store as folders and files.
// URLs "s3://host/bucket/path" (plain, port 80) and "s3s://" (TLS, port 443). A folder
// is a zero-length marker object whose key ends in "/". Requests are signed with
// Signature Version 2 (HMAC-SHA1); the bucket travels in the path or, with host-based
// addressing, in the host name.
//
// The Secret Access Key only signs: it is never handed to the HTTP client's own
// authentication, so a server cannot ask for it in clear. The endpoint host and domain
// are settings (TsSetS3Endpoint); with no endpoint host set, every host counts as the
// endpoint. A read-only side gets no folder markers written by GetInfo, and DeleteFolder
// never deletes a bucket.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/fs/TsInetFileSys.h"

namespace ts {

// The service's canonical endpoint host ("s3.example.net") and the domain all its
// endpoint hosts share (".example.net"). Empty by default.
void TsSetS3Endpoint(const CVelStringA& sHostA, const CVelStringA& sDomainA);
CVelStringA TsGetS3EndpointHost();
CVelStringA TsGetS3EndpointDomain();

class S3FileSysVelSock : public TsInetFileSys {
 public:
  static constexpr int64_t kMultipartFrom = 10485760;  // uploads and ranged downloads
  static constexpr int64_t kPartSize = 5242880;
  static constexpr int64_t kCopyPartFrom = 104857600;

  S3FileSysVelSock();
  ~S3FileSysVelSock() override;

  std::unique_ptr<TsFileSys> NewInstance() override;
  bool GetBool(int nProp) override;
  CVelString GetText(int nProp) override;
  // Keys differ by every byte; times stay coarse (the default).
  bool FoldsNameCase() override { return false; }
  void Init() override;
  bool ListServers(const TsConnectInfo& conn, CVelList<TsServerInfo>& servers, ICopyProgress* pProgress,
                   CVelString& sErr) override;
  bool ConnectFS(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) override;
  bool ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) override;
  bool GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr) override;
  bool IsFile(const CVelString& sPath, bool& bIsFile, VelTErr& eErr, CVelString& sErr) override;
  bool CheckNewPath(const CVelString& sPath, bool bFolder, CVelString& sErr) override;
  bool MoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool HoldsWhatWasWritten(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool DeleteFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool MakeFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool DeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool DownloadFile(const CVelString& sPath, const CVelString& sLocalDst, int64_t& nSize, VelTErr& eErr,
                    CVelString& sErr) override;
  bool UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool CopyFileFs(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool AfterFileCopy(const CVelString& sPath, TsFileSys* pSrcFs, int nUnused, VelTErr& eErr, CVelString& sErr) override;
  // The MD5 the store keeps of an object sent in one piece (its ETag, from one HEAD
  // request); an object sent in parts has no such digest, and the call fails.
  bool GetFileCrc(const CVelString& sPath, uint8_t digest[16], int64_t& nLength, VelTErr& eErr,
                  CVelString& sErr) override;
  // The MD5 of the object's ETag as the last listing of its folder gave it.
  bool GetListedFileCrc(const CVelString& sPath, const TsFileInfo& listed, uint8_t digest[16], VelTErr& eErr,
                        CVelString& sErr) override;
  // From the ETag of the answer to a transfer in one piece.
  bool DigestOfLastTransfer(const CVelString& sPath, uint8_t digest[16]) override;
  bool GetStoreTag(const CVelString& sPath, CVelStringA& sTag, VelTErr& eErr, CVelString& sErr) override;
  bool TagOfLastCopy(const CVelString& sDst, CVelStringA& sTag) override;
  int GetDefaultPort() override { return m_params.m_bSSL ? 443 : 80; }

  // sURI is "/" + key inside the bucket, maybe with a query; sExtraA complete "x-amz-"
  // lines in ascending name order. Lines already in the transaction's request headers go
  // first. The response stays in the transaction.
  virtual bool S3Request(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sBucket, const CVelString& sURI,
                         bool bEscapeBrowserMode, const CVelStringA& sExtraA, const CVelStringA& sContentTypeA,
                         VelTErr& eErr, CVelString& sErr);
  // sResource: the escaped request path as sent.
  virtual bool MakeAuthHeader(const CVelStringA& sVerbA, const CVelString& sBucket, const CVelString& sResource,
                              const CVelStringA& sContentTypeA, const CVelStringA& sDateA, const CVelStringA& sAmzA,
                              CVelStringA& sAuthLineA, CVelString& sErr);
  // S3Request, then an error document in a successful answer is a failure (kind 7).
  bool S3RequestXml(VelHttpTxn& txn, const CVelStringA& sVerbA, const CVelString& sBucket, const CVelString& sURI,
                    bool bEscapeBrowserMode, const CVelStringA& sExtraA, const CVelStringA& sContentTypeA,
                    VelTErr& eErr, CVelString& sErr);
  // sFolderPath is empty or starts with "/"; the bucket is lower-cased with host-based
  // addressing.
  bool GetS3Path(const CVelString& sPath, CVelString& sBucket, CVelString& sFolderPath, CVelString& sErr,
                 bool bAllowNoBucket);

  bool m_bHostBasedAddr = false;
  CVelStringA m_sBaseHostA;

 private:
  // A HEAD of the object at sPath; the status is the caller's to read.
  bool HeadObject(const CVelString& sPath, VelHttpTxn& txn, VelTErr& eErr, CVelString& sErr);
  bool ConnectSocket(VelTErr& eErr, CVelString& sErr);
  // ListDir without its look for a missing folder's marker: an empty list for a folder
  // that is not there.
  bool ListObjects(const CVelString& sPath, const CVelString& sBucket, const CVelString& sInside,
                   CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr);
  // nSize: the bytes sent to sPath, -1 for a download.
  void KeepTransferDigest(const CVelString& sPath, const VelHttpTxn& txn, int64_t nSize);
  bool SentTo(const CVelString& sPath) const {
    return m_nTransferSize >= 0 && !m_sTransferPath.IsEmpty() && m_sTransferPath == sPath;
  }
  bool HoldsSentBytes(const CVelString& sSrc, const VelHttpTxn& head, VelTErr& eErr, CVelString& sErr) const;
  // A HEAD of the key: 1 an object answered in txn, 0 none there, -1 failed (eErr, sErr).
  int HeadObject(const CVelString& sBucket, const CVelString& sKey, VelHttpTxn& txn, VelTErr& eErr, CVelString& sErr);
  CVelStringA OptionHeaders(bool bAcl, bool bRest) const;
  bool CopyObject(const CVelString& sSrc, const CVelString& sDst, const CVelStringA& sContentTypeA, VelTErr& eErr,
                  CVelString& sErr);
  bool ShowsSentBytes(const CVelStringA& sLookedA, const CVelStringA& sTagA) const;
  void DeleteCopied(const CVelString& sBucket, const CVelString& sKey, const CVelStringA& sTagA);
  bool CopyObjectOnServer(const CVelString& sSrc, const CVelString& sDst, const CVelStringA& sContentTypeA,
                          VelTErr& eErr, CVelString& sErr);
  bool DeleteObject(bool bFile, const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
  void AbortMultipartUpload(const CVelString& sKey, const CVelString& sBucket, const CVelStringA& sUploadId);
  bool InitiateMultipart(const CVelString& sBucket, const CVelString& sKey, const CVelStringA& sExtraA,
                         const CVelStringA& sContentTypeA, CVelStringA& sUploadId, VelTErr& eErr, CVelString& sErr);
  // pEtagA: the entity tag the store's answer gives the object, bare (empty if it gave none).
  bool CommitMultipart(const CVelString& sBucket, const CVelString& sKey, const CVelStringA& sUploadId,
                       const CVelList<CVelStringA>& etags, const CVelStringA& sContentTypeA, VelTErr& eErr,
                       CVelString& sErr, CVelStringA* pEtagA = nullptr);

  CVelString m_sTransferPath;  // empty: the last transfer gave no digest
  // Each object listed with an MD5 for its ETag, by bucket and key, as last listed: a
  // digest costs no request later, and stands for the very object the listing showed.
  struct ListedObject {
    int64_t nSize;
    int64_t nModTime;
    uint8_t digest[16];
  };
  std::unordered_map<std::u16string, ListedObject> m_listed;
  uint8_t m_transferDigest[16] = {};
  int64_t m_nTransferSize = -1;
  // The object this driver uploaded last and its size, sent whole or in parts: its copy
  // onto a name must find that size there.
  CVelString m_sSentPath;
  int64_t m_nSentSize = -1;
  // The entity tag its upload (or, sent in parts, its commit) was answered with, bare, or
  // the one the store derives from the parts' tags where the commit's answer gave none: in
  // parts no digest of the bytes, but the store must show it, else they are not those sent.
  CVelStringA m_sSentEtagA;
  // Sent in parts: the MD5 of its bytes, a whole copy's answer may name it, and of each
  // range a copy in parts takes, which a part copy's answer may name.
  CVelStringA m_sSentMd5A;
  std::vector<CVelStringA> m_sentRangeMd5s;
  // The last copy's destination and the tag its answer gave the object made there.
  CVelString m_sCopiedPath;
  CVelStringA m_sCopiedTagA;
};

// The commit document of a multipart upload or copy (parts numbered from 1).
CVelStringA S3CommitDocument(const CVelList<CVelStringA>& etags);
// "Tue, 15 Dec 2026 10:00:00 +0000" for a time in seconds since 1970.
CVelStringA S3DateText(int64_t tUnix);

}  // namespace ts
