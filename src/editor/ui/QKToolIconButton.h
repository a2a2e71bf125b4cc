#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "editor/tool/QKToolManager.h"
#include "editor/ui/QKToolRecords.h"
#include "neb/controls/NEBControl.h"

namespace aeris {
class Sprite;
}

namespace ui {
class QKBaseContainerView;
class QKBasePanelModule;
class QKPanelModule;
class QKPanelModelInterface;
}  // namespace ui

namespace editor::ui {

class QKToolIconView;

// The editor's current-tool button ("qktooliconbutton"): the icon of the tool in use on
// the clip "toolIconButtonBack", and the list of every tool by category, filled by the
// tool manager (its target; selector "toolChanged"). A press opens the tool panel
// "toolButtonPanelModule" over the button and hands the same press on to its category
// view, so one slide picks a tool; a press that stays within 10 pixels leaves the panel
// open for a tap of its own, a longer slide closes it at the release. While the panel is
// open, presses on the button are ignored.
class QKToolIconButton : public neb::NEBControl, public editor::tool::QKToolPicker {
public:
    static constexpr const char* BACK_CLIP = "toolIconButtonBack";
    static constexpr const char* PANEL_MODULE_ID = "toolButtonPanelModule";
    static constexpr double SLIDE_DISTANCE = 10;

    QKToolIconButton();

    // The container of the attribute "containerView".
    std::shared_ptr<::ui::QKBaseContainerView> get_containerView() const;
    std::shared_ptr<::ui::QKPanelModule> get_panelModule() const { return iPanelModule; }
    std::shared_ptr<QKToolIconView> get_toolIconView() const { return iToolIconView; }
    const QKToolItemPtr& get_selectedItem() const { return iSelectedItem; }
    void set_selectedItem(const QKToolItemPtr& item) { iSelectedItem = item; }
    const std::vector<QKToolCategoryPtr>& get_categoryList() const { return iCategoryList; }
    const std::vector<QKToolItemPtr>& get_itemList() const { return iItemList; }
    const std::shared_ptr<aeris::Sprite>& get_iconSprite() const { return iIconSprite; }

    void postCreate() override;

    QKToolCategoryPtr addCategory(const std::string& name);
    // QKToolPicker
    void addItem(const editor::tool::QKToolPtr& tool, const std::string& id, const std::string& iconID,
                 const std::string& name, const std::string& category) override;
    void setSelectedObject(const editor::tool::QKToolPtr& tool) override;
    editor::tool::QKToolPtr selectedObject() const override { return iSelectedItem ? iSelectedItem->obj : nullptr; }
    void setup() override;

    // The category view has chosen its selected item.
    virtual void selectionChanged();
    virtual void closeToolPanel();
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // The size and stage position the panel opens with for this button.
    aeris::Point panelSize() const;

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKToolIconButton"; }

private:
    // A point of this button in the category view's coordinates.
    aeris::Point toCategoryView(const aeris::Point& point) const;
    // The document model the editor's container view is bound to.
    std::shared_ptr<::ui::QKPanelModelInterface> panelModel() const;

    std::weak_ptr<::ui::QKBaseContainerView> iContainerView;
    std::shared_ptr<::ui::QKPanelModule> iPanelModule;
    std::shared_ptr<QKToolIconView> iToolIconView;
    std::vector<QKToolCategoryPtr> iCategoryList;
    std::vector<QKToolItemPtr> iItemList;
    QKToolItemPtr iSelectedItem;
    std::shared_ptr<aeris::Sprite> iIconSprite;
};

}  // namespace editor::ui
