/*
 * Maps case, compares and classifies Unicode text with glib. The case and comparison functions
 * first pass their input through valid(), because the glib calls need well-formed UTF-8, and case
 * mapping takes glib's buffers back through fromGlib(). Turkic letters are replaced before glib
 * maps the rest. Comparison uses the process's collation or, without one, keys built here.
 */
#include "aeris/text/LocaleText.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "aeris/text/GObjectPtr.h"
#include "aeris/text/Utf16.h"

namespace aeris {

namespace {

std::string valid(std::string_view text) { return toUtf8(toUtf16(text)); }

// The tag is cut at its first separator, so "tr-TR" and "tr_TR.UTF-8" both give "tr". An empty
// locale asks the process's LC_CTYPE instead.
bool isTurkic(std::string_view locale) {
    std::string lang;
    for (char c : locale) {
        if (c == '-' || c == '_' || c == '.' || c == '@') break;
        lang += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (locale.empty()) {
        const char* env = setlocale(LC_CTYPE, nullptr);
        return env && (std::string_view(env).starts_with("tr") || std::string_view(env).starts_with("az"));
    }
    return lang == "tr" || lang == "az";
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is not scanned again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string fromGlib(gchar* p) {
    // Takes ownership of the glib buffer; the result string is copied before the owner goes out of
    // scope.
    GFreePtr<gchar> owner(p);
    return p ? p : "";
}

std::string folded(const std::string& s) { return fromGlib(g_utf8_casefold(s.data(), static_cast<gssize>(s.size()))); }

// Case-folded, decomposed, with the combining marks dropped.
std::u16string primaryKey(const std::string& s) {
    std::string nfd = fromGlib(g_utf8_normalize(folded(s).c_str(), -1, G_NORMALIZE_NFD));
    std::u16string key;
    for (const gchar* p = nfd.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        GUnicodeType t = g_unichar_type(c);
        if (t == G_UNICODE_NON_SPACING_MARK || t == G_UNICODE_SPACING_MARK || t == G_UNICODE_ENCLOSING_MARK) continue;
        key += toUtf16(std::string(p, static_cast<const gchar*>(g_utf8_next_char(p))));
    }
    return key;
}

}  // namespace

std::string toLocaleUpperCase(std::string_view text, std::string_view locale) {
    std::string s = valid(text);
    // glib follows the process locale for the Turkic i; an explicit tag decides here.
    if (isTurkic(locale)) s = replaceAll(s, "i", "\xC4\xB0");  // i -> İ
    return fromGlib(g_utf8_strup(s.data(), static_cast<gssize>(s.size())));
}

std::string toLocaleLowerCase(std::string_view text, std::string_view locale) {
    std::string s = valid(text);
    if (isTurkic(locale)) {
        s = replaceAll(s, "\xC4\xB0", "i");  // İ -> i
        s = replaceAll(s, "I", "\xC4\xB1");  // I -> ı
    } else {
        s = replaceAll(s, "\xC4\xB0", "i\xCC\x87");  // İ -> i + combining dot
    }
    return fromGlib(g_utf8_strdown(s.data(), static_cast<gssize>(s.size())));
}

int localeCompare(std::string_view a, std::string_view b) {
    std::string x = valid(a), y = valid(b);
    int r = 0;
    const char* coll = setlocale(LC_COLLATE, nullptr);
    if (coll && std::string_view(coll) != "C" && std::string_view(coll) != "POSIX") {
        r = g_utf8_collate(x.c_str(), y.c_str());
    } else {
        // Without a collating locale: letters first without accents or case, then with
        // accents, then with case, so that "apple" < "Banana" < "cherry" and "e" < "é".
        r = primaryKey(x).compare(primaryKey(y));
        // Reached when only accents or case differ: "e" and "é" share a primary key, and the
        // folded bytes put "e" first.
        if (r == 0) r = folded(x).compare(folded(y));
    }
    // Texts that tie but are not identical take the reverse byte order, so "a" (0x61) sorts before
    // "A" (0x41).
    if (r == 0 && x != y) r = x.compare(y) > 0 ? -1 : 1;
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool isWordCharacter(char32_t c) {
    if (c == U'_') return true;
    const auto u = static_cast<gunichar>(c);
    if (g_unichar_isalnum(u)) return true;
    const GUnicodeType t = g_unichar_type(u);
    // Marks count, so a letter written as base plus combining accent does not split a word.
    return t == G_UNICODE_NON_SPACING_MARK || t == G_UNICODE_SPACING_MARK || t == G_UNICODE_ENCLOSING_MARK;
}

}  // namespace aeris
