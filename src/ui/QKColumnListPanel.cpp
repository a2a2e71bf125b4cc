/*
 * Lays out a module's items as a grid of titled pictures and turns a tap on one into a control
 * message to that module. The layout step builds the tiles, stores their clips in the item entries
 * and records the column widths; redrawing, item rectangles and hit tests then work from those. It
 * therefore has to run again after the list changes. Items fill the grid column by column, from
 * top to bottom. During a press the tile under the finger is marked, a longer move becomes a
 * scroll instead, and a lift without a drag schedules the item's action for a later turn of the
 * main loop.
 */
#include "ui/QKColumnListPanel.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/theme/QKTheme.h"

namespace ui {

// These are the clip named by kTileArtwork and the parts that tilePart looks up below subClip, so
// a renamed part has to change in both places.
AERIS_ARTWORK_USES("columnListItemClip", "subClip", "subClip.title", "subClip.select", "subClip.textBack",
                   "subClip.imageLayer");

namespace {

constexpr const char* kTileArtwork = "columnListItemClip";
// The least room kept between a grid panel and the window's sides (units).
constexpr double kWindowMargin = 10;

// Depends on the mainClip that setupView stores in the entry. Before a layout, or when the tile
// artwork did not load, the result is null, so callers test it.
std::shared_ptr<aeris::DisplayObject> tilePart(const aeris::Value& entry, const std::string& path) {
    auto clip = entry.get("mainClip").asObject<aeris::MovieClip>();
    return clip ? clip->getChildByPath("subClip." + path) : nullptr;
}

bool columnEntryDisabled(const aeris::Value& entry) { return listEntryFlag(entry, "disabled"); }

}  // namespace

std::shared_ptr<aeris::MovieClip> listArtworkClip(const std::string& id) {
    auto image = neb::NEBImageResource::loadImage(id);
    return image ? image->getMovieClip() : nullptr;
}

// Only a real boolean counts: an absent key, a number 1 or a text "true" all read as false.
bool listEntryFlag(const aeris::Value& entry, const char* key) {
    const aeris::Value& flag = entry.get(key);
    return flag.isBool() && flag.asBool();
}

// Looks for a picture in a fixed order: a map's displayObject, a display object held directly,
// then artwork loaded by imageID. A map ends the search even if it holds no picture. A picture
// held by the entry is returned itself, so adding it to a tile moves that very object.
std::shared_ptr<aeris::DisplayObject> listEntryPicture(const aeris::Value& entry) {
    const aeris::Value& object = entry.get("imageObj");
    if (object.isMap()) return object.get("displayObject").asObject<aeris::DisplayObject>();
    if (auto shown = object.asObject<aeris::DisplayObject>()) return shown;
    const aeris::Value& id = entry.get("imageID");
    return id.isString() && !id.asString().empty() ? listArtworkClip(id.asString()) : nullptr;
}

// Builds the entry shape that the list code reads. A null target is stored as a null value, and
// setupView later adds the keys clip, mainClip and image.
aeris::Value makeListEntry(const std::string& id, const std::string& title, const std::string& imageID,
                           const std::string& actionSelector, const neb::NEBObjectPtr& target,
                           const aeris::Value& refObject, bool disabled) {
    return aeris::Value::map({{"id", id},
                              {"title", title},
                              {"imageID", imageID},
                              {"imageObj", nullptr},
                              {"actionSelector", actionSelector},
                              {"target", target ? aeris::Value(target) : aeris::Value(nullptr)},
                              {"refObject", refObject},
                              {"disabled", disabled}});
}

// Adds the isHtml key to the common entry and hands the entry back, which the column list's
// addItem does not do.
aeris::Value QKBaseListPanelModule::addItem(const std::string& id, const std::string& title, const std::string& imageID,
                                            const std::string& actionSelector, const neb::NEBObjectPtr& target,
                                            const aeris::Value& refObject, bool disabled, bool isHtml) {
    aeris::Value entry = makeListEntry(id, title, imageID, actionSelector, target, refObject, disabled);
    entry.set("isHtml", isHtml);
    iItemList.push(entry);
    return entry;
}

// Null when the module's view is of another type or there is none; setup then does nothing.
std::shared_ptr<QKBaseListPanelView> QKBaseListPanelModule::get_listView() const {
    return std::dynamic_pointer_cast<QKBaseListPanelView>(get_view());
}

void QKBaseListPanelModule::setup() {
    if (auto view = get_listView()) view->setupView();
}

void QKColumnListPanelModule::addItem(const std::string& id, const std::string& title, const std::string& imageID,
                                      const std::string& actionSelector, const neb::NEBObjectPtr& target,
                                      const aeris::Value& refObject, bool disabled) {
    iItemList.push(makeListEntry(id, title, imageID, actionSelector, target, refObject, disabled));
}

// A pad takes up a grid cell and so pushes the next items along. Being disabled it cannot be
// selected, and its empty title makes setupView hide the text strip.
void QKColumnListPanelModule::addPadItem() { iItemList.push(makeListEntry("pad", "", "", "", nullptr, nullptr, true)); }

void QKColumnListPanelModule::postCreate() {
    QKBasePanelModule::postCreate();
    const std::string id = iXML.isNull() ? std::string() : iXML.attribute("listView");
    iListView = std::dynamic_pointer_cast<QKColumnListPanelView>(neb::NEBCoreUtils::getObjectForID(id));
    // Binds the other direction too, so the view can reach the item list.
    if (iListView) iListView->set_module(sharedAs<QKColumnListPanelModule>());
}

void QKColumnListPanelModule::setup() {
    if (iListView) iListView->setupView();
}

QKColumnListPanelView::QKColumnListPanelView() {
    iItemHeight = iTitleOffset + iImageHeight;
    iWantsOverEvents = true;
}

// NaN has to be caught first: std::clamp would pass it through, and converting it to int is
// undefined. Fractions are cut, so 2.7 gives 2, and setupView turns a 0 into one column.
int QKColumnListPanelView::get_columnCount() const {
    if (std::isnan(iColumnCount)) return 0;
    return static_cast<int>(std::clamp(iColumnCount, 0.0, static_cast<double>(MAX_COLUMN_COUNT)));
}

void QKColumnListPanelView::readXML() {
    NEBView::readXML();
    if (iXML.hasAttribute("columnCount")) iColumnCount = aeris::toNumber(iXML.attribute("columnCount"));
}

void QKColumnListPanelView::postCreate() {
    NEBView::postCreate();
    // The module binds itself too; an element without the attribute keeps that binding.
    if (iXML.isNull() || !iXML.hasAttribute("module")) return;
    iModule =
        std::dynamic_pointer_cast<QKColumnListPanelModule>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("module")));
}

void QKColumnListPanelView::initGraphics() {
    NEBView::initGraphics();
    // The tiles get a container of their own so that scrolling moves a single object and the mask
    // beside it stays put.
    iScrollContainer = std::make_shared<aeris::Sprite>();
    iDrawContainer->addChild(iScrollContainer);
}

void QKColumnListPanelView::deleteGraphics() {
    // The parent is checked because removing a child from a container that does not hold it is an
    // error in display lists of this kind.
    if (iScrollContainer && iScrollContainer->parent() == iDrawContainer) iDrawContainer->removeChild(iScrollContainer);
    iScrollContainer = nullptr;
    NEBView::deleteGraphics();
}

// Rounds up: 7 items in 3 columns need 3 rows. Before the first layout the result is 0, so a
// caller that divides by it must rule that case out.
int QKColumnListPanelView::rows() const {
    auto module = iModule.lock();
    const double n = module ? static_cast<double>(module->get_itemList().size()) : 0;
    // The layout on screen: the column count of the last setupView.
    const auto columns = static_cast<double>(iColWidthArray.size());
    return columns >= 1 ? static_cast<int>(std::ceil(n / columns)) : 0;
}

// Rebuilds the grid from nothing and may be called repeatedly. Tiles are made first, because the
// widest title sets the column width; that width decides how many columns fit, and only then can
// tiles be placed and the view resized.
void QKColumnListPanelView::setupView() {
    iItemHeight = iTitleOffset + iImageHeight;
    iLeftOffset = 8;
    if (!iScrollContainer) initGraphics();
    while (iScrollContainer->numChildren() > 0) iScrollContainer->removeChildAt(0);
    auto module = iModule.lock();
    // At least one column, since the row count divides by this.
    int columns = std::max(1, get_columnCount());
    const aeris::Value items = module ? module->get_itemList() : aeris::Value::array();
    const int count = static_cast<int>(items.size());
    int rowCount = static_cast<int>(std::ceil(static_cast<double>(count) / columns));
    // Starting at the picture width keeps a column from becoming narrower than its picture when
    // titles are short.
    double columnWidth = iImageWidth;
    auto theme = std::dynamic_pointer_cast<QKTheme>(neb::NEBTheme::get_instance());

    for (int i = 0; i < count; ++i) {
        // The copy still refers to the list's own map: the keys set here are read back through
        // items and get_itemList() later.
        aeris::Value entry = items[i];
        if (!entry.isMap()) continue;
        auto tile = std::make_shared<aeris::Sprite>();
        auto clip = listArtworkClip(kTileArtwork);
        // Both keys are written before the check for a null clip, so an entry from an earlier
        // layout does not keep its old artwork. Without a clip the tile is not shown, yet its cell
        // stays reserved.
        entry.set("clip", aeris::Value(tile));
        entry.set("mainClip", clip ? aeris::Value(clip) : aeris::Value(nullptr));
        if (!clip) continue;
        clip->setMouseChildren(false);
        auto title = std::dynamic_pointer_cast<aeris::TextField>(tilePart(entry, "title"));
        if (title && theme) {
            theme->setStandardBoldFont(*title, theme->get_smallFontSize(), theme->get_hiliteFontAlpha());
            title = std::dynamic_pointer_cast<aeris::TextField>(tilePart(entry, "title"));  // may be a copy now
        }
        if (auto picture = listEntryPicture(entry)) {
            entry.set("image", aeris::Value(picture));
            if (auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(picture))
                container->setMouseChildren(false);
            // The scale is set, not multiplied, so a picture used again by the next layout does
            // not shrink further.
            picture->setScaleX(0.8);
            picture->setScaleY(0.8);
            if (auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(tilePart(entry, "imageLayer")))
                layer->addChild(picture);
            // Adding 0.5 before the floor rounds to whole units: a space of 50 and a picture 33
            // wide give 8.5, placed at 9.
            picture->setX(std::floor((iImageWidth - picture->width()) / 2 + 0.5));
            picture->setY(std::floor((iImageHeight - picture->height()) / 2 + 0.5));
        }
        tile->addChild(clip);
        iScrollContainer->addChild(tile);
        // A tile without a title field stays in the grid but has no say in the column width.
        if (!title) continue;
        title->setWidth(iWidth);
        title->setText(entry.get("title").stringOr());
        // Centres the title on the picture, so a long one starts left of it: with an offset of 8,
        // a picture width of 50 and a text width of 90, x is -12.
        title->setX(iLeftOffset + (iImageWidth - title->textWidth()) / 2);
        title->setY(iItemHeight - title->textHeight() - 10);
        // The selection frame reaches 2 units beyond the picture area on each side: 8 to 58
        // becomes 6 to 60.
        if (auto select = tilePart(entry, "select")) {
            select->setX(iLeftOffset - 2);
            select->setY(iLeftOffset - 2);
            select->setWidth(iImageWidth + 4);
            select->setHeight(iImageHeight + 4);
        }
        if (auto back = tilePart(entry, "textBack")) {
            back->setX(iLeftOffset);
            back->setY(title->y());
            back->setWidth(iImageWidth + 4);
            back->setHeight(iItemHeight - title->y());
            // A pad has no title: its strip would read as a button without a name.
            back->setVisible(!title->text().empty());
        }
        // The widest title sets one width for the whole grid. In the example of 90 over 50 this
        // gives 82, hence a pitch of 98; the tile moves right by 16, and the title then spans 4 to
        // 94 of that pitch.
        columnWidth = std::max(columnWidth, title->textWidth() - iLeftOffset);
    }

    const double pitch = columnWidth + 2 * iLeftOffset;
    // No more columns than the window has room for, its frame and a margin beside it: the
    // rows grow instead (a square window is as narrow as a portrait one).
    auto container = module ? module->get_containerView() : nullptr;
    auto superview = get_superview();
    if (container) {
        // The frame is what the superview adds around this view. With a container of 320, a frame
        // of 20 and both margins, 280 remain, so a pitch of 98 allows 2 columns; 7 items then need
        // 4 rows. One column is kept even if the room is less than a pitch.
        const double frame = superview ? superview->get_width() - iWidth : 0;
        const double room = container->get_width() - frame - 2 * kWindowMargin;
        const int fitting = std::max(1, static_cast<int>(std::floor(room / pitch)));
        if (fitting < columns) {
            columns = fitting;
            rowCount = static_cast<int>(std::ceil(static_cast<double>(count) / columns));
        }
    }
    // The length of this array is the record of the column count actually used, which may be lower
    // than the configured one; rows, getRectForItem and tileAt rely on it.
    iColWidthArray.assign(static_cast<std::size_t>(columns), columnWidth);
    for (int j = 0; j < count; ++j) {
        auto tile = items[j].isMap() ? items[j].get("clip").asObject<aeris::Sprite>() : nullptr;
        if (!tile) continue;
        // With 3 rows, item 4 lands in column 1, row 1. The division cannot meet a zero, because
        // the loop runs only when there are items and then there is at least one row.
        const int column = j / rowCount, row = j % rowCount;
        tile->setX(column * pitch + (columnWidth - iImageWidth) / 2);
        tile->setY(row * iItemHeight);
    }
    // The view takes the tiles' extent itself: a press is hit-tested against its own box,
    // and a superview grown around tiles lying outside it would show tiles that never answer.
    const double width = std::floor(std::max(columns * pitch, get_minWidth()));
    iContentHeight = std::floor(iLeftOffset + rowCount * iItemHeight);
    double height = iContentHeight;
    // Taller than the window has room for: whole rows show, and a drag scrolls the rest.
    if (container) {
        const double frame = superview ? superview->get_height() - iHeight : 0;
        const double room = container->get_height() - frame - 2 * kWindowMargin;
        // Four rows of 80 plus the offset of 8 make 328; in a room of 300 the height becomes 240,
        // three whole rows. A room smaller than one row still gets one.
        if (height > room) height = std::max(iItemHeight, std::floor(room / iItemHeight) * iItemHeight);
    }
    // Offset 0 is valid for any height, so this may run before the view has its new size.
    scrollTo(0);
    if (iScrollMask) iDrawContainer->removeChild(iScrollMask), iScrollMask = nullptr;
    iScrollContainer->setMask(nullptr);
    // A mask is needed only when rows are cut off. It sits in the draw container, not among the
    // tiles, so it does not move with them.
    if (height < iContentHeight) {
        iScrollMask = std::make_shared<aeris::Sprite>();
        iScrollMask->graphics().beginFill(0xFFFFFF, 1);
        iScrollMask->graphics().drawRect(0, 0, width, height);
        iScrollMask->graphics().endFill();
        iDrawContainer->addChild(iScrollMask);
        iScrollContainer->setMask(iScrollMask);
    }
    // Both differences are taken before any resize changes iWidth or iHeight. Growing the
    // superview by the same amounts keeps its frame unchanged: 200 to 296 here takes 220 to 316
    // there.
    const double dx = width - iWidth, dy = height - iHeight;
    if (auto superview = get_superview()) superview->sizeTo(superview->get_width() + dx, superview->get_height() + dy);
    if (iWidth != width || iHeight != height) sizeTo(width, height);
    // The tiles are new, so their selection and disabled looks have to be applied again even if
    // the size stayed the same.
    refreshGraphics(REFRESH_ALL);
}

// Changes the look of tiles that exist and builds none, so before the first setupView it stops
// after the base class's part.
void QKColumnListPanelView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    auto module = iModule.lock();
    if (iColWidthArray.empty() || !module) return;
    auto theme = neb::NEBTheme::get_instance();
    const double disabledAlpha = theme ? theme->get_disabledFontAlpha() : 0.3;
    const double titleAlpha = theme ? theme->get_hiliteFontAlpha() : 0.8;
    const aeris::Value items = module->get_itemList();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const aeris::Value& entry = items[i];
        if (!entry.isMap()) continue;
        const bool disabled = columnEntryDisabled(entry);
        const bool selected = i == iSelectedIdx;
        if (auto picture = entry.get("image").asObject<aeris::DisplayObject>())
            picture->setAlpha(disabled ? disabledAlpha : 1);
        if (auto title = tilePart(entry, "title")) {
            title->setAlpha(disabled ? disabledAlpha : titleAlpha);
            title->setBlendMode(selected ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL);
        }
        if (auto select = tilePart(entry, "select")) select->setVisible(selected);
    }
}

// Gives no rectangle for an index outside the list or before a layout. The place is that in the
// unscrolled grid, and the width leaves out the gap between columns.
std::optional<aeris::Rectangle> QKColumnListPanelView::getRectForItem(int index) const {
    auto module = iModule.lock();
    const int count = module ? static_cast<int>(module->get_itemList().size()) : 0;
    if (index < 0 || index >= count || iColWidthArray.empty()) return std::nullopt;
    const int rowCount = rows();
    // With 7 items in 3 columns there are 3 rows, so index 6 is at column 2, row 0. The index
    // check above ensures at least one row and a column within the array.
    const int column = index / rowCount, row = index % rowCount;
    double x = 0;
    for (int c = 0; c < column && c < static_cast<int>(iColWidthArray.size()); ++c)
        x += iColWidthArray[static_cast<std::size_t>(c)] + 2 * iLeftOffset;
    return aeris::Rectangle(x, row * iItemHeight, iColWidthArray[static_cast<std::size_t>(column)], iItemHeight);
}

// Gives the index of the tile at a point in view coordinates, or -1 outside the view or without
// tiles. Disabled tiles are reported too; callers sort them out.
int QKColumnListPanelView::tileAt(const aeris::Point& point) const {
    auto module = iModule.lock();
    const int count = module ? static_cast<int>(module->get_itemList().size()) : 0;
    const bool inView = point.x >= 0 && point.x < iWidth && point.y >= 0 && point.y < iHeight;
    // Without tiles (an empty grid, or no layout yet) there is nothing to hit.
    if (!inView || count == 0 || iColWidthArray.empty() || !(iItemHeight > 0)) return -1;
    // The layout on screen: the column count of the last setupView.
    const int columns = static_cast<int>(iColWidthArray.size());
    // Whole-number form of rounding up, matching rows(): (7 + 3 - 1) / 3 is 3.
    const int rowCount = (count + columns - 1) / columns;
    const double rowAt = std::floor((point.y + iScrollOffset.y + iGridScroll) / iItemHeight);
    // The value is limited while still a double, because converting one outside the int range is
    // undefined; a value that is not finite counts as row 0.
    int row = std::isfinite(rowAt) ? static_cast<int>(std::clamp(rowAt, -1.0, static_cast<double>(rowCount))) : 0;
    if (row >= rowCount) row = rowCount - 1;
    // The last column is the default, so a point right of the final edge belongs to it; the view
    // can be wider than its columns when get_minWidth() is larger.
    int column = columns - 1;
    double edge = 0;
    for (int j = 0; j < columns; ++j) {
        edge += iColWidthArray[static_cast<std::size_t>(j)] + 2 * iLeftOffset;
        if (point.x < edge) {
            column = j;
            break;
        }
    }
    // Empty cells after the last item answer as that item: with 7 items in 3 rows, column 2, row 2
    // gives 8, which becomes 6.
    return std::clamp(row + column * rowCount, 0, count - 1);
}

std::vector<neb::NEBView::DrawnItem> QKColumnListPanelView::drawnItems() const {
    std::vector<DrawnItem> out;
    auto module = iModule.lock();
    if (!module) return out;
    const aeris::Value items = module->get_itemList();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        auto rect = getRectForItem(i);
        if (!rect) continue;
        rect->offset(-iScrollOffset.x, -iScrollOffset.y);
        const aeris::Value& entry = items.at(static_cast<std::size_t>(i));
        out.push_back({entry.get("title").stringOr(), *rect, !columnEntryDisabled(entry)});
    }
    return out;
}

// Differs from tileAt in that a disabled tile counts as no item.
int QKColumnListPanelView::drawnItemAt(const aeris::Point& point) const {
    const int index = tileAt(point);
    auto module = iModule.lock();
    if (index < 0 || !module) return -1;
    return columnEntryDisabled(module->get_itemList()[static_cast<std::size_t>(index)]) ? -1 : index;
}

// Returns true only when the selection changed, which lets callers skip needless redraws.
bool QKColumnListPanelView::checkMousePosition(const aeris::Point& point) {
    const int index = tileAt(point);
    if (index == -1) {
        if (iSelectedIdx == -1) return false;
        iSelectedIdx = -1;
        return true;
    }
    // The module exists at this point, since tileAt gives -1 without one.
    auto module = iModule.lock();
    if (index == iSelectedIdx) return false;
    if (columnEntryDisabled(module->get_itemList()[index])) return false;
    iSelectedIdx = index;
    return true;
}

void QKColumnListPanelView::startMouseTracking(const aeris::Point& start,
                                               const std::shared_ptr<neb::NEBEventMessage>&) {
    iDragged = false;
    iDragScrollStart = iGridScroll;
    // The press is kept in stage coordinates because the view itself may move while the finger is
    // down.
    iPressOnStage = iDisplayObject ? iDisplayObject->localToGlobal(start) : start;
    if (checkMousePosition(start)) refreshGraphics(REFRESH_ALL);
}

// Converts the stored press back with the view's present position. If the view shifts by 30 under
// a resting finger, both points shift alike in its coordinates and the distance stays 0.
double QKColumnListPanelView::travel(const aeris::Point& current) const {
    const aeris::Point press = iDisplayObject ? iDisplayObject->globalToLocal(iPressOnStage) : iPressOnStage;
    return std::hypot(current.x - press.x, current.y - press.y);
}

// Keeps the offset between 0 and the hidden part: content of 328 in a height of 240 scrolls up to
// 88. The inner max gives 0 when the content fits, as std::clamp needs an upper bound not below
// the lower one.
void QKColumnListPanelView::scrollTo(double offset) {
    iGridScroll = std::clamp(std::floor(offset), 0.0, std::max(0.0, iContentHeight - iHeight));
    if (iScrollContainer) iScrollContainer->setY(-iGridScroll);
}

void QKColumnListPanelView::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                                 const aeris::Point&, bool moved,
                                                 const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!moved) return;
    if (iDragged) {
        // Computed from the offset at the press, not added step by step, so rounding does not pile
        // up: a press at y 200 now at 150 scrolls 50 beyond the start.
        scrollTo(iDragScrollStart + start.y - current.y);
        return;
    }
    // The move that crosses the limit only marks the drag and drops the selection; scrolling
    // starts with the next one.
    if (travel(current) > DRAG_DISTANCE) {
        // A drag, not a tap: whatever tile it ends on is not chosen.
        iDragged = true;
        if (iSelectedIdx == -1) return;
        iSelectedIdx = -1;
        refreshGraphics(REFRESH_ALL);
        return;
    }
    if (checkMousePosition(current)) refreshGraphics(REFRESH_ALL);
}

void QKColumnListPanelView::endMouseTracking(const aeris::Point& start, const aeris::Point& end,
                                             const aeris::Point& previous,
                                             const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Short of a drag, the lift is the finger's last move, with or without a move before
    // it: the tiles may have been laid out anew or moved since.
    if (!iDragged) currentMouseTracking(start, end, previous, true, msg);
    auto module = iModule.lock();
    // iDragged is tested again because the call above may just have set it. The index is compared
    // with the current list, which may have become shorter since the tile was chosen.
    if (iDragged || !module || iSelectedIdx < 0 || iSelectedIdx >= static_cast<int>(module->get_itemList().size())) return;
    const aeris::Value entry = module->get_itemList()[iSelectedIdx];
    if (columnEntryDisabled(entry)) return;
    const aeris::Value& action = entry.get("actionSelector");
    // An entry without its own selector reports through the general click selector, and the module
    // can find the item by the view's selection.
    const std::string selector =
        action.isString() && !action.asString().empty() ? action.asString() : MODULE_CLICKED_SELECTOR;
    // A tap taken while the last one's action waits is the same tap again (a double tap).
    auto& loop = *aeris::MainLoop::instance();
    // An id of 0 means that no action is waiting.
    if (iPendingAction && loop.isScheduled(iPendingAction)) return;
    // The action may build a panel or read a file, long on a loaded machine: the frame that
    // shows the tile taken is drawn first, after this event, and the action on a turn after it.
    loop.requestRender();
    // Weak references let the panel go away while the action waits; the callback then does nothing
    // instead of keeping view and module alive.
    std::weak_ptr<QKColumnListPanelView> weakSelf = sharedAs<QKColumnListPanelView>();
    std::weak_ptr<QKColumnListPanelModule> weakModule = module;
    iPendingAction = loop.callLater([weakSelf, weakModule, selector] {
        auto self = weakSelf.lock();
        auto module = weakModule.lock();
        if (!self || !module) return;
        // Reset before sending, so nothing the action sets off meets the id of a call that has
        // already run.
        self->iPendingAction = 0;
        neb::NEBControlMessage::send(module, selector, self, "controlStateNone");
    });
}

}  // namespace ui
