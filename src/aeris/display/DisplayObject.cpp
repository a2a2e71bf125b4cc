/*
 * Implements what display objects share: placement, bounds, hit tests, masks, effects and change
 * tracking. Setters that alter the look store their value and then send a fresh stamp up through
 * the parents and across to mask owners. The matrix holds the placement, with the scales and the
 * rotation kept beside it, so they must change together. Bounds and hit tests combine matrices
 * along the parent chain, and keep an object's own coordinates apart from those of its content,
 * which its scroll rectangle shifts.
 */
#include "aeris/display/DisplayObject.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Stage.h"
#include "aeris/display/Transform.h"

namespace aeris {

namespace {

// One counter serves all objects, so stamps taken from different objects can be compared.
uint64_t stampCounter = 0;

uint64_t nextStamp() { return ++stampCounter; }

// Brings an angle into the range above -180 up to 180: 270 becomes -90 and -180 becomes 180. NaN
// and infinities become 0.
double normalizeDegrees(double d) {
    if (!std::isfinite(d)) return 0;
    d = std::fmod(d, 360.0);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}

constexpr double kRad = std::numbers::pi / 180.0;

}  // namespace

DisplayObject::DisplayObject() = default;

// Gives the latest stamp without using up a new one.
uint64_t DisplayObject::stampNow() { return stampCounter; }

DisplayObject::~DisplayObject() {
    // The mask may be held elsewhere and outlive this object, so its link back is cleared.
    if (mask_) mask_->maskOwner_.reset();
}

// ---- change tracking ----

void DisplayObject::markDirty() { touch(true, nextStamp()); }

// Leaves this object's contentStamp_ alone, since its own content is the same; its ancestors still
// count as changed in content.
void DisplayObject::markMoved() { touch(false, nextStamp()); }

void DisplayObject::markDirtyArea(const Rectangle& area) {
    if (area.isEmpty()) return;
    dirtyArea_ = dirtyArea_ ? dirtyArea_->union_(area) : area;
    // As touch, but the object's own stamp stays: the stage takes the area, not the whole.
    const uint64_t s = nextStamp();
    // touch overwrites stamp_, so the old value is put back afterwards. selfStamp_, contentStamp_
    // and the stamps of the ancestors keep the new one.
    const uint64_t own = stamp_;
    touch(true, s);
    stamp_ = own;
}

// The area is not used: any change to the bitmap marks the whole object.
void DisplayObject::bitmapDataChanged(const BitmapData&, const Rectangle&, bool) { markDirty(); }

void DisplayObject::markChildrenChanged() {
    uint64_t s = nextStamp();
    // Unlike touch, this climb leaves stamp_ and subtreeStamp_ as they are and does not reach mask
    // owners.
    for (DisplayObject* node = this; node; node = node->parent_.lock().get()) {
        node->contentStamp_ = s;
        node->childLostStamp_ = s;
    }
}

// s must be newly drawn from nextStamp, because an object already carrying it is taken as visited.
void DisplayObject::touch(bool content, uint64_t s) {
    stamp_ = s;
    selfStamp_ = s;
    if (content) contentStamp_ = s;
    // Ancestors learn that something below them changed (so their look changed); the
    // owner of a mask that changed must redraw too. Equal stamps end loops.
    for (DisplayObject* node = this; node && node->subtreeStamp_ != s; node = node->parent_.lock().get()) {
        // Set before turning to a mask owner, whose own climb may meet the same ancestors.
        // Whichever climb comes second finds s there and stops, the rest of the way up being done.
        node->subtreeStamp_ = s;
        if (node != this) node->contentStamp_ = s;
        // The owner's content counts as changed even when the mask only moved, because a different
        // part of the owner now shows.
        if (auto owner = node->maskOwner_.lock(); owner && owner->stamp_ != s) owner->touch(true, s);
    }
}

// ---- geometry ----

double DisplayObject::skewAngle() const {
    // The y axis's direction less the x axis's; 0 without skew.
    if (scaleY_ == 0) return 0;
    // Dividing by scaleY_ takes out its sign, so a flipped y axis does not read as half a turn of
    // skew.
    double ya = std::atan2(-matrix_.c / scaleY_, matrix_.d / scaleY_);
    return ya - rotation_ * kRad;
}

void DisplayObject::setX(double v) {
    // Non-finite values are ignored, and an unchanged value makes no stamp and so no redraw.
    if (!std::isfinite(v) || v == matrix_.tx) return;
    matrix_.tx = v;
    markMoved();
}

void DisplayObject::setY(double v) {
    if (!std::isfinite(v) || v == matrix_.ty) return;
    matrix_.ty = v;
    markMoved();
}

void DisplayObject::setScaleX(double v) {
    if (!std::isfinite(v) || v == scaleX_) return;
    // The direction comes from rotation_, not from the matrix, so the angle survives a scale of 0.
    double r = rotation_ * kRad;
    scaleX_ = v;
    matrix_.a = v * std::cos(r);
    matrix_.b = v * std::sin(r);
    markMoved();
}

void DisplayObject::setScaleY(double v) {
    if (!std::isfinite(v) || v == scaleY_) return;
    // Must be worked out before scaleY_ changes, because skewAngle divides the matrix by the old
    // scale.
    double r = rotation_ * kRad + skewAngle();
    scaleY_ = v;
    matrix_.c = -v * std::sin(r);
    matrix_.d = v * std::cos(r);
    markMoved();
}

void DisplayObject::setRotation(double degrees) {
    // A non-finite angle turns into 0 here, where the position and scale setters would ignore it.
    double deg = normalizeDegrees(degrees);
    if (deg == rotation_) return;
    // Read while rotation_ still matches the matrix; skewAngle measures the y axis against it.
    double skew = skewAngle();
    rotation_ = deg;
    double r = deg * kRad;
    matrix_.a = scaleX_ * std::cos(r);
    matrix_.b = scaleX_ * std::sin(r);
    matrix_.c = -scaleY_ * std::sin(r + skew);
    matrix_.d = scaleY_ * std::cos(r + skew);
    markMoved();
}

void DisplayObject::setAlpha(double v) {
    // NaN becomes 0, but the range is not limited to 0..1. The value lives in the colour
    // transform, so setColorTransform replaces it too.
    if (std::isnan(v)) v = 0;
    if (v == colorTransform_.alphaMultiplier) return;
    colorTransform_.alphaMultiplier = v;
    markMoved();
}

void DisplayObject::setVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    markMoved();
}

void DisplayObject::setMatrix(const Matrix& m) {
    matrix_ = m;
    scaleX_ = std::hypot(m.a, m.b);
    scaleY_ = std::hypot(m.c, m.d);
    // A matrix does not tell which axis was mirrored, so the flip is always put on y: a = -1, d =
    // 1 reads back as scaleX 1, scaleY -1 and rotation 180, which describes the same placement.
    if (m.determinant() < 0) scaleY_ = -scaleY_;
    rotation_ = normalizeDegrees(std::atan2(m.b, m.a) / kRad);
    markMoved();
}

Matrix DisplayObject::concatenatedMatrix() const {
    // An object's own scroll offset moves its content, not the object.
    Matrix m = matrix_;
    for (const DisplayObject* p = parentObject_; p; p = p->parentObject_) {
        Matrix pm = p->matrix_;
        if (p->scrollRect_) pm = Matrix::multiply(Matrix(1, 0, 0, 1, -p->scrollRect_->x, -p->scrollRect_->y), pm);
        // The inner matrix is applied first: a child at x = 10 in a parent with scale 2 and x = 5
        // lands at 25.
        m = Matrix::multiply(m, pm);
    }
    return m;
}

void DisplayObject::setColorTransform(const ColorTransform& ct) {
    colorTransform_ = ct;
    markMoved();
}

ColorTransform DisplayObject::concatenatedColorTransform() const {
    ColorTransform ct = colorTransform_;
    auto p = parent_.lock();
    while (p) {
        ColorTransform outer = p->colorTransform_;
        // concat applies its argument first, so the inner transform has to be the argument and the
        // ancestor the receiver.
        outer.concat(ct);
        ct = outer;
        p = p->parent_.lock();
    }
    return ct;
}

Transform DisplayObject::transform() { return Transform(std::static_pointer_cast<DisplayObject>(shared_from_this())); }

// ---- bounds ----

Rectangle DisplayObject::contentBounds(const Matrix&, bool) const { return Rectangle(); }

bool DisplayObject::contentHitTest(double, double) const { return false; }

Point DisplayObject::contentPoint(const Point& local) const {
    if (!scrollRect_) return local;
    // With the scroll rectangle at x = 30, the object's x = 5 shows the content's x = 35.
    return Point(local.x + scrollRect_->x, local.y + scrollRect_->y);
}

namespace {
void addRect(Rectangle& out, bool& any, const Rectangle& r) {
    // any records whether out holds a box yet; without it the initial empty rectangle would pull
    // each union to the origin.
    if (!any) {
        out = r;
        any = true;
        return;
    }
    double l = std::min(out.x, r.x), t = std::min(out.y, r.y);
    double rr = std::max(out.right(), r.right()), b = std::max(out.bottom(), r.bottom());
    out = Rectangle(l, t, rr - l, b - t);
}
}  // namespace

void DisplayObject::collectBounds(const Matrix& m, bool strokes, Rectangle& out, bool& any) const {
    if (scrollRect_) {
        // The scroll rectangle is the object's extent, whatever is drawn.
        addRect(out, any, m.transformRect(Rectangle(0, 0, scrollRect_->width, scrollRect_->height)));
        return;
    }
    Rectangle own = contentBounds(m, strokes);
    // Only a rectangle of four zeros means no content. A line of zero width at x = 5 still counts.
    bool hasOwn = !(own.width == 0 && own.height == 0 && own.x == 0 && own.y == 0);
    if (hasOwn) addRect(out, any, own);
    if (auto c = dynamic_cast<const DisplayObjectContainer*>(this)) {
        for (const auto& child : c->children()) {
            // A child in use as a mask does not widen its parent.
            if (child->isMaskOf()) continue;
            // Each object is measured directly in the target space, which gives a tighter box
            // under rotation than mapping a finished local box would. Invisible children count as
            // well.
            child->collectBounds(Matrix::multiply(child->matrix_, m), strokes, out, any);
        }
    }
}

Rectangle DisplayObject::boundsIn(const std::shared_ptr<DisplayObject>& target, bool strokes) const {
    Matrix m;
    // With no target, or the object itself, m stays the identity and the result is in the object's
    // own coordinates.
    if (target && target.get() != this) {
        Matrix inv = target->contentMatrix();
        inv.invert();
        m = Matrix::multiply(concatenatedMatrix(), inv);
    }
    Rectangle out;
    bool any = false;
    collectBounds(m, strokes, out, any);
    if (!any) {
        // An empty object sits at its origin.
        Point o = m.transformPoint(Point());
        return Rectangle(o.x, o.y, 0, 0);
    }
    return out;
}

Rectangle DisplayObject::getBounds(const std::shared_ptr<DisplayObject>& targetSpace) const {
    return boundsIn(targetSpace, true);
}

Rectangle DisplayObject::getRect(const std::shared_ptr<DisplayObject>& targetSpace) const {
    return boundsIn(targetSpace, false);
}

double DisplayObject::width() const {
    Rectangle out;
    bool any = false;
    // Using matrix_ measures in the parent's coordinates, so scale, rotation and strokes are
    // included.
    collectBounds(matrix_, true, out, any);
    return any ? out.width : 0;
}

double DisplayObject::height() const {
    Rectangle out;
    bool any = false;
    collectBounds(matrix_, true, out, any);
    return any ? out.height : 0;
}

void DisplayObject::setWidth(double v) {
    if (!std::isfinite(v)) return;
    Rectangle local;
    bool any = false;
    collectBounds(Matrix(), true, local, any);
    // No scale can give a width to something that has none.
    if (!any || local.width == 0) return;
    if (rotation_ == 0 && matrix_.c == 0) {
        // Works from the unscaled width, so it also recovers from a scale of 0: content 50 wide
        // set to 100 gets scale 2.
        setScaleX(v / local.width);
        return;
    }
    double current = width();
    // Under rotation or skew the scale is changed in proportion to the current width, which a
    // width of 0 does not allow.
    if (current == 0) return;
    setScaleX(scaleX_ * v / current);
}

void DisplayObject::setHeight(double v) {
    if (!std::isfinite(v)) return;
    Rectangle local;
    bool any = false;
    collectBounds(Matrix(), true, local, any);
    if (!any || local.height == 0) return;
    if (rotation_ == 0 && matrix_.b == 0) {
        setScaleY(v / local.height);
        return;
    }
    double current = height();
    if (current == 0) return;
    setScaleY(scaleY_ * v / current);
}

// ---- coordinates and hits ----

Matrix DisplayObject::contentMatrix() const {
    Matrix m = concatenatedMatrix();
    if (scrollRect_) m = Matrix::multiply(Matrix(1, 0, 0, 1, -scrollRect_->x, -scrollRect_->y), m);
    return m;
}

// Gives object coordinates, without the scroll offset, as passesClip and hitSubtree expect;
// globalToLocal gives content coordinates.
Point DisplayObject::objectPoint(const Point& global) const {
    Matrix inv = concatenatedMatrix();
    inv.invert();
    return inv.transformPoint(global);
}

Point DisplayObject::localToGlobal(const Point& p) const { return contentMatrix().transformPoint(p); }

Point DisplayObject::globalToLocal(const Point& p) const {
    Matrix inv = contentMatrix();
    inv.invert();
    return inv.transformPoint(p);
}

bool DisplayObject::passesClip(const Point& local, const Point& global) const {
    if (scrollRect_ && !Rectangle(0, 0, scrollRect_->width, scrollRect_->height).contains(local.x, local.y))
        return false;
    if (mask_) {
        // The mask is placed by its own parent chain, so the global point is mapped afresh for it.
        // It is tested by shape and not as input, so an invisible mask still masks.
        if (!mask_->hitSubtree(mask_->objectPoint(global), global, true, false)) return false;
    }
    return true;
}

bool DisplayObject::hitSubtree(const Point& local, const Point& global, bool shape, bool forInput) const {
    if (forInput && !visible_) return false;
    if (!passesClip(local, global)) return false;
    // The scroll offset is added only after the clip test, which works in object coordinates.
    Point c = contentPoint(local);
    if (shape) return contentHitTest(c.x, c.y);
    return contentBounds(Matrix(), true).contains(c.x, c.y);
}

Rectangle DisplayObject::globalBounds() const {
    Rectangle out;
    bool any = false;
    collectBounds(concatenatedMatrix(), true, out, any);
    // With nothing to measure this is an empty rectangle at (0, 0), not at the object's position
    // as in boundsIn.
    return any ? out : Rectangle();
}

bool DisplayObject::hitTestPoint(double stageX, double stageY, bool shapeFlag) const {
    Point global(stageX, stageY);
    // The box test looks at neither masks nor an ancestor's scroll rectangle; only the shape test
    // below goes through passesClip.
    if (!shapeFlag) return globalBounds().contains(stageX, stageY);
    return hitSubtree(objectPoint(global), global, true, false);
}

bool DisplayObject::hitTestObject(const std::shared_ptr<DisplayObject>& other) const {
    if (!other) return false;
    return globalBounds().intersects(other->globalBounds());
}

double DisplayObject::mouseX() const {
    auto s = stage();
    if (!s) return 0;
    return globalToLocal(Point(s->pointerX(), s->pointerY())).x;
}

double DisplayObject::mouseY() const {
    auto s = stage();
    if (!s) return 0;
    return globalToLocal(Point(s->pointerX(), s->pointerY())).y;
}

std::shared_ptr<DisplayObject> DisplayObject::root() const {
    auto self =
        std::const_pointer_cast<DisplayObject>(std::static_pointer_cast<const DisplayObject>(shared_from_this()));
    std::shared_ptr<DisplayObject> node = self;
    while (auto p = node->parent()) {
        // The root is the object directly below the Stage. Off the stage the loop runs out and the
        // topmost ancestor is returned, or the object itself if it has no parent.
        if (std::dynamic_pointer_cast<Stage>(p)) return node;
        node = p;
    }
    return node;
}

// ---- effects ----

void DisplayObject::setMask(const std::shared_ptr<DisplayObject>& m) {
    if (m.get() == this) throw ArgumentError("An object cannot mask itself.", errorIds::PARAMETER_NOT_ACCEPTED);
    if (m == mask_) return;
    if (mask_) {
        mask_->maskOwner_.reset();
        mask_->markDirty();
    }
    if (m) {
        // A mask serves one object at a time.
        if (auto previous = m->maskOwner_.lock()) {
            // Cleared directly, because the link back from m is overwritten just below.
            previous->mask_.reset();
            previous->markDirty();
        }
        // Needs this object to be owned by a shared_ptr already, so a mask cannot be set from a
        // constructor.
        m->maskOwner_ = std::static_pointer_cast<DisplayObject>(shared_from_this());
        m->markDirty();
    }
    mask_ = m;
    markDirty();
}

void DisplayObject::setScrollRect(const std::optional<Rectangle>& r) {
    scrollRect_ = r;
    markDirty();
}

void DisplayObject::setScale9Grid(const std::optional<Rectangle>& r) {
    // An empty grid is stored as no grid at all.
    if (r && r->isEmpty()) {
        scale9Grid_.reset();
    } else {
        scale9Grid_ = r;
    }
    markDirty();
}

void DisplayObject::setOpaqueBackground(const std::optional<uint32_t>& c) {
    // Only the RGB part is kept: 0xFF336699 becomes 0x336699.
    opaqueBackground_ = c ? std::optional<uint32_t>(*c & 0xFFFFFF) : std::nullopt;
    markDirty();
}

void DisplayObject::setKeepsPictureBelow(bool v) {
    keepsPictureBelow_ = v;
    if (!v) pictureBelow_.reset();
}

void DisplayObject::setCacheAsBitmap(bool v) {
    if (v == cacheAsBitmap_) return;
    cacheAsBitmap_ = v;
    // Dropped when switching either way, so a picture from an earlier spell of caching is not
    // reused.
    cache_.reset();
    markDirty();
}

void DisplayObject::setCacheAsBitmapMatrix(const std::optional<Matrix>& m) {
    cacheAsBitmapMatrix_ = m;
    markDirty();
}

void DisplayObject::setBlendMode(const std::string& mode) {
    auto kind = BlendMode::parse(mode);
    // Checked before anything is stored, so a rejected name leaves the old mode in force.
    if (!kind)
        throw ArgumentError("Parameter blendMode has a value that is not allowed.", errorIds::PARAMETER_NOT_ACCEPTED);
    blendKind_ = *kind;
    blendModeName_ = BlendMode::name(*kind);
    markMoved();
}

std::vector<BitmapFilterPtr> DisplayObject::filters() const {
    std::vector<BitmapFilterPtr> out;
    out.reserve(filters_.size());
    // Callers get clones, so editing a returned filter has no effect until the list is passed to
    // setFilters.
    for (const auto& f : filters_) out.push_back(f->clone());
    return out;
}

void DisplayObject::setFilters(const std::vector<BitmapFilterPtr>& list) {
    std::vector<BitmapFilterPtr> copy;
    copy.reserve(list.size());
    for (const auto& f : list) {
        // Thrown while only the local list has been filled, so the present filters stay as they
        // were.
        if (!f) throw TypeError("filters must hold only filters.", errorIds::PARAMETER_WRONG_TYPE);
        copy.push_back(f->clone());
    }
    filters_ = std::move(copy);
    cache_.reset();
    markDirty();
}

// ---- tree and events ----

void DisplayObject::setParentInternal(const std::shared_ptr<DisplayObjectContainer>& p) {
    parent_ = p;
    // Must change together with parent_: concatenatedMatrix follows this plain pointer, while the
    // stamps follow the weak one. It does not expire by itself, so a parent has to clear it before
    // going away.
    parentObject_ = p.get();
}

void DisplayObject::setStageInternal(const std::shared_ptr<Stage>& s) { stage_ = s; }

std::vector<std::shared_ptr<EventDispatcher>> DisplayObject::propagationPath() {
    std::vector<std::shared_ptr<EventDispatcher>> path;
    // Runs from the nearest parent outwards, without the object itself. The shared pointers keep
    // the ancestors alive while the path is in use.
    for (auto p = parent(); p; p = p->parent()) path.push_back(p);
    return path;
}

void DisplayObject::listenersChanged(const std::string& type) {
    if (type != Event::ENTER_FRAME) return;
    // An object not yet owned by a shared_ptr yields null here, where shared_from_this would
    // throw.
    auto self = std::dynamic_pointer_cast<EventDispatcher>(weak_from_this().lock());
    if (!self) return;
    auto loop = MainLoop::instance();
    // Asks for the present state, so one path serves both adding and removing, and the object
    // stays a target while any such listener remains.
    if (hasEventListener(Event::ENTER_FRAME)) {
        loop->addEnterFrameTarget(self);
    } else {
        loop->removeEnterFrameTarget(this);
    }
}

}  // namespace aeris
