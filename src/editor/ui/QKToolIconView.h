#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "aeris/display/Point.h"
#include "editor/ui/QKToolRecords.h"
#include "neb/view/NEBView.h"

namespace aeris {
class MovieClip;
class Sprite;
class Timer;
}  // namespace aeris

namespace editor::ui {

class QKToolIconButton;
class QKToolSubIconView;

// The tool panel's view ("qktooliconview", reference `toolIconView` of the layout
// "toolButtonPanelModule"): one row per category in a column as wide as the button, the
// first category at the bottom; below it a 10-pixel band and, over the button, a darkened
// row with the current tool. The category under the finger is highlighted, the tool-name
// label ("editorViewInfo") fades or glides to it, and a category of several tools opens
// the sub-tool row ("toolButtonSubPanelModule") to its right. Lifting on a category or
// sub-tool chooses that tool. The press comes forwarded from the button
// (`trackFromButton`) or, while the panel stays open after a tap, directly.
class QKToolIconView : public neb::NEBView {
public:
    static constexpr const char* INFO_CLIP = "editorViewInfo";
    static constexpr const char* SUB_PANEL_MODULE_ID = "toolButtonSubPanelModule";
    static constexpr int LABEL_TICK_MS = 20;
    static constexpr double LABEL_TRANSITION_MS = 300;
    static constexpr double BAND = 10;

    QKToolIconView();

    const QKToolItemPtr& get_selectedItem() const { return iSelectedItem; }
    void set_selectedItem(const QKToolItemPtr& item) { iSelectedItem = item; }
    const QKToolItemPtr& get_selectedSubItem() const { return iSelectedSubItem; }
    void set_selectedSubItem(const QKToolItemPtr& item) { iSelectedSubItem = item; }
    int get_selectedCategory() const { return iSelectedCategory; }
    void set_selectedCategory(int index) { iSelectedCategory = index; }
    std::shared_ptr<QKToolIconButton> get_toolButton() const { return iToolIconButton.lock(); }
    void set_toolButton(const std::shared_ptr<QKToolIconButton>& button) { iToolIconButton = button; }
    bool get_trackFromButton() const { return iTrackFromButton; }
    void set_trackFromButton(bool fromButton) { iTrackFromButton = fromButton; }
    double get_itemHeight() const { return iItemHeight; }
    void set_itemHeight(double height) { iItemHeight = height; }
    const std::shared_ptr<QKToolSubIconView>& get_toolSubIconView() const { return iToolSubIconView; }
    const std::vector<std::shared_ptr<aeris::Sprite>>& get_itemSprites() const { return iItemSprites; }
    const std::shared_ptr<aeris::Sprite>& get_topSprite() const { return iTopSprite; }
    // The name label; null before setup.
    std::shared_ptr<aeris::MovieClip> infoClip() const;

    virtual void setup();
    virtual void updateItems();
    virtual void updateItemSelection();
    virtual void updateTopSprite(const QKToolItemPtr& item);
    // The category whose drawn cell holds the point's y; -1 over the band, the current-tool
    // row or outside the column.
    virtual int getItemIdxForPoint(const aeris::Point& point) const;
    // The categories' cells as drawn, for the screen walk.
    std::vector<DrawnItem> drawnItems() const override;
    int drawnItemAt(const aeris::Point& point) const override { return getItemIdxForPoint(point); }
    int pressedItem() const override { return iSelectedCategory; }
    virtual void showCategoryPanel();
    virtual void startNameSpriteTrans();
    virtual void stopNameSpriteTrans();
    void timerTick();
    // Where the label stands for a category.
    aeris::Point namePlace(int category) const;

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override {}
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKToolIconView"; }

private:
    int categoryCount() const;
    // The hit index changed under the finger: highlight, sub-tool row, label.
    void trackCategory(const aeris::Point& point);
    void noteDelta(const aeris::Point& start, const aeris::Point& current);
    bool slid() const;
    void choose();

    std::weak_ptr<QKToolIconButton> iToolIconButton;
    int iSelectedCategory = -1;
    QKToolItemPtr iSelectedItem;
    QKToolItemPtr iSelectedSubItem;
    std::shared_ptr<QKToolSubIconView> iToolSubIconView;
    double iItemHeight = 0;
    std::vector<std::shared_ptr<aeris::Sprite>> iItemSprites;
    std::unordered_map<std::string, std::shared_ptr<aeris::MovieClip>> iToolIconCache;
    std::shared_ptr<aeris::Sprite> iTopSprite;
    std::shared_ptr<aeris::Sprite> iListSprite;
    std::shared_ptr<aeris::Timer> iNameSpriteTimer;
    int iOldNameCategory = -1;
    bool iTrackFromButton = false;
};

// The sub-tool row ("qktoolsubiconview", reference `toolSubIconView` of the layout
// "toolButtonSubPanelModule"): the category's tools other than its current one, one cell
// as wide as the button each. It takes no touch: the category view passes the finger in
// with trackSelection and reads selectedItem back.
class QKToolSubIconView : public neb::NEBView {
public:
    QKToolSubIconView();

    std::shared_ptr<QKToolIconButton> get_toolButton() const { return iToolIconButton.lock(); }
    void set_toolButton(const std::shared_ptr<QKToolIconButton>& button) { iToolIconButton = button; }
    std::shared_ptr<QKToolIconView> get_toolIconView() const { return iToolIconView.lock(); }
    void set_toolIconView(const std::shared_ptr<QKToolIconView>& view) { iToolIconView = view; }
    const QKToolCategoryPtr& get_category() const { return iCategory; }
    void set_category(const QKToolCategoryPtr& category) { iCategory = category; }
    const QKToolItemPtr& get_selectedItem() const { return iSelectedItem; }
    void set_selectedItem(const QKToolItemPtr& item) { iSelectedItem = item; }
    const std::vector<QKToolItemPtr>& get_itemList() const { return iItemList; }
    const std::vector<std::shared_ptr<aeris::Sprite>>& get_itemSprites() const { return iItemSprites; }

    virtual void setup();
    virtual void trackSelection(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg);
    virtual void updateItemSelection();
    // The tools' cells as drawn, for the screen walk; the one the finger is over.
    std::vector<DrawnItem> drawnItems() const override;
    int drawnItemAt(const aeris::Point& point) const override;
    int pressedItem() const override;

    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void initGraphics() override {}
    void deleteGraphics() override {}

    std::string className() const override { return "QKToolSubIconView"; }

private:
    double cellWidth() const;

    std::weak_ptr<QKToolIconButton> iToolIconButton;
    std::weak_ptr<QKToolIconView> iToolIconView;
    QKToolCategoryPtr iCategory;
    QKToolItemPtr iSelectedItem;
    std::vector<QKToolItemPtr> iItemList;
    std::vector<std::shared_ptr<aeris::Sprite>> iItemSprites;
};

}  // namespace editor::ui
