/*
 * Converts a scan result between its one-line text form and its fields, and exposes part of it to
 * callers that work by name. A registered factory makes an empty object, which setFromString then
 * fills by cutting the text at "|" and each rectangle at ",". Reading is lenient: bad parts become
 * 0 or null and nothing is reported. Writing mirrors the reading order, so the two must be changed
 * together.
 */
#include "extension/QKPreflightResult.h"

#include <cmath>
#include <vector>

#include "aeris/core/Conversions.h"
#include "aeris/core/Value.h"
#include "aeris/ext/NativeClasses.h"

namespace extension {

namespace {

// Gives at most `most` parts and at least one, since empty text yields a single empty part. With
// `most` 4, "1,2,3,4,5" gives "1", "2", "3", "4".
std::vector<std::string> split(const std::string& text, char separator, std::size_t most) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() + 1 < most) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) break;
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // The last part runs to the next separator (anything behind it is dropped) or the end.
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    return parts;
}

// Leading decimal digits with an optional sign; NaN without digits.
double leadingInteger(const std::string& text) { return aeris::parseInt(text, 10); }

std::string wholeText(double v) { return aeris::numberToString(v); }

}  // namespace

void QKPreflightResult::registerNativeClass() {
    // Constructor arguments are ignored; the new object starts with zero counts and no rectangles.
    aeris::ext::NativeClasses::registerClass(kQualifiedName, [](std::span<const aeris::Value>) {
        return aeris::Value(std::make_shared<QKPreflightResult>());
    });
}

bool QKPreflightResult::setFromString(const std::string& text) {
    // Asking for seven parts keeps an extra field apart from the sixth, which therefore ends at
    // its own separator.
    const auto parts = split(text, '|', 7);
    if (parts.size() < 6) return true;
    auto count = [](const std::string& part) {
        const double v = leadingInteger(part);
        // NaN is caught before the conversion, so a field without digits gives a defined count.
        return std::isnan(v) ? 0u : aeris::toUint32(v);
    };
    iLongestRunLength = count(parts[0]);
    iNumRuns = count(parts[1]);
    iRectFullyOpaque = rectFromString(parts[2]);
    iRectNotFullyOpaque = rectFromString(parts[3]);
    iRectFullyTransparent = rectFromString(parts[4]);
    iRectNotFullyTransparent = rectFromString(parts[5]);
    return true;
}

std::string QKPreflightResult::toString() const {
    // The field order is the text format's, not the order in which the members are declared.
    return std::to_string(iLongestRunLength) + "|" + std::to_string(iNumRuns) + "|" + rectToString(iRectFullyOpaque) +
           "|" + rectToString(iRectNotFullyOpaque) + "|" + rectToString(iRectFullyTransparent) + "|" +
           rectToString(iRectNotFullyTransparent);
}

std::optional<aeris::Rectangle> QKPreflightResult::rectFromString(const std::string& text) {
    const auto parts = split(text, ',', 4);
    if (parts.size() < 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = leadingInteger(parts[std::size_t(i)]);
        if (std::isnan(v[i])) return std::nullopt;
    }
    const double left = v[0], top = v[1], right = v[2], bottom = v[3];
    if (right < left || bottom < top) return std::nullopt;
    // Both edges are inclusive, hence the + 1: "2,3,5,3" becomes x 2, y 3, width 4, height 1.
    // Equal edges are thus one pixel, not an empty rectangle.
    return aeris::Rectangle(left, top, right - left + 1, bottom - top + 1);
}

std::string QKPreflightResult::rectToString(const std::optional<aeris::Rectangle>& r) {
    if (!r) return "";
    // The - 1 undoes the inclusive edge. A rectangle of zero width has right = left - 1, which
    // rectFromString reads as null.
    return wholeText(r->x) + "," + wholeText(r->y) + "," + wholeText(r->x + r->width - 1) + "," +
           wholeText(r->y + r->height - 1);
}

// Only the two counts can be reached by name. False means the name is unknown, and `out` is then
// left as it was.
bool QKPreflightResult::getProperty(std::string_view name, aeris::Value& out) const {
    if (name == "numRuns")
        out = iNumRuns;
    else if (name == "longestRunLength")
        out = iLongestRunLength;
    else
        return false;
    return true;
}

bool QKPreflightResult::setProperty(std::string_view name, const aeris::Value& value) {
    if (name == "numRuns")
        iNumRuns = value.asUInt();
    else if (name == "longestRunLength")
        iLongestRunLength = value.asUInt();
    else
        return false;
    return true;
}

// The return value says whether the name was recognised; the method's own answer goes into
// `result`. A missing or null argument answers true and leaves the fields unchanged.
bool QKPreflightResult::callMethod(std::string_view name, std::span<const aeris::Value> args, aeris::Value& result) {
    if (name != "setFromString") return false;
    result = (args.empty() || args[0].isNullOrUndefined()) ? true : setFromString(args[0].asString());
    return true;
}

}  // namespace extension
