#include "neb/filesystem/NEBFtpListing.h"

#include <cctype>

#include "aeris/core/Date.h"
#include "neb/filesystem/NEBFileSystem.h"

namespace neb {

namespace {

struct ListingField {
    std::string_view text;
    std::size_t end;  // offset just past the field in the line
};

bool isListingBlank(char c) { return c == ' ' || c == '\t'; }

// The first `count` blank-separated fields, and where the rest of the line begins.
std::vector<ListingField> leadingFields(std::string_view line, std::size_t count, std::size_t& restStart) {
    std::vector<ListingField> fields;
    std::size_t i = 0;
    while (fields.size() < count) {
        while (i < line.size() && isListingBlank(line[i])) ++i;
        if (i >= line.size()) break;
        auto start = i;
        while (i < line.size() && !isListingBlank(line[i])) ++i;
        fields.push_back({line.substr(start, i - start), i});
    }
    while (i < line.size() && isListingBlank(line[i])) ++i;
    restStart = i;
    return fields;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Decimal digits as a whole number; nullopt for anything else or more than 20 digits.
std::optional<double> listingNumber(std::string_view text) {
    if (!allDigits(text) || text.size() > 20) return std::nullopt;
    double value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

std::string trimEnd(std::string_view text) {
    while (!text.empty() && isListingBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::optional<Value> withSafeName(Value record, const std::string& name) {
    if (!isSafeEntryName(name)) return std::nullopt;
    record.set("name", name);
    return record;
}

void setListingDate(Value& record, double year, double month, double day, double hour, double min, double sec) {
    record.set("year", year);
    record.set("month", month);
    record.set("day", day);
    record.set("hour", hour);
    record.set("min", min);
    record.set("sec", sec);
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::vector<std::string_view> NEBFtpListing::listingLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        if (i > start) lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

int NEBFtpListing::monthFromName(std::string_view name) {
    // Lower case, with the capital umlaut of "MÄR" folded too.
    std::string lower;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\xC3' && i + 1 < name.size() && name[i + 1] == '\x84') {
            lower += "\xC3\xA4";
            ++i;
            continue;
        }
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
    static const std::pair<const char*, int> names[] = {
        {"jan", 0}, {"feb", 1}, {"mar", 2},  {"m\xC3\xA4r", 2}, {"mrz", 2},  {"apr", 3},
        {"may", 4}, {"mai", 4}, {"jun", 5},  {"jul", 6},        {"aug", 7},  {"sep", 8},
        {"oct", 9}, {"okt", 9}, {"nov", 10}, {"dec", 11},       {"dez", 11},
    };
    for (auto& [text, month] : names)
        if (lower == text) return month;
    return -1;
}

std::optional<Value> NEBFtpListing::parseMLSDResponseLine(std::string_view line, bool entryName) {
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The facts end at the first blank; everything after it is the name, blanks and
    // semicolons included.
    auto blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    auto facts = line.substr(0, blank);
    Value record = Value::map();
    std::size_t start = 0;
    bool anyFact = false;
    while (start < facts.size()) {
        auto end = facts.find(';', start);
        if (end == std::string_view::npos) end = facts.size();
        auto fact = facts.substr(start, end - start);
        start = end + 1;
        auto eq = fact.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        record.set(lowerAscii(fact.substr(0, eq)), std::string(fact.substr(eq + 1)));
        anyFact = true;
    }
    // Not a machine-readable line at all (a stray text line): no entry.
    if (!anyFact) return std::nullopt;
    auto type = lowerAscii(record["type"].asString());
    if (record.has("type")) record.set("dir", type == "dir" || type == "cdir" || type == "pdir");
    if (type == "cdir" || type == "pdir") return std::nullopt;
    if (auto size = listingNumber(record["size"].stringView()))
        record.set("size", *size);
    else
        record.remove("size");
    auto modify = record["modify"].asString();
    if (modify.size() >= 14 && allDigits(std::string_view(modify).substr(0, 14))) {
        auto part = [&](std::size_t at, std::size_t n) {
            return *listingNumber(std::string_view(modify).substr(at, n));
        };
        setListingDate(record, part(0, 4), part(4, 2) - 1, part(6, 2), part(8, 2), part(10, 2), part(12, 2));
        record.set("utc", true);
    }
    std::string name(line.substr(blank + 1));
    if (!entryName) {
        if (name.empty() || name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
        record.set("name", name);
        return record;
    }
    return withSafeName(record, name);
}

std::optional<Value> NEBFtpListing::parseListResponseLine(std::string_view line, double now) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto unixEntry = parseUnixList(line, now)) return unixEntry;
    return parseDosList(line);
}

std::optional<Value> NEBFtpListing::parseUnixList(std::string_view line, double now) {
    std::size_t rest = 0;
    auto fields = leadingFields(line, 8, rest);
    if (fields.size() < 8 || rest >= line.size() || fields[0].text.size() != 10) return std::nullopt;
    auto size = listingNumber(fields[4].text);
    auto day = listingNumber(fields[6].text);
    int month = monthFromName(fields[5].text);
    if (!size || !day || month < 0) return std::nullopt;
    Value record = Value::map();
    const char kind = fields[0].text[0];
    record.set("dir", kind == 'd');
    record.set("size", *size);
    auto when = fields[7].text;
    auto colon = when.find(':');
    if (colon != std::string_view::npos) {
        auto hour = listingNumber(when.substr(0, colon));
        auto min = listingNumber(when.substr(colon + 1));
        if (!hour || !min) return std::nullopt;
        // Year-less dates are within the last year: one that would lie ahead (beyond a
        // day of clock and zone difference) belongs to the year before.
        aeris::Date today(now);
        double year = today.getUTCFullYear();
        if (aeris::Date::UTC(year, month, *day, *hour, *min) > now + 86400000.0) year -= 1;
        setListingDate(record, year, month, *day, *hour, *min, 0);
    } else {
        auto year = listingNumber(when);
        if (!year) return std::nullopt;
        setListingDate(record, *year, month, *day, 0, 0, 0);
    }
    std::string name = trimEnd(line.substr(rest));
    if (kind == 'l') {
        auto arrow = name.find(" -> ");
        if (arrow != std::string::npos) name.erase(arrow);
    }
    return withSafeName(record, name);
}

std::optional<Value> NEBFtpListing::parseDosList(std::string_view line) {
    std::size_t rest = 0;
    auto fields = leadingFields(line, 3, rest);
    if (fields.size() < 3 || rest >= line.size()) return std::nullopt;
    auto date = fields[0].text;
    auto time = fields[1].text;
    if (date.find_first_not_of("0123456789-./") != std::string_view::npos) return std::nullopt;
    if (time.find_first_not_of("0123456789:aApPmM") != std::string_view::npos) return std::nullopt;
    Value record = Value::map();

    // Date: month-day-year, month/day/year, day.month.year, or year-month-day.
    char separator = date.find('-') != std::string_view::npos   ? '-'
                     : date.find('/') != std::string_view::npos ? '/'
                                                                : '.';
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto end = date.find(separator, start);
        parts.push_back(date.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    auto a = listingNumber(parts[0]), b = listingNumber(parts[1]), c = listingNumber(parts[2]);
    if (!a || !b || !c) return std::nullopt;
    double year, month, day;
    if (parts[0].size() == 4)
        year = *a, month = *b, day = *c;
    else if (separator == '.')
        day = *a, month = *b, year = *c;
    else
        month = *a, day = *b, year = *c;
    if (parts[2].size() <= 2 && parts[0].size() != 4) year += year < 70 ? 2000 : 1900;
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;

    // Time: hh:mm with an optional AM/PM; 12 AM is midnight, 12 PM noon.
    auto colon = time.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto hour = listingNumber(time.substr(0, colon));
    auto minutes = time.substr(colon + 1);
    std::string suffix;
    while (!minutes.empty() && std::isalpha(static_cast<unsigned char>(minutes.back()))) {
        suffix.insert(suffix.begin(), static_cast<char>(std::tolower(static_cast<unsigned char>(minutes.back()))));
        minutes.remove_suffix(1);
    }
    auto min = listingNumber(minutes);
    if (!hour || !min || *hour > 23 || *min > 59) return std::nullopt;
    double h = *hour;
    if (suffix == "am" || suffix == "pm") {
        if (h < 1 || h > 12) return std::nullopt;
        if (h == 12) h = 0;
        if (suffix == "pm") h += 12;
    } else if (!suffix.empty()) {
        return std::nullopt;
    }
    setListingDate(record, year, month - 1, day, h, *min, 0);

    if (lowerAscii(fields[2].text) == "<dir>") {
        record.set("dir", true);
        record.set("size", 0);
    } else {
        auto size = listingNumber(fields[2].text);
        if (!size) return std::nullopt;
        record.set("dir", false);
        record.set("size", *size);
    }
    return withSafeName(record, trimEnd(line.substr(rest)));
}

}  // namespace neb
