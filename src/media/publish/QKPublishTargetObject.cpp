#include "media/publish/QKPublishTargetObject.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "aeris/core/ByteArray.h"
#include "aeris/io/File.h"
#include "convert/QKConverterManager.h"
#include "convert/QKStoreFile.h"
#include "media/publish/QKPublishTarget.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"

namespace media::publish {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProblemSending =
    "$$$/QKPublishDocumentsTarget/ProblemSending=There was a problem sending the document.";

// The bytes into `target` through a sibling that replaces it only when complete.
void writeReplacing(const fs::path& target, const std::function<void(const fs::path&)>& write) {
    // Built in steps: g++ 12 misreads "." + string&& as an oversized copy.
    std::string hidden(".");
    hidden += target.filename().string();
    hidden += ".part";
    const fs::path part = target.parent_path() / hidden;
    try {
        write(part);
        fs::rename(part, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(part, ignored);
        throw;
    }
}

}  // namespace

QKPublishTargetObject::QKPublishTargetObject() = default;

QKPublishTargetObject::~QKPublishTargetObject() { releaseManager(); }

void QKPublishTargetObject::setupConverter(int index) {
    iContentType.clear();
    if (iPublishTarget && index >= 0 && index < int(iPublishTarget->contentTypes().size()))
        iContentType = iPublishTarget->contentTypes()[std::size_t(index)].contentType;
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
    if (message->get_state() == convert::QKConverterManager::CONVERSION_COMPLETE) {
        doPublishing(data.get("conversionIndex").asInt(), data.get("result"));
    } else if (message->get_state() == convert::QKConverterManager::CONVERSION_ERROR) {
        error(data.get("error").isString() ? data.get("error").asString() : std::string());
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

// ---- the documents folder ----

QKPublishDocumentsTargetObject::QKPublishDocumentsTargetObject() {
    iContentType = convert::QKConverterManager::CONTENTTYPE_BYTEARRAY;
}

std::string QKPublishDocumentsTargetObject::outputFolder() { return aeris::File::documentsDirectory()->nativePath(); }

void QKPublishDocumentsTargetObject::doPublishing(int index, const aeris::Value& data) {
    auto protector = sharedAs<QKPublishDocumentsTargetObject>();
    auto project = index >= 0 && index < int(iFilesToPublish.size())
                       ? iFilesToPublish[std::size_t(index)].asObject<convert::QKStoreFile>()
                       : nullptr;
    auto bytes = data.asObject<aeris::ByteArray>();
    auto temporary = data.asObject<aeris::File>();
    const std::string base = project ? fs::path(project->path()).stem().string() : std::string("Untitled");
    const fs::path output = fs::path(outputFolder()) / (base + getExtensionForContentType(iContentType));
    bool written = false;
    try {
        if (bytes) {
            fs::create_directories(output.parent_path());
            writeReplacing(output, [&bytes](const fs::path& part) {
                std::ofstream out(part, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->length()));
                out.close();
                if (!out) throw std::runtime_error("cannot write " + part.string());
            });
            written = true;
        } else if (temporary) {
            // The folder is made here too: a large export must not fail where a small one works.
            fs::create_directories(output.parent_path());
            writeReplacing(output, [&temporary](const fs::path& part) {
                fs::copy_file(temporary->nativePath(), part, fs::copy_options::overwrite_existing);
            });
            written = true;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "lumora: %s cannot be saved: %s\n", output.string().c_str(), failure.what());
    }
    if (bytes) bytes->clear();
    if (temporary) {
        std::error_code ignored;
        fs::remove(temporary->nativePath(), ignored);
    }
    if (written) {
        complete();
    } else {
        error(neb::NEBLocale::getStringForKey(kProblemSending));
    }
}

}  // namespace media::publish
