/*
 * Holds one colour as RGB and HSB fractions side by side, converts between the two and packs them
 * into 8-bit channels. A packed colour enters the RGB side through setRGBCompColor and from there
 * goes either on to HSB and a full refresh or only to the preview. notifyTarget tells the opener
 * that a colour is settled, and the opener then reads it back from the module. The swatch list and
 * the swatch strip are static and so common to all panels; the strip has to be loaded by
 * getSwatchArray before saveSwatchArray writes anything.
 */
#include "ui/QKColorModule.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "aeris/core/ClassState.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewStack.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPanelView.h"
#include "utils/QKDebugOutput.h"
#include "utils/QKUtils.h"

namespace ui {

namespace {

const aeris::ClassState::Entry kQKColorModuleState(&QKColorModule::resetClassState);

// The leading hexadecimal digits of the text after an optional "0x"; not a number
// without any.
double parseHexColor(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // i is at most the text's length here, so compare stays in range and an exhausted text just
    // fails to match. " 0x1Fz" gives 31; "0x" alone gives not a number, because the prefix does
    // not count as a digit.
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) i += 2;
    double value = 0;
    bool any = false;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        any = true;
    }
    return any ? value : std::numeric_limits<double>::quiet_NaN();
}

// The language's conversion of a number to a 32-bit integer (0 for what is not finite).
std::int32_t toInt32(double v) {
    if (!std::isfinite(v)) return 0;
    // Wraps modulo 2^32 before the cast, since casting a double outside the target's range is
    // undefined. -1 becomes 4294967295 and then -1 again; 4294967297 becomes 1.
    const double m = std::fmod(std::trunc(v), 4294967296.0);
    const double u = m < 0 ? m + 4294967296.0 : m;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
}

}  // namespace

QKColorModule::QKColorModule() : iColorObj(std::make_shared<QKColorObject>()) {}

void QKColorModule::resetClassState() {
    cColorSwatchList.clear();
    cSwatchArray.clear();
    // The flag goes down together with the array, so the next getSwatchArray reads the preferences
    // again instead of returning an empty strip.
    cSwatchArrayLoaded = false;
    cSwatchIndex = 0;
}

// ---- conversions ----

std::int32_t QKColorModule::toByte(double component) { return toInt32(component * 255); }

// Nothing is masked here, so components must lie in 0..1: 1.01 would give 257 and spill into the
// channel above.
std::int32_t QKColorModule::rgbToComp(double r, double g, double b) {
    return (toByte(r) << 16) | (toByte(g) << 8) | toByte(b);
}

namespace {

// Splits the hue circle into six sectors; i is the sector and f the position inside it. With h =
// 0.25, s = 1, v = 1: h6 is 1.5, i is 1, f is 0.5, q is 0.5, which gives r = 0.5, g = 1, b = 0.
void hsbSteps(double h, double s, double v, double& r, double& g, double& b) {
    if (s == 0) {
        r = g = b = v;
    } else {
        // Hue 1 is the same red as hue 0; without this it would land in a seventh sector.
        const double h6 = h == 1 ? 0 : h * 6;
        const double i = std::floor(h6);
        const double f = h6 - i;
        const double p = v * (1 - s);
        const double q = v * (1 - s * f);
        const double t = v * (1 - s * (1 - f));
        switch (static_cast<int>(std::isfinite(i) ? i : -1)) {
            case 0: r = v, g = t, b = p; break;
            case 1: r = q, g = v, b = p; break;
            case 2: r = p, g = v, b = t; break;
            case 3: r = p, g = q, b = v; break;
            case 4: r = t, g = p, b = v; break;
            default: r = v, g = p, b = q; break;
        }
    }
    auto clamp01 = [](double x) { return std::max(std::min(1.0, x), 0.0); };
    r = clamp01(r);
    g = clamp01(g);
    b = clamp01(b);
}

}  // namespace

std::int32_t QKColorModule::hsbToRGB(double h, double s, double v) {
    double r, g, b;
    hsbSteps(h, s, v, r, g, b);
    return rgbToComp(r, g, b);
}

void QKColorModule::updateRGBFromHSB(QKColorObject& color) {
    hsbSteps(color.hsbH, color.hsbS, color.hsbB, color.rgbR, color.rgbG, color.rgbB);
}

// A grey has no hue, so hue and saturation both become 0 and an earlier hue is lost. The test on d
// also keeps black away from the division by mx.
void QKColorModule::updateHSBFromRGB(QKColorObject& color) {
    const double r = color.rgbR, g = color.rgbG, b = color.rgbB;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double d = mx - mn;
    double h = 0, s = 0;
    if (d != 0) {
        if (r == mx) {
            h = (g - b) / d;
        } else if (g == mx) {
            h = (b - r) / d + 2;
        } else {
            h = (r - g) / d + 4;
        }
        h /= 6;
        // Reds leaning to blue come out negative and wrap round: r = 1, g = 0, b = 0.5 gives -0.5
        // / 6 = -0.083, hence 0.917.
        if (h < 0) h += 1;
        s = d / mx;
    }
    color.hsbH = h;
    color.hsbS = s;
    color.hsbB = mx;
}

// ---- the colour ----

std::int32_t QKColorModule::get_rgbColor() const { return rgbToComp(iColorObj->rgbR, iColorObj->rgbG, iColorObj->rgbB); }

std::uint32_t QKColorModule::get_rgbCompColor() const {
    return (static_cast<std::uint32_t>(toByte(iColorObj->alpha)) << 24) | static_cast<std::uint32_t>(get_rgbColor());
}

std::uint32_t QKColorModule::getRGBCompColor() const { return static_cast<std::uint32_t>(get_rgbColor()) & 0xFFFFFF; }

void QKColorModule::setRGBCompColor(std::uint32_t color, bool update) {
    iColorObj->rgbR = ((color >> 16) & 0xFF) / 255.0;
    iColorObj->rgbG = ((color >> 8) & 0xFF) / 255.0;
    iColorObj->rgbB = (color & 0xFF) / 255.0;
    if (update) {
        updateHSBFromRGB(*iColorObj);
        updateUI(false);
    } else {
        // HSB keeps its former values on this path, so a run of live picks has to end with a call
        // that passes update as true.
        updatePreview();
    }
}

void QKColorModule::setInitialColor(std::uint32_t color) {
    // The opacity is ORed in, which can only add bits: pass a colour whose top byte is 0, and set
    // the opacity before calling this.
    iInitialColor = color | (static_cast<std::uint32_t>(toByte(iColorObj->alpha)) << 24);
}

// ---- target, page, pick snapshot ----

void QKColorModule::notifyTarget(bool suppress) {
    auto target = get_controlTarget();
    if (!target || suppress) return;
    neb::NEBControlMessage::send(target, COLOR_CHANGED_FINAL_SELECTOR, sharedAs<neb::NEBObject>());
}

void QKColorModule::changeView(int page) {
    // Set before updateUI, which refreshes the slider rows only when iViewType names the slider
    // page.
    iViewType = page;
    updateUI(true);
    if (auto stack = control<neb::NEBViewStack>("contentView", "changeView"))
        stack->switchToView(neb::Value(iViewType), false);
}

void QKColorModule::showHidePanelStack(bool show) {
    auto container = get_containerView();
    if (!container) return;
    for (const auto& panel : container->get_panelStack()) {
        auto view = panel ? panel->get_view() : nullptr;
        if (view && view->get_displayObject()) view->get_displayObject()->setAlpha(show ? 1 : 0);
    }
}

void QKColorModule::updatePickBitmap() {
    auto container = get_containerView();
    if (!iPickBitmap || !container) {
        utils::QKDebugOutput::debugStr("QKColorModule updatePickBitmap: the panel is not set up; nothing to pick");
        return;
    }
    // Wiped to transparent first, or see-through parts of the container would show the previous
    // snapshot beneath the new one.
    iPickBitmap->fillRect(aeris::Rectangle(0, 0, iPickBitmap->width(), iPickBitmap->height()), 0);
    iPickBitmap->draw(container->get_displayObject());
}

// ---- swatch storage ----

void QKColorModule::readColors(const aeris::XML& xml) {
    if (xml.isNull()) return;
    for (const aeris::XML& child : xml.elements())
        cColorSwatchList.push_back(std::make_shared<QKColorSwatch>(parseHexColor(child.attribute("rgb"))));
}

aeris::XML QKColorModule::writeColors() {
    aeris::XML root = aeris::XML::parse("<colors />");
    for (const auto& swatch : cColorSwatchList) {
        aeris::XML element = aeris::XML::parse("<color />");
        utils::QKUtils::writeColorAttr("rgb", static_cast<std::uint32_t>(toInt32(swatch->rgb)), 0x2FFFFFFF, element);
        root.appendChild(element);
    }
    return root;
}

std::vector<std::uint32_t>& QKColorModule::getSwatchArray(int count) {
    if (cSwatchArrayLoaded) return cSwatchArray;
    // The index starts in the middle of the strip, 5 for a count of 10, unless the preferences
    // hold one. Only the loading call's count matters, so that call must bring it.
    if (count != -1) cSwatchIndex = count >> 1;
    neb::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    if (const neb::Value& stored = prefs.get(PREFS_SWATCH_INDEX); !stored.isNullOrUndefined())
        cSwatchIndex = stored.asInt();
    cSwatchArray.clear();
    for (int i = 0; i < count; ++i) {
        const neb::Value& entry = prefs.get(PREFS_SWATCH_COLOR + std::to_string(i + 1));
        cSwatchArray.push_back(entry.isNullOrUndefined() ? 0 : entry.asUInt());
    }
    cSwatchArrayLoaded = true;
    return cSwatchArray;
}

void QKColorModule::saveSwatchArray() {
    // Without a loaded strip cSwatchIndex is no more than a default, and writing it would replace
    // the user's stored index.
    if (!cSwatchArrayLoaded) return;
    neb::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    for (std::size_t i = 0; i < cSwatchArray.size(); ++i)
        prefs.set(PREFS_SWATCH_COLOR + std::to_string(i + 1), neb::Value(cSwatchArray[i]));
    prefs.set(PREFS_SWATCH_INDEX, neb::Value(cSwatchIndex));
    neb::NEBPrefs::savePrefs(neb::NEBPrefs::MAIN_PREFS);
}

}  // namespace ui
