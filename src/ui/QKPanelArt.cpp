/*
 * Finds the artwork clips and containers that panel views ask for by id. Clips come from the theme
 * or from the image resources; a container is searched for first among the objects of a tree under
 * construction, then along the view's superviews. Failed lookups end in null, so callers test the
 * result.
 */
#include "ui/QKPanelArt.h"

#include "aeris/artwork/MovieClip.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/theme/QKTheme.h"

namespace ui {

std::shared_ptr<aeris::MovieClip> loadPanelClip(const std::string& id) {
    if (id.empty()) return nullptr;
    auto image = neb::NEBImageResource::loadImage(id);
    return image ? image->getMovieClip() : nullptr;
}

std::shared_ptr<aeris::MovieClip> pooledPanelClip(const std::string& id) {
    return ui::QKTheme::hasClip(id) ? ui::QKTheme::loadClip(id) : loadPanelClip(id);
}

std::shared_ptr<ui::QKBaseContainerView> namedContainerView(const neb::NEBView& view) {
    const aeris::XML& xml = view.get_xml();
    // A view without XML is treated like one whose attribute is missing.
    const std::string id = xml.isNull() ? std::string() : xml.attribute("containerView");
    if (id.empty()) return nullptr;
    // The objects of a tree being built, while one is.
    if (neb::NEBCoreUtils::get_currentObjList())
        if (auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(neb::NEBCoreUtils::getObjectForID(id)))
            return container;
    // Type and id must both match, so an enclosing container with another id is passed over and
    // the walk continues outwards.
    for (auto at = view.get_superview(); at; at = at->get_superview())
        if (auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(at); container && at->get_id() == id)
            return container;
    return nullptr;
}

std::shared_ptr<aeris::MovieClip> themeClip(const aeris::Value& themeData) {
    return themeData.isMap() ? themeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

}  // namespace ui
