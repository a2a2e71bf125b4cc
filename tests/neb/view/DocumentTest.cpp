// Documents of a test kind in a started workspace: titles, the window cascade, the
// dirty mark, closing from their windows and at quit, and the new-document command.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InputTestSupport.h"
#include "aeris/io/File.h"
#include "neb/application/NEBDocument.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBStateMessage.h"

namespace neb::test {
namespace {

// The question and the answer go into one list, so a test can check which came first.
std::vector<std::string>& documentLog() {
    static std::vector<std::string> log;
    return log;
}

// A document kind for the stand-in user below: its "answer" attribute is what the user
// answers to the save-changes question.
class AnsweringDocument : public NEBDocument {};

// Stands in for the user at the save-changes question: notes the question and answers
// with the asking document's "answer" attribute (Cancel for a plain document).
void answerAsTheDocumentSays(NEBInterfaceHooks::AlertKind, const NEBObjectPtr&, const std::string&,
                             const std::string& text, const std::string&, const std::string& other,
                             const std::string& cancel, const std::string& ok,
                             const std::shared_ptr<NEBStateMessage>& reply) {
    // Noted before the reply is sent, because sending it can bring the requester's own entry into
    // the log.
    documentLog().push_back(text + " [" + other + "|" + cancel + "|" + ok + "]");
    // The reply's target is the document that asks, and its XML still carries the attribute
    // written by kindResource().
    const std::string answer = reply->get_target() ? reply->get_target()->get_xml().attribute("answer") : "";
    // A missing or empty attribute counts as Cancel. The state has to be set before send(), as it
    // is what the receiver reads.
    reply->set_state(answer.empty() ? "responseCancel" : answer);
    reply->send();
}

// Writes down the states it is answered with.
class Requester : public NEBMessageHandler {
public:
    // Returns true to mark the message as handled.
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override {
        documentLog().push_back("answer " + message->get_state());
        return true;
    }
};

// Builds the XML for one kind of document; the id serves as document type too. The element decides
// the class: "document" gives a plain document, "answeringDocument" one whose answer the test
// chooses. The order of the windows matters, since windowOf() finds "main" at index 0 and "side"
// at index 1.
std::string kindResource(const std::string& id, const std::string& element, const std::string& extension,
                         const std::string& selector, bool autoNew = false, const std::string& answer = "") {
    return "<documentResource id=\"" + id + "\" documentType=\"" + id + "\" extension=\"" + extension +
           "\" newSelector=\"" + selector + "\" autoNew=\"" + (autoNew ? "true" : "false") + "\"><" + element +
           " answer=\"" + answer +
           "\"><windows>"
           "<window id=\"main\" type=\"document\" x=\"100\" y=\"50\" width=\"300\" height=\"200\" "
           "initialVisible=\"true\"/>"
           "<window id=\"side\" type=\"normal\" x=\"500\" y=\"50\" width=\"100\" height=\"100\" "
           "initialVisible=\"true\"/>"
           "</windows></" +
           element + "></documentResource>";
}

class DocumentTest : public InputWorld {
protected:
    DocumentTest() {
        // The registry outlives the fixture, so the class is added only if an earlier test has not
        // done it.
        if (!NEBClasses::classInfoForName("answeringDocument")) {
            NEBClasses::addClass("answeringDocument",
                                 NEBClass::define<AnsweringDocument, NEBDocument>("neb::test::AnsweringDocument"),
                                 "document");
        }
        documentLog().clear();
        // The hook is a plain function pointer and can carry no state, which is why the answer
        // travels in the document's XML.
        NEBInterfaceHooks::alert = &answerAsTheDocumentSays;
    }
    // The loop ends because closeDocument() takes the document off the list; it always works on
    // the front and keeps no iterator over the shrinking list.
    ~DocumentTest() override {
        // Open documents hold their windows; end them as the quit would.
        while (!NEBDocument::get_documentList().empty()) NEBDocument::get_documentList().front()->closeDocument();
    }
    // Called before run() in these tests: the start of the application already makes the automatic
    // documents of the kinds it knows.
    void kinds(const std::string& items) {
        NEBResource::loadResource(aeris::XML::parse("<resource>" + items + "</resource>"));
    }
    // A selector that yields no document fails the test here, but null is still returned.
    NEBDocumentPtr newDocument(const std::string& selector = "newText") {
        auto document = NEBDocument::createFromNewSelector(selector);
        EXPECT_TRUE(document) << selector;
        return document;
    }
    // at() throws if the document has no such window, and the cast gives null if the entry is of
    // another class.
    static std::shared_ptr<NEBWindow> windowOf(const NEBDocumentPtr& document, std::size_t index = 0) {
        return std::dynamic_pointer_cast<NEBWindow>(document->get_docWindowList().at(index));
    }
    // Hands out the entries and leaves the log empty, so the next check sees only what came after.
    std::vector<std::string> take() { return std::exchange(documentLog(), {}); }
    // Builds and runs the application as the framework does (start included).
    void run() {
        // A second call replaces the application and the workspace, which lets one test go through
        // two launches.
        application = buildApplication("<inspectedWorkspace/>");
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        application->start(std::make_shared<aeris::Sprite>(), 1024, 768);
    }
};

TEST_F(DocumentTest, NewDocumentsAreTitledInTurnAndTheirWindowsCascade) {
    // The extension is given in capitals on purpose: the document info and the titles must show it
    // in lower case.
    kinds(kindResource("text", "document", "TXT", "newText"));
    run();
    ASSERT_EQ(NEBDocument::get_documentInfos().size(), 1u);
    EXPECT_EQ(NEBDocument::get_documentInfos()[0].get("extension").asString(), "txt");

    std::vector<NEBDocumentPtr> documents;
    // Nine documents, because the cascade has eight places: 20 units per document, 140 for the
    // eighth, and the ninth is back at the start.
    for (int i = 0; i < 9; ++i) documents.push_back(newDocument());
    EXPECT_EQ(documents[0]->get_title(), "Untitled 1.txt");
    EXPECT_EQ(documents[2]->get_title(), "Untitled 3.txt");
    EXPECT_EQ(windowOf(documents[1])->get_title(), "Untitled 2.txt");
    EXPECT_EQ(windowOf(documents[1], 1)->get_title(), "Untitled 2.txt") << "every window of the document";
    EXPECT_TRUE(windowOf(documents[0])->get_visible()) << "initially visible windows are opened";
    EXPECT_EQ(windowOf(documents[0])->get_document(), documents[0]);

    const double firstX = windowOf(documents[0])->get_x(), firstY = windowOf(documents[0])->get_y();
    EXPECT_EQ(windowOf(documents[1])->get_x() - firstX, 20);
    EXPECT_EQ(windowOf(documents[1])->get_y() - firstY, 20);
    EXPECT_EQ(windowOf(documents[7])->get_x() - firstX, 140);
    EXPECT_EQ(windowOf(documents[8])->get_x(), firstX) << "the ninth starts again";
    // The secondary windows follow the same cascade.
    EXPECT_EQ(windowOf(documents[8], 1)->get_x() - windowOf(documents[0], 1)->get_x(), 0);

    // Goes through the test's own copy, as closing changes the live list.
    for (const auto& document : documents) document->closeDocument();
    EXPECT_TRUE(NEBDocument::get_documentList().empty());
    // The title number and the cascade have different sources: nine titles were given out, so this
    // is number 10, while its place depends on the list, which is empty.
    auto again = newDocument();
    EXPECT_EQ(again->get_title(), "Untitled 10.txt") << "the count goes on for the run";
    EXPECT_EQ(windowOf(again)->get_x(), firstX) << "the first document of an empty list starts at the origin";
    // A selector that belongs to no kind gives null.
    EXPECT_EQ(NEBDocument::createFromNewSelector("newNothing"), nullptr);
}

TEST_F(DocumentTest, TheDirtyMarkAndTheSaveCommands) {
    kinds(kindResource("text", "document", "txt", "newText"));
    run();
    auto document = newDocument();
    // A clean document has nothing to save, so Save is refused while Save As is open to it.
    EXPECT_FALSE(NEBControlMessage::test(document, NEBControlMessage::SELECTOR_SAVE, nullptr));
    EXPECT_TRUE(NEBControlMessage::test(document, NEBControlMessage::SELECTOR_SAVEAS, nullptr));
    document->set_dirty(true);
    EXPECT_EQ(windowOf(document)->get_title(), "Untitled 1.txt") << "the flag alone changes no title";
    // The titles of the windows are renewed by this call and not by the flag. The Save command
    // looks at the flag itself and is accepted from then on.
    document->documentTitleChanged();
    EXPECT_EQ(windowOf(document)->get_title(), "Untitled 1.txt *");
    EXPECT_TRUE(NEBControlMessage::test(document, NEBControlMessage::SELECTOR_SAVE, nullptr));
}

TEST_F(DocumentTest, ClosingFromTheWindowsAsksOnlyForTheMainWindowOfADirtyDocument) {
    // One case per possible answer to the question; requesterGets is the log line with the state
    // that reaches whoever asked for the close.
    struct Case {
        const char* answer;
        bool closes;
        const char* requesterGets;
    };
    const Case cases[] = {
        {"responseOther", true, "answer NEBDocumentCloseState"},
        {"responseCancel", false, "answer NEBDocumentCloseCancelState"},
        // Save: no save dialog is installed, so the save is cancelled; the requester
        // hears the save's outcome.
        {"responseOk", false, "answer NEBDocumentSaveCancelState"},
    };
    std::string items;
    for (const auto& c : cases) {
        items += kindResource(c.answer, "answeringDocument", "txt", std::string("new_") + c.answer, false, c.answer);
    }
    kinds(items);
    run();
    auto requester = NEBObject::create<Requester>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto document = newDocument(std::string("new_") + c.answer);
        auto side = windowOf(document, 1);
        // Hides this window and leaves its document open, which the rest of the case still uses.
        side->windowShouldClose();
        EXPECT_FALSE(side->get_visible()) << "a secondary window just closes";
        EXPECT_TRUE(take().empty()) << "without a question";

        // A second document of the same kind, so that closing it does not use up the one needed
        // for the question.
        auto clean = newDocument(std::string("new_") + c.answer);
        windowOf(clean)->windowShouldClose();
        EXPECT_THAT(NEBDocument::get_documentList(), testing::Not(testing::Contains(clean)))
            << "a clean document closes at once";

        // Held here so that the window can still be looked at after its document has closed.
        auto main = windowOf(document);
        document->set_dirty(true);
        // The message names the requester as its target, so the outcome of the close comes back
        // there and is logged after the question.
        document->documentShouldClose(
            std::make_shared<NEBStateMessage>(NEBDocument::DOCUMENT_PROC_CLOSE, requester, "None"));
        const auto log = take();
        // One question and one answer, no more; asserted because both entries are read by index.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], "Save Changes to the document '" + document->get_title() +
                              "' before closing? [Don't Save|Cancel|Save]");
        EXPECT_EQ(log[1], c.requesterGets);
        const auto& open = NEBDocument::get_documentList();
        // A closed document is gone from the list, and its window has let go of it; after a cancel
        // both are unchanged.
        EXPECT_EQ(std::find(open.begin(), open.end(), document) == open.end(), c.closes);
        EXPECT_EQ(main->get_document() == nullptr, c.closes);
    }
}

TEST_F(DocumentTest, QuitClosesTheDocumentsOneByOneAndACancelKeepsTheApplication) {
    kinds(kindResource("text", "document", "txt", "newText") +
          kindResource("stubborn", "answeringDocument", "txt", "newStubborn", false, "responseCancel"));
    run();
    int terminated = 0;
    // Counts instead of ending the process, so the test can go on after a quit.
    NEBApplication::set_terminateFunction([&] { ++terminated; });
    auto requester = NEBObject::create<Requester>();
    // A new message for each quit, starting again from "None".
    auto quitReply = [&] { return std::make_shared<NEBStateMessage>("quit", requester, "None"); };

    auto first = newDocument();
    auto second = newDocument("newStubborn");
    second->set_dirty(true);
    // The documents are gone through in the order they were opened. The clean first one closes
    // without a question, the dirty second one asks and is answered with Cancel, and that ends the
    // quit. What has closed by then stays closed.
    application->applicationShouldTerminate(quitReply());
    EXPECT_THAT(take(),
                testing::ElementsAre(testing::StartsWith("Save Changes"), "answer NEBApplicationQuitCancelState"));
    EXPECT_EQ(NEBDocument::get_documentList(), NEBDocument::DocumentList{second}) << "the first closed";
    EXPECT_EQ(terminated, 0);

    // With the mark gone the same document is no longer asked about. Together with the new one it
    // closes silently, so the log holds just the outcome and the terminate function runs once.
    second->set_dirty(false);
    newDocument();
    application->applicationShouldTerminate(quitReply());
    EXPECT_THAT(take(), testing::ElementsAre("answer NEBApplicationQuitState"));
    EXPECT_TRUE(NEBDocument::get_documentList().empty());
    EXPECT_EQ(terminated, 1);
}

TEST_F(DocumentTest, KindsGetTheirNewCommandAndAutomaticDocumentsUnlessFilesCameAtLaunch) {
    kinds(kindResource("text", "document", "txt", "newText", true));
    run();
    ASSERT_EQ(NEBDocument::get_documentList().size(), 1u) << "autoNew makes one at start";
    // The application itself answers to the selector given in the kind's resource; sending it
    // makes the second document.
    EXPECT_TRUE(NEBControlMessage::send(application, "newText", nullptr));
    EXPECT_EQ(NEBDocument::get_documentList().size(), 2u);
    EXPECT_TRUE(NEBControlMessage::test(application, "newText", nullptr));
    // While busy, both the test and the send are refused, and the count below stays at 2.
    application->startBusy();
    EXPECT_FALSE(NEBControlMessage::test(application, "newText", nullptr)) << "refused while busy";
    EXPECT_FALSE(NEBControlMessage::send(application, "newText", nullptr));
    application->endBusy();
    EXPECT_EQ(NEBDocument::get_documentList().size(), 2u);

    while (!NEBDocument::get_documentList().empty()) NEBDocument::get_documentList().front()->closeDocument();
    // Filled before run(), since the start decides on automatic documents. All documents were
    // closed just before, so an empty list afterwards shows that this start made none.
    NEBApplication::get_filesToOpenList().push_back(std::make_shared<aeris::File>("/tmp/handed-over.txt"));
    run();
    EXPECT_TRUE(NEBDocument::get_documentList().empty()) << "files handed over at launch suppress autoNew";
}

}  // namespace
}  // namespace neb::test
