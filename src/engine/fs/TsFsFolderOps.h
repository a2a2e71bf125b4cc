#pragma once

// Folder-level operations on any file system, built from its single-item operations
// where the driver has no native one: moving a folder (natively with property 32,
// else create, move every child, delete), moving a file with its time kept, creating
// every missing level of a path, and deleting a tree (best effort: only a folder that
// cannot be inspected or listed fails the call; failed deletions are reported to the
// progress interface at level 2 and left behind). Nothing rolls back.

#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/base/VelTErr.h"
#include "engine/fs/TsFileSys.h"

namespace ts {

bool TsFsMoveFolder(TsFileSys* pFs, const CVelString& sSrcRelPathFs, const CVelString& sDstRelPathFs, VelTErr& eErr,
                    CVelString& sErr);
// Puts the modification time back when the driver's move loses it (no property 34,
// property 35). With pTaken the move never replaces a file standing at sDstPath: it is left
// undone and *pTaken set.
bool TsFsMoveFileWithTime(TsFileSys* pFs, const CVelString& sSrcPath, const CVelString& sDstPath, VelTErr& eErr,
                          CVelString& sErr, bool* pTaken = nullptr);
// With bDeleteBlockingFile, a file standing where a level must go is deleted (once).
bool TsCreateFolderPathInFS(TsFileSys* pFs, const CVelString& sPath, bool bDeleteBlockingFile, VelTErr& eErr,
                            CVelString& sErr);
// A path naming a file deletes the file; an absent path succeeds.
bool TsRecursiveFolderDeleteFS(TsFileSys* pFs, const CVelString& sFolder, ICopyProgress* pProgress, VelTErr& eErr,
                               CVelString& sErr);

}  // namespace ts
