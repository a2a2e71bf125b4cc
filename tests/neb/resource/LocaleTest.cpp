/*
 * Checks how texts, languages and number forms are picked for the user. String tables go through
 * the resource loader and are scanned into a key map; a lookup takes the table's text or else the
 * default written in the key itself, and then turns codes such as #{lf} into characters. The
 * lookups are static but work on the current locale instance, so one has to exist first. The
 * language cases rebuild the configuration registry each time, and the number cases change LC_ALL
 * for the whole process and put it back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "ResourceTestSupport.h"
#include "aeris/core/Errors.h"
#include "neb/resource/NumberFormatter.h"

namespace neb::test {
namespace {

class LocaleTest : public ResourceRun {
protected:
    void SetUp() override {
        ResourceRun::SetUp();
        // Creating a locale also makes it the instance that the static lookups use.
        locale = NEBObject::create<NEBLocale>();
    }
    // Loads string tables (each a resource item) and builds the key map.
    void tables(std::initializer_list<std::string> texts) {
        std::string items;
        int n = 0;
        for (const auto& text : texts) {
            // tableCount runs on across calls while n starts again, so names never repeat within a
            // test: two texts in a first call give table0_0 and table1_1, and the next call starts
            // with table2_0.
            const std::string name = "table" + std::to_string(tableCount++) + "_" + std::to_string(n++);
            framework->addToPackage(name + ".txt", text);
            items += "<stringTableResource id=\"" + name + "\" url=\"" + name + ".txt\"/>";
        }
        // The items keep the order of the texts. That matters for duplicate keys, where the later
        // table wins.
        loadFile("resource/strings.xml", "<resources><resource>" + items + "</resource></resources>");
        // Loading alone does not fill the key map; this step scans the loaded tables into it.
        locale->setupStringTableData();
    }

    NEBLocalePtr locale;
    int tableCount = 0;
};

TEST_F(LocaleTest, KeysResolveToTableTextsOrTheirDefaults) {
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/NEBAlert/button/title/OK=OK"), "OK") << "empty map: the default";
    tables({"\"$$$/NEBAlert/button/title/OK=Okay\"\n\"$$$/Twice=first\"\n\"$$$/Empty=\"\n", "\"$$$/Twice=second\"\n"});
    struct Case {
        const char* key;
        const char* expected;
    };
    // The default is what follows the first equal sign, so "$$$/Missing/Eq=a=b" gives "a=b". Where
    // the text found is empty, in the table or as the default, the whole key string comes back:
    // "$$$/Empty=fallback" stays as it is and does not become "fallback". Codes are replaced in
    // defaults and in strings without a key too.
    const Case cases[] = {
        {"$$$/NEBAlert/button/title/OK=OK", "Okay"},
        {"$$$/Twice=default", "second"},
        {"$$$/Missing/Empty=", "$$$/Missing/Empty="},
        {"$$$/Empty=fallback", "$$$/Empty=fallback"},
        {"no equal sign #{lf}here", "no equal sign \nhere"},
        {"$$$/Missing/Eq=a=b", "a=b"},
        {"$$$/Missing/Codes=Line#{lf}Two#{tab}#{quot}x#{quot}", "Line\nTwo\t\"x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(NEBLocale::getStringForKey(c.key), c.expected);
    }
}

TEST_F(LocaleTest, TableScanner) {
    struct Case {
        const char* name;
        const char* table;
        std::vector<std::pair<const char*, std::optional<std::string>>> expected;
    };
    // An escaped quote is stored as #{quot}. Two backslashes before a quote do not escape it: the
    // quote closes the text and both backslashes stay. An expected nullopt means that the key must
    // be absent, and the entries after a broken one must still be found.
    const Case cases[] = {
        {"escaped quotes",
         R"("$$$/Q=Say \"hi\" now")"
         "\n",
         {{"$$$/Q", "Say #{quot}hi#{quot} now"}}},
        {"two backslashes end the text", R"("$$$/B=ends\\" "$$$/C=next")", {{"$$$/B", R"(ends\\)"}, {"$$$/C", "next"}}},
        {"CR LF lines", "\"$$$/R1=one\"\r\n\"$$$/R2=two\"\r\n", {{"$$$/R1", "one"}, {"$$$/R2", "two"}}},
        {"no closing quote drops that entry only",
         "\"$$$/G1=good\"\n\"$$$/Bad=no end\n\"$$$/G2=also good\"\n",
         {{"$$$/G1", "good"}, {"$$$/Bad", std::nullopt}, {"$$$/G2", "also good"}}},
        {"no equal sign drops that entry only",
         "\"$$$/NoEqual\"\n\"$$$/G3=fine\"\n",
         {{"$$$/NoEqual", std::nullopt}, {"$$$/G3", "fine"}}},
        {"quoted word before an entry on one line", "\"note\" \"$$$/G4=kept\"\n", {{"$$$/G4", "kept"}}},
        {"text between entries", "header text\n\n\"$$$/G5=v\"\ntrailer", {{"$$$/G5", "v"}}},
        {"value with further equal signs", "\"$$$/E=a=b=c\"", {{"$$$/E", "a=b=c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries of earlier cases stay in the map, so each case uses keys of its own.
        tables({c.table});
        for (const auto& [id, value] : c.expected) {
            auto it = locale->get_stringList().find(id);
            if (!value) {
                EXPECT_EQ(it, locale->get_stringList().end()) << id;
            } else {
                ASSERT_NE(it, locale->get_stringList().end()) << id;
                EXPECT_EQ(it->second, *value);
            }
        }
    }
    // The map holds the coded form and the lookup decodes it. The key comes from the first case
    // and still resolves after the seven tables loaded since.
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/Q=x"), "Say \"hi\" now");
}

TEST_F(LocaleTest, BrokenTableDoesNotSwallowTheTablesAfterIt) {
    // The open text ends its table without a quote or a line break. Were the two tables joined
    // before scanning, it would run on to the first quote of the second table and spoil that
    // entry.
    tables({"\"$$$/First=1\"\n\"$$$/Broken=never closed", "\"$$$/Second=2\"\n"});
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/First=x"), "1");
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/Broken=default"), "default");
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/Second=x"), "2");
}

TEST_F(LocaleTest, EntityCodes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Names must match exactly, so a leading blank leaves the code as it is, and an unknown name
    // does not stop the codes after it. Replaced text can form a new code: in "##{{}amp}" the
    // inner #{{} becomes "{", which leaves #{amp} and then "&". Results are UTF-8, so code 176 for
    // deg comes out as C2 B0.
    const Case cases[] = {
        {"a#{lf}b", "a\nb"},
        {"#{{}x#{}}", "{x}"},
        {"#{deg}", "\xC2\xB0"},
        {"#{nbsp}", "\xC2\xA0"},
        {"#{euro} #{mdash} #{OElig}", "\xE2\x82\xAC \xE2\x80\x94 \xC5\x92"},
        {"#{equal}#{tab}#{cr}", "=\t\r"},
        {"#{ lf}", "#{ lf}"},
        {"#{lf", "#{lf"},
        {"#{unknownName}", "#{unknownName}"},
        {"#{unknownName}#{lf}", "#{unknownName}\n"},
        {"##{{}amp}", "&"},
        {"#{alpha}", "#{alpha}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(locale->replaceCodes(c.text), c.expected);
    }
    const auto& table = NEBLocale::get_charTable();
    // Pins the size of the table, so an added or lost name shows up here.
    EXPECT_EQ(table.size(), 132u);
    // Spot values of HTML 4.01 at both ends of each set.
    for (auto [name, code] : {std::pair<const char*, std::uint32_t>{"nbsp", 160},
                              {"yuml", 255},
                              {"times", 215},
                              {"quot", 34},
                              {"euro", 8364},
                              {"rsaquo", 8250},
                              {"Yuml", 376}}) {
        EXPECT_EQ(table.at(name), code) << name;
    }
}

TEST_F(LocaleTest, LanguageSelection) {
    struct Case {
        const char* name;
        const char* language;
        const char* supported;
        const char* system;
        const char* defaultLanguage;
        const char* systemChoice;
    };
    // A fixed language is the default even if it is not in the supported list, while the system
    // choice still comes from that list. With "auto", an unsupported system language falls back to
    // the first child; if that child has no id the result is empty, and the search does not move
    // on to de_DE.
    const Case cases[] = {
        {"fixed unsupported", "fr_FR", "<l id='en_US'/><l id='de_DE'/>", "de_DE", "fr_FR", "de_DE"},
        {"auto, system supported", "auto", "<l id='en_US'/><l id='de_DE'/>", "de_DE", "en_US", "de_DE"},
        {"auto, system unsupported", "auto", "<l id='en_US'/><l id='de_DE'/>", "ja_JP", "en_US", "en_US"},
        {"case and separator matter", "auto", "<l id='en_US'/><x id='de_DE'/>", "en-us", "en_US", "en_US"},
        {"first child without id", "auto", "<l name='none'/><l id='de_DE'/>", "xx", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the entries of the case before would still be registered.
        NEBConfiguration::resetRegistryForTesting();
        configure(std::string("<entry name='language' value='") + c.language + "'/><entry name='supportedLanguages'>" +
                  c.supported + "</entry>");
        aeris::Capabilities::Overrides overrides;
        overrides.language = c.system;
        aeris::Capabilities::setOverrides(overrides);
        EXPECT_EQ(NEBLocale::getDefaultLanguage(), c.defaultLanguage);
        EXPECT_EQ(NEBLocale::getSupportedSystemLanguage(), c.systemChoice);
    }
    // This reads the configuration of the last case. Attributes of each child become properties of
    // its list entry.
    Value list = NEBLocale::getSupportedLanguages();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].get("id").asString(), "de_DE");
    EXPECT_EQ(list[0].get("name").asString(), "none");

    NEBConfiguration::resetRegistryForTesting();
    configure("<entry name='language' value='auto'/><entry name='supportedLanguages'/>");
    EXPECT_THROW(NEBLocale::getDefaultLanguage(), aeris::TypeError) << "auto without a supported language";
    NEBConfiguration::resetRegistryForTesting();
    // Here the entries are not just empty but absent, and both questions throw.
    EXPECT_THROW(NEBLocale::isSupportedLanguage("en_US"), aeris::TypeError);
    EXPECT_THROW(NEBLocale::getDefaultLanguage(), aeris::TypeError);
}

TEST_F(LocaleTest, LookupsNeedTheLocale) {
    // The fixture's pointer still holds the old object, so what the lookups miss is the static
    // instance and not a living locale.
    NEBLocale::resetForTesting();
    EXPECT_THROW(NEBLocale::getStringForKey("$$$/A=a"), aeris::TypeError);
    EXPECT_EQ(NEBLocale::get_instance(), nullptr) << "asking never makes one";
    auto second = NEBObject::create<NEBLocale>();
    EXPECT_EQ(NEBLocale::get_instance(), second);
}

// Numbers in the user's region, compared with CLDR's forms.
TEST_F(LocaleTest, RegionNumbers) {
    const char* saved = std::getenv("LC_ALL");
    // The text is copied because setenv may invalidate what getenv returned. Later, saved serves
    // only to tell an unset variable from an empty one.
    const std::string previous = saved ? saved : "";
    struct Case {
        const char* environment;
        const char* region;
        const char* separator;
        const char* plain;
        const char* grouped;
        const char* parseText;
        double parsed;
    };
    // Three decimals are the default, so 1234.5678 becomes 1234.568; with two decimals and
    // grouping it is 1,234.57. French groups with U+202F, and its literal is split so that the
    // digits after it are not read as part of the hex escape. The "C" environment counts as en-US.
    const Case cases[] = {
        {"en_US.UTF-8", "en-US", ".", "1234.568", "1,234.57", "2.25", 2.25},
        {"de_DE.UTF-8", "de-DE", ",", "1234,568", "1.234,57", "2,25", 2.25},
        {"fr_FR.UTF-8", "fr-FR", ",", "1234,568",
         "1\xE2\x80\xAF"
         "234,57",
         "2,25", 2.25},
        {"C", "en-US", ".", "1234.568", "1,234.57", "2.25", 2.25},
    };
    // Has to come before the first setupFormatter call, which ends this state.
    EXPECT_THROW(NEBLocale::formatFloat(1), aeris::TypeError) << "no formatter before setup";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        setenv("LC_ALL", c.environment, 1);
        // The region is taken from the environment here, so this must follow setenv in each round.
        locale->setupFormatter();
        EXPECT_EQ(NEBLocale::getRegionSetting(), c.region);
        EXPECT_EQ(NEBLocale::getDecimalSeparator(), c.separator);
        EXPECT_EQ(NEBLocale::formatFloat(1234.5678), c.plain);
        EXPECT_EQ(NEBLocale::formatFloat(1234.5678, 2, true), c.grouped);
        EXPECT_EQ(NEBLocale::parseFloat(c.parseText), c.parsed);
        EXPECT_TRUE(std::isnan(NEBLocale::parseFloat("abc")));
        EXPECT_TRUE(std::isnan(NEBLocale::parseFloat("")));
    }
    // The loop uses EXPECT and not ASSERT, so a failed check still reaches this restoring step.
    if (saved) {
        setenv("LC_ALL", previous.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

}  // namespace
}  // namespace neb::test
