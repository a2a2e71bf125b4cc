/*
 * Parses JSON text in one pass into a tree of linked nodes, working inside the caller's buffer.
 * parseJson() resets the error and runs a Parser, which takes its nodes from JsonNodes and hangs
 * each under the container open at that moment. Strings and names are unescaped where they stand
 * and the nodes point at them, so the buffer and the JsonNodes must both outlive the tree. The
 * first error ends the parse with null, and the buffer may by then be partly rewritten.
 */
#include "extension/native/ExifJson.h"

namespace extension::native {

namespace {

constexpr std::size_t kNodesPerBlock = 64;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The caller takes everything up to one of these as the number, so "12x" is handed over whole and
// refused rather than read as 12.
bool endsNumber(char c) {
    return c == 0 || c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == ']' || c == '}';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseInteger(const char* begin, const char* end, std::int32_t& out) {
    const char* p = begin;
    bool negative = false;
    // The sign is stepped over whichever it is; a sign with nothing after it fails below.
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p == end) return false;
    std::uint32_t value = 0;  // wraps around like the 32-bit field it fills
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10u + std::uint32_t(*p - '0');
    }
    // Negated while unsigned, which has no overflow: 2147483648 with a minus gives the lowest
    // 32-bit value.
    out = std::int32_t(negative ? 0u - value : value);
    return true;
}

// Single precision, digit by digit; exponents beyond what a float holds saturate.
bool parseFloat(const char* begin, const char* end, float& out) {
    const char* p = begin;
    float sign = 1;
    if (p < end && (*p == '-' || *p == '+')) sign = *p++ == '-' ? -1.0f : 1.0f;
    float value = 0;
    bool digits = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, digits = true) value = value * 10 + float(*p - '0');
    if (p < end && *p == '.') {
        float weight = 0.1f;
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, digits = true, weight *= 0.1f)
            value += weight * float(*p - '0');
    }
    if (!digits) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        if (p == end) return false;
        int exponent = 0;
        // Further digits are passed over once the exponent has reached 100: "e12345" stops growing
        // at 123, so it cannot overflow, and the loop below makes at most 100 steps.
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (exponent < 100) exponent = exponent * 10 + (*p - '0');
        for (int i = 0; i < exponent && i < 100; ++i) value = negative ? value / 10 : value * 10;
    }
    if (p != end) return false;
    out = sign * value;
    return true;
}

// Codes come from four hex digits, so three bytes are the most needed. 0xE9 takes two: 0xC0 | 3
// and 0x80 | 0x29, that is C3 A9.
void putUtf8(unsigned code, char*& out) {
    if (code < 0x80) {
        *out++ = char(code);
    } else if (code < 0x800) {
        *out++ = char(0xC0 | (code >> 6));
        *out++ = char(0x80 | (code & 0x3F));
    } else {
        *out++ = char(0xE0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    }
}

// Serves one parse. top_ is the innermost open container, null before the root opens and after it
// closes; name_ holds an object member's name until its value arrives.
class Parser {
public:
    Parser(char* text, std::size_t length, JsonError& error, JsonNodes& nodes)
        : text_(text), end_(text + length), error_(error), nodes_(nodes) {}

    JsonNode* parse() {
        char* p = text_;
        while (p < end_) {
            const char c = *p;
            // Strings refuse raw line ends, so counting them here misses none.
            if (c == '\n') ++line_;
            if (isSpace(c)) {
                ++p;
                continue;
            }
            if (c == '{' || c == '[') {
                // No open container while a root exists means the root has already closed.
                if (!top_ && root_) return fail(p, "Second root. Only one root allowed");
                if (depth_ >= kJsonMaxDepth) return fail(p, "Unexcepted character");
                JsonNode* node = add(c == '{' ? JsonNode::Object : JsonNode::Array);
                if (!root_) root_ = node;
                top_ = node;
                ++depth_;
                ++p;
            } else if (c == '}' || c == ']') {
                if (!top_ || top_->type != (c == '}' ? JsonNode::Object : JsonNode::Array))
                    return fail(p, "Mismatch closing brace/bracket");
                // The parent links serve as the stack, so no recursion is needed; the root's
                // parent is null, which marks the end of the tree.
                top_ = top_->parent;
                --depth_;
                // A name left without a value is dropped, so it cannot attach to a later member of
                // the outer object.
                name_ = nullptr;
                ++p;
            } else if (c == '"') {
                if (!top_) return fail(p, root_ ? "Second root. Only one root allowed" : "Unexcepted character");
                // readString() writes its result from here on, so the pointer is right for the
                // unescaped text as well.
                char* begin = p + 1;
                std::size_t length = 0;
                if (!readString(p, length)) return nullptr;
                // In an object the first string is a name and the next a value, told apart by
                // name_ alone; in an array each string is a value.
                if (top_->type == JsonNode::Object && !name_) {
                    name_ = begin;
                } else {
                    JsonNode* node = add(JsonNode::String);
                    node->string = begin;
                    node->length = length;
                }
            } else if (c == ':' || c == ',') {
                // Separators are only checked for being inside a container, a colon inside an
                // object; they build nothing and change no state.
                if (!top_ || (c == ':' && top_->type != JsonNode::Object)) return fail(p, "Unexcepted character");
                ++p;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (!top_) return fail(p, root_ ? "Second root. Only one root allowed" : "Unexcepted character");
                char* begin = p;
                bool isFloat = false;
                while (p < end_ && !endsNumber(*p)) isFloat |= *p == '.' || *p == 'e' || *p == 'E', ++p;
                JsonNode* node = add(isFloat ? JsonNode::Float : JsonNode::Integer);
                // The error points at the number's first character, as p is already past it.
                if (isFloat ? !parseFloat(begin, p, node->number) : !parseInteger(begin, p, node->integer))
                    return fail(begin, isFloat ? "Bad float number" : "Bad integer number");
            } else if (c == 't' || c == 'f' || c == 'n') {
                if (!top_) return fail(p, root_ ? "Second root. Only one root allowed" : "Unexcepted character");
                if (!readWord(p)) return fail(p, "Unknown identifier");
            } else {
                return fail(p, "Unexcepted character");
            }
        }
        // Also reached for empty or blank text, where no root was ever made.
        if (top_ || !root_) return fail(p, "Not all objects/arrays have been properly closed");
        return root_;
    }

private:
    // Returns null so that parse() can return the call itself. The position is a byte offset from
    // the start of the text, which in-place unescaping does not shift.
    JsonNode* fail(const char* at, const char* message) {
        error_.message = message;
        error_.position = std::size_t(at - text_);
        error_.line = line_;
        return nullptr;
    }

    // Appends through lastChild, so children keep the order of the text without a walk along the
    // list. The pending name is used up here, also when the value is itself a container.
    JsonNode* add(JsonNode::Type type) {
        JsonNode* node = nodes_.make();
        node->type = type;
        node->parent = top_;
        if (top_) {
            if (top_->type == JsonNode::Object) node->name = name_;
            if (top_->lastChild)
                top_->lastChild->next = node;
            else
                top_->firstChild = node;
            top_->lastChild = node;
        }
        name_ = nullptr;
        return node;
    }

    // p at the opening quote; unescapes into place and leaves p after the closing quote.
    bool readString(char*& p, std::size_t& length) {
        char* in = p + 1;
        char* out = in;
        while (true) {
            if (in >= end_) return fail(in, "Not all objects/arrays have been properly closed"), false;
            const unsigned char c = static_cast<unsigned char>(*in);
            if (c == '"') break;
            if (c < 0x20) return fail(in, "Control characters not allowed in strings"), false;
            if (c != '\\') {
                *out++ = *in++;
                continue;
            }
            if (in + 1 >= end_) return fail(in, "Unrecognized escape sequence"), false;
            const char e = in[1];
            in += 2;
            switch (e) {
                case '"': *out++ = '"'; break;
                case '/': *out++ = '/'; break;
                case '\\': *out++ = '\\'; break;
                case 'b': *out++ = '\b'; break;
                case 'f': *out++ = '\f'; break;
                case 'n': *out++ = '\n'; break;
                case 'r': *out++ = '\r'; break;
                case 't': *out++ = '\t'; break;
                case 'u': {
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        // The bound is tested for each digit, so an escape cut off by the end of
                        // the text fails without reading past it.
                        const int h = in + i < end_ ? hexValue(in[i]) : -1;
                        if (h < 0) return fail(in, "Bad unicode codepoint"), false;
                        code = code << 4 | unsigned(h);
                    }
                    in += 4;
                    putUtf8(code, out);
                    break;
                }
                default: return fail(in - 2, "Unrecognized escape sequence"), false;
            }
        }
        length = std::size_t(out - (p + 1));
        *out = 0;  // the closing quote (or a byte of what escapes shortened) is free for it
        p = in + 1;
        return true;
    }

    bool readWord(char*& p) {
        static const struct {
            const char* word;
            std::size_t length;
            JsonNode::Type type;
            std::int32_t value;
        } kWords[] = {
            {"true", 4, JsonNode::Boolean, 1}, {"false", 5, JsonNode::Boolean, 0}, {"null", 4, JsonNode::Null, 0}};
        for (const auto& w : kWords) {
            // The text need not end in a zero, so the length left is tested before the characters
            // are compared.
            if (std::size_t(end_ - p) < w.length) continue;
            bool same = true;
            for (std::size_t i = 0; i < w.length; ++i) same &= p[i] == w.word[i];
            if (!same) continue;
            JsonNode* node = add(w.type);
            node->integer = w.value;
            p += w.length;
            return true;
        }
        return false;
    }

    char* text_;
    char* end_;
    JsonError& error_;
    JsonNodes& nodes_;
    JsonNode* root_ = nullptr;
    JsonNode* top_ = nullptr;
    const char* name_ = nullptr;
    int depth_ = 0;
    int line_ = 1;
};

}  // namespace

// A full block is left in place and another is added, so nodes already handed out keep their
// addresses while the tree links to them; the 65th node opens the second block.
JsonNode* JsonNodes::make() {
    if (blocks_.empty() || used_ == kNodesPerBlock) {
        blocks_.push_back(std::make_unique<JsonNode[]>(kNodesPerBlock));
        used_ = 0;
    }
    return &blocks_.back()[used_++];
}

JsonNode* parseJson(char* text, std::size_t length, JsonError& error, JsonNodes& nodes) {
    error = JsonError{};
    return Parser(text, length, error, nodes).parse();
}

}  // namespace extension::native
