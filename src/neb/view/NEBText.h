#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBDecorTheme.h"
#include "neb/view/NEBView.h"

namespace neb {

// A static text of UI XML ("text"): localised text, small or large style, an optional
// font size and an alignment. It draws and measures through the decor theme's instance;
// without one it shows nothing and measures -1. A leaf: it takes no child views.
//
// The setters only store; the change shows at the next refreshGraphics.
class NEBText : public NEBView, public NEBDecorTextInterface {
public:
    static constexpr const char* TEXT_ALIGN_DEFAULT = "default";
    static constexpr const char* TEXT_ALIGN_LEFT = "left";
    static constexpr const char* TEXT_ALIGN_CENTER = "center";
    static constexpr const char* TEXT_ALIGN_RIGHT = "right";
    static constexpr double TEXT_SIZE_DEFAULT = -1;

    virtual const std::string& get_text() const { return iText; }
    virtual void set_text(const std::string& text) { iText = text; }
    virtual bool get_small() const { return iIsSmall; }
    virtual void set_small(bool small) { iIsSmall = small; }
    virtual double get_textSize() const { return iTextSize; }
    virtual void set_textSize(double size) { iTextSize = size; }
    virtual const std::string& get_align() const { return iTextAlign; }
    virtual void set_align(const std::string& align) { iTextAlign = align; }
    // The laid-out text's height as the decor theme measures it.
    virtual double getTextHeight();

    bool get_isContainer() const override { return false; }
    // "text" (localised), "small" (true only for "true"), "textSize", "align".
    void readXML() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    // The default minimum width, however long the text.
    double calcMinWidth() override { return iDefMinWidth; }

    std::string decorText() const override { return iText; }
    bool decorSmall() const override { return iIsSmall; }
    double decorTextSize() const override { return iTextSize; }
    std::string decorAlign() const override { return iTextAlign; }

    std::string className() const override { return "NEBText"; }

protected:
    std::string iText;
    bool iIsSmall = false;
    double iTextSize = TEXT_SIZE_DEFAULT;
    std::string iTextAlign = TEXT_ALIGN_DEFAULT;
};

class NEBImage;

// A view of one image ("imageView"): at its own size, or scaled to the view with or
// without keeping its proportions ("fit", "constrain"). Masked to its bounds unless
// mask="false". A leaf. The image is placed at each refreshGraphics.
class NEBImageView : public NEBView {
public:
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    // Swaps the display object in the draw container; places nothing.
    virtual void set_image(const std::shared_ptr<NEBImage>& image);
    virtual bool get_scaleToFit() const { return iFit; }
    virtual void set_scaleToFit(bool fit) { iFit = fit; }
    virtual bool get_constrainProportions() const { return iConstrain; }
    virtual void set_constrainProportions(bool constrain) { iConstrain = constrain; }

    bool get_isContainer() const override { return false; }
    // "image" (resource id), "fit", "constrain", "mask".
    void readXML() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "NEBImageView"; }

protected:
    // Loads the image of "image" after the element is read; an unknown id gives none.
    void construct(const aeris::XML& xml) override;

    std::shared_ptr<NEBImage> iImage;
    std::string iImageID;
    bool iFit = false;
    bool iConstrain = false;
};

// A passive view of a title with an optional image ("label"), enabled or disabled. The
// decor theme's instance draws and measures it; its minimum width is the larger of the
// theme's text width and defMinWidth. The setters only store (title and image mark the
// minimum size dirty); the change shows at the next refreshGraphics.
class NEBLabel : public NEBView, public NEBDecorLabelInterface {
public:
    virtual const std::string& get_title() const { return iTitle; }
    virtual void set_title(const std::string& title);
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    virtual void set_image(const std::shared_ptr<NEBImage>& image);
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }

    bool get_isContainer() const override { return false; }
    // "title" (localised), "image" (resource id), "enabled" (true only for "true").
    void readXML() override;
    double calcMinWidth() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string decorTitle() const override { return iTitle; }
    bool decorEnabled() const override { return iEnabled; }
    std::shared_ptr<aeris::DisplayObject> decorImage() const override;

    std::string className() const override { return "NEBLabel"; }

protected:
    void construct(const aeris::XML& xml) override;

    std::string iTitle;
    std::shared_ptr<NEBImage> iImage;
    std::string iImageID;
    bool iEnabled = true;
};

}  // namespace neb
