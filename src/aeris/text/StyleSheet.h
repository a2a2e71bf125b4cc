#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/text/TextFormat.h"

namespace aeris {

// Styles for a text field's htmlText: by tag name ("p", "a", "span", ...) or by class
// (".name", matched by an element's class attribute). A style is a set of properties in
// the script's camel-case form (fontFamily, fontSize, fontWeight, fontStyle, color,
// textAlign, textDecoration, textIndent, marginLeft, marginRight, leading,
// letterSpacing, kerning, display); CSS's hyphenated names are accepted and converted.
//
// A text field with a style sheet shows its htmlText with these styles and cannot be
// edited by the user.
class StyleSheet : public Object {
public:
    using Style = std::map<std::string, std::string>;

    StyleSheet() = default;

    std::vector<std::string> styleNames() const;
    // A copy; empty when there is no such style. Names are not case sensitive.
    Style getStyle(const std::string& name) const;
    // nullopt removes the style.
    void setStyle(const std::string& name, const std::optional<Style>& style);
    void clear();
    // Adds the rules of a CSS text ("p { color: #FF0000; } .note, a { font-size: 10px }").
    // Malformed rules are skipped.
    void parseCSS(const std::string& css);
    // The text format a style stands for.
    TextFormat transform(const Style& style) const;

    std::string className() const override { return "StyleSheet"; }

private:
    std::map<std::string, Style> styles_;
};

using StyleSheetPtr = std::shared_ptr<StyleSheet>;

}  // namespace aeris
