#pragma once

// A number field as a panel's owner sees it: the text it holds, nothing drawn or clamped.

#include <memory>
#include <string>

#include "neb/view/NEBView.h"
#include "ui/QKNumberFieldInterface.h"

namespace editor::test {

class NumberFieldStandIn : public neb::NEBView, public ::ui::QKNumberFieldInterface {
public:
    std::string get_text() const override { return text; }
    void set_text(const std::string& t) override { text = t; }
    void set_unitString(const std::string&) override {}
    void set_minValue(double) override {}
    void set_maxValue(double) override {}
    void set_clampDigits(int) override {}
    void set_containerView(const std::shared_ptr<::ui::QKBaseContainerView>&) override {}
    void clamp() override {}
    std::string text;
};

}  // namespace editor::test
