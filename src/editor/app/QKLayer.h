#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBMessageHandler.h"

namespace editor::app {

class QKLayerManager;

// One layer of the open document: its pixels (a document-size transparent bitmap, owned),
// name, visibility, opacity, blend mode and quick-mask flag. The sprite shows the pixels
// and carries visibility, opacity and the runtime blend mode; the layer's own pixels never
// include its opacity or blend mode.
//
// This is the normal-mode layer. Big mode (pixels in a QKLayerBigData, display bitmaps
// resampled for pan and zoom), thumbnails, parking in temporary files and the XML form
// come with the editor view and layers panel.
class QKLayer : public neb::NEBMessageHandler {
public:
    static constexpr int BLEND_MODE_NORMAL = 0;
    static constexpr int BLEND_MODE_DARKEN = 1;
    static constexpr int BLEND_MODE_MULTIPLY = 2;
    static constexpr int BLEND_MODE_LIGHTEN = 3;
    static constexpr int BLEND_MODE_SCREEN = 4;
    static constexpr int BLEND_MODE_ADD = 5;
    static constexpr int BLEND_MODE_OVERLAY = 6;
    static constexpr int BLEND_MODE_DIFFERENCE = 7;
    static constexpr int BLEND_MODE_SUBTRACT = 8;
    static const std::array<const char*, 9> cBlendModeIds;
    static const std::array<const char*, 9> cBlendModeNames;
    static const std::array<const char*, 9> cBlendModeFlarion;

    // The runtime blend mode of an id; null outside 0 to 8.
    static const char* blendModeFlarion(int id);
    static std::string blendModeName(int id);
    // A new layer of the size; a bitmap of another size is cropped or padded at the right
    // and bottom (and disposed), none gives a transparent one.
    static std::shared_ptr<QKLayer> createLayerWithSize(int width, int height,
                                                        std::shared_ptr<aeris::BitmapData> bitmap = nullptr);

    QKLayer();

    const std::shared_ptr<aeris::Sprite>& sprite() const { return iSprite; }
    const std::shared_ptr<aeris::BitmapData>& bitmapData() const { return iDisBitmapData; }
    const std::string& name() const { return iName; }
    void setName(const std::string& name) { iName = name; }
    bool visible() const { return iVisible; }
    void setVisible(bool visible);
    double alpha() const { return iAlpha; }
    void setAlpha(double alpha);
    int blendMode() const { return iBlendMode; }
    // Ids outside 0 to 8 are refused (false): a hostile file or panel value must not
    // leave the sprite without a mode.
    bool setBlendMode(int mode);
    bool quickMask() const { return iQuickMask; }
    void setQuickMask(bool on) { iQuickMask = on; }
    QKLayerManager* layerManager() const { return iLayerManager; }
    void setLayerManager(QKLayerManager* manager) { iLayerManager = manager; }

    void initWithSize(int width, int height, std::shared_ptr<aeris::BitmapData> bitmap);
    // The full-resolution pixels; in normal mode the layer's own bitmap, nothing counted.
    std::shared_ptr<aeris::BitmapData> lockBigBitmapData() { return iDisBitmapData; }
    bool unlockBigBitmapData(bool) { return false; }
    // Colour bounds: every pixel whose 32-bit value is not 0; empty for none.
    aeris::Rectangle getBigDataColorBounds() const;
    // The pixels were changed in place (undo steps, crop, transforms); counts the changes
    // so thumbnails and views know to refresh.
    void bitmapDataDidChange() { ++iPixelGeneration; }
    std::uint64_t pixelGeneration() const { return iPixelGeneration; }
    // Disposes the pixels; the layer is spent.
    void releaseLayer();

    std::string className() const override { return "QKLayer"; }

private:
    std::shared_ptr<aeris::Sprite> iSprite;
    std::shared_ptr<aeris::Bitmap> iBitmap;
    std::shared_ptr<aeris::BitmapData> iDisBitmapData;
    std::string iName;
    bool iVisible = true;
    double iAlpha = 1;
    int iBlendMode = 0;
    bool iQuickMask = false;
    QKLayerManager* iLayerManager = nullptr;
    std::uint64_t iPixelGeneration = 0;
};

using QKLayerPtr = std::shared_ptr<QKLayer>;

}  // namespace editor::app
