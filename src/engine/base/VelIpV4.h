#pragma once

#include <cstdint>

#include "engine/base/CVelString.h"

namespace ts {

// A dotted IPv4 address (or four-part version) with an optional host name after a space:
// "10.0.0.1 myhost".
class VelIpV4 {
 public:
  VelIpV4() = default;
  explicit VelIpV4(const char* psz);

  // Exactly four dot-separated decimal parts, each 0..255 (one to three digits).
  bool Parse(const char* psz);
  CVelStringA ToString() const;

  uint8_t m_b[4] = {0, 0, 0, 0};
  CVelStringA m_sHost;
  bool m_bValid = false;
};

bool VelParseIpV4(VelIpV4& ip, const char* psz);

}  // namespace ts
