#pragma once

#include <memory>
#include <string>
#include <utility>

#include "aeris/core/Object.h"
#include "aeris/core/Value.h"
#include "aeris/core/XML.h"

namespace neb {

class NEBMessage;
using NEBMessagePtr = std::shared_ptr<NEBMessage>;

// The root of every framework object: an id, the UI-XML element it was built from and a
// free property bag, plus the hooks through which the framework builds and drives it.
//
// Construction runs in two phases. The C++ constructor gives the fields their initial
// values; then the framework construction (`construct`) stores the element and, when
// there is one, runs `readXML` of the most-derived class. A subclass that must act
// before or after its base's part of that construction (register itself as a
// singleton, fill defaults that `readXML` left empty) overrides `construct` and calls
// the base's in the middle, as its constructor would call the base constructor.
// Objects are made with NEBObject::create, createWithXML or the class registry, which
// run both phases; an object is always held by a std::shared_ptr.
//
// Properties follow the framework's accessor form: `get_x` reads, `set_x` writes.
class NEBObject : public aeris::Object {
public:
    NEBObject();
    ~NEBObject() override;

    // Makes a T from constructor arguments and runs its framework construction without
    // an element.
    template <class T, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        return createWithXML<T>(aeris::XML(), std::forward<Args>(args)...);
    }
    // The same with an element, which readXML reads.
    template <class T, class... Args>
    static std::shared_ptr<T> createWithXML(const aeris::XML& xml, Args&&... args) {
        auto object = std::make_shared<T>(std::forward<Args>(args)...);
        static_cast<NEBObject&>(*object).runConstruction(xml);
        return object;
    }

    virtual const std::string& get_id() const { return iID; }
    virtual void set_id(const std::string& id) { iID = id; }
    virtual const aeris::XML& get_xml() const { return iXML; }
    virtual void set_xml(const aeris::XML& xml) { iXML = xml; }
    // The bag itself (a Value shares its map), so changes through it stay on the object.
    virtual Value get_data() const { return iData; }
    virtual void set_data(const Value& data) { iData = data; }
    // Reads the element's attributes; the base takes "id". Overrides call the base.
    virtual void readXML();
    // Runs when the creation scope that built the object closes, after its children
    // exist. Does nothing in the base.
    virtual void postCreate();
    // Receives a message; true when it was handled. False in the base.
    virtual bool takeMessage(const NEBMessagePtr& message);
    // "[NEBView 'main']", or "[NEBView]" without an id.
    std::string toString() const override;
    std::string className() const override;

protected:
    // The framework construction. The base stores the element and runs readXML when the
    // element is not null.
    virtual void construct(const aeris::XML& xml);

    std::string iID;
    aeris::XML iXML;
    Value iData;

private:
    friend class NEBClass;
    void runConstruction(const aeris::XML& xml);
    bool iConstructed = false;
};

using NEBObjectPtr = std::shared_ptr<NEBObject>;

}  // namespace neb
