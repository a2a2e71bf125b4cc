#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/net/URLLoader.h"

namespace aeris {

// The loads a requester keeps until each has answered (complete or an I/O error). A load
// in flight lives and transfers on after its last owner lets go, so its requester keeps it
// to close it when the requester goes. Each is let go on a later turn, once its own event
// is over. Main thread only.
class LoadsInFlight {
public:
    void track(const std::shared_ptr<URLLoader>& loader) {
        loads_->push_back(loader);
        std::weak_ptr<std::vector<std::shared_ptr<URLLoader>>> weak = loads_;
        std::weak_ptr<URLLoader> weakLoader = loader;
        auto ended = [weak, weakLoader](const EventPtr&) {
            MainLoop::instance()->callLater([weak, weakLoader] {
                auto loads = weak.lock();
                auto l = weakLoader.lock();
                if (loads && l) std::erase(*loads, l);
            });
        };
        loader->addEventListener(Event::COMPLETE, ended);
        loader->addEventListener(IOErrorEvent::IO_ERROR, ended);
    }
    // Closes every load still in flight and lets go of them.
    void closeAll() {
        for (const auto& loader : std::exchange(*loads_, {})) loader->close();
    }
    std::size_t size() const { return loads_->size(); }

private:
    std::shared_ptr<std::vector<std::shared_ptr<URLLoader>>> loads_ =
        std::make_shared<std::vector<std::shared_ptr<URLLoader>>>();
};

}  // namespace aeris
