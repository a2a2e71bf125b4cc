/*
 * Converts UTF-8 text to UTF-16 for matching, because RegExp spans count code units, and converts
 * the results back. Global match and both regular-expression replaces walk the text with
 * eachMatch; replaceWith joins the untouched stretches with what its callback makes of each match.
 * Replacement strings go through substitute, while a replacer function's result is inserted as it
 * stands. The plain-text overloads find their text by UTF-8 bytes.
 */
#include "aeris/core/StringPatterns.h"

#include "aeris/core/Utf16.h"
#include "aeris/core/Utf8.h"

namespace aeris::str {

namespace {

using Span = std::pair<int, int>;

// Expands "$" forms of a replacement (ECMA-262 GetSubstitution). `groups[0]` is the match.
std::u16string substitute(std::u16string_view text, const std::vector<Span>& groups, std::u16string_view replacement) {
    std::u16string out;
    const auto [matchBegin, matchEnd] = groups[0];
    const std::size_t captures = groups.size() - 1;
    auto piece = [&](const Span& g) {
        // A negative start marks a group that took no part, which contributes nothing.
        return g.first < 0 ? std::u16string_view() : text.substr(g.first, g.second - g.first);
    };
    auto digit = [&](std::size_t k) {
        return k < replacement.size() && replacement[k] >= u'0' && replacement[k] <= u'9';
    };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char16_t c = replacement[i];
        if (c != u'$' || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        const char16_t next = replacement[i + 1];
        if (next == u'$') {
            out += u'$', ++i;
        } else if (next == u'&') {
            out += text.substr(matchBegin, matchEnd - matchBegin), ++i;
        } else if (next == u'`') {
            out += text.substr(0, matchBegin), ++i;
        } else if (next == u'\'') {
            out += text.substr(matchEnd), ++i;
        } else if (digit(i + 1)) {
            const std::size_t one = replacement[i + 1] - u'0';
            // Two digits are tried before one: with 3 captures "$12" gives two = 12, too large, so
            // capture 1 goes in and the "2" is copied on the next round. "$01" reaches capture 1
            // through the two-digit path.
            const std::size_t two = digit(i + 2) ? one * 10 + (replacement[i + 2] - u'0') : 0;
            if (two >= 1 && two <= captures) {
                out += piece(groups[two]), i += 2;
            } else if (one >= 1 && one <= captures) {
                out += piece(groups[one]), i += 1;
            } else {
                // Only the "$" goes out here; the digits follow as ordinary characters, so "$0"
                // stays "$0".
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Every match a global replace or match visits: from 0, an empty match moves on by one.
template <class Visit>
void eachMatch(RegExp& pattern, std::u16string_view text, Visit visit) {
    int from = 0;
    while (auto span = pattern.search(text, from)) {
        visit(*span);
        // Without the extra unit an empty match would be found at the same place again and again.
        from = span->end() == span->begin() ? span->end() + 1 : span->end();
        if (!pattern.global()) break;
    }
    if (pattern.global()) pattern.setLastIndex(0);
}

// Puts make's result in place of each match. `copied` is the end of the last match in UTF-16
// units; with no match it stays 0 and the final append copies the whole text.
std::string replaceWith(std::string_view text, RegExp& pattern,
                        const std::function<std::u16string(std::u16string_view, const RegExpSpan&)>& make) {
    const std::u16string input = toUtf16(text);
    std::u16string out;
    int copied = 0;
    eachMatch(pattern, input, [&](const RegExpSpan& span) {
        out.append(input, copied, span.begin() - copied);
        out += make(input, span);
        copied = span.end();
    });
    out.append(input, copied);
    return toUtf8(out);
}

// Keeps a group that took no part (undefined) apart from one that matched an empty text ("").
Value textOrUndefined(std::u16string_view text, const Span& g) {
    return g.first < 0 ? Value() : Value(toUtf8(text.substr(g.first, g.second - g.first)));
}

}  // namespace

Value match(std::string_view text, RegExp& pattern) {
    if (!pattern.global()) {
        const auto m = pattern.exec(text);
        if (!m) return Value::null();
        Value result = Value::array();
        for (const auto& g : m->groups) result.push(g ? Value(*g) : Value());
        return result;
    }
    const std::u16string input = toUtf16(text);
    Value result = Value::array();
    bool any = false;
    eachMatch(pattern, input, [&](const RegExpSpan& span) {
        result.push(textOrUndefined(input, span.groups[0]));
        any = true;
    });
    return any ? result : Value::null();
}

std::string replace(std::string_view text, RegExp& pattern, std::string_view replacement) {
    const std::u16string with = toUtf16(replacement);
    return replaceWith(text, pattern, [&](std::u16string_view input, const RegExpSpan& span) {
        return substitute(input, span.groups, with);
    });
}

std::string replace(std::string_view text, RegExp& pattern,
                    const std::function<std::string(const RegExpMatch&)>& replacer) {
    return replaceWith(text, pattern, [&](std::u16string_view input, const RegExpSpan& span) {
        RegExpMatch m = RegExp::matchOf(span, input);
        m.input = std::string(text);
        return toUtf16(replacer(m));
    });
}

std::string replace(std::string_view text, std::string_view search, std::string_view replacement) {
    const std::size_t at = text.find(search);
    if (at == std::string_view::npos) return std::string(text);
    const std::u16string input = toUtf16(text);
    // find gives a byte offset but substitute needs UTF-16 units: in "éa" the "a" is at byte 2 and
    // unit 1.
    const int begin = static_cast<int>(utf16Length(text.substr(0, at)));
    const int end = begin + static_cast<int>(utf16Length(search));
    // The one span is the whole match, so there are no captures and "$1" stays as written.
    const std::u16string replaced = substitute(input, {{begin, end}}, toUtf16(replacement));
    return std::string(text.substr(0, at)) + toUtf8(replaced) + std::string(text.substr(at + search.size()));
}

Value split(std::string_view text, RegExp& pattern, std::uint32_t limit) {
    Value result = Value::array();
    if (limit == 0) return result;
    const std::u16string input = toUtf16(text);
    const int size = static_cast<int>(input.size());
    std::uint32_t count = 0;
    // Returns true once the result holds `limit` items, so that the callers stop at once, even
    // among the captures of one match.
    auto add = [&](Value v) {
        result.push(std::move(v));
        return ++count == limit;
    };
    // Empty text gives an empty array if the pattern matches it, otherwise an array with one empty
    // string.
    if (size == 0) {
        if (!pattern.search(input, 0)) result.push(Value(std::string()));
        return result;
    }
    // ECMA-262 String.prototype.split: p is where the next piece starts, q where to look.
    int p = 0, q = 0;
    while (q < size) {
        const auto span = pattern.search(input, q);
        if (!span || span->begin() >= size) break;
        // An empty match at p would cut off an empty piece without advancing, so the search moves
        // on one unit. With "ab" and a pattern that matches empty everywhere, the match at 0 is
        // skipped, the one at 1 yields "a", and the final piece is "b".
        if (span->end() == p) {
            q = span->begin() + 1;
            continue;
        }
        if (add(textOrUndefined(input, {p, span->begin()}))) return result;
        p = span->end();
        for (std::size_t g = 1; g < span->groups.size(); ++g)
            if (add(textOrUndefined(input, span->groups[g]))) return result;
        q = p;
    }
    // Runs even when p equals size, so "a," split at a comma ends with an empty piece.
    add(textOrUndefined(input, {p, size}));
    return result;
}

std::vector<std::string> split(std::string_view text, std::string_view separator, std::uint32_t limit) {
    std::vector<std::string> out;
    if (limit == 0) return out;
    if (separator.empty()) {
        for (std::size_t i = 0; i < text.size() && out.size() < limit;) {
            const std::size_t from = i;
            utf8::decode(text, i);
            out.emplace_back(text.substr(from, i - from));
        }
        return out;
    }
    std::size_t from = 0;
    // Reaching the limit drops the rest: "a,b,c" at "," with limit 2 gives "a" and "b". Adjacent
    // separators give an empty piece, and a text without the separator comes back whole.
    while (out.size() < limit) {
        const std::size_t at = text.find(separator, from);
        out.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + separator.size();
    }
    return out;
}

int search(std::string_view text, RegExp& pattern) {
    const auto span = pattern.search(toUtf16(text), 0);
    return span ? span->begin() : -1;
}

}  // namespace aeris::str
