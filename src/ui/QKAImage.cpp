#include "ui/QKAImage.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"
#include "neb/gpustage/NEBTexture.h"
#include "neb/resource/DisplayLoader.h"
#include "utils/QKRuntime.h"

namespace ui {

QKAImage::QKAImage() : iClient(neb::NEBObject::create<neb::NEBAerisHTTPClient>()) {}

void QKAImage::construct(const aeris::XML& xml) {
    NEBSprite3D::construct(xml);
    iClient->set_delegate(std::weak_ptr<neb::NEBHTTPDelegate>(sharedAs<QKAImage>()));
}

void QKAImage::report(const std::string& state, const std::vector<std::pair<std::string, aeris::Value>>& entries,
                      bool setSender) {
    auto message = iMessage;
    if (!message) return;
    message->set_state(state);
    aeris::Value data = message->get_data();
    if (!data.isMap()) data = aeris::Value::map();
    // The message's own sender, held weakly: the image keeps the message.
    if (setSender) message->set_sender(sharedAs<neb::NEBObject>());
    for (const auto& [key, value] : entries) data.set(key, value);
    message->set_data(data);
    message->send();
}

void QKAImage::initFromURL(const std::string& url, const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (url.empty()) return;
    initFromMethod(neb::NEBHTTPClient::createMethod("GET", url), message);
}

void QKAImage::initFromMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                              const std::shared_ptr<neb::NEBStateMessage>& message) {
    releaseImage();
    iHandedIn.reset();
    iMessage = message;
    iMethod = method;
}

void QKAImage::initFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& picture) {
    releaseImage();
    iMethod = nullptr;
    iMessage = nullptr;
    iLoaded = true;
    iHandedIn.reset();
    if (picture) iHandedIn = HandedIn{picture, picture->x(), picture->y(), picture->scaleX(), picture->scaleY()};
    setBitmap(picture);
}

void QKAImage::redraw() {
    if (!iLoaded) return;
    if (!iHandedIn) {
        load();
        return;
    }
    releaseImage();
    const HandedIn& h = *iHandedIn;
    if (auto parent = h.picture->parent()) parent->removeChild(h.picture);
    h.picture->setX(h.x);
    h.picture->setY(h.y);
    h.picture->setScaleX(h.scaleX);
    h.picture->setScaleY(h.scaleY);
    setBitmap(h.picture);
}

void QKAImage::placeAt(double x, double y) {
    const double zoom = utils::QKRuntime::zoomFactor();
    set_x(std::floor(x * zoom));
    set_y(std::floor(y * zoom));
    iPlace = Place{x, y, get_x(), get_y()};
}

void QKAImage::followZoom() {
    if (iPlace) {
        // Moved by its owner since: the place is the owner's now.
        if (get_x() != iPlace->shownX || get_y() != iPlace->shownY)
            iPlace.reset();
        else
            placeAt(iPlace->x, iPlace->y);
    }
    // A loaded picture's pixels went right after its report: it is loaded again.
    if (iZoom != utils::QKRuntime::zoomFactor()) redraw();
}

void QKAImage::load() {
    if (!iMethod) return;
    iMethod->set_dataFormat("binary");
    iMethod->set_clientType(neb::NEBHTTPMethod::CLIENTTYPE_LOADER);
    iClient->executeMethod(iMethod);
}

void QKAImage::releaseImage() {
    iClient->cancel();
    if (iImage) iImage->release();
}

void QKAImage::onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>&,
                                    const std::shared_ptr<aeris::ProgressEvent>& event) {
    report(STATE_PROGRESS,
           {{"bytesLoaded", aeris::Value(event->bytesLoaded())}, {"bytesTotal", aeris::Value(event->bytesTotal())}},
           true);
}

void QKAImage::onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                 const std::shared_ptr<aeris::ErrorEvent>& event) {
    // A server's error status is a reply, reported as one without an error text (as the
    // display list's image holder reports it).
    if (method->get_httpStatus() >= 400) {
        report(STATE_ERROR, {{"error", aeris::Value("")}, {"httpStatus", aeris::Value(method->get_httpStatus())}},
               true);
        return;
    }
    report(STATE_ERROR,
           {{"error", aeris::Value(event->text())},
            {"errorEvent", aeris::Value(std::static_pointer_cast<aeris::Object>(event))},
            {"httpStatus", aeris::Value(method->get_httpStatus())}},
           false);
}

void QKAImage::onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string&,
                                    const aeris::Value& data, std::uint32_t) {
    const int status = method->get_httpStatus();
    // A local file has no HTTP status; the image holders of the display list read it alike.
    if ((status < 200 || status > 299) && method->get_isRemoteCall()) {
        report(STATE_ERROR, {{"error", aeris::Value("")}, {"httpStatus", aeris::Value(status)}}, true);
        return;
    }
    iLoaded = true;
    auto loader = data.asObject<neb::DisplayLoader>();
    if (!loader) loader = method->get_loader();
    auto bitmap = loader ? std::dynamic_pointer_cast<aeris::Bitmap>(loader->content()) : nullptr;
    if (!bitmap || !bitmap->bitmapData()) {
        report(STATE_ERROR, {{"error", aeris::Value(NOT_A_PICTURE_TEXT)}, {"httpStatus", aeris::Value(status)}},
               true);
        return;
    }
    if (loader) loader->removeChild(bitmap);
    setBitmap(bitmap);
    auto pixels = bitmap->bitmapData();
    report(STATE_LOADED, {{"bitmapData", aeris::Value(std::static_pointer_cast<aeris::Object>(pixels))}}, true);
    pixels->dispose();
}

std::shared_ptr<aeris::Sprite> QKAImage::createContainer(double width, double height) {
    auto container = std::make_shared<aeris::Sprite>();
    if (iType != TYPE_FILL && iType != TYPE_FILL_CONSTRAINED) return container;
    std::shared_ptr<aeris::DisplayObject> mask = iMask;
    if (!mask) {
        auto shape = std::make_shared<aeris::Sprite>();
        auto& g = shape->graphics();
        g.clear();
        g.lineStyle(NAN, 0, 1, false, "normal", "", "", 3);
        g.beginFill(0xFFFFFF, 1);
        g.drawRect(0, 0, width, height);
        g.endFill();
        mask = shape;
    }
    container->addChild(mask);
    container->setMask(mask);
    return container;
}

void QKAImage::setBitmap(const std::shared_ptr<aeris::DisplayObject>& picture) {
    if (!picture) return;
    if (auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(picture)) bitmap->setSmoothing(true);
    const double W = baseWidth(), H = baseHeight();
    iOrigWidth = picture->width();
    iOrigHeight = picture->height();
    const double sx = W / iOrigWidth, sy = H / iOrigHeight;
    auto scaleBy = [&](double s) {
        picture->setScaleX(picture->scaleX() * s);
        picture->setScaleY(picture->scaleY() * s);
    };
    auto centre = [&] {
        picture->setX(std::floor((W - picture->width()) * 0.5 + 0.5));
        picture->setY(std::floor((H - picture->height()) * 0.5 + 0.5));
    };
    if (iType == TYPE_FILL_CONSTRAINED) {
        scaleBy(std::min(1.0, std::max(sx, sy)));
        centre();
    } else if (iType == TYPE_FILL) {
        scaleBy(std::max(sx, sy));
        centre();
    } else if (iType == TYPE_SCALE) {
        picture->setX(0);
        picture->setY(0);
        picture->setWidth(W);
        picture->setHeight(H);
    } else if (iType == TYPE_ORIGINAL) {
        picture->setX(0);
        picture->setY(0);
        picture->setWidth(iOrigWidth);
        picture->setHeight(iOrigHeight);
    } else {
        scaleBy(std::min(sx, sy));
    }
    auto container = iType == TYPE_ORIGINAL ? createContainer(iOrigWidth, iOrigHeight) : createContainer(W, H);
    container->addChild(picture);
    const double zoom = utils::QKRuntime::zoomFactor();
    iZoom = zoom;
    std::shared_ptr<neb::NEBTexture> texture;
    if (container->mask()) {
        // The masked area itself, wherever the picture's bounds begin.
        auto pixels = std::make_shared<aeris::BitmapData>(int(std::floor(W * zoom + 0.5)),
                                                          int(std::floor(H * zoom + 0.5)), true, 0);
        pixels->draw(container, aeris::Matrix(zoom, 0, 0, zoom, 0, 0), std::nullopt, "", std::nullopt, true);
        texture = neb::NEBTexture::createTextureFromBitmapData(pixels, true);
    } else {
        texture = neb::NEBTexture::createTextureFromDisplayObjectWithZoom(container, zoom, true);
    }
    // A picture loaded again replaces the one shown until it came.
    if (iImage) iImage->release();
    iImage = neb::NEBObject::create<neb::NEBTransitionSprite3D>();
    iImage->setTexture(texture);
    iImage->set_transitionMode(iTransitionMode);
    iImage->set_duration(static_cast<int>(iTransitionDuration));
    iImage->startTransition();
    addChild(iImage);
}

std::shared_ptr<QKAImage> QKAImage::addFromUrl(const neb::NEBDisplayObject3DPtr& parent, const std::string& url,
                                               double x, double y, double width, double height,
                                               const std::string& type, const std::string& transitionMode) {
    return addFromMethod(parent, std::make_shared<neb::NEBHTTPGet>(url), x, y, width, height, type, transitionMode);
}

std::shared_ptr<QKAImage> QKAImage::addFromMethod(const neb::NEBDisplayObject3DPtr& parent,
                                                  const std::shared_ptr<neb::NEBHTTPMethod>& method, double x,
                                                  double y, double width, double height, const std::string& type,
                                                  const std::string& transitionMode) {
    if (!parent) neb::throwNullReference("parent");
    auto image = neb::NEBObject::create<QKAImage>();
    image->initFromMethod(method, nullptr);
    image->placeAt(x, y);
    image->setSize(width, height);
    image->set_type(type);
    image->set_transitionMode(transitionMode);
    image->load();
    parent->addChild(image);
    return image;
}

}  // namespace ui
