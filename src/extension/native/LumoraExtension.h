#pragma once

#include <string>
#include <vector>

#include "aeris/ext/NativeExtensions.h"

namespace extension::native {

// The application's own native extension and its context types.
inline constexpr const char* kExtensionID = "com.orvane.lumora.extension";

// Registers the extension with the runtime unless it is there already (main thread). Context
// types offered so far: "utils" (pixels, bitmap files, compression), "bigdata", "am" (alpha
// matting), "ss" (scribble selection) and "gl" (the GL filter engine).
void registerLumoraExtension();

// The function tables, for the registration and for tests.
std::vector<aeris::ext::NativeFunctionEntry> utilsFunctions();
std::vector<aeris::ext::NativeFunctionEntry> bigDataFunctions();
std::vector<aeris::ext::NativeFunctionEntry> alphaMattingFunctions();
std::vector<aeris::ext::NativeFunctionEntry> scribbleFunctions();

// Contexts with a job of their own: native data, functions and the finalizer that stops
// and joins the job when the context ends.
void setUpAlphaMattingContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);
void setUpScribbleContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);
std::vector<aeris::ext::NativeFunctionEntry> glFunctions();

// Gives a new "gl" context its engine record, functions and finalizer.
void setUpGLContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);

}  // namespace extension::native
