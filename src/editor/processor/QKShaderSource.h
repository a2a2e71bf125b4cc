#pragma once

#include <memory>
#include <vector>

#include "neb/resource/NEBTextResource.h"

namespace editor::processor {

// One shader file of the resource description ("shaderSource" with a url). Every item
// built joins a class-wide list; the shader library parses that list once.
class QKShaderSource : public neb::NEBTextResource {
public:
    QKShaderSource() = default;

    // The sources in construction order.
    static const std::vector<std::shared_ptr<QKShaderSource>>& shaderSourceList() { return cShaderSourceList; }
    static void resetForTesting() { cShaderSourceList.clear(); }

protected:
    void construct(const aeris::XML& xml) override;

private:
    static inline std::vector<std::shared_ptr<QKShaderSource>> cShaderSourceList;
};

}  // namespace editor::processor
