#pragma once

// The records a file system hands out: the information about one item (TsFileInfo), one
// entry of a server listing (TsServerInfo) and one reported change of a watched folder
// (TsFileChange). Times are seconds since 1970 (UTC).

#include <cstdint>

#include "engine/base/CTime.h"
#include "engine/base/CVelString.h"
#include "engine/io/TsFileAttr.h"

namespace ts {

// Attribute bits beyond those of TsFileAttr.h: a device, FIFO or socket.
enum : uint32_t { VelAttr_Device = 0x40 };

class TsFileInfo {
 public:
  TsFileInfo() { Clear(); }
  // Records put into lists are copies: they start with m_bCopyFlag set and no m_sExtra.
  TsFileInfo(const TsFileInfo& o);
  TsFileInfo& operator=(const TsFileInfo& o) = default;

  // Leaves m_sDisplayName and m_sComment as they are.
  void Clear();
  // Known attributes with the folder bit; VelAttr_Invalid is never a folder.
  bool IsFolder() const { return m_dwAttr != VelAttr_Invalid && (m_dwAttr & VelAttr_Directory) != 0; }
  bool IsKnown() const { return m_dwAttr != VelAttr_Invalid; }
  // "name=... attr=... size=... mod-time=... cre-time=... ab=... dsply=... cmnt=..."
  CVelString Dump() const;
  CVelString ToShortString() const;  // "size=... mod-time=..."
  bool SameSizeAndTime(const TsFileInfo& o) const { return m_n64Size == o.m_n64Size && m_nModTime == o.m_nModTime; }
  // Names compared exactly (case counts), then size and modification time.
  bool operator==(const TsFileInfo& o) const { return m_sName == o.m_sName && SameSizeAndTime(o); }

  CVelString m_sName;  // as stored (see TsPath.h); match with TsComposeName
  uint32_t m_dwAttr = VelAttr_Invalid;
  int64_t m_n64Size = 0;
  int64_t m_nModTime = 0;
  int64_t m_nCreTime = 0;
  // Nanoseconds within m_nModTime's second, -1 where the driver keeps whole seconds.
  int32_t m_nModTimeNs = -1;
  // Permission bits (07777), -1 where the driver has none.
  int32_t m_nMode = -1;
  uint32_t m_dwAb = 0;  // driver bits: 1 top folder of a server, 8 bucket, 0x10 cloud root
  CVelString m_sDisplayName;
  CVelString m_sComment;
  bool m_bCopyFlag = true;
  CVelString m_sExtra;
};

struct TsServerInfo {
  CVelString m_sServerName;
  bool m_bGlobal = false;
  CVelString m_sDisplayName;
  CVelString m_sComment;
};

struct TsFileChange {
  CVelString m_sPath;
  int32_t m_nKind = 0;  // set by the driver that reports the change
  CTime m_time{8};
};

// All zero: a digest that was never computed.
bool TsIsZeroDigest(const uint8_t digest[16]);
// "()" for a zero digest, else 32 upper-case hex digits.
CVelStringA TsDigestToText(const uint8_t digest[16]);

}  // namespace ts
