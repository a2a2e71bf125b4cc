#include "aeris/text/StyleSheet.h"

#include <algorithm>
#include <cctype>

#include "aeris/core/Conversions.h"
#include "aeris/text/TextFormatAlign.h"

namespace aeris {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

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
    std::string s = trim(v);
    if (s.size() > 1 && s[0] == '#') {
        double n = parseInt(s.substr(1), 16);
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
    auto it = styles_.find(lower(name));
    return it == styles_.end() ? Style() : it->second;
}

void StyleSheet::setStyle(const std::string& name, const std::optional<Style>& style) {
    if (!style) {
        styles_.erase(lower(name));
        return;
    }
    Style s;
    for (const auto& [k, v] : *style) s[camel(k)] = v;
    styles_[lower(name)] = s;
}

void StyleSheet::clear() { styles_.clear(); }

void StyleSheet::parseCSS(const std::string& css) {
    std::string text;
    // Comments out.
    for (size_t i = 0; i < css.size(); ++i) {
        if (css.compare(i, 2, "/*") == 0) {
            size_t end = css.find("*/", i + 2);
            if (end == std::string::npos) break;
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
            size_t colon = decl.find(':');
            if (colon == std::string::npos) continue;
            std::string key = trim(decl.substr(0, colon)), value = trim(decl.substr(colon + 1));
            if (key.empty()) continue;
            style[camel(lower(key))] = value;
        }
        size_t s = 0;
        while (s <= selectors.size()) {
            size_t comma = selectors.find(',', s);
            std::string name = trim(selectors.substr(s, comma == std::string::npos ? std::string::npos : comma - s));
            s = comma == std::string::npos ? selectors.size() + 1 : comma + 1;
            if (name.empty()) continue;
            Style merged = getStyle(name);
            for (const auto& [k, v] : style) merged[k] = v;
            styles_[lower(name)] = merged;
        }
    }
}

TextFormat StyleSheet::transform(const Style& style) const {
    TextFormat f;
    for (const auto& [key, value] : style) {
        std::string v = trim(value);
        if (key == "fontFamily") {
            std::string fam;
            for (char c : v)
                if (c != '"' && c != '\'') fam += c;
            f.font = fam;
        } else if (key == "fontSize") {
            f.size = numberOf(v);
        } else if (key == "color") {
            f.color = colorOf(v);
        } else if (key == "fontWeight") {
            f.bold = lower(v) == "bold";
        } else if (key == "fontStyle") {
            f.italic = lower(v) == "italic";
        } else if (key == "textDecoration") {
            f.underline = lower(v) == "underline";
        } else if (key == "textAlign") {
            std::string a = lower(v);
            if (a == TextFormatAlign::LEFT || a == TextFormatAlign::CENTER ||
                a == TextFormatAlign::RIGHT || a == TextFormatAlign::JUSTIFY)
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
            f.kerning = lower(v) == "true";
        }
    }
    return f;
}

}  // namespace aeris
