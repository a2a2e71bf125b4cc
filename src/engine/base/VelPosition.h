#pragma once

namespace ts {

// A position in a list, map or tree: the node itself, null at either end. Valid only with
// its own container and only until that node is removed.
struct VelPositionTag;
using VelPosition = VelPositionTag*;

}  // namespace ts
