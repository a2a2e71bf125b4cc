/*
 * Puts an image holder's display object into a view and passes drags on it to a target, and draws
 * a button with two faces. The view owns its holder while the holder points back only weakly, so
 * setImage has to keep both sides in step. The three tracking methods all end in reportDrag. The
 * button keeps its artworks in iThemeData from initGraphics to deleteGraphics, and a refresh only
 * switches which one is visible.
 */
#include "ui/QKImageView.h"

#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKImage.h"

namespace ui {

void QKImageView::postCreate() {
    NEBView::postCreate();
    if (iXML.isNull()) return;
    if (iXML.hasAttribute("image"))
        iImage = std::dynamic_pointer_cast<QKImage>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("image")));
    if (iXML.hasAttribute("target")) iTarget = neb::NEBCoreUtils::getObjectForID(iXML.attribute("target"));
}

void QKImageView::deleteGraphics() {
    setImage(nullptr, true);
    NEBView::deleteGraphics();
}

// The old holder is released, taken off and unlinked before the new one goes in; if it has since
// moved to another parent it stays there. Passing the current holder runs the same steps, so with
// releasePrevious true its picture is released first.
void QKImageView::setImage(const std::shared_ptr<QKImage>& image, bool releasePrevious) {
    if (iImage) {
        if (releasePrevious) iImage->releaseImage();
        if (iImage->get_displayObject()->parent().get() == iDrawContainer.get())
            iDrawContainer->removeChild(iImage->get_displayObject());
        iImage->set_imageView(nullptr);
    }
    iImage = image;
    if (!iImage) return;
    iDrawContainer->addChild(iImage->get_displayObject());
    iImage->set_imageView(sharedAs<QKImageView>());
}

void QKImageView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    if (!iImage) return;
    // The frame size is set first so that refresh works with the view's present bounds.
    iImage->set_width(iWidth);
    iImage->set_height(iHeight);
    iImage->refresh();
}

bool QKImageView::canDrag() const { return iTarget && iImage && iImage->get_loaded(); }

void QKImageView::reportDrag(const char* selector, const aeris::Point& point,
                             const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Tested at each report, so a holder that is removed or no longer loaded in mid-drag silences
    // the rest, the end message included.
    if (!canDrag()) return;
    const aeris::Point global = iDisplayObject->localToGlobal(point);
    auto message = std::make_shared<neb::NEBControlMessage>(selector, sharedAs<QKImageView>(), false);
    aeris::Value data = aeris::Value::map();
    data.set("globalPoint", aeris::Value::map({{"x", global.x}, {"y", global.y}}));
    // Without an event the key is still set, to an empty value.
    data.set("eventMsg", msg ? aeris::Value(std::static_pointer_cast<aeris::Object>(msg)) : aeris::Value());
    message->set_data(data);
    iTarget->takeMessage(message);
}

void QKImageView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    reportDrag(SELECTOR_DRAG_START, start, msg);
}

void QKImageView::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&, bool,
                                       const std::shared_ptr<neb::NEBEventMessage>& msg) {
    reportDrag(SELECTOR_DRAG_CURRENT, current, msg);
}

void QKImageView::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                   const std::shared_ptr<neb::NEBEventMessage>& msg) {
    reportDrag(SELECTOR_DRAG_END, end, msg);
}

void QKImageButton::readXML() {
    NEBButtonBase::readXML();
    if (iXML.isNull()) return;
    if (iXML.hasAttribute("imageID")) iImageID = iXML.attribute("imageID");
    if (iXML.hasAttribute("hiliteImageID")) iHiliteImageID = iXML.attribute("hiliteImageID");
}

// Null once deleteGraphics has dropped the map, or when that artwork did not load; callers test
// for it.
std::shared_ptr<aeris::DisplayObject> QKImageButton::face(const char* key) const {
    if (!iThemeData.isMap()) return nullptr;
    auto image = iThemeData.get(key).asObject<neb::NEBImage>();
    return image ? image->get_displayObject() : nullptr;
}

void QKImageButton::initGraphics() {
    iThemeData = aeris::Value::map();
    // A missing artwork leaves that face empty.
    if (auto image = neb::NEBImageResource::loadImage(iImageID)) iThemeData.set("image", aeris::Value(image));
    if (auto image = neb::NEBImageResource::loadImage(iHiliteImageID))
        iThemeData.set("hiliteImage", aeris::Value(image));
    // The order matters: the child added later lies on top, here the highlighted face.
    for (const char* key : {"image", "hiliteImage"})
        if (auto shown = face(key)) iDrawContainer->addChild(shown);
}

void QKImageButton::deleteGraphics() {
    // The faces come off while the map still holds them, since face() finds them there.
    for (const char* key : {"image", "hiliteImage"})
        if (auto shown = face(key); shown && shown->parent().get() == iDrawContainer.get())
            iDrawContainer->removeChild(shown);
    iThemeData = nullptr;
}

void QKImageButton::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    // The normal face hides while pressed even if there is no highlighted artwork to take its
    // place.
    if (auto normal = face("image")) normal->setVisible(!iClickHilited);
    if (auto hilite = face("hiliteImage")) hilite->setVisible(iClickHilited);
}

}  // namespace ui
