#pragma once

#include "aeris/core/Event.h"

namespace aeris {

// Progress of a load or a stream (PROGRESS), data that arrived on a socket
// (SOCKET_DATA), or bytes a socket has sent on (OUTPUT_PROGRESS). bytesTotal is 0 while
// the total is unknown.
class ProgressEvent : public Event {
public:
    static constexpr const char* PROGRESS = "progress";
    static constexpr const char* SOCKET_DATA = "socketData";
    static constexpr const char* OUTPUT_PROGRESS = "outputProgress";

    explicit ProgressEvent(std::string type, bool bubbles = false, bool cancelable = false, double bytesLoaded = 0,
                           double bytesTotal = 0);
    ProgressEvent(const ProgressEvent&) = default;

    double bytesLoaded() const { return bytesLoaded_; }
    void setBytesLoaded(double bytes) { bytesLoaded_ = bytes; }
    double bytesTotal() const { return bytesTotal_; }
    void setBytesTotal(double bytes) { bytesTotal_ = bytes; }

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "ProgressEvent"; }
    std::string toString() const override;

private:
    double bytesLoaded_;
    double bytesTotal_;
};

}  // namespace aeris
