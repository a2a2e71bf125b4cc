#include "engine/base/VelIpV4.h"

#include <cstring>

namespace ts {

VelIpV4::VelIpV4(const char* psz) { Parse(psz); }

bool VelIpV4::Parse(const char* psz) {
  std::memset(m_b, 0, sizeof m_b);
  m_sHost.Empty();
  m_bValid = false;
  if (!psz) return false;
  CVelStringA s(psz);
  int iSpace = s.Find(' ');
  CVelStringA sAddress = s;
  if (iSpace >= 0) {
    m_sHost = s.Mid(iSpace + 1);
    sAddress = s.Left(iSpace);
  }
  // Each part is one to three decimal digits up to 255 and nothing else: a scanf reading
  // would wrap "4294967297" to 1 and let signs, blanks and trailing text through.
  const char* p = sAddress.GetString();
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    int nValue = 0, nDigits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (++nDigits > 3) return false;
      nValue = nValue * 10 + (*p - '0');
    }
    if (nDigits == 0 || nValue > 255) return false;
    b[i] = static_cast<uint8_t>(nValue);
  }
  if (*p) return false;
  std::memcpy(m_b, b, sizeof m_b);
  m_bValid = true;
  return true;
}

CVelStringA VelIpV4::ToString() const {
  CVelStringA s;
  s.Format("%d.%d.%d.%d", m_b[0], m_b[1], m_b[2], m_b[3]);
  if (!m_sHost.IsEmpty()) s.AppendFormat(" %s", m_sHost.GetString());
  return s;
}

bool VelParseIpV4(VelIpV4& ip, const char* psz) { return ip.Parse(psz); }

}  // namespace ts
