#pragma once

#include "media/publish/QKPublishTargetObject.h"

namespace media::publish {

// Adds each converted project to the album: the encoded JPEG or PNG through the
// "cameraroll" context (titled with the project's name), else a bitmap blended over white
// through the runtime's camera roll. A write the album refuses ends the run with an error.
class QKPublishCameraRollTargetObject : public QKPublishTargetObject {
public:
    static constexpr const char* PROBLEM_SAVING =
        "$$$/QKPublishCameraRollTargetObject/ProblemSaving=The picture could not be saved to the album.";

    void setupConverter(int index) override;
    void doPublishing(int index, const aeris::Value& data) override;
    std::string className() const override { return "QKPublishCameraRollTargetObject"; }

    // Numbers the pictures handed to the context over the whole application run.
    static int cIdCounter;
};

}  // namespace media::publish
