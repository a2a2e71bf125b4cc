#pragma once

// The photo library's picker: a popover over the stage (the desktop counts as a tablet)
// anchored at the caller's rectangle, showing the library's photos newest first. A tap
// on a photo hands it back upright under the library's image limit; Cancel, Escape or a
// tap outside the popover hands back nothing. An empty library says so where its photos
// would be.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "extension/native/PhotoReader.h"
#include "extension/native/sheets/SheetAnswer.h"
#include "extension/native/sheets/SheetWindow.h"

namespace aeris {
class MainLoop;
}

namespace extension::native {

struct SheetRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The popover in a sheet of width x height window pixels at `scale` pixels per point:
// the anchor's size (at least 320 points a side, at most the sheet less a margin), below
// the anchor when it fits there, else above, else centred; a header with Cancel, then a
// grid of square cells.
struct PickerSheetLayout {
    SheetRect popover, header, cancel, grid;
    int columns = 4;
    double cell = 0;
    static PickerSheetLayout of(int width, int height, double scale, const std::optional<SheetRect>& anchor);
    // The photo under a point with the grid scrolled down by `firstRow` rows; -1 for none.
    int photoAt(double x, double y, int firstRow, int count) const;
    int visibleRows() const;
};

class PickerSheet final : public SheetWindow::Content, public std::enable_shared_from_this<PickerSheet> {
public:
    // On the main thread, once: the picture, or none when cancelled.
    using Finish = SheetAnswer::Finish;

    // `background`: the stage's last picture (premultiplied words, `backgroundWidth` wide),
    // shown dimmed around the popover; may be empty. None when no window can be made.
    static std::shared_ptr<PickerSheet> show(const std::string& display, std::uint32_t parent, double scale,
                                             const std::optional<SheetRect>& anchor, std::vector<std::uint32_t> background,
                                             int backgroundWidth, Finish finish);
    ~PickerSheet() override;
    void close();  // main thread
    // The popovers of the pickers up now, in their windows' pixels (the stage window's).
    static std::vector<SheetRect> shownPopovers();

    void paint(cairo_t* cr, int width, int height) override;
    void tap(int x, int y) override;
    void scroll(int steps) override;
    void escape() override;
    // Frames follow one another while thumbnails are still being read.
    int frameIntervalMs() const override { return loading_ ? 15 : -1; }

private:
    PickerSheet(double scale, std::optional<SheetRect> anchor, std::vector<std::uint32_t> background,
                int backgroundWidth, Finish finish);
    void finishWith(std::optional<PhotoPixels> picture);
    const PhotoPixels* thumbnail(std::size_t index, int side, int& budget);
    void paintEmptyWords(cairo_t* cr, const SheetRect& grid) const;

    const double scale_;
    const std::optional<SheetRect> anchor_;
    std::vector<std::uint32_t> background_;
    const int backgroundWidth_;
    SheetAnswer answer_;
    std::vector<std::string> photos_;  // ids, newest first
    std::unique_ptr<SheetWindow> window_;
    std::mutex mutex_;
    // The sheet's thread only.
    bool loading_ = true;
    int firstRow_ = 0;
    int width_ = 0, height_ = 0;
    std::map<std::size_t, std::optional<PhotoPixels>> thumbnails_;
};

}  // namespace extension::native
