// QKAM and QKSS: two wrappers of one pattern over the "am" and "ss" contexts.

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/QKAM.h"
#include "extension/QKExtensionIDs.h"
#include "extension/QKSS.h"

namespace extension {

using aeris::Value;

namespace {

// One lazily made context per wrapper.
struct JobContext {
    // Selects the native context that get() asks for, and stays fixed for the life of the wrapper.
    const char* type;
    std::shared_ptr<aeris::ExtensionContext> context;

    std::shared_ptr<aeris::ExtensionContext> get() { return contextInSlot(context, type); }
    // Disposes before letting go, because callers of getExtensionContext() may still hold the
    // pointer and clearing the slot alone would leave their context alive. The empty slot makes
    // the next get() ask for a new one.
    void reset() {
        if (context) context->dispose();
        context = nullptr;
    }
    // The native answer as an int; another type reads as 0.
    template <class... A>
    int call(int missing, const std::string& name, A&&... args) {
        // `missing` is returned only when there is no context. A context that gives no number
        // leads to 0 instead, so the two cases stay apart wherever `missing` is not 0.
        auto ctx = get();
        if (!ctx) return missing;
        const Value v = ctx->call(name, std::forward<A>(args)...);
        return v.isNumber() ? int(v.asNumber()) : 0;
    }
};

// A static inside a function is built on the first call, so it is ready even if another file's
// static initialisation gets here early.
JobContext& matting() {
    static JobContext c{"am", nullptr};
    return c;
}
JobContext& scribble() {
    static JobContext c{"ss", nullptr};
    return c;
}

// An empty pointer travels as an explicit null, which keeps the later arguments in their places.
Value orNull(const BitmapDataPtr& b) { return b ? Value(b) : Value(nullptr); }
Value orNull(const ByteArrayPtr& b) { return b ? Value(b) : Value(nullptr); }

constexpr int kAmMissing = QKAM::kECAMResultErrorCallerExtensionNotAvailable;
constexpr int kSsMissing = QKSS::kECSSResultErrorCallerExtensionNotAvailable;

// Hands the reset functions to ClassState while static objects are being built.
const aeris::ClassState::Entry kQKAMState(&QKAM::resetForTesting);
const aeris::ClassState::Entry kQKSSState(&QKSS::resetForTesting);

}  // namespace

std::shared_ptr<aeris::ExtensionContext> QKAM::getExtensionContext() { return matting().get(); }
bool QKAM::isAvailable() { return getExtensionContext() != nullptr; }
void QKAM::resetForTesting() { matting().reset(); }

int QKAM::init(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& trimap) {
    return matting().call(kAmMissing, "init", width, height, orNull(image), orNull(trimap));
}
int QKAM::run() { return matting().call(kAmMissing, "run"); }
// Answers 0 without a context, not the error code, so a caller polling for progress never sees an
// error here.
int QKAM::getProgress() { return matting().call(0, "getProgress"); }
int QKAM::getResult(const BitmapDataPtr& target) { return matting().call(kAmMissing, "getResult", orNull(target)); }
int QKAM::release() { return matting().call(kAmMissing, "release"); }

std::shared_ptr<aeris::ExtensionContext> QKSS::getExtensionContext() { return scribble().get(); }
bool QKSS::isAvailable() { return getExtensionContext() != nullptr; }
void QKSS::resetForTesting() { scribble().reset(); }

int QKSS::init() { return scribble().call(kSsMissing, "init"); }
// The result bitmap is handed over at the start of the job, unlike QKAM, which takes its target in
// getResult().
int QKSS::run(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& result,
              const ByteArrayPtr& scribbles, int mode) {
    return scribble().call(kSsMissing, "run", width, height, orNull(image), orNull(result), orNull(scribbles), mode);
}
int QKSS::getProgress() { return scribble().call(0, "getProgress"); }
int QKSS::getResult() { return scribble().call(kSsMissing, "getResult"); }
int QKSS::release() { return scribble().call(kSsMissing, "release"); }

}  // namespace extension
