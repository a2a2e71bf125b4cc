/*
 * Checks how a split view shares its length between two views and the 5 pixel section between
 * them. Most cases build a view from markup, change it through setView1Size, sizeTo or a simulated
 * drag, and compare one line of text that holds both lengths and the second view's place. The
 * views in a horizontal split share the net length, which is the width less 5, so 205 leaves 200.
 * Collapsing, returning, focus and the grip are checked on top of that. Section and grip are read
 * after refreshGraphics, which brings them in line with the lengths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "InputTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/BitmapData.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultSplitViewTheme.h"
#include "neb/view/NEBLayoutManager.h"
#include "neb/view/NEBSplitView.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

// Split views on the default split-view theme (middle section 5, snap 0.25, the grip of
// resource/artwork/splitView.svg).
class SplitViewTest : public InputWorld {
protected:
    // The artwork library goes in first, then the image resource that names the grip, then the
    // theme that draws with it.
    SplitViewTest() {
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id=\"splitView\" className=\"splitView\"/></resource>"));
        NEBObject::create<NEBDefaultSplitViewTheme>();
    }
    // The library instance is global to the process, so it is taken out again and does not reach
    // the next test.
    ~SplitViewTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    // A horizontal split view 205 x 100: "a" 100 wide, the middle section, "b" 100 wide.
    std::shared_ptr<NEBSplitView> split(const std::string& attributes, double width = 205) {
        // With the default width each half is (205 - 5) / 2 = 100 and "b" starts at 105. A width
        // of 105 gives halves of 50 with "b" at 55.
        const double half = (width - 5) / 2;
        return build<NEBSplitView>("<splitView id=\"s\" width=\"" + std::to_string(width) + "\" height=\"100\" " +
                                   attributes + "><view id=\"a\" width=\"" + std::to_string(half) +
                                   "\" height=\"100\"/><view id=\"b\" x=\"" + std::to_string(half + 5) + "\" width=\"" +
                                   std::to_string(half) + "\" height=\"100\"/></splitView>");
    }
    // Puts visibility, both widths and the second view's x into one text, for example "100 100 at
    // 105" or "hidden 200 at 5", so that one comparison catches a wrong share as well as a wrong
    // place. It reads widths and x, and so fits horizontal splits only.
    static std::string lengths(const std::shared_ptr<NEBSplitView>& s) {
        auto text = [](const NEBViewPtr& v) {
            return v->get_visible() ? aeris::numberToString(v->get_width()) : std::string("hidden");
        };
        return text(s->get_view1()) + " " + text(s->get_view2()) + " at " +
               aeris::numberToString(s->get_view2()->get_x());
    }
};

TEST_F(SplitViewTest, AHideableViewSnapsShutAndBackAtItsMinimum) {
    auto s = split("minSize1=\"100\" hideable1=\"true\"");
    // The steps run on one view, and each starts from the state the step before left behind. That
    // is why asking for 10 gives two different results. With a minimum of 100, the view shuts
    // below 0.25 * 100 = 25 and opens again from 0.75 * 100 = 75. While it is shut, the other view
    // gets the whole net length of 200 and starts at 5.
    const struct {
        double asked;
        const char* result;
    } steps[] = {
        {25, "100 100 at 105"},                             // a quarter of the minimum holds
        {24.9, "hidden 200 at 5"},                          // below it collapses
        {74, "hidden 200 at 5"},                            // stays shut below three quarters
        {75, "100 100 at 105"},                             // comes back at the minimum
        {150, "150 50 at 155"},    {10, "100 100 at 105"},  // one step from above stops at the minimum ...
        {10, "hidden 200 at 5"},                            // ... the next one collapses
    };
    for (const auto& step : steps) {
        s->setView1Size(step.asked);
        EXPECT_EQ(lengths(s), step.result) << "asked " << step.asked;
    }
    // The last step left the first view shut, so the section now lies at the left edge.
    s->refreshGraphics();
    EXPECT_EQ(s->get_middleSectionRect().x, 0);
    EXPECT_EQ(s->get_middleSectionRect().width, 5) << "the collapsed side's section can still be dragged";

    auto fixed = split("minSize1=\"100\"");
    fixed->setView1Size(3);
    EXPECT_EQ(lengths(fixed), "100 100 at 105") << "not hideable: stops at the minimum";
    // The minima ask for 240 but the net length is 200. The second view gets its 120, the first
    // what is left, 80, and the second starts at 80 + 5 = 85.
    auto tight = split("minSize1=\"120\" minSize2=\"120\"");
    tight->setView1Size(120);
    EXPECT_EQ(lengths(tight), "80 120 at 85") << "minima that do not fit: the second keeps its own";
    auto second = split("minSize2=\"100\" hideable2=\"true\"");
    // 20 is below a quarter of 100, so the second view shuts, the first gets 200, and the hidden
    // one is placed at 205, the full width.
    second->setView2Size(20);
    EXPECT_EQ(lengths(second), "200 hidden at 205") << "a collapsed second view goes to the far edge";
}

TEST_F(SplitViewTest, ResizesAreSharedBySizeMode) {
    const struct {
        const char* attributes;
        // Widths are applied one after the other to the same view, so a later result builds on the
        // earlier one. Growing by 7 gives 3 to each view and leaves 1. The first view gets it at
        // 212 (104 and 103), the second at 219 (107 and 107). Shrinking by 7 takes 3 from each and
        // the odd one from the first. An unknown mode shares like the default.
        std::vector<double> widths;
        std::vector<std::string> results;
    } cases[] = {
        {"", {212, 219}, {"104 103 at 109", "107 107 at 112"}},  // the rest alternates
        {"", {198}, {"96 97 at 101"}},
        {"", {210.5}, {"103 102 at 108"}},  // the half is lost
        {"sizeMode=\"first\"", {212}, {"107 100 at 112"}},
        {"sizeMode=\"second\"", {212}, {"100 107 at 105"}},
        {"sizeMode=\"other\"", {212}, {"104 103 at 109"}},
    };
    for (const auto& c : cases) {
        auto s = split(c.attributes);
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            s->sizeTo(c.widths[i], 100);
            EXPECT_EQ(lengths(s), c.results[i]) << c.attributes << " to " << c.widths[i];
        }
    }
    auto onlySecond = split("hideable1=\"true\"");
    onlySecond->get_view1()->set_visible(false);
    // With the first view hidden, the second is the one left to take a change, whatever sizeMode
    // says.
    EXPECT_EQ(onlySecond->get_workingSizeMode(), "second");
    onlySecond->sizeTo(212, 100);
    EXPECT_EQ(lengths(onlySecond), "hidden 207 at 5") << "the hidden view counts 0 and stays shut";
    auto notHideable = split("");
    notHideable->get_view1()->set_visible(false);
    notHideable->sizeTo(212, 100);
    // The net length is 212 - 5 = 207. The returning view gets the default minimum of 10, and the
    // other 197.
    EXPECT_EQ(lengths(notHideable), "10 197 at 15") << "a view that may not hide comes back at its minimum";

    NEBSplitView::set_cProptionalSizing(true);
    auto proportional = split("");
    // Makes the lengths uneven, 50 and 150, since equal ones could not tell proportional sharing
    // from even sharing.
    proportional->setView1Size(50);
    // The shares are taken of the new net length, 220. Of the old 200 they would be exactly 5 and
    // 15 and leave no rest.
    proportional->sizeTo(225, 100);
    // 50 / 220 and 150 / 220 of +20 truncated give 4 and 13; the rest 3 goes to the first.
    EXPECT_EQ(lengths(proportional), "57 163 at 62");
}

TEST_F(SplitViewTest, CodeSplitsTheNetLengthAndMinimumSizesAddUp) {
    auto s = split("", 105);
    // A width of 105 leaves a net length of 100, so the fraction reads as a percentage. 0.333
    // gives 33 whole pixels, and the second view takes the other 67.
    s->updateFromMainParameters(0.5);
    EXPECT_EQ(lengths(s), "50 50 at 55");
    s->updateFromMainParameters(0.333);
    EXPECT_EQ(lengths(s), "33 67 at 38");
    // The fraction is worked out from the actual lengths, 33 of 100, so the 0.333 that was passed
    // in does not come back.
    EXPECT_NEAR(s->getView1Fraction(), 0.33, 1e-9);

    auto small = split("minSize1=\"10\" minSize2=\"10\"");
    // The default minimum is set to 0 so that it cannot hide the sum being checked.
    small->set_defMinWidth(0);
    small->set_defMinHeight(0);
    // Along the split the parts add up: 10 + 5 + 10 = 25. Across it, in the next check, they lie
    // side by side and are not added.
    EXPECT_EQ(small->calculateMinSize(NEBLayoutManager::LAYOUT_HORIZONTAL), 25);
    EXPECT_EQ(small->calculateMinSize(NEBLayoutManager::LAYOUT_VERTICAL), 10);
    auto vertical = build<NEBSplitView>(
        "<splitView arrange=\"vertical\" width=\"100\" height=\"205\" minSize1=\"30\">"
        "<view width=\"100\" height=\"100\"/><view y=\"105\" width=\"100\" height=\"100\"/></splitView>");
    vertical->set_defMinHeight(0);
    // 30 + 5 + 10 = 45, where the 10 is the default minimum of the second view, which has none in
    // the markup.
    EXPECT_EQ(vertical->calculateMinSize(NEBLayoutManager::LAYOUT_VERTICAL), 45);
    // The markup gives the views no size behaviour. Across the split they stretch with it; along
    // the split they stay put, which leaves their lengths to the split view.
    EXPECT_EQ(vertical->get_view1()->get_sizeBehaveX(), NEBView::SIZE_BEHAVIOUR_SCALE);
    EXPECT_EQ(vertical->get_view1()->get_sizeBehaveY(), NEBView::SIZE_BEHAVIOUR_TOP);
    vertical->setView1Size(60);
    EXPECT_EQ(vertical->get_view1()->get_height(), 60);
    EXPECT_EQ(vertical->get_view2()->get_y(), 65);
}

// Drags through the workspace: offsets from the press, rounded half up, the cursor over
// the middle section and the grip's place.
TEST_F(SplitViewTest, DraggingTheMiddleSection) {
    start(R"(<window id="w" type="document" x="0" y="0" width="400" height="300">
        <splitView id="s" x="0" y="0" width="205" height="100">
          <recordingView id="a" width="100" height="100" focus="true"/>
          <recordingView id="b" x="105" width="100" height="100"/>
        </splitView></window>)");
    auto s = view<NEBSplitView>("s");
    s->refreshGraphics();
    // The section reaches from x 100 up to, but not including, 105.
    EXPECT_EQ(s->getCursorForPoint({100, 50}), "splitSizeHCursor");
    EXPECT_EQ(s->getCursorForPoint({105, 50}), "") << "the right edge is outside";
    const struct {
        double to;
        const char* result;
    } moves[] = {// +2.5 moves 3, -2.5 moves 2, -4.5 moves 4
                 {104.5, "103 97 at 108"},
                 {99.5, "98 102 at 103"},
                 {97.5, "96 104 at 101"}};
    for (const auto& m : moves) {
        // The press at 102 lies in the section, and the distance from it is what counts. Moving to
        // 104.5 is +2.5, rounded to 3, which gives 103. Moving to 99.5 is -2.5, rounded up to -2,
        // which gives 98.
        down(102, 50);
        move(m.to, 50);
        EXPECT_EQ(lengths(s), m.result) << "to " << m.to;
        up(m.to, 50);
        // Puts the section back under the next press. After the last move it would lie from 96 to
        // 101, and a press at 102 would miss it.
        s->setView1Size(100);
        s->refreshGraphics();
    }
    // The grip: a press outside the section moves nothing.
    down(50, 50);
    move(80, 50);
    up(80, 50);
    EXPECT_EQ(lengths(s), "100 100 at 105");
    // The press at 102 would start a drag if the view were enabled.
    s->set_enabled(false);
    down(102, 50);
    move(150, 50);
    up(150, 50);
    EXPECT_EQ(lengths(s), "100 100 at 105") << "disabled";
}

TEST_F(SplitViewTest, AViewShownAgainGetsBackTheFocus) {
    start(R"(<window id="w" type="document" x="0" y="0" width="400" height="300">
        <splitView id="s" width="205" height="100" minSize1="100" hideable1="true">
          <view id="a" width="100" height="100"><recordingView id="f" focus="true" width="10" height="10"/></view>
          <recordingView id="b" x="105" width="100" height="100" focus="true"/>
        </splitView></window>)");
    auto s = view<NEBSplitView>("s");
    auto window = view<NEBWindow>("w");
    // The focus is on a view inside "a", not on "a" itself, so the split view has to remember a
    // deeper view when "a" is hidden.
    window->setFocusView(view("f"));
    s->setView1Size(0);
    EXPECT_FALSE(view<NEBView>("a")->get_visible());
    // The window must have no focus view at the moment "a" comes back; otherwise nothing is
    // restored, as the second round shows.
    window->setFocusView(nullptr);
    s->setView1Size(100);
    EXPECT_EQ(window->get_focusView(), view("f"));
    s->setView1Size(0);
    // Same steps again, but now "b" has the focus before "a" is shown.
    window->setFocusView(view("b"));
    s->setView1Size(100);
    EXPECT_EQ(window->get_focusView(), view("b")) << "a window with a focus view keeps it";
}

// The grip is centred in the middle section and shown only while both views are.
TEST_F(SplitViewTest, TheGripSitsInTheMiddleSection) {
    auto s = split("minSize1=\"100\" hideable1=\"true\"");
    s->refreshGraphics();
    // The theme keeps the grip in the view's theme data. The later lines use the pointer directly,
    // hence the assertion.
    auto clip = s->get_themeData().get("clip").asObject<aeris::DisplayObject>();
    ASSERT_TRUE(clip);
    // The section's middle is 100 + 2.5 = 102.5. The grip's corner is rounded down to whole pixels
    // on both axes.
    EXPECT_EQ(clip->x(), std::floor(100 + 2.5 - clip->width() / 2));
    EXPECT_EQ(clip->y(), std::floor(50 - clip->height() / 2));
    // The bitmap starts out opaque black, so a pixel of 0 means that nothing was drawn there.
    // getPixel leaves out the alpha value.
    auto shot = std::make_shared<aeris::BitmapData>(205, 100, false, 0xFF000000);
    shot->draw(s->get_displayObject());
    EXPECT_EQ(shot->getPixel(102, 40), 0x4B4B4Bu) << "the grip's back";
    EXPECT_EQ(shot->getPixel(102, 44), 0x9A9A9Au) << "a grip dot";
    EXPECT_EQ(shot->getPixel(102, 10), 0u) << "above the grip";
    s->setView1Size(0);
    // The grip's visibility is checked after a refresh, on the same clip as before.
    s->refreshGraphics();
    EXPECT_FALSE(clip->visible());
}

}  // namespace
}  // namespace neb::test
