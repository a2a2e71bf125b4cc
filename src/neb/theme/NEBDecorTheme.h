#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class TextField;
}

namespace neb {

class NEBLabel;
class NEBText;

// The family of decor themes: builds, redraws, measures and removes the artwork of labels
// and static texts. The interface draws nothing, measures -1 and has no text field; the
// decor theme constructed last is the family's instance.
class NEBDecorTheme : public NEBMessageHandler {
public:
    using LabelPtr = std::shared_ptr<NEBLabel>;
    using TextPtr = std::shared_ptr<NEBText>;

    static std::shared_ptr<NEBDecorTheme> get_instance() { return cInstance; }

    virtual void labelInitGraphics(const LabelPtr&) {}
    virtual void labelDeleteGraphics(const LabelPtr&) {}
    virtual void labelRefreshGraphics(const LabelPtr&, const std::string&) {}
    virtual void textInitGraphics(const TextPtr&) {}
    virtual void textDeleteGraphics(const TextPtr&) {}
    virtual void textRefreshGraphics(const TextPtr&, const std::string&) {}
    virtual double getTextHeight(const TextPtr&) { return -1; }
    virtual double getTextWidth(const TextPtr&) { return -1; }
    virtual std::shared_ptr<aeris::TextField> textGetTextField(const TextPtr&) { return nullptr; }
    virtual double getLabelTextWidth(const LabelPtr&) { return -1; }

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBDecorTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBDecorTheme> cInstance;
};

}  // namespace neb
