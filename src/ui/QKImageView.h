#pragma once

#include <memory>
#include <string>

#include "neb/controls/NEBButton.h"
#include "neb/view/NEBView.h"

namespace ui {

class QKImage;

// A view showing one image holder fitted to its bounds ("qkimageview"; attributes "image"
// and "target" name registered objects). While its holder is loaded and it has a target,
// a drag on it reports "QKImageViewDragStart", "...Current" and "...End" straight to the
// target, with "globalPoint" (stage) and "eventMsg" in the message data.
class QKImageView : public neb::NEBView {
public:
    static constexpr const char* SELECTOR_DRAG_START = "QKImageViewDragStart";
    static constexpr const char* SELECTOR_DRAG_CURRENT = "QKImageViewDragCurrent";
    static constexpr const char* SELECTOR_DRAG_END = "QKImageViewDragEnd";

    void postCreate() override;
    void initGraphics() override {}
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    std::string className() const override { return "QKImageView"; }

    virtual std::shared_ptr<QKImage> get_image() const { return iImage; }
    virtual neb::NEBObjectPtr get_target() const { return iTarget; }
    virtual void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    virtual void setImage(const std::shared_ptr<QKImage>& image, bool releasePrevious = true);
    virtual bool canDrag() const;
    virtual void imageStateChanged(const std::string&) {}
    virtual void refreshImage() {}

private:
    void reportDrag(const char* selector, const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg);

    std::shared_ptr<QKImage> iImage;
    neb::NEBObjectPtr iTarget;
};

// A button drawn by two artwork images ("qkimagebutton"; "imageID" and "hiliteImageID"):
// the normal one, and over it the highlighted one shown while pressed.
class QKImageButton : public neb::NEBButtonBase {
public:
    void readXML() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void mouseMove(const aeris::Point&) override {}
    std::string className() const override { return "QKImageButton"; }

    virtual const std::string& get_imageID() const { return iImageID; }
    virtual void set_imageID(const std::string& id) { iImageID = id; }
    virtual const std::string& get_hiliteImageID() const { return iHiliteImageID; }
    virtual void set_hiliteImageID(const std::string& id) { iHiliteImageID = id; }

private:
    std::shared_ptr<aeris::DisplayObject> face(const char* key) const;

    std::string iImageID;
    std::string iHiliteImageID;
};

}  // namespace ui
