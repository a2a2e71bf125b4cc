#include "engine/base/VelIpV4.h"

#include <cstdio>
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
  int n[4];
  if (std::sscanf(sAddress.GetString(), "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]) != 4) return false;
  // "300.1.1.1" is not an address; storing the low byte would turn it into another one.
  for (int v : n)
    if (v < 0 || v > 255) return false;
  for (int i = 0; i < 4; ++i) m_b[i] = static_cast<uint8_t>(n[i]);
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
