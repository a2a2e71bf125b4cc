#pragma once

#include <string>

#include "neb/view/NEBView.h"

namespace ui {

// The strip behind one of the gallery's bars: one artwork clip stretched to the view's
// size at every redraw. It takes no touches of its own. The clip lives between
// initGraphics and deleteGraphics, as "clip" of the theme data.
class QKGalleryBarView : public neb::NEBView {
public:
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
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

protected:
    virtual const char* artworkId() const = 0;
};

class QKGalleryTopBarView : public QKGalleryBarView {
public:
    static constexpr const char* ARTWORK = "galleryTopBarBackground";
    std::string className() const override { return "QKGalleryTopBarView"; }

protected:
    const char* artworkId() const override { return ARTWORK; }
};

class QKGalleryBottomBarView : public QKGalleryBarView {
public:
    static constexpr const char* ARTWORK = "galleryBottomBarBackground";
    std::string className() const override { return "QKGalleryBottomBarView"; }

protected:
    const char* artworkId() const override { return ARTWORK; }
};

}  // namespace ui
