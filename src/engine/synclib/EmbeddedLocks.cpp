/*
 * Walks a tree of paired items and takes the lock file for both sides of a folder that is marked
 * as holding embedded state. A node is handled before its children, and during a rescan a newly
 * found state folder is marked first, so the same visit also locks it. The first lock that fails
 * ends the whole walk with its error in eErr and sErr; locks taken up to then stay in place, as
 * nothing here releases them.
 */
#include "engine/base/VelTrace.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/SideConnect.h"
#include "engine/synclib/StateFile.h"

namespace ts {

namespace {

// A state folder that appeared in a job folder since the scan: marked, logged and its state
// file's information kept. Only local sides are asked (cheap there).
void FindNewStateFolder(CPairNode* pNode, CSyncJob* pJob, int nSide, const CVelString& sFolder) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs->GetBool(kTsPropLocal)) return;
  CVelString sState = sFolder;
  sState += u"/_tsdata_";
  bool bIsFolder = false;
  VelTErr eErr;
  CVelString sErr;
  // A failed query counts as "no state folder": the error stays in local variables and does not
  // stop the rescan.
  if (!pFs->IsFolder(sState, bIsFolder, eErr, sErr) || !bIsFolder) return;
  TsFileInfo info;
  bool bNotFound = false;
  // A link to a folder could carry another tree's state: never adopted.
  if (!pFs->GetInfo(sFolder, info, bNotFound, eErr, sErr) || bNotFound || !info.IsFolder() ||
      (info.m_dwAttr & VelAttr_ReparsePoint) != 0) {
    VelTrace(u"CDoLockEmbeddedStates: not good folder %s\n", sFolder.GetString());
    return;
  }
  // Set before the state file is looked up, so a state folder without a state file is still
  // locked.
  pNode->GetData().m_bEmbeddedStateHere[nSide] = 1;
  pJob->fwLog(3, 3482, u"_TsData_ rescan detected new folder " + pFs->GetResolvedURL(sState) + u"\n");
  CVelString sStateFile = sState;
  sStateFile += u"/";
  sStateFile += kStateFileName;
  TsFileInfo stateInfo;
  if (pFs->GetInfo(sStateFile, stateInfo, bNotFound, eErr, sErr) && !bNotFound)
    pJob->StateFileInfo(nSide)[sFolder] = stateInfo;
}

}  // namespace

bool CDoLockEmbeddedStates(CPairNode* pNode, CSyncJob* pJob, bool bRescan, const bool bRootHasState[2], VelTErr& eErr,
                           CVelString& sErr) {
  CSyncPairAndAction& d = pNode->GetData();
  for (int nSide = 0; nSide < 2; ++nSide) {
    const CVelString sFolder = TsGetItemPathFs(pNode, nSide);
    if (bRescan && d.m_bEmbeddedStateHere[nSide] == 0 && d.IsFolderOnEitherSide() && !d.m_bExcluded)
      FindNewStateFolder(pNode, pJob, nSide, sFolder);
    // Read again on purpose, since FindNewStateFolder may just have set it.
    if (d.m_bEmbeddedStateHere[nSide] == 0) continue;
    // An empty path is the root, which is locked on a side only when bRootHasState says so for
    // that side.
    if (pJob->IsReadOnlySide(nSide) || (sFolder.IsEmpty() && !bRootHasState[nSide])) {
      VelTrace(u"CDoLockEmbeddedStates: do not lock side %d %s\n", nSide, sFolder.GetString());
      continue;
    }
    if (!TsSetLockFileSync(sFolder, pJob, nSide, true, eErr, sErr)) return false;
  }
  for (CPairIter it(pNode); it.HasCurrent(); it.Next())
    if (!CDoLockEmbeddedStates(it.GetNode(), pJob, bRescan, bRootHasState, eErr, sErr)) return false;
  return true;
}

}  // namespace ts
