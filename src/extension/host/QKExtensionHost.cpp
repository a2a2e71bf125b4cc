#include "extension/host/QKExtensionHost.h"

#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"

namespace extension::host {

namespace {
std::shared_ptr<QKExtensionWrapper> facade() { return QKExtensionWrapper::get_instance(); }

const char* moduleOf(utils::QKNativeHost::Context context) {
    switch (context) {
        case utils::QKNativeHost::Context::Utils: return QKExtensionWrapper::EXT_MODULE_UTILS;
        case utils::QKNativeHost::Context::ImpExp: return QKExtensionWrapper::EXT_MODULE_IMPEXP;
        case utils::QKNativeHost::Context::ActivityUI: return QKExtensionWrapper::EXT_MODULE_ACTIVITYUI;
    }
    return QKExtensionWrapper::EXT_MODULE_UTILS;
}
}  // namespace

void QKExtensionHost::install() { utils::QKNativeHost::install(std::make_shared<QKExtensionHost>()); }

bool QKExtensionHost::isAvailable(Context context) { return facade()->isAvailable(moduleOf(context)); }

std::shared_ptr<aeris::ExtensionContext> QKExtensionHost::context(Context context) {
    return facade()->getExtensionContext(moduleOf(context));
}

bool QKExtensionHost::clipboardHasFormat(const std::string& name, const std::string& kind) {
    return facade()->clipboardHasFormat(name, kind);
}

void QKExtensionHost::clipboardSetFormatData(const std::string& name, const std::string& kind,
                                             const aeris::Value& value) {
    facade()->clipboardSetFormatData(name, kind, value);
}

aeris::Value QKExtensionHost::clipboardGetFormatData(const std::string& name, const std::string& kind) {
    return facade()->clipboardGetFormatData(name, kind);
}

std::shared_ptr<aeris::ByteArray> QKExtensionHost::getPixelsRaw(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                                const aeris::Rectangle& rect) {
    return facade()->getPixelsRaw(bitmap, rect);
}

void QKExtensionHost::setPixelsRaw(const std::shared_ptr<aeris::BitmapData>& bitmap, const aeris::Rectangle& rect,
                                   const std::shared_ptr<aeris::ByteArray>& bytes) {
    facade()->setPixelsRaw(bitmap, rect, bytes);
}

bool QKExtensionHost::startEncodeZLib(const std::shared_ptr<aeris::ByteArray>& data) {
    return facade()->startEncodeZLib(data);
}

bool QKExtensionHost::startEncodeLz4(const std::shared_ptr<aeris::ByteArray>& data) {
    return facade()->startEncodeLz4(data);
}

double QKExtensionHost::getEncodedDataSize() { return facade()->getEncodedDataSize(); }

bool QKExtensionHost::getEncodedData(const std::shared_ptr<aeris::ByteArray>& data) {
    return facade()->getEncodedData(data);
}

void QKExtensionHost::clearEncodedData() { facade()->clearEncodedData(); }

bool QKExtensionHost::lz4Deflate(const std::shared_ptr<aeris::ByteArray>& data) { return facade()->lz4Deflate(data); }

std::string QKExtensionHost::deviceName() { return facade()->getDeviceName(); }

aeris::Value QKExtensionHost::systemInfo(Info info) {
    return facade()->getSystemInfo(info == Info::DeviceModel ? QKNEUtils::SYSINFO_DEVICE_MODEL
                                                             : QKNEUtils::SYSINFO_SCREEN_DPI_SQUARE);
}

bool QKExtensionHost::androidExtensionAvailable() { return QKNEUtils::isAvailable(); }

void QKExtensionHost::setRequestedOrientation(int value) { QKNEUtils::setRequestedOrientation(value); }

}  // namespace extension::host
