#pragma once

#include <memory>
#include <string>

#include "gallery/QKDocumentCommands.h"

namespace media {
class QKServiceClient;
}

namespace gallery {

// Makes sure the user is signed in to the cloud ("skyvault"): ends inside execute when
// signed in already (or without a cloud client), else after the sign-in's one answer,
// closing the screen's panels on success. A cancel closes the sign-in and ends it.
class QKDocumentCloudSigninCommand : public QKDocumentCommand {
public:
    static constexpr const char* SELECTOR_AUTHENTICATION = "authentication";
    static constexpr const char* PANEL_NAME = "mediaLoginPanelModule";

    void execute() override;
    void cancel() override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKDocumentCloudSigninCommand"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    std::shared_ptr<media::QKServiceClient> iClient;
    bool iWaiting = false;
};

// Holds a picture that was to become a document while the GPU context is lost (values
// "bitmapData" and "isBlankDocument" of its message) and opens it, once, when the
// application reports the context rebuilt. A cancel drops it unopened.
class QKBitmapDataRecoveringCommand : public QKCommand {
public:
    static constexpr const char* SELECTOR_CONTEXT_LOST_HANDLED = "NEBContext3DContextLostHandled";

    void execute() override;
    void finished() override;
    void dispose() override;
    bool onContextLostHandled(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string className() const override { return "QKBitmapDataRecoveringCommand"; }

private:
    bool iRegistered = false;
};

}  // namespace gallery
