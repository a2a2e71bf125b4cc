/*
 * Stores named styles and turns them into text formats. Styles come in through setStyle, which
 * replaces a whole style, or parseCSS, which merges rules into what is already there. Both store
 * names in lower case, as getStyle looks them up, and pass property names through camel for
 * transform to match. Values stay strings until transform reads them, so an unusable color or
 * number shows only there, as a field without a value.
 */
#include "aeris/text/StyleSheet.h"

#include <algorithm>
#include <cctype>

#include "aeris/core/Conversions.h"
#include "aeris/text/AsciiText.h"
#include "aeris/text/TextFormatAlign.h"

namespace aeris {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// Drops each hyphen and upper-cases the character after it, so "font-size" gives "fontSize"; other
// characters keep their case.
std::string camel(const std::string& name) {
    std::string out;
    bool up = false;
    for (char c : name) {
        if (c == '-') {
            up = true;
            continue;
        }
        out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        up = false;
    }
    return out;
}

std::optional<uint32_t> colorOf(const std::string& v) {
    std::string s = trimmed(v, kBlanks);
    if (s.size() > 1 && s[0] == '#') {
        double n = parseInt(s.substr(1), 16);
        // The comparison with itself fails only for NaN. "#FF0000" gives 0xFF0000, and the mask
        // keeps the low 24 bits.
        if (n == n) return static_cast<uint32_t>(n) & 0xFFFFFF;
    }
    return std::nullopt;
}

std::optional<double> numberOf(const std::string& v) {
    double n = parseFloat(v);
    if (n != n) return std::nullopt;
    return n;
}

}  // namespace

std::vector<std::string> StyleSheet::styleNames() const {
    std::vector<std::string> out;
    for (const auto& [name, style] : styles_) out.push_back(name);
    return out;
}

StyleSheet::Style StyleSheet::getStyle(const std::string& name) const {
    auto it = styles_.find(asciiLower(name));
    return it == styles_.end() ? Style() : it->second;
}

void StyleSheet::setStyle(const std::string& name, const std::optional<Style>& style) {
    if (!style) {
        styles_.erase(asciiLower(name));
        return;
    }
    // Built from nothing, so properties of an earlier style with this name do not survive.
    Style s;
    for (const auto& [k, v] : *style) s[camel(k)] = v;
    styles_[asciiLower(name)] = s;
}

void StyleSheet::clear() { styles_.clear(); }

void StyleSheet::parseCSS(const std::string& css) {
    std::string text;
    // Comments out.
    for (size_t i = 0; i < css.size(); ++i) {
        if (css.compare(i, 2, "/*") == 0) {
            size_t end = css.find("*/", i + 2);
            // An unclosed comment swallows the rest of the text.
            if (end == std::string::npos) break;
            // This is the index of the closing "/"; the loop's own increment then steps past it.
            i = end + 1;
            continue;
        }
        text += css[i];
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('{', pos);
        if (open == std::string::npos) break;
        size_t close = text.find('}', open);
        // A rule without its closing brace ends the parse, but the rules before it are already
        // stored.
        if (close == std::string::npos) break;
        std::string selectors = text.substr(pos, open - pos);
        std::string body = text.substr(open + 1, close - open - 1);
        pos = close + 1;
        Style style;
        size_t p = 0;
        while (p < body.size()) {
            size_t semi = body.find(';', p);
            std::string decl = body.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
            p = semi == std::string::npos ? body.size() : semi + 1;
            // Only the first colon splits the declaration, so a value may contain more of them.
            size_t colon = decl.find(':');
            if (colon == std::string::npos) continue;
            std::string key = trimmed(decl.substr(0, colon), kBlanks), value = trimmed(decl.substr(colon + 1), kBlanks);
            if (key.empty()) continue;
            // Lower-casing has to come before camel, which adds the capitals: "Font-Size" becomes
            // "font-size", then "fontSize".
            style[camel(asciiLower(key))] = value;
        }
        for (const std::string& name : listItems(selectors, ',', kBlanks)) {
            // Starting from the stored style keeps properties this rule does not name: "p { color:
            // #FF0000 } p { font-size: 10px }" leaves p with both.
            Style merged = getStyle(name);
            for (const auto& [k, v] : style) merged[k] = v;
            styles_[asciiLower(name)] = merged;
        }
    }
}

TextFormat StyleSheet::transform(const Style& style) const {
    TextFormat f;
    for (const auto& [key, value] : style) {
        std::string v = trimmed(value, kBlanks);
        if (key == "fontFamily") {
            std::string fam;
            // Quotes are removed but commas stay, so a list of families remains a list.
            for (char c : v)
                if (c != '"' && c != '\'') fam += c;
            f.font = fam;
        } else if (key == "fontSize") {
            f.size = numberOf(v);
        } else if (key == "color") {
            f.color = colorOf(v);
        } else if (key == "fontWeight") {
            // Any other weight sets false instead of leaving the field empty; fontStyle,
            // textDecoration and kerning work the same way.
            f.bold = asciiLower(v) == "bold";
        } else if (key == "fontStyle") {
            f.italic = asciiLower(v) == "italic";
        } else if (key == "textDecoration") {
            f.underline = asciiLower(v) == "underline";
        } else if (key == "textAlign") {
            std::string a = asciiLower(v);
            // An unknown alignment leaves the field empty.
            if (a == TextFormatAlign::LEFT || a == TextFormatAlign::CENTER || a == TextFormatAlign::RIGHT ||
                a == TextFormatAlign::JUSTIFY)
                f.align = a;
        } else if (key == "textIndent") {
            f.indent = numberOf(v);
        } else if (key == "marginLeft") {
            f.leftMargin = numberOf(v);
        } else if (key == "marginRight") {
            f.rightMargin = numberOf(v);
        } else if (key == "leading") {
            f.leading = numberOf(v);
        } else if (key == "letterSpacing") {
            f.letterSpacing = numberOf(v);
        } else if (key == "kerning") {
            f.kerning = asciiLower(v) == "true";
        }
    }
    return f;
}

}  // namespace aeris
