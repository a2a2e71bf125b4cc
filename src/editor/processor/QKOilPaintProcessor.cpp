/*
 * Paints the layer as tinted brush strokes. setupMaps builds a blurred half-size copy of the layer
 * and a direction map from it; renderGPUBrushes then reads both for each grid cell and queues one
 * draw per stroke it keeps. The settings stored by takeSetting are read while strokes are queued,
 * so a changed slider needs no new maps. Brush bitmaps are drawn once and kept, while
 * freeSessionMaps disposes the two session maps.
 */
#include "editor/processor/QKOilPaintProcessor.h"

#include <cmath>
#include <numbers>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"
#include "utils/QKUtils.h"

namespace editor::processor {

namespace acrylic {

constexpr double kBlur = 6;

int red(std::uint32_t c) { return int(c >> 16 & 255); }
int green(std::uint32_t c) { return int(c >> 8 & 255); }
int blue(std::uint32_t c) { return int(c & 255); }

// A missing map reads as 0 instead of failing, so strokes are still drawn without the maps, with
// hint values of zero. The casts cut fractions off: 10.9 reads column 10.
std::uint32_t pixelAt(const aeris::BitmapData* b, double x, double y) { return b ? b->getPixel32(int(x), int(y)) : 0; }

}  // namespace acrylic

const QKBrushEffectProcessor::Variant& QKOilPaintProcessor::variant() const {
    static const Variant v{"acrylicModule", "fxAcrylicImage", BRUSH_SIZE, 2, 4, "createFilter(): ", nullptr};
    return v;
}

std::shared_ptr<aeris::BitmapData> QKOilPaintProcessor::atlas() const {
    const auto& maps = get_brushMaps();
    // createBrushMaps stores the eight single brushes at 0 to 7 and the whole atlas last, at index
    // 8.
    return maps.size() > 8 ? maps[8] : nullptr;
}

// Drawn at their first use: the processors are made at every start, and these maps were
// most of their making (the launch's picture waited for them).
const std::vector<std::shared_ptr<aeris::BitmapData>>& QKOilPaintProcessor::get_brushMaps() const {
    if (iBrushMaps.empty()) const_cast<QKOilPaintProcessor*>(this)->createBrushMaps();
    return iBrushMaps;
}

void QKOilPaintProcessor::createBrushMaps() {
    iBrushMaps.clear();
    // Goes down each column in turn, so a brush sits at column * 4 + row: column 1, row 2 is index
    // 6. The negative offsets shift the artwork until that brush lies in the 128 pixel square.
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 4; ++row)
            iBrushMaps.push_back(
                drawArtwork("brushMap", BRUSH_SIZE, BRUSH_SIZE, -BRUSH_SIZE * column, -BRUSH_SIZE * row));
    iBrushMaps.push_back(drawArtwork("brushMap", 2 * BRUSH_SIZE, 4 * BRUSH_SIZE));
}

void QKOilPaintProcessor::setupMaps(app::QKModel& model) { calcDirectionMap(model); }

bool QKOilPaintProcessor::calcDirectionMap(app::QKModel& model) {
    freeSessionMaps();
    iHintMap = halfSizeBlurred(model, acrylic::kBlur);
    if (!iHintMap) return false;
    // renderDirection is handed iHintMap itself, so the plain blur is cloned beforehand;
    // background() and the colour comparison in renderGPUBrushes need it.
    iBlurMap = iHintMap->clone();
    return renderDirection(iHintMap, "createFilter(): ");
}

// Disposes maps handed in through set_maps as well, so their giver must not use them after the
// session or after the next calcDirectionMap.
void QKOilPaintProcessor::freeSessionMaps() {
    if (iBlurMap) iBlurMap->dispose();
    if (iHintMap) iHintMap->dispose();
    iBlurMap = iHintMap = nullptr;
}

void QKOilPaintProcessor::renderGPUBrushes(const aeris::BitmapData& source, extension::QKGLCommandSequence& seq, double,
                                           const aeris::Point& offset, const std::optional<aeris::Rectangle>& rectangle,
                                           double k) {
    using acrylic::blue;
    using acrylic::green;
    using acrylic::red;
    using utils::QKUtils;
    // At the default scale 0.5 the spacing is floor(32.5) = 32 and, at intensity 0.2, the jitter
    // 25.6, so a stroke moves at most 12.8 each way. The spacing divides below and must not reach
    // 0; the slider's lowest scale, 0.2, gives 13.
    const int spacing = int(std::floor(BRUSH_HALF_SIZE * iBrushScale + 0.5));
    const double jitter = spacing * 4 * iIntensity;
    const aeris::Rectangle r = rectangle.value_or(source.rect());
    QKUtils::setSeedValue(SEED);
    seq.blendSimple();
    seq.clear(7);
    const double lenBase = iStrokeScale < 1 ? iStrokeScale : 1;
    const double lenExtra = iStrokeScale < 1 ? 0 : iStrokeScale - 1;
    const int countX = int(source.width() / (spacing * k));
    const int countY = int(source.height() / (spacing * k));
    for (int pass = 0; pass < 2; ++pass)
        for (int j = 0; j <= countY; ++j)
            for (int i = 0; i <= countX; ++i) {
                // Both position numbers are drawn before the cell can be skipped, the other two
                // only for strokes that are kept. Changing the number or order of these calls
                // changes the picture that SEED gives.
                double x = i * spacing + spacing / 2.0 + (QKUtils::splitRandom() - 0.5) * jitter;
                double y = j * spacing + spacing / 2.0 + (QKUtils::splitRandom() - 0.5) * jitter;
                x += offset.x;
                y += offset.y;
                // The maps are half size, hence x / 2, while the source is read at k times the
                // position.
                const std::uint32_t b = acrylic::pixelAt(iBlurMap.get(), x / 2, y / 2);
                const std::uint32_t c = source.getPixel32(int(x * k), int(y * k));
                const double d =
                    (std::abs(red(c) - red(b)) + std::abs(green(c) - green(b)) + std::abs(blue(c) - blue(b))) / 3.0;
                const double a = (c >> 24) / 255.0;
                // With c = (200, 100, 50) over a blur of (180, 110, 40), d is 40 / 3 = 13.3 and
                // the stroke belongs to the first pass. Fully transparent pixels get none.
                if (!(a > 0) || (pass == 0 ? d >= 128 : d < 128)) continue;
                const std::uint32_t h = acrylic::pixelAt(iHintMap.get(), x / 2, y / 2);
                // Dividing by 256 keeps g below 1, so the first index stays within 0 to 3; 255 /
                // 255 would give 4.
                const double g = green(h) / 256.0;
                seq.setParamFloatMulti("texIndex", {std::floor(4 * g), std::floor(3 * QKUtils::splitRandom() + 0.5)},
                                       2);
                const double r4 = QKUtils::splitRandom();
                x -= offset.x + r.x;
                y -= offset.y + r.y;
                aeris::Matrix m;
                m.translate(-BRUSH_HALF_SIZE, -BRUSH_HALF_SIZE);
                const double e = iBrushScale * (0.75 + 0.25 * r4);
                // With e = 0.4 and g = 0.5 the length factor is 0.65 at stroke scale 0.5, 0.9 at 1
                // and 1.4 at 1.5. Scaling comes before the rotation, so the stretch follows the
                // stroke's own axis.
                m.scale((e + g * lenBase + lenExtra) * k, e * k);
                m.rotate(2 * std::numbers::pi * (red(h) / 255.0 - 0.5));
                m.translate(x * k, y * k);
                seq.setParamFloatMatrix("quadMatrix", {m.a, m.b, 0, m.c, m.d, 0, m.tx, m.ty, 1}, 3, 1);
                seq.setParamFloatMulti("tintColor", {red(c) / 255.0, green(c) / 255.0, blue(c) / 255.0, a}, 4);
                seq.draw();
            }
}

void QKOilPaintProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = controlBar(module);
    if (!bar) return;
    addSlider(*bar, "intensity", "$$$/acrylicmodule/label/title/Jitter=Jitter", iIntensity, 0.01, 1);
    addSlider(*bar, "scale", "$$$/acrylicmodule/label/title/Size=Size", iBrushScale, 0.2, 1);
    addSlider(*bar, "strokeScale", "$$$/acrylicmodule/label/title/Length=Length", iStrokeScale, 0.01, 2);
}

// Live and final selectors store the value alike, without clamping; false tells the caller that
// the selector is not one of these three.
bool QKOilPaintProcessor::takeSetting(const std::string& selector, double value) {
    if (panelkit::either(selector, "intensity", "intensityLive"))
        iIntensity = value;
    else if (panelkit::either(selector, "scale", "scaleLive"))
        iBrushScale = value;
    else if (panelkit::either(selector, "strokeScale", "strokeScaleLive"))
        iStrokeScale = value;
    else
        return false;
    return true;
}

std::string QKOilPaintProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply Acrylic Paint=Apply Acrylic Paint");
}

}  // namespace editor::processor
