#pragma once

#include <memory>
#include <string>

namespace aeris {

// The root of every runtime, framework and application object that a Value can refer
// to or an event can name as its target. Objects live in std::shared_ptr; a constructor
// never hands out `this`, so shared_from_this() is only used after construction.
class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // The class name shown by toString(), as the runtime reports it ("Sprite").
    virtual std::string className() const { return "Object"; }
    // The runtime's text form of an object: "[object ClassName]" unless a class says more.
    virtual std::string toString() const { return "[object " + className() + "]"; }

    template <class T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
};

using ObjectPtr = std::shared_ptr<Object>;

}  // namespace aeris
