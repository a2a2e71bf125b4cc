/*
 * Keeps the pixels of a display list up to date and turns pointer, touch and key input into events
 * on its objects. A frame walks the children with updateDamage, which refreshes their last bounds
 * and collects damage; normalize merges that and the Renderer redraws those areas alone. Pointer
 * input stores the position, offers itself to an input grab, and otherwise finds a target, updates
 * the hover and sends the event. The primary touch goes through the mouse path as well as sending
 * its own events. Focus, hover, left press and drag are weak references, dropped when their object
 * leaves the stage.
 */
#include "aeris/display/Stage.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/ContextMenu.h"
#include "aeris/display/ContextMenuEvent.h"
#include "aeris/display/FocusEvent.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Renderer.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/TouchEvent.h"

namespace aeris {

namespace {

// Inclusive: a second click exactly this long after the first still makes a double click.
constexpr double kDoubleClickMs = 500;
// Beyond this many separate areas, normalize replaces them by the one rectangle around them all.
constexpr size_t kMaxDamageRects = 16;

struct StageMaker : Stage {
    StageMaker(int w, int h) : Stage(w, h) {}
};

// ---- hit targets ----

enum class HitKind { None, Passive, Target };
// A Passive hit has no target: it tells the caller that drawing was hit which takes no events
// itself, so that the container around it may claim the hit.
struct Hit {
    HitKind kind = HitKind::None;
    std::shared_ptr<InteractiveObject> target;
};

// The object pointer events at `global` go to within container `c`: the deepest enabled
// interactive object whose drawing is hit; a hit on plain drawing (shapes, bitmaps, the
// container's own graphics) goes to the container (Passive) if it takes pointer events.
Hit findIn(const DisplayObjectContainer& c, const Point& global) {
    const auto& kids = c.children();
    // Later children are drawn over earlier ones, so the walk goes backwards and the topmost hit
    // wins.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        const DisplayObjectPtr& child = *it;
        if (!child->visible() || child->isMaskOf()) continue;
        Point local = child->objectPoint(global);
        if (!child->passesClip(local, global)) continue;
        auto io = std::dynamic_pointer_cast<InteractiveObject>(child);
        if (!io) {
            Point cp = child->contentPoint(local);
            // Plain drawing ends the search in this container: siblings beneath a shape are not
            // reached through it.
            if (child->contentHitTest(cp.x, cp.y)) return Hit{HitKind::Passive, nullptr};
            continue;
        }
        auto cc = std::dynamic_pointer_cast<DisplayObjectContainer>(child);
        if (!cc) {
            Point cp = io->contentPoint(local);
            // A leaf with the mouse disabled is passed over as if it were not there, and what lies
            // beneath it can be hit.
            if (io->mouseEnabled() && io->contentHitTest(cp.x, cp.y)) return Hit{HitKind::Target, io};
            continue;
        }
        if (!cc->mouseChildren()) {
            // With its children closed to the mouse, the container answers for its whole subtree
            // as one target.
            if (cc->mouseEnabled() && cc->hitSubtree(local, global, true, true)) return Hit{HitKind::Target, cc};
            continue;
        }
        Hit inner = findIn(*cc, global);
        if (inner.kind == HitKind::Target) return inner;
        Point cp = cc->contentPoint(local);
        if (inner.kind == HitKind::Passive || cc->contentHitTest(cp.x, cp.y)) {
            // If the container takes no pointer events either, the loop goes on and the hit falls
            // through to the siblings beneath it.
            if (cc->mouseEnabled()) return Hit{HitKind::Target, cc};
        }
    }
    return Hit{};
}

// The object first, its outermost ancestor last. The strong references keep the chain alive while
// listeners rearrange the display list.
std::vector<std::shared_ptr<InteractiveObject>> chainOf(const std::shared_ptr<InteractiveObject>& o) {
    std::vector<std::shared_ptr<InteractiveObject>> chain;
    for (std::shared_ptr<InteractiveObject> n = o; n; n = n->parent()) chain.push_back(n);
    return chain;
}

bool inSubtree(const std::shared_ptr<DisplayObject>& node, const DisplayObjectPtr& root) {
    for (auto n = node; n; n = n->parent())
        if (n == root) return true;
    return false;
}

// Grows to whole pixels: x 1.2 with width 2.5 ends at 3.7 and becomes x 1 with width 3. An empty
// rectangle stays empty instead of growing into a pixel.
Rectangle roundOut(const Rectangle& r) {
    if (r.isEmpty()) return Rectangle();
    double l = std::floor(r.x), t = std::floor(r.y);
    return Rectangle(l, t, std::ceil(r.right()) - l, std::ceil(r.bottom()) - t);
}

}  // namespace

// Sizes are held at 1 or more, here and in setSize, so the surface always has pixels.
Stage::Stage(int width, int height) : width_(std::max(1, width)), height_(std::max(1, height)) {}

Stage::~Stage() = default;

std::shared_ptr<Stage> Stage::create(int width, int height) {
    std::shared_ptr<Stage> s = std::make_shared<StageMaker>(width, height);
    // The stage is its own stage, and a shared pointer to it exists only after make_shared has
    // returned, so this cannot be done in the constructor.
    s->setStageInternal(s);
    return s;
}

std::shared_ptr<InteractiveObject> Stage::self() {
    return std::static_pointer_cast<InteractiveObject>(shared_from_this());
}

void Stage::setSize(int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    // The old surface stays until the next call of surface(), which notices the new size and
    // replaces it.
    fullRedraw_ = true;
    dispatchEvent(std::make_shared<Event>(Event::RESIZE));
}

// The top byte is dropped before comparing, so 0xFF336699 and 0x336699 are the same colour.
void Stage::setColor(uint32_t rgb) {
    // The same again redraws nothing: a whole frame drawn again would redraw all the
    // pictures cached in it.
    if ((rgb & 0xFFFFFF) == color_) return;
    color_ = rgb & 0xFFFFFF;
    // The whole frame shows the new ground, but nothing a cached picture holds changed.
    repaintAll_ = true;
}

double Stage::frameRate() const { return MainLoop::instance()->frameRate(); }

void Stage::setFrameRate(double fps) { MainLoop::instance()->setFrameRate(fps); }

// Null clears the focus, with a FOCUS_OUT alone. The new focus is stored before either event, so
// listeners already see it.
void Stage::setFocus(const std::shared_ptr<InteractiveObject>& object) {
    auto old = focus_.lock();
    if (old == object) return;
    focus_ = object;
    if (old) old->dispatchEvent(std::make_shared<FocusEvent>(FocusEvent::FOCUS_OUT, true, false, object));
    // A FOCUS_OUT listener may have moved the focus on; the object then never had it for good and
    // gets no FOCUS_IN.
    if (object && focus_.lock() == object)
        object->dispatchEvent(std::make_shared<FocusEvent>(FocusEvent::FOCUS_IN, true, false, old));
}

// ---- rendering ----

cairo_surface_t* Stage::surface() {
    // The stage owns the surface. A pointer returned earlier is no longer good once the size has
    // changed and this has run again.
    if (surface_ && (cairo_image_surface_get_width(surface_.get()) != width_ ||
                     cairo_image_surface_get_height(surface_.get()) != height_))
        surface_.reset();
    if (!surface_) {
        surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_));
        // A new surface holds nothing of earlier frames, so redrawing only the damage would leave
        // the rest blank.
        fullRedraw_ = true;
    }
    return surface_.get();
}

namespace {

// Clipped to the stage, overlapping areas merged; many small areas become one.
std::vector<Rectangle> normalize(const std::vector<Rectangle>& in, int w, int h) {
    Rectangle stageRect(0, 0, w, h);
    std::vector<Rectangle> rects;
    for (const Rectangle& r : in) {
        // Rounded before clipping, so partly covered pixels count whole; an area outside the stage
        // vanishes here.
        Rectangle c = roundOut(r).intersection(stageRect);
        if (!c.isEmpty()) rects.push_back(c);
    }
    bool merged = true;
    // Each merge starts the scan again, because the grown area may now reach ones it was already
    // compared with. Every merge removes one area, so the loop ends.
    while (merged) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                Rectangle a = rects[i], b = rects[j];
                // One pixel wider on each side, so that areas that only touch merge too: x 0 to 10
                // and x 10 to 20 become 0 to 20.
                Rectangle grownA(a.x - 1, a.y - 1, a.width + 2, a.height + 2);
                if (grownA.intersects(b) || a.containsRect(b) || b.containsRect(a)) {
                    rects[i] = a.union_(b);
                    rects.erase(rects.begin() + long(j));
                    merged = true;
                    break;
                }
            }
    }
    if (rects.size() > kMaxDamageRects) {
        Rectangle all = rects[0];
        for (const Rectangle& r : rects) all = all.union_(r);
        rects = {all};
    }
    return rects;
}

void sendRender(const DisplayObjectPtr& o) {
    if (o->hasEventListener(Event::RENDER)) o->dispatchEvent(std::make_shared<Event>(Event::RENDER));
    if (auto c = std::dynamic_pointer_cast<DisplayObjectContainer>(o)) {
        // A copy, since a RENDER listener may add or remove children during the walk. Parents hear
        // the event before their children.
        std::vector<DisplayObjectPtr> kids = c->children();
        for (const auto& k : kids) sendRender(k);
    }
}

}  // namespace

// Stamps up to leftAt_ were in the last frame drawn before it left. With leftAt_ 40, a
// descendant's change at 45 is fine, but the object's own change at 41 rules it out. Only direct
// children of the stage qualify, as childLeftStage records leftStage_ for no others.
bool Stage::putBackAsItLeft(const DisplayObject& o) const {
    // Its descendants' stamps and last bounds still tell what changed in it since its last
    // frame here, unless it moved itself or lost a child since. Taken from the stage and put
    // back on it: where its descendants were drawn is still where they are.
    return !o.everDrawn_ && o.parent().get() == this && o.leftStage_.lock().get() == this &&
           o.selfStamp_ <= o.leftAt_ && o.childLostStamp_ <= o.leftAt_;
}

// Refreshes where each changed object draws and collects the areas to redraw: for an
// object that changed itself, where it was and where it is now.
Rectangle Stage::updateDamage(DisplayObject& o, const Matrix& parentM, bool forced, std::vector<Rectangle>& damage,
                              const FilterMargins& spread, uint64_t since) {
    // An object not drawn since it came onto the stage counts as changed whatever its stamp says.
    bool changedSelf = o.stamp_ > since || !o.everDrawn_;
    bool below = o.subtreeStamp_ > since;
    // Nothing changed in it or below it, so the last bounds hold and the whole subtree is skipped.
    if (!forced && !changedSelf && !below) return o.lastBounds_;
    // Stays empty for a hidden object or a mask, so that only the place it was drawn before is
    // redrawn.
    Rectangle nb;
    if (o.visible() && !o.isMaskOf()) {
        Matrix M = Matrix::multiply(o.matrix(), parentM);
        Matrix cm = M;
        // Shifts the content so that the scroll rectangle's corner lands on the object's origin:
        // with a scroll x of 30, content at 30 is drawn at 0.
        if (o.scrollRect()) cm = Matrix::multiply(Matrix(1, 0, 0, 1, -o.scrollRect()->x, -o.scrollRect()->y), M);
        Rectangle own = o.inkBounds(cm);
        // A level hairline has width but no height. The half pixel gives it an area, so later
        // steps do not drop it as empty.
        if (own.width > 0 || own.height > 0) {
            own.inflate(0.5, 0.5);
            nb = own;
        }
        // A part of it changed: that part, where it is drawn, spread by its own filters.
        if (o.dirtyArea_ && !changedSelf && !forced && o.everDrawn_) {
            Rectangle part = cm.transformRect(*o.dirtyArea_).intersection(own);
            if (!part.isEmpty()) {
                FilterMargins fm = Renderer::filterMargins(o);
                fm += spread;
                // One spare pixel is added on each side of the margins. A part at x 10, 5 wide,
                // with margins of 4 left and right, becomes x 5 with width 15.
                damage.push_back(
                    roundOut(Rectangle(part.x - fm.left - 1, part.y - fm.top - 1, part.width + fm.left + fm.right + 2,
                                       part.height + fm.top + fm.bottom + 2)));
            }
        }
        // An ancestor's filters spread a change inside it further.
        FilterMargins inner = spread;
        inner += Renderer::filterMargins(o);
        // Put back with its picture kept: its descendants as if it had stayed, their damage
        // kept apart for the renderer (the stage's damage of its bounds copies the picture).
        const bool returning = !forced && putBackAsItLeft(o);
        std::vector<Rectangle> within;
        if (auto c = dynamic_cast<DisplayObjectContainer*>(&o)) {
            // If this object changed itself, its children run forced: they refresh their bounds
            // but report no damage, since this object's old and new bounds already cover them. A
            // returning object is the exception: its children are compared with the frame it left
            // after.
            std::vector<DisplayObjectPtr> kids = c->children();
            for (const auto& child : kids) {
                Rectangle cb = returning ? updateDamage(*child, cm, false, within, inner, o.leftAt_)
                                         : updateDamage(*child, cm, forced || changedSelf, damage, inner, since);
                if (!cb.isEmpty()) nb = nb.isEmpty() ? cb : nb.union_(cb);
            }
        }
        if (returning) {
            damage.insert(damage.end(), within.begin(), within.end());
            // Kept only while this frame renders; renderFrame clears it through returned_.
            o.returnedDamage_ = std::move(within);
            returned_.push_back(&o);
        }
        // The scroll window alone decides the bounds, however far the content or the children
        // reach beyond it.
        if (o.scrollRect()) nb = M.transformRect(Rectangle(0, 0, o.scrollRect()->width, o.scrollRect()->height));
        if (!nb.isEmpty()) {
            FilterMargins fm = Renderer::filterMargins(o);
            nb = roundOut(Rectangle(nb.x - fm.left - 1, nb.y - fm.top - 1, nb.width + fm.left + fm.right + 2,
                                    nb.height + fm.top + fm.bottom + 2));
        }
    }
    if (changedSelf && !forced) {
        // Here spread holds the ancestors' filters alone, because lastBounds_ and nb already
        // include the object's own.
        auto spreadOut = [&](const Rectangle& r) {
            return Rectangle(r.x - spread.left, r.y - spread.top, r.width + spread.left + spread.right,
                             r.height + spread.top + spread.bottom);
        };
        // Both places are needed: the old one to wipe what was there, the new one to draw it. A
        // fresh object has only the new, a hidden one only the old.
        if (o.everDrawn_ && !o.lastBounds_.isEmpty()) damage.push_back(spreadOut(o.lastBounds_));
        if (!nb.isEmpty()) damage.push_back(spreadOut(nb));
    }
    // Stored last, since the damage above still needed the previous bounds.
    o.lastBounds_ = nb;
    o.everDrawn_ = true;
    o.dirtyArea_.reset();
    return nb;
}

// Returns true when there is something to present, even if no pixel of the surface was redrawn.
bool Stage::renderFrame() {
    if (renderRequested_) {
        // Cleared before the events go out, so a request made by a RENDER listener stands for the
        // next frame.
        renderRequested_ = false;
        sendRender(std::static_pointer_cast<DisplayObject>(shared_from_this()));
    }
    // Must come before fullRedraw_ is read, because replacing the surface sets it.
    cairo_surface_t* target = surface();
    std::vector<Rectangle> damage = std::move(pendingDamage_);
    pendingDamage_.clear();
    bool full = fullRedraw_;
    fullRedraw_ = false;
    // Taken after the RENDER listeners have run, so their changes belong to this frame, and stored
    // as renderedStamp_ for the next frame to compare with.
    uint64_t now = DisplayObject::stampNow();
    std::vector<DisplayObjectPtr> kids = children();
    for (const auto& child : kids) updateDamage(*child, Matrix(), full, damage, FilterMargins(), renderedStamp_);
    renderedStamp_ = now;
    // A full redraw takes in a repaint, so the flag is cleared either way. Only a repaint alone
    // tells the Renderer what really changed, which lets cached pictures survive a new stage
    // colour.
    const bool repaint = std::exchange(repaintAll_, false) && !full;
    std::vector<Rectangle> changed;
    // Saved before the next line replaces the damage with the whole stage.
    if (repaint) changed = normalize(damage, width_, height_);
    if (full || repaint) damage = {Rectangle(0, 0, width_, height_)};
    lastRedraw_ = normalize(damage, width_, height_);
    const bool shown = std::exchange(screenChanged_, false);
    // A guard, so that the kept damage is cleared on every way out: the early return, the normal
    // ones and an exception.
    struct Returned {
        std::vector<DisplayObject*>& list;
        ~Returned() {
            for (DisplayObject* o : list) o->returnedDamage_.reset();
            list.clear();
        }
    } returned{returned_};
    if (lastRedraw_.empty()) return shown;
    const bool blended = Renderer::renderStage(*this, target, lastRedraw_, repaint ? &changed : nullptr);
    if (underlaysApart_ && blended) {
        // A blend mode over the underlays needs them in the surface: painted together
        // until a whole frame has none.
        underlaysApart_ = false;
        // Keeps setUnderlaysApart(true) from taking effect until a full frame has shown no such
        // blending. The surface was just drawn without the underlays, so all of it is drawn again
        // in this same frame.
        apartBlocked_ = true;
        screenDamage_.clear();
        lastRedraw_ = {Rectangle(0, 0, width_, height_)};
        Renderer::renderStage(*this, target, lastRedraw_);
        return true;
    }
    // Only a full frame proves it: a partial one may simply have missed the blending object.
    if (full && !blended) apartBlocked_ = false;
    // Adds up over several frames until takeScreenDamage collects it.
    if (underlaysApart_) screenDamage_.insert(screenDamage_.end(), lastRedraw_.begin(), lastRedraw_.end());
    return true;
}

void Stage::setUnderlaysApart(bool apart) {
    // Refused and not remembered: the caller has to ask again once the block is gone.
    if (apart && apartBlocked_) return;
    if (apart == underlaysApart_) return;
    underlaysApart_ = apart;
    fullRedraw_ = true;
    screenDamage_.clear();
}

// Hands over what has piled up, merged, and starts afresh; a second call with no frame between
// returns nothing.
std::vector<Rectangle> Stage::takeScreenDamage() {
    std::vector<Rectangle> out = normalize(screenDamage_, width_, height_);
    screenDamage_.clear();
    return out;
}

void Stage::addUnderlay(const std::shared_ptr<StageUnderlay>& layer) {
    underlays_.push_back(layer);
    fullRedraw_ = true;
}

std::vector<std::shared_ptr<StageUnderlay>> Stage::underlays() const { return underlays_; }

void Stage::installFrameRenderer(std::function<void()> present) {
    // The main loop holds the stage weakly, so installing the renderer does not keep it alive.
    // Once the stage is gone the callback does nothing.
    std::weak_ptr<Stage> weak = std::static_pointer_cast<Stage>(shared_from_this());
    MainLoop::instance()->setFrameRenderer([weak, present = std::move(present)] {
        auto s = weak.lock();
        if (s && s->renderFrame() && present) present();
    });
}

void Stage::childLeftStage(const DisplayObjectPtr& child, const DisplayObjectContainer& from) {
    if (child->everDrawn_ && !child->lastBounds_.isEmpty()) {
        // Filters of the containers it leaves spread what it drew.
        FilterMargins spread;
        // The walk starts at the container being left and goes up to the stage. The child's own
        // filters are already in lastBounds_.
        for (const DisplayObject* p = &from; p; p = p->parent().get()) spread += Renderer::filterMargins(*p);
        Rectangle r = child->lastBounds_;
        // Kept for the next frame, whose walk no longer meets this child and could not report
        // where it was.
        pendingDamage_.push_back(Rectangle(r.x - spread.left, r.y - spread.top, r.width + spread.left + spread.right,
                                           r.height + spread.top + spread.bottom));
    }
    child->leftStage_.reset();
    // Reads everDrawn_, so it has to come before that is cleared below. Together with leftAt_ it
    // lets putBackAsItLeft recognise a child that comes straight back.
    if (child->everDrawn_ && &from == this)
        child->leftStage_ = std::static_pointer_cast<const Stage>(shared_from_this());
    child->leftAt_ = renderedStamp_;
    child->everDrawn_ = false;
    // These references are dropped silently: no FOCUS_OUT, MOUSE_OUT or release event is sent for
    // an object that has left.
    if (auto f = focus_.lock(); f && inSubtree(f, child)) focus_.reset();
    if (auto h = hover_.lock(); h && inSubtree(h, child)) hover_.reset();
    if (auto p = pressTarget_.lock(); p && inSubtree(p, child)) pressTarget_.reset();
    if (auto d = dragTarget_.lock(); d && inSubtree(d, child)) dragTarget_.reset();
}

// ---- input ----

std::shared_ptr<InteractiveObject> Stage::targetAt(double x, double y) {
    // Never null: where nothing else takes the hit, the stage itself is the target.
    Hit h = findIn(*this, Point(x, y));
    if (h.kind == HitKind::Target && h.target) return h.target;
    return self();
}

void Stage::dispatchMouse(const std::shared_ptr<InteractiveObject>& target, const char* type,
                          const InputModifiers& mods, bool buttonDown, int delta,
                          const std::shared_ptr<InteractiveObject>& related, bool bubbles) {
    if (!target) return;
    // Worked out for each target afresh, so one pointer position gives every object on a hover
    // chain its own local coordinates.
    Point local = target->globalToLocal(Point(pointerX_, pointerY_));
    auto e = std::make_shared<MouseEvent>(type, bubbles, false, local.x, local.y, related, mods.ctrl, mods.alt,
                                          mods.shift, buttonDown, delta);
    e->stageX = pointerX_;
    e->stageY = pointerY_;
    e->commandKey = mods.command;
    e->fromTouch = mouseFromTouch_;
    target->dispatchEvent(e);
}

// Going from A to B inside one parent sends MOUSE_OUT and ROLL_OUT to A, then ROLL_OVER and
// MOUSE_OVER to B; the parent is in both chains and gets no roll event of its own. Roll-outs run
// from the inside outwards, roll-overs from the outside inwards, and neither bubbles.
void Stage::updateHover(const std::shared_ptr<InteractiveObject>& target, const InputModifiers& mods, bool buttonDown) {
    auto old = hover_.lock();
    if (old == target) return;
    // Stored before any event, so a listener that brings on another hover update starts from the
    // new state.
    hover_ = target;
    auto oldChain = old ? chainOf(old) : std::vector<std::shared_ptr<InteractiveObject>>{};
    auto newChain = target ? chainOf(target) : std::vector<std::shared_ptr<InteractiveObject>>{};
    auto contains = [](const auto& chain, const auto& o) {
        return std::find(chain.begin(), chain.end(), o) != chain.end();
    };
    if (old) {
        dispatchMouse(old, MouseEvent::MOUSE_OUT, mods, buttonDown, 0, target);
        for (const auto& o : oldChain)
            if (!contains(newChain, o)) dispatchMouse(o, MouseEvent::ROLL_OUT, mods, buttonDown, 0, target, false);
    }
    if (target) {
        for (auto it = newChain.rbegin(); it != newChain.rend(); ++it)
            if (!contains(oldChain, *it)) dispatchMouse(*it, MouseEvent::ROLL_OVER, mods, buttonDown, 0, old, false);
        dispatchMouse(target, MouseEvent::MOUSE_OVER, mods, buttonDown, 0, old);
    }
}

void Stage::moveFocusFor(const std::shared_ptr<InteractiveObject>& target) {
    std::shared_ptr<InteractiveObject> candidate;
    // Looks for the nearest focusable ancestor and stops short of the stage, which is no candidate
    // itself.
    for (auto n = target; n && n.get() != this; n = n->parent()) {
        if (n->isFocusable()) {
            candidate = n;
            break;
        }
    }
    auto current = focus_.lock();
    if (candidate == current) return;
    auto e = std::make_shared<FocusEvent>(FocusEvent::MOUSE_FOCUS_CHANGE, true, true, candidate);
    (current ? current : target)->dispatchEvent(e);
    // Pressing where nothing is focusable still sends the event, but leaves the focus where it
    // was.
    if (e->isDefaultPrevented() || !candidate) return;
    setFocus(candidate);
}

void Stage::mouseDown(double x, double y, const InputModifiers& mods) {
    pointerX_ = x;
    pointerY_ = y;
    // A grab takes the input whole: no hover, focus, press target or event on the display list.
    if (auto g = grab_.lock()) return g->pointer(StageInputGrab::PointerAction::DOWN, MouseButton::LEFT, x, y);
    auto t = targetAt(x, y);
    updateHover(t, mods, buttonDown_);
    buttonDown_ = true;
    moveFocusFor(t);
    // Set before MOUSE_DOWN goes out but after the focus events, whose listeners run first.
    pressTarget_ = t;
    dispatchMouse(t, MouseEvent::MOUSE_DOWN, mods, true);
}

void Stage::mouseMove(double x, double y, const InputModifiers& mods) {
    pointerX_ = x;
    pointerY_ = y;
    if (auto g = grab_.lock()) return g->pointer(StageInputGrab::PointerAction::MOVE, MouseButton::LEFT, x, y);
    // The dragged sprite moves first, so the hit test finds it at its new place.
    moveDrag();
    auto t = targetAt(x, y);
    updateHover(t, mods, buttonDown_);
    dispatchMouse(t, MouseEvent::MOUSE_MOVE, mods, buttonDown_);
}

void Stage::mouseUp(double x, double y, const InputModifiers& mods) {
    pointerX_ = x;
    pointerY_ = y;
    if (auto g = grab_.lock()) {
        // The press may have begun before the grab, so the button state is cleared here as well.
        buttonDown_ = false;
        return g->pointer(StageInputGrab::PointerAction::UP, MouseButton::LEFT, x, y);
    }
    moveDrag();
    auto t = targetAt(x, y);
    updateHover(t, mods, buttonDown_);
    buttonDown_ = false;
    dispatchMouse(t, MouseEvent::MOUSE_UP, mods, false);
    auto press = pressTarget_.lock();
    pressTarget_.reset();
    // Null when the press began under a grab or its object has left the stage: the release then
    // makes no click.
    if (!press) return;
    if (press != t) {
        // Goes to the object pressed, not to the one under the pointer, and no CLICK follows.
        dispatchMouse(press, MouseEvent::RELEASE_OUTSIDE, mods, false);
        return;
    }
    double now = MainLoop::instance()->now();
    // DOUBLE_CLICK takes the place of the second CLICK, and forgetting the target makes a third
    // click start over: clicks at 0, 300 and 600 give CLICK, DOUBLE_CLICK, CLICK.
    if (t->doubleClickEnabled() && lastClickTarget_.lock() == t && now - lastClickTime_ <= kDoubleClickMs) {
        lastClickTarget_.reset();
        dispatchMouse(t, MouseEvent::DOUBLE_CLICK, mods, false);
        return;
    }
    lastClickTarget_ = t;
    lastClickTime_ = now;
    dispatchMouse(t, MouseEvent::CLICK, mods, false);
}

void Stage::mouseWheel(double x, double y, int delta, const InputModifiers& mods) {
    pointerX_ = x;
    pointerY_ = y;
    if (auto g = grab_.lock()) return g->pointer(StageInputGrab::PointerAction::WHEEL, MouseButton::LEFT, x, y);
    auto t = targetAt(x, y);
    updateHover(t, mods, buttonDown_);
    dispatchMouse(t, MouseEvent::MOUSE_WHEEL, mods, buttonDown_, delta);
}

void Stage::buttonDown(MouseButton button, double x, double y, const InputModifiers& mods) {
    if (button == MouseButton::LEFT) return mouseDown(x, y, mods);
    pointerX_ = x;
    pointerY_ = y;
    if (auto g = grab_.lock()) return g->pointer(StageInputGrab::PointerAction::DOWN, button, x, y);
    auto t = targetAt(x, y);
    updateHover(t, mods, buttonDown_);
    // Left has already gone to mouseDown, so whatever is not right is treated as middle. The
    // buttonDown_ passed to the events still speaks of the left button.
    bool right = button == MouseButton::RIGHT;
    (right ? rightPressTarget_ : middlePressTarget_) = t;
    dispatchMouse(t, right ? MouseEvent::RIGHT_MOUSE_DOWN : MouseEvent::MIDDLE_MOUSE_DOWN, mods, buttonDown_);
    if (right) openContextMenu(t);
}

void Stage::buttonUp(MouseButton button, double x, double y, const InputModifiers& mods) {
    if (button == MouseButton::LEFT) return mouseUp(x, y, mods);
    pointerX_ = x;
    pointerY_ = y;
    bool right = button == MouseButton::RIGHT;
    auto& pressSlot = right ? rightPressTarget_ : middlePressTarget_;
    if (auto g = grab_.lock()) {
        // The press is forgotten under a grab, so no later release can turn it into a click.
        pressSlot.reset();
        return g->pointer(StageInputGrab::PointerAction::UP, button, x, y);
    }
    auto t = targetAt(x, y);
    updateHover(t, mods, buttonDown_);
    dispatchMouse(t, right ? MouseEvent::RIGHT_MOUSE_UP : MouseEvent::MIDDLE_MOUSE_UP, mods, buttonDown_);
    auto press = pressSlot.lock();
    pressSlot.reset();
    // Released over another object, these buttons send nothing more, unlike the left one with its
    // RELEASE_OUTSIDE.
    if (press && press == t)
        dispatchMouse(t, right ? MouseEvent::RIGHT_CLICK : MouseEvent::MIDDLE_CLICK, mods, buttonDown_);
}

void Stage::openContextMenuAt(double x, double y) {
    if (grab_.lock()) return;
    pointerX_ = x;
    pointerY_ = y;
    openContextMenu(targetAt(x, y));
}

void Stage::openContextMenu(const std::shared_ptr<InteractiveObject>& target) {
    std::shared_ptr<InteractiveObject> owner;
    std::shared_ptr<ContextMenu> menu;
    // The nearest object upwards with a ContextMenu wins. The owner is that object, while the
    // target stays the one under the pointer; with no menu on the way nothing happens.
    for (auto n = target; n && !menu; n = n->parent()) {
        menu = std::dynamic_pointer_cast<ContextMenu>(n->contextMenu());
        if (menu) owner = n;
    }
    if (!menu) return;
    menu->dispatchEvent(std::make_shared<ContextMenuEvent>(ContextMenuEvent::MENU_SELECT, false, false, target, owner));
    // A listener may have taken the object off the stage meanwhile.
    if (menuPresenter_ && owner->stage().get() == this) menuPresenter_(menu, owner, target, pointerX_, pointerY_);
}

void Stage::setInputGrab(const std::shared_ptr<StageInputGrab>& grab) {
    grab_ = grab;
    // Presses begun before belong to nobody now: their releases go to the grab.
    pressTarget_.reset();
    rightPressTarget_.reset();
    middlePressTarget_.reset();
    touchBeginTargets_.clear();
}

void Stage::releaseInputGrab(const StageInputGrab* grab) {
    // Only the grab now in force can end itself; a late release by an earlier one leaves its
    // successor in place.
    if (grab_.lock().get() == grab) grab_.reset();
}

void Stage::dispatchTouch(const std::shared_ptr<InteractiveObject>& target, const char* type, int id, double x,
                          double y, const TouchDetails& d, bool primary) {
    Point local = target->globalToLocal(Point(x, y));
    auto e =
        std::make_shared<TouchEvent>(type, true, false, id, primary, local.x, local.y, d.sizeX, d.sizeY, d.pressure);
    e->stageX = x;
    e->stageY = y;
    e->ctrlKey = d.modifiers.ctrl;
    e->altKey = d.modifiers.alt;
    e->shiftKey = d.modifiers.shift;
    e->timestamp = MainLoop::instance()->now();
    e->touchIntent = d.intent;
    e->toolButtons = d.toolButtons;
    // Samples come as flat triples, and an incomplete one at the end is left out: 7 values give 2
    // samples.
    for (size_t i = 0; i + 2 < d.samples.size(); i += 3)
        e->samples.push_back({d.samples[i], d.samples[i + 1], d.samples[i + 2]});
    target->dispatchEvent(e);
}

void Stage::touchAsMouse(const std::function<void()>& send) {
    // The earlier value is put back, not simply false, so nested calls keep the flag for the outer
    // one, also when a listener throws.
    bool was = mouseFromTouch_;
    mouseFromTouch_ = true;
    try {
        send();
    } catch (...) {
        mouseFromTouch_ = was;
        throw;
    }
    mouseFromTouch_ = was;
}

void Stage::touchBegin(int id, double x, double y, const TouchDetails& d) {
    touchesDown_[id] = {x, y};
    // A negative id means there is no primary touch. When the primary finger lifts, those still
    // down are not promoted; the next new touch becomes primary.
    bool primary = primaryTouch_ < 0;
    if (primary) primaryTouch_ = id;
    if (auto g = grab_.lock()) {
        // Under a grab the primary touch arrives as mouse input whatever touchesAsMouse_ says, and
        // other fingers are ignored.
        if (primary) touchAsMouse([&] { mouseDown(x, y, d.modifiers); });
        return;
    }
    auto t = targetAt(x, y);
    touchBeginTargets_[id] = t;
    dispatchTouch(t, TouchEvent::TOUCH_BEGIN, id, x, y, d, primary);
    if (primary && touchesAsMouse_) touchAsMouse([&] { mouseDown(x, y, d.modifiers); });
}

void Stage::touchMove(int id, double x, double y, const TouchDetails& d) {
    if (auto down = touchesDown_.find(id); down != touchesDown_.end()) down->second = {x, y};
    bool primary = id == primaryTouch_;
    if (auto g = grab_.lock()) {
        if (primary) touchAsMouse([&] { mouseMove(x, y, d.modifiers); });
        return;
    }
    // Goes to what lies under the finger now, not to where the touch began.
    dispatchTouch(targetAt(x, y), TouchEvent::TOUCH_MOVE, id, x, y, d, primary);
    if (primary && touchesAsMouse_) touchAsMouse([&] { mouseMove(x, y, d.modifiers); });
}

void Stage::touchEnd(int id, double x, double y, const TouchDetails& d) {
    touchesDown_.erase(id);
    bool primary = id == primaryTouch_;
    if (auto g = grab_.lock()) {
        touchBeginTargets_.erase(id);
        if (!primary) return;
        primaryTouch_ = -1;
        return touchAsMouse([&] { mouseUp(x, y, d.modifiers); });
    }
    auto t = targetAt(x, y);
    dispatchTouch(t, TouchEvent::TOUCH_END, id, x, y, d, primary);
    // Looked up after TOUCH_END, since a listener may have set a grab, which empties this map.
    auto it = touchBeginTargets_.find(id);
    if (it != touchBeginTargets_.end()) {
        // A tap needs the touch to end on the object it began on; one that has since been
        // destroyed never matches.
        bool tap = it->second.lock() == t;
        touchBeginTargets_.erase(it);
        if (tap) dispatchTouch(t, TouchEvent::TOUCH_TAP, id, x, y, d, primary);
    }
    if (primary) {
        primaryTouch_ = -1;
        // The mouse release comes after TOUCH_END and TOUCH_TAP, so a CLICK from a touch follows
        // its tap.
        if (touchesAsMouse_) touchAsMouse([&] { mouseUp(x, y, d.modifiers); });
    }
}

void Stage::liftPresses(const std::function<bool(const std::shared_ptr<InteractiveObject>&)>& began) {
    const auto accepted = [&](const std::weak_ptr<InteractiveObject>& target) {
        auto t = target.lock();
        return t && began(t);
    };
    // A copy: each lift's listeners may start or end touches.
    const auto down = touchesDown_;
    for (const auto& [id, at] : down) {
        auto target = touchBeginTargets_.find(id);
        if (target != touchBeginTargets_.end() && accepted(target->second)) touchEnd(id, at.first, at.second);
    }
    // If a lift above was the primary touch acting as the mouse, its mouseUp has already cleared
    // buttonDown_ and the press is not released twice.
    if (buttonDown_ && accepted(pressTarget_)) mouseUp(pointerX_, pointerY_);
}

void Stage::proximityBegin(int id, double x, double y, const TouchDetails& d) {
    // Proximity events leave the touch records alone and are always sent as primary.
    if (!grab_.lock()) dispatchTouch(targetAt(x, y), TouchEvent::PROXIMITY_BEGIN, id, x, y, d, true);
}

void Stage::proximityMove(int id, double x, double y, const TouchDetails& d) {
    if (!grab_.lock()) dispatchTouch(targetAt(x, y), TouchEvent::PROXIMITY_MOVE, id, x, y, d, true);
}

void Stage::proximityEnd(int id, double x, double y, const TouchDetails& d) {
    if (!grab_.lock()) dispatchTouch(targetAt(x, y), TouchEvent::PROXIMITY_END, id, x, y, d, true);
}

bool Stage::keyDown(uint32_t keyCode, uint32_t charCode, const InputModifiers& mods, uint32_t keyLocation) {
    if (auto g = grab_.lock()) {
        g->key(keyCode, true);
        return false;
    }
    auto f = focus_.lock();
    // The focused object gets the key while it is on this stage; otherwise the stage does. The
    // result is that of dispatchEvent, or false when a grab took the key.
    std::shared_ptr<InteractiveObject> target = f && f->stage().get() == this ? f : self();
    auto e = std::make_shared<KeyboardEvent>(KeyboardEvent::KEY_DOWN, true, true, charCode, keyCode, keyLocation,
                                             mods.ctrl, mods.alt, mods.shift);
    e->commandKey = mods.command;
    e->controlKey = mods.ctrl;
    return target->dispatchEvent(e);
}

bool Stage::keyUp(uint32_t keyCode, uint32_t charCode, const InputModifiers& mods, uint32_t keyLocation) {
    if (auto g = grab_.lock()) {
        g->key(keyCode, false);
        return false;
    }
    auto f = focus_.lock();
    // Chosen afresh, so if the focus moved while the key was held, the release goes to another
    // object than the press.
    std::shared_ptr<InteractiveObject> target = f && f->stage().get() == this ? f : self();
    auto e = std::make_shared<KeyboardEvent>(KeyboardEvent::KEY_UP, true, true, charCode, keyCode, keyLocation,
                                             mods.ctrl, mods.alt, mods.shift);
    e->commandKey = mods.command;
    e->controlKey = mods.ctrl;
    return target->dispatchEvent(e);
}

// ---- dragging ----

void Stage::beginDrag(const std::shared_ptr<Sprite>& sprite, bool lockCenter, const std::optional<Rectangle>& bounds) {
    dragTarget_ = sprite;
    dragLockCenter_ = lockCenter;
    dragBounds_ = bounds;
    dragOffset_ = Point();
    if (!lockCenter) {
        auto p = sprite->parent();
        Point at = p ? p->globalToLocal(Point(pointerX_, pointerY_)) : Point(pointerX_, pointerY_);
        // Keeps the sprite where it was gripped, in its parent's space: with x at 50 and the
        // pointer at 62 the offset is -12, and a pointer at 70 puts x at 58.
        dragOffset_ = Point(sprite->x() - at.x, sprite->y() - at.y);
    }
    // Applied at once, so centring and bounds take effect before the pointer next moves.
    moveDrag();
}

void Stage::endDrag(const Sprite* sprite) {
    if (dragTarget_.lock().get() == sprite) dragTarget_.reset();
}

void Stage::moveDrag() {
    auto s = dragTarget_.lock();
    if (!s) return;
    auto p = s->parent();
    Point at = p ? p->globalToLocal(Point(pointerX_, pointerY_)) : Point(pointerX_, pointerY_);
    double x = at.x + dragOffset_.x, y = at.y + dragOffset_.y;
    if (dragBounds_) {
        // std::clamp needs its lower limit first, and a rectangle of negative width has its sides
        // swapped: left 100 with width -40 gives the range 60 to 100.
        x = std::clamp(x, std::min(dragBounds_->left(), dragBounds_->right()),
                       std::max(dragBounds_->left(), dragBounds_->right()));
        y = std::clamp(y, std::min(dragBounds_->top(), dragBounds_->bottom()),
                       std::max(dragBounds_->top(), dragBounds_->bottom()));
    }
    s->setX(x);
    s->setY(y);
}

}  // namespace aeris
