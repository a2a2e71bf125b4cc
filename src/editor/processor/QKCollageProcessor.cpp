/*
 * Paints the picture as a collage of torn paper pieces, one textured quad for each grid cell that
 * is not fully transparent. A piece takes its cell's colour, sharpened through a look-up table,
 * and its angle from a direction map made by setupMaps. The sliders change the size and the colour
 * setting, and a colour change rebuilds the table that rendering reads.
 */
#include "editor/processor/QKCollageProcessor.h"

#include <cmath>
#include <numbers>

#include "aeris/display/BitmapData.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"
#include "utils/QKUtils.h"

namespace editor::processor {

const QKBrushEffectProcessor::Variant& QKCollageProcessor::variant() const {
    // Static, so the returned reference stays valid after the call.
    static const Variant v{"collageModule", "fxShredImage", TEX_SIZE, 1, 4, "createParticleFilter(): ", nullptr};
    return v;
}

std::shared_ptr<aeris::BitmapData> QKCollageProcessor::atlas() const {
    const auto& maps = get_paperMaps();
    // The fifth map is the whole strip; createBrushMaps puts it after the four single tiles, so
    // that order must hold.
    return maps.size() > 4 ? maps[4] : nullptr;
}

// Drawn at their first use, not as the processors are made at every start.
const std::vector<std::shared_ptr<aeris::BitmapData>>& QKCollageProcessor::get_paperMaps() const {
    // The cast lets a const look-up fill the cache on its first call.
    if (iPaperMaps.empty()) const_cast<QKCollageProcessor*>(this)->createBrushMaps();
    return iPaperMaps;
}

void QKCollageProcessor::postCreate() {
    QKBrushEffectProcessor::postCreate();
    // quantizeColor indexes the table without checking its size, so it must be filled before any
    // rendering.
    buildColorLUT();
}

// Builds an S-curve with flat ends that widen with iColorQuant. At 0 only the ends are fixed and
// 64 becomes 40; at 1, a is 127 and b is 128, so values up to 127 become 0 and the rest 255. The
// 0.5 makes the final floor round to nearest.
void QKCollageProcessor::buildColorLUT() {
    iColorLUT.assign(256, 0);
    const double a = iColorQuant * 127, b = 255 - a;
    for (int i = 0; i < 256; ++i) {
        double v;
        if (i >= b) {
            v = 255.5;
        } else if (i <= a || b <= a) {
            v = 0.5;
        } else {
            const double t = (i - a) / (b - a);
            v = (3 * t * t - 2 * t * t * t) * 255 + 0.5;
        }
        iColorLUT[std::size_t(i)] = int(std::floor(v));
    }
}

std::uint32_t QKCollageProcessor::quantizeColor(std::uint32_t c) const {
    auto lut = [&](std::uint32_t v) { return std::uint32_t(iColorLUT[v & 255]); };
    return (c & 0xFF000000u) | lut(c >> 16) << 16 | lut(c >> 8) << 8 | lut(c);
}

void QKCollageProcessor::createBrushMaps() {
    iPaperMaps.clear();
    // Each tile shifts the artwork up by one more tile height, so tile 2 shows the strip from 2 *
    // TEX_SIZE down.
    for (int i = 0; i < 4; ++i) iPaperMaps.push_back(drawArtwork("tornPaperMap", TEX_SIZE, TEX_SIZE, 0, -TEX_SIZE * i));
    iPaperMaps.push_back(drawArtwork("tornPaperMap", TEX_SIZE, 4 * TEX_SIZE));
}

void QKCollageProcessor::setupMaps(app::QKModel& model) { calcDirectionMap(model); }

bool QKCollageProcessor::calcDirectionMap(app::QKModel& model) {
    // The old map goes first, so a failed blur leaves null and renderDirection is not called.
    freeSessionMaps();
    iHintMap = halfSizeBlurred(model, 8);
    return iHintMap && renderDirection(iHintMap, "createDirectionFilter(): ");
}

void QKCollageProcessor::freeSessionMaps() {
    if (iHintMap) iHintMap->dispose();
    iHintMap = nullptr;
}

void QKCollageProcessor::renderGPUBrushes(const aeris::BitmapData& source, extension::QKGLCommandSequence& seq, double,
                                          const aeris::Point& offset, const std::optional<aeris::Rectangle>& rectangle,
                                          double scale) {
    using utils::QKUtils;
    // The cell size before scaling: a brush scale of 0.2 gives 19 and 1 gives 96.
    const int step = int(std::floor(iBrushScale * 96 + 0.5));
    const aeris::Rectangle r = rectangle.value_or(source.rect());
    const int cols = int(source.width() / (step * scale));
    const int rows = int(source.height() / (step * scale));
    seq.blendSimple();
    seq.clear(7);
    // Reseeding before the loops repeats the same random sequence, so an unchanged picture and
    // settings give the same pieces.
    QKUtils::setSeedValue(SEED);
    const double half = step / 2.0;
    for (int pass = 0; pass < 2; ++pass)
        for (int row = 0; row <= rows; ++row)
            for (int col = 0; col <= cols; ++col) {
                // Checkerboard order: cells with an even col + row are drawn first, and the odd
                // ones then lie over their neighbours.
                if ((col + row) % 2 != pass) continue;
                const double px = col * step + half + offset.x, py = row * step + half + offset.y;
                const std::uint32_t q = quantizeColor(source.getPixel32(int(px * scale), int(py * scale)));
                const double alpha = (q >> 24) / 255.0;
                // Transparent cells leave before any random draw, so they use up no numbers of the
                // sequence.
                if (!(alpha > 0)) continue;
                // The map is half the document's size, hence the division by 2 and no `scale`. Its
                // red channel, 0 to 255, becomes an angle from -pi to pi.
                const std::uint32_t hint = iHintMap ? iHintMap->getPixel32(int(px / 2), int(py / 2)) : 0;
                const double theta = 2 * std::numbers::pi * (double(hint >> 16 & 255) / 255 - 0.5);
                // For a draw from 0 to 1 this picks tile 0 to 3, with the outer two half as likely
                // as the inner ones.
                const double k = std::floor(QKUtils::splitRandom() * 3 + 0.5);
                seq.setParamFloatMulti("texIndex", {0, k}, 2);
                const double s = (0.75 + 0.25 * QKUtils::splitRandom()) * 2 * iBrushScale * scale;
                const double qx = px - (offset.x + r.x), qy = py - (offset.y + r.y);
                const double cs = std::cos(theta), sn = std::sin(theta);
                // Moves the quad by half its scaled size before turning, so it turns about its
                // centre, which lands on the cell's centre relative to the rectangle's corner.
                const double t0 = -TEX_SIZE / 2.0 * s;
                const double a = s * cs, b = s * sn, c = -s * sn, d = s * cs;
                const double tx = t0 * cs - t0 * sn + qx * scale, ty = t0 * sn + t0 * cs + qy * scale;
                seq.setParamFloatMatrix("quadMatrix", {a, b, 0, c, d, 0, tx, ty, 1}, 3, 1);
                seq.setParamFloatMulti("tintColor",
                                       {(q >> 16 & 255) / 255.0, (q >> 8 & 255) / 255.0, (q & 255) / 255.0, alpha}, 4);
                seq.draw();
            }
}

void QKCollageProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = controlBar(module);
    if (!bar) return;
    // The lower limit of 0.2 keeps the cell size, a divisor in renderGPUBrushes, above zero.
    addSlider(*bar, "scale", "$$$/collagemodule/label/title/Size=Size", iBrushScale, 0.2, 1);
    addSlider(*bar, "colors", "$$$/collagemodule/label/title/Posterize=Posterize", iColorQuant, 0, 1);
}

bool QKCollageProcessor::takeSetting(const std::string& selector, double value) {
    if (panelkit::either(selector, "scale", "scaleLive")) {
        iBrushScale = value;
    } else if (panelkit::either(selector, "colors", "colorsLive")) {
        iColorQuant = value;
        // Rendering reads the table and not iColorQuant, so a new value has no effect until this
        // runs.
        buildColorLUT();
    } else {
        return false;
    }
    return true;
}

std::string QKCollageProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply Torn Paper=Apply Torn Paper");
}

}  // namespace editor::processor
