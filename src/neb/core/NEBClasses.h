#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBClass.h"
#include "neb/core/NEBClassInfo.h"

namespace neb {

class NEBObject;

// The process-wide registry from UI-XML element names (case-sensitive) to classes. Each
// record also names the element of the class's base, so the framework can ask whether
// an element denotes a class or one of its subclasses. It starts with the framework's
// 120 rows; the platform driver and the application add theirs at start-up, the latter
// through registerClass and consolidateClasses. Records are never removed.
//
// A row whose class has not been defined yet (its module registers it later, see
// NEBClass::define) is listed and answers lookups, but cannot be constructed until then.
//
// Main thread only.
class NEBClasses {
public:
    using InfoPtr = std::shared_ptr<NEBClassInfo>;

    // cClassInfoList, in registry order.
    static const std::vector<InfoPtr>& get_infoList();
    // The record for an element name, or null. A later addClass of a name wins over an
    // earlier record of it.
    static InfoPtr classInfoForName(const std::string& xmlName);
    static const NEBClass* classForName(const std::string& xmlName);
    // True when the element's class, or the class of one of its base elements, is `cls`.
    static bool xmlNameIsClass(const std::string& xmlName, const NEBClass* cls);
    // The object's own (most-derived) class.
    static const NEBClass* classForObject(const NEBObject& object);
    // "NEBView", or with `qualified` the name with its package path ("neb::NEBView").
    static std::string nameForObject(const NEBObject& object, bool qualified = false);
    // The record registered for the object's own class, or null (a registered base does
    // not count).
    static InfoPtr classInfoForObject(const NEBObject& object);
    // Appends a record at once; no duplicate check.
    static void addClass(const std::string& xmlName, const NEBClass* classObj, const std::string& superClass);
    // Queues a registration until consolidateClasses.
    static void registerClass(const std::string& xmlName, const NEBClass* classObj);
    // Moves every queued registration into the registry, in order, each with the element
    // name of its class's direct base (found among the queued ones first, then among the
    // records; empty when neither has it).
    static void consolidateClasses();
};

}  // namespace neb
