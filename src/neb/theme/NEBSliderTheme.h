#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBSlider;

// The family of slider themes: a slider's graphics and the thumb margin its value
// arithmetic uses. The interface draws nothing and answers a margin of 0; the slider
// theme constructed last is the family's instance.
class NEBSliderTheme : public NEBMessageHandler {
public:
    using SliderPtr = std::shared_ptr<NEBSlider>;

    static std::shared_ptr<NEBSliderTheme> get_instance() { return cInstance; }

    virtual double getThumbMargin(const SliderPtr&) { return 0; }
    virtual void initGraphics(const SliderPtr&) {}
    virtual void deleteGraphics(const SliderPtr&) {}
    virtual void refreshGraphics(const SliderPtr&, const std::string&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBSliderTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBSliderTheme> cInstance;
};

}  // namespace neb
