/*
 * Runs an application from a temporary copy of its resources and checks how extensions are found
 * on disk, installed, updated, removed and offered to the user. The fixtures build on one another:
 * the first points HOME at a private folder, the next adds packages made by a Python script, and
 * the last adds a workspace in which alerts can open and be answered by key. A test writes its
 * folders and edits the configuration first, then calls start(), and after that reads the
 * handler's records, the shared application log or the open alert. Files in the temporary folders
 * outlive resetRun(), so loops over cases carry disk state from one pass to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "DriverTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/display/Keyboard.h"
#include "aeris/io/NativeApplication.h"
#include "neb/application/NEBExtensionExchangeHandler.h"
#include "neb/application/NEBExtensionHandler.h"
#include "neb/application/NEBExtensionPackage.h"
#include "neb/application/NEBResourcePackage.h"
#include "neb/composite/NEBAlert.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/driver/NEBAerisExtensionHandler.h"
#include "neb/driver/NEBAerisUpdater.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/view/NEBText.h"

namespace neb::test {
namespace {

// Start-up with a home folder of the test's own, whose "lumora-plugins" folder holds the
// user's extensions.
class ExtensionRun : public StartupRun {
public:
    // The base set-up comes first because it copies the application folder that replaceInFile()
    // edits here. HOME has to point at the test's folder before a test calls start(), which is
    // when the extensions are looked for.
    void SetUp() override {
        StartupRun::SetUp();
        appLog().clear();
        if (const char* old = std::getenv("HOME")) oldHome = old;
        ::setenv("HOME", home.path().c_str(), 1);
        // The value is the folder name that the tests write below HOME; the two must stay equal.
        // replaceInFile() swaps the first match and fails if the anchor text is gone from the
        // configuration, and a fatal failure during SetUp makes GoogleTest skip the test body.
        replaceInFile("NEBConfig.xml", "<entry name=\"language\"",
                      "<entry name=\"plugin-suffix\" value=\"lumora-plugins\" isStatic=\"true\"/>\n"
                      "    <entry name=\"language\"");
    }
    // The environment belongs to the whole process, so HOME is put back for the tests that follow.
    // A variable that was not set before is removed again rather than left as an empty string.
    void TearDown() override {
        if (oldHome)
            ::setenv("HOME", oldHome->c_str(), 1);
        else
            ::unsetenv("HOME");
        StartupRun::TearDown();
    }
    // Picks the log lines that start with the pre-init broadcast; a line that mentions it further
    // on does not count. Whole lines are returned, so a caller can look one up in the log again to
    // find its position.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& line : appLog())
            if (line.find("broadcast " + std::string(NEBApplication::SELECTOR_APP_PRE_INIT)) == 0) out.push_back(line);
        return out;
    }

    lumora::test::TempDir home;
    // Empty when HOME was not set at all, which differs from HOME being set to an empty string.
    std::optional<std::string> oldHome;
};

// Four folders are laid out, three of them with a manifest, and three records are expected: one
// for each manifest, even the one that does not parse, and none for the folder that has just a
// text file.
TEST_F(ExtensionRun, PluginsLoadTheirResourcesBeforeTheOneReport) {
    home.write("lumora-plugins/good/manifest.xml",
               "<plugin version='1.0'><cmfs/><extensions><file url='ui.xml'/></extensions></plugin>");
    home.write("lumora-plugins/good/resource/ui.xml",
               "<resources><resource id='goodRes'><xmlResource id='goodUI'><container><windows>"
               "<testWindow id='fromGood'/></windows></container></xmlResource></resource></resources>");
    // A code library cannot be loaded here: the extension comes with its resources only.
    home.write("lumora-plugins/coded/manifest.xml",
               "<plugin><cmfs><cmf>lib/code.cmf</cmf></cmfs><extensions><file url='a.xml'/><file "
               "url='absent.xml'/><file url='../../good/resource/ui.xml'/>"
               "</extensions></plugin>");
    home.write("lumora-plugins/coded/lib/code.cmf", "not code");
    home.write("lumora-plugins/coded/resource/a.xml",
               "<resources><resource id='codedRes'><xmlResource id='codedUI'><container><windows>"
               "<testWindow id='fromCoded'/></windows></container></xmlResource>"
               "<xmlResource id='codedPlain'><note/></xmlResource></resource></resources>");
    // The manifest stops before its closing tags and is not well-formed XML. It must still leave a
    // record, marked as not loaded, and must not keep start-up from finishing.
    home.write("lumora-plugins/broken/manifest.xml", "<plugin><cmfs/><extensions>");
    home.write("lumora-plugins/notAPlugin/readme.txt", "no manifest");
    start();
    ASSERT_TRUE(startupError.empty()) << startupError;
    ASSERT_TRUE(NEBFramework::get_instance()->get_startupComplete());
    // One pre-init broadcast is expected for the whole set of extensions, not one for each.
    EXPECT_EQ(reports().size(), 1u);

    const Value records = NEBDriver::get_instance()->get_extensionHandler()->getLoadedExtensions();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records.at(0).get("name").asString(), "broken");
    EXPECT_FALSE(records.at(0).get("loaded").asBool());
    // Pins an explicit false. The record of "coded" below leaves the same field undefined, and a
    // check of its truth value alone might not tell the two apart.
    EXPECT_TRUE(records.at(0).get("loaded").isBool());
    EXPECT_EQ(records.at(1).get("name").asString(), "coded");
    EXPECT_TRUE(records.at(1).get("loaded").isUndefined());
    EXPECT_FALSE(NEBXMLResource::getXML("goodUI").isNull());
    // Their XML resources became containers, whose windows joined the workspace before
    // the application started.
    const auto& log = appLog();
    // Gives a line's index, or log.size() for a line that is not there. The last line compared
    // below was copied out of the log and so has a real index; both "addWindow" lines must come
    // before it, so the chain also proves that they were logged.
    const auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    EXPECT_LT(at("addWindow fromCoded"), at("addWindow fromGood"));
    EXPECT_LT(at("addWindow fromGood"), at(reports().at(0)));
}

// A folder without a manifest is passed over without a record, unlike one with a broken manifest,
// and start-up still has to complete when no extension is left to load.
TEST_F(ExtensionRun, NoneFoundReportsAtOnce) {
    home.write("lumora-plugins/empty/readme.txt", "no manifest");
    start();
    ASSERT_TRUE(startupError.empty()) << startupError;
    EXPECT_TRUE(NEBFramework::get_instance()->get_startupComplete());
    EXPECT_EQ(NEBDriver::get_instance()->get_extensionHandler()->getLoadedExtensions().size(), 0u);
}

// A store that answers on a later turn with what the test gives it.
class TestExchange : public NEBExtensionExchangeHandler {
public:
    // Replies through the message it was given: state and files are filled in first, then the
    // message is sent. This happens on a later loop turn, with the values captured at the time of
    // the call, so a caller has to cope with waiting. With an empty answer the request is counted
    // and no reply is ever sent.
    void retrieveExtensions(const std::shared_ptr<NEBStateMessage>& message) override {
        ++asked;
        if (answer.empty()) return;
        aeris::MainLoop::instance()->callLater([message, state = answer, files = files] {
            message->set_state(state);
            message->get_data().set("files", files);
            message->send();
        });
    }
    int asked = 0;
    std::string answer;
    Value files;
};

// With "allowExtensionServerStorage", start-up asks the registered store first and goes on
// whatever it answers; without the entry, or without a store, it does not wait for one.
TEST_F(ExtensionRun, AnExtensionStoreIsAskedFirstWhenTheConfigurationAllowsIt) {
    struct Case {
        const char* name;
        bool allowed, registered;
        std::string answer;
        int asked;
        bool filesKept;
    };
    // The first two cases send the same file list and differ in the state alone, which shows that
    // a list arriving with an error is dropped. The last two lack either the permission or the
    // store, and start-up must finish without a request.
    const Case cases[] = {
        {"the store's package files", true, true, NEBExtensionExchangeHandler::LOAD_SUCCESS, 1, true},
        {"the store fails", true, true, NEBExtensionExchangeHandler::LOAD_ERROR, 1, false},
        {"not allowed", false, true, NEBExtensionExchangeHandler::LOAD_SUCCESS, 0, false},
        {"no store", true, false, "", 0, false},
    };
    // Neither libraries nor resource files are named, yet this gives one record in each pass,
    // because the home folder is not touched by resetRun().
    home.write("lumora-plugins/good/manifest.xml", "<plugin><cmfs/><extensions/></plugin>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Edits to the configuration last from case to case. The entry is inserted for the first
        // case, found and left alone for the second, taken out for the third and inserted again
        // for the fourth.
        if (c.allowed && readFile("NEBConfig.xml").find("allowExtensionServerStorage") == std::string::npos) {
            replaceInFile("NEBConfig.xml", "<entry name=\"language\"",
                          "<entry name=\"allowExtensionServerStorage\" value=\"true\" isStatic=\"true\"/>\n"
                          "    <entry name=\"language\"");
        }
        // replaceInFile() fails when the text is absent, so a case that is not allowed has to
        // follow one that is.
        if (!c.allowed) {
            replaceInFile("NEBConfig.xml",
                          "<entry name=\"allowExtensionServerStorage\" value=\"true\" isStatic=\"true\"/>", "");
        }
        // Creating the store is what registers it, as the check below shows. The reset forgets the
        // last run and therefore comes first, so that the registration belongs to the run about to
        // start.
        resetRun();
        std::shared_ptr<TestExchange> store;
        if (c.registered) {
            store = NEBObject::create<TestExchange>();
            store->answer = c.answer;
            store->files = Value::array({Value("one.pkg")});
            EXPECT_EQ(NEBExtensionHandler::get_extensionExchange(), store) << "made, it is the exchange";
        }
        start();
        ASSERT_TRUE(startupError.empty()) << startupError;
        EXPECT_TRUE(NEBFramework::get_instance()->get_startupComplete());
        EXPECT_EQ(store ? store->asked : 0, c.asked);
        const auto handler = NEBDriver::get_instance()->get_extensionHandler();
        EXPECT_EQ(handler->get_serverExtFileList().size(), c.filesKept ? 1u : 0u);
        EXPECT_EQ(handler->getLoadedExtensions().size(), 1u) << "the extensions on disk load as well";
    }
}

class ExtensionInstallRun : public ExtensionRun {
protected:
    // Valid after start(), when the driver exists. The result is null if the driver uses another
    // kind of handler, which is why the tests assert it before use.
    std::shared_ptr<NEBAerisExtensionHandler> handler() {
        return std::dynamic_pointer_cast<NEBAerisExtensionHandler>(NEBDriver::get_instance()->get_extensionHandler());
    }
    // Has the script write "made-<kind>.pkg" into the home folder, then reads the bytes back into
    // a package object. The name on disk depends on the kind alone, so a second version of a kind
    // overwrites the first. The package is told the separate fileName, which lets a test pair
    // sound contents with an odd name. The kind reaches the shell unquoted and must be a plain
    // word.
    NEBExtensionPackage package(const std::string& kind, const std::string& version,
                                const std::string& fileName = "tools.pkg") {
        const auto out = home / ("made-" + kind + ".pkg");
        const std::string command = "/usr/bin/python3 '" +
                                    (lumora::test::sourceDir() / "tests/neb/driver/extpkg_writer.py").string() + "' '" +
                                    out.string() + "' " + kind + " '" + version + "'";
        // An EXPECT is used because the fatal ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return NEBExtensionPackage(
            fileName, std::make_shared<aeris::ByteArray>(std::string_view(home.read("made-" + kind + ".pkg"))));
    }
};

TEST_F(ExtensionInstallRun, PackagesInstallUpdateAndRemoveWhileHostileOnesChangeNothing) {
    start();
    auto extensions = handler();
    ASSERT_TRUE(extensions);
    EXPECT_EQ(extensions->getInstalledVersion("tools"), "");
    extensions->doInstallExtension(package("good", "1.0"));
    EXPECT_EQ(extensions->getInstalledVersion("tools"), "1.0");
    extensions->doInstallExtension(package("good", "2.0"));
    EXPECT_EQ(extensions->getInstalledVersion("tools"), "2.0");
    EXPECT_EQ(home.read("lumora-plugins/tools/resource/ui.xml"), "<resources/>");

    // Lowered to 1 << 20, or 1048576 bytes, for the packages that must be refused. The setting is
    // static and not part of the fixture, so it is set again after the loop.
    NEBResourcePackage::set_inflateLimit(1 << 20);
    // The first six vary the contents under an ordinary name and version. The others keep good
    // contents and vary the version, as with "a/b", or the file name: without its ".pkg" ending,
    // "..pkg" leaves "." and ".pkg" leaves nothing.
    const struct {
        const char* kind;
        const char* version;
        const char* fileName;
    } cases[] = {
        {"traversal", "3.0", "tools.pkg"}, {"absolute", "3.0", "tools.pkg"}, {"duplicate", "3.0", "tools.pkg"},
        {"badzlib", "3.0", "tools.pkg"},   {"bomb", "3.0", "tools.pkg"},     {"truncated", "3.0", "tools.pkg"},
        {"good", "..", "tools.pkg"},       {"good", "a/b", "tools.pkg"},     {"good", "3.0", "..pkg"},
        {"good", "3.0", ".pkg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.version + " " + c.fileName);
        // The package is built inside the checked statement, so a refusal while it is being
        // constructed counts just as one during the install does.
        EXPECT_THROW(extensions->doInstallExtension(package(c.kind, c.version, c.fileName)), aeris::Error);
        EXPECT_EQ(extensions->getInstalledVersion("tools"), "2.0");
        EXPECT_FALSE(std::filesystem::exists(home / "escaped"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/escaped"));
        int entries = 0;
        // A path from the iterator is not empty, so each entry adds one. The single entry expected
        // is the "tools" folder: a refused install may not leave a partly written folder beside
        // it.
        for (const auto& e : std::filesystem::directory_iterator(home / "lumora-plugins")) entries += !e.path().empty();
        EXPECT_EQ(entries, 1);
    }
    NEBResourcePackage::set_inflateLimit(std::size_t{512} * 1024 * 1024);

    // Joined to the plugins folder, ".." would name the home folder itself, which must survive the
    // call.
    extensions->doUninstallExtensionByName("..", true);
    EXPECT_TRUE(std::filesystem::exists(home.path()));
    extensions->doUninstallExtensionByName("tools", true);
    EXPECT_EQ(extensions->getInstalledVersion("tools"), "");
}

// What the user is asked, on the started application's stage, answered by the alerts' keys.
class AlertOfferRun : public ExtensionInstallRun {
protected:
    // The resource files are edited before start(), which reads them; the alert layouts in
    // composite.xml are loaded once the application is up. A failed assertion here returns from
    // this helper alone, so the caller goes on with localFiles still null.
    void startWithAlerts() {
        // The alerts need a real workspace, and their buttons and texts their themes.
        replaceInFile("resource/application.xml", "<testWorkspace id=\"workspace\"/>", "<workspace id=\"workspace\"/>");
        replaceInFile("resource/framework.xml", "<menuTheme/>",
                      "<menuTheme/><buttonThemeDefault/><decorThemeDefault/><decorViewThemeDefault/>");
        replaceInFile("resource/framework.xml", "<imageResource id=\"toolTip\" className=\"toolTip\"/>",
                      "<imageResource id=\"toolTip\" className=\"toolTip\"/>"
                      "<imageResource id=\"pushButton\" className=\"pushButton\"/>"
                      "<imageResource id=\"textClip\" className=\"textClip\"/>" +
                          workspaceCursors());
        start();
        ASSERT_TRUE(startupError.empty()) << startupError;
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "composite.xml");
        std::stringstream text;
        text << in.rdbuf();
        NEBResource::loadResource(aeris::XML::parse(text.str()));
        settle();
        localFiles = NEBObject::createWithXML<NEBLocalFileSystem>(aeris::XML::parse(R"(<fs id="localFS"/>)"));
    }
    // The workspace's cursors, as plain sprites.
    static std::string workspaceCursors() {
        // Defining the class is a side effect the returned XML depends on: each cursor entry names
        // "AlertRunCursor". The string is built before start(), so the name is known by the time
        // the resources are read.
        NEBClassDomain::currentDomain()->define("AlertRunCursor", [] { return std::make_shared<aeris::Sprite>(); });
        std::string cursors;
        for (const char* id : {"waitCursor", "splitSizeHCursor", "splitSizeVCursor", "crossCursor", "beamCursor",
                               "dragCursor", "dragCursorNone", "dragCursorCopy", "dragCursorLink"}) {
            cursors += "<imageResource id=\"";
            cursors += id;
            cursors += "\" className=\"AlertRunCursor\"/>";
        }
        return cursors;
    }
    // The package as the user's file "tools.pkg".
    std::shared_ptr<NEBFile> packageFile(const std::string& kind, const std::string& version) {
        package(kind, version);
        // The package object is dropped; what counts is the file it left in the home folder. The
        // copy gets the fixed name "tools.pkg", as the tests look for an extension called "tools",
        // and overwrites the copy made by an earlier step.
        std::filesystem::create_directories(home / "offered");
        std::filesystem::copy_file(home / ("made-" + kind + ".pkg"), home / "offered" / "tools.pkg",
                                   std::filesystem::copy_options::overwrite_existing);
        return NEBFileSystem::createNebFilesFromNative({(home / "offered" / "tools.pkg").string()}).at(0);
    }
    // Looked up afresh on each call, because an answer may close one alert and open another. Null
    // means that no alert is open or that the workspace is not a view.
    std::shared_ptr<NEBAlert> alert() {
        auto workspace = std::dynamic_pointer_cast<NEBView>(NEBApplication::get_instance()->get_workspace());
        return workspace ? std::dynamic_pointer_cast<NEBAlert>(workspace->findViewByID("alert")) : nullptr;
    }
    // "main text | sub text" of the open alert; empty when none is open.
    std::string asked() {
        // An open alert yields at least " | ", even with both texts empty, so an empty string can
        // only mean that none was found.
        auto open = alert();
        if (!open) return "";
        return open->get_mainText()->get_text() + " | " + open->get_subText()->get_text();
    }
    void press(std::uint32_t key) {
        stage->keyDown(key);
        stage->keyUp(key);
        // Runs the loop until nothing is pending, so that whatever the key set off, including a
        // follow-up alert, is in place when the caller looks.
        loop.loop()->runUntilIdle();
    }

    std::shared_ptr<NEBLocalFileSystem> localFiles;
};

TEST_F(AlertOfferRun, PackagesAreInstalledUpdatedAndRemovedAsTheUserAnswers) {
    startWithAlerts();
    auto extensions = handler();
    ASSERT_TRUE(extensions);
    auto application = aeris::NativeApplication::nativeApplication();
    std::vector<std::vector<std::string>> launched;
    // Records the command line instead of starting a program.
    application->setLauncher([&](const std::vector<std::string>& commandLine) { launched.push_back(commandLine); });
    application->setCommandLine({"/opt/lumora/lumora", "picture.lum"});
    const std::string install =
        "A plugin has been chosen to be opened. Would you like to install this plugin now? | tools";
    const std::string update =
        "A newer version of an already installed plugin has been chosen to be opened. Would you like to update "
        "this plugin now? | tools";
    const std::string remove =
        "An already installed plugin has been chosen to be opened. Would you like to remove this plugin now? | tools";
    const std::string installed =
        "The plugin has been installed and a reboot is now required. Would you like to reboot now? | ";
    const std::string removed =
        "The plugin has been removed and a reboot is now required. Would you like to reboot now? | ";

    // The steps share one installation and depend on their order. With nothing installed the
    // question is to install; with 1.0 installed, a package of 3.0 or 2.0 asks to update, and one
    // of 1.0 asks to remove. Moving a step would change the question that the next one expects.
    const struct {
        const char* kind;
        const char* version;
        std::string question;
        std::uint32_t answer;
        std::string then;  // the alert after the answer
        std::string installedAfter;
    } steps[] = {
        {"good", "1.0", install, aeris::Keyboard::ESCAPE, "", ""},
        {"good", "1.0", install, aeris::Keyboard::ENTER, installed, "1.0"},
        // A hostile package is refused and the installed one stays.
        {"traversal", "3.0", update, aeris::Keyboard::ENTER, "Could not install this plugin: | tools", "1.0"},
        {"good", "1.0", remove, aeris::Keyboard::ESCAPE, "", "1.0"},
        {"good", "2.0", update, aeris::Keyboard::ENTER, installed, "2.0"},
        {"good", "2.0", remove, aeris::Keyboard::ENTER, removed, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.kind) + " " + step.version);
        // The question has to be open as soon as the call returns, since no loop turn is run
        // before it is read.
        extensions->installExtension(packageFile(step.kind, step.version));
        EXPECT_EQ(asked(), step.question);
        press(step.answer);
        EXPECT_EQ(asked(), step.then);
        // Declining the restart ends it; the error alert has only its OK.
        if (!step.then.empty())
            press(step.then.rfind("Could not", 0) == 0 ? aeris::Keyboard::ENTER : aeris::Keyboard::ESCAPE);
        EXPECT_EQ(asked(), "");
        EXPECT_EQ(extensions->getInstalledVersion("tools"), step.installedAfter);
        // Each reboot offer in the loop is declined with Escape, so an install or removal by
        // itself must not request an exit.
        EXPECT_FALSE(application->exitRequested());
    }
    EXPECT_FALSE(std::filesystem::exists(home / "escaped"));

    // Accepting the restart ends the run, after which the program starts again as it was started.
    extensions->installExtension(packageFile("good", "3.0"));
    // The last step removed the extension, so this Enter answers an install question, and the next
    // one accepts the reboot.
    press(aeris::Keyboard::ENTER);
    EXPECT_EQ(asked(), installed);
    press(aeris::Keyboard::ENTER);
    EXPECT_TRUE(application->exitRequested());
    EXPECT_TRUE(application->relaunchRequested());
    application->relaunchIfRequested();
    // Comparing the whole list shows that exactly one launch took place, with the arguments given
    // to setCommandLine() above.
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"/opt/lumora/lumora", "picture.lum"}}));
}

// A file that cannot be read is reported, not offered.
TEST_F(AlertOfferRun, AnUnreadablePackageIsReported) {
    startWithAlerts();
    // A file object can be made for a path where nothing exists; the failure shows when the
    // install tries to use it. The alert then gives the full file name, while a package refused
    // after the question is shown as "tools".
    auto missing = NEBFileSystem::createNebFilesFromNative({(home / "absent.pkg").string()}).at(0);
    handler()->installExtension(missing);
    EXPECT_EQ(asked(), "Could not install this plugin: | absent.pkg");
    press(aeris::Keyboard::ENTER);
    EXPECT_EQ(asked(), "");
}

// Counts the calls that would run the update and does nothing else, so confirming the offer has no
// further effect.
class OfferingUpdater : public NEBAerisUpdater {
public:
    int runs = 0;
    void runUpdate(const std::shared_ptr<NEBStateMessage>&) override { ++runs; }
};

// With its own reply message the updater asks before installing.
TEST_F(AlertOfferRun, AnOfferedUpdateIsInstalledOnlyWhenConfirmed) {
    startWithAlerts();
    auto updater = NEBObject::create<OfferingUpdater>();
    // The same updater gets both answers. Escape must leave the count at 0 and Enter raise it to
    // 1, which the check after the loop relies on. Each pass builds a new message, so nothing
    // carries over from the declined offer.
    for (const auto key : {aeris::Keyboard::ESCAPE, aeris::Keyboard::ENTER}) {
        auto offer = std::make_shared<NEBStateMessage>("checkUpdate", updater, NEBUpdater::STATE_UPDATE_AVAILABLE);
        Value data = Value::map();
        data.set("currentVersion", "2.0.0");
        data.set("latestVersion", "2.1.0");
        offer->set_data(data);
        EXPECT_TRUE(updater->stateMessage(offer));
        EXPECT_EQ(asked(),
                  "A newer version of this application is available. Do you want to update the application now? | "
                  "Current version:\t2.0.0\nNew version:\t\t2.1.0");
        ASSERT_TRUE(alert());
        EXPECT_EQ(std::dynamic_pointer_cast<NEBButton>(alert()->findViewByID("alertOk"))->get_title(), "Update");
        press(key);
        EXPECT_EQ(asked(), "");
    }
    EXPECT_EQ(updater->runs, 1);
}

// Counts the reports and passes each on to the base class, so the handler still behaves as it
// normally does.
class CountingBrowserHandler : public NEBOmbrelExtensionHandler {
public:
    int reports = 0;
    void dispatchExtensionsLoaded() override {
        ++reports;
        NEBOmbrelExtensionHandler::dispatchExtensionsLoaded();
    }
};

// The browser variant reads the page's domain list below the application folder.
TEST_F(ExtensionRun, TheBrowserVariantLoadsTheDomainsList) {
    // Of the four names, the empty one and "../outside" must leave no record, while "absent", a
    // valid name without a folder, gets one marked as not loaded.
    writeFile("plugins/site.xml",
              "<list><extensions><extension name='good'/><extension name=''/><extension name='../outside'/>"
              "<extension name='absent'/></extensions></list>");
    writeFile("plugins/good/manifest.xml", "<plugin><cmfs/><extensions><file url='ui.xml'/></extensions></plugin>");
    writeFile("plugins/good/resource/ui.xml",
              "<resources><resource id='webRes'><xmlResource id='webUI'><container><windows>"
              "<testWindow id='fromWeb'/></windows></container></xmlResource></resource></resources>");
    // atOnce tells whether the report comes within loadExtensions() itself. That is so for a
    // missing or empty domain and for one with a slash in it, even "../plugins/site", which would
    // lead back to the existing list. "nowhere" is a plain name without a list, so its report
    // comes later, with no records.
    const struct {
        const char* domain;  // null: no parameter
        std::vector<std::string> names;
        bool atOnce;
    } cases[] = {
        {nullptr, {}, true},  {"", {}, true},         {"../plugins/site", {}, true},
        {"site/x", {}, true}, {"nowhere", {}, false}, {"site", {"good", "absent"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain ? c.domain : "(none)");
        Value parameters = Value::map();
        if (c.domain) parameters.set("domain_id", c.domain);
        resetRun();
        start(parameters);
        ASSERT_TRUE(startupError.empty()) << startupError;
        auto browser = NEBObject::create<CountingBrowserHandler>();
        browser->loadExtensions();
        // Read before the loop runs again, to tell an immediate report from a later one. The
        // second check, after pumping, makes sure that either way there was exactly one.
        EXPECT_EQ(browser->reports, c.atOnce ? 1 : 0);
        lumora::test::pumpUntil(*loop.loop(), [&] { return browser->reports > 0; });
        EXPECT_EQ(browser->reports, 1);
        std::vector<std::string> names;
        const Value records = browser->getLoadedExtensions();
        for (std::size_t i = 0; i < records.size(); ++i) names.push_back(records.at(i).get("name").asString());
        EXPECT_EQ(names, c.names);
        if (!c.names.empty()) {
            // The records keep the order of the list, "good" before "absent", and the resource
            // path is relative to the application folder.
            EXPECT_EQ(records.at(0).get("resources").asString(), "plugins/good/resource/");
            EXPECT_FALSE(NEBXMLResource::getXML("webUI").isNull());
            EXPECT_FALSE(records.at(1).get("loaded").asBool());
        }
    }
}

}  // namespace
}  // namespace neb::test
