/*
 * Opens slider panels from generated markup and checks how the panel keeps its slider, number
 * field and target in step. Input comes from tracking calls on the slider, texts committed by the
 * test field, and direct calls on the panel. Slider messages reach the panel through the reference
 * dispatcher, while the field sends to the panel itself. The caller target logs what the panel
 * reports, and the debug hook collects its complaints. A layout must be loaded before its panel
 * can be opened, and the log is cleared after opening, so counts start at zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PanelTestSupport.h"
#include "aeris/core/Conversions.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBClass.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/view/NEBText.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelModule.h"
#include "ui/QKSliderPanelModule.h"
#include "utils/QKDebugOutput.h"

namespace ui::test {
namespace {

// The number field as far as the panel uses it: it clamps its text like the real one
// (whole numbers with clampDigits 0) and commits a typed text to its target.
class SliderTestNumberField : public neb::NEBView, public QKNumberFieldInterface {
public:
    std::string get_text() const override { return text; }
    void set_text(const std::string& t) override { text = t; }
    void set_unitString(const std::string& u) override { unit = u; }
    void set_minValue(double v) override { min = v; }
    void set_maxValue(double v) override { max = v; }
    void set_clampDigits(int d) override { clampDigits = d; }
    void set_containerView(const std::shared_ptr<QKBaseContainerView>& c) override { container = c; }
    // Text that is not a number stays as it is, so replacing it is left to the caller. Otherwise
    // the limits apply first and the fraction is cut afterwards: with -10 to 100 and 0 digits,
    // "12.9" becomes "12" and "250" becomes "100".
    void clamp() override {
        double v = aeris::toNumber(text);
        if (std::isnan(v)) return;
        v = std::max(min, std::min(max, v));
        if (clampDigits == 0) v = std::trunc(v);
        text = aeris::numberToString(v);
    }
    void refreshGraphics(const std::string&) override { ++redraws; }
    // What a keypad commit does.
    void type(const std::string& typed) {
        // The raw text is in place before the message goes out, so the receiver finds it when it
        // handles the commit. Nothing is clamped here.
        text = typed;
        neb::NEBControlMessage::send(target.lock(), "valueField", sharedAs<neb::NEBObject>(),
                                     neb::NEBControlMessage::STATE_COMMIT);
    }

    std::string text, unit;
    double min = -1e9, max = 1e9;
    // Starts at -1 so that a 0 found later proves the panel has set it; until then clamp keeps
    // fractions.
    int clampDigits = -1;
    std::weak_ptr<QKBaseContainerView> container;
    // Weak, because the panel's view tree holds this field and a strong pointer back would form a
    // cycle.
    std::weak_ptr<neb::NEBObject> target;
    int redraws = 0;
};

// The panel's layout; `leave` names a control it lacks. The slider is 100 wide and
// 20 high, so with the theme's margin of 0 a point's x is the track fraction times 100.
// It reports to the dispatcher, which passes its messages on to the panel.
std::string sliderPanelLayout(const std::string& id, const std::string& leave = "") {
    // Control and reference are left out together, so the dispatcher has no entry under that name.
    // The ids start with `id`, which keeps the layouts of several panels in one test apart.
    std::string controls, refs;
    if (leave != "valueLabel") {
        controls += "<label id='" + id + "Label' x='10' y='10' width='200' height='20'/>";
        refs += "<objRef refId='" + id + "Label' refName='valueLabel'/>";
    }
    if (leave != "valueSlider") {
        controls += "<slider id='" + id + "Slider' x='10' y='40' width='100' height='20' selector='valueSlider' " +
                    "endMouseSelector='finalValueSlider' target='" + id + "Refs'/>";
        refs += "<objRef refId='" + id + "Slider' refName='valueSlider'/>";
    }
    if (leave != "valueField") {
        controls += "<sliderTestNumberField id='" + id + "Field' x='150' y='40' width='80' height='20'/>";
        refs += "<objRef refId='" + id + "Field' refName='valueField'/>";
    }
    return "<resource><moduleResource id='" + id + "'><qksliderpanelmodule id='" + id + "' view='" + id +
           "View' refdispatcher='" + id + "Refs'><objects><qkpanelview id='" + id + "View' width='300' height='100'>" +
           controls + "</qkpanelview><referenceDispatcher id='" + id + "Refs' delegate='" + id + "'>" + refs +
           "</referenceDispatcher></objects></qksliderpanelmodule>" + "</moduleResource></resource>";
}

class SliderPanelTest : public PanelWorld {
protected:
    SliderPanelTest() {
        // The class registry outlives a fixture, which is built anew for each test, so the static
        // initialiser registers once, on the first construction.
        static const bool defined = [] {
            neb::NEBControlClasses::define();
            neb::NEBClasses::registerClass(
                "sliderTestNumberField",
                neb::NEBClass::define<SliderTestNumberField, neb::NEBView>("ui::test::SliderTestNumberField"));
            return true;
        }();
        (void)defined;
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBSliderTheme>();
        utils::QKDebugOutput::setHook([this](const std::string& t) { debug.push_back(t); });
        model->container = container;
        caller = target("caller");
    }
    // A closed panel takes its views and their targets down with it.
    ~SliderPanelTest() override { container->forceCloseChildren(nullptr); }

    // Opens the panel through the model, reporting to `to`.
    std::shared_ptr<QKSliderPanelModule> openSlider(const std::string& leave = "", bool withTarget = true) {
        const std::string id = "slider" + std::to_string(++opened);
        neb::NEBResource::loadResource(aeris::XML::parse(sliderPanelLayout(id, leave)));
        aeris::Point at(200, 200);
        auto panel = std::dynamic_pointer_cast<QKSliderPanelModule>(QKPanelModule::openPanel(
            model, nullptr, id, withTarget ? caller : nullptr, QKBasePanelModule::POSITION_MODE_CENTER, &at));
        // The layout gives the field no target, so it is tied to the panel here; without this,
        // type() would not reach the panel. The field is absent when `leave` names it, hence the
        // check.
        if (panel && field(panel)) field(panel)->target = panel;
        log.clear();
        return panel;
    }

    template <class T>
    static std::shared_ptr<T> part(const std::shared_ptr<QKSliderPanelModule>& panel, const char* name) {
        // A control of another type gives null as well as a missing one, since the dynamic cast
        // fails in both cases.
        return std::dynamic_pointer_cast<T>(panel->get_refDispatcher()->getReference(aeris::Value(std::string(name))));
    }
    static std::shared_ptr<neb::NEBSlider> slider(const std::shared_ptr<QKSliderPanelModule>& panel) {
        return part<neb::NEBSlider>(panel, "valueSlider");
    }
    static std::shared_ptr<SliderTestNumberField> field(const std::shared_ptr<QKSliderPanelModule>& panel) {
        return part<SliderTestNumberField>(panel, "valueField");
    }
    int reports() const {
        return static_cast<int>(std::count(log.begin(), log.end(), "caller:QKSliderPanelModuleSlider"));
    }

    std::shared_ptr<PanelTestModel> model = std::make_shared<PanelTestModel>();
    std::shared_ptr<LogTarget> caller;
    std::vector<std::string> debug;
    int opened = 0;
};

TEST_F(SliderPanelTest, SetupOpensTheKeypadInTheModelsContainer) {
    auto panel = openSlider();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->get_model(), model);
    EXPECT_EQ(field(panel)->container.lock(), container);
    EXPECT_EQ(slider(panel)->get_target(), panel->get_refDispatcher());
    // The slider and the dispatcher hold each other; closing parts them (else the closed
    // panel's controls leak).
    container->forceCloseChildren(nullptr);
    EXPECT_FALSE(slider(panel)->get_target());
}

TEST_F(SliderPanelTest, DragsShowWholeNumbersAndReportOncePerRelease) {
    const struct {
        double min, max;
        double press;
        std::vector<double> moves;
        std::vector<std::string> shown;  // the field after each move
        double released;
    } drags[] = {
        {0, 100, 10, {57.8}, {"57"}, 57},
        {0, 100, 50, {20.4, 99.9}, {"20", "99"}, 99},
        {-10, 100, 0, {-3.7}, {"-3"}, -3},  // toward zero, not down
        {-10, 100, 0, {-9.5, 42.2}, {"-9", "42"}, 42},
        {0, 100, 30, {}, {}, 30},  // a tap without a move still ends the edit
    };
    for (const auto& d : drags) {
        auto panel = openSlider();
        ASSERT_TRUE(panel);
        panel->setMinMaxValues(d.min, d.max);
        auto s = slider(panel);
        auto f = field(panel);
        // Turns a value into its place on the track: with -10 to 100, the value 0 lies at 10 / 110
        // of the width, x = 9.09, and -3.7 at x = 5.73.
        auto at = [&](double value) { return aeris::Point((value - d.min) / (d.max - d.min) * 100, 10); };
        const auto start = at(d.press);
        s->startMouseTracking(start, nullptr);
        auto previous = start;
        for (std::size_t i = 0; i < d.moves.size(); ++i) {
            const auto now = at(d.moves[i]);
            s->currentMouseTracking(start, now, previous, true, nullptr);
            previous = now;
            EXPECT_EQ(f->text, d.shown[i]) << "move " << i << " to " << d.moves[i];
            // The way from value to x and back goes through floating-point division, hence the
            // tolerance; after release the value is whole and is compared exactly.
            EXPECT_NEAR(s->get_sliderValue(), d.moves[i], 1e-9) << "the thumb keeps the exact value while moving";
        }
        EXPECT_EQ(reports(), 0) << "nothing is reported while the thumb moves";
        s->endMouseTracking(start, previous, previous, nullptr);
        EXPECT_EQ(reports(), 1) << "release after " << d.press;
        EXPECT_EQ(s->get_sliderValue(), d.released);
        EXPECT_EQ(panel->getValue(), d.released);
        EXPECT_EQ(f->text, aeris::numberToString(d.released));
        ASSERT_TRUE(caller->last);
        auto report = std::dynamic_pointer_cast<neb::NEBControlMessage>(caller->last);
        EXPECT_EQ(report->get_sender(), panel);
        EXPECT_FALSE(report->get_isTestMessage());
        EXPECT_EQ(report->get_controlState(), neb::NEBControlMessage::STATE_COMMIT);
        container->forceCloseChildren(nullptr);
    }
}

TEST_F(SliderPanelTest, TypedValuesAreClampedToTheSliderThenTruncated) {
    const struct {
        double min, max;
        const char* typed;
        double value;
        int reports;
    } cases[] = {
        {0, 100, "250", 100, 1},
        {0, 100, "-5", 0, 1},
        {-10, 100, "12.9", 12, 1},
        {-10, 100, "-3.7", -3, 1},
        {-10, 100, "-20", -10, 1},
        {0, 100, "1e400", 100, 1},
        {0, 100, "", 0, 1},  // an empty field reads as 0, as the keypad's clear leaves it
        // Not a number: the value that holds comes back, nothing is reported.
        {0, 100, "abc", 40, 0},
    };
    for (const auto& c : cases) {
        auto panel = openSlider();
        ASSERT_TRUE(panel);
        panel->setMinMaxValues(c.min, c.max);
        // 40 differs from the results of the accepted texts, so an ignored commit would show. For
        // "abc" it is the value that must survive: the field's clamp leaves "abc" alone, so "40"
        // has to be written back from outside the field.
        panel->setValue(40);
        log.clear();
        field(panel)->type(c.typed);
        EXPECT_EQ(reports(), c.reports) << c.typed;
        EXPECT_EQ(panel->getValue(), c.value) << c.typed;
        EXPECT_EQ(field(panel)->text, aeris::numberToString(c.value)) << c.typed;
        container->forceCloseChildren(nullptr);
    }
}

// setValue keeps the fraction in the slider and cuts it for the field (33.6 against "33"), without
// a report. changeValue differs: it gives both controls the whole number and reports it.
TEST_F(SliderPanelTest, SettersWriteBothControls) {
    auto panel = openSlider();
    ASSERT_TRUE(panel);
    auto s = slider(panel);
    auto f = field(panel);
    panel->setValueName("Radius");
    panel->setValueType("px");
    EXPECT_EQ(part<neb::NEBLabel>(panel, "valueLabel")->get_title(), "Radius");
    EXPECT_EQ(f->unit, "px");

    panel->setMinMaxValues(-10, 100);
    panel->setValue(33.6);
    EXPECT_EQ(s->get_sliderValue(), 33.6);
    EXPECT_EQ(panel->getValue(), 33.6);
    EXPECT_EQ(f->text, "33");
    panel->setValue(-3.7);
    EXPECT_EQ(f->text, "-3");
    // Beyond 32 bits the field holds the limit instead of wrapping round.
    panel->setMinMaxValues(-1e10, 1e10);
    // 5e9 lies inside the range just set, so the limit shown in the field comes from the
    // conversion to 32 bits and not from the clamp.
    panel->setValue(5e9);
    EXPECT_EQ(f->text, "2147483647");
    EXPECT_EQ(s->get_sliderValue(), 5e9);
    panel->setValue(-5e9);
    EXPECT_EQ(f->text, "-2147483648");

    // Written past the panel, so that the text lies outside the coming range. 80 can become 50 at
    // once because the new limits reach the field before it is clamped.
    f->text = "80";
    panel->setMinMaxValues(0, 50);
    EXPECT_EQ(s->get_minValue(), 0);
    EXPECT_EQ(s->get_maxValue(), 50);
    EXPECT_EQ(f->min, 0);
    EXPECT_EQ(f->max, 50);
    EXPECT_EQ(f->clampDigits, 0);
    EXPECT_EQ(f->text, "50") << "the field is clamped to the new range at once";
    EXPECT_EQ(reports(), 0) << "setters report nothing";
}

TEST_F(SliderPanelTest, WithoutATargetTheControlsChangeAndNothingIsSent) {
    auto panel = openSlider("", false);
    ASSERT_TRUE(panel);
    panel->setMinMaxValues(0, 100);
    panel->changeValue(64.9);
    EXPECT_EQ(panel->getValue(), 64);
    EXPECT_EQ(field(panel)->text, "64");
    field(panel)->type("12");
    EXPECT_EQ(panel->getValue(), 12);
    EXPECT_TRUE(log.empty());
}

// A selector the panel does not handle is passed on. The panel first writes itself into the
// message's data under qkModule, so the receiver can tell which module it came through.
TEST_F(SliderPanelTest, OtherMessagesGoToTheTargetWithThePanel) {
    auto panel = openSlider();
    ASSERT_TRUE(panel);
    auto message = std::make_shared<neb::NEBControlMessage>("somethingElse", panel, false);
    panel->controlMessage(message);
    EXPECT_EQ(log, Log{"caller:somethingElse"});
    EXPECT_EQ(message->get_data().get("qkModule").asObject<neb::NEBObject>(), panel);
}

TEST_F(SliderPanelTest, AMissingControlChangesNothingAndSaysWhich) {
    const struct {
        const char* missing;
        // Three for a missing label: changeValue, finalValueSlider and valueField report once
        // each, while setValue and the moving valueSlider stay silent.
        int reports;  // the operations that do not need it still run
    } cases[] = {{"valueLabel", 3}, {"valueSlider", 0}, {"valueField", 0}};
    for (const auto& c : cases) {
        debug.clear();
        auto panel = openSlider(c.missing);
        ASSERT_TRUE(panel) << c.missing;
        panel->setValueName("Size");
        panel->setValueType("%");
        panel->setMinMaxValues(0, 10);
        panel->setValue(5);
        panel->changeValue(7);
        for (const char* selector : {"valueSlider", "finalValueSlider", "valueField"})
            panel->controlMessage(std::make_shared<neb::NEBControlMessage>(selector, panel, false));
        EXPECT_EQ(reports(), c.reports) << c.missing;
        // The loop below would pass on an empty list, so the list must first be shown to hold
        // something.
        ASSERT_FALSE(debug.empty()) << c.missing;
        for (const auto& line : debug)
            EXPECT_NE(line.find(std::string("\"") + c.missing + "\""), std::string::npos) << line;
        // The control that remains must be untouched: setValue(5) and changeValue(7) need both
        // slider and field before they write to either, else one would show a value the other
        // never got.
        if (c.reports == 0) {
            if (auto s = slider(panel)) {
                EXPECT_EQ(s->get_sliderValue(), 0) << c.missing;
            }
            if (auto f = field(panel)) {
                EXPECT_EQ(f->text, "") << c.missing;
            }
        }
        container->forceCloseChildren(nullptr);
    }
}

}  // namespace
}  // namespace ui::test
