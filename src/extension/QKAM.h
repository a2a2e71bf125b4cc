#pragma once

#include <memory>

#include "extension/QKNEUtils.h"

namespace extension {

// The script side of the extension's "am" context: alpha matting of an image and a trimap on
// a native worker thread, polled. One shared context, made on first use (a failed creation
// is tried again on the next call). Without it every operation answers
// kECAMResultErrorCallerExtensionNotAvailable, except getProgress (0). An answer of another
// type than a number reads as 0. Main thread only.
//
// Order: init → run → poll getProgress / getResult(null) until kECAMStatusDone →
// getResult(target) → release. getResult answers a negative code, never "running", for a
// job that failed or does not exist: a poller stops on any negative answer.
class QKAM {
public:
    QKAM() = delete;

    static constexpr int kECAMResultSuccess = 0;
    static constexpr int kECAMResultError = -1000;
    static constexpr int kECAMResultErrorNotImplemented = -1001;
    static constexpr int kECAMResultErrorOutOfMemory = -1002;
    static constexpr int kECAMResultErrorCreatingNativeContextFailed = -1003;
    static constexpr int kECAMResultErrorUsingNativeContextFailed = -1004;
    static constexpr int kECAMResultErrorWrongParam = -1005;
    static constexpr int kECAMResultErrorHost = -2000;
    static constexpr int kECAMResultErrorGlue = -3000;
    static constexpr int kECAMResultErrorCaller = -4000;
    static constexpr int kECAMResultErrorCallerExtensionNotAvailable = -4001;
    static constexpr int kECAMStatusDone = 1000;
    static constexpr int kECAMStatusRunning = 1001;

    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();

    // The native side copies both bitmaps (width × height of their top-left) during the call.
    static int init(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& trimap);
    static int run();
    static int getProgress();
    // With a target, once done, writes the matte into it: A = R = G = B = alpha.
    static int getResult(const BitmapDataPtr& target);
    static int release();

    // Tests: forgets the shared context (disposing it) so the next call makes a new one.
    static void resetForTesting();
};

}  // namespace extension
