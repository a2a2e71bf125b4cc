#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/display/DisplayObjectContainer.h"

namespace aeris {
class BitmapData;
class ByteArray;
class URLLoader;
class URLRequest;
}  // namespace aeris

namespace neb {

class DisplayLoaderInfo;

// The display loader of resource and image loading: fetches a picture (PNG, JPEG, GIF or
// BMP, told apart by their first bytes) by URL or takes its encoded bytes, decodes it and
// shows it as its one child (a Bitmap). Code and artwork libraries of the original
// runtime's movie format cannot be loaded here; bytes in that format end in an I/O error
// that says so.
//
// Every load ends with exactly one event on contentLoaderInfo(): COMPLETE, or IO_ERROR
// whose text names the URL (or "bytes") and the reason. A load by URL sends before it,
// in this order: OPEN when the request starts, PROGRESS as body bytes arrive (bytesLoaded
// and bytesTotal follow them; bytesTotal is 0 while the size is unknown), HTTP_STATUS
// when the request has ended (status 0 without a reply), then INIT and COMPLETE, or
// IO_ERROR. Decoding from bytes happens on a
// later turn of the main loop, never inside loadBytes. Pictures larger than a bitmap may
// be (8192 pixels a side, 16,777,216 pixels in all) are refused from their header, before
// any pixel memory is taken.
//
// Main thread only; held by std::shared_ptr (use DisplayLoader::create).
class DisplayLoader : public aeris::DisplayObjectContainer {
public:
    static std::shared_ptr<DisplayLoader> create();

    const std::shared_ptr<DisplayLoaderInfo>& contentLoaderInfo() const { return iInfo; }
    std::shared_ptr<aeris::DisplayObject> content() const;

    // Starts a load of the URL (relative URLs resolve beside the application), ending
    // any load in progress without events.
    void load(const std::string& url);
    void load(const aeris::URLRequest& request);
    void loadBytes(const std::shared_ptr<aeris::ByteArray>& bytes);
    // Ends the load in progress; no further events.
    void close();
    // Removes the content.
    void unload();

    // The decoder: encoded picture bytes to pixels; raises aeris::IOError with the
    // reason when the bytes are no picture it can read or the picture is too large.
    static std::shared_ptr<aeris::BitmapData> decodeImage(const std::uint8_t* data, std::size_t size);

    std::string className() const override { return "Loader"; }

protected:
    // A subclass's create(): gives the new loader its loader info.
    static void attachInfo(const std::shared_ptr<DisplayLoader>& loader);
    // Whether JPEG photos larger than a bitmap may be decode at a scale that fits (the
    // photo loaders) rather than being refused.
    virtual bool decodesToFit() const { return false; }
    // With decodesToFit: the longer side the picture is wanted at (0: as large as fits).
    virtual int wantedLongerSide() const { return 0; }
    // Ends the load in progress and, on a later turn, the refused one with IO_ERROR
    // naming the reason: a subclass that will not decode some bytes still ends the load.
    void refuseLoad(const std::string& reason);

private:
    void decode(const std::shared_ptr<aeris::ByteArray>& bytes, const std::string& source);
    void fail(const std::string& text);

    std::shared_ptr<DisplayLoaderInfo> iInfo;
    std::shared_ptr<aeris::URLLoader> iURLLoader;
    std::uint64_t iGeneration = 0;
    std::uint64_t iPendingTask = 0;
};

}  // namespace neb
