// The live slider in the application's theme on the virtual clock: live messages at each
// rest of more than 150 ms, zero snap by id, and the power curve (a slider without a
// range answers its minimum; values below the minimum count as it).

#include <cmath>

#include "EditorScreen.h"
#include "editor/ui/QKLiveSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBMessageHandler.h"

namespace editor::ui::test {
namespace {

using aeris::Point;

class LiveRecorder : public neb::NEBMessageHandler {
public:
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        if (message->get_selector() == "alphaLive") ++live;
        return true;
    }
    int live = 0;
};

class LiveSliderTest : public EditorScreen {
protected:
    void SetUp() override { ASSERT_TRUE(start(480, 640)); }
    std::shared_ptr<QKLiveSlider> make(const std::string& attributes) {
        return std::dynamic_pointer_cast<QKLiveSlider>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkliveslider width='200' height='24' " + attributes + "/>")));
    }
};

TEST_F(LiveSliderTest, ALiveMessageAtEachRestLongerThan150ms) {
    struct Case {
        const char* name;
        std::vector<int> rests;  // ms of rest after each move
        int live;
    };
    const Case cases[] = {
        {"two 200-ms rests", {200, 200}, 2},
        {"100-ms rests, then the lift", {100, 100, 100}, 0},
        {"no movement", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto slider = make("id='opacityLive' liveSelector='alphaLive' minValue='0' maxValue='100'");
        ASSERT_TRUE(slider);
        auto recorder = neb::NEBObject::create<LiveRecorder>();
        slider->set_target(recorder);
        Point at(20, 12);
        slider->startMouseTracking(at, nullptr);
        for (int rest : c.rests) {
            const Point next(at.x + 30, at.y);
            slider->currentMouseTracking(Point(20, 12), next, at, true, nullptr);
            at = next;
            // The view core's repeats while the finger rests do not count as moves.
            for (int t = 0; t < rest; t += 50) {
                loop()->advance(50);
                slider->currentMouseTracking(Point(20, 12), at, at, false, nullptr);
            }
        }
        loop()->advance(c.rests.empty() ? 1000 : 0);
        slider->endMouseTracking(Point(20, 12), at, at, nullptr);
        loop()->advance(500);
        EXPECT_EQ(recorder->live, c.live);
    }
    EXPECT_EQ(make("id='plain'")->get_liveSelector(), "live") << "the default selector";
}

TEST_F(LiveSliderTest, ZeroSnapAndThePowerCurve) {
    struct Snap {
        double value, snapped;
    };
    auto snapping = make("id='exposureqkzerosnap' minValue='-100' maxValue='100'");
    auto plain = make("id='exposure' minValue='-100' maxValue='100'");
    for (const Snap& s : {Snap{4.9, 0}, Snap{-5, 0}, Snap{5.1, 5.1}, Snap{-30, -30}}) {
        EXPECT_EQ(snapping->quantizeSliderValue(s.value), s.snapped) << s.value;
        EXPECT_EQ(plain->quantizeSliderValue(s.value), s.value) << s.value;
    }

    struct Curve {
        const char* attributes;
        double value, power, curved;
    };
    const Curve curves[] = {
        {"minValue='0' maxValue='10'", 5, 3, 1.25},
        {"minValue='0' maxValue='100'", 50, 2, 25},
        // No range: the minimum, never a division by zero.
        {"minValue='7' maxValue='7'", 7, 2, 7},
    };
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.attributes);
        auto slider = make(std::string("id='curve' ") + c.attributes);
        slider->set_sliderValue(c.value);
        EXPECT_DOUBLE_EQ(slider->powValue(c.power), c.curved);
        slider->setPowValue(c.curved, c.power);
        EXPECT_DOUBLE_EQ(slider->get_sliderValue(), c.value) << "and back";
    }
    // Below the minimum: the minimum, not a value that is no number.
    auto slider = make("id='curve' minValue='0' maxValue='10'");
    slider->setPowValue(-5, 2);
    EXPECT_EQ(slider->get_sliderValue(), 0);
    slider->set_sliderValue(-5);
    EXPECT_EQ(slider->powValue(2), 0);
    auto flat = make("id='flat' minValue='3' maxValue='3'");
    flat->setPowValue(9, 2);
    EXPECT_EQ(flat->get_sliderValue(), 3);
}

}  // namespace
}  // namespace editor::ui::test
