// The resize panel's arithmetic: typed sides clamped to the document's limits, the aspect
// lock, and OK resampling the document as one step.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>

#include "aeris/display/Point.h"
#include "editor/app/QKModel.h"
#include "neb/core/NEBControlMessage.h"
#include "utils/QKUtils.h"

namespace editor::app {

namespace {

constexpr const char* kWidthKey = "resizeWidth";
constexpr const char* kHeightKey = "resizeHeight";
constexpr const char* kLockKey = "resizeLockAspect";
// These names are also the selectors that the fields' messages arrive with, as resizePanelMessage
// compares them.
constexpr const char* kWidthField = "widthText";
constexpr const char* kHeightField = "heightText";

// Leading blanks and one sign skipped, then the leading digits; none: no number.
std::optional<double> parseLeadingInt(const std::string& text) {
    // "  -12px" gives -12, "3.7" gives 3 and "px12" gives no number.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    double sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) sign = text[i++] == '-' ? -1 : 1;
    // A double, so a long row of digits grows large instead of overflowing an int; the caller then
    // limits it.
    double value = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        any = true;
    }
    if (!any) return std::nullopt;
    return sign * value;
}

// Halves go up: 150.5 becomes 151.
double nearest(double x) { return std::floor(x + 0.5); }

// A side the document can take: from the panel's minimum to the side limit.
double keepSide(double side) {
    // True only for NaN, which std::clamp would let through.
    if (!(side == side)) return QKModel::PIXEL_MINIMUM_PER_AXIS;
    return std::clamp(side, double(QKModel::PIXEL_MINIMUM_PER_AXIS), double(QKModel::PIXEL_LIMIT_PER_AXIS));
}

std::string wholeText(double value) { return std::to_string(static_cast<long long>(value)); }

int truncated(double value) {
    // Limited before the cast, because converting a double outside int's range is undefined.
    return static_cast<int>(std::clamp(std::trunc(value), 0.0, double(std::numeric_limits<int>::max())));
}

}  // namespace

// Keeps the module for resizePanelMessage and fills the model's data with the document's size, the
// lock on. An existing map is reused, so its other entries survive.
void QKModel::setupResizePanel(const neb::NEBObjectPtr& module) {
    iResizeDocumentModule = module;
    auto panel = std::dynamic_pointer_cast<QKResizePanelInterface>(module);
    if (!panel) return;
    aeris::Value state = get_data();
    if (!state.isMap()) {
        state = aeris::Value::map();
        set_data(state);
    }
    state.set(kLockKey, true);
    state.set(kWidthKey, iWidth);
    state.set(kHeightKey, iHeight);
    panel->showFieldText(kWidthField, wholeText(iWidth));
    panel->showFieldText(kHeightField, wholeText(iHeight));
}

// False leaves the message to others; true means the selector belongs to this panel, even if no
// panel is open.
bool QKModel::resizePanelMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const bool width = selector == kWidthField;
    const bool height = selector == kHeightField;
    if (!width && !height && selector != "aspectButton" && selector != "resizeDocumentOk" &&
        selector != "resizeDocumentCancel")
        return false;
    auto panel = std::dynamic_pointer_cast<QKResizePanelInterface>(iResizeDocumentModule);
    aeris::Value state = get_data();
    if (!panel || !state.isMap()) return true;  // no panel open: nothing to read or show
    const double W = iWidth;
    const double H = iHeight;
    // Shows the stored value, so the field displays the side after limiting rather than what was
    // typed.
    const auto show = [&](const char* field, const char* key) {
        panel->showFieldText(field, wholeText(state.get(key).asNumber()));
    };
    const bool locked = state.get(kLockKey).asBool();
    if (width || height) {
        // The mirror images: `side` is the one typed, `other` the one that follows it.
        const char* sideKey = width ? kWidthKey : kHeightKey;
        const char* otherKey = width ? kHeightKey : kWidthKey;
        const char* sideField = width ? kWidthField : kHeightField;
        const char* otherField = width ? kHeightField : kWidthField;
        const double sideNow = width ? W : H;
        const double otherNow = width ? H : W;
        const auto maxSide = [&](int otherSide) { return width ? maxWidth(otherSide) : maxHeight(otherSide); };
        const auto maxOther = [&](int side) { return width ? maxHeight(side) : maxWidth(side); };
        const auto typed = parseLeadingInt(panel->fieldText(sideField));
        if (!typed) {
            show(sideField, sideKey);  // no number: the last value stays
            return true;
        }
        // The minimum is applied last, so it wins even if maxSide gives less. A typed -12 becomes
        // the minimum.
        double side = std::max<double>(PIXEL_MINIMUM_PER_AXIS, std::min<double>(maxSide(-1), *typed));
        if (locked) {
            // The ratio comes from the document's own size, so rounding does not build up over
            // repeated typing. In a 1000 by 500 document, a width of 301 gives a height of 151.
            double other = nearest(otherNow * side / sideNow);
            const int limit = maxOther(truncated(side));
            // When the following side is over its limit, it is cut and the typed side is worked
            // out again from it. With a height limit of 100 in that document, the width becomes
            // 200.
            if (limit < other) {
                other = limit;
                side = nearest(sideNow * other / otherNow);
            }
            state.set(otherKey, keepSide(other));
            show(otherField, otherKey);
        }
        state.set(sideKey, keepSide(side));
        show(sideField, sideKey);
        return true;
    }
    if (selector == "aspectButton") {
        const bool lock = !locked;
        state.set(kLockKey, lock);
        if (lock) {
            panel->showAspectLock(true);
            const double w = state.get(kWidthKey).asNumber();
            // Locking again keeps the width and derives the height from it: a stored width of 300
            // in a 1000 by 500 document gives 150.
            aeris::Point pair(w, nearest(H * w / W));
            // At least 1, so an empty layer list does not divide by zero.
            const std::uint64_t layers = std::max<std::size_t>(1, iLayerList.size());
            // The share of pixels for one layer, capped so that the cast to 32 bits cannot wrap.
            const auto perLayer = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(getMaxPixelCount() / layers, std::numeric_limits<std::uint32_t>::max()));
            // The width is stored again only when this returns true. The height is stored either
            // way, since it was just derived anew.
            if (utils::QKUtils::limitPixelsProportionately(pair, perLayer,
                                                           static_cast<std::uint32_t>(getImportPixelWidth()))) {
                state.set(kWidthKey, keepSide(pair.x));
                show(kWidthField, kWidthKey);
            }
            state.set(kHeightKey, keepSide(pair.y));
            show(kHeightField, kHeightKey);
        } else {
            panel->showAspectLock(false);
        }
        return true;
    }
    // OK and Cancel both close the panels; only OK goes on to resize, with the sides last stored.
    panel->closePanels();
    if (selector == "resizeDocumentOk")
        resizeDocument(aeris::Point(state.get(kWidthKey).asNumber(), state.get(kHeightKey).asNumber()));
    return true;
}

}  // namespace editor::app
