// The cloud storage client against the loopback TLS stand-in (tests/support/borealis):
// the calls and their fields, tickets on the runtime's clock, the lock, the reply
// envelopes (prefixed, hostile, not XML), the time-out pushed by progress, cancel, TLS
// for every secret, and names that may not address other objects.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XMLList.h"
#include "aeris/net/FileReference.h"
#include "aeris/net/NetworkSettings.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/io/borealis/NEBBorealis.h"
#include "neb/io/borealis/NEBBorealisFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "support/LoopPump.h"
#include "support/borealis/StandIn.h"
#include "support/engine/NetTestServers.h"

namespace neb::test {
namespace {

constexpr const char* kClientId = "3a9e71c2-5d08-4f6b-9e27-c41b8f0d6a53";

// Records each answer: state, then the result's status and what the test asks of it.
class Requester : public NEBObject {
public:
    // Progress is counted apart, so that the size of answers is the number of final replies, which
    // the waits rely on. A final reply becomes one string of state and status, for example
    // "borealisError error", and its XML stays in last.
    bool takeMessage(const NEBMessagePtr& message) override {
        auto m = std::dynamic_pointer_cast<NEBStateMessage>(message);
        if (m->get_state() == NEBBorealisStates::STATE_PROGRESS) {
            ++progress;
            return true;
        }
        const aeris::XML result = m->get_data()["result"].asXML();
        answers.push_back(m->get_state() + " " + result.attribute("status"));
        last = result;
        return true;
    }
    // The message takes the requester as its target through a shared pointer, so a Requester has
    // to be made with NEBObject::create.
    NEBStateMessagePtr message() { return std::make_shared<NEBStateMessage>("borealis", sharedAs<NEBObject>()); }
    // Empty when the last reply has no description element.
    std::string description() const {
        const auto d = last.child("description");
        return d.length() ? d[0].toString() : "";
    }
    std::vector<std::string> answers;
    // Overwritten by each final answer, so description() has to be read before the next one
    // arrives.
    aeris::XML last;
    int progress = 0;
};

class BorealisTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto& pki = ts::test::Pki();
        standIn = new lumora::test::BorealisStandIn(pki.Crt("good"), pki.Key("good"), kClientId);
    }
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
    }
    static inline lumora::test::BorealisStandIn* standIn = nullptr;

    // The loop and the class state are members and already exist when this body runs. The server
    // and client id are set before the client is created.
    BorealisTest() {
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        NEBBorealisCore::setServerSetting(standIn->url());
        NEBBorealisCore::setClientIdSetting(kClientId);
        client = NEBObject::create<NEBBorealis>();
        // The space and the ampersand in the password would be mangled by faulty escaping; the
        // ticket's log line below shows that they arrive unchanged.
        client->setAccountInfo("ann@example.test", "pass word&1");
        standIn->clearLog();
    }
    ~BorealisTest() override {
        NEBBorealisCore::setServerSetting("");
        NEBBorealisCore::setClientIdSetting("");
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }
    // Waits for `count` answers in all.
    void waitFor(std::size_t count) {
        // Counts from the last time answers was cleared. More answers than asked for also end the
        // wait, so tests that care about duplicates compare the list or its size afterwards.
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return requester->answers.size() >= count; }));
        loop->runUntilIdle();
    }
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(standIn->log());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static aeris::XMLList elements(const std::string& markup) { return aeris::XML::parse(markup).elements(); }

    // Declared first so that it is destroyed last: the client and the requester are released while
    // the loop and the class state still exist. The tests move its time with advance().
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    std::shared_ptr<Requester> requester = NEBObject::create<Requester>();
    std::shared_ptr<NEBBorealis> client;
};

TEST_F(BorealisTest, EachCallSendsItsFieldsWithOneTicket) {
    using Call = std::function<void(NEBBorealis&, const NEBStateMessagePtr&)>;
    // Two of the elements carry names the client uses itself. auth_ticket never gets through as
    // metadata. path does for a bucket, which has no such field (path=evil/x), but createFile logs
    // its own path=d/b/f.jpg and not this one.
    const auto meta = elements("<m><colour>red</colour><path>evil/x</path><auth_ticket>t</auth_ticket></m>");
    const auto criteria = elements("<c><kind>photo</kind><year>2026</year></c>");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end: 3 bytes plus the 8 of "Filedata" make 11. The literal is split because the F
    // would otherwise be read as a further digit of the hex escape.
    auto bytes = std::make_shared<aeris::ByteArray>(std::string_view("\x00\x01\xFF" "Filedata", 11));
    // The rows also pin down what is left out. An updateAccount with nothing but empty values
    // sends the ticket alone, while a false for email_ok is sent. A page size of 0 drops the page
    // number too, although 3 was passed; with 20 and 2 both fields appear. A domain created
    // without an owner gets the account id of the ticket.
    struct Case {
        Call call;
        std::string state;
        std::string logged;  // the stand-in's log line
    } cases[] = {
        {[&](NEBBorealis& b, auto m) { b.createBucket("d", "b", "tmp", meta, m); }, "borealisCreated",
         "create_bucket.brl ticket bucket_id=d/b service_level=tmp colour=red path=evil/x"},
        {[](NEBBorealis& b, auto m) { b.getBucket("d", "b", m); }, "borealisComplete", "get_bucket.brl ticket bucket_id=d/b"},
        {[](NEBBorealis& b, auto m) { b.deleteBucket("d", "b", m); }, "borealisDeleted", "delete_bucket.brl ticket bucket_id=d/b"},
        {[&](NEBBorealis& b, auto m) { b.updateBucket("d", "b", "reliable", meta, m); }, "borealisUpdated",
         "update_bucket.brl ticket bucket_id=d/b service_level=reliable colour=red path=evil/x"},
        {[](NEBBorealis& b, auto m) { b.listDomainBuckets("d", m); }, "borealisComplete", "list_domain_buckets.brl ticket domain=d"},
        {[](NEBBorealis& b, auto m) { b.createDomain("d", {}, m); }, "borealisCreated",
         "create_domain.brl ticket domain=d owner=acct-ann@example.test"},
        {[](NEBBorealis& b, auto m) { b.getDomain("d", m); }, "borealisComplete", "get_domain.brl ticket domain=d"},
        {[](NEBBorealis& b, auto m) { b.deleteDomain("d", m); }, "borealisDeleted", "delete_domain.brl ticket domain=d"},
        {[&](NEBBorealis& b, auto m) { b.updateDomain("d", meta, m); }, "borealisUpdated",
         "update_domain.brl ticket domain=d owner=acct-ann@example.test colour=red path=evil/x"},
        {[](NEBBorealis& b, auto m) { b.createAccount("new@example.test", "pw", "N", "E", false, {}, "c1", "phrase", m); },
         "borealisCreated",
         "create_account.brl - email=new@example.test password=pw first_name=N last_name=E email_ok=false captcha_id=c1 "
         "captcha_phrase=phrase"},
        {[](NEBBorealis& b, auto m) { b.getAccount("ann@example.test", m); }, "borealisComplete",
         "get_account.brl ticket email=ann@example.test"},
        {[](NEBBorealis& b, auto m) { b.deleteAccount("x@example.test", m); }, "borealisDeleted",
         "delete_account.brl ticket email=x@example.test"},
        {[](NEBBorealis& b, auto m) { b.reverifyAccount("x@example.test", m); }, "borealisComplete",
         "reverify_account.brl ticket email=x@example.test"},
        {[](NEBBorealis& b, auto m) { b.updateAccount({}, {}, {}, {}, {}, {}, m); }, "borealisUpdated", "update_account.brl ticket"},
        {[](NEBBorealis& b, auto m) { b.updateAccount("a@x", {}, "F", {}, true, {}, m); }, "borealisUpdated",
         "update_account.brl ticket email=a@x first_name=F email_ok=true"},
        {[&](NEBBorealis& b, auto m) { b.createIndex("d", "b", "i1", criteria, m); }, "borealisCreated",
         "create_index.brl ticket index_id=i1 in_bucket=d/b search_on=kind:photo,year:2026"},
        {[&](NEBBorealis& b, auto m) { b.updateIndex("d", "b", "i1", criteria, m); }, "borealisUpdated",
         "update_index.brl ticket index_id=i1 in_bucket=d/b search_on=kind:photo,year:2026"},
        {[](NEBBorealis& b, auto m) { b.getIndex("i1", m); }, "borealisComplete", "get_index.brl ticket index_id=i1"},
        {[](NEBBorealis& b, auto m) { b.deleteIndex("i1", m); }, "borealisDeleted", "delete_index.brl ticket index_id=i1"},
        {[](NEBBorealis& b, auto m) { b.listDomainIndexes("d", m); }, "borealisComplete", "list_domain_indexes.brl ticket domain=d"},
        {[&](NEBBorealis& b, auto m) { b.createFile("d", "b", "f.jpg", bytes, meta, m); }, "borealisCreated",
         "create_file.brl ticket auth_ticket=* auth_ticket_nonce=* path=d/b/f.jpg colour=red Filedata=<11 bytes>"},
        {[](NEBBorealis& b, auto m) { b.deleteFile("d", "b", "f.jpg", m); }, "borealisDeleted", "delete_file.brl ticket path=d/b/f.jpg"},
        {[](NEBBorealis& b, auto m) { b.updateFile("d", "b", "f.jpg", nullptr, {}, {}, m); }, "borealisUpdated",
         "update_file.brl ticket path=d/b/f.jpg"},
        {[](NEBBorealis& b, auto m) { b.getFileMetadata("d", "b", "f.jpg", m); }, "borealisComplete",
         "get_file_metadata.brl ticket path=d/b/f.jpg"},
        {[](NEBBorealis& b, auto m) { b.moveResource("d", "b", "f", "e", "c", "g", m); }, "borealisComplete",
         "move_resource.brl ticket src=d/b/f dest=e/c/g"},
        {[](NEBBorealis& b, auto m) { b.copyResource("d", "b", "f", "e", "c", "g", m); }, "borealisComplete",
         "copy_resource.brl ticket src=d/b/f dest=e/c/g"},
        {[](NEBBorealis& b, auto m) { b.listBucketFiles("d", "b", m); }, "borealisComplete", "list_bucket_files.brl ticket bucket_id=d/b"},
        {[&](NEBBorealis& b, auto m) { b.searchFiles("i1", criteria, "full", "ascending", 0, 3, m); }, "borealisComplete",
         "search_files.brl ticket index_id=i1 return_as=full sort_direction=ascending kind=photo year=2026"},
        {[](NEBBorealis& b, auto m) { b.searchFiles("i1", {}, "metadata", "descending", 20, 2, m); }, "borealisComplete",
         "search_files.brl ticket index_id=i1 return_as=metadata sort_direction=descending page_size=20 page_number=2"},
        {[](NEBBorealis& b, auto m) { b.makeThumbnail("d", "b", "f", "d", "b", "t", 256, m); }, "borealisComplete",
         "make_thumb.brl ticket src=d/b/f dest=d/b/t max_dim=256"},
        {[](NEBBorealis& b, auto m) { b.resizeImage("d", "b", "f", "d", "b", "r", 640, 480, m); }, "borealisComplete",
         "resize_image.brl ticket src=d/b/f dest=d/b/r x=640 y=480"},
        {[](NEBBorealis& b, auto m) { b.generateCaptcha(m); }, "borealisComplete", "generate_captcha.brl -"},
        {[](NEBBorealis& b, auto m) { b.generateUUID(m); }, "borealisComplete", "uuid_gen.brl -"},
    };
    std::size_t answered = 0;
    for (const auto& c : cases) {
        c.call(*client, requester->message());
        // The reply has to be in before the next row, since the client takes one command at a
        // time.
        waitFor(++answered);
        ASSERT_EQ(requester->answers.size(), answered);
        // Just the state is compared, because the status behind it differs from call to call.
        EXPECT_EQ(requester->answers.back().substr(0, c.state.size()), c.state) << c.logged << ": " << requester->description();
    }
    auto lines = logLines();
    // The one line more is the ticket request: all the calls that need a ticket share the first
    // one.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    EXPECT_EQ(lines[0], "get_ticket.brl - email=ann@example.test password=pass word&1 service=borealis days_to_expiry=7");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Row i stands at i + 1, behind the ticket line. In the createFile line, "auth_ticket=abc
        // auth_ticket_nonce=def path=..." becomes "auth_ticket=* auth_ticket_nonce=* path=...".
        // The equals sign in the search text keeps the first name from matching inside the second.
        std::string line = lines[i + 1];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // The multipart ticket parts carry values the stand-in made up.
        for (const char* part : {"auth_ticket=", "auth_ticket_nonce="})
            if (auto at = line.find(part); at != std::string::npos)
                line.replace(at + std::strlen(part), line.find(' ', at) - at - std::strlen(part), "*");
        EXPECT_EQ(line, cases[i].logged);
    }
    // The prefixed reply arrives without its prefix.
    EXPECT_EQ(requester->last.child("response")[0].child("call")[0].toString(), "uuid_gen.brl");
}

// The second call comes 240000 ms after the first and the third another 300000 ms later. That is
// 540000 ms after the ticket was issued, yet it is still used, so the five minutes run from the
// last use.
TEST_F(BorealisTest, TicketsLiveFiveMinutesFromTheirLastUseAndFollowTheAccount) {
    client->getDomain("d", requester->message());
    waitFor(1);
    loop->advance(240000);
    client->getDomain("d", requester->message());
    waitFor(2);
    // Exactly five minutes is still within the limit; the step of 300001 further down is the first
    // that is not.
    loop->advance(300000);
    client->getDomain("d", requester->message());
    waitFor(3);
    loop->advance(300001);
    // No call is made in between: the ticket expires by the clock alone, and the account id
    // learned with it goes too.
    EXPECT_FALSE(client->get_auth()->get_isTicketValid());
    EXPECT_EQ(client->get_auth()->get_account_ID(), std::nullopt);
    client->getDomain("d", requester->message());
    waitFor(4);
    // Other account info drops the ticket, so the next call asks for a new one. That request is
    // refused, and getDomain is not sent.
    client->setAccountInfo("bob@example.test", "other");
    client->getDomain("d", requester->message());
    waitFor(5);
    EXPECT_EQ(requester->answers.back(), "borealisError error");
    EXPECT_EQ(requester->description(), "wrong login or password");
    // With no account info the call fails before anything is sent, so it leaves no line in the
    // log.
    client->deleteAccountInfo();
    client->getDomain("d", requester->message());
    waitFor(6);
    EXPECT_EQ(requester->description(), "no account info");
    std::vector<std::string> calls;
    for (const auto& line : logLines()) calls.push_back(line.substr(0, line.find(' ')));
    // Six getDomain requests made seven calls: four reached the service, three tickets were asked
    // for, and the last request sent nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"get_ticket.brl", "get_domain.brl", "get_domain.brl", "get_domain.brl",
                                               "get_ticket.brl", "get_domain.brl", "get_ticket.brl"}));
}

TEST_F(BorealisTest, OneCommandAtATimeAndEveryReplyAnsweredOnce) {
    client->getBucket("d", "held", requester->message());
    client->getBucket("d", "b", requester->message());
    // The refusal is delivered inside the second call, before the loop turns and before the first
    // command has its reply.
    EXPECT_EQ(requester->answers, (std::vector<std::string>{"borealisError error"}));
    EXPECT_EQ(requester->description(), "Borealis locked: Cannot process more than one command at a time!");
    // The refused call must not release the lock, which belongs to the first command.
    EXPECT_TRUE(client->get_isLocked());
    standIn->start();
    standIn->release();
    waitFor(2);
    EXPECT_EQ(requester->answers.back(), "borealisComplete ok");
    EXPECT_FALSE(client->get_isLocked());

    // The first two rows are replies of the server, the last two are refused by the client. Ids
    // are joined with slashes, as in d/b, so a bucket called "a/b" or ".." could otherwise address
    // a different object.
    struct Case {
        std::string bucket;
        std::string answer;
        std::string description;
    } cases[] = {
        {"error", "borealisError error", "a < b & c"},
        {"notxml", "borealisError error", "\"Could not parse result XML from server!\""},
        {"a/b", "borealisError error", "A name holds a path separator"},
        {"..", "borealisError error", "A name holds a path separator"},
    };
    for (const auto& c : cases) {
        requester->answers.clear();
        client->getBucket("d", c.bucket, requester->message());
        waitFor(1);
        // Gives a second answer time to arrive; the comparison of the whole list would then fail.
        loop->advance(1000);
        EXPECT_EQ(requester->answers, (std::vector<std::string>{c.answer})) << c.bucket;
        EXPECT_EQ(requester->description(), c.description) << c.bucket;
        // Each way of failing has to give the lock back, or the next row would be refused as
        // locked.
        EXPECT_FALSE(client->get_isLocked()) << c.bucket;
    }
    requester->answers.clear();
    client->createIndex("d", "b", "i", elements("<c/>"), requester->message());
    // Read without a wait, because empty criteria are refused within the call.
    EXPECT_EQ(requester->description(), "No search criteria specified");
    EXPECT_EQ(requester->answers, (std::vector<std::string>{"borealisError error"}));
}

// The limit is 120000 ms without progress. 100000 ms pass in silence, then data arrives, and
// another 119999 ms go by without an error although 219999 ms have passed in all. One more
// millisecond ends the command.
TEST_F(BorealisTest, TheTimeOutIsPushedByProgressAndCancelEndsACommand) {
    client->getBucket("d", "b", requester->message());  // a ticket first
    waitFor(1);
    requester->answers.clear();
    auto fresh = std::make_unique<lumora::test::BorealisStandIn>(ts::test::Pki().Crt("good"), ts::test::Pki().Key("good"),
                                                                  kClientId);
    // The ticket fetched above belongs to the old address. The call after this one gets a new
    // ticket, so the held request further down starts with a ticket at hand.
    client->set_server(fresh->url());  // drops the ticket of the old server
    client->getBucket("d", "b", requester->message());
    waitFor(1);
    EXPECT_EQ(requester->answers.back(), "borealisComplete ok");
    requester->answers.clear();
    requester->progress = 0;

    client->getBucket("d", "held", requester->message());
    loop->advance(100000);
    fresh->start();
    // An assertion, because the arithmetic that follows makes sense only if the timer was pushed
    // by progress.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return requester->progress > 0; }));
    loop->advance(119999);
    EXPECT_TRUE(requester->answers.empty()) << requester->description() << " at " << loop->now();
    loop->advance(1);
    EXPECT_EQ(requester->answers, (std::vector<std::string>{"borealisError error"}));
    EXPECT_EQ(requester->description(), "Server timeout !");
    EXPECT_FALSE(client->get_isLocked());

    requester->answers.clear();
    client->getBucket("d", "stall", requester->message());
    // The answer is given from inside cancel(), with a text that differs from the one for a server
    // that stays silent.
    client->cancel();
    EXPECT_EQ(requester->answers, (std::vector<std::string>{"borealisError error"}));
    EXPECT_EQ(requester->description(), "Timeout");
    // With no command running, cancel adds no answer. The 200000 ms that follow reach beyond the
    // 120000 ms limit, so a timer left over from the cancelled command would show up as a second
    // answer.
    client->cancel();
    loop->advance(200000);
    EXPECT_EQ(requester->answers.size(), 1u);
    client->set_server(standIn->url());
}

// With a plain server address, whatever carries a secret still goes over TLS: the ticket
// call and the call with the ticket reach the TLS stand-in; a call without one goes plain
// and finds no plain server there.
TEST_F(BorealisTest, SecretsTravelOnlyOverTls) {
    auto plain = NEBObject::create<NEBBorealis>();
    plain->set_server(standIn->url("http"));
    // The address is kept as it was given; the change to TLS is made for the single request.
    EXPECT_EQ(plain->get_server().rfind("http://", 0), 0u);
    plain->setAccountInfo("ann@example.test", "pass word&1");
    plain->getBucket("d", "b", requester->message());
    waitFor(1);
    // One success covers two requests, since getBucket had to fetch its ticket first.
    EXPECT_EQ(requester->answers.back(), "borealisComplete ok");
    plain->generateUUID(requester->message());
    waitFor(2);
    EXPECT_EQ(requester->answers.back(), "borealisError error");
    // The setting is cleared before the new client is created, so that client has no address at
    // all and answers within the call.
    NEBBorealisCore::setServerSetting("");
    auto none = NEBObject::create<NEBBorealis>();
    none->generateUUID(requester->message());
    EXPECT_EQ(requester->description(), "No storage server is set");
}


// Answers of file-system requests, counted per message.
class FileRequester : public NEBObject {
public:
    // Turns a reply into one comparable line: the state, then the code and text of an error, then
    // the files, then the result of an exists request. A directory gets a slash, and size and
    // creation date follow the name, as in "fileComplete [photos/:0@30000]". Progress is left out
    // of both the lines and the counts.
    bool takeMessage(const NEBMessagePtr& message) override {
        auto m = std::dynamic_pointer_cast<NEBStateMessage>(message);
        if (m->get_state() == "fileProgress") return true;
        // The key is the message's address, which is unique only while the message lives. A test
        // that reads the counts has to hold on to its replies.
        ++count[m.get()];
        std::string line = m->get_state();
        if (m->get_state() == "fileError")
            line += " " + std::to_string(m->get_data()["errorCode"].asInt()) + " " + m->get_data()["errorDescription"].asString();
        const aeris::Value files = m->get_data()["fileArray"];
        if (files.isArray()) {
            line += " [";
            for (std::size_t i = 0; i < files.size(); ++i) {
                auto f = files[i].asObject<NEBFile>();
                line += (i ? " " : "") + f->get_name() + (f->get_isDirectory() ? "/" : "") + ":" +
                        std::to_string(static_cast<long long>(f->get_size())) + "@" +
                        std::to_string(static_cast<long long>(f->get_creationDate()));
            }
            line += "]";
        }
        // Added only when the reply holds a boolean, so other operations keep their plain line.
        if (m->get_data()["exists"].isBool()) line += m->get_data()["exists"].asBool() ? " exists" : " missing";
        lines.push_back(line);
        return true;
    }
    NEBFileReply reply() { return {std::make_shared<NEBStateMessage>("file", sharedAs<NEBObject>())}; }
    std::vector<std::string> lines;
    std::map<NEBStateMessage*, int> count;
};

class BorealisFileSystemTest : public BorealisTest {
protected:
    // The four threads become four clients, the number that the queue test reckons with.
    BorealisFileSystemTest() {
        fs = NEBObject::createWithXML<NEBBorealisFileSystem>(
            aeris::XML::parse("<borealisFileSystem id=\"cloud\" name=\"Cloud\" threads=\"4\" domain=\"fs\" "
                              "auth=\"ann@example.test,pass word&amp;1\"/>"));
    }
    // Runs one operation and returns its single answer line. The clock moves 1 ms per round
    // because some answers are given on a later turn, and virtual time would otherwise stand
    // still. The loop is then emptied, so that a second answer is caught by the size check.
    std::string run(const std::function<void(const NEBFileReply&)>& operation) {
        files->lines.clear();
        operation(files->reply());
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
            loop->advance(1);
            return !files->lines.empty();
        }));
        loop->runUntilIdle();
        EXPECT_EQ(files->lines.size(), 1u);
        // After a wait that ran out there is no line, and back() on an empty vector is undefined.
        return files->lines.empty() ? "" : files->lines.back();
    }
    std::shared_ptr<NEBLocale> locale = NEBObject::create<NEBLocale>();
    std::shared_ptr<NEBBorealisFileSystem> fs;
    std::shared_ptr<FileRequester> files = NEBObject::create<FileRequester>();
};

TEST_F(BorealisFileSystemTest, BucketsAndFilesBrowseAsAFileSystem) {
    // No account from the element: its "auth" is ignored.
    EXPECT_FALSE(fs->get_hasAccountInfo());
    EXPECT_EQ(fs->get_clients().size(), 4u);
    auto root = fs->getNewFileObject();
    // Code -1 marks errors found on this side, while errors of the service keep their own number,
    // such as the 1003 below.
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(root, r); }), "fileError -1 no account info");
    fs->setAccountInfo("ann@example.test", "pass word&1");

    // A directory in the root is a bucket of the domain "fs", and a file inside it is a file of
    // that bucket.
    auto photos = root->appendDir("photos");
    EXPECT_EQ(run([&](auto r) { fs->createDirectory(photos, r); }), "fileComplete");
    auto picture = photos->appendFile("a.jpg");
    picture->set_filedata(std::make_shared<aeris::ByteArray>("12345"));
    EXPECT_EQ(run([&](auto r) { fs->saveFile(picture, r); }), "fileComplete");
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(root, r); }), "fileComplete [photos/:0@30000]");
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(photos, r); }), "fileComplete [a.jpg:5@60000]");
    EXPECT_EQ(run([&](auto r) { fs->exists(picture, r); }), "fileComplete exists");
    // A second object for the same name, without data of its own, so the bytes checked below can
    // have come only from the service.
    auto loaded = photos->appendFile("a.jpg");
    EXPECT_EQ(run([&](auto r) { fs->loadFile(loaded, r); }), "fileComplete");
    ASSERT_NE(loaded->get_filedata(), nullptr);
    EXPECT_EQ(loaded->get_filedata()->toString(), "12345");
    EXPECT_EQ(loaded->get_size(), 5);
    EXPECT_EQ(loaded->get_modificationDate(), 120000);
    // An error page is not the file, however its body reads.
    EXPECT_EQ(run([&](auto r) { fs->loadFile(photos->appendFile("broken"), r); }).rfind("fileError -1 ", 0), 0u);
    EXPECT_EQ(run([&](auto r) { fs->copyFile(picture, photos->appendFile("b.jpg"), r); }), "fileComplete");
    // Afterwards the file is gone from the service: exists reports it missing and a further delete
    // gets 1003. The copy b.jpg is not affected.
    EXPECT_EQ(run([&](auto r) { fs->moveToTrash(picture, r); }), "fileComplete");
    EXPECT_EQ(run([&](auto r) { fs->exists(picture, r); }), "fileComplete missing");
    EXPECT_EQ(run([&](auto r) { fs->deleteFile(picture, r); }), "fileError 1003 no such file");
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(photos, r); }), "fileComplete [b.jpg:5@60000]");
    // Through the file dialogs (a test hook here).
    lumora::test::TempDir dir;
    // The hook answers open and save dialogs alike with the same local path.
    aeris::FileReference::setDialogHook([&](auto, const std::string&, aeris::FileReference::Answer answer) {
        answer((dir / "picked.png").string());
    });
    dir.write("picked.png", "png bytes");
    EXPECT_EQ(run([&](auto r) { fs->uploadFile(photos, {}, r); }), "fileComplete");
    // The local file is removed before the download, so its content below proves that the download
    // wrote it.
    std::filesystem::remove(dir / "picked.png");
    EXPECT_EQ(run([&](auto r) { fs->downloadFile(photos->appendFile("picked.png"), r); }), "fileComplete");
    EXPECT_EQ(dir.read("picked.png"), "png bytes");
    // With no hook set, the save dialog counts as dismissed.
    aeris::FileReference::setDialogHook(nullptr);
    EXPECT_EQ(run([&](auto r) { fs->downloadFile(photos->appendFile("picked.png"), r); }),
              "fileError -1 Canceled by user");
    EXPECT_EQ(run([&](auto r) { fs->deleteFile(photos->appendFile("picked.png"), r); }), "fileComplete");
    // Local refusals, on a later turn.
    EXPECT_EQ(run([&](auto r) { fs->saveFile(root->appendFile("loose.jpg"), r); }), "fileError -1 Cannot create file !");
    // Buckets do not nest, so a directory below one is refused. The file placed directly in the
    // root fails for a like reason: it would belong to no bucket.
    EXPECT_EQ(run([&](auto r) { fs->createDirectory(photos->appendDir("deeper"), r); }),
              "fileError -1 Cannot create directory !");
    // Entries outside the listed bucket, or not one plain name, are dropped.
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(root->appendDir("hostile"), r); }), "fileComplete [ok:0@60000]");
}

TEST_F(BorealisFileSystemTest, TwentyOperationsOnFourClientsAreAnsweredOnceEach) {
    fs->setAccountInfo("ann@example.test", "pass word&1");
    auto photos = fs->getNewFileObject()->appendDir("photos");
    // Holding the replies keeps their messages alive, so no address is used twice as a key in the
    // counts.
    std::vector<NEBFileReply> replies;
    for (int i = 0; i < 20; ++i) {
        replies.push_back(files->reply());
        fs->getDirectory(photos, replies.back());
    }
    // The loop has not turned yet: 4 of the 20 requests occupy the clients and the other 16 wait.
    EXPECT_EQ(fs->queuedCommands(), 16u);
    EXPECT_FALSE(fs->hasFreeThreads());
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return files->lines.size() >= 20; }));
    loop->advance(1000);
    EXPECT_EQ(files->lines.size(), 20u);
    // The total alone could hide one request answered twice and another not at all.
    for (const auto& r : replies) EXPECT_EQ(files->count[r.message.get()], 1);
    EXPECT_EQ(fs->queuedCommands(), 0u);
    EXPECT_TRUE(fs->hasFreeThreads());
}


// Download to a place the save dialog gives, upload of a picked file, and both dialogs
// dismissed; the dialogs are a test hook.
TEST_F(BorealisTest, TransfersGoThroughTheFileDialogs) {
    lumora::test::TempDir dir;
    // Empty stands for a dismissed dialog. The hook reads it by reference, so each step below sets
    // what the next dialog will answer.
    std::optional<std::string> answerWith;
    std::vector<std::string> asked;
    // The hook is static and refers to locals of this test, so it has to be removed before they go
    // out of scope.
    aeris::FileReference::setDialogHook(
        [&](aeris::FileReference::Dialog d, const std::string& name, aeris::FileReference::Answer answer) {
            asked.push_back((d == aeris::FileReference::Dialog::Save ? "save " : "open ") + name);
            answer(answerWith);
        });
    // The length is spelled out because a zero byte lies in the middle: 2 bytes, " picture " with
    // 9, the zero byte and " bytes" with 6 make 18.
    const std::string local = dir.write("holiday.jpg", std::string("\xFF\xD8 picture \x00 bytes", 18)).string();
    answerWith = local;
    // No file name is given, so the upload takes that of the picked file; the download below finds
    // it as holiday.jpg.
    client->uploadFile("fs", "trip", "", {}, requester->message());
    waitFor(1);
    EXPECT_EQ(requester->answers.back(), "borealisComplete created") << requester->description();

    // A name other than the remote one shows that the path from the dialog decides where the file
    // goes.
    answerWith = (dir / "copy.jpg").string();
    client->downloadFile("fs", "trip", "holiday.jpg", "holiday.jpg", requester->message());
    waitFor(2);
    EXPECT_EQ(requester->answers.back(), "borealisComplete loaded") << requester->description();
    EXPECT_EQ(dir.read("copy.jpg"), std::string("\xFF\xD8 picture \x00 bytes", 18));

    answerWith.reset();
    client->downloadFile("fs", "trip", "holiday.jpg", "holiday.jpg", requester->message());
    waitFor(3);
    EXPECT_EQ(requester->description(), "Canceled by user");
    client->uploadFile("fs", "trip", "", {}, requester->message());
    waitFor(4);
    EXPECT_EQ(requester->description(), "Canceled by user");
    EXPECT_FALSE(client->get_isLocked());
    // The upload has no name to propose and the download proposes the one it was passed. Dismissed
    // dialogs are in the list as well.
    EXPECT_EQ(asked, (std::vector<std::string>{"open ", "save holiday.jpg", "save holiday.jpg", "open "}));

    // A file the service does not have is an error, and nothing is written.
    answerWith = (dir / "missing.jpg").string();
    client->downloadFile("fs", "trip", "missing.jpg", "", requester->message());
    waitFor(5);
    EXPECT_EQ(requester->answers.back(), "borealisError error");
    // The save dialog did give a path, so the error has to leave no empty or partial file there.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.jpg"));
    aeris::FileReference::setDialogHook(nullptr);
}

}  // namespace
}  // namespace neb::test
