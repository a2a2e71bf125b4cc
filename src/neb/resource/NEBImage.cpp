/*
 * Gives an image one display object, from an instance, a class name, a path or encoded bytes, and
 * plays it when it is a movie clip. The init methods store the caller's state message, and the
 * outcome is sent through it once, as STATE_LOADED or STATE_ERROR, after which it is given up.
 * Loads that take time answer through imageLoaded() or imageLoadError(). Animation is driven by a
 * timer message that picks the clip's frame, started and stopped as the clip enters and leaves the
 * stage.
 */
#include "neb/resource/NEBImage.h"

#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/DisplayObject.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/core/NullReference.h"
#include "neb/resource/DisplayLoader.h"
#include "neb/resource/DisplayLoaderInfo.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBFrameworkResourceInterface.h"
#include "neb/resource/NEBLoadManager.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/ResourceSupport.h"

namespace neb {

namespace {

constexpr double kDefaultFrameRate = 25;

}  // namespace

NEBImage::NEBImage() = default;

// The clip may outlive the image, so its listeners are taken off; a clip that is already gone
// needs nothing.
NEBImage::~NEBImage() {
    if (auto clip = iListenedClip.lock()) {
        clip->removeEventListener(iAddedListener);
        clip->removeEventListener(iRemovedListener);
    }
}

void NEBImage::readXML() {
    NEBMessageHandler::readXML();
    // An absent attribute leaves the field as it was; a present one is taken literally, so "True"
    // or "1" turns autoStart off.
    if (auto text = iXML.attributeIfPresent("autoStart")) iAutoStart = *text == "true";
    if (auto text = iXML.attributeIfPresent("frameRate")) iFps = aeris::toNumber(*text);
    if (auto text = iXML.attributeIfPresent("loopCount")) iLoopCount = aeris::toInt32(aeris::toNumber(*text));
}

// Each pair forwards to the display object and raises a null reference before an init method has
// provided one. Setting the width or height leaves iOrigWidth and iOrigHeight unchanged.
#define NEB_IMAGE_FORWARD(Type, Name, Getter, Setter)                      \
    Type NEBImage::get_##Name() const {                                    \
        if (!iDisplayObject) throwNullReference("NEBImage.displayObject"); \
        return iDisplayObject->Getter();                                   \
    }                                                                      \
    void NEBImage::set_##Name(Type value) {                                \
        if (!iDisplayObject) throwNullReference("NEBImage.displayObject"); \
        iDisplayObject->Setter(value);                                     \
    }

NEB_IMAGE_FORWARD(double, x, x, setX)
NEB_IMAGE_FORWARD(double, y, y, setY)
NEB_IMAGE_FORWARD(double, width, width, setWidth)
NEB_IMAGE_FORWARD(double, height, height, setHeight)
NEB_IMAGE_FORWARD(double, alpha, alpha, setAlpha)
NEB_IMAGE_FORWARD(bool, visible, visible, setVisible)

#undef NEB_IMAGE_FORWARD

void NEBImage::initFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& object,
                                     const std::shared_ptr<NEBStateMessage>& message) {
    if (!object) {
        iStateMessage = message;
        reportError("image '" + iResID + "': no display object");
        return;
    }
    iDisplayObject = object;
    iStateMessage = message;
    // Measured before the message goes out, so its receiver can read the original size and then
    // scale the object.
    iOrigWidth = object->width();
    iOrigHeight = object->height();
    sendStateMessage(STATE_LOADED);
    if (iAutoStart) startAnimation();
}

void NEBImage::initFromClassName(const std::string& name, const std::shared_ptr<NEBStateMessage>& message) {
    iStateMessage = message;
    if (name.empty()) {
        reportError("image '" + iResID + "': no class name");
        return;
    }
    auto definition = NEBResource::getClassForName(name);
    if (!definition) {
        reportError("image '" + iResID + "': class '" + name + "' is not defined");
        return;
    }
    auto object = std::dynamic_pointer_cast<aeris::DisplayObject>(definition->newInstance());
    if (!object) {
        reportError("image '" + iResID + "': class '" + name + "' makes no display object");
        return;
    }
    initFromDisplayObject(object, message);
}

void NEBImage::initFromURL(const std::string& path, const std::shared_ptr<NEBStateMessage>& message) {
    if (path.empty()) {
        iStateMessage = message;
        reportError("image '" + iResID + "': no path");
        return;
    }
    auto framework = NEBFrameworkResourceInterface::get_instance();
    // A package entry is used before any request is queued; without a framework instance the path
    // goes straight to the load manager.
    if (auto bytes = framework ? framework->getPkgDataForPath(path) : nullptr) {
        initFromByteArray(bytes, message);
        return;
    }
    // Stored before the request is made, so a callback finds it. The weak pointer below lets the
    // image go while its request is still pending.
    iStateMessage = message;
    std::weak_ptr<NEBImage> weak = sharedAs<NEBImage>();
    iDisplayObject = NEBLoadManager::get_instance()->addCMFRequest(
        path,
        [weak](const aeris::EventPtr& event) {
            if (auto self = weak.lock()) self->imageLoaded(event);
        },
        [weak](const aeris::EventPtr& event) {
            if (auto self = weak.lock()) self->imageLoadError(event);
        });
}

void NEBImage::initFromByteArray(const std::shared_ptr<aeris::ByteArray>& bytes,
                                 const std::shared_ptr<NEBStateMessage>& message) {
    if (!bytes) {
        iStateMessage = message;
        reportError("image '" + iResID + "': no bytes");
        return;
    }
    auto loader = DisplayLoader::create();
    auto self = sharedAs<NEBImage>();
    loader->contentLoaderInfo()->addEventListener(aeris::Event::COMPLETE, self, &NEBImage::imageLoaded);
    loader->contentLoaderInfo()->addEventListener(aeris::IOErrorEvent::IO_ERROR, self, &NEBImage::imageLoadError);
    iDisplayObject = loader;
    iStateMessage = message;
    // An empty buffer is reported as loaded within this call, with the loader still empty; other
    // bytes are answered on a later main loop turn.
    if (bytes->length() > 0) {
        loader->loadBytes(bytes);
    } else {
        imageLoaded(nullptr);
    }
}

void NEBImage::imageLoaded(const aeris::EventPtr&) {
    if (iDisplayObject) {
        iOrigWidth = iDisplayObject->width();
        iOrigHeight = iDisplayObject->height();
    }
    sendStateMessage(STATE_LOADED);
    if (iAutoStart) startAnimation();
}

void NEBImage::imageLoadError(const aeris::EventPtr& event) {
    reportError("image '" + iResID + "': " + resource_support::eventText(event));
}

void NEBImage::reportError(const std::string& description) {
    iErrorDescription = description;
    if (iStateMessage) {
        Value data = iStateMessage->get_data();
        if (!data.isMap()) {
            data = Value::map();
            iStateMessage->set_data(data);
        }
        data.set("errorDescription", description);
    }
    sendStateMessage(STATE_ERROR);
}

void NEBImage::sendStateMessage(const std::string& state) {
    if (!iStateMessage) return;
    // Taken out of the field before sending, so a second outcome sends nothing, and a receiver
    // that starts a new init does not have its new message cleared here.
    auto message = std::move(iStateMessage);
    iStateMessage.reset();
    message->set_sender(sharedAs<NEBImage>());
    message->set_state(state);
    Value data = message->get_data();
    if (!data.isMap()) {
        data = Value::map();
        message->set_data(data);
    }
    data.set("image", Value(sharedAs<NEBImage>()));
    message->send();
}

std::shared_ptr<aeris::MovieClip> NEBImage::getMovieClip() const {
    std::shared_ptr<aeris::DisplayObject> object = iDisplayObject;
    // The loader is only a container, so the look-up goes on to its content, which is null until a
    // picture has been decoded.
    if (auto loader = std::dynamic_pointer_cast<DisplayLoader>(object)) object = loader->content();
    return std::dynamic_pointer_cast<aeris::MovieClip>(object);
}

std::shared_ptr<aeris::Bitmap> NEBImage::getBitmap() const {
    std::shared_ptr<aeris::DisplayObject> object = iDisplayObject;
    if (auto loader = std::dynamic_pointer_cast<DisplayLoader>(object)) object = loader->content();
    return std::dynamic_pointer_cast<aeris::Bitmap>(object);
}

void NEBImage::startAnimation() {
    auto clip = getMovieClip();
    if (!clip) return;
    const std::int32_t frames = clip->totalFrames();
    // The timer message is reused until stopAmination() drops it, so a changed iFps or iLoopCount
    // takes effect only after that.
    if (!iAnimMessage) {
        double fps = iFps;
        if (fps == 0) {
            auto loader = std::dynamic_pointer_cast<DisplayLoader>(iDisplayObject);
            fps = loader ? loader->contentLoaderInfo()->frameRate() : kDefaultFrameRate;
        }
        // A rate that is no positive number (a bad attribute) would give no interval.
        if (!(fps > 0) || !std::isfinite(fps)) fps = kDefaultFrameRate;
        // Whole milliseconds per frame, at least 1: a rate of 30 gives floor(33.3) = 33, and 2000
        // gives floor(0.5) = 0, raised to 1. A 10-frame clip at 25 passes 400 for all its frames
        // and 40 for one.
        const auto interval = static_cast<std::int32_t>(std::max(1.0, std::floor(1000 / fps)));
        iAnimMessage = std::make_shared<NEBTimerMessage>(SELECTOR_ANIMATE, sharedAs<NEBImage>(), interval * frames,
                                                         interval, iLoopCount, false, true);
    }
    clip->gotoAndStop(1);
    // Listeners are added once per clip: restarting the same clip keeps them, and switching to a
    // new clip first removes the old one's.
    if (iListenedClip.lock() != clip) {
        if (auto old = iListenedClip.lock()) {
            old->removeEventListener(iAddedListener);
            old->removeEventListener(iRemovedListener);
        }
        std::weak_ptr<NEBImage> weak = sharedAs<NEBImage>();
        auto forward = [weak](const aeris::EventPtr& event) {
            if (auto self = weak.lock()) self->stageStateChanged(event);
        };
        iAddedListener = clip->addEventListener(aeris::Event::ADDED_TO_STAGE, forward);
        iRemovedListener = clip->addEventListener(aeris::Event::REMOVED_FROM_STAGE, forward);
        iListenedClip = clip;
    }
    if (clip->stage()) iAnimMessage->start();
    // Set even off stage, where the timer is not started yet: stageStateChanged() needs it to
    // start the timer when the clip is added.
    iIsRunning = true;
}

bool NEBImage::timerMessage(const std::shared_ptr<NEBTimerMessage>& message) {
    if (!iAnimMessage || !message || message->get_selector() != SELECTOR_ANIMATE) return false;
    if (auto clip = getMovieClip()) clip->gotoAndStop(message->getFrame(clip->totalFrames()));
    return false;
}

void NEBImage::stageStateChanged(const aeris::EventPtr& event) {
    if (!iAnimMessage || !iIsRunning || !event) return;
    if (event->type() == aeris::Event::ADDED_TO_STAGE) {
        iAnimMessage->start();
    } else {
        // iIsRunning stays true, so the animation starts again when the clip returns to the stage.
        iAnimMessage->stop();
    }
}

void NEBImage::stopAmination() {
    auto clip = getMovieClip();
    if (!clip || !iAnimMessage) return;
    if (clip->stage()) iAnimMessage->stop();
    iAnimMessage->deleteMessage();
    // The stage listeners stay on the clip; with iAnimMessage null they do nothing until the next
    // startAnimation().
    iAnimMessage.reset();
    iIsRunning = false;
}

}  // namespace neb
