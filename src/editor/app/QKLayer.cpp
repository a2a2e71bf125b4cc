#include "editor/app/QKLayer.h"

#include "aeris/core/ClassState.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Matrix.h"
#include "neb/resource/NEBLocale.h"

namespace editor::app {

namespace {

int gQKLayerID = 1;
const aeris::ClassState::Entry kQKLayerState([] { gQKLayerID = 1; });

}  // namespace

const std::array<const char*, 9> QKLayer::cBlendModeIds = {
    "Normal", "Darken", "Multiply", "Lighten", "Screen", "Linear Dodge (Add)", "Overlay", "Difference", "Subtract"};
const std::array<const char*, 9> QKLayer::cBlendModeNames = {
    "$$$/BlendMode/Normal=Normal",     "$$$/BlendMode/Darken=Darken",
    "$$$/BlendMode/Multiply=Multiply", "$$$/BlendMode/Lighten=Lighten",
    "$$$/BlendMode/Screen=Screen",     "$$$/BlendMode/Linear Dodge (Add)=Linear Dodge (Add)",
    "$$$/BlendMode/Overlay=Overlay",   "$$$/BlendMode/Difference=Difference",
    "$$$/BlendMode/Subtract=Subtract"};
const std::array<const char*, 9> QKLayer::cBlendModeFlarion = {"normal", "darken",  "multiply",   "lighten", "screen",
                                                               "add",    "overlay", "difference", "subtract"};

const char* QKLayer::blendModeFlarion(int id) {
    if (id < 0 || id >= static_cast<int>(cBlendModeFlarion.size())) return nullptr;
    return cBlendModeFlarion[static_cast<std::size_t>(id)];
}

std::string QKLayer::blendModeName(int id) {
    if (id < 0 || id >= static_cast<int>(cBlendModeNames.size())) return {};
    return neb::NEBLocale::getStringForKey(cBlendModeNames[static_cast<std::size_t>(id)]);
}

std::shared_ptr<QKLayer> QKLayer::createLayerWithSize(int width, int height,
                                                      std::shared_ptr<aeris::BitmapData> bitmap) {
    auto layer = neb::NEBObject::create<QKLayer>();
    layer->initWithSize(width, height, std::move(bitmap));
    return layer;
}

QKLayer::QKLayer() : iSprite(std::make_shared<aeris::Sprite>()), iBitmap(std::make_shared<aeris::Bitmap>()) {
    iSprite->addChild(iBitmap);
    iName = neb::NEBLocale::getStringForKey("$$$/QKLayer/Layer=Layer ");
    iName += std::to_string(gQKLayerID++);
}

void QKLayer::initWithSize(int width, int height, std::shared_ptr<aeris::BitmapData> bitmap) {
    if (bitmap && (bitmap->width() != width || bitmap->height() != height)) {
        auto sized = std::make_shared<aeris::BitmapData>(width, height, true, 0x00000000);
        sized->draw(bitmap, std::nullopt, std::nullopt, "", std::nullopt, true);
        bitmap->dispose();
        bitmap = sized;
    }
    iAlpha = 1;
    setBlendMode(BLEND_MODE_NORMAL);
    if (!bitmap) bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0x00000000);
    iDisBitmapData = std::move(bitmap);
    iBitmap->setBitmapData(iDisBitmapData);
}

void QKLayer::setVisible(bool visible) {
    iVisible = visible;
    iSprite->setVisible(visible);
}

void QKLayer::setAlpha(double alpha) {
    iAlpha = alpha;
    iSprite->setAlpha(alpha);
}

bool QKLayer::setBlendMode(int mode) {
    const char* flarion = blendModeFlarion(mode);
    if (!flarion) return false;
    iBlendMode = mode;
    iSprite->setBlendMode(flarion);
    return true;
}

aeris::Rectangle QKLayer::getBigDataColorBounds() const {
    if (!iDisBitmapData) return {};
    return iDisBitmapData->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
}

void QKLayer::releaseLayer() {
    if (iDisBitmapData) iDisBitmapData->dispose();
    iDisBitmapData = nullptr;
    iBitmap->setBitmapData(nullptr);
}

}  // namespace editor::app
