#pragma once

#include <memory>
#include <string>

#include "ui/QKBasePanelModule.h"

namespace aeris {
class BitmapData;
class MovieClip;
}  // namespace aeris

namespace neb {
class NEBStateMessage;
class NEBView;
}  // namespace neb

namespace ui {
class QKImage;
class QKTextField;
}  // namespace ui

namespace gallery {

// The panel in which a name is typed (module "galleryEditTextPanelModule"): a title, the
// text field, the project's picture in a gallery frame, Cancel and Done. Done cleans the
// name and asks the target ("textVerification"); the target hears "textEditingDone" (the
// name under "text") or "textEditingCanceled", or an alert shows and the panel stays. The
// panel renames nothing itself. While the keyboard is up the picture sits below the field;
// Return puts it back at the bottom 100 ms later unless the field lost the focus meanwhile.
class QKGalleryEditTextPanelModule : public ui::QKBasePanelModule {
public:
    static constexpr const char* MODULE_ID = "galleryEditTextPanelModule";
    static constexpr const char* EDITING_CANCELED = "textEditingCanceled";
    static constexpr const char* EDITING_DONE = "textEditingDone";
    static constexpr const char* TEXT_VERIFICATION = "textVerification";
    static constexpr const char* ALERT_VERIFICATION = "alertVerification";
    static constexpr double PREVIEW_SIDE = 138;
    static constexpr double MOVE_DELAY_MS = 100;

    QKGalleryEditTextPanelModule();
    static void defineClass();

    const std::string& get_title() const { return iTitle; }
    void set_title(const std::string& title) { iTitle = title; }
    bool get_folderMode() const { return iFolderMode; }
    void set_folderMode(bool folderMode) { iFolderMode = folderMode; }
    // The picture's copy; null without a preview.
    const std::shared_ptr<aeris::BitmapData>& previewBitmapData() const { return iPreviewBitmapData; }
    std::shared_ptr<neb::NEBView> bottomImageView() const { return iBottomImageView; }

    virtual void setupTextEditing(const std::string& text, const std::string& ignored = "", bool verifyTextChange = true);
    virtual void setupPreviewImage(const std::shared_ptr<ui::QKImage>& image);

    // Cleans the field's text and decides: EDITING_DONE (the target took the name),
    // EDITING_CANCELED (unchanged but for case) or ALERT_VERIFICATION (an alert shows,
    // answering the handler). The outcome's message carries the cleaned name under "text".
    static std::shared_ptr<neb::NEBControlMessage> verifyProjectName(
        const std::shared_ptr<ui::QKBasePanelModule>& panel, const std::shared_ptr<ui::QKTextField>& field,
        const std::string& origText, const neb::NEBObjectPtr& target, const neb::NEBObjectPtr& handler,
        bool verifyTextChange = true, bool folderMode = false);

    void setup() override;
    void didSetup() override;
    void close() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKGalleryEditTextPanelModule"; }

protected:
    virtual void updateControlBar();
    template <class T>
    std::shared_ptr<T> part(const std::string& name) const;
    void setButtonsEnabled(bool enabled);

    std::string iOrigText;
    std::shared_ptr<aeris::BitmapData> iPreviewBitmapData;
    std::shared_ptr<aeris::MovieClip> iPreviewClip;
    bool iVerifyTextChange = true;
    std::shared_ptr<ui::QKTextField> iTextField;
    std::shared_ptr<neb::NEBView> iBottomImageView;
    std::string iBottomImageViewBehaveY = "top";
    std::shared_ptr<neb::NEBStateMessage> iMoveStateMsg;
    std::string iTitle;
    bool iFolderMode = false;
};

}  // namespace gallery
