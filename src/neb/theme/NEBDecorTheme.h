#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class DisplayObject;
class TextField;
}  // namespace aeris

namespace neb {

// What a decor theme reads of a label beside its view properties (size, themeData,
// drawContainer).
class NEBDecorLabelInterface {
public:
    virtual ~NEBDecorLabelInterface() = default;
    virtual std::string decorTitle() const = 0;
    virtual bool decorEnabled() const = 0;
    // The display object of the label's image; null without one.
    virtual std::shared_ptr<aeris::DisplayObject> decorImage() const = 0;
};

// What a decor theme reads of a static text beside its view properties.
class NEBDecorTextInterface {
public:
    static constexpr double TEXT_SIZE_DEFAULT = -1;

    virtual ~NEBDecorTextInterface() = default;
    virtual std::string decorText() const = 0;
    virtual bool decorSmall() const = 0;
    // TEXT_SIZE_DEFAULT: the theme's size for the style.
    virtual double decorTextSize() const = 0;
    // "default", "left", "center", "right" ("justify" and others: no alignment).
    virtual std::string decorAlign() const = 0;
};

// The family of decor themes: the artwork of labels and static texts. The views are
// NEBViews that implement the interfaces above. The interface builds nothing, measures
// -1 and has no text field; the decor theme constructed last is the family's instance.
class NEBDecorTheme : public NEBMessageHandler {
public:
    static std::shared_ptr<NEBDecorTheme> get_instance() { return cInstance; }

    virtual void labelInitGraphics(const NEBObjectPtr&) {}
    virtual void labelDeleteGraphics(const NEBObjectPtr&) {}
    virtual void labelRefreshGraphics(const NEBObjectPtr&, const std::string&) {}
    virtual void textInitGraphics(const NEBObjectPtr&) {}
    virtual void textDeleteGraphics(const NEBObjectPtr&) {}
    virtual void textRefreshGraphics(const NEBObjectPtr&, const std::string&) {}
    virtual double getTextHeight(const NEBObjectPtr&) { return -1; }
    virtual double getTextWidth(const NEBObjectPtr&) { return -1; }
    virtual std::shared_ptr<aeris::TextField> textGetTextField(const NEBObjectPtr&) { return nullptr; }
    // The width the label's title and image need.
    virtual double getLabelTextWidth(const NEBObjectPtr&) { return -1; }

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
