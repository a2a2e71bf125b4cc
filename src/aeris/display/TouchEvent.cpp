/*
 * Holds one touch contact and hands out its sampled points as flat x, y, pressure triples, to a
 * float vector or a byte array.
 */
#include "aeris/display/TouchEvent.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/InteractiveObject.h"

namespace aeris {

TouchEvent::TouchEvent(std::string type, bool bubbles, bool cancelable, int id, bool primary, double lx, double ly,
                       double sx, double sy, double p)
    : Event(std::move(type), bubbles, cancelable),
      touchPointID(id),
      isPrimaryTouchPoint(primary),
      localX(lx),
      localY(ly),
      sizeX(sx),
      sizeY(sy),
      pressure(p) {}

size_t TouchEvent::getSamples(std::vector<float>& buffer, bool append) const {
    if (!append) buffer.clear();
    for (const Sample& s : samples) {
        buffer.push_back(s.x);
        buffer.push_back(s.y);
        buffer.push_back(s.pressure);
    }
    // Counts points, not floats: two samples add six values and return 2.
    return samples.size();
}

size_t TouchEvent::getSamples(ByteArray& buffer, bool append) const {
    if (!append) buffer.setLength(0);
    // Writing starts at the end wherever the caller left the position, so appending never
    // overwrites earlier bytes.
    buffer.setPosition(buffer.length());
    for (const Sample& s : samples) {
        buffer.writeFloat(s.x);
        buffer.writeFloat(s.y);
        buffer.writeFloat(s.pressure);
    }
    return samples.size();
}

void TouchEvent::updateAfterEvent() { MainLoop::instance()->requestRender(); }

// Copy construction also carries over the samples, which the constructor does not take.
std::shared_ptr<Event> TouchEvent::clone() const { return std::make_shared<TouchEvent>(*this); }

}  // namespace aeris
