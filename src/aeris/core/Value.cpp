/*
 * Stores and converts the dynamic value behind a small tagged union: rep_ says which member of p_
 * is live, and each access depends on the two agreeing. Scalars and short texts sit inside the
 * Value; the rest is a type-erased shared_ptr, built and destroyed by hand. Arrays and maps keep
 * their contents in ArrayData and MapData, reached through ValueAccess once the kind has been
 * checked. Reads on the wrong kind give undefined or empty results, while writes such as set and
 * push raise TypeError. Copying, printing and joining walk nested containers and remember the ones
 * they have met, so cycles end.
 */
#include "aeris/core/Value.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"

namespace aeris {

// The 16-byte payload, the two one-byte fields and padding to the payload's alignment add up to
// 24. A wider payload member or a third field beyond the padding breaks this.
static_assert(sizeof(Value) == 24, "a Value is passed around by copy everywhere; keep it small");

namespace {

struct ArrayData {
    std::vector<Value> items;
};

// Together with std::equal_to<>, is_transparent lets the index be searched with a string_view,
// without building a std::string for each lookup.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Insertion-ordered keys. Small maps (the usual message payload) are searched linearly;
// larger ones get a hash index.
struct MapData {
    // Twelve keys are still scanned; adding the thirteenth builds the index.
    static constexpr std::size_t kIndexFrom = 12;
    std::vector<Value::Entry> entries;
    // Maps each key to its position in `entries`; null while the map is small. The positions must
    // be refreshed whenever entries shift.
    std::unique_ptr<std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>> index;

    std::ptrdiff_t find(std::string_view key) const {
        if (index) {
            auto it = index->find(key);
            return it == index->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
        }
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == key) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    // An existing key keeps its place in the order and only its value changes. A new key goes to
    // the end, so the index needs just one more position, or is built when the limit is crossed.
    void set(std::string_view key, Value value) {
        std::ptrdiff_t i = find(key);
        if (i >= 0) {
            entries[static_cast<std::size_t>(i)].second = std::move(value);
            return;
        }
        entries.emplace_back(std::string(key), std::move(value));
        if (index)
            index->emplace(entries.back().first, entries.size() - 1);
        else if (entries.size() > kIndexFrom)
            rebuildIndex();
    }
    bool remove(std::string_view key) {
        std::ptrdiff_t i = find(key);
        if (i < 0) return false;
        entries.erase(entries.begin() + i);
        // Erasing moves each later entry down by one, which makes their indexed positions stale.
        // Going from 13 keys to 12 drops the index altogether.
        if (index) rebuildIndex();
        return true;
    }
    void clear() {
        entries.clear();
        index.reset();
    }
    void rebuildIndex() {
        if (entries.size() <= kIndexFrom) {
            index.reset();
            return;
        }
        if (!index) index = std::make_unique<decltype(index)::element_type>();
        index->clear();
        for (std::size_t i = 0; i < entries.size(); ++i) index->emplace(entries[i].first, i);
    }
};

// entries() returns a reference, so values that are no map need an empty list that outlives the
// call.
const std::vector<Value::Entry> kNoEntries;

}  // namespace

// Private access for the helpers below.
struct ValueAccess {
    // The casts here are unchecked: the caller must already know that rep_ matches. They also take
    // a const Value yet return mutable data, since constness of a Value does not extend to the
    // container it shares.
    static ArrayData& array(const Value& v) { return *static_cast<ArrayData*>(v.p_.h.get()); }
    static MapData& map(const Value& v) { return *static_cast<MapData*>(v.p_.h.get()); }
    static const void* identity(const Value& v) { return v.p_.h.get(); }
    static Value newArray() {
        Value v;
        v.rep_ = Value::Rep::Array;
        // The payload starts out as plain text bytes, so the shared_ptr has to be constructed in
        // place; assigning to it would treat those bytes as a live pointer. The deleter of
        // ArrayData travels with the shared_ptr<void>.
        new (&v.p_.h) std::shared_ptr<void>(std::make_shared<ArrayData>());
        return v;
    }
    static Value newMap() {
        Value v;
        v.rep_ = Value::Rep::Map;
        new (&v.p_.h) std::shared_ptr<void>(std::make_shared<MapData>());
        return v;
    }
};

// Relies on the order of Rep, where Array, Map, XML and Object come last. String is left out
// although it is shared, because texts compare by content.
const void* Value::identity() const noexcept { return rep_ >= Rep::Array ? ValueAccess::identity(*this) : nullptr; }

namespace {

// Arrays being turned into text right now, so a cyclic array ends in "" instead of
// recursing for ever.
thread_local std::vector<const void*> tJoining;

// Nested arrays come back here through asString, which has no parameter to carry the list of open
// arrays, hence the per-thread one. Null and undefined elements add only their comma: for a = [1,
// null, a] the text is "1,,", the inner a being found in tJoining and giving nothing.
std::string joinArray(const Value& v) {
    const void* id = ValueAccess::identity(v);
    for (const void* seen : tJoining)
        if (seen == id) return {};
    tJoining.push_back(id);
    std::string out;
    try {
        bool first = true;
        for (const Value& item : v.items()) {
            if (!first) out += ',';
            first = false;
            if (!item.isNullOrUndefined()) out += item.asString();
        }
    } catch (...) {
        // Without this, an exception from an element's conversion would leave the id behind, and
        // later joins of this array on the same thread would come out empty.
        tJoining.pop_back();
        throw;
    }
    tJoining.pop_back();
    return out;
}

// `done` maps the identity of each original container or XML node to its copy. A second meeting
// returns that same copy, which preserves sharing: in [x, x] both elements of the clone refer to
// one new x.
Value cloneDeep(const Value& v, std::unordered_map<const void*, Value>& done) {
    if (v.isArray() || v.isMap() || v.isXML()) {
        auto found = done.find(ValueAccess::identity(v));
        if (found != done.end()) return found->second;
    }
    if (v.isArray()) {
        Value copy = ValueAccess::newArray();
        // Registered before the elements are copied, so an array that contains itself finds its
        // own unfinished copy instead of recursing again. Both handles share one ArrayData, so
        // elements added below show up in each.
        done.emplace(ValueAccess::identity(v), copy);
        auto& items = ValueAccess::array(copy).items;
        items.reserve(v.size());
        for (const Value& item : v.items()) items.push_back(cloneDeep(item, done));
        return copy;
    }
    if (v.isMap()) {
        Value copy = ValueAccess::newMap();
        done.emplace(ValueAccess::identity(v), copy);
        auto& map = ValueAccess::map(copy);
        for (const auto& [key, item] : v.entries()) map.set(key, cloneDeep(item, done));
        return copy;
    }
    if (v.isXML()) {
        Value copy(v.asXML().copy());
        done.emplace(ValueAccess::identity(v), copy);
        return copy;
    }
    // Scalars and immutable texts need no deep copy, and Object references are meant to stay
    // shared.
    return v;
}

void quote(std::ostream& out, std::string_view s) {
    out << '"';
    for (char c : s) {
        switch (c) {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default: out << c;
        }
    }
    out << '"';
}

// `open` holds only the containers on the path from the root to here. Each is popped when
// finished, so a container that merely appears twice is written out twice, and only a real cycle
// is shortened.
void print(std::ostream& out, const Value& v, std::vector<const void*>& open) {
    if (v.isArray() || v.isMap()) {
        for (const void* seen : open)
            if (seen == ValueAccess::identity(v)) {
                out << (v.isArray() ? "[...]" : "{...}");
                return;
            }
        open.push_back(ValueAccess::identity(v));
        if (v.isArray()) {
            out << '[';
            bool first = true;
            for (const Value& item : v.items()) {
                if (!first) out << ", ";
                first = false;
                print(out, item, open);
            }
            out << ']';
        } else {
            out << '{';
            bool first = true;
            for (const auto& [key, item] : v.entries()) {
                if (!first) out << ", ";
                first = false;
                quote(out, key);
                out << ": ";
                print(out, item, open);
            }
            out << '}';
        }
        open.pop_back();
        return;
    }
    if (v.isString()) {
        quote(out, v.stringView());
    } else if (v.isXML()) {
        out << v.asXML().toXMLString();
    } else {
        out << v.asString();
    }
}

}  // namespace

// A null pointer first becomes an empty short text, which owns nothing, so changing the tag
// afterwards is enough to turn it into null.
Value::Value(const char* s) : Value(s ? std::string_view(s) : std::string_view()) {
    if (!s) rep_ = Rep::Null;
}

// A text of 16 bytes fits inline and one of 17 is shared. No terminator is stored, so
// inlineLength_ is what marks the end and embedded zero bytes survive.
Value::Value(std::string_view s) {
    if (s.size() <= kInlineText) {
        rep_ = Rep::ShortString;
        inlineLength_ = static_cast<std::uint8_t>(s.size());
        if (!s.empty()) std::memcpy(p_.text, s.data(), s.size());
    } else {
        rep_ = Rep::String;
        new (&p_.h) std::shared_ptr<void>(std::make_shared<std::string>(s));
    }
}

Value::Value(std::string&& s) {
    if (s.size() <= kInlineText) {
        rep_ = Rep::ShortString;
        inlineLength_ = static_cast<std::uint8_t>(s.size());
        if (!s.empty()) std::memcpy(p_.text, s.data(), s.size());
    } else {
        rep_ = Rep::String;
        // Only a long text takes over the caller's buffer; a short one is copied and leaves `s` as
        // it was.
        new (&p_.h) std::shared_ptr<void>(std::make_shared<std::string>(std::move(s)));
    }
}

Value::Value(const XML& xml) {
    if (xml.isNull()) {
        rep_ = Rep::Null;
    } else {
        rep_ = Rep::XML;
        // Shares the node itself, so a change made through the XML handle is visible through this
        // Value, and identity compares nodes.
        new (&p_.h) std::shared_ptr<void>(xml.node_);
    }
}

// The unused int keeps this overload apart from the public template that delegates to it. An empty
// pointer becomes null, so a Value of kind Object has something to point to.
Value::Value(std::shared_ptr<Object> object, int) {
    if (!object) {
        rep_ = Rep::Null;
    } else {
        rep_ = Rep::Object;
        new (&p_.h) std::shared_ptr<void>(std::move(object));
    }
}

Value::Value(const Value& other) noexcept : rep_(other.rep_), inlineLength_(other.inlineLength_) {
    if (holdsShared())
        new (&p_.h) std::shared_ptr<void>(other.p_.h);
    else
        std::memcpy(p_.text, other.p_.text, kInlineText);
}

Value::Value(Value&& other) noexcept : rep_(Rep::Undefined) { takeFrom(other); }

void Value::takeFrom(Value& other) noexcept {
    rep_ = other.rep_;
    inlineLength_ = other.inlineLength_;
    if (holdsShared()) {
        new (&p_.h) std::shared_ptr<void>(std::move(other.p_.h));
        // The moved-from pointer still has to be destroyed by hand, and the tag reset so that the
        // destructor does not do it a second time. A source holding a scalar or short text is left
        // unchanged.
        other.p_.h.~shared_ptr();
        other.rep_ = Rep::Undefined;
    } else {
        std::memcpy(p_.text, other.p_.text, kInlineText);
    }
}

Value& Value::operator=(const Value& other) noexcept {
    if (this != &other) {
        // Copy first: `other` may live inside what this value is about to release.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        // After these two moves this value holds nothing shared, as takeFrom requires. `old` is
        // released at the closing brace, once takeFrom has finished.
        Value taken(std::move(other));
        // The old content goes only after the new one is in place: releasing it may
        // destroy the container `other` lived in.
        Value old(std::move(*this));
        takeFrom(taken);
    }
    return *this;
}

Value::~Value() {
    // A union does not destroy its members, so the live shared_ptr is released here. The other
    // kinds own nothing.
    if (holdsShared()) p_.h.~shared_ptr();
}

// Getters return references, so a miss needs an object that outlives the call; one shared
// undefined serves them.
const Value& Value::undefinedRef() noexcept {
    static const Value undefined;
    return undefined;
}

Value Value::array(std::initializer_list<Value> items) {
    Value v = ValueAccess::newArray();
    ValueAccess::array(v).items.assign(items.begin(), items.end());
    return v;
}

Value Value::array(std::vector<Value> items) {
    Value v = ValueAccess::newArray();
    ValueAccess::array(v).items = std::move(items);
    return v;
}

Value Value::map(std::initializer_list<Entry> entries) {
    Value v = ValueAccess::newMap();
    auto& map = ValueAccess::map(v);
    // A repeated key keeps its first place but takes the last value: a:1, b:2, a:3 gives a:3, b:2.
    for (const auto& [key, item] : entries) map.set(key, item);
    return v;
}

Value::Kind Value::kind() const noexcept {
    switch (rep_) {
        case Rep::Undefined: return Kind::Undefined;
        case Rep::Null: return Kind::Null;
        case Rep::Bool: return Kind::Bool;
        case Rep::Int: return Kind::Int;
        case Rep::UInt: return Kind::UInt;
        case Rep::Number: return Kind::Number;
        case Rep::ShortString:
        case Rep::String: return Kind::String;
        case Rep::Array: return Kind::Array;
        case Rep::Map: return Kind::Map;
        case Rep::XML: return Kind::XML;
        case Rep::Object: return Kind::Object;
    }
    return Kind::Undefined;
}

std::string_view Value::typeOf() const noexcept {
    switch (rep_) {
        case Rep::Undefined: return "undefined";
        case Rep::Bool: return "boolean";
        case Rep::Int:
        case Rep::UInt:
        case Rep::Number: return "number";
        case Rep::ShortString:
        case Rep::String: return "string";
        case Rep::XML: return "xml";
        default: return "object";
    }
}

// NaN fails the range comparisons and infinities lie outside them, so trunc decides only for
// finite values: 4.0 passes, 4.5 does not.
bool Value::isInt() const noexcept {
    switch (rep_) {
        case Rep::Int: return true;
        case Rep::UInt: return p_.u <= static_cast<std::uint32_t>(INT32_MAX);
        case Rep::Number: return p_.d >= INT32_MIN && p_.d <= INT32_MAX && p_.d == std::trunc(p_.d);
        default: return false;
    }
}

bool Value::isUInt() const noexcept {
    switch (rep_) {
        case Rep::Int: return p_.i >= 0;
        case Rep::UInt: return true;
        case Rep::Number: return p_.d >= 0 && p_.d <= UINT32_MAX && p_.d == std::trunc(p_.d);
        default: return false;
    }
}

// Strings go by length alone, so "0" and "false" are true. Containers, XML and objects are true
// even when empty.
bool Value::asBool() const {
    switch (rep_) {
        case Rep::Undefined:
        case Rep::Null: return false;
        case Rep::Bool: return p_.b;
        case Rep::Int: return p_.i != 0;
        case Rep::UInt: return p_.u != 0;
        case Rep::Number: return p_.d != 0 && !std::isnan(p_.d);
        case Rep::ShortString: return inlineLength_ != 0;
        case Rep::String: return !static_cast<const std::string*>(p_.h.get())->empty();
        default: return true;
    }
}

double Value::asNumber() const {
    switch (rep_) {
        case Rep::Undefined: return std::numeric_limits<double>::quiet_NaN();
        case Rep::Null: return 0;
        case Rep::Bool: return p_.b ? 1 : 0;
        case Rep::Int: return p_.i;
        case Rep::UInt: return p_.u;
        case Rep::Number: return p_.d;
        case Rep::ShortString:
        case Rep::String: return toNumber(stringView());
        // A map's text is fixed and not numeric, so NaN is given directly. Arrays, XML and objects
        // go through their text: [5] is converted as "5".
        case Rep::Map: return std::numeric_limits<double>::quiet_NaN();
        default: return toNumber(asString());
    }
}

std::int32_t Value::asInt() const {
    if (rep_ == Rep::Int) return p_.i;
    // Kinds other than Int go through double, which holds 32-bit integers exactly, so a large uint
    // loses no bits before toInt32 brings it into range.
    return toInt32(asNumber());
}

std::uint32_t Value::asUInt() const {
    if (rep_ == Rep::UInt) return p_.u;
    return toUint32(asNumber());
}

std::string Value::asString() const {
    switch (rep_) {
        case Rep::Undefined: return "undefined";
        case Rep::Null: return "null";
        case Rep::Bool: return p_.b ? "true" : "false";
        case Rep::Int: return std::to_string(p_.i);
        case Rep::UInt: return std::to_string(p_.u);
        case Rep::Number: return numberToString(p_.d);
        case Rep::ShortString:
        case Rep::String: return std::string(stringView());
        case Rep::Array: return joinArray(*this);
        case Rep::Map: return "[object Object]";
        case Rep::XML: return asXML().toString();
        case Rep::Object: return static_cast<const Object*>(p_.h.get())->toString();
    }
    return {};
}

// An inline text is viewed inside this very Value, so moving, assigning or destroying it ends the
// view. Calling this on a temporary leaves a dangling view for the same reason.
std::string_view Value::stringView() const noexcept {
    if (rep_ == Rep::ShortString) return std::string_view(p_.text, inlineLength_);
    if (rep_ == Rep::String) return *static_cast<const std::string*>(p_.h.get());
    return {};
}

XML Value::asXML() const {
    if (rep_ != Rep::XML) return XML();
    // The cast back is valid because the constructor from XML put exactly this node type into the
    // payload.
    return XML(std::static_pointer_cast<pugi::xml_node_struct>(p_.h));
}

void Value::requireArray(const char* operation) const {
    if (rep_ != Rep::Array)
        throw TypeError(std::string(operation) + " needs an array, not " + std::string(typeOf()),
                        errorIds::NOT_AN_ARRAY);
}

void Value::requireMap(const char* operation) const {
    if (rep_ != Rep::Map)
        throw TypeError(std::string(operation) + " needs a map, not " + std::string(typeOf()),
                        errorIds::UNDEFINED_PROPERTY);
}

// The slot shares ownership of the container, so it can still write after this Value is
// reassigned. On anything but a map it gets no container, and the error is raised only if
// something is assigned.
Value::Slot Value::operator[](std::string_view key) {
    if (rep_ != Rep::Map) return Slot(Value(), nullptr, false, std::string(key), 0);
    return Slot(get(key), p_.h, false, std::string(key), 0);
}

// The reference points into the map's entry list, so adding or removing keys can invalidate it.
// Copy the value before changing the map.
const Value& Value::get(std::string_view key) const {
    if (rep_ != Rep::Map) return undefinedRef();
    const MapData& map = ValueAccess::map(*this);
    std::ptrdiff_t i = map.find(key);
    return i < 0 ? undefinedRef() : map.entries[static_cast<std::size_t>(i)].second;
}

const Value& Value::at(std::size_t index) const {
    if (rep_ != Rep::Array) return undefinedRef();
    const auto& items = ValueAccess::array(*this).items;
    return index < items.size() ? items[index] : undefinedRef();
}

void Value::set(std::string_view key, Value value) {
    requireMap("Setting a key");
    ValueAccess::map(*this).set(key, std::move(value));
}

void Value::set(std::size_t index, Value value) {
    requireArray("Setting an element");
    auto& items = ValueAccess::array(*this).items;
    // Fills any gap with undefined: setting index 5 of a two-element array gives size 6, with 2 to
    // 4 undefined.
    if (index >= items.size()) items.resize(index + 1);
    items[index] = std::move(value);
}

bool Value::has(std::string_view key) const { return rep_ == Rep::Map && ValueAccess::map(*this).find(key) >= 0; }

bool Value::remove(std::string_view key) { return rep_ == Rep::Map && ValueAccess::map(*this).remove(key); }

std::vector<std::string> Value::keys() const {
    std::vector<std::string> out;
    if (rep_ != Rep::Map) return out;
    const auto& entries = ValueAccess::map(*this).entries;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back(entry.first);
    return out;
}

const std::vector<Value::Entry>& Value::entries() const {
    return rep_ == Rep::Map ? ValueAccess::map(*this).entries : kNoEntries;
}

std::span<const Value> Value::items() const {
    if (rep_ != Rep::Array) return {};
    return ValueAccess::array(*this).items;
}

void Value::push(Value value) {
    requireArray("push");
    ValueAccess::array(*this).items.push_back(std::move(value));
}

void Value::insert(std::size_t index, Value value) {
    requireArray("insert");
    auto& items = ValueAccess::array(*this).items;
    // An index past the end is clamped, so the value is appended rather than leaving a gap.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size())), std::move(value));
}

void Value::removeAt(std::size_t index) {
    requireArray("removeAt");
    auto& items = ValueAccess::array(*this).items;
    if (index < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

std::size_t Value::size() const noexcept {
    if (rep_ == Rep::Array) return ValueAccess::array(*this).items.size();
    if (rep_ == Rep::Map) return ValueAccess::map(*this).entries.size();
    return 0;
}

void Value::clear() {
    if (rep_ == Rep::Array) {
        // Move the elements out first so that destroying them cannot touch the vector.
        auto old = std::move(ValueAccess::array(*this).items);
        ValueAccess::array(*this).items.clear();
    } else if (rep_ == Rep::Map) {
        auto old = std::move(ValueAccess::map(*this).entries);
        // Drops the index along with the entries; positions left in it would point into an empty
        // list and make later lookups read out of bounds.
        ValueAccess::map(*this).clear();
    }
}

// The table lives for this one call, so two separate clones share no containers with each other.
Value Value::clone() const {
    std::unordered_map<const void*, Value> done;
    return cloneDeep(*this, done);
}

// Nested containers stay shared: a push into an inner array shows up in both outer ones. XML and
// the remaining kinds return a plain copy of the handle, not a new node.
Value Value::shallowClone() const {
    if (rep_ == Rep::Array) return Value::array(ValueAccess::array(*this).items);
    if (rep_ == Rep::Map) {
        Value copy = ValueAccess::newMap();
        auto& map = ValueAccess::map(copy);
        for (const auto& [key, item] : entries()) map.set(key, item);
        return copy;
    }
    return *this;
}

// Numbers and strings are settled before the tags are compared, since each spans several
// representations: int 1 equals 1.0 although rep_ differs. What reaches the default case is an
// array, map, XML or Object, all of which hold a shared_ptr whose address decides.
bool operator==(const Value& a, const Value& b) noexcept {
    if (a.isNumber() && b.isNumber()) return a.asNumber() == b.asNumber();
    if (a.isString() && b.isString()) return a.stringView() == b.stringView();
    if (a.rep_ != b.rep_) return false;
    switch (a.rep_) {
        case Value::Rep::Undefined:
        case Value::Rep::Null: return true;
        case Value::Rep::Bool: return a.p_.b == b.p_.b;
        default: return a.p_.h.get() == b.p_.h.get();
    }
}

bool strictEquals(const Value& a, const Value& b) noexcept { return a == b; }

namespace {

bool isObjectLike(const Value& v) { return v.isArray() || v.isMap() || v.isObject(); }

}  // namespace

// Reduces mixed kinds step by step and calls itself again until both sides can be compared
// directly. For true against [1], the Boolean becomes 1, the array becomes "1", and the last
// comparison is numeric. The order of the tests matters, as later ones assume that null, undefined
// and XML are already dealt with.
bool looseEquals(const Value& a, const Value& b) {
    if (a.isNullOrUndefined() || b.isNullOrUndefined()) return a.isNullOrUndefined() && b.isNullOrUndefined();
    if (a.isXML() || b.isXML()) {
        if (a.isXML() && b.isXML()) return a.asXML().equals(b.asXML());
        const Value& xml = a.isXML() ? a : b;
        const Value& other = a.isXML() ? b : a;
        // An object-like value never equals XML here. XML with simple content is compared as text,
        // so a node containing 5 equals the number 5 but not "5.0".
        if (xml.asXML().hasSimpleContent() || isObjectLike(other))
            return isObjectLike(other) ? false : xml.asString() == other.asString();
        return looseEquals(Value(xml.asString()), other);
    }
    if (a.isNumber() && b.isNumber()) return a.asNumber() == b.asNumber();
    if (a.isString() && b.isString()) return a.stringView() == b.stringView();
    if (a.isBool() && b.isBool()) return a.asBool() == b.asBool();
    // Two object-like values compare by identity, so separate arrays with the same elements are
    // unequal. This must come before the text conversions below, which would make them equal.
    if (isObjectLike(a) && isObjectLike(b)) return a == b;
    if (a.isBool()) return looseEquals(Value(a.asNumber()), b);
    if (b.isBool()) return looseEquals(a, Value(b.asNumber()));
    if (a.isNumber() && b.isString()) return a.asNumber() == b.asNumber();
    if (a.isString() && b.isNumber()) return a.asNumber() == b.asNumber();
    // An array, map or object against a primitive compares through its text.
    if (isObjectLike(a)) return looseEquals(Value(a.asString()), b);
    if (isObjectLike(b)) return looseEquals(a, Value(b.asString()));
    return false;
}

Value::Slot& Value::Slot::operator=(const Value& value) {
    store(value);
    return *this;
}

Value::Slot& Value::Slot::operator=(Value&& value) {
    store(std::move(value));
    return *this;
}

// Writes to the container first and then to the slot's own copy, so reading the slot afterwards
// gives the new value. The slot refers to its place by key or index, not by pointer, so it still
// works after the container has grown.
void Value::Slot::store(Value value) {
    if (!container_) {
        throw TypeError(isArray_ ? "Cannot set an element: the value is not an array"
                                 : "Cannot set \"" + key_ + "\": the value is not a map",
                        errorIds::UNDEFINED_PROPERTY);
    }
    if (isArray_) {
        auto& items = static_cast<ArrayData*>(container_.get())->items;
        // The array may have shrunk since the slot was made, so its size is checked again at the
        // moment of writing.
        if (index_ >= items.size()) items.resize(index_ + 1);
        items[index_] = value;
    } else {
        static_cast<MapData*>(container_.get())->set(key_, value);
    }
    // The qualified call sets only the inherited value; the slot's own operator= would lead back
    // into store without end.
    Value::operator=(std::move(value));
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
    // Starts empty for each value written, so one output does not affect the next.
    std::vector<const void*> open;
    print(out, value, open);
    return out;
}

void PrintTo(const Value& value, std::ostream* out) { *out << value; }

}  // namespace aeris
