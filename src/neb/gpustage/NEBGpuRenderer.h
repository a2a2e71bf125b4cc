#pragma once

#include <memory>
#include <optional>
#include <string>

namespace aeris {
class Context3D;
}

namespace neb {

// The name of the GPU the application draws with, for the few places that work around
// one device. Until the application object reports it, it is the renderer part of the
// context's driver text ("OpenGL ES 3.2 (llvmpipe ...)" gives "llvmpipe ...").
class NEBGpuRenderer {
public:
    // The device whose GPU layer keeps its last picture unless cleared again.
    static constexpr const char* MALI_400_MP = "Mali-400 MP";

    static std::string name(const std::shared_ptr<aeris::Context3D>& context);
    // Replaces the name for every context (tests of the device branches); none clears.
    static void setName(std::optional<std::string> name) { cName = std::move(name); }

private:
    static inline std::optional<std::string> cName;
};

}  // namespace neb
