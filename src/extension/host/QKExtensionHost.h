#pragma once

#include "utils/QKNativeHost.h"

namespace extension::host {

// Every call goes to the facade installed at the time (QKExtensionWrapper::get_instance),
// so a facade a test puts in place is the one the helpers reach.
class QKExtensionHost : public utils::QKNativeHost {
public:
    // Makes this the helpers' host; the program does so at start-up.
    static void install();

    bool isAvailable(Context context) override;
    std::shared_ptr<aeris::ExtensionContext> context(Context context) override;

    bool clipboardHasFormat(const std::string& name, const std::string& kind) override;
    void clipboardSetFormatData(const std::string& name, const std::string& kind, const aeris::Value& value) override;
    aeris::Value clipboardGetFormatData(const std::string& name, const std::string& kind) override;
    std::shared_ptr<aeris::ByteArray> getPixelsRaw(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                   const aeris::Rectangle& rect) override;
    void setPixelsRaw(const std::shared_ptr<aeris::BitmapData>& bitmap, const aeris::Rectangle& rect,
                      const std::shared_ptr<aeris::ByteArray>& bytes) override;

    bool startEncodeZLib(const std::shared_ptr<aeris::ByteArray>& data) override;
    bool startEncodeLz4(const std::shared_ptr<aeris::ByteArray>& data) override;
    double getEncodedDataSize() override;
    bool getEncodedData(const std::shared_ptr<aeris::ByteArray>& data) override;
    void clearEncodedData() override;
    bool lz4Deflate(const std::shared_ptr<aeris::ByteArray>& data) override;

    std::string deviceName() override;
    aeris::Value systemInfo(Info info) override;

    bool androidExtensionAvailable() override;
    void setRequestedOrientation(int value) override;
};

}  // namespace extension::host
