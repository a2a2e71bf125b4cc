#pragma once

#include "extension/native/ExtensionID.h"

// The extension's id lives with its natives (native::kExtensionID), so the facade and the
// registration cannot name different extensions.
namespace extension {

// Result of a GL, matting or scribble-selection call when its context is missing.
inline constexpr int kECGLResultErrorCallerExtensionNotAvailable = -4001;

}  // namespace extension
