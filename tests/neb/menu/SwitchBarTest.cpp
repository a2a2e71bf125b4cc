/*
 * Drives switch bars through stage mouse input and direct calls, checking part widths, hit
 * testing, fired values and the coupling to a view stack. The layout tests only build a bar and
 * ask it for its parts, with no stage started. The tracking tests first start a workspace, then
 * send mouse events through the stage's listeners to the bar, whose theme and target both write to
 * the shared input log. Because that log is shared, a test clears it or filters it by prefix
 * before it compares the lines of one step.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MenuTestSupport.h"
#include "neb/view/NEBViewStack.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// "bar <id> <change>" for each refresh of a bar.
class RecordingSwitchBarTheme : public NEBSwitchBarTheme {
public:
    // Logs the change code and does not call the base class, so the log shows the order of
    // refreshes mixed with the target's messages.
    void refreshGraphics(const BarPtr& bar, const std::string& change) override {
        inputLog().push_back("bar " + bar->get_id() + " " + change);
    }
};

// A bar 300 x 20 at (20, 20): parts 100 wide at x 20, 120 and 220.
class SwitchBarTest : public MenuWorld {
protected:
    // The MenuWorld constructor has already made a plain NEBSwitchBarTheme. This one is created
    // after it and before any bar exists, and the refreshes of the bars then arrive here as "bar
    // sb ..." lines.
    SwitchBarTest() { barTheme = NEBObject::create<RecordingSwitchBarTheme>(); }

    // An empty parts argument stands for three plain parts a, b and c. startMenus clears the log
    // at its end, so refreshes during the start do not show up in a test's expectations.
    void startBar(const std::string& attributes, const std::string& parts = "") {
        const std::string content = parts.empty() ? R"(<part title="a"/><part title="b"/><part title="c"/>)" : parts;
        startMenus(R"(<switchBar id="sb" x="20" y="20" width="300" height="20" target="t" selector="sw" )" +
                   attributes + ">" + content + R"(</switchBar>
                   <recordingTarget id="t" x="0" y="300" width="10" height="10"/>)");
        bar = object<NEBSwitchBar>("sb");
    }
    static std::vector<double> widths(NEBSwitchBar& bar) {
        std::vector<double> out;
        for (const auto& part : bar.get_parts()) out.push_back(part->get_width());
        return out;
    }

    std::shared_ptr<RecordingSwitchBarTheme> barTheme;
    std::shared_ptr<NEBSwitchBar> bar;
};

// The widths are whole numbers that add up to the bar's width rounded down, so 100.5 gives 100 in
// all. The table fits right edges rounded up: 10 over 4 parts has edges at 2.5, 5, 7.5 and 10,
// rounded to 3, 5, 8 and 10, hence 3, 2, 3, 2. With fewer pixels than parts, as in 2 over 3, the
// last part gets 0.
TEST_F(SwitchBarTest, PartWidthsSpreadTheRemainder) {
    const struct {
        double width;
        int parts;
        std::vector<double> expected;
    } cases[] = {
        {100, 3, {34, 33, 33}}, {101, 3, {34, 34, 33}}, {10, 4, {3, 2, 3, 2}},
        {7, 4, {2, 2, 2, 1}},   {2, 3, {1, 1, 0}},      {100.5, 3, {34, 33, 33}},
    };
    for (const auto& c : cases) {
        auto made = build<NEBSwitchBar>("<switchBar/>");
        made->set_width(c.width);
        // Each addition asks for new sizes, so the widths read below must reflect the final count
        // and not the count at the time a part was added.
        for (int i = 0; i < c.parts; ++i) {
            made->addPart(NEBObject::create<NEBSwitchBarPart>(), NEBSwitchBar::ADD_TO_END, NEBSwitchBar::DO_CALC_SIZES);
        }
        EXPECT_EQ(widths(*made), c.expected) << c.width << " / " << c.parts;
    }
    // With automatic widths off, the part keeps its own 7 although the bar is 90 wide.
    auto fixed = build<NEBSwitchBar>(R"(<switchBar width="90" partAutoWidth="no"><part width="7"/></switchBar>)");
    EXPECT_THAT(widths(*fixed), ElementsAre(7));
}

TEST_F(SwitchBarTest, PartsPlacesAndHits) {
    // In a part's markup "no" and "yes" leave the defaults standing, enabled and not selected;
    // "false" and "true" do take effect.
    auto made = build<NEBSwitchBar>(R"(<switchBar width="90" height="20">
        <part enabled="no" selected="yes"/><part enabled="false" selected="true"/></switchBar>)");
    const auto parts = made->get_parts();
    EXPECT_TRUE(parts[0]->get_enabled());
    EXPECT_FALSE(parts[0]->get_selected());
    EXPECT_FALSE(parts[1]->get_enabled());
    EXPECT_TRUE(parts[1]->get_selected());
    EXPECT_EQ(parts[0]->get_posInfo(), "first");
    EXPECT_EQ(parts[1]->get_posInfo(), "last");
    // count - 1 appends rather than inserting before the last part.
    auto third = NEBObject::create<NEBSwitchBarPart>();
    // Adding the third part also moves the place info: the former "last" part becomes "mid", and
    // all three are now 30 wide.
    made->addPart(third, 1, NEBSwitchBar::DO_CALC_SIZES);
    EXPECT_EQ(made->getPartIndex(third), 2);
    EXPECT_EQ(parts[1]->get_posInfo(), "mid");
    // Points are relative to the bar. A part covers its left edge but not its right one, and y 20
    // is already outside a bar 20 high.
    EXPECT_EQ(made->getPartForPoint(aeris::Point(30, 5)), parts[1]);  // the border belongs to the right
    EXPECT_EQ(made->getPartForPoint(aeris::Point(29, 5)), parts[0]);
    EXPECT_EQ(made->getPartForPoint(aeris::Point(30, 20)), nullptr);
    // This part names the bar but was not added to its list. Index and local position are then -1,
    // while get_xPos gives 90, the end of the three real parts.
    auto stranger = NEBObject::create<NEBSwitchBarPart>();
    stranger->set_bar(made);
    EXPECT_EQ(made->getLocalXposForPart(stranger), -1);
    EXPECT_EQ(stranger->get_xPos(), 90);
    EXPECT_EQ(stranger->get_indexInBar(), -1);
    // Removal clears the part's bar and shares the 90 among the two that remain.
    made->removePart(third, NEBSwitchBar::DO_CALC_SIZES);
    EXPECT_EQ(third->get_bar(), nullptr);
    EXPECT_THAT(widths(*made), ElementsAre(45, 45));
}

// Parts are 100 wide from x 20, so x 30, 130 and 230 press parts 0, 1 and 2. In the live case the
// press, the two moves onto new parts and the release give 0, 1, 2, 2. In the last two cases the
// pressed part does not become the selection, so the selected part 0 is reported.
TEST_F(SwitchBarTest, TheThreeFiringModes) {
    // One bar per case, bar i at y 20 + 40 i, reporting "sw<i>"; x as for the others.
    const struct {
        const char* name;
        const char* attributes;
        const char* parts;
        double pressX;
        std::vector<std::pair<double, double>> moves;  // y relative to the bar's middle
        double holdMs;
        std::pair<double, double> release;
        std::vector<std::string> values;
        int selectedAfter;
    } cases[] = {
        {"final", "", "", 30, {}, 0, {30, 0}, {"0"}, 0},
        {"live with radio", "liveFire=\"true\"", "", 30, {{130, 0}, {230, 0}}, 0, {230, 0}, {"0", "1", "2", "2"}, 2},
        {"continuous", "continues=\"true\"", "", 30, {}, 1050, {30, 0}, {"0", "0", "0", "0", "0", "0"}, 0},
        {"released outside", "", "", 30, {{30, 70}}, 0, {30, 70}, {}, -1},
        {"final without radio reports the selected part",
         "radioBehaviour=\"false\"",
         R"(<part selected="true"/><part/><part/>)",
         130,
         {{135, 0}},
         0,
         {135, 0},
         {"0"},
         0},
        {"final onto a disabled part re-reports the selection",
         "",
         R"(<part selected="true"/><part/><part enabled="false"/>)",
         130,
         {{230, 0}},
         0,
         {230, 0},
         {"0"},
         0},
    };
    std::string bars;
    int i = 0;
    for (const auto& c : cases) {
        const std::string parts = c.parts[0] ? c.parts : R"(<part/><part/><part/>)";
        bars += "<switchBar id=\"sb" + std::to_string(i) + "\" x=\"20\" y=\"" + std::to_string(20 + 40 * i) +
                "\" width=\"300\" height=\"20\" target=\"t\" selector=\"sw" + std::to_string(i) + "\" " + c.attributes +
                ">" + parts + "</switchBar>";
        ++i;
    }
    startMenus(bars + R"(<recordingTarget id="t" x="0" y="350" width="10" height="10"/>)");
    i = 0;
    for (const auto& c : cases) {
        // The middle of bar i. For "released outside", bar 3 has its middle at 150, and the offset
        // of 70 ends at y 220, on the top edge of bar 5; bar 3 still handles the release and must
        // send nothing.
        const double y = 30 + 40 * i;
        const std::string prefix = "t sw" + std::to_string(i) + " ";
        inputLog().clear();
        stage->mouseDown(c.pressX, y);
        for (const auto& [x, dy] : c.moves) stage->mouseMove(x, y + dy);
        if (c.holdMs > 0) loop_->advance(c.holdMs);
        stage->mouseUp(c.release.first, y + c.release.second);
        std::vector<std::string> values;
        // Any line with this bar's selector counts, and its last word is the value: "t sw1
        // controlStateNone value 2" gives "2". The blank at the end of the prefix ends the
        // selector.
        for (const auto& line : inputLog())
            if (line.rfind(prefix, 0) == 0) values.push_back(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(values, c.values) << c.name;
        auto bar = object<NEBSwitchBar>("sb" + std::to_string(i));
        EXPECT_EQ(bar->get_selectedPartIdx(), c.selectedAfter) << c.name;
        // Whatever the mode and wherever the release happens, no part may stay highlighted.
        for (const auto& part : bar->get_parts()) EXPECT_FALSE(part->get_clickHilited()) << c.name;
        ++i;
    }
}

// The whole log is compared, so the absence of a "t sw" line also shows that leaving the bar
// before the release sends nothing. The release outside refreshes with clickOut a second time.
TEST_F(SwitchBarTest, TheChangeCodesOfATracking) {
    startBar("");
    stage->mouseDown(30, 30);
    stage->mouseMove(30, 100);
    stage->mouseUp(30, 100);
    EXPECT_THAT(inputLog(), ElementsAre("bar sb clickIn", "bar sb clickOut", "bar sb clickOut"));
}

// Bar and stack are each other's target, so a switch on one side must not come back as a new
// message from the other.
TEST_F(SwitchBarTest, FollowsAViewStackWithoutEchoing) {
    startMenus(R"(<switchBar id="sb" x="20" y="20" width="300" height="20" target="stack" selector="switchView">
                    <part title="a" selected="true"/><part title="b"/><part title="c"/></switchBar>
                  <viewStack id="stack" x="20" y="50" width="300" height="100" target="sb">
                    <recordingView id="one"/><recordingView id="two"/><recordingView id="three"/></viewStack>)");
    bar = object<NEBSwitchBar>("sb");
    auto stack = object<NEBViewStack>("stack");
    stage->mouseDown(250, 30);
    stage->mouseUp(250, 30);
    EXPECT_EQ(stack->get_currentChapterIndex(), 2);
    EXPECT_EQ(bar->get_selectedPartIdx(), 2);

    inputLog().clear();
    // The stack tells the bar, which takes over the index with a single "external" refresh.
    stack->switchToView(Value(1), NEBViewStack::VIEWSTACK_DO_MSG_TARGET);
    EXPECT_EQ(bar->get_selectedPartIdx(), 1);
    EXPECT_THAT(inputLog(), ElementsAre("bar sb external"));

    // Same index, a sender that is no stack, and a test: nothing changes.
    inputLog().clear();
    stack->switchToView(Value(1), NEBViewStack::VIEWSTACK_DO_MSG_TARGET);
    EXPECT_TRUE(NEBControlMessage::test(bar, NEBViewStack::VIEWSTACK_VIEWSWITCHED, stack));
    NEBControlMessage::send(bar, NEBViewStack::VIEWSTACK_VIEWSWITCHED, bar);
    EXPECT_EQ(bar->get_selectedPartIdx(), 1);
    EXPECT_THAT(inputLog(), IsEmpty());

    // switchToPart ignores the enabled flags and sends; unknown parts change nothing.
    bar->set_enabled(false);
    // No log is compared from here on, so only the resulting indexes count. The bar has three
    // parts, which puts 5 out of range.
    bar->switchToPart(0);
    EXPECT_EQ(stack->get_currentChapterIndex(), 0);
    bar->switchToPart(5);
    bar->switchToPart(std::string("nobody"));
    EXPECT_EQ(bar->get_selectedPartIdx(), 0);
}

}  // namespace
}  // namespace neb::test
