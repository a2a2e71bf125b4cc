// A GPU screen from UI XML in a real window on the private X server: a canvas view with
// fills, a text, a picture, a panel button and a 1,000-item grid whose cells take
// pictures from the loopback server. The window's picture equals cairo's drawing of the
// same sources within 2/255 at zoom 1 and 2, and again after a lost context; xdotool
// taps, drags, flings and turns the wheel over the grid.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "HttpTestServer.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/gpu/GpuStage.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "support/LoopPump.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKABasePanelButton.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAImage.h"
#include "ui/QKAScrollObject.h"
#include "ui/QKATableControl.h"
#include "ui/QKAViews.h"
#include "ui/QKLabels.h"
#include "ui/SharedScreen.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKContext3D.h"

namespace ui::test {
namespace {

// Both xdotool's search and captureWindow look the window up by this title.
constexpr const char* kGpuTitle = "lumora-gpu-views";
// The stage is made twice this size, 400 x 300, so the scene at zoom 2 fills it and the one at
// zoom 1 takes its top left quarter.
constexpr int kW = 200, kH = 150;  // interface units
// Opaque ARGB values. Sprites, the BMP and the screen comparisons take the low 24 bits, since a
// captured window has no alpha worth comparing.
constexpr std::uint32_t kCell = 0xFF2A5D8C, kPicture = 0xFFD04020;

// A solid 8 x 8 BMP of 0xRRGGBB.
std::string bmp(std::uint32_t rgb) {
    std::string b = "BM";
    // Both writers put the low byte first, as BMP requires: u32(54) gives the bytes 54, 0, 0, 0.
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](std::uint16_t v) { b += char(v & 0xFF); b += char(v >> 8); };
    // File size 54 + 192 = 246, pixels from byte 54, a 40-byte info header, 8 x 8, one plane, 24
    // bits, uncompressed, 192 bytes of pixels. A row is 8 x 3 = 24 bytes, already a multiple of
    // four, so no padding is written.
    u32(54 + 8 * 8 * 3); u32(0); u32(54); u32(40); u32(8); u32(8); u16(1); u16(24); u32(0); u32(8 * 8 * 3);
    u32(2835); u32(2835); u32(0); u32(0);
    // Pixels are stored blue, green, red: 0xD04020 becomes 20 40 D0. With one colour throughout,
    // the bottom-up row order makes no difference.
    for (int i = 0; i < 64; ++i) { b += char(rgb & 0xFF); b += char((rgb >> 8) & 0xFF); b += char((rgb >> 16) & 0xFF); }
    return b;
}

// Cells: a flat colour at set-up, a picture from the server for the first six at fill.
class PictureCells : public QKATableControlDelegate {
public:
    // The back becomes the node's first child, so the picture added at fill is child 1, where the
    // test looks for it. Sprite sizes are device pixels, hence the zoom: a 40-unit cell is 80 wide
    // at zoom 2.
    void tableControlSetupItemAtIndex(QKATableControl& t, int, int, const neb::NEBDisplayObject3DPtr& node) override {
        auto back = neb::NEBObject::create<neb::NEBSprite3D>();
        back->setColorAsUint(kCell & 0xFFFFFF);
        back->setSize(t.get_itemWidth() * zoom, t.get_itemHeight() * zoom);
        node->addChild(back);
    }
    void tableControlFillItemAtIndex(QKATableControl&, int index, int, const neb::NEBDisplayObject3DPtr& node) override {
        // The picture covers 4 to 20 in both directions of a 40-unit cell, which leaves the flat
        // colour visible around it. The test samples one point in each area.
        if (index < 6) QKAImage::addFromUrl(node, url, 4, 4, 16, 16, QKAImage::TYPE_SCALE);
    }
    void tableControlClearItemAtIndex(QKATableControl&, int, int, const neb::NEBDisplayObject3DPtr&) override {}
    void tableControlSelectItemAtIndex(QKATableControl&, int index, const neb::NEBDisplayObject3DPtr&,
                                       const aeris::Point&) override {
        // Selections pile up in order and are not cleared, so a later step can tell that a drag
        // added none.
        selected.push_back(index);
    }
    void tableControlSwipeLeft(QKATableControl&) override {}
    void tableControlSwipeRight(QKATableControl&) override {}
    std::string url;
    // Copied from the fixture by buildScene before any cell is set up.
    double zoom = 1;
    std::vector<int> selected;
};

// Runs the scene in a real window. open() makes the window, hooks up input and builds the first
// scene; dropScene() and buildScene() then replace the scene in the same window, and closeScreen()
// takes everything down.
class GpuScreenXTest : public PanelWorld {
protected:
    GpuScreenXTest() {
        app = WorkspaceApplication::start();
        QKTheme::resetPoolForTesting();
        theme = neb::NEBObject::create<QKTheme>();
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='panelButton' className='panelButton'/></resource>"));
        // The hook reads the member at the time of the call, so assigning zoom is enough to change
        // what the views get next.
        utils::QKRuntime::hooks().zoomFactor = [this] { return zoom; };
        server.serve("/cell.bmp", bmp(kPicture & 0xFFFFFF));
        cells->url = server.url("/cell.bmp");
    }
    // Runs after a failed or skipped test too, so closeScreen has to cope with a window or scene
    // that was never made.
    ~GpuScreenXTest() override { closeScreen(); }

    // The scene goes first, while its stage and window still exist; the shared context is reset
    // last, so the next test starts with a new one.
    void closeScreen() {
        dropScene();
        if (shown) shown->close();
        shown = nullptr;
        utils::QKContext3D::resetForTesting();
    }
    // Takes the canvas sprite off the stage before deleting the view. With no canvas it does
    // nothing more, so a second call does no harm.
    void dropScene() {
        grid = nullptr;
        if (canvas) {
            stage->removeChild(canvas->get_displayObject());
            canvas->deleteView();
        }
        canvas = nullptr;
    }

    // A window as large as the screen at zoom 2.
    void open() {
        // xvfb is dereferenced without a check: the test must have skipped already if the program
        // is missing.
        const auto& screen = sharedScreen(*xvfb);
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        display = screen.display();
        lumora::test::showOn(env, screen);
        stage = aeris::Stage::create(kW * 2, kH * 2);
        aeris::WindowOptions options;
        options.title = kGpuTitle;
        // Test coordinates are multiplied by the test's zoom and nothing else, so the display may
        // not add a scale of its own.
        options.softwareRenderer = true;
        options.resizable = false;
        options.highDpi = false;
        shown = aeris::Window::open(stage, options);
        ASSERT_FALSE(shown->isHeadless());
        // The shared quad of an earlier test belonged to that test's context.
        neb::NEBGeometryUtils::disposeNormalizedQuad();
        // Has to precede buildScene, which runs frames that draw through this context.
        utils::QKContext3D::get_instance()->set_stage(stage);
        // Called once per window. The listeners reach the grid through the fixture, so they also
        // serve a scene built later.
        routeInput();
        buildScene();
        if (FILE* pipe = popen(("DISPLAY=" + display + " " + *xdotool + " search --sync --name " + kGpuTitle +
                                " 2>/dev/null").c_str(), "r")) {
            char line[64] = {};
            // xdotool prints the id with a line end. Going through a number strips it; left in, it
            // would split the later shell commands in two. No output leaves windowId empty and the
            // assertion below stops open().
            if (std::fgets(line, sizeof line, pipe)) windowId = std::to_string(std::stol(line));
            pclose(pipe);
        }
        ASSERT_FALSE(windowId.empty()) << "xdotool does not see the window";
    }

    // The screen at the current zoom.
    void buildScene() {
        // Must come before addItems and refreshItems, since the cells size their backs with it.
        cells->zoom = zoom;
        canvas = std::dynamic_pointer_cast<QKACanvasView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            "<qkacanvasview width='200' height='150'>"
            "<qkafillview x='4' y='4' width='40' height='24' colorvalue='0xFF0000' coloralpha='0.5'/>"
            "<qkafillview x='20' y='16' width='40' height='24' colorvalue='0x0000FF'/>"
            "<qkatext id='title' x='46' y='2' width='48' height='44' small='true' text='Grid views on GPU'/>"
            "<qkaimageview id='picture' x='4' y='36' width='32' height='24'/>"
            "<qkabasepanelbutton id='newProject' x='4' y='100' width='44' height='44' isRound='true'/>"
            "<qkatablecontrol id='grid' x='100' y='0' width='100' height='150' itemWidth='40' itemHeight='40'"
            " itemTopOffset='5' itemLeftOffset='5' itemSpace='5'/>"
            "</qkacanvasview>")));
        ASSERT_TRUE(canvas);
        // The 2D sprites place the views on the stage (in device pixels, as the root does).
        canvas->get_displayObject()->setScaleX(zoom);
        canvas->get_displayObject()->setScaleY(zoom);
        stage->addChild(canvas->get_displayObject());
        canvas->sizeTo(kW, kH);
        grid = std::dynamic_pointer_cast<QKATableControl>(canvas->findViewByID("grid"));
        // The delegate is set before there are items, because it is what builds their contents.
        grid->set_delegate(cells);
        // Two columns fit: 5 + 40 + 5 + 40 = 90 of 100 units. So 1,000 items make 500 rows of 45
        // units, about 22,500 in height, far more than a fling covers.
        grid->addItems(1000);
        grid->refreshItems(true);
        image = neb::NEBObject::create<QKAImage>();
        // The view gets the image while it is still empty; the picture follows and must be fitted
        // to the 32 x 24 view, twice its own 16 x 12.
        std::dynamic_pointer_cast<QKAImageView>(canvas->findViewByID("picture"))->set_image(image);
        image->initFromDisplayObject(std::make_shared<aeris::Bitmap>(checker()));
        frames(3);
    }

    static std::shared_ptr<aeris::BitmapData> checker() {
        auto b = std::make_shared<aeris::BitmapData>(16, 12, true, 0);
        // Squares of 4 pixels alternate between opaque green and half-transparent yellow, so the
        // comparison catches a shifted picture as well as wrong blending. Pixel (0, 0) is yellow,
        // (4, 0) green.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) b->setPixel32(x, y, ((x / 4 + y / 4) % 2) ? 0xFF20C040u : 0x80FFFF00u);
        return b;
    }

    // The stage's pointer to the GPU view under it, in that view's coordinates.
    void routeInput() {
        auto local = [this](const std::shared_ptr<aeris::Event>& e) {
            if (!grid) return aeris::Point(-1, -1);
            auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
            // Undoes the canvas's scale and the grid's place: at zoom 1 stage point (170, 70) is
            // (70, 70) in the grid, and at zoom 2 so is (340, 140).
            return grid->get_displayObject()->globalToLocal({m->stageX, m->stageY});
        };
        // A press counts if it begins inside the grid. From then on moves and the release go to
        // the grid even when the pointer has left it.
        stage->addEventListener(aeris::MouseEvent::MOUSE_DOWN, [this, local](const std::shared_ptr<aeris::Event>& e) {
            const auto p = local(e);
            if (!grid->pointInView(p)) return;
            pressed = true;
            start = previous = p;
            grid->startMouseTracking(p, nullptr);
        });
        stage->addEventListener(aeris::MouseEvent::MOUSE_MOVE, [this, local](const std::shared_ptr<aeris::Event>& e) {
            if (!pressed) return;
            const auto p = local(e);
            grid->currentMouseTracking(start, p, previous, true, nullptr);
            // Updated after the call, so the grid is told the step from the last move to this one,
            // while start stays at the press.
            previous = p;
        });
        stage->addEventListener(aeris::MouseEvent::MOUSE_UP, [this, local](const std::shared_ptr<aeris::Event>& e) {
            if (!pressed) return;
            pressed = false;
            grid->endMouseTracking(start, local(e), previous, nullptr);
        });
        stage->addEventListener(aeris::MouseEvent::MOUSE_WHEEL, [this](const std::shared_ptr<aeris::Event>& e) {
            if (!grid) return;
            auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
            // Needs no press and does not ask where the pointer is: a turn of the wheel anywhere
            // on the stage reaches the grid.
            grid->mouseWheel({}, 0, m->delta);
        });
    }

    // One step is a sixtieth of a second on the test's loop, followed by the window's waiting
    // events.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            loop->advance(1000.0 / 60);
            shown->pumpEvents();
        }
    }
    // Waits for the command to end, then hands the input it made to the stage before returning, so
    // the caller sees its effect without another frame.
    int xdo(const std::string& arguments) {
        const int rc = std::system(("DISPLAY=" + display + " " + *xdotool + " " + arguments + " >/dev/null").c_str());
        shown->pumpEvents();
        return rc;
    }
    // Turns interface units into whole window pixels: (170, 70) is "170 70" at zoom 1 and "340
    // 140" at zoom 2.
    std::string at(double x, double y) const {
        return std::to_string(int(x * zoom)) + " " + std::to_string(int(y * zoom));
    }
    // With --sync xdotool waits for the pointer to arrive, so a button pressed next acts at the
    // new place.
    void moveTo(double x, double y) { xdo("mousemove --sync --window " + windowId + " " + at(x, y)); }

    // cairo's drawing of the fills, the text label and the picture (the left part).
    std::shared_ptr<aeris::BitmapData> reference() {
        // Covers 96 x 64 units, which leaves out the button at y 100 and the grid at x 100. It
        // starts from the grey ground the canvas shows where nothing is drawn.
        auto b = std::make_shared<aeris::BitmapData>(int(96 * zoom), int(64 * zoom), true, 0xFF323232);
        // The layer is made in device pixels and drawn unscaled, so its edges stay sharp: at zoom
        // 2 the first fill is 80 x 48 at (8, 8).
        auto fill = [&](double x, double y, double w, double h, uint32_t argb) {
            auto layer = std::make_shared<aeris::BitmapData>(int(w * zoom), int(h * zoom), true, argb);
            b->draw(std::make_shared<aeris::Bitmap>(layer), aeris::Matrix(1, 0, 0, 1, x * zoom, y * zoom));
        };
        fill(4, 4, 40, 24, 0x80FF0000);
        fill(20, 16, 40, 24, 0xFF0000FF);
        auto text = std::dynamic_pointer_cast<QKAText>(canvas->findViewByID("title"));
        b->draw(text->label()->get_displayObject(), aeris::Matrix(zoom, 0, 0, zoom, 46 * zoom, 2 * zoom), std::nullopt,
                "", std::nullopt, true);
        auto picture = std::make_shared<aeris::Bitmap>(checker());
        // The picture is drawn at two or four times its size, so the way pixels are blended
        // between squares shows; smoothing has to match the GPU's.
        picture->setSmoothing(true);
        b->draw(picture, aeris::Matrix(2 * zoom, 0, 0, 2 * zoom, 4 * zoom, 36 * zoom), std::nullopt, "", std::nullopt,
                true);
        return b;
    }

    void expectScreenIsCairo(const std::string& what) {
        auto shot = captureWindow(*shown, *xwd, display, kGpuTitle, what);
        ASSERT_TRUE(shot) << what;
        auto ref = reference();
        int bad = 0;
        // Stops after five differing pixels, enough to place an error without flooding the log.
        for (int y = 0; y < ref->height() && bad < 5; ++y)
            for (int x = 0; x < ref->width() && bad < 5; ++x) {
                const std::uint32_t g = shot->at(x, y) & 0xFFFFFF, c = ref->row(y)[x] & 0xFFFFFF;
                for (int s : {16, 8, 0})
                    if (std::abs(int((g >> s) & 0xFF) - int((c >> s) & 0xFF)) > 2) {
                        ADD_FAILURE() << what << " at " << x << "," << y << std::hex << ": 0x" << g << " against 0x" << c;
                        ++bad;
                        break;
                    }
            }
    }
    // Without a capture the answer is 0, black, which is neither the cell's nor the picture's
    // colour, so the comparison fails.
    std::uint32_t screenAt(double x, double y, const std::string& name) {
        auto shot = captureWindow(*shown, *xwd, display, kGpuTitle, name);
        return shot ? shot->at(int(x * zoom), int(y * zoom)) & 0xFFFFFF : 0;
    }

    double zoom = 1;
    std::shared_ptr<WorkspaceApplication> app;
    std::shared_ptr<QKTheme> theme;
    lumora::test::HttpTestServer server;
    std::shared_ptr<PictureCells> cells = std::make_shared<PictureCells>();
    std::shared_ptr<QKACanvasView> canvas;
    std::shared_ptr<QKATableControl> grid;
    std::shared_ptr<QKAImage> image;
    bool pressed = false;
    aeris::Point start, previous;
    // Empty when the program is not installed; the test checks all three before it opens anything.
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::string display, windowId;
    lumora::test::EnvGuard env;
    std::shared_ptr<aeris::Window> shown;
};

// The steps share one window and build on each other: the selection made by the tap is what the
// fling is later checked against, and the context loss meets a grid that has been scrolled.
TEST_F(GpuScreenXTest, AGpuScreenShowsAsCairoDrawsItAndAnswersRealInput) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    // An ASSERT inside open() returns from open() alone; this wrapper makes it end the test.
    ASSERT_NO_FATAL_FAILURE(open());
    expectScreenIsCairo("gpu-screen-zoom1");

    // The first cells' pictures come from the server once the grid fills.
    grid->refreshItems();
    // Child 0 is the flat back and child 1 the picture. The count is checked first, because the
    // picture joins when the cell is filled.
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
        return grid->items()[0]->displayObject3D->get_children().size() > 1 &&
               std::dynamic_pointer_cast<QKAImage>(grid->items()[0]->displayObject3D->getChildAt(1))->get_loaded();
    }));
    frames(2);
    // Cell 0 starts at (105, 5). Ten units in is inside the picture, and thirty units in, below,
    // is past its edge at 20 but still in the cell.
    EXPECT_EQ(screenAt(100 + 5 + 10, 5 + 10, "gpu-grid-pictures"), kPicture & 0xFFFFFF);
    EXPECT_EQ(screenAt(100 + 5 + 30, 5 + 30, "gpu-grid-cells"), kCell & 0xFFFFFF);

    // A tap selects the cell under it.
    moveTo(100 + 5 + 45 + 20, 5 + 45 + 20);  // column 1, row 1: item 3 of two columns
    xdo("click --window " + windowId + " 1");
    frames(1);
    ASSERT_EQ(cells->selected, std::vector<int>{3});

    // A fling glides on past the release, then stops in range.
    moveTo(150, 140);
    xdo("mousedown --window " + windowId + " 1");
    // Steps of 10, 20, 30, 40 and 30 units upwards. The frame before each move lets loop time pass
    // between them, so the drag has a speed to glide on with.
    for (double y : {130.0, 110.0, 80.0, 40.0, 10.0}) {
        frames(1);
        moveTo(150, y);
    }
    xdo("mouseup --window " + windowId + " 1");
    frames(1);
    const double released = grid->get_scrollOffset().y;
    EXPECT_TRUE(grid->scrollObject()->timerActive());
    // At most 600 frames, ten seconds of loop time, so a glide that never ended could not hang the
    // test.
    for (int i = 0; i < 600 && grid->scrollObject()->timerActive(); ++i) frames(1);
    EXPECT_GT(grid->get_scrollOffset().y, released) << "it glided on";
    EXPECT_TRUE(cells->selected.size() == 1) << "a drag selects nothing";

    // Pulled down past the top, it springs back to 0.
    grid->resetScroll();
    grid->refreshItems();
    moveTo(150, 20);
    xdo("mousedown --window " + windowId + " 1");
    // At offset 0 there is nothing above, so the pull from 20 to 80 goes entirely past the top.
    // The spring then has up to 120 frames to land on exactly 0.
    for (double y : {40.0, 60.0, 80.0}) {
        frames(1);
        moveTo(150, y);
    }
    xdo("mouseup --window " + windowId + " 1");
    for (int i = 0; i < 120 && grid->scrollObject()->timerActive(); ++i) frames(1);
    EXPECT_EQ(grid->get_scrollOffset().y, 0);

    // The wheel scrolls, and never above the top.
    moveTo(150, 75);
    // X reports the wheel as buttons: 5 is a turn down, 4 a turn up.
    xdo("click --window " + windowId + " 5");
    frames(1);
    EXPECT_GT(grid->get_scrollOffset().y, 0);
    // Six turns up against one down would overshoot the top if the offset were not held at 0.
    xdo("click --repeat 6 --window " + windowId + " 4");
    frames(1);
    EXPECT_EQ(grid->get_scrollOffset().y, 0);

    // A lost context: every view draws again, the screen is the same.
    gpuStages(stage)[0]->loseContext();
    frames(4);
    expectScreenIsCairo("gpu-screen-zoom1-after-loss");
    // The grid's user forces a refresh then: the cells fetch their pictures again.
    auto& force = grid->acquireDefaultRefreshOptions();
    force.forceRefresh = true;
    grid->refreshItemsWithOptions(force);
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
        auto node = grid->items()[0]->displayObject3D;
        // The node and its child are looked up again on every try, and a child that is absent or
        // not an image counts as not loaded yet.
        auto picture = node->get_children().size() > 1 ? std::dynamic_pointer_cast<QKAImage>(node->getChildAt(1)) : nullptr;
        return picture && picture->get_loaded();
    }));
    frames(2);
    EXPECT_EQ(screenAt(100 + 5 + 10, 5 + 10, "gpu-grid-after-loss"), kPicture & 0xFFFFFF);

    // The old scene goes before zoom changes, as buildScene applies the zoom once, to the cells
    // and to the canvas's scale.
    dropScene();
    zoom = 2;
    buildScene();
    expectScreenIsCairo("gpu-screen-zoom2");
}

}  // namespace
}  // namespace ui::test
