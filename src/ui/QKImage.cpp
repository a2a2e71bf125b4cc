/*
 * Shows one picture at a time in a holder sprite, fetched over HTTP, decoded from bytes or handed
 * in ready-made, and reports through a state message and a hook on the image view. Over HTTP,
 * initFromURL or initFromMethod only stores the request; load runs it and the client's callbacks
 * finish the work. New content goes through releaseImage, which ends what came before, and refresh
 * fits the picture into iWidth x iHeight. The fades of all images share one static list and one
 * ENTER_FRAME listener, which is removed when the list runs empty.
 */
#include "ui/QKImage.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/DisplayLoader.h"
#include "neb/resource/DisplayLoaderInfo.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "ui/QKImageView.h"
#include "ui/QKProgressSprite.h"
#include "utils/QKRuntime.h"

namespace ui {

namespace {

// One running fade, with times on the main loop's clock. The weak pointer lets an image be
// destroyed in mid-fade; transitionEvent then drops an alpha entry.
struct Transition {
    std::weak_ptr<QKImage> image;
    int mode;
    int startTime;
    int endTime;
    double newAlpha = 1;
    double oldAlpha = 0;
};

std::vector<Transition> cTransitionList;
bool cTimerActive = false;
// The container that got the listener, remembered because rootContainer may give a different one
// by the time the listener is removed.
std::weak_ptr<aeris::DisplayObjectContainer> cTimerRoot;
aeris::ListenerId cTimerListener;

const aeris::ClassState::Entry kQKImageState(&QKImage::resetForTesting);

int now() { return aeris::MainLoop::instance()->getTimer(); }

// Falls back to the stage while there is no framework or it has no root container yet.
std::shared_ptr<aeris::DisplayObjectContainer> rootContainer() {
    if (auto framework = neb::NEBFramework::get_instance())
        if (auto root = framework->get_rootContainer()) return root;
    return utils::QKRuntime::stage();
}

// The application's busy indicator: the drawn spinner, or the native one where it exists,
// centred in the holder.
class SpriteBusyIndicator : public QKImageBusyIndicator {
public:
    SpriteBusyIndicator() : iSprite(QKProgressSprite::create(-1, QKProgressSprite::SIZE_L)) {
        iSprite->set_drawBack(true);
    }
    void attach(const std::shared_ptr<aeris::Sprite>& holder) override {
        iSprite->attach(holder, std::nullopt);
        iSprite->busyStart();
    }
    void detach() override {
        iSprite->detach();
        iSprite->release();
    }
    void refresh() override { iSprite->refresh(); }
    void progressContinue(double loaded, double total) override { iSprite->progressContinue(loaded, total); }

private:
    std::shared_ptr<QKProgressSprite> iSprite;
};

}  // namespace

// The mask is a child of the holder, so it moves with it; refresh gives it its shape.
QKImage::QKImage()
    : iDisplayObject(std::make_shared<aeris::Sprite>()),
      iMask(std::make_shared<aeris::Sprite>()),
      iClient(neb::NEBObject::create<neb::NEBAerisHTTPClient>()) {
    iDisplayObject->addChild(iMask);
    if (iHasMask) iDisplayObject->setMask(iMask);
}

QKImage::~QKImage() {
    iClient->cancel();
    removeLoaderListeners();
}

// Drops running fades without finishing them, so a picture in mid-fade keeps the alpha it has at
// that moment.
void QKImage::resetForTesting() {
    if (auto root = cTimerRoot.lock()) root->removeEventListener(cTimerListener);
    cTransitionList.clear();
    cTimerActive = false;
    cTimerRoot.reset();
    cTimerListener = aeris::ListenerId{};
    busyIndicatorFactory = nullptr;
}

std::size_t QKImage::runningTransitions() { return cTransitionList.size(); }

double QKImage::get_x() const { return iDisplayObject->x(); }
void QKImage::set_x(double x) { iDisplayObject->setX(x); }
double QKImage::get_y() const { return iDisplayObject->y(); }
void QKImage::set_y(double y) { iDisplayObject->setY(y); }

// Null when there is no picture or when it is a plain display object, which is how the callers
// tell a loaded picture from one handed in.
std::shared_ptr<neb::DisplayLoader> QKImage::loader() const {
    return std::dynamic_pointer_cast<neb::DisplayLoader>(iImage);
}

// Adds the entries to the data the message already carries, so the caller's own keys survive; data
// that is no map is replaced by a new one. The same message object is sent for successive reports.
void QKImage::report(const std::string& state, const std::vector<std::pair<std::string, aeris::Value>>& entries,
                     bool setSender) {
    // The local pointer keeps the message alive if its receiver starts another load on this image,
    // which replaces iMessage during send.
    auto msg = iMessage;
    if (!msg) return;
    msg->set_state(state);
    if (setSender) msg->set_sender(sharedAs<QKImage>());
    aeris::Value data = msg->get_data();
    if (!data.isMap()) data = aeris::Value::map();
    for (const auto& [key, value] : entries) data.set(key, value);
    msg->set_data(data);
    msg->send();
}

void QKImage::imageViewHook(const std::string& state) {
    if (auto view = iImageView.lock()) view->imageStateChanged(state);
}

// Prepares a request without sending it. An empty address just clears the present picture and
// reports nothing.
void QKImage::initFromURL(const std::string& url,
                          const std::function<void(const std::shared_ptr<neb::NEBHTTPMethod>&)>& preparer,
                          const std::shared_ptr<neb::NEBStateMessage>& msg) {
    iMessage = msg;
    releaseImage();
    if (url.empty()) return;
    auto request = neb::NEBHTTPClient::createMethod("GET", url);
    request->set_clientType(neb::NEBHTTPMethod::CLIENTTYPE_LOADER);
    request->set_dataFormat("binary");
    // Runs after the defaults are set, so the caller can change the client type and data format as
    // well as add to the request.
    if (preparer) preparer(request);
    iMethod = request;
}

void QKImage::initFromMethod(const std::shared_ptr<neb::NEBHTTPMethod>& request,
                             const std::shared_ptr<neb::NEBStateMessage>& msg) {
    iMessage = msg;
    releaseImage();
    iMethod = request;
}

// Uses up the stored request: iMethod is cleared at the end, so another load needs another init
// call first.
void QKImage::load() {
    iLoaded = false;
    if (!iMethod) return;
    iClient->set_delegate(std::static_pointer_cast<neb::NEBHTTPDelegate>(sharedAs<QKImage>()));
    iClient->executeMethod(iMethod);
    // The loader becomes the picture while still empty, so that releaseImage can close it if new
    // content arrives first. It joins the holder in onHTTPClientComplete.
    if (auto l = iMethod->get_loader()) {
        iImage = l;
        iOwnsImage = true;
    }
    refresh();
    initProgress();
    iMethod = nullptr;
}

void QKImage::onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& dataFormat,
                                   const aeris::Value& data, std::uint32_t) {
    clearProgress();
    const int status = method->get_httpStatus();
    // Only a remote call is judged by its status: a remote 404 is an error, while a local file
    // with status 0 counts as loaded.
    const bool success = (status >= 200 && status <= 299) || !method->get_isRemoteCall();
    if (!success) {
        report(STATE_ERROR, {{"error", aeris::Value("")}, {"httpStatus", aeris::Value(status)}});
        return;
    }
    auto picture = loader();
    // Without a loader of this request's own the reply is raw data. Binary data goes to
    // initFromByteArray with the same message, which reports once the bytes are decoded.
    if (!picture || picture != method->get_loader()) {
        if (dataFormat == "binary") initFromByteArray(data.asObject<aeris::ByteArray>(), iMessage);
        return;
    }
    // refresh usually scales the picture, and an unsmoothed bitmap looks jagged when scaled.
    if (auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(picture->content())) bitmap->setSmoothing(true);
    iDisplayObject->addChild(picture);
    // Must be read before refresh, which changes the picture's width and height. The "original"
    // fit and copyImageToBitmapData depend on the unscaled size.
    iOrigWidth = picture->width();
    iOrigHeight = picture->height();
    refresh();
    transitionView();
    iLoaded = true;
    report(STATE_LOADED, {});
    imageViewHook(STATE_LOADED);
}

void QKImage::onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                const std::shared_ptr<aeris::ErrorEvent>& event) {
    clearProgress();
    // A server's error status is a reply, reported as one without an error text.
    if (method->get_httpStatus() >= 400) {
        report(STATE_ERROR, {{"error", aeris::Value("")}, {"httpStatus", aeris::Value(method->get_httpStatus())}});
        return;
    }
    // A failure without an HTTP error status, such as a lost connection, passes on the event
    // itself and leaves the message's sender as it was.
    report(STATE_ERROR,
           {{"error", aeris::Value(event->text())},
            {"errorEvent", aeris::Value(std::static_pointer_cast<aeris::Object>(event))},
            {"httpStatus", aeris::Value(method->get_httpStatus())}},
           false);
    imageViewHook(STATE_ERROR);
}

void QKImage::onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>&,
                                   const std::shared_ptr<aeris::ProgressEvent>& event) {
    if (iProgress) iProgress->progressContinue(event->bytesLoaded(), event->bytesTotal());
    report(STATE_PROGRESS,
           {{"bytesLoaded", aeris::Value(event->bytesLoaded())}, {"bytesTotal", aeris::Value(event->bytesTotal())}});
}

// Decoding ends later, in imageLoaded or imageLoadError. Null bytes only clear the picture; an
// empty array leaves an empty loader in place and starts no decoding.
void QKImage::initFromByteArray(const std::shared_ptr<aeris::ByteArray>& bytes,
                                const std::shared_ptr<neb::NEBStateMessage>& msg) {
    iMessage = msg;
    releaseImage();
    if (!bytes) return;
    auto l = neb::DisplayLoader::create();
    iImage = l;
    iOwnsImage = true;
    auto info = l->contentLoaderInfo();
    // The image holds the loader and the loader holds these callbacks, so a shared pointer would
    // make a cycle that keeps both alive.
    std::weak_ptr<QKImage> weak = sharedAs<QKImage>();
    // Serves both OPEN and PROGRESS, whichever comes first; initProgress ignores the later calls.
    auto busy = [weak](const std::shared_ptr<aeris::Event>&) {
        if (auto self = weak.lock()) self->initProgress();
    };
    iLoaderListeners = {
        info->addEventListener(aeris::Event::OPEN, busy),
        info->addEventListener(aeris::ProgressEvent::PROGRESS, busy),
        info->addEventListener(aeris::Event::COMPLETE,
                               [weak](const std::shared_ptr<aeris::Event>&) {
                                   if (auto self = weak.lock()) self->imageLoaded();
                               }),
        info->addEventListener(aeris::IOErrorEvent::IO_ERROR,
                               [weak](const std::shared_ptr<aeris::Event>& e) {
                                   if (auto self = weak.lock()) self->imageLoadError(e);
                               }),
    };
    if (bytes->length() == 0) return;
    // Bytes can be refused at once by an exception or later by IO_ERROR; both ways end in
    // handleError.
    try {
        l->loadBytes(bytes);
    } catch (const aeris::Error& e) {
        handleError(e.what());
    }
}

// The ids belong to the current loader's contentLoaderInfo, so this has to run while iImage still
// points to that loader.
void QKImage::removeLoaderListeners() {
    auto l = loader();
    if (l)
        for (auto id : iLoaderListeners) l->contentLoaderInfo()->removeEventListener(id);
    iLoaderListeners.clear();
}

void QKImage::imageLoaded() {
    clearProgress();
    removeLoaderListeners();
    auto l = loader();
    if (l) {
        if (auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(l->content())) bitmap->setSmoothing(true);
        // A load can complete with nothing to display. That is reported as an error, and the
        // loader is not added to the holder.
        if (!l->content()) {
            report(STATE_ERROR, {{"error", aeris::Value(NULL_CONTENT_ERROR)}});
            imageViewHook(STATE_ERROR);
            return;
        }
    }
    if (!iImage) return;
    iDisplayObject->addChild(iImage);
    iOrigWidth = iImage->width();
    iOrigHeight = iImage->height();
    refresh();
    iLoaded = true;
    report(STATE_LOADED, {});
    imageViewHook(STATE_LOADED);
}

void QKImage::imageLoadError(const std::shared_ptr<aeris::Event>& event) {
    auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event);
    handleError(error ? error->text() : std::string());
}

// Common end of failed byte loads. The failed loader stays in iImage until the next releaseImage.
void QKImage::handleError(const std::string& text) {
    clearProgress();
    removeLoaderListeners();
    report(STATE_ERROR, {{"error", aeris::Value(text)}});
    imageViewHook(STATE_ERROR);
}

// Takes the object's size as the holder's own, unlike the loading routes, which fit the picture to
// the size already set. No refresh follows, so the object keeps its scale and position until the
// next one. It is not owned, so releaseImage leaves a bitmap's pixels intact.
void QKImage::initFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& object,
                                    const std::shared_ptr<neb::NEBStateMessage>& msg) {
    releaseImage();
    if (!object) return;
    iImage = object;
    iOwnsImage = false;
    iMessage = msg;
    iWidth = iOrigWidth = object->width();
    iHeight = iOrigHeight = object->height();
    iDisplayObject->addChild(object);
    transitionView();
    iLoaded = true;
    report(STATE_LOADED, {});
    imageViewHook(STATE_LOADED);
}

// An unknown name leaves the present picture alone, but a class whose instance is no display
// object passes null on and so clears it.
void QKImage::initFromClassName(const std::string& name, const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (name.empty()) return;
    auto definition = neb::NEBResource::getClassForName(name);
    if (!definition) return;
    initFromDisplayObject(std::dynamic_pointer_cast<aeris::DisplayObject>(definition->newInstance()), msg);
}

// Gives another object a message addressed to this image; whoever sends it with a loaded state and
// a "bitmap" in its data supplies the picture through stateMessage.
std::shared_ptr<neb::NEBStateMessage> QKImage::initFromStateMessage() {
    releaseImage();
    return std::make_shared<neb::NEBStateMessage>(SELECTOR_INIT_FROM_STATE_MESSAGE, sharedAs<QKImage>(),
                                                        "None");
}

// Returns false only for a foreign selector; its own message counts as handled even when it brings
// no bitmap, in which case the present picture stays. The result is passed on to the message's
// superMsg, if there is one.
bool QKImage::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg->get_selector() != SELECTOR_INIT_FROM_STATE_MESSAGE) return false;
    const aeris::Value data = msg->get_data();
    if (msg->get_state() == STATE_LOADED) {
        auto bitmap = data.isMap() ? data.get("bitmap").asObject<aeris::Bitmap>() : nullptr;
        if (!bitmap) return true;
        releaseImage();
        iDisplayObject->addChild(bitmap);
        iImage = bitmap;
        iOwnsImage = false;
        // The picture's own size, which copies and the "original" fit read.
        iOrigWidth = bitmap->width();
        iOrigHeight = bitmap->height();
        refresh();
        transitionView();
        if (auto super = msg->get_superMsg()) {
            super->set_state(STATE_LOADED);
            super->set_sender(sharedAs<QKImage>());
            super->send();
        }
    } else if (msg->get_state() == STATE_ERROR) {
        clearProgress();
        if (auto super = msg->get_superMsg()) {
            super->set_state(STATE_ERROR);
            aeris::Value superData = super->get_data();
            if (!superData.isMap()) superData = aeris::Value::map();
            superData.set("error", aeris::Value(neb::NEBLocale::getStringForKey(
                                       "$$$/QKImage/Error loading image=Error loading image")));
            super->set_data(superData);
            super->send();
        }
    }
    return true;
}

// Ends the running request and indicator even when there is no picture yet. The listeners go
// before close and unload, so that events raised by these do not come back here.
void QKImage::releaseImage() {
    iClient->cancel();
    clearProgress();
    if (!iImage) return;
    if (auto l = loader()) {
        removeLoaderListeners();
        // An error from close, such as one for a load already over, must not keep the rest from
        // being released.
        try {
            l->close();
        } catch (const aeris::Error&) {
        }
        l->unload();
    }
    // A picture that never finished loading was not added, and one handed in may have been moved
    // to another parent since.
    if (iImage->parent().get() == iDisplayObject.get()) iDisplayObject->removeChild(iImage);
    // Pixels handed in by the caller may be shared (caches, thumbnails): only the
    // holder's own are given back.
    if (iOwnsImage)
        if (auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(iImage))
            if (auto bits = bitmap->bitmapData()) bits->dispose();
    iImage = nullptr;
    iOwnsImage = false;
}

void QKImage::clearProgress() {
    if (!iProgress) return;
    iProgress->detach();
    iProgress = nullptr;
}

// Does nothing while an indicator is already shown, so repeated events are harmless. A factory,
// when set, replaces the default indicator and may return null for none.
void QKImage::initProgress() {
    if (!iShowLoading || iProgress) return;
    iProgress = busyIndicatorFactory ? busyIndicatorFactory() : std::make_shared<SpriteBusyIndicator>();
    if (iProgress) iProgress->attach(iDisplayObject);
}

// Redraws the mask and the holder's area, then places the picture according to iType. Has to be
// called after a change of size, fit or picture.
void QKImage::refresh() {
    iMask->graphics().clear();
    if (iHasMask) {
        iDisplayObject->setMask(iMask);
        iMask->graphics().beginFill(0xFFFFFF, 1);
        iMask->graphics().drawRect(0, 0, iWidth, iHeight);
        iMask->graphics().endFill();
    }
    iDisplayObject->graphics().clear();
    // The fully transparent rectangle gives the holder its whole extent, even where the picture
    // does not reach.
    iDisplayObject->graphics().beginFill(0x000000, 0);
    iDisplayObject->graphics().drawRect(0, 0, iWidth, iHeight);
    iDisplayObject->graphics().endFill();
    if (iProgress) iProgress->refresh();
    // A loader still empty has no size, and the ratios below would divide by zero.
    if (!iImage || iImage->width() == 0 || iImage->height() == 0) return;
    const bool fill = iType == TYPE_FILL;
    if (fill || iType == TYPE_CONSTRAIN) {
        const double sx = iWidth / iImage->width(), sy = iHeight / iImage->height();
        // For a 200 x 100 holder and a 400 x 400 picture the ratios are 0.5 and 0.25. Constrain
        // takes 0.25, giving 100 x 100 at (50, 0); fill takes 0.5, giving 200 x 200 at (0, -50),
        // with the overhang cut off by the mask if there is one.
        const double s = fill ? std::max(sx, sy) : std::min(sx, sy);
        iImage->setWidth(iImage->width() * s);
        iImage->setHeight(iImage->height() * s);
        // Rounds to a whole position, which keeps the picture from being blurred across pixels:
        // 49.5 becomes 50.
        iImage->setX(std::floor((iWidth - iImage->width()) / 2 + 0.5));
        iImage->setY(std::floor((iHeight - iImage->height()) / 2 + 0.5));
    } else if (iType == TYPE_SCALE) {
        iImage->setX(0);
        iImage->setY(0);
        iImage->setWidth(iWidth);
        iImage->setHeight(iHeight);
    } else if (iType == TYPE_ORIGINAL) {
        iImage->setX(0);
        iImage->setY(0);
        iImage->setWidth(iOrigWidth);
        iImage->setHeight(iOrigHeight);
    } else if (iType == TYPE_IMAGEVIEW) {
        if (auto view = iImageView.lock()) view->refreshImage();
    }
}

// Draws the picture into a new bitmap by resizing the holder for a moment and then restoring it.
// With maxSize 400 a 1600 x 900 picture gives 400 x 225; with 2000 it stays 1600 x 900, as it is
// never enlarged. -1 also means the original size. Returns null without a picture of known size.
std::shared_ptr<aeris::BitmapData> QKImage::copyImageToBitmapData(double maxSize) {
    if (!iImage || iOrigWidth <= 0 || iOrigHeight <= 0) return nullptr;
    double w = iOrigWidth, h = iOrigHeight;
    if (maxSize != -1) {
        const double s = std::min(maxSize, std::max(iOrigWidth, iOrigHeight));
        const double k = std::min(s / iOrigWidth, s / iOrigHeight);
        w = k * iOrigWidth;
        h = k * iOrigHeight;
    }
    // A very flat picture could round to zero: 1000 x 1 limited to 100 gives a height of 0.1,
    // which is raised to 1.
    const int bw = std::max(1, static_cast<int>(std::lround(w))), bh = std::max(1, static_cast<int>(std::lround(h)));
    auto bits = std::make_shared<aeris::BitmapData>(bw, bh, true, 0x00000000);
    const double savedW = iWidth, savedH = iHeight;
    const std::string savedType = iType;
    iWidth = w;
    iHeight = h;
    iType = TYPE_CONSTRAIN;
    // Resizes the mask together with the picture; with the old mask the copy would be clipped to
    // the size on screen.
    refresh();
    // The picture's own pixels, not a frame of its fade-in.
    const double savedAlpha = iImage->alpha();
    iImage->setAlpha(1);
    bits->draw(iDisplayObject);
    iImage->setAlpha(savedAlpha);
    iWidth = savedW;
    iHeight = savedH;
    iType = savedType;
    refresh();
    return bits;
}

// Starts a fade for the current picture if a mode is set. The first fade adds the frame listener,
// and later ones only join the list.
void QKImage::transitionView() {
    if (iTransitionMode == TRANSITION_MODE_NONE || !iImage) return;
    Transition t{sharedAs<QKImage>(), iTransitionMode, now(), now() + TRANSITION_DURATION};
    // Set at once, so that the picture does not flash at full strength before the first frame
    // event.
    if (iTransitionMode == TRANSITION_MODE_ALPHA) iImage->setAlpha(t.oldAlpha);
    cTransitionList.push_back(t);
    if (cTimerActive) return;
    auto root = rootContainer();
    if (!root) return;
    cTimerActive = true;
    cTimerRoot = root;
    cTimerListener = root->addEventListener(aeris::Event::ENTER_FRAME,
                                            [](const std::shared_ptr<aeris::Event>&) { QKImage::transitionEvent(); });
}

void QKImage::transitionEvent() {
    const int time = now();
    // Runs backwards, so that erasing an entry does not shift those still to be visited.
    for (std::size_t i = cTransitionList.size(); i-- > 0;) {
        Transition& t = cTransitionList[i];
        auto holder = t.image.lock();
        auto picture = holder ? holder->iImage : nullptr;
        double f = static_cast<double>(time - t.startTime) / (t.endTime - t.startTime);
        // For a fade from 1000 to 1500, time 1200 gives f = 0.4 and alpha 0.4. At exactly 1500 the
        // alpha is 1, but the entry goes only on a later frame, when f exceeds 1.
        bool finished = f > 1;
        if (t.mode == TRANSITION_MODE_ALPHA) {
            if (picture) {
                f = std::min(f, 1.0);
                picture->setAlpha(t.newAlpha * f + t.oldAlpha * (1 - f));
            } else {
                finished = true;
            }
        }
        if (!finished) continue;
        if (picture) picture->setAlpha(1);
        cTransitionList.erase(cTransitionList.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // With no fades left the listener is removed, and clearing cTimerActive lets the next
    // transitionView add it again.
    if (!cTransitionList.empty()) return;
    cTimerActive = false;
    if (auto root = cTimerRoot.lock()) root->removeEventListener(cTimerListener);
    cTimerRoot.reset();
    cTimerListener = aeris::ListenerId{};
}

}  // namespace ui
