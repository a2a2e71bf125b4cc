// The "email" context: stored attachments, mail through a real SMTP server (aiosmtpd with
// STARTTLS and AUTH) read back by Python's email package, and the desktop's mail program
// (xdg-email with a stand-in mailto handler in private XDG folders).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "ServiceFixtures.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/MailMessage.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/ServiceThreads.h"
#include "support/FileSizeLimit.h"
#include "support/LoopPump.h"
#include "support/ProgramOutput.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

extern char** environ;

namespace extension::native::test {
namespace {

namespace fs = std::filesystem;
using aeris::Value;
using lumora::test::runProgram;
using lumora::test::ScopedEnv;

// The loop variable is unsigned so that bytes from 0x80 up shift correctly: 0x89 gives 8 and 9,
// where a signed char could give a negative index.
std::string mailHex(const std::string& bytes) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Despite the method's name the content need not be text: the attachment test sends a zero byte
// and 0xff through here and expects both back.
std::shared_ptr<aeris::ByteArray> mailBytes(const std::string& s) {
    auto a = std::make_shared<aeris::ByteArray>();
    a->writeUTFBytes(s);
    return a;
}

// Stands in for the sheet: keeps what it was shown; the test writes and presses.
class TestComposer : public MailComposer {
public:
    // The draft and both callbacks are kept even when it refuses, but only an accepted draft
    // counts as shown.
    bool present(const ComposedMail& draft, const std::vector<std::string>& names, Send send,
                 std::function<void()> cancel) override {
        draft_ = draft;
        names_ = names;
        send_ = std::move(send);
        cancel_ = std::move(cancel);
        if (refuse_) return false;
        ++shown_;
        return true;
    }
    // Works on a copy, so the draft stays as presented and can be sent again with other
    // recipients. The earlier answer is cleared first, so a value found afterwards belongs to this
    // press. The answer may come during the call, as for a bad address, or later through the loop.
    void pressSend(const std::vector<std::string>& to) {
        ComposedMail mail = draft_;
        mail.to = to;
        shownError_.reset();
        send_(mail, [this](const std::string& error) { shownError_ = error; });
    }

    int shown_ = 0;
    ComposedMail draft_;
    std::vector<std::string> names_;
    Send send_;
    std::function<void()> cancel_;
    // Empty optional: no answer yet. Empty string: the mail was sent. Other text: the error to
    // show.
    std::optional<std::string> shownError_;
    bool refuse_ = false;  // cannot come up (no window, one already open)
};

class MailContextTest : public ::testing::Test {
protected:
    // The storage path is set and the remembered folders are dropped before the context and the
    // attachment folder are asked for, so no test works in the folders of the one before.
    void SetUp() override {
        fs::create_directories(dir_ / "cache");
        fs::create_directories(dir_ / "storage");
        aeris::File::setApplicationStoragePath(dir_ / "storage");
        resetMailFoldersForTesting();
        registerLumoraExtension();
        mail_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "email");
        ASSERT_TRUE(mail_);
        folder_ = attachmentFolder().value_or(fs::path());
        ASSERT_FALSE(folder_.empty());
    }
    // The composer, the server, the certificate file and the mail folders are shared by the whole
    // process and would reach the next test. Service threads are joined before any of it is taken
    // away, and pending hand-overs end before their folders are reset.
    void TearDown() override {
        joinServiceThreads();
        setMailComposer(nullptr);
        saveMailServer(std::nullopt);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        waitForMailHandOvers();
        resetMailFoldersForTesting();
    }

    // Returns the path of the stored file, or "error". Position 0 empties the folder first; higher
    // positions add to it.
    std::string save(const std::string& bytes, const std::string& type, const std::string& name, int position) {
        return mail_->call("saveFile", mailBytes(bytes), type, name, position).asString();
    }
    // With the error code a missing folder gives an empty list instead of an exception. The names
    // are sorted because directory order is unspecified.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& e : fs::directory_iterator(folder_, error)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Sets up everything a send needs: the authority that vouches for the test server's
    // certificate, the stored account and the composer. A password other than the server's own
    // makes the sign-in fail.
    void useServer(const SmtpServer& server, const std::string& password) {
        aeris::NetworkSettings::setCertificateAuthorityFile(server.caFile());
        saveMailServer(MailServer{"127.0.0.1", server.port(), true, "alice", "alice@example.org"}, password);
        setMailComposer(composer_);
    }
    // No mailto handler anywhere the desktop's tools look.
    void isolateDesktop() {
        env_.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_ / "data").string()));
        env_.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_DIRS", (dir_ / "nodata").string()));
        env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_ / "config").string()));
        env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", (dir_ / "noconfig").string()));
        // These two variables are guarded here and then removed below, so the desktop's tools find
        // them absent, not merely empty.
        env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", ""));
        env_.emplace_back(std::make_unique<ScopedEnv>("MAILER", ""));
        env_.emplace_back(std::make_unique<ScopedEnv>("DISPLAY", ":86"));  // what xdg-open asks for; never opened
        ::unsetenv("MAILER");
        ::unsetenv("XDG_CURRENT_DESKTOP");
    }

    // Must stay the first member: cacheHome_ builds its path from it, and members are initialised
    // in the order of their declaration.
    lumora::test::TempDir dir_;
    ScopedEnv cacheHome_{"XDG_CACHE_HOME", (dir_ / "cache").string()};
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    std::shared_ptr<aeris::ExtensionContext> mail_;
    fs::path folder_;
    std::shared_ptr<TestComposer> composer_ = std::make_shared<TestComposer>();
};

// The server's settings are replaced whole: a write that fails on a full disk or is killed
// halfway says what failed and leaves the settings and the password before as they were.
TEST_F(MailContextTest, AFailedSaveOfTheServerSaysSoAndKeepsTheOneBefore) {
    // An empty string means saved; otherwise the returned text is the message for the user.
    ASSERT_EQ(saveMailServer(MailServer{"mail.example.org", 587, true, "alice", "alice@example.org"}, "first"), "");
    const auto file = dir_ / "storage" / "mail-server.json";
    const std::string before = lumora::test::readWholeFile(file);
    ASSERT_NE(before, "");
    const MailServer next{"smtp.example.net", 465, true, "bob", "bob@example.net"};
    // Each case breaks the same save at a different point, and the checks after it are the same
    // for all.
    const struct {
        const char* name;
        std::function<std::string()> save;
    } cases[] = {
        {"a full disk",
         [&] {
             // The limit ends with the lambda, so the checks that follow and the next case run
             // without it.
             lumora::test::FileSizeLimit full(8);
             return saveMailServer(next, "second");
         }},
        // The new settings fit under the limit, the password's store (its password a byte
        // longer) does not: the new server with the old password would send that password to
        // a host it was never given for.
        {"the password refused",
         [&] {
             lumora::test::FileSizeLimit full(fs::file_size(dir_ / "storage" / "EncryptedLocalStore" / "items"));
             return saveMailServer(next, "second");
         }},
        {"a write killed halfway",
         [&] {
             aeris::atomicFile::failNextWriteAfterForTesting(10);
             return saveMailServer(next, "second");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.save().find("The mail server's settings could not be saved"), std::string::npos);
        EXPECT_EQ(lumora::test::readWholeFile(file), before);
        // Guards the dereference in the next line, which needs a server to be present.
        ASSERT_TRUE(loadMailServer());
        EXPECT_EQ(loadMailServer()->host, "mail.example.org");
        EXPECT_EQ(mailServerPassword(), "first");
        // Nothing of the failed write is left beside it.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "storage")) names.push_back(e.path().filename().string());
        // Exactly one file has the right name and no other name contains "mail-server", which
        // catches a leftover temporary file whatever its suffix.
        EXPECT_EQ(std::count(names.begin(), names.end(), "mail-server.json"), 1);
        EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) {
            return n.find("mail-server") != std::string::npos && n != "mail-server.json";
        }));
    }
    // The same save succeeds once nothing interferes, so the failures came from the injected
    // faults and did not block later saves.
    EXPECT_EQ(saveMailServer(next, "second"), "");
    EXPECT_EQ(loadMailServer()->host, "smtp.example.net");
}

TEST_F(MailContextTest, StoresEachFileUnderItsTypesExtensionInAPrivateFolder) {
    // The type is matched without regard to case, and an unknown type leaves the name without an
    // extension.
    struct Case {
        const char* type;
        const char* name;
    } cases[] = {{"image/png", "photo.png"}, {"image/jpeg", "photo.jpeg"}, {"IMAGE/X-PICTORIX", "photo.psd"},
                 {"application/x-lumora-unknown", "photo"}};
    for (const auto& c : cases) {
        const std::string path = save("bytes", c.type, "photo", 0);
        EXPECT_EQ(path, (folder_ / c.name).string()) << c.type;
        EXPECT_EQ(folderNames(), std::vector<std::string>{c.name}) << "position 0 starts a new run";
    }
    // Position 1 adds to the run, so "photo" from the last case is still there beside the new
    // file.
    save("second", "image/png", "more", 1);
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"more.png", "photo"}));
    EXPECT_EQ(fileText(folder_ / "more.png"), "second");
    struct stat st {};
    ASSERT_EQ(stat(folder_.parent_path().c_str(), &st), 0);
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const auto source = dir_.write("project.kldx", "project bytes");
    EXPECT_EQ(mail_->call("copyFile", source.string(), "image/png", "more", 1).asString(), (folder_ / "more.png").string());
    EXPECT_EQ(fileText(folder_ / "more.png"), "project bytes") << "an existing name is replaced";
    // A copy that fails on disk has its own message, while unusable arguments, such as a null
    // position or text in place of bytes, answer a plain "error".
    EXPECT_EQ(mail_->call("copyFile", (dir_ / "missing").string(), "image/png", "x", 1).asString(),
              "error: OS copy operation failed");
    EXPECT_EQ(mail_->call("copyFile", source.string(), "image/png", "x", Value::null()).asString(), "error");
    EXPECT_EQ(mail_->call("saveFile", Value("not bytes"), "image/png", "x", 1).asString(), "error");
}

// Names are tried through both ways in, saveFile and copyFile, and paths through releaseFile and
// sendMail. After each group the outside file and the stored one must be unchanged.
TEST_F(MailContextTest, HostileNamesAndPathsTouchNothing) {
    const auto victim = dir_.write("victim.txt", "keep me");
    const std::string kept = save("kept", "image/png", "kept", 0);
    // The name with a zero byte needs its length given, since the literal alone would end at "a".
    for (const std::string& name :
         std::vector<std::string>{"../victim", "a/b", "..", ".", ".hidden", std::string("a\0b", 3), ""}) {
        EXPECT_EQ(save("evil", "text/plain", name, 1), "error") << name;
        EXPECT_EQ(mail_->call("copyFile", victim.string(), "text/plain", name, 1).asString(), "error") << name;
    }
    EXPECT_EQ(fileText(victim), "keep me");
    EXPECT_EQ(folderNames(), std::vector<std::string>{"kept.png"});

    // A file outside, a route through "..", a folder further up and a bare name are all ignored.
    // Only the path that saveFile returned, used below, deletes the file.
    for (const std::string& path : std::vector<std::string>{victim.string(), (folder_ / ".." / "Pictogo-temp" / "kept.png").string(),
                                   (folder_ / "../..").string(), std::string("kept.png")})
        mail_->call("releaseFile", path);
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"kept.png"});
    mail_->call("releaseFile", kept);
    EXPECT_TRUE(folderNames().empty());

    fs::create_directories(dir_ / "smtp");
    SmtpServer server(dir_ / "smtp", "alice", "secret");
    ASSERT_GT(server.port(), 0);
    useServer(server, "secret");
    // The call still answers true: the foreign path is left out and the mail goes to the composer
    // without it. Since used attachments are deleted, the file's survival is checked as well.
    ASSERT_TRUE(mail_->call("sendMail", "s", "b", "text/plain", Value::array({Value(victim.string())})).asBool());
    EXPECT_TRUE(composer_->names_.empty()) << "a file outside the folder is not attached";
    EXPECT_EQ(fileText(victim), "keep me");
}

TEST_F(MailContextTest, SendsOneMessageThroughTheServerWithItsAttachments) {
    fs::create_directories(dir_ / "smtp");
    SmtpServer server(dir_ / "smtp", "alice", "secret");
    ASSERT_GT(server.port(), 0);
    useServer(server, "secret");
    // The length is explicit because the ninth of the ten bytes is zero and would otherwise end
    // the string.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
    // Covers a mail without attachments, with one and with several.
    for (int count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        std::vector<Value> paths;
        for (int i = 0; i < count; ++i)
            paths.emplace_back(save(png + char('a' + i), "IMAGE/X-PICTORIX", "Bild " + std::to_string(i), i));
        ASSERT_TRUE(mail_->call("sendMail", "Grüße", "Line one\nZeile zwei ü", "IMAGE/X-PICTORIX", Value::array(paths))
                        .asBool());
        // Checked before send is pressed: the composer already holds the content, so the files are
        // no longer needed on disk.
        EXPECT_TRUE(folderNames().empty()) << "each file is read into the mail and deleted";
        ASSERT_EQ(composer_->names_.size(), std::size_t(count));
        composer_->pressSend({"bob@example.org"});
        // The result of a real send arrives through the loop, so the loop has to be pumped until
        // the composer has its answer.
        ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return composer_->shownError_.has_value(); }));
        EXPECT_EQ(*composer_->shownError_, "");

        // The server numbers its mails from 1, so the round with count 0 is in 1.eml and the one
        // with count 2 in 3.eml.
        const auto eml = dir_ / "smtp" / (std::to_string(count + 1) + ".eml");
        // Python's email package decodes the message, so an encoding mistake cannot be hidden by
        // the same mistake in reading it back.
        const Value read = aeris::JSON::parse(runProgram({"/usr/bin/python3", mailScript("mail_read.py"), eml}).out);
        EXPECT_EQ(read["from"].asString(), "alice@example.org");
        EXPECT_EQ(read["to"].asString(), "bob@example.org");
        EXPECT_EQ(read["subject"].asString(), "Grüße");
        EXPECT_EQ(read["text"].asString(), "Line one\nZeile zwei ü");
        ASSERT_EQ(read["attachments"].size(), std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const Value& a = read["attachments"][i];
            // The stored name with its extension becomes the attachment's name, while the type
            // arrives in lower case.
            EXPECT_EQ(a["name"].asString(), "Bild " + std::to_string(i) + ".psd");
            EXPECT_EQ(a["type"].asString(), "image/x-pictorix");
            // The last byte differs per file, 61 for the first and 62 for the second, so swapped
            // attachments would be noticed.
            EXPECT_EQ(a["hex"].asString(), mailHex(png + char('a' + i)));
        }
        EXPECT_EQ(fileText(dir_ / "smtp" / (std::to_string(count + 1) + ".rcpt")), "bob@example.org");
    }
}

// One draft stays open through all three failures, so the user can correct the entry and press
// send again.
TEST_F(MailContextTest, ARefusedLoginABadAddressAndCancelSendNothing) {
    fs::create_directories(dir_ / "smtp");
    SmtpServer server(dir_ / "smtp", "alice", "secret");
    useServer(server, "wrong");
    ASSERT_TRUE(mail_->call("sendMail", "s", "b", "text/plain", Value::array()).asBool());
    composer_->pressSend({"bob@example.org"});
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return composer_->shownError_.has_value(); }));
    EXPECT_EQ(*composer_->shownError_, "The mail server refused the sign-in.");
    // Passed on unchanged, the line break would end the address and add a second recipient command
    // to the SMTP dialogue. The answer is there without pumping the loop, as it also is for the
    // empty list below.
    composer_->pressSend({"bob@example.org\r\nRCPT TO:<eve@example.org>"});
    ASSERT_TRUE(composer_->shownError_.has_value()) << "refused before anything is sent";
    EXPECT_NE(composer_->shownError_->find("not a mail address"), std::string::npos);
    composer_->pressSend({});
    EXPECT_EQ(*composer_->shownError_, "The mail has no recipient.");
    composer_->cancel_();
    // The first mail accepted would have been 1.eml, so its absence shows that none was.
    EXPECT_FALSE(fs::exists(dir_ / "smtp" / "1.eml"));
}

TEST_F(MailContextTest, WithoutAServerTheDesktopsMailProgramGetsTheMail) {
    isolateDesktop();
    const auto handlerOut = dir_ / "handler.out";
    // The handler writes its one argument without a newline, so the file holds exactly the URL it
    // was given.
    const auto handler = dir_.write("fake-mail", "#!/bin/sh\nprintf '%s' \"$1\" > '" + handlerOut.string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    // The desktop entry declares the handler for mailto, and mimeapps.list below makes it the
    // default. Both lie in the private XDG folders set above.
    dir_.write("data/applications/fake-mail.desktop",
               "[Desktop Entry]\nType=Application\nName=Fake mail\nExec=" + handler.string() +
                   " %u\nMimeType=x-scheme-handler/mailto;\n");
    dir_.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=fake-mail.desktop\n");

    const std::string a = save("first", "image/png", "one", 0), b = save("second", "image/png", "two", 1);
    ASSERT_TRUE(mail_->call("sendMail", "A subject", "The body", "image/png", Value::array({Value(a), Value(b)})).asBool());
    // The handler is a separate program; its output can be read only after the hand-over has
    // ended.
    waitForMailHandOvers();
    const std::string url = fileText(handlerOut);
    EXPECT_EQ(url.rfind("mailto:", 0), 0u) << url;
    EXPECT_NE(url.find("subject=A%20subject"), std::string::npos) << url;
    EXPECT_NE(url.find("body=The%20body"), std::string::npos) << url;
    const auto handed = handOverFolder();
    ASSERT_TRUE(handed);
    std::vector<std::string> contents;
    // Searches subfolders too, so the check does not depend on how the files are arranged. Each
    // one found must also be named in the URL.
    for (const auto& e : fs::recursive_directory_iterator(*handed))
        if (e.is_regular_file()) {
            contents.push_back(fileText(e.path()));
            EXPECT_NE(url.find("attach=" + e.path().string()), std::string::npos) << url;
        }
    std::sort(contents.begin(), contents.end());
    // The contents are compared as well as the paths, since the mail program reads these files
    // itself.
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(folderNames().empty());

    // Forgetting the folders stands for a restart, and asking for the hand-over folder again is
    // what clears it.
    resetMailFoldersForTesting();  // the next run
    EXPECT_TRUE(fs::is_empty(*handOverFolder())) << "the next run empties what was handed over";
}

// The answer false tells the caller that nothing took over the mail, so the attachments must still
// be there for another attempt.
TEST_F(MailContextTest, WithNeitherServerNorMailProgramNothingIsSentAndTheFilesStay) {
    isolateDesktop();
    const std::string a = save("first", "image/png", "one", 0);
    setMailComposer(composer_);  // a composer alone is no server
    EXPECT_FALSE(mail_->call("sendMail", "s", "b", "image/png", Value::array({Value(a)})).asBool());
    EXPECT_EQ(composer_->shown_, 0);
    EXPECT_EQ(folderNames(), std::vector<std::string>{"one.png"});
    // A subject that is not text is refused too.
    EXPECT_FALSE(mail_->call("sendMail", 1.0, "b", "image/png", Value::array()).asBool());
}

// Files may be deleted only once the composer has accepted the draft, because a refused draft is
// the only other holder of their content.
TEST_F(MailContextTest, AComposerThatCannotComeUpAnswersFalseAndKeepsTheFiles) {
    fs::create_directories(dir_ / "smtp");
    SmtpServer server(dir_ / "smtp", "alice", "secret");
    useServer(server, "secret");
    const std::string a = save("first", "image/png", "one", 0);
    composer_->refuse_ = true;
    EXPECT_FALSE(mail_->call("sendMail", "s", "b", "image/png", Value::array({Value(a)})).asBool());
    EXPECT_EQ(folderNames(), std::vector<std::string>{"one.png"}) << "the files wait for another try";
}

}  // namespace
}  // namespace extension::native::test
