#pragma once

// The scan of one side into the pair tree: every listed item enters the tree with its
// current state (or is excluded with a reason), state files met on the way are read, and
// sub-folders are scanned depth-first, one listing at a time.

#include "engine/synclib/SyncJob.h"

namespace ts {

constexpr int kScanMaxLevels = 30;

struct CScanArgs {
  bool bReadNew = true;      // a full analysis (reads the stored states)
  bool bCheckLocks = false;  // check the analysis lock of folders whose state is read
  bool bDrillIntoExcludedFolders = false;
  int* pnStatesRead = nullptr;
  bool* pbRootStateRead = nullptr;
};

bool TsBuildFileState(const CVelString& sPath, CSyncJob* pJob, int nSide, const CScanArgs& args, bool bExcludeAll,
                      int nLevel, VelTErr& eErr, CVelString& sErr);
// Adds one listed item; *ppNode gets its node (null when it did not enter the tree).
// pParent: the node of the item's folder when the caller has it (else found by path).
bool BfsAddFolder(const CVelString& sItemPath, TsFileInfo& info, CSyncJob* pJob, int nSide, bool bReadNew,
                  bool bExcludeAll, std::vector<CPairNode*>& folderQueue, CPairNode** ppNode, VelTErr& eErr,
                  CVelString& sErr, CPairNode* pParent = nullptr);
// Only names the engine makes: 32 lower-case hex digits with ".tmp" or the driver's
// temporary suffix, and the state file's upload name. A user's "x.tmp" is an ordinary file.
bool TsIsTempFileName(const CVelString& sName, const CVelString& sTempSuffix);
void TsDoFullNodeInit(CPairNode* pNode, int nSide, bool bCur);
void CCountFolders(const CPairNode* pNode, int* pnCount);

}  // namespace ts
