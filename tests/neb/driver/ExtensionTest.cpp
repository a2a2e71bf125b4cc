#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "DriverTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "neb/application/NEBExtensionHandler.h"
#include "neb/application/NEBExtensionPackage.h"
#include "neb/application/NEBResourcePackage.h"
#include "neb/driver/NEBAerisExtensionHandler.h"
#include "neb/resource/NEBXMLResource.h"

namespace neb::test {
namespace {

// Start-up with a home folder of the test's own, whose "lumora-plugins" folder holds the
// user's extensions.
class ExtensionRun : public StartupRun {
public:
    void SetUp() override {
        StartupRun::SetUp();
        appLog().clear();
        if (const char* old = std::getenv("HOME")) oldHome = old;
        ::setenv("HOME", home.path().c_str(), 1);
        replaceInFile("NEBConfig.xml", "<entry name=\"language\"",
                      "<entry name=\"plugin-suffix\" value=\"lumora-plugins\" isStatic=\"true\"/>\n"
                      "    <entry name=\"language\"");
    }
    void TearDown() override {
        if (oldHome)
            ::setenv("HOME", oldHome->c_str(), 1);
        else
            ::unsetenv("HOME");
        StartupRun::TearDown();
    }
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& line : appLog())
            if (line.find("broadcast " + std::string(NEBApplication::SELECTOR_APP_PRE_INIT)) == 0) out.push_back(line);
        return out;
    }

    lumora::test::TempDir home;
    std::optional<std::string> oldHome;
};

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
    home.write("lumora-plugins/broken/manifest.xml", "<plugin><cmfs/><extensions>");
    home.write("lumora-plugins/notAPlugin/readme.txt", "no manifest");
    start();
    ASSERT_TRUE(startupError.empty()) << startupError;
    ASSERT_TRUE(NEBFramework::get_instance()->get_startupComplete());
    EXPECT_EQ(reports().size(), 1u);

    const Value records = NEBDriver::get_instance()->get_extensionHandler()->getLoadedExtensions();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records.at(0).get("name").asString(), "broken");
    EXPECT_FALSE(records.at(0).get("loaded").asBool());
    EXPECT_TRUE(records.at(0).get("loaded").isBool());
    EXPECT_EQ(records.at(1).get("name").asString(), "coded");
    EXPECT_TRUE(records.at(1).get("loaded").isUndefined());
    EXPECT_FALSE(NEBXMLResource::getXML("goodUI").isNull());
    // Their XML resources became containers, whose windows joined the workspace before
    // the application started.
    const auto& log = appLog();
    const auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    EXPECT_LT(at("addWindow fromCoded"), at("addWindow fromGood"));
    EXPECT_LT(at("addWindow fromGood"), at(reports().at(0)));
}

TEST_F(ExtensionRun, NoneFoundReportsAtOnce) {
    home.write("lumora-plugins/empty/readme.txt", "no manifest");
    start();
    ASSERT_TRUE(startupError.empty()) << startupError;
    EXPECT_TRUE(NEBFramework::get_instance()->get_startupComplete());
    EXPECT_EQ(NEBDriver::get_instance()->get_extensionHandler()->getLoadedExtensions().size(), 0u);
}

class ExtensionInstallRun : public ExtensionRun {
protected:
    std::shared_ptr<NEBAerisExtensionHandler> handler() {
        return std::dynamic_pointer_cast<NEBAerisExtensionHandler>(NEBDriver::get_instance()->get_extensionHandler());
    }
    NEBExtensionPackage package(const std::string& kind, const std::string& version,
                                const std::string& fileName = "tools.pkg") {
        const auto out = home / ("made-" + kind + ".pkg");
        const std::string command = "/usr/bin/python3 '" +
                                    (lumora::test::sourceDir() / "tests/neb/driver/extpkg_writer.py").string() + "' '" +
                                    out.string() + "' " + kind + " '" + version + "'";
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

    NEBResourcePackage::set_inflateLimit(1 << 20);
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
        EXPECT_THROW(extensions->doInstallExtension(package(c.kind, c.version, c.fileName)), aeris::Error);
        EXPECT_EQ(extensions->getInstalledVersion("tools"), "2.0");
        EXPECT_FALSE(std::filesystem::exists(home / "escaped"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/escaped"));
        int entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(home / "lumora-plugins")) entries += !e.path().empty();
        EXPECT_EQ(entries, 1);
    }
    NEBResourcePackage::set_inflateLimit(std::size_t{512} * 1024 * 1024);

    extensions->doUninstallExtensionByName("..");
    EXPECT_TRUE(std::filesystem::exists(home.path()));
    extensions->doUninstallExtensionByName("tools");
    EXPECT_EQ(extensions->getInstalledVersion("tools"), "");
}

}  // namespace
}  // namespace neb::test
