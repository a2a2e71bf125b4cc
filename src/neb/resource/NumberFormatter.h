#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace neb {

// Numbers in a region's form (decimal and grouping separators, fraction digits), from
// the CLDR data of ICU: the stand-in for the runtime's locale-aware number formatter.
//
// `localeID` is a locale name such as "de_DE", "fr-FR" or "en_US.UTF-8";
// DEFAULT_LOCALE is the user's own region as the environment reports it (LC_ALL,
// LC_NUMERIC, LANG; "en_US" when none names one). Main thread only.
class NumberFormatter {
public:
    static constexpr const char* DEFAULT_LOCALE = "i-default";

    explicit NumberFormatter(const std::string& localeID);
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    // The locale the formatter resolved, as a language tag ("de-DE").
    const std::string& actualLocaleIDName() const { return iActualLocale; }
    // The region the environment names, as a locale name ("de_DE").
    static std::string defaultLocaleName();

    bool useGrouping() const { return iUseGrouping; }
    void setUseGrouping(bool grouping);
    std::int32_t fractionalDigits() const { return iFractionalDigits; }
    void setFractionalDigits(std::int32_t digits);
    const std::string& decimalSeparator() const { return iDecimalSeparator; }
    const std::string& groupingSeparator() const { return iGroupingSeparator; }

    // The value rounded half-even to fractionalDigits, with the region's separators;
    // "NaN" and the region's infinity signs for those values.
    std::string formatNumber(double value) const;
    // The number the text spells in the region's form; NaN when it is none.
    double parseNumber(const std::string& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> iImpl;
    std::string iActualLocale;
    std::string iDecimalSeparator;
    std::string iGroupingSeparator;
    bool iUseGrouping = true;
    std::int32_t iFractionalDigits = 0;
};

}  // namespace neb
