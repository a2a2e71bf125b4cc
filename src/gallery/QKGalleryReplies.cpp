// The gallery's answers to the replies of what it started: a project file read, a picture
// file read, the panels closed.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <span>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/ImageDecoder.h"
#include "aeris/io/FileErrors.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryFileSteps.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKUtils.h"

namespace gallery {

namespace {

// Missing bytes give no format, and an empty optional equals none of the names the callers compare
// with. A caller that has matched a format may therefore use the bytes without a null check of its
// own.
std::optional<std::string> formatOf(const std::shared_ptr<aeris::ByteArray>& bytes) {
    if (!bytes) return std::nullopt;
    return utils::QKUtils::sniffKnownFormats(*bytes);
}

}  // namespace

// True means the selector was one of the three answered here, whether or not the work succeeded;
// false leaves the message to the caller. An "openFile" reply in another state than complete is
// taken and does nothing.
bool QKGallery::replyMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "openFile") {
        if (message->get_state() == neb::NEBFile::STATE_COMPLETE) {
            auto file = std::dynamic_pointer_cast<neb::NEBFile>(message->get_sender());
            // A sender that is not a file becomes an empty path and null bytes, which
            // openFileBytes answers with its general alert.
            openFileBytes(file ? file->getNativePath() : std::string(), file ? file->get_filedata() : nullptr);
        }
        return true;
    }
    if (selector == "loadFile") {
        auto file = std::dynamic_pointer_cast<neb::NEBFile>(message->get_sender());
        auto bytes = file ? file->get_filedata() : nullptr;
        const auto format = formatOf(bytes);
        std::shared_ptr<aeris::BitmapData> bitmap;
        if (format == "jpg" || format == "png" || format == "gif") {
            try {
                const std::span<const std::uint8_t> data(bytes->data(), bytes->length());
                // The orientation is read from the same encoded bytes, since it belongs to the
                // file and not to the decoded pixels. The span only borrows them; `bytes` keeps
                // them alive meanwhile.
                bitmap = orientBitmap(aeris::ImageDecoder::decode(data), exifOrientationOf(data));
            } catch (const aeris::Error&) {
                bitmap = nullptr;
            }
        }
        // The bitmap is null for missing bytes, for another format and for a failed decode, so all
        // three end in the same alert.
        if (!bitmap) {
            if (auto view = get_containerView()) view->forceCloseChildren(nullptr);
            alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/cantLoadFile=Can't Load File"),
                  neb::NEBLocale::getStringForKey(
                      "$$$/QKGallery/Make sure it is a valid PNG, GIF or JPEG File.=Make sure it is a valid PNG, GIF or JPEG File."));
            return true;
        }
        // From here `file` cannot be null: a bitmap needs bytes, and those came from it.
        iCurrentPath.clear();
        iCurrentTitle = file->get_name();
        // Only the last extension goes: "photo.final.png" has its last dot at 11 and becomes
        // "photo.final". A name such as ".png", with its dot at 0, stays whole rather than
        // becoming empty.
        if (const auto dot = iCurrentTitle.rfind('.'); dot != std::string::npos && dot > 0) iCurrentTitle.resize(dot);
        answer(STATE_IMAGE_SELECTED, aeris::Value::map({{"bitmapData", aeris::Value(bitmap)}, {"isBlankDocument", false}}));
        return true;
    }
    if (selector == "closePanelChildren") {
        if (auto view = get_containerView()) view->forceCloseChildren(nullptr);
        return true;
    }
    return false;
}

bool QKGallery::openFileBytes(const std::string& path, const std::shared_ptr<aeris::ByteArray>& bytes) {
    if (formatOf(bytes) != "prvl") {
        std::string text = neb::NEBLocale::getStringForKey(
            "$$$/QKGallery/Make sure this is a valid file.=Make sure this is a valid file.");
        if (!path.empty()) {
            // The file named, and why it could not be read where the system says so.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            // errno is saved at once, before a later call can overwrite it. The open is just a
            // probe for the reason: if it succeeds, cause is 0 and the general text follows the
            // file's name.
            const int cause = fd < 0 ? errno : 0;
            if (fd >= 0) ::close(fd);
            const std::string name = "\"" + std::filesystem::path(path).filename().string() + "\"";
            text = cause != 0 ? name + ": " + aeris::fileErrors::textForId(aeris::fileErrors::idForErrno(cause))
                              : name + ": " + text;
        }
        alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/cantOpenDocument=Can't Open Document"), text);
        return false;
    }
    // Rewound so that reading starts at the first byte, wherever the position stood.
    bytes->setPosition(0);
    openProjectBytes(path, bytes);
    return true;
}

void QKGallery::runFileOperation(const std::string& selector, QKGalleryItemList files,
                                 QKGalleryFileSteps::Operation operation) {
    if (!iFileSteps) iFileSteps = neb::NEBObject::create<QKGalleryFileSteps>();
    std::weak_ptr<QKGallery> self = sharedAs<QKGallery>();
    // Taken out before the member is replaced below, so that the wrapper can still call the
    // caller's own callback. That one runs first, even if the gallery is gone by then; the refresh
    // and the alert need the gallery.
    auto finished = std::move(operation.finished);
    operation.finished = [self, selector, finished](const std::shared_ptr<QKGalleryItem>& failed,
                                                    const std::string& error) {
        if (finished) finished(failed, error);
        auto gallery = self.lock();
        if (!gallery) return;
        // The level shows what the store holds now, the files not done included.
        gallery->refresh();
        if (failed)
            gallery->alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/Projects=Projects"),
                           QKGalleryFileSteps::failureText(selector, *failed, error));
    };
    iFileSteps->start(selector, std::move(files), std::move(operation));
}

}  // namespace gallery
