#include "media/publish/QKPublishTarget.h"

#include "convert/QKConverterManager.h"
#include "media/publish/QKPublishTargetObject.h"
#include "neb/resource/NEBLocale.h"

namespace media::publish {

QKPublishDocumentsTarget::QKPublishDocumentsTarget() {
    using neb::NEBLocale;
    iUIName = NEBLocale::getStringForKey("$$$/QKPublishDocumentsTarget/SaveToDocuments=Save to Documents");
    iImageID = "galleryExportButtonIcon";
    iMaxFilesToPublish = -1;
    iContentTypes = {
        {convert::QKConverterManager::CONTENTTYPE_JPEG, NEBLocale::getStringForKey("$$$/QKPublishDocumentsTarget/JPEG=JPEG")},
        {convert::QKConverterManager::CONTENTTYPE_PNG, NEBLocale::getStringForKey("$$$/QKPublishDocumentsTarget/PNG=PNG")},
        {convert::QKConverterManager::CONTENTTYPE_PSD, NEBLocale::getStringForKey("$$$/QKPublishDocumentsTarget/PSD=PSD")},
    };
}

std::shared_ptr<QKPublishTargetObject> QKPublishDocumentsTarget::createTargetObject(std::vector<aeris::Value> files) {
    auto object = neb::NEBObject::create<QKPublishDocumentsTargetObject>();
    object->set_filesToPublish(std::move(files));
    return object;
}

}  // namespace media::publish
