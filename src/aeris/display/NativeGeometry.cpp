/*
 * Lets rectangles, points and matrices be created, read, changed and called by name, with
 * arguments and results passed as Value. Number properties go through tables of getters and
 * setters; methods are chosen by comparing names in callMethod. An unknown name is reported by
 * returning false, while a missing or wrong geometry argument and a write to a read-only property
 * throw. registerGeometryNativeClasses ties the three class names to functions that build the
 * wrapper objects.
 */
#include "aeris/display/NativeGeometry.h"

#include "aeris/core/Errors.h"
#include "aeris/ext/NativeClasses.h"

namespace aeris {

namespace {

// Numbers handed to the exceptions: READ_ONLY goes with setField's ReferenceError, WRONG_CLASS and
// ARGUMENT_COUNT with the TypeError and ArgumentError from geometry.
constexpr int READ_ONLY = 1074;
constexpr int WRONG_CLASS = 1034;
constexpr int ARGUMENT_COUNT = 1063;

// A number property: its getter, and its setter or none for a read-only one.
template <class T>
struct Field {
    const char* name;
    // Plain function pointers, so the lambdas in the tables must not capture anything.
    double (*get)(const T&);
    void (*set)(T&, double);
};

template <class T, std::size_t N>
bool getField(const Field<T> (&fields)[N], const T& v, std::string_view name, Value& out) {
    // The comma expression stores the value first and then returns true; out stays untouched when
    // no name matches.
    for (const auto& f : fields)
        if (name == f.name) return out = Value(f.get(v)), true;
    return false;
}

template <class T, std::size_t N>
bool setField(const Field<T> (&fields)[N], T& v, std::string_view name, const Value& value, const char* cls) {
    for (const auto& f : fields) {
        if (name != f.name) continue;
        // A null setter marks the property as read-only. The throw keeps this case apart from an
        // unknown name, which returns false.
        if (!f.set)
            throw ReferenceError(std::string("The property ") + f.name + " of " + cls + " cannot be written.",
                                 READ_ONLY);
        f.set(v, value.asNumber());
        return true;
    }
    return false;
}

// A missing argument counts as the fallback, not as an error, so offset(5) moves by 5 and 0. An
// argument that is present is converted by asNumber, whatever the fallback is.
double number(std::span<const Value> args, std::size_t i, double fallback = 0) {
    return i < args.size() ? args[i].asNumber() : fallback;
}

// The result is a reference into the wrapper object that the argument refers to, not a copy, so
// use it only while that argument is held. A missing argument and one of another class throw
// different errors, both naming cls.
template <class Wrapper>
const auto& geometry(std::span<const Value> args, std::size_t i, const char* cls) {
    if (i >= args.size()) throw ArgumentError(std::string("A ") + cls + " argument is missing.", ARGUMENT_COUNT);
    auto object = args[i].asObject<Wrapper>();
    if (!object) throw TypeError(std::string("The argument is not a ") + cls + ".", WRONG_CLASS);
    return object->value;
}

// Puts a geometry value into a new wrapper object of its own, so each call gives the caller a
// different object.
template <class Wrapper, class V>
Value make(const V& v) {
    return Value(std::make_shared<Wrapper>(v));
}

// left, top, right and bottom are not stored fields: they go through Rectangle's own methods in
// both directions, while the first four entries access the members directly.
const Field<Rectangle> RECTANGLE_FIELDS[] = {
    {"x", [](const Rectangle& r) { return r.x; }, [](Rectangle& r, double v) { r.x = v; }},
    {"y", [](const Rectangle& r) { return r.y; }, [](Rectangle& r, double v) { r.y = v; }},
    {"width", [](const Rectangle& r) { return r.width; }, [](Rectangle& r, double v) { r.width = v; }},
    {"height", [](const Rectangle& r) { return r.height; }, [](Rectangle& r, double v) { r.height = v; }},
    {"left", [](const Rectangle& r) { return r.left(); }, [](Rectangle& r, double v) { r.setLeft(v); }},
    {"top", [](const Rectangle& r) { return r.top(); }, [](Rectangle& r, double v) { r.setTop(v); }},
    {"right", [](const Rectangle& r) { return r.right(); }, [](Rectangle& r, double v) { r.setRight(v); }},
    {"bottom", [](const Rectangle& r) { return r.bottom(); }, [](Rectangle& r, double v) { r.setBottom(v); }},
};

const Field<Point> POINT_FIELDS[] = {
    {"x", [](const Point& p) { return p.x; }, [](Point& p, double v) { p.x = v; }},
    {"y", [](const Point& p) { return p.y; }, [](Point& p, double v) { p.y = v; }},
    {"length", [](const Point& p) { return p.length(); }, nullptr},
};

const Field<Matrix> MATRIX_FIELDS[] = {
    {"a", [](const Matrix& m) { return m.a; }, [](Matrix& m, double v) { m.a = v; }},
    {"b", [](const Matrix& m) { return m.b; }, [](Matrix& m, double v) { m.b = v; }},
    {"c", [](const Matrix& m) { return m.c; }, [](Matrix& m, double v) { m.c = v; }},
    {"d", [](const Matrix& m) { return m.d; }, [](Matrix& m, double v) { m.d = v; }},
    {"tx", [](const Matrix& m) { return m.tx; }, [](Matrix& m, double v) { m.tx = v; }},
    {"ty", [](const Matrix& m) { return m.ty; }, [](Matrix& m, double v) { m.ty = v; }},
};

}  // namespace

bool RectangleObject::getProperty(std::string_view name, Value& out) const {
    // The three Point-valued properties cannot go in the table, whose getters return a double.
    // Each read makes a new PointObject, so two reads of topLeft give two objects.
    if (name == "topLeft") return out = make<PointObject>(value.topLeft()), true;
    if (name == "bottomRight") return out = make<PointObject>(value.bottomRight()), true;
    if (name == "size") return out = make<PointObject>(value.size()), true;
    return getField(RECTANGLE_FIELDS, value, name, out);
}

bool RectangleObject::setProperty(std::string_view name, const Value& v) {
    // Wrapping the single value as an argument list lets geometry check it with the same errors as
    // for a method. The check comes before the first change, so a value that is not a Point leaves
    // the rectangle as it was.
    const std::span<const Value> arg(&v, 1);
    if (name == "topLeft") {
        const Point& p = geometry<PointObject>(arg, 0, "Point");
        value.setLeft(p.x), value.setTop(p.y);
    } else if (name == "bottomRight") {
        const Point& p = geometry<PointObject>(arg, 0, "Point");
        value.setRight(p.x), value.setBottom(p.y);
    } else if (name == "size") {
        const Point& p = geometry<PointObject>(arg, 0, "Point");
        // Writes width and height directly, so x and y stay as they are.
        value.width = p.x, value.height = p.y;
    } else {
        return setField(RECTANGLE_FIELDS, value, name, v, "Rectangle");
    }
    return true;
}

bool RectangleObject::callMethod(std::string_view name, std::span<const Value> args, Value& result) {
    // The explicit return type matters: without it the lambda would return a copy of the rectangle
    // instead of the reference from geometry.
    auto rect = [&](std::size_t i) -> const Rectangle& { return geometry<RectangleObject>(args, i, "Rectangle"); };
    // Cleared first, so methods that only change the rectangle, such as inflate, leave an empty
    // Value as their result. The same happens when the name is unknown and the call returns false.
    result = Value();
    // Methods that yield a rectangle wrap it in a new RectangleObject, and the others yield a
    // plain Value or nothing. Surplus arguments are ignored.
    if (name == "isEmpty")
        result = Value(value.isEmpty());
    else if (name == "setEmpty")
        value.setEmpty();
    else if (name == "contains")
        result = Value(value.contains(number(args, 0), number(args, 1)));
    else if (name == "containsPoint")
        result = Value(value.containsPoint(geometry<PointObject>(args, 0, "Point")));
    else if (name == "containsRect")
        result = Value(value.containsRect(rect(0)));
    else if (name == "intersects")
        result = Value(value.intersects(rect(0)));
    else if (name == "intersection")
        result = make<RectangleObject>(value.intersection(rect(0)));
    else if (name == "union")
        result = make<RectangleObject>(value.union_(rect(0)));
    else if (name == "inflate")
        value.inflate(number(args, 0), number(args, 1));
    else if (name == "offset")
        value.offset(number(args, 0), number(args, 1));
    else if (name == "setTo")
        value.setTo(number(args, 0), number(args, 1), number(args, 2), number(args, 3));
    else if (name == "clone")
        result = make<RectangleObject>(value);
    else if (name == "equals")
        result = Value(value.equals(rect(0)));
    else if (name == "toString")
        result = Value(value.toString());
    else
        return false;
    return true;
}

bool PointObject::getProperty(std::string_view name, Value& out) const {
    return getField(POINT_FIELDS, value, name, out);
}

bool PointObject::setProperty(std::string_view name, const Value& v) {
    // Writing length ends in a ReferenceError, since its table entry has no setter; x and y are
    // assigned.
    return setField(POINT_FIELDS, value, name, v, "Point");
}

bool PointObject::callMethod(std::string_view name, std::span<const Value> args, Value& result) {
    auto point = [&](std::size_t i) -> const Point& { return geometry<PointObject>(args, i, "Point"); };
    result = Value();
    // add and subtract put their result in a new object, while offset, normalize and setTo change
    // this point and give no result.
    if (name == "add")
        result = make<PointObject>(value.add(point(0)));
    else if (name == "subtract")
        result = make<PointObject>(value.subtract(point(0)));
    else if (name == "offset")
        value.offset(number(args, 0), number(args, 1));
    else if (name == "normalize")
        value.normalize(number(args, 0));
    else if (name == "setTo")
        value.setTo(number(args, 0), number(args, 1));
    else if (name == "clone")
        result = make<PointObject>(value);
    else if (name == "equals")
        result = Value(value.equals(point(0)));
    else if (name == "toString")
        result = Value(value.toString());
    else
        return false;
    return true;
}

bool MatrixObject::getProperty(std::string_view name, Value& out) const {
    return getField(MATRIX_FIELDS, value, name, out);
}

bool MatrixObject::setProperty(std::string_view name, const Value& v) {
    return setField(MATRIX_FIELDS, value, name, v, "Matrix");
}

// Methods that change the matrix do so in place and leave result empty; transformPoint,
// deltaTransformPoint and clone return new objects.
bool MatrixObject::callMethod(std::string_view name, std::span<const Value> args, Value& result) {
    auto point = [&](std::size_t i) -> const Point& { return geometry<PointObject>(args, i, "Point"); };
    result = Value();
    // Missing numbers are 0 here, also for factors: scale(2) passes 2 and 0. A script has to give
    // both factors to scale evenly.
    if (name == "identity")
        value.identity();
    else if (name == "invert")
        value.invert();
    else if (name == "translate")
        value.translate(number(args, 0), number(args, 1));
    else if (name == "scale")
        value.scale(number(args, 0), number(args, 1));
    else if (name == "rotate")
        value.rotate(number(args, 0));
    else if (name == "concat")
        value.concat(geometry<MatrixObject>(args, 0, "Matrix"));
    else if (name == "createBox")
        value.createBox(number(args, 0), number(args, 1), number(args, 2), number(args, 3), number(args, 4));
    else if (name == "transformPoint")
        result = make<PointObject>(value.transformPoint(point(0)));
    else if (name == "deltaTransformPoint")
        result = make<PointObject>(value.deltaTransformPoint(point(0)));
    else if (name == "setTo")
        value.setTo(number(args, 0), number(args, 1), number(args, 2), number(args, 3), number(args, 4),
                    number(args, 5));
    else if (name == "clone")
        result = make<MatrixObject>(value);
    else if (name == "equals")
        result = Value(value.equals(geometry<MatrixObject>(args, 0, "Matrix")));
    else if (name == "toString")
        result = Value(value.toString());
    else
        return false;
    return true;
}

// Each registered function receives the constructor's arguments and fills in those that are
// missing, so a class can be created with none.
void registerGeometryNativeClasses() {
    ext::NativeClasses::registerClass("flarion.geom.Rectangle", [](std::span<const Value> a) {
        return make<RectangleObject>(Rectangle(number(a, 0), number(a, 1), number(a, 2), number(a, 3)));
    });
    ext::NativeClasses::registerClass("flarion.geom.Point", [](std::span<const Value> a) {
        return make<PointObject>(Point(number(a, 0), number(a, 1)));
    });
    // Unlike in the methods, the first and fourth values fall back to 1, so a Matrix made without
    // arguments is the identity: 1, 0, 0, 1, 0, 0.
    ext::NativeClasses::registerClass("flarion.geom.Matrix", [](std::span<const Value> a) {
        return make<MatrixObject>(
            Matrix(number(a, 0, 1), number(a, 1), number(a, 2), number(a, 3, 1), number(a, 4), number(a, 5)));
    });
}

}  // namespace aeris
