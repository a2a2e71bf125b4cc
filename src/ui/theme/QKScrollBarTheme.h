#pragma once

#include <memory>
#include <string>

#include "neb/theme/default/NEBDefaultScrollBarTheme.h"

namespace ui {

// The application's scroll-bar look: the framework's scroll-bar layout and metrics
// (arrows 19, thumb margin 8, thumb offset 19 unless the element says otherwise) on the
// application's "scrollBar" clip, every face checked when the graphics are made.
class QKScrollBarTheme : public neb::NEBDefaultScrollBarTheme {
public:
    static void defineClass();

    void initGraphics(const BarPtr& bar) override;

    std::string className() const override { return "QKScrollBarTheme"; }
};

}  // namespace ui
