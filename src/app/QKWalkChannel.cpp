#include "app/QKWalkChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <sstream>
#include <vector>

#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Stage.h"
#include "aeris/text/TextField.h"
#include "aeris/window/Window.h"
#include "app/QKApplication.h"
#include "editor/app/QKEditorView.h"
#include "extension/native/sheets/Pickers.h"
#include "extension/native/sheets/ServiceSheets.h"
#include "neb/application/NEBApplication.h"
#include "neb/controls/NEBControl.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewInputSupport.h"
#include "neb/view/NEBWorkspace.h"
#include "tutorial/QKCoachMarkView.h"
#include "ui/QKAView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKInterfaceMotion.h"
#include "ui/QKWorkspace.h"

namespace app {

namespace {

using aeris::Value;

std::unique_ptr<QKWalkChannel>& currentWalk() {
    static std::unique_ptr<QKWalkChannel> channel;
    return channel;
}

std::string idOf(const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

aeris::Rectangle globalBox(const aeris::DisplayObject& o, double width, double height) {
    // One walk up to the stage for the four corners: a walk for each was a good part of a tree.
    const aeris::Matrix m = o.contentMatrix();
    const aeris::Point corners[4] = {m.transformPoint({0, 0}), m.transformPoint({width, 0}),
                                     m.transformPoint({0, height}), m.transformPoint({width, height})};
    double l = corners[0].x, t = corners[0].y, r = l, b = t;
    for (const auto& c : corners)
        l = std::min(l, c.x), t = std::min(t, c.y), r = std::max(r, c.x), b = std::max(b, c.y);
    return aeris::Rectangle(l, t, r - l, b - t);
}

// The region a mask or scroll rectangle of `n` lets show; none where it has neither, or where
// it holds the whole stage: such a clip is the window's own edge, and what lies beyond it is
// judged as outside the window, not as clipped.
std::optional<aeris::Rectangle> clipOf(const aeris::DisplayObject& n, bool scroll) {
    std::optional<aeris::Rectangle> region;
    if (scroll) {
        if (const auto& sr = n.scrollRect()) region = globalBox(n, sr->width, sr->height);
    } else if (auto m = n.mask(); m && m->stage()) {
        region = m->getBounds(m->stage());
    }
    if (region && n.stage()) {
        aeris::Rectangle stage(0, 0, n.stage()->stageWidth(), n.stage()->stageHeight());
        stage.inflate(-0.5, -0.5);
        if (region->containsRect(stage)) region.reset();
    }
    return region;
}

// What the masks and scroll rectangles of `o` and the objects above it let show of `box`;
// with `by`, the nearest object whose clip leaves nothing of it.
aeris::Rectangle clipped(const aeris::DisplayObject& o, aeris::Rectangle box,
                         const aeris::DisplayObject** by = nullptr) {
    for (const aeris::DisplayObject* n = &o; n && !box.isEmpty(); n = n->parentObject()) {
        for (bool scroll : {true, false})
            if (auto region = clipOf(*n, scroll)) box = box.intersection(*region);
        if (by && box.isEmpty()) *by = n;
    }
    return box;
}

// Shown: the object and its ancestors visible and not wholly transparent, on the stage.
bool shown(const aeris::DisplayObject& o) {
    if (!o.stage()) return false;
    for (const aeris::DisplayObject* n = &o; n; n = n->parentObject())
        if (!n->visible() || n->alpha() <= 0.01) return false;
    return true;
}

void putBox(Value& out, const char* prefix, const aeris::Rectangle& r, double scale) {
    const std::string p(prefix);
    out.set(p + "x", r.x / scale);
    out.set(p + "y", r.y / scale);
    out.set(p + "w", r.width / scale);
    out.set(p + "h", r.height / scale);
}

Value viewRef(const neb::NEBViewPtr& view) {
    if (!view) return Value(nullptr);
    auto parent = view->get_superview();
    return Value::map({{"id", idOf(view.get())},
                       {"name", view->get_id()},
                       {"class", view->className()},
                       {"parent", parent ? Value(idOf(parent.get())) : Value(nullptr)}});
}

Value recordRef(const neb::NEBView::InputRecord& r) {
    if (!r.view) return Value(nullptr);
    return Value::map({{"id", idOf(r.view)},
                       {"name", r.id},
                       {"class", r.className},
                       {"parent", r.superview ? Value(idOf(r.superview)) : Value(nullptr)}});
}

struct Walk {
    double scale = 1;
    // The coach mark's bubble up: a control beneath it is hidden until it goes. Hidden is
    // what the bubble covers a quarter of, or the middle of where it is smaller than a
    // quarter of the stage: a big view it floats over (the canvas, a grid) stays in use,
    // and so does the view its arrow points at.
    std::optional<aeris::Rectangle> coach;
    std::optional<aeris::Point> coachTarget;
    neb::NEBViewPtr coachView;
    double stageArea = 0;
    bool underCoach(const aeris::DisplayObject& o, const aeris::Rectangle& box) const {
        if (!coach || box.isEmpty() || (coachView && within(o, coachView))) return false;
        const aeris::Rectangle covered = box.intersection(*coach);
        if (covered.isEmpty() || (coachTarget && box.contains(coachTarget->x, coachTarget->y))) return false;
        const double area = box.width * box.height;
        if (covered.width * covered.height >= area / 4) return true;
        return area < stageArea / 4 && coach->contains(box.x + box.width / 2, box.y + box.height / 2);
    }
    // The pickers' popovers (stage coordinates): a sheet over the stage takes every press
    // while it is up, and what lies under a popover is hidden by it.
    std::vector<aeris::Rectangle> pickers;
    bool underPicker(const aeris::Rectangle& box) const {
        return std::any_of(pickers.begin(), pickers.end(), [&](const auto& p) { return box.intersects(p); });
    }
    // While a view is modal, presses go to it alone: what lies outside it is marked. A
    // service's sheet over the stage takes them all.
    neb::NEBViewPtr modal;
    bool sheetUp = false;
    Value objects = Value::array();

    // The panel open on top of a container: a press outside it closes it; one that stays
    // open (dontClose) hides what lies wholly beneath it.
    neb::NEBViewPtr panel;
    bool panelCloses = false;
    aeris::Rectangle panelBox;
    // The panels of that panel's stack: one screen (a menu and the row it opens beside it).
    std::vector<neb::NEBViewPtr> screen;
    // Views laid into the panel's container above it, outside its stack (a service's
    // sign-in over the media browser): they take their presses themselves.
    std::vector<neb::NEBViewPtr> overPanel;
    // The document's box on the stage, where the editor's canvas is shown.
    std::optional<aeris::Rectangle> document;
    // Every panel open in a container, each stack's from its foot.
    std::vector<aeris::Rectangle> panels;

    static bool within(const aeris::DisplayObject& o, const neb::NEBViewPtr& view) {
        for (const aeris::DisplayObject* n = &o; n; n = n->parentObject())
            if (n == view->get_displayObject().get()) return true;
        return false;
    }
    bool outsideModal(const aeris::DisplayObject& o) const { return sheetUp || (modal && !within(o, modal)); }
    bool ofScreen(const aeris::DisplayObject& o) const {
        for (const auto& v : screen)
            if (within(o, v)) return true;
        return false;
    }
    static bool holds(const neb::NEBViewPtr& view, const aeris::DisplayObject& o) {
        for (const aeris::DisplayObject* n = &o; n; n = n->parentObject())
            if (n == view->get_displayObject().get()) return true;
        return false;
    }
    bool outsidePanel(const aeris::DisplayObject& o, const aeris::Rectangle& box) const {
        if (!panel || within(o, panel)) return false;
        for (const auto& over : overPanel)
            if (within(o, over)) return false;
        return panelCloses || box.isEmpty() || panelBox.containsRect(box);
    }

    void findPanel(const neb::NEBViewPtr& v) {
        if (!v->get_visible()) return;
        if (auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(v)) {
            const auto& stack = container->get_panelStack();
            for (const auto& module : stack)
                if (auto shown = module->get_view(); shown && shown->get_visible() && shown->get_displayObject())
                    panels.push_back(
                        clipped(*shown->get_displayObject(),
                                globalBox(*shown->get_displayObject(), shown->get_width(), shown->get_height())));
            if (auto view = stack.empty() ? nullptr : stack.back()->get_view(); view && view->get_visible()) {
                panel = view;
                panelCloses = !stack.back()->get_dontClose();
                panelBox = clipped(*view->get_displayObject(),
                                   globalBox(*view->get_displayObject(), view->get_width(), view->get_height()));
                screen.clear();
                for (const auto& module : stack)
                    if (auto member = module->get_view(); member && member->get_visible()) screen.push_back(member);
                overPanel.clear();
                const auto& views = container->get_subviews();
                const auto at = std::find(views.begin(), views.end(), view);
                for (auto it = at == views.end() ? views.end() : std::next(at); it != views.end(); ++it)
                    if ((*it)->get_visible() && std::find(screen.begin(), screen.end(), *it) == screen.end())
                        overPanel.push_back(*it);
            }
        }
        for (const auto& sub : v->get_subviews()) findPanel(sub);
    }

    // `parked`: an ancestor is slid out of the window until it slides back.
    void view(const neb::NEBViewPtr& v, bool parked = false) {
        if (!v->get_visible()) return;
        if (const auto* canvas = dynamic_cast<const editor::app::QKEditorView*>(v.get()))
            document = canvas->documentOnStage();
        parked = parked || v->get_data().get("parked").asBool();
        auto sprite = v->get_displayObject();
        if (!sprite || !shown(*sprite)) return;
        const auto* control = dynamic_cast<const neb::NEBControl*>(v.get());
        // The controls of a GPU view tree (its buttons) keep their own enabled flag.
        const auto* drawn = dynamic_cast<const ui::QKAControl*>(v.get());
        const bool enabled = control ? control->get_enabled() : !drawn || drawn->get_enabled();
        const aeris::Rectangle full = globalBox(*sprite, v->get_width(), v->get_height());
        const aeris::Rectangle visible = clipped(*sprite, full);
        if (v->get_mouseEnabled() && !v->get_isLocked() && v->get_acceptsMouse() && enabled) {
            Value o = viewRef(v);
            o.set("kind", "view");
            o.set("clippedOut", visible.isEmpty());
            o.set("parked", parked);
            const aeris::DisplayObject* by = nullptr;
            if (visible.isEmpty() && (clipped(*sprite, full, &by), by))
                o.set("clippedBy", by->name().empty() ? by->className() : by->name());
            o.set("control", control != nullptr || drawn != nullptr);
            bool leaf = true;
            for (const auto& sub : v->get_subviews()) leaf = leaf && !sub->get_visible();
            o.set("leaf", leaf);
            o.set("outsideModal", outsideModal(*sprite));
            o.set("outsidePanel", outsidePanel(*sprite, visible));
            // A control, or what a user sees of a view (its containers always lie beneath).
            const bool seen = leaf || control != nullptr || drawn != nullptr;
            o.set("underCoachMark", seen && underCoach(*sprite, visible));
            o.set("underPicker", seen && underPicker(visible));
            putBox(o, "", visible, 1);
            putBox(o, "full", full, 1);
            putBox(o, "win", visible, scale);
            objects.push(std::move(o));
            items(v, *sprite, parked);
        }
        for (const auto& sub : v->get_subviews()) view(sub, parked);
    }

    // The tiles a view draws and hit-tests itself, each a row of its own.
    void items(const neb::NEBViewPtr& v, const aeris::DisplayObject& sprite, bool parked) {
        const auto drawn = v->drawnItems();
        const int pressed = v->pressedItem();
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            if (!drawn[i].enabled) continue;
            const auto& r = drawn[i].box;
            aeris::Rectangle full = globalBox(sprite, r.width, r.height);
            const aeris::Matrix m = sprite.contentMatrix();
            const aeris::Point origin = m.transformPoint({r.x, r.y}), zero = m.transformPoint({0, 0});
            full.offset(origin.x - zero.x, origin.y - zero.y);
            const aeris::Rectangle visible = clipped(sprite, full);
            Value o = Value::map({{"id", idOf(v.get()) + "#" + std::to_string(i)},
                                  {"name", drawn[i].title},
                                  {"class", v->className() + " tile"},
                                  {"parent", idOf(v.get())},
                                  {"kind", "item"},
                                  {"index", int(i)},
                                  {"control", true},
                                  {"leaf", true},
                                  {"outsideModal", outsideModal(sprite)},
                                  {"outsidePanel", outsidePanel(sprite, visible)},
                                  {"clippedOut", visible.isEmpty()},
                                  {"parked", parked},
                                  {"pressed", pressed == int(i)}});
            putBox(o, "", visible, 1);
            putBox(o, "full", full, 1);
            putBox(o, "win", visible, scale);
            objects.push(std::move(o));
        }
    }

    void texts(const aeris::DisplayObjectContainer& c, const neb::NEBViewPtr& root) {
        for (const auto& child : c.children()) {
            if (!child->visible() || child->alpha() <= 0.01) continue;
            if (const auto* tf = dynamic_cast<const aeris::TextField*>(child.get())) text(*tf, root);
            if (const auto* cc = dynamic_cast<const aeris::DisplayObjectContainer*>(child.get())) texts(*cc, root);
        }
    }

    void text(const aeris::TextField& tf, const neb::NEBViewPtr& root) {
        const std::string content = tf.text();
        if (content.find_first_not_of(" \t\r\n") == std::string::npos || !shown(tf)) return;
        const double sx = std::abs(tf.scaleX()) > 1e-9 ? std::abs(tf.scaleX()) : 1;
        const double sy = std::abs(tf.scaleY()) > 1e-9 ? std::abs(tf.scaleY()) : 1;
        const double boxW = tf.width() / sx, boxH = tf.height() / sy;
        const aeris::Rectangle full = globalBox(tf, boxW, boxH);
        const aeris::Rectangle visible = clipped(tf, full);
        if (visible.isEmpty()) return;
        // Beneath another screen when the view under its middle does not hold it.
        const aeris::Point middle(visible.x + visible.width / 2, visible.y + visible.height / 2);
        auto over = root->findViewForGlobalPoint(middle);
        const bool held = over && holds(over, tf);
        // A text of the open panels' screen that a view of the same screen covers anywhere
        // over its lines is that screen's fault, not one beneath it.
        neb::NEBViewPtr cover;
        if (ofScreen(tf)) {
            const double tw = std::min(tf.textWidth(), boxW), th = std::min(tf.textHeight(), boxH);
            const std::string align = tf.getTextFormat().align.value_or("left");
            const double lx = align == "center" ? (boxW - tw) / 2 : align == "right" ? boxW - 2 - tw : 2;
            aeris::Rectangle lines = globalBox(tf, tw, th);
            const aeris::Matrix m = tf.contentMatrix();
            const aeris::Point origin = m.transformPoint({lx, 2}), zero = m.transformPoint({0, 0});
            lines.offset(origin.x - zero.x, origin.y - zero.y);
            lines = lines.intersection(visible);
            for (int gy = 0; gy < 3 && !cover && !lines.isEmpty(); ++gy)
                for (int gx = 0; gx < 5 && !cover; ++gx) {
                    const aeris::Point at(lines.x + lines.width * (gx + 0.5) / 5,
                                          lines.y + lines.height * (gy + 0.5) / 3);
                    if (auto v = root->findViewForGlobalPoint(at);
                        v && !holds(v, tf) && ofScreen(*v->get_displayObject()))
                        cover = v;
                }
        }
        const Value coveredBy = cover ? Value(cover->get_id() + " (" + cover->className() + ")") : Value(nullptr);
        const auto ct = tf.concatenatedColorTransform();
        const std::uint32_t rgb = tf.textColor();
        auto channel = [](std::uint32_t c, double m, double off) {
            return std::clamp(int(std::lround(double(c & 0xFF) * m + off)), 0, 255);
        };
        const int r = channel(rgb >> 16, ct.redMultiplier, ct.redOffset);
        const int g = channel(rgb >> 8, ct.greenMultiplier, ct.greenOffset);
        const int b = channel(rgb, ct.blueMultiplier, ct.blueOffset);
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", r, g, b);
        Value o = Value::map({{"id", idOf(&tf)},
                              {"name", tf.name()},
                              {"class", tf.className()},
                              {"kind", "text"},
                              {"view", over ? Value(idOf(over.get())) : Value(nullptr)},
                              {"viewClass", over ? Value(over->className()) : Value(nullptr)},
                              {"align", tf.getTextFormat().align.value_or("left")},
                              {"beneath", !held && !cover},
                              {"coveredBy", coveredBy},
                              {"outsideModal", outsideModal(tf)},
                              {"outsidePanel", outsidePanel(tf, visible)},
                              {"underCoachMark", underCoach(tf, visible)},
                              {"underPicker", underPicker(visible)},
                              {"text", content},
                              {"textWidth", tf.textWidth()},
                              {"textHeight", tf.textHeight()},
                              {"boxWidth", boxW},
                              {"boxHeight", boxH},
                              {"wordWrap", tf.wordWrap()},
                              {"color", std::string(colour)},
                              {"alpha", std::clamp(ct.alphaMultiplier, 0.0, 1.0)}});
        putBox(o, "", visible, 1);
        putBox(o, "full", full, 1);
        putBox(o, "win", visible, scale);
        objects.push(std::move(o));
    }
};

Value sheetRef(const extension::native::ShownSheet& sheet) {
    return Value::map({{"id", idOf(sheet.sheet)},
                       {"name", sheet.kind + "Sheet"},
                       {"class", "ServiceSheet"},
                       {"parent", Value(nullptr)}});
}

// The parts of a service's sheet as objects of the tree: the sheet ("<kind>Sheet"), its
// header's buttons ("<kind>SheetCancel", "<kind>SheetAction") and its list's rows, tiles
// of the sheet by their titles. The sheet draws them itself: no hit test reaches them.
void putSheet(Value& objects, const extension::native::ShownSheet& sheet, double scale) {
    const std::string id = idOf(sheet.sheet), name = sheet.kind + "Sheet";
    auto part = [&](const std::string& partId, const std::string& partName, const char* kind, const char* cls,
                    const extension::native::SheetRect& r, int index) {
        const bool whole = partId == id;
        Value o = Value::map({{"id", partId},
                              {"name", partName},
                              {"class", cls},
                              {"parent", whole ? Value(nullptr) : Value(id)},
                              {"kind", kind},
                              {"control", !whole},
                              {"leaf", !whole},
                              {"outsideModal", false},
                              {"outsidePanel", false},
                              {"clippedOut", false},
                              {"parked", false},
                              {"underCoachMark", false},
                              {"underPicker", false}});
        if (index >= 0) o.set("index", index);
        const aeris::Rectangle box(r.x * scale, r.y * scale, r.width * scale, r.height * scale);
        putBox(o, "", box, 1);
        putBox(o, "full", box, 1);
        putBox(o, "win", box, scale);
        objects.push(std::move(o));
    };
    part(id, name, "view", "ServiceSheet", sheet.panel, -1);
    for (std::size_t i = 0; i < sheet.buttons.size(); ++i)
        part(id + "#button" + std::to_string(i), name + (i == 0 ? "Cancel" : "Action"), "view", "ServiceSheet button",
             sheet.buttons[i].box, -1);
    for (std::size_t i = 0; i < sheet.rows.size(); ++i)
        part(id + "#" + std::to_string(i), sheet.rows[i].title, "item", "ServiceSheet tile", sheet.rows[i].box, int(i));
}

Value chainOf(neb::NEBViewPtr view) {
    Value chain = Value::array();
    for (; view; view = view->get_superview()) chain.push(idOf(view.get()));
    return chain;
}

}  // namespace

std::string QKWalkChannel::answer(const std::shared_ptr<aeris::Stage>& stage, double scale, const std::string& request,
                                  const std::shared_ptr<aeris::Window>& window) {
    std::istringstream in(request);
    std::string verb;
    in >> verb;
    auto root = neb::viewinput::applicationWorkspace();
    Value out = Value::map();
    if (verb == "tree") {
        std::string part;
        in >> part;
        const bool textsToo = part != "views";
        Walk walk;
        if (scale > 0) walk.scale = scale;
        if (auto workspace = ui::QKWorkspace::instance()) {
            walk.modal = workspace->get_modalView();
            // A modal dialog (the file dialogs) takes every press while it is open.
            if (const auto& dialogs = workspace->get_dialogStack(); !walk.modal && !dialogs.empty())
                walk.modal = dialogs.back();
        }
        const auto sheets = extension::native::ServiceSheet::shownSheets();
        walk.sheetUp = !sheets.empty();
        const auto shownPickers = extension::native::shownPickers();
        for (const auto& p : shownPickers)
            walk.pickers.emplace_back(p.x * walk.scale, p.y * walk.scale, p.width * walk.scale, p.height * walk.scale);
        if (auto coach = tutorial::QKCoachMarkView::currentView()) {
            walk.coach = coach->shownBubbleBounds();
            walk.coachTarget = coach->shownTarget();
            walk.coachView = coach;
            walk.stageArea = double(stage->stageWidth()) * stage->stageHeight();
        }
        if (root) {
            walk.findPanel(root);
            walk.view(root);
            if (textsToo) walk.texts(*stage, root);
        }
        for (const auto& sheet : sheets) putSheet(walk.objects, sheet, walk.scale);
        out.set("stage", Value::map({{"w", stage->stageWidth()}, {"h", stage->stageHeight()}}));
        out.set("scale", walk.scale);
        out.set("modal", sheets.empty() ? viewRef(walk.modal) : sheetRef(sheets.back()));
        out.set("panel", viewRef(walk.panel));
        out.set("objects", std::move(walk.objects));
        if (walk.document) {
            Value o = Value::map();
            putBox(o, "", *walk.document, 1);
            putBox(o, "win", *walk.document, walk.scale);
            out.set("document", std::move(o));
        }
        Value panels = Value::array();
        for (const auto& box : walk.panels) {
            Value o = Value::map();
            putBox(o, "win", box, walk.scale);
            panels.push(std::move(o));
        }
        out.set("panels", std::move(panels));
        // What lies over the stage outside its display list, each with its window box.
        Value coachMarks = Value::array();
        if (walk.coach) {
            Value o = Value::map({{"kind", "coachMark"}});
            putBox(o, "", *walk.coach, 1);
            putBox(o, "win", *walk.coach, walk.scale);
            coachMarks.push(std::move(o));
        }
        out.set("coachMarks", std::move(coachMarks));
        Value pickers = Value::array();
        for (const auto& picker : shownPickers) {
            Value o = Value::map({{"kind", picker.kind}});
            o.set("winx", picker.x), o.set("winy", picker.y), o.set("winw", picker.width), o.set("winh", picker.height);
            pickers.push(std::move(o));
        }
        out.set("pickers", std::move(pickers));
    } else if (verb == "hit") {
        double x = 0, y = 0;
        in >> x >> y;
        // A sheet up takes the press: the row of its list there, if any.
        if (const auto sheets = extension::native::ServiceSheet::shownSheets(); !sheets.empty()) {
            const auto& sheet = sheets.back();
            const double s = scale > 0 ? scale : 1;
            int row = -1;
            for (std::size_t i = 0; i < sheet.rows.size(); ++i)
                if (sheet.rows[i].box.contains(x / s, y / s)) row = int(i);
            out.set("hit", sheetRef(sheet));
            out.set("chain", Value::array());
            out.set("item", row);
            return aeris::JSON::stringify(out);
        }
        auto hit = root ? root->findPressTargetForGlobalPoint(aeris::Point(x, y)) : nullptr;
        out.set("hit", viewRef(hit));
        out.set("chain", chainOf(hit));
        out.set("item", hit ? hit->drawnItemAt(hit->get_displayObject()->globalToLocal(aeris::Point(x, y))) : -1);
    } else if (verb == "last") {
        out.set("down", recordRef(neb::NEBView::get_lastPress()));
        out.set("click", recordRef(neb::NEBView::get_lastRelease()));
        out.set("releases", static_cast<double>(neb::viewinput::releaseCount()));
        // The tile the press being tracked holds, while the view lives.
        auto pressed = neb::NEBView::get_lastPress().alive.lock();
        out.set("item", pressed ? pressed->pressedItem() : -1);
    } else if (verb == "slide") {
        std::string what;
        in >> what;
        if (what == "hold") {
            double share = -1;
            in >> share;
            app::QKApplication::holdSlides(share);
        } else if (what == "release") {
            app::QKApplication::holdSlides(-1);
        }
        out.set("held", app::QKApplication::slideHeld());
    } else if (verb == "idle") {
        // A busy application (the slide between the screens, a panel's slide) drops presses.
        const bool idle = !ui::interfaceMoving() && !neb::NEBApplication::get_isBusy();
        // A change since the last frame tick (a tip a timer brought up, an alert over it)
        // shows only at the next tick: drawn now, or a picture taken after the answer lacks it.
        // The last frame goes to the screen on the GPU's thread: until the screen holds it,
        // a picture of the window shows the frame before (a slide one step short of rest).
        if (idle && stage && window && stage->renderFrame())
            window->renderNow();
        else if (idle && stage && stage->underlaysApart())
            for (const auto& layer : stage->underlays()) layer->finishOnScreen();
        out.set("idle", idle);
    } else {
        out.set("error", "unknown request: " + verb);
    }
    return aeris::JSON::stringify(out);
}

void QKWalkChannel::startFromEnvironment(const std::shared_ptr<aeris::Stage>& stage,
                                         const std::shared_ptr<aeris::Window>& window) {
    const char* path = std::getenv("LUMORA_WALK");
    if (!path || !*path || currentWalk()) return;
    auto channel = std::make_unique<QKWalkChannel>(path, stage, window);
    if (!channel->listen()) {
        std::fprintf(stderr, "lumora: cannot listen for the walk at %s: %s\n", path, std::strerror(errno));
        return;
    }
    currentWalk() = std::move(channel);
}

void QKWalkChannel::stop() { currentWalk().reset(); }

QKWalkChannel::QKWalkChannel(std::string path, std::shared_ptr<aeris::Stage> stage, std::weak_ptr<aeris::Window> window)
    : path_(std::move(path)),
      stage_(std::move(stage)),
      window_(std::move(window)),
      loop_(aeris::MainLoop::instance()) {}

QKWalkChannel::~QKWalkChannel() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
}

bool QKWalkChannel::listen() {
    sockaddr_un addr{};
    if (path_.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    ::unlink(path_.c_str());
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(listenFd_, 2) != 0) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void QKWalkChannel::serve() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serveClient(fd);
        ::close(fd);
    }
}

void QKWalkChannel::serveClient(int fd) {
    std::string pending;
    char buffer[512];
    while (!stopping_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        pending.append(buffer, std::size_t(n));
        // A request is one short line; anything longer is not one.
        if (pending.size() > 4096) return;
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::string reply = answerOnLoop(line);
            if (reply.empty()) return;
            reply += '\n';
            for (std::size_t sent = 0; sent < reply.size();) {
                const ssize_t w = ::write(fd, reply.data() + sent, reply.size() - sent);
                if (w <= 0) return;
                sent += std::size_t(w);
            }
        }
    }
}

std::string QKWalkChannel::answerOnLoop(const std::string& request) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    loop_->post([promise, request, stage = stage_, window = window_] {
        auto shownWindow = window.lock();
        promise->set_value(answer(stage, shownWindow ? shownWindow->scaleFactor() : 1, request, shownWindow));
    });
    // A loop held in a call to an X server that stopped answering would hold the client for
    // good: past the limit it hears so, and the loop answers the posted request unheard once
    // the server is back.
    const auto limit = std::chrono::steady_clock::now() + kLoopAnswerLimit;
    while (!stopping_) {
        if (future.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return future.get();
        if (std::chrono::steady_clock::now() >= limit)
            return aeris::JSON::stringify(
                aeris::Value::map({{"error", aeris::Value("the screen did not answer within " +
                                                          std::to_string(kLoopAnswerLimit.count()) + " s")}}));
    }
    return {};
}

}  // namespace app
