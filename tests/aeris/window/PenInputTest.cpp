/*
 * Checks how pen and touch data read from XInput2 raw events joins the pointer and finger events
 * of a window. The decoder tests build device lists and raw events by hand, let a decoder learn
 * the devices, then feed it the events in order, since it carries axis values over from one to the
 * next. The window tests hand over finished samples and then the matching pointer or finger
 * events, comparing the stage events by order and value. Two tests need a real X server and are
 * skipped where Xvfb is not installed.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SharedScreen.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/Multitouch.h"
#include "aeris/window/PenInput.h"
#include "aeris/window/Window.h"

namespace aeris {
namespace {

// The devices a tablet, a mouse and the server's test pointer show (as XIQueryDevice
// answers on a desktop with a pen tablet), built here as the library would.
class TabletDevices {
public:
    // XInput2 device ids. The decoder keys its pens by them, and the raw events below name their
    // device with them.
    enum : int { MASTER = 2, XTEST = 4, STYLUS = 9, ERASER = 10, MOUSE = 11, KEYS = 12 };

    // Works in two passes: all devices are stored first, then infos is filled with raw pointers
    // into the stored names and class lists. The object must therefore stay where it is, and
    // outlive any use of infos.
    TabletDevices() {
        // The position in this list becomes the axis number, so pressure is axis 2 and the tilts
        // are 3 and 4, as the tests expect.
        const std::vector<std::string> penAxes = {"Abs X", "Abs Y", "Abs Pressure", "Abs Tilt X", "Abs Tilt Y"};
        add(MASTER, "Virtual core pointer", XIMasterPointer, {"Rel X", "Rel Y"});
        add(XTEST, "Virtual core XTEST pointer", XISlavePointer, {"Rel X", "Rel Y"});
        add(STYLUS, "Wacom Intuos Pro M Pen stylus", XISlavePointer, penAxes);
        add(ERASER, "Wacom Intuos Pro M Pen eraser", XISlavePointer, penAxes);
        add(MOUSE, "Logitech USB Optical Mouse", XISlavePointer, {"Rel X", "Rel Y", "Rel Vert Wheel"});
        add(KEYS, "Wacom Intuos Pro M Pen keys", XISlaveKeyboard, {});
        for (auto& d : storage_) {
            XIDeviceInfo info{};
            info.deviceid = d.id;
            info.name = d.name.data();
            info.use = d.use;
            info.num_classes = static_cast<int>(d.classPointers.size());
            info.classes = d.classPointers.data();
            infos.push_back(info);
        }
    }
    // Throws for an atom that was never handed out, so a decoder that looks up a wrong label fails
    // the test.
    std::string nameOf(unsigned long atom) const { return atoms_.at(atom); }

    std::vector<XIDeviceInfo> infos;

private:
    struct Device {
        int id;
        std::string name;
        int use;
        std::vector<XIValuatorClassInfo> valuators;
        std::vector<XIAnyClassInfo*> classPointers;
    };
    // Makes one valuator class per axis, numbered in list order.
    void add(int id, const std::string& name, int use, const std::vector<std::string>& axes) {
        Device d{id, name, use, {}, {}};
        for (size_t i = 0; i < axes.size(); ++i) {
            XIValuatorClassInfo v{};
            v.type = XIValuatorClass;
            v.sourceid = id;
            v.number = static_cast<int>(i);
            v.label = atomFor(axes[i]);
            // The rfind with position 0 is a test for a prefix. Pressure runs 0 to 65535, tilt -64
            // to 63, and any other axis, relative ones included, 0 to 44800.
            v.min = axes[i] == "Abs Pressure" ? 0 : axes[i].rfind("Abs Tilt", 0) == 0 ? -64 : 0;
            v.max = axes[i] == "Abs Pressure" ? 65535 : axes[i].rfind("Abs Tilt", 0) == 0 ? 63 : 44800;
            d.valuators.push_back(v);
        }
        storage_.push_back(std::move(d));
        Device& stored = storage_.back();
        // The pointers go to the stored element's valuators, which must not grow afterwards. The
        // cast works because XInput2 class records share their leading type and sourceid, and the
        // type tells a reader what to cast back to.
        for (auto& v : stored.valuators) stored.classPointers.push_back(reinterpret_cast<XIAnyClassInfo*>(&v));
    }
    // Gives the same atom for the same name, as an X server does. The master pointer's two axes
    // take 300 and 301, so "Abs X" becomes 302 for the stylus and again for the eraser.
    unsigned long atomFor(const std::string& name) {
        for (const auto& [atom, n] : atoms_)
            if (n == name) return atom;
        unsigned long atom = 300 + atoms_.size();
        atoms_[atom] = name;
        return atom;
    }
    std::vector<Device> storage_ = [] {
        std::vector<Device> v;
        v.reserve(8);  // the class pointers point into the elements
        return v;
    }();
    std::map<unsigned long, std::string> atoms_;
};

// A raw event as the server sends it: the values of the axes in `axes`, packed.
struct RawEvent {
    int evtype;
    int device;
    // The button number for button events, the touch id for touch events.
    int detail;
    // A map, because packed values must follow in rising axis order whatever order a test lists
    // them in.
    std::map<int, double> axes;

    // The event points into mask and values, which belong to the caller and must outlive it. Axes
    // {0: 1010, 2: 65535} give a first mask byte of 5 and the values 1010, 65535: the second value
    // belongs to axis 2, not 1.
    XIRawEvent build(std::vector<unsigned char>& mask, std::vector<double>& values) const {
        // Two bytes hold axes 0 to 15; a higher one would be written past the end.
        mask.assign(2, 0);
        values.clear();
        for (const auto& [axis, value] : axes) {
            XISetMask(mask.data(), axis);
            values.push_back(value);
        }
        XIRawEvent e{};
        e.type = GenericEvent;
        e.evtype = evtype;
        e.deviceid = device;
        e.detail = detail;
        e.valuators.mask_len = static_cast<int>(mask.size());
        e.valuators.mask = mask.data();
        // Taken once all values are in, since push_back may move the array.
        e.valuators.values = values.data();
        // Both value arrays are the same here, so these tests do not tell which of them a decoder
        // reads.
        e.raw_values = values.data();
        return e;
    }
};

TEST(PenDecoderTest, FindsThePensAmongTheDevices) {
    TabletDevices devices;
    PenDecoder decoder;
    decoder.learnDevices(devices.infos.data(), static_cast<int>(devices.infos.size()),
                         [&](unsigned long atom) { return devices.nameOf(atom); });
    // Two, though three devices are named like a pen: the one ending in "keys" is a slave keyboard
    // without axes. The assertion also guards the lookups below.
    ASSERT_EQ(decoder.pens().size(), 2u);
    const PenAxes& stylus = decoder.pens().at(TabletDevices::STYLUS);
    EXPECT_EQ(stylus.pressure, 2);
    EXPECT_EQ(stylus.pressureMax, 65535);
    EXPECT_EQ(stylus.tiltX, 3);
    EXPECT_EQ(stylus.tiltY, 4);
    EXPECT_FALSE(stylus.eraser);
    EXPECT_TRUE(decoder.pens().at(TabletDevices::ERASER).eraser);
    EXPECT_FALSE(decoder.isPen(TabletDevices::MOUSE));
    EXPECT_FALSE(decoder.isPen(TabletDevices::KEYS)) << "a keyboard named like a pen is no pen";
}

TEST(PenDecoderTest, DecodesRecordedRawEventsOfAStroke) {
    TabletDevices devices;
    PenDecoder decoder;
    decoder.learnDevices(devices.infos.data(), static_cast<int>(devices.infos.size()),
                         [&](unsigned long atom) { return devices.nameOf(atom); });
    using P = PenSample::Phase;
    // One raw event and what decoding it must give. When decoded is false the remaining values are
    // not compared.
    struct Step {
        RawEvent event;
        bool decoded;
        bool pen;
        P phase;
        double pressure;
        double tiltX;
        uint32_t buttons;
        bool eraser;
    };
    const int S = TabletDevices::STYLUS;
    // One decoder takes all the steps, so each relies on those before it and their order matters.
    // 16383.75 of 65535 is 0.25. Button 1 is the tip and sets DOWN and UP; button 2 shows as bit 1
    // in buttons and leaves the phase alone, so its press during the stroke is a MOVE and its
    // release after the lift a HOVER.
    const std::vector<Step> steps = {
        // Hovering: pressure 0, tilt reported.
        {{XI_RawMotion, S, 0, {{0, 1000}, {1, 2000}, {2, 0}, {3, 20}, {4, -5}}}, true, true, P::HOVER, 0, 20, 0, false},
        // Touching down: only the pressure changed, so it is the one value sent.
        {{XI_RawButtonPress, S, 1, {{2, 16383.75}}}, true, true, P::DOWN, 0.25, 20, 0, false},
        // Values are packed: pressure is the second value here, after X.
        {{XI_RawMotion, S, 0, {{0, 1010}, {2, 65535}}}, true, true, P::MOVE, 1, 20, 0, false},
        {{XI_RawMotion, S, 0, {{0, 1020}, {3, -30}}}, true, true, P::MOVE, 1, -30, 0, false},
        {{XI_RawButtonPress, S, 2, {}}, true, true, P::MOVE, 1, -30, 1, false},
        {{XI_RawButtonRelease, S, 1, {{2, 0}}}, true, true, P::UP, 0, -30, 1, false},
        {{XI_RawButtonRelease, S, 2, {}}, true, true, P::HOVER, 0, -30, 0, false},
        // Out of range values are held to 0..1.
        {{XI_RawButtonPress, TabletDevices::ERASER, 1, {{2, 70000}}}, true, true, P::DOWN, 1, 0, 0, true},
        {{XI_RawMotion, TabletDevices::MOUSE, 0, {{0, 3}}}, true, false, P::HOVER, 0, 0, 0, false},
        {{XI_RawMotion, TabletDevices::MASTER, 0, {{0, 3}}}, false, false, P::HOVER, 0, 0, 0, false},
        {{XI_RawKeyPress, S, 0, {}}, false, false, P::HOVER, 0, 0, 0, false},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = steps[i];
        std::vector<unsigned char> mask;
        std::vector<double> values;
        XIRawEvent raw = step.event.build(mask, values);
        // A fresh sample each time: the tilt or pressure an event did not send has to come from
        // the decoder's memory, not from the last step's sample.
        PenSample s;
        ASSERT_EQ(decoder.decode(&raw, s), step.decoded);
        if (!step.decoded) continue;
        EXPECT_EQ(s.device, step.event.device);
        EXPECT_EQ(s.pen, step.pen);
        EXPECT_EQ(s.phase, step.phase);
        EXPECT_DOUBLE_EQ(s.pressure, step.pressure);
        EXPECT_DOUBLE_EQ(s.tiltX, step.tiltX);
        EXPECT_EQ(s.toolButtons, step.buttons);
        EXPECT_EQ(s.eraser, step.eraser);
    }
}

// A headless window: pointer presses while a pen is the pointer in use become touches.
class PenWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests expect touch events beside the mouse events, so the mode is set before the
        // window opens.
        Multitouch::setInputMode(MultitouchInputMode::TOUCH_POINT);
        stage = Stage::create(200, 100);
        WindowOptions options;
        options.headless = true;
        window = Window::open(stage, options);
        for (const char* t : {TouchEvent::TOUCH_BEGIN, TouchEvent::TOUCH_MOVE, TouchEvent::TOUCH_END,
                              TouchEvent::PROXIMITY_BEGIN, TouchEvent::PROXIMITY_MOVE, TouchEvent::PROXIMITY_END,
                              MouseEvent::MOUSE_DOWN, MouseEvent::MOUSE_MOVE, MouseEvent::MOUSE_UP})
            stage->addEventListener(t, [this](const EventPtr& e) {
                // A mouse event is recorded by its type alone. Touch and proximity events add the
                // intent and the pressure in whole percent, so 0.25 from a pen gives "touchBegin
                // pen 25".
                std::string line = e->type();
                if (auto t = std::dynamic_pointer_cast<TouchEvent>(e))
                    line += " " + t->touchIntent + " " + std::to_string(int(t->pressure * 100));
                seen.push_back(line);
            });
    }
    void TearDown() override { window->close(); }

    // Builds what the decoder would hand over for a pen, leaving tilt and buttons at their
    // defaults. The id 9 differs from the 11 the tests use for the mouse.
    PenSample pen(PenSample::Phase phase, double pressure, bool eraser = false) {
        PenSample s;
        s.device = 9;
        s.pen = true;
        s.phase = phase;
        s.pressure = pressure;
        s.eraser = eraser;
        return s;
    }

    // Declared before the stage and window so that it is destroyed after them.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    ClassState::Scope classState;
    std::shared_ptr<Stage> stage;
    std::shared_ptr<Window> window;
    std::vector<std::string> seen;
};

TEST_F(PenWindowTest, PressesOfAPenAreTouchesWithItsPressureAndAMouseStaysAMouse) {
    auto in = window->injector();
    // The sample goes first: it says which device is in use and how hard it presses, and the
    // pointer event after it takes that up. In the other order the press would find no pen.
    window->handlePenSample(pen(PenSample::Phase::DOWN, 0.25));
    in.mouseDown(10, 10);
    window->handlePenSample(pen(PenSample::Phase::MOVE, 0.5));
    in.mouseMove(20, 10);
    window->handlePenSample(pen(PenSample::Phase::UP, 0));
    in.mouseUp(20, 10);
    // The pointer comes to the press point first, the pen hovering.
    EXPECT_EQ(seen, (std::vector<std::string>{"proximityBegin pen 25", "mouseMove", "proximityEnd pen 25",
                                              "touchBegin pen 25", "mouseDown", "touchMove pen 50", "mouseMove",
                                              "touchEnd pen 0", "mouseUp"}));

    seen.clear();
    window->handlePenSample(pen(PenSample::Phase::DOWN, 1, true));
    // A click is a press and a release with no UP sample between, so the touch ends with the 100
    // it began with. The click is at a new point, which brings the hover and motion lines first.
    in.click(30, 30);
    EXPECT_EQ(seen, (std::vector<std::string>{"proximityBegin eraser 100", "mouseMove", "proximityEnd eraser 100",
                                              "touchBegin eraser 100", "mouseDown", "touchEnd eraser 100", "mouseUp"}));

    seen.clear();
    // A default sample has pen false; the changed device and that flag are enough to end the pen's
    // hold on the pointer. The click repeats the last position, so no motion comes before it.
    PenSample mouse;
    mouse.device = 11;
    window->handlePenSample(mouse);
    in.click(30, 30);
    EXPECT_EQ(seen, (std::vector<std::string>{"mouseDown", "mouseUp"})) << "the mouse took over";
}

TEST_F(PenWindowTest, SamplesReadAheadOfThePointerKeepTheLiftForTheRelease) {
    // A loaded machine reads the pen's raw events of a whole stroke's end before the pointer
    // events they go with: the motions still press, the lift's 0 is the release's alone, and
    // the hover after it the next motion's.
    auto in = window->injector();
    window->handlePenSample(pen(PenSample::Phase::DOWN, 0.5));
    in.mouseDown(10, 10);
    // Both motions below report 100: a motion takes the newest pressing sample, not one sample
    // each, so the 0.75 never shows.
    for (double p : {0.75, 1.0}) window->handlePenSample(pen(PenSample::Phase::MOVE, p));
    window->handlePenSample(pen(PenSample::Phase::UP, 0));
    window->handlePenSample(pen(PenSample::Phase::HOVER, 0.1));
    // Drops the lines of the press, which another test covers, so the list starts at the first
    // motion.
    seen.clear();
    in.mouseMove(20, 10);
    in.mouseMove(30, 10);
    in.mouseUp(30, 10);
    in.mouseMove(40, 10);
    EXPECT_EQ(seen, (std::vector<std::string>{"touchMove pen 100", "mouseMove", "touchMove pen 100", "mouseMove",
                                              "touchEnd pen 0", "mouseUp", "proximityBegin pen 10", "mouseMove"}));
}

TEST_F(PenWindowTest, ALiftWithoutAReleaseIsTakenAfterARoundOfEvents) {
    // Pressed and lifted where no window of the program saw it: the lift has no release, and
    // the pen's hover after it must not wait for one.
    auto xvfb = lumora::test::findProgram("Xvfb");
    // A missing program skips the test, while a server that is there but did not start fails it.
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    lumora::test::VirtualScreen& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    // The pointer off the window: its entering would bring motions of the server's own.
    // Closed at the end: closed before the window opened, SDL found no X server.
    std::unique_ptr<Display, int (*)(Display*)> x(XOpenDisplay(screen.display().c_str()), XCloseDisplay);
    ASSERT_TRUE(x);
    XWarpPointer(x.get(), 0, DefaultRootWindow(x.get()), 0, 0, 0, 0, 639, 479);
    // Xlib only queues the warp. Waiting for the server here makes sure the pointer has left
    // before the window opens.
    XSync(x.get(), False);
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);
    // The headless window of SetUp gives way to one on the virtual screen, for a test that depends
    // on real rounds of events. It shows the same stage, so the listeners go on recording, and
    // TearDown closes the new window.
    window->close();
    WindowOptions options;
    options.title = "lumora-pen-test";
    options.softwareRenderer = true;
    window = Window::open(stage, options);
    window->pumpEvents();
    auto in = window->injector();
    window->handlePenSample(pen(PenSample::Phase::DOWN, 0.5));
    window->handlePenSample(pen(PenSample::Phase::UP, 0));
    window->handlePenSample(pen(PenSample::Phase::HOVER, 0.1));
    // Its release may still come with the next round.
    window->pumpEvents();
    // One round has passed since the lift, so it is still held for a release: this motion reports
    // the 0.5 of the press. After the next pumpEvents the wait is over and the motion that follows
    // reports the hover's 0.1.
    in.mouseMove(10, 10);
    window->pumpEvents();
    in.mouseMove(12, 10);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"proximityBegin pen 50", "mouseMove", "proximityMove pen 10", "mouseMove"}));
}

TEST_F(PenWindowTest, AHoveringPenSendsProximityBesideTheMouseMotion) {
    auto in = window->injector();
    // A sample sends nothing by itself in this list; the first motion after it opens the
    // proximity.
    window->handlePenSample(pen(PenSample::Phase::HOVER, 0));
    in.mouseMove(10, 10);
    in.mouseMove(12, 10);
    // The press closes the proximity before the touch begins, and proximityEnd already carries the
    // new 50 because the sample came before the button.
    window->handlePenSample(pen(PenSample::Phase::DOWN, 0.5));
    in.mouseDown(12, 10);
    window->handlePenSample(pen(PenSample::Phase::UP, 0));
    in.mouseUp(12, 10);
    // The release does not reopen the proximity. It takes this motion, with the 0 of the lift.
    in.mouseMove(14, 10);
    PenSample mouse;
    mouse.device = 11;
    window->handlePenSample(mouse);
    // With the mouse in use the pen's proximity is closed before this motion, and nothing is
    // opened in its place.
    in.mouseMove(16, 10);
    EXPECT_EQ(seen, (std::vector<std::string>{"proximityBegin pen 0", "mouseMove", "proximityMove pen 0", "mouseMove",
                                              "proximityEnd pen 50", "touchBegin pen 50", "mouseDown", "touchEnd pen 0",
                                              "mouseUp", "proximityBegin pen 0", "mouseMove", "proximityEnd pen 0",
                                              "mouseMove"}));
}

// A touch screen whose driver reports the contact's extents (labelled positions 0..2048
// and 0..1536 over a 1024 x 768 screen: half a pixel a unit), an older one with only the
// tool's width and unlabelled positions (a pixel a unit), one reporting no extent, and a
// mouse and a pen with no touch class.
class TouchScreens {
public:
    // BARE, MOUSE and PEN are here to be turned down: the first has no extent axis, the others no
    // touch class.
    enum : int { SCREEN = 14, OLDER = 15, BARE = 16, MOUSE = 11, PEN = 9 };

    TouchScreens() {
        // Each class list may point at the touch record inside its own element, so growth of the
        // vector would leave those pointers dangling. The five devices fit in the reserve; adding
        // more than eight needs a larger one.
        storage_.reserve(8);
        add(SCREEN, XISlavePointer, true,
            {{"Abs MT Position X", 2048},
             {"Abs MT Position Y", 1536},
             {"Abs MT Touch Major", 255},
             {"Abs MT Touch Minor", 255}});
        add(OLDER, XISlavePointer, true, {{"Abs X", 1024}, {"Abs Y", 768}, {"Abs MT Width Major", 255}});
        add(BARE, XISlavePointer, true, {{"Abs MT Position X", 2048}, {"Abs MT Position Y", 1536}});
        add(MOUSE, XISlavePointer, false, {{"Rel X", 0}, {"Rel Y", 0}});
        // Has an extent axis but no touch class, so a decoder that looked at the labels alone
        // would wrongly take it.
        add(PEN, XISlavePointer, false, {{"Abs X", 2048}, {"Abs Y", 1536}, {"Abs MT Touch Major", 255}});
        for (auto& d : storage_) {
            XIDeviceInfo info{};
            info.deviceid = d.id;
            // The field is a plain char pointer although the literal is only read. All devices
            // share the name, so it cannot help to tell them apart.
            info.name = const_cast<char*>("device");
            info.use = d.use;
            info.num_classes = static_cast<int>(d.classPointers.size());
            info.classes = d.classPointers.data();
            infos.push_back(info);
        }
    }
    std::string nameOf(unsigned long atom) const { return atoms_.at(atom); }

    std::vector<XIDeviceInfo> infos;

private:
    struct Device {
        int id;
        int use;
        std::vector<XIValuatorClassInfo> valuators;
        XITouchClassInfo touch;
        std::vector<XIAnyClassInfo*> classPointers;
    };
    // Stores a device with its axes numbered in list order, each from 0 to the given maximum.
    void add(int id, int use, bool touch, const std::vector<std::pair<std::string, double>>& axes) {
        Device d{id, use, {}, {}, {}};
        for (size_t i = 0; i < axes.size(); ++i) {
            XIValuatorClassInfo v{};
            v.type = XIValuatorClass;
            v.sourceid = id;
            v.number = static_cast<int>(i);
            atoms_[400 + atoms_.size()] = axes[i].first;
            // The entry was just added, so the size less one gives its key: the first axis is
            // stored under 400 and labelled 400. Unlike in TabletDevices, a repeated name gets a
            // new atom: "Abs MT Position X" is 400 for SCREEN and 407 for BARE, so labels must be
            // resolved by name.
            v.label = 400 + atoms_.size() - 1;
            v.max = axes[i].second;
            d.valuators.push_back(v);
        }
        d.touch.type = XITouchClass;
        d.touch.sourceid = id;
        d.touch.mode = XIDirectTouch;
        d.touch.num_touches = 10;
        storage_.push_back(std::move(d));
        Device& stored = storage_.back();
        for (auto& v : stored.valuators) stored.classPointers.push_back(reinterpret_cast<XIAnyClassInfo*>(&v));
        // The touch record is filled in for every device, but a reader finds it only when it is in
        // this list.
        if (touch) stored.classPointers.push_back(reinterpret_cast<XIAnyClassInfo*>(&stored.touch));
    }
    std::vector<Device> storage_;
    std::map<unsigned long, std::string> atoms_;
};

TEST(TouchSizeDecoderTest, DecodesTheExtentsOfRecordedRawTouchEvents) {
    TouchScreens devices;
    TouchSizeDecoder decoder;
    decoder.learnDevices(
        devices.infos.data(), static_cast<int>(devices.infos.size()),
        [&](unsigned long atom) { return devices.nameOf(atom); }, 1024, 768);
    EXPECT_EQ(decoder.devices().size(), 2u) << "only touch screens that report an extent";
    struct Step {
        RawEvent event;
        bool decoded;
        bool ended;
        double width, height;
    };
    // Touch ids 7 and 8 overlap on this device, so the extents have to be kept per touch and not
    // per device.
    const int S = TouchScreens::SCREEN;
    // The steps share one decoder and build on each other. At half a pixel a unit, 240 and 80
    // become 120 and 40, and the later 100 alone turns the 40 into 50. Without a minor extent the
    // major one serves for both sides, so 60 gives 30 by 30. OLDER has one pixel a unit, so its 70
    // stays 70.
    const std::vector<Step> steps = {
        // A thumb: 120 x 40 pixels; values are packed, the extents after the position.
        {{XI_RawTouchBegin, S, 7, {{0, 100}, {1, 100}, {2, 240}, {3, 80}}}, true, false, 120, 40},
        // Only the position moved: the extents stay.
        {{XI_RawTouchUpdate, S, 7, {{0, 110}}}, true, false, 120, 40},
        {{XI_RawTouchUpdate, S, 7, {{3, 100}}}, true, false, 120, 50},
        // A second finger meanwhile, its minor extent never sent: round.
        {{XI_RawTouchBegin, S, 8, {{0, 900}, {2, 60}}}, true, false, 30, 30},
        {{XI_RawTouchEnd, S, 7, {}}, true, true, 120, 50},
        // The same id again is a new touch: nothing of the last one's.
        {{XI_RawTouchBegin, S, 7, {{2, 20}}}, true, false, 10, 10},
        {{XI_RawTouchBegin, TouchScreens::OLDER, 1, {{0, 5}, {2, 70}}}, true, false, 70, 70},
        {{XI_RawTouchBegin, TouchScreens::BARE, 1, {{0, 5}}}, false, false, 0, 0},
        {{XI_RawTouchBegin, TouchScreens::PEN, 1, {{2, 70}}}, false, false, 0, 0},
        {{XI_RawMotion, S, 0, {{0, 3}}}, false, false, 0, 0},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = steps[i];
        std::vector<unsigned char> mask;
        std::vector<double> values;
        XIRawEvent raw = step.event.build(mask, values);
        TouchSizeSample s;
        ASSERT_EQ(decoder.decode(&raw, s), step.decoded);
        if (!step.decoded) continue;
        EXPECT_EQ(s.device, step.event.device);
        // The sample's touch id is the raw event's detail, and with the device it is what the
        // window matches to a finger.
        EXPECT_EQ(s.touch, step.event.detail);
        EXPECT_EQ(s.ended, step.ended);
        EXPECT_DOUBLE_EQ(s.width, step.width);
        EXPECT_DOUBLE_EQ(s.height, step.height);
    }
}

// The window system's touches (the events the window system library makes of XInput2's)
// carry the size the server reported for their device and finger.
TEST_F(PenWindowTest, ATouchCarriesTheSizeTheServerReported) {
    // The listeners of SetUp record no size, so this test adds its own and compares that list
    // alone.
    std::vector<std::string> sizes;
    for (const char* t : {TouchEvent::TOUCH_BEGIN, TouchEvent::TOUCH_MOVE, TouchEvent::TOUCH_END})
        stage->addEventListener(t, [&](const EventPtr& e) {
            auto touch = std::dynamic_pointer_cast<TouchEvent>(e);
            sizes.push_back(std::string(e->type()) + " " + std::to_string(int(touch->sizeX)) + "x" +
                            std::to_string(int(touch->sizeY)));
        });
    // Hands the window an SDL finger event directly. The touchId 14 and the finger id must equal
    // the device and touch of a size sample for the two to meet. SDL gives positions as fractions
    // of the window, so 0.5 is its middle.
    auto finger = [&](Uint32 type, SDL_FingerID id, float x) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 14;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = 0.5f;
        e.tfinger.pressure = 1;
        window->handleEvent(e);
    };
    // Passed before the finger event it belongs to, like a pen sample before its pointer event.
    auto size = [&](int touch, double width, double height, bool ended = false) {
        TouchSizeSample s;
        s.device = 14;
        s.touch = touch;
        s.width = width;
        s.height = height;
        s.ended = ended;
        window->handleTouchSize(s);
    };
    size(7, 120, 40);  // a palm
    finger(SDL_FINGERDOWN, 7, 0.1f);
    size(3, 0, 0);  // a device that sent no extent yet: no pen of it
    finger(SDL_FINGERDOWN, 3, 0.5f);
    size(7, 130, 45);
    finger(SDL_FINGERMOTION, 7, 0.2f);
    // The ended sample comes before the finger is up, and the touchEnd must still show 130x45. The
    // size may be forgotten only after that.
    size(7, 130, 45, true);
    finger(SDL_FINGERUP, 7, 0.2f);
    finger(SDL_FINGERUP, 3, 0.5f);
    // The id once more, sized no more: the window system's own default.
    finger(SDL_FINGERDOWN, 7, 0.1f);
    finger(SDL_FINGERUP, 7, 0.1f);
    // Finger 3 stays at 1x1 while finger 7 has a size, so sizes do not leak between fingers. The
    // last touch reuses id 7 and gets 1x1, which shows the earlier 130x45 is gone.
    EXPECT_EQ(sizes, (std::vector<std::string>{"touchBegin 120x40", "touchBegin 1x1", "touchMove 130x45",
                                               "touchEnd 130x45", "touchEnd 1x1", "touchBegin 1x1", "touchEnd 1x1"}));
}

TEST(PenInputTest, AttachesToAnXServerWithoutTablets) {
    auto xvfb = lumora::test::findProgram("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    const std::string display = sharedScreen(*xvfb).display();
    // An empty name means the server did not start, and there would be nothing to attach to.
    ASSERT_FALSE(display.empty());
    auto input = PenInput::attach(display.c_str());
    ASSERT_TRUE(input) << "Xvfb offers XInput2";
    EXPECT_FALSE(input->hasPens());
    // The poll may return nothing or samples of ordinary pointers; the check is that none of them
    // claims to be a pen.
    for (const PenSample& s : input->poll()) EXPECT_FALSE(s.pen);
}

}  // namespace
}  // namespace aeris
