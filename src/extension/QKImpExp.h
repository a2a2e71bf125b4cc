#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace aeris {
class BitmapData;
class ByteArray;
class ExtensionContext;
}  // namespace aeris

namespace extension {

// The script side of the "impexp" context: background encoders (zlib stream, LZ4 chunk
// container, JPEG with EXIF, PNG) on a native thread, one at a time per context, heard
// through StatusEvents on the context: level "progress" with the percent as code, then
// level "finished" with the result (0 done, −1 compressor, −2 preparation, −3 codec,
// −4 cancelled). The output is kept until fetched or the next start.
//
// Use: listen on getExtensionContext(); start; on "finished" with "0", size a ByteArray
// with getEncodedDataSize(), getEncodedData() into it, clearEncodedData().
// Without a context: Boolean operations answer false, Number ones −1. Main thread only.
class QKImpExp {
public:
    QKImpExp() = delete;

    static constexpr const char* LEVEL_PROGRESS = "progress";
    static constexpr const char* LEVEL_FINISHED = "finished";

    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();

    static bool startEncodeZLib(const std::shared_ptr<aeris::ByteArray>& data);
    static bool startEncodeLz4(const std::shared_ptr<aeris::ByteArray>& data);
    // Flattens the bitmap over `background` first (transparent areas show it; an opaque
    // bitmap goes as it is); the quality must be a whole percentage. `exif` is the EXIF
    // description, "" for none.
    static bool startEncodeJPEG(const std::shared_ptr<aeris::BitmapData>& bitmap, double quality = 80,
                                std::uint32_t background = 0xFFFFFFFF, const std::string& exif = "");
    static bool startEncodePNG(const std::shared_ptr<aeris::BitmapData>& bitmap);
    static double getEncodingProgress();
    static double getEncodedDataSize();
    // True after copying the finished output into `target`, whose length must equal it.
    static bool getEncodedData(const std::shared_ptr<aeris::ByteArray>& target);
    static void requestCancel();
    static bool hasFinishedEncoding();
    // Blocks until the encoder thread has ended; its result as an unsigned 32-bit number.
    static double waitFinishedEncoding();
    static bool clearEncodedData();

    // Tests: forgets the shared context so the next call makes a new one.
    static void resetForTesting();
};

}  // namespace extension
