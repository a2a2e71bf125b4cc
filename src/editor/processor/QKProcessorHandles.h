#pragma once

#include <memory>
#include <string>

namespace neb {
class NEBImage;
}

namespace editor::processor {

// The image resource under the id; where the artwork is missing, a drawn stand-in (a
// ringed cross of the given radius) so that a handle still shows and can be dragged.
std::shared_ptr<neb::NEBImage> loadHandleImage(const std::string& id, double radius = 12);

}  // namespace editor::processor
