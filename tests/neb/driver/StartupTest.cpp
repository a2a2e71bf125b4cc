/*
 * Drives complete program starts from a folder of configuration and resource files and checks what
 * is running afterwards, or which error ended the start. Most tests first prepare the input
 * (system language, start-up parameters, settings files, packages or deliberate damage), then call
 * start() or restart(), and read startupError before they touch the framework's singletons. Saved
 * settings outlive a restart, so tests pass the "reset" parameter when they need a clean state and
 * leave it out when remembering is what they check. One test starts nothing: it scans the
 * program's sources for setting names and compares them with the shipped NEBConfig.xml.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "DriverTestSupport.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "neb/application/NEBSettingRule.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResourceClasses.h"
#include "neb/resource/NEBResourceItem.h"
#include "neb/theme/NEBMenuTheme.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"
#include "neb/transition/NEBTransition.h"
#include "neb/view/NEBWindow.h"

namespace neb::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fixture for the start-up tests. The run itself, with its folders, event loop, log and error
// text, comes from StartupRun; added here is the check that the folder and the package tests
// share, so both ways of loading are held to the same result.
class StartupTest : public StartupRun {
protected:
    // What every successful start shows, whatever the language.
    void expectRunning(const std::string& language) {
        // A fatal assertion in a helper leaves only the helper. The calling test goes on with its
        // next statement, so a failed start can be followed by further failures from the caller.
        ASSERT_EQ(startupError, "");
        auto framework = NEBFramework::get_instance();
        auto application = NEBApplication::get_instance();
        // Both pointers are dereferenced below, so a null one has to stop the check here.
        ASSERT_TRUE(framework && application);
        EXPECT_TRUE(framework->get_startupComplete());
        EXPECT_EQ(application->get_state(), NEBApplication::STATE_RUN);
        EXPECT_EQ(framework->get_language(), language);
        EXPECT_EQ(framework->get_os(), NEBFramework::OS_LINUX);
        EXPECT_EQ(framework->get_runtime(), NEBFramework::RT_AERIS);

        // The broadcasts around the auto-load modules, in order, with the state already run.
        std::vector<std::string> broadcastsSeen;
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test: "broadcast appPreInit in stateRun" is kept, "openWindow galleryWindow" is not.
        for (const auto& line : appLog()) {
            if (line.rfind("broadcast", 0) == 0) broadcastsSeen.push_back(line);
        }
        // ElementsAre wants exactly these two lines in this order, so a repeated broadcast fails
        // as well as a lost one.
        EXPECT_THAT(broadcastsSeen,
                    ElementsAre("broadcast appPreInit in stateRun", "broadcast appPostInit in stateRun"));
        // The three iterators are compared with one another below, which has a meaning only
        // because appLog() gives access to the same container at each call.
        auto pre = std::find(appLog().begin(), appLog().end(), "broadcast appPreInit in stateRun");
        auto gallery = std::find(appLog().begin(), appLog().end(), "moduleDidInit gallery");
        auto post = std::find(appLog().begin(), appLog().end(), "broadcast appPostInit in stateRun");
        // A missing line gives end(). Without the gallery line, gallery < post cannot hold, and
        // without the first broadcast, pre < gallery cannot. A missing last broadcast would pass
        // here, but the list check above catches it.
        EXPECT_TRUE(pre < gallery && gallery < post);

        // The ids are collected first so that the matcher can compare names and order in one step
        // and print the whole list when it fails.
        std::vector<std::string> modules;
        for (const auto& module : NEBModule::get_autoLoadList()) modules.push_back(module->get_id());
        EXPECT_THAT(modules, ElementsAre("gallery", "processors"));
        EXPECT_EQ(NEBModule::get_autoLoadList()[0]->get_mainObject()->get_id(), "galleryMain");
        EXPECT_NE(std::find(appLog().begin(), appLog().end(), "openWindow galleryWindow"), appLog().end());

        // The cast gives null when the application made some other kind of workspace, so it checks
        // the type as well as the presence.
        auto workspace = std::dynamic_pointer_cast<TestWorkspace>(application->get_workspace());
        ASSERT_TRUE(workspace);
        EXPECT_EQ(workspace->root, stage);
        EXPECT_NE(std::find(appLog().begin(), appLog().end(), "sizeTo 800x600"), appLog().end());

        // The theme resource made the families it names.
        auto theme = std::dynamic_pointer_cast<NEBDefaultTheme>(NEBTheme::get_instance());
        // Non-null shows that the instance is the default theme class, not merely that a theme
        // exists; the calls below need that class.
        ASSERT_TRUE(theme);
        EXPECT_TRUE(theme->get_isDarkTheme());
        EXPECT_EQ(theme->get_hiliteColor(), 0x336699);
        EXPECT_TRUE(std::dynamic_pointer_cast<NEBDefaultWindowTheme>(NEBWindowTheme::get_instance()));
        EXPECT_TRUE(NEBMenuTheme::get_instance());
    }
};

// One start and what it should lead to: the system language and the parameters go in, the other
// fields are expected. A default Value as parameters is not a map and means that none are given,
// which the tests ask with isMap().
struct LanguageCase {
    std::string systemLanguage;
    Value parameters;
    std::string language;
    std::string greeting;
    std::string legal;
    std::string last;
};

// The order of choice shows in the last two rows. A "lang" parameter beats the system language, so
// en_US with lang=de_DE gives German. An unsupported parameter does not fall back to the system
// language: de_DE with lang=fr_FR gives en_US, the first supported one.
std::vector<LanguageCase> languageCases() {
    return {
        {"de_DE", Value(), "de_DE", "Hallo", "Fisch & Pommes \u00a9 2024", "Letzter Eintrag"},
        // Not supported: the first supported language. A code that differs only in its
        // separator is not the same language.
        {"ja_JP", Value(), "en_US", "Hello", "Fish & Chips \u00a9 2024", "Last entry"},
        {"en-US", Value(), "en_US", "Hello", "Fish & Chips \u00a9 2024", "Last entry"},
        {"en_US", Value::map({{"lang", "de_DE"}}), "de_DE", "Hallo", "Fisch & Pommes \u00a9 2024", "Letzter Eintrag"},
        {"de_DE", Value::map({{"lang", "fr_FR"}}), "en_US", "Hello", "Fish & Chips \u00a9 2024", "Last entry"},
    };
}

// The text after the equals sign in a key is its default, returned when the table has no entry.
// For the first three keys the default ("Hi" or "x") differs from each expected text, so a failed
// lookup cannot pass unnoticed.
void expectStrings(const LanguageCase& c) {
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/Lumora/Greeting=Hi"), c.greeting);
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/Lumora/Legal=x"), c.legal);
    // The malformed lines before it drop only themselves.
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/Lumora/Last=x"), c.last);
    // Here the default is the expected answer: the table yields no usable entry for this key.
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/Lumora/Broken=Broken default"), "Broken default");
    // Placeholders are resolved in a default too: #{amp} comes out as an ampersand.
    EXPECT_EQ(NEBLocale::getStringForKey("$$$/Lumora/Missing=Fallback #{amp} more"), "Fallback & more");
}

// Each case is a full restart in the same process, so the test also shows that nothing of one
// language's strings stays behind for the next.
TEST_F(StartupTest, StartsFromTheTableOfContents) {
    for (const LanguageCase& c : languageCases()) {
        SCOPED_TRACE("system " + c.systemLanguage + " parameters " + c.parameters["lang"].asString());
        // Set before the restart, because the language is settled during the start.
        systemLanguage(c.systemLanguage);
        // "reset" drops what an earlier case saved.
        Value parameters = c.parameters.isMap() ? c.parameters : Value::map();
        parameters["reset"] = "";
        restart(parameters);
        expectRunning(c.language);
        expectStrings(c);
        // For lang=fr_FR the remembered value is therefore en_US, the language in use, and not the
        // one asked for.
        if (c.parameters.isMap()) {
            // The language a start-up parameter asked for is remembered as it was settled.
            EXPECT_EQ(NEBConfiguration::getConfig("language")->get_value(), c.language);
        }
    }
}

// Runs the same cases as the test before it, with the same two checks, so a difference between
// loading from files and loading from packages shows up as a failure.
TEST_F(StartupTest, StartsTheSameFromAResourcePackage) {
    // Packages are made per language, and the cases settle on one of these two, so both are
    // needed. They are built from the resource folder and must be written before it is removed.
    packResources("en_US");
    packResources("de_DE");
    // Only the packages are left to read from.
    std::filesystem::remove_all(app.path() / "resource");
    for (const LanguageCase& c : languageCases()) {
        SCOPED_TRACE("system " + c.systemLanguage + " parameters " + c.parameters["lang"].asString());
        systemLanguage(c.systemLanguage);
        Value parameters = c.parameters.isMap() ? c.parameters : Value::map();
        parameters["reset"] = "";
        restart(parameters);
        expectRunning(c.language);
        expectStrings(c);
        auto framework = NEBFramework::get_instance();
        // Found data shows that the table of contents really came out of a package.
        EXPECT_TRUE(framework->getPkgDataForPath("resource/resources.nebtoc"));
        EXPECT_EQ(framework->get_resFileList().size(), 2u);
    }
}

// The folder is removed after packing, so the package is the one source for these lookups, and one
// start serves all the paths.
TEST_F(StartupTest, PackageEntriesAreFoundOnlyUnderTheResourceFolder) {
    packResources("en_US");
    std::filesystem::remove_all(app.path() / "resource");
    restart(Value::map({{"reset", ""}}));
    ASSERT_EQ(startupError, "");
    auto framework = NEBFramework::get_instance();
    // "resource/" has nine characters, and so has "abcdefghi". A lookup that cut off nine
    // characters without comparing them would turn "abcdefghiresources.nebtoc" into
    // "resources.nebtoc" and find the entry. The path "resource/" leaves an empty name after the
    // prefix, which must find nothing either.
    const std::pair<std::string, bool> cases[] = {
        {"resource/resources.nebtoc", true},
        // As long as the resource folder's URL, but another place.
        {"abcdefghiresources.nebtoc", false},
        {"../abcdefghiresources.nebtoc", false},
        {"resources.nebtoc", false},
        {"", false},
        {"resource/", false},
    };
    for (const auto& [path, found] : cases) EXPECT_EQ(framework->getPkgDataForPath(path) != nullptr, found) << path;
}

TEST_F(StartupTest, StartUpParametersAreSettledAndRemembered) {
    // Parameters of one start with the theme and zoom expected from it. The rows with a refused
    // theme expect "theme" and 1, the values in force when nothing else is accepted.
    struct Case {
        Value parameters;
        std::string theme;
        double zoom;
    };
    const std::vector<Case> cases = {
        {Value::map({{"theme", "night"}, {"zoom", "1.5"}}), "night", 1.5},
        // A theme name that could leave the resource folder is not taken.
        {Value::map({{"theme", "../../outside"}}), "theme", 1},
        {Value::map({{"theme", "a/b"}}), "theme", 1},
        {Value::map({{"theme", ""}}), "theme", 1},
    };
    for (const Case& c : cases) {
        Value parameters = c.parameters;
        // Without the reset, the "night" saved by the first case would still be there in the next
        // one, which expects the default.
        parameters["reset"] = "";
        restart(parameters);
        ASSERT_EQ(startupError, "");
        auto framework = NEBFramework::get_instance();
        EXPECT_EQ(framework->get_themeName(), c.theme);
        // An exact comparison of doubles works here because 1.5 and 1 have exact binary forms.
        EXPECT_EQ(framework->get_zoomFactor(), c.zoom);
        // The stored entry must hold the settled name, so a refused "../../outside" is not kept
        // for a later start.
        EXPECT_EQ(NEBConfiguration::getConfig("theme")->get_value(), c.theme);
    }
    // Remembered: the next start without parameters keeps the last accepted values.
    restart(Value::map({{"theme", "night"}, {"zoom", "2"}, {"reset", ""}}));
    // No "reset" here, since that would drop the values just saved. Both differ from the defaults
    // "theme" and 1, so the checks below can tell remembered values from default ones.
    restart();
    EXPECT_EQ(NEBFramework::get_instance()->get_themeName(), "night");
    EXPECT_EQ(NEBFramework::get_instance()->get_zoomFactor(), 2);
}

// The installation's settings (/etc/lumora) replace the shipped values, a user's own
// (XDG_CONFIG_HOME/lumora) replace both; a damaged one, or what in it is no entry's, is left
// out, named with where it fails and what was expected there, and the start goes on with the
// others.
TEST_F(StartupTest, SettingsOfTheInstallationAndTheUserComeBeforeTheShippedOnes) {
    // The texts system and user are the contents of the two settings files, empty for no file. In
    // system, the words folder, pipe, device and loop ask for that kind of object in the file's
    // place. The fields theme, zoom and extra are the values expected in the end, and problem is a
    // part of the expected message; when it is empty, no problem at all may be reported.
    struct Case {
        const char* name;
        std::string system, user;
        std::string theme, zoom, extra, problem;
    };
    const auto file = [](const std::string& entries) { return "<config>" + entries + "</config>"; };
    // These two bytes are the byte-order mark of little-endian UTF-16.
    std::string utf16 = "\xFF\xFE";
    // Each ASCII character becomes itself and a zero byte, so "<" gives 3C 00. The braces matter:
    // they build a string of two characters, while std::string(c, '\0') would mean c zero
    // characters.
    for (char c : file(R"(<entry name="theme" value="night"/>)")) utf16 += std::string{c, '\0'};
    // Some rows rest on numbers. 2 << 20 is 2097152 blanks, twice the limit of 1 MiB; they stand
    // inside <config>, so the text stays well-formed and size alone is the reason to refuse it.
    // Where zoom is given as 2 and then 9, the 9 lies outside 0.5 to 4 and the earlier 2 stands.
    // An unknown entry with the short value "e" is reported and still taken; the one with 2000
    // characters is reported and dropped.
    const std::vector<Case> cases = {
        {"neither", "", "", "theme", "1", "", ""},
        // An entry the shipped file lacks is named: a misspelt one leaves a service off.
        {"the installation's", file(R"(<entry name="theme" value="night"/><entry name="extra" value="e"/>)"), "",
         "night", "1", "e", "etc/NEBConfig.xml: it names the entry \"extra\", which Lumora does not know"},
        {"the user's over the installation's", file(R"(<entry name="theme" value="night"/>)"),
         file(R"(<entry name="theme" value="day"/><entry name="zoom" value="2"/>)"), "day", "2", "", ""},
        // A static entry stays static: given its shipped value, nothing changes.
        {"a static entry", file(R"(<entry name="useResourcePackage" value="false" isStatic="false"/>)"), "", "theme",
         "1", "", ""},
        {"the installation's is no XML", "<config>\n<entry name=\"theme\" value=\"night\"\n</config>",
         file(R"(<entry name="zoom" value="2"/>)"), "theme", "2", "",
         "etc/NEBConfig.xml: Error parsing start element tag at line 3, column 1 (expected an attribute, /> or > in "
         "the start tag)"},
        {"the user's holds no element", file(R"(<entry name="theme" value="night"/>)"), "just text", "night", "1", "",
         "user/lumora/NEBConfig.xml: it holds no XML element (expected <config>)"},
        {"a misspelt element", file(R"(<entyr name="theme" value="night"/><entry name="zoom" value="2"/>)"), "",
         "theme", "2", "", "etc/NEBConfig.xml: <entyr> is no settings element (expected <entry>)"},
        {"a misspelt attribute", "", file(R"(<entry nmae="zoom" value="2"/><entry name="theme" value="day"/>)"), "day",
         "1", "", "user/lumora/NEBConfig.xml: an entry has the attribute nmae=, which a settings entry does not take"},
        {"a misspelt value attribute", "", file(R"(<entry name="zoom" vlaue="2"/>)"), "theme", "1", "",
         "the entry \"zoom\" has the attribute vlaue="},
        {"another outer element", file(R"(<entry name="theme" value="night"/>)"),
         R"(<settings><entry name="zoom" value="2"/></settings>)", "night", "1", "",
         "user/lumora/NEBConfig.xml: its outer element is <settings>, not <config>"},
        {"a folder in the file's place", "folder", file(R"(<entry name="zoom" value="2"/>)"), "theme", "2", "",
         "etc/NEBConfig.xml: it is a folder, not a file"},
        {"a UTF-16 file", utf16, "", "theme", "1", "", "etc/NEBConfig.xml: it is UTF-16 text"},
        // Neither may hold the start: a pipe nobody writes to, a device without an end.
        {"a pipe in the file's place", "pipe", file(R"(<entry name="zoom" value="2"/>)"), "theme", "2", "",
         "etc/NEBConfig.xml: it is no ordinary file"},
        {"a device in the file's place", "device", "", "theme", "1", "", "etc/NEBConfig.xml: it is no ordinary file"},
        {"a symbolic link loop", "loop", file(R"(<entry name="zoom" value="2"/>)"), "theme", "2", "",
         "etc/NEBConfig.xml: its symbolic links lead round in a loop"},
        {"a file over 1 MiB", file(R"(<entry name="theme" value="night"/>)" + std::string(2 << 20, ' ')), "", "theme",
         "1", "", "bytes, and a settings file may hold 1 MiB"},
        {"a byte-order mark", "\xEF\xBB\xBF" + file(R"(<entry name="theme" value="night"/>)"), "", "night", "1", "",
         ""},
        // The last of an entry given twice counts, each checked.
        {"an entry twice", file(R"(<entry name="zoom" value="2"/><entry name="zoom" value="3"/>)"), "", "theme", "3",
         "", ""},
        {"an entry twice, the second bad", file(R"(<entry name="zoom" value="2"/><entry name="zoom" value="9"/>)"), "",
         "theme", "2", "", "the entry \"zoom\" is \"9\", but it takes a number from 0.5 to 4"},
        {"a value with entities", "",
         file(R"(<entry name="zoom" value="&#x32;"/><entry name="theme" value="&lt;b&gt;"/>)"), "theme", "2", "",
         "the entry \"theme\" is \"<b>\", but it takes a plain name"},
        // Named and, being no text of one line, not taken: the start does not fail on it.
        {"an unknown entry's long value", file("<entry name=\"extra\" value=\"" + std::string(2000, 'x') + "\"/>"), "",
         "theme", "1", "", "the entry \"extra\" is \"xxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both layers are cleared so that a case never sees the files of the one before.
        // remove_all does not follow symbolic links: it deletes the link to /dev/zero or the
        // looping link, not what the link points to.
        std::filesystem::remove_all(settings / "etc");
        std::filesystem::remove_all(settings / "user");
        const auto systemFile = settings / "etc/NEBConfig.xml";
        if (c.system == "folder") {
            // Creates the file's own path as a directory, together with its parents.
            std::filesystem::create_directories(systemFile);
        } else if (c.system == "pipe") {
            std::filesystem::create_directories(systemFile.parent_path());
            // Opening a pipe for reading normally blocks until someone opens it for writing, so a
            // start that simply opened this file would hang. mkfifo does not create parent
            // folders, hence the line before it.
            ASSERT_EQ(mkfifo(systemFile.c_str(), 0644), 0);
        } else if (c.system == "device") {
            std::filesystem::create_directories(systemFile.parent_path());
            // /dev/zero delivers zero bytes without end, so reading up to the end of the file
            // would never finish.
            std::filesystem::create_symlink("/dev/zero", systemFile);
        } else if (c.system == "loop") {
            std::filesystem::create_directories(systemFile.parent_path());
            // A relative link target is resolved from the folder the link is in, so this link
            // points to itself.
            std::filesystem::create_symlink("NEBConfig.xml", systemFile);
        } else if (!c.system.empty()) {
            settings.write("etc/NEBConfig.xml", c.system);
        }
        if (!c.user.empty()) settings.write("user/lumora/NEBConfig.xml", c.user);
        testing::internal::CaptureStderr();
        restart(Value::map({{"reset", ""}}));
        // Fetching the text also ends the capture. It has to happen before the assertion below,
        // which may leave the test, because GoogleTest allows one capture of stderr at a time.
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_EQ(startupError, "");
        const auto& problems = NEBFramework::get_instance()->get_settingsProblems();
        if (c.problem.empty()) {
            EXPECT_THAT(problems, testing::IsEmpty());
        } else {
            // Contains accepts other problems beside the expected one. For the terminal, the part
            // up to the first colon and blank is cut off: "etc/NEBConfig.xml: it is a folder, not
            // a file" is looked for as "it is a folder, not a file". A text without that separator
            // loses just its first character, since npos + 2 wraps round to 1.
            EXPECT_THAT(problems, testing::Contains(HasSubstr(c.problem)));
            // On the terminal as well as in the window.
            EXPECT_THAT(said, HasSubstr(c.problem.substr(c.problem.find(": ") + 2)));
        }
        EXPECT_EQ(NEBFramework::get_instance()->get_themeName(), c.theme);
        EXPECT_EQ(NEBConfiguration::valueOr("zoom"), c.zoom);
        // For an entry that does not exist, valueOr gives an empty text, so an empty expected
        // value here means that no layer brought the entry in.
        EXPECT_EQ(NEBConfiguration::valueOr("extra"), c.extra);
        // Holds for every case, including the one whose file says isStatic="false" for this entry.
        EXPECT_TRUE(NEBConfiguration::getConfig("useResourcePackage")->get_isStatic());
    }
}

// Every entry a reader asks for by name (a call with the name, or a constant the setting's
// name is kept in) is in the shipped file with a kind: one it lacked came in from a layer as
// an unknown entry, its value unchecked.
TEST(ShippedSettings, EveryEntryTheProgramReadsIsShippedWithAKind) {
    // Read from the source folder, not from the fixture's smaller configuration: the shipped list
    // is what has to match the sources.
    const aeris::XML shipped =
        aeris::XML::parse(lumora::test::readWholeFile(lumora::test::sourceDir() / "NEBConfig.xml"));
    std::map<std::string, aeris::XML> listed;
    // Copies each entry under its name for the lookups below; emplace keeps the first if a name
    // occurs twice.
    for (const aeris::XML& entry : shipped.elements("entry")) listed.emplace(entry.attribute("name"), entry);
    // Captures the quoted name that directly follows the opening parenthesis, so valueOr("zoom")
    // gives zoom. The sources are searched line by line, so the call and its name have to stand on
    // one line to be seen. The raw string needs its own delimiter because the pattern itself
    // contains a parenthesis followed by a quote.
    const std::regex read(
        R"re(\b(?:getConfig|valueOr|hasConfig|configIsTrue|requireConfig|configured|setting)\(\s*"([^"]+)")re");
    // Captures names kept in constants, as in kZoomSetting = "zoom". A constant named in another
    // style is not recognised.
    const std::regex constant(R"re(\b(?:SETTING_\w+|\w+_SETTING|\w+_CONFIG|k\w+Setting)\s*=\s*"([^"]+)")re");
    // Each form the two expressions accept contains one of these pieces: "Config(" covers
    // getConfig, hasConfig and requireConfig, and "SETTING" covers it as prefix and as suffix. A
    // form added to an expression needs its piece here as well, or its lines are skipped before
    // the expression sees them.
    constexpr const char* kFragments[] = {"Config(",  "valueOr(", "configIsTrue(", "configured(",
                                          "setting(", "SETTING",  "_CONFIG",       "Setting"};
    // A set, so a name read in many places is checked and reported once.
    std::set<std::string> names;
    for (const auto& file : std::filesystem::recursive_directory_iterator(lumora::test::sourceDir() / "src")) {
        const auto extension = file.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        std::istringstream lines(lumora::test::readWholeFile(file.path()));
        for (std::string line; std::getline(lines, line);) {
            // The regular expressions only where one could match: unoptimised, they took seconds.
            if (std::none_of(std::begin(kFragments), std::end(kFragments),
                             [&](const char* part) { return line.find(part) != std::string::npos; }))
                continue;
            for (const std::regex* form : {&read, &constant}) {
                // The iterators refer to the line and the expression without copying them, so both
                // have to stay alive and unchanged during this loop.
                for (auto m = std::sregex_iterator(line.begin(), line.end(), *form); m != std::sregex_iterator(); ++m)
                    names.insert((*m)[1]);
            }
        }
    }
    // Two names known to be read. If the scan found nothing, because of a wrong folder or a broken
    // expression, the loop below would have nothing to check and the test would pass.
    ASSERT_TRUE(names.contains("zoom") && names.contains("Facebook_appID")) << "the readers were not found";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto at = listed.find(name);
        if (at == listed.end()) {
            // Records the failure and goes on, so one run lists all the missing names; the end
            // iterator must not be dereferenced further down.
            ADD_FAILURE() << "read, but not in the shipped NEBConfig.xml";
            continue;
        }
        const aeris::XML& entry = at->second;
        // The one entry excused from having a kind is a static one without a value.
        if (entry.attribute("isStatic") != "true" || entry.hasAttribute("value"))
            EXPECT_NE(entry.attribute("kind"), "") << "no kind to check its value against";
    }
}

// Values each entry's kind refuses, the ways a person gets them wrong: the wrong type, out
// of range, a language Lumora has not, a static entry given another value.
std::vector<std::string> badValuesFor(const aeris::XML& entry) {
    // The kind does not matter for a static entry: what is refused is a value other than the
    // shipped one. Neither of these two may therefore be the shipped value of a static entry.
    if (entry.attribute("isStatic") == "true") return {"true", "changed"};
    const std::string kind = entry.attribute("kind");
    if (kind == "number") {
        // For a range of 0.5 to 4, half the minimum is 0.25 and a thousand times the maximum is
        // 4000, both outside. The list suits ranges with a minimum above zero; with a minimum of
        // 0, the values "0" and min / 2 would be inside the range and not bad at all.
        const double min = aeris::toNumber(entry.attribute("min")), max = aeris::toNumber(entry.attribute("max"));
        // A number a reader's own conversion would take: blanks, hexadecimal, NaN, a comma.
        const std::string inRange = aeris::numberToString(min);
        return {"abc",
                "",
                "-1",
                aeris::numberToString(min / 2),
                aeris::numberToString(max * 1000),
                "0",
                "1e6",
                " " + inRange,
                inRange + " ",
                "0x" + inRange,
                "nan",
                "inf",
                inRange + ",5",
                std::string(5000, '9')};
    }
    if (kind == "boolean") return {"yes", "1", "TRUE", " true"};
    // The fixture's own resources do offer de_DE, but the rule comes from the shipped entry, which
    // must refuse it.
    if (kind == "language") return {"fr", "de_DE", "en"};
    if (kind == "name") return {"a/b", std::string(65, 'n')};
    // A host entry takes no scheme or path, and 70000 is above 65535, the highest port number.
    if (kind == "host") return {"https://example.org/", "example.org:70000"};
    if (kind == "url" || kind == "https") return {"ftp://example.org/", "https://example.org:70000/"};
    if (kind == "text") return {std::string(1025, 't'), "a\tb"};
    // Reports the kind by name, so that a kind newly added to the shipped file is given its own
    // list of bad values above.
    ADD_FAILURE() << "no bad values for the kind \"" << kind << "\" of " << entry.attribute("name");
    return {};
}

// Every entry Lumora ships, given each kind of bad value in the installation's and in the
// user's file: the start goes on, each is named with its file, entry and value, and every
// entry keeps its shipped value.
TEST_F(StartupTest, EveryShippedEntryRefusesABadValueOfEachKindInEitherLayer) {
    // Puts the shipped configuration in place of the fixture's small one. The target exists
    // already, and without overwrite_existing copy_file would report an error.
    std::filesystem::copy_file(lumora::test::sourceDir() / "NEBConfig.xml", app.path() / "NEBConfig.xml",
                               std::filesystem::copy_options::overwrite_existing);
    const aeris::XML shipped = aeris::XML::parse(readFile("NEBConfig.xml"));
    std::vector<std::pair<aeris::XML, std::vector<std::string>>> entries;
    // Becomes the length of the longest list, so each bad value is used at least once; shorter
    // lists start again from the front. A number entry has 14 values and so asks for 14 rounds.
    std::size_t rounds = 0;
    for (const aeris::XML& entry : shipped.elements("entry")) {
        entries.emplace_back(entry, badValuesFor(entry));
        rounds = std::max(rounds, entries.back().second.size());
    }
    // Guards against passing with nothing checked, should the file yield no entries.
    ASSERT_GT(entries.size(), 30u) << "the shipped NEBConfig.xml was not read";
    const auto systemFile = settings / "etc/NEBConfig.xml", userFile = settings / "user/lumora/NEBConfig.xml";
    for (std::size_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        aeris::XML system = aeris::XML::parse("<config/>"), user = aeris::XML::parse("<config/>");
        std::vector<std::string> expected;
        for (const auto& [entry, bad] : entries) {
            const std::string name = entry.attribute("name");
            // The shift of 1 gives the two files different bad values for the same entry in the
            // same round, so their messages can be told apart by value as well as by path.
            for (const auto& [layer, path, shift] :
                 {std::tuple{&system, systemFile, std::size_t(0)}, std::tuple{&user, userFile, std::size_t(1)}}) {
                // With the four boolean values, round 5 gives the installation's file index 5 % 4
                // = 1, which is "1", and the user's file index 6 % 4 = 2, which is "TRUE".
                const std::string value = bad[(round + shift) % bad.size()];
                aeris::XML given = aeris::XML::element("entry");
                given.setAttribute("name", name);
                given.setAttribute("value", value);
                layer->appendChild(given);
                // Just the beginning of the message is built, because what follows "it takes"
                // depends on the kind. The value goes through NEBSettingRule::shown, so the
                // expected text follows the rule's own way of showing it.
                expected.push_back(path.string() + ": the entry \"" + name + "\" " +
                                   (entry.attribute("isStatic") == "true"
                                        ? std::string("is fixed as Lumora ships it")
                                        : "is " + NEBSettingRule::shown(entry, value) + ", but it takes "));
            }
        }
        settings.write("etc/NEBConfig.xml", system.toXMLString());
        settings.write("user/lumora/NEBConfig.xml", user.toXMLString());
        testing::internal::CaptureStderr();
        restart(Value::map({{"reset", ""}}));
        // The text is not needed, but the capture has to be ended, or the next round could not
        // begin its own.
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(startupError, "");
        auto framework = NEBFramework::get_instance();
        ASSERT_TRUE(framework->get_startupComplete());
        const auto& problems = framework->get_settingsProblems();
        for (const auto& line : expected) {
            EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                                    [&](const std::string& p) { return p.starts_with(line); }))
                << "not named: " << line;
        }
        // Each entry is expected twice, once per file. With each expected beginning found above,
        // the equal count rules out additional messages.
        EXPECT_EQ(problems.size(), expected.size());
        for (const auto& [entry, bad] : entries) {
            // With both layers refused, the value has to be the shipped one; an entry shipped
            // without a value compares as empty on both sides.
            EXPECT_EQ(NEBConfiguration::valueOr(entry.attribute("name")), entry.attribute("value"))
                << entry.attribute("name");
        }
        EXPECT_EQ(framework->get_zoomFactor(), 1);
        EXPECT_EQ(framework->get_language(), "en_US");
        EXPECT_EQ(framework->get_themeName(), "theme");
    }
}

// A value the program saved itself (a start-up parameter's, an older build's) is held to the
// same rule: one it refuses goes back to the files' value, and the window says so.
TEST_F(StartupTest, ASavedValueTheRuleRefusesGoesBackToTheFilesOne) {
    restart(Value::map({{"reset", ""}}));
    // setValue stores the text as it is given; the rule is applied when the next start reads it
    // back, which is what this test relies on.
    NEBConfiguration::getConfig("zoom")->setValue("1e6");
    NEBConfiguration::getConfig("theme")->setValue("../outside");
    testing::internal::CaptureStderr();
    // No reset, or the two bad values would be gone before they could be refused.
    restart();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(startupError, "");
    auto framework = NEBFramework::get_instance();
    EXPECT_EQ(framework->get_zoomFactor(), 1);
    EXPECT_EQ(framework->get_themeName(), "theme");
    EXPECT_THAT(framework->get_settingsProblems(),
                ElementsAre(HasSubstr("the saved setting \"zoom\" was \"1e6\", but it takes a number from 0.5 to 4"),
                            HasSubstr("the saved setting \"theme\" was \"../outside\"")));
    // Mended: the next start has nothing to say.
    restart();
    EXPECT_THAT(NEBFramework::get_instance()->get_settingsProblems(), testing::IsEmpty());
    // A start-up parameter out of range is not taken, nor kept.
    restart(Value::map({{"zoom", "0"}}));
    // 0 lies below the minimum of 0.5, so the zoom stays at 1, and the stored entry is checked
    // too, as a kept "0" would come back at the next start.
    EXPECT_EQ(NEBFramework::get_instance()->get_zoomFactor(), 1);
    EXPECT_EQ(NEBConfiguration::valueOr("zoom"), "1");
}

// The first start takes the default of 3 for the volume, the second has to read the saved 2.5.
TEST_F(StartupTest, PreferencesPersistBetweenTwoStarts) {
    start();
    ASSERT_EQ(startupError, "");
    Value prefs = NEBPrefs::prefs();
    EXPECT_EQ(prefs["volume"].asNumber(), 3);
    // savePrefs() takes no argument, so these two writes must reach the stored preferences through
    // the value that prefs() handed out.
    prefs["volume"] = 2.5;
    prefs["mode"] = "dark";
    ASSERT_TRUE(NEBPrefs::savePrefs());

    restart();
    ASSERT_EQ(startupError, "");
    Value again = NEBPrefs::prefs();
    // A stored fraction stays, although the default is a whole number.
    EXPECT_EQ(again["volume"].asNumber(), 2.5);
    EXPECT_EQ(again["mode"].asString(), "dark");
}

// A resource item whose data never arrives.
class StallingItem : public NEBResourceItem {
protected:
    void construct(const aeris::XML& xml) override {
        NEBResourceItem::construct(xml);
        // Set after the base class has done its part, so that whatever it decided, the item counts
        // as unfinished; nothing here ever sets it to true.
        iIsInitialized = false;
    }
};

TEST_F(StartupTest, AStepThatNeverAnswersEndsAtTheTimeLimit) {
    // The initialiser of a static local runs once per process, so the class is registered once
    // even if the test is repeated.
    static bool defined = [] {
        NEBResourceClasses::define();
        NEBClasses::addClass("stallingItem",
                             NEBClass::define<StallingItem, NEBResourceItem>("lumora_test::StallingItem"),
                             "resourceItem");
        return true;
    }();
    (void)defined;
    writeFile("resource/extra.xml", "<resources><resource id='slow'><stallingItem id='never'/></resource></resources>");
    // Putting the new entry in front of the closing tag lists the additional file without changing
    // the rest of the table of contents.
    replaceInFile("resource/resources.nebtoc", "</resources>", "<file url='extra.xml'/></resources>");
    NEBFramework::set_startupTimeLimit(5000);
    // The start is set up by hand instead of through start(), so that the test can stop it halfway
    // and move the clock itself.
    stage = aeris::Stage::create(800, 600);
    root = std::make_shared<aeris::Sprite>();
    stage->addChild(root);
    NEBFramework::startupErrorFunction = [this](const std::string& text) {
        startupError = text;
        ++failures;
    };
    NEBDriverAERIS::start(root, "resource/");
    // Every file arrives, every resource is handed out and every load has ended; then
    // nothing answers.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [] {
        // Both conditions are needed: the resources have been handed out, and no load is open
        // whose answer could still count as progress.
        return NEBResource::get_resourceStack().size() == 4 && NEBLoadManager::get_instance()->get_requests().empty();
    }));
    // The limit is tried at its edge: after 4999 ms there is no error yet, and the one millisecond
    // after that makes 5000 and ends the start.
    loop->advance(4999);
    EXPECT_EQ(startupError, "");
    loop->advance(1);
    EXPECT_EQ(startupError, "no answer within 5000 ms from the resources 'slow' of resource/extra.xml");
    // The start ended before the application was made, so there is no half-started one.
    EXPECT_EQ(NEBApplication::get_instance(), nullptr);
}

TEST_F(StartupTest, StartBindsTheViewsTheWindowTransitionsAndNativeBitmaps) {
    start();
    ASSERT_EQ(startupError, "");
    auto theme = NEBDefaultWindowTheme::get_instance();
    ASSERT_TRUE(theme);
    // One window type and whether showing or hiding it should run a transition.
    struct Case {
        const char* type;
        bool animated;  // the resources register a transition for tool windows only
    };
    for (const Case& c : {Case{"tool", true}, Case{"dialog", false}, Case{"document", false}}) {
        SCOPED_TRACE(c.type);
        // View elements build views once the driver has started.
        auto window = std::dynamic_pointer_cast<NEBWindow>(NEBCoreUtils::createObjectTree(aeris::XML::parse(
            std::string("<window id='") + c.type + "' type='" + c.type + "' minHeight='0' visible='false'/>")));
        ASSERT_TRUE(window);
        // The window is created hidden, so showing it comes first and hiding it second, and each
        // call really changes something.
        for (bool show : {true, false}) {
            theme->showWindow(window, show);
            // A reference to the manager's own list, not a copy: the same name shows one
            // transition now and none after the clock has moved.
            const auto& running = NEBAnimationManager::get_instance()->get_transitionList();
            if (c.animated) {
                ASSERT_EQ(running.size(), 1u);
                EXPECT_EQ(running.front()->get_group(), c.type);
                EXPECT_EQ(running.front()->get_mode(), show ? "fadein" : "fadeout");
                // 100 ms are enough for the fade to end. The visibility is checked after that,
                // when a fade-out has finished too.
                loop->advance(100);
                EXPECT_TRUE(running.empty());
            } else {
                // Without a registered transition the window changes at once, so the visibility
                // below is right with no time passing.
                EXPECT_TRUE(running.empty());
            }
            EXPECT_EQ(window->get_visible(), show);
        }
    }

    // The local file system is an element of the UI XML, a kind of file system.
    auto local = std::dynamic_pointer_cast<NEBLocalFileSystem>(
        NEBCoreUtils::createObjectTree(aeris::XML::parse("<localFileSystem id='localFS'/>")));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->get_id(), "localFS");
    // Asks by the element's XML name, so it checks the registered class relation and not just the
    // C++ inheritance.
    EXPECT_TRUE(NEBClasses::xmlNameIsClass("localFileSystem", NEBClass::of<NEBFileSystem>()));

    auto make = aeris::ext::NativeClasses::find(NATIVE_BITMAP);
    ASSERT_TRUE(make) << "native code can make bitmaps";
    // Width and height differ, so a factory that swapped its two arguments would be noticed below.
    const std::vector<Value> size = {Value(4), Value(3)};
    auto bitmap = make(size).asObject<aeris::BitmapData>();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 4);
    EXPECT_EQ(bitmap->height(), 3);
}

// Each case damages a fresh copy of the resource set in one way and looks for its part of the
// error text. The checks do not stop the loop, so one run shows all the cases that fail.
TEST_F(StartupTest, FailuresEndStartUpWithAClearError) {
    struct Case {
        const char* name;
        std::function<void(StartupTest&)> damage;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no configuration file", [](StartupTest& t) { std::filesystem::remove(t.app.path() / "NEBConfig.xml"); },
         "cannot load NEBConfig.xml: "},
        {"configuration file elsewhere: the error says where to set it",
         [](StartupTest& t) { std::filesystem::remove(t.app.path() / "NEBConfig.xml"); },
         "set LUMORA_APPLICATION_DIR to a folder holding NEBConfig.xml and resource/"},
        {"configuration is no XML", [](StartupTest& t) { t.writeFile("NEBConfig.xml", "<config><entry"); },
         "NEBConfig.xml is not well-formed XML"},
        {"required entry missing",
         [](StartupTest& t) {
             // The text has to match the fixture's file character for character, quotes and order
             // of attributes included, for the entry to be removed.
             t.replaceInFile("NEBConfig.xml", "<entry name=\"useResourcePackage\" value=\"false\" isStatic=\"true\"/>",
                             "");
         },
         "NEBConfig.xml has no entry \"useResourcePackage\""},
        {"no table of contents",
         [](StartupTest& t) { std::filesystem::remove(t.app.path() / "resource/resources.nebtoc"); },
         "cannot load resource/resources.nebtoc"},
        {"listed file missing",
         [](StartupTest& t) {
             // The table of contents names extra.xml, but nothing writes it, so the load of a
             // listed file fails.
             t.replaceInFile("resource/resources.nebtoc", "</resources>", "<file url='extra.xml'/></resources>");
         },
         "cannot load resource/extra.xml"},
        {"listed file is no XML",
         [](StartupTest& t) {
             t.replaceInFile("resource/resources.nebtoc", "</resources>", "<file url='extra.xml'/></resources>");
             t.writeFile("resource/extra.xml", "<resources><resource>");
         },
         "resource/extra.xml is not well-formed XML"},
        {"element that builds no resource",
         [](StartupTest& t) {
             t.replaceInFile("resource/resources.nebtoc", "</resources>", "<file url='extra.xml'/></resources>");
             t.writeFile("resource/extra.xml", "<resources><notAResource id='odd'/></resources>");
         },
         "the resource 'odd' of resource/extra.xml is no resource"},
        {"item whose file is missing",
         [](StartupTest& t) {
             // Here the listed file loads and parses; what fails is the string table inside it,
             // and the error names the resource that holds it.
             t.replaceInFile("resource/resources.nebtoc", "</resources>", "<file url='extra.xml'/></resources>");
             t.writeFile("resource/extra.xml",
                         "<resources><resource id='more'><stringTableResource id='more' url='strings/none.txt'/>"
                         "</resource></resources>");
         },
         "the resource 'more' of resource/extra.xml failed"},
        {"no application resource",
         [](StartupTest& t) { t.replaceInFile("resource/resources.nebtoc", "<file url=\"application.xml\"/>", ""); },
         "Missing application resource!"},
        {"empty table of contents", [](StartupTest& t) { t.writeFile("resource/resources.nebtoc", "<resources/>"); },
         "Missing application resource!"},
        {"no package",
         [](StartupTest& t) {
             t.packResources("en_US");
             // The resource folder is still complete, yet the start must fail: once
             // packResources() has run, the start reads the package and does not fall back to the
             // loose files.
             std::filesystem::remove(t.app.path() / "resource_en_US.nebpkg");
         },
         "cannot load the resource package resource_en_US.nebpkg"},
        {"package cut short",
         [](StartupTest& t) {
             t.packResources("en_US");
             std::string bytes = t.readFile("resource_en_US.nebpkg");
             // Keeps the first half of the bytes, so the package begins as it should and ends too
             // early.
             t.writeFile("resource_en_US.nebpkg", bytes.substr(0, bytes.size() / 2));
         },
         "the resource package resource_en_US.nebpkg cannot be read"},
        {"package entry damaged",
         [](StartupTest& t) {
             t.packResources("en_US");
             std::string bytes = t.readFile("resource_en_US.nebpkg");
             // Inverting turns each bit over, so none of the last six bytes can keep its value.
             // They belong to entry 5, as the expected error shows. The operator ~ works on int,
             // hence the cast back to char.
             for (std::size_t i = bytes.size() - 6; i < bytes.size(); ++i) bytes[i] = static_cast<char>(~bytes[i]);
             t.writeFile("resource_en_US.nebpkg", bytes);
         },
         "entry 5 ('strings/en_US.txt') is not a valid zlib stream"},
        {"package without table of contents",
         [](StartupTest& t) {
             // The order is the reverse of the other package cases: the table of contents is
             // removed first, so the package made afterwards lacks it.
             std::filesystem::remove(t.app.path() / "resource/resources.nebtoc");
             t.packResources("en_US");
         },
         "the resource package resource_en_US.nebpkg has no resources.nebtoc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy of the resource set for every case.
        resetRun();
        // Copying over the old folder would not be enough, because some cases add files, such as
        // extra.xml or a package, that would stay for the next case.
        std::filesystem::remove_all(app.path());
        std::filesystem::copy(lumora::test::sourceDir() / "tests/neb/driver/startup", app.path(),
                              std::filesystem::copy_options::recursive);
        c.damage(*this);
        start(Value::map({{"reset", ""}}));
        EXPECT_THAT(startupError, HasSubstr(c.error));
        // The error must be reported exactly once, even where one fault could fail several steps.
        EXPECT_EQ(failures, 1);
        auto application = NEBApplication::get_instance();
        // Depending on how far the start came, there may be no application or one that never
        // reached the run state; both are accepted.
        EXPECT_FALSE(application && application->get_state() == NEBApplication::STATE_RUN);
    }
}

}  // namespace
}  // namespace neb::test
