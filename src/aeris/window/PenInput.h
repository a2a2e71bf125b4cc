#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace aeris {

// What one input event of a pointer device says about the pen behind it.
struct PenSample {
    enum class Phase { DOWN, MOVE, UP, HOVER };
    int device = 0;
    bool pen = false;  // false: another pointer (a mouse) moved or pressed
    Phase phase = Phase::HOVER;
    double pressure = 0;  // 0..1; a pen without a pressure axis presses at 1
    double tiltX = 0;     // the device's own units (degrees on common tablets), 0 when absent
    double tiltY = 0;
    bool eraser = false;
    uint32_t toolButtons = 0;  // bit 0: the first barrel button, bit 1: the second
};

// A pen's axes, as its X input device describes them.
struct PenAxes {
    int pressure = -1;  // valuator numbers; -1 when the device has no such axis
    double pressureMin = 0;
    double pressureMax = 1;
    int tiltX = -1;
    int tiltY = -1;
    bool eraser = false;
};

// Turns XInput2 raw events of pointer devices into PenSamples. A pen is a slave pointer
// with an "Abs Pressure" axis, or one named like a stylus, pen or eraser; an eraser is a
// device whose name says so (tablet drivers show the eraser end as a device of its own).
// Axis values come only for the axes that changed, packed one per bit set in the mask,
// so the last value of each is kept per device. Button 1 pressed is DOWN, released UP;
// motion is MOVE while pressed and HOVER otherwise; buttons 2 and 3 are barrel buttons.
// Events of other pointers give samples with pen false; those of master devices (which
// repeat their slaves') and of keyboards give nothing.
class PenDecoder {
public:
    using AtomName = std::function<std::string(unsigned long atom)>;

    // Learns the pens among `devices` (an XIDeviceInfo array as XIQueryDevice answers;
    // void here so that includers need no X headers), replacing what it knew.
    void learnDevices(const void* devices, int count, const AtomName& nameOf);
    bool isPen(int device) const { return pens_.count(device) != 0; }
    const std::map<int, PenAxes>& pens() const { return pens_; }

    // One XIRawEvent (XI_RawButtonPress, XI_RawButtonRelease or XI_RawMotion); false for
    // other events.
    bool decode(const void* rawEvent, PenSample& out);

private:
    struct State {
        double pressure = 0;
        double tiltX = 0;
        double tiltY = 0;
        bool down = false;
        uint32_t toolButtons = 0;
    };
    std::map<int, PenAxes> pens_;
    std::set<int> pointers_;
    std::map<int, State> states_;
};

// What one raw XInput2 touch event says of its contact's size: the extent across and down
// in screen pixels (0 when the device reports no size). `touch` is the touch id, which the
// window system library gives its touches as their finger id, with the device as theirs.
struct TouchSizeSample {
    int device = 0;
    int touch = 0;
    bool ended = false;
    double width = 0;
    double height = 0;
};

// A touch screen's size axes: the contact's major and minor extent (the touch's own, else
// the tool's), in device units turned into screen pixels by the ranges of its position
// axes over the screen.
struct TouchAxes {
    int major = -1;  // valuator numbers; -1 when absent
    int minor = -1;
    double pixelsPerUnitX = 1;
    double pixelsPerUnitY = 1;
};

// Turns XInput2 raw touch events into TouchSizeSamples. A touch device is a slave with a
// touch class; a minor extent absent or never sent is taken as the major one (a round
// contact). The last values of each touch are kept until it ends.
class TouchSizeDecoder {
public:
    using AtomName = std::function<std::string(unsigned long atom)>;

    // As PenDecoder::learnDevices, for a screen `screenWidth` x `screenHeight` pixels.
    void learnDevices(const void* devices, int count, const AtomName& nameOf, int screenWidth, int screenHeight);
    const std::map<int, TouchAxes>& devices() const { return devices_; }
    // One XIRawEvent (XI_RawTouchBegin, XI_RawTouchUpdate or XI_RawTouchEnd); false for
    // other events and for devices without size axes.
    bool decode(const void* rawEvent, TouchSizeSample& out);

private:
    struct Size {
        double major = 0;
        double minor = -1;
    };
    std::map<int, TouchAxes> devices_;
    std::map<std::pair<int, int>, Size> touches_;
};

// The pen state and the touch sizes of the X display, read as raw XInput2 events through a connection of its
// own: raw events reach every client that asks and take nothing from the window system
// library's own pointer events, which still say where the pointer is. poll() answers
// the samples that arrived since. Main thread only.
class PenInput {
public:
    // Null when there is no display or it has no XInput2 2.2.
    static std::unique_ptr<PenInput> attach(const char* display = nullptr);
    ~PenInput();
    PenInput(const PenInput&) = delete;
    PenInput& operator=(const PenInput&) = delete;

    std::vector<PenSample> poll();
    bool hasPens() const { return !decoder_.pens().empty(); }
    // The connection's socket, readable when events wait.
    int connectionFd() const;
    // The touch sizes the last poll() read.
    std::vector<TouchSizeSample> takeTouchSizes() { return std::move(touchSizes_); }

    struct Native;
    explicit PenInput(std::unique_ptr<Native> native);

private:
    void relearn();

    std::unique_ptr<Native> native_;
    PenDecoder decoder_;
    TouchSizeDecoder touchDecoder_;
    std::vector<TouchSizeSample> touchSizes_;
};

}  // namespace aeris
