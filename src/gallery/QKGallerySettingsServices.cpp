/*
 * Answers queries about pens through a single static table of hooks, and turns raw storage sizes
 * into whole numbers for display. Each pen query reads the hooks when it is called, so a hook set
 * later takes effect at the next call. The storage side cleans both inputs first, then derives
 * percent, unit and rounded amounts from the cleaned values.
 */
#include "gallery/QKGallerySettingsServices.h"

#include <cmath>
#include <limits>

#include "extension/pressure/QKPressureProvider.h"

namespace gallery {

QKGallerySettingsServices::Hooks& QKGallerySettingsServices::hooks() {
    static Hooks cHooks;
    return cHooks;
}

std::vector<QKGallerySettingsServices::Provider> QKGallerySettingsServices::providers() {
    auto& h = hooks();
    return h.pressureProviders ? h.pressureProviders() : std::vector<Provider>{};
}

int QKGallerySettingsServices::preferredIndex() {
    auto& h = hooks();
    const int index = h.preferredProviderIndex ? h.preferredProviderIndex() : -1;
    // An index past the end of the list counts as none, just like a negative one.
    return index >= 0 && index < static_cast<int>(providers().size()) ? index : -1;
}

QKGallerySettingsServices::Provider QKGallerySettingsServices::preferredProvider() {
    const int index = preferredIndex();
    return index < 0 ? nullptr : providers()[static_cast<std::size_t>(index)];
}

namespace {

double cleanFigure(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

long long wholePart(double value) {
    // Clean figures only: finite and not negative; far beyond any storage stays finite.
    constexpr double kLimit = 1e15;
    return static_cast<long long>(std::min(value, kLimit));
}

}  // namespace

QKStorageFigures QKStorageFigures::of(double used, double total) {
    QKStorageFigures f;
    f.usedGB = cleanFigure(used);
    f.totalGB = cleanFigure(total);
    const double share = f.totalGB > 0 ? 100 / f.totalGB * f.usedGB : 0;
    // The range test comes before the cast because converting an out-of-range double to int is
    // undefined. The share is not capped at 100: 30 used of 20 gives 150.
    f.percent = std::isfinite(share) && share < std::numeric_limits<int>::max() ? static_cast<int>(share) : 0;
    f.inMegabytes = f.usedGB < 1;
    // 0.25 GB becomes 256 in megabytes; 1.5 GB becomes 2 in gigabytes.
    f.used = wholePart(std::floor((f.inMegabytes ? f.usedGB * 1024 : f.usedGB) + 0.5));
    f.total = wholePart(f.totalGB);
    return f;
}

std::string QKStorageFigures::fill(std::string text, const std::string& placeholder, long long value) {
    if (const auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), std::to_string(value));
    return text;
}

}  // namespace gallery
