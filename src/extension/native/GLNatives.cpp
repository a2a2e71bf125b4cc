// The "gl" context's natives: each reads its arguments (-3000 when one does not convert),
// hands them to the context's engine record and answers its result code.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "aeris/ext/NativeContext.h"
#include "extension/native/GLEngine.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"

namespace extension::native {

using aeris::ext::BitmapLock;
using aeris::ext::ByteArrayLock;
using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;

namespace {

using GLArgs = std::span<const NativeValue>;

// Engine result codes reach the caller as plain signed ints, so 0 stays success and the negative
// failures pass through unchanged.
NativeValue glCode(int code) { return NativeValue::fromInt32(code); }
// Answered when an argument does not convert or the context has no record. A value that converts
// but is refused gets another code, such as -1005 for a negative pass count in applyFilter.
const NativeValue kGLGlue = NativeValue::fromInt32(kECGLResultErrorNXE);

// May be null, so each caller tests it before use. The shared pointer it returns also owns the
// record while the caller holds it.
std::shared_ptr<ECGLContextData> glData(NativeContext& context) { return context.nativeDataAs<ECGLContextData>(); }

// These four fold the status into a bool, so a native can chain its arguments with || and stop at
// the first one that does not convert. The output is meant to be used only after true.
bool glInt(const NativeValue& v, std::int32_t& out) { return v.toInt32(out) == NativeStatus::Ok; }
bool glUint(const NativeValue& v, std::uint32_t& out) { return v.toUint32(out) == NativeStatus::Ok; }
bool glBool(const NativeValue& v, bool& out) { return v.toBool(out) == NativeStatus::Ok; }
bool glText(const NativeValue& v, std::string& out) { return v.toUTF8(out) == NativeStatus::Ok; }
// An optional text: null is absent.
bool glOptionalText(const NativeValue& v, std::string& out, bool& present) {
    // Null succeeds with `out` untouched and `present` false, while an empty string is present.
    // Callers rely on this to tell a null pointer from a pointer to an empty text.
    present = !v.isNull();
    return !present || glText(v, out);
}

// Copies a script array into a vector of floats or ints, one element at a time. One element that
// does not convert fails the whole array and may leave `out` partly filled, so callers drop it on
// false. An empty array succeeds with an empty vector.
template <class T>
bool glNumbers(const NativeValue& v, std::vector<T>& out) {
    std::uint32_t n = 0;
    if (v.getArrayLength(n) != NativeStatus::Ok) return false;
    out.clear();
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        NativeValue element;
        if (v.getArrayElement(i, element) != NativeStatus::Ok) return false;
        // Chosen at compile time: floats are read as doubles and narrowed, so they may lose
        // precision, while ints go through glInt and are never routed through a floating-point
        // value here.
        if constexpr (std::is_same_v<T, float>) {
            double d = 0;
            if (element.toDouble(d) != NativeStatus::Ok) return false;
            out.push_back(float(d));
        } else {
            std::int32_t k = 0;
            if (!glInt(element, k)) return false;
            out.push_back(k);
        }
    }
    return true;
}

// A rectangle's field as an int; one that cannot be read counts as 0.
std::int32_t glIntField(const NativeValue& object, const char* name) {
    NativeValue v;
    double d = 0;
    // The finite test has to come before the range test below: NaN compares false with both limits
    // and would otherwise reach the cast.
    if (object.getProperty(name, v) != NativeStatus::Ok || v.toDouble(d) != NativeStatus::Ok || !std::isfinite(d))
        return 0;
    // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2. Doing it before the range
    // test keeps 2147483647.5, which becomes the largest int instead of being turned away.
    d = std::trunc(d);
    // Casting a double outside the int range is undefined behaviour, so such a value counts as 0
    // too: 3000000000 gives 0 rather than a wrapped or clamped number.
    if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max()) return 0;
    return std::int32_t(d);
}

// Runs `body` with the context's record, or answers -3000 without one.
template <class F>
NativeValue withGL(NativeContext& context, F&& body) {
    // The local shared pointer keeps the record alive until `body` returns, even if the context
    // lets go of its own reference meanwhile.
    auto data = glData(context);
    if (!data) return kGLGlue;
    return body(*data);
}

// The shapes most natives share: no argument, one uint argument, a count read back.
aeris::ext::NativeFunction glCall(int (ECGLContextData::*method)()) {
    // The lambda outlives this function, so it copies the member pointer instead of referring to
    // the parameter. Script arguments are ignored.
    return [method](NativeContext& c, GLArgs) {
        return withGL(c, [method](ECGLContextData& gl) { return glCode((gl.*method)()); });
    };
}

aeris::ext::NativeFunction glCallUint(int (ECGLContextData::*method)(std::uint32_t)) {
    return [method](NativeContext& c, GLArgs args) {
        // Capturing by reference is fine here because withGL runs the body before it returns; the
        // outer lambda, which is stored in the table, captures by value.
        return withGL(c, [&](ECGLContextData& gl) {
            std::uint32_t value = 0;
            if (!glUint(argument(args, 0), value)) return kGLGlue;
            return glCode((gl.*method)(value));
        });
    };
}

aeris::ext::NativeFunction glCount(std::uint32_t (ECGLContextData::*method)()) {
    return [method](NativeContext& c, GLArgs) {
        auto data = glData(c);
        // Without a record the answer is 0, not -3000: the result is unsigned, and -3000 would
        // read as a count of 4294964296.
        return NativeValue::fromUint32(data ? ((*data).*method)() : 0);
    };
}

// Marks the whole bitmap as changed after a successful read, even where the read covered just a
// part of it. It works through the lock, so it must be called while the lock is still in scope. A
// failed operation or an empty bitmap marks nothing.
void markChanged(BitmapLock& lock, int code) {
    if (code == kECGLResultSuccess && lock.width() && lock.height())
        lock.invalidateRect(0, 0, lock.width(), lock.height());
}

// Shared by the float and int variants; `floats` picks the element type. The arguments are name,
// values, components, and the name and component count are checked first so that a bad one is
// refused before the array is walked. The vectors live until the engine call returns, which is as
// long as the spans made from them are needed.
NativeValue setParamMulti(NativeContext& context, GLArgs args, bool floats) {
    return withGL(context, [&](ECGLContextData& gl) {
        std::string name;
        std::int32_t components = 0;
        if (!glText(argument(args, 0), name) || !glInt(argument(args, 2), components)) return kGLGlue;
        if (floats) {
            std::vector<float> values;
            if (!glNumbers(argument(args, 1), values)) return kGLGlue;
            return glCode(gl.setParamFloatMulti(name.c_str(), values, components));
        }
        std::vector<std::int32_t> values;
        if (!glNumbers(argument(args, 1), values)) return kGLGlue;
        return glCode(gl.setParamIntMulti(name.c_str(), values, components));
    });
}

// Runs a byte-coded sequence either in place or on the worker thread. In place, the byte array
// stays locked for the whole run. Asynchronously, the engine copies the bytes before the call
// returns, so the lock may end here while the worker is still running.
NativeValue runBytes(NativeContext& context, GLArgs args, bool async) {
    return withGL(context, [&](ECGLContextData& gl) {
        ByteArrayLock lock;
        if (!lockBytes(argument(args, 0), lock)) return kGLGlue;
        std::span<const std::uint8_t> bytes(lock.bytes(), lock.length());
        if (!async) return glCode(gl.executeSequence(bytes));
        // The worker reports through the context, which may be gone by then: the
        // dispatch then fails quietly.
        auto target = context.shared_from_this();
        // The returned code is separate from the run's own result, which arrives later as a status
        // event: the code as decimal text, then "finished", so success is sent as "0". The
        // callback runs on the worker thread, hence `target` is captured by value; that strong
        // reference keeps the context object valid until the callback is destroyed.
        return glCode(gl.asyncExecuteSequence(
            bytes, [target](int result) { target->dispatchStatusEvent(std::to_string(result), "finished"); }));
    });
}

}  // namespace

// Gives the context an empty record and its function table. No EGL context exists yet; that waits
// for the script to call createContext.
void setUpGLContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    context.setNativeData(std::make_shared<ECGLContextData>());
    setup.functions = glFunctions();
    // A disposed context stops its run and releases its GL objects: no event and no GL
    // object outlives it.
    setup.finalizer = [](NativeContext& c) {
        // Destroying explicitly, rather than waiting for the last shared pointer to go, ties the
        // release to disposal even if something else still holds the record. destroyContext also
        // releases the filter, so one call is enough.
        if (auto data = glData(c)) data->destroyContext();
    };
}

// Builds the table that maps script names to natives. Most entries convert their arguments, call
// one engine method through withGL and wrap its code; the getters instead answer a neutral value
// when there is no record.
std::vector<aeris::ext::NativeFunctionEntry> glFunctions() {
    using aeris::ext::NativeFunctionEntry;
    std::vector<NativeFunctionEntry> f;
    auto add = [&](const char* name, aeris::ext::NativeFunction function) { f.push_back({name, std::move(function)}); };

    add("createContext", glCall(&ECGLContextData::createContext));
    add("destroyContext", glCall(&ECGLContextData::destroyContext));
    // Answers 0 without a record. The engine joins an outstanding asynchronous run before reading
    // the error, so this call can block until that run ends.
    add("getLastGLErrorCode", [](NativeContext& c, GLArgs) {
        auto data = glData(c);
        return glCode(data ? data->lastGLError() : 0);
    });
    add("getStringInfo", [](NativeContext& c, GLArgs args) {
        auto data = glData(c);
        std::int32_t key = 0;
        std::string text;
        // All failures look the same to the script: no record, an unreadable key and a string the
        // engine cannot supply each give null, not a result code.
        if (!data || !glInt(argument(args, 0), key) || !data->stringInfo(key, text)) return NativeValue::null();
        return NativeValue::fromUTF8(text);
    });
    add("createFilter", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::uint32_t width = 0, height = 0;
            std::string vertex, fragment;
            bool hasVertex = false, hasFragment = false;
            if (!glUint(argument(args, 0), width) || !glUint(argument(args, 1), height) ||
                !glOptionalText(argument(args, 2), vertex, hasVertex) ||
                !glOptionalText(argument(args, 3), fragment, hasFragment))
                return kGLGlue;
            // A null script argument becomes a null pointer, while an empty source is passed as an
            // empty text. The pointers refer to the local strings and are valid just for this
            // call.
            return glCode(gl.createFilter(width, height, hasVertex ? vertex.c_str() : nullptr,
                                          hasFragment ? fragment.c_str() : nullptr));
        });
    });
    add("setParamFloat", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::string name;
            double value = 0;
            if (!glText(argument(args, 0), name) || argument(args, 1).toDouble(value) != NativeStatus::Ok)
                return kGLGlue;
            return glCode(gl.setParamFloat(name.c_str(), float(value)));
        });
    });
    add("setParamFloatMulti", [](NativeContext& c, GLArgs args) { return setParamMulti(c, args, true); });
    add("setParamInt", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::string name;
            std::int32_t value = 0;
            if (!glText(argument(args, 0), name) || !glInt(argument(args, 1), value)) return kGLGlue;
            return glCode(gl.setParamInt(name.c_str(), value));
        });
    });
    add("setParamIntMulti", [](NativeContext& c, GLArgs args) { return setParamMulti(c, args, false); });
    add("prepareTextureEmpty", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::int32_t unit = 0, minification = 0, magnification = 0;
            std::uint32_t width = 0, height = 0;
            if (!glInt(argument(args, 0), unit) || !glUint(argument(args, 1), width) ||
                !glUint(argument(args, 2), height) || !glInt(argument(args, 3), minification) ||
                !glInt(argument(args, 4), magnification))
                return kGLGlue;
            return glCode(gl.prepareTextureEmpty(unit, width, height, minification, magnification));
        });
    });
    add("prepareTextureFromBitmapData", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::int32_t unit = 0, minification = 0, magnification = 0;
            BitmapLock lock;
            codec::PixelView view;
            // The bitmap is the second argument but is locked last, so a bad unit or filter mode
            // is refused without locking it. The lock is declared outside the condition because
            // the view must stay usable through the upload.
            if (!glInt(argument(args, 0), unit) || !glInt(argument(args, 2), minification) ||
                !glInt(argument(args, 3), magnification) || !lockBitmap(argument(args, 1), lock, view))
                return kGLGlue;
            return glCode(gl.prepareTextureFromPixels(unit, view, minification, magnification));
        });
    });
    add("updateTextureFromBitmapData", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::int32_t unit = 0;
            codec::RectU32 source;
            codec::PointU32 at;
            BitmapLock lock;
            codec::PixelView view;
            // An unreadable rectangle or point fails the call here, unlike the area of readPixels,
            // whose unreadable fields count as 0.
            if (!glInt(argument(args, 0), unit) || !readRect(argument(args, 2), source) ||
                !readPoint(argument(args, 3), at) || !lockBitmap(argument(args, 1), lock, view))
                return kGLGlue;
            return glCode(gl.updateTexture(unit, view, source, at));
        });
    });
    add("applyFilter", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::int32_t passes = 0;
            bool clear = false;
            BitmapLock lock;
            codec::PixelView view;
            if (!glInt(argument(args, 1), passes) || !glBool(argument(args, 2), clear) ||
                !lockBitmap(argument(args, 0), lock, view))
                return kGLGlue;
            // Tested before the cast, since -1 would otherwise become 4294967295 passes. The
            // number did convert, so the answer is -1005 and not -3000.
            if (passes < 0) return glCode(kECGLResultErrorWrongParam);
            const int code = gl.applyFilter(view, std::uint32_t(passes), clear);
            markChanged(lock, code);
            return glCode(code);
        });
    });
    add("getShaderInfoLog", [](NativeContext& c, GLArgs) {
        auto data = glData(c);
        // No record and no filter both give an empty string, so an empty log does not prove that a
        // compile succeeded.
        return NativeValue::fromUTF8(data ? data->shaderInfoLog() : std::string());
    });
    add("getNumVertices", glCount(&ECGLContextData::numVertices));
    add("setNumVertices", glCallUint(&ECGLContextData::setNumVertices));
    add("setVertexAttribDataFloat", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::uint32_t index = 0, components = 0;
            std::vector<float> values;
            if (!glUint(argument(args, 0), index) || !glUint(argument(args, 1), components) ||
                !glNumbers(argument(args, 2), values))
                return kGLGlue;
            // The engine needs at least components × vertex count values: 4 vertices with 2
            // components take 8 floats, and a ninth is ignored.
            return glCode(gl.setVertexAttribDataFloat(index, components, values));
        });
    });
    add("clearVertexAttribData", glCallUint(&ECGLContextData::clearVertexAttribData));
    add("getVertexAttribDataRangeStart", glCount(&ECGLContextData::rangeStart));
    add("getVertexAttribDataRangeCount", glCount(&ECGLContextData::rangeCount));
    add("setVertexAttribDataRange", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::uint32_t first = 0, count = 0;
            if (!glUint(argument(args, 0), first) || !glUint(argument(args, 1), count)) return kGLGlue;
            return glCode(gl.setVertexAttribDataRange(first, count));
        });
    });
    add("setDrawMode", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::int32_t mode = 0;
            if (!glInt(argument(args, 0), mode)) return kGLGlue;
            return glCode(gl.setDrawMode(mode));
        });
    });
    add("enableVertexAttrib", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::uint32_t index = 0;
            bool enable = false;
            if (!glUint(argument(args, 0), index) || !glBool(argument(args, 1), enable)) return kGLGlue;
            return glCode(gl.enableVertexAttrib(index, enable));
        });
    });
    add("destroyFilter", glCall(&ECGLContextData::destroyFilter));
    add("drawArrays", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::uint32_t passes = 0;
            bool clear = false;
            if (!glUint(argument(args, 0), passes) || !glBool(argument(args, 1), clear)) return kGLGlue;
            return glCode(gl.drawArrays(passes, clear));
        });
    });
    add("readPixels", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            BitmapLock lock;
            codec::PixelView view;
            if (!lockBitmap(argument(args, 0), lock, view)) return kGLGlue;
            const NativeValue& area = argument(args, 1);
            // The default area is the whole filter image, or 0 × 0 while no filter exists.
            std::int32_t x = 0, y = 0, w = std::int32_t(gl.filter ? gl.filter->width : 0),
                         h = std::int32_t(gl.filter ? gl.filter->height : 0);
            // A given area replaces all four defaults. One that carries just x = 5 therefore asks
            // for a width and height of 0, not for the rest of the image.
            if (!area.isNull()) {
                x = glIntField(area, "x");
                y = glIntField(area, "y");
                w = glIntField(area, "width");
                h = glIntField(area, "height");
            }
            codec::PointU32 at;
            // Null keeps the default, the target's top-left corner, while a point that is given
            // but unreadable fails the call before any pixel is read.
            if (!argument(args, 2).isNull() && !readPoint(argument(args, 2), at)) return kGLGlue;
            const int code = gl.readPixels(view, x, y, w, h, at);
            markChanged(lock, code);
            return glCode(code);
        });
    });
    add("clear", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::int32_t mask = 0;
            if (!glInt(argument(args, 0), mask)) return kGLGlue;
            return glCode(gl.clear(mask));
        });
    });
    add("setParamFloatMatrix", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::string name;
            std::vector<float> values;
            std::int32_t dimension = 0;
            std::uint32_t count = 0;
            if (!glText(argument(args, 0), name) || !glNumbers(argument(args, 1), values) ||
                !glInt(argument(args, 2), dimension) || !glUint(argument(args, 3), count))
                return kGLGlue;
            // The array length must match exactly: dimension 4 with count 2 needs 4 × 4 × 2 = 32
            // values.
            return glCode(gl.setParamFloatMatrix(name.c_str(), values, dimension, count));
        });
    });
    add("executeSequence", [](NativeContext& c, GLArgs args) { return runBytes(c, args, false); });
    add("asyncExecuteSequence", [](NativeContext& c, GLArgs args) { return runBytes(c, args, true); });
    add("asyncJoin", glCall(&ECGLContextData::asyncJoin));
    // The one engine operation that does not join the run first; joining would wait for the very
    // run it is meant to interrupt.
    add("asyncInterrupt", glCall(&ECGLContextData::asyncInterrupt));
    add("asyncReadPixels", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            BitmapLock lock;
            codec::PixelView view;
            // The bitmap is locked before the engine joins the run, so it stays locked while this
            // call waits for the worker as well as during the read.
            if (!lockBitmap(argument(args, 0), lock, view)) return kGLGlue;
            const int code = gl.asyncReadPixels(view);
            markChanged(lock, code);
            return glCode(code);
        });
    });
    add("shaderCreate", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::uint32_t slot = 0;
            std::int32_t type = 0;
            std::string source;
            bool hasSource = false;
            if (!glUint(argument(args, 0), slot) || !glInt(argument(args, 1), type) ||
                !glOptionalText(argument(args, 2), source, hasSource))
                return kGLGlue;
            // As in createFilter, a null source stays distinguishable from an empty one.
            return glCode(gl.shaderCreate(slot, type, hasSource ? source.c_str() : nullptr));
        });
    });
    add("shaderDispose", glCallUint(&ECGLContextData::shaderDispose));
    add("programCreate", [](NativeContext& c, GLArgs args) {
        return withGL(c, [&](ECGLContextData& gl) {
            std::uint32_t program = 0, vertex = 0, fragment = 0;
            if (!glUint(argument(args, 0), program) || !glUint(argument(args, 1), vertex) ||
                !glUint(argument(args, 2), fragment))
                return kGLGlue;
            return glCode(gl.programCreate(program, vertex, fragment));
        });
    });
    add("programDispose", glCallUint(&ECGLContextData::programDispose));
    add("programUse", glCallUint(&ECGLContextData::programUse));
    return f;
}

}  // namespace extension::native
