#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/QKBasePanelModule.h"

namespace aeris {
class BitmapData;
}

namespace neb {
class NEBButton;
class NEBStateMessage;
class NEBText;
class NEBView;
}  // namespace neb

namespace ui {
class QKImage;
class QKTextField;
}  // namespace ui

namespace media {

class QKCommentFacebookTable;

// The panel in which a comment is typed (module "commentEditTextPanelModule"), opened by
// the comments panel over its strip: the text field with a grey hint, Share (enabled
// once typed, while there is text), Cancel, the photo's preview under the field and the
// comments panel's detail list, borrowed until Share or Cancel. It reports
// "textEditingDone" or "textEditingCanceled" to its target after giving the list back;
// the target reads `text` and posts. Nothing is sent to the network from here.
// Leaving the field moves the preview to the bottom 100 ms later unless the field is
// touched again first. Main thread only.
class QKCommentTextEditPanelModule : public ui::QKBasePanelModule {
public:
    static constexpr const char* EDITING_CANCELED = "textEditingCanceled";
    static constexpr const char* EDITING_DONE = "textEditingDone";
    static constexpr double MOVE_DELAY_MS = 100;
    static constexpr std::uint32_t HINT_COLOR = 0x666666;

    QKCommentTextEditPanelModule();
    static void defineClass();

    void setup() override {}
    void close() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    std::string className() const override { return "QKCommentTextEditPanelModule"; }

    // The field's text; empty without a field.
    std::string text() const;
    virtual void setupTextEditing(const std::shared_ptr<QKCommentFacebookTable>& detailTable, const std::string& text,
                                  const std::string& restrictedChars = "");
    virtual void setupPreviewImage(const std::shared_ptr<ui::QKImage>& image);
    // Puts the preview 2 px under the field, but never above half the view less its height.
    virtual void updateControlBar();

    std::shared_ptr<QKCommentFacebookTable> detailTable() const { return iDetailTable; }
    const std::shared_ptr<aeris::BitmapData>& previewBitmapData() const { return iPreviewBitmapData; }
    std::shared_ptr<ui::QKTextField> textField() const { return iTextField; }
    std::shared_ptr<neb::NEBText> hintText() const { return iHintText; }
    std::shared_ptr<neb::NEBButton> shareButton() const { return iShareButton; }
    std::shared_ptr<neb::NEBView> bottomImageView() const { return iBottomImageView; }

private:
    template <class T>
    std::shared_ptr<T> part(const std::string& name) const;
    void giveDetailTableBack();
    void textChanged();

    std::shared_ptr<ui::QKTextField> iTextField;
    std::shared_ptr<neb::NEBText> iHintText;
    std::shared_ptr<neb::NEBButton> iShareButton;
    std::shared_ptr<neb::NEBView> iBottomImageView;
    std::string iBottomImageViewBehaveY = "top";
    std::shared_ptr<QKCommentFacebookTable> iDetailTable;
    std::shared_ptr<aeris::BitmapData> iPreviewBitmapData;
    std::shared_ptr<neb::NEBStateMessage> iMoveStateMsg;
};

}  // namespace media
