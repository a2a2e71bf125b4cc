/*
 * Keeps the objects its XML names in two structures, an ordered array of records and a map from
 * name to object, and hands control and state messages to a delegate. postCreate fills both from
 * the XML; the insert and remove methods change them together, since getReference reads one or the
 * other depending on the key. Messages for the delegate pass through forward, which attaches this
 * dispatcher so that the receiver can look up the references.
 */
#include "neb/application/NEBReferenceDispatcher.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"

namespace neb {

NEBObjectPtr NEBReferenceDispatcher::getReference(const Value& key) const {
    if (key.isString()) return iNameArray.get(key.asString()).asObject<NEBObject>();
    const auto kind = key.kind();
    if (kind != Value::Kind::Int && kind != Value::Kind::UInt && kind != Value::Kind::Number) return nullptr;
    const double index = key.asNumber();
    // Written as a negated comparison so that NaN is refused as well. The cast below is reached
    // only by whole numbers in range: with three references 2 gives the last one, while 3, -1 and
    // 1.5 give null.
    if (!(index >= 0) || std::floor(index) != index || index >= static_cast<double>(iReferences.size())) {
        return nullptr;
    }
    return iReferences.at(static_cast<std::size_t>(index)).get("ref").asObject<NEBObject>();
}

void NEBReferenceDispatcher::addReference(const NEBObjectPtr& object, const std::string& name) {
    insertReference(object, iReferences.size(), name);
}

void NEBReferenceDispatcher::insertReference(const NEBObjectPtr& object, std::size_t index, const std::string& name) {
    Value record = Value::map();
    // A null object is still recorded, so it holds its position in the order.
    record["ref"] = object ? Value(object) : Value(nullptr);
    record["refName"] = name;
    // A name already in use moves to the new object. An unnamed reference stays out of the map and
    // is found by index only.
    if (!name.empty()) iNameArray[name] = record.get("ref");
    // An index past the end appends: 9 with two records present inserts at 2.
    iReferences.insert(std::min(index, iReferences.size()), record);
}

// Takes a record of the form removeReferenceInfo returns, so a removed reference can be put back
// at another position under its name.
void NEBReferenceDispatcher::insertReferenceInfo(const Value& record, std::size_t index) {
    const std::string name = record.get("refName").asString();
    if (!name.empty()) iNameArray[name] = record.get("ref");
    iReferences.insert(std::min(index, iReferences.size()), record);
}

Value NEBReferenceDispatcher::removeReferenceInfo(std::size_t index) {
    // Removal is strict where insertion clamps: an index equal to the size already throws.
    if (index >= iReferences.size()) {
        throw aeris::RangeError("Error #2006: No reference at that index.", aeris::errorIds::OUT_OF_BOUNDS);
    }
    Value record = iReferences.at(index);
    const std::string name = record.get("refName").asString();
    if (!name.empty()) iNameArray.remove(name);
    iReferences.removeAt(index);
    return record;
}

void NEBReferenceDispatcher::postCreate() {
    NEBMessageHandler::postCreate();
    if (auto delegate = iXML.attributeIfPresent("delegate")) iDelegate = NEBCoreUtils::getObjectForID(*delegate);
    for (const aeris::XML& child : iXML.elements()) {
        if (child.localName() != "objRef") continue;
        auto refId = child.attributeIfPresent("refId");
        if (!refId) continue;
        Value record = Value::map();
        // An id that resolves to nothing still gives a record, with a null object, so the indexes
        // of later references do not shift. An objRef without a refId was skipped above and takes
        // no index.
        auto object = NEBCoreUtils::getObjectForID(*refId);
        record["ref"] = object ? Value(object) : Value(nullptr);
        auto refName = child.attributeIfPresent("refName");
        record["refName"] = refName.value_or("");
        // A later reference of the same name takes the name; both stay listed.
        if (refName) iNameArray[*refName] = record.get("ref");
        iReferences.push(record);
    }
}

bool NEBReferenceDispatcher::forward(const NEBMessagePtr& message) {
    auto delegate = get_delegate();
    if (!delegate) return false;
    // The mark must be set before the delegate sees the message. If the delegate is itself a
    // dispatcher, it overwrites the mark with its own when it forwards in turn.
    message->get_data()["referenceDispatcher"] = Value(sharedAs<NEBReferenceDispatcher>());
    return delegate->takeMessage(message);
}

bool NEBReferenceDispatcher::handleControlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    // With a delegate the base handling is bypassed entirely. Without one the base decides, and if
    // it calls controlMessage, forward answers false.
    if (!get_delegate()) return NEBMessageHandler::handleControlMessage(message);
    return forward(message);
}

bool NEBReferenceDispatcher::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    return forward(message);
}

bool NEBReferenceDispatcher::stateMessage(const std::shared_ptr<NEBStateMessage>& message) { return forward(message); }

}  // namespace neb
