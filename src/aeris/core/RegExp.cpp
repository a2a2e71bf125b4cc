/*
 * Runs script-language regular expressions on ICU. The constructor reads the flags, has Translator
 * rewrite the pattern into ICU syntax, then compiles it and makes one matcher that all searches
 * share under a lock. exec() picks the start from lastIndex_, calls search() for UTF-16 positions
 * and has matchOf() cut out the UTF-8 texts. Only exec() and setLastIndex() change lastIndex_;
 * search() leaves it alone.
 */
#include "aeris/core/RegExp.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <mutex>

#include "aeris/core/Errors.h"
#include "aeris/core/Utf16.h"

namespace aeris {

namespace {

// The script language's white space and line terminators, as class contents.
constexpr std::u16string_view SPACE_ITEMS =
    u"\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
constexpr std::u16string_view WORD_ITEMS = u"a-zA-Z0-9_";
constexpr std::u16string_view DIGIT_ITEMS = u"0-9";
constexpr std::u16string_view LINE_END_ITEMS = u"\\n\\r\\x{2028}\\x{2029}";
// Stands for "." under the s flag and for "[^]". A bare "." would not do, because ICU's own stops
// at line ends unless told otherwise.
constexpr std::u16string_view ANY = u"[\\x{0}-\\x{10FFFF}]";

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isAsciiAlnum(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Writes a character by number, so it has no special meaning to ICU inside or outside a class.
// Leading zero digits are skipped, but the last digit is always written: 0xE9 gives "\x{E9}" and 0
// gives "\x{0}".
std::u16string hexEscape(char32_t c) {
    static const char* digits = "0123456789ABCDEF";
    std::u16string out = u"\\x{";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        const int d = (c >> shift) & 15;
        if (d || started || shift == 0) out += static_cast<char16_t>(digits[d]), started = true;
    }
    return out + u"}";
}

[[noreturn]] void badPattern(std::string_view why) {
    throw SyntaxError(std::string("The regular expression is not valid: ") + std::string(why), 1500);
}

// Translates an ECMA-262 pattern into ICU's syntax with the same meaning.
class Translator {
public:
    Translator(std::u16string_view src, bool multiline, bool dotall)
        : s_(src), multiline_(multiline), dotall_(dotall) {}

    // Each atom() consumes at least one unit and appends its translation, so the loop ends with i_
    // at the end of the source.
    std::u16string run() {
        while (i_ < s_.size()) atom();
        return out_;
    }

private:
    // Gives 0 past the end, so lookahead tests against real characters simply fail there and need
    // no bounds check.
    char16_t peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : 0; }

    void atom() {
        const char16_t c = s_[i_++];
        switch (c) {
            case u'\\': escape(); break;
            case u'[': charClass(); break;
            case u'.': out_ += dotall_ ? std::u16string(ANY) : u"[^" + std::u16string(LINE_END_ITEMS) + u"]"; break;
            // The double negative reads "no character other than a line end stands before", which
            // holds both at the start of the text and just after a line end. The "$" below does
            // the same looking forward.
            case u'^': out_ += multiline_ ? u"(?<![^" + std::u16string(LINE_END_ITEMS) + u"])" : u"\\A"; break;
            // "\z" and not "$", since ICU's "$" also matches before a line terminator that ends
            // the text.
            case u'$': out_ += multiline_ ? u"(?![^" + std::u16string(LINE_END_ITEMS) + u"])" : u"\\z"; break;
            case u'{':
                // A brace that doesn't form a quantifier is a literal: "a{2,3}" passes through,
                // while "a{x" becomes "a\{x".
                if (quantifierBraces()) {
                    out_ += c;
                    copyQuantifierRest();
                } else {
                    out_ += u"\\{";
                }
                break;
            case u'}': out_ += u"\\}"; break;
            case u']': out_ += u"\\]"; break;
            case u'*':
            case u'+':
            case u'?':
                out_ += c;
                afterQuantifier();
                break;
            case u'(':
                out_ += c;
                if (peek() == u'?') {
                    const char16_t kind = peek(1);
                    // Lookbehind, named groups and inline flags are refused here, although ICU
                    // would accept them.
                    if (kind != u':' && kind != u'=' && kind != u'!') badPattern("unknown group kind");
                    out_ += s_.substr(i_, 2);
                    i_ += 2;
                }
                break;
            default:
                // ASCII punctuation that reaches this point is literal and gets a backslash, so
                // ICU can't read it as syntax. Only "|" and ")" keep their meaning.
                if (c == u'#' || c == u' ' || (c < 0x80 && !isAsciiAlnum(c) && c != u'|' && c != u')')) {
                    out_ += u'\\';
                }
                out_ += c;
        }
    }

    // {n}, {n,} or {n,m} at the position after "{".
    bool quantifierBraces() const { return quantifierBracesAt(i_); }
    bool quantifierBracesAt(std::size_t j) const {
        // A digit must come first, so "{,5}" is literal text.
        if (j >= s_.size() || !isDigit(s_[j])) return false;
        while (j < s_.size() && isDigit(s_[j])) ++j;
        if (j < s_.size() && s_[j] == u',') {
            ++j;
            while (j < s_.size() && isDigit(s_[j])) ++j;
        }
        return j < s_.size() && s_[j] == u'}';
    }
    // Call only after quantifierBraces() has returned true: the scan for "}" has no bounds check
    // of its own.
    void copyQuantifierRest() {
        while (s_[i_] != u'}') out_ += s_[i_++];
        out_ += s_[i_++];
        afterQuantifier();
    }
    // A lazy "?" may follow, nothing else that repeats (ICU would read "a*+" as
    // possessive and "a**" as a nested repeat; the language refuses both).
    void afterQuantifier() {
        if (peek() == u'?') out_ += s_[i_++];
        // "a+?" passes, "a+?*" and "a+{2}" do not. "a+{x" is accepted because that brace is a
        // literal.
        if (peek() == u'*' || peek() == u'+' || peek() == u'?' || (peek() == u'{' && quantifierBracesAt(i_ + 1)))
            badPattern("a quantifier follows a quantifier");
    }

    void escape() {
        if (i_ >= s_.size()) badPattern("the pattern ends with a backslash");
        const char16_t c = s_[i_++];
        switch (c) {
            case u'd': out_ += u"[" + std::u16string(DIGIT_ITEMS) + u"]"; break;
            case u'D': out_ += u"[^" + std::u16string(DIGIT_ITEMS) + u"]"; break;
            case u'w': out_ += u"[" + std::u16string(WORD_ITEMS) + u"]"; break;
            case u'W': out_ += u"[^" + std::u16string(WORD_ITEMS) + u"]"; break;
            case u's': out_ += u"[" + std::u16string(SPACE_ITEMS) + u"]"; break;
            case u'S': out_ += u"[^" + std::u16string(SPACE_ITEMS) + u"]"; break;
            case u'b':
            case u'B': {
                // Spelled out with lookarounds so that only ASCII word characters count: in "éa"
                // there is a boundary between the two letters, which ICU's own "\b" would not see.
                const std::u16string w = u"[" + std::u16string(WORD_ITEMS) + u"]";
                out_ += c == u'b' ? u"(?:(?<=" + w + u")(?!" + w + u")|(?<!" + w + u")(?=" + w + u"))"
                                  : u"(?:(?<=" + w + u")(?=" + w + u")|(?<!" + w + u")(?!" + w + u"))";
                break;
            }
            default:
                // A back reference: all the digits that follow are copied along. "\0" is not one
                // and goes to characterEscape() as the NUL character.
                if (isDigit(c) && c != u'0') {
                    out_ += u'\\';
                    out_ += c;
                    while (isDigit(peek())) out_ += s_[i_++];
                } else {
                    out_ += hexEscape(characterEscape(c));
                }
        }
    }

    // The character an escape other than a class or back reference stands for.
    char32_t characterEscape(char16_t c) {
        switch (c) {
            case u't': return u'\t';
            case u'n': return u'\n';
            case u'v': return 0x0B;
            case u'f': return u'\f';
            case u'r': return u'\r';
            case u'0': return 0;
            case u'c':
                // The letter's low five bits give the control code: "\cJ" and "\cj" both yield 10,
                // a line feed.
                if ((peek() >= u'a' && peek() <= u'z') || (peek() >= u'A' && peek() <= u'Z')) return s_[i_++] % 32;
                // For "\c5" this gives a backslash, then "c" and "5" as plain characters.
                --i_;  // not a control escape: the backslash stands for itself and "c" follows
                return u'\\';
            case u'x':
                if (isHex(peek()) && isHex(peek(1))) return hexDigits(2);
                return u'x';
            case u'u':
                if (isHex(peek()) && isHex(peek(1)) && isHex(peek(2)) && isHex(peek(3))) return hexDigits(4);
                return u'u';
            default: return c;  // an identity escape
        }
    }
    char32_t hexDigits(int n) {
        char32_t v = 0;
        for (int k = 0; k < n; ++k) {
            const char16_t h = s_[i_++];
            // Setting bit 0x20 lowers a letter's case, so "B" and "b" both give 11. Callers have
            // already checked that n hex digits follow.
            v = v * 16 + (isDigit(h) ? h - u'0' : (h | 0x20) - u'a' + 10);
        }
        return v;
    }

    // A class item: one character, or a set such as \d (which cannot end a range).
    struct Item {
        std::u16string text;
        bool single;
    };

    // Gathers the items before writing, because whether a "-" makes a range depends on the items
    // on both sides. "[a-c]" becomes "[\x{61}-\x{63}]", while "[\d-z]" becomes "[0-9\-\x{7A}]",
    // since a set can't start a range.
    void charClass() {
        bool negated = false;
        if (peek() == u'^') negated = true, ++i_;
        std::vector<Item> items;
        while (true) {
            if (i_ >= s_.size()) badPattern("a character class is not closed");
            const char16_t c = s_[i_++];
            if (c == u']') break;
            // A bare "-" is the only item whose text is "-"; an escaped one becomes "\x{2D}" and
            // so never makes a range. Other characters are written by number, which keeps ICU from
            // reading "[" or "&&" as set syntax.
            if (c == u'\\')
                items.push_back(classEscape());
            else if (c == u'-')
                items.push_back({u"-", true});
            else
                items.push_back({hexEscape(c), true});
        }
        // An empty class is legal in the script language: "[]" never matches, hence the lookahead
        // that always fails, and "[^]" matches any character.
        if (items.empty()) {
            out_ += negated ? std::u16string(ANY) : u"(?!)";
            return;
        }
        out_ += negated ? u"[^" : u"[";
        for (std::size_t k = 0; k < items.size(); ++k) {
            const bool range = items[k].text == u"-" && k > 0 && k + 1 < items.size() && items[k - 1].single &&
                               items[k + 1].single && items[k + 1].text != u"-";
            out_ += range ? u"-" : (items[k].text == u"-" ? u"\\-" : items[k].text);
        }
        out_ += u"]";
    }

    // Positive sets come back without brackets, to be spliced into the class being built. Negated
    // ones keep theirs, and ICU adds a nested set to the class around it.
    Item classEscape() {
        if (i_ >= s_.size()) badPattern("the pattern ends with a backslash");
        const char16_t c = s_[i_++];
        switch (c) {
            case u'd': return {std::u16string(DIGIT_ITEMS), false};
            case u'D': return {u"[^" + std::u16string(DIGIT_ITEMS) + u"]", false};
            case u'w': return {std::u16string(WORD_ITEMS), false};
            case u'W': return {u"[^" + std::u16string(WORD_ITEMS) + u"]", false};
            case u's': return {std::u16string(SPACE_ITEMS), false};
            case u'S': return {u"[^" + std::u16string(SPACE_ITEMS) + u"]", false};
            // Inside a class "\b" is the backspace character, not a word boundary.
            case u'b': return {hexEscape(8), true};
            default: return {hexEscape(characterEscape(c)), true};
        }
    }

    // Only a view: the source text must outlive run().
    std::u16string_view s_;
    bool multiline_, dotall_;
    std::size_t i_ = 0;
    std::u16string out_;
};

}  // namespace

// Keeps the ICU types out of the header, which is why the destructor is defined in this file,
// where Engine is complete.
struct RegExp::Engine {
    // Declared before the matcher so that it is destroyed after it; an ICU matcher refers to the
    // pattern that made it.
    std::unique_ptr<icu::RegexPattern> pattern;
    // exec runs on the script thread only, but search() is const and may be shared.
    std::mutex lock;
    // Holds the state of the search in progress, so it may only be used with `lock` held.
    std::unique_ptr<icu::RegexMatcher> matcher;
};

RegExp::RegExp(std::string_view source, std::string_view flags) : source_(source), engine_(new Engine) {
    for (char f : flags) {
        bool* flag = f == 'g'   ? &global_
                     : f == 'i' ? &ignoreCase_
                     : f == 'm' ? &multiline_
                     : f == 's' ? &dotall_
                                : nullptr;
        // A flag already set has been given before, so "gg" is refused just like an unknown
        // letter.
        if (!flag || *flag) badPattern(std::string("unknown or repeated flag \"") + f + "\"");
        *flag = true;
    }
    // The UTF-16 text is a temporary that lives to the end of this statement, long enough for the
    // view Translator holds.
    const std::u16string translated = Translator(toUtf16(source), multiline_, dotall_).run();
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    // Only i is passed to ICU. Translator has already written m and s into the pattern, and exec()
    // takes care of g.
    engine_->pattern.reset(
        icu::RegexPattern::compile(icu::UnicodeString(translated.data(), static_cast<int32_t>(translated.size())),
                                   ignoreCase_ ? UREGEX_CASE_INSENSITIVE : 0, where, status));
    if (U_FAILURE(status)) badPattern(u_errorName(status));
    engine_->matcher.reset(engine_->pattern->matcher(status));
    if (U_FAILURE(status)) badPattern(u_errorName(status));
}

RegExp::~RegExp() = default;

// Flags come out in a fixed order, whatever order they were given in: "mg" prints as "gm".
std::string RegExp::toString() const {
    std::string flags;
    if (global_) flags += 'g';
    if (ignoreCase_) flags += 'i';
    if (multiline_) flags += 'm';
    if (dotall_) flags += 's';
    return "/" + source_ + "/" + flags;
}

std::optional<RegExpSpan> RegExp::search(std::u16string_view text, int start) const {
    // A start equal to the length is allowed, since an empty match can lie at the very end.
    if (start < 0 || static_cast<std::size_t>(start) > text.size()) return std::nullopt;
    std::lock_guard<std::mutex> hold(engine_->lock);
    icu::RegexMatcher& m = *engine_->matcher;
    // An alias of the caller's text: no copy, valid for this call.
    const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    m.reset(input);
    // The search begins at `start`, but lookbehinds still see the text before it, so "\b" and a
    // multiline "^" judge that position correctly.
    const bool found = m.find(start, status);
    std::optional<RegExpSpan> span;
    if (found && U_SUCCESS(status)) {
        span.emplace();
        // groupCount() leaves out the whole match, hence "<=". A group that took no part starts at
        // -1.
        for (int g = 0; g <= m.groupCount(); ++g) {
            const int b = static_cast<int>(m.start64(g, status));
            span->groups.emplace_back(b, b < 0 ? -1 : static_cast<int>(m.end64(g, status)));
        }
    }
    // Lets go of the caller's text, which may not outlive this call. It comes before the status
    // check so that it also happens when an error is thrown.
    m.reset(icu::UnicodeString());
    if (U_FAILURE(status)) throw Error(std::string("The regular expression could not run: ") + u_errorName(status));
    return span;
}

std::optional<RegExpMatch> RegExp::exec(std::string_view text) {
    const std::u16string input = toUtf16(text);
    // With "a" and the g flag on "banana", repeated calls start at 0, 2, 4 and 6, and the last one
    // finds nothing and sets lastIndex_ back to 0. A negative lastIndex_ fails in search() and is
    // reset the same way.
    const int start = global_ ? lastIndex_ : 0;
    const std::optional<RegExpSpan> span = search(input, start);
    if (!span) {
        if (global_) lastIndex_ = 0;
        return std::nullopt;
    }
    if (global_) lastIndex_ = span->end();
    RegExpMatch match = matchOf(*span, input);
    match.input = std::string(text);
    return match;
}

RegExpMatch RegExp::matchOf(const RegExpSpan& span, std::u16string_view text) {
    RegExpMatch match;
    match.index = span.begin();
    match.end = span.end();
    for (const auto& [b, e] : span.groups) {
        // Keeps a group that took no part apart from one that matched empty: on "b", "(a)?b" gives
        // nullopt for capture 1 and "(a*)b" gives "".
        if (b < 0)
            match.groups.emplace_back(std::nullopt);
        else
            match.groups.emplace_back(toUtf8(text.substr(b, e - b)));
    }
    return match;
}

}  // namespace aeris
