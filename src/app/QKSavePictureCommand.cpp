/*
 * Saves the document as a picture in steps that each wait for a reply: execute opens the dialog,
 * chosen settles the target file and starts the encoder, encoded passes the bytes to the file, and
 * written concludes the save. Replies arrive at stateMessage, which tells them apart by selector.
 * iConverting and iProgress record what the command still holds, the converter and the progress
 * display, and end gives back whatever they mark.
 */
#include "app/QKSavePictureCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <optional>

#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "app/QKApplication.h"
#include "convert/QKConverterManager.h"
#include "editor/app/QKModel.h"
#include "gallery/QKDocumentCommands.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"

namespace app {

namespace {

using CM = convert::QKConverterManager;

constexpr const char* kDialog = "savePictureDialog";
constexpr const char* kEncode = "savePictureEncode";
constexpr const char* kWrite = "savePictureWrite";

// One slot for the whole application: remembering a file for another document replaces the earlier
// pair. The weak model lets the document close.
struct Source {
    std::weak_ptr<editor::app::QKModel> model;
    std::shared_ptr<neb::NEBFile> file;
};
Source& source() {
    static Source remembered;
    return remembered;
}

std::string text(const char* key) { return neb::NEBLocale::getStringForKey(key); }

// The extension keeps its dot: "Trip.JPG" gives ".jpg" and "notes" gives an empty string.
std::string lowerExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

}  // namespace

void QKSavePictureCommand::rememberSource(const std::shared_ptr<editor::app::QKModel>& model,
                                          const std::shared_ptr<neb::NEBFile>& file) {
    source() = Source{model, model ? file : nullptr};
}

std::shared_ptr<neb::NEBFile> QKSavePictureCommand::sourceOf(const std::shared_ptr<editor::app::QKModel>& model) {
    const auto& remembered = source();
    // The null test has to come first: once the remembered document is gone, lock() gives null,
    // which would equal a null model and hand out its file.
    if (!model || remembered.model.lock() != model) return nullptr;
    return remembered.file;
}

// Adds to the name instead of replacing its extension: "sketch.gif" becomes "sketch.gif.png",
// while "Photo.JPEG" stays as typed.
std::string QKSavePictureCommand::pictureName(const std::string& chosen) {
    const std::string extension = lowerExtension(chosen);
    if (extension == ".png" || extension == ".jpg" || extension == ".jpeg") return chosen;
    return chosen + ".png";
}

std::string QKSavePictureCommand::contentTypeOf(const std::string& name) {
    const std::string extension = lowerExtension(name);
    return extension == ".jpg" || extension == ".jpeg" ? CM::CONTENTTYPE_JPEG : CM::CONTENTTYPE_PNG;
}

void QKSavePictureCommand::execute() {
    auto& host = gallery::QKDocumentCommandHost::hooks();
    auto model = host.currentModel ? host.currentModel() : nullptr;
    if (!model) {
        finished();
        return;
    }
    // Held weakly, so the document may close while the dialog is open; chosen then finishes
    // without writing.
    iDocument = model;
    neb::NEBFile::BrowseOptions options;
    options.localOnly = false;
    options.filters.emplace_back(text("$$$/QKSavePicture/Pictures=Pictures"), "*.png;*.jpg;*.jpeg");
    auto request = neb::NEBFileRequest::to(sharedAs<neb::NEBObject>(), kDialog);
    // The picture the document came from is offered back where it lives.
    if (auto file = sourceOf(model); file && file->get_fileSystem()) {
        file->filebrowseForSave(request, options);
    } else {
        neb::NEBFile::browseForSave(text("$$$/QKSavePicture/Untitled=Untitled") + ".png", request, options);
    }
}

bool QKSavePictureCommand::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    // A reply that comes after the command has ended is swallowed, so it cannot restart a step.
    if (hasFinished()) return true;
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    if (selector == kDialog) {
        if (state == neb::NEBFile::STATE_COMPLETE) {
            chosen(message->get_data().get("file").asObject<neb::NEBFile>());
        } else if (state == neb::NEBFile::STATE_ERROR) {
            const aeris::Value why = message->get_data().get("errorDescription");
            fail(why.stringOr());
        } else if (state != neb::NEBFile::STATE_PROGRESS) {
            finished();  // cancelled: nothing is written
        }
        return true;
    }
    if (selector == kEncode) {
        encoded(message);
        return true;
    }
    if (selector == kWrite) {
        written(message);
        return true;
    }
    return gallery::QKCommand::stateMessage(message);
}

void QKSavePictureCommand::chosen(const std::shared_ptr<neb::NEBFile>& file) {
    auto model = iDocument.lock();
    if (!file || !model) {
        finished();
        return;
    }
    iTarget = file;
    // The format follows the name, so a changed name needs a new file in the same folder: choosing
    // "sketch" writes "sketch.png" beside it.
    const std::string name = pictureName(file->get_name());
    if (name != file->get_name()) {
        auto volume = file->get_fileSystem();
        auto folder = volume ? volume->getParent(*file) : nullptr;
        iTarget = folder ? folder->appendFile(name) : nullptr;
        if (!iTarget) {
            fail(text("$$$/QKSavePicture/NoFolder=The folder cannot be written to."));
            return;
        }
    }
    auto manager = CM::acquire();
    if (!manager) {
        fail(text("$$$/QKSavePicture/NoEncoder=The picture cannot be encoded."));
        return;
    }
    // Marks the acquire above as still to be released. It is set before the encoder starts,
    // because a refusal can arrive during the call and must find it.
    iConverting = true;
    if (auto application = QKApplication::get_instance()) {
        iProgress = true;
        application->progressStart();
        application->progressState(text("$$$/QKSavePicture/Saving=Saving…"));
    }
    const std::string type = contentTypeOf(name);
    // Captures locals by reference, so it must not be called after this method returns.
    const auto encode = [&](const std::shared_ptr<aeris::BitmapData>& picture) {
        manager->convertTo(aeris::Value(picture), type,
                           std::make_shared<neb::NEBStateMessage>(kEncode, sharedAs<neb::NEBObject>(), "None"),
                           type == CM::CONTENTTYPE_JPEG ? CM::PATH_OPEN_DEFAULT_JPEG : CM::PATH_OPEN_DEFAULT_PNG);
    };
    // JPEG has no alpha: transparent areas go out white; its encoder starts on the picture
    // while it is made.
    const bool jpeg = type == CM::CONTENTTYPE_JPEG;
    std::shared_ptr<aeris::BitmapData> picture;
    try {
        picture = jpeg ? model->createMergedBitmapData(0xFFFFFF, encode) : model->createMergedBitmapData();
    } catch (const std::exception&) {
        // An encode already started on the unfinished picture is cancelled with the command.
        if (!hasFinished()) fail(text("$$$/QKSavePicture/NotMade=The picture could not be made."));
        return;
    }
    // An encoder that refused at once has ended the command already.
    if (hasFinished()) return;
    // For a JPEG the encoder may already be running here; fail cancels it through end.
    if (!picture) {
        fail(text("$$$/QKSavePicture/Unreadable=A layer's pixels could not be read."));
        return;
    }
    // A JPEG went to the encoder through the callback above; calling encode again would convert it
    // twice.
    if (!jpeg) encode(picture);
}

void QKSavePictureCommand::encoded(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const aeris::Value data = message->get_data();
    if (message->get_state() == CM::CONVERSION_ERROR) {
        // Cleared along with the release, so the end() inside fail does not cancel and release a
        // second time.
        iConverting = false;
        CM::release();
        fail(data.get("error").stringOr());
        return;
    }
    // Other states, such as progress, leave the converter held and the command waiting.
    if (message->get_state() != CM::CONVERSION_COMPLETE) return;
    iConverting = false;
    CM::release();
    auto bytes = data.get("result").asObject<aeris::ByteArray>();
    if (!bytes || !iTarget) {
        fail(text("$$$/QKSavePicture/NoEncoder=The picture cannot be encoded."));
        return;
    }
    // Encoding counts as the first half of the bar; written fills the second half.
    if (auto application = QKApplication::get_instance()) application->progressBusy(50, 100);
    iTarget->set_filedata(bytes);
    iTarget->saveFile(neb::NEBFileRequest::to(sharedAs<neb::NEBObject>(), kWrite));
}

void QKSavePictureCommand::written(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    const aeris::Value data = message->get_data();
    if (state == neb::NEBFile::STATE_PROGRESS) {
        const double loaded = data.get("bytesLoaded").isNumber() ? data.get("bytesLoaded").asNumber() : 0;
        const double total = data.get("bytesTotal").isNumber() ? data.get("bytesTotal").asNumber() : 0;
        // With 300 of 1200 bytes written the bar stands at 50 + 50 * 300 / 1200 = 62.5. The cap
        // keeps it within 100, and a total of 0 is skipped to avoid dividing by it.
        if (auto application = QKApplication::get_instance(); application && total > 0)
            application->progressBusy(50 + 50 * std::min(loaded, total) / total, 100);
        return;
    }
    // Any state but progress ends the write, so the file lets go of the encoded bytes before it
    // may be remembered as the document's source.
    if (iTarget) iTarget->set_filedata(nullptr);
    if (state == neb::NEBFile::STATE_COMPLETE) {
        // The next save offers the file just written.
        rememberSource(iDocument.lock(), iTarget);
        end();
        finished();
        return;
    }
    const aeris::Value why = data.get("errorDescription");
    fail(why.stringOr());
}

void QKSavePictureCommand::fail(const std::string& why) {
    // Closes the progress display before the alert shows. If the document or its container view is
    // gone, the command finishes without an alert.
    end();
    auto model = iDocument.lock();
    auto container = model ? std::dynamic_pointer_cast<ui::QKBaseContainerView>(model->containerView()) : nullptr;
    if (container) {
        ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), container, nullptr,
                                          text("$$$/QKSavePicture/CannotSave=Cannot Save Picture"), why);
    }
    finished();
}

// Can be called repeatedly: each flag is cleared before its resource is given back, so a second
// call does nothing.
void QKSavePictureCommand::end() {
    if (iConverting) {
        iConverting = false;
        // This acquire only fetches the manager for cancel and has its own release; the release
        // after the block pairs with the acquire in chosen.
        if (auto manager = CM::acquire()) {
            manager->cancel();
            CM::release();
        }
        CM::release();
    }
    if (iProgress) {
        iProgress = false;
        if (auto application = QKApplication::get_instance()) application->progressEnd();
    }
}

void QKSavePictureCommand::cancel() {
    // Runs before the base class, so a running conversion is stopped and the progress display
    // closed first.
    end();
    gallery::QKCommand::cancel();
}

void QKSavePictureCommand::dispose() {
    // Covers a command disposed in the middle of a save; after a normal finish there is nothing
    // left to give back.
    end();
    iTarget = nullptr;
    gallery::QKCommand::dispose();
}

}  // namespace app
