// Framework files on the desktop clipboard: the general clipboard of the runtime talks to
// a private Xvfb, and xclip stands for the other program.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../aeris/window/XclipRun.h"
#include "FileSystemTestSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/File.h"
#include "neb/core/NEBClipboard.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace neb::test {
namespace {

class ClipboardFilesTest : public aeris::XclipTest {
protected:
    std::string startScreen(const std::string& xvfb) override {
        screen = std::make_unique<lumora::test::VirtualScreen>(xvfb);
        return screen->display();
    }
    void SetUp() override {
        aeris::XclipTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        clipboard = NEBObject::create<NEBAerisClipboard>();
        NEBClipboard::set_generalClipboard(clipboard);
        NEBLocalFileSystem::connectClipboard();
    }

    NEBFilePtr localFile(const std::shared_ptr<NEBLocalFileSystem>& system, const std::string& nativePath) {
        auto file = system->getNewFileObject();
        file->set_pathname(system->fromNativePath(nativePath));
        return file;
    }

    lumora::test::FileSystemFixtureState state;
    std::unique_ptr<lumora::test::VirtualScreen> screen;
    std::shared_ptr<NEBAerisClipboard> clipboard;
};

// Local files go out as a URI list (a file of another kind of file system stays behind);
// a list copied elsewhere comes back as files of the first local file system.
TEST_F(ClipboardFilesTest, FrameworkFilesTravelBothWays) {
    auto remote = NEBObject::createWithXML<NEBFileSystem>(aeris::XML::parse(R"(<fileSystem id="remoteFS"/>)"));
    auto local = NEBObject::createWithXML<NEBLocalFileSystem>(aeris::XML::parse(R"(<fs id="localFS"/>)"));
    auto second = NEBObject::createWithXML<NEBLocalFileSystem>(aeris::XML::parse(R"(<fs id="otherFS"/>)"));
    auto elsewhere = remote->getNewFileObject();
    elsewhere->set_pathname("remoteFS/far/away.txt");
    clipboard->setData(NEBClipboard::FORMAT_FILELIST, Value::array({localFile(local, "/tmp/two words.txt"), elsewhere,
                                                                    localFile(second, "/tmp/b.png")}));
    EXPECT_EQ(fetch("text/uri-list"), "file:///tmp/two%20words.txt\r\nfile:///tmp/b.png\r\n");

    auto run = offer("text/uri-list", "file:///srv/a%20b.txt\r\nhttps://example.org/x\r\nfile:///srv/c\r\n");
    const Value pasted = clipboard->getData(NEBClipboard::FORMAT_FILELIST);
    std::vector<std::string> paths;
    for (const Value& item : pasted.items()) {
        auto file = item.asObject<NEBFile>();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->get_fileSystem(), local);
        paths.push_back(file->getNativePath());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/srv/a b.txt", "/srv/c"}));
}

// Something that is no file ends the copy before anything is put; without a local file
// system a pasted list is empty, never null.
TEST_F(ClipboardFilesTest, NoFileIsRefusedAndNoLocalSystemGivesAnEmptyList) {
    clipboard->setTextData(NEBClipboard::FORMAT_TEXT, "kept");
    for (const Value& stranger : {Value(nullptr), Value("a.txt")}) {
        EXPECT_THROW(clipboard->setData(NEBClipboard::FORMAT_FILELIST, Value::array({stranger})), aeris::TypeError);
        EXPECT_EQ(fetch("UTF8_STRING"), "kept");
    }
    auto run = offer("text/uri-list", "file:///srv/c\r\n");
    const Value pasted = clipboard->getData(NEBClipboard::FORMAT_FILELIST);
    EXPECT_TRUE(pasted.isArray());
    EXPECT_TRUE(pasted.empty());
}

}  // namespace
}  // namespace neb::test
