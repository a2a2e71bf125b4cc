#pragma once

#include <memory>
#include <string>

#include "utils/QKJPEGEncoder.h"
#include "utils/RepeatingTick.h"

namespace aeris {
class Event;
}
namespace neb {
class NEBStateMessage;
}

namespace utils {

// The JPEG encoder spread over a repeating 20 ms timer: the headers at once, then at
// most 256 steps per tick (a step codes one block, or moves to the next block row),
// reporting through the caller's message. The file is byte for byte the one
// QKJPEGEncoder writes for the same pixels and quality.
//
// Reports (the same message object every time, data fields added to its data):
//   "progress"  bytesLoaded = min(width·height, 64 per block coded), bytesTotal = width·height
//   "complete"  encodedData = the file (position 0), totalTime = ms from start to end; once
//   "error"     error = the error's text; once, when reading the source fails part-way
//               (a byte array cut short, a bitmap disposed), with the timer stopped
// A null bitmap or byte array, a size outside 1 to 65,535 or too few bytes raise at once,
// before the timer starts, as QKJPEGEncoder does. cancel() stops the encode at the next
// tick without a report; a new encode ends one still running, silently. The running
// timer keeps the encoder alive until it stops.
class QKJPEGAsyncEncoder : public QKJPEGEncoder {
public:
    static constexpr const char* COMPLETE = "complete";
    static constexpr const char* ERROR = "error";
    static constexpr const char* PROGRESS = "progress";
    static constexpr int kStepsPerTick = 256;
    static constexpr double kTickMs = 20;

    explicit QKJPEGAsyncEncoder(double quality = 50);

    void encodeAsync(const std::shared_ptr<neb::NEBStateMessage>& msg,
                     const std::shared_ptr<aeris::BitmapData>& bitmap);
    void encodeByteArrayAsync(const std::shared_ptr<neb::NEBStateMessage>& msg,
                              const std::shared_ptr<aeris::ByteArray>& pixels, int width, int height, bool transparent);
    void cancel() override { iCanceled = true; }

    std::string className() const override { return "QKJPEGAsyncEncoder"; }

protected:
    void initInternalEncodeAsync();
    void internalEncodeAsync(const std::shared_ptr<aeris::Event>& event);

private:
    void report(const std::string& state);
    Source iSource;
    RepeatingTick iTick;
    int iXPos = 0;
    int iYPos = 0;
    std::shared_ptr<neb::NEBStateMessage> iMsg;
    bool iCanceled = false;
    double iBytesLoaded = 0;
    int iTotalTime = 0;
};

}  // namespace utils
