/*
 * Turns encoded picture bytes into a Bitmap child and reports the outcome through the events of
 * the DisplayLoaderInfo. Both entry paths, a URL fetch and a task queued on the main loop, meet in
 * decode(), which either swaps in the new content and dispatches INIT and COMPLETE or hands the
 * reason to fail(). Starting a load calls close() first, which raises iGeneration; the callbacks
 * carry the number they were started with and drop out when it no longer matches. They hold the
 * loader weakly, so a pending load does not keep it alive.
 */
#include "neb/resource/DisplayLoader.h"

#include <cstring>
#include <span>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/ImageDecoder.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "neb/resource/DisplayLoaderInfo.h"

namespace neb {

namespace {

// The length test comes first, so memcmp does not read past a buffer shorter than the magic.
bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

}  // namespace

std::shared_ptr<DisplayLoader> DisplayLoader::create() {
    auto loader = std::make_shared<DisplayLoader>();
    attachInfo(loader);
    return loader;
}

// The info is owned by the loader and points back weakly, so the two form no ownership cycle. The
// load methods use iInfo without a test, so a subclass's create() has to call this before any
// load.
void DisplayLoader::attachInfo(const std::shared_ptr<DisplayLoader>& loader) {
    loader->iInfo = std::make_shared<DisplayLoaderInfo>();
    loader->iInfo->iLoader = loader;
}

std::shared_ptr<aeris::DisplayObject> DisplayLoader::content() const { return iInfo ? iInfo->content() : nullptr; }

std::shared_ptr<aeris::BitmapData> DisplayLoader::decodeImage(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) throw aeris::IOError("no picture data", aeris::errorIds::UNSUPPORTED_CONTENT);
    if (startsWith(data, size, "FWS", 3) || startsWith(data, size, "CWS", 3) || startsWith(data, size, "ZWS", 3)) {
        throw aeris::IOError("code and artwork libraries of the movie format cannot be loaded on this runtime",
                             aeris::errorIds::UNSUPPORTED_CONTENT);
    }
    return aeris::ImageDecoder::decode(std::span<const std::uint8_t>(data, size));
}

void DisplayLoader::load(const std::string& url) { load(aeris::URLRequest(url)); }

void DisplayLoader::load(const aeris::URLRequest& request) {
    close();
    // Read after close(), which has just raised it. If one load runs as 1 and the next as 2, a
    // late event of the first still carries 1 and is dropped.
    const std::uint64_t generation = iGeneration;
    iInfo->iURL = request.url();
    iInfo->iBytesLoaded = iInfo->iBytesTotal = 0;
    iURLLoader = std::make_shared<aeris::URLLoader>();
    iURLLoader->setDataFormat("binary");
    std::weak_ptr<DisplayLoader> weak = sharedAs<DisplayLoader>();
    // The loader's own events, passed on as this loader's while its load is current.
    auto passOn = [weak, generation](const aeris::EventPtr& event) {
        auto self = weak.lock();
        if (!self || self->iGeneration != generation) return;
        // The counters are updated before the event goes out, so a listener reading the info sees
        // the same numbers.
        if (auto progress = std::dynamic_pointer_cast<aeris::ProgressEvent>(event)) {
            self->iInfo->iBytesLoaded = progress->bytesLoaded();
            self->iInfo->iBytesTotal = progress->bytesTotal();
        }
        self->iInfo->dispatchEvent(event->clone());
    };
    iURLLoader->addEventListener(aeris::Event::OPEN, passOn);
    iURLLoader->addEventListener(aeris::ProgressEvent::PROGRESS, passOn);
    iURLLoader->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, passOn);
    auto ended = [weak, generation](const aeris::EventPtr& event) {
        auto self = weak.lock();
        if (!self || self->iGeneration != generation) return;
        // The local pointer keeps the finished URL loader alive while its bytes are read; the
        // field is cleared first so that a listener starting a new load does not close the one
        // whose event is being handled.
        auto loader = self->iURLLoader;
        self->iURLLoader.reset();
        if (event->type() == aeris::Event::COMPLETE) {
            auto bytes = loader ? loader->bytes() : nullptr;
            if (!bytes) bytes = std::make_shared<aeris::ByteArray>();
            self->iInfo->iBytesLoaded = self->iInfo->iBytesTotal = static_cast<double>(bytes->length());
            self->decode(bytes, self->iInfo->iURL);
        } else {
            auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event);
            self->fail(self->iInfo->iURL + ": " + (error ? error->text() : event->type()));
        }
    };
    iURLLoader->addEventListener(aeris::Event::COMPLETE, ended);
    iURLLoader->addEventListener(aeris::IOErrorEvent::IO_ERROR, ended);
    iURLLoader->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, ended);
    iURLLoader->load(request);
}

void DisplayLoader::loadBytes(const std::shared_ptr<aeris::ByteArray>& bytes) {
    close();
    const std::uint64_t generation = iGeneration;
    iInfo->iURL.clear();
    // Null input becomes an empty array, so it too ends in IO_ERROR on a later turn instead of
    // throwing here.
    auto copy = bytes ? bytes->clone() : std::make_shared<aeris::ByteArray>();
    iInfo->iBytesLoaded = iInfo->iBytesTotal = static_cast<double>(copy->length());
    std::weak_ptr<DisplayLoader> weak = sharedAs<DisplayLoader>();
    iPendingTask = aeris::MainLoop::instance()->callLater([weak, generation, copy] {
        auto self = weak.lock();
        if (!self || self->iGeneration != generation) return;
        // Zero means no task is queued. Clearing it before decode() keeps a close() made by a
        // listener from cancelling the task that is running.
        self->iPendingTask = 0;
        self->decode(copy, "bytes");
    });
}

void DisplayLoader::refuseLoad(const std::string& reason) {
    close();
    const std::uint64_t generation = iGeneration;
    std::weak_ptr<DisplayLoader> weak = sharedAs<DisplayLoader>();
    iPendingTask = aeris::MainLoop::instance()->callLater([weak, generation, reason] {
        auto self = weak.lock();
        if (!self || self->iGeneration != generation) return;
        self->iPendingTask = 0;
        self->fail("bytes: " + reason);
    });
}

void DisplayLoader::close() {
    ++iGeneration;
    if (iURLLoader) {
        iURLLoader->close();
        iURLLoader.reset();
    }
    if (iPendingTask) {
        aeris::MainLoop::instance()->cancel(iPendingTask);
        iPendingTask = 0;
    }
}

void DisplayLoader::unload() {
    if (iInfo && iInfo->iContent) {
        // The content may have been moved to another parent, which then keeps it; only this
        // loader's reference is dropped.
        if (iInfo->iContent->parent().get() == this) removeChild(iInfo->iContent);
        iInfo->iContent.reset();
    }
}

void DisplayLoader::decode(const std::shared_ptr<aeris::ByteArray>& bytes, const std::string& source) {
    std::shared_ptr<aeris::BitmapData> pixels;
    try {
        // An empty array goes to decodeImage even when fitting is wanted, so the error is the same
        // either way.
        pixels = decodesToFit() && bytes->length() > 0
                     ? aeris::ImageDecoder::decodeFitting(std::span<const std::uint8_t>(bytes->data(), bytes->length()),
                                                          wantedLongerSide())
                     : decodeImage(bytes->data(), bytes->length());
    } catch (const aeris::Error& error) {
        fail(source + ": " + error.what());
        return;
    }
    // Reached only with decoded pixels: a failed load returns above and leaves the previous
    // picture in place.
    unload();
    auto bitmap = std::make_shared<aeris::Bitmap>(pixels);
    iInfo->iContent = bitmap;
    addChild(bitmap);
    iInfo->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::INIT));
    iInfo->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::COMPLETE));
}

void DisplayLoader::fail(const std::string& text) {
    iInfo->dispatchEvent(std::make_shared<aeris::IOErrorEvent>(
        aeris::IOErrorEvent::IO_ERROR, false, false, "Error #2124: " + text, aeris::errorIds::UNSUPPORTED_CONTENT));
}

}  // namespace neb
