#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "aeris/core/Object.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "aeris/ext/Reflectable.h"

namespace aeris {

// The geometry values as script objects, for native code that builds them by class name
// and reads, writes and calls them by name (ext::NativeValue). Numbers written to a
// property are converted as the language converts them; a read-only property raises
// ReferenceError 1074, an argument of the wrong class TypeError 1034, a missing one
// ArgumentError 1063. Methods that give geometry give new objects.
class RectangleObject final : public Object, public ext::Reflectable {
public:
    explicit RectangleObject(const Rectangle& r = {}) : value(r) {}
    Rectangle value;

    std::string className() const override { return "Rectangle"; }
    std::string toString() const override { return value.toString(); }
    // x, y, width, height, left, top, right, bottom; topLeft, bottomRight, size (Points).
    bool getProperty(std::string_view name, Value& out) const override;
    bool setProperty(std::string_view name, const Value& value) override;
    // isEmpty, setEmpty, contains, containsPoint, containsRect, intersects, intersection,
    // union, inflate, offset, setTo, clone, equals, toString.
    bool callMethod(std::string_view name, std::span<const Value> args, Value& result) override;
};

class PointObject final : public Object, public ext::Reflectable {
public:
    explicit PointObject(const Point& p = {}) : value(p) {}
    Point value;

    std::string className() const override { return "Point"; }
    std::string toString() const override { return value.toString(); }
    // x, y; length (read-only).
    bool getProperty(std::string_view name, Value& out) const override;
    bool setProperty(std::string_view name, const Value& value) override;
    // add, subtract, offset, normalize, setTo, clone, equals, toString.
    bool callMethod(std::string_view name, std::span<const Value> args, Value& result) override;
};

class MatrixObject final : public Object, public ext::Reflectable {
public:
    explicit MatrixObject(const Matrix& m = {}) : value(m) {}
    Matrix value;

    std::string className() const override { return "Matrix"; }
    std::string toString() const override { return value.toString(); }
    // a, b, c, d, tx, ty.
    bool getProperty(std::string_view name, Value& out) const override;
    bool setProperty(std::string_view name, const Value& value) override;
    // identity, invert, translate, scale, rotate, concat, createBox, transformPoint,
    // deltaTransformPoint, setTo, clone, equals, toString.
    bool callMethod(std::string_view name, std::span<const Value> args, Value& result) override;
};

// Registers "flarion.geom.Rectangle" (x, y, width, height), "flarion.geom.Point" (x, y)
// and "flarion.geom.Matrix" (a, b, c, d, tx, ty; every argument optional, as in the
// language) with ext::NativeClasses.
void registerGeometryNativeClasses();

}  // namespace aeris
