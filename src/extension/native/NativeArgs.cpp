/*
 * Turns loosely typed script values into checked C++ ones, with false as the answer to anything
 * unusable. The number readers end in wholeInRange, which checks the range before the narrowing
 * cast, as casting an out-of-range double is undefined. Rectangles and points are read field by
 * field through the same path.
 */
#include "extension/native/NativeArgs.h"

#include <cmath>

namespace extension::native {

using aeris::ext::NativeStatus;

// The result refers into `args` or to the static null, so it must not outlive the caller's
// arguments.
const NativeValue& argument(std::span<const NativeValue> args, std::size_t i) {
    static const NativeValue absent = NativeValue::null();
    return i < args.size() ? args[i] : absent;
}

bool wholeInRange(double d, double low, double high, double& out) {
    if (!std::isfinite(d)) return false;
    // Cutting comes before the range test, so −0.5 passes as 0 for an unsigned range while −1 is
    // refused.
    d = std::trunc(d);
    if (d < low || d > high) return false;
    out = d;
    return true;
}

bool wholeUint32(double d, std::uint32_t& out) {
    double whole = 0;
    if (!wholeInRange(d, 0, 4294967295.0, whole)) return false;
    out = std::uint32_t(whole);
    return true;
}

namespace {
bool cutToRange(const NativeValue& value, double low, double high, double& out) {
    double d = 0;
    return value.toDouble(d) == NativeStatus::Ok && wholeInRange(d, low, high, out);
}

bool field(const NativeValue& object, const char* name, std::uint32_t& out) {
    NativeValue v;
    return object.getProperty(name, v) == NativeStatus::Ok && readUint32(v, out);
}
}  // namespace

bool readUint32(const NativeValue& value, std::uint32_t& out) {
    double d = 0;
    return value.toDouble(d) == NativeStatus::Ok && wholeUint32(d, out);
}

bool readInt32(const NativeValue& value, std::int32_t& out) {
    double d = 0;
    if (!cutToRange(value, -2147483648.0, 2147483647.0, d)) return false;
    out = std::int32_t(d);
    return true;
}

bool readBool(const NativeValue& value, bool& out) { return value.toBool(out) == NativeStatus::Ok; }

// A zero byte inside the text is refused, since C file calls would end the path there.
bool readPath(const NativeValue& value, std::string& out) {
    return value.toUTF8(out) == NativeStatus::Ok && !out.empty() && out.find('\0') == std::string::npos;
}

// Fields are stored as they are read: a bad width leaves x and y already changed, so use `out`
// only on true.
bool readRect(const NativeValue& value, codec::RectU32& out) {
    if (value.isNull()) return false;
    return field(value, "x", out.x) && field(value, "y", out.y) && field(value, "width", out.width) &&
           field(value, "height", out.height);
}

bool readPoint(const NativeValue& value, codec::PointU32& out) {
    if (value.isNull()) return false;
    return field(value, "x", out.x) && field(value, "y", out.y);
}

// The view points at the lock's pixels, so the lock must be held for as long as the view is used.
bool lockBitmap(const NativeValue& value, aeris::ext::BitmapLock& lock, codec::PixelView& view) {
    if (value.isNull() || value.acquireBitmap(lock) != NativeStatus::Ok) return false;
    view = codec::PixelView{lock.bits(), lock.width(), lock.height(), lock.stride(), lock.premultiplied()};
    return view.valid();
}

bool lockBytes(const NativeValue& value, aeris::ext::ByteArrayLock& lock) {
    return !value.isNull() && value.acquireByteArray(lock) == NativeStatus::Ok;
}

}  // namespace extension::native
