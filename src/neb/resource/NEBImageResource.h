#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "neb/resource/NEBResourceItem.h"

namespace neb {

class NEBImage;
class NEBStateMessage;
}  // namespace neb
namespace aeris {
class MovieClip;
}
namespace neb {

// A picture or clip, made anew as a NEBImage on every loadImage, from the item's url
// (which wins) or its class name; with the item's "autoStart", "frameRate" and
// "loopCount". The item itself loads nothing and is always initialised.
class NEBImageResource : public NEBResourceItem {
public:
    NEBImageResource() = default;

    // A new image that answers the message once it is ready or has failed; null when
    // the item has neither url nor class name.
    virtual std::shared_ptr<NEBImage> loadImage(const std::shared_ptr<NEBStateMessage>& stateMessage = nullptr);
    // The same through the image item registered under the id; null without one (the
    // message is then not answered).
    static std::shared_ptr<NEBImage> loadImage(const std::string& id,
                                               const std::shared_ptr<NEBStateMessage>& stateMessage = nullptr);
    // The clip of the image item registered under the id; null without one.
    static std::shared_ptr<aeris::MovieClip> loadClip(const std::string& id);

    bool get_autoStart() const { return iAutoStart; }
    double get_frameRate() const { return iFps; }
    std::int32_t get_loopCount() const { return iLoopCount; }

    void readXML() override;

protected:
    bool iAutoStart = false;
    double iFps = 0;
    std::int32_t iLoopCount = 0;
};

}  // namespace neb
