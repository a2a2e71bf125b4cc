/*
 * Turns JSON text into aeris::Value trees and back. For decoding, JSON::decode builds a Decoder
 * for the one text; its recursive parseValue, parseArray and parseObject pull tokens from the
 * Tokenizer, and a syntax error at either level leaves through Tokenizer::fail as a
 * JSONParseError. The Decoder holds a single current token that the next read overwrites, so a key
 * or value has to be copied out before reading on. Encoding keeps no state: encodeInto walks the
 * tree recursively and appends to one string, with escapeInto writing both string values and map
 * keys.
 */
#include "push/JSON.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <charconv>
#include <locale.h>

#include "aeris/core/Utf8.h"

namespace sv::push {

namespace {

using aeris::Value;
namespace T = JSONTokenType;

// One token, reused for the whole decode. The readers fill all three fields on success, while
// Tokenizer::next leaves the old contents in place at the end of the input.
struct Token {
    int type = T::UNKNOWN;
    Value value;
    std::string text;  // the token as the messages name it
};

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a c that passed isHexDigit. Setting bit 0x20 folds upper case to lower: 'F' (0x46) becomes
// 'f' (0x66), giving 15.
int hexValue(int c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The shortest digits that read back as the same double, whatever the locale. NaN and the
// infinities get names for error messages; encodeInto writes null before they could reach a JSON
// text.
std::string numberText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    const double a = std::fabs(d);
    // Fixed notation is forced in the middle range because plain to_chars picks the shorter form:
    // 100000 would come out as "1e+05". From 1e21 up and below 1e-7 that shorter form is wanted,
    // and the fixed range stays well inside the 64 bytes.
    auto r = (a == 0 || (a >= 1e-7 && a < 1e21)) ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                                                 : std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

double parseDecimal(const std::string& s) {
    // The C locale's decimal point whatever the program's locale is.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    // The null end pointer is fine because readNumber has already checked the syntax, so the whole
    // of s is a number.
    return strtod_l(s.c_str(), nullptr, c);
}

// Splits the text into tokens. Between calls ch_ is the first byte not yet consumed, or -1 at the
// end, and loc_ is the index one past it. Each reader must leave the pair like that for the next
// one.
class Tokenizer {
public:
    // Reads the first byte so that ch_ is valid before the first next(). The text is held as a
    // view and must outlive the tokenizer.
    Tokenizer(std::string_view text, bool strict) : text_(text), strict_(strict) { nextChar(); }

    // False at the end of the input.
    bool next(Token& t) {
        skipIgnored();
        if (ch_ < 0) return false;
        switch (ch_) {
        case '{': return single(t, T::LEFT_BRACE);
        case '}': return single(t, T::RIGHT_BRACE);
        case '[': return single(t, T::LEFT_BRACKET);
        case ']': return single(t, T::RIGHT_BRACKET);
        case ',': return single(t, T::COMMA);
        case ':': return single(t, T::COLON);
        case 't': return word(t, "true", T::TRUE, Value(true));
        case 'f': return word(t, "false", T::FALSE, Value(false));
        case 'n': return word(t, "null", T::NULL_, Value::null());
        case 'N': return word(t, "NaN", T::NAN_, Value(std::nan("")));
        case '"': return readString(t);
        default:
            if (isDigit(ch_) || ch_ == '-') return readNumber(t);
            fail("Unexpected " + current() + " encountered");
        }
    }

    [[noreturn]] void fail(const std::string& message) const {
        // The exception takes its own copy of the input, since text_ is a view and the caller's
        // buffer may be gone when the error is handled.
        throw JSONParseError(message, int(loc_), std::string(text_));
    }

private:
    int nextChar() {
        // Without the unsigned cast a byte of 0x80 or more could be negative and be taken for the
        // -1 that marks the end.
        ch_ = loc_ < text_.size() ? static_cast<unsigned char>(text_[loc_]) : -1;
        ++loc_;
        return ch_;
    }
    std::string current() const { return ch_ < 0 ? std::string() : std::string(1, char(ch_)); }

    bool isWhiteSpace(int c) const {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
        // U+00A0 in UTF-8.
        return !strict_ && c == 0xC2 && loc_ < text_.size() && static_cast<unsigned char>(text_[loc_]) == 0xA0;
    }
    void skipWhite() {
        while (isWhiteSpace(ch_)) {
            // The no-break space is two bytes, so its first one is stepped over here and 0xA0 by
            // the call below.
            if (ch_ == 0xC2) nextChar();
            nextChar();
        }
    }
    void skipComments() {
        if (ch_ != '/') return;
        nextChar();
        if (ch_ == '/') {
            while (ch_ != '\n' && ch_ >= 0) nextChar();
            nextChar();
        } else if (ch_ == '*') {
            nextChar();
            for (;;) {
                const bool star = ch_ == '*';
                nextChar();
                if (star && ch_ == '/') {
                    nextChar();
                    break;
                }
                if (ch_ < 0) fail("Multi-line comment not closed");
            }
        } else {
            fail("Unexpected " + current() + " encountered (expecting '/' or '*' )");
        }
    }
    void skipIgnored() {
        std::size_t before;
        // White space and comments can alternate, so both are skipped until a full pass consumes
        // nothing. An unmoved loc_ is the proof of that, also at the end of the input.
        do {
            before = loc_;
            skipWhite();
            skipComments();
        } while (loc_ != before);
    }

    bool single(Token& t, int type) {
        t.type = type;
        t.text = current();
        t.value = Value(t.text);
        nextChar();
        return true;
    }
    // Entered on the first letter; reads as many further bytes as w needs and compares the whole.
    // At the end of the input nothing is added, so "nul" reports "Expecting 'null' but found nul".
    // What follows the word is left to the next token.
    bool word(Token& t, std::string_view w, int type, Value v) {
        std::string seen = current();
        for (std::size_t i = 1; i < w.size(); ++i) seen += nextChar() < 0 ? std::string() : std::string(1, char(ch_));
        if (seen != w) fail("Expecting '" + std::string(w) + "' but found " + seen);
        t.type = type;
        t.text = seen;
        t.value = std::move(v);
        nextChar();
        return true;
    }

    // Entered with ch_ on the opening quote, so loc_ is the first byte of the contents. It finds
    // the closing quote first and resolves escapes afterwards.
    bool readString(Token& t) {
        // The closing quote is the first one not escaped by an odd run of backslashes.
        std::size_t close = loc_;
        for (;;) {
            close = text_.find('"', close);
            if (close == std::string_view::npos) fail("Unterminated string literal");
            std::size_t slashes = 0;
            while (close - slashes > loc_ && text_[close - slashes - 1] == '\\') ++slashes;
            // An even run is made of escaped backslashes, so the quote is real: a\\" ends the
            // string, while a\" has one backslash and the search goes on behind that quote.
            if (slashes % 2 == 0) break;
            ++close;
        }
        const std::string_view raw = text_.substr(loc_, close - loc_);
        t.type = T::STRING;
        // Runs before loc_ moves, so an error inside the string is reported at its opening quote.
        t.text = unescape(raw);
        t.value = Value(t.text);
        loc_ = close + 1;
        nextChar();
        return true;
    }

    std::string unescape(std::string_view raw) const {
        // Checks the raw bytes, before escapes are resolved: a literal line break is refused, but
        // the escape \n is accepted.
        if (strict_)
            for (char c : raw)
                if (static_cast<unsigned char>(c) < 0x20) fail("String contains unescaped control character (0x00-0x1F)");
        std::string out;
        out.reserve(raw.size());
        std::size_t at = 0;
        // A high surrogate waiting for its low half, 0 if there is none. Whatever comes between
        // the two halves calls flushHigh, which writes U+FFFD for the lonely one.
        char32_t pendingHigh = 0;
        auto flushHigh = [&] {
            if (pendingHigh) aeris::utf8::append(out, aeris::utf8::REPLACEMENT);
            pendingHigh = 0;
        };
        while (at < raw.size()) {
            const std::size_t slash = raw.find('\\', at);
            if (slash == std::string_view::npos) {
                flushHigh();
                out.append(raw.substr(at));
                break;
            }
            if (slash > at) flushHigh();
            out.append(raw.substr(at, slash - at));
            // An odd run of backslashes never ends the raw text, so one follows.
            const char e = raw[slash + 1];
            at = slash + 2;
            if (e != 'u') flushHigh();
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'f': out += '\f'; break;
            case 'b': out += '\b'; break;
            case 'u': {
                // The subtraction cannot wrap: at is two past a backslash that has a byte after
                // it, so it is at most raw.size().
                if (raw.size() - at < 4) fail("Unexpected end of input.  Expecting 4 hex digits after \\u.");
                char32_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = static_cast<unsigned char>(raw[at + i]);
                    if (!isHexDigit(h)) fail(std::string("Excepted a hex digit, but found: ") + char(h));
                    unit = unit * 16 + char32_t(hexValue(h));
                }
                at += 4;
                if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh) {
                    aeris::utf8::append(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                    pendingHigh = 0;
                } else {
                    // A second high surrogate lands here too: the earlier one becomes U+FFFD and
                    // the new one waits in its place.
                    flushHigh();
                    if (unit >= 0xD800 && unit <= 0xDBFF) pendingHigh = unit;
                    else if (unit >= 0xDC00 && unit <= 0xDFFF) aeris::utf8::append(out, aeris::utf8::REPLACEMENT);
                    else aeris::utf8::append(out, unit);
                }
                break;
            }
            default:
                out += '\\';
                out += e;
            }
        }
        // The string may end straight after a high surrogate.
        flushHigh();
        return out;
    }

    void collectDigits(std::string& s) {
        while (isDigit(ch_)) {
            s += char(ch_);
            nextChar();
        }
    }
    // Checks the syntax byte by byte while collecting the text in s, then converts s. It stops
    // with ch_ on the first byte after the number, so no further nextChar is due.
    bool readNumber(Token& t) {
        std::string s;
        if (ch_ == '-') {
            s += '-';
            nextChar();
        }
        if (!isDigit(ch_)) fail("Expecting a digit");
        bool hex = false;
        if (ch_ == '0') {
            s += '0';
            nextChar();
            if (isDigit(ch_)) fail("A digit cannot immediately follow 0");
            // In strict mode the number ends at the 0, and the x is then refused as the start of
            // the next token.
            if (!strict_ && ch_ == 'x') {
                hex = true;
                s += 'x';
                nextChar();
                if (!isHexDigit(ch_)) fail("Number in hex format require at least one hex digit after \"0x\"");
                while (isHexDigit(ch_)) {
                    s += char(ch_);
                    nextChar();
                }
            }
        } else {
            collectDigits(s);
        }
        if (!hex && ch_ == '.') {
            s += '.';
            nextChar();
            if (!isDigit(ch_)) fail("Expecting a digit");
            collectDigits(s);
        }
        if (!hex && (ch_ == 'e' || ch_ == 'E')) {
            s += 'e';
            nextChar();
            if (ch_ == '+' || ch_ == '-') {
                s += char(ch_);
                nextChar();
            }
            if (!isDigit(ch_)) fail("Scientific notation number needs exponent value");
            collectDigits(s);
        }
        double d;
        if (hex) {
            d = 0;
            // Starts behind the x, so a minus sign does not matter until the end: "-0x1F" gives 1,
            // then 1 * 16 + 15 = 31, then -31.
            for (std::size_t i = s.find('x') + 1; i < s.size(); ++i) d = d * 16 + hexValue(s[i]);
            if (s[0] == '-') d = -d;
        } else {
            d = parseDecimal(s);
        }
        // Well-formed digits can still overflow: 1e999 converts to infinity and is refused here.
        if (!std::isfinite(d)) fail("Number " + numberText(d) + " is not valid!");
        t.type = T::NUMBER;
        t.text = s;
        t.value = Value(d);
        return true;
    }

    std::string_view text_;
    bool strict_;
    std::size_t loc_ = 0;
    int ch_ = -1;
};

// Recursive descent over the token stream. parseValue expects the first token of its value in t_
// and returns with the last one there, so callers read on themselves.
class Decoder {
public:
    Decoder(std::string_view text, bool strict) : tok_(text, strict), strict_(strict) {}

    Value run() {
        nextToken();
        Value v = parseValue(0);
        // In strict mode one more read has to find the end of the input. Comments and white space
        // after the value are skipped by the tokenizer and do no harm.
        if (strict_) {
            nextToken();
            if (have_) tok_.fail("Unexpected characters left in input stream");
        }
        return v;
    }

private:
    // At the end of the input t_ still holds the previous token, so have_ must be checked before
    // t_ is used.
    void nextToken() { have_ = tok_.next(t_); }
    void checkValidToken() {
        if (!have_) tok_.fail("Unexpected end of input");
    }
    void nextValidToken() {
        nextToken();
        checkValidToken();
    }

    Value parseValue(int depth) {
        checkValidToken();
        switch (t_.type) {
        case T::LEFT_BRACE: return parseObject(depth + 1);
        case T::LEFT_BRACKET: return parseArray(depth + 1);
        case T::STRING:
        case T::NUMBER:
        case T::TRUE:
        case T::FALSE:
        case T::NULL_: return t_.value;
        case T::NAN_:
            if (!strict_) return t_.value;
            [[fallthrough]];
        default: tok_.fail("Unexpected " + t_.text);
        }
    }

    void checkDepth(int depth) {
        // The outermost container has depth 1, so 512 nested levels pass and the 513th is refused
        // before its contents are read.
        if (depth > JSON_MAX_DEPTH) tok_.fail("Nesting too deep");
    }

    // In lenient mode a leading comma before the closing bracket gives the empty value.
    bool leadingComma(int close, const char* closeText) {
        if (strict_ || t_.type != T::COMMA) return false;
        nextValidToken();
        if (t_.type == close) return true;
        tok_.fail(std::string("Leading commas are not supported.  Expecting '") + closeText + "' but found " + t_.text);
    }

    Value parseArray(int depth) {
        checkDepth(depth);
        Value a = Value::array();
        nextValidToken();
        if (t_.type == T::RIGHT_BRACKET || leadingComma(T::RIGHT_BRACKET, "]")) return a;
        for (;;) {
            a.push(parseValue(depth));
            nextValidToken();
            if (t_.type == T::RIGHT_BRACKET) return a;
            if (t_.type != T::COMMA) tok_.fail("Expecting ] or , but found " + t_.text);
            nextToken();
            // Lenient mode accepts "[1,]" here. In strict mode the bracket goes on to parseValue,
            // which refuses it as an unexpected token.
            if (!strict_) {
                checkValidToken();
                if (t_.type == T::RIGHT_BRACKET) return a;
            }
        }
    }

    Value parseObject(int depth) {
        checkDepth(depth);
        Value o = Value::map();
        nextValidToken();
        if (t_.type == T::RIGHT_BRACE || leadingComma(T::RIGHT_BRACE, "}")) return o;
        for (;;) {
            checkValidToken();
            if (t_.type != T::STRING) tok_.fail("Expecting string but found " + t_.text);
            // A copy, because parsing the value overwrites t_.
            std::string key = t_.text;
            nextValidToken();
            if (t_.type != T::COLON) tok_.fail("Expecting : but found " + t_.text);
            nextToken();
            o.set(key, parseValue(depth));
            nextValidToken();
            if (t_.type == T::RIGHT_BRACE) return o;
            if (t_.type != T::COMMA) tok_.fail("Expecting } or , but found " + t_.text);
            nextToken();
            if (!strict_) {
                checkValidToken();
                if (t_.type == T::RIGHT_BRACE) return o;
            }
        }
    }

    Tokenizer tok_;
    bool strict_;
    Token t_;
    bool have_ = false;
};

void escapeInto(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void encodeInto(std::string& out, const Value& v) {
    switch (v.kind()) {
    case Value::Kind::String: escapeInto(out, v.stringView()); return;
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Number: {
        // The three numeric kinds share one path through double, so an integer 5 and a double 5.0
        // both print as "5".
        const double d = v.asNumber();
        out += std::isfinite(d) ? numberText(d) : "null";
        return;
    }
    case Value::Kind::Bool: out += v.asBool() ? "true" : "false"; return;
    case Value::Kind::Array: {
        out += '[';
        bool first = true;
        for (const Value& e : v.items()) {
            if (!first) out += ',';
            first = false;
            encodeInto(out, e);
        }
        out += ']';
        return;
    }
    case Value::Kind::Map: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : v.entries()) {
            if (!first) out += ',';
            first = false;
            escapeInto(out, key);
            out += ':';
            encodeInto(out, member);
        }
        out += '}';
        return;
    }
    // Objects have no reflected members here; the library passes only plain trees.
    case Value::Kind::Object: out += "{}"; return;
    default: out += "null"; return;
    }
}

}  // namespace

std::string JSON::quote(std::string_view text) {
    std::string out;
    escapeInto(out, text);
    return out;
}

std::string JSON::encode(const aeris::Value& value) {
    std::string out;
    encodeInto(out, value);
    return out;
}

aeris::Value JSON::decode(std::string_view text, bool strict) { return Decoder(text, strict).run(); }

}  // namespace sv::push
