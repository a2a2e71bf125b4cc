/*
 * Checks the device-facing utilities: frame rate, condensed model names, encrypted JSON storage
 * and the development switches. Several of them keep something between calls, such as the first
 * frame rate found or the development data once read, so the order of calls within a test is part
 * of what it checks. The fixture supplies the stage through a runtime hook and a temporary
 * directory for files, and ClassState::resetAll() plays the start of a new run.
 */
#include <gtest/gtest.h>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/File.h"
#include "extension/QKExtensionWrapper.h"
#include "support/TempDir.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

using utils::QKRuntime;
using utils::QKUtils;

namespace {

// The facade as the plain one, or as an extension that tells the device model.
class ModelFacade : public extension::QKExtensionWrapper {
public:
    explicit ModelFacade(aeris::Value model = nullptr) : model_(std::move(model)) {}
    // Answers id 33 alone, and with null by default, which is how a facade without a model looks
    // to the caller.
    aeris::Value getSystemInfo(int id) override { return id == 33 ? model_ : aeris::Value(); }

private:
    aeris::Value model_;
};

struct DeviceFixture : ::testing::Test {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    lumora::test::TempDir dir;
    std::shared_ptr<aeris::Stage> stage = aeris::Stage::create(768, 1024);

    DeviceFixture() {
        QKRuntime::hooks().stage = [this] { return stage; };
    }
};

}  // namespace

TEST_F(DeviceFixture, FrameRateIsRaisedOnlyAndRestoredToTheFirstFound) {
    stage->setFrameRate(30);
    // With no earlier setFrameRate there is nothing to restore, so the stage keeps its 30.
    QKUtils::resetFrameRate();
    EXPECT_EQ(stage->frameRate(), 30);
    QKUtils::setFrameRate(60);
    EXPECT_EQ(stage->frameRate(), 60);
    // The timer speed is the length of one frame in milliseconds, about 16.67 at 60 frames per
    // second.
    EXPECT_EQ(QKUtils::getTimerSpeed(), 1000.0 / 60);
    QKUtils::setFrameRate(24);
    EXPECT_EQ(stage->frameRate(), 60);
    QKUtils::resetFrameRate();
    EXPECT_EQ(stage->frameRate(), 30);
    // The rate to return to was noted at the first raise and is not taken anew: raising from 12
    // and resetting gives 30, not 12.
    stage->setFrameRate(12);
    QKUtils::setFrameRate(60);
    QKUtils::resetFrameRate();
    EXPECT_EQ(stage->frameRate(), 30);
}

TEST_F(DeviceFixture, CondensedModels) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"iPad2,5", "ipadmini"},  {"iPad2,6", "ipadmini"},   {"iPad2,7", "ipad2"},    {"iPod6,1", "ipod5"},
        {"iPod5,1", "other"},     {"iPad4,1", "other"},      {"x86_64", "simulator"}, {"i386", "simulator"},
        {"iPhone3,1", "iphone4"}, {"iPhone4,1", "iphone4s"}, {std::nullopt, "other"},
    };
    for (const auto& [model, condensed] : cases) EXPECT_EQ(QKUtils::condenseIOSModel(model), condensed);
    // "none" means the system is not iOS at all; "other" means iOS with a model that is absent or
    // not in the table.
    EXPECT_EQ(QKUtils::getIOSModelCondensed(), "none");
    QKRuntime::hooks().os = [] { return std::string("NEBOSIOS"); };
    extension::QKExtensionWrapper::InstanceScope plain(std::make_shared<ModelFacade>());
    EXPECT_EQ(QKUtils::getIOSModelCondensed(), "other");  // no extension, no model
    extension::QKExtensionWrapper::InstanceScope device(std::make_shared<ModelFacade>("iPad3,4"));
    EXPECT_EQ(QKUtils::getIOSModelCondensed(), "ipad3");
}

TEST_F(DeviceFixture, EncryptedStorageKeepsJsonValues) {
    aeris::File::setApplicationStoragePath(dir.path() / "storage");
    // Mixes text, a whole number, a fraction and a boolean in a nested array. The comparison is
    // made on the JSON text, which covers the whole tree in one go.
    const auto value = aeris::Value::map({{"token", "s3cret"}, {"n", aeris::Value::array({1, 2.5, true})}});
    QKUtils::saveToEncryptedStorage("cloud", value);
    EXPECT_EQ(QKUtils::encodeJSON(QKUtils::readFromEncryptedStorage("cloud")), QKUtils::encodeJSON(value));
    EXPECT_TRUE(QKUtils::readFromEncryptedStorage("never").isNull());
    aeris::ByteArray notJson;
    notJson.writeUTFBytes("{oops");
    // Stored directly, since saveToEncryptedStorage would write valid JSON. Unreadable content
    // gives null just as a missing key does, so a caller cannot tell the two apart.
    aeris::EncryptedLocalStore::setItem("broken", notJson);
    EXPECT_TRUE(QKUtils::readFromEncryptedStorage("broken").isNull());
    QKUtils::removeEncryptedStorage("cloud");
    EXPECT_TRUE(QKUtils::readFromEncryptedStorage("cloud").isNull());
}

TEST_F(DeviceFixture, DevelopmentSwitchesAreTextsReadOncePerRun) {
    aeris::File::setApplicationDirectoryPath(dir.path());
    // A missing file counts as an empty object, not as null, and that answer is remembered.
    EXPECT_EQ(QKUtils::getDevelopmentData().size(), 0u);
    dir.write("resource/development", R"({"syncTrace": "true"})");
    EXPECT_FALSE(QKUtils::developmentSwitch("syncTrace", "true"));  // the empty answer is kept

    // Forgets the remembered data. The directory is set again after each reset and before the
    // first read.
    aeris::ClassState::resetAll();
    aeris::File::setApplicationDirectoryPath(dir.path());
    EXPECT_TRUE(QKUtils::developmentSwitch("syncTrace", "true"));

    aeris::ClassState::resetAll();
    aeris::File::setApplicationDirectoryPath(dir.path());
    // Here the value is a JSON boolean, and a switch compares texts, so true does not equal
    // "true".
    dir.write("resource/development", R"({"syncTrace": true})");
    EXPECT_FALSE(QKUtils::developmentSwitch("syncTrace", "true"));

    aeris::ClassState::resetAll();
    aeris::File::setApplicationDirectoryPath(dir.path());
    // The trailing comma makes the file invalid JSON, which gives null. Unlike the empty object,
    // null is not kept, so the corrected file is picked up without a reset.
    dir.write("resource/development", R"({"syncTrace": "true",})");
    EXPECT_TRUE(QKUtils::getDevelopmentData().isNull());
    dir.write("resource/development", R"({"metrionSuite": "debug"})");
    EXPECT_TRUE(QKUtils::developmentSwitch("metrionSuite", "debug"));  // null is read again
}
