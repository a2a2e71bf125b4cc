#pragma once

#include <memory>
#include <string>

#include "gallery/QKCommand.h"

namespace editor::app {
class QKModel;
}

namespace neb {
class NEBFile;
}

namespace app {

// Saves the open document as one picture through the framework's save dialog (every
// volume it offers: the local disk, Dropbox once set up): the format from the chosen
// name's extension (".png", ".jpg", ".jpeg"; any other name gets ".png" added), the
// flattened layers encoded by the conversion pipeline, then written by the file's own
// volume with the application's progress showing. A picture the document was opened
// from (or last saved as) is offered back under its own name and folder. Cancel writes nothing; a refused
// write or encoding ends in an alert. Main thread only.
class QKSavePictureCommand : public gallery::QKCommand {
public:
    static constexpr const char* KEY = "QKDocumentSavePicture";

    // The file `model` was opened from (null: none); kept only while that document lives.
    static void rememberSource(const std::shared_ptr<editor::app::QKModel>& model,
                               const std::shared_ptr<neb::NEBFile>& file);
    static std::shared_ptr<neb::NEBFile> sourceOf(const std::shared_ptr<editor::app::QKModel>& model);

    // The name as it is written: a known picture extension kept, else ".png" added.
    static std::string pictureName(const std::string& chosen);
    // "jpeg" or "png" (the pipeline's content types) for a name pictureName gave.
    static std::string contentTypeOf(const std::string& name);

    void execute() override;
    void cancel() override;
    void dispose() override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKSavePictureCommand"; }

private:
    void chosen(const std::shared_ptr<neb::NEBFile>& file);
    void encoded(const std::shared_ptr<neb::NEBStateMessage>& message);
    void written(const std::shared_ptr<neb::NEBStateMessage>& message);
    void fail(const std::string& why);
    void end();

    std::weak_ptr<editor::app::QKModel> iDocument;
    std::shared_ptr<neb::NEBFile> iTarget;
    bool iConverting = false;
    bool iProgress = false;
};

}  // namespace app
