#pragma once

#include "extension/QKExtensionWrapper.h"

namespace extension {

// The facade on a system with the extension: every operation goes to the static
// operation of the wrapper class that owns its context (QKNEUtils for "utils", QKImpExp for
// "impexp", QKAM for "am", QKSS for "ss", QKGL for "gl", QKCameraUI for "cameraui"...),
// which answers its missing-context value when the context cannot be made.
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
    bool alphaBlend(const BitmapDataPtr& below, const BitmapDataPtr& above, const BitmapDataPtr& mask,
                    const std::optional<aeris::Rectangle>& rect = std::nullopt, const BitmapDataPtr& target = nullptr,
                    bool copyOutside = false) override;
    int isolateColor(int width, int height, const BitmapDataPtr& source, const BitmapDataPtr& target, int color,
                     int tolerance, int fill) override;
    double compressBitmapRLE(const ByteArrayPtr& source, double width, double height, const ByteArrayPtr& target,
                             double channel = 0) override;

    int AMInit(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& trimap) override;
    int AMRun() override;
    int AMGetProgress() override;
    int AMGetResult(const BitmapDataPtr& target) override;
    int AMRelease() override;
    int SSInit() override;
    int SSRun(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& result,
              const ByteArrayPtr& scribbles, int mode) override;
    int SSGetProgress() override;
    int SSGetResult() override;
    int SSRelease() override;
    void CameraRollBrowseImages(const std::vector<std::string>& path, int index = 0) override;
    void CameraRollRequestThumbnail(const std::string& id) override;
    void CameraRollCancelPendingRequests() override;
    BitmapDataPtr CameraRollGetThumbnail(const std::string& id) override;
    BitmapDataPtr CameraRollGetImage(const std::string& id) override;
    void CameraRollRequestImage(const std::string& id, const std::string& extra) override;
    void CameraRollRequestImageWithin(const std::string& id, const std::string& extra, int longerSide) override;
    bool CameraRollPickImage(const std::optional<aeris::Rectangle>& origin, bool fromCamera = false) override;
    BitmapDataPtr CameraRollGetPickedImage() override;
    // A camera is there when the cameras context lists one; the screen itself is not
    // built yet, so the launch opens nothing.
    bool CameraUIIsAvailable() override;
    bool CameraUILaunch(const std::string& mediaType, bool landscapeLock) override;
    BitmapDataPtr CameraUIGetImage() override;
    void CameraRollAccessCheck() override;
    bool MailSendMail(const std::string& subject, const std::string& body, const std::string& mimeType,
                      const std::vector<std::string>& attachments) override;
    std::string MailSaveFile(const ByteArrayPtr& bytes, const std::string& mimeType, const std::string& name,
                             double keepExisting) override;
    std::string MailCopyFile(const std::string& sourcePath, const std::string& mimeType, const std::string& name,
                             double keepExisting) override;
    void MailReleaseFile(const std::string& path) override;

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
    WordsResampler bitmapFileWordsResampler() override;
    FileWordsResampler bitmapFileWordsResamplerOf(const std::string& path) override;
    bool bitmapFileReadWords(const std::string& path, std::uint32_t* words, std::uint32_t wordsWidth,
                             std::uint32_t wordsHeight, const aeris::Rectangle& rect, std::uint32_t x,
                             std::uint32_t y) override;
    bool bitmapFileWriteWords(const std::string& path, const std::uint32_t* words, std::uint32_t width,
                              std::uint32_t height, std::uint32_t x, std::uint32_t y) override;
    bool bitmapFileCopy(const std::string& from, const std::string& to) override;
    std::vector<bool> bitmapFilesRearrange(const std::vector<std::string>& paths, int x, int y, int ux, int uy, int vx,
                                           int vy) override;
    bool bitmapDataCopy(const BitmapDataPtr& source, const BitmapDataPtr& target, const aeris::Rectangle& rect,
                        const aeris::Point& point) override;
    bool bitmapDataResample(const BitmapDataPtr& source, const BitmapDataPtr& target,
                            const aeris::Rectangle& sourceRect, const aeris::Rectangle& targetRect) override;
    BitmapDataPtr uncompressBitmapData(const ByteArrayPtr& data, int width, int height,
                                       const aeris::Rectangle& rect) override;
    bool bitmapDataToFile(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const std::string& path) override;
    BitmapDataPtr bitmapDataFromFile(const std::string& path) override;

    // ---- GL filter engine: QKGL; shader sources get the prefix, fragment ones the swap ----
    int createContext() override;
    int destroyContext() override;
    int getLastGLErrorCode() override;
    std::optional<std::string> getStringInfo(int key) override;
    int createFilterEx(int width, int height, const std::optional<std::string>& vertexSource = std::nullopt,
                       const std::optional<std::string>& fragmentSource = std::nullopt) override;
    int prepareTextureEmpty(int slot, std::uint32_t width, std::uint32_t height, int minification = 0,
                            int magnification = 0) override;
    int prepareTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap, int minification = 0,
                                     int magnification = 0) override;
    int updateTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap,
                                    const std::optional<aeris::Rectangle>& source = std::nullopt,
                                    const std::optional<aeris::Point>& destination = std::nullopt) override;
    int setParamFloat(const std::string& name, double value) override;
    int setParamInt(const std::string& name, int value) override;
    int setParamFloatMulti(const std::string& name, const std::vector<double>& values, int components) override;
    int setParamIntMulti(const std::string& name, const std::vector<int>& values, int components) override;
    int applyFilter(const BitmapDataPtr& target, int passes = 1, bool clear = true) override;
    std::uint32_t getNumVertices() override;
    int setNumVertices(std::uint32_t count) override;
    int setVertexAttribDataFloat(std::uint32_t index, std::uint32_t components,
                                 const std::vector<double>& values) override;
    int clearVertexAttribData(std::uint32_t index) override;
    std::uint32_t getVertexAttribDataRangeStart() override;
    std::uint32_t getVertexAttribDataRangeCount() override;
    int setVertexAttribDataRange(std::uint32_t first, std::uint32_t count) override;
    int setDrawMode(int mode) override;
    int enableVertexAttrib(std::uint32_t index, bool enabled) override;
    int destroyFilter() override;
    int drawArrays(bool clear = true, std::uint32_t passes = 1) override;
    int readPixels(const BitmapDataPtr& target, const std::optional<aeris::Rectangle>& area = std::nullopt,
                   const std::optional<aeris::Point>& to = std::nullopt) override;
    int clear(int mask = 1) override;
    int setParamFloatMatrix(const std::string& name, const std::vector<double>& values, int dimension = 4,
                            std::uint32_t count = 1) override;
    std::string getShaderInfoLog() override;
    int executeSequence(const ByteArrayPtr& commands) override;
    int asyncExecuteSequence(const ByteArrayPtr& commands) override;
    int asyncJoin() override;
    int asyncInterrupt() override;
    int asyncReadPixels(const BitmapDataPtr& target) override;
    int shaderCreate(std::uint32_t slot, int type, const std::string& source) override;
    int shaderDispose(std::uint32_t slot) override;
    int programCreate(std::uint32_t program, std::uint32_t vertexShader, std::uint32_t fragmentShader) override;
    int programDispose(std::uint32_t program) override;
    int programUse(std::uint32_t program) override;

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
    bool activityUIShow(int id, int blockSize = 30, bool drawBack = false, double startDelay = -1,
                        const std::optional<aeris::Point>& position = std::nullopt) override;
    bool activityUIHide(int id) override;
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
