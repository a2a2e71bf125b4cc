#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/core/ListenerId.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class Bitmap;
class ByteArray;
class DisplayObject;
class MovieClip;
}  // namespace aeris

namespace neb {

class NEBStateMessage;
class NEBTimerMessage;

// One picture or animated clip, whatever its source: an existing display object, a
// class of the class domains (an artwork clip), a path in the resource package or a URL,
// or encoded bytes. The requester hands over a state message and hears exactly once:
// "imageLoaded" or "imageLoadError" (the message's data "image" is this image; an error
// also carries "errorDescription"). Every input that cannot become a picture (an empty
// path, class name or byte array of null, a class that is not defined or makes no
// display object) is answered with "imageLoadError" naming it.
//
// A movie clip (artwork) animates at `frameRate` (0: the loaded movie's rate, or 25),
// `loopCount` times (0: endlessly), while it is on the stage.
class NEBImage : public NEBMessageHandler {
public:
    static constexpr const char* STATE_LOADED = "imageLoaded";
    static constexpr const char* STATE_ERROR = "imageLoadError";
    static constexpr const char* SELECTOR_ANIMATE = "animate";

    NEBImage();
    ~NEBImage() override;

    virtual const std::string& get_resID() const { return iResID; }
    virtual void set_resID(const std::string& id) { iResID = id; }
    virtual std::shared_ptr<aeris::DisplayObject> get_displayObject() const { return iDisplayObject; }
    virtual void set_displayObject(const std::shared_ptr<aeris::DisplayObject>& object) { iDisplayObject = object; }
    virtual bool get_autoStart() const { return iAutoStart; }
    virtual void set_autoStart(bool autoStart) { iAutoStart = autoStart; }
    virtual double get_frameRate() const { return iFps; }
    virtual void set_frameRate(double fps) { iFps = fps; }
    virtual std::int32_t get_loopCount() const { return iLoopCount; }
    virtual void set_loopCount(std::int32_t loops) { iLoopCount = loops; }
    virtual bool get_animates() const { return iIsRunning; }
    virtual double get_origWidth() const { return iOrigWidth; }
    virtual void set_origWidth(double width) { iOrigWidth = width; }
    virtual double get_origHeight() const { return iOrigHeight; }
    virtual void set_origHeight(double height) { iOrigHeight = height; }
    // These read and write the display object; without one they raise the null-reference
    // error.
    virtual double get_x() const;
    virtual void set_x(double x);
    virtual double get_y() const;
    virtual void set_y(double y);
    virtual double get_width() const;
    virtual void set_width(double width);
    virtual double get_height() const;
    virtual void set_height(double height);
    virtual double get_alpha() const;
    virtual void set_alpha(double alpha);
    virtual bool get_visible() const;
    virtual void set_visible(bool visible);
    // The animation's timer message; null when none runs.
    std::shared_ptr<NEBTimerMessage> get_animMessage() const { return iAnimMessage; }

    virtual void initFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& object,
                                       const std::shared_ptr<NEBStateMessage>& message = nullptr);
    virtual void initFromByteArray(const std::shared_ptr<aeris::ByteArray>& bytes,
                                   const std::shared_ptr<NEBStateMessage>& message = nullptr);
    virtual void initFromURL(const std::string& path, const std::shared_ptr<NEBStateMessage>& message = nullptr);
    virtual void initFromClassName(const std::string& name, const std::shared_ptr<NEBStateMessage>& message = nullptr);
    // Answers the held message once (nothing when none is held).
    virtual void sendStateMessage(const std::string& state);
    virtual void imageLoaded(const aeris::EventPtr& event);
    virtual void imageLoadError(const aeris::EventPtr& event);
    // The display object, or the content of a loader, when it is a clip / a bitmap.
    virtual std::shared_ptr<aeris::MovieClip> getMovieClip() const;
    virtual std::shared_ptr<aeris::Bitmap> getBitmap() const;
    virtual void startAnimation();
    virtual void stageStateChanged(const aeris::EventPtr& event);
    virtual void stopAmination();

    void readXML() override;
    bool timerMessage(const std::shared_ptr<NEBTimerMessage>& message) override;

protected:
    // Answers the held message with an error naming what failed.
    void reportError(const std::string& description);

    std::shared_ptr<aeris::DisplayObject> iDisplayObject;
    double iOrigWidth = 0;
    double iOrigHeight = 0;
    std::shared_ptr<NEBTimerMessage> iAnimMessage;
    double iFps = 0;
    std::int32_t iLoopCount = 0;
    bool iAutoStart = false;
    bool iIsRunning = false;
    std::shared_ptr<NEBStateMessage> iStateMessage;
    std::string iResID;
    std::string iErrorDescription;

private:
    friend class NEBImageResource;

    std::weak_ptr<aeris::MovieClip> iListenedClip;
    aeris::ListenerId iAddedListener;
    aeris::ListenerId iRemovedListener;
};

using NEBImagePtr = std::shared_ptr<NEBImage>;

}  // namespace neb
