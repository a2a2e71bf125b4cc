/*
 * Sets up a test fixture that puts a real control bar on a virtual loop and swaps the parties
 * around it for recorders. ControlBarWorld loads the artwork and panel resources, installs the
 * recording keypad as the shared number keyboard and builds the bar with the recording tool as its
 * target. A test then adds controls, taps the bar, advances the clock and reads back what the
 * tool, the keypad or the container's panel stack received. The theme pool, the handlers' class
 * state and the keyboard instance are shared by the whole process, so the constructor and the
 * destructor both reset the class state and the pool.
 */
#pragma once

// The control bar's world: the panel system's (PanelTestSupport.h) with the application
// theme, the bar's artwork, its resource file (handlers, "plainPanelModule", the bar) and
// the list panel; a 600 x 90 bar at the bottom of the container whose messages a
// recording tool keeps, a recording keypad, and recording panel owners.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ColorTestSupport.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBXMLResource.h"
#include "ui/QKControlBarHandlers.h"
#include "ui/QKControlBarView.h"
#include "ui/QKDelegatePanelView.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "utils/QKScrollObject.h"

namespace ui::test {

// A tool as the bar sees it: keeps every message with its data.
class RecordingTool : public neb::NEBMessageHandler {
public:
    // Keeps the message pointer itself, so a message that is changed after sending shows its later
    // state here. Answering true reports it as taken.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        messages.push_back(message);
        return true;
    }
    std::vector<std::string> selectors() const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m->get_selector());
        return out;
    }
    // `at` throws when fewer than i + 1 messages came, so a missing message fails the test instead
    // of reading past the end.
    aeris::Value data(std::size_t i) const { return messages.at(i)->get_data(); }
    std::vector<neb::NEBMessagePtr> messages;
};

// An owner of an item's panel: logs set-up, close and the rows it takes.
class RecordingOwner : public neb::NEBMessageHandler, public QKControlBarPanelOwner {
public:
    // A null panel is logged as "setup:-", so a call without a panel still leaves its entry. All
    // three methods write to one log, which lets a test compare their order.
    void setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) override {
        log.push_back("setup:" + (panel ? panel->get_refID() : std::string("-")));
    }
    void closePanel(const std::shared_ptr<QKBasePanelModule>& panel) override {
        log.push_back("close:" + (panel ? panel->get_refID() : std::string("-")));
    }
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        // The list is closed by the time a row reaches the owner.
        log.push_back("take:" + message->get_selector());
        return true;
    }
    std::vector<std::string> log;
};

// Stands in for the number keyboard: it keeps the last request and lets a test play the key
// presses. The target and the parent panel are held weakly, so the recorder does not keep a bar or
// a panel alive.
class RecordingKeypad : public QKNumberKeyboardInterface {
public:
    void openNumberKeyboard(double value, const std::shared_ptr<neb::NEBObject>& to, const aeris::Point& at,
                            const std::shared_ptr<neb::NEBObject>&, const std::shared_ptr<QKBasePanelModule>& parent,
                            const aeris::Value& options) override {
        opened = true;
        shown = value;
        target = to;
        point = at;
        range = options;
        parentPanel = parent;
    }
    // A key press (final = the entry is done) as the keypad reports it.
    void type(double value, bool final) {
        // type(5, false) sends VALUE_CHANGED_SELECTOR and type(5, true)
        // VALUE_FINAL_CHANGED_SELECTOR, both with the number under "value" in a map.
        auto message = std::make_shared<neb::NEBControlMessage>(
            final ? VALUE_FINAL_CHANGED_SELECTOR : VALUE_CHANGED_SELECTOR, nullptr, false);
        aeris::Value data = aeris::Value::map();
        data.set("value", value);
        message->set_data(data);
        // Needs an earlier openNumberKeyboard whose target still lives, because the weak pointer
        // is locked without a test.
        target.lock()->takeMessage(message);
    }
    bool opened = false;
    double shown = 0;
    std::weak_ptr<neb::NEBObject> target;
    aeris::Point point;
    aeris::Value range;
    std::weak_ptr<QKBasePanelModule> parentPanel;
};

class ControlBarWorld : public ColorWorld {
protected:
    // 678 is the stage height 768 less the bar's 90, so the bar ends exactly at the bottom edge.
    static constexpr double BAR_Y = 678, BAR_W = 600, BAR_H = 90;

    // The order matters: classes and a fresh theme pool come before the theme, the artwork and
    // panel resources before the bar that is built from them, and makeBar last, since it uses the
    // container, the main view and the tool.
    ControlBarWorld() {
        usePanel();
        QKThemeClasses::define();
        QKTheme::resetPoolForTesting();
        theme = neb::NEBObject::create<QKTheme>();
        QKControlBarHandler::resetClassState();
        QKColorBarHandler::set_dontSend(false);
        std::string images = "<resource>";
        for (const char* id : {"controlBarItemClip", "controlBarBackground", "checkboxIcon", "angleIcon",
                               "angleHUDClip", "intensityIcon", "sliderHUDClip", "colorBarIcon", "roundIcon",
                               "popupIcon", "panelListItemClip", "panelListItemClipBlack", "qkCheckMarkIcon"})
            images += std::string("<imageResource id='") + id + "' className='" + id + "'/>";
        neb::NEBResource::loadResource(aeris::XML::parse(images + "</resource>"));
        neb::NEBResource::loadResource(aeris::XML::parse(readSourceFile("resource/ui/controlbar.xml")));
        neb::NEBResource::loadResource(aeris::XML::parse(readSourceFile("resource/ui/panels.xml")));
        definePanel("ownerPanel", 200, 120);
        definePanel("brushPanelModule", 200, 120);
        definePanel("simpleBrushPanelModule", 200, 120);
        definePanel("effectChooserPanelModule", 300, 200);
        loop->advance(10);
        keypad = std::make_shared<RecordingKeypad>();
        QKNumberKeyboardInterface::set_instance(keypad);
        // The qualified name calls NEBView's own sizeTo directly, without virtual dispatch.
        application->workspace->neb::NEBView::sizeTo(W, H);
        bar = makeBar();
    }
    // Runs before the base destructors, so the container still exists here. Scrolls are stopped
    // and panels closed first; then the shared state goes back to its defaults for the next test.
    ~ControlBarWorld() override {
        utils::QKScrollObject::cancelScrollAll();
        if (container) container->forceCloseChildren(nullptr);
        QKBaseContainerView::killAllTransitions();
        QKNumberKeyboardInterface::set_instance(nullptr);
        QKControlBarHandler::resetClassState();
        QKColorBarHandler::set_dontSend(false);
        QKTheme::resetPoolForTesting();
    }

    // The bar as the resource declares it, placed at the container's bottom.
    std::shared_ptr<QKControlBarView> makeBar(double width = BAR_W) {
        auto made = std::dynamic_pointer_cast<QKControlBarView>(
            neb::NEBCoreUtils::createObjectTree(neb::NEBXMLResource::getXML("controlBar")));
        // EXPECT rather than ASSERT: a fatal assertion returns void, which a function with a
        // result cannot do.
        EXPECT_TRUE(made);
        made->sizeTo(width, BAR_H);
        made->moveTo(0, BAR_Y);
        mainView->addSubview(made);
        made->set_containerView(container);
        made->set_target(tool);
        return made;
    }
    // Every item gets the same reference "ref" and title "Title", so tests tell items apart by
    // selector or by the returned int.
    int add(const char* type, aeris::Value values = nullptr, const std::string& selector = "opt",
            std::uint32_t timeout = 0, std::shared_ptr<neb::NEBImage> icon = nullptr) {
        return bar->addControl(aeris::Value("ref"), type, selector, "Title", icon, values, timeout);
    }
    int addSlider(const std::string& selector = "radiusChanged", aeris::Value values = nullptr,
                  std::uint32_t timeout = 0) {
        // Testing the value rather than overloading lets a caller pass nullptr to reach the
        // timeout, as in addSlider("r", nullptr, 500), and still get the default array.
        if (values.isNullOrUndefined()) values = aeris::Value::array({50, 0, 100});
        return add(QKControlBarView::TYPE_SLIDER, values, selector, timeout);
    }
    int addCheck(bool on = true) { return add(QKControlBarView::TYPE_CHECKBOX, aeris::Value::array({on}), "check"); }
    QKControlBarItemPtr item(int i) { return bar->getContolItemAt(i); }

    // Press and release at the same point with no tracking call between them, in the bar's own
    // coordinates.
    void tapBar(double x, double y = 30) {
        const aeris::Point p(x, y);
        bar->startMouseTracking(p, nullptr);
        bar->endMouseTracking(p, p, p, nullptr);
    }
    // The back of the stack is the panel opened last; an empty stack gives null, as back() on it
    // would be undefined.
    std::shared_ptr<QKBasePanelModule> topPanel() const {
        const auto& stack = container->get_panelStack();
        return stack.empty() ? nullptr : stack.back();
    }
    // Null both when no panel is open and when the top panel's view is of another type.
    std::shared_ptr<QKDelegatePanelView> hud() const {
        auto panel = topPanel();
        return panel ? std::dynamic_pointer_cast<QKDelegatePanelView>(panel->get_view()) : nullptr;
    }
    // Runs the virtual clock on in frames of 10 ms.
    void wait(double ms) {
        // Rounds up to whole frames: wait(25) runs three of them, 30 ms, and wait(0) none.
        for (double t = 0; t < ms; t += 10) loop->advance(10);
    }

    std::shared_ptr<QKTheme> theme;
    // Created by its initializer, after the base has defined the classes and before the
    // constructor body hands it to the bar.
    std::shared_ptr<RecordingTool> tool = neb::NEBObject::create<RecordingTool>();
    std::shared_ptr<RecordingKeypad> keypad;
    std::shared_ptr<QKControlBarView> bar;
};

}  // namespace ui::test
