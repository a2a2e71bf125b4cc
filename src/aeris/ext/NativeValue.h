#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "aeris/core/Value.h"
#include "aeris/ext/NativeStatus.h"

namespace aeris::ext {

class BitmapLock;
class ByteArrayLock;

// A script value as native code sees it: the arguments of a native function, its
// result, properties and array elements. Readers report a mismatch instead of
// converting, so native code can tell a missing (null) argument from a wrong one.
// Main thread only, like the script values it wraps.
class NativeValue {
public:
    enum class Type { Undefined, Null, Bool, Number, String, ByteArray, Bitmap, Array, Object };

    NativeValue() = default;
    explicit NativeValue(Value value) : value_(std::move(value)) {}

    static NativeValue null() { return NativeValue(Value(nullptr)); }
    static NativeValue fromBool(bool value) { return NativeValue(Value(value)); }
    static NativeValue fromInt32(std::int32_t value) { return NativeValue(Value(value)); }
    static NativeValue fromUint32(std::uint32_t value) { return NativeValue(Value(value)); }
    static NativeValue fromDouble(double value) { return NativeValue(Value(value)); }
    static NativeValue fromUTF8(std::string_view text) { return NativeValue(Value(text)); }

    const Value& value() const { return value_; }
    Type type() const;
    bool isNull() const { return value_.isNullOrUndefined(); }

    NativeStatus toBool(bool& out) const;
    // A number that is a whole value in the target's range.
    NativeStatus toInt32(std::int32_t& out) const;
    NativeStatus toUint32(std::uint32_t& out) const;
    NativeStatus toDouble(double& out) const;
    NativeStatus toUTF8(std::string& out) const;

    // Properties of a plain object, of a Reflectable object, and of a ByteArray
    // ("length", "position", "bytesAvailable", "endian"). A script error raised while
    // reading or writing gives ScriptError and, when asked for, the error's text.
    NativeStatus getProperty(std::string_view name, NativeValue& out, std::string* error = nullptr) const;
    NativeStatus setProperty(std::string_view name, const NativeValue& value, std::string* error = nullptr) const;
    // Methods of a Reflectable object, and a ByteArray's "clear".
    NativeStatus callMethod(std::string_view name, std::span<const NativeValue> args, NativeValue* result = nullptr,
                            std::string* error = nullptr) const;

    NativeStatus getArrayLength(std::uint32_t& out) const;
    NativeStatus getArrayElement(std::uint32_t index, NativeValue& out) const;
    // Writing at the length appends; further out is InvalidArgument.
    NativeStatus setArrayElement(std::uint32_t index, const NativeValue& value) const;

    // Pins the pixels of a bitmap value (see BitmapLock).
    NativeStatus acquireBitmap(BitmapLock& lock) const;
    // Pins the bytes of a ByteArray value (see ByteArrayLock).
    NativeStatus acquireByteArray(ByteArrayLock& lock) const;

    // Makes a script object of a class registered with NativeClasses.
    static NativeStatus newObject(std::string_view className, std::span<const NativeValue> args, NativeValue& out,
                                  std::string* error = nullptr);

private:
    Value value_;
};

}  // namespace aeris::ext
