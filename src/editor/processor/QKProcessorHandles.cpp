/*
 * Loads a handle's picture by id and, failing that, draws one in vector form and wraps it as an
 * image.
 */
#include "editor/processor/QKProcessorHandles.h"

#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "neb/core/NEBObject.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"

namespace editor::processor {

std::shared_ptr<neb::NEBImage> loadHandleImage(const std::string& id, double radius) {
    auto image = neb::NEBImageResource::loadImage(id);
    // An image that loaded but has no display object counts as missing too.
    if (image && image->get_displayObject()) return image;
    auto shape = std::make_shared<aeris::Shape>();
    aeris::Graphics& g = shape->graphics();
    // The wide white pass goes first, so the thin black one leaves a light rim that shows on dark
    // and bright pictures.
    for (const auto& [width, colour] : {std::pair{3.0, 0xFFFFFFu}, std::pair{1.0, 0x000000u}}) {
        g.lineStyle(width, colour, 0.8);
        g.drawCircle(0, 0, radius * 0.6);
        g.moveTo(-radius, 0);
        g.lineTo(radius, 0);
        g.moveTo(0, -radius);
        g.lineTo(0, radius);
    }
    image = neb::NEBObject::create<neb::NEBImage>();
    image->set_resID(id);
    image->initFromDisplayObject(shape);
    return image;
}

}  // namespace editor::processor
