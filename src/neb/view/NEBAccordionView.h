#pragma once

#include <memory>
#include <string>

#include "aeris/display/Rectangle.h"
#include "neb/view/NEBView.h"

namespace neb {

class NEBAccordionView;
class NEBControlMessage;

// One collapsible panel of an accordion ("accordionPanel"): a title strip (the theme's
// title height on top in a vertical accordion, 19 wide on the left in a horizontal one)
// and its content, ordinary subviews. Panels take no presses themselves; a press on a
// title reaches the accordion. Drawing and sizes come from the accordion-panel theme's
// instance; in a horizontal accordion the minimum width is the title strip's 19.
class NEBAccordionPanel : public NEBView {
public:
    static constexpr double TITLE_WIDTH = 19;

    std::shared_ptr<NEBAccordionView> get_accordion() const;
    virtual NEBObjectPtr get_target() const { return iTarget; }
    virtual void set_target(const NEBObjectPtr& target) { iTarget = target; }
    // The setters of title, collapsed and wantedSize mark the minimum size dirty.
    virtual const std::string& get_title() const { return iTitle; }
    virtual void set_title(const std::string& title);
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }
    virtual bool get_disabled() const { return !iEnabled; }
    virtual bool get_collapsed() const { return iCollapsed; }
    virtual void set_collapsed(bool collapsed);
    virtual bool get_uncollapsed() const { return !iCollapsed; }
    virtual void set_uncollapsed(bool open) { set_collapsed(!open); }
    virtual double get_wantedSize() const { return iWantedSize; }
    virtual void set_wantedSize(double size);
    // The accordion's orientation; true outside an accordion.
    virtual bool get_arrangedVertically() const;

    virtual double getTitleSize();
    virtual double getPanelSize();
    virtual double getTitleWidth() { return TITLE_WIDTH; }
    virtual double getTitleHeight();
    virtual aeris::Rectangle getLocalRect();
    virtual aeris::Rectangle getLocalTitleRect();
    virtual bool pointInTitle(const aeris::Point& point);
    // Called once a layout pass has reached the panel.
    virtual void panelUpdated() {}

    // "enabled", "collapsed" (each true unless "false"), "title" (localised), "wantedSize".
    void readXML() override;
    // Then takes no presses and resolves "target".
    void postCreate() override;
    double calcMinWidth() override;
    double calcMinHeight() override;
    double calculateMinSize(const std::string& direction) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "NEBAccordionPanel"; }

protected:
    NEBObjectPtr iTarget;
    std::string iTitle;
    bool iEnabled = true;
    bool iCollapsed = true;
    double iWantedSize = 40;
};

// Stacks collapsible panels top to bottom (or left to right, orientation="horizontal").
// Each layout pass gives every panel its title size plus, when open, an equal share of
// the space the titles leave (automatic content size, "useFullHeight") or its wanted
// size, the accordion then fitting itself to the stack. A pass is a list of move and
// size records carried out through the transition "accordiontransition" (at once
// without one, or when not animated); when the views have their frames every panel
// hears panelUpdated and the target gets the control message "panelsUpdated" once. A
// title tap opens or closes its panel; in radio mode ("radioMode", the default) it opens
// the tapped panel and closes the others, and a tap on the open one does nothing.
//
// Records are maps with "view", "index", "newX", "newY", "newWidth", "newHeight", the
// fields the multi-move transition reads.
class NEBAccordionView : public NEBView {
public:
    static constexpr bool ANIMATE = true;
    static constexpr bool DONT_ANIMATE = false;
    static constexpr const char* MESSAGE_PANELS_UPDATED = "panelsUpdated";
    static constexpr const char* TRANSITION_NAME = "accordiontransition";

    virtual NEBObjectPtr get_target() const { return iTarget; }
    virtual void set_target(const NEBObjectPtr& target) { iTarget = target; }
    virtual bool get_radioMode() const { return iRadioMode; }
    virtual void set_radioMode(bool radio) { iRadioMode = radio; }
    // The setter lays out nothing.
    virtual bool get_arrangedVertically() const { return iArrangedVertically; }
    virtual void set_arrangedVertically(bool vertical) { iArrangedVertically = vertical; }
    virtual bool get_arrangedHorizontally() const { return !iArrangedVertically; }
    virtual bool get_autoContentSize() const { return iAutoContentHeight; }
    virtual void set_autoContentSize(bool automatic) { iAutoContentHeight = automatic; }
    virtual int get_panelCount() const { return static_cast<int>(get_subviews().size()); }

    // A panel or its index; anything else does nothing.
    virtual void uncollapsePanel(const Value& panel, bool animate = ANIMATE);
    virtual void collapsePanel(const Value& panel, bool animate = ANIMATE);
    // With a list given the pass only fills it in; without, it makes one and carries it out.
    virtual void updatePanels(bool animate, Value commands = Value(nullptr));
    virtual void execute(bool animate, const Value& commands);
    virtual void panelsUpdated(const Value& commands);
    virtual void setupMessage(const std::shared_ptr<NEBControlMessage>& message);
    // To the target's takeMessage directly; false without a target.
    virtual bool sendMessage(const std::string& selector, bool test = false);
    virtual Value createCommandList();
    virtual Value createCommand(const NEBViewPtr& view);
    virtual std::shared_ptr<NEBAccordionPanel> panelAt(int index);
    virtual std::shared_ptr<NEBAccordionPanel> panelForObj(const Value& panel);
    virtual std::shared_ptr<NEBAccordionPanel> getUncollapsedPanel();
    virtual std::vector<std::shared_ptr<NEBAccordionPanel>> getUncollapsedPanels();
    virtual std::shared_ptr<NEBAccordionPanel> getPanelForPoint(const aeris::Point& point, bool titleOnly = true);
    virtual void calcSizeBehave();
    virtual unsigned getUncollapsedPanelsCount();
    virtual double calcContentSpace();

    // "radioMode", "useFullHeight" (each true unless "false"), "orientation".
    void readXML() override;
    void postCreate() override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;
    double calculateMinSize(const std::string& direction) override;
    void resizeView(double width, double height) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;

    std::string className() const override { return "NEBAccordionView"; }

protected:
    std::vector<std::shared_ptr<NEBAccordionPanel>> panels() const;

    NEBObjectPtr iTarget;
    bool iRadioMode = true;
    bool iArrangedVertically = true;
    bool iAutoContentHeight = true;
    std::shared_ptr<NEBAccordionPanel> iCurrTrackedPanel;
};

}  // namespace neb
