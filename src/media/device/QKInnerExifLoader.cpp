#include "media/device/QKInnerExifLoader.h"

#include "aeris/core/ByteArray.h"
#include "utils/QKUtils.h"

namespace media {

std::shared_ptr<QKInnerExifLoader> QKInnerExifLoader::create() {
    auto loader = std::make_shared<QKInnerExifLoader>();
    attachInfo(loader);
    return loader;
}

bool QKInnerExifLoader::letBytesLoad(const aeris::ByteArray& bytes) {
    // The sniffer moves the read position: it reads a copy.
    auto copy = bytes.clone();
    return utils::QKUtils::sniffKnownFormats(*copy) != "cmf";
}

}  // namespace media
