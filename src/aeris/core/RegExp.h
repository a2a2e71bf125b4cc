#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/core/Object.h"

namespace aeris {

// One match of a RegExp. Positions count UTF-16 code units, as the script language's
// strings do; texts are UTF-8.
struct RegExpMatch {
    int index = 0;  // where the whole match starts
    int end = 0;    // just past it
    std::string input;
    // [0] the whole match, [n] capture n; nullopt for a group that took no part.
    std::vector<std::optional<std::string>> groups;
};

// A match in UTF-16 positions: the primitive the string functions are built on.
struct RegExpSpan {
    // begin/end of the whole match ([0]) and of each capture; -1 for a group that took
    // no part.
    std::vector<std::pair<int, int>> groups;
    int begin() const { return groups[0].first; }
    int end() const { return groups[0].second; }
};

// The script language's RegExp with ECMA-262 semantics, on ICU's engine: the pattern is
// translated so that ".", "^", "$", "\d", "\w", "\s", "\b", classes and braces mean what
// they mean in the script language (ASCII word characters and digits, the language's
// white space and line terminators, "$" only at the very end unless multiline). Flags:
// g (global), i (ignoreCase), m (multiline), s (dotall: "." takes line terminators).
// A bad pattern or flag raises SyntaxError. Known differences: a character outside the
// Basic Multilingual Plane is one unit for "." and classes (two in the language), and a
// back reference to a group that has not taken part fails instead of matching empty.
class RegExp : public Object {
public:
    explicit RegExp(std::string_view source, std::string_view flags = "");
    ~RegExp() override;

    std::string className() const override { return "RegExp"; }
    // "/source/flags".
    std::string toString() const override;

    const std::string& source() const { return source_; }
    bool global() const { return global_; }
    bool ignoreCase() const { return ignoreCase_; }
    bool multiline() const { return multiline_; }
    bool dotall() const { return dotall_; }
    int lastIndex() const { return lastIndex_; }
    void setLastIndex(int index) { lastIndex_ = index; }

    // The language's exec: a global expression searches from lastIndex and moves it past
    // the match (to 0 when nothing matches or lastIndex lies outside the text); otherwise
    // the search starts at 0 and lastIndex stays.
    std::optional<RegExpMatch> exec(std::string_view text);
    bool test(std::string_view text) { return exec(text).has_value(); }

    // The first match starting at or after `start` (no lastIndex involved).
    std::optional<RegExpSpan> search(std::u16string_view text, int start) const;
    // The texts of a span (input left empty).
    static RegExpMatch matchOf(const RegExpSpan& span, std::u16string_view text);

private:
    struct Engine;
    std::string source_;
    bool global_ = false, ignoreCase_ = false, multiline_ = false, dotall_ = false;
    int lastIndex_ = 0;
    std::unique_ptr<Engine> engine_;
};

using RegExpPtr = std::shared_ptr<RegExp>;

}  // namespace aeris
