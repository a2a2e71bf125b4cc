// The gallery's GPU grid when projects arrive faster than its cells make room: the slides
// and grow-ins of one arrival overlap the next, yet every cell ends on its slot.
#include <gtest/gtest.h>

#include <cmath>

#include "aeris/core/XML.h"
#include "gallery/QKGalleryGrid.h"
#include "neb/animation/NEBAnimation.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKATableControl.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKRuntime.h"

namespace {

using gallery::QKGalleryCell;
using gallery::QKGalleryGrid;

// A zoom that puts the column origin (59 units at 600 wide) between two pixels.
constexpr double kZoom = 1.5;

class GalleryGridTest : public ui::test::PanelWorld {
protected:
    GalleryGridTest() {
        utils::QKRuntime::hooks().zoomFactor = [] { return kZoom; };
        table = std::dynamic_pointer_cast<ui::QKATableControl>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkatablecontrol/>")));
        grid->attach(table);
        table->sizeTo(600, 900);
    }
    ~GalleryGridTest() override {
        grid->attach(nullptr);
        table->deleteView();
    }
    static QKGalleryCell project(int n) {
        QKGalleryCell cell;
        cell.title = "P" + std::to_string(n);
        cell.path = "/P" + std::to_string(n) + ".kldx";
        return cell;
    }
    // A frame of the GPU stage after `ms` of the clock (timers and end messages first).
    void frame(int ms) {
        loop->advance(ms);
        neb::NEBCoreAnimationManager::instance()->update();
    }

    std::shared_ptr<QKGalleryGrid> grid = neb::NEBObject::create<QKGalleryGrid>();
    std::shared_ptr<ui::QKATableControl> table;
};

// Projects inserted at the front one after another, each before the last one's slide or
// grow-in ended, some of them moving cells to the next row; once all is still, every node
// stands on the pixel of its slot at full size and opacity.
TEST_F(GalleryGridTest, OverlappingArrivalsEndOnTheirSlots) {
    const struct {
        int start, arrivals, frameMs, framesBetween;
    } cases[] = {{5, 3, 250, 1}, {3, 4, 120, 2}, {4, 3, 16, 7}, {2, 5, 250, 2}, {1, 3, 250, 1}};
    for (const auto& c : cases) {
        std::vector<QKGalleryCell> cells;
        for (int n = 0; n < c.start; ++n) cells.push_back(project(n));
        grid->show(cells, true);
        for (int arrival = 0; arrival < c.arrivals; ++arrival) {
            cells.insert(cells.begin(), project(100 + arrival));
            grid->show(cells, false);
            for (int f = 0; f < c.framesBetween; ++f) frame(c.frameMs);
        }
        for (int f = 0; f < 40; ++f) frame(c.frameMs);
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.arrivals) + " at " + std::to_string(c.frameMs));
        ASSERT_FALSE(grid->arriving());
        ASSERT_EQ(table->get_itemCount(), cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto& node = table->items()[i]->displayObject3D;
            const auto middle = grid->cellMiddle(i);
            ASSERT_TRUE(node && middle) << i;
            EXPECT_EQ(node->get_x(), std::floor((middle->x - QKGalleryGrid::ITEM_WIDTH / 2) * kZoom)) << i;
            EXPECT_EQ(node->get_y(), std::floor((middle->y - QKGalleryGrid::ITEM_HEIGHT / 2) * kZoom)) << i;
            EXPECT_EQ(node->get_scaleX(), 1) << i;
            EXPECT_EQ(node->get_scaleY(), 1) << i;
            EXPECT_EQ(node->get_alpha(), 1) << i;
        }
    }
}

// Under the screen walk's hold the cells make room and the new one waits there, its place
// empty, however long the clock runs; let go, it grows in.
TEST_F(GalleryGridTest, AHeldArrivalWaitsInItsRoomUntilLetGo) {
    struct Release {
        ~Release() { ui::QKBaseContainerView::holdSlides(-1); }
    } release;
    std::vector<QKGalleryCell> cells{project(0), project(1), project(2)};
    grid->show(cells, true);
    ui::QKBaseContainerView::holdSlides(0.5);
    cells.insert(cells.begin(), project(100));
    grid->show(cells, false);
    for (int f = 0; f < 40; ++f) frame(100);
    ASSERT_EQ(grid->arriving(), std::optional<std::size_t>(0)) << "the new cell grew in under the hold";
    EXPECT_TRUE(ui::QKBaseContainerView::slideHeld());
    for (std::size_t i = 1; i < cells.size(); ++i) {
        const auto& node = table->items()[i]->displayObject3D;
        const auto middle = grid->cellMiddle(i);
        ASSERT_TRUE(node && middle) << i;
        EXPECT_EQ(node->get_x(), std::floor((middle->x - QKGalleryGrid::ITEM_WIDTH / 2) * kZoom)) << i << " made room";
    }
    ui::QKBaseContainerView::holdSlides(-1);
    for (int f = 0; f < 40; ++f) frame(100);
    EXPECT_FALSE(grid->arriving());
    EXPECT_FALSE(ui::QKBaseContainerView::slideHeld());
    const auto& node = table->items()[0]->displayObject3D;
    ASSERT_TRUE(node);
    EXPECT_EQ(node->get_alpha(), 1) << "the new cell grown in";
    EXPECT_EQ(node->get_scaleX(), 1);
}

}  // namespace
