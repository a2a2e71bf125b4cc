#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBListControlTheme.h"

namespace aeris {
class MovieClip;
}

namespace neb {

class NEBTheme;

// The framework's list look, from artwork clips: "listControl" behind the whole control,
// "listControlRow" behind each line ("selected" with the focus, "disabled" without),
// "listControlItem" for text and image cells, "listControlCheck" and "listControlRadio"
// for check-box and radio cells (each with the state parts "hilite", "selected" and
// "disabled"), "listControlBar" per header cell and "listControlBarBack" behind the
// header bar. Every record keeps its clip in its theme data under "clip". A missing clip
// or part fails at init, naming it, before the record gets any theme data.
//
// Layout: rows 19 high, 20 per tree level; cell content of the folder column starts 16
// plus the depth indentation in, the folder arrow 8 after the indentation; check and
// radio glyphs are 10 x 10 and centred; headers are upper-cased by the locale.
//
// A look of its own keeps this drawing and changes where the fonts come from
// (fontTheme), the text alphas (textAlpha) and whether a picture cell without a picture
// shows its empty image box (showsEmptyImageBox).
class NEBDefaultListControlTheme : public NEBListControlTheme {
public:
    double getRowHeight() override { return 19; }
    double getItemHMargin() override { return 4; }
    double getDepthOffset() override { return 20; }
    void initGraphics(const ListPtr& control) override;
    void deleteGraphics(const ListPtr& control) override;
    void refreshGraphics(const ListPtr& control, const std::string& kind) override;
    void rowInitGraphics(const NEBListDisplayRowPtr& row) override;
    void rowDeleteGraphics(const NEBListDisplayRowPtr& row) override;
    void rowRefreshGraphics(const NEBListDisplayRowPtr& row, const std::string& kind) override;
    // Only x counts: depth × depthOffset + 4, with 3 to the left and 11 to the right, strictly.
    bool itemPointInFolderToggle(const aeris::Point& point, const NEBListDisplayRowPtr& row,
                                 const NEBListDisplayItemPtr& item) override;
    aeris::Rectangle getItemTextRect(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item) override;
    void itemInitGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item) override;
    void itemDeleteGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item) override;
    void itemRefreshGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item,
                             const std::string& kind) override;
    void columnInitGraphics(const NEBListColumnInfoPtr& info) override;
    void columnDeleteGraphics(const NEBListColumnInfoPtr& info) override;
    void columnRefreshGraphics(const NEBListColumnInfoPtr& info, const std::string& kind) override;
    void barInitGraphics(const BarPtr& bar) override;
    void barDeleteGraphics(const BarPtr& bar) override;
    void barRefreshGraphics(const BarPtr& bar, const std::string& kind) override;

    std::string className() const override { return "NEBDefaultListControlTheme"; }

protected:
    // The theme whose standard font titles get; none leaves the artwork's font.
    virtual std::shared_ptr<NEBTheme> fontTheme() const;
    // The alpha of the titles in a cell's face ("hilite", "selected", "disabled"); header
    // titles take the "hilite" one. The theme's own alphas here.
    virtual double textAlpha(const NEBTheme& theme, const std::string& face) const;
    virtual bool showsEmptyImageBox() const { return true; }
    // Who a missing clip or child is reported for: the view and this look.
    std::string clipOwner(const std::shared_ptr<NEBObject>& view) const;
};

}  // namespace neb
