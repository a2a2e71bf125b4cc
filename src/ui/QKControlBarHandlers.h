#pragma once

#include <memory>
#include <string>

#include "aeris/core/ListenerId.h"
#include "ui/QKControlBarHandler.h"

namespace aeris {
class Timer;
class TextField;
}  // namespace aeris

namespace ui {

class QKBasePanelModule;

// A check box: values [selected, enabled]; a tap flips it (when enabled) and sends
// "selected".
class QKCheckboxBarHandler : public QKControlBarHandler {
public:
    QKCheckboxBarHandler();
    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void initIcon(const QKControlBarItemPtr& item) override;
    void updateControl(const QKControlBarItemPtr& item, bool selected) override;
    void clickControl(const QKControlBarItemPtr& item) override;
    void setMessageData(neb::NEBControlMessage& message) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) override { return false; }
    std::string className() const override { return "QKCheckboxBarHandler"; }
};

// A push, toggle or tri-state button: values [type, enabled, selected or state].
class QKButtonBarHandler : public QKControlBarHandler {
public:
    static constexpr const char* TYPE_PUSH = "QKBarButtonTypePush";
    static constexpr const char* TYPE_TOGGLE = "QKBarButtonTypeToggle";
    static constexpr const char* TYPE_TRISTATE = "QKBarButtonTypeTristate";
    static constexpr bool BUTTON_ENABLED = true;
    static constexpr bool BUTTON_DISABLED = false;
    static constexpr bool BUTTON_SELECTED = true;
    static constexpr bool BUTTON_DESELECTED = false;

    QKButtonBarHandler();
    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void initIcon(const QKControlBarItemPtr& item) override;
    void updateControl(const QKControlBarItemPtr& item, bool selected) override;
    void clickControl(const QKControlBarItemPtr& item) override;
    void setMessageData(neb::NEBControlMessage& message) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) override { return false; }
    std::string className() const override { return "QKButtonBarHandler"; }
};

// Shared by the handlers whose HUD reports while a finger drags in it: a 5 ms poll
// sends one live message once the finger has rested more than 150 ms after moving.
class QKControlBarDragHandler : public QKControlBarHandler {
public:
    static constexpr int REST_MS = 150;
    static constexpr double POLL_MS = 5;
    virtual void checkDirty();

protected:
    // Deselection: the HUD's artwork comes out, the poll stops, the bar's panels close.
    void closeHUD(const QKControlBarItemPtr& item);
    void startPoll();
    void stopPoll();
    void markMoved();

    bool iActionDirty = false;
    int iActionDirtyCounter = 0;
    std::shared_ptr<aeris::Timer> iTimer;
    aeris::ListenerId iTimerListener;
};

// A number on a track: values [value, min, max, step, snapToZero, unit, numFactor,
// precision, formatter, widthBias]. Its HUD ("plainPanelModule", "sliderControl") spans
// the container above the bar; a tap on the value field opens the keypad.
class QKSliderBarHandler : public QKControlBarDragHandler {
public:
    static constexpr double SLIDER_OFFSET = 96;
    static constexpr double SLIDER_MARGIN = 30;
    static constexpr double THUMB_MARGIN = 18;
    static constexpr double THUMB_OFFSET = 8;

    QKSliderBarHandler();
    int get_trackMode() const { return iTrackMode; }
    double get_sliderWidth() const { return iSliderWidth; }

    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void initIcon(const QKControlBarItemPtr& item) override;
    void initGraphics(const QKControlBarItemPtr& item) override;
    void deleteGraphics(const QKControlBarItemPtr& item) override;
    void selectControl(const QKControlBarItemPtr& item, bool select) override;
    virtual void openHUD();
    void setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) override;
    void closePanel(const std::shared_ptr<QKBasePanelModule>& panel) override;
    // Its track is as wide as the window: set up again for the turned one.
    void panelSpanResized(const std::shared_ptr<QKBasePanelModule>& panel) override;
    virtual double quantizeValue(double v) const;
    static std::string formatText(const QKControlBarItem& item);
    virtual void formatTextValue(aeris::TextField* field, const QKControlBarItem& item);
    virtual double setNormValue(double t);
    virtual void setThumb(const QKControlBarItemPtr& item);
    // The track fraction of an x in the HUD view, clamped to [0, 1].
    double fractionForX(double x) const;
    void setMessageData(neb::NEBControlMessage& message) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void updateControl(const QKControlBarItemPtr& item, bool selected) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKSliderBarHandler"; }

protected:
    void readValues(const QKControlBarItemPtr& item, const aeris::Value& values);
    void updateIcon(const QKControlBarItemPtr& item, bool clamp);

    int iTrackMode = 0;
    double iSliderWidth = 0;
};

// An angle in degrees: values [value, min, max]; a dial HUD in the middle of the
// container ("plainPanelModule", "angleControl").
class QKAngleBarHandler : public QKControlBarDragHandler {
public:
    QKAngleBarHandler();
    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void initIcon(const QKControlBarItemPtr& item) override;
    void initGraphics(const QKControlBarItemPtr& item) override;
    void deleteGraphics(const QKControlBarItemPtr& item) override;
    void selectControl(const QKControlBarItemPtr& item, bool select) override;
    void setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) override;
    void closePanel(const std::shared_ptr<QKBasePanelModule>& panel) override;
    virtual double calculateAngle(const aeris::Point& point) const;
    virtual void updateHUD(double angle);
    static std::string formatAngle(double angle);
    void setMessageData(neb::NEBControlMessage& message) override;
    void updateControl(const QKControlBarItemPtr& item, bool selected) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKAngleBarHandler"; }
};

// A colour well: values [0xRRGGBB] or [0xRRGGBB, alpha]; opens "colorPanelModule" over
// the item's top centre, reports every change and once more on close (unless dontSend).
class QKColorBarHandler : public QKControlBarHandler {
public:
    QKColorBarHandler();
    static bool get_dontSend() { return cDontSend; }
    static void set_dontSend(bool dontSend) { cDontSend = dontSend; }

    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void initIcon(const QKControlBarItemPtr& item) override;
    void selectControl(const QKControlBarItemPtr& item, bool select) override;
    void setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) override;
    void closePanel(const std::shared_ptr<QKBasePanelModule>& panel) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void updateControl(const QKControlBarItemPtr& item, bool selected) override;
    void setMessageData(neb::NEBControlMessage& message) override;
    std::string className() const override { return "QKColorBarHandler"; }

private:
    static inline bool cDontSend = false;
};

// The handlers that open a panel for the item and let it be filled by someone else.
class QKPanelBarHandler : public QKControlBarHandler {
public:
    void setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) override;
    void closePanel(const std::shared_ptr<QKBasePanelModule>& panel) override;

protected:
    // Closes the panel of an earlier item, makes `item` current and opens the module.
    void openFor(const QKControlBarItemPtr& item, const std::string& moduleID, int mode, aeris::Point at,
                 const std::string& refID);
    // Set while closePanel runs: the deselection it causes closes the panel, whose
    // close message must not reach the owner a second time.
    bool iClosing = false;
};

// A choice among localised labels: values [selected index, key 1, key 2, ...].
class QKPopupBarHandler : public QKPanelBarHandler {
public:
    static constexpr double POPUP_WIDTH = 400;
    QKPopupBarHandler();
    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void selectControl(const QKControlBarItemPtr& item, bool select) override;
    void setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) override;
    void closePanel(const std::shared_ptr<QKBasePanelModule>& panel) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void setMessageData(neb::NEBControlMessage& message) override;
    // The list's stage point for `rows` rows: centred in the container, above the bar.
    static aeris::Point listPoint(const QKControlBarView& bar, double height);
    std::string className() const override { return "QKPopupBarHandler"; }

protected:
    virtual void addRows(const QKControlBarItemPtr& item, const std::shared_ptr<class QKBaseListPanelModule>& list);
    virtual void rowChosen(const QKControlBarItemPtr& item, int index);
};

// A list of commands, each {label, icon, selector}; the chosen one's selector becomes the
// item's.
class QKCommandListBarHandler : public QKPopupBarHandler {
public:
    QKCommandListBarHandler();
    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void setControlValues(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    std::string className() const override { return "QKCommandListBarHandler"; }

protected:
    void addRows(const QKControlBarItemPtr& item, const std::shared_ptr<class QKBaseListPanelModule>& list) override;
    void rowChosen(const QKControlBarItemPtr& item, int index) override;
};

// Any panel module by id over the item: values [owner, module id].
class QKBasePanelBarHandler : public QKPanelBarHandler {
public:
    QKBasePanelBarHandler();
    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void selectControl(const QKControlBarItemPtr& item, bool select) override;
    std::string className() const override { return "QKBasePanelBarHandler"; }
};

// The effect chooser in the middle of the screen: values [owner]; rows "effectIndex_N"
// go to the owner after the list has closed.
class QKEffectPaintBarHandler : public QKPanelBarHandler {
public:
    static constexpr double POPUP_WIDTH = 400;
    QKEffectPaintBarHandler();
    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void selectControl(const QKControlBarItemPtr& item, bool select) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string className() const override { return "QKEffectPaintBarHandler"; }
};

// The brush well: values [owner, brush sprite, module id = "brushPanelModule"].
class QKBrushBarHandler : public QKPanelBarHandler {
public:
    QKBrushBarHandler();
    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void initIcon(const QKControlBarItemPtr& item) override;
    void selectControl(const QKControlBarItemPtr& item, bool select) override;
    std::string className() const override { return "QKBrushBarHandler"; }
};

// The font list above the bar: values [owner]; rows "fontNameIdx_N" go to the owner.
class QKFontPopupBarHandler : public QKPanelBarHandler {
public:
    static constexpr double POPUP_WIDTH = 400;
    QKFontPopupBarHandler();
    static double calcHeight();
    void initControl(const QKControlBarItemPtr& item, const aeris::Value& values) override;
    void selectControl(const QKControlBarItemPtr& item, bool select) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string className() const override { return "QKFontPopupBarHandler"; }
};

}  // namespace ui
