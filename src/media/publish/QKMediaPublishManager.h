#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/application/NEBModule.h"

namespace neb {
class NEBReferenceDispatcher;
class NEBStateMessage;
class NEBView;
}  // namespace neb
namespace ui {
class QKBaseContainerView;
}

namespace media::publish {

class QKPublishTarget;
class QKPublishTargetObject;

// One publish run (module "mediaPublishManager"): the target's object made and given its
// format, the sign-in asked, the object's own page shown when it has one, then the info
// panel over the container (busy, progress, errors, questions) while the projects are
// formatted and published. The requester's message gets exactly one answer:
// PUBLISHING_COMPLETE after "complete", PUBLISHING_CANCELED in every other ending.
class QKMediaPublishManager : public neb::NEBModule {
public:
    static constexpr const char* PUBLISHING_COMPLETE = "QKMediaPublishingManagerPublishingComplete";
    static constexpr const char* PUBLISHING_CANCELED = "QKMediaPublishingManagerPublishingCanceled";
    static constexpr const char* STATE_CONFIRM_YES = "QKMediaPublishingManagerConfirmYes";
    static constexpr const char* STATE_CONFIRM_NO = "QKMediaPublishingManagerConfirmNo";
    // Pages of "uploadStateViewstack".
    static constexpr int PAGE_PROGRESS = 0;
    static constexpr int PAGE_ERROR = 1;
    static constexpr int PAGE_CONFIRM = 2;
    // The info panel's bottom edge above the container's.
    static constexpr double INFO_BOTTOM_MARGIN = 117;

    // `storeRoot`: the store's folder, for targets that mirror its folders.
    void setup(const std::shared_ptr<ui::QKBaseContainerView>& container, const std::shared_ptr<QKPublishTarget>& target,
               std::vector<aeris::Value> files, int formatIndex, const std::shared_ptr<neb::NEBStateMessage>& stateMsg,
               const std::string& storeRoot = "");
    void attachToView(const std::shared_ptr<neb::NEBView>& view);
    void requestAuthentication();
    void startPublishing();
    void endPublishing();
    void cancelPublishing();
    void setupPublishTargetUI();
    void showConfirmation(const aeris::Value& title, const aeris::Value& text);
    void showMessage(const std::string& text, const std::string& title = "");

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    void postCreate() override;
    void moduleDidInit() override;
    void moduleWillTerminate() override;

    std::shared_ptr<neb::NEBView> mainView() const;
    const std::shared_ptr<QKPublishTarget>& currentPublishTarget() const { return iCurrentPublishTarget; }
    const std::shared_ptr<QKPublishTargetObject>& currentPublishTargetObject() const {
        return iCurrentPublishTargetObject;
    }
    bool isPublishing() const { return iIsPublishing; }
    // The page "uploadStateViewstack" shows; -1 without the layout.
    int shownPage() const { return iPage; }
    // The text of a layout text view ("errorMessageText", "stateText", ...).
    std::string layoutText(const std::string& name) const;
    std::shared_ptr<neb::NEBView> layoutView(const std::string& name) const;
    std::string className() const override { return "QKMediaPublishManager"; }

private:
    void answer(const char* state);
    void switchPage(int page);
    // The backdrop and the info panel over the container; false without either.
    bool showInfoPanel();
    void setText(const std::string& name, const std::string& text);
    void busy(bool on);
    void publishingAnswer(const std::shared_ptr<neb::NEBStateMessage>& message);
    void authenticationAnswer(const std::string& state);
    void confirmAnswer(bool yes, bool busyAgain);

    std::shared_ptr<neb::NEBStateMessage> iStateMsg;
    std::shared_ptr<neb::NEBStateMessage> iConfirmStateMsg;
    std::shared_ptr<neb::NEBReferenceDispatcher> iRefDispatcher;
    std::shared_ptr<QKPublishTargetObject> iCurrentPublishTargetObject;
    std::shared_ptr<QKPublishTarget> iCurrentPublishTarget;
    std::vector<aeris::Value> iFilesToPublish;
    std::shared_ptr<ui::QKBaseContainerView> iContainer;
    bool iIsPublishing = false;
    bool iAnswered = false;
    int iPage = -1;
    std::uint64_t iLockToken = 0;
};

}  // namespace media::publish
