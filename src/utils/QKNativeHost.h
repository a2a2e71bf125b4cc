#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
class ByteArray;
class ExtensionContext;
}  // namespace aeris

namespace utils {

// What the helpers here ask of the application's native side. The helpers sit below the
// extension, so the module above both installs the host that reaches it (at start-up);
// until then this base answers as a system without the extension does: nothing is
// available, the device has no name, the pixels are the bitmap's own.
class QKNativeHost {
public:
    // The utilities, the import and export worker, the native activity spinner.
    enum class Context { Utils, ImpExp, ActivityUI };
    // The system-information keys the helpers read.
    enum class Info { DeviceModel, ScreenDpiSquare };

    virtual ~QKNativeHost() = default;

    // The installed host, or the base when none is.
    static QKNativeHost& get();
    // Null goes back to the base.
    static void install(std::shared_ptr<QKNativeHost> host);

    virtual bool isAvailable(Context) { return false; }
    virtual std::shared_ptr<aeris::ExtensionContext> context(Context) { return nullptr; }

    virtual bool clipboardHasFormat(const std::string&, const std::string&) { return false; }
    virtual void clipboardSetFormatData(const std::string&, const std::string&, const aeris::Value&) {}
    virtual aeris::Value clipboardGetFormatData(const std::string&, const std::string&) {
        return aeris::Value(nullptr);
    }
    // Position 0.
    virtual std::shared_ptr<aeris::ByteArray> getPixelsRaw(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                           const aeris::Rectangle& rect);
    virtual void setPixelsRaw(const std::shared_ptr<aeris::BitmapData>& bitmap, const aeris::Rectangle& rect,
                              const std::shared_ptr<aeris::ByteArray>& bytes);

    // The export encoder's worker: a start, and its one result.
    virtual bool startEncodeZLib(const std::shared_ptr<aeris::ByteArray>&) { return false; }
    virtual bool startEncodeLz4(const std::shared_ptr<aeris::ByteArray>&) { return false; }
    virtual double getEncodedDataSize() { return 0; }
    virtual bool getEncodedData(const std::shared_ptr<aeris::ByteArray>&) { return false; }
    virtual void clearEncodedData() {}
    // The utilities context's LZ4 container, in place; false without it.
    virtual bool lz4Deflate(const std::shared_ptr<aeris::ByteArray>&) { return false; }

    virtual std::string deviceName() { return "NOT A MOBILE DEVICE"; }
    virtual aeris::Value systemInfo(Info) { return aeris::Value(nullptr); }

    // The Android extension's orientation request; nothing without it.
    virtual bool androidExtensionAvailable() { return false; }
    virtual void setRequestedOrientation(int) {}
};

}  // namespace utils
