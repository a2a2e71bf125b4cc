#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "convert/QKConverter.h"
#include "neb/application/NEBModule.h"

namespace neb {
class NEBStateMessage;
}

namespace convert {

// A named chain of converters, in path order; refers to the manager's converters.
class QKConversionPath {
public:
    explicit QKConversionPath(std::string id) : iID(std::move(id)) {}
    const std::vector<QKConverterPtr>& path() const { return iPath; }
    const std::string& ID() const { return iID; }
    void addNode(const QKConverterPtr& converter) { iPath.push_back(converter); }

private:
    std::string iID;
    std::vector<QKConverterPtr> iPath;
};

// Turns data into a content type along a path of the XML resource "conversionPaths"
// (root > one element per path with `id` > `conversion` elements with `converterID`).
// The caller's state message comes back once: state CONVERSION_COMPLETE with data field
// `result`, or CONVERSION_ERROR with the localised text in `error`; after cancel,
// nothing. One run at a time per manager; the paths are read again on every convertTo.
//
// The shared manager is counted: every acquire needs its release, and the manager goes
// with the last one, so one user's release never ends another user's run.
class QKConverterManager : public neb::NEBModule {
public:
    static constexpr const char* CONVERSION_COMPLETE = "QKConverterManagerConversionComplete";
    static constexpr const char* CONVERSION_ERROR = "QKConverterManagerConversionError";
    static constexpr const char* PATH_OPEN_DEFAULT = "default";
    static constexpr const char* PATH_OPEN_DEFAULT_PNG = "defaultPNG";
    static constexpr const char* PATH_OPEN_DEFAULT_JPEG = "defaultJPEG";
    static constexpr const char* PATH_FILE_TO_THUMBNAIL = "fileToThumbnail";
    static constexpr const char* PATH_OPEN_PSD = "PSD";
    static constexpr const char* CONTENTTYPE_JPEG = "jpeg";
    static constexpr const char* CONTENTTYPE_BYTEARRAY = "bytearray";
    static constexpr const char* CONTENTTYPE_PNG = "png";
    static constexpr const char* CONTENTTYPE_BITMAPDATA = "bitmapdata";
    static constexpr const char* CONTENTTYPE_THUMBNAIL = "thumbnail";
    static constexpr const char* CONTENTTYPE_PSD = "psd";
    static constexpr const char* RESOURCE_PATHS = "conversionPaths";
    static constexpr const char* RESOURCE_MODULE = "converterManager";

    // A new manager from the module resource "converterManager"; null when it yields none.
    static std::shared_ptr<QKConverterManager> create();
    static std::shared_ptr<QKConverterManager> acquire();
    static void release();
    // The shared manager's users; 0 when there is none.
    static int useCount() { return cUseCount; }

    void convertTo(const aeris::Value& data, const std::string& contentType,
                   const std::shared_ptr<neb::NEBStateMessage>& stateMessage,
                   const std::string& pathID = PATH_OPEN_DEFAULT);
    void cancel();
    bool isProcessing() const { return iCurrentConverter != nullptr; }
    void registerConverter(const QKConverterPtr& converter);
    void conversionComplete(const QKConverterPtr& converter, const aeris::Value& result);
    void conversionError(const QKConverterPtr& converter, const std::string& message);

    const std::map<std::string, QKConverterPtr>& converters() const { return iConverterList; }
    std::string className() const override { return "QKConverterManager"; }

    // Tests: forgets the shared manager and its count.
    static void resetForTesting();

private:
    void sendError(const std::string& message);
    QKConverterPtr findConverterForContentType(const std::string& contentType) const;
    void nextConverter();
    std::shared_ptr<QKConversionPath> findConversionPathForID(const std::string& id) const;
    void setupConversionPaths();
    void setupPipeline();
    void startConversion(const aeris::Value& data);

    std::map<std::string, std::shared_ptr<QKConversionPath>> iConversionPaths;
    std::map<std::string, QKConverterPtr> iConverterList;
    QKConverterPtr iCurrentConverter;
    std::shared_ptr<QKConversionPath> iCurrentConversionPath;
    int iCurrentPathIndex = -1;
    QKConverterPtr iTargetConverter;
    aeris::Value iDataToConvert;
    std::shared_ptr<neb::NEBStateMessage> iStateMessage;

    static inline std::shared_ptr<QKConverterManager> cInstance;
    static inline int cUseCount = 0;
};

using QKConverterManagerPtr = std::shared_ptr<QKConverterManager>;

}  // namespace convert
