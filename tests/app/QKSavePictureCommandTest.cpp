// Save As Picture from the editor: a picture opened from a Dropbox folder named with
// blanks, "&" and "#", a pixel changed, saved back through the save dialog's answer to the
// loopback stand-in (every request's signature checked by oauthlib); names without a
// picture extension, Cancel and a refused upload.
#include <gmock/gmock.h>

#include <span>

#include "../media/dropbox/DropboxStandIn.h"
#include "EditorWindowlessFixture.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/PostSignal.h"
#include "aeris/image/ImageDecoder.h"
#include "aeris/net/NetworkSettings.h"
#include "app/QKSavePictureCommand.h"
#include "gallery/QKCommandModel.h"
#include "gallery/QKDocumentCommands.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/view/NEBDialog.h"
#include "neb/filedialog/NEBFileDialogClasses.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/filesystem/NEBFile.h"
#include "ui/QKAlertPanelModule.h"

namespace app::test {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

// What the save dialog is asked for, and what it answers.
struct DialogScript {
    neb::NEBFilePtr start;
    std::string suggested;
    bool localOnly = true;
    int asked = 0;
    neb::NEBFilePtr pick;  // null: Cancel
};
DialogScript gDialog;

void scriptedDialog(neb::NEBFile::BrowseKind kind, const std::string& suggested, const neb::NEBFilePtr& start,
                    const neb::NEBFileReply& reply, const std::string& cancelState,
                    const neb::NEBFile::BrowseOptions& options) {
    ++gDialog.asked;
    gDialog.start = kind == neb::NEBFile::BrowseKind::SAVE_AS ? start : nullptr;
    gDialog.suggested = suggested;
    gDialog.localOnly = options.localOnly;
    if (gDialog.pick) {
        reply.message->get_data().set("file", aeris::Value(gDialog.pick));
        reply.message->set_state(reply.complete);
    } else {
        reply.message->set_state(cancelState);
    }
    reply.message->sendLater(0);
}

class SaveRecorder : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        states.push_back(message->get_state());
        why = message->get_data().get("errorDescription").isString() ? message->get_data().get("errorDescription").asString() : "";
        return true;
    }
    std::vector<std::string> states;
    std::string why;
};

class SavePictureTest : public EditorWindowlessFixture {
protected:
    SavePictureTest() {
        docWidth_ = 8;
        docHeight_ = 6;
    }
    ~SavePictureTest() override {
        gDialog = DialogScript();
        neb::NEBFileDialogClasses::define();
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }
    void fillLayer(aeris::BitmapData& bitmap) override { bitmap.fillRect(aeris::Rectangle(0, 0, 8, 6), 0xFFFFFFFF); }

    void SetUp() override {
        ASSERT_TRUE(standIn.started);
        standIn.reset();
        // No volume of an earlier application (its requests ran on that one's loop).
        neb::NEBFileSystem::resetForTesting();
        start();
        // Set up once the application has read its own settings.
        media::test::DropboxStandIn::configure(standIn.port);
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        // Signed out: the first request asks in the account dialog, answered here.
        neb::NEBFileSystem::installAccountEntry([](const neb::NEBStateMessagePtr& answer, const std::string&,
                                                   const std::string&) {
            answer->set_state(neb::NEBDialog::RESPONSE_OK);
            answer->get_data().set("login", media::test::kEmail);
            answer->get_data().set("password", media::test::kPassword);
            answer->sendLater(0);
        });
        dropbox = media::QKDropboxFilesystem::declare();
        ASSERT_TRUE(dropbox);
        folder = dropbox->getNewFileObject();
        folder->set_name(media::test::kFolder);
        std::weak_ptr<editor::app::QKModel> weak = model_;
        gallery::QKDocumentCommandHost::hooks().currentModel = [weak] { return weak.lock(); };
        neb::NEBFile::installBrowseEntry(&scriptedDialog);
    }

    bool waitFor(const std::function<bool()>& done) {
        for (int turn = 0; turn < 1500; ++turn) {
            if (done()) return true;
            const auto seen = aeris::PostSignal::count();
            loop_.loop()->advance(1);
            aeris::PostSignal::waitBeyond(seen, 20);
        }
        return done();
    }
    // The file's bytes as the service holds them now.
    std::vector<std::uint8_t> download(const std::string& name) {
        auto file = folder->appendFile(name);
        auto recorder = neb::NEBObject::create<SaveRecorder>();
        file->loadFile(neb::NEBFileRequest::to(recorder, "load"));
        if (!waitFor([&] { return !recorder->states.empty(); })) return {};
        EXPECT_EQ(recorder->why, "");
        if (recorder->states.back() != neb::NEBFile::STATE_COMPLETE || !file->get_filedata()) return {};
        const auto bytes = file->get_filedata()->bytes();
        return {bytes.begin(), bytes.end()};
    }
    // Opened as the project screen opens a picture chosen on the volume.
    void openRed() {
        const auto bytes = download("red.png");
        ASSERT_FALSE(bytes.empty());
        auto picture = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(bytes));
        auto layer = model_->layerManager()->currentLayer()->bitmapData();
        layer->copyPixels(picture, aeris::Rectangle(0, 0, 8, 6), aeris::Point(0, 0));
        QKSavePictureCommand::rememberSource(model_, folder->appendFile("red.png"));
    }
    // Save As Picture from the editor's Others menu; true once the command has ended.
    bool save() {
        standIn.clearRequests();
        command("savePicture");
        return waitFor([] {
            auto commands = gallery::QKDocumentModel::get_instance();
            return commands && commands->activeCommands().empty();
        });
    }
    std::vector<std::string> stored() {
        std::vector<std::string> lines;
        for (const auto& line : standIn.requests())
            if (line.rfind("stored ", 0) == 0) lines.push_back(line);
        return lines;
    }
    std::shared_ptr<ui::QKAlertPanelModule> alert() {
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
        const auto& stack = container->get_panelStack();
        return stack.empty() ? nullptr : std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back());
    }

    media::test::DropboxStandIn& standIn = media::test::dropboxStandIn();
    std::shared_ptr<media::QKDropboxFilesystem> dropbox;
    neb::NEBFilePtr folder;
};

TEST_F(SavePictureTest, APictureFromDropboxIsSavedBackChangedNamedAndRefused) {
    openRed();
    model_->layerManager()->currentLayer()->bitmapData()->setPixel32(2, 1, 0xFF10E030);
    gDialog.pick = folder->appendFile("red.png");
    ASSERT_TRUE(save());

    // Offered under its own name and folder, on every volume.
    ASSERT_TRUE(gDialog.start);
    EXPECT_EQ(gDialog.start->get_pathname(), "dropbox/My Photos & #1/red.png");
    EXPECT_FALSE(gDialog.localOnly);
    EXPECT_FALSE(QKApplication::get_instance()->progressRunning());
    EXPECT_FALSE(alert());
    const auto seen = standIn.requests();
    EXPECT_TRUE(media::test::DropboxStandIn::allAccepted(seen));
    EXPECT_THAT(stored(), testing::ElementsAre(StartsWith("stored My Photos & #1/red.png ")));
    EXPECT_THAT(seen, Contains(StartsWith("POST /0/files/dropbox/My%20Photos%20%26%20%231/?file=red.png oauth=ok")));

    const auto bytes = download("red.png");
    ASSERT_FALSE(bytes.empty());
    auto back = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(bytes));
    ASSERT_EQ(back->width(), 8);
    ASSERT_EQ(back->height(), 6);
    EXPECT_EQ(back->getPixel32(2, 1), 0xFF10E030u);
    EXPECT_EQ(back->getPixel32(4, 3) & 0xFFFFFF, 0xD02020u);

    // The format follows the chosen name; a name without a picture extension gets ".png".
    struct Case {
        const char* chosen;
        const char* written;
        const char* magic;
    };
    for (const Case& c : {Case{"edited", "edited.png", "\x89PNG"}, Case{"Edited.PNG", "Edited.PNG", "\x89PNG"},
                          Case{"notes.txt", "notes.txt.png", "\x89PNG"}, Case{"edited.JPG", "edited.JPG", "\xFF\xD8"},
                          Case{"edited.jpeg", "edited.jpeg", "\xFF\xD8"}}) {
        SCOPED_TRACE(c.chosen);
        gDialog.pick = folder->appendFile(c.chosen);
        ASSERT_TRUE(save());
        EXPECT_FALSE(alert());
        EXPECT_THAT(stored(), testing::ElementsAre(StartsWith(std::string("stored My Photos & #1/") + c.written + " ")));
        const auto bytes = download(c.written);
        ASSERT_GT(bytes.size(), 4u);
        const std::string magic(c.magic);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(magic.size())), magic);
        EXPECT_EQ(aeris::ImageDecoder::decode(std::span<const std::uint8_t>(bytes))->width(), 8);
    }
    EXPECT_TRUE(media::test::DropboxStandIn::allAccepted(standIn.requests()));

    // Cancel writes nothing; a refused upload ends in the editor's alert.
    gDialog = DialogScript();
    ASSERT_TRUE(save());
    EXPECT_EQ(gDialog.asked, 1);
    ASSERT_TRUE(gDialog.start);
    EXPECT_EQ(gDialog.start->get_pathname(), "dropbox/My Photos & #1/edited.jpeg") << "the last file written";
    EXPECT_THAT(standIn.requests(), testing::IsEmpty());
    EXPECT_FALSE(alert());

    standIn.control(R"({"once": "500"})");
    gDialog.pick = folder->appendFile("red.png");
    ASSERT_TRUE(save());
    EXPECT_THAT(stored(), testing::IsEmpty());
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(QKApplication::get_instance()->progressRunning());
}

// A document that came from no file: a new name is proposed, with the dialog's own start.
TEST_F(SavePictureTest, ANewDocumentIsOfferedUnderANewName) {
    gDialog.pick = nullptr;
    ASSERT_TRUE(save());
    EXPECT_EQ(gDialog.asked, 1);
    EXPECT_FALSE(gDialog.start);
    EXPECT_EQ(gDialog.suggested, "Untitled.png");
}

}  // namespace
}  // namespace app::test
