#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBSplitView;

// The family of split-view themes: the thickness of the middle section, the snap factor
// with which hideable views collapse and come back, and the drawing of the middle
// section. The interface draws nothing, has no thickness and snaps at a quarter; the
// split-view theme constructed last is the family's instance.
class NEBSplitViewTheme : public NEBMessageHandler {
public:
    using SplitViewPtr = std::shared_ptr<NEBSplitView>;

    static std::shared_ptr<NEBSplitViewTheme> get_instance() { return cInstance; }

    virtual void initGraphics(const SplitViewPtr&) {}
    virtual void deleteGraphics(const SplitViewPtr&) {}
    // The state is the view's refresh state, or "move" at each drag step.
    virtual void refreshGraphics(const SplitViewPtr&, const std::string&) {}
    virtual double get_middleThickness() const { return 0; }
    virtual double get_snapFactor() const { return 0.25; }

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBSplitViewTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBSplitViewTheme> cInstance;
};

}  // namespace neb
