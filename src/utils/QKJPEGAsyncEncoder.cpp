/*
 * Encodes a JPEG in slices on a repeating timer, so a large picture does not hold the thread for
 * the whole encode. Both entry points check the source, store it with the message and write the
 * headers; each tick then codes blocks from the saved x and y position until its step budget or
 * the picture ends. Progress, completion and failure go out through the stored message, and
 * without one the encode runs silently.
 */
#include "utils/QKJPEGAsyncEncoder.h"

#include <algorithm>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/BitmapData.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"

namespace utils {

QKJPEGAsyncEncoder::QKJPEGAsyncEncoder(double quality) : QKJPEGEncoder(quality) {}

void QKJPEGAsyncEncoder::encodeAsync(const std::shared_ptr<neb::NEBStateMessage>& msg,
                                     const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) neb::throwNullReference("the bitmap to encode as JPEG");
    Source source{bitmap, nullptr, bitmap->width(), bitmap->height()};
    // Checked on a local copy, so a refused call leaves the members, and with them an encode still
    // running, untouched.
    requireSource(source);
    iMsg = msg;
    iSource = std::move(source);
    initInternalEncodeAsync();
}

void QKJPEGAsyncEncoder::encodeByteArrayAsync(const std::shared_ptr<neb::NEBStateMessage>& msg,
                                              const std::shared_ptr<aeris::ByteArray>& pixels, int width, int height,
                                              bool) {
    Source source{nullptr, pixels, width, height};
    requireSource(source);
    iMsg = msg;
    iSource = std::move(source);
    initInternalEncodeAsync();
}

void QKJPEGAsyncEncoder::initInternalEncodeAsync() {
    writeHeaders(iSource.width, iSource.height);
    iXPos = iYPos = 0;
    iCanceled = false;
    iBytesLoaded = 0;
    // Holds the start time until the last tick turns it into the elapsed milliseconds.
    iTotalTime = aeris::getTimer();

    iTick.start(kTickMs, sharedAs<QKJPEGAsyncEncoder>(), &QKJPEGAsyncEncoder::internalEncodeAsync);
}

void QKJPEGAsyncEncoder::internalEncodeAsync(const std::shared_ptr<aeris::Event>&) {
    if (iCanceled) {
        iTick.stop();
        return;
    }
    try {
        // For 800 × 600, each of 75 rows takes 100 blocks plus one step to move on: 7,575 steps,
        // so 29 ticks report progress and the 30th completes.
        for (int step = 0; step < kStepsPerTick; ++step) {
            if (iYPos >= iSource.height) break;
            if (iXPos >= iSource.width) {
                iXPos = 0;
                iYPos += 8;
                continue;
            }
            encodeBlock(iSource, iXPos, iYPos);
            iXPos += 8;
            iBytesLoaded += 64;
        }
    } catch (const aeris::Error& error) {
        iTick.stop();
        if (iMsg) {
            iMsg->get_data().set("error", error.what());
            report(ERROR);
        }
        return;
    }
    if (iYPos < iSource.height) {
        report(PROGRESS);
        return;
    }
    finishFile();
    auto file = takeFile();
    file->setPosition(0);
    iTotalTime = aeris::getTimer() - iTotalTime;
    // Stopped before the report, so that a receiver starting the next encode during the send keeps
    // its new timer.
    iTick.stop();
    if (iMsg) {
        auto data = iMsg->get_data();
        data.set("encodedData", file);
        data.set("totalTime", iTotalTime);
        report(COMPLETE);
    }
}

void QKJPEGAsyncEncoder::report(const std::string& state) {
    if (!iMsg) return;
    if (state == PROGRESS) {
        // Doubles hold 65,535 × 65,535, which overflows a 32-bit int.
        const double total = double(iSource.width) * double(iSource.height);
        auto data = iMsg->get_data();
        data.set("bytesLoaded", std::min(total, iBytesLoaded));
        data.set("bytesTotal", total);
    }
    // The message may be reused by its receiver; keep it for the send.
    auto msg = iMsg;
    msg->set_state(state);
    msg->send();
}

}  // namespace utils
