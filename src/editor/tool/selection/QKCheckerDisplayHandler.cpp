/*
 * Draws the selection's outline as a drifting checker pattern over the canvas. update turns the
 * selection into a hard mask, draws it at the view's zoom and scroll into iEdgeMap, and filters
 * that down to its border. copyChecker then copies the pattern through the edge map into the
 * visible bitmap, and animationLoop repeats only this cheap step with a growing offset. iRect, the
 * outline's bounds in view pixels, links the two: while it is empty there is nothing to copy or
 * animate. setup must come before the drawing calls, and release undoes its listeners, bitmaps and
 * registration with the model.
 */
#include "editor/tool/selection/QKCheckerDisplayHandler.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/ConvolutionFilter.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/NativeApplication.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/tool/QKTool.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/view/NEBWorkspace.h"

namespace editor::tool::selection {

AERIS_ARTWORK_USES("selectionChecker");

namespace {

// activateEvent sends this selector to the handler itself, and stateMessage waits for it.
constexpr const char* kUpdateAfterActivate = "updateAfterActivate";
constexpr std::uint32_t kAnyBits = 0xFFFFFFFF;
// Milliseconds per pixel of drift, and of a whole fade.
constexpr double kDriftMs = 50;
constexpr double kFadeMs = 500;
constexpr double kActivateDelayMs = 1000;

int nowMs() { return aeris::MainLoop::instance()->getTimer(); }

// A colour search that matches no pixel gives a rectangle without area; turning that into nullopt
// lets callers test for "nothing found" directly.
std::optional<aeris::Rectangle> nonEmpty(const aeris::Rectangle& r) {
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    return r;
}

}  // namespace

QKCheckerDisplayHandler::QKCheckerDisplayHandler() = default;

// Switching off returns before listenForActivation asks for a shared pointer to this object, which
// can no longer be had during destruction.
QKCheckerDisplayHandler::~QKCheckerDisplayHandler() { listenForActivation(false); }

// Installs the same maker in two places, for the tools and for the model. Both are cleared
// together, after which neither can make an overlay.
void QKCheckerDisplayHandler::registerFactory(bool on) {
    if (!on) {
        editor::tool::QKTool::setCheckerHandlerFactory(nullptr);
        editor::app::QKModel::setSelectionDisplayFactory(nullptr);
        return;
    }
    editor::tool::QKTool::setCheckerHandlerFactory([] { return neb::NEBObject::create<QKCheckerDisplayHandler>(); });
    editor::app::QKModel::setSelectionDisplayFactory([] { return neb::NEBObject::create<QKCheckerDisplayHandler>(); });
}

std::shared_ptr<editor::app::QKEditorViewState> QKCheckerDisplayHandler::get_editorView() const {
    auto model = iModel.lock();
    return model ? model->editorView() : nullptr;
}

bool QKCheckerDisplayHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) { return false; }

void QKCheckerDisplayHandler::setup() {
    // The bitmap object has to exist before createBitmaps, which returns at once without it.
    iBitmap = std::make_shared<aeris::Bitmap>();
    iRect.reset();
    iOffset = 0;
    createBitmaps();
    // Lookup tables for the mask in update: colour channels add nothing, and alpha below 128
    // becomes 0 while 128 and above becomes opaque white. A pixel of alpha 100 thus vanishes, and
    // one of alpha 200 becomes 0xFFFFFFFF.
    iZeroArray.assign(256, 0);
    iAlphaArray.assign(256, 0);
    std::fill(iAlphaArray.begin() + 128, iAlphaArray.end(), 0xFFFFFFFFu);
    // A Laplacian over all four channels: of a filled region only its border stays.
    iEdgeFilter = std::make_shared<aeris::ConvolutionFilter>(3, 3, std::vector<double>{0, -1, 0, -1, 4, -1, 0, -1, 0},
                                                             1, 0, false, true, 0, 0);
    if (auto view = get_editorView(); view && view->selectionSprite) view->selectionSprite->addChild(iBitmap);
    iBitmap->setVisible(shouldBeVisible());
    startAnimationLoop();
    listenForActivation(true);
    // The document redraws the overlay on its own changes (pan, zoom, size, warnings).
    if (auto model = iModel.lock(); model && !model->selectionDisplay())
        model->setSelectionDisplay(sharedAs<QKCheckerDisplayHandler>());
}

// The frame listener is removed while iBitmap still exists, since stopAnimationLoop needs it.
// After this, update and copyChecker return early because their bitmaps are gone.
void QKCheckerDisplayHandler::release() {
    listenForActivation(false);
    stopAnimationLoop();
    if (iBitmap) {
        if (auto parent = iBitmap->parent()) parent->removeChild(iBitmap);
        if (auto data = iBitmap->bitmapData()) data->dispose();
        iBitmap->setBitmapData(nullptr);
    }
    if (iEdgeMap) iEdgeMap->dispose();
    if (iChecker) iChecker->dispose();
    iEdgeMap.reset();
    iChecker.reset();
    // Kept in a local because iModel is cleared before the model is asked about its display.
    auto model = iModel.lock();
    iTool.reset();
    iModel.reset();
    // Another handler may be the registered one, so the model is cleared only if it points at this
    // object. The cast makes both sides the same base pointer. It comes last because the model may
    // drop its reference to this handler here.
    if (model && model->selectionDisplay().get() == static_cast<editor::app::QKModelSelectionDisplay*>(this))
        model->setSelectionDisplay(nullptr);
}

void QKCheckerDisplayHandler::show() {
    iVisible = true;
    if (iBitmap) iBitmap->setVisible(shouldBeVisible());
}

void QKCheckerDisplayHandler::hide() {
    iVisible = false;
    if (iBitmap) iBitmap->setVisible(false);
}

void QKCheckerDisplayHandler::sizeChanged() { createBitmaps(); }

std::shared_ptr<aeris::BitmapData> QKCheckerDisplayHandler::getBitmapData() const {
    return iBitmap ? iBitmap->bitmapData() : nullptr;
}

// Makes the overlay and edge map in the view's size, cut to whole pixels, or empties them when the
// size is unchanged. Either way iRect is cleared, so an update has to follow before an outline
// shows again.
void QKCheckerDisplayHandler::createBitmaps() {
    if (!iBitmap) return;
    auto view = get_editorView();
    const int width = view ? static_cast<int>(view->width) : 0;
    const int height = view ? static_cast<int>(view->height) : 0;
    // A turn of the window tells the size more than once: bitmaps of that size are kept,
    // emptied of the old outline, instead of window-sized ones made again each time.
    if (auto data = iBitmap->bitmapData(); data && iEdgeMap && data->width() == width && data->height() == height) {
        // iChecker is left alone here, because its size depends only on the view size, which has
        // not changed.
        data->fillRect(data->rect(), 0);
        iEdgeMap->fillRect(iEdgeMap->rect(), 0);
        iRect.reset();
        iBitmap->setScaleX(1);
        iBitmap->setScaleY(1);
        return;
    }
    if (auto data = iBitmap->bitmapData()) data->dispose();
    if (iEdgeMap) iEdgeMap->dispose();
    if (iChecker) iChecker->dispose();
    iBitmap->setBitmapData(nullptr);
    iEdgeMap.reset();
    iChecker.reset();
    // The old outline lay in the bitmaps just dropped.
    iRect.reset();
    // A view without size yet has nothing to show; the next size change makes them.
    if (width < 1 || height < 1) return;
    iBitmap->setBitmapData(std::make_shared<aeris::BitmapData>(width, height, true, 0));
    iEdgeMap = std::make_shared<aeris::BitmapData>(width, height, true, 0);
    iBitmap->setScaleX(1);
    iBitmap->setScaleY(1);
}

// Tiles the pattern over an area larger than the view by CHECKER_MARGIN each way, so that a source
// rectangle shifted by the drift still lies inside it. The artwork is looked for as an image
// resource, then in the artwork library; with neither, the tile is plain white.
std::shared_ptr<aeris::BitmapData> QKCheckerDisplayHandler::createCheckerBitmapData(int width, int height) {
    std::shared_ptr<aeris::MovieClip> clip;
    if (auto image = neb::NEBImageResource::loadImage(CHECKER_ARTWORK)) clip = image->getMovieClip();
    if (!clip) clip = aeris::ArtworkLibrary::instance()->createClip(CHECKER_ARTWORK);
    // A tile is at least one pixel each way, since a size of 0 would keep the tiling loops below
    // from advancing.
    const int tileWidth = clip ? std::max(1, static_cast<int>(std::ceil(clip->width()))) : CHECKER_MARGIN;
    const int tileHeight = clip ? std::max(1, static_cast<int>(std::ceil(clip->height()))) : CHECKER_MARGIN;
    auto tile = std::make_shared<aeris::BitmapData>(tileWidth, tileHeight, true, 0xFFFFFFFF);
    if (clip) tile->draw(clip);
    auto checker = std::make_shared<aeris::BitmapData>(width + CHECKER_MARGIN, height + CHECKER_MARGIN, true,
                                                       0xFFFFFFFF);
    const aeris::Rectangle tileRect(0, 0, tileWidth, tileHeight);
    for (int y = 0; y < checker->height(); y += tileHeight)
        for (int x = 0; x < checker->width(); x += tileWidth) checker->copyPixels(tile, tileRect, aeris::Point(x, y));
    tile->dispose();
    return checker;
}

// Rebuilds the outline from the selection's current pixels. It clears iError on entry, so
// checkError reports on the latest run only.
void QKCheckerDisplayHandler::update() {
    iError = false;
    auto model = iModel.lock();
    auto selection = model ? model->selection() : nullptr;
    auto overlay = getBitmapData();
    if (!selection || !overlay || !iEdgeMap) return;
    if (selection->empty()) {
        // Before any outline has been worked on, the overlay is hidden at once. Later, iFadeOut is
        // set and the alpha is left for animationLoop to lower. iRect and the old pixels are kept
        // on purpose: canAnimate needs iRect, and without it the fade would not run.
        if (!iFadeOut) iBitmap->setAlpha(0);
        iFadeOut = true;
        return;
    }
    iBitmap->setAlpha(1);
    // Clearing just the old bounds is enough, since nothing was drawn outside them, and it is
    // cheaper than wiping bitmaps of the view's size.
    if (iRect) {
        overlay->fillRect(*iRect, 0);
        iEdgeMap->fillRect(*iRect, 0);
        iRect.reset();
    }
    auto source = selection->bitmapData();
    if (!source) {
        iFadeOut = true;
        return;
    }
    // Works on a copy, because the palette step overwrites its bitmap in place and would otherwise
    // alter the selection.
    auto mask = source->clone();
    mask->paletteMap(mask, mask->rect(), aeris::Point(0, 0), iZeroArray, iZeroArray, iZeroArray, iAlphaArray);
    // The selection is not empty, yet no pixel reaches alpha 128, so there is no outline to show.
    // The flag lets checkError explain this to the user.
    if (!nonEmpty(mask->getColorBoundsRect(kAnyBits, 0, false))) {
        iError = true;
        mask->dispose();
        iFadeOut = true;
        return;
    }
    auto view = model->editorView();
    // In big preview mode the preview scale is divided out: a zoom of 2 with a preview scale of 4
    // draws the mask at 0.5.
    const double scale = view->zoomFactor / (model->bigPreviewMode() ? model->bigPreviewScale() : 1.0);
    // The layers show at the whole-pixel part of the scroll offset; the outline follows them.
    iEdgeMap->draw(mask, aeris::Matrix(scale, 0, 0, scale, std::floor(view->scrollOffset.x),
                                       std::floor(view->scrollOffset.y)));
    mask->dispose();
    iFadeOut = true;
    // A selection wholly outside the view draws nothing and is no error.
    iRect = nonEmpty(iEdgeMap->getColorBoundsRect(kAnyBits, 0, false));
    if (!iRect) return;
    // One pixel more on each side, so that the filter sees the transparency around a region
    // that fills its bounds; at the view's edges it repeats the edge pixels instead.
    const aeris::Rectangle around =
        aeris::Rectangle(iRect->x - 1, iRect->y - 1, iRect->width + 2, iRect->height + 2).intersection(iEdgeMap->rect());
    // Each channel becomes four times the pixel minus its four neighbours. Inside the region that
    // is 4*255 - 4*255 = 0; with one transparent neighbour it is 4*255 - 3*255 = 255; a
    // transparent pixel beside the region goes negative and is cut to 0. The line therefore lies
    // within the region, and iRect still covers it.
    iEdgeMap->applyFilter(iEdgeMap, around, aeris::Point(around.x, around.y), *iEdgeFilter);
    // Made with the first outline: every tool and every open of the editor sets a handler
    // up, and most never meet a selection.
    if (!iChecker) iChecker = createCheckerBitmapData(overlay->width(), overlay->height());
    // Starts from the drift reached so far, so that a redraw does not throw the pattern back to
    // its beginning.
    copyChecker(std::trunc(iOffset));
}

// The edge map serves as the stencil, so pattern pixels show only on the border. With alpha
// merging off, the copy replaces what was there, and the previous frame need not be cleared first.
void QKCheckerDisplayHandler::copyChecker(double offset) {
    auto overlay = getBitmapData();
    if (!overlay || !iRect || !iChecker) return;
    const aeris::Rectangle source(iRect->x + offset, iRect->y + offset, iRect->width, iRect->height);
    overlay->copyPixels(iChecker, source, aeris::Point(iRect->x, iRect->y), iEdgeMap,
                        aeris::Point(iRect->x, iRect->y), false);
}

// Kept apart from update, which can run often, so the warning comes only when a caller asks for
// it. The event is tracked even if the model has no coach mark callback.
void QKCheckerDisplayHandler::checkError() {
    if (!iError) return;
    auto model = iModel.lock();
    if (model && model->onShowCoachMark) model->onShowCoachMark("coachMarksInvisibleSelectionError");
    editor::app::QKModelServices::instance()->trackAppSpecific("Warning: invisible selection");
}

bool QKCheckerDisplayHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() != kUpdateAfterActivate) return false;
    // The outline is rebuilt before the loop starts and the bitmap is shown, so the stale picture
    // from before the pause does not appear.
    update();
    startAnimationLoop();
    if (iBitmap) iBitmap->setVisible(shouldBeVisible());
    return true;
}

void QKCheckerDisplayHandler::startAnimationLoop() {
    // Stopping first keeps a second start from adding another frame listener, which would run the
    // animation twice per frame.
    stopAnimationLoop();
    // Without a fresh time, the first frame would count the whole pause as elapsed and make the
    // pattern jump.
    iTime = nowMs();
    if (!iBitmap) return;
    iBitmap->addEventListener(aeris::Event::ENTER_FRAME, sharedAs<QKCheckerDisplayHandler>(),
                              &QKCheckerDisplayHandler::enterFrameEvent);
    iAnimating = true;
}

void QKCheckerDisplayHandler::stopAnimationLoop() {
    if (!iBitmap || !iAnimating) return;
    iBitmap->removeEventListener(aeris::Event::ENTER_FRAME, sharedAs<QKCheckerDisplayHandler>(),
                                 &QKCheckerDisplayHandler::enterFrameEvent);
    iAnimating = false;
}

void QKCheckerDisplayHandler::enterFrameEvent(const std::shared_ptr<aeris::Event>&) { animationLoop(); }

void QKCheckerDisplayHandler::timerEvent(const std::shared_ptr<aeris::Event>&) { animationLoop(); }

// The gate for a frame's work. It holds the animation while the application is busy, its workspace
// is inactive or a canvas interaction runs, which leaves that time to the drawing.
bool QKCheckerDisplayHandler::canAnimate() const {
    if (!iVisible || !iRect) return false;
    auto model = iModel.lock();
    auto selection = model ? model->selection() : nullptr;
    if (!selection || !selection->bitmapData()) return false;
    // An emptied selection still counts while the overlay has some alpha left, so that the fade
    // can reach its end.
    if (selection->empty() && !(iBitmap && iBitmap->alpha() > 0)) return false;
    if (neb::NEBApplication::get_isBusy()) return false;
    if (auto app = neb::NEBApplication::get_instance()) {
        auto workspace = std::dynamic_pointer_cast<neb::NEBWorkspace>(app->get_workspace());
        if (workspace && !workspace->get_isActive()) return false;
    }
    return !editor::app::QKModelServices::instance()->canvasInteractionRunning();
}

void QKCheckerDisplayHandler::animationLoop() {
    const int now = nowMs();
    if (canAnimate()) {
        // canAnimate has just found both the model and its selection, hence no null checks here.
        auto selection = iModel.lock()->selection();
        if (selection->empty()) {
            // Elapsed time over -500 lowers the alpha in step with the clock, not the frame rate:
            // a 50 ms frame takes off 0.1. The lower bound stops a long frame from going below 0.
            if (iBitmap->alpha() > 0) iBitmap->setAlpha(std::max(0.0, iBitmap->alpha() + (now - iTime) / -kFadeMs));
        } else {
            // A frame of 100 ms moves the pattern by 2 pixels. Wrapping at CHECKER_MARGIN keeps
            // the source inside the enlarged checker, and the wrap is invisible when the margin is
            // a whole multiple of the tile size.
            iOffset += (now - iTime) / kDriftMs;
            while (iOffset >= CHECKER_MARGIN) iOffset -= CHECKER_MARGIN;
            copyChecker(iOffset);
        }
    }
    // Refreshed on every frame, so that a paused animation resumes without a jump.
    iTime = now;
}

// Deactivation stops and hides the overlay at once, while activation only queues a message; the
// redraw and restart follow a second later in stateMessage.
void QKCheckerDisplayHandler::activateEvent(const std::shared_ptr<aeris::Event>& event) {
    if (event->type() == aeris::Event::ACTIVATE) {
        std::make_shared<neb::NEBStateMessage>(kUpdateAfterActivate, sharedAs<neb::NEBObject>(), "None")
            ->sendLater(kActivateDelayMs);
        iAppActive = true;
    } else if (event->type() == aeris::Event::DEACTIVATE) {
        iAppActive = false;
        stopAnimationLoop();
        if (iBitmap) iBitmap->setVisible(false);
    }
}

// Old listeners are removed before new ones are added, so repeated calls do not stack them up, and
// a call with false simply ends after the removal.
void QKCheckerDisplayHandler::listenForActivation(bool on) {
    auto app = aeris::NativeApplication::nativeApplication();
    if (iActivateListener) app->removeEventListener(iActivateListener);
    if (iDeactivateListener) app->removeEventListener(iDeactivateListener);
    iActivateListener = iDeactivateListener = {};
    if (!on) return;
    // The application's listeners hold only a weak pointer, so they do not keep the handler alive,
    // and an event that arrives after its end is ignored.
    std::weak_ptr<QKCheckerDisplayHandler> weak = sharedAs<QKCheckerDisplayHandler>();
    auto forward = [weak](const std::shared_ptr<aeris::Event>& event) {
        if (auto self = weak.lock()) self->activateEvent(event);
    };
    iActivateListener = app->addEventListener(aeris::Event::ACTIVATE, forward);
    iDeactivateListener = app->addEventListener(aeris::Event::DEACTIVATE, forward);
}

}  // namespace editor::tool::selection
