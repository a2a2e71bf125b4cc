#pragma once

#include <memory>
#include <string>

#include "neb/controls/NEBControl.h"
#include "neb/view/NEBDialogButtonInterface.h"

namespace neb {

class NEBImage;
class NEBRadioGroup;

// The behaviour of every button: press, drag out and back, release; a selected state that
// a completed click flips when the button toggles; auto-repeat while held ("continues":
// one message per tracking-timer tick while pressed inside, none at press or release);
// hover; membership in a radio group ("radioGroup" names one of the same tree, which
// then reports the clicks). A disabled button ignores the pointer entirely. Every visible
// change goes through mouseStateChanged.
//
// The accessors only store.
class NEBButtonBase : public NEBControl, public NEBDialogButtonInterface {
public:
    static constexpr const char* CHANGE_CLICKIN = "clickIn";
    static constexpr const char* CHANGE_CLICKOUT = "clickOut";
    static constexpr const char* CHANGE_MOVEIN = "enter";
    static constexpr const char* CHANGE_MOVEOUT = "exit";

    virtual bool get_selected() const { return iSelected; }
    virtual void set_selected(bool selected) { iSelected = selected; }
    virtual bool get_toggles() const { return iToggles; }
    virtual void set_toggles(bool toggles) { iToggles = toggles; }
    virtual bool get_continues() const { return iContinues; }
    virtual void set_continues(bool continues) { iContinues = continues; }
    virtual bool get_clickHilited() const { return iClickHilited; }
    virtual void set_clickHilited(bool hilited) { iClickHilited = hilited; }
    virtual std::shared_ptr<NEBRadioGroup> get_radioGroup() const { return iRadioGroup; }
    virtual void set_radioGroup(const std::shared_ptr<NEBRadioGroup>& group) { iRadioGroup = group; }

    // "selected", "toggles", "continues".
    void readXML() override;
    // Joins the group of "radioGroup" at the front of its list and takes its enabled state.
    void postCreate() override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseEnter() override;
    void mouseExit() override;
    // Data "value" = selected (no "selector").
    void setupMessage(const ControlMessagePtr& message) override;

    // A full redraw here; the state is one of the CHANGE_ constants.
    virtual void mouseStateChanged(const std::string& state);
    virtual void buttonContinueClicked();
    // Sends the button's message, or hands the click to its radio group.
    virtual void buttonClicked();
    // A dialog's key presses the button like a tap.
    bool dialogButtonEnabled() const override { return get_enabled(); }
    void dialogButtonClick() override { buttonClicked(); }

    std::string className() const override { return "NEBButtonBase"; }

protected:
    // The inside test of the tracking; changes the pressed look when it flips.
    void trackPoint(const aeris::Point& point);

    bool iSelected = false;
    bool iToggles = false;
    bool iContinues = false;
    bool iClickHilited = false;
    // Nothing else keeps a group built from markup alive; the group points back weakly.
    std::shared_ptr<NEBRadioGroup> iRadioGroup;
    bool iTrackInView = false;
    bool iTracking = false;
};

// A themed button: a type (push, tool, check box, radio, image), a localised title, an
// image, a mixed look (multiState, cleared by a click) and the return-key look. Drawing
// and the minimum width come from the button theme's instance; without one,
// initGraphics fails naming the family and the button.
class NEBButton : public NEBButtonBase {
public:
    static constexpr const char* TYPE_PUSH = "push";
    static constexpr const char* TYPE_TOOL = "tool";
    static constexpr const char* TYPE_CHECKBOX = "checkBox";
    static constexpr const char* TYPE_RADIO = "radio";
    static constexpr const char* TYPE_IMAGE = "image";

    // Setters of type, title and image mark the minimum size dirty.
    virtual const std::string& get_type() const { return iType; }
    virtual void set_type(const std::string& type);
    virtual const std::string& get_title() const { return iTitle; }
    virtual void set_title(const std::string& title);
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    virtual void set_image(const std::shared_ptr<NEBImage>& image);
    virtual bool get_multiState() const { return iMultiState; }
    virtual void set_multiState(bool multiState) { iMultiState = multiState; }
    virtual bool get_returnKeyFocus() const { return iReturnKeyFocus; }
    virtual void set_returnKeyFocus(bool focus) { iReturnKeyFocus = focus; }
    // The image the theme shows, and whether it draws a tool button's frame.
    virtual std::shared_ptr<NEBImage> get_currentImage() const { return iImage; }
    virtual bool get_wantsFrame() const { return true; }

    // "type", "title" (localised), "image" (resource id), "returnKeyFocus".
    void readXML() override;
    double calcMinWidth() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void mouseStateChanged(const std::string& state) override;
    void buttonClicked() override;

    std::string className() const override { return "NEBButton"; }

protected:
    // Applies the type (tool: hover calls; check box and radio: toggles) and loads the image.
    void construct(const aeris::XML& xml) override;

    std::string iType = TYPE_PUSH;
    std::string iTitle;
    std::shared_ptr<NEBImage> iImage;
    std::string iImageID;
    bool iReturnKeyFocus = false;
    bool iMultiState = false;
};

// A tool button that shows a second image while hovered or selected; "hover" names the
// image resource. Its type is always "tool"; the element's type only decides toggling.
class NEBHoverButton : public NEBButton {
public:
    virtual std::shared_ptr<NEBImage> get_hoverImage() const { return iHoverImage; }
    virtual void set_hoverImage(const std::shared_ptr<NEBImage>& image);

    void readXML() override;
    void mouseEnter() override;
    void mouseExit() override;
    std::shared_ptr<NEBImage> get_currentImage() const override;
    // Selected, or hovered while enabled.
    bool get_wantsFrame() const override;

    std::string className() const override { return "NEBHoverButton"; }

protected:
    void construct(const aeris::XML& xml) override;

    std::shared_ptr<NEBImage> iHoverImage;
};

}  // namespace neb
