/*
 * Turns values into text and back for XML attributes, JSON, dates and display, and copies or
 * merges dynamic arrays and maps. The attribute writers leave out a value equal to its default, so
 * whoever reads the XML has to assume the same default. Text that is cut or split by character is
 * first converted to UTF-16, so counts are in UTF-16 units, not bytes. Shortening text works by
 * trial: it writes a candidate into the field, measures the field again and repeats.
 */
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/core/Date.h"
#include "aeris/core/Errors.h"
#include "aeris/core/JSON.h"
#include "aeris/core/Utf16.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBTextFieldInterface.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKUtils.h"

namespace utils {

namespace {

// Added to each measured text width, so text must fit with 5 units to spare.
constexpr double kTruncateMargin = 5;
constexpr const char* kEllipsis = "...";

// Writes no leading zeros, so 0x0000FF becomes "ff". The loop body runs before the test, which is
// why 0 gives "0" and not an empty text.
std::string lowerHex(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

// Drops any fraction and pads to two places: 7 gives "07", 12 gives "12".
std::string twoDigits(double field) {
    const auto n = static_cast<int>(field);
    std::string text = n <= 9 ? "0" : "";
    text += std::to_string(n);
    return text;
}

double measuredWidth(const neb::NEBTextFieldInterface& field) { return field.get_textWidth() + kTruncateMargin; }

}  // namespace

// Rounds to three decimals: 1.23456 becomes 1234.56, then 1235, then "1.235". The default is
// compared before rounding, so 1.0001 with a default of 1 is still written, as "1".
void QKUtils::writeNumberAttr(std::string_view name, double value, double defaultValue, aeris::XML& element) {
    if (value == defaultValue) return;
    element.setAttribute(name, aeris::numberToString(std::floor(value * 1000 + 0.5) / 1000));
}

void QKUtils::writeIntAttr(std::string_view name, std::int32_t value, std::int32_t defaultValue, aeris::XML& element) {
    if (value != defaultValue) element.setAttribute(name, std::to_string(value));
}

void QKUtils::writeBooleanAttr(std::string_view name, bool value, bool defaultValue, aeris::XML& element) {
    if (value != defaultValue) element.setAttribute(name, value ? "true" : "false");
}

// An absent value differs from an empty one. If it is not the default it is written as the word
// null, which a reader cannot tell from a string with that text.
void QKUtils::writeStringAttr(std::string_view name, const std::optional<std::string>& value,
                              const std::optional<std::string>& defaultValue, aeris::XML& element) {
    if (value == defaultValue) return;
    element.setAttribute(name, value ? *value : "null");
}

void QKUtils::writeColorAttr(std::string_view name, std::uint32_t value, std::uint32_t defaultValue,
                             aeris::XML& element) {
    if (value != defaultValue) element.setAttribute(name, lowerHex(value));
}

// Uses the plain colour form, so a zero alpha byte vanishes: 0x80FF0000 gives "80ff0000", but
// 0x00FF0000 gives "ff0000".
void QKUtils::writeColorAlphaAttr(std::string_view name, std::uint32_t value, std::uint32_t defaultValue,
                                  aeris::XML& element) {
    writeColorAttr(name, value, defaultValue, element);
}

std::string QKUtils::encodeJSON(const aeris::Value& value) {
    try {
        return aeris::JSON::stringify(value);
    } catch (const aeris::Error&) {
        return "";
    }
}

// Malformed text yields null, the same result as the valid JSON text null, so callers cannot tell
// the two apart.
aeris::Value QKUtils::decodeJSON(std::string_view text) {
    try {
        return aeris::JSON::parse(text);
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

std::string QKUtils::implode(const aeris::Value& items, std::string_view separator, bool trimItems, bool keepEmpty) {
    std::string joined;
    if (!items.isArray()) return joined;
    const auto list = items.items();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // When trimming, a null or undefined item counts as empty text; otherwise its own string
        // form is used.
        const std::string item =
            trimItems ? (list[i].isNullOrUndefined() ? "" : trim(list[i].asString())) : list[i].asString();
        if (item.empty() && !keepEmpty) continue;
        joined += item;
        if (i + 1 < list.size()) joined += separator;
    }
    return joined;
}

// Replaces matches from left to right without searching the inserted text again: "aaa" with "aa"
// replaced by "b" gives "ba". An empty search text turns "abc" with "-" into "a-b-c".
std::string QKUtils::replaceString(std::string_view source, std::string_view find, std::string_view replacement) {
    if (find.empty()) {
        // Splitting at the empty text puts the replacement between every two UTF-16 units.
        const std::u16string units = aeris::toUtf16(source);
        const std::u16string glue = aeris::toUtf16(replacement);
        std::u16string joined;
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (i > 0) joined += glue;
            joined += units[i];
        }
        return aeris::toUtf8(joined);
    }
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = source.find(find); at != std::string_view::npos; at = source.find(find, from)) {
        result += source.substr(from, at - from);
        result += replacement;
        // Continues after the whole match, so matches never overlap and the search always
        // advances.
        from = at + find.size();
    }
    result += source.substr(from);
    return result;
}

std::string QKUtils::trim(std::string_view text) { return std::string(aeris::trimEcmaWhiteSpace(text)); }

// Returns whether the field's text was changed, which includes blanking it when not even the
// shortened form fits. With cutAtEnd the end is dropped, otherwise characters go from the middle.
bool QKUtils::truncateText(neb::NEBTextFieldInterface& field, double maxWidth, bool cutAtEnd) {
    if (!(measuredWidth(field) > maxWidth)) return false;
    if (maxWidth < 0) {
        field.set_text("");
        return true;
    }
    const std::u16string full = aeris::toUtf16(field.get_text());
    if (cutAtEnd) {
        // The average width gives a first guess: 20 units measuring 205 make 10.25 each, so a
        // limit of 100 starts at 9 units. The loop then drops one at a time until the text fits
        // with its ellipsis.
        const double perCharacter = measuredWidth(field) / static_cast<double>(full.size());
        for (std::int32_t n = aeris::toInt32(std::floor(maxWidth / perCharacter)); n >= 0; --n) {
            std::string shown = aeris::toUtf8(full.substr(0, std::min<std::size_t>(n, full.size())));
            shown += kEllipsis;
            field.set_text(shown);
            if (!(measuredWidth(field) > maxWidth)) break;
        }
    } else {
        std::u16string working = full;
        // Each pass measures the text set by the pass before. Below three units nothing more is
        // removed, and the check after the branches decides.
        while (measuredWidth(field) > maxWidth && working.size() >= 3) {
            const std::size_t half = working.size() / 2;
            // Drops the unit just before the middle: "abcdefgh" shows as "abc...efgh", then as
            // "ab...efgh". The working text never contains the ellipsis, so the dots are not cut
            // or counted.
            const std::u16string left = working.substr(0, half - 1);
            const std::u16string right = working.substr(half);
            working = left + right;
            std::string shown = aeris::toUtf8(left);
            shown += kEllipsis;
            shown += aeris::toUtf8(right);
            field.set_text(shown);
        }
    }
    if (measuredWidth(field) > maxWidth) field.set_text("");
    return true;
}

// Without a locale instance the text after the first "=" serves as the default: "ok=Fine" gives
// "Fine". A key without "=" is returned whole.
std::string QKUtils::localized(const std::string& keyWithDefault) {
    if (neb::NEBLocale::get_instance()) return neb::NEBLocale::getStringForKey(keyWithDefault);
    const auto eq = keyWithDefault.find('=');
    return eq == std::string::npos ? keyWithDefault : keyWithDefault.substr(eq + 1);
}

std::string QKUtils::formatExifDateToString(const aeris::Date& date) {
    std::string text = aeris::numberToString(date.getFullYear());
    text += ':';
    // Months count from 0, so January needs the added 1 to become "01".
    text += twoDigits(date.getMonth() + 1);
    text += ':';
    text += twoDigits(date.getDate());
    text += ' ';
    text += twoDigits(date.getHours());
    text += ':';
    text += twoDigits(date.getMinutes());
    text += ':';
    text += twoDigits(date.getSeconds());
    return text;
}

// Works per UTF-16 unit, so a character stored as a surrogate pair yields two substitutes. Control
// characters, tabs and line breaks included, are substituted too.
std::string QKUtils::toAsciiString(std::string_view text) {
    std::string ascii;
    for (const char16_t unit : aeris::toUtf16(text))
        ascii += unit >= 32 && unit <= 126 ? static_cast<char>(unit) : cSubstCharacter[0];
    return ascii;
}

// Zero is written without decimals whatever the digits ask for.
std::string QKUtils::valueToFixed(double value, std::int32_t digits) {
    if (value == 0) return "0";
    return aeris::toFixed(value, digits);
}

// An empty source returns before the type check, so a target that is not an array raises the error
// only when there is something to add. Callers should use the returned value.
aeris::Value QKUtils::mergeArrays(aeris::Value target, const aeris::Value& source) {
    if (source.empty()) return target;
    if (!target.isArray()) throw aeris::TypeError("Cannot add elements to a missing array.");
    for (const auto& item : source.items()) target.push(item);
    return target;
}

aeris::Value QKUtils::cloneArray(const aeris::Value& array) { return mergeArrays(aeris::Value::array(), array); }

// Copies the entries one by one into a new map; a value that is not a map gives an empty one.
aeris::Value QKUtils::cloneObject(const aeris::Value& object) {
    auto copy = aeris::Value::map();
    if (object.isMap())
        for (const auto& [key, value] : object.entries()) copy.set(key, value);
    return copy;
}

// Empties a map in place and leaves other kinds of value untouched.
void QKUtils::releaseObject(aeris::Value& object) {
    if (object.isMap()) object.clear();
}

}  // namespace utils
