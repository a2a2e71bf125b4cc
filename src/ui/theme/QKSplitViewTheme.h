#pragma once

#include <string>

#include "neb/theme/default/NEBDefaultSplitViewTheme.h"

namespace ui {

// Split views in the application's look: the framework's grip in a middle section 5
// thick, snapping at a quarter; the application's artwork draws it.
class QKSplitViewTheme : public neb::NEBDefaultSplitViewTheme {
public:
    static void defineClass();

    std::string className() const override { return "QKSplitViewTheme"; }
};

}  // namespace ui
