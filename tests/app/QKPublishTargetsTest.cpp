// The publish targets without a window: the list and its channels, the formats each
// offers and how a run takes an index outside them, the run's loop over one and three
// projects on the converter, cancelling, and each target's publishing step fed with the
// converter's results directly (documents folder, album, mail, printer, open-in, cloud,
// social network, the desktop editor's stub).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "GalleryProjects.h"
#include "ShellTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/PostSignal.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/ImageDecoder.h"
#include "aeris/io/File.h"
#include "aeris/net/CameraRoll.h"
#include "aeris/net/URLOpener.h"
#include "convert/QKConverterManager.h"
#include "convert/QKStoreFile.h"
#include "extension/QKCameraRoll.h"
#include "media/QKMediaManager.h"
#include "media/QKServiceClient.h"
#include "media/publish/QKMediaPublishManager.h"
#include "media/publish/QKPublishCameraRollTargetObject.h"
#include "media/publish/QKPublishFacebookTargetObject.h"
#include "media/publish/QKPublishIOSSharingTargetObject.h"
#include "media/publish/QKPublishMailTargetObject.h"
#include "media/publish/QKPublishPictorixTargetObject.h"
#include "media/publish/QKPublishPrinterTargetObject.h"
#include "media/publish/QKPublishSkyvaultTargetObject.h"
#include "media/publish/QKPublishTarget.h"
#include "media/publish/QKPublishTargetObject.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBModuleResource.h"
#include "neb/view/NEBText.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"
#include "ui/QKAlertPanelModule.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKOrientationLock.h"
#include "utils/TallyscopeClient.h"

namespace app::test {
namespace publish_targets {

namespace fs = std::filesystem;
namespace publish = media::publish;
using publish::QKPublishTarget;
using publish::QKPublishTargetObject;
using CM = convert::QKConverterManager;
using SC = media::QKServiceClient;

std::string publishSourceText(const char* path) {
    std::ifstream in(lumora::test::sourceDir() / path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string publishFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The requester's end of a run: every state in order, and the last data.
struct RunRequester : neb::NEBMessageHandler {
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        states.push_back(message->get_state());
        data.push_back(message->get_data());
        return true;
    }
    int count(const std::string& state) const { return int(std::count(states.begin(), states.end(), state)); }
    bool ended() const {
        return count("complete") + count("error") + count("cancel") +
                   count("QKMediaPublishingManagerPublishingComplete") +
                   count("QKMediaPublishingManagerPublishingCanceled") >
               0;
    }
    std::vector<std::string> states;
    std::vector<aeris::Value> data;
};

aeris::Value publishBytes(std::string_view text) { return aeris::Value(std::make_shared<aeris::ByteArray>(text)); }

class PublishTargetsTest : public ShellWorld {
protected:
    PublishTargetsTest() {
        std::ofstream(config_.path() / "user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"" << documents().string() << "\"\nXDG_PICTURES_DIR=\"" << pictures().string()
            << "\"\n";
        neb::NEBResource::loadResource(aeris::XML::parse(publishSourceText("resource/app/convert.xml")));
        fs::create_directories(store() / "Trips" / "2012");
        writeProject(store() / "Trips" / "2012" / "Beach 1.kldx", 0xFF2060C0);
        writeProject(store() / "Night.kldx", 0xFF101830);
        writeProject(store() / "Sun.kldx", 0xFFC08020);
        writeProject(store() / "Clear.kldx", 0x00000000);
        neb::NEBResource::loadResource(aeris::XML::parse(publishSourceText("resource/ui/publish.xml")));
        QKPublishTarget::resetForTesting();
        publish::buildPublishTargets();
    }
    ~PublishTargetsTest() override {
        QKPublishTarget::resetForTesting();
        publish::QKPublishSkyvaultTargetObject::setCloud(nullptr);
        publish::QKPublishSkyvaultTargetObject::setFolderChooser(nullptr);
        publish::QKPublishSocialClient::set(nullptr);
    }

    fs::path documents() const { return files_.path() / "Documents"; }
    fs::path pictures() const { return files_.path() / "Pictures"; }
    fs::path store() const { return files_.path() / "store"; }
    aeris::Value project(const fs::path& relative) const {
        return aeris::Value(std::make_shared<convert::QKStoreFile>((store() / relative).string()));
    }

    // A run as the publish manager starts it, on the virtual clock until it ends.
    template <class Target>
    std::shared_ptr<QKPublishTargetObject> start(std::vector<aeris::Value> files, int format,
                                                 const std::shared_ptr<RunRequester>& requester) {
        auto target = QKPublishTarget::getPublishTarget<Target>();
        EXPECT_TRUE(target);
        auto object = target->createPublishTargetObject(std::move(files));
        object->set_storeRoot(store().string());
        object->set_stateMsg(std::make_shared<neb::NEBStateMessage>("publishing", requester));
        object->setupConverter(format);
        return object;
    }
    void waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            auto seen = aeris::PostSignal::count();
            loop->advance(20);
            if (!done()) aeris::PostSignal::waitBeyond(seen, 20);
        }
    }
    void runUntilEnded(const RunRequester& requester) {
        for (int i = 0; i < 20000 && !requester.ended(); ++i) {
            auto seen = aeris::PostSignal::count();
            loop->advance(20);
            if (!requester.ended()) aeris::PostSignal::waitBeyond(seen, 20);
        }
        ASSERT_TRUE(requester.ended());
    }

    lumora::test::TempDir files_;
    lumora::test::TempDir config_;
    lumora::test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().string()};
};

TEST_F(PublishTargetsTest, TheListHoldsEachTargetOnceAndTheChannelsFindThem) {
    const struct {
        const char* channel;
        int maxFiles;
        std::vector<std::string> formats;
        bool chooses;
    } cases[] = {
        {"publishSkyvault", -1, {"bytearray", "jpeg", "png"}, true},
        {"publishCameraRoll", -1, {"jpeg", "png"}, true},
        {"publishOpenIn", 1, {"jpeg", "png", "bytearray", "psd"}, true},
        {"publishFacebook", 1, {"jpeg"}, false},
        {"publishMail", -1, {"jpeg", "png", "bytearray", "psd"}, true},
        {"publishPrinter", 1, {"jpeg"}, false},
        {"publishDocuments", -1, {"jpeg", "png", "psd"}, true},
        {"publishSharing", 1, {"png"}, false},
    };
    const auto& list = QKPublishTarget::publishTargets();
    ASSERT_EQ(list.size(), std::size(cases) + 1) << "and the desktop editor's, which no channel reaches";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.channel);
        auto target = QKPublishTarget::getPublishTargetForChannel(c.channel);
        ASSERT_TRUE(target);
        EXPECT_EQ(target, list[i]) << "the list keeps the order made";
        EXPECT_EQ(target->channel(), c.channel);
        EXPECT_EQ(target->maxFilesToPublish(), c.maxFiles);
        std::vector<std::string> formats;
        for (const auto& format : target->contentTypes()) formats.push_back(format.contentType);
        EXPECT_EQ(formats, c.formats);
        EXPECT_EQ(target->hasContentTypes(), c.chooses);
    }
    EXPECT_FALSE(QKPublishTarget::getPublishTargetForChannel("publishPictorix"));
    EXPECT_TRUE(std::dynamic_pointer_cast<publish::QKPublishPictorixTarget>(list.back()));
    EXPECT_FALSE(list.back()->hasContentTypes());

    // By class: the first of that class, a subclass counting; the base class finds the first.
    EXPECT_EQ(QKPublishTarget::getPublishTarget<QKPublishTarget>(), list.front());
    EXPECT_EQ(QKPublishTarget::getPublishTarget<publish::QKPublishOpenInTarget>(), list[2]);
    // Made once: a second build adds nothing.
    const auto size = list.size();
    publish::buildPublishTargets();
    EXPECT_EQ(QKPublishTarget::publishTargets().size(), size);
}

// The UI XML decides which targets exist and their order: two of one class, the first
// built is the one found; a list without a class finds none of it.
TEST_F(PublishTargetsTest, TheTargetsAreTheUIXMLsObjectsInItsOrder) {
    // The application's are built at start, before any screen asks for them.
    auto shipped = neb::NEBModuleResource::getModuleResource("publishTargets");
    ASSERT_TRUE(shipped);
    EXPECT_TRUE(shipped->get_autoLoad());
    QKPublishTarget::resetForTesting();
    neb::NEBResource::loadResource(aeris::XML::parse(R"(<resource id="otherTargets">
        <moduleResource id="otherPublishTargets"><module id="otherTargetsModule"><objects>
            <qkpublishitunestarget id="documentsFirst"/>
            <qkpublishmailtarget id="mailFirst"/>
            <qkpublishmailtarget id="mailSecond"/>
        </objects></module></moduleResource></resource>)"));
    auto module = neb::NEBModule::createFromResource("otherPublishTargets");
    ASSERT_TRUE(module);
    const auto& list = QKPublishTarget::publishTargets();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->get_id(), "documentsFirst");
    EXPECT_EQ(QKPublishTarget::getPublishTarget<QKPublishTarget>(), list[0]);
    EXPECT_EQ(QKPublishTarget::getPublishTargetForChannel("publishMail")->get_id(), "mailFirst");
    EXPECT_EQ(list[2]->contentTypes().size(), 4u) << "each built with its formats";
    EXPECT_FALSE(QKPublishTarget::getPublishTargetForChannel("publishPrinter"));
    module->deleteModule();
    publish::buildPublishTargets();
    EXPECT_EQ(QKPublishTarget::publishTargets().size(), 3u) << "built already";
}

TEST_F(PublishTargetsTest, AvailabilityHereFollowsWhatTheMachineHas) {
    EXPECT_TRUE(QKPublishTarget::getPublishTarget<publish::QKPublishDocumentsTarget>()->available());
    EXPECT_TRUE(QKPublishTarget::getPublishTarget<publish::QKPublishOpenInTarget>()->available());
    EXPECT_TRUE(QKPublishTarget::getPublishTarget<publish::QKPublishCameraRollTarget>()->available())
        << "the pictures folder is known";
    auto cloud = QKPublishTarget::getPublishTarget<publish::QKPublishSkyvaultTarget>();
    auto social = QKPublishTarget::getPublishTarget<publish::QKPublishFacebookTarget>();
    EXPECT_FALSE(cloud->available()) << "no cloud client is set up";
    EXPECT_FALSE(social->available()) << "no social client is set up";
}

TEST_F(PublishTargetsTest, AFormatIndexOutsideTheFormatsCountsAsTheFirst) {
    const struct {
        const char* channel;
        int index;
        const char* type;
        const char* path;
    } cases[] = {
        {"publishDocuments", -1, "jpeg", "defaultJPEG"}, {"publishDocuments", 3, "jpeg", "defaultJPEG"},
        {"publishDocuments", 2, "psd", "PSD"},          {"publishCameraRoll", 3, "jpeg", "defaultJPEG"},
        {"publishMail", 2, "bytearray", "default"},     {"publishSkyvault", 0, "bytearray", "default"},
        {"publishSkyvault", 2, "png", "defaultPNG"},    {"publishSharing", 1, "png", "defaultPNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + std::to_string(c.index));
        auto target = QKPublishTarget::getPublishTargetForChannel(c.channel);
        auto object = target->createPublishTargetObject({});
        object->setupConverter(c.index);
        // The album without its context converts to a bitmap instead.
        if (std::dynamic_pointer_cast<publish::QKPublishCameraRollTargetObject>(object) &&
            object->contentType() == CM::CONTENTTYPE_BITMAPDATA)
            continue;
        EXPECT_EQ(object->contentType(), c.type);
        EXPECT_EQ(object->conversionPathID(), c.path);
    }
}

// One project and three: converted and written one after the other in the gallery's
// order, progress 100 of 100, one "complete"; folders of the store mirrored below the
// documents folder; a second run replaces; JPEG and PNG side by side.
TEST_F(PublishTargetsTest, RunsOfOneAndThreeProjectsIntoTheDocumentsFolder) {
    {
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = start<publish::QKPublishDocumentsTarget>({project("Trips/2012/Beach 1.kldx")}, 0, requester);
        object->publish();
        runUntilEnded(*requester);
        EXPECT_EQ(requester->states, (std::vector<std::string>{"progress", "complete"}));
        EXPECT_EQ(requester->data[0]["bytesLoaded"].asInt(), 100);
        EXPECT_EQ(requester->data[0]["bytesTotal"].asInt(), 100);
        EXPECT_TRUE(fs::exists(documents() / "Trips" / "2012" / "Beach 1.jpg"));
        EXPECT_EQ(CM::useCount(), 0) << "the run gave the converter back";
    }
    const auto firstWrite = fs::last_write_time(documents() / "Trips" / "2012" / "Beach 1.jpg");
    for (int format : {1, 0}) {
        SCOPED_TRACE(format);
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = start<publish::QKPublishDocumentsTarget>(
            {project("Night.kldx"), project("Trips/2012/Beach 1.kldx"), project("Sun.kldx")}, format, requester);
        object->publish();
        runUntilEnded(*requester);
        EXPECT_EQ(requester->count("complete"), 1);
        EXPECT_EQ(requester->states.back(), "complete");
        EXPECT_EQ(requester->count("error"), 0);
    }
    for (const char* ext : {".jpg", ".png"}) {
        EXPECT_TRUE(fs::exists(documents() / (std::string("Night") + ext))) << ext;
        EXPECT_TRUE(fs::exists(documents() / (std::string("Sun") + ext))) << ext;
        EXPECT_TRUE(fs::exists(documents() / "Trips" / "2012" / (std::string("Beach 1") + ext))) << ext;
    }
    EXPECT_NE(fs::last_write_time(documents() / "Trips" / "2012" / "Beach 1.jpg"), firstWrite) << "replaced";
    const auto bytes = publishFileText(documents() / "Sun.png");
    auto picture =
        aeris::ImageDecoder::decode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 48);
}

// A failed write keeps the old file, leaves nothing beside it and says why; store paths
// that would leave the store write at the top.
TEST_F(PublishTargetsTest, TheDocumentsFolderKeepsTheOldFileAndItsRoot) {
    fs::create_directories(documents());
    std::ofstream(documents() / "Night.psd") << "old";
    {
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = start<publish::QKPublishDocumentsTarget>({project("Night.kldx")}, 2, requester);
        {
            lumora::test::FileSizeLimit limit(4);
            object->doPublishing(0, publishBytes("8BPS new"));
        }
        EXPECT_EQ(requester->states, (std::vector<std::string>{"error"}));
        EXPECT_EQ(requester->data.back().get("error").stringOr(),
                  "There was a problem sending the document. The file is larger than this process may write (its "
                  "file-size limit).");
        EXPECT_EQ(publishFileText(documents() / "Night.psd"), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(documents()), fs::directory_iterator()), 1)
            << "a part of the new file was left";
    }
    const struct {
        std::string path;
        fs::path written;
    } cases[] = {
        {(store() / ".." / "outside" / "Night.kldx").string(), documents() / "Night.psd"},
        {(store() / "Trips" / ".." / ".." / "Night.kldx").string(), documents() / "Night.psd"},
        {std::string((store() / "Trips").string()) + std::string("\0x", 2) + "/Night.kldx", documents() / "Night.psd"},
        {"/elsewhere/Night.kldx", documents() / "Night.psd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove(c.written);
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = start<publish::QKPublishDocumentsTarget>(
            {aeris::Value(std::make_shared<convert::QKStoreFile>(c.path))}, 2, requester);
        object->doPublishing(0, publishBytes("8BPS"));
        EXPECT_EQ(requester->states.back(), "complete");
        EXPECT_EQ(publishFileText(c.written), "8BPS");
    }
    EXPECT_FALSE(fs::exists(files_.path() / "outside"));
}

// Cancel: nothing more is reported, a late result is dropped, and the converter goes back.
TEST_F(PublishTargetsTest, ACancelledRunReportsNothingAndReleasesTheConverter) {
    auto requester = neb::NEBObject::create<RunRequester>();
    auto object = start<publish::QKPublishDocumentsTarget>({project("Night.kldx"), project("Sun.kldx")}, 0, requester);
    object->publish();
    EXPECT_EQ(CM::useCount(), 1);
    object->cancel();
    EXPECT_EQ(CM::useCount(), 0);
    // A result that was already on its way.
    auto late = std::make_shared<neb::NEBStateMessage>("convert", object, CM::CONVERSION_COMPLETE);
    late->set_data(aeris::Value::map({{"conversionIndex", 0}, {"result", publishBytes("late")}}));
    late->send();
    loop->advance(2000);
    EXPECT_TRUE(requester->states.empty());
    EXPECT_FALSE(fs::exists(documents() / "Night.jpg"));
    EXPECT_EQ(CM::useCount(), 0);
}

// The publishing steps' errors: each ends with its own text, releases what it held, and
// never reports "complete".
TEST_F(PublishTargetsTest, EachTargetEndsAFailedStepWithItsError) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<QKPublishTargetObject>(const std::shared_ptr<RunRequester>&)> make;
        aeris::Value result;
        const char* text;
    };
    const Case cases[] = {
        {"documents, neither bytes nor a file",
         [&](auto r) { return start<publish::QKPublishDocumentsTarget>({project("Night.kldx")}, 0, r); },
         aeris::Value("text"), "There was a problem sending the document."},
        {"mail, nothing to attach",
         [&](auto r) { return start<publish::QKPublishMailTarget>({project("Night.kldx")}, 3, r); },
         aeris::Value("text"), "There was a problem sharing the file"},
        {"printer, empty bytes",
         [&](auto r) { return start<publish::QKPublishPrinterTarget>({project("Night.kldx")}, 0, r); },
         publishBytes(""), "There was a problem printing the document"},
        {"open in, nothing to hand over",
         [&](auto r) { return start<publish::QKPublishOpenInTarget>({project("Night.kldx")}, 0, r); },
         aeris::Value("text"), "There was a problem sending the document"},
        {"album, no picture",
         [&](auto r) { return start<publish::QKPublishCameraRollTarget>({project("Night.kldx")}, 0, r); },
         aeris::Value("text"), "The picture could not be saved to the album."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = c.make(requester);
        object->doPublishing(0, c.result);
        ASSERT_EQ(requester->states, (std::vector<std::string>{"error"}));
        EXPECT_EQ(requester->data[0]["error"].asString(), c.text);
        EXPECT_EQ(CM::useCount(), 0);
    }
}

TEST_F(PublishTargetsTest, TheAlbumWithoutItsContextSavesAPngWithTransparencyWhite) {
    if (extension::QKCameraRoll::isAvailable()) GTEST_SKIP() << "the photo library's context is there";
    auto requester = neb::NEBObject::create<RunRequester>();
    auto object = start<publish::QKPublishCameraRollTarget>({project("Night.kldx")}, 1, requester);
    EXPECT_EQ(object->contentType(), CM::CONTENTTYPE_BITMAPDATA);
    auto bitmap = std::make_shared<aeris::BitmapData>(4, 2, true, 0x00000000);
    bitmap->setPixel32(0, 0, 0xFFFF0000);
    object->doPublishing(0, aeris::Value(bitmap));
    EXPECT_EQ(requester->states.back(), "complete");
    const fs::path saved = pictures() / "Lumora" / "Picture 1.png";
    ASSERT_TRUE(fs::exists(saved));
    const auto bytes = publishFileText(saved);
    auto picture =
        aeris::ImageDecoder::decode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->getPixel32(0, 0), 0xFFFF0000u);
    EXPECT_EQ(picture->getPixel32(3, 1), 0xFFFFFFFFu) << "transparent areas white";
}

TEST_F(PublishTargetsTest, TheOpenInURLEscapesWhatAURIDoesNotHold) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/tmp/a/Beach 1.jpg", "file:///tmp/a/Beach%201.jpg"},
        {"/tmp/Caf\xC3\xA9.png", "file:///tmp/Caf%C3%A9.png"},
        {"/tmp/a;b,c?d:e@f&g=h+i$j#k-_.!~*'()", "file:///tmp/a;b,c?d:e@f&g=h+i$j#k-_.!~*'()"},
        {"/tmp/100%.psd", "file:///tmp/100%25.psd"},
    };
    for (const auto& c : cases) EXPECT_EQ(publish::QKPublishIOSSharingTargetObject::fileURL(c.path), c.url);
}

// The sheet cannot open (no application takes it here): the error, and the folder is gone.
TEST_F(PublishTargetsTest, OpenInWithoutAnApplicationRemovesItsFolder) {
    auto requester = neb::NEBObject::create<RunRequester>();
    auto object = start<publish::QKPublishOpenInTarget>({project("Trips/2012/Beach 1.kldx")}, 0, requester);
    auto sharing = std::dynamic_pointer_cast<publish::QKPublishIOSSharingTargetObject>(object);
    ASSERT_TRUE(sharing);
    object->doPublishing(0, publishBytes("jpeg"));
    ASSERT_EQ(requester->states.size(), 1u);
    if (requester->states[0] == "error") {
        EXPECT_TRUE(sharing->tmpFolder().empty());
    } else {
        // A machine with a sheet: the file lies in the folder until the sheet closes.
        ASSERT_FALSE(sharing->tmpFolder().empty());
        EXPECT_EQ(publishFileText(fs::path(sharing->tmpFolder()) / "Beach 1.jpg"), "jpeg");
    }
}

// A cloud that answers as scripted.
struct ScriptedCloud : publish::QKPublishCloud {
    bool isAuthenticated() const override { return signedIn; }
    void authenticate(const std::shared_ptr<neb::NEBStateMessage>& reply) override { signIn = reply; }
    void saveFile(const aeris::Value& record, const aeris::Value& folder,
                  const std::shared_ptr<neb::NEBStateMessage>& reply) override {
        calls.push_back("save " + record["name"].asString() + " " + folder[0].asString() + " " +
                        record["contentType"].asString());
        upload = reply;
    }
    void replaceFile(const aeris::Value& record, const std::shared_ptr<neb::NEBStateMessage>& reply) override {
        calls.push_back("replace " + record["name"].asString() + " " + record["id"].asString());
        upload = reply;
    }
    void cancel() override { calls.push_back("cancel"); }
    void answer(const std::shared_ptr<neb::NEBStateMessage>& reply, const char* state,
                aeris::Value data = aeris::Value::map()) {
        reply->set_state(state);
        reply->set_data(data);
        reply->send();
    }
    bool signedIn = true;
    std::shared_ptr<neb::NEBStateMessage> signIn;
    std::shared_ptr<neb::NEBStateMessage> upload;
    std::vector<std::string> calls;
};

// Three projects, two of whose names the folder holds: replace the first, skip the second;
// a folder choice cancelled; an upload failing half-way.
TEST_F(PublishTargetsTest, TheCloudUploadAsksForEachClashAndReportsHalfWayFailures) {
    auto cloud = std::make_shared<ScriptedCloud>();
    publish::QKPublishSkyvaultTargetObject::setCloud(cloud);
    std::shared_ptr<neb::NEBStateMessage> chooser;
    publish::QKPublishSkyvaultTargetObject::setFolderChooser([&](auto, auto reply) { chooser = reply; });
    auto target = QKPublishTarget::getPublishTarget<publish::QKPublishSkyvaultTarget>();
    EXPECT_TRUE(target->available());
    const aeris::Value folder = aeris::Value::map({{"id", "/v1/collections/trips"}});
    const aeris::Value existing = aeris::Value::array(
        {aeris::Value::map({{"name", "Night.png"}, {"id", "n1"}, {"url", "u1"}}),
         aeris::Value::map({{"name", "Sun.png"}, {"id", "s1"}, {"url", "u2"}}),
         aeris::Value::map({{"name", "Beach 1.jpg"}, {"id", "b1"}, {"url", "u3"}})});
    auto choose = [&](const char* state) {
        ASSERT_TRUE(chooser);
        chooser->set_state(state);
        chooser->set_data(aeris::Value::map({{"folder", folder}, {"files", existing}}));
        chooser->send();
    };
    {
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = start<publish::QKPublishSkyvaultTarget>(
            {project("Night.kldx"), project("Trips/2012/Beach 1.kldx"), project("Sun.kldx")}, 2, requester);
        auto answer = std::make_shared<neb::NEBStateMessage>("needsAuthentication", requester);
        object->needsAuthentication(answer);
        EXPECT_EQ(requester->states.back(), "authenticated");
        object->setupUI(nullptr);
        choose(media::QKMediaManager::FOLDER_SELECTED);
        ASSERT_EQ(requester->states.back(), "confirmation");
        EXPECT_NE(requester->data.back()["text"].asString().find("\"Night.png\""), std::string::npos);
        auto question = requester->data.back()["message"].asObject<neb::NEBStateMessage>();
        question->set_state("QKMediaPublishingManagerConfirmYes");
        question->send();
        ASSERT_EQ(requester->states.back(), "confirmation");
        EXPECT_NE(requester->data.back()["text"].asString().find("\"Sun.png\""), std::string::npos);
        question = requester->data.back()["message"].asObject<neb::NEBStateMessage>();
        question->set_state("QKMediaPublishingManagerConfirmNo");
        question->send();
        ASSERT_EQ(requester->states.back(), "publishBegin");
        EXPECT_EQ(object->filesToPublish().size(), 2u);
        object->publish();
        waitFor([&] { return cloud->upload != nullptr; });
        ASSERT_TRUE(cloud->upload);
        cloud->answer(std::exchange(cloud->upload, nullptr), SC::STATE_COMPLETE);
        waitFor([&] { return cloud->upload != nullptr; });
        ASSERT_TRUE(cloud->upload);
        EXPECT_EQ(cloud->calls,
                  (std::vector<std::string>{"replace Night.png n1", "save Beach 1.png /api/v1/collections/trips image/png"}));
        cloud->answer(cloud->upload, SC::STATE_PROGRESS, aeris::Value::map({{"bytesLoaded", 5}, {"bytesTotal", 10}}));
        cloud->answer(cloud->upload, SC::STATE_ERROR, aeris::Value::map({{"error", "Quota exceeded"}}));
        EXPECT_EQ(requester->states.back(), "error");
        EXPECT_EQ(requester->data.back()["error"].asString(), "Quota exceeded");
        EXPECT_EQ(requester->states[requester->states.size() - 2], "progress");
        EXPECT_EQ(cloud->calls.back(), "cancel");
    }
    {
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = start<publish::QKPublishSkyvaultTarget>({project("Night.kldx")}, 0, requester);
        object->setupUI(nullptr);
        choose(media::QKMediaManager::CANCELED);
        EXPECT_EQ(requester->states.back(), "cancel");
    }
    {
        // Every project left out: "cancel", nothing uploaded.
        cloud->calls.clear();
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = start<publish::QKPublishSkyvaultTarget>({project("Sun.kldx")}, 2, requester);
        object->setupUI(nullptr);
        choose(media::QKMediaManager::FOLDER_SELECTED);
        auto question = requester->data.back()["message"].asObject<neb::NEBStateMessage>();
        question->set_state("QKMediaPublishingManagerConfirmNo");
        question->send();
        EXPECT_EQ(requester->states.back(), "cancel");
        EXPECT_TRUE(cloud->calls.empty());
    }
    {
        // Signed out: the sign-in's answer decides.
        cloud->signedIn = false;
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = start<publish::QKPublishSkyvaultTarget>({project("Sun.kldx")}, 2, requester);
        object->needsAuthentication(std::make_shared<neb::NEBStateMessage>("needsAuthentication", requester));
        EXPECT_TRUE(requester->states.empty());
        cloud->answer(cloud->signIn, SC::STATE_CANCELED);
        EXPECT_EQ(requester->states.back(), "cancel");
    }
    // The replies name their objects: the cloud lets them go as a real one does once answered.
    cloud->upload = nullptr;
    cloud->signIn = nullptr;
}

struct ScriptedSocial : publish::QKPublishSocialClient {
    bool isAuthenticated() const override { return true; }
    void authenticate(const std::shared_ptr<neb::NEBStateMessage>&) override {}
    void publishPhoto(const std::shared_ptr<neb::NEBStateMessage>& reply, const aeris::Value& bytes, const std::string&,
                      const std::string& caption, const std::string&, const aeris::Value& privacy) override {
        auto data = bytes.asObject<aeris::ByteArray>();
        posted = data ? std::vector<std::uint8_t>(data->data(), data->data() + data->length()) : std::vector<std::uint8_t>();
        captions.push_back(caption);
        privacies.push_back(privacy);
        post = reply;
    }
    void logout(const std::shared_ptr<neb::NEBStateMessage>& reply) override {
        reply->set_state(SC::STATE_COMPLETE);
        reply->send();
    }
    void cancel() override {}
    std::string userName() const override { return "Ada"; }
    // The network's site as a setting names it: a host, or a whole address.
    std::string pageAddress(const std::string& pathAndQuery) const override {
        if (site.empty()) return {};
        return (site.find("://") == std::string::npos ? "https://" + site : site) + pathAndQuery;
    }
    std::string site;
    std::vector<std::uint8_t> posted;
    std::vector<std::string> captions;
    std::vector<aeris::Value> privacies;
    std::shared_ptr<neb::NEBStateMessage> post;
};

// Each audience of the list posts the one it names; Share waits for the preview; the
// posted JPEG has the project's transparent areas white.
TEST_F(PublishTargetsTest, TheSocialPostCarriesCaptionAudienceAndAWhiteGround) {
    auto social = std::make_shared<ScriptedSocial>();
    publish::QKPublishSocialClient::set(social);
    EXPECT_TRUE(QKPublishTarget::getPublishTarget<publish::QKPublishFacebookTarget>()->available());
    const struct {
        int index;
        const char* value;
        const char* friends;
        const char* name;
    } audiences[] = {
        {0, "CUSTOM", "SELF", "Only Me"},
        {1, "ALL_FRIENDS", nullptr, "Friends Only"},
        {2, "FRIENDS_OF_FRIENDS", nullptr, "Friends of Friends"},
        {3, "CUSTOM", "NETWORKS_FRIENDS", "Friends and Network"},
        {4, "EVERYONE", nullptr, "Everyone"},
    };
    for (const auto& a : audiences) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(publish::QKPublishFacebookTargetObject::privacyNameForIndex(a.index), a.name);
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = std::dynamic_pointer_cast<publish::QKPublishFacebookTargetObject>(
            start<publish::QKPublishFacebookTarget>({project("Clear.kldx")}, 0, requester));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->caption(), "Created using Orvane\u00ae Pictorix\u00ae Go");
        object->setupUI(nullptr);
        EXPECT_FALSE(object->sharingEnabled());
        object->controlMessage(std::make_shared<neb::NEBControlMessage>("shareDialog", object, false));
        EXPECT_TRUE(requester->states.empty()) << "Share does nothing before the preview";
        for (int i = 0; i < 2000 && !object->sharingEnabled() && !requester->ended(); ++i) {
            auto seen = aeris::PostSignal::count();
            loop->advance(20);
            if (!object->sharingEnabled()) aeris::PostSignal::waitBeyond(seen, 20);
        }
        ASSERT_TRUE(object->sharingEnabled());
        object->choosePrivacy(a.index);
        // Typed into the page's caption field, which the post reads.
        auto caption = std::dynamic_pointer_cast<neb::NEBTextField>(object->shareView("captionText"));
        ASSERT_TRUE(caption);
        caption->set_text(a.index == 0 ? "" : "At night");
        object->controlMessage(std::make_shared<neb::NEBControlMessage>("shareDialog", object, false));
        ASSERT_EQ(requester->states.back(), "publishBegin");
        object->targetObjectWillPublish();
        object->doFormatting();
        for (int i = 0; i < 2000 && !social->post; ++i) {
            auto seen = aeris::PostSignal::count();
            loop->advance(20);
            if (!social->post) aeris::PostSignal::waitBeyond(seen, 20);
        }
        ASSERT_TRUE(social->post);
        EXPECT_EQ(social->captions.back(), a.index == 0 ? "" : "At night");
        EXPECT_EQ(social->privacies.back()["value"].asString(), a.value);
        EXPECT_EQ(social->privacies.back()["friends"].isString(), a.friends != nullptr);
        if (a.friends) EXPECT_EQ(social->privacies.back()["friends"].asString(), a.friends);
        auto picture = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(social->posted));
        ASSERT_TRUE(picture);
        // The project's ground is transparent: white in the post.
        EXPECT_NEAR(int(picture->getPixel32(2, 2) & 0xFF), 0xFF, 6);
        EXPECT_NEAR(int((picture->getPixel32(2, 2) >> 16) & 0xFF), 0xFF, 6);
        social->post->set_state(SC::STATE_COMPLETE);
        social->post->send();
        EXPECT_EQ(requester->states.back(), "complete");
        social->post = nullptr;
        object->removeUI();
    }
}

// The desktop editor's stub: its run ends with an error instead of never.
TEST_F(PublishTargetsTest, TheDesktopEditorRunEndsWithItsError) {
    auto requester = neb::NEBObject::create<RunRequester>();
    auto object = start<publish::QKPublishPictorixTarget>({project("Night.kldx")}, 0, requester);
    object->doPublishing(0, publishBytes("x"));
    EXPECT_TRUE(requester->states.empty()) << "the step runs on the next turn";
    loop->advance(10);
    ASSERT_EQ(requester->states, (std::vector<std::string>{"error"}));
    EXPECT_EQ(requester->data[0]["error"].asString(), "Sending to another computer is not available yet.");
}

// What each destination records once the user has agreed to analytics: its page names
// (and event), a failed step too.
TEST_F(PublishTargetsTest, EachDestinationRecordsItsPageNames) {
    using TC = utils::TallyscopeClient;
    auto cloud = std::make_shared<ScriptedCloud>();
    publish::QKPublishSkyvaultTargetObject::setCloud(cloud);
    auto social = std::make_shared<ScriptedSocial>();
    publish::QKPublishSocialClient::set(social);
    auto analytics = utils::QKMetrionWrapper::instance();
    analytics->setup();
    analytics->setOptin(utils::QKMetrionWrapper::OPT_IN);
    ASSERT_TRUE(client);
    struct Case {
        const char* name;
        std::function<std::shared_ptr<QKPublishTargetObject>(const std::shared_ptr<RunRequester>&)> make;
        aeris::Value result;
        std::vector<std::string> pages;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"documents, JPEG",
         [&](auto r) { return start<publish::QKPublishDocumentsTarget>({project("Night.kldx")}, 0, r); },
         publishBytes("x"), {"Publish Media: Documents", "Documents: JPEG"}, {}},
        {"documents, a failed write",
         [&](auto r) { return start<publish::QKPublishDocumentsTarget>({project("Night.kldx")}, 0, r); },
         aeris::Value("text"), {"Publish Media: Documents", "Documents: JPEG"}, {}},
        {"printer, nothing printed",
         [&](auto r) { return start<publish::QKPublishPrinterTarget>({project("Night.kldx")}, 0, r); },
         publishBytes(""), {"Publish Media: Print"}, {}},
        {"cloud, PNG",
         [&](auto r) { return start<publish::QKPublishSkyvaultTarget>({project("Night.kldx")}, 2, r); },
         publishBytes("x"), {"Publish Media: Sky Vault", "Sky Vault: PNG"}, {TC::EVENT_ASSET_UPLOAD}},
        {"social network",
         [&](auto r) { return start<publish::QKPublishFacebookTarget>({project("Night.kldx")}, 0, r); },
         publishBytes("x"), {"Publish Media: Social Network"}, {TC::EVENT_ASSET_SHARE_SERVICE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->pages.clear();
        client->events.clear();
        auto requester = neb::NEBObject::create<RunRequester>();
        auto object = c.make(requester);
        object->doPublishing(0, c.result);
        EXPECT_EQ(client->pages, c.pages);
        EXPECT_EQ(client->events, c.events);
        object->cancel();
    }
    cloud->upload = nullptr;
    social->post = nullptr;
}


// ---- the publish manager ----

using publish::QKMediaPublishManager;

class PublishManagerTest : public PublishTargetsTest {
protected:
    PublishManagerTest() {
        // The share page's settings panel is the comments panel's.
        neb::NEBResource::loadResource(aeris::XML::parse(publishSourceText("resource/ui/media.xml")));
    }
    ~PublishManagerTest() override {
        for (auto& manager : managers) manager->deleteModule();
        screen->forceCloseChildren(nullptr);
        loop->advance(2000);
        screen->killAllTransitions();
    }
    std::shared_ptr<QKMediaPublishManager> newManager() {
        auto manager =
            std::dynamic_pointer_cast<QKMediaPublishManager>(neb::NEBModule::createFromResource("mediaPublishManager"));
        EXPECT_TRUE(manager);
        managers.push_back(manager);
        return manager;
    }
    std::shared_ptr<QKMediaPublishManager> run(const std::string& channel, std::vector<aeris::Value> files, int format,
                                               const std::shared_ptr<RunRequester>& requester) {
        auto manager = newManager();
        manager->setup(screen, QKPublishTarget::getPublishTargetForChannel(channel), std::move(files), format,
                       std::make_shared<neb::NEBStateMessage>("mediaPublishManager", requester), store().string());
        return manager;
    }
    static void publishing(const std::shared_ptr<QKMediaPublishManager>& manager, const char* state,
                           aeris::Value data = aeris::Value::map()) {
        auto message = std::make_shared<neb::NEBStateMessage>("publishing", manager, state);
        message->set_data(data);
        message->send();
    }
    static void control(const std::shared_ptr<QKMediaPublishManager>& manager, const char* selector) {
        EXPECT_TRUE(manager->controlMessage(std::make_shared<neb::NEBControlMessage>(selector, manager, false)));
    }
    std::vector<std::shared_ptr<QKMediaPublishManager>> managers;
};

// One project and three through the manager: one answer, "complete"; the info panel
// centred with its bottom 117 above the screen's; the orientation given back.
TEST_F(PublishManagerTest, ARunAnswersCompleteOnceAndPlacesItsPanel) {
    for (int count : {1, 3}) {
        SCOPED_TRACE(count);
        auto requester = neb::NEBObject::create<RunRequester>();
        std::vector<aeris::Value> files = {project("Night.kldx"), project("Sun.kldx"), project("Trips/2012/Beach 1.kldx")};
        files.resize(std::size_t(count));
        const int locks = utils::QKOrientationLock::instance()->lockedIndex();
        auto manager = run("publishDocuments", files, -1, requester);
        EXPECT_TRUE(manager->isPublishing());
        EXPECT_EQ(manager->currentPublishTargetObject()->contentType(), "jpeg") << "a negative index counts as 0";
        auto info = manager->layoutView("infoView");
        EXPECT_EQ(info->get_superview(), screen);
        EXPECT_EQ(info->get_x(), (W - 400) / 2);
        EXPECT_EQ(info->get_y(), H - 150 - 117);
        EXPECT_EQ(manager->shownPage(), QKMediaPublishManager::PAGE_PROGRESS);
        EXPECT_GT(utils::QKOrientationLock::instance()->lockedIndex(), locks);
        EXPECT_NE(manager->layoutText("stateText"), "Formatting File...") << "only for Open In";
        runUntilEnded(*requester);
        EXPECT_EQ(requester->states, (std::vector<std::string>{QKMediaPublishManager::PUBLISHING_COMPLETE}));
        EXPECT_FALSE(info->get_superview());
        EXPECT_FALSE(manager->isPublishing());
        loop->advance(1000);  // the panel's fade holds a lock of its own while it runs
        EXPECT_EQ(utils::QKOrientationLock::instance()->lockedIndex(), locks) << "the run's lock given back";
    }
    EXPECT_TRUE(fs::exists(documents() / "Trips" / "2012" / "Beach 1.jpg"));
}

// The states of the target object by message: each page, each answer.
TEST_F(PublishManagerTest, ThePagesFollowTheObjectsStates) {
    auto requester = neb::NEBObject::create<RunRequester>();
    auto manager = run("publishDocuments", {project("Night.kldx")}, 0, requester);
    manager->currentPublishTargetObject()->cancel();  // the conversion is not needed here
    const struct {
        const char* state;
        aeris::Value data;
        int page;
        const char* textView;
        const char* text;
    } cases[] = {
        {"progress", aeris::Value::map({{"bytesLoaded", 5}, {"bytesTotal", 10}}), 0, "progressText", "50 %"},
        {"canpublish", aeris::Value::map(), 0, nullptr, nullptr},
        {"confirmation", aeris::Value::map({{"title", "Replace?"}, {"text", "It is there."}}), 2, "confirmMessageText",
         "It is there."},
        {"error", aeris::Value::map({{"error", "It broke."}}), 1, "errorMessageText", "It broke."},
        {"error", aeris::Value::map(), 1, "errorMessageText", "Unknown Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        publishing(manager, c.state, c.data);
        EXPECT_EQ(manager->shownPage(), c.page);
        if (c.textView) EXPECT_EQ(manager->layoutText(c.textView), c.text);
        EXPECT_TRUE(requester->states.empty()) << "the run stays open";
        control(manager, "confirmDialogCancel");  // back to the progress page; no question waits
        EXPECT_EQ(manager->shownPage(), 0);
    }
    // A question's answer reaches the object's message.
    auto asker = neb::NEBObject::create<RunRequester>();
    publishing(manager, "confirmation",
               aeris::Value::map({{"title", "T"},
                                  {"text", "X"},
                                  {"message", aeris::Value(std::make_shared<neb::NEBStateMessage>("q", asker))}}));
    control(manager, "confirmDialogOk");
    EXPECT_EQ(asker->states, (std::vector<std::string>{QKMediaPublishManager::STATE_CONFIRM_YES}));
    publishing(manager, "error", aeris::Value::map({{"error", "It broke."}}));
    control(manager, "dismissErrorDialog");
    EXPECT_EQ(requester->states, (std::vector<std::string>{QKMediaPublishManager::PUBLISHING_CANCELED}));
    control(manager, "cancelPublishing");
    EXPECT_EQ(requester->states.size(), 1u) << "one answer a run";
}

// Cancel at each stage answers "canceled" once; a late result is dropped.
TEST_F(PublishManagerTest, CancelAtEachStageAnswersOnce) {
    const char* stages[] = {"while converting", "from the object", "on an unavailable target", "at the sign-in"};
    for (const char* stage : stages) {
        SCOPED_TRACE(stage);
        auto requester = neb::NEBObject::create<RunRequester>();
        std::shared_ptr<QKMediaPublishManager> manager;
        if (std::string(stage) == "on an unavailable target") {
            manager = run("publishFacebook", {project("Night.kldx")}, 0, requester);
            EXPECT_TRUE(std::dynamic_pointer_cast<ui::QKAlertPanelModule>(topPanel())) << "then the alert";
            EXPECT_FALSE(manager->currentPublishTargetObject());
        } else if (std::string(stage) == "at the sign-in") {
            auto cloud = std::make_shared<ScriptedCloud>();
            cloud->signedIn = false;
            publish::QKPublishSkyvaultTargetObject::setCloud(cloud);
            manager = run("publishSkyvault", {project("Night.kldx")}, 0, requester);
            ASSERT_TRUE(cloud->signIn);
            cloud->answer(std::exchange(cloud->signIn, nullptr), SC::STATE_CANCELED);
            publish::QKPublishSkyvaultTargetObject::setCloud(nullptr);
        } else {
            manager = run("publishDocuments", {project("Night.kldx"), project("Sun.kldx")}, 0, requester);
            if (std::string(stage) == "while converting") {
                control(manager, "cancelPublishing");
            } else {
                publishing(manager, "cancel");
            }
            auto late = std::make_shared<neb::NEBStateMessage>("convert", manager->currentPublishTargetObject(),
                                                               CM::CONVERSION_COMPLETE);
            late->set_data(aeris::Value::map({{"conversionIndex", 0}, {"result", publishBytes("late")}}));
            late->send();
            EXPECT_EQ(CM::useCount(), 0);
        }
        loop->advance(2000);
        EXPECT_EQ(requester->states, (std::vector<std::string>{QKMediaPublishManager::PUBLISHING_CANCELED}));
        EXPECT_FALSE(manager->isPublishing());
    }
    EXPECT_FALSE(fs::exists(documents() / "Night.jpg"));
}

// The cloud's clash questions come before the run, over the folder choice: each is asked
// on the info panel's question page (no alert), its Replace and Skip buttons decide, and
// what is kept is uploaded in the gallery's order; every project skipped ends the run.
TEST_F(PublishManagerTest, CloudClashesAreAskedOnTheQuestionPage) {
    const struct {
        const char* name;
        std::vector<const char*> buttons;  // per clash: Night.png, then Sun.png
        std::vector<std::string> calls;
        const char* answer;
    } cases[] = {
        {"replace, skip",
         {"publishConfirmOK", "publishConfirmCancel"},
         {"replace Night.png n1", "save Beach 1.png /api/v1/trips image/png"},
         QKMediaPublishManager::PUBLISHING_COMPLETE},
        {"skip, replace",
         {"publishConfirmCancel", "publishConfirmOK"},
         {"save Beach 1.png /api/v1/trips image/png", "replace Sun.png s1"},
         QKMediaPublishManager::PUBLISHING_COMPLETE},
    };
    const aeris::Value listing = aeris::Value::map(
        {{"folder", aeris::Value::map({{"id", "/v1/trips"}})},
         {"files", aeris::Value::array({aeris::Value::map({{"name", "Night.png"}, {"id", "n1"}, {"url", "u1"}}),
                                        aeris::Value::map({{"name", "Sun.png"}, {"id", "s1"}, {"url", "u2"}})})}});
    auto cloud = std::make_shared<ScriptedCloud>();
    publish::QKPublishSkyvaultTargetObject::setCloud(cloud);
    std::shared_ptr<neb::NEBStateMessage> chooser;
    publish::QKPublishSkyvaultTargetObject::setFolderChooser([&](auto, auto reply) { chooser = reply; });
    auto choose = [&](const std::shared_ptr<QKMediaPublishManager>& manager) {
        ASSERT_TRUE(chooser);
        chooser->set_state(media::QKMediaManager::FOLDER_SELECTED);
        chooser->set_data(listing);
        std::exchange(chooser, nullptr)->send();
        EXPECT_FALSE(manager->isPublishing()) << "asked before the run";
        EXPECT_EQ(manager->shownPage(), QKMediaPublishManager::PAGE_CONFIRM);
        EXPECT_EQ(manager->layoutView("infoView")->get_superview(), screen);
        EXPECT_FALSE(std::dynamic_pointer_cast<ui::QKAlertPanelModule>(topPanel())) << "no alert";
        EXPECT_EQ(manager->layoutText("confirmMessageTitle"), "Replace File?");
    };
    auto press = [&](const std::shared_ptr<QKMediaPublishManager>& manager, const char* id) {
        auto button = std::dynamic_pointer_cast<neb::NEBButton>(manager->layoutView("infoView")->findViewByID(id));
        ASSERT_TRUE(button) << id;
        button->sendMessage();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cloud->calls.clear();
        auto requester = neb::NEBObject::create<RunRequester>();
        auto manager =
            run("publishSkyvault", {project("Night.kldx"), project("Trips/2012/Beach 1.kldx"), project("Sun.kldx")}, 2,
                requester);
        choose(manager);
        EXPECT_NE(manager->layoutText("confirmMessageText").find("\"Night.png\""), std::string::npos);
        press(manager, c.buttons[0]);
        EXPECT_EQ(manager->shownPage(), QKMediaPublishManager::PAGE_CONFIRM);
        EXPECT_NE(manager->layoutText("confirmMessageText").find("\"Sun.png\""), std::string::npos);
        press(manager, c.buttons[1]);
        EXPECT_TRUE(manager->isPublishing());
        EXPECT_EQ(manager->shownPage(), QKMediaPublishManager::PAGE_PROGRESS);
        for (int i = 0; i < 3 && !requester->ended(); ++i) {
            waitFor([&] { return cloud->upload != nullptr || requester->ended(); });
            if (cloud->upload) cloud->answer(std::exchange(cloud->upload, nullptr), SC::STATE_COMPLETE);
        }
        EXPECT_EQ(cloud->calls, c.calls);
        EXPECT_EQ(requester->states, (std::vector<std::string>{c.answer}));
        EXPECT_FALSE(manager->layoutView("infoView")->get_superview());
    }
    {
        SCOPED_TRACE("every project skipped");
        cloud->calls.clear();
        auto requester = neb::NEBObject::create<RunRequester>();
        auto manager = run("publishSkyvault", {project("Sun.kldx")}, 2, requester);
        choose(manager);
        press(manager, "publishConfirmCancel");
        EXPECT_EQ(requester->states, (std::vector<std::string>{QKMediaPublishManager::PUBLISHING_CANCELED}));
        EXPECT_TRUE(std::none_of(cloud->calls.begin(), cloud->calls.end(),
                                 [](const std::string& call) { return call.rfind("cancel", 0) != 0; }))
            << "nothing uploaded";
        EXPECT_FALSE(manager->layoutView("infoView")->get_superview());
        EXPECT_FALSE(manager->layoutView("backgroundView")->get_superview());
    }
    cloud->upload = nullptr;
}

TEST_F(PublishManagerTest, OpenInShowsFormattingAndTheDesktopEditorPageHidesItsPassword) {
    auto requester = neb::NEBObject::create<RunRequester>();
    auto manager = run("publishOpenIn", {project("Night.kldx")}, 0, requester);
    EXPECT_EQ(manager->layoutText("stateText"), "Formatting File...");
    control(manager, "cancelPublishing");
    auto page = neb::NEBModule::createFromResource("publishPictorixModule");
    ASSERT_TRUE(page);
    auto refs = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(page->get_mainObject());
    ASSERT_TRUE(refs);
    auto password = std::dynamic_pointer_cast<neb::NEBTextField>(refs->getReference(aeris::Value("passwordText")));
    ASSERT_TRUE(password);
    EXPECT_TRUE(password->get_displayAsPassword());
    page->deleteModule();
}

// The share page in the manager's view: Share off until the preview, an audience button
// shows its name, the typed caption and that audience go out, the run completes.
TEST_F(PublishManagerTest, TheSharePageWaitsForThePreviewAndPostsWhatItShows) {
    auto social = std::make_shared<ScriptedSocial>();
    publish::QKPublishSocialClient::set(social);
    auto requester = neb::NEBObject::create<RunRequester>();
    auto manager = run("publishFacebook", {project("Clear.kldx")}, 0, requester);
    auto object = std::dynamic_pointer_cast<publish::QKPublishFacebookTargetObject>(manager->currentPublishTargetObject());
    ASSERT_TRUE(object);
    auto page = object->shareView("mainView");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_superview(), manager->mainView());
    auto share = std::dynamic_pointer_cast<neb::NEBButton>(object->shareView("shareButton"));
    ASSERT_TRUE(share);
    EXPECT_FALSE(share->get_enabled());
    waitFor([&] { return share->get_enabled(); });
    ASSERT_TRUE(share->get_enabled());
    auto audience = std::dynamic_pointer_cast<neb::NEBButton>(page->findViewByID("sharePrivacy1"));
    ASSERT_TRUE(audience);
    audience->buttonClicked();
    EXPECT_EQ(std::dynamic_pointer_cast<neb::NEBText>(object->shareView("privacyText"))->get_text(), "Friends Only");
    std::dynamic_pointer_cast<neb::NEBTextField>(object->shareView("captionText"))->set_text("Dusk");
    share->buttonClicked();
    EXPECT_TRUE(manager->isPublishing());
    waitFor([&] { return social->post != nullptr; });
    ASSERT_TRUE(social->post);
    EXPECT_EQ(social->captions.back(), "Dusk");
    EXPECT_EQ(social->privacies.back()["value"].asString(), "ALL_FRIENDS");
    auto post = std::exchange(social->post, nullptr);
    post->set_state(SC::STATE_COMPLETE);
    post->send();
    EXPECT_EQ(requester->states, (std::vector<std::string>{QKMediaPublishManager::PUBLISHING_COMPLETE}));
    EXPECT_FALSE(page->get_superview()) << "the page went with the run";
}

// The share page's links open the network's terms, data policy and privacy settings on its
// site, over https only; with the site unset (as shipped) nothing opens.
TEST_F(PublishManagerTest, TheSharePageLinksOpenTheNetworksPagesOverHttpsOnly) {
    auto social = std::make_shared<ScriptedSocial>();
    publish::QKPublishSocialClient::set(social);
    std::vector<std::string> opened;
    aeris::URLOpener::setHandler([&](const std::string& url) { opened.push_back(url); });
    auto requester = neb::NEBObject::create<RunRequester>();
    auto manager = run("publishFacebook", {project("Night.kldx")}, 0, requester);
    auto object = std::dynamic_pointer_cast<publish::QKPublishFacebookTargetObject>(manager->currentPublishTargetObject());
    ASSERT_TRUE(object);
    auto click = [&](const char* id) {
        auto button = std::dynamic_pointer_cast<neb::NEBButton>(object->shareView("mainView")->findViewByID(id));
        ASSERT_TRUE(button) << id;
        button->buttonClicked();
    };
    const struct {
        const char* site;
        std::vector<std::string> opened;
    } cases[] = {
        {"social.example",
         {"https://social.example/terms.php", "https://social.example/policy.php",
          "https://social.example/settings/?tab=privacy"}},
        {"", {}},
        {"http://social.example", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        social->site = c.site;
        opened.clear();
        for (const char* id : {"shareTerms", "sharePolicy", "sharePrivacySettings"}) click(id);
        EXPECT_EQ(opened, c.opened);
    }
    EXPECT_TRUE(requester->states.empty()) << "the run goes on";
    aeris::URLOpener::setHandler(nullptr);
    control(manager, "cancelPublishing");
}

// Settings on the share page: the panel names the account; Log Out closes it and ends the
// run with "canceled"; a run ended with the panel open takes the panel along.
TEST_F(PublishManagerTest, TheSocialSettingsPanelShowsTheAccountAndLogsOut) {
    auto social = std::make_shared<ScriptedSocial>();
    publish::QKPublishSocialClient::set(social);
    for (const bool logOut : {true, false}) {
        SCOPED_TRACE(logOut ? "log out" : "cancel with the panel open");
        auto requester = neb::NEBObject::create<RunRequester>();
        auto manager = run("publishFacebook", {project("Night.kldx")}, 0, requester);
        auto object =
            std::dynamic_pointer_cast<publish::QKPublishFacebookTargetObject>(manager->currentPublishTargetObject());
        ASSERT_TRUE(object);
        auto settings = std::dynamic_pointer_cast<neb::NEBButton>(object->shareView("settingsButton"));
        ASSERT_TRUE(settings);
        settings->buttonClicked();
        settle();
        EXPECT_EQ(topPanelId(), "facebookSettingsPanelModule");
        ASSERT_TRUE(object->settingsPanel());
        auto account = std::dynamic_pointer_cast<neb::NEBText>(
            object->settingsPanel()->get_refDispatcher()->getReference(aeris::Value("accountText")));
        ASSERT_TRUE(account);
        EXPECT_EQ(account->get_text(), "Signed in as Ada");
        if (logOut) {
            press("facebookSettingsLogout");
        } else {
            EXPECT_TRUE(object->controlMessage(std::make_shared<neb::NEBControlMessage>("cancelDialog", object, false)));
        }
        loop->advance(1000);
        settle();
        EXPECT_EQ(requester->states, (std::vector<std::string>{QKMediaPublishManager::PUBLISHING_CANCELED}));
        EXPECT_NE(topPanelId(), "facebookSettingsPanelModule");
        EXPECT_FALSE(object->settingsPanel());
    }
}

}  // namespace publish_targets
}  // namespace app::test
