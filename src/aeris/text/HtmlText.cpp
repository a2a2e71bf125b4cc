/*
 * Converts between HTML-like markup and text with formats, in both directions. Parsing walks the
 * markup once, collects plain text in a chunk and flushes it whenever a tag is met, so the text
 * takes the format on top of a stack of open tags. Line breaks become "\r", the mark that
 * generation later splits paragraphs at. Generation writes one block per paragraph and one FONT
 * element per stretch of equal format, in upper-case tags that the parser reads back because it
 * lower-cases names.
 */
#include "aeris/text/HtmlText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "aeris/core/Conversions.h"
#include "aeris/text/AsciiText.h"
#include "aeris/text/StyleSheet.h"
#include "aeris/text/Utf16.h"

namespace aeris {

namespace {

// One tag as read from the markup; the parser makes a fresh one for each "<", so a failed read
// leaves nothing behind.
struct Tag {
    std::string name;  // lower case, without "/"
    bool closing = false;
    bool selfClosing = false;
    std::map<std::string, std::string> attrs;  // lower-case names
};

// Reads a tag starting after "<" at `i`; false when the text is not a tag.
bool readTag(const std::string& s, size_t& i, Tag& tag) {
    // Works on a copy of the position: `i` moves only when the closing ">" is found, so after a
    // failure the caller can still treat the "<" as text.
    size_t p = i;
    if (p < s.size() && s[p] == '/') tag.closing = true, ++p;
    size_t nameStart = p;
    while (p < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '_' || s[p] == '-' || s[p] == ':'))
        ++p;
    // No name after "<", as in "a < b", means it is no tag.
    if (p == nameStart) return false;
    tag.name = asciiLower(s.substr(nameStart, p - nameStart));
    for (;;) {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
        if (p >= s.size()) return false;
        if (s[p] == '>') {
            i = p + 1;
            return true;
        }
        // A slash between attributes marks the tag as self-closing, as in "<br/>" or "<br />".
        if (s[p] == '/') {
            tag.selfClosing = true;
            ++p;
            continue;
        }
        size_t an = p;
        while (p < s.size() && !std::isspace(static_cast<unsigned char>(s[p])) && s[p] != '=' && s[p] != '>' &&
               s[p] != '/')
            ++p;
        std::string name = asciiLower(s.substr(an, p - an));
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
        std::string value;
        if (p < s.size() && s[p] == '=') {
            ++p;
            while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
            if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
                char q = s[p++];
                size_t end = s.find(q, p);
                // A quote that is never closed makes the whole thing text.
                if (end == std::string::npos) return false;
                value = s.substr(p, end - p);
                p = end + 1;
            } else {
                // A bare value ends at white space or ">" but not at a slash, so href=a/b is read
                // whole.
                size_t vs = p;
                while (p < s.size() && !std::isspace(static_cast<unsigned char>(s[p])) && s[p] != '>') ++p;
                value = s.substr(vs, p - vs);
            }
        }
        if (name.empty()) {
            ++p;
            continue;
        }
        // A repeated attribute keeps its last value.
        tag.attrs[name] = value;
    }
}

// Makes a single pass and does not look at its own output again: "&amp;lt;" becomes "&lt;", not
// "<".
std::string decodeEntities(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        // The limit keeps a lone "&" from pairing with a distant semicolon. The longest code point
        // in hexadecimal still fits: in "&#x10FFFF;" the semicolon is 9 places on.
        if (semi == std::string::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        std::string name = s.substr(i + 1, semi - i - 1);
        std::string rep;
        if (name == "lt")
            rep = "<";
        else if (name == "gt")
            rep = ">";
        else if (name == "amp")
            rep = "&";
        else if (name == "quot")
            rep = "\"";
        else if (name == "apos")
            rep = "'";
        else if (name == "nbsp")
            rep = "\xC2\xA0";
        else if (name.size() > 1 && name[0] == '#') {
            double cp = name[1] == 'x' || name[1] == 'X' ? parseInt(name.substr(2), 16) : parseInt(name.substr(1), 10);
            // The first test drops NaN. Zero, values past the end of Unicode and lone surrogates
            // are refused too, which leaves `rep` empty.
            if (cp == cp && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                char32_t c = static_cast<char32_t>(cp);
                std::u16string u;
                // Above the 16-bit range a surrogate pair is needed: 0x1F600 less 0x10000 is
                // 0xF600, which gives 0xD83D and 0xDE00.
                if (c >= 0x10000) {
                    c -= 0x10000;
                    u += static_cast<char16_t>(0xD800 + (c >> 10));
                    u += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
                } else {
                    u += static_cast<char16_t>(c);
                }
                rep = toUtf8(u);
            }
        }
        // What was not recognised stays as written: the "&" is copied here and the rest follows as
        // ordinary characters.
        if (rep.empty()) {
            out += s[i];
            continue;
        }
        out += rep;
        i = semi;
    }
    return out;
}

// Takes "#FF8000", "0xFF8000" and "FF8000" alike; nothing is returned when no number can be read,
// so the caller keeps the inherited colour.
std::optional<uint32_t> colorAttr(const std::string& v) {
    std::string s = v;
    if (!s.empty() && s[0] == '#')
        s = s.substr(1);
    else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s = s.substr(2);
    double n = parseInt(s, 16);
    if (n != n) return std::nullopt;
    // Keeps the low 24 bits: "#12345678" gives 0x345678.
    return static_cast<uint32_t>(n) & 0xFFFFFF;
}

// NaN is the one value that differs from itself, and it becomes "no value" here.
std::optional<double> numberAttr(const std::string& v) {
    double n = parseFloat(v);
    if (n != n) return std::nullopt;
    return n;
}

// Going byte by byte is enough, because the bytes of a multi-byte UTF-8 character never equal an
// ASCII one.
std::string escape(const std::u16string& text) {
    std::string out;
    for (char c : toUtf8(text)) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Shifts of 20 down to 0 give exactly six digits, leading zeros included: 0x00FF80 becomes
// "#00FF80".
std::string hexColor(uint32_t c) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "#";
    for (int shift = 20; shift >= 0; shift -= 4) s += digits[(c >> shift) & 0xF];
    return s;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

std::vector<HtmlText::Run> HtmlText::parse(const std::string& html, const TextFormat& base, const StyleSheet* styles,
                                           bool multiline, bool condenseWhite) {
    std::vector<Run> runs;
    struct Open {
        std::string name;
        TextFormat format;
    };
    // The bottom entry holds the base format and is never closed, so there is always a current
    // format.
    std::vector<Open> stack{{"", base}};
    // A paragraph's end only notes that a break is due. It is written when more content follows,
    // so a closing tag at the end of the markup adds no empty line.
    bool pendingBreak = false;
    // Starting as true drops leading white space when white space is condensed.
    bool lastWasSpace = true;

    auto current = [&]() -> const TextFormat& { return stack.back().format; };
    auto emit = [&](const std::u16string& text) {
        if (text.empty()) return;
        // Neighbours of equal format are joined, so tags that change nothing do not split a run.
        // Empty text never gets in, so each run holds at least one character.
        if (!runs.empty() && runs.back().format == current())
            runs.back().text += text;
        else
            runs.push_back(Run{text, current()});
    };
    // In a single-line field the break vanishes, but white space after it is still treated as
    // leading.
    auto breakLine = [&]() {
        if (multiline) emit(u"\r");
        lastWasSpace = true;
    };
    auto flushBreak = [&]() {
        if (pendingBreak) breakLine();
        pendingBreak = false;
    };
    // The rule for the tag name goes on first and the class rule over it, so the class wins where
    // both set a property.
    auto styled = [&](TextFormat f, const Tag& tag) {
        if (!styles) return f;
        TextFormat byTag = styles->transform(styles->getStyle(tag.name));
        f.apply(byTag);
        auto cls = tag.attrs.find("class");
        if (cls != tag.attrs.end()) f.apply(styles->transform(styles->getStyle("." + cls->second)));
        return f;
    };

    size_t i = 0;
    std::string chunk;
    auto flushText = [&]() {
        if (chunk.empty()) return;
        std::string decoded = decodeEntities(chunk);
        chunk.clear();
        std::u16string out;
        for (char16_t c : toUtf16(decoded)) {
            bool ws = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
            if (condenseWhite) {
                if (ws) {
                    if (!lastWasSpace) out += u' ';
                    lastWasSpace = true;
                    continue;
                }
            } else if (c == u'\n' || c == u'\r') {
                // One break for "\r\n".
                if (c == u'\n' && !out.empty() && out.back() == u'\r') continue;
                // A single-line field drops line ends instead of turning them into spaces.
                if (!multiline) continue;
                out += u'\r';
                lastWasSpace = true;
                continue;
            }
            lastWasSpace = ws;
            out += c;
        }
        // White space that condensed to nothing must not bring out a break that is still due.
        if (out.empty()) return;
        // The break that is due goes before this text, since it ends the paragraph before it.
        flushBreak();
        emit(out);
    };

    while (i < html.size()) {
        if (html[i] != '<') {
            chunk += html[i++];
            continue;
        }
        // Comments leave the chunk alone, so text on both sides joins up; an unclosed comment
        // swallows the rest of the markup.
        if (html.compare(i, 4, "<!--") == 0) {
            size_t end = html.find("-->", i + 4);
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        Tag tag;
        size_t after = i + 1;
        if (!readTag(html, after, tag)) {
            chunk += html[i++];
            continue;
        }
        // The collected text must go out before the stack changes, or it would take the format of
        // the tag that follows it.
        flushText();
        i = after;
        const std::string& n = tag.name;
        if (tag.closing) {
            // Close up to the nearest open tag of that name.
            for (size_t k = stack.size(); k-- > 1;) {
                if (stack[k].name == n) {
                    // Tags left open inside go too: in "<b><i>x</b>y" the "</b>" also ends the
                    // italics. A closing tag without a partner leaves the stack as it is.
                    stack.resize(k);
                    break;
                }
            }
            if (n == "p" || n == "li") pendingBreak = true;
            continue;
        }
        if (n == "br") {
            // A break still due from a closed paragraph comes first, so "a</p><br>b" has two
            // breaks between its letters.
            flushBreak();
            breakLine();
            continue;
        }
        if (n == "p" || n == "li") {
            // Text that does not yet end in a break gets one: "a<p>b" becomes "a\rb". After "</p>"
            // the same flag is merely set again, so "</p><p>" gives one break and not two.
            bool hasText = !runs.empty() && !(runs.back().text.back() == u'\r');
            if (hasText) pendingBreak = true;
            flushBreak();
        }
        // The style sheet goes on before the attributes below, which therefore override it.
        TextFormat f = styled(current(), tag);
        auto attr = [&](const char* key) -> const std::string* {
            auto it = tag.attrs.find(key);
            return it == tag.attrs.end() ? nullptr : &it->second;
        };
        if (n == "b")
            f.bold = true;
        else if (n == "i")
            f.italic = true;
        else if (n == "u")
            f.underline = true;
        else if (n == "li")
            f.bullet = true;
        else if (n == "p") {
            if (auto a = attr("align")) f.align = asciiLower(*a);
        } else if (n == "a") {
            if (auto a = attr("href")) f.url = *a;
            if (auto a = attr("target")) f.target = *a;
        } else if (n == "font") {
            if (auto a = attr("face")) f.font = *a;
            if (auto a = attr("color"); a && colorAttr(*a)) f.color = colorAttr(*a);
            if (auto a = attr("size")) {
                if (auto v = numberAttr(*a)) {
                    // A sign makes the size relative to the inherited one: "-2" inside size 14
                    // gives 12. Without an inherited size, 12 is the start.
                    bool relative = !a->empty() && ((*a)[0] == '+' || (*a)[0] == '-');
                    f.size = relative ? f.size.value_or(12) + *v : *v;
                }
            }
            if (auto a = attr("letterspacing"); a && numberAttr(*a)) f.letterSpacing = numberAttr(*a);
            if (auto a = attr("kerning")) f.kerning = *a == "1" || asciiLower(*a) == "true";
        } else if (n == "textformat") {
            if (auto a = attr("leading"); a && numberAttr(*a)) f.leading = numberAttr(*a);
            if (auto a = attr("indent"); a && numberAttr(*a)) f.indent = numberAttr(*a);
            if (auto a = attr("leftmargin"); a && numberAttr(*a)) f.leftMargin = numberAttr(*a);
            if (auto a = attr("rightmargin"); a && numberAttr(*a)) f.rightMargin = numberAttr(*a);
            if (auto a = attr("blockindent"); a && numberAttr(*a)) f.blockIndent = numberAttr(*a);
            if (auto a = attr("tabstops")) {
                std::vector<double> stops;
                size_t s = 0;
                while (s <= a->size()) {
                    size_t comma = a->find(',', s);
                    std::string part = a->substr(s, comma == std::string::npos ? std::string::npos : comma - s);
                    // Without a further comma `s` moves past the end, which stops the loop after
                    // the last part.
                    s = comma == std::string::npos ? a->size() + 1 : comma + 1;
                    if (auto v = numberAttr(part)) stops.push_back(*v);
                }
                // Set even when no part was a number, so an empty list replaces inherited stops.
                f.tabStops = stops;
            }
        }
        // Unknown tags are pushed as well, which lets their closing tags find a partner. A
        // self-closing tag has no content and leaves later text untouched.
        if (!tag.selfClosing) stack.push_back(Open{n, f});
    }
    // Text after the last tag has met no "<" to flush it.
    flushText();
    return runs;
}

// Needs one entry in `formatIds` for each UTF-16 unit of the text, "\r" included, and each entry
// must be an index into `formats`.
std::string HtmlText::generate(const std::u16string& text, const std::vector<uint32_t>& formatIds,
                               const std::vector<TextFormat>& formats, const TextFormat& emptyFormat) {
    std::string out;
    const int n = static_cast<int>(text.size());
    int start = 0;
    // Runs at least once, so empty text still gives a paragraph. For "a\r" the second pass starts
    // at 2, the text's length, and writes an empty last paragraph in `emptyFormat`.
    do {
        int end = start;
        while (end < n && text[end] != u'\r') ++end;
        // The first character decides the paragraph's properties; for an empty line that is its
        // own "\r".
        const TextFormat& pf = start < n ? formats[formatIds[start]] : emptyFormat;
        // The wrapper is written only when some block property is set and not zero.
        bool block = pf.leftMargin.value_or(0) != 0 || pf.rightMargin.value_or(0) != 0 || pf.indent.value_or(0) != 0 ||
                     pf.blockIndent.value_or(0) != 0 || pf.leading.value_or(0) != 0 ||
                     (pf.tabStops && !pf.tabStops->empty());
        if (block) {
            out += "<TEXTFORMAT";
            if (pf.leftMargin.value_or(0) != 0) out += " LEFTMARGIN=\"" + numberToString(*pf.leftMargin) + "\"";
            if (pf.rightMargin.value_or(0) != 0) out += " RIGHTMARGIN=\"" + numberToString(*pf.rightMargin) + "\"";
            if (pf.indent.value_or(0) != 0) out += " INDENT=\"" + numberToString(*pf.indent) + "\"";
            if (pf.blockIndent.value_or(0) != 0) out += " BLOCKINDENT=\"" + numberToString(*pf.blockIndent) + "\"";
            if (pf.leading.value_or(0) != 0) out += " LEADING=\"" + numberToString(*pf.leading) + "\"";
            if (pf.tabStops && !pf.tabStops->empty()) {
                std::string stops;
                for (double t : *pf.tabStops) stops += (stops.empty() ? "" : ",") + numberToString(t);
                out += " TABSTOPS=\"" + stops + "\"";
            }
            out += ">";
        }
        // A list item is written without its alignment.
        out += pf.bullet.value_or(false) ? "<LI>" : "<P ALIGN=\"" + upper(pf.align.value_or("left")) + "\">";
        auto openFont = [&](const TextFormat& f) {
            out += "<FONT FACE=\"" + escape(toUtf16(f.font.value_or(""))) + "\" SIZE=\"" +
                   numberToString(f.size.value_or(12)) + "\" COLOR=\"" + hexColor(f.color.value_or(0)) +
                   "\" LETTERSPACING=\"" + numberToString(f.letterSpacing.value_or(0)) + "\" KERNING=\"" +
                   (f.kerning.value_or(false) ? "1" : "0") + "\">";
        };
        // An empty paragraph has no runs, so an empty FONT element carries its face, size and
        // colour.
        if (start == end) {
            openFont(pf);
            out += "</FONT>";
        }
        // Each pass takes the longest stretch of equal formats. Formats are compared by value, so
        // different ids with equal contents share one element.
        for (int r = start; r < end;) {
            const TextFormat& f = formats[formatIds[r]];
            int re = r + 1;
            while (re < end && formats[formatIds[re]] == f) ++re;
            openFont(f);
            bool link = !f.url.value_or("").empty();
            if (link) {
                out += "<A HREF=\"" + escape(toUtf16(*f.url)) + "\" TARGET=\"" +
                       escape(toUtf16(f.target.value_or(""))) + "\">";
            }
            if (f.bold.value_or(false)) out += "<B>";
            if (f.italic.value_or(false)) out += "<I>";
            if (f.underline.value_or(false)) out += "<U>";
            out += escape(text.substr(r, re - r));
            // Closed in the reverse of the opening order, so that the elements nest.
            if (f.underline.value_or(false)) out += "</U>";
            if (f.italic.value_or(false)) out += "</I>";
            if (f.bold.value_or(false)) out += "</B>";
            if (link) out += "</A>";
            out += "</FONT>";
            r = re;
        }
        out += pf.bullet.value_or(false) ? "</LI>" : "</P>";
        if (block) out += "</TEXTFORMAT>";
        // Steps over the "\r", which the paragraph tags stand for.
        start = end + 1;
    } while (start <= n);
    return out;
}

}  // namespace aeris
