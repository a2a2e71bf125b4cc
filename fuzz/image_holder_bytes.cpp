// The image holder on arbitrary bytes (a service's reply, a shared file): every input ends
// in exactly one report, loaded or error, on the main loop; what loads is a decoded bitmap
// within the bitmap limits, never code or artwork.
// fuzz-max-len: 1048576
// fuzz-link: ui
// fuzz-cover: ui/QKImage.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/DisplayLoader.h"
#include "ui/QKImage.h"

namespace {

class Counter : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override {
        if (msg->get_state() == ui::QKImage::STATE_LOADED) ++loaded;
        if (msg->get_state() == ui::QKImage::STATE_ERROR) ++errors;
        return true;
    }
    int loaded = 0;
    int errors = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    auto counter = neb::NEBObject::create<Counter>();
    auto holder = neb::NEBObject::create<ui::QKImage>();
    auto bytes = std::make_shared<aeris::ByteArray>();
    for (std::size_t i = 0; i < size; ++i) bytes->writeByte(data[i]);
    holder->initFromByteArray(bytes, std::make_shared<neb::NEBStateMessage>("picture", counter));
    loop->runUntilIdle();
    if (counter->loaded + counter->errors != (size == 0 ? 0 : 1)) std::abort();
    if (counter->loaded) {
        auto loader = std::dynamic_pointer_cast<neb::DisplayLoader>(holder->get_image());
        auto bitmap = loader ? std::dynamic_pointer_cast<aeris::Bitmap>(loader->content()) : nullptr;
        if (!bitmap || !bitmap->bitmapData()) std::abort();
        const std::int64_t w = bitmap->bitmapData()->width(), h = bitmap->bitmapData()->height();
        if (w * h > aeris::BitmapData::MAX_PIXELS || holder->get_origWidth() * holder->get_origHeight() > w * h + 1)
            std::abort();
        if (!holder->copyImageToBitmapData(64)) std::abort();
    }
    holder->releaseImage();
    return 0;
}
