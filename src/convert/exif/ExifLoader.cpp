/*
 * Loads a photo from a URL or from bytes in memory and parses its EXIF before decoding. load()
 * starts a URL loader and relays its events; on completion the bytes go through loadBytes(), the
 * same path a direct caller takes, which asks letBytesLoad() before parsing and handing them to
 * DisplayLoader.
 */
#include "convert/exif/ExifLoader.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/net/URLLoader.h"
#include "convert/exif/ExifInfo.h"

namespace convert::exif {

std::shared_ptr<ExifLoader> ExifLoader::create() {
    auto loader = std::make_shared<ExifLoader>();
    attachInfo(loader);
    return loader;
}

void ExifLoader::load(const aeris::URLRequest& request) {
    if (iUrlLoader) iUrlLoader->close();
    iUrlLoader = std::make_shared<aeris::URLLoader>();
    iUrlLoader->setDataFormat("binary");
    std::weak_ptr<ExifLoader> weak = sharedAs<ExifLoader>();
    auto urlLoader = iUrlLoader;
    // Weak both ways: the URL loader holds these listeners.
    std::weak_ptr<aeris::URLLoader> weakUrlLoader = urlLoader;
    // Yields this loader only while the URL loader that sent the event is still the current one.
    // After a second load(), late events of the first are dropped.
    auto current = [weak, weakUrlLoader] {
        auto self = weak.lock();
        return self && self->iUrlLoader && self->iUrlLoader == weakUrlLoader.lock() ? self : nullptr;
    };
    urlLoader->addEventListener(aeris::Event::COMPLETE, [current](const aeris::EventPtr& event) {
        if (auto self = current()) self->onComplete(event);
    });
    for (const char* type : {aeris::Event::OPEN, aeris::ProgressEvent::PROGRESS, aeris::HTTPStatusEvent::HTTP_STATUS,
                             aeris::IOErrorEvent::IO_ERROR, aeris::SecurityErrorEvent::SECURITY_ERROR}) {
        urlLoader->addEventListener(type, [current](const aeris::EventPtr& event) {
            if (auto self = current()) self->forwardEvent(event);
        });
    }
    urlLoader->load(request);
}

void ExifLoader::loadBytes(const std::shared_ptr<aeris::ByteArray>& bytes) {
    if (!bytes) return;
    if (!letBytesLoad(*bytes)) {
        // Neither parsed nor decoded, but the load still ends: its waiters hear of it.
        iExif = nullptr;
        refuseLoad("this kind of data is not loaded here");
        return;
    }
    // Set before the base loader starts, so exif() already answers for these bytes during
    // decoding.
    iExif = std::make_shared<ExifInfo>(*bytes);
    DisplayLoader::loadBytes(bytes);
}

bool ExifLoader::letBytesLoad(const aeris::ByteArray&) { return true; }

void ExifLoader::onComplete(const aeris::EventPtr& event) {
    auto bytes = iUrlLoader ? iUrlLoader->bytes() : nullptr;
    if (bytes) loadBytes(bytes);
    // Let go before the event is sent: a listener may call load() again, and a reset afterwards
    // would drop the new URL loader.
    iUrlLoader.reset();
    dispatchEvent(event->clone());
}

void ExifLoader::forwardEvent(const aeris::EventPtr& event) {
    const bool ended = event->type() == aeris::IOErrorEvent::IO_ERROR ||
                       event->type() == aeris::SecurityErrorEvent::SECURITY_ERROR;
    // Only the two error types end the load; open, progress and status events keep the URL loader
    // current.
    if (ended) iUrlLoader.reset();
    dispatchEvent(event->clone());
}

}  // namespace convert::exif
