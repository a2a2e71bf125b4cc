#pragma once

#include <map>
#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"
#include "neb/gpustage/NEBDisplayObject3D.h"

namespace neb {
class NEBSprite3D;
}

namespace ui {

// The GPU look of one grid item: its own node holding named sprites (display states),
// hung under a grid cell's node while the cell shows the item. It owns its node and the
// sprites; the cell node is the grid's. Not used after dispose. Main thread only.
class QKADisplayObjectRepresentation : public neb::NEBMessageHandler, public neb::NEBDisplayObject3DDelegate {
public:
    QKADisplayObjectRepresentation();

    const neb::NEBDisplayObject3DPtr& get_displayObject3D() const { return iDisplayObject3D; }
    neb::NEBDisplayObject3DPtr container() const { return iContainerDisplayObject.lock(); }

    // Replaces an entry of the name without releasing it; index -1 appends.
    void addDisplayState(const std::string& name, const std::shared_ptr<neb::NEBSprite3D>& sprite, int index = -1);
    // Takes the sprite out of the node and the map and hands it over (null when absent).
    std::shared_ptr<neb::NEBSprite3D> removeDisplayState(const std::string& name);
    std::shared_ptr<neb::NEBSprite3D> getDisplayState(const std::string& name) const;
    void dispose();
    void detachFromDisplayObject();
    // Null is ignored; attaching elsewhere detaches first.
    void attachToDisplayObject(const neb::NEBDisplayObject3DPtr& container);
    void displayObjectUpdate(neb::NEBDisplayObject3D&, double) override {}
    void displayObjectRender(neb::NEBDisplayObject3D&) override {}

    std::string className() const override { return "QKADisplayObjectRepresentation"; }

private:
    neb::NEBDisplayObject3DPtr iDisplayObject3D;
    std::weak_ptr<neb::NEBDisplayObject3D> iContainerDisplayObject;
    std::map<std::string, std::shared_ptr<neb::NEBSprite3D>> iSpriteCache;
};

}  // namespace ui
