#pragma once

#include <functional>
#include <optional>
#include <string>

namespace editor::processor {

// Shader texts by name for the processors built here. The shader library installs its
// lookup; names it does not know (or every name, before it is installed) fall back to the
// programs built in here: "genericVertexShader", "aquireShader" and "autoFixShader".
//
// The built-in programs read the engine's texture unit 0 (premultiplied, blue and red
// exchanged, undone with SHIFTCOMPS) at the engine's texture coordinates.
class QKProcessorShaders {
public:
    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;
    static void setLookup(Lookup lookup);
    // Empty when neither the library nor the built-ins know the name.
    static std::string getShaderSourceForName(const std::string& name);
};

}  // namespace editor::processor
