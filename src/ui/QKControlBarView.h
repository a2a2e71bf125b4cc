#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "aeris/core/Value.h"
#include "neb/view/NEBView.h"
#include "ui/QKControlBarItem.h"

namespace aeris {
class MovieClip;
class Sprite;
class Timer;
}  // namespace aeris

namespace neb {
class NEBImage;
}

namespace ui {

class QKBaseContainerView;
class QKBasePanelModule;
class QKControlBarHandler;

// The tool-options bar: a row of equally wide cells, one per item, each drawn and served
// by the shared handler of its type. Items that do not fit scroll sideways, snapping by
// item, with fade edges; items that fit widen (up to 120) and the row is centred. One
// item at most is selected; selecting opens its panel or HUD, and its deselect timeout
// (ms, 0 for never) closes it again, counted from the last touch on that HUD.
//
// Sound where callers can go wrong: an unknown type or an index outside the list raises
// the runtime's error before anything changes (RangeError for an index, the
// null-reference error for a type); insertControlAt with an index past the end appends
// and answers where the item landed; a resize before the first layout lays the bar out
// fully.
class QKControlBarView : public neb::NEBView {
public:
    static constexpr const char* TYPE_SLIDER = "QKControlBarSlider";
    static constexpr const char* TYPE_COLOR = "QKControlBarColor";
    static constexpr const char* TYPE_ANGLE = "QKControlBarAngle";
    static constexpr const char* TYPE_POPUP = "QKControlBarPopup";
    static constexpr const char* TYPE_CHECKBOX = "QKControlBarCheckBox";
    static constexpr const char* TYPE_BUTTON = "QKControlBarButton";
    static constexpr const char* TYPE_BRUSHSETTINGS = "QKControlBarBrushSettings";
    static constexpr const char* TYPE_FONTPOPUP = "QKControlBarFontPopup";
    static constexpr const char* TYPE_PAINTEFFECT = "QKControlBarPaintEffect";
    static constexpr const char* TYPE_COMMANDLIST = "QKControlBarCommandList";
    static constexpr const char* TYPE_BASEPANEL = "QKControlBarBasePanel";
    static constexpr int QK_CONTROLBAR_MAXITEMWIDTH = 120;
    static constexpr const char* SCROLL_ID = "controlBarView";

    QKControlBarView();
    ~QKControlBarView() override;

    virtual std::shared_ptr<QKBaseContainerView> get_containerView() const { return iContainerView.lock(); }
    virtual void set_containerView(const std::shared_ptr<QKBaseContainerView>& view) { iContainerView = view; }
    virtual std::shared_ptr<QKBasePanelModule> get_module() const { return iModule.lock(); }
    virtual void set_module(const std::shared_ptr<QKBasePanelModule>& module) { iModule = module; }
    virtual neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    virtual void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    const std::vector<QKControlBarItemPtr>& get_contolItemList() const { return iControlItemList; }
    bool get_firstItemAtStart() const { return iSelectFirstItem; }
    void set_firstItemAtStart(bool on) { iSelectFirstItem = on; }
    double get_itemWidth() const { return iRealItemWidth; }
    void set_itemWidth(double width) { iItemWidth = width; }
    int get_visibleItems() const { return iVisibleItems; }
    int get_selectedItemIdx() const { return iSelectedItemIdx; }
    bool get_needsScroll() const { return iNeedsScroll; }
    double get_scrollPos() const { return iScrollPos; }
    bool get_swiped() const { return iSwiped; }
    bool get_deselectTimerRunning() const { return iDeselectTimer != nullptr; }
    std::shared_ptr<aeris::Sprite> get_itemsClip() const { return iItemsClip; }
    std::shared_ptr<aeris::MovieClip> get_scrollClip() const { return iScrollClip; }

    virtual QKControlBarItemPtr getContolItemAt(int index) const;
    virtual void onDeselectTimerComplete();
    virtual void stopDeselectTimer();
    virtual void startDeselectTimer(std::uint32_t timeout);
    virtual void retriggerDeselectTimer();
    virtual void scrollHorizFunc(double position, const std::string& id);
    void postCreate() override;
    static std::shared_ptr<QKControlBarHandler> getHandlerForType(const std::string& type);
    virtual int addControl(const aeris::Value& refObject, const std::string& type, const std::string& selector,
                           const std::string& title, const std::shared_ptr<neb::NEBImage>& icon = nullptr,
                           const aeris::Value& values = nullptr, std::uint32_t deselectTimeout = 0);
    virtual int insertControlAt(int index, const aeris::Value& refObject, const std::string& type,
                                const std::string& selector, const std::string& title,
                                const std::shared_ptr<neb::NEBImage>& icon = nullptr,
                                const aeris::Value& values = nullptr, std::uint32_t deselectTimeout = 0);
    virtual void setControlValues(int index, const aeris::Value& values);
    virtual void setControlVisible(int index, bool visible);
    virtual void setControlEnabled(int index, bool enabled);
    virtual void setControlIconCentered(int index, bool centered = true);
    virtual void setControlTitle(int index, const std::string& title);
    virtual int getItemFromSelector(const std::string& selector) const;
    virtual void removeAllItems();
    virtual void selectItem(int index, bool select);
    virtual void clickItem(int index);
    virtual void deselectItem(const QKControlBarItemPtr& item);
    virtual void hiliteItem(int index, bool on);
    virtual void updateItem(int index);
    virtual aeris::Point getItemPosition(const QKControlBarItemPtr& item) const;
    virtual int getIdxForPoint(const aeris::Point& point) const;
    // The items' cells as drawn, for the screen walk; the one a press holds lit.
    std::vector<DrawnItem> drawnItems() const override;
    int drawnItemAt(const aeris::Point& point) const override;
    int pressedItem() const override { return iHilitedIdx; }
    virtual void selectFirstItem();
    virtual void calcLayout();
    virtual void recalcLayout();
    void resizeView(double width, double height) override;
    virtual void sendMessage(QKControlBarHandler& handler, bool live = false);
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKControlBarView"; }

protected:
    // The record at the index; RangeError outside the list.
    const QKControlBarItemPtr& itemAt(int index, const char* operation) const;
    QKControlBarItemPtr makeItem(const aeris::Value& refObject, const std::string& type, const std::string& selector,
                                 const std::string& title, const std::shared_ptr<neb::NEBImage>& icon,
                                 const aeris::Value& values, std::uint32_t deselectTimeout);
    int indexOf(const QKControlBarItemPtr& item) const;
    void layoutFades();
    void placeRow(int visibleCount);

    std::weak_ptr<QKBaseContainerView> iContainerView;
    std::weak_ptr<QKBasePanelModule> iModule;
    std::weak_ptr<neb::NEBObject> iTarget;
    std::string iSelector;
    std::vector<QKControlBarItemPtr> iControlItemList;
    int iVisibleItems = 4;
    int iSelectedItemIdx = -1;
    double iItemWidth = 88;
    double iRealItemWidth = 88;
    std::shared_ptr<aeris::Sprite> iItemsClip;
    bool iNeedsScroll = false;
    std::shared_ptr<aeris::MovieClip> iScrollClip;
    double iScrollPos = 0;
    double iStartViewPos = 0;
    bool iSwiped = false;
    int iHilitedIdx = -1;
    bool iScrolls = false;
    int iPageIdx = 0;
    bool iSelectFirstItem = false;
    bool iLaidOut = false;
    std::shared_ptr<aeris::Timer> iDeselectTimer;
    aeris::ListenerId iDeselectListener;
};

}  // namespace ui
