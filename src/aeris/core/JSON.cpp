/*
 * Turns JSON text into Value trees and back, with one recursive class for each direction. Parser
 * walks the text once through a single cursor, pos_: value() picks a reader by the first
 * character, and object() and array() call value() again for what they hold. Writer appends to one
 * output string and keeps the containers it is inside of in open_, which serves both the cycle
 * check and the depth limit. Both report trouble by throwing, so a caller gets a complete result
 * or none.
 */
#include "aeris/core/JSON.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Utf8.h"

namespace aeris {

namespace {

// Each reader starts with pos_ on the first character of its construct and leaves it just past the
// last one. It doesn't check what follows; that is up to the caller.
class Parser {
public:
    Parser(std::string_view text, int maxDepth) : s_(text), maxDepth_(maxDepth) {}

    // The only entry point, for one use: pos_ isn't reset. Space may follow the value but nothing
    // else, so "1 2" fails at offset 2.
    Value document() {
        Value v = value(0);
        skipSpace();
        if (pos_ != s_.size()) fail("unexpected text after the value");
        return v;
    }

private:
    // Reports pos_ as it stands, a byte offset, so callers must leave the cursor on the fault
    // before calling.
    [[noreturn]] void fail(const std::string& what) const {
        throw SyntaxError("JSON parse error: " + what + " at offset " + std::to_string(pos_), errorIds::JSON_SYNTAX);
    }

    // Only JSON's own four space characters count; a byte order mark or a no-break space ends in
    // "unexpected character".
    void skipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    void expect(char c) {
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != c) fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    // depth is the number of containers already open around this value. With maxDepth_ 1, "[1]"
    // passes, as its bracket is met at depth 0, but "[[1]]" fails at the inner bracket. Scalars
    // are accepted at any depth.
    Value value(int depth) {
        skipSpace();
        if (pos_ >= s_.size()) fail("unexpected end of text");
        char c = s_[pos_];
        switch (c) {
            case '{':
            case '[':
                if (depth >= maxDepth_) fail("nesting deeper than " + std::to_string(maxDepth_) + " levels");
                return c == '{' ? object(depth + 1) : array(depth + 1);
            case '"': return Value(string());
            case 't': return literal("true", Value(true));
            case 'f': return literal("false", Value(false));
            case 'n': return literal("null", Value(nullptr));
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                fail("unexpected character");
        }
    }

    // Compares just the word's length, so "truex" yields true here and the caller then stops at
    // the x.
    Value literal(std::string_view word, Value v) {
        if (s_.substr(pos_, word.size()) != word) fail("unexpected character");
        pos_ += word.size();
        return v;
    }

    Value object(int depth) {
        ++pos_;
        Value map = Value::map();
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return map;
        }
        for (;;) {
            skipSpace();
            // Also reached after a comma, which is how the trailing comma in {"a":1,} is refused.
            if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a member name");
            std::string key = string();
            expect(':');
            map.set(key, value(depth));
            skipSpace();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return map;
            }
            fail("expected ',' or '}'");
        }
    }

    Value array(int depth) {
        ++pos_;
        std::vector<Value> items;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return Value::array(std::move(items));
        }
        for (;;) {
            // After a comma a value is required: in "[1,]" value() meets the bracket and fails.
            items.push_back(value(depth));
            skipSpace();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return Value::array(std::move(items));
            }
            fail("expected ',' or ']'");
        }
    }

    unsigned hex4() {
        if (s_.size() - pos_ < 4) fail("incomplete \\u escape");
        unsigned v = 0;
        // from_chars takes neither a sign nor a 0x prefix and stops at the first character that is
        // no hex digit, so the end pointer proves that all four were digits.
        auto r = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, v, 16);
        if (r.ptr != s_.data() + pos_ + 4) fail("bad \\u escape");
        pos_ += 4;
        return v;
    }

    // Decodes the escapes into UTF-8; used for member names as well as values.
    std::string string() {
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) fail("unterminated string");
            char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
            if (static_cast<unsigned char>(c) >= 0x80) {
                // Text that is no UTF-8 would come back out changed: refused here.
                const std::size_t len = utf8::wellFormedLength(s_.substr(pos_));
                if (len == 0) fail("invalid UTF-8 in a string");
                out.append(s_.substr(pos_, len));
                pos_ += len;
                continue;
            }
            if (c != '\\') {
                out += c;
                ++pos_;
                continue;
            }
            if (++pos_ >= s_.size()) fail("unterminated string");
            char e = s_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    char32_t cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                        std::size_t back = pos_;
                        pos_ += 2;
                        char32_t low = hex4();
                        if (low >= 0xDC00 && low <= 0xDFFF)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        else
                            pos_ = back;
                    }
                    // A lone surrogate has no UTF-8 form.
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    utf8::append(out, cp);
                    break;
                }
                // The escape letter was already consumed; stepping back makes the reported offset
                // point at it.
                default: --pos_; fail("bad escape");
            }
        }
    }

    // Checks the grammar by hand before converting, so forms such as "+1", ".5" or "1." never
    // reach the conversion.
    Value number() {
        std::size_t start = pos_;
        auto digits = [&] {
            std::size_t from = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            return pos_ - from;
        };
        if (s_[pos_] == '-') ++pos_;
        // A leading zero stands alone: "01" ends after the 0, and the caller then rejects the 1.
        if (pos_ < s_.size() && s_[pos_] == '0') {
            ++pos_;
        } else if (digits() == 0) {
            fail("bad number");
        }
        bool whole = true;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            whole = false;
            if (digits() == 0) fail("bad number");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            whole = false;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (digits() == 0) fail("bad number");
        }
        std::string_view text = s_.substr(start, pos_ - start);
        // An int can't hold negative zero, so "-0" goes on to become a Number and keeps its sign.
        if (whole && text != "-0") {
            std::int64_t n = 0;
            auto r = std::from_chars(text.data(), text.data() + text.size(), n);
            // 2147483647 becomes an int, 2147483648 a Number. Digits too many for 64 bits set r.ec
            // and fall through as well. "1.0" and "1e2" never get here, as a fraction or exponent
            // clears whole.
            if (r.ec == std::errc() && n >= INT32_MIN && n <= INT32_MAX) return Value(static_cast<std::int32_t>(n));
        }
        return Value(toNumber(text));
    }

    // A view, not a copy: the text must outlive the parser.
    std::string_view s_;
    std::size_t pos_ = 0;
    int maxDepth_;
};

// Good for one value: a throw leaves open_ and out_ half filled, and take() empties the output.
class Writer {
public:
    explicit Writer(std::string_view indent) : indent_(indent.substr(0, 10)) {}

    // margin is the indentation of the line on which v starts; its closing bracket returns to it,
    // while its members use margin plus one indent_.
    void write(const Value& v, const std::string& margin) {
        switch (v.kind()) {
            case Value::Kind::Undefined:
            case Value::Kind::Null: out_ += "null"; return;
            case Value::Kind::Bool: out_ += v.asBool() ? "true" : "false"; return;
            case Value::Kind::Int:
            case Value::Kind::UInt: out_ += v.asString(); return;
            case Value::Kind::Number: {
                double d = v.asNumber();
                out_ += std::isfinite(d) ? numberToString(d) : "null";
                return;
            }
            case Value::Kind::String: quote(v.stringView()); return;
            case Value::Kind::XML: quote(v.asXML().toXMLString()); return;
            case Value::Kind::Object:
                throw TypeError("An object of class " + v.asObject()->className() + " has no JSON form",
                                errorIds::NO_JSON_FORM);
            case Value::Kind::Array:
            case Value::Kind::Map: break;
        }
        // open_ holds only the ancestors of v, so a container that appears twice side by side is
        // written twice, and only one inside itself is refused. This comes before the depth check,
        // so that a cycle is reported as such and not as deep nesting.
        for (const Value& open : open_)
            if (open == v)
                throw TypeError("Cyclic structure cannot be converted to JSON string", errorIds::NO_JSON_FORM);
        if (open_.size() >= static_cast<std::size_t>(JSON::kMaxDepth))
            throw RangeError("Structure nested deeper than " + std::to_string(JSON::kMaxDepth) +
                                 " levels cannot be converted to JSON string",
                             errorIds::NO_JSON_FORM);
        open_.push_back(v);
        std::string inner = margin + indent_;
        bool first = true;
        // Runs before each member. first stays true if none is written, which keeps an empty
        // container, or a map of undefined members only, on one line as [] or {}.
        auto separate = [&] {
            if (!first) out_ += ',';
            first = false;
            if (!indent_.empty()) out_ += '\n' + inner;
        };
        if (v.isArray()) {
            out_ += '[';
            for (const Value& item : v.items()) {
                separate();
                write(item, inner);
            }
            if (!first && !indent_.empty()) out_ += '\n' + margin;
            out_ += ']';
        } else {
            out_ += '{';
            for (const auto& [key, item] : v.entries()) {
                // Must come before separate(), or a skipped member would leave a stray comma.
                if (item.isUndefined()) continue;
                separate();
                quote(key);
                out_ += indent_.empty() ? ":" : ": ";
                write(item, inner);
            }
            if (!first && !indent_.empty()) out_ += '\n' + margin;
            out_ += '}';
        }
        open_.pop_back();
    }

    std::string take() { return std::move(out_); }

private:
    // Quotes and escapes names and texts alike. The branch for bytes from 0x80 up moves i itself
    // and continues the loop, past the ++i that the other cases share.
    void quote(std::string_view s) {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        for (std::size_t i = 0; i < s.size();) {
            auto c = static_cast<unsigned char>(s[i]);
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out_ += "\\u00";
                        out_ += kHex[c >> 4];
                        out_ += kHex[c & 0xF];
                    } else if (c >= 0x80) {
                        // Bytes that are no UTF-8 would make the whole text unreadable.
                        std::size_t len = utf8::wellFormedLength(s.substr(i));
                        if (len == 0) {
                            out_ += "\xEF\xBF\xBD";
                            ++i;
                        } else {
                            out_.append(s.substr(i, len));
                            i += len;
                        }
                        continue;
                    } else {
                        out_ += static_cast<char>(c);
                    }
            }
            ++i;
        }
        out_ += '"';
    }

    std::string indent_;
    std::string out_;
    std::vector<Value> open_;  // containers being written, by identity
};

}  // namespace

// A maxDepth of 0 admits only a scalar at the top.
Value JSON::parse(std::string_view text, int maxDepth) { return Parser(text, maxDepth).document(); }

std::string JSON::stringify(const Value& value, std::string_view indent) {
    // Caught here because write() would turn it into "null".
    if (value.isUndefined()) return {};
    Writer writer(indent);
    writer.write(value, {});
    return writer.take();
}

}  // namespace aeris
