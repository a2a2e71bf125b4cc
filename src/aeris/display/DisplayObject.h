#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/display/BitmapFilter.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

typedef struct _cairo cairo_t;

namespace aeris {

class BitmapData;
struct PictureBelow;

class DisplayObjectContainer;
class Stage;
class Transform;

// A node of the display list. Held by std::shared_ptr; the parent is a weak reference.
//
// Geometry: x, y, scaleX, scaleY and rotation (degrees) make the local matrix; setting
// the matrix directly (transform().setMatrix) keeps any skew. width and height are the
// bounds in the parent's space; setting them scales the object.
//
// Events: the display list gives every event a capture phase down the parent chain and,
// for bubbling events, a bubble phase back up. ADDED / REMOVED (bubbling) go to an object
// put into or taken out of a container, ADDED_TO_STAGE / REMOVED_FROM_STAGE to it and all
// its descendants when that joins or leaves the stage. An object with ENTER_FRAME
// listeners receives ENTER_FRAME every frame, on the stage or not.
class DisplayObject : public EventDispatcher {
public:
    ~DisplayObject() override;

    std::string className() const override { return "DisplayObject"; }

    double x() const { return matrix_.tx; }
    void setX(double v);
    double y() const { return matrix_.ty; }
    void setY(double v);
    double scaleX() const { return scaleX_; }
    void setScaleX(double v);
    double scaleY() const { return scaleY_; }
    void setScaleY(double v);
    // Degrees, reported within -180..180.
    double rotation() const { return rotation_; }
    void setRotation(double degrees);
    double alpha() const { return colorTransform_.alphaMultiplier; }
    void setAlpha(double v);
    bool visible() const { return visible_; }
    void setVisible(bool v);
    const std::string& name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

    // Bounds width/height in the parent's space, strokes included. A text field's setters
    // resize its box instead of scaling it.
    double width() const;
    virtual void setWidth(double v);
    double height() const;
    virtual void setHeight(double v);

    std::shared_ptr<DisplayObjectContainer> parent() const { return parent_.lock(); }
    // The same without taking a share of it, for walks up the list that keep nothing.
    const DisplayObjectContainer* parentObject() const { return parentObject_; }
    std::shared_ptr<Stage> stage() const { return stage_.lock(); }
    // The topmost container below the stage (or the topmost ancestor off the stage).
    std::shared_ptr<DisplayObject> root() const;

    // Only the mask's shape counts, not its colours; with cacheAsBitmap on both objects
    // its alpha does. An object serving as a mask is not drawn itself.
    std::shared_ptr<DisplayObject> mask() const { return mask_; }
    void setMask(const std::shared_ptr<DisplayObject>& m);
    // Shows only this rectangle of the object, its top-left at the object's origin.
    const std::optional<Rectangle>& scrollRect() const { return scrollRect_; }
    void setScrollRect(const std::optional<Rectangle>& r);
    // Nine-slice scaling of the object's own drawing: the corners keep their size.
    const std::optional<Rectangle>& scale9Grid() const { return scale9Grid_; }
    void setScale9Grid(const std::optional<Rectangle>& r);
    // An opaque colour (0xRRGGBB) filling the object's bounds beneath its drawing.
    const std::optional<uint32_t>& opaqueBackground() const { return opaqueBackground_; }
    void setOpaqueBackground(const std::optional<uint32_t>& c);
    bool cacheAsBitmap() const { return cacheAsBitmap_; }
    void setCacheAsBitmap(bool v);
    const std::optional<Matrix>& cacheAsBitmapMatrix() const { return cacheAsBitmapMatrix_; }
    void setCacheAsBitmapMatrix(const std::optional<Matrix>& m);

    // The picture of the siblings drawn before it (a document's layers under the one being
    // painted) is kept, in the stage's pixels, while none of them and none of their
    // placement changes: a redraw of part of the object composites one picture, not all of
    // them. Honoured where the parent is drawn into a group of its own (a blend mode,
    // filters, a mask or cacheAsBitmap) and draws nothing itself.
    bool keepsPictureBelow() const { return keepsPictureBelow_; }
    void setKeepsPictureBelow(bool v);

    const std::string& blendMode() const { return blendModeName_; }
    // Raises ArgumentError for a name that is not a blend mode.
    void setBlendMode(const std::string& mode);
    BlendMode::Kind blendKind() const { return blendKind_; }

    // A copy of the list (each filter cloned); assigning stores copies too, so the caller's
    // filter objects stay its own. Assigning the same list again re-applies it.
    std::vector<BitmapFilterPtr> filters() const;
    void setFilters(const std::vector<BitmapFilterPtr>& list);
    const std::vector<BitmapFilterPtr>& filterList() const { return filters_; }

    Transform transform();
    Matrix matrix() const { return matrix_; }
    void setMatrix(const Matrix& m);
    // Local space to the stage (or to the topmost ancestor's parent space off the stage).
    Matrix concatenatedMatrix() const;
    ColorTransform colorTransform() const { return colorTransform_; }
    void setColorTransform(const ColorTransform& ct);
    ColorTransform concatenatedColorTransform() const;

    // Bounds in the space of `targetSpace` (null: this object's own space).
    Rectangle getBounds(const std::shared_ptr<DisplayObject>& targetSpace) const;
    // The same without line widths.
    Rectangle getRect(const std::shared_ptr<DisplayObject>& targetSpace) const;
    // Local coordinates are those the object's drawing and children use (a scroll
    // rectangle's offset included).
    Point localToGlobal(const Point& p) const;
    Point globalToLocal(const Point& p) const;
    // A stage point against the bounds, or (shapeFlag) against the actual drawing,
    // honouring masks and scroll rectangles.
    bool hitTestPoint(double stageX, double stageY, bool shapeFlag = false) const;
    bool hitTestObject(const std::shared_ptr<DisplayObject>& other) const;
    // The pointer's last stage position, in this object's space.
    double mouseX() const;
    double mouseY() const;

    // ---- used by the renderer and the tree ----
    // Marks what the object draws as changed, so that the stage redraws where it is and
    // was and cached pictures of it are made again.
    void markDirty();
    // Only `area` of what the object draws changed (in its own space, before its filters
    // spread it): the stage redraws that much of it, cached pictures of it are made again.
    void markDirtyArea(const Rectangle& area);
    // A bitmap the object shows changed within `area` of its pixels (`whole`: all of it).
    virtual void bitmapDataChanged(const BitmapData& source, const Rectangle& area, bool whole);
    // Only where or how the whole object is shown changed (position, scale, alpha, ...).
    void markMoved();
    // Children were taken away (their areas are already queued for redrawing).
    void markChildrenChanged();
    // Moves whenever anything the object shows changes, its own placement aside.
    uint64_t contentStamp() const { return contentStamp_; }
    // A picture the renderer keeps of the object (cacheAsBitmap).
    std::shared_ptr<void>& renderCache() const { return cache_; }
    // Set in a frame that put it back on the stage it left: what changed inside it since it
    // was last drawn there (stage pixels), all that the cached pictures inside it redraw.
    const std::optional<std::vector<Rectangle>>& returnedDamage() const { return returnedDamage_; }
    // The kept picture of the siblings before it (keepsPictureBelow).
    std::shared_ptr<PictureBelow>& pictureBelow() const { return pictureBelow_; }
    // Moves whenever anything about the object or its descendants changes.
    uint64_t subtreeStamp() const { return subtreeStamp_; }
    // Moves whenever the object itself changes (its drawing, placement, settings or mask),
    // not when only a descendant does, when children come or go, or when it is put in a
    // container.
    uint64_t selfStamp() const { return selfStamp_; }
    // Drawing of the object itself (not children), bounds of it in the space `m` maps to.
    virtual Rectangle contentBounds(const Matrix& m, bool withStrokes) const;
    virtual bool contentHitTest(double localX, double localY) const;
    // Every pixel the object's own drawing may touch.
    virtual Rectangle inkBounds(const Matrix& m) const { return contentBounds(m, true); }
    // Draws the object's own content (not children) with geometry mapped by `m` into the
    // context's pixels; the context's matrix stays the identity. coverage: draw only the
    // shape, opaque, for a mask. Each kind of display object that draws overrides this.
    virtual void renderContent(cairo_t*, const Matrix&, const ColorTransform&, bool) const {}
    // Whether its drawing comes out otherwise under a clip that cuts it than drawn whole (an
    // artwork gradient moves by a level with the clip). A part of a cached picture that
    // reaches such an object draws it whole.
    virtual bool drawingDependsOnClip() const { return false; }
    // Whether the point (given in this object's space and on the stage) lies on the
    // object or its descendants: its drawing (shape) or its bounds, within its scroll
    // rectangle and mask. `forInput` skips invisible objects.
    virtual bool hitSubtree(const Point& local, const Point& global, bool shape, bool forInput) const;
    // Scroll rectangle and mask let the point through.
    bool passesClip(const Point& local, const Point& global) const;
    // Local coordinates of the object's drawing and children (after the scroll offset).
    Point contentPoint(const Point& local) const;
    // Content coordinates to the stage: concatenatedMatrix with the own scroll offset.
    Matrix contentMatrix() const;
    // A stage point in the object's coordinates, before its own scroll offset.
    Point objectPoint(const Point& global) const;

    // Where the object and its descendants were drawn on the stage last frame.
    const Rectangle& lastDrawnBounds() const { return lastBounds_; }
    // The newest change stamp handed out (the stage compares against it).
    static uint64_t stampNow();
    bool isMaskOf() const { return !maskOwner_.expired(); }
    void collectBounds(const Matrix& m, bool withStrokes, Rectangle& out, bool& any) const;

protected:
    DisplayObject();

    std::vector<std::shared_ptr<EventDispatcher>> propagationPath() override;
    void listenersChanged(const std::string& type) override;

    // Tree bookkeeping, called by containers.
    friend class DisplayObjectContainer;
    friend class Stage;
    void setParentInternal(const std::shared_ptr<DisplayObjectContainer>& p);
    virtual void setStageInternal(const std::shared_ptr<Stage>& s);

private:
    double skewAngle() const;
    void touch(bool content, uint64_t stamp);
    Rectangle boundsIn(const std::shared_ptr<DisplayObject>& targetSpace, bool strokes) const;
    // Bounds on the stage (or in the topmost ancestor's parent space).
    Rectangle globalBounds() const;

    Matrix matrix_;
    double scaleX_ = 1, scaleY_ = 1, rotation_ = 0;
    ColorTransform colorTransform_;
    bool visible_ = true;
    std::string name_;
    std::weak_ptr<DisplayObjectContainer> parent_;
    // parent_'s object, let go of by the parent as it goes.
    DisplayObjectContainer* parentObject_ = nullptr;
    std::weak_ptr<Stage> stage_;
    std::shared_ptr<DisplayObject> mask_;
    std::weak_ptr<DisplayObject> maskOwner_;
    std::optional<Rectangle> scrollRect_;
    std::optional<Rectangle> scale9Grid_;
    std::optional<uint32_t> opaqueBackground_;
    bool cacheAsBitmap_ = false;
    std::optional<Matrix> cacheAsBitmapMatrix_;
    std::string blendModeName_ = BlendMode::NORMAL;
    BlendMode::Kind blendKind_ = BlendMode::Kind::Normal;
    std::vector<BitmapFilterPtr> filters_;

    // Change tracking for partial redraws (see Stage::renderFrame).
    uint64_t stamp_ = 0;         // last change of this object itself
    uint64_t subtreeStamp_ = 0;  // last change anywhere below and including it
    uint64_t contentStamp_ = 0;  // last change to what it shows, its own placement aside
    uint64_t selfStamp_ = 0;     // as stamp_, a change to part of its drawing included
    Rectangle lastBounds_;       // where it was drawn last frame, in stage pixels
    std::optional<Rectangle> dirtyArea_;  // what changed of it since, in its own space
    bool everDrawn_ = false;
    // The stage it last left and that stage's last frame then; a child taken from it or
    // below it since is damage no stage saw (off the stage) or saw without its picture.
    std::weak_ptr<const Stage> leftStage_;
    uint64_t leftAt_ = 0;
    uint64_t childLostStamp_ = 0;
    std::optional<std::vector<Rectangle>> returnedDamage_;
    bool removing_ = false;  // its container is announcing its removal
    // A group surface kept for cacheAsBitmap.
    mutable std::shared_ptr<void> cache_;
    bool keepsPictureBelow_ = false;
    mutable std::shared_ptr<PictureBelow> pictureBelow_;
};

using DisplayObjectPtr = std::shared_ptr<DisplayObject>;

}  // namespace aeris
