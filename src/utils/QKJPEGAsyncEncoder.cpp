#include "utils/QKJPEGAsyncEncoder.h"

#include <algorithm>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/BitmapData.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"

namespace utils {

QKJPEGAsyncEncoder::QKJPEGAsyncEncoder(double quality) : QKJPEGEncoder(quality) {}

void QKJPEGAsyncEncoder::encodeAsync(const std::shared_ptr<neb::NEBStateMessage>& msg,
                                     const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) neb::throwNullReference("the bitmap to encode as JPEG");
    Source source{bitmap, nullptr, bitmap->width(), bitmap->height()};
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
    iTotalTime = aeris::getTimer();

    auto timer = std::make_shared<aeris::Timer>(kTickMs, 0);
    auto self = sharedAs<QKJPEGAsyncEncoder>();
    iTimerListener =
        timer->addEventListener(aeris::TimerEvent::TIMER, [self](const std::shared_ptr<aeris::Event>& event) {
            // A local, because stopping the timer destroys this closure.
            auto encoder = self;
            encoder->internalEncodeAsync(event);
        });
    timer->start();
}

void QKJPEGAsyncEncoder::stopTimer(const std::shared_ptr<aeris::Event>& event) {
    // Dropping the listener lets go of the encoder the closure holds.
    if (!event) return;
    if (auto timer = event->targetAs<aeris::Timer>()) {
        timer->stop();
        timer->removeEventListener(iTimerListener);
    }
}

void QKJPEGAsyncEncoder::internalEncodeAsync(const std::shared_ptr<aeris::Event>& event) {
    if (iCanceled) {
        stopTimer(event);
        return;
    }
    try {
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
        stopTimer(event);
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
    stopTimer(event);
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
