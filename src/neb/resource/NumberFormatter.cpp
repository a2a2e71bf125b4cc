/*
 * Formats and parses numbers by a region's rules through one ICU decimal format, opened in the
 * constructor and held until destruction. The constructor settles the locale, then reads the
 * separators, grouping and fraction digits from ICU into members. The setters change the member
 * and the ICU format together, so the getters match what formatNumber prints. Text is UTF-8
 * outside and UTF-16 towards ICU, converted by the helpers at the top.
 */
#include "neb/resource/NumberFormatter.h"

#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "aeris/core/Errors.h"

namespace neb {

namespace {

std::u16string toUTF16(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    // The measuring call above ends in a buffer-overflow status when there is text to convert, and
    // ICU functions return at once when handed a failed status, so it is reset before the real
    // call.
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    return U_SUCCESS(status) ? out : std::u16string();
}

std::string toUTF8(const UChar* text, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    u_strToUTF8(nullptr, 0, &size, text, length, &status);
    std::string out(static_cast<std::size_t>(size), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), size, nullptr, text, length, &status);
    // The buffer is exactly full, so ICU can only warn that there is no terminator; U_SUCCESS
    // accepts warnings, and std::string keeps its own terminator.
    return U_SUCCESS(status) ? out : std::string();
}

std::string symbol(const UNumberFormat* format, UNumberFormatSymbol which) {
    UChar buffer[32];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = unum_getSymbol(format, which, buffer, 32, &status);
    // A symbol that does not fit the 32 units counts as a failure and gives an empty string.
    return U_SUCCESS(status) ? toUTF8(buffer, length) : std::string();
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no region.
std::string localeFromEnvironmentValue(const char* value) {
    if (!value) return {};
    std::string name = value;
    if (auto cut = name.find_first_of(".@"); cut != std::string::npos) name.resize(cut);
    if (name == "C" || name == "POSIX") return {};
    return name;
}

}  // namespace

struct NumberFormatter::Impl {
    UNumberFormat* format = nullptr;
    ~Impl() {
        if (format) unum_close(format);
    }
};

std::string NumberFormatter::defaultLocaleName() {
    // The first variable that is set and not empty decides, even when it names no region:
    // LC_ALL="C" with LANG="de_DE.UTF-8" gives "en_US", while an empty LC_ALL and an unset
    // LC_NUMERIC let LANG give "de_DE".
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string name = localeFromEnvironmentValue(value);
        return name.empty() ? "en_US" : name;
    }
    return "en_US";
}

NumberFormatter::NumberFormatter(const std::string& localeID) : iImpl(std::make_unique<Impl>()) {
    std::string locale =
        localeID == DEFAULT_LOCALE ? defaultLocaleName() : localeFromEnvironmentValue(localeID.c_str());
    // Reached with an empty name when the caller passes "", "C" or "POSIX".
    if (locale.empty()) locale = "en_US";
    UErrorCode status = U_ZERO_ERROR;
    iImpl->format = unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status);
    // If this throws, the already built iImpl is still destroyed and closes any format that was
    // opened.
    if (U_FAILURE(status) || !iImpl->format) {
        throw aeris::ArgumentError("no number format for the locale " + locale,
                                   aeris::errorIds::PARAMETER_NOT_ACCEPTED);
    }
    status = U_ZERO_ERROR;
    // The valid locale is the one ICU found data for, which can be less specific than the one
    // asked for; the requested name stands in when ICU reports none.
    const char* valid = unum_getLocaleByType(iImpl->format, ULOC_VALID_LOCALE, &status);
    if (U_FAILURE(status) || !valid || !*valid) valid = locale.c_str();
    char tag[ULOC_FULLNAME_CAPACITY];
    status = U_ZERO_ERROR;
    // Turns the underscore form into a tag, "de_DE" into "de-DE". The returned length bounds the
    // string, so no terminator is needed.
    int32_t tagLength = uloc_toLanguageTag(valid, tag, ULOC_FULLNAME_CAPACITY, false, &status);
    iActualLocale = U_SUCCESS(status) ? std::string(tag, static_cast<std::size_t>(tagLength)) : locale;
    iDecimalSeparator = symbol(iImpl->format, UNUM_DECIMAL_SEPARATOR_SYMBOL);
    iGroupingSeparator = symbol(iImpl->format, UNUM_GROUPING_SEPARATOR_SYMBOL);
    iUseGrouping = unum_getAttribute(iImpl->format, UNUM_GROUPING_USED) != 0;
    iFractionalDigits = unum_getAttribute(iImpl->format, UNUM_MAX_FRACTION_DIGITS);
    // Raises the minimum to the region's maximum, so the digit count is fixed from the start: with
    // a maximum of 3, en_US prints 1.5 as "1.500".
    setFractionalDigits(iFractionalDigits);
}

// Defined here because deleting the Impl needs its full type, which the header only declares.
NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::setUseGrouping(bool grouping) {
    iUseGrouping = grouping;
    unum_setAttribute(iImpl->format, UNUM_GROUPING_USED, grouping ? 1 : 0);
}

void NumberFormatter::setFractionalDigits(std::int32_t digits) {
    // Negative counts become 0. Setting minimum and maximum alike pads as well as rounds: with 2
    // digits, en_US prints 1234.5 as "1,234.50".
    iFractionalDigits = digits < 0 ? 0 : digits;
    unum_setAttribute(iImpl->format, UNUM_MIN_FRACTION_DIGITS, iFractionalDigits);
    unum_setAttribute(iImpl->format, UNUM_MAX_FRACTION_DIGITS, iFractionalDigits);
}

std::string NumberFormatter::formatNumber(double value) const {
    // Answered before ICU, so the text is the same in every region.
    if (std::isnan(value)) return "NaN";
    std::vector<UChar> buffer(64);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        unum_formatDouble(iImpl->format, value, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the length it needs, and one more unit leaves room for the
        // terminator. In en_US with grouping and no fraction digits, 1e300 takes 301 digits and
        // 100 commas, so the buffer grows from 64 to 402.
        buffer.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = unum_formatDouble(iImpl->format, value, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr,
                                   &status);
    }
    return U_SUCCESS(status) ? toUTF8(buffer.data(), length) : std::string();
}

double NumberFormatter::parseNumber(const std::string& text) const {
    std::u16string wide = toUTF16(text);
    std::size_t begin = 0;
    std::size_t end = wide.size();
    // Includes the no-break space, 0xA0. Only the ends are trimmed; blanks inside the number are
    // left for ICU to judge.
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0; };
    while (begin < end && blank(wide[begin])) ++begin;
    while (end > begin && blank(wide[end - 1])) --end;
    if (begin == end) return std::numeric_limits<double>::quiet_NaN();
    std::u16string core = wide.substr(begin, end - begin);
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    double value = unum_parseDouble(iImpl->format, reinterpret_cast<const UChar*>(core.data()),
                                    static_cast<int32_t>(core.size()), &position, &status);
    // ICU stops at the first character it cannot use and reports where, so the whole text must
    // have been consumed. "12abc" stops at 2 of 5 and gives NaN; in de_DE, " 1.234,5 " is trimmed
    // to 7 units, all read, and gives 1234.5.
    if (U_FAILURE(status) || position != static_cast<int32_t>(core.size())) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return value;
}

}  // namespace neb
