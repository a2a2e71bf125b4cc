#include "media/publish/QKPublishTargetObject.h"

#include <filesystem>
#include <system_error>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "convert/QKConverterManager.h"
#include "convert/QKStoreFile.h"
#include "media/publish/QKPublishTarget.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKMetrionWrapper.h"

namespace media::publish {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProblemSending =
    "$$$/QKPublishDocumentsTarget/ProblemSending=There was a problem sending the document.";

}  // namespace

QKPublishTargetObject::QKPublishTargetObject() = default;

QKPublishTargetObject::~QKPublishTargetObject() { releaseManager(); }

void QKPublishTargetObject::setupConverter(int index) {
    iContentType.clear();
    if (iPublishTarget && !iPublishTarget->contentTypes().empty())
        iContentType = iPublishTarget->contentTypes()[std::size_t(iPublishTarget->clampFormatIndex(index))].contentType;
    iConversionPathID = convert::QKConverterManager::PATH_OPEN_DEFAULT;
    if (iContentType == convert::QKConverterManager::CONTENTTYPE_PNG)
        iConversionPathID = convert::QKConverterManager::PATH_OPEN_DEFAULT_PNG;
    else if (iContentType == convert::QKConverterManager::CONTENTTYPE_JPEG)
        iConversionPathID = convert::QKConverterManager::PATH_OPEN_DEFAULT_JPEG;
    else if (iContentType == convert::QKConverterManager::CONTENTTYPE_PSD)
        iConversionPathID = convert::QKConverterManager::PATH_OPEN_PSD;
}

void QKPublishTargetObject::needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& answer) {
    if (!answer) return;
    answer->set_state("authenticated");
    answer->send();
}

void QKPublishTargetObject::publish() { doFormatting(); }

void QKPublishTargetObject::setupUI(const std::shared_ptr<neb::NEBView>& view) {
    iParentView = view;
    doSetupUI();
}

void QKPublishTargetObject::publishingBegin() { sendToRequester(STATE_PUBLISH_BEGIN); }

void QKPublishTargetObject::confirm(const std::string& title, const std::string& text,
                                    const std::shared_ptr<neb::NEBStateMessage>& answer) {
    sendToRequester(STATE_CONFIRMATION, aeris::Value::map({{"title", title},
                                                           {"text", text},
                                                           {"message", aeris::Value(answer)}}));
}

std::string QKPublishTargetObject::baseName(int index) const {
    auto project = index >= 0 && index < int(iFilesToPublish.size())
                       ? iFilesToPublish[std::size_t(index)].asObject<convert::QKStoreFile>()
                       : nullptr;
    return project ? fs::path(project->path()).stem().string() : std::string("Untitled");
}

std::string QKPublishTargetObject::relativeFolder(int index) const {
    auto project = index >= 0 && index < int(iFilesToPublish.size())
                       ? iFilesToPublish[std::size_t(index)].asObject<convert::QKStoreFile>()
                       : nullptr;
    if (!project || iStoreRoot.empty()) return {};
    const std::string& path = project->path();
    if (path.find('\0') != std::string::npos) return {};
    const fs::path folder = fs::path(path).lexically_normal().parent_path();
    const fs::path relative = folder.lexically_relative(fs::path(iStoreRoot).lexically_normal());
    if (relative.empty() || relative == ".") return {};
    for (const auto& part : relative)
        if (part == ".." || part == "." || part.empty()) return {};
    if (relative.is_absolute()) return {};
    return relative.generic_string();
}

void QKPublishTargetObject::doFormatting() {
    if (!iManager) iManager = convert::QKConverterManager::acquire();
    iInternalMsg = std::make_shared<neb::NEBStateMessage>("convert", sharedAs<neb::NEBObject>());
    convertEntry(0);
}

void QKPublishTargetObject::convertEntry(int index) {
    iConversionIndex = index;
    iInternalMsg->set_data(aeris::Value::map({{"conversionIndex", index}}));
    const aeris::Value entry =
        index < int(iFilesToPublish.size()) ? iFilesToPublish[std::size_t(index)] : aeris::Value::null();
    if (!iManager) {
        error(neb::NEBLocale::getStringForKey(kProblemSending));
        return;
    }
    iManager->convertTo(entry, iContentType, iInternalMsg, iConversionPathID);
}

void QKPublishTargetObject::doPublishing(int, const aeris::Value&) {}

bool QKPublishTargetObject::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() != "convert") return neb::NEBMessageHandler::stateMessage(message);
    auto protector = sharedAs<QKPublishTargetObject>();
    const aeris::Value data = message->get_data();
    if (iIsCanceled) {
        // A result already on its way when the run was cancelled: dropped, never published.
        disposeResult(data.get("result"));
        return true;
    }
    if (message->get_state() == convert::QKConverterManager::CONVERSION_COMPLETE) {
        doPublishing(data.get("conversionIndex").asInt(), data.get("result"));
    } else if (message->get_state() == convert::QKConverterManager::CONVERSION_ERROR) {
        error(data.get("error").stringOr());
    }
    return true;
}

void QKPublishTargetObject::complete() {
    if (iIsCanceled) {
        releaseManager();
        iMsg = nullptr;
        return;
    }
    if (!iInternalMsg) {
        sendToRequester(STATE_COMPLETE);
        iMsg = nullptr;
        return;
    }
    if (iConversionIndex + 1 < int(iFilesToPublish.size())) {
        convertEntry(iConversionIndex + 1);
        return;
    }
    releaseManager();
    iInternalMsg = nullptr;
    progress(100, 100);
    sendToRequester(STATE_COMPLETE);
    iMsg = nullptr;
}

void QKPublishTargetObject::progress(double loaded, double total) {
    sendToRequester(STATE_PROGRESS, aeris::Value::map({{"bytesLoaded", loaded}, {"bytesTotal", total}}));
}

void QKPublishTargetObject::error(const std::string& text) {
    releaseManager();
    iInternalMsg = nullptr;
    sendToRequester(STATE_ERROR, aeris::Value::map({{"error", text}}));
    iMsg = nullptr;
}

void QKPublishTargetObject::cancelPublishing() {
    sendToRequester(STATE_CANCEL);
    iMsg = nullptr;
}

void QKPublishTargetObject::cancel() {
    iIsCanceled = true;
    // The manager answers nothing after its cancel, so the run ends here.
    if (iManager) iManager->cancel();
    releaseManager();
    iInternalMsg = nullptr;
}

void QKPublishTargetObject::sendToRequester(const char* state, const aeris::Value& data) {
    auto message = iMsg;
    if (!message) return;
    message->set_state(state);
    message->set_data(data);
    message->set_sender(sharedAs<neb::NEBObject>());
    message->send();
}

void QKPublishTargetObject::disposeResult(const aeris::Value& result) {
    if (auto bytes = result.asObject<aeris::ByteArray>()) bytes->clear();
    if (auto file = result.asObject<aeris::File>()) {
        std::error_code ignored;
        fs::remove(file->nativePath(), ignored);
    }
    if (auto bitmap = result.asObject<aeris::BitmapData>()) bitmap->dispose();
}

void QKPublishTargetObject::releaseManager() {
    if (!iManager) return;
    iManager = nullptr;
    convert::QKConverterManager::release();
}

std::string QKPublishTargetObject::getExtensionForContentType(const std::string& contentType) {
    if (contentType == convert::QKConverterManager::CONTENTTYPE_JPEG) return ".jpg";
    if (contentType == convert::QKConverterManager::CONTENTTYPE_PNG) return ".png";
    if (contentType == convert::QKConverterManager::CONTENTTYPE_PSD) return ".psd";
    return ".kldx";
}

std::string QKPublishTargetObject::getContentTypeName(const std::string& contentType) {
    if (contentType == convert::QKConverterManager::CONTENTTYPE_JPEG) return "JPEG";
    if (contentType == convert::QKConverterManager::CONTENTTYPE_PNG) return "PNG";
    if (contentType == convert::QKConverterManager::CONTENTTYPE_PSD) return "PSD";
    return "KLDX";
}

void QKPublishTargetObject::trackPublish(const std::string& destination, const std::string& format) {
    auto analytics = utils::QKMetrionWrapper::instance();
    analytics->trackAppSpecific("Publish Media: " + destination);
    if (!format.empty()) analytics->trackAppSpecific(destination + ": " + format);
}

// ---- the documents folder ----

QKPublishDocumentsTargetObject::QKPublishDocumentsTargetObject() {
    iContentType = convert::QKConverterManager::CONTENTTYPE_BYTEARRAY;
}

std::string QKPublishDocumentsTargetObject::outputFolder() { return aeris::File::documentsDirectory()->nativePath(); }

void QKPublishDocumentsTargetObject::doPublishing(int index, const aeris::Value& data) {
    auto protector = sharedAs<QKPublishDocumentsTargetObject>();
    auto bytes = data.asObject<aeris::ByteArray>();
    auto temporary = data.asObject<aeris::File>();
    fs::path folder = fs::path(outputFolder());
    if (const std::string relative = relativeFolder(index); !relative.empty()) folder /= relative;
    const fs::path output = folder / (baseName(index) + getExtensionForContentType(iContentType));
    bool written = false;
    std::string cause;
    try {
        // Put in place only when whole: a failed write leaves a file of that name as it was.
        if (bytes) {
            fs::create_directories(output.parent_path());
            aeris::atomicFile::write(
                output, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->length()), 0644);
            written = true;
        } else if (temporary) {
            // The folder is made here too: a large export must not fail where a small one works.
            fs::create_directories(output.parent_path());
            aeris::atomicFile::copyOver(temporary->nativePath(), output, 0644);
            written = true;
        }
    } catch (const aeris::Error& failure) {
        cause = failure.errorID() != 0 ? aeris::fileErrors::textForId(failure.errorID()) : failure.what();
    } catch (const fs::filesystem_error& failure) {
        cause = aeris::fileErrors::textForId(aeris::fileErrors::idForErrno(failure.code().value()));
    }
    if (bytes) bytes->clear();
    if (temporary) {
        std::error_code ignored;
        fs::remove(temporary->nativePath(), ignored);
    }
    trackPublish("Documents", getContentTypeName(iContentType));
    if (written) {
        complete();
    } else {
        error(neb::NEBLocale::getStringForKey(kProblemSending) + (cause.empty() ? "" : " " + cause));
    }
}

}  // namespace media::publish
