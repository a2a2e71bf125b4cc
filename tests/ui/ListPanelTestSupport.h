#pragma once

// For the list and popup tests: a popup placed in a holding panel, and pixel checks for
// screenshots whose colours come out of blending (alpha, shading): each channel within a
// tolerance, and colours scaled as a black overlay scales them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "neb/core/NEBCoreUtils.h"
#include "support/Picture.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/QKPopup.h"

namespace ui::test {

// A 200 x 40 popup (selector "choose") at (20, 400) in the holding panel's view, showing
// the chosen entry.
inline std::shared_ptr<QKPopup> placePopup(const std::string& id, const std::vector<std::string>& titles, int selected,
                                           const neb::NEBObjectPtr& target,
                                           const std::shared_ptr<QKBasePanelModule>& holder) {
    auto p = std::dynamic_pointer_cast<QKPopup>(neb::NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<qkpopup id='" + id + "' width='200' height='40' selector='choose'/>")));
    p->set_target(target);
    p->set_panelModule(holder);
    holder->get_view()->addSubview(p);
    p->moveTo(20, 400);
    for (const auto& t : titles) p->addItem(t);
    p->set_selectedItem(selected);
    p->refreshGraphics();
    return p;
}

// The colour under black at `alpha`.
inline std::uint32_t darkened(std::uint32_t rgb, double alpha) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double channel = static_cast<double>((rgb >> shift) & 0xFF) * (1 - alpha);
        out |= static_cast<std::uint32_t>(std::lround(channel)) << shift;
    }
    return out;
}

inline ::testing::AssertionResult colourNear(std::uint32_t actual, std::uint32_t expected, int tolerance = 2) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// Mostly blue: the check mark, whatever it is drawn over.
inline ::testing::AssertionResult bluish(std::uint32_t rgb) {
    const int r = static_cast<int>((rgb >> 16) & 0xFF), b = static_cast<int>(rgb & 0xFF);
    if (b > r + 80) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "0x" << rgb << " is not blue";
}

}  // namespace ui::test
