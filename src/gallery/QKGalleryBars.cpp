// The project screen's bars fitted to the window's width: the layout is drawn for 640 units,
// and a wider window keeps each bar's left group at the left and its right group at the
// right; a narrower one (a portrait window is 480 units) wraps a bar's buttons onto more
// rows, the bar growing by its own height a row and the project list giving up that room.
// Nothing may stick out past the width: the screen's least width is its widest bar's, and a
// screen wider than the window centres its dialogs off the window's edge.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "aeris/core/XML.h"
#include "gallery/QKGallery.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBView.h"
#include "ui/QKAButtons.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAView.h"
#include "ui/QKBaseContainerView.h"

namespace gallery {

namespace {

using ViewPtr = std::shared_ptr<neb::NEBView>;

constexpr double kLayoutWidth = 640;
// A width within half a unit of the drawn one is the drawn one (the stage's over the zoom is
// not exact).
bool drawnWidth(double width) { return std::abs(width - kLayoutWidth) < 0.5; }
constexpr double kMargin = 8;
constexpr double kLeastGap = 4;
// Columns further apart than this are groups of their own; a group this near an edge keeps to it.
constexpr double kGroupGap = 12, kEdge = 12;

// The bars at the screen's top (one shows at a time) and the two at its bottom, lowest last.
constexpr const char* kTopBars[] = {"galleryTopBar",     "galleryCloudBar",  "galleryChannelBar",
                                    "galleryPublishBar", "gallerySelectBar", "galleryMoveBar"};
constexpr const char* kImportBar = "galleryImportBar";
constexpr const char* kManageBar = "galleryManageBar";

// The bars whose buttons share the width evenly (the channel bar's the module sizes); the
// others keep their drawn places, anchored to the nearer side.
bool spreads(const std::string& id) { return id == "galleryTopBar" || id == "galleryChannelBar"; }
// The channel bar's buttons change size and place with the channels: one column each.
bool stacks(const std::string& id) { return id != "galleryChannelBar"; }

// What a bar lays out: its buttons, and on a bar drawn on the GPU the bar's own views beside
// the canvas too (a status, titles), which share the canvas's corner and so its places.
std::vector<ViewPtr> membersOf(const ViewPtr& bar) {
    const ViewPtr holder = QKGallery::buttonHolderOf(bar);
    std::vector<ViewPtr> members = holder->get_subviews();
    if (holder == bar) return members;
    for (const auto& child : bar->get_subviews())
        if (!std::dynamic_pointer_cast<ui::QKACanvasView>(child)) members.push_back(child);
    return members;
}

// A bar's place as drawn, and its children's. Kept by address with the views held weakly, so
// a view made later at a freed address is not taken for the one drawn there.
struct Drawn {
    std::weak_ptr<neb::NEBView> bar;
    double height = 0;
    std::map<const neb::NEBView*, std::pair<double, double>> places;
    std::map<const neb::NEBView*, std::weak_ptr<neb::NEBView>> children;
};

std::map<const neb::NEBView*, Drawn>& drawnPlaces() {
    static std::map<const neb::NEBView*, Drawn> places;
    return places;
}

const Drawn& drawnOf(const ViewPtr& bar, const std::vector<ViewPtr>& members) {
    auto& all = drawnPlaces();
    // Two live views never share an address: only the places of freed ones can be stale.
    std::erase_if(all, [](const auto& entry) { return entry.second.bar.expired(); });
    auto found = all.find(bar.get());
    if (found != all.end()) {
        Drawn& drawn = found->second;
        for (auto child = drawn.children.begin(); child != drawn.children.end();) {
            if (child->second.expired()) {
                drawn.places.erase(child->first);
                child = drawn.children.erase(child);
            } else {
                ++child;
            }
        }
        // Children added later count as drawn where they were put (the Settings button), or
        // in a bar whose module spreads it, past the bar's end: a column of their own, last
        // (the account buttons, put at its left edge).
        const double lateX = spreads(bar->get_id()) ? kLayoutWidth : -1;
        for (const auto& child : members) {
            const double x = lateX < 0 ? child->get_x() : lateX;
            if (drawn.places.emplace(child.get(), std::make_pair(x, child->get_y())).second)
                drawn.children[child.get()] = child;
        }
        return drawn;
    }
    Drawn drawn;
    drawn.bar = bar;
    drawn.height = bar->get_height();
    for (const auto& child : members) {
        drawn.places[child.get()] = {child->get_x(), child->get_y()};
        drawn.children[child.get()] = child;
    }
    return all.emplace(bar.get(), std::move(drawn)).first->second;
}

// The children drawn one above the other (the account buttons, a title over its subtitle)
// move together: a column, at its drawn place.
struct Column {
    std::vector<ViewPtr> views;
    double x = 0, width = 0;
    // Where its views are measured from: its drawn place, unless a neighbour widened past
    // it (a label longer than its drawn button) pushed it right.
    double origin = 0;
};

std::vector<Column> columnsOf(const ViewPtr& bar, const std::vector<ViewPtr>& members, const Drawn& drawn) {
    std::vector<Column> columns;
    for (const auto& child : members) {
        if (!child->get_visible()) continue;
        const double x = drawn.places.at(child.get()).first, y = drawn.places.at(child.get()).second;
        const double right = x + child->get_width(), bottom = y + child->get_height();
        // One above the other: side by side, a widened button only reaches over its neighbour.
        auto above = [&](const ViewPtr& view) {
            const double top = drawn.places.at(view.get()).second;
            return bottom <= top + 0.5 || y >= top + view->get_height() - 0.5;
        };
        auto same = std::find_if(columns.begin(), columns.end(), [&](const Column& c) {
            return stacks(bar->get_id()) && x < c.x + c.width && right > c.x &&
                   std::all_of(c.views.begin(), c.views.end(), above);
        });
        if (same == columns.end()) {
            columns.push_back({{child}, x, child->get_width(), x});
        } else {
            const double left = std::min(same->x, x);
            same->width = std::max(same->x + same->width, right) - left;
            same->x = same->origin = left;
            same->views.push_back(child);
        }
    }
    std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.x < b.x; });
    for (std::size_t i = 1; stacks(bar->get_id()) && i < columns.size(); ++i)
        columns[i].x = std::max(columns[i].x, columns[i - 1].x + columns[i - 1].width + kLeastGap / 2);
    return columns;
}

// The columns' places along one row of `width`, or nothing when they do not fit in it.
std::optional<std::vector<double>> rowPlaces(const std::vector<Column>& columns, double width, bool spread) {
    double taken = 0;
    for (const auto& c : columns) taken += c.width;
    const double free = width - 2 * kMargin - taken;
    if (free < kLeastGap * double(columns.size() > 0 ? columns.size() - 1 : 0) - 0.5) return std::nullopt;
    if (spread) {
        std::vector<double> places;
        const double gap = columns.size() > 1 ? free / double(columns.size() - 1) : 0;
        double x = kMargin;
        for (const auto& c : columns) places.push_back(std::round(x)), x += c.width + gap;
        return places;
    }
    // Drawn places, by groups (columns closer than a gap): a group at the drawn left edge
    // stays, one at the right edge keeps its distance from it, one between moves with its
    // middle; a group at both edges shares the width (at the drawn width, all stay).
    const double shift = width - kLayoutWidth;
    std::vector<double> places;
    for (std::size_t first = 0, end = 0; first < columns.size(); first = end) {
        for (end = first + 1; end < columns.size(); ++end)
            if (columns[end].x - (columns[end - 1].x + columns[end - 1].width) > kGroupGap) break;
        const double left = columns[first].x, right = columns[end - 1].x + columns[end - 1].width;
        const bool atLeft = left <= kEdge, atRight = right >= kLayoutWidth - kEdge;
        if (atLeft && atRight && !drawnWidth(width)) return rowPlaces(columns, width, true);
        const double move = atLeft ? 0 : atRight ? shift : shift * (left + right) / 2 / kLayoutWidth;
        for (std::size_t i = first; i < end; ++i) places.push_back(columns[i].x + move);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Moved groups may meet, never overlap (drawn neighbours may lie closer than the gap).
        const double before = i == 0 ? 0 : places[i - 1] + columns[i - 1].width;
        if (places[i] < before || places[i] + columns[i].width > width) return rowPlaces(columns, width, true);
    }
    return places;
}

void place(const Column& column, const Drawn& drawn, double x, double rowTop) {
    for (const auto& view : column.views) {
        const auto& [drawnX, drawnY] = drawn.places.at(view.get());
        const double toX = std::round(x + drawnX - column.origin), toY = drawnY + rowTop;
        if (view->get_x() != toX || view->get_y() != toY) view->moveTo(toX, toY);
    }
}

// Lays the bar's columns out within `width`; its height becomes its drawn height a row.
void fitBar(const ViewPtr& bar, double width) {
    const auto members = membersOf(bar);
    const Drawn& drawn = drawnOf(bar, members);
    const auto columns = columnsOf(bar, members, drawn);
    // At the drawn width the drawn layout stands on one row: the places as drawn, or as the
    // module lays them out (the top bar's, and the channel bar's while its buttons fit).
    const bool modulePlaces = spreads(bar->get_id());
    const bool pushed = std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.x != c.origin; });
    if (drawnWidth(width) && !pushed && (stacks(bar->get_id()) || rowPlaces(columns, width, true))) {
        for (const auto& child : members) {
            const auto& [x, y] = drawn.places.at(child.get());
            const double toX = modulePlaces ? child->get_x() : x;
            if (child->get_x() != toX || child->get_y() != y) child->moveTo(toX, y);
        }
        if (bar->get_height() != drawn.height) bar->sizeTo(bar->get_width(), drawn.height);
        return;
    }
    // Hidden children lie at the left, where they widen nothing.
    for (const auto& child : members)
        if (!child->get_visible() && child->get_x() != 0) child->moveTo(0, drawn.places.at(child.get()).second);
    int rows = 0;
    for (std::size_t first = 0; first < columns.size(); ++rows) {
        // As many columns as fit on this row, one at the least.
        std::size_t end = columns.size();
        std::optional<std::vector<double>> places;
        for (; end > first; --end) {
            const std::vector<Column> row(columns.begin() + long(first), columns.begin() + long(end));
            places = rowPlaces(row, width, spreads(bar->get_id()) || first > 0 || end < columns.size());
            if (places || end == first + 1) break;
        }
        for (std::size_t i = first; i < end; ++i)
            place(columns[i], drawn, places ? (*places)[i - first] : kMargin, rows * drawn.height);
        first = end;
    }
    if (const double height = drawn.height * std::max(rows, 1); height != bar->get_height())
        bar->sizeTo(bar->get_width(), height);
}

// The button a bar's view is: a GPU button's wrapped one, or the view itself.
std::shared_ptr<neb::NEBButton> buttonOf(const ViewPtr& view) {
    auto wrapped = std::dynamic_pointer_cast<ui::QKAWrappedButton>(view);
    return wrapped ? wrapped->buttonObject() : std::dynamic_pointer_cast<neb::NEBButton>(view);
}

}  // namespace

neb::NEBViewPtr QKGallery::buttonHolderOf(const neb::NEBViewPtr& bar) {
    if (!bar) return nullptr;
    for (const auto& child : bar->get_subviews())
        if (auto canvas = std::dynamic_pointer_cast<ui::QKACanvasView>(child)) return canvas->get_contentView();
    return bar;
}

neb::NEBViewPtr QKGallery::addBarButton(const neb::NEBViewPtr& bar, aeris::XML element) {
    const auto holder = buttonHolderOf(bar);
    if (!holder) return nullptr;
    // Among GPU buttons, a GPU button of the same attributes.
    const bool onGpu = holder != bar;
    element.setLocalName(onGpu ? "qkabutton" : "button");
    auto made = neb::NEBCoreUtils::createObjectTree(element);
    auto view = std::dynamic_pointer_cast<neb::NEBView>(made);
    auto button = buttonOf(view);
    if (!button || !view) return nullptr;
    button->set_target(sharedAs<neb::NEBObject>());
    holder->addSubview(view);
    return view;
}

bool QKGallery::setBarButton(const neb::NEBViewPtr& view, std::optional<bool> enabled, const std::string& title) {
    // A GPU button draws its wrapped button: the title is that one's, its enabled flag
    // goes over at the refresh.
    auto drawn = std::dynamic_pointer_cast<ui::QKAControl>(view);
    auto button = buttonOf(view);
    if (!drawn && !button) return false;
    const bool retitle = button && !title.empty() && button->get_title() != title;
    const bool wasEnabled = drawn ? drawn->get_enabled() : button->get_enabled();
    const bool on = enabled.value_or(wasEnabled);
    if (wasEnabled == on && !retitle) return false;
    if (drawn)
        drawn->set_enabled(on);
    else
        button->set_enabled(on);
    if (retitle) button->set_title(title);
    view->refreshGraphics();
    return true;
}

std::string QKGallery::barButtonTitle(const neb::NEBViewPtr& view) {
    auto button = buttonOf(view);
    return button ? button->get_title() : std::string();
}

void QKGallery::fitBars(double width) {
    auto view = get_containerView();
    if (!view) return;
    auto find = [&view](const char* id) { return std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID(id)); };
    if (width <= 0) width = view->get_width();
    double top = 0;
    for (const char* id : kTopBars)
        if (auto bar = find(id)) {
            fitBar(bar, width);
            if (bar->get_visible()) top = std::max(top, bar->get_height());
        }
    // At the drawn width the top bar is spread as its module lays it out.
    if (drawnWidth(width)) layoutDrawnTopBar();
    // No bar at the top (a name being typed): the list keeps the top bar's room.
    if (auto bar = find(kTopBars[0]); top == 0 && bar) top = bar->get_height();
    auto import = find(kImportBar);
    auto manage = find(kManageBar);
    if (import) fitBar(import, width);
    if (manage) fitBar(manage, width);
    // The list between the bars; the bottom bars stacked from the screen's bottom.
    const double height = view->get_height();
    double bottom = height;
    for (const auto& bar : {manage, import}) {
        if (!bar) continue;
        bottom -= bar->get_height();
        if (bar->get_y() != bottom) bar->moveTo(bar->get_x(), bottom);
    }
    auto canvas = find("galleryCanvas");
    if (canvas && top > 0 && bottom > top && (canvas->get_y() != top || canvas->get_height() != bottom - top)) {
        canvas->moveTo(canvas->get_x(), top);
        canvas->sizeTo(canvas->get_width(), bottom - top);
    }
}

}  // namespace gallery
