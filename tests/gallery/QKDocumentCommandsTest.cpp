#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/net/CameraRoll.h"
#include "aeris/net/FileReference.h"
#include "extension/QKExtensionWrapper.h"
#include "gallery/QKCommand.h"
#include "gallery/QKCommandModel.h"
#include "gallery/QKDocumentCommands.h"
#include "gallery/QKServiceCommands.h"
#include "media/QKServiceClient.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBPrefs.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "utils/QKClipboard.h"
#include "utils/QKOrientationLock.h"

namespace gallery::test {
namespace {

namespace fs = std::filesystem;
using Key = QKDocumentModel;

constexpr const char* kTestExtension = "test.photos85";

// The extension's facade as the commands see it: a "cameraroll" context whose status
// events the test sends, a picker that may be missing, the picture it hands over.
class StandInFacade : public extension::QKExtensionWrapper {
public:
    // Null until useExtension creates it. Without a context the commands use the file dialog or
    // the camera screen instead of the extension.
    std::shared_ptr<aeris::ExtensionContext> context;
    bool hasPicker = true;
    std::vector<std::pair<aeris::Rectangle, bool>> picks;
    std::shared_ptr<aeris::BitmapData> picked;
    // The system version the commands see. With 6 they take the orientation lock; the camera test
    // sets 17 to have it prohibited.
    aeris::Value osMajor = aeris::Value(6);

    std::shared_ptr<aeris::ExtensionContext> getExtensionContext(const std::string& name) override {
        return name == EXT_MODULE_CAMERAROLL ? context : nullptr;
    }
    bool CameraRollPickImage(const std::optional<aeris::Rectangle>& origin, bool fromCamera) override {
        // Returns false without recording a pick, which tells the command that no status event
        // will follow.
        if (!hasPicker) return false;
        picks.emplace_back(origin.value_or(aeris::Rectangle()), fromCamera);
        return true;
    }
    extension::BitmapDataPtr CameraRollGetPickedImage() override { return picked; }
    // Gives the version whatever item is asked for.
    aeris::Value getSystemInfo(int) override { return osMajor; }
};

class StandInClipboard : public utils::QKClipboard {
public:
    // Kept apart from the picture, so that the clipboard can claim an image and then return null.
    bool announces = false;
    std::shared_ptr<aeris::BitmapData> image;
    bool hasImage() override { return announces; }
    std::shared_ptr<aeris::BitmapData> getImage() override { return image; }
};

// The camera screen the runtime lacks here: the test answers for it.
class StandInCamera : public aeris::CameraUI {
public:
    std::vector<std::string> launches;
    // Notes the launch and nothing more; the test sends the camera's answer later as an event on
    // this object.
    void launch(const std::string& type) override { launches.push_back(type); }
};

class TestClient : public media::QKServiceClient {
public:
    bool signedIn = false;
    bool isServiceClientAuthenticated() const override { return signedIn; }
    std::string getClientID() const override { return "skyvault"; }
};

// What reaches the command's requester.
class Requester : public neb::NEBMessageHandler {
public:
    int ends = 0;
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        // Counts command messages alone, so the number equals the runs that have reported their
        // end.
        if (message->get_type() == QKCommandMessage::TYPE_COMMAND) ++ends;
        return true;
    }
};

std::shared_ptr<aeris::BitmapData> filled(int w, int h) {
    auto bitmap = std::make_shared<aeris::BitmapData>(w, h, false, 0xFF336699);
    bitmap->setPixel32(0, h - 1, 0xFFFF0000);
    return bitmap;
}

class DocumentCommandsTest : public ::testing::Test {
protected:
    // Makes the pictures once for the whole suite, which needs Python with Pillow. The damaged
    // file is the first 60 bytes of a good JPEG. For the large turned photo, Pillow also writes
    // its own upright, reduced result as raw RGB bytes plus a size file, which a later test
    // compares against.
    static void SetUpTestSuite() {
        // A static pointer, because the folder has to exist before the first fixture is
        // constructed: a member initializer there already reads its path.
        folder_ = new lumora::test::TempDir();
        fs::create_directories(pictures());
        // 30 x 20 tagged 6 with a red stored bottom-left pixel; damaged and movie-format files.
        ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                               "i = Image.new('RGB', (30, 20), (40, 90, 160))\n"
                               "for x in range(4):\n for y in range(16, 20): i.putpixel((x, y), (255, 0, 0))\n"
                               "e = Image.Exif(); e[0x0112] = 6\n"
                               "i.save(sys.argv[1] + '/tagged6.jpg', quality=95, exif=e.tobytes())\n"
                               "d = open(sys.argv[1] + '/tagged6.jpg', 'rb').read()\n"
                               "open(sys.argv[1] + '/damaged.jpg', 'wb').write(d[:60])\n"
                               "open(sys.argv[1] + '/movie.jpg', 'wb').write(b'FWS' + bytes(100))\n"
                               "Image.new('RGB', (4000, 3000), (200, 200, 40)).save(sys.argv[1] + '/large.jpg', quality=80)\n"
                               "from PIL import ImageOps\n"
                               "g = Image.linear_gradient('L')\n"
                               "big = Image.merge('RGB', (g.resize((4000, 3000)), g.rotate(90).resize((4000, 3000)), g.resize((4000, 3000)).transpose(Image.FLIP_LEFT_RIGHT)))\n"
                               "e = Image.Exif(); e[0x0112] = 6\n"
                               "big.save(sys.argv[1] + '/large6.jpg', quality=90, exif=e.tobytes())\n"
                               "up = ImageOps.exif_transpose(Image.open(sys.argv[1] + '/large6.jpg')).convert('RGB')\n"
                               "up.thumbnail((2048, 2048))\n"
                               "open(sys.argv[1] + '/large6.raw', 'wb').write(up.tobytes())\n"
                               "open(sys.argv[1] + '/large6.size', 'w').write('%d %d' % up.size)\" '" +
                               pictures().string() + "'")
                                  .c_str()),
                  0);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path pictures() { return folder_->path() / "Pictures"; }

    void SetUp() override {
        auto& host = QKDocumentCommandHost::hooks();
        // Takes the place of the application: opened documents are recorded together with their
        // flag, in matching positions.
        host.openModelWithBitmap = [this](const std::shared_ptr<aeris::BitmapData>& bitmap, bool blank) {
            opened.push_back(bitmap);
            openedBlank.push_back(blank);
        };
        // Reads the member when called, so a picture set after SetUp is still found.
        host.clipboard = [this] { return clipboard; };
        host.closePanels = [this] { ++panelsClosed; };
        aeris::FileReference::setDialogHook(
            [this](aeris::FileReference::Dialog kind, const std::string& start, aeris::FileReference::Answer answer) {
                dialogs.push_back({kind, start});
                // Answers inside the call, without waiting. An empty answer stands for a cancelled
                // dialog.
                answer(dialogAnswer);
            });
        // The initializer accepts every context, so useExtension can create one without a native
        // library.
        aeris::ext::NativeExtensions::registerExtension(
            kTestExtension, {nullptr, [](const std::string&, aeris::ext::NativeContext&, aeris::ext::ContextSetup&) { return true; },
                             nullptr});
        model = QKDocumentModel::createModel();
        // Lock depth is measured from here, so a test does not depend on the level it starts with.
        lockBefore = utils::QKOrientationLock::instance()->lockedIndex();
    }
    void TearDown() override {
        // The dialog hook holds a pointer to this fixture, so it has to go before the fixture is
        // destroyed.
        aeris::FileReference::setDialogHook(nullptr);
        aeris::ext::NativeExtensions::unregisterExtension(kTestExtension);
        media::QKServiceClientManager::removeAll();
    }

    void useExtension(bool picker = true) {
        facade->context = aeris::ExtensionContext::createExtensionContext(kTestExtension, "cameraroll");
        facade->hasPicker = picker;
    }
    void status(const std::string& level) {
        // The level, not the code, carries the name of the event that the commands react to.
        facade->context->dispatchEvent(std::make_shared<aeris::StatusEvent>(aeris::StatusEvent::STATUS, false, false, "", level));
    }
    // Runs the key with the requester as target and lets the loop run out.
    void run(const char* key, const std::function<void(QKCommandMessage&)>& fill = nullptr) {
        auto message = std::make_shared<QKCommandMessage>(key, requester);
        // Values have to be in the message before the command runs, since it can read them as soon
        // as it starts.
        if (fill) fill(*message);
        model->executeByCommandMessage(message);
        scope_->runUntilIdle();
    }
    void idle() { scope_->runUntilIdle(); }
    // Until the runs end: file loads answer from a worker.
    void waitEnd() {
        // An idle loop does not mean that the load is done, because the worker may not have posted
        // its result yet. Waiting for the active list to empty covers that gap.
        lumora::test::pumpUntil(*scope_.loop(), [this] { return model->activeCommands().empty(); });
    }
    int locksHeld() const { return utils::QKOrientationLock::instance()->lockedIndex() - lockBefore; }

    // Members are built in this order and destroyed in reverse: loop and class state come first
    // because the objects below are created within them, and the facade has to exist before the
    // scope that installs it.
    aeris::MainLoop::Scope scope_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
    lumora::test::ScopedEnv picturesEnv_{"XDG_PICTURES_DIR", pictures().string()};
    std::shared_ptr<StandInFacade> facade = neb::NEBObject::create<StandInFacade>();
    extension::QKExtensionWrapper::InstanceScope facadeScope_{facade};
    std::shared_ptr<StandInClipboard> clipboard = std::make_shared<StandInClipboard>();
    std::shared_ptr<Requester> requester = neb::NEBObject::create<Requester>();
    std::shared_ptr<QKDocumentModel> model;
    std::vector<std::shared_ptr<aeris::BitmapData>> opened;
    std::vector<bool> openedBlank;
    std::vector<std::pair<aeris::FileReference::Dialog, std::string>> dialogs;
    std::optional<std::string> dialogAnswer;
    int panelsClosed = 0;
    int lockBefore = 0;
    static inline lumora::test::TempDir* folder_ = nullptr;
};

TEST_F(DocumentCommandsTest, TheImportLimitShrinksTheLongerSideOnlyAndNeverEnlarges) {
    struct Case {
        int w, h;
        std::optional<int> setting;
        int outW, outH;
    };
    // The longer side is brought to the limit and the other follows: 4000 x 3000 at 2048 gives
    // 3000 * 2048 / 4000 = 1536. A side equal to the limit stays, and so does a picture below a
    // raised limit of 4096.
    for (const Case& c : {Case{4000, 3000, std::nullopt, 2048, 1536}, Case{3000, 4000, std::nullopt, 1536, 2048},
                          Case{2048, 1000, std::nullopt, 2048, 1000}, Case{4000, 3000, 4096, 4000, 3000},
                          Case{100, 50, 64, 64, 32}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Replaces the whole preference map, so the setting of the previous case cannot leak into
        // one that expects the default.
        neb::NEBPrefs::prefsRoot().set(
            "mainPrefs", c.setting ? aeris::Value::map({{"importPixelWidth2", *c.setting}}) : aeris::Value::map());
        auto source = std::make_shared<aeris::BitmapData>(c.w, c.h, false, 0xFF808080);
        auto limited = QKDocumentCommand::limitImportSize(source);
        EXPECT_EQ(limited->width(), c.outW);
        EXPECT_EQ(limited->height(), c.outH);
        const bool same = c.outW == c.w;
        // A picture that already fits comes back as the same object. Otherwise the result is a new
        // bitmap and the source is disposed, so a caller has to go on with the returned one.
        EXPECT_EQ(limited == source, same);
        EXPECT_EQ(source->disposed(), !same);
    }
}

TEST_F(DocumentCommandsTest, TheClipboardOpensItsPictureOrFinishesAtOnceWithoutOne) {
    // Nothing is announced yet, so the run ends without opening a document.
    run(Key::DOCUMENT_OPEN_FROM_CLIPBOARD);
    EXPECT_EQ(requester->ends, 1);
    // Announced but not given: finished all the same.
    clipboard->announces = true;
    run(Key::DOCUMENT_OPEN_FROM_CLIPBOARD);
    EXPECT_EQ(requester->ends, 2);
    EXPECT_TRUE(opened.empty());
    clipboard->image = filled(64, 40);
    run(Key::DOCUMENT_OPEN_FROM_CLIPBOARD);
    EXPECT_EQ(requester->ends, 3);
    ASSERT_EQ(opened.size(), 1u);
    // At 64 x 40 the picture is within the limit, so the very same object is passed on.
    EXPECT_EQ(opened[0], clipboard->image);
    // The size is limited already: the application must not limit it again.
    EXPECT_TRUE(openedBlank[0]);
    EXPECT_TRUE(model->activeCommands().empty());
}

TEST_F(DocumentCommandsTest, TheLibraryOpensAPickedPhotoUprightAndEveryOtherEndOpensNothing) {
    // Stored as 30 x 20 with orientation 6, the photo is shown as 20 x 30. The corner check below
    // uses a threshold, since JPEG does not keep the red exactly.
    dialogAnswer = (pictures() / "tagged6.jpg").string();
    run(Key::DOCUMENT_OPEN_FROM_CAMERAROLL);
    waitEnd();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].first, aeris::FileReference::Dialog::OpenImage);
    // The dialog starts in the folder that the environment variable of the fixture points to.
    EXPECT_EQ(fs::path(dialogs[0].second), pictures());
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0]->width(), 20);
    ASSERT_EQ(opened[0]->height(), 30);
    // The stored bottom-left corner is shown top-left.
    EXPECT_GT((opened[0]->getPixel32(1, 1) >> 16) & 0xFF, 200u);
    EXPECT_EQ(requester->ends, 1);
    // A cancelled dialog, a cut-off JPEG, a file of another format under a .jpg name and a missing
    // file: each must end its run once and leave the count of opened pictures at 1.
    for (std::optional<std::string> answer :
         {std::optional<std::string>(), std::optional<std::string>((pictures() / "damaged.jpg").string()),
          std::optional<std::string>((pictures() / "movie.jpg").string()),
          std::optional<std::string>((pictures() / "missing.jpg").string())}) {
        SCOPED_TRACE(answer.value_or("cancel"));
        const int before = requester->ends;
        dialogAnswer = answer;
        run(Key::DOCUMENT_OPEN_FROM_CAMERAROLL);
        waitEnd();
        EXPECT_EQ(requester->ends, before + 1);
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_TRUE(model->activeCommands().empty());
    }
    EXPECT_EQ(locksHeld(), 0);
}

// The import width decides: 2048 by default, and a setting of 4096 keeps 4000 x 3000.
TEST_F(DocumentCommandsTest, ALargePhotoArrivesWithinTheImportWidth) {
    dialogAnswer = (pictures() / "large.jpg").string();
    // Here 0 means that no setting is stored, so the default width applies.
    for (const auto& [setting, width, height] : {std::tuple{0, 2048, 1536}, std::tuple{4096, 4000, 3000}}) {
        SCOPED_TRACE(setting);
        neb::NEBPrefs::prefsRoot().set(
            "mainPrefs", setting ? aeris::Value::map({{"importPixelWidth2", setting}}) : aeris::Value::map());
        opened.clear();
        run(Key::DOCUMENT_OPEN_FROM_CAMERAROLL);
        waitEnd();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0]->width(), width);
        EXPECT_EQ(opened[0]->height(), height);
    }
}

// A 4000 x 3000 photo tagged 6: the document's picture is Pillow's upright picture limited
// to 2048 (exif_transpose, thumbnail), within a small tolerance.
TEST_F(DocumentCommandsTest, ATurnedPhotoIsPillowsUprightPictureWithinTheImportWidth) {
    // Upright, the photo is 3000 x 4000. Limited to 2048 on the longer side it becomes 1536 x
    // 2048.
    dialogAnswer = (pictures() / "large6.jpg").string();
    run(Key::DOCUMENT_OPEN_FROM_CAMERAROLL);
    waitEnd();
    ASSERT_EQ(opened.size(), 1u);
    int width = 0, height = 0;
    std::ifstream(pictures() / "large6.size") >> width >> height;
    ASSERT_EQ(opened[0]->width(), width);
    ASSERT_EQ(opened[0]->height(), height);
    std::ifstream raw(pictures() / "large6.raw", std::ios::binary);
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    // Three bytes per pixel without row padding; the index computed below relies on this size.
    ASSERT_EQ(rgb.size(), std::size_t(width) * height * 3);
    // Every third pixel of every third row (the picture is smooth), two levels on average.
    double total = 0;
    int samples = 0;
    for (int y = 0; y < height; y += 3) {
        // Each pixel is one 32-bit value with red in bits 16 to 23, green in 8 to 15 and blue in 0
        // to 7, so a shift of 16 - 8 * c matches byte c of the raw file.
        const std::uint32_t* row = opened[0]->row(y);
        for (int x = 0; x < width; x += 3, ++samples)
            for (int c = 0; c < 3; ++c)
                total += std::abs(int((row[x] >> (16 - 8 * c)) & 0xFF) - int(rgb[(std::size_t(y) * width + x) * 3 + c]));
    }
    // Three channel differences are added per sample, hence the factor 3. The average leaves room
    // for rounding and for differences between the two scalers, while a wrongly turned picture
    // would exceed it.
    EXPECT_LE(total / (samples * 3.0), 2.0);
}

TEST_F(DocumentCommandsTest, TheExtensionsPickerHoldsPortraitUntilItsAnswerAndReleasesItOnce) {
    useExtension();
    facade->picked = filled(3000, 1500);
    run(Key::DOCUMENT_OPEN_FROM_CAMERAROLL);
    // The loop has run idle, yet the lock is still held: the command is waiting for the status
    // event from the picker.
    EXPECT_EQ(locksHeld(), 1);
    ASSERT_EQ(facade->picks.size(), 1u);
    EXPECT_EQ(facade->picks[0].first, aeris::Rectangle(0, 50, 200, 300));
    // False asks for the photo library, true for the camera.
    EXPECT_FALSE(facade->picks[0].second);
    // An unrelated status must neither end the run nor release the lock.
    status("somethingElse");
    EXPECT_EQ(requester->ends, 0);
    status("imagePickerPicked");
    idle();
    ASSERT_EQ(opened.size(), 1u);
    // Pictures from the extension are limited as well: 3000 wide becomes 2048.
    EXPECT_EQ(opened[0]->width(), 2048);
    EXPECT_EQ(locksHeld(), 0);
    EXPECT_EQ(requester->ends, 1);

    // The second name is just a label of this test, not a status: it stands for a picked event
    // after which the facade has no picture to give.
    for (const char* end : {"imagePickerCanceled", "pickedButEmpty", "cancelAll"}) {
        SCOPED_TRACE(end);
        facade->picked = nullptr;
        const int before = requester->ends;
        run(Key::DOCUMENT_OPEN_FROM_CAMERAROLL);
        EXPECT_EQ(locksHeld(), 1);
        if (std::string(end) == "imagePickerCanceled") status(end);
        else if (std::string(end) == "pickedButEmpty") status("imagePickerPicked");
        else model->cancelAllCommands();
        idle();
        EXPECT_EQ(requester->ends, before + 1);
        EXPECT_EQ(locksHeld(), 0);
        // Whatever comes late reaches no command.
        facade->picked = filled(10, 10);
        // The facade has a picture again by now, so a listener left over from the ended run would
        // open it and show up in the counts.
        status("imagePickerPicked");
        idle();
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_EQ(requester->ends, before + 1);
    }
}

TEST_F(DocumentCommandsTest, AnExtensionWithoutAPickerHandsOverToTheLibraryWithoutTheHold) {
    // The context exists but the pick call returns false, so the command has to give back the
    // portrait lock and open the file dialog instead.
    useExtension(false);
    dialogAnswer = (pictures() / "tagged6.jpg").string();
    run(Key::DOCUMENT_OPEN_FROM_CAMERAROLL);
    waitEnd();
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(locksHeld(), 0);
    EXPECT_EQ(requester->ends, 1);
}

TEST_F(DocumentCommandsTest, TheCameraScreenHoldsLandscapeReleasesItBeforeTheLoadAndEndsOnEveryAnswer) {
    // No camera of any kind: finished at once.
    run(Key::DOCUMENT_OPEN_FROM_CAMERA);
    EXPECT_EQ(requester->ends, 1);
    std::vector<std::shared_ptr<StandInCamera>> cameras;
    aeris::CameraUI::setFactory(
        [&cameras] {
            cameras.push_back(std::make_shared<StandInCamera>());
            return cameras.back();
        },
        true);
    run(Key::DOCUMENT_OPEN_FROM_CAMERA);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0]->launches, std::vector<std::string>{"image"});
    // The camera screen asks for landscape, whereas the extension's library picker holds portrait.
    EXPECT_EQ(utils::QKOrientationLock::instance()->lockedOrientation(), std::optional<std::string>("landscape"));
    EXPECT_EQ(locksHeld(), 1);
    // The camera hands over a path, not pixels, so the photo still has to be loaded and turned
    // before it can open.
    cameras[0]->dispatchEvent(std::make_shared<aeris::MediaEvent>(
        aeris::MediaEvent::COMPLETE, std::make_shared<aeris::MediaPromise>((pictures() / "tagged6.jpg").string())));
    waitEnd();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->width(), 20);
    EXPECT_EQ(opened[0]->height(), 30);
    EXPECT_EQ(locksHeld(), 0);
    EXPECT_EQ(requester->ends, 2);

    // Two of these answers come from the camera itself. The third reports success with a file that
    // cannot be decoded, so that run fails later, during the load.
    for (const char* end : {"cancel", "error", "damaged"}) {
        SCOPED_TRACE(end);
        run(Key::DOCUMENT_OPEN_FROM_CAMERA);
        auto camera = cameras.back();
        if (std::string(end) == "cancel") camera->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::CANCEL));
        else if (std::string(end) == "error") camera->dispatchEvent(std::make_shared<aeris::ErrorEvent>(aeris::ErrorEvent::ERROR));
        else
            camera->dispatchEvent(std::make_shared<aeris::MediaEvent>(
                aeris::MediaEvent::COMPLETE, std::make_shared<aeris::MediaPromise>((pictures() / "damaged.jpg").string())));
        waitEnd();
        EXPECT_EQ(locksHeld(), 0);
        EXPECT_EQ(opened.size(), 1u);
    }
    // Two runs had ended before the loop, and its three answers add one each.
    EXPECT_EQ(requester->ends, 5);

    // A system that prohibits the lock: the camera opens at once and no lock is taken.
    facade->osMajor = aeris::Value(17);
    run(Key::DOCUMENT_OPEN_FROM_CAMERA);
    EXPECT_EQ(locksHeld(), 0);
    // The launch must not depend on the lock: without one the camera still opens right away.
    EXPECT_EQ(cameras.back()->launches.size(), 1u);
    cameras.back()->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::CANCEL));
    idle();
    EXPECT_EQ(requester->ends, 6);
}

TEST_F(DocumentCommandsTest, TheExtensionsCameraPickerGivesThePictureAndAMissingOneEndsTheRun) {
    useExtension();
    facade->picked = filled(40, 30);
    run(Key::DOCUMENT_OPEN_FROM_CAMERA);
    ASSERT_EQ(facade->picks.size(), 1u);
    EXPECT_TRUE(facade->picks[0].second);
    EXPECT_EQ(locksHeld(), 1);
    status("imagePickerPicked");
    idle();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(locksHeld(), 0);
    // The extension context stays, but its picker is gone and no camera factory is set in this
    // test, so the run ends at once: 1 + 1 = 2.
    facade->hasPicker = false;
    run(Key::DOCUMENT_OPEN_FROM_CAMERA);
    EXPECT_EQ(requester->ends, 2);
    EXPECT_EQ(locksHeld(), 0);
}

TEST_F(DocumentCommandsTest, RecoveryOpensTheHeldPictureOnceWhenTheContextIsBack) {
    auto picture = filled(16, 16);
    run(Key::BITMAPDATA_RECOVERING, [&](QKCommandMessage& m) {
        m.setValue("bitmapData", aeris::Value(picture));
        m.setValue("isBlankDocument", true);
    });
    // The command stays active after its start, because it waits for the message that the lost
    // context has been dealt with.
    ASSERT_EQ(model->activeCommands().size(), 1u);
    auto command = model->activeCommands()[0];
    EXPECT_FALSE(command->takeMessage(std::make_shared<neb::NEBControlMessage>("somethingElse", nullptr, false)));
    // Sent as a broadcast, the way the command hears of it, with no reference to the model or the
    // command.
    auto handled = [] {
        neb::NEBMessage::broadcast(std::make_shared<neb::NEBControlMessage>(
            QKBitmapDataRecoveringCommand::SELECTOR_CONTEXT_LOST_HANDLED, nullptr, false));
    };
    handled();
    // The second broadcast finds the recovery already finished, so the picture must not open
    // twice.
    handled();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], picture);
    EXPECT_TRUE(openedBlank[0]);
    EXPECT_EQ(requester->ends, 1);
    // A missing flag counts as false; a cancelled recovery opens nothing.
    run(Key::BITMAPDATA_RECOVERING, [&](QKCommandMessage& m) { m.setValue("bitmapData", aeris::Value(picture)); });
    handled();
    EXPECT_FALSE(openedBlank[1]);
    run(Key::BITMAPDATA_RECOVERING, [&](QKCommandMessage& m) { m.setValue("bitmapData", aeris::Value(picture)); });
    model->cancelAllCommands();
    handled();
    // One picture came from the first recovery and one from the run without a flag; the cancelled
    // run adds none.
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(DocumentCommandsTest, SignInEndsAtOnceWhenSignedInElseAfterTheOneAnswer) {
    // Creating the client is enough for the command to find it: the hook below is handed this very
    // object. TearDown empties the client manager again.
    auto client = neb::NEBObject::create<TestClient>();
    std::vector<std::pair<std::shared_ptr<neb::NEBStateMessage>, std::string>> signIns;
    int cancels = 0;
    auto& host = QKDocumentCommandHost::hooks();
    host.authenticate = [&](const std::shared_ptr<media::QKServiceClient>& c,
                            const std::shared_ptr<neb::NEBStateMessage>& reply, const std::string& panel) {
        EXPECT_EQ(c, client);
        // The reply message is kept, so the test decides when and with which state the sign-in is
        // answered.
        signIns.emplace_back(reply, panel);
    };
    host.cancelAuthentication = [&] { ++cancels; };

    client->signedIn = true;
    // Executed directly instead of through run(), which would pump the loop: a signed-in client
    // has to end the command within the call itself.
    model->executeByCommandMessage(std::make_shared<QKCommandMessage>(Key::DOCUMENT_CLOUD_SIGNIN, requester));
    EXPECT_EQ(requester->ends, 1);
    EXPECT_TRUE(signIns.empty());

    client->signedIn = false;
    run(Key::DOCUMENT_CLOUD_SIGNIN);
    ASSERT_EQ(signIns.size(), 1u);
    EXPECT_EQ(signIns[0].second, "mediaLoginPanelModule");
    EXPECT_EQ(signIns[0].first->get_selector(), "authentication");
    signIns[0].first->set_state(media::QKServiceClient::STATE_COMPLETE);
    signIns[0].first->send();
    // The panels close after a completed sign-in. The cancelled one below ends the run but leaves
    // this count at 1.
    EXPECT_EQ(panelsClosed, 1);
    EXPECT_EQ(requester->ends, 2);

    run(Key::DOCUMENT_CLOUD_SIGNIN);
    signIns[1].first->set_state(media::QKServiceClient::STATE_CANCELED);
    signIns[1].first->send();
    EXPECT_EQ(panelsClosed, 1);
    EXPECT_EQ(requester->ends, 3);

    run(Key::DOCUMENT_CLOUD_SIGNIN);
    model->cancelAllCommands();
    // Cancelling the command also calls off the authentication that is still open.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(requester->ends, 4);
    // The reply arrives after the cancel, so it must neither report a second end nor close the
    // panels.
    signIns[2].first->set_state(media::QKServiceClient::STATE_COMPLETE);
    signIns[2].first->send();
    EXPECT_EQ(requester->ends, 4);
    EXPECT_EQ(panelsClosed, 1);
}

}  // namespace
}  // namespace gallery::test
