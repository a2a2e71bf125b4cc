// The photo service's file system against the cloud storage stand-in's Kx data set
// (tests/support/borealis): the path mapping, every listing kind through NEBFile, one
// sign-in dialog for every waiting operation, hostile paths and counts, and the pool.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/net/NetworkSettings.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/io/borealis/NEBBorealis.h"
#include "neb/io/kx/NEBKxClasses.h"
#include "neb/io/kx/NEBKxFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "support/LoopPump.h"
#include "support/borealis/StandIn.h"
#include "support/engine/NetTestServers.h"

namespace neb::test {
namespace {

constexpr const char* kClientId = "3a9e71c2-5d08-4f6b-9e27-c41b8f0d6a53";

// Each answer as one line: state, error code and text, the listed entries as
// name[/ for folders]@domain/bucket/name, "exists" or "missing".
class FileRequester : public NEBObject {
public:
    bool takeMessage(const NEBMessagePtr& message) override {
        auto m = std::dynamic_pointer_cast<NEBStateMessage>(message);
        // Progress is accepted but neither counted nor recorded, so that lines and count hold
        // final answers only.
        if (m->get_state() == "fileProgress") return true;
        // Keyed by the message's address, and never cleared. Tests that read it keep their replies
        // in a vector, so no message is freed and its address reused while the counts matter.
        ++count[m.get()];
        std::string line = m->get_state();
        auto data = m->get_data();
        // The marker spoils the exact text comparisons, so any answer that still carries sign-in
        // data fails the test that receives it.
        if (data.has("password") || data.has("login")) line += " CREDENTIALS";
        if (m->get_state() == "fileError")
            line += " " + std::to_string(data["errorCode"].asInt()) + " " + data["errorDescription"].asString();
        const aeris::Value files = data["fileArray"];
        if (files.isArray()) {
            line += " [";
            for (std::size_t i = 0; i < files.size(); ++i) {
                auto f = files[i].asObject<NEBFile>();
                auto d = f->get_data();
                // A missing or non-string entry prints as "-", while an empty string prints as
                // nothing. "home-ann/-/-" therefore has no bucket or name entry, but
                // "home-ann/orvane-kx-assets/" has a name entry that is empty.
                const auto t = [&](const char* k) { return d[k].isString() ? d[k].asString() : std::string("-"); };
                line += (i ? " " : "") + f->get_name() + (f->get_isDirectory() ? "/" : "") + "@" + t("internalDomain") +
                        "/" + t("internalBucket") + "/" + t("internalName");
                // Kept from one listing to the next, so a test can walk down the tree by name. A
                // later entry of the same name replaces the earlier one: Beach from an album
                // listing takes the place of Beach from my-assets.
                entries[f->get_name()] = f;
            }
            line += "]";
        }
        if (data["exists"].isBool()) line += data["exists"].asBool() ? " exists" : " missing";
        lines.push_back(line);
        return true;
    }
    // Each call makes a new message that comes back to this object's takeMessage. The requester
    // has to be owned by a shared pointer for sharedAs, which is why the fixture makes it with
    // create.
    NEBFileReply reply() { return {std::make_shared<NEBStateMessage>("file", sharedAs<NEBObject>())}; }
    std::vector<std::string> lines;
    std::map<NEBStateMessage*, int> count;
    std::map<std::string, NEBFilePtr> entries;
};

// What the opener was handed for one sign-in request. The message is held here so that answer()
// can complete it later, as a user would.
struct Dialog {
    NEBStateMessagePtr message;
    std::string text, login;
};

class KxFileSystemTest : public ::testing::Test {
protected:
    // One server serves the whole suite, so its profile count and log outlive a single test. The
    // fixture's constructor sets both again.
    static void SetUpTestSuite() {
        const auto& pki = ts::test::Pki();
        standIn = new lumora::test::BorealisStandIn(pki.Crt("good"), pki.Key("good"), kClientId);
    }
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
    }
    static inline lumora::test::BorealisStandIn* standIn = nullptr;

    KxFileSystemTest() {
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        NEBBorealisCore::setServerSetting(standIn->url());
        NEBBorealisCore::setClientIdSetting(kClientId);
        // The opener is static and captures this fixture, so the destructor has to take it away
        // before the fixture's members go.
        NEBKxFileSystem::setDialogOpener([this](const NEBStateMessagePtr& m, const std::string&, const std::string& text,
                                                const std::string& login) { dialogs.push_back({m, text, login}); });
        // Needed for each test, because the test of the count's bounds leaves the shared server
        // with a text that is no number.
        standIn->setProfileCount("250");
        // Made as UI XML makes it: through the class registry's row.
        NEBKxClasses::define();
        // The id "kx" is the first path element that bare() inserts. The four threads are the
        // clients that the pool test counts on: of twenty operations, sixteen have to wait.
        fs = std::dynamic_pointer_cast<NEBKxFileSystem>(NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<kxFileSystem id=\"kx\" name=\"Photos\" threads=\"4\" auth=\"ann@example.test,pass\"/>")));
        EXPECT_TRUE(fs);
        // Lets a test claim that nothing was sent by comparing the whole log with an empty string.
        standIn->clearLog();
    }
    ~KxFileSystemTest() override {
        NEBKxFileSystem::setDialogOpener(nullptr);
        NEBBorealisCore::setServerSetting("");
        NEBBorealisCore::setClientIdSetting("");
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }
    void pumpUntil(const std::function<bool()>& done) {
        // The loop is virtual, so its time moves only through advance(1), once per check of the
        // condition. If the condition isn't met, the test is marked failed but goes on, so callers
        // still guard what they read afterwards.
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
            loop->advance(1);
            return done();
        }));
        // Runs what is still due after the condition holds, so a surplus second answer shows up in
        // lines instead of being missed.
        loop->runUntilIdle();
    }
    // Answers the open dialog.
    void answer(const std::string& state, const std::string& login = "", const std::string& password = "") {
        ASSERT_FALSE(dialogs.empty());
        // A copy of the pointer, not a reference into dialogs: taking the message may open another
        // dialog, whose push_back can move the vector's elements.
        auto m = dialogs.back().message;
        m->set_state(state);
        // Both entries are set even for a cancel, then as empty strings.
        m->get_data().set("login", aeris::Value(login));
        m->get_data().set("password", aeris::Value(password));
        m->get_target()->takeMessage(m);
    }
    void signIn() {
        // Setting the account directly avoids the dialog. The space and the ampersand in the
        // password only survive if the request escapes them.
        fs->setAccountInfo("ann@example.test", "pass word&1");
        // The home domain starts empty and is filled in by a successful sign-in, so it serves as
        // the sign that sign-in is over.
        pumpUntil([&] { return !fs->get_domain().empty(); });
        if (fs->get_domain().empty()) ADD_FAILURE() << standIn->log();
    }
    // Runs one operation to its end and returns its answer line. Old lines are cleared first and
    // exactly one is expected, so an operation answered twice fails here whatever the caller
    // compares.
    std::string run(const std::function<void(const NEBFileReply&)>& operation) {
        files->lines.clear();
        operation(files->reply());
        pumpUntil([&] { return !files->lines.empty(); });
        EXPECT_EQ(files->lines.size(), 1u);
        return files->lines.empty() ? "" : files->lines.back();
    }
    std::size_t calls(const std::string& call) const {
        std::size_t n = 0;
        std::istringstream in(standIn->log());
        // rfind with position 0 tests for a prefix only. The added space keeps a call from
        // matching a longer name that starts the same way.
        for (std::string line; std::getline(in, line);) n += line.rfind(call + " ", 0) == 0;
        return n;
    }
    // A file object that reached the file system by its path only.
    NEBFilePtr bare(std::vector<std::string> path, const std::string& name, bool directory = true) {
        auto f = NEBObject::create<NEBFile>();
        f->set_fileSystem(fs);
        // The file system's id leads the path and the object's own name stays out of it: Summer in
        // my-gallery has the path kx, my-gallery and the name Summer.
        path.insert(path.begin(), "kx");
        f->set_pathArray(path);
        f->set_name(name);
        f->set_isDirectory(directory);
        return f;
    }
    // Same form as the part after "@" in the requester's lines, with "-" for an entry that isn't a
    // string.
    static std::string place(const NEBFile& f) {
        auto d = f.get_data();
        const auto t = [&](const char* k) { return d[k].isString() ? d[k].asString() : std::string("-"); };
        return t("internalDomain") + "/" + t("internalBucket") + "/" + t("internalName");
    }

    // Members are destroyed in reverse order, so the loop and the class registry outlive the file
    // system and the requester declared below them.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    std::shared_ptr<NEBLocale> locale = NEBObject::create<NEBLocale>();
    std::vector<Dialog> dialogs;
    std::shared_ptr<NEBKxFileSystem> fs;
    std::shared_ptr<FileRequester> files = NEBObject::create<FileRequester>();
};

TEST_F(KxFileSystemTest, PathsMapToWhereObjectsLiveOnTheService) {
    // Set by hand, so that mapping can be checked without a sign-in and the log stays empty.
    fs->set_domain("home-ann");
    // The result of checkInternalStructure and the place it fills in are checked separately, since
    // one doesn't follow from the other: "elsewhere" in the root returns true and yet gets no
    // place.
    struct Case {
        std::vector<std::string> path;
        std::string name;
        bool directory, mapped;
        std::string place;
    };
    // The row with an empty path and name is the root. Summer gets its bucket but no internalName,
    // because a path holds only the title. Under public-galleries, a range and a profile map to
    // the shared domain, while an album one level deeper doesn't map.
    const Case cases[] = {
        {{}, "", true, true, "home-ann/-/-"},
        {{}, "my-assets", true, true, "home-ann/orvane-kx-assets/-"},
        {{}, "my-gallery", true, true, "home-ann/orvane-kx-galleries/-"},
        {{}, "my-originalassets", true, true, "home-ann/orvane-kx-originalAssets/-"},
        {{}, "public-galleries", true, true, "orvane-kx/-/-"},
        {{}, "elsewhere", true, true, "-/-/-"},
        {{"my-gallery"}, "Summer", true, true, "home-ann/orvane-kx-galleries/-"},
        {{"public-galleries"}, "100-199", true, true, "orvane-kx/-/-"},
        {{"public-galleries", "000-099"}, "person001", true, true, "orvane-kx/-/-"},
        {{"public-galleries", "000-099", "person001"}, "Trip", true, false, "-/-/-"},
        {{"my-assets"}, "x", true, false, "-/-/-"},
        {{"my-assets"}, "img1", false, false, "-/-/-"},
    };
    for (const auto& c : cases) {
        auto f = bare(c.path, c.name, c.directory);
        EXPECT_EQ(fs->checkInternalStructure(*f), c.mapped) << c.name;
        EXPECT_EQ(place(*f), c.place) << c.name;
    }
    // Unmappable: the error at once, nothing sent.
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(bare({"my-assets"}, "x"), r); }),
              "fileError -1 Cannot map path to Kx schema !");
    EXPECT_EQ(standIn->log(), "");

    // Parents: a profile's album from one of its images, public-galleries from a range.
    auto image = bare({"public-galleries", "000-099", "person001", "Trip"}, "Dawn", false);
    // The only internal entry the image has. The parent album takes over this domain, gets the
    // galleries bucket, and has an empty internalName, hence the closing slash with nothing after
    // it.
    image->get_data().set("internalDomain", aeris::Value("home-p001"));
    auto album = fs->getParent(*image);
    EXPECT_EQ(album->get_name(), "Trip");
    EXPECT_EQ(place(*album), "home-p001/orvane-kx-galleries/");
    auto pub = fs->getParent(*bare({"public-galleries"}, "000-099"));
    EXPECT_EQ(pub->get_name(), "public-galleries");
    EXPECT_EQ(place(*pub), "orvane-kx/-/");

    // Stored and restored; texts that look like markup stay texts.
    auto stored = bare({"my-gallery", "Summer"}, "Beach", false);
    stored->get_data().set("internalDomain", aeris::Value("home-ann"));
    stored->get_data().set("internalBucket", aeris::Value("orvane-kx-assets"));
    stored->get_data().set("internalName", aeris::Value("<img1>&"));
    // An XML value among the entries, to show that a clone leaves it behind while the three text
    // entries are copied.
    stored->get_data().set("internalMetadata", aeris::Value(aeris::XML::parse("<file/>")));
    auto back = fs->deserialize(fs->serialize(*stored));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(place(*back), "home-ann/orvane-kx-assets/<img1>&");
    EXPECT_EQ(place(*fs->cloneFile(*stored)), "home-ann/orvane-kx-assets/<img1>&");
    EXPECT_FALSE(fs->cloneFile(*stored)->get_data()["internalMetadata"].isXML());
    // A new child takes domain and bucket from the file it is appended to, but its internalName is
    // empty rather than that file's "<img1>&".
    EXPECT_EQ(place(*fs->appendFile(*stored, "n")), "home-ann/orvane-kx-assets/");
}

TEST_F(KxFileSystemTest, OneSignInDialogForEveryWaitingOperation) {
    // No account from the element; every operation waits behind one dialog.
    EXPECT_FALSE(fs->get_hasAccountInfo());
    auto root = fs->getNewFileObject();
    std::vector<NEBFileReply> replies;
    for (int i = 0; i < 3; ++i) {
        replies.push_back(files->reply());
        fs->getDirectory(root, replies.back());
    }
    // Three operations on four clients would leave one free, but none counts as free while the
    // sign-in is open.
    EXPECT_FALSE(fs->hasFreeThreads());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, "Please enter Kx account info:");
    EXPECT_EQ(dialogs[0].login, "");
    // Cancelled: each waiting operation fails once, no account remains.
    answer("responseCancel");
    loop->runUntilIdle();
    ASSERT_EQ(files->lines.size(), 3u);
    for (const auto& line : files->lines) EXPECT_EQ(line, "fileError -1 Authentification invalid !");
    for (const auto& r : replies) EXPECT_EQ(files->count[r.message.get()], 1);
    EXPECT_EQ(fs->get_domain(), "");
    EXPECT_EQ(fs->queuedCommands(), 0u);
    EXPECT_EQ(standIn->log(), "");

    // A wrong password asks again, with the login filled in and never the password.
    files->lines.clear();
    // The new messages are built before the assignment releases the old ones, so they can't share
    // an address with them in count.
    replies = {files->reply(), files->reply()};
    fs->getDirectory(root, replies[0]);
    fs->getRootDirectories(replies[1]);
    // The list of dialogs isn't cleared between the steps: the second entry belongs to these two
    // operations, and the third will be the repeated question.
    ASSERT_EQ(dialogs.size(), 2u);
    answer("responseOk", "ann@example.test", "wrong");
    // Checked before the loop is pumped, while the second dialog is still the last one. By the
    // time takeMessage returns, its message no longer holds the password as a string.
    EXPECT_FALSE(dialogs.back().message->get_data().has("password") &&
                 dialogs.back().message->get_data()["password"].isString());
    pumpUntil([&] { return dialogs.size() == 3; });
    EXPECT_EQ(dialogs[2].text, "Sorry the login or password is invalid !");
    EXPECT_EQ(dialogs[2].login, "ann@example.test");
    // The rejected password fails neither operation; both go on waiting behind the new dialog.
    EXPECT_TRUE(files->lines.empty());
    // Confirmed: the home domain, then both answered once, without the entries.
    answer("responseOk", "ann@example.test", "pass word&1");
    pumpUntil([&] { return files->lines.size() >= 2; });
    EXPECT_EQ(fs->get_domain(), "home-ann");
    ASSERT_EQ(files->lines.size(), 2u);
    for (const auto& line : files->lines) EXPECT_EQ(line.find("CREDENTIALS"), std::string::npos) << line;
    for (const auto& r : replies) EXPECT_EQ(files->count[r.message.get()], 1);
    EXPECT_EQ(dialogs.size(), 3u);
    // The wrong password ended at its ticket.
    EXPECT_EQ(calls("get_account.brl"), 1u);
}

TEST_F(KxFileSystemTest, TheTreeBrowsesThroughFileObjects) {
    signIn();
    auto root = fs->getNewFileObject();
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(root, r); }),
              "fileComplete [my-assets/@home-ann/orvane-kx-assets/ my-gallery/@home-ann/orvane-kx-galleries/ "
              "my-originalassets/@home-ann/orvane-kx-originalAssets/ public-galleries/@orvane-kx/galleries/]");
    // at() throws for a name that wasn't listed, which ends the test instead of passing a null
    // file on.
    const auto at = [&](const std::string& name) { return files->entries.at(name); };
    // Paths outside the listed bucket, or not one plain name, are dropped.
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(at("my-assets"), r); }),
              "fileComplete [Beach@home-ann/orvane-kx-assets/img1 img2@home-ann/orvane-kx-assets/img2]");
    // The answer itself has no content. The bytes are put on the very file object that was passed
    // in, which the requester's map still holds.
    EXPECT_EQ(run([&](auto r) { fs->loadFile(at("Beach"), r); }), "fileComplete");
    ASSERT_NE(at("Beach")->get_filedata(), nullptr);
    EXPECT_EQ(at("Beach")->get_filedata()->toString(), "beach!!");
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(root, r); }).rfind("fileComplete", 0), 0u);
    EXPECT_EQ(run([&](auto r) { fs->exists(at("my-gallery"), r); }), "fileComplete exists");
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(at("my-gallery"), r); }),
              "fileComplete [Summer/@home-ann/orvane-kx-galleries/a1 LastUpload/@home-ann/orvane-kx-galleries/a2]");
    // The user's album: one listing of the assets; an id it lacks is left out.
    standIn->clearLog();
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(at("Summer"), r); }),
              "fileComplete [Beach@home-ann/orvane-kx-assets/img1 img2@home-ann/orvane-kx-assets/img2]");
    EXPECT_EQ(calls("list_bucket_files.brl"), 1u);
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(at("LastUpload"), r); }), "fileComplete []");
    // An album reached by its path is looked up by title first.
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(bare({"my-gallery"}, "Summer"), r); }),
              "fileComplete [Beach@home-ann/orvane-kx-assets/img1 img2@home-ann/orvane-kx-assets/img2]");

    // Public profiles: 250 make three range folders, the last holds 50 profiles.
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(at("public-galleries"), r); }),
              "fileComplete [000-099/@orvane-kx/galleries/ 100-199/@orvane-kx/galleries/ "
              "200-299/@orvane-kx/galleries/]");
    run([&](auto r) { fs->getDirectory(at("200-299"), r); });
    // Pages count from zero in hundreds, so the folder 200-299 is page 200 / 100 = 2.
    EXPECT_NE(standIn->log().find("page_size=100 page_number=2"), std::string::npos);
    ASSERT_TRUE(files->entries.count("person249"));
    // A listed profile carries its own home domain, which its path alone doesn't give. Albums
    // below it are then found there and not in the shared domain.
    EXPECT_EQ(place(*at("person249")), "home-p249/orvane-kx-galleries/profile");
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(at("person249"), r); }),
              "fileComplete [Trip/@home-p249/orvane-kx-galleries/b1 Broken/@home-p249/orvane-kx-galleries/b2]");
    EXPECT_NE(standIn->log().find("meta_empty_album=false owner=p249"), std::string::npos);
    // Another user's album: one metadata request per image, in turn; a failed one ends it.
    standIn->clearLog();
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(at("Trip"), r); }),
              "fileComplete [Dawn@home-p249/orvane-kx-assets/p1 p2@home-p249/orvane-kx-assets/p2 "
              "Dusk@home-p249/orvane-kx-assets/p3]");
    // One request for each of p1, p2 and p3, where the user's own album needed a single bucket
    // listing.
    EXPECT_EQ(calls("get_file_metadata.brl"), 3u);
    // The service's own code and text reach the requester, in contrast to the -1 of errors raised
    // on this side.
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(at("Broken"), r); }), "fileError 1003 no such file");
    EXPECT_EQ(run([&](auto r) { fs->exists(at("p2"), r); }), "fileComplete exists");
    auto gone = fs->appendFile(*at("Trip"), "fail");
    // appendFile leaves the internalName empty and takes Trip's galleries bucket, so both are set
    // by hand to point at an object among the assets.
    gone->get_data().set("internalName", aeris::Value("fail"));
    gone->get_data().set("internalBucket", aeris::Value("orvane-kx-assets"));
    // For exists, a file that can't be found is a completed answer and not a fileError.
    EXPECT_EQ(run([&](auto r) { fs->exists(gone, r); }), "fileComplete missing");
}

TEST_F(KxFileSystemTest, TheProfileCountIsBounded) {
    signIn();
    // Labels are padded to the number of digits in the total: 5 gives 0-99, 99 gives 00-99 and 100
    // gives 000-099. A total of 100 still fills just one folder, as its last index is 99. Zero is
    // a valid, empty listing; a text that isn't wholly a number, a negative count or a huge one is
    // an error. The bucket shows "-" because the folder listed is a bare one without it.
    const std::pair<const char*, const char*> cases[] = {
        {"5", "fileComplete [0-99/@orvane-kx/-/]"},
        {"99", "fileComplete [00-99/@orvane-kx/-/]"},
        {"100", "fileComplete [000-099/@orvane-kx/-/]"},
        {"0", "fileComplete []"},
        {"none", "fileError -1 Error!"},
        {"", "fileError -1 Error!"},
        {"1000000000000", "fileError -1 Error!"},
        {"-5", "fileError -1 Error!"},
        {"12abc", "fileError -1 Error!"},
    };
    for (const auto& [total, expected] : cases) {
        // Set before each listing, which must therefore ask for the count anew rather than reuse
        // the one from the case before.
        standIn->setProfileCount(total);
        EXPECT_EQ(run([&](auto r) { fs->getDirectory(bare({}, "public-galleries"), r); }), expected) << total;
    }
}

TEST_F(KxFileSystemTest, TwentyOperationsOnFourClientsAreAnsweredOnceEach) {
    signIn();
    auto gallery = bare({}, "my-gallery");
    std::vector<NEBFileReply> replies;
    for (int i = 0; i < 20; ++i) {
        replies.push_back(files->reply());
        fs->getDirectory(gallery, replies.back());
    }
    // Read before the loop runs again: four operations hold the clients and 20 - 4 = 16 wait.
    EXPECT_EQ(fs->queuedCommands(), 16u);
    EXPECT_FALSE(fs->hasFreeThreads());
    pumpUntil([&] { return files->lines.size() >= 20; });
    // Another stretch of virtual time, so that a late duplicate answer would raise the total above
    // 20.
    loop->advance(1000);
    EXPECT_EQ(files->lines.size(), 20u);
    for (const auto& r : replies) EXPECT_EQ(files->count[r.message.get()], 1);
    EXPECT_EQ(fs->queuedCommands(), 0u);
    EXPECT_TRUE(fs->hasFreeThreads());
    // The account from signIn serves all twenty operations, so nothing asks for it again.
    EXPECT_TRUE(dialogs.empty());
}

}  // namespace
}  // namespace neb::test
