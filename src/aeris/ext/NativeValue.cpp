/*
 * Gives native code typed access to one script value and reports failures as a NativeStatus.
 * Conversions test the kind before reading, and results are written to the out parameter only on
 * success. Property and method access handles maps and byte arrays directly and other objects
 * through Reflectable, with script errors turned into a status. Bitmaps and byte arrays are handed
 * out through lock objects that keep their owner alive.
 */
#include "aeris/ext/NativeValue.h"

#include <cmath>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/BitmapLock.h"
#include "aeris/ext/ByteArrayLock.h"
#include "aeris/ext/LockablePixels.h"
#include "aeris/ext/NativeClasses.h"
#include "aeris/ext/Reflectable.h"

namespace aeris::ext {

namespace {

// Runs a script-side operation; an aeris::Error becomes ScriptError with its text.
template <class F>
NativeStatus guarded(std::string* error, F operation) {
    try {
        return operation();
    } catch (const IllegalOperationError& e) {
        // Listed first so that this kind of error answers IllegalState, apart from the ScriptError
        // of the rest; error may be null when the caller wants no text.
        if (error) *error = e.what();
        return NativeStatus::IllegalState;
    } catch (const Error& e) {
        if (error) *error = e.what();
        return NativeStatus::ScriptError;
    }
}

bool wholeNumber(const Value& v, double low, double high, double& out) {
    if (!v.isNumber()) return false;
    double d = v.asNumber();
    if (!std::isfinite(d) || d != std::trunc(d) || d < low || d > high) return false;
    out = d;
    return true;
}

std::vector<Value> valuesOf(std::span<const NativeValue> args) {
    std::vector<Value> out;
    out.reserve(args.size());
    for (const auto& a : args) out.push_back(a.value());
    return out;
}

}  // namespace

NativeValue::Type NativeValue::type() const {
    switch (value_.kind()) {
        case Value::Kind::Undefined: return Type::Undefined;
        case Value::Kind::Null: return Type::Null;
        case Value::Kind::Bool: return Type::Bool;
        case Value::Kind::Int:
        case Value::Kind::UInt:
        case Value::Kind::Number: return Type::Number;
        case Value::Kind::String: return Type::String;
        case Value::Kind::Array: return Type::Array;
        case Value::Kind::Map:
        case Value::Kind::XML: return Type::Object;
        // Objects are told apart by their class: byte arrays first, then whatever implements
        // LockablePixels, so a new bitmap class needs no change here.
        case Value::Kind::Object:
            if (value_.asObject<ByteArray>()) return Type::ByteArray;
            if (std::dynamic_pointer_cast<LockablePixels>(value_.asObject())) return Type::Bitmap;
            return Type::Object;
    }
    return Type::Undefined;
}

NativeStatus NativeValue::toBool(bool& out) const {
    if (!value_.isBool()) return NativeStatus::TypeMismatch;
    out = value_.asBool();
    return NativeStatus::Ok;
}

NativeStatus NativeValue::toInt32(std::int32_t& out) const {
    double d;
    // Both limits are exact as doubles, so the cast below cannot overflow. 2147483648 is refused
    // here but fits toUint32.
    if (!wholeNumber(value_, -2147483648.0, 2147483647.0, d)) return NativeStatus::TypeMismatch;
    out = static_cast<std::int32_t>(d);
    return NativeStatus::Ok;
}

NativeStatus NativeValue::toUint32(std::uint32_t& out) const {
    double d;
    // A negative number such as -1 is a TypeMismatch, not wrapped to 4294967295.
    if (!wholeNumber(value_, 0.0, 4294967295.0, d)) return NativeStatus::TypeMismatch;
    out = static_cast<std::uint32_t>(d);
    return NativeStatus::Ok;
}

NativeStatus NativeValue::toDouble(double& out) const {
    if (!value_.isNumber()) return NativeStatus::TypeMismatch;
    out = value_.asNumber();
    return NativeStatus::Ok;
}

NativeStatus NativeValue::toUTF8(std::string& out) const {
    if (!value_.isString()) return NativeStatus::TypeMismatch;
    out = std::string(value_.stringView());
    return NativeStatus::Ok;
}

NativeStatus NativeValue::getProperty(std::string_view name, NativeValue& out, std::string* error) const {
    if (value_.isMap()) {
        // Asked first, so a missing key answers NoSuchName and can be told from a key that holds
        // undefined.
        if (!value_.has(name)) return NativeStatus::NoSuchName;
        out = NativeValue(value_.get(name));
        return NativeStatus::Ok;
    }
    if (!value_.isObject()) return NativeStatus::TypeMismatch;
    if (auto bytes = value_.asObject<ByteArray>()) {
        if (name == "length")
            out = fromUint32(static_cast<std::uint32_t>(bytes->length()));
        else if (name == "position")
            out = fromUint32(static_cast<std::uint32_t>(bytes->position()));
        else if (name == "bytesAvailable")
            out = fromUint32(static_cast<std::uint32_t>(bytes->bytesAvailable()));
        else if (name == "endian")
            out = fromUTF8(endianName(bytes->endian()));
        else
            return NativeStatus::NoSuchName;
        return NativeStatus::Ok;
    }
    auto reflectable = std::dynamic_pointer_cast<Reflectable>(value_.asObject());
    if (!reflectable) return NativeStatus::NoSuchName;
    return guarded(error, [&] {
        Value v;
        if (!reflectable->getProperty(name, v)) return NativeStatus::NoSuchName;
        out = NativeValue(std::move(v));
        return NativeStatus::Ok;
    });
}

NativeStatus NativeValue::setProperty(std::string_view name, const NativeValue& value, std::string* error) const {
    if (value_.isMap()) {
        Value shared = value_;  // maps are shared: this writes the script's own object
        shared.set(name, value.value());
        return NativeStatus::Ok;
    }
    if (!value_.isObject()) return NativeStatus::TypeMismatch;
    if (auto bytes = value_.asObject<ByteArray>()) {
        return guarded(error, [&] {
            if (name == "endian") {
                std::string text;
                if (value.toUTF8(text) != NativeStatus::Ok) return NativeStatus::TypeMismatch;
                bytes->setEndian(std::string_view(text));
                return NativeStatus::Ok;
            }
            std::uint32_t n;
            // The name is judged before the value, so an unknown name answers NoSuchName whatever
            // value came with it.
            if (name != "length" && name != "position") return NativeStatus::NoSuchName;
            if (value.toUint32(n) != NativeStatus::Ok) return NativeStatus::TypeMismatch;
            if (name == "length") {
                // Native code may hold a pointer to the bytes, and a new length could move them.
                // The position stays free to change under a lock.
                if (bytes->locked()) return NativeStatus::IllegalState;
                bytes->setLength(n);
            } else {
                bytes->setPosition(n);
            }
            return NativeStatus::Ok;
        });
    }
    auto reflectable = std::dynamic_pointer_cast<Reflectable>(value_.asObject());
    if (!reflectable) return NativeStatus::NoSuchName;
    return guarded(error, [&] {
        return reflectable->setProperty(name, value.value()) ? NativeStatus::Ok : NativeStatus::NoSuchName;
    });
}

NativeStatus NativeValue::callMethod(std::string_view name, std::span<const NativeValue> args, NativeValue* result,
                                     std::string* error) const {
    if (!value_.isObject()) return value_.isMap() ? NativeStatus::NoSuchName : NativeStatus::TypeMismatch;
    if (auto bytes = value_.asObject<ByteArray>()) {
        if (name != "clear") return NativeStatus::NoSuchName;
        // clear() empties the array, so it is refused under a lock for the same reason as a new
        // length.
        if (bytes->locked()) return NativeStatus::IllegalState;
        bytes->clear();
        if (result) *result = NativeValue();
        return NativeStatus::Ok;
    }
    auto reflectable = std::dynamic_pointer_cast<Reflectable>(value_.asObject());
    if (!reflectable) return NativeStatus::NoSuchName;
    return guarded(error, [&] {
        std::vector<Value> values = valuesOf(args);
        Value answer;
        if (!reflectable->callMethod(name, values, answer)) return NativeStatus::NoSuchName;
        if (result) *result = NativeValue(std::move(answer));
        return NativeStatus::Ok;
    });
}

NativeStatus NativeValue::getArrayLength(std::uint32_t& out) const {
    if (!value_.isArray()) return NativeStatus::TypeMismatch;
    out = static_cast<std::uint32_t>(value_.size());
    return NativeStatus::Ok;
}

NativeStatus NativeValue::getArrayElement(std::uint32_t index, NativeValue& out) const {
    if (!value_.isArray()) return NativeStatus::TypeMismatch;
    if (index >= value_.size()) return NativeStatus::InvalidArgument;
    out = NativeValue(value_.at(index));
    return NativeStatus::Ok;
}

NativeStatus NativeValue::setArrayElement(std::uint32_t index, const NativeValue& value) const {
    if (!value_.isArray()) return NativeStatus::TypeMismatch;
    // The method is const, so the write goes through a copy of the Value that refers to the same
    // array.
    Value shared = value_;
    if (index < shared.size()) {
        shared.set(static_cast<std::size_t>(index), value.value());
    } else if (index == shared.size()) {
        // Writing at the end appends: with length 3, index 3 makes it 4 long, while index 4 is
        // refused because it would leave a hole.
        shared.push(value.value());
    } else {
        return NativeStatus::InvalidArgument;
    }
    return NativeStatus::Ok;
}

NativeStatus NativeValue::acquireBitmap(BitmapLock& lock) const {
    // Ends the previous lock first, even if this call then fails; the same bitmap is thus unpinned
    // before it is pinned again.
    lock.release();
    if (!value_.isObject()) return NativeStatus::TypeMismatch;
    auto owner = value_.asObject();
    auto* pixels = dynamic_cast<LockablePixels*>(owner.get());
    if (!pixels) return NativeStatus::TypeMismatch;
    PixelLockInfo info;
    if (!pixels->lockPixels(info)) return NativeStatus::InvalidObject;
    // Filled in only after lockPixels() succeeded, so after a failure release() has nothing to
    // unlock. The owner goes along because the raw pixels pointer is valid only while that object
    // lives.
    lock.owner_ = std::move(owner);
    lock.pixels_ = pixels;
    lock.info_ = info;
    lock.dirty_ = false;
    return NativeStatus::Ok;
}

NativeStatus NativeValue::acquireByteArray(ByteArrayLock& lock) const {
    lock.release();
    auto bytes = value_.asObject<ByteArray>();
    if (!bytes) return NativeStatus::TypeMismatch;
    lock.lock_ = std::make_unique<ByteArray::Lock>(std::move(bytes));
    return NativeStatus::Ok;
}

NativeStatus NativeValue::newObject(std::string_view className, std::span<const NativeValue> args, NativeValue& out,
                                    std::string* error) {
    // An own copy of the factory, run with no registry lock held, so it may construct or register
    // classes itself.
    NativeClasses::Factory factory = NativeClasses::find(className);
    if (!factory) return NativeStatus::NoSuchName;
    return guarded(error, [&] {
        // The factory gets a span over this vector, so it must copy any argument it keeps.
        std::vector<Value> values = valuesOf(args);
        out = NativeValue(factory(values));
        return NativeStatus::Ok;
    });
}

}  // namespace aeris::ext
