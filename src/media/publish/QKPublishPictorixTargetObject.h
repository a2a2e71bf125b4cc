#pragma once

#include "media/publish/QKPublishTargetObject.h"

namespace media::publish {

// Sending a project to the desktop editor on another computer. The page asks for the
// computer's address and a password (a hidden field); no transfer is defined, so a run
// that reaches publishing ends with an error instead of waiting for ever.
class QKPublishPictorixTargetObject : public QKPublishTargetObject {
public:
    static constexpr const char* MODULE_ID = "publishPictorixModule";
    static constexpr const char* NOT_AVAILABLE =
        "$$$/QKPublishPictorixTargetObject/NotAvailable=Sending to another computer is not available yet.";

    QKPublishPictorixTargetObject();
    void doSetupUI() override;
    void validatePublishing();
    void doPublishing(int index, const aeris::Value& data) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKPublishPictorixTargetObject"; }
};

}  // namespace media::publish
