#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/DropShadowFilter.h"
#include "aeris/display/Renderer.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"

using namespace aeris;
using aeris::test::hex;
using aeris::test::near;
using aeris::test::stagePixel;

namespace {

ShapePtr rect(double x, double y, double w, double h, uint32_t color, double alpha = 1) {
    auto s = std::make_shared<Shape>();
    s->graphics().beginFill(color, alpha);
    s->graphics().drawRect(x, y, w, h);
    s->graphics().endFill();
    return s;
}

// A filled rectangle that notes how much of itself each drawing covered (the clip).
class CountedRect : public Shape {
public:
    static std::shared_ptr<CountedRect> create(double w, double h, uint32_t color) {
        auto r = std::make_shared<CountedRect>();
        r->graphics().beginFill(color);
        r->graphics().drawRect(0, 0, w, h);
        r->graphics().endFill();
        return r;
    }
    void renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const override {
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        drawnArea = (x1 - x0) * (y1 - y0);
        ++draws;
        Shape::renderContent(cr, m, ct, coverage);
    }
    mutable double drawnArea = 0;
    mutable int draws = 0;
};

StagePtr whiteStage(int w = 40, int h = 40) {
    auto s = Stage::create(w, h);
    s->setColor(0xFFFFFF);
    return s;
}

// The pixels where two stages of one size differ, the first of them told.
int differing(Stage& stage, Stage& fresh) {
    int wrong = 0;
    for (int y = 0; y < stage.stageHeight(); ++y)
        for (int x = 0; x < stage.stageWidth(); ++x)
            if (stagePixel(stage, x, y) != stagePixel(fresh, x, y) && wrong++ == 0)
                ADD_FAILURE() << "at " << x << "," << y << ": " << hex(stagePixel(stage, x, y)) << " for "
                              << hex(stagePixel(fresh, x, y));
    return wrong;
}

}  // namespace

TEST(Render, NestedTransformsAndAlpha) {
    auto stage = whiteStage();
    auto outer = std::make_shared<Sprite>();
    outer->setX(10);
    outer->setY(10);
    outer->setScaleX(2);
    outer->setScaleY(2);
    auto inner = rect(0, 0, 5, 5, 0x0000FF);
    inner->setX(5);
    outer->addChild(inner);
    stage->addChild(outer);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 20, 10)), "FF0000FF");
    EXPECT_EQ(hex(stagePixel(*stage, 29, 19)), "FF0000FF");
    EXPECT_EQ(hex(stagePixel(*stage, 30, 19)), "FFFFFFFF");
    EXPECT_EQ(hex(stagePixel(*stage, 19, 10)), "FFFFFFFF");

    // Alpha multiplies down the tree: ½ · ½ of black over white.
    outer->setAlpha(0.5);
    inner->setAlpha(0.5);
    inner->setBlendMode("normal");
    stage->renderFrame();
    EXPECT_TRUE(near(stagePixel(*stage, 22, 12), 0xFFBFBFFF, 1)) << hex(stagePixel(*stage, 22, 12));
}

TEST(Render, LayerMakesAlphaApplyToTheGroup) {
    // Two overlapping opaque squares under a half-transparent parent: without a layer the
    // lower one shows through the upper one; with one, the group fades as a whole.
    for (bool layer : {false, true}) {
        auto stage = whiteStage();
        auto parent = std::make_shared<Sprite>();
        parent->addChild(rect(0, 0, 20, 20, 0xFF0000));
        parent->addChild(rect(10, 0, 20, 20, 0x0000FF));
        parent->setAlpha(0.5);
        if (layer) parent->setBlendMode("layer");
        stage->addChild(parent);
        stage->renderFrame();
        uint32_t overlap = stagePixel(*stage, 15, 5);
        if (layer) {
            EXPECT_TRUE(near(overlap, 0xFF7F7FFF, 1)) << hex(overlap);
        } else {
            EXPECT_TRUE(near(overlap, 0xFF7F3FBF, 1)) << hex(overlap);
        }
    }
}

// The pixels of a large group surface are kept for the next one of its size: a group
// begins transparent even where the last one was painted.
TEST(Render, AGroupBeginsClearWhereTheLastOneWasPainted) {
    auto stage = whiteStage(320, 320);
    auto parent = std::make_shared<Sprite>();
    auto faint = rect(0, 0, 300, 300, 0x00FF00, 0.01);  // the group's size, frame to frame
    auto red = rect(0, 0, 300, 300, 0xFF0000);
    parent->addChild(faint);
    parent->addChild(red);
    parent->setAlpha(0.5);
    parent->setBlendMode("layer");
    stage->addChild(parent);
    stage->renderFrame();
    EXPECT_TRUE(near(stagePixel(*stage, 150, 150), 0xFFFF7F7F, 2)) << hex(stagePixel(*stage, 150, 150));
    // The same size, then smaller (in the pixels of the last), then a little larger.
    const int sizes[] = {300, 300, 300, 220, 220, 305, 305};
    for (int frame = 0; frame < int(std::size(sizes)); ++frame) {
        const int side = sizes[frame];
        for (const auto& [shape, colour, alpha] :
             {std::tuple{faint, 0x00FF00u, 0.01}, std::tuple{red, 0xFF0000u, 1.0}}) {
            shape->graphics().clear();
            shape->graphics().beginFill(colour, alpha);
            shape->graphics().drawRect(0, 0, side, side);
        }
        red->setVisible(frame % 2 == 1);
        stage->renderFrame();
        const uint32_t shown = stagePixel(*stage, 100, 100);
        if (frame % 2 == 1) {
            EXPECT_TRUE(near(shown, 0xFFFF7F7F, 2)) << "frame " << frame << ": " << hex(shown);
        } else {
            EXPECT_TRUE(near(shown, 0xFFFEFFFE, 2)) << "frame " << frame << ": " << hex(shown);
        }
    }
}

TEST(Render, BlendModesOfDisplayObjects) {
    struct Case {
        const char* mode;
        uint32_t below, above, expected;
    } cases[] = {
        {"multiply", 0x404040, 0x808080, 0xFF202020},   {"screen", 0x404040, 0x808080, 0xFFA0A0A0},
        {"difference", 0x302010, 0x102030, 0xFF200020}, {"add", 0x646464, 0xC8C8C8, 0xFFFFFFFF},
        {"subtract", 0x808080, 0x404040, 0xFF404040},   {"invert", 0x4080C0, 0x000000, 0xFFBF7F3F},
        {"lighten", 0x404040, 0x808080, 0xFF808080},    {"darken", 0x404040, 0x808080, 0xFF404040},
        {"overlay", 0x404040, 0x808080, 0xFF404040},    {"hardlight", 0x404040, 0x606060, 0xFF303030},
    };
    for (const Case& c : cases) {
        auto stage = whiteStage();
        stage->addChild(rect(0, 0, 30, 30, c.below));
        auto top = rect(10, 10, 10, 10, c.above);
        top->setBlendMode(c.mode);
        stage->addChild(top);
        stage->renderFrame();
        EXPECT_EQ(hex(stagePixel(*stage, 15, 15)), hex(c.expected)) << c.mode;
        EXPECT_EQ(hex(stagePixel(*stage, 5, 5)), hex(0xFF000000 | c.below)) << c.mode;
    }
}

TEST(Render, EraseAndAlphaActInsideALayer) {
    auto stage = whiteStage();
    auto group = std::make_shared<Sprite>();
    group->addChild(rect(0, 0, 30, 10, 0xFF0000));
    auto eraser = rect(0, 0, 10, 10, 0x000000);
    eraser->setBlendMode("erase");
    group->addChild(eraser);
    group->setBlendMode("layer");
    stage->addChild(group);

    auto soft = std::make_shared<Sprite>();
    soft->setY(20);
    soft->addChild(rect(0, 0, 30, 10, 0x0000FF));
    auto keep = rect(0, 0, 10, 10, 0x000000, 0.5);  // keeps half, only where it is
    keep->setBlendMode("alpha");
    soft->addChild(keep);
    soft->setBlendMode("layer");
    stage->addChild(soft);

    // At the stage root erase has nothing to erase and draws nothing.
    auto loose = rect(30, 0, 10, 10, 0x000000);
    loose->setBlendMode("erase");
    stage->addChild(loose);

    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 5, 5)), "FFFFFFFF");  // erased: the stage shows
    EXPECT_EQ(hex(stagePixel(*stage, 15, 5)), "FFFF0000");
    EXPECT_TRUE(near(stagePixel(*stage, 5, 25), 0xFF7F7FFF, 1)) << hex(stagePixel(*stage, 5, 25));
    EXPECT_EQ(hex(stagePixel(*stage, 15, 25)), "FFFFFFFF");  // outside the alpha shape
    EXPECT_EQ(hex(stagePixel(*stage, 35, 5)), "FFFFFFFF");
}

TEST(Render, MaskUsesShapeNotColour) {
    auto stage = whiteStage();
    auto content = rect(0, 0, 30, 30, 0xFF0000);
    auto mask = rect(10, 10, 10, 10, 0x00FF00, 0.01);  // nearly invisible, still masks fully
    stage->addChild(content);
    stage->addChild(mask);
    content->setMask(mask);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 15, 15)), "FFFF0000");
    EXPECT_EQ(hex(stagePixel(*stage, 5, 5)), "FFFFFFFF");
    EXPECT_EQ(hex(stagePixel(*stage, 25, 15)), "FFFFFFFF");

    // Moving the mask moves the visible part.
    mask->setX(10);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 15, 15)), "FFFFFFFF");
    EXPECT_EQ(hex(stagePixel(*stage, 25, 15)), "FFFF0000");

    // With cacheAsBitmap on both, the mask's alpha counts.
    content->setCacheAsBitmap(true);
    mask->setCacheAsBitmap(true);
    stage->renderFrame();
    EXPECT_TRUE(near(stagePixel(*stage, 25, 15), 0xFFFFFCFC, 1)) << hex(stagePixel(*stage, 25, 15));
}

TEST(Render, ARectangleMaskOnWholePixelsMasksAsItsDrawingWould) {
    // Each mask against the same rectangle held in a sprite, which is drawn as any mask is.
    struct Case {
        const char* name;
        Rectangle r;
        Matrix m;             // the mask's own
        double contentX = 0;  // where the masked content lies
    };
    const Case cases[] = {
        {"inside", Rectangle(5, 5, 20, 20), Matrix()},
        {"across the top left", Rectangle(-10, -10, 30, 30), Matrix()},
        {"over all", Rectangle(-5, -5, 60, 60), Matrix()},
        {"beside it all", Rectangle(45, 0, 10, 10), Matrix()},
        {"scaled onto whole pixels", Rectangle(5, 5, 10, 10), Matrix(2, 0, 0, 2, 1, 0)},
        {"scaled between pixels", Rectangle(3, 4, 10, 10), Matrix(1.6, 0, 0, 1.6, 0, 0)},
        {"between pixels", Rectangle(2.5, 3, 10, 10.25), Matrix()},
        {"quarter-turned", Rectangle(5, 5, 10, 20), Matrix(0, 1, -1, 0, 30, 0)},
        {"over content between pixels", Rectangle(5, 5, 20, 20), Matrix(), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](bool held) {
            auto stage = whiteStage();
            // Colours and alphas that differ pixel to pixel: a wrong multiply shows.
            auto content = std::make_shared<Shape>();
            content->graphics().beginGradientFill(GradientType::LINEAR, {0xFF0000, 0x0000FF}, {0.9, 0.3}, {0, 255},
                                                  Matrix(0.02, 0.01, -0.01, 0.02, 20, 20));
            content->graphics().drawRect(0, 0, 40, 40);
            content->graphics().endFill();
            content->setX(c.contentX);
            auto shape = rect(c.r.x, c.r.y, c.r.width, c.r.height, 0x00FF00, 0.5);
            std::shared_ptr<DisplayObject> mask = shape;
            if (held) {
                auto sprite = std::make_shared<Sprite>();
                sprite->addChild(shape);
                mask = sprite;
            }
            mask->setMatrix(c.m);
            stage->addChild(content);
            stage->addChild(mask);
            content->setMask(mask);
            stage->renderFrame();
            return stage;
        };
        auto alone = draw(false), held = draw(true);
        EXPECT_EQ(differing(*alone, *held), 0);
    }
}

TEST(Render, ScrollRectShowsAWindowOfTheContent) {
    auto stage = whiteStage();
    auto view = std::make_shared<Sprite>();
    view->addChild(rect(0, 0, 50, 10, 0xFF0000));
    view->addChild(rect(50, 0, 50, 10, 0x0000FF));
    view->setScrollRect(Rectangle(45, 0, 10, 10));
    view->setX(5);
    stage->addChild(view);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 5, 5)), "FFFF0000");   // content x 45
    EXPECT_EQ(hex(stagePixel(*stage, 10, 5)), "FF0000FF");  // content x 50
    EXPECT_EQ(hex(stagePixel(*stage, 15, 5)), "FFFFFFFF");  // beyond the window
    EXPECT_EQ(hex(stagePixel(*stage, 4, 5)), "FFFFFFFF");
    EXPECT_DOUBLE_EQ(view->width(), 10);
}

TEST(Render, Scale9GridKeepsCornersAndEdges) {
    // A 30×30 blue square with a 5-pixel red frame, stretched three times wide.
    auto make = [] {
        auto s = std::make_shared<Sprite>();
        auto& g = s->graphics();
        g.beginFill(0xFF0000);
        g.drawRect(0, 0, 30, 30);
        g.endFill();
        g.beginFill(0x0000FF);
        g.drawRect(5, 5, 20, 20);
        g.endFill();
        return s;
    };
    auto stage = whiteStage(100, 40);
    auto plain = make(), sliced = make();
    sliced->setScale9Grid(Rectangle(5, 5, 20, 20));
    plain->setScaleX(3);
    sliced->setScaleX(3);
    sliced->setY(0);
    stage->addChild(sliced);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 4, 15)), "FFFF0000");
    EXPECT_EQ(hex(stagePixel(*stage, 5, 15)), "FF0000FF");  // the frame stays 5 wide
    EXPECT_EQ(hex(stagePixel(*stage, 84, 15)), "FF0000FF");
    EXPECT_EQ(hex(stagePixel(*stage, 85, 15)), "FFFF0000");
    EXPECT_EQ(hex(stagePixel(*stage, 45, 2)), "FFFF0000");  // top edge stretched, not thickened
    EXPECT_EQ(hex(stagePixel(*stage, 45, 5)), "FF0000FF");
    EXPECT_DOUBLE_EQ(sliced->width(), 90);

    stage->removeChild(sliced);
    stage->addChild(plain);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 5, 15)), "FFFF0000");  // plain scaling: 15 wide
    EXPECT_EQ(hex(stagePixel(*stage, 15, 15)), "FF0000FF");
}

TEST(Render, FiltersOnDisplayObjects) {
    auto stage = whiteStage();
    auto s = rect(10, 10, 10, 10, 0x000000);
    s->setFilters({std::make_shared<BlurFilter>(5, 5, 1)});
    stage->addChild(s);
    stage->renderFrame();
    // The blur reaches two pixels beyond the square and softens its edge.
    uint32_t outside = stagePixel(*stage, 8, 15);
    EXPECT_NE(hex(outside), "FFFFFFFF");
    EXPECT_EQ(hex(stagePixel(*stage, 7, 15)), "FFFFFFFF");
    EXPECT_EQ(hex(stagePixel(*stage, 15, 15)), "FF000000");

    auto stage2 = whiteStage();
    auto t = rect(0, 0, 10, 10, 0x000000);
    t->setFilters({std::make_shared<DropShadowFilter>(10, 0, 0x0000FF, 1, 0, 0)});
    t->setAlpha(0.5);  // fades the shadow with the object
    stage2->addChild(t);
    stage2->renderFrame();
    EXPECT_TRUE(near(stagePixel(*stage2, 15, 5), 0xFF7F7FFF, 1)) << hex(stagePixel(*stage2, 15, 5));
    EXPECT_TRUE(near(stagePixel(*stage2, 5, 5), 0xFF7F7F7F, 1));
}

TEST(Render, BitmapSnappingAndColourTransform) {
    auto stage = whiteStage();
    auto data = std::make_shared<BitmapData>(2, 2, false, 0xFF00FF00);
    auto bmp = std::make_shared<Bitmap>(data);
    bmp->setX(3.4);  // snapped to 3
    stage->addChild(bmp);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 3, 0)), "FF00FF00");
    EXPECT_EQ(hex(stagePixel(*stage, 5, 0)), "FFFFFFFF");

    // Changing the pixels redraws the bitmap.
    data->setPixel32(0, 0, 0xFFFF0000);
    EXPECT_TRUE(stage->renderFrame());
    EXPECT_EQ(hex(stagePixel(*stage, 3, 0)), "FFFF0000");

    ColorTransform tint;
    tint.setColor(0x0000FF);
    bmp->setColorTransform(tint);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 4, 1)), "FF0000FF");
}

TEST(Render, OnlyChangedAreasAreRedrawn) {
    auto stage = whiteStage(100, 100);
    auto still = rect(60, 60, 10, 10, 0x00FF00);
    auto mover = rect(0, 0, 10, 10, 0xFF0000);
    stage->addChild(still);
    stage->addChild(mover);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_FALSE(stage->renderFrame());  // nothing changed
    EXPECT_TRUE(stage->lastRedraw().empty());

    mover->setX(20);
    ASSERT_TRUE(stage->renderFrame());
    Rectangle all;
    for (const Rectangle& r : stage->lastRedraw()) all = all.union_(r);
    EXPECT_TRUE(all.contains(0, 0));
    EXPECT_TRUE(all.contains(29, 9));
    EXPECT_FALSE(all.intersects(Rectangle(60, 60, 10, 10)));
    EXPECT_EQ(hex(stagePixel(*stage, 5, 5)), "FFFFFFFF");  // old place cleared
    EXPECT_EQ(hex(stagePixel(*stage, 25, 5)), "FFFF0000");
    EXPECT_EQ(hex(stagePixel(*stage, 65, 65)), "FF00FF00");

    // Removing, recolouring and hiding are changes too.
    stage->removeChild(mover);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_EQ(hex(stagePixel(*stage, 25, 5)), "FFFFFFFF");
    still->graphics().clear();
    still->graphics().beginFill(0x0000FF);
    still->graphics().drawRect(60, 60, 10, 10);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_EQ(hex(stagePixel(*stage, 65, 65)), "FF0000FF");
    still->setVisible(false);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_EQ(hex(stagePixel(*stage, 65, 65)), "FFFFFFFF");
}

TEST(Render, ChildOfMovedParentIsRedrawnWhereItWas) {
    auto stage = whiteStage(100, 20);
    auto parent = std::make_shared<Sprite>();
    auto child = rect(0, 0, 10, 10, 0xFF0000);
    parent->addChild(child);
    stage->addChild(parent);
    stage->renderFrame();
    parent->setX(50);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 5, 5)), "FFFFFFFF");
    EXPECT_EQ(hex(stagePixel(*stage, 55, 5)), "FFFF0000");
    // A change inside a mask redraws what it masks.
    auto masked = rect(0, 10, 100, 10, 0x0000FF);
    auto m = rect(0, 10, 10, 10, 0);
    stage->addChild(masked);
    stage->addChild(m);
    masked->setMask(m);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 50, 15)), "FFFFFFFF");
    m->setX(45);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 50, 15)), "FF0000FF");
    EXPECT_EQ(hex(stagePixel(*stage, 5, 15)), "FFFFFFFF");
}

TEST(Render, ChangesInsideAFilteredContainerRedrawItsSpread) {
    auto stage = whiteStage(100, 40);
    auto soft = std::make_shared<Sprite>();
    soft->setFilters({std::make_shared<BlurFilter>(9, 9, 1)});
    auto square = rect(10, 10, 10, 10, 0x000000);
    soft->addChild(square);
    stage->addChild(soft);
    stage->renderFrame();
    ASSERT_NE(hex(stagePixel(*stage, 7, 15)), "FFFFFFFF");  // inside the blur's halo
    square->setX(60);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 7, 15)), "FFFFFFFF");
    EXPECT_NE(hex(stagePixel(*stage, 67, 15)), "FFFFFFFF");
    soft->removeChild(square);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 67, 15)), "FFFFFFFF");
}

TEST(Render, CachedPicturesFollowChangesInside) {
    auto stage = whiteStage(100, 20);
    auto cached = std::make_shared<Sprite>();
    auto face = rect(0, 0, 10, 10, 0xFF0000);
    auto pixels = std::make_shared<BitmapData>(4, 4, false, 0xFF00FF00);
    auto icon = std::make_shared<Bitmap>(pixels);
    icon->setX(12);
    cached->addChild(face);
    cached->addChild(icon);
    cached->setCacheAsBitmap(true);
    stage->addChild(cached);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 5, 5)), "FFFF0000");

    cached->setX(30);  // moved whole: the picture is reused where it now is
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 35, 5)), "FFFF0000");
    EXPECT_EQ(hex(stagePixel(*stage, 43, 1)), "FF00FF00");
    EXPECT_EQ(hex(stagePixel(*stage, 5, 5)), "FFFFFFFF");

    face->graphics().clear();  // a change inside makes it again
    face->graphics().beginFill(0x0000FF);
    face->graphics().drawRect(0, 0, 10, 10);
    pixels->fillRect(pixels->rect(), 0xFF000000);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 35, 5)), "FF0000FF");
    EXPECT_EQ(hex(stagePixel(*stage, 43, 1)), "FF000000");

    ColorTransform tint;
    tint.setColor(0x00FF00);
    cached->setColorTransform(tint);  // applied to the picture, which stays as it was
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 35, 5)), "FF00FF00");
    cached->setColorTransform(ColorTransform());
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 35, 5)), "FF0000FF");

    cached->removeChild(icon);
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 43, 1)), "FFFFFFFF");
}

// An interface drawn into a bitmap without its canvas (a gesture's picture of it, made ahead
// in idle frames): the cached group around the canvas is drawn without its picture and
// leaves it as it was, a cached group beside the canvas lends its picture, and what changes
// beside the canvas shows in the next draw.
TEST(Render, ADrawLeavingOutAnObjectKeepsThePicturesAroundIt) {
    auto stage = whiteStage(70, 24);
    auto root = std::make_shared<Sprite>();
    auto window = std::make_shared<Sprite>();
    window->setCacheAsBitmap(true);
    window->setX(4);
    window->setY(4);
    auto canvas = rect(0, 0, 10, 10, 0xFF0000);
    auto frame = CountedRect::create(4, 4, 0x00FF00);
    frame->setX(12);
    auto panel = std::make_shared<Sprite>();
    panel->setCacheAsBitmap(true);
    auto button = CountedRect::create(10, 10, 0x0000FF);
    panel->addChild(button);
    panel->setX(20);
    window->addChild(canvas);
    window->addChild(frame);
    window->addChild(panel);
    root->addChild(window);
    stage->addChild(root);
    ASSERT_TRUE(stage->renderFrame());
    const std::vector<const DisplayObject*> leftOut{canvas.get()};
    auto draw = [&] {
        auto target = std::make_shared<BitmapData>(70, 24, true, 0);
        Renderer::drawObject(*target, *root, Matrix(), ColorTransform(), BlendMode::Kind::Normal, std::nullopt,
                             leftOut);
        return target;
    };
    frame->draws = button->draws = 0;
    auto picture = draw();
    EXPECT_EQ(picture->getPixel32(9, 9), 0u) << "the canvas left out";
    EXPECT_EQ(hex(picture->getPixel32(17, 5)), "FF00FF00");
    EXPECT_EQ(hex(picture->getPixel32(29, 9)), "FF0000FF");
    EXPECT_EQ(frame->draws, 1) << "the group around the canvas drawn without its picture";
    EXPECT_EQ(button->draws, 0) << "the group beside it laid from its picture";

    // Moved by whole pixels, the window is laid from its picture: the canvas still in it.
    window->setX(34);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_EQ(hex(stagePixel(*stage, 39, 9)), "FFFF0000");
    EXPECT_EQ(frame->draws, 1) << "the window's picture was made again";

    button->graphics().clear();
    button->graphics().beginFill(0xFFFF00);
    button->graphics().drawRect(0, 0, 10, 10);
    frame->graphics().clear();
    frame->graphics().beginFill(0x00FFFF);
    frame->graphics().drawRect(0, 0, 4, 4);
    picture = draw();
    EXPECT_EQ(hex(picture->getPixel32(59, 9)), "FFFFFF00");
    EXPECT_EQ(hex(picture->getPixel32(47, 5)), "FF00FFFF");
    EXPECT_EQ(picture->getPixel32(39, 9), 0u);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_EQ(hex(stagePixel(*stage, 39, 9)), "FFFF0000");
    EXPECT_EQ(hex(stagePixel(*stage, 59, 9)), "FFFFFF00");
}

// The stamp of what an interface shows without its canvas: the canvas's own changes leave
// it, any other change moves it.
TEST(Render, AStampLeavingOutAnObjectMovesWithAllElse) {
    struct Parts {
        SpritePtr root = std::make_shared<Sprite>(), window = std::make_shared<Sprite>();
        SpritePtr canvas = std::make_shared<Sprite>(), panel = std::make_shared<Sprite>();
        ShapePtr layer = rect(0, 0, 10, 10, 0xFF0000), button = rect(0, 0, 4, 4, 0x0000FF);
        Parts() {
            canvas->addChild(layer);
            panel->addChild(button);
            window->addChild(canvas);
            window->addChild(panel);
            root->addChild(window);
        }
    };
    const std::vector<std::tuple<const char*, std::function<void(Parts&)>, bool>> cases{
        {"the canvas's layer redrawn", [](Parts& p) { p.layer->graphics().drawRect(2, 2, 3, 3); }, false},
        {"the canvas's layer moved", [](Parts& p) { p.layer->setX(4); }, false},
        {"the canvas panned", [](Parts& p) { p.canvas->setX(7); }, false},
        {"the canvas hidden", [](Parts& p) { p.canvas->setVisible(false); }, false},
        {"a layer added to the canvas", [](Parts& p) { p.canvas->addChild(rect(0, 0, 2, 2, 0)); }, false},
        {"a layer taken off the canvas", [](Parts& p) { p.canvas->removeChild(p.layer); }, false},
        {"a button redrawn", [](Parts& p) { p.button->graphics().drawRect(1, 1, 1, 1); }, true},
        {"a button moved", [](Parts& p) { p.button->setY(3); }, true},
        {"a button taken away", [](Parts& p) { p.panel->removeChild(p.button); }, true},
        {"a panel added", [](Parts& p) { p.window->addChild(std::make_shared<Sprite>()); }, true},
        {"the panel put under the canvas", [](Parts& p) { p.window->setChildIndex(p.panel, 0); }, true},
        {"the window moved", [](Parts& p) { p.window->setX(1); }, true},
        {"the window faded", [](Parts& p) { p.window->setAlpha(0.5); }, true},
        {"the window masked", [](Parts& p) { p.window->setMask(rect(0, 0, 5, 5, 0)); }, true},
        {"the window drawn on", [](Parts& p) { p.window->graphics().drawRect(0, 0, 1, 1); }, true},
        // A gesture takes the interface off the stage and puts it back.
        {"the interface taken off its parent and put back",
         [](Parts& p) {
             auto stage = Stage::create(10, 10);
             stage->addChild(p.root);
             stage->removeChild(p.root);
             stage->addChild(p.root);
         },
         false},
    };
    for (const auto& [what, change, moves] : cases) {
        Parts p;
        const std::vector<const DisplayObject*> leftOut{p.canvas.get()};
        const uint64_t before = Renderer::stampLeavingOut(*p.root, leftOut);
        change(p);
        EXPECT_EQ(Renderer::stampLeavingOut(*p.root, leftOut) != before, moves) << what;
    }
}

// A window-sized cached picture: a small change inside redraws that much of it, not all of
// it (a stroke's every frame redrew the whole editor window, 20 ms). Its parts off the
// stage are not redrawn then: moved, it is drawn again whole.
TEST(Render, ACachedPictureIsRedrawnWhereItChanged) {
    auto stage = whiteStage(100, 40);
    auto frame = std::make_shared<Sprite>();  // a mask's owner between stage and picture
    auto window = std::make_shared<Sprite>();
    window->setCacheAsBitmap(true);
    auto ground = CountedRect::create(140, 40, 0x808080);  // reaches off the stage
    auto dot = rect(10, 10, 6, 6, 0xFF0000);
    auto far = rect(120, 10, 6, 6, 0x00FF00);  // off the stage
    window->addChild(ground);
    window->addChild(dot);
    window->addChild(far);
    frame->addChild(window);
    auto shape = rect(0, 0, 200, 40, 0);
    frame->setMask(shape);
    stage->addChild(frame);
    stage->addChild(shape);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_GE(ground->drawnArea, 100 * 40);

    ground->drawnArea = 0;
    dot->graphics().clear();
    dot->graphics().beginFill(0x0000FF);
    dot->graphics().drawRect(10, 10, 6, 6);
    far->graphics().clear();
    far->graphics().beginFill(0x000000);
    far->graphics().drawRect(120, 10, 6, 6);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_GT(ground->drawnArea, 0);
    EXPECT_LE(ground->drawnArea, 12 * 12) << "more of the picture drawn again than changed";
    EXPECT_EQ(hex(stagePixel(*stage, 12, 12)), "FF0000FF");
    EXPECT_EQ(hex(stagePixel(*stage, 30, 30)), "FF808080");

    window->setX(-40);  // the part that changed off the stage comes into view
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_EQ(hex(stagePixel(*stage, 82, 12)), "FF000000");
    EXPECT_EQ(hex(stagePixel(*stage, 90, 30)), "FF808080");
    EXPECT_EQ(hex(stagePixel(*stage, 5, 12)), "FF808080");
}

// A cached picture at a fractional scale gives the same pixels however it was drawn: whole
// after its content grew past the stage's corner, or again in a part that cuts through its
// icons. cairo's pixels of a scaled bitmap depend on where the surface's corner lies, and a
// curve cut by a clip or a surface's edge comes out otherwise than drawn whole: the bars'
// icons showed a level off after a pinch and after a part of a bar was redrawn.
TEST(Render, ACachedPictureDrawsAlikeWholeOrInParts) {
    auto stage = whiteStage(160, 100);
    auto window = std::make_shared<Sprite>();
    window->setCacheAsBitmap(true);
    window->setScaleX(1.25);
    window->setScaleY(1.25);
    window->setX(0.5);
    // A window from the stage's corner: its top bar, a document, its bottom bar.
    auto top = rect(0, 0, 120, 8, 0xE8E8E8);
    auto document = rect(20, 10, 60, 30, 0x3070B0);
    auto bar = rect(0, 44, 120, 30, 0xE8E8E8);
    // Under the icons, cutting through them.
    const std::vector<Rectangle> cuts{Rectangle(10, 48, 9, 20), Rectangle(46, 47, 8, 24)};
    auto cut = std::make_shared<Sprite>();
    auto drawCuts = [&] {
        cut->graphics().clear();
        cut->graphics().beginFill(0xE8E8E8);
        for (const Rectangle& r : cuts) cut->graphics().drawRect(r.x, r.y, r.width, r.height);
    };
    drawCuts();
    auto pixels = std::make_shared<BitmapData>(24, 16, true, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            pixels->setPixel32(x, y, 0x80000000u + ((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) & 0x7FFFFFFFu));
    auto bitmapIcon = std::make_shared<Bitmap>(pixels, PixelSnapping::NEVER, true);
    bitmapIcon->setX(10.3);
    bitmapIcon->setY(49.7);
    auto strokeIcon = std::make_shared<Shape>();
    strokeIcon->graphics().lineStyle(1.5, 0x202020);
    strokeIcon->graphics().moveTo(40.3, 50.1);
    strokeIcon->graphics().cubicCurveTo(52.7, 46.2, 61.1, 59.9, 48.4, 67.3);
    strokeIcon->graphics().curveTo(39.6, 71.9, 42.5, 58.4);
    strokeIcon->graphics().drawCircle(70.2, 58.6, 7.3);
    for (const auto& o : std::initializer_list<DisplayObjectPtr>{top, document, bar, cut, bitmapIcon, strokeIcon})
        window->addChild(o);
    stage->addChild(window);
    ASSERT_TRUE(stage->renderFrame());
    auto picture = [&] {
        std::vector<uint32_t> out;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) out.push_back(stagePixel(*stage, x, y));
        return out;
    };
    auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    };
    const auto drawn = picture();

    // The document grows under the bars and far past the stage's top left, as a pinch makes it.
    document->graphics().clear();
    document->graphics().beginFill(0x3070B0);
    document->graphics().drawRect(-300, -200, 380, 260);
    ASSERT_TRUE(stage->renderFrame());
    const auto grown = picture();
    int underBar = 0;
    for (int y = 57; y < 92; ++y)  // inside the bar's edges, which the document shows through
        for (int x = 2; x < 148; ++x) underBar += grown[size_t(y) * 160 + x] != drawn[size_t(y) * 160 + x];
    EXPECT_EQ(underBar, 0) << "pixels of the bar changed when the document under it grew";

    // The same drawing again under the icons: the part they are cut by is drawn again.
    drawCuts();
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_EQ(differing(picture(), grown), 0) << "the part drawn again differs from the picture drawn whole";
}

// A cached picture that leaves out its content past the stage's corner leaves it out of the
// picture holding it too: moved into view, that picture is drawn again and shows it.
TEST(Render, APictureLeftOutOfAnotherShowsWhenMovedIntoView) {
    auto stage = whiteStage(100, 60);
    auto outer = std::make_shared<Sprite>();
    auto inner = std::make_shared<Sprite>();
    outer->setCacheAsBitmap(true);
    inner->setCacheAsBitmap(true);
    auto grown = rect(0, 0, 30, 30, 0xFF0000);
    inner->addChild(grown);
    auto right = rect(60, 10, 20, 20, 0x0000FF);
    outer->addChild(rect(-100, -100, 10, 10, 0x00FF00));  // the outer picture reaches past the stage already
    outer->addChild(inner);
    outer->addChild(right);
    stage->addChild(outer);
    ASSERT_TRUE(stage->renderFrame());

    grown->graphics().clear();  // the inner one now reaching past the stage's top left
    grown->graphics().beginFill(0xFF0000);
    grown->graphics().drawRect(-40, -30, 70, 60);
    right->graphics().clear();  // and the outer one further right
    right->graphics().beginFill(0x0000FF);
    right->graphics().drawRect(60, 10, 35, 20);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_EQ(hex(stagePixel(*stage, 5, 5)), "FFFF0000");

    outer->setX(50);
    outer->setY(40);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_EQ(hex(stagePixel(*stage, 20, 15)), "FFFF0000") << "the part past the stage did not come into view";
    EXPECT_EQ(hex(stagePixel(*stage, 75, 45)), "FFFF0000");
}

// A picture sliding in past the stage's corner is drawn whole once it moves and then only
// moved: one that left out what lay past the stage was drawn again at every step.
TEST(Render, APictureSlidingInIsDrawnOnce) {
    auto stage = whiteStage(100, 40);
    auto sliding = std::make_shared<Sprite>();
    sliding->setCacheAsBitmap(true);
    auto ground = CountedRect::create(60, 20, 0x808080);
    sliding->addChild(ground);
    sliding->setX(-40);
    stage->addChild(sliding);
    ASSERT_TRUE(stage->renderFrame());
    int drawn = 0;
    for (int x = -30; x <= 0; x += 10) {
        ground->drawnArea = 0;
        sliding->setX(x);
        ASSERT_TRUE(stage->renderFrame());
        drawn += ground->drawnArea > 0;
        EXPECT_EQ(hex(stagePixel(*stage, x + 55, 10)), "FF808080");
    }
    EXPECT_LE(drawn, 1) << "the sliding picture was drawn again as it moved";
}

// Damage in boxes far apart is drawn a box at a time: a group over the stage is drawn over
// each box, not over the bounds of them all, and a cached picture is brought up to date in
// every box. Before, a button's highlight at the top and the cursor over the canvas drew a
// group of 20 layers over 832 x 499 px for 7,600 px of damage.
TEST(Render, DamageFarApartIsDrawnABoxAtATime) {
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached picture" : "group");
        auto stage = whiteStage(200, 200);
        auto group = std::make_shared<Sprite>();
        group->setBlendMode(BlendMode::LAYER);
        group->setCacheAsBitmap(cached);
        auto ground = CountedRect::create(200, 200, 0x808080);
        auto first = rect(10, 10, 6, 6, 0xFF0000), second = rect(180, 180, 6, 6, 0xFF0000);
        group->addChild(ground);
        group->addChild(first);
        group->addChild(second);
        stage->addChild(group);
        ASSERT_TRUE(stage->renderFrame());
        for (const auto& dot : {first, second}) {
            dot->graphics().clear();
            dot->graphics().beginFill(0x0000FF);
            dot->graphics().drawRect(dot == first ? 10 : 180, dot == first ? 10 : 180, 6, 6);
        }
        ground->drawnArea = 0;
        ASSERT_TRUE(stage->renderFrame());
        EXPECT_GT(ground->drawnArea, 0);
        EXPECT_LE(ground->drawnArea, 12 * 12) << "the group drawn over the bounds of boxes far apart";
        EXPECT_EQ(hex(stagePixel(*stage, 12, 12)), "FF0000FF");
        EXPECT_EQ(hex(stagePixel(*stage, 183, 183)), "FF0000FF");
        EXPECT_EQ(hex(stagePixel(*stage, 100, 100)), "FF808080");
        EXPECT_EQ(hex(stagePixel(*stage, 20, 20)), "FF808080");
    }
}

// A bitmap changed in part is redrawn over that part (scaled, smoothed, a pixel around
// it), a change of it all or of pixels locked whole over all of it.
TEST(Render, ABitmapChangedInPartIsRedrawnThere) {
    auto stage = whiteStage(100, 100);
    auto pixels = std::make_shared<BitmapData>(200, 200, false, 0xFF808080);
    auto shown = std::make_shared<Bitmap>(pixels, PixelSnapping::AUTO, true);
    shown->setScaleX(0.5);
    shown->setScaleY(0.5);
    stage->addChild(shown);
    ASSERT_TRUE(stage->renderFrame());
    auto redrawn = [&] {
        Rectangle all;
        for (const Rectangle& r : stage->lastRedraw()) all = all.isEmpty() ? r : all.union_(r);
        return all;
    };

    pixels->fillRect(Rectangle(100, 40, 20, 20), 0xFF0000FF);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_TRUE(Rectangle(46, 16, 18, 18).containsRect(redrawn())) << redrawn().toString();
    EXPECT_EQ(hex(stagePixel(*stage, 55, 25)), "FF0000FF");
    EXPECT_EQ(hex(stagePixel(*stage, 40, 25)), "FF808080");

    pixels->lock();  // all written again, only this much of it different
    pixels->fillRect(pixels->rect(), 0xFF808080);
    pixels->fillRect(Rectangle(100, 40, 20, 20), 0xFF0000FF);
    pixels->fillRect(Rectangle(0, 0, 10, 10), 0xFFFF0000);
    pixels->unlock(Rectangle(0, 0, 10, 10));
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_TRUE(Rectangle(0, 0, 8, 8).containsRect(redrawn())) << redrawn().toString();
    EXPECT_EQ(hex(stagePixel(*stage, 2, 2)), "FFFF0000");
    EXPECT_EQ(hex(stagePixel(*stage, 55, 25)), "FF0000FF");

    pixels->fillRect(pixels->rect(), 0xFF00FF00);
    ASSERT_TRUE(stage->renderFrame());
    EXPECT_TRUE(redrawn().containsRect(Rectangle(0, 0, 100, 100))) << redrawn().toString();
    EXPECT_EQ(hex(stagePixel(*stage, 55, 25)), "FF00FF00");
}

TEST(Render, OpaqueBackgroundAndStageResize) {
    auto stage = whiteStage(30, 30);
    auto disc = std::make_shared<Sprite>();
    disc->graphics().beginFill(0xFF0000);
    disc->graphics().drawCircle(10, 10, 10);
    disc->setOpaqueBackground(0x00FF00);
    stage->addChild(disc);
    int resized = 0;
    stage->addEventListener(Event::RESIZE, [&](const EventPtr&) { ++resized; });
    stage->renderFrame();
    EXPECT_EQ(hex(stagePixel(*stage, 1, 1)), "FF00FF00");  // the box behind the circle
    EXPECT_EQ(hex(stagePixel(*stage, 10, 10)), "FFFF0000");
    EXPECT_EQ(hex(stagePixel(*stage, 25, 25)), "FFFFFFFF");

    stage->setSize(50, 40);
    EXPECT_EQ(resized, 1);
    ASSERT_TRUE(stage->renderFrame());
    ASSERT_EQ(stage->lastRedraw().size(), 1u);
    EXPECT_EQ(stage->lastRedraw()[0], Rectangle(0, 0, 50, 40));
    EXPECT_EQ(hex(stagePixel(*stage, 45, 35)), "FFFFFFFF");
    EXPECT_EQ(hex(stagePixel(*stage, 1, 1)), "FF00FF00");
}

TEST(Render, DrawingADisplayObjectIntoABitmap) {
    auto s = rect(0, 0, 4, 4, 0xFF0000);
    s->setX(100);  // its own transform is not used
    s->setAlpha(0.1);
    auto target = std::make_shared<BitmapData>(8, 8, true, 0);
    target->draw(s, Matrix(1, 0, 0, 1, 2, 2));
    EXPECT_EQ(hex(target->getPixel32(2, 2)), "FFFF0000");
    EXPECT_EQ(hex(target->getPixel32(5, 5)), "FFFF0000");
    EXPECT_EQ(target->getPixel32(6, 6), 0u);
    EXPECT_EQ(target->getPixel32(1, 1), 0u);

    // Its filters are drawn; a colour transform and a clip apply.
    auto blurred = rect(0, 0, 4, 4, 0x000000);
    blurred->setFilters({std::make_shared<BlurFilter>(3, 3, 1)});
    auto t2 = std::make_shared<BitmapData>(8, 8, true, 0);
    t2->draw(blurred, Matrix(1, 0, 0, 1, 2, 2));
    EXPECT_NE(t2->getPixel32(1, 3), 0u);
    auto t3 = std::make_shared<BitmapData>(8, 8, true, 0);
    t3->draw(s, std::nullopt, ColorTransform(1, 1, 1, 0.5), "", Rectangle(0, 0, 2, 8));
    EXPECT_EQ(hex(t3->getPixel32(1, 1)), "80FF0000");
    EXPECT_EQ(t3->getPixel32(2, 1), 0u);
}

// A bitmap told where its colour lies draws the pixels it draws without being told, placed
// any way (shrunk, enlarged, mirrored, turned, smoothed, faded); pixels set after the telling
// show though they lie outside it.
TEST(Render, ABitmapsInkBoundsChangeNoPixel) {
    struct Case {
        const char* name;
        double x, y, scaleX, scaleY, rotation;
        bool smoothing;
        double alpha;
    };
    const Case cases[] = {
        {"on whole pixels", 3, 4, 1, 1, 0, false, 1},
        {"shrunk", 1.3, 2.7, 0.37, 0.41, 0, false, 1},
        {"shrunk, smoothed", 1.3, 2.7, 0.37, 0.41, 0, true, 1},
        {"enlarged, smoothed", -20.4, -9.6, 2.3, 2.3, 0, true, 1},
        {"mirrored, faded", 70.5, 0.25, -0.8, 0.9, 0, false, 0.5},
        {"turned", 30, -10, 0.7, 0.7, 30, true, 1},
    };
    auto ground = std::make_shared<BitmapData>(64, 64, false, 0xFF000000);
    ground->noise(7);
    auto source = std::make_shared<BitmapData>(80, 80, true, 0x00000000);
    const Rectangle ink(30, 30, 14, 12);
    source->noise(3, 0, 255, 15, false);
    source->fillRect(Rectangle(0, 0, 80, 30), 0x00000000);
    source->fillRect(Rectangle(0, 42, 80, 38), 0x00000000);
    source->fillRect(Rectangle(0, 0, 30, 80), 0x00000000);
    source->fillRect(Rectangle(44, 0, 36, 80), 0x00000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StagePtr stages[2] = {whiteStage(64, 64), whiteStage(64, 64)};
        BitmapPtr shown[2];
        for (int i = 0; i < 2; ++i) {
            stages[i]->addChild(std::make_shared<Bitmap>(ground));
            auto pixels = std::make_shared<BitmapData>(80, 80, true, 0x00000000);
            pixels->copyPixels(source, source->rect(), Point(0, 0));
            shown[i] = std::make_shared<Bitmap>(pixels, PixelSnapping::AUTO, c.smoothing);
            shown[i]->setX(c.x);
            shown[i]->setY(c.y);
            shown[i]->setScaleX(c.scaleX);
            shown[i]->setScaleY(c.scaleY);
            shown[i]->setRotation(c.rotation);
            shown[i]->setAlpha(c.alpha);
            stages[i]->addChild(shown[i]);
        }
        shown[1]->setInkBounds(ink);
        auto differing = [&] {
            for (auto& stage : stages) stage->renderFrame();
            int n = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) n += stagePixel(*stages[0], x, y) != stagePixel(*stages[1], x, y);
            return n;
        };
        EXPECT_EQ(differing(), 0);
        for (auto& bitmap : shown) bitmap->bitmapData()->fillRect(Rectangle(4, 60, 16, 14), 0xFFFF00FF);
        EXPECT_EQ(differing(), 0) << "pixels set outside the bounds told";
    }
}

// A document shown at a fractional zoom and changed in part (a stroke, its undo) is redrawn
// there with the pixels of the whole drawn at once: cairo sampled each part through a matrix
// corrected to be exact at that part's centre, so along the part's edges the nearest samples
// fell a hair off and took the neighbouring row or column of the document.
TEST(Render, APartOfAZoomedDocumentRedrawnIsTheWholeDrawnAtOnce) {
    struct Case {
        double zoom, x, y;
        Rectangle changed;  // document pixels
    };
    const std::vector<Case> cases{
        {0.805, 3.4, 7.9, Rectangle(150, 200, 40, 40)},  {0.805, 0, 0, Rectangle(290, 5, 36, 120)},
        {0.5773, 11.25, 2.5, Rectangle(61, 77, 9, 300)}, {1.37, -20.6, 4.1, Rectangle(100, 30, 25, 17)},
        {0.333, 1.7, 0.3, Rectangle(400, 300, 80, 90)},  {2.71, -133.3, -71.9, Rectangle(90, 60, 7, 5)},
    };
    for (const Case& c : cases) {
        for (const bool cached : {true, false}) {
            for (const bool smoothing : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "zoom " << c.zoom << (cached ? " cached" : "") << (smoothing ? " smoothed" : ""));
                auto pixels = std::make_shared<BitmapData>(600, 500, false, 0);
                pixels->noise(7, 0, 255, 7, false);
                auto show = [&](Stage& stage) {
                    auto frame = std::make_shared<Sprite>();
                    frame->setCacheAsBitmap(cached);
                    auto document = std::make_shared<Bitmap>(pixels, PixelSnapping::AUTO, smoothing);
                    document->setScaleX(c.zoom);
                    document->setScaleY(c.zoom);
                    document->setX(c.x);
                    document->setY(c.y);
                    frame->addChild(rect(0, 0, 330, 250, 0x404040));
                    frame->addChild(document);
                    stage.addChild(frame);
                    ASSERT_TRUE(stage.renderFrame());
                };
                auto stage = whiteStage(330, 250);
                show(*stage);
                auto differing = [&] {
                    auto whole = whiteStage(330, 250);
                    show(*whole);
                    int n = 0;
                    for (int y = 0; y < 250; ++y)
                        for (int x = 0; x < 330; ++x) n += stagePixel(*stage, x, y) != stagePixel(*whole, x, y);
                    return n;
                };
                const Point at(c.changed.x, c.changed.y);
                auto before = std::make_shared<BitmapData>(int(c.changed.width), int(c.changed.height), false, 0);
                before->copyPixels(pixels, c.changed, Point());
                auto stroke = std::make_shared<BitmapData>(int(c.changed.width), int(c.changed.height), false, 0);
                stroke->noise(11, 0, 255, 7, false);
                pixels->copyPixels(stroke, stroke->rect(), at);
                ASSERT_TRUE(stage->renderFrame());
                EXPECT_EQ(differing(), 0) << "after the stroke";
                pixels->copyPixels(before, before->rect(), at);
                ASSERT_TRUE(stage->renderFrame());
                EXPECT_EQ(differing(), 0) << "after its undo";
            }
        }
    }
}

namespace {

// A bitmap that counts its drawings.
class CountedBitmap : public Bitmap {
public:
    using Bitmap::Bitmap;
    void renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const override {
        ++draws;
        Bitmap::renderContent(cr, m, ct, coverage);
    }
    mutable int draws = 0;
};

// A document's layers as the editor shows them: a "layer" group of sprites, each holding a
// scaled, smoothed bitmap of noisy translucent pixels; the third is the one being painted.
struct Document {
    StagePtr stage = whiteStage(200, 150);
    std::shared_ptr<Sprite> layers = std::make_shared<Sprite>();
    std::vector<std::shared_ptr<Sprite>> sprites;
    std::vector<std::shared_ptr<CountedBitmap>> bitmaps;
    static constexpr int kPainted = 2;

    explicit Document(bool keep) {
        layers->setBlendMode(BlendMode::LAYER);
        layers->setScaleX(0.37);
        layers->setScaleY(0.37);
        layers->setX(7.25);
        layers->setY(3.5);
        for (uint32_t i = 0; i < 4; ++i) {
            auto pixels = std::make_shared<BitmapData>(480, 360, true, 0);
            for (int y = 0; y < 360; ++y)
                for (int x = 0; x < 480; ++x)
                    pixels->setPixel32(
                        x, y,
                        0x60000000u + (((uint32_t(x) + 7 * i) * 2654435761u ^ uint32_t(y) * 40503u) & 0x9FFFFFFFu));
            auto bitmap = std::make_shared<CountedBitmap>(pixels, PixelSnapping::NEVER, true);
            auto sprite = std::make_shared<Sprite>();
            sprite->addChild(bitmap);
            layers->addChild(sprite);
            sprites.push_back(sprite);
            bitmaps.push_back(bitmap);
        }
        sprites[1]->setBlendMode(BlendMode::MULTIPLY);
        sprites[kPainted]->setKeepsPictureBelow(keep);
        stage->addChild(layers);
    }
    void paint(int x, int y) { bitmaps[kPainted]->bitmapData()->fillRect(Rectangle(x, y, 30, 24), 0xC0FF4020); }
};

}  // namespace

// The picture kept of the layers under the painted one stands in for them only while none
// of them changes: each change below shows as it does without the picture.
TEST(Render, AKeptPictureBelowFollowsEveryChangeUnderIt) {
    Document kept(true), plain(false);
    const std::vector<std::pair<const char*, std::function<void(Document&)>>> steps{
        {"a stroke on the painted layer", [](Document& d) { d.paint(100, 90); }},
        {"pixels of a layer below",
         [](Document& d) { d.bitmaps[0]->bitmapData()->fillRect(Rectangle(90, 80, 60, 50), 0xFF2060E0); }},
        {"a layer below hidden", [](Document& d) { d.sprites[1]->setVisible(false); }},
        {"a layer below shown", [](Document& d) { d.sprites[1]->setVisible(true); }},
        {"a layer below faded", [](Document& d) { d.sprites[0]->setAlpha(0.4); }},
        {"a layer below's blend mode", [](Document& d) { d.sprites[1]->setBlendMode(BlendMode::SCREEN); }},
        {"a layer below moved", [](Document& d) { d.sprites[0]->setX(13); }},
        {"the layer above put below", [](Document& d) { d.layers->setChildIndex(d.sprites[3], 0); }},
        {"the view panned", [](Document& d) { d.layers->setX(2.75); }},
        {"the view zoomed", [](Document& d) { d.layers->setScaleX(0.41), d.layers->setScaleY(0.41); }},
        {"the painted layer moved down",
         [](Document& d) { d.layers->setChildIndex(d.sprites[Document::kPainted], 0); }},
    };
    for (Document* d : {&kept, &plain}) ASSERT_TRUE(d->stage->renderFrame());
    int x = 20;
    for (const auto& [what, change] : steps) {
        for (Document* d : {&kept, &plain}) {
            change(*d);
            d->paint(x, 40);  // each change comes while a stroke goes on
            ASSERT_TRUE(d->stage->renderFrame());
        }
        int differing = 0;
        for (int py = 0; py < 150; ++py)
            for (int px = 0; px < 200; ++px)
                differing += stagePixel(*kept.stage, px, py) != stagePixel(*plain.stage, px, py);
        EXPECT_EQ(differing, 0) << what;
        x += 40;
    }
}

// A stroke's redraw draws the painted layer and those above it, not those under it.
TEST(Render, AKeptPictureBelowSparesTheLayersUnderIt) {
    Document d(true);
    ASSERT_TRUE(d.stage->renderFrame());
    d.paint(100, 90);
    ASSERT_TRUE(d.stage->renderFrame());  // the picture below is made where the stroke is
    for (const auto& b : d.bitmaps) b->draws = 0;
    d.paint(105, 92);
    ASSERT_TRUE(d.stage->renderFrame());
    EXPECT_EQ(d.bitmaps[0]->draws + d.bitmaps[1]->draws, 0);
    EXPECT_EQ(d.bitmaps[Document::kPainted]->draws, 1);
    EXPECT_EQ(d.bitmaps[3]->draws, 1);
}

// The picture below brought up ahead of the render, a row of its pieces a step (a pinch's
// release brings the layers under the painted one over frames): the render that follows lays
// it instead of drawing those layers, and shows what a render without any picture shows,
// the layers in a group of their own too (placed on fractions of a pixel).
TEST(Render, AKeptPictureBelowBroughtUpAheadIsWhatTheRenderLays) {
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "in a group of their own" : "on the stage");
        Document kept(true), plain(false);
        for (Document* d : {&kept, &plain}) {
            if (nested) {
                auto outer = std::make_shared<Sprite>();
                outer->setBlendMode(BlendMode::LAYER);
                outer->setX(3.3);
                outer->setY(1.7);
                d->stage->addChild(outer);
                outer->addChild(d->layers);
            }
            ASSERT_TRUE(d->stage->renderFrame());
            // A pinch: the view zoomed and panned.
            d->layers->setScaleX(0.41), d->layers->setScaleY(0.41);
            d->layers->setX(2.75);
        }
        int steps = 1;
        while (!Renderer::preparePictureBelow(*kept.sprites[Document::kPainted], [] { return false; }) && steps < 10)
            ++steps;
        EXPECT_EQ(steps, 3) << "150 rows of the stage in pieces of 64";
        for (const auto& b : kept.bitmaps) b->draws = 0;
        for (Document* d : {&kept, &plain}) ASSERT_TRUE(d->stage->renderFrame());
        EXPECT_EQ(kept.bitmaps[0]->draws + kept.bitmaps[1]->draws, 0) << "the layers below drawn again";
        int differing = 0;
        for (int py = 0; py < 150; ++py)
            for (int px = 0; px < 200; ++px)
                differing += stagePixel(*kept.stage, px, py) != stagePixel(*plain.stage, px, py);
        EXPECT_EQ(differing, 0);
    }
}

// Layers in a container drawn straight into the group, after something else in it: their
// group was not clear where they begin, so no picture stands in for the layers below.
TEST(Render, AKeptPictureBelowInsideAnotherDrawingTakesNothingAway) {
    Document kept(true), plain(false);
    for (Document* d : {&kept, &plain}) {
        auto wrapper = std::make_shared<Sprite>();
        for (const auto& s : d->sprites) wrapper->addChild(s);
        d->layers->addChild(rect(0, 0, 480, 360, 0x40A040));
        d->layers->addChild(wrapper);
        ASSERT_TRUE(d->stage->renderFrame());
        d->paint(100, 90);
        ASSERT_TRUE(d->stage->renderFrame());
    }
    int differing = 0;
    for (int py = 0; py < 150; ++py)
        for (int px = 0; px < 200; ++px)
            differing += stagePixel(*kept.stage, px, py) != stagePixel(*plain.stage, px, py);
    EXPECT_EQ(differing, 0);
}

// A window-sized cached picture taken off the stage and put back where it was (a gesture's
// release): what changed inside it meanwhile is drawn, and only that of the picture is drawn
// again (the release redrew the whole editor window, 20 ms). The window must look as the
// same tree drawn on a stage of its own.
TEST(Render, ACachedPicturePutBackRedrawsWhatChangedInsideMeanwhile) {
    struct Parts {
        SpritePtr root = std::make_shared<Sprite>(), window = std::make_shared<Sprite>();
        // Wider than the small objects a part's edge takes in whole.
        std::shared_ptr<CountedRect> ground = CountedRect::create(200, 40, 0x808080);
        ShapePtr dot = rect(10, 10, 6, 6, 0xFF0000), other = rect(60, 20, 6, 6, 0x00FF00);
        BitmapDataPtr pixels = std::make_shared<BitmapData>(8, 8, false, 0xFF0000FF);
        BitmapPtr icon = std::make_shared<Bitmap>(pixels);
        Parts() {
            icon->setX(80);
            icon->setY(4);
            for (const DisplayObjectPtr& o : std::vector<DisplayObjectPtr>{ground, dot, other, icon})
                window->addChild(o);
            window->setCacheAsBitmap(true);
            root->addChild(window);
        }
    };
    const double any = 1e9;
    const std::vector<std::tuple<const char*, std::function<void(Parts&)>, double>> changes{
        {"nothing", [](Parts&) {}, 0},
        {"a dot redrawn",
         [](Parts& p) {
             p.dot->graphics().clear();
             p.dot->graphics().beginFill(0x000000);
             p.dot->graphics().drawRect(12, 12, 6, 6);
         },
         14 * 14},
        {"a dot moved", [](Parts& p) { p.dot->setX(30); }, any},
        {"a dot hidden", [](Parts& p) { p.other->setVisible(false); }, 10 * 10},
        {"a dot taken away", [](Parts& p) { p.window->removeChild(p.other); }, any},
        {"a dot added", [](Parts& p) { p.window->addChild(rect(40, 5, 4, 4, 0xFFFF00)); }, 8 * 8},
        {"a dot put under the ground", [](Parts& p) { p.window->setChildIndex(p.dot, 0); }, any},
        {"an icon's pixels changed in part", [](Parts& p) { p.pixels->fillRect(Rectangle(0, 0, 2, 2), 0xFFFFFF00); },
         any},
        {"the window moved", [](Parts& p) { p.window->setX(3); }, any},
    };
    // When the change comes: while it is off the stage over frames, in the frame it is taken
    // off (before that frame's render), or in the frame it comes back.
    const std::vector<std::pair<const char*, int>> moments{{"while off", 0}, {"as it leaves", 1}, {"as it returns", 2}};
    // What leaves the stage: the picture itself, or an interface holding it.
    const std::vector<std::pair<const char*, bool>> leaving{{"the picture", false}, {"its holder", true}};
    for (const auto& [what, change, mostRedrawn] : changes)
        for (const auto& [when, moment] : moments)
            for (const auto& [who, holder] : leaving) {
                SCOPED_TRACE(std::string(what) + ", " + when + ", " + who);
                Parts p;
                const DisplayObjectPtr off = holder ? DisplayObjectPtr(p.root) : DisplayObjectPtr(p.window);
                auto stage = whiteStage(200, 40);
                // The same colour again is no change of the stage either.
                stage->setColor(0xFFFFFF);
                stage->addChild(off);
                ASSERT_TRUE(stage->renderFrame());
                const int draws = p.ground->draws;
                if (moment == 1) change(p);
                stage->removeChild(off);
                stage->renderFrame();
                if (moment == 0) change(p);
                stage->renderFrame();
                stage->setColor(0xFFFFFF);
                stage->addChild(off);
                if (moment == 2) change(p);
                ASSERT_TRUE(stage->renderFrame());
                if (mostRedrawn == 0) EXPECT_EQ(p.ground->draws, draws);
                if (p.ground->draws > draws) EXPECT_LE(p.ground->drawnArea, mostRedrawn);

                Parts q;
                change(q);
                auto fresh = whiteStage(200, 40);
                fresh->addChild(holder ? DisplayObjectPtr(q.root) : DisplayObjectPtr(q.window));
                ASSERT_TRUE(fresh->renderFrame());
                EXPECT_EQ(differing(*stage, *fresh), 0);
            }
}

// A new colour of the stage's ground paints the whole frame again; a cached picture in it
// is copied, and what changed inside it in the same frame is all it draws again.
TEST(Render, TheStagesNewColourRedrawsOnlyWhatChangedInACachedPicture) {
    const double any = 1e9;
    const std::vector<std::tuple<const char*, std::function<void(Shape&, Sprite&)>, double>> changes{
        {"nothing", [](Shape&, Sprite&) {}, 0},
        {"a dot redrawn",
         [](Shape& dot, Sprite&) {
             dot.graphics().clear();
             dot.graphics().beginFill(0x000000);
             dot.graphics().drawRect(12, 12, 6, 6);
         },
         14 * 14},
        {"a dot hidden", [](Shape& dot, Sprite&) { dot.setVisible(false); }, 10 * 10},
        {"the picture moved", [](Shape&, Sprite& window) { window.setX(3); }, any},
    };
    for (const auto& [what, change, mostRedrawn] : changes) {
        SCOPED_TRACE(what);
        // The ground narrower than the stage: the stage's colour shows beside it.
        auto build = [](std::shared_ptr<CountedRect>& ground, ShapePtr& dot) {
            auto window = std::make_shared<Sprite>();
            ground = CountedRect::create(200, 40, 0x808080);
            dot = rect(10, 10, 6, 6, 0xFF0000);
            window->addChild(ground);
            window->addChild(dot);
            window->setCacheAsBitmap(true);
            return window;
        };
        std::shared_ptr<CountedRect> ground;
        ShapePtr dot;
        auto window = build(ground, dot);
        auto stage = whiteStage(220, 50);
        stage->addChild(window);
        ASSERT_TRUE(stage->renderFrame());
        const int draws = ground->draws;
        stage->setColor(0x3366CC);
        change(*dot, *window);
        ASSERT_TRUE(stage->renderFrame());
        if (mostRedrawn == 0) EXPECT_EQ(ground->draws, draws);
        if (ground->draws > draws) EXPECT_LE(ground->drawnArea, mostRedrawn);

        std::shared_ptr<CountedRect> freshGround;
        ShapePtr freshDot;
        auto freshWindow = build(freshGround, freshDot);
        change(*freshDot, *freshWindow);
        auto fresh = whiteStage(220, 50);
        fresh->setColor(0x3366CC);
        fresh->addChild(freshWindow);
        ASSERT_TRUE(fresh->renderFrame());
        EXPECT_EQ(differing(*stage, *fresh), 0);
    }
}

// A group drawn first into a cached picture is drawn straight into it: each group below
// against the same group behind a clear shape, which keeps it a group of its own; whole, and
// again after a change inside it redraws part of the picture.
TEST(Render, AGroupDrawnFirstIntoAPictureIsDrawnAsOneOfItsOwn) {
    auto pixels = std::make_shared<BitmapData>(16, 12, true, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            pixels->setPixel32(x, y, 0x40000000u + ((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) & 0xBFFFFFFFu));
    auto gradient = [] {
        auto s = std::make_shared<Shape>();
        s->graphics().beginGradientFill(GradientType::LINEAR, {0xFF0000, 0x0000FF}, {0.9, 0.3}, {0, 255},
                                        Matrix(0.02, 0.01, -0.01, 0.02, 20, 20));
        s->graphics().drawRect(0, 0, 60, 50);
        s->graphics().endFill();
        return s;
    };
    auto modes = [&](SpritePtr g) {
        g->addChild(gradient());
        auto icon = std::make_shared<Bitmap>(pixels, PixelSnapping::NEVER, true);
        icon->setX(14.3);
        icon->setY(9.6);
        icon->setScaleX(1.7);
        g->addChild(icon);
        for (const char* mode : {"multiply", "erase", "alpha"}) {
            auto r = rect(4 + 12 * (mode[0] == 'e') + 24 * (mode[0] == 'a'), 30, 10, 10, 0x306090, 0.6);
            r->setBlendMode(mode);
            g->addChild(r);
        }
        return g;
    };
    // Each case's group, and the object whose drawing changes in it.
    struct Group {
        SpritePtr top;
        DisplayObjectPtr changed;
    };
    const std::vector<std::pair<const char*, std::function<Group()>>> cases{
        {"a layer",
         [&] {
             auto g = modes(std::make_shared<Sprite>());
             g->setBlendMode("layer");
             return Group{g, g->getChildAt(0)};
         }},
        {"masked by a rectangle",
         [&] {
             auto g = modes(std::make_shared<Sprite>());
             auto mask = rect(6, 5, 40, 33, 0x00FF00, 0.5);
             g->addChild(mask);
             g->setMask(mask);
             return Group{g, g->getChildAt(1)};
         }},
        {"a layer inside a mask, a layer first in it",
         [&] {
             auto outer = std::make_shared<Sprite>();
             auto inner = modes(std::make_shared<Sprite>());
             inner->setBlendMode("layer");
             auto first = std::make_shared<Sprite>();
             first->setBlendMode("layer");
             first->addChild(rect(2, 2, 20, 20, 0x20A040, 0.7));
             inner->addChildAt(first, 0);
             outer->addChild(inner);
             auto mask = rect(3, 4, 50, 40, 0x00FF00);
             outer->addChild(mask);
             outer->setMask(mask);
             return Group{outer, first->getChildAt(0)};
         }},
        {"masked between pixels",
         [&] {
             auto g = modes(std::make_shared<Sprite>());
             auto mask = rect(6.5, 5, 40, 33, 0x00FF00);
             g->addChild(mask);
             g->setMask(mask);
             return Group{g, g->getChildAt(1)};
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        std::vector<StagePtr> stages;
        std::vector<Group> groups;
        for (bool behindClear : {false, true}) {
            auto stage = whiteStage(80, 60);
            auto window = std::make_shared<Sprite>();
            window->setCacheAsBitmap(true);
            window->setScaleX(1.25);
            window->setX(0.5);
            window->setY(1);
            if (behindClear) window->addChild(rect(0, 0, 60, 50, 0x000000, 0));
            Group g = make();
            window->addChild(g.top);
            stage->addChild(window);
            ASSERT_TRUE(stage->renderFrame());
            stages.push_back(stage);
            groups.push_back(g);
        }
        EXPECT_EQ(differing(*stages[0], *stages[1]), 0) << "drawn whole";
        for (std::size_t i = 0; i < 2; ++i) {
            groups[i].changed->setX(3);
            ASSERT_TRUE(stages[i]->renderFrame());
        }
        EXPECT_EQ(differing(*stages[0], *stages[1]), 0) << "drawn again in part";
    }

    // Over what the picture drew before it, a layer's eraser takes away the layer's pixels alone.
    for (bool ownDrawing : {false, true}) {
        SCOPED_TRACE(ownDrawing ? "the picture's own drawing under it" : "a shape under it");
        auto stage = whiteStage(40, 20);
        auto window = std::make_shared<Sprite>();
        window->setCacheAsBitmap(true);
        if (ownDrawing) {
            window->graphics().beginFill(0x808080);
            window->graphics().drawRect(0, 0, 40, 20);
        } else {
            window->addChild(rect(0, 0, 40, 20, 0x808080));
        }
        auto layer = std::make_shared<Sprite>();
        layer->setBlendMode("layer");
        layer->addChild(rect(0, 0, 20, 20, 0xFF0000));
        auto eraser = rect(0, 0, 10, 20, 0x000000);
        eraser->setBlendMode("erase");
        layer->addChild(eraser);
        window->addChild(layer);
        stage->addChild(window);
        ASSERT_TRUE(stage->renderFrame());
        EXPECT_EQ(hex(stagePixel(*stage, 5, 10)), "FF808080");
        EXPECT_EQ(hex(stagePixel(*stage, 15, 10)), "FFFF0000");
    }
}
