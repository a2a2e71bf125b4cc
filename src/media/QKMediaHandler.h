#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class BitmapData;
}

namespace neb {
class NEBControlMessage;
}

namespace media {

// The least of the media sources' base that the device sources use until the media
// import framework lands: the source's names, its target (the media manager) and the
// picture it hands over as IMAGE_LOADED.
class QKMediaHandler : public neb::NEBMessageHandler {
public:
    static constexpr const char* IMAGE_LOADED = "QKMediaHandlerImageLoaded";

    const std::string& get_type() const { return iType; }
    std::shared_ptr<neb::NEBObject> get_target() const { return iTarget.lock(); }
    void set_target(const std::shared_ptr<neb::NEBObject>& target) { iTarget = target; }
    const std::string& get_uiName() const { return iUIName; }
    const std::string& get_name() const { return iName; }
    const std::string& get_imageID() const { return iImageID; }
    virtual bool get_available() const { return true; }

    virtual void cancel();
    virtual void handlerWillClose();
    virtual void handlerDidSetup();
    virtual void invokeAgain();

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    std::string className() const override { return "QKMediaHandler"; }

protected:
    std::shared_ptr<neb::NEBControlMessage> createMessage(const std::string& selector = "");
    void sendMessageToTarget(const std::shared_ptr<neb::NEBControlMessage>& msg);
    // The picture to the target: IMAGE_LOADED with "bitmapData".
    void loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);

    std::string iType = "noname";
    std::weak_ptr<neb::NEBObject> iTarget;
    std::string iModuleID;
    std::string iName = "noname";
    std::string iUIName;
    std::string iImageID;
};

}  // namespace media
