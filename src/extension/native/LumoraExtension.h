#pragma once

#include <string>
#include <vector>

#include "aeris/ext/NativeExtensions.h"

namespace extension::native {

// The application's own native extension and its context types.
inline constexpr const char* kExtensionID = "com.orvane.lumora.extension";

// Levels of the "impexp" context's status events; the code is the percent or the result.
inline constexpr const char* kImpExpLevelProgress = "progress";
inline constexpr const char* kImpExpLevelFinished = "finished";

// Registers the extension with the runtime unless it is there already (main thread). Context
// types offered so far: "utils" (pixels, bitmap files, compression, whole-canvas operations,
// system and device services), "impexp" (export workers) and "bigdata".
void registerLumoraExtension();

// The function tables, for the registration and for tests.
std::vector<aeris::ext::NativeFunctionEntry> utilsFunctions();      // pixels, files, compression
std::vector<aeris::ext::NativeFunctionEntry> systemFunctions();     // system and device services
std::vector<aeris::ext::NativeFunctionEntry> clipboardFunctions();  // clipboards, property lists
std::vector<aeris::ext::NativeFunctionEntry> canvasFunctions();     // alphaBlend, isolateColor
std::vector<aeris::ext::NativeFunctionEntry> allUtilsFunctions();
std::vector<aeris::ext::NativeFunctionEntry> bigDataFunctions();
// Sends the "utils" context's memory warnings while it lives.
void watchMemory(aeris::ext::NativeContext& context);
// The "impexp" context: its table, its native data and the finalizer that joins its worker.
void setUpImpExpContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);

}  // namespace extension::native
