#include "engine/synclib/StateFile.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/synclib/Analysis.h"
#include "engine/synclib/Generations.h"

#include "engine/base/CTime.h"
#include "engine/io/TsTic.h"
#include "engine/net/RfComposeUnicode.h"

namespace ts {

namespace {

// One token of the node-tree format: a node's record (its opening '<' read too), or the
// '>' that ends a node's children; kFailed carries the reader's error text.
struct CTreeToken {
  enum class EKind { kRecord, kEnd, kFailed };
  EKind eKind = EKind::kFailed;
  CFileState st;
  CVelString sName;
  CGenList gens;
  CMd5Digest md5;
  bool bMd5 = false;
  CVelString sErr;
};

// The tokens of one node-tree state file, up to the end of its top node. Read on the
// caller's thread, or (bAhead, for a large file) on a thread of its own that stays a
// bounded number of tokens ahead, while the caller enters the ones read into the tree:
// reading and entering then take the time of the slower one, not of both. The stream
// is only touched by the reading thread until the tokens end.
class CTreeTokens {
 public:
  CTreeTokens(GInStream& s, bool bAhead) : m_s(s) {
    if (bAhead) m_thread = std::thread([this] { ReadAhead(); });
  }
  ~CTreeTokens() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bCancel = true;
    }
    m_room.notify_one();
    m_thread.join();
  }
  CTreeTokens(const CTreeTokens&) = delete;
  CTreeTokens& operator=(const CTreeTokens&) = delete;

  // The next token, valid until the next call.
  CTreeToken& Next() {
    if (!m_thread.joinable()) {
      m_token = CTreeToken();
      Read(m_token);
      return m_token;
    }
    if (m_iNext == m_batch.size()) {
      // No spin first: the reader takes longer for a batch than a spin lasts, and on a
      // busy machine the spin takes the core the reader needs.
      std::unique_lock<std::mutex> lock(m_mutex);
      m_ready.wait(lock, [&] { return !m_batches.empty(); });
      m_batch = std::move(m_batches.front());
      m_batches.pop_front();
      m_iNext = 0;
      lock.unlock();
      m_room.notify_one();
    }
    return m_batch[m_iNext++];
  }

 private:
  static constexpr size_t kBatch = 256;
  static constexpr size_t kMaxBatches = 16;

  // Reads one token; false when the tokens end (the top node's end, or a failure).
  bool Read(CTreeToken& t) {
    char c;
    t.eKind = CTreeToken::EKind::kFailed;
    if (!m_s.PeekChar(&c, t.sErr)) return false;
    // The top node's record comes first, without the look for an end.
    if (m_nDepth > 0 && c == '>') {
      m_s.GetChar(&c, t.sErr);
      t.eKind = CTreeToken::EKind::kEnd;
      return --m_nDepth > 0;
    }
    if (c == '\n') m_s.GetChar(&c, t.sErr);
    if (!GetTicPrefix(m_s, '[', t.sErr) || !t.st.GetTic(m_s, t.sName, t.gens, t.sErr, &t.md5, &t.bMd5)) return false;
    if (t.sName.GetLength() > kStateMaxNameBytes || t.st.m_sItemNameFs.GetLength() > kStateMaxNameBytes) {
      t.sErr = u"name in state file too long";
      return false;
    }
    if (!GetTicPrefix(m_s, '<', t.sErr)) return false;
    t.eKind = CTreeToken::EKind::kRecord;
    ++m_nDepth;
    return true;
  }

  void ReadAhead() {
    for (bool bMore = true; bMore;) {
      std::vector<CTreeToken> batch(kBatch);
      size_t n = 0;
      while (bMore && n < kBatch) bMore = Read(batch[n++]);
      batch.resize(n);
      std::unique_lock<std::mutex> lock(m_mutex);
      m_room.wait(lock, [&] { return m_bCancel || m_batches.size() < kMaxBatches; });
      if (m_bCancel) return;
      m_batches.push_back(std::move(batch));
      lock.unlock();
      m_ready.notify_one();
    }
  }

  GInStream& m_s;
  int m_nDepth = 0;  // nodes open (reading thread)
  CTreeToken m_token;
  std::vector<CTreeToken> m_batch;  // the caller's current batch
  size_t m_iNext = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_ready;  // a batch was read
  std::condition_variable m_room;   // a batch was taken, or the reading is cancelled
  std::deque<std::vector<CTreeToken>> m_batches;
  bool m_bCancel = false;
};

class StateReader {
 public:
  StateReader(GInStream& s, const CStateReadContext& ctx, VelTErr& eErr, CVelString& sErr)
      : m_s(s), m_ctx(ctx), m_eErr(eErr), m_sErr(sErr) {}

  bool Read(CPairNode* pNode, bool* pbTooNew) {
    char c;
    if (!m_s.GetChar(&c, m_sErr)) return false;
    if (c == '^') return ReadTree(pNode, pbTooNew);
    if (c == '<') return ReadFlat(pNode, pbTooNew);
    m_sErr.Format(u"bad 1st char of state file: %c", static_cast<unsigned char>(c));
    m_eErr = VelTErr_General;
    return false;
  }

 private:
  bool Stop() {
    if (m_ctx.shouldStop && m_ctx.shouldStop(m_eErr, m_sErr)) return true;
    return false;
  }

  void Log(int nLevel, const CVelString& s) {
    if (m_ctx.log) m_ctx.log(nLevel, s);
  }

  bool ReadRecord(CFileState& st, CVelString& sName, CGenList& gens) {
    if (!GetTicPrefix(m_s, '[', m_sErr)) return false;
    if (!st.GetTic(m_s, sName, gens, m_sErr)) return false;
    if (sName.GetLength() > kStateMaxNameBytes || st.m_sItemNameFs.GetLength() > kStateMaxNameBytes) {
      m_sErr = u"name in state file too long";
      return false;
    }
    return true;
  }

  // Major above ours: refuse; a newer minor: warn and go on.
  bool CheckVersion(const CStateFileVersion& v, bool* pbTooNew) {
    CVelString s;
    if (v.nMajor > kStateFormatMajor) {
      m_sErr.Format(
          u"State file format ver %d.%d is not handled by this Tandemsync who handles only ver %d.%d, "
          u"upgrade Tandemsync to the latest version",
          v.nMajor, v.nMinor, kStateFormatMajor, kStateFormatMinor);
      *pbTooNew = true;
      m_eErr = VelTErr_General;
      return false;
    }
    if (v.nMajor == kStateFormatMajor && v.nMinor > kStateFormatMinor) {
      s.Format(
          u"State file format ver %d.%d is newer than ver %d.%d handled by this Tandemsync, upgrade Tandemsync "
          u"to the latest version\n",
          v.nMajor, v.nMinor, kStateFormatMajor, kStateFormatMinor);
      Log(2, s);
    }
    return true;
  }

  bool ReadTree(CPairNode* pNode, bool* pbTooNew) {
    CStateFileVersion v;
    if (!GetTicPrefix(m_s, '[', m_sErr) || !v.GetTic(m_s, m_sErr)) return false;
    if (!CheckVersion(v, pbTooNew)) return false;
    CTreeTokens tokens(m_s, m_ctx.bReadAhead);
    return ReadLevel(tokens, tokens.Next(), nullptr, pNode, 0, nullptr);
  }

  // One node (t, its record) and its children. The folder's own node (no parent) is not
  // stored: pNode receives the children. pCursor follows pParent's children, which come in
  // the tree's order.
  bool ReadLevel(CTreeTokens& tokens, CTreeToken& t, CPairNode* pParent, CPairNode* pNode, int nDepth,
                 VelPosition* pCursor) {
    if (nDepth > kStateMaxDepth) {
      m_sErr.Format(u"state file nested deeper than %d levels", kStateMaxDepth);
      return false;
    }
    if (t.eKind != CTreeToken::EKind::kRecord) {
      m_sErr = t.sErr;
      return false;
    }
    if (Stop()) return false;
    const int nSide = m_ctx.nSide;
    CPairNode* pHere = pNode;
    const bool bOnlyOld = m_ctx.nMaxGenAge != 0 && TsCleanupOldGenerations(t.gens, m_ctx.nMaxGenAge);
    if (pParent) {
      CFileState& st = t.st;
      if (st.IsLive() && !st.IsFolder() && !(st.m_nAttributes & 0x400) && !m_ctx.bNoAccuFix &&
          TsTimesDiffer(st.m_ModTime_File, st.m_ModTime_Accu)) {
        st.m_ModTime_Accu = st.m_ModTime_File;
        st.m_bNeedCopyState = true;
      }
      CVelString sName = t.sName;
      if (!st.m_sItemNameFs.IsEmpty() &&
          RfNormalizeNFC(st.m_sItemNameFs).CompareNoCase(RfNormalizeNFC(t.sName).GetString()) == 0)
        sName = st.m_sItemNameFs;
      pHere = StoreOld(pParent, sName, st, t.gens, m_sErr, pCursor);
      if (pHere && t.bMd5) pHere->GetData().StoredDigests()[nSide].Take(st, t.md5);
      if (!pHere) {
        CVelString s(u"Cannot add tree node: /");
        s += sName;
        s += u": ";
        s += m_sErr;
        m_sErr = s;
        m_eErr = VelTErr_General;
        return false;
      }
    }
    // t is not used below: the children's tokens take its place.
    bool bChildPresent = false;
    VelPosition cursor = nullptr;
    for (;;) {
      CTreeToken& child = tokens.Next();
      if (child.eKind == CTreeToken::EKind::kEnd) break;
      if (!ReadLevel(tokens, child, pHere, pHere, nDepth + 1, &cursor)) return false;
      bChildPresent = bChildPresent || m_bLastPresent;
    }
    m_bLastPresent = true;
    if (pParent) {
      CFileState& old = pHere->GetData().Old(nSide);
      if (bOnlyOld && !old.IsLive() && !old.IsFolder() && !bChildPresent) {
        old.m_bExists = false;  // a dead item with no recent generations
      }
      m_bLastPresent = old.DoesExist();
    }
    return true;
  }

  bool ReadFlat(CPairNode* pNode, bool* pbTooNew) {
    for (;;) {
      char c = 0;
      for (int i = 0; i < 2; ++i) {
        if (!m_s.PeekChar(&c, m_sErr)) return false;
        if (c != '\r' && c != '\n') break;
        m_s.GetChar(&c, m_sErr);
      }
      if (!m_s.PeekChar(&c, m_sErr)) return false;
      if (c == '>') {
        m_s.GetChar(&c, m_sErr);
        break;
      }
      if (Stop()) return false;
      CFileState st;
      CVelString sPath;
      CGenList gens;
      if (!ReadRecord(st, sPath, gens)) return false;
      const bool bOnlyOld = m_ctx.nMaxGenAge != 0 && TsCleanupOldGenerations(gens, m_ctx.nMaxGenAge);
      if (st.DoesExist() && bOnlyOld && !st.IsLive() && !st.IsFolder()) st.m_bExists = false;
      if (!st.DoesExist()) continue;
      if (st.IsLive() && !(st.m_nAttributes & 0x400) && !m_ctx.bNoAccuFix && st.m_ModTime_File != st.m_ModTime_Accu) {
        st.m_ModTime_Accu = st.m_ModTime_File;
        st.m_bNeedCopyState = true;
      }
      if (!StoreFlat(pNode, sPath, st, gens)) return false;
    }
    // The version record is optional after the closing bracket.
    char c;
    if (m_s.IsEof()) return true;
    if (!m_s.PeekChar(&c, m_sErr) || c != '[') return true;
    CStateFileVersion v;
    m_s.GetChar(&c, m_sErr);
    if (!v.GetTic(m_s, m_sErr)) return false;
    return CheckVersion(v, pbTooNew);
  }

  bool StoreFlat(CPairNode* pRoot, const CVelString& sPath, const CFileState& st, CGenList& gens) {
    CVelString sNorm = RfNormalizeNFC(sPath);
    CVelString sErr;
    CPairNode* pParent = nullptr;
    int nParts = 0;
    for (int i = 0; i < sNorm.GetLength(); ++i)
      if (sNorm[i] == u'/') ++nParts;
    if (nParts > kStateMaxDepth) {
      m_sErr.Format(u"state file path nested deeper than %d levels", kStateMaxDepth);
      return false;
    }
    pParent = pRoot->ForceCreatePath(sNorm, false, false, nullptr, sErr);
    const int iSlash = sPath.ReverseFind(u'/');
    const CVelString sName = iSlash < 0 ? sPath : sPath.Mid(iSlash + 1);
    CPairNode* pNode = pParent ? StoreOld(pParent, sName, st, gens, sErr) : nullptr;
    if (!pNode) {
      m_sErr = u"Cannot add tree node: ";
      m_sErr += sPath;
      m_sErr += u": ";
      m_sErr += sErr;
      m_eErr = VelTErr_General;
      return false;
    }
    return true;
  }

  // One record's stored state and history into the tree; a record of an item that another
  // record already filled merges with it.
  // gens is taken over.
  CPairNode* StoreOld(CPairNode* pParent, const CVelString& sName, const CFileState& st, CGenList& gens,
                      CVelString& sErr, VelPosition* pCursor = nullptr) {
    if (sName.Find(u'/') >= 0) {
      sErr = u"name contains '/': " + sName;
      return nullptr;
    }
    bool bAlready = false;
    CPairNode* pNode = SetNodeCS(sName, nullptr, m_ctx.nSide, pParent, true, false, 4, st, &bAlready, sErr, pCursor);
    if (pNode) TsSetStateGenerations(pNode->GetData(), m_ctx.nSide, bAlready, m_ctx.nLevel, st, std::move(gens));
    return pNode;
  }

  GInStream& m_s;
  const CStateReadContext& m_ctx;
  VelTErr& m_eErr;
  CVelString& m_sErr;
  bool m_bLastPresent = false;
};

bool PutLevel(GOutStream& s, const CPairNode* pNode, int nSide, bool bOwn, CVelString& sErr) {
  const CSyncPairAndAction& d = pNode->GetData();
  if (!s.PutChar('\n', sErr)) return false;
  const CFileState& st = bOwn ? d.New(nSide) : d.Old(nSide);
  const CStoredDigest* pStored = d.m_pStoredMd5 ? &d.m_pStoredMd5[nSide] : nullptr;
  if (!st.PutTic(s, bOwn ? CVelString() : pNode->GetName(), d.m_gens[nSide], sErr,
                 pStored && (pStored->Fits(st) || pStored->FitsGone(st)) ? &pStored->md5 : nullptr))
    return false;
  if (!s.PutChar('<', sErr)) return false;
  if (auto* pChildren = pNode->GetChildren()) {
    for (VelPosition pos = pChildren->GetHeadPosition(); pos;) {
      const CPairNode* pChild = pChildren->GetNext(pos)->m_value;
      if (pChild->GetData().Old(nSide).DoesExist() && !PutLevel(s, pChild, nSide, false, sErr)) return false;
    }
  }
  return s.PutChar('>', sErr);
}

}  // namespace

bool TsGetStateTic(GInStream& s, const CStateReadContext& ctx, CPairNode* pNode, bool* pbTooNew, VelTErr& eErr,
                   CVelString& sErr) {
  *pbTooNew = false;
  StateReader reader(s, ctx, eErr, sErr);
  return reader.Read(pNode, pbTooNew);
}

bool TsPutStateTic(GOutStream& s, const CPairNode* pNode, int nSide, CVelString& sErr) {
  return s.PutChar('^', sErr) && CStateFileVersion::Current().PutTic(s, sErr) && PutLevel(s, pNode, nSide, true, sErr);
}

}  // namespace ts
