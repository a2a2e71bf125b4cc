#include "neb/resource/DisplayLoader.h"

#include <cairo.h>

#include <cstring>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "neb/resource/DisplayLoaderInfo.h"

namespace neb {

namespace {

constexpr std::uint32_t kMaxSide = 8192;
constexpr std::uint64_t kMaxPixels = 16777216;

bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct ReadState {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length) {
    auto* state = static_cast<ReadState*>(closure);
    if (length > state->size - state->position) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, state->data + state->position, length);
    state->position += length;
    return CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<aeris::BitmapData> decodePNG(const std::uint8_t* data, std::size_t size) {
    // IHDR must come first; its size is checked before the decoder allocates anything.
    if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) throw aeris::IOError("damaged PNG header", 2124);
    const std::uint32_t width = bigEndian32(data + 16);
    const std::uint32_t height = bigEndian32(data + 20);
    if (width == 0 || height == 0) throw aeris::IOError("PNG without pixels", 2124);
    if (width > kMaxSide || height > kMaxSide || std::uint64_t(width) * height > kMaxPixels) {
        throw aeris::IOError("picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels is larger than allowed",
                             2124);
    }
    ReadState state{data, size, 0};
    cairo_surface_t* source = cairo_image_surface_create_from_png_stream(readChunk, &state);
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        std::string reason = cairo_status_to_string(cairo_surface_status(source));
        cairo_surface_destroy(source);
        throw aeris::IOError("damaged PNG (" + reason + ")", 2124);
    }
    const int w = cairo_image_surface_get_width(source);
    const int h = cairo_image_surface_get_height(source);
    const bool transparent = cairo_image_surface_get_format(source) != CAIRO_FORMAT_RGB24;
    auto bitmap = std::make_shared<aeris::BitmapData>(w, h, transparent, 0);
    cairo_t* cr = cairo_create(bitmap->surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(bitmap->surface());
    bitmap->markChanged();
    return bitmap;
}

}  // namespace

std::shared_ptr<DisplayLoader> DisplayLoader::create() {
    auto loader = std::make_shared<DisplayLoader>();
    loader->iInfo = std::make_shared<DisplayLoaderInfo>();
    loader->iInfo->iLoader = loader;
    return loader;
}

std::shared_ptr<aeris::DisplayObject> DisplayLoader::content() const {
    return iInfo ? iInfo->content() : nullptr;
}

std::shared_ptr<aeris::BitmapData> DisplayLoader::decodeImage(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) throw aeris::IOError("no picture data", 2124);
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return decodePNG(data, size);
    if (startsWith(data, size, "FWS", 3) || startsWith(data, size, "CWS", 3) || startsWith(data, size, "ZWS", 3)) {
        throw aeris::IOError("code and artwork libraries of the movie format cannot be loaded on this runtime", 2124);
    }
    throw aeris::IOError("not a picture format this runtime reads", 2124);
}

void DisplayLoader::load(const std::string& url) {
    close();
    const std::uint64_t generation = iGeneration;
    iInfo->iURL = url;
    iURLLoader = std::make_shared<aeris::URLLoader>();
    iURLLoader->setDataFormat("binary");
    std::weak_ptr<DisplayLoader> weak = sharedAs<DisplayLoader>();
    auto ended = [weak, generation](const aeris::EventPtr& event) {
        auto self = weak.lock();
        if (!self || self->iGeneration != generation) return;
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
    iURLLoader->load(aeris::URLRequest(url));
}

void DisplayLoader::loadBytes(const std::shared_ptr<aeris::ByteArray>& bytes) {
    close();
    const std::uint64_t generation = iGeneration;
    iInfo->iURL.clear();
    auto copy = bytes ? bytes->clone() : std::make_shared<aeris::ByteArray>();
    iInfo->iBytesLoaded = iInfo->iBytesTotal = static_cast<double>(copy->length());
    std::weak_ptr<DisplayLoader> weak = sharedAs<DisplayLoader>();
    iPendingTask = aeris::MainLoop::instance()->callLater([weak, generation, copy] {
        auto self = weak.lock();
        if (!self || self->iGeneration != generation) return;
        self->iPendingTask = 0;
        self->decode(copy, "bytes");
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
        if (iInfo->iContent->parent().get() == this) removeChild(iInfo->iContent);
        iInfo->iContent.reset();
    }
}

void DisplayLoader::decode(const std::shared_ptr<aeris::ByteArray>& bytes, const std::string& source) {
    std::shared_ptr<aeris::BitmapData> pixels;
    try {
        pixels = decodeImage(bytes->data(), bytes->length());
    } catch (const aeris::Error& error) {
        fail(source + ": " + error.what());
        return;
    }
    unload();
    auto bitmap = std::make_shared<aeris::Bitmap>(pixels);
    iInfo->iContent = bitmap;
    addChild(bitmap);
    iInfo->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::COMPLETE));
}

void DisplayLoader::fail(const std::string& text) {
    iInfo->dispatchEvent(std::make_shared<aeris::IOErrorEvent>(aeris::IOErrorEvent::IO_ERROR, false, false,
                                                                "Error #2124: " + text, 2124));
}

}  // namespace neb
