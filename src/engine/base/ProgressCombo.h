#pragma once

// The one progress helper of the network and file-system layers: reports a byte count
// through ICopyProgress::cbCopyProgress and answers its verdict (false = stop, with the
// error filled in). No interface: true at once. With a combination set (total != 0) the
// value is first mapped into the combined range: base + (value + offset) * span / total.

#include <cstdint>

#include "engine/base/ICopyProgress.h"

namespace ts {

bool ProgressCombo(ICopyProgress* pProgress, bool bUpload, int64_t nValue, VelTErr& eErr, CVelString& sErr);

}  // namespace ts
