// Documents with real files of the local file system in a temporary folder, the real
// alerts on the headless stage answered by keys, and a stand-in for the file dialogs;
// and the about box shown from its module resource.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "CompositeTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/io/File.h"
#include "neb/application/NEBDocument.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/composite/NEBAlert.h"
#include "neb/driver/NEBDriver.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/resource/NEBImage.h"
#include "neb/view/NEBDialog.h"
#include "support/LoopPump.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A text document: its text is what a save writes.
class TextDocument : public NEBDocument {
public:
    std::string text;

protected:
    void prepareFileForSave(NEBFile& file) override { file.set_filedata(std::make_shared<aeris::ByteArray>(text)); }
};

const char* kTextKind =
    "<documentResource id=\"text\" documentType=\"text\" extension=\"txt\" newSelector=\"newText\">"
    "<textDocument><windows><window id=\"main\" type=\"document\" x=\"100\" y=\"50\" width=\"300\" height=\"200\" "
    "initialVisible=\"true\"/></windows></textDocument></documentResource>";

class DocumentFilesTest : public CompositeWorld {
protected:
    DocumentFilesTest() {
        if (!NEBClasses::classInfoForName("textDocument")) {
            NEBClasses::addClass("textDocument", NEBClass::define<TextDocument, NEBDocument>("neb::test::TextDocument"),
                                 "document");
        }
        NEBDriver::installInterfaceHooks();
        // The stand-in file dialogs: note what they were asked, answer with the files
        // chosen (none: cancelled).
        NEBInterfaceHooks::browseForSave = [this](const std::string& proposed, const std::shared_ptr<NEBFile>&,
                                                  const std::shared_ptr<NEBStateMessage>& reply) {
            inputLog().push_back("save dialog " + proposed);
            answerDialog(reply, "file");
        };
        NEBInterfaceHooks::browseForOpen = [this](bool, const std::vector<aeris::FileFilter>& filters,
                                                  const std::shared_ptr<NEBStateMessage>& reply) {
            std::string line = "open dialog";
            for (const auto& filter : filters) line += " [" + filter.description + " " + filter.extension + "]";
            inputLog().push_back(line);
            answerDialog(reply, "fileArray");
        };
        NEBResource::loadResource(aeris::XML::parse(std::string("<resource>") + kTextKind + "</resource>"));
        startWindows("");
    }
    ~DocumentFilesTest() override {
        while (!NEBDocument::get_documentList().empty()) NEBDocument::get_documentList().front()->closeDocument();
    }

    void answerDialog(const std::shared_ptr<NEBStateMessage>& reply, const char* key) {
        if (chosen.empty()) {
            reply->set_state(NEBFile::STATE_CANCELED);
        } else if (std::string(key) == "file") {
            reply->get_data().set("file", chosen.front());
            reply->set_state(NEBFile::STATE_COMPLETE);
        } else {
            Value files = Value::array();
            for (const auto& file : chosen) files.push(file);
            reply->get_data().set("fileArray", files);
            reply->set_state(NEBFile::STATE_COMPLETE);
        }
        reply->send();
    }

    std::shared_ptr<NEBFile> fileAt(const std::string& name) {
        auto file = NEBObject::create<NEBFile>();
        file->set_fileSystem(fs);
        file->set_pathname(fs->fromNativePath((dir / name).string()));
        return file;
    }
    std::shared_ptr<TextDocument> newText(const std::string& text) {
        auto document = std::dynamic_pointer_cast<TextDocument>(NEBDocument::createFromNewSelector("newText"));
        EXPECT_TRUE(document);
        document->text = text;
        document->set_dirty(true);
        document->documentTitleChanged();
        return document;
    }
    // Lets the file system's work and its answers run until the application is idle.
    void settle() {
        lumora::test::pumpUntil(*loop_.operator->(), [&] {
            loop_->advance(1);
            return !NEBApplication::get_isBusy();
        });
        loop_->runUntilIdle();
        loop_->advance(1);
    }
    std::shared_ptr<NEBAlert> alert() { return inWorkspace<NEBAlert>("alert"); }
    std::string alertText() {
        auto shown = alert();
        if (!shown) return "";
        return inWorkspace<NEBText>("alertMainText")->get_text() + " | " +
               inWorkspace<NEBText>("alertSubText")->get_text();
    }
    std::shared_ptr<NEBStateMessage> requester(const std::string& selector) {
        return std::make_shared<NEBStateMessage>(selector, recorder, "None");
    }
    static std::string title(const NEBDocumentPtr& document) {
        return std::dynamic_pointer_cast<NEBWindow>(document->get_docWindowList().front())->get_title();
    }

    lumora::test::TempDir dir;
    std::shared_ptr<NEBLocalFileSystem> fs =
        NEBObject::createWithXML<NEBLocalFileSystem>(aeris::XML::parse(R"(<localFileSystem id="localFS"/>)"));
    std::vector<std::shared_ptr<NEBFile>> chosen;
};

TEST_F(DocumentFilesTest, SaveAsWritesTheChosenFileAndSaveWritesItAgain) {
    auto document = newText("first words");
    EXPECT_EQ(title(document), "Untitled 1.txt *");

    chosen = {};
    document->saveDocument(requester("save"));
    EXPECT_THAT(answers(), ElementsAre("answer save NEBDocumentSaveCancelState")) << "a cancelled dialog";
    EXPECT_TRUE(document->get_dirty());
    EXPECT_FALSE(document->get_file());

    inputLog().clear();
    chosen = {fileAt("notes.txt")};
    EXPECT_TRUE(NEBControlMessage::send(document, NEBControlMessage::SELECTOR_SAVEAS, nullptr));
    settle();
    EXPECT_EQ(dir.read("notes.txt"), "first words");
    EXPECT_FALSE(document->get_dirty());
    EXPECT_EQ(title(document), "notes.txt") << "titled by the chosen file, the mark gone";
    EXPECT_THAT(inputLog(), ElementsAre("save dialog Untitled 1.txt"));

    inputLog().clear();
    document->text = "second words";
    document->set_dirty(true);
    document->saveDocument(requester("save"));
    EXPECT_TRUE(NEBApplication::get_isBusy()) << "a busy phase brackets the write";
    settle();
    EXPECT_EQ(dir.read("notes.txt"), "second words");
    EXPECT_THAT(inputLog(), ElementsAre("answer save NEBDocumentSaveState")) << "no dialog for a document with a file";
}

TEST_F(DocumentFilesTest, AFileThatCannotBeWrittenShowsTheErrorAndKeepsTheChanges) {
    dir.write("blocker", "a file, not a folder");
    auto document = newText("words");
    chosen = {fileAt("blocker/notes.txt")};
    document->saveDocument(requester("save"));
    settle();
    EXPECT_THAT(answers(), ElementsAre("answer save NEBDocumentErrorState"));
    EXPECT_THAT(alertText(), testing::StartsWith("Can't save file: notes.txt | "));
    EXPECT_NE(alertText(), "Can't save file: notes.txt | ") << "with the file system's description";
    EXPECT_TRUE(document->get_dirty());
    EXPECT_EQ(title(document), "notes.txt *");
    EXPECT_FALSE(NEBApplication::get_isBusy());
    press(aeris::Keyboard::ENTER);
    EXPECT_FALSE(alert()) << "its button closes it";
    EXPECT_FALSE(workspace->get_isModal());
}

TEST_F(DocumentFilesTest, ClosingADirtyDocumentAsksWithAnAlert) {
    const struct {
        const char* name;
        std::function<void(DocumentFilesTest&)> answer;
        bool closes;
        const char* written;
    } cases[] = {
        {"don't save", [](DocumentFilesTest& t) { t.press('D', 'd', true); }, true, ""},
        {"cancel", [](DocumentFilesTest& t) { t.press(aeris::Keyboard::ESCAPE); }, false, ""},
        {"save", [](DocumentFilesTest& t) { t.press(aeris::Keyboard::ENTER); }, true, "kept words"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputLog().clear();
        std::filesystem::remove(dir / "kept.txt");
        chosen = {fileAt("kept.txt")};
        auto document = newText("kept words");
        // The user closes the main window.
        std::dynamic_pointer_cast<NEBWindow>(document->get_docWindowList().front())->windowShouldClose();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alertText(), "Save Changes to the document '" + document->get_title() + "' before closing? | ");
        EXPECT_TRUE(workspace->get_isModal());
        c.answer(*this);
        settle();
        const auto& open = NEBDocument::get_documentList();
        EXPECT_EQ(std::find(open.begin(), open.end(), document) == open.end(), c.closes);
        EXPECT_EQ(std::filesystem::exists(dir / "kept.txt") ? dir.read("kept.txt") : "", c.written);
        EXPECT_FALSE(alert());
        if (!c.closes) document->closeDocument();
    }

    // Asked by another requester, Save answers with the save's outcome and leaves the
    // now clean document to the requester (the quit asks again).
    inputLog().clear();
    auto document = newText("again");
    document->documentShouldClose(requester("close"));
    press(aeris::Keyboard::ENTER);
    settle();
    EXPECT_THAT(answers(), ElementsAre("answer close NEBDocumentSaveState"));
    EXPECT_FALSE(document->get_dirty());
    EXPECT_EQ(dir.read("kept.txt"), "again");
}

TEST_F(DocumentFilesTest, TheOpenCommandOpensTheChosenFilesOnce) {
    dir.write("a.txt", "alpha");
    dir.write("b.TXT", "beta");
    dir.write("c.bin", "not a document");
    chosen = {fileAt("a.txt"), fileAt("b.TXT"), fileAt("c.bin")};
    EXPECT_TRUE(NEBControlMessage::test(application, "open", nullptr));
    EXPECT_TRUE(NEBControlMessage::send(application, "open", nullptr));
    settle();
    std::vector<std::string> asked;  // what was asked, without the alert's theme work
    std::copy_if(inputLog().begin(), inputLog().end(), std::back_inserter(asked),
                 [](const std::string& line) { return line.rfind("theme ", 0) != 0; });
    EXPECT_THAT(asked, ElementsAre("open dialog [All Readable Documents *.txt] [All Documents *.*]"));
    const auto open = NEBDocument::get_documentList();
    ASSERT_EQ(open.size(), 2u) << "an unknown kind opens nothing";
    EXPECT_EQ(alertText(), "Can't open file: c.bin | This kind of file cannot be opened.");
    press(aeris::Keyboard::ENTER);
    EXPECT_EQ(open[0]->get_title(), "a.txt");
    EXPECT_EQ(open[1]->get_title(), "b.TXT") << "the extension matches in any case";
    EXPECT_EQ(open[0]->get_file()->get_filedata()->toString(), "alpha");
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBWindow>(open[1]->get_docWindowList().front())->get_visible());

    inputLog().clear();
    auto again = requester("again");
    NEBDocument::createFromFile(fileAt("a.txt"), again);
    EXPECT_THAT(answers(), ElementsAre("answer again NEBDocumentOpenState")) << "at once, nothing read";
    EXPECT_EQ(again->get_sender(), open[0]);
    EXPECT_EQ(NEBDocument::get_documentList().size(), 2u);

    inputLog().clear();
    chosen = {};
    NEBControlMessage::send(application, "open", nullptr);
    application->startBusy();
    EXPECT_FALSE(NEBControlMessage::test(application, "open", nullptr)) << "refused while busy";
    application->endBusy();
    EXPECT_EQ(NEBDocument::get_documentList().size(), 2u) << "a cancelled dialog opens nothing";
}

TEST_F(DocumentFilesTest, AFileThatCannotBeReadShowsTheErrorAndAnswersTheRequester) {
    application->loadDocumentFromFile(fileAt("missing.txt"), requester("open"));
    settle();
    EXPECT_THAT(answers(), ElementsAre("answer open NEBDocumentErrorState"));
    EXPECT_THAT(alertText(), testing::StartsWith("Can't open file: missing.txt | "));
    EXPECT_NE(alertText(), "Can't open file: missing.txt | ");
    EXPECT_TRUE(NEBDocument::get_documentList().empty());
    EXPECT_FALSE(NEBApplication::get_isBusy());
    press(aeris::Keyboard::ENTER);
    EXPECT_FALSE(alert());
}

TEST_F(DocumentFilesTest, AFileThatOpensNothingShowsWhyAndAnswersTheRequester) {
    NEBDocument::addDocumentInfo("gone", "noSuchResource", "", "gone", "newGone", false);
    dir.write("picture.bin", "not a document");
    dir.write("kind.gone", "a kind without its document");
    struct Case {
        const char* name;
        std::function<std::shared_ptr<NEBFile>()> file;
        const char* alert;
    } cases[] = {
        {"unknown kind", [&] { return fileAt("picture.bin"); },
         "Can't open file: picture.bin | This kind of file cannot be opened."},
        {"no document resource", [&] { return fileAt("kind.gone"); },
         "Can't open file: kind.gone | There is no document for this kind of file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputLog().clear();
        application->loadDocumentFromFile(c.file(), requester("open"));
        settle();
        EXPECT_THAT(answers(), ElementsAre("answer open NEBDocumentErrorState"));
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_TRUE(NEBDocument::get_documentList().empty());
        press(aeris::Keyboard::ENTER);
        EXPECT_FALSE(alert());
    }
    // A file without data, handed on by a program's own loading step.
    inputLog().clear();
    auto load = std::make_shared<NEBStateMessage>("NebApplicationLoadDocument", application, "None");
    load->set_superMsg(requester("open"));
    application->openDocumentFromFile(fileAt("empty.txt"), load);
    loop_->runUntilIdle();
    EXPECT_THAT(answers(), ElementsAre("answer open NEBDocumentErrorState"));
    EXPECT_EQ(alertText(), "Can't open file: empty.txt | The file holds no data.");
    press(aeris::Keyboard::ENTER);
}

TEST_F(DocumentFilesTest, FilesHandedOverAtLaunchAreOpened) {
    dir.write("handed.txt", "from the system");
    NEBApplication::get_filesToOpenList().push_back(std::make_shared<aeris::File>((dir / "handed.txt").string()));
    application->deleteContainer();
    startWindows("");
    settle();
    ASSERT_EQ(NEBDocument::get_documentList().size(), 1u);
    EXPECT_EQ(NEBDocument::get_documentList()[0]->get_title(), "handed.txt");
    EXPECT_TRUE(NEBApplication::get_filesToOpenList().empty());
}

const char* kAboutModule = R"(<resource><moduleResource id="sketchAboutDialog">
  <module id="sketchAboutDialog" mainObject="aboutRefs">
    <windows>
      <dialog id="aboutBox" x="0" y="0" width="300" height="200" initVisible="false" okButton="aboutOk">
        <imageView id="aboutIcon" x="10" y="10" width="48" height="24"/>
        <text id="aboutName" x="70" y="10" width="200" height="20"/>
        <text id="aboutVersion" x="70" y="40" width="200" height="20" text="unchanged"/>
        <button id="aboutOk" x="200" y="160" width="80" height="24" selector="responseOk" target="targetChain"/>
      </dialog>
    </windows>
    <objects>
      <referenceDispatcher id="aboutRefs">
        <objRef refId="aboutBox" refName="dialog"/>
        <objRef refId="aboutIcon" refName="icon"/>
        <objRef refId="aboutName" refName="name"/>
        <objRef refId="aboutVersion" refName="version"/>
      </referenceDispatcher>
    </objects>
  </module></moduleResource></resource>)";

TEST_F(DocumentFilesTest, TheAboutBoxShowsUntilItsButtonEndsIt) {
    NEBResource::loadResource(aeris::XML::parse(kAboutModule));
    NEBApplication::getAppInfoInternal = [] {
        return Value::map({{"name", "Sketch Pad"}, {"version", ""}, {"description", ""}, {"copyright", ""}});
    };
    // Without "nebApplicationIcon" the application's icon is asked for at the view's width.
    std::vector<std::uint32_t> asked;
    NEBApplication::getAppIconInternal = [&asked](std::uint32_t size) {
        asked.push_back(size);
        return std::shared_ptr<NEBImage>();
    };
    application->about("sketchAboutDialog");
    EXPECT_EQ(asked, std::vector<std::uint32_t>{48});
    auto box = inWorkspace<NEBDialog>("aboutBox");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->get_visible());
    EXPECT_TRUE(workspace->get_isModal());
    EXPECT_EQ(inWorkspace<NEBText>("aboutName")->get_text(), "Sketch Pad");
    EXPECT_EQ(inWorkspace<NEBText>("aboutVersion")->get_text(), "unchanged") << "an empty value leaves the text";
    press(aeris::Keyboard::ENTER);
    EXPECT_FALSE(inWorkspace<NEBDialog>("aboutBox")) << "the module went with the answer";
    EXPECT_FALSE(workspace->get_isModal());
}

// The framework's own about box (resource/ui/composite.xml), without an application icon.
TEST_F(DocumentFilesTest, TheFrameworksAboutBoxShowsTheApplicationInfo) {
    NEBApplication::getAppInfoInternal = [] {
        return Value::map({{"name", "Sketch Pad"},
                           {"version", "2.1"},
                           {"description", "Drawing on layers"},
                           {"copyright", "(c) the authors"}});
    };
    EXPECT_TRUE(NEBControlMessage::send(application, "about", nullptr));
    auto box = inWorkspace<NEBDialog>("aboutDialog");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->get_visible());
    const struct {
        const char* id;
        const char* text;
    } parts[] = {{"aboutName", "Sketch Pad"},
                 {"aboutVersion", "2.1"},
                 {"aboutDescription", "Drawing on layers"},
                 {"aboutCopyright", "(c) the authors"}};
    for (const auto& part : parts) EXPECT_EQ(inWorkspace<NEBText>(part.id)->get_text(), part.text) << part.id;
    auto icon = inWorkspace<NEBImageView>("aboutIcon")->get_image();
    ASSERT_TRUE(icon) << "the framework's icon stands in";
    EXPECT_GT(icon->get_width(), 0);
    press(aeris::Keyboard::ENTER);
    EXPECT_FALSE(inWorkspace<NEBDialog>("aboutDialog"));
    EXPECT_FALSE(workspace->get_isModal());
}

}  // namespace
}  // namespace neb::test
