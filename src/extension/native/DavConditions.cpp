#include "extension/native/DavConditions.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace extension::native {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Whether an entity-tag list ("*" or tags separated by commas) names the place. A weak
// comparison ignores the tags' "W/"; a strong one matches no weak tag.
bool tagListMatches(std::string_view list, const DavResource& place, bool weak) {
    for (std::size_t start = 0; start <= list.size();) {
        // A comma inside a tag's quotes is part of it.
        std::size_t end = start;
        for (bool quoted = false; end < list.size() && (quoted || list[end] != ','); ++end)
            if (list[end] == '"') quoted = !quoted;
        std::string_view item = trimmed(list.substr(start, end - start));
        start = end + 1;
        if (item == "*") {
            if (place.exists) return true;
            continue;
        }
        const bool weakTag = item.substr(0, 2) == "W/";
        if (weakTag) item.remove_prefix(2);
        if ((weak || !weakTag) && place.exists && !place.etag.empty() && item == place.etag) return true;
    }
    return false;
}

// One condition of an If list: a lock token (a Coded-URL) or an entity tag, maybe negated.
struct IfCondition {
    bool negated = false;
    bool etag = false;
    std::string text;
};

// A list of conditions, all of which must hold, about the request's target or the place
// its resource tag names.
struct IfList {
    bool tagged = false;
    std::string resource;
    std::vector<IfCondition> conditions;
};

// The If header's lists (RFC 4918 section 10.4.2), none when malformed: either untagged
// lists only, or resource tags each followed by lists.
std::optional<std::vector<IfList>> parseIfLists(std::string_view h) {
    std::vector<IfList> lists;
    std::set<std::string, std::less<>> places;
    std::optional<std::string> tag;
    bool tagFollowed = true;
    std::size_t i = 0;
    const auto skip = [&] {
        while (i < h.size() && isSpace(h[i])) ++i;
    };
    // The text up to `close` after the opening character at i, which it steps past.
    const auto enclosed = [&](char close) -> std::optional<std::string> {
        const std::size_t end = h.find(close, i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        std::string text(h.substr(i + 1, end - i - 1));
        i = end + 1;
        return text;
    };
    for (skip(); i < h.size(); skip()) {
        if (h[i] == '<') {
            if (!lists.empty() && !lists.back().tagged) return std::nullopt;  // tagged after untagged
            if (!tagFollowed) return std::nullopt;
            tag = enclosed('>');
            if (!tag) return std::nullopt;
            if (places.insert(*tag).second && places.size() > kMostIfPlaces) return std::nullopt;
            tagFollowed = false;
            continue;
        }
        if (h[i] != '(') return std::nullopt;
        if (!tag && !lists.empty() && lists.back().tagged) return std::nullopt;
        IfList list;
        list.tagged = tag.has_value();
        if (tag) list.resource = *tag;
        ++i;
        for (skip(); i < h.size() && h[i] != ')'; skip()) {
            IfCondition condition;
            if (h.size() - i >= 3 && strncasecmp(h.data() + i, "not", 3) == 0) {
                condition.negated = true;
                i += 3;
                skip();
            }
            if (i >= h.size()) return std::nullopt;
            if (h[i] != '<' && h[i] != '[') return std::nullopt;
            condition.etag = h[i] == '[';
            const auto text = enclosed(condition.etag ? ']' : '>');
            if (!text) return std::nullopt;
            condition.text = std::string(trimmed(*text));
            list.conditions.push_back(std::move(condition));
        }
        if (i >= h.size() || list.conditions.empty()) return std::nullopt;
        ++i;  // ")"
        lists.push_back(std::move(list));
        tagFollowed = true;
    }
    if (lists.empty() || !tagFollowed) return std::nullopt;
    return lists;
}

bool conditionHolds(const IfCondition& c, const DavResource& place) {
    // No place holds a lock: a token matches nothing.
    const bool matches = c.etag && place.exists && !place.etag.empty() && c.text == place.etag;
    return matches != c.negated;
}

// Whether one of the lists holds (the If header's verdict). Each tagged place is looked up
// once, however many lists name it: a look is a walk down its folders.
bool someListHolds(const std::vector<IfList>& lists, const DavResource& target,
                   const std::function<std::optional<DavResource>(const std::string&)>& tagged) {
    std::map<std::string_view, std::optional<DavResource>> places;
    for (const auto& list : lists) {
        std::optional<DavResource> place = target;
        if (list.tagged) {
            auto it = places.find(list.resource);
            if (it == places.end()) it = places.emplace(list.resource, tagged(list.resource)).first;
            place = it->second;
        }
        if (!place) continue;
        bool all = true;
        for (const auto& c : list.conditions) all = all && conditionHolds(c, *place);
        if (all) return true;
    }
    return false;
}

}  // namespace

namespace {

// Reads an HTTP date's fields from the left; each step false when the text differs.
class DateReader {
public:
    explicit DateReader(std::string_view text) : text_(text) {}
    bool atEnd() const { return at_ == text_.size(); }
    bool literal(std::string_view s) {
        if (text_.substr(at_, s.size()) != s) return false;
        at_ += s.size();
        return true;
    }
    // Exactly `count` digits, or with `padded` a space before a single one (asctime's day).
    bool number(std::size_t count, int& out, bool padded = false) {
        if (padded && at_ < text_.size() && text_[at_] == ' ') ++at_, --count;
        out = 0;
        for (std::size_t i = 0; i < count; ++i, ++at_) {
            if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return false;
            out = out * 10 + (text_[at_] - '0');
        }
        return true;
    }
    // One of `names`; its index in `index`.
    template <std::size_t N>
    bool oneOf(const char* const (&names)[N], int& index) {
        for (std::size_t i = 0; i < N; ++i)
            if (literal(names[i])) return index = int(i), true;
        return false;
    }
    bool time(int& h, int& m, int& s) {
        return number(2, h) && literal(":") && number(2, m) && literal(":") && number(2, s);
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

const char* const kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kLongDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<std::time_t> dateOf(int year, int month, int day, int h, int m, int s) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month + 1)),
                              std::chrono::day(unsigned(day))};
    if (!date.ok() || h > 23 || m > 59 || s > 60) return std::nullopt;
    const auto at = sys_days(date) + hours(h) + minutes(m) + seconds(std::min(s, 59));
    return std::time_t(at.time_since_epoch().count());
}

// RFC 850's two-digit year: the most recent with those digits that is not more than 50
// years ahead.
int fullYear(int twoDigits) {
    using namespace std::chrono;
    const int now = int(year_month_day(floor<days>(system_clock::now())).year());
    int year = now / 100 * 100 + twoDigits;
    if (year > now + 50) year -= 100;
    return year;
}

}  // namespace

std::optional<std::time_t> parseHttpDate(const char* text) {
    if (!text) return std::nullopt;
    const std::string_view whole = trimmed(text);
    int weekday = 0, day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    if (DateReader r(whole); r.oneOf(kShortDays, weekday) && r.literal(", ") && r.number(2, day) && r.literal(" ") &&
                             r.oneOf(kMonths, month) && r.literal(" ") && r.number(4, year) && r.literal(" ") &&
                             r.time(h, m, s) && r.literal(" GMT") && r.atEnd())
        return dateOf(year, month, day, h, m, s);
    // "Sunday, 06-Nov-94 08:49:37 GMT"
    if (DateReader r(whole); r.oneOf(kLongDays, weekday) && r.literal(", ") && r.number(2, day) && r.literal("-") &&
                             r.oneOf(kMonths, month) && r.literal("-") && r.number(2, year) && r.literal(" ") &&
                             r.time(h, m, s) && r.literal(" GMT") && r.atEnd())
        return dateOf(fullYear(year), month, day, h, m, s);
    // "Sun Nov  6 08:49:37 1994"
    if (DateReader r(whole); r.oneOf(kShortDays, weekday) && r.literal(" ") && r.oneOf(kMonths, month) &&
                             r.literal(" ") && r.number(2, day, true) && r.literal(" ") && r.time(h, m, s) &&
                             r.literal(" ") && r.number(4, year) && r.atEnd())
        return dateOf(year, month, day, h, m, s);
    return std::nullopt;
}

bool davRangeHolds(const char* ifRange, const DavResource& target) {
    if (!ifRange) return true;
    // A date names a second, and two versions of one size within it would be spliced: only
    // a strong tag tells that the client's part is of this version.
    const std::string_view validator = trimmed(ifRange);
    return !validator.empty() && validator.front() == '"' && target.exists && !target.etag.empty() &&
           validator == target.etag;
}

DavVerdict davConditions(const DavConditionHeaders& headers, const DavResource& target, bool reads,
                         const std::function<std::optional<DavResource>(const std::string& tag)>& tagged) {
    std::optional<std::vector<IfList>> lists;
    if (headers.ifLists && !(lists = parseIfLists(headers.ifLists))) return DavVerdict::Malformed;
    if (headers.ifMatch) {
        if (!tagListMatches(headers.ifMatch, target, false)) return DavVerdict::Failed;
    } else if (const auto since = parseHttpDate(headers.ifUnmodifiedSince);
               since && target.exists && target.modified > *since) {
        return DavVerdict::Failed;
    }
    if (lists && !someListHolds(*lists, target, tagged)) return DavVerdict::Failed;
    if (headers.ifNoneMatch) {
        if (tagListMatches(headers.ifNoneMatch, target, true))
            return reads ? DavVerdict::NotModified : DavVerdict::Failed;
    } else if (const auto since = parseHttpDate(headers.ifModifiedSince);
               reads && since && target.exists && target.modified <= *since) {
        return DavVerdict::NotModified;
    }
    return DavVerdict::Go;
}

}  // namespace extension::native
