#pragma once

// The system's proxy for a URL. On this platform the system's proxy configuration is the
// environment: https_proxy / http_proxy (either case, by the URL's scheme), then
// all_proxy, with no_proxy ("*", or host names and domains separated by commas; an entry
// matches the host itself and every name under it). Proxy auto-configuration scripts are
// not run here: they count as no proxy.
//
// True with the outputs filled: use that proxy. True with the outputs untouched: no
// proxy for this URL. False: no proxy could be determined (the value is malformed).

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"

namespace ts {

bool VelGetSystemProxySettings(const CVelStringA& sHostNameA, int nPort, const CVelStringA& sUrlA,
                               CVelStringA* pProxyHost, int* pProxyPort, CVelStringA* pProxyUser,
                               CVelStringA* pProxyPassword, VelTErr& eErr, CVelString& sErr);

}  // namespace ts
