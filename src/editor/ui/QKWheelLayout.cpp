/*
 * Computes where the wheel's icons stand and how large they are from the item count and the
 * finger's angle and radius, keeping no state. layout starts from the places of restPosition and
 * bends them around the finger.
 */
#include "editor/ui/QKWheelLayout.h"

#include <algorithm>
#include <cmath>

namespace editor::ui {

namespace {
constexpr double kSpan = 1 - 2 * QKWheelLayout::ITEM_MARGIN;
}

double QKWheelLayout::restPosition(int i, int n) {
    if (n < 2) return ITEM_MARGIN + kSpan / 2;  // no n - 1 to divide by
    // With 5 items the places are 0.1, 0.3, 0.5, 0.7 and 0.9.
    return ITEM_MARGIN + i * kSpan / (n - 1);
}

int QKWheelLayout::itemAt(double position, int n) {
    if (n < 2) return 0;
    // Adding 0.5 before floor rounds to the nearest: 0.42 among 5 items gives 2.1, so item 2.
    const int i = static_cast<int>(std::floor((position - ITEM_MARGIN) / kSpan * (n - 1) + 0.5));
    return std::clamp(i, 0, n - 1);
}

double QKWheelLayout::positionFor(const aeris::Point& offset) {
    double l = std::atan2(offset.y, offset.x) / M_PI + 0.5;
    if (l > 1.5) l -= 2;
    // Directions on the left half end up at the nearer end of the span.
    return std::max(ITEM_MARGIN, std::min(1 - ITEM_MARGIN, l));
}

std::vector<QKWheelLayout::Item> QKWheelLayout::layout(int n, double a, double r) {
    std::vector<Item> items;
    if (n < 1) return items;
    const double S = ITEM_SIZE, K = ITEM_MAX_FACTOR, R = ITEM_RADIUS, B = TOUCH_BORDER, W = SCALE_RANGE;
    const double slot = R * M_PI * kSpan / n;
    // Runs from 0 at radius 40 to 1 at radius 84 (160 - 76).
    const double u = std::max(0.0, std::min(1.0, (r - B) / (R - B - K * S)));
    const double T = K * S * u + slot * (1 - u);
    const double D = (T - slot) * (W / (kSpan / n)) / (2 * M_PI * R);
    for (int i = 0; i < n; ++i) {
        Item item;
        const double H = restPosition(i, n);
        const double w = std::min(1.0, std::max(0.0, 1 - std::abs(H - a) / W));
        // An item right at the finger has w 1 and stays; from 0.1 away w is 0 and the shift is the
        // full D.
        const double shift = std::pow(1 - w, 0.8) * D;
        const double f = H < a ? H - shift : H + shift;
        const double angle = f * M_PI - M_PI / 2;
        item.restPosition = H;
        item.position = f;
        item.centre = aeris::Point(R * std::cos(angle), R * std::sin(angle));
        item.size = slot * (1 - w) + T * w;
        items.push_back(item);
    }
    return items;
}

}  // namespace editor::ui
