#pragma once

#include <memory>
#include <string>

#include "neb/controls/NEBButton.h"

namespace editor::ui {

// The application's standard push button ("qkplainbutton"): all of the framework
// button's behaviour, drawn from the clip "plainButton" instead of the button theme.
// The clip has a state clip per look ("hilite" normal, "selected" held down, "disabled"),
// each with "title", "back" and "image" ("hilite" also "backSelected"); "back" frame 1 is
// rectangular, 2 round, 3 round placed left, 4 round placed right. A round button
// ("isRound") draws a 50 x 50 background centred in the view.
class QKPlainButton : public neb::NEBButton {
public:
    static constexpr const char* CLIP = "plainButton";
    static constexpr double ROUND_SIZE = 50;

    bool get_isRound() const { return iIsRound; }
    void set_isRound(bool round) { iIsRound = round; }

    // The background frame of the current geometry (1 to 4).
    int backgroundFrame() const;

    void readXML() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void mouseEnter() override;
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    double calcMinWidth() override { return iDefMinWidth; }

    std::string className() const override { return "QKPlainButton"; }

private:
    bool leftPlacement() const;
    bool rightPlacement() const;

    bool iIsRound = false;
};

// A tab on an edge of the editor ("qkbarbutton", clip "barButton" whose "back" has a
// frame per edge) that sends its selector to the document model the moment a finger
// touches it; moving or lifting the finger does nothing more.
class QKBarButton : public neb::NEBView {
public:
    static constexpr const char* CLIP = "barButton";
    static constexpr const char* TYPE_LEFT = "left";
    static constexpr const char* TYPE_RIGHT = "right";
    static constexpr const char* TYPE_TOP = "top";
    static constexpr int STATE_SHOW = 0;
    static constexpr int STATE_HIDE = 1;

    neb::NEBObjectPtr get_model() const { return iModel.lock(); }
    void set_model(const neb::NEBObjectPtr& model) { iModel = model; }
    const std::string& get_selector() const { return iSelector; }
    void set_selector(const std::string& selector) { iSelector = selector; }
    const std::string& get_type() const { return iType; }
    void set_type(const std::string& type) { iType = type; }
    int get_state() const { return iState; }
    void set_state(int state) { iState = state; }

    void readXML() override;
    void postCreate() override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKBarButton"; }

private:
    std::weak_ptr<neb::NEBObject> iModel;
    std::string iSelector;
    std::string iType = TYPE_LEFT;
    int iState = STATE_SHOW;
};

// The background strip of a bar ("qkbarview"): the clip "viewBarBackground" over the
// whole width, from 2 pixels above the view down to its bottom. It takes no touch.
class QKBarView : public neb::NEBView {
public:
    static constexpr const char* CLIP = "viewBarBackground";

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

    std::string className() const override { return "QKBarView"; }
};

}  // namespace editor::ui
