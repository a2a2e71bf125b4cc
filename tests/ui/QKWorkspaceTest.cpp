// The application's workspace: a modal view takes every touch and mouse message, the
// mouse flags follow the buttons, and a pressure pen's pressure goes into touch messages,
// looked up at evenly spread times between two events, its buttons at the event's time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/TouchEvent.h"
#include "neb/core/NEBEventMessage.h"

namespace ui::test {
namespace {

// Records the dispatches it gets; answers `answer`.
class ModalView : public neb::NEBView {
public:
    bool dispatchTouchBeginMessage(const std::shared_ptr<neb::NEBEventMessage>&) override { return got("begin"); }
    bool dispatchTouchUpdateMessage(const std::shared_ptr<neb::NEBEventMessage>&) override { return got("update"); }
    bool dispatchTouchEndMessage(const std::shared_ptr<neb::NEBEventMessage>&) override { return got("end"); }
    bool dispatchMouseDownMessage(const std::shared_ptr<neb::NEBEventMessage>&) override { return got("down"); }
    bool dispatchMouseMoveMessage(const std::shared_ptr<neb::NEBEventMessage>&) override { return got("move"); }
    bool dispatchMouseUpMessage(const std::shared_ptr<neb::NEBEventMessage>&) override { return got("up"); }
    bool got(const char* what) {
        seen.push_back(what);
        return answer;
    }
    std::vector<std::string> seen;
    bool answer = false;
};

class WorkspaceTest : public PanelWorld {
protected:
    WorkspaceTest() : app(WorkspaceApplication::start()), workspace(app->workspace) {}
    ~WorkspaceTest() override { workspace->deleteView(); }

    std::shared_ptr<neb::NEBEventMessage> touch(const char* type, double timestamp, int samples,
                                                aeris::TouchEvent** made = nullptr) {
        auto event = std::make_shared<aeris::TouchEvent>(type);
        event->timestamp = timestamp;
        event->pressure = 0.25;
        event->sizeX = event->sizeY = 7;
        for (int i = 0; i < samples; ++i)
            event->samples.push_back({static_cast<float>(10 + i), static_cast<float>(20 + i), 0.25f});
        if (made) *made = event.get();
        return std::make_shared<neb::NEBEventMessage>(workspace, event);
    }
    std::shared_ptr<neb::NEBEventMessage> mouse(const char* type) {
        return std::make_shared<neb::NEBEventMessage>(workspace, std::make_shared<aeris::MouseEvent>(type));
    }

    std::shared_ptr<WorkspaceApplication> app;
    std::shared_ptr<QKWorkspace> workspace;
};

TEST_F(WorkspaceTest, AModalViewTakesEveryTouchAndMouseMessage) {
    auto modal = neb::NEBObject::create<ModalView>();
    auto beneath = neb::NEBObject::create<ModalView>();
    beneath->sizeTo(W, H);
    workspace->addSubview(beneath);
    EXPECT_FALSE(workspace->get_isModal());
    workspace->set_modalView(modal);
    EXPECT_TRUE(workspace->get_isModal()) << "an overlay without a framework dialog";

    EXPECT_TRUE(workspace->dispatchTouchBeginMessage(touch(aeris::TouchEvent::TOUCH_BEGIN, 0, 0)));
    EXPECT_TRUE(workspace->dispatchTouchUpdateMessage(touch(aeris::TouchEvent::TOUCH_MOVE, 1, 0)));
    EXPECT_TRUE(workspace->dispatchTouchEndMessage(touch(aeris::TouchEvent::TOUCH_END, 2, 0)));
    EXPECT_TRUE(workspace->dispatchMouseDownMessage(mouse(aeris::MouseEvent::MOUSE_DOWN)));
    EXPECT_TRUE(QKWorkspace::isMouseDown());
    modal->answer = true;
    EXPECT_TRUE(workspace->dispatchMouseMoveMessage(mouse(aeris::MouseEvent::MOUSE_MOVE)));
    EXPECT_TRUE(QKWorkspace::isCurrentMouseTracking());
    EXPECT_TRUE(workspace->dispatchMouseUpMessage(mouse(aeris::MouseEvent::MOUSE_UP)));
    EXPECT_FALSE(QKWorkspace::isMouseDown());
    EXPECT_FALSE(QKWorkspace::isCurrentMouseTracking()) << "cleared on mouse up";
    EXPECT_EQ(modal->seen, (std::vector<std::string>{"begin", "update", "end", "down", "move", "up"}));
    EXPECT_TRUE(beneath->seen.empty());

    workspace->set_modalView(nullptr);
    EXPECT_FALSE(workspace->get_isModal());
}

TEST_F(WorkspaceTest, APensPressureIsLookedUpAtEvenlySpreadTimes) {
    std::vector<double> asked;
    bool inUse = false;
    auto& source = QKWorkspace::pressureSource();
    source.inUse = [&] { return inUse; };
    source.pressureAt = [&](double time) {
        asked.push_back(time);
        return 0.5;
    };
    source.startupTime = [] { return 1000.0; };
    auto pressures = [](const std::shared_ptr<neb::NEBEventMessage>& message) {
        std::vector<float> out;
        auto bytes = message->get_data().get(QKWorkspace::KEY_PRESSURE_SAMPLES).asObject<aeris::ByteArray>();
        if (!bytes) return out;
        while (bytes->bytesAvailable() >= 12) {
            bytes->readFloat();
            bytes->readFloat();
            out.push_back(bytes->readFloat());
        }
        return out;
    };

    // No pen in use: nothing changes.
    aeris::TouchEvent* event = nullptr;
    auto begin = touch(aeris::TouchEvent::TOUCH_BEGIN, 100, 3, &event);
    workspace->dispatchTouchBeginMessage(begin);
    EXPECT_EQ(event->pressure, 0.25);
    EXPECT_EQ(event->sizeX, 7);
    EXPECT_FALSE(begin->get_data().has(QKWorkspace::KEY_PRESSURE_SAMPLES));
    EXPECT_TRUE(asked.empty());

    // A begin takes the event's pressure for every sample.
    inUse = true;
    begin = touch(aeris::TouchEvent::TOUCH_BEGIN, 100, 3, &event);
    workspace->dispatchTouchBeginMessage(begin);
    EXPECT_EQ(event->pressure, 0.5);
    EXPECT_EQ(event->sizeX, 0);
    EXPECT_EQ(event->sizeY, 0);
    EXPECT_EQ(asked, std::vector<double>{1100});
    EXPECT_EQ(pressures(begin), (std::vector<float>{0.5f, 0.5f, 0.5f}));

    // Moves interpolate from the previous event's time: 10 units over n samples.
    struct Case {
        int samples;
        std::vector<double> offsets;
    };
    double previous = 100;
    for (const Case& c : {Case{3, {0, 5, 10}}, Case{4, {0, 3, 6, 10}}, Case{1, {}}, Case{0, {}}}) {
        SCOPED_TRACE(c.samples);
        asked.clear();
        auto move = touch(aeris::TouchEvent::TOUCH_MOVE, previous + 10, c.samples);
        workspace->dispatchTouchUpdateMessage(move);
        std::vector<double> expected{1000 + previous + 10};
        for (double offset : c.offsets) expected.push_back(1000 + previous + offset);
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(pressures(move).size(), static_cast<std::size_t>(c.samples));
        EXPECT_EQ(move->get_data().has(QKWorkspace::KEY_PRESSURE_SAMPLES), c.samples > 0);
        previous += 10;
    }
    // The samples keep their places.
    auto end = touch(aeris::TouchEvent::TOUCH_END, previous + 10, 2);
    workspace->dispatchTouchEndMessage(end);
    auto bytes = end->get_data().get(QKWorkspace::KEY_PRESSURE_SAMPLES).asObject<aeris::ByteArray>();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->readFloat(), 10.0f);
    EXPECT_EQ(bytes->readFloat(), 20.0f);
}

// A pen's barrel buttons reach the touch at the touch's own time, in place of the buttons the
// touch screen reported; without the pen the touch keeps its own.
TEST_F(WorkspaceTest, APensButtonsAreTheTouchsAtItsTime) {
    bool inUse = false;
    std::vector<double> asked;
    auto& source = QKWorkspace::pressureSource();
    source.inUse = [&] { return inUse; };
    source.pressureAt = [](double) { return 0.5; };
    source.startupTime = [] { return 1000.0; };
    // The button is held from 1150 to 1200.
    source.buttonsAt = [&](double time) -> std::uint32_t {
        asked.push_back(time);
        return time >= 1150 && time < 1200 ? 1u : 0u;
    };
    struct Case {
        bool inUse;
        double timestamp;
        std::uint32_t own;
        std::uint32_t expected;
    };
    for (const Case& c : {Case{false, 160, 2, 2}, Case{true, 100, 2, 0}, Case{true, 160, 0, 1}, Case{true, 200, 1, 0}}) {
        SCOPED_TRACE(c.timestamp);
        inUse = c.inUse;
        asked.clear();
        aeris::TouchEvent* event = nullptr;
        auto begin = touch(aeris::TouchEvent::TOUCH_BEGIN, c.timestamp, 1, &event);
        event->toolButtons = c.own;
        workspace->dispatchTouchBeginMessage(begin);
        EXPECT_EQ(event->toolButtons, c.expected);
        EXPECT_EQ(asked, c.inUse ? std::vector<double>{1000 + c.timestamp} : std::vector<double>{});
        workspace->dispatchTouchEndMessage(touch(aeris::TouchEvent::TOUCH_END, c.timestamp, 1));
    }
}

// Activation reaches the application's bookkeeping (analytics, the GPU's rendering).
TEST_F(WorkspaceTest, ActivationIsPassedOn) {
    std::vector<bool> heard;
    QKWorkspace::activationHook() = [&](bool active) { heard.push_back(active); };
    workspace->setActive(false);
    EXPECT_FALSE(workspace->get_isActive());
    workspace->setActive(true);
    EXPECT_TRUE(workspace->get_isActive());
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace ui::test
