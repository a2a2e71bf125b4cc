#pragma once

#include <memory>

#include "aeris/core/Event.h"
#include "neb/resource/DisplayLoader.h"

namespace aeris {
class ByteArray;
class URLLoader;
class URLRequest;
}  // namespace aeris

namespace convert::exif {

class ExifInfo;

// The image loader of photos: reads the EXIF block of the bytes before they are decoded.
// A damaged block never stops the photo: `exif` then holds what could be read. A load by
// URL passes the URL loader's open, progress, HTTP status and error events on as this
// loader's, and its completion after the bytes went to decoding (the decoded picture
// ends as the base loader's own events say).
class ExifLoader : public neb::DisplayLoader {
public:
    static std::shared_ptr<ExifLoader> create();

    void load(const aeris::URLRequest& request);
    void loadBytes(const std::shared_ptr<aeris::ByteArray>& bytes);
    // The EXIF of the last bytes loaded, null before.
    const std::shared_ptr<ExifInfo>& exif() const { return iExif; }
    // Whether the bytes are parsed and decoded at all; a subclass refuses kinds of its own.
    // Refused bytes end the load with IO_ERROR on the loader info.
    virtual bool letBytesLoad(const aeris::ByteArray& bytes);

    // Photos too large for a bitmap decode at a JPEG scale that fits.
    bool decodesToFit() const override { return true; }
    // A JPEG is decoded at the smallest scale n/8 whose longer side is still at least
    // this (0, the default: as large as fits); the import limits its photos so.
    void setWantedLongerSide(int side) { iWantedLongerSide = side; }
    int wantedLongerSide() const override { return iWantedLongerSide; }
    std::string className() const override { return "ExifLoader"; }

private:
    void onComplete(const aeris::EventPtr& event);
    void forwardEvent(const aeris::EventPtr& event);

    std::shared_ptr<ExifInfo> iExif;
    int iWantedLongerSide = 0;
    std::shared_ptr<aeris::URLLoader> iUrlLoader;
};

}  // namespace convert::exif
