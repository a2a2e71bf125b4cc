// The checker overlay: the outline from the thresholded mask (127 against 128), its place
// at zoom and scroll against OpenCV's filter2D, the drift and the fade on the virtual
// clock, the activation events, and the model's one display in the view's selection sprite.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "aeris/core/ClassState.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/NativeApplication.h"
#include "editor/app/BigDataFixture.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/tool/selection/QKCheckerDisplayHandler.h"
#include "neb/resource/NEBLocale.h"

using editor::tool::selection::QKCheckerDisplayHandler;

namespace {

constexpr int kDocW = 40;
constexpr int kDocH = 30;
constexpr int kViewW = 120;
constexpr int kViewH = 100;

class CheckerOverlayTest : public editor::app::test::BigDataTest {
protected:
    void SetUp() override {
        BigDataTest::SetUp();
        aeris::NativeApplication::resetForTesting();
        loop_->setFrameRate(20);  // a frame every 50 ms: one pixel of drift
        model = editor::app::QKModel::create();
        model->setSize(kDocW, kDocH);
        model->setupModel();
        view = std::make_shared<editor::app::QKEditorViewState>();
        view->width = kViewW;
        view->height = kViewH;
        view->selectionSprite = std::make_shared<aeris::Sprite>();
        model->setEditorView(view);
        model->onShowCoachMark = [this](const std::string& id) { coachMarks.push_back(id); };
    }
    void TearDown() override {
        if (handler) handler->release();
        aeris::NativeApplication::resetForTesting();
        BigDataTest::TearDown();
    }

    std::shared_ptr<QKCheckerDisplayHandler> makeHandler() {
        handler = neb::NEBObject::create<QKCheckerDisplayHandler>();
        handler->set_model(model);
        handler->setup();
        handler->update();
        handler->show();
        return handler;
    }

    // The mask: white of alpha `a` where `inside` holds, transparent elsewhere.
    void setMask(const std::function<bool(int, int)>& inside, std::uint32_t a = 255) {
        auto mask = model->selection()->bitmapData();
        mask->fillRect(mask->rect(), 0);
        for (int y = 0; y < kDocH; ++y)
            for (int x = 0; x < kDocW; ++x)
                if (inside(x, y)) mask->setPixel32(x, y, a << 24 | 0xFFFFFF);
        model->selection()->update();
    }
    static bool box(int x, int y) { return x >= 5 && x < 15 && y >= 6 && y < 14; }

    std::shared_ptr<aeris::BitmapData> overlay() const { return handler->getBitmapData(); }
    int outlineCount() const {
        int n = 0;
        auto o = overlay();
        for (int y = 0; y < o->height(); ++y)
            for (int x = 0; x < o->width(); ++x) n += o->getPixel32(x, y) != 0;
        return n;
    }

    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    editor::app::QKModelPtr model;
    std::shared_ptr<editor::app::QKEditorViewState> view;
    std::shared_ptr<QKCheckerDisplayHandler> handler;
    std::vector<std::string> coachMarks;
};

TEST_F(CheckerOverlayTest, HalfOpacityIsTheThreshold) {
    struct Case {
        std::uint32_t alpha;
        bool drawn;
    } cases[] = {{127, false}, {128, true}, {255, true}};
    makeHandler();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        coachMarks.clear();
        setMask(box, c.alpha);  // the document redraws its display and lets it warn
        EXPECT_EQ(handler->get_error(), !c.drawn);
        // The 10 x 8 box's border: 2 x 10 + 2 x 6 pixels.
        EXPECT_EQ(outlineCount(), c.drawn ? 32 : 0);
        EXPECT_EQ(coachMarks, c.drawn ? std::vector<std::string>{}
                                      : std::vector<std::string>{"coachMarksInvisibleSelectionError"});
    }
    // A single pixel at 128 draws that pixel; one outside the view draws nothing and is no error.
    setMask([](int x, int y) { return x == 20 && y == 20; }, 128);
    handler->update();
    EXPECT_EQ(outlineCount(), 1);
    view->scrollOffset = aeris::Point(-500, 0);
    handler->update();
    EXPECT_EQ(outlineCount(), 0);
    EXPECT_FALSE(handler->get_error());
}

TEST_F(CheckerOverlayTest, ZoomAndScrollMatchALaplacianOfTheScaledMask) {
    // A disc with a notch and a lone arm: corners, concave edges and a one-pixel-wide part.
    auto inside = [](int x, int y) {
        const bool disc = (x - 14) * (x - 14) + (y - 14) * (y - 14) <= 64 && !(x > 16 && y > 11 && y < 15);
        const bool arm = y == 25 && x >= 20 && x < 35;
        return disc || arm;
    };
    view->zoomFactor = 2;
    view->scrollOffset = aeris::Point(7.6, -4.2);
    makeHandler();
    setMask(inside);
    handler->update();

    cv::Mat doc(kDocH, kDocW, CV_8U);
    for (int y = 0; y < kDocH; ++y)
        for (int x = 0; x < kDocW; ++x) doc.at<std::uint8_t>(y, x) = inside(x, y) ? 255 : 0;
    cv::Mat scaled;
    cv::resize(doc, scaled, cv::Size(), 2, 2, cv::INTER_NEAREST);
    cv::Mat viewMask = cv::Mat::zeros(kViewH, kViewW, CV_8U);
    const int tx = 7, ty = -5;  // the layers' whole-pixel offset
    for (int y = 0; y < scaled.rows; ++y)
        for (int x = 0; x < scaled.cols; ++x)
            if (y + ty >= 0 && y + ty < kViewH && x + tx >= 0 && x + tx < kViewW)
                viewMask.at<std::uint8_t>(y + ty, x + tx) = scaled.at<std::uint8_t>(y, x);
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 4, -1, 0, -1, 0);
    cv::Mat edges;
    cv::filter2D(viewMask, edges, CV_8U, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);

    auto o = overlay();
    auto checker = QKCheckerDisplayHandler::createCheckerBitmapData(kViewW, kViewH);
    int mismatches = 0;
    for (int y = 0; y < kViewH; ++y)
        for (int x = 0; x < kViewW; ++x) {
            const std::uint32_t want = edges.at<std::uint8_t>(y, x) ? checker->getPixel32(x, y) : 0;
            mismatches += o->getPixel32(x, y) != want;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(cv::countNonZero(edges), 100);
}

TEST_F(CheckerOverlayTest, BigPreviewDrawsTheMaskAtZoomOverScale) {
    model->setBigPreviewMode(true);
    model->setBigPreviewScale(0.5);
    makeHandler();
    setMask(box);
    handler->update();
    // The 10 x 8 box shows as 20 x 16: its border holds 2 x 20 + 2 x 14 pixels.
    EXPECT_EQ(*handler->get_rect(), aeris::Rectangle(10, 12, 20, 16));
    EXPECT_EQ(outlineCount(), 68);
}

TEST_F(CheckerOverlayTest, AMovedSelectionLeavesNoStaleOutline) {
    makeHandler();
    setMask(box);
    handler->update();
    setMask([](int x, int y) { return box(x - 20, y - 10); });
    handler->update();
    EXPECT_EQ(*handler->get_rect(), aeris::Rectangle(25, 16, 10, 8));
    EXPECT_EQ(outlineCount(), 32);
}

// A size change drops the old outline, at the same size as at a new one (a turn tells the
// size more than once); the next update draws it again in the view's bitmaps.
TEST_F(CheckerOverlayTest, ASizeChangeLeavesNoOldOutline) {
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"the same size", kViewW, kViewH}, {"turned", kViewH, kViewW}, {"back", kViewW, kViewH}};
    makeHandler();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setMask(box);
        ASSERT_EQ(outlineCount(), 32);
        view->width = c.width;
        view->height = c.height;
        handler->sizeChanged();
        EXPECT_EQ(overlay()->width(), c.width);
        EXPECT_EQ(overlay()->height(), c.height);
        EXPECT_EQ(outlineCount(), 0);
        EXPECT_FALSE(handler->get_rect());
        setMask([](int x, int y) { return box(x - 20, y - 10); });
        EXPECT_EQ(*handler->get_rect(), aeris::Rectangle(25, 16, 10, 8));
        EXPECT_EQ(outlineCount(), 32);
    }
}

TEST_F(CheckerOverlayTest, TheCheckerDriftsTwentyPixelsASecond) {
    makeHandler();
    setMask(box);
    handler->update();
    auto checker = QKCheckerDisplayHandler::createCheckerBitmapData(kViewW, kViewH);
    struct Step {
        double advance;
        double offset;
    } steps[] = {{50, 1}, {100, 3}, {250, 0}, {150, 3}};
    for (const auto& s : steps) {
        loop_->advance(s.advance);
        EXPECT_DOUBLE_EQ(handler->get_offset(), s.offset);
        const int k = static_cast<int>(s.offset);
        // The top edge of the box's outline shows the checker moved by the offset.
        for (int x = 5; x < 15; ++x) EXPECT_EQ(overlay()->getPixel32(x, 6), checker->getPixel32(x + k, 6 + k)) << x;
    }
    // A finger on the canvas (here: the workspace's mouse-down state through the model's
    // services) is not emulated; a hidden overlay pauses without a jump.
    handler->hide();
    loop_->advance(200);
    handler->show();
    loop_->advance(50);
    EXPECT_DOUBLE_EQ(handler->get_offset(), 4);
}

TEST_F(CheckerOverlayTest, AnEmptiedSelectionFadesOverHalfASecondUnlessSkipped) {
    makeHandler();
    setMask(box);
    handler->update();
    setMask([](int, int) { return false; });
    ASSERT_TRUE(model->selection()->empty());
    handler->update();
    EXPECT_DOUBLE_EQ(handler->get_bitmap()->alpha(), 1);
    loop_->advance(250);
    EXPECT_NEAR(handler->get_bitmap()->alpha(), 0.5, 1e-9);
    loop_->advance(300);
    EXPECT_DOUBLE_EQ(handler->get_bitmap()->alpha(), 0);

    setMask(box);
    handler->update();
    EXPECT_DOUBLE_EQ(handler->get_bitmap()->alpha(), 1);
    handler->skipFadeOutNextTime();
    setMask([](int, int) { return false; });
    handler->update();
    EXPECT_DOUBLE_EQ(handler->get_bitmap()->alpha(), 0);
}

TEST_F(CheckerOverlayTest, LosingFocusHidesAndRegainingItRedrawsASecondLater) {
    aeris::NativeApplication::nativeApplication()->setActive(true);
    makeHandler();
    setMask(box);
    handler->update();
    auto app = aeris::NativeApplication::nativeApplication();
    app->setActive(false);
    EXPECT_FALSE(handler->get_appActive());
    EXPECT_FALSE(handler->get_bitmap()->visible());
    const double offset = handler->get_offset();
    loop_->advance(500);
    EXPECT_DOUBLE_EQ(handler->get_offset(), offset);  // no drift in the background
    app->setActive(true);
    EXPECT_TRUE(handler->get_appActive());
    loop_->advance(999);
    EXPECT_FALSE(handler->get_bitmap()->visible());
    loop_->advance(1);
    EXPECT_TRUE(handler->get_bitmap()->visible());
}

TEST_F(CheckerOverlayTest, TheModelShowsOneDisplayInTheSelectionSprite) {
    QKCheckerDisplayHandler::registerFactory();
    model->modelDidOpen();
    QKCheckerDisplayHandler::registerFactory(false);
    auto display = std::dynamic_pointer_cast<QKCheckerDisplayHandler>(model->selectionDisplay());
    ASSERT_TRUE(display);
    EXPECT_EQ(model->setupSelectionDisplay(), model->selectionDisplay());
    EXPECT_EQ(view->selectionSprite->numChildren(), 1);
    EXPECT_TRUE(display->selectionVisible());
    // A change of the selection redraws; one that does not show warns.
    setMask(box);
    EXPECT_EQ(*display->get_rect(), aeris::Rectangle(5, 6, 10, 8));
    setMask(box, 100);
    EXPECT_EQ(coachMarks, std::vector<std::string>{"coachMarksInvisibleSelectionError"});
    model->releaseModel();
    EXPECT_FALSE(model->selectionDisplay());
    EXPECT_EQ(view->selectionSprite->numChildren(), 0);
}

TEST_F(CheckerOverlayTest, AToolsOverlayJoinsTheDocumentAtItsSetUpAndLeavesAtItsRelease) {
    makeHandler();
    EXPECT_EQ(model->selectionDisplay().get(), static_cast<editor::app::QKModelSelectionDisplay*>(handler.get()));
    // Pan and zoom reach it through the document.
    setMask(box);
    view->scrollOffset = aeris::Point(3, 2);
    model->panZoomChanged();
    EXPECT_EQ(*handler->get_rect(), aeris::Rectangle(8, 8, 10, 8));
    handler->release();
    EXPECT_FALSE(model->selectionDisplay());
    EXPECT_EQ(view->selectionSprite->numChildren(), 0);
    handler.reset();
}

}  // namespace
