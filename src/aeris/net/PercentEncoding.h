#pragma once

// The encoder lives in aeris_core, where the script globals use it too.
#include "aeris/core/PercentEncoding.h"

namespace aeris::net {

using aeris::percentDecode;
using aeris::percentEncode;

}  // namespace aeris::net
