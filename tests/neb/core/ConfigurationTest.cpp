/*
 * Checks how configuration entries are read from a file, overridden at run time and restored at
 * the next start. writeConfig puts the file down, start loads it into the static registry, and
 * restart writes the stores, forgets the registry and loads again. An override counts while the
 * entry's version is unchanged and the entry is not static. Secret entries must also stay out of
 * the logs and out of the stored files in readable form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "neb/core/NEBConfiguration.h"
#include "support/TempDir.h"

namespace neb {
namespace {

// Searched for in captured output and stored files, so it must be a text that would not turn up
// there by chance.
constexpr const char* kSecret = "s3cr3t-Value-41";

// Each test is a run of the application over its own storage folder; `restart` ends the
// run as the runtime does (stores written) and starts the next from the same file.
class ConfigurationTest : public ::testing::Test {
protected:
    // The path is global to the process and the folder is deleted along with the fixture, so
    // TearDown replaces the path.
    void SetUp() override { aeris::File::setApplicationStoragePath(storage.path()); }
    void TearDown() override { aeris::File::setApplicationStoragePath({}); }

    // Writes the file and nothing more. Entries already loaded do not change until start or
    // restart reads it again.
    void writeConfig(const std::string& markup) { configFile = storage.write("app/NEBConfig.xml", markup); }

    // Start-up: "reset" among the start-up parameters clears saved values first.
    void start(bool resetParameter = false) {
        std::ifstream in(configFile);
        std::stringstream text;
        text << in.rdbuf();
        // Has to come before initConfigs. Entries pick up their saved values while they are
        // created, and a reset after that would leave them as they are.
        if (resetParameter) NEBConfiguration::reset();
        NEBConfiguration::initConfigs(aeris::XML::parse(text.str()));
    }
    void restart(bool resetParameter = false) {
        // Overrides not yet written are saved first, since the reset of the stores throws away
        // what is open. The registry goes last, so that start builds the entries from the file and
        // the stores alone.
        aeris::SharedObject::flushAll();
        aeris::SharedObject::resetForTesting();
        NEBConfiguration::resetRegistryForTesting();
        start(resetParameter);
    }
    // getConfig gives a null pointer for an unknown name, so this is for names that exist.
    static std::string value(const std::string& name) { return NEBConfiguration::getConfig(name)->get_value(); }

    lumora::test::TempDir storage;
    std::filesystem::path configFile;
    aeris::ClassState::Scope classState;
};

TEST_F(ConfigurationTest, EntriesReadFromTheFile) {
    writeConfig(R"(<config>
        <entry name="zoom" value="1.5" isStatic="true" version="4"/>
        <entry name="theme" value="dark"/>
        <other name="language" value="auto" version="2"/>
        <entry name="supportedLanguages"><lang id="en_US"/><lang id="de_DE"/></entry>
        <entry value="nameless"/>
        <entry name="theme" value="light"/>
      </config>)");
    // The tag name plays no part: <other> becomes an entry as well. The list counts six elements,
    // the nameless one and both "theme" entries among them, while a lookup by name finds the later
    // "theme".
    start();
    EXPECT_TRUE(NEBConfiguration::hasConfig("zoom"));
    EXPECT_FALSE(NEBConfiguration::hasConfig("missing"));
    EXPECT_EQ(NEBConfiguration::getConfig("missing"), nullptr);
    EXPECT_EQ(value("zoom"), "1.5");
    EXPECT_EQ(NEBConfiguration::getConfig("zoom")->get_version(), 0) << "static entries have no version";
    EXPECT_EQ(NEBConfiguration::getConfig("language")->get_version(), 2);
    EXPECT_EQ(value("theme"), "light") << "a later entry of the same name wins";
    EXPECT_EQ(value(""), "nameless");
    // An entry without a value attribute can carry child elements, which are reached through its
    // XML.
    EXPECT_EQ(NEBConfiguration::getConfig("supportedLanguages")->get_xml().elements().length(), 2u);
    EXPECT_EQ(NEBConfiguration::get_configList().size(), 6u);
    // A null XML is refused with an exception instead of giving an empty entry.
    EXPECT_THROW(NEBConfiguration::create(aeris::XML()), aeris::TypeError);
}

TEST_F(ConfigurationTest, EmptyRootGivesNoEntries) {
    writeConfig("<config/>");
    start();
    EXPECT_TRUE(NEBConfiguration::get_configList().empty());
    EXPECT_FALSE(NEBConfiguration::hasConfig("zoom"));
}

TEST_F(ConfigurationTest, OnlyTheExactTextTrueMakesAnEntryStatic) {
    struct Case {
        const char* attribute;  // null: no attribute
        bool isStatic;
    };
    const Case cases[] = {{"true", true}, {"TRUE", false}, {"True", false}, {"1", false}, {nullptr, false}};
    for (const auto& c : cases) {
        auto element = aeris::XML::element("entry");
        element.setAttribute("name", "e");
        // For the null row the attribute is left out altogether, which counts as not static.
        if (c.attribute) element.setAttribute("isStatic", c.attribute);
        EXPECT_EQ(NEBConfiguration::create(element)->get_isStatic(), c.isStatic) << (c.attribute ? c.attribute : "-");
    }
}

TEST_F(ConfigurationTest, OverridesPersistWhileTheVersionStays) {
    struct Case {
        const char* versionBefore;  // null: no version attribute
        const char* versionAfter;
        bool isStatic;
        const char* expected;
    };
    // Versions are compared as numbers, so " 3 " equals "3". The text "abc" turns into NaN, which
    // is not equal even to itself, so the override is lost although the file did not change.
    const Case cases[] = {
        {nullptr, nullptr, false, "user"},                               // no version is version 0 on both sides
        {"3", "3", false, "user"},         {"3", " 3 ", false, "user"},  // read as a number
        {nullptr, "2", false, "file"},     {"3", "4", false, "file"},
        {"abc", "abc", false, "file"},  // not a number: never matches
        {"1", "1", true, "file"},       // a static entry ignores saved values
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.versionBefore ? c.versionBefore : "-") << " -> "
                                        << (c.versionAfter ? c.versionAfter : "-") << (c.isStatic ? " static" : ""));
        auto markup = [&](const char* version) {
            std::string text = R"(<config><entry name="mode" value="file")";
            if (version) text += std::string(" version=\"") + version + "\"";
            if (c.isStatic) text += R"( isStatic="true")";
            return text + "/></config>";
        };
        writeConfig(markup(c.versionBefore));
        // Starts with a reset, so that the override saved by the previous row, under the same name
        // "mode", cannot leak into this one.
        restart(true);
        NEBConfiguration::getConfig("mode")->setValue("user");
        EXPECT_EQ(value("mode"), "user") << "the running application sees the new value";
        // The file is rewritten while the override is in place. The plain restart then has to
        // choose between "user" and "file" by the version alone.
        writeConfig(markup(c.versionAfter));
        restart();
        EXPECT_EQ(value("mode"), c.expected);
    }
}

TEST_F(ConfigurationTest, ResetParameterDropsEveryOverride) {
    writeConfig(R"(<config><entry name="a" value="1"/><entry name="b" value="2" version="5"/></config>)");
    start();
    NEBConfiguration::getConfig("a")->setValue("10");
    NEBConfiguration::getConfig("b")->setValue("20");
    restart();
    EXPECT_EQ(value("a"), "10");
    EXPECT_EQ(value("b"), "20");

    // Clears the saved values only; the entries in memory keep theirs until they are created
    // again.
    NEBConfiguration::reset();
    EXPECT_EQ(value("a"), "10") << "entries that exist keep their values";
    restart(true);
    EXPECT_EQ(value("a"), "1");
    EXPECT_EQ(value("b"), "2");
    // A further start without the parameter shows that the overrides are gone for good and were
    // not just skipped once.
    restart();
    EXPECT_EQ(value("a"), "1");
}

// Joins the contents of the regular files below the folder, so that one search covers them
// together. They are read as binary, so no byte is changed on the way. A folder that does not
// exist makes the iterator throw.
std::string allStoredBytes(const std::filesystem::path& folder) {
    std::string bytes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        bytes += content.str();
    }
    return bytes;
}

TEST_F(ConfigurationTest, SecretsAreNeitherLoggedNorStoredInClear) {
    writeConfig(std::string(R"(<config><entry name="Tosk_clientID" value="client-7"/>)") +
                R"(<entry name="Tosk_secret" value=")" + kSecret + R"(" version="1"/></config>)");
    // Capturing starts before the first load, so that messages written while the entries are
    // created are searched too.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    start();
    auto secret = NEBConfiguration::getConfig("Tosk_secret");
    EXPECT_TRUE(secret->get_isSecret());
    EXPECT_FALSE(NEBConfiguration::getConfig("Tosk_clientID")->get_isSecret());
    EXPECT_EQ(secret->toString().find(kSecret), std::string::npos);
    EXPECT_NE(NEBConfiguration::getConfig("Tosk_clientID")->toString().find("client-7"), std::string::npos);

    // The new value begins with the old one, so the single search of the output for kSecret finds
    // either of them.
    const std::string rotated = std::string(kSecret) + "-rotated";
    secret->setValue(rotated);
    restart();
    EXPECT_EQ(value("Tosk_secret"), rotated) << "the override survives the restart";
    std::string output = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find(kSecret), std::string::npos);
    // This search is limited to the stores because the configuration file holds the first secret
    // in clear. The rotated value was never in that file, so the next search can cover the whole
    // folder.
    EXPECT_EQ(allStoredBytes(storage.path() / "SharedObjects").find(kSecret), std::string::npos);
    EXPECT_EQ(allStoredBytes(storage.path()).find(rotated), std::string::npos);

    // The version rule and reset apply to secrets too.
    restart(true);
    // The reset drops the stored override, and the value from the file applies again.
    EXPECT_EQ(value("Tosk_secret"), kSecret);
}

// The check needs the name alone, so no fixture or loaded file is involved. Small and capital
// first letters both count, as in "Tosk_secret" and "apiSecret", while names ending in ID are not
// secret.
TEST(ConfigurationNamesTest, SecretNames) {
    struct Case {
        const char* name;
        bool secret;
    };
    const Case cases[] = {
        {"Tosk_secret", true},    {"apiSecret", true},          {"proxyPassword", true}, {"refresh_token", true},
        {"Tosk_clientID", false}, {"OEMApplication_ID", false}, {"zoom", false},         {"writeBinary", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NEBConfiguration::isSecretName(c.name), c.secret) << c.name;
}

}  // namespace
}  // namespace neb
