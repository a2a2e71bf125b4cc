/*
 * Turns bitmaps, display objects or bare sizes into power-of-two platform textures and tracks
 * their lifetime. The factory functions only record the image and sizes; the platform texture is
 * made by init on first use, which pads or shrinks the image, uploads it and notes whether it is
 * fully opaque. Both stages use the same size rule and must agree, since callers compute texture
 * coordinates from the recorded sizes. References are counted by retain and release, and the last
 * release disposes the platform texture together with an owned bitmap.
 */
#include "neb/gpustage/NEBTexture.h"

#include <algorithm>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/gpu/Context3D.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NullReference.h"
#include "neb/gpustage/NEBCanvas3D.h"

namespace neb {

using aeris::BitmapData;

namespace {

// Doubles from 2 until the side fits or reaches the maximum: 100 gives 128, 128 stays 128, 3000
// gives 2048. NaN fails the comparison at once and gives 2.
int side(double v) {
    int s = 2;
    while (s < v && s < NEBTextureUtils::MAX_SIDE) s *= 2;
    return s;
}

// ANDs the pixels of a row together: the top byte stays 0xFF only if each pixel's alpha is 0xFF,
// and the starting mask drops the colour bits. Checking once per row keeps the inner loop free of
// branches and still stops early on a translucent image.
bool everyPixelOpaque(const BitmapData& b) {
    if (!b.transparent()) return true;
    for (int y = 0; y < b.height(); ++y) {
        const uint32_t* row = b.row(y);
        uint32_t all = 0xFF000000u;
        for (int x = 0; x < b.width(); ++x) all &= row[x];
        if (all != 0xFF000000u) return false;
    }
    return true;
}

}  // namespace

aeris::Point NEBTextureUtils::getTextureSize(double width, double height) {
    return aeris::Point(side(width), side(height));
}

std::shared_ptr<aeris::Texture> NEBTextureUtils::createTextureFromSize(const std::shared_ptr<aeris::Context3D>& context,
                                                                       double width, double height,
                                                                       bool optimizedForRender) {
    if (!context) throwNullReference("context");
    return context->createTexture(int(width), int(height), "bgra", optimizedForRender, 0);
}

std::shared_ptr<aeris::Texture> NEBTextureUtils::createTextureFromBitmapData(
    const std::shared_ptr<aeris::Context3D>& context, const std::shared_ptr<BitmapData>& bitmapData,
    bool optimizedForRender) {
    if (!bitmapData) throwNullReference("bitmapData");
    aeris::Point size = getTextureSize(bitmapData->width(), bitmapData->height());
    // Starts fully transparent, so the area beyond the image has no colour or alpha.
    auto pot = std::make_shared<BitmapData>(int(size.x), int(size.y), true, 0);
    if (size.x < bitmapData->width() || size.y < bitmapData->height()) {
        // A side is smaller than the image's only past the 2048 limit. One scale for both axes
        // keeps the proportions: 4096 x 1024 gets a 2048 x 1024 texture and a scale of 0.5,
        // filling 2048 x 512 of it.
        double scale = std::min(size.x / bitmapData->width(), size.y / bitmapData->height());
        auto shown = std::make_shared<aeris::Bitmap>(bitmapData, "auto", true);
        pot->draw(shown, aeris::Matrix(scale, 0, 0, scale, 0, 0));
    } else {
        pot->copyPixels(bitmapData, bitmapData->rect(), aeris::Point(0, 0));
    }
    auto texture = createTextureFromSize(context, size.x, size.y, optimizedForRender);
    texture->uploadFromBitmapData(pot, 0);
    // The padded copy is temporary and can go once uploaded. The caller's bitmap is left alone
    // here, and init decides whether to dispose it.
    pot->dispose();
    return texture;
}

std::shared_ptr<NEBTexture> NEBTexture::createTextureFromBitmapData(const std::shared_ptr<BitmapData>& bitmapData,
                                                                    bool autoRelease) {
    // No context is needed at this point, so textures can be prepared before one exists.
    if (!bitmapData) throwNullReference("bitmapData");
    auto t = std::make_shared<NEBTexture>();
    t->iAutoRelease = autoRelease;
    t->iBitmapData = bitmapData;
    t->iBitmapDataWidth = bitmapData->width();
    t->iBitmapDataHeight = bitmapData->height();
    aeris::Point size = NEBTextureUtils::getTextureSize(t->iBitmapDataWidth, t->iBitmapDataHeight);
    t->iTextureWidth = size.x;
    t->iTextureHeight = size.y;
    // Repeats the scaling the upload will apply, so the recorded content size matches what lands
    // in the texture: 4096 x 1024 is recorded as 2048 x 512, and the image ends at v 0.5. The
    // scale is computed before either side is changed.
    if (t->iBitmapDataWidth > size.x || t->iBitmapDataHeight > size.y) {
        double scale = std::min(size.x / t->iBitmapDataWidth, size.y / t->iBitmapDataHeight);
        t->iBitmapDataWidth *= scale;
        t->iBitmapDataHeight *= scale;
    }
    return t;
}

std::shared_ptr<NEBTexture> NEBTexture::createTextureFromDisplayObject(const aeris::DisplayObjectPtr& object,
                                                                       bool smoothing) {
    auto framework = NEBFramework::get_instance();
    if (!framework) throwNullReference("NEBFramework.instance");
    return createTextureFromDisplayObjectWithZoom(object, framework->get_zoomFactor(), smoothing);
}

std::shared_ptr<NEBTexture> NEBTexture::createTextureFromDisplayObjectWithZoom(const aeris::DisplayObjectPtr& object,
                                                                               double zoom, bool smoothing) {
    if (!object) throwNullReference("displayObject");
    // Rounds half up to whole pixels: a width of 101 at zoom 1.5 is 151.5 and becomes 152.
    int w = int(std::floor(object->width() * zoom + 0.5)), h = int(std::floor(object->height() * zoom + 0.5));
    auto bitmap = std::make_shared<BitmapData>(w, h, true, 0);
    // The object's own scale goes into the matrix, to match width() and height(), which already
    // include it.
    bitmap->draw(object, aeris::Matrix(object->scaleX() * zoom, 0, 0, object->scaleY() * zoom, 0, 0), std::nullopt, "",
                 std::nullopt, smoothing);
    // Nothing else holds this bitmap, so the texture owns it and disposes it after the upload.
    return createTextureFromBitmapData(bitmap, true);
}

// With no bitmap, init makes a texture of this size and uploads nothing into it.
std::shared_ptr<NEBTexture> NEBTexture::createTextureFromSize(unsigned width, unsigned height) {
    auto t = std::make_shared<NEBTexture>();
    t->iBitmapDataWidth = width;
    t->iBitmapDataHeight = height;
    aeris::Point size = NEBTextureUtils::getTextureSize(width, height);
    t->iTextureWidth = size.x;
    t->iTextureHeight = size.y;
    return t;
}

void NEBTexture::init(const std::shared_ptr<aeris::Context3D>& context) {
    // Repeated calls cost nothing and leave the counters alone, so getTexture can call this each
    // time.
    if (iTexture) return;
    if (iBitmapData) {
        // A scaled-down picture's soft edge may not cover its last texels.
        const bool unscaled = iBitmapData->width() <= iTextureWidth && iBitmapData->height() <= iTextureHeight;
        iTexture = NEBTextureUtils::createTextureFromBitmapData(context, iBitmapData, iOptimizedForRender);
        // Has to run before disposeBitmapData, which may free the pixels it reads. The scan is
        // skipped for scaled images.
        iOpaqueContent = unscaled && everyPixelOpaque(*iBitmapData);
        disposeBitmapData();
    } else {
        iTexture = NEBTextureUtils::createTextureFromSize(context, iTextureWidth, iTextureHeight, iOptimizedForRender);
    }
    // Four bytes per texel: 128 x 64 adds 32768. dispose subtracts the product of the sizes it
    // finds then, so they must not change while a platform texture exists.
    memoryCount += int(iTextureWidth * iTextureHeight * 4);
    textureCount += 1;
}

std::shared_ptr<aeris::Texture> NEBTexture::relinquishTexture() {
    if (!iTexture) return nullptr;
    memoryCount -= int(iTextureWidth * iTextureHeight * 4);
    if (iAutoRelease) disposeBitmapData();
    return iTexture;
}

std::shared_ptr<aeris::Texture> NEBTexture::getTexture(const std::shared_ptr<aeris::Context3D>& context) {
    init(context);
    return iTexture;
}

void NEBTexture::disposeBitmapData() {
    // A bitmap that is not owned stays referenced and undisposed, so a later init can upload it
    // again.
    if (!iAutoRelease || !iBitmapData) return;
    iBitmapData->dispose();
    iBitmapData.reset();
}

// Returns the texture itself, so the call can be chained. The object must be held by a shared_ptr,
// as the factory functions here arrange.
std::shared_ptr<NEBTexture> NEBTexture::retain() {
    ++iRefCount;
    return std::static_pointer_cast<NEBTexture>(shared_from_this());
}

void NEBTexture::release() {
    // The count starts at 0, so releasing a texture nobody retained takes it to -1 and disposes it
    // too.
    if (--iRefCount <= 0) dispose();
}

// Ignores the reference count, so sprites still holding the handle lose the platform texture as
// well. Calling it again is harmless: the pointers are empty by then.
void NEBTexture::dispose() {
    if (iTexture) {
        // The handle does not know which canvases show it, so all of them are marked.
        NEBCanvas3D::markEveryCanvasChanged();
        iTexture->dispose();
        iTexture.reset();
        memoryCount -= int(iTextureWidth * iTextureHeight * 4);
        textureCount -= 1;
    }
    // Outside the condition, so a texture that was never uploaded still frees the bitmap it owns.
    disposeBitmapData();
}

}  // namespace neb
