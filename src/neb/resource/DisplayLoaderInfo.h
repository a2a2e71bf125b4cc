#pragma once

#include <memory>
#include <string>

#include "aeris/core/EventDispatcher.h"

namespace aeris {
class DisplayObject;
}

namespace neb {

class DisplayLoader;
class NEBClassDomain;

// What a display loader reports about its load: the decoded content, the frame rate of
// the loaded movie and the class domain it brought. The end of a load is told here, by
// exactly one Event::COMPLETE or IOErrorEvent::IO_ERROR per load.
class DisplayLoaderInfo : public aeris::EventDispatcher {
public:
    DisplayLoaderInfo() = default;

    std::shared_ptr<DisplayLoader> loader() const { return iLoader.lock(); }
    std::shared_ptr<aeris::DisplayObject> content() const { return iContent; }
    // Pictures have no frame rate of their own: the main loop's frame rate.
    double frameRate() const;
    // Always null here: code libraries are not loaded on this runtime.
    std::shared_ptr<NEBClassDomain> applicationDomain() const { return nullptr; }
    const std::string& url() const { return iURL; }
    double bytesLoaded() const { return iBytesLoaded; }
    double bytesTotal() const { return iBytesTotal; }

    std::string className() const override { return "LoaderInfo"; }

private:
    friend class DisplayLoader;
    std::weak_ptr<DisplayLoader> iLoader;
    std::shared_ptr<aeris::DisplayObject> iContent;
    std::string iURL;
    double iBytesLoaded = 0;
    double iBytesTotal = 0;
};

}  // namespace neb
