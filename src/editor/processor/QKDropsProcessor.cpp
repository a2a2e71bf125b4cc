/*
 * Draws tinted, randomly turned copies of a drop picture on a jittered grid by filling a GL
 * command sequence. createDrops cuts the artwork into bitmaps at first use, and atlas hands out
 * the last of them, the full picture. renderDropsGPU restarts the random sequence on each call, so
 * equal settings and input give equal drops. The panel's sliders reach it through the two fields
 * that takeSetting stores.
 */
#include "editor/processor/QKDropsProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"
#include "utils/QKUtils.h"

namespace editor::processor {

const QKBrushEffectProcessor::Variant& QKDropsProcessor::variant() const {
    static const Variant v{"dropsModule", "fxDropsImage", 2 * DROP_SIZE, 2, 2, "createFilter(): ", "error"};
    return v;
}

// Index 4 holds the whole artwork, which createDrops adds after the four single drops.
std::shared_ptr<aeris::BitmapData> QKDropsProcessor::atlas() const {
    const auto& maps = get_dropMaps();
    return maps.size() > 4 ? maps[4] : nullptr;
}

// Drawn at their first use, not as the processors are made at every start.
const std::vector<std::shared_ptr<aeris::BitmapData>>& QKDropsProcessor::get_dropMaps() const {
    // The first call fills the lists although the getter is const; later calls find them filled
    // and skip the drawing.
    if (iDropMaps.empty()) const_cast<QKDropsProcessor*>(this)->createDrops();
    return iDropMaps;
}

const std::vector<aeris::Rectangle>& QKDropsProcessor::get_dropRects() const {
    // Called for its side effect: createDrops fills the rectangles along with the maps.
    get_dropMaps();
    return iDropRects;
}

void QKDropsProcessor::createDrops() {
    // Places of the four drops in the artwork, in pixels. Each is drawn shifted by its negative
    // corner, so that it starts at 0, 0 of its own bitmap.
    iDropRects = {aeris::Rectangle(86, 56, 145, 139), aeris::Rectangle(287, 54, 175, 137),
                  aeris::Rectangle(43, 286, 197, 177), aeris::Rectangle(296, 293, 159, 178)};
    iDropMaps.clear();
    for (const aeris::Rectangle& r : iDropRects)
        iDropMaps.push_back(drawArtwork("dropMap", int(r.width), int(r.height), -r.x, -r.y));
    auto image = neb::NEBImageResource::loadImage("dropMap");
    auto object = image ? image->get_displayObject() : nullptr;
    const aeris::Rectangle bounds = object ? object->getBounds(object) : aeris::Rectangle();
    // Falls back to 512 on a side where the image is missing or its bounds are under one pixel.
    const int w = bounds.width >= 1 ? int(bounds.width) : 512, h = bounds.height >= 1 ? int(bounds.height) : 512;
    iDropMaps.push_back(drawArtwork("dropMap", w, h));
}

aeris::Point QKDropsProcessor::previewOffset(const app::QKModel& model) const {
    if (!model.selection() || model.selection()->empty()) return aeris::Point(0, 0);
    return aeris::Point(model.workingRect().x, model.workingRect().y);
}

int QKDropsProcessor::stride(int columns, int rows) const {
    // The factor falls from 0.525 at intensity 0 to 0.05 at intensity 1, so denser settings step
    // less. At 0.95, with 100 x 100 cells and scale 1, it is 0.07375, giving 3.69, rounded to 4,
    // plus 1 = 5. The final 1 keeps the grid loops moving.
    const double factor = (0.5 * iIntensity + 0.5) * -0.95 + 1;
    return int(std::floor(factor * (columns + rows) / 4 * iDropScale + 0.5)) + 1;
}

void QKDropsProcessor::renderDropsGPU(const aeris::BitmapData& source, extension::QKGLCommandSequence& seq,
                                      double density, const aeris::Point& offset,
                                      const std::optional<aeris::Rectangle>& rectangle, double s) {
    using utils::QKUtils;
    // Only the corner of this rectangle is used, as a shift. The grid still covers the whole
    // source, so a part shows the same drops as the full picture.
    const aeris::Rectangle r = rectangle.value_or(source.rect());
    QKUtils::setSeedValue(SEED);
    // Cells are 4 * s pixels wide, so a source of 400 pixels at s = 0.5 has the same 200 columns
    // as one of 800 at s = 1, and the random numbers fall on the same cells.
    const int columns = int(source.width() / (4 * s)), rows = int(source.height() / (4 * s));
    const int every = stride(columns, rows);
    // Lower density spreads the drops further. The slider's lower limit of 0.01 keeps this from
    // dividing by zero.
    const double jitter = DROP_SIZE / (4 * density);
    seq.blendSimple();
    seq.clear(7);
    for (int y = 0; y <= rows; y += every)
        for (int x = 0; x <= columns; x += every) {
            // All random numbers of a cell are drawn before the transparency test below. Skipping
            // some for a clear pixel would change every later drop. Separate statements also fix
            // their order.
            const double r1 = QKUtils::splitRandom();
            const double r2 = QKUtils::splitRandom(), r3 = QKUtils::splitRandom();
            seq.setParamFloatMulti("texIndex", {std::floor(r2 + 0.5), std::floor(r3 + 0.5)}, 2);
            aeris::Matrix m;
            const double cx = (QKUtils::splitRandom() - 0.5) * jitter + 4 * x;
            const double cy = (QKUtils::splitRandom() - 0.5) * jitter + 4 * y;
            const double f = (0.5 * r1 + 0.75) * iDropScale * s;
            // Moving by -DROP_SIZE before scaling and turning makes the point 128, 128 of the quad
            // the centre of both; the last move puts that centre on the jittered grid point.
            m.translate(-DROP_SIZE, -DROP_SIZE);
            m.scale(f, f);
            m.rotate((QKUtils::splitRandom() - 0.5) * std::numbers::pi);
            m.translate(cx * s, cy * s);
            // tx and ty are where the quad's 0, 0 corner lands, which jitter can push off the
            // image, so the sample point is held inside it.
            double sx = std::max(0.0, m.tx), sy = std::max(0.0, m.ty);
            if (sx >= source.width()) sx = source.width() - 1;
            if (sy >= source.height()) sy = source.height() - 1;
            const std::uint32_t color = source.getPixel32(int(sx), int(sy));
            // Shifted into target coordinates only after the colour was sampled, since sampling
            // needs source coordinates.
            m.translate(-(r.x + offset.x), -(r.y + offset.y));
            const double alpha = (color >> 24) / 255.0;
            if (!(alpha > 0)) continue;
            seq.setParamFloatMatrix("quadMatrix", {m.a, m.b, 0, m.c, m.d, 0, m.tx, m.ty, 1}, 3, 1);
            seq.setParamFloatMulti(
                "tintColor", {(color >> 16 & 255) / 255.0, (color >> 8 & 255) / 255.0, (color & 255) / 255.0, alpha},
                4);
            seq.draw();
        }
}

void QKDropsProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = controlBar(module);
    if (!bar) return;
    addSlider(*bar, "intensity", "$$$/acrylicmodule/label/title/Density=Density", iIntensity, 0.01, 1);
    addSlider(*bar, "scale", "$$$/acrylicmodule/label/title/Scale=Scale", iDropScale, 0.5, 2);
}

// Answers false for a selector that is not one of this effect's two sliders, leaving the fields
// alone.
bool QKDropsProcessor::takeSetting(const std::string& selector, double value) {
    if (panelkit::either(selector, "intensity", "intensityLive"))
        iIntensity = value;
    else if (panelkit::either(selector, "scale", "scaleLive"))
        iDropScale = value;
    else
        return false;
    return true;
}

std::string QKDropsProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply Drops=Apply Drops");
}

}  // namespace editor::processor
