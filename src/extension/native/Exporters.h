#pragma once

// The four export workers. Each copies its input when it starts and writes one file
// format into its output on the worker thread:
//   JPEG: SOI, [APP1 EXIF], APP0 JFIF, APP2 ICC (sRGB), tables, scan; 4:4:4 from quality
//         0.5 up, 4:2:2 below; the accurate DCT from 0.96 up.
//   PNG:  colour type 6 (with alpha) or 2; gAMA, cHRM, iCCP (sRGB), tIME, tEXt Software.
//   LZ4:  the LZ4 chunk container; zlib: an RFC 1950 stream at the default level.
// Image input is native pixel words (B, G, R, A in memory), premultiplied as the bitmap
// says; colours are unpremultiplied before encoding, never composited.
// Progress points come every row below 200 rows, else every ⌊height / 100⌋ rows.

#include <cstdint>
#include <functional>
#include <string>

#include "extension/native/AsyncWorker.h"

namespace extension::native {

// The common base of the image exporters: the pixels of a locked bitmap.
class ECAsyncBitmapExporter : public ECAsyncExporter {
protected:
    // `stride` in pixels; the input is height × stride × 4 bytes from `pixels`.
    ECAsyncBitmapExporter(std::int32_t width, std::int32_t height, bool hasAlpha, bool premultiplied,
                          std::int32_t stride, const std::uint8_t* pixels);

public:
    // Pixels whose rows are still being drawn from the top: the copy takes each row once
    // awaitRows has let it through.
    void awaitRowsOfSource(std::function<void(std::uint32_t rows)> awaitRows);

protected:
    // Unpremultiplies the copy when it holds premultiplied colour with alpha.
    void straightenColour();
    std::uint32_t rowsPerProgressPoint() const;
    // A progress point after `rows` rows; true when the run must stop.
    bool rowProgress(std::uint32_t rows);
    // The run of an image exporter: sizes checked, colour straightened, the rows
    // compressed, 100 % reported.
    template <class Compress>
    int runImage(Compress compress) {
        if (width_ <= 0 || height_ <= 0 || stride_ < width_) return kExportCodecFailed;
        straightenColour();
        const int result = compress();
        if (result != kExportDone) return result;
        SetProgress(100);
        return kExportDone;
    }

    const std::int32_t width_;
    const std::int32_t height_;
    const bool hasAlpha_;
    const bool premultiplied_;
    const std::int32_t stride_;
};

class ECAsyncJPEGExporter : public ECAsyncBitmapExporter {
public:
    // `quality` 0 … 1 (clamped); an empty EXIF description writes no APP1.
    ECAsyncJPEGExporter(std::int32_t width, std::int32_t height, bool hasAlpha, bool premultiplied, std::int32_t stride,
                        const std::uint8_t* pixels, float quality, std::string exif);
    ~ECAsyncJPEGExporter() override;

    struct Codec;  // the codec's state (kept out of this header)

protected:
    bool Prepare() override;
    int Run() override;
    void Finalize() override;
    std::size_t EstimatedOutputSize() const override;

private:
    friend struct Codec;
    float quality_;
    std::string exif_;
    std::size_t exifLength_ = 0;
    std::uint8_t heldBack_[2] = {0, 0};
    bool exifWritten_ = false;
    Codec* codec_ = nullptr;
};

class ECAsyncPNGExporter : public ECAsyncBitmapExporter {
public:
    ECAsyncPNGExporter(std::int32_t width, std::int32_t height, bool hasAlpha, bool premultiplied, std::int32_t stride,
                       const std::uint8_t* pixels);
    ~ECAsyncPNGExporter() override;

    struct Codec;

protected:
    bool Prepare() override;
    int Run() override;
    void Finalize() override;
    std::size_t EstimatedOutputSize() const override;

private:
    friend struct Codec;
    Codec* codec_ = nullptr;
};

class ECAsyncLz4Exporter : public ECAsyncExporter {
public:
    ECAsyncLz4Exporter(const std::uint8_t* bytes, std::size_t length);
    ~ECAsyncLz4Exporter() override;

protected:
    int Run() override;
    std::size_t EstimatedOutputSize() const override;

private:
    const unsigned processors_;  // fixed at start, so the bound and the write agree
};

class ECAsyncZLibExporter : public ECAsyncExporter {
public:
    ECAsyncZLibExporter(const std::uint8_t* bytes, std::size_t length);
    ~ECAsyncZLibExporter() override;

protected:
    int Run() override;
    std::size_t EstimatedOutputSize() const override { return inputSize(); }
};

// The "Software" text and the profile name that exported PNG files carry.
inline constexpr const char* kPngSoftwareText = "Lumora";
inline constexpr const char* kIccProfileName = "Lumora ICC profile";

}  // namespace extension::native
