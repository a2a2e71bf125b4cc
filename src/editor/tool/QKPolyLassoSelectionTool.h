#pragma once

#include <optional>
#include <vector>

#include "editor/tool/QKShapeSelectionTool.h"

namespace editor::tool {

// A polygon placed corner by corner (class id "qkpolylassoselectiontool"): each tap or
// short drag fixes a corner; ending a corner within 20 view pixels of the first (with at
// least three before it) or a second tap within 250 ms closes and applies it. The
// selection cannot be moved while a polygon is in progress. Once the polygon is applied
// or dropped, the mode from before its first tap is back, so a pen's eraser on one
// polygon does not leave the tool removing. Script thread only.
class QKPolyLassoSelectionTool : public QKShapeSelectionTool {
public:
    static constexpr double CLOSE_DISTANCE = 20;
    static constexpr int DOUBLE_TAP_MS = 250;
    static constexpr double START_RADIUS = 20;
    static constexpr std::size_t MIN_CORNERS = 3;

    QKPolyLassoSelectionTool();

    void activate(bool active) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void doEndPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                            const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void showSelection() override;
    void panZoomWillChange() override;
    void panZoomDidChange() override;
    void imageProcessorStarts() override;
    std::string getSelectionTypeIconID() const override { return "toolIconSelectionPolyLasso"; }

    virtual void drawLasso(app::QKEditorView& view, aeris::Sprite& sprite);
    virtual void applyToSelection(const std::vector<aeris::Point>& points);
    virtual void cleanPoints(std::vector<aeris::Point>& points);
    // True (and the closing corner removed) when the last corner ends near the first.
    virtual bool closed(std::vector<aeris::Point>& points);
    virtual void drawStart(aeris::Sprite& sprite, const aeris::Point& point);
    virtual void drawLine(aeris::Sprite& sprite, const aeris::Point& from, const aeris::Point& to);
    // Drops the polygon in progress.
    virtual void clear();

    bool inProgress() const { return iPolygon; }
    const std::vector<aeris::Point>& get_points() const { return iPoints; }
    const std::shared_ptr<aeris::Sprite>& get_tempSprite() const { return iTempSprite; }

    std::string className() const override { return "QKPolyLassoSelectionTool"; }

private:
    double closeDistance() const;
    // The mode from before the polygon's first tap comes back.
    void restorePolygonMode();

    std::vector<aeris::Point> iPoints;
    bool iPolygon = false;
    // No corner yet: the first tap is never the second of a double tap.
    int iLastClick = -DOUBLE_TAP_MS;
    std::shared_ptr<aeris::Sprite> iTempSprite;
    std::optional<int> iPolygonMode;
};

}  // namespace editor::tool
