#include "ui/QKADisplayObjectRepresentation.h"

#include "neb/gpustage/NEBSprite3D.h"

namespace ui {

QKADisplayObjectRepresentation::QKADisplayObjectRepresentation()
    : iDisplayObject3D(neb::NEBObject::create<neb::NEBDisplayObject3D>()) {}

void QKADisplayObjectRepresentation::attachToDisplayObject(const neb::NEBDisplayObject3DPtr& container) {
    if (!container) return;
    detachFromDisplayObject();
    iContainerDisplayObject = container;
    if (iDisplayObject3D) container->addChild(iDisplayObject3D);
}

void QKADisplayObjectRepresentation::detachFromDisplayObject() {
    if (iDisplayObject3D) iDisplayObject3D->removeFromParent();
    iContainerDisplayObject.reset();
}

void QKADisplayObjectRepresentation::addDisplayState(const std::string& name,
                                                     const std::shared_ptr<neb::NEBSprite3D>& sprite, int index) {
    iSpriteCache[name] = sprite;
    sprite->set_id(name);
    if (index < 0)
        iDisplayObject3D->addChild(sprite);
    else
        iDisplayObject3D->addChildAt(sprite, std::size_t(index));
}

std::shared_ptr<neb::NEBSprite3D> QKADisplayObjectRepresentation::getDisplayState(const std::string& name) const {
    auto it = iSpriteCache.find(name);
    return it == iSpriteCache.end() ? nullptr : it->second;
}

std::shared_ptr<neb::NEBSprite3D> QKADisplayObjectRepresentation::removeDisplayState(const std::string& name) {
    auto it = iSpriteCache.find(name);
    if (it == iSpriteCache.end()) return nullptr;
    auto sprite = it->second;
    iSpriteCache.erase(it);
    iDisplayObject3D->removeChild(sprite);
    return sprite;
}

void QKADisplayObjectRepresentation::dispose() {
    detachFromDisplayObject();
    iSpriteCache.clear();
    if (iDisplayObject3D) iDisplayObject3D->release();
    iDisplayObject3D.reset();
}

}  // namespace ui
