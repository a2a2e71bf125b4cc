/*
 * Computes on the CPU, in double precision, the image that each colour filter is expected to
 * produce. The formulas sit in two tables keyed by shader id: one for filters that need only a
 * pixel's own colour, the other for those that also need its position or its neighbours. The
 * function reference looks in the first table, falls back to the second, and runs the chosen
 * formula over every pixel. Formulas read only the source image and write to a separate one, so
 * the order of the pixels does not matter.
 */
#include "ShaderReference.h"

namespace editor::processor::test {
namespace {

// Each formula gets the straight colour, its luma and the parameters, and returns a colour; alpha
// is carried over by the caller. The map is built on first use and lives until the program ends,
// so the returned reference stays valid.
const std::map<std::string, LocalFormula>& localFormulas() {
    static const std::map<std::string, LocalFormula> f = {
        {"tintShader", [](V3 c, double L, const Params& p) { return mix(c, p.color("tintColor") * L, p["amount"]); }},
        {"multiGradientMapShader",
         [](V3, double L, const Params& p) {
             // The two ramps meet in midColor at L = 0.5, where 2 * L is 1 and 2 * L - 1 is 0. At
             // L = 0.25 the result is halfway between shadow and mid.
             return L < 0.5 ? mix(p.color("shadowColor"), p.color("midColor"), 2 * L)
                            : mix(p.color("midColor"), p.color("highlightColor"), 2 * L - 1);
         }},
        {"thresholdShader", [](V3, double L, const Params& p) { return all(clamp01((L - p["level"]) * 8 + 0.5)); }},
        {"posterizeShader",
         [](V3 c, double, const Params& p) {
             // Five levels mean four intervals. The lower bound of 1 keeps 1 / n finite when one
             // level or none is asked for.
             const double n = std::max(p["levels"] - 1, 1.0);
             return V3{posterizeStep(c.r * n, 8), posterizeStep(c.g * n, 8), posterizeStep(c.b * n, 8)} * (1 / n);
         }},
        {"oldSepiaShader",
         [](V3 c, double L, const Params& p) { return mix(c, V3{1.07, 0.74, 0.43} * L, p["amount"]); }},
        {"sleepyHollowShader",
         [](V3 c, double L, const Params& p) {
             const V3 g = mix(c, all(L), 0.7) * V3{0.85, 0.95, 1.1};
             // Contrast pivots on 0.5: with a contrast of 1.5, 0.8 becomes 0.3 * 1.5 + 0.5 = 0.95.
             return (g + -0.5) * p["contrast"] + 0.5;
         }},
        {"hdrLookShader",
         [](V3 c, double L, const Params& p) {
             // An S-curve that keeps 0, 0.5 and 1 in place and steepens the middle: 0.25 falls to
             // about 0.156 and 0.75 rises to about 0.844.
             auto s = [](double x) { return x * x * (3 - 2 * x); };
             const double k = p["strength"];
             return mix(c, V3{s(c.r), s(c.g), s(c.b)}, k) + (c - all(L)) * (k * 0.25);
         }},
        {"softLightShader",
         [](V3 c, double, const Params& p) {
             return mix(c, V3{softLight(c.r), softLight(c.g), softLight(c.b)}, p["amount"]);
         }},
        {"sunnyAfternoonShader",
         [](V3 c, double L, const Params& p) {
             const double w = p["warmth"];
             // The tint is strongest in black and gone at L = 1. The second term closes a tenth of
             // the gap to white, so white itself stays unchanged.
             return c + V3{0.15, 0.06, -0.12} * (w * (1 - L)) + (all(1) - c) * (w * 0.1);
         }},
        {"moonlightShader",
         [](V3 c, double L, const Params& p) { return mix(c, V3{0.6 * L, 0.75 * L, 1.1 * L + 0.05}, p["amount"]); }},
        {"colorizeShader",
         [](V3, double L, const Params& p) {
             // One channel of the hue wheel, picked by the shift. Hue 0 gives k(0) = 1 and k(4) =
             // k(2) = 0, which is red; hue 120 gives green.
             auto k = [&](double shift) {
                 const double v = std::fmod(p["hue"] / 60 + shift, 6.0);
                 return std::clamp(std::abs(v - 3) - 1, 0.0, 1.0);
             };
             // The colour range shrinks to nothing at black and white and is widest at L = 0.5,
             // where full saturation at hue 0 gives exactly (1, 0, 0).
             return all(L) + (V3{k(0), k(4), k(2)} + -0.5) * ((1 - std::abs(2 * L - 1)) * p["saturation"]);
         }},
        {"saturationShader", [](V3 c, double L, const Params& p) { return mix(all(L), c, 1 + p["saturation"]); }},
        {"temperatureShader",
         [](V3 c, double, const Params& p) {
             return c * (V3{0.2, 0, -0.2} * p["temperature"] + V3{0, 0.15, 0} * p["tint"] + 1.0);
         }},
        {"contrastBrightnessShader",
         [](V3 c, double, const Params& p) { return (c + -0.5) * (1 + p["contrast"]) + (0.5 + p["brightness"]); }},
        {"toneCurveShader",
         [](V3 c, double L, const Params& p) {
             // The squared weights keep each control at its own end: at L = 0 shadows count 0.6
             // and highlights nothing, and at L = 0.5 both count 0.15.
             const double lift = 0.6 * p["shadows"] * (1 - L) * (1 - L), cut = 0.6 * p["highlights"] * L * L;
             return c + (all(1) - c) * lift - c * cut;
         }},
        {"colorBalanceShader",
         [](V3 c, double L, const Params& p) {
             return c + V3{p["cyanRed"], p["magentaGreen"], p["yellowBlue"]} * (0.25 * (1 - std::abs(2 * L - 1)));
         }},
        {"replaceColorShader",
         [](V3 c, double, const Params& p) {
             const V3 d = c - p.color("sourceColor");
             // The divisor is the diagonal of the colour cube, the square root of 3, times the
             // tolerance. With a tolerance of 0.5 the weight reaches 0 at a distance of 0.866. The
             // minimum of 0.01 prevents a division by zero.
             const double w = clamp01(1 - std::sqrt(d.r * d.r + d.g * d.g + d.b * d.b) /
                                              (1.7320508 * std::max(p["tolerance"], 0.01)));
             // Shifts the colour by the difference instead of overwriting it, so shading around
             // the source colour survives.
             return c + (p.color("targetColor") - p.color("sourceColor")) * w;
         }},
    };
    return f;
}

// These formulas get the whole image, the pixel's index and its centre, and return a complete
// pixel, so each one settles alpha itself.
const std::map<std::string, PositionFormula>& positionFormulas() {
    static const std::map<std::string, PositionFormula> f = {
        {"halftoneShader",
         [](const Image& im, int x, int y, double Px, double Py, const Params& p) {
             const V4 c = im.at(x, y);
             const double cell = p["cellSize"];
             const double qx = std::fmod(Px, cell) / cell - 0.5, qy = std::fmod(Py, cell) / cell - 0.5;
             const double r = 2 * std::sqrt(qx * qx + qy * qy);
             // r is 1 at the middle of a cell's side, so cell * 0.5 turns it into pixels and the
             // dot's edge fades over one pixel. Darker pixels give larger dots, up to 0.75 of that
             // distance.
             const double ink = clamp01((0.75 * (1 - luma(c)) - r) * cell * 0.5 + 0.5);
             return withAlpha(all(1 - ink), c.a);
         }},
        {"stampShader",
         [](const Image& im, int x, int y, double Px, double Py, const Params& p) {
             const V4 c = im.at(x, y);
             // A triangle wave along the diagonal, 1 where a stripe begins and 0 halfway. It moves
             // the black and white threshold between 0.2 and 0.8.
             const double s = 2 * std::abs(fract((Px + Py) / p["spacing"]) - 0.5);
             return withAlpha(all(clamp01((luma(c) - mix(0.2, 0.8, s)) * 16 + 0.5)), c.a);
         }},
        {"monitorShader",
         [](const Image& im, int x, int y, double, double Py, const Params& p) {
             const V4 c = im.at(x, y);
             const double s = 2 * std::abs(fract(Py / p["lineSize"]) - 0.5);
             return withAlpha(straight(c) * V3{0.9, 1.05, 0.95} * mix(1, 0.55, s), c.a);
         }},
        {"grainyNightShader",
         [](const Image& im, int x, int y, double Px, double Py, const Params& p) {
             const V4 c = im.at(x, y);
             const V3 s = straight(c);
             // The grain depends only on the pixel's coordinates, so it is the same on every run.
             // Pixel (1, 1) gives 138 / 255, about 0.54.
             const double h = std::fmod(37 * std::floor(Px) + 101 * std::floor(Py), 256.0) / 255;
             return withAlpha(mix(all(luma(s)), s, 0.3) * 0.7 + (h - 0.5) * p["grain"], c.a);
         }},
        {"sharpenShader",
         [](const Image& im, int x, int y, double, double, const Params& p) {
             const V4 c = im.at(x, y);
             const V4 m = (im.at(x - 1, y) + im.at(x + 1, y) + im.at(x, y - 1) + im.at(x, y + 1)) * 0.25;
             const V4 o = c + (c - m) * p["amount"];
             const double a = clamp01(o.a);
             // Colour is held at or below alpha, as premultiplied pixels require, so alpha has to
             // be clamped first.
             return V4{std::clamp(o.r, 0.0, a), std::clamp(o.g, 0.0, a), std::clamp(o.b, 0.0, a), a};
         }},
        {"directionalBlurShader",
         [](const Image& im, int x, int y, double, double, const Params& p) {
             const double r = p["angle"] * M_PI / 180;
             // Quarter steps times k from -4 to 4 reach the full blur distance both ways. A
             // distance of 8 at angle 0 samples every 2 px from -8 to 8.
             const double dx = std::cos(r) * p["blurDistance"] * 0.25, dy = std::sin(r) * p["blurDistance"] * 0.25;
             V4 sum;
             for (int k = -4; k <= 4; ++k) sum = sum + im.bilinear(x + 0.5 + dx * k, y + 0.5 + dy * k);
             return sum * (1.0 / 9);
         }},
        {"ripple",
         [](const Image& im, int x, int y, double Px, double Py, const Params& p) {
             // A centre that is not given counts as 0, the middle of the image; -1 and 1 are its
             // edges.
             const double cx = p.n.count("centerX") ? p["centerX"] : 0, cy = p.n.count("centerY") ? p["centerY"] : 0;
             const double dx = Px - (cx * 0.5 + 0.5) * im.width, dy = Py - (cy * 0.5 + 0.5) * im.height;
             const double r = std::sqrt(dx * dx + dy * dy);
             // At the centre there is no direction to shift in, and the division by r below would
             // fail.
             if (r < 0.001) return im.bilinear(x + 0.5, y + 0.5);
             const double k = p["amplitude"] * std::sin(2 * M_PI * r / p["wavelength"]) / r;
             return im.bilinear(x + 0.5 + dx * k, y + 0.5 + dy * k);
         }},
        {"glassShader",
         [](const Image& im, int x, int y, double Px, double Py, const Params& p) {
             const double sx = std::sin(2 * M_PI * Py / p["waveSize"]), sy = std::sin(2 * M_PI * Px / p["waveSize"]);
             return im.bilinear(x + 0.5 + p["amplitude"] * sx, y + 0.5 + p["amplitude"] * sy);
         }},
        {"graphicPenShader",
         [](const Image& im, int x, int y, double Px, double Py, const Params& p) {
             const V4 c = im.at(x, y);
             const double s = 2 * std::abs(fract((Px - Py) / p["spacing"]) - 0.5);
             const double line = clamp01(((1 - luma(c)) - s) * 8 + 0.5);
             // The stronger of edge and hatching wins instead of their sum. Hatching alone stops
             // at 0.8, so only edges reach full black.
             const double v = 1 - std::max(clamp01(im.edge(x, y) * p["strength"]), 0.8 * line);
             return withAlpha(all(v), c.a);
         }},
        {"charcoalShader",
         [](const Image& im, int x, int y, double, double, const Params& p) {
             const V4 c = im.at(x, y);
             return withAlpha(all((1 - clamp01(im.edge(x, y) * p["strength"])) * mix(0.6, 1, luma(c))), c.a);
         }},
        {"comicShader",
         [](const Image& im, int x, int y, double, double, const Params& p) {
             const V4 c = im.at(x, y);
             const V3 s = straight(c) * 3;
             const V3 q = V3{posterizeStep(s.r, 8), posterizeStep(s.g, 8), posterizeStep(s.b, 8)} * (1.0 / 3);
             return withAlpha(q * (1 - clamp01(im.edge(x, y) * p["edges"])), c.a);
         }},
        {"pencilShader",
         [](const Image& im, int x, int y, double, double, const Params& p) {
             const V4 c = im.at(x, y);
             return withAlpha(all(clamp01(1 - im.edge(x, y) * p["strength"]) * mix(0.85, 1, luma(c))), c.a);
         }},
        {"oldPhotoCopyShader",
         [](const Image& im, int x, int y, double, double, const Params& p) {
             const V4 c = im.at(x, y);
             double m = 0;
             for (int j = -1; j <= 1; ++j)
                 for (int i = -1; i <= 1; ++i) m += luma(im.at(x + i, y + j));
             const double L = luma(c);
             // In a flat area the local difference is zero and v is 0.5 * L + 0.3, from 0.3 for
             // black to 0.8 for white.
             const double v = clamp01((L - m / 9) * p["contrast"] + 0.5 * L + 0.3);
             return withAlpha(V3{0.95, 0.93, 0.85} * v, c.a);
         }},
        {"softSkinShader",
         [](const Image& im, int x, int y, double, double, const Params& p) {
             V4 b;
             for (int j = -2; j <= 2; ++j)
                 for (int i = -2; i <= 2; ++i) b = b + im.at(x + i, y + j);
             return mix(im.at(x, y), b * (1.0 / 25), p["amount"]);
         }},
        {"denoiseShader",
         [](const Image& im, int x, int y, double, double, const Params& p) {
             V4 b;
             // The weights are 4 in the centre, 2 at the sides and 1 in the corners, 16 in all,
             // hence the 1 / 16 below.
             for (int j = -1; j <= 1; ++j)
                 for (int i = -1; i <= 1; ++i) b = b + im.at(x + i, y + j) * ((2 - std::abs(i)) * (2 - std::abs(j)));
             return mix(im.at(x, y), b * (1.0 / 16), p["amount"]);
         }},
    };
    return f;
}

}  // namespace

Image reference(const std::string& id, const Image& im, const Params& p) {
    Image out{im.width, im.height, std::vector<std::uint32_t>(im.words.size())};
    const auto& local = localFormulas();
    const auto f = local.find(id);
    // Null marks a local formula. An id that is in neither table makes at() throw instead of
    // giving a blank image.
    const PositionFormula* position = f == local.end() ? &positionFormulas().at(id) : nullptr;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            V4 o;
            if (!position) {
                const V4 px = im.at(x, y);
                const V3 c = straight(px);
                o = withAlpha(f->second(c, luma(c), p), px.a);
            } else {
                // Adding 0.5 passes the pixel's centre, while x and y stay whole for reading the
                // image.
                o = (*position)(im, x, y, x + 0.5, y + 0.5, p);
            }
            out.words[std::size_t(y) * std::size_t(im.width) + std::size_t(x)] = word(o);
        }
    return out;
}

}  // namespace editor::processor::test
