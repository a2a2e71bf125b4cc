/*
 * Checks the rules for setting values: which ones each kind of entry takes, what a refusal says,
 * and how a value is shown in messages. A table pairs each kind with accepted and refused values
 * and with words the refusal must contain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "neb/application/NEBSettingRule.h"

namespace neb::test {
namespace {

// The language kind takes its choices from this list in the configuration, plus "auto", so the
// rule needs the whole document and not just the entry.
const aeris::XML kConfig = aeris::XML::parse(R"(<config>
    <entry name="supportedLanguages" isStatic="true"><language id="en_US"/><language id="de_DE"/></entry>
</config>)");

// Builds an entry from the attribute text and asks the rule about the value. An empty answer means
// the value is accepted.
std::string refusal(const std::string& attributes, const std::string& value) {
    return NEBSettingRule::refusal(kConfig, aeris::XML::parse("<entry name='e' " + attributes + "/>"), value);
}

TEST(SettingRule, EachKindTakesItsValuesAndSaysWhatItTakesOtherwise) {
    struct Case {
        const char* kind;
        std::vector<std::string> taken, refused;
        const char* takes;
    };
    const std::string longText(NEBSettingRule::MAX_TEXT_BYTES + 1, 'x');
    // Limits are inclusive: 0.5 and 4 pass, 4.0001 does not. Numbers may use an exponent, but hex,
    // spaces around them and the words for infinity or not-a-number are refused. Matching is
    // exact, so "True" and "en_US " fail. Empty is fine for host, url, https and text, but not for
    // number, boolean, language or name. A placeholder in a host passes only if the entry declares
    // that same one.
    const std::vector<Case> cases = {
        {"kind='number' min='0.5' max='4'",
         {"1", "0.5", "4", "2.25", "1e0"},
         {"abc", "", "-1", "0", "1e6", "0x2", "Infinity", "NaN", " 1", "4.0001"},
         "a number from 0.5 to 4"},
        {"kind='boolean'", {"true", "false"}, {"yes", "True", "1", ""}, "\"true\" or \"false\""},
        {"kind='language'", {"auto", "en_US", "de_DE"}, {"en", "fr", "de-DE", "", "en_US "}, "\"auto\", \"en_US\""},
        {"kind='name'", {"theme", "night-2", "a_b"}, {"", "a/b", "..", "a.b", std::string(65, 'n')}, "a plain name"},
        {"kind='host'",
         {"", "localhost", "api.example.org:8443", "127.0.0.1:9", "[::1]:80"},
         {"http://example.org", "a b", "host:0", "host:70000", "host:", "-a.org", "a..org", "a/b", "[::1]x"},
         "a host name"},
        {"kind='host' placeholder='{farm-id}'", {"farm{farm-id}.example.org"}, {"farm{other}.example.org"}, "a host"},
        {"kind='url'",
         {"", "http://127.0.0.1:9/flickr", "https://example.org/a?b=c#d"},
         {"example.org", "ftp://example.org", "https://", "https://a b/", "https://host:99999/"},
         "an http:// or https:// address"},
        {"kind='https'", {"", "https://example.org/api"}, {"http://example.org"}, "an https:// address"},
        {"kind='text'",
         {"", "client-01", std::string(NEBSettingRule::MAX_TEXT_BYTES, 'x')},
         {longText, "a\tb", "a\nb"},
         "a text of up to 1024 bytes"},
        // An entry without a kind is text.
        {"", {"anything at all"}, {longText}, "a text of up to"},
    };
    for (const Case& c : cases) {
        for (const auto& value : c.taken) EXPECT_EQ(refusal(c.kind, value), "") << c.kind << " " << value;
        // The refusal is searched for a phrase and not compared whole, so its other wording may
        // change.
        for (const auto& value : c.refused)
            EXPECT_NE(refusal(c.kind, value).find(c.takes), std::string::npos) << c.kind << " '" << value << "'";
    }
}

TEST(SettingRule, AValueIsShownShortOnOneLineAndASecretNot) {
    const auto entry = [](const char* name) { return aeris::XML::parse(std::string("<entry name='") + name + "'/>"); };
    EXPECT_EQ(NEBSettingRule::shown(entry("zoom"), "abc"), "\"abc\"");
    // A control character becomes a question mark, which keeps the message on one line.
    EXPECT_EQ(NEBSettingRule::shown(entry("zoom"), "a\tb"), "\"a?b\"");
    // Up to 40 bytes are shown; of these 50, the rest is replaced by three dots.
    EXPECT_EQ(NEBSettingRule::shown(entry("zoom"), std::string(50, 'x')), "\"" + std::string(40, 'x') + "...\"");
    // Not cut inside a character: "é" is two bytes, the 40th and 41st.
    EXPECT_EQ(NEBSettingRule::shown(entry("zoom"), std::string(39, 'x') + "\xC3\xA9" + "yy"),
              "\"" + std::string(39, 'x') + "...\"");
    // The entry's name decides this, not the value, and not even its length is shown.
    EXPECT_EQ(NEBSettingRule::shown(entry("Tosk_secret"), "s3cret"), "(hidden)");
    EXPECT_EQ(NEBSettingRule::shown(entry("Flickr_apiKey"), "k"), "(hidden)");
}

}  // namespace
}  // namespace neb::test
