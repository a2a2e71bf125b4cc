#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/core/EventDispatcher.h"

namespace aeris {

class ByteArray;

// A picture handed over by the photo library or the camera: the file it lies in, or
// (for a source without files) bytes read when asked. `isAsync` promises are read by
// loaders in the background; desktop promises always have a file and are synchronous.
class MediaPromise : public Object {
public:
    explicit MediaPromise(std::optional<std::string> file, std::string mediaType = "image", bool isAsync = false);

    // The absolute path of the picture's file, none for a promise without a file.
    const std::optional<std::string>& file() const { return file_; }
    // The file as a "file://" URL (percent-encoded); empty without a file.
    std::string fileURL() const;
    const std::string& mediaType() const { return mediaType_; }
    bool isAsync() const { return isAsync_; }
    // The picture's bytes; null when they cannot be read.
    std::shared_ptr<ByteArray> readBytes() const;

    std::string className() const override { return "MediaPromise"; }

private:
    std::optional<std::string> file_;
    std::string mediaType_;
    bool isAsync_;
};

// SELECT of the photo library and COMPLETE of the camera: `data` is the promise.
class MediaEvent : public Event {
public:
    static constexpr const char* SELECT = "select";
    static constexpr const char* COMPLETE = "complete";

    MediaEvent(std::string type, std::shared_ptr<MediaPromise> data) : Event(std::move(type)), data_(std::move(data)) {}
    const std::shared_ptr<MediaPromise>& data() const { return data_; }
    std::shared_ptr<Event> clone() const override { return std::make_shared<MediaEvent>(*this); }
    std::string className() const override { return "MediaEvent"; }

private:
    std::shared_ptr<MediaPromise> data_;
};

// The dialog's size and the stage area it points at (origin x, y, width, height).
struct CameraRollBrowseOptions {
    double width = 0;
    double height = 0;
    double originX = 0, originY = 0, originWidth = 0, originHeight = 0;
};

// The photo library of the runtime: browseForImage opens the application's open dialog
// (FileReference's dialog hook, kind OpenImage) in the pictures folder; a picked file comes
// as MediaEvent::SELECT with a promise of it, anything else as Event::CANCEL, on a later
// turn. Only one browse at a time: a second while one is open is cancelled at once.
// Saving into the library is not offered here. Main thread.
class CameraRoll : public EventDispatcher {
public:
    // True while the application has a dialog to browse with.
    static bool supportsBrowseForImage();
    // True when the saved photos folder (the "Lumora" folder in the pictures folder) is
    // known; addBitmapData writes the bitmap there as a PNG of a new name ("Picture N.png",
    // never over another's), whole or not at all, and answers whether it did; given `why`,
    // the cause of a failure in the file errors' words.
    static bool supportsAddBitmapData();
    bool addBitmapData(const std::shared_ptr<class BitmapData>& bitmap, std::string* why = nullptr);
    // The file the last addBitmapData made.
    const std::string& lastAdded() const { return lastAdded_; }

    void browseForImage(const CameraRollBrowseOptions& options = {});
    std::string className() const override { return "CameraRoll"; }

private:
    std::string lastAdded_;
    std::uint64_t generation_ = 0;
    bool browsing_ = false;
};

// The runtime's camera screen. None here: isSupported is false and launch ends at once
// with an ErrorEvent; the application or tests may install another (setFactory), which
// then sends MediaEvent::COMPLETE, Event::CANCEL or ErrorEvent::ERROR.
class CameraUI : public EventDispatcher {
public:
    using Factory = std::function<std::shared_ptr<CameraUI>()>;

    static bool isSupported();
    // A new camera screen: the installed factory's, else the runtime's own.
    static std::shared_ptr<CameraUI> create();
    // Installs a factory (none: the runtime's own) and whether it counts as supported.
    static void setFactory(Factory factory, bool supported);

    virtual void launch(const std::string& requestedMediaType);
    std::string className() const override { return "CameraUI"; }
};

}  // namespace aeris
