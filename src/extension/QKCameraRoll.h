#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Rectangle.h"
#include "extension/QKNEUtils.h"

namespace aeris {
class ExtensionContext;
}

namespace extension {

// The script side of the extension's "cameraroll" context, the photo library: one shared
// context made on first use. Requests answer by StatusEvents on the context (the level
// names the request, the code carries its JSON text); the fetches copy pixels at once.
// Without a context every operation answers nothing, null or false and no event comes.
// Main thread only.
class QKCameraRoll {
public:
    QKCameraRoll() = delete;

    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();

    static void browseImages(const std::vector<std::string>& path, int index = 0);
    static void requestThumbnail(const std::string& id);
    static BitmapDataPtr getThumbnail(const std::string& id);
    // At most `longerSide` pixels on the longer side when it is above 0.
    static void requestImage(const std::string& id, const std::string& extra = "", int longerSide = 0);
    static BitmapDataPtr getImage(const std::string& id);
    static void cancelPendingRequests();
    // False when the picture was not saved; `why` then takes the words of the cause.
    static bool addImage(const std::string& name, const ByteArrayPtr& bytes, bool flag = false,
                         const std::optional<std::string>& title = std::nullopt,
                         const std::optional<std::string>& description = std::nullopt, std::string* why = nullptr);
    // False when no picker took the call (no context, or one without the picker): then
    // no answer comes.
    static bool pickImage(const std::optional<aeris::Rectangle>& origin, bool fromCamera = false);
    static BitmapDataPtr getPickedImage();
    static void accessCheck();

    static void resetForTesting();
};

// The script side of the extension's "cameraui" context, its camera screen: "launch" shows
// it and a status event ("pictureAvailable" or "pictureCancelled") ends it; the picture
// taken is handed over once by getImage. Without a context nothing shows and getImage is
// null. Main thread only.
class QKCameraUI {
public:
    QKCameraUI() = delete;

    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();
    static void launch(const std::string& mediaType, bool lockToLandscape = true);
    static BitmapDataPtr getImage();

    static void resetForTesting();
};

}  // namespace extension
