#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSys.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

namespace {

constexpr int kTsPropSameNamesTolerated = 25;

const char16_t* SideWord(int nSide) { return nSide == 0 ? u"Left" : u"Right"; }

void ReportTwoItems(CPairNode* pNode, CSyncJob* pJob, int nSide, const CVelString& sNewFs) {
  CSyncPairAndAction& d = pNode->GetData();
  TsFileSys* pFs = pJob ? pJob->GetFs(nSide) : nullptr;
  const bool bTolerated = pFs && pFs->GetBool(kTsPropSameNamesTolerated);
  if (!bTolerated) d.m_nState = ESS_ANALYZED_ERR;
  CVelString sPathNew = TsGetItemPathFs(pNode->GetParent(), nSide);
  sPathNew += u"/";
  sPathNew += sNewFs;
  const CVelString sPathOld = TsGetItemPathFs(pNode, nSide);
  CVelString sLog;
  if (sPathNew == sPathOld) {
    d.m_sReason = u"two items with exactly the same name";
    sLog = u"two items with exactly the same name: " + sNewFs;
  } else if (!pNode->NamesFoldCase()) {
    // Both sides tell letter case apart: only the composition made the names one.
    d.m_sReason.Format(u"Two items on %s side are named the same once composed: '%s' vs '%s'", SideWord(nSide),
                       sPathNew.GetString(), sPathOld.GetString());
    sLog = d.m_sReason;
  } else {
    d.m_sReason.Format(u"Two items on %s side are named the same after normalization and lower-casing: '%s' vs '%s'",
                       SideWord(nSide), sPathNew.GetString(), sPathOld.GetString());
    sLog = d.m_sReason;
  }
  if (pJob) pJob->fwLog(bTolerated ? 2 : 1, 3460, sLog + u"\n");
}

}  // namespace

CPairNode* SetNodeCS(const CVelString& sRelPath, CSyncJob* pJob, int nSide, CPairNode* pTree, bool bSt, bool bNew,
                     int nFormatVersion, const CFileState& st, bool* pbAlreadySet, CVelString& sErr,
                     VelPosition* pCursor) {
  const CVelString sNorm = RfNormalizeNFC(sRelPath);
  // Most callers pass a bare name: it is its own last component, shared rather than copied.
  const int iSlashFs = sRelPath.ReverseFind(u'/');
  CVelString sNameFsCut, sNameCut;
  const CVelString& sNameFs = iSlashFs < 0 ? sRelPath : (sNameFsCut = sRelPath.Mid(iSlashFs + 1));
  const int iSlash = sNorm.ReverseFind(u'/');
  const CVelString& sName = iSlash < 0 ? sNorm : (sNameCut = sNorm.Mid(iSlash + 1));
  if (sName.IsEmpty()) {
    if (bNew) {
      sErr = u"SetNodeCS: empty name";
      return nullptr;
    }
    return pTree;
  }
  CPairNode* pParent = pTree;
  if (iSlash >= 0) {
    CVelString sLookErr;
    pParent = pTree->LookupCS(sNorm.Left(iSlash), false, nullptr, sLookErr);
    if (!pParent) {
      if (!bSt && bNew) {
        sErr.Format(u"Orphaned child, likely caused by corrupted file system on %s: %s\n", SideWord(nSide),
                    sRelPath.GetString());
        return nullptr;
      }
      CSyncPairAndAction folder;
      folder.Old(nSide).SetFolderPresent(CStateTime(), 0);
      CVelString sForceErr;
      pParent = pTree->ForceCreatePath(sNorm, false, false, &folder, sForceErr);
      if (!pParent) {
        sErr = u"SetNodeCS: ForceCreatePath: " + sForceErr;
        return nullptr;
      }
    }
  }
  // A state file lists each folder's children in the tree's order: the read of the first
  // side's state adds each one after the last.
  bool bLast = false;
  // A cursor follows the children of pTree, a name's parent when it has no slash.
  CPairNode* pNode = pCursor && iSlash < 0 ? pParent->FindChildAfter(sName, bSt, bLast, *pCursor)
                     : bSt                 ? pParent->FindChildInOrder(sName, bLast)
                                           : pParent->FindChild(sName, false);
  // The side's spelling is kept wherever it differs from the node's name, letter case
  // included: a node met first under another spelling must not lend its name to this
  // side (its items would be looked for under a name they do not have).
  const CVelString sKeep = sNameFs == (pNode ? pNode->GetName() : sName) ? CVelString() : sNameFs;
  if (!pNode) {
    pNode = pParent->AddAbsentItem(sName, st.IsFolder(), nullptr, sErr, bLast);
    if (!pNode) return nullptr;
    CFileState& target = bSt ? pNode->GetData().Old(nSide) : pNode->GetData().New(nSide);
    target = st;
    target.m_sItemNameFs = sKeep;
  } else if (!bSt) {
    CFileState& cur = pNode->GetData().New(nSide);
    if (cur.DoesExist() && bNew) {
      ReportTwoItems(pNode, pJob, nSide, sNameFs);
    } else {
      cur = st;
      cur.m_sItemNameFs = sKeep;
    }
  } else {
    CFileState& old = pNode->GetData().Old(nSide);
    if (old.DoesExist()) {
      if (pbAlreadySet) *pbAlreadySet = true;
    } else {
      old = st;
      old.m_sItemNameFs = CVelString();
    }
    if (nFormatVersion > 3 && !sKeep.IsEmpty()) old.m_sItemNameFs = sKeep;
  }
  if (!bNew && IsExcludedByParent(pNode)) pNode->GetData().m_bExcluded = true;
  return pNode;
}

}  // namespace ts
