#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/QKAView.h"

namespace ui {

class QKAImage;
class QKImage;
class QKText;
class QKViewController;

// Multi-line text: an inner label (the element read as "qktext": text, small, textSize,
// align, truncate) laid out by the decor theme with word wrap on and captured whole into
// the theme sprite at every refresh. The label is never on the display list.
class QKAText : public QKAView {
public:
    const std::shared_ptr<QKText>& label() const { return iTextObject; }
    std::string get_text() const;
    void set_text(const std::string& text);
    bool get_small() const;
    void set_small(bool small);
    double get_textSize() const;
    void set_textSize(double size);
    std::string get_align() const;
    void set_align(const std::string& align);
    double getTextHeight();

    void postCreate() override;
    bool get_isContainer() const override { return false; }
    void deleteView() override;
    double calcMinWidth() override;
    void moveTo(double x, double y) override;
    void sizeTo(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKAText"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    void wrapLabel();

    std::shared_ptr<QKText> iTextObject;
};

// A rectangle of one colour ("colorvalue" 0xRRGGBB, "coloralpha") as a flat quad of the
// view's size in device pixels, or with "imageId" that artwork image scaled to the view
// and captured at every refresh.
class QKAFillView : public QKAView {
public:
    std::uint32_t get_colorValue() const { return iColorValue; }
    void set_colorValue(std::uint32_t color) { iColorValue = color; }
    double get_colorAlpha() const { return iColorAlpha; }
    void set_colorAlpha(double alpha) { iColorAlpha = alpha; }

    void readXML() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKAFillView"; }

private:
    std::uint32_t iColorValue = 0;
    double iColorAlpha = 1;
    std::string iImageId;
    std::shared_ptr<QKImage> iImage;
};

// Shows one GPU image fitted inside the view ("constrain"); a new image releases the old.
class QKAImageView : public QKAView {
public:
    const std::shared_ptr<QKAImage>& get_image() const { return iImage; }
    void set_image(const std::shared_ptr<QKAImage>& image);

    void initGraphics() override;
    void deleteGraphics() override;
    // Also draws the image again: its texture went with the context.
    bool onContextLost(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // Also draws the image again, at the new zoom.
    void zoomChanged() override;

    std::string className() const override { return "QKAImageView"; }

private:
    std::shared_ptr<QKAImage> iImage;
};

// Slides one of its GPU views (the "slideView") sideways by the width of a view
// controller's view, uncovering that view underneath (300 ms, ease-out), and back.
class QKASlideOutView : public QKAView {
public:
    bool get_isSlidedOut() const { return iViewController != nullptr; }
    const std::shared_ptr<QKAView>& slideView() const { return iSlideView; }

    void postCreate() override;
    void beginSlideOutWithViewController(const std::shared_ptr<QKViewController>& controller);
    // Needs a controller from beginSlideOutWithViewController.
    void endSlideOut();

    std::string className() const override { return "QKASlideOutView"; }

private:
    void slide(double from, double to, std::function<void()> done);

    std::shared_ptr<QKViewController> iViewController;
    std::shared_ptr<QKAView> iSlideView;
};

}  // namespace ui
