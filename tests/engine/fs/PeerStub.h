#pragma once

// Test drivers over a local folder: TestFs answers chosen properties 20, 26 and 27 and a
// route kind, and records which copy operations it was asked for; PeerStub adds the
// peer side of the block-compare requests, served from its own descriptors 0 (the file
// compared against) and 1 (the file written), as the wire section describes.

#include <cstdio>
#include <string>
#include <vector>

#include "FsTestUtil.h"
#include "engine/fs/TsBlockTransfer.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/VelHttpMessage.h"

namespace ts::test {

class TestFs : public UnixFileSys {
 public:
  TestFs(bool bLocal, bool bRandom, bool bBlock, int nRoute)
      : m_bLocal(bLocal), m_bRandom(bRandom), m_bBlock(bBlock), m_nRoute(nRoute) {}
  bool GetBool(int nProp) override {
    if (nProp == kTsPropLocal) return m_bLocal;
    if (nProp == kTsPropRandomAccess) return m_bRandom;
    if (nProp == kTsPropBlockCompare) return m_bBlock;
    return UnixFileSys::GetBool(nProp);
  }
  bool Connect(const fsys::path& root) {
    TsConnectInfo conn;
    conn.m_sUrl = u"file://" + Wide(root.string());
    VelTErr eErr;
    CVelString sErr;
    bool bOk = ConnectFS(conn, nullptr, eErr, sErr);
    m_nRouteKind = m_nRoute;
    return bOk;
  }
  bool CopyFileFromLocal(TsFileToRead& src, const CVelString& sDst, int64_t& n, VelTErr& e, CVelString& s) override {
    calls.push_back("CopyFileFromLocal");
    return UnixFileSys::CopyFileFromLocal(src, sDst, n, e, s);
  }
  bool UploadFile(TsFileToRead& src, const CVelString& sDst, VelTErr& e, CVelString& s) override {
    calls.push_back("UploadFile");
    // A peer reads the open file to read; this one copies by path.
    src.Close();
    return UnixFileSys::UploadFile(src, sDst, e, s);
  }
  bool DownloadFile(const CVelString& sPath, const CVelString& sLocal, int64_t& n, VelTErr& e, CVelString& s) override {
    calls.push_back("DownloadFile");
    return UnixFileSys::DownloadFile(sPath, sLocal, n, e, s);
  }
  bool OpenFile(int nDescr, const CVelString& sPath, int nMode, VelTErr& e, CVelString& s) override {
    if (Narrow(sPath).find("_tstmp") != std::string::npos) calls.push_back("OpenFile temp");
    return UnixFileSys::OpenFile(nDescr, sPath, nMode, e, s);
  }
  std::vector<std::string> calls;

 private:
  bool m_bLocal, m_bRandom, m_bBlock;
  int m_nRoute;
};

class PeerStub : public TestFs {
 public:
  PeerStub() : TestFs(false, true, true, kTsRouteLan) {}
  bool SendRecvTstpReq(VelHttpTxn& txn, const CVelStringA& sOp, const CVelString&, VelTErr& eErr,
                       CVelString& sErr) override {
    calls.push_back(std::string(sOp.GetString()));
    requests.push_back(std::string(sOp.GetString()) + " " + std::string(txn.m_sReqHeadersA.GetString()));
    CVelStringA sReply;
    if (sOp == "DownloadFileBlock" || sOp == "UploadFileBlock-CompareCRC") {
      if (endAtOnce) {
        sReply = "=0 0 x\n";
      } else if (!Compare(txn.m_sSendBodyA, sOp == "DownloadFileBlock", sReply, eErr, sErr)) {
        return false;
      }
    } else if (sOp == "UploadFileBlock-SendBlocks") {
      if (!Apply(txn.m_sSendBodyA, eErr, sErr)) return false;
    }
    txn.m_RecvBody.SetFromText(sReply);
    return true;
  }
  bool endAtOnce = false;  // answer every comparison with a length-0 line
  bool corrupt = false;    // flip a byte of every "!" block sent
  std::vector<std::string> requests;

 private:
  // Each listed block against this side's descriptor 0.
  bool Compare(const CVelStringA& sList, bool bWithData, CVelStringA& sReply, VelTErr& eErr, CVelString& sErr) {
    int iPos = 0;
    for (;;) {
      CVelStringA sLine = sList.Tokenize("\n", iPos);
      if (iPos < 0) break;
      unsigned long long nPosn = 0;
      unsigned nLen = 0;
      char szCrc[65] = {};
      if (std::sscanf(sLine.GetString(), "%llX %X %64s", &nPosn, &nLen, szCrc) != 3) continue;
      std::vector<char> buf(nLen);
      uint32_t nRead = 0;
      if (!ReadBufPosn(0, static_cast<int64_t>(nPosn), buf.data(), nLen, nRead, eErr, sErr)) return false;
      if (nRead == 0) break;
      CVelStringA sData(buf.data(), static_cast<int>(nRead));
      const CVelStringA sCrc = VelMd5HexA(sData);
      const bool bSame = nRead == nLen && sCrc == CVelStringA(szCrc);
      sReply.AppendFormat("%c%llX %X %s\n", bSame ? '=' : '!', nPosn, nRead, sCrc.GetString());
      if (!bSame && bWithData) {
        if (corrupt) sData.SetAt(0, static_cast<char>(sData[0] ^ 1));
        sReply.Append(sData.GetString(), sData.GetLength());
      }
    }
    return true;
  }
  // "=" blocks copied from descriptor 0 to 1, "!" blocks written to 1.
  bool Apply(const CVelStringA& sBody, VelTErr& eErr, CVelString& sErr) {
    int i = 0;
    while (i < sBody.GetLength()) {
      int iEnd = sBody.Find('\n', i);
      CVelStringA sLine = sBody.Mid(i, iEnd - i);
      i = iEnd + 1;
      unsigned long long nPosn = 0;
      unsigned nLen = 0;
      char szCrc[65] = {};
      std::sscanf(sLine.GetString() + 1, "%llX %X %64s", &nPosn, &nLen, szCrc);
      std::vector<char> buf(nLen);
      if (sLine[0] == '!') {
        std::copy(sBody.GetString() + i, sBody.GetString() + i + nLen, buf.begin());
        i += static_cast<int>(nLen);
      } else {
        uint32_t nRead = 0;
        if (!ReadBufPosn(0, static_cast<int64_t>(nPosn), buf.data(), nLen, nRead, eErr, sErr)) return false;
      }
      if (!WriteBufPosn(1, static_cast<int64_t>(nPosn), buf.data(), nLen, eErr, sErr)) return false;
    }
    return true;
  }
};

}  // namespace ts::test
