#pragma once

#include "push/JSON.h"

// Namespace sv::sync (the package aeris.com.orvane.sv.sync; a plain `sync` would clash
// with the POSIX function). The sync library's JSON codec is the push library's.
namespace sv::sync {
namespace JSONTokenType = ::sv::push::JSONTokenType;
namespace JSON = ::sv::push::JSON;
using ::sv::push::JSON_MAX_DEPTH;
using ::sv::push::JSONParseError;
}  // namespace sv::sync
