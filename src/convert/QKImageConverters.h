#pragma once

#include <memory>
#include <string>

#include <functional>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/ListenerId.h"
#include "convert/QKConverter.h"

namespace aeris {
class BitmapData;
class ExtensionContext;
class FileStream;
}
namespace neb {
class NEBFile;
}
namespace utils {
class QKJPEGAsyncEncoder;
class QKPNGEncoder;
}  // namespace utils

namespace convert {

// Flattens a vector of layers (bottom first) into one bitmap of the first layer's
// full-resolution size through the program's one flatten (editor::app::flattenLayers):
// visible layers draw with their blend mode and opacity over transparency; every layer is
// released once they are drawn. Synchronous.
class QKConverterBitmapData : public QKConverter {
public:
    QKConverterBitmapData();
    bool canConvert(const aeris::Value& data) override;
    void disposeDataInput();
    void postConvert() override;
    void doConversion(const aeris::Value& data) override;
    std::string className() const override { return "QKConverterBitmapData"; }
};

// The PNG and JPEG export: the "impexp" worker when the context is there (one answer
// from its "finished" event), else the runtime's own encoders. Either way the input
// bitmap is disposed in postConvert, and the native output freed.
class QKEncodingConverter : public QKConverter {
public:
    bool canConvert(const aeris::Value& data) override;
    void cancel() override;
    void postConvert() override;
    void onEncodingStateEvent(const aeris::EventPtr& event);

protected:
    QKEncodingConverter(const char* contentType, const char* failedKey, const char* canceledKey);
    // Listens on the context and starts the worker; false when it did not start.
    bool startNative(const std::shared_ptr<aeris::ExtensionContext>& context,
                     const std::function<bool()>& start);
    void stopListening();
    std::shared_ptr<aeris::BitmapData> inputBitmap() const;

    const char* iFailedKey;
    const char* iCanceledKey;
    std::weak_ptr<aeris::ExtensionContext> iContext;
    aeris::ListenerId iListener{};
    bool iListening = false;
};

class QKConverterPNG : public QKEncodingConverter {
public:
    QKConverterPNG();
    void doConversion(const aeris::Value& data) override;
    std::string className() const override { return "QKConverterPNG"; }

private:
    std::shared_ptr<utils::QKPNGEncoder> iEncoder;
};

// The JPEG carries the EXIF date entries (exifDescription) on the native path. The
// script path flattens onto opaque white first, as the native facade does, so both
// paths give the same picture.
class QKConverterJPEG : public QKEncodingConverter {
public:
    QKConverterJPEG();
    void doConversion(const aeris::Value& data) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKConverterJPEG"; }

    // The JSON text of the three date entries (0x0132 in IFD0, 0x9003 and 0x9004 in the
    // Exif IFD) for an EXIF date text of 19 characters.
    static std::string exifDescription(const std::string& date);

    double imageQuality() const { return iImageQuality; }

private:
    double iImageQuality = 100;
    std::shared_ptr<utils::QKJPEGAsyncEncoder> iEncoder;
};

// A file's bytes: a framework file through its file system ("loadFile"), a project of the
// store read in the background ("loadSyncFile", the store's answers). A load runs to its
// end: cancel is not observed. The answer is the loaded ByteArray (null when the store
// gives none), or the file system's or the store's error text.
class QKConverterByteArray : public QKConverter {
public:
    static constexpr const char* STORE_COMPLETE = "QKSyncEngineStateComplete";
    static constexpr const char* STORE_ERROR = "QKSyncEngineStateError";

    QKConverterByteArray();
    bool canConvert(const aeris::Value& data) override;
    void postConvert() override;
    void doConversion(const aeris::Value& data) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKConverterByteArray"; }

private:
    void loadStoreFile(const std::string& path);
    void answerStore(const char* state, const aeris::Value& data);
    void closeStoreStream();

    std::shared_ptr<neb::NEBFile> iFile;
    std::shared_ptr<aeris::FileStream> iStoreStream;
    std::vector<aeris::ListenerId> iStoreListeners;
};

}  // namespace convert
