#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class TextField;
}

namespace neb {

class NEBTextField;

// The family of text-field themes: it makes the runtime text fields that hold and edit a
// text field's characters and answers the one of the visible look. The interface makes
// none and answers null; the text-field theme constructed last is the family's instance.
class NEBTextFieldTheme : public NEBMessageHandler {
public:
    using TextFieldPtr = std::shared_ptr<NEBTextField>;

    static std::shared_ptr<NEBTextFieldTheme> get_instance() { return cInstance; }

    virtual std::shared_ptr<aeris::TextField> getTextField(const TextFieldPtr&) { return nullptr; }
    virtual void initGraphics(const TextFieldPtr&) {}
    virtual void deleteGraphics(const TextFieldPtr&) {}
    virtual void refreshGraphics(const TextFieldPtr&, const std::string&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBTextFieldTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBTextFieldTheme> cInstance;
};

}  // namespace neb
