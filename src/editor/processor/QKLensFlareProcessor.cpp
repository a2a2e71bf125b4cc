/*
 * Paints synthetic lens flares over an image by screening gradient shapes onto it. The flare sets
 * are read from XML once, each is rendered to a thumbnail, and the same drawing code later serves
 * the live preview and the full-size result. That code takes its geometry from shared members: the
 * image size, the light position, the current set's scale and the user's scale, which must be set
 * before anything is drawn. In a session, dragging on the canvas moves the light, the panel's
 * controls change set, intensity and scale, and each such change renders the preview again from
 * the layer's own pixels. Apply hands the work to the manager, and cancel asks it to drop the
 * preview.
 */
#include "editor/processor/QKLensFlareProcessor.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/view/NEBView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "ui/QKImagePreviewInterface.h"

namespace editor::processor {

namespace flare {

using aeris::Point;
// Stands for a missing or unreadable number. It passes through the arithmetic until a renderer's
// finite check skips the feature, so bad data costs one shape and not the whole set.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fallback covers only an absent attribute. One that is present but has no number in it gives
// NaN, so a disk with ro="abc" is not drawn, while one without "ro" is drawn unrotated.
double attr(const aeris::XML& e, const char* name, double fallback) {
    auto text = e.attributeIfPresent(name);
    return text ? QKLensFlareProcessor::readNumber(*text) : fallback;
}

bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Packs channels given as 0 to 1 into 0xRRGGBB: (1, 0.5, 0) becomes 0xFF7F00.
std::uint32_t colorOf(double r, double g, double b) {
    auto byte = [](double c) {
        // Truncates, so 0.5 gives 127 and not 128. Negative and non-finite channels become 0, and
        // the upper cap keeps the conversion to an unsigned integer defined.
        const double v = std::trunc(c * 255);
        return std::isfinite(v) && v > 0 ? std::uint32_t(std::min(v, 4294967295.0)) : 0u;
    };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// The stops of a `colors` list (whole groups of five only) with each ratio, colour and alpha.
struct Stops {
    // Parallel lists: the same index in all three describes one stop, so they must grow together.
    std::vector<std::uint32_t> colors;
    std::vector<double> alphas, ratios;
};

// Each group of five is ratio, red, green, blue, alpha. The callers pass functions for the first
// and last, which is how intensity reshapes a gradient without changing the stored numbers.
template <class Ratio, class Alpha>
Stops stopsOf(const std::vector<double>& c, Ratio ratio, Alpha alpha) {
    Stops s;
    // A trailing partial group is ignored: 12 numbers make two stops.
    for (std::size_t i = 0; i + 4 < c.size(); i += 5) {
        const double r = ratio(c[i]), a = alpha(c[i + 4]);
        // A stop the drawing cannot place is left out.
        if (!finite({r, a})) continue;
        s.colors.push_back(colorOf(c[i + 1], c[i + 2], c[i + 3]));
        s.alphas.push_back(a);
        // Gradient ratios run from 0 to 255, so a stored ratio of 1.2, scaled to 306, lands on the
        // outer edge.
        s.ratios.push_back(std::clamp(r, 0.0, 255.0));
    }
    return s;
}

// PAD extends the last stop's colour and alpha past the circle, so whatever area the caller fills
// outside it takes that stop.
void beginRadial(aeris::Graphics& g, const Stops& s, const aeris::Matrix& m) {
    g.beginGradientFill(aeris::GradientType::RADIAL, s.colors, s.alphas, s.ratios, m, aeris::SpreadMethod::PAD,
                        aeris::InterpolationMethod::RGB, 0);
}

// A circle of radius r about c as a gradient box.
aeris::Matrix circleBox(const Point& c, double r) {
    // The box is placed by its top left corner: centre (100, 50) with radius 20 gives a box 40
    // wide starting at (80, 30).
    aeris::Matrix m;
    m.createGradientBox(2 * r, 2 * r, 0, c.x - r, c.y - r);
    return m;
}

}  // namespace flare

// The image size stays NaN until thumbnails are made or a session starts. Until then every feature
// location is NaN and the renderers draw nothing.
QKLensFlareProcessor::QKLensFlareProcessor()
    : iImageWidth(flare::kNaN), iImageHeight(flare::kNaN) {
    iNeedsShrinkPreview = true;
    // Canvas touches arrive in the point tracking methods, which move the light.
    iWantsTouch = true;
}

// The sets must be read before the thumbnails, which are rendered from them.
void QKLensFlareProcessor::postCreate() {
    QKPanelImageProcessor::postCreate();
    readFlares();
    createThumbnails();
}

// ---- reading ----

double QKLensFlareProcessor::readNumber(const std::string& text) {
    // Reads the number at the start of the text and ignores what follows it: "12px" gives 12 and "
    // -3.5e2x" gives -350.
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f' ||
                     text[i] == '\v'))
        ++i;
    bool negative = false;
    // The sign is taken off here and put back at the end, because from_chars does not accept a
    // leading plus.
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t body = i;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    std::size_t count = digits();
    if (i < n && text[i] == '.') {
        ++i;
        count += digits();
    }
    // Digits on either side of the point are enough, so ".5" and "5." are numbers, while "", "-"
    // and "." give NaN.
    if (count == 0) return flare::kNaN;
    // The exponent is taken only when a digit follows it, so "2em" reads as 2 with the rest
    // ignored.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && text[j] >= '0' && text[j] <= '9') {
            i = j;
            digits();
        }
    }
    double value = 0;
    // from_chars does not depend on the locale, so the decimal separator is a point on every
    // system.
    std::from_chars(text.data() + body, text.data() + i, value);
    return negative ? -value : value;
}

// Empty fields are kept as NaN so that later numbers hold their positions: "1,,3" gives 1, NaN, 3.
// An empty text gives a single NaN, which is too short to form a gradient stop.
std::vector<double> QKLensFlareProcessor::readNumbers(const std::string& text) {
    std::vector<double> out;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        out.push_back(readNumber(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

// Channels missing from the list count as 0: "1,0.5" gives 0xFF7F00.
std::uint32_t QKLensFlareProcessor::readColor(const std::string& text) {
    const std::vector<double> c = readNumbers(text);
    auto at = [&](std::size_t i) { return i < c.size() ? c[i] : flare::kNaN; };
    return flare::colorOf(at(0), at(1), at(2));
}

void QKLensFlareProcessor::readFlares() { readFlares(neb::NEBXMLResource::getXML(RESOURCE_ID)); }

// Replaces all sets. A null root leaves the list empty and the current index at -1.
void QKLensFlareProcessor::readFlares(const aeris::XML& root) {
    iFlares.clear();
    if (!root.isNull()) {
        for (const auto& setElement : root.children()) {
            if (!setElement || !setElement.isElement()) continue;
            QKFlareSet set;
            set.flareName = setElement.attribute("name");
            // Without a scale, the set's disks and rays have no finite size and are skipped. Its
            // lights still draw, since their radius depends on the image size alone.
            set.scale = flare::attr(setElement, "s", flare::kNaN);
            for (const auto& e : setElement.children()) {
                if (!e || !e.isElement()) continue;
                QKFlareFeature f;
                f.type = e.attribute("t");
                f.drawSelection = e.attribute("ds") == "true";
                // The position along the line from the light to its mirror point: 0, the default,
                // is at the light and 1 at the mirror point.
                if (f.type == "d" || f.type == "l" || f.type == "r") f.start = flare::attr(e, "st", 0);
                if (f.type == "d" || f.type == "l") {
                    // A feature with no radius, or with too few numbers for one stop, is kept in
                    // the set but never drawn.
                    f.radius = flare::attr(e, "ra", flare::kNaN);
                    f.colors = readNumbers(e.attribute("gr"));
                }
                if (f.type == "d") {
                    f.rotation = flare::attr(e, "ro", 0);
                    f.offset = flare::attr(e, "of", 0);
                    f.heightScale = flare::attr(e, "yS", 1);
                }
                // End point, alpha and angle have no usable default, so a ray lacking one of them
                // is skipped when drawn. Without "co" the colour stays at the feature's initial
                // value.
                if (f.type == "r") {
                    f.end = aeris::Point(flare::attr(e, "ex", flare::kNaN), flare::attr(e, "ey", flare::kNaN));
                    if (auto co = e.attributeIfPresent("co")) f.color = readColor(*co);
                    f.alpha = flare::attr(e, "al", flare::kNaN);
                    f.angle = flare::attr(e, "an", flare::kNaN);
                }
                set.features.push_back(std::move(f));
            }
            iFlares.push_back(std::move(set));
        }
    }
    // Without sets there is nothing to choose: the session renders nothing.
    iCurrentFlareIdx = iFlares.empty() ? -1 : 0;
    // The renderers read this member and not the set's own scale, so it has to change whenever the
    // current index does.
    if (!iFlares.empty()) iSetScale = iFlares[0].scale;
}

// ---- geometry and drawing ----

void QKLensFlareProcessor::rotatePoint(aeris::Point& p, double a) {
    // Both results are computed before p is written, since each needs the old x and y. With y
    // pointing down, positive angles turn clockwise on screen: (10, 0) turned by 90 degrees
    // becomes (0, 10).
    const double x = p.x * std::cos(a) - p.y * std::sin(a);
    const double y = p.x * std::sin(a) + p.y * std::cos(a);
    p.x = x;
    p.y = y;
}

double QKLensFlareProcessor::smoothstep(double edge0, double edge1, double x) {
    if (x >= edge1) return 1;
    if (x <= edge0 || edge1 <= edge0) return 0;
    const double u = (x - edge0) / (edge1 - edge0);
    return 3 * u * u - 2 * u * u * u;
}

// Gives a feature's position in document coordinates, before any preview scale or offset.
aeris::Point QKLensFlareProcessor::getShapeLocation(const QKFlareFeature& f) const {
    const aeris::Point L = iRayStart;
    // The light mirrored through the image centre. In a 400 x 200 image with the light at (100,
    // 100) it is (300, 100), and a start of 0.5 falls on the centre (200, 100). Starts outside 0
    // to 1 lie beyond the two points.
    const aeris::Point M(iImageWidth - L.x, iImageHeight - L.y);
    const double t = f.start;
    aeris::Point P(L.x * (1 - t) + M.x * t, L.y * (1 - t) + M.y * t);
    if (f.type == "d" && f.offset != 0) {
        // Perpendicular to the line from light to mirror point. In the 400 x 200 example it points
        // up, so an offset of 10 at scale 1 raises the disk by 10 pixels.
        aeris::Point n(M.y - L.y, L.x - M.x);
        const double len = std::hypot(n.x, n.y);
        // With the light exactly in the centre the two points coincide and there is no direction
        // to shift in, so the offset is dropped.
        if (len > 0) {
            const double k = f.offset * iSetScale * iShapeScale / len;
            P.x += n.x * k;
            P.y += n.y * k;
        }
    }
    return P;
}

// Draws a glow whose radius is a fraction of the longer image side, so neither the set's nor the
// user's scale changes it.
void QKLensFlareProcessor::renderLight(const QKFlareFeature& f, aeris::Graphics& g, double I,
                                       const aeris::Point& offset, double k) {
    const aeris::Point at = getShapeLocation(f);
    // From document to destination pixels: scale first, then subtract the offset, which is already
    // in destination pixels. Location (400, 200) with k = 0.5 and offset (50, 20) gives (150, 80).
    const aeris::Point Pd(at.x * k - offset.x, at.y * k - offset.y);
    // Fades the glow out below intensity 0.1; from there up the stops keep their own alpha.
    const double a = smoothstep(0, 0.1, I);
    // Below half intensity the stops only draw inward, above it they are also pushed outward. A
    // stop at 0.8 lands on 0.4 (ratio 102) at intensity 0.25, and is held at 1 (ratio 255) at full
    // intensity.
    const double push = std::max(I - 0.5, 0.0), pull = std::sqrt(I);
    const flare::Stops stops = flare::stopsOf(
        f.colors, [&](double c0) { return std::min(push + c0 * pull, 1.0) * 255; }, [&](double c4) { return c4 * a; });
    const double R = std::max(iImageWidth, iImageHeight) * f.radius * k;
    if (stops.ratios.empty() || !flare::finite({Pd.x, Pd.y, R}) || R <= 0) return;
    flare::beginRadial(g, stops, flare::circleBox(Pd, R));
    // The rectangle has the document's size, not multiplied by k; what falls outside the
    // destination is clipped.
    g.drawRect(0, 0, iImageWidth, iImageHeight);
    g.endFill();
}

// Draws an ellipse whose stops stay where they are while intensity changes only their alpha, by
// its square root: intensity 0.25 halves it.
void QKLensFlareProcessor::renderDisk(const QKFlareFeature& f, aeris::Graphics& g, double I,
                                      const aeris::Point& offset, double k) {
    const aeris::Point at = getShapeLocation(f);
    const aeris::Point Pd(at.x * k - offset.x, at.y * k - offset.y);
    const double root = std::sqrt(I);
    const flare::Stops stops =
        flare::stopsOf(f.colors, [](double c0) { return c0 * 255; }, [&](double c4) { return c4 * root; });
    const double u = f.radius * iSetScale * iShapeScale * k, hs = f.heightScale;
    if (stops.ratios.empty() || !flare::finite({Pd.x, Pd.y, u, hs, f.rotation}) || u <= 0 || hs == 0) return;
    aeris::Matrix m;
    // The box is built around the origin so that the rotation turns the ellipse about its own
    // centre. Moving it into place first would swing it around the bitmap's corner instead.
    m.createGradientBox(2 * u, 2 * u * hs, 0, -u, -u * hs);
    m.rotate(f.rotation * std::numbers::pi / 180);
    m.translate(Pd.x, Pd.y);
    flare::beginRadial(g, stops, m);
    // This square contains the ellipse at any rotation as long as heightScale is no more than 1.
    g.drawRect(Pd.x - u, Pd.y - u, 2 * u, 2 * u);
    g.endFill();
}

// Draws a thin triangle from the feature's location to the end point and to that end point turned
// by the ray's angle, fading out along its length.
void QKLensFlareProcessor::renderRay(const QKFlareFeature& f, aeris::Graphics& g, double I,
                                     const aeris::Point& offset, double k) {
    const aeris::Point at = getShapeLocation(f);
    const aeris::Point Pd(at.x * k - offset.x, at.y * k - offset.y);
    const double s = iSetScale * iShapeScale * k, root = std::sqrt(I);
    const aeris::Point V(f.end.x * s, f.end.y * s);
    const double R = std::hypot(f.end.x, f.end.y) * s;
    if (!flare::finite({Pd.x, Pd.y, V.x, V.y, R, f.alpha, f.angle}) || R <= 0) return;
    aeris::Point W = V;
    rotatePoint(W, f.angle * std::numbers::pi / 180);
    // The second stop is transparent and sits at the square root of the intensity, so a weaker ray
    // is both fainter and shorter: at 0.25 its alpha is halved and it ends halfway.
    flare::beginRadial(g, flare::Stops{{f.color, f.color}, {f.alpha * root, 0}, {0, root * 255}},
                       flare::circleBox(Pd, R));
    g.moveTo(Pd.x, Pd.y);
    g.lineTo(Pd.x + V.x, Pd.y + V.y);
    g.lineTo(Pd.x + W.x, Pd.y + W.y);
    g.lineTo(Pd.x, Pd.y);
    g.endFill();
}

// Adds flares to what the destination already holds, so callers must first fill it with the image.
// Set index -1 means the current set; an index out of range draws nothing.
void QKLensFlareProcessor::renderFlares(const std::shared_ptr<aeris::BitmapData>&,
                                        const std::shared_ptr<aeris::BitmapData>& destination, double intensity,
                                        const aeris::Point& offset, const std::optional<aeris::Rectangle>&, double scale,
                                        int setIndex) {
    const int index = setIndex == -1 ? iCurrentFlareIdx : setIndex;
    if (!destination || index < 0 || index >= int(iFlares.size())) return;
    auto layer = std::make_shared<aeris::Shape>();
    aeris::Graphics& g = layer->graphics();
    const auto& features = iFlares[std::size_t(index)].features;
    for (const auto& f : features) {
        if (f.type == "d") renderDisk(f, g, intensity, offset, scale);
        if (f.type == "r") renderRay(f, g, intensity, offset, scale);
    }
    // Lights come in a second pass so that they lie over the disks and rays, whatever their order
    // in the set.
    for (const auto& f : features)
        if (f.type == "l") renderLight(f, g, intensity, offset, scale);
    // The features are first combined in one shape and then screened once. Screening can only
    // brighten, and empty parts of the shape leave the image as it was.
    destination->draw(layer, std::nullopt, std::nullopt, aeris::BlendMode::SCREEN);
}

// Borrows the session's geometry members. The image size and light position keep the thumbnail
// values afterwards, so startUI has to set them before a document is rendered.
void QKLensFlareProcessor::createThumbnails() {
    iImageWidth = THUMB_WIDTH;
    iImageHeight = THUMB_HEIGHT;
    iRayStart = aeris::Point(120, 40);
    // Disks and rays are sized in pixels, so they are shrunk to suit the small bitmap.
    iShapeScale = 0.2;
    for (std::size_t i = 0; i < iFlares.size(); ++i) {
        // Opaque black is neutral under screening, so the thumbnail shows the flare alone.
        auto thumb = std::make_shared<aeris::BitmapData>(THUMB_WIDTH, THUMB_HEIGHT, true, 0xFF000000);
        // Each set at its own scale.
        const double setScale = iSetScale;
        iSetScale = iFlares[i].scale;
        renderFlares(thumb, thumb, 0.5, aeris::Point(0, 0), thumb->rect(), 1, int(i));
        iSetScale = setScale;
        iFlares[i].thumbnail = thumb;
    }
    iShapeScale = 1;
}

// ---- the session ----

void QKLensFlareProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                   const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
    if (!model) return;
    // Has to come before the first preview, which uses the inverted selection map when there is a
    // selection.
    calcInvertSelection(*model);
    iImageWidth = model->width();
    iImageHeight = model->height();
    // A quarter of the way in and halfway down, so the mirror point is at three quarters and the
    // features start out spread along the horizontal middle.
    iRayStart = aeris::Point(double(model->width()) / 4, double(model->height()) / 2);
    panelkit::openBottomPanel(model, MODULE_ID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), REF_ID,
                              true);
}

void QKLensFlareProcessor::showThumbnail() {
    // The index is -1 when no set was read, and then there is no thumbnail to show.
    if (iCurrentFlareIdx < 0 || iCurrentFlareIdx >= int(iFlares.size())) return;
    iThumbnailBitmap = std::make_shared<aeris::Bitmap>(iFlares[std::size_t(iCurrentFlareIdx)].thumbnail);
    auto view = std::dynamic_pointer_cast<::ui::QKImagePreviewInterface>(panelkit::panelObject(iModule, "imageView"));
    if (!view) return;
    auto image = neb::NEBObject::create<neb::NEBImage>();
    image->initFromDisplayObject(iThumbnailBitmap);
    view->setImage(image);
    if (auto v = std::dynamic_pointer_cast<neb::NEBView>(view)) v->refreshGraphics("");
}

void QKLensFlareProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelkit::panelObject(module, "controlBarView"));
    if (!bar) return;
    using Bar = ::ui::QKControlBarView;
    bar->set_target(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    // The first entry is the selected index and the names follow it; with no sets it is held at 0.
    aeris::Value names = aeris::Value::array({double(std::max(iCurrentFlareIdx, 0))});
    for (const auto& set : iFlares) names.push(set.flareName);
    // The names given to the controls are the selectors that controlMessage compares, so both
    // places must change together.
    bar->addControl(aeris::Value(), Bar::TYPE_POPUP, "typePopup", "$$$/lensflaremodule/label/title/Type=Type", nullptr,
                    names, 0);
    bar->addControl(aeris::Value(), Bar::TYPE_SLIDER, "intensity",
                    "$$$/lensflaremodule/label/title/Intensity=Intensity", nullptr,
                    aeris::Value::array({iIntensity, 0.01, 1.0, 0.0, false, "%", 100.0, 0.0}), 0);
    bar->addControl(aeris::Value(), Bar::TYPE_SLIDER, "scale", "$$$/lensflaremodule/label/title/Scale=Scale", nullptr,
                    aeris::Value::array({iShapeScale, 0.25, 4.0, 0.0, false, "%", 100.0, 0.0}), 0);
    if (module) bar->set_containerView(module->get_containerView());
    bar->set_module(module);
}

void QKLensFlareProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!model) return;
    iModule = module;
    // Without a panel the session still becomes modal and shows its preview; only the controls are
    // left out.
    if (module) {
        panelkit::showExample(module, iLabel, "");
        showThumbnail();
        createParamUI(module);
        panelkit::layoutBarPanel(module, std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    }
    model->startModal(false, "none");
    previewFilter(module);
}

// Starts again from the layer's pixels each time, so repeated slider changes do not pile flares on
// top of each other.
void QKLensFlareProcessor::previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    auto model = iModel.lock();
    auto layers = model ? model->layerManager() : nullptr;
    auto working = layers ? layers->workingBitmapData() : nullptr;
    auto layer = layers ? layers->currentLayer() : nullptr;
    auto pixels = layer ? layer->bitmapData() : nullptr;
    if (!working || !pixels) return;
    // Locations and sizes are in document pixels, and this factor brings them to the size of the
    // working bitmap.
    const double k = model->bigPreviewScale();
    auto selection = model->selection();
    if (!selection || selection->empty() || !iInvertSelectionMap) {
        working->copyPixels(pixels, working->rect(), aeris::Point(0, 0));
        renderFlares(pixels, working, iIntensity, aeris::Point(0, 0), std::nullopt, k, iCurrentFlareIdx);
        return;
    }
    // The inverted selection map forms the base, and the flared pixels are then laid over it
    // through the selection.
    working->copyPixels(iInvertSelectionMap, working->rect(), aeris::Point(0, 0));
    const aeris::Rectangle r = model->workingRect();
    // A selection under one pixel in either direction leaves no bitmap to create, so only the base
    // is shown.
    if (r.width < 1 || r.height < 1) return;
    auto part = std::make_shared<aeris::BitmapData>(int(r.width), int(r.height), true, 0);
    part->copyPixels(pixels, r, aeris::Point(0, 0));
    // The part's origin is the selection's corner; passing that corner as the offset keeps the
    // flares where they would be in the whole image.
    renderFlares(pixels, part, iIntensity, aeris::Point(r.x, r.y), std::nullopt, k, iCurrentFlareIdx);
    // The selection bitmap serves as the alpha mask, so soft selection edges blend the flares in
    // gradually.
    working->copyPixels(part, part->rect(), aeris::Point(r.x, r.y), selection->bitmapData(), aeris::Point(r.x, r.y),
                        true);
    part->dispose();
}

// Renders at scale 1 with no offset, so document and destination coordinates are the same. Returns
// false only when a bitmap is missing.
bool QKLensFlareProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>& source,
                                   const std::shared_ptr<aeris::BitmapData>& destination,
                                   const std::optional<aeris::Rectangle>& rect, const std::vector<aeris::Value>&) {
    if (!source || !destination) return false;
    const aeris::Rectangle r = rect ? *rect : source->rect();
    // When source and destination are one bitmap, the pixels are already in place.
    if (source != destination) destination->copyPixels(source, r, aeris::Point(r.x, r.y));
    renderFlares(source, destination, iIntensity, aeris::Point(0, 0), r, 1, iCurrentFlareIdx);
    return true;
}

// Redraws the overlay above the canvas: always the cross at the light, and with `all` also the
// outlines of the features marked for it.
void QKLensFlareProcessor::updateSelection(bool all) {
    auto model = iModel.lock();
    auto canvas = model ? model->canvasView() : nullptr;
    auto sprite = canvas ? canvas->get_tempTrackSprite() : nullptr;
    if (!sprite) return;
    aeris::Graphics& g = sprite->graphics();
    g.clear();
    const aeris::Point p = canvas->bitmapToViewPoint(iRayStart);
    // Runs the path twice, a wide white line under a thin black one, so that the marks show on
    // both dark and bright images.
    auto twice = [&](double firstAlpha, double secondAlpha, const std::function<void()>& path) {
        g.lineStyle(3, 0xFFFFFF, firstAlpha, false, "normal", "", "", 3);
        path();
        g.lineStyle(1, 0x000000, secondAlpha, false, "normal", "", "", 3);
        path();
    };
    twice(0.3, 0.5, [&] {
        // The arms are in view pixels, so the cross keeps its size at any zoom.
        g.moveTo(p.x - 5, p.y);
        g.lineTo(p.x + 5, p.y);
        g.moveTo(p.x, p.y - 5);
        g.lineTo(p.x, p.y + 5);
    });
    if (!all || iCurrentFlareIdx < 0 || iCurrentFlareIdx >= int(iFlares.size())) return;
    const QKFlareSet& set = iFlares[std::size_t(iCurrentFlareIdx)];
    // View pixels per unit of feature size: set scale 1, user scale 2, preview scale 0.5 and zoom
    // 1.5 give 1.5.
    const double F = set.scale * iShapeScale * model->bigPreviewScale() * canvas->get_zoomFactor();
    for (const auto& f : set.features) {
        if (!f.drawSelection) continue;
        const aeris::Point v = canvas->bitmapToViewPoint(getShapeLocation(f));
        if (f.type == "d") {
            const double m = f.radius * F, hs = f.heightScale;
            if (!flare::finite({m, hs})) continue;
            twice(0.3, 0.3, [&] {
                // drawEllipse takes no angle, so a quarter turn is shown by swapping the axes; at
                // other angles the outline is drawn unrotated.
                if (f.rotation == 90)
                    g.drawEllipse(v.x - m * hs, v.y - m, 2 * m * hs, 2 * m);
                else
                    g.drawEllipse(v.x - m, v.y - m * hs, 2 * m, 2 * m * hs);
            });
        } else if (f.type == "r") {
            if (!flare::finite({f.end.x, f.end.y})) continue;
            // A guide along the ray's first edge, half its length.
            twice(0.15, 0.3, [&] {
                g.moveTo(v.x, v.y);
                g.lineTo(v.x + f.end.x * F / 2, v.y + f.end.y * F / 2);
            });
        }
    }
}

// Keeps the stage as a bitmap during a drag, so that moving the overlay need not redraw it. A
// stage whose size fails the check is left as it is.
void QKLensFlareProcessor::setCaching(bool on) {
    auto model = iModel.lock();
    auto canvas = model ? model->canvasView() : nullptr;
    auto stage = canvas ? canvas->get_stageSprite() : nullptr;
    if (!stage || !safeToCacheStageSprite(stage->width(), stage->height())) return;
    stage->setCacheAsBitmap(on);
}

void QKLensFlareProcessor::startPointTracking(app::QKEditorView&, const aeris::Point& start,
                                              const std::shared_ptr<neb::NEBEventMessage>&) {
    setCaching(true);
    iRayStart = start;
    updateSelection(true);
}

// Only the outlines follow the pointer; rendering the flares waits until the drag ends.
void QKLensFlareProcessor::currentPointTracking(app::QKEditorView&, const aeris::Point&, const aeris::Point& current,
                                                const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    iRayStart = current;
    updateSelection(true);
}

void QKLensFlareProcessor::endPointTracking(app::QKEditorView&, const aeris::Point&, const aeris::Point&,
                                            const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Removes the outlines but keeps the cross, before the preview shows the flares at the last
    // position.
    updateSelection(false);
    setCaching(false);
    previewFilter(get_module());
}

// The overlay is drawn in view coordinates, so the cross must be placed anew when the view moves.
void QKLensFlareProcessor::panZoomChanged() { updateSelection(false); }

// Runs before both apply and cancel, so no marks stay on the canvas after the session.
void QKLensFlareProcessor::endFilterSession() {
    auto model = iModel.lock();
    auto canvas = model ? model->canvasView() : nullptr;
    if (canvas && canvas->get_tempTrackSprite()) canvas->get_tempTrackSprite()->graphics().clear();
    cleanupInvertSelection();
}

void QKLensFlareProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {}

void QKLensFlareProcessor::endUI() { QKPanelImageProcessor::endUI(); }

std::string QKLensFlareProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply Lens Flare=Apply Lens Flare");
}

bool QKLensFlareProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const aeris::Value& data = message->get_data();
    using panelkit::either;
    auto model = iModel.lock();
    auto self = std::static_pointer_cast<QKImageProcessor>(shared_from_this());
    // Apply leaves the modal state only here, once the manager reports that it is done, while
    // cancel leaves it at once.
    if (selector == QKImageProcessorManager::FILTER_APPLY_DONE_SELECTOR) {
        if (model) model->exitModal(true);
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        // The value is stored by the branches below both while a slider moves and when it is
        // released, and each message renders the preview.
        closePanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    } else if (either(selector, "intensity", "intensityLive")) {
        iIntensity = data.get("value").asNumber();
        previewFilter(get_module());
    } else if (either(selector, "scale", "scaleLive")) {
        iShapeScale = data.get("value").asNumber();
        previewFilter(get_module());
    } else if (selector == "typePopup") {
        const int index = int(data.get("selectedItem").asNumber());
        if (index >= 0 && index < int(iFlares.size())) {
            // Index and scale change together before anything is drawn; otherwise the new set
            // would be rendered at the old set's scale.
            iCurrentFlareIdx = index;
            iSetScale = iFlares[std::size_t(index)].scale;
            showThumbnail();
            previewFilter(get_module());
            updateSelection(false);
        }
    } else if (either(selector, SELECTOR_APPLY, "ApplyFilter")) {
        endFilterSession();
        // Passes false for both copyLayer and applySelection, overriding the former's default. The
        // panel is ended only after the manager has been called.
        if (auto manager = iProcessorManager.lock()) manager->applyFilter(model, self, false, false);
        endUI();
    } else if (either(selector, SELECTOR_CANCEL, "CancelFilter")) {
        endFilterSession();
        if (model) model->exitModal(true);
        if (auto manager = iProcessorManager.lock(); manager && model) manager->cancelFilter(*model, self);
        endUI();
    } else {
        // Everything not handled above goes to the base class, whose answer is returned.
        return QKPanelImageProcessor::controlMessage(message);
    }
    return true;
}

}  // namespace editor::processor
