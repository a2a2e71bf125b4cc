/*
 * Supplies translated text, number formatting and the choice of language. construct makes the
 * object the shared instance, and setup then fills iStringList from the string tables and creates
 * the number formatter; text and number calls raise the null-reference error without an instance,
 * and number calls also before the formatter exists. Table text is stored with its "#{name}" codes
 * intact, and replaceCodes turns them into characters at each lookup. The language functions read
 * only the configuration and the system, so they work without an instance.
 */
#include "neb/resource/NEBLocale.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/io/Capabilities.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBStringTableResource.h"
#include "neb/resource/NumberFormatter.h"

namespace neb {

namespace {

std::shared_ptr<NEBLocale> cLocale;

// HTML 4.01's Latin-1 names, U+00A0 to U+00FF in order.
constexpr const char* kLatin1Names[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// get_charTable derives each code from the name's position, so a name lost or added would shift
// all that follow; 96 names cover 160 to 255.
static_assert(std::size(kLatin1Names) == 96);

struct NamedCode {
    const char* name;
    std::uint32_t code;
};

// HTML 4.01's special names, then the framework's own.
constexpr NamedCode kOtherCodes[] = {
    {"quot", 34},     {"amp", 38},      {"lt", 60},       {"gt", 62},       {"OElig", 338},   {"oelig", 339},
    {"Scaron", 352},  {"scaron", 353},  {"Yuml", 376},    {"circ", 710},    {"tilde", 732},   {"ensp", 8194},
    {"emsp", 8195},   {"thinsp", 8201}, {"zwnj", 8204},   {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},
    {"ndash", 8211},  {"mdash", 8212},  {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},  {"ldquo", 8220},
    {"rdquo", 8221},  {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240}, {"lsaquo", 8249},
    {"rsaquo", 8250}, {"euro", 8364},   {"tab", 9},       {"lf", 10},       {"cr", 13},       {"equal", 61},
};

// Writes one to four bytes by the size of the code. The euro sign, 8364 or 0x20AC, takes the
// three-byte branch and becomes E2 82 AC. The code is not checked, so it must be a valid code
// point, as those of the table are.
void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The leftmost "#{name}" at or after `from`: its start, length and name.
bool findCode(const std::string& text, std::size_t from, std::size_t& start, std::size_t& length, std::string& name) {
    const std::size_t n = text.size();
    // The shortest code has four characters, such as "#{a}", so this bound also makes text[i + 3]
    // readable.
    for (std::size_t i = from; i + 3 < n; ++i) {
        if (text[i] != '#' || text[i + 1] != '{') continue;
        const char c = text[i + 2];
        // Braces are not word characters, so the codes for a literal brace, "#{{}" and "#{}}",
        // need a case of their own.
        if ((c == '}' || c == '{') && text[i + 3] == '}') {
            start = i;
            length = 4;
            name.assign(1, c);
            return true;
        }
        std::size_t j = i + 2;
        while (j < n && isWordChar(text[j])) ++j;
        // At least one name character is required, so "#{}" is plain text. After a false start
        // such as "#{a b}" the search goes on with the next character.
        if (j > i + 2 && j < n && text[j] == '}') {
            start = i;
            length = j + 1 - i;
            name = text.substr(i + 2, j - i - 2);
            return true;
        }
    }
    return false;
}

// Whether the quote at q is written as backslash-quote: the character before it is a
// backslash, and the one two before is not a backslash or the one three before is.
bool isEscapedQuote(const std::string& text, std::size_t q) {
    // Positions before the start of the text read as '\0', so a quote at index 0 counts as not
    // escaped. One backslash before a quote escapes it, two do not, three do.
    auto at = [&](std::size_t back) -> char { return q >= back ? text[q - back] : '\0'; };
    return at(1) == '\\' && (at(2) != '\\' || at(3) == '\\');
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, or the loop would not end.
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

std::shared_ptr<NEBConfiguration> requireConfig(const char* name) {
    auto entry = NEBConfiguration::getConfig(name);
    if (!entry) throwNullReference(std::string("NEBConfiguration '") + name + "'");
    return entry;
}

NEBLocale& requireInstance() {
    if (!cLocale) throwNullReference("NEBLocale.instance");
    return *cLocale;
}

}  // namespace

NEBLocale::NEBLocale() = default;

NEBLocale::~NEBLocale() = default;

void NEBLocale::construct(const aeris::XML& xml) {
    // Set before the base class constructs, so that code run from there already finds the
    // instance. A locale constructed later replaces this one.
    cLocale = sharedAs<NEBLocale>();
    NEBMessageHandler::construct(xml);
}

std::shared_ptr<NEBLocale> NEBLocale::get_instance() { return cLocale; }

const aeris::ClassState::Entry kNEBLocaleState(&NEBLocale::resetForTesting);

void NEBLocale::resetForTesting() { cLocale.reset(); }

const std::unordered_map<std::string, std::uint32_t>& NEBLocale::get_charTable() {
    static const auto table = [] {
        std::unordered_map<std::string, std::uint32_t> t;
        // The position gives the code: "copy" is at index 9, hence 169.
        for (std::size_t i = 0; i < std::size(kLatin1Names); ++i) t.emplace(kLatin1Names[i], 160 + i);
        for (const auto& entry : kOtherCodes) t.emplace(entry.name, entry.code);
        return t;
    }();
    return table;
}

void NEBLocale::setup() {
    setupStringTableData();
    setupFormatter();
}

void NEBLocale::setupStringTableData() {
    // Each table on its own, so that a fault in one cannot swallow the ones after it.
    for (const auto& resource : NEBResource::get_resourceStack()) {
        for (const auto& item : resource->get_resourceList()) {
            if (auto table = std::dynamic_pointer_cast<NEBStringTableResource>(item)) {
                // Tables share one map, so an id that occurs again in a later table takes the
                // later value.
                addStringTable(table->get_stringTableData());
            }
        }
    }
}

// Reads entries of the form "id=value", quotes included, and ignores text between them. For
// "ok=Yes" the quotes are at 0 and 7 and the equals sign at 3, so "Yes" is stored under ok. An
// entry must close on the line where it opens; otherwise it is dropped and reading goes on at the
// line's end.
void NEBLocale::addStringTable(const std::string& text) {
    const std::size_t n = text.size();
    std::size_t p = 0;
    while (p < n) {
        const std::size_t q1 = text.find('"', p);
        if (q1 == std::string::npos) break;
        std::size_t lineEnd = text.find_first_of("\r\n", q1);
        if (lineEnd == std::string::npos) lineEnd = n;
        // The first equals sign divides the entry, so a value may contain more of them: "a=b=c"
        // stores "b=c" under a.
        const std::size_t e = text.find('=', q1 + 1);
        if (e == std::string::npos || e > lineEnd) {
            p = lineEnd;
            continue;
        }
        // An id never holds a quote: the quote ends an entry that has no "=".
        if (const std::size_t inner = text.find('"', q1 + 1); inner < e) {
            p = inner + 1;
            continue;
        }
        bool skipped = false;
        std::size_t q2 = text.find('"', e + 1);
        // Steps over escaped quotes, which belong to the value, to find the one that closes the
        // entry.
        while (q2 != std::string::npos && q2 < lineEnd && isEscapedQuote(text, q2)) {
            skipped = true;
            q2 = text.find('"', q2 + 1);
        }
        if (q2 == std::string::npos || q2 > lineEnd) {
            p = lineEnd;
            continue;
        }
        std::string value = text.substr(e + 1, q2 - e - 1);
        // The escaped quote is kept as a code, which replaceCodes turns into a bare quote at
        // lookup: Say \"hi\" is stored as Say #{quot}hi#{quot}.
        if (skipped) value = replaceAll(std::move(value), "\\\"", "#{quot}");
        iStringList[text.substr(q1 + 1, e - q1 - 1)] = std::move(value);
        p = q2 + 1;
    }
}

void NEBLocale::setupFormatter() {
    iNumberFormatter = std::make_shared<NumberFormatter>(getRegionSetting());
    iNumberFormatter->setUseGrouping(false);
}

// Replaces codes until none with a known name is left. "##{{}amp}" first becomes "#{amp}" and then
// "&". The loop ends because each replacement is shorter than its code: a code has at least four
// bytes, while a character from the table takes at most three.
std::string NEBLocale::replaceCodes(const std::string& input) const {
    const auto& table = get_charTable();
    std::string text = input;
    std::size_t from = 0;
    std::size_t start = 0;
    std::size_t length = 0;
    std::string name;
    // Every pass looks again from the start, so that a character a replacement makes can
    // complete a code before it. A name the table lacks stays as it is written.
    while (findCode(text, from, start, length, name)) {
        std::string replacement;
        if (name == "{" || name == "}") {
            replacement = name;
        } else if (auto it = table.find(name); it != table.end()) {
            appendUTF8(replacement, it->second);
        } else {
            // Moves past the unknown code, which would otherwise be found again forever.
            from = start + 1;
            continue;
        }
        text.replace(start, length, replacement);
        from = 0;
    }
    return text;
}

// A key is either plain text or "id=fallback". "ok=Yes" gives the table's text for ok, or "Yes"
// when the table has none. Without an equals sign the table is not consulted and the key itself is
// the text.
std::string NEBLocale::doGetStringForKey(const std::string& key) const {
    const std::size_t equal = key.find('=');
    std::string text;
    if (equal == std::string::npos) {
        text = key;
    } else {
        auto it = iStringList.find(key.substr(0, equal));
        text = it != iStringList.end() ? it->second : key.substr(equal + 1);
        // An empty result shows the whole key instead: "ok=" with no entry for ok yields "ok=".
        if (text.empty()) text = key;
    }
    return replaceCodes(text);
}

std::string NEBLocale::doGetDecimalSeparator() const {
    const auto& formatter = requireInstance().iNumberFormatter;
    // The formatter is null until setupFormatter has run.
    if (!formatter) throwNullReference("NEBLocale.numberFormatter");
    return formatter->decimalSeparator();
}

double NEBLocale::doParseFloat(const std::string& text) const {
    const auto& formatter = requireInstance().iNumberFormatter;
    if (!formatter) throwNullReference("NEBLocale.numberFormatter");
    return formatter->parseNumber(text);
}

std::string NEBLocale::doFormatFloat(double value, std::uint32_t decimals, bool grouping) const {
    const auto& formatter = requireInstance().iNumberFormatter;
    if (!formatter) throwNullReference("NEBLocale.numberFormatter");
    // The formatter is shared between calls, so both settings are made each time and nothing
    // carries over from the previous call.
    formatter->setUseGrouping(grouping);
    // Capped before the cast: 25 becomes 20, and a huge unsigned count cannot turn negative.
    formatter->setFractionalDigits(static_cast<std::int32_t>(std::min<std::uint32_t>(decimals, 20)));
    return formatter->formatNumber(value);
}

std::string NEBLocale::getStringForKey(const std::string& key) { return requireInstance().doGetStringForKey(key); }

std::string NEBLocale::getDecimalSeparator() { return requireInstance().doGetDecimalSeparator(); }

double NEBLocale::parseFloat(const std::string& text) { return requireInstance().doParseFloat(text); }

std::string NEBLocale::formatFloat(double value, std::uint32_t decimals, bool grouping) {
    return requireInstance().doFormatFloat(value, decimals, grouping);
}

bool NEBLocale::isSupportedLanguage(const std::string& language) {
    auto entry = requireConfig("supportedLanguages");
    for (const aeris::XML& child : entry->get_xml().elements()) {
        // The ids must match exactly; a system language with a region suffix does not match an
        // entry without one.
        if (child.attribute("id") == language) return true;
    }
    return false;
}

std::string NEBLocale::getDefaultLanguage() {
    const std::string value = requireConfig("language")->get_value();
    // A configured language is returned as it stands, without a check against the supported ones;
    // "auto" selects the first in that list.
    if (value != "auto") return value;
    auto children = requireConfig("supportedLanguages")->get_xml().elements();
    // An empty list has no first element to index, so it raises an error here.
    if (children.length() == 0) {
        throw aeris::TypeError("Error #1010: The value is undefined and has no fields (supportedLanguages).",
                               aeris::errorIds::UNDEFINED_PROPERTY);
    }
    return children[0].attribute("id");
}

std::string NEBLocale::getSupportedSystemLanguage() {
    const std::string language = aeris::Capabilities::language();
    return isSupportedLanguage(language) ? language : getDefaultLanguage();
}

// Lists the languages in the order of the configuration, which also decides the default under
// "auto".
Value NEBLocale::getSupportedLanguages() {
    Value list = Value::array();
    for (const aeris::XML& child : requireConfig("supportedLanguages")->get_xml().elements()) {
        list.push(Value::map({{"id", child.attribute("id")}, {"name", child.attribute("name")}}));
    }
    return list;
}

std::string NEBLocale::getRegionSetting() {
    // A temporary formatter resolves the default locale to an actual name, from which
    // setupFormatter then builds the lasting one.
    return NumberFormatter(NumberFormatter::DEFAULT_LOCALE).actualLocaleIDName();
}

}  // namespace neb
