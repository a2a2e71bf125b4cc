// Export from the project screen, pressed as a user presses it: Export, projects chosen,
// a format, OK; the files land in the documents folder, decoded by the runtime's image
// readers (JPEG, PNG) and by two outside readers (PSD). A folder that cannot be written ends the
// run with the problem alert and leaves nothing; Cancel leaves the mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GalleryProjects.h"
#include "ShellTestSupport.h"
#include "aeris/core/PostSignal.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/ImageDecoder.h"
#include "convert/QKStoreFile.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryGrid.h"
#include "media/publish/QKMediaPublishManager.h"
#include "media/publish/QKPublishTarget.h"
#include "media/publish/QKPublishTargetObject.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/view/NEBText.h"
#include "projectfile/QKProjectFile.h"
#include "support/PsdReaders.h"
#include "support/ScopedEnv.h"
#include "ui/QKAView.h"
#include "ui/QKAlertPanelModule.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

// Reads a file given by its path under the source folder. A file that can't be opened yields an
// empty string and no failure here, so a mistyped path shows up only later, where the text is
// parsed.
std::string sourceText(const char* path) {
    std::ifstream in(lumora::test::sourceDir() / path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opened as binary so that no byte is translated. A missing file gives an empty vector, which is
// why callers check that the file exists or compare the size.
std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The layers of twoLayerProject as the PSD must hold them.
lumora::test::PsdExpectation psdExpectation(std::uint32_t ground) {
    // The bounds are edges, left and top first, then right and bottom: a layer at x 10 that is 20
    // wide ends at 30. The pixels are turned from ARGB to RGBA before they are compared. Width and
    // height repeat the 48 by 32 that the decoded pictures are checked against.
    lumora::test::PsdExpectation expect;
    expect.width = 48;
    expect.height = 32;
    for (const auto& l : twoLayerProject(ground).layers)
        expect.layers.push_back({l.name, "norm", 255, true, l.x, l.y, l.x + l.width, l.y + l.height,
                                 lumora::test::rgbaOfArgb(l.pixels), std::nullopt});
    return expect;
}

// Each case gets its own store with two projects and its own documents folder, so files written by
// one case can't satisfy another. Loop, content and application come from the base class.
class GalleryExportTest : public ShellWorld {
protected:
    GalleryExportTest() {
        // The documents folder is found through the desktop's user-dirs file, here one in a
        // temporary config folder. The folder it names is not created here, and one case puts a
        // plain file in its place.
        std::ofstream(config_.path() / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents().string() << "\"\n";
        // The module is built from loaded resources, so these come before createFromResource. The
        // projects are written before the screen shows, so its first listing already has them.
        neb::NEBResource::loadResource(aeris::XML::parse(sourceText("resource/app/convert.xml")));
        neb::NEBResource::loadResource(aeris::XML::parse(sourceText("resource/ui/gallery.xml")));
        neb::NEBResource::loadResource(aeris::XML::parse(sourceText("resource/ui/publish.xml")));
        writeProject(fs::path(gallery::QKGallery::storeFolder()) / "Beach.kldx", 0xFF2060C0);
        writeProject(fs::path(gallery::QKGallery::storeFolder()) / "Night.kldx", 0xFF101830);
        gallery = std::dynamic_pointer_cast<gallery::QKGallery>(neb::NEBModule::createFromResource("gallery"));
        gallery->setupGallery(content, std::make_shared<neb::NEBStateMessage>("gallery", app, "None"));
        gallery->show();
        screen = gallery->get_containerView();
    }
    ~GalleryExportTest() override {
        // A case that stopped at a failed assertion may still be in publish mode, so the mode is
        // ended before the panels are closed.
        gallery->endPublish();
        // The alerts' transitions end before the world takes the orientation lock away.
        gallery->get_containerView()->forceCloseChildren(nullptr);
        loop->advance(2000);
        gallery->get_containerView()->killAllTransitions();
        // Its buttons hold it as their target until its views go.
        gallery->get_containerView()->deleteView();
    }

    fs::path documents() const { return files_.path() / "Documents"; }

    // Null when the id is unknown or names something that is not a view. Callers that use the
    // result directly rely on the id being in the layout.
    std::shared_ptr<neb::NEBView> view(const std::string& id) {
        return std::dynamic_pointer_cast<neb::NEBView>(gallery->get_containerView()->findViewByID(id));
    }
    std::shared_ptr<neb::NEBButton> button(const std::string& id) {
        return std::dynamic_pointer_cast<neb::NEBButton>(gallery->get_containerView()->findViewByID(id));
    }
    // Goes through the enabled flag first, so pressing a greyed button fails the case instead of
    // passing unnoticed. An ASSERT in here leaves only this helper: the calling test runs on with
    // the failure recorded.
    void click(const std::string& id) {
        // A GPU button is pressed and released at its middle, as the touch routing does.
        if (auto drawn = std::dynamic_pointer_cast<ui::QKAControl>(view(id))) {
            ASSERT_TRUE(drawn->get_enabled()) << id;
            // The point is in the button's own coordinates: a button 80 by 40 is pressed at (40,
            // 20), wherever it stands on the screen.
            const aeris::Point middle(drawn->get_width() / 2, drawn->get_height() / 2);
            drawn->startMouseTracking(middle, nullptr);
            drawn->endMouseTracking(middle, middle, middle, nullptr);
            return;
        }
        auto pressed = button(id);
        ASSERT_TRUE(pressed) << id;
        ASSERT_TRUE(pressed->get_enabled()) << id;
        pressed->buttonClicked();
    }
    // Export, then the documents folder's channel in the publish list.
    void exportToDocuments() {
        // The top bar gives way to the channel bar, and choosing a channel hides that one in turn.
        // Afterwards the screen is in publish mode, with nothing chosen yet.
        click("galleryExportButton");
        EXPECT_TRUE(view("galleryChannelBar")->get_visible());
        EXPECT_FALSE(view("galleryTopBar")->get_visible());
        const auto& channels = gallery->shownPublishChannels();
        const auto at = std::find(channels.begin(), channels.end(), "publishDocuments");
        ASSERT_NE(at, channels.end());
        // The channel buttons are numbered by their place in the shown list, so the channel's
        // index there gives the id: second in the list is galleryChannel1.
        click("galleryChannel" + std::to_string(at - channels.begin()));
        EXPECT_FALSE(view("galleryChannelBar")->get_visible());
    }
    // The grid's cell of a project.
    std::size_t cellOf(const std::string& name) {
        // Compares the file name with its extension, not the title on the cell. When nothing
        // matches, the result is the number of cells, an index that no cell has.
        const auto& cells = gallery->grid().cells();
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (fs::path(cells[i].path).filename() == name) return i;
        return cells.size();
    }
    void tapCell(const std::string& name) { ASSERT_TRUE(gallery->grid().tapCell(cellOf(name))) << name; }
    // Looks at what the cell draws, not at the selection list. A mark that is fading out may still
    // be drawn, so callers advance the clock before they expect it gone.
    bool chosenLook(const std::string& name) {
        const auto states = gallery->grid().shownStates(cellOf(name));
        return std::find(states.begin(), states.end(), gallery::QKGalleryGrid::STATE_SELECTION) != states.end();
    }
    // The clock in converter steps until the run is over.
    void runExport() {
        // The signal count is read before the clock moves, so a signal posted during the advance
        // is already beyond it and is not waited for again. The turns are bounded: 20000 steps of
        // 20 move the clock by 400000 at most, then the assertion below reports a run that hangs.
        for (int i = 0; i < 20000 && gallery->isPublishing(); ++i) {
            auto seen = aeris::PostSignal::count();
            loop->advance(20);
            // Asked again because the advance may have ended the run, and then there is nothing
            // left to wait for.
            if (gallery->isPublishing()) aeris::PostSignal::waitBeyond(seen, 20);
        }
        ASSERT_FALSE(gallery->isPublishing());
    }
    // Only the topmost panel counts, so an alert beneath another panel reads as not shown. The
    // empty check must come first, as back() on an empty stack is undefined.
    bool alertShown() const {
        const auto& stack = gallery->get_containerView()->get_panelStack();
        return !stack.empty() && std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back());
    }

    lumora::test::TempDir files_;
    lumora::test::TempDir config_;
    // Must stay below config_, whose path it reads: members are built in declaration order and
    // destroyed in reverse, so the variable's guard also goes before the folder it names.
    lumora::test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().string()};
    std::shared_ptr<gallery::QKGallery> gallery;
};

TEST_F(GalleryExportTest, ChosenProjectsAreWrittenInTheChosenFormat) {
    const struct {
        const char* format;
        const char* extension;
    } cases[] = {{"galleryPublishType0", ".jpg"}, {"galleryPublishType1", ".png"}, {"galleryPublishType2", ".psd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        // The round before ended with an alert on the panel stack. It is closed, and its
        // transition run out, before Export is pressed again.
        gallery->get_containerView()->forceCloseChildren(nullptr);
        loop->advance(2000);
        exportToDocuments();
        EXPECT_EQ(gallery->get_trackMode(), gallery::QKGallery::TRACK_PUBLISH);
        EXPECT_FALSE(view("galleryTopBar")->get_visible());
        EXPECT_FALSE(view("galleryImportBar")->get_visible()) << "no new project while exporting";
        EXPECT_TRUE(view("galleryPublishBar")->get_visible());
        // With no project chosen there is nothing to export, so OK stays disabled.
        EXPECT_FALSE(button("galleryPublishOK")->get_enabled());
        click(c.format);
        EXPECT_TRUE(button(c.format)->get_selected());
        tapCell("Beach.kldx");
        tapCell("Night.kldx");
        tapCell("Night.kldx");  // taken back: its mark fades out
        loop->advance(400);
        EXPECT_FALSE(chosenLook("Night.kldx"));
        // Each tap toggles. Night is tapped three times, on, off and on again, which leaves both
        // projects chosen and the count at 2.
        tapCell("Night.kldx");
        EXPECT_EQ(gallery->get_publishSelection().size(), 2u);
        EXPECT_TRUE(chosenLook("Beach.kldx"));
        click("galleryPublishOK");
        runExport();
        EXPECT_EQ(gallery->get_trackMode(), gallery::QKGallery::TRACK_NONE);
        EXPECT_TRUE(alertShown());
        for (const char* name : {"Beach", "Night"}) {
            const fs::path file = documents() / (std::string(name) + c.extension);
            ASSERT_TRUE(fs::exists(file)) << file;
            const auto bytes = fileBytes(file);
            // PSD goes to the outside readers instead of the runtime's decoder. They answer with a
            // text of differences, and an empty one means that both agree with the expected
            // layers.
            if (std::string(c.extension) == ".psd") {
                EXPECT_EQ(lumora::test::checkPsdWithBothReaders(
                              file, psdExpectation(std::string(name) == "Beach" ? 0xFF2060C0 : 0xFF101830), files_.path()),
                          "");
                continue;
            }
            auto picture = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(bytes));
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width(), 48);
            EXPECT_EQ(picture->height(), 32);
            // The pixel near the corner shows the ground colour, and only its blue byte is
            // compared: 0xC0 (192) for Beach, 0x30 (48) for Night. The margin of 4 allows for
            // JPEG's loss, so 188 to 196 passes for Beach.
            const std::uint32_t ground = picture->getPixel32(2, 2) & 0xFFFFFF;
            EXPECT_NEAR(int(ground & 0xFF), std::string(name) == "Beach" ? 0xC0 : 0x30, 4);
        }
        // Checked after each format, over the files gathered so far: two after the first round,
        // six after the third. No partly written file may remain among them.
        for (const auto& entry : fs::directory_iterator(documents()))
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

// Each channel's publish mode: the bar's title and line, its formats as buttons (none where
// the target has one), and a target of one project a run keeps the newest tap.
TEST_F(GalleryExportTest, EachChannelTitlesItsModeAndOffersItsFormatsAndLimit) {
    const struct {
        const char* channel;
        const char* title;
        const char* subtitle;
        std::vector<std::string> formats;
        bool onePerRun;
    } cases[] = {
        {"publishDocuments", "Copy to Documents", "Select project(s) to be sent.", {"JPEG", "PNG", "PSD"}, false},
        {"publishOpenIn", "Share", "Select project(s) to be shared.", {"JPEG", "PNG", "Picto Go (KLDX)", "PSD"}, true},
    };
    const auto text = [this](const char* id) {
        auto line = std::dynamic_pointer_cast<neb::NEBText>(view(id));
        return line ? line->get_text() : "<none>";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        click("galleryExportButton");
        const auto& channels = gallery->shownPublishChannels();
        const auto at = std::find(channels.begin(), channels.end(), c.channel);
        ASSERT_NE(at, channels.end());
        click("galleryChannel" + std::to_string(at - channels.begin()));
        EXPECT_EQ(text("galleryPublishTitle"), c.title);
        EXPECT_EQ(text("galleryPublishSubtitle"), c.subtitle);
        std::vector<std::string> formats;
        // Four slots cover the longest list. Documents offers three formats, so its fourth slot
        // must be hidden or absent, and the titles must come in slot order.
        for (int i = 0; i < 4; ++i)
            if (auto format = button("galleryPublishType" + std::to_string(i)); format && format->get_visible())
                formats.push_back(format->get_title());
        EXPECT_EQ(formats, c.formats);
        tapCell("Beach.kldx");
        tapCell("Night.kldx");
        // Beach is tapped first, then Night. Where a run takes one project, the second tap
        // replaces the first and leaves 1; otherwise both stay, making 2.
        EXPECT_EQ(gallery->get_publishSelection().size(), c.onePerRun ? 1u : 2u);
        loop->advance(400);  // the given-up mark fades out
        EXPECT_TRUE(chosenLook("Night.kldx"));
        EXPECT_EQ(chosenLook("Beach.kldx"), !c.onePerRun) << "the oldest tick gives way";
        // The next round starts from the Export button in the top bar, so publish mode has to be
        // left first.
        gallery->endPublish();
    }
}

TEST_F(GalleryExportTest, AFolderThatCannotBeWrittenEndsInTheProblemAlertAndCancelLeaves) {
    // A file where the documents folder should be.
    std::ofstream(documents()) << "not a folder";
    exportToDocuments();
    tapCell("Beach.kldx");
    click("galleryPublishOK");
    // The run's info panel shows the error until the user dismisses it.
    auto manager = gallery->publishManager();
    ASSERT_TRUE(manager);
    // Waits for the error page and not for the end of the run, because a failed run counts as
    // publishing until it is dismissed. Waiting with runExport here would never finish.
    for (int i = 0; i < 20000 && manager->shownPage() != media::publish::QKMediaPublishManager::PAGE_ERROR; ++i) {
        auto seen = aeris::PostSignal::count();
        loop->advance(20);
        if (manager->shownPage() != media::publish::QKMediaPublishManager::PAGE_ERROR)
            aeris::PostSignal::waitBeyond(seen, 20);
    }
    // The cause follows the general words.
    EXPECT_EQ(manager->layoutText("errorMessageText"), "There was a problem sending the document. Not a directory.");
    EXPECT_TRUE(manager->isPublishing());
    auto dismiss = std::dynamic_pointer_cast<neb::NEBButton>(manager->layoutView("infoView")->findViewByID("publishDismiss"));
    ASSERT_TRUE(dismiss);
    dismiss->buttonClicked();
    EXPECT_FALSE(gallery->isPublishing());
    EXPECT_EQ(gallery->get_trackMode(), gallery::QKGallery::TRACK_NONE);
    // The file standing in the folder's place still holds its 12 characters, "not a folder", so
    // the failed run has not overwritten it.
    EXPECT_EQ(fileBytes(documents()).size(), 12u);

    // Export can be entered again after the failure. The folder still can't be written, which
    // doesn't matter here, as Cancel leaves before a run starts.
    exportToDocuments();
    tapCell("Night.kldx");
    click("galleryPublishCancel");
    EXPECT_EQ(gallery->get_trackMode(), gallery::QKGallery::TRACK_NONE);
    EXPECT_TRUE(gallery->get_publishSelection().empty());
    EXPECT_TRUE(view("galleryTopBar")->get_visible());
    EXPECT_TRUE(view("galleryImportBar")->get_visible());
    EXPECT_FALSE(view("galleryPublishBar")->get_visible());
}

}  // namespace
}  // namespace app::test

namespace app::test {
namespace {

// A writer's temporary file (what a large PSD arrives as) is copied into place and removed;
// a byte array is written; anything else ends the run with the problem text.
TEST_F(GalleryExportTest, ResultsArriveAsBytesOrATemporaryFile) {
    // Keeps every state the publish object reports, in order, so the last one is the outcome.
    struct Requester : neb::NEBMessageHandler {
        bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
            states.push_back(message->get_state());
            return true;
        }
        std::vector<std::string> states;
    };
    const fs::path temporary = files_.path() / "writer.tmp";
    std::ofstream(temporary) << "8BPS from a file";
    const struct {
        const char* name;
        aeris::Value result;
        const char* state;
        const char* written;
    } cases[] = {
        {"temporary file", aeris::Value(std::make_shared<aeris::File>(temporary.string())), "complete", "8BPS from a file"},
        {"bytes", aeris::Value(std::make_shared<aeris::ByteArray>(std::string_view("8BPS bytes"))), "complete", "8BPS bytes"},
        {"anything else", aeris::Value("text"), "error", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one target name, so a leftover from the bytes case would make the
        // refused one look written. Removing a file that isn't there is no error, which covers the
        // first round.
        fs::remove(documents() / "Beach.psd");
        auto requester = neb::NEBObject::create<Requester>();
        auto target = neb::NEBObject::create<media::publish::QKPublishDocumentsTarget>();
        auto object = target->createPublishTargetObject({aeris::Value(std::make_shared<convert::QKStoreFile>(
            (fs::path(gallery::QKGallery::storeFolder()) / "Beach.kldx").string()))});
        object->set_publishTarget(target);
        // Index 2 is the PSD format, the same number as in galleryPublishType2, hence Beach.psd as
        // the result of Beach.kldx.
        object->setupConverter(2);
        object->set_stateMsg(std::make_shared<neb::NEBStateMessage>("publishing", requester));
        // The result is handed over directly, as if a converter had just delivered it, so no
        // conversion runs. The answer must arrive within this call, since the loop is not advanced
        // before the states are read.
        object->doPublishing(0, c.result);
        ASSERT_FALSE(requester->states.empty());
        EXPECT_EQ(requester->states.back(), c.state);
        if (c.written) {
            std::ifstream in(documents() / "Beach.psd");
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), c.written);
        } else {
            EXPECT_FALSE(fs::exists(documents() / "Beach.psd"));
        }
    }
    // The first case has consumed the writer's file: its contents are in the documents folder and
    // the temporary copy is gone.
    EXPECT_FALSE(fs::exists(temporary));
}

}  // namespace
}  // namespace app::test
