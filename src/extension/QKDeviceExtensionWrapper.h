#pragma once

#include "extension/QKExtensionWrapper.h"

namespace extension {

// The facade on a system with the extension: every operation goes to the static
// operation of the wrapper class that owns its context (QKNEUtils for "utils", QKImpExp
// for "impexp"), which
// answers its missing-context value when the context cannot be made. Contexts whose
// wrapper classes are not built yet count as missing.
class QKDeviceExtensionWrapper : public QKExtensionWrapper {
public:
    // Makes the device facade and installs it.
    static std::shared_ptr<QKDeviceExtensionWrapper> create();

    // The operating system the shader prefix names until the framework reports its own.
    static constexpr const char* kShaderOSName = "NEBOSLinux";

    std::shared_ptr<aeris::ExtensionContext> getExtensionContext(const std::string& name) override;
    bool isAvailable(const std::string& name = EXT_MODULE_GL) override;

    int traceMessage(const std::string& message) override;
    std::string getDeviceID() override;
    std::string getDeviceName() override;
    double getTimestamp() override;
    double compressBitmapRLE(const ByteArrayPtr& source, double width, double height, const ByteArrayPtr& target,
                             double channel = 0) override;

    ByteArrayPtr getPixelsRaw(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect) override;
    void setPixelsRaw(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const ByteArrayPtr& bytes) override;
    ByteArrayPtr getPixels(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect) override;
    void setPixels(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const ByteArrayPtr& bytes) override;
    void getPixelsBitmap(const BitmapDataPtr& source, const aeris::Rectangle& rect, const BitmapDataPtr& target,
                         const std::optional<aeris::Point>& point = std::nullopt) override;

    ByteArrayPtr lz4Compress(const BitmapDataPtr& bitmap) override;
    bool lz4Uncompress(const ByteArrayPtr& bytes, const BitmapDataPtr& bitmap) override;
    bool lz4Deflate(const ByteArrayPtr& bytes) override;
    bool lz4Inflate(const ByteArrayPtr& bytes) override;

    bool bitmapFileCreateEmpty(const std::string& path, std::uint32_t width, std::uint32_t height,
                               std::uint32_t color = 0xFFFFFFFF) override;
    bool bitmapFileCreateFromBitmapData(const std::string& path, const BitmapDataPtr& bitmap) override;
    bool bitmapFileWrite(const std::string& path, const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                         const aeris::Point& point) override;
    bool bitmapFileRead(const std::string& path, const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                        const aeris::Point& point) override;
    bool bitmapFileResample(const std::string& path, const BitmapDataPtr& bitmap, const aeris::Rectangle& fileRect,
                            const aeris::Rectangle& bitmapRect) override;
    bool bitmapDataCopy(const BitmapDataPtr& source, const BitmapDataPtr& target, const aeris::Rectangle& rect,
                        const aeris::Point& point) override;
    bool bitmapDataResample(const BitmapDataPtr& source, const BitmapDataPtr& target,
                            const aeris::Rectangle& sourceRect, const aeris::Rectangle& targetRect) override;
    BitmapDataPtr uncompressBitmapData(const ByteArrayPtr& data, int width, int height,
                                       const aeris::Rectangle& rect) override;
    bool bitmapDataToFile(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const std::string& path) override;
    BitmapDataPtr bitmapDataFromFile(const std::string& path) override;

    bool canLaunchApp(const std::string& url, const std::string& extra) override;
    int launchApp(const std::string& url, const std::string& extra) override;
    void setStatusBarHidden(bool hidden, const std::string& animation) override;
    bool clipboardHasFormat(const std::string& clipboard, const std::string& format) override;
    void clipboardSetFormatData(const std::string& clipboard, const std::string& format,
                                const aeris::Value& data) override;
    void clipboardSetMultiData(const std::string& clipboard, const std::optional<std::string>& text,
                               const BitmapDataPtr& bitmap, const ByteArrayPtr& bytes) override;
    aeris::Value clipboardGetFormatData(const std::string& clipboard, const std::string& format) override;
    std::optional<std::string> plistToXMLString(const ByteArrayPtr& bytes) override;
    std::string getMemoryStats() override;
    aeris::Value getSystemInfo(int id) override;
    void startNetworkActivityIndicator() override;
    void hideNetworkActivityIndicator(bool force = false) override;

    bool startEncodeLz4(const ByteArrayPtr& data) override;
    bool startEncodeZLib(const ByteArrayPtr& data) override;
    bool startEncodeJPEG(const BitmapDataPtr& bitmap, double quality, std::uint32_t background = 0xFFFFFFFF,
                         const std::string& exif = "") override;
    bool startEncodePNG(const BitmapDataPtr& bitmap) override;
    double getEncodingProgress() override;
    double getEncodedDataSize() override;
    bool getEncodedData(const ByteArrayPtr& target) override;
    void requestCancel() override;
    bool hasFinishedEncoding() override;
    double waitFinishedEncoding() override;
    bool clearEncodedData() override;

    // Rewrites every "SHIFTCOMPS(" name ")" directive: into name.rgba = name.bgra; when
    // `swap`, into nothing otherwise. A directive without its closing parenthesis ends
    // the rewriting and stays as it is.
    static std::string filterShaderSource(const std::string& source, bool swap);
    // The source with a line defining QK_<os> in front, or right behind a leading
    // #version line, which must stay the first line of a shader.
    static std::string prefixShaderSource(const std::string& source, const std::string& os = kShaderOSName);

protected:
    QKDeviceExtensionWrapper() = default;
};

}  // namespace extension
