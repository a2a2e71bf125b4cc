#pragma once

// TsspFileSys: another computer's files through its peer-transfer server, one HTTP POST
// per operation ("tstp://host[:33333]/path", "tstps://" over TLS). A host
// "computer.user.tandemsync" is found through the mediator or the local scan.
//
// Safety rules: credentials travel only as Digest over plain connections and to the
// mediator (a Basic challenge there is refused); a scan answer only proposes an address,
// and only from the subnet of the interface it was heard on; nothing of a server is
// trusted before its connect request succeeds. Answers are hostile input: a record cut
// short, a "read" count unlike the body, a listing item with a bad name or without size
// or time and a name listed twice fail the operation.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "engine/base/CVelList.h"
#include "engine/fs/TsInetFileSys.h"

namespace ts {

// One computer as the mediator or a scan answer describes it.
struct TsComputerInfo {
  CVelStringA m_sComputerNameA;
  CVelStringA m_sUserIdA;
  CVelStringA m_sIpAddrExtA;
  int32_t m_nPortExtClaimed = 0;
  int32_t m_nPortExtActual = 0;
  CVelStringA m_sIpAddrIntA;
  int32_t m_nPortInt = 0;
  int32_t m_nViaForwarder = 0;  // key y
  CVelStringA m_sFwdNameA;
  CVelStringA m_sFwdIpAddrExtA;
  int32_t m_nFwdPortExt = 0;
  CVelStringA m_sFwdIpAddrIntA;
  int32_t m_nFwdPortInt = 0;
  bool m_bActive = true;
  bool m_bTalkBack = false;
  uint32_t m_nTime = 0;
  uint32_t m_nLastSeen = 0;
  int32_t m_nUp = 0;
  CVelStringA ToString() const;
};

// Settings: the mediator's host (empty: no mediator), its port (80), the scan's ports
// (33338 pings, 33339 answers) and how long the scan listens after the last answer. The
// driver's waits follow TsSleepSec's clock (TsSetWaitSecondMs).
struct TsspSettings {
  CVelString m_sMediatorHost;
  int m_nMediatorPort = 80;
  int m_nPingPort = 33338;
  int m_nAnswerPort = 33339;
  int m_nScanWaitSec = 2;
};
void TsspSetSettings(const TsspSettings& settings);
TsspSettings TsspGetSettings();
// Forgets the local scan's cache (tests).
void TsspForgetScanCache();

void TsBuildServerName(CVelString* pOut, const TsComputerInfo& c);
void TsServerInfoText(CVelString* pOut, bool bGlobal, const TsComputerInfo& c);
bool TsCutPrefixA(const CVelStringA& sText, const char* szPrefix, CVelStringA* pTail);
// One datagram answering the scan's ping, heard from nFromAddr (network order) on an
// interface with nIfAddr/nIfMask; false when it is ignored.
bool TsspParseScanAnswer(const CVelStringA& sData, uint32_t nFromAddr, uint32_t nIfAddr, uint32_t nIfMask,
                         const CVelString& sUserId, TsComputerInfo& out);
// Mediator records (Tic) one after another; incomplete and inactive ones are dropped.
void TsspParseMediatorRecords(const CVelStringA& sBody, CVelList<TsComputerInfo>& computers);
// The bodies of the server's replies, read whole or refused with the reason in sErr: a
// folder listing (file records, each named by one entry name, none twice), the one file
// record of an item (bKeepSize: a link's target keeps its size even as a folder), and
// the change records of a poll.
bool TsspReadListing(const CVelStringA& sBody, CVelList<TsFileInfo>& list, CVelString& sErr);
bool TsspReadFileRecord(const CVelStringA& sBody, TsFileInfo& info, bool bKeepSize, CVelString& sErr);
bool TsspReadChanges(const CVelStringA& sBody, CVelList<TsFileChange>& changes, CVelString& sErr);

class TsspFileSys : public TsInetFileSys {
 public:
  static constexpr int kDefaultPort = 33333;

  TsspFileSys();
  ~TsspFileSys() override;

  std::unique_ptr<TsFileSys> NewInstance() override;
  bool GetBool(int nProp) override;
  CVelString GetText(int nProp) override;
  void Init() override;
  bool BreakURL(const CVelString& sUrl, CVelString& sServer, CVelString& sPath, CVelString& sErr) override;
  bool ListServers(const TsConnectInfo& conn, CVelList<TsServerInfo>& servers, ICopyProgress* pProgress,
                   CVelString& sErr) override;
  bool ConnectFS(const TsConnectInfo& conn, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) override;
  bool SetRootDir(const CVelString& sRootDir, VelTErr& eErr, CVelString& sErr) override;
  int GetDefaultPort() override { return kDefaultPort; }
  CVelString GetServerPath(const CVelString& sPath) override;

  bool ListDir(const CVelString& sPath, CVelList<TsFileInfo>& list, VelTErr& eErr, CVelString& sErr) override;
  bool IsFile(const CVelString& sPath, bool& bIsFile, VelTErr& eErr, CVelString& sErr) override;
  bool IsFolder(const CVelString& sPath, bool& bIsFolder, VelTErr& eErr, CVelString& sErr) override;
  bool GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr) override;
  bool GetFreeDiskSpace(const CVelString& sPath, int64_t& nAvailable, int64_t& nFree, int64_t& nTotal, VelTErr& eErr,
                        CVelString& sErr) override;
  bool MoveFile(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool MoveFolder(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool DeleteFile(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool MakeFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool DeleteFolder(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool GetLinkInfo(const CVelString& sPath, CVelString& sTarget, VelTErr& eErr, CVelString& sErr) override;
  bool GetLinkTargetInfo(const CVelString& sPath, TsFileInfo& info, VelTErr& eErr, CVelString& sErr) override;
  bool CreateLink(const CVelString& sPath, bool bFolder, const CVelString& sTarget, VelTErr& eErr,
                  CVelString& sErr) override;
  bool DeleteLink(const CVelString& sPath, bool bFolder, VelTErr& eErr, CVelString& sErr) override;
  bool DownloadFile(const CVelString& sPath, const CVelString& sLocalDst, int64_t& nSize, VelTErr& eErr,
                    CVelString& sErr) override;
  bool UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool CopyFileFs(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr) override;
  bool SendRecvTstpReq(VelHttpTxn& txn, const CVelStringA& sOp, const CVelString& sPath, VelTErr& eErr,
                       CVelString& sErr) override;
  bool GetFileCrc(const CVelString& sPath, uint8_t digest[16], int64_t& nLength, VelTErr& eErr,
                  CVelString& sErr) override;
  bool OpenLockedFile(const CVelString& sPath, int nDescr, VelTErr& eErr, CVelString& sErr) override;
  bool OpenFile(int nDescr, const CVelString& sPath, int nMode, VelTErr& eErr, CVelString& sErr) override;
  bool CloseFile(int nDescr, VelTErr& eErr, CVelString& sErr) override;
  bool GetFilePosn(int nDescr, int64_t& nPosn, VelTErr& eErr, CVelString& sErr) override;
  bool SetFilePosn(int nDescr, int64_t nPosn, VelTErr& eErr, CVelString& sErr) override;
  bool SetFileLength(int nDescr, int64_t nLength, VelTErr& eErr, CVelString& sErr) override;
  bool ReadBufPosn(int nDescr, int64_t nPosn, void* pBuf, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                   CVelString& sErr) override;
  bool ReadBuf(int nDescr, void* pBuf, uint32_t nLen, uint32_t& nRead, VelTErr& eErr, CVelString& sErr) override;
  bool ReadBufCrc(int nDescr, CVelStringA& sCrc, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                  CVelString& sErr) override;
  bool ReadBufCrcPosn(int nDescr, int64_t nPosn, CVelStringA& sCrc, uint32_t nLen, uint32_t& nRead, VelTErr& eErr,
                      CVelString& sErr) override;
  bool WriteBufPosn(int nDescr, int64_t nPosn, const void* pBuf, uint32_t nLen, VelTErr& eErr,
                    CVelString& sErr) override;
  bool WriteBuf(int nDescr, const void* pBuf, uint32_t nLen, VelTErr& eErr, CVelString& sErr) override;
  bool GetAttributes(const CVelString& sPath, uint32_t& nAttr, VelTErr& eErr, CVelString& sErr) override;
  bool SetAttributes(const CVelString& sPath, uint32_t nAttr, VelTErr& eErr, CVelString& sErr) override;
  bool GetFileModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr, CVelString& sErr) override;
  bool SetFileModTime(const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr, CVelString& sErr) override;
  bool GetFolderModTime(const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr,
                        CVelString& sErr) override;
  bool SetFolderModTime(const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr, CVelString& sErr) override;
  bool GetSecurityDescr(const CVelString& sPath, CVelStringA& sDescr, VelTErr& eErr, CVelString& sErr) override;
  bool SetSecurityDescr(const CVelString& sPath, const CVelStringA& sDescr, VelTErr& eErr, CVelString& sErr) override;
  bool StartMonitoring(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  bool GetChangedItems(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr) override;
  bool StopMonitoring(VelTErr& eErr, CVelString& sErr) override;

  // The one request primitive: POST "/<op>" (or "/SendReq" through a forwarder).
  bool TstpRequest(VelHttpTxn& txn, const CVelStringA& sOpA, const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
  bool ListServersMediated(const CVelString& sMediatorHost, const CVelString& sUserId, const CVelString& sPassword,
                           CVelStringA* pClientIpA, CVelList<TsComputerInfo>& computers, ICopyProgress* pProgress,
                           VelTErr& eErr, CVelString& sErr);
  static bool ListServersLocal(const CVelString& sUserId, CVelList<TsComputerInfo>& computers, ICopyProgress* pProgress,
                               VelTErr& eErr, CVelString& sErr);

  CVelString m_sUrlInTstpServer;
  CVelString m_sTstpHomeFolder;
  std::map<int32_t, bool> m_mapServerProps;
  CVelStringA m_sForwarderNameA;
  CVelStringA m_sForwarderAddrA;
  int m_nForwarderPort = 0;
  CVelString m_sUserId;
  CVelString m_sComputerId;
  CVelStringA m_sTicketA;
  CVelStringA m_sSessionIdA;
  int32_t m_nReqSeqNo = 0;
  CVelString m_sCallerName;
  CVelStringA m_sCallerA;
  CVelStringA m_sMyExtIpAddrA;
  int32_t m_nMyPortExt = 0;
  int32_t m_nMyPortInt = 0;
  bool m_bSendClientAddr = false;
  CVelStringA m_sServerIdA;

 private:
  bool ReadServerProps(VelHttpTxn& txn);
  bool ConnectSocket(VelTErr& eErr, CVelString& sErr);
  bool Simple(const char* szOp, const CVelString& sPath, const CVelStringA& sHeadersA, VelTErr& eErr, CVelString& sErr);
  bool GetModTime(const char* szOp, const CVelString& sPath, int64_t& tMod, int64_t& tCre, VelTErr& eErr,
                  CVelString& sErr);
  bool SetModTime(const char* szOp, const CVelString& sPath, int64_t tMod, int64_t tCre, VelTErr& eErr,
                  CVelString& sErr);
  bool ReadLocked(VelHttpTxn& txn, const CVelString& sPath, const char16_t* szWhat, VelTErr& eErr, CVelString& sErr);
  bool ReadCrcAnswer(VelHttpTxn& txn, CVelStringA& sCrc, uint32_t& nRead, VelTErr& eErr, CVelString& sErr);
};

}  // namespace ts
