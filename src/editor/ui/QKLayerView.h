#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Rectangle.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerView.h"
#include "neb/view/NEBView.h"

namespace aeris {
class MovieClip;
class Sprite;
class Timer;
}  // namespace aeris

namespace ui {
class QKBasePanelModule;
class QKPanelModule;
}  // namespace ui

namespace editor::ui {

// The layers panel's list ("qklayerview"): one row of ITEM_HEIGHT per layer, the top
// layer first, each an item clip "layerItem" (visibility button `showButton` with a frame
// per current/visible state, backgrounds `back` and `backSelect`, the thumbnail holder
// `thumbnail`). A list shorter than the view sits at its bottom. The view changes no
// layer itself: a tap selects, a tap in an item's 40 x 40 top-left corner shows or hides,
// dragging the current layer's row moves it (one step at the release), dragging another
// row scrolls with kinetic run-out (id "qklayerview"), and a second touch on the current
// layer within the double-click time, the first on the same row, opens the 3D layer view;
// a press lifted off the list chooses nothing. Rows are cut to the view's box. The layer
// manager calls back to refresh what changed.
class QKLayerView : public neb::NEBView, public app::QKLayerView {
public:
    static constexpr const char* SELECTOR_SELECTION_CHANGED = "QKLayerViewSelectionChanged";
    static constexpr double ITEM_HEIGHT = 80;
    static constexpr int TRACK_MODE_NONE = 0;
    static constexpr int TRACK_MODE_SORT = 1;
    static constexpr int TRACK_MODE_SHOW = 2;
    static constexpr int TRACK_MODE_SCROLL = 3;
    static constexpr const char* ITEM_CLIP = "layerItem";
    static constexpr const char* LIGHT_CLIP = "layerItemLight";
    static constexpr const char* SCROLL_ID = "qklayerview";
    static constexpr double SHOW_ZONE = 40;
    static constexpr double TAP_SLOP = 50;
    static constexpr int ANIM_TICK_MS = 10;
    static constexpr double ANIM_MS = 200;

    // One row: its clip, its place in the list sprite and the layer it shows.
    struct Item {
        std::shared_ptr<aeris::MovieClip> clip;
        double pos = 0;
        app::QKLayerPtr layer;
        double oldPos = 0;
        double newPos = 0;
        double startPos = 0;
    };
    using ItemPtr = std::shared_ptr<Item>;

    QKLayerView();

    std::shared_ptr<app::QKLayerManager> layerManager() const { return iLayerManager.lock(); }
    const std::vector<ItemPtr>& get_itemList() const { return iItemList; }
    const std::shared_ptr<aeris::Sprite>& get_itemSprite() const { return iItemSprite; }
    int get_trackMode() const { return iTrackMode; }
    const ItemPtr& get_trackItem() const { return iTrackItem; }
    bool animating() const;

    // app::QKLayerView
    void setup(app::QKLayerManager& manager) override;
    void updateItemList() override;
    void updateItemSelection() override;
    void updateItemShowHide() override;
    void updateLayerAlpha(const app::QKLayerPtr& layer) override;
    void updateLayerBlendMode(const app::QKLayerPtr& layer) override;
    void scrollItemVisible(const app::QKLayerPtr& layer) override;
    void layerBitmapDataChanged(const app::QKLayerPtr& layer) override;

    ItemPtr createItem();
    std::shared_ptr<aeris::Sprite> createThumbnailForLayer(const app::QKLayerPtr& layer);
    void releaseThumbnailForLayer(const std::shared_ptr<aeris::Sprite>& thumbnail);
    void releaseLayerItems();
    void animateItems();
    void animEvent();
    ItemPtr getItemForPoint(const aeris::Point& point) const;
    aeris::Rectangle getItemRect(int index) const;
    // The rows where they are drawn (the list's mask cuts them), each titled by its layer.
    std::vector<DrawnItem> drawnItems() const override;
    int drawnItemAt(const aeris::Point& point) const override;
    int pressedItem() const override;

    // ---- the layer info and merge panels (QKLayerViewPanels.cpp) ----
    static constexpr const char* MERGE_PANEL_ID = "layerMergePanelModule";
    static constexpr const char* INFO_PANEL_ID = "layerInfoPanelModule";
    // The panel of ways to add a layer, opened by the layers view's add button.
    static constexpr const char* ADD_PANEL_MODULE_ID = "addLayerPanelModule";
    static constexpr const char* ADD_PANEL_ID = "addLayerPanel";
    static constexpr const char* ADD_BUTTON_ID = "editorLayerAddButton";
    // The panel of photo sources for a new layer, opened by the add panel's Photo Layer.
    static constexpr const char* PHOTO_PANEL_ID = "photoLayerImportPanelModule";
    static constexpr double INFO_PANEL_WIDTH = 300;
    const std::shared_ptr<::ui::QKPanelModule>& get_layerInfoPanel() const { return iLayerInfoPanel; }
    const app::QKLayerPtr& get_inspectedLayer() const { return iInspectedLayer; }
    virtual void setupInfoPanel(const std::shared_ptr<::ui::QKPanelModule>& panel);
    virtual void willCloseInfoPanel(const std::shared_ptr<::ui::QKPanelModule>& panel);
    virtual void setupMergePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel);
    virtual void willCloseMergePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel);
    virtual void setupAddPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel);
    // Its clipboard button follows the clipboard each time the panel opens.
    virtual void setupPhotoPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel);
    // Every other panel closed at once, the panel of photo sources opens over the editor.
    bool openPhotoSources() override;
    std::shared_ptr<::ui::QKBasePanelModule> get_layerAddPanel() const { return iLayerAddPanel.lock(); }
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // Opacity in percent as the panel shows it.
    static std::string percentText(double opacity);

    void deleteView() override;
    void sizeTo(double width, double height) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override {}
    void deleteGraphics() override {}

    std::string className() const override { return "QKLayerView"; }

private:
    double contentHeight() const;
    std::size_t layerCount() const;
    // The list sprite for the scroll offset: a short list sits at the bottom.
    void placeList();
    void showItemState(const Item& item, bool buttonOnly) const;
    bool isCurrent(const app::QKLayerPtr& layer) const;
    void scrollTo(double offset);

    // Control messages by selector: the panel ones answer with or without a layer stack,
    // the others need one.
    static const neb::NEBDispatchTable& panelMessages();
    static const neb::NEBDispatchTable& layerMessages();
    // The sender when it is a panel module opened under refID; null otherwise.
    static std::shared_ptr<::ui::QKBasePanelModule> senderPanel(const std::shared_ptr<neb::NEBControlMessage>& message,
                                                                const std::string& refID);
    bool panelSetup(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool panelWillClose(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool panelClose(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool forwardToManager(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool mergeDown(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool closePanelsAndForward(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool closePanelsOnly(const std::shared_ptr<neb::NEBControlMessage>& message);
    // The add button opens the add panel, any other (the info button) the info panel.
    bool buttonClick(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool openMergePanel(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool nameField(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool alphaField(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool alphaSliderDrag(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool alphaSliderPreview(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool alphaSliderFinal(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool blendModePopup(const std::shared_ptr<neb::NEBControlMessage>& message);

    // Closes every panel open above the layers panel.
    void closePanels();
    neb::NEBObjectPtr infoControl(const char* name) const;
    void showOpacity(double opacity);

    std::weak_ptr<app::QKLayerManager> iLayerManager;
    std::shared_ptr<::ui::QKPanelModule> iLayerInfoPanel;
    std::weak_ptr<::ui::QKBasePanelModule> iLayerMergePanel;
    std::weak_ptr<::ui::QKBasePanelModule> iLayerAddPanel;
    std::weak_ptr<::ui::QKBasePanelModule> iPhotoLayerPanel;
    app::QKLayerPtr iInspectedLayer;
    double iSaveAlpha = std::numeric_limits<double>::quiet_NaN();
    std::vector<ItemPtr> iItemList;
    std::shared_ptr<aeris::Sprite> iItemSprite;
    ItemPtr iTrackItem;
    std::shared_ptr<aeris::Timer> iAnimTimer;
    int iAnimStartTime = 0;
    int iTrackMode = TRACK_MODE_NONE;
    int iLastClickTime = 0;
    std::weak_ptr<app::QKLayer> iLastClickLayer;
    std::size_t iLayerCount = 0;
};

}  // namespace editor::ui
