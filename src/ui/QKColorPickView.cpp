/*
 * Implements the touch and drawing side of a colour picker view whose iType decides whether it
 * acts as a preview, an eyedropper, a black or white button, a colour wheel or a swatch grid. On
 * the three picking types a touch refreshes the module's snapshot bitmap, opens a magnifying
 * loupe, reads the pixel under the finger into iTrackColor and tells the module by selector, until
 * the end of the touch sends the final selector and removes the loupe. The preview and the black
 * and white buttons answer at touch down and never enter tracking. Graphics follow a create,
 * refresh and delete cycle: the clip borrowed from the theme is kept in the theme data between
 * creation and deletion so that it can be handed back under its own name.
 */
#include "ui/QKColorPickView.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKColorModule.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKDebugOutput.h"
#include "utils/QKUtils.h"

namespace ui {

AERIS_ARTWORK_USES("colorPickerSpyGlass", "layer");
AERIS_ARTWORK_USES("colorPickerCompactPreviousCurrent", "layer", "oldnew", "addOverlay");
AERIS_ARTWORK_USES("colorPickerCompactEyeDropper");
AERIS_ARTWORK_USES("colorPickerCompactDecorator");
AERIS_ARTWORK_USES("colorStripIcon");

namespace {

// These names repeat the ones declared in the artwork lists above, so a renamed clip has to change
// in both places. The child names in those lists are the ones looked up below with getChildByName.
constexpr const char* kSpyGlass = "colorPickerSpyGlass";
constexpr const char* kPreviewClip = "colorPickerCompactPreviousCurrent";
constexpr const char* kEyeDropperClip = "colorPickerCompactEyeDropper";
constexpr const char* kDecoratorClip = "colorPickerCompactDecorator";
constexpr const char* kStripClip = "colorStripIcon";

// The left and top edges are inside, the right and bottom edges outside, so two rectangles that
// share an edge never both claim a point. With x 10 and width 5, 10 is in and 15 is out.
bool inRect(const aeris::Rectangle& r, const aeris::Point& p) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// Turns a 0 to 1 fraction into a 0 to 255 channel, rounding to nearest. Web-safe mode rounds to
// one of six steps of 51 instead: 0.5 gives floor(3.0) * 51 = 153, against 128 in the plain mode.
std::int32_t channel(double c, bool webSafe) {
    return webSafe ? static_cast<std::int32_t>(std::floor(c * 5 + 0.5)) * 51
                   : static_cast<std::int32_t>(std::floor(c * 255 + 0.5));
}

}  // namespace

void QKColorPickView::defineClass() {
    neb::NEBClasses::registerClass("qkcolorpickview",
                                   neb::NEBClass::define<QKColorPickView, neb::NEBView>("ui::QKColorPickView"));
}

// Fills the grid row by row, index = column + GRID_COLUMNS * row. Column 0 is a grey ramp, column
// 1 the six primaries and the rest a 216-colour cube. The loops need at least 38 columns and six
// rows to stay inside the array, and no more than six rows to stay inside primaries.
void QKColorPickView::setupColorArray() {
    iColorArray.assign(GRID_COLUMNS * GRID_ROWS, 0);
    for (int r = 0; r < GRID_ROWS; ++r) {
        const auto v = static_cast<std::int32_t>(std::floor(r / 5.0 * 255));
        // Multiplying by 0x010101 copies one byte into all three channels: row 1 gives 51, which
        // is 0x33, hence 0x333333.
        iColorArray[static_cast<std::size_t>(GRID_COLUMNS * r)] = v * 0x010101;
    }
    const std::int32_t primaries[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    for (int r = 0; r < GRID_ROWS; ++r) iColorArray[static_cast<std::size_t>(1 + GRID_COLUMNS * r)] = primaries[r];
    // Blue is constant along a row, red changes every six columns and green every column. For k =
    // 100 the cell is row 2, column 30, with red 204, green 204 and blue 102, so 0xCCCC66.
    for (int k = 0; k < 216; ++k) {
        const int row = k / 36;
        const int column = 2 + k % 36;
        const int red = (k / 6) % 6 * 51;
        const int green = k % 6 * 51;
        const int blue = k / 36 * 51;
        iColorArray[static_cast<std::size_t>(column + GRID_COLUMNS * row)] = (red << 16) | (green << 8) | blue;
    }
}

// Hue, saturation and brightness are fractions from 0 to 1; the result is 0xRRGGBB without alpha.
// The hue circle is cut into six sectors, i being the sector and f the position within it. Hue
// 0.25 at full saturation and brightness gives h = 1.5, sector 1, f = 0.5 and q = 0.5, so red 128,
// green 255, blue 0: 0x80FF00.
std::int32_t QKColorPickView::HSBToRGB(double hue, double saturation, double brightness, bool webSafe) {
    if (brightness == 0) return 0;
    if (saturation == 0) return channel(brightness, webSafe) * 0x010101;
    double h = hue * 6;
    // Hue 1 is the same red as hue 0. Without the wrap it would land in sector 6 and come out
    // black.
    if (h == 6) h = 0;
    const double i = std::floor(h);
    const double f = h - i;
    const double b = brightness;
    const double p = b * (1 - saturation);
    const double q = b * (1 - saturation * f);
    const double t = b * (1 - saturation * (1 - f));
    double r, g, bl;
    // Converting NaN or infinity to int is undefined, so such a hue is mapped to -1 first and
    // falls through to black, as does a hue outside 0 to 1.
    switch (std::isfinite(i) ? static_cast<int>(i) : -1) {
        case 0: r = b, g = t, bl = p; break;
        case 1: r = q, g = b, bl = p; break;
        case 2: r = p, g = b, bl = t; break;
        case 3: r = p, g = q, bl = b; break;
        case 4: r = t, g = p, bl = b; break;
        case 5: r = b, g = p, bl = q; break;
        default: return 0;
    }
    return (channel(r, webSafe) << 16) | (channel(g, webSafe) << 8) | channel(bl, webSafe);
}

// Hue runs across the width. In the top half saturation climbs from 0 to 1 at full brightness; in
// the bottom half saturation stays at 1 and brightness falls to 0. With height 100, y = 25 gives
// saturation 0.5 and brightness 1, while y = 75 gives saturation 1 and brightness 0.5.
std::int32_t QKColorPickView::getColorRGBValueForWheelPoint(const aeris::Point& p) {
    const double w = iWidth, h = iHeight;
    // std::clamp passes NaN through, so it is replaced by 0 first. A 0 / 0 from a view with no
    // size ends up here.
    auto clamp01 = [](double v) { return std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0); };
    const double hue = clamp01(p.x / w);
    const double saturation = clamp01(p.y / (h / 2));
    const double brightness = clamp01(p.y <= h / 2 ? 1 : 1 - (p.y - h / 2) / (h / 2));
    return HSBToRGB(hue, saturation, brightness);
}

// Works from the colour table alone, which it fills on first use. The clamp puts a point on the
// right or bottom edge into the last cell, since x equal to iWidth would otherwise give column
// GRID_COLUMNS, one too many.
std::int32_t QKColorPickView::getColorRGBValueForSpotArray(const aeris::Point& p) {
    if (iColorArray.empty()) setupColorArray();
    const int column = std::clamp(static_cast<int>(p.x * GRID_COLUMNS / iWidth), 0, GRID_COLUMNS - 1);
    const int row = std::clamp(static_cast<int>(p.y * GRID_ROWS / iHeight), 0, GRID_ROWS - 1);
    return iColorArray[static_cast<std::size_t>(column + GRID_COLUMNS * row)];
}

void QKColorPickView::readXML() {
    NEBView::readXML();
    // The attribute is optional; iType keeps its earlier value when it is absent.
    if (iXML.hasAttribute("type")) iType = iXML.attribute("type");
}

void QKColorPickView::postCreate() {
    NEBView::postCreate();
    // The cast yields null if the id names something other than a QKColorModule, which is why the
    // touch, loupe and sampling code tests the module before using it.
    iModule = std::dynamic_pointer_cast<QKColorModule>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("module")));
}

bool QKColorPickView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    return NEBView::controlMessage(message);
}

// The message carries only the selector and this view, not the colour, so iTrackColor has to be up
// to date before a colour-change selector is sent.
void QKColorPickView::send(const char* selector) {
    neb::NEBControlMessage::send(get_module(), selector, sharedAs<neb::NEBObject>());
}

// True for the types that track a finger with the loupe; the others are dealt with earlier in
// startMouseTracking.
bool QKColorPickView::picks() const {
    return iType == TYPE_COLOREYEDROPPER || iType == TYPE_COLORWHEEL || iType == TYPE_COLORSWATCH;
}

// The model's container view is preferred and the module's own is the fallback. Null means there
// is nowhere to attach the loupe.
std::shared_ptr<aeris::Sprite> QKColorPickView::loupeHost() const {
    auto module = get_module();
    if (!module) return nullptr;
    auto model = module->get_model();
    std::shared_ptr<QKBaseContainerView> container = model ? model->get_containerView() : nullptr;
    if (!container) container = module->get_containerView();
    return container ? container->get_displayObject() : nullptr;
}

// ---- the loupe ----

void QKColorPickView::setupSpyGlass() {
    auto host = loupeHost();
    iSpyGlass = std::make_shared<aeris::Sprite>();
    iSpyGlass->setCacheAsBitmap(true);
    iSpyGlass->setCacheAsBitmapMatrix(aeris::Matrix());
    auto clip = QKTheme::loadClip(kSpyGlass);
    iSpyGlass->addChild(clip);
    // iSpyGlassMap is the 70 by 70 picture seen in the loupe, and iSourceBitmap holds the unscaled
    // sample that is enlarged into it.
    iSpyGlassMap = std::make_shared<aeris::BitmapData>(70, 70, true, 0xFF000000);
    iSourceBitmap = std::make_shared<aeris::BitmapData>(36, 36, true, 0);
    if (auto layer = std::dynamic_pointer_cast<aeris::Sprite>(clip->getChildByName("layer"))) {
        layer->addChild(std::make_shared<aeris::Bitmap>(iSpyGlassMap));
        utils::QKUtils::maskSpyGlassLayer(*layer);
    }
    if (host) host->addChild(iSpyGlass);
    // The host is remembered so that later moves convert coordinates against the parent the loupe
    // was really added to. It is held weakly and locked on each move, so a host that has gone away
    // just stops the placement.
    iSpyGlassHost = host;
}

// Converts the point from this view to global and then to container coordinates, which serve
// directly as pixel positions in the snapshot. Returns 24-bit RGB, or 0 when there is no module,
// snapshot or container, or the point is outside; that 0 cannot be told from a picked black.
std::uint32_t QKColorPickView::getPickColor(const aeris::Point& point) {
    auto module = get_module();
    auto bitmap = module ? module->get_pickBitmap() : nullptr;
    auto container = module ? module->get_containerView() : nullptr;
    if (!bitmap || !container) return 0;
    const aeris::Point g = iDisplayObject->localToGlobal(point);
    const aeris::Point s = container->get_displayObject()->globalToLocal(g);
    const double x = std::floor(s.x), y = std::floor(s.y);
    // Written as a negated test so that NaN coordinates, for which every comparison is false, are
    // rejected before the casts to int.
    if (!(x >= 0 && y >= 0 && x < bitmap->width() && y < bitmap->height())) return 0;
    return bitmap->getPixel(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF;
}

// Places the loupe near the finger, then redraws its content from the snapshot. The two steps are
// independent: without a host the picture is still drawn, and without a snapshot the loupe still
// moves but shows plain black.
void QKColorPickView::moveSpyGlass(const aeris::Point& point) {
    if (!iSpyGlass) return;
    const aeris::Point g = iDisplayObject->localToGlobal(point);
    if (auto host = iSpyGlassHost.lock()) {
        // The window in the host's coordinates: the loupe stays whole within it.
        const aeris::Point finger = host->globalToLocal(g);
        // With no stage to measure, this huge rectangle stands for a window without limits.
        aeris::Rectangle window(-1e9, -1e9, 2e9, 2e9);
        if (auto stage = host->stage()) {
            const aeris::Point topLeft = host->globalToLocal(aeris::Point(0, 0));
            const aeris::Point bottomRight =
                host->globalToLocal(aeris::Point(stage->stageWidth(), stage->stageHeight()));
            window = aeris::Rectangle(topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y);
        }
        const aeris::Point at = utils::QKUtils::spyGlassPlace(finger, window);
        iSpyGlass->setX(at.x);
        iSpyGlass->setY(at.y);
    }
    auto module = get_module();
    auto bitmap = module ? module->get_pickBitmap() : nullptr;
    auto container = module ? module->get_containerView() : nullptr;
    iSpyGlassMap->fillRect(aeris::Rectangle(0, 0, 70, 70), 0xFF000000);
    if (!bitmap || !container) return;
    const aeris::Point s = container->get_displayObject()->globalToLocal(g);
    // Only the part of the sample square inside the snapshot is copied.
    iSourceBitmap->fillRect(aeris::Rectangle(0, 0, 36, 36), 0);
    // The sample is 14 pixels square and starts 6 before the finger, so the finger's pixel has
    // index 6 in it. Near an edge the copy shrinks and its target shifts by the same amount: for a
    // floored x of 3, sx is -3, x0 is 0, 11 columns are copied to column 3, and snapshot pixel 3
    // still lands on index 6.
    const double sx = std::floor(s.x) - 6, sy = std::floor(s.y) - 6;
    const double x0 = std::max(sx, 0.0), y0 = std::max(sy, 0.0);
    const double x1 = std::min(sx + 14, static_cast<double>(bitmap->width()));
    const double y1 = std::min(sy + 14, static_cast<double>(bitmap->height()));
    if (x1 > x0 && y1 > y0)
        iSourceBitmap->copyPixels(bitmap, aeris::Rectangle(x0, y0, x1 - x0, y1 - y0), aeris::Point(x0 - sx, y0 - sy));
    // Enlarges six times and shifts by -4, so pixel 6 covers 32 to 38, exactly around the centre
    // of the 70-wide map. The 14 pixels reach to 80 and therefore fill it.
    iSpyGlassMap->draw(iSourceBitmap, aeris::Matrix(6, 0, 0, 6, -4, -4), std::nullopt, "", std::nullopt, false);
}

// Can be called with no loupe open, as deleteGraphics does, because each member is tested first
// and cleared afterwards.
void QKColorPickView::removeSpyGlass() {
    if (iSpyGlass) {
        iSpyGlass->setCacheAsBitmap(false);
        if (auto parent = iSpyGlass->parent()) parent->removeChild(iSpyGlass);
    }
    if (iSpyGlassMap) iSpyGlassMap->dispose();
    if (iSourceBitmap) iSourceBitmap->dispose();
    iSpyGlass = nullptr;
    iSpyGlassMap = nullptr;
    iSourceBitmap = nullptr;
}

// ---- touches ----

void QKColorPickView::startMouseTracking(const aeris::Point& p, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (iType == TYPE_COLORPREVIEW) {
        if (inRect(cMainColorRect, p)) send(ADD_SWATCH_SELECTOR);
        if (inRect(cOldColorRect, p)) {
            // Touching the old colour selects it again: it is reported as a final choice straight
            // away.
            iTrackColor = iOldColor;
            send(COLORCHANGED_FINAL_SELECTOR);
        }
        return;
    }
    if (iType == TYPE_COLORBLACK || iType == TYPE_COLORWHITE) {
        // Both constants have 0xFF in the top byte, the byte refreshGraphics reads as opacity when
        // it paints the preview.
        iTrackColor = iType == TYPE_COLORBLACK ? 0xFF000000 : 0xFFFFFFFF;
        send(COLORCHANGED_FINAL_SELECTOR);
        return;
    }
    if (!picks()) return;
    auto module = get_module();
    if (!module || !module->get_pickBitmap()) {
        utils::QKDebugOutput::debugStr("QKColorPickView: no colour panel to pick for; the touch is ignored");
        return;
    }
    iTracking = true;
    // The panel stack is told to hide before the snapshot is refreshed, and the loupe is added
    // only after it, so that neither step is done with the loupe on screen.
    if (iType == TYPE_COLOREYEDROPPER) module->showHidePanelStack(false);
    if (iType == TYPE_COLORSWATCH && msg) {
        if (auto touch = std::dynamic_pointer_cast<aeris::TouchEvent>(msg->get_event())) touch->updateAfterEvent();
    }
    module->updatePickBitmap();
    setupSpyGlass();
    moveSpyGlass(p);
    iTrackColor = getPickColor(p);
    // The wheel reports its colour at touch down; the eyedropper and the swatch first report on a
    // move or at the end.
    if (iType == TYPE_COLORWHEEL) send(COLORCHANGED_SELECTOR);
}

void QKColorPickView::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                           bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!moved || !iTracking) return;
    moveSpyGlass(current);
    iTrackColor = getPickColor(current);
    send(COLORCHANGED_SELECTOR);
}

// The end point is not sampled: the final message reports the colour from the last move, or from
// touch down if the finger never moved. The panel stack hidden for the eyedropper is shown again
// here.
void QKColorPickView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                       const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iTracking) return;
    iTracking = false;
    if (iType == TYPE_COLOREYEDROPPER) {
        if (auto module = get_module()) module->showHidePanelStack(true);
    }
    removeSpyGlass();
    send(COLORCHANGED_FINAL_SELECTOR);
}

// ---- drawing ----

std::shared_ptr<aeris::DisplayObject> QKColorPickView::takeClip(const std::string& name) {
    auto clip = QKTheme::loadClip(name);
    neb::Value data = get_themeData();
    data.set("clip", neb::Value(std::static_pointer_cast<aeris::Object>(clip)));
    data.set("clipName", neb::Value(name));
    set_themeData(data);
    return clip;
}

// Detaches the clip from its parent before releasing it to the theme. Does nothing if no clip was
// recorded.
void QKColorPickView::giveClipBack() {
    const neb::Value data = get_themeData();
    auto clip = data.get("clip").asObject<aeris::MovieClip>();
    if (!clip) return;
    if (auto parent = clip->parent()) parent->removeChild(clip);
    QKTheme::releaseClip(clip, data.get("clipName").asString());
}

void QKColorPickView::initGraphics() {
    set_themeData(neb::Value::map());
    if (iType == TYPE_COLORPREVIEW) {
        iContainerSprite = std::make_shared<aeris::Sprite>();
        iDrawContainer->addChild(iContainerSprite);
        auto clip = std::static_pointer_cast<aeris::MovieClip>(takeClip(kPreviewClip));
        clip->setX(0);
        clip->setY(0);
        iDrawContainer->addChild(clip);
        iTopColor = std::make_shared<aeris::Shape>();
        iTopMask = std::make_shared<aeris::Shape>();
        iBottomColor = std::make_shared<aeris::Shape>();
        iBottomMask = std::make_shared<aeris::Shape>();
        auto layer = std::dynamic_pointer_cast<aeris::Sprite>(clip->getChildByName("layer"));
        if (layer) {
            for (const auto& shape : {iTopColor, iTopMask, iBottomColor, iBottomMask}) layer->addChild(shape);
        }
        auto oldnew = clip->getChildByName("oldnew");
        const double half = oldnew ? std::floor(oldnew->width() / 2) : 27;
        const double height = oldnew ? oldnew->height() : 55;
        // Two fills each: in one fill the overlap of the two shapes would be a hole.
        auto fill = [](aeris::Graphics& g, const std::function<void()>& draw) {
            g.beginFill(0, 1);
            draw();
            g.endFill();
        };
        aeris::Graphics& top = iTopMask->graphics();
        // The rounded rectangle alone would round all four corners. The 10-wide strip squares off
        // the inner side, so the two halves meet in a straight line: with a half of 55 the strips
        // cover 45 to 55 on the left and 55 to 65 on the right.
        fill(top, [&] { top.drawRoundRect(0, 0, half, height, 6, 6); });
        fill(top, [&] { top.drawRect(half - 10, 0, 10, height); });
        aeris::Graphics& bottom = iBottomMask->graphics();
        fill(bottom, [&] { bottom.drawRoundRect(half, 0, half, height, 6, 6); });
        fill(bottom, [&] { bottom.drawRect(half, 0, 10, height); });
        iTopColor->setMask(iTopMask);
        iBottomColor->setMask(iBottomMask);
        iTopMask->setVisible(false);
        iBottomMask->setVisible(false);
    } else if (iType == TYPE_COLOREYEDROPPER) {
        auto clip = takeClip(kEyeDropperClip);
        // Centred and floored to whole pixels: a clip 33 wide in a view 50 wide goes to 8, not
        // 8.5.
        clip->setX(std::floor((iWidth - clip->width()) / 2));
        clip->setY(std::floor((iHeight - clip->height()) / 2));
        iDrawContainer->addChild(clip);
    } else if (iType == TYPE_COLORBLACK || iType == TYPE_COLORWHITE) {
        auto clip = takeClip(kDecoratorClip);
        clip->setWidth(iWidth);
        clip->setHeight(iHeight);
        auto shape = std::make_shared<aeris::Shape>();
        shape->graphics().beginFill(iType == TYPE_COLORBLACK ? 0x000000 : 0xFFFFFF, 1);
        shape->graphics().drawRoundRect(0, 0, iWidth, iHeight, 6, 6);
        shape->graphics().endFill();
        (iType == TYPE_COLORBLACK ? iBlackShape : iWhiteShape) = shape;
        // The shape goes in first so that the decorator clip lies over the colour.
        iDrawContainer->addChild(shape);
        iDrawContainer->addChild(clip);
    } else if (iType == TYPE_COLORWHEEL) {
        auto clip = takeClip(kStripClip);
        clip->setX(-3);
        clip->setY(-3);
        clip->setWidth(iWidth + 6);
        clip->setHeight(iHeight + 6);
        iDrawContainer->addChild(clip);
    } else if (iType == TYPE_COLORSWATCH) {
        iContainerSprite = std::make_shared<aeris::Sprite>();
        // The table has to be filled before refreshGraphics, which indexes it without checking.
        setupColorArray();
        iDrawContainer->addChild(iContainerSprite);
        // At least one pixel each way, so a view with no size yet still gets a bitmap. It stays
        // transparent until refreshGraphics paints it.
        const int w = std::max(1, static_cast<int>(iWidth)), h = std::max(1, static_cast<int>(iHeight));
        iContainerSprite->addChild(std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(w, h, true, 0)));
    }
}

// Repaints the preview, wheel and swatch for the current colours and size. The eyedropper and the
// black and white buttons have no branch here and keep the layout from initGraphics.
void QKColorPickView::refreshGraphics(const std::string&) {
    if (iType == TYPE_COLORPREVIEW) {
        auto clip = get_themeData().get("clip").asObject<aeris::MovieClip>();
        if (!clip) return;
        auto oldnew = clip->getChildByName("oldnew");
        const double w = oldnew ? oldnew->width() : 110;
        const double h = oldnew ? oldnew->height() : 55;
        const double half = std::floor(w / 2);
        if (auto module = get_module()) {
            if (auto overlay = clip->getChildByName("addOverlay"))
                overlay->setVisible(module->get_viewType() == QKColorModule::COLOR_VIEW_TYPE_SWATCH);
        }
        if (auto layer = std::dynamic_pointer_cast<aeris::Sprite>(clip->getChildByName("layer"))) {
            aeris::Graphics& g = layer->graphics();
            g.clear();
            // The checker pattern lies under both colours and shows through wherever their opacity
            // is below 1.
            utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
            g.drawRoundRect(0, 0, w, h, 6, 6);
            g.endFill();
        }
        auto paint = [&](const std::shared_ptr<aeris::Shape>& shape, std::uint32_t colour, double x) {
            aeris::Graphics& g = shape->graphics();
            g.clear();
            // The top byte is the opacity and the rest the colour: 0x80FF0000 paints red at 128 /
            // 255, about one half.
            g.beginFill(colour & 0xFFFFFF, (colour >> 24) / 255.0);
            g.drawRect(0, 0, half, h);
            g.endFill();
            shape->setX(x);
            shape->setY(0);
        };
        paint(iTopColor, iNewColor, 0);
        paint(iBottomColor, iOldColor, half);
    } else if (iType == TYPE_COLORWHEEL) {
        if (auto clip = get_themeData().get("clip").asObject<aeris::MovieClip>()) {
            // Replaces the margin set in initGraphics: the strip now reaches 2 pixels beyond the
            // view on each side, so a width of 100 runs from -2 to 102.
            clip->setX(-2);
            clip->setY(-2);
            clip->setWidth(iWidth + 4);
            clip->setHeight(iHeight + 4);
        }
    } else if (iType == TYPE_COLORSWATCH) {
        if (!iContainerSprite || iContainerSprite->numChildren() == 0) return;
        auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(iContainerSprite->getChildAt(0));
        if (!bitmap) return;
        const int w = std::max(1, static_cast<int>(iWidth)), h = std::max(1, static_cast<int>(iHeight));
        auto data = bitmap->bitmapData();
        // The bitmap is reused while the size holds. After a resize the old pixels are disposed of
        // and a new bitmap takes their place.
        if (!data || data->width() != w || data->height() != h) {
            if (data) data->dispose();
            data = std::make_shared<aeris::BitmapData>(w, h, true, 0);
            bitmap->setBitmapData(data);
        }
        data->fillRect(aeris::Rectangle(0, 0, w, h), 0);
        const double cw = std::floor(iWidth / GRID_COLUMNS), ch = std::floor(iHeight / GRID_ROWS);
        for (int r = 0; r < GRID_ROWS; ++r) {
            for (int k = 0; k < GRID_COLUMNS; ++k) {
                // Each cell is painted one pixel short in both directions, leaving a transparent
                // gap: a cell 10 wide gets 9 pixels of colour. The table holds no alpha, so 0xFF
                // is added to make the cells opaque.
                data->fillRect(aeris::Rectangle(k * cw, r * ch, cw - 1, ch - 1),
                               0xFF000000u | static_cast<std::uint32_t>(
                                                 iColorArray[static_cast<std::size_t>(k + GRID_COLUMNS * r)]));
            }
        }
    }
}

// Undoes initGraphics for the same iType, so the type must not change between the two calls. It
// also closes a loupe left open by an unfinished touch.
void QKColorPickView::deleteGraphics() {
    removeSpyGlass();
    // With tracking off, a later move or end of the same touch is ignored instead of reaching the
    // loupe that was just removed.
    iTracking = false;
    if (iType == TYPE_COLORPREVIEW) {
        if (iContainerSprite && iContainerSprite->parent()) iDrawContainer->removeChild(iContainerSprite);
        iContainerSprite = nullptr;
        giveClipBack();
        for (const auto& shape : {iTopColor, iBottomColor}) {
            if (shape && shape->parent()) shape->parent()->removeChild(shape);
        }
        iTopColor = iTopMask = iBottomColor = iBottomMask = nullptr;
    } else if (iType == TYPE_COLOREYEDROPPER || iType == TYPE_COLORWHEEL) {
        giveClipBack();
    } else if (iType == TYPE_COLORBLACK || iType == TYPE_COLORWHITE) {
        // A reference, so that clearing shape below clears the member itself.
        auto& shape = iType == TYPE_COLORBLACK ? iBlackShape : iWhiteShape;
        if (shape && shape->parent()) iDrawContainer->removeChild(shape);
        giveClipBack();
        shape = nullptr;
    } else if (iType == TYPE_COLORSWATCH) {
        if (iContainerSprite && iContainerSprite->numChildren() > 0) {
            if (auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(iContainerSprite->getChildAt(0)))
                if (bitmap->bitmapData()) bitmap->bitmapData()->dispose();
        }
        if (iContainerSprite && iContainerSprite->parent()) iDrawContainer->removeChild(iContainerSprite);
        iContainerSprite = nullptr;
    }
    // Comes last because giveClipBack still reads the clip and its name from this data.
    set_themeData(neb::Value());
}

}  // namespace ui
