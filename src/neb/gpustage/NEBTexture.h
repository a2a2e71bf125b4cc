#pragma once

#include <cmath>
#include <memory>

#include "aeris/core/Object.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Point.h"

namespace aeris {
class BitmapData;
class Context3D;
class Texture;
}  // namespace aeris

namespace neb {

// The GPU scene's handle of one texture: remembers the source image and sizes, makes and
// uploads the platform texture ("bgra", power-of-two sides 2..2048, level 0 only) on
// first use in a context, and counts references so that sprites can share it.
//
// Image content sits in the top-left corner: uv (0, 0) to (bitmapDataWidth /
// textureWidth, bitmapDataHeight / textureHeight) covers it. An owned source bitmap
// (autoRelease) is disposed as soon as it is uploaded. Creation does not retain: a new
// texture released once is disposed.
class NEBTexture : public aeris::Object {
public:
    static inline int memoryCount = 0;
    static inline int textureCount = 0;

    std::string className() const override { return "NEBTexture"; }

    // Null-reference error for a null bitmap.
    static std::shared_ptr<NEBTexture> createTextureFromBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmapData,
                                                                   bool autoRelease = true);
    // At the framework's zoom factor; null-reference error without a framework.
    static std::shared_ptr<NEBTexture> createTextureFromDisplayObject(const aeris::DisplayObjectPtr& object,
                                                                      bool smoothing = true);
    static std::shared_ptr<NEBTexture> createTextureFromDisplayObjectWithZoom(const aeris::DisplayObjectPtr& object,
                                                                              double zoom, bool smoothing = true);
    static std::shared_ptr<NEBTexture> createTextureFromSize(unsigned width, unsigned height);
    static void showMemory() {}

    std::shared_ptr<aeris::BitmapData> get_bitmapData() const { return iBitmapData; }
    void set_bitmapData(const std::shared_ptr<aeris::BitmapData>& b) { iBitmapData = b; }
    double get_bitmapDataWidth() const { return iBitmapDataWidth; }
    void set_bitmapDataWidth(double v) { iBitmapDataWidth = v; }
    double get_bitmapDataHeight() const { return iBitmapDataHeight; }
    void set_bitmapDataHeight(double v) { iBitmapDataHeight = v; }
    std::shared_ptr<aeris::Texture> get_texture() const { return iTexture; }
    void set_texture(const std::shared_ptr<aeris::Texture>& t) {
        iTexture = t;
        iOpaqueContent = false;
    }
    double get_textureWidth() const { return iTextureWidth; }
    void set_textureWidth(double v) { iTextureWidth = v; }
    double get_textureHeight() const { return iTextureHeight; }
    void set_textureHeight(double v) { iTextureHeight = v; }
    bool get_autoRelease() const { return iAutoRelease; }
    void set_autoRelease(bool v) { iAutoRelease = v; }
    bool get_optimizedForRender() const { return iOptimizedForRender; }
    void set_optimizedForRender(bool v) { iOptimizedForRender = v; }
    int get_refCount() const { return iRefCount; }
    // Whether every texel of the image content (the top-left bitmapDataWidth x
    // bitmapDataHeight) is known to be opaque: learnt when an unscaled bitmap is uploaded.
    bool opaqueContent() const { return iOpaqueContent; }
    // What is drawn into it next may be translucent.
    void forgetOpaqueContent() { iOpaqueContent = false; }

    // Makes and uploads the platform texture when there is none.
    void init(const std::shared_ptr<aeris::Context3D>& context);
    // Hands the platform texture to the caller (null when none was made).
    std::shared_ptr<aeris::Texture> relinquishTexture();
    std::shared_ptr<aeris::Texture> getTexture(const std::shared_ptr<aeris::Context3D>& context);
    void disposeBitmapData();
    std::shared_ptr<NEBTexture> retain();
    void release();
    void dispose();

private:
    std::shared_ptr<aeris::BitmapData> iBitmapData;
    double iBitmapDataWidth = NAN;
    double iBitmapDataHeight = NAN;
    std::shared_ptr<aeris::Texture> iTexture;
    double iTextureWidth = NAN;
    double iTextureHeight = NAN;
    bool iAutoRelease = false;
    bool iOptimizedForRender = false;
    int iRefCount = 0;
    bool iOpaqueContent = false;
};

// The power-of-two rule and the making of platform textures.
class NEBTextureUtils {
public:
    static constexpr int MAX_SIDE = 2048;
    // Smallest power of two not below each side, kept within 2..2048 (NaN gives 2).
    static aeris::Point getTextureSize(double width, double height);
    // The bitmap in the top-left corner of a power-of-two texture, scaled down smoothed
    // when it exceeds 2048.
    static std::shared_ptr<aeris::Texture> createTextureFromBitmapData(
        const std::shared_ptr<aeris::Context3D>& context, const std::shared_ptr<aeris::BitmapData>& bitmapData,
        bool optimizedForRender);
    static std::shared_ptr<aeris::Texture> createTextureFromSize(const std::shared_ptr<aeris::Context3D>& context,
                                                                 double width, double height, bool optimizedForRender);
};

}  // namespace neb
