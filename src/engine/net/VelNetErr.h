#pragma once

// Error kinds of the network layers, beside those of engine/base/VelTErr.h. Kinds 3 and 4
// are the connection errors after which a request may be sent again on a new connection.

namespace ts {

enum : int {
  VelTErr_ProxyAuth = 1,        // the proxy refused (credentials, CONNECT)
  VelTErr_Auth = 2,             // credentials, client key or server certificate rejected
  VelTErr_ConnLost = 3,         // connection lost, server unreachable, time-out
  VelTErr_ConnClosedEarly = 4,  // closed before the first byte of a response
  VelTErr_Server = 7,           // server or protocol error
  VelTErr_TlsContext = 9,       // no TLS context
};

}  // namespace ts
