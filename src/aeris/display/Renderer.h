#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "aeris/display/BitmapFilter.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"

typedef struct _cairo_surface cairo_surface_t;

namespace aeris {

class BitmapData;
class DisplayObject;
class Stage;

// Draws display lists with cairo into premultiplied ARGB32 image surfaces.
//
// An object is drawn straight into its target unless it needs to be composited as a
// whole: a blend mode other than normal, filters, a mask or cacheAsBitmap. Such an object
// is first drawn into a surface of its own (a group), which is filtered, masked and then
// combined with the target by its blend mode and colour transform. "alpha" and "erase"
// act on the nearest enclosing group (or the bitmap drawn into); with none they draw
// nothing, since the stage itself cannot be made transparent.
class Renderer {
public:
    // The stage's children over its colour, inside `areas` (stage pixels). True when a
    // blend mode combined something with the stage's own pixels (what lies under the
    // display list shows through differently then).
    // With `changed`, what changed inside the areas is only there (the stage's ground took a
    // new colour): cached pictures redraw that alone.
    static bool renderStage(const Stage& stage, cairo_surface_t* surface, const std::vector<Rectangle>& areas,
                            const std::vector<Rectangle>* changed = nullptr);
    // BitmapData::draw of a display object: its own matrix, colour transform and blend
    // mode are replaced by the arguments; its filters and children's effects apply.
    // The objects `leftOut` are not drawn, nor what they hold. A picture the renderer keeps
    // of a group that holds one of them (cacheAsBitmap, the siblings below a child) is
    // neither shown nor replaced: the stage finds it as it was. Other groups' pictures are
    // used and kept as in any draw.
    static void drawObject(BitmapData& target, const DisplayObject& source, const Matrix& m, const ColorTransform& ct,
                           BlendMode::Kind blend, const std::optional<Rectangle>& clip,
                           const std::vector<const DisplayObject*>& leftOut = {});
    // Moves whenever anything `root` shows changes, except the objects `leftOut` and what
    // they hold: a picture drawn leaving them out is still right while it stays.
    static uint64_t stampLeavingOut(const DisplayObject& root, const std::vector<const DisplayObject*>& leftOut);
    // BitmapData::draw of a bitmap.
    static void drawBitmap(BitmapData& target, const BitmapData& source, const Matrix& m, const ColorTransform& ct,
                           BlendMode::Kind blend, const std::optional<Rectangle>& clip, bool smoothing);
    // Where the object and its descendants draw, effects included, in the space `parent`
    // maps into (the object's own matrix applied); rounded out to whole pixels.
    static Rectangle drawnBounds(const DisplayObject& obj, const Matrix& parent);
    // How far the object's filters, all together, reach beyond what it draws.
    static FilterMargins filterMargins(const DisplayObject& obj);
    // The kept picture of the siblings under `keeper` (keepsPictureBelow) brought up to date
    // before the render needs it, a row of its pieces a step while `more` says so; true once
    // it is whole (or none is kept there). Where the keeper's siblings, their placement or
    // the stage's size change before the render, the render draws them again.
    static bool preparePictureBelow(const DisplayObject& keeper, const std::function<bool()>& more);
    // The pixels of the surfaces the renders let go of, kept for the next surface of about
    // their size (up to 96 MB): pooledBytes their bytes, dropPooled frees them all, for when
    // the pictures of that size are gone (a document closed, its groups and the editor's
    // screen with it).
    static std::size_t pooledBytes();
    static void dropPooled();
    // Large bitmap draws go in bands of rows on several threads; tests compare them with
    // fewer bands (0: no limit).
    static void limitDrawBandsForTesting(int bands);
};

// drawBitmap's smoothed draw of a bitmap through a turning (or slanting, or enlarging)
// matrix into a clear target, made a band of target rows at a time from a window of the
// source's rows: the same pixels, without the source or the target whole in memory. Any
// number of threads may draw bands of one at once.
class TurnedRows {
public:
    // None where drawBitmap would not sample that draw bilinearly.
    static std::optional<TurnedRows> make(const Matrix& m, int sourceWidth, int sourceHeight, int targetWidth,
                                          int targetHeight);
    // The source rows [first, end) that target rows [y0, y1) read; first == end when they
    // read none.
    std::pair<int, int> sourceRows(int y0, int y1) const;
    // Target rows [y0, y1) written into `rows` (row y0 first, `stride` words apart), the
    // target's width each, as the draw leaves clear rows: what they held is neither read nor
    // kept. From `window`: source rows [firstRow, firstRow + windowRows), `windowStride` words
    // apart, holding at least sourceRows(y0, y1).
    void draw(int y0, int y1, const uint32_t* window, std::size_t windowStride, int firstRow, int windowRows,
              uint32_t* rows, std::size_t stride) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace aeris
