/*
 * Draws text, flat fills, images and a sliding cover in the GPU layer. Text and artwork are laid
 * out as ordinary display objects first, then captured into the view's theme sprite by
 * refreshGraphics, so a changed property shows here only after the next refresh. Fill colours take
 * the same route without a capture, while GPU images hang directly in the 3D draw container. The
 * slide-out view instead keeps its own controller and drives that controller's appear, disappear
 * and unload calls around two animations.
 */
#include "ui/QKAViews.h"

#include <cstdlib>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/XML.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBDecorTheme.h"
#include "ui/QKAImage.h"
#include "ui/QKImage.h"
#include "ui/QKLabels.h"
#include "ui/QKNavigationController.h"
#include "neb/animation/NEBAnimation.h"
#include "utils/QKUtils.h"
#include "utils/QKRuntime.h"

namespace ui {

namespace {

// Walks from the theme data's "clip" to the child named by size, then to its "textField". A
// missing step gives null rather than an error, so callers can try both sizes and style whichever
// exist.
std::shared_ptr<aeris::TextField> labelField(const aeris::Value& themeData, const char* size) {
    auto clip = themeData.isMap() ? themeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    auto holder = clip ? std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(size)) : nullptr;
    return holder ? std::dynamic_pointer_cast<aeris::TextField>(holder->getChildByName("textField")) : nullptr;
}

}  // namespace

// ---- QKAText ----

void QKAText::construct(const aeris::XML& xml) {
    // The label is made before the base set-up because the overrides for moving, sizing and
    // drawing use iTextObject without a null check, and base code may reach them.
    if (xml.isNull()) {
        iTextObject = neb::NEBObject::create<QKText>();
    } else {
        // The label reads the same element under its own name; it is no view of the tree
        // (no set-up of its own, no id among the tree's objects): this view draws it.
        aeris::XML element = xml.copy();
        element.setLocalName("qktext");
        iTextObject = neb::NEBObject::createWithXML<QKText>(element);
    }
    QKAView::construct(xml);
}

std::string QKAText::get_text() const { return iTextObject->get_text(); }
// The accessors forward to the label, which holds the only copy of these values. They need a live
// label, so they are valid from construct until deleteView.
void QKAText::set_text(const std::string& text) { iTextObject->set_text(text); }
bool QKAText::get_small() const { return iTextObject->get_small(); }
void QKAText::set_small(bool small) { iTextObject->set_small(small); }
double QKAText::get_textSize() const { return iTextObject->get_textSize(); }
void QKAText::set_textSize(double size) { iTextObject->set_textSize(size); }
std::string QKAText::get_align() const { return iTextObject->get_align(); }
void QKAText::set_align(const std::string& align) { iTextObject->set_align(align); }
double QKAText::getTextHeight() { return iTextObject->getTextHeight(); }
double QKAText::calcMinWidth() { return iTextObject->get_defMinWidth(); }

void QKAText::postCreate() { NEBView::postCreate(); }

void QKAText::moveTo(double x, double y) {
    iTextObject->moveTo(x, y);
    NEBView::moveTo(x, y);
}

// The label is kept at the view's size because its width decides where the words wrap, and so what
// getTextHeight reports.
void QKAText::sizeTo(double width, double height) {
    iTextObject->sizeTo(width, height);
    NEBView::sizeTo(width, height);
}

// Builds the label's graphics through the theme, since the label is not on the display list.
// Without a theme nothing is made, and refreshGraphics then stops early too.
void QKAText::initGraphics() {
    auto theme = neb::NEBDecorTheme::get_instance();
    if (!theme) return;
    // The label may have made its one-line graphics already.
    theme->textDeleteGraphics(iTextObject);
    theme->textInitGraphics(iTextObject);
    wrapLabel();
}

// Sets wrapping on both size variants, so switching "small" later needs no further set-up. Fields
// that the theme data lacks are skipped.
void QKAText::wrapLabel() {
    for (const char* size : {"small", "large"}) {
        if (auto field = labelField(iTextObject->get_themeData(), size)) {
            field->setMultiline(true);
            field->setWordWrap(true);
        }
    }
}

void QKAText::refreshGraphics(const std::string& kind) {
    QKAView::refreshGraphics(kind);
    auto theme = neb::NEBDecorTheme::get_instance();
    if (!theme) return;
    // The label's own set-up, which may run after this view's, makes it one line.
    wrapLabel();
    // The order matters: wrapping is set first, the theme then lays the text out with it, and only
    // then is the finished label captured. A capture taken earlier would show the previous layout.
    theme->textRefreshGraphics(iTextObject, kind);
    setThemeFromDisplayObject(iTextObject->get_displayObject());
}

void QKAText::deleteGraphics() {
    if (auto theme = neb::NEBDecorTheme::get_instance()) theme->textDeleteGraphics(iTextObject);
    QKAView::deleteGraphics();
}

// The label is dropped last, because the base teardown may still call deleteGraphics, which hands
// it to the theme.
void QKAText::deleteView() {
    QKAView::deleteView();
    iTextObject = nullptr;
}

// ---- QKAFillView ----

void QKAFillView::readXML() {
    // Absent colour attributes leave the defaults, opaque black. Base 0 lets strtoul pick the
    // radix from the prefix: "0xFF8000" is read as hexadecimal, "255" as decimal.
    QKAView::readXML();
    if (iXML.hasAttribute("colorvalue"))
        iColorValue = static_cast<std::uint32_t>(std::strtoul(iXML.attribute("colorvalue").c_str(), nullptr, 0));
    if (iXML.hasAttribute("coloralpha")) iColorAlpha = aeris::toNumber(iXML.attribute("coloralpha"));
    iImageId = iXML.attribute("imageId");
}

// Makes an empty sprite that refreshGraphics fills. If the image id is empty or its artwork cannot
// be loaded, iImage stays unset and the view falls back to the colour quad.
void QKAFillView::initGraphics() {
    releaseTheme();
    iTheme = neb::NEBObject::create<neb::NEBSprite3D>();
    iDrawContainer3D->addChild(iTheme);
    if (iImageId.empty()) return;
    auto image = neb::NEBImageResource::loadImage(iImageId);
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return;
    iImage = neb::NEBObject::create<QKImage>();
    iImage->initFromDisplayObject(clip);
}

void QKAFillView::refreshGraphics(const std::string& kind) {
    QKAView::refreshGraphics(kind);
    if (!iTheme) return;
    // An image takes precedence over the colour. It is sized in view units and the zoom is applied
    // by the capture, whereas the quad below is sized in device pixels directly: a 100 by 50 view
    // at zoom 2 gives a 200 by 100 quad.
    if (iImage) {
        iImage->set_width(iWidth);
        iImage->set_height(iHeight);
        iImage->set_type(QKImage::TYPE_SCALE);
        iImage->refresh();
        iTheme->setTexture(neb::NEBTexture::createTextureFromDisplayObjectWithZoom(iImage->get_displayObject(),
                                                                                 utils::QKRuntime::zoomFactor()));
        return;
    }
    const double zoom = utils::QKRuntime::zoomFactor();
    iTheme->setSize(iWidth * zoom, iHeight * zoom);
    // Splits the packed colour into channels from 0 to 1. For 0xFF8000 red is 255/255 = 1, green
    // 128/255, about 0.5, and blue 0.
    iTheme->setColor(neb::NEBColor(((iColorValue >> 16) & 0xFF) / 255.0, ((iColorValue >> 8) & 0xFF) / 255.0,
                                   (iColorValue & 0xFF) / 255.0, iColorAlpha));
}

void QKAFillView::deleteGraphics() {
    if (iTheme) {
        iDrawContainer3D->removeChild(iTheme);
        releaseTheme();
    }
    if (iImage) iImage->releaseImage();
    QKAView::deleteGraphics();
}

// ---- QKAImageView ----

void QKAImageView::set_image(const std::shared_ptr<QKAImage>& image) {
    if (iImage) iImage->releaseImage();
    iImage = image;
    if (!iImage) return;
    iImage->setSize(iWidth, iHeight);
    iImage->set_type(QKAImage::TYPE_CONSTRAIN);
    if (!iImage->get_loaded()) iImage->load();
    iDrawContainer3D->addChild(iImage);
}

void QKAImageView::initGraphics() {
    // Attaches an image that was set before the graphics existed.
    if (iImage) iDrawContainer3D->addChild(iImage);
}

bool QKAImageView::onContextLost(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (iImage) iImage->redraw();
    return QKAView::onContextLost(message);
}

void QKAImageView::zoomChanged() {
    QKAView::zoomChanged();
    if (iImage) iImage->followZoom();
}

void QKAImageView::deleteGraphics() {
    if (iImage) iImage->releaseImage();
    QKAView::deleteGraphics();
}

// ---- QKASlideOutView ----

namespace {

// Animates a view's x through its setter, which moves its node too.
class ViewX : public neb::NEBAnimatable {
public:
    // Holds the view weakly, so a running animation does not keep it alive; once the view is gone,
    // further steps do nothing.
    explicit ViewX(std::weak_ptr<QKAView> view) : view_(std::move(view)) {}
    void setAnimatedProperty(const std::string& name, double value) override {
        if (auto v = view_.lock(); v && name == "x") v->set_x(value);
    }

private:
    std::weak_ptr<QKAView> view_;
};

}  // namespace

void QKASlideOutView::postCreate() {
    NEBView::postCreate();
    // The id is looked up here, after creation, rather than while the XML is read. An unknown id
    // or a view that is not a QKAView leaves iSlideView null, and both slide methods then return
    // at once.
    iSlideView = std::dynamic_pointer_cast<QKAView>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("slideView")));
}

// Moves the slide view's x between two values and calls done at the end. The frame rate is raised
// to 60 for the run, so each done closure must reset it.
void QKASlideOutView::slide(double from, double to, std::function<void()> done) {
    auto animation = neb::NEBBasicAnimation::animationWithPropertyAndValues("x", from, to);
    animation->set_completeClosure([done = std::move(done)](const std::shared_ptr<neb::NEBAnimation>&) { done(); });
    utils::QKUtils::setFrameRate(60);
    animation->set_subject(std::make_shared<ViewX>(iSlideView));
    neb::NEBCoreAnimationManager::instance()->addAnimation(animation);
}

void QKASlideOutView::beginSlideOutWithViewController(const std::shared_ptr<QKViewController>& controller) {
    if (!iSlideView || !controller) return;
    iViewController = controller;
    controller->load();
    controller->viewWillAppear();
    auto view = controller->get_view();
    if (!view) return;
    // The view has to be added first, because the erase below relies on finding it in iSubviews.
    // Its bottom place is then set in the subview list, the 2D container and, for a GPU view, the
    // 3D container, so all three keep the same order.
    addSubview(view);
    // To the bottom: under the view that slides away.
    iSubviews.erase(std::find(iSubviews.begin(), iSubviews.end(), view));
    iSubviews.insert(iSubviews.begin(), view);
    iViewContainer->setChildIndex(view->get_displayObject(), 0);
    if (auto gpu = std::dynamic_pointer_cast<QKAView>(view)) iViewContainer3D->addChildAt(gpu->get_displayObject3D(), 0);
    view->moveTo(0, 0);
    // The uncovered view keeps its own width, which is also the slide distance, and takes the
    // height of the cover. With a width of 260 the cover moves from x 0 to 260, and endSlideOut
    // brings it back from 260 to 0.
    view->sizeTo(view->get_width(), iSlideView->get_height());
    std::weak_ptr<QKViewController> weak = controller;
    slide(0, view->get_width(), [weak] {
        if (auto c = weak.lock()) c->viewDidAppear();
        utils::QKUtils::resetFrameRate();
    });
}

void QKASlideOutView::endSlideOut() {
    if (!iViewController || !iSlideView) return;
    auto controller = iViewController;
    controller->viewWillDisappear();
    const double width = controller->get_view() ? controller->get_view()->get_width() : 0;
    std::weak_ptr<QKASlideOutView> weakSelf = sharedAs<QKASlideOutView>();
    // The closure owns the controller, so its view can still be removed and the controller
    // unloaded if this view is gone by then. iViewController is cleared only if it is still the
    // same one, because another slide-out may have begun meanwhile. Until then get_isSlidedOut
    // stays true.
    slide(width, 0, [weakSelf, controller] {
        if (auto view = controller->get_view()) view->removeFromSuperview();
        controller->viewDidDisappear();
        controller->unload();
        if (auto self = weakSelf.lock(); self && self->iViewController == controller) self->iViewController = nullptr;
        utils::QKUtils::resetFrameRate();
    });
}

}  // namespace ui
