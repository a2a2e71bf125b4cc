/*
 * Turns an item's settings and source into a new NEBImage for each request. The lookups by id go
 * through the member loadImage, so images are set up in one place.
 */
#include "neb/resource/NEBImageResource.h"

#include "aeris/core/Conversions.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/ResourceSupport.h"

namespace neb {

void NEBImageResource::readXML() {
    // The base class reads first, since iUrl is tested below. A missing attribute leaves its field
    // as it was, and anything but the exact text "true", such as "1", gives false.
    NEBResourceItem::readXML();
    if (auto text = iXML.attributeIfPresent("autoStart")) iAutoStart = *text == "true";
    if (auto text = iXML.attributeIfPresent("frameRate")) iFps = aeris::toNumber(*text);
    if (auto text = iXML.attributeIfPresent("loopCount")) iLoopCount = aeris::toInt32(aeris::toNumber(*text));
    if (resource_support::isNetworkURL(iUrl)) {
        iErrorText = describe() + ": pictures of resources are not loaded from the network";
    }
}

std::shared_ptr<NEBImage> NEBImageResource::loadImage(const std::shared_ptr<NEBStateMessage>& stateMessage) {
    // The message has not been handed on at this point, so null also means that it stays
    // unanswered.
    if (iUrl.empty() && iClassName.empty()) return nullptr;
    auto image = NEBObject::create<NEBImage>();
    image->set_resID(iID);
    image->set_autoStart(iAutoStart);
    image->set_frameRate(iFps);
    image->set_loopCount(iLoopCount);
    if (!iUrl.empty()) {
        if (resource_support::isNetworkURL(iUrl)) {
            // reportError answers the message the image holds, so it must be stored first.
            image->iStateMessage = stateMessage;
            image->reportError(describe() + ": pictures of resources are not loaded from the network");
        } else {
            image->initFromURL(iUrl, stateMessage);
        }
    } else {
        image->initFromClassName(iClassName, stateMessage);
    }
    return image;
}

std::shared_ptr<NEBImage> NEBImageResource::loadImage(const std::string& id,
                                                      const std::shared_ptr<NEBStateMessage>& stateMessage) {
    auto item = std::dynamic_pointer_cast<NEBImageResource>(NEBResource::getResourceForID(id));
    return item ? item->loadImage(stateMessage) : nullptr;
}

std::shared_ptr<aeris::MovieClip> NEBImageResource::loadClip(const std::string& id) {
    // The clip is asked for as soon as loadImage returns, without waiting for a load to end.
    auto image = loadImage(id);
    return image ? image->getMovieClip() : nullptr;
}

}  // namespace neb
