#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "aeris/core/XML.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModelServices.h"
#include "editor/tool/QKSelectionDisplayHandler.h"
#include "neb/core/NEBMessageHandler.h"

namespace ui {
class QKControlBarView;
}

namespace editor::tool {

class QKToolManager;

// The base of every editing tool. The editor view hands it the phases of a drawing touch
// (the pen flags copied, the points turned into document bitmap coordinates); the manager
// and the document tell it of switches, modal states, pan and zoom and layer changes.
// A tool with a settings ident keeps its options as a `tool` element under
// "toolsSettings" in the main preferences ("tool-" + ident). Most hooks do nothing here.
//
// Built from the tool manager's module XML (class id "qktool"; each subclass its own) with
// the attributes "toolIdent", "trackingname", "iconID", "name" (a localisation key),
// "category" and "toolmanager" (the manager's object id). Script thread only.
class QKTool : public neb::NEBMessageHandler, public app::QKCanvasTool, public app::QKModelTool {
public:
    static constexpr std::uint32_t DEFAULT_GLOBAL_COLOR = 0x197BCE;
    static constexpr const char* TOOLS_SETTINGS_KEY = "toolsSettings";

    QKTool();

    void readXML() override;
    void postCreate() override;

    // ---- shared colours (main preferences, saved at once when set) ----
    static std::uint32_t get_globalColor();
    static void set_globalColor(std::uint32_t color);
    static std::uint32_t get_globalTextColor();
    static void set_globalTextColor(std::uint32_t color);
    static bool get_useGlobalColor() { return true; }

    // The checker overlay's maker (the overlay's module installs it); without one the
    // tools run without an overlay.
    using HandlerFactory = std::function<QKSelectionDisplayHandlerPtr()>;
    static void setCheckerHandlerFactory(HandlerFactory factory);

    // ---- properties ----
    virtual std::shared_ptr<QKToolManager> get_toolmanager() const { return iToolManager.lock(); }
    virtual void set_toolmanager(const std::shared_ptr<QKToolManager>& manager) { iToolManager = manager; }
    virtual const std::string& get_iconID() const { return iIconID; }
    virtual void set_iconID(const std::string& id) { iIconID = id; }
    virtual const std::string& get_name() const { return iName; }
    virtual void set_name(const std::string& name) { iName = name; }
    virtual const std::string& get_category() const { return iCategory; }
    virtual void set_category(const std::string& category) { iCategory = category; }
    // The manager's model; null without a manager.
    virtual std::shared_ptr<app::QKModel> get_model() const;
    virtual QKSelectionDisplayHandlerPtr get_selectionDisplayHandler() const { return iSelectionDisplayHandler; }
    virtual void set_selectionDisplayHandler(const QKSelectionDisplayHandlerPtr& h) { iSelectionDisplayHandler = h; }
    virtual const std::string& get_trackingName() const { return iTrackingName; }
    virtual bool get_penButtonDown() const { return iPenButtonDown; }
    void set_penButtonDown(bool down) override { iPenButtonDown = down; }
    virtual bool get_penEraser() const { return iPenEraser; }
    void set_penEraser(bool eraser) override { iPenEraser = eraser; }
    const std::string& get_toolIdent() const { return iToolIdent; }
    void set_toolIdent(const std::string& ident) { iToolIdent = ident; }

    // ---- hooks ----
    virtual void release() {}
    virtual void setupSettingsBar(::ui::QKControlBarView&) {}
    virtual void appendToSettingsBar(::ui::QKControlBarView&) {}
    bool needsVisibleLayer() override { return true; }
    virtual void setup();
    virtual void activate(bool active);
    virtual void select() {}
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;

    void startTouchTracking(app::QKEditorView& view, aeris::Value touch,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentTouchTracking(app::QKEditorView& view, aeris::Value touch,
                              const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endTouchTracking(app::QKEditorView& view, aeris::Value touch,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void startPointTracking(app::QKEditorView&, const aeris::Point&,
                            const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView&, const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}

    void showSelection() override;
    void updateSelection() override;
    void hideSelection() override;
    bool selectionVisible() override;
    void sizeChanged() override;
    virtual void checkSelectionError();
    void panZoomWillChange() override {}
    void panZoomChanged() override {}
    void panZoomDidChange() override {}
    void imageProcessorStarts() override {}
    void layerChanged() override {}
    virtual void modelSizeChanged() {}
    virtual void setupSelectionDisplayHandler(const QKSelectionDisplayHandlerPtr& handler);
    virtual void releaseSelectionDisplayHandler();

    // ---- coordinates ----
    virtual aeris::Point getBitmapPoint(const aeris::Point& p) const;
    virtual aeris::Rectangle getBitmapRect(const aeris::Rectangle& r) const;
    virtual bool bitmapPointOnBitmap(const aeris::Point& p) const;

    // ---- settings ----
    virtual void readSettings();
    virtual void storeSettings();
    virtual aeris::Value get_toolPrefsObj() const;
    virtual void settingsFromXML(const aeris::XML&) {}
    virtual void settingsToXML(aeris::XML&) {}
    virtual void setupSettings() {}
    virtual void settingsChanged();

    virtual void modelStartsModal() {}
    virtual void modelExitsModal() {}

    std::string className() const override { return "QKTool"; }

protected:
    std::weak_ptr<QKToolManager> iToolManager;
    std::string iName;
    std::string iCategory;
    std::string iIconID;
    std::string iToolIdent;
    std::string iTrackingName;
    QKSelectionDisplayHandlerPtr iSelectionDisplayHandler;
    bool iPenEraser = false;
    bool iPenButtonDown = false;

private:
    // The first hand-over step of every touch phase; false when the record's count is not 0.
    bool takeTouch(app::QKEditorView& view, const aeris::Value& touch);
};

using QKToolPtr = std::shared_ptr<QKTool>;

}  // namespace editor::tool
