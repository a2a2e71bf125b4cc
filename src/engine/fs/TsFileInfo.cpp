/*
 * Copies, resets and prints the record of one file system item, and turns a 16-byte digest into
 * text for traces.
 */
#include "engine/fs/TsFileInfo.h"

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTime.h"

namespace ts {

// A member added to the record must be listed here too, or copies lose it. Assignment is defaulted
// and does carry m_sExtra and m_bCopyFlag over.
TsFileInfo::TsFileInfo(const TsFileInfo& o)
    : m_sName(o.m_sName),
      m_dwAttr(o.m_dwAttr),
      m_n64Size(o.m_n64Size),
      m_nModTime(o.m_nModTime),
      m_nCreTime(o.m_nCreTime),
      m_nModTimeNs(o.m_nModTimeNs),
      m_nMode(o.m_nMode),
      m_dwAb(o.m_dwAb),
      m_sDisplayName(o.m_sDisplayName),
      m_sComment(o.m_sComment) {}

void TsFileInfo::Clear() {
  m_sName.Empty();
  m_sExtra.Empty();
  // Marks the record as unknown, so IsKnown and IsFolder are both false until attributes are
  // filled in.
  m_dwAttr = VelAttr_Invalid;
  m_n64Size = 0;
  m_nModTime = 0;
  m_nCreTime = 0;
  m_nModTimeNs = -1;
  m_nMode = -1;
  m_dwAb = 0;
  m_bCopyFlag = true;
}

CVelString TsFileInfo::Dump() const {
  CVelString s;
  s.Format(u"name=%s attr=%X size=%lld mod-time=%s cre-time=%s ab=%x dsply=%s cmnt=%s",
           RfEscapeForDisplay(m_sName).GetString(), m_dwAttr, static_cast<long long>(m_n64Size),
           TsTimeToStr(m_nModTime).GetString(), TsTimeToStr(m_nCreTime).GetString(), m_dwAb, m_sDisplayName.GetString(),
           m_sComment.GetString());
  return s;
}

CVelString TsFileInfo::ToShortString() const {
  CVelString s;
  s.Format(u"size=%lld mod-time=%s", static_cast<long long>(m_n64Size), TsTimeToStr(m_nModTime).GetString());
  return s;
}

bool TsIsZeroDigest(const uint8_t digest[16]) {
  for (int i = 0; i < 16; ++i)
    if (digest[i] != 0) return false;
  return true;
}

CVelStringA TsDigestToText(const uint8_t digest[16]) {
  if (TsIsZeroDigest(digest)) return "()";
  CVelStringA s;
  // Two digits per byte, so 0x0A gives "0A" and the length stays fixed.
  for (int i = 0; i < 16; ++i) s.AppendFormat("%02X", digest[i]);
  return s;
}

}  // namespace ts
