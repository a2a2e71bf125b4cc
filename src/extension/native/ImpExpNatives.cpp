// The "impexp" context: one export at a time per context on a worker thread, progress
// and completion as status events, the output kept until fetched.

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "aeris/ext/NativeContext.h"
#include "aeris/ext/RowsInOrder.h"
#include "extension/native/Exporters.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"

namespace extension::native {

using aeris::ext::BitmapLock;
using aeris::ext::ByteArrayLock;
using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using ImpExpArgs = std::span<const NativeValue>;

namespace {

struct ImpExpData {
    std::unique_ptr<ECAsyncExporter> exporter;
};

std::shared_ptr<ImpExpData> impExpData(NativeContext& context) { return context.nativeDataAs<ImpExpData>(); }

NativeValue impExpAnswer(bool ok) { return NativeValue::fromBool(ok); }

// Steps 2 and 3 of every start: refuse while running, else drop the previous exporter
// (joining its thread) and its output.
bool clearForStart(ImpExpData& data) {
    if (data.exporter && data.exporter->everStarted() && !data.exporter->finished()) return false;
    data.exporter.reset();
    return true;
}

NativeValue launch(NativeContext& context, ImpExpData& data, std::unique_ptr<ECAsyncExporter> exporter) {
    if (!exporter) return impExpAnswer(false);
    // Events reach the context only while it lives; disposal joins the thread first anyway.
    std::weak_ptr<NativeContext> target = context.shared_from_this();
    exporter->setCallbacks(
        [target](int percent) {
            if (auto c = target.lock()) c->dispatchStatusEvent(std::to_string(percent), kImpExpLevelProgress);
            return true;
        },
        [target](int result) {
            if (auto c = target.lock()) c->dispatchStatusEvent(std::to_string(result), kImpExpLevelFinished);
        });
    data.exporter = std::move(exporter);
    return impExpAnswer(data.exporter->Start());
}

NativeValue startBytes(NativeContext& context, ImpExpArgs args, bool lz4) {
    auto data = impExpData(context);
    if (!data || !clearForStart(*data)) return impExpAnswer(false);
    ByteArrayLock in;
    if (!lockBytes(argument(args, 0), in)) return impExpAnswer(false);
    std::unique_ptr<ECAsyncExporter> exporter;
    if (lz4)
        exporter = std::make_unique<ECAsyncLz4Exporter>(in.bytes(), in.length());
    else
        exporter = std::make_unique<ECAsyncZLibExporter>(in.bytes(), in.length());
    return launch(context, *data, std::move(exporter));
}

NativeValue startEncodeLz4(NativeContext& context, ImpExpArgs args) { return startBytes(context, args, true); }
NativeValue startEncodeZLib(NativeContext& context, ImpExpArgs args) { return startBytes(context, args, false); }

// The bitmap of a start, checked to fit the exporters' 32-bit sizes.
bool lockImage(const NativeValue& value, BitmapLock& lock, codec::PixelView& view) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
    return lockBitmap(value, lock, view) && view.width > 0 && view.height > 0 && view.width <= kMax &&
           view.height <= kMax && view.stride % 4 == 0 && view.stride / 4 <= kMax;
}

NativeValue startEncodeJPEG(NativeContext& context, ImpExpArgs args) {
    auto data = impExpData(context);
    if (!data || !clearForStart(*data)) return impExpAnswer(false);
    std::int32_t quality = 0;
    std::string exif;
    const NativeValue& exifArg = argument(args, 2);
    // The quality must be a whole number: the script side passes it as a Number.
    if (argument(args, 1).toInt32(quality) != NativeStatus::Ok) return impExpAnswer(false);
    if (!exifArg.isNull() && exifArg.toUTF8(exif) != NativeStatus::Ok) return impExpAnswer(false);
    BitmapLock lock;
    codec::PixelView view;
    if (!lockImage(argument(args, 0), lock, view)) return impExpAnswer(false);
    auto exporter = std::make_unique<ECAsyncJPEGExporter>(
        std::int32_t(view.width), std::int32_t(view.height), lock.hasAlpha(), view.premultiplied,
        std::int32_t(view.stride / 4), view.bits, float(quality) / 100.0f, std::move(exif));
    exporter->awaitRowsOfSource(aeris::ext::RowsInOrder::awaitFor(view.bits));
    return launch(context, *data, std::move(exporter));
}

NativeValue startEncodePNG(NativeContext& context, ImpExpArgs args) {
    auto data = impExpData(context);
    if (!data || !clearForStart(*data)) return impExpAnswer(false);
    BitmapLock lock;
    codec::PixelView view;
    if (!lockImage(argument(args, 0), lock, view)) return impExpAnswer(false);
    auto exporter =
        std::make_unique<ECAsyncPNGExporter>(std::int32_t(view.width), std::int32_t(view.height), lock.hasAlpha(),
                                             view.premultiplied, std::int32_t(view.stride / 4), view.bits);
    exporter->awaitRowsOfSource(aeris::ext::RowsInOrder::awaitFor(view.bits));
    return launch(context, *data, std::move(exporter));
}

// The exporter whose run ended with 0: the only one whose output counts.
ECAsyncExporter* finishedExporter(NativeContext& context) {
    auto data = impExpData(context);
    if (!data || !data->exporter || !data->exporter->finished()) return nullptr;
    return data->exporter.get();
}

NativeValue getEncodingProgress(NativeContext& context, ImpExpArgs) {
    auto data = impExpData(context);
    return NativeValue::fromInt32(data && data->exporter ? data->exporter->GetProgress() : 0);
}

NativeValue getEncodedDataSize(NativeContext& context, ImpExpArgs) {
    ECAsyncExporter* e = finishedExporter(context);
    const std::size_t size = e ? e->outputSize() : 0;
    return NativeValue::fromInt32(size > std::size_t(std::numeric_limits<std::int32_t>::max()) ? 0
                                                                                               : std::int32_t(size));
}

NativeValue getEncodedData(NativeContext& context, ImpExpArgs args) {
    ECAsyncExporter* e = finishedExporter(context);
    if (!e || !e->output() || e->outputSize() == 0) return impExpAnswer(false);
    ByteArrayLock out;
    if (!lockBytes(argument(args, 0), out) || out.length() != e->outputSize()) return impExpAnswer(false);
    std::memcpy(out.bytes(), e->output(), e->outputSize());
    return impExpAnswer(true);
}

NativeValue requestCancel(NativeContext& context, ImpExpArgs) {
    auto data = impExpData(context);
    if (data && data->exporter) data->exporter->RequestCancel();
    return NativeValue::null();
}

NativeValue hasFinishedEncoding(NativeContext& context, ImpExpArgs) {
    return impExpAnswer(finishedExporter(context) != nullptr);
}

NativeValue waitFinishedEncoding(NativeContext& context, ImpExpArgs) {
    auto data = impExpData(context);
    if (!data || !data->exporter) return NativeValue::fromUint32(0);
    return NativeValue::fromUint32(std::uint32_t(data->exporter->Wait()));
}

NativeValue clearEncodedData(NativeContext& context, ImpExpArgs) {
    ECAsyncExporter* e = finishedExporter(context);
    if (!e) return impExpAnswer(false);
    e->freeOutput();
    return impExpAnswer(true);
}

}  // namespace

void setUpImpExpContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    context.setNativeData(std::make_shared<ImpExpData>());
    setup.functions = {
        {"startEncodeLz4", startEncodeLz4},           {"startEncodeZLib", startEncodeZLib},
        {"startEncodeJPEG", startEncodeJPEG},         {"startEncodePNG", startEncodePNG},
        {"getEncodingProgress", getEncodingProgress}, {"getEncodedDataSize", getEncodedDataSize},
        {"getEncodedData", getEncodedData},           {"requestCancel", requestCancel},
        {"hasFinishedEncoding", hasFinishedEncoding}, {"waitFinishedEncoding", waitFinishedEncoding},
        {"clearEncodedData", clearEncodedData},
    };
    // A running export is stopped and its thread joined before the context goes, so no
    // event is sent on behalf of a context that no longer exists.
    setup.finalizer = [](NativeContext& c) {
        if (auto data = impExpData(c); data && data->exporter) {
            data->exporter->RequestCancel();
            data->exporter->Wait();
            data->exporter.reset();
        }
    };
}

}  // namespace extension::native
