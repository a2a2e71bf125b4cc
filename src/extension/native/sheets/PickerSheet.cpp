/*
 * Draws and drives a photo-choosing popover with Cairo over a dimmed picture of the stage. One
 * layout function turns window size, scale and anchor into rectangles, and painting, taps,
 * scrolling and the popover report recompute it, so what is drawn and what is hit agree. The photo
 * ids are listed once in the constructor; paint then reads thumbnails a few per frame into a map.
 * A tap, Escape and close() all compete for answer_.claim(), so one of them ends the sheet. mutex_
 * guards the window pointer, while the scroll position and thumbnails belong to the sheet's
 * thread.
 */
#include "extension/native/sheets/PickerSheet.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/MainLoop.h"
#include "extension/native/PictureFolder.h"

namespace extension::native {

namespace {

// The pickers shown, for the screen walk's report.
struct ShownSheets {
    // Guards the list. It is taken before a sheet's own mutex_ in shownPopovers(), and show() lets
    // go of the sheet's mutex before taking it, so the two locks are not nested the other way
    // round.
    std::mutex mutex;
    std::vector<std::weak_ptr<PickerSheet>> sheets;
};
ShownSheets& shownSheets() {
    static ShownSheets s;
    return s;
}

// These lengths are in points and the layout multiplies them by the scale: at scale 2 the 44-point
// header is 88 pixels tall.
constexpr double kMinimumSide = 320;
constexpr double kMargin = 8;
constexpr double kHeader = 44;
constexpr double kGap = 2;
constexpr int kPickerImageLimit = 4096;
// Thumbnails read per frame, so the first rows show while the rest arrive.
constexpr int kThumbnailsPerFrame = 6;

// The ids of the one group the callback takes before it returns false, or an empty list when no
// library group is found.
std::vector<std::string> libraryPhotos() {
    const PictureFolder folder(PictureFolder::picturesRoot());
    std::vector<std::string> ids;
    folder.listGroups(kPhotoGroupLibrary, [&](const PhotoGroup& group) {
        ids = folder.listPhotos(group);
        return false;
    });
    return ids;
}

}  // namespace

// Traced for a 1000 x 800 window at scale 1 with an anchor 200 x 50 at (100, 100): the popover is
// 320 x 320, centred under the anchor at x 40, y 158. The grid is 316 wide and 274 high, which
// gives 3 columns with cells of about 105.3 pixels.
PickerSheetLayout PickerSheetLayout::of(int width, int height, double scale, const std::optional<SheetRect>& anchor) {
    PickerSheetLayout l;
    const double s = scale > 0 ? scale : 1, margin = kMargin * s;
    const double maxW = std::max(1.0, width - 2 * margin), maxH = std::max(1.0, height - 2 * margin);
    const double wantW = anchor ? anchor->width : 0, wantH = anchor ? anchor->height : 0;
    // The window's limit is applied last, so on a small window it wins over the 320-point minimum.
    const double w = std::min(maxW, std::max(kMinimumSide * s, wantW));
    const double h = std::min(maxH, std::max(kMinimumSide * s, wantH));
    double x = (width - w) / 2, y = (height - h) / 2;
    if (anchor) {
        // The upper bound is raised to the margin because std::clamp needs its low bound not above
        // its high one, which a window narrower than its margins would break.
        x = std::clamp(anchor->x + anchor->width / 2 - w / 2, margin, std::max(margin, width - margin - w));
        const double below = anchor->y + anchor->height + margin, above = anchor->y - margin - h;
        if (below + h <= height - margin) y = below;
        else if (above >= margin) y = above;
    }
    l.popover = {x, y, w, h};
    l.header = {x, y, w, kHeader * s};
    l.cancel = {x + w - kHeader * s, y, kHeader * s, kHeader * s};
    l.grid = {x + kGap * s, y + kHeader * s, w - 2 * kGap * s, std::max(0.0, h - kHeader * s - kGap * s)};
    // About one column for every 96 points, but at least two; the cell then stretches so the
    // columns fill the grid exactly.
    l.columns = std::max(2, int(l.grid.width / (96 * s)));
    l.cell = l.grid.width / l.columns;
    return l;
}

// Rounded up so that a row cut by the grid's bottom edge is painted too: 274 / 105.3 gives 3.
int PickerSheetLayout::visibleRows() const { return cell > 0 ? int(std::ceil(grid.height / cell)) : 0; }

// With 3 columns, cells of 100 and firstRow 2, a point 150 right and 30 below the grid's corner is
// column 1, row 2, index 7. The column is capped because rounding at the right edge could
// otherwise give one too many.
int PickerSheetLayout::photoAt(double px, double py, int firstRow, int count) const {
    if (!grid.contains(px, py) || cell <= 0) return -1;
    const int column = std::min(columns - 1, int((px - grid.x) / cell));
    const int row = int((py - grid.y) / cell) + firstRow;
    const long index = long(row) * columns + column;
    return index < count ? int(index) : -1;
}

PickerSheet::PickerSheet(double scale, std::optional<SheetRect> anchor, std::vector<std::uint32_t> background,
                         int backgroundWidth, Finish finish)
    : scale_(scale > 0 ? scale : 1), anchor_(std::move(anchor)), background_(std::move(background)),
      backgroundWidth_(backgroundWidth), answer_(std::move(finish)),
      photos_(libraryPhotos()) {}

// close() takes the window down while all members still exist. Left to member destruction, window_
// would go after mutex_ and thumbnails_, which are declared later and which the sheet's thread
// uses.
PickerSheet::~PickerSheet() { close(); }

std::shared_ptr<PickerSheet> PickerSheet::show(const std::string& display, std::uint32_t parent, double scale,
                                               const std::optional<SheetRect>& anchor,
                                               std::vector<std::uint32_t> background, int backgroundWidth,
                                               Finish finish) {
    std::shared_ptr<PickerSheet> sheet(
        new PickerSheet(scale, anchor, std::move(background), backgroundWidth, std::move(finish)));
    auto window = SheetWindow::open(display, parent, *sheet);
    // The sheet dies here and its destructor claims the answer, so finish is not called when
    // show() returns null.
    if (!window) return nullptr;
    {
        std::lock_guard lock(sheet->mutex_);
        sheet->window_ = std::move(window);
    }
    std::lock_guard lock(shownSheets().mutex);
    shownSheets().sheets.push_back(sheet);
    return sheet;
}

std::vector<SheetRect> PickerSheet::shownPopovers() {
    std::lock_guard lock(shownSheets().mutex);
    auto& sheets = shownSheets().sheets;
    sheets.erase(std::remove_if(sheets.begin(), sheets.end(), [](const auto& s) { return s.expired(); }), sheets.end());
    std::vector<SheetRect> out;
    for (const auto& weak : sheets) {
        auto sheet = weak.lock();
        // An answered picker is on its way out even while its window still stands, so it is not
        // reported.
        if (!sheet || sheet->answer_.claimed()) continue;
        std::lock_guard windowLock(sheet->mutex_);
        if (sheet->window_)
            out.push_back(
                PickerSheetLayout::of(sheet->window_->width(), sheet->window_->height(), sheet->scale_, sheet->anchor_)
                    .popover);
    }
    return out;
}

// The window is moved out under the lock and destroyed after it is released, because scroll() on
// the sheet's thread takes the same mutex. A second call finds no window and does nothing.
void PickerSheet::close() {
    answer_.claim();  // no answer after this
    std::unique_ptr<SheetWindow> window;
    {
        std::lock_guard lock(mutex_);
        window = std::move(window_);
    }
}

void PickerSheet::finishWith(std::optional<PhotoPixels> picture) {
    if (!answer_.claim()) return;
    answer_.send(weak_from_this(), [this] { close(); }, std::move(picture));
}

void PickerSheet::tap(int x, int y) {
    if (answer_.claimed()) return;
    const auto layout = PickerSheetLayout::of(width_, height_, scale_, anchor_);
    // The cancel square lies inside the popover, so it needs its own test beside the one for taps
    // outside.
    if (!layout.popover.contains(x, y) || layout.cancel.contains(x, y)) return finishWith(std::nullopt);
    const int index = layout.photoAt(x, y, firstRow_, int(photos_.size()));
    // The header, the gaps around the grid and cells past the last photo do nothing.
    if (index < 0) return;
    const PictureFolder folder(PictureFolder::picturesRoot());
    const auto file = folder.fileForId(photos_[std::size_t(index)]);
    if (!file) return;
    PhotoFailure failure;
    // A photo that cannot be read leaves the picker up for another choice.
    if (auto read = readPhoto(*file, kPickerImageLimit, failure)) finishWith(std::move(read->pixels));
}

void PickerSheet::escape() { finishWith(std::nullopt); }

void PickerSheet::scroll(int steps) {
    const auto layout = PickerSheetLayout::of(width_, height_, scale_, anchor_);
    // Rows are rounded up, while the rows that fit are rounded down so the last row can come fully
    // into view. Ten photos in 3 columns make 4 rows; a grid showing 2 whole rows then scrolls to
    // row 2 at most.
    const int rows = int((photos_.size() + std::size_t(layout.columns) - 1) / std::size_t(layout.columns));
    const int last = std::max(0, rows - std::max(1, int(layout.grid.height / std::max(1.0, layout.cell))));
    firstRow_ = std::clamp(firstRow_ + steps, 0, last);
    std::lock_guard lock(mutex_);
    if (window_) window_->redraw();
}

// Null means either not read yet, because this frame's budget is spent, or unreadable; the caller
// tells them apart by looking in the map. Entries are keyed by index alone, so the side counts
// only at the first read.
const PhotoPixels* PickerSheet::thumbnail(std::size_t index, int side, int& budget) {
    auto found = thumbnails_.find(index);
    if (found == thumbnails_.end()) {
        if (budget <= 0) return nullptr;
        --budget;
        std::optional<PhotoPixels> pixels;
        const PictureFolder folder(PictureFolder::picturesRoot());
        if (const auto file = folder.fileForId(photos_[index])) {
            PhotoFailure failure;
            if (auto read = readThumbnail(*file, photos_[index], side, failure)) pixels = std::move(read->pixels);
        }
        // A failed read is stored as an empty entry too, or it would be tried again on every frame
        // and use up the budget.
        found = thumbnails_.emplace(index, std::move(pixels)).first;
    }
    return found->second ? &*found->second : nullptr;
}

void PickerSheet::paintEmptyWords(cairo_t* cr, const SheetRect& grid) const {
    const double s = scale_;
    const std::string lines[] = {"No photos",
                                 "Pictures put in this folder show here:", PictureFolder::picturesRoot().string()};
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.32);
    double y = grid.y + grid.height / 2 - 24 * s;
    for (const auto& line : lines) {
        // The longer line shrinks to the frame's width rather than being cut.
        double size = (&line == &lines[0] ? 20 : 14) * s;
        cairo_set_font_size(cr, size);
        cairo_text_extents_t e;
        cairo_text_extents(cr, line.c_str(), &e);
        const double room = grid.width - 64 * s;
        if (e.x_advance > room && e.x_advance > 0) {
            size *= room / e.x_advance;
            cairo_set_font_size(cr, size);
            cairo_text_extents(cr, line.c_str(), &e);
        }
        cairo_move_to(cr, grid.x + (grid.width - e.x_advance) / 2, y);
        cairo_show_text(cr, line.c_str());
        y += (&line == &lines[0] ? 32 : 22) * s;
    }
}

void PickerSheet::paint(cairo_t* cr, int width, int height) {
    // Kept for tap() and scroll(), which must lay out the same size that was last painted.
    width_ = width;
    height_ = height;
    const auto l = PickerSheetLayout::of(width, height, scale_, anchor_);
    const double s = scale_;
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_paint(cr);
    // The height follows from the word count, so 12 words at width 4 make 3 rows and an incomplete
    // last row is left out.
    const int bh = backgroundWidth_ > 0 ? int(background_.size() / std::size_t(backgroundWidth_)) : 0;
    if (bh > 0) {
        // Cairo borrows these words without copying them, so the surface is destroyed here while
        // background_ still holds them.
        cairo_surface_t* under = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(background_.data()), CAIRO_FORMAT_ARGB32, backgroundWidth_, bh,
            backgroundWidth_ * 4);
        cairo_set_source_surface(cr, under, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(under);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_paint(cr);

    cairo_rectangle(cr, l.popover.x, l.popover.y, l.popover.width, l.popover.height);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_fill(cr);
    cairo_rectangle(cr, l.header.x, l.header.y, l.header.width, l.header.height);
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.9);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.0, 0.42, 0.8);
    drawCloseMark(cr, l.cancel.x + l.cancel.width / 2, l.cancel.y + l.cancel.height / 2, 26 * s);
    cairo_save(cr);
    cairo_rectangle(cr, l.grid.x, l.grid.y, l.grid.width, l.grid.height);
    cairo_clip(cr);
    if (photos_.empty()) {
        // An empty library: a frame where the photos would be, saying so and where they come from.
        cairo_set_source_rgb(cr, 0.75, 0.75, 0.78);
        cairo_set_line_width(cr, 2 * s);
        cairo_rectangle(cr, l.grid.x + 16 * s, l.grid.y + 16 * s, l.grid.width - 32 * s, l.grid.height - 32 * s);
        cairo_stroke(cr);
        paintEmptyWords(cr, l.grid);
    }
    // Shared by all the cells of this frame, which bounds the time one paint spends reading files.
    int budget = kThumbnailsPerFrame;
    bool missing = false;
    const int side = std::max(1, int(l.cell - 2 * kGap * s));
    for (int row = 0; row < l.visibleRows(); ++row)
        for (int column = 0; column < l.columns; ++column) {
            const std::size_t index = std::size_t(row + firstRow_) * std::size_t(l.columns) + std::size_t(column);
            if (index >= photos_.size()) break;
            const double cx = l.grid.x + column * l.cell + kGap * s, cy = l.grid.y + row * l.cell + kGap * s;
            // The grey square is drawn first and remains for a photo that is pending or
            // unreadable.
            cairo_rectangle(cr, cx, cy, side, side);
            cairo_set_source_rgb(cr, 0.8, 0.8, 0.82);
            cairo_fill(cr);
            const PhotoPixels* pixels = thumbnail(index, std::min(side, kThumbnailCacheSide), budget);
            // Only a photo not yet tried counts as missing; an unreadable one has its entry, so it
            // does not keep the frames coming.
            if (!thumbnails_.count(index)) missing = true;
            if (!pixels || !pixels->width || !pixels->height) continue;
            // Filled: the square shows the middle of the photo.
            const double k = std::max(double(side) / pixels->width, double(side) / pixels->height);
            cairo_save(cr);
            cairo_rectangle(cr, cx, cy, side, side);
            cairo_clip(cr);
            // A 300 x 200 photo in a square of 100 is scaled by 0.5 to 150 x 100 and shifted 25 to
            // the left, so the clip trims both sides equally.
            cairo_translate(cr, cx + (side - pixels->width * k) / 2, cy + (side - pixels->height * k) / 2);
            cairo_scale(cr, k, k);
            cairo_surface_t* image = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels->words.data())),
                CAIRO_FORMAT_ARGB32, int(pixels->width), int(pixels->height), int(pixels->width) * 4);
            cairo_set_source_surface(cr, image, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_surface_destroy(image);
            cairo_restore(cr);
        }
    cairo_restore(cr);
    // frameIntervalMs() reads this: 15 while thumbnails are missing, then -1.
    loading_ = missing;
}

}  // namespace extension::native
