#pragma once

#include <memory>
#include <string>

#include "ui/QKBasePanelButton.h"

namespace aeris {
class DisplayObject;
}

namespace editor::text {

// The field-like button of the text tools that shows the current font's preview and
// opens the font list panel beside it (a second tap closes it). Artwork "numberField":
// state faces hilite (normal), disabled and focus (panel open), each with a back and a
// text field that stays hidden; the picture sits in a layer on top.
class QKFontPopup : public ::ui::QKBasePanelButton {
public:
    static constexpr const char* ARTWORK_ID = "numberField";

    QKFontPopup();

    // The picture of an image resource (none for an empty id).
    void setIcon(const std::string& iconID, const std::string& scaleMode = "", bool clickInvert = true,
                 double scale = 1.0) override;
    // The picture given (a font preview). scaleMode "downscale" fits it into 90 % of the
    // popup, "scale" applies `scale`, anything else shows it unscaled; it is centred.
    void setIconDisplayObject(const std::shared_ptr<aeris::DisplayObject>& icon, const std::string& scaleMode = "",
                              bool clickInvert = true, double scale = 1.0);
    const std::shared_ptr<aeris::DisplayObject>& picture() const { return iPicture; }

    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void deleteView() override;
    std::string className() const override { return "QKFontPopup"; }

private:
    void place(const std::string& scaleMode, double scale);
    std::shared_ptr<aeris::Sprite> pictureLayer() const;

    std::shared_ptr<aeris::DisplayObject> iPicture;
};

}  // namespace editor::text
