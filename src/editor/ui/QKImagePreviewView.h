#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"
#include "ui/QKImagePreviewInterface.h"

namespace aeris {
class Bitmap;
class BitmapData;
class TextField;
}  // namespace aeris

namespace neb {
class NEBImage;
}

namespace editor::ui {

// The example picture of an effect panel ("qkimagepreviewview"): the image scaled to the
// view's width (designed 150 wide), the effect's title across its lower part and the red
// channel of "previewMask" as its alpha, composed into one offscreen bitmap. The preview
// shows (0.85 opaque from loadImage, 0.75 from setImage); a new loadImage replaces the
// bitmap of the last one.
class QKImagePreviewView : public neb::NEBView, public ::ui::QKImagePreviewInterface {
public:
    static constexpr double DESIGN_WIDTH = 150;
    static constexpr const char* MASK_ID = "previewMask";

    const std::string& get_previewImage() const { return iPreviewImage; }
    void set_previewImage(const std::string& id) { iPreviewImage = id; }
    const std::string& get_title() const { return iTitle; }
    void set_title(const std::string& title) override { iTitle = title; }
    bool get_flipped() const { return iFlipped; }
    const std::shared_ptr<aeris::BitmapData>& offscreen() const { return iOffscreen; }
    const std::shared_ptr<aeris::Bitmap>& offscreenBitmap() const { return iOffscreenBitmap; }

    // The title as it is composed into the preview: at (20, height - 30), width - 20 wide,
    // its text at the largest size up to 38 that keeps it whole in that box (the band
    // below it is 30 high).
    std::shared_ptr<aeris::TextField> titleField() const;

    void loadImage(const std::string& resID) override;
    void setImage(const std::shared_ptr<neb::NEBImage>& image) override;

    void readXML() override;
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& = REFRESH_ALL) override {}

    std::string className() const override { return "QKImagePreviewView"; }

private:
    void newOffscreen(std::uint32_t fill, double alpha);
    void compose(bool flipped);

    std::string iPreviewImage;
    std::shared_ptr<neb::NEBImage> iImage;
    std::string iTitle;
    std::shared_ptr<aeris::BitmapData> iOffscreen;
    std::shared_ptr<aeris::Bitmap> iOffscreenBitmap;
    bool iFlipped = false;
};

}  // namespace editor::ui
