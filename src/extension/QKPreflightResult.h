#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "aeris/core/Object.h"
#include "aeris/display/Rectangle.h"
#include "aeris/ext/Reflectable.h"

namespace extension {

// What a "preflight" scan of a bitmap rectangle found: run statistics and four bounding
// rectangles. The native side builds it by its qualified name and fills it through
// setFromString, whose text is six fields joined by "|": longest run, number of runs,
// then the fully opaque, not fully opaque, fully transparent and not fully transparent
// rectangles, each "left,top,right,bottom" with right and bottom inclusive (empty text or
// right < left for none). toString writes the same text, so a result reads back as itself.
class QKPreflightResult : public aeris::Object, public aeris::ext::Reflectable {
public:
    static constexpr const char* kQualifiedName = "com.orvane.lumora.extension.QKPreflightResult";
    // Lets native code make results by name ("setFromString" is callable by name).
    static void registerNativeClass();

    std::string className() const override { return "QKPreflightResult"; }

    std::uint32_t numRuns() const { return iNumRuns; }
    void setNumRuns(std::uint32_t v) { iNumRuns = v; }
    std::uint32_t longestRunLength() const { return iLongestRunLength; }
    void setLongestRunLength(std::uint32_t v) { iLongestRunLength = v; }
    const std::optional<aeris::Rectangle>& rectFullyTransparent() const { return iRectFullyTransparent; }
    void setRectFullyTransparent(std::optional<aeris::Rectangle> r) { iRectFullyTransparent = r; }
    const std::optional<aeris::Rectangle>& rectNotFullyTransparent() const { return iRectNotFullyTransparent; }
    void setRectNotFullyTransparent(std::optional<aeris::Rectangle> r) { iRectNotFullyTransparent = r; }
    const std::optional<aeris::Rectangle>& rectFullyOpaque() const { return iRectFullyOpaque; }
    void setRectFullyOpaque(std::optional<aeris::Rectangle> r) { iRectFullyOpaque = r; }
    const std::optional<aeris::Rectangle>& rectNotFullyOpaque() const { return iRectNotFullyOpaque; }
    void setRectNotFullyOpaque(std::optional<aeris::Rectangle> r) { iRectNotFullyOpaque = r; }

    // Always true; fewer than six fields change nothing, a count without digits is 0 and
    // a malformed rectangle null.
    bool setFromString(const std::string& text);
    std::string toString() const override;

    // "left,top,right,bottom" (inclusive) to a rectangle; null for fewer than four parts,
    // a part without digits, or right < left or bottom < top.
    static std::optional<aeris::Rectangle> rectFromString(const std::string& text);
    // The inverse of rectFromString; the empty text for null.
    static std::string rectToString(const std::optional<aeris::Rectangle>& rect);

    bool getProperty(std::string_view name, aeris::Value& out) const override;
    bool setProperty(std::string_view name, const aeris::Value& value) override;
    bool callMethod(std::string_view name, std::span<const aeris::Value> args, aeris::Value& result) override;

private:
    std::uint32_t iNumRuns = 0;
    std::uint32_t iLongestRunLength = 0;
    std::optional<aeris::Rectangle> iRectFullyTransparent;
    std::optional<aeris::Rectangle> iRectNotFullyTransparent;
    std::optional<aeris::Rectangle> iRectFullyOpaque;
    std::optional<aeris::Rectangle> iRectNotFullyOpaque;
};

}  // namespace extension
