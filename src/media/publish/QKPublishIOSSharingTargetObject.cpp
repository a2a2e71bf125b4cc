/*
 * Puts the converted project, under its final name, into a temporary folder of its own and passes
 * that file's URL to the open-in sheet. doPublishing does the work in one call, while the clean-up
 * waits for a status event that handleStatus receives. iTmpFolder and iListener are the state
 * between the two: both outlive a successful run, and a failure, the event or the destructor
 * clears them.
 */
#include "media/publish/QKPublishIOSSharingTargetObject.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "extension/QKNEUtils.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace media::publish {

namespace fs = std::filesystem;

namespace {

// These are the characters that encodeURI leaves alone. The slash is among them, so folder
// separators survive, while "%" is not and becomes "%25".
bool unreserved(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (const char* kept = ";,/?:@&=+$#-_.!~*'()"; *kept; ++kept)
        if (c == static_cast<unsigned char>(*kept)) return true;
    return false;
}

// The bag's folder comes first; if there is no bag, or it throws or gives nothing, mkdtemp makes
// one. An empty result means that failed too.
std::string newTemporaryFolder() {
    if (auto bag = utils::QKTempFileBag::get_instance()) {
        try {
            if (auto folder = bag->createTempDirectory()) return folder->nativePath();
        } catch (...) {
        }
    }
    // mkdtemp writes the unique name over the X's in place, so the string must be writable and is
    // itself the result.
    std::string pattern = (fs::temp_directory_path() / "lumora-openin-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

std::string QKPublishIOSSharingTargetObject::fileURL(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes must be unsigned, since a negative char would index outside the hex table. For
    // byte 0xC3, c >> 4 is 12 and c & 15 is 3, which gives "%C3"; a space gives "%20".
    for (unsigned char c : path) {
        if (unreserved(c)) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

QKPublishIOSSharingTargetObject::~QKPublishIOSSharingTargetObject() {
    stopListening();
    deleteTmpFolder();
}

// Any earlier folder goes first, so the object owns one at most. The exception is caught in
// doPublishing and reported as PROBLEM_SENDING.
void QKPublishIOSSharingTargetObject::createTempFolder() {
    deleteTmpFolder();
    iTmpFolder = newTemporaryFolder();
    if (iTmpFolder.empty()) throw std::runtime_error("no temporary folder");
}

void QKPublishIOSSharingTargetObject::deleteTmpFolder() {
    if (!iTmpFolder.empty()) {
        // The error_code overload keeps a failed removal from throwing, which matters because the
        // destructor comes through here.
        std::error_code ignored;
        fs::remove_all(iTmpFolder, ignored);
    }
    iTmpFolder.clear();
}

void QKPublishIOSSharingTargetObject::stopListening() {
    if (!iListener) return;
    if (auto context = extension::QKNEUtils::getExtensionContext()) context->removeEventListener(iListener);
    iListener = {};
}

// Status events of other levels are ignored and leave the listener in place.
void QKPublishIOSSharingTargetObject::handleStatus(const std::shared_ptr<aeris::Event>& event) {
    auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(event);
    if (!status || status->level() != extension::QKNEUtils::STATUS_EVENT_LEVEL_DOCUMENT_INTERACTION) return;
    stopListening();
    deleteTmpFolder();
}

void QKPublishIOSSharingTargetObject::doPublishing(int index, const aeris::Value& data) {
    auto protector = sharedAs<QKPublishIOSSharingTargetObject>();
    auto bytes = data.asObject<aeris::ByteArray>();
    auto temporary = data.asObject<aeris::File>();
    // Releases the source in either form. It must run after the write or copy, which still reads
    // from it.
    auto finish = [&] {
        if (bytes) bytes->clear();
        if (temporary) {
            std::error_code ignored;
            fs::remove(temporary->nativePath(), ignored);
        }
    };
    if (iIsCanceled) {
        finish();
        complete();
        return;
    }
    auto context = extension::QKNEUtils::getExtensionContext();
    std::string failure, cause;
    try {
        if (!bytes && !temporary) throw std::runtime_error("no file to hand over");
        createTempFolder();
        const fs::path target = fs::path(iTmpFolder) / (baseName(index) + getExtensionForContentType(iContentType));
        // The program it goes to never sees a file cut short.
        if (bytes) {
            aeris::atomicFile::write(
                target, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->length()), 0644);
        } else {
            aeris::atomicFile::copyOver(temporary->nativePath(), target, 0644);
        }
        if (!context) {
            // Nothing could show the sheet: say so instead of waiting for ever.
            failure = PROBLEM_SENDING;
        } else {
            // The context holds the callback, so a weak pointer keeps it from prolonging this
            // object's life. Listening starts before openPath, so that a status sent during that
            // call is not missed.
            std::weak_ptr<QKPublishIOSSharingTargetObject> self = protector;
            iListener = context->addEventListener(aeris::StatusEvent::STATUS, [self](const std::shared_ptr<aeris::Event>& e) {
                if (auto object = self.lock()) object->handleStatus(e);
            });
            if (!extension::QKNEUtils::openPath(fileURL(target.string()))) failure = NO_APPLICATIONS;
        }
    } catch (const aeris::Error& error) {
        failure = PROBLEM_SENDING;
        if (error.errorID() != 0) cause = std::string(". ") + aeris::fileErrors::textForId(error.errorID());
    } catch (const std::exception&) {
        failure = PROBLEM_SENDING;
    }
    finish();
    // The folder and listener stay after success, because the receiving application may still be
    // reading the file.
    if (failure.empty()) {
        trackPublish("Open In", iContentType);
        complete();
        return;
    }
    // With no sheet to wait for, everything is undone here before the error is reported.
    stopListening();
    deleteTmpFolder();
    error(neb::NEBLocale::getStringForKey(failure) + cause);
}

}  // namespace media::publish
