#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "aeris/core/ByteArray.h"
#include "aeris/core/XML.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBMessageHandler.h"

namespace editor::app {

class QKLayerManager;
class QKLayerBigData;

// One layer of the open document: its pixels, name, visibility, opacity, blend mode and
// quick-mask flag. The sprite shows the pixels and carries visibility, opacity and the
// runtime blend mode; the layer's own pixels never include its opacity or blend mode.
//
// Normal mode: the pixels are one document-size bitmap (`bitmapData`). Big mode (the
// document of the layer stack is big): the full-resolution pixels live in a
// QKLayerBigData over a temporary raw file and `bitmapData` is only the display bitmap of
// the stack's display size, rendered by `updatePanZoom`. Every reader or writer of the
// full-resolution pixels brackets its work with lockBigBitmapData/unlockBigBitmapData
// (dirty when it changed them); the stack counts the locks and keeps the last used layer
// locked (lingering). While the layer is out of the stack (kept for undo) its pixels are
// parked in a file (`cacheBitmapToFile`).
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
    // The layers panel's thumbnail box.
    static constexpr int THUMBNAIL_WIDTH = 70;
    static constexpr int THUMBNAIL_HEIGHT = 50;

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

    void setLayerManager(QKLayerManager* manager);
    // The document of the layer stack is in big mode (false without a stack).
    bool isBigMode() const;
    const std::shared_ptr<aeris::Bitmap>& bitmap() const { return iBitmap; }
    const std::shared_ptr<QKLayerBigData>& bigData() const { return iBigData; }
    // The buffer's lock count; -1 without a buffer.
    int bigDataLockCount() const;
    bool bigDataIsDirty() const;
    // The full-resolution size: the buffer's, else the display bitmap's, else 0.
    int bigDataWidth() const;
    int bigDataHeight() const;

    void initWithSize(int width, int height, std::shared_ptr<aeris::BitmapData> bitmap);
    // Big mode from the start: the buffer holds the pixels, no full-size bitmap is made.
    void initWithBigData(std::shared_ptr<QKLayerBigData> data);
    // The full-resolution pixels, locked through the layer stack; without a stack the
    // layer's own bitmap, nothing counted.
    std::shared_ptr<aeris::BitmapData> lockBigBitmapData();
    // True when the pixels went back into the buffer and the working bitmap was freed.
    bool unlockBigBitmapData(bool dirty);
    // While locked: the bitmap (any size) becomes the full-resolution pixels; the old ones
    // are disposed. The caller tells the layer (bitmapDataDidChange) and unlocks dirty.
    void setBigBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // The same, but the old pixels are handed back as they are (not disposed): the caller
    // owns them from then on. Null for a null bitmap (nothing changes).
    std::shared_ptr<aeris::BitmapData> exchangeBigBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // Unlocked: `data` (unlocked, any size) becomes the layer's store and the old one is
    // handed back as it is; the thumbnail is made again from the new one, the display at
    // the next updatePanZoom.
    std::shared_ptr<QKLayerBigData> exchangeBigData(std::shared_ptr<QKLayerBigData> data);
    // Unlocked: the store is handed back as it is and the layer holds no pixels until it is
    // given a bitmap (setBigBitmapData) out of big mode.
    std::shared_ptr<QKLayerBigData> takeBigData();
    // Big mode, the pixels only in their file (no lock held): they are turned or mirrored
    // there (QKLayerBigData::rearrangeStored), then shown and thumbnailed again. False,
    // nothing changed, otherwise.
    bool rearrangeStoredPixels(int width, int height, const aeris::BitmapData::WholeSteps& steps);
    // The same for several layers, their files moved together; each layer's answer at its place.
    static std::vector<bool> rearrangeAllStoredPixels(const std::vector<std::shared_ptr<QKLayer>>& layers, int width,
                                                      int height, const aeris::BitmapData::WholeSteps& steps);
    // Each layer's display and thumbnail read back from its file at once, on every core (one
    // layer after another on this thread was most of a flip's time to the picture), and the
    // layer shown as updatePanZoom shows it; one whose pixels are not only in its file as
    // updatePanZoom and updateThumbnail make them. `width` x `height`: the document's size.
    static void showAllStored(const std::vector<QKLayer*>& layers, int width, int height);
    // The locks themselves; only the layer stack calls these.
    std::shared_ptr<aeris::BitmapData> managedLockBigBitmapData();
    bool managedUnlockBigBitmapData(bool dirty);
    // Colour bounds of the full-resolution pixels: every pixel whose 32-bit value is not
    // 0; empty for none. In big mode an unlocked buffer answers from what it wrote last.
    aeris::Rectangle getBigDataColorBounds();
    // The rectangle's pixels as A, R, G, B bytes, rows top to bottom, not premultiplied.
    // In big mode an unlocked buffer reads only that rectangle from its file; null when
    // its pixels cannot be read.
    std::shared_ptr<aeris::ByteArray> bigDataGetPixels(const aeris::Rectangle& rect);
    // The pixels of sourceRect reduced (nearest pixel) into targetRect of the target.
    bool bigDataGetPixelsResampled(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Rectangle& sourceRect,
                                   const aeris::Rectangle& targetRect);
    // Draws the full-resolution pixels into the target with the layer's blend mode (not
    // its opacity or visibility: pass the opacity in the colour transform).
    void drawBitmapData(const std::shared_ptr<aeris::BitmapData>& target,
                        const std::optional<aeris::Matrix>& matrix = std::nullopt,
                        const std::optional<aeris::ColorTransform>& colorTransform = std::nullopt,
                        const std::optional<aeris::Rectangle>& clip = std::nullopt, bool smoothing = false);
    // Replaces the target's pixels at `destination` with the layer's whole pixels (the
    // reduced display bitmap during a big preview).
    void copyPixelBitmapData(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& destination);
    void setBitmapVisible(bool visible);
    bool bitmapVisible() const;
    // Thumbnail of a layer of this size fitted into the box (never below 1 x 1, not
    // bounded above: a small layer gets a larger thumbnail).
    static void thumbnailSize(int width, int height, int& thumbWidth, int& thumbHeight);
    // The cached thumbnail made again from the whole layer (nearest pixel), reusing the
    // cached bitmap when its size holds. A layer without a stack fills the whole box.
    void createThumbnail();
    const std::shared_ptr<aeris::BitmapData>& thumbnailBitmapData() const { return iThumbnailBitmapData; }
    // The thumbnail (made first when none is cached), copied into `target` when that has
    // its size; a target of another size is disposed and a new copy returned. The copy
    // belongs to the caller.
    std::shared_ptr<aeris::BitmapData> requestThumbnail(const std::shared_ptr<aeris::BitmapData>& target = nullptr);
    // createThumbnail, then the layers panel (if any) takes a new copy.
    void updateThumbnail();

    // The layer's XML form: attributes "name" (else "Layer"), and, when present,
    // "visible" (true only for "true"), "blendmode", "alpha" and "quickMask". Values that
    // are no valid blend mode or opacity leave the layer's as they are.
    void initFromXML(const aeris::XML& element);
    // A "layer" element with the attributes above (each left out at its default) and a
    // "data" child with the colour-bounds rectangle of the pixels; the pixels themselves
    // go into the current package (QKPackage) as "layerData" + index, named by "pkgID".
    aeris::XML writeXML();
    // The pixels were changed in place (undo steps, crop, transforms): the buffer is
    // marked dirty, the display rendered again and the thumbnail made again; the change
    // count grows.
    void bitmapDataDidChange();
    // The same for a change within `rect` of the document: in big mode the display shows
    // it again over that part alone (a band of a stroke redrew the whole canvas).
    void bitmapDataDidChange(const aeris::Rectangle& rect);
    std::uint64_t pixelGeneration() const { return iPixelGeneration; }
    // Moves the pixels into a buffer (the document entered big mode) or back into the
    // layer's own bitmap (it left).
    void bigModeChanged();
    // Big mode: renders the stack's bigRect of the pixels into the display bitmap's
    // displayRect and shows it over bigRect; normal mode: shows the pixels at scale 1.
    void updatePanZoom();
    // Big preview: the whole image reduced by the stack's display scale; ended by
    // endBigPreview (the view's display rendered again).
    void setupForBigPreview();
    void endBigPreview();
    // The display size changed: big mode drops the display bitmap for a new one (one of
    // the size stays).
    void sizeChanged();
    // Disposes the display bitmap unless it is the buffer's own.
    void disposeDisBitmapData();
    // The display kept aside for a preview's end, let go.
    void dropParkedDisplay();
    // Disposes the pixels and the buffer (its files too); the layer is spent.
    void releaseLayer();
    // The stack removed the layer (undo may bring it back): in normal mode its pixels go
    // into a buffer over a temporary file, only their colour bounds written, and leave
    // memory; in big mode the buffer already holds them. Either way the display bitmap
    // goes. When no temporary file can be had the pixels stay in memory.
    void cacheBitmapToFile();
    // Takes parked pixels back into the layer's own bitmap (normal mode; in big mode the
    // buffer stays). A file that cannot be read keeps the layer parked, nothing lost.
    void uncacheBitmapFromFile();
    // In normal mode, whether the pixels are parked in a file.
    bool isParked() const { return iBigData && !isBigMode(); }

    std::string className() const override { return "QKLayer"; }

private:
    // Big mode: the display bitmap's scale over bigRect, per side.
    aeris::Point displayScale() const;
    // Big mode: where the display bitmap may hold colour once resampled from the buffer.
    std::optional<aeris::Rectangle> displayInk() const;
    std::shared_ptr<aeris::Sprite> iSprite;
    std::shared_ptr<aeris::Bitmap> iBitmap;
    std::shared_ptr<QKLayerBigData> iBigData;
    std::shared_ptr<aeris::BitmapData> iDisBitmapData;
    std::string iName;
    bool iVisible = true;
    double iAlpha = 1;
    int iBlendMode = 0;
    bool iQuickMask = false;
    QKLayerManager* iLayerManager = nullptr;
    std::uint64_t iPixelGeneration = 0;
    std::shared_ptr<aeris::BitmapData> iThumbnailBitmapData;
    // Big mode: what the display bitmap was last made of, while its file alone held the
    // pixels. The same view of the same pixels is not read from the file again: after an
    // open's slide every layer was shown again as the open had just made it.
    struct DisplayMade {
        const aeris::BitmapData* bitmap = nullptr;
        std::uint64_t version = 0;
        const QKLayerBigData* data = nullptr;
        std::uint64_t store = 0;
        std::uint64_t generation = 0;
        aeris::Rectangle big, display;
        // The store's pixels in memory and their version, when the display was made from them.
        const aeris::BitmapData* pixels = nullptr;
        std::uint64_t pixelsVersion = 0;
    };
    std::optional<DisplayMade> iDisplayMade;
    // Big mode: the display bitmap as it was made before a preview took its place, kept for
    // the preview's end, when it still shows the layer's pixels (no file read again then).
    std::shared_ptr<aeris::BitmapData> iParkedDisplay;
    std::optional<DisplayMade> iParkedDisplayMade;
    // What a commit's band last left the display as (a whole resample of the layer then):
    // the next band remakes only its own rows while nothing else has touched either since.
    struct BandMade {
        const aeris::BitmapData* bitmap = nullptr;
        std::uint64_t version = 0;
        std::uint64_t generation = 0;
        std::pair<aeris::Rectangle, aeris::Rectangle> rects;
    };
    std::optional<BandMade> iBandMade;
    bool displayShows(const aeris::Rectangle& big, const aeris::Rectangle& display) const;
    bool pixelsSettled() const;
};

using QKLayerPtr = std::shared_ptr<QKLayer>;

}  // namespace editor::app
