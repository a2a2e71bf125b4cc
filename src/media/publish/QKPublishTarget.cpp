#include "media/publish/QKPublishTarget.h"

#include "convert/QKConverterManager.h"
#include "extension/QKCameraRoll.h"
#include "extension/QKMail.h"
#include "extension/QKPrinter.h"
#include "media/QKServiceClient.h"
#include "media/publish/QKPublishCameraRollTargetObject.h"
#include "media/publish/QKPublishFacebookTargetObject.h"
#include "media/publish/QKPublishIOSSharingTargetObject.h"
#include "media/publish/QKPublishMailTargetObject.h"
#include "media/publish/QKPublishPictorixTargetObject.h"
#include "media/publish/QKPublishPrinterTargetObject.h"
#include "media/publish/QKPublishSkyvaultTargetObject.h"
#include "media/publish/QKPublishTargetObject.h"
#include "aeris/core/ClassState.h"
#include "aeris/net/CameraRoll.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClass.h"
#include "neb/resource/NEBLocale.h"

namespace media::publish {

namespace {

using CM = convert::QKConverterManager;

std::vector<std::shared_ptr<QKPublishTarget>>& targetList() {
    static std::vector<std::shared_ptr<QKPublishTarget>> list;
    return list;
}

}  // namespace

const std::vector<std::shared_ptr<QKPublishTarget>>& QKPublishTarget::publishTargets() { return targetList(); }

void QKPublishTarget::construct(const aeris::XML& xml) {
    targetList().push_back(sharedAs<QKPublishTarget>());
    neb::NEBMessageHandler::construct(xml);
}

void QKPublishTarget::resetForTesting() { targetList().clear(); }

const aeris::ClassState::Entry kPublishTargetState(&QKPublishTarget::resetForTesting);

std::shared_ptr<QKPublishTarget> QKPublishTarget::getPublishTargetForChannel(const std::string& channel) {
    if (channel == QKPublishMailTarget::SELECTOR) return getPublishTarget<QKPublishMailTarget>();
    if (channel == QKPublishCameraRollTarget::SELECTOR) return getPublishTarget<QKPublishCameraRollTarget>();
    if (channel == QKPublishFacebookTarget::SELECTOR) return getPublishTarget<QKPublishFacebookTarget>();
    if (channel == QKPublishSkyvaultTarget::SELECTOR) return getPublishTarget<QKPublishSkyvaultTarget>();
    if (channel == QKPublishPrinterTarget::SELECTOR) return getPublishTarget<QKPublishPrinterTarget>();
    if (channel == QKPublishDocumentsTarget::SELECTOR) return getPublishTarget<QKPublishDocumentsTarget>();
    if (channel == QKPublishSharingTarget::SELECTOR) return getPublishTarget<QKPublishSharingTarget>();
    if (channel == QKPublishOpenInTarget::SELECTOR) return getPublishTarget<QKPublishOpenInTarget>();
    return nullptr;
}

int QKPublishTarget::clampFormatIndex(int index) const {
    return index < 0 || index >= int(iContentTypes.size()) ? 0 : index;
}

void QKPublishTarget::addFormat(const std::string& uiNameKey, const std::string& contentType) {
    iContentTypes.push_back({contentType, neb::NEBLocale::getStringForKey(uiNameKey)});
}

std::shared_ptr<QKPublishTargetObject> QKPublishTarget::newTargetObject() {
    return neb::NEBObject::create<QKPublishTargetObject>();
}

std::shared_ptr<QKPublishTargetObject> QKPublishTarget::createPublishTargetObject(std::vector<aeris::Value> files) {
    auto object = newTargetObject();
    object->set_publishTarget(sharedAs<QKPublishTarget>());
    object->set_filesToPublish(std::move(files));
    return object;
}

// ---- the album ----

QKPublishCameraRollTarget::QKPublishCameraRollTarget() {
    iUIName = neb::NEBLocale::getStringForKey("$$$/QKPublishCameraRollTarget/Save to Album=Save to Album");
    iImageID = "cameraRollIcon";
    addFormat("$$$/QKPublishCameraRollTarget/JPEG=JPEG", CM::CONTENTTYPE_JPEG);
    addFormat("$$$/QKPublishCameraRollTarget/PNG=PNG", CM::CONTENTTYPE_PNG);
}

bool QKPublishCameraRollTarget::available() const {
    return extension::QKCameraRoll::isAvailable() || aeris::CameraRoll::supportsAddBitmapData();
}

std::shared_ptr<QKPublishTargetObject> QKPublishCameraRollTarget::newTargetObject() {
    return neb::NEBObject::create<QKPublishCameraRollTargetObject>();
}

// ---- mail ----

QKPublishMailTarget::QKPublishMailTarget() {
    iUIName = neb::NEBLocale::getStringForKey("$$$/QKPublishMailTarget/Send Mail=Send Mail");
    iImageID = "mediaMailClip";
    addFormat("$$$/QKPublishMailTarget/JPEG=JPEG", CM::CONTENTTYPE_JPEG);
    addFormat("$$$/QKPublishMailTarget/PNG=PNG", CM::CONTENTTYPE_PNG);
    addFormat("$$$/QKPublishMailTarget/Picto Go=Picto Go (KLDX)", CM::CONTENTTYPE_BYTEARRAY);
    addFormat("$$$/QKPublishMailTarget/PSD=PSD", CM::CONTENTTYPE_PSD);
}

// The desktop has no mobile mail sheet; the "email" context sends instead.
bool QKPublishMailTarget::available() const { return extension::QKMail::canSendMail(); }

std::shared_ptr<QKPublishTargetObject> QKPublishMailTarget::newTargetObject() {
    return neb::NEBObject::create<QKPublishMailTargetObject>();
}

// ---- printer ----

QKPublishPrinterTarget::QKPublishPrinterTarget() {
    iUIName = neb::NEBLocale::getStringForKey("$$$/QKPublishPrinterTarget/Send to Printer=Send to Printer");
    iImageID = "mediaPrinterClip";
    iMaxFilesToPublish = 1;
    addFormat("$$$/QKPublishPrinterTarget/JPEG=JPEG", CM::CONTENTTYPE_JPEG);
}

bool QKPublishPrinterTarget::available() const { return extension::QKPrinter::isPrintingAvailable("image/jpeg"); }

std::shared_ptr<QKPublishTargetObject> QKPublishPrinterTarget::newTargetObject() {
    return neb::NEBObject::create<QKPublishPrinterTargetObject>();
}

// ---- documents folder ----

QKPublishDocumentsTarget::QKPublishDocumentsTarget() {
    iUIName = neb::NEBLocale::getStringForKey("$$$/QKPublishDocumentsTarget/SaveToDocuments=Save to Documents");
    iImageID = "galleryExportButtonIcon";
    addFormat("$$$/QKPublishDocumentsTarget/JPEG=JPEG", CM::CONTENTTYPE_JPEG);
    addFormat("$$$/QKPublishDocumentsTarget/PNG=PNG", CM::CONTENTTYPE_PNG);
    addFormat("$$$/QKPublishDocumentsTarget/PSD=PSD", CM::CONTENTTYPE_PSD);
}

std::shared_ptr<QKPublishTargetObject> QKPublishDocumentsTarget::newTargetObject() {
    return neb::NEBObject::create<QKPublishDocumentsTargetObject>();
}

// ---- open in and share ----

QKPublishOpenInTarget::QKPublishOpenInTarget() {
    iUIName = neb::NEBLocale::getStringForKey("$$$/QKPublishOpenInTarget/Open In=Open In ...");
    iImageID = "mediaMailClip";
    // The desktop's sheet takes one file, as the handheld one does.
    iMaxFilesToPublish = 1;
    addFormat("$$$/QKPublishMailTarget/JPEG=JPEG", CM::CONTENTTYPE_JPEG);
    addFormat("$$$/QKPublishMailTarget/PNG=PNG", CM::CONTENTTYPE_PNG);
    addFormat("$$$/QKPublishSkyvaultTarget/Picto Go=Picto Go (KLDX)", CM::CONTENTTYPE_BYTEARRAY);
    addFormat("$$$/QKPublishMailTarget/PSD=PSD", CM::CONTENTTYPE_PSD);
}

std::shared_ptr<QKPublishTargetObject> QKPublishOpenInTarget::newTargetObject() {
    return neb::NEBObject::create<QKPublishIOSSharingTargetObject>();
}

QKPublishSharingTarget::QKPublishSharingTarget() {
    iUIName = neb::NEBLocale::getStringForKey("$$$/QKPublishIOSSharingTarget/Share=Share");
    iContentTypes.clear();
    addFormat("$$$/QKPublishMailTarget/PNG=PNG", CM::CONTENTTYPE_PNG);
}

// ---- cloud ----

QKPublishSkyvaultTarget::QKPublishSkyvaultTarget() {
    iUIName = neb::NEBLocale::getStringForKey("$$$/QKPublishSkyvaultTarget/Publish to Sky Vault=Publish to Sky Vault");
    iImageID = "mediaSkyvaultClip";
    addFormat("$$$/QKPublishSkyvaultTarget/Picto Go=Picto Go (KLDX)", CM::CONTENTTYPE_BYTEARRAY);
    addFormat("$$$/QKPublishSkyvaultTarget/JPEG=JPEG", CM::CONTENTTYPE_JPEG);
    addFormat("$$$/QKPublishSkyvaultTarget/PNG=PNG", CM::CONTENTTYPE_PNG);
}

// Only where a cloud client is set up: without one there is nowhere to upload to.
bool QKPublishSkyvaultTarget::available() const {
    auto cloud = QKPublishSkyvaultTargetObject::cloudClient();
    return cloud && cloud->isConfigured();
}

std::shared_ptr<QKPublishTargetObject> QKPublishSkyvaultTarget::newTargetObject() {
    return neb::NEBObject::create<QKPublishSkyvaultTargetObject>();
}

// ---- social network ----

QKPublishFacebookTarget::QKPublishFacebookTarget() {
    iUIName = neb::NEBLocale::getStringForKey(
        "$$$/ZRPublishFacebookTarget/Publish to Social Network=Publish to Social Network");
    iImageID = "mediaFacebookPublishIcon";
    iMaxFilesToPublish = 1;
    iContentTypes.push_back(
        {"jpeg", neb::NEBLocale::getStringForKey("$$$/QKPublishFacebookTarget/JPEG=JPEG")});
}

bool QKPublishFacebookTarget::available() const { return QKPublishSocialClient::get() != nullptr; }

std::shared_ptr<QKPublishTargetObject> QKPublishFacebookTarget::newTargetObject() {
    return neb::NEBObject::create<QKPublishFacebookTargetObject>();
}

// ---- the desktop editor ----

QKPublishPictorixTarget::QKPublishPictorixTarget() {
    iUIName = neb::NEBLocale::getStringForKey("$$$/QKPublishPictorixTarget/Send to Pictorix=Send to Pictorix");
    iImageID = "cameraRollIcon";
}

std::shared_ptr<QKPublishTargetObject> QKPublishPictorixTarget::newTargetObject() {
    return neb::NEBObject::create<QKPublishPictorixTargetObject>();
}

void buildPublishTargets() {
    if (!QKPublishTarget::publishTargets().empty()) return;
    // The module only carries the targets; the list keeps them.
    if (auto module = neb::NEBModule::createFromResource("publishTargets")) module->deleteModule();
}

void definePublishClasses() {
    using neb::NEBClass;
    // The handles' names are the class table's (app/QKClasses.cpp).
    NEBClass::define<QKPublishTarget, neb::NEBMessageHandler>("app::QKPublishTarget");
    NEBClass::define<QKPublishCameraRollTarget, QKPublishTarget>("app::QKPublishCameraRollTarget");
    NEBClass::define<QKPublishMailTarget, QKPublishTarget>("app::QKPublishMailTarget");
    NEBClass::define<QKPublishPrinterTarget, QKPublishTarget>("app::QKPublishPrinterTarget");
    NEBClass::define<QKPublishDocumentsTarget, QKPublishTarget>("app::QKPublishITunesTarget");
    NEBClass::define<QKPublishOpenInTarget, QKPublishTarget>("app::QKPublishOpenInTarget");
    NEBClass::define<QKPublishSharingTarget, QKPublishOpenInTarget>("app::QKPublishSharingTarget");
    NEBClass::define<QKPublishSkyvaultTarget, QKPublishTarget>("app::QKPublishSkyvaultTarget");
    NEBClass::define<QKPublishFacebookTarget, QKPublishTarget>("app::QKPublishFacebookTarget");
    NEBClass::define<QKPublishPictorixTarget, QKPublishTarget>("app::QKPublishPictorixTarget");
}

}  // namespace media::publish
