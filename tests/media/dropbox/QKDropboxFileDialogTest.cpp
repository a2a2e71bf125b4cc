// The Dropbox account through the framework's file dialog on a started workspace, against
// the loopback stand-in: the sign-in dialog with a password holding "&", "#" and "=",
// the root and a folder named with blanks, "&" and "#", a picture opened and its bytes
// loaded, a copy saved back into the folder; every request's signature accepted.
#include <fstream>
#include <sstream>

#include "../../neb/composite/CompositeTestSupport.h"
#include "../../neb/menu/MenuTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/PostSignal.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "DropboxStandIn.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "neb/composite/NEBAuthDialog.h"
#include "neb/controls/NEBListControl.h"
#include "neb/filedialog/NEBFileDialogClasses.h"
#include "neb/filedialog/NEBFileDialogHandler.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/theme/NEBListControlTheme.h"
#include "support/engine/NetTestServers.h"

namespace media::test {
namespace {

using neb::NEBFile;
using neb::NEBFilePtr;
using testing::ElementsAre;

class DropboxFileDialogTest : public neb::test::CompositeWorld {
protected:
    DropboxFileDialogTest() {
        neb::NEBFileDialogClasses::define();
        aeris::File::setApplicationStoragePath(storage.path());
        // Makes the test authority the trusted one, so that the connection to the loopback server
        // can be verified. The setting is static and outlives the fixture, which is why the
        // destructor clears it.
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        menuTheme = neb::NEBObject::create<neb::test::RecordingMenuTheme>();
        popupTheme = neb::NEBObject::create<neb::test::RecordingPopupTheme>();
        listTheme = neb::NEBObject::create<neb::NEBListControlTheme>();
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "filedialog.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        // The server is shared by the whole binary, so files and logged requests left by an
        // earlier test are dropped first.
        standIn.reset();
        // The settings are created before the file system that needs them, and the windows start
        // last.
        DropboxStandIn::configure(standIn.port);
        fs = neb::NEBObject::createWithXML<QKDropboxFilesystem>(
            aeris::XML::parse(R"(<qkdropboxfilesystem id="dropbox" name="Dropbox"/>)"));
        startWindows("");
    }
    ~DropboxFileDialogTest() override { aeris::NetworkSettings::setCertificateAuthorityFile(""); }

    // Waits for work that runs partly on the virtual loop and partly outside it. Each turn drains
    // the loop, moves its clock by 1 and then waits for a new post. It gives up after 1500 turns
    // and returns the condition's last value, so callers assert on the result.
    bool waitFor(const std::function<bool()>& done) {
        for (int turn = 0; turn < 1500; ++turn) {
            // Taken before the loop runs: a post that arrives while the loop is busy then already
            // lies beyond this count, and the wait below doesn't sleep through it.
            auto seen = aeris::PostSignal::count();
            loop_->runUntilIdle();
            if (done()) return true;
            loop_->advance(1);
            // Asked again because moving the clock can fire a timer that completes the work.
            if (done()) return true;
            aeris::PostSignal::waitBeyond(seen, 20);
        }
        return done();
    }
    // Null while no file dialog is open.
    std::shared_ptr<neb::NEBListControl> files() {
        return inWorkspace<neb::NEBListControl>("filedialog.filelist.listcontrol");
    }
    // The listed names in the list's order.
    std::string listed() {
        // A closed dialog gets a text of its own, so it can't be mistaken for an open but empty
        // list, which gives "".
        auto list = files();
        if (!list) return "(closed)";
        std::string out;
        // The name is the row's second item. Names are joined with "|", as in "2012|red.png".
        for (const auto& row : list->get_rowList()) out += (out.empty() ? "" : "|") + row->get_items()[1]->get_text();
        return out;
    }
    // Compares the whole text, so an extra row or a different order keeps it waiting until the
    // turns run out.
    bool showing(const std::string& names) {
        return waitFor([&] { return listed() == names; });
    }
    // Uses the list without a null check, so wait with showing() first.
    void clickRow(const std::string& name) {
        auto list = files();
        for (const auto& row : list->get_rowList()) {
            if (row->get_items()[1]->get_text() != name) continue;
            // The row's rectangle is in the list's own coordinates, while click() takes global
            // ones; the point is the middle of the row.
            const auto rect = list->getRowRect(row);
            const auto p = list->get_displayObject()->localToGlobal(
                aeris::Point(list->get_width() / 2, rect.y + rect.height / 2));
            click(p.x, p.y);
            return;
        }
        // Records a failure but doesn't end the test, which goes on to its next wait.
        ADD_FAILURE() << "no row " << name;
    }
    void clickOn(const std::string& id) {
        auto view = inWorkspace<neb::NEBView>(id);
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(view) << id;
        // Aims at the middle of the width, 4 below the top edge.
        const auto p = view->get_displayObject()->localToGlobal(aeris::Point(view->get_width() / 2, 4));
        click(p.x, p.y);
    }
    // Text as the keyboard's text input gives it ("&" and "#" share their codes with
    // the arrow and end keys, so no key events go with it).
    void typeText(const std::string& text) {
        // Sends one byte at a time, so the text has to be ASCII; a longer UTF-8 character would be
        // torn apart.
        for (char c : text) aeris::sendTextInput(stage, std::string(1, c));
    }
    // The dialog reports to the recorder through this message, and chosen() reads the file from
    // there.
    neb::NEBFileDialogHandler::Answer answer(const std::string& selector) {
        neb::NEBFileDialogHandler::Answer made;
        made.message = std::make_shared<neb::NEBStateMessage>(selector, recorder, "None");
        return made;
    }
    // Looks at the latest answer only. An old answer would satisfy the next wait at once, so the
    // test clears the list before each new step.
    NEBFilePtr chosen() {
        if (recorder->answers.empty()) return nullptr;
        return recorder->answers.back()->get_data()["file"].asObject<NEBFile>();
    }

    DropboxStandIn& standIn = dropboxStandIn();
    lumora::test::TempDir storage;
    std::shared_ptr<neb::test::RecordingMenuTheme> menuTheme;
    std::shared_ptr<neb::test::RecordingPopupTheme> popupTheme;
    std::shared_ptr<neb::NEBListControlTheme> listTheme;
    std::shared_ptr<QKDropboxFilesystem> fs;
};

TEST_F(DropboxFileDialogTest, SignsInListsOpensAndSavesBack) {
    ASSERT_TRUE(standIn.started);
    auto root = fs->getNewFileObject();
    // The path starts with the id given to the file system in the constructor.
    root->set_pathname("dropbox/");
    neb::NEBFileDialogHandler::runOpenFileDialog(root, false, {}, answer("opened"));

    // Signed out: the listing asks for the account in the sign-in dialog.
    ASSERT_TRUE(waitFor([&] { return inWorkspace<neb::NEBAuthDialog>("authDialog") != nullptr; }));
    EXPECT_EQ(inWorkspace<neb::NEBAuthDialog>("authDialog")->get_title(), QKDropboxFilesystem::TEXT_DIALOG_TITLE);
    // The click gives the field the focus, so that the typed text lands in it.
    clickOn("authUser");
    typeText(kEmail);
    clickOn("authPassword");
    typeText(kPassword);
    // Checked before signing in, so that a character lost while typing isn't taken for an encoding
    // fault.
    EXPECT_EQ(inWorkspace<neb::NEBTextField>("authPassword")->get_text(), kPassword);
    clickOn("authOk");
    // Folders first, then files, each by name.
    ASSERT_TRUE(showing("Empty|My Photos & #1|notes.txt")) << listed();
    EXPECT_TRUE(fs->isLoggedIn());

    // Two clicks on the same row open it: a folder shows its own listing, and a file, as below,
    // ends the dialog with an answer.
    clickRow(kFolder);
    clickRow(kFolder);
    ASSERT_TRUE(showing("2012|red.png")) << listed();
    clickRow("red.png");
    clickRow("red.png");
    ASSERT_TRUE(waitFor([&] { return chosen() != nullptr; }));
    auto picture = chosen();
    // The path keeps its blanks, "&" and "#" as they are; escaping belongs to the request alone.
    EXPECT_EQ(picture->get_pathname(), "dropbox/My Photos & #1/red.png");

    // The chosen file's bytes, as the editor reads them.
    recorder->answers.clear();
    picture->loadFile(neb::NEBFileRequest::to(recorder, "load"));
    ASSERT_TRUE(waitFor([&] { return !recorder->answers.empty(); }));
    EXPECT_EQ(recorder->answers.back()->get_state(), NEBFile::STATE_COMPLETE);
    ASSERT_TRUE(picture->get_filedata());
    const auto png = picture->get_filedata()->bytes();
    // Guards the read of bytes 1 to 3 below. A PNG starts with a byte that is not a letter, so its
    // name begins at index 1.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

    // Save as into the same folder under a name with reserved characters.
    recorder->answers.clear();
    // Names a file that the folder doesn't hold yet; the listing below still shows only the two
    // old entries.
    auto draft = fs->getParent(*picture)->appendFile("red & #2.png");
    neb::NEBFileDialogHandler::runSaveAsDialog("", draft, answer("saveAs"));
    ASSERT_TRUE(showing("2012|red.png")) << listed();
    EXPECT_EQ(inWorkspace<neb::NEBTextField>("filedialog.filename")->get_text(), "red & #2.png");
    clickOn("filedialog.ok");
    ASSERT_TRUE(waitFor([&] { return chosen() != nullptr; }));
    auto target = chosen();
    EXPECT_EQ(target->get_pathname(), "dropbox/My Photos & #1/red & #2.png");
    // The dialog yields only a place to save to; the bytes are attached here, taken from the
    // picture loaded above.
    target->set_filedata(picture->get_filedata());
    // The dialog's own answer is still in the list and would end the wait below before the save is
    // done.
    recorder->answers.clear();
    target->saveFile(neb::NEBFileRequest::to(recorder, "save"));
    ASSERT_TRUE(waitFor([&] { return !recorder->answers.empty(); }));
    EXPECT_EQ(recorder->answers.back()->get_state(), NEBFile::STATE_COMPLETE);

    // Covers everything since the constructor's reset: sign-in, listings, load and save.
    const auto seen = standIn.requests();
    EXPECT_TRUE(DropboxStandIn::allAccepted(seen));
    // The sign-in request is signed before any token exists, hence "token=-". The blank in the
    // password must arrive as %20, not as "+".
    EXPECT_THAT(seen, testing::Contains("POST /0/token oauth=ok token=- "
                                        "body=email=ann%40example.test&password=p%26ss%23w%3Drd%201"));
    // The server's own record of the upload: the name arrived unescaped again, and the byte count
    // equals that of the picture read earlier.
    EXPECT_THAT(seen, testing::Contains(testing::StartsWith(
                          "stored My Photos & #1/red & #2.png " + std::to_string(png.size()) + " ")));
}

}  // namespace
}  // namespace media::test
