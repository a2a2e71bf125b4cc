#pragma once

#include <memory>

#include "extension/QKNEUtils.h"

namespace extension {

// The script side of the extension's "ss" context: scribble selection on a native worker
// thread, polled. Same pattern and fallbacks as QKAM (kECSS… constants of the same values).
//
// Order: init → run → poll getResult until kECSSStatusDone (the mask is then in the result
// bitmap) → run again or release. The native side copies the image and the scribbles during
// run and writes the result bitmap on the main thread when getResult first answers done.
class QKSS {
public:
    QKSS() = delete;

    static constexpr int kECSSResultSuccess = 0;
    static constexpr int kECSSResultError = -1000;
    static constexpr int kECSSResultErrorNotImplemented = -1001;
    static constexpr int kECSSResultErrorOutOfMemory = -1002;
    static constexpr int kECSSResultErrorCreatingNativeContextFailed = -1003;
    static constexpr int kECSSResultErrorUsingNativeContextFailed = -1004;
    static constexpr int kECSSResultErrorWrongParam = -1005;
    static constexpr int kECSSResultErrorHost = -2000;
    static constexpr int kECSSResultErrorGlue = -3000;
    static constexpr int kECSSResultErrorCaller = -4000;
    static constexpr int kECSSResultErrorCallerExtensionNotAvailable = -4001;
    static constexpr int kECSSStatusDone = 1000;
    static constexpr int kECSSStatusRunning = 1001;

    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();

    static int init();
    // mode 1: an incremental run near the newest strokes; any other value: a full run.
    static int run(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& result,
                   const ByteArrayPtr& scribbles, int mode);
    static int getProgress();
    static int getResult();
    static int release();

    static void resetForTesting();
};

}  // namespace extension
