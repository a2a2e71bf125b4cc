/*
 * Checks the file object and the plain file system behind it: how a pathname is taken apart and
 * resolved, how a file is written to XML and read back, and how operations report failure. A
 * pathname starts with the id of its file system, and that id is also what a stored element refers
 * to. Asynchronous calls that are refused answer the recorder on a later turn of the main loop,
 * while the synchronous forms throw at once. Replies also drive the command queue of the file
 * system, which the last test follows step by step.
 */
#include <gtest/gtest.h>

#include "FileSystemTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "support/ErrorId.h"

using namespace neb;
using lumora::test::FileSystemFixtureState;

namespace {

class FileObjectTest : public ::testing::Test {
protected:
    // Has to stay the first member: the file system below is created by its own initializer, and
    // the fixture state must already be set up by then.
    FileSystemFixtureState state;
    NEBFileSystemPtr makeSystem(const std::string& markup) {
        return NEBObject::createWithXML<NEBFileSystem>(aeris::XML::parse(markup));
    }
    NEBFileSystemPtr fs = makeSystem(R"(<fileSystem id="localFS"/>)");
    // Builds a file from attributes alone; nothing has to exist on disk. Tests that need another
    // file system replace it afterwards with set_fileSystem.
    NEBFilePtr at(const std::string& pathname, bool directory = false) {
        auto file = NEBObject::create<NEBFile>();
        file->set_fileSystem(fs);
        file->set_pathname(pathname);
        file->set_isDirectory(directory);
        return file;
    }
};

TEST_F(FileObjectTest, PathnameSplitsIntoPathArrayAndName) {
    struct Case {
        const char* pathname;
        std::vector<std::string> array;
        const char* name;
        const char* path;
        const char* extension;
    };
    // The name is what follows the last slash, and the segments before it form the array. An empty
    // segment is kept: "localFS//a" gives "localFS" and "". Without a slash the whole text is the
    // file system, and the name is empty. The extension is whatever follows the last dot, with its
    // case kept, even for ".profile"; in "..\..\x" that leaves "\x".
    const Case cases[] = {
        {"localFS/a/b.txt", {"localFS", "a"}, "b.txt", "localFS/a/", "txt"},
        {"localFS/a\\b.txt", {"localFS"}, "a\\b.txt", "localFS/", "txt"},  // a backslash is part of a name
        {"localFS/..\\..\\x", {"localFS"}, "..\\..\\x", "localFS/", "\\x"},
        {"localFS", {"localFS"}, "", "localFS/", ""},
        {"localFS/", {"localFS"}, "", "localFS/", ""},
        {"localFS//a", {"localFS", ""}, "a", "localFS//", ""},
        {"localFS/.profile", {"localFS"}, ".profile", "localFS/", "profile"},
        {"localFS/archive.tar.GZ", {"localFS"}, "archive.tar.GZ", "localFS/", "GZ"},
        {"localFS/ends.", {"localFS"}, "ends.", "localFS/", ""},
    };
    for (const auto& c : cases) {
        auto file = at(c.pathname);
        EXPECT_EQ(file->get_pathArray(), c.array) << c.pathname;
        EXPECT_EQ(file->get_name(), c.name) << c.pathname;
        EXPECT_EQ(file->get_path(), c.path) << c.pathname;
        EXPECT_EQ(file->get_extension(), c.extension) << c.pathname;
    }
    auto fresh = NEBObject::create<NEBFile>();
    EXPECT_EQ(fresh->get_pathname(), "/");
    // A leading slash is refused here, and the old pathname survives the failed call.
    EXPECT_THROW(fresh->set_pathname("/localFS/a"), aeris::ArgumentError);
    EXPECT_EQ(fresh->get_pathname(), "/");
    fresh->set_name("n");
    // Unlike set_pathname, set_path accepts a leading slash and drops it, and it keeps the name
    // that was set before: "/localFS/a/" and "n" join to "localFS/a/n".
    fresh->set_path("/localFS/a/");
    EXPECT_EQ(fresh->get_pathname(), "localFS/a/n");
}

TEST_F(FileObjectTest, ResolvePathStaysBelowTheRoot) {
    struct Case {
        const char* from;
        const char* relative;
        const char* pathname;  // nullptr: refused
    };
    // Segments are applied one by one: "." and empty ones are skipped, and ".." removes the last
    // folder. From "localFS/", "a//b/../c" goes to a, then a/b, back to a, then a/c. Once ".."
    // would remove the file system itself, the whole path is refused, as with "../.." from
    // "localFS/a". Absolute paths are refused too.
    const Case cases[] = {
        {"localFS/", "a//b/../c", "localFS/a/c/"},
        {"localFS/", "x/y/../../z", "localFS/z/"},
        {"localFS/", "ab/cd/../e", "localFS/ab/e/"},
        {"localFS/", "./a/./b", "localFS/a/b/"},
        {"localFS/", "..", nullptr},
        {"localFS/", "../x", nullptr},
        {"localFS/a", "../..", nullptr},
        {"localFS/a", "..", "localFS/"},
        {"localFS/a", "b/..", "localFS/a/"},
        {"localFS/", "/etc", nullptr},
        {"localFS/d", "e", "localFS/d/e/"},
    };
    for (const auto& c : cases) {
        auto resolved = at(c.from, true)->resolvePath(c.relative);
        if (!c.pathname) {
            EXPECT_FALSE(resolved) << c.from << " + " << c.relative;
            continue;
        }
        ASSERT_TRUE(resolved) << c.from << " + " << c.relative;
        EXPECT_EQ(resolved->get_path(), c.pathname) << c.from << " + " << c.relative;
    }
    // Only a directory can be the starting point; a plain file gives null.
    EXPECT_FALSE(at("localFS/f.txt")->resolvePath("a"));
}

TEST_F(FileObjectTest, FileObjectOperations) {
    auto file = at("localFS/a/b.txt");
    auto parent = file->parent();
    EXPECT_EQ(parent->get_pathname(), "localFS/a");
    EXPECT_EQ(parent->get_name(), "a");
    // The root is its own parent, so a loop that climbs with parent() must not wait for null.
    EXPECT_EQ(at("localFS/", true)->parent()->get_pathname(), "localFS/");
    EXPECT_EQ(at("localFS/", true)->appendDir("documents")->get_pathname(), "localFS/documents");
    // Appending to something that is not a directory gives null, not an exception.
    EXPECT_FALSE(file->appendDir("x"));
    // The appended name has to be one real segment: no separator, no dot name, no line break and
    // not empty. Otherwise it could point to another folder than the one it is added to.
    for (const char* hostile : {"..", ".", "a/b", "a\nb", "", "x\r"})
        EXPECT_FALSE(at("localFS/", true)->appendFile(hostile)) << hostile;
    EXPECT_TRUE(file->clone()->sameAs(*file));
    // Two files are the same only if pathname, directory flag and file system all agree. Here just
    // the flag differs, and below just the file system.
    EXPECT_FALSE(at("localFS/a/b.txt", true)->sameAs(*file));
    auto other = makeSystem(R"(<fileSystem id="otherFS"/>)");
    auto elsewhere = at("localFS/a/b.txt");
    elsewhere->set_fileSystem(other);
    EXPECT_FALSE(elsewhere->sameAs(*file));
    // The leading slash of a native path is optional on the way in but present on the way out, so
    // "var/x" would come back as "/var/x".
    EXPECT_EQ(fs->fromNativePath("/var/x"), "localFS/var/x");
    EXPECT_EQ(fs->fromNativePath("var/x"), "localFS/var/x");
    EXPECT_EQ(fs->toNativePath("localFS/var/x"), "/var/x");
}

TEST_F(FileObjectTest, FileElementRoundTrips) {
    // The ampersand and angle brackets are special in XML, so they have to be escaped on writing
    // and restored on reading. The second case covers the root, which has an empty name.
    for (auto [pathname, directory] : {std::pair{"localFS/a & b/<c>.txt", false}, std::pair{"localFS/", true}}) {
        auto file = at(pathname, directory);
        auto element = file->serialize();
        EXPECT_EQ(element.child("fileSystem")[0].toString(), "localFS");
        auto back = NEBFile::deserialize(element);
        ASSERT_TRUE(back) << pathname;
        EXPECT_TRUE(back->sameAs(*file)) << pathname;
    }
    // The element holds only the id of the file system, so reading it back needs a file system
    // with that id. An unknown id gives null.
    EXPECT_FALSE(
        NEBFile::deserialize(aeris::XML::parse("<file><pathname>nowhere/a</pathname><isDirectory>false</"
                                               "isDirectory><fileSystem>nowhere</fileSystem></file>")));
    // A stored element must not name a path outside its file system.
    EXPECT_FALSE(
        NEBFile::deserialize(aeris::XML::parse("<file><pathname>localFS/../x</pathname><isDirectory>true</"
                                               "isDirectory><fileSystem>localFS</fileSystem></file>")));
    // The first segment of the pathname and the file system named in the element have to agree.
    EXPECT_FALSE(NEBFile::deserialize(aeris::XML::parse(
        "<file><pathname>otherFS/x</pathname><isDirectory>true</isDirectory><fileSystem>localFS</fileSystem></file>")));
}

TEST_F(FileObjectTest, ReadsItsElement) {
    struct Case {
        const char* markup;
        const char* name;
        const char* login;
        const char* password;
        std::uint32_t threads;
    };
    // The login is the first part of the comma-separated auth value and the password the last, so
    // a middle part is dropped and a single part serves as both. The thread count defaults to 1.
    // It is cut to a whole number and wrapped to 32 bits: 4294967298.7 becomes 4294967298, and
    // minus 4294967296 that leaves 2.
    const Case cases[] = {
        {R"(<fileSystem id="a"/>)", "", "", "", 1},
        {R"(<fileSystem id="a" name="Server" auth="me,secret" threads="4"/>)", "Server", "me", "secret", 4},
        {R"(<fileSystem id="a" auth="me,mid,secret"/>)", "", "me", "secret", 1},
        {R"(<fileSystem id="a" auth="both"/>)", "", "both", "both", 1},
        {R"(<fileSystem id="a" threads="4294967298.7"/>)", "", "", "", 2},
    };
    for (const auto& c : cases) {
        auto system = makeSystem(c.markup);
        EXPECT_EQ(system->get_name(), c.name) << c.markup;
        EXPECT_EQ(system->get_authlogin(), c.login) << c.markup;
        EXPECT_EQ(system->get_authpassword(), c.password) << c.markup;
        // Account information counts as present as soon as the auth attribute is there, whatever
        // it contains.
        EXPECT_EQ(system->get_hasAccountInfo(), std::string(c.markup).find("auth") != std::string::npos);
        EXPECT_EQ(system->get_threadCount(), c.threads) << c.markup;
    }
}

TEST_F(FileObjectTest, ChecksAnswerOnALaterTurn) {
    auto readonly = makeSystem(R"(<fileSystem id="ro" readonly="true"/>)");
    auto loose = NEBObject::create<NEBFile>();
    auto roFile = at("localFS/a.txt");
    roFile->set_fileSystem(readonly);
    struct Case {
        std::function<void(NEBFileRequest)> call;
        const char* description;
    };
    // Each case gets past the earlier checks and stops at a different one. Loading from the
    // read-only system passes the read-only check, which concerns writing, and then ends at the
    // plain file system, which has no loading of its own.
    const Case cases[] = {
        {[&](NEBFileRequest r) { loose->loadFile(r); }, "No filesystem specified!"},
        {[&](NEBFileRequest r) { roFile->saveFile(r); }, "Filesystem is readonly!"},
        {[&](NEBFileRequest r) { roFile->loadFile(r); }, "Not implemented !"},
        {[&](NEBFileRequest r) { at("localFS/a.txt")->getDirectory(r); }, "File is not a directory !"},
        {[&](NEBFileRequest r) { at("localFS/d", true)->loadFile(r); }, "File is a directory !"},
        {[&](NEBFileRequest r) { at("localFS/d", true)->moveFile(at("localFS/e"), r); }, "File is a directory !"},
        // Without the dialog module nothing can browse.
        {[&](NEBFileRequest r) { at("localFS/d", true)->browseForDirectory(r); }, "No file dialog is available!"},
    };
    for (const auto& c : cases) {
        state.recorder->answers.clear();
        c.call(NEBFileRequest::to(state.recorder, "req"));
        // The answer must not arrive inside the call, so a caller can finish its own setup before
        // the reply comes in.
        EXPECT_TRUE(state.recorder->answers.empty()) << c.description;
        state.loop->runUntilIdle();
        state.loop->advance(1);
        ASSERT_EQ(state.recorder->answers.size(), 1u) << c.description;
        const auto& answer = state.recorder->answers[0];
        EXPECT_EQ(answer.selector, "req");
        EXPECT_EQ(answer.state, "fileError");
        EXPECT_EQ(answer.data["errorCode"].asInt(), -1);
        EXPECT_EQ(answer.data["errorDescription"].asString(), c.description);
    }
    // There is no request to answer in the synchronous form, so the same refusals come as
    // exceptions.
    EXPECT_THROW(loose->exists_sync(), aeris::IllegalOperationError);
    EXPECT_THROWS_ERROR_ID(roFile->loadFile_sync(), aeris::IllegalOperationError, 0);
    // The directory check of the async form does not hold for the synchronous move.
    EXPECT_THROWS_ERROR_ID(at("localFS/d", true)->moveFile_sync(at("localFS/e")), aeris::IllegalOperationError, 0);
}

TEST_F(FileObjectTest, RepliesUnlockAndRunTheQueueInOrder) {
    std::vector<std::string> ran;
    auto reply = [&](const std::string& selector) {
        NEBFileReply r;
        r.message = std::make_shared<NEBStateMessage>(selector, state.recorder);
        return r;
    };
    // Queued commands wait until a reply is sent. Had this one run on being added, its completion
    // would be the first recorded answer instead of the error.
    fs->addCommandToQueue([&] {
        ran.push_back("first");
        fs->sendCompleteMsg(reply("first"), false);
    });
    fs->addCommandToQueue([&] { ran.push_back("second"); });
    // The error reply is recorded first, then the queue runs: "first" sends its own completion,
    // and "second" follows. That makes two answers, as "second" sends none. Both are there without
    // a turn of the main loop, unlike the refusals in the test before.
    fs->sendErrorMsg(reply("start"), 3003, "raw text", false);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(state.recorder->answers.size(), 2u);
    // The known id 3003 replaces the raw text that was passed in. Ids without a text of their own,
    // such as 3015 and -1 below, keep the caller's words.
    EXPECT_EQ(state.recorder->answers[0].data["errorDescription"].asString(), "No file or folder of that name.");
    EXPECT_EQ(state.recorder->answers[1].state, "fileComplete");
    // The words the program's other failed writes say for the cause.
    EXPECT_EQ(NEBFileSystem::replaceErrorStringForKnownId(3004, "raw"), "Not enough space on the disk.");
    EXPECT_EQ(NEBFileSystem::replaceErrorStringForKnownId(3017, "raw"),
              "The file is larger than this process may write (its file-size limit).");
    EXPECT_EQ(NEBFileSystem::replaceErrorStringForKnownId(3015, "kept"), "kept");
    EXPECT_EQ(NEBFileSystem::replaceErrorStringForKnownId(-1, "kept"), "kept");
    auto custom = reply("progress");
    // A reply can carry its own state name for progress messages, and the receiver then sees that
    // name as the state.
    custom.progress = "myProgress";
    fs->sendProgressMsg(custom, 10, 20);
    EXPECT_EQ(state.recorder->answers.back().state, "myProgress");
    EXPECT_EQ(state.recorder->answers.back().data["bytestotal"].asNumber(), 20);
    // Only a plain file system exists in this test, so no file object can be made for a native
    // path, and the list stays empty.
    EXPECT_TRUE(NEBFileSystem::createNebFilesFromNative({"/tmp"}).empty());
}

}  // namespace
