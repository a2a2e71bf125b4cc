// The colour panel's slider tracks: every track shows what the colour would become if
// that slider alone moved.

#include <cmath>
#include <numbers>

#include "aeris/display/Graphics.h"
#include "aeris/display/GraphicsStyles.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBSlider.h"
#include "ui/QKColorModule.h"
#include "ui/theme/QKLevelSlider.h"
#include "ui/theme/QKLevelSliderTheme.h"
#include "utils/QKDebugOutput.h"
#include "utils/QKUtils.h"

namespace ui {

namespace {

// Stops, ratios and alphas are matched by index, so this list, kLevelHueStops, kHueRatios and the
// seven-entry alpha vectors must keep the same length.
const std::vector<std::uint32_t> kHueStops = {0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFF0000};
// The same hues in reverse: the box of an upright track runs from top to bottom, so the hue falls
// on the way down.
const std::vector<std::uint32_t> kLevelHueStops = {0xFF0000, 0xFF00FF, 0x0000FF, 0x00FFFF,
                                                   0x00FF00, 0xFFFF00, 0xFF0000};
// Positions on a 0 to 255 scale, close to sixths of the track. In kHueStops pure green, the third
// stop, sits at 82, about a third of the way along.
const std::vector<double> kHueRatios = {0, 41, 82, 127, 168, 210, 255};

// Only opens the fill. The caller still has to draw a shape and call endFill; beyond the box, PAD
// carries the end colours on.
void gradient(aeris::Graphics& g, const std::vector<std::uint32_t>& colours, const std::vector<double>& alphas,
              const std::vector<double>& ratios, const aeris::Matrix& box) {
    g.beginGradientFill(aeris::GradientType::LINEAR, colours, alphas, ratios, box, aeris::SpreadMethod::PAD,
                        aeris::InterpolationMethod::RGB, 0);
}

// The multiplication copies one byte into the red, green and blue places: 0x80 becomes 0x808080.
std::uint32_t greyOf(double brightness) {
    return static_cast<std::uint32_t>(QKColorModule::toByte(brightness) & 0xFF) * 0x010101u;
}

// Geometry shared by the two level backgrounds; it holds usable values only after levelTrack has
// returned true.
struct LevelTrack {
    aeris::Rectangle inner;
    aeris::Matrix box;
    double margin = 0;
};

// Fills track for a level slider. On a false return nothing has been written to it, and since both
// callers ask before they clear the sprite, the earlier drawing stays on screen.
bool levelTrack(const std::shared_ptr<neb::NEBSlider>& slider, const aeris::Rectangle& rect, LevelTrack& track,
                const char* operation) {
    auto level = std::dynamic_pointer_cast<QKLevelSlider>(slider);
    auto theme = QKLevelSliderTheme::instance();
    if (!level || !theme) {
        utils::QKDebugOutput::debugStr(std::string("QKColorModule ") + operation +
                                       (level ? ": no level slider theme" : ": the slider is no level slider") +
                                       "; the track is not drawn");
        return false;
    }
    track.margin = theme->getThumbMargin(level);
    const double m = track.margin;
    // The margin comes off the top and the bottom only: a rect 200 high at y 0 with a margin of 10
    // gives an inner track from 10 to 190.
    track.inner = aeris::Rectangle(rect.x, rect.y + m, rect.width, rect.height - 2 * m);
    const aeris::Rectangle& in = track.inner;
    // For an inner track 20 wide and 180 high at x 0, the square starts at x -80 and ends at 100,
    // so its centre is the track's centre at 10.
    if (level->get_isVertical()) {
        // A box turned upright spans its width: a square of the track's length, centred
        // on the track, runs the ramp from the top to the bottom of the track.
        track.box.createGradientBox(in.height, in.height, std::numbers::pi / 2, in.x + (in.width - in.height) / 2,
                                    in.y);
    } else {
        track.box.createGradientBox(in.width, in.height, 0, in.x, in.y);
    }
    return true;
}

}  // namespace

// Bits 0, 1 and 2 of mask stand for rSlider, gSlider and bSlider, so a mask of 5 leaves gSlider
// alone. The alpha slider is redrawn whatever the mask or slider type, because its background is
// painted in the composed colour.
void QKColorModule::updateSliderColors(int mask) {
    if (auto alphaSlider = control<neb::NEBSlider>("alphaSlider", "updateSliderColors")) alphaSlider->refreshGraphics();
    const QKColorObject& c = *iColorObj;
    const bool rgb = iSliderType == SLIDER_VIEW_TYPE_RGB;
    if (!rgb && iSliderType != SLIDER_VIEW_TYPE_HSB) return;
    const char* ids[] = {"rSlider", "gSlider", "bSlider"};
    for (int bit = 0; bit < 3; ++bit) {
        if (!(mask & (1 << bit))) continue;
        auto slider = control<neb::NEBSlider>(ids[bit], "updateSliderColors");
        if (!slider) continue;
        // Starting from the slider's present colours matters for bit 0 in HSB mode: neither branch
        // below changes them, so that slider is just redrawn.
        std::int32_t start = slider->get_startColor(), end = slider->get_endColor();
        if (rgb) {
            // The slider's own channel goes to 0 and then to 1 while the other two keep their
            // values. For (0.2, 0.5, 1) and bit 1 the track runs from (0.2, 0, 1) to (0.2, 1, 1).
            start = rgbToComp(bit == 0 ? 0 : c.rgbR, bit == 1 ? 0 : c.rgbG, bit == 2 ? 0 : c.rgbB);
            end = rgbToComp(bit == 0 ? 1 : c.rgbR, bit == 1 ? 1 : c.rgbG, bit == 2 ? 1 : c.rgbB);
        } else if (bit == 1) {
            start = hsbToRGB(c.hsbH, 0, c.hsbB);
            end = hsbToRGB(c.hsbH, 1, c.hsbB);
        } else if (bit == 2) {
            start = hsbToRGB(c.hsbH, c.hsbS, 0);
            end = hsbToRGB(c.hsbH, c.hsbS, 1);
        }
        slider->set_startColor(start);
        slider->set_endColor(end);
        slider->refreshGraphics();
    }
}

// Lays the hue ramp over a grey of the current brightness. Its opacity is saturation times
// brightness: at 0 for either one only the grey shows, and at 1 for both the ramp hides the grey.
void QKColorModule::drawHueSliderBackground(const std::shared_ptr<neb::NEBSlider>&,
                                            const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
    const double strength = iColorObj->hsbS * iColorObj->hsbB;
    aeris::Matrix box;
    box.createGradientBox(rect.width, rect.height, 0, 0, 0);
    aeris::Graphics& g = sprite->graphics();
    g.clear();
    g.beginFill(greyOf(iColorObj->hsbB), 1);
    g.drawRoundRect(rect.x, rect.y, rect.width, rect.height, 6, 6);
    g.endFill();
    gradient(g, kHueStops, std::vector<double>(7, strength), kHueRatios, box);
    g.drawRoundRect(rect.x, rect.y, rect.width, rect.height, 6, 6);
    g.endFill();
}

void QKColorModule::drawAlphaSliderBackground(const std::shared_ptr<neb::NEBSlider>&,
                                              const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
    // Keeps the low 24 bits; the opacity of the ramp comes from the separate alpha list.
    const std::uint32_t colour = get_rgbCompColor() & 0xFFFFFF;
    aeris::Matrix box;
    box.createGradientBox(rect.width, rect.height, 0, 0, 0);
    aeris::Graphics& g = sprite->graphics();
    g.clear();
    // The checker goes down first so that it shows through where the ramp of one colour is still
    // transparent.
    utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
    g.drawRoundRect(rect.x, rect.y, rect.width, rect.height, 6, 6);
    g.endFill();
    gradient(g, {colour, colour}, {0, 1}, {0, 255}, box);
    g.drawRoundRect(rect.x, rect.y, rect.width, rect.height, 6, 6);
    g.endFill();
}

void QKColorModule::drawHueLevelBackground(const std::shared_ptr<neb::NEBSlider>& slider,
                                           const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
    LevelTrack track;
    // This has to come before the clear below, or a failed lookup would wipe the track.
    if (!levelTrack(slider, rect, track, "drawHueLevelBackground")) return;
    const double strength = iColorObj->hsbS * iColorObj->hsbB;
    const std::uint32_t grey = greyOf(iColorObj->hsbB);
    const aeris::Rectangle& in = track.inner;
    aeris::Graphics& g = sprite->graphics();
    g.clear();
    g.beginFill(grey, 1);
    g.drawRoundRect(rect.x, rect.y, rect.width, rect.height, 6, 6);
    g.endFill();
    // Tints the whole rounded shape red, because the ramp begins and ends in red: the strips above
    // and below the inner track then continue its end colours.
    g.beginFill(0xFF0000, strength);
    g.drawRoundRect(rect.x, rect.y, rect.width, rect.height, 6, 6);
    g.endFill();
    // The ramp may be translucent, so the inner part is made plain grey again first; otherwise the
    // red tint would show through the other hues.
    g.beginFill(grey, 1);
    g.drawRect(in.x, in.y, in.width, in.height);
    g.endFill();
    gradient(g, kLevelHueStops, std::vector<double>(7, strength), kHueRatios, track.box);
    g.drawRect(in.x, in.y, in.width, in.height);
    g.endFill();
}

void QKColorModule::drawAlphaLevelBackground(const std::shared_ptr<neb::NEBSlider>& slider,
                                             const std::shared_ptr<aeris::Sprite>& sprite,
                                             const aeris::Rectangle& rect) {
    LevelTrack track;
    if (!levelTrack(slider, rect, track, "drawAlphaLevelBackground")) return;
    const std::uint32_t colour = get_rgbCompColor() & 0xFFFFFF;
    const double m = track.margin;
    const aeris::Rectangle& in = track.inner;
    aeris::Graphics& g = sprite->graphics();
    g.clear();
    utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
    g.drawRoundRect(rect.x, rect.y, rect.width, rect.height, 6, 6);
    g.endFill();
    // At alpha 0 this cap adds no colour, so the checker stays visible at the transparent end.
    g.beginFill(colour, 0);
    g.drawRoundRect(rect.x, rect.y + rect.height - 2 * m, rect.width, 2 * m, 6, 6);
    g.endFill();
    // The opaque cap is twice the margin high, which puts its lower rounded corners inside the
    // inner track. With a margin of 10 it covers 0 to 20, and the checker drawn next takes back 10
    // to 20.
    g.beginFill(colour, 1);
    g.drawRoundRect(rect.x, rect.y, rect.width, 2 * m, 6, 6);
    g.endFill();
    utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
    g.drawRect(in.x, in.y, in.width, in.height);
    g.endFill();
    // Opacity falls along the box, so on an upright track the opaque end meets the cap at the top.
    gradient(g, {colour, colour}, {1, 0}, {0, 255}, track.box);
    g.drawRect(in.x, in.y, in.width, in.height);
    g.endFill();
}

}  // namespace ui
