#pragma once

#include <memory>

#include "extension/native/ExtensionID.h"

namespace aeris {
class ExtensionContext;
}

// The extension's id lives with its natives (native::kExtensionID), so the facade and the
// registration cannot name different extensions.
namespace extension {

// Result of a GL, matting or scribble-selection call when its context is missing.
inline constexpr int kECGLResultErrorCallerExtensionNotAvailable = -4001;

// The wrapper's context of `type`, made in `slot` on first use; a failed creation leaves the
// slot empty, to be tried again on the next call.
std::shared_ptr<aeris::ExtensionContext> contextInSlot(std::shared_ptr<aeris::ExtensionContext>& slot,
                                                       const char* type);

}  // namespace extension
