#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

// The family of decor-view themes: the box or line of a decor view, drawn by its style
// in the view's size. The interface draws nothing; the decor-view theme constructed last
// is the family's instance.
class NEBDecorViewTheme : public NEBMessageHandler {
public:
    static std::shared_ptr<NEBDecorViewTheme> get_instance() { return cInstance; }

    // The view is the decor view (a NEBDecorView).
    virtual void initGraphics(const NEBObjectPtr&) {}
    virtual void deleteGraphics(const NEBObjectPtr&) {}
    virtual void refreshGraphics(const NEBObjectPtr&, const std::string&) {}
    // The thickness a line style takes in the middle of its view.
    virtual double get_middleThickness() const { return 0; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBDecorViewTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBDecorViewTheme> cInstance;
};

}  // namespace neb
