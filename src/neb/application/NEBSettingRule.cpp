/*
 * Checks the text of a setting against the rule its XML entry declares, and prepares such texts
 * for display. refusal chooses the check by the entry's kind and returns an empty string when the
 * value is accepted, otherwise a phrase that says what would be allowed. The helpers above it are
 * pure tests on text, from single characters up to whole addresses. shown gives a shortened,
 * quoted form of a value and hides the values of secret settings.
 */
#include "neb/application/NEBSettingRule.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "neb/core/NEBConfiguration.h"

namespace neb {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasControlCharacter(std::string_view text) {
    // The bytes are taken as unsigned, since as negative chars the bytes of UTF-8 letters beyond
    // ASCII would count as below 0x20 and be refused.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A decimal number as a person writes one: no hexadecimal, no "Infinity", no blanks.
bool isDecimal(std::string_view text) {
    if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string_view::npos) return false;
    // The permitted characters alone are not enough: "e" and "+." contain no digit, and "1e999"
    // overflows to infinity.
    return std::any_of(text.begin(), text.end(), isDigit) && std::isfinite(aeris::toNumber(text));
}

bool isPort(std::string_view text) {
    // At most five digits keep stoi within range, so it cannot throw. "0" and "65536" fail the
    // range test below, while "00080" passes as 80.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit)) return false;
    const int port = std::stoi(std::string(text));
    return port >= 1 && port <= 65535;
}

// name[:port]: DNS labels, or an IPv6 address in brackets.
bool isHostAndPort(std::string_view text) {
    std::string_view name = text;
    if (name.starts_with('[')) {
        const auto close = name.find(']');
        // At least two characters must stand between the brackets: "[::]" has its closing one at 3
        // and passes, "[:]" at 2 does not.
        if (close == std::string_view::npos || close < 3) return false;
        const std::string_view address = name.substr(1, close - 1);
        if (address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
        const std::string_view rest = name.substr(close + 1);
        return rest.empty() || (rest.front() == ':' && isPort(rest.substr(1)));
    }
    // The last colon separates the port. An IPv6 address without brackets is refused by what
    // follows: "fe80::1" splits into port 1 and the name "fe80:", whose colon no label may
    // contain.
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
        if (!isPort(name.substr(colon + 1))) return false;
        name = name.substr(0, colon);
    }
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    // The comparison includes the size on purpose. In "a." the second label starts at 2, the size
    // of the text, and is refused as empty; in "a.b" the start moves to 4 after the last label and
    // the loop ends.
    while (start <= name.size()) {
        const auto end = std::min(name.find('.', start), name.size());
        const std::string_view label = name.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        if (!std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
            return false;
        start = end + 1;
    }
    return true;
}

bool isAddress(std::string_view text, bool httpsOnly) {
    std::string_view rest;
    if (text.starts_with("https://")) {
        rest = text.substr(8);
    } else if (!httpsOnly && text.starts_with("http://")) {
        rest = text.substr(7);
    } else {
        return false;
    }
    if (hasControlCharacter(rest) || rest.find(' ') != std::string_view::npos) return false;
    const auto hostEnd = std::min(rest.find_first_of("/?#"), rest.size());
    return isHostAndPort(rest.substr(0, hostEnd));
}

bool isListedLanguage(const aeris::XML& config, std::string_view value) {
    for (const aeris::XML& entry : config.elements("entry")) {
        if (entry.attribute("name") != "supportedLanguages") continue;
        for (const aeris::XML& language : entry.elements()) {
            if (language.attribute("id") == value) return true;
        }
    }
    return false;
}

std::string listedLanguages(const aeris::XML& config) {
    std::string list;
    for (const aeris::XML& entry : config.elements("entry")) {
        if (entry.attribute("name") != "supportedLanguages") continue;
        // Each language brings its own leading comma, because refusal puts "auto" in front of the
        // list.
        for (const aeris::XML& language : entry.elements()) list += ", \"" + language.attribute("id") + "\"";
    }
    return list;
}

}  // namespace

// Sizes are counted in bytes. Dots, slashes and blanks are refused, so a plain name cannot form a
// path of several parts.
bool NEBSettingRule::isPlainName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

std::string NEBSettingRule::refusal(const aeris::XML& config, const aeris::XML& entry, std::string_view value) {
    const std::string kind = entry.attribute("kind");
    if (kind == "number") {
        const double min = aeris::toNumber(entry.attribute("min")), max = aeris::toNumber(entry.attribute("max"));
        // NAN fails both comparisons below, so a text that is no decimal number is refused with
        // the same phrase as one out of range. Both bounds are themselves allowed.
        const double number = isDecimal(value) ? aeris::toNumber(value) : NAN;
        if (number >= min && number <= max) return {};
        return "a number from " + aeris::numberToString(min) + " to " + aeris::numberToString(max);
    }
    if (kind == "boolean") return value == "true" || value == "false" ? std::string() : "\"true\" or \"false\"";
    if (kind == "language") {
        if (value == "auto" || isListedLanguage(config, value)) return {};
        return "\"auto\"" + listedLanguages(config);
    }
    if (kind == "name") {
        const bool orEmpty = entry.attribute("empty") == "true";
        if (isPlainName(value) || (orEmpty && value.empty())) return {};
        return std::string("a plain name of letters, digits, \"_\" and \"-\"") + (orEmpty ? ", or nothing" : "");
    }
    if (kind == "host") {
        // The check runs on a copy in which the placeholder word has been replaced by a valid
        // label. With the placeholder "{lang}", the value "{lang}.example.com" is tested as
        // "x.example.com".
        std::string host(value);
        if (const std::string word = entry.attribute("placeholder"); !word.empty()) {
            for (auto at = host.find(word); at != std::string::npos; at = host.find(word))
                host.replace(at, word.size(), "x");
        }
        return host.empty() || isHostAndPort(host) ? std::string() : "a host name with an optional :port, or nothing";
    }
    if (kind == "url" || kind == "https") {
        const bool httpsOnly = kind == "https";
        if (value.empty() || isAddress(value, httpsOnly)) return {};
        return httpsOnly ? "an https:// address, or nothing" : "an http:// or https:// address, or nothing";
    }
    // Any kind not matched above ends here and is treated as plain text. Line breaks and tabs are
    // control characters and therefore refused.
    if (value.size() <= MAX_TEXT_BYTES && !hasControlCharacter(value)) return {};
    return "a text of up to " + std::to_string(MAX_TEXT_BYTES) + " bytes on one line";
}

std::string NEBSettingRule::shown(const aeris::XML& entry, std::string_view value) {
    // Decided by the entry's name before the value is touched, so no part of a secret gets into
    // the result.
    if (NEBConfiguration::isSecretName(entry.attribute("name"))) return "(hidden)";
    constexpr std::size_t kShownBytes = 40;
    std::string text(value.substr(0, kShownBytes));
    // Not to end inside a UTF-8 sequence.
    while (value.size() > kShownBytes && !text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    // The loop stops at the lead byte of the cut character, which goes here. A character that ends
    // exactly at byte 40 is dropped as well: 38 ASCII letters, a two-byte letter and more text
    // show just the 38.
    if (!text.empty() && value.size() > kShownBytes && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    // Control characters become question marks, so the shown value stays on one line.
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, '?');
    return "\"" + text + (value.size() > kShownBytes ? "...\"" : "\"");
}

}  // namespace neb
