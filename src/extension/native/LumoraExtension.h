#pragma once

#include <string>
#include <vector>

#include "aeris/ext/NativeExtensions.h"
#include "extension/native/ExtensionID.h"

namespace extension::native {

// Registers the extension with the runtime unless it is there already (main thread). Context
// types offered so far: "utils" (pixels, bitmap files, compression) and "bigdata".
void registerLumoraExtension();

// The function tables, for the registration and for tests.
std::vector<aeris::ext::NativeFunctionEntry> utilsFunctions();
std::vector<aeris::ext::NativeFunctionEntry> bigDataFunctions();

}  // namespace extension::native
