/*
 * Drives the file dialogs as a user would, with clicks, typing and keys in a started workspace,
 * and compares the listed rows and the answers that reach the recorder. Folder contents come from
 * workers, so a test first waits with showing() for the expected rows and only then clicks.
 * picked() turns the recorded answers into short lines relative to the temporary folder. Where a
 * test has to show that nothing more arrives, it calls settle() before looking.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "../composite/CompositeTestSupport.h"
#include "../menu/MenuTestSupport.h"
#include "aeris/core/PostSignal.h"
#include "aeris/io/File.h"
#include "neb/composite/NEBAuthDialog.h"
#include "neb/controls/NEBListControl.h"
#include "neb/filedialog/NEBFileDialogClasses.h"
#include "neb/filedialog/NEBFileDialogHandler.h"
#include "neb/filesystem/NEBFtpFileSystem.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/menu/NEBPopup.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/theme/NEBListControlTheme.h"
#include "neb/theme/default/NEBDefaultListControlTheme.h"
#include "support/FtpServers.h"
#include "support/ScopedEnv.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The file dialog on the started workspace, over a local file system whose folder "top"
// is a temporary folder holding a.txt, B.jpg, .hidden and the folder "sub" (with c.png).
class FileDialogTest : public CompositeWorld {
protected:
    // The folder is filled before the file system is made and the windows start last, so a test
    // finds everything in place. Storage is a separate temporary folder, so what is written there
    // does not turn up in the listings.
    FileDialogTest() {
        NEBFileDialogClasses::define();
        aeris::File::setApplicationStoragePath(storage.path());
        menuTheme = NEBObject::create<RecordingMenuTheme>();
        popupTheme = NEBObject::create<RecordingPopupTheme>();
        listTheme = NEBObject::create<NEBListControlTheme>();
        // Loads the project's own description of the dialog and not a copy, so changes to it are
        // exercised here.
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "filedialog.xml");
        std::stringstream text;
        text << in.rdbuf();
        NEBResource::loadResource(aeris::XML::parse(text.str()));
        dir.write("a.txt", "a");
        dir.write("B.jpg", "b");
        dir.write(".hidden", "h");
        dir.write("sub/c.png", "c");
        fs = NEBObject::createWithXML<NEBLocalFileSystem>(
            aeris::XML::parse(R"(<localFileSystem id="localFS" name="Local"/>)"));
        // Names the data fields that answers() prints after the state, as in "fileError
        // errorCode=-1 errorDescription=...".
        recorder->keys = {"errorCode", "errorDescription"};
        startWindows("");
    }

    // Makes a new file object on each call, so a test can hand one to a dialog and still compare
    // against another.
    NEBFilePtr top() {
        auto folder = fs->getNewFileObject();
        folder->setNativePath(dir.path().string());
        folder->set_isDirectory(true);
        return folder;
    }
    // The recorder receives the message when the run ends, and its state then tells the outcome,
    // such as "fileComplete" or "fileCanceled".
    NEBFileDialogHandler::Answer answer() {
        NEBFileDialogHandler::Answer made;
        made.message = std::make_shared<NEBStateMessage>("picked", recorder, "None");
        return made;
    }

    // Turns the virtual clock and waits for the file system's workers until `done`.
    bool waitFor(const std::function<bool()>& done) {
        // The number of turns is limited so that a condition that never comes true ends in false
        // and not in a hang.
        for (int turn = 0; turn < 200; ++turn) {
            // The count is taken before the loop runs. A worker that posts after this point raises
            // it, so the wait below returns at once; taken later, that post would be missed and
            // the wait would last its full time.
            auto seen = aeris::PostSignal::count();
            loop_->runUntilIdle();
            if (done()) return true;
            // Moves the virtual clock for timers, which do not come due by running the idle loop
            // alone.
            loop_->advance(1);
            if (done()) return true;
            aeris::PostSignal::waitBeyond(seen, 20);
        }
        return done();
    }
    // A few turns for replies that are already on their way.
    void settle() {
        // Unlike waitFor() this has no condition and does not wait for workers. It gives an
        // unwanted second answer the chance to show up before a test claims there is none.
        for (int turn = 0; turn < 20; ++turn) {
            loop_->runUntilIdle();
            loop_->advance(1);
        }
    }
    // Looked up afresh on each call, since dialogs are opened and deleted within a test. The
    // result is null while no dialog is up.
    std::shared_ptr<NEBListControl> files() { return inWorkspace<NEBListControl>("filedialog.filelist.listcontrol"); }
    std::shared_ptr<NEBDialog> dialog() { return inWorkspace<NEBDialog>("filedialog"); }
    // The names of the listed rows in name order (the folder's order is the system's),
    // "-" before a row that cannot be chosen.
    std::string listed() {
        auto list = files();
        // A closed dialog yields a text no listing can match, so showing() keeps waiting and a
        // failed assertion prints something readable.
        if (!list) return "(closed)";
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& row : list->get_rowList()) {
            // Column 1 holds the name, column 0 the icon and column 4 the folder marker.
            const std::string name = row->get_items()[1]->get_text();
            // The sort key is the name in lower case. By plain byte order "B.jpg" would come
            // before "a.txt"; with the key the result is "a.txt B.jpg sub".
            std::string key = name;
            // tolower() is undefined for negative values other than EOF, hence the cast to
            // unsigned char first.
            for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The dash goes into the shown text and not into the key, so disabling a row does not
            // move it: "-a.txt B.jpg sub".
            rows.emplace_back(key, (row->get_enabled() ? "" : "-") + name);
        }
        std::sort(rows.begin(), rows.end());
        std::string out;
        for (const auto& row : rows) out += (out.empty() ? "" : " ") + row.second;
        return out;
    }
    // Waits for the complete listing, so a list still being filled does not count. False means the
    // wait ran out; tests then print listed() or stop.
    bool showing(const std::string& names) {
        return waitFor([&] { return listed() == names; });
    }
    // The middle of the row whose name column (the volume list has only that) shows `name`.
    aeris::Point rowPoint(const std::string& name, bool volumes = false) {
        auto list = volumes ? inWorkspace<NEBListControl>("filedialog.volumelist.listcontrol") : files();
        const std::size_t column = volumes ? 0 : 1;
        for (const auto& row : list->get_rowList()) {
            if (row->get_items()[column]->get_text() != name) continue;
            // The row's rectangle is in the list's coordinates while click() takes stage
            // positions. A row at y 20 with height 16 gives the local y 28, which localToGlobal
            // then moves by the list's place on the stage.
            const auto rect = list->getRowRect(row);
            return list->get_displayObject()->localToGlobal(
                aeris::Point(list->get_width() / 2, rect.y + rect.height / 2));
        }
        // Marks the test as failed without ending it, because ASSERT macros cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "no row " << name;
        return {};
    }
    // Two calls with nothing in between make a double click.
    void clickRow(const std::string& name) {
        const auto p = rowPoint(name);
        click(p.x, p.y);
    }
    void clickOn(const std::string& id) {
        auto view = inWorkspace<NEBView>(id);
        // ASSERT leaves only this helper. The test body goes on after it, with the failure
        // recorded.
        ASSERT_TRUE(view) << id;
        // Aims at the middle of the width but only 4 below the top edge.
        const auto p = view->get_displayObject()->localToGlobal(aeris::Point(view->get_width() / 2, 4));
        click(p.x, p.y);
    }
    // The alert's answer button, once the alert is up.
    void answerAlert(const std::string& button) {
        // The alert need not be there right after the click that causes it, so its view is awaited
        // before the button is looked up.
        ASSERT_TRUE(waitFor([&] { return inWorkspace<NEBView>("alert") != nullptr; }));
        clickOn(button);
    }
    // Picks an entry without opening the popup by mouse: the selection is set, then sent on as the
    // popup's message. The index counts from 0.
    void choose(const std::string& popupId, int index) {
        auto popup = inWorkspace<NEBPopup>(popupId);
        popup->set_selectedItem(index);
        popup->sendMessage();
    }
    // Gives one line per answer, the state followed by the chosen files. For sub/c.png below the
    // temporary folder this is "fileComplete sub/c.png".
    std::vector<std::string> picked() {
        std::vector<std::string> out;
        for (const auto& message : recorder->answers) {
            std::string line = message->get_state();
            const Value array = message->get_data()["fileArray"];
            // An answer without a file array, such as a cancel, skips the loop and leaves the bare
            // state. The prefix cut off is the folder's path plus one separator, so the files must
            // lie below top().
            for (std::size_t i = 0; array.isArray() && i < array.size(); ++i)
                line += " " + array[i].asObject<NEBFile>()->get_pathname().substr(top()->get_pathname().size() + 1);
            out.push_back(line);
        }
        return out;
    }

    lumora::test::TempDir dir;
    lumora::test::TempDir storage;
    std::shared_ptr<NEBLocalFileSystem> fs;
    std::shared_ptr<RecordingMenuTheme> menuTheme;
    std::shared_ptr<RecordingPopupTheme> popupTheme;
    // Not constant over a test: RowsShowTheFileAndFolderIcons puts the framework's own look in its
    // place.
    std::shared_ptr<NEBListControlTheme> listTheme;
};

TEST_F(FileDialogTest, OpenListsTheFolderAndChoosesByDoubleClickOrOk) {
    NEBFileDialogHandler::runOpenFileDialog(top(), false, {}, answer());
    ASSERT_TRUE(showing("a.txt B.jpg sub")) << listed();
    auto ok = inWorkspace<NEBButton>("filedialog.ok");
    EXPECT_FALSE(ok->get_enabled()) << "nothing chosen yet";
    for (const auto& row : files()->get_rowList()) {
        const auto& items = row->get_items();
        EXPECT_EQ(items[4]->get_text(), items[1]->get_text() == "sub" ? "DIR" : "") << "the folder marker";
    }

    // A double click on a folder opens it; one on a file chooses it.
    clickRow("sub");
    clickRow("sub");
    ASSERT_TRUE(showing("c.png"));
    clickRow("c.png");
    clickRow("c.png");
    EXPECT_THAT(picked(), ElementsAre("fileComplete sub/c.png"));
    EXPECT_FALSE(dialog()) << "deleted with its module";

    // Answers pile up in the recorder, so the first run's must go before the second is checked.
    // The second run also shows that a dialog can be opened again after the first was deleted.
    recorder->answers.clear();
    NEBFileDialogHandler::runOpenFileDialog(top(), false, {}, answer());
    ASSERT_TRUE(showing("a.txt B.jpg sub"));
    clickRow("a.txt");
    // A single click on a file only chooses it and enables OK; the run goes on until OK is
    // clicked.
    EXPECT_TRUE(inWorkspace<NEBButton>("filedialog.ok")->get_enabled());
    clickOn("filedialog.ok");
    EXPECT_THAT(picked(), ElementsAre("fileComplete a.txt"));
}

TEST_F(FileDialogTest, FiltersDisableFilesOutsideThem) {
    // The first filter has two patterns separated by a semicolon. "*.JPG" lets B.jpg through, so
    // case does not count, and the folder stays enabled although no pattern names it.
    std::vector<aeris::FileFilter> filters = {{"Pictures", "*.JPG;*.png"}, {"All", "*.*"}};
    NEBFileDialogHandler::runOpenFileDialog(top(), true, filters, answer());
    ASSERT_TRUE(showing("-a.txt B.jpg sub"));
    choose("filedialog.filter", 1);
    ASSERT_TRUE(showing("a.txt B.jpg sub"));
    // Going back to the first filter shows that rows are disabled again and not only enabled.
    choose("filedialog.filter", 0);
    ASSERT_TRUE(showing("-a.txt B.jpg sub"));
    clickRow("a.txt");
    EXPECT_FALSE(inWorkspace<NEBButton>("filedialog.ok")->get_enabled()) << "a disabled row is not chosen";
    clickOn("filedialog.cancel");
}

TEST_F(FileDialogTest, PathPopupGoesUpAndBackReturns) {
    // Starts one level down so that there is a parent to go up to.
    auto start = top()->appendDir("sub");
    NEBFileDialogHandler::runOpenFileDialog(start, false, {}, answer());
    ASSERT_TRUE(showing("c.png"));
    auto path = inWorkspace<NEBPopup>("filedialog.path");
    // The popup runs from the current folder outwards: index 0 is the folder itself, index 1 its
    // parent.
    EXPECT_EQ(path->getItemTitleAt(0), "sub");
    EXPECT_EQ(path->getItemTitleAt(1), dir.path().filename().string());
    // Choosing the current folder must change nothing, so the step up that follows still starts
    // from sub.
    choose("filedialog.path", 0);
    choose("filedialog.path", 1);
    ASSERT_TRUE(showing("a.txt B.jpg sub")) << "one level up";
    clickRow("sub");
    clickOn("filedialog.ok");
    ASSERT_TRUE(showing("c.png")) << "OK on a folder opens it";
    // Back goes to the folder shown before, which here is the parent reached through the popup.
    clickOn("filedialog.backbutton");
    ASSERT_TRUE(showing("a.txt B.jpg sub"));
    clickOn("filedialog.cancel");
    EXPECT_THAT(picked(), ElementsAre("fileCanceled"));
    EXPECT_FALSE(dialog());
}

TEST_F(FileDialogTest, SaveAsAsksBeforeReplacing) {
    // "A.TXT" warns because a.txt exists, so the names are compared without regard to case, yet
    // the answer keeps the typed spelling. ".hidden" warns too, although the list never shows it.
    const struct {
        const char* typed;
        const char* alertButton;  // "" when no warning is expected
        const char* answer;
    } cases[] = {
        {"new.txt", "", "fileComplete new.txt"},
        {"A.TXT", "alertOk", "fileComplete A.TXT"},
        {"a.txt", "alertCancel", ""},
        {".hidden", "alertOk", "fileComplete .hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        recorder->answers.clear();
        // The start file does not exist. Its folder decides what is listed and its name fills the
        // text field.
        auto start = top()->appendFile("draft.kldx");
        NEBFileDialogHandler::runSaveAsDialog("", start, answer());
        ASSERT_TRUE(showing("a.txt B.jpg sub"));
        auto field = inWorkspace<NEBTextField>("filedialog.filename");
        EXPECT_EQ(field->get_text(), "draft.kldx");
        // Emptied first, so that the field then holds the typed name alone.
        field->set_text("");
        type(c.typed);
        EXPECT_EQ(field->get_text(), c.typed);
        clickOn("filedialog.ok");
        if (*c.alertButton) {
            answerAlert(c.alertButton);
        }
        if (*c.answer) {
            // The answer is awaited here; if none comes, the comparison below fails on an empty
            // list.
            waitFor([&] { return !recorder->answers.empty(); });
            EXPECT_THAT(picked(), ElementsAre(c.answer));
            EXPECT_EQ(start->get_name(), "draft.kldx") << "the caller's file stays";
        } else {
            // There is no event to wait for when nothing is to happen, so some turns pass before
            // the recorder is found empty.
            settle();
            EXPECT_TRUE(picked().empty());
            ASSERT_TRUE(dialog()) << "the dialog stays after a refused replace";
            // Ends the run, so the next case starts without an open dialog.
            clickOn("filedialog.cancel");
            EXPECT_THAT(picked(), ElementsAre("fileCanceled"));
        }
    }
}

TEST_F(FileDialogTest, NewFolderOpensItAndFailuresKeepTheFolder) {
    NEBFileDialogHandler::runOpenFileDialog(top(), false, {}, answer());
    ASSERT_TRUE(showing("a.txt B.jpg sub"));
    // Fills in the name prompt that the button opens and confirms it. The result is left to the
    // caller, because it is an alert or a new folder depending on the name.
    auto makeFolder = [&](const std::string& name) {
        clickOn("filedialog.newfolder");
        auto field = inWorkspace<NEBTextField>("textField");
        ASSERT_TRUE(field);
        EXPECT_EQ(field->get_text(), "untitled folder");
        field->set_text(name);
        clickOn("buttonOk");
    };
    // A name that cannot be a folder, and one that exists already: an alert, the folder stays.
    for (const char* name : {"x/y", "a.txt"}) {
        // "x/y" contains the path separator, and "a.txt" is already the name of a file.
        SCOPED_TRACE(name);
        makeFolder(name);
        answerAlert("alertOk");
        settle();
        // Still nothing is chosen after the failure, so OK stays off.
        EXPECT_FALSE(inWorkspace<NEBButton>("filedialog.ok")->get_enabled());
        EXPECT_EQ(inWorkspace<NEBPopup>("filedialog.path")->getItemTitleAt(0), dir.path().filename().string());
        EXPECT_EQ(listed(), "a.txt B.jpg sub");
    }
    makeFolder("fresh");
    // Waits for the path and not for an empty listing, since a list that has not been filled yet
    // would look the same as the empty new folder.
    ASSERT_TRUE(waitFor([&] { return inWorkspace<NEBPopup>("filedialog.path")->getItemTitleAt(0) == "fresh"; }));
    EXPECT_EQ(listed(), "");
    // Asks the disk itself, because the dialog's view alone would not prove that the folder was
    // made.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "fresh"));
    clickOn("filedialog.cancel");
    EXPECT_THAT(picked(), ElementsAre("fileCanceled"));
}

TEST_F(FileDialogTest, VolumesRememberWhereTheUserWas) {
    // A second file system gives the dialog a second volume. It is held in a variable for the
    // length of the test.
    auto other = NEBObject::createWithXML<NEBLocalFileSystem>(
        aeris::XML::parse(R"(<localFileSystem id="otherFS" name="Other"/>)"));
    NEBFileDialogHandler::runOpenFileDialog(top()->appendDir("sub"), false, {}, answer());
    ASSERT_TRUE(showing("c.png"));
    auto path = [&] { return inWorkspace<NEBPopup>("filedialog.path")->getItemTitleAt(0); };
    auto p = rowPoint("Other", true);
    click(p.x, p.y);
    // Walks the popup from the current folder outwards until a title is empty, which marks the
    // end. The last title found is the volume's name, however deep the folder lies.
    auto outermost = [&] {
        auto popup = inWorkspace<NEBPopup>("filedialog.path");
        std::string last;
        for (int i = 0; !popup->getItemTitleAt(i).empty(); ++i) last = popup->getItemTitleAt(i);
        return last;
    };
    ASSERT_TRUE(waitFor([&] { return outermost() == "Other"; })) << "a folder of the other volume, by its name";
    EXPECT_FALSE(inWorkspace<NEBView>("alert")) << "a missing start folder falls back to the root";
    p = rowPoint("Local", true);
    click(p.x, p.y);
    // The folder is remembered for each volume within the run: returning to the first one shows
    // sub again and not its root.
    ASSERT_TRUE(showing("c.png")) << "back where the user left the first volume";
    EXPECT_EQ(path(), "sub");
    clickOn("filedialog.cancel");
    EXPECT_THAT(picked(), ElementsAre("fileCanceled"));
}

// The user's home folder is a place below its volume, and a dialog with nothing to go by
// (no start file, nothing remembered) opens there, not at the volume's root.
TEST_F(FileDialogTest, HomeIsAPlaceAndWhereADialogWithNothingToGoByOpens) {
    // Has to be set before the dialog runs, and lasts until the end of the test. It makes the
    // temporary folder the home folder, so the expected rows do not depend on who runs the test.
    lumora::test::ScopedEnv home("HOME", dir.path().string());
    NEBFileDialogHandler::runOpenFileDialog(nullptr, false, {}, answer());
    ASSERT_TRUE(showing("a.txt B.jpg sub")) << "the home folder's entries";
    auto volumes = inWorkspace<NEBListControl>("filedialog.volumelist.listcontrol");
    std::vector<std::string> rows;
    for (const auto& row : volumes->get_rowList()) rows.push_back(row->get_items()[0]->get_text());
    // The place comes directly below the volume it belongs to.
    EXPECT_THAT(rows, ElementsAre("Local", "Home"));
    // Just one row is selected. The home folder lies on the volume "Local" as well, but the more
    // exact row wins.
    ASSERT_EQ(volumes->get_selection().size(), 1u);
    EXPECT_EQ(volumes->get_selection().front()->get_items()[0]->get_text(), "Home");
    auto path = inWorkspace<NEBPopup>("filedialog.path");
    // The path shows the folder's real name; "Home" is only the title of the row.
    EXPECT_EQ(path->getItemTitleAt(0), dir.path().filename().string());
    // The volume's row opens its root, the place's row the home folder again.
    auto p = rowPoint("Local", true);
    click(p.x, p.y);
    // At the root the popup has a single entry, so the second title must be empty as well as the
    // first being "Local".
    ASSERT_TRUE(waitFor([&] { return path->getItemTitleAt(0) == "Local" && path->getItemTitleAt(1).empty(); }))
        << "the root of the volume";
    p = rowPoint("Home", true);
    click(p.x, p.y);
    ASSERT_TRUE(showing("a.txt B.jpg sub")) << "home again";
    clickOn("filedialog.cancel");
    EXPECT_THAT(picked(), ElementsAre("fileCanceled"));
}

TEST_F(FileDialogTest, ChooseFolderAndRememberIt) {
    NEBFileDialogHandler::runSelectDirectoryDialog(top(), answer());
    // Files are listed but cannot be chosen when a folder is asked for.
    ASSERT_TRUE(showing("-a.txt -B.jpg sub"));
    clickRow("sub");
    // Here OK on a folder completes the run, whereas in the open dialog it goes into the folder.
    clickOn("filedialog.ok");
    EXPECT_THAT(picked(), ElementsAre("fileComplete sub"));

    // Without a start file the same kind opens where it completed last.
    recorder->answers.clear();
    NEBFileDialogHandler::runSelectDirectoryDialog(nullptr, answer());
    // The run that chose sub completed in its parent, so the parent's rows are listed again and
    // not those of sub.
    ASSERT_TRUE(showing("-a.txt -B.jpg sub"));
    EXPECT_EQ(
        inWorkspace<NEBListControl>("filedialog.volumelist.listcontrol")->get_rowList()[0]->get_items()[0]->get_text(),
        "Local");
    clickOn("filedialog.cancel");
    EXPECT_THAT(picked(), ElementsAre("fileCanceled"));
}

TEST_F(FileDialogTest, BrowseOperationsOpenTheDialogAndAnswerOnce) {
    auto start = top();
    // The file object starts the dialog itself, and the request names the recorder as the receiver
    // and "picked" as the message.
    start->browseForDirectory(NEBFileRequest::to(recorder, "picked"));
    ASSERT_TRUE(showing("-a.txt -B.jpg sub"));
    // A run ended by the dialog itself (not by the handler) is answered as a cancel, once.
    dialog()->stopModal(NEBDialog::RESPONSE_OK);
    // Gives a second answer time to arrive, which the comparison with exactly one entry would
    // catch.
    settle();
    EXPECT_THAT(picked(), ElementsAre("fileCanceled"));
    EXPECT_FALSE(dialog());

    // Without a start file, the folder this kind remembers.
    recorder->answers.clear();
    auto remembered = top();
    // The folder is stored under the kind of dialog, so it has to be the save kind for
    // browseForSave() to find it.
    NEBFileDialogModel::rememberFolder(NEBPrefs::prefs(NEBPrefs::MAIN_PREFS), NEBFileDialogModel::Kind::SAVEASDIALOG,
                                       *remembered);
    NEBFile::browseForSave("fresh.txt", NEBFileRequest::to(recorder, "picked"));
    ASSERT_TRUE(showing("a.txt B.jpg sub"));
    EXPECT_EQ(inWorkspace<NEBTextField>("filedialog.filename")->get_text(), "fresh.txt");
    clickOn("filedialog.cancel");
    EXPECT_THAT(picked(), ElementsAre("fileCanceled"));
}

TEST_F(FileDialogTest, EscapeCancelsTheRunOnceWhereverTheFocusIs) {
    // The empty string stands for a run without a click. The other one clicks a row first, which
    // moves the focus into the list, so Escape has to end the run from there too.
    for (const char* focus : {"", "a.txt"}) {
        SCOPED_TRACE(*focus ? "the list has the focus" : "nothing chosen");
        recorder->answers.clear();
        NEBFileDialogHandler::runOpenFileDialog(top(), false, {}, answer());
        ASSERT_TRUE(showing("a.txt B.jpg sub"));
        if (*focus) {
            clickRow(focus);
            ASSERT_EQ(dialog()->get_focusView(), files());
        }
        press(aeris::Keyboard::ESCAPE, aeris::Keyboard::ESCAPE);
        settle();
        EXPECT_THAT(picked(), ElementsAre("fileCanceled"));
        EXPECT_FALSE(dialog());
    }
}

// With the framework's list look, each row shows the icon of its kind.
TEST_F(FileDialogTest, RowsShowTheFileAndFolderIcons) {
    // Builds one image resource for each part of the list, with the id used as the class name too.
    // They are loaded before the theme that draws with them is created.
    std::string clips = "<resource>";
    for (const char* id : {"listControl", "listControlRow", "listControlCheck", "listControlRadio", "listControlItem",
                           "listControlBar", "listControlBarBack"}) {
        clips += "<imageResource id=\"";
        clips += id;
        clips += "\" className=\"";
        clips += id;
        clips += "\"/>";
    }
    NEBResource::loadResource(aeris::XML::parse(clips + "</resource>"));
    listTheme = NEBObject::create<NEBDefaultListControlTheme>();
    NEBFileDialogHandler::runOpenFileDialog(top(), false, {}, answer());
    ASSERT_TRUE(showing("a.txt B.jpg sub"));
    for (const auto& row : files()->get_rowList()) {
        const auto& items = row->get_items();
        SCOPED_TRACE(items[1]->get_text());
        auto icon = items[0]->get_image();
        ASSERT_TRUE(icon);
        // The icon follows the kind of entry and not the file type: a.txt and B.jpg share one
        // icon.
        EXPECT_EQ(icon->get_resID(), items[1]->get_text() == "sub" ? "genericFolderIcon" : "genericFileIcon");
        ASSERT_TRUE(icon->get_displayObject());
        EXPECT_GT(icon->get_width(), 8);
        EXPECT_LE(icon->get_width(), 16) << "a 16 x 16 icon";
        EXPECT_TRUE(icon->get_displayObject()->stage()) << "on screen in the list";
    }
    clickOn("filedialog.cancel");
}

// An FTP file system without an account asks in the sign-in dialog, with the wait cursor
// of a busy application lifted meanwhile; refused, the operation fails.
TEST_F(FileDialogTest, FtpAsksForTheAccountInTheSignInDialog) {
    using lumora::test::FtpTestServer;
    // The same steps run against two different servers, so the behaviour does not hang on one
    // server's replies.
    for (auto kind : {FtpTestServer::Kind::PYFTPDLIB, FtpTestServer::Kind::VSFTPD}) {
        FtpTestServer server(kind);
        SCOPED_TRACE(server.name());
        ASSERT_TRUE(server.running());
        auto ftp = NEBObject::createWithXML<NEBFtpFileSystem>(aeris::XML::parse(
            "<ftpFileSystem id=\"ftpFS\" serverURL=\"ftp://127.0.0.1:" + std::to_string(server.port()) + "/\"/>"));
        auto folder = ftp->getNewFileObject();
        // A path begins with the id of its file system, followed by the folder on the server.
        folder->set_pathname("ftpFS" + server.remoteDir());
        folder->set_isDirectory(true);
        // The refusal has to come first. Once the account has been accepted the file system keeps
        // it, as checked after the loop, and would have no reason to ask again.
        const struct {
            const char* button;
            const char* answer;
        } cases[] = {{"authCancel", "answer exists fileError errorCode=-1 errorDescription=Authentification invalid !"},
                     {"authOk", "answer exists fileComplete"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.button);
            // Leaves only this case's reply for answers() to return.
            inputLog().clear();
            // Raises the busy count to 1. It must read 0 while the dialog is up and 1 again after
            // the answer, and endBusy() then evens it out for the next case.
            application->startBusy();
            folder->exists(NEBFileRequest::to(recorder, "exists"));
            ASSERT_TRUE(waitFor([&] { return inWorkspace<NEBAuthDialog>("authDialog") != nullptr; }));
            EXPECT_EQ(inWorkspace<NEBAuthDialog>("authDialog")->get_title(), "Autentification");
            EXPECT_EQ(application->get_busyCount(), 0) << "no wait cursor over the dialog";
            clickOn("authUser");
            type(server.login());
            clickOn("authPassword");
            // The anonymous account is asked for no password; the dialog wants one.
            type(server.password().empty() ? "guest" : server.password());
            clickOn(c.button);
            ASSERT_TRUE(waitFor([&] { return !answers().empty(); }));
            settle();
            EXPECT_THAT(answers(), ElementsAre(c.answer));
            EXPECT_EQ(application->get_busyCount(), 1) << "busy again";
            application->endBusy();
        }
        EXPECT_TRUE(ftp->get_hasAccountInfo());
        recorder->answers.clear();
        // The next server's file system has the same id, so the one registered now has to go. The
        // dialog classes are then defined again, as in the constructor.
        NEBFileSystem::resetForTesting();
        NEBFileDialogClasses::define();
    }
}

TEST_F(FileDialogTest, WithoutFileSystemsTheAnswerIsAnError) {
    // Takes away the file system that the fixture made, so the dialog finds no volume to show.
    NEBFileSystem::resetForTesting();
    NEBFileDialogHandler::runOpenFileDialog(nullptr, false, {}, answer());
    settle();
    // The caller still gets exactly one answer, with the reason in its data, and no dialog is left
    // open.
    EXPECT_THAT(answers(),
                ElementsAre("answer picked fileError errorCode=-1 errorDescription=No filesystem specified!"));
    EXPECT_FALSE(dialog());
}

}  // namespace
}  // namespace neb::test
