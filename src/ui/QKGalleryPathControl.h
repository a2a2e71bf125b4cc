#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/controls/NEBControl.h"

namespace aeris {
class MovieClip;
}

namespace ui {

// The path bar of a browser: the name of the level shown and, below the root, a back
// arrow. The owner keeps the levels in step with its navigation (removeAllItems, addItem
// per level from the root, refreshGraphics). A tap anywhere on the bar, below the root,
// hands its target the selector with "index" = the level above the one shown (0 is the
// root); at the root a tap sends nothing. Needs the artwork "galleryPathControlItemClip"
// (a text field "itemText") and "backButton".
class QKGalleryPathControl : public neb::NEBControl {
public:
    static constexpr const char* ITEM_NAME = "QKGalleryPathControlItemClip";
    static constexpr double ROOT_TITLE_X = 15;
    static constexpr double TITLE_AFTER_BACK = 38;
    static constexpr double BACK_X = 18;
    static constexpr int LEVEL_ANIMATION_MS = 800;

    // Records {"name", "startTime", "endTime"}, root first.
    const aeris::Value& get_itemList() const { return iItemList; }
    std::shared_ptr<aeris::MovieClip> get_clip() const { return iClip; }
    std::shared_ptr<aeris::MovieClip> get_backButtonClip() const { return iBackButtonClip; }

    virtual void addItem(const std::string& name, bool animated = false);
    virtual void removeAllItems();
    virtual void createClips();

    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void sizeViewTo(double width, double height) override;
    std::string className() const override { return "QKGalleryPathControl"; }

private:
    aeris::Value iItemList = aeris::Value::array();
    std::shared_ptr<aeris::MovieClip> iClip;
    std::shared_ptr<aeris::MovieClip> iBackButtonClip;
};

}  // namespace ui
