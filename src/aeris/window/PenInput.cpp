/*
 * Listens on an X connection of its own for raw XInput2 events and decodes them into pen samples
 * and touch sizes. attach() opens the connection, selects the events and learns the devices;
 * poll() drains what has arrived, offering an event to the pen decoder first and to the touch
 * decoder when that declines. Both decoders look devices up by id in tables that relearn()
 * rebuilds when the device hierarchy changes. They also remember values between events, since a
 * raw event need not carry every axis.
 */
#include "aeris/window/PenInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cctype>

#include "aeris/window/NativeScreenX11.h"

namespace aeris {

namespace {

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Bits count from the lowest of each byte: axis 10 is bit 2 of byte 1. A negative axis or one past
// the mask counts as not set.
bool maskHas(const unsigned char* mask, int length, int bit) {
    return bit >= 0 && bit / 8 < length && (mask[bit / 8] & (1 << (bit % 8))) != 0;
}

}  // namespace

void PenDecoder::learnDevices(const void* devices, int count, const AtomName& nameOf) {
    pens_.clear();
    pointers_.clear();
    const auto* infos = static_cast<const XIDeviceInfo*>(devices);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& d = infos[i];
        // Master devices are left out, so pointers_ can tell a slave's event from its repeat; a
        // floating slave is one detached from its master.
        if (d.use != XISlavePointer && d.use != XIFloatingSlave) continue;
        pointers_.insert(d.deviceid);
        const std::string name = lowerCase(d.name ? d.name : "");
        PenAxes axes;
        axes.eraser = name.find("eraser") != std::string::npos;
        for (int c = 0; c < d.num_classes; ++c) {
            if (!d.classes[c] || d.classes[c]->type != XIValuatorClass) continue;
            const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(d.classes[c]);
            const std::string label = v->label ? nameOf(v->label) : "";
            if (label == "Abs Pressure") {
                axes.pressure = v->number;
                axes.pressureMin = v->min;
                axes.pressureMax = v->max;
            } else if (label == "Abs Tilt X") {
                axes.tiltX = v->number;
            } else if (label == "Abs Tilt Y") {
                axes.tiltY = v->number;
            }
        }
        // The space in " pen" keeps a name like "Open Mouse" from counting as a pen. A device with
        // a pressure axis needs no such name.
        const bool namedPen =
            axes.eraser || name.find("stylus") != std::string::npos || name.find(" pen") != std::string::npos;
        if (axes.pressure >= 0 || namedPen) pens_[d.deviceid] = axes;
    }
    // Pens still present keep their button and axis state through a relearn; the state of those
    // gone is dropped.
    for (auto it = states_.begin(); it != states_.end();)
        it = pens_.count(it->first) ? std::next(it) : states_.erase(it);
}

// False for other event types and for devices not in pointers_. A known pointer that is not a pen
// gives true with a bare HOVER sample, whatever the event, which tells the caller which device
// acted.
bool PenDecoder::decode(const void* rawEvent, PenSample& out) {
    const auto& e = *static_cast<const XIRawEvent*>(rawEvent);
    if (e.evtype != XI_RawButtonPress && e.evtype != XI_RawButtonRelease && e.evtype != XI_RawMotion) return false;
    // Raw events come from the slave device itself (their sourceid is not filled in).
    const int device = e.deviceid;
    out = PenSample();
    out.device = device;
    // The master pointer repeats every slave's raw events; only the slave says which.
    if (!pointers_.count(device)) return false;
    auto pen = pens_.find(device);
    if (pen == pens_.end()) {
        out.phase = PenSample::Phase::HOVER;
        return true;
    }
    const PenAxes& axes = pen->second;
    State& s = states_[device];

    // The values array has one entry per set mask bit, not per axis, so the index advances on
    // unused axes too. With axes 0 and 2 set, values[0] is axis 0 and values[1] is axis 2.
    int packed = 0;
    for (int bit = 0; bit < e.valuators.mask_len * 8; ++bit) {
        if (!maskHas(e.valuators.mask, e.valuators.mask_len, bit)) continue;
        const double value = e.valuators.values[packed++];
        if (bit == axes.pressure) {
            // Scales to 0..1: in a range of 0 to 2000, 500 gives 0.25. An empty range gives 0
            // instead of a division by zero.
            const double span = axes.pressureMax - axes.pressureMin;
            s.pressure = span > 0 ? std::clamp((value - axes.pressureMin) / span, 0.0, 1.0) : 0;
        } else if (bit == axes.tiltX) {
            s.tiltX = value;
        } else if (bit == axes.tiltY) {
            s.tiltY = value;
        }
    }

    // Starts from the state before this event, so a side button pressed during a stroke reports
    // MOVE; only button 1 gives DOWN or UP.
    out.phase = s.down ? PenSample::Phase::MOVE : PenSample::Phase::HOVER;
    if (e.evtype != XI_RawMotion) {
        const bool pressed = e.evtype == XI_RawButtonPress;
        if (e.detail == 1) {
            s.down = pressed;
            out.phase = pressed ? PenSample::Phase::DOWN : PenSample::Phase::UP;
        } else if (e.detail == 2 || e.detail == 3) {
            // Button 2 is bit 1 and button 3 is bit 2: both held give 3, and releasing button 2
            // leaves 2.
            const uint32_t bit = e.detail == 2 ? 1u : 2u;
            s.toolButtons = pressed ? (s.toolButtons | bit) : (s.toolButtons & ~bit);
        }
    }
    out.pen = true;
    // A pen without a pressure axis presses fully while down.
    out.pressure = axes.pressure >= 0 ? s.pressure : (s.down ? 1 : 0);
    // s.pressure still holds the last reading when the tip lifts, so the sample is set to 0 here.
    if (out.phase == PenSample::Phase::UP) out.pressure = 0;
    out.tiltX = s.tiltX;
    out.tiltY = s.tiltY;
    out.eraser = axes.eraser;
    out.toolButtons = s.toolButtons;
    return true;
}

// Keeps the devices that have both a touch class and an axis for the contact's major size, each
// with its scale from axis units to screen pixels.
void TouchSizeDecoder::learnDevices(const void* devices, int count, const AtomName& nameOf, int screenWidth,
                                    int screenHeight) {
    devices_.clear();
    const auto* infos = static_cast<const XIDeviceInfo*>(devices);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& d = infos[i];
        if (d.use != XISlavePointer && d.use != XIFloatingSlave) continue;
        bool touch = false;
        TouchAxes axes;
        int widthMajor = -1, widthMinor = -1;
        double spanX = 0, spanY = 0, firstSpan = 0, secondSpan = 0;
        for (int c = 0; c < d.num_classes; ++c) {
            if (!d.classes[c]) continue;
            if (d.classes[c]->type == XITouchClass) touch = true;
            if (d.classes[c]->type != XIValuatorClass) continue;
            const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(d.classes[c]);
            const std::string label = v->label ? nameOf(v->label) : "";
            const double span = v->max - v->min;
            if (label == "Abs MT Touch Major")
                axes.major = v->number;
            else if (label == "Abs MT Touch Minor")
                axes.minor = v->number;
            else if (label == "Abs MT Width Major")
                widthMajor = v->number;
            else if (label == "Abs MT Width Minor")
                widthMinor = v->number;
            else if (label == "Abs MT Position X")
                spanX = span;
            else if (label == "Abs MT Position Y")
                spanY = span;
            // Without labelled positions, the first two axes are X and Y.
            if (v->number == 0) firstSpan = span;
            if (v->number == 1) secondSpan = span;
        }
        if (!touch) continue;
        // Without a touch major axis the width axes take over, both together, so a major and a
        // minor of different kinds are not mixed.
        if (axes.major < 0) {
            axes.major = widthMajor;
            axes.minor = widthMinor;
        }
        if (axes.major < 0) continue;
        if (spanX <= 0) spanX = firstSpan;
        if (spanY <= 0) spanY = secondSpan;
        // Takes the device's range as covering the whole screen: 1920 pixels over a span of 3840
        // give 0.5 pixels per unit. With no usable span the scale is 1.
        axes.pixelsPerUnitX = spanX > 0 ? screenWidth / spanX : 1;
        axes.pixelsPerUnitY = spanY > 0 ? screenHeight / spanY : 1;
        devices_[d.deviceid] = axes;
    }
    for (auto it = touches_.begin(); it != touches_.end();)
        it = devices_.count(it->first.first) ? std::next(it) : touches_.erase(it);
}

bool TouchSizeDecoder::decode(const void* rawEvent, TouchSizeSample& out) {
    const auto& e = *static_cast<const XIRawEvent*>(rawEvent);
    if (e.evtype != XI_RawTouchBegin && e.evtype != XI_RawTouchUpdate && e.evtype != XI_RawTouchEnd) return false;
    auto device = devices_.find(e.deviceid);
    if (device == devices_.end()) return false;
    const TouchAxes& axes = device->second;
    const std::pair<int, int> key{e.deviceid, e.detail};
    // Creates the entry at a touch's first event; later events overwrite only the axes they carry,
    // so one without sizes repeats the last known.
    Size& size = touches_[key];
    int packed = 0;
    for (int bit = 0; bit < e.valuators.mask_len * 8; ++bit) {
        if (!maskHas(e.valuators.mask, e.valuators.mask_len, bit)) continue;
        const double value = e.valuators.values[packed++];
        if (bit == axes.major)
            size.major = std::max(0.0, value);
        else if (bit == axes.minor)
            size.minor = std::max(0.0, value);
    }
    out = TouchSizeSample();
    out.device = e.deviceid;
    out.touch = e.detail;
    out.ended = e.evtype == XI_RawTouchEnd;
    out.width = size.major * axes.pixelsPerUnitX;
    // While no minor size is known the major one stands in: a major of 40 at scale 0.5 both ways
    // gives 20 by 20.
    out.height = (size.minor >= 0 ? size.minor : size.major) * axes.pixelsPerUnitY;
    // Erased last, because size refers into this entry; the ending sample still carries the final
    // size.
    if (out.ended) touches_.erase(key);
    return true;
}

// Closes the connection when destroyed, which is what lets attach() return early at any step after
// opening it.
struct PenInput::Native {
    Display* display = nullptr;
    int opcode = 0;
    ~Native() {
        if (display) XCloseDisplay(display);
    }
};

// Null when the display cannot be opened, has no XInput extension or offers less than version 2.2,
// the first with touch events.
std::unique_ptr<PenInput> PenInput::attach(const char* displayName) {
    auto n = std::make_unique<Native>();
    n->display = XOpenDisplay(displayName);
    if (!n->display) return nullptr;
    noteDisplayLoss(n->display);
    int event = 0, error = 0;
    if (!XQueryExtension(n->display, "XInputExtension", &n->opcode, &event, &error)) return nullptr;
    // Passed in as the version wanted and overwritten with the one the server offers.
    int major = 2, minor = 2;
    if (XIQueryVersion(n->display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) return nullptr;
    // Raw events go to the root window only; the device list changing tells of tablets
    // plugged in later.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    // Hierarchy changes can be selected for XIAllDevices only. This also brings in the master
    // pointer's repeats, which the pen decoder turns down.
    XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawTouchBegin);
    XISetMask(bits, XI_RawTouchUpdate);
    XISetMask(bits, XI_RawTouchEnd);
    XISetMask(bits, XI_HierarchyChanged);
    XISelectEvents(n->display, DefaultRootWindow(n->display), &mask, 1);
    XFlush(n->display);
    auto input = std::make_unique<PenInput>(std::move(n));
    // Learned after the selection, so a device plugged in between still raises a hierarchy event.
    input->relearn();
    return input;
}

PenInput::PenInput(std::unique_ptr<Native> native) : native_(std::move(native)) {}

PenInput::~PenInput() = default;

// Readiness of the socket is not the whole story: reading a reply can move events into Xlib's
// queue, where poll() finds them though the socket is quiet.
int PenInput::connectionFd() const { return ConnectionNumber(native_->display); }

void PenInput::relearn() {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(native_->display, XIAllDevices, &count);
    Display* display = native_->display;
    const auto nameOf = [display](unsigned long atom) {
        // A round trip per name; the returned string belongs to the caller and is freed after
        // copying.
        char* name = XGetAtomName(display, atom);
        std::string out = name ? name : "";
        if (name) XFree(name);
        return out;
    };
    decoder_.learnDevices(devices, count, nameOf);
    const int screen = DefaultScreen(display);
    touchDecoder_.learnDevices(devices, count, nameOf, DisplayWidth(display, screen), DisplayHeight(display, screen));
    // Freed only after both decoders have read it; they keep numbers, not pointers into the list.
    if (devices) XIFreeDeviceInfo(devices);
}

// Does not block, as XNextEvent runs only while XPending reports an event. Pen samples are
// returned, while touch sizes gather in touchSizes_.
std::vector<PenSample> PenInput::poll() {
    std::vector<PenSample> samples;
    Display* display = native_->display;
    while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        XGenericEventCookie* cookie = &e.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != native_->opcode) continue;
        if (!XGetEventData(display, cookie)) continue;
        if (cookie->evtype == XI_HierarchyChanged) {
            // Relearned in event order, so events queued behind the change are decoded with the
            // new tables.
            relearn();
        } else {
            PenSample s;
            TouchSizeSample t;
            if (decoder_.decode(cookie->data, s)) samples.push_back(s);
            else if (touchDecoder_.decode(cookie->data, t))
                touchSizes_.push_back(t);
        }
        // Data fetched with XGetEventData has to be released, here after decoding has copied what
        // it needs.
        XFreeEventData(display, cookie);
    }
    return samples;
}

}  // namespace aeris
