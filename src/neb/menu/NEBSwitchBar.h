#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Rectangle.h"
#include "neb/controls/NEBControl.h"

namespace neb {

class NEBImage;
class NEBSwitchBar;

// One segment of a switch bar (not a view): title, selector (reported instead of the
// bar's when not empty), width, enabled, selected, tool tip, image and the pressed hilite.
// The derived properties need the part to be in a bar. XML "part": "title" and "toolTip"
// (localised), "selector", "width", "enabled" (false only for "false"), "selected" (true
// only for "true"), "image". The accessors only store.
class NEBSwitchBarPart : public NEBObject {
public:
    static constexpr const char* SWITCHBARPART_POSINFO_FIRST = "first";
    static constexpr const char* SWITCHBARPART_POSINFO_MID = "mid";
    static constexpr const char* SWITCHBARPART_POSINFO_LAST = "last";

    virtual std::string get_type() const;
    virtual std::shared_ptr<NEBSwitchBar> get_bar() const { return iBar.lock(); }
    virtual void set_bar(const std::shared_ptr<NEBSwitchBar>& bar) { iBar = bar; }
    virtual const std::string& get_title() const { return iTitle; }
    virtual void set_title(const std::string& title) { iTitle = title; }
    virtual const std::string& get_selector() const { return iSelector; }
    virtual void set_selector(const std::string& selector) { iSelector = selector; }
    virtual double get_width() const { return iWidth; }
    virtual void set_width(double width) { iWidth = width; }
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }
    virtual bool get_disabled() const { return !iEnabled; }
    virtual void set_disabled(bool disabled) { iEnabled = !disabled; }
    virtual bool get_selected() const { return iSelected; }
    virtual void set_selected(bool selected) { iSelected = selected; }
    virtual const std::string& get_toolTipText() const { return iToolTipText; }
    virtual void set_toolTipText(const std::string& text) { iToolTipText = text; }
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    virtual void set_image(const std::shared_ptr<NEBImage>& image) { iImage = image; }
    virtual bool get_clickHilited() const { return iClickHilited; }
    virtual void set_clickHilited(bool hilited) { iClickHilited = hilited; }
    virtual Value get_themeData() const { return iThemeData; }
    virtual void set_themeData(const Value& data) { iThemeData = data; }
    virtual bool hasSelector() const { return !iSelector.empty(); }
    virtual void initGraphics();
    virtual void deleteGraphics();
    virtual void refreshGraphics(const std::string& change = "");
    virtual double get_height() const;
    virtual std::int32_t get_indexInBar() const;
    // Outside the bar: the sum of all its parts' widths.
    virtual double get_xPos() const;
    virtual std::string get_posInfo() const;
    virtual std::string getToolTipForPoint(const aeris::Point& point);

    void readXML() override;
    void postCreate() override {}

    std::string className() const override { return "NEBSwitchBarPart"; }

protected:
    std::shared_ptr<NEBSwitchBar> requireBar() const;

    std::weak_ptr<NEBSwitchBar> iBar;
    std::string iTitle;
    std::string iSelector;
    double iWidth = 0;
    bool iEnabled = true;
    bool iSelected = false;
    std::string iToolTipText;
    std::shared_ptr<NEBImage> iImage;
    bool iClickHilited = false;
    Value iThemeData;
};

using NEBSwitchBarPartPtr = std::shared_ptr<NEBSwitchBarPart>;

// A segmented control: a row of parts. A press on an enabled part hilites it while the
// finger stays on it; a release inside the bar selects the part under the finger (radio
// behaviour) and reports the part's index as "value". Firing modes: final (one message
// at the release, naming the selected part), liveFire (a message at the press, at each
// enabled part the finger reaches, and at the release, naming the part under the
// finger), continues (a message at the press and at each repeat tick while held on an
// enabled part; none at the release). Widths are spread over the bar when partsAutoSize
// (the remainder pixels spread across it, fractions dropped). It follows a view stack
// that names it as target ("viwSwitched") without sending anything, so the two do not
// echo. Drawing is the switch-bar theme's (bar and parts) with a change code.
//
// XML "switchBar": "type" (bar, riderTop, riderBottom), "radioBehaviour", "continues",
// "liveFire", "partAutoWidth" (each true only for "true"; radio and auto width default
// true); its "part" children. The accessors only store.
class NEBSwitchBar : public NEBControl {
public:
    static constexpr const char* CHANGE_CLICKIN = "clickIn";
    static constexpr const char* CHANGE_CLICKOUT = "clickOut";
    static constexpr const char* CHANGE_MOVEIN = "enter";
    static constexpr const char* CHANGE_MOVEOUT = "exit";
    static constexpr const char* CHANGE_FROMEXTERNAL = "external";
    static constexpr const char* SWITCHBAR_TYPE_BAR = "bar";
    static constexpr const char* SWITCHBAR_TYPE_RIDERTOP = "riderTop";
    static constexpr const char* SWITCHBAR_TYPE_RIDERBOTTOM = "riderBottom";
    static constexpr bool DO_CALC_SIZES = true;
    static constexpr bool DONT_CALC_SIZES = false;
    static constexpr std::int32_t ADD_TO_END = -1;

    virtual const std::string& get_barType() const { return iBarType; }
    virtual void set_barType(const std::string& type) { iBarType = type; }
    virtual bool get_continues() const { return iContinues; }
    virtual void set_continues(bool continues) { iContinues = continues; }
    virtual bool get_liveFire() const { return iLiveFire; }
    virtual void set_liveFire(bool liveFire) { iLiveFire = liveFire; }
    virtual bool get_partsAutoSize() const { return iPartsAutoSize; }
    virtual void set_partsAutoSize(bool autoSize) { iPartsAutoSize = autoSize; }
    virtual bool get_hasRadioBehaviour() const { return iHasRadioBehavior; }
    virtual void set_hasRadioBehaviour(bool radio) { iHasRadioBehavior = radio; }
    virtual const std::vector<NEBSwitchBarPartPtr>& get_parts() const { return iParts; }

    // By index, by a part's id, or the part itself; sends as the final firing does and
    // ignores the enabled flags. Nothing when no part is found.
    virtual void switchToPart(std::int32_t index);
    virtual void switchToPart(const std::string& id);
    virtual void switchToPart(const NEBSwitchBarPartPtr& part);
    virtual void finalFire();
    virtual void doLiveFire();
    virtual void timedFire();
    // The bar's refresh, then each part's.
    virtual void stateChanged(const std::string& change = "");
    virtual std::uint32_t get_partCount() const { return static_cast<std::uint32_t>(iParts.size()); }
    virtual std::int32_t getPartIndex(const NEBSwitchBarPartPtr& part) const;
    // Appends for a negative index or one at least count - 1. No graphics.
    virtual void addPart(const NEBSwitchBarPartPtr& part, std::int32_t index, bool calcSizes);
    virtual void removePart(const NEBSwitchBarPartPtr& part, bool calcSizes);
    virtual void calcPartSizes();
    virtual aeris::Rectangle getLocalPartRect(const NEBSwitchBarPartPtr& part);
    // -1 for a part that is not in the bar.
    virtual double getLocalXposForPart(const NEBSwitchBarPartPtr& part);
    virtual NEBSwitchBarPartPtr getPartForPoint(const aeris::Point& point);
    virtual NEBSwitchBarPartPtr get_selectedPart() const;
    virtual std::int32_t get_selectedPartIdx() const;

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    void resizeView(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseEnter() override;
    void mouseExit() override;
    std::string getToolTipForPoint(const aeris::Point& point) override;
    // "value" = the reported part's index and its selector (the bar's when it has none).
    void setupMessage(const ControlMessagePtr& message) override;

    std::string className() const override { return "NEBSwitchBar"; }

protected:
    void selectPart(const NEBSwitchBarPartPtr& part);
    bool partUsable(const NEBSwitchBarPartPtr& part) const { return part && part->get_enabled(); }
    void fire();

    std::string iBarType = SWITCHBAR_TYPE_BAR;
    bool iContinues = false;
    bool iLiveFire = false;
    bool iPartsAutoSize = true;
    bool iHasRadioBehavior = true;
    std::vector<NEBSwitchBarPartPtr> iParts;
    NEBSwitchBarPartPtr iTrackCurrPart;
    bool iTrackInView = false;
};

}  // namespace neb
