#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NumberFormatter;

// Localised text and numbers. A localisation key is "$$$/Path/Name=Default text": the
// id is everything before the first "=", the default text everything after it. String
// tables (NEBStringTableResource) hold entries "<id>=<text>" in double quotes, one a
// line; a quote inside a text is written backslash-quote. Texts write special characters
// as entity codes "#{name}" (HTML 4.01's Latin-1 and special names, plus "tab", "lf",
// "cr", "equal", and "#{{}"/"#{}}" for the braces), replaced on every lookup.
//
// The one locale is made by the framework's constructor; `setup` (after every resource
// has loaded) reads the tables and makes the region's number formatter.
//
// The framework names the static and the instance lookup alike; here the instance forms
// carry the prefix "do" (doGetStringForKey ...), the static ones forward to the instance.
class NEBLocale : public NEBMessageHandler {
public:
    using StringList = std::unordered_map<std::string, std::string>;

    NEBLocale();
    ~NEBLocale() override;

    // cInstance: the locale, null before one was made; never makes one.
    static std::shared_ptr<NEBLocale> get_instance();

    virtual const StringList& get_stringList() const { return iStringList; }
    virtual const std::shared_ptr<NumberFormatter>& get_numberFormatter() const { return iNumberFormatter; }

    virtual void setup();
    // Adds the entries of every string table of the loaded resources (later tables win).
    virtual void setupStringTableData();
    virtual void setupFormatter();
    // The text with every known entity code replaced; unknown names stay as written.
    virtual std::string replaceCodes(const std::string& text) const;
    virtual std::string doGetStringForKey(const std::string& key) const;
    virtual std::string doGetDecimalSeparator() const;
    virtual double doParseFloat(const std::string& text) const;
    virtual std::string doFormatFloat(double value, std::uint32_t decimals, bool grouping) const;

    // Adds the entries of one table text. A malformed entry (no "=", no closing quote, a
    // line break inside it) is dropped alone; scanning goes on at the next line.
    void addStringTable(const std::string& table);

    // The lookups of the one locale; the null-reference error before it exists.
    static std::string getStringForKey(const std::string& key);
    static std::string getDecimalSeparator();
    static double parseFloat(const std::string& text);
    static std::string formatFloat(double value, std::uint32_t decimals = 3, bool grouping = false);

    // The language choice, read from the configuration entries "language" and
    // "supportedLanguages" on every call.
    static std::string getDefaultLanguage();
    static bool isSupportedLanguage(const std::string& language);
    static std::string getSupportedSystemLanguage();
    // An array of maps {id, name}, one per child of "supportedLanguages".
    static Value getSupportedLanguages();
    // The user's region as the number formatter resolves it ("de-DE").
    static std::string getRegionSetting();

    // cCharTable: entity name to code point.
    static const std::unordered_map<std::string, std::uint32_t>& get_charTable();

    // Forgets the instance.
    static void resetForTesting();

protected:
    void construct(const aeris::XML& xml) override;

    StringList iStringList;
    std::shared_ptr<NumberFormatter> iNumberFormatter;
};

using NEBLocalePtr = std::shared_ptr<NEBLocale>;

}  // namespace neb
