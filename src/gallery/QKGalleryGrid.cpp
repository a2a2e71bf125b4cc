/*
 * Draws the cells of a gallery level as GPU display states in a table control. show() stores the
 * level in iCells and gives the table the count; the table then calls back to set up, fill and
 * clear slots, and iShown holds what each slot shows. Thumbnails follow later, one conversion at a
 * time, from a queue driven by state messages. iGeneration voids thumbnail work of an earlier
 * level, and iInsertGeneration does the same for insertion animations. Slot numbers in iCells,
 * iShown, the queue and the table must shift together. The grid must be owned by a shared_ptr, and
 * attach() comes before show() for cells to appear.
 */
#include "gallery/QKGalleryGrid.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/XML.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "convert/QKConverterManager.h"
#include "convert/QKStoreFile.h"
#include "gallery/QKGalleryBadges.h"
#include "gallery/QKSyncResourceHandler.h"
#include "neb/animation/NEBAnimation.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBDecorTheme.h"
#include "ui/QKADisplayObjectRepresentation.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKLabels.h"
#include "utils/QKRuntime.h"
#include "utils/QKTableControlHelper.h"

namespace gallery {

namespace {

// After every holder of the lost context has taken the new one: the cells' new textures
// are not dropped again by the canvas's own handling of the loss.
constexpr const char* kContextLost = "NEBContext3DContextLostHandled";

AERIS_ARTWORK_USES("galleryFolderClip");
AERIS_ARTWORK_USES("galleryInvalidFileClip");


// What `content` draws in a box of the size (interface units), at the zoom factor.
std::shared_ptr<aeris::BitmapData> capture(const std::shared_ptr<aeris::DisplayObject>& content, double width,
                                           double height) {
    const double zoom = utils::QKRuntime::zoomFactor();
    // Rounded up so a part of a pixel at the edge is not cut off, and at least 1 so the bitmap
    // never has an empty side: 100.5 units at zoom 1.5 are 150.75, so 151 pixels.
    const int w = std::max(1, int(std::ceil(width * zoom))), h = std::max(1, int(std::ceil(height * zoom)));
    auto picture = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    auto holder = std::make_shared<aeris::Sprite>();
    // Drawn as a child of the holder, the content brings its own scale, which fitted() sets, into
    // the picture; the matrix below adds only the zoom.
    holder->addChild(content);
    picture->draw(holder, aeris::Matrix(zoom, 0, 0, zoom, 0, 0), std::nullopt, "", std::nullopt, true);
    return picture;
}

// A picture fitted into a square of `box` units (enlarged to it only when `enlarge`).
std::shared_ptr<aeris::BitmapData> fitted(const std::shared_ptr<aeris::DisplayObject>& picture, double box,
                                          bool enlarge, double& width, double& height) {
    // The size is read before the scale is set, so the results are the unscaled size times the
    // scale. In a box of 100, a picture of 200 by 50 gets scale 0.5 and comes back as 100 by 25.
    // These are interface units, while the bitmap is in pixels.
    const double w = picture->width(), h = picture->height();
    double scale = std::min(box / w, box / h);
    // A picture of 40 by 20 in a box of 120 would get scale 3; without enlarging it stays at 1.
    if (!enlarge) scale = std::min(scale, 1.0);
    picture->setScaleX(scale);
    picture->setScaleY(scale);
    width = w * scale;
    height = h * scale;
    return capture(picture, width, height);
}

// Without the artwork: a tab and a body.
std::shared_ptr<aeris::Sprite> plainFolder() {
    auto folder = std::make_shared<aeris::Sprite>();
    auto& g = folder->graphics();
    // Two fills: one path of both would leave their overlap open.
    g.beginFill(0xC89B3C);
    g.drawRect(0, 0, 36, 12);
    g.beginFill(0xC89B3C);
    g.drawRect(0, 8, 122, 66);
    g.endFill();
    return folder;
}

// Without the artwork, a file that carries no readable thumbnail: a crossed card.
std::shared_ptr<aeris::Sprite> plainInvalid() {
    auto card = std::make_shared<aeris::Sprite>();
    auto& g = card->graphics();
    constexpr double side = 90;
    g.beginFill(0x5A5A5A);
    g.drawRect(0, 0, side, side);
    // The fill is closed before the strokes begin, so the cross is made of lines only.
    g.endFill();
    g.lineStyle(4, 0xC03030);
    g.moveTo(8, 8);
    g.lineTo(side - 8, side - 8);
    g.moveTo(side - 8, 8);
    g.lineTo(8, side - 8);
    return card;
}

// Lets the theme build a text's graphics, captures them and deletes them again; the capture has to
// come before the deletion, and the bitmap stays usable after it. Without a theme or a display
// object the result is null, which addState() takes as nothing to add.
std::shared_ptr<aeris::BitmapData> titlePicture(const std::string& title, double width = QKGalleryGrid::ITEM_WIDTH) {
    auto xml = aeris::XML::element("qktext");
    xml.setAttribute("width", std::to_string(width));
    xml.setAttribute("height", std::to_string(QKGalleryGrid::TITLE_HEIGHT));
    xml.setAttribute("align", "center");
    xml.setAttribute("small", "true");
    auto text = neb::NEBObject::createWithXML<ui::QKText>(xml);
    text->set_text(title);
    auto theme = neb::NEBDecorTheme::get_instance();
    if (!theme) return nullptr;
    theme->textInitGraphics(text);
    theme->textRefreshGraphics(text, neb::NEBView::REFRESH_ALL);
    auto look = text->get_displayObject();
    auto picture = look ? capture(look, width, QKGalleryGrid::TITLE_HEIGHT) : nullptr;
    theme->textDeleteGraphics(text);
    return picture;
}

std::shared_ptr<aeris::BitmapData> chosenFrame() {
    auto frame = std::make_shared<aeris::Sprite>();
    auto& g = frame->graphics();
    g.lineStyle(3, QKGalleryGrid::CHOSEN_COLOR);
    // A stroke of 3 lies half on each side of its path, so an inset of 1.5 puts its outer edge
    // exactly on the cell's border and nothing of it is cut off by the capture.
    g.drawRect(1.5, 1.5, QKGalleryGrid::ITEM_WIDTH - 3, QKGalleryGrid::ITEM_HEIGHT - 3);
    return capture(frame, QKGalleryGrid::ITEM_WIDTH, QKGalleryGrid::ITEM_HEIGHT);
}

// The animated strategies of utils placing the GPU grid's nodes.
class GridSlots : public utils::QKATableControlGrid {
public:
    // Keeps a reference only, so an instance must not outlive the table; below it is made for a
    // single call.
    explicit GridSlots(const ui::QKATableControl& table) : iTable(table) {}
    std::uint32_t get_itemCount() const override { return std::uint32_t(iTable.get_itemCount()); }
    aeris::Point getPosition(std::int32_t count, std::int32_t index) const override {
        return iTable.getPosition(count, index);
    }

private:
    const ui::QKATableControl& iTable;
};

// Passes the table's placing of each item on to the animated strategy, with the table wrapped as
// the grid type that strategy expects. The type and the index are fixed at construction, so one
// instance serves one animation.
class AnimatedPlacement : public ui::QKATableControlObjectPositioningStrategy {
public:
    using Strategy = utils::QKATableControlAnimatedPositioningStrategy;
    AnimatedPlacement(std::int32_t type, int index, Strategy::Closure done) {
        iStrategy.set_type(type);
        iStrategy.setCurrentIndex(index);
        iStrategy.set_completeClosure(std::move(done));
    }
    void updatePositionForItem(ui::QKATableControl& table, int index, const neb::NEBDisplayObject3DPtr& node,
                               const aeris::Point& position) override {
        iStrategy.updatePositionForItem(GridSlots(table), index, node, position);
    }

private:
    Strategy iStrategy;
};

// One layout of the table through the strategy (which the table holds weakly), dropped
// after it: the closures of its animations last.
void layOutWith(ui::QKATableControl& table, const std::shared_ptr<AnimatedPlacement>& placement) {
    table.set_displayObjectPositioningStrategy(placement);
    table.refreshItems(false, false);
    table.set_displayObjectPositioningStrategy(nullptr);
}

// A listing made anew has new items for the same files; a file written since is another.
bool sameCell(const QKGalleryCell& a, const QKGalleryCell& b) {
    // Chosen mark, opacity, badge and progress are not compared. A listing that differs only in
    // those counts as the same and show() keeps the look it has; such changes go through
    // updateChosen(), updateCells() and updateSyncLook().
    if (a.kind != b.kind || a.path != b.path || a.title != b.title || !a.item != !b.item) return false;
    return !a.item || a.item->file.modificationTime == b.item->file.modificationTime;
}

// Where `now` holds the one cell more than `before`, the others the same in the same order.
std::optional<std::size_t> insertedAt(const std::vector<QKGalleryCell>& before, const std::vector<QKGalleryCell>& now) {
    // Finds the first difference, then checks that the rest matches one place further on. From A B
    // C to A X B C the scan stops at 1, B and C are found at 2 and 3, and the answer is 1. A cell
    // added at the end gives the old size, and a first cell in an empty level gives 0.
    if (now.size() != before.size() + 1) return std::nullopt;
    std::size_t at = 0;
    while (at < before.size() && sameCell(before[at], now[at])) ++at;
    for (std::size_t i = at; i < before.size(); ++i)
        if (!sameCell(before[i], now[i + 1])) return std::nullopt;
    return at;
}

}  // namespace

QKGalleryGrid::QKGalleryGrid() = default;
QKGalleryGrid::~QKGalleryGrid() {
    // Tables kept by attach() and not yet released still have representations to dispose of.
    for (auto& [key, kept] : iKept)
        for (auto& [index, shown] : kept.shown) shown.representation->dispose();
    if (auto converter = std::exchange(iConverter, nullptr)) {
        converter->cancel();
        converter->deleteModule();
    }
}

// Moves the grid to another table, or to none when null. With keepShown the old table keeps its
// cells on view until release() is called with it; otherwise it is emptied. The new table gets
// only its measures and the delegate here: its items are added by the next show().
void QKGalleryGrid::attach(const std::shared_ptr<ui::QKATableControl>& table, bool keepShown) {
    if (iTable && keepShown && iTable != table) {
        // Its cells stay as they are, nothing moving or asked of them any more.
        iTable->set_delegate(nullptr);
        for (auto& [index, shown] : iShown) cancelAnimations(shown);
        // The entry holds the table itself, so the raw pointer used as key stays valid while it
        // exists. The exchange leaves iShown empty, so dropAllShown() below does not dispose of
        // the cells just kept.
        iKept[iTable.get()] = Kept{iTable, std::exchange(iShown, {})};
    } else if (iTable) {
        // The grid is still the delegate while the items are cleared, so a clear callback can
        // still reach dropShown(); dropAllShown() takes whatever is left.
        iTable->clearItems();
        iTable->set_delegate(nullptr);
    }
    dropAllShown();
    // Served again before its slide ended: what it kept goes, the cells are set up anew.
    release(table);
    // An insertion under way belonged to the grid before.
    ++iInsertGeneration;
    iArriving = -1;
    iTable = table;
    if (!iTable) return;
    iTable->set_itemWidth(ITEM_WIDTH);
    iTable->set_itemHeight(ITEM_HEIGHT);
    iTable->set_itemSpace(ITEM_SPACE);
    iTable->set_itemLeftOffset(ITEM_OFFSET);
    iTable->set_itemTopOffset(ITEM_OFFSET);
    iTable->set_delegate(std::static_pointer_cast<QKGalleryGrid>(shared_from_this()));
}

// Ends the keeping begun by attach(). A table that was not kept, or null, is ignored, so calling
// it twice does no harm.
void QKGalleryGrid::release(const std::shared_ptr<ui::QKATableControl>& table) {
    auto kept = iKept.find(table.get());
    if (kept == iKept.end()) return;
    // The entry leaves the map before the table is touched, so a call back into release() would
    // find nothing to do a second time.
    Kept going = std::move(kept->second);
    iKept.erase(kept);
    going.table->clearItems();
    for (auto& [index, shown] : going.shown) shown.representation->dispose();
}

// The registration names the selector and this object, and stopListening() has to undo it with the
// same pair.
void QKGalleryGrid::listenForContextLoss() { neb::NEBMessage::registerForBroadcast(kContextLost, sharedAs<neb::NEBObject>()); }

void QKGalleryGrid::stopListening() {
    neb::NEBMessage::unregisterForBroadcast(kContextLost, sharedAs<neb::NEBObject>());
}

// Takes the cheapest of three ways: the same level only swaps items, a level with one cell more
// animates that cell in, and anything else is built anew. fromTop always builds anew and also
// resets the scroll position.
void QKGalleryGrid::show(std::vector<QKGalleryCell> cells, bool fromTop) {
    // A table attached a moment ago has no items while iCells may still hold the level before. The
    // counts then differ, which forces the full build even when the listing is unchanged.
    const bool sameSlots = iTable && iTable->get_itemCount() == iCells.size();
    // The level listed again as it was: what is shown (and moving) stays, with the items of now.
    if (!fromTop && sameSlots && cells.size() == iCells.size() &&
        std::equal(cells.begin(), cells.end(), iCells.begin(), sameCell)) {
        for (std::size_t i = 0; i < iCells.size(); ++i) iCells[i].item = cells[i].item;
        return;
    }
    const auto at = fromTop ? std::nullopt : insertedAt(iCells, cells);
    if (at && sameSlots) {
        // The others keep what they show, with the items of now.
        for (std::size_t i = 0; i < iCells.size(); ++i) iCells[i].item = cells[i < *at ? i : i + 1].item;
        // With the new cell at 1, the old cell 0 took its item from cells[0] and the old cell 1
        // from cells[2]. The new cell is moved out only after that loop.
        insertCell(std::move(cells[*at]), *at);
        return;
    }
    // Closures of an insertion still running hold the old number and do nothing when they fire.
    ++iInsertGeneration;
    iArriving = -1;
    iCells = std::move(cells);
    // Queue entries and answers under way carry slot numbers of the level before, which now stand
    // for other cells.
    cancelThumbnails();
    if (!iTable) return;
    iTable->clearItems();
    dropAllShown();
    if (fromTop) iTable->resetScroll();
    // The count comes from iCells, which must already hold the new level, since the refresh below
    // asks for the cells by index.
    iTable->addItems(int(iCells.size()));
    // A shorter level may leave the offset past its end.
    iTable->checkScrollPosition();
    iTable->refreshItems(false, false);
}

namespace {

// The chosen mark fades in or out (the animation class's duration and timing).
void fadeMark(const std::shared_ptr<neb::NEBSprite3D>& mark, bool chosen) {
    // A cell without a mark, such as a Back cell, gives null here.
    if (!mark) return;
    // A fade still running is dropped and the mark starts from the full or empty end again.
    // Without this, two animations would work on the same alpha when a cell is toggled quickly.
    mark->cancelAllAnimations();
    mark->set_visible(true);
    mark->set_alpha(chosen ? 0 : 1);
    auto fade = neb::NEBBasicAnimation::animationWithPropertyAndValues("alpha", chosen ? 0 : 1, chosen ? 1 : 0);
    // Faded out, it is hidden again (a new fade cancelling this one shows it first).
    if (!chosen)
        fade->set_completeClosure([weak = std::weak_ptr<neb::NEBSprite3D>(mark)](const std::shared_ptr<neb::NEBAnimation>&) {
            if (auto faded = weak.lock()) faded->set_visible(false);
        });
    mark->addAnimation(fade);
}

}  // namespace

// Tells which slot is left empty while its neighbours slide aside; -1 stands for no such slot.
std::optional<std::size_t> QKGalleryGrid::arriving() const {
    if (iArriving < 0) return std::nullopt;
    return std::size_t(iArriving);
}

// Needs a table and an index no greater than the number of cells. Slots on show, queued slots, the
// cells and the table's items are all shifted first, and only then does an animation start,
// because the table's callbacks look cells up by slot.
void QKGalleryGrid::insertCell(QKGalleryCell cell, std::size_t index) {
    const int at = int(index);
    // A cell still waiting for room is set up at the next layout.
    if (iArriving >= 0) iTable->invalidateItem(iArriving);
    iArriving = -1;
    // Counted before the new cell goes in: a level of Back and one folder counts 1, so the cell
    // added to it grows in at once, with no slide before it.
    const bool fewItems =
        std::count_if(iCells.begin(), iCells.end(), [](const QKGalleryCell& c) { return c.kind != QKGalleryCell::Kind::Back; }) < 2;
    // What is shown and waiting after the place moves one slot on with its cell.
    std::map<int, Shown> shifted;
    // Keys of a map cannot be changed in place, so the entries move into a new one. With the place
    // at 2, slot 1 stays and slot 3 becomes 4.
    for (auto& [slot, shown] : iShown) shifted.emplace(slot >= at ? slot + 1 : slot, std::move(shown));
    iShown = std::move(shifted);
    for (int& slot : iThumbnailQueue)
        if (slot >= at) ++slot;
    iCells.insert(iCells.begin() + std::ptrdiff_t(index), std::move(cell));
    iTable->addItems(1, at);
    // Both closures below carry this number; a later show() or insertion raises the counter and so
    // takes their effect away.
    const int generation = ++iInsertGeneration;
    // A cell at the end has no cells after it to move aside.
    if (fewItems || index + 1 == iCells.size()) {
        growIn(at, generation);
        return;
    }
    // The cells after the place slide from where they are to their slots; the new one waits.
    iArriving = at;
    // The closures hold the grid weakly, so an animation that outlasts it finds nothing and does
    // not keep it alive.
    std::weak_ptr<QKGalleryGrid> self = std::static_pointer_cast<QKGalleryGrid>(shared_from_this());
    // The DELETE type is used for moving the following cells, counted from the slot after the new
    // one. The second step, growIn(), starts only when this one has completed.
    layOutWith(*iTable,
               std::make_shared<AnimatedPlacement>(AnimatedPlacement::Strategy::DELETE, at + 1, [self, at, generation] {
                   ui::QKBaseContainerView::afterHold([self, at, generation] {
                       if (auto grid = self.lock()) grid->growIn(at, generation);
                   });
               }));
}

// Second step of an insertion. It gives up when another listing or insertion has come since, when
// the table is gone, or when the index no longer lies in the level.
void QKGalleryGrid::growIn(int index, int generation) {
    if (generation != iInsertGeneration || !iTable || std::size_t(index) >= iCells.size()) return;
    // Must be cleared before the layout, as the setup callback skips the arriving slot.
    // Invalidating the slot then makes the table ask for the cell it was refused during the slide.
    iArriving = -1;
    iTable->invalidateItem(index);
    std::weak_ptr<QKGalleryGrid> self = std::static_pointer_cast<QKGalleryGrid>(shared_from_this());
    // Growing in ends at full opacity: a dimmed cell takes its dimming back.
    layOutWith(*iTable, std::make_shared<AnimatedPlacement>(AnimatedPlacement::Strategy::INSERT, index,
                                                            [self, generation] {
                                                                auto grid = self.lock();
                                                                if (!grid || generation != grid->iInsertGeneration) return;
                                                                // The opacity comes from the cells as they are now,
                                                                // so a dimming changed during the animation is the
                                                                // one that holds at its end.
                                                                for (auto& [slot, shown] : grid->iShown)
                                                                    if (shown.node && std::size_t(slot) < grid->iCells.size())
                                                                        shown.node->set_alpha(grid->iCells[std::size_t(slot)].alpha);
                                                            }));
}

void QKGalleryGrid::updateChosen(const std::function<bool(const QKGalleryCell&)>& chosen) {
    for (std::size_t i = 0; i < iCells.size(); ++i) {
        // The predicate is not asked about Back cells, which are never chosen.
        const bool now = iCells[i].kind != QKGalleryCell::Kind::Back && chosen(iCells[i]);
        // An unchanged cell is passed over, so its mark does not fade in a second time.
        if (now == iCells[i].chosen) continue;
        iCells[i].chosen = now;
        auto shown = iShown.find(int(i));
        // A cell not on show only keeps the flag; its mark is placed from it when the slot is set
        // up.
        if (shown == iShown.end()) continue;
        fadeMark(shown->second.representation->getDisplayState(STATE_SELECTION), now);
    }
}

std::optional<double> QKGalleryGrid::markAlpha(std::size_t index) const {
    auto shown = iShown.find(int(index));
    auto mark = shown == iShown.end() ? nullptr : shown->second.representation->getDisplayState(STATE_SELECTION);
    if (!mark) return std::nullopt;
    // Setup leaves the mark of an unchosen cell hidden but with alpha 1, so the visibility has to
    // be asked first and a hidden mark reported as 0.
    return mark->get_visible() ? mark->get_alpha() : 0;
}

// Brings only the chosen mark and the opacity to the screen, without rebuilding the cell. Other
// fields that the change function alters are stored but not drawn until the slot is set up again.
void QKGalleryGrid::updateCells(const std::function<void(QKGalleryCell&)>& change) {
    for (std::size_t i = 0; i < iCells.size(); ++i) {
        QKGalleryCell& cell = iCells[i];
        const bool chosen = cell.chosen;
        const double alpha = cell.alpha;
        change(cell);
        if (cell.kind == QKGalleryCell::Kind::Back) cell.chosen = false;
        if (cell.chosen == chosen && cell.alpha == alpha) continue;
        auto shown = iShown.find(int(i));
        if (shown == iShown.end()) continue;
        if (cell.chosen != chosen) fadeMark(shown->second.representation->getDisplayState(STATE_SELECTION), cell.chosen);
        if (shown->second.node) shown->second.node->set_alpha(cell.alpha);
    }
}

// Gives the middle in the table's coordinates, scrolling included, so a cell scrolled away can lie
// outside the visible part. With 4 columns, index 5 is column 1 of row 1, both counted from 0.
std::optional<aeris::Point> QKGalleryGrid::cellMiddle(std::size_t index) const {
    if (!iTable || index >= iTable->get_itemCount()) return std::nullopt;
    const int columns = std::max(1, iTable->getRowCount());
    // Half of the width left over goes to each side. Were items 100 wide with 10 between them, 4
    // columns in a table of 450 would leave 450 - 400 - 30 = 20, and the first column would start
    // at 10.
    const double origin =
        (iTable->get_width() - columns * ITEM_WIDTH - (columns - 1) * ITEM_SPACE) / 2;
    const std::size_t column = index % std::size_t(columns), row = index / std::size_t(columns);
    return aeris::Point(origin + double(column) * (ITEM_WIDTH + ITEM_SPACE) + ITEM_WIDTH / 2,
                        ITEM_OFFSET - iTable->get_scrollOffset().y + double(row) * (ITEM_HEIGHT + ITEM_SPACE) +
                            ITEM_HEIGHT / 2);
}

// Presses and releases at the same point, so the tap takes the table's own way to the select
// callback. True means that the tap was made, not that something was opened.
bool QKGalleryGrid::tapCell(std::size_t index, bool onTitle) {
    auto middle = cellMiddle(index);
    if (!middle) return false;
    // Taking off half the item's height leads back to the cell's top, from where the middle of the
    // title strip is reached.
    if (onTitle) middle->y += TITLE_TOP + TITLE_HEIGHT / 2 - ITEM_HEIGHT / 2;
    // A handler run by the tap may attach another table, so this copy keeps the present one alive
    // until both calls are done.
    auto table = iTable;
    table->startMouseTracking(*middle, nullptr);
    table->endMouseTracking(*middle, *middle, *middle, nullptr);
    return true;
}

std::vector<std::string> QKGalleryGrid::shownStates(std::size_t index) const {
    std::vector<std::string> states;
    auto shown = iShown.find(int(index));
    if (shown == iShown.end()) return states;
    for (const auto& child : shown->second.representation->get_displayObject3D()->get_children())
        if (child->get_visible()) states.push_back(child->get_id());
    return states;
}

std::shared_ptr<aeris::BitmapData> QKGalleryGrid::statePicture(std::size_t index, const std::string& state) const {
    auto shown = iShown.find(int(index));
    if (shown == iShown.end()) return nullptr;
    auto picture = shown->second.pictures.find(state);
    return picture == shown->second.pictures.end() ? nullptr : picture->second;
}

std::shared_ptr<neb::NEBSprite3D> QKGalleryGrid::stateSprite(std::size_t index, const std::string& state) const {
    auto shown = iShown.find(int(index));
    return shown == iShown.end() ? nullptr : shown->second.representation->getDisplayState(state);
}

// Adds one named layer to a cell at a place in interface units. A null picture adds nothing and
// returns null, so callers may pass on a picture that could not be made.
std::shared_ptr<neb::NEBSprite3D> QKGalleryGrid::addState(Shown& shown, const std::string& name,
                                                          const std::shared_ptr<aeris::BitmapData>& picture, double x,
                                                          double y) {
    if (!picture) return nullptr;
    const double zoom = utils::QKRuntime::zoomFactor();
    auto sprite = neb::NEBObject::create<neb::NEBSprite3D>();
    // The texture owns a copy; the picture stays for whoever asks what the cell shows.
    sprite->setTexture(neb::NEBTexture::createTextureFromBitmapData(picture->clone(), true));
    // Whole pixels keep the picture from being blurred between two: 10.5 units at zoom 1.5 are
    // 15.75, so 15.
    sprite->set_x(std::floor(x * zoom));
    sprite->set_y(std::floor(y * zoom));
    shown.representation->addDisplayState(name, sprite);
    shown.pictures[name] = picture;
    return sprite;
}

// A folder's stripe slides to and fro while transfers run inside it: the quad shows the
// clip's width of a wider strip and the texture rectangle moves along it.
void QKGalleryGrid::addFolderProgress(Shown& shown, double zoom) {
    auto strip = QKGalleryBadges::folderProgressStrip(zoom);
    // A strip narrower than the clip is shown whole, and the slide then runs from 0 to 0.
    const int clipWidth = std::min(strip->width(), int(std::ceil((ITEM_WIDTH - 20) * zoom)));
    auto sprite = addState(shown, STATE_FOLDER_PROGRESS, strip, 10, THUMB_SIDE - strip->height() / zoom - 2);
    if (!sprite || !sprite->get_texture()) return;
    const double textureWidth = sprite->get_texture()->get_textureWidth();
    sprite->set_width(clipWidth);
    // Texture coordinates are fractions of the texture, whose width can exceed the strip's. For a
    // strip of 300 in a texture of 512 with a clip of 200, the rectangle is 200/512 wide and
    // slides up to 100/512, where its right edge meets the strip's end.
    sprite->get_uvTransform().width = clipWidth / textureWidth;
    auto slide = neb::NEBBasicAnimation::animationWithPropertyAndValues("uvTransformX", 0,
                                                                        (strip->width() - clipWidth) / textureWidth);
    slide->set_timingFunc(&neb::NEBAnimationTiming::linear);
    // Grows with the zoom as the strip does in pixels: 2300 at zoom 1, 4600 at zoom 2.
    slide->set_duration(int(2300 * zoom));
    slide->set_repeatCount(neb::NEBAnimation::REPEAT_INIFINITE);
    slide->set_autoReverses(true);
    slide->set_subject(sprite);
    neb::NEBCoreAnimationManager::instance()->addAnimation(slide);
    // The slide repeats without end, so it must be on this list for cancelAnimations() to stop it
    // when the cell goes.
    shown.animations.push_back(slide);
}

// Builds all that a cell shows except its thumbnail, which the fill callback adds. The arriving
// slot is left empty until growIn() asks for it again.
void QKGalleryGrid::tableControlSetupItemAtIndex(ui::QKATableControl&, int index, int,
                                                 const neb::NEBDisplayObject3DPtr& node) {
    if (index < 0 || std::size_t(index) >= iCells.size() || index == iArriving) return;
    // A slot can be set up again without having been cleared; its former representation and
    // animations have to go first.
    dropShown(index);
    const QKGalleryCell& cell = iCells[std::size_t(index)];
    Shown shown;
    shown.representation = neb::NEBObject::create<ui::QKADisplayObjectRepresentation>();
    if (cell.kind == QKGalleryCell::Kind::Folder) {
        double w = 0, h = 0;
        auto clip = QKGalleryBadges::artwork("galleryFolderClip");
        auto picture = fitted(clip ? std::static_pointer_cast<aeris::DisplayObject>(clip) : plainFolder(),
                              THUMB_SIDE + 20, false, w, h);
        // The box is 20 larger than the thumbnail square, so a folder filling its height gets y =
        // -10 and stands out evenly above and below the square.
        addState(shown, STATE_FOLDER, picture, (ITEM_WIDTH - w) / 2, (THUMB_SIDE - h) / 2);
    }
    addSyncStates(shown, cell);
    if (cell.kind != QKGalleryCell::Kind::Back) {
        addState(shown, STATE_SELECTION, chosenFrame(), 0, 0);
        auto mark = shown.representation->getDisplayState(STATE_SELECTION);
        // The mark is made even for an unchosen cell and only hidden, so updateChosen() and
        // updateCells() find it to fade in. Here it appears at once, without a fade.
        mark->set_visible(cell.chosen);
        mark->set_alpha(1);
    }
    shown.representation->attachToDisplayObject(node);
    shown.node = node;
    // Set on the node, the opacity dims the whole cell with all its layers.
    if (node) node->set_alpha(cell.alpha);
    iShown[index] = std::move(shown);
}

// Adds the badge, title and progress layers. Cells of every kind pass through here, so this is
// also where a Back cell gets its title.
void QKGalleryGrid::addSyncStates(Shown& shown, const QKGalleryCell& cell) {
    const double zoom = utils::QKRuntime::zoomFactor();
    auto badge = cell.badge.empty() ? nullptr : QKGalleryBadges::badge(cell.badge, zoom);
    // The badge is drawn in pixels at the zoom and the layout counts in units, so 48 pixels at
    // zoom 2 take 24 units.
    const double badgeWidth = badge ? badge->width() / zoom : 0, badgeHeight = badge ? badge->height() / zoom : 0;
    if (badge) addState(shown, cell.badge, badge, 4, TITLE_TOP + (TITLE_HEIGHT - badgeHeight) / 2);
    // The short title starts 8 units after the badge's width and loses the same amount of its own,
    // so it ends at the cell's right edge. Without a badge there is nothing to make room for and
    // the full width is used.
    if (cell.shortTitle && badge)
        addState(shown, STATE_TITLE_SHORT, titlePicture(cell.title, ITEM_WIDTH - badgeWidth - 8), badgeWidth + 8, TITLE_TOP);
    else
        addState(shown, STATE_TITLE, titlePicture(cell.title), 0, TITLE_TOP);
    // A negative width means no bar. The width is already in pixels and is not multiplied by the
    // zoom, unlike the height.
    if (cell.progressWidth >= 0) {
        const int w = std::max(1, int(std::ceil(cell.progressWidth))), h = int(std::ceil(PROGRESS_HEIGHT * zoom));
        // An empty bar (nothing known yet) is a pixel of the bar's colour at its start.
        addState(shown, STATE_PROGRESS, std::make_shared<aeris::BitmapData>(w, h, false, PROGRESS_COLOR), 1,
                 THUMB_SIDE - PROGRESS_HEIGHT - 2);
    }
    if (cell.folderProgress) addFolderProgress(shown, zoom);
}

// Badges, titles and bars are pictures, so a cell whose look changed is set up anew as a whole.
// However many cells change, the table is refreshed once.
void QKGalleryGrid::updateSyncLook(const std::function<void(QKGalleryCell&)>& change) {
    bool changed = false;
    for (std::size_t i = 0; i < iCells.size(); ++i) {
        QKGalleryCell& cell = iCells[i];
        const QKGalleryCell before = cell;
        change(cell);
        // A cell not on show needs no redraw, as its setup reads the changed fields later.
        if (cell.sameSyncLook(before) || !iShown.count(int(i)) || !iTable) continue;
        iTable->invalidateItem(int(i));
        changed = true;
    }
    if (changed) iTable->refreshItems(false, false);
}

void QKGalleryGrid::tableControlFillItemAtIndex(ui::QKATableControl&, int index, int, const neb::NEBDisplayObject3DPtr&) {
    auto shown = iShown.find(index);
    if (shown == iShown.end() || std::size_t(index) >= iCells.size()) return;
    const QKGalleryCell& cell = iCells[std::size_t(index)];
    // The table may fill a slot more than once; a thumbnail in place is kept.
    if (cell.kind != QKGalleryCell::Kind::Project || shown->second.representation->getDisplayState(STATE_THUMBNAIL))
        return;
    // A thumbnail already read is placed at once, also when reading gave none. Without the
    // thumbnailFile callback nothing can be read, and the cell gets the invalid file's picture
    // unless it already holds a thumbnail.
    if (cell.thumbnailRead || !thumbnailFile) {
        placeThumbnail(index);
        return;
    }
    if (std::find(iThumbnailQueue.begin(), iThumbnailQueue.end(), index) == iThumbnailQueue.end())
        iThumbnailQueue.push_back(index);
    scheduleThumbnail();
}

// Forgets the picture of every project cell with this path. Those on show are set up and filled
// again, which queues a new read; the others ask when they next come on show.
void QKGalleryGrid::thumbnailChanged(const std::string& path) {
    bool shown = false;
    for (std::size_t i = 0; i < iCells.size(); ++i) {
        QKGalleryCell& cell = iCells[i];
        if (cell.kind != QKGalleryCell::Kind::Project || cell.path != path) continue;
        cell.thumbnail = nullptr;
        cell.thumbnailRead = false;
        if (!iShown.count(int(i)) || !iTable) continue;
        iTable->invalidateItem(int(i));
        shown = true;
    }
    if (shown) iTable->refreshItems(false, false);
}

void QKGalleryGrid::scheduleThumbnail() {
    // At most one request or one conversion is under way. Whichever ends calls this again, and
    // that carries the queue on to its end.
    if (iThumbnailScheduled || iConverter || iThumbnailQueue.empty()) return;
    iThumbnailScheduled = true;
    auto request = std::make_shared<neb::NEBStateMessage>("convertThumbnail", sharedAs<neb::NEBObject>());
    request->set_data(aeris::Value::map({{"generation", iGeneration}}));
    // Sent for later, so the reading does not run inside the table's fill callback.
    request->sendLater(0);
}

void QKGalleryGrid::cancelThumbnails() {
    iThumbnailQueue.clear();
    // A request already sent may still arrive, but its old generation makes it void. Clearing the
    // flag lets a new request go out without waiting for it.
    iThumbnailScheduled = false;
    ++iGeneration;
    // A cancelled read answers nothing; its cell asks again when it is filled again.
    if (auto converter = std::exchange(iConverter, nullptr)) {
        converter->cancel();
        converter->deleteModule();
    }
}

bool QKGalleryGrid::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() == "thumbnailConverted") return thumbnailConverted(message);
    if (message->get_selector() != "convertThumbnail") return neb::NEBMessageHandler::stateMessage(message);
    const aeris::Value data = message->get_data();
    // A void request returns before the flag is touched, since the flag may by now belong to a
    // newer request.
    if (!data.isMap() || data.get("generation").asNumber() != iGeneration) return true;
    iThumbnailScheduled = false;
    // The first still on show; cells that left meanwhile are asked again when they return.
    while (!iThumbnailQueue.empty() && !iConverter) {
        const int index = iThumbnailQueue.front();
        iThumbnailQueue.erase(iThumbnailQueue.begin());
        // The slot is already off the queue here, so the fill callback can queue it again when its
        // cell comes back on show.
        if (!iShown.count(index) || std::size_t(index) >= iCells.size()) continue;
        QKGalleryCell& cell = iCells[std::size_t(index)];
        // An empty optional means that nothing is known and the file must be read. An optional
        // holding null is an answer too: the file is known to have no readable thumbnail.
        if (auto known = knownThumbnail ? knownThumbnail(cell) : std::nullopt) {
            cell.thumbnail = *known;
            cell.thumbnailRead = true;
            placeThumbnail(index);
            break;
        }
        const std::string file = thumbnailFile ? thumbnailFile(cell) : "";
        iConverter = file.empty() ? nullptr : convert::QKConverterManager::create();
        if (!iConverter) {
            // No file or no converter counts as read without a result, so the cell shows the
            // invalid file's picture and does not queue again.
            cell.thumbnail = nullptr;
            cell.thumbnailRead = true;
            placeThumbnail(index);
            break;
        }
        auto answer = std::make_shared<neb::NEBStateMessage>("thumbnailConverted", sharedAs<neb::NEBObject>());
        // The answer carries the generation, slot and path of the question, so
        // thumbnailConverted() can tell whether they still fit.
        answer->set_data(aeris::Value::map({{"generation", iGeneration}, {"index", index}, {"path", cell.path}}));
        iConverter->convertTo(aeris::Value(std::make_shared<convert::QKStoreFile>(file)),
                              convert::QKConverterManager::CONTENTTYPE_THUMBNAIL, answer,
                              convert::QKConverterManager::PATH_FILE_TO_THUMBNAIL);
        return true;
    }
    // Reached when no conversion was started; each cell settled without one ends its message, and
    // the next cell waits for another.
    scheduleThumbnail();
    return true;
}

bool QKGalleryGrid::thumbnailConverted(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    const bool complete = state == convert::QKConverterManager::CONVERSION_COMPLETE;
    // Other states are reports from a conversion still running, so the converter must stay.
    if (!complete && state != convert::QKConverterManager::CONVERSION_ERROR) return true;
    // The read under way answered (a cancelled one never does), if for a level of before.
    if (auto converter = std::exchange(iConverter, nullptr)) converter->deleteModule();
    const aeris::Value data = message->get_data();
    if (!data.isMap() || data.get("generation").asNumber() != iGeneration) {
        scheduleThumbnail();
        return true;
    }
    // A file the converter cannot read carries no thumbnail: the invalid file's picture.
    auto picture = complete ? data.get("result").asObject<aeris::BitmapData>() : nullptr;
    const int index = static_cast<int>(data.get("index").asNumber());
    // An insertion during the read can move another cell to this slot. The path has to match as
    // well, or that cell would be given a picture of a different file.
    if (index >= 0 && std::size_t(index) < iCells.size() &&
        iCells[std::size_t(index)].path == data.get("path").stringOr()) {
        QKGalleryCell& cell = iCells[std::size_t(index)];
        cell.thumbnail = picture;
        cell.thumbnailRead = true;
        // Called with null too when the file could not be read, which lets the keeper give that
        // answer through knownThumbnail.
        if (keepThumbnail) keepThumbnail(cell, picture);
        placeThumbnail(index);
    }
    scheduleThumbnail();
    return true;
}

// Adds the thumbnail layer to a slot on show, once at most. The callers have checked the index
// against iCells, and the cell's thumbnail must be set before the call, because null selects the
// invalid file's picture.
void QKGalleryGrid::placeThumbnail(int index) {
    auto shown = iShown.find(index);
    if (shown == iShown.end() || shown->second.representation->getDisplayState(STATE_THUMBNAIL)) return;
    const QKGalleryCell& cell = iCells[std::size_t(index)];
    double w = 0, h = 0;
    std::shared_ptr<aeris::BitmapData> picture;
    if (cell.thumbnail) {
        auto bitmap = std::make_shared<aeris::Bitmap>(cell.thumbnail, aeris::PixelSnapping::AUTO, true);
        // Small thumbnails are enlarged: were the square 120, one of 40 by 30 would become 120 by
        // 90 and be centred with 15 free above and below.
        picture = fitted(bitmap, THUMB_SIDE, true, w, h);
    } else {
        auto clip = QKGalleryBadges::artwork("galleryInvalidFileClip");
        picture = fitted(clip ? std::static_pointer_cast<aeris::DisplayObject>(clip) : plainInvalid(), THUMB_SIDE - 20,
                         true, w, h);
    }
    // Under the title and the frame.
    const double zoom = utils::QKRuntime::zoomFactor();
    // Built here and not through addState(), which gives no position for the layer: the thumbnail
    // arrives after the other layers and has to go in at place 0, beneath them.
    auto sprite = neb::NEBObject::create<neb::NEBSprite3D>();
    sprite->setTexture(neb::NEBTexture::createTextureFromBitmapData(picture->clone(), true));
    sprite->set_x(std::floor((ITEM_WIDTH - w) / 2 * zoom));
    sprite->set_y(std::floor((THUMB_SIDE - h) / 2 * zoom));
    shown->second.representation->addDisplayState(STATE_THUMBNAIL, sprite, 0);
    shown->second.pictures[STATE_THUMBNAIL] = picture;
}

void QKGalleryGrid::tableControlClearItemAtIndex(ui::QKATableControl&, int index, int, const neb::NEBDisplayObject3DPtr&) {
    dropShown(index);
}

void QKGalleryGrid::tableControlSelectItemAtIndex(ui::QKATableControl&, int index, const neb::NEBDisplayObject3DPtr&,
                                                  const aeris::Point& localPoint) {
    if (index < 0 || std::size_t(index) >= iCells.size() || !onSelect) return;
    // The handler may show another level, which replaces these cells.
    auto keep = std::static_pointer_cast<QKGalleryGrid>(shared_from_this());
    // Stopped before the handler runs, so no read is left working for a level the handler may
    // replace.
    cancelThumbnails();
    // The second argument tells the handler whether the title strip or the picture above it was
    // hit.
    onSelect(std::size_t(index), localPoint.y >= TITLE_TOP);
}

void QKGalleryGrid::tableControlSwipeLeft(ui::QKATableControl&) {
    if (onSwipeBack) onSwipeBack();
}

bool QKGalleryGrid::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != kContextLost) return neb::NEBMessageHandler::controlMessage(message);
    if (!iTable) return true;
    // The textures went with the context: every cell on show draws again.
    auto& options = iTable->acquireDefaultRefreshOptions();
    // Forces cells to be set up again though nothing in them changed. Thumbnails already read are
    // still held by the cells as bitmaps, so they are placed again without a new conversion.
    options.forceRefresh = true;
    iTable->refreshItemsWithOptions(options);
    return true;
}

void QKGalleryGrid::dropShown(int index) {
    auto shown = iShown.find(index);
    if (shown == iShown.end()) return;
    // Animations go before the representation, because the manager would otherwise keep moving a
    // sprite of a cell that is gone.
    cancelAnimations(shown->second);
    shown->second.representation->dispose();
    iShown.erase(shown);
}

void QKGalleryGrid::dropAllShown() {
    for (auto& [index, shown] : iShown) {
        cancelAnimations(shown);
        shown.representation->dispose();
    }
    iShown.clear();
}

void QKGalleryGrid::cancelAnimations(Shown& shown) {
    const auto& manager = neb::NEBCoreAnimationManager::instance();
    for (const auto& animation : shown.animations) {
        animation->cancel();
        // Also ends whatever else is animating the same sprite. The list is emptied afterwards, so
        // a second call for the cell has nothing left to cancel.
        manager->cancelAllAnimationsForSubject(animation->get_subject().get());
    }
    shown.animations.clear();
}

}  // namespace gallery
