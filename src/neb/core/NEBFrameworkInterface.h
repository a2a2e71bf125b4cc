#pragma once

#include <memory>
#include <string>

namespace neb {

// What the kernel reads of the framework object: the language and theme it settled at
// start-up, and the class-wide redraw switch. The framework class implements it and
// sets itself as the instance when it is constructed.
class NEBFrameworkInterface {
public:
    virtual ~NEBFrameworkInterface() = default;

    virtual std::string get_language() const = 0;
    virtual std::string get_themeName() const = 0;

    // cInstance: the framework, null before it is constructed.
    static std::shared_ptr<NEBFrameworkInterface> get_instance() { return cInstance; }
    static void set_instance(std::shared_ptr<NEBFrameworkInterface> framework) { cInstance = std::move(framework); }

    // cUpdateAfterEvent: when true, handlers of platform events ask for a redraw right
    // after the event instead of at the next frame. True from the start.
    static bool get_updateAfterEvent() { return cUpdateAfterEvent; }
    static void set_updateAfterEvent(bool update) { cUpdateAfterEvent = update; }

private:
    static inline std::shared_ptr<NEBFrameworkInterface> cInstance;
    static inline bool cUpdateAfterEvent = true;
};

}  // namespace neb
