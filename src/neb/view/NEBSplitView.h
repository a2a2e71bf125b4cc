#pragma once

#include <memory>
#include <string>

#include "aeris/display/Rectangle.h"
#include "neb/view/NEBView.h"

namespace neb {

class NEBSplitViewTheme;

// Two views side by side ("horizontal", the first on the left) or one above the other
// ("vertical", the first on top) with a middle section between them that the user drags
// to share the space. The first two subviews are the two views; the first view sits at
// the origin and only the second is moved. A resize of the split view is shared by the
// size mode ("first", "second", "both"; the working mode follows which views are shown).
// Each view has a minimum length; a hideable view collapses (hidden, length 0) when
// pulled below snapFactor of its minimum and comes back at its minimum when pulled past
// (1 - snapFactor) of it. The thickness, the snap factor and the drawing come from the
// split-view theme's instance; without one the views touch and snapping uses 0.25.
//
// Lengths are rounded half up (floor(v + 0.5)) when applied; shares of a resize are
// truncated, and the rounding rest alternates between the views.
class NEBSplitView : public NEBView {
public:
    static constexpr const char* ARRANGE_HORIZONTAL = "horizontal";
    static constexpr const char* ARRANGE_VERTICAL = "vertical";
    static constexpr const char* SIZEMODE_FIRST = "first";
    static constexpr const char* SIZEMODE_SECOND = "second";
    static constexpr const char* SIZEMODE_BOTH = "both";

    // cProptionalSizing: "both" shares in proportion to the current lengths.
    static bool get_cProptionalSizing() { return cProptionalSizing; }
    static void set_cProptionalSizing(bool proportional) { cProptionalSizing = proportional; }
    static void resetClassState() { cProptionalSizing = false; }

    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }
    virtual bool get_liveSize() const { return true; }
    // The rectangle itself, updated in place at every refresh.
    virtual aeris::Rectangle& get_middleSectionRect() { return iMiddleSectionRect; }
    virtual NEBViewPtr get_view1() const { return iView1; }
    virtual void set_view1(const NEBViewPtr& view) { iView1 = view; }
    virtual NEBViewPtr get_view2() const { return iView2; }
    virtual void set_view2(const NEBViewPtr& view) { iView2 = view; }
    virtual double get_minSize1() const { return iMinSize1; }
    virtual void set_minSize1(double size) { iMinSize1 = size; }
    virtual double get_minSize2() const { return iMinSize2; }
    virtual void set_minSize2(double size) { iMinSize2 = size; }
    virtual bool get_hideable1() const { return iHideable1; }
    virtual void set_hideable1(bool hideable) { iHideable1 = hideable; }
    virtual bool get_hideable2() const { return iHideable2; }
    virtual void set_hideable2(bool hideable) { iHideable2 = hideable; }
    virtual const std::string& get_arrangement() const { return iArrangement; }
    virtual void set_arrangement(const std::string& arrangement) { iArrangement = arrangement; }
    virtual const std::string& get_sizeMode() const { return iSizeMode; }
    virtual void set_sizeMode(const std::string& mode) { iSizeMode = mode; }
    virtual bool get_arrangedHorizontally() const { return iArrangement == ARRANGE_HORIZONTAL; }
    virtual bool get_arrangedVertically() const { return iArrangement == ARRANGE_VERTICAL; }
    // Flips the flag and answers the new value.
    virtual bool get_addRestToFirst();

    virtual double get_middleThickness() const;
    virtual double get_nettoWidth() const { return iWidth - get_middleThickness(); }
    virtual double get_nettoHeight() const { return iHeight - get_middleThickness(); }
    // A hidden view counts 0.
    virtual double get_currView1Width() const;
    virtual double get_currView1Height() const;
    virtual double get_currView2Width() const;
    virtual double get_currView2Height() const;
    virtual double get_currView1Size() const;
    virtual double get_currView2Size() const;
    virtual std::string get_workingSizeMode() const;
    virtual double get_view2Factor() const;
    virtual double getView1Fraction() const;

    virtual void stateChanged(const std::string& state) { refreshGraphics(state); }
    // Through the same minimum and snapping checks as a drag; always true.
    virtual bool setView1Size(double size);
    virtual bool setView2Size(double size);
    // Splits the net length by the fraction, without minimum checks (0 hides a view).
    virtual void updateFromMainParameters(double fraction = 0.5);
    virtual void calcViewsSizeBehave();

    void readXML() override;
    void postCreate() override;
    double calculateMinSize(const std::string& direction) override;
    void resizeView(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    std::string getCursorForPoint(const aeris::Point& point) override;

    std::string className() const override { return "NEBSplitView"; }

protected:
    // The record of a sizing operation or drag: lengths at its start and the targets.
    struct ChangeInfo {
        double begView1Width = 0, begView1Height = 0, begView2Width = 0, begView2Height = 0;
        double begView2X = 0, begView2Y = 0;
        double newView1Width = 0, newView1Height = 0, newView2Width = 0, newView2Height = 0;
        double newView2X = 0, newView2Y = 0;
    };

    virtual void updateViewsFromSizing(double dx, double dy);
    virtual void updateViewsFromSplitting(double dx, double dy);
    double view1Factor() const;
    void setTrackInfo();
    double calcSnapSize(bool hideable, double current, double wanted, double minimum) const;
    void checkHorzSizes(ChangeInfo& info);
    void checkVertSizes(ChangeInfo& info);
    void sizeAndPosViews(const ChangeInfo& info);
    void calcMiddleSectionRect();
    void handleShowHide(const NEBViewPtr& view, bool show);
    bool inMiddleSection(const aeris::Point& point) const;
    std::shared_ptr<NEBSplitViewTheme> theme() const;

    std::unique_ptr<ChangeInfo> iChangeInfo;
    bool iEnabled = true;
    NEBViewPtr iView1;
    NEBViewPtr iView2;
    double iMinSize1 = 10;
    double iMinSize2 = 10;
    bool iHideable1 = false;
    bool iHideable2 = false;
    std::string iArrangement = ARRANGE_HORIZONTAL;
    std::string iSizeMode = SIZEMODE_BOTH;
    aeris::Rectangle iMiddleSectionRect;
    bool iAddRestToFirst = false;

private:
    static inline bool cProptionalSizing = false;
};

}  // namespace neb
