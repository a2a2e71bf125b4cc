#pragma once

// The project screen's grid as the running program lays it out in a window of a size: the
// stage at the window's shorter side over 480, the grid's canvas under the 50-unit bar across
// the stage, as many columns as fit with the offsets on both sides, centred with their gaps.
// Every position in window pixels, for probes of the window's pictures.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "gallery/QKGalleryBadges.h"
#include "gallery/QKGalleryGrid.h"
#include "support/Picture.h"

namespace app::test {

struct GalleryScreen {
    int width = 640, height = 480;

    double zoom() const { return std::min(width, height) / 480.0; }
    int px(double units) const { return int(std::lround(units * zoom())); }
    // A place in units as the grid puts its cells and their parts: on the pixel at or before it.
    int at(double units) const { return int(std::floor(units * zoom())); }
    // The stage's width in units.
    double unitsWide() const { return width / zoom(); }
    int columns() const {
        int columns = 1;
        while (2 * gallery::QKGalleryGrid::ITEM_OFFSET + (columns + 1) * gallery::QKGalleryGrid::ITEM_WIDTH +
                   columns * gallery::QKGalleryGrid::ITEM_SPACE <=
               unitsWide())
            ++columns;
        return columns;
    }

    struct Point {
        int x, y;
    };
    // A cell's top left.
    Point cellAt(int index) const {
        const int n = columns();
        const double origin =
            (unitsWide() - n * gallery::QKGalleryGrid::ITEM_WIDTH - (n - 1) * gallery::QKGalleryGrid::ITEM_SPACE) / 2;
        return {at(origin + index % n * (gallery::QKGalleryGrid::ITEM_WIDTH + gallery::QKGalleryGrid::ITEM_SPACE)),
                at(50 + gallery::QKGalleryGrid::ITEM_OFFSET +
                   index / n * (gallery::QKGalleryGrid::ITEM_HEIGHT + gallery::QKGalleryGrid::ITEM_SPACE))};
    }
    // The middle of a cell's thumbnail (centred across the cell, at its top).
    Point thumbMiddle(int index) const {
        const Point c = cellAt(index);
        return {c.x + px(gallery::QKGalleryGrid::ITEM_WIDTH / 2), c.y + px(gallery::QKGalleryGrid::THUMB_SIDE / 2)};
    }
    Point titleMiddle(int index) const {
        const Point c = cellAt(index);
        return {c.x + px(gallery::QKGalleryGrid::ITEM_WIDTH / 2),
                c.y + px(gallery::QKGalleryGrid::TITLE_TOP + gallery::QKGalleryGrid::TITLE_HEIGHT / 2)};
    }
    // A cell's title row right of its badge.
    std::vector<std::uint32_t> titleOf(const lumora::test::Picture& p, int index) const {
        const Point c = cellAt(index);
        std::vector<std::uint32_t> row;
        for (int y = c.y + px(gallery::QKGalleryGrid::TITLE_TOP);
             y < c.y + px(gallery::QKGalleryGrid::TITLE_TOP + gallery::QKGalleryGrid::TITLE_HEIGHT); ++y)
            for (int x = c.x + px(30); x < c.x + px(gallery::QKGalleryGrid::ITEM_WIDTH); ++x) row.push_back(p.at(x, y));
        return row;
    }

    // The badge of a state as the program draws it at the zoom.
    std::shared_ptr<aeris::BitmapData> badge(const char* state) const {
        return gallery::QKGalleryBadges::badge(state, zoom());
    }
    // Where a cell's badge stands: 4 from the cell's left, centred on the title's row.
    Point badgeAt(int index, const aeris::BitmapData& picture) const {
        const Point c = cellAt(index);
        const double height = picture.height() / zoom();
        return {c.x + at(4),
                c.y + at(gallery::QKGalleryGrid::TITLE_TOP + (gallery::QKGalleryGrid::TITLE_HEIGHT - height) / 2)};
    }
};

}  // namespace app::test
