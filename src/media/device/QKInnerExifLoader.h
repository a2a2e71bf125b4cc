#pragma once

#include <memory>

#include "convert/exif/ExifLoader.h"

namespace media {

// The photo loader of the library imports: refuses the runtime's movie-format bytes
// ("CWS"/"FWS"), which then end the load with IO_ERROR instead of being decoded.
class QKInnerExifLoader : public convert::exif::ExifLoader {
public:
    static std::shared_ptr<QKInnerExifLoader> create();
    bool letBytesLoad(const aeris::ByteArray& bytes) override;
    std::string className() const override { return "QKInnerExifLoader"; }
};

}  // namespace media
