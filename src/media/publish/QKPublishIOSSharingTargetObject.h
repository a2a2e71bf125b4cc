#pragma once

#include <memory>
#include <string>

#include "aeris/core/ListenerId.h"

#include "media/publish/QKPublishTargetObject.h"

namespace aeris {
class Event;
}

namespace media::publish {

// Writes the converted project as "<project name><extension>" into a fresh temporary
// folder and offers it to another application through the open-in sheet by its file URL.
// The run is complete once the sheet shows; the folder goes when the sheet closes, or at
// once when nothing could be shown. Without the utilities context the run ends with an
// error.
class QKPublishIOSSharingTargetObject : public QKPublishTargetObject {
public:
    static constexpr const char* NO_APPLICATIONS =
        "$$$/QKPublishIOSSharingTargetObject/No applications found=No applications found";
    static constexpr const char* PROBLEM_SENDING =
        "$$$/QKPublishIOSSharingTargetObject/There was a problem sending the document=There was a problem sending the "
        "document";

    ~QKPublishIOSSharingTargetObject() override;
    void doPublishing(int index, const aeris::Value& data) override;
    void createTempFolder();
    void deleteTmpFolder();
    void handleStatus(const std::shared_ptr<aeris::Event>& event);
    const std::string& tmpFolder() const { return iTmpFolder; }
    std::string className() const override { return "QKPublishIOSSharingTargetObject"; }

    // "file://" and the path, each byte outside the URI's own characters as %XX.
    static std::string fileURL(const std::string& path);

private:
    void stopListening();

    std::string iTmpFolder;
    aeris::ListenerId iListener;
};

}  // namespace media::publish
