// Framework files on the desktop clipboard: the general clipboard of the runtime talks to
// a private Xvfb, and xclip stands for the other program.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../aeris/window/XclipRun.h"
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

using lumora::test::findProgram;

class ClipboardFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto xvfb = findProgram("Xvfb");
        auto found = findProgram("xclip");
        if (!xvfb || !found) GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/setup installs them)";
        xclip = *found;
        screen = std::make_unique<lumora::test::VirtualScreen>(*xvfb);
        display = screen->display();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ours = aeris::X11Clipboard::connect(display.c_str());
        ASSERT_TRUE(ours);
        aeris::Clipboard::setSystemTextBackend(ours);
        aeris::Clipboard::generalClipboard()->clear();
        clipboard = NEBObject::create<NEBAerisClipboard>();
        NEBClipboard::set_generalClipboard(clipboard);
        NEBLocalFileSystem::connectClipboard();
    }
    void TearDown() override { aeris::Clipboard::setSystemTextBackend(nullptr); }

    NEBFilePtr localFile(const std::shared_ptr<NEBLocalFileSystem>& system, const std::string& nativePath) {
        auto file = system->getNewFileObject();
        file->set_pathname(system->fromNativePath(nativePath));
        return file;
    }
    std::string fetch(const std::string& target) {
        aeris::XclipRun run(xclip, display, {"-o", "-t", target});
        return run.read(*ours);
    }
    std::unique_ptr<aeris::XclipRun> offer(const std::string& target, const std::string& bytes) {
        std::ofstream(dir / "offer", std::ios::binary) << bytes;
        auto run = std::make_unique<aeris::XclipRun>(
            xclip, display, std::vector<std::string>{"-verbose", "-i", "-t", target}, (dir / "offer").string(), true);
        run->read(*ours, "Waiting for selection request");
        EXPECT_NE(fetch("TARGETS").find(target), std::string::npos);
        return run;
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir dir;
    std::unique_ptr<lumora::test::VirtualScreen> screen;
    std::string xclip;
    std::string display;
    std::shared_ptr<aeris::X11Clipboard> ours;
    std::shared_ptr<NEBAerisClipboard> clipboard;
};

// Local files go out as a URI list (a file of another kind of file system stays behind);
// a list copied elsewhere comes back as files of the first local file system.
TEST_F(ClipboardFilesTest, FrameworkFilesTravelBothWays) {
    auto remote = NEBObject::create<NEBFileSystem>();
    auto local = NEBObject::create<NEBLocalFileSystem>();
    auto second = NEBObject::create<NEBLocalFileSystem>();
    auto elsewhere = remote->getNewFileObject();
    elsewhere->set_pathname("far/away.txt");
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
