#pragma once

// The proxy settings of the engine's connections. The job start fills the process-wide
// record before the job's threads run; afterwards it is only read. The password is held
// for the connection set-up only and is never traced.

#include <cstdint>

#include "engine/base/CVelString.h"

namespace ts {

class VelProxyInfo {
 public:
  bool m_bUseProxy_Auto = true;     // ask the system for each URL's proxy
  bool m_bUseProxy_Manual = false;  // use the fields below
  CVelStringA m_sHost;
  int32_t m_nPort = 0;
  CVelStringA m_sUserId;
  CVelStringA m_sPasswd;
};

extern VelProxyInfo g_VelProxyInfo;

}  // namespace ts
