// The image web search: the client's request tables and its answers and failures against
// the loopback stand-in (search_standin.py), and the media browser's search source from
// its shipped layout: the listing filter, pages, the live search on the virtual clock,
// the messages, preview and import with the decoded-size check, the web-only addresses,
// and the type, colour and usage-rights settings with their stored form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLOpener.h"
#include "media/QKMediaClasses.h"
#include "media/QKMediaManager.h"
#include "media/QKMediaViewController.h"
#include "media/google/QKGoogleMediaHandler.h"
#include "media/google/QKGoogleSearchClient.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBText.h"
#include "support/ClientAnswers.h"
#include "support/ControlFile.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKACanvasView.h"
#include "ui/QKADisplayObjectRepresentation.h"
#include "ui/QKAImage.h"
#include "ui/QKATableControl.h"
#include "ui/QKBasePanelButton.h"
#include "ui/QKImage.h"
#include "ui/QKImageView.h"
#include "ui/QKLabels.h"
#include "ui/QKPopup.h"
#include "ui/QKTextField.h"
#include "ui/QKViewStack.h"
#include "ui/theme/QKApplicationTheme.h"
#include "utils/QKContext3D.h"
#include "utils/QKUtils.h"

namespace media::test {
namespace {

using Client = QKGoogleSearchClient;
using Source = QKGoogleMediaHandler;

std::string source(const std::string& path) { return (lumora::test::sourceDir() / path).string(); }

using ::lumora::test::readWholeFile;

// Gives the text after the first question mark, still percent-encoded, so the tests compare the
// parameters exactly as they are sent. An address without a query gives an empty text.
std::string queryOf(const std::shared_ptr<neb::NEBHTTPMethod>& method) {
    const std::string url = method->getURL();
    const auto at = url.find('?');
    return at == std::string::npos ? "" : url.substr(at + 1);
}

// Sets the search host and the help host to the same value. An empty one stands for a device that
// is not set up, and takes effect at the client's next search.
void configure(const std::string& host) {
    neb::NEBConfiguration::initConfigs(aeris::XML::parse("<config><entry name=\"GoogleSearch_host\" value=\"" + host +
                                                         "\"/><entry name=\"GoogleSearch_helpHost\" value=\"" + host +
                                                         "\"/></config>"));
}

// ---- the request and the tables -------------------------------------------------------

class SearchTables : public ::testing::Test {
protected:
    // The host is never contacted in these tests; it only gives the built requests a complete
    // address.
    SearchTables() { configure("search.test"); }
    aeris::ClassState::Scope classes;
    std::shared_ptr<Client> client = neb::NEBObject::create<Client>();
};

// The words are encoded as UTF-8 bytes: the blanks become %20, the ampersand %26 and é, the bytes
// C3 A9, %C3%A9. The order of the parameters is part of the check.
TEST_F(SearchTables, DefaultsSendFiveParametersInOrderWithTheWordsEncoded) {
    client->set_query("red car & café");
    const auto request = client->createRequest();
    EXPECT_EQ(request->get_url(), "https://search.test/ajax/services/search/images");
    EXPECT_EQ(queryOf(request), "v=1.0&rsz=large&q=red%20car%20%26%20caf%C3%A9&safe=moderate&start=0");
}

// "all" leaves a filter out altogether, while another value goes out unchecked: "magenta" is sent
// although the colour table has no such row. Unknown usage rights are different again and give an
// as_rights with nothing after it.
TEST_F(SearchTables, FiltersOtherThanAllAreSentAsTheyAre) {
    struct {
        const char *size, *color, *type, *rights, *tail;
    } cases[] = {
        {"all", "all", "all", "all", "start=0"},
        {"huge", "all", "all", "all", "start=0&imgsz=huge"},
        {"all", "teal", "clipart", "all", "start=0&imgcolor=teal&imgtype=clipart"},
        {"all", "magenta", "all", "all", "start=0&imgcolor=magenta"},
        {"all", "all", "all", "reuse_commercial",
         "start=0&as_rights=(cc_publicdomain%7Ccc_attribute%7Ccc_sharealike).-(cc_noncommercial)"},
        {"all", "all", "all", "someday", "start=0&as_rights="},
    };
    // One client serves all the cases, so each sets all four filters; a value left over from the
    // case before would otherwise end up in the query.
    for (const auto& c : cases) {
        client->set_size(c.size);
        client->set_color(c.color);
        client->set_type(c.type);
        client->set_usageRights(c.rights);
        const std::string query = queryOf(client->createRequest());
        // Only the part from start= on is compared, as the filters come after it. In the rights
        // filter "|cc_attribute" is sent as "%7Ccc_attribute": the first C belongs to the escape,
        // not to the name.
        EXPECT_EQ(query.substr(query.find("start=")), c.tail) << c.size << " " << c.color << " " << c.rights;
    }
}

// The tables are read by position elsewhere, by the popup and the panels, so the order of the rows
// matters as much as their number.
TEST_F(SearchTables, RowsLookUpsAndRightsFilters) {
    EXPECT_EQ(Client::COLORS().size(), 13u);
    EXPECT_EQ(Client::SAFE().size(), 3u);
    EXPECT_EQ(Client::SIZES().size(), 6u);
    EXPECT_EQ(Client::TYPES().size(), 5u);
    EXPECT_EQ(Client::USAGE_RIGHTS().size(), 5u);
    EXPECT_EQ(Client::getColorIdx("gray"), 10);
    EXPECT_EQ(Client::COLORS()[10].color, 0x999999u);
    EXPECT_EQ(Client::getTypeIdx("clipart"), 3);
    // The look-up goes by the id that is sent, not by the label shown: "Strict" is the name of the
    // row with the id "active", so "strict" is not found and gives -1.
    EXPECT_EQ(Client::getSafeIdx("strict"), -1);
    EXPECT_EQ(Client::getSafeIdx("active"), 1);
    EXPECT_EQ(utils::QKUtils::localized(Client::SAFE()[1].name), "Strict");
    struct {
        const char *id, *filter, *label;
    } rights[] = {
        {"all", "", "All images are displayed, regardless of license labeling."},
        {"reuse", "(cc_publicdomain|cc_attribute|cc_sharealike)", "Results shown are labeled for reuse."},
        {"reuse_commercial", "(cc_publicdomain|cc_attribute|cc_sharealike).-(cc_noncommercial)",
         "Results shown are labeled for commercial reuse."},
        {"reuse_modification", "(cc_publicdomain|cc_attribute|cc_sharealike).-(cc_nonderived)",
         "Results shown are labeled for reuse with modification."},
        {"reuse_commercial_modification", "(cc_publicdomain|cc_attribute|cc_sharealike).-(cc_noncommercial|cc_nonderived)",
         "Results shown are labeled for commercial reuse with modification."},
    };
    // The index of each id must equal its place in this list, so the filter, the look-up and the
    // label are all checked against the same row.
    for (std::size_t i = 0; i < std::size(rights); ++i) {
        EXPECT_EQ(Client::rightsFilter(rights[i].id), rights[i].filter);
        EXPECT_EQ(Client::getUsageRightsIdx(rights[i].id), int(i));
        EXPECT_EQ(utils::QKUtils::localized(Client::USAGE_RIGHTS()[i].name), rights[i].label);
    }
}

// The sizes at the limit agree in area: 4096 x 3072, 3072 x 4096 and 8192 x 1536 are each
// 12,582,912 pixels and are listed, while 4097 x 3072 has 12,585,984 and is not. Numbers given as
// text count as numbers, "6x" does not.
TEST_F(SearchTables, ListedSizesAndImportableSizes) {
    struct {
        aeris::Value width, height;
        bool listed;
    } sizes[] = {
        {4096, 3072, true},           {4097, 3072, false}, {0, 48, false},      {64, 0, false},
        {64, aeris::Value(), false},  {"640", "480", true}, {"6x", "480", false}, {-64, -48, false},
        {3072, 4096, true},           {8192, 1536, true},
    };
    aeris::Value results = aeris::Value::array();
    for (const auto& s : sizes) {
        aeris::Value r = aeris::Value::map({{"width", s.width}});
        // The row without a height gets no such key at all, like a result that leaves it out,
        // rather than a key with an undefined value.
        if (!s.height.isUndefined()) r.set("height", s.height);
        results.push(r);
    }
    const aeris::Value kept = Source::filterSearchResults(results);
    // Walks both lists together. next points at the first kept row not yet matched and moves on
    // only at a match, so the order is checked too: row 0 matches and moves it to 1, rows 1 to 4
    // do not match, and row 5 is then compared with kept row 1.
    std::size_t next = 0;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const bool listed = next < kept.size() && kept.at(next).get("width") == results.at(i).get("width") &&
                            kept.at(next).get("height") == results.at(i).get("height");
        EXPECT_EQ(listed, sizes[i].listed) << i;
        next += listed;
    }
    // The decoded picture may be smaller than the result claimed, but one pixel more in either
    // direction is refused, and so is a side of zero.
    const aeris::Value claimed = aeris::Value::map({{"width", 640}, {"height", 480}});
    struct {
        double w, h;
        bool ok;
    } decoded[] = {{640, 480, true}, {320, 240, true}, {641, 480, false}, {640, 481, false}, {0, 480, false}};
    for (const auto& d : decoded) EXPECT_EQ(Source::importable(claimed, d.w, d.h), d.ok) << d.w << "x" << d.h;
    // A claim past the limits does not make a wide picture importable.
    const aeris::Value wide = aeris::Value::map({{"width", 8192}, {"height", 1536}});
    // The picture is just as large as its claim here, and the same size passes the listing filter
    // above. The refusal therefore comes from a limit that importable() sets on the decoded size
    // itself.
    EXPECT_FALSE(Source::importable(wide, 8192, 1536));
}

// The query and the fragment are cut off, the last part of the path is kept and then decoded, so
// "%C3%A9t%C3%A9.png?s=1#x" gives "été.png". Without a slash the whole address is used.
TEST_F(SearchTables, TitlesAreTheDecodedLastPartOfTheAddress) {
    auto titles = neb::NEBObject::create<Source>();
    struct {
        const char *url, *title;
    } cases[] = {{"https://h/photos/red%20car.jpg", "red car.jpg"},
                 {"https://h/a/b/%C3%A9t%C3%A9.png?s=1#x", "été.png"},
                 {"https://h/plain.gif", "plain.gif"},
                 {"noslash%25", "noslash%"}};
    for (const auto& c : cases)
        EXPECT_EQ(titles->getTitleForFile(aeris::Value::map({{"unescapedUrl", c.url}})), c.title) << c.url;
    // Two empty results look alike, yet get the numbers 1 and 2. Asking for the first again gives
    // 1, so the number stays with the item and is not counted up by each call.
    aeris::Value a = aeris::Value::map(), b = aeris::Value::map();
    EXPECT_EQ(titles->getFileID(a), "1");
    EXPECT_EQ(titles->getFileID(b), "2");
    EXPECT_EQ(titles->getFileID(a), "1");
}

// ---- the stand-in ---------------------------------------------------------------------

struct StandIn {
    // Declared before the server, so the folder is removed only after the server object is gone.
    lumora::test::TempDir dir;
    ts::test::ChildProcess server;
    int port = 0;
    // Served with a certificate from an authority that the tests do not trust.
    int untrustedPort = 0;
    bool started = false;

    // Starts the server once and waits for both ports. A failure is only noted in started, since a
    // constructor has no result to return; the fixtures check it.
    StandIn() {
        port = ts::test::FreePort();
        untrustedPort = ts::test::FreePort();
        const auto& pki = ts::test::Pki();
        started =
            server.Start({"/usr/bin/python3", source("tests/media/google/search_standin.py"), std::to_string(port),
                          dir.path().string(), pki.Crt("good").string(), pki.Key("good").string(),
                          std::to_string(untrustedPort), pki.Crt("unknown").string(), pki.Key("unknown").string()},
                         dir.path() / "server.log") &&
            ts::test::WaitForPort(server, port) && ts::test::WaitForPort(server, untrustedPort);
    }
    // The process is shared by all the tests, so each fixture calls this first: the request log
    // starts empty, and a mode or a held path left by the test before is dropped.
    void reset() const {
        std::filesystem::remove(dir.path() / "requests.log");
        writeControl("{}");
    }
    // Valid for one answer only. The control file keeps the text, but later searches are answered
    // normally until it is written again.
    void once(const std::string& mode) const { writeControl("{\"once\": \"" + mode + "\"}"); }
    // Answers to paths under `prefix` wait until release().
    void hold(const std::string& prefix) const { writeControl("{\"hold_paths\": [\"" + prefix + "\"]}"); }
    // Writes the same plain text as reset() but keeps the log, so requests made while the answers
    // were held can still be counted.
    void release() const { writeControl("{}"); }
    void writeControl(const std::string& text) const {
        lumora::test::writeControlFile(dir.path() / "control.json", text);
    }
    // The searches the stand-in saw, as their query strings.
    std::vector<std::string> searches() const {
        // Keeps only the lines for the search address and cuts them after the question mark, so
        // pictures, thumbnails and help pages do not count as searches.
        std::vector<std::string> out;
        std::istringstream in(readWholeFile(dir.path() / "requests.log"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("GET /ajax/services/search/images?", 0) == 0) out.push_back(line.substr(line.find('?') + 1));
        return out;
    }
    // All the lines, pictures and thumbnails included, in the order in which they arrived.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::istringstream in(readWholeFile(dir.path() / "requests.log"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string host() const { return "localhost:" + std::to_string(port); }
};

// Made by the first test that needs it and shared from then on; the environment below deletes it.
StandIn* gStandIn = nullptr;

// Ends the server after the last test while the program is still fully running, rather than
// leaving it to the destruction of statics at exit.
class Environment : public ::testing::Environment {
public:
    void TearDown() override {
        delete gStandIn;
        gStandIn = nullptr;
    }
};
// Runs at static initialisation, and so ahead of RUN_ALL_TESTS. googletest takes ownership of the
// environment, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// Starting at first use means that a run filtered to the table tests needs neither Python nor a
// free port.
StandIn& standIn() {
    if (!gStandIn) gStandIn = new StandIn;
    return *gStandIn;
}

// Collects the final answers (progress only counted).
using Answers = lumora::test::ClientAnswers;

class SearchServer : public ::testing::Test {
protected:
    SearchServer() {
        // Only an expectation, because the fatal assertions return from the function and cannot be
        // used in a constructor. The tests then go on and fail on their own checks.
        EXPECT_TRUE(standIn().started);
        standIn().reset();
        const auto& pki = ts::test::Pki();
        aeris::NetworkSettings::setCertificateAuthorityFile(pki.caPem.string());
        configure(standIn().host());
    }
    // The collector holds the messages and they hold the collector, a circle of shared pointers
    // that would never be freed. Clearing it breaks the circle while the class registry and the
    // loop still exist.
    ~SearchServer() override {
        // The answers hold their target, the collector.
        answers->clear();
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        utils::QKContext3D::resetForTesting();
    }
    // Counts all the final answers since the test began, so a caller with earlier answers passes
    // its old count plus one. The result tells a time-out from success.
    bool waitFor(std::size_t count) {
        return lumora::test::pumpUntil(*loop.loop(), [&] { return answers->data.size() >= count; });
    }

    // The loop and the classes are declared first, so they exist when the client is created and
    // outlast it at the end.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    // Given the progress state so that progress messages are not recorded as answers; otherwise
    // waitFor() could end on the first of them.
    std::shared_ptr<Answers> answers = lumora::test::ClientAnswers::make(Client::STATE_PROGRESS);
    std::shared_ptr<Client> client = neb::NEBObject::create<Client>();
};

// A new search replaces the one under way: "one" gets no answer at all, not even an error. The
// loop is run until idle after the first answer, so that a late one for "one" would still be seen.
TEST_F(SearchServer, AnswersThePageAndOnlyTheLastOfTwoSearches) {
    client->set_query("first");
    client->search(answers->ask("one"));
    client->set_query("second");
    client->search(answers->ask("two"));
    ASSERT_TRUE(waitFor(1));
    loop->runUntilIdle();
    ASSERT_EQ(answers->data.size(), 1u);
    EXPECT_EQ(answers->lines[0], std::string("two ") + Client::STATE_OK);
    const aeris::Value response = answers->data[0].get("response");
    // The client passes on all eight results of the page as they came. Leaving out those with
    // unusable sizes is the source's work, which keeps five of these eight.
    EXPECT_EQ(response.get("results").size(), 8u);
    EXPECT_EQ(response.get("cursor").get("pages").size(), 3u);
    // Pending must be empty after the answer, since settleSearch() takes it as the sign that a
    // search is over.
    EXPECT_EQ(client->get_pending(), nullptr);
}

// httpStatus tells three kinds of failure apart: the server's own number for an HTTP error, 0 when
// no HTTP answer was had, and no value when the answer came but could not be used.
TEST_F(SearchServer, FailuresAnswerOnceWithTheirTextAndStatus) {
    const std::string unknown = "Unknown Error";
    struct {
        const char* what;
        const char* mode;  // stand-in mode, or "refused" / "untrusted"
        int status;        // -1: no "httpStatus" in the answer
        bool unknownText;
    } cases[] = {
        {"server error", "500", 500, false},  {"rate limited", "429", 429, false},
        {"refused sign-in", "401", 401, false}, {"no JSON", "nojson", -1, true},
        {"deep nesting", "deep", -1, true},   {"service status", "status", -1, true},
        {"null data", "nulldata", -1, true},  {"10 MB reply", "big", -1, false},
        {"nothing listening", "refused", 0, false}, {"untrusted certificate", "untrusted", 0, false},
    };
    for (const auto& c : cases) {
        const std::string mode = c.mode;
        // The two connection failures come from the address, a port where nobody listens or the
        // one with the unknown certificate. The other modes need the normal host, so it is set
        // again for each case.
        configure(mode == "refused"     ? "localhost:" + std::to_string(ts::test::FreePort())
                  : mode == "untrusted" ? "localhost:" + std::to_string(standIn().untrustedPort)
                                        : standIn().host());
        if (mode != "refused" && mode != "untrusted") standIn().once(mode);
        const std::size_t before = answers->data.size();
        client->set_query("words");
        client->search(answers->ask(c.what));
        ASSERT_TRUE(waitFor(before + 1)) << c.what;
        loop->runUntilIdle();
        // Checked again after the loop has run dry: one failure must bring one answer, not a
        // second from a later step of the same request.
        ASSERT_EQ(answers->data.size(), before + 1) << c.what;
        EXPECT_EQ(answers->states.back(), Client::STATE_ERROR) << c.what;
        const aeris::Value data = answers->data.back();
        EXPECT_FALSE(data.get("error").asString().empty()) << c.what;
        if (c.unknownText) EXPECT_EQ(data.get("error").asString(), unknown) << c.what;
        // A negative status in the table means that the key must not be there at all; an answer
        // with 0 would fail, as 0 already stands for no connection.
        if (c.status < 0) EXPECT_TRUE(data.get("httpStatus").isUndefined()) << c.what;
        else EXPECT_EQ(data.get("httpStatus").asNumber(), c.status) << c.what;
        EXPECT_EQ(client->get_pending(), nullptr) << c.what;
    }
}

TEST_F(SearchServer, WithoutAHostNothingIsSent) {
    configure("");
    client->set_query("words");
    client->search(answers->ask("unset"));
    ASSERT_EQ(answers->data.size(), 1u);
    EXPECT_EQ(answers->states[0], Client::STATE_ERROR);
    EXPECT_EQ(answers->data[0].get("httpStatus").asNumber(), 0);
    EXPECT_TRUE(standIn().searches().empty());
}

// ---- the source in the media browser's content ----------------------------------------

class SearchSource : public ui::test::PanelWorld {
protected:
    // Prepares everything the layout relies on before a test calls open(): classes, the GPU stage,
    // theme, resources, preferences and host. open() is left to the test, so that it can first
    // store settings, hold answers or move the panel.
    SearchSource() {
        EXPECT_TRUE(standIn().started);
        standIn().reset();
        QKMediaClasses::define();
        // The results' GPU grid draws on the stage's GPU layer.
        utils::QKContext3D::get_instance()->set_stage(stage);
        neb::NEBClasses::registerClass("qkgooglesearchclient",
                                       neb::NEBClass::define<Client, neb::NEBMessageHandler>("media::QKGoogleSearchClient"));
        ui::test::buildApplicationTheme();
        for (const char* file : {"artwork-gallery.xml", "artwork-editor.xml", "artwork-media.xml", "media.xml", "media-google.xml"})
            neb::NEBResource::loadResource(ui::test::readResourceFile(ui::test::uiResource(file)));
        // Gives the preferences a map to start from; the settings test stores its values in it
        // before opening.
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><xmlResource id='mainPrefs'><obj subVersion='1' lumora1=''/></xmlResource></resource>"));
        aeris::File::setApplicationStoragePath(home.path());
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        configure(standIn().host());
        QKMediaManager::hooks().currentContainerView = [this] { return container; };
        // Opened addresses are only recorded, so no test starts a browser.
        aeris::URLOpener::setHandler([this](const std::string& url) { opened.push_back(url); });
        manager = target("manager");
        manager->answer = true;
        content = neb::NEBObject::create<neb::NEBView>();
        // The layout is fitted into this small area, which is still large enough for the five
        // results kept of the first page to fit without scrolling.
        content->sizeTo(330, 326);
        mainView->addSubview(content);
    }
    // Closes the source while the storage folder and the theme still exist, since closing writes
    // the settings. A test that stops before open() has no source to close.
    ~SearchSource() override {
        if (search) search->close();
        aeris::URLOpener::setHandler(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }

    // The first search starts within setup(), from the stored settings, so these must be in the
    // preferences before this is called. It returns once no search is under way.
    void open() {
        search = Source::install();
        search->set_target(manager);
        search->setup(content, nullptr);
        settleSearch();
    }
    // Waits until no search is in flight.
    void settleSearch() {
        // Also true at once when no search has been started. A caller must therefore trigger the
        // search first; the live-search test makes use of this to show that nothing began.
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !search->get_client()->get_pending(); }));
    }
    template <class T>
    std::shared_ptr<T> part(const char* name) const {
        // Gives null when the name is unknown or the part has another type, so a renamed part in
        // the layout shows up here.
        return std::dynamic_pointer_cast<T>(search->moduleReference(name));
    }
    std::string shown(const char* name) const {
        auto text = part<neb::NEBText>(name);
        return text ? text->get_text() : "<none>";
    }
    // Sends the message a control of the layout would send, straight to the source. Changing a
    // control's value in a test does not do this by itself, so the two steps always go together.
    void control(const std::string& selector, const neb::NEBObjectPtr& sender = nullptr) {
        search->takeMessage(std::make_shared<neb::NEBControlMessage>(selector, sender, false));
    }
    // Stands for typing words and confirming them: "query" searches at once, unlike "queryLive",
    // which waits.
    void typeWords(const std::string& words) {
        part<ui::QKTextField>("queryText")->set_text(words);
        control("query");
        settleSearch();
    }
    // The last new search (a first page).
    std::string lastSearch() const {
        // Searched from the end, because a new search may already have been followed by requests
        // for further pages. Those start at 8 and 16, so "&start=0" finds only first pages.
        const auto all = standIn().searches();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->find("&start=0") != std::string::npos) return *it;
        return "";
    }
    std::shared_ptr<ui::QKBasePanelModule> openPanel(const char* button) {
        auto b = part<ui::QKBasePanelButton>(button);
        // The panel is settled before it is returned, so its controls can be looked up at once.
        auto panel = b->openPanel(aeris::Point(0, 0));
        settle();
        return panel;
    }
    template <class T>
    static std::shared_ptr<T> inPanel(const std::shared_ptr<ui::QKBasePanelModule>& panel, const char* name) {
        // A panel has a reference table of its own, so its controls are not found by part(), which
        // asks the source's module.
        return std::dynamic_pointer_cast<T>(panel->get_refDispatcher()->getReference(aeris::Value(std::string(name))));
    }
    // The grid's level on show.
    std::shared_ptr<QKMediaViewController> level() const { return search->currentViewController(); }
    // The ids in the grid's order. Compared with resultIds(), they show that the grid holds just
    // the current results; without a level the list is empty.
    std::vector<double> levelIds() const {
        std::vector<double> ids;
        if (auto shown = level())
            for (const auto& item : shown->get_items()) ids.push_back(item.get("id").asNumber());
        return ids;
    }
    std::vector<double> resultIds() const {
        std::vector<double> ids;
        // The results are null after a failed search, so the array check guards the size and gives
        // an empty list.
        for (std::size_t i = 0; search->get_results().isArray() && i < search->get_results().size(); ++i)
            ids.push_back(search->get_results().at(i).get("id").asNumber());
        return ids;
    }
    // Counts the messages with this selector that reached the manager, from the shared event log
    // where each is a line "manager:" and the selector.
    std::size_t imports(const std::string& selector) const {
        std::size_t n = 0;
        for (const auto& line : log) n += line == "manager:" + selector;
        return n;
    }

    lumora::test::TempDir home;
    std::shared_ptr<ui::test::LogTarget> manager;
    std::shared_ptr<neb::NEBView> content;
    std::shared_ptr<Source> search;
    std::vector<std::string> opened;
};

// The source's own defaults differ from those of the bare client: it searches for "nature" with
// strict filtering and the rights for reuse with modification, where the client has moderate and
// no rights filter.
TEST_F(SearchSource, OpeningSearchesTheDefaultsAndListsWhatFits) {
    open();
    const auto searches = standIn().searches();
    ASSERT_GE(searches.size(), 1u);
    EXPECT_EQ(searches[0],
              "v=1.0&rsz=large&q=nature&safe=active&start=0&as_rights=(cc_publicdomain%7Ccc_attribute%7Ccc_sharealike)."
              "-(cc_nonderived)");
    // Opening asks once: the results page it shows does not search again.
    EXPECT_EQ(std::count_if(searches.begin(), searches.end(),
                            [](const std::string& q) { return q.find("&start=0") != std::string::npos; }),
              1);
    // Of the first page's eight the 4097 x 3072, the zero width and the missing height go.
    const aeris::Value results = search->get_results();
    // Only a lower limit, since the next page may already have been joined. The checks below keep
    // to the first five, which come from the first page.
    ASSERT_GE(results.size(), 5u);
    std::vector<std::string> ids, titles;
    // The numbers run from 1 to 5 without a gap although three of the eight results were left out,
    // so a dropped result does not use up an id.
    for (std::size_t i = 0; i < 5; ++i) {
        ids.push_back(results.at(i).get("id").isNumber() ? std::to_string(int(results.at(i).get("id").asNumber())) : "");
        titles.push_back(search->getTitleForFile(results.at(i)));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(titles, (std::vector<std::string>{"photo 0.png", "big one.png", "photo 5.png", "red car.jpg", "photo 7.png"}));
    EXPECT_EQ(shown("messageText"), "");
    EXPECT_EQ(shown("licenseText"), "Results shown are labeled for reuse with modification.");
    // Only the beginning is fixed, as the time after it changes from run to run; the next check
    // makes sure that something follows.
    EXPECT_EQ(shown("clippedText").rfind("Clipped from Google at ", 0), 0u) << shown("clippedText");
    EXPECT_GT(shown("clippedText").size(), std::string("Clipped from Google at ").size());
}

// Loading goes by the grid: filling the last cell asks for more, and the test asks by hand only
// for pages the grid has not yet requested itself.
TEST_F(SearchSource, TheEndOfTheGridLoadsTheNextPageUntilTheLast) {
    open();
    // The five kept of the first page all fit: filling the last asked for the next page.
    auto searches = standIn().searches();
    ASSERT_GE(searches.size(), 2u);
    // The offsets are 0, 8 and 16. They count the service's results, not those kept: the second
    // page starts at 8 although only five of the first eight are shown.
    for (int page = 0; page < 3; ++page) {
        if (searches.size() <= std::size_t(page)) {
            search->loadPagedContent();
            settleSearch();
            searches = standIn().searches();
        }
        ASSERT_GT(searches.size(), std::size_t(page)) << page;
        EXPECT_NE(searches[std::size_t(page)].find("&start=" + std::to_string(8 * page)), std::string::npos)
            << searches[std::size_t(page)];
    }
    // Five from the first page and sixteen from the other two.
    EXPECT_EQ(search->get_results().size(), 21u);
    EXPECT_EQ(levelIds(), resultIds()) << "each page joins the grid's cells";
    EXPECT_EQ(level()->tableControl()->get_itemCount(), 21u);
    // The third page is the cursor's last.
    search->loadPagedContent();
    settleSearch();
    EXPECT_EQ(standIn().searches().size(), 3u);
    EXPECT_EQ(search->get_results().size(), 21u);
}

// Follows the results from the search into the GPU grid and back: the same ids in both, a tap that
// opens the preview, and a new search that refills the grid already there.
TEST_F(SearchSource, TheResultsAreCellsOfTheGpuGridUnderTheSearchBar) {
    open();
    auto canvas = part<ui::QKACanvasView>("canvasView");
    ASSERT_TRUE(canvas);
    EXPECT_TRUE(canvas->inDisplayList()) << "covered by the bar's popups and panels like any view";
    // Each control of the bar must end above the canvas or at its upper edge, so the grid does not
    // lie under the bar.
    for (const char* bar : {"queryText", "typePopup", "searchPanelButton", "usageRightsPanelButton"})
        EXPECT_LE(part<neb::NEBView>(bar)->get_y() + part<neb::NEBView>(bar)->get_height(), canvas->get_y()) << bar;
    auto shown = level();
    ASSERT_TRUE(shown) << "the results are a view controller's";
    EXPECT_EQ(search->navigationController()->get_navigationView(), canvas->get_contentView());
    EXPECT_EQ(levelIds(), resultIds());
    // The first cell's thumbnail is a GPU picture of the result's thumbnail address.
    auto rep = shown->getRepresentation(shown->get_items().at(0));
    ASSERT_TRUE(rep) << "the first cell is set up";
    auto thumbnail = std::dynamic_pointer_cast<ui::QKAImage>(rep->getDisplayState(QKMediaViewController::STATE_THUMBNAIL));
    ASSERT_TRUE(thumbnail);
    // The picture loads over the loop, so it has to be pumped before its state means anything.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return thumbnail->get_loaded(); }));

    // A tap on a cell previews its result; nothing is chosen on the grid itself.
    auto grid = shown->tableControl();
    ASSERT_TRUE(grid);
    // Called as the grid would call it on a tap, with the index in the items. Index 2 is the third
    // result, which must then be the one previewed.
    shown->tableControlSelectItemAtIndex(*grid, 2, nullptr, aeris::Point(40, 40));
    EXPECT_EQ(search->get_previewed().get("id").asNumber(), search->get_results().at(2).get("id").asNumber());
    // The grid itself keeps no selection. Whether an import is possible depends on the preview, so
    // canImport() is true here all the same.
    EXPECT_EQ(shown->get_selection(), QKMediaViewController::NO_SELECTION);
    EXPECT_TRUE(search->canImport()) << "the preview is what OK imports";
    EXPECT_FALSE(part<neb::NEBView>("queryText")->get_visible());
    // Back: the same cells, the results kept; a new search empties the grid, then fills it.
    search->historyBack(-1);
    EXPECT_EQ(level(), shown);
    EXPECT_FALSE(search->canImport());
    EXPECT_EQ(levelIds(), resultIds());
    typeWords("liar");
    EXPECT_EQ(levelIds(), resultIds());
    EXPECT_EQ(levelIds().size(), 1u);
    typeWords("empty");
    EXPECT_TRUE(levelIds().empty());
    // Read through the grid fetched before the two searches, so it is emptied in place and not
    // replaced by another.
    EXPECT_EQ(grid->get_itemCount(), 0u);
}

// In a panel away from the stage's corner (as on the project screen) and with the window
// inactive: the grid's first frame is drawn all the same, and its cells are at the canvas's
// own corner, not moved by the panel's place.
TEST_F(SearchSource, AGridInAPanelAwayFromTheCornerIsDrawnAtItsCellsAlsoWhileInactive) {
    // Switched off before open(), so that the first frame has to come without the window being
    // active. The panel is moved first as well, so its offset is already there when the grid is
    // laid out.
    const auto& gpu = utils::QKContext3D::get_instance();
    gpu->setActiveRendering(false);
    content->moveTo(110, 157);
    open();
    auto canvas = part<ui::QKACanvasView>("canvasView");
    ASSERT_TRUE(canvas);
    // Fifty milliseconds of virtual time in steps of ten, so the loop has several turns in which
    // to draw.
    for (int i = 0; i < 5; ++i) loop.loop()->advance(10);
    ASSERT_TRUE(canvas->picture()) << "a first picture without the window's activation";
    auto shown = level();
    ASSERT_TRUE(shown);
    auto grid = shown->tableControl();
    ASSERT_TRUE(grid);
    auto node = grid->getPositionForIndex(0);
    ASSERT_TRUE(node);
    // The middle of the first thumbnail: the cell's corner, 2 pixels of margin and half of the
    // 128-pixel picture. The position is the canvas's own and leaves out the panel's 110 and 157.
    const int cx = int(node->x + 2 + 64), cy = int(node->y + 2 + 64);
    // The alpha byte is masked off, so the comparison is with the plain colour.
    const auto rgb = [&](int x, int y) { return canvas->picture()->getPixel32(x, y) & 0xFFFFFFu; };
    EXPECT_NE(rgb(cx, cy), 0u) << "drawn, not left black";

    // Active again: the thumbnails, in the cells' places within the canvas. The two cells
    // judged load apart, each over its own request.
    std::vector<std::shared_ptr<ui::QKAImage>> thumbnails;
    for (std::size_t i = 0; i < 2; ++i) {
        auto rep = shown->getRepresentation(shown->get_items().at(i));
        thumbnails.push_back(
            rep ? std::dynamic_pointer_cast<ui::QKAImage>(rep->getDisplayState(QKMediaViewController::STATE_THUMBNAIL))
                : nullptr);
        ASSERT_TRUE(thumbnails.back()) << i;
    }
    gpu->setActiveRendering(true);
    // Waits for both pictures, since they load by separate requests and may finish in either
    // order.
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
        return std::all_of(thumbnails.begin(), thumbnails.end(), [](const auto& t) { return t->get_loaded(); });
    }));
    // Four hundred milliseconds more: a loaded picture is still mixed with the background during
    // its fade, and the exact colour would not match yet.
    for (int i = 0; i < 40; ++i) loop.loop()->advance(10);  // the fade-in
    EXPECT_EQ(rgb(cx, cy), 0x2878C8u) << "the first cell's thumbnail";
    auto second = grid->getPositionForIndex(1);
    ASSERT_TRUE(second);
    EXPECT_GT(second->x, node->x);
    // 66 is again the margin of 2 and half of 128, this time from the second cell's corner.
    EXPECT_EQ(rgb(int(second->x + 66), int(second->y + 66)), 0x2878C8u) << "the second cell's";
    // 2 + 128 + 30 is a point 30 pixels below the first thumbnail. It must not show the picture's
    // colour, which would mean the picture is stretched or out of place.
    EXPECT_NE(rgb(cx, int(node->y + 2 + 128 + 30)), 0x2878C8u) << "below the first thumbnail, no picture";
}

// The messages come at 0, 300 and 600 ms. After the loop the clock stands at 900 and then at 1000,
// where a delay counted from the first message would have run out; 600 more reach 1600, one second
// after the last.
TEST_F(SearchSource, ThreeLiveMessagesWithinASecondStartOneSearchASecondAfterTheLast) {
    open();
    const auto oceanSearches = [] {
        std::size_t n = 0;
        // Looks for the first page of "ocean" only, so the opening search for "nature" and its
        // pages do not count.
        for (const auto& query : standIn().searches()) n += query.find("q=ocean&safe=active&start=0") != std::string::npos;
        return n;
    };
    part<ui::QKTextField>("queryText")->set_text("ocean");
    for (int i = 0; i < 3; ++i) {
        control("queryLive");
        loop->advance(300);
    }
    // 400 ms after the last: nothing yet.
    loop->advance(100);
    settleSearch();
    EXPECT_EQ(oceanSearches(), 0u);
    loop->advance(600);
    settleSearch();
    EXPECT_EQ(oceanSearches(), 1u);
    // Three more seconds show that the first two messages left no search of their own waiting.
    loop->advance(3000);
    settleSearch();
    EXPECT_EQ(oceanSearches(), 1u);
}

// The text depends on whether an HTTP answer was had: server errors, rate limits and unreadable
// replies say that an error occurred, while a refused connection or an unknown certificate says
// that there is no network. Empty words ask for a keyword.
TEST_F(SearchSource, WhatTheUserSeesOfEachOutcome) {
    open();
    struct {
        const char *what, *words, *mode, *message;
    } cases[] = {
        {"no results", "empty", "", "No items found"},
        {"empty words", "", "", "Enter keyword"},
        {"server error", "words", "500", "An error occured"},
        {"not JSON", "words", "nojson", "An error occured"},
        {"rate limited", "words", "429", "An error occured"},
        {"nothing listening", "words", "refused", "No network available"},
        {"untrusted certificate", "words", "untrusted", "No network available"},
        {"results again", "words", "", ""},
    };
    for (const auto& c : cases) {
        const std::string mode = c.mode;
        configure(mode == "refused"     ? "localhost:" + std::to_string(ts::test::FreePort())
                  : mode == "untrusted" ? "localhost:" + std::to_string(standIn().untrustedPort)
                                        : standIn().host());
        if (!mode.empty() && mode != "refused" && mode != "untrusted") standIn().once(mode);
        typeWords(c.words);
        EXPECT_EQ(shown("messageText"), c.message) << c.what;
        EXPECT_EQ(search->get_message(), c.message) << c.what;
        // After a failure, or with empty words, the results are null. A search that finds nothing
        // is left out here, since it did succeed.
        if (std::string(c.message) != "No items found" && std::string(c.message) != "")
            EXPECT_TRUE(search->get_results().isNull()) << c.what;
        EXPECT_FALSE(search->thumbnailLoading() && search->get_results().isNull()) << c.what;
    }
    // The last case is an ordinary search, so the source has recovered from all the failures
    // before it. The count covers the pages loaded by then, without the results the filter left
    // out.
    EXPECT_EQ(search->get_results().size(), 13u);
}

// The preview and the import share one loaded picture, so the import needs no second download.
TEST_F(SearchSource, APreviewedResultImportsItsPictureOnce) {
    open();
    typeWords("birds");
    EXPECT_FALSE(part<neb::NEBView>("previewImageView")->get_superview()->get_visible()) << "the results page alone";
    search->trackCellIndex(0);
    EXPECT_EQ(search->get_previewed().get("id").asNumber(), search->get_results().at(0).get("id").asNumber());
    EXPECT_EQ(shown("previewTitleText"), "Result 0");
    EXPECT_EQ(shown("previewSizeText"), "64 x 48 px");
    EXPECT_FALSE(part<neb::NEBView>("queryText")->get_visible());
    // The two pages are the chapters of the GPU view stack, switched at once.
    auto stack = part<ui::QKViewStack>("viewStack");
    ASSERT_TRUE(stack);
    // Chapter 0 is the results and chapter 1 the preview. The superview of each main part is its
    // page, which is why visibility is asked of that.
    EXPECT_EQ(stack->get_currentChapterIndex(), 1);
    EXPECT_FALSE(part<neb::NEBView>("canvasView")->get_superview()->get_visible()) << "the results' page is hidden";
    // The preview's picture is the one imported: no second request for it (the grid's
    // thumbnails may still be arriving meanwhile).
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
        auto image = part<ui::QKImageView>("previewImageView")->get_image();
        return image && image->get_loaded();
    }));
    // Counts only the full pictures under /photos/. Thumbnails lie elsewhere and may arrive at any
    // time, so the total number of requests would not be steady.
    const auto pictureRequests = [] {
        const auto all = standIn().requests();
        return std::count_if(all.begin(), all.end(), [](const std::string& r) { return r.rfind("GET /photos/", 0) == 0; });
    };
    const auto before = pictureRequests();
    EXPECT_EQ(before, 1);
    // The picture is already loaded, so the manager has its message as soon as loadData() returns,
    // and nothing is pumped before it is read.
    search->loadData();
    ASSERT_EQ(imports(QKMediaHandler::IMAGE_LOADED), 1u);
    auto bitmap = manager->last->get_data().get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(bitmap);
    // The size of the bitmap is the 64 x 48 that the preview showed, so the picture is handed over
    // at its full size.
    EXPECT_EQ(bitmap->width(), 64);
    EXPECT_EQ(bitmap->height(), 48);
    EXPECT_EQ(pictureRequests(), before);
    // Back on the results page nothing is chosen and the results stay.
    search->historyBack(-1);
    EXPECT_TRUE(search->get_selection().empty());
    EXPECT_TRUE(part<neb::NEBView>("queryText")->get_visible());
    EXPECT_EQ(stack->get_currentChapterIndex(), 0);
    EXPECT_FALSE(part<neb::NEBView>("previewImageView")->get_superview()->get_visible()) << "the preview is hidden";
    EXPECT_EQ(search->get_results().size(), 13u);
}

// The claim is checked against the decoded picture on both ways to an import, with the preview
// still loading and with it done. The search gives a single result whose picture is larger than it
// says.
TEST_F(SearchSource, APictureLargerThanItsClaimIsRefusedEitherWay) {
    open();
    typeWords("liar");
    ASSERT_EQ(search->get_results().size(), 1u);
    // Before the preview has loaded: fetched for the import.
    search->trackCellIndex(0);
    // No pumping between the tap and this call, so the preview cannot have finished and the import
    // has to wait for a load.
    search->loadData();
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return imports(QKMediaHandler::IMAGE_ERROR) >= 1; }));
    EXPECT_EQ(manager->last->get_data().get("error").asString(),
              "The picture is larger than the search result said, or too large to import.");
    // After the preview has loaded: its picture is checked the same way.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
        auto image = part<ui::QKImageView>("previewImageView")->get_image();
        return image && image->get_loaded();
    }));
    search->loadData();
    // The second refusal is there right after loadData(), since the loaded preview is checked
    // within the call. No picture was handed over either time.
    EXPECT_EQ(imports(QKMediaHandler::IMAGE_ERROR), 2u);
    EXPECT_EQ(imports(QKMediaHandler::IMAGE_LOADED), 0u);
}

// A failed preview must take back the chance to import that its opening gave.
TEST_F(SearchSource, APreviewThatCannotLoadSaysSoAndLeavesNothingToImport) {
    open();
    typeWords("broken");
    ASSERT_EQ(search->get_results().size(), 2u);
    struct {
        int index;
        const char* what;
    } cases[] = {{0, "missing picture"}, {1, "local file"}};
    for (const auto& c : cases) {
        // Counted before the tap. More than one further change is expected: one when the preview
        // opens and one when its loading fails.
        const auto before = std::count(log.begin(), log.end(), "manager:" + std::string(QKMediaHandler::IMPORT_STATE_CHANGED));
        search->trackCellIndex(c.index);
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !shown("previewErrorText").empty(); })) << c.what;
        EXPECT_EQ(shown("previewErrorText"), "Unable to load preview") << c.what;
        EXPECT_TRUE(search->get_selection().empty()) << c.what;
        EXPECT_GT(std::count(log.begin(), log.end(), "manager:" + std::string(QKMediaHandler::IMPORT_STATE_CHANGED)),
                  before + 1)
            << c.what;
        // With nothing chosen this does nothing: the manager hears neither of a picture nor of an
        // error.
        search->loadData();
        EXPECT_EQ(imports(QKMediaHandler::IMAGE_LOADED) + imports(QKMediaHandler::IMAGE_ERROR), 0u) << c.what;
        search->historyBack(-1);
    }
    // The second result points at a file, not at a web address, and no part of that address may
    // appear in a request.
    for (const auto& line : standIn().requests()) EXPECT_EQ(line.find("hostname"), std::string::npos) << line;
}

// The source filters addresses before it loads or opens them. Of the two messages sent from the
// preview, only the one with a web address opens a page.
TEST_F(SearchSource, OnlyWebAddressesAreLoadedOrOpened) {
    open();
    typeWords("odd");
    loop->runUntilIdle();
    EXPECT_FALSE(search->thumbnailLoading());
    search->trackCellIndex(0);
    control("previewContext");
    control("previewImage");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://localhost:", 0), 0u);
    control("usageRightsInfo");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "https://" + standIn().host() + "/support/websearch/bin/answer.py?&&answer=29508");
}

// The thumbnails' answers are held, so the first page's are still waiting at the new search.
TEST_F(SearchSource, ANewSearchDropsTheThumbnailsStillWaiting) {
    // Held before open(), so that the first page's thumbnails cannot finish and some are sure to
    // be waiting when the new search comes.
    standIn().hold("/thumbs/");
    open();
    ASSERT_TRUE(search->thumbnailLoading());
    EXPECT_GT(search->waitingThumbnails(), 0u);
    typeWords("cats");
    // The new page's cells queue afresh; nothing of the old page is left behind them.
    EXPECT_TRUE(search->thumbnailLoading());
    // Not more waiting than there are results now: entries of the old page left in the queue would
    // push the number above this.
    EXPECT_LE(search->waitingThumbnails(), search->get_results().size());
    standIn().release();
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !search->thumbnailLoading(); }));
    std::size_t thumbs = 0;
    for (const auto& line : standIn().requests()) thumbs += line.rfind("GET /thumbs/", 0) == 0;
    // Allows one thumbnail per result for each of the two searches at most. If the old queue had
    // been worked off as well, the number could go beyond this.
    EXPECT_LE(thumbs, 2 * search->get_results().size());
}

// The first cell's picture starts at once, the others in turn: each is asked for once
// (the first went out twice, its first load left running unowned).
TEST_F(SearchSource, EachThumbnailIsAskedForOnce) {
    open();
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !search->thumbnailLoading(); }));
    std::map<std::string, int> asked;
    for (const auto& line : standIn().requests())
        if (line.rfind("GET /thumbs/", 0) == 0) ++asked[line];
    // Without this an empty log would pass, as the loop below would have nothing to check.
    ASSERT_FALSE(asked.empty());
    for (const auto& [line, times] : asked) EXPECT_EQ(times, 1) << line;
}

// Goes once round: the values are read from the preferences at opening, changed by the popup,
// written back by close() and read again by a second setup() on the same source.
TEST_F(SearchSource, SettingsAreReadAtOpeningAndStoredAtClosing) {
    aeris::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    ASSERT_TRUE(prefs.isMap());
    // Set before open(), which reads them. "magenta" is on purpose no row of the colour table: it
    // is taken as "all", so the search has no imgcolor, the index is -1, and closing stores "all".
    prefs.set(Source::PREFS_QUERY, "tulips");
    prefs.set(Source::PREFS_COLOR, "magenta");
    prefs.set(Source::PREFS_TYPE, "photo");
    prefs.set(Source::PREFS_USAGE_RIGHTS, "reuse");
    open();
    EXPECT_EQ(lastSearch(),
              "v=1.0&rsz=large&q=tulips&safe=active&start=0&imgtype=photo&as_rights=(cc_publicdomain%7Ccc_attribute%7C"
              "cc_sharealike)");
    EXPECT_EQ(part<ui::QKTextField>("queryText")->get_text(), "tulips");
    EXPECT_EQ(part<ui::QKPopup>("typePopup")->get_selectedItem(), 2);
    EXPECT_EQ(search->get_lastColorIdx(), -1);
    // The popup's "Clip art".
    part<ui::QKPopup>("typePopup")->set_selectedItem(3);
    control("typeChanged");
    settleSearch();
    EXPECT_NE(lastSearch().find("&imgtype=clipart"), std::string::npos);
    search->close();
    // prefs still refers to the live map, so what close() has stored is read without asking for
    // the preferences again.
    EXPECT_EQ(prefs.get(Source::PREFS_TYPE).asString(), "clipart");
    EXPECT_EQ(prefs.get(Source::PREFS_COLOR).asString(), "all");
    EXPECT_EQ(prefs.get(Source::PREFS_USAGE_RIGHTS).asString(), "reuse");
    search->setup(content, nullptr);
    settleSearch();
    EXPECT_NE(lastSearch().find("&imgtype=clipart"), std::string::npos);
}

// The colour button works as a switch: choosing a colour filters by it and marks the button, and
// choosing the same one again takes both back.
TEST_F(SearchSource, TheColourPanelChoosesAndTheSameColourAgainRemovesIt) {
    open();
    auto button = part<ui::QKBasePanelButton>("searchPanelButton");
    // Kept to compare with later: another icon shows that a colour is set, and the same one that
    // the filter is gone.
    const auto defaultIcon = button->get_icon();
    auto panel = openPanel("searchPanelButton");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->get_refID(), Source::COLOR_PANEL);
    auto group = inPanel<neb::NEBRadioGroup>(panel, "colorRadioGroup");
    ASSERT_TRUE(group);
    const auto buttons = group->get_buttonList();
    // One fewer than the thirteen rows of the table, as "all" has no button; with it in force no
    // button is selected.
    ASSERT_EQ(buttons.size(), 12u);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::QKColorButton>(buttons[0])->get_color(), 0xCC0D13u);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::QKColorButton>(buttons[11])->get_color(), 0x885423u);
    EXPECT_EQ(group->get_selectedItem(), -1);
    group->set_selectedItem(0);
    control("searchColor", group);
    settleSearch();
    settle();
    EXPECT_NE(lastSearch().find("&imgcolor=red"), std::string::npos);
    EXPECT_NE(button->get_icon(), defaultIcon);
    // closeChildren() gives false when there was nothing left to close, so the panel must have
    // closed by itself.
    EXPECT_FALSE(container->closeChildren(nullptr)) << "the panel closed after the choice";
    panel = openPanel("searchPanelButton");
    // Looked up again, because the group fetched before belongs to the panel that has closed.
    group = inPanel<neb::NEBRadioGroup>(panel, "colorRadioGroup");
    EXPECT_EQ(group->get_selectedItem(), 0);
    // The selection is left at 0, the colour already in force, and only the message is sent. The
    // source takes it as removing the colour.
    control("searchColor", group);
    settleSearch();
    EXPECT_EQ(lastSearch().find("imgcolor"), std::string::npos);
    EXPECT_EQ(button->get_icon(), defaultIcon);
}

// Five stored values are spread over one group and two checks: item 0 is "all", item 1 is "reuse",
// and the checks add "commercial" and "modification" to it. The panel's state becomes a value only
// when it closes.
TEST_F(SearchSource, TheUsageRightsPanelShowsAndTakesEachValue) {
    open();
    struct {
        const char* stored;
        int item;
        bool commercial, modification, enabled;
    } looks[] = {
        {"all", 0, false, false, false},
        {"reuse", 1, false, false, true},
        {"reuse_commercial", 1, true, false, true},
        {"reuse_modification", 1, false, true, true},
        {"reuse_commercial_modification", 1, true, true, true},
    };
    for (const auto& look : looks) {
        // Set before the panel opens, since it takes its look from the client at that moment.
        search->get_client()->set_usageRights(look.stored);
        auto panel = openPanel("usageRightsPanelButton");
        ASSERT_TRUE(panel) << look.stored;
        auto group = inPanel<neb::NEBRadioGroup>(panel, "typeRadioGroup");
        auto commercial = inPanel<neb::NEBButtonBase>(panel, "commercialButton");
        auto modification = inPanel<neb::NEBButtonBase>(panel, "modificationButton");
        EXPECT_EQ(group->get_selectedItem(), look.item) << look.stored;
        EXPECT_EQ(commercial->get_selected(), look.commercial) << look.stored;
        EXPECT_EQ(modification->get_selected(), look.modification) << look.stored;
        EXPECT_EQ(commercial->get_enabled(), look.enabled) << look.stored;
        // Closed within the loop, so that the next value is shown by a newly opened panel.
        container->closePanel(panel);
        settle();
    }
    // Item 0 disables both checks at once, keeping them; closing gives "all" and searches.
    search->get_client()->set_usageRights("reuse_modification");
    auto panel = openPanel("usageRightsPanelButton");
    auto group = inPanel<neb::NEBRadioGroup>(panel, "typeRadioGroup");
    auto commercial = inPanel<neb::NEBButtonBase>(panel, "commercialButton");
    auto modification = inPanel<neb::NEBButtonBase>(panel, "modificationButton");
    const auto searchesBefore = standIn().searches().size();
    group->set_selectedItem(0);
    control("usageRightsType");
    EXPECT_FALSE(commercial->get_enabled());
    // The check stays on although it is disabled, so going back to item 1 would bring the earlier
    // choice back. For the result it does not count, as "all" below shows.
    EXPECT_TRUE(modification->get_selected());
    settleSearch();
    EXPECT_EQ(standIn().searches().size(), searchesBefore) << "no search before the panel closes";
    container->closePanel(panel);
    // The panel has to finish closing first, as that starts the search settleSearch() then waits
    // for.
    settle();
    settleSearch();
    EXPECT_EQ(search->get_client()->get_usageRights(), "all");
    EXPECT_EQ(lastSearch().find("as_rights"), std::string::npos);
    // Both checks under item 1.
    panel = openPanel("usageRightsPanelButton");
    // Item 1 has to be chosen first, with its message, since the two checks are disabled under
    // item 0.
    inPanel<neb::NEBRadioGroup>(panel, "typeRadioGroup")->set_selectedItem(1);
    control("usageRightsType");
    inPanel<neb::NEBButtonBase>(panel, "commercialButton")->set_selected(true);
    inPanel<neb::NEBButtonBase>(panel, "modificationButton")->set_selected(true);
    container->closePanel(panel);
    settle();
    settleSearch();
    // Item 1 with both checks on joins to "reuse_commercial_modification", the last row of the
    // table above.
    EXPECT_EQ(search->get_client()->get_usageRights(), "reuse_commercial_modification");
    // Unchanged: no search.
    const auto unchanged = standIn().searches().size();
    // Opened and closed without a change, so the value read back equals the one in force and the
    // count of searches must stay.
    panel = openPanel("usageRightsPanelButton");
    container->closePanel(panel);
    settle();
    settleSearch();
    EXPECT_EQ(standIn().searches().size(), unchanged);
}

}  // namespace
}  // namespace media::test
