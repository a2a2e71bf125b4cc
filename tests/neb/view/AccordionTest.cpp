#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "InputTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/BitmapData.h"
#include "aeris/text/TextField.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultAccordionPanelTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBAccordionView.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A target that writes "<selector> value <value>" for each control message.
class PanelsTarget : public NEBMessageHandler {
public:
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        inputLog().push_back(message->get_selector() + " value " + message->get_data().get("value").asString());
        return true;
    }
};

// A panel that notes each panelUpdated.
class NotedPanel : public NEBAccordionPanel {
public:
    void panelUpdated() override { inputLog().push_back("updated " + iID); }
};

// Accordions on the default panel theme (title strip 19) and its artwork.
class AccordionTest : public InputWorld {
protected:
    AccordionTest() {
        NEBDefaultTheme::defineClasses();
        if (!NEBClasses::classInfoForName("notedPanel")) {
            NEBClasses::addClass("notedPanel", NEBClass::define<NotedPanel, NEBAccordionPanel>("neb::test::NotedPanel"),
                                 "accordionPanel");
        }
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id=\"accordionPanel\" className=\"accordionPanel\"/></resource>"));
        NEBObject::create<NEBDefaultTheme>();
        NEBObject::create<NEBDefaultAccordionPanelTheme>();
        target = NEBObject::create<PanelsTarget>();
    }
    ~AccordionTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    void withTransition() {
        NEBResource::loadResource(
            aeris::XML::parse("<resource><xmlResource id=\"transitions\"><transitions>"
                              "<multiMoveTransition transitionName=\"accordiontransition\" duration=\"200\"/>"
                              "</transitions></xmlResource></resource>"));
        NEBAnimationManager::get_instance()->registerTransitions();
    }

    // An accordion 200 x 300 with the panels, in a document window; the target is "t".
    std::shared_ptr<NEBAccordionView> accordion(const std::string& attributes, const std::string& panels) {
        start(
            "<window id=\"w\" type=\"document\" x=\"0\" y=\"0\" width=\"500\" height=\"500\">"
            "<accordion id=\"acc\" width=\"200\" height=\"300\" " +
            attributes + ">" + panels + "</accordion></window>");
        auto made = view<NEBAccordionView>("acc");
        made->set_target(target);
        inputLog().clear();
        return made;
    }
    static std::string panel(const std::string& id, bool open, const std::string& more = "") {
        return "<notedPanel id=\"" + id + "\" title=\"" + id + "\" collapsed=\"" + (open ? "false" : "true") +
               "\" width=\"200\" height=\"19\" " + more + "/>";
    }
    std::string frames(const std::shared_ptr<NEBAccordionView>& a) {
        std::string out;
        for (const auto& v : a->get_subviews()) {
            if (!out.empty()) out += " ";
            out += frame(v);
        }
        return out;
    }

    std::shared_ptr<PanelsTarget> target;
};

TEST_F(AccordionTest, LayoutPassesShareTheSpaceOrFitTheStack) {
    const struct {
        const char* name;
        std::string attributes;
        std::string panels;
        std::function<void(NEBAccordionView&)> act;
        const char* frames;
        const char* accordion;
    } cases[] = {
        {"second open", "", panel("a", false) + panel("b", true) + panel("c", false),
         [](NEBAccordionView& a) { a.updatePanels(false); }, "0,0 200x19 0,19 200x262 0,281 200x19", "0,0 200x300"},
        {"two open share", "radioMode=\"false\"", panel("a", true) + panel("b", true) + panel("c", false),
         [](NEBAccordionView& a) { a.updatePanels(false); }, "0,0 200x140.5 0,140.5 200x140.5 0,281 200x19",
         "0,0 200x300"},
        {"none open", "", panel("a", false) + panel("b", false) + panel("c", false),
         [](NEBAccordionView& a) { a.updatePanels(false); }, "0,0 200x19 0,19 200x19 0,38 200x19", "0,0 200x300"},
        {"wanted sizes", "useFullHeight=\"false\"",
         panel("a", false) + panel("b", true, "wantedSize=\"100\"") + panel("c", false),
         [](NEBAccordionView& a) { a.updatePanels(false); }, "0,0 200x19 0,19 200x119 0,138 200x19", "0,0 200x157"},
        {"horizontal", "orientation=\"horizontal\"", panel("a", false) + panel("b", true),
         [](NEBAccordionView& a) {
             a.sizeTo(400, 300);
             a.updatePanels(false);
         },
         "0,0 19x300 19,0 381x300", "0,0 400x300"},
        {"radio opening closes the others", "", panel("a", true) + panel("b", false) + panel("c", true),
         [](NEBAccordionView& a) { a.uncollapsePanel(Value(1), false); }, "0,0 200x19 0,19 200x262 0,281 200x19",
         "0,0 200x300"},
        {"an index out of range", "", panel("a", false) + panel("b", false),
         [](NEBAccordionView& a) { a.uncollapsePanel(Value(5), false); }, "0,0 200x19 0,0 200x19", "0,0 200x300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = accordion(c.attributes, c.panels);
        c.act(*a);
        EXPECT_EQ(frames(a), c.frames);
        EXPECT_EQ(frame(a), c.accordion);
    }
}

// Each changed panel hears panelUpdated and the target one "panelsUpdated", at once
// without the transition and at its end with it; a pass that changes nothing is silent.
// Titles that need more than the accordion's extent leave a negative share: the records
// give the open panel less than its title.
TEST_F(AccordionTest, ANegativeShareShowsInTheRecords) {
    auto a = accordion("", panel("a", true) + panel("b", false) + panel("c", false));
    a->set_height(30);
    Value records = a->createCommandList();
    a->updatePanels(false, records);
    EXPECT_EQ(records.items()[0].get("newHeight").asNumber(), 19 + (30 - 57));
    EXPECT_EQ(records.items()[1].get("newY").asNumber(), -8);
    EXPECT_EQ(frames(a), "0,0 200x19 0,0 200x19 0,0 200x19") << "a caller's list is only filled in";
}

TEST_F(AccordionTest, PassesEndOnceWithAndWithoutTheTransition) {
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "with accordiontransition" : "without");
        if (registered) withTransition();
        auto a = accordion("", panel("a", false) + panel("b", false));
        a->updatePanels(true);
        if (registered) {
            EXPECT_THAT(inputLog(), IsEmpty()) << "the frames move first";
            loop_->advance(100);
            EXPECT_THAT(inputLog(), IsEmpty());
            EXPECT_LT(a->panelAt(1)->get_y(), 19);
            loop_->advance(150);
        }
        EXPECT_THAT(inputLog(), ElementsAre("updated b", "panelsUpdated value 0"));
        EXPECT_EQ(frames(a), "0,0 200x19 0,19 200x19");
        inputLog().clear();
        a->updatePanels(true);
        loop_->advance(300);
        EXPECT_THAT(inputLog(), IsEmpty()) << "nothing changed";
    }
}

TEST_F(AccordionTest, TitleTapsOpenAndCloseThroughTheStage) {
    const struct {
        const char* name;
        std::string attributes;
        std::vector<std::pair<double, double>> pressRelease;  // press, release y
        const char* open;                                     // ids of open panels after
    } cases[] = {
        // a open: its title at 0..19 (the window's move region is its top 10 rows), b's
        // at 262..281, c's at 281..300.
        {"radio: tap a closed title", "", {{270, 270}}, "b"},
        {"radio: tap the open title", "", {{15, 15}}, "a"},
        {"plain: tap the open title", "radioMode=\"false\"", {{15, 15}}, ""},
        {"plain: tap a closed title", "radioMode=\"false\"", {{270, 270}}, "ab"},
        {"press one title, release on another", "", {{15, 270}}, "a"},
        {"release in the content", "", {{270, 200}}, "a"},
        {"a disabled title", "", {{290, 290}}, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = accordion(c.attributes, panel("a", true) + panel("b", false) + panel("c", false, "enabled=\"false\""));
        a->updatePanels(false);
        for (const auto& [press, release] : c.pressRelease) {
            down(100, press);
            up(100, release);
        }
        std::string open;
        for (const auto& p : a->getUncollapsedPanels()) open += p->get_id();
        EXPECT_EQ(open, c.open);
    }
}

TEST_F(AccordionTest, NoDebugSelectors) {
    auto a = accordion("", panel("a", false) + panel("b", false));
    EXPECT_FALSE(a->takeMessage(std::make_shared<NEBControlMessage>("test", nullptr, false)));
    EXPECT_TRUE(a->get_arrangedVertically()) << "\"test\" flips nothing";
    EXPECT_FALSE(a->panelAt(0)->takeMessage(std::make_shared<NEBControlMessage>("abc", nullptr, false)))
        << "\"abc\" is not swallowed";
}

// The default look: sizes from the theme and the artwork, probed on the drawing.
TEST_F(AccordionTest, PanelsDrawTheirTitleStripAndMark) {
    auto a = accordion("", panel("a", true, "wantedSize=\"50\"") + panel("b", false));
    a->updatePanels(false);
    auto open = a->panelAt(0);
    auto closed = a->panelAt(1);
    open->refreshGraphics();
    closed->refreshGraphics();
    EXPECT_EQ(open->calcMinHeight(), 29);
    EXPECT_EQ(closed->calcMinHeight(), 19);
    auto title = std::dynamic_pointer_cast<aeris::TextField>(themeclips::part(open->get_themeData(), "title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "A") << "titles in capitals";
    auto arrow = themeclips::part(open->get_themeData(), "arrow");
    EXPECT_EQ(open->calcMinWidth(), std::ceil(arrow->width() + title->textWidth() + 24));
    EXPECT_EQ(arrow->rotation(), 90);
    EXPECT_EQ(themeclips::part(closed->get_themeData(), "arrow")->rotation(), 0);
    EXPECT_EQ(themeclips::part(closed->get_themeData(), "back")->height(), 30) << "at least 30";
    auto shot = std::make_shared<aeris::BitmapData>(200, 300, false, 0xFF000000);
    shot->draw(a->get_displayObject());
    EXPECT_EQ(shot->getPixel(150, 5), 0x3D3D3Du) << "the open panel's title strip";
    EXPECT_EQ(shot->getPixel(150, 100), 0x323232u) << "its content back";
    EXPECT_EQ(shot->getPixel(150, 285), 0x3D3D3Du) << "the closed panel's strip";
    EXPECT_EQ(shot->getPixel(150, 18), 0x191919u) << "the strip's line";
    closed->set_enabled(false);
    closed->refreshGraphics();
    EXPECT_EQ(themeclips::part(closed->get_themeData(), "title")->alpha(), 0.3);
    closed->set_enabled(true);
    closed->refreshGraphics();
    EXPECT_EQ(themeclips::part(closed->get_themeData(), "title")->alpha(), 0.9);

    // A theme element with "titleHeight" replaces the 19; text that is no number keeps it.
    NEBObject::createWithXML<NEBDefaultAccordionPanelTheme>(
        aeris::XML::parse("<accordionPanelThemeDefault titleHeight=\"24\"/>"));
    EXPECT_EQ(open->getTitleHeight(), 24);
    NEBObject::createWithXML<NEBDefaultAccordionPanelTheme>(
        aeris::XML::parse("<accordionPanelThemeDefault titleHeight=\"tall\"/>"));
    EXPECT_EQ(open->getTitleHeight(), 19);
}

}  // namespace
}  // namespace neb::test
