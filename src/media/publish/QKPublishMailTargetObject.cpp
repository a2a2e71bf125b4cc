/*
 * Gathers attachments over several doPublishing calls and sends them together. Each call stores
 * one project and adds its path to iPaths; continuePublishing then compares iIndex with the last
 * position and either just completes the step or sends the mail first. The last index must
 * therefore come last.
 */
#include "media/publish/QKPublishMailTargetObject.h"

#include <filesystem>
#include <system_error>

#include "aeris/core/ByteArray.h"
#include "aeris/io/File.h"
#include "convert/QKConverterManager.h"
#include "extension/QKMail.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKMetrionWrapper.h"

namespace media::publish {

namespace {

// One content type with the MIME type used for storing and sending, and the short name used in
// tracking, as in "Mail: PNG".
struct MimeRow {
    const char* contentType;
    const char* mimeType;
    const char* name;
};

constexpr MimeRow kMimeTypes[] = {
    {"jpeg", "image/jpeg", "JPEG"},
    {"png", "image/png", "PNG"},
    {"bytearray", "application/vnd.orvane.pictogo", "KLDX"},
    {"psd", "image/x-pictorix", "PSD"},
};

}  // namespace

// Bytes are emptied in place, so other holders of the same array see it empty too. A file is
// deleted, and a failure to delete it is ignored.
void QKPublishMailTargetObject::disposeData(const aeris::Value& data) {
    if (auto bytes = data.asObject<aeris::ByteArray>()) {
        bytes->clear();
    } else if (auto file = data.asObject<aeris::File>()) {
        std::error_code ignored;
        std::filesystem::remove(file->nativePath(), ignored);
    }
}

// Clearing the list makes a second call harmless, as no path is released twice.
void QKPublishMailTargetObject::disposeTempFiles() {
    for (const auto& path : iPaths) extension::QKMail::releaseFile(path);
    iPaths.clear();
}

void QKPublishMailTargetObject::doPublishing(int index, const aeris::Value& data) {
    auto protector = sharedAs<QKPublishMailTargetObject>();
    iIndex = index;
    if (iIsCanceled) {
        disposeData(data);
        disposeTempFiles();
        complete();
        return;
    }
    for (const auto& row : kMimeTypes) {
        if (iContentType != row.contentType) continue;
        iMimeType = row.mimeType;
        iMimeTypeName = row.name;
    }
    // Starting from "error" sends data that is neither bytes nor a file down the failure branch
    // below.
    std::string stored = "error";
    if (auto bytes = data.asObject<aeris::ByteArray>()) {
        stored = extension::QKMail::saveFile(bytes, iMimeType, baseName(index), index);
    } else if (auto file = data.asObject<aeris::File>()) {
        stored = extension::QKMail::copyFile(file->nativePath(), iMimeType, baseName(index), index);
    }
    // The source is released before the result is checked, so both outcomes free it.
    disposeData(data);
    if (stored.rfind("error", 0) == 0) {
        disposeTempFiles();
        error(neb::NEBLocale::getStringForKey(PROBLEM_SHARING));
        return;
    }
    iPaths.push_back(stored);
    continuePublishing();
}

void QKPublishMailTargetObject::continuePublishing() {
    // With three projects, indexes 0 and 1 only complete and index 2 sends. The cast comes before
    // the subtraction, so an empty list gives -1 instead of wrapping round.
    if (iIndex == int(iFilesToPublish.size()) - 1) {
        const bool sent = extension::QKMail::sendMail("", "", iMimeType, iPaths);
        utils::QKMetrionWrapper::instance()->trackShareEmail();
        trackPublish("Email");
        utils::QKMetrionWrapper::instance()->trackAppSpecific("Mail: " + iMimeTypeName);
        if (!sent) {
            disposeTempFiles();
            error(neb::NEBLocale::getStringForKey(PROBLEM_SHARING));
            return;
        }
    }
    complete();
}

}  // namespace media::publish
