#pragma once

namespace extension::native {

// The application's own native extension, as the runtime and the script side name it.
inline constexpr const char* kExtensionID = "com.orvane.lumora.extension";

}  // namespace extension::native
