#pragma once

// Metadata of local files and folders: existence with one permission repair, an
// attribute word in the Windows bit layout, extended attributes and file times.

#include <cstdint>

#include "engine/base/CTime.h"
#include "engine/base/CVelList.h"
#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"

namespace ts {

enum : uint32_t {
  VelAttr_ReadOnly = 0x01,
  VelAttr_Hidden = 0x02,
  VelAttr_System = 0x04,
  VelAttr_Directory = 0x10,
  VelAttr_Normal = 0x80,
  VelAttr_ReparsePoint = 0x400,
  VelAttr_Invalid = 0xFFFFFFFFu,
};

bool TsPathExists(const CVelString& sPath);
// Makes the item readable by its owner and its folder searchable by its owner. Only the
// owner's bits are ever added, and a link is never followed: a link in the item's or
// the folder's place is left alone and its target keeps its mode.
bool TsMakeReadable(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
bool TsMakeDirectoryListable(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);

// 0x10 folder, 0x80 file, with 0x400 for a link (by its target's kind); VelAttr_Invalid
// for a missing path or a device, pipe or socket. An empty path examines "/".
uint32_t TsGetFileAttributes(const CVelString& sPath);
// Nothing to set on this platform: always true.
bool TsSetFileAttributes(const CVelString& sPath, uint32_t nAttr, VelTErr& eErr, CVelString& sErr);

// Extended attributes of the item itself (links are not followed).
bool TsListAttr(const CVelString& sPath, CVelList<CVelString>& names, VelTErr& eErr, CVelString& sErr);
bool TsGetAttr(const CVelString& sPath, const CVelString& sName, CVelStringA& sValue, VelTErr& eErr, CVelString& sErr);
bool TsSetAttr(const CVelString& sPath, const CVelString& sName, const CVelStringA& sValue, VelTErr& eErr,
               CVelString& sErr);
// All extended attributes, the permission bits (0777), then the access and modification
// times.
bool TsCopyAttr(const CVelString& sSrc, const CVelString& sDst, VelTErr& eErr, CVelString& sErr);

bool TsGetFileModTime(const CVelString& sPath, CTime& tMod, VelTErr& eErr, CVelString& sErr);
// Follows links. Creation time is the status-change time; access and last-write are both
// the modification time.
bool VelGetFileTimesEtc(const CVelString& sPath, bool& bFolder, CTime& tCreation, CTime& tAccess, CTime& tLastWrite,
                        int64_t& nSize, VelTErr& eErr, CVelString& sErr);
// Sets access and modification time to tLastWrite; a zero tLastWrite sets nothing.
bool VelSetFileTimes(const CVelString& sPath, CTime tCreation, CTime tAccess, CTime tLastWrite, VelTErr& eErr,
                     CVelString& sErr);

}  // namespace ts
