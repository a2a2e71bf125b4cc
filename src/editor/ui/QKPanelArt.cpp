/*
 * Gets panel clips from image resources or theme data, answering null for an empty id, a failed
 * load or theme data that is not a map.
 */
#include "editor/ui/QKPanelArt.h"

#include "aeris/artwork/MovieClip.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"

namespace editor {

std::shared_ptr<aeris::MovieClip> loadPanelClip(const std::string& id) {
    if (id.empty()) return nullptr;
    auto image = neb::NEBImageResource::loadImage(id);
    return image ? image->getMovieClip() : nullptr;
}

std::shared_ptr<aeris::MovieClip> themeClip(const aeris::Value& themeData) {
    return themeData.isMap() ? themeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

}  // namespace editor
