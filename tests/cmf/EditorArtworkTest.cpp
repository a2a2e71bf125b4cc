// The editor's control clips and small icons, beyond what the catalogue checker asks of
// every family: the sizes, origins and frames their drivers place and step by, and faces
// that differ.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ArtworkFamilySupport.h"

namespace cmf::test {
namespace {

class EditorArtworkTest : public ArtworkFamilyTest {
protected:
    // A child's drawing alone, in the clip's space.
    std::shared_ptr<aeris::BitmapData> face(const std::shared_ptr<aeris::MovieClip>& parent, const std::string& path,
                                            int w, int h) {
        auto part = parent->getChildByPath(path);
        EXPECT_TRUE(part) << path;
        if (!part) return std::make_shared<aeris::BitmapData>(w, h, true, 0);
        return render(part, w, h, part->matrix());
    }
};

// Icons sit from the top left inside their grid: no ink beyond their box.
TEST_F(EditorArtworkTest, IconsStayInsideTheirGrid) {
    for (const FamilySymbol& s : readFamily("editor")) {
        if (s.name.size() < 4 || s.name.substr(s.name.size() - 4) != "Icon") continue;
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.originX, 0);
        auto icon = clip(s.clip);
        const aeris::Rectangle ink = icon->getBounds(icon);
        EXPECT_GE(ink.x, 0);
        EXPECT_GE(ink.y, 0);
        EXPECT_LE(ink.x + ink.width, s.width + 0.01);
        EXPECT_LE(ink.y + ink.height, s.height + 0.01);
        auto picture = render(icon, s.width + 4, s.height + 4);
        EXPECT_EQ(coverage(*picture, s.width, 0, 4, s.height + 4) + coverage(*picture, 0, s.height, s.width, 4), 0);
    }
}

// The colour preview's pair is the decorator, 110 x 55: the new colour's touch square is its
// left half and the old colour's its right half.
TEST_F(EditorArtworkTest, TheColourPairIsTheDecoratorSplitAt55) {
    auto preview = clip("colorPickerCompactPreviousCurrent");
    auto oldnew = std::dynamic_pointer_cast<aeris::MovieClip>(preview->getChildByName("oldnew"));
    ASSERT_TRUE(oldnew);
    EXPECT_EQ(oldnew->artworkId(), "colorPickerCompactDecorator");
    EXPECT_EQ(oldnew->width(), 110);
    EXPECT_EQ(oldnew->height(), 55);
    EXPECT_EQ(std::floor(oldnew->width() / 2), 55);
    // The add mark lies over the new colour.
    const aeris::Rectangle add = preview->getChildByName("addOverlay")->getBounds(preview);
    EXPECT_LE(add.x + add.width, 55);
}

// The wheel's origin is its centre; the ring is 400 and the inner wheel 240 across, and
// the items' circle (radius 160) runs between them.
TEST_F(EditorArtworkTest, TheWheelIsDrawnAboutItsCentre) {
    auto wheel = clip("roundButtonWheel");
    const aeris::Rectangle outer = wheel->getChildByName("wheel")->getBounds(wheel);
    const aeris::Rectangle inner = wheel->getChildByName("innerWheel")->getBounds(wheel);
    EXPECT_NEAR(outer.width, 400, 1);
    EXPECT_NEAR(outer.x, -200, 1);
    EXPECT_NEAR(inner.width, 240, 1);
    EXPECT_NEAR(inner.y, -120, 1);
    auto picture = render(wheel, 400, 400, aeris::Matrix(1, 0, 0, 1, 200, 200));
    EXPECT_GT(alphaAt(*picture, 200 + 160, 200 + 40), 0u) << "ring at the items' radius";
    auto main = clip("roundButtonWheelMain");
    const aeris::Rectangle button = main->getBounds(main);
    EXPECT_NEAR(button.x + button.width / 2, 0, 0.5);
    EXPECT_NEAR(button.y + button.height / 2, 0, 0.5);
}

// Faces a driver switches between never look alike.
TEST_F(EditorArtworkTest, StateFacesDiffer) {
    struct Faces {
        const char* clip;
        std::vector<std::string> paths;
        int w, h;
    };
    const Faces table[] = {
        {"panelButton",
         {"back", "backHilite", "backSelect", "settingsBack", "settingsBackHilite", "settingsBackSelect"},
         44,
         44},
        {"plainButton", {"hilite", "selected", "disabled"}, 100, 50},
        {"layerItem", {"back", "backSelect"}, 200, 80},
        {"gradientStop", {"back", "backH"}, 34, 44},
        {"levelSlider", {"back", "backdisabled"}, 200, 20},
        {"controlBarItemClip", {"back", "select"}, 100, 100},
        {"swipeScrollClip", {"dot1.back", "dot1.select"}, 20, 200},
    };
    for (const Faces& row : table) {
        auto c = clip(row.clip);
        std::vector<std::shared_ptr<aeris::BitmapData>> drawn;
        for (const auto& p : row.paths) drawn.push_back(face(c, p, row.w, row.h));
        for (std::size_t i = 0; i < drawn.size(); ++i)
            for (std::size_t j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(samePixels(*drawn[i], *drawn[j]))
                    << row.clip << ": " << row.paths[i] << " and " << row.paths[j];
    }
}

// Clips whose frames a driver picks show a different picture in each frame: the panel
// arrow (left, right, up, down), the layer's visibility toggle, the bar button's tabs and
// the plain button's backgrounds.
TEST_F(EditorArtworkTest, EveryFrameOfASteppedChildDiffers) {
    struct Stepped {
        const char* clip;
        const char* path;
        int frames;
    };
    const Stepped table[] = {
        {"panelBackground", "arrow", 4},     {"panelBackgroundW", "arrow", 4},
        {"layerItem", "showButton", 4},      {"barButton", "back", 3},
        {"plainButton", "hilite.back", 4},   {"plainButton", "hilite.backSelected", 4},
        {"plainButton", "disabled.back", 4}, {"plainButton", "selected.back", 4},
    };
    for (const Stepped& row : table) {
        auto c = clip(row.clip);
        auto stepped = std::dynamic_pointer_cast<aeris::MovieClip>(c->getChildByPath(row.path));
        ASSERT_TRUE(stepped) << row.clip << " " << row.path;
        ASSERT_EQ(stepped->totalFrames(), row.frames) << row.clip << " " << row.path;
        std::vector<std::shared_ptr<aeris::BitmapData>> drawn;
        for (int frame = 1; frame <= row.frames; ++frame) {
            stepped->gotoAndStop(frame);
            drawn.push_back(render(stepped, 64, 64));
        }
        for (int i = 0; i < row.frames; ++i)
            for (int j = i + 1; j < row.frames; ++j)
                EXPECT_FALSE(samePixels(*drawn[i], *drawn[j]))
                    << row.clip << " " << row.path << " frames " << i + 1 << " and " << j + 1;
    }
    // Frame 1 of the arrow points left: its tip is at the left edge, halfway down.
    auto arrow = std::dynamic_pointer_cast<aeris::MovieClip>(clip("panelBackground")->getChildByName("arrow"));
    arrow->gotoAndStop(1);
    auto left = render(arrow, 20, 20);
    EXPECT_GT(alphaAt(*left, 1, 10), 0u);
    EXPECT_EQ(alphaAt(*left, 1, 2), 0u);
}

// The colour button's oval is inset by the `color` child's own place: 4, 3.
TEST_F(EditorArtworkTest, TheColourButtonsOvalIsInsetByItsPlace) {
    auto button = clip("searchColorButton");
    auto color = button->getChildByName("color");
    EXPECT_EQ(color->x(), 4);
    EXPECT_EQ(color->y(), 3);
    EXPECT_EQ(button->width(), 40);
    EXPECT_EQ(button->height(), 30);
}

}  // namespace
}  // namespace cmf::test
