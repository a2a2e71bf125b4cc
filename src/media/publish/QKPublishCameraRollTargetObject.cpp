/*
 * Saves a converted project to the device album by one of two routes, chosen by whether the
 * extension's camera roll is available. setupConverter() picks a bitmap or the base class's
 * encoded format, and doPublishing() makes the same availability test to know which kind of data
 * to expect. The write's outcome then goes to complete() or error().
 */
#include "media/publish/QKPublishCameraRollTargetObject.h"

#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "aeris/net/CameraRoll.h"
#include "convert/QKConverterManager.h"
#include "extension/QKCameraRoll.h"
#include "neb/resource/NEBLocale.h"

namespace media::publish {

int QKPublishCameraRollTargetObject::cIdCounter = 0;

void QKPublishCameraRollTargetObject::setupConverter(int index) {
    if (!extension::QKCameraRoll::isAvailable()) {
        // The runtime's camera roll takes a bitmap.
        iContentType = convert::QKConverterManager::CONTENTTYPE_BITMAPDATA;
        iConversionPathID = convert::QKConverterManager::PATH_OPEN_DEFAULT;
        return;
    }
    QKPublishTargetObject::setupConverter(index);
}

void QKPublishCameraRollTargetObject::doPublishing(int index, const aeris::Value& data) {
    // Keeps this object alive to the end of the method, even if complete() or error() makes an
    // owner drop it.
    auto protector = sharedAs<QKPublishCameraRollTargetObject>();
    bool saved = false;
    std::string why;
    if (!extension::QKCameraRoll::isAvailable()) {
        if (auto bitmap = data.asObject<aeris::BitmapData>()) {
            // An opaque bitmap filled with white, so a fully transparent pixel is saved as white.
            auto matted = std::make_shared<aeris::BitmapData>(bitmap->width(), bitmap->height(), false, 0xFFFFFFFF);
            matted->draw(bitmap);
            saved = aeris::CameraRoll().addBitmapData(matted, &why);
            matted->dispose();
            bitmap->dispose();
        }
    } else if (auto bytes = data.asObject<aeris::ByteArray>()) {
        // Gives "publish-0", then "publish-1", so two pictures never share an id within one run.
        const std::string id = "publish-" + std::to_string(cIdCounter++);
        saved =
            extension::QKCameraRoll::addImage(id, bytes, iContentType == convert::QKConverterManager::CONTENTTYPE_PNG,
                                              baseName(index), std::nullopt, &why);
        bytes->clear();
    }
    // The bitmap route is reported under the PNG name.
    trackPublish("Camera Roll", getContentTypeName(iContentType == convert::QKConverterManager::CONTENTTYPE_BITMAPDATA
                                                       ? convert::QKConverterManager::CONTENTTYPE_PNG
                                                       : iContentType));
    if (saved) {
        complete();
    } else {
        error(neb::NEBLocale::getStringForKey(PROBLEM_SAVING) + (why.empty() ? "" : " " + why));
    }
}

}  // namespace media::publish
