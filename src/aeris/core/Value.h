#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/core/XML.h"

namespace aeris {

// The script language's dynamic value: undefined, null, Boolean, int, uint, Number,
// String (UTF-8), Array, plain object (a map with insertion-ordered string keys), XML,
// and a reference to an Object.
//
// Arrays and maps are shared like the language's objects: copying a Value copies the
// reference, a change made through one copy is seen by all, and identity decides strict
// equality. clone() makes an independent deep copy. Values are 24 bytes; texts of up to
// 16 bytes are held inline, longer texts are shared and immutable.
//
// A Value may be copied to another thread; an array or map must not be changed while
// another thread reads it.
class Value {
public:
    enum class Kind : std::uint8_t { Undefined, Null, Bool, Int, UInt, Number, String, Array, Map, XML, Object };
    using Entry = std::pair<std::string, Value>;
    class Slot;

    Value() noexcept : rep_(Rep::Undefined) {}
    Value(std::nullptr_t) noexcept : rep_(Rep::Null) {}
    Value(bool b) noexcept : rep_(Rep::Bool) { p_.b = b; }
    Value(double d) noexcept : rep_(Rep::Number) { p_.d = d; }
    // Signed integers become int when they fit it, unsigned ones uint; beyond those
    // ranges uint, then Number.
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T n)
    noexcept {
        if (std::is_signed_v<T> && std::in_range<std::int32_t>(n)) {
            rep_ = Rep::Int;
            p_.i = static_cast<std::int32_t>(n);
        } else if (std::in_range<std::uint32_t>(n)) {
            rep_ = Rep::UInt;
            p_.u = static_cast<std::uint32_t>(n);
        } else {
            rep_ = Rep::Number;
            p_.d = static_cast<double>(n);
        }
    }
    Value(const char* s);
    Value(std::string_view s);
    Value(const std::string& s) : Value(std::string_view(s)) {}
    Value(std::string&& s);
    Value(const XML& xml);
    template <class T>
    requires std::derived_from<T, Object> Value(std::shared_ptr<T> object)
        : Value(std::static_pointer_cast<Object>(std::move(object)), 0) {}
    // Any other pointer would silently become a Boolean.
    template <class T>
    requires(!std::same_as<std::remove_cv_t<T>, char>) Value(T*)
    = delete;

    Value(const Value& other) noexcept;
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    ~Value();

    static Value undefined() { return Value(); }
    static Value null() { return Value(nullptr); }
    static Value array(std::initializer_list<Value> items = {});
    static Value array(std::vector<Value> items);
    static Value map(std::initializer_list<Entry> entries = {});

    Kind kind() const noexcept;
    // The language's typeof: "undefined", "object" (null, arrays, maps, objects),
    // "boolean", "number", "string", "xml".
    std::string_view typeOf() const noexcept;

    bool isUndefined() const noexcept { return rep_ == Rep::Undefined; }
    bool isNull() const noexcept { return rep_ == Rep::Null; }
    bool isNullOrUndefined() const noexcept { return rep_ == Rep::Undefined || rep_ == Rep::Null; }
    bool isBool() const noexcept { return rep_ == Rep::Bool; }
    // The language's `is Number`: any numeric kind.
    bool isNumber() const noexcept { return rep_ == Rep::Int || rep_ == Rep::UInt || rep_ == Rep::Number; }
    // The language's `is int` / `is uint`: a numeric value that is whole and in range,
    // whatever kind holds it (4.0 is an int).
    bool isInt() const noexcept;
    bool isUInt() const noexcept;
    bool isString() const noexcept { return rep_ == Rep::ShortString || rep_ == Rep::String; }
    bool isArray() const noexcept { return rep_ == Rep::Array; }
    bool isMap() const noexcept { return rep_ == Rep::Map; }
    bool isXML() const noexcept { return rep_ == Rep::XML; }
    // A reference to an aeris::Object (not an array, map or XML).
    bool isObject() const noexcept { return rep_ == Rep::Object; }

    // Conversions by the language's rules (ToBoolean, ToNumber, ToInt32, ToUint32, ToString).
    bool asBool() const;
    double asNumber() const;
    std::int32_t asInt() const;
    std::uint32_t asUInt() const;
    std::string asString() const;
    // The text of a String value without copying it; empty for other kinds. Valid while
    // this Value lives unchanged.
    std::string_view stringView() const noexcept;
    // The text of a String value; `fallback` for other kinds (no conversion).
    std::string stringOr(std::string fallback = {}) const { return isString() ? std::string(stringView()) : fallback; }
    // The referenced object when it is a T, else null.
    template <class T = Object>
    std::shared_ptr<T> asObject() const {
        if (rep_ != Rep::Object) return nullptr;
        return std::dynamic_pointer_cast<T>(std::static_pointer_cast<Object>(p_.h));
    }
    // The XML node, or a null XML for other kinds.
    XML asXML() const;

    // Maps: the value under `key` (undefined when absent, or when this is no map).
    // Arrays: the element at `index` (undefined past the end).
    const Value& operator[](std::string_view key) const { return get(key); }
    template <std::integral I>
    const Value& operator[](I index) const {
        return std::cmp_less(index, 0) ? undefinedRef() : at(static_cast<std::size_t>(index));
    }
    // Writable forms: reading through a Slot never creates anything; assigning to it
    // creates the key (or extends the array, filling with undefined) as the language
    // does. A Slot on anything but a map (by key) or an array (by index) raises TypeError
    // when assigned. For plain reading, get() and at() (or a const Value) avoid making
    // a Slot.
    Slot operator[](std::string_view key);
    template <std::integral I>
    Slot operator[](I index);

    const Value& get(std::string_view key) const;
    const Value& at(std::size_t index) const;
    void set(std::string_view key, Value value);
    void set(std::size_t index, Value value);
    bool has(std::string_view key) const;
    // Deletes a key; true when it was there.
    bool remove(std::string_view key);
    // Map keys in insertion order (a key removed and added again moves to the end).
    std::vector<std::string> keys() const;
    const std::vector<Entry>& entries() const;

    // Elements of an array (empty for other kinds).
    std::span<const Value> items() const;
    void push(Value value);
    void insert(std::size_t index, Value value);
    void removeAt(std::size_t index);

    // Element count of an array, key count of a map, 0 otherwise.
    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    // Removes every element or key.
    void clear();

    // An independent copy: arrays, maps and XML are copied all the way down (a structure
    // shared or cyclic in the original is shared or cyclic the same way in the copy);
    // Object references stay shared.
    Value clone() const;
    // A new array or map holding the same element values (which stay shared).
    Value shallowClone() const;

    // What strict equality compares for arrays, maps, XML and objects (stable while the
    // thing lives); null for the other kinds.
    const void* identity() const noexcept;

    // Strict equality (===): numbers by value (NaN never equal, +0 == -0, int 1 == 1.0),
    // strings by content, arrays, maps, XML nodes and objects by identity.
    friend bool operator==(const Value& a, const Value& b) noexcept;

private:
    enum class Rep : std::uint8_t {
        Undefined,
        Null,
        Bool,
        Int,
        UInt,
        Number,
        ShortString,
        String,
        Array,
        Map,
        XML,
        Object
    };
    static constexpr std::size_t kInlineText = 16;

    Value(std::shared_ptr<Object> object, int);
    bool holdsShared() const noexcept { return rep_ >= Rep::String; }
    // Takes over `other`'s content; this value must hold nothing shared.
    void takeFrom(Value& other) noexcept;
    static const Value& undefinedRef() noexcept;
    void requireArray(const char* operation) const;
    void requireMap(const char* operation) const;

    friend class Slot;
    friend struct ValueAccess;

    Rep rep_;
    std::uint8_t inlineLength_ = 0;
    union Payload {
        bool b;
        std::int32_t i;
        std::uint32_t u;
        double d;
        char text[kInlineText];
        std::shared_ptr<void> h;  // String, Array, Map, XML, Object
        Payload() noexcept : text{} {}
        ~Payload() {}
    } p_;
};

// A writable place inside an array or map, and a copy of what it holds now.
class Value::Slot : public Value {
public:
    Slot& operator=(const Value& value);
    Slot& operator=(Value&& value);
    Slot& operator=(const Slot& other) { return *this = static_cast<const Value&>(other); }
    Slot(const Slot&) = default;

private:
    friend class Value;
    Slot(Value current, std::shared_ptr<void> container, bool isArray, std::string key, std::size_t index)
        : Value(std::move(current)),
          container_(std::move(container)),
          isArray_(isArray),
          key_(std::move(key)),
          index_(index) {}
    void store(Value value);

    std::shared_ptr<void> container_;  // null when this place cannot be written
    bool isArray_;
    std::string key_;
    std::size_t index_;
};

template <std::integral I>
Value::Slot Value::operator[](I index) {
    if (rep_ == Rep::Map) return (*this)[std::string_view(std::to_string(index))];
    if (rep_ != Rep::Array || std::cmp_less(index, 0)) return Slot(Value(), nullptr, true, {}, 0);
    auto i = static_cast<std::size_t>(index);
    return Slot(at(i), p_.h, true, {}, i);
}

// Loose equality (==) by the language's algorithm: null == undefined, "1" == 1,
// true == 1, NaN != NaN; arrays and maps compare with primitives through their text.
bool looseEquals(const Value& a, const Value& b);
bool strictEquals(const Value& a, const Value& b) noexcept;

// A readable form for logs and test failures: texts quoted, containers spelled out.
std::ostream& operator<<(std::ostream& out, const Value& value);
void PrintTo(const Value& value, std::ostream* out);

}  // namespace aeris

namespace neb {
using Value = aeris::Value;
}
