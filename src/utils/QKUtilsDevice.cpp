/*
 * Covers the part of QKUtils that deals with its surroundings: the stage's frame rate, the device
 * model, the encrypted store and the development file. The stage and platform name come from
 * QKRuntime and the raw model identifier from QKNativeHost; stored values pass through encodeJSON
 * and decodeJSON. The frame rate to restore and the development data sit in class statics, so they
 * outlast a call and are shared by all callers until resetForTesting.
 */
#include <array>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Stage.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "utils/QKNativeHost.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace utils {

namespace {

const aeris::ClassState::Entry kQKUtilsState(&QKUtils::resetForTesting);

constexpr const char* kOsIOS = "NEBOSIOS";
constexpr const char* kDevelopmentFile = "app:/resource/development";

// The comma in a prefix closes the model number: "iPad1," does not match "iPad11,3", while
// "iPad2,5" meets its own row before the general "iPad2," one.
struct ModelPrefix {
    std::string_view prefix;
    const char* condensed;
};

// First match wins: the iPad mini prefixes come before the other iPad2 models.
constexpr std::array<ModelPrefix, 10> kModelPrefixes{{
    {"iPhone3,", QKUtils::IOS_MODEL_IPHONE4},
    {"iPhone4,", QKUtils::IOS_MODEL_IPHONE4S},
    {"iPhone5,", QKUtils::IOS_MODEL_IPHONE5},
    {"iPad1,", QKUtils::IOS_MODEL_IPAD1},
    {"iPad2,5", QKUtils::IOS_MODEL_IPADMINI},
    {"iPad2,6", QKUtils::IOS_MODEL_IPADMINI},
    {"iPad2,", QKUtils::IOS_MODEL_IPAD2},
    {"iPad3,", QKUtils::IOS_MODEL_IPAD3},
    {"iPod4,", QKUtils::IOS_MODEL_IPOD4},
    {"iPod6,", QKUtils::IOS_MODEL_IPOD5},
}};

}  // namespace

// Repeats the starting values given in the header; a static added there needs a line here too, or
// its value carries over from one test to the next.
void QKUtils::resetForTesting() {
    cSeedValue = 31;
    cDefaultFrameRate = -1;
    cDevelopmentData = nullptr;
    cViewHierachie.clear();
    cCheckerBitmap.reset();
}

void QKUtils::setFrameRate(double rate) {
    const auto stage = QKRuntime::stage();
    if (!stage) return;
    const double present = stage->frameRate();
    // Taken before the rate changes and only while still -1, so raises from 30 to 60 and then to
    // 90 still restore 30.
    if (cDefaultFrameRate == -1) cDefaultFrameRate = present;
    if (present == rate) return;
    stage->setFrameRate(std::max(rate, present));
}

void QKUtils::resetFrameRate() {
    const auto stage = QKRuntime::stage();
    if (stage && cDefaultFrameRate != -1) stage->setFrameRate(cDefaultFrameRate);
}

// Milliseconds per frame: 40 at 25 frames a second, about 41.7 when there is no stage.
double QKUtils::getTimerSpeed() {
    const auto stage = QKRuntime::stage();
    return 1000 / (stage ? stage->frameRate() : 24.0);
}

std::string QKUtils::getIOSModelCondensed() {
    if (QKRuntime::os() != kOsIOS) return IOS_MODEL_NONE;
    const aeris::Value model = QKNativeHost::get().systemInfo(QKNativeHost::Info::DeviceModel);
    return condenseIOSModel(model.isString() ? std::optional<std::string>(model.asString()) : std::nullopt);
}

std::string QKUtils::condenseIOSModel(const std::optional<std::string>& model) {
    if (!model) return IOS_MODEL_OTHER;
    for (const auto& row : kModelPrefixes)
        if (model->starts_with(row.prefix)) return row.condensed;
    if (*model == "i386" || *model == "x86_64") return IOS_MODEL_SIMULATOR;
    return IOS_MODEL_OTHER;
}

bool QKUtils::isApplicationBundle() { return QKRuntime::shouldUseUnified(); }

void QKUtils::saveToEncryptedStorage(const std::string& name, const aeris::Value& value) {
    aeris::ByteArray bytes;
    bytes.writeUTFBytes(encodeJSON(value));
    aeris::EncryptedLocalStore::setItem(name, bytes, false);
}

aeris::Value QKUtils::readFromEncryptedStorage(const std::string& name) {
    const auto item = aeris::EncryptedLocalStore::getItem(name);
    if (!item) return nullptr;
    // readUTFBytes starts at the reading position, so only from 0 does the full length cover the
    // item.
    item->setPosition(0);
    return decodeJSON(item->readUTFBytes(item->length()));
}

void QKUtils::removeEncryptedStorage(const std::string& name) { aeris::EncryptedLocalStore::removeItem(name); }

aeris::Value QKUtils::getDevelopmentData() {
    if (!cDevelopmentData.isNull()) return cDevelopmentData;
    // Set before the read, so that a missing file or an Error leaves the empty map in place and
    // later calls skip the disk.
    cDevelopmentData = aeris::Value::map();
    try {
        const aeris::File file(kDevelopmentFile);
        if (file.exists()) {
            aeris::FileStream stream;
            stream.open(file, aeris::FileMode::READ);
            const std::string text = stream.readUTFBytes(stream.bytesAvailable());
            stream.close();
            cDevelopmentData = decodeJSON(text);
        }
    } catch (const aeris::Error&) {}
    return cDevelopmentData;
}

bool QKUtils::developmentSwitch(std::string_view key, std::string_view value) {
    const aeris::Value data = getDevelopmentData();
    const aeris::Value& entry = data.get(key);
    return entry.isString() && entry.stringView() == value;
}

}  // namespace utils
