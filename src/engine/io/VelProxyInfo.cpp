#include "engine/io/VelProxyInfo.h"

namespace ts {

VelProxyInfo g_VelProxyInfo;

}  // namespace ts
