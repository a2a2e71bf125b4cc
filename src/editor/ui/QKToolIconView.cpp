/*
 * Draws the tool panel's column of categories and the row of further tools beside it, and turns
 * one finger movement into a choice. A point is mapped to a category index; a change of index
 * updates the highlight, the preview in the bottom row, the sub-tool panel and the sliding name
 * label, in that order. The sub-tool row tracks its own selection, which the column copies during
 * moves. At the release choose() takes the sub-tool if there is one, else the category's current
 * tool, and reports it to the button. Both views need their tool button set before setup(),
 * because counts and widths come from it.
 */
#include "editor/ui/QKToolIconView.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "editor/ui/QKToolIconButton.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPanelArt.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/theme/QKTheme.h"

namespace editor::ui {

using aeris::Point;
using aeris::Value;

namespace {

constexpr double kSeparatorAlpha = 0.3;
constexpr double kTopRowAlpha = 0.5;

// Points are kept in iData as maps with "x" and "y"; pointOf and valueOf convert in the two
// directions.
Point pointOf(const Value& v) { return {v.get("x").asNumber(), v.get("y").asNumber()}; }
Value valueOf(const Point& p) { return Value::map({{"x", p.x}, {"y", p.y}}); }

void place(aeris::DisplayObject& object, double x, double y) {
    object.setX(x);
    object.setY(y);
}

void separator(aeris::Graphics& g, double x1, double y1, double x2, double y2) {
    g.lineStyle(1, 0x000000, kSeparatorAlpha, false, "normal", "", "", 3);
    g.moveTo(x1, y1);
    g.lineTo(x2, y2);
}

// Relies on the order in which updateItems adds children: the white highlight at 0, the icon at 1.
// A cell whose icon did not load has one child, hence the counts. The icon is inverted so that it
// stands out on the white.
void highlightCell(aeris::Sprite& cell, bool on) {
    if (cell.numChildren() > 0) cell.getChildAt(0)->setVisible(on);
    if (cell.numChildren() > 1)
        cell.getChildAt(1)->setBlendMode(on ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL);
}

}  // namespace

QKToolIconView::QKToolIconView()
    : iTopSprite(std::make_shared<aeris::Sprite>()), iListSprite(std::make_shared<aeris::Sprite>()) {}

int QKToolIconView::categoryCount() const {
    auto button = get_toolButton();
    return button ? static_cast<int>(button->get_categoryList().size()) : 0;
}

// Null until setup() has loaded and stored the label clip; the label code tests for that.
std::shared_ptr<aeris::MovieClip> QKToolIconView::infoClip() const {
    return iData.get("infoClip").asObject<aeris::MovieClip>();
}

void QKToolIconView::setup() {
    // Six categories make seven equal rows; the extra one is the preview row. The added 1 also
    // keeps the division valid with no category. All drawing and hit testing below depends on this
    // value.
    iItemHeight = (iHeight - BAND) / (categoryCount() + 1);
    // Despite its name this sprite is the bottom row, below the category cells.
    place(*iTopSprite, 0, iHeight - iItemHeight);
    iTopSprite->setAlpha(kTopRowAlpha);
    iDrawContainer->addChild(iTopSprite);
    place(*iListSprite, 0, 0);
    iDrawContainer->addChild(iListSprite);
    if (auto info = ::ui::loadPanelClip(INFO_CLIP)) {
        iDrawContainer->addChild(info);
        auto theme = std::dynamic_pointer_cast<::ui::QKTheme>(neb::NEBTheme::get_instance());
        if (auto text = std::dynamic_pointer_cast<aeris::TextField>(info->getChildByName("text")); text && theme)
            theme->setStandardBoldFont(*text, theme->get_smallFontSize(), theme->get_hiliteFontAlpha());
        // The theme may have put a copy of the field in its place.
        if (auto text = info->getChildByName("text")) text->setWidth(200);
        if (auto back = info->getChildByName("back")) back->setWidth(200);
        // Starts invisible; startNameSpriteTrans places it and fades it in when a category is
        // first touched.
        info->setAlpha(0);
        info->setCacheAsBitmap(true);
        place(*info, std::floor(iWidth + 10), std::floor(iItemHeight / 2));
        iData.set("infoClip", Value(info));
    }
    // Both calls need iItemHeight, so they come last.
    refreshGraphics(REFRESH_ALL);
    updateItems();
}

void QKToolIconView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    auto& g = iDrawContainer->graphics();
    g.clear();
    g.lineStyle();
    g.beginFill(0x000000, kTopRowAlpha);
    // The dark ground of the preview row, drawn in the container itself and so behind the sprites
    // added to it.
    g.drawRect(0, iHeight - iItemHeight, iWidth, iItemHeight);
    g.endFill();
    updateTopSprite(iSelectedItem);
}

// Rebuilds the cells from nothing. iItemSprites ends up in the same order as the button's category
// list, which updateItemSelection relies on when it compares positions with iSelectedCategory.
void QKToolIconView::updateItems() {
    auto button = get_toolButton();
    iListSprite->removeChildren();
    iListSprite->graphics().clear();
    iItemSprites.clear();
    if (!button) return;
    const double h = iItemHeight, w = iWidth;
    // Cells are stacked from the bottom up: with 3 categories and rows of 70, categories 0, 1 and
    // 2 start at y = 140, 70 and 0.
    double y = (categoryCount() - 1) * h;
    for (const auto& category : button->get_categoryList()) {
        auto cell = std::make_shared<aeris::Sprite>();
        auto highlight = std::make_shared<aeris::Sprite>();
        highlight->graphics().lineStyle();
        highlight->graphics().beginFill(0xFFFFFF, 1);
        highlight->graphics().drawRect(0, 0, w, h);
        highlight->graphics().endFill();
        // Added first and hidden, so that it lies under the icon and a selection only has to
        // switch it on.
        highlight->setVisible(false);
        cell->addChild(highlight);
        const auto current = category->currentItem();
        if (auto icon = current ? ::ui::loadPanelClip(toolIconID(*current)) : nullptr) {
            place(*icon, std::floor((w - icon->width()) / 2), std::floor((h - icon->height()) / 2));
            cell->addChild(icon);
        }
        if (category->items.size() > 1) {
            // The corner mark of a category with more tools.
            auto& g = cell->graphics();
            g.lineStyle();
            g.beginFill(0xFFFFFF, 0.5);
            g.moveTo(w - 15, 5);
            g.lineTo(w - 5, 5);
            g.lineTo(w - 5, 15);
            g.lineTo(w - 15, 5);
            g.endFill();
        }
        // The line goes along the cell's lower edge, so the lowest one separates the categories
        // from the preview row.
        separator(iListSprite->graphics(), 0, std::floor(y + h), w, std::floor(y + h));
        cell->setY(y);
        iItemSprites.push_back(cell);
        iListSprite->addChild(cell);
        y -= h;
    }
}

void QKToolIconView::updateItemSelection() {
    // A category's cell is lit only while no sub-tool is selected, so the highlight shows in one
    // of the two views at a time.
    for (std::size_t i = 0; i < iItemSprites.size(); ++i)
        highlightCell(*iItemSprites[i], static_cast<int>(i) == iSelectedCategory && !iSelectedSubItem);
    auto button = get_toolButton();
    if (iSelectedCategory < 0 || !button) {
        // With no category under the finger the preview goes back to the tool in use.
        updateTopSprite(iSelectedItem);
    } else if (iSelectedSubItem) {
        updateTopSprite(iSelectedSubItem);
    } else {
        // The index is in range because iSelectedCategory is set from getItemIdxForPoint, which
        // gives -1 or a valid position, and -1 was handled above.
        updateTopSprite(button->get_categoryList()[static_cast<std::size_t>(iSelectedCategory)]->currentItem());
    }
}

// Puts the item's icon in the bottom row and its name in the label. A null item only empties the
// row and leaves the label's text, so a label that is fading out keeps its name.
void QKToolIconView::updateTopSprite(const QKToolItemPtr& item) {
    if (!get_toolButton()) return;
    iTopSprite->removeChildren();
    if (!item) return;
    const std::string iconID = toolIconID(*item);
    if (auto info = infoClip()) {
        auto text = std::dynamic_pointer_cast<aeris::TextField>(info->getChildByName("text"));
        if (text) {
            // Widened first so that the name is measured with room to spare, then fitted: a text
            // width of 90 gives a field and background of 120.
            text->setWidth(800);
            text->setText(item->name);
            const double width = text->textWidth() + 30;
            text->setWidth(width);
            if (auto back = info->getChildByName("back")) back->setWidth(width);
        }
    }
    // Clips are kept per icon id and reused as the finger moves. A failed load leaves a null
    // entry, so the next call tries again.
    auto& icon = iToolIconCache[iconID];
    if (!icon) icon = ::ui::loadPanelClip(iconID);
    if (!icon) return;
    iTopSprite->addChild(icon);
    place(*icon, std::floor((iWidth - icon->width()) / 2), std::floor((iItemHeight - icon->height()) / 2));
}

// Only y counts, so a point beside the column still belongs to its row. A return of -1 means no
// category.
int QKToolIconView::getItemIdxForPoint(const Point& point) const {
    // The cell of category i is drawn from (n - 1 - i)·h to (n - i)·h, counted from the top.
    const int n = categoryCount();
    if (iItemHeight <= 0 || point.y < 0) return -1;
    // With n = 3 and rows of 70, y = 150 gives 2 - 2 = 0, the lowest category, and y = 10 gives 2.
    // In the preview row, y = 215 gives 2 - 3 = -1, no category.
    const int index = n - 1 - static_cast<int>(std::floor(point.y / iItemHeight));
    return index < 0 || index >= n ? -1 : index;
}

std::vector<neb::NEBView::DrawnItem> QKToolIconView::drawnItems() const {
    std::vector<DrawnItem> out;
    auto button = get_toolButton();
    if (!button || iItemHeight <= 0) return out;
    const auto& categories = button->get_categoryList();
    const int n = static_cast<int>(categories.size());
    for (int i = 0; i < n; ++i) {
        const auto current = categories[static_cast<std::size_t>(i)]->currentItem();
        // Uses the same cell geometry as updateItems and getItemIdxForPoint; the three have to
        // change together. A category without a current tool goes by its own name.
        out.push_back({current ? current->name : categories[static_cast<std::size_t>(i)]->name,
                       aeris::Rectangle(0, (n - 1 - i) * iItemHeight, iWidth, iItemHeight), true});
    }
    return out;
}

// Opens the sub-tool panel for the selected category, or closes it where there is nothing to
// offer. Any way out that leaves no sub view also leaves iToolSubIconView null, which the move
// handler tests.
void QKToolIconView::showCategoryPanel() {
    auto button = get_toolButton();
    auto parent = button ? button->get_panelModule() : nullptr;
    auto model = parent ? parent->get_model() : nullptr;
    const int s = iSelectedCategory;
    const auto& categories = button ? button->get_categoryList() : std::vector<QKToolCategoryPtr>();
    // An index of -1 or beyond the list counts as 0 tools and takes the closing branch, so
    // categories[s] below is reached only with a valid s.
    const std::size_t m = s >= 0 && s < static_cast<int>(categories.size()) ? categories[s]->items.size() : 0;
    if (m <= 1 || !parent) {
        iToolSubIconView = nullptr;
        iSelectedSubItem = nullptr;
        // Passing the tool panel as parent closes the panels opened from it and not the tool panel
        // itself.
        if (parent) ::ui::QKPanelModule::closeChildren(model, parent);
        return;
    }
    // k is the row above the category's own, counted from the top, so k + 1 is the category's row.
    // With 3 categories and s = 0, k is 1 and the sub-tool row starts at 2 * 70 = 140, level with
    // that cell.
    const int k = categoryCount() - s - 2;
    Point position = iDisplayObject->localToGlobal(Point(iWidth, std::floor((k + 1) * iItemHeight)));
    auto panel = ::ui::QKPanelModule::openPanel(model, parent, SUB_PANEL_MODULE_ID, sharedAs<neb::NEBObject>(),
                                                ::ui::QKBasePanelModule::POSITION_MODE_ABSOLUT, &position, iID, 100);
    // The former row's view is dropped before the new panel is checked, so a failure to open
    // cannot leave an old one in use.
    iToolSubIconView = nullptr;
    if (!panel) return;
    // One cell fewer than the category has tools, because its current tool already stands in the
    // column.
    if (auto view = panel->get_view()) view->sizeTo(iWidth * static_cast<double>(m - 1), std::floor(iItemHeight));
    panel->set_dontClose(true);
    auto refs = panel->get_refDispatcher();
    iToolSubIconView =
        refs ? std::dynamic_pointer_cast<QKToolSubIconView>(refs->getReference(Value("toolSubIconView"))) : nullptr;
    if (!iToolSubIconView) return;
    // The button, the column and the category must be in place before setup(), which takes cell
    // width, row height and items from them.
    iToolSubIconView->set_toolButton(button);
    iToolSubIconView->set_toolIconView(sharedAs<QKToolIconView>());
    iToolSubIconView->set_category(categories[s]);
    iToolSubIconView->setup();
}

// Works out where the name label goes for a category. The tool button must be set;
// startNameSpriteTrans checks that before it calls.
Point QKToolIconView::namePlace(int category) const {
    auto button = get_toolButton();
    auto container = button ? button->get_containerView() : nullptr;
    const bool landscape = container && container->get_width() > container->get_height();
    const double h = iItemHeight, w = iWidth;
    const int k = categoryCount() - category - 2;
    const auto& categories = button->get_categoryList();
    const double m =
        category >= 0 && category < static_cast<int>(categories.size()) ? categories[category]->items.size() : 1;
    auto info = infoClip();
    auto back = info ? info->getChildByName("back") : nullptr;
    const double backWidth = back ? back->width() : 0;
    // Landscape uses the category's own row, portrait the row above it. With k = 1 and rows of 70
    // that gives 140 + 20 + 20 = 180 or 70 + 20 + 20 = 110.
    double y = std::floor((k + (landscape ? 1 : 0)) * h + (h - 30) / 2 + 20);
    // The 20 below the middle suits rows of 70 and more; in a shorter portrait row it would
    // put the label half under the sub-tool row (which starts at (k + 1)·h), so it is
    // centred in the row above instead.
    const double labelHeight = back && back->height() > 0 ? back->height() : 30;
    // With k = 1, a label 30 high and rows of 50, y starts as 80 and would end at 110, past 100,
    // so it becomes 50 + 10 = 60. In rows of 70 it ends at exactly 140 and stays.
    if (!landscape && y + labelHeight > (k + 1) * h) y = std::floor(k * h + (h - labelHeight) / 2);
    // Landscape puts the label 20 to the right of the sub-tool row, portrait centres it over that
    // row. With w = 80, m = 3 and a label 120 wide: 3 * 80 + 20 = 260, or 80 + 80 - 60 = 100,
    // whose middle, 160, is the middle of the row from 80 to 240.
    const double x = landscape ? m * w + 20 : w + (m - 1) * w / 2 - backWidth / 2;
    return {x, y};
}

// Starts the label's change from iOldNameCategory to iSelectedCategory: from -1 to a category it
// fades in at the new place, between two categories it moves, and back to -1 it fades out where it
// is.
void QKToolIconView::startNameSpriteTrans() {
    if (iSelectedCategory == iOldNameCategory) return;
    auto info = infoClip();
    if (!info || !get_toolButton()) return;
    // Must come before iData is written: stopping reads the old transition's values to finish a
    // fade. It also leaves the alpha at the fade's end value, which 1 - alpha below turns round.
    stopNameSpriteTrans();
    iNameSpriteTimer = std::make_shared<aeris::Timer>(LABEL_TICK_MS);
    iNameSpriteTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<QKToolIconView>(), &QKToolIconView::timerTick);
    bool move = true;
    if (iOldNameCategory == -1) {
        const Point target = namePlace(iSelectedCategory);
        // An invisible label jumps to its place at once, so that it does not fly in from the
        // previous one.
        place(*info, target.x, target.y);
        move = false;
    }
    if (iSelectedCategory == -1) move = false;
    iData.set("transMove", move);
    if (move) {
        // Starts from the label's present position, which may lie midway if a move was
        // interrupted.
        iData.set("oldNamePos", valueOf(Point(info->x(), info->y())));
        iData.set("newNamePos", valueOf(namePlace(iSelectedCategory)));
    } else {
        iData.set("oldNameAlpha", info->alpha());
        iData.set("newNameAlpha", 1 - info->alpha());
    }
    iData.set("nameTransStartTime", aeris::getTimer());
    iNameSpriteTimer->start();
    iOldNameCategory = iSelectedCategory;
}

void QKToolIconView::timerTick() {
    auto info = infoClip();
    if (!info) return;
    const double elapsed = aeris::getTimer() - iData.get("nameTransStartTime").asNumber();
    // The power of 0.2 makes the label start fast and settle slowly: after 1 percent of the time t
    // is already about 0.4, after half of it about 0.87. The min keeps t from passing 1 on a late
    // tick.
    const double t = std::pow(std::min(1.0, elapsed / LABEL_TRANSITION_MS), 0.2);
    if (iData.get("transMove").asBool()) {
        const Point from = pointOf(iData.get("oldNamePos")), to = pointOf(iData.get("newNamePos"));
        place(*info, to.x * t + from.x * (1 - t), to.y * t + from.y * (1 - t));
    } else {
        info->setAlpha(iData.get("newNameAlpha").asNumber() * t + iData.get("oldNameAlpha").asNumber() * (1 - t));
    }
    // At full time t is exactly 1, so the end value has been set before the timer stops.
    if (t >= 1) stopNameSpriteTrans();
}

void QKToolIconView::stopNameSpriteTrans() {
    // A second call finds no timer and does nothing, so callers need not know whether a transition
    // is running.
    if (!iNameSpriteTimer) return;
    // A fade still running ends at once; a move goes on from where it stands.
    if (auto info = infoClip(); info && !iData.get("transMove").asBool())
        info->setAlpha(iData.get("newNameAlpha").asNumber());
    iNameSpriteTimer->stop();
    iNameSpriteTimer->removeEventListener(aeris::TimerEvent::TIMER, this, &QKToolIconView::timerTick);
    iNameSpriteTimer = nullptr;
}

bool QKToolIconView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // The sub-tool panel is opened with this view as its partner; its setup and close messages
    // need no work here and are reported as handled.
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP || selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE)
        return true;
    return neb::NEBView::controlMessage(message);
}

void QKToolIconView::trackCategory(const Point& point) {
    const int index = getItemIdxForPoint(point);
    // Moves within the same row end here; otherwise each of them would open the sub-tool panel
    // anew and rebuild its row.
    if (index == iSelectedCategory) return;
    iSelectedCategory = index;
    updateItemSelection();
    showCategoryPanel();
    startNameSpriteTrans();
}

void QKToolIconView::noteDelta(const Point& start, const Point& current) {
    Value delta = iData.get("deltaPoint");
    // Without a press that set the map there is nothing to add to.
    if (!delta.isMap()) return;
    delta.set("x", std::max(std::abs(current.x - start.x), delta.get("x").asNumber()));
    delta.set("y", std::max(std::abs(current.y - start.y), delta.get("y").asNumber()));
}

bool QKToolIconView::slid() const {
    const Value& delta = iData.get("deltaPoint");
    // The same measure as the button's: more than SLIDE_DISTANCE over both axes together, so
    // exactly 10 is still a tap.
    return delta.isMap() &&
           std::hypot(delta.get("x").asNumber(), delta.get("y").asNumber()) > QKToolIconButton::SLIDE_DISTANCE;
}

void QKToolIconView::startMouseTracking(const Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    iData.set("deltaPoint", valueOf(Point(0, 0)));
    // Cleared before the category is tracked, so that the highlight and preview start from the
    // category's current tool.
    iSelectedSubItem = nullptr;
    trackCategory(point);
}

void QKToolIconView::currentMouseTracking(const Point& start, const Point& current, const Point&, bool moved,
                                          const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (moved) {
        // To the right of the column the finger is over the sub-tool row, so the category stays
        // fixed there even if the finger drifts up or down.
        if (current.x < iWidth) trackCategory(current);
        if (auto sub = iToolSubIconView) {
            // The row lives in its own panel, so the point is converted through the stage.
            const Point local = sub->get_displayObject()->globalToLocal(iDisplayObject->localToGlobal(current));
            sub->trackSelection(local, msg);
            // The row's selection is copied here and drawn only when it changes; this also clears
            // a sub-tool left from another category, since a new row starts with none.
            if (sub->get_selectedItem() != iSelectedSubItem) {
                iSelectedSubItem = sub->get_selectedItem();
                updateItemSelection();
            }
        }
    }
    // When the button forwards the gesture, it measures the slide itself.
    if (!iTrackFromButton) noteDelta(start, current);
}

// Needs a selected category or sub-tool; endMouseTracking calls it only when the category is not
// -1.
void QKToolIconView::choose() {
    auto button = get_toolButton();
    if (!button) return;
    const auto& categories = button->get_categoryList();
    const QKToolItemPtr chosen =
        iSelectedSubItem ? iSelectedSubItem : categories[static_cast<std::size_t>(iSelectedCategory)]->currentItem();
    if (chosen != iSelectedItem) {
        // Set before the button is told, because selectionChanged reads the choice back from this
        // view. Choosing the tool already in use sends nothing but still closes the panel.
        iSelectedItem = chosen;
        button->selectionChanged();
    }
    iAcceptsMouse = false;
    button->closeToolPanel();
}

void QKToolIconView::endMouseTracking(const Point& start, const Point& end, const Point&,
                                      const std::shared_ptr<neb::NEBEventMessage>&) {
    auto self = sharedAs<QKToolIconView>();  // closing the panel lets go of the view
    // The row is read again from y alone, so a release over the sub-tool row, level with its
    // category, keeps that category.
    const int index = getItemIdxForPoint(end);
    if (index != iSelectedCategory) {
        iSelectedCategory = index;
        updateItemSelection();
    }
    if (iSelectedCategory != -1) {
        choose();
    }
    // For a press made on the panel itself, a slide or a release outside the categories closes it.
    // For a press that began on the button, a release in the preview row gives -1 and leaves the
    // decision to the button.
    if (!iTrackFromButton && (slid() || iSelectedCategory == -1)) {
        iAcceptsMouse = false;
        if (auto button = get_toolButton()) button->closeToolPanel();
    }
    (void)start;
}

void QKToolIconView::deleteGraphics() {
    // A label transition must not outlive the panel.
    stopNameSpriteTrans();
}

// ---- sub-tool row ----

QKToolSubIconView::QKToolSubIconView() = default;

// Cells are as wide as the tool button. Without a button the width is 0, which the methods below
// treat as no cell to hit.
double QKToolSubIconView::cellWidth() const {
    auto button = get_toolButton();
    return button ? button->get_width() : 0;
}

void QKToolSubIconView::setup() {
    iItemList.clear();
    iItemSprites.clear();
    if (!iCategory) return;
    // The current tool is left out: items A, B, C with currentItemIdx 1 give A and C. Positions in
    // iItemList therefore differ from those in the category, but match iItemSprites.
    for (std::size_t i = 0; i < iCategory->items.size(); ++i)
        if (static_cast<int>(i) != iCategory->currentItemIdx) iItemList.push_back(iCategory->items[i]);
    const double w = cellWidth();
    auto categoryView = get_toolIconView();
    // Icons are centred by the column's row height, so they line up with the category's own icon;
    // the view's height is the fallback.
    const double rowHeight = categoryView ? categoryView->get_itemHeight() : iHeight;
    double x = 0;
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        auto cell = std::make_shared<aeris::Sprite>();
        // An empty sprite at position 0 holds the place for the highlight, which
        // updateItemSelection draws and clears.
        cell->addChild(std::make_shared<aeris::Sprite>());
        if (auto icon = iItemList[i]->icon) {
            place(*icon, std::floor((w - icon->width()) / 2), std::floor((rowHeight - icon->height()) / 2));
            cell->addChild(icon);
        }
        // Lines stand between cells only, so the first cell gets none.
        if (i > 0) separator(iDrawContainer->graphics(), x, 0, x, iHeight);
        cell->setX(x);
        iItemSprites.push_back(cell);
        iDrawContainer->addChild(cell);
        x += w;
    }
}

// Only x counts, so a finger that drifts above or below the row keeps its tool. With cells 80
// wide, x = 170 is index 2; with two items that is past the end and selects nothing.
void QKToolSubIconView::trackSelection(const Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    const double w = cellWidth();
    QKToolItemPtr candidate;
    if (w > 0) {
        const double index = std::floor(point.x / w);
        if (index >= 0 && index < static_cast<double>(iItemList.size()))
            candidate = iItemList[static_cast<std::size_t>(index)];
    }
    if (candidate == iSelectedItem) return;
    iSelectedItem = candidate;
    updateItemSelection();
}

std::vector<neb::NEBView::DrawnItem> QKToolSubIconView::drawnItems() const {
    std::vector<DrawnItem> out;
    const double w = cellWidth();
    for (std::size_t i = 0; i < iItemList.size() && w > 0; ++i)
        out.push_back({iItemList[i]->name, aeris::Rectangle(static_cast<double>(i) * w, 0, w, iHeight), true});
    return out;
}

// Unlike trackSelection this also tests y, so a point above or below the row gives -1.
int QKToolSubIconView::drawnItemAt(const Point& point) const {
    const double w = cellWidth();
    if (w <= 0 || point.x < 0 || point.y < 0 || point.y >= iHeight) return -1;
    const auto index = static_cast<std::size_t>(std::floor(point.x / w));
    return index < iItemList.size() ? static_cast<int>(index) : -1;
}

int QKToolSubIconView::pressedItem() const {
    const auto it = std::find(iItemList.begin(), iItemList.end(), iSelectedItem);
    // A null selection is tested on its own and gives -1, whatever the search found.
    return iSelectedItem && it != iItemList.end() ? static_cast<int>(it - iItemList.begin()) : -1;
}

void QKToolSubIconView::updateItemSelection() {
    const double w = cellWidth();
    for (std::size_t i = 0; i < iItemSprites.size(); ++i) {
        auto& cell = *iItemSprites[i];
        auto highlight = std::dynamic_pointer_cast<aeris::Sprite>(cell.getChildAt(0));
        auto icon = cell.numChildren() > 1 ? cell.getChildAt(1) : nullptr;
        // Each cell is first put back to plain and then lit if it holds the selected tool, so the
        // former selection needs no memory. With nothing selected all cells stay plain.
        if (icon) icon->setBlendMode(aeris::BlendMode::NORMAL);
        if (highlight) highlight->graphics().clear();
        if (i >= iItemList.size() || iItemList[i] != iSelectedItem) continue;
        if (icon) icon->setBlendMode(aeris::BlendMode::INVERT);
        if (highlight) {
            highlight->graphics().lineStyle();
            highlight->graphics().beginFill(0xFFFFFF, 1);
            highlight->graphics().drawRect(0, 0, w, iHeight);
            highlight->graphics().endFill();
        }
    }
}

}  // namespace editor::ui
