#pragma once

namespace extension {

// The application's own native extension, as the script side names it.
inline constexpr const char* kLumoraExtensionID = "com.orvane.lumora.extension";

// Result of a GL, matting or scribble-selection call when its context is missing.
inline constexpr int kECGLResultErrorCallerExtensionNotAvailable = -4001;

}  // namespace extension
